// QM reply check and decoding, and the decimal-point scaling that the QM
// writes share.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "protocol/ascii_support.h"
#include "protocol/decimalscale.h"
#include "protocol/checkcodes.h"
#include "protocol/codings.h"
#include "protocol/commstate.h"
#include "protocol/hexframe.h"
#include "protocol/numbertext.h"
#include "protocol/protocoltable.h"
#include "protocol/replyverdict.h"
#include "protocol/qm_routines.h"

namespace protocol {
namespace {

using ascii::Cell;
using ascii::Contains;
using ascii::LastRow;

// Where a reply's echo starts: after "@" and the address digits (two, or as
// many as an address from 256 on needs). No echo starts with a hex digit.
std::size_t EchoStart(std::string_view reply) {
  std::size_t k = 1;
  for (int b; (b = FrameByteAt(reply, k)) >= 0 && std::isxdigit(b) && k < 8;) ++k;
  return std::max<std::size_t>(k, 3);
}

// The command a reply echoes (RR, RD, RE, "**", "##"); empty when the reply
// is shorter.
std::string EchoOf(std::string_view reply) {
  const std::size_t at = EchoStart(reply);
  const int first = FrameByteAt(reply, at);
  const int second = FrameByteAt(reply, at + 1);
  if (first < 0 || second < 0) return {};
  return {static_cast<char>(first), static_cast<char>(second)};
}

// Data-format code of a QM value by its width text: one byte two's
// complement, two bytes sign/magnitude low byte first, four the custom float,
// eight the accumulated value (read only); -1 for a width without a coding.
int FormatOfWidth(std::string_view width, bool reading) {
  if (width == "1") return 7;
  if (width == "2") return 0;
  if (width == "4") return 2;
  if (width == "8" && reading) return 8;
  return -1;
}

constexpr QmForm kMainForm{
    true,
    true,
    false,
    ascii::kUnknownReplyNote,
    nullptr,
    [](std::string& value, std::string_view width) {
      const int format = FormatOfWidth(width, false);
      return format < 0 ? CodingStatus::Unchanged : ConvertValueToCode(value, format);
    },
    [](std::string& code, std::string_view width) {
      const int format = FormatOfWidth(width, true);
      if (format >= 0) ConvertCodeToValue(code, format);
    },
    ApplyDecimalPoint,
};

void Scale(std::string& value, double number, int decimals, bool divide) {
  const double factor = std::pow(10.0, decimals);
  const double scaled = divide ? number / factor : number * factor;
  value = decimals == 0 ? NumberText(scaled) : ascii::FixedText(scaled, decimals);
}

}  // namespace

bool QmCheckCodeRight(const CommConnect& w) {
  std::string_view reply = w.ReplyText;
  if (w.ProtocolCode == QmXorProtocol) {
    // Code 13: "00" stands between the check code and the terminator; the
    // check code is the two characters before it.
    constexpr std::string_view kTail = " 30 30";
    if (reply.size() < 9 || reply.substr(reply.size() - 9, kTail.size()) != kTail) return false;
    std::string shortened(reply.substr(0, reply.size() - 9));
    shortened.append(reply.substr(reply.size() - 3));
    return TestCRCWordQm(shortened);
  }
  return w.ProtocolCode == QmSumProtocol ? TestCRCWordQmTwo(reply) : TestCRCWordQm(reply);
}

const QmForm& MainQmForm() { return kMainForm; }

ReplyVerdict CheckQmReply(CommConnect& w) { return CheckQmReply(w, kMainForm); }

ReplyVerdict CheckQmReply(CommConnect& w, const QmForm& form) {
  if (w.CommState == kCommWaiting) return FailedReply(ReplyKind::NoReply, std::string(form.unknownNote));
  if (w.CommState == kCommIncomplete) return FailedReply(ReplyKind::Incomplete, std::string(form.unknownNote));

  // The echo names the reply in the log whatever its check code gave.
  const std::string echo = EchoOf(w.ReplyText);
  const std::string& address = LogAddress(w);
  const bool read = echo == "RR" || echo == "RD" || echo == "RE";
  std::string note;
  if (read)
    note = "     读取 " + address +
           (echo == "RR" ? "# 仪表的静态数据" : echo == "RD" ? "# 仪表的动态数据" : "# 仪表的指定参数的数值");
  else if (echo == "**")
    note = "     注意： " + address + "# 仪表的通讯出错";
  else if (echo == "##")
    note = "     修改 " + address + "# 仪表的参数";

  if (!QmCheckCodeRight(w)) {
    // Counted and logged with the echo's words, never decoded; the meter's
    // refusal and an echo of no command also go to the error record.
    return FailedReply(ReplyKind::CheckError, std::move(note), !read && echo != "##");
  }
  if (read) {
    ReplyVerdict v = GoodReply(std::move(note), true);
    // A part that ends in LF: the meter has a further part.
    v.nextPart = w.CommState == kCommWaitNextPart && (form.lineFeedInDemo || !w.ConMyCommDriver);
    return v;
  }
  // The meter refused the command.
  if (echo == "**") return MeterErrorReply(0, std::move(note));
  if (echo == "##") return GoodReply(std::move(note), false);
  // A checked frame that echoes none of the commands: its check is said to
  // be right and nothing more, it goes to the error record and the next poll
  // is a new request. It is no check error.
  return FailedReply(ReplyKind::NoCommand);
}

void DecodeQmReply(CommConnect& w) { DecodeQmReply(w, kMainForm); }

void DecodeQmReply(CommConnect& w, const QmForm& form) {
  const auto& col = w.Columns;
  const std::string echo = EchoOf(w.ReplyText);
  int valueColumn = 0;
  if (echo == "RR") {
    valueColumn = col.readValue;
    // A reply in one part starts at the first "RW" row. A reply in parts
    // (a part that ends in LF, or one that answers the LF poll) goes on at
    // CurrentRow: its first part starts at the row the RR request chose (the
    // first row holding R), every later part where the previous one stopped.
    const std::string lineFeed = HexGroup('\n');
    const bool inParts = RequestAnswered(w) == lineFeed || std::string_view(w.ReplyText).ends_with(lineFeed);
    if (!inParts) w.CurrentRow = w.FirstParamRow;
  } else if (echo == "RD") {
    valueColumn = col.readValue;
    w.CurrentRow = 6;
  } else if (echo == "RE") {
    valueColumn = col.reValue;
  } else {
    return;  // a checked reply that echoes no read carries nothing to show
  }

  // Data: between "@", address and echo and the check code
  // with the terminator (3; code 13 also the "00", 5), less the kind head
  // of a form that has one.
  const std::string characters = ascii::CharactersOf(w.ReplyText);
  std::size_t tail = w.ProtocolCode == QmXorProtocol ? 5 : 3;
  if (form.head) tail += form.head(w).size() / 3;
  const std::size_t head = EchoStart(w.ReplyText) + 2;
  // A reply may carry more values than the grid has rows (a meter's RR
  // covers all its parameters): the rows take theirs from the front.
  std::string_view data = characters.size() > head + tail
                              ? std::string_view(characters).substr(head, characters.size() - head - tail)
                              : std::string_view();

  RedrawPause pause(w.Grid);
  RowsByAddress rows(w);
  const int first = std::max(w.CurrentRow, 1);
  std::string blockLetter;
  for (int i = first; i <= LastRow(w); ++i) {
    const std::string& attribute = Cell(w, i, col.attribute);
    if (i == first) {
      blockLetter = attribute.substr(0, 1);
    } else if (attribute.substr(0, 1) != blockLetter && attribute != "S") {
      w.CurrentRow = i;
      break;
    }
    const std::string width = ParamWidth(w, i);
    const double widthNumber = ascii::LeadingNumber(width);
    const std::size_t take = widthNumber > 0 ? static_cast<std::size_t>(2 * widthNumber) : 0;
    std::string value(data.substr(0, std::min(take, data.size())));
    data.remove_prefix(value.size());
    w.Grid.SetTextMatrix(i, valueColumn, value);

    form.decode(value, width);
    w.Grid.SetTextMatrix(i, col.computed, value);
    if (Cell(w, i, col.decimals) != "0") form.scale(w, i, value, true, rows);
    w.Grid.SetTextMatrix(i, col.scaled, value);

    if (form.markChanges && w.CommandCode.Is(50) && !Cell(w, w.CurrentRow, col.reValue).empty() &&
        !Cell(w, w.CurrentRow, col.readValue).empty())
      MarkChangedValue(w);
    if (!w.CommandCode.Is(40)) w.CurrentRow = i + 1;
    if (data.empty()) break;
  }
}

void ApplyDecimalPoint(CommConnect& w, int row, std::string& value, bool divide) {
  RowsByAddress rows(w);
  ApplyDecimalPoint(w, row, value, divide, rows);
}

void ApplyDecimalPoint(CommConnect& w, int row, std::string& value, bool divide, RowsByAddress& rows) {
  if (value.empty()) return;
  RedrawPause pause(w.Grid);
  const auto& col = w.Columns;
  const std::string& places = Cell(w, row, col.decimals);
  const auto number = ParseDecimal(value);

  // Column 5 may name, by its address, the row whose value is the count.
  const std::int64_t target = ReadHexSigned(places);
  int source = -1;
  for (const int j : rows.Rows(target)) {
    if (!Cell(w, j, col.computed).empty()) {
      source = j;
      break;
    }
  }
  const std::string& sourceName = Cell(w, source, col.name);
  if (source >= 0 && (Contains(sourceName, "小数点") || Contains(sourceName, "虚拟"))) {
    const double decimals = ascii::LeadingNumber(Cell(w, source, col.computed));
    if (number && decimals >= 0 && decimals < 5)
      Scale(value, *number, static_cast<int>(decimals), divide);
    else if (number && decimals >= 5)
      value = NumberText(*number);
  } else {
    const std::int64_t decimals = ReadHexSigned(places);
    if (number && decimals >= 0 && decimals <= 4)
      Scale(value, *number, static_cast<int>(decimals), divide);
  }
  AddLeadingZero(value);
}

void MarkChangedValue(CommConnect& w) {
  RedrawPause pause(w.Grid);
  const auto& col = w.Columns;
  w.Grid.SetRow(w.CurrentRow);
  w.Grid.SetCol(col.reValue);
  const bool differs = Cell(w, w.CurrentRow, col.readValue) != Cell(w, w.CurrentRow, col.reValue);
  w.Grid.SetCellBackColour(w.CurrentRow, col.reValue,
                           differs ? kChangedValueColour : ParamGrid::kWindowColour);
}

}  // namespace protocol
