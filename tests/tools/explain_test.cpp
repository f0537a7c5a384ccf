// Explanation texts byte for byte, from hand-worked examples of each coding.
#include "explain/explain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "fiftysteps.h"
#include "protocol/codings.h"

namespace explain {
namespace {

using Routine = void (*)(std::string&, std::string&);

struct TextCase {
  const char* name;
  Routine routine;
  std::string code;
  std::string explanation;  // expected, complete
  std::string codeAfter;    // expected code text afterwards
};

// Every routine replaces what the explanation held before.
void ExpectTexts(const TextCase& c) {
  // Loops run many cases, so each failure names its case; the routine gets a copy of the code
  // because it may rewrite it.
  SCOPED_TRACE(c.name);
  std::string code = c.code;
  // Seeded with earlier text so that a routine which appended instead of replacing would fail the
  // equality check below.
  std::string explanation = "an earlier explanation\r\n";
  c.routine(code, explanation);
  EXPECT_EQ(explanation, c.explanation);
  EXPECT_EQ(code, c.codeAfter);
}

// Expected whenever a code's length fits none of a routine's forms: three characters, empty, eight
// for two's complement, or seventeen.
const std::string kIllegal = "数据非法,无法演示转换过程";

// NumberText keeps 15 significant digits, so 1/3 ends after fifteen 3s. 2^62 is at least 1E+15, so
// it switches to exponent form and rounds to "4.61168601842739E+18". Negative zero prints without
// its sign.
TEST(NumberForms, PrintedAndReadBack) {
  struct {
    double value;
    const char* text;
  } numbers[] = {{0.5, ".5"},   {-0.25, "-.25"},   {3, "3"},         {2.50, "2.5"},
                 {0.000015, "1.5E-05"}, {-0.0, "0"}, {1.0 / 3, ".333333333333333"},
                 {4.611686018427387904e18, "4.61168601842739E+18"}, {65535, "65535"}};
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.text);
    EXPECT_EQ(NumberText(n.value), n.text);
  }

  // Only the low eight bits count: 256 gives all zeros, and 0x1A5 keeps its low byte A5, which is
  // 10100101.
  struct {
    int n;
    const char* bits;
  } bytes[] = {{0, "00000000"}, {1, "00000001"}, {2, "00000010"}, {5, "00000101"},
               {255, "11111111"}, {256, "00000000"}, {0x1A5, "10100101"}};
  for (const auto& b : bytes) {
    SCOPED_TRACE(b.n);
    EXPECT_EQ(ConvertByteToBinary(b.n), b.bits);
  }

  // "1x1" is padded to eight characters and weighted from the right; the x sits at weight 2 and
  // counts 0, giving 4 + 1 = 5. The nine-character text keeps its right eight, "10000000", which
  // is 128. The wide character's UTF-8 bytes each count 0.
  struct {
    const char* text;
    int value;
  } binaries[] = {{"101", 5},  {"11111111", 255}, {"1x1", 5},  {"", 0},
                  {"110000000", 128}, {"中1", 1}};
  for (const auto& b : binaries) {
    SCOPED_TRACE(b.text);
    EXPECT_EQ(ConvertBinaryToByte(b.text), b.value);
  }

  // Reading stops at the first non-hex character: "G1" has no leading digit and gives 0, and "1G2"
  // gives 1.
  struct {
    const char* text;
    std::uint64_t value;
  } hex[] = {{"1A", 26}, {"ff", 255}, {"", 0}, {"G1", 0}, {"1G2", 1}, {"FFFFFFFF", 0xFFFFFFFFu}};
  for (const auto& h : hex) {
    SCOPED_TRACE(h.text);
    EXPECT_EQ(HexValue(h.text), h.value);
  }
}

