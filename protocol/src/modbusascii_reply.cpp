// Modbus-ASCII reply checks and decoders of codes 21 and 22. A reply is
// ":" + address (2) + function (2) + byte count (2) + data + LRC (2) + CR LF.
// Only a read reply (function 03) whose check code is right reaches the grid.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "ascii_support.h"
#include "modbusascii_routines.h"
#include "protocol/checkcodes.h"
#include "protocol/commstate.h"
#include "protocol/numbertext.h"

namespace protocol {
namespace {

using ascii::Cell;
using ascii::Contains;
using ascii::From;
using ascii::LastRow;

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
  if (w.CommandCode != 60) w.Window().KeepRowVisible();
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

    if (data.empty()) {
      w.CurrentRow = i + 1;
      break;
    }
  }
  if (w.CommandCode != 60) w.Window().KeepRowVisible();
}

void DecodeStandard(CommConnect& w) { Decode(w, Variant::Standard); }
void DecodeCustom01(CommConnect& w) { Decode(w, Variant::Custom01); }

}  // namespace

void FinishModbusReply(CommConnect& w, std::string_view function, bool checkRight,
                       const ModbusReplyForm& form) {
  const std::string address = ascii::AddressAsDecimal(w.AddressCode);
  bool decode = false;
  const auto error = std::find_if(kMeterErrorTexts.begin(), kMeterErrorTexts.end(),
                                  [&](const auto& entry) { return entry.first == function; });
  if (error != kMeterErrorTexts.end()) {
    w.CommLogText += error->second;
    w.Window().SaveErrorRecord();
    if (checkRight) {
      // The meter refused the request: counted, and no value for the row.
      ++w.CheckErrorCount;
      SkipRequestedRow(w);
    }
  } else if (function == "03") {
    w.CommLogText += "成功读取 " + address + "# 仪表的静态/动态数据";
    decode = checkRight;
  } else if (function == "06") {
    w.CommLogText += "成功修改 " + address + "# 仪表的参数";
  } else if (checkRight && form.decodeOtherFunctions) {
    w.CommState = kCommNextPoll;
    decode = true;
  } else {
    ascii::LogUnrecognisedReply(w, form.unknownNote);
  }
  PutLogBlockOnTop(w);

  if (decode) form.decode(w);
  w.ReplyText.clear();
}

void CheckModBusAsciiReply(CommConnect& w, CheckCharacters lrc, const ModbusReplyForm& form) {
  SetDelayInterval(w);
  AppendReplyToLog(w);

  const bool whole = w.CommState == kCommNextPoll || w.CommState == kCommDelay;
  const bool checkRight = CountOrTestReply(
      w, whole, [&w, lrc] { return CheckCodeRight(ascii::CharactersOf(w.ReplyText), lrc); });

  const std::string characters = ascii::CharactersOf(w.ReplyText);
  const std::string function = characters.size() >= 5 ? characters.substr(3, 2) : std::string();
  FinishModbusReply(w, function, checkRight, form);
}

void CheckModBusAsciiReply(CommConnect& w) {
  CheckModBusAsciiReply(w, MakeLrcModbusAscii, {ascii::kUnknownReplyNote, false, DecodeStandard});
}

void DecodeModBusAsciiReply(CommConnect& w) { Decode(w, Variant::Standard); }

void CheckModBusAsciiCustom01Reply(CommConnect& w) {
  CheckModBusAsciiReply(w, MakeLrcOfCharacters, {ascii::kUnknownReplyNote, false, DecodeCustom01});
}

void DecodeModBusAsciiCustom01Reply(CommConnect& w) { Decode(w, Variant::Custom01); }

}  // namespace protocol
