// CPU per exchange of the headless communication cycle (the Qt port adapter
// and timers, on the event loop) beside libmodbus doing the same exchange:
// both read holding registers of unit 1 over the same pseudo-terminal from
// the same responder, in one run, at the same pace (1, 10 and 100 ms between
// the end of a reply and the next request). The cycle reads one register (one
// parameter row) or ten (ten rows in one block read); libmodbus reads one.
// The CPU column is the CPU time of the thread that polls (the responder has
// a thread of its own), per exchange, and the counters user_us and sys_us
// split it into user and kernel time. BM_CycleBesideLibmodbus runs both at
// once, each on a line of its own, and gives the ratio of the two from the
// same stretch of time: the figure to quote, as a load on the machine falls
// on both alike. BM_CycleBesideQtLoop does the same beside the Qt-loop floor
// (below) reading as many registers: the figure for what the cycle itself
// costs.
#include <benchmark/benchmark.h>
#include <modbus.h>

#include <QBasicTimer>
#include <QCoreApplication>
#include <QObject>
#include <QSettings>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QTimerEvent>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mainwindow/commcycle.h"
#include "mainwindow/qtadapters.h"
#include "mainwindow/storedsettings.h"
#include "protocol/commstate.h"
#include "protocol/protocoltable.h"
#include "repeatedmain.h"
#include "serialpeer.h"

namespace {

constexpr std::uint16_t kRegister = 0x0010;
constexpr std::uint16_t kValue = 1234;

std::uint16_t Crc16(const std::uint8_t* bytes, std::size_t n) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= bytes[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// The floors' request: unit 1 reads `registers` holding registers from
// kRegister on.
protocol::Bytes ReadRequest(int registers) {
  protocol::Bytes request{1, 3, kRegister >> 8, kRegister & 0xFF, 0, static_cast<std::uint8_t>(registers)};
  const std::uint16_t crc = Crc16(request.data(), request.size());
  request.push_back(crc & 0xFF);
  request.push_back(crc >> 8);
  return request;
}

// A Modbus-RTU unit 1 on the master end of a pseudo-terminal, in a thread of
// its own: every register it is asked for (function 03 or 04) holds kValue.
class Responder {
 public:
  Responder() : thread_([this] { Run(); }) {}
  ~Responder() {
    stop_ = true;
    const char byte = 0;
    [[maybe_unused]] const auto n = write(wake_[1], &byte, 1);
    thread_.join();
    close(wake_[0]);
    close(wake_[1]);
  }
  const std::string& Device() const { return pty_.SlavePath(); }

 private:
  void Run() {
    std::vector<std::uint8_t> in;
    while (!stop_) {
      pollfd fds[2] = {{pty_.MasterFd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN)) continue;
      std::uint8_t buffer[256];
      const ssize_t got = read(pty_.MasterFd(), buffer, sizeof buffer);
      if (got <= 0) continue;
      in.insert(in.end(), buffer, buffer + got);
      while (in.size() >= 8) {
        const std::uint16_t crc = Crc16(in.data(), 6);
        if (in[0] != 1 || (in[1] != 3 && in[1] != 4) || in[6] != (crc & 0xFF) || in[7] != (crc >> 8)) {
          in.erase(in.begin());  // not a request of ours: look again one byte on
          continue;
        }
        const int count = in[4] << 8 | in[5];
        std::vector<std::uint8_t> reply{1, in[1], static_cast<std::uint8_t>(2 * count)};
        for (int i = 0; i < count; ++i) {
          reply.push_back(kValue >> 8);
          reply.push_back(kValue & 0xFF);
        }
        const std::uint16_t replyCrc = Crc16(reply.data(), reply.size());
        reply.push_back(replyCrc & 0xFF);
        reply.push_back(replyCrc >> 8);
        pty_.Write(reply);
        in.erase(in.begin(), in.begin() + 8);
      }
    }
  }

  testsupport::PtyPair pty_;
  int wake_[2] = {-1, -1};
  bool piped_ = pipe(wake_) == 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

Responder& SharedResponder() {
  static Responder responder;
  return responder;
}

// The polling thread's user and kernel time so far, in microseconds.
struct ThreadTimes {
  double user = 0;
  double system = 0;
};
ThreadTimes ThisThreadTimes() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  const auto us = [](const timeval& t) { return 1e6 * static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec); };
  return {us(usage.ru_utime), us(usage.ru_stime)};
}

// Counts the user and kernel time of the timed loop per exchange: made
// before the loop, told the iterations after it.
class ThreadTimeCounters {
 public:
  ThreadTimeCounters() : start_(ThisThreadTimes()) {}
  void Report(benchmark::State& state) const {
    const ThreadTimes end = ThisThreadTimes();
    state.counters["user_us"] = benchmark::Counter(end.user - start_.user, benchmark::Counter::kAvgIterations);
    state.counters["sys_us"] = benchmark::Counter(end.system - start_.system, benchmark::Counter::kAvgIterations);
  }

