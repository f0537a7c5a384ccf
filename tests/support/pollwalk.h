// A meter in the test process that answers every read frame of the main
// program's protocol codes, and a run of polls through the request builders
// and the reply dispatch against it: what rows the polls asked for.
//
// The replies are composed here from the protocols' frame layouts, with
// check codes computed here (CRC-16/Modbus, LRC, QM XOR and sum, the OKTAV
// word), not by the routines under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fakewindow.h"
#include "paramrows.h"
#include "protocol/hexframe.h"
#include "protocol/protocoltable.h"

namespace testsupport {

// Reply frame text to a request frame text; empty: the meter stays silent.
using MeterPeer = std::function<std::string(std::string_view request)>;

namespace walk {

inline std::string Hex2(unsigned value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

inline std::vector<std::uint8_t> BytesOf(std::string_view frameText) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t k = 0; k < protocol::FrameByteCount(frameText); ++k) {
    const int b = protocol::FrameByteAt(frameText, k);
    if (b >= 0) bytes.push_back(static_cast<std::uint8_t>(b));
  }
  return bytes;
}

inline std::string TextOf(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (auto b : bytes) text += " " + Hex2(b);
  return text;
}

inline std::string CharactersOf(std::string_view frameText) {
  std::string characters;
  for (auto b : BytesOf(frameText)) characters += static_cast<char>(b);
  return characters;
}

inline std::uint16_t Crc16(const std::vector<std::uint8_t>& bytes) {
  std::uint16_t crc = 0xFFFF;
  for (auto b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

inline unsigned HexValue(std::string_view digits) {
  unsigned value = 0;
  for (char c : digits) value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c & ~0x20) - 'A' + 10);
  return value;
}

// Modbus-ASCII check characters: two's complement of the byte sum of the hex
// pairs, or (the custom form) of the character codes.
inline std::string AsciiLrc(std::string_view body, bool ofCharacters) {
  unsigned sum = 0;
  if (ofCharacters)
    for (unsigned char c : body) sum += c;
  else
    for (std::size_t i = 0; i + 1 < body.size(); i += 2) sum += HexValue(body.substr(i, 2));
  return Hex2((256 - sum % 256) % 256);
}

}  // namespace walk

// A Modbus-RTU meter: function 03 and 04 reads of 1 to 125 registers,
// answered with their register numbers as values. Asking for no register
// is a test failure.
inline std::string RtuPeerAnswer(std::string_view request) {
  const auto r = walk::BytesOf(request);
  if (r.size() != 8 || (r[1] != 0x03 && r[1] != 0x04)) return {};
  const unsigned reg = r[2] * 256u + r[3];
  const unsigned count = r[4] * 256u + r[5];
  EXPECT_GE(count, 1u) << "a request for no register: " << request;
  if (count == 0 || count > 125) return {};
  std::vector<std::uint8_t> reply{r[0], r[1], static_cast<std::uint8_t>(2 * count)};
  for (unsigned k = 0; k < count; ++k) {
    reply.push_back(static_cast<std::uint8_t>((reg + k) >> 8));
    reply.push_back(static_cast<std::uint8_t>(reg + k));
  }
  const auto crc = walk::Crc16(reply);
  reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  reply.push_back(static_cast<std::uint8_t>(crc >> 8));
  return walk::TextOf(reply);
}

// A Modbus-ASCII meter of code 21 (`custom` false) or 22: reads of 1 or more
// registers, four value characters per register.
inline std::string AsciiPeerAnswer(std::string_view request, bool custom) {
  const std::string c = walk::CharactersOf(request);
  const std::size_t fieldEnd = c.size() - 4;  // check characters, CR, LF
  if (c.size() < 9 || c[0] != ':' || c.substr(3, 2) != "03") return {};
  const unsigned count = walk::HexValue(std::string_view(c).substr(fieldEnd - (custom ? 2 : 4), custom ? 2 : 4));
  EXPECT_GE(count, 1u) << "a request for no register: " << c;
  if (count == 0 || count > 125) return {};
  std::string data;
  for (unsigned k = 0; k < count; ++k) data += custom ? "0212" : "0064";
  const std::string body = c.substr(1, 2) + "03" + walk::Hex2(2 * count) + data;
  return protocol::HexByteText(":" + body + walk::AsciiLrc(body, custom) + "\r\n");
}

