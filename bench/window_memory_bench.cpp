// The real main window's memory while a meter misbehaves for minutes:
// Velmora shown offscreen on a copy of the seeded catalogue, polling the QM
// meter QM-8010 with RD at a delay of 100 ms over a pseudo-terminal. The
// meter is a process of its own (this program started again with --meter),
// so that this process holds the window alone:
//   - an endless sender: digits at a steady rate, never a CR or LF, whatever
//     it is asked (960 bytes/s is a line at 9600 baud, 11520 at 115200);
//   - a silent meter: it reads every request and answers none.
// Each run polls for WINDOW_MEMORY_SECONDS (300 unless set) and samples the
// process's resident memory and the heap in use every 10 s.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "benchwindow.h"
#include "ptywire.h"
#include "serialpeer.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kMeterOption = "--meter";
constexpr int kSampleMs = 10'000;

// This program's own file (see window_bench.cpp).
// The meter on the master end `fd`: requests are read and dropped; with a
// rate, digits go out in tenths of a second for ever (an endless sender).
int ServeAsMeter(int fd, long bytesPerSecond) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  const std::string chunk = "@01RD" + std::string(static_cast<std::size_t>(std::max(bytesPerSecond / 10, 6L)) - 5, '5');
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    std::uint8_t buffer[256];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    if (bytesPerSecond > 0) {
      // A line that backs up drops what does not fit, as a meter's wire would.
      [[maybe_unused]] const ssize_t n = write(fd, chunk.data(), chunk.size());
      next += std::chrono::milliseconds(100);
      std::this_thread::sleep_until(next);
    } else {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, -1);
    }
  }
}

int RunSeconds() {
  const char* text = std::getenv("WINDOW_MEMORY_SECONDS");
  const int seconds = text ? std::atoi(text) : 300;
  return seconds > 0 ? seconds : 300;
}

class MisbehavedMeterWindow {
 public:
  MisbehavedMeterWindow(long bytesPerSecond, bool hexLog)
      : meter_({benchwindow::ThisProgram(), kMeterOption, std::to_string(line_.MasterFd()), std::to_string(bytesPerSecond)}) {
    mainwindow::WindowSetup setup = folder_.Setup();
    window_ = std::make_unique<mainwindow::CommConnectWindow>(setup);
    window_->show();
    if (!window_->Form_Activate()) throw std::runtime_error("start-up refused");
    auto& w = window_->Cycle().State();
    w.CommandCode = 10;  // RD
    w.ShowMode = hexLog ? protocol::kShowHex : protocol::kShowCharacters;
    window_->Cycle().ToolbarCommand(mainwindow::kRunButton);
  }
  ~MisbehavedMeterWindow() {
    window_->Cycle().ToolbarCommand(mainwindow::kRunButton);
    window_->close();
  }
  const protocol::CommConnect& State() const { return window_->Cycle().State(); }

 private:
  testsupport::PtyPair line_;
  testsupport::PeerProcess meter_;
  // Delay 100 ms, address 1, the QM protocol (option 0) and its first meter.
  benchwindow::ProgramFolder folder_{line_.SlavePath(), QStringLiteral("100 1 16 0 0 1")};
  std::unique_ptr<mainwindow::CommConnectWindow> window_;
};

void BM_WindowMemory(benchmark::State& state) {
  const long bytesPerSecond = static_cast<long>(state.range(0));
  const int seconds = RunSeconds();
  for (auto _ : state) {
    MisbehavedMeterWindow window(bytesPerSecond, state.range(1) != 0);
    QElapsedTimer clock;
    clock.start();
    std::vector<double> resident{benchwindow::ResidentMb()}, heap{benchwindow::HeapInUseMb()};
    std::size_t largestPane = 0;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
      resident.push_back(benchwindow::ResidentMb());
      heap.push_back(benchwindow::HeapInUseMb());
    });
    sample.start(kSampleMs);
    QTimer pane;
    QObject::connect(&pane, &QTimer::timeout, [&] { largestPane = std::max(largestPane, window.State().LogPane.size()); });
    pane.start(100);
    cycletest::WaitFor([&] { return clock.elapsed() >= 1000LL * seconds; }, std::chrono::seconds(seconds + 10));

    const auto& w = window.State();
    state.counters["exchanges"] = static_cast<double>(w.CommCount);
    state.counters["incomplete"] = static_cast<double>(w.IncompleteCount);
    state.counters["no_reply"] = static_cast<double>(w.NoReplyCount);
    state.counters["pane_max_KB"] = static_cast<double>(largestPane) / 1e3;
    state.counters["rss_start_MB"] = resident.front();
    state.counters["rss_1min_MB"] = resident[std::min<std::size_t>(6, resident.size() - 1)];
    state.counters["rss_end_MB"] = resident.back();
    state.counters["rss_max_MB"] = *std::max_element(resident.begin(), resident.end());
    state.counters["heap_start_MB"] = heap.front();
    state.counters["heap_1min_MB"] = heap[std::min<std::size_t>(6, heap.size() - 1)];
    state.counters["heap_end_MB"] = heap.back();
    state.counters["heap_max_MB"] = *std::max_element(heap.begin(), heap.end());
  }
}
// sender_Bps 0 is the silent meter; hex_log 1 shows frames as hex groups
// (three characters a byte) in the log pane, 0 as characters.
BENCHMARK(BM_WindowMemory)
    ->ArgNames({"sender_Bps", "hex_log"})
    ->Args({960, 0})
    ->Args({11520, 0})
    ->Args({11520, 1})
    ->Args({0, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], kMeterOption) == 0) return ServeAsMeter(std::atoi(argv[2]), std::atol(argv[3]));
  return benchwindow::RunWindowBenchmarks(argc, argv);
}
