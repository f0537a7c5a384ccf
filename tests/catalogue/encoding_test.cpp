// Which reading of a device-library file the import takes: code page 936,
// UTF-8 (refused), or code page 936 with a note where the file reads
// sensibly both ways. Generated files of every kind a user may hand in.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalogue/parameterfiles.h"
#include "libraryfile.h"
#include "protocol/codepage.h"

namespace catalogue {
namespace {

enum class Outcome { Refused, Noted, Silent };

// What the import makes of the bytes: refused (not code page 936, or no
// meter to store: the catalogue stays as it was), stored with a note that
// names the other reading, or stored without a word.
Outcome ImportOutcome(const std::string& bytes) {
  if (!LibraryEncodingFault(bytes).empty()) return Outcome::Refused;
  const auto parsed = ParseDeviceLibrary(bytes, {}, {});
  if (parsed.meters.empty()) return Outcome::Refused;
  return OtherReadingNote("QM.ini", bytes, parsed).empty() ? Outcome::Silent : Outcome::Noted;
}

// UTF-8 of one code point.
std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Random names of one kind, in the bytes the file holds.
class NameSource {
 public:
  explicit NameSource(std::uint32_t seed) : random_(seed) {}
  virtual ~NameSource() = default;
  virtual std::string Name() = 0;

  // A library of one or two meters, each with one or two parameters, named
  // by Name() (a model number in front of a meter name now and then, an
  // ASCII parameter name now and then). Short files are the ones whose
  // code-page-936 bytes are valid UTF-8 by accident.
  virtual std::string Library() {
    std::string file;
    const int meters = Number(1, 2);
    for (int m = 0; m < meters; ++m) {
      file += "Device  " + std::string(Number(0, 2) == 0 ? "XMT-" + std::to_string(Number(100, 999)) + " " : "") +
              Name() + "\r\nType    110101\r\n";
      const int parameters = Number(1, 2);
      for (int p = 1; p <= parameters; ++p)
        file += "00" + std::to_string(p) + "  " + (Number(0, 1) ? Name() : std::string("PV")) + "  2A0" +
                std::to_string(p) + "  1  RW  0  100\r\n";
      file += "END\r\n\r\n";
    }
    return file + "DEVICE   END\r\n";
  }

 protected:
  int Number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  template <typename T>
  const T& Pick(const std::vector<T>& list) {
    return list[static_cast<std::size_t>(Number(0, static_cast<int>(list.size()) - 1))];
  }

  std::mt19937 random_;
};

// Code page 936: 1 to 6 characters of GB2312 (Chinese of both levels, now
// and then a symbol), an ASCII part now and then.
class Gb2312Names : public NameSource {
 public:
  using NameSource::NameSource;
  std::string Name() override {
    static const std::vector<std::string> symbols = {"（", "）", "℃", "°", "±", "×", "÷", "‰", "№", "、", "：", "·", "—"};
    std::string name = Number(0, 4) == 0 ? "PV" : "";
    const int length = Number(1, 4);
    for (int i = 0; i < length; ++i) {
      if (Number(0, 9) == 0) {
        name += protocol::codepage::FromUtf8(Pick(symbols));
        continue;
      }
      name += Chinese();
    }
    return name;
  }

