// The poll command and its modes against a reference that keeps them as one
// number: the command, plus 100 while a write waits, plus 1000 while a
// search runs, plus 10000 while a replay runs, each state read off the
// number's range. Every sequence of up to five steps of the cycle, from every
// command of the menus, leaves both saying the same.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "pollcommands.h"
#include "protocol/pollcommand.h"

namespace {

using protocol::PollCommand;

constexpr std::array<int, 10> kMenuCommands = {10, 20, 31, 32, 40, 50, 60, 80, 90, 91};

enum class Step { MarkWrite, PollTakesWrite, StartSearch, SearchEnds, ReplayOn, ReplayOff, MenuCommand };
constexpr std::array<Step, 7> kSteps = {Step::MarkWrite, Step::PollTakesWrite, Step::StartSearch, Step::SearchEnds,
                                        Step::ReplayOn,  Step::ReplayOff,      Step::MenuCommand};
constexpr std::array<const char*, 7> kStepNames = {"mark write", "poll takes write", "start search", "search ends",
                                                   "replay on",  "replay off",       "menu 50"};

struct Reference {
  int number;
  bool WriteMarked() const { return number > 100 && number <= 1000; }
  bool Searching() const { return number > 1000 && number < 10000; }
  bool Replaying() const { return number > 10000; }
  bool NormalPolling() const { return number < 1000; }
};

void Apply(Step step, Reference& r, PollCommand& c) {
  switch (step) {
    case Step::MarkWrite:  // a second Enter before the write went out marks nothing more
      if (r.number % 1000 < 100) r.number += 100;
      c.MarkWrite();
      break;
    case Step::PollTakesWrite:
      if (r.WriteMarked()) r.number -= 100;
      if (c.WriteMarked()) c.DropWriteMark();
      break;
    case Step::StartSearch:
      r.number += 1000;
      c.SetSearching(true);
      break;
    case Step::SearchEnds:  // only a running search reaches its end
      if (r.Searching()) r.number %= 1000;
      if (c.Searching()) c.SetSearching(false);
      break;
    case Step::ReplayOn:
      r.number += 10000;
      c.SetReplaying(true);
      break;
    case Step::ReplayOff:
      r.number %= 10000;
      c.SetReplaying(false);
      break;
    case Step::MenuCommand:
      r.number = 50;
      c = 50;
      break;
  }
}

void ExpectSame(const Reference& r, const PollCommand& c) {
  EXPECT_EQ(c.Command(), r.number % 100);
  EXPECT_EQ(c.WriteMarked(), r.WriteMarked());
  EXPECT_EQ(c.Searching(), r.Searching());
  EXPECT_EQ(c.Replaying(), r.Replaying());
  EXPECT_EQ(c.NormalPolling(), r.NormalPolling());
  for (int k : kMenuCommands) EXPECT_EQ(c.Is(k), r.number == k) << k;
}

TEST(PollCommand, EveryStepSequenceReadsAsTheNumberWithItsOffsets) {
  constexpr int kLongest = 5;
  for (int command : kMenuCommands) {
    std::vector<std::size_t> path;
    // Depth-first over every sequence up to kLongest steps.
    const auto walk = [&](const auto& self, Reference r, PollCommand c) -> void {
      {
        std::string trace = "from " + std::to_string(command);
        for (std::size_t s : path) trace += std::string(", ") + kStepNames[s];
        SCOPED_TRACE(trace);
        ExpectSame(r, c);
      }
      if (::testing::Test::HasFailure() || static_cast<int>(path.size()) == kLongest) return;
      for (std::size_t s = 0; s < kSteps.size(); ++s) {
        Reference nextR = r;
        PollCommand nextC = c;
        Apply(kSteps[s], nextR, nextC);
        path.push_back(s);
        self(self, nextR, nextC);
        path.pop_back();
      }
    };
    walk(walk, Reference{command}, PollCommand(command));
  }
}

// A mode switched on twice is on once: one switch ends it, and the command
// underneath is the one chosen before.
TEST(PollCommand, ModeSwitchedOnTwiceEndsAtOnce) {
  PollCommand c(40);
  c.SetReplaying(true);
  c.SetReplaying(true);
  c.SetReplaying(false);
  EXPECT_EQ(c, PollCommand(40));
  c.SetSearching(true);
  c.SetSearching(true);
  c.SetSearching(false);
  c.MarkWrite();
  c.MarkWrite();
  EXPECT_EQ(c, testsupport::WriteWaiting(40));
  c.DropWriteMark();
  EXPECT_TRUE(c.Is(40));
}

// A write typed while a search runs waits for the search's end.
TEST(PollCommand, WriteTypedDuringASearchWaitsForItsEnd) {
  PollCommand c = testsupport::Searching(10);
  c.MarkWrite();
  EXPECT_FALSE(c.WriteMarked());
  EXPECT_TRUE(c.Searching());
  c.SetSearching(false);
  EXPECT_TRUE(c.WriteMarked());
  EXPECT_FALSE(c.Is(10));
}

}  // namespace
