// The edition's Modbus read requests (options 1, 2 and 3). Their registers
// sit in the "地址" cell behind the width digit; the reads walk the meter's
// parameter rows from row 6 on, or from row 1 for a meter whose parameters
// end above row 6, and start again after the last parameter row, so the
// empty rows that pad the grid are never asked for.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "protocol/ascii_support.h"
#include "edition_routines.h"
#include "flowedition/flowprotocol.h"
#include "protocol/modbusrtu_routines.h"
#include "protocol/checkcodes.h"
#include "protocol/hexframe.h"
#include "protocol/numbertext.h"

namespace flowedition {
namespace {

constexpr int kFirstModbusRow = 6;
// One Modbus read carries at most 125 registers; the second ASCII variant's
// count travels as two hex digits.
constexpr double kMaxReadRegisters = 125;
constexpr double kMaxFifthsCount = 0xFF;

std::optional<std::uint16_t> RegisterOf(const CommConnect& w, int row) {
  return protocol::RegisterOfCell(protocol::ParamAddress(w, row), false);
}

// Where a read of this poll starts: CurrentRow when it names a register, else
// the next row that does, wrapping to the first; 0 when the meter has none. A
// row without a register (empty, the width alone, no hex digits) is passed.
int ReadRow(CommConnect& w) {
  const int first = LastParameterRow(w) >= kFirstModbusRow ? kFirstModbusRow : 1;
  const int row = protocol::PollRow(w, first, [&w](int r) { return RegisterOf(w, r).has_value(); });
  if (row < 0) return 0;
  return w.CurrentRow = row;
}

double WidthOf(const CommConnect& w, int row) { return protocol::ascii::LeadingNumber(protocol::ParamWidth(w, row)); }

// The register count of a block read (command 60): `count` for CurrentRow,
// then each following row whose register follows on from the row before
// (`step` registers further) adds `added`, until ConDataNub is reached; a row
// that would take the count past `most` is left to the next block. `rows`
// gets the number of rows the block covers.
template <typename Step, typename Added>
double BlockCount(CommConnect& w, double count, double most, Step step, Added added, int& rows) {
  rows = 1;
  double limit = protocol::RoundHalfEven(protocol::ascii::LeadingNumber(w.ConDataNub));
  if (w.Check2) limit = protocol::ascii::RandomBelow(w, static_cast<int>(limit));
  for (int i = w.CurrentRow + 1; i <= LastParameterRow(w); ++i) {
    const auto previous = RegisterOf(w, i - 1);
    const auto reg = RegisterOf(w, i);
    if (!previous || !reg || *previous + step(i - 1) != *reg) break;
    const double next = protocol::RoundHalfEven(count + added(i));
    if (next > most) break;
    count = next;
    ++rows;
    if (count >= limit) break;
  }
  return count;
}

enum class ReadKind { Single, Block, None };

// The kind of read a command asks for; a waiting write goes out unchanged.
ReadKind KindOfRead(const CommConnect& w) {
  const int command = w.CommandCode.Command();
  if (!w.CommandCode.NormalPolling()) return ReadKind::Single;
  if (w.CommandCode.WriteMarked()) return ReadKind::None;
  if (command >= 0 && command <= 50) return ReadKind::Single;
  if (command == 60) return ReadKind::Block;
  return ReadKind::None;
}

// The row a read asks for and its register, the row's read value emptied.
// Nothing when no read is due; a row without a register empties the request
// as well, so that nothing goes out.
std::optional<std::pair<int, std::uint16_t>> StartRead(CommConnect& w, ReadKind kind) {
  if (kind == ReadKind::None) return std::nullopt;
  const int row = ReadRow(w);
  const auto reg = row > 0 ? RegisterOf(w, row) : std::nullopt;
  if (!reg) {
    w.RequestText.clear();
    return std::nullopt;
  }
  w.Grid.SetTextMatrix(row, w.Columns.reValue, "");
  return std::pair{row, *reg};
}

// Options 1 and 3: one read of `singleCount` registers, or a block read with
// `blockFunction` of one register per row.
void BuildRtuRead(CommConnect& w, int singleCount, std::uint8_t blockFunction) {
  protocol::RedrawPause pause(w.Grid);
  const ReadKind kind = KindOfRead(w);
  const auto target = StartRead(w, kind);
  if (!target) return;
  const auto [row, reg] = *target;
  std::uint8_t function = 0x03;
  double count = singleCount;
  int rows = 1;
  if (kind == ReadKind::Block) {
    function = blockFunction;
    count = BlockCount(
        w, 1, kMaxReadRegisters, [](int) { return 1; }, [](int) { return 1.0; }, rows);
  }
  w.RequestText = w.AddressCode + protocol::HexGroup(function) + protocol::RegisterGroups(reg) +
                  protocol::RegisterGroups(static_cast<std::uint16_t>(count));
  protocol::AppendCrc16(w.RequestText);
  protocol::NoteReadFrame(w, row, rows);
}

}  // namespace

void BuildModBusRtuRequest(CommConnect& w) { BuildRtuRead(w, 2, 0x03); }

void BuildRecorderRequest(CommConnect& w) { BuildRtuRead(w, 1, 0x04); }

void BuildModBusAsciiRequest(CommConnect& w) {
  protocol::RedrawPause pause(w.Grid);
  const ReadKind kind = KindOfRead(w);
  const auto target = StartRead(w, kind);
  if (!target) return;
  const auto [row, reg] = *target;

  // The first variant counts registers of two bytes (standard Modbus: one at
  // least), the second a fifth of a row's width, so a word row asks for 0;
  // both step from one row to the next by half its width.
  const bool second = UsesSecondAsciiVariant(w.MeterTypeCode);
  const double most = second ? kMaxFifthsCount : kMaxReadRegisters;
  double count = protocol::RoundHalfEven(WidthOf(w, row) / (second ? 5 : 2));
  if (!second) count = std::max(count, 1.0);
  int rows = 1;
  if (kind == ReadKind::Block) {
    const auto half = [&w](int r) { return WidthOf(w, r) / 2; };
    count = second ? BlockCount(w, count, most, half, [&](int r) { return WidthOf(w, r - 1) / 5; }, rows)
                   : BlockCount(w, count, most, half, half, rows);
  }
  const auto n = static_cast<std::int64_t>(std::min(count, most));
  // The second variant names the register by its last two digits.
  const std::string body = second ? w.AddressCode + "03" + protocol::HexText(reg & 0xFF, 2) + protocol::HexText(n, 2)
                                  : w.AddressCode + "03" + protocol::HexText(reg, 4) + protocol::HexText(n, 4);
  const auto lrc = second ? MakeLrcOfCharacters(body) : protocol::MakeLrcModbusAscii(body);
  w.RequestText = protocol::ascii::FrameTextOf(":" + body + lrc + "\r\n");
  protocol::NoteReadFrame(w, row, rows);
}

}  // namespace flowedition
