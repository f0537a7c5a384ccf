// The collector's workers polling real peers over pseudo-terminals.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "builders.h"
#include "archive.h"
#include "collector.h"
#include "primitives/crc16.h"
#include "ptybridge.h"

extern char** environ;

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

// Another program holding a line: flock(1) keeps the device's lock until
// its stdin closes.
class LineHolder {
 public:
  explicit LineHolder(const std::string& device) {
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string command = "echo held; exec cat";
    const char* argv[] = {"flock", device.c_str(), "sh", "-c", command.c_str(), nullptr};
    if (posix_spawnp(&child_, "flock", &actions, nullptr, const_cast<char**>(argv), environ) != 0) child_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    release_ = in[1];
    // "held" comes once the lock is taken.
    char text[8] = {};
    held_ = child_ > 0 && read(out[0], text, 5) == 5 && std::string(text, 4) == "held";
    close(out[0]);
  }
  ~LineHolder() { Release(); }
  bool Held() const { return held_; }
  // Ends the holder and waits until it is gone, with its lock.
  void Release() {
    if (release_ >= 0) close(release_);
    release_ = -1;
    if (child_ > 0) waitpid(child_, nullptr, 0);
    child_ = -1;
  }

 private:
  pid_t child_ = -1;
  int release_ = -1;
  bool held_ = false;
};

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
    // The stop ends the minute's wait at once: half the minute is a bound
    // that only a stop waiting the minute out misses.
    auto stop = std::async(std::launch::async, [&] { c.StopCollection(); });
    ASSERT_EQ(stop.wait_for(std::chrono::seconds(30)), std::future_status::ready);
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

TEST(StationOverSerial, WritesTheHostSeesQueuedOrRefused) {
  PtyBridge link;  // nobody answers: the line stays up for the first exchanges
  Collector c;
  CStation& station = AddStation(c, 7, link.LibrarySide());
  station.Port.Settings.SendIntervalMs = 60000;
  // K is a constant (decimals 2) that P2 takes its decimals from; F a six-byte value.
  station.AddMeter(MakeMeter(0, 1, {{0x0002, 0xB0, 0, "K"}, {0x2003, 0x41, 0x0002, "P2"}, {0x6004, 0x41, 0, "F"}}));
  CMeter& meter = *station.Meters[0];
  c.StartCollection();
  // Once the first read is out the worker waits a minute: writes stay queued.
  ASSERT_TRUE(Eventually([&] { return link.SentByLibrary() > 0; }));
  EXPECT_EQ(c.Write(0, 7), 0);     // a constant is no register of the meter
  EXPECT_EQ(meter.Values[0]->ValueFlags, 0xB0);
  EXPECT_EQ(c.Write(2, 1e20), 0);  // past the six-bit exponent
  EXPECT_EQ(c.Write(2, 1e-30), 0);
  EXPECT_EQ(c.Write(1, 40000), 0);  // 4000000 after scaling: no register holds it
  EXPECT_EQ(c.Write(1, 56.78), 1);
  EXPECT_EQ(c.Write(2, 3.0), 1);
  std::atomic<int> dropped{0};
  c.Shared.DroppedWrites = [&](const std::string&) { ++dropped; };
  const std::size_t framesBefore = link.FramesByLibrary();
  c.StopCollection();
  EXPECT_EQ(c.Write(1, 1), 0);  // stopped
  {
    // The two writes answered 1 went out with the stop, or were said
    // dropped (the meter's minute-long interval leaves no time for a second).
    std::lock_guard lock(station.Lock);
    EXPECT_TRUE(station.WriteQueue.empty());
  }
  EXPECT_TRUE(Eventually([&] { return link.FramesByLibrary() + dropped.load() == framesBefore + 2; }));
  StationList saved;
  ASSERT_TRUE(LoadConfiguration(StoreConfiguration(c.Stations), saved));
  EXPECT_EQ(saved[0]->Meters[0]->Values[0]->ValueFlags, 0xB0);  // the archive keeps the constant
}

