// Import, export and Excel export against a real SQLite catalogue laid out
// from the schema scripts in a temporary program folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "catalogue/database.h"
#include "catalogue/parametertables.h"
#include "catalogue/sqlscript.h"
#include "devicelibrary_store.h"
#include "failingdisk.h"
#include "fakewindow.h"
#include "generatedcatalogue.h"
#include "libraryfile.h"
#include "scratchdir.h"
#include "sheetxml.h"

namespace catalogue {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool RunScriptFile(QSqlDatabase& db, const fs::path& script) {
  QFile file(QString::fromStdString(script.string()));
  if (!file.open(QIODevice::ReadOnly)) return false;
  QString error;
  const bool ok = RunScript(db, QString::fromUtf8(file.readAll()), &error);
  if (!ok) ADD_FAILURE() << error.toStdString();
  return ok;
}

// A program folder with a fresh local catalogue and the sample library.
class CatalogueFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = scratch_.Path();
    {
      QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
      db.setDatabaseName(QString::fromStdString((folder_ / kLocalFileName).string()));
      ASSERT_TRUE(db.open());
      for (const char* script : {SCHEMA_DIR "/base_sqlite.sql", SCHEMA_DIR "/sqlite.sql", SCHEMA_DIR "/base_seed.sql", SCHEMA_DIR "/seed.sql",
                                 SAMPLE_DIR "/categories.sql"})
        ASSERT_TRUE(RunScriptFile(db, script));
      db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));
    sample_ = ReadBytes(SAMPLE_DIR "/QM.ini");
    WriteBytes(folder_ / kLibraryFileName, sample_);
    db_ = std::make_unique<Catalogue>(folder_);
    std::string status;
    ASSERT_TRUE(db_->OpenDatabase(kLocalDatabase, status)) << db_->LastMessage();
  }

  // Every meter and parameter row, in key order, one line each.
  std::string Dump() {
    std::string out;
    for (const char* sql : {"SELECT * FROM 仪表_名称 ORDER BY 仪表ID", "SELECT * FROM 仪表_参数 ORDER BY ID"}) {
      auto q = db_->Run(QString::fromUtf8(sql));
      EXPECT_TRUE(q.has_value());
      while (q && q->next()) {
        for (int i = 0; i < 9; ++i) out += FieldText(*q, i) + "|";
        out += "\n";
      }
    }
    return out;
  }

  void Library(const std::vector<std::string>& lines) {
    WriteBytes(folder_ / kLibraryFileName, testing::LibraryBytes(lines));
  }

  testsupport::ScratchDir scratch_{"catalogue-files"};  // outlives the catalogue on it
  fs::path folder_;
  std::string sample_;
  std::unique_ptr<Catalogue> db_;
};

TEST_F(CatalogueFolder, ImportExportImportGivesTheSameCatalogue) {
  const auto first = ImportLibraryFile(*db_);
  ASSERT_TRUE(first.stored) << first.message;
  EXPECT_EQ(first.message, "数据库重置完毕！");
  EXPECT_EQ(first.meters, 6);
  const auto stored = Dump();
  EXPECT_NE(stored.find("1|QM-8010 智能温控仪|110001|QM仪表协议|11|温控仪表|01|"), std::string::npos);

  ASSERT_TRUE(ExportCatalogue(*db_).written);
  const auto exported = ReadBytes(folder_ / kLibraryExportFileName);
  EXPECT_EQ(exported, sample_);  // the sample is in the export's own layout

  // A second export replaces the file instead of appending to it.
  ASSERT_TRUE(ExportCatalogue(*db_).written);
  EXPECT_EQ(ReadBytes(folder_ / kLibraryExportFileName), exported);

  WriteBytes(folder_ / kLibraryFileName, exported);
  ASSERT_TRUE(ImportLibraryFile(*db_).stored);
  EXPECT_EQ(Dump(), stored);
}

// The export reads each field by its name: a query that lists the fields in
// another order, one of them in another case, writes the same file.
TEST_F(CatalogueFolder, TheExportReadsItsFieldsByName) {
  ASSERT_TRUE(ImportLibraryFile(*db_).stored);
  const auto report =
      ExportLibrary(*db_, {.fileName = kLibraryExportFileName,
                           .rowsQuery = "SELECT 仪表id, 编号, 仪表名称, 上限值, 下限值, 属性, 小数点, 合成地址, 参数名称 "
                                        "FROM 仪表参数 ORDER BY 排序, 仪表ID, ID",
                           .form = LibraryForm::Current});
  ASSERT_TRUE(report.written) << report.message;
  EXPECT_EQ(ReadBytes(folder_ / kLibraryExportFileName), sample_);
}

