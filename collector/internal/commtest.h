// The communication test: one test read in one of three protocols on a
// port of its own, and the controller type table sent as one frame.
#pragma once

#include <functional>
#include <istream>
#include <optional>
#include <string>

#include "profile.h"
#include "serialport.h"

namespace trellan {

inline constexpr std::string_view kNoTestPortMessage = "请初始化通讯参数后再设置";

struct TestRequest {
  std::string bytes;
  std::string display;
};
// protocol 0 QM "RD", 1 Modbus-RTU read of registers 0-1, 2 Modbus-ASCII.
TestRequest BuildTestRequest(int protocol, int address);
// "@WW000000012000C0" + the first six characters of 64 table lines + XOR +
// CR; nothing when the table does not give exactly 401 characters.
std::optional<std::string> ControllerTypeFrame(std::istream& table);
std::string ControllerTypeTablePath();

// The dialog's remembered settings, section "采集器" of the profile.
struct TestSettings {
  std::string PortName = "COM2";
  int Address = 1;
  int BaudIndex = 2;
  int DataBitsIndex = 1;
  int ParityIndex = 0;
  int StopBitsIndex = 0;
};
TestSettings LoadTestSettings(const ProfileFile& profile);
// False when the profile could not be written (the old one is kept).
bool SaveTestSettings(ProfileFile& profile, const TestSettings& settings);
std::string ProfilePath();

struct TestExchange {
  std::string reply;      // every byte that came
  std::string lastBlock;  // the bytes of the last read that found any
};

// The exchange one step at a time, so that a window waits on timers
// instead of sleeping: the constructor writes the request; after the first
// wait and after each one Next names, Next reads (up to 50 reads 100 ms
// apart) and gives the next wait, or nothing once a read finds nothing.
class TestExchangeRun {
 public:
  static constexpr int kFirstWaitMs = 300;
  static constexpr int kReadWaitMs = 100;
  static constexpr int kMaxReads = 50;

  TestExchangeRun(LineIo& line, const std::string& request);
  std::optional<int> Next();
  const TestExchange& Result() const { return exchange_; }

 private:
  LineIo& line_;
  TestExchange exchange_;
  bool waitedFirst_ = false;
  int reads_ = 0;
};

// The whole exchange with `pause` doing the waits.
TestExchange ExchangeTest(LineIo& line, const std::string& request,
                          const std::function<void(int milliseconds)>& pause);
// The reply as the dialog shows it: the text, or for Modbus-RTU the first
// nine bytes of the last block as "%02X ".
std::string TestReplyDisplay(int protocol, const TestExchange& exchange);

}  // namespace trellan
