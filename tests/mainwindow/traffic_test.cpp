// Recording exchanges into 通讯_仿真 and replaying a recorded set without
// the port, on a blank catalogue file.
#include <gtest/gtest.h>

#include "paramrows.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include "catalogue/database.h"
#include "catalogue/tabs.h"
#include "cyclebench.h"
#include "pollcommands.h"

namespace cycletest {
namespace {

namespace fs = std::filesystem;

// A QM RD reply carrying `data` with its XOR check code.
std::string QmRdReply(const std::string& data) { return testsupport::QmFrame("01RD" + data); }

// Each test works on a copy of the blank catalogue holding one QM meter whose parameters are
// kQmRows. The cycle has that meter chosen at address 1, with protocol code 11 and command 10.
class Traffic : public testing::Test {
 protected:
  void SetUp() override {
    // copy_file with its default options throws if the target exists, so this needs the bench's
    // folder to be new for each test.
    fs::copy_file(BLANK_CATALOGUE, b.Folder() / "通讯数据.mdb");
    db = std::make_unique<catalogue::Catalogue>(b.Folder());
    std::string panel = "Norvikon";
    ASSERT_TRUE(db->OpenDatabase(catalogue::kLocalDatabase, panel)) << db->LastMessage();
    // 仪表ID 1 ties this meter to the parameter rows inserted next.
    ASSERT_TRUE(db->Execute(QStringLiteral("INSERT INTO 仪表_名称 (仪表ID, 仪表名称, 编号, 协议, 编码) "
                                           "VALUES (1, 'QM表', '1100', 'QM仪表协议', '11')")));
    // Parameter IDs count up from 1 in the order of kQmRows.
    int id = 1;
    for (const auto& row : kQmRows)
      ASSERT_TRUE(db->Execute(QStringLiteral("INSERT INTO 仪表_参数 (ID, 仪表ID, 参数名称, 长度, 地址, 小数点, 属性) "
                                             "VALUES (?, 1, ?, ?, ?, ?, ?)"),
                              {id++, Q(row.name), Q(row.width), Q(row.address), Q(row.decimals),
                               Q(row.attribute)}));
    // The cycle gets only the raw pointer. db is declared after b and is therefore destroyed
    // before it, which is why TearDown detaches the catalogue first.
    b.cycle->UseCatalogue(db.get());
    b.cycle->CatalogueList.ConCommTypeList = " QM仪表协议 ";
    b.W().ConMeterName = "QM表";
    b.cycle->ConMeterName_Click();
    b.W().ProtocolCode = 11;
    b.W().CommandCode = 10;
    b.W().ConMeterAddr = "1";
    protocol::ConMeterAddr_Change(b.W());
  }
  void TearDown() override { b.cycle->UseCatalogue(nullptr); }

  static QString Q(const std::string& text) { return QString::fromStdString(text); }

  // Every field of every row comes back as text through FieldText; a query that fails to run gives
  // no rows rather than an error.
  std::vector<std::vector<std::string>> Rows(const char* sql) {
    std::vector<std::vector<std::string>> rows;
    auto q = db->Run(QString::fromUtf8(sql));
    while (q && q->next()) {
      std::vector<std::string> row;
      for (int i = 0; i < q->record().count(); ++i) row.push_back(catalogue::FieldText(*q, i));
      rows.push_back(row);
    }
    return rows;
  }
  // Inserts one recorded exchange for the QM protocol with a fixed date and code 11. `row` goes
  // into 地址, and 有效 is left to the table, which the deletion test later reads as 1.
  void Record(const std::string& meter, const std::string& description, const std::string& request,
              const std::string& reply, int row) {
    ASSERT_TRUE(db->Execute(QStringLiteral("INSERT INTO 通讯_仿真 (协议, 仪表名称, 说明, 采集日期, 地址, 指令, 回送, 编码) "
                                           "VALUES ('QM仪表协议', ?, ?, '2024-01-02', ?, ?, ?, 11)"),
                            {Q(meter), Q(description), row, Q(request), Q(reply)}));
  }

