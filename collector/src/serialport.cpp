#include "serialport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <iterator>

#include "paths.h"

namespace trellan {
namespace {

speed_t StandardSpeed(int baud) {
  switch (baud) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    default: return B0;
  }
}

}  // namespace

int BaudOfIndex(int baudIndex) {
  return baudIndex >= 0 && baudIndex < 13 ? kBaudTable[baudIndex] : 9600;
}

bool SerialLine::Open(const std::string& device, int baud, int dataBits, int parityIndex,
                      int stopBitsIndex, bool rtsCts, bool xonXoff) {
  Close();
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  if (dataBits < 5 || dataBits > 8 || parityIndex < 0 || parityIndex > 4) return false;
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // One opener per line, root included (the tty's exclusive mode below does
  // not stop root): the lock goes with the descriptor, so it holds exactly
  // as long as the line is open, and a line already taken keeps its settings.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) {
    close(fd);
    return false;
  }
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  tio.c_cflag |= kSizes[dataBits - 5];
  // none, even, odd, mark, space
  if (parityIndex != 0) tio.c_cflag |= PARENB;
  if (parityIndex == 2 || parityIndex == 3) tio.c_cflag |= PARODD;
  if (parityIndex >= 3) tio.c_cflag |= CMSPAR;
  // termios knows one or two stop bits; one and a half is sent as two.
  if (stopBitsIndex != 0) tio.c_cflag |= CSTOPB;
  if (rtsCts) tio.c_cflag |= CRTSCTS;
  if (xonXoff) {
    tio.c_iflag |= IXON | IXOFF;
    tio.c_cc[VSTART] = 0x11;
    tio.c_cc[VSTOP] = 0x13;
  }
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  const speed_t speed = StandardSpeed(baud);
  if (speed != B0) cfsetspeed(&tio, speed);
  if (tcsetattr(fd, TCSANOW, &tio) != 0 || (speed == B0 && !SetCustomBaud(fd, baud))) {
    close(fd);
    return false;
  }
  ioctl(fd, TIOCEXCL);  // no other program's opener either, unless root
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, TIOCMBIS, &lines);  // a pseudo-terminal has no modem lines: ignored
  tcflush(fd, TCIOFLUSH);
  fd_ = fd;
  return true;
}

void SerialLine::Close() {
  if (fd_ < 0) return;
  int dtr = TIOCM_DTR;
  ioctl(fd_, TIOCMBIC, &dtr);
  // Output the line still holds is thrown away (a stalled line must not
  // hold the close); what it has handed on stays handed on (a
  // pseudo-terminal's flush would take back what its other end has not
  // read yet).
  int waiting = 0;
  tcflush(fd_, ioctl(fd_, TIOCOUTQ, &waiting) == 0 && waiting == 0 ? TCIFLUSH : TCIOFLUSH);
  ioctl(fd_, TIOCNXCL);
  close(fd_);
  fd_ = -1;
}

void SerialLine::DiscardInput() {
  if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
}

bool SerialLine::Write(const std::uint8_t* bytes, std::size_t count) {
  if (fd_ < 0) return false;
  std::size_t done = 0;
  // A full output queue waits for room up to 100 x 100 ms: 10 s, the write
  // time limit of a line (flow control may hold it that long).
  int stalls = 0;
  while (done < count) {
    const ssize_t n = write(fd_, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN && ++stalls < 100) {
      pollfd room{fd_, POLLOUT, 0};
      poll(&room, 1, 100);
    } else {
      return done > 0;  // a write that was started counts as sent
    }
  }
  return true;
}

std::size_t SerialLine::Read(std::uint8_t* buffer, std::size_t maxBytes) {
  if (fd_ < 0 || maxBytes == 0) return 0;
  for (;;) {
    const ssize_t n = read(fd_, buffer, maxBytes);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

bool SerialLine::Drain(std::chrono::milliseconds within) {
  if (fd_ < 0) return false;
  const auto end = std::chrono::steady_clock::now() + within;
  for (;;) {
    int waiting = 0;
    if (ioctl(fd_, TIOCOUTQ, &waiting) != 0 || waiting <= 0) return true;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // The bytes still queued need about 1 ms each at 9600 baud: look again
    // after a few of them, or at the end of the time.
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
  }
}

int CSerialPort::OpenPort() {
  line_.Close();
  // An archive may hold any number: an index outside what the port page
  // offers opens nothing rather than some other line.
  const PortSettings& s = Settings;
  if (s.PortIndex < 0 || s.PortIndex >= kPortCount || s.DataBitsIndex < 0 || s.DataBitsIndex > 4 ||
      s.ParityIndex < 0 || s.ParityIndex > 4 || s.StopBitsIndex < 0 || s.StopBitsIndex > 2 || s.BaudIndex < 0 ||
      s.BaudIndex >= static_cast<int>(std::size(kBaudTable)))
    return 0;
  Settings.PortName = "COM" + std::to_string(Settings.PortIndex + 1);
  return line_.Open(DevicePathOfPort(Settings.PortName), BaudOfIndex(Settings.BaudIndex),
                    Settings.DataBitsIndex + 4, Settings.ParityIndex, Settings.StopBitsIndex,
                    Settings.RtsCts != 0, Settings.XonXoff != 0)
             ? 1
             : 0;
}

int CSerialPort::ReadPort(std::uint8_t* buffer, int maxBytes) {
  return maxBytes <= 0 ? 0 : static_cast<int>(line_.Read(buffer, static_cast<std::size_t>(maxBytes)));
}

int CSerialPort::WritePort(const std::uint8_t* bytes, int count) {
  return count > 0 && line_.Write(bytes, static_cast<std::size_t>(count)) ? 1 : 0;
}

}  // namespace trellan
