// Several host threads call the library's exports at once, in any order,
// while its workers poll: nothing may crash, hang or race (this suite also
// runs under ThreadSanitizer).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "archive.h"
#include "builders.h"
#include "hostside.h"
#include "ptybridge.h"

using namespace trellan;
using trellantest::Export;
using trellantest::MakeMeter;
using trellantest::MakeStation;

TEST(Concurrency, HostThreadsHammerRunStopWriteAndRead) {
  const auto home = trellantest::HostFolderWithoutDisplay("trellan_threads");

  // Station 2 answers through our scripted meter; station 9's port does not exist.
  trellantest::PtyBridge link;
  testsupport::PeerProcess meter({testsupport::kSystemPython, testsupport::PeerScriptDir() + "/qm_meter.py",
                                  link.PeerSide(), "--address", "1", "--rr", "C800", "--rd", "0F80"});
  setenv("TRELLAN_COM2", link.LibrarySide().c_str(), 1);
  setenv("TRELLAN_COM9", (home / "no-such-port").c_str(), 1);
  StationList stations;
  stations.push_back(MakeStation(2));
  stations[0]->AddMeter(MakeMeter(0, 1, {{0x2010, 0x41}, {0x2011, 0x42}}));
  stations.push_back(MakeStation(9));
  stations[1]->Port.Settings.PortIndex = 8;
  stations[1]->AddMeter(MakeMeter(0, 3, {{0x2010, 0x41}}));
  const std::string config = (home / "threads.cfg").string();
  ASSERT_TRUE(SaveConfigurationFile(config, stations));

  void* library = dlopen(TRELLAN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const trellantest::HostExports host(library);
  host.loadSetting(config.c_str());
  ASSERT_EQ(host.count(), 3);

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
  for (auto& host : hosts) host.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;

  // The library is still whole: it starts, stops and answers.
  EXPECT_EQ(host.onRun(), 1);
  EXPECT_EQ(host.onStop(), 0);
  EXPECT_EQ(host.write(0, 1), 0);  // stopped: nothing queued
  EXPECT_EQ(host.count(), 3);
  std::filesystem::remove_all(home);
}