 protected:
  // One Chinese character of GB2312, of either level.
  std::string Chinese() {
    int lead = 0, trail = 0;
    do {
      lead = Number(0xB0, 0xF7);
      trail = Number(0xA1, 0xFE);
    } while (lead == 0xD7 && trail >= 0xFA);  // the end of row 55 is empty
    return {static_cast<char>(lead), static_cast<char>(trail)};
  }
};

// The files most often valid UTF-8 by accident: one meter named by one to
// three GB2312 characters, with one parameter of an ASCII name.
class ShortGb2312Files : public Gb2312Names {
 public:
  using Gb2312Names::Gb2312Names;
  std::string Library() override {
    std::string name;
    const int length = Number(1, 3);
    for (int i = 0; i < length; ++i) name += Chinese();
    return "Device  " + name + "\r\nType    110101\r\n001  PV  2A01  1  RW  0  100\r\nEND\r\nDEVICE   END\r\n";
  }
};

// One ideograph of GBK beyond GB2312 (the extension's areas 81-A0 with
// trail bytes 40-FE, and AA-FE with 40-A0: traditional and rare Chinese, as
// in 記錄儀), in code-page-936 bytes.
std::string GbkExtensionIdeograph(const std::function<int(int, int)>& number) {
  for (;;) {
    const bool third = number(0, 1) == 0;
    const int lead = third ? number(0x81, 0xA0) : number(0xAA, 0xFE);
    const int trail = third ? number(0x40, 0xFE) : number(0x40, 0xA0);
    if (trail == 0x7F) continue;
    const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
    // A pair the code page leaves without a character is no word of a file.
    if (protocol::codepage::ToUtf8(pair).find("\xEF\xBF\xBD") == std::string::npos) return pair;
  }
}

// One meter named by one to three ideographs of GBK beyond GB2312, with one
// parameter of an ASCII name: "Device  記錄儀" / "001  PV  2A01 ...".
class GbkExtensionMeterFiles : public Gb2312Names {
 public:
  using Gb2312Names::Gb2312Names;
  std::string Library() override {
    std::string name;
    const int length = Number(1, 3);
    for (int i = 0; i < length; ++i) name += GbkExtensionIdeograph([this](int low, int high) { return Number(low, high); });
    return "Device  " + name + "\r\nType    110101\r\n001  PV  2A01  1  RW  0  100\r\nEND\r\nDEVICE   END\r\n";
  }
};

// One meter with one parameter, both named by one to four Chinese
// characters, each of GB2312 or of GBK beyond it.
class GbkExtensionNameFiles : public Gb2312Names {
 public:
  using Gb2312Names::Gb2312Names;
  std::string Library() override {
    return "Device  " + Mixed() + "\r\nType    110101\r\n001  " + Mixed() + "  2A01  1  RW  0  100\r\nEND\r\nDEVICE   END\r\n";
  }

 private:
  std::string Mixed() {
    std::string name;
    const int length = Number(1, 4);
    for (int i = 0; i < length; ++i)
      name += Number(0, 1) ? Chinese() : GbkExtensionIdeograph([this](int low, int high) { return Number(low, high); });
    return name;
  }
};

// UTF-8 names of the characters of one kind, with ASCII around them as
// names carry it.
class Utf8Names : public NameSource {
 public:
  Utf8Names(std::uint32_t seed, std::vector<std::vector<char32_t>> alphabets)
      : NameSource(seed), alphabets_(std::move(alphabets)) {}
  std::string Name() override {
    static const std::vector<std::string> ascii = {"", "", "Temp", "PV", "R", "I-", "(", ")", "A", "m"};
    std::string name = Pick(ascii);
    const int length = Number(1, 4);
    for (int i = 0; i < length; ++i) {
      name += Utf8(Pick(Pick(alphabets_)));
      if (Number(0, 3) == 0) name += Pick(ascii);
    }
    return name;
  }

 private:
  std::vector<std::vector<char32_t>> alphabets_;
};

// One meter of one parameter in UTF-8 Chinese, with one character that no
// meter table holds (a modifier letter, a replacement character, a mark)
// somewhere in its Chinese names; the meter named by a model number alone
// now and then, as in "Device  AI-518P" / "001  温度ʼ  2001  1  RW".
class ChineseWithAStray : public NameSource {
 public:
  ChineseWithAStray(std::uint32_t seed, std::vector<char32_t> chinese, std::vector<char32_t> strays)
      : NameSource(seed), chinese_(std::move(chinese)), strays_(std::move(strays)) {}
  std::string Name() override { return Text(Chinese()); }
  std::string Library() override {
    const bool model = Number(0, 1) == 0;
    std::vector<char32_t> meter = model ? std::vector<char32_t>{} : Chinese();
    std::vector<char32_t> parameter = Chinese();
    auto& holder = model || Number(0, 1) ? parameter : meter;
    holder.insert(holder.begin() + Number(0, static_cast<int>(holder.size())), Pick(strays_));
    return "Device  " + (model ? "AI-" + std::to_string(Number(100, 999)) + "P" : Text(meter)) +
           "\r\nType    110101\r\n001  " + Text(parameter) + "  2001  1  RW\r\nEND\r\nDEVICE   END\r\n";
  }

 private:
  std::vector<char32_t> Chinese() {
    std::vector<char32_t> name(static_cast<std::size_t>(Number(1, 4)));
    for (auto& c : name) c = Pick(chinese_);
    return name;
  }
  static std::string Text(const std::vector<char32_t>& name) {
    std::string out;
    for (const char32_t c : name) out += Utf8(c);
    return out;
  }

