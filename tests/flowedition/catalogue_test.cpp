// The edition's catalogue: QM.Dev read by its own rules, and import, export,
// meter list, parameter table and recording on a blank edition catalogue.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "catalogue/database.h"
#include "catalogueenv.h"
#include "editiongrid.h"
#include "flowedition/flowcatalogue.h"
#include "libraryfile.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using catalogue::testing::Describe;
using catalogue::testing::LibraryBytes;

TEST(EditionLibrary, ReadsTheOlderForm) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string stored;
    std::string errors;
  };
  for (const auto& c : std::vector<Case>{
           {"ParameterLine",
            {"DEVICE 温度表", "TYPE 302", "003  量程上限  2002  1  RW  0  9999", "END"},
            "[温度表|302|ModBus-RTU协议||] 量程上限/2/002/1/RW/0/9999;\n",
            ""},
           {"AttributeOnly",
            {"DEVICE 表", "TYPE 303", "1 报警值 2010 RW", "END"},
            "[表|303|ModBus-ASCII协议||] 报警值/2/010/0/RW/-1999/9999;\n",
            ""},
           {"AddressOnlyDropped", {"DEVICE 表", "TYPE 305", "007  2010", "END"}, "[表|305|QM-Gx60X仪表协议||]\n", ""},
           {"ColonAlignsTheRest",
            {"DEVICE 表", "TYPE 300", "AL1:上限 2020 0 RW", "END"},
            "[表|300|QM仪表协议||] AL1:  上限/2/020/0/RW/-1999/9999;\n",
            ""},
           {"NameNormalisedAndUpperCased",
            {"device  flow-a", "type 312", "1 a 4100 0 R", "END"},
            "[FLOW-A|312|ModBus-RTU协议||] A/4/100/0/R/-1999/9999;\n",
            ""},
           {"CommentsAndCommentedMeters",
            {"; 注释 DEVICE", "DEVICE 表一 ;旧", "TYPE 301", "1 X 2001 0 R", "END", "DEVICE 表二", "TYPE 306",
             "1 Y 2002 0 R", "END"},
            "[表二|306|QM-T系列记录仪协议||] Y/2/002/0/R/-1999/9999;\n",
            ""},
           {"FaultsListed",
            {"DEVICE 表", "TYPE 304", "1 坏地址 20G2 0 R", "2 坏小数点 2002 Z R", "END"},
            "[表|304|QM记录仪板卡协议||] 坏小数点/2/002/Z/R/-1999/9999;\n",
            "、坏小数点"},
           // Names name files and cells: a NUL or another control character
           // refuses its line (a meter's with its block) and is listed; a
           // tab is an ordinary character.
           {"ControlCharactersInNamesRefused",
            {std::string("DEVICE 表") + '\0' + "甲", "TYPE 302", "1 X 2001 0 R", "END", "DEVICE 乙", "TYPE 302",
             "1 温\x01度 2001 0 R", "2 A\tB 2002 0 R", "END"},
            "[乙|302|ModBus-RTU协议||] A\tB/2/002/0/R/-1999/9999;\n",
            "、第1行 DEVICE 表?甲（名称含有控制字符，仪表未导入）、第7行 1 温?度 2001 0 R"},
       }) {
    SCOPED_TRACE(c.name);
    const auto parsed = flowedition::ParseDeviceLibrary(LibraryBytes(c.lines), {});
    EXPECT_EQ(Describe(parsed), c.stored);
    EXPECT_EQ(parsed.errorList, c.errors);
  }
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The edition's catalogue: its blank local file, or on a server the shared
// base script, the edition's own and its seed rows.
cataloguetest::CatalogueKind EditionKind() {
  const fs::path base = CATALOGUE_SCHEMA_DIR;
  const fs::path own = FLOWEDITION_SCHEMA_DIR;
  return {FLOWEDITION_BLANK_FILE, std::string(flowedition::kDatabaseFileName),
          {base / "base_postgresql.sql", own / "postgresql.sql", base / "base_seed.sql", own / "seed.sql"}};
}

