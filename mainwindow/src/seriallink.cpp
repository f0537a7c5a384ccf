/*
 * Reads and writes the serial settings text "baud,parity,data bits,stop bits", and maps port names
 * to devices. ParsePortSettings accepts what PortSettingsText writes. PortDevice and
 * NormalisedPortName both rely on ComPortNumber to read a COMn name.
 */
#include "mainwindow/seriallink.h"

#include <cctype>
#include <vector>

#include "primitives/blanks.h"
#include "protocol/commstate.h"

namespace mainwindow {

using primitives::TrimBlanks;

namespace {

std::vector<std::string_view> SplitCommas(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto comma = text.find(',', start);
    // On the last part, comma is npos and comma - start stays huge, so substr takes the rest:
    // "9600,,8" gives three parts with an empty middle one, and an empty text gives one empty
    // part.
    parts.push_back(TrimBlanks(text.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

}  // namespace

std::optional<PortSettings> ParsePortSettings(std::string_view text) {
  const auto parts = SplitCommas(text);
  if (parts.size() != 4 || parts[1].size() != 1) return std::nullopt;
  PortSettings s;
  const auto baud = protocol::WholeNumber(parts[0]);
  const auto bits = protocol::WholeNumber(parts[2]);
  if (!baud || *baud < 1 || *baud > 4'000'000 || !bits || *bits < 4 || *bits > 8)
    return std::nullopt;
  s.baud = static_cast<int>(*baud);
  s.dataBits = static_cast<int>(*bits);
  // The parity letter is upper-cased, so "9600,e,8,1" gives 'E'.
  s.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(parts[1][0])));
  if (std::string_view("NOEMS").find(s.parity) == std::string_view::npos) return std::nullopt;
  if (parts[3] != "1" && parts[3] != "1.5" && parts[3] != "2") return std::nullopt;
  s.stopBits = std::string(parts[3]);
  return s;
}

std::string PortSettingsText(const PortSettings& s) {
  return std::to_string(s.baud) + "," + s.parity + "," + std::to_string(s.dataBits) + "," +
         s.stopBits;
}

std::optional<int> ComPortNumber(std::string_view portName) {
  portName = TrimBlanks(portName);
  // At least one character must follow the letters COM.
  if (portName.size() < 4) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(portName[i])) != "COM"[i]) return std::nullopt;
  const auto n = protocol::WholeNumber(portName.substr(3));
  if (!n || *n < 1 || *n > 255) return std::nullopt;
  return static_cast<int>(*n);
}

std::optional<std::string> PortDevice(std::string_view portName, std::string_view comDevicePrefix) {
  portName = TrimBlanks(portName);
  // A name starting with '/' is used as the device path as it stands.
  if (!portName.empty() && portName.front() == '/') return std::string(portName);
  const auto n = ComPortNumber(portName);
  if (!n) return std::nullopt;
  // Device numbers count from zero, so "COM3" with prefix P gives P followed by 2.
  return std::string(comDevicePrefix) + std::to_string(*n - 1);
}

std::string NormalisedPortName(std::string_view portName) {
  portName = TrimBlanks(portName);
  // Any case is accepted and written in upper case: "com3" becomes "COM3".
  if (const auto n = ComPortNumber(portName)) return "COM" + std::to_string(*n);
  return std::string(portName);
}

}  // namespace mainwindow
