// The one-channel template QMP.Dev, laid out 32 times. A template of plain
// parameter lines ("001  名称%  2010 ...") comes back, once its expansion is
// read by the import, as 32 copies of its rows whose addresses follow one
// another: the first as the template gives it, each next one the address
// before plus half the width before (halves to even), kept to three hex
// digits, each with its own line's width digit.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/parameterfiles.h"

namespace {

struct Field {
  int width;
  unsigned address;
};

// The address fields of a template of plain parameter lines; nothing when a
// line is of another kind (whose handling the expansion chooses itself).
std::optional<std::vector<Field>> PlainTemplate(std::string_view bytes) {
  static const std::regex line(
      "[0-9]{3} +([^ ;*\\x01-\\x1F\\x7F]|%)+ +([0-9])([0-9A-Fa-f]{3})( +[-0-9A-Za-z.*]+){0,4} *");
  static const std::regex hexRun("[0-9A-Fa-f]{4}");
  std::vector<Field> fields;
  std::size_t start = 0;
  while (start < bytes.size()) {
    auto end = bytes.find("\r\n", start);
    if (end == std::string_view::npos) return std::nullopt;  // every line ends with CR LF
    const std::string text(bytes.substr(start, end - start));
    start = end + 2;
    if (text == "END") break;
    if (text.find("END") != std::string::npos || text.find('\0') != std::string::npos) return std::nullopt;
    // Words the import reads as the start of another meter.
    static const std::regex header("DEVICE|TYPE", std::regex::icase);
    if (std::regex_search(text, header)) return std::nullopt;
    std::smatch m;
    if (!std::regex_match(text, m, line)) return std::nullopt;
    // The field must be the line's first run of four hex digits, in the
    // line as expanded too: "%" becomes two digits there ("4D%" gives 4D01).
    auto head = text.substr(0, m.position(2));
    for (auto at = head.find('%'); at != std::string::npos; at = head.find('%', at + 2)) head.replace(at, 1, "00");
    if (std::regex_search(head, hexRun)) return std::nullopt;
    fields.push_back({m.str(2)[0] - '0', static_cast<unsigned>(std::stoul(m.str(3), nullptr, 16))});
  }
  if (fields.empty()) return std::nullopt;
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto expansion = catalogue::ExpandDeviceTemplate(bytes);
  const auto fields = PlainTemplate(bytes);
  if (!fields || !catalogue::LibraryEncodingFault(bytes).empty()) return 0;

  // The meter name 多路仪表 in code page 936, as the file holds it.
  const std::string file = "Device  \xB6\xE0\xC2\xB7\xD2\xC7\xB1\xED\r\nType    110001\r\n" + expansion.fileBytes + "END\r\nDEVICE   END\r\n";
  const auto library = catalogue::ParseDeviceLibrary(file, {}, {});
  std::vector<catalogue::ImportedParameter> rows;
  for (const auto& m : library.meters) rows.insert(rows.end(), m.parameters.begin(), m.parameters.end());
  // Lines the import stores nothing of, listed as "、第n行 ..." (the file's
  // lines counted from 1, the expansion's first being line 3).
  std::set<std::size_t> listed;
  static const std::regex listedLine("、第([0-9]+)行");
  for (std::sregex_iterator it(library.errorList.begin(), library.errorList.end(), listedLine), end; it != end; ++it)
    listed.insert(std::stoul((*it)[1].str()));

  std::size_t next = 0;
  Field previous = (*fields)[0];
  for (std::size_t i = 0; i < 32 * fields->size(); ++i) {
    Field expected = (*fields)[i % fields->size()];
    if (i > 0) expected.address = static_cast<unsigned>(std::nearbyint(previous.address + previous.width / 2.0)) & 0xFFF;
    previous = expected;
    if (listed.count(i + 3)) continue;
    if (next == rows.size()) {
      std::fprintf(stderr, "line %zu of the expansion neither read back nor listed: %s\n", i + 1,
                   library.errorList.c_str());
      std::abort();
    }
    const auto& row = rows[next++];
    const unsigned address = static_cast<unsigned>(std::strtoul(row.address.c_str(), nullptr, 16));
    if (row.width != std::to_string(expected.width) || address != expected.address) {
      std::fprintf(stderr, "line %zu of the expansion: width %s address %s, expected %d and %X\n", i + 1,
                   row.width.c_str(), row.address.c_str(), expected.width, expected.address);
      std::abort();
    }
  }
  if (next != rows.size()) {
    std::fprintf(stderr, "%zu rows read back of %zu lines\n", rows.size(), 32 * fields->size());
    std::abort();
  }
  return 0;
}
