// Host threads call the library while its workers poll: nothing may crash,
// hang or race. One named case per way of calling; the suite also runs
// under ThreadSanitizer, which reports any value or flag read without the
// station's lock while a worker writes it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "archive.h"
#include "builders.h"
#include "collector.h"
#include "dialogs.h"
#include "hostside.h"
#include "librarywindows.h"
#include "ptybridge.h"

using namespace trellan;
using trellantest::Eventually;
using trellantest::MakeMeter;
using trellantest::MakeStation;
using trellantest::NoPaint;
using trellantest::OpenView;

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
      : home_("trellan_threads"),
        meter_({testsupport::kSystemPython, testsupport::PeerScriptDir() + "/qm_meter.py", link_.PeerSide(),
                "--address", "1", "--param", "0010:2:C800", "--rr", "C800", "--rd", "0F80"}) {
    setenv("TRELLAN_HOME", home_.Path().c_str(), 1);
    setenv("TRELLAN_COM2", link_.LibrarySide().c_str(), 1);
    setenv("TRELLAN_COM9", (home_ / "no-such-port").c_str(), 1);
  }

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
  trellantest::HostFolderWithoutDisplay home_;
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

// A Qt host's application on the calling thread, offscreen.
class QtHost {
 public:
  QtHost() : app_((qputenv("QT_QPA_PLATFORM", "offscreen"), argc_), argv_) {}

 private:
  int argc_ = 1;
  char name_[5] = "host";
  char* argv_[2] = {name_, nullptr};
  QApplication app_;
};

// The runtime parameter view of a polled meter: its refresh, row choice
// and send run on the host's thread while the worker stores readings and
// clears write marks.
void ParameterViewWhileCollecting(const Plant& plant) {
  const QtHost qtHost;
  Collector collector;
  collector.Stations = plant.Configuration();
  CStation& station = *collector.Stations[0];
  CMeter& meter = *station.Meters[0];
  collector.StartCollection();
  ASSERT_TRUE(Eventually([&] { return collector.GetValue(0) == 200; }));
  gui::ParamView view(collector, station, meter);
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

// The view's send while the worker takes the writes the host queued just
// before: the view tests the value's write mark as the worker clears it.
void ParameterViewSendsWhileTheWorkerTakesWrites(const Plant& plant) {
  const QtHost qtHost;
  Collector collector;
  collector.Stations = plant.Configuration();
  CStation& station = *collector.Stations[0];
  CMeter& meter = *station.Meters[0];
  collector.StartCollection();
  ASSERT_TRUE(Eventually([&] { return collector.GetValue(0) == 200; }));
  for (int round = 0; round < kWriteRounds; ++round) {
    auto* view = new gui::ParamView(collector, station, meter);
    view->List->setCurrentItem(view->List->topLevelItem(0));
    view->ValueEdit->setText(QString::number(round + 100));
    ASSERT_EQ(collector.Write(0, round), 1);
    // The worker has taken the write and cleared its mark: nothing of the
    // host's has touched the station lock since its write was queued.
    plant.AwaitNextFrame();
    view->Modify();  // closes the view: deleted with the posted deletions
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    plant.AwaitNextFrame();
  }
  collector.StopCollection();
}

// What the host's other thread asks of its GUI thread, which alone touches
// the widgets. Kept under a lock that ThreadSanitizer sees (Qt's queued
// calls go through locks it does not).
class GuiErrands {
 public:
  // Other thread: the GUI thread shows the settings page and closes it at
  // this thread's word; returns once Config has returned.
  void ShowAndClosePage() {
    std::unique_lock lock(mutex_);
    showPage_ = closePage_ = true;
    const int before = pagesClosed_;
    changed_.wait(lock, [&] { return pagesClosed_ > before || abandoned_; });
  }
  void Finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  // GUI thread.
  bool TakeShowPage() { return Take(showPage_); }
  bool TakeClosePage() { return Take(closePage_); }
  void PageClosed() {
    std::lock_guard lock(mutex_);
    ++pagesClosed_;
    changed_.notify_all();
  }
  bool Finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }
  void Abandon() {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
  }

 private:
  bool Take(bool& flag) {
    std::lock_guard lock(mutex_);
    return std::exchange(flag, false);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool showPage_ = false;
  bool closePage_ = false;
  int pagesClosed_ = 0;
  bool finished_ = false;
  bool abandoned_ = false;
};

// A Qt host with the library's parameter view open: another host thread
// starts collection, has it paused and started again by LoadSetting and by
// the settings page it closes, and stops it (the view closes; the host
// opens it again), while the host's thread refreshes the view and moves
// through its rows. A restart rewrites each meter's station pointer; the
// view never reads it.
void ParameterViewWhileAnotherThreadRestarts(const Plant& plant) {
  constexpr int kRounds = 10;
  const QtHost qtHost;
  NoPaint noPaint;
  qApp->installEventFilter(&noPaint);
  void* library = nullptr;
  const auto host = LoadLibrary(plant, library);
  const auto runtimeConfig = trellantest::Export<int (*)(int)>(library, "RuntimeConfig");
  const auto config = trellantest::Export<int (*)()>(library, "Config");
  const std::string nothing = plant.Path("empty.cfg");
  ASSERT_TRUE(SaveConfigurationFile(nothing, {}));  // loading it changes nothing, but pauses
  ASSERT_NE(runtimeConfig(0), 0);

  GuiErrands errands;
  std::thread other([&] {
    for (int round = 0; round < kRounds; ++round) {
      EXPECT_EQ(host.onRun(), 1);
      plant.AwaitNextFrame();
      host.loadSetting(nothing.c_str());
      plant.AwaitNextFrame();
      errands.ShowAndClosePage();
      plant.AwaitNextFrame();
      EXPECT_EQ(host.onStop(), 0);
    }
    errands.Finish();
  });

  QEventLoop loop;
  QTimer work;
  int row = 0;
  QObject::connect(&work, &QTimer::timeout, [&] {
    if (errands.Finished()) {
      loop.quit();
      return;
    }
    const QPointer<QWidget> view = OpenView("M");
    if (view.isNull()) {
      EXPECT_NE(runtimeConfig(0), 0);
      return;
    }
    auto* list = view->findChild<QTreeWidget*>();
    if (list != nullptr && list->topLevelItemCount() > 0)
      list->setCurrentItem(list->topLevelItem(row++ % list->topLevelItemCount()));
    if (errands.TakeShowPage()) {
      EXPECT_EQ(config(), 0);  // closed, not with OK
      errands.PageClosed();
    }
  });
  work.start(1);
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QApplication::activeModalWidget() != nullptr && errands.TakeClosePage())
      QApplication::activeModalWidget()->close();
  });
  closer.start(5);
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, [&] {
    ADD_FAILURE() << "the other host thread did not finish";
    errands.Abandon();
    if (QWidget* page = QApplication::activeModalWidget()) page->close();
    loop.quit();
  });
  bound.start(240000);
  loop.exec();
  other.join();
  // A stop of running collection closes the view before the application goes.
  EXPECT_EQ(host.onRun(), 1);
  EXPECT_EQ(host.onStop(), 0);
  qApp->removeEventFilter(&noPaint);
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
    {"ParameterViewSendsWhileTheWorkerTakesWrites", ParameterViewSendsWhileTheWorkerTakesWrites},
    {"ParameterViewWhileAnotherThreadRestarts", ParameterViewWhileAnotherThreadRestarts},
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
