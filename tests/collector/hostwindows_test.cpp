// The built library in a host without a Qt application. Its windows live on
// the process's main thread, whichever host thread asks for one first: from
// another thread nothing opens and nothing is made, and the main thread's
// page and views work afterwards. The process makes no Qt application of
// its own, so this suite has a main of gtest's; ctest fails it when Qt
// complains at exit about objects of another thread.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <cstdlib>
#include <thread>

#include "archive.h"
#include "builders.h"
#include "hostside.h"
#include "librarywindows.h"
#include "scratchdir.h"

using namespace trellan;
using trellantest::Export;
using trellantest::OpenView;
using trellantest::MakeMeter;
using trellantest::MakeStation;

// The library paints its windows inside its exports here (it runs the event
// loop of its own application), before a test could keep them from being
// painted, and Qt's raster engine paints in a thread pool of its own whose
// hand-over ThreadSanitizer cannot see. What Qt's uninstrumented libraries
// allocate and free among their own threads is therefore not looked at;
// every access of the library's and this test's code still is.
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }

// The library's own application stays for the life of the process; at exit
// the font caches Qt had fontconfig fill are no longer referenced.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

TEST(HostWithoutQt, TheWindowsOpenOnTheMainThreadWhicheverThreadAsksFirst) {
  const testsupport::ScratchDir home("trellan_plainhost");
  setenv("TRELLAN_HOME", home.Path().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("TRELLAN_COM1", (home.Path() / "no-such-port").c_str(), 1);
  StationList stations;
  stations.push_back(MakeStation(1));
  stations[0]->AddMeter(MakeMeter(0, 1, {{0x2010, 0x41}}, "T1"));
  const std::string config = (home.Path() / "config.cfg").string();
  ASSERT_TRUE(SaveConfigurationFile(config, stations));

  void* library = dlopen(TRELLAN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const trellantest::HostExports host(library);
  const auto runtimeConfig = Export<int (*)(int)>(library, "RuntimeConfig");
  const auto configPage = Export<int (*)()>(library, "Config");
  host.loadSetting(config.c_str());
  ASSERT_EQ(host.count(), 1);
  ASSERT_EQ(QCoreApplication::instance(), nullptr);

  // Another host thread comes first: it is told that nothing opened.
  int viewElsewhere = -2;
  std::thread([&] { viewElsewhere = runtimeConfig(0); }).join();
  EXPECT_EQ(viewElsewhere, 0);
  EXPECT_EQ(QCoreApplication::instance(), nullptr);  // nothing of Qt was made there

  // The main thread's view and page open.
  EXPECT_NE(runtimeConfig(0), 0);
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  EXPECT_EQ(QCoreApplication::instance()->thread(), QThread::currentThread());
  EXPECT_NE(OpenView("T1"), nullptr);
  bool pageShown = false;
  const int closed = trellantest::OnConfigPage(configPage, [&](QWidget& page) {
    pageShown = true;
    QTest::keyClick(&page, Qt::Key_Escape);
  });
  EXPECT_EQ(closed, 0);  // shown and closed, not with OK
  EXPECT_TRUE(pageShown);
  EXPECT_NE(OpenView("T1"), nullptr);  // the view stays

  // From another thread still nothing opens. The page that was not shown
  // changed nothing, as after Esc, and the reason goes to stderr.
  int pageElsewhere = -2;
  testing::internal::CaptureStderr();
  std::thread([&] {
    viewElsewhere = runtimeConfig(0);
    pageElsewhere = configPage();
  }).join();
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(viewElsewhere, 0);
  EXPECT_EQ(pageElsewhere, 0);
  EXPECT_TRUE(trellantest::TellsWhyNoPageOpened(told)) << told;
  EXPECT_EQ(host.count(), 1);

  // A stop of running collection closes the view.
  EXPECT_EQ(host.onRun(), 1);
  EXPECT_EQ(host.onStop(), 0);
  EXPECT_EQ(OpenView("T1"), nullptr);
}
