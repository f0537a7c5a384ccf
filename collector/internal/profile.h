// The library's private profile file "Trellan.INI": sections of key=value
// lines in code page 936, like every text file of the library. Missing
// files, sections and keys give the defaults. Callers pass UTF-8 texts.
// The file is kept as its bytes: a save changes the lines of the keys set
// and nothing else, so lines a person or another program wrote (bytes that
// are no GBK text among them) stay as they were.
#pragma once

#include <string>
#include <vector>

namespace trellan {

class ProfileFile {
 public:
  // Reads the file now; changes stay in memory until Save.
  explicit ProfileFile(std::string path);
  std::string GetString(const std::string& section, const std::string& key, const std::string& fallback) const;
  int GetInt(const std::string& section, const std::string& key, int fallback) const;
  void SetString(const std::string& section, const std::string& key, const std::string& value);
  void SetInt(const std::string& section, const std::string& key, int value) {
    SetString(section, key, std::to_string(value));
  }
  // Replaces the file whole (safefile); false, the old file kept, when that
  // failed or the file is write-protected.
  bool Save() const;

 private:
  // A line's bytes as read (code page 936) and the end it had: CR LF, LF,
  // or none for a last line without one.
  struct Line {
    std::string text;
    std::string end;
  };
  std::string path_;
  std::vector<Line> lines_;
};

}  // namespace trellan
