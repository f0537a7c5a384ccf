// Importing a device library of 50,000 and 500,000 parameter lines into the
// local catalogue, beside a bare SQLite insert of the same rows in one
// transaction (the floor any import can reach); the flow-meter edition's
// import of QM.Dev of as many lines into its own catalogue, beside the main
// program's import; and the export of a catalogue of 550,000 rows with its
// read-back report, beside a bare export writing the same bytes. The
// argument is the number of meters of 1000 lines each.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>

#include <cstdio>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "catalogue/database.h"
#include "catalogue/parametertables.h"
#include "catalogue/sqlscript.h"
#include "flowedition/flowcatalogue.h"
#include "pairtiming.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLinesPerMeter = 1000;  // a block holds at most 1000 lines

// The library in the main program's form, or in the edition's older form
// (three-digit device types, the four address characters as they stand).
std::string GeneratedLibrary(int meters, catalogue::LibraryForm form = catalogue::LibraryForm::Current) {
  const bool older = form == catalogue::LibraryForm::Older;
  std::vector<catalogue::ExportRow> rows;
  for (int m = 1; m <= meters; ++m) {
    const std::string meter = "测试仪表-" + std::to_string(m);
    const std::string type = m % 2 ? "110001" : "310203";
    for (int p = 0; p < kLinesPerMeter; ++p) {
      char address[8];
      std::snprintf(address, sizeof address, older ? "2%03X" : "20%03X", p);
      rows.push_back({"通道参数P" + std::to_string(p) + "值", address, "1", "RW", "-1999", "9999",
                      meter, older ? std::string() : type});
    }
  }
  return older ? catalogue::WriteOlderDeviceLibrary(rows) : catalogue::WriteDeviceLibrary(rows);
}

void RunScripts(const fs::path& file, std::initializer_list<const char*> scripts) {
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-setup"));
    db.setDatabaseName(QString::fromStdString(file.string()));
    db.open();
    for (const char* script : scripts) {
      QFile f(QString::fromUtf8(script));
      f.open(QIODevice::ReadOnly);
      catalogue::RunScript(db, QString::fromUtf8(f.readAll()));
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("bench-setup"));
}

// A program folder holding a fresh catalogue and the generated library, of
// the main program or of the edition.
struct Folder {
  fs::path path;
  Folder(const std::string& name, int meters, catalogue::LibraryForm form = catalogue::LibraryForm::Current)
      : path(fs::temp_directory_path() / name) {
    fs::remove_all(path);
    fs::create_directories(path);
    if (form == catalogue::LibraryForm::Older) {
      RunScripts(path / flowedition::kDatabaseFileName,
                 {SCHEMA_DIR "/base_sqlite.sql", FLOWEDITION_SCHEMA_DIR "/sqlite.sql", SCHEMA_DIR "/base_seed.sql",
                  FLOWEDITION_SCHEMA_DIR "/seed.sql"});
      std::ofstream(path / flowedition::kLibraryFileName, std::ios::binary) << GeneratedLibrary(meters, form);
    } else {
      RunScripts(path / catalogue::kLocalFileName,
                 {SCHEMA_DIR "/base_sqlite.sql", SCHEMA_DIR "/sqlite.sql", SCHEMA_DIR "/base_seed.sql",
                  SCHEMA_DIR "/seed.sql"});
      std::ofstream(path / catalogue::kLibraryFileName, std::ios::binary) << GeneratedLibrary(meters);
    }
  }
  ~Folder() { fs::remove_all(path); }
};

// The catalogue of a folder, open as its program opens it.
std::unique_ptr<catalogue::Catalogue> Open(const Folder& folder, catalogue::LibraryForm form) {
  auto db = form == catalogue::LibraryForm::Older
                ? std::make_unique<catalogue::Catalogue>(folder.path, std::string(flowedition::kDatabaseFileName))
                : std::make_unique<catalogue::Catalogue>(folder.path);
  std::string status;
  if (!db->OpenDatabase(catalogue::kLocalDatabase, status)) return nullptr;
  return db;
}

// The import of either program: the main one's of QM.ini, the edition's of
// QM.Dev into its own catalogue.
catalogue::ImportReport Import(catalogue::Catalogue& db, catalogue::LibraryForm form) {
  return form == catalogue::LibraryForm::Older ? flowedition::ImportLibraryFile(db) : catalogue::ImportLibraryFile(db);
}

