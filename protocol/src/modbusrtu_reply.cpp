// Modbus-RTU reply check (CRC, function and exception texts, counters) and
// the decoder that writes the registers of a read reply into the grid.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "protocol/decimalscale.h"
#include "protocol/modbusrtu_routines.h"
#include "protocol/checkcodes.h"
#include "protocol/commstate.h"
#include "protocol/hexframe.h"
#include "protocol/numbertext.h"
#include "protocol/protocoltable.h"
#include "protocol/modbusascii_routines.h"

namespace protocol {
namespace {

constexpr int kFirstDecodeRow = 6;
constexpr std::string_view kUnrecognised = "注意：仪表无应答或返回软件无法识别的数据";

std::string_view BoardKind(int sixthByte) {
  if (sixthByte >= 0x11 && sixthByte <= 0x2F) return "  单显表板卡 ";
  if (sixthByte >= 0x31 && sixthByte <= 0x4F) return "  PID板卡 ";
  if (sixthByte >= 0x51 && sixthByte <= 0x6F) return "  流量板卡 ";
  if (sixthByte >= 0x71 && sixthByte <= 0x8F) return "  PV板卡 ";
  return {};
}

// The meter's error answer of functions 81 to 87: logged, not recorded (it
// came whole, and the meter said why).
ReplyVerdict Refusal(int function, std::string text) {
  ReplyVerdict v = MeterErrorReply(function, std::move(text));
  v.record = false;
  return v;
}

// The verdict on a reply with a right CRC that answers the request, by its
// function byte.
ReplyVerdict FunctionVerdict(const CommConnect& w) {
  const std::string& address = LogAddress(w);
  const int exceptionCode = FrameByteAt(w.ReplyText, 2);
  const int function = FrameByteAt(w.ReplyText, 1);
  switch (function) {
    case 0x81: return Refusal(function, "指令错误，指令不被识别！");
    case 0x82: return Refusal(function, "指令错误，指定地址(寄存器)无法执行该指令！");
    case 0x83:
    case 0x86: {
      std::string text;
      if (function == 0x83)
        text = std::string(exceptionCode == 0x02   ? "注意：读写指令中含有非法参数地址/长度超出范围"
                           : exceptionCode == 0x03 ? "注意：非法的参数地址！该指令无效"
                                                   : "注意：指令错误！无效指令") +
               "    指令错误！";
      else
        text = exceptionCode == 0x02   ? "注意：写入非法数值！ 该指令无效"
               : exceptionCode == 0x03 ? "注意：非法的参数地址！该指令无效"
                                       : "注意：指令错误或多路表修改参数时,CLK = 8 ";
      ReplyVerdict v = Refusal(function, std::move(text));
      v.stopsPolling = true;  // the meter refused the read or write: polling stops
      return v;
    }
    case 0x84: return Refusal(function, "自诊断错误！");
    case 0x85: return Refusal(function, "指令错误，读取数据长度为零！");
    case 0x87: return Refusal(function, "指令错误，写入的数据超出该参数的上下限范围！");
    // The board's error answer goes to the error record.
    case 0x88: return MeterErrorReply(function, " 板卡返回错误信息！");
    case 0x03: return GoodReply("成功读取 " + address + "# 仪表的静态/动态数据", true);
    case 0x06:
    case 0x10: return GoodReply("成功修改 " + address + "# 仪表的参数", false);
    case 0x08: {
      ReplyVerdict v = GoodReply("通讯测试成功", false);
      v.record = true;  // test answers go to the error record as well
      return v;
    }
    case 0x09: {
      ReplyVerdict v = GoodReply("成功读取 " + address + "# 板卡的类型" + std::string(BoardKind(FrameByteAt(w.ReplyText, 5))), false);
      v.record = true;
      return v;
    }
    default:
      // Function 04 (input registers) and the other functions read values.
      return GoodReply({}, true);
  }
}

// The data bytes of a read reply, read where they stand in the reply's text
// (no list of them made): byte k's two digits start at character 10 + 3k.
class RtuData {
 public:
  explicit RtuData(std::string_view reply)
      : reply_(reply), size_(reply.size() >= kFirst + 9 ? (reply.size() - kFirst - 9) / 3 + 1 : 0) {}
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view operator[](std::size_t k) const { return reply_.substr(kFirst + 1 + 3 * k, 2); }

