#include "profile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "gbk.h"
#include "safefile/safefile.h"

namespace trellan {
namespace {

bool IsSection(const std::string& line, const std::string& section) { return line == "[" + section + "]"; }
bool IsEntry(const std::string& line, const std::string& key) { return line.rfind(key + "=", 0) == 0; }

}  // namespace

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {
  std::ifstream file(path_, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::istringstream text(GbkToUtf8(bytes));
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines_.push_back(line);
  }
}

std::string ProfileFile::GetString(const std::string& section, const std::string& key,
                                   const std::string& fallback) const {
  bool inSection = false;
  for (const auto& line : lines_) {
    if (!line.empty() && line.front() == '[') {
      inSection = IsSection(line, section);
    } else if (inSection && IsEntry(line, key)) {
      return line.substr(key.size() + 1);
    }
  }
  return fallback;
}

int ProfileFile::GetInt(const std::string& section, const std::string& key, int fallback) const {
  const std::string text = GetString(section, key, "");
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  return text.empty() || end == text.c_str() || value < INT32_MIN || value > INT32_MAX ? fallback
                                                                                         : static_cast<int>(value);
}

void ProfileFile::SetString(const std::string& section, const std::string& key, const std::string& value) {
  const std::string entry = key + "=" + value;
  auto at = std::find_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return IsSection(l, section); });
  if (at == lines_.end()) {
    lines_.push_back("[" + section + "]");
    lines_.push_back(entry);
    return;
  }
  auto end = std::find_if(at + 1, lines_.end(), [](const std::string& l) { return !l.empty() && l.front() == '['; });
  auto found = std::find_if(at + 1, end, [&](const std::string& line) { return IsEntry(line, key); });
  if (found != end) {
    *found = entry;
  } else {
    lines_.insert(end, entry);
  }
}

bool ProfileFile::Save() const {
  std::string text;
  for (const auto& line : lines_) text += line + "\r\n";
  return !safefile::ReplaceFile(path_, Utf8ToGbk(text));
}

}  // namespace trellan
