// Writing a catalogue as a device-library file in its fixed columns.
#include <cstdio>
#include <optional>

#include "catalogue/parameterfiles.h"
#include "devicelibrary_line.h"
#include "devicelibrary_text.h"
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
std::string Field(std::string_view value, std::size_t width, bool last = false) {
  std::string field(value);
  const auto length = text::CharCount(value);
  if (length < width)
    field.append(width - length, ' ');
  else if (!last)
    field += ' ';
  return field;
}

// The parameter line as UTF-8 text; the name column counts bytes of the
// file's code page.
std::string LineText(int lineNumber, const ExportRow& row, std::string_view address) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d  ", lineNumber);

  // A name of 40 bytes or more still gets one blank: without it the address
  // would run into the name and be lost on reading back.
  const auto nameBytes = protocol::codepage::FromUtf8(row.name).size();
  std::string line = number + row.name;
  line.append(nameBytes < kNameBytes ? kNameBytes - nameBytes : 1, ' ');
  line += address;

  // A row that holds only its name and address (as the import stores a line
  // that gives no value) is written so: the defaults come back on reading.
  if (text::Trim(row.decimalPoint).empty() && row.attribute.empty() &&
      row.lowerLimit == kDefaultLowerLimit && row.upperLimit == kDefaultUpperLimit)
    return line;

  line += "    ";
  line += text::Trim(row.decimalPoint).empty() ? Field("0", 6) : Field(row.decimalPoint, 6);
  line += Field(row.attribute, 6) + Field(row.lowerLimit, 12) + Field(row.upperLimit, 12, true);
  return line;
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

struct LineReading {
  bool readsBack = false;  // the import reads the line as the row it was written from
  bool endsBlock = false;  // and the import ends the block at it
};

// How the import reads a parameter line back. A character code page 936
// does not hold is written as "?" and cannot come back.
LineReading ReadBack(std::string_view line, const ExportRow& row, bool older) {
  const auto rule = older ? AddressRule::Older : IsWholeField(row) ? AddressRule::WholeField : AddressRule::Ordinary;
  const auto read = ParseParameterLine(line, rule);
  if (read.endsBlock) return {false, true};
  if (!read.named || read.controlInName || !text::Writable(line)) return {};
  const auto& p = read.parameter;
  // An empty 小数点 is written as 0 when a value follows it.
  const bool onlyAddress = p.decimalPoint.empty() && p.attribute.empty();
  const std::string decimalPoint =
      text::Trim(row.decimalPoint).empty() && !onlyAddress ? "0" : row.decimalPoint;
  return {p.name == row.name && p.width + p.address == row.combinedAddress &&
              p.decimalPoint == decimalPoint && p.attribute == row.attribute &&
              p.lowerLimit == row.lowerLimit && p.upperLimit == row.upperLimit,
          false};
}

// The value the import takes from a header line: the text after the first
// blank of the trimmed line, trimmed.
std::string_view HeaderValue(std::string_view line) {
  line = text::Trim(line);
  const auto blank = line.find(' ');
  return blank == std::string_view::npos ? line : text::Trim(line.substr(blank + 1));
}

// True when the import, between blocks, takes `line` for a meter's header
// or the file's end.
bool ReadsAsHeader(std::string_view line) {
  const auto upper = text::UpperAscii(text::Trim(line));
  return upper.find("DEVICE") != std::string::npos && upper.find(';') == std::string::npos &&
         upper.find("；") == std::string::npos;
}

// True when the import takes the block's name line for the file's end and
// reads nothing after it.
bool HeaderEndsFile(const ExportRow& row) {
  return text::ContainsWord(text::UpperAscii(row.meterName), "END");
}

