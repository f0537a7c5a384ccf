// The flow-meter edition's cycle on the fake clock: its tick, log head and
// statistics, the option that stays the protocol, the grid that follows the
// row in exchange, and on a blank catalogue of the edition its import,
// recording, replay, search and stored settings.
#include <QVariantList>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include "catalogue/database.h"
#include "flowbench.h"
#include "pollcommands.h"
#include "protocol/qm_routines.h"
#include "qmparts.h"
#include "savedlogs.h"
#include "flowedition/flowcatalogue.h"

namespace cycletest {
namespace {

// XOR check codes worked out by hand: "01RD" gives 17; "01RDD2040180" 6C.
// D204 is 1234, 0180 is -1 (two bytes, low byte first, sign and magnitude).
constexpr std::string_view kRd = "@01RD17\r";
constexpr std::string_view kRdReply = "@01RDD20401806C\r";

TEST(FlowCycle, OneExchangeKeepsTheOptionAndWritesTheEditionsTexts) {
  FlowBench b;
  // A type code whose first digits name no protocol of the main program.
  b.ChooseMeter(flowedition::QmOption, "301");
  b.AnswerWith(kRd, kRdReply, 10);
  b.Start();
  ASSERT_TRUE(b.UntilWrites(1));
  b.clock.Advance(10);

  const auto& w = b.W();
  EXPECT_EQ(b.Computed(6), "1234");
  EXPECT_EQ(b.Computed(7), "-1");
  EXPECT_EQ(w.ProtocolCode, flowedition::QmOption);
  EXPECT_EQ(w.LogPane.rfind("第 1 次 通讯,仪表名称: 流量计  发送指令: @01RD17\\0D     接收到的数据: \r\n@01RDD20401806C", 0),
            0u)
      << w.LogPane;
  const auto& lines = b.Cycle().Controls.ConCommMessage;
  EXPECT_EQ(lines[1], "总计通讯: 1 次");
  EXPECT_EQ(lines[0], "数据不完整 0 次;校验出错 0 次;无应答 0 次; 错误率 0.00 %");
  EXPECT_EQ(lines[2], "通讯结论") << "the edition has no combined line";

  // The next request leaves one delay (100 ms) after the reply.
  EXPECT_TRUE(b.NextRequestAfter(100));
}

// Without any catalogue a chosen protocol is what is in force: ticking it
// again, or the box's own change, keeps its name in the box.
TEST(FlowCycle, WithoutACatalogueTheChosenProtocolStaysNamed) {
  FlowBench b;
  auto& flow = *b.flow;
  ASSERT_TRUE(flow.ConMeterType_Click(flowedition::ModBusRtuOption));
  const std::string shown = flow.Edition.ConCommTypeList;
  ASSERT_NE(shown.find("RTU"), std::string::npos) << shown;
  EXPECT_TRUE(flow.ConCommTypeList_Click());
  EXPECT_EQ(flow.Edition.ConCommTypeList, shown);
  EXPECT_EQ(b.W().ProtocolCode, flowedition::ModBusRtuOption);
}

// 600 / baud x 500 ms, rounded half to even, with no floor while a reply is
// awaited: a silent meter times out on the fourth tick after the send.
struct TickCase {
  const char* name;
  std::string baud;
  int tickMs;
};
void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class FlowTick : public testing::TestWithParam<TickCase> {};

TEST_P(FlowTick, SilentMeterTimesOutOnTheFourthTick) {
  const auto& c = GetParam();
  FlowBench b;
  b.ChooseMeter(flowedition::QmOption);
  b.Cycle().Controls.ConCommSetting[mainwindow::kBaudBox] = c.baud;
  b.W().ConDelayTime = "1000";
  b.Start();
  ASSERT_TRUE(b.UntilWrites(1));
  const std::int64_t sent = b.clock.NowMs();

  b.clock.Advance(4 * c.tickMs - 1);
  EXPECT_EQ(b.W().NoReplyCount, 0);
  b.clock.Advance(1);
  EXPECT_EQ(b.W().NoReplyCount, 1);
  const std::vector<std::int64_t> ticks(b.timers.pollTicks.end() - 4, b.timers.pollTicks.end());
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{sent + c.tickMs, sent + 2 * c.tickMs, sent + 3 * c.tickMs,
                                              sent + 4 * c.tickMs}));
}

