// What a running flow keeps when the user changes what it was started for:
// one table of the running flows (a waiting write, a search, a replay) and
// the user's interruptions (another meter, another protocol, a command menu,
// an address typed, the line's settings, the replay box unticked, Stop and
// Start), run on either edition's cycle. Each row says what reaches the line
// and what the window says.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "benchbase.h"
#include "mainwindow/commcycle.h"
#include "protocol/hexframe.h"
#include "qmparts.h"
#include "paramrows.h"
#include "pollwalk.h"

namespace cycletest {

enum class Flow { WaitingWrite, Search, Replay };
enum class Interruption { Meter, Protocol, Command, Address, Line, ReplayUntick, StopStart };

// What the edition's window does for each of the user's changes, and how a
// QM meter at address 1 with a settable row 3 is chosen on it.
struct EditionHooks {
  std::function<void(BenchBase&)> chooseQmMeter;  // polled with RD, exchanges 100 ms apart
  std::function<void(BenchBase&)> chooseOtherMeter;
  std::function<void(BenchBase&)> chooseModbusRtu;
  // Ticks (or unticks) the replay box as the window does.
  std::function<void(BenchBase&, bool)> tickReplay;
  // A recorded set of the chosen meter, loaded for replay while the box is
  // ticked: its requests and replies as frame text.
  std::function<void(BenchBase&, const std::vector<std::string>&, const std::vector<std::string>&)> loadReplaySet;
};

struct OwnershipCase {
  Flow flow;
  Interruption interruption;
  // The write confirmed for row 3 reaches the line once afterwards.
  bool writeGoesOut;
  // The reason its drop names in the log pane; empty: no drop is said.
  std::string dropReason;
  // Message boxes after the value was confirmed, in order.
  std::vector<std::string> messages;
  // Polling runs at the end.
  bool runningAfter;
};

std::string NameOf(const OwnershipCase& c);
inline void PrintTo(const OwnershipCase& c, std::ostream* os) { *os << NameOf(c); }

inline std::string NameOf(const OwnershipCase& c) {
  static const char* flows[] = {"WaitingWrite", "Search", "Replay"};
  static const char* cuts[] = {"Meter", "Protocol", "CommandMenu", "AddressTyped", "LineSettings", "ReplayUntick",
                               "StopStart"};
  return std::string(flows[static_cast<int>(c.flow)]) + "_" + cuts[static_cast<int>(c.interruption)];
}

// A QM meter at address 1 that answers RD with one value and a write with
// "##", and records every frame it is sent.
struct QmLineMeter {
  std::vector<protocol::Bytes> frames;
  std::vector<Piece> Answer(const protocol::Bytes& r) {
    frames.push_back(r);
    if (r.size() < 5 || r[0] != '@' || r[1] != '0' || r[2] != '1') return {};
    const std::string reply = r[3] == 'W' ? testsupport::QmFrame("01##") : testsupport::QmFrame("01RDD204");
    return {{30, protocol::Bytes(reply.begin(), reply.end())}};
  }
};

inline protocol::Bytes ToBytes(const std::string& frameText) {
  const auto bytes = testsupport::walk::BytesOf(frameText);
  return protocol::Bytes(bytes.begin(), bytes.end());
}

inline bool IsQmWrite(const protocol::Bytes& r) { return r.size() > 4 && r[0] == '@' && r[3] == 'W'; }

inline const std::string kSearchSummaryHead = "搜索结束！总计搜索到 ";

// Runs one row of the table on the bench of an edition.
inline void RunOwnershipCase(BenchBase& b, const EditionHooks& e, const OwnershipCase& c) {
  auto& cycle = b.Cycle();
  auto& w = b.W();
  e.chooseQmMeter(b);
  QmLineMeter meter;
  b.link.meter = [&meter](const protocol::Bytes& r, const mainwindow::PortSettings&) { return meter.Answer(r); };

  if (c.flow == Flow::WaitingWrite) {
    // Confirmed while the first read's reply is awaited: it waits for the
    // next poll.
    b.Start();
    ASSERT_TRUE(b.UntilWrites(1));
  } else if (c.flow == Flow::Search) {
    auto& controls = cycle.Controls;
    // Long enough that no search ends on its own while the table runs.
    controls.ConSettingDE = {"1", "200"};
    controls.ConSettingBT = {false, false, false, true, false, false, false, false};  // 9600
    cycle.FindMeter_Click(1);
    // Two addresses polled, the second answered or not: the next poll is due.
    ASSERT_TRUE(b.clock.AdvanceUntil(
        [&] { return b.link.writes.size() == 2 && w.CommState == protocol::kCommNextPoll; }));
  } else {
    e.tickReplay(b, true);
    const std::string rd = protocol::HexByteText(testsupport::QmFrame("01RD"));
    const std::string reply = protocol::HexByteText(testsupport::QmFrame("01RDD204"));
    e.loadReplaySet(b, {rd}, {reply});
    b.Start();
    ASSERT_TRUE(w.CommRunning);
    b.clock.Advance(2500);  // some exchanges played
  }
  b.view.messages.clear();
  const std::string confirmed = ConfirmValue(b, 3, "1234");
  const std::size_t linesBefore = b.link.writes.size();

  switch (c.interruption) {
    case Interruption::Meter:
      e.chooseOtherMeter(b);
      break;
    case Interruption::Protocol:
      e.chooseModbusRtu(b);
      break;
    case Interruption::Command:
      cycle.ChooseCommand(20);
      break;
    case Interruption::Address:
      w.ConMeterAddr = "2";
      protocol::ConMeterAddr_Change(w);
      break;
    case Interruption::Line:
      cycle.Controls.ConCommSetting[mainwindow::kBaudBox] = "4800";
      cycle.ConCommSetting_LostFocus(mainwindow::kBaudBox);
      break;
    case Interruption::ReplayUntick:
      e.tickReplay(b, false);
      break;
    case Interruption::StopStart:
      b.Start();
      b.clock.Advance(500);
      b.Start();
      break;
  }
  b.clock.Advance(3000);

  // What reached the line after the value was confirmed.
  std::vector<protocol::Bytes> after(b.link.writes.begin() + static_cast<std::ptrdiff_t>(linesBefore),
                                     b.link.writes.end());
  const auto writes = std::count_if(after.begin(), after.end(), IsQmWrite);
  if (c.writeGoesOut) {
    ASSERT_FALSE(confirmed.empty());
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), ToBytes(confirmed)), 1)
        << "the frame built for meter 1, byte for byte";
  } else {
    EXPECT_EQ(writes, 0) << "no write went out";
    // Nothing of another meter's or protocol's write in any form.
    if (!confirmed.empty())
      EXPECT_EQ(std::count(after.begin(), after.end(), ToBytes(confirmed)), 0);
  }
  if (c.flow == Flow::Replay) EXPECT_TRUE(b.link.writes.empty()) << "nothing of a replay reaches the line";

  const std::size_t said = c.dropReason.empty()
                               ? std::string::npos
                               : w.LogPane.find("注意：第 3 行参数的修改值 1234 没有写入仪表," + c.dropReason + "！");
  if (c.dropReason.empty()) EXPECT_EQ(w.LogPane.find("没有写入仪表"), std::string::npos) << w.LogPane;
  else EXPECT_NE(said, std::string::npos) << w.LogPane;

  ASSERT_EQ(b.view.messages.size(), c.messages.size()) << testing::PrintToString(b.view.messages);
  for (std::size_t k = 0; k < c.messages.size(); ++k)
    EXPECT_EQ(b.view.messages[k].rfind(c.messages[k], 0), 0u) << b.view.messages[k];
  EXPECT_EQ(w.CommRunning, c.runningAfter);
  EXPECT_TRUE(w.WaitingWrites.empty()) << "nothing left waiting";

  if (c.flow == Flow::Search) {
    // Ended as at its own end: the address and delay from before it back.
    EXPECT_FALSE(w.CommandCode.Searching());
    EXPECT_EQ(w.ConMeterAddr, c.interruption == Interruption::Address ? "2" : "1");
    EXPECT_EQ(w.ConDelayTime, "100");
  }
  if (c.interruption == Interruption::Line && c.writeGoesOut)
    EXPECT_EQ(b.link.opens.back().settings.baud, 4800) << "the write went out on the user's line";
  if (c.interruption == Interruption::Command) EXPECT_EQ(w.CommandCode.Command(), 20);
}

