// The built library as a host sees it: loaded with dlopen, 23 C exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "archive.h"
#include "builders.h"
#include "ptybridge.h"

using namespace trellan;
using trellantest::Eventually;
using trellantest::MakeMeter;
using trellantest::MakeStation;

namespace {

const char* const kExports[23] = {"GetValueName", "GetValueCount", "Run",        "Read",         "Write",
                                  "GetError",     "GetValue",      "SaveValue",  "GetString",    "SaveString",
                                  "WriteString",  "ReadString",    "GetVarType", "OnRun",        "OnStop",
                                  "Config",       "GetMeterCount", "GetMeterName", "RuntimeConfig", "SaveSetting",
                                  "LoadSetting",  "SaveConfig",    "LoadConfig"};

template <typename F>
F Export(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

}  // namespace

TEST(Exports, AHostLoadsAConfigurationPollsAMeterAndSavesItBack) {
  // No display: messages go to stderr instead of waiting for a click.
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
  const auto home = std::filesystem::temp_directory_path() / ("trellan_host_" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  setenv("TRELLAN_HOME", home.c_str(), 1);

  trellantest::PtyBridge link;
  testsupport::PeerProcess meter({testsupport::kSystemPython, testsupport::PeerScriptDir() + "/qm_meter.py",
                                  link.PeerSide(), "--address", "31", "--rr", "C800", "--rd", "0F80"});
  setenv("TRELLAN_COM2", link.LibrarySide().c_str(), 1);
  StationList stations;
  stations.push_back(MakeStation(10));
  stations[0]->AddMeter(MakeMeter(0, 0x1F, {{0x2010, 0x41, 0, "\xCE\xC2\xB6\xC8"}, {0x2011, 0x42, 0, "p"}}, "T1"));
  const std::string config = (home / "config.cfg").string();
  ASSERT_TRUE(SaveConfigurationFile(config, stations));
  std::ofstream(home / "broken.cfg") << "not an archive";

  void* library = dlopen(TRELLAN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : kExports) EXPECT_NE(dlsym(library, name), nullptr) << name;

  auto loadSetting = Export<void (*)(const char*)>(library, "LoadSetting");
  auto count = Export<int (*)()>(library, "GetValueCount");
  auto valueName = Export<const char* (*)(int)>(library, "GetValueName");
  auto meterName = Export<const char* (*)(int)>(library, "GetMeterName");
  auto getValue = Export<double (*)(int)>(library, "GetValue");
  auto read = Export<double (*)(int)>(library, "Read");
  auto write = Export<int (*)(int, double)>(library, "Write");
  auto saveValue = Export<int (*)(int, double)>(library, "SaveValue");
  auto onRun = Export<int (*)()>(library, "OnRun");
  auto onStop = Export<int (*)()>(library, "OnStop");
  auto saveConfig = Export<int (*)()>(library, "SaveConfig");

  EXPECT_EQ(count(), 0);
  EXPECT_STREQ(valueName(0), "");
  EXPECT_EQ(Export<int (*)()>(library, "GetVarType")(), 2);
  EXPECT_EQ(Export<int (*)()>(library, "GetString")(), 0);
  loadSetting(config.c_str());
  loadSetting((home / "broken.cfg").c_str());  // reported, nothing appended
  loadSetting((home / "missing.cfg").c_str());
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(Export<int (*)()>(library, "GetMeterCount")(), 1);
  EXPECT_STREQ(valueName(0), "\xD5\xBE" "A-T1(01F)-\xCE\xC2\xB6\xC8");
  EXPECT_STREQ(meterName(0), "T1(10-31)");
  EXPECT_STREQ(meterName(1), "");
  EXPECT_EQ(Export<int (*)(int)>(library, "RuntimeConfig")(5), 0);
  EXPECT_EQ(write(0, 1), 0);  // known index, but nothing is collecting: nothing queued
  EXPECT_EQ(getValue(0), 9999.0);
  EXPECT_EQ(getValue(7), 0.0);

  EXPECT_EQ(onRun(), 1);
  EXPECT_EQ(onRun(), 1);
  EXPECT_TRUE(Eventually([&] { return getValue(0) == 200 && read(1) == -15; }));
  EXPECT_EQ(write(7, 5), 0);
  EXPECT_EQ(saveValue(1, 7.5), 0);
  EXPECT_EQ(saveValue(9, 7.5), -1);
  EXPECT_EQ(onStop(), 0);
  EXPECT_EQ(getValue(1), 7.5);
  EXPECT_EQ(onStop(), 0);

  EXPECT_EQ(saveConfig(), 0);
  StationList saved;
  ASSERT_EQ(LoadConfigurationFile((home / "Trellan.cfg").string(), saved), LoadResult::Loaded);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]->Port.Settings.PortName, "COM2");  // the port last opened
  saved[0]->Port.Settings.PortName.clear();
  EXPECT_EQ(StoreConfiguration(saved), StoreConfiguration(stations));

  // A save that cannot replace the file says so.
  std::filesystem::remove(home / "Trellan.cfg");
  std::filesystem::create_directory(home / "Trellan.cfg");
  EXPECT_EQ(saveConfig(), -1);
  std::filesystem::remove_all(home);
}