// A program folder with a blank edition catalogue of the engine under test,
// opened as the edition opens it (Setup.ini by its own rule).
class EditionCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    catalogueFolder_ = std::make_unique<cataloguetest::CatalogueFolder>(EditionKind());
    folder_ = catalogueFolder_->Path();
    db_ = std::make_unique<catalogue::Catalogue>(folder_, std::string(flowedition::kDatabaseFileName));
    db_->ReadSetupIniAs(catalogue::SetupIniLines::FirstFour);
    std::string status;
    ASSERT_TRUE(db_->OpenDatabase(catalogueFolder_->Mode(), status)) << db_->LastMessage();
    flowedition::UseFlowEdition(b_.w);
    controls_.ProtocolNames = flowedition::DefaultProtocolNames();
    controls_.ConDataTypeList.List = {"双字节原码", "双字节补码", "四字节自定义浮点"};
  }
  void TearDown() override {
    db_.reset();
    catalogueFolder_.reset();
  }

  void WriteLibrary(const std::vector<std::string>& lines) { WriteLibraryBytes(LibraryBytes(lines)); }
  void WriteLibraryBytes(const std::string& bytes) {
    std::ofstream(folder_ / flowedition::kLibraryFileName, std::ios::binary) << bytes;
  }
  // The names of every stored meter and parameter, in key order.
  std::string StoredNames() {
    std::string out;
    for (const char* sql : {"SELECT 仪表名称 FROM 仪表_名称 ORDER BY 仪表ID", "SELECT 参数名称 FROM 仪表_参数 ORDER BY ID"}) {
      auto q = db_->Run(QString::fromUtf8(sql));
      EXPECT_TRUE(q.has_value());
      while (q && q->next()) out += catalogue::FieldText(*q, 0) + "|";
    }
    return out;
  }
  std::string StoredMeters() {
    std::string out;
    auto q = db_->Run(QStringLiteral("SELECT 仪表名称 FROM 仪表_名称 ORDER BY 仪表ID"));
    EXPECT_TRUE(q.has_value());
    while (q && q->next()) out += catalogue::FieldText(*q, 0) + "|";
    return out;
  }
  int Count(const char* table) {
    auto q = db_->Run(QString::fromUtf8("SELECT COUNT(*) FROM ") + QString::fromUtf8(table));
    return q && q->next() ? q->value(0).toInt() : -1;
  }
  void Import() { flowedition::ImportCatalogue(*db_, b_.window); }

  std::unique_ptr<cataloguetest::CatalogueFolder> catalogueFolder_;
  fs::path folder_;
  std::unique_ptr<catalogue::Catalogue> db_;
  Bench b_;
  flowedition::EditionControls controls_;
};

const std::vector<std::string> kLibrary{
    "DEVICE 流量计A", "TYPE 312", "1 瞬时流量 2010 020 R", "2 小数点 2020 0 RW", "3 量程 4030 0 RW 0 9999", "END",
    "DEVICE 温度表",  "TYPE 302", "1 温度 2001 0 R",        "END",
    "DEVICE 无参数表", "TYPE 302", "END",
    "DEVICE 显示表",  "TYPE 300", "1 PV 2001 0 R",          "END"};

TEST_F(EditionCatalogue, SeededRowsOfTheBaseAndTheEdition) {
  // The eight option captions in option order, and the shared colon row.
  std::vector<std::string> names;
  for (const auto& row : catalogue::ReadProtocolList(*db_)) names.push_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string>{"QM仪表协议", "ModBus-RTU协议", "ModBus-ASCII协议", "QM-T系列记录仪协议",
                                             "QM-Gx60X仪表协议", "QM记录仪板卡协议", "备用", "备用"}));
  EXPECT_EQ(catalogue::ReadDataTypeNames(*db_).size(), 6u);
  auto replace = db_->Run(QStringLiteral("SELECT 原字符, 新字符 FROM 字符_替换"));
  ASSERT_TRUE(replace && replace->next());
  EXPECT_EQ(catalogue::FieldText(*replace, 0), "：");
  EXPECT_EQ(catalogue::FieldText(*replace, 1), ":");
  EXPECT_FALSE(replace->next());
}

