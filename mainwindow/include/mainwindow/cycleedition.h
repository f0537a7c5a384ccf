// What a program built on the communication cycle chooses at start-up: its
// routine table, grid layout, end-of-reply rule, texts and tick rule, and the
// catalogue steps in which it differs substantially. The main program runs
// on MainCycleEdition() with no catalogue steps of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/commstate.h"

namespace protocol {
class ProtocolTable;
}

namespace mainwindow {

struct ReplyEnd {
  bool complete = false;
  // A QM reply that holds a line feed: the meter has a further part, which
  // the reply check asks for.
  bool lineFeed = false;
};

struct CycleEdition {
  const protocol::ProtocolTable* table;
  protocol::GridColumns columns;
  // Whether the frame text gathered for `request` is a whole reply. The
  // first `judgedBytes` bytes of `reply` are known to hold no end of their
  // own (an earlier call judged them incomplete): a rule that looks for an
  // end byte looks only at the bytes after them, so a reply that comes in
  // many pieces costs time in proportion to its length.
  ReplyEnd (*findReplyEnd)(int protocolCode, std::string_view reply, std::string_view request,
                           std::size_t judgedBytes);
  // The most bytes a reply of the protocol can hold. Bytes that grow past it
  // are no reply (a meter that never stops sending): the exchange ends as an
  // incomplete one.
  std::size_t (*longestReplyBytes)(int protocolCode);
  // The poll tick is tickScale / baud x 500 ms (300: 16 ms at 9600 baud), and
  // never below minReplyWaitMs while a reply is awaited.
  int tickScale;
  int minReplyWaitMs;
  // Writes the head of an exchange's log entry, ended by CR LF, into `head`
  // (whose storage is used again).
  void (*logHead)(std::string& head, std::int64_t count, std::string_view meterName, std::string_view shownRequest);
  int searchHitAsterisks;       // first line of a search hit in the log pane
  bool combinedStatisticsLine;  // ConCommMessage(2) exists
  // DispatchReply takes ProtocolCode from the meter's type code (otherwise
  // it is the protocol option's index and stays).
  bool protocolFromTypeCode;
  bool showReplayAddress;       // the address box follows the replayed frames
  // Every completed exchange is recorded while "数据采集" is ticked;
  // otherwise only one whose request is new to the request list.
  bool recordEveryExchange;
  bool scrollLockBox;           // "停止滚屏" exists and can hold the grid
  // Starting replay without a loaded set shows the hint instead.
  bool replayNeedsLoadedSet;
};

// The main program's cycle.
const CycleEdition& MainCycleEdition();

// Steps done against a catalogue of another form than the main program's.
class EditionSteps {
 public:
  virtual ~EditionSteps() = default;
  // A completed exchange while "数据采集" is ticked.
  virtual void RecordExchange() = 0;
  // Toolbar button 2.
  virtual void ImportCatalogue() = 0;
  // The protocol and meter fields that "SoftSeting" keeps.
  struct Choice {
    int protocolField = 0;
    int meterIndex = 0;
  };
  virtual Choice SavedChoice() const = 0;
};

}  // namespace mainwindow