TEST(ExplainIntegerCodings, TwoByteForms) {
  const std::string head = "双字节(原码)转换成数值\r\n\r\n";
  // The swapped form's third step and the plain form's second step are worded differently. The
  // cases show the effect: swapped 0080 (8000 after the swap) is corrected to 0, while plain 8000
  // prints no correction line and stays 32768.
  const std::string swappedStep3 = "第三步: 如果该数值大等于 32768,则减去 32768 并乘以 -1 \r\n\r\n";
  const std::string plainNote = "注意: 这里数据的高低位是不进行对调的!\r\n\r\n";
  const std::string plainStep2 = "第二步: 如果该数值大于 32768,则减去 32768 并乘以 -1 \r\n\r\n";
  const std::string complementHead =
      "双字节(补码)转换成数值\r\n\r\n"
      "第一步: 判断是否大于 8000 (这里是指16进制),如小于8000,则直接转换成10进制即可\r\n\r\n";
  // Each worked example traces the arithmetic. Swapped 0180 becomes 8001, which is 32769, and
  // (32769 - 32768) * -1 gives -1. Complement 8001 gives 10000 - 8001 = 7FFF, which is 32767, so
  // -32767. Two-character codes are read unsigned, so complement 80 is 128. None of these routines
  // changes the code text.
  const TextCase cases[] = {
      {"swapped 0180: sign bit after the swap", ExplainTwoByteSwapped, "0180",
       head + "第一步: 高低位对调,即   0180 ---> 8001\r\n\r\n" +
           "第二步: 数据从十六进制转换成十进制,就是  8001 ---> 32769\r\n\r\n" + swappedStep3 +
           "        即: 修正后数值 = ( 32769 - 32768 ) * (-1) --->  -1\r\n\r\n",
       "0180"},
      {"swapped 0080: a bare sign bit corrects to 0", ExplainTwoByteSwapped, "0080",
       head + "第一步: 高低位对调,即   0080 ---> 8000\r\n\r\n" +
           "第二步: 数据从十六进制转换成十进制,就是  8000 ---> 32768\r\n\r\n" + swappedStep3 +
           "        即: 修正后数值 = ( 32768 - 32768 ) * (-1) --->  0\r\n\r\n",
       "0080"},
      {"swapped 3412: positive, no correction", ExplainTwoByteSwapped, "3412",
       head + "第一步: 高低位对调,即   3412 ---> 1234\r\n\r\n" +
           "第二步: 数据从十六进制转换成十进制,就是  1234 ---> 4660\r\n\r\n" + swappedStep3,
       "3412"},
      {"plain 8000: 32768 stays", ExplainTwoByte, "8000",
       head + plainNote + "第一步: 数据从十六进制转换成十进制,就是  8000 ---> 32768\r\n\r\n" + plainStep2,
       "8000"},
      {"plain 8001", ExplainTwoByte, "8001",
       head + plainNote + "第一步: 数据从十六进制转换成十进制,就是  8001 ---> 32769\r\n\r\n" + plainStep2 +
           "        即: 修正后数值 = ( 32769 - 32768 ) * (-1) --->  -1\r\n\r\n",
       "8001"},
      {"plain FFFF", ExplainTwoByte, "FFFF",
       head + plainNote + "第一步: 数据从十六进制转换成十进制,就是  FFFF ---> 65535\r\n\r\n" + plainStep2 +
           "        即: 修正后数值 = ( 65535 - 32768 ) * (-1) --->  -32767\r\n\r\n",
       "FFFF"},
      {"complement 8000", ExplainTwosComplement, "8000",
       complementHead + "        转换成十进制, 即  8000 --->  -32768\r\n\r\n", "8000"},
      {"complement 7FFF", ExplainTwosComplement, "7FFF",
       complementHead + "        转换成十进制, 即  7FFF --->  32767\r\n\r\n", "7FFF"},
      {"complement FFFF", ExplainTwosComplement, "FFFF",
       complementHead + "第二步: 用10000 减去该数值,然后转换成十进制,即  \r\n\r\n" +
           "        10000 - FFFF ---> 1\r\n\r\n" + "        然后转换成十进制,再乘以 -1 , 即  1 --->  -1\r\n\r\n",
       "FFFF"},
      {"complement lower-case ffff", ExplainTwosComplement, "ffff",
       complementHead + "第二步: 用10000 减去该数值,然后转换成十进制,即  \r\n\r\n" +
           "        10000 - ffff ---> 1\r\n\r\n" + "        然后转换成十进制,再乘以 -1 , 即  1 --->  -1\r\n\r\n",
       "ffff"},
      {"complement 8001", ExplainTwosComplement, "8001",
       complementHead + "第二步: 用10000 减去该数值,然后转换成十进制,即  \r\n\r\n" +
           "        10000 - 8001 ---> 7FFF\r\n\r\n" +
           "        然后转换成十进制,再乘以 -1 , 即  7FFF --->  -32767\r\n\r\n",
       "8001"},
      {"single byte swapped", ExplainTwoByteSwapped, "FF",
       "单字节数据直接转换,即从十六进制转换成十进制,就是  FF ---> 255", "FF"},
      {"single byte plain", ExplainTwoByte, "0A",
       "单字节数据直接转换,即从十六进制转换成十进制,就是  0A ---> 10", "0A"},
      {"single byte complement", ExplainTwosComplement, "80",
       "单字节数据直接转换,即从十六进制转换成十进制,就是  80 ---> 128", "80"},
      {"three characters swapped", ExplainTwoByteSwapped, "123", kIllegal, "123"},
      {"three characters plain", ExplainTwoByte, "123", kIllegal, "123"},
      {"three characters complement", ExplainTwosComplement, "123", kIllegal, "123"},
      {"empty code", ExplainTwoByteSwapped, "", kIllegal, ""},
      {"eight characters complement", ExplainTwosComplement, "41800000", kIllegal, "41800000"},
      {"seventeen characters", ExplainTwoByte, "06C8000006C800001", kIllegal, "06C8000006C800001"},
  };
  // Runs every case through the shared checker, which needs both the explanation and the code text
  // to match exactly.
  for (const auto& c : cases) ExpectTexts(c);
}