  std::vector<char32_t> chinese_;
  std::vector<char32_t> strays_;
};

std::vector<char32_t> Range(char32_t first, char32_t last) {
  std::vector<char32_t> out;
  for (char32_t c = first; c <= last; ++c) out.push_back(c);
  return out;
}

const std::vector<char32_t> kChinese = Range(0x4E00, 0x9FA5);
const std::vector<char32_t> kSymbols = {0xB0, 0xB1, 0xB5, 0xB2, 0xB3, 0x3A9, 0xD7, 0xF7, 0x2030, 0x2103, 0xB7,
                                        0xBD, 0xA7, 0x2116, 0x2192, 0x2264, 0x2265, 0x221E, 0x221A, 0x394, 0x2460,
                                        0x3BC, 0x2126, 0x33A1, 0x2014, 0x2026, 0xB9, 0xBC, 0xAE, 0xA9};
const std::vector<char32_t> kCyrillic = [] {
  auto letters = Range(0x410, 0x44F);
  letters.push_back(0x401);
  letters.push_back(0x451);
  return letters;
}();
const std::vector<char32_t> kLatin1 = [] {
  std::vector<char32_t> letters;
  for (char32_t c = 0xC0; c <= 0xFF; ++c)
    if (c != 0xD7 && c != 0xF7) letters.push_back(c);
  return letters;
}();

// Modifier letters, the replacement character, combining marks, Hebrew
// punctuation, private use: what a UTF-8 file may carry by a slip.
const std::vector<char32_t> kStrays = {0x2BC, 0xFFFD, 0x2C7, 0x2B9, 0x301, 0x308, 0x5F3, 0xE000, 0x1F1};
const std::vector<char32_t> kHangul = Range(0xAC00, 0xD7A3);
const std::vector<char32_t> kArabic = Range(0x621, 0x64A);
// CJK extension B, where the ideographs of the supplementary planes mostly lie.
const std::vector<char32_t> kSupplementaryIdeographs = Range(0x20000, 0x2A6DF);
const std::vector<char32_t> kExtensionA = Range(0x3400, 0x4DB5);

struct Tally {
  int files = 0;
  int validUtf8 = 0;  // bytes that are valid UTF-8 (and so need judging)
  int refused = 0;
  int noted = 0;
  int silent = 0;
  int silentUtf8 = 0;  // of them valid UTF-8 (every generated file holds a byte beyond ASCII)
};

Tally Count(NameSource& source, int files) {
  Tally tally;
  for (int i = 0; i < files; ++i) {
    const auto bytes = source.Library();
    const bool validUtf8 = testing::IsValidUtf8(bytes);
    tally.validUtf8 += validUtf8;
    switch (ImportOutcome(bytes)) {
      case Outcome::Refused: ++tally.refused; break;
      case Outcome::Noted: ++tally.noted; break;
      case Outcome::Silent:
        ++tally.silent;
        tally.silentUtf8 += validUtf8;
        break;
    }
    ++tally.files;
  }
  return tally;
}

// Genuine code-page-936 files, of GB2312 names or of GBK beyond it, are
// refused in at most 1 of 10,000; a file whose bytes are valid UTF-8,
// whichever it was written in, is never stored without a word (refused, or
// stored with the note); UTF-8 Chinese, Japanese or Korean text is refused,
// a stray character beside it or not, all but a few files whose reading as
// code page 936 is GB2312 text as well, or ideographs beyond it with one
// such character in the UTF-8 reading (as a GBK word reads as often).
TEST(LibraryEncoding, RatesOverGeneratedFiles) {
  struct Case {
    const char* kind;
    bool utf8;
    bool cjk;  // UTF-8 Chinese, Japanese or Korean text: refused
    int files;
    std::function<std::unique_ptr<NameSource>()> source;
    // Of UTF-8 Chinese, Japanese or Korean text, refused at least. One
    // Chinese character beside a stray one, where the bytes read as GBK
    // ideographs, is a GBK word as often and is stored with the note.
    int leastRefusedPerMille = 990;
  };
  const Case cases[] = {
      {"code page 936, GB2312 names", false, false, 200000, [] { return std::make_unique<Gb2312Names>(1); }},
      {"code page 936, one short name", false, false, 200000, [] { return std::make_unique<ShortGb2312Files>(7); }},
      {"code page 936, GBK-extension meter", false, false, 200000,
       [] { return std::make_unique<GbkExtensionMeterFiles>(12); }},
      {"code page 936, GBK-extension names", false, false, 200000,
       [] { return std::make_unique<GbkExtensionNameFiles>(13); }},
      {"UTF-8, Chinese", true, true, 20000,
       [] { return std::make_unique<Utf8Names>(2, std::vector<std::vector<char32_t>>{kChinese}); }},
      {"UTF-8, symbols only", true, false, 20000,
       [] { return std::make_unique<Utf8Names>(3, std::vector<std::vector<char32_t>>{kSymbols}); }},
      {"UTF-8, Cyrillic", true, false, 20000,
       [] { return std::make_unique<Utf8Names>(4, std::vector<std::vector<char32_t>>{kCyrillic}); }},
      {"UTF-8, Latin-1", true, false, 20000,
       [] { return std::make_unique<Utf8Names>(5, std::vector<std::vector<char32_t>>{kLatin1}); }},
      {"UTF-8, mixed", true, false, 20000,
       [] {
         return std::make_unique<Utf8Names>(6, std::vector<std::vector<char32_t>>{kChinese, kSymbols, kCyrillic, kLatin1});
       }},
      {"UTF-8, Chinese and a stray", true, true, 20000,
       [] { return std::make_unique<ChineseWithAStray>(8, kChinese, kStrays); }, 985},
      {"UTF-8, Korean", true, true, 20000,
       [] { return std::make_unique<Utf8Names>(9, std::vector<std::vector<char32_t>>{kHangul}); }},
      {"UTF-8, supplementary ideographs", true, true, 20000,
       [] {
         return std::make_unique<Utf8Names>(10, std::vector<std::vector<char32_t>>{kChinese, kSupplementaryIdeographs});
       }},
      {"UTF-8, Arabic", true, false, 20000,
       [] { return std::make_unique<Utf8Names>(11, std::vector<std::vector<char32_t>>{kArabic}); }},
      {"UTF-8, extension A", true, true, 20000,
       [] { return std::make_unique<Utf8Names>(14, std::vector<std::vector<char32_t>>{kExtensionA}); }},
      {"UTF-8, extension A and symbols", true, false, 20000,
       [] { return std::make_unique<Utf8Names>(15, std::vector<std::vector<char32_t>>{kExtensionA, kSymbols}); }},
  };
  std::printf("%-32s %8s %11s %8s %8s %8s %13s\n", "files", "count", "valid UTF-8", "refused", "noted", "silent",
              "silent UTF-8");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto source = c.source();
    const auto tally = Count(*source, c.files);
    std::printf("%-32s %8d %11d %8d %8d %8d %13d\n", c.kind, tally.files, tally.validUtf8, tally.refused, tally.noted,
                tally.silent, tally.silentUtf8);
    EXPECT_EQ(tally.silentUtf8, 0);
    if (c.utf8) {
      ASSERT_EQ(tally.validUtf8, tally.files);
      if (c.cjk) {
        EXPECT_GE(tally.refused * 1000, tally.files * c.leastRefusedPerMille);
      }
    } else {
      // Enough of them are valid UTF-8 as well for the rate to mean something.
      EXPECT_GE(tally.validUtf8, 100);
      EXPECT_LE(tally.refused * 10000, tally.files);
    }
  }
}

// The files of the earlier report, as named cases: a UTF-8 file is refused
// or its meters named, whichever byte parity its names have.
TEST(LibraryEncoding, Utf8FilesAreNeverStoredWithoutAWord) {
  struct Case {
    const char* title;
    std::vector<std::string> lines;  // UTF-8
    bool cjk = false;                // Chinese, Japanese or Korean text: refused
  };
  const Case cases[] = {
      {"Chinese and a modifier letter",
       {"Device  AI-518P", "Type    110101", "001  温度ʼ  2001  1  RW", "END", "DEVICE   END"}, true},
      {"Chinese and a replacement character",
       {"Device  AI-518P", "Type    110101", "001  溶解氧\uFFFD  2001  1  RW", "END", "DEVICE   END"}, true},
      {"Korean", {"Device  AI-518P", "Type    110101", "001  경보  2001  1  RW", "END", "DEVICE   END"}, true},
      {"a supplementary-plane ideograph",
       {"Device  AI-518P", "Type    110101", "001  𠮷  2001  1  RW", "END", "DEVICE   END"}, true},
      {"a supplementary-plane ideograph beside Chinese",
       {"Device  𠮷野家", "Type    110101", "001  PV  2001  1  RW", "END", "DEVICE   END"}, true},
      {"Japanese kana", {"Device  AI-518P", "Type    110101", "001  温度センサ  2001  1  RW", "END", "DEVICE   END"}, true},
      {"Arabic", {"Device  AI-518P", "Type    110101", "001  ضغط  2001  1  RW", "END", "DEVICE   END"}},
      {"a unit symbol", {"Device  A", "Type    110101", "001  Temp(°C)  2A01  1  R", "END", "DEVICE   END"}},
      {"a Greek letter", {"Device  A", "Type    110101", "001  Resistance(Ω)  2A01  1  R", "END", "DEVICE   END"}},
      {"Cyrillic beside Chinese",
       {"Device  Метран-150 压力变送器", "Type    110101", "001  PV  2A01  1  R", "END", "DEVICE   END"}},
      {"Cyrillic beside Chinese, one byte on",
       {"Device  Метран-1500 压力变送器", "Type    110101", "001  PV  2A01  1  R", "END", "DEVICE   END"}},
      {"Cyrillic alone", {"Device  Метран", "Type    110101", "001  PV  2A01  1  R", "END", "DEVICE   END"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    std::string bytes;
    for (const auto& line : c.lines) bytes += line + "\r\n";
    ASSERT_TRUE(testing::IsValidUtf8(bytes));
    const auto fault = LibraryEncodingFault(bytes);
    if (!fault.empty() || c.cjk) {
      EXPECT_EQ(fault, "文件是 UTF-8 编码");
      continue;
    }
    // Stored as code page 936, and said so: the meter is named, with the
    // line as UTF-8 gives it.
    const auto parsed = ParseDeviceLibrary(bytes, {}, {});
    ASSERT_EQ(parsed.meters.size(), 1u);
    const auto note = OtherReadingNote("QM.ini", bytes, parsed);
    EXPECT_TRUE(note.starts_with("QM.ini 也可按 UTF-8 编码读取，已按 GBK（代码页 936）读取；")) << note;
    EXPECT_NE(note.find(parsed.meters[0].name + "（第"), std::string::npos) << note;
  }
  // The one whose case the report names reads sensibly both ways.
  const std::string temp = "Device  A\r\nType    110101\r\n001  Temp(°C)  2A01  1  R\r\nEND\r\nDEVICE   END\r\n";
  EXPECT_EQ(LibraryEncodingFault(temp), "");
  EXPECT_EQ(OtherReadingNote("QM.ini", temp, ParseDeviceLibrary(temp, {}, {})),
            "QM.ini 也可按 UTF-8 编码读取，已按 GBK（代码页 936）读取；按 UTF-8 读法不同的仪表：A（第3行按 UTF-8 读作 "
            "001  Temp(°C)  2A01  1  R）");
}

// A code-page-936 library whose only word beyond ASCII is 記錄儀 (its bytes
// read as UTF-8 give one ideograph of CJK extension A and a stray letter) is
// read as code page 936, with the note; so are other words of GBK beyond
// GB2312 that read so. UTF-8 Chinese with such an ideograph is still refused.
TEST(LibraryEncoding, GbkWordsThatReadAsOneRareIdeographAreImported) {
  const char* const words[] = {"記錄儀"};
  for (const char* word : words) {
    SCOPED_TRACE(word);
    const auto bytes = testing::LibraryBytes({std::string("Device  ") + word, "Type    110101", "001  PV  2A01  1  R",
                                              "END", "DEVICE   END"});
    ASSERT_TRUE(testing::IsValidUtf8(bytes));
    EXPECT_EQ(LibraryEncodingFault(bytes), "");
    const auto parsed = ParseDeviceLibrary(bytes, {}, {});
    ASSERT_EQ(parsed.meters.size(), 1u);
    EXPECT_EQ(parsed.meters[0].name, word);
    EXPECT_NE(OtherReadingNote("QM.ini", bytes, parsed), "");
  }
  const std::string utf8 = "Device  温度䛃\r\nType    110101\r\n001  PV  2A01  1  R\r\nEND\r\nDEVICE   END\r\n";
  EXPECT_EQ(LibraryEncodingFault(utf8), "文件是 UTF-8 编码");
}

// A code-page-936 file whose lines differ as UTF-8 only where nothing is
// stored, or that does not read as UTF-8, gets no note.
TEST(LibraryEncoding, NoNoteWhereNoStoredTextDiffers) {
  const std::string commentOnly = "; °C\r\nDevice  A\r\nType    110101\r\n001  PV  2A01  1  R\r\nEND\r\nDEVICE   END\r\n";
  EXPECT_EQ(LibraryEncodingFault(commentOnly), "");
  EXPECT_EQ(OtherReadingNote("QM.ini", commentOnly, ParseDeviceLibrary(commentOnly, {}, {})), "");
  const auto chinese = testing::LibraryBytes({"Device  温度表", "Type    110101", "001  温度  2A01  1  R", "END"});
  EXPECT_EQ(LibraryEncodingFault(chinese), "");
  EXPECT_EQ(OtherReadingNote("QM.ini", chinese, ParseDeviceLibrary(chinese, {}, {})), "");
}

}  // namespace
}  // namespace catalogue
