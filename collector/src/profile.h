// The library's private profile file "Trellan.INI": sections of key=value
// lines, UTF-8. Missing files, sections and keys give the defaults.
#pragma once

#include <string>

namespace trellan {

class ProfileFile {
 public:
  explicit ProfileFile(std::string path) : path_(std::move(path)) {}
  std::string GetString(const std::string& section, const std::string& key, const std::string& fallback) const;
  int GetInt(const std::string& section, const std::string& key, int fallback) const;
  // False when the file could not be written.
  bool SetString(const std::string& section, const std::string& key, const std::string& value);
  bool SetInt(const std::string& section, const std::string& key, int value) {
    return SetString(section, key, std::to_string(value));
  }

 private:
  std::string path_;
};

}  // namespace trellan
