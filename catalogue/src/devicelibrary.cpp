// Reading device-library files and the replacement walk applied to their
// parameter lines.
#include <algorithm>
#include <array>
#include <optional>

#include "catalogue/parameterfiles.h"
#include "devicelibrary_line.h"
#include "devicelibrary_text.h"
#include "primitives/blanks.h"
#include "protocol/numbertext.h"
#include "protocol/protocoltable.h"

namespace catalogue {
namespace {

using primitives::TrimBlanks;

constexpr int kTypeSearchLines = 30;
constexpr int kMaxParameterLines = 1000;
// The protocol whose address field is stored whole, width fixed at 2.
constexpr int kWholeFieldProtocol = protocol::T50LProtocol;

bool HoldsSemicolon(std::string_view line) {
  return line.find(';') != std::string_view::npos || line.find("；") != std::string_view::npos;
}

// Whether a line past a block's 1000th may open the next meter: the header
// search takes it (`test` is the line trimmed and upper-cased), and DEVICE
// is its first word, as the export and hand-written libraries begin their
// headers. A parameter line holding the word further on ("1001  DeviceAddr
// 2001  0  RW") does not: it would make its next line the type line.
bool MayOpenNextMeter(std::string_view test) {
  return text::StartsWithWord(test, "DEVICE") && !HoldsSemicolon(test) && !text::ContainsWord(test, "END");
}

// Whether a line is a Type line as the export and hand-written libraries
// write one: TYPE is its first word.
bool IsTypeLine(std::string_view line) { return text::StartsWithWord(text::UpperAscii(TrimBlanks(line)), "TYPE"); }

// Why a line past a block's 1000th that begins with the word DEVICE opens no
// meter: a parameter named so ("DEVICE ID  2001  0  R", "Device-ID ...")
// would take the meter after it, its rows and its Type line.
constexpr std::string_view kNoTypeLineNext = "下一行不是 Type 行，不作为仪表行";

// The text after the first blank of `line`, trimmed; the whole line when it
// holds no blank.
std::string ValueAfterFirstBlank(std::string_view line) {
  const auto blank = line.find(' ');
  return std::string(TrimBlanks(blank == std::string_view::npos ? line : line.substr(blank + 1)));
}

std::string_view ProtocolNameOf(int code) {
  const auto& table = protocol::MainProtocolTable();
  if (const auto* entry = table.Find(code)) return entry->catalogueName;
  return table.Find(protocol::QmProtocol)->catalogueName;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Drops a leading line number ("001  PV ..." -> "PV ...", "001温度" -> "温度").
std::string_view DropLineNumber(std::string_view line) {
  std::size_t digits = 0;
  while (digits < line.size() && IsDigit(line[digits])) ++digits;
  if (digits == line.size()) return line;  // all digits: left as it is
  return TrimBlanks(line.substr(digits));
}

// The older form's line number: cut where the text up to and including a
// character no longer reads as a decimal number ("003  量程" -> "量程").
std::string_view DropNumericPrefix(std::string_view line) {
  for (std::size_t end = 1; end <= line.size(); ++end)
    if (!protocol::ParseDecimal(line.substr(0, end))) return TrimBlanks(line.substr(end - 1));
  return line;  // a number as a whole: left as it is
}

// The colon rule: the text after a colon within the first six characters
// starts at character 7.
void AlignAfterColon(std::string& name) {
  const auto colon = name.find(':');
  if (colon == std::string::npos) return;
  const auto position = text::CharCount(std::string_view(name).substr(0, colon)) + 1;
  if (position <= 6) name.insert(colon + 1, 6 - position, ' ');
}

// The blank-separated fields after the name: the address field, 小数点,
// 属性, 下限值, 上限值 and a fifth value that is dropped; more are ignored.
struct Fields {
  std::array<std::string_view, 6> at;
  std::size_t size = 0;
};
Fields SplitFields(std::string_view rest) {
  Fields fields;
  rest = TrimBlanks(rest);
  while (!rest.empty() && fields.size < fields.at.size()) {
    const auto blank = rest.find(' ');
    fields.at[fields.size++] = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view{} : TrimBlanks(rest.substr(blank + 1));
  }
  return fields;
}

// Why a line holding a byte pair without a character stores nothing: a
// stand-in character would be stored, shown and exported in its place.
constexpr std::string_view kUnmapped = "含有 GBK（代码页 936）中没有的字符";

// Why a line or a meter with a zero byte in what would be stored stores
// nothing: PostgreSQL's text cannot hold one.
constexpr std::string_view kZeroInValue = "数值含有零字节，参数未导入";
constexpr std::string_view kZeroInTypeCode = "类型代码含有零字节，仪表未导入";

// How many characters of a line a message shows.
constexpr std::size_t kShownLineChars = 40;

// A line as a message shows it: trimmed, shortened, control characters as "?".
std::string ShownLine(std::string_view line) {
  line = TrimBlanks(line);
  std::string shown(text::CharSubstr(line, 0, kShownLineChars));
  for (char& c : shown)
    if (text::HoldsControl(std::string_view(&c, 1))) c = '?';
  if (text::CharCount(line) > kShownLineChars) shown += "…";
  return shown;
}

}  // namespace

ParameterLineResult ParseParameterLine(std::string_view line, AddressRule rule) {
  ParameterLineResult result;
  // The line upper-cased, on the stack when it fits, as nearly every line
  // does: a line of the export is 91 bytes.
  const auto trimmed = TrimBlanks(line);
  char small[256];
  std::string large;
  if (trimmed.size() > sizeof small) large.resize(trimmed.size());
  char* const to = large.empty() ? small : large.data();
  text::UpperAsciiTo(trimmed, to);
  const std::string_view upper(to, trimmed.size());
  if (text::ContainsWord(upper, "END")) {
    result.endsBlock = true;
    return result;
  }
  const auto body = rule == AddressRule::Older ? DropNumericPrefix(upper) : DropLineNumber(upper);
  const auto at = text::FindAddressField(body);
  if (at == std::string_view::npos) return result;
  ImportedParameter& p = result.parameter;
  p.name = std::string(TrimBlanks(body.substr(0, at)));
  std::erase(p.name, ' ');
  AlignAfterColon(p.name);
  if (p.name.empty()) return result;
  result.named = true;
  result.controlInName = text::HoldsControl(p.name);

  const auto fields = SplitFields(body.substr(at));
  const std::string_view field = fields.size == 0 ? std::string_view{} : fields.at[0];
  auto valueAt = [&](std::size_t i) { return i < fields.size ? fields.at[i] : std::string_view{}; };
  if (fields.size == 2) {  // one value: it is the attribute
    p.decimalPoint = "0";
    p.attribute = valueAt(1);
  } else {
    p.decimalPoint = valueAt(1);
    p.attribute = valueAt(2);
  }
  p.lowerLimit = fields.size > 3 ? valueAt(3) : "-1999";
  p.upperLimit = fields.size > 4 ? valueAt(4) : "9999";
  switch (rule) {
    case AddressRule::WholeField:
      p.width = "2";
      p.address = field;
      break;
    case AddressRule::Older:
      p.width = text::CharSubstr(field, 0, 1);
      p.address = text::CharSubstr(field, 1);
      break;
    case AddressRule::Ordinary:
      p.width = text::CharSubstr(field, 0, 1);
      p.address = "0";
      p.address += text::CharSubstr(field, 1);
      break;
  }
  result.addressFault = text::CharCount(field) != 4 || !text::IsHexText(field);
  result.decimalFault = !text::IsHexText(p.decimalPoint);
  const std::string* values[] = {&p.width, &p.address, &p.decimalPoint, &p.attribute, &p.lowerLimit, &p.upperLimit};
  result.zeroInValue = std::any_of(std::begin(values), std::end(values),
                                   [](const std::string* v) { return v->find('\0') != std::string::npos; });
  return result;
}

namespace {

class LibraryReader {
 public:
  LibraryReader(std::span<const Category> categories, std::span<const ReplacementPair> replacements,
                const OlderLibraryForm* older = nullptr, const ParameterTaker* take = nullptr)
      : categories_(categories), replacements_(replacements), older_(older), take_(take) {}

