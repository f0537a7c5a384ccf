// Explanation texts of the custom 4-byte float and of IEEE-754 single.
#include <cmath>
#include <optional>
#include <string>

#include "explain/explain.h"
#include "protocol/codings.h"
#include "protocol/numbertext.h"
#include "tools/textpieces.h"

namespace explain {
namespace {

using detail::kLineEnd;
using detail::kStepEnd;
using detail::Piece;

// Indent for the continuation lines under a step.
constexpr std::string_view kIndent = "        ";

// A leading zero in front of the point: ".25" -> "0.25", "-.3" -> "-0.3".
std::string WithLeadingZero(std::string text) {
  // rfind with position 0 only matches at the start, so these are prefix tests.
  if (text.rfind('.', 0) == 0) return "0" + text;
  if (text.rfind("-.", 0) == 0) return "-0" + text.substr(1);
  return text;
}

// The code and its steps are the value coding's own (format 2): the text
// only puts them into words, so it never shows another code than the grid
// and the write frames use.
void ExplainCustomFloatEncoding(std::string& value, std::string& explanation, std::string_view title,
                                std::string_view lineEnd) {
  const std::optional<double> parsed = protocol::ParseDecimal(value);
  if (!parsed) return;
  const std::optional<protocol::CustomFloatCode> encoded = protocol::EncodeCustomFloat(*parsed);
  if (!encoded) return;
  const double v = *parsed;
  const std::string& orig = value;
  const std::string& code = encoded->code;
  const std::string end(lineEnd);

  std::string block1 = title.empty() ? std::string() : std::string(title) + std::string(kStepEnd);
  if (v == 0) {
    value = code;
    explanation = std::move(block1);
    return;
  }

  const int head = encoded->exponentByte;
  // The head byte holds the sign in bit 7, the exponent sign in bit 6 and the exponent in the low
  // six bits; for example 0x41 gives SF 0, JF 1 and exponent 1.
  const int sf = (head >> 7) & 1;
  const int jf = (head >> 6) & 1;
  const int steps = head & 0x3F;
  block1 += "第一步: 判断数据 " + orig + " 是正数还是负数,由此来产生 数符,这里数符 SF = " +
            std::to_string(sf) + end;

  const std::string block2 = "第二步: 判断数据 " + NumberText(std::abs(v)) +
                             " 是否小于0.5(即 2的 -1次方),由此来产生 阶符,这里阶符 JF = " +
                             std::to_string(jf) + end;

  std::string block3;
  // JF 1 means the value was multiplied up, and a nonzero exponent with JF 0 means it was divided
  // down. With both zero (values from 0.5 to 1) there is no third-step heading, only the indented
  // lines below.
  if (jf == 1) {
    block3 = "第三步: 对小于 0.5 的数据 " + orig +
             " 进行乘2运算,一直到积数大于1为止,由此来产生 阶码,与数符、阶符合成第一个数据 A1 = " +
             protocol::HexText(head) + end;
  } else if (steps > 0) {
    block3 = "第三步: 对大于 1 的数据 " + orig +
             " 进行除2运算,一直到余数小于1为止,由此来产生 阶码,与数符、阶符合成第一个数据 A1 = " +
             protocol::HexText(head) + end;
  }
  block3 += std::string(kIndent) + "以上数值经过一系列的计算后数据是 0" + NumberText(encoded->mantissa) +
            " 保留在 A0中转入下一步计算;" + end;
  block3 += std::string(kIndent) + "这里请注意:对于0.5到1之间的数值,阶码是0,这里就不去计算了." + end;

  std::string block4 =
      "第四步: 对A0进行三次乘以 256,每乘一次,就将数据的整数部分取出赋值到 A2 A3 A4 中去;" + end;
  // The code's characters 3 to 8, two at a time, are the bytes A2, A3 and A4.
  block4 += std::string(kIndent) + "这时 A2 A3 A4 的值分别是   " + code.substr(2, 2) + "  " + code.substr(4, 2) +
            "  " + code.substr(6, 2) + end;

  const std::string block5 = "第五步: 这时,我们已经求出了数值 " + orig + "  转换成 浮点数 就是 : " + code + end;

  explanation = block1 + block2 + block3 + block4 + block5;
  value = code;
}

}  // namespace

// Pieces are taken from 1-based characters, and byte i is divided by 256^(i-1). For "41800000": A1
// = 0x41 gives SF 0, JF 1 and exponent 1; A0 = 0x80/256 = 0.5; the value is 1 * 0.5 * 2^(-1) =
// 0.25. On return `code` holds that value text.
void ExplainCustomFloatToValue(std::string& code, std::string& explanation, TextForm form) {
  const bool older = form == TextForm::Older;
  std::string piece[5];
  double a[5] = {};
  for (int i = 1; i <= 4; ++i) {
    piece[i] = Piece(code, static_cast<std::size_t>(2 * i - 1), 2);
    a[i] = static_cast<double>(HexValue(piece[i])) / std::pow(256.0, i - 1);
  }
  const double a0 = a[2] + a[3] + a[4];
  auto head = static_cast<int>(a[1]);
  const int sfBit = head / 128;
  head %= 128;
  const int jfBit = head / 64;
  const int exponent = head % 64;
  const int sf = sfBit == 1 ? -1 : 1;
  const int jf = jfBit == 1 ? -1 : 1;
  const std::string v = WithLeadingZero(NumberText(sf * a0 * std::pow(2.0, jf * exponent)));
  // The Older form uses single line ends and no title line; the current form separates steps with
  // blank lines.
  const std::string end(older ? kLineEnd : kStepEnd);
  const std::string indent(kIndent);

  std::string text = older ? std::string() : "自定义浮点数转换成具体数值的计算过程" + end;
  text += "第一步: 将数据 " + code + " 分解成 四个16进制数据 A1 = " + piece[1] + "、 A2 = " + piece[2] +
          "、 A3 = " + piece[3] + "、 A4 = " + piece[4] + " " + end;
  text += "第二步: 将A2 A3 A4分别除以 256 、256 * 256、256 * 256 * 256 后相加 得到 A0 = 0" +
          NumberText(a0) + end;
  text += std::string("第三步: 将A1转换成2进制数后,将最高位N7和次高位N6 分别用 ") +
          (older ? "SF 和 JF" : "SF(数符) 和 JF(阶符)") + " 表示 即:SF = " + std::to_string(sfBit) +
          "  JF = " + std::to_string(jfBit) + end;
  text += indent + "这里 SF表示数据的正负,JF表示数据阶数的正负" + (older ? "" : "(均为 0 表示正数, 1 表示负数)") +
          ",为了运算方便,将0用1表示,1用-1表示;" + end;
  text += indent + "于是转换后的数值就是 SF = " + std::to_string(sf) + "  JF = " + std::to_string(jf) + end;
  text += "第四步: 将A1(2进制数)最高位N7和次高位N6 置零 -> 取后6位数,返回到A1,即 阶码 A1 = " +
          std::to_string(exponent) + end;
  text += std::string("第五步: 按照公式 : Value = SF * A0 * (2^(JF ") + (older ? "&" : "*") + " A1)) 得出 数据: " +
          v + end;
  text += indent + "也就是说 浮点数 " + code + " 转换后的数值是  " + v + end;
  text += indent + "这里数值最多取小数点后4位。";
  if (!older) text += " (如数值结尾有 E - ?? 字样,表示 要乘以 10的负??次方<科学计数法> -- 基本上就是 0 了)";
  explanation = std::move(text);
  code = v;
}

void ExplainValueToCustomFloat(std::string& value, std::string& explanation, TextForm form) {
  if (form == TextForm::Older) ExplainCustomFloatEncoding(value, explanation, "", kLineEnd);
  else ExplainCustomFloatEncoding(value, explanation, "具体数值转换成自定义浮点数的计算过程", kStepEnd);
}

void ExplainCustomFloatToValue(std::string& code, std::string& explanation) {
  ExplainCustomFloatToValue(code, explanation, TextForm::Current);
}

void ExplainValueToCustomFloat(std::string& value, std::string& explanation) {
  ExplainValueToCustomFloat(value, explanation, TextForm::Current);
}

void ExplainValueToIeee(std::string& value, std::string& explanation) {
  ExplainCustomFloatEncoding(value, explanation, "IEEE754浮点数转换成具体数值的计算过程", kLineEnd);
}

// Concatenates the four bytes in binary and splits the bits as the sign (first character), the
// exponent (next eight) and the mantissa (next 23). `code` is left unchanged, so the caller's
// result comes from its own conversion.
void ExplainIeeeToValue(std::string& code, std::string& explanation) {
  std::string bits;
  for (std::size_t i = 1; i <= 4; ++i) {
    bits += ConvertByteToBinary(static_cast<int>(HexValue(Piece(code, 2 * i - 1, 2))));
  }
  const std::string end(kLineEnd);
  std::string text = "IEEE754浮点数转换成具体数值的计算过程--书写中" + std::string(kStepEnd);
  text += "第一步: 把数值 " + code + " 转换成二进制数据:   " + bits + end;
  text += "1位符号位(S)    8位指数(e)    23位尾数(M,共32位)  具体数值如下:" + end;
  text += "          符号位   " + bits.substr(0, 1) + end;
  text += "          指数     " + bits.substr(1, 8) + end;
  text += "          尾数     " + bits.substr(9, 23) + end;
  explanation = std::move(text);
}

}  // namespace explain