  CycleBench b;
  std::unique_ptr<catalogue::Catalogue> db;
};

TEST_F(Traffic, RecordsEachReplyOnceUnderOneDescription) {
  // The third reply repeats the first, and the stored rows show it is not stored again: replies 0,
  // 1 and 3 make three rows.
  const std::vector<std::string> replies = {QmRdReply("D204"), QmRdReply("0180"), QmRdReply("D204"),
                                            QmRdReply("0500")};
  std::size_t next = 0;
  // The fake meter answers each request with the next reply in order; at() throws if a fifth
  // exchange asks for more.
  b.link.meter = [&](const protocol::Bytes&, const mainwindow::PortSettings&) {
    return std::vector<Piece>{{20, Ascii(replies.at(next++))}};
  };
  b.W().ConMeterName = "QM'表";  // a quote travels as a value
  b.cycle->Controls.ConSaveData = true;
  // The description typed in answer to the question is stored upper-cased, as SET A.
  b.view.typed = {"set a"};
  b.Start();
  // Advances the fake clock until the fourth exchange is counted and the state is back at 1.
  ASSERT_TRUE(b.clock.AdvanceUntil([&] { return b.W().CommCount == 4 && b.W().CommState == 1; }));
  // The question is asked once for the whole run, not once for each exchange.
  ASSERT_EQ(b.view.questions.size(), 1u);
  EXPECT_EQ(b.view.questions[0].prompt, "请输入采集数据说明,以便今后区分");
  EXPECT_EQ(b.view.questions[0].title, "数据说明");
  EXPECT_EQ(b.cycle->RecordingDescription, "SET A");

  // The same RD request goes out each time, so every row stores it as 指令.
  const std::string rd = protocol::HexByteText(kQmRd);
  // 地址 is the grid row of the exchange: the RD request is built for row 1.
  const auto rows = Rows("SELECT 仪表名称, 协议, 说明, 采集日期, 地址, 指令, 回送, 编码, 有效 FROM 通讯_仿真 ORDER BY ID");
  using Row = std::vector<std::string>;
  // Every row keeps the meter name with its quote unchanged, along with the protocol, code 11 and
  // 有效 1.
  EXPECT_EQ(rows, (std::vector<Row>{
                      {"QM'表", "QM仪表协议", "SET A", "2024-05-06", "1", rd, protocol::HexByteText(replies[0]), "11", "1"},
                      {"QM'表", "QM仪表协议", "SET A", "2024-05-06", "1", rd, protocol::HexByteText(replies[1]), "11", "1"},
                      {"QM'表", "QM仪表协议", "SET A", "2024-05-06", "1", rd, protocol::HexByteText(replies[3]), "11", "1"}}));
}

// With the question cancelled each time, no description is kept, so every exchange asks again and
// its pair is still stored.
TEST_F(Traffic, CancelledDescriptionStoresAndAsksAgain) {
  b.AnswerWith(kQmRd, kQmRdReply, 20);
  b.cycle->Controls.ConSaveData = true;
  b.view.typed = {std::nullopt, std::nullopt};
  b.Start();
  ASSERT_TRUE(b.clock.AdvanceUntil([&] { return b.W().CommCount == 2 && b.W().CommState == 1; }));
  EXPECT_EQ(b.view.questions.size(), 2u);
  EXPECT_EQ(Rows("SELECT 说明 FROM 通讯_仿真").size(), 2u) << "every pair is stored while no description is given";
}

TEST_F(Traffic, ReplayPlaysTheSetInOrderWithoutThePort) {
  const std::vector<std::string> data = {"D204", "0180", "0500"};
  // The third request was recorded in characters, not as frame text.
  Record("QM表", "SET A", protocol::HexByteText(kQmRd), protocol::HexByteText(QmRdReply(data[0])), 6);
  Record("QM表", "OTHER", protocol::HexByteText(kQmRd), protocol::HexByteText(QmRdReply("0001")), 6);
  Record("QM表", "SET A", protocol::HexByteText(kQmRd), protocol::HexByteText(QmRdReply(data[1])), 6);
  Record("QM表", "SET A", std::string(kQmRd), protocol::HexByteText(QmRdReply(data[2])), 6);

  auto& w = b.W();
  w.ConMyCommDriver = true;
  b.cycle->ConMyCommDriver_Click();
  EXPECT_EQ(w.CommandCode, testsupport::Replaying(10));
  EXPECT_EQ(w.ConDelayTime, "1000");
  EXPECT_EQ(b.cycle->Controls.ShownTab, 3);
  EXPECT_EQ(b.view.messages.back(), "请在 演示数据 表格里，双击选定的仪表名称，然后点击 开始通讯 按钮！");

  // Loading picks the three SET A records, the one stored in characters included, and narrows the
  // meter list to the set's meter.
  b.cycle->LoadReplaySet("QM仪表协议", "QM表", "SET A");
  EXPECT_EQ(b.cycle->Replay.ReplayRequests.size(), 3u);
  EXPECT_EQ(b.cycle->CatalogueList.ConMeterNameList, std::vector<std::string>{"QM表"});
  // An address typed before the start is overwritten by the address each played request carries.
  w.ConMeterAddr = "9";
  b.Start();
  // There are three records and four exchanges: the fourth plays the first record again, so its
  // value returns to 1234.
  const std::vector<std::string> expected = {"1234", "-1", "5", "1234"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(b.clock.AdvanceUntil([&] { return w.CommCount == static_cast<int>(i) + 1; }));
    EXPECT_EQ(b.Computed(6), expected[i]);
    EXPECT_EQ(w.ConMeterAddr, "1") << "the address of the played request";
  }
  // Replay leaves the link alone: the port is never opened or written.
  EXPECT_TRUE(b.link.opens.empty());
  EXPECT_TRUE(b.link.writes.empty());
  EXPECT_EQ(w.CheckErrorCount + w.NoReplyCount + w.IncompleteCount, 0);
  EXPECT_EQ(b.cycle->Controls.ConCommMessage[1], "总计通讯: 4 次");

  // Replay off: the command comes back and the catalogue's meters are listed.
  b.cycle->ToolbarCommand(4);
  w.ConMyCommDriver = false;
  b.cycle->ConMyCommDriver_Click();
  EXPECT_EQ(w.CommandCode, protocol::PollCommand(10));
}

// Exchanges recorded while a set is replayed belong to the set's meter,
// whatever name the meter box shows meanwhile (here one typed into it and
// never loaded).
TEST_F(Traffic, ReplayRecordsUnderTheSetsOwnMeter) {
  // The set holds one record, so both exchanges below play the same reply. As a repeated reply is
  // stored once, SET B gets a single row.
  Record("QM表", "SET A", protocol::HexByteText(kQmRd), protocol::HexByteText(QmRdReply("D204")), 6);
  auto& w = b.W();
  w.ConMyCommDriver = true;
  b.cycle->ConMyCommDriver_Click();
  b.cycle->LoadReplaySet("QM仪表协议", "QM表", "SET A");
  b.cycle->Controls.ConSaveData = true;
  b.view.typed = {"set b"};
  // This name is typed into the box after the set was loaded and is never loaded itself, yet the
  // stored row names QM表.
  w.ConMeterName = "QM表2";
  b.Start();
  ASSERT_TRUE(b.clock.AdvanceUntil([&] { return w.CommCount == 2; }));
  EXPECT_EQ(Rows("SELECT 仪表名称, 说明, 指令 FROM 通讯_仿真 WHERE 说明 = 'SET B'"),
            (std::vector<std::vector<std::string>>{{"QM表", "SET B", protocol::HexByteText(kQmRd)}}));
}

TEST_F(Traffic, ReplayWithoutASetDoesNotStart) {
  b.W().ConMyCommDriver = true;
  b.cycle->ConMyCommDriver_Click();
  // The set name matches no record, so the load is refused with a message, and the start below
  // only asks again for a set.
  b.cycle->LoadReplaySet("QM仪表协议", "QM表", "NO SUCH SET");
  EXPECT_EQ(b.view.messages.back(), "该演示数据没有可以演示的记录！");
  b.Start();
  EXPECT_FALSE(b.W().CommRunning);
  EXPECT_EQ(b.view.messages.back(), "请在 演示数据 表格里，双击选定的仪表名称，然后点击 开始通讯 按钮！");
}

TEST_F(Traffic, SetOfARenamedMeterIsNotLoaded) {
  // 旧表 has no row in 仪表_名称, so loading its set is refused, and the requests, the meter list and
  // the chosen meter all stay as they were.
  Record("旧表", "SET A", protocol::HexByteText(kQmRd), protocol::HexByteText(kQmRdReply), 6);
  b.W().ConMyCommDriver = true;
  b.cycle->LoadReplaySet("QM仪表协议", "旧表", "SET A");
  EXPECT_EQ(b.view.messages.back(), "仪表名称已经被改变,请右击鼠标,更改 仪表名称 ！");
  EXPECT_TRUE(b.cycle->Replay.ReplayRequests.empty());
  EXPECT_EQ(b.cycle->CatalogueList.ConMeterNameList, std::vector<std::string>{"QM表"});
  EXPECT_EQ(b.W().ConMeterName, "QM表");
}

// A protocol or meter chosen while the catalogue cannot be read (its
// parameter table is gone) leaves the choice on the meter the grid holds:
// the protocol text, the option, the list, the meter and the protocol code;
// what is recorded and stored at exit names that meter. Once the catalogue
// reads again, the same choice loads.
TEST_F(Traffic, AChoiceThatCannotLoadLeavesTheMeterThatIsPolled) {
  // A second QM meter and an RTU meter, each with one parameter, so protocol option 1 has a meter
  // to load once the catalogue reads again.
  ASSERT_TRUE(db->Execute(QStringLiteral("INSERT INTO 仪表_名称 (仪表ID, 仪表名称, 编号, 协议, 编码) VALUES "
                                         "(2, 'QM表2', '1100', 'QM仪表协议', '11'), (3, 'RTU表', '3102', 'ModBus-RTU协议', '31')")));
  ASSERT_TRUE(db->Execute(QStringLiteral("INSERT INTO 仪表_参数 (ID, 仪表ID, 参数名称, 长度, 地址, 小数点, 属性) VALUES "
                                         "(100, 2, 'Q1', '2', '0001', '0', 'R'), (101, 3, 'R1', '2', '0001', '0', 'R')")));
  auto& c = *b.cycle;
  auto& w = b.W();
  // Option 0 is the QM protocol (code 11) and option 1 the RTU one (code 31), in the same order in
  // both lists.
  c.ProtocolCodes = {11, 31};
  c.ProtocolNames = {"QM仪表协议", "ModBus-RTU协议"};
  ASSERT_TRUE(c.ConMeterType_Click(0));
  // The first parameter name as loaded, compared after each refused choice to show the grid was
  // kept.
  const std::string firstParam = w.Grid.TextMatrix(1, 1);
  const auto expectLoaded = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(c.CatalogueList.ConCommTypeList, "QM仪表协议");
    EXPECT_EQ(c.TickedOption, 0);
    EXPECT_EQ(c.CatalogueList.ConMeterNameList, (std::vector<std::string>{"QM表", "QM表2"}));
    EXPECT_EQ(w.ConMeterName, "QM表");
    EXPECT_EQ(w.ProtocolCode, 11);
    EXPECT_EQ(w.MeterTypeCode, "1100");
    EXPECT_EQ(w.Grid.TextMatrix(1, 1), firstParam);
  };
  expectLoaded("at first");

