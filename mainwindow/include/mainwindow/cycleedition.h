// What a program built on the communication cycle chooses at start-up: its
// protocol table (routines, end-of-reply rules, longest replies), grid
// layout, texts and tick rule, and the catalogue steps in which it differs
// substantially. The main program runs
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

struct CycleEdition {
  // Each code's routines, end-of-reply rule and longest reply: bytes that
  // grow past the longest are no reply (a meter that never stops sending),
  // and the exchange ends as an incomplete one.
  const protocol::ProtocolTable* table;
  protocol::GridColumns columns;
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
