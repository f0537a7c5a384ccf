/*
 * Tests the export of one meter's parameter-address table as an .xlsx workbook. A table is written
 * into a scratch folder, and its sheet "参数表" is read back as a map from cell to text. The file
 * name built from a meter name is also checked for separators, NUL bytes, clashes among names and
 * a save that fails.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "catalogue/parameterfiles.h"
#include "scratchdir.h"
#include "sheetxml.h"

namespace catalogue {
namespace {

// Each case lists cells that must hold a given text and cells that must be missing. Parameter rows
// start at row 6, numbered 001 on, with END on the row after the last one.
TEST(AddressTableWorkbook, CellsOfTheSheetAsText) {
  struct Case {
    const char* title;
    AddressTableKind kind;
    std::vector<std::vector<std::string>> rows;
    std::map<std::string, std::string> expected;  // cell -> text
    std::vector<std::string> emptyCells;
  };
  const Case cases[] = {
      {"current meter: address in C, width in D",
       AddressTableKind::CurrentMeter,
       {{"PV", "0010", "2", "1", "R", "-1999", "9999"}, {"SV", "1E01", "4", "0", "RW", "0", "1E5"}},
       {{"A2", "通讯协议:  QM仪表协议"}, {"A3", "Device  XMT/808"}, {"A6", "001"},
        {"B6", "PV"}, {"C6", "0010"}, {"D6", "2"}, {"H6", "9999"}, {"A7", "002"},
        {"C7", "1E01"}, {"H7", "1E5"}, {"A8", "END"}, {"D5", "长度"}},
       {"B8"}},
      {"every meter: five-character address, H left alone",
       AddressTableKind::EveryMeter,
       {{"温度", "20010", "1", "R", "-1999", "9999"}},
       {{"A6", "001"}, {"B6", "温度"}, {"C6", "20010"}, {"D6", "1"}, {"G6", "9999"}, {"A7", "END"},
        {"D5", "小数点"}},
       {"H6", "H5"}},
  };
  const testsupport::ScratchDir scratch("workbooks");
  const auto& folder = scratch.Path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    AddressTable table{c.kind, "QM仪表协议", "XMT/808", c.rows};
    const auto file = folder / AddressTableFileName(table.meterName);
    std::string error;
    ASSERT_TRUE(WriteAddressTableWorkbook(file, table, error)) << error;
    const auto sheet = testing::ReadSheet(file, "参数表");
    for (const auto& [cell, text] : c.expected) {
      SCOPED_TRACE(cell);
      // This is an ASSERT so that sheet.at below never throws on a missing cell.
      ASSERT_TRUE(sheet.count(cell));
      EXPECT_EQ(sheet.at(cell), text);
    }
    for (const auto& cell : c.emptyCells) EXPECT_FALSE(sheet.count(cell)) << cell;
  }
}

TEST(AddressTableWorkbook, FileNameAndFailedSave) {
  // Each "/" and "\" becomes "-" before the suffix, so "A/B\C/D" gives "A-B-C-D".
  EXPECT_EQ(AddressTableFileName("A/B\\C/D"), "A-B-C-D参数地址表.xlsx");
  std::string error;
  // An empty table saved into a folder that does not exist must fail, with the error text holding
  // "保存失败".
  EXPECT_FALSE(WriteAddressTableWorkbook("/nonexistent-folder/x.xlsx", {}, error));
  EXPECT_NE(error.find("保存失败"), std::string::npos);
}

TEST(AddressTableWorkbook, EveryMeterGetsItsOwnFileName) {
  const std::vector<std::string> names = {"A/B", "A-B", "C", "A\\B", "A-B (2)", "A/B"};
  // "A/B" and "A-B" both clean to "A-B": "A/B" keeps that name and "A-B" takes " (2)".
  EXPECT_EQ(AddressTableFileName("A/B", names), "A-B参数地址表.xlsx");
  EXPECT_EQ(AddressTableFileName("A-B", names), "A-B (2)参数地址表.xlsx");
  EXPECT_EQ(AddressTableFileName("C", names), "C参数地址表.xlsx");
  std::set<std::string> files;
  for (const auto& name : std::set<std::string>(names.begin(), names.end()))
    files.insert(AddressTableFileName(name, names));
  // The five distinct names, with the repeated "A/B" counted once, must give five distinct files.
  EXPECT_EQ(files.size(), 5u);
  // A NUL cannot cut the name short.
  EXPECT_EQ(AddressTableFileName(std::string("pre\0post", 8), {}), "pre-post参数地址表.xlsx");
}

}  // namespace
}  // namespace catalogue
