// The real main window for the window benchmarks: in a program folder of its
// own with a copy of the seeded catalogue, its settings in a file there,
// message boxes answered without a screen.
#pragma once

#include <errno.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "catalogue/database.h"
#include "mainwindow/commconnectwindow.h"
#include "mainwindow/storedsettings.h"

namespace benchwindow {

// This benchmark program's own path, to start it again as the meter.
inline std::string ThisProgram() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::canonical(program_invocation_name, error);
  return error ? std::string("/proc/self/exe") : self.string();
}

// The process's resident memory and the heap in use, in MB.
inline double ResidentMb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}
inline double HeapInUseMb() { return static_cast<double>(mallinfo2().uordblks) / 1e6; }

// OK to every box, No to every question, nothing typed, no menu item.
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

// The window's folder and settings: the port at 9600,N,8,1 and the stored
// soft settings ("delay address count option meter database").
class ProgramFolder {
 public:
  ProgramFolder(const std::string& port, const QString& softSettings) {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
    root_ = dir_.path().toStdString();
    std::filesystem::create_directories(root_ / "program");
    std::filesystem::copy_file(CATALOGUE_SEEDED_FILE, root_ / "program" / catalogue::kLocalFileName);
    store_ = std::make_unique<QSettings>(QString::fromStdString((root_ / "settings.ini").string()),
                                         QSettings::IniFormat);
    store_->setValue("SystemSetting/CommPort", QString::fromStdString("9600,N,8,1 " + port));
    store_->setValue("SystemSetting/SoftSeting", softSettings);
    settings_ = std::make_unique<mainwindow::StoredSettings>(*store_);
  }

  // What the window is built from; the port and timers are Qt's unless set.
  mainwindow::WindowSetup Setup() {
    mainwindow::WindowSetup setup;
    setup.programFolder = root_ / "program";
    setup.settings = settings_.get();
    setup.prompts = &prompts_;
    setup.lockFile = root_ / "Velmora.lock";
    setup.version = {10, 7, 1};
    return setup;
  }

 private:
  QTemporaryDir dir_;
  std::filesystem::path root_;
  std::unique_ptr<QSettings> store_;
  std::unique_ptr<mainwindow::StoredSettings> settings_;
  QuietPrompts prompts_;
};

// The main() of a window benchmark: offscreen unless told otherwise.
inline int RunWindowBenchmarks(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchwindow
