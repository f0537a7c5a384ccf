// The rows of a whole catalogue's export, their texts kept side by side in
// blocks: half a million rows never ask for one piece of memory of their
// total size, which the system would hand out fresh and fault in page by
// page, and a row costs its texts and a few offsets rather than eight
// strings of its own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/parameterfiles.h"

namespace catalogue {

// An export row's fields, as views.
struct ExportRowView {
  std::string_view name;
  std::string_view combinedAddress;
  std::string_view decimalPoint;
  std::string_view attribute;
  std::string_view lowerLimit;
  std::string_view upperLimit;
  std::string_view meterName;
  std::string_view typeCode;
  std::int32_t meterId = 0;
};

inline ExportRowView ViewOf(const ExportRow& row) {
  return {row.name,       row.combinedAddress, row.decimalPoint, row.attribute, row.lowerLimit,
          row.upperLimit, row.meterName,       row.typeCode,     row.meterId};
}

class ExportRows {
 public:
  static constexpr std::size_t kTexts = 8;  // ExportRow's texts, in its order

  void Add(const std::array<std::string_view, kTexts>& texts, std::int32_t meterId) {
    std::size_t size = 0;
    for (const auto text : texts) size += text.size();
    char* to = Room(size);
    Stored row{to, {}, meterId};
    std::size_t end = 0;
    for (std::size_t t = 0; t < kTexts; ++t) {
      texts[t].copy(to + end, texts[t].size());
      end += texts[t].size();
      row.ends[t] = static_cast<std::uint32_t>(end);
    }
    if (rows_.empty() || rows_.back().size() == kBlockRows) {
      rows_.emplace_back();
      rows_.back().reserve(kBlockRows);
    }
    rows_.back().push_back(row);
  }
  std::size_t size() const { return rows_.empty() ? 0 : (rows_.size() - 1) * kBlockRows + rows_.back().size(); }
  ExportRowView operator[](std::size_t i) const {
    const Stored& row = rows_[i / kBlockRows][i % kBlockRows];
    auto text = [&](std::size_t t) {
      const std::uint32_t begin = t == 0 ? 0 : row.ends[t - 1];
      return std::string_view(row.text + begin, row.ends[t] - begin);
    };
    return {text(0), text(1), text(2), text(3), text(4), text(5), text(6), text(7), row.meterId};
  }

 private:
  // Room for `size` bytes of one row's texts.
  char* Room(std::size_t size) {
    if (size > kTextBlock) {
      large_.push_back(std::make_unique_for_overwrite<char[]>(size));
      return large_.back().get();
    }
    if (texts_.empty() || kTextBlock - used_ < size) {
      texts_.push_back(std::make_unique_for_overwrite<char[]>(kTextBlock));
      used_ = 0;
    }
    char* at = texts_.back().get() + used_;
    used_ += size;
    return at;
  }

  struct Stored {
    const char* text;                         // the row's texts, one after the other
    std::array<std::uint32_t, kTexts> ends;   // where each ends
    std::int32_t meterId;
  };
  static constexpr std::size_t kBlockRows = 4096;        // some 200 kB of rows
  static constexpr std::size_t kTextBlock = 256 * 1024;  // some 4,000 rows' texts
  std::vector<std::vector<Stored>> rows_;
  std::vector<std::unique_ptr<char[]>> texts_;
  std::vector<std::unique_ptr<char[]>> large_;  // a row's texts longer than a block
  std::size_t used_ = 0;                        // of the last text block
};

// WriteDeviceLibrary and WriteOlderDeviceLibrary of rows kept so.
std::string WriteDeviceLibrary(const ExportRows& rows, std::vector<std::string>* notReadBack,
                               std::span<const ReplacementPair> replacements);
std::string WriteOlderDeviceLibrary(const ExportRows& rows, std::vector<std::string>* notReadBack,
                                    std::span<const ReplacementPair> replacements);

}  // namespace catalogue
