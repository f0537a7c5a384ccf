// Modbus-ASCII reply checks and decoders of codes 21 and 22. A reply is
// ":" + address (2) + function (2) + byte count (2) + data + LRC (2) + CR LF.
// Only a read reply (function 03) whose check code is right reaches the grid.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "protocol/ascii_support.h"
#include "protocol/modbusascii_routines.h"
#include "protocol/checkcodes.h"
#include "protocol/commstate.h"
#include "protocol/hexframe.h"
#include "protocol/numbertext.h"

namespace protocol {
namespace {

// The grid and text steps every character-protocol routine uses.
using namespace ascii;

enum class Variant { Standard, Custom01 };

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kMeterErrorTexts{{
    {"81", "指令错误，指令不被识别！"},
    {"82", "指令错误，指定地址(寄存器)无法执行该指令！"},
    {"83", "指令错误，读/写数据超出上下限范围！"},
    {"84", "自诊断错误！"},
    {"85", "指令错误，读取数据长度为零！"},
    {"86", "设置错误，写入数据时CLK必须等于 8 ！"},
    {"87", "指令错误，写入的数据超出该参数的上下限范围！"},
    {"88", "仪表系统忙！"},
}};

// Frame characters before the data (":", address, function, count) and
// after it (check code, CR, LF).
constexpr std::size_t kHeadLength = 7;
constexpr std::size_t kTailLength = 4;

bool CheckCodeRight(std::string_view characters, CheckCharacters lrc) {
  if (characters.size() < kTailLength) return false;
  std::string body(characters.substr(0, characters.size() - kTailLength));
  // The check runs over ASCII characters; a byte above 7F is line noise.
  for (char c : body)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  body += lrc(body);
  return body == characters.substr(0, characters.size() - 2);
}

// The requested row gets no value (the meter sent none) but the row cycle
// moves on, as after a decoded row.
void SkipRequestedRow(CommConnect& w) {
  ++w.CurrentRow;
  if (!w.CommandCode.Is(60)) w.Window().KeepRowVisible();
}

// Column 8 and 9 texts of a code-22 value: sign and decimal places in its
// second character, decimal digits from its third. Nothing when the value
// does not have that form.
std::optional<std::pair<std::string, std::string>> Custom01Value(std::string_view v) {
  if (v.size() < 2 || !StartsWithHexDigit(v.substr(1, 1))) return std::nullopt;
  const auto digits = ParseDecimal(From(v, 2));
  if (!digits) return std::nullopt;
  const auto flags = static_cast<int>(ReadHexUnsigned(v.substr(1, 1)));
  const double n = RoundHalfEven(*digits);
  const int decimals = flags % 8;
  std::string scaled = ascii::FixedText(n / std::pow(10.0, decimals), decimals);
  if (flags >= 8) scaled.insert(0, "-");
  return std::pair{NumberText(n), scaled};
}

void Decode(CommConnect& w, Variant variant) {
  const auto& col = w.Columns;
  const std::string characters = ascii::CharactersOf(w.ReplyText);
  if (characters.size() < kHeadLength + kTailLength) return;
  std::string data = characters.substr(kHeadLength, characters.size() - kHeadLength - kTailLength);
  if (data.empty()) {
    SkipRequestedRow(w);
    return;
  }

  // A reply fills the rows its request asked for and no others (a single
  // read one row), whatever more it carries.
  const int rowLimit = !w.CommandCode.Is(60) ? 1 : w.AskedRows > 0 ? w.AskedRows : w.Grid.Rows();
  int done = 0;
  RedrawPause pause(w.Grid);
  for (int i = std::max(w.CurrentRow, 1); i <= LastRow(w); ++i) {
    const double length = ascii::LeadingNumber(ParamWidth(w, i));
    const auto take = static_cast<std::size_t>(std::max(0.0, RoundHalfEven(2 * length)));
    const std::string raw = data.substr(0, std::min(take, data.size()));
    data.erase(0, raw.size());
    w.Grid.SetTextMatrix(i, col.reValue, raw);

    std::string v = raw;
    if (Cell(w, i, col.attribute) == "RW") {
      if (Contains(Cell(w, i, col.name), "变比")) {
        // A ratio parameter: one byte in the low byte of each of two registers.
        v = std::string(From(raw, 2).substr(0, 2)) + std::string(From(raw, 6));
        w.Grid.SetTextMatrix(i, col.readValue, "取3 4 7 8这4个字符  " + v);
      } else {
        v = raw.size() > 2 ? raw.substr(raw.size() - 2) : raw;
        w.Grid.SetTextMatrix(i, col.readValue, "取最后两个字符  " + v);
      }
    } else {
      w.Grid.SetTextMatrix(i, col.readValue, raw);
    }

    if (variant == Variant::Standard) {
      const std::int64_t n = ReadHexSigned(v);
      w.Grid.SetTextMatrix(i, col.computed, std::to_string(n));
      const double places = std::floor(ascii::LeadingNumber(Cell(w, i, col.decimals)));
      const int shown = static_cast<int>(std::clamp(places, 0.0, 3.0));
      w.Grid.SetTextMatrix(i, col.scaled,
                           ascii::FixedText(static_cast<double>(n) / std::pow(10.0, places), shown, true));
    } else if (const auto value = Custom01Value(v)) {
      w.Grid.SetTextMatrix(i, col.computed, value->first);
      w.Grid.SetTextMatrix(i, col.scaled, value->second);
    } else {
      // Not a value of this coding: the row is passed over, its old values
      // cleared, and the cycle goes on with the next row.
      w.Grid.SetTextMatrix(i, col.computed, "");
      w.Grid.SetTextMatrix(i, col.scaled, "");
    }

    if (data.empty() || ++done >= rowLimit) {
      w.CurrentRow = i + 1;
      break;
    }
    // The rows ran out before the data: the next request starts the cycle again.
    if (i == LastRow(w)) w.CurrentRow = i + 1;
  }
  if (!w.CommandCode.Is(60)) w.Window().KeepRowVisible();
}


}  // namespace

bool AnswersModbusRequest(int address, int function, std::string_view request) {
  const int requestAddress = FrameByteAt(request, 0);
  const int requestFunction = FrameByteAt(request, 1);
  if (requestAddress < 0 || requestFunction < 0) return true;
  return address == requestAddress && (function == requestFunction || function == (requestFunction | 0x80));
}

ReplyVerdict ModbusFunctionVerdict(const CommConnect& w, std::string_view function, const ModbusReplyForm& form) {
  const std::string& address = LogAddress(w);
  const auto error = std::find_if(kMeterErrorTexts.begin(), kMeterErrorTexts.end(),
                                  [&](const auto& entry) { return entry.first == function; });
  if (error != kMeterErrorTexts.end())
    return MeterErrorReply(static_cast<int>(ReadHexUnsigned(function)), std::string(error->second));
  if (function == "03") return GoodReply("成功读取 " + address + "# 仪表的静态/动态数据", true);
  if (function == "06") return GoodReply("成功修改 " + address + "# 仪表的参数", false);
  if (form.decodeOtherFunctions) return GoodReply({}, true);
  return FailedReply(ReplyKind::NotOurs, std::string(form.unknownNote));
}

ReplyVerdict CheckModBusAsciiReply(CommConnect& w, CheckCharacters lrc, const ModbusReplyForm& form) {
  const std::string note(form.unknownNote);
  if (w.CommState == kCommWaiting) return FailedReply(ReplyKind::NoReply, note);
  if (w.CommState == kCommIncomplete) return FailedReply(ReplyKind::Incomplete, note);
  const std::string characters = ascii::CharactersOf(w.ReplyText);
  // A wrong check code is counted and logged, but not recorded.
  if (!CheckCodeRight(characters, lrc)) return FailedReply(ReplyKind::CheckError, {}, false);

  // ":" + address (2) + function (2), compared with the request's.
  const std::string request = ascii::CharactersOf(RequestAnswered(w));
  const auto hexPair = [](const std::string& text, std::size_t at) {
    return text.size() >= at + 2 && StartsWithHexDigit(text.substr(at, 1)) && StartsWithHexDigit(text.substr(at + 1, 1))
               ? static_cast<int>(ReadHexUnsigned(text.substr(at, 2)))
               : -1;
  };
  const int address = hexPair(characters, 1);
  const int function = hexPair(characters, 3);
  if (address < 0 || function < 0) return FailedReply(ReplyKind::NotOurs, std::string(kNotOursNote));
  const int requestAddress = hexPair(request, 1);
  const int requestFunction = hexPair(request, 3);
  if (requestAddress >= 0 && requestFunction >= 0 &&
      (address != requestAddress || (function != requestFunction && function != (requestFunction | 0x80))))
    return FailedReply(ReplyKind::NotOurs, std::string(kNotOursNote));
  return ModbusFunctionVerdict(w, characters.substr(3, 2), form);
}

ReplyVerdict CheckModBusAsciiReply(CommConnect& w) {
  return CheckModBusAsciiReply(w, MakeLrcModbusAscii, {ascii::kUnknownReplyNote, false});
}

void DecodeModBusAsciiReply(CommConnect& w) { Decode(w, Variant::Standard); }

ReplyVerdict CheckModBusAsciiCustom01Reply(CommConnect& w) {
  return CheckModBusAsciiReply(w, MakeLrcOfCharacters, {ascii::kUnknownReplyNote, false});
}

void DecodeModBusAsciiCustom01Reply(CommConnect& w) { Decode(w, Variant::Custom01); }

}  // namespace protocol
