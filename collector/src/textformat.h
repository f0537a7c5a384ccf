// printf-style formatting into a std::string, for the frames' format texts.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace trellan {

[[gnu::format(printf, 1, 2)]] inline std::string Format(const char* format, ...) {
  // Output is cut to 511 characters.
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // An encoding error or empty output gives an empty string; longer output keeps the 511
  // characters that fit.
  return n <= 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n) : sizeof buffer - 1);
}

// Changes only ASCII a-z; other bytes, including multibyte text, pass through.
inline std::string ToUpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace trellan
