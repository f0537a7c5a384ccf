// Text conversion between code page 936 (or its GBK subset), UTF-8 and
// UTF-16LE.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace primitives {

enum class Encoding { Cp936, Gbk, Utf8, Utf16Le };

// One conversion direction. Not to be shared between threads: make one
// where it is used.
class Recoder {
 public:
  Recoder(Encoding to, Encoding from);
  ~Recoder();
  Recoder(const Recoder&) = delete;
  Recoder& operator=(const Recoder&) = delete;

  bool Ok() const;
  // Converts the longest valid start of `in`, appending to `out`; returns
  // the number of input bytes used. Stops before the first sequence that is
  // invalid, incomplete or has no counterpart in the target.
  std::size_t ConvertValid(std::string_view in, std::string& out);
  // The whole of `in`, or false (with `out` as far as it got).
  bool ConvertAll(std::string_view in, std::string& out) { return ConvertValid(in, out) == in.size(); }

 private:
  void* cd_;
};

// The whole text; every `unit` input bytes that cannot be converted become
// `replacement`. Nothing fails: without a converter the text comes back as
// it was.
std::string Recode(Encoding to, Encoding from, std::string_view in, std::string_view replacement,
                   std::size_t unit);

}  // namespace primitives
