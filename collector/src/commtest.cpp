/*
 * Builds a read request for one bus address in one of three framings, sends it on a line and
 * gathers the reply in timed reads, then renders both for display. It also builds a
 * controller-type frame from a table stream, and loads and saves the test's port settings in a
 * profile section. TestExchangeRun holds the state of one exchange: its constructor sends the
 * request, and each Next either names the next wait or ends the exchange. ExchangeTest drives it
 * through a caller-supplied pause, first for kFirstWaitMs and then for every wait Next returns.
 */
#include "commtest.h"

#include "paths.h"
#include "requests.h"
#include "textformat.h"

namespace trellan {

TestRequest BuildTestRequest(int protocol, int address) {
  TestRequest request;
  if (protocol == 1) {
    // The address is masked to its low byte; the bytes are assigned with an explicit length
    // because the frame holds zero bytes that a C string would cut short.
    const char bytes[6] = {static_cast<char>(address & 0xFF), 0x03, 0, 0, 0, 0x02};
    request.bytes.assign(bytes, sizeof bytes);
    AppendRtuCrc(request.bytes);
    // Each byte is shown as two upper-case hex digits and a space, so the six request bytes plus
    // the two appended check bytes give eight pairs.
    for (unsigned char b : request.bytes) request.display += Format("%02X ", b);
    return request;
  }
  if (protocol == 2) {
    request.bytes = Format(":%02X0300000002", address);
    AppendModbusLrc(request.bytes);
  } else {
    // Every protocol other than 1 and 2 lands here, and this framing uses lower-case hex digits
    // for the address where protocol 2 uses upper case.
    request.bytes = Format("@%02xRD", address);
    AppendQmXorCheck(request.bytes);
  }
  request.display = request.bytes;
  return request;
}

std::optional<std::string> ControllerTypeFrame(std::istream& table) {
  std::string frame = "@WW000000012000C0";
  std::string line;
  // At most 64 table lines are read, with a trailing carriage return stripped so that files with
  // CRLF line ends read the same; a line shorter than six characters contributes fewer.
  for (int i = 0; i < 64 && std::getline(table, line); ++i) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    frame += line.substr(0, 6);
  }
  // The 17-character header plus 64 lines of exactly six characters each is 401; a short table or
  // any short line gives another length and no frame.
  if (frame.size() != 401) return std::nullopt;
  AppendQmXorCheck(frame);
  return frame;
}

std::string ControllerTypeTablePath() { return PathInBase("support/QM.ini"); }
std::string ProfilePath() { return PathInBase("Trellan.INI"); }

namespace {
const std::string kSection = "采集器";
}

TestSettings LoadTestSettings(const ProfileFile& profile) {
  TestSettings s;
  // Each read passes the struct's own default as the fallback, so keys missing from the profile
  // keep TestSettings' initial values.
  s.PortName = profile.GetString(kSection, "端口", s.PortName);
  s.Address = profile.GetInt(kSection, "站号", s.Address);
  s.BaudIndex = profile.GetInt(kSection, "波特率1", s.BaudIndex);
  s.DataBitsIndex = profile.GetInt(kSection, "数据位1", s.DataBitsIndex);
  s.ParityIndex = profile.GetInt(kSection, "校验位1", s.ParityIndex);
  s.StopBitsIndex = profile.GetInt(kSection, "停止位1", s.StopBitsIndex);
  return s;
}

bool SaveTestSettings(ProfileFile& profile, const TestSettings& s) {
  profile.SetString(kSection, "端口", s.PortName);
  profile.SetInt(kSection, "站号", s.Address);
  profile.SetInt(kSection, "波特率1", s.BaudIndex);
  profile.SetInt(kSection, "数据位1", s.DataBitsIndex);
  profile.SetInt(kSection, "校验位1", s.ParityIndex);
  profile.SetInt(kSection, "停止位1", s.StopBitsIndex);
  return profile.Save();
}

TestExchangeRun::TestExchangeRun(LineIo& line, const std::string& request) : line_(line) {
  // Input still waiting on the line is discarded first so that it cannot be taken as part of this
  // request's reply.
  line_.DiscardInput();
  line_.Write(reinterpret_cast<const std::uint8_t*>(request.data()), request.size());
}

std::optional<int> TestExchangeRun::Next() {
  if (!waitedFirst_) {
    waitedFirst_ = true;
    // The first call reads nothing: it only asks for one more wait of kReadWaitMs after the
    // caller's first pause.
    return kReadWaitMs;
  }
  std::uint8_t buffer[255];
  const std::size_t n = line_.Read(buffer, sizeof buffer);
  // An empty read ends the exchange; otherwise it ends after kMaxReads non-empty reads.
  if (n == 0) return std::nullopt;
  // Kept whole: a Modbus-RTU reply holds zero bytes.
  exchange_.lastBlock.assign(reinterpret_cast<const char*>(buffer), n);
  exchange_.reply += exchange_.lastBlock;
  if (++reads_ >= kMaxReads) return std::nullopt;
  return kReadWaitMs;
}

TestExchange ExchangeTest(LineIo& line, const std::string& request,
                          const std::function<void(int milliseconds)>& pause) {
  TestExchangeRun run(line, request);
  pause(TestExchangeRun::kFirstWaitMs);
  while (const auto wait = run.Next()) pause(*wait);
  return run.Result();
}

std::string TestReplyDisplay(int protocol, const TestExchange& exchange) {
  std::string display;
  // RTU replies show at most the first nine bytes of the last block read, as hex; the other
  // protocols show the whole reply up to its first zero byte.
  if (protocol == 1) {
    for (std::size_t i = 0; i < exchange.lastBlock.size() && i < 9; ++i)
      display += Format("%02X ", static_cast<unsigned char>(exchange.lastBlock[i]));
  } else {
    display = exchange.reply.substr(0, exchange.reply.find('\0'));
  }
  return ToUpperAscii(display);
}

}  // namespace trellan