void BM_Import(benchmark::State& state, catalogue::LibraryForm form) {
  const int meters = static_cast<int>(state.range(0));
  Folder folder("import-bench-catalogue", meters, form);
  const auto db = Open(folder, form);
  if (!db) {
    state.SkipWithError("the catalogue does not open");
    return;
  }
  for (auto _ : state) {
    const auto report = Import(*db, form);
    if (report.parameters != meters * kLinesPerMeter) state.SkipWithError(report.message.c_str());
  }
  state.SetItemsProcessed(state.iterations() * meters * kLinesPerMeter);
}

// Both imports of as many lines; "ratio" is the edition's time per line over
// the main program's.
void BM_EditionImportVsMainImport(benchmark::State& state) {
  const int meters = static_cast<int>(state.range(0));
  Folder mainFolder("import-bench-pair-main", meters);
  Folder editionFolder("import-bench-pair-edition", meters, catalogue::LibraryForm::Older);
  const auto mainDb = Open(mainFolder, catalogue::LibraryForm::Current);
  const auto editionDb = Open(editionFolder, catalogue::LibraryForm::Older);
  if (!mainDb || !editionDb) {
    state.SkipWithError("a catalogue does not open");
    return;
  }
  const auto run = [&](catalogue::Catalogue& db, catalogue::LibraryForm form) {
    const auto report = Import(db, form);
    if (report.parameters != meters * kLinesPerMeter) state.SkipWithError(report.message.c_str());
  };
  benchsupport::TimePair(
      state, "edition", [&] { run(*editionDb, catalogue::LibraryForm::Older); }, "main",
      [&] { run(*mainDb, catalogue::LibraryForm::Current); });
}

