// Setup.ini, and the connection text made of its values. The text is read
// back here as an ODBC driver reads it (attributes "key=value" split at ";",
// a value in braces with "}}" for a closing brace, the text ending at its
// first zero byte), and must hold exactly the attributes the lines give: no
// value can add, drop or change another attribute.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/database.h"

namespace {

struct Attribute {
  std::string key;
  std::string value;
};

std::optional<std::vector<Attribute>> ReadConnectionText(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<Attribute> attributes;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto equals = text.find('=', i);
    if (equals == std::string_view::npos) return std::nullopt;
    Attribute a{std::string(text.substr(i, equals - i)), {}};
    i = equals + 1;
    if (i < text.size() && text[i] == '{') {
      for (++i;; ++i) {
        if (i >= text.size()) return std::nullopt;  // an open brace never closed
        if (text[i] == '}') {
          if (i + 1 < text.size() && text[i + 1] == '}') {
            a.value += '}';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        a.value += text[i];
      }
      if (i < text.size() && text[i] != ';') return std::nullopt;
    } else {
      const auto semicolon = text.find(';', i);
      const std::size_t end = semicolon == std::string_view::npos ? text.size() : semicolon;
      a.value = std::string(text.substr(i, end - i));
      i = end;
    }
    ++i;  // the ";"
    attributes.push_back(std::move(a));
  }
  return attributes;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

[[noreturn]] void Fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", what, text.c_str());
  std::abort();
}

void CheckConnectionText(const catalogue::SetupIni& setup) {
  const std::string text = catalogue::NetworkConnectionText(setup);
  const auto attributes = ReadConnectionText(text);
  if (!attributes) Fail("a connection text a driver cannot read", text);

  // The server's "host,port" form gives a Port of its own, except to the
  // Windows driver, which reads the comma itself.
  std::string host = setup.server;
  std::string port;
  const auto comma = host.rfind(',');
  if (setup.driver != "SQL Server" && comma != std::string::npos) {
    port = std::string(Trimmed(std::string_view(setup.server).substr(comma + 1)));
    host = std::string(Trimmed(std::string_view(setup.server).substr(0, comma)));
  }
  std::vector<Attribute> expected = {{"driver", setup.driver}, {"Server", host}};
  if (!port.empty()) expected.push_back({"Port", port});
  expected.insert(expected.end(), {{"uid", setup.user}, {"pwd", setup.password}, {"database", setup.database}});

  if (attributes->size() != expected.size()) Fail("attributes added or dropped", text);
  for (std::size_t k = 0; k < expected.size(); ++k)
    if ((*attributes)[k].key != expected[k].key || (*attributes)[k].value != expected[k].value)
      Fail("an attribute changed", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // One line's value: what follows the first blank, or the whole line,
  // without the blanks around it; a zero byte ends it, as it ends the text a
  // driver reads.
  std::string_view line = bytes.substr(0, bytes.find_first_of("\r\n"));
  line = line.substr(0, line.find('\0'));
  const auto blank = line.find(' ');
  if (catalogue::SetupLineValue(line) != Trimmed(blank == std::string_view::npos ? line : line.substr(blank + 1)))
    Fail("a line's value", std::string(line));

  for (auto lines : {catalogue::SetupIniLines::AtLeastFive, catalogue::SetupIniLines::FirstFour}) {
    if (const auto setup = catalogue::ParseSetupIni(bytes, lines)) {
      CheckConnectionText(*setup);
      // Each driver's own reading of the host: the Windows one as well.
      auto windows = *setup;
      windows.driver = "SQL Server";
      CheckConnectionText(windows);
    }
  }
  return 0;
}