 private:
  static constexpr std::size_t kFirst = 9;  // the blank before byte 4
  std::string_view reply_;
  std::size_t size_;
};

// Puts the data bytes at the given offsets from `next` into `code`; missing
// bytes add nothing.
void JoinBytes(std::string& code, const RtuData& data, std::size_t next, std::initializer_list<std::size_t> offsets) {
  code.clear();
  for (std::size_t k : offsets)
    if (next + k < data.size()) code += data[next + k];
}

void JoinRun(std::string& code, const RtuData& data, std::size_t next, std::size_t count) {
  const std::size_t bytes = next < data.size() ? std::min(count, data.size() - next) : 0;
  code.resize(2 * bytes);
  for (std::size_t k = 0; k < bytes; ++k) {
    const std::string_view digits = data[next + k];
    code[2 * k] = digits[0];
    code[2 * k + 1] = digits[1];
  }
}

// The column a read reply's codes go to: 7 for a block read (60), else 6.
int TargetColumn(const CommConnect& w) {
  return w.CommandCode.Is(60) ? w.Columns.readValue : w.Columns.reValue;
}

// Writes a row's code (none: the row keeps the code it holds), its decoded
// value, and the value scaled by the row's decimals. `value` is the
// caller's room for the value, used again from row to row.
template <typename Decode>
void ShowRowValue(CommConnect& w, int r, int target, const std::string* code, Decode decode, RowsByAddress& rows,
                  std::string& value) {
  const auto& c = w.Columns;
  if (code) w.Grid.SetTextMatrix(r, target, std::string_view(*code));
  value.assign(w.Grid.TextMatrix(r, target));
  decode(value);
  w.Grid.SetTextMatrix(r, c.computed, std::string_view(value));
  if (w.Grid.TextMatrix(r, c.decimals) != "0") FormatModBusValue(w, r, value, true, rows);
  w.Grid.SetTextMatrix(r, c.scaled, std::string_view(value));
  if (!w.CommandCode.Is(60)) w.Window().KeepRowVisible();
}

// The format a register code of `code`'s length is decoded by (see
// DecodeRegisterValue), with what it asks of the meter read once per reply.
class RegisterFormat {
 public:
  explicit RegisterFormat(const CommConnect& w)
      : threePhase_(MeterNameHas(w, "相")), format_(DataFormatOfType(w.MeterTypeCode)) {}
  CodingStatus Decode(std::string& code) const {
    return ConvertCodeToValue(code, threePhase_ && code.size() == 8 ? 3 : format_);
  }
  int Format() const { return format_; }

