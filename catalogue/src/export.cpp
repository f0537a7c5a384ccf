// Writing a catalogue as a device-library file in its fixed columns.
#include <cstdio>
#include <optional>

#include "catalogue/parameterfiles.h"
#include "devicelibrary_text.h"
#include "protocol/codepage.h"

namespace catalogue {
namespace {

constexpr std::size_t kNameBytes = 40;

// Left-aligned in `width` characters: padded with blanks or cut.
std::string FixedField(std::string_view value, std::size_t width) {
  std::string field(text::CharSubstr(value, 0, width));
  field.append(width - text::CharCount(field), ' ');
  return field;
}

// A parameter line with the given address field.
std::string LineWithAddress(int lineNumber, const ExportRow& row, std::string_view address) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d  ", lineNumber);

  // The name column counts bytes of the file's code page, so it is padded
  // after encoding. A name of 40 bytes or more still gets one blank: without
  // it the address would run into the name and be lost on reading back.
  std::string name = protocol::codepage::FromUtf8(row.name);
  name.append(name.size() < kNameBytes ? kNameBytes - name.size() : 1, ' ');

  std::string decimalPoint = FixedField(row.decimalPoint, 6);
  if (text::Trim(decimalPoint).empty()) decimalPoint = FixedField("0", 6);

  std::string rest = std::string(address) + "    " + decimalPoint + FixedField(row.attribute, 6) +
                     FixedField(row.lowerLimit, 12) + FixedField(row.upperLimit, 12);
  return number + name + protocol::codepage::FromUtf8(rest);
}

}  // namespace

std::string ParameterLine(int lineNumber, const ExportRow& row) {
  // 合成地址 is the width digit, "0" and three address digits.
  const std::string_view combined = row.combinedAddress;
  std::string address(text::CharSubstr(combined, 0, 1));
  address += text::CharSubstr(combined, 2);
  return LineWithAddress(lineNumber, row, address);
}

namespace {

// The file of the rows, in either form.
std::string WriteLibrary(std::span<const ExportRow> rows, bool older) {
  std::string out;
  int meterNumber = 0;
  std::optional<std::string_view> meter;  // the first row always opens a block
  int lineNumber = 1;
  for (const auto& row : rows) {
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
    }
    out += older ? LineWithAddress(lineNumber++, row, row.combinedAddress) : ParameterLine(lineNumber++, row);
    out += "\r\n";
  }
  text::AppendLine(out, "END");
  text::AppendLine(out, "DEVICE   END");
  return out;
}

}  // namespace

std::string WriteDeviceLibrary(std::span<const ExportRow> rows) { return WriteLibrary(rows, false); }

std::string WriteOlderDeviceLibrary(std::span<const ExportRow> rows) { return WriteLibrary(rows, true); }

}  // namespace catalogue
