// The catalogue tabs and the chip records, on every engine.
#include <gtest/gtest.h>

#include "catalogue/tabs.h"
#include "dbfixture.h"

namespace {

using cataloguetest::InsertMeter;

// Helpers write rows straight into 仪表_芯片 and 通讯_仿真. The tabs member holds the grids and chip frame
// that the catalogue functions fill; gtest builds a new fixture, and so new tabs, for each test.
class DbTabsTest : public cataloguetest::CatalogueTest {
 protected:
  // A chip is tied to meters through 编号, the type code. A meter whose 编号 is 310102 thus lists both
  // chips added with that code. Date, 实例 and 属性 are fixed so expected rows can spell them out.
  void AddChip(int id, const std::string& typeCode, const std::string& file, const std::string& text) {
    ASSERT_TRUE(Db().Execute(QStringLiteral("INSERT INTO 仪表_芯片 (芯片ID, 编号, 文件名, 日期, 功能简述, 实例, 属性) "
                                            "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                             {id, QString::fromStdString(typeCode), QString::fromStdString(file),
                              QStringLiteral("2024-05-01"), QString::fromStdString(text),
                              QStringLiteral("例"), QStringLiteral("RW")}));
  }
  // Every recording shares address, command, reply and code. Rows with the same meter, 说明 and date
  // therefore differ only in ID and 有效.
  void AddRecording(const char* meter, const char* text, const char* date, int valid) {
    ASSERT_TRUE(Db().Execute(QStringLiteral("INSERT INTO 通讯_仿真 (协议, 仪表名称, 说明, 采集日期, 地址, 指令, "
                                            "回送, 编码, 有效) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                             {QStringLiteral("QM仪表协议"), QString::fromUtf8(meter), QString::fromUtf8(text),
                              QString::fromUtf8(date), 1, QStringLiteral(" 40"), QStringLiteral(" 40"), 11,
                              valid}));
  }
  // Reads every column of one grid row as text, for whole-row comparisons.
  std::vector<std::string> Row(const protocol::ParamGrid& grid, int row) const {
    std::vector<std::string> cells;
    for (int c = 0; c < grid.Cols(); ++c) cells.push_back(grid.TextMatrix(row, c));
    return cells;
  }

