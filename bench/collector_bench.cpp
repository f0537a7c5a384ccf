// The collector polling 32 lines of 32 QM meters each on pseudo-terminals
// against a peer process that answers every meter: the CPU the library
// spends per second of polling, and how long a stop takes.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "collector.h"
#include "serialpeer.h"

namespace {

constexpr int kLines = 32;
constexpr int kMetersPerLine = 32;

std::string QmReply(const std::string& body) {
  unsigned x = 0;
  for (unsigned char c : body) x ^= c;
  char code[3];
  std::snprintf(code, sizeof code, "%02X", x);
  return "@" + body + code + "\r";
}

// Answers "@AARR.." with one two-byte value and "@AARD.." with another, for
// any address, on every line, or (silent) takes the requests and answers
// nothing; runs until killed.
[[noreturn]] void ServeLines(const std::vector<int>& masters, bool answer) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::vector<pollfd> fds;
  for (int fd : masters) fds.push_back({fd, POLLIN, 0});
  std::vector<std::string> pending(masters.size());
  for (;;) {
    if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      char buffer[512];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) continue;
      pending[i].append(buffer, static_cast<std::size_t>(n));
      for (auto cr = pending[i].find('\r'); cr != std::string::npos; cr = pending[i].find('\r')) {
        const std::string request = pending[i].substr(0, cr);
        pending[i].erase(0, cr + 1);
        if (!answer || request.size() < 5 || request[0] != '@') continue;
        const std::string address = request.substr(1, 2);
        const std::string command = request.substr(3, 2);
        const std::string reply = QmReply(address + command + (command == "RR" ? "C800" : "0F80"));
        if (write(fds[i].fd, reply.data(), reply.size()) < 0) continue;
      }
    }
  }
}

// CPU seconds of all our threads, and how often they went to sleep (each
// voluntary switch is one wait that a later wake-up ends).
struct ProcessUse {
  double cpuSeconds;
  long sleeps;
};

ProcessUse MeasureProcess() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw};
}

// 32 lines on pseudo-terminals, the peer in a child process (its CPU is not
// ours), and a collector configured with 32 meters per line.
class Plant {
 public:
  explicit Plant(bool answer) {
    for (int i = 0; i < kLines; ++i) ptys_.push_back(std::make_unique<testsupport::PtyPair>());
    std::vector<int> masters;
    for (const auto& p : ptys_) masters.push_back(p->MasterFd());
    peer_ = fork();
    if (peer_ == 0) ServeLines(masters, answer);
    for (int line = 0; line < kLines; ++line) {
      const std::string variable = "TRELLAN_COM" + std::to_string(line + 1);
      setenv(variable.c_str(), ptys_[static_cast<std::size_t>(line)]->SlavePath().c_str(), 1);
      auto station = std::make_unique<trellan::CStation>();
      station->StationNumber = line + 1;
      station->Port.Settings.PortIndex = line;
      for (int m = 0; m < kMetersPerLine; ++m) {
        auto meter = std::make_unique<trellan::CMeter>();
        meter->BusAddress = m + 1;
        for (auto [code, flags] : {std::pair{0x2010, 0x41}, std::pair{0x2011, 0x42}}) {
          auto value = std::make_unique<trellan::CMeterValue>();
          value->RegisterCode = code;
          value->ValueFlags = flags;
          meter->AddValue(std::move(value));
        }
        station->AddMeter(std::move(meter));
      }
      collector.Stations.push_back(std::move(station));
    }
  }
  ~Plant() {
    collector.StopCollection();
    kill(peer_, SIGKILL);
    waitpid(peer_, nullptr, 0);
  }

  trellan::Collector collector;

 private:
  std::vector<std::unique_ptr<testsupport::PtyPair>> ptys_;
  pid_t peer_ = -1;
};

Plant& ThePlant() {
  static Plant plant(true);
  return plant;
}

// Every meter of the last line has answered once.
void WaitForFirstAnswers(trellan::Collector& c) {
  while (c.GetValue(c.CountValues() - 2) != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Five seconds of steady polling: the CPU as a percentage of one core, and
// the wake-ups per second.
void MeasureSteadyPolling(benchmark::State& state) {
  for (auto _ : state) {
    const ProcessUse before = MeasureProcess();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const ProcessUse after = MeasureProcess();
    state.SetIterationTime(wall);
    state.counters["cpu_percent_of_core"] = 100.0 * (after.cpuSeconds - before.cpuSeconds) / wall;
    // The bench's own thread sleeps once in these five seconds.
    state.counters["wakeups_per_second"] = static_cast<double>(after.sleeps - before.sleeps - 1) / wall;
  }
}

// CPU per second of steady polling, as a percentage of one core.
void BM_Polling32Lines32Meters(benchmark::State& state) {
  Plant& plant = ThePlant();
  plant.collector.StartCollection();
  WaitForFirstAnswers(plant.collector);
  MeasureSteadyPolling(state);
  plant.collector.StopCollection();
}
BENCHMARK(BM_Polling32Lines32Meters)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// The same lines with every meter silent: each exchange waits out its
// reply window, which must cost a wake-up, not one every 30 ms.
void BM_Polling32Lines32SilentMeters(benchmark::State& state) {
  static Plant plant(false);
  plant.collector.StartCollection();
  MeasureSteadyPolling(state);
  plant.collector.StopCollection();
}
BENCHMARK(BM_Polling32Lines32SilentMeters)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// OnStop while all 32 lines are busy polling.
void BM_StopWhilePolling(benchmark::State& state) {
  Plant& plant = ThePlant();
  for (auto _ : state) {
    state.PauseTiming();
    plant.collector.StartCollection();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // mid-exchange on every line
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    plant.collector.StopCollection();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}
BENCHMARK(BM_StopWhilePolling)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