  // `cutLastLine`: the file ends inside a character of its last line; that
  // line is not read and is named as lost.
  ParsedLibrary Read(std::vector<std::string_view> lines, bool cutLastLine) {
    lines_ = &lines;
    next_ = 0;
    const bool cut = cutLastLine && !lines.empty();
    std::string_view cutLine;
    if (cut) {
      cutLine = lines.back();
      lines.pop_back();
    }
    ReadDevices();
    if (cut) {
      lines.push_back(cutLine);
      NoteDropped(lines.size() - 1, "文件在此行中断");
    }
    return std::move(result_);
  }

 private:
  void ReadDevices() {
    const auto& lines = *lines_;
    while (next_ < lines.size()) {
      const std::string_view line = lines[next_++];
      const auto test = text::UpperAscii(TrimBlanks(line));
      if (test.find("DEVICE") != std::string::npos && text::ContainsWord(test, "END")) break;
      if (HoldsSemicolon(test) || test.find("DEVICE") == std::string::npos) continue;
      std::string name;
      if (older_) {
        std::string normalised(line);
        NormaliseMeterName(normalised, replacements_);
        name = ValueAfterFirstBlank(text::UpperAscii(TrimBlanks(normalised)));
      } else {
        name = ValueAfterFirstBlank(TrimBlanks(line));
      }
      ReadBlock(std::move(name));
    }
  }

