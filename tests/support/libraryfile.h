// Helpers for the device-library tests: file bytes from UTF-8 lines, and a
// compact text of what an import stores, so that expectations read as rows.
#pragma once

#include <iconv.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/parameterfiles.h"
#include "protocol/codepage.h"

namespace catalogue::testing {

// Code-page-936 bytes of the lines, each ended by `eol`.
inline std::string LibraryBytes(const std::vector<std::string>& lines,
                                std::string_view eol = "\r\n") {
  std::string out;
  for (const auto& line : lines) {
    out += protocol::codepage::FromUtf8(line);
    out += eol;
  }
  return out;
}

// A small library in plain ASCII, which is code page 936 text as well.
inline const std::string kAsciiLibrary = "Device  A\r\nType    110101\r\nPV 2A01 1 R\r\nEND\r\n";

// UTF-16 code units of an ASCII text.
inline std::string Utf16(const std::string& ascii, bool bigEndian) {
  std::string out;
  for (char c : ascii) {
    if (bigEndian) out += '\0';
    out += c;
    if (!bigEndian) out += '\0';
  }
  return out;
}

struct FileCase {
  const char* title;
  std::string bytes;
  std::string meter = {};  // the name of the one meter it holds, where it matters
};

// Files an import must refuse before storing anything: no meter in them, or
// not code page 936 text. `goodLines` (UTF-8) are a library that imports.
inline std::vector<FileCase> FilesThatAreNotALibrary(const std::vector<std::string>& goodLines) {
  std::string utf8;
  for (const auto& line : goodLines) utf8 += line + "\r\n";
  return {
      {"empty file", ""},
      {"the wrong file", LibraryBytes({"[SystemSetting]", "CommPort=COM1"})},
      {"CR-only line ends", LibraryBytes(goodLines, "\r")},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + utf8},
      {"UTF-8 without a mark", utf8},
      {"UTF-8 with Latin-1 symbols and Greek beside its Chinese", utf8 + "; 单位 °C ±0.5 µA Ω\r\n"},
      {"UTF-8 cut inside its last character", utf8 + "\xE6\xB8"},
      {"UTF-16 little-endian with a mark", "\xFF\xFE" + Utf16(kAsciiLibrary, false)},
      {"UTF-16 big-endian with a mark", "\xFE\xFF" + Utf16(kAsciiLibrary, true)},
      {"UTF-16 without a mark", Utf16(kAsciiLibrary, false)},
      {"a byte code page 936 does not have", LibraryBytes(goodLines) + "\xFF"},
  };
}

// True when the bytes are valid UTF-8, by the C library's converter (one per
// thread: opening one costs far more than a short conversion).
inline bool IsValidUtf8(const std::string& bytes) {
  struct Converter {
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    ~Converter() {
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
  };
  thread_local Converter converter;
  if (converter.cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv(converter.cd, nullptr, nullptr, nullptr, nullptr);  // the initial state
  std::string in = bytes;
  std::string out(in.size() * 4 + 4, '\0');
  char* src = in.data();
  char* dst = out.data();
  std::size_t srcLeft = in.size(), dstLeft = out.size();
  return iconv(converter.cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1) && srcLeft == 0;
}

// Code-page-936 libraries whose bytes are valid UTF-8 as well, as short
// Chinese names often are: each must import, and say that the file reads as
// UTF-8 too. `deviceType` is the edition's TYPE value.
inline std::vector<FileCase> FilesThatAreAlsoValidUtf8(const std::string& deviceType) {
  std::vector<FileCase> files = {
      {"Device LU-901 实时水位",
       LibraryBytes({"Device LU-901 实时水位", "Type " + deviceType, "001 水位PV 2001 1 R", "002 液位 2002 1 R",
                     "003 状态 2003 0 R", "004 通讯ADDR 2004 0 RW", "END", "DEVICE   END"}),
       "LU-901 实时水位"}};
  for (const char* name : {"液位", "水位", "实时值", "瞬时值", "停止位", "状态", "小时", "模式", "停止", "时", "值",
                           "压强", "水压", "通讯", "实时"})
    files.push_back({name, LibraryBytes({"Device XMT-808", "Type " + deviceType, std::string("001 ") + name + " 2A01 1 R",
                                         "END", "DEVICE   END"}),
                     "XMT-808"});
  return files;
}

// The closing message of an import of a one-meter file whose bytes are
// valid UTF-8 as well: the note naming the meter with its first line beyond
// ASCII as UTF-8 gives it (all of it here: no line of these files is longer
// than a message shows), then the import's own message.
inline std::string NotedMessage(std::string_view fileName, const std::string& bytes, const std::string& meterName,
                                std::string_view message = "数据库重置完毕！") {
  std::size_t number = 1;
  for (std::size_t start = 0; start < bytes.size(); ++number) {
    auto end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    const auto line = bytes.substr(start, end - start);
    if (std::any_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      return std::string(fileName) +
             " 也可按 UTF-8 编码读取，已按 GBK（代码页 936）读取；按 UTF-8 读法不同的仪表：" + meterName + "（第" +
             std::to_string(number) + "行按 UTF-8 读作 " + line + "）\r\n" + std::string(message);
    start = end + 2;
  }
  return std::string(message);
}

// "[name|type|protocol|category|categoryId] p1/width/address/dp/attr/lo/hi; ..."
// with meters separated by newlines.
inline std::string Describe(const ParsedLibrary& library) {
  std::string out;
  for (const auto& m : library.meters) {
    out += "[" + m.name + "|" + m.typeCode + "|" + m.protocolName + "|" + m.category + "|" +
           m.categoryId + "]";
    for (const auto& p : m.parameters)
      out += " " + p.name + "/" + p.width + "/" + p.address + "/" + p.decimalPoint + "/" +
             p.attribute + "/" + p.lowerLimit + "/" + p.upperLimit + ";";
    out += "\n";
  }
  return out;
}

// The rows of the saved query 仪表参数 for a parsed catalogue, in meter and
// parameter order (合成地址 is 长度 followed by 地址).
inline std::vector<ExportRow> ExportRowsOf(const ParsedLibrary& library) {
  std::vector<ExportRow> rows;
  for (const auto& m : library.meters)
    for (const auto& p : m.parameters)
      rows.push_back({p.name, p.width + p.address, p.decimalPoint, p.attribute, p.lowerLimit,
                      p.upperLimit, m.name, m.typeCode, m.meterId});
  return rows;
}

}  // namespace catalogue::testing