// A QM meter of code 11, 12 (`sum`) or 13 (`trailer` "00"): RE reads.
inline std::string QmPeerAnswer(std::string_view request, bool sum, std::string_view trailer) {
  const std::string c = walk::CharactersOf(request);
  const auto re = c.find("RE");
  if (c.empty() || c[0] != '@' || re == std::string::npos || c.size() < re + 8) return {};
  const unsigned bytes = walk::HexValue(std::string_view(c).substr(re + 6, 2));
  EXPECT_GE(bytes, 1u) << "a request for no byte: " << c;
  std::string data;
  for (unsigned k = 0; k < bytes; ++k) data += "01";
  const std::string body = c.substr(1, re - 1) + "RE" + data;
  return protocol::HexByteText("@" + body + QmCheckCode(body, sum) + std::string(trailer) + "\r");
}

// An OKTAV meter: ten bytes, its check word by the requests' rule.
inline std::string OktavPeerAnswer(std::string_view request) {
  const auto r = walk::BytesOf(request);
  if (r.size() != 8 || r[0] < 128) return {};
  const std::uint16_t value = 0x0102;
  const auto sum = static_cast<std::uint16_t>((r[0] - 128) + 256 * r[3] + value + r[2]);
  return walk::TextOf({0x34, 0x12, 0xFF, 0xFF, 0x05, 0x06, static_cast<std::uint8_t>(value & 0xFF),
                       static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(sum & 0xFF),
                       static_cast<std::uint8_t>(sum >> 8)});
}

// The meter of a main-program protocol code.
inline MeterPeer PeerFor(int protocolCode) {
  switch (protocolCode) {
    case 11: return [](std::string_view r) { return QmPeerAnswer(r, false, ""); };
    case 12: return [](std::string_view r) { return QmPeerAnswer(r, true, ""); };
    case 13: return [](std::string_view r) { return QmPeerAnswer(r, false, "00"); };
    case 21: return [](std::string_view r) { return AsciiPeerAnswer(r, false); };
    case 22: return [](std::string_view r) { return AsciiPeerAnswer(r, true); };
    // Nothing judges code 23's replies: any bytes are its meter's answer.
    case 23: return [](std::string_view) { return std::string(" 3A 30 31"); };
    case 41: return OktavPeerAnswer;
    default: return RtuPeerAnswer;
  }
}

// The rows each poll of a run asked for.
struct PollWalk {
  std::vector<std::pair<int, int>> asked;  // first row and row count, per frame sent
  std::vector<std::string> frames;
  std::set<int> Covered() const {
    std::set<int> rows;
    for (const auto& [first, count] : asked)
      for (int r = first; r < first + count; ++r) rows.insert(r);
    return rows;
  }
};

// `polls` polls as the cycle makes them: the request builder, the frame out,
// the peer's reply (or silence), the dispatch.
inline PollWalk WalkPolls(Bench& b, int polls, const MeterPeer& peer) {
  PollWalk walk;
  for (int i = 0; i < polls; ++i) {
    b.w.CommState = protocol::kCommWaiting;
    protocol::BuildRequestFor(b.w);
    if (b.w.RequestText.empty()) continue;
    b.window.SendRequest();
    walk.frames.push_back(b.w.RequestText);
    walk.asked.emplace_back(b.w.AskedRow, b.w.AskedRows);
    b.w.ReplyText = peer(b.w.RequestText);
    if (!b.w.ReplyText.empty()) b.w.CommState = protocol::kCommNextPoll;
    protocol::CheckReplyFor(b.w);
  }
  return walk;
}

// The property of the row cycle: within `polls` polls every row of
// `readable` (ascending) is asked for, and after the last of them the first
// is asked for again. No frame asks for an empty row.
inline void ExpectWalksEveryRow(Bench& b, const std::vector<int>& readable, int polls, const MeterPeer& peer) {
  const PollWalk walk = WalkPolls(b, polls, peer);
  ASSERT_FALSE(readable.empty());
  const std::set<int> covered = walk.Covered();
  for (int row : readable) EXPECT_TRUE(covered.count(row)) << "row " << row << " never asked for";
  for (int row : covered)
    EXPECT_TRUE(std::find(readable.begin(), readable.end(), row) != readable.end()) << "row " << row << " asked for";
  // The poll that asks for the last row is followed by one that asks for the first.
  bool wrapped = false;
  for (std::size_t i = 0; i + 1 < walk.asked.size() && !wrapped; ++i) {
    const auto& [first, count] = walk.asked[i];
    wrapped = first + count - 1 >= readable.back() && walk.asked[i + 1].first == readable.front();
  }
  EXPECT_TRUE(wrapped) << "the cycle did not come back to row " << readable.front();
}

}  // namespace testsupport
