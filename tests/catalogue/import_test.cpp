// The toolbar's import and the export behind it, on every engine: files
// that must not touch the catalogue, lines that store nothing, the
// replacement table, and catalogues that go out and come back row for row.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QSqlRecord>

#include "catalogue/parametertables.h"
#include "dbfixture.h"
#include "devicelibrary_store.h"
#include "fakewindow.h"
#include "generatedcatalogue.h"
#include "libraryfile.h"

namespace {

namespace fs = std::filesystem;
using catalogue::testing::LibraryBytes;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DbImportTest : public cataloguetest::CatalogueTest {
 protected:
  fs::path Folder() { return Db().ProgramFolder(); }

  void Library(const std::string& bytes) { cataloguetest::WriteFile(Folder() / "QM.ini", bytes); }

  // What the export carries of every meter and parameter, in key order.
  std::string Dump() {
    std::string out;
    for (const char* sql : {"SELECT 仪表ID, 仪表名称, 编号 FROM 仪表_名称 ORDER BY 仪表ID",
                            "SELECT ID, 仪表ID, 参数名称, 长度, 地址, 小数点, 属性, 下限值, 上限值 "
                            "FROM 仪表_参数 ORDER BY ID"}) {
      auto q = Db().Run(QString::fromUtf8(sql));
      EXPECT_TRUE(q.has_value());
      while (q && q->next()) {
        for (int i = 0; i < q->record().count(); ++i) out += catalogue::FieldText(*q, i) + "|";
        out += "\n";
      }
    }
    return out;
  }

  testsupport::FakeWindow window_;
};

const std::vector<std::string> kGoodLibrary = {"Device  温控表", "Type    110101", "001  PV 2A01 1 R",
                                               "002  SV 2A02 1 RW 0 100", "END", "DEVICE   END"};

TEST_F(DbImportTest, FilesThatAreNotALibraryLeaveTheCatalogueAndItsExport) {
  Library(LibraryBytes(kGoodLibrary));
  ASSERT_TRUE(catalogue::ImportCatalogue(Db(), window_).stored);
  const auto rows = Dump();
  ASSERT_FALSE(ReadBytes(Folder() / "OutQM.ini").empty());
  // An earlier export, which no export after a failed import may replace.
  const std::string exported = "an earlier export";
  cataloguetest::WriteFile(Folder() / "OutQM.ini", exported);

  for (const auto& c : catalogue::testing::FilesThatAreNotALibrary(kGoodLibrary)) {
    SCOPED_TRACE(c.title);
    window_.messages.clear();
    Library(c.bytes);
    const auto report = catalogue::ImportCatalogue(Db(), window_);
    EXPECT_FALSE(report.stored);
    ASSERT_EQ(window_.messages.size(), 1u);
    EXPECT_TRUE(window_.messages[0].ends_with("仪表数据库未作改动！")) << window_.messages[0];
    EXPECT_NE(window_.messages[0].find("（"), std::string::npos) << "no reason given";
    EXPECT_EQ(Dump(), rows);
    EXPECT_EQ(ReadBytes(Folder() / "OutQM.ini"), exported);
  }

  // Plain ASCII is code page 936 as well.
  Library(catalogue::testing::kAsciiLibrary + "DEVICE   END\r\n");
  EXPECT_TRUE(catalogue::ImportCatalogue(Db(), window_).stored);
  EXPECT_EQ(window_.messages.back(), "数据库重置完毕！");
}

// Code-page-936 files are not refused because their bytes are valid UTF-8
// too: read so they give no Chinese text. The user is told which reading
// was taken.
TEST_F(DbImportTest, GenuineFilesThatAreValidUtf8Import) {
  for (const auto& c : catalogue::testing::FilesThatAreAlsoValidUtf8("310101")) {
    SCOPED_TRACE(c.title);
    ASSERT_TRUE(catalogue::testing::IsValidUtf8(c.bytes)) << "the row tests nothing";
    Library(c.bytes);
    const auto report = catalogue::ImportLibraryFile(Db());
    EXPECT_TRUE(report.stored) << report.message;
    EXPECT_EQ(report.message, catalogue::testing::NotedMessage("QM.ini", c.bytes, c.meter));
    auto q = Db().Run(QStringLiteral("SELECT 仪表名称 FROM 仪表_名称"));
    ASSERT_TRUE(q && q->next());
    EXPECT_TRUE(c.bytes.find(LibraryBytes({catalogue::FieldText(*q, 0)})) != std::string::npos);
  }
}

TEST_F(DbImportTest, EveryLineThatStoresNothingIsNamed) {
  Library(LibraryBytes({"Device  A", "Type    110101", "PV 2A01 1 R", "坏地址 2G01 1 R", "END",
                        "DEVICE   END"}));
  const auto report = catalogue::ImportCatalogue(Db(), window_);
  ASSERT_TRUE(report.stored);
  EXPECT_EQ(report.parameters, 1);
  EXPECT_EQ(window_.messages.front(), "第4行 坏地址 2G01 1 R  参数数据导入出现错误！");
}

TEST_F(DbImportTest, AMeterWithoutTypeLineIsNamedAndNotStored) {
  std::vector<std::string> lines = {"Device  温控表A", "Tpye 310101"};
  for (int i = 1; i <= 40; ++i) lines.push_back("参数" + std::to_string(i) + " 201C 1 RW 0 100");
  lines.insert(lines.end(), {"END", "Device  B", "Type    110101", "PV 2A01 0 R", "END", "DEVICE   END"});
  Library(LibraryBytes(lines));
  const auto report = catalogue::ImportCatalogue(Db(), window_);
  ASSERT_TRUE(report.stored);
  const auto& message = window_.messages.front();
  EXPECT_TRUE(message.starts_with("第1行 Device  温控表A（")) << message;
  EXPECT_NE(message.find("、第2行 Tpye 310101、第3行 参数1 201C 1 RW 0 100"), std::string::npos) << message;
  EXPECT_NE(message.find("、第42行 参数40 201C 1 RW 0 100  参数数据导入出现错误！"), std::string::npos) << message;
  EXPECT_EQ(Dump(), "1|B|110101|\n1|1|PV|2|0A01|0|R|-1999|9999|\n");
}

TEST_F(DbImportTest, AFileCutInsideItsLastCharacterKeepsItsRows) {
  auto bytes = LibraryBytes({"Device  甲", "Type    110101", "001 PV 2A01 1 R", "002 温度"});
  bytes.resize(bytes.size() - 3);  // CR LF and the second byte of 度
  Library(bytes);
  const auto report = catalogue::ImportCatalogue(Db(), window_);
  ASSERT_TRUE(report.stored) << window_.messages.front();
  EXPECT_EQ(window_.messages.front(), "第4行 002 温（文件在此行中断）  参数数据导入出现错误！");
  EXPECT_EQ(Dump(), "1|甲|110101|\n1|1|PV|2|0A01|1|R|-1999|9999|\n");
}

// The file of an earlier report: a meter refused for a byte pair without a
// character holds a line with DEVICE; the meter after it is stored as ever.
TEST_F(DbImportTest, ARefusedMeterLeavesTheNextOneStored) {
  Library("Device  XMT-808\xA7W\r\nType    310101\r\n001  DeviceAddr  2001  0  RW  1  247\r\nEND\r\n\r\n"
          "Device  AI-518P\r\nType    110101\r\n001  SV  0001  1  RW\r\nEND\r\nDEVICE   END\r\n");
  const auto report = catalogue::ImportCatalogue(Db(), window_);
  ASSERT_TRUE(report.stored);
  EXPECT_EQ(Dump(), "1|AI-518P|110101|\n1|1|SV|0|0001|1|RW|-1999|9999|\n");
  EXPECT_EQ(window_.messages.front(),
            "第1行 Device  XMT-808\xEF\xBF\xBDW（含有 GBK（代码页 936）中没有的字符，仪表未导入）"
            "、第3行 001  DeviceAddr  2001  0  RW  1  247  参数数据导入出现错误！");
}

// A block of 1,005 parameter lines whose END is missing ends at the next
// meter's header: that meter is stored, and the five lines past the limit are
// named.
TEST_F(DbImportTest, ABlockWithoutItsEndLeavesTheNextMeterPastItsThousandthLine) {
  std::vector<std::string> lines = {"Device  BIG", "Type    110101"};
  for (int i = 1; i <= 1005; ++i) lines.push_back("P" + std::to_string(i) + " 2A01 0 R");
  lines.insert(lines.end(), {"Device  B", "Type    110101", "001  SV  0001  1  RW", "END", "DEVICE   END"});
  Library(LibraryBytes(lines));
  const auto report = catalogue::ImportLibraryFile(Db());
  ASSERT_TRUE(report.stored) << report.message;
  EXPECT_EQ(report.message, "第1003行 P1001 2A01 0 R、第1004行 P1002 2A01 0 R、第1005行 P1003 2A01 0 R"
                            "、第1006行 P1004 2A01 0 R、第1007行 P1005 2A01 0 R  参数数据导入出现错误！");
  std::string stored;
  auto q = Db().Run(QStringLiteral("SELECT 仪表_名称.仪表名称, 仪表_名称.编号, COUNT(*), MAX(仪表_参数.参数名称) "
                                   "FROM 仪表_名称 INNER JOIN 仪表_参数 ON 仪表_名称.仪表ID = 仪表_参数.仪表ID "
                                   "GROUP BY 仪表_名称.仪表ID, 仪表_名称.仪表名称, 仪表_名称.编号 ORDER BY 仪表_名称.仪表ID"));
  ASSERT_TRUE(q.has_value());
  while (q->next())
    for (int i = 0; i < 4; ++i) stored += catalogue::FieldText(*q, i) + (i < 3 ? "|" : "\n");
  EXPECT_EQ(stored, "BIG|110101|1000|P999\nB|110101|1|SV\n");
}

// A zero byte inside a value: the line is refused and named with the
// reason on every engine (PostgreSQL's text cannot hold the byte), the rest
// is stored, and the export gives back exactly what is stored. In the type
// code the meter is refused.
TEST_F(DbImportTest, AZeroByteInAValueRefusesItsLineOnEveryEngine) {
  using namespace std::string_literals;
  Library("Device  A\r\nType    110101\r\n001  PV  2A01  1  R\0W\r\n002  SV  2A02  1  RW  0  100\r\nEND\r\n"
          "Device  C\r\nType    1101\x00" "01\r\n001  PV  2A01  1  R\r\nEND\r\nDEVICE   END\r\n"s);
  ASSERT_TRUE(catalogue::ImportCatalogue(Db(), window_).stored);
  ASSERT_EQ(window_.messages.size(), 1u);
  EXPECT_EQ(window_.messages[0],
            "第3行 001  PV  2A01  1  R?W（数值含有零字节，参数未导入）"
            "、第7行 Type    1101?01（类型代码含有零字节，仪表未导入）、第8行 001  PV  2A01  1  R  参数数据导入出现错误！");
  const std::string stored = "1|A|110101|\n1|1|SV|2|0A02|1|RW|0|100|\n";
  EXPECT_EQ(Dump(), stored);

  const auto exported = ReadBytes(Folder() / "OutQM.ini");
  EXPECT_EQ(exported.find('\0'), std::string::npos);
  Library(exported);
  const auto again = catalogue::ImportLibraryFile(Db());
  ASSERT_TRUE(again.stored) << again.message;
  EXPECT_EQ(again.message, "数据库重置完毕！");
  EXPECT_EQ(Dump(), stored);
}

// A UTF-8 file that reads as code page 936 too is stored so, and the
// message says which reading was taken and names the meter.
TEST_F(DbImportTest, AFileThatReadsBothWaysIsStoredWithANote) {
  Library("Device  A\r\nType    110101\r\n001  Temp(\xC2\xB0" "C)  2A01  1  R\r\nEND\r\nDEVICE   END\r\n");
  const auto report = catalogue::ImportLibraryFile(Db());
  ASSERT_TRUE(report.stored) << report.message;
  EXPECT_EQ(report.message,
            "QM.ini 也可按 UTF-8 编码读取，已按 GBK（代码页 936）读取；按 UTF-8 读法不同的仪表：A（第3行按 UTF-8 读作 "
            "001  Temp(°C)  2A01  1  R）\r\n数据库重置完毕！");
  EXPECT_EQ(Dump(), "1|A|110101|\n1|1|TEMP(掳C)|2|0A01|1|R|-1999|9999|\n");
}

// A comment line kept the file from reading as UTF-8; the export writes no
// comments, so it writes its own line in its place, and its file comes back.
TEST_F(DbImportTest, AnExportComesBackWhereOnlyACommentKeptTheFileFromUtf8) {
  // 袦械褌褉邪薪 in code page 936 is Метран in UTF-8.
  Library("; " + LibraryBytes({"说明：俄罗斯型号"}) + "Device  \xD0\x9C\xD0\xB5\xD1\x82\xD1\x80\xD0\xB0\xD0\xBD-150\r\n"
          "Type    310101\r\n001  PV  0001  1  R  0  100\r\nEND\r\nDEVICE   END\r\n");
  ASSERT_TRUE(catalogue::ImportCatalogue(Db(), window_).stored) << window_.messages.front();
  EXPECT_EQ(window_.messages, std::vector<std::string>{"数据库重置完毕！"});
  const auto stored = Dump();
  ASSERT_NE(stored.find("袦械褌褉邪薪-150"), std::string::npos) << stored;

  const auto exported = ReadBytes(Folder() / "OutQM.ini");
  Library(exported);
  const auto again = catalogue::ImportLibraryFile(Db());
  ASSERT_TRUE(again.stored) << again.message;
  EXPECT_EQ(again.message, "数据库重置完毕！");
  EXPECT_EQ(Dump(), stored);
}

TEST_F(DbImportTest, ReplacementPairsFromTheTableApplyOnce) {
  ASSERT_TRUE(Db().Execute(QStringLiteral("INSERT INTO 字符_替换 (ID, 原字符, 新字符) VALUES (?, ?, ?)"),
                           {90, QStringLiteral("表"), QStringLiteral("仪表")}));
  std::string longName;
  for (int i = 0; i < 1000; ++i) longName += "表";
  Library(LibraryBytes({"Device  温度表", "Type    110101", "温度表读数1 2A01 1 R", longName + "X 2A02 1 R", "END"}));
  ASSERT_TRUE(catalogue::ImportLibraryFile(Db()).stored);
  auto q = Db().Run(QStringLiteral("SELECT 参数名称 FROM 仪表_参数 ORDER BY ID"));
  ASSERT_TRUE(q && q->next());
  EXPECT_EQ(catalogue::FieldText(*q, 0), "温度仪表读数1");
  ASSERT_TRUE(q->next());
  std::string grown;
  for (int i = 0; i < 1000; ++i) grown += "仪表";
  EXPECT_EQ(catalogue::FieldText(*q, 0), grown + "X");
  // The meter name passes no replacement.
  auto meter = Db().Run(QStringLiteral("SELECT 仪表名称 FROM 仪表_名称"));
  ASSERT_TRUE(meter && meter->next());
  EXPECT_EQ(catalogue::FieldText(*meter, 0), "温度表");
}

TEST_F(DbImportTest, GeneratedCatalogueGoesOutAndComesBackRowForRow) {
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const catalogue::ParsedLibrary generated{catalogue::testing::CatalogueGenerator(seed).Meters(6, 40), {}};
    ASSERT_TRUE(catalogue::StoreLibrary(Db(), generated, catalogue::StorePath::Driver));
    const auto stored = Dump();

    const auto exported = catalogue::ExportCatalogue(Db());
    ASSERT_TRUE(exported.written);
    EXPECT_TRUE(exported.notReadBack.empty()) << exported.message;

    // Into an empty catalogue.
    ASSERT_TRUE(catalogue::StoreLibrary(Db(), {}, catalogue::StorePath::Driver));
    ASSERT_EQ(Dump(), "");
    Library(ReadBytes(Folder() / "OutQM.ini"));
    const auto report = catalogue::ImportLibraryFile(Db());
    ASSERT_TRUE(report.stored) << report.message;
    EXPECT_EQ(Dump(), stored);
  }
}