  catalogue::CatalogueTabs tabs;
};

TEST_F(DbTabsTest, CatalogueTabListsEveryMeterWithItsChips) {
  // 编号 orders tab 2; 编码 (the protocol code) orders the chip grid.
  InsertMeter(Db(), 1, "甲表", "ModBus-RTU协议", "310102", {{"量程"}});
  InsertMeter(Db(), 2, "乙表", "QM仪表协议", "110201", {});
  InsertMeter(Db(), 3, "丙表", "QM仪表协议", "120001", {{"量程"}});
  AddChip(10, "310102", "A.HEX", "流量");
  AddChip(11, "310102", "B.HEX", "温度");

  // The catalogue tab fills Grid1 and asks for no follow-up. There are 5 rows: the heading, 乙表 and
  // 丙表 once each (no chips), and 甲表 twice, one row per chip. They come in 编号 order 110201, 120001,
  // 310102.
  EXPECT_EQ(catalogue::RefreshTabGrid(Db(), tabs, catalogue::kTabCatalogue), catalogue::TabFollowUp::None);
  const auto& grid = tabs.Grid1;
  ASSERT_EQ(grid.Rows(), 5);
  ASSERT_EQ(grid.Cols(), 12);
  EXPECT_EQ(Row(grid, 0), (std::vector<std::string>{"序号", "协议", "类别", "仪表名称", "文件名", "日期",
                                                     "功能简述", "实例", "属性", "仪表_名称.编号", "仪表ID",
                                                     "芯片ID"}));
  // A meter without chips (or parameters) is listed once, chip columns empty.
  EXPECT_EQ(Row(grid, 1), (std::vector<std::string>{"001", "QM仪表协议", "类别01", "乙表", "", "", "", "",
                                                     "", "110201", "2", ""}));
  EXPECT_EQ(Row(grid, 2)[3], "丙表");
  EXPECT_EQ(Row(grid, 3), (std::vector<std::string>{"003", "ModBus-RTU协议", "类别02", "甲表", "A.HEX",
                                                     "2024-05-01", "流量", "例", "RW", "310102", "1", "10"}));
  EXPECT_EQ(Row(grid, 4)[4], "B.HEX");
  // Column 3, the meter name, is centred.
  EXPECT_EQ(grid.ColAlignment(3), protocol::CellAlignment::Centre);

  // Emptied catalogue: the old rows go, the heading row stays.
  ASSERT_TRUE(Db().Execute(QStringLiteral("DELETE FROM 仪表_名称")));
  // A refresh after emptying the table drops the earlier data rows instead of leaving them behind
  // the heading.
  catalogue::RefreshTabGrid(Db(), tabs, catalogue::kTabCatalogue);
  EXPECT_EQ(grid.Rows(), 1);
  EXPECT_EQ(grid.TextMatrix(0, 0), "序号");
  EXPECT_EQ(grid.TextMatrix(0, 3), "仪表名称");
}

// A set is one meter, 说明 and date among rows with 有效 = 1. The duplicate SET1 row is listed once
// and GONE is left out. 表A comes before 表B although it was inserted later, so insertion does not
// set the order.
TEST_F(DbTabsTest, RecordedSetsAreListedOnceAndOnlyWhileValid) {
  AddRecording("表B", "SET2", "2024-05-02", 1);
  AddRecording("表A", "SET1", "2024-05-01", 1);
  AddRecording("表A", "SET1", "2024-05-01", 1);  // a second exchange of the set
  AddRecording("表A", "GONE", "2024-05-01", 0);
  for (int i = 0; i < 12; ++i) AddRecording("表C", ("S" + std::to_string(10 + i)).c_str(), "2024-06-01", 1);

  catalogue::RefreshTabGrid(Db(), tabs, catalogue::kTabRecordedSets);
  const auto& grid = tabs.Grid2;
  // 15 rows = heading + 表A/SET1 + 表B/SET2 + the twelve 表C sets S10 to S21, the last being row 14.
  ASSERT_EQ(grid.Rows(), 15);
  EXPECT_EQ(Row(grid, 0), (std::vector<std::string>{"序号", "协议", "仪表名称", "说明", "采集日期"}));
  EXPECT_EQ(Row(grid, 1), (std::vector<std::string>{"001", "QM仪表协议", "表A", "SET1", "2024-05-01"}));
  EXPECT_EQ(Row(grid, 2)[2], "表B");
  EXPECT_EQ(Row(grid, 14), (std::vector<std::string>{"014", "QM仪表协议", "表C", "S21", "2024-06-01"}));

  // Deleting every set clears the grid rather than leaving them shown.
  ASSERT_TRUE(Db().Execute(QStringLiteral("UPDATE 通讯_仿真 SET 有效 = ?"), {0}));
  // With 有效 cleared on every row, only the heading row remains.
  catalogue::RefreshTabGrid(Db(), tabs, catalogue::kTabRecordedSets);
  EXPECT_EQ(grid.Rows(), 1);
}

// The error-record tab returns ReloadErrorRecord and the log tab returns None. Neither touches
// Grid1 or Grid2, which stay at zero rows.
TEST_F(DbTabsTest, OtherTabs) {
  EXPECT_EQ(catalogue::RefreshTabGrid(Db(), tabs, catalogue::kTabErrorRecord),
            catalogue::TabFollowUp::ReloadErrorRecord);
  EXPECT_EQ(catalogue::RefreshTabGrid(Db(), tabs, catalogue::kTabLog), catalogue::TabFollowUp::None);
  EXPECT_EQ(tabs.Grid1.Rows(), 0);
  EXPECT_EQ(tabs.Grid2.Rows(), 0);
}

// Menu item 3 changes nothing. Item 1 shows the frame, fills Grid3 with a heading plus one row per
// meter/chip pair (here 3 rows), and leaves row 1's details in the frame.
TEST_F(DbTabsTest, ChipDetail) {
  InsertMeter(Db(), 1, "甲表", "ModBus-RTU协议", "310102", {{"量程"}});
  InsertMeter(Db(), 2, "乙表", "QM仪表协议", "110201", {{"量程"}});
  AddChip(10, "310102", "A.HEX", "流量积算");

  catalogue::ChipMenu_Click(Db(), tabs, 3);  // "刷新数据": no action
  EXPECT_FALSE(tabs.ConCpuDataShow.Visible);
  EXPECT_EQ(tabs.Grid3.Rows(), 0);

  catalogue::ChipMenu_Click(Db(), tabs, 1);
  const auto& frame = tabs.ConCpuDataShow;
  EXPECT_TRUE(frame.Visible);
  ASSERT_EQ(tabs.Grid3.Rows(), 3);
  // Grid 3 is ordered by protocol code: the QM meter (11) first. It has no
  // chip, so the frame shows only its name and type code.
  EXPECT_EQ(tabs.Grid3.TextMatrix(1, 3), "乙表");
  EXPECT_EQ(frame.ConCpudataCombo, (std::array<std::string, 6>{"乙表", "110201", "", "", "", ""}));
  EXPECT_EQ(frame.ConCpudataText, "");

  // ShowChipDetail fills the six combo fields with name, type code, file, date, 实例 and 属性, and the
  // text with 功能简述.
  catalogue::ShowChipDetail(Db(), tabs, 2);
  EXPECT_EQ(frame.ConCpudataCombo,
            (std::array<std::string, 6>{"甲表", "310102", "A.HEX", "2024-05-01", "例", "RW"}));
  EXPECT_EQ(frame.ConCpudataText, "流量积算");

  // A row outside the grid reads as a meter without a chip.
  catalogue::ShowChipDetail(Db(), tabs, 70000);
  EXPECT_EQ(frame.ConCpudataCombo, (std::array<std::string, 6>{}));

  // Button 0 leaves the frame shown; button 3 hides it.
  catalogue::ConCpuDataCommand_Click(tabs, 0);
  EXPECT_TRUE(frame.Visible);
  catalogue::ConCpuDataCommand_Click(tabs, 3);
  EXPECT_FALSE(frame.Visible);
}

}  // namespace
