#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "catalogue/parameterfiles.h"
#include "libraryfile.h"

namespace catalogue {
namespace {

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

ExportRow Row(std::string name, std::string combined, std::string dp, std::string attr,
              std::string lo, std::string hi, std::string meter = "M", std::string type = "110101") {
  return {std::move(name), std::move(combined), std::move(dp), std::move(attr),
          std::move(lo),   std::move(hi),       std::move(meter), std::move(type)};
}

TEST(ExportLine, FixedColumnsByteForByte) {
  struct Case {
    const char* title;
    int number;
    ExportRow row;
    std::string expected;
  };
  const std::string name20 = "一二三四五六七八九十一二三四五六七八九十";  // 40 bytes
  std::string name20Bytes;
  for (int i = 0; i < 2; ++i)
    name20Bytes += "\xD2\xBB\xB6\xFE\xC8\xFD\xCB\xC4\xCE\xE5\xC1\xF9\xC6\xDF\xB0\xCB\xBE\xC5\xCA\xAE";
  const Case cases[] = {
      {"89-byte line", 1, Row("PV", "20A01", "1", "R", "-1999", "9999"),
       "001  PV" + Blanks(38) + "2A01" + Blanks(4) + "1" + Blanks(5) + "R" + Blanks(5) + "-1999" +
           Blanks(7) + "9999" + Blanks(8)},
      {"Chinese name padded by its code-page bytes", 12,
       Row("温度", "40001", "2", "RW", "0", "100"),
       "012  \xCE\xC2\xB6\xC8" + Blanks(36) + "4001" + Blanks(4) + "2" + Blanks(5) + "RW" +
           Blanks(4) + "0" + Blanks(11) + "100" + Blanks(9)},
      {"40-byte name keeps one blank before the address", 2,
       Row(name20, "20A01", "1", "R", "-1999", "9999"),
       "002  " + name20Bytes + " 2A01" + Blanks(4) + "1" + Blanks(5) + "R" + Blanks(5) + "-1999" +
           Blanks(7) + "9999" + Blanks(8)},
      {"empty decimal point as 0, long values whole and set apart, 1000th line", 1000,
       Row("X", "20A01", "  ", "RWXYZ12", "-123456789012345", ""),
       "1000  X" + Blanks(39) + "2A01" + Blanks(4) + "0" + Blanks(5) + "RWXYZ12 " +
           "-123456789012345 " + Blanks(12)},
      {"values that fill their fields get one blank each", 4,
       Row("X", "20A01", "ABCDEF", "RWRWRW", "-1999.000001", "123456789012"),
       "004  X" + Blanks(39) + "2A01" + Blanks(4) + "ABCDEF " + "RWRWRW " + "-1999.000001 " +
           "123456789012"},
      {"name and address only", 5, Row("X", "20A01", "", "", "-1999", "9999"),
       "005  X" + Blanks(39) + "2A01"},
      {"code 51 keeps its four address characters", 6,
       Row("X", "2ABCD", "1", "R", "0", "1", "T", "510102"),
       "006  X" + Blanks(39) + "ABCD" + Blanks(4) + "1" + Blanks(5) + "R" + Blanks(5) + "0" +
           Blanks(11) + "1" + Blanks(11)},
      {"Chinese in a value field counts as one character", 3,
       Row("X", "20A01", "1", "只读", "0", "1"),
       "003  X" + Blanks(39) + "2A01" + Blanks(4) + "1" + Blanks(5) + "\xD6\xBB\xB6\xC1" +
           Blanks(4) + "0" + Blanks(11) + "1" + Blanks(11)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(ParameterLine(c.number, c.row), c.expected);
  }
  EXPECT_EQ(ParameterLine(1, cases[0].row).size(), 89u);
}

TEST(ExportFile, BlocksHeadersAndEnd) {
  EXPECT_EQ(WriteDeviceLibrary({}), "END\r\nDEVICE   END\r\n");

  const std::vector<ExportRow> rows = {Row("PV", "20A01", "1", "R", "0", "1", "A", "110101"),
                                       Row("SV", "20A02", "1", "R", "0", "1", "A", "110101"),
                                       Row("PV", "20A01", "1", "R", "0", "1", "", "310101")};
  const auto file = WriteDeviceLibrary(rows);
  const std::string expected = "Device  A\r\nType    110101\r\n" + ParameterLine(1, rows[0]) +
                               "\r\n" + ParameterLine(2, rows[1]) + "\r\nEND\r\n\r\n" +
                               "Device  \r\nType    310101\r\n" + ParameterLine(1, rows[2]) +
                               "\r\nEND\r\nDEVICE   END\r\n";
  EXPECT_EQ(file, expected);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ExportFile, ImportExportImportGivesTheSameCatalogue) {
  const std::vector<Category> categories = {{"温控仪表", "01"}};
  const auto sample = ReadFile(SAMPLE_DIR "/QM.ini");
  ASSERT_FALSE(sample.empty());
  const auto first = ParseDeviceLibrary(sample, categories, {});
  ASSERT_GE(first.meters.size(), 5u);
  EXPECT_EQ(first.errorList, "");
  // The sample is written in the export's own layout, so it comes back unchanged.
  EXPECT_EQ(WriteDeviceLibrary(testing::ExportRowsOf(first)), sample);

  // Names that need the colon rule and the long-name blank, and a code-51 meter.
  const auto extra = ParseDeviceLibrary(
      testing::LibraryBytes({"Device  特殊/表", "Type    510101", "001 H:温度 2A01 1 RW 0 100",
                             "002 一二三四五六七八九十一二三四五六七八九十 2A02 1 R", "END",
                             "DEVICE   END"}),
      categories, {});
  for (const auto* library : {&first, &extra}) {
    const auto exported = WriteDeviceLibrary(testing::ExportRowsOf(*library));
    const auto again = ParseDeviceLibrary(exported, categories, {});
    EXPECT_EQ(again.meters, library->meters);
    EXPECT_EQ(again.errorList, "");
  }
}

}  // namespace
}  // namespace catalogue