  // Why a meter name cannot be stored; empty when it can. A meter name names
  // files too: one with a NUL or another control character is refused, and
  // so is one the code page holds no character for.
  static std::string NameRefusal(std::string_view name) {
    if (text::HoldsControl(name)) return "名称含有控制字符，仪表未导入";
    if (text::HoldsUnmapped(name)) return std::string(kUnmapped) + "，仪表未导入";
    return {};
  }

  // One block, from the line after its header to its end. A refused block
  // is passed whole, so that none of its lines is taken for the header or
  // the type line of another meter.
  void ReadBlock(std::string meterName) {
    const auto& lines = *lines_;
    const auto header = next_ - 1;
    std::string refusal = NameRefusal(meterName);
    // A header with no line after it names no meter worth storing.
    if (next_ >= lines.size()) {
      if (Lists() || !refusal.empty()) NoteDropped(header, refusal);
      return;
    }
    // The type line: the first of the next 30 lines that holds TYPE, but
    // never one past the block's own END, which would be another meter's.
    const auto searchStart = next_;
    std::optional<std::size_t> typeAt;
    bool endMet = false;
    for (int n = 0; n < kTypeSearchLines && next_ < lines.size() && !typeAt && !endMet; ++n) {
      const auto upper = text::UpperAscii(lines[next_++]);
      if (upper.find("TYPE") != std::string::npos) typeAt = next_ - 1;
      else endMet = text::ContainsWord(upper, "END");
    }
    // Without a type line the meter has no type code, and a parameter line
    // taken for one would file it under a protocol it does not speak.
    if (refusal.empty() && !typeAt)
      refusal = endMet ? "其 END 之前没有 Type 行，仪表未导入"
                       : "其后 " + std::to_string(kTypeSearchLines) + " 行内没有 Type 行，仪表未导入";
    if (!refusal.empty()) NoteDropped(header, refusal);
    // The lines passed on the way to the type line (or the block's end)
    // store nothing.
    const auto passedEnd = typeAt ? *typeAt : endMet ? next_ - 1 : next_;
    if (Lists())
      for (auto at = searchStart; at < passedEnd; ++at) NoteDropped(at);
    const std::string typeCode = typeAt ? ValueAfterFirstBlank(TrimBlanks(lines[*typeAt])) : std::string();
    // A type code that cannot be stored as read files the meter nowhere.
    if (refusal.empty() && text::HoldsUnmapped(typeCode)) {
      refusal = std::string(kUnmapped) + "，仪表未导入";
      NoteDropped(*typeAt, refusal);
    }
    if (refusal.empty() && typeCode.find('\0') != std::string::npos) {
      refusal = kZeroInTypeCode;
      NoteDropped(*typeAt, refusal);
    }
    if (!refusal.empty()) {
      if (!endMet) PassRest(0);
      return;
    }

    ImportedMeter meter;
    meter.meterId = static_cast<std::int32_t>(result_.meters.size() + 1);
    meter.name = std::move(meterName);
    meter.typeCode = typeCode;
    MeterLines where{header, 0, {}};
    if (older_) {
      meter.protocolName = older_->protocolName(meter.typeCode);
      ReadParameters(AddressRule::Older, meter, where);
      return;
    }
    meter.code = std::string(text::CharSubstr(meter.typeCode, 0, 2));
    const auto categoryId = text::CharSubstr(meter.typeCode, 4, 2);
    const auto match = std::find_if(categories_.begin(), categories_.end(),
                                    [&](const Category& c) { return c.id == categoryId; });
    if (match != categories_.end()) {
      meter.category = match->name;
      meter.categoryId = match->id;
    } else {
      meter.category = std::string(categoryId);
    }
    const int protocolCode = protocol::ProtocolCodeOfType(meter.typeCode);
    meter.protocolName = std::string(ProtocolNameOf(protocolCode));
    ReadParameters(protocolCode == kWholeFieldProtocol ? AddressRule::WholeField : AddressRule::Ordinary,
                   meter, where);
  }

  // Whether every line that stores nothing is named; the older form names
  // only refused names and meters.
  bool Lists() const { return older_ == nullptr; }