// The same rows through the C interface: prepared once, bound per row, in
// one transaction. A function of its own, so that an instruction count
// (callgrind --toggle-collect) can take it alone.
[[gnu::noinline]] bool BareInsert(sqlite3* raw, const catalogue::ParsedLibrary& library) {
  // Binds `values` as texts to the parameters from `first` on.
  auto texts = [](sqlite3_stmt* s, int first, std::initializer_list<const std::string*> values) {
    for (const std::string* v : values)
      sqlite3_bind_text(s, first++, v->data(), static_cast<int>(v->size()), SQLITE_STATIC);
  };
  sqlite3_exec(raw, "BEGIN; DELETE FROM 仪表_参数; DELETE FROM 仪表_名称;", nullptr, nullptr, nullptr);
  sqlite3_stmt* meters = nullptr;
  sqlite3_stmt* params = nullptr;
  sqlite3_prepare_v2(raw, catalogue::kCatalogueTables.insertMeter, -1, &meters, nullptr);
  sqlite3_prepare_v2(raw, catalogue::kCatalogueTables.insertParameter, -1, &params, nullptr);
  for (const auto& m : library.meters) {
    sqlite3_bind_int(meters, 1, m.meterId);
    texts(meters, 2, {&m.name, &m.typeCode, &m.protocolName, &m.code, &m.category, &m.categoryId});
    sqlite3_step(meters);
    sqlite3_reset(meters);
    for (const auto& p : m.parameters) {
      sqlite3_bind_int(params, 1, p.id);
      sqlite3_bind_int(params, 2, m.meterId);
      texts(params, 3, {&p.name, &p.width, &p.address, &p.decimalPoint, &p.attribute, &p.lowerLimit,
                        &p.upperLimit});
      sqlite3_step(params);
      sqlite3_reset(params);
    }
  }
  sqlite3_finalize(meters);
  sqlite3_finalize(params);
  return sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

using SqliteHandle = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;

// The folder's catalogue file opened straight through SQLite, with the
// foreign keys the catalogue's own connection turns on.
SqliteHandle OpenBare(const Folder& folder) {
  sqlite3* raw = nullptr;
  sqlite3_open((folder.path / catalogue::kLocalFileName).c_str(), &raw);
  SqliteHandle db(raw, sqlite3_close);
  sqlite3_exec(raw, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  return db;
}

void BM_BareSqliteInsert(benchmark::State& state) {
  const int meters = static_cast<int>(state.range(0));
  Folder folder("import-bench-bare", meters);
  const auto bytes = GeneratedLibrary(meters);
  const auto library = catalogue::ParseDeviceLibrary(bytes, {}, {});
  const auto db = OpenBare(folder);
  for (auto _ : state)
    if (!BareInsert(db.get(), library)) state.SkipWithError(sqlite3_errmsg(db.get()));
  state.SetItemsProcessed(state.iterations() * meters * kLinesPerMeter);
}

// The import of QM.ini (reading, code-page check, parsing, storing) beside
// the bare insert of the rows it stores, each into a catalogue of its own.
// "cpu_ratio" is the figure to quote: the CPU time of the thread, the
// kernel's part ("import_sys", "bare_sys") included.
void BM_ImportVsBareInsert(benchmark::State& state) {
  const int meters = static_cast<int>(state.range(0));
  Folder importFolder("import-bench-vs-import", meters);
  Folder bareFolder("import-bench-vs-bare", meters);
  const auto db = Open(importFolder, catalogue::LibraryForm::Current);
  const auto bytes = GeneratedLibrary(meters);
  const auto library = catalogue::ParseDeviceLibrary(bytes, {}, {});
  const auto bare = OpenBare(bareFolder);
  sqlite3* raw = bare.get();
  if (!db) {
    state.SkipWithError("the catalogue does not open");
    return;
  }
  benchsupport::TimePair(
      state, "import",
      [&] {
        const auto report = catalogue::ImportLibraryFile(*db);
        if (report.parameters != meters * kLinesPerMeter) state.SkipWithError(report.message.c_str());
      },
      "bare",
      [&] {
        if (!BareInsert(raw, library)) state.SkipWithError(sqlite3_errmsg(raw));
      });
}

// UTF-8 text to code page 936 through iconv.
class ToCodePage936 {
 public:
  ToCodePage936() : cd_(iconv_open("CP936", "UTF-8")) {}
  ~ToCodePage936() { iconv_close(cd_); }
  ToCodePage936(const ToCodePage936&) = delete;
  ToCodePage936& operator=(const ToCodePage936&) = delete;
  // Appends `text` converted; returns the bytes appended.
  std::size_t Append(std::string& out, const char* text, std::size_t size) {
    const std::size_t before = out.size();
    out.resize(before + size * 2);
    char* in = const_cast<char*>(text);
    char* dst = out.data() + before;
    std::size_t inLeft = size, outLeft = size * 2;
    iconv(cd_, &in, &inLeft, &dst, &outLeft);
    out.resize(before + size * 2 - outLeft);
    return out.size() - before;
  }

 private:
  iconv_t cd_;
};

// The export's file made the plainest way: the saved query through SQLite's
// own interface, each row laid out in the fixed columns of the file (the
// name padded to 40 bytes of the code page, the values to 6, 6, 12 and 12
// characters), converted to code page 936 and written to `file`. No report.
[[gnu::noinline]] bool BareExport(sqlite3* raw, const fs::path& file) {
  sqlite3_stmt* rows = nullptr;
  if (sqlite3_prepare_v2(raw,
                         "SELECT 参数名称, 合成地址, 小数点, 属性, 下限值, 上限值, 仪表名称, 编号 "
                         "FROM 仪表参数 ORDER BY 排序, 仪表ID, ID",
                         -1, &rows, nullptr) != SQLITE_OK)
    return false;
  ToCodePage936 convert;
  std::string out;
  auto text = [&](int column) {
    return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(rows, column)),
                            static_cast<std::size_t>(sqlite3_column_bytes(rows, column)));
  };
  auto field = [&](std::string_view value, std::size_t width) {
    const std::size_t bytes = convert.Append(out, value.data(), value.size());
    if (bytes < width) out.append(width - bytes, ' ');
  };
  std::string meter;
  bool first = true;
  int number = 0;
  while (sqlite3_step(rows) == SQLITE_ROW) {
    if (first || text(6) != meter) {
      if (!first) out += "END\r\n\r\n";
      first = false;
      meter = text(6);
      number = 1;
      out += "Device  ";
      field(meter, 0);
      out += "\r\nType    ";
      field(text(7), 0);
      out += "\r\n";
    }
    char lineNumber[16];
    std::snprintf(lineNumber, sizeof lineNumber, "%03d  ", number++);
    out += lineNumber;
    field(text(0), 40);
    const auto address = text(1);
    out += address.substr(0, 1);
    out += address.substr(2);
    out += "    ";
    field(text(2), 6);
    field(text(3), 6);
    field(text(4), 12);
    field(text(5), 12);
    out += "\r\n";
  }
  sqlite3_finalize(rows);
  out += "END\r\nDEVICE   END\r\n";
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  return std::fclose(f) == 0 && written;
}