  // Renaming the parameter table makes reading parameters fail. Both clicks below then return
  // false and change none of what expectLoaded checks.
  ASSERT_TRUE(db->Execute(QStringLiteral("ALTER TABLE 仪表_参数 RENAME TO 仪表_参数_away")));
  EXPECT_FALSE(c.ConMeterType_Click(1));
  expectLoaded("after the protocol");
  w.ConMeterName = "QM表2";
  EXPECT_FALSE(c.ConMeterName_Click());
  expectLoaded("after the meter");

  // Polling the kept meter records under its name, QM表, not under QM表2, which was chosen but never
  // loaded.
  b.AnswerWith(kQmRd, kQmRdReply, 20);
  c.Controls.ConSaveData = true;
  b.Start();
  ASSERT_TRUE(b.clock.AdvanceUntil([&] { return w.CommCount == 1 && w.CommState == 1; }));
  c.ToolbarCommand(mainwindow::kRunButton);
  EXPECT_EQ(Rows("SELECT 仪表名称, 协议, 编码 FROM 通讯_仿真"),
            (std::vector<std::vector<std::string>>{{"QM表", "QM仪表协议", "11"}}));
  // Protocol 0, meter 0 of its list, and the database flag.
  c.Unload();
  EXPECT_TRUE(b.settings->Read(mainwindow::kSoftSettingKey).ends_with(" 0 0 0"))
      << b.settings->Read(mainwindow::kSoftSettingKey);