  // At most 1000 parameter lines; the lines after the 1000th are passed.
  void ReadParameters(AddressRule rule, ImportedMeter& meter, MeterLines& where) {
    const auto& lines = *lines_;
    bool ended = false;
    for (int n = 0; n < kMaxParameterLines && next_ < lines.size() && !ended; ++n) {
      ended = !ReadParameter(next_, rule, meter, where);
      ++next_;
    }
    if (!ended) PassRest(kMaxParameterLines);
    where.end = next_;
    result_.meters.push_back(std::move(meter));
    result_.lines.push_back(std::move(where));
  }

  // Passes the rest of a block, naming each line as storing nothing, when
  // `read` of its parameter lines are behind. The block ends at its END
  // (read as a parameter line is); past its 1000th parameter line, a header
  // whose next line is its Type line ends it too, so that a block without
  // its END does not take that meter with it. A line that begins with the
  // word DEVICE without a Type line after it is a parameter line of the
  // block, and is named in either form with why it opened no meter.
  void PassRest(int read) {
    const auto& lines = *lines_;
    for (; next_ < lines.size(); ++read) {
      if (read >= kMaxParameterLines && MayOpenNextMeter(text::UpperAscii(TrimBlanks(lines[next_])))) {
        if (next_ + 1 < lines.size() && IsTypeLine(lines[next_ + 1])) return;
        NoteDropped(next_++, kNoTypeLineNext);
        continue;
      }
      const auto index = next_++;
      std::string buffer;
      if (text::ContainsWord(text::UpperAscii(TrimBlanks(Processed(index, buffer))), "END")) return;
      if (Lists()) NoteDropped(index);
    }
  }

  // The line as the parameter parse reads it: through the replacements.
  // Most lines hold no search text and are read where they stand.
  std::string_view Processed(std::size_t index, std::string& buffer) const {
    const std::string_view raw = (*lines_)[index];
    const bool replaces = std::any_of(replacements_.begin(), replacements_.end(), [&](const auto& pair) {
      return !pair.from.empty() && raw.find(pair.from) != std::string_view::npos;
    });
    if (!replaces) return raw;
    buffer = raw;
    NormaliseMeterName(buffer, replacements_);
    return buffer;
  }

  // False at the line that ends the block.
  bool ReadParameter(std::size_t index, AddressRule rule, ImportedMeter& meter, MeterLines& where) {
    const std::string_view raw = (*lines_)[index];
    std::string buffer;
    auto line = ParseParameterLine(Processed(index, buffer), rule);
    if (line.endsBlock) return false;
    // A name with a control character is refused, and said so, in either
    // form, and so is a line with a byte pair the code page holds no
    // character for; the older form passes other unnamed lines over in
    // silence.
    if (text::HoldsUnmapped(raw)) {
      NoteDropped(index, kUnmapped);
      return true;
    }
    if (!line.named || line.controlInName) {
      if (Lists() || line.controlInName) NoteDropped(index);
      return true;
    }
    // A catalogue on PostgreSQL would keep such a value up to its zero byte
    // and one on SQLite whole: the line is refused on every engine, so that
    // no grid, write or export works with a value the file does not hold.
    if (line.zeroInValue) {
      NoteDropped(index, kZeroInValue);
      return true;
    }
    ImportedParameter& p = line.parameter;
    p.id = ++parameterCount_;
    if (line.addressFault) NoteFault(p.name);
    if (line.decimalFault) NoteFault(p.name);
    // The meter goes into the list when its block is read: its place is
    // the list's length until then.
    if (take_) {
      (*take_)(result_.meters.size(), index, p);
      return true;
    }
    meter.parameters.push_back(std::move(p));
    where.parameters.push_back(index);
    return true;
  }

  void NoteFault(std::string_view name) {
    result_.errorList += "、";
    result_.errorList += name;
  }

  // A line that stores nothing, named by its line number in the file and its
  // text (shortened, control characters shown as "?"), with why when that
  // needs saying. Empty lines lose nothing and are passed over unless there
  // is a reason to tell.
  void NoteDropped(std::size_t index, std::string_view why = {}) {
    const auto line = TrimBlanks((*lines_)[index]);
    if (line.empty() && why.empty()) return;
    result_.errorList += "、第" + std::to_string(index + 1) + "行 " + ShownLine(line);
    if (!why.empty()) result_.errorList += "（" + std::string(why) + "）";
  }

