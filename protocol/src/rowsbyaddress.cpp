#include "protocol/rowsbyaddress.h"

#include <algorithm>

#include "protocol/commstate.h"
#include "protocol/numbertext.h"

namespace protocol {

std::span<const int> RowsByAddress::Rows(std::int64_t address) {
  AddressIndexMemory& index = w_.AddressIndex;
  if (!made_) {
    made_ = true;
    // Made again only when an address (or, where the width stands in front
    // of the address, a width) changed since it was last made: a reply of
    // ten rows with decimals would otherwise read and sort every row's
    // address at every poll.
    const auto& c = w_.Columns;
    const std::uint64_t addressStamp = w_.Grid.ColumnStamp(c.address);
    const std::uint64_t widthStamp = w_.Grid.ColumnStamp(c.width);
    if (!index.made || index.addressStamp != addressStamp || index.widthStamp != widthStamp || !(index.columns == c)) {
      std::vector<std::pair<std::int64_t, int>> entries;
      const int rows = w_.Grid.Rows();
      entries.reserve(static_cast<std::size_t>(std::max(rows - 1, 0)));
      for (int row = 1; row < rows; ++row) entries.emplace_back(ReadHexSigned(ParamAddress(w_, row)), row);
      std::sort(entries.begin(), entries.end());
      index.addresses.clear();
      index.rows.clear();
      index.addresses.reserve(entries.size());
      index.rows.reserve(entries.size());
      for (const auto& [a, row] : entries) {
        index.addresses.push_back(a);
        index.rows.push_back(row);
      }
      index.made = true;
      index.addressStamp = addressStamp;
      index.widthStamp = widthStamp;
      index.columns = c;
    }
  }
  const auto [first, last] = std::equal_range(index.addresses.begin(), index.addresses.end(), address);
  return std::span<const int>(index.rows).subspan(static_cast<std::size_t>(first - index.addresses.begin()),
                                                  static_cast<std::size_t>(last - first));
}

}  // namespace protocol
