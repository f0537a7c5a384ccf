// The collector polling 32 lines of 32 QM meters each on pseudo-terminals
// against a peer process that answers every meter: the CPU the library
// spends per second of polling, and how long a stop takes; and the CPU per
// exchange of the library's workers beside libmodbus masters.
#include <benchmark/benchmark.h>
#include <modbus/modbus.h>

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

// ---------------------------------------------------------------------------
// The library's workers and libmodbus masters side by side, at the same
// time, on pseudo-terminals of the same Modbus-RTU peer: the CPU each
// spends per exchange. Running both at once gives both the same machine
// load (measured one after the other, a shared machine's load swings moved
// the ratio by 2x). The library polls the first N lines; once its pace is
// known, one libmodbus master per line (as the library has one worker per
// line) reads the other N lines as often.

constexpr auto kPacePhase = std::chrono::seconds(3);
constexpr auto kPhase = std::chrono::seconds(15);

std::uint16_t Crc16(const std::uint8_t* bytes, std::size_t count) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// Answers every read of holding registers (function 03, any address) with
// registers holding 100, counting the answers of each line in `answered`
// (shared with the parent); runs until killed.
[[noreturn]] void ServeRtu(const std::vector<int>& masters, std::atomic<long>* answered) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::vector<pollfd> fds;
  for (int fd : masters) fds.push_back({fd, POLLIN, 0});
  std::vector<std::vector<std::uint8_t>> pending(masters.size());
  for (;;) {
    if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      std::uint8_t buffer[512];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) continue;
      auto& p = pending[i];
      p.insert(p.end(), buffer, buffer + n);
      while (p.size() >= 8) {
        if (p[1] != 0x03 || Crc16(p.data(), 6) != (p[6] | (p[7] << 8))) {
          p.erase(p.begin());  // not a request's start
          continue;
        }
        const int count = std::min((p[4] << 8) | p[5], 125);
        std::vector<std::uint8_t> reply{p[0], 0x03, static_cast<std::uint8_t>(2 * count)};
        for (int r = 0; r < count; ++r) reply.insert(reply.end(), {0x00, 0x64});
        const std::uint16_t crc = Crc16(reply.data(), reply.size());
        reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        reply.push_back(static_cast<std::uint8_t>(crc >> 8));
        p.erase(p.begin(), p.begin() + 8);
        if (write(fds[i].fd, reply.data(), reply.size()) > 0) answered[i].fetch_add(1);
      }
    }
  }
}

