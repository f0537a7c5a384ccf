// Explanation texts of the two-byte, accumulated, plain-hex and BCD codings.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "explain/explain.h"
#include "protocol/codings.h"
#include "protocol/hexframe.h"
#include "protocol/numbertext.h"
#include "tools/textpieces.h"

namespace explain {
namespace {

using detail::CharacterCount;
using detail::kStepEnd;
using detail::Piece;

// Shown instead of steps whenever the code's character count is one the routine does not explain.
constexpr std::string_view kIllegalLength = "数据非法,无法演示转换过程";
constexpr std::string_view kIndent = "        ";

std::string Number(std::uint64_t n) { return NumberText(static_cast<double>(n)); }

// Used for two-character codes by all three two-byte routines; e.g. "1F" shows ---> 31.
std::string SingleByteLine(const std::string& code) {
  return "单字节数据直接转换,即从十六进制转换成十进制,就是  " + code + " ---> " +
         Number(HexValue(code));
}

// Line for the sign correction; e.g. u = 32773 (hex 8005) gives ( 32773 - 32768 ) * (-1) = -5.
std::string CorrectionLine(std::uint64_t u) {
  const double v = (static_cast<double>(u) - 32768) * -1;
  return std::string(kIndent) + "即: 修正后数值 = ( " + Number(u) + " - 32768 ) * (-1) --->  " +
         NumberText(v) + std::string(kStepEnd);
}

// The two sign/magnitude routines share every length but four.
void ExplainSignMagnitude(std::string& code, std::string& explanation, bool swapped) {
  // Counts characters rather than bytes, so multi-byte text is measured as typed. Lengths 2, 8 and
  // 16 go to other explanations, and only 4 falls through to the steps below.
  switch (CharacterCount(code)) {
    case 2:
      explanation = SingleByteLine(code);
      return;
    case 8:
      ExplainCustomFloatToValue(code, explanation);
      return;
    case 16:
      ExplainAccumulated(code, explanation);
      return;
    case 4:
      break;
    default:
      explanation = kIllegalLength;
      return;
  }
  std::string text = "双字节(原码)转换成数值" + std::string(kStepEnd);
  if (swapped) {
    // Piece positions start at 1, so this puts the second byte first: "0580" becomes "8005".
    const std::string high = Piece(code, 3, 2) + Piece(code, 1, 2);
    const std::uint64_t u = HexValue(high);
    text += "第一步: 高低位对调,即   " + code + " ---> " + high + std::string(kStepEnd);
    text += "第二步: 数据从十六进制转换成十进制,就是  " + high + " ---> " + Number(u) +
            std::string(kStepEnd);
    text += "第三步: 如果该数值大等于 32768,则减去 32768 并乘以 -1 " + std::string(kStepEnd);
    // The test is >= to match its step text, so exactly 32768 (8000) is corrected here. The
    // unswapped branch below tests > as its own text says, and leaves 32768 as it is.
    if (u >= 32768) text += CorrectionLine(u);
  } else {
    const std::uint64_t u = HexValue(code);
    text += "注意: 这里数据的高低位是不进行对调的!" + std::string(kStepEnd);
    text += "第一步: 数据从十六进制转换成十进制,就是  " + code + " ---> " + Number(u) +
            std::string(kStepEnd);
    text += "第二步: 如果该数值大于 32768,则减去 32768 并乘以 -1 " + std::string(kStepEnd);
    if (u > 32768) text += CorrectionLine(u);
  }
  explanation = std::move(text);
}

// Decimal digits of an unsigned number of any length of hex digits.
std::string HexToDecimalDigits(std::string_view text) {
  // Holds decimal digits least significant first. For each hex digit it multiplies the whole
  // number by 16, adds the digit and ripples carries upward, so there is no 64-bit limit. Example
  // "FF": [0] -> [5,1] (15) -> [5,5,2] (255). It stops at the first non-hex character, and an
  // empty text gives "0".
  std::vector<int> digits{0};  // least significant first
  for (char c : text) {
    int carry = protocol::HexDigitValue(c);
    if (carry < 0) break;
    for (int& d : digits) {
      const int x = d * 16 + carry;
      d = x % 10;
      carry = x / 10;
    }
    for (; carry > 0; carry /= 10) digits.push_back(carry % 10);
  }
  std::string out;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out.push_back(static_cast<char>('0' + *it));
  return out;
}

bool AllDecimalDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Eight decimal digits divided by 10^decimals, with exactly that many
// decimals and a zero in front of the point.
std::string BcdDigitsText(std::string_view digits, int decimals, bool negative) {
  std::string number(digits);
  // Leading zeros go first; min keeps an all-zero text from passing npos, and leaves it empty.
  number.erase(0, std::min(number.find_first_not_of('0'), number.size()));
  const auto places = static_cast<std::size_t>(decimals);
  // Pads with zeros so at least one digit stands before the point: "5" with 3 decimals becomes
  // "0005" and then "0.005"; "00012345" with 2 gives "123.45".
  if (number.size() <= places) number.insert(0, places + 1 - number.size(), '0');
  if (places > 0) number.insert(number.size() - places, ".");
  return (negative ? "-" : "") + number;
}

}  // namespace

void ExplainTwoByteSwapped(std::string& code, std::string& explanation) {
  ExplainSignMagnitude(code, explanation, true);
}

void ExplainTwoByte(std::string& code, std::string& explanation) {
  ExplainSignMagnitude(code, explanation, false);
}

// Unlike the sign/magnitude routines it does not route 8 or 16 characters; only 2 and 4 are
// explained.
void ExplainTwosComplement(std::string& code, std::string& explanation) {
  const std::size_t length = CharacterCount(code);
  if (length == 2) {
    explanation = SingleByteLine(code);
    return;
  }
  if (length != 4) {
    explanation = kIllegalLength;
    return;
  }
  std::string text = "双字节(补码)转换成数值" + std::string(kStepEnd);
  text += "第一步: 判断是否大于 8000 (这里是指16进制),如小于8000,则直接转换成10进制即可" +
          std::string(kStepEnd);
  const std::uint64_t u = HexValue(code);
  // Compared as texts: for four hex digits, below "8000" exactly when the
  // first digit is 0-7.
  if (code <= "8000") {
    // For a first digit 0-7 the cast keeps the value. Only "8000" itself, which also passes the
    // text test, turns negative here, to -32768.
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(u));
    text += std::string(kIndent) + "转换成十进制, 即  " + code + " --->  " + NumberText(value) +
            std::string(kStepEnd);
  } else {
    // Magnitude of the negative value: for "FFFE", u = 65534 and c = 2, shown as -2. The step
    // text's 10000 is 65536 written in hex.
    const std::uint64_t c = 65536 - u;
    const std::string h = protocol::HexText(static_cast<std::int64_t>(c));
    text += "第二步: 用10000 减去该数值,然后转换成十进制,即  " + std::string(kStepEnd);
    text += std::string(kIndent) + "10000 - " + code + " ---> " + h + std::string(kStepEnd);
    text += std::string(kIndent) + "然后转换成十进制,再乘以 -1 , 即  " + h + " --->  -" + Number(c) +
            std::string(kStepEnd);
  }
  explanation = std::move(text);
}

