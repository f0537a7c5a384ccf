// Writing a catalogue as a device-library file in its fixed columns.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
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

// Row `i` of either kind of rows, as views.
ExportRowView RowAt(std::span<const ExportRow> rows, std::size_t i) { return ViewOf(rows[i]); }
ExportRowView RowAt(const ExportRows& rows, std::size_t i) { return rows[i]; }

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
void LineText(std::string& line, int lineNumber, const ExportRowView& row, std::string_view address) {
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

bool IsWholeField(const ExportRowView& row) {
  return protocol::ProtocolCodeOfType(row.typeCode) == protocol::T50LProtocol;
}

// The address field of a row: 合成地址 is the width digit, "0" and three
// address digits, written without the "0"; a code-51 meter's address is
// its four characters as stored.
std::string AddressField(const ExportRowView& row) {
  const std::string_view combined = row.combinedAddress;
  if (IsWholeField(row)) return std::string(text::CharSubstr(combined, 1));
  std::string address(text::CharSubstr(combined, 0, 1));
  address += text::CharSubstr(combined, 2);
  return address;
}

// Where the writer puts each row.
struct RowPlace {
  std::size_t header = 0;  // the line of its block's Device line (from 0)
  std::size_t line = 0;    // its own line
  int number = 0;          // its line number within the block (1 opens the block)
};

// The places of the rows, row after row: each meter's block opens with its
// Device and Type lines and is closed by END and an empty line.
class RowPlaces {
 public:
  explicit RowPlaces(std::size_t firstLine = 0) : line_(firstLine) {}
  RowPlace Next(std::string_view meterName) {
    if (!opened_ || meter_ != meterName) {
      if (opened_) line_ += 2;
      opened_ = true;
      meter_ = meterName;
      header_ = line_;
      line_ += 2;
      number_ = 1;
    }
    return {header_, line_++, number_++};
  }

 private:
  bool opened_ = false;  // the first row always opens a block
  std::string_view meter_;
  std::size_t line_;
  std::size_t header_ = 0;
  int number_ = 1;
};

// The file as laid out, in UTF-8: its lines, each followed by CR LF.
struct LaidLibrary {
  std::string text;
  std::vector<std::size_t> lineEnds;  // where each line's text ends, before its CR LF
};

// Written first when the file would otherwise read as UTF-8 as well: a
// comment, which the import passes over, whose first byte (A3) cannot
// begin a UTF-8 character.
constexpr std::string_view kCodePageLine = "；GBK（代码页 936）";

// `Rows`: a span of rows or ExportRows.
template <typename Rows>
LaidLibrary Lay(const Rows& rows, LibraryForm form) {
  const bool older = form == LibraryForm::Older;
  LaidLibrary out;
  out.lineEnds.reserve(rows.size() + 2);
  // A parameter line is some 96 bytes with its line end when its name and
  // values fit their columns. Room never written to costs nothing: it is
  // laid out generously, so that the text is not moved as it grows.
  out.text.reserve(rows.size() * 128 + 64);
  auto append = [&](std::string_view text) {
    out.text += text;
    out.lineEnds.push_back(out.text.size());
    out.text += "\r\n";
  };
  int meterNumber = 0;
  std::string lineText;  // the line being laid out, its room kept from row to row
  RowPlaces places;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ExportRowView row = RowAt(rows, i);
    const auto place = places.Next(row.meterName);
    if (place.number == 1) {
      if (i > 0) {
        append("END");
        append("");
      }
      append(std::string("Device  ").append(row.meterName));
      char running[16];
      std::snprintf(running, sizeof running, "%03d", ++meterNumber);
      append(std::string("Type    ").append(older ? std::string_view(running) : row.typeCode));
    }
    LineText(lineText, place.number, row, older ? row.combinedAddress : AddressField(row));
    append(lineText);
  }
  append("END");
  append("DEVICE   END");
  return out;
}

// Turns the laid-out text into the file's bytes where it stands, each line
// converted on its own as text::AppendLine writes it (a character of a
// line never takes more bytes in the code page than in UTF-8, so the bytes
// never overtake the text still to be read). True when every line's bytes
// decode back to exactly its text: reading the file then gives the text as
// it was laid out.
bool EncodeInPlace(std::string& text, std::span<const std::size_t> lineEnds) {
  std::string bytes;  // one line's bytes, their room kept from line to line
  bool same = true;
  std::optional<std::string> beside;  // the bytes, once a line would grow
  std::size_t start = 0;  // where the next line's text begins
  std::size_t to = 0;     // where its bytes go
  for (const auto end : lineEnds) {
    const std::string_view line(text.data() + start, end - start);
    start = end + 2;
    if (!beside && text::IsAscii(line)) {
      if (to != start - line.size() - 2) std::memmove(text.data() + to, line.data(), line.size() + 2);
      to += line.size() + 2;
      continue;
    }
    bytes.clear();
    protocol::codepage::AppendFromUtf8(bytes, line);
    same = same && text::DecodesTo(bytes, line);
    bytes += "\r\n";
    if (!beside && bytes.size() > line.size() + 2) beside.emplace(text, 0, to);
    if (beside) {
      *beside += bytes;
    } else {
      std::memcpy(text.data() + to, bytes.data(), bytes.size());
      to += bytes.size();
    }
  }
  if (beside) text = std::move(*beside);
  else text.resize(to);
  return same;
}

std::string MeterText(const ExportRowView& row, LibraryForm form) {
  std::string text = std::string("仪表 ").append(row.meterName);
  if (form == LibraryForm::Current) text.append(" (").append(row.typeCode).append(")");
  return text;
}

