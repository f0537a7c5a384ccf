// The row cycle of every protocol option, as a property: on a grid padded
// below the meter's parameters, a meter that answers every request well is
// asked for its readable rows in order, over and over, and never for a
// padding row. Replies are made here from the protocols' own rules (CRC-16
// of Modbus, the LRC of Modbus-ASCII, the XOR code of QM), not by the
// routines under test.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "editiongrid.h"
#include "protocol/hexframe.h"
#include "protocol/protocoltable.h"

namespace testsupport {
namespace {

using protocol::CommConnect;

constexpr int kPaddedRows = 13;  // the edition's grid is never shorter

std::string Hex2(unsigned value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
  return text;
}

std::vector<std::uint8_t> Bytes(const std::string& frame) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t k = 0; k < protocol::FrameByteCount(frame); ++k)
    bytes.push_back(static_cast<std::uint8_t>(protocol::FrameByteAt(frame, k)));
  return bytes;
}

std::string Characters(const std::string& frame) {
  std::string text;
  for (auto b : Bytes(frame)) text += static_cast<char>(b);
  return text;
}

std::string FrameOf(const std::vector<std::uint8_t>& bytes) {
  std::string frame;
  for (auto b : bytes) frame += " " + Hex2(b);
  return frame;
}

// CRC-16 of Modbus (polynomial A001, start FFFF), low byte first.
void AppendCrc(std::vector<std::uint8_t>& bytes) {
  std::uint16_t crc = 0xFFFF;
  for (auto b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  bytes.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
}

// QM: the XOR of every character after "@".
std::string QmCode(const std::string& text) {
  unsigned x = 0;
  for (char c : text) x ^= static_cast<unsigned char>(c);
  return Hex2(x);
}

// Modbus-ASCII: the two's complement of the sum of the bytes the hex digits spell.
std::string Lrc(const std::string& hexDigits) {
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < hexDigits.size(); i += 2) sum += std::stoul(hexDigits.substr(i, 2), nullptr, 16);
  return Hex2(0x100 - (sum & 0xFF));
}

// The second Modbus-ASCII variant: the sum of the characters, modulo 256.
std::string CharacterSum(const std::string& text) {
  unsigned sum = 0;
  for (char c : text) sum += static_cast<unsigned char>(c);
  return Hex2(sum);
}

// A reply the meter gives to a request of the option, well formed.
std::string Answer(int option, bool secondAscii, const std::string& request) {
  switch (option) {
    case flowedition::QmOption:
    case flowedition::QmMeterKindOption: {
      // "@01RE0" + three address digits + the byte count as two hex digits
      // ("0" and the width for one row): two characters per byte.
      const std::string text = Characters(request);
      const int bytes = std::stoi(text.substr(9, 2), nullptr, 16);
      // A meter of the kind head sends its kind ("04", 流量表) after the data.
      const std::string body = "01RE" + std::string(static_cast<std::size_t>(2 * bytes), '1') +
                               (option == flowedition::QmMeterKindOption ? "04" : "");
      return protocol::HexByteText("@" + body + QmCode(body) + "\r");
    }
    case flowedition::ModBusRtuOption:
    case flowedition::QmTRecorderOption: {
      const auto asked = Bytes(request);
      const int registers = asked[5];
      std::vector<std::uint8_t> reply{asked[0], asked[1], static_cast<std::uint8_t>(2 * registers)};
      for (int i = 0; i < 2 * registers; ++i) reply.push_back(static_cast<std::uint8_t>(i == 2 * registers - 1));
      AppendCrc(reply);
      return FrameOf(reply);
    }
    case flowedition::ModBusAsciiOption: {
      const std::string text = Characters(request);
      if (secondAscii) {
        // ":" + address + "03" + two address digits + count (two hex digits,
        // fifths of the width asked); the meter sends eight decimal digits
        // per count, a lone word (four) for a count of 0.
        const int count = std::stoi(text.substr(7, 2), nullptr, 16);
        const int characters = count == 0 ? 4 : 8 * count;
        const std::string body = text.substr(1, 2) + "03" + Hex2(static_cast<unsigned>(characters / 2)) +
                                 std::string(static_cast<std::size_t>(characters), '0');
        return protocol::HexByteText(":" + body + CharacterSum(body) + "\r\n");
      }
      // ":" + address + "03" + register + count (four hex digits).
      const int registers = std::stoi(text.substr(9, 4), nullptr, 16);
      const std::string body = text.substr(1, 2) + "03" + Hex2(static_cast<unsigned>(2 * registers)) +
                               std::string(static_cast<std::size_t>(4 * registers), '0');
      return protocol::HexByteText(":" + body + Lrc(body) + "\r\n");
    }
    case flowedition::OktavOption:
      return " 19 00 23 00 05 06 F6 FF 00 00";  // the check word is not judged
    default:
      return {};
  }
}