// Eight characters give exactly the custom-float decoding, and the code text becomes its value,
// 0.25. Sixteen characters give the accumulated text, and the code text stays as typed.
TEST(ExplainIntegerCodings, LongCodesAreHandedOn) {
  for (Routine routine : {ExplainTwoByteSwapped, ExplainTwoByte}) {
    std::string code = "41800000";
    std::string viaTwoByte;
    routine(code, viaTwoByte);
    std::string direct = "41800000";
    std::string viaFloat;
    ExplainCustomFloatToValue(direct, viaFloat);
    EXPECT_EQ(code, "0.25");
    EXPECT_EQ(viaTwoByte, viaFloat);

    std::string accumulated = "06C8000041800000";
    std::string viaSixteen;
    routine(accumulated, viaSixteen);
    std::string expected;
    // ExplainAccumulated takes its code by non-const reference, so it is given a copy; the check
    // on the original code then shows the two-byte routine left it alone.
    std::string copy = accumulated;
    ExplainAccumulated(copy, expected);
    EXPECT_EQ(viaSixteen, expected);
    EXPECT_EQ(accumulated, "06C8000041800000");
  }
}

TEST(ExplainIntegerCodings, AccumulatedDisplayAndBcd) {
  const std::string bcdHead = "BCD码转换成具体数值的计算过程\r\n\r\n";
  const std::string bcdStep3 = "第三步: 余下的 B3位 表示正负数(0为正,1为负),B2~B0三位为小数点的位置 \r\n\r\n";
  const std::string bcdStep4 = "第四步: 数据后面的八位,直接看作是10进制数即可\r\n\r\n";
  // Builds the expected BCD text. The code splits into its first two and last eight characters;
  // the first two are shown as twelve discarded zero bits, then the sign bit B3, then the three
  // place bits B2 to B0.
  auto bcd = [&](const std::string& code, const std::string& bits, const char* sign, const char* places,
                 const std::string& last) {
    return bcdHead + "第一步: 将数据 " + code + " 分解成两个部分,前两个和后面八个 即 " + code.substr(0, 2) + " 和 " +
           code.substr(2) + "\r\n\r\n" + "第二步: 前两位数据,转换成二进制格式,舍去前12位(B15~B4),即 " + bits +
           "\r\n\r\n" + bcdStep3 + "        这里,正负标志位是  " + sign + "\r\n\r\n" +
           "        这里,小数点的位数是  " + places + "\r\n\r\n" + bcdStep4 + last;
  };
  // BCD examples: 09 is 1001, so the sign is 1 with one decimal place, giving -1234567.8. 0A is
  // 1010, so the sign is 1 with two places. A value below 1 keeps a leading zero (0.012), unlike
  // NumberText. A one-character code is padded to ten and a longer one cut to its right ten, and
  // the code text is rewritten either way. A non-decimal digit leaves the last line empty.
  const TextCase cases[] = {
      {"accumulated: the formula, never the sum", ExplainAccumulated, "06C8000041800000",
       "所谓8个字节的累积值(合成数据)的计算过程\r\n\r\n"
       "第一步: 取前 8 位 字符  06C80000  ,转换成数值  50\r\n\r\n"
       "第二步: 取后 8 位 字符  41800000  ,转换成数值  0.25\r\n\r\n"
       "第三步: 将第一个数值 50 乘以 100 加上 第二个数值 0.25 之和就是累积值\r\n\r\n"
       "        即:    S累积值  =  50  *  100  +  0.25",
       "06C8000041800000"},
      {"display FFFF", ExplainMeterDisplayData, "FFFF",
       "电量集中显示仪特殊数据转换成具体数值的计算过程\r\n\r\n"
       "不论多少个字节,数据直接转换,即从十六进制转换成十进制,即  FFFF ---> 65535\r\n\r\n"
       "    注意: 如果该行小数点为 非0,则数值需除以10的X次方(X为该数值) ",
       "FFFF"},
      {"display FFFFFFFF", ExplainMeterDisplayData, "FFFFFFFF",
       "电量集中显示仪特殊数据转换成具体数值的计算过程\r\n\r\n"
       "不论多少个字节,数据直接转换,即从十六进制转换成十进制,即  FFFFFFFF ---> 4294967295\r\n\r\n"
       "    注意: 如果该行小数点为 非0,则数值需除以10的X次方(X为该数值) ",
       "FFFFFFFF"},
      // 2^80 = 1208925819614629174706176, beyond every machine integer.
      {"display of 21 digits", ExplainMeterDisplayData, "100000000000000000000",
       "电量集中显示仪特殊数据转换成具体数值的计算过程\r\n\r\n"
       "不论多少个字节,数据直接转换,即从十六进制转换成十进制,即  100000000000000000000 ---> "
       "1208925819614629174706176\r\n\r\n"
       "    注意: 如果该行小数点为 非0,则数值需除以10的X次方(X为该数值) ",
       "100000000000000000000"},
      {"BCD negative, one decimal", ExplainBcd, "0912345678",
       bcd("0912345678", "000000000000  1  001", "1", "1", "整个过程就是 0912345678 --->  -1234567.8"),
       "0912345678"},
      {"BCD negative, two decimals", ExplainBcd, "0A12345678",
       bcd("0A12345678", "000000000000  1  010", "1", "2", "整个过程就是 0A12345678 --->  -123456.78"),
       "0A12345678"},
      {"BCD three decimals", ExplainBcd, "0312345678",
       bcd("0312345678", "000000000000  0  011", "0", "3", "整个过程就是 0312345678 --->  12345.678"),
       "0312345678"},
      {"BCD below 1 gets its zero", ExplainBcd, "0300000012",
       bcd("0300000012", "000000000000  0  011", "0", "3", "整个过程就是 0300000012 --->  0.012"),
       "0300000012"},
      {"BCD of one character is padded", ExplainBcd, "5",
       bcd("0000000005", "000000000000  0  000", "0", "0", "整个过程就是 0000000005 --->  5"), "0000000005"},
      {"BCD longer code keeps its right ten", ExplainBcd, "FF0312345678",
       bcd("0312345678", "000000000000  0  011", "0", "3", "整个过程就是 0312345678 --->  12345.678"),
       "0312345678"},
      {"BCD digits that are not decimal end after step four", ExplainBcd, "03123A5678",
       bcd("03123A5678", "000000000000  0  011", "0", "3", ""), "03123A5678"},
      {"custom BCD in words", ExplainCustomBcd, "12345",
       "HVT512C流量表BCD码转换成具体数值的计算过程(定制)\r\n\r\n"
       "第一步: 将数据 12345 直接组合后,看作十进制数据 即  --->  12345\r\n\r\n"
       "第二步: 参数 压力和瞬时流量 除以 100,其他不变\r\n\r\n",
       "12345"},
      {"flow-meter data title", ExplainFlowMeterData, "1234",
       "QM流量计数据转换成具体数值的计算过程\r\n\r\n暂时未编写", "1234"},
  };
  for (const auto& c : cases) ExpectTexts(c);
}

