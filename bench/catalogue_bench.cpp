// Listing 1,000 meters and loading a 2,000-parameter meter into the grid
// model, each beside the bare query of the same rows on the same local
// catalogue, so the cost of the model shows as a ratio. The program runs
// every benchmark 5 times in random order unless told otherwise; the
// "...VsBareQuery" pairs time both sides in each iteration, one after the
// other, so that a load on the machine falls on both alike; their counter
// "ratio" is the figure to quote. The grid load is also timed in a fresh
// process, as a user meets it after starting the program: a warmed loop
// hides what the first loads of a process cost.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "catalogue/database.h"
#include "catalogue/meterlist.h"
#include "fakewindow.h"
#include "pairtiming.h"
#include "repeatedmain.h"

namespace {

constexpr int kMeters = 1000;
constexpr int kBigMeterParams = 2000;
const char* const kListProtocol = "ModBus-RTU协议";
const char* const kBigMeter = "大表";

const QString kListQuery = QStringLiteral(
    "SELECT DISTINCT 仪表_名称.仪表名称, 仪表_名称.协议, 仪表_名称.仪表ID, 仪表_名称.编号, 仪表_名称.类别ID "
    "FROM 仪表_名称 INNER JOIN 仪表_参数 ON 仪表_名称.仪表ID = 仪表_参数.仪表ID "
    "WHERE 仪表_名称.协议 = ? ORDER BY 仪表_名称.仪表名称, 仪表_名称.仪表ID");
// The rows the grid shows, the fields it shows and the type code: what any
// load of the grid has to read.
const QString kParamQuery = QStringLiteral(
    "SELECT 仪表_参数.参数名称, 仪表_参数.地址, 仪表_参数.长度, 仪表_参数.属性, 仪表_参数.小数点, 仪表_名称.编号 "
    "FROM 仪表_名称 INNER JOIN 仪表_参数 ON 仪表_名称.仪表ID = 仪表_参数.仪表ID "
    "WHERE 仪表_名称.仪表名称 = ? ORDER BY 仪表_参数.ID");
constexpr std::initializer_list<int> kParamFields = {0, 1, 2, 3, 4, 5};

// One local catalogue for the whole run.
class BenchCatalogue {
 public:
  BenchCatalogue() {
    std::filesystem::copy_file(CATALOGUE_LOCAL_FILE,
                               std::filesystem::path(dir_.path().toStdString()) / catalogue::kLocalFileName);
    db_ = std::make_unique<catalogue::Catalogue>(dir_.path().toStdString());
    std::string status;
    if (!db_->OpenDatabase(catalogue::kLocalDatabase, status)) std::abort();
    catalogue::Transaction transaction(*db_);
    int paramId = 1;
    const auto addMeter = [&](int id, const QString& name, const QString& protocol, int params) {
      db_->Execute(QStringLiteral("INSERT INTO 仪表_名称 (仪表ID, 仪表名称, 编号, 协议, 编码, 类别, 类别ID) "
                                  "VALUES (?, ?, '310101', ?, '31', '类别', '01')"),
                   {id, name, protocol});
      for (int p = 0; p < params; ++p)
        db_->Execute(QStringLiteral("INSERT INTO 仪表_参数 (ID, 仪表ID, 参数名称, 长度, 地址, 小数点, 属性, "
                                    "下限值, 上限值) VALUES (?, ?, ?, '2', ?, '0', 'RW', '-1999', '9999')"),
                     {paramId++, id, QStringLiteral("参数%1").arg(p), QStringLiteral("0%1").arg(p % 4096, 3, 16, QLatin1Char('0'))});
    };
    for (int m = 1; m <= kMeters; ++m)
      addMeter(m, QStringLiteral("仪表%1").arg(m, 4, 10, QLatin1Char('0')), QString::fromUtf8(kListProtocol), 1);
    addMeter(kMeters + 1, QString::fromUtf8(kBigMeter), QStringLiteral("QM仪表协议"), kBigMeterParams);
    transaction.Commit();
  }
  catalogue::Catalogue& Db() { return *db_; }
  QString Folder() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<catalogue::Catalogue> db_;
};

BenchCatalogue& Shared() {
  static BenchCatalogue catalogue;
  return catalogue;
}

// Reads every row's fields as the procedures do, and nothing else.
int ReadRows(catalogue::Catalogue& db, const QString& sql, const QString& key,
             std::initializer_list<int> fields) {
  int rows = 0;
  if (auto query = db.Run(sql, {key})) {
    while (query->next()) {
      for (int f : fields) benchmark::DoNotOptimize(catalogue::FieldText(*query, f));
      ++rows;
    }
  }
  return rows;
}

void BM_FillMeterList(benchmark::State& state) {
  auto& db = Shared().Db();
  testsupport::Bench bench;
  catalogue::CatalogueControls controls;
  controls.ConCommTypeList = kListProtocol;
  for (auto _ : state) {
    catalogue::FillMeterList(db, bench.w, controls);
    benchmark::DoNotOptimize(controls.ConMeterNameList.data());
  }
  if (controls.ConMeterNameList.size() != kMeters) state.SkipWithError("wrong meter count");
}
BENCHMARK(BM_FillMeterList)->Unit(benchmark::kMillisecond);

void BM_MeterListBareQuery(benchmark::State& state) {
  auto& db = Shared().Db();
  for (auto _ : state)
    if (ReadRows(db, kListQuery, QString::fromUtf8(kListProtocol), {0, 3}) != kMeters)
      state.SkipWithError("wrong meter count");
}
BENCHMARK(BM_MeterListBareQuery)->Unit(benchmark::kMillisecond);

void BM_LoadParamGrid(benchmark::State& state) {
  auto& db = Shared().Db();
  testsupport::Bench bench;
  catalogue::CatalogueControls controls;
  bench.w.ConMeterName = kBigMeter;
  for (auto _ : state) catalogue::ConMeterName_Click(db, bench.w, controls);
  if (bench.w.Grid.Rows() != kBigMeterParams + 1) state.SkipWithError("wrong row count");
}
BENCHMARK(BM_LoadParamGrid)->Unit(benchmark::kMillisecond);

void BM_ParamGridBareQuery(benchmark::State& state) {
  auto& db = Shared().Db();
  for (auto _ : state)
    if (ReadRows(db, kParamQuery, QString::fromUtf8(kBigMeter), kParamFields) != kBigMeterParams)
      state.SkipWithError("wrong row count");
}
BENCHMARK(BM_ParamGridBareQuery)->Unit(benchmark::kMillisecond);

void BM_LoadParamGridVsBareQuery(benchmark::State& state) {
  auto& db = Shared().Db();
  testsupport::Bench bench;
  catalogue::CatalogueControls controls;
  bench.w.ConMeterName = kBigMeter;
  benchsupport::TimePair(
      state, "model", [&] { catalogue::ConMeterName_Click(db, bench.w, controls); }, "bare",
      [&] { ReadRows(db, kParamQuery, QString::fromUtf8(kBigMeter), kParamFields); });
  if (bench.w.Grid.Rows() != kBigMeterParams + 1) state.SkipWithError("wrong row count");
}
BENCHMARK(BM_LoadParamGridVsBareQuery)->Unit(benchmark::kMillisecond);

void BM_FillMeterListVsBareQuery(benchmark::State& state) {
  auto& db = Shared().Db();
  testsupport::Bench bench;
  catalogue::CatalogueControls controls;
  controls.ConCommTypeList = kListProtocol;
  benchsupport::TimePair(
      state, "model", [&] { catalogue::FillMeterList(db, bench.w, controls); }, "bare",
      [&] { ReadRows(db, kListQuery, QString::fromUtf8(kListProtocol), {0, 3}); });
  if (controls.ConMeterNameList.size() != kMeters) state.SkipWithError("wrong meter count");
}
BENCHMARK(BM_FillMeterListVsBareQuery)->Unit(benchmark::kMillisecond);

// The argument that makes the program a fresh process timing grid loads.
constexpr std::string_view kFreshLoadsFlag = "--fresh-process-loads";
constexpr int kFreshPairs = 4;

// In a process of its own, on the catalogue of `folder`, as the program
// meets it: start-up lists the meters of a protocol and loads the first
// (a small one), and one bare query runs untimed, so that both sides find
// the database file read and the driver ready. Then kFreshPairs loads of
// the large meter and bare queries in alternating order. Prints the
// milliseconds of the first load and its bare query, then of the others.
int FreshProcessLoads(const char* folder) {
  catalogue::Catalogue db(folder);
  std::string status;
  if (!db.OpenDatabase(catalogue::kLocalDatabase, status)) return 1;
  testsupport::Bench bench;
  catalogue::CatalogueControls controls;
  controls.ConCommTypeList = kListProtocol;
  catalogue::FillMeterList(db, bench.w, controls);
  const auto bare = [&] { return ReadRows(db, kParamQuery, QString::fromUtf8(kBigMeter), kParamFields); };
  if (bare() != kBigMeterParams) return 1;
  bench.w.ConMeterName = kBigMeter;
  using Clock = std::chrono::steady_clock;
  Clock::duration modelTime[2]{}, bareTime[2]{};  // [0] the first pair, [1] the others
  for (int pair = 0; pair < kFreshPairs; ++pair) {
    for (int side = 0; side < 2; ++side) {
      const bool timingModel = (side == 0) == (pair % 2 == 0);
      const auto start = Clock::now();
      if (timingModel) catalogue::ConMeterName_Click(db, bench.w, controls);
      else bare();
      (timingModel ? modelTime : bareTime)[pair == 0 ? 0 : 1] += Clock::now() - start;
    }
  }
  if (bench.w.Grid.Rows() != kBigMeterParams + 1) return 1;
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::printf("%.6f %.6f %.6f %.6f\n", ms(modelTime[0]), ms(bareTime[0]), ms(modelTime[1]), ms(bareTime[1]));
  return 0;
}

// Each iteration starts the program afresh and adds up what it timed:
// "ratio" over all loads, "first_ratio" of the first load of the large meter
// in each process (the grid grows to hold it), "later_ratio" of the others.
void BM_LoadParamGridFreshProcess(benchmark::State& state) {
  const QString folder = Shared().Folder();
  double sums[4] = {};  // first model, first bare, later model, later bare
  for (auto _ : state) {
    QProcess child;
    child.start(QStringLiteral("/proc/self/exe"), {QString::fromUtf8(kFreshLoadsFlag.data()), folder});
    double t[4] = {};
    if (!child.waitForFinished(-1) || child.exitCode() != 0 ||
        std::sscanf(child.readAllStandardOutput().constData(), "%lf %lf %lf %lf", &t[0], &t[1], &t[2], &t[3]) != 4) {
      state.SkipWithError("the fresh process failed");
      return;
    }
    for (int i = 0; i < 4; ++i) sums[i] += t[i];
  }
  const double loads = static_cast<double>(state.iterations()) * kFreshPairs;
  state.counters["model_ms"] = (sums[0] + sums[2]) / loads;
  state.counters["bare_ms"] = (sums[1] + sums[3]) / loads;
  state.counters["ratio"] = (sums[0] + sums[2]) / (sums[1] + sums[3]);
  state.counters["first_ratio"] = sums[0] / sums[1];
  state.counters["later_ratio"] = sums[2] / sums[3];
}
// Ten processes per repetition: one alone says little on a busy machine.
BENCHMARK(BM_LoadParamGridFreshProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && argv[1] == kFreshLoadsFlag) {
    QCoreApplication app(argc, argv);
    return FreshProcessLoads(argv[2]);
  }
  return benchsupport::RunRepeated(argc, argv);
}