 private:
  bool threePhase_;
  int format_;
};

}  // namespace

bool RtuCrcRight(std::string_view reply) { return EndsInCrc16(reply); }

std::vector<std::string_view> RtuReplyData(std::string_view reply) {
  std::vector<std::string_view> data;
  data.reserve(reply.size() / 3);
  constexpr std::size_t kFirst = 9;  // the blank before byte 4
  for (std::size_t pos = kFirst; pos + 3 + 6 <= reply.size(); pos += 3) data.push_back(reply.substr(pos + 1, 2));
  return data;
}

ReplyVerdict CheckModBusRtuReply(CommConnect& w) {
  if (w.CommState == kCommWaiting) {
    if (w.ProtocolCode == T50LProtocol) ++w.CurrentRow;  // this meter's next row is asked at once
    return FailedReply(ReplyKind::NoReply, std::string(kUnrecognised));
  }
  if (w.CommState == kCommIncomplete) return FailedReply(ReplyKind::Incomplete, std::string(kUnrecognised));

  const int address = FrameByteAt(w.ReplyText, 0);
  const int function = FrameByteAt(w.ReplyText, 1);
  const std::string& request = RequestAnswered(w);
  if (w.ReplyText.size() == 15 && function == 0x88) {
    // The board's five-byte error answer carries no check code.
    if (FrameByteAt(request, 0) >= 0 && address != FrameByteAt(request, 0))
      return FailedReply(ReplyKind::NotOurs, std::string(kNotOursNote));
    ReplyVerdict v = MeterErrorReply(function, " 板卡返回错误信息！");
    v.checked = false;
    return v;
  }
  // A broken frame is never read for its function: no exception text, no
  // success text, no values.
  if (!RtuCrcRight(w.ReplyText)) return FailedReply(ReplyKind::CheckError);
  if (!AnswersModbusRequest(address, function, request))
    return FailedReply(ReplyKind::NotOurs, std::string(kNotOursNote));
  return FunctionVerdict(w);
}

void DecodeModBusRtuReply(CommConnect& w) {
  const RtuData data(w.ReplyText);
  if (data.empty()) return;

  const auto& c = w.Columns;
  const int target = TargetColumn(w);
  if (w.CurrentRow < kFirstDecodeRow) w.CurrentRow = kFirstDecodeRow;
  const RegisterFormat registerFormat(w);
  const int format = registerFormat.Format();
  // A reply fills the rows its request asked for and no others (a single
  // read one row), whatever more registers it carries.
  const int rowLimit = !w.CommandCode.Is(60) ? 1 : w.AskedRows > 0 ? w.AskedRows : w.Grid.Rows();
  int done = 0;

  RedrawPause pause(w.Grid);
  RowsByAddress rows(w);
  const auto decode = [&](std::string& value) { registerFormat.Decode(value); };
  std::string code;
  std::string value;
  std::size_t next = 0;
  for (int r = w.CurrentRow; r < w.Grid.Rows(); ++r) {
    const std::string& width = w.Grid.TextMatrix(r, c.width);
    std::size_t consumed = 0;
    bool coded = true;
    if (width == "1") {
      // One register per row: its high byte is the value, the low byte unused.
      JoinRun(code, data, next, 1);
      consumed = 2;
    } else if (width == "2") {
      JoinRun(code, data, next, 2);
      consumed = 2;
    } else if (width == "4") {
      const bool registerZero = w.Grid.TextMatrix(r, c.address) == "0000";
      if (format == 11) JoinBytes(code, data, next, {2, 3, 0, 1});
      else if (format == 12 && !registerZero) JoinRun(code, data, next, 8);
      else JoinRun(code, data, next, 4);
      consumed = 4;
    } else if (width == "5") {
      if (format == 11) JoinBytes(code, data, next, {2, 3, 0, 1});
      else JoinRun(code, data, next, 10);
      consumed = data.size() - next;
    } else {
      coded = false;
    }
    // A row whose width takes no data keeps what it shows.
    if (coded) ShowRowValue(w, r, target, &code, decode, rows, value);

    next += consumed;
    if (++done >= rowLimit || next >= data.size()) {
      w.CurrentRow = r + 1;
      return;
    }
  }
  // The rows ran out before the data: the next request starts the cycle again.
  w.CurrentRow = w.Grid.Rows();
}

void DecodeModBusRtuMultiRead(CommConnect& w) {
  // Four bytes per row; bytes short of a whole group at the end are no row's.
  constexpr std::size_t kGroup = 4;
  const RtuData data(w.ReplyText);
  const std::size_t groups = data.size() / kGroup;
  if (groups == 0) return;

  const int target = TargetColumn(w);
  if (w.CurrentRow < kFirstDecodeRow) w.CurrentRow = kFirstDecodeRow;

  RedrawPause pause(w.Grid);
  RowsByAddress rows(w);
  std::string code;
  std::string value;
  std::size_t group = 0;
  for (int r = w.CurrentRow; r < w.Grid.Rows(); ++r) {
    // The width names how many leading bytes of the group are the code; the
    // code's length then picks the coding (plain byte, sign/magnitude word
    // low byte first, custom float).
    const std::string& width = w.Grid.TextMatrix(r, w.Columns.width);
    const bool coded = width == "1" || width == "2" || width == "4";
    if (coded) JoinRun(code, data, group * kGroup, static_cast<std::size_t>(width[0] - '0'));
    ShowRowValue(w, r, target, coded ? &code : nullptr, [](std::string& v) { ConvertByWidth(v, -1, 0); }, rows,
                 value);

    if (++group == groups) {
      w.CurrentRow = r + 1;
      return;
    }
  }
}

CodingStatus DecodeRegisterValue(const CommConnect& w, std::string& code) {
  // Three-phase meters send their measured values as IEEE singles whatever
  // format the meter's type code names.
  const int format = MeterNameHas(w, "相") && code.size() == 8 ? 3 : DataFormatOfType(w.MeterTypeCode);
  return ConvertCodeToValue(code, format);
}

void FormatModBusValue(CommConnect& w, int row, std::string& value, bool divide) {
  RowsByAddress rows(w);
  FormatModBusValue(w, row, value, divide, rows);
}

void FormatModBusValue(CommConnect& w, int row, std::string& value, bool divide, RowsByAddress& rows) {
  if (value.empty()) return;
  RedrawPause pause(w.Grid);
  const auto& c = w.Columns;
  const auto wanted = ReadHexSigned(w.Grid.TextMatrix(row, c.decimals));
  for (const int i : rows.Rows(wanted)) {
    if (w.Grid.TextMatrix(i, c.attribute) == "S") continue;
    const auto places = ParseDecimal(w.Grid.TextMatrix(i, c.computed));
    if (!places || !(*places > -1) || !(*places < 5)) return;
    ScaleDecimalText(value, *places, divide, static_cast<int>(RoundHalfEven(*places)));
    return;
  }
}

}  // namespace protocol
