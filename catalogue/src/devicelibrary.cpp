// Reading device-library files and the replacement walk applied to their
// parameter lines.
#include <algorithm>

#include "catalogue/parameterfiles.h"
#include "devicelibrary_text.h"
#include "protocol/numbertext.h"
#include "protocol/protocoltable.h"

namespace catalogue {
namespace {

using text::Trim;

constexpr int kTypeSearchLines = 30;
constexpr int kMaxParameterLines = 1000;
// The protocol whose address field is stored whole, width fixed at 2.
constexpr int kWholeFieldProtocol = protocol::T50LProtocol;

bool HoldsSemicolon(std::string_view line) {
  return line.find(';') != std::string_view::npos || line.find("；") != std::string_view::npos;
}

// The text after the first blank of `line`, trimmed; the whole line when it
// holds no blank.
std::string ValueAfterFirstBlank(std::string_view line) {
  const auto blank = line.find(' ');
  return std::string(Trim(blank == std::string_view::npos ? line : line.substr(blank + 1)));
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
  return Trim(line.substr(digits));
}

// The older form's line number: cut where the text up to and including a
// character no longer reads as a decimal number ("003  量程" -> "量程").
std::string_view DropNumericPrefix(std::string_view line) {
  for (std::size_t end = 1; end <= line.size(); ++end)
    if (!protocol::ParseDecimal(line.substr(0, end))) return Trim(line.substr(end - 1));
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
std::vector<std::string_view> SplitFields(std::string_view rest) {
  std::vector<std::string_view> fields;
  rest = Trim(rest);
  while (!rest.empty() && fields.size() < 6) {
    const auto blank = rest.find(' ');
    fields.push_back(rest.substr(0, blank));
    rest = blank == std::string_view::npos ? std::string_view{} : Trim(rest.substr(blank + 1));
  }
  return fields;
}

class LibraryReader {
 public:
  LibraryReader(std::span<const Category> categories, std::span<const ReplacementPair> replacements,
                const OlderLibraryForm* older = nullptr)
      : categories_(categories), replacements_(replacements), older_(older) {}

  ParsedLibrary Read(const std::vector<std::string>& lines) {
    lines_ = &lines;
    next_ = 0;
    while (next_ < lines.size()) {
      const std::string& line = lines[next_++];
      const auto test = text::UpperAscii(Trim(line));
      if (test.find("DEVICE") != std::string::npos && text::ContainsWord(test, "END")) break;
      if (HoldsSemicolon(test) || test.find("DEVICE") == std::string::npos) continue;
      if (older_) {
        std::string normalised = line;
        NormaliseMeterName(normalised, replacements_);
        ReadBlock(ValueAfterFirstBlank(text::UpperAscii(Trim(normalised))));
      } else {
        ReadBlock(ValueAfterFirstBlank(Trim(line)));
      }
    }
    return std::move(result_);
  }

 private:
  void ReadBlock(std::string meterName) {
    const auto& lines = *lines_;
    // A header with no line after it names no meter worth storing.
    if (next_ >= lines.size()) return;
    std::string_view typeLine;
    for (int n = 0; n < kTypeSearchLines && next_ < lines.size(); ++n) {
      typeLine = lines[next_++];
      if (text::UpperAscii(typeLine).find("TYPE") != std::string::npos) break;
    }

    ImportedMeter meter;
    meter.meterId = static_cast<std::int32_t>(result_.meters.size() + 1);
    meter.name = std::move(meterName);
    meter.typeCode = ValueAfterFirstBlank(Trim(typeLine));
    if (older_) {
      meter.protocolName = older_->protocolName(meter.typeCode);
      ReadParameters(false, meter);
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
    ReadParameters(protocolCode == kWholeFieldProtocol, meter);
  }

  void ReadParameters(bool wholeField, ImportedMeter& meter) {
    const auto& lines = *lines_;
    for (int n = 0; n < kMaxParameterLines && next_ < lines.size(); ++n) {
      if (!ReadParameter(lines[next_++], wholeField, meter)) break;
    }
    result_.meters.push_back(std::move(meter));
  }

  // False at the line that ends the block.
  bool ReadParameter(const std::string& raw, bool wholeField, ImportedMeter& meter) {
    std::string normalised = raw;
    NormaliseMeterName(normalised, replacements_);
    const auto upper = text::UpperAscii(Trim(normalised));
    if (text::ContainsWord(upper, "END")) return false;

    const auto line = older_ ? DropNumericPrefix(upper) : DropLineNumber(upper);
    const auto at = text::FindAddressField(line);
    if (at == std::string_view::npos) return true;
    std::string name(Trim(line.substr(0, at)));
    std::erase(name, ' ');
    AlignAfterColon(name);
    if (name.empty()) return true;

    const auto fields = SplitFields(line.substr(at));
    const std::string_view field = fields.empty() ? std::string_view{} : fields[0];
    auto valueAt = [&](std::size_t i) {
      return i < fields.size() ? std::string(fields[i]) : std::string();
    };

    ImportedParameter p;
    p.id = ++parameterCount_;
    p.name = name;
    if (fields.size() == 2) {  // one value: it is the attribute
      p.decimalPoint = "0";
      p.attribute = valueAt(1);
    } else {
      p.decimalPoint = valueAt(1);
      p.attribute = valueAt(2);
    }
    p.lowerLimit = fields.size() > 3 ? valueAt(3) : "-1999";
    p.upperLimit = fields.size() > 4 ? valueAt(4) : "9999";
    if (wholeField) {
      p.width = "2";
      p.address = std::string(field);
    } else if (older_) {
      p.width = std::string(text::CharSubstr(field, 0, 1));
      p.address = std::string(text::CharSubstr(field, 1));
    } else {
      p.width = std::string(text::CharSubstr(field, 0, 1));
      p.address = "0" + std::string(text::CharSubstr(field, 1));
    }

    if (text::CharCount(field) != 4 || !text::IsHexText(field)) NoteFault(name);
    if (!text::IsHexText(p.decimalPoint)) NoteFault(name);
    meter.parameters.push_back(std::move(p));
    return true;
  }

  void NoteFault(std::string_view name) {
    result_.errorList += "、";
    result_.errorList += name;
  }

  std::span<const Category> categories_;
  std::span<const ReplacementPair> replacements_;
  const OlderLibraryForm* older_;
  const std::vector<std::string>* lines_ = nullptr;
  std::size_t next_ = 0;
  std::int32_t parameterCount_ = 0;
  ParsedLibrary result_;
};

}  // namespace

void NormaliseMeterName(std::string& text, std::span<const ReplacementPair> pairs) {
  // Each change restarts the walk. A chain a->b->c may change every character
  // once per pair, so this many changes serve any table without a cycle;
  // pairs that undo each other stop here instead of running for ever.
  const std::size_t changeLimit = (text::CharCount(text) + 1) * (pairs.size() + 1);
  std::size_t changes = 0;
  auto isLocked = [&] {
    return text.find("三屏") != std::string::npos || text.find("三相") != std::string::npos;
  };
  for (std::size_t i = 0; i < pairs.size() && changes < changeLimit;) {
    const auto& pair = pairs[i];
    const auto at = pair.from.empty() ? std::string::npos : text.find(pair.from);
    if (at == std::string::npos || isLocked()) {
      ++i;
      continue;
    }
    // Only the first character of the occurrence is replaced.
    const auto firstChar = text::CharOffset(pair.from, 1);
    text.replace(at, firstChar, pair.to);
    ++changes;
    i = 0;
  }
}

ParsedLibrary ParseDeviceLibrary(std::string_view fileBytes, std::span<const Category> categories,
                                 std::span<const ReplacementPair> replacements) {
  const auto lines = text::DecodeLines(fileBytes);
  return LibraryReader(categories, replacements).Read(lines);
}

ParsedLibrary ParseOlderDeviceLibrary(std::string_view fileBytes,
                                      std::span<const ReplacementPair> replacements,
                                      const OlderLibraryForm& form) {
  const auto lines = text::DecodeLines(fileBytes);
  return LibraryReader({}, replacements, &form).Read(lines);
}

}  // namespace catalogue
