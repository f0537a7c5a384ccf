// How late the real main window shows each reply: Velmora shown (offscreen,
// or on the X server DISPLAY names when QT_QPA_PLATFORM=xcb), on a copy of
// the seeded catalogue, polling the scripted QM meter over a
// pseudo-terminal at a delay of 20 and 100 ms for half a minute each, and
// of 500, 1000 and 2000 ms for a minute or more each. The lag of an exchange
// runs from the reply's last bytes reaching the window's port to the first
// paint of the statistics line that counts that exchange (or a later one:
// exchanges that end within one frame are painted together).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "benchwindow.h"
#include "mainwindow/qtadapters.h"
#include "ptywire.h"
#include "scriptedmeter.h"

namespace {

// The window's port, noting when bytes reach it.
class TimedLink final : public mainwindow::SerialLink {
 public:
  explicit TimedLink(const QElapsedTimer& clock) : clock_(clock) {
    port_.SetReceiver([this](const protocol::Bytes& bytes) {
      const std::int64_t at = clock_.nsecsElapsed();
      Deliver(bytes);
      if (onDelivered) onDelivered(at);
    });
    port_.SetErrorHandler([this](const std::string& text) { ReportError(text); });
  }
  bool Open(const std::string& device, const mainwindow::PortSettings& settings) override {
    return port_.Open(device, settings);
  }
  void Close() override { port_.Close(); }
  bool IsOpen() const override { return port_.IsOpen(); }
  void ClearInput() override { port_.ClearInput(); }
  bool Write(const protocol::Bytes& bytes) override { return port_.Write(bytes); }

  std::function<void(std::int64_t arrivedNs)> onDelivered;

 private:
  const QElapsedTimer& clock_;
  mainwindow::QtSerialLink port_;
};

// The count a statistics line shows: "总计通讯: n 次..."; -1 for another text.
long CountIn(const QString& line) {
  static const QString head = QStringLiteral("总计通讯: ");
  if (!line.startsWith(head)) return -1;
  bool ok = false;
  const long n = line.mid(head.size()).section(QLatin1Char(' '), 0, 0).toLong(&ok);
  return ok ? n : -1;
}

// Paints of the statistics line, by the count they showed first.
class PaintWatch final : public QObject {
 public:
  PaintWatch(QLabel& label, const QElapsedTimer& clock) : label_(label), clock_(clock) {
    label_.installEventFilter(this);
  }
  std::map<long, std::int64_t> firstPaintNs;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &label_ && event->type() == QEvent::Paint)
      firstPaintNs.try_emplace(CountIn(label_.text()), clock_.nsecsElapsed());
    return false;
  }

 private:
  QLabel& label_;
  const QElapsedTimer& clock_;
};

class PollingWindow {
 public:
  explicit PollingWindow(int delayMs)
      // The QM protocol (option 0) and its first meter, QM-8010 at address 1.
      : folder_(wire_.NearPath(), QStringLiteral("%1 1 16 0 0 1").arg(delayMs)), link_(clock_) {
    clock_.start();
    mainwindow::WindowSetup setup = folder_.Setup();
    setup.link = &link_;
    window_ = std::make_unique<mainwindow::CommConnectWindow>(setup);
    window_->show();
    if (!window_->Form_Activate()) throw std::runtime_error("start-up refused");
    if (!meter_.Ready()) throw std::runtime_error("the meter did not start");
    auto* statistics = window_->findChild<QLabel*>(QStringLiteral("ConCommMessage2"));
    if (!statistics) throw std::runtime_error("no statistics line");
    paints_ = std::make_unique<PaintWatch>(*statistics, clock_);
    link_.onDelivered = [this](std::int64_t at) {
      const auto& w = window_->Cycle().State();
      if (w.CommState == protocol::kCommNextPoll && !endNs_.contains(w.CommCount)) endNs_[w.CommCount] = at;
    };
    window_->Cycle().State().CommandCode = 10;  // RD
    window_->Cycle().ToolbarCommand(mainwindow::kRunButton);
  }
  ~PollingWindow() {
    window_->Cycle().ToolbarCommand(mainwindow::kRunButton);
    window_->close();
  }

  // Runs the event loop until the next exchange has ended and a line that
  // counts it has been painted (or a second has passed without that paint).
  void NextExchange() {
    const auto& w = window_->Cycle().State();
    const std::int64_t next = w.CommCount + 1;
    cycletest::WaitFor([&] { return w.CommCount >= next && w.CommState == protocol::kCommNextPoll; },
                       std::chrono::seconds(30));
    const long counted = w.CommCount;
    cycletest::WaitFor([&] { return paints_->firstPaintNs.lower_bound(counted) != paints_->firstPaintNs.end(); },
                       std::chrono::seconds(1));
  }

  // Milliseconds from each reply to the first paint that counts it.
  std::vector<double> LagsMs() const {
    std::vector<double> lags;
    for (const auto& [count, endNs] : endNs_) {
      const auto paint = paints_->firstPaintNs.lower_bound(static_cast<long>(count));
      if (paint != paints_->firstPaintNs.end()) lags.push_back(static_cast<double>(paint->second - endNs) / 1e6);
    }
    return lags;
  }
  const protocol::CommConnect& State() const { return window_->Cycle().State(); }

 private:
  QElapsedTimer clock_;
  cycletest::PtyWire wire_;
  testsupport::ScriptedQmMeter meter_{wire_.FarPath(), {"--address", "1", "--rd", "D2040180"},
                                      QDir::tempPath().toStdString()};
  benchwindow::ProgramFolder folder_;
  TimedLink link_;
  std::unique_ptr<mainwindow::CommConnectWindow> window_;
  std::unique_ptr<PaintWatch> paints_;
  std::map<std::int64_t, std::int64_t> endNs_;  // by count: when its reply ended
};

void BM_ReplyToScreen(benchmark::State& state) {
  PollingWindow window(static_cast<int>(state.range(0)));
  for (auto _ : state) window.NextExchange();
  std::vector<double> lags = window.LagsMs();
  std::sort(lags.begin(), lags.end());
  const auto& w = window.State();
  state.counters["exchanges"] = static_cast<double>(w.CommCount);
  state.counters["painted"] = static_cast<double>(lags.size());
  state.counters["faulty"] = static_cast<double>(w.CheckErrorCount + w.NoReplyCount + w.IncompleteCount);
  if (lags.empty()) return;
  double sum = 0;
  for (double lag : lags) sum += lag;
  state.counters["lag_mean_ms"] = sum / static_cast<double>(lags.size());
  state.counters["lag_p50_ms"] = lags[lags.size() / 2];
  state.counters["lag_p95_ms"] = lags[lags.size() * 95 / 100];
  state.counters["lag_max_ms"] = lags.back();
  state.counters["over_50ms"] =
      static_cast<double>(std::count_if(lags.begin(), lags.end(), [](double lag) { return lag > 50; }));
}
// Half a minute of fast polling, and a minute or more of slow polling, at
// each delay: one iteration per exchange.
BENCHMARK(BM_ReplyToScreen)->ArgName("delay_ms")->Arg(20)->Iterations(600)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReplyToScreen)->ArgName("delay_ms")->Arg(100)->Iterations(250)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReplyToScreen)->ArgName("delay_ms")->Arg(500)->Iterations(122)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReplyToScreen)->ArgName("delay_ms")->Arg(1000)->Iterations(62)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReplyToScreen)->ArgName("delay_ms")->Arg(2000)->Iterations(32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return benchwindow::RunWindowBenchmarks(argc, argv); }