 private:
  ThreadTimes start_;
};

class QuietView final : public mainwindow::CycleView {
 public:
  protocol::MessageAnswer ShowMessage(std::string_view, protocol::MessageButtons) override {
    ++messages;
    return protocol::MessageAnswer::Ok;
  }
  std::optional<std::string> AskText(std::string_view, std::string_view, std::string_view) override {
    return std::nullopt;
  }
  int messages = 0;
};

// The cycle as the window holds it, polling one parameter row (register
// 0010, two bytes) of a Modbus-RTU meter.
struct PolledCycle {
  explicit PolledCycle(const std::string& device)
      : store(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat),
        settings(store),
        cycle({view, link, timers, settings, dir.path().toStdString()}) {
    cycle.Controls.ConCommSetting = {device, "9600", "8", "无校验", "1"};
    cycle.ConCommSetting_LostFocus(0);
  }
  QTemporaryDir dir;
  QSettings store;
  mainwindow::StoredSettings settings;
  mainwindow::QtSerialLink link;
  mainwindow::QtCycleTimers timers;
  QuietView view;
  mainwindow::CommCycle cycle;
};

// Runs the event loop until the next exchange has been sent and its reply
// judged. Not inlined, so that a profiler can be told to count only the
// exchanges (callgrind --toggle-collect='*CycleExchange*').
__attribute__((noinline)) void NextCycleExchange(const protocol::CommConnect& w) {
  const auto count = w.CommCount;
  while (w.CommCount == count || w.CommState != protocol::kCommNextPoll)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// One read of the register; false when it failed. Not inlined, as above
// ('*LibmodbusRead*').
__attribute__((noinline)) bool LibmodbusRead(modbus_t* ctx) {
  std::uint16_t value = 0;
  return modbus_read_registers(ctx, kRegister, 1, &value) == 1 && value == kValue;
}

// The cycle polling `registers` rows (registers kRegister on, two bytes
// each) on `device`, `paceMs` between the end of a reply and the next request
// (the delay box): started, past its first exchange, its counters reset, a
// reply just judged. One row is read by the fixed row's command (40), more
// in one block read (60) of all of them, every exchange alike.
class PollingCycle {
 public:
  PollingCycle(const std::string& device, int paceMs, int registers = 1) : polled_(device) {
    auto& w = W();
    const int lastRow = 5 + registers;
    w.Grid.SetCols(11);
    w.Grid.SetRows(lastRow + 1);
    for (int r = 1; r <= 5; ++r) w.Grid.SetTextMatrix(r, w.Columns.name, "标题");
    for (int r = 6; r <= lastRow; ++r) {
      const std::uint16_t reg = kRegister + (r - 6);
      char address[5];
      std::snprintf(address, sizeof address, "%04X", reg);
      w.Grid.SetTextMatrix(r, w.Columns.name, "参数");
      w.Grid.SetTextMatrix(r, w.Columns.address, address);
      w.Grid.SetTextMatrix(r, w.Columns.width, "2");
      w.Grid.SetTextMatrix(r, w.Columns.attribute, "RW");
      w.Grid.SetTextMatrix(r, w.Columns.decimals, "0");
    }
    w.MeterTypeCode = "3101";
    w.ProtocolCode = 31;
    w.ConMeterName = "仪表";
    w.CommandCode = registers == 1 ? 40 : 60;
    w.ConDataNub = std::to_string(registers);
    w.CurrentRow = 6;
    w.Grid.SetRow(6);
    w.ConDelayTime = std::to_string(paceMs);
    w.ConMeterAddr = "1";
    protocol::ConMeterAddr_Change(w);
    polled_.cycle.ToolbarCommand(mainwindow::kRunButton);
    RunUntil([&] { return w.Grid.TextMatrix(lastRow, w.Columns.computed) == std::to_string(kValue); });
    polled_.cycle.ConCommMessage_DblClick(0);  // counters from here
    NextCycleExchange(w);
  }
  ~PollingCycle() {
    polled_.cycle.ToolbarCommand(mainwindow::kRunButton);
    RunUntil([&] { return !polled_.link.IsOpen(); });
  }
  void Next() { NextCycleExchange(W()); }
  bool Failed() {
    const auto& w = W();
    return w.CheckErrorCount + w.NoReplyCount + w.IncompleteCount != 0 || polled_.view.messages != 0;
  }

 private:
  protocol::CommConnect& W() { return polled_.cycle.State(); }
  template <typename Done>
  static void RunUntil(const Done& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  PolledCycle polled_;
};

// Args: milliseconds between the end of a reply and the next request (the
// delay box), and the registers read per exchange.
void BM_CommCycleExchange(benchmark::State& state) {
  PollingCycle cycle(SharedResponder().Device(), static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const ThreadTimeCounters times;
  for (auto _ : state) cycle.Next();
  times.Report(state);
  if (cycle.Failed()) state.SkipWithError("exchanges failed");
}

// Arg: milliseconds slept after each exchange, as the cycle's delay box
// has them, so that both sleep as often per exchange; 0: back to back.
void BM_LibmodbusExchange(benchmark::State& state) {
  const auto pace = std::chrono::milliseconds(state.range(0));
  Responder& responder = SharedResponder();
  modbus_t* ctx = modbus_new_rtu(responder.Device().c_str(), 9600, 'N', 8, 1);
  if (ctx == nullptr || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
    state.SkipWithError("libmodbus cannot open the line");
    if (ctx != nullptr) modbus_free(ctx);
    return;
  }
  int failures = 0;
  const ThreadTimeCounters times;
  for (auto _ : state) {
    if (!LibmodbusRead(ctx)) ++failures;
    if (pace.count() > 0) std::this_thread::sleep_for(pace);
  }
  times.Report(state);
  modbus_close(ctx);
  modbus_free(ctx);
  if (failures != 0) state.SkipWithError("exchanges failed");
}
BENCHMARK(BM_LibmodbusExchange)->ArgName("pace_ms")->Arg(0)->MinTime(0.5);
BENCHMARK(BM_LibmodbusExchange)->ArgName("pace_ms")->Arg(1)->Iterations(2000);
BENCHMARK(BM_LibmodbusExchange)->ArgName("pace_ms")->Arg(10)->Iterations(300);
BENCHMARK(BM_LibmodbusExchange)->ArgName("pace_ms")->Arg(100)->Iterations(30);

// The calling thread's CPU time so far, in microseconds.
double ThreadCpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1e6 * static_cast<double>(t.tv_sec) + 1e-3 * static_cast<double>(t.tv_nsec);
}

// libmodbus polling its own responder at the pace, in a thread of its own,
// from construction to Stop(): its CPU per exchange over that time.
class LibmodbusBeside {
 public:
  explicit LibmodbusBeside(std::chrono::milliseconds pace) : pace_(pace), thread_([this] { Run(); }) {}
  ~LibmodbusBeside() { Stop(); }
  // Ends the polling; false when libmodbus could not open its line or an
  // exchange failed.
  bool Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return ok_;
  }
  double CpuPerExchangeUs() const { return exchanges_ > 0 ? cpuUs_ / static_cast<double>(exchanges_) : 0; }

 private:
  void Run() {
    modbus_t* ctx = modbus_new_rtu(responder_.Device().c_str(), 9600, 'N', 8, 1);
    if (ctx == nullptr || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
      ok_ = false;
      if (ctx != nullptr) modbus_free(ctx);
      return;
    }
    const double start = ThreadCpuUs();
    while (!stop_) {
      if (!LibmodbusRead(ctx)) ok_ = false;
      ++exchanges_;
      std::this_thread::sleep_for(pace_);
    }
    cpuUs_ = ThreadCpuUs() - start;
    modbus_close(ctx);
    modbus_free(ctx);
  }

  Responder responder_;
  std::chrono::milliseconds pace_;
  std::atomic<bool> stop_{false};
  bool ok_ = true;
  long exchanges_ = 0;
  double cpuUs_ = 0;
  std::thread thread_;
};

// `poller`'s exchanges (its Next()) and libmodbus side by side at the same
// pace and at the same time, each on a line and responder of its own, so
// that whatever else the machine does falls on both: "<name>_us" and
// libmodbus_us are each one's CPU per exchange, ratio the first's over
// libmodbus's, the figure to quote.
template <typename Poller>
void TimeBesideLibmodbus(benchmark::State& state, Poller& poller, const std::string& name) {
  LibmodbusBeside libmodbus{std::chrono::milliseconds(state.range(0))};
  const double start = ThreadCpuUs();
  for (auto _ : state) poller.Next();
  const double pollerUs = (ThreadCpuUs() - start) / static_cast<double>(state.iterations());
  if (!libmodbus.Stop()) state.SkipWithError("libmodbus's exchanges failed");
  state.counters[name + "_us"] = pollerUs;
  state.counters["libmodbus_us"] = libmodbus.CpuPerExchangeUs();
  state.counters["ratio"] = pollerUs / libmodbus.CpuPerExchangeUs();
}

// Args: the pace, and the registers the cycle and the floors read per
// exchange (libmodbus always reads one).
void BM_CycleBesideLibmodbus(benchmark::State& state) {
  PollingCycle cycle(SharedResponder().Device(), static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  TimeBesideLibmodbus(state, cycle, "cycle");
  if (cycle.Failed()) state.SkipWithError("exchanges failed");
}
// Each pace runs about three seconds of exchanges, reading 1 and 10
// registers.
#define BENCHMARK_PACES_AND_REGISTERS(fn)                                                             \
  BENCHMARK(fn)->ArgNames({"pace_ms", "registers"})->Args({1, 1})->Args({1, 10})->Iterations(2000);  \
  BENCHMARK(fn)->ArgNames({"pace_ms", "registers"})->Args({10, 1})->Args({10, 10})->Iterations(300); \
  BENCHMARK(fn)->ArgNames({"pace_ms", "registers"})->Args({100, 1})->Args({100, 10})->Iterations(30)
BENCHMARK_PACES_AND_REGISTERS(BM_CommCycleExchange);
BENCHMARK_PACES_AND_REGISTERS(BM_CycleBesideLibmodbus);

// The same exchanges with nothing of the cycle: the port and timer adapters
// on the event loop, the timer turned off and on as the cycle turns it, the
// request written at its tick, the reply's bytes counted as they come. What
// the event loop, Qt's port and timers alone cost per exchange: the floor
// under the cycle's figure.
class BareExchanges {
 public:
  BareExchanges(const std::string& device, int paceMs, int registers)
      : paceMs_(paceMs), request_(ReadRequest(registers)), replyBytes_(5 + 2 * static_cast<std::size_t>(registers)) {
    link_.SetReceiver([this](const protocol::Bytes& bytes) { Received(bytes); });
    timers_.SetTickHandler([this](int timer) {
      if (timer == mainwindow::kPollTimer) Tick();
    });
    if (!link_.Open(device, mainwindow::PortSettings{})) throw std::runtime_error("the line does not open");
    Restart(paceMs_);
  }
  ~BareExchanges() {
    timers_.SetEnabled(mainwindow::kPollTimer, false);
    link_.Close();
  }
  // Not inlined, so that a profiler can count these exchanges alone
  // (callgrind --toggle-collect='*BareExchanges::Next*').
  __attribute__((noinline)) void Next() {
    const long count = exchanges_;
    while (exchanges_ == count) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }

 private:
  void Restart(int ms) {
    timers_.SetEnabled(mainwindow::kPollTimer, false);
    timers_.SetInterval(mainwindow::kPollTimer, ms);
    timers_.SetEnabled(mainwindow::kPollTimer, true);
  }
  void Tick() {
    timers_.SetEnabled(mainwindow::kPollTimer, false);
    held_ = 0;
    link_.ClearInput();
    link_.Write(request_);
    Restart(300);
  }
  void Received(const protocol::Bytes& bytes) {
    timers_.SetEnabled(mainwindow::kPollTimer, false);
    held_ += bytes.size();
    if (held_ < replyBytes_) return Restart(300);
    ++exchanges_;
    Restart(paceMs_);
  }

  int paceMs_;
  mainwindow::QtSerialLink link_;
  mainwindow::QtCycleTimers timers_;
  protocol::Bytes request_;
  std::size_t replyBytes_;
  std::size_t held_ = 0;
  long exchanges_ = 0;
};

// A floor's exchanges beside libmodbus, from its second exchange on.
template <typename Floor>
void FloorBesideLibmodbus(benchmark::State& state, const std::string& name) {
  Floor floor(SharedResponder().Device(), static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  floor.Next();
  TimeBesideLibmodbus(state, floor, name);
}

void BM_BareExchangesBesideLibmodbus(benchmark::State& state) { FloorBesideLibmodbus<BareExchanges>(state, "bare"); }
BENCHMARK_PACES_AND_REGISTERS(BM_BareExchangesBesideLibmodbus);

// The floor under both: the same exchanges with nothing but Qt's event loop.
// The line is opened with open(2) and set raw at 9600 baud with termios, one
// socket notifier reads it, one timer keeps the pace; the request is written
// with write(2) at the timer's tick and the reply read with read(2) as it
// comes. No port or timer adapter, no reply wait: what the loop alone costs
// per exchange beside libmodbus.
class QtLoopExchanges final : public QObject {
 public:
  QtLoopExchanges(const std::string& device, int paceMs, int registers)
      : paceMs_(paceMs), request_(ReadRequest(registers)), replyBytes_(5 + 2 * static_cast<std::size_t>(registers)) {
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    const bool opened = fd_ >= 0 && tcgetattr(fd_, &tio) == 0;
    if (opened) {
      cfmakeraw(&tio);
      cfsetispeed(&tio, B9600);
      cfsetospeed(&tio, B9600);
      tio.c_cflag |= CLOCAL | CREAD;
    }
    if (!opened || tcsetattr(fd_, TCSANOW, &tio) != 0) {
      if (fd_ >= 0) ::close(fd_);
      throw std::runtime_error("the line does not open or refuses its settings");
    }
    tcflush(fd_, TCIOFLUSH);
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Received(); });
    pace_.start(paceMs_, Qt::PreciseTimer, this);
  }
  ~QtLoopExchanges() override {
    pace_.stop();
    notifier_.reset();
    ::close(fd_);
  }
  // Not inlined, as above ('*QtLoopExchanges::Next*').
  __attribute__((noinline)) void Next() {
    const long count = exchanges_;
    while (exchanges_ == count) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }

 protected:
  void timerEvent(QTimerEvent* event) override {
    if (event->timerId() != pace_.timerId()) return QObject::timerEvent(event);
    pace_.stop();
    held_ = 0;
    [[maybe_unused]] const auto n = ::write(fd_, request_.data(), request_.size());
  }

 private:
  void Received() {
    std::uint8_t buffer[256];
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got <= 0) return;
    held_ += static_cast<std::size_t>(got);
    if (held_ < replyBytes_) return;
    ++exchanges_;
    pace_.start(paceMs_, Qt::PreciseTimer, this);
  }

  int paceMs_;
  int fd_ = -1;
  protocol::Bytes request_;
  std::size_t replyBytes_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QBasicTimer pace_;
  std::size_t held_ = 0;
  long exchanges_ = 0;
};

void BM_QtLoopBesideLibmodbus(benchmark::State& state) { FloorBesideLibmodbus<QtLoopExchanges>(state, "qtloop"); }
BENCHMARK_PACES_AND_REGISTERS(BM_QtLoopBesideLibmodbus);

// The Qt-loop floor polling its own responder at the pace, in a thread of
// its own with its own event loop, from construction to Stop(): its CPU per
// exchange over that time.
class QtLoopBeside {
 public:
  QtLoopBeside(int paceMs, int registers)
      : thread_(QThread::create([this, paceMs, registers] { Run(paceMs, registers); })) {
    thread_->start();
  }
  ~QtLoopBeside() { Stop(); }
  // Ends the polling at the floor's next exchange; false when its line did
  // not open.
  bool Stop() {
    stop_ = true;
    thread_->wait();
    return ok_;
  }
  double CpuPerExchangeUs() const { return exchanges_ > 0 ? cpuUs_ / static_cast<double>(exchanges_) : 0; }

