// Writing a catalogue as a device-library file in its fixed columns.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <optional>
#include <utility>

#include "catalogue/parameterfiles.h"
#include "devicelibrary_line.h"
#include "devicelibrary_text.h"
#include "exportrows.h"
#include "primitives/blanks.h"
#include "protocol/codepage.h"
#include "protocol/protocoltable.h"

namespace catalogue {
namespace {

constexpr std::size_t kNameBytes = 40;
constexpr std::string_view kDefaultLowerLimit = "-1999";
constexpr std::string_view kDefaultUpperLimit = "9999";

// Left-aligned in `width` characters, padded with blanks. A value that fills
// the field or is longer is written whole with one blank after it when a
// field follows: cut, or run into the next field, it would read back as
// something else.
void AppendField(std::string& line, std::string_view value, std::size_t width, bool last = false) {
  line += value;
  const auto length = text::CharCount(value);
  if (length < width)
    line.append(width - length, ' ');
  else if (!last)
    line += ' ';
}

// The line number by the pattern "000  ": at least three digits, two blanks.
void AppendLineNumber(std::string& line, int lineNumber) {
  char number[16];
  const int length = lineNumber >= 0 ? static_cast<int>(std::to_chars(number, number + sizeof number, lineNumber).ptr - number)
                                     : std::snprintf(number, sizeof number, "%03d", lineNumber);
  if (length < 3) line.append(static_cast<std::size_t>(3 - length), '0');
  line.append(number, static_cast<std::size_t>(length));
  line += "  ";
}

// The parameter line as UTF-8 text, in place of what `line` held; the name
// column counts bytes of the file's code page.
void LineText(std::string& line, int lineNumber, const ExportRow& row, std::string_view address) {
  line.clear();
  AppendLineNumber(line, lineNumber);

  // A name of 40 bytes or more still gets one blank: without it the address
  // would run into the name and be lost on reading back.
  const auto nameBytes = static_cast<std::size_t>(protocol::codepage::DisplayWidth(row.name));
  line += row.name;
  line.append(nameBytes < kNameBytes ? kNameBytes - nameBytes : 1, ' ');
  line += address;

  // A row that holds only its name and address (as the import stores a line
  // that gives no value) is written so: the defaults come back on reading.
  if (primitives::TrimBlanks(row.decimalPoint).empty() && row.attribute.empty() &&
      row.lowerLimit == kDefaultLowerLimit && row.upperLimit == kDefaultUpperLimit)
    return;

  line += "    ";
  AppendField(line, primitives::TrimBlanks(row.decimalPoint).empty() ? std::string_view("0") : row.decimalPoint, 6);
  AppendField(line, row.attribute, 6);
  AppendField(line, row.lowerLimit, 12);
  AppendField(line, row.upperLimit, 12, true);
}

bool IsWholeField(const ExportRow& row) {
  return protocol::ProtocolCodeOfType(row.typeCode) == protocol::T50LProtocol;
}

// The address field of a row: 合成地址 is the width digit, "0" and three
// address digits, written without the "0"; a code-51 meter's address is
// its four characters as stored.
std::string AddressField(const ExportRow& row) {
  const std::string_view combined = row.combinedAddress;
  if (IsWholeField(row)) return std::string(text::CharSubstr(combined, 1));
  std::string address(text::CharSubstr(combined, 0, 1));
  address += text::CharSubstr(combined, 2);
  return address;
}

// Where the writer put each row.
struct RowPlace {
  std::size_t header = 0;  // the line of its block's Device line (from 0)
  std::size_t line = 0;    // its own line
  int number = 0;          // its line number within the block
};

struct WrittenLibrary {
  std::string bytes;
  std::vector<RowPlace> places;  // one per row
  bool plainCodePage = false;    // judged code page 936 and nothing else
};

// Written first when the file would otherwise read as UTF-8 as well: a
// comment, which the import passes over, whose first byte (A3) cannot
// begin a UTF-8 character.
constexpr std::string_view kCodePageLine = "；GBK（代码页 936）";

// `Rows`: a span of rows or ExportRows.
template <typename Rows>
WrittenLibrary Lay(const Rows& rows, LibraryForm form) {
  const bool older = form == LibraryForm::Older;
  WrittenLibrary out;
  out.places.reserve(rows.size());
  // A parameter line is 91 bytes with its line end when its name and values
  // fit their columns.
  out.bytes.reserve(rows.size() * 96 + 64);
  std::size_t line = 0;
  auto append = [&](std::string_view text) {
    text::AppendLine(out.bytes, text);
    ++line;
  };
  int meterNumber = 0;
  std::string lineText;  // the line being laid out, its room kept from row to row
  std::optional<std::string_view> meter;  // the first row always opens a block
  std::size_t header = 0;
  int number = 1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ExportRow& row = rows[i];
    if (!meter || *meter != row.meterName) {
      if (meter) {
        append("END");
        append("");
      }
      meter = row.meterName;
      number = 1;
      header = line;
      append("Device  " + row.meterName);
      char running[16];
      std::snprintf(running, sizeof running, "%03d", ++meterNumber);
      append("Type    " + (older ? std::string(running) : row.typeCode));
    }
    out.places.push_back({header, line, number});
    LineText(lineText, number++, row, older ? row.combinedAddress : AddressField(row));
    append(lineText);
  }
  append("END");
  append("DEVICE   END");
  // The import takes a file whose bytes read as UTF-8 as well for a UTF-8
  // file, or says it could be one: the comment line settles it.
  const auto verdict = text::JudgeEncoding(out.bytes);
  out.plainCodePage = verdict.fault.empty() && !verdict.alsoUtf8;
  if (!out.plainCodePage) {
    std::string marked;
    text::AppendLine(marked, kCodePageLine);
    out.bytes.insert(0, marked);
    for (auto& place : out.places) {
      ++place.header;
      ++place.line;
    }
  }
  return out;
}

std::string MeterText(const ExportRow& row, LibraryForm form) {
  return "仪表 " + row.meterName + (form == LibraryForm::Older ? "" : " (" + row.typeCode + ")");
}

// A parameter read back is the row written when it holds the same values;
// an empty or blank 小数点 is written as 0 when a value follows it.
bool SameParameter(const ExportRow& row, const ImportedParameter& back) {
  return back.name == row.name && back.width + back.address == row.combinedAddress &&
         (back.decimalPoint == row.decimalPoint || (primitives::TrimBlanks(row.decimalPoint).empty() && back.decimalPoint == "0")) &&
         back.attribute == row.attribute && back.lowerLimit == row.lowerLimit && back.upperLimit == row.upperLimit;
}

// The written file read back by the import's own reading (its code-page
// check and its parser, with the replacements it applies), and every stored
// meter and row that does not come back as it was: a meter whose header
// lines give no meter of its name and type code, with its rows; a meter
// that follows one of the same name, which comes back merged into it; a
// row that gives no parameter of its values in its own meter.
constexpr std::size_t kNothing = static_cast<std::size_t>(-1);

// What a parameter line gave on reading back.
struct LineBack {
  std::size_t meter = kNothing;  // the meter read back that holds it
  bool same = false;             // it is the row written there
};

template <typename Rows>
std::vector<std::string> NotReadBack(const Rows& rows, const WrittenLibrary& written,
                                     LibraryForm form, std::span<const ReplacementPair> replacements) {
  // What each line of the file gave on reading back: the meter whose
  // header it is; the meter holding the parameter it gave, and whether
  // that parameter is the row written there. Indexed by line. Each
  // parameter is looked at as it is read and not kept.
  const std::size_t lineCount = written.places.empty() ? 0 : written.places.back().line + 1;
  std::vector<std::size_t> rowAt(lineCount, kNothing);
  for (std::size_t i = 0; i < written.places.size(); ++i) rowAt[written.places[i].line] = i;
  std::vector<LineBack> parameterAt(lineCount);
  const ParameterTaker take = [&](std::size_t meter, std::size_t line, const ImportedParameter& parameter) {
    if (line >= lineCount || parameterAt[line].meter != kNothing) return;
    parameterAt[line] = {meter, rowAt[line] != kNothing && SameParameter(rows[rowAt[line]], parameter)};
  };
  ParsedLibrary back;
  // Bytes that were judged before the code-page line went in are judged again.
  if (written.plainCodePage || text::JudgeEncoding(written.bytes).fault.empty())
    back = form == LibraryForm::Older
               ? ParseOlderDeviceLibrary(written.bytes, replacements, {[](std::string_view) { return std::string(); }},
                                         take)
               : ParseDeviceLibrary(written.bytes, {}, replacements, take);
  std::vector<std::size_t> meterAt(lineCount, kNothing);
  for (std::size_t m = 0; m < back.lines.size(); ++m)
    if (const auto at = back.lines[m].header; at < lineCount && meterAt[at] == kNothing) meterAt[at] = m;
  auto meterOf = [&](std::size_t line) { return line < lineCount ? meterAt[line] : kNothing; };
  std::vector<std::string> list;
  std::optional<std::size_t> header;
  std::size_t meter = 0;       // the meter read back from the block's header
  bool meterLost = false;      // the block's header gives no meter of its own
  std::int32_t meterId = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    const auto& place = written.places[i];
    if (!header || *header != place.header) {
      header = place.header;
      meterId = row.meterId;
      const auto found = meterOf(place.header);
      meterLost = found == kNothing;
      if (!meterLost) {
        meter = found;
        const auto& read = back.meters[meter];
        meterLost = read.name != row.meterName || (form == LibraryForm::Current && read.typeCode != row.typeCode);
      }
      if (meterLost) list.push_back(MeterText(row, form));
    } else if (row.meterId != meterId) {
      meterId = row.meterId;
      // A meter of the block's name goes on in the block: it is lost with
      // the block's header, or comes back merged into the meter before it.
      list.push_back(MeterText(row, form) + (meterLost ? "" : " 紧随同名仪表，读回时并入前一个仪表"));
    }
    if (meterLost) continue;
    const auto& found = parameterAt[place.line];
    if (found.meter != meter || !found.same)
      list.push_back("仪表 " + row.meterName + " 第" + std::to_string(place.number) + "行 " + row.name);
  }
  return list;
}