// Builds the expected decoding text. a0 is pasted after a literal "0", so ".5" reads "0.5", and a
// zero A0 reads "00". bits gives SF and JF as read from A1; signs gives them mapped to 1 and -1.
std::string DecodeText(const std::string& code, const std::string (&a)[4], const std::string& a0,
                       const char* bits, const char* signs, const char* exponent, const std::string& v) {
  return "自定义浮点数转换成具体数值的计算过程\r\n\r\n"
         "第一步: 将数据 " + code + " 分解成 四个16进制数据 A1 = " + a[0] + "、 A2 = " + a[1] + "、 A3 = " + a[2] +
         "、 A4 = " + a[3] + " \r\n\r\n" +
         "第二步: 将A2 A3 A4分别除以 256 、256 * 256、256 * 256 * 256 后相加 得到 A0 = 0" + a0 + "\r\n\r\n" +
         "第三步: 将A1转换成2进制数后,将最高位N7和次高位N6 分别用 SF(数符) 和 JF(阶符) 表示 即:" + bits +
         "\r\n\r\n" +
         "        这里 SF表示数据的正负,JF表示数据阶数的正负(均为 0 表示正数, 1 表示负数),为了运算方便,将0用1表示,1用-1表示;"
         "\r\n\r\n" +
         "        于是转换后的数值就是 " + signs + "\r\n\r\n" +
         "第四步: 将A1(2进制数)最高位N7和次高位N6 置零 -> 取后6位数,返回到A1,即 阶码 A1 = " + exponent +
         "\r\n\r\n" + "第五步: 按照公式 : Value = SF * A0 * (2^(JF * A1)) 得出 数据: " + v + "\r\n\r\n" +
         "        也就是说 浮点数 " + code + " 转换后的数值是  " + v + "\r\n\r\n" +
         "        这里数值最多取小数点后4位。 (如数值结尾有 E - ?? 字样,表示 要乘以 10的负??次方<科学计数法> -- "
         "基本上就是 0 了)";
}

