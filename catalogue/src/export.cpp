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

// True when the import reads `line` back as the row it was written from.
bool ReadsBack(std::string_view line, const ExportRow& row) {
  const auto read =
      ParseParameterLine(line, IsWholeField(row) ? AddressRule::WholeField : AddressRule::Ordinary);
  if (read.endsBlock || !read.named || read.controlInName) return false;
  const auto& p = read.parameter;
  // An empty 小数点 is written as 0 when a value follows it.
  const bool onlyAddress = p.decimalPoint.empty() && p.attribute.empty();
  const std::string decimalPoint =
      text::Trim(row.decimalPoint).empty() && !onlyAddress ? "0" : row.decimalPoint;
  return p.name == row.name && p.width + p.address == row.combinedAddress &&
         p.decimalPoint == decimalPoint && p.attribute == row.attribute &&
         p.lowerLimit == row.lowerLimit && p.upperLimit == row.upperLimit;
}

// The value the import takes from a header line: the text after the first
// blank of the trimmed line, trimmed.
std::string_view HeaderValue(std::string_view line) {
  line = text::Trim(line);
  const auto blank = line.find(' ');
  return blank == std::string_view::npos ? line : text::Trim(line.substr(blank + 1));
}

// True when the two header lines of a block read back as its meter: the
// name line must not pass for a comment or the file's end.
bool HeaderReadsBack(const ExportRow& row) {
  const std::string device = "Device  " + row.meterName;
  const auto upper = text::UpperAscii(device);
  return HeaderValue(device) == row.meterName && !text::HoldsControl(row.meterName) &&
         !text::ContainsWord(upper, "END") && upper.find(';') == std::string::npos &&
         upper.find("；") == std::string::npos &&
         HeaderValue("Type    " + row.typeCode) == row.typeCode;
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
  for (const auto& row : rows) {
    // A meter of the block's name goes on in the block: it comes back
    // as part of the meter before it.
    if (notReadBack && meter && *meter == row.meterName && row.meterId != meterId)
      notReadBack->push_back("仪表 " + row.meterName + " (" + row.typeCode + ") 紧随同名仪表，读回时并入前一个仪表");
    meterId = row.meterId;
    if (!meter || *meter != row.meterName) {
      if (meter) {
        text::AppendLine(out, "END");
        text::AppendLine(out, "");
      }
      meter = row.meterName;
      lineNumber = 1;
      text::AppendLine(out, "Device  " + row.meterName);
      char number[16];
      std::snprintf(number, sizeof number, "%03d", ++meterNumber);
      text::AppendLine(out, "Type    " + (older ? std::string(number) : row.typeCode));
      if (notReadBack && !HeaderReadsBack(row))
        notReadBack->push_back("仪表 " + row.meterName + " (" + row.typeCode + ")");
    }
    const auto line = LineText(lineNumber, row, older ? row.combinedAddress : AddressField(row));
    if (notReadBack && !ReadsBack(line, row))
      notReadBack->push_back("仪表 " + row.meterName + " 第" + std::to_string(lineNumber) + "行 " +
                             row.name);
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

std::string WriteOlderDeviceLibrary(std::span<const ExportRow> rows) {
  return WriteLibrary(rows, true, nullptr);
}

}  // namespace catalogue