// The export after an import of 550,000 lines (what the import runs once
// its message is closed), beside the bare export of the same rows. Both
// files must hold the same bytes. "cpu_ratio" is the figure to quote, with
// the page faults of each side beside it: a fresh page costs some 15 us on
// a virtual machine, and which side meets fresh memory depends on what the
// allocator kept from the iteration before. The work alone, with no fresh
// memory on either side:
//   GLIBC_TUNABLES=glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=4294967295
//     import_bench --benchmark_filter='ExportVsBareExport/550'
// (both sides then meet no faults after the first iteration).
void BM_ExportVsBareExport(benchmark::State& state) {
  const int meters = static_cast<int>(state.range(0));
  Folder folder("import-bench-export", meters);
  const auto db = Open(folder, catalogue::LibraryForm::Current);
  if (!db || catalogue::ImportLibraryFile(*db).parameters != meters * kLinesPerMeter) {
    state.SkipWithError("the catalogue does not fill");
    return;
  }
  sqlite3* raw = nullptr;
  sqlite3_open_v2((folder.path / catalogue::kLocalFileName).c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> bare(raw, sqlite3_close);
  const auto bareFile = folder.path / "bare.ini";
  const auto exportFile = folder.path / catalogue::kLibraryExportFileName;
  const auto exported = catalogue::ExportCatalogue(*db);
  if (!exported.written || !exported.notReadBack.empty() || !BareExport(raw, bareFile) ||
      catalogue::ReadWholeFile(bareFile) != catalogue::ReadWholeFile(exportFile)) {
    state.SkipWithError("the export and the bare export differ");
    return;
  }
  benchsupport::TimePair(
      state, "export",
      [&] {
        if (!catalogue::ExportCatalogue(*db).written) state.SkipWithError("the export failed");
      },
      "bare",
      [&] {
        if (!BareExport(raw, bareFile)) state.SkipWithError("the bare export failed");
      });
}

// Reading and parsing alone, for where the import's time goes.
void BM_Parse(benchmark::State& state, catalogue::LibraryForm form) {
  const int meters = static_cast<int>(state.range(0));
  const auto bytes = GeneratedLibrary(meters, form);
  for (auto _ : state)
    benchmark::DoNotOptimize(form == catalogue::LibraryForm::Older ? flowedition::ParseDeviceLibrary(bytes, {})
                                                                    : catalogue::ParseDeviceLibrary(bytes, {}, {}));
  state.SetItemsProcessed(state.iterations() * meters * kLinesPerMeter);
}

// 50 and 500 meters: 50,000 and 500,000 parameter lines. Instruction counts
// of one import and one bare insert at 500 meters:
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='catalogue::ImportLibraryFile*' (or '*BareInsert*', or
//     'flowedition::ImportLibraryFile*' for the edition's import)
//     import_bench --benchmark_filter=.../500 --benchmark_min_time=0 (one iteration)
BENCHMARK_CAPTURE(BM_Import, LibraryFile, catalogue::LibraryForm::Current)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Import, EditionLibraryFile, catalogue::LibraryForm::Older)
    ->Arg(50)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond);
// An even number of iterations: each side goes first as often, and so
// meets fresh memory as often.
BENCHMARK(BM_EditionImportVsMainImport)->Arg(50)->Arg(500)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSqliteInsert)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportVsBareInsert)->Arg(50)->Arg(500)->Iterations(4)->Unit(benchmark::kMillisecond);
// 55 and 550 meters. Instruction counts of five exports of 55,000 rows and
// of five bare exports (one of each before the timed pairs, which check
// that both write the same bytes):
//   valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='catalogue::ExportCatalogue(catalogue::Catalogue&)'
//     --toggle-collect='(anonymous namespace)::BareExport(sqlite3*, std::filesystem::__cxx11::path const&)'
//     import_bench --benchmark_filter='ExportVsBareExport/55/'
BENCHMARK(BM_ExportVsBareExport)->Arg(55)->Arg(550)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parse, Library, catalogue::LibraryForm::Current)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parse, EditionLibrary, catalogue::LibraryForm::Older)
    ->Arg(50)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the SQL drivers are plug-ins
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