TEST_F(DbImportTest, ExportNamesRowsThatWouldNotReadBack) {
  ASSERT_TRUE(catalogue::StoreLibrary(
      Db(),
      {{{1, "A", "110101", "QM仪表协议", "11", "01", "", {{1, "PV", "2", "0A01", "1", "R W", "0", "1"},
                                                          {2, "SV", "2", "0A02", "1", "R", "0", "1"}}}},
       {}},
      catalogue::StorePath::Driver));
  const auto report = catalogue::ExportCatalogue(Db());
  EXPECT_TRUE(report.written);
  ASSERT_EQ(report.notReadBack.size(), 1u);
  EXPECT_NE(report.message.find("PV"), std::string::npos);
  EXPECT_EQ(report.message.find("SV"), std::string::npos);
}

// Meters the file cannot give back: two of one name side by side come back
// as one, a meter without parameters not at all.
TEST_F(DbImportTest, ExportNamesMetersThatWouldNotComeBack) {
  ASSERT_TRUE(catalogue::StoreLibrary(
      Db(),
      {{{1, "XMT-808", "110101", "QM仪表协议", "11", "01", "", {{1, "PV", "2", "0A01", "1", "R", "0", "1"}}},
        {2, "XMT-808", "310201", "ModBus-RTU协议", "31", "01", "", {{2, "SV", "2", "0A02", "1", "R", "0", "1"}}},
        {3, "空表", "110101", "QM仪表协议", "11", "01", "", {}},
        {4, "LF-2", "310101", "ModBus-RTU协议", "31", "01", "", {{3, "PV", "2", "0A01", "1", "R", "0", "1"}}}},
       {}},
      catalogue::StorePath::Driver));
  const auto report = catalogue::ExportCatalogue(Db());
  EXPECT_TRUE(report.written);
  ASSERT_EQ(report.notReadBack.size(), 2u) << report.message;
  EXPECT_NE(report.message.find("XMT-808 (310201)"), std::string::npos) << report.message;
  EXPECT_NE(report.message.find("空表 (110101)"), std::string::npos) << report.message;
  EXPECT_EQ(report.message.find("LF-2"), std::string::npos) << report.message;
}