// Takes characters 1-8 and 9-16 and converts each with protocol::ConvertCodeToValue. It writes the
// formula first * 100 + second without working out the sum. The length is not checked here, so a
// shorter code gives shorter or empty pieces.
void ExplainAccumulated(std::string& code, std::string& explanation) {
  const std::string first = Piece(code, 1, 8);
  const std::string second = Piece(code, 9, 8);
  std::string firstValue = first;
  std::string secondValue = second;
  protocol::ConvertCodeToValue(firstValue, 2);
  protocol::ConvertCodeToValue(secondValue, 2);

  std::string text = "所谓8个字节的累积值(合成数据)的计算过程" + std::string(kStepEnd);
  text += "第一步: 取前 8 位 字符  " + first + "  ,转换成数值  " + firstValue + std::string(kStepEnd);
  text += "第二步: 取后 8 位 字符  " + second + "  ,转换成数值  " + secondValue + std::string(kStepEnd);
  text += "第三步: 将第一个数值 " + firstValue + " 乘以 100 加上 第二个数值 " + secondValue +
          " 之和就是累积值" + std::string(kStepEnd);
  text += std::string(kIndent) + "即:    S累积值  =  " + firstValue + "  *  100  +  " + secondValue;
  explanation = std::move(text);
}

// Takes any length, since HexToDecimalDigits has no width limit. The note on the decimal point is
// text only: no division is done.
void ExplainMeterDisplayData(std::string& code, std::string& explanation) {
  std::string text = "电量集中显示仪特殊数据转换成具体数值的计算过程" + std::string(kStepEnd);
  text += "不论多少个字节,数据直接转换,即从十六进制转换成十进制,即  " + code + " ---> " +
          HexToDecimalDigits(code) + std::string(kStepEnd);
  text += "    注意: 如果该行小数点为 非0,则数值需除以10的X次方(X为该数值) ";
  explanation = std::move(text);
}

