// CPU of the real main window per exchange: Velmora offscreen, shown, on a
// copy of the seeded catalogue, polling a Modbus-RTU meter at delay 100 ms
// over a pseudo-terminal. The meter answers from a process of its own (this
// program started again with --rtu-meter), so the CPU time of this process,
// every thread of it (the window's event loop: cycle, grid model, widgets,
// painting, and whatever threads Qt paints with), is what one exchange costs
// the window.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "benchwindow.h"
#include "protocol/checkcodes.h"
#include "serialpeer.h"

namespace {

namespace fs = std::filesystem;

// The seeded catalogue's protocol option of Modbus-RTU and its first meter.
constexpr int kModbusRtuOption = 6;

constexpr const char* kMeterOption = "--rtu-meter";

// This program's own file, from the name it was started by: under valgrind
// /proc/self/exe names valgrind's tool, not this program.
// A Modbus-RTU slave at any address on the master end of a pseudo-terminal
// (descriptor `fd`): reads of holding or input registers (03, 04) get values
// that change with every reply, as a live meter's do; anything else gets
// exception 01. Runs until the process is ended.
void AnswerAsRtuMeter(int fd, const std::uint8_t* frame, std::uint16_t tick) {
  protocol::Bytes reply{frame[0], frame[1]};
  if (frame[1] == 0x03 || frame[1] == 0x04) {
    const int count = std::min((frame[4] << 8) | frame[5], 125);
    reply.push_back(static_cast<std::uint8_t>(2 * count));
    for (int i = 0; i < count; ++i) {
      const auto value = static_cast<std::uint16_t>(tick + i);
      reply.push_back(static_cast<std::uint8_t>(value >> 8));
      reply.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
  } else {
    reply[1] |= 0x80;
    reply.push_back(0x01);
  }
  const std::uint16_t crc = protocol::Crc16Modbus(reply.data(), reply.size());
  reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  reply.push_back(static_cast<std::uint8_t>(crc >> 8));
  std::size_t done = 0;
  while (done < reply.size()) {
    const ssize_t n = write(fd, reply.data() + done, reply.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EAGAIN && errno != EINTR) return;
  }
}

int ServeAsRtuMeter(int fd) {
  protocol::Bytes request;
  std::uint16_t tick = 0;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, -1) <= 0) continue;
    std::uint8_t buffer[256];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) continue;
    request.insert(request.end(), buffer, buffer + got);
    // Requests of reads are eight bytes; a write's length is in its frame.
    while (request.size() >= 8) {
      std::size_t length = 8;
      if (request[1] == 0x10 && request.size() >= 7) length = 9 + request[6];
      if (request.size() < length) break;
      AnswerAsRtuMeter(fd, request.data(), ++tick);
      request.erase(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(length));
    }
  }
}

// The window in a program folder of its own, started and polling; a window
// that is not shown paints nothing, which sets the painting apart.
class PollingWindow {
 public:
  explicit PollingWindow(bool shown) {
    mainwindow::WindowSetup setup = folder_.Setup();
    window_ = std::make_unique<mainwindow::CommConnectWindow>(setup);
    if (shown) window_->show();
    if (!window_->Form_Activate()) throw std::runtime_error("start-up refused");
    window_->Cycle().ToolbarCommand(mainwindow::kRunButton);
    // The first exchanges lay the grid out and fill the request list.
    for (int i = 0; i < 5; ++i) NextExchange();
  }
  ~PollingWindow() {
    window_->Cycle().ToolbarCommand(mainwindow::kRunButton);
    window_->close();
  }

  // Runs the event loop until the next exchange has been sent and its reply
  // dispatched.
  // Not inlined, so that a profiler can be told to count only the exchanges.
  __attribute__((noinline)) void NextExchange() {
    const auto& w = window_->Cycle().State();
    const std::int32_t before = w.CommCount;
    while (w.CommCount == before || w.CommState != protocol::kCommNextPoll)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  const protocol::CommConnect& State() const { return window_->Cycle().State(); }

 private:
  testsupport::PtyPair line_;
  testsupport::PeerProcess meter_{{benchwindow::ThisProgram(), kMeterOption, std::to_string(line_.MasterFd())}};
  benchwindow::ProgramFolder folder_{line_.SlavePath(), QStringLiteral("100 1 16 %1 0 1").arg(kModbusRtuOption)};
  std::unique_ptr<mainwindow::CommConnectWindow> window_;
};

void BM_WindowPollingExchange(benchmark::State& state) {
  PollingWindow window(state.range(0) != 0);
  const std::int32_t errorsBefore = window.State().CheckErrorCount + window.State().NoReplyCount +
                                    window.State().IncompleteCount;
  for (auto _ : state) window.NextExchange();
  const auto& w = window.State();
  state.counters["faulty_exchanges"] =
      static_cast<double>(w.CheckErrorCount + w.NoReplyCount + w.IncompleteCount - errorsBefore);
}
// About 101 ms of wall time per exchange; the CPU column is the process's
// CPU per exchange. shown:1 is the window as the user has it, shown:0 the
// same window never painted.
BENCHMARK(BM_WindowPollingExchange)
    ->ArgName("shown")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kMeterOption) == 0) return ServeAsRtuMeter(std::atoi(argv[2]));
  return benchwindow::RunWindowBenchmarks(argc, argv);
}
