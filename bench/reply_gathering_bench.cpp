// CPU of the communication cycle gathering one long QM reply that comes in
// pieces: every piece is appended and judged, and the whole reply is
// checked, logged and decoded once it ends. The time per byte stays the same
// whatever the reply's length (an end is looked for only in the new bytes),
// so a reply of the longest QM length costs no more per byte than a short one.
#include <benchmark/benchmark.h>

#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <string>

#include "fakes.h"
#include "mainwindow/storedsettings.h"
#include "paramrows.h"
#include "protocol/commstate.h"
#include "protocol/protocoltable.h"
#include "protocol/qm_routines.h"
#include "repeatedmain.h"

namespace {

// An RR answer of `bytes` bytes on the wire, its values all zero.
protocol::Bytes RrAnswer(std::size_t bytes) {
  std::string values(bytes - 8, '0');  // "@01RR", check code, CR
  const std::string frame = testsupport::QmFrame("01RR" + values);
  return protocol::Bytes(frame.begin(), frame.end());
}

// Timers that never tick: the bench hands the cycle its bytes itself, and
// no wait of the exchange runs out.
class StillTimers final : public mainwindow::CycleTimers {
 public:
  void SetEnabled(int timer, bool on) override { enabled_[static_cast<std::size_t>(timer)] = on; }
  bool Enabled(int timer) const override { return enabled_[static_cast<std::size_t>(timer)]; }
  void SetInterval(int timer, int ms) override { interval_[static_cast<std::size_t>(timer)] = ms; }
  int Interval(int timer) const override { return interval_[static_cast<std::size_t>(timer)]; }
  QDateTime Now() const override { return QDateTime(QDate(2024, 5, 6), QTime(10, 0, 0)); }
  void StartFrame(int, std::function<void()>) override {}
  void StopFrame() override {}

 private:
  std::array<bool, 3> enabled_{};
  std::array<int, 3> interval_{};
};

// The cycle as the window holds it, a QM meter chosen on ten rows.
struct GatheringCycle {
  GatheringCycle()
      : store(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat),
        settings(store),
        cycle({view, link, timers, settings, dir.path().toStdString()}) {
    auto& w = cycle.State();
    testsupport::LoadGridRows(w, std::vector<testsupport::ParamRow>(10, {"参数", "0010", "2", "RW"}), 11);
    w.MeterTypeCode = "1100";
    w.ProtocolCode = protocol::QmProtocol;
    w.ConMeterName = "仪表";
    w.CommandCode = 20;
    protocol::ConMeterAddr_Change(w);
  }
  QTemporaryDir dir;
  QSettings store;
  mainwindow::StoredSettings settings;
  cycletest::FakeClock clock;
  StillTimers timers;
  cycletest::FakeLink link{clock};
  cycletest::FakeView view;
  mainwindow::CommCycle cycle;
};

// range(0): the reply's bytes; range(1): bytes per receive event.
void BM_GatherQmReply(benchmark::State& state) {
  GatheringCycle g;
  auto& w = g.cycle.State();
  const protocol::Bytes reply = RrAnswer(static_cast<std::size_t>(state.range(0)));
  const auto piece = static_cast<std::size_t>(state.range(1));
  for (auto _ : state) {
    // What sending the request leaves: a wait, and the exchange's log head.
    w.CommState = protocol::kCommWaiting;
    w.CommLogText = "第 1 次\r\n";
    w.LogPane.clear();
    for (std::size_t at = 0; at < reply.size(); at += piece)
      g.cycle.MSComm1_OnComm(protocol::Bytes(reply.begin() + static_cast<std::ptrdiff_t>(at),
                                             reply.begin() + static_cast<std::ptrdiff_t>(std::min(at + piece, reply.size()))));
  }
  if (w.IncompleteCount + w.CheckErrorCount != 0 || w.CommState != protocol::kCommNextPoll)
    state.SkipWithError("the reply was not taken whole");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(reply.size()));
  // Seconds per byte (shown with its SI prefix: "12n" is 12 ns).
  state.counters["per_byte"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(reply.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GatherQmReply)
    ->ArgNames({"bytes", "piece"})
    ->Args({1'024, 16})
    ->Args({8'192, 16})
    ->Args({32'768, 16})
    ->Args({static_cast<std::int64_t>(protocol::kQmLongestReplyBytes), 16})
    ->Args({static_cast<std::int64_t>(protocol::kQmLongestReplyBytes), 1})
    ->Args({static_cast<std::int64_t>(protocol::kQmLongestReplyBytes), 4096})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunRepeated(argc, argv); }