TEST_F(EditionCatalogue, ImportStoresAndExportsAFreshFile) {
  WriteLibrary(kLibrary);
  Import();
  // The meter without parameters is stored, and the export says it cannot
  // write it.
  EXPECT_EQ(b_.window.messages,
            (std::vector<std::string>{"数据库重置完毕！", "OutQM.Dev 中以下仪表或参数无法按原样读回：\r\n"
                                                         "仪表 无参数表 没有参数，未写出，读回时不会出现"}));
  EXPECT_EQ(Count("仪表_名称"), 4);
  EXPECT_EQ(Count("仪表_参数"), 5);

  // The export twice: the second replaces the first.
  Import();
  const auto exported = ReadBytes(folder_ / flowedition::kLibraryExportFileName);
  const auto text = protocol::codepage::ToUtf8(exported);
  EXPECT_EQ(text.find("Device  流量计A\r\nType    001\r\n001  瞬时流量"), 0u) << text;
  EXPECT_NE(text.find("Device  温度表\r\nType    002\r\n"), std::string::npos);
  EXPECT_NE(text.find("4030    0     RW    0           9999        \r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("DEVICE   END"), text.rfind("DEVICE   END"));
  // What the export wrote reads back as it was stored.
  const auto again = flowedition::ParseDeviceLibrary(exported, {});
  ASSERT_EQ(again.meters.size(), 3u);  // the meter without parameters has no lines
  EXPECT_EQ(again.meters[0].parameters[2].address, "030");
}

// A file that is missing, is not code page 936 text or yields no meter
// leaves the catalogue and the last export as they were, and says why.
TEST_F(EditionCatalogue, FilesThatAreNotALibraryLeaveTheCatalogueAndItsExport) {
  WriteLibrary(kLibrary);
  Import();
  const auto stored = StoredNames();
  ASSERT_EQ(stored, "流量计A|温度表|无参数表|显示表|瞬时流量|小数点|量程|温度|PV|");
  const auto exportFile = folder_ / flowedition::kLibraryExportFileName;
  std::ofstream(exportFile, std::ios::binary) << "an earlier export";

  auto cases = catalogue::testing::FilesThatAreNotALibrary(kLibrary);
  cases.push_back({"only a meter whose name holds a NUL",
                   LibraryBytes({std::string("DEVICE 表") + '\0', "TYPE 302", "1 X 2001 0 R", "END"})});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    b_.window.messages.clear();
    WriteLibraryBytes(c.bytes);
    Import();
    ASSERT_EQ(b_.window.messages.size(), 1u);
    const auto& message = b_.window.messages[0];
    EXPECT_TRUE(message.starts_with("参数地址表文件 QM.Dev 无法导入（")) << message;
    EXPECT_TRUE(message.ends_with("），仪表数据库未作改动！")) << message;
    EXPECT_EQ(StoredNames(), stored);
    EXPECT_EQ(ReadBytes(exportFile), "an earlier export");
  }

  b_.window.messages.clear();
  fs::remove(folder_ / flowedition::kLibraryFileName);
  Import();
  EXPECT_EQ(b_.window.messages, std::vector<std::string>{"找不到或无法读取参数地址表文件 QM.Dev，仪表数据库未作改动！"});
  EXPECT_EQ(StoredNames(), stored);
  EXPECT_EQ(ReadBytes(exportFile), "an earlier export");

  // Plain ASCII is code page 936 as well.
  WriteLibraryBytes(catalogue::testing::kAsciiLibrary);
  Import();
  EXPECT_EQ(b_.window.messages.back(), "数据库重置完毕！");
  EXPECT_EQ(StoredNames(), "A|PV|");
}

// QM.Dev in code page 936 whose bytes are valid UTF-8 as well imports, and
// says which reading it took.
TEST_F(EditionCatalogue, GenuineFilesThatAreValidUtf8Import) {
  for (const auto& c : catalogue::testing::FilesThatAreAlsoValidUtf8("302")) {
    SCOPED_TRACE(c.title);
    ASSERT_TRUE(catalogue::testing::IsValidUtf8(c.bytes)) << "the row tests nothing";
    b_.window.messages.clear();
    WriteLibraryBytes(c.bytes);
    Import();
    EXPECT_EQ(b_.window.messages,
              std::vector<std::string>{catalogue::testing::NotedMessage("QM.Dev", c.bytes, c.meter)});
    const auto names = StoredNames();
    EXPECT_TRUE(names.starts_with("LU-901 实时水位|水位PV|") || names.starts_with("XMT-808|")) << names;
  }
}

// Nothing is stored or exported in a form other than the file's: a line
// holding a byte pair the code page gives no character (A7 57) is named and
// not stored, and rows OutQM.Dev cannot give back are named after the
// import's own message.
TEST_F(EditionCatalogue, LinesAndRowsThatCannotComeBackAreNamed) {
  struct Case {
    const char* title;
    std::string bytes;
    std::string stored;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"a pair without a character",
       "DEVICE A\r\nTYPE 302\r\n1 P\xA7W 2010 0 R\r\n2 Q 2020 0 R\r\nEND\r\nDEVICE   END\r\n", "A|Q|",
       {"第3行 1 P\xEF\xBF\xBDW 2010 0 R（含有 GBK（代码页 936）中没有的字符）  参数数据导入出现错误！"}},
      // The line number 1 keeps END from being a word on import; written
      // after "001  " it is one, and ends the block there. (值 is valid
      // UTF-8 as well, which the import's message says first.)
      {"a name that reads back as the block's end",
       "DEVICE A\r\nTYPE 302\r\n1END\xD6\xB5 2010 0 R\r\n2 Q 2020 0 R\r\nEND\r\nDEVICE   END\r\n", "A|END值|Q|",
       {"QM.Dev 也可按 UTF-8 编码读取，已按 GBK（代码页 936）读取；按 UTF-8 读法不同的仪表：A（第3行按 UTF-8 读作 "
        "1END\xD6\xB5 2010 0 R）\r\n数据库重置完毕！",
        "OutQM.Dev 中以下仪表或参数无法按原样读回：\r\n仪表 A 第1行 END值\r\n仪表 A 第2行 Q"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    b_.window.messages.clear();
    WriteLibraryBytes(c.bytes);
    Import();
    EXPECT_EQ(StoredNames(), c.stored);
    EXPECT_EQ(b_.window.messages, c.messages);
  }
}

// A block of 1,005 parameter lines whose END is missing ends at the next
// meter's header, which is stored with its line. A line there that begins
// with the word DEVICE without its Type line after it opens no meter: it is
// named, and the header after it opens meter B.
TEST_F(EditionCatalogue, ABlockWithoutItsEndLeavesTheNextMeterPastItsThousandthLine) {
  const char* const parameters[] = {nullptr, "DEVICE ID  2001  0  R", "Device-ID  2001  0  R",
                                    "Device_Addr  2001  0  RW"};
  for (const char* parameter : parameters) {
    SCOPED_TRACE(parameter ? parameter : "no line before B");
    b_.window.messages.clear();
    std::vector<std::string> lines = {"DEVICE BIG", "TYPE 302"};
    for (int i = 1; i <= 1005; ++i) lines.push_back(std::to_string(i) + " P" + std::to_string(i) + " 2001 0 R");
    if (parameter) lines.push_back(parameter);
    lines.insert(lines.end(), {"DEVICE B", "TYPE 302", "1 SV 2001 0 RW", "END", "DEVICE   END"});
    WriteLibrary(lines);
    Import();
    ASSERT_FALSE(b_.window.messages.empty());
    EXPECT_EQ(b_.window.messages.front(),
              parameter ? "第1008行 " + std::string(parameter) + "（下一行不是 Type 行，不作为仪表行）  参数数据导入出现错误！"
                        : std::string("数据库重置完毕！"));
    EXPECT_EQ(StoredMeters(), "BIG|B|");
    EXPECT_EQ(Count("仪表_参数"), 1001);
    auto q = db_->Run(QStringLiteral("SELECT 仪表_名称.编号, 仪表_参数.参数名称, 仪表_参数.位数, 仪表_参数.参数地址, 仪表_参数.属性 "
                                     "FROM 仪表_名称 INNER JOIN 仪表_参数 ON 仪表_名称.仪表ID = 仪表_参数.仪表ID "
                                     "WHERE 仪表_名称.仪表名称 = ?"),
                      {QStringLiteral("B")});
    ASSERT_TRUE(q && q->next());
    EXPECT_EQ(catalogue::FieldText(*q, 0) + "|" + catalogue::FieldText(*q, 1) + "|" + catalogue::FieldText(*q, 2) + "|" +
                  catalogue::FieldText(*q, 3) + "|" + catalogue::FieldText(*q, 4),
              "302|SV|2|001|RW");
    EXPECT_FALSE(q->next());
  }
}

// A zero byte inside a value refuses its line on every engine, with the
// reason; the rest is stored, and OutQM.Dev gives back what is stored.
TEST_F(EditionCatalogue, AZeroByteInAValueRefusesItsLineOnEveryEngine) {
  using namespace std::string_literals;
  WriteLibraryBytes("DEVICE A\r\nTYPE 302\r\n1 PV 2001 1 R\0W\r\n2 SV 2002 1 RW 0 100\r\nEND\r\nDEVICE   END\r\n"s);
  Import();
  EXPECT_EQ(b_.window.messages,
            std::vector<std::string>{"第3行 1 PV 2001 1 R?W（数值含有零字节，参数未导入）  参数数据导入出现错误！"});
  EXPECT_EQ(StoredNames(), "A|SV|");
  auto q = db_->Run(QStringLiteral("SELECT 位数, 参数地址, 小数点, 属性, 下限值, 上限值 FROM 仪表_参数"));
  ASSERT_TRUE(q && q->next());
  std::string row;
  for (int i = 0; i < 6; ++i) row += catalogue::FieldText(*q, i) + "|";
  EXPECT_EQ(row, "2|002|1|RW|0|100|");

  const auto exported = ReadBytes(folder_ / flowedition::kLibraryExportFileName);
  EXPECT_EQ(exported.find('\0'), std::string::npos);
  const auto again = flowedition::ParseDeviceLibrary(exported, {});
  ASSERT_EQ(again.meters.size(), 1u);
  ASSERT_EQ(again.meters[0].parameters.size(), 1u);
  const auto& back = again.meters[0].parameters[0];
  EXPECT_EQ(back.name + "|" + back.width + "|" + back.address + "|" + back.decimalPoint + "|" + back.attribute + "|" +
                back.lowerLimit + "|" + back.upperLimit,
            "SV|2|002|1|RW|0|100");
  EXPECT_TRUE(again.errorList.empty()) << again.errorList;
}

TEST_F(EditionCatalogue, MeterListOfAnOptionLoadsTheFirstMeter) {
  WriteLibrary(kLibrary);
  Import();
  auto& w = b_.w;
  struct Case {
    int option;
    std::vector<std::string> meters;
  };
  for (const auto& c : {Case{1, {"流量计A", "温度表"}}, Case{0, {"显示表"}}, Case{5, {"显示表"}}, Case{4, {}}}) {
    SCOPED_TRACE(c.option);
    w.ProtocolCode = c.option;
    flowedition::FillMeterList(*db_, w, controls_);
    EXPECT_EQ(controls_.ConMeterNameList, c.meters);
    EXPECT_EQ(w.ConMeterName, c.meters.empty() ? "" : c.meters.front());
  }

  w.ProtocolCode = 1;
  flowedition::FillMeterList(*db_, w, controls_);
  const auto& col = w.Columns;
  EXPECT_EQ(w.Grid.Cols(), 10);
  EXPECT_EQ(w.Grid.Rows(), 13);  // three parameters, at least 13 rows
  EXPECT_EQ(At(w, 1, col.address), "2010");
  EXPECT_EQ(At(w, 1, col.decimals), "020");
  EXPECT_EQ(At(w, 3, col.attribute), "RW");
  EXPECT_EQ(At(w, 3, col.computed), "2");  // rows 1-5 show 0 to 4
  EXPECT_EQ(At(w, 0, col.computed), "计算值");
  EXPECT_EQ(At(w, 12, 0), "012 ");
  EXPECT_EQ(w.FirstParamRow, 2);
  EXPECT_EQ(w.MeterTypeCode, "312");
  EXPECT_EQ(controls_.ConDataTypeList.Text, "双字节补码");  // second digit 1
}

TEST_F(EditionCatalogue, RecordedExchangesReplayPerMeter) {
  WriteLibrary(kLibrary);
  Import();
  auto& w = b_.w;
  w.ProtocolCode = 1;
  flowedition::FillMeterList(*db_, w, controls_);
  controls_.ConCommTypeList = "ModBus-RTU协议 ";
  int asked = 0;
  const flowedition::AskText ask = [&](std::string_view, std::string_view, std::string_view) {
    ++asked;
    return std::optional<std::string>("chip1.hex");
  };
  for (auto [row, request] : {std::pair{6, " 01 03"}, {6, " 01 03"}, {7, " 01 03"}, {6, " 01 04"}}) {
    w.CurrentRow = row;
    w.RequestText = request;
    w.ReplyText = " 01 03 02 00 64";
    flowedition::RecordExchange(*db_, w, controls_, ask);
  }
  EXPECT_EQ(Count("通讯_仿真"), 3);  // the repeated exchange once
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(controls_.ChipFileName, "CHIP1.HEX");

  w.ConMyCommDriver = true;
  flowedition::FillMeterList(*db_, w, controls_);
  EXPECT_EQ(controls_.ConMeterNameList, std::vector<std::string>{"流量计A"});
  EXPECT_EQ(controls_.Replay.ReplayRequests, (std::vector<std::string>{" 01 03", " 01 03", " 01 04"}));
  EXPECT_EQ(controls_.Replay.ReplayRows, (std::vector<int>{6, 7, 6}));
  EXPECT_EQ(w.ConSendOutString0.Text, " 01 03");
}

}  // namespace
}  // namespace testsupport
