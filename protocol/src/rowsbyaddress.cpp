#include "protocol/rowsbyaddress.h"

#include <algorithm>

#include "protocol/commstate.h"
#include "protocol/numbertext.h"

namespace protocol {

std::span<const int> RowsByAddress::Rows(std::int64_t address) {
  if (!made_) {
    made_ = true;
    std::vector<std::pair<std::int64_t, int>> entries;
    const int rows = w_.Grid.Rows();
    entries.reserve(static_cast<std::size_t>(std::max(rows - 1, 0)));
    for (int row = 1; row < rows; ++row) entries.emplace_back(ReadHexSigned(ParamAddress(w_, row)), row);
    std::sort(entries.begin(), entries.end());
    addresses_.reserve(entries.size());
    rows_.reserve(entries.size());
    for (const auto& [a, row] : entries) {
      addresses_.push_back(a);
      rows_.push_back(row);
    }
  }
  const auto [first, last] = std::equal_range(addresses_.begin(), addresses_.end(), address);
  return std::span<const int>(rows_).subspan(static_cast<std::size_t>(first - addresses_.begin()),
                                             static_cast<std::size_t>(last - first));
}

}  // namespace protocol