template <typename Rows>
std::string WriteLibrary(const Rows& rows, LibraryForm form, std::vector<std::string>* notReadBack,
                         std::span<const ReplacementPair> replacements) {
  auto written = Lay(rows, form);
  if (notReadBack) {
    auto list = NotReadBack(rows, written, form, replacements);
    notReadBack->insert(notReadBack->end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
  }
  return std::move(written.bytes);
}

}  // namespace

std::string ParameterLine(int lineNumber, const ExportRow& row) {
  std::string line;
  LineText(line, lineNumber, row, AddressField(row));
  return protocol::codepage::FromUtf8(line);
}

std::string WriteDeviceLibrary(std::span<const ExportRow> rows, std::vector<std::string>* notReadBack,
                               std::span<const ReplacementPair> replacements) {
  return WriteLibrary(rows, LibraryForm::Current, notReadBack, replacements);
}

std::string WriteOlderDeviceLibrary(std::span<const ExportRow> rows, std::vector<std::string>* notReadBack,
                                    std::span<const ReplacementPair> replacements) {
  return WriteLibrary(rows, LibraryForm::Older, notReadBack, replacements);
}

std::string WriteDeviceLibrary(const ExportRows& rows, std::vector<std::string>* notReadBack,
                               std::span<const ReplacementPair> replacements) {
  return WriteLibrary(rows, LibraryForm::Current, notReadBack, replacements);
}

std::string WriteOlderDeviceLibrary(const ExportRows& rows, std::vector<std::string>* notReadBack,
                                    std::span<const ReplacementPair> replacements) {
  return WriteLibrary(rows, LibraryForm::Older, notReadBack, replacements);
}

std::string NotReadBackMessage(std::string_view file, const std::vector<std::string>& notReadBack) {
  if (notReadBack.empty()) return {};
  std::string message = std::string(file) + " 中以下仪表或参数无法按原样读回：";
  for (const auto& row : notReadBack) message += "\r\n" + row;
  return message;
}

}  // namespace catalogue
