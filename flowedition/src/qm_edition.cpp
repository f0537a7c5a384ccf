// The edition's QM routines: the main program's frames and reply check in
// the edition's form (kind head under option 5, codings by width, decimals
// looked up in another row, no command row and no colouring).
#include <cmath>
#include <cstdio>

#include "protocol/ascii_support.h"
#include "protocol/decimalscale.h"
#include "edition_routines.h"
#include "flowedition/flowprotocol.h"
#include "protocol/checkcodes.h"
#include "protocol/hexframe.h"
#include "protocol/numbertext.h"
#include "protocol/qm_routines.h"

namespace flowedition {

// Printable characters that are neither "@", CR nor LF, so a kind code can
// never end or restart a frame.
const std::array<MeterKind, 6> kMeterKinds{{
    {"单显表", {'0', '1'}},
    {"手操器", {'0', '2'}},
    {"PID", {'0', '3'}},
    {"流量表", {'0', '4'}},
    {"热量表", {'0', '5'}},
    {"天然气", {'0', '6'}},
}};

namespace {

std::string KindHeadOf(const CommConnect& w) {
  return w.ProtocolCode == QmMeterKindOption ? MeterKindHead(w.ConMeterTypeName) : std::string();
}

// A value of eight bytes: two custom floats, the first the hundreds.
std::string AccumulatedValue(std::string_view code) {
  std::string high(code.substr(0, 8));
  std::string low(code.size() > 8 ? code.substr(8) : std::string_view{});
  ConvertByWidth(high, -1, 0);
  ConvertByWidth(low, -1, 0);
  const double value = protocol::ParseDecimal(high).value_or(0) * 100 + protocol::ParseDecimal(low).value_or(0);
  return protocol::ascii::FixedText(value, 3);
}

int WidthNumber(std::string_view width) {
  return width.size() == 1 && width[0] >= '0' && width[0] <= '9' ? width[0] - '0' : -1;
}

constexpr protocol::QmForm kEditionForm{
    false,  // no command row: every address is a parameter
    false,  // no colouring of changed values
    true,   // the LF poll goes out whatever the demo box says
    kUnknownReplyNote,
    KindHeadOf,
    [](std::string& value, std::string_view width) { return ConvertByWidth(value, 0, WidthNumber(width)); },
    [](std::string& code, std::string_view width) {
      if (width == "8") code = AccumulatedValue(code);
      else ConvertByWidth(code, -1, 0);
    },
    ApplyDecimalPoint,
};

}  // namespace

std::string MeterKindHead(std::string_view boxText) {
  for (const auto& kind : kMeterKinds)
    if (kind.text == boxText)
      return protocol::HexGroup(static_cast<std::uint8_t>(kind.code[0])) +
             protocol::HexGroup(static_cast<std::uint8_t>(kind.code[1]));
  return {};
}

void MakeCRCWordQm(const CommConnect& w, std::string& frame, bool kindHead) {
  if (frame.empty() || frame.front() != ' ') frame.insert(frame.begin(), ' ');
  if (kindHead) frame += KindHeadOf(w);
  protocol::MakeCRCWordQm(frame);
}

void BuildQmRequest(CommConnect& w) {
  WrapAfterLastParameter(w);
  protocol::BuildQmRequest(w, kEditionForm);
}
void BuildQmWrite(CommConnect& w) {
  if (WriteRowAddressed(w)) protocol::BuildQmWrite(w, kEditionForm);
}
protocol::ReplyVerdict CheckQmReply(CommConnect& w) { return protocol::CheckQmReply(w, kEditionForm); }
void DecodeQmReply(CommConnect& w) {
  protocol::DecodeQmReply(w, kEditionForm);
  GoOnFromDecoderStop(w);
}

void ApplyDecimalPoint(CommConnect& w, int row, std::string& value, bool divide) {
  protocol::RowsByAddress rows(w);
  flowedition::ApplyDecimalPoint(w, row, value, divide, rows);
}

void ApplyDecimalPoint(CommConnect& w, int row, std::string& value, bool divide, protocol::RowsByAddress& rows) {
  if (value.empty()) return;
  protocol::RedrawPause pause(w.Grid);
  const auto& col = w.Columns;
  const std::int64_t target = protocol::ReadHexSigned(w.Grid.TextMatrix(row, col.decimals));
  // The first row at that address holds the count.
  const auto sources = rows.Rows(target);
  if (sources.empty()) return;
  const auto places = protocol::ParseDecimal(w.Grid.TextMatrix(sources.front(), col.computed));
  const auto number = protocol::ParseDecimal(value);
  // A count that is no whole number from 0 on scales nothing.
  if (!places || !number || *places < 0 || *places != std::floor(*places)) return;
  if (*places >= 5) {
    value = protocol::NumberText(*number);
    return;
  }
  const int n = static_cast<int>(*places);
  const double factor = std::pow(10.0, n);
  value = protocol::ascii::FixedText(divide ? *number / factor : *number * factor, n);
  protocol::AddLeadingZero(value);
}

}  // namespace flowedition
