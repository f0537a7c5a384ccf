#include <gtest/gtest.h>

#include "catalogue/parameterfiles.h"
#include "libraryfile.h"

namespace catalogue {
namespace {

using testing::Describe;
using testing::LibraryBytes;

const std::vector<Category> kCategories = {{"温控仪表", "01"}, {"流量仪表", "02"}};

// The bytes read in the current form, or in the older one with every device
// type named "QM".
ParsedLibrary ParseInForm(std::string_view bytes, bool older) {
  return older ? ParseOlderDeviceLibrary(bytes, {}, {[](std::string_view) { return std::string("QM"); }})
               : ParseDeviceLibrary(bytes, kCategories, {});
}

struct ImportCase {
  const char* title;
  std::vector<std::string> lines;
  std::string expected;    // Describe() of the result
  std::string errorList;
  std::vector<ReplacementPair> replacements = {};
};

void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.title; }

class ImportEdgeCases : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ImportEdgeCases, StoresWhatTheLinesSay) {
  const auto& c = GetParam();
  const auto parsed = ParseDeviceLibrary(LibraryBytes(c.lines), kCategories, c.replacements);
  EXPECT_EQ(Describe(parsed), c.expected);
  EXPECT_EQ(parsed.errorList, c.errorList);
}

const ImportCase kImportCases[] = {
    {"two blocks, line numbers, defaults, categories",
     {"; 仪表参数库", "Device  XMT-808 温控", "Type    110101",
      "001  PV                                      2A01    1     R     -1999       9999",
      "002  SV  2A02 1 RW 0 1000 99 extra", "END", "", "Device  LF-2", "Type    310202",
      "001  瞬时流量 4001 2 R", "END", "DEVICE   END", "Device  after the end", "Type 110101"},
     "[XMT-808 温控|110101|QM仪表协议|温控仪表|01] PV/2/0A01/1/R/-1999/9999; SV/2/0A02/1/RW/0/1000;\n"
     "[LF-2|310202|ModBus-RTU协议|流量仪表|02] 瞬时流量/4/0001/2/R/-1999/9999;\n",
     ""},
    {"END counts only as a whole word: Blender, SEND and TREND are no terminators",
     {"Device  Blender", "Type    110101", "001 SEND 2A01 0 R", "002 TREND 2A02 0 R", "END",
      "Device  TREND", "Type    110101", "001 PV 2A01 0 R", "END", "DEVICE END"},
     "[Blender|110101|QM仪表协议|温控仪表|01] SEND/2/0A01/0/R/-1999/9999; TREND/2/0A02/0/R/-1999/9999;\n"
     "[TREND|110101|QM仪表协议|温控仪表|01] PV/2/0A01/0/R/-1999/9999;\n",
     ""},
    {"a header with a semicolon is a comment and its block is skipped",
     {"Device  OLD ; 停产", "Type    110101", "001 PV 2A01 0 R", "END", "Device  NEW",
      "Type    110101", "001 SV 2A02 0 RW", "END", "DEVICE   END"},
     "[NEW|110101|QM仪表协议|温控仪表|01] SV/2/0A02/0/RW/-1999/9999;\n", ""},
    {"a comment inside a block is a parameter line",
     {"Device  A", "Type    110101", ";备注 1A2B", "; 无数据", "END"},
     "[A|110101|QM仪表协议|温控仪表|01] ;备注/1/0A2B///-1999/9999;\n", "、;备注、第4行 ; 无数据"},
    {"the file end line ends a block that lacks its END",
     {"Device  A", "Type    110101", "001 PV 2A01 0 R", "DEVICE   END", "Device  B",
      "Type    110101", "001 SV 2A02 0 R"},
     "[A|110101|QM仪表协议|温控仪表|01] PV/2/0A01/0/R/-1999/9999;\n"
     "[B|110101|QM仪表协议|温控仪表|01] SV/2/0A02/0/R/-1999/9999;\n",
     ""},
    {"hex groups inside names",
     {"Device  A", "Type    110101", "001 BEEF温度 0A01 1 R", "002 温度ABCD1 0A01 1 R",
      "003温度 2A03 1 R", "END"},
     "[A|110101|QM仪表协议|温控仪表|01] 温度/A/0BCD1/0A01/1/R/9999; 温度/2/0A03/1/R/-1999/9999;\n",
     "、第3行 001 BEEF温度 0A01 1 R、温度"},
    {"a shorter hex group that ends the line is the address field",
     {"Device  A", "Type    110101", "温度 A1", "PV BEE F12", "END"},
     "[A|110101|QM仪表协议|温控仪表|01] 温度/A/01///-1999/9999; PVBEE/F/012///-1999/9999;\n",
     "、温度、温度、PVBEE、PVBEE"},
    {"missing values: name and address only, and one value",
     {"Device  A", "Type    110101", "PV 2A01", "SV 2A02 RW", "DP 2A03 G R", "END"},
     "[A|110101|QM仪表协议|温控仪表|01] PV/2/0A01///-1999/9999; SV/2/0A02/0/RW/-1999/9999;"
     " DP/2/0A03/G/R/-1999/9999;\n",
     "、PV、DP"},
    {"names are upper-cased, blanks removed, text after a colon moved to character 7",
     {"Device  Mixed Case", "Type    110101", "h:温度 2a01 1 r", "AB C:D 2A02 1 R",
      "PQRST:V 2A03 1 R", "END"},
     "[Mixed Case|110101|QM仪表协议|温控仪表|01] H:    温度/2/0A01/1/R/-1999/9999;"
     " ABC:  D/2/0A02/1/R/-1999/9999; PQRST:V/2/0A03/1/R/-1999/9999;\n",
     ""},
    {"an indented type line is trimmed before its value is taken",
     {"Device  A", "  TYPE  310101", "001 PV 0001 0 R", "END"},
     "[A|310101|ModBus-RTU协议|温控仪表|01] PV/0/0001/0/R/-1999/9999;\n", ""},
    {"whole-field addresses for code 51 only, unknown codes are QM",
     {"Device  T", "Type    510102", "001 PV 2A01 0 R", "END", "Device  U", "Type    140101",
      "001 PV 2A01 0 R", "END", "Device  V", "Type    99", "001 PV 2A01 0 R", "END", "Device  W",
      "Type    XY0101", "001 PV 2A01 0 R", "END"},
     "[T|510102|ModBus-RTU协议-T50L|流量仪表|02] PV/2/2A01/0/R/-1999/9999;\n"
     "[U|140101|QM仪表协议|温控仪表|01] PV/2/0A01/0/R/-1999/9999;\n"
     "[V|99|QM仪表协议||] PV/2/0A01/0/R/-1999/9999;\n"
     "[W|XY0101|QM仪表协议|温控仪表|01] PV/2/0A01/0/R/-1999/9999;\n",
     ""},
    {"an unmatched category keeps no id of the block before",
     {"Device  A", "Type    110101", "001 PV 2A01 0 R", "END", "Device  B", "Type    1101x9",
      "001 PV 2A01 0 R", "END"},
     "[A|110101|QM仪表协议|温控仪表|01] PV/2/0A01/0/R/-1999/9999;\n"
     "[B|1101x9|QM仪表协议|x9|] PV/2/0A01/0/R/-1999/9999;\n",
     ""},
    {"replacements apply to parameter lines, not to names of meters or 三相 lines",
     {"Device  A：B", "Type    110101", "PV：1 2A01 1 R", "三相PV：1 2A02 1 R", "END"},
     "[A：B|110101|QM仪表协议|温控仪表|01] PV:   1/2/0A01/1/R/-1999/9999;"
     " 三相PV：1/2/0A02/1/R/-1999/9999;\n",
     "",
     {{"：", ":"}}},
    {"a header on the last line stores no meter",
     {"Device  A", "Type    110101", "001 PV 2A01 0 R", "END", "Device  LAST"},
     "[A|110101|QM仪表协议|温控仪表|01] PV/2/0A01/0/R/-1999/9999;\n", "、第5行 Device  LAST"},
    {"every line that stores nothing is named with its line number",
     {"Device  A", "Type    110101", "坏地址 2G01 1 R", "", "2A02 1 R", "PV 2A01 0 R",
      "名称\x01控制 2A03 0 R", "END", std::string("Device  B\0C", 11), "Type    110101", "PV 2A01 0 R", "END"},
     "[A|110101|QM仪表协议|温控仪表|01] PV/2/0A01/0/R/-1999/9999;\n",
     "、第3行 坏地址 2G01 1 R、第5行 2A02 1 R、第7行 名称?控制 2A03 0 R、第9行 Device  B?C（名称含有控制字符，仪表未导入）"
     "、第11行 PV 2A01 0 R"},
};

