#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>

#include "catalogue/parameterfiles.h"
#include "exportrows.h"
#include "generatedcatalogue.h"
#include "libraryfile.h"
#include "protocol/codepage.h"

namespace catalogue {
namespace {

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

ExportRow Row(std::string name, std::string combined, std::string dp, std::string attr,
              std::string lo, std::string hi, std::string meter = "M", std::string type = "110101",
              std::int32_t meterId = 1) {
  return {std::move(name), std::move(combined), std::move(dp),   std::move(attr), std::move(lo),
          std::move(hi),   std::move(meter),    std::move(type), meterId};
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

// The fixed columns as laid down for the file, for rows whose values fit.
std::string FixedLayout(int number, const ExportRow& row) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%03d  ", number);
  auto padChars = [](const std::string& value, std::size_t width) {
    std::size_t chars = 0;
    for (unsigned char c : value) chars += (c & 0xC0) != 0x80;
    return protocol::codepage::FromUtf8(value) + Blanks(width - chars);
  };
  const auto name = protocol::codepage::FromUtf8(row.name);
  return prefix + name + Blanks(40 - name.size()) + row.combinedAddress.substr(0, 1) +
         row.combinedAddress.substr(2) + Blanks(4) + padChars(row.decimalPoint, 6) +
         padChars(row.attribute, 6) + padChars(row.lowerLimit, 12) + padChars(row.upperLimit, 12);
}

bool Fits(const ExportRow& row) {
  auto chars = [](const std::string& value) {
    std::size_t n = 0;
    for (unsigned char c : value) n += (c & 0xC0) != 0x80;
    return n;
  };
  return protocol::codepage::FromUtf8(row.name).size() < 40 && !row.decimalPoint.empty() &&
         !row.attribute.empty() && chars(row.decimalPoint) < 6 && chars(row.attribute) < 6 &&
         chars(row.lowerLimit) < 12 && chars(row.upperLimit) < 12 &&
         !row.typeCode.starts_with("51");
}

TEST(ExportFile, GeneratedCataloguesReadBackRowForRow) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ParsedLibrary library{testing::CatalogueGenerator(seed).Meters(8, 60), {}};
    const auto rows = testing::ExportRowsOf(library);
    std::vector<std::string> notReadBack;
    const auto file = WriteDeviceLibrary(rows, &notReadBack);
    EXPECT_TRUE(notReadBack.empty()) << notReadBack.front();
    const auto again = ParseDeviceLibrary(file, {}, {});
    ASSERT_EQ(again.meters.size(), library.meters.size());
    for (std::size_t m = 0; m < again.meters.size(); ++m) {
      EXPECT_EQ(again.meters[m].name, library.meters[m].name);
      EXPECT_EQ(again.meters[m].typeCode, library.meters[m].typeCode);
      EXPECT_EQ(again.meters[m].parameters, library.meters[m].parameters);
    }
    // Lines whose values fit their columns keep the fixed layout byte for byte.
    int number = 0;
    std::string meter;
    for (const auto& row : rows) {
      number = row.meterName == meter ? number + 1 : 1;
      meter = row.meterName;
      if (Fits(row)) {
        EXPECT_EQ(ParameterLine(number, row), FixedLayout(number, row));
      }
    }
  }
}

