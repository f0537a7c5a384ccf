// Host threads call the library while its workers poll: nothing may crash,
// hang or race. One named case per way of calling; the suite also runs
// under ThreadSanitizer, which reports any value or flag read without the
// station's lock while a worker writes it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "archive.h"
#include "builders.h"
#include "collector.h"
#include "dialogs.h"
#include "hostside.h"
#include "ptybridge.h"

using namespace trellan;
using trellantest::Eventually;
using trellantest::MakeMeter;
using trellantest::MakeStation;

// The lines are files, and by default ThreadSanitizer orders every read of
// a file after every earlier write: the test's waiting for a frame would
// then order it after the worker's work and hide a missing lock. Here only
// the library's own locks order the host's calls and the workers.
extern "C" const char* __tsan_default_options() { return "io_sync=0"; }

namespace {

constexpr int kWriteRounds = 10;

// Station 2 answers through our scripted meter (value 0 is writable);
// station 9's port does not exist.
class Plant {
 public:
  Plant()
      : home_(trellantest::HostFolderWithoutDisplay("trellan_threads")),
        meter_({testsupport::kSystemPython, testsupport::PeerScriptDir() + "/qm_meter.py", link_.PeerSide(),
                "--address", "1", "--param", "0010:2:C800", "--rr", "C800", "--rd", "0F80"}) {
    setenv("TRELLAN_HOME", home_.c_str(), 1);
    setenv("TRELLAN_COM2", link_.LibrarySide().c_str(), 1);
    setenv("TRELLAN_COM9", (home_ / "no-such-port").c_str(), 1);
  }
  ~Plant() { std::filesystem::remove_all(home_); }

  StationList Configuration() const {
    StationList stations;
    stations.push_back(MakeStation(2));
    stations[0]->Port.Settings.SendIntervalMs = 0;
    stations[0]->AddMeter(MakeMeter(0, 1, {{0x2010, 0x41, 0, "set"}, {0x2011, 0x42, 0, "flow"}}));
    stations.push_back(MakeStation(9));
    stations[1]->Port.Settings.PortIndex = 8;
    stations[1]->AddMeter(MakeMeter(0, 3, {{0x2010, 0x41}}));
    return stations;
  }
  std::string Path(const std::string& name) const { return (home_ / name).string(); }
  // Blocks until the worker has sent another frame: a write queued just
  // before it is that frame (writes go before the next read).
  void AwaitNextFrame() const {
    const std::size_t before = link_.FramesByLibrary();
    ASSERT_TRUE(Eventually([&] { return link_.FramesByLibrary() > before; }));
  }
  // Does `work` over and over until the worker has sent another frame, so
  // that the work meets the worker's handling of that frame.
  void RepeatUntilNextFrame(const std::function<void()>& work) const {
    const std::size_t before = link_.FramesByLibrary();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do work();
    while (link_.FramesByLibrary() == before && std::chrono::steady_clock::now() < deadline);
    EXPECT_GT(link_.FramesByLibrary(), before);
  }

 private:
  std::filesystem::path home_;
  trellantest::PtyBridge link_;
  testsupport::PeerProcess meter_;
};

// The built library as a host loads it, with the plant's configuration.
trellantest::HostExports LoadLibrary(const Plant& plant, void*& library) {
  const std::string config = plant.Path("threads.cfg");
  EXPECT_TRUE(SaveConfigurationFile(config, plant.Configuration()));
  library = dlopen(TRELLAN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(library, nullptr) << dlerror();
  trellantest::HostExports host(library);
  host.loadSetting(config.c_str());
  EXPECT_EQ(host.count(), 3);
  return host;
}

void HostThreadsHammerTheExports(const Plant& plant) {
  void* library = nullptr;
  const auto host = LoadLibrary(plant, library);
  constexpr int kThreads = 4;
  constexpr int kCalls = 120;
  std::vector<std::thread> hosts;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    hosts.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t + 1));
      for (int i = 0; i < kCalls; ++i) {
        const int index = static_cast<int>(random() % 4);  // 3 is no value
        switch (random() % 8) {
          case 0: failures[t] += host.onRun() != 1; break;
          case 1: failures[t] += host.onStop() != 0; break;
          case 2: failures[t] += host.write(index, static_cast<double>(i)) == 1 && index == 3; break;
          case 3: failures[t] += index == 3 && host.getValue(index) != 0.0; break;
          case 4: host.read(index); break;
          case 5: failures[t] += host.saveValue(index, i) != (index == 3 ? -1 : 0); break;
          case 6: failures[t] += host.valueName(index)[0] == '\0' && index != 3; break;
          default: failures[t] += host.count() != 3; break;
        }
      }
    });
  }
  for (auto& h : hosts) h.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;

  // The library is still whole: it starts, stops and answers.
  EXPECT_EQ(host.onRun(), 1);
  EXPECT_EQ(host.onStop(), 0);
  EXPECT_EQ(host.write(0, 1), 0);  // stopped: nothing queued
  EXPECT_EQ(host.count(), 3);
}

