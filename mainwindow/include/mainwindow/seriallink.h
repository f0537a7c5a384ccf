// The serial port as the communication cycle sees it, and the texts that
// describe a port: settings such as "9600,N,8,1" and port names such as
// "COM1".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/hexframe.h"

namespace mainwindow {

// A settings text taken apart: baud rate, parity letter (N, O, E, M, S),
// data bits (4 to 8) and stop bits ("1", "1.5" or "2").
struct PortSettings {
  int baud = 9600;
  char parity = 'N';
  int dataBits = 8;
  std::string stopBits = "1";
};

// "9600,N,8,1" (blanks around the parts and a lower-case parity letter are
// accepted); nothing when a part is missing or out of range.
std::optional<PortSettings> ParsePortSettings(std::string_view text);
// The settings text of a port: "9600,N,8,1".
std::string PortSettingsText(const PortSettings& settings);

// Port names. A "COMn" name (any case, n from 1) stands for the n-th serial
// device of this machine: comDevicePrefix followed by n - 1, so with the
// default prefix "/dev/ttyS" COM1 is /dev/ttyS0 and COM3 /dev/ttyS2; with
// "/dev/ttyUSB" COM1 is /dev/ttyUSB0. A name that begins with "/" is a device
// path and is used as it stands.
inline constexpr std::string_view kDefaultComDevicePrefix = "/dev/ttyS";

// The device a port name stands for; nothing for a name that is neither.
std::optional<std::string> PortDevice(std::string_view portName, std::string_view comDevicePrefix);
// n of a "COMn" name; nothing for a device path or a text that is no port.
std::optional<int> ComPortNumber(std::string_view portName);
// The name as it is stored and shown: "COMn" upper-cased, a device path as it
// stands, blanks trimmed.
std::string NormalisedPortName(std::string_view portName);

// The serial port. Contract:
// - Open takes a device path and settings; it returns false, with the port
//   closed, when the device is missing or busy or refuses the settings.
// - Write queues the bytes and returns at once; false when the port is closed
//   or refuses them. Nothing ever blocks.
// - Received bytes arrive in order through the receiver, later, from the
//   owner's event loop: never from inside Open, Write, ClearInput or Close.
// - ClearInput drops every byte received and not yet delivered.
// - A fault of an open port (the device went away) closes it and is told
//   through the error handler, also from the event loop.
class SerialLink {
 public:
  using Receiver = std::function<void(const protocol::Bytes&)>;
  using ErrorHandler = std::function<void(const std::string&)>;

  virtual ~SerialLink() = default;
  virtual bool Open(const std::string& device, const PortSettings& settings) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual void ClearInput() = 0;
  virtual bool Write(const protocol::Bytes& bytes) = 0;

  void SetReceiver(Receiver receiver) { receiver_ = std::move(receiver); }
  void SetErrorHandler(ErrorHandler handler) { errorHandler_ = std::move(handler); }

 protected:
  void Deliver(const protocol::Bytes& bytes) {
    if (receiver_) receiver_(bytes);
  }
  void ReportError(const std::string& text) {
    if (errorHandler_) errorHandler_(text);
  }

 private:
  Receiver receiver_;
  ErrorHandler errorHandler_;
};

}  // namespace mainwindow