struct Shape {
  int option;
  int parameters;
  bool secondAscii = false;  // option 2 with a type code such as 313
};
void PrintTo(const Shape& s, std::ostream* os) {
  *os << "option " << s.option << (s.secondAscii ? " (second variant)" : "") << ", " << s.parameters << " rows";
}

// The rows a meter of the shape is read from, in order.
std::vector<int> ReadableRows(const Shape& s) {
  int first = 1;
  switch (s.option) {
    case flowedition::ModBusRtuOption:
    case flowedition::ModBusAsciiOption:
    case flowedition::QmTRecorderOption:
      // Row 6 on, as the catalogues lay the registers out; a meter whose
      // parameters end above it is read from its first row.
      first = s.parameters >= 6 ? 6 : 1;
      break;
    case flowedition::OktavOption:
      first = 10;  // rows 6 to 9 take the reply's fixed values
      break;
    case flowedition::SpareOption6:
    case flowedition::SpareOption7:
      return {};
    default:
      break;
  }
  std::vector<int> rows;
  for (int r = first; r <= s.parameters; ++r) rows.push_back(r);
  return rows;
}

// Rows 1 to n, two bytes each at addresses 010, 012, ...; then padding.
void FillWordRows(CommConnect& w, const Shape& s, const char* attribute) {
  std::vector<EditionRow> rows;
  for (int i = 0; i < s.parameters; ++i) {
    char address[16];
    std::snprintf(address, sizeof address, "2%03X", 0x10 + 2 * i);
    rows.push_back({"参数" + std::to_string(i + 1), address, attribute});
  }
  FillGridRows(w, rows, 1);
}

void Prepare(CommConnect& w, const Shape& s, int command) {
  if (w.Grid.Rows() < kPaddedRows) w.Grid.SetRows(kPaddedRows);
  w.FirstParamRow = 1;
  w.MeterTypeCode = s.secondAscii ? "313" : "303";
  w.CommandCode = command;
  w.ConMeterTypeName = "流量表";
}

// One poll answered well; false when nothing went out.
bool PollAnswered(CommConnect& w, const Shape& s) {
  w.CommState = protocol::kCommNextPoll;
  protocol::BuildRequestFor(w);
  if (w.RequestText.empty()) return false;
  w.ReplyText = Answer(s.option, s.secondAscii, w.RequestText);
  protocol::CheckReplyFor(w);
  return true;
}

bool IsQm(int option) { return option == flowedition::QmOption || option == flowedition::QmMeterKindOption; }

class EditionPolling : public testing::TestWithParam<Shape> {};

TEST_P(EditionPolling, AsksForEveryReadableRowInTurnAndNeverForPadding) {
  const Shape s = GetParam();
  EditionBench b(s.option);
  auto& w = b.w;
  FillWordRows(w, s, "RW");
  Prepare(w, s, IsQm(s.option) ? 50 : 10);  // one row per request

  const auto expected = ReadableRows(s);
  const std::size_t polls = 2 * expected.size() + 3;
  std::vector<int> asked;
  for (std::size_t poll = 0; poll < polls; ++poll) {
    const int before = w.CheckErrorCount;
    if (!PollAnswered(w, s)) continue;
    asked.push_back(w.AskedRow);
    ASSERT_GE(w.AskedRow, 1);
    ASSERT_LE(w.AskedRow, s.parameters) << "a padding row was asked for: " << w.RequestText;
    ASSERT_EQ(w.CheckErrorCount, before) << "reply to " << w.RequestText;
  }
  if (expected.empty()) {
    EXPECT_TRUE(asked.empty()) << "an option without a protocol sent a frame";
    return;
  }
  ASSERT_EQ(asked.size(), polls);
  for (std::size_t k = 0; k < polls; ++k)
    EXPECT_EQ(asked[k], expected[k % expected.size()]) << "poll " << k;
}

std::vector<Shape> Shapes() {
  std::vector<Shape> shapes;
  for (int option = 0; option < flowedition::kOptionCount; ++option)
    for (int n : {1, 4, 5, 6, 7, 10, 12, 13, 15}) {
      if (option == flowedition::OktavOption && n < 10) continue;  // no parameter of its own
      shapes.push_back({option, n});
      if (option == flowedition::ModBusAsciiOption) shapes.push_back({option, n, true});
    }
  return shapes;
}

