/*
 * Reads a device library text made of blocks: a DEVICE line with the name, a TYPE line with a
 * decimal number, then value lines until a line that begins with END. Each block becomes a
 * template meter carrying those values. Keywords are matched without regard to case by first
 * upper-casing with UpperGbk, so the stored meter names come out upper-cased too. Reading stops at
 * a DEVICE END line, at a block whose next line is not TYPE, at an unreadable type (which sets
 * TypeUnreadable), or at the end of the input.
 */
#include "devicelibrary.h"

#include <cstdio>
#include <fstream>

#include "paths.h"
#include "textformat.h"

namespace trellan {
namespace {

bool ReadLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Upper case that leaves the trail bytes of two-byte GBK characters alone
// (a trail byte may look like a lower-case letter).
std::string UpperGbk(std::string text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes from 0x81 to 0xFE lead a two-byte character, so the byte after each one is skipped; a
    // lead byte at the very end simply ends the loop.
    if (c >= 0x81 && c <= 0xFE) {
      ++i;
    } else if (c >= 'a' && c <= 'z') {
      text[i] = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

// Spaces, tabs and line ends alike: a library file may line its fields up
// with tabs.
std::string TrimWhitespace(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // A line of nothing but whitespace trims to an empty string.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string TrimLeadingWhitespace(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  return first == std::string::npos ? std::string() : text.substr(first);
}

// One value line; nothing when it has too few fields.
std::unique_ptr<CMeterValue> ParseValueLine(const std::string& line) {
  int index = 0;
  char name[256] = {};
  char second[256] = {};
  unsigned code = 0;
  unsigned decimals = 0;
  char access[256] = {};
  int low = 0;
  int high = 0;
  // The first scan expects a one-word name. For "3 Temp PV 1A 2 RW 0 100" the hex scan fails on
  // "PV" and stops at two fields, so the retry reads both words and all eight fields, giving the
  // name "TempPV" with the second word appended without a space.
  int fields = std::sscanf(line.c_str(), "%d %255s %x %x %255s %d %d", &index, name, &code, &decimals,
                           access, &low, &high);
  std::string fullName = name;
  if (fields < 5) {
    low = high = 0;
    access[0] = '\0';
    fields = std::sscanf(line.c_str(), "%d %255s %255s %x %x %255s %d %d", &index, name, second, &code,
                         &decimals, access, &low, &high);
    fullName = name;
    if (fields > 5) fullName += second;
  }
  // Four fields or fewer give no value; with exactly five the access text is empty, which
  // FlagsOfAccess maps to 0xB0.
  if (fields <= 4) return nullptr;
  auto value = std::make_unique<CMeterValue>();
  value->Name = fullName;
  value->RegisterCode = static_cast<std::int32_t>(code);
  value->DecimalsRegister = static_cast<std::int32_t>(decimals);
  value->LowLimit = low;
  value->HighLimit = high;
  value->ValueFlags = FlagsOfAccess(UpperGbk(access));
  return value;
}

}  // namespace

std::int32_t FlagsOfAccess(const std::string& letters) {
  // The letters are tested in this order: "RWD" gives 0x42 because D is checked before RW; "R"
  // alone, or no letters at all, gives 0xB0, the same as S.
  if (letters.find('S') != std::string::npos) return 0xB0;
  if (letters.find('D') != std::string::npos) return 0x42;
  if (letters.find("RW") != std::string::npos) return 0x41;
  return 0xB0;
}

DeviceLibrary ReadDeviceLibrary(std::istream& in) {
  DeviceLibrary library;
  std::string line;
  for (;;) {
    std::string name;
    while (ReadLine(in, line)) {
      const std::string upper = UpperGbk(line);
      if (upper.compare(0, 6, "DEVICE") == 0) {
        name = TrimWhitespace(upper.substr(6));
        break;
      }
    }
    if (name == "END") break;
    if (!ReadLine(in, line)) break;
    const std::string typeLine = UpperGbk(line);
    // A block without its TYPE line ends the whole read without setting TypeUnreadable; templates
    // read before it are kept.
    if (typeLine.compare(0, 4, "TYPE") != 0) break;
    int type = 0;
    if (std::sscanf(TrimWhitespace(typeLine.substr(4)).c_str(), "%d", &type) != 1) {
      library.TypeUnreadable = true;
      break;
    }
    auto meter = std::make_unique<CMeter>();
    meter->Name = name;
    meter->DeviceType = type;
    CMeter& current = *meter;
    // The template is stored before its values are read; current stays valid because only the
    // owning pointer is moved, not the meter.
    library.Templates.push_back(std::move(meter));
    bool ended = false;
    while (!ended) {
      // Input that ends inside a block returns the library with that block's template holding only
      // the values read so far.
      if (!ReadLine(in, line)) return library;
      if (auto value = ParseValueLine(TrimLeadingWhitespace(line))) current.AddValue(std::move(value));
      // An END line also passes through ParseValueLine first, which rejects it because it does not
      // start with a number.
      ended = UpperGbk(TrimLeadingWhitespace(line)).compare(0, 3, "END") == 0;
    }
  }
  return library;
}

DeviceLibrary ReadDeviceLibraryFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened gives an empty library, not one with TypeUnreadable set.
  if (!file) return {};
  return ReadDeviceLibrary(file);
}

std::string DeviceLibraryPath() { return PathInBase("support/QM.dev"); }

}  // namespace trellan
