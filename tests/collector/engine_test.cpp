#include <gtest/gtest.h>
#include <poll.h>

#include "builders.h"
#include "engine.h"
#include "fakeline.h"

using namespace trellan;
using trellantest::FakeClock;
using trellantest::FakeLine;
using trellantest::MakeMeter;
using trellantest::MakeStation;
using trellantest::QmFrame;

namespace {

// A station with QM meters that answer RR with one two-byte value, 200.
struct QmBench {
  std::unique_ptr<CStation> station = MakeStation(1);
  FakeLine line;
  FakeClock clock;
  EngineShared shared;
  StationEngine engine{*station, line, clock, shared};

  explicit QmBench(std::vector<int> addresses) {
    for (int a : addresses) station->AddMeter(MakeMeter(0, a, {{0x2010, 0x41}, {0x2011, 0x42}}));
    line.Respond = [](const std::string& request) -> std::vector<std::string> {
      const std::string address = request.substr(1, 2);
      if (request.substr(3, 2) == "RR") return {QmFrame(address + "RRC800")};
      if (request.substr(3, 2) == "RD") return {QmFrame(address + "RD0100")};
      if (request.substr(3, 1) == "W") return {QmFrame(address + "##")};
      return {};
    };
  }
  CMeter& Meter(int i) { return *station->Meters[static_cast<std::size_t>(i)]; }
};

}  // namespace

TEST(PollingEngine, RoundRobinWithAStepWithoutRequestAndWritesFirst) {
  QmBench bench({1, 2});
  for (int i = 0; i < 4; ++i) bench.engine.PollStep();
  ASSERT_EQ(bench.line.Requests.size(), 3u);
  EXPECT_EQ(bench.line.Requests[0], "@01RR01\r");
  EXPECT_EQ(bench.line.Requests[1], "@02RR02\r");
  EXPECT_EQ(bench.line.Requests[2], "@01RR01\r");
  EXPECT_EQ(bench.Meter(0).Values[0]->CurrentValue, 200);
  EXPECT_EQ(bench.Meter(1).MeterStatus, kAnswered);
  EXPECT_EQ(bench.shared.Status.Text(), "01 - 01 Velmora正常");

  CMeterValue& target = *bench.Meter(1).Values[0];
  bench.station->WriteQueue.push_back({&target, 5});
  bench.engine.PollStep();
  EXPECT_EQ(bench.line.Requests.back(), QmFrame("02W200100500"));
  EXPECT_EQ(bench.shared.Status.Text(), "仪表参数修改完成");
  bench.engine.PollStep();
  EXPECT_EQ(bench.line.Requests.back(), "@02RR02\r");  // the turn goes on where it was
  EXPECT_EQ(bench.line.Discards, 5);  // stale input dropped before every send
}

TEST(PollingEngine, FourthSilentExchangeMarksTheMeterAsNotAnswering) {
  QmBench bench({5});
  bench.Meter(0).AddValue(std::make_unique<CMeterValue>()).ValueFlags = 0xF3;
  bench.Meter(0).Values[2]->RegisterCode = 0x1003;
  bench.engine.PollStep();
  bench.engine.PollStep();
  ASSERT_EQ(bench.Meter(0).Values[0]->CurrentValue, 200);
  bench.line.Respond = [](const std::string&) { return std::vector<std::string>{}; };
  for (int i = 0; i < 3; ++i) {
    bench.engine.PollStep();  // the read of this step
    bench.engine.PollStep();  // the step without request
  }
  EXPECT_EQ(bench.Meter(0).FailCount, 3);
  EXPECT_EQ(bench.Meter(0).Values[0]->CurrentValue, 200);
  bench.engine.PollStep();
  EXPECT_EQ(bench.Meter(0).FailCount, 0);
  EXPECT_EQ(bench.Meter(0).Values[0]->CurrentValue, kNoData);
  EXPECT_EQ(bench.Meter(0).Values[2]->CurrentValue, 3);
  EXPECT_EQ(bench.Meter(0).RequestPhase, 1);
  EXPECT_EQ(bench.station->LinkUp, 0);
  EXPECT_EQ(bench.shared.Status.Text(), "01 - 05 Velmora无应答");
  // A silent exchange reads for 1 to 2 s after the wait, never less.
  EXPECT_GE(bench.clock.NowMs, 4 * 1000);
}