INSTANTIATE_TEST_SUITE_P(Rates, FlowTick,
                         testing::Values(TickCase{"At300", "300", 1000}, TickCase{"At1200", "1200 ", 250},
                                         TickCase{"At4800", "4800", 62}, TickCase{"At9600", "9600", 31},
                                         TickCase{"At57600", "57600", 5}, TickCase{"At256000", "256000", 1},
                                         // A box without a rate counts as 9600 baud.
                                         TickCase{"NoRate", "", 31}),
                         [](const auto& info) { return std::string(info.param.name); });

// An OKTAV meter reads its parameters from row 10 on (rows 6 to 9 take the
// fixed values of every reply): a meter of seven rows has none, and the user
// is told so before the cycle stops.
TEST(FlowCycle, OktavMeterWithoutRowTenSaysWhyNothingIsRead) {
  FlowBench b;
  b.ChooseMeter(flowedition::OktavOption);
  b.W().CommandCode = 50;
  b.Start();
  b.clock.Advance(3000);
  EXPECT_TRUE(b.link.writes.empty());
  EXPECT_EQ(b.view.messages,
            (std::vector<std::string>{
                "对不起，该仪表第10行以后没有参数,QM-Gx60X仪表从第10行起逐行读取参数(第6-9行是应答的固定数据)！",
                "没有可以发送的通讯指令,通讯已停止！"}));
  EXPECT_FALSE(b.W().CommRunning);
  EXPECT_EQ(b.W().CommCount, 0);
}

TEST(FlowCycle, GridAlwaysFollowsTheRowInExchange) {
  FlowBench b;
  auto& w = b.W();
  w.Grid.SetCols(10);
  w.Grid.SetRows(40);
  struct Step {
    int row, topBefore, topAfter;
  };
  for (const Step s : {Step{30, 0, 26}, Step{20, 0, 19}, Step{5, 26, 4}, Step{14, 1, 1}}) {
    SCOPED_TRACE(s.row);
    w.Grid.SetTopRow(s.topBefore);
    w.CurrentRow = s.row;
    w.Window().KeepRowVisible();
    EXPECT_EQ(w.Grid.TopRow(), s.topAfter);
  }
}

// A blank catalogue of the edition in the bench's folder, opened.
class FlowCatalogue : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(FLOWEDITION_BLANK_FILE, b.Folder() / flowedition::kDatabaseFileName);
    db = std::make_unique<catalogue::Catalogue>(b.Folder(), std::string(flowedition::kDatabaseFileName));
  }
  void Open() {
    std::string panel;
    ASSERT_TRUE(db->OpenDatabase(catalogue::kLocalDatabase, panel)) << db->LastMessage();
    b.flow->UseCatalogue(db.get());
  }
  void WriteLibrary(std::string_view text) {
    std::ofstream(b.Folder() / flowedition::kLibraryFileName, std::ios::binary) << text;
  }
  int Count(const char* sql) {
    auto q = db->Run(QString::fromUtf8(sql));
    return q && q->next() ? q->value(0).toInt() : -1;
  }

  FlowBench b;
  std::unique_ptr<catalogue::Catalogue> db;
};

// One QM meter (type 300) with the rows of kFlowRows.
constexpr std::string_view kLibrary =
    "DEVICE FLOW1\r\nTYPE 300\r\n"
    "001  MODEL  2008  0  R\r\n002  DOT  1020  0  RW\r\n003  PA  2010  0  RW\r\n"
    "004  PB  2012  020  RW\r\n005  PC  4014  0  RW\r\n006  M1  2030  0  D\r\n007  M2  2032  0  D\r\n"
    "END\r\nDEVICE   END\r\n";