// A write goes out (the worker clears its mark) and the host saves.
void WriteThenSave(const Plant& plant, const std::function<void(const trellantest::HostExports&)>& save) {
  void* library = nullptr;
  const auto host = LoadLibrary(plant, library);
  EXPECT_EQ(host.onRun(), 1);
  ASSERT_TRUE(Eventually([&] { return host.getValue(0) == 200; }));
  for (int round = 0; round < kWriteRounds; ++round) {
    ASSERT_EQ(host.write(0, round), 1);
    plant.AwaitNextFrame();
    save(host);
  }
  EXPECT_EQ(host.onStop(), 0);
  StationList saved;
  ASSERT_EQ(LoadConfigurationFile(plant.Path("Trellan.cfg"), saved), LoadResult::Loaded);
  EXPECT_EQ(saved.size(), 2u);
}

// The runtime parameter view of a polled meter: its refresh, row choice
// and send run on the host's thread while the worker stores readings and
// clears write marks.
void ParameterViewWhileCollecting(const Plant& plant) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "host";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  Collector collector;
  collector.Stations = plant.Configuration();
  CMeter& meter = *collector.Stations[0]->Meters[0];
  collector.StartCollection();
  ASSERT_TRUE(Eventually([&] { return collector.GetValue(0) == 200; }));
  gui::ParamView view(collector, meter);
  view.ShowAllButton->click();
  // The host keeps choosing rows while each write goes out.
  for (int round = 0; round < kWriteRounds; ++round) {
    ASSERT_EQ(collector.Write(0, round), 1);
    int row = 0;
    plant.RepeatUntilNextFrame([&] {
      view.List->setCurrentItem(view.List->topLevelItem(row));
      row = (row + 1) % view.List->topLevelItemCount();
    });
    view.Refresh();
  }
  view.List->setCurrentItem(view.List->topLevelItem(0));
  EXPECT_TRUE(view.ModifyButton->isEnabled());  // value 0 is writable
  view.ValueEdit->setText("7");
  view.Modify();
  plant.AwaitNextFrame();
  collector.StopCollection();
}

struct Case {
  const char* name;
  std::function<void(const Plant&)> run;
};

const Case kCases[] = {
    {"HostThreadsHammerTheExports", HostThreadsHammerTheExports},
    {"WriteThenSaveSetting",
     [](const Plant& plant) {
       WriteThenSave(plant, [&](const trellantest::HostExports& host) {
         host.saveSetting(plant.Path("Trellan.cfg").c_str());
       });
     }},
    {"WriteThenSaveConfig",
     [](const Plant& plant) {
       WriteThenSave(plant, [](const trellantest::HostExports& host) { EXPECT_EQ(host.saveConfig(), 0); });
     }},
    {"ParameterViewWhileCollecting", ParameterViewWhileCollecting},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Concurrency : public testing::TestWithParam<Case> {};

}  // namespace

TEST_P(Concurrency, NothingRacesOrHangs) {
  const Plant plant;
  GetParam().run(plant);
}

INSTANTIATE_TEST_SUITE_P(Table, Concurrency, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