TEST(PollingEngine, AWriteResultStaysThroughTenRepliesOfAnyStation) {
  QmBench bench({1});
  bench.shared.Status.Set("仪表参数修改完成");
  for (int i = 0; i < 10; ++i) {
    bench.engine.PollStep();
    bench.engine.PollStep();
  }
  EXPECT_EQ(bench.shared.Status.Text(), "仪表参数修改完成");
  bench.engine.PollStep();
  EXPECT_EQ(bench.shared.Status.Text(), "01 - 01 Velmora正常");
}

TEST(PollingEngine, WaitBeforeReadingScalesWithTheBaudRate) {
  struct Case {
    int baudIndex;
    long long waitMs;
  } cases[] = {{6, 80 / 8 * 9 + 50}, {8, 80 * 9 + 50}, {1, 80 * 4 * 9 + 50}, {5, 80 / 4 * 9 + 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baudIndex);
    auto station = MakeStation(1);
    station->AddMeter(MakeMeter(301, 1, {}));
    station->Port.Settings.BaudIndex = c.baudIndex;
    FakeLine line;
    FakeClock clock;
    EngineShared shared;
    StationEngine engine(*station, line, clock, shared);
    engine.PollStep();
    ASSERT_FALSE(clock.Pauses.empty());
    EXPECT_EQ(clock.Pauses[0], c.waitMs);
  }
}