TEST_F(FlowCatalogue, ImportsRecordsNewRequestsOnceAndReplaysWithoutThePort) {
  Open();
  WriteLibrary(kLibrary);
  b.Cycle().ToolbarCommand(2);
  EXPECT_EQ(b.view.messages, std::vector<std::string>{"数据库重置完毕！"}) << "no question before the import";

  auto& w = b.W();
  b.flow->ConMeterType_Click(flowedition::QmOption);
  ASSERT_EQ(b.flow->Edition.ConMeterNameList, std::vector<std::string>{"FLOW1"});
  EXPECT_EQ(w.ConMeterName, "FLOW1");
  EXPECT_EQ(w.MeterTypeCode, "300");
  EXPECT_EQ(w.Grid.TextMatrix(6, w.Columns.address), "2030");

  // The first exchange of a request is recorded, with the chip name asked
  // once and the grid row in 地址.
  b.Cycle().Controls.ConSaveData = true;
  b.view.typed = {std::string("chip7")};
  w.CommandCode = 10;
  b.AnswerWith(kRd, kRdReply, 10);
  b.Start();
  ASSERT_TRUE(b.UntilWrites(1));
  b.clock.Advance(10);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM 通讯_仿真"), 1);
  // The row in exchange when the reply came: the RD request's first row.
  const int recordedRow = Count("SELECT 地址 FROM 通讯_仿真");
  EXPECT_EQ(recordedRow, 6);
  ASSERT_EQ(b.view.questions.size(), 1u);
  EXPECT_EQ(b.view.questions[0].prompt, "请输入该芯片的文件名称");
  QVariantList kept;
  {
    auto q = db->Run(QStringLiteral("SELECT 文件名, 地址, 指令, 回送, 仪表名称, 协议 FROM 通讯_仿真"));
    ASSERT_TRUE(q && q->next());
    EXPECT_EQ(catalogue::FieldText(*q, 0), "CHIP7");
    EXPECT_EQ(catalogue::FieldText(*q, 5), "QM仪表协议");
    for (int i = 0; i < 6; ++i) kept.push_back(q->value(i));
  }
  // A request already in the request list is not recorded again, even with
  // its record gone.
  ASSERT_TRUE(db->Execute(QStringLiteral("DELETE FROM 通讯_仿真")));
  ASSERT_TRUE(b.UntilWrites(2));
  b.clock.Advance(10);
  EXPECT_EQ(w.CommCount, 2);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM 通讯_仿真"), 0);
  ASSERT_TRUE(db->Execute(QStringLiteral("INSERT INTO 通讯_仿真 (文件名, 地址, 指令, 回送, 仪表名称, 协议) "
                                         "VALUES (?, ?, ?, ?, ?, ?)"),
                          kept));
  b.Cycle().ToolbarCommand(4);
  b.clock.Advance(100);

  // Replay: the recorded meter is listed, its exchanges loaded, and the
  // recorded reply is decoded again with nothing written to the port.
  w.ConMyCommDriver = true;
  b.flow->ConMyCommDriver_Click();
  EXPECT_EQ(w.CommandCode, testsupport::Replaying(10));
  EXPECT_EQ(w.ConDelayTime, "1000");
  ASSERT_EQ(b.Cycle().Replay.ReplayRows, std::vector<int>{recordedRow});
  EXPECT_EQ(b.Computed(6), "");
  w.ConMeterAddr = "5";  // typed: replay leaves the address box alone
  const std::size_t written = b.link.writes.size();
  b.Start();
  ASSERT_TRUE(b.clock.AdvanceUntil([&] { return w.CommCount == 3; }));
  EXPECT_EQ(b.Computed(6), "1234");
  EXPECT_EQ(b.Computed(7), "-1");
  EXPECT_EQ(b.link.writes.size(), written);
  EXPECT_EQ(w.ConMeterAddr, "5");

  // Another option offers no replay: the box is unticked and replay ends.
  b.flow->ConMeterType_Click(flowedition::ModBusRtuOption);
  EXPECT_FALSE(w.ConMyCommDriver);
  EXPECT_FALSE(b.flow->ConMyCommDriverEnabled);
  EXPECT_EQ(w.CommandCode, protocol::PollCommand(10));
  EXPECT_EQ(b.flow->Edition.ConCommTypeList, "ModBus-RTU协议");
}