TEST(ExplainFloatCodings, CustomFloatToValue) {
  const std::string quarter[4] = {"41", "80", "00", "00"};
  const std::string zero[4] = {"00", "00", "00", "00"};
  const std::string shortCode[4] = {"06", "C8", "", ""};
  // 41800000: A1 = 0x41 = 01000001, so SF 0, JF 1 and exponent 1. A0 = 0x80 / 256 = .5, and .5 *
  // 2^-1 = 0.25. In the four-digit 06C8, A1 is 6 and A0 = 200 / 256 = .78125; .78125 * 64 = 50,
  // and A3 and A4 print as empty.
  const TextCase cases[] = {
      {"41800000 is 0.25", ExplainCustomFloatToValue, "41800000",
       DecodeText("41800000", quarter, ".5", "SF = 0  JF = 1", "SF = 1  JF = -1", "1", "0.25"), "0.25"},
      {"00000000 is 0, A0 = 0 followed by 0", ExplainCustomFloatToValue, "00000000",
       DecodeText("00000000", zero, "0", "SF = 0  JF = 0", "SF = 1  JF = 1", "0", "0"), "0"},
      {"four digits: A3 and A4 show empty", ExplainCustomFloatToValue, "06C8",
       DecodeText("06C8", shortCode, ".78125", "SF = 0  JF = 0", "SF = 1  JF = 1", "6", "50"), "50"},
  };
  for (const auto& c : cases) ExpectTexts(c);

  // 3F800000 is .5 * 2^63 = 2^62. 7FFFFFFF is 0xFFFFFF / 2^24 * 2^-63, about 1.0842e-19.
  // Lower-case c1999999 decodes like upper case: A1 0xC1 gives SF 1, JF 1, exponent 1, and A0 is
  // about 0.6, so about -0.3.
  struct {
    const char* code;
    const char* value;
  } values[] = {{"06C80000", "50"},
                {"86C80000", "-50"},
                {"c1999999", "-0.299999982118607"},
                {"3F800000", "4.61168601842739E+18"},
                {"7FFFFFFF", "1.08420210786202E-19"},
                {"01800000", "1"},
                {"00C00000", "0.75"}};
  for (const auto& v : values) {
    SCOPED_TRACE(v.code);
    std::string code = v.code;
    std::string explanation;
    ExplainCustomFloatToValue(code, explanation);
    EXPECT_EQ(code, v.value);
    EXPECT_NE(explanation.find(std::string("得出 数据: ") + v.value + "\r\n"), std::string::npos);
  }
}

