// What a reply check finds out about one exchange. The checks only judge;
// the dispatcher (CheckReplyFor) counts, writes the log block, records
// errors, decodes and moves the row cycle on, the same way for every code.
#pragma once

#include <string>
#include <string_view>

namespace protocol {

enum class ReplyKind {
  Good,        // the meter asked answered and the reply passed its check
  CheckError,  // a wrong check code, or a frame that cannot be read
  Incomplete,  // bytes came but the reply never completed
  NoReply,     // nothing came
  MeterError,  // the meter answered that it cannot do it (QM "**", Modbus exception)
  NotOurs,     // a whole reply from another unit, to another function or command
  // A whole reply with a right check code that names none of the commands
  // (a QM echo other than RR, RD, RE, "**" and "##"): recorded, not counted
  // as a check error, never decoded.
  NoCommand,
};

struct ReplyVerdict {
  ReplyKind kind = ReplyKind::NoReply;
  // MeterError: the code the meter sent (the Modbus exception's function).
  int meterErrorCode = 0;
  // Good and MeterError: the reply's own check code was tested and matched.
  // False when the reply carries none or its rule could not confirm it.
  bool checked = true;
  // The protocol's own words on the exchange, after the check's words.
  std::string note;
  // Good: the reply carries values for the grid (the code's decoder runs).
  bool decode = false;
  // The log block goes to the error record file.
  bool record = false;
  // Good: the meter has a further part to send, asked for with a line feed.
  bool nextPart = false;
  // The meter refused in a way that asking again cannot mend: the cycle
  // stops polling.
  bool stopsPolling = false;
};

// Logged for a whole reply of another unit or to another function.
inline constexpr std::string_view kNotOursNote = "注意：应答的仪表地址或功能码与指令不符,数据没有采用";

// Verdicts with the defaults of their kind (failures are recorded).
inline ReplyVerdict GoodReply(std::string note, bool decode) {
  return {ReplyKind::Good, 0, true, std::move(note), decode, false, false, false};
}
inline ReplyVerdict FailedReply(ReplyKind kind, std::string note = {}, bool record = true) {
  return {kind, 0, true, std::move(note), false, record, false, false};
}
inline ReplyVerdict MeterErrorReply(int code, std::string note) {
  return {ReplyKind::MeterError, code, true, std::move(note), false, true, false, false};
}

}  // namespace protocol