  ASSERT_TRUE(db->Execute(QStringLiteral("ALTER TABLE 仪表_参数_away RENAME TO 仪表_参数")));
  // The refused choice left nothing half done, so choosing option 1 again now loads it whole.
  EXPECT_TRUE(c.ConMeterType_Click(1));
  EXPECT_EQ(c.CatalogueList.ConMeterNameList, std::vector<std::string>{"RTU表"});
  EXPECT_EQ(w.ProtocolCode, 31);
  EXPECT_EQ(w.Grid.TextMatrix(1, 1), "R1");
}

TEST_F(Traffic, MenuRenamesRedescribesAndDeletesSets) {
  Record("旧表", "SET A", " 40", " 41", 6);
  Record("旧表", "SET B", " 40", " 42", 6);
  Record("QM表", "SET A", " 40", " 43", 6);
  auto& tabs = b.cycle->Tabs;
  // Grid2 lists the recorded sets, with the meter in column 2 and the description in column 3;
  // select searches them from row 1.
  catalogue::RefreshTabGrid(*db, tabs, catalogue::kTabRecordedSets);
  auto select = [&](const std::string& meter, const std::string& description) {
    for (int r = 1; r < tabs.Grid2.Rows(); ++r)
      if (tabs.Grid2.TextMatrix(r, 2) == meter && tabs.Grid2.TextMatrix(r, 3) == description) {
        tabs.Grid2.SetRow(r);
        return true;
      }
    return false;
  };
  ASSERT_TRUE(select("旧表", "SET A"));
  // The answer is upper-cased, so qm表 renames to QM表 and joins the old meter's sets with the
  // existing QM表 SET A.
  b.view.typed = {"qm表"};
  b.cycle->ReplayMenu_Click(1);
  EXPECT_EQ(b.view.questions.back().defaultAnswer, "旧表");
  // Both sets of 旧表 were renamed, not only the selected one.
  EXPECT_EQ(Rows("SELECT DISTINCT 仪表名称 FROM 通讯_仿真 ORDER BY 仪表名称"),
            (std::vector<std::vector<std::string>>{{"QM表"}})) << "every set of the old name";

  // This is the former 旧表 SET B, now under QM表.
  ASSERT_TRUE(select("QM表", "SET B"));
  b.view.typed = {std::nullopt};
  b.cycle->ReplayMenu_Click(2);  // Cancel changes nothing
  ASSERT_TRUE(select("QM表", "SET B"));
  b.view.typed = {"set c"};
  b.cycle->ReplayMenu_Click(2);
  // Only the selected set's description changed; the other two rows keep SET A.
  EXPECT_EQ(Rows("SELECT 说明 FROM 通讯_仿真 ORDER BY ID"),
            (std::vector<std::vector<std::string>>{{"SET A"}, {"SET C"}, {"SET A"}}));

  // Two rows match QM表 SET A: the renamed one and the one recorded under QM表 from the start.
  ASSERT_TRUE(select("QM表", "SET A"));
  b.view.answers = {protocol::MessageAnswer::Yes};
  b.cycle->ReplayMenu_Click(4);
  EXPECT_EQ(b.view.messages.back(), "你确定要删除 仪表名称是 <QM表> ,说明是 <SET A> 的演示数据吗？");
  // Deleting only clears 有效, setting it to 0 for the two matching rows (the first and third by
  // ID); the rows themselves stay.
  EXPECT_EQ(Rows("SELECT 有效 FROM 通讯_仿真 ORDER BY ID"),
            (std::vector<std::vector<std::string>>{{"0"}, {"1"}, {"0"}}));
  EXPECT_FALSE(select("QM表", "SET A")) << "the grid no longer lists it";
  EXPECT_TRUE(select("QM表", "SET C"));
}

}  // namespace
}  // namespace cycletest
