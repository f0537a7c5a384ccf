// A station's serial line: its settings (kept in the configuration archive)
// and raw, non-blocking I/O on a termios device.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace trellan {

// What the polling engine needs of a line; tests put a scripted fake here.
class LineIo {
 public:
  virtual ~LineIo() = default;
  // Drops input that arrived before this request (a late reply of the last one).
  virtual void DiscardInput() = 0;
  // True when the bytes were handed to the line.
  virtual bool Write(const std::uint8_t* bytes, std::size_t count) = 0;
  // Bytes waiting, at most maxBytes; 0 at once when nothing waits or on error.
  virtual std::size_t Read(std::uint8_t* buffer, std::size_t maxBytes) = 0;
  // A descriptor that becomes readable when input arrives; -1 for none.
  virtual int InputFd() const { return -1; }
  // Waits until what was written has left the line, at most `within`;
  // false when some of it is still waiting then.
  virtual bool Drain(std::chrono::milliseconds within) {
    (void)within;
    return true;
  }
};

inline constexpr int kBaudTable[13] = {110,   300,   600,   1200,  2400,   4800,  9600,
                                       14400, 19200, 38400, 56000, 128000, 256000};

// Ports are numbered COM1 to COM256 (the port page offers the first 16).
inline constexpr int kPortCount = 256;

// Baud rate of a table index; 9600 for an index outside the table.
int BaudOfIndex(int baudIndex);

// The settings of one line, as the port settings page edits them.
struct PortSettings {
  std::int32_t DataBitsIndex = 4;  // data bits = index + 4
  std::string PortName;            // "COM%d" of the port last opened
  std::int32_t XonXoff = 0;        // not stored in the archive
  std::int32_t RtsCts = 0;
  std::int32_t DtrDsr = 0;
  std::int32_t PortIndex = 1;      // port number - 1 (1 = COM2)
  std::int32_t ParityIndex = 0;    // none, even, odd, mark, space
  std::int32_t StopBitsIndex = 0;  // one, one and a half, two
  std::int32_t BaudIndex = 6;      // 9600
  std::int32_t SendIntervalMs = 50;
};

// A termios device opened for reading and writing, exclusive (a lock on the
// device that every opener honours, root included), non-blocking.
class SerialLine : public LineIo {
 public:
  SerialLine() = default;
  ~SerialLine() override { Close(); }
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // Opens `device` with the given line parameters; false leaves it closed.
  bool Open(const std::string& device, int baud, int dataBits, int parityIndex, int stopBitsIndex,
            bool rtsCts, bool xonXoff);
  bool IsOpen() const { return fd_ >= 0; }
  // Waits for output to drain, drops DTR, flushes and closes.
  void Close();

  void DiscardInput() override;
  bool Write(const std::uint8_t* bytes, std::size_t count) override;
  std::size_t Read(std::uint8_t* buffer, std::size_t maxBytes) override;
  int InputFd() const override { return fd_; }
  bool Drain(std::chrono::milliseconds within) override;

 private:
  int fd_ = -1;
};

// The station's port: its settings and the line opened from them.
class CSerialPort : public LineIo {
 public:
  PortSettings Settings;

  // Opens the device of "COM<PortIndex+1>" (see DevicePathOfPort) with the
  // settings; nonzero on success. An open port is closed first; an index
  // outside its list (port, data bits, parity, stop bits, baud) opens nothing.
  int OpenPort();
  int ReadPort(std::uint8_t* buffer, int maxBytes);
  int WritePort(const std::uint8_t* bytes, int count);
  void ClosePort() { line_.Close(); }
  bool IsOpen() const { return line_.IsOpen(); }

  void DiscardInput() override { line_.DiscardInput(); }
  bool Write(const std::uint8_t* bytes, std::size_t count) override {
    return line_.Write(bytes, count);
  }
  std::size_t Read(std::uint8_t* buffer, std::size_t maxBytes) override {
    return line_.Read(buffer, maxBytes);
  }
  int InputFd() const override { return line_.InputFd(); }
  bool Drain(std::chrono::milliseconds within) override { return line_.Drain(within); }

 private:
  SerialLine line_;
};

// Applies a baud rate that termios has no constant for (14400, 56000, ...).
bool SetCustomBaud(int fd, int baud);

}  // namespace trellan
