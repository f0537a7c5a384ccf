// CPU of the real main window per exchange: Velmora offscreen, shown, on a
// copy of the seeded catalogue, polling a Modbus-RTU meter at delay 100 ms
// over a pseudo-terminal. The meter answers from a thread of its own, so the
// CPU time of the benchmark thread (the window's event loop: cycle, grid
// model, widgets, painting) is what one exchange costs the window.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "catalogue/database.h"
#include "mainwindow/commconnectwindow.h"
#include "mainwindow/storedsettings.h"
#include "protocol/checkcodes.h"
#include "serialpeer.h"

namespace {

namespace fs = std::filesystem;

// The seeded catalogue's protocol option of Modbus-RTU and its first meter.
constexpr int kModbusRtuOption = 6;

class QuietPrompts final : public mainwindow::WindowPrompts {
 public:
  protocol::MessageAnswer ShowMessage(std::string_view, protocol::MessageButtons buttons) override {
    return buttons == protocol::MessageButtons::YesNo ? protocol::MessageAnswer::No : protocol::MessageAnswer::Ok;
  }
  std::optional<std::string> AskText(std::string_view, std::string_view, std::string_view) override {
    return std::nullopt;
  }
  QAction* PopMenu(QMenu&, const QPoint&) override { return nullptr; }
};

// A Modbus-RTU slave at any address on the master end of a pseudo-terminal:
// reads of holding or input registers (03, 04) get values that change with
// every reply, as a live meter's do; anything else gets exception 01.
class RtuMeter {
 public:
  explicit RtuMeter(testsupport::PtyPair& line) : line_(line), thread_([this] { Serve(); }) {}
  ~RtuMeter() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Serve() {
    protocol::Bytes request;
    std::uint16_t tick = 0;
    while (!stop_) {
      pollfd p{line_.MasterFd(), POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      std::uint8_t buffer[256];
      const ssize_t got = read(line_.MasterFd(), buffer, sizeof buffer);
      if (got <= 0) continue;
      request.insert(request.end(), buffer, buffer + got);
      // Requests of reads are eight bytes; a write's length is in its frame.
      while (request.size() >= 8) {
        std::size_t length = 8;
        if (request[1] == 0x10 && request.size() >= 7) length = 9 + request[6];
        if (request.size() < length) break;
        Answer(request.data(), ++tick);
        request.erase(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(length));
      }
    }
  }

  void Answer(const std::uint8_t* frame, std::uint16_t tick) {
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
    line_.Write(reply);
  }

  testsupport::PtyPair& line_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The window in a program folder of its own, started and polling; a window
// that is not shown paints nothing, which sets the painting apart.
class PollingWindow {
 public:
  explicit PollingWindow(bool shown) {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
    const fs::path root = dir_.path().toStdString();
    fs::create_directories(root / "program");
    fs::copy_file(CATALOGUE_SEEDED_FILE, root / "program" / catalogue::kLocalFileName);
    store_ = std::make_unique<QSettings>(QString::fromStdString((root / "settings.ini").string()), QSettings::IniFormat);
    store_->setValue("SystemSetting/CommPort", QString::fromStdString("9600,N,8,1 " + line_.SlavePath()));
    store_->setValue("SystemSetting/SoftSeting", QStringLiteral("100 1 16 %1 0 1").arg(kModbusRtuOption));
    settings_ = std::make_unique<mainwindow::StoredSettings>(*store_);

    mainwindow::WindowSetup setup;
    setup.programFolder = root / "program";
    setup.settings = settings_.get();
    setup.prompts = &prompts_;
    setup.lockFile = root / "Velmora.lock";
    setup.version = {10, 7, 1};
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
  void NextExchange() {
    const auto& w = window_->Cycle().State();
    const std::int32_t before = w.CommCount;
    while (w.CommCount == before || w.CommState != protocol::kCommNextPoll)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  const protocol::CommConnect& State() const { return window_->Cycle().State(); }

 private:
  QTemporaryDir dir_;
  testsupport::PtyPair line_;
  RtuMeter meter_{line_};
  std::unique_ptr<QSettings> store_;
  std::unique_ptr<mainwindow::StoredSettings> settings_;
  QuietPrompts prompts_;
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
// About 105 ms of wall time per exchange; the CPU column is CPU per
// exchange. shown:1 is the window as the user has it, shown:0 the same
// window never painted.
BENCHMARK(BM_WindowPollingExchange)->ArgName("shown")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
