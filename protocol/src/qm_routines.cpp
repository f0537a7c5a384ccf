// QM read requests and write frames. A QM frame is a line of ASCII
// characters: "@", the address digits, the command and its data, two check
// characters (XOR or additive sum of everything after "@"), CR.
#include "qm_routines.h"

#include <algorithm>

#include "ascii_support.h"
#include "protocol/checkcodes.h"
#include "protocol/codings.h"
#include "protocol/commstate.h"
#include "protocol/hexframe.h"
#include "protocol/numbertext.h"
#include "protocol/protocoltable.h"

namespace protocol {
namespace {

using ascii::Cell;
using ascii::Contains;
using ascii::From;
using ascii::LastRow;
using ascii::RowInGrid;

enum class QmCheck { Xor, Sum };

// The check kind also decides the RE and W layouts of the additive variant.
std::string FrameOf(const CommConnect& w, std::string_view command, QmCheck check) {
  std::string frame = HexGroup('@') + w.AddressCode + ascii::FrameTextOf(command);
  if (check == QmCheck::Xor)
    MakeCRCWordQm(frame);
  else
    MakeCRCWordQmTwo(frame);
  frame += HexGroup('\r');
  return frame;
}

// The RE address field: the additive variant sends "0" in place of the
// address column's first character.
std::string ReAddress(std::string_view address, QmCheck check) {
  return check == QmCheck::Xor ? std::string(address) : "0" + std::string(From(address, 1));
}

// One-row RE read (commands 40 and 50). False when the grid has no row to ask.
bool BuildRowRead(CommConnect& w, QmCheck check, std::string& command) {
  const auto& col = w.Columns;
  if (w.CurrentRow >= w.Grid.Rows() || w.CurrentRow < w.FirstParamRow) FindNextReadRow(w);
  // Address 0000 is the meter's command row, not a parameter to read.
  if (check == QmCheck::Xor && Cell(w, w.CurrentRow, col.address) == "0000") FindNextReadRow(w);
  if (!RowInGrid(w, w.CurrentRow)) return false;
  w.Window().KeepRowVisible();
  w.Grid.SetTextMatrix(w.CurrentRow, col.reValue, "");
  const std::string& width = Cell(w, w.CurrentRow, col.width);
  command = "RE" + ReAddress(Cell(w, w.CurrentRow, col.address), check) + "0" +
            std::string(width.substr(0, 1));
  return true;
}

// Block RE read (command 60) of adjacent rows of one attribute.
bool BuildBlockRead(CommConnect& w, QmBuilderMemory& memory, QmCheck check,
                    std::string& command) {
  const auto& col = w.Columns;
  if (w.CurrentRow >= w.Grid.Rows() || w.CurrentRow < w.FirstParamRow) FindNextReadRow(w);
  if (!RowInGrid(w, w.CurrentRow)) return false;
  w.Grid.SetTextMatrix(w.CurrentRow, col.reValue, "");

  std::int64_t bytes = ReadHexSigned(Cell(w, w.CurrentRow, col.width));
  memory.blockAttribute = Cell(w, w.CurrentRow, col.attribute);
  int limit = static_cast<int>(ascii::LeadingNumber(w.ConDataNub));
  if (check == QmCheck::Xor && w.Check2) limit = ascii::RandomBelow(w, limit);
  memory.blockLimit = limit;

  for (int i = w.CurrentRow + 1; i <= LastRow(w); ++i) {
    const std::int64_t expected = ReadHexUnsigned(Cell(w, i - 1, col.address)) +
                                  ReadHexSigned(Cell(w, i - 1, col.width));
    if (static_cast<std::int64_t>(ReadHexUnsigned(Cell(w, i, col.address))) != expected ||
        !Contains(Cell(w, i, col.attribute), memory.blockAttribute))
      break;
    const std::int64_t width = ReadHexSigned(Cell(w, i, col.width));
    // The byte count travels as two hex digits: a block stops at 255 bytes
    // rather than send a three-digit count that would shift the frame.
    if (bytes + width > 0xFF) break;
    bytes += width;
    if (bytes >= limit) break;
  }
  command = "RE" + ReAddress(Cell(w, w.CurrentRow, col.address), check) + HexText(bytes, 2);
  return true;
}

void BuildQmRead(CommConnect& w, QmBuilderMemory& memory, QmCheck check) {
  RedrawPause pause(w.Grid);
  std::string command;
  bool built = false;
  if (w.CommandCode > kSearchOffset) {
    // A search asks every address for its dynamic data, whatever the command.
    memory.plainCommand = "RD";
    command = memory.plainCommand;
    built = true;
  } else {
    switch (w.CommandCode) {
      case 10:
      case 31:
      case 20:
      case 32: {
        const bool rd = w.CommandCode == 10 || w.CommandCode == 31;
        memory.plainCommand = rd ? "RD" : "RR";
        memory.attributeLetter = rd ? 'D' : 'R';
        if (w.CommandCode == 31) w.CommandCode = 32;
        else if (w.CommandCode == 32) w.CommandCode = 31;
        command = memory.plainCommand;
        built = true;
        for (int row = 1; row <= LastRow(w); ++row) {
          if (Cell(w, row, w.Columns.attribute).find(memory.attributeLetter) != std::string::npos) {
            w.CurrentRow = row;
            break;
          }
        }
        break;
      }
      case 40:
      case 50:
        built = BuildRowRead(w, check, command);
        break;
      case 60:
        built = BuildBlockRead(w, memory, check, command);
        break;
      default:
        // A waiting write frame goes out unchanged; an unknown command sends
        // the previous frame again.
        if (w.CommandCode > kWritePendingOffset) w.CommandCode -= kWritePendingOffset;
        break;
    }
  }
  if (!built) return;
  w.RequestText = FrameOf(w, command, check);
  if (check == QmCheck::Xor && w.ProtocolCode == QmXorProtocol) {
    // Code 13 puts the characters 00 between the check code and CR.
    w.RequestText.insert(w.RequestText.size() - 3, HexGroup('0') + HexGroup('0'));
  }
}

// Data-format code of a QM parameter's coding by its width text; -1 when the
// width has no coding (the value's characters are then sent as they stand).
int WriteFormatOfWidth(std::string_view width) {
  if (width == "1") return 7;
  if (width == "2") return 0;
  if (width == "4") return 2;
  return -1;
}

// The value code of a write, or nothing (after the refusal) when the value
// cannot be coded.
bool CodeWriteValue(CommConnect& w, int row, int format, std::string& value) {
  if (!ParseDecimal(value)) {
    ascii::RefuseWrite(w, CodingStatus::NotANumber);
    return false;
  }
  if (Cell(w, row, w.Columns.decimals) != "0") ApplyDecimalPoint(w, row, value, false);
  if (format < 0) return true;
  const CodingStatus status = ConvertValueToCode(value, format);
  if (status == CodingStatus::NotANumber || status == CodingStatus::OutOfRange) {
    ascii::RefuseWrite(w, status);
    return false;
  }
  return true;
}

void BuildQmWriteFrame(CommConnect& w, QmCheck check) {
  // A write of another protocol ends any half-done ratio write.
  w.PendingWrite = {};
  const auto& col = w.Columns;
  const int row = w.Grid.Row();
  const std::string address = Cell(w, row, col.address);
  const std::string width = Cell(w, row, col.width);
  std::string value = w.InputText.Text;
  std::string command;

  if (check == QmCheck::Xor && address == "0000") {
    // Command row: W3 and W4 carry no value, W5 a two-byte code.
    if (width == "3" || width == "4") {
      command = "W" + width;
    } else if (width == "5") {
      if (!CodeWriteValue(w, row, 0, value)) return;
      command = "W5" + value;
    } else {
      w.RequestText.clear();
      return;
    }
  } else {
    if (!CodeWriteValue(w, row, WriteFormatOfWidth(width), value)) return;
    command = check == QmCheck::Xor ? "W" + width + address + value
                                    : "W" + address + "0" + width + value;
  }
  // The cell shows the value as typed once it has a frame.
  w.Grid.SetText(w.InputText.Text);
  w.RequestText = FrameOf(w, command, check);
  w.InputText.Visible = false;
}

}  // namespace

void BuildQmRequest(CommConnect& w) { BuildQmRead(w, w.QmRequestMemory, QmCheck::Xor); }

void BuildQmSumRequest(CommConnect& w) { BuildQmRead(w, w.QmSumRequestMemory, QmCheck::Sum); }

void FindNextReadRow(CommConnect& w) {
  RedrawPause pause(w.Grid);
  if (w.CurrentRow > LastRow(w)) w.CurrentRow = w.FirstParamRow;
  for (int row = std::max(w.FirstParamRow, 1); row <= LastRow(w); ++row) {
    const std::string& attribute = Cell(w, row, w.Columns.attribute);
    if ((Contains(attribute, "S") || Contains(attribute, "R")) &&
        Cell(w, row, w.Columns.address) != "0000") {
      w.CurrentRow = row;
      return;
    }
  }
}

void BuildQmWrite(CommConnect& w) { BuildQmWriteFrame(w, QmCheck::Xor); }

void BuildQmSumWrite(CommConnect& w) { BuildQmWriteFrame(w, QmCheck::Sum); }

}  // namespace protocol