class RtuPlant {
 public:
  explicit RtuPlant(int lines) : lines_(lines) {
    answered_ = static_cast<std::atomic<long>*>(mmap(nullptr, Bytes(), PROT_READ | PROT_WRITE,
                                                     MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    for (int i = 0; i < lines; ++i) new (&answered_[i]) std::atomic<long>(0);
    for (int i = 0; i < lines; ++i) ptys_.push_back(std::make_unique<testsupport::PtyPair>());
    std::vector<int> masters;
    for (const auto& p : ptys_) masters.push_back(p->MasterFd());
    peer_ = fork();
    if (peer_ == 0) ServeRtu(masters, answered_);
  }
  ~RtuPlant() {
    kill(peer_, SIGKILL);
    waitpid(peer_, nullptr, 0);
    munmap(answered_, Bytes());
  }
  // Answers sent on lines [from, from + count).
  long Answered(int from, int count) const {
    long sum = 0;
    for (int i = from; i < from + count; ++i) sum += answered_[i].load();
    return sum;
  }
  const std::string& Device(int line) const { return ptys_[static_cast<std::size_t>(line)]->SlavePath(); }

 private:
  std::size_t Bytes() const { return sizeof(std::atomic<long>) * static_cast<std::size_t>(lines_); }
  int lines_;
  std::vector<std::unique_ptr<testsupport::PtyPair>> ptys_;
  std::atomic<long>* answered_ = nullptr;
  pid_t peer_ = -1;
};

double ThreadCpuSeconds(std::thread& t) {
  clockid_t clock{};
  timespec ts{};
  if (pthread_getcpuclockid(t.native_handle(), &clock) != 0 || clock_gettime(clock, &ts) != 0) return 0;
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// CPU seconds a thread of this process has run (its scheduler's count).
double TaskCpuSeconds(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/schedstat";
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return 0;
  unsigned long long ns = 0;
  if (std::fscanf(f, "%llu", &ns) != 1) ns = 0;
  std::fclose(f);
  return static_cast<double>(ns) / 1e9;
}

// The threads of this process but the calling one.
std::vector<pid_t> OtherThreads() {
  std::vector<pid_t> tids;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(dir)) {
      const pid_t tid = static_cast<pid_t>(std::atoi(e->d_name));
      if (tid > 0 && tid != gettid()) tids.push_back(tid);
    }
    closedir(dir);
  }
  return tids;
}

double Median(std::vector<double> xs) {
  if (xs.empty()) return 0;
  std::sort(xs.begin(), xs.end());
  const std::size_t mid = xs.size() / 2;
  return xs.size() % 2 ? xs[mid] : (xs[mid - 1] + xs[mid]) / 2;
}

double CpuClockSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

void BM_BesideLibmodbusRtu(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const RtuPlant plant(2 * lines);
  for (auto _ : state) {
    // The library's workers, one Modbus-RTU meter (one register) per line.
    trellan::Collector collector;
    for (int line = 0; line < lines; ++line) {
      const std::string variable = "TRELLAN_COM" + std::to_string(line + 1);
      setenv(variable.c_str(), plant.Device(line).c_str(), 1);
      auto station = std::make_unique<trellan::CStation>();
      station->StationNumber = line + 1;
      station->Port.Settings.PortIndex = line;
      auto meter = std::make_unique<trellan::CMeter>();
      meter->DeviceType = trellan::kTypeRtu;
      meter->BusAddress = 1;
      auto value = std::make_unique<trellan::CMeterValue>();
      value->RegisterCode = 0x2010;
      value->ValueFlags = 0x41;
      meter->AddValue(std::move(value));
      station->AddMeter(std::move(meter));
      collector.Stations.push_back(std::move(station));
    }
    collector.StartCollection();
    const std::vector<pid_t> workers = OtherThreads();  // no other thread runs yet
    while (collector.GetValue(lines - 1) != 100) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long paceFrom = plant.Answered(0, lines);
    std::this_thread::sleep_for(kPacePhase);
    const double perLinePerSecond = static_cast<double>(plant.Answered(0, lines) - paceFrom) /
                                    std::chrono::duration<double>(kPacePhase).count() / lines;

    // libmodbus masters on the other lines at that pace.
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / perLinePerSecond));
    std::vector<std::thread> masters;
    for (int line = lines; line < 2 * lines; ++line) {
      masters.emplace_back([&, line] {
        modbus_t* ctx = modbus_new_rtu(plant.Device(line).c_str(), 9600, 'N', 8, 1);
        if (ctx == nullptr) return;
        modbus_set_slave(ctx, 1);
        modbus_set_response_timeout(ctx, 2, 0);
        const bool connected = modbus_connect(ctx) == 0;
        ++ready;
        auto next = std::chrono::steady_clock::now();
        while (connected && !stop) {
          std::uint16_t reg = 0;
          modbus_read_registers(ctx, 0x10, 1, &reg);
          next += period;
          std::this_thread::sleep_until(next);
        }
        modbus_close(ctx);
        modbus_free(ctx);
      });
    }
    while (ready < lines) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::seconds(1));  // every master in its stride

    auto workersCpu = [&] {
      std::vector<double> cpu;
      for (pid_t tid : workers) cpu.push_back(TaskCpuSeconds(tid));
      return cpu;
    };
    auto mastersCpu = [&] {
      std::vector<double> cpu;
      for (auto& t : masters) cpu.push_back(ThreadCpuSeconds(t));
      return cpu;
    };
    auto sum = [](const std::vector<double>& xs) {
      double total = 0;
      for (double x : xs) total += x;
      return total;
    };
    auto spent = [](std::vector<double> to, const std::vector<double>& from) {
      for (std::size_t i = 0; i < to.size() && i < from.size(); ++i) to[i] -= from[i];
      return to;
    };
    const long libraryFrom = plant.Answered(0, lines);
    const long modbusFrom = plant.Answered(lines, lines);
    // The process's and threads' run-time clocks, exact, where getrusage's
    // figures are scaled from tick samples.
    const double processFrom = CpuClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const std::vector<double> mastersFrom = mastersCpu();
    const std::vector<double> workersFrom = workersCpu();
    const double ownFrom = CpuClockSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kPhase);
    const double own = CpuClockSeconds(CLOCK_THREAD_CPUTIME_ID) - ownFrom;
    const std::vector<double> workerSpent = spent(workersCpu(), workersFrom);
    const std::vector<double> masterSpent = spent(mastersCpu(), mastersFrom);
    const double modbusCpu = sum(masterSpent);
    const double processCpu = CpuClockSeconds(CLOCK_PROCESS_CPUTIME_ID) - processFrom;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long libraryExchanges = plant.Answered(0, lines) - libraryFrom;
    const long modbusExchanges = plant.Answered(lines, lines) - modbusFrom;
    stop = true;
    for (auto& t : masters) t.join();
    collector.StopCollection();

    // What the process spent beyond the masters and this thread is the
    // library's workers'.
    const double libraryPer = (processCpu - modbusCpu - own) / static_cast<double>(std::max(libraryExchanges, 1L));
    const double modbusPer = modbusCpu / static_cast<double>(std::max(modbusExchanges, 1L));
    state.SetIterationTime(wall);
    state.counters["library_exchanges_per_s"] = static_cast<double>(libraryExchanges) / wall;
    state.counters["libmodbus_exchanges_per_s"] = static_cast<double>(modbusExchanges) / wall;
    state.counters["library_cpu_us_per_exchange"] = 1e6 * libraryPer;
    state.counters["libmodbus_cpu_us_per_exchange"] = 1e6 * modbusPer;
    state.counters["library_over_libmodbus"] = modbusPer > 0 ? libraryPer / modbusPer : 0;
    // The same from the median thread of each side: a thread the host
    // machine held up while it ran (a shared machine's noise) does not
    // move it.
    const double libraryMedianPer =
        Median(workerSpent) / (static_cast<double>(std::max(libraryExchanges, 1L)) / lines);
    const double modbusMedianPer =
        Median(masterSpent) / (static_cast<double>(std::max(modbusExchanges, 1L)) / lines);
    state.counters["library_median_us_per_exchange"] = 1e6 * libraryMedianPer;
    state.counters["libmodbus_median_us_per_exchange"] = 1e6 * modbusMedianPer;
    state.counters["median_library_over_libmodbus"] = modbusMedianPer > 0 ? libraryMedianPer / modbusMedianPer : 0;
  }
}
BENCHMARK(BM_BesideLibmodbusRtu)->ArgName("lines")->Arg(8)->Arg(32)->UseManualTime()->Iterations(1)->Unit(
    benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