INSTANTIATE_TEST_SUITE_P(DeviceLibrary, ImportEdgeCases, ::testing::ValuesIn(kImportCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(DeviceLibraryImport, NumbersMetersAndParametersAcrossBlocks) {
  const auto parsed = ParseDeviceLibrary(
      LibraryBytes({"Device  A", "Type    110101", "PV 2A01 0 R", "SV 2A02 0 R", "END",
                    "Device  B", "Type    110101", "PV 2A01 0 R", "END"}),
      kCategories, {});
  ASSERT_EQ(parsed.meters.size(), 2u);
  EXPECT_EQ(parsed.meters[1].meterId, 2);
  EXPECT_EQ(parsed.meters[1].code, "11");
  EXPECT_EQ(parsed.meters[1].parameters[0].id, 3);
}

TEST(DeviceLibraryImport, EveryDoubleByteCharacterDecodesAsTheCodePageSaysOne) {
  // One meter per lead byte, named by every character of that lead byte.
  std::string file;
  std::vector<std::string> expected;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    std::string name;
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F || (lead == 0xA3 && trail == 0xBB)) continue;  // "；" makes a comment
      const std::string pair = {static_cast<char>(lead), static_cast<char>(trail)};
      if (protocol::codepage::ToUtf8(pair).find("\xEF\xBF\xBD") == std::string::npos) name += pair;
    }
    if (name.empty()) continue;
    file += "Device  " + name + "\r\nType    110101\r\nPV 2A01 1 R\r\nEND\r\n";
    expected.push_back(protocol::codepage::ToUtf8(name));
  }
  const auto parsed = ParseDeviceLibrary(file + "\x80", kCategories, {});
  ASSERT_EQ(parsed.meters.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(parsed.meters[i].name, expected[i]) << i;
}

