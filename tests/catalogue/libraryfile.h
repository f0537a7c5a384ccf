// Helpers for the device-library tests: file bytes from UTF-8 lines, and a
// compact text of what an import stores, so that expectations read as rows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/parameterfiles.h"
#include "protocol/codepage.h"

namespace catalogue::testing {

// Code-page-936 bytes of the lines, each ended by `eol`.
inline std::string LibraryBytes(const std::vector<std::string>& lines,
                                std::string_view eol = "\r\n") {
  std::string out;
  for (const auto& line : lines) {
    out += protocol::codepage::FromUtf8(line);
    out += eol;
  }
  return out;
}

// A small library in plain ASCII, which is code page 936 text as well.
inline const std::string kAsciiLibrary = "Device  A\r\nType    110101\r\nPV 2A01 1 R\r\nEND\r\n";

// UTF-16 code units of an ASCII text.
inline std::string Utf16(const std::string& ascii, bool bigEndian) {
  std::string out;
  for (char c : ascii) {
    if (bigEndian) out += '\0';
    out += c;
    if (!bigEndian) out += '\0';
  }
  return out;
}

struct FileCase {
  const char* title;
  std::string bytes;
};

// Files an import must refuse before storing anything: no meter in them, or
// not code page 936 text. `goodLines` (UTF-8) are a library that imports.
inline std::vector<FileCase> FilesThatAreNotALibrary(const std::vector<std::string>& goodLines) {
  std::string utf8;
  for (const auto& line : goodLines) utf8 += line + "\r\n";
  return {
      {"empty file", ""},
      {"the wrong file", LibraryBytes({"[SystemSetting]", "CommPort=COM1"})},
      {"CR-only line ends", LibraryBytes(goodLines, "\r")},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + utf8},
      {"UTF-8 without a mark", utf8},
      {"UTF-16 little-endian with a mark", "\xFF\xFE" + Utf16(kAsciiLibrary, false)},
      {"UTF-16 big-endian with a mark", "\xFE\xFF" + Utf16(kAsciiLibrary, true)},
      {"UTF-16 without a mark", Utf16(kAsciiLibrary, false)},
      {"a byte code page 936 does not have", LibraryBytes(goodLines) + "\xFF"},
  };
}

// "[name|type|protocol|category|categoryId] p1/width/address/dp/attr/lo/hi; ..."
// with meters separated by newlines.
inline std::string Describe(const ParsedLibrary& library) {
  std::string out;
  for (const auto& m : library.meters) {
    out += "[" + m.name + "|" + m.typeCode + "|" + m.protocolName + "|" + m.category + "|" +
           m.categoryId + "]";
    for (const auto& p : m.parameters)
      out += " " + p.name + "/" + p.width + "/" + p.address + "/" + p.decimalPoint + "/" +
             p.attribute + "/" + p.lowerLimit + "/" + p.upperLimit + ";";
    out += "\n";
  }
  return out;
}

// The rows of the saved query 仪表参数 for a parsed catalogue, in meter and
// parameter order (合成地址 is 长度 followed by 地址).
inline std::vector<ExportRow> ExportRowsOf(const ParsedLibrary& library) {
  std::vector<ExportRow> rows;
  for (const auto& m : library.meters)
    for (const auto& p : m.parameters)
      rows.push_back({p.name, p.width + p.address, p.decimalPoint, p.attribute, p.lowerLimit,
                      p.upperLimit, m.name, m.typeCode});
  return rows;
}

}  // namespace catalogue::testing
