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
    case ReplyKind::MeterError: return v.checked ? "仪表返回出错信息  " : "注意:该数据没有校验码 ";
    case ReplyKind::NotOurs: return "应答不符  ";
  }
  return {};
}

void Count(CommConnect& w, ReplyKind kind) {
  switch (kind) {
    case ReplyKind::NoReply: ++w.NoReplyCount; break;
    case ReplyKind::Incomplete: ++w.IncompleteCount; break;
    // The statistics line's 校验出错 holds every reply that was not the
    // meter's good answer: a wrong check, the meter's refusal, another unit.
    case ReplyKind::CheckError:
    case ReplyKind::MeterError:
    case ReplyKind::NotOurs: ++w.CheckErrorCount; break;
    case ReplyKind::Good: break;
  }
}

// The row cycle after an exchange of a read frame: an answer leaves its rows
// behind, whatever the decoder could place; an unanswered row is asked
// again, up to kRowTries times while the meter answers other requests.
void MoveRowCycle(CommConnect& w, bool answered) {
  if (answered) {
    w.MeterAnswered = true;
    w.RowTries = 0;
  }
  if (w.AskedRows <= 0) return;
  const int past = w.AskedRow + w.AskedRows;
  if (answered) {
    // A fixed-row read (40) reads its row again by choice.
    if (w.CommandCode % kWritePendingOffset != 40 && w.CurrentRow < past) w.CurrentRow = past;
    return;
  }
  if (++w.RowTries >= kRowTries && w.MeterAnswered) {
    w.RowTries = 0;
    if (w.CurrentRow < past) w.CurrentRow = past;
  }
}

void FinishReply(CommConnect& w, const ReplyVerdict& v, Routine decode) {
  SetDelayInterval(w);
  Count(w, v.kind);
  w.CommLogText += ReplyAsShown(w);
  w.CommLogText += "\r\n";
  w.CommLogText += CheckWords(v);
  if (!v.note.empty()) w.CommLogText += v.note;
  else if (v.kind == ReplyKind::NoReply || v.kind == ReplyKind::Incomplete) w.CommLogText += ascii::kUnknownReplyNote;
  if (v.record) w.Window().SaveErrorRecord();
  const bool good = v.kind == ReplyKind::Good;
  // A failure ends a reply in parts: the next poll is a new request.
  if (!good) w.CommState = kCommNextPoll;
  PutLogBlockOnTop(w);

  if (good && v.decode && decode) decode(w);
  if (good && v.nextPart) {
    // Decoded first, so a reply's first part lands where a reply in one part
    // does; the line feed then asks the meter for the next part.
    w.RequestText = HexGroup('\n');
    w.Window().SendRequest();
  }
  MoveRowCycle(w, good || v.kind == ReplyKind::MeterError);
  w.ReplyText.clear();
}

}  // namespace

bool CheckReplyFor(CommConnect& w) {
  const CheckRoutine check = w.Protocols().ReplyCheck(w.ProtocolCode);
  if (!check) {
    // Nothing judges these replies; bytes that came are the meter's answer.
    MoveRowCycle(w, !w.ReplyText.empty());
    w.ReplyText.clear();
    return false;
  }
  FinishReply(w, check(w), w.Protocols().Decoder(w.ProtocolCode));
  return true;
}

}  // namespace protocol