  std::span<const Category> categories_;
  std::span<const ReplacementPair> replacements_;
  const OlderLibraryForm* older_;
  const ParameterTaker* take_;
  std::vector<std::string_view>* lines_ = nullptr;
  std::size_t next_ = 0;
  std::int32_t parameterCount_ = 0;
  ParsedLibrary result_;
};

}  // namespace

void NormaliseMeterName(std::string& text, std::span<const ReplacementPair> pairs) {
  auto isLocked = [&] {
    return text.find("三屏") != std::string::npos || text.find("三相") != std::string::npos;
  };
  if (isLocked()) return;
  // Each pair goes once over the text, first pair first; the text a
  // replacement puts in is not searched again by that pair, so a new text
  // that holds its old one (表 -> 仪表) replaces each occurrence once.
  for (const auto& pair : pairs) {
    if (pair.from.empty()) continue;
    // Only the first character of the occurrence is replaced.
    const auto firstChar = text::CharOffset(pair.from, 1);
    for (auto at = text.find(pair.from); at != std::string::npos;
         at = text.find(pair.from, at + pair.to.size())) {
      text.replace(at, firstChar, pair.to);
      if (isLocked()) return;
    }
  }
}

namespace {

// Reads the file's lines; a last character the file ends inside is left out
// and its line named as lost.
ParsedLibrary ReadLibrary(std::string_view fileBytes, LibraryReader reader) {
  const auto cut = text::CutCharacterBytes(fileBytes);
  const auto decoded = text::DecodeText(fileBytes.substr(0, fileBytes.size() - cut));
  auto lines = text::SplitLines(decoded);
  // A line of nothing but the cut character is a line all the same.
  if (cut > 0 && (decoded.empty() || decoded.back() == '\n')) lines.emplace_back();
  return reader.Read(std::move(lines), cut > 0);
}

// Reads lines decoded already (no character cut at the end).
ParsedLibrary ReadDecoded(std::string_view utf8, LibraryReader reader) {
  return reader.Read(text::SplitLines(utf8), false);
}

}  // namespace

ParsedLibrary ParseDeviceLibrary(std::string_view fileBytes, std::span<const Category> categories,
                                 std::span<const ReplacementPair> replacements) {
  return ReadLibrary(fileBytes, LibraryReader(categories, replacements));
}

ParsedLibrary ParseDeviceLibrary(std::string_view fileBytes, std::span<const Category> categories,
                                 std::span<const ReplacementPair> replacements, const ParameterTaker& take) {
  return ReadLibrary(fileBytes, LibraryReader(categories, replacements, nullptr, &take));
}

std::string LibraryEncodingFault(std::string_view fileBytes) { return text::JudgeEncoding(fileBytes).fault; }

std::string OtherReadingNote(std::string_view fileName, std::string_view fileBytes, const ParsedLibrary& library) {
  if (!text::JudgeEncoding(fileBytes).alsoUtf8) return {};
  // Line breaks are the same bytes in both readings, so the file's own
  // lines are its lines as UTF-8 text.
  const auto raw = text::SplitLines(fileBytes);
  std::string named;
  for (std::size_t m = 0; m < library.meters.size() && m < library.lines.size(); ++m) {
    const auto& where = library.lines[m];
    for (auto at = where.header; at < where.end && at < raw.size(); ++at) {
      if (text::IsAscii(raw[at])) continue;
      named += "、" + library.meters[m].name + "（第" + std::to_string(at + 1) + "行按 UTF-8 读作 " +
               ShownLine(raw[at]) + "）";
      break;
    }
  }
  if (named.empty()) return {};
  return std::string(fileName) + " 也可按 UTF-8 编码读取，已按 GBK（代码页 936）读取；按 UTF-8 读法不同的仪表：" +
         named.substr(std::string_view("、").size());
}

ParsedLibrary ParseOlderDeviceLibrary(std::string_view fileBytes,
                                      std::span<const ReplacementPair> replacements,
                                      const OlderLibraryForm& form) {
  return ReadLibrary(fileBytes, LibraryReader({}, replacements, &form));
}

ParsedLibrary ParseOlderDeviceLibrary(std::string_view fileBytes, std::span<const ReplacementPair> replacements,
                                      const OlderLibraryForm& form, const ParameterTaker& take) {
  return ReadLibrary(fileBytes, LibraryReader({}, replacements, &form, &take));
}

ParsedLibrary ParseDecodedDeviceLibrary(std::string_view utf8, std::span<const Category> categories,
                                        std::span<const ReplacementPair> replacements, const ParameterTaker& take) {
  return ReadDecoded(utf8, LibraryReader(categories, replacements, nullptr, &take));
}

ParsedLibrary ParseDecodedOlderDeviceLibrary(std::string_view utf8, std::span<const ReplacementPair> replacements,
                                             const OlderLibraryForm& form, const ParameterTaker& take) {
  return ReadDecoded(utf8, LibraryReader({}, replacements, &form, &take));
}

}  // namespace catalogue
