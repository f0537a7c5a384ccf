// The collector's workers polling real peers over pseudo-terminals.
#include <gtest/gtest.h>

#include <cstdlib>

#include "builders.h"
#include "collector.h"
#include "ptybridge.h"

using namespace trellan;
using trellantest::Eventually;
using trellantest::MakeMeter;
using trellantest::MakeStation;
using trellantest::PtyBridge;

namespace {

// A station on COM<n>, which the library finds through $TRELLAN_COM<n>.
CStation& AddStation(Collector& c, int comNumber, const std::string& device) {
  setenv(("TRELLAN_COM" + std::to_string(comNumber)).c_str(), device.c_str(), 1);
  auto station = MakeStation(comNumber);
  station->Port.Settings.PortIndex = comNumber - 1;
  c.Stations.push_back(std::move(station));
  return *c.Stations.back();
}

}  // namespace

TEST(StationOverSerial, QmMeterIsReadAndWritten) {
  PtyBridge link;
  testsupport::PeerProcess meter({testsupport::kSystemPython, testsupport::PeerScriptDir() + "/qm_meter.py",
                                  link.PeerSide(), "--address", "1", "--param", "0010:2:C800", "--rr", "C800",
                                  "--rd", "0F80"});
  Collector c;
  AddStation(c, 3, link.LibrarySide()).AddMeter(MakeMeter(1, 1, {{0x2010, 0x41}, {0x2011, 0x42}}));
  c.StartCollection();
  EXPECT_TRUE(Eventually([&] { return c.GetValue(0) == 200 && c.GetValue(1) == -15; }));
  EXPECT_EQ(c.Write(0, 5), 1);
  EXPECT_TRUE(Eventually([&] { return c.Shared.Status.Text() == "仪表参数修改完成"; }));
  c.StopCollection();
  EXPECT_EQ(c.Stations[0]->Meters[0]->DeviceType, 0);
}

TEST(StationOverSerial, ModbusRtuMeterIsReadAndWritten) {
  PtyBridge link;
  testsupport::PeerProcess server({testsupport::kSystemPython, testsupport::PeerScriptDir() + "/modbus_server.py",
                                   link.PeerSide(), "rtu", "1", "--holding", "16=100,65535"});
  Collector c;
  AddStation(c, 4, link.LibrarySide()).AddMeter(MakeMeter(302, 1, {{0x2010, 0x41}, {0x2011, 0x41}}));
  c.StartCollection();
  EXPECT_TRUE(Eventually([&] { return c.GetValue(0) == 100 && c.GetValue(1) == -1; }));
  EXPECT_EQ(c.Write(1, -2), 1);
  EXPECT_TRUE(Eventually([&] { return c.Shared.Status.Text() == "仪表参数修改完成"; })) << c.Shared.Status.Text();
  EXPECT_TRUE(Eventually([&] { return c.GetValue(1) == -2; })) << c.GetValue(1);
  c.StopCollection();
}

TEST(StationOverSerial, StopWhileARequestWaitsAndStartTwice) {
  PtyBridge link;  // nobody answers
  Collector c;
  CStation& station = AddStation(c, 5, link.LibrarySide());
  station.AddMeter(MakeMeter(0, 1, {{0x2010, 0x41}}));
  station.Port.Settings.SendIntervalMs = 60000;  // the worker waits a minute after each request
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const std::size_t before = link.SentByLibrary();
    c.StartCollection();
    c.StartCollection();  // no second worker
    EXPECT_TRUE(Eventually([&] { return link.SentByLibrary() > before; }));
    c.Write(0, round);
    EXPECT_EQ(c.GetValue(0), kNoData);
    c.StopCollection();  // ends the minute's wait at once
    EXPECT_FALSE(c.IsCollecting());
    EXPECT_FALSE(station.Port.IsOpen());
  }
  c.StopCollection();
}

TEST(StationOverSerial, PortThatDoesNotOpenLeavesTheMeterSilent) {
  Collector c;
  CStation& station = AddStation(c, 6, "/nonexistent/tty");
  station.AddMeter(MakeMeter(0, 1, {{0x2010, 0x41}}));
  c.StartCollection();
  EXPECT_FALSE(station.Port.IsOpen());
  c.StopCollection();
  EXPECT_EQ(c.GetValue(0), kNoData);
}