// A parameter read back is the row written when it holds the same values;
// an empty or blank 小数点 is written as 0 when a value follows it.
bool SameParameter(const ExportRowView& row, const ImportedParameter& back) {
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
constexpr std::uint32_t kNothing = static_cast<std::uint32_t>(-1);

// What a row's line gave on reading back.
struct LineBack {
  std::uint32_t meter = kNothing;  // the meter read back that holds it
  bool same = false;               // it is the row written there
};

// `read(take)` reads the file back, handing each parameter to `take`;
// `firstLine` is the line of the first row's header in what it reads.
template <typename Rows, typename Read>
std::vector<std::string> NotReadBack(const Rows& rows, std::size_t firstLine, LibraryForm form, Read&& read) {
  // What each row's line gave on reading back: the meter holding the
  // parameter it gave, and whether that parameter is the row written
  // there. Each parameter is looked at as it is read and not kept; the
  // reading hands them over line after line, so the rows are walked beside
  // it.
  std::vector<LineBack> parameterAt(rows.size());
  RowPlaces takePlaces(firstLine);
  std::size_t next = 0;  // the first row whose line the reading has not passed
  std::optional<RowPlace> place;  // its place, once asked for
  const ParameterTaker take = [&](std::size_t meter, std::size_t line, const ImportedParameter& parameter) {
    for (; next < rows.size(); ++next, place.reset()) {
      if (!place) place = takePlaces.Next(RowAt(rows, next).meterName);
      if (place->line >= line) break;
    }
    // A line that is no row's (a line cut in two by a line feed in a name
    // shifts the lines after it) gives nothing.
    if (next == rows.size() || place->line != line) return;
    parameterAt[next] = {static_cast<std::uint32_t>(meter), SameParameter(RowAt(rows, next), parameter)};
    // The next call is for a later line: this row is passed.
    ++next;
    place.reset();
  };
  const ParsedLibrary back = read(take);
  std::size_t headerMeter = 0;  // the meters read back, walked beside the blocks
  std::vector<std::string> list;
  RowPlaces places(firstLine);
  std::size_t meter = 0;       // the meter read back from the block's header
  bool meterLost = false;      // the block's header gives no meter of its own
  std::int32_t meterId = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ExportRowView row = RowAt(rows, i);
    const auto place = places.Next(row.meterName);
    if (place.number == 1) {
      meterId = row.meterId;
      while (headerMeter < back.lines.size() && back.lines[headerMeter].header < place.header) ++headerMeter;
      meterLost = headerMeter == back.lines.size() || back.lines[headerMeter].header != place.header;
      if (!meterLost) {
        meter = headerMeter;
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
    const auto& found = parameterAt[i];
    if (found.meter != meter || !found.same)
      list.push_back(std::string("仪表 ").append(row.meterName) + " 第" + std::to_string(place.number) + "行 " +
                     std::string(row.name));
  }
  return list;
}

template <typename Rows>
std::string WriteLibrary(const Rows& rows, LibraryForm form, std::vector<std::string>* notReadBack,
                         std::span<const ReplacementPair> replacements) {
  auto laid = Lay(rows, form);
  const bool older = form == LibraryForm::Older;
  const OlderLibraryForm olderForm{[](std::string_view) { return std::string(); }};
  // Read back first from the text as laid out, which is what reading the
  // file gives when every line comes back from the code page as itself:
  // nearly always so, and no second copy of the file is made for it.
  std::vector<std::string> list;
  if (notReadBack)
    list = NotReadBack(rows, 0, form, [&](const ParameterTaker& take) {
      return older ? ParseDecodedOlderDeviceLibrary(laid.text, replacements, olderForm, take)
                   : ParseDecodedDeviceLibrary(laid.text, {}, replacements, take);
    });
  const bool asLaid = EncodeInPlace(laid.text, laid.lineEnds);
  std::string& bytes = laid.text;
  // The import takes a file whose bytes read as UTF-8 as well for a UTF-8
  // file, or says it could be one: the comment line settles it.
  const auto verdict = text::JudgeEncoding(bytes);
  const bool plainCodePage = verdict.fault.empty() && !verdict.alsoUtf8;
  std::string marked;
  if (!plainCodePage) {
    text::AppendLine(marked, kCodePageLine);
    bytes.insert(0, marked);
  }
  if (!notReadBack) return std::move(bytes);
  // Bytes that were judged before the code-page line went in are judged
  // again: a file the import would refuse gives nothing back.
  const bool readable = plainCodePage || text::JudgeEncoding(bytes).fault.empty();
  // The comment line is passed over on reading, so the other lines come
  // back as they would without it, one further down.
  const bool readAsLaid =
      asLaid && readable && (plainCodePage || text::DecodesTo(marked, std::string(kCodePageLine) + "\r\n"));
  if (!readAsLaid) {
    list = NotReadBack(rows, plainCodePage ? 0 : 1, form, [&](const ParameterTaker& take) {
      if (!readable) return ParsedLibrary();
      return older ? ParseOlderDeviceLibrary(bytes, replacements, olderForm, take)
                   : ParseDeviceLibrary(bytes, {}, replacements, take);
    });
  }
  notReadBack->insert(notReadBack->end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
  return std::move(bytes);
}

}  // namespace

std::string ParameterLine(int lineNumber, const ExportRow& row) {
  std::string line;
  const auto view = ViewOf(row);
  LineText(line, lineNumber, view, AddressField(view));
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