TEST(StationOverSerial, IndexesOutOfRangeOpenNoPort) {
  PtyBridge link;
  setenv("TRELLAN_COM1", link.LibrarySide().c_str(), 1);
  setenv("TRELLAN_COM2", link.LibrarySide().c_str(), 1);
  struct Case {
    const char* name;
    int portIndex;
    int dataBitsIndex;
    bool opens;
  } cases[] = {
      {"COM2, 8 bits", 1, 4, true},     {"port -7", -7, 4, false},
      {"port 2147483647", 2147483647, 4, false}, {"port 256", 256, 4, false},
      {"data bits -1", 1, -1, false},   {"data bits 2147483647", 1, 2147483647, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CSerialPort port;
    port.Settings.PortIndex = c.portIndex;
    port.Settings.DataBitsIndex = c.dataBitsIndex;
    EXPECT_EQ(port.OpenPort() != 0, c.opens);
    EXPECT_EQ(port.IsOpen(), c.opens);
    port.ClosePort();
  }
}

// A configuration loaded twice puts two stations on one line. Whoever the
// caller is (the tests run as root, whom the tty's exclusive mode does not
// stop), only the first station opens it; the second one's meters never
// answer and stay at 9999.
TEST(StationOverSerial, ALineIsOpenedByOneStationOnly) {
  PtyBridge link;
  testsupport::PeerProcess meter({testsupport::kSystemPython, testsupport::PeerScriptDir() + "/qm_meter.py",
                                  link.PeerSide(), "--address", "1", "--rr", "C800", "--rd", "0F80"});
  Collector c;
  for (int copy = 0; copy < 2; ++copy)
    AddStation(c, 8, link.LibrarySide()).AddMeter(MakeMeter(0, 1, {{0x2010, 0x41}, {0x2011, 0x42}}));
  c.StartCollection();
  EXPECT_TRUE(c.Stations[0]->Port.IsOpen());
  EXPECT_FALSE(c.Stations[1]->Port.IsOpen());
  // Both groups of the first station answered: several exchanges went by.
  EXPECT_TRUE(Eventually([&] { return c.GetValue(0) == 200 && c.GetValue(1) == -15; }));
  EXPECT_EQ(c.GetValue(2), kNoData);
  EXPECT_EQ(c.GetValue(3), kNoData);
  c.StopCollection();
  // Closed, the line is free again: a port of its own opens it.
  CSerialPort alone;
  alone.Settings.PortIndex = 7;
  EXPECT_NE(alone.OpenPort(), 0);
}

// A Modbus-RTU meter at address 1 on a pseudo-terminal, served by a thread:
// one holding register read with function 03 and written with 06 (answered
// with the echo); the values written to it are kept in order.
class RtuMeterThread {
 public:
  explicit RtuMeterThread(std::uint16_t value) : value_(value), thread_([this] { Serve(); }) {}
  ~RtuMeterThread() {
    stop_ = true;
    thread_.join();
  }
  const std::string& Device() const { return pty_.SlavePath(); }
  std::vector<std::uint16_t> Written() const {
    std::lock_guard lock(mutex_);
    return written_;
  }

 private:
  void Answer(std::vector<std::uint8_t> reply) {
    const std::uint16_t crc = primitives::Crc16Modbus(reply.data(), reply.size());
    reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    reply.push_back(static_cast<std::uint8_t>(crc >> 8));
    pty_.Write(protocol::Bytes(reply.begin(), reply.end()));
  }
  void Serve() {
    std::vector<std::uint8_t> pending;
    pollfd fd{pty_.MasterFd(), POLLIN, 0};
    while (!stop_) {
      if (poll(&fd, 1, 20) <= 0) continue;
      std::uint8_t buffer[256];
      const ssize_t n = read(pty_.MasterFd(), buffer, sizeof buffer);
      if (n > 0) pending.insert(pending.end(), buffer, buffer + n);
      while (pending.size() >= 8) {
        const std::uint16_t crc = primitives::Crc16Modbus(pending.data(), 6);
        if (pending[0] != 1 || (pending[1] != 3 && pending[1] != 6) || crc != (pending[6] | (pending[7] << 8))) {
          pending.erase(pending.begin());
          continue;
        }
        if (pending[1] == 3) {
          Answer({1, 3, 2, static_cast<std::uint8_t>(value_ >> 8), static_cast<std::uint8_t>(value_ & 0xFF)});
        } else {
          value_ = static_cast<std::uint16_t>((pending[4] << 8) | pending[5]);
          {
            std::lock_guard lock(mutex_);
            written_.push_back(value_);
          }
          Answer({pending.begin(), pending.begin() + 6});
        }
        pending.erase(pending.begin(), pending.begin() + 8);
      }
    }
  }

  testsupport::PtyPair pty_;
  std::uint16_t value_;
  mutable std::mutex mutex_;
  std::vector<std::uint16_t> written_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A write answered 1 reaches the meter: one still waiting when the host
// stops goes out with the stop.
TEST(StationOverSerial, AWriteWaitingAtTheStopReachesTheMeter) {
  RtuMeterThread meter(100);
  Collector c;
  AddStation(c, 9, meter.Device()).AddMeter(MakeMeter(302, 1, {{0x2010, 0x41}}));
  for (std::uint16_t round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    c.StartCollection();
    ASSERT_TRUE(Eventually([&] { return c.GetValue(0) != kNoData; }));
    ASSERT_EQ(c.Write(0, round), 1);
    c.StopCollection();
    // The stop has returned: the meter's line holds the write, or it is taken.
    EXPECT_TRUE(Eventually([&] { return meter.Written().size() == round; }));
    EXPECT_EQ(meter.Written().back(), round);
  }
}

// While another program holds the line the station's port is not open:
// Write answers 0 and nothing waits to surprise the meter later; once the
// line is free again a write answered 1 reaches the meter.
TEST(StationOverSerial, ALineHeldByAnotherProgramTakesNoWrite) {
  PtyBridge link;
  testsupport::PeerProcess server({testsupport::kSystemPython, testsupport::PeerScriptDir() + "/modbus_server.py",
                                   link.PeerSide(), "rtu", "1", "--holding", "16=100"});
  Collector c;
  CStation& station = AddStation(c, 10, link.LibrarySide());
  station.AddMeter(MakeMeter(302, 1, {{0x2010, 0x41}}));
  c.StartCollection();
  ASSERT_TRUE(Eventually([&] { return c.GetValue(0) == 100; }));
  c.StopCollection();
  LineHolder holder(link.LibrarySide());
  ASSERT_TRUE(holder.Held());
  c.StartCollection();
  ASSERT_FALSE(station.Port.IsOpen());
  for (int i = 0; i < 50; ++i) EXPECT_EQ(c.Write(0, 9), 0);
  c.StopCollection();
  holder.Release();
  c.StartCollection();
  ASSERT_TRUE(station.Port.IsOpen());
  ASSERT_EQ(c.Write(0, 11), 1);
  EXPECT_TRUE(Eventually([&] { return c.Shared.Status.Text() == "仪表参数修改完成"; })) << c.Shared.Status.Text();
  c.StopCollection();
  c.SaveValue(0, -1);  // only a reading from the meter replaces it
  c.StartCollection();
  EXPECT_TRUE(Eventually([&] { return c.GetValue(0) == 11; })) << c.GetValue(0);
  c.StopCollection();
}
