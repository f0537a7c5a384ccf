// The main window's communication state as a plain object: what the protocol
// routines read and write, the values of the controls they use, and the
// parameter grid. The window owns one and only shows it; every routine is a
// free function over it, so all of them run headless.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/paramgrid.h"
#include "protocol/pollcommand.h"

namespace protocol {

class ProtocolTable;

enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

// What the routines call on the window. The window implements it; tests use a
// fake that records the calls and answers the message boxes.
class WindowServices {
 public:
  virtual ~WindowServices() = default;
  // Counts the exchange, starts its log entry and sends RequestText.
  virtual void SendRequest() = 0;
  // Appends CommLogText to the error record file when that is ticked.
  virtual void SaveErrorRecord() = 0;
  // Scrolls the parameter grid so that CurrentRow is shown.
  virtual void KeepRowVisible() = 0;
  virtual MessageAnswer ShowMessage(std::string_view text,
                                    MessageButtons buttons = MessageButtons::Ok) = 0;
};

// Column positions of the parameter grid. The flow-meter edition has no width
// column and so other positions; -1 marks a column the layout lacks.
struct GridColumns {
  int number = 0;      // "序号"
  int name = 1;        // "参数名称"
  int address = 2;     // "地址"
  int width = 3;       // "长度"
  int attribute = 4;   // "属性"
  int decimals = 5;    // "小数点"
  int reValue = 6;     // "RE 读值"
  int readValue = 7;   // "RR/RD 读值"
  int computed = 8;    // "计算值"
  int scaled = 9;      // "小数点修正值"
  int newValue = 10;   // "修改值"

  bool operator==(const GridColumns&) const = default;
};

// Options of ShowMode: frames in the log as characters or as hex groups.
enum ShowModeOption { kShowCharacters = 0, kShowHex = 1 };

// Poll states of the timer-driven cycle.
enum CommStateValue {
  kCommIdle = 0,
  kCommNextPoll = 1,
  kCommWaiting = 2,
  kCommIncomplete = 3,
  kCommDelay = 4,
  kCommSearchPoll = 6,
  kCommWaitNextPart = 7,
};

// What the QM read builders keep between their own calls (one set each for
// the XOR and the additive builder).
struct QmBuilderMemory {
  std::string plainCommand;   // "RD" or "RR"
  char attributeLetter = 0;   // 'D' for RD, 'R' for RR
  std::string blockAttribute; // attribute text of a multi-row read's first row
  int blockLimit = 0;         // byte limit of a multi-row read
};

// The read frames the Modbus-RTU builders made, one for each row a poll
// started at, and what they were made from. While none of that changes (the
// grid's address, width and attribute texts and its shape, the command, the
// protocol, the meter, the address in force, the count box), a poll sends
// the frame made before instead of walking the grid's rows again.
struct ReadFrameMemory {
  struct Frame {
    std::string request;  // empty: none made yet for this row
    int row = 0;          // the row asked for
    int rows = 0;         // the rows the reply brings
  };
  const void* builder = nullptr;  // none: nothing kept
  int protocolCode = 0;
  PollCommand command;
  std::string addressCode;
  std::string meterName;
  std::string meterTypeCode;
  std::string dataNub;
  GridColumns columns;
  std::uint64_t addressStamp = 0;
  std::uint64_t widthStamp = 0;
  std::uint64_t attributeStamp = 0;
  std::vector<Frame> byRow;  // by the row the poll started at
};

// The grid's rows by the address their address cell holds, and the stamps of
// the columns it was made from: the decoders' look-ups of decimals hold while
// no address changes.
struct AddressIndexMemory {
  bool made = false;
  std::uint64_t addressStamp = 0;
  std::uint64_t widthStamp = 0;
  GridColumns columns;
  std::vector<std::int64_t> addresses;  // ascending
  std::vector<int> rows;                // the row of each address, top to bottom within one
};

// A two-step (ratio) write waiting for its second half. It belongs to the row
// and value of its first step; a change of row, meter or protocol drops it.
struct PendingSecondWrite {
  bool active = false;
  int protocolCode = 0;
  std::string meterName;
  std::string addressCode;
  int row = -1;
  std::string value;
  std::string frame;  // the second frame, ready to send
};

// A value confirmed in the grid's editor and the frame built for it, with
// what the frame was built for: it goes out only to that meter, on that
// protocol, at that address.
struct WaitingWrite {
  // Empty for a code without a write builder: its poll sends the last read
  // once more and writes nothing.
  std::string frame;
  int row = -1;
  std::string value;  // as typed
  std::string meterName;
  int protocolCode = 0;
  std::string address;  // in decimal, as the frame carries it
};

struct InputEditor {
  std::string Text;
  bool Visible = false;
};

struct RequestCombo {
  std::string Text;               // the request just sent
  std::vector<std::string> List;  // every distinct request since last cleared
};

class CommConnect {
 public:
  explicit CommConnect(WindowServices& window);

