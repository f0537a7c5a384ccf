/*
 * Holds the profile as a list of lines, each with its text and its own line ending, read once at
 * construction; a missing file leaves the list empty, so every lookup gives its fallback. Section
 * and key names are converted from UTF-8 to GBK to match the stored bytes, and found values are
 * converted back. SetString edits the list in memory; only Save writes it, through
 * safefile::ReplaceFile.
 */
#include "profile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "gbk.h"
#include "safefile/safefile.h"

namespace trellan {
namespace {

bool IsSection(const std::string& line, const std::string& section) { return line == "[" + section + "]"; }
bool IsEntry(const std::string& line, const std::string& key) { return line.rfind(key + "=", 0) == 0; }
bool StartsSection(const std::string& line) { return !line.empty() && line.front() == '['; }

}  // namespace

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {
  std::ifstream file(path_, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // Split at LF, which no byte of a GBK character is: a trail byte is 40 to FE.
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t lf = bytes.find('\n', at);
    Line line;
    line.text = bytes.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
    if (lf != std::string::npos) {
      line.end = "\n";
      if (!line.text.empty() && line.text.back() == '\r') {
        line.text.pop_back();
        line.end = "\r\n";
      }
    }
    lines_.push_back(std::move(line));
    at = lf == std::string::npos ? bytes.size() : lf + 1;
  }
}

std::string ProfileFile::GetString(const std::string& section, const std::string& key,
                                   const std::string& fallback) const {
  const std::string gbkSection = Utf8ToGbk(section);
  const std::string gbkKey = Utf8ToGbk(key);
  bool inSection = false;
  for (const auto& line : lines_) {
    // Any header ends the current section. A later header with the same name matches again, and
    // the first matching key in file order wins.
    if (StartsSection(line.text)) {
      inSection = IsSection(line.text, gbkSection);
    } else if (inSection && IsEntry(line.text, gbkKey)) {
      // The value is everything after "key=", untrimmed: "Port= COM3" gives " COM3".
      return GbkToUtf8(line.text.substr(gbkKey.size() + 1));
    }
  }
  return fallback;
}

int ProfileFile::GetInt(const std::string& section, const std::string& key, int fallback) const {
  const std::string text = GetString(section, key, "");
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // strtol stops at the first non-digit, so "12abc" gives 12. "abc" leaves end at the start and
  // gives the fallback, as does a value outside the 32-bit range.
  return text.empty() || end == text.c_str() || value < INT32_MIN || value > INT32_MAX ? fallback
                                                                                         : static_cast<int>(value);
}

void ProfileFile::SetString(const std::string& section, const std::string& key, const std::string& value) {
  const std::string gbkSection = Utf8ToGbk(section);
  const std::string gbkKey = Utf8ToGbk(key);
  const Line entry{gbkKey + "=" + Utf8ToGbk(value), "\r\n"};
  auto at = std::find_if(lines_.begin(), lines_.end(), [&](const Line& l) { return IsSection(l.text, gbkSection); });
  if (at == lines_.end()) {
    // A missing section is appended at the end of the file together with the new entry.
    lines_.push_back({"[" + gbkSection + "]", "\r\n"});
    lines_.push_back(entry);
    return;
  }
  // The section runs to the next header or the end, so a new key goes right after the section's
  // last line.
  auto end = std::find_if(at + 1, lines_.end(), [](const Line& l) { return StartsSection(l.text); });
  auto found = std::find_if(at + 1, end, [&](const Line& l) { return IsEntry(l.text, gbkKey); });
  if (found != end) {
    found->text = entry.text;  // the line keeps its own end
  } else {
    lines_.insert(end, entry);
  }
}

bool ProfileFile::Save() const {
  // Lines the dialog did not set go back as they were read, byte for byte,
  // whatever they hold; a last line without an end gets one only when a
  // line follows it now.
  std::string bytes;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    bytes += line.text;
    bytes += line.end.empty() && i + 1 < lines_.size() ? std::string("\r\n") : line.end;
  }
  return !safefile::ReplaceFile(path_, bytes);
}

}  // namespace trellan