TEST_F(FlowCatalogue, StartUpTakesTheStoredOptionIndexAndUnloadWritesIt) {
  b.settings->Write(mainwindow::kSoftSettingKey, "250 7 16 1 0 1");
  b.flow->Form_Load(*db);
  ASSERT_TRUE(db->IsOpen());
  auto& w = b.W();
  EXPECT_EQ(w.ProtocolCode, flowedition::ModBusRtuOption);
  EXPECT_FALSE(b.flow->ConMyCommDriverEnabled);
  EXPECT_EQ(w.ConDelayTime, "250");
  EXPECT_EQ(w.ConMeterAddr, "7");
  EXPECT_EQ(w.AddressCode, "07") << "Modbus address form of option 1";
  EXPECT_EQ(w.CommandCode, protocol::PollCommand(31));
  EXPECT_EQ(b.flow->Edition.ConCommTypeList, "ModBus-RTU协议");
  // The catalogue's names replace the design captions.
  EXPECT_EQ(b.flow->OptionCaptions[2], "ModBus-ASCII协议");
  EXPECT_EQ(b.flow->Edition.ConDataTypeList.List.size(), 6u);
  EXPECT_NE(b.Cycle().Controls.StatusPanel[1].find("本地数据库"), std::string::npos);
  EXPECT_EQ(w.Grid.TextMatrix(0, 9), "修改值");

  b.flow->ConMeterType_Click(flowedition::OktavOption);
  b.Cycle().Unload();
  EXPECT_EQ(b.settings->Read(mainwindow::kSoftSettingKey), "250 7 16 4 0 1");
}

TEST_F(FlowCatalogue, StartUpReadsTheNetworkCatalogueFromFourLinesOfSetupIni) {
  // Stored: the network catalogue. Four lines name a server that refuses;
  // they are enough to try it, and the local file is the fallback.
  b.settings->Write(mainwindow::kSoftSettingKey, "250 7 16 1 0 0");
  std::ofstream(b.Folder() / "Setup.ini", std::ios::binary) << "服务器 127.0.0.1,1\r\n用户 sa\r\n密码 pw\r\n库 流量";
  bool tried = false;
  b.flow->Form_Load(*db, [&] { tried = true; });
  EXPECT_TRUE(tried) << "the update check runs once Setup.ini has been read";
  EXPECT_EQ(db->DbServer(), "127.0.0.1,1");
  EXPECT_EQ(db->DbUser(), "sa");
  ASSERT_TRUE(db->IsOpen());
  EXPECT_NE(b.Cycle().Controls.StatusPanel[1].find("本地数据库"), std::string::npos);
}

TEST_F(FlowCatalogue, StartUpWithoutStoredSettingsWritesTheDefaults) {
  b.flow->Form_Load(*db);
  EXPECT_EQ(b.settings->Read(mainwindow::kSoftSettingKey), "1000 1 16 0 0 1");
  EXPECT_EQ(b.settings->Read(mainwindow::kCommPortKey), "9600,N,8,1 COM1");
  EXPECT_EQ(b.W().ProtocolCode, flowedition::QmOption);
  EXPECT_TRUE(b.flow->ConMyCommDriverEnabled);
  EXPECT_EQ(b.flow->Edition.ConCommTypeList, "QM仪表协议");
}

