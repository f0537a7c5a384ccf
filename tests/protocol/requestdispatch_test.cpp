// What a poll sends when the code's builder has nothing for the command: the
// previous read again, for its own rows; never a write twice.
#include <gtest/gtest.h>

#include "binarygrid.h"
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
  b.w.CommandCode += protocol::kWritePendingOffset;
  protocol::BuildRequestFor(b.w);
  EXPECT_EQ(b.w.RequestText, write);  // the waiting write goes out once

  b.w.CommandCode = 80;
  protocol::BuildRequestFor(b.w);
  EXPECT_TRUE(b.w.RequestText.empty());
}

}  // namespace
}  // namespace testsupport
