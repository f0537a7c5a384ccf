// Modes of the cycle: the instrument search over addresses and rates,
// several meters in turn, timed on/off reading.
#include <gtest/gtest.h>

#include <map>

#include "cycletexts.h"
#include "paramrows.h"
#include "pollcommands.h"
#include "pollwalk.h"

#include "cyclebench.h"
#include "qmparts.h"

namespace cycletest {
namespace {

using protocol::Bytes;

// The address of a QM request: the two characters after "@", hexadecimal.
int QmAddress(const Bytes& request) {
  return std::stoi(std::string(request.begin() + 1, request.begin() + 3), nullptr, 16);
}

// A QM meter at `address` that answers RD at `baud` only.
Meter QmMeterAt(int address, int baud) {
  return [address, baud](const Bytes& r, const mainwindow::PortSettings& s) {
    if (r.size() < 4 || QmAddress(r) != address || s.baud != baud) return std::vector<Piece>{};
    return std::vector<Piece>{{30, Ascii(testsupport::QmFrame("0" + std::to_string(address) + "RD"))}};
  };
}

TEST(Search, PollsEveryAddressAtEveryTickedRateOnce) {
  CycleBench b;
  b.ChooseQmMeter();
  auto& c = b.cycle->Controls;
  auto& w = b.W();
  w.ConMeterAddr = "5";
  w.ConDelayTime = "250";
  c.ConSettingDE = {"1", "3"};
  c.ConSettingBT = {true, false, false, true, false, false, false, false};  // 1200 and 9600
  c.ConCommSetting = {"COM2", "4800", "7", "偶校验", "2"};
  std::vector<std::pair<int, int>> polls;  // address, baud
  b.link.meter = [&polls, meter = QmMeterAt(2, 9600)](const Bytes& r, const mainwindow::PortSettings& s) {
    polls.emplace_back(QmAddress(r), s.baud);
    return meter(r, s);
  };

  b.cycle->FindMeter_Click(1);
  EXPECT_EQ(b.view.messages.at(0), "搜索可能将持续数分钟之久,请耐心等待！");
  EXPECT_EQ(w.CommandCode, testsupport::Searching(10));
  EXPECT_EQ(w.ConDelayTime, "1");
  EXPECT_TRUE(w.CommRunning);
  ASSERT_TRUE(b.clock.AdvanceUntil([&] { return w.CommandCode.NormalPolling(); }));

  EXPECT_EQ(polls, (std::vector<std::pair<int, int>>{{1, 1200}, {2, 1200}, {3, 1200}, {1, 9600}, {2, 9600}, {3, 9600}}));
  ASSERT_EQ(b.link.opens.size(), 3u);
  EXPECT_EQ(mainwindow::PortSettingsText(b.link.opens[1].settings), "9600,N,8,1")
      << "only the rate changes";
  // The open port takes the settings page's port and settings back.
  EXPECT_EQ(b.link.opens[2].device, "/dev/ttyS1");
  EXPECT_EQ(mainwindow::PortSettingsText(b.link.opens[2].settings), "4800,E,7,2");

  EXPECT_EQ(b.cycle->Search.SearchHitCount, 1);
  EXPECT_EQ(b.view.messages.back().rfind("搜索结束！总计搜索到 1 台仪表！耗时 ", 0), 0u) << b.view.messages.back();
  EXPECT_NE(w.LogPane.find(std::string(78, '*') + "\r\n仪表搜索,接收到数据,此时仪表地址: 2      波特率: 9600"),
            std::string::npos)
      << w.LogPane;
  EXPECT_EQ(w.NoReplyCount, 0) << "a silent address is no error";
  // Given back: address, delay, command, the port of the settings page.
  EXPECT_EQ(w.ConMeterAddr, "5");
  EXPECT_EQ(w.ConDelayTime, "250");
  EXPECT_EQ(w.CommandCode, protocol::PollCommand(10));
  EXPECT_FALSE(w.CommRunning);
  EXPECT_FALSE(c.FindFrameVisible);
  EXPECT_EQ(b.cycle->Port().settings, "4800,E,7,2");
  EXPECT_EQ(b.cycle->Port().name, "COM2");
  EXPECT_EQ(b.settings->Read(mainwindow::kCommPortKey), "4800,E,7,2 COM2");
}

TEST(Search, NewRateSettlesBeforeItsFirstPoll) {
  CycleBench b;
  b.ChooseQmMeter();
  auto& c = b.cycle->Controls;
  c.ConSettingDE = {"7", "7"};
  c.ConSettingBT = {false, false, false, false, false, false, true, true};  // 38400, 57600
  b.cycle->FindCommMeter();
  ASSERT_TRUE(b.clock.AdvanceUntil([&] { return b.link.opens.size() == 2; }));
  const auto reopened = b.clock.NowMs();
  ASSERT_EQ(b.link.writes.size(), 1u);
  b.clock.Advance(299);
  EXPECT_EQ(b.link.writes.size(), 1u);
  b.clock.Advance(1);
  EXPECT_EQ(b.link.writes.size(), 2u) << "300 ms after the port was reopened at " << reopened;
  EXPECT_EQ(b.link.opens[1].settings.baud, 57600);
}

struct RefusedSearch {
  const char* name;
  std::array<std::string, 2> range;
  std::array<bool, 8> rates;
  std::string port;
};
void PrintTo(const RefusedSearch& c, std::ostream* os) { *os << c.name; }

class SearchRefused : public testing::TestWithParam<RefusedSearch> {};

TEST_P(SearchRefused, ChangesNothing) {
  const auto& p = GetParam();
  CycleBench b;
  b.ChooseQmMeter();
  auto& c = b.cycle->Controls;
  c.ConSettingDE = p.range;
  c.ConSettingBT = p.rates;
  c.ConSettingComm = p.port;
  b.cycle->FindCommMeter();
  EXPECT_EQ(b.view.messages.size(), 1u);
  EXPECT_EQ(b.W().CommandCode, protocol::PollCommand(10));
  EXPECT_EQ(b.W().ConDelayTime, "100");
  EXPECT_FALSE(b.W().CommRunning);
}

INSTANTIATE_TEST_SUITE_P(
    Panels, SearchRefused,
    testing::Values(RefusedSearch{"NoRateTicked", {"1", "10"}, {}, "COM1"},
                    RefusedSearch{"AddressNotANumber", {"a", "10"}, {true}, "COM1"},
                    RefusedSearch{"AddressAbove255", {"1", "256"}, {true}, "COM1"},
                    RefusedSearch{"NoPort", {"1", "10"}, {true}, "串口"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SeveralMeters, PollTheListInTurn) {
  CycleBench b;
  b.ChooseQmMeter();
  b.cycle->Controls.Check1 = true;
  b.view.typed = {"3", "3", "7", "9"};
  b.cycle->Check1_Click();
  ASSERT_EQ(b.view.questions.size(), 4u);
  EXPECT_EQ(b.view.questions[0].defaultAnswer, "0");
  EXPECT_EQ(b.view.questions[1].defaultAnswer, "1");
  EXPECT_EQ(b.view.questions[2].defaultAnswer, "4") << "the address just entered plus one";
  EXPECT_EQ(b.view.questions[3].title, "第 3 台仪表地址");

  b.Start();
  ASSERT_TRUE(b.clock.AdvanceUntil([&] { return b.link.writes.size() == 5; }));
  std::vector<int> addresses;
  for (const auto& r : b.link.writes) addresses.push_back(QmAddress(r));
  EXPECT_EQ(addresses, (std::vector<int>{3, 7, 9, 3, 7}));

  // Unticked, the requests go to the address used last.
  b.cycle->Controls.Check1 = false;
  b.clock.AdvanceUntil([&] { return b.link.writes.size() == 7; });
  EXPECT_EQ(QmAddress(b.link.writes[6]), 7);
}

// Two meters on one line, at addresses 1 and 2, of one protocol family:
// each answers the reads and writes sent to it and keeps the writes.
struct TwoMeters {
  bool qm;
  std::map<int, std::vector<Bytes>> writes;  // by the meter's address

  std::vector<Piece> Answer(const Bytes& r) {
    if (qm) {
      if (r.size() < 5 || r[0] != '@') return {};
      const int address = QmAddress(r);
      const std::string prefix = "0" + std::to_string(address);
      if (r[3] != 'W') return {{30, Ascii(testsupport::QmFrame(prefix + "RDD204"))}};
      writes[address].push_back(r);
      return {{30, Ascii(testsupport::QmFrame(prefix + "##"))}};
    }
    if (r.size() != 8) return {};
    if (r[1] == 0x06) {
      writes[r[0]].push_back(r);
      return {{30, r}};  // a single-register write is confirmed by its echo
    }
    return {{30, protocol::Bytes(testsupport::walk::BytesOf(testsupport::RtuPeerAnswer(protocol::HexByteText(r))))}};
  }
};

// Meters of `type` (QM or Modbus-RTU), polled by RD/reads in the list's
// order and answered by `meters`.
void PollTheList(CycleBench& b, const std::string& type, TwoMeters& meters, const mainwindow::SeveralMeters& list) {
  b.ChooseQmMeter();
  b.ChooseMeter(type, "仪表", kQmRows);
  b.W().FirstParamRow = 3;
  b.W().CommandCode = 10;
  b.link.meter = [&meters](const Bytes& r, const mainwindow::PortSettings&) { return meters.Answer(r); };
  b.cycle->Controls.Check1 = true;
  b.cycle->Meters = list;
}

// Enter in the editor over row 3 ("参数A") with `value` typed.
void WriteRowThree(CycleBench& b, const char* value) {
  auto& w = b.W();
  w.Grid.SetRow(3);
  w.Grid.SetCol(w.Columns.newValue);
  w.InputText = {value, true};
  b.cycle->StartWriteRequest();
}

// With several meters polled in turn, a write goes to the meter whose
// address the box showed when Enter was pressed, although the cycle has
// moved on to the next meter of the list by the time it goes out; a write
// to each of two meters lands at each. Nothing fails and polling reads on.
TEST(SeveralMeters, EachWriteGoesToTheMeterItWasBuiltFor) {
  for (const std::string type : {"1100", "3101"}) {
    SCOPED_TRACE(type);
    CycleBench b;
    TwoMeters meters{type == "1100", {}};
    PollTheList(b, type, meters, {2, {0, 1, 2}, 0, {}});
    auto& w = b.W();
    const auto writeAfterPoll = [&](std::size_t poll, const char* value) {
      ASSERT_TRUE(b.clock.AdvanceUntil([&] { return b.link.writes.size() == poll; }));
      b.clock.Advance(50);  // the poll's answer
      WriteRowThree(b, value);
    };
    b.Start();
    writeAfterPoll(1, "1234");  // poll 1 read meter 1
    writeAfterPoll(4, "-1");    // poll 2 wrote to meter 1, 3 read meter 1, 4 meter 2
    ASSERT_TRUE(b.clock.AdvanceUntil([&] { return b.link.writes.size() == 6; }));
    b.clock.Advance(50);

    ASSERT_EQ(meters.writes[1].size(), 1u);
    ASSERT_EQ(meters.writes[2].size(), 1u);
    EXPECT_EQ(b.link.writes[1], meters.writes[1][0]) << "poll 2, while the box showed 2";
    EXPECT_EQ(b.link.writes[4], meters.writes[2][0]) << "poll 5, while the box showed 1";
    EXPECT_NE(w.LogPane.find("修改 1# 仪表的参数"), std::string::npos) << w.LogPane;
    EXPECT_NE(w.LogPane.find("修改 2# 仪表的参数"), std::string::npos) << w.LogPane;
    EXPECT_EQ(w.CommandCode, protocol::PollCommand(10));
    EXPECT_EQ(w.CommCount, 6);
    EXPECT_EQ(w.CheckErrorCount + w.NoReplyCount + w.IncompleteCount, 0);
    EXPECT_TRUE(b.view.messages.empty());
  }
}

// The address a request of either family carries: QM its two characters
// after "@", Modbus-RTU its first byte.
int AddressOf(const Bytes& request) { return request.at(0) == '@' ? QmAddress(request) : request.at(0); }

// A meter of the list whose address the protocol cannot carry (300 on a
// Modbus code, 70000 on a QM one) is said once and passed: the other meters
// are polled in turn, and a write typed for meter 1 while the list moves on
// to that address goes out to meter 1 and nowhere else. Polling never halts.
TEST(SeveralMeters, AddressTheCodeCannotCarryIsPassed) {
  for (const auto& [type, bad] : {std::pair<std::string, int>{"3101", 300}, {"1100", 70000}}) {
    SCOPED_TRACE(type);
    CycleBench b;
    TwoMeters meters{type == "1100", {}};
    PollTheList(b, type, meters, {3, {0, 1, bad, 2}, 0, {}});
    auto& w = b.W();
    b.Start();
    ASSERT_TRUE(b.clock.AdvanceUntil([&] { return b.link.writes.size() == 1; }));
    b.clock.Advance(50);  // meter 1 answered
    WriteRowThree(b, "1234");
    ASSERT_TRUE(b.clock.AdvanceUntil([&] { return b.link.writes.size() == 8; }));
    b.clock.Advance(50);

    std::vector<int> addresses;
    for (const auto& r : b.link.writes) addresses.push_back(AddressOf(r));
    EXPECT_EQ(addresses, (std::vector<int>{1, 1, 1, 2, 1, 2, 1, 2})) << "the write went out second";
    ASSERT_EQ(meters.writes[1].size(), 1u);
    EXPECT_EQ(b.link.writes[1], meters.writes[1][0]);
    EXPECT_TRUE(meters.writes[2].empty());
    EXPECT_NE(w.LogPane.find("修改 1# 仪表的参数"), std::string::npos) << w.LogPane;
    EXPECT_EQ(b.view.messages, std::vector<std::string>{mainwindow::PassedMeterMessage(2, bad)}) << "said once";
    EXPECT_EQ(w.CommandCode, protocol::PollCommand(10));
    EXPECT_TRUE(w.CommRunning);
    EXPECT_EQ(w.CheckErrorCount + w.NoReplyCount + w.IncompleteCount, 0);
  }
}

// A list that holds no address the protocol can carry: a waiting write still
// goes out to its meter, then polling stops and says why, with no mark left
// to hold up the next start.
TEST(SeveralMeters, ListWithoutAnAddressOfTheCodeStops) {
  CycleBench b;
  TwoMeters meters{false, {}};
  PollTheList(b, "3101", meters, {2, {0, 300, 400}, 0, {}});
  auto& w = b.W();
  WriteRowThree(b, "1234");  // starts polling
  ASSERT_TRUE(b.clock.AdvanceUntil([&] { return !w.CommRunning; }));

  ASSERT_EQ(b.link.writes.size(), 1u);
  EXPECT_EQ(meters.writes[1].size(), 1u);
  EXPECT_EQ(b.view.messages,
            (std::vector<std::string>{mainwindow::PassedMeterMessage(1, 300), mainwindow::PassedMeterMessage(2, 400),
                                      "没有可以发送的通讯指令,通讯已停止！"}));
  EXPECT_EQ(w.CommandCode, protocol::PollCommand(10));
}

// The user's own change of the address drops a write still waiting for the
// previous meter: it does not go to the new one.
TEST(SeveralMeters, TypedAddressDropsTheWaitingWrite) {
  CycleBench b;
  b.ChooseQmMeter();
  auto& w = b.W();
  TwoMeters meters{true, {}};
  b.link.meter = [&meters](const Bytes& r, const mainwindow::PortSettings&) { return meters.Answer(r); };
  WriteRowThree(b, "1234");
  w.ConMeterAddr = "2";
  protocol::ConMeterAddr_Change(w);
  b.clock.Advance(300 + 50);
  ASSERT_EQ(b.link.writes.size(), 1u);
  EXPECT_EQ(QmAddress(b.link.writes[0]), 2);
  EXPECT_TRUE(meters.writes.empty());
  EXPECT_EQ(w.CommandCode, protocol::PollCommand(10));
}

// A value confirmed during a search, once the second address has answered:
// the grid shows the meter chosen before the search (address 3), and the
// write is for it. It waits for the search's end, whether polling ran on,
// was stopped from the toolbar meanwhile, or the user typed 4 into the
// address box (which the search then takes as its last address), then goes
// out once, to meter 3 and no other, and polling reads meter 3 on.
enum class Meanwhile { Nothing, Stopped, AddressTyped };
struct SearchWriteCase {
  std::string typeCode;
  Meanwhile meanwhile;
  std::vector<int> polled;  // the addresses of the requests, the write's among them
};
std::string NameOf(const SearchWriteCase& c) {
  const char* meanwhile = c.meanwhile == Meanwhile::Stopped        ? "StoppedMeanwhile"
                          : c.meanwhile == Meanwhile::AddressTyped ? "AddressTypedMeanwhile"
                                                                   : "Polling";
  return "Code" + c.typeCode.substr(0, 2) + meanwhile;
}
void PrintTo(const SearchWriteCase& c, std::ostream* os) { *os << NameOf(c); }

class WriteDuringSearch : public testing::TestWithParam<SearchWriteCase> {};

TEST_P(WriteDuringSearch, GoesToItsMeterOnceAfterTheSearch) {
  const auto& c = GetParam();
  CycleBench b;
  TwoMeters meters{c.typeCode == "1100", {}};
  b.ChooseMeter(c.typeCode, "仪表", kQmRows, "3");
  auto& w = b.W();
  w.FirstParamRow = 3;
  w.CommandCode = 10;
  b.link.meter = [&meters](const Bytes& r, const mainwindow::PortSettings&) { return meters.Answer(r); };
  auto& controls = b.cycle->Controls;
  controls.ConSettingDE = {"1", "4"};
  controls.ConSettingBT = {false, false, false, true, false, false, false, false};  // 9600
  b.cycle->FindMeter_Click(1);
  ASSERT_TRUE(b.clock.AdvanceUntil(
      [&] { return b.link.writes.size() == 2 && w.CommState == protocol::kCommNextPoll; }));
  if (c.meanwhile == Meanwhile::Stopped) {
    b.cycle->ToolbarCommand(4);
    b.clock.Advance(500);
  }
  const std::string confirmed = ConfirmValue(b, 3, "1234");
  if (c.meanwhile == Meanwhile::AddressTyped) {
    w.ConMeterAddr = "4";
    protocol::ConMeterAddr_Change(w);
  }
  ASSERT_TRUE(b.UntilWrites(c.polled.size()));
  b.clock.Advance(50);

  std::vector<int> addresses;
  for (const auto& r : b.link.writes) addresses.push_back(AddressOf(r));
  EXPECT_EQ(addresses, c.polled);
  ASSERT_EQ(meters.writes[3].size(), 1u);
  EXPECT_EQ(meters.writes.size(), 1u) << "no other meter was written";
  const std::size_t searched = c.polled.size() - 3;
  EXPECT_EQ(b.link.writes[searched], meters.writes[3][0]) << "the first request after the search";
  EXPECT_EQ(protocol::HexByteText(b.link.writes[searched]), confirmed);
  EXPECT_NE(w.LogPane.find("修改 3# 仪表的参数"), std::string::npos) << w.LogPane;
  ASSERT_EQ(b.view.messages.size(), 2u);
  EXPECT_EQ(b.view.messages[1].rfind("搜索结束！总计搜索到 " + std::to_string(searched) + " 台仪表！", 0), 0u)
      << b.view.messages[1];
  EXPECT_EQ(w.ConMeterAddr, "3");
  EXPECT_EQ(w.CommandCode, protocol::PollCommand(10));
  EXPECT_TRUE(w.CommRunning);
  EXPECT_EQ(w.CheckErrorCount + w.NoReplyCount + w.IncompleteCount, 0);
}

std::vector<SearchWriteCase> SearchWriteTable() {
  std::vector<SearchWriteCase> table;
  for (const std::string type : {"1100", "3101"}) {
    table.push_back({type, Meanwhile::Nothing, {1, 2, 3, 4, 3, 3, 3}});
    table.push_back({type, Meanwhile::Stopped, {1, 2, 3, 4, 3, 3, 3}});
    table.push_back({type, Meanwhile::AddressTyped, {1, 2, 3, 3, 3}});
  }
  return table;
}

INSTANTIATE_TEST_SUITE_P(Codes, WriteDuringSearch, testing::ValuesIn(SearchWriteTable()),
                         [](const auto& info) { return NameOf(info.param); });

// A code without a write builder has no write to wait with: a value
// confirmed during a search is told as not written, and no frame of the
// search goes out again after its end in the write's place.
TEST(Search, CodeWithoutAWriteBuilderRepeatsNoFrameOfTheSearch) {
  CycleBench b;
  b.ChooseMeter("1300", "仪表", kQmRows, "3");
  auto& w = b.W();
  w.CommandCode = 10;
  b.link.meter = [](const Bytes&, const mainwindow::PortSettings&) { return std::vector<Piece>{}; };
  auto& controls = b.cycle->Controls;
  controls.ConSettingDE = {"1", "4"};
  controls.ConSettingBT = {false, false, false, true, false, false, false, false};
  b.cycle->FindMeter_Click(1);
  ASSERT_TRUE(b.UntilWrites(2));
  ConfirmValue(b, 3, "1234");
  ASSERT_TRUE(b.clock.AdvanceUntil([&] { return w.CommandCode.NormalPolling(); }));
  EXPECT_EQ(std::count(b.view.messages.begin(), b.view.messages.end(), std::string(protocol::kNoWriteMessage)), 1);
  EXPECT_EQ(w.CommandCode, protocol::PollCommand(10));

  b.Start();
  ASSERT_TRUE(b.UntilWrites(5));
  EXPECT_EQ(QmAddress(b.link.writes[4]), 3) << "a read of the chosen meter, not the search's last frame";
}

TEST(SeveralMeters, CancelKeepsTheListAndRunningGoesOn) {
  CycleBench b;
  b.ChooseQmMeter();
  auto& c = b.cycle->Controls;
  c.Check1 = true;
  b.view.typed = {"2", "5", ""};  // 5, then the offered 6
  b.cycle->Check1_Click();
  ASSERT_EQ(b.cycle->Meters.MeterAddrList, (std::vector<int>{0, 5, 6}));
  b.Start();
  c.Check1 = true;
  b.view.typed = {"3", std::nullopt};  // Cancel at the first address
  b.cycle->Check1_Click();
  EXPECT_FALSE(c.Check1);
  EXPECT_EQ(b.cycle->Meters.MeterAddrList, (std::vector<int>{0, 5, 6}));
  EXPECT_TRUE(b.W().CommRunning) << "stopped for the questions, started again";
}

// Timed reading switches communication each time more than the interval has
// passed since the start of the minute of the last switch.
TEST(TimedReading, SwitchesAtEachInterval) {
  for (const auto& start : {QTime(10, 0, 30), QTime(23, 59, 30)}) {
    SCOPED_TRACE(start.toString().toStdString());
    CycleBench b(QDateTime(QDate(2024, 5, 6), start));
    b.ChooseQmMeter();
    auto& c = b.cycle->Controls;
    c.TimeSetup = true;
    b.view.typed = {"1"};
    b.cycle->TimeSetup_Click();
    EXPECT_EQ(b.view.questions.at(0).prompt, "请输入时间间隔,单位为 分钟 ");
    EXPECT_TRUE(b.W().CommRunning) << "the closed port lets the click start";

    // Counted from hh:mm:00 of the click: the first tick past one minute
    // (31 s after the click at hh:mm:30) stops, one minute later it starts.
    b.clock.Advance(30 * 1000);
    EXPECT_TRUE(b.W().CommRunning);
    b.clock.Advance(1000);
    EXPECT_FALSE(b.W().CommRunning);
    b.clock.Advance(59 * 1000);
    EXPECT_FALSE(b.W().CommRunning);
    b.clock.Advance(1000);
    EXPECT_TRUE(b.W().CommRunning);

    c.TimeSetup = false;
    b.cycle->TimeSetup_Click();
    b.clock.Advance(180 * 1000);
    EXPECT_TRUE(b.W().CommRunning) << "unticked, nothing switches";
  }
}

TEST(TimedReading, AnswerThatIsNoNumberLeavesTheBoxUnticked) {
  CycleBench b;
  auto& c = b.cycle->Controls;
  c.TimeSetup = true;
  b.view.typed = {"一分钟"};
  b.cycle->TimeSetup_Click();
  EXPECT_FALSE(c.TimeSetup);
  EXPECT_FALSE(b.timers.Enabled(mainwindow::kTimedReadingTimer));
  EXPECT_FALSE(b.W().CommRunning);
}

}  // namespace
}  // namespace cycletest
