// What a device-library import stores, as rows of the saved query the
// export reads, and the check that an export read back by the import gives
// every stored row again, in order, unless the export listed it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/parameterfiles.h"

namespace libraryrows {

// The export's rows of a parsed library, meter by meter in import order;
// 合成地址 is 长度 followed by 地址. Without `withTypeCode` the rows carry
// none (the older form's query has no 编号).
inline std::vector<catalogue::ExportRow> Rows(const catalogue::ParsedLibrary& library, bool withTypeCode) {
  std::vector<catalogue::ExportRow> rows;
  for (const auto& m : library.meters)
    for (const auto& p : m.parameters)
      rows.push_back({p.name, p.width + p.address, p.decimalPoint, p.attribute, p.lowerLimit, p.upperLimit, m.name,
                      withTypeCode ? m.typeCode : std::string(), m.meterId});
  return rows;
}

// The import writes an empty 小数点 as "0" once anything follows it.
inline bool SameRow(const catalogue::ExportRow& stored, const catalogue::ExportRow& back) {
  const bool emptyPoint = stored.decimalPoint.empty() || stored.decimalPoint.find_first_not_of(' ') == std::string::npos;
  return stored.name == back.name && stored.combinedAddress == back.combinedAddress &&
         (stored.decimalPoint == back.decimalPoint || (emptyPoint && back.decimalPoint == "0")) &&
         stored.attribute == back.attribute && stored.lowerLimit == back.lowerLimit &&
         stored.upperLimit == back.upperLimit && stored.meterName == back.meterName &&
         stored.typeCode == back.typeCode;
}

inline std::string Text(const catalogue::ExportRow& r) {
  return "[" + r.meterName + "|" + r.typeCode + "] [" + r.name + "] [" + r.combinedAddress + "] [" + r.decimalPoint +
         "] [" + r.attribute + "] [" + r.lowerLimit + "] [" + r.upperLimit + "]";
}

// True when the export's list names stored row i: by its meter and line
// number in the file, or its meter (by name and type code) when the meter's
// header lines would not read back or it merges into the meter before it.
inline bool Listed(const std::vector<std::string>& list, const std::vector<catalogue::ExportRow>& stored,
                   std::size_t i) {
  int line = 1;
  for (std::size_t k = i; k > 0 && stored[k - 1].meterName == stored[i].meterName; --k) ++line;
  const auto& r = stored[i];
  // The older form's rows carry no type code, nor do its listed meters.
  const auto meter = "仪表 " + r.meterName + (r.typeCode.empty() ? "" : " (" + r.typeCode + ")");
  const auto row = "仪表 " + r.meterName + " 第" + std::to_string(line) + "行 " + r.name;
  for (const auto& text : {meter, meter + " 紧随同名仪表，读回时并入前一个仪表", row})
    if (std::find(list.begin(), list.end(), text) != list.end()) return true;
  return false;
}

// `listed(i)`: the export said row i would not read back. Every other stored
// row must come back as itself, the rows in their stored order.
template <typename Listed>
void ExpectReadBack(const std::vector<catalogue::ExportRow>& stored, const std::vector<catalogue::ExportRow>& back,
                    Listed listed, const std::vector<std::string>& list = {}) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (listed(i)) continue;
    while (at < back.size() && !SameRow(stored[i], back[at])) ++at;
    if (at == back.size()) {
      std::fprintf(stderr, "stored row %zu does not read back and is not listed: %s\n", i, Text(stored[i]).c_str());
      for (const auto& row : back)
        if (row.name == stored[i].name) std::fprintf(stderr, "read back: %s\n", Text(row).c_str());
      for (const auto& text : list) std::fprintf(stderr, "listed: %s\n", text.c_str());
      std::abort();
    }
    ++at;
  }
}

}  // namespace libraryrows
