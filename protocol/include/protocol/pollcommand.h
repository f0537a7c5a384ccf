// The command the polls carry, and the modes the cycle runs it in.
#pragma once

namespace protocol {

// The command (10 RD, 20 RR, 31 and 32 RD and RR in turn, 40 RE of a fixed
// row, 50 RE row by row, 60 RE of several rows, 80 board type, 90 and 91
// tests) and, held apart from it, three modes: a write frame waits for the
// next poll, a search runs, a replay runs. A mode is on or off: switching it
// on twice is switching it on once, and the command stays what it is.
class PollCommand {
 public:
  // A command and no mode, as the start-up and the command menus set it:
  // `w.CommandCode = 40` drops a waiting write, a search and a replay.
  constexpr PollCommand(int command = 31) : command_(command) {}

  constexpr int Command() const { return command_; }
  // The QM builders' turn between 31 and 32; the modes stay.
  constexpr void SetCommand(int command) { command_ = command; }

  // Neither a search nor a replay runs: the cycle polls the chosen meter.
  constexpr bool NormalPolling() const { return !searching_ && !replaying_; }
  // A search runs. Started during a replay, it waits for the replay's end.
  constexpr bool Searching() const { return searching_ && !replaying_; }
  constexpr bool Replaying() const { return replaying_; }
  // A write frame waits for the next poll. A write typed while a search or a
  // replay runs waits for its end.
  constexpr bool WriteMarked() const { return writeMarked_ && NormalPolling(); }
  // A write waits, for the next poll or for the end of the search or replay
  // that runs.
  constexpr bool WriteHeld() const { return writeMarked_; }
  // Exactly `command` with no mode: the reply checks tell a read of several
  // rows (60) by it, and only while they judge normal polling's own read.
  constexpr bool Is(int command) const { return command_ == command && !writeMarked_ && NormalPolling(); }

  constexpr void MarkWrite() { writeMarked_ = true; }
  constexpr void DropWriteMark() { writeMarked_ = false; }
  constexpr void SetSearching(bool on) { searching_ = on; }
  constexpr void SetReplaying(bool on) { replaying_ = on; }

  constexpr bool operator==(const PollCommand&) const = default;
  // A bare number names no mode: ask Command() or Is().
  bool operator==(int) const = delete;

 private:
  int command_;
  bool writeMarked_ = false;
  bool searching_ = false;
  bool replaying_ = false;
};

}  // namespace protocol