TEST(ExportFile, RowsThatCannotReadBackAreReported) {
  struct Case {
    const char* title;
    ExportRow row;
  };
  const Case cases[] = {
      {"a blank inside a value", Row("PV", "20A01", "1", "R W", "0", "1")},
      {"an empty attribute before the limits", Row("PV", "20A01", "1", "", "0", "1")},
      {"a name that is four hex digits", Row("DEAD", "20A01", "1", "R", "0", "1")},
      {"a name holding the word END", Row("THE END", "20A01", "1", "R", "0", "1")},
      {"lower case reads back upper case", Row("PV", "20A01", "1", "rw", "0", "1")},
      {"an address the ordinary rule cannot write", Row("PV", "21A01", "1", "R", "0", "1")},
      {"a meter name that reads as a comment", Row("PV", "20A01", "1", "R", "0", "1", "A;B")},
      {"a meter name with a control character", Row("PV", "20A01", "1", "R", "0", "1", "A\tB\x01")},
      // Characters the code page does not hold are written as "?".
      {"a stand-in character in a name", Row("P\xEF\xBF\xBDW", "20A01", "1", "R", "0", "1")},
      {"a Korean letter in a value", Row("PV", "20A01", "1", "R", "0", "한")},
      {"an emoji in a meter name", Row("PV", "20A01", "1", "R", "0", "1", "温度\xF0\x9F\x98\x80")},
      {"a stand-in character in a type code", Row("PV", "20A01", "1", "R", "0", "1", "M", "11\xEF\xBF\xBD" "01")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ExportRow> rows = {Row("OK", "20A00", "1", "R", "0", "1", c.row.meterName, c.row.typeCode),
                                         c.row};
    std::vector<std::string> notReadBack;
    WriteDeviceLibrary(rows, &notReadBack);
    EXPECT_EQ(notReadBack.size(), 1u);
  }
}

// The report is the file read back as the import reads it: every row and
// meter the import drops, merges or renames is named, in either form, and
// none that comes back. A line read back as its block's end takes the
// block's later lines with it, and a header read back as the file's end
// everything after it.
TEST(ExportFile, EveryRowAndMeterThatDoesNotComeBackIsReported) {
  struct Case {
    const char* title;
    bool older;
    std::vector<ExportRow> rows;
    std::vector<std::string> reported;
  };
  const auto older = [](ExportRow row) {
    row.typeCode.clear();
    return row;
  };
  // Names without four hex digits in a row, which the import takes for the address.
  const auto name = [](int i) { return "P" + std::to_string(i / 100) + "G" + std::to_string(i % 100); };
  std::vector<ExportRow> longMeter;
  for (int i = 1; i <= 1001; ++i) longMeter.push_back(Row(name(i), "20A01", "1", "R", "0", "1"));
  std::vector<ExportRow> olderLongMeter = longMeter;
  for (auto& row : olderLongMeter) {
    row = older(row);
    row.combinedAddress = "2A01";
  }
  // Two neighbours of one name: one block of 1,200 lines, of which the
  // import reads 1,000.
  std::vector<ExportRow> twins;
  std::vector<std::string> twinsLost = {"仪表 XMT-808 (310101) 紧随同名仪表，读回时并入前一个仪表"};
  for (int meter = 1; meter <= 2; ++meter)
    for (int i = 1; i <= 600; ++i)
      twins.push_back(Row(name(i), "20A01", "1", "R", "0", "1", "XMT-808", meter == 1 ? "110101" : "310101", meter));
  for (int line = 1001; line <= 1200; ++line)
    twinsLost.push_back("仪表 XMT-808 第" + std::to_string(line) + "行 " + name(line - 600));
  // A meter whose header does not read back, its block holding a line with
  // DEVICE: the meter after it comes back as itself.
  const auto headerLost = [](std::string name) {
    return std::vector<ExportRow>{Row("DEVICEID", "20A01", "1", "R", "0", "1", name),
                                  Row("TYPECODE", "20A02", "1", "R", "0", "1", name),
                                  Row("SV", "20A03", "1", "R", "0", "1", "B", "110101", 2)};
  };
  const Case cases[] = {
      {"rows after a name holding END", false,
       {Row("THE END", "20A01", "1", "R", "0", "1", "A"), Row("PV", "20A02", "1", "R", "0", "1", "A"),
        Row("SV", "20A03", "1", "R", "0", "1", "B", "110101", 2)},
       {"仪表 A 第1行 THE END", "仪表 A 第2行 PV"}},
      {"meters after a meter name holding END", false,
       {Row("PV", "20A01", "1", "R", "0", "1", "THE END"), Row("SV", "20A03", "1", "R", "0", "1", "B", "110101", 2)},
       {"仪表 THE END (110101)", "仪表 B (110101)"}},
      // It finds no Type line before its END, and takes nothing with it.
      {"a lost row that reads as a header", false,
       {Row("END:", "20A01", "1", "R", "0", "1", "A"), Row("DEVICEX", "20A02", "1", "R", "0", "1", "A"),
        Row("SV", "20A03", "1", "R", "0", "1", "B", "110101", 2)},
       {"仪表 A 第1行 END:", "仪表 A 第2行 DEVICEX"}},
      {"older form: rows after a name holding END", true,
       {older(Row("THE END", "2A01", "1", "R", "0", "1", "A")), older(Row("PV", "2A02", "1", "R", "0", "1", "A"))},
       {"仪表 A 第1行 THE END", "仪表 A 第2行 PV"}},
      {"older form: a character the code page does not hold", true,
       {older(Row("P\xEF\xBF\xBDW", "2A01", "1", "R", "0", "1", "A")), older(Row("PV", "2A02", "1", "R", "0", "1", "A"))},
       {"仪表 A 第1行 P\xEF\xBF\xBDW"}},
      {"older form: a lower-case meter name comes back upper-cased", true,
       {older(Row("PV", "2A01", "1", "R", "0", "1", "xmt"))},
       {"仪表 xmt"}},
      {"older form: rows that read back", true,
       {older(Row("PV", "2A01", "1", "R", "0", "1", "A")), older(Row("SV", "2A02", "1", "R", "0", "1", "B", "", 2))},
       {}},
      {"a meter of 1,001 rows", false, longMeter, {"仪表 M 第1001行 P10G1"}},
      {"older form: a meter of 1,001 rows", true, olderLongMeter, {"仪表 M 第1001行 P10G1"}},
      {"two neighbours of one name, 600 rows each", false, twins, twinsLost},
      {"a name holding \";\"", false, headerLost("A;B"), {"仪表 A;B (110101)"}},
      {"a name holding a control character", false, headerLost("A\x01" "B"), {"仪表 A\x01" "B (110101)"}},
      {"a meter of the same name behind a lost header", false,
       {Row("PV", "20A01", "1", "R", "0", "1", "A;B"), Row("SV", "20A02", "1", "R", "0", "1", "A;B", "310101", 2)},
       {"仪表 A;B (110101)", "仪表 A;B (310101)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<std::string> notReadBack;
    if (c.older)
      WriteOlderDeviceLibrary(c.rows, &notReadBack);
    else
      WriteDeviceLibrary(c.rows, &notReadBack);
    EXPECT_EQ(notReadBack, c.reported);
  }
}

// Two meters of one name side by side share one block: re-imported they are
// one meter, the second one's parameters under the first one's type code.
TEST(ExportFile, NeighbouringMetersOfOneNameAreReported) {
  struct Case {
    const char* title;
    std::vector<ExportRow> rows;
    std::size_t metersOnReading;  // as the import reads the file back
    std::vector<std::string> reported;  // meters named in the report
  };
  const Case cases[] = {
      {"same name, other type",
       {Row("PV", "20A01", "1", "R", "0", "1", "XMT-808", "110101", 1),
        Row("SV", "20A02", "1", "R", "0", "1", "XMT-808", "310201", 2)},
       1, {"XMT-808 (310201)"}},
      {"same name, same type",
       {Row("PV", "20A01", "1", "R", "0", "1", "XMT-808", "110101", 1),
        Row("SV", "20A02", "1", "R", "0", "1", "XMT-808", "110101", 2)},
       1, {"XMT-808 (110101)"}},
      {"same name with another meter between",
       {Row("PV", "20A01", "1", "R", "0", "1", "XMT-808", "110101", 1),
        Row("PV", "20A01", "1", "R", "0", "1", "LF-2", "310101", 2),
        Row("SV", "20A02", "1", "R", "0", "1", "XMT-808", "310201", 3)},
       3, {}},
      {"one meter of several parameters",
       {Row("PV", "20A01", "1", "R", "0", "1", "XMT-808", "110101", 1),
        Row("SV", "20A02", "1", "R", "0", "1", "XMT-808", "110101", 1)},
       1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<std::string> notReadBack;
    const auto file = WriteDeviceLibrary(c.rows, &notReadBack);
    EXPECT_EQ(ParseDeviceLibrary(file, {}, {}).meters.size(), c.metersOnReading);
    ASSERT_EQ(notReadBack.size(), c.reported.size());
    for (std::size_t i = 0; i < c.reported.size(); ++i)
      EXPECT_NE(notReadBack[i].find(c.reported[i]), std::string::npos) << notReadBack[i];
  }
}

// The pairs a later import applies are applied on reading back: a row they
// change does not come back as it was.
TEST(ExportFile, ReadBackAppliesTheReplacements) {
  const std::vector<ExportRow> rows = {Row("PV：1", "20A01", "1", "R", "0", "1"), Row("SV", "20A02", "1", "R", "0", "1")};
  const std::vector<ReplacementPair> pairs = {{"：", ":"}};
  std::vector<std::string> notReadBack;
  WriteDeviceLibrary(rows, &notReadBack, pairs);
  EXPECT_EQ(notReadBack, std::vector<std::string>{"仪表 M 第1行 PV：1"});
  notReadBack.clear();
  WriteDeviceLibrary(rows, &notReadBack);
  EXPECT_TRUE(notReadBack.empty());
}

// A pair that turns END into something else leaves the blocks without
// their ends when read back: the first meter takes the header, type and
// rows of the next as parameters of its own, up to its 1,000 lines, and the
// meter after them comes back as itself.
TEST(ExportFile, ReadBackOfBlocksWhoseEndsAReplacementHides) {
  std::vector<ExportRow> rows = {Row("PV", "20A01", "1", "R", "0", "1", "A", "110101", 1)};
  for (int i = 1; i <= 1000; ++i)
    rows.push_back(Row("P" + std::to_string(i / 100) + "G" + std::to_string(i % 100), "20A01", "1", "R", "0", "1",
                       "B", "110101", 2));
  rows.push_back(Row("SV", "20A02", "1", "R", "0", "1", "C", "110101", 3));
  rows.push_back(Row("AL", "20A03", "1", "R", "0", "1", "C", "110101", 3));
  std::vector<std::string> notReadBack;
  WriteDeviceLibrary(rows, &notReadBack, std::vector<ReplacementPair>{{"END", "XYZ"}});
  EXPECT_EQ(notReadBack, std::vector<std::string>{"仪表 B (110101)"});
}

// Names whose code-page-936 bytes read as UTF-8 as well (UTF-8 Cyrillic is
// such a text: 袦械褌褉邪薪 in code page 936): the import would refuse the
// file as UTF-8, so a comment line that no UTF-8 text can begin with goes
// first, and the file comes back whole.
TEST(ExportFile, AFileThatWouldReadAsUtf8GetsItsCodePageLine) {
  const std::string name = protocol::codepage::ToUtf8("\xD0\x9C\xD0\xB5\xD1\x82\xD1\x80\xD0\xB0\xD0\xBD-150");
  ASSERT_EQ(name, "袦械褌褉邪薪-150");
  const std::vector<ExportRow> rows = {Row("PV", "20A01", "1", "R", "0", "1", name, "310101")};
  std::vector<std::string> notReadBack;
  const auto file = WriteDeviceLibrary(rows, &notReadBack);
  EXPECT_TRUE(notReadBack.empty()) << notReadBack.front();
  const std::string marker = protocol::codepage::FromUtf8("；GBK（代码页 936）") + "\r\n";
  ASSERT_TRUE(file.starts_with(marker));
  // Without the line the import would not read the file as code page 936
  // without a word: it reads as UTF-8 Cyrillic as well.
  const auto unmarked = file.substr(marker.size());
  EXPECT_TRUE(!LibraryEncodingFault(unmarked).empty() ||
              !OtherReadingNote("OutQM.ini", unmarked, ParseDeviceLibrary(unmarked, {}, {})).empty());
  EXPECT_EQ(LibraryEncodingFault(file), "");
  const auto back = ParseDeviceLibrary(file, {}, {});
  ASSERT_EQ(back.meters.size(), 1u);
  EXPECT_EQ(back.meters[0].name, name);
  EXPECT_EQ(back.errorList, "");

  // A file that reads one way only gets no such line.
  const std::vector<ExportRow> chinese = {Row("温度", "20A01", "1", "R", "0", "1", "温控表")};
  EXPECT_TRUE(WriteDeviceLibrary(chinese).starts_with("Device  "));
}

// The export keeps a catalogue's rows as their texts side by side: every
// row gives back exactly its texts, whatever their lengths, across many
// blocks of rows and of text, a row longer than a block of text among them.
TEST(ExportRowsKept, EveryRowGivesBackItsTexts) {
  std::vector<std::array<std::string, ExportRows::kTexts>> added;
  for (int i = 0; i < 10000; ++i) {
    std::array<std::string, ExportRows::kTexts> texts;
    for (std::size_t t = 0; t < texts.size(); ++t)
      texts[t] = std::string(static_cast<std::size_t>(i * 7 + static_cast<int>(t) * 13) % 41,
                             static_cast<char>('a' + (i + static_cast<int>(t)) % 26));
    if (i == 5000) texts[0] = std::string(300000, 'N');  // longer than a block of text
    if (i == 5001) texts = {"温度", "20A01", "", std::string("R\0W", 3), "-1999", "9999", "仪表", ""};
    added.push_back(texts);
  }
  ExportRows rows;
  for (std::size_t i = 0; i < added.size(); ++i) {
    const auto& a = added[i];
    rows.Add({a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]}, static_cast<std::int32_t>(i) - 3);
  }
  ASSERT_EQ(rows.size(), added.size());
  for (std::size_t i = 0; i < added.size(); ++i) {
    const auto row = rows[i];
    const std::array<std::string_view, ExportRows::kTexts> back = {
        row.name, row.combinedAddress, row.decimalPoint, row.attribute,
        row.lowerLimit, row.upperLimit, row.meterName, row.typeCode};
    for (std::size_t t = 0; t < back.size(); ++t) ASSERT_EQ(back[t], added[i][t]) << "row " << i << " text " << t;
    ASSERT_EQ(row.meterId, static_cast<std::int32_t>(i) - 3);
  }
}

// A file that begins with its code-page line names the rows that do not
// come back as a file without it does, whether or not every character of
// it reads back as itself: each row by its own meter and line number.
TEST(ExportFile, RowsThatDoNotComeBackAreNamedBehindTheCodePageLine) {
  // Code-page-936 bytes that read as UTF-8 too: the file gets its line.
  const std::string cyrillic = protocol::codepage::ToUtf8("\xD0\x9C\xD0\xB5\xD1\x82\xD1\x80\xD0\xB0\xD0\xBD-150");
  struct Case {
    const char* title;
    bool older;
    std::vector<ExportRow> rows;
    std::vector<ReplacementPair> pairs;
    std::vector<std::string> reported;
  };
  const auto older = [](ExportRow row) {
    row.typeCode.clear();
    row.combinedAddress.erase(1, 1);
    return row;
  };
  const Case cases[] = {
      {"an address the ordinary rule cannot write", false,
       {Row("PV", "20A01", "1", "R", "0", "1", cyrillic), Row("SV", "21A02", "1", "R", "0", "1", cyrillic),
        Row("AL", "20A03", "1", "R", "0", "1", "B", "110101", 2)},
       {},
       {"仪表 " + cyrillic + " 第2行 SV"}},
      {"a name the code page does not hold", false,
       {Row("PV", "20A01", "1", "R", "0", "1", cyrillic), Row("S한", "20A02", "1", "R", "0", "1", cyrillic),
        Row("AL", "20A03", "1", "R", "0", "1", cyrillic), Row("XV", "20A04", "1", "R", "0", "1", "B", "110101", 2)},
       {},
       {"仪表 " + cyrillic + " 第2行 S한"}},
      {"a replacement applied", false,
       {Row("PV", "20A01", "1", "R", "0", "1", cyrillic), Row("袦V", "20A02", "1", "R", "0", "1", cyrillic)},
       {{"袦", "M"}},
       {"仪表 " + cyrillic + " 第2行 袦V"}},
      {"a meter header that does not come back, the next meter whole", false,
       {Row("PV", "20A01", "1", "R", "0", "1", cyrillic), Row("SV", "20A02", "1", "R", "0", "1", "A;B", "110101", 2),
        Row("AL", "20A03", "1", "R", "0", "1", "C", "110101", 3)},
       {},
       {"仪表 A;B (110101)"}},
      {"older form: a name the code page does not hold", true,
       {older(Row("PV", "20A01", "1", "R", "0", "1", cyrillic)), older(Row("S한", "20A02", "1", "R", "0", "1", cyrillic)),
        older(Row("AL", "20A03", "1", "R", "0", "1", "B", "", 2))},
       {},
       {"仪表 " + cyrillic + " 第2行 S한"}},
      {"older form: an address that does not come back", true,
       {older(Row("PV", "20A01", "1", "R", "0", "1", cyrillic)), older(Row("SV", "20 02", "1", "R", "0", "1", cyrillic))},
       {},
       {"仪表 " + cyrillic + " 第2行 SV"}},
  };
  const std::string marker = protocol::codepage::FromUtf8("；GBK（代码页 936）") + "\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<std::string> notReadBack;
    const auto file = c.older ? WriteOlderDeviceLibrary(c.rows, &notReadBack, c.pairs)
                              : WriteDeviceLibrary(c.rows, &notReadBack, c.pairs);
    EXPECT_TRUE(file.starts_with(marker));
    EXPECT_EQ(notReadBack, c.reported);
  }
}

}  // namespace
}  // namespace catalogue
