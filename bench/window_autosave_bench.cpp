// The real main window polling with "自动保存记录" ticked, into a folder that
// takes the saves and into one that refuses them (a plain file named
// 自动保存通讯记录 in the program folder), side by side: Velmora shown
// offscreen on a copy of the seeded catalogue, polling the QM meter QM-8010
// with RR over a pseudo-terminal. The meter is a process of its own (this
// program started again with --qm-meter) whose RR answers carry the 200
// values of a 200-row meter, so that a pane that were never emptied would
// pass its 1 MiB room after some 1,100 exchanges. Each run first polls 1,500
// exchanges at a delay of 1 ms, then times 100 at a delay of 100 ms. Heap
// figures of the two cases compare when each runs in a process of its own
// (--benchmark_filter=writable:1/ and writable:0/).
//
// The CPU column is the process's CPU per exchange (the window's event loop,
// the cycle, painting). The counters: heap_MB, the heap in use after the
// timed exchanges; rss_growth_MB, what the resident memory grew by during
// them; pane_KB, the pane's text at the end; saves, the record files written
// during them; failures_said, the exchanges after which the pane began with
// the failure's message.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>

#include <errno.h>
#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "benchwindow.h"
#include "serialpeer.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kMeterOption = "--qm-meter";
constexpr int kValues = 200;
constexpr int kWarmUpExchanges = 1500;
constexpr std::string_view kFailed = "自动保存通讯记录失败: ";

// The RR answer: "@01RR", the values (each 0100, one), the XOR of the
// characters after "@" as two hex digits, CR.
std::string RrAnswer() {
  std::string frame = "01RR";
  for (int i = 0; i < kValues; ++i) frame += "0100";
  unsigned check = 0;
  for (const char c : frame) check ^= static_cast<unsigned char>(c);
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", check);
  return "@" + frame + digits + "\r";
}

// The meter on the master end `fd`: every request (up to its CR) gets the
// RR answer. Runs until the process is ended.
int ServeAsQmMeter(int fd) {
  const std::string answer = RrAnswer();
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, -1) <= 0) continue;
    char buffer[256];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0 || std::memchr(buffer, '\r', static_cast<std::size_t>(got)) == nullptr) continue;
    std::size_t done = 0;
    while (done < answer.size()) {
      const ssize_t n = write(fd, answer.data() + done, answer.size() - done);
      if (n > 0) done += static_cast<std::size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
      else poll(&p, 1, 10);
    }
  }
}

class AutosavingWindow {
 public:
  explicit AutosavingWindow(bool writable) {
    mainwindow::WindowSetup setup = folder_.Setup();
    folder = setup.programFolder / "自动保存通讯记录";
    if (!writable) std::ofstream(folder) << "a file in the folder's place";
    window_ = std::make_unique<mainwindow::CommConnectWindow>(setup);
    window_->show();
    if (!window_->Form_Activate()) throw std::runtime_error("start-up refused");
    auto* autoSave = window_->findChild<QCheckBox*>(QStringLiteral("ConAutoSave0"));
    if (!autoSave) throw std::runtime_error("no autosave box");
    autoSave->click();
    if (!window_->Cycle().Controls.ConAutoSave[0]) throw std::runtime_error("autosave not ticked");
    window_->Cycle().State().CommandCode = 20;  // RR
    window_->Cycle().ToolbarCommand(mainwindow::kRunButton);
  }
  ~AutosavingWindow() {
    window_->Cycle().ToolbarCommand(mainwindow::kRunButton);
    window_->close();
  }

  // Runs the event loop until the next exchange has been sent and its reply
  // dispatched.
  __attribute__((noinline)) void NextExchange() {
    const auto& w = State();
    const auto before = w.CommCount;
    while (w.CommCount == before || w.CommState != protocol::kCommNextPoll)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (w.LogPane.starts_with(kFailed)) ++failuresSaid;
  }
  const protocol::CommConnect& State() const { return window_->Cycle().State(); }
  void SetDelay(const std::string& ms) { window_->Cycle().State().ConDelayTime = ms; }
  std::size_t Saves() const {
    std::error_code error;
    std::size_t n = 0;
    if (fs::is_directory(folder, error))
      for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); ++it) ++n;
    return n;
  }

  fs::path folder;
  int failuresSaid = 0;

 private:
  testsupport::PtyPair line_;
  testsupport::PeerProcess meter_{{benchwindow::ThisProgram(), kMeterOption, std::to_string(line_.MasterFd())}};
  // Delay 100 ms, address 1, the QM protocol (option 0) and its first meter.
  benchwindow::ProgramFolder folder_{line_.SlavePath(), QStringLiteral("100 1 16 0 0 1")};
  std::unique_ptr<mainwindow::CommConnectWindow> window_;
};

void BM_AutosavingWindowExchange(benchmark::State& state) {
  AutosavingWindow window(state.range(0) != 0);
  window.SetDelay("1");
  for (int i = 0; i < kWarmUpExchanges; ++i) window.NextExchange();
  window.SetDelay("100");
  window.NextExchange();
  const std::size_t savesBefore = window.Saves();
  const double residentBefore = benchwindow::ResidentMb();
  window.failuresSaid = 0;
  for (auto _ : state) window.NextExchange();
  const auto& w = window.State();
  state.counters["heap_MB"] = benchwindow::HeapInUseMb();
  state.counters["rss_growth_MB"] = benchwindow::ResidentMb() - residentBefore;
  state.counters["pane_KB"] = static_cast<double>(w.LogPane.size()) / 1e3;
  state.counters["saves"] = static_cast<double>(window.Saves() - savesBefore);
  state.counters["failures_said"] = window.failuresSaid;
  state.counters["faulty"] = static_cast<double>(w.CheckErrorCount + w.NoReplyCount + w.IncompleteCount);
}
// writable 1: the saves are taken; 0: the folder's place holds a file.
BENCHMARK(BM_AutosavingWindowExchange)
    ->ArgName("writable")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kMeterOption) == 0) return ServeAsQmMeter(std::atoi(argv[2]));
  return benchwindow::RunWindowBenchmarks(argc, argv);
}