  WindowServices& Window() { return *window_; }
  const ProtocolTable& Protocols() const { return *protocols_; }
  // The flow-meter edition runs on its own table and column positions.
  void UseProtocols(const ProtocolTable& table) { protocols_ = &table; }

  // --- the cycle's state -------------------------------------------------
  int ProtocolCode = 0;
  std::string MeterTypeCode;
  std::string AddressCode;
  PollCommand CommandCode = 31;
  int CommState = kCommIdle;
  // A write builder that refuses the typed value leaves it empty: there is
  // then no frame to send, and no earlier frame may go out in its place.
  std::string RequestText;
  // The frame that went out last (the cycle's SendRequest keeps it), which a
  // reply answers even when a write frame has since replaced RequestText.
  std::string SentRequest;
  std::string ReplyText;
  std::string CommLogText;
  std::int64_t CommCount = 0;
  std::int64_t IncompleteCount = 0;
  std::int64_t NoReplyCount = 0;
  // Replies with a wrong check code or from another unit or command; the
  // flow-meter edition also counts the meter's refusals here (see
  // ProtocolTable).
  std::int64_t CheckErrorCount = 0;
  int ReceiveCount = 0;
  int CurrentRow = 1;
  int FirstParamRow = 1;

  // --- what the frame in RequestText asks for ----------------------------
  // The request builders note the grid rows a read frame asks for (none for
  // RD, RR, tests and queries); the dispatcher moves the row cycle past them
  // once the meter has answered, or after kRowTries unanswered tries.
  int AskedRow = 0;
  int AskedRows = 0;
  bool FrameBuilt = false;    // set by a builder that made a frame this poll
  bool FrameIsWrite = false;  // RequestText holds a write frame
  int RowTries = 0;           // unanswered tries of AskedRow in a row
  // The meter address that AddressCode encodes, in decimal; empty while the
  // box holds no address the current code can carry (then nothing is sent).
  std::string AddressInForce;
  // The address the frame in flight carries, in decimal, for the log lines.
  std::string FrameAddress;
  // Values confirmed in the grid, oldest first, each waiting for a poll of
  // normal polling (a search's end, when one runs) that sends it. Kept apart
  // from RequestText: until its poll comes, the exchange in flight, the
  // line-feed poll of a reply in parts and a search put their own frames
  // there.
  std::deque<WaitingWrite> WaitingWrites;
  // The last read frame a poll of normal polling built: what a code without
  // a write builder sends again in a write's place.
  std::string PolledRead;
  bool AddressRefusalShown = false;  // the user was told there is no address
  int NoWriteToldCode = 0;           // code whose missing write was told
  std::string FirstRdReply;
  std::string FirstRrReply;

  // --- controls the routines read or write -------------------------------
  std::string ConMeterAddr = "1";
  std::string ConMeterName;       // text of ConMeterName(0)
  std::string ConDelayTime = "100";
  std::string ConDataNub = "10";
  bool Check2 = false;            // "任意长度"
  int ShowMode = kShowCharacters; // index of the chosen ShowMode option
  bool ConMyCommDriver = false;   // "数据演示"
  // Locked meter-kind box of the flow-meter edition's toolbar; its text picks
  // the two-byte kind code that the edition's QM frames carry.
  std::string ConMeterTypeName = "流量表";
  int WriteType = 0;              // index of the ticked WriteType option
  InputEditor InputText;
  RequestCombo ConSendOutString0;
  // Communication runs: polls go out, and toolbar button 4 offers the stop.
  bool CommRunning = false;
  std::string LogPane;            // text of ConCommString(1)
  int PollIntervalMs = 300;       // interval of the poll timer Timer1(1)
  bool PollTimerEnabled = false;