TEST(PollingEngine, RepliesThatNeverCompleteEndTheReadAndCountAFailure) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
  } cases[] = {
      {"garbage without end", std::vector<std::string>(2000, "XY")},
      {"half a reply", {"@01RRC8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QmBench bench({1});
    bench.line.Respond = [&](const std::string&) { return c.chunks; };
    bench.engine.PollStep();
    EXPECT_EQ(bench.Meter(0).FailCount, 1);
    EXPECT_LE(bench.clock.NowMs, 11000);
  }
}

TEST(PollingEngine, ReplyOutcomes) {
  struct Case {
    const char* name;
    bool write;
    std::string reply;
    double value;
    const char* status;
  } cases[] = {
      {"check-code error is an answer but not decoded", false, "@01RRC8007B\r", kNoData,
       "01 - 01 仪表校验码出错"},
      {"reply in pieces", false, "@01RR|C8007A|\r", 200, "01 - 01 Velmora正常"},
      {"write done", true, QmFrame("01##"), 9, "仪表参数修改完成"},
      {"write refused by the meter", true, QmFrame("01**"), 9, "仪表参数修改失败"},
      {"write reply garbled", true, "@01##00\r", 9, "仪表参数修改失败"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QmBench bench({1});
    std::vector<std::string> chunks;
    std::string rest = c.reply;
    for (auto bar = rest.find('|'); bar != std::string::npos; bar = rest.find('|')) {
      chunks.push_back(rest.substr(0, bar));
      rest.erase(0, bar + 1);
    }
    chunks.push_back(rest);
    bench.line.Respond = [&](const std::string&) { return chunks; };
    CMeterValue& v = *bench.Meter(0).Values[0];
    if (c.write) {
      v.CurrentValue = 9;
      bench.station->WriteQueue.push_back({&v, 9});
    }
    bench.engine.PollStep();
    EXPECT_EQ(bench.Meter(0).FailCount, 0);
    EXPECT_EQ(v.CurrentValue, c.value);
    EXPECT_EQ(bench.shared.Status.Text(), c.status);
  }
}

TEST(PollingEngine, ModbusWriteExceptionAndRefusedValue) {
  auto station = MakeStation(1);
  CMeter& meter = station->AddMeter(MakeMeter(302, 1, {{0x2010, 0x41}}));
  FakeLine line;
  line.Respond = [](const std::string&) { return std::vector<std::string>{std::string("\x01\x86\x02\xC3\xA1", 5)}; };
  FakeClock clock;
  EngineShared shared;
  StationEngine engine(*station, line, clock, shared);
  station->WriteQueue.push_back({meter.Values[0].get(), 7});
  engine.PollStep();
  EXPECT_EQ(shared.Status.Text(), "仪表参数修改失败");

  shared.Status.Set("");
  station->WriteQueue.push_back({meter.Values[0].get(), 70000});  // does not fit a register
  const auto sent = line.Requests.size();
  engine.PollStep();
  EXPECT_EQ(line.Requests.size(), sent);
  EXPECT_EQ(shared.Status.Text(), "仪表参数修改失败");
}

TEST(PollingEngine, StopCutsAWaitShortAndAFailedPortWriteCountsLikeSilence) {
  QmBench bench({1});
  bench.clock.StopAfterPauses = 0;  // the wait after sending
  EXPECT_FALSE(bench.engine.PollStep());
  EXPECT_EQ(bench.line.Reads(), 0);

  QmBench failing({1});
  failing.Meter(0).MeterStatus = kAnswered;
  failing.Meter(0).Values[0]->CurrentValue = 200;
  failing.line.WriteFails = true;
  EXPECT_TRUE(failing.engine.PollStep());
  EXPECT_EQ(failing.Meter(0).FailCount, 1);
  EXPECT_EQ(failing.clock.Pauses, std::vector<long long>{30});
  for (int i = 0; i < 6; ++i) failing.engine.PollStep();  // three more reads, each after a step without request
  EXPECT_EQ(failing.Meter(0).Values[0]->CurrentValue, kNoData);
  EXPECT_EQ(failing.shared.Status.Text(), "01 - 01 Velmora无应答");

  auto empty = MakeStation(1);
  FakeLine line;
  FakeClock clock;
  EngineShared shared;
  StationEngine idle(*empty, line, clock, shared);
  idle.PollStep();
  EXPECT_EQ(clock.Pauses, std::vector<long long>{100});  // no meters: no busy loop
}

TEST(PollingEngine, AQueuedWriteSendsTheHostsValueAfterANoAnswerMark) {
  QmBench bench({1});
  CMeterValue& v = *bench.Meter(0).Values[0];
  v.ValueFlags |= kWritePending;
  bench.station->WriteQueue.push_back({&v, 33});
  bench.station->CurrentMeter = &bench.Meter(0);
  bench.engine.MarkNoAnswer();
  ASSERT_EQ(v.CurrentValue, kNoData);
  bench.engine.PollStep();
  // 33 = 0x21, low byte first.
  EXPECT_EQ(bench.line.Requests.back(), QmFrame("01W200102100"));
  EXPECT_FALSE(v.ValueFlags & kWritePending);
}

TEST(PollingEngine, ModbusRtuEchoInPlaceOfAReadIsNotDecoded) {
  auto station = MakeStation(1);
  CMeter& meter = station->AddMeter(MakeMeter(302, 1, {{0x2010, 0x41}, {0x2011, 0x41}, {0x2012, 0x41}}));
  FakeLine line;
  // A write echo (register 0x0010, value 0x0021) answers the read.
  line.Respond = [](const std::string&) { return std::vector<std::string>{std::string("\x01\x06\x00\x10\x00\x21\x48\x17", 8)}; };
  FakeClock clock;
  EngineShared shared;
  StationEngine engine(*station, line, clock, shared);
  engine.PollStep();
  EXPECT_EQ(meter.FailCount, 0);
  EXPECT_EQ(meter.Values[0]->CurrentValue, kNoData);
  EXPECT_EQ(meter.MeterStatus, 0xFF);
}

TEST(PollingEngine, ModbusAsciiWriteAnswers) {
  struct Case {
    const char* reply;
    const char* status;
  } cases[] = {
      {":010600100007E2\r\n", "仪表参数修改完成"},  // the echo
      {":01860277\r\n", "仪表参数修改失败"},        // exception 02 to function 06
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    auto station = MakeStation(1);
    CMeter& meter = station->AddMeter(MakeMeter(303, 1, {{0x2010, 0x41}}));
    FakeLine line;
    line.Respond = [&](const std::string&) { return std::vector<std::string>{c.reply}; };
    FakeClock clock;
    EngineShared shared;
    StationEngine engine(*station, line, clock, shared);
    station->WriteQueue.push_back({meter.Values[0].get(), 7});
    engine.PollStep();
    ASSERT_EQ(line.Requests.size(), 1u);
    EXPECT_EQ(line.Requests[0], ":010600100007E2\r\n");
    EXPECT_EQ(shared.Status.Text(), c.status);
  }
}

// While nothing comes the worker waits once for input until the two-second
// window closes, rather than waking every 30 ms; a reply still arriving is
// read again after 30 ms; a complete one is followed by the 500 ms pause.
// At 9600 baud the QM read of one two-byte value waits 2 x 9 + 50 = 68 ms
// before reading; the window closes when two whole seconds have begun.
TEST(PollingEngine, WaitsOfOneReadExchange) {
  struct Case {
    const char* name;
    long long startMs;
    std::vector<std::string> chunks;
    std::vector<long long> pauses;
  } cases[] = {
      {"silent", 0, {}, {68, 1932}},
      {"silent, started late in a second", 1500, {}, {68, 1432}},
      {"answered at once", 0, {QmFrame("01RRC800")}, {68, 500}},
      {"answered in two parts", 0, {"@01RR", "C80001\r"}, {68, 30, 500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QmBench bench({1});
    bench.clock.NowMs = c.startMs;
    bench.line.Respond = [&](const std::string&) { return c.chunks; };
    bench.engine.PollStep();
    EXPECT_EQ(bench.clock.Pauses, c.pauses);
  }
}

TEST(StopEvent, ItsDescriptorIsReadableExactlyWhileItIsSet) {
  ManualResetEvent event;
  ASSERT_GE(event.PollFd(), 0);
  auto readable = [&] {
    pollfd fd{event.PollFd(), POLLIN, 0};
    return poll(&fd, 1, 0) == 1;
  };
  EXPECT_FALSE(readable());
  event.Set();
  EXPECT_TRUE(readable());
  event.Set();
  event.Reset();
  EXPECT_FALSE(readable());
}

// A write the line did not take is not lost: it stays at the head of the
// queue, marked, and goes out at the next step the line takes it.
TEST(PollingEngine, AWriteTheLineDidNotTakeGoesOutLater) {
  QmBench bench({1});
  CMeterValue& target = *bench.Meter(0).Values[0];
  target.ValueFlags |= kWritePending;
  bench.station->WriteQueue.push_back({&target, 5});
  bench.line.WriteFails = true;
  bench.engine.PollStep();
  ASSERT_EQ(bench.station->WriteQueue.size(), 1u);
  EXPECT_EQ(bench.station->WriteQueue.front().Value, &target);
  EXPECT_EQ(bench.station->WriteQueue.front().Wanted, 5);
  EXPECT_TRUE(target.ValueFlags & kWritePending);
  bench.line.WriteFails = false;
  bench.engine.PollStep();
  ASSERT_EQ(bench.line.Requests.size(), 1u);
  EXPECT_EQ(bench.line.Requests[0], QmFrame("01W200100500"));
  EXPECT_TRUE(bench.station->WriteQueue.empty());
  EXPECT_EQ(bench.shared.Status.Text(), "仪表参数修改完成");
}

// At a stop the writes still waiting go out; those the line cannot take are
// dropped, each said with its station, meter, value and the value asked
// for, and the value shows the meter's last reading again.
TEST(PollingEngine, AStopSendsTheWaitingWritesOrDropsThem) {
  struct Case {
    const char* name;
    bool lineTakesWrites;
  } cases[] = {{"line up", true}, {"line down", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QmBench bench({1});
    std::vector<std::string> dropped;
    bench.shared.DroppedWrites = [&](const std::string& line) { dropped.push_back(line); };
    bench.Meter(0).Name = "T1";
    bench.Meter(0).Values[0]->Name = "P0";
    bench.Meter(0).Values[1]->Name = "P1";
    bench.engine.PollStep();  // reads 200 into P0
    ASSERT_EQ(bench.Meter(0).Values[0]->CurrentValue, 200);
    for (auto [index, wanted] : {std::pair{0, 321.0}, std::pair{1, 6.0}}) {
      CMeterValue& v = *bench.Meter(0).Values[static_cast<std::size_t>(index)];
      v.ValueFlags |= kWritePending;
      v.CurrentValue = wanted;  // as the host's write shows it at once
      bench.station->WriteQueue.push_back({&v, wanted});
    }
    const double p1Before = kNoData;  // never read: group 2 is not due yet
    bench.line.WriteFails = !c.lineTakesWrites;
    const std::size_t sentBefore = bench.line.Requests.size();
    bench.station->StopEvent.Set();
    bench.engine.Run();
    EXPECT_TRUE(bench.station->WriteQueue.empty());
    if (c.lineTakesWrites) {
      ASSERT_EQ(bench.line.Requests.size(), sentBefore + 2);
      EXPECT_EQ(bench.line.Requests[sentBefore], QmFrame("01W200104101"));
      EXPECT_EQ(bench.line.Requests[sentBefore + 1], QmFrame("01W200110600"));
      EXPECT_TRUE(dropped.empty());
      EXPECT_EQ(bench.Meter(0).Values[0]->CurrentValue, 321);
    } else {
      ASSERT_EQ(dropped.size(), 2u);
      EXPECT_EQ(dropped[0], "站1-T1(001)-P0 的修改值 321 未写入仪表，已丢弃");
      EXPECT_EQ(dropped[1], "站1-T1(001)-P1 的修改值 6 未写入仪表，已丢弃");
      EXPECT_EQ(bench.Meter(0).Values[0]->CurrentValue, 200);
      EXPECT_EQ(bench.Meter(0).Values[1]->CurrentValue, p1Before);
      EXPECT_FALSE(bench.Meter(0).Values[0]->ValueFlags & kWritePending);
      EXPECT_FALSE(bench.Meter(0).Values[1]->ValueFlags & kWritePending);
    }
  }
}

// A line that signals input lets the reply in before the answer window
// ends; the reply is still handled, and the next request sent, when a read
// at the window's end would have found it complete: 68 + 500 ms after the
// request. A reply in parts wakes the worker once, the rest of the window is
// a pause. A line that keeps waking the worker with nothing to read (hung
// up) is then waited on with plain pauses, as a silent one.
TEST(PollingEngine, AReplyTakenInWithinTheWindowKeepsTheExchangesTiming) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    int hungUpWakes;
    double value;
    long long doneAtMs;
    int earlyWakes;
  } cases[] = {
      {"answered at once", {QmFrame("01RRC800")}, 0, 200, 568, 1},
      {"answered in two parts", {"@01RR", "C8007A\r"}, 0, 200, 568, 1},
      {"silent", {}, 0, 7, 2000, 0},
      {"woken with nothing to read", {}, 1000, 7, 2000, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QmBench bench({1});
    bench.clock.WakeOnInput = true;
    bench.clock.HungUpWakes = c.hungUpWakes;
    bench.Meter(0).Values[0]->CurrentValue = 7;
    bench.line.Respond = [&](const std::string&) { return c.chunks; };
    bench.engine.PollStep();
    EXPECT_EQ(bench.Meter(0).Values[0]->CurrentValue, c.value);
    EXPECT_EQ(bench.clock.NowMs, c.doneAtMs);
    EXPECT_EQ(bench.clock.EarlyWakes, c.earlyWakes);
  }
}

// A stop that comes after the reply is in is seen once the reply is handled.
TEST(PollingEngine, AStopAfterAReplyTakenInWithinTheWindowKeepsTheReply) {
  QmBench bench({1});
  bench.clock.WakeOnInput = true;
  bench.clock.StopAfterPauses = 0;  // during the pause after the reply
  EXPECT_TRUE(bench.engine.PollStep());
  EXPECT_EQ(bench.Meter(0).Values[0]->CurrentValue, 200);
  EXPECT_EQ(bench.shared.Status.Text(), "01 - 01 Velmora正常");
}

// The status names the station and the address as "%02d" prints them.
TEST(PollingEngine, StatusNamesStationAndAddressWithAtLeastTwoDigits) {
  struct Case {
    int station;
    int address;
    const char* status;
  } cases[] = {
      {1, 5, "01 - 05 Velmora无应答"}, {12, 10, "12 - 10 Velmora无应答"}, {100, 247, "100 - 247 Velmora无应答"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto station = MakeStation(c.station);
    station->CurrentMeter = &station->AddMeter(MakeMeter(0, c.address, {{0x2010, 0x41}}));
    FakeLine line;
    FakeClock clock;
    EngineShared shared;
    StationEngine engine(*station, line, clock, shared);
    engine.MarkNoAnswer();
    EXPECT_EQ(shared.Status.Text(), c.status);
  }
}
