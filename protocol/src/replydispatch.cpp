// The end of every exchange: the reply check of the code judges, and the
// steps here count, log, record, decode and move the row cycle on by its
// verdict, the same for every code and both editions.
#include "protocol/ascii_support.h"
#include "protocol/commstate.h"
#include "protocol/hexframe.h"
#include "protocol/protocoltable.h"

namespace protocol {
namespace {

// The words that say what became of the reply's check.
std::string_view CheckWords(const ReplyVerdict& v) {
  switch (v.kind) {
    case ReplyKind::Good: return v.checked ? "CRC校验正确  " : "校验字未确认  ";
    case ReplyKind::CheckError: return "CRC校验错误  ";
    case ReplyKind::Incomplete: return "数据不完整  ";
    case ReplyKind::NoReply: return "仪表无应答  ";
    // The meter's refusal came whole: its check was right (the board's
    // five-byte answer carries none).
    case ReplyKind::MeterError: return v.checked ? "CRC校验正确  " : "注意:该数据没有校验码 ";
    case ReplyKind::NotOurs: return "应答不符  ";
    case ReplyKind::NoCommand: return "CRC校验正确  ";
  }
  return {};
}

void Count(CommConnect& w, const ReplyVerdict& v) {
  switch (v.kind) {
    case ReplyKind::NoReply: ++w.NoReplyCount; break;
    case ReplyKind::Incomplete: ++w.IncompleteCount; break;
    case ReplyKind::CheckError:
    case ReplyKind::NotOurs: ++w.CheckErrorCount; break;
    // The statistics line's 校验出错 of the main program counts wrong check
    // codes; the flow-meter edition counts the meter's refusals there too.
    case ReplyKind::MeterError:
      if (w.Protocols().Refusals() == RefusalCount::AsCheckError) ++w.CheckErrorCount;
      break;
    case ReplyKind::Good:
    case ReplyKind::NoCommand: break;
  }
}

// The row cycle after an exchange of a read frame: an answer leaves its rows
// behind, whatever the decoder could place; an unanswered row is asked
// again, up to kRowTries times, whether or not the meter answers anything
// (after a start the first row has had no answer yet either). A fixed-row
// read (40) stays on its row by choice.
void MoveRowCycle(CommConnect& w, bool answered) {
  if (answered) w.RowTries = 0;
  if (w.AskedRows <= 0 || w.CommandCode.Command() == 40) return;
  const int past = w.AskedRow + w.AskedRows;
  if (!answered) {
    if (++w.RowTries < kRowTries) return;
    w.RowTries = 0;
  }
  if (w.CurrentRow < past) w.CurrentRow = past;
}

void FinishReply(CommConnect& w, const ReplyVerdict& v, Routine decode) {
  SetDelayInterval(w);
  Count(w, v);
  AppendReplyAsShown(w, w.CommLogText);
  w.CommLogText += "\r\n";
  w.CommLogText += CheckWords(v);
  if (!v.note.empty()) w.CommLogText += v.note;
  else if (v.kind == ReplyKind::NoReply || v.kind == ReplyKind::Incomplete) w.CommLogText += ascii::kUnknownReplyNote;
  if (v.record) w.Window().SaveErrorRecord();
  const bool good = v.kind == ReplyKind::Good;
  // A failure ends a reply in parts: the next poll is a new request.
  if (!good) w.CommState = kCommNextPoll;
  PutLogBlockOnTop(w);

  if (good && v.nextPart) {
    // The line feed asks the meter for its next part before this part is
    // decoded, so the decoder sees a reply in parts and places the part at
    // the row the request chose, not where a reply in one part starts.
    w.RequestText = HexGroup('\n');
    w.Window().SendRequest();
  }
  if (good && v.decode && decode) decode(w);
  MoveRowCycle(w, good || v.kind == ReplyKind::MeterError);
  w.ReplyText.clear();
}

}  // namespace

std::optional<ReplyVerdict> CheckReplyFor(CommConnect& w) {
  const CheckRoutine check = w.Protocols().ReplyCheck(w.ProtocolCode);
  if (!check) {
    // Nothing judges these replies; bytes that came are the meter's answer.
    MoveRowCycle(w, !w.ReplyText.empty());
    w.ReplyText.clear();
    return std::nullopt;
  }
  ReplyVerdict verdict = check(w);
  FinishReply(w, verdict, w.Protocols().Decoder(w.ProtocolCode));
  return verdict;
}

}  // namespace protocol
