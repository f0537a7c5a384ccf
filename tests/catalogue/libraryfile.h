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
