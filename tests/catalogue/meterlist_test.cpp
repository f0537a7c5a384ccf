// The meter list of a protocol and a meter's parameter table in the grid,
// on every engine.
#include <gtest/gtest.h>

#include "catalogue/meterlist.h"
#include "dbfixture.h"
#include "fakewindow.h"

namespace {

using cataloguetest::InsertMeter;
using cataloguetest::NumberedParams;
using cataloguetest::Param;

class DbMeterListTest : public cataloguetest::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    controls.ConDataTypeList.List = catalogue::ReadDataTypeNames(Db());
    controls.ConDataTypeList.Text = "数据格式";
  }
  void Load(const std::string& meter) {
    w.ConMeterName = meter;
    catalogue::ConMeterName_Click(Db(), w, controls);
  }
  std::vector<std::string> Column(int col, int fromRow, int toRow) const {
    std::vector<std::string> cells;
    for (int r = fromRow; r <= toRow; ++r) cells.push_back(w.Grid.TextMatrix(r, col));
    return cells;
  }

  testsupport::Bench bench;
  protocol::CommConnect& w = bench.w;
  catalogue::CatalogueControls controls;
};

TEST_F(DbMeterListTest, ListsMetersWithParametersInBinaryNameOrder) {
  // Binary order puts "B" before "a" and 中 (U+4E2D) before 阿 (U+963F),
  // where a language-aware order would not.
  InsertMeter(Db(), 1, "a表", "ModBus-RTU协议", "310101", {{"量程"}});
  InsertMeter(Db(), 2, "阿表", "ModBus-RTU协议", "310101", {{"量程"}});
  InsertMeter(Db(), 3, "中表", "ModBus-RTU协议", "310101", {{"量程"}});
  InsertMeter(Db(), 4, "B表", "ModBus-RTU协议", "310301", {{"零点"}, {"量程"}, {"报警"}});
  InsertMeter(Db(), 5, "无参数表", "ModBus-RTU协议", "310101", {});
  InsertMeter(Db(), 6, "O'Brien表", "ModBus-RTU协议", "320101", {{"量程"}});
  InsertMeter(Db(), 7, "QM表", "QM仪表协议", "110201", {{"量程"}});

  controls.ConCommTypeList = "ModBus-RTU协议";
  catalogue::FillMeterList(Db(), w, controls);
  EXPECT_EQ(controls.ConMeterNameList,
            (std::vector<std::string>{"B表", "O'Brien表", "a表", "中表", "阿表"}));
  // Every listed meter sets the code; the last one listed stays.
  EXPECT_EQ(w.ProtocolCode, 31);
  // The first meter is shown and loaded.
  EXPECT_EQ(w.ConMeterName, "B表");
  EXPECT_EQ(w.MeterTypeCode, "310301");
  EXPECT_EQ(Column(1, 1, 3), (std::vector<std::string>{"零点", "量程", "报警"}));
  EXPECT_EQ(controls.ConDataTypeList.Text, controls.ConDataTypeList.List[3]);

  // The protocol text is a value of the query, never part of its text.
  controls.ConCommTypeList = "x' OR '1'='1";
  w.ProtocolCode = 99;
  catalogue::FillMeterList(Db(), w, controls);
  EXPECT_TRUE(controls.ConMeterNameList.empty());
  EXPECT_EQ(w.ProtocolCode, 99);
  EXPECT_EQ(w.ConMeterName, "");
  EXPECT_EQ(w.MeterTypeCode, "");
  EXPECT_EQ(w.Grid.Rows(), catalogue::kMinParamGridRows);
}

TEST_F(DbMeterListTest, ParameterGridCases) {
  std::vector<Param> firstRwAtFour = NumberedParams(10);
  firstRwAtFour[0].attribute = "rw";
  firstRwAtFour[1].attribute = "RW ";
  firstRwAtFour[3].attribute = "RW";
  firstRwAtFour[6].attribute = "RW";
  firstRwAtFour[8].attribute = "RW";
  std::vector<Param> nullDecimals = {{"量程", "0010", "4", "R", std::nullopt}};
  InsertMeter(Db(), 1, "三参数表", "QM仪表协议", "110201", NumberedParams(3));
  InsertMeter(Db(), 2, "二十参数表", "QM仪表协议", "110001", NumberedParams(20));
  InsertMeter(Db(), 3, "读写表", "QM仪表协议", "111101", firstRwAtFour);
  InsertMeter(Db(), 4, "字母表", "QM仪表协议", "11AB01", nullDecimals);

  struct Case {
    const char* meter;
    int rows;
    std::vector<std::string> wordIndex;  // column 7 of rows 1 to 6
    int firstParamRow;
    std::string typeCode;
    std::string dataType;  // text of the data-type list afterwards
  } cases[] = {
      {"三参数表", 15, {"0", "1", "2", "", "", ""}, 1, "110201", "四字节自定义浮点"},
      {"二十参数表", 21, {"0", "1", "2", "3", "4", ""}, 1, "110001", "双字节原码(低字节在前)"},
      {"读写表", 15, {"0", "1", "2", "3", "4", ""}, 4, "111101", "数据格式"},
      {"字母表", 15, {"0", "", "", "", "", ""}, 1, "11AB01", "数据格式"},
      {"没有的表", 15, {"", "", "", "", "", ""}, 1, "", "数据格式"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meter);
    controls.ConDataTypeList.Text = "数据格式";
    w.FirstRdReply = "x";
    w.ConSendOutString0.List = {" 40"};
    Load(c.meter);
    EXPECT_EQ(w.Grid.Rows(), c.rows);
    EXPECT_EQ(w.Grid.Cols(), 11);
    EXPECT_EQ(Column(7, 1, 6), c.wordIndex);
    EXPECT_EQ(w.FirstParamRow, c.firstParamRow);
    EXPECT_EQ(w.MeterTypeCode, c.typeCode);
    EXPECT_EQ(controls.ConDataTypeList.Text, c.dataType);
    EXPECT_EQ(w.Grid.TextMatrix(0, 7), "RR/RD 读值");
    EXPECT_EQ(w.Grid.TextMatrix(c.rows - 1, 0), catalogue::ParamRowNumber(c.rows - 1));
    EXPECT_EQ(w.FirstRdReply, "");
    EXPECT_TRUE(w.ConSendOutString0.List.empty());
    EXPECT_TRUE(w.Grid.Redraw());
    EXPECT_TRUE(controls.GridHasFocus);
  }

  // Rows past the table carry only their numbers; cells come from the row.
  Load("三参数表");
  EXPECT_EQ(Column(1, 1, 4), (std::vector<std::string>{"P1", "P2", "P3", ""}));
  EXPECT_EQ(Column(2, 1, 3), (std::vector<std::string>{"0001", "0002", "0003"}));
  EXPECT_EQ(w.Grid.TextMatrix(3, 3), "2");
  EXPECT_EQ(w.Grid.TextMatrix(3, 4), "R");
  EXPECT_EQ(w.Grid.TextMatrix(14, 0), "014 ");
  for (int c = 1; c <= 10; ++c) EXPECT_EQ(w.Grid.TextMatrix(4, c), "") << c;

  // A field without a value is an empty cell; reloading clears old values.
  w.Grid.SetTextMatrix(1, 6, "123");
  Load("字母表");
  EXPECT_EQ(w.Grid.TextMatrix(1, 5), "");
  EXPECT_EQ(w.Grid.TextMatrix(1, 6), "");
  EXPECT_EQ(w.Grid.TextMatrix(1, 2), "0010");
}

}  // namespace