TEST(FlowCycle, SearchHitOpensWithNinetyEightAsterisks) {
  FlowBench b;
  b.ChooseMeter(flowedition::QmOption);
  b.AnswerWith(kRd, kRdReply, 10);
  auto& c = b.Cycle().Controls;
  c.ConSettingDE = {"1", "1"};
  c.ConSettingBT = {false, false, false, true, false, false, false, false};
  b.Cycle().FindMeter_Click(1);
  ASSERT_TRUE(b.clock.AdvanceUntil([&] { return b.W().CommandCode.NormalPolling(); }));
  EXPECT_EQ(b.view.messages.back().rfind("搜索结束！总计搜索到 1 台仪表！", 0), 0u) << b.view.messages.back();
  EXPECT_EQ(b.W().LogPane.rfind(std::string(98, '*') + "\r\n仪表搜索,接收到数据,此时仪表地址: 1      波特率: 9600", 0),
            0u)
      << b.W().LogPane.substr(0, 300);
}

// The edition shares the main program's cycle: a value confirmed while the
// meter answers RR in parts (awaiting part 1; part 2 asked for, then
// awaited) waits for the last part and reaches the meter once.
TEST(FlowCycle, WriteWaitsForTheLastPartAndGoesOutOnce) {
  for (const std::int64_t ms : {5, 60, 160}) {
    SCOPED_TRACE(ms);
    FlowBench b;
    b.ChooseMeter(flowedition::QmOption);
    b.W().CommandCode = 20;  // RR
    QmPartsMeter meter({"01000200", "03000400", "05000600"}, false, 40, 150);
    b.link.meter = [&meter](const protocol::Bytes& r, const mainwindow::PortSettings&) { return meter.Answer(r); };
    b.Start();
    ASSERT_TRUE(b.UntilWrites(1));
    b.clock.Advance(ms);
    // Row 3 (two bytes at 010) := 7, coded 07 00.
    const std::string confirmed = ConfirmValue(b, 3, "7");
    ASSERT_TRUE(b.UntilWrites(5));

    EXPECT_EQ(meter.frames, (std::vector<std::string>{"RR", "LF", "LF", "W", "RR"}));
    ASSERT_EQ(meter.writes.size(), 1u);
    EXPECT_EQ(meter.writes[0], testsupport::QmFrame("01W200100700"));
    EXPECT_EQ(protocol::HexByteText(meter.writes[0]), confirmed);
    EXPECT_EQ(b.W().IncompleteCount + b.W().NoReplyCount + b.W().CheckErrorCount, 0);
  }
}

// A value confirmed during a search goes, after its end, once to the meter
// chosen before it (address 3), not to an address the search polled.
TEST(FlowCycle, WriteDuringASearchGoesToItsMeterAfterTheSearch) {
  FlowBench b;
  b.ChooseMeter(flowedition::QmOption);
  auto& w = b.W();
  w.ConMeterAddr = "3";
  protocol::ConMeterAddr_Change(w);
  std::vector<std::string> polls;  // address and command of each request
  b.link.meter = [&polls](const protocol::Bytes& r, const mainwindow::PortSettings&) {
    const std::string request(r.begin(), r.end());
    polls.push_back(request.substr(1, 4));
    const std::string answer = testsupport::QmFrame(request.substr(1, 2) + (request[3] == 'W' ? "##" : "RDD204"));
    return std::vector<Piece>{{10, protocol::Bytes(answer.begin(), answer.end())}};
  };
  auto& c = b.Cycle().Controls;
  c.ConSettingDE = {"1", "4"};
  c.ConSettingBT = {false, false, false, true, false, false, false, false};
  b.Cycle().FindMeter_Click(1);
  ASSERT_TRUE(b.clock.AdvanceUntil([&] { return polls.size() == 2 && w.CommState == protocol::kCommNextPoll; }));
  const std::string confirmed = ConfirmValue(b, 3, "7");
  ASSERT_TRUE(b.UntilWrites(6));

  EXPECT_EQ(polls, (std::vector<std::string>{"01RD", "02RD", "03RD", "04RD", "03W2", "03RD"}));
  EXPECT_EQ(protocol::HexByteText(b.link.writes[4]), confirmed);
  EXPECT_EQ(b.view.messages.back().rfind("搜索结束！总计搜索到 4 台仪表！", 0), 0u) << b.view.messages.back();
  EXPECT_TRUE(w.CommRunning);
}

