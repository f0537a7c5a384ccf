// What a poll sends when the code's builder has nothing for the command: the
// previous read again, for its own rows; never a write twice. A waiting
// write goes to the meter it was built for, and its mark goes with the poll.
#include <gtest/gtest.h>

#include "binarygrid.h"
#include "pollcommands.h"
#include "pollwalk.h"

namespace testsupport {
namespace {

// QM builders know no 80 (a Modbus command left over): the last read goes
// out again, and its answer lands on the row it asked for.
TEST(RequestDispatch, UnknownCommandRepeatsTheReadForItsOwnRow) {
  Bench b;
  LoadRows(b.w, {{"0010"}, {"0012"}});
  b.w.FirstParamRow = 6;
  ChooseMeter(b.w, "1101", "仪表");
  b.w.CommandCode = 50;
  WalkPolls(b, 1, PeerFor(11));
  ASSERT_EQ(b.w.CurrentRow, 7);
  const std::string read = b.window.sent.back();

  b.w.CommandCode = 80;
  const auto walk = WalkPolls(b, 1, PeerFor(11));
  ASSERT_EQ(walk.frames.size(), 1u);
  EXPECT_EQ(walk.frames[0], read);
  EXPECT_EQ(walk.asked[0], (std::pair<int, int>{6, 1}));
  EXPECT_EQ(b.w.CurrentRow, 7);
  EXPECT_EQ(b.w.Grid.TextMatrix(7, b.w.Columns.reValue), "");
}

// After a write went out, a command without a builder sends nothing rather
// than the write once more.
TEST(RequestDispatch, WriteIsNeverSentTwice) {
  Bench b;
  LoadRows(b.w, {{"0010"}});
  b.w.FirstParamRow = 6;
  ChooseMeter(b.w, "1101", "仪表");
  b.w.CommandCode = 50;
  TypeValue(b.w, 6, "5");
  ASSERT_TRUE(protocol::BuildWriteFor(b.w));
  const std::string write = b.w.RequestText;
  b.w.CommandCode.MarkWrite();
  protocol::BuildRequestFor(b.w);
  EXPECT_EQ(b.w.RequestText, write);  // the waiting write goes out once

  b.w.CommandCode = 80;
  protocol::BuildRequestFor(b.w);
  EXPECT_TRUE(b.w.RequestText.empty());
}

// The cycle moves the address box on (the next meter of a list, here one
// the code cannot carry): the waiting write still goes out, to the meter it
// was built for, and the log names that meter; the next poll has no address
// and sends nothing.
TEST(RequestDispatch, WaitingWriteGoesToItsMeterWhateverTheBoxShows) {
  Bench b;
  const std::string write = WaitingRtuWrite(b, "2");
  b.w.ConMeterAddr = "300";
  protocol::ConMeterAddr_Change(b.w, protocol::AddressChange::ByCycle);
  ASSERT_TRUE(b.w.AddressCode.empty());

  protocol::BuildRequestFor(b.w);
  EXPECT_EQ(b.w.RequestText, write);
  EXPECT_EQ(walk::BytesOf(b.w.RequestText).at(0), 2);
  EXPECT_EQ(protocol::LogAddress(b.w), "2");
  EXPECT_EQ(b.w.CommandCode, protocol::PollCommand(50));
  EXPECT_TRUE(b.window.messages.empty());

  protocol::BuildRequestFor(b.w);
  EXPECT_TRUE(b.w.RequestText.empty());
  EXPECT_EQ(b.window.messages, std::vector<std::string>{std::string(protocol::kNoAddressMessage)});
}

// A write confirmed on a code without a write builder marks the poll that
// sends the last request once more; that poll takes the mark off, also
// when the builder makes a frame of its own (HVT512C) or nothing goes out
// for want of an address. A mark left behind would let a later builder send
// a stale frame in a write's place.
TEST(RequestDispatch, NoWriteMarkOutlivesItsPoll) {
  struct Case {
    const char* name;
    std::string typeCode;
    std::string boxAtThePoll;
  };
  for (const auto& c : {Case{"QmXor", "1301", "1"}, Case{"Hvt512c", "4201", "1"}, Case{"Kd300", "3301", "1"},
                        Case{"AsciiCustom01", "2201", "1"}, Case{"T50l", "5101", "1"},
                        Case{"QmXorWithoutAddress", "1301", "abc"}, Case{"Hvt512cWithoutAddress", "4201", "300"}}) {
    SCOPED_TRACE(c.name);
    Bench b;
    LoadRows(b.w, {{"0010"}, {"0011"}});
    ChooseMeter(b.w, c.typeCode, "仪表", "1");
    b.w.CommandCode = 10;
    protocol::BuildRequestFor(b.w);  // the last request
    ASSERT_FALSE(protocol::BuildWriteFor(b.w)) << "no write builder";
    b.w.CommandCode.MarkWrite();
    b.w.ConMeterAddr = c.boxAtThePoll;
    protocol::ConMeterAddr_Change(b.w, protocol::AddressChange::ByCycle);
    protocol::BuildRequestFor(b.w);
    EXPECT_EQ(b.w.CommandCode, protocol::PollCommand(10));
    EXPECT_EQ(b.w.RequestText.empty(), c.boxAtThePoll != "1");
  }
}

}  // namespace
}  // namespace testsupport
