// The log pane's autosave files in a bench's program folder, and the
// exchanges' entries in them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "benchbase.h"
#include "filebytes.h"

namespace cycletest {

// The autosave files of a run, oldest first, as text.
inline std::vector<std::string> SavedLogs(const BenchBase& b) {
  const std::filesystem::path folder = b.Folder() / "自动保存通讯记录";
  std::vector<std::filesystem::path> files;
  if (std::filesystem::exists(folder))
    files.assign(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator{});
  std::sort(files.begin(), files.end());  // named by time and copy number
  std::vector<std::string> texts;
  for (const auto& f : files) texts.push_back(testsupport::FileBytes(f));
  return texts;
}

// How often the entry of exchange k ("第 k 次") stands in a Rich Text log.
inline int EntriesOf(const std::string& rtf, std::int64_t k) {
  const std::string head = "\\u31532? " + std::to_string(k) + " \\u27425?";
  int n = 0;
  for (auto at = rtf.find(head); at != std::string::npos; at = rtf.find(head, at + 1)) ++n;
  return n;
}

// Whether every entry of exchanges 1 to `last` stands in exactly one of
// `logs` from `first` on, and in none before.
inline bool EachEntryOnceFrom(const std::vector<std::string>& logs, int first, int last, std::string& why) {
  for (int k = 1; k <= last; ++k) {
    int saved = 0;
    for (const auto& log : logs) saved += EntriesOf(log, k);
    if (saved != (k >= first ? 1 : 0)) {
      why = "entry " + std::to_string(k) + " saved " + std::to_string(saved) + " times";
      return false;
    }
  }
  return true;
}

}  // namespace cycletest
