// The rows of a whole catalogue's export, kept in blocks: half a million
// rows never ask for one piece of memory of their total size (some 150 MB),
// which the system would hand out fresh and fault in page by page, where
// blocks reuse what the program has freed before.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "catalogue/parameterfiles.h"

namespace catalogue {

class ExportRows {
 public:
  void push_back(ExportRow&& row) {
    if (blocks_.empty() || blocks_.back().size() == kBlockRows) {
      blocks_.emplace_back();
      blocks_.back().reserve(kBlockRows);
    }
    blocks_.back().push_back(std::move(row));
  }
  std::size_t size() const { return blocks_.empty() ? 0 : (blocks_.size() - 1) * kBlockRows + blocks_.back().size(); }
  const ExportRow& operator[](std::size_t i) const { return blocks_[i / kBlockRows][i % kBlockRows]; }

 private:
  static constexpr std::size_t kBlockRows = 2048;  // about half a megabyte
  std::vector<std::vector<ExportRow>> blocks_;
};

// WriteDeviceLibrary and WriteOlderDeviceLibrary of rows kept so.
std::string WriteDeviceLibrary(const ExportRows& rows, std::vector<std::string>* notReadBack,
                               std::span<const ReplacementPair> replacements);
std::string WriteOlderDeviceLibrary(const ExportRows& rows, std::vector<std::string>* notReadBack,
                                    std::span<const ReplacementPair> replacements);

}  // namespace catalogue
