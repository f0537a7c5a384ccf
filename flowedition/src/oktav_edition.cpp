// The edition's OKTAV reading: the reply's values go into "计算值", the first
// two words in tenths.
#include "edition_routines.h"
#include "protocol/modbusrtu_routines.h"
#include "protocol/oktav_routines.h"
#include "protocol/hexframe.h"
#include "protocol/numbertext.h"

namespace flowedition {
namespace {

constexpr int kFixedRow = 6;    // rows 6 to 9 take the four fixed values
constexpr int kFirstParamRow = 10;  // the meter's own parameters
constexpr std::size_t kReplyBytes = 10;

// A read is due: not a waiting write (which goes out as it is), not a stop.
bool ReadDue(const CommConnect& w) {
  const auto& command = w.CommandCode;
  return !command.WriteMarked() && (command.Command() > 0 || !command.NormalPolling());
}

bool HasParameterToRead(const CommConnect& w) {
  for (int r = kFirstParamRow; r < w.Grid.Rows(); ++r)
    if (protocol::RegisterOfCell(protocol::ParamAddress(w, r), false)) return true;
  return false;
}

std::int16_t Word(const std::array<std::uint8_t, kReplyBytes>& b, std::size_t low) {
  return static_cast<std::int16_t>(b[low] | (b[low + 1] << 8));
}

}  // namespace

void BuildOKTAVRequest(CommConnect& w) {
  if (ReadDue(w) && !HasParameterToRead(w)) {
    // Rows 1 to 9 are no parameters of this protocol: the user is told why
    // nothing can be read before the cycle stops.
    w.RequestText.clear();
    w.Window().ShowMessage(kNoOktavParameterMessage);
    return;
  }
  WrapAfterLastParameter(w);
  protocol::BuildOKTAVRequest(w, w.Columns.computed);
}

protocol::ReplyVerdict CheckOKTAVReply(CommConnect& w) {
  protocol::ReplyVerdict v = protocol::CheckOKTAVReply(w, TestCRCWordOKTAV);
  // Whatever became of the reply, the log names the meter that was read.
  v.note = "     读取 " + protocol::LogAddress(w) + "# 仪表的静态数据";
  return v;
}

bool TestCRCWordOKTAV(CommConnect& w, std::string_view reply) {
  // The trailing check word is judged by the check; the reply must be ten
  // readable bytes before anything reaches the grid.
  std::array<std::uint8_t, kReplyBytes> b{};
  for (std::size_t k = 0; k < kReplyBytes; ++k) {
    const int byte = protocol::FrameByteAt(reply, k);
    if (byte < 0) return false;
    b[k] = static_cast<std::uint8_t>(byte);
  }
  const int col = w.Columns.computed;
  auto tenths = [](std::int16_t word) { return protocol::NumberText(protocol::RoundHalfEven(word / 10.0)); };
  protocol::RedrawPause pause(w.Grid);
  w.Grid.SetTextMatrix(kFixedRow, col, tenths(Word(b, 0)));
  w.Grid.SetTextMatrix(kFixedRow + 1, col, tenths(Word(b, 2)));
  w.Grid.SetTextMatrix(kFixedRow + 2, col, std::to_string(b[4]));
  w.Grid.SetTextMatrix(kFixedRow + 3, col, std::to_string(b[5]));
  w.Grid.SetTextMatrix(w.CurrentRow, col, std::to_string(Word(b, 6)));
  ++w.CurrentRow;
  return true;
}

}  // namespace flowedition