 private:
  void Run(int paceMs, int registers) {
    try {
      QtLoopExchanges floor(responder_.Device(), paceMs, registers);
      floor.Next();
      const double start = ThreadCpuUs();
      while (!stop_) {
        floor.Next();
        ++exchanges_;
      }
      cpuUs_ = ThreadCpuUs() - start;
    } catch (const std::exception&) {
      ok_ = false;
    }
  }

  Responder responder_;
  std::atomic<bool> stop_{false};
  bool ok_ = true;
  long exchanges_ = 0;
  double cpuUs_ = 0;
  std::unique_ptr<QThread> thread_;
};

// The cycle and the Qt-loop floor side by side at the same pace and at the
// same time, each on a line and responder of its own, reading as many
// registers: cycle_us and qtloop_us are each one's CPU per exchange, ratio
// the cycle's over the floor's, the figure to quote for what the cycle
// itself costs.
void BM_CycleBesideQtLoop(benchmark::State& state) {
  const int pace = static_cast<int>(state.range(0));
  const int registers = static_cast<int>(state.range(1));
  PollingCycle cycle(SharedResponder().Device(), pace, registers);
  QtLoopBeside floor(pace, registers);
  const double start = ThreadCpuUs();
  for (auto _ : state) cycle.Next();
  const double cycleUs = (ThreadCpuUs() - start) / static_cast<double>(state.iterations());
  if (!floor.Stop()) state.SkipWithError("the floor's line did not open");
  if (cycle.Failed()) state.SkipWithError("exchanges failed");
  state.counters["cycle_us"] = cycleUs;
  state.counters["qtloop_us"] = floor.CpuPerExchangeUs();
  state.counters["ratio"] = cycleUs / floor.CpuPerExchangeUs();
}
BENCHMARK_PACES_AND_REGISTERS(BM_CycleBesideQtLoop);

}  // namespace

int main(int argc, char** argv) { return benchsupport::RunRepeated(argc, argv); }