inline const std::string kReplayRefused = "数据演示时不能修改仪表参数,参数没有被修改！";

inline std::vector<OwnershipCase> OwnershipTable() {
  using I = Interruption;
  const std::string summary = kSearchSummaryHead;
  return {
      // A write waiting for its poll belongs to its meter, protocol and
      // address; Stop and Start keep it.
      {Flow::WaitingWrite, I::Meter, false, "仪表名称已经改变", {}, true},
      {Flow::WaitingWrite, I::Protocol, false, "通讯协议已经改变", {}, true},
      {Flow::WaitingWrite, I::Command, false, "通讯指令已经改变", {}, true},
      {Flow::WaitingWrite, I::Address, false, "仪表地址已经改变", {}, true},
      {Flow::WaitingWrite, I::StopStart, true, "", {}, true},
      // A search ends first, as at its own end; the write confirmed during
      // it then goes to its meter, unless the change voids it.
      {Flow::Search, I::Meter, false, "仪表名称已经改变", {summary}, false},
      {Flow::Search, I::Protocol, false, "通讯协议已经改变", {summary}, false},
      {Flow::Search, I::Command, false, "通讯指令已经改变", {summary}, false},
      {Flow::Search, I::Line, true, "", {summary}, true},
      // A value confirmed during a replay is refused; a change stops the
      // replay and says why; nothing ever reaches the line.
      {Flow::Replay, I::Meter, false, "", {kReplayRefused, "仪表名称已经改变,数据演示已停止！"}, false},
      {Flow::Replay, I::Protocol, false, "", {kReplayRefused, "通讯协议已经改变,数据演示已停止！"}, false},
      {Flow::Replay, I::Command, false, "", {kReplayRefused, "通讯指令已经改变,数据演示已停止！"}, false},
      {Flow::Replay, I::ReplayUntick, false, "", {kReplayRefused, "数据演示已经取消,数据演示已停止！"}, false},
      {Flow::Replay, I::StopStart, false, "", {kReplayRefused}, true},
  };
}

}  // namespace cycletest
