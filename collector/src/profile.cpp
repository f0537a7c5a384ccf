#include "profile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace trellan {
namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool IsSection(const std::string& line, const std::string& section) { return line == "[" + section + "]"; }

}  // namespace

std::string ProfileFile::GetString(const std::string& section, const std::string& key,
                                   const std::string& fallback) const {
  bool inSection = false;
  for (const auto& line : Lines(path_)) {
    if (!line.empty() && line.front() == '[') {
      inSection = IsSection(line, section);
    } else if (inSection && line.rfind(key + "=", 0) == 0) {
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

bool ProfileFile::SetString(const std::string& section, const std::string& key, const std::string& value) {
  auto lines = Lines(path_);
  const std::string entry = key + "=" + value;
  auto at = lines.begin();
  while (at != lines.end() && !IsSection(*at, section)) ++at;
  if (at == lines.end()) {
    lines.push_back("[" + section + "]");
    lines.push_back(entry);
  } else {
    auto end = at + 1;
    while (end != lines.end() && !(!end->empty() && end->front() == '[')) ++end;
    auto found = std::find_if(at + 1, end, [&](const std::string& line) { return line.rfind(key + "=", 0) == 0; });
    if (found != end) {
      *found = entry;
    } else {
      lines.insert(end, entry);
    }
  }
  std::ofstream file(path_, std::ios::trunc);
  for (const auto& line : lines) file << line << "\n";
  return static_cast<bool>(file);
}

}  // namespace trellan