INSTANTIATE_TEST_SUITE_P(AllOptions, EditionPolling, testing::ValuesIn(Shapes()));

// --- block reads (command 60) -----------------------------------------------

// How the rows' registers follow each other: with gaps, one register apart,
// one row's bytes apart, or half a row's bytes apart; widths cycle 4, 2, 1, 2
// (4, 2, 2, 4 for half steps, where a byte row would fall between registers).
enum class Layout { Gapped, Registers, Bytes, HalfWidths };
struct BlockShape {
  Shape shape;
  Layout layout;
};
void PrintTo(const BlockShape& s, std::ostream* os) {
  PrintTo(s.shape, os);
  constexpr const char* kNames[] = {"gapped", "one register apart", "one row's bytes apart", "half a row apart"};
  *os << ", " << kNames[static_cast<int>(s.layout)];
}

void FillBlockRows(CommConnect& w, const BlockShape& s) {
  if (s.layout == Layout::Gapped) return FillWordRows(w, s.shape, "R");
  const bool half = s.layout == Layout::HalfWidths;
  const std::vector<int> widths = half ? std::vector<int>{4, 2, 2, 4} : std::vector<int>{4, 2, 1, 2};
  std::vector<EditionRow> rows;
  int address = 0x100;
  for (int i = 0; i < s.shape.parameters; ++i) {
    const int width = widths[static_cast<std::size_t>(i) % widths.size()];
    char cell[16];
    std::snprintf(cell, sizeof cell, "%d%03X", width, address);
    rows.push_back({"参数" + std::to_string(i + 1), cell, "R"});
    address += s.layout == Layout::Registers ? 1 : half ? width / 2 : width;
  }
  FillGridRows(w, rows, 1);
}

class EditionBlockPolling : public testing::TestWithParam<BlockShape> {};

// A block read goes on from the row after the last one its reply filled:
// every readable row is read in turn, no padding row is asked for, and once
// the last row is read the cycle starts again at the first.
TEST_P(EditionBlockPolling, ReadsEveryRowInTurnAndWraps) {
  const BlockShape bs = GetParam();
  const Shape& s = bs.shape;
  EditionBench b(s.option);
  auto& w = b.w;
  FillBlockRows(w, bs);
  Prepare(w, s, 60);
  const auto& c = w.Columns;
  constexpr const char* kUnread = "-";
  for (int r = 1; r < w.Grid.Rows(); ++r)
    for (int col : {c.reValue, c.readValue, c.computed}) w.Grid.SetTextMatrix(r, col, kUnread);
  const auto read = [&](int r) {
    for (int col : {c.reValue, c.readValue, c.computed}) {
      const std::string& text = At(w, r, col);
      if (!text.empty() && text != kUnread) return true;
    }
    return false;
  };

  const auto expected = ReadableRows(s);
  std::vector<int> starts;
  for (std::size_t poll = 0; poll < expected.size() + 2; ++poll) {
    const int before = w.CheckErrorCount;
    if (!PollAnswered(w, s)) break;
    ASSERT_EQ(w.CheckErrorCount, before) << "reply to " << w.RequestText;
    ASSERT_GE(w.AskedRow, 1);
    ASSERT_LE(w.AskedRow + w.AskedRows - 1, s.parameters) << "a padding row was asked for: " << w.RequestText;
    starts.push_back(w.AskedRow);
    if (starts.size() > 1 && w.AskedRow <= starts[starts.size() - 2]) break;  // wrapped
  }
  if (expected.empty()) {
    EXPECT_TRUE(starts.empty()) << "an option without a protocol sent a frame";
    return;
  }
  ASSERT_GE(starts.size(), 2u) << "the cycle never wrapped";
  EXPECT_EQ(starts.front(), expected.front());
  EXPECT_EQ(starts.back(), expected.front()) << "the cycle did not start again at the first row";
  for (int r : expected) EXPECT_TRUE(read(r)) << "row " << r << " was never read";
}

std::vector<BlockShape> BlockShapes() {
  std::vector<BlockShape> shapes;
  for (const Shape& s : Shapes())
    for (Layout layout : {Layout::Gapped, Layout::Registers, Layout::Bytes, Layout::HalfWidths})
      shapes.push_back({s, layout});
  return shapes;
}

INSTANTIATE_TEST_SUITE_P(AllOptions, EditionBlockPolling, testing::ValuesIn(BlockShapes()));

}  // namespace
}  // namespace testsupport