TEST(ExplainFloatCodings, ValueToCustomFloat) {
  // 50 is halved six times: 50 / 64 = 0.78125, so A1 = 6, and 0.78125 * 256 = 200 = C8. For -0.3
  // the magnitude is doubled once to 0.6, so A1 = 0x80 + 0x40 + 1 = C1. Then 0.6 * 256 = 153.6 is
  // truncated to 99, three times. The second step prints the magnitude in NumberText form (".3").
  // Zero gives only the title but still rewrites the value text.
  const TextCase cases[] = {
      {"50: six halvings", ExplainValueToCustomFloat, "50",
       "具体数值转换成自定义浮点数的计算过程\r\n\r\n"
       "第一步: 判断数据 50 是正数还是负数,由此来产生 数符,这里数符 SF = 0\r\n\r\n"
       "第二步: 判断数据 50 是否小于0.5(即 2的 -1次方),由此来产生 阶符,这里阶符 JF = 0\r\n\r\n"
       "第三步: 对大于 1 的数据 50 进行除2运算,一直到余数小于1为止,由此来产生 阶码,与数符、阶符合成第一个数据 A1 = 6\r\n\r\n"
       "        以上数值经过一系列的计算后数据是 0.78125 保留在 A0中转入下一步计算;\r\n\r\n"
       "        这里请注意:对于0.5到1之间的数值,阶码是0,这里就不去计算了.\r\n\r\n"
       "第四步: 对A0进行三次乘以 256,每乘一次,就将数据的整数部分取出赋值到 A2 A3 A4 中去;\r\n\r\n"
       "        这时 A2 A3 A4 的值分别是   C8  00  00\r\n\r\n"
       "第五步: 这时,我们已经求出了数值 50  转换成 浮点数 就是 : 06C80000\r\n\r\n",
       "06C80000"},
      {"-0.3: one doubling", ExplainValueToCustomFloat, "-0.3",
       "具体数值转换成自定义浮点数的计算过程\r\n\r\n"
       "第一步: 判断数据 -0.3 是正数还是负数,由此来产生 数符,这里数符 SF = 1\r\n\r\n"
       "第二步: 判断数据 .3 是否小于0.5(即 2的 -1次方),由此来产生 阶符,这里阶符 JF = 1\r\n\r\n"
       "第三步: 对小于 0.5 的数据 -0.3 进行乘2运算,一直到积数大于1为止,由此来产生 阶码,与数符、阶符合成第一个数据 A1 = C1\r\n\r\n"
       "        以上数值经过一系列的计算后数据是 0.6 保留在 A0中转入下一步计算;\r\n\r\n"
       "        这里请注意:对于0.5到1之间的数值,阶码是0,这里就不去计算了.\r\n\r\n"
       "第四步: 对A0进行三次乘以 256,每乘一次,就将数据的整数部分取出赋值到 A2 A3 A4 中去;\r\n\r\n"
       "        这时 A2 A3 A4 的值分别是   99  99  99\r\n\r\n"
       "第五步: 这时,我们已经求出了数值 -0.3  转换成 浮点数 就是 : C1999999\r\n\r\n",
       "C1999999"},
      {"0.75: no exponent step, only its notes", ExplainValueToCustomFloat, "0.75",
       "具体数值转换成自定义浮点数的计算过程\r\n\r\n"
       "第一步: 判断数据 0.75 是正数还是负数,由此来产生 数符,这里数符 SF = 0\r\n\r\n"
       "第二步: 判断数据 .75 是否小于0.5(即 2的 -1次方),由此来产生 阶符,这里阶符 JF = 0\r\n\r\n"
       "        以上数值经过一系列的计算后数据是 0.75 保留在 A0中转入下一步计算;\r\n\r\n"
       "        这里请注意:对于0.5到1之间的数值,阶码是0,这里就不去计算了.\r\n\r\n"
       "第四步: 对A0进行三次乘以 256,每乘一次,就将数据的整数部分取出赋值到 A2 A3 A4 中去;\r\n\r\n"
       "        这时 A2 A3 A4 的值分别是   C0  00  00\r\n\r\n"
       "第五步: 这时,我们已经求出了数值 0.75  转换成 浮点数 就是 : 00C00000\r\n\r\n",
       "00C00000"},
      {"0: the title alone", ExplainValueToCustomFloat, "0", "具体数值转换成自定义浮点数的计算过程\r\n\r\n",
       "00000000"},
      {"IEEE title, custom-float steps, single line ends", ExplainValueToIeee, "50",
       std::string("IEEE754浮点数转换成具体数值的计算过程\r\n\r\n") + kFiftyToFloatSteps,
       "06C80000"},
      {"IEEE bits of 42480000", ExplainIeeeToValue, "42480000",
       "IEEE754浮点数转换成具体数值的计算过程--书写中\r\n\r\n"
       "第一步: 把数值 42480000 转换成二进制数据:   01000010010010000000000000000000\r\n"
       "1位符号位(S)    8位指数(e)    23位尾数(M,共32位)  具体数值如下:\r\n"
       "          符号位   0\r\n"
       "          指数     10000100\r\n"
       "          尾数     10010000000000000000000\r\n",
       "42480000"},
      {"IEEE bits of 3F800000", ExplainIeeeToValue, "3F800000",
       "IEEE754浮点数转换成具体数值的计算过程--书写中\r\n\r\n"
       "第一步: 把数值 3F800000 转换成二进制数据:   00111111100000000000000000000000\r\n"
       "1位符号位(S)    8位指数(e)    23位尾数(M,共32位)  具体数值如下:\r\n"
       "          符号位   0\r\n"
       "          指数     01111111\r\n"
       "          尾数     00000000000000000000000\r\n",
       "3F800000"},
  };
  for (const auto& c : cases) ExpectTexts(c);
}