// The lists the import applies to the file's meters: one that cannot be
// read fails the import, which names it and stores nothing; one read with
// no rows is read, and the import stores.
TEST_F(DbImportTest, AListThatCannotBeReadFailsTheImportAndAnEmptyOneDoesNot) {
  struct Case {
    const char* name;
    const char* table;
    bool readable;
  } cases[] = {
      {"categories unreadable", "仪表_类别", false},
      {"replacements unreadable", "字符_替换", false},
      {"categories read, no rows", "仪表_类别", true},
      {"replacements read, no rows", "字符_替换", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Library(LibraryBytes(kGoodLibrary));
    ASSERT_TRUE(catalogue::ImportLibraryFile(Db()).stored);
    const std::string before = Dump();
    Library(LibraryBytes({"Device  压力表", "Type    110101", "001  PV 2A01 1 R", "END", "DEVICE   END"}));
    const QString table = QString::fromUtf8(c.table);
    const QString aside = table + QStringLiteral("_旧");
    // Unreadable: the table is not there under its name. Read with no
    // rows: its rows stand aside in a copy meanwhile.
    if (c.readable) {
      ASSERT_TRUE(Db().Execute(QStringLiteral("CREATE TABLE %1 AS SELECT * FROM %2").arg(aside, table)));
      ASSERT_TRUE(Db().Execute(QStringLiteral("DELETE FROM %1").arg(table)));
    } else {
      ASSERT_TRUE(Db().Execute(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(table, aside)));
    }
    const auto report = catalogue::ImportLibraryFile(Db());
    if (c.readable) {
      ASSERT_TRUE(Db().Execute(QStringLiteral("INSERT INTO %1 SELECT * FROM %2").arg(table, aside)));
      ASSERT_TRUE(Db().Execute(QStringLiteral("DROP TABLE %1").arg(aside)));
      EXPECT_TRUE(report.stored) << report.message;
      EXPECT_NE(Dump(), before);
    } else {
      ASSERT_TRUE(Db().Execute(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(aside, table)));
      EXPECT_FALSE(report.stored);
      EXPECT_NE(report.message.find(c.table), std::string::npos) << report.message;
      EXPECT_NE(report.message.find("仪表数据库未作改动"), std::string::npos) << report.message;
      EXPECT_EQ(Dump(), before);
    }
  }
}

}  // namespace
