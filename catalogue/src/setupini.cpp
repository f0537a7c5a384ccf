#include <algorithm>
#include <string>

#include "catalogue/database.h"
#include "drivertext.h"
#include "primitives/blanks.h"
#include "protocol/codepage.h"

namespace catalogue {

using primitives::TrimBlanks;

namespace {

// A value goes between braces, a closing brace inside it doubled, so that
// no ";" in it can end it early and add an attribute. Drivers differ in
// which values they take braced (the PostgreSQL driver only the password),
// so a plain value goes bare: it cannot add an attribute either way.
std::string Braced(std::string_view value) {
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  out += '}';
  return out;
}

bool IsPlain(std::string_view value) {
  return value.find_first_of(";{}") == std::string_view::npos &&
         (value.empty() || (value.front() != ' ' && value.back() != ' '));
}

std::string Quoted(std::string_view value) {
  return IsPlain(value) ? std::string(value) : Braced(value);
}

constexpr std::string_view kWindowsSqlServerDriver = "SQL Server";

}  // namespace

std::string SetupLineValue(std::string_view line) {
  const auto blank = line.find(' ');
  std::string_view value = blank == std::string_view::npos ? line : line.substr(blank + 1);
  // A zero byte ends the value, as it ends the text an ODBC driver reads:
  // left inside, it would cut off every attribute after it.
  value = value.substr(0, value.find('\0'));
  return std::string(TrimBlanks(value));
}

std::optional<SetupIni> ParseSetupIni(std::string_view bytes, SetupIniLines lines) {
  const std::string text = protocol::codepage::ToUtf8(bytes);
  std::vector<std::string> values;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    values.push_back(SetupLineValue(line));
    start = end + 1;
  }
  if (lines == SetupIniLines::FirstFour) values.resize(std::max<std::size_t>(values.size(), 4));
  else if (values.size() < 5) return std::nullopt;

  SetupIni setup;
  setup.server = values[0];
  setup.user = values[1];
  setup.password = values[2];
  setup.database = values[3];
  setup.driver = values.size() > 5 && !values[5].empty() ? values[5] : DefaultOdbcDriver();
  return setup;
}

std::optional<std::string> RegisteredDriverName(std::string_view driver, std::span<const std::string> registered) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& name : registered)
    if (!name.empty() && std::equal(name.begin(), name.end(), driver.begin(), driver.end(),
                                    [&](char a, char b) { return lower(a) == lower(b); }))
      return name;
  return std::nullopt;
}

std::string WithoutPasswordAttribute(std::string text) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  constexpr std::string_view kKey = "pwd=";
  for (std::size_t at = 0; at + kKey.size() <= text.size(); ++at) {
    if (!std::equal(kKey.begin(), kKey.end(), text.begin() + static_cast<std::ptrdiff_t>(at),
                    [&](char a, char b) { return a == lower(b); }))
      continue;
    const std::size_t value = at + kKey.size();
    std::size_t end = value;
    if (end < text.size() && text[end] == '{') {
      // A braced value ends at a single "}"; "}}" is a brace inside it.
      for (++end; end < text.size(); ++end) {
        if (text[end] != '}') continue;
        if (end + 1 < text.size() && text[end + 1] == '}') ++end;
        else break;
      }
      end = std::min(end + 1, text.size());
    } else {
      end = std::min(text.find(';', value), text.size());
    }
    text.replace(value, end - value, "***");
    at = value + 2;
  }
  return text;
}

std::string DefaultOdbcDriver() {
#ifdef _WIN32
  return std::string(kWindowsSqlServerDriver);
#else
  return "FreeTDS";
#endif
}

std::string NetworkConnectionText(const SetupIni& setup) {
  std::string_view host = setup.server;
  std::string_view port;
  if (setup.driver != kWindowsSqlServerDriver) {
    const auto comma = host.rfind(',');
    if (comma != std::string_view::npos) {
      port = TrimBlanks(host.substr(comma + 1));
      host = TrimBlanks(host.substr(0, comma));
    }
  }
  // The driver and the password always go braced; every driver reads them so.
  std::string text = "driver=" + Braced(setup.driver) + ";Server=" + Quoted(host);
  if (!port.empty()) text += ";Port=" + Quoted(port);
  text += ";uid=" + Quoted(setup.user) + ";pwd=" + Braced(setup.password) +
          ";database=" + Quoted(setup.database);
  return text;
}

}  // namespace catalogue