// An export under a file-size limit of two blocks (`ulimit -f 2`; the
// export is some 6 kB) fails as on a full disk, with the program's text,
// and leaves the earlier file and nothing beside it: the limit's signal
// does not end the program.
TEST_F(CatalogueFolder, AnExportUnderAFileSizeLimitFailsAndSaysSo) {
  ASSERT_TRUE(ImportLibraryFile(*db_).stored);
  const fs::path file = folder_ / kLibraryExportFileName;
  WriteBytes(file, "earlier export\r\n");
  std::vector<std::string> before;
  for (const auto& entry : fs::directory_iterator(folder_)) before.push_back(entry.path().filename());
  std::sort(before.begin(), before.end());
  const auto outcome = failingdisk::WithFileSizeLimit(2 * 1024, [&] {
    const auto report = ExportCatalogue(*db_);
    return !report.written && report.message == "无法写入文件 " + std::string(kLibraryExportFileName);
  });
  EXPECT_EQ(outcome, failingdisk::Outcome::True);
  EXPECT_EQ(ReadBytes(file), "earlier export\r\n");
  std::vector<std::string> after;
  for (const auto& entry : fs::directory_iterator(folder_)) after.push_back(entry.path().filename());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before) << "no temporary file left";
}

TEST_F(CatalogueFolder, FailedImportsLeaveTheCatalogueAsItWas) {
  ASSERT_TRUE(ImportLibraryFile(*db_).stored);
  const auto before = Dump();

  fs::remove(folder_ / kLibraryFileName);
  auto report = ImportLibraryFile(*db_);
  EXPECT_FALSE(report.stored);
  EXPECT_NE(report.message.find("QM.ini"), std::string::npos);
  EXPECT_EQ(Dump(), before);

  // The database refuses a row half-way through the file.
  ASSERT_TRUE(db_->Execute(QStringLiteral(
      "CREATE TRIGGER refuse BEFORE INSERT ON 仪表_参数 WHEN NEW.参数名称 = 'BAD' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
  const std::vector<std::string> lines = {"Device  A", "Type    110001", "PV 2A01 1 R",
                                          "BAD 2A02 1 R", "END", "DEVICE   END"};
  Library(lines);
  report = ImportLibraryFile(*db_);
  EXPECT_FALSE(report.stored);
  EXPECT_EQ(report.message.find("数据库重置完毕"), std::string::npos);
  EXPECT_EQ(Dump(), before);

  const auto parsed = ParseDeviceLibrary(testing::LibraryBytes(lines), {}, {});
  EXPECT_FALSE(StoreLibrary(*db_, parsed, StorePath::Driver));
  EXPECT_EQ(Dump(), before);

  // A row refused among many that go in by one statement.
  ParsedLibrary many{testing::CatalogueGenerator(3).Meters(4, 300), {}};
  ASSERT_GE(many.meters.front().parameters.size() + many.meters.back().parameters.size(), 100u);
  many.meters.front().parameters.front().name = "BAD";
  for (const auto path : {StorePath::Fastest, StorePath::Driver}) {
    EXPECT_FALSE(StoreLibrary(*db_, many, path));
    EXPECT_EQ(Dump(), before);
  }
}

TEST_F(CatalogueFolder, BothStorePathsWriteTheSameRows) {
  const std::vector<Category> categories = {{"温控仪表", "01"}};
  const auto parsed = ParseDeviceLibrary(sample_, categories, {});
  ASSERT_TRUE(StoreLibrary(*db_, parsed, StorePath::Driver));
  const auto byDriver = Dump();
  ASSERT_TRUE(StoreLibrary(*db_, parsed, StorePath::Fastest));
  EXPECT_EQ(Dump(), byDriver);
  EXPECT_NE(byDriver.find("|HVT512C 超声波流量计|420003|QM特殊仪表协议-HVT512C|42|03||"),
            std::string::npos);

  // Some hundreds of rows, which the fast path stores many to a statement.
  const ParsedLibrary generated{testing::CatalogueGenerator(7).Meters(6, 300), {}};
  ASSERT_TRUE(StoreLibrary(*db_, generated, StorePath::Driver));
  const auto manyByDriver = Dump();
  ASSERT_TRUE(StoreLibrary(*db_, generated, StorePath::Fastest));
  EXPECT_EQ(Dump(), manyByDriver);
  EXPECT_GT(std::count(manyByDriver.begin(), manyByDriver.end(), '\n'), 500);
}

// The export reads a local catalogue by SQLite's own interface: every field
// comes out as the driver reads it, text that does not survive the
// driver's UTF-16 unchanged and values that are no text among them.
TEST_F(CatalogueFolder, TheExportReadsEveryFieldAsTheDriverDoes) {
  ASSERT_TRUE(db_->Execute(QStringLiteral(
      "INSERT INTO 仪表_名称 (仪表ID, 仪表名称, 编号, 协议) VALUES (1, '温控', '110001', 'QM仪表协议'), "
      "(2, CAST(X'C0AF41' AS TEXT), '310101', 'ModBus-RTU协议')")));
  const char* const odd[] = {
      "'温度'",                      // plain text
      "CAST(X'C0AF41' AS TEXT)",      // an overlong form
      "CAST(X'EFBFBE' AS TEXT)",      // U+FFFE
      "CAST(X'EDA080' AS TEXT)",      // a surrogate
      "CAST(X'F4908080' AS TEXT)",    // past U+10FFFF
      "CAST(X'E4B8' AS TEXT)",        // a character cut short
      "X'50563A31'",                  // a blob
      "NULL",
      "CAST(X'F09F9880' AS TEXT)",    // a character of the fourth plane
  };
  int id = 0;
  for (const char* value : odd)
    for (int column = 0; column < 5; ++column) {
      const QString values[5] = {QStringLiteral("'P%1'").arg(id), QStringLiteral("'1'"), QStringLiteral("'R'"),
                                 QStringLiteral("'-1999'"), QStringLiteral("'9999'")};
      QString row[5] = {values[0], values[1], values[2], values[3], values[4]};
      row[column] = QString::fromUtf8(value);
      ++id;
      ASSERT_TRUE(db_->Execute(QStringLiteral("INSERT INTO 仪表_参数 (ID, 仪表ID, 参数名称, 长度, 地址, 小数点, 属性, "
                                              "下限值, 上限值) VALUES (%1, %2, %3, '2', '0A01', %4, %5, %6, %7)")
                                   .arg(id)
                                   .arg(id % 2 + 1)
                                   .arg(row[0], row[1], row[2], row[3], row[4])));
    }

  // What the driver reads, laid out and read back the same way.
  std::vector<ExportRow> rows;
  auto q = db_->Run(QStringLiteral("SELECT 参数名称, 合成地址, 小数点, 属性, 下限值, 上限值, 仪表名称, 编号, 仪表ID "
                                   "FROM 仪表参数 ORDER BY 排序, 仪表ID, ID"));
  ASSERT_TRUE(q.has_value());
  while (q->next())
    rows.push_back({FieldText(*q, 0), FieldText(*q, 1), FieldText(*q, 2), FieldText(*q, 3), FieldText(*q, 4),
                    FieldText(*q, 5), FieldText(*q, 6), FieldText(*q, 7), q->value(8).toInt()});
  ASSERT_EQ(rows.size(), 45u);
  std::vector<std::string> notReadBack;
  const auto bytes = WriteDeviceLibrary(rows, &notReadBack, ReadReplacements(*db_));

  const auto report = ExportCatalogue(*db_);
  ASSERT_TRUE(report.written);
  EXPECT_EQ(ReadBytes(folder_ / kLibraryExportFileName), bytes);
  EXPECT_EQ(report.notReadBack, notReadBack);
}

TEST_F(CatalogueFolder, ImportReplacesMetersAndTheirParameters) {
  ASSERT_TRUE(ImportLibraryFile(*db_).stored);
  Library({"Device  A", "Type    110001", "PV 2A01 1 R", "SV 2A02", "END", "DEVICE   END"});
  const auto report = ImportLibraryFile(*db_);
  ASSERT_TRUE(report.stored);
  EXPECT_EQ(report.message, "SV  参数数据导入出现错误！");
  EXPECT_EQ(Dump(),
            "1|A|110001|QM仪表协议|11|温控仪表|01|||\n"
            "1|1|PV|2|0A01|1|R|-1999|9999|\n"
            "2|1|SV|2|0A02|||-1999|9999|\n");
}

TEST_F(CatalogueFolder, ToolbarImportShowsOneMessageAndExports) {
  testsupport::FakeWindow window;
  const auto report = ImportCatalogue(*db_, window);
  EXPECT_TRUE(report.stored);
  EXPECT_EQ(window.messages, std::vector<std::string>{"数据库重置完毕！"});
  EXPECT_EQ(ReadBytes(folder_ / kLibraryExportFileName), sample_);
}

TEST_F(CatalogueFolder, ExcelExportReadsTheCatalogue) {
  ASSERT_TRUE(ImportLibraryFile(*db_).stored);
  struct Case {
    AddressTableKind kind;
    std::map<std::string, std::string> cells;
  };
  const Case cases[] = {
      {AddressTableKind::CurrentMeter,
       {{"A2", "通讯协议:  ModBus-RTU协议"}, {"A3", "Device  MR-500 电磁流量计"}, {"A6", "001"},
        {"B6", "瞬时流量"}, {"C6", "0000"}, {"D6", "4"}, {"E6", "3"}, {"F6", "R"},
        {"C15", "0110"}, {"A15", "010"}, {"A16", "END"}}},
      {AddressTableKind::EveryMeter,
       {{"C6", "40000"}, {"D6", "3"}, {"E6", "R"}, {"G6", "99999"}, {"A16", "END"}}},
  };
  for (const auto& c : cases) {
    const auto report = ExportExcel(*db_, "ModBus-RTU协议", "MR-500 电磁流量计", c.kind);
    ASSERT_TRUE(report.saved) << report.message;
    EXPECT_EQ(report.file, folder_ / kAutoSaveFolderName / "MR-500 电磁流量计参数地址表.xlsx");
    const auto sheet = testing::ReadSheet(report.file, "参数表");
    for (const auto& [cell, text] : c.cells) {
      SCOPED_TRACE(cell);
      EXPECT_EQ(sheet.count(cell) ? sheet.at(cell) : "(missing)", text);
    }
  }

  // The save folder's name taken by a file: the failure is reported.
  fs::remove_all(folder_ / kAutoSaveFolderName);
  WriteBytes(folder_ / kAutoSaveFolderName, "");
  const auto report = ExportExcel(*db_, "ModBus-RTU协议", "MR-500 电磁流量计",
                                  AddressTableKind::CurrentMeter);
  EXPECT_FALSE(report.saved);
  EXPECT_FALSE(report.message.empty());
}

TEST_F(CatalogueFolder, MetersWhoseNamesMapAlikeGetTheirOwnWorkbooks) {
  Library({"Device  A/B", "Type    110101", "PV 2A01 1 R", "END", "Device  A-B", "Type    110101",
           "SV 2A02 1 R", "END", "DEVICE   END"});
  ASSERT_TRUE(ImportLibraryFile(*db_).stored);
  const auto first = ExportExcel(*db_, "QM仪表协议", "A/B", AddressTableKind::EveryMeter);
  const auto second = ExportExcel(*db_, "QM仪表协议", "A-B", AddressTableKind::EveryMeter);
  ASSERT_TRUE(first.saved && second.saved);
  EXPECT_NE(first.file, second.file);
  EXPECT_EQ(testing::ReadSheet(first.file, "参数表").at("B6"), "PV");
  EXPECT_EQ(testing::ReadSheet(second.file, "参数表").at("B6"), "SV");
}

TEST(SeededCatalogue, ListsTheSampleMeters) {
  Catalogue db(PROGRAM_DIR);
  std::string status;
  ASSERT_TRUE(db.OpenDatabase(kLocalDatabase, status)) << db.LastMessage();
  auto q = db.Run(QStringLiteral("SELECT COUNT(DISTINCT 协议) FROM 仪表_名称 "
                                 "INNER JOIN 仪表_参数 ON 仪表_名称.仪表ID = 仪表_参数.仪表ID"));
  ASSERT_TRUE(q && q->next());
  EXPECT_EQ(q->value(0).toInt(), 6);
}

}  // namespace
}  // namespace catalogue

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