// The rest of a QM reply past the bound, dribbling in one byte a
// millisecond, is nobody's reply: the next request waits for the quiet line
// and its exchange is clean.
TEST(FlowCycle, RestOfAReplyPastTheBoundIsNoReplyOfTheNextExchange) {
  FlowBench b;
  b.ChooseMeter(flowedition::QmOption);
  b.W().CommandCode = 20;  // RR
  // 1,000 bytes more than the longest QM reply: "@01RR", check code, CR.
  const std::string longReply =
      testsupport::QmFrame("01RR" + std::string(protocol::kQmLongestReplyBytes + 1000 - 8, '0'));
  // An answer in one part starts at the first settable row, row 2 (one byte): 11.
  const std::string shortReply = testsupport::QmFrame("01RR0B");
  std::vector<std::int64_t> requestsAt;
  std::int64_t lastByteAt = 0;
  b.link.meter = [&](const protocol::Bytes&, const mainwindow::PortSettings&) {
    requestsAt.push_back(b.clock.NowMs());
    if (requestsAt.size() > 1) return std::vector<Piece>{{30, protocol::Bytes(shortReply.begin(), shortReply.end())}};
    std::vector<Piece> pieces;
    for (std::size_t k = 0; k < longReply.size(); ++k)
      pieces.push_back({static_cast<std::int64_t>(k + 1), protocol::Bytes{static_cast<std::uint8_t>(longReply[k])}});
    lastByteAt = b.clock.NowMs() + static_cast<std::int64_t>(longReply.size());
    return pieces;
  };
  b.Start();
  const auto& w = b.W();
  ASSERT_TRUE(b.clock.AdvanceUntil([&] { return w.CommCount == 2 && w.CommState == protocol::kCommNextPoll; }));

  EXPECT_EQ(w.IncompleteCount, 1);
  EXPECT_EQ(w.CheckErrorCount + w.NoReplyCount, 0);
  EXPECT_GT(requestsAt.at(1), lastByteAt);
  EXPECT_EQ(b.Computed(2), "11");
}

// The edition's ways of ending polling save the log pane's entries since
// the last save, as the main program's do: 76 exchanges leave the file of
// the 50th and one of 51 to 76, each entry in exactly one file.
TEST(FlowCycle, EveryStopSavesTheRestOfTheLog) {
  constexpr int kRun = 76;
  const std::vector<std::pair<const char*, std::function<void(FlowBench&)>>> stops = {
      {"run button", [](FlowBench& b) { b.Start(); }},
      {"grid editor", [](FlowBench& b) { EXPECT_TRUE(b.Cycle().HoldForEditing()); }},
      {"search", [](FlowBench& b) { b.Cycle().FindMeter_Click(1); }},
      // Replay takes over from polling, which goes on running.
      {"replay ticked",
       [](FlowBench& b) {
         b.W().ConMyCommDriver = true;
         b.flow->ConMyCommDriver_Click();
       }},
  };
  for (const auto& [name, stop] : stops) {
    SCOPED_TRACE(name);
    FlowBench b;
    b.ChooseMeter(flowedition::QmOption);
    b.W().ConDelayTime = "1";
    auto& c = b.Cycle().Controls;
    c.ConAutoSave[0] = true;
    c.ConSettingDE = {"1", "3"};
    c.ConSettingBT = {false, false, false, true, false, false, false, false};  // 9600
    b.AnswerWith(kRd, kRdReply, 10);
    b.Start();
    ASSERT_TRUE(b.clock.AdvanceUntil(
        [&] { return b.W().CommCount == kRun && b.W().CommState == protocol::kCommNextPoll; }));
    stop(b);
    const auto logs = SavedLogs(b);
    EXPECT_EQ(logs.size(), 2u);
    std::string why;
    EXPECT_TRUE(EachEntryOnceFrom(logs, 1, kRun, why)) << why;
  }
}

}  // namespace
}  // namespace cycletest
