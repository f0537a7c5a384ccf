// The built library as a host sees it: loaded with dlopen, 23 C exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "archive.h"
#include "builders.h"
#include "hostside.h"
#include "ptybridge.h"

using namespace trellan;
using trellantest::Eventually;
using trellantest::Export;
using trellantest::MakeMeter;
using trellantest::MakeStation;

namespace {

// Each name is looked up with dlsym below, so a missing export fails the test by name instead of
// crashing at a later call.
const char* const kExports[23] = {"GetValueName", "GetValueCount", "Run",        "Read",         "Write",
                                  "GetError",     "GetValue",      "SaveValue",  "GetString",    "SaveString",
                                  "WriteString",  "ReadString",    "GetVarType", "OnRun",        "OnStop",
                                  "Config",       "GetMeterCount", "GetMeterName", "RuntimeConfig", "SaveSetting",
                                  "LoadSetting",  "SaveConfig",    "LoadConfig"};

}  // namespace

TEST(Exports, AHostLoadsAConfigurationPollsAMeterAndSavesItBack) {
  const trellantest::HostFolderWithoutDisplay home("trellan_host");
  // saveConfig later writes Trellan.cfg into this folder, which is where the test reads it back.
  setenv("TRELLAN_HOME", home.Path().c_str(), 1);

  trellantest::PtyBridge link;
  testsupport::PeerProcess meter({testsupport::kSystemPython, testsupport::PeerScriptDir() + "/qm_meter.py",
                                  link.PeerSide(), "--address", "31", "--rr", "C800", "--rd", "0F80"});
  // The library's COM2 is opened on the bridge's library side, so its requests reach the peer
  // meter script and the script's replies come back.
  setenv("TRELLAN_COM2", link.LibrarySide().c_str(), 1);
  StationList stations;
  stations.push_back(MakeStation(10));
  // Address 0x1F is the script's --address 31; the first value's name bytes reappear unchanged at
  // the end of valueName(0).
  stations[0]->AddMeter(MakeMeter(0, 0x1F, {{0x2010, 0x41, 0, "\xCE\xC2\xB6\xC8"}, {0x2011, 0x42, 0, "p"}}, "T1"));
  const std::string config = (home / "config.cfg").string();
  ASSERT_TRUE(SaveConfigurationFile(config, stations));
  // Loading this file reports the incompatible format and appends no stations.
  std::ofstream(home / "broken.cfg") << "not an archive";

  void* library = dlopen(TRELLAN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const trellantest::HostExports host(library);
  for (const char* name : kExports) EXPECT_NE(dlsym(library, name), nullptr) << name;


  // With no configuration loaded, the count is 0 and the names are empty.
  EXPECT_EQ(host.count(), 0);
  EXPECT_STREQ(host.valueName(0), "");
  EXPECT_EQ(Export<int (*)()>(library, "GetVarType")(), 2);
  EXPECT_EQ(Export<int (*)()>(library, "GetString")(), 0);
  // Only this load adds values. The broken and the missing file after it leave the count at this
  // one meter's two values.
  host.loadSetting(config.c_str());
  // Without a display the broken archive's message, and the reason why
  // Config showed no page (it changed nothing, as after Esc), go to stderr.
  testing::internal::CaptureStderr();
  host.loadSetting((home / "broken.cfg").c_str());  // reported, nothing appended
  const int page = Export<int (*)()>(library, "Config")();
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(page, 0);
  EXPECT_NE(told.find("Trellan: 数据采集器组态文件格式不兼容！\n"), std::string::npos) << told;
  EXPECT_TRUE(trellantest::TellsWhyNoPageOpened(told)) << told;
  host.loadSetting((home / "missing.cfg").c_str());
  EXPECT_EQ(host.count(), 2);
  EXPECT_EQ(Export<int (*)()>(library, "GetMeterCount")(), 1);
  // The value name shows the address as three hex digits (01F), while meterName shows station and
  // address in decimal (10-31).
  EXPECT_STREQ(host.valueName(0), "\xD5\xBE" "A-T1(01F)-\xCE\xC2\xB6\xC8");
  EXPECT_STREQ(host.meterName(0), "T1(10-31)");
  EXPECT_STREQ(host.meterName(1), "");
  EXPECT_EQ(Export<int (*)(int)>(library, "RuntimeConfig")(5), 0);
  EXPECT_EQ(host.write(0, 1), 0);  // known index, but nothing is collecting: nothing queued
  // A value that was never read gives 9999, and an index past the two values gives 0.
  EXPECT_EQ(host.getValue(0), 9999.0);
  EXPECT_EQ(host.getValue(7), 0.0);

  EXPECT_EQ(host.onRun(), 1);
  // A second start while collecting still returns 1.
  EXPECT_EQ(host.onRun(), 1);
  // The script's replies decode to 200 for value 0 and -15 for value 1.
  EXPECT_TRUE(Eventually([&] { return host.getValue(0) == 200 && host.read(1) == -15; }));
  EXPECT_EQ(host.write(7, 5), 0);
  EXPECT_EQ(host.onStop(), 0);
  // Stopped, so that no reply can overwrite it before it is read back.
  EXPECT_EQ(host.saveValue(1, 7.5), 0);
  // Unlike write, saveValue refuses an unknown index with -1.
  EXPECT_EQ(host.saveValue(9, 7.5), -1);
  EXPECT_EQ(host.getValue(1), 7.5);
  EXPECT_EQ(host.onStop(), 0);

  EXPECT_EQ(host.saveConfig(), 0);
  StationList saved;
  ASSERT_EQ(LoadConfigurationFile((home / "Trellan.cfg").string(), saved), LoadResult::Loaded);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]->Port.Settings.PortName, "COM2");  // the port last opened
  // The port name is the only field the saved file adds, so it is cleared before the stored bytes
  // are compared with the original stations.
  saved[0]->Port.Settings.PortName.clear();
  EXPECT_EQ(StoreConfiguration(saved), StoreConfiguration(stations));

  // A save that cannot replace the file says so.
  std::filesystem::remove(home / "Trellan.cfg");
  // A folder at the file's path makes the replace fail.
  std::filesystem::create_directory(home / "Trellan.cfg");
  EXPECT_EQ(host.saveConfig(), -1);
}