// True when the two header lines of a block read back as its meter: the
// name line must not pass for a comment or the file's end. The older form
// reads the name upper-cased, and its type line holds the running number.
bool HeaderReadsBack(const ExportRow& row, std::string_view typeText, bool older) {
  const std::string device = "Device  " + row.meterName;
  const auto upper = text::UpperAscii(device);
  return text::Writable(row.meterName) && text::Writable(typeText) &&
         HeaderValue(older ? std::string_view(upper) : std::string_view(device)) == row.meterName &&
         !text::HoldsControl(row.meterName) && !HeaderEndsFile(row) &&
         upper.find(';') == std::string::npos && upper.find("；") == std::string::npos &&
         (older || HeaderValue("Type    " + row.typeCode) == row.typeCode);
}

}  // namespace

std::string ParameterLine(int lineNumber, const ExportRow& row) {
  return protocol::codepage::FromUtf8(LineText(lineNumber, row, AddressField(row)));
}

namespace {

// The file of the rows, in either form.
std::string WriteLibrary(std::span<const ExportRow> rows, bool older,
                         std::vector<std::string>* notReadBack) {
  std::string out;
  int meterNumber = 0;
  std::optional<std::string_view> meter;  // the first row always opens a block
  std::int32_t meterId = 0;
  int lineNumber = 1;
  bool headerListed = false;  // the block's meter is listed, and with it its rows
  bool blockLost = false;     // a line read back as the block's end: the rest of the block is lost
  bool restLost = false;      // the file's end or a header, on reading, before the rows: all after it is lost
  auto list = [&](std::string text) {
    if (notReadBack) notReadBack->push_back(std::move(text));
  };
  auto meterText = [&](const ExportRow& row) {
    return "仪表 " + row.meterName + (older ? "" : " (" + row.typeCode + ")");
  };
  for (const auto& row : rows) {
    // A meter of the block's name goes on in the block: it comes back
    // as part of the meter before it.
    if (meter && *meter == row.meterName && row.meterId != meterId && !restLost)
      list(meterText(row) + " 紧随同名仪表，读回时并入前一个仪表");
    meterId = row.meterId;
    if (!meter || *meter != row.meterName) {
      if (meter) {
        text::AppendLine(out, "END");
        text::AppendLine(out, "");
      }
      meter = row.meterName;
      lineNumber = 1;
      blockLost = false;
      text::AppendLine(out, "Device  " + row.meterName);
      char number[16];
      std::snprintf(number, sizeof number, "%03d", ++meterNumber);
      const std::string typeText = older ? std::string(number) : row.typeCode;
      text::AppendLine(out, "Type    " + typeText);
      headerListed = notReadBack && (restLost || !HeaderReadsBack(row, typeText, older));
      if (headerListed) list(meterText(row));
      restLost = restLost || HeaderEndsFile(row);
    }
    const auto line = LineText(lineNumber, row, older ? row.combinedAddress : AddressField(row));
    if (notReadBack) {
      const auto reading = ReadBack(line, row, older);
      if (!headerListed && (restLost || blockLost || !reading.readsBack))
        list("仪表 " + row.meterName + " 第" + std::to_string(lineNumber) + "行 " + row.name);
      // Past the block's end the import looks for the next header: a line
      // it takes for one swallows the lines after it.
      restLost = restLost || (blockLost && ReadsAsHeader(line));
      blockLost = blockLost || reading.endsBlock;
    }
    ++lineNumber;
    text::AppendLine(out, line);
  }
  text::AppendLine(out, "END");
  text::AppendLine(out, "DEVICE   END");
  return out;
}

}  // namespace

std::string WriteDeviceLibrary(std::span<const ExportRow> rows,
                               std::vector<std::string>* notReadBack) {
  return WriteLibrary(rows, false, notReadBack);
}

std::string WriteOlderDeviceLibrary(std::span<const ExportRow> rows,
                                    std::vector<std::string>* notReadBack) {
  return WriteLibrary(rows, true, notReadBack);
}

std::string NotReadBackMessage(std::string_view file, const std::vector<std::string>& notReadBack) {
  if (notReadBack.empty()) return {};
  std::string message = std::string(file) + " 中以下仪表或参数无法按原样读回：";
  for (const auto& row : notReadBack) message += "\r\n" + row;
  return message;
}

}  // namespace catalogue