TEST(DeviceLibraryImport, ReadsLineFeedOnlyFiles) {
  const std::vector<std::string> lines = {"Device  甲", "Type    110101", "001 温度 2A01 1 R", "END"};
  EXPECT_EQ(Describe(ParseDeviceLibrary(LibraryBytes(lines, "\n"), kCategories, {})),
            Describe(ParseDeviceLibrary(LibraryBytes(lines), kCategories, {})));
}

// Lines the import passes on its way to the Type line store nothing: each
// is named in the message, and no meter takes a parameter line for its type.
TEST(DeviceLibraryImport, LinesBeforeTheTypeLineAreNamed) {
  struct Case {
    const char* title;
    std::vector<std::string> before;  // lines between the header and the parameters
    bool typeFound;                   // a Type line within the 30 lines after the header
  };
  std::vector<std::string> thirtyOne;
  for (int i = 1; i <= 31; ++i) thirtyOne.push_back("前" + std::to_string(i) + " 3A01 0 R");
  thirtyOne.push_back("Type    310101");
  const Case cases[] = {
      {"a misspelt type line", {"Tpye 310101"}, false},
      {"a note line and no type line", {"备注：B表第二版"}, false},
      {"a note line, then the type line", {"备注：B表第二版", "Type    310101"}, true},
      {"a type line past the search", thirtyOne, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<std::string> lines = {"Device  温控表A"};
    lines.insert(lines.end(), c.before.begin(), c.before.end());
    for (int i = 1; i <= 40; ++i) lines.push_back("参数" + std::to_string(i) + " 201C 1 RW 0 100");
    lines.insert(lines.end(), {"END", "Device  B", "Type    110101", "PV 2A01 0 R", "END", "DEVICE   END"});
    const auto parsed = ParseDeviceLibrary(LibraryBytes(lines), kCategories, {});

    // The meter after it is read as ever.
    ASSERT_FALSE(parsed.meters.empty());
    EXPECT_EQ(Describe({{parsed.meters.back()}, {}}), "[B|110101|QM仪表协议|温控仪表|01] PV/2/0A01/0/R/-1999/9999;\n");
    for (const auto& meter : parsed.meters) {
      EXPECT_EQ(meter.typeCode.find("201C"), std::string::npos) << meter.typeCode;
      EXPECT_EQ(meter.typeCode.find("3A01"), std::string::npos) << meter.typeCode;
    }
    if (c.typeFound) {
      ASSERT_EQ(parsed.meters.size(), 2u);
      EXPECT_EQ(parsed.meters[0].typeCode, "310101");
      EXPECT_EQ(parsed.meters[0].parameters.size(), 40u);
      EXPECT_EQ(parsed.errorList, "、第2行 备注：B表第二版");
      continue;
    }
    // No type code: the meter is not stored, and every line of its block
    // is named.
    EXPECT_EQ(parsed.meters.size(), 1u);
    EXPECT_NE(parsed.errorList.find("第1行 Device  温控表A（"), std::string::npos) << parsed.errorList;
    const auto lastOfBlock = static_cast<int>(1 + c.before.size() + 40);
    for (int n = 2; n <= lastOfBlock; ++n)
      EXPECT_NE(parsed.errorList.find("、第" + std::to_string(n) + "行 " + lines[n - 1]), std::string::npos)
          << "line " << n << ": " << parsed.errorList;
    EXPECT_EQ(parsed.errorList.find("第" + std::to_string(lastOfBlock + 1) + "行"), std::string::npos);
  }
}

TEST(DeviceLibraryImport, BlockStopsAfterAThousandParameterLines) {
  std::vector<std::string> lines = {"Device  A", "Type    110101"};
  for (int i = 1; i <= 1002; ++i) lines.push_back("P" + std::to_string(i) + " 2A01 0 R");
  lines.insert(lines.end(), {"END", "Device  B", "Type    110101", "PV 2A01 0 R", "END"});
  const auto parsed = ParseDeviceLibrary(LibraryBytes(lines), kCategories, {});
  ASSERT_EQ(parsed.meters.size(), 2u);
  EXPECT_EQ(parsed.meters[0].parameters.size(), 1000u);
  EXPECT_EQ(parsed.meters[0].parameters[998].name, "P999");
  EXPECT_EQ(parsed.meters[1].parameters.size(), 1u);
  // The two lines past the limit are named as lost.
  EXPECT_EQ(parsed.errorList, "、第1003行 P1001 2A01 0 R、第1004行 P1002 2A01 0 R");
}

// A copy that stopped inside its last character keeps the rows before it;
// the cut line is named as lost.
TEST(DeviceLibraryImport, FileCutInsideItsLastCharacter) {
  struct Case {
    const char* title;
    std::vector<std::string> lines;  // the last one is cut after its first byte of 度
    std::string expected;
    std::string errorList;
  };
  const Case cases[] = {
      {"cut in a parameter line",
       {"Device  甲", "Type    110101", "001 PV 2A01 1 R", "002 温度"},
       "[甲|110101|QM仪表协议|温控仪表|01] PV/2/0A01/1/R/-1999/9999;\n", "、第4行 002 温（文件在此行中断）"},
      {"cut in a header line",
       {"Device  甲", "Type    110101", "001 PV 2A01 1 R", "END", "Device  温度"},
       "[甲|110101|QM仪表协议|温控仪表|01] PV/2/0A01/1/R/-1999/9999;\n",
       "、第5行 Device  温（文件在此行中断）"},
      {"cut in the first character of a line",
       {"Device  甲", "Type    110101", "001 PV 2A01 1 R", "度"},
       "[甲|110101|QM仪表协议|温控仪表|01] PV/2/0A01/1/R/-1999/9999;\n", "、第4行 （文件在此行中断）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    auto bytes = LibraryBytes(c.lines);
    bytes.resize(bytes.size() - 3);  // CR LF and the second byte of 度
    ASSERT_EQ(LibraryEncodingFault(bytes), "");
    const auto parsed = ParseDeviceLibrary(bytes, kCategories, {});
    EXPECT_EQ(Describe(parsed), c.expected);
    EXPECT_EQ(parsed.errorList, c.errorList);
  }
}

// A7 57 has the structure of a double-byte character, but the code page
// gives it none: a stand-in stored in its place would be shown and exported
// as a character the file never held.
TEST(DeviceLibraryImport, LinesWithAPairThatIsNoCharacterAreNamed) {
  const std::string noChar = "\xA7W";
  const std::string shown = "\xEF\xBF\xBDW";  // how the message shows the pair
  const std::string why = "（含有 GBK（代码页 936）中没有的字符";
  struct Case {
    const char* title;
    std::string header, type, parameter;
    std::string expected;
    std::string errorList;
  };
  const Case cases[] = {
      {"in a parameter name", "Device  A", "Type    110101", "001  P" + noChar + " 2A00 1 R",
       "[A|110101|QM仪表协议|温控仪表|01] Q/2/0A01/1/R/-1999/9999;\n",
       "、第3行 001  P" + shown + " 2A00 1 R" + why + "）"},
      {"in a value", "Device  A", "Type    110101", "001  P 2A00 1 R" + noChar,
       "[A|110101|QM仪表协议|温控仪表|01] Q/2/0A01/1/R/-1999/9999;\n",
       "、第3行 001  P 2A00 1 R" + shown + why + "）"},
      {"in the meter name", "Device  A" + noChar, "Type    110101", "001  P 2A00 1 R", "",
       "、第1行 Device  A" + shown + why + "，仪表未导入）、第3行 001  P 2A00 1 R、第4行 002  Q 2A01 1 R"},
      {"in the type code", "Device  A", "Type    11" + noChar + "01", "001  P 2A00 1 R", "",
       "、第2行 Type    11" + shown + "01" + why + "，仪表未导入）、第3行 001  P 2A00 1 R、第4行 002  Q 2A01 1 R"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string bytes =
        c.header + "\r\n" + c.type + "\r\n" + c.parameter + "\r\n002  Q 2A01 1 R\r\nEND\r\nDEVICE   END\r\n";
    ASSERT_EQ(LibraryEncodingFault(bytes), "");
    const auto parsed = ParseDeviceLibrary(bytes, kCategories, {});
    EXPECT_EQ(Describe(parsed), c.expected);
    EXPECT_EQ(parsed.errorList, c.errorList);
  }
}

// A zero byte in a value that would be stored refuses its line (in the
// type code, its meter), with the reason, in both forms: a catalogue on
// PostgreSQL could keep such a value only up to the zero byte. A zero byte
// where nothing is read (after the fifth value) stores the line as ever.
TEST(DeviceLibraryImport, AZeroByteInAStoredValueRefusesItsLine) {
  using namespace std::string_literals;
  const std::string why = "（数值含有零字节，参数未导入）";
  struct Case {
    const char* title;
    std::string type, parameter;  // lines 2 and 3 of meter A, before "002  Q 2A02 1 R"
    std::string stored;           // parameter names of A, then "|", then B's
    std::string errorList;
  };
  const Case cases[] = {
      {"in 属性", "Type    110101", "001  PV  2A01  1  R\0W"s, "Q|SV", "、第3行 001  PV  2A01  1  R?W" + why},
      {"in 小数点", "Type    110101", "001  PV  2A01  1\0  R"s, "Q|SV", "、第3行 001  PV  2A01  1?  R" + why},
      {"in 下限值", "Type    110101", "001  PV  2A01  1  R  \0  100"s, "Q|SV", "、第3行 001  PV  2A01  1  R  ?  100" + why},
      {"in 上限值", "Type    110101", "001  PV  2A01  1  R  0  10\0"s, "Q|SV", "、第3行 001  PV  2A01  1  R  0  10?" + why},
      {"in the one value", "Type    110101", "001  PV  2A01  R\0W"s, "Q|SV", "、第3行 001  PV  2A01  R?W" + why},
      {"after the fifth value", "Type    110101", "001  PV  2A01  1  R  0  100  5  \0"s, "PV,Q|SV", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string bytes = "Device  A\r\n" + c.type + "\r\n" + c.parameter +
                              "\r\n002  Q 2A02 1 R\r\nEND\r\nDevice  B\r\nType    110101\r\n001  SV  0001  1  RW\r\n"
                              "END\r\nDEVICE   END\r\n";
    ASSERT_EQ(LibraryEncodingFault(bytes), "");
    for (const bool older : {false, true}) {
      SCOPED_TRACE(older ? "older form" : "current form");
      const auto parsed = ParseInForm(bytes, older);
      std::string stored;
      for (const auto& m : parsed.meters) {
        if (!stored.empty()) stored += "|";
        for (std::size_t p = 0; p < m.parameters.size(); ++p) stored += (p ? "," : "") + m.parameters[p].name;
      }
      EXPECT_EQ(stored, c.stored);
      EXPECT_EQ(parsed.errorList, c.errorList);
      for (const auto& m : parsed.meters)
        for (const auto& p : m.parameters)
          for (const auto* v : {&p.width, &p.address, &p.decimalPoint, &p.attribute, &p.lowerLimit, &p.upperLimit})
            EXPECT_EQ(v->find('\0'), std::string::npos) << p.name;
    }
  }
  // In the type code the meter is refused, and passed whole.
  const std::string bytes = "Device  A\r\nType    1101\x00" "01\r\n001  PV  2A01  1  R\r\nEND\r\n"s
                            "Device  B\r\nType    110101\r\n001  SV  0001  1  RW\r\nEND\r\nDEVICE   END\r\n";
  const auto parsed = ParseInForm(bytes, false);
  ASSERT_EQ(parsed.meters.size(), 1u);
  EXPECT_EQ(parsed.meters[0].name, "B");
  EXPECT_EQ(parsed.errorList, "、第2行 Type    1101?01（类型代码含有零字节，仪表未导入）、第3行 001  PV  2A01  1  R");
  const auto older = ParseInForm(bytes, true);
  ASSERT_EQ(older.meters.size(), 1u);
  EXPECT_EQ(older.meters[0].name, "B");
  EXPECT_EQ(older.errorList, "、第2行 Type    1101?01（类型代码含有零字节，仪表未导入）");
}

// A refused block is passed whole, to its own END, and named line by line:
// none of its lines is taken for the header or the type line of another
// meter, and the meter after it is read as ever. The older form names only
// the refused meter.
TEST(DeviceLibraryImport, ARefusedBlockIsPassedWholeToItsEnd) {
  const std::string deviceLine = "001  DeviceAddr  2001  0  RW  1  247";
  std::vector<std::string> longBlock = {"Device  XMT-808", "Type    310101"};
  for (int i = 1; i <= 1000; ++i) longBlock.push_back("P" + std::to_string(i) + " 2A01 0 R");
  longBlock.insert(longBlock.end(), {"1001  DeviceAddr  2001  0  RW", "1002  TypeCode  2002  0  RW", "END"});
  struct Case {
    const char* title;
    std::vector<std::string> block;  // code-page-936 bytes of its lines
    std::size_t storedFirst;         // meters stored before AI-518P
    std::string errorList;
    std::string olderErrorList;
  };
  const std::string unmapped = "（含有 GBK（代码页 936）中没有的字符，仪表未导入）";
  const Case cases[] = {
      {"a pair without a character in the name",
       {"Device  XMT-808\xA7W", "Type    310101", deviceLine, "END"},
       0,
       "、第1行 Device  XMT-808\xEF\xBF\xBDW" + unmapped + "、第3行 " + deviceLine,
       "、第1行 Device  XMT-808\xEF\xBF\xBDW" + unmapped},
      {"a control character in the name",
       {"Device  XMT\x01" "808", "Type    310101", deviceLine, "END"},
       0,
       "、第1行 Device  XMT?808（名称含有控制字符，仪表未导入）、第3行 " + deviceLine,
       "、第1行 Device  XMT?808（名称含有控制字符，仪表未导入）"},
      {"no Type line before the block's END",
       {"Device  XMT-808", deviceLine, "END"},
       0,
       "、第1行 Device  XMT-808（其 END 之前没有 Type 行，仪表未导入）、第2行 " + deviceLine,
       "、第1行 Device  XMT-808（其 END 之前没有 Type 行，仪表未导入）"},
      {"lines past the 1000th, one holding DEVICE and one TYPE", longBlock, 1,
       "、第1003行 1001  DeviceAddr  2001  0  RW、第1004行 1002  TypeCode  2002  0  RW", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::string bytes;
    for (const auto& line : c.block) bytes += line + "\r\n";
    bytes += "\r\nDevice  AI-518P\r\nType    110101\r\n001  SV  0001  1  RW\r\nEND\r\nDEVICE   END\r\n";
    ASSERT_EQ(LibraryEncodingFault(bytes), "");
    for (const bool older : {false, true}) {
      SCOPED_TRACE(older ? "older form" : "current form");
      const auto parsed = ParseInForm(bytes, older);
      ASSERT_EQ(parsed.meters.size(), c.storedFirst + 1);
      const auto& last = parsed.meters.back();
      EXPECT_EQ(last.name, "AI-518P");
      EXPECT_EQ(last.typeCode, "110101");
      ASSERT_EQ(last.parameters.size(), 1u);
      EXPECT_EQ(last.parameters[0].name, "SV");
      for (const auto& meter : parsed.meters) {
        EXPECT_EQ(meter.name.find("DeviceAddr"), std::string::npos);
        EXPECT_EQ(meter.name.find("DEVICEADDR"), std::string::npos);
      }
      EXPECT_EQ(parsed.errorList, older ? c.olderErrorList : c.errorList);
    }
  }
}

// Past its 1000th parameter line a block without its END gives way to the
// next meter's header, in both forms, whether the block was read or
// refused; a line that holds DEVICE without beginning with the word, or a
// header that is a comment, opens nothing and is passed with the block.
TEST(DeviceLibraryImport, PastItsThousandthLineABlockEndsAtTheNextHeader) {
  // A header, an optional type line and `count` parameter lines from P1 on,
  // without END.
  auto block = [](std::string header, bool typeLine, int count) {
    std::vector<std::string> lines = {std::move(header)};
    if (typeLine) lines.push_back("Type    110101");
    for (int i = 1; i <= count; ++i) lines.push_back("P" + std::to_string(i) + " 2A01 0 R");
    return lines;
  };
  // The names of lines first to last as the main form lists them.
  auto listed = [](int first, int last, int firstNumber) {
    std::string list;
    for (int n = first; n <= last; ++n)
      list += "、第" + std::to_string(n) + "行 P" + std::to_string(firstNumber + n - first) + " 2A01 0 R";
    return list;
  };
  struct Case {
    const char* title;
    std::vector<std::string> lines;   // followed by meter B
    std::vector<std::size_t> stored;  // parameters of each meter BIG stored before B
    std::string errorList;
    std::string olderErrorList;
    const char* header = "Device  B";  // B's header line
  };
  const std::string noName = "、第1行 Device  BIG?（名称含有控制字符，仪表未导入）";
  const std::string noType = "、第1行 Device  BIG（其后 30 行内没有 Type 行，仪表未导入）";
  std::vector<Case> cases = {
      {"1,005 parameter lines", block("Device  BIG", true, 1005), {1000}, listed(1003, 1007, 1001), ""},
      {"1,005 parameter lines, then a header in lower case", block("Device  BIG", true, 1005), {1000},
       listed(1003, 1007, 1001), "", "device  B"},
      {"a block refused for its name", block("Device  BIG\x01", true, 1005), {}, noName + listed(3, 1007, 1), noName},
      {"a block refused for want of a Type line", block("Device  BIG", false, 1035), {}, noType + listed(2, 1036, 1),
       noType},
  };
  {
    // Past the 1000th line: DEVICE inside a line, the word run on into a
    // name, a commented header; none of them opens a meter, and the line
    // after each (holding TYPE) is no type line.
    auto lines = block("Device  BIG", true, 1000);
    lines.insert(lines.end(), {"1001  DeviceAddr  2001  0  RW", "1002  TypeCode  2002  0  RW", "DeviceAddr 2003 0 RW",
                               "TypeSel 2004 0 RW", "Device  OLD ; 旧型号", "Type    110101"});
    const std::string list = "、第1003行 1001  DeviceAddr  2001  0  RW、第1004行 1002  TypeCode  2002  0  RW"
                             "、第1005行 DeviceAddr 2003 0 RW、第1006行 TypeSel 2004 0 RW"
                             "、第1007行 Device  OLD ; 旧型号、第1008行 Type    110101";
    cases.push_back({"lines that hold DEVICE but open no meter", lines, {1000}, list, ""});
  }
  {
    // Past the 1000th line a line that begins with the word DEVICE and is
    // not followed by its Type line is a parameter line of the block: it
    // stores nothing there and is named in either form, and the header
    // after it, followed by its Type line, opens meter B.
    const std::string why = "（下一行不是 Type 行，不作为仪表行）";
    struct Parameter {
      const char* line;
      const char* shown;  // as the list names it: trimmed
    };
    const Parameter parameters[] = {{"DEVICE ID  2001  0  R", "DEVICE ID  2001  0  R"},
                                    {"Device-ID  2001  0  R", "Device-ID  2001  0  R"},
                                    {"Device_Addr  2001  0  RW", "Device_Addr  2001  0  RW"},
                                    {"  device  2001  0  R", "device  2001  0  R"}};
    for (const auto& parameter : parameters) {
      auto lines = block("Device  BIG", true, 1005);
      lines.push_back(parameter.line);
      const std::string named = "、第1008行 " + std::string(parameter.shown) + why;
      cases.push_back({parameter.line, lines, {1000}, listed(1003, 1007, 1001) + named, named});
    }
    // A DEVICE line followed by another that holds TYPE later on: neither
    // is a header with its Type line.
    auto lines = block("Device  BIG", true, 1005);
    lines.insert(lines.end(), {"Device-ID  2001  0  R", "Device.Type  2002  0  R"});
    const std::string named = "、第1008行 Device-ID  2001  0  R" + why + "、第1009行 Device.Type  2002  0  R" + why;
    cases.push_back({"a DEVICE line before one holding Device.Type", lines, {1000}, listed(1003, 1007, 1001) + named,
                     named});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    auto lines = c.lines;
    lines.insert(lines.end(), {c.header, "Type    110101", "001  SV  0001  1  RW", "END", "DEVICE   END"});
    const auto bytes = LibraryBytes(lines);
    ASSERT_EQ(LibraryEncodingFault(bytes), "");
    for (const bool older : {false, true}) {
      SCOPED_TRACE(older ? "older form" : "current form");
      const auto parsed = ParseInForm(bytes, older);
      ASSERT_EQ(parsed.meters.size(), c.stored.size() + 1);
      for (std::size_t m = 0; m < c.stored.size(); ++m) {
        EXPECT_EQ(parsed.meters[m].name, "BIG");
        EXPECT_EQ(parsed.meters[m].parameters.size(), c.stored[m]);
      }
      const auto& last = parsed.meters.back();
      EXPECT_EQ(last.name, "B");
      EXPECT_EQ(last.typeCode, "110101");
      ASSERT_EQ(last.parameters.size(), 1u);
      EXPECT_EQ(last.parameters[0].name, "SV");
      EXPECT_EQ(last.parameters[0].address, older ? "001" : "0001");
      EXPECT_EQ(parsed.errorList, older ? c.olderErrorList : c.errorList);
    }
  }
}

struct NormaliseCase {
  const char* title;
  std::vector<ReplacementPair> pairs;
  std::string text;
  std::string expected;
};

TEST(NormaliseMeterName, ReplacementTable) {
  const NormaliseCase cases[] = {
      {"full-width colon", {{"：", ":"}}, "PV：1：2", "PV:1:2"},
      {"each pair once, first pair first", {{"b", "c"}, {"a", "b"}}, "aa", "bb"},
      {"a later pair sees what an earlier one wrote", {{"a", "b"}, {"b", "c"}}, "ab", "cc"},
      {"only the first character of a longer search text", {{"ab", "X"}}, "zabzab", "zXbzXb"},
      {"三相 locks the text", {{"：", ":"}}, "三相PV：1", "三相PV：1"},
      {"a replacement that yields 三屏 stops the walk", {{"x", "三屏"}, {"：", ":"}}, "x：", "三屏："},
      {"empty search text is skipped", {{"", "Z"}, {"a", "b"}}, "a", "b"},
      {"pairs that undo each other", {{"a", "b"}, {"b", "a"}}, "ab", "aa"},
      {"a new text that holds its old one grows once", {{"表", "仪表"}}, "温度表读数1表", "温度仪表读数1仪表"},
      {"a replacement that holds its own search text", {{"a", "aa"}}, "a", "aa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::string text = c.text;
    NormaliseMeterName(text, c.pairs);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(NormaliseMeterName, GrowingPairReplacesEachOccurrenceOnce) {
  // Each 表 becomes 仪表 and nothing else changes, however long the line.
  std::string line;
  for (int i = 0; i < 1000; ++i) line += "温度表" + std::to_string(i % 10);
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += "温度仪表" + std::to_string(i % 10);
  const std::vector<ReplacementPair> pairs = {{"表", "仪表"}};
  NormaliseMeterName(line, pairs);
  EXPECT_EQ(line, expected);
}

}  // namespace
}  // namespace catalogue