  GridColumns Columns;
  ParamGrid Grid;                 // MSHFlexGrid1(0)

  // The program's one random generator, never seeded: every start gives the
  // same sequence.
  std::mt19937 Random;

  // --- memory the routines keep between their own calls -------------------
  // QM family
  QmBuilderMemory QmRequestMemory;
  QmBuilderMemory QmSumRequestMemory;
  // Second half of a two-step write: a Modbus-ASCII ratio write or the flow
  // meter's two-register write.
  PendingSecondWrite PendingWrite;
  // Modbus-RTU family: the register the byte-wise reader asks for next
  // (00 to 24 hex, then back to 00), and the read frames made so far.
  std::uint16_t RtuByteRegister = 0;
  ReadFrameMemory RtuReadFrames;
  // Every decoder's index of rows by address.
  mutable AddressIndexMemory AddressIndex;
  // OKTAV and HVT512C
  int OktavWriteRow = -1;  // grid row of the last OKTAV write frame built

 private:
  WindowServices* window_;
  const ProtocolTable* protocols_;
};

// --- a parameter row's address and width ------------------------------------
// The main layout keeps them in two columns. A layout without a width column
// holds the width digit in front of three address digits ("2123": 2 bytes at
// 123 hex); its address field then reads "0" and those three digits, as the
// main layout writes an address, and is empty for a cell of the width alone.
std::string ParamAddress(const CommConnect& w, int row);
std::string ParamWidth(const CommConnect& w, int row);

// Unanswered tries of one row before the cycle moves on to the next, whether
// or not the meter answered anything else: a wholly silent meter is still
// polled for ever, row after row.
inline constexpr int kRowTries = 3;

// A request builder made a read frame for `rows` grid rows from `row` (0
// rows: a frame of no row, such as RD or a board query).
void NoteReadFrame(CommConnect& w, int row, int rows);
// The row a read asks for: CurrentRow when it can be asked for, else the
// next such row after it, else the first such row from `firstRow` (the
// cycle wraps); -1 when the grid has none. Empty rows are never asked for.
// `askable(row)` says whether a row can be asked for; it is called for every
// row passed over, at every request, so it is taken as it is, not wrapped.
template <typename Askable>
int PollRow(const CommConnect& w, int firstRow, const Askable& askable) {
  const int rows = w.Grid.Rows();
  firstRow = std::max(firstRow, 1);
  const int from = std::max(w.CurrentRow, firstRow);
  for (int r = from; r < rows; ++r)
    if (askable(r)) return r;
  for (int r = firstRow; r < from && r < rows; ++r)
    if (askable(r)) return r;
  return -1;
}
// The meter address the log line of the exchange names.
const std::string& LogAddress(const CommConnect& w);
// The request a reply answers.
const std::string& RequestAnswered(const CommConnect& w);

// --- steps shared by every reply check -------------------------------------

// The milliseconds of ConDelayTime (its leading whole number; 0 when none).
int DelayTimeMs(const CommConnect& w);
// Sets the poll timer's interval to ConDelayTime.
void SetDelayInterval(CommConnect& w);
// The reply as the log shows it: characters when ShowMode(0) is chosen, else
// frame text; without leading and trailing blanks.
std::string ReplyAsShown(const CommConnect& w);
// The same, appended to `out`.
void AppendReplyAsShown(const CommConnect& w, std::string& out);
// Puts CommLogText, CR LF, CR LF in front of the log pane.
void PutLogBlockOnTop(CommConnect& w);

// Two-step writes: whether the waiting second half belongs to writing `value`
// to grid row `row` of the current meter, address and protocol; and holding a
// second frame for exactly that write.
bool IsPendingSecondWrite(const CommConnect& w, int row, std::string_view value);
void HoldSecondWrite(CommConnect& w, int row, std::string value, std::string frame);

// A request as the request box shows it (characters or frame text), into
// `shown` (whose storage is used again).
void ShowRequest(const CommConnect& w, std::string& shown);

// The whole-number value of a control text (leading sign and digits, as the
// window reads a number out of a text box); nothing when it holds none.
std::optional<long long> WholeNumber(std::string_view text);

}  // namespace protocol
