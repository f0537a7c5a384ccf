// The parameter grid's rows by the register their address cell names.
//
// A decoder that fills many rows of one reply looks up, for each row with
// decimal places, the row whose address is that row's "小数点" field. A walk
// over the grid per row makes a reply of n rows into a grid of n rows cost
// n² steps (an RR answer of 2,000 rows: 4 million); the decoder instead looks
// up this index, which is made again only after an address changed, and
// each look-up is then a binary search.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace protocol {

class CommConnect;

class RowsByAddress {
 public:
  // Rows 1 to the last of `w`'s grid; the index kept in `w` is checked at
  // the first look-up (made again when an address changed since), and holds
  // for this object's look-ups while no address cell changes.
  explicit RowsByAddress(const CommConnect& w) : w_(w) {}

  // The rows whose address reads as `address` (as ReadHexSigned reads the
  // cell), top to bottom.
  std::span<const int> Rows(std::int64_t address);

 private:
  const CommConnect& w_;
  bool made_ = false;
};

}  // namespace protocol