void ExplainBcd(std::string& code, std::string& explanation) {
  protocol::FitToWidth(code, 10);
  // The second character is read as one hex digit, 0-15, so the top four of the eight bits are
  // always 0. Bits 4 and 5-7 are then B3 and B2-B0.
  const auto n = static_cast<int>(HexValue(Piece(code, 2, 1)));
  const std::string bits = ConvertByteToBinary(n);
  // Example "0A00012345": n = 10, bits 00001010, sign 1, decimals 010 = 2, so the value shown is
  // -123.45.
  const int decimals = ConvertBinaryToByte(bits.substr(5, 3));
  const std::string digits = Piece(code, 3, 8);

  std::string text = "BCD码转换成具体数值的计算过程" + std::string(kStepEnd);
  text += "第一步: 将数据 " + code + " 分解成两个部分,前两个和后面八个 即 " + Piece(code, 1, 2) + " 和 " +
          digits + std::string(kStepEnd);
  text += "第二步: 前两位数据,转换成二进制格式,舍去前12位(B15~B4),即 00000000" + bits.substr(0, 4) +
          "  " + bits.substr(4, 1) + "  " + bits.substr(5, 3) + std::string(kStepEnd);
  text += "第三步: 余下的 B3位 表示正负数(0为正,1为负),B2~B0三位为小数点的位置 " + std::string(kStepEnd);
  text += std::string(kIndent) + "这里,正负标志位是  " + bits.substr(4, 1) + std::string(kStepEnd);
  text += std::string(kIndent) + "这里,小数点的位数是  " + std::to_string(decimals) +
          std::string(kStepEnd);
  text += "第四步: 数据后面的八位,直接看作是10进制数即可" + std::string(kStepEnd);
  // Eight characters that are not all decimal digits give no value: the text
  // ends after the fourth step.
  if (AllDecimalDigits(digits)) {
    // n >= 8 is the same test as B3 being set.
    text += "整个过程就是 " + code + " --->  " + BcdDigitsText(digits, decimals, n >= 8);
  }
  explanation = std::move(text);
}

// Echoes the code as a decimal number; the division by 100 of two parameters is described in words
// only.
void ExplainCustomBcd(std::string& code, std::string& explanation) {
  std::string text = "HVT512C流量表BCD码转换成具体数值的计算过程(定制)" + std::string(kStepEnd);
  text += "第一步: 将数据 " + code + " 直接组合后,看作十进制数据 即  --->  " + code + std::string(kStepEnd);
  text += "第二步: 参数 压力和瞬时流量 除以 100,其他不变" + std::string(kStepEnd);
  explanation = std::move(text);
}

// Ignores the code; the text is the same for every input.
void ExplainFlowMeterData(std::string&, std::string& explanation) {
  explanation = "QM流量计数据转换成具体数值的计算过程" + std::string(kStepEnd) + "暂时未编写";
}

}  // namespace explain