// The explained code is the code the value coding writes, and values the
// coding cannot hold leave both texts as they were.
TEST(ExplainFloatCodings, EncodingAgreesWithTheValueCoding) {
  // Each value goes through both routines and through protocol::ConvertValueToCode with format 2,
  // so the explained code and the coding's code are compared directly. Spaces around " 50 " are
  // accepted. 0.999999999999999 truncates to A0 bytes FF FF FF.
  struct {
    const char* value;
    const char* code;  // nullptr: refused
  } cases[] = {
      {"1", "01800000"},     {"0.5", "00800000"},  {"-1", "81800000"},  {"0.25", "41800000"},
      {"123.456", "07F6E978"}, {"-50", "86C80000"}, {" 50 ", "06C80000"}, {"0.999999999999999", "00FFFFFF"},
      {"4E18", "3EDE0B6B"},  {"6E-20", "7F8DABC6"},
      // 2^-64 and beyond, and 2^63 and beyond, would reach into the sign bits.
      {"1E-20", nullptr},    {"9.3E18", nullptr},   {"1E300", nullptr},   {"abc", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    for (Routine routine : {ExplainValueToCustomFloat, ExplainValueToIeee}) {
      std::string value = c.value;
      std::string explanation = "kept";
      routine(value, explanation);
      std::string coded = c.value;
      const auto status = protocol::ConvertValueToCode(coded, 2);
      // On refusal, both texts must keep their exact prior contents and the coding must report a
      // status other than Done.
      if (c.code == nullptr) {
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(explanation, "kept");
        EXPECT_NE(status, protocol::CodingStatus::Done);
      } else {
        EXPECT_EQ(value, c.code);
        EXPECT_EQ(coded, c.code);
      }
    }
  }
  // 0.5 is the closed lower end of [0.5, 1), so its exponent is 0 and no third step appears.
  std::string half = "0.5";
  std::string explanation;
  ExplainValueToCustomFloat(half, explanation);
  EXPECT_EQ(explanation.find("第三步"), std::string::npos);
}

// Over the whole range, the steps the explanation names are those of the
// value itself: |v| = A0 x 2^e with 0.5 <= A0 < 1 takes e halvings (JF 0)
// or -e doublings (JF 1), and A2 A3 A4 are A0's first three bytes. The
// values are A0 = (k + 0.5) / 2^24, so that a rounding in the 15th digit
// cannot move a byte.
TEST(ExplainFloatCodings, StepsAreThoseOfTheValue) {
  // The fixed seed keeps the 2000 generated values the same on every run.
  std::mt19937 random(35);
  // k in [2^23, 2^24 - 1] makes A0 = (k + 0.5) / 2^24 fall in [0.5, 1).
  std::uniform_int_distribution<int> fraction(1 << 23, (1 << 24) - 1);
  std::uniform_int_distribution<int> exponent(-63, 63);
  for (int i = 0; i < 2000; ++i) {
    const int k = fraction(random);
    // The first 127 iterations cover each exponent from -63 to 63 once.
    const int e = i < 127 ? i - 63 : exponent(random);  // every exponent once, then at random
    const bool negative = i % 2 == 1;
    // ldexp gives (k + 0.5) * 2^(e - 24), which is A0 * 2^e.
    const double magnitude = std::ldexp(k + 0.5, e - 24);
    char text[40];
    // 17 significant digits are enough for the text to read back as the same double.
    std::snprintf(text, sizeof text, "%.17g", negative ? -magnitude : magnitude);
    SCOPED_TRACE(text);

    // The expected first byte is 0x80 for a negative sign. A negative exponent is stored as the JF
    // bit 0x40 plus its size, so e = -1 gives 0x41 and e = 6 gives 0x06.
    const int head = (negative ? 0x80 : 0) + (e < 0 ? 0x40 - e : e);
    char hex[16];
    // The three fraction bytes must be k itself, because A0 * 2^24 truncates to k.
    std::snprintf(hex, sizeof hex, "%02X%06X", head, k);
    const std::string code = hex;
    std::string value = text;
    std::string explanation;
    ExplainValueToCustomFloat(value, explanation);
    ASSERT_EQ(value, code);
    EXPECT_NE(explanation.find("这里数符 SF = " + std::to_string(negative ? 1 : 0) + "\r\n"), std::string::npos);
    EXPECT_NE(explanation.find("这里阶符 JF = " + std::to_string(e < 0 ? 1 : 0) + "\r\n"), std::string::npos);
    // The buffer is reused without zero padding, because the explanation prints A1 without a
    // leading zero ("6" for 06).
    std::snprintf(hex, sizeof hex, "%X", head);
    // The third step appears exactly when some halving or doubling is needed, that is, when e is
    // not 0.
    EXPECT_EQ(explanation.find("第三步") != std::string::npos, e != 0);
    if (e != 0) {
      EXPECT_NE(explanation.find(std::string("合成第一个数据 A1 = ") + hex + "\r\n"), std::string::npos);
    }
    EXPECT_NE(explanation.find("分别是   " + code.substr(2, 2) + "  " + code.substr(4, 2) + "  " + code.substr(6, 2) +
                               "\r\n"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace explain
