// QM read requests and write frames. A QM frame is a line of ASCII
// characters: "@", the address digits, the command and its data, two check
// characters (XOR or additive sum of everything after "@"), CR.
#include "protocol/qm_routines.h"

#include <algorithm>

#include "protocol/ascii_support.h"
#include "protocol/checkcodes.h"
#include "protocol/codings.h"
#include "protocol/commstate.h"
#include "protocol/hexframe.h"
#include "protocol/numbertext.h"
#include "protocol/protocoltable.h"

namespace protocol {
namespace {

// The grid and text steps every character-protocol routine uses.
using namespace ascii;

enum class QmCheck { Xor, Sum };

// The check kind also decides the RE and W layouts of the additive variant.
std::string FrameOf(const CommConnect& w, std::string_view command, QmCheck check, const QmForm& form) {
  std::string frame = HexGroup('@') + w.AddressCode + ascii::FrameTextOf(command);
  if (form.head) frame += form.head(w);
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

// Whether an RE read may ask for grid row `row`: every row with an address,
// whatever its attribute, but (with `skipCommandRow`) not the command row at
// 0000.
bool Askable(const CommConnect& w, int row, bool skipCommandRow) {
  const std::string address = ParamAddress(w, row);
  return !address.empty() && !(skipCommandRow && address == "0000");
}

// Moves CurrentRow to the row an RE read asks for: CurrentRow itself while it
// lies among the parameter rows (from FirstParamRow to the last row), else
// the first readable row (FindNextReadRow). A row that cannot be asked for is
// passed over for the next one that can, and past the last row the cycle
// starts again. False when the grid has no row to ask for.
//
// The command row at 0000: the first readable row is never one, for every
// code of a form that has command rows; the additive variant (code 12) has
// no command of its own there and still asks such a row when the cycle
// stands on it.
bool PickReadRow(CommConnect& w, QmCheck check, const QmForm& form) {
  const bool chooseSkips = form.commandRow;
  const bool askSkips = form.commandRow && check == QmCheck::Xor;
  if (w.CurrentRow >= w.Grid.Rows() || w.CurrentRow < w.FirstParamRow) FindNextReadRow(w, chooseSkips);
  for (int pass = 0; pass < 2; ++pass) {
    for (int row = std::max(w.CurrentRow, 1); row <= LastRow(w); ++row) {
      if (Askable(w, row, askSkips)) {
        w.CurrentRow = row;
        return true;
      }
    }
    w.CurrentRow = w.Grid.Rows();
    FindNextReadRow(w, chooseSkips);
  }
  return false;
}

// One-row RE read (commands 40 and 50). False when the grid has no row to ask.
bool BuildRowRead(CommConnect& w, QmCheck check, const QmForm& form, std::string& command) {
  const auto& col = w.Columns;
  if (!PickReadRow(w, check, form)) return false;
  w.Window().KeepRowVisible();
  w.Grid.SetTextMatrix(w.CurrentRow, col.reValue, "");
  const std::string width = ParamWidth(w, w.CurrentRow);
  command = "RE" + ReAddress(ParamAddress(w, w.CurrentRow), check) + "0" +
            std::string(width.substr(0, 1));
  NoteReadFrame(w, w.CurrentRow, 1);
  return true;
}

// Block RE read (command 60) of adjacent rows of one attribute.
bool BuildBlockRead(CommConnect& w, QmBuilderMemory& memory, QmCheck check, const QmForm& form,
                    std::string& command) {
  const auto& col = w.Columns;
  if (!PickReadRow(w, check, form)) return false;
  w.Grid.SetTextMatrix(w.CurrentRow, col.reValue, "");
  int rows = 1;

  std::int64_t bytes = ReadHexSigned(ParamWidth(w, w.CurrentRow));
  memory.blockAttribute = Cell(w, w.CurrentRow, col.attribute);
  int limit = static_cast<int>(ascii::LeadingNumber(w.ConDataNub));
  if (check == QmCheck::Xor && w.Check2) limit = ascii::RandomBelow(w, limit);
  memory.blockLimit = limit;

  for (int i = w.CurrentRow + 1; i <= LastRow(w); ++i) {
    const std::int64_t expected = ReadHexUnsigned(ParamAddress(w, i - 1)) +
                                  ReadHexSigned(ParamWidth(w, i - 1));
    if (static_cast<std::int64_t>(ReadHexUnsigned(ParamAddress(w, i))) != expected ||
        !Contains(Cell(w, i, col.attribute), memory.blockAttribute))
      break;
    const std::int64_t width = ReadHexSigned(ParamWidth(w, i));
    // The byte count travels as two hex digits: a block stops at 255 bytes
    // rather than send a three-digit count that would shift the frame.
    if (bytes + width > 0xFF) break;
    bytes += width;
    ++rows;
    if (bytes >= limit) break;
  }
  command = "RE" + ReAddress(ParamAddress(w, w.CurrentRow), check) + HexText(bytes, 2);
  NoteReadFrame(w, w.CurrentRow, rows);
  return true;
}

void BuildQmRead(CommConnect& w, QmBuilderMemory& memory, QmCheck check, const QmForm& form) {
  RedrawPause pause(w.Grid);
  std::string command;
  bool built = false;
  if (!w.CommandCode.NormalPolling()) {
    // A search asks every address for its dynamic data, whatever the command.
    memory.plainCommand = "RD";
    command = memory.plainCommand;
    built = true;
    NoteReadFrame(w, w.CurrentRow, 0);  // RD and RR read no row of the cycle
  } else if (w.CommandCode.WriteMarked()) {
    // A waiting write frame goes out unchanged (the poll takes the mark off).
  } else {
    const int c = w.CommandCode.Command();
    switch (c) {
      case 10:
      case 31:
      case 20:
      case 32: {
        const bool rd = c == 10 || c == 31;
        memory.plainCommand = rd ? "RD" : "RR";
        memory.attributeLetter = rd ? 'D' : 'R';
        if (c == 31) w.CommandCode.SetCommand(32);
        else if (c == 32) w.CommandCode.SetCommand(31);
        command = memory.plainCommand;
        built = true;
        for (int row = 1; row <= LastRow(w); ++row) {
          if (Cell(w, row, w.Columns.attribute).find(memory.attributeLetter) != std::string::npos) {
            w.CurrentRow = row;
            break;
          }
        }
        NoteReadFrame(w, w.CurrentRow, 0);
        break;
      }
      case 40:
      case 50:
        built = BuildRowRead(w, check, form, command);
        break;
      case 60:
        built = BuildBlockRead(w, memory, check, form, command);
        break;
      default:
        // An unknown command sends the previous frame again.
        break;
    }
  }
  if (!built) return;
  w.RequestText = FrameOf(w, command, check, form);
  if (check == QmCheck::Xor && w.ProtocolCode == QmXorProtocol) {
    // Code 13 puts the characters 00 between the check code and CR.
    w.RequestText.insert(w.RequestText.size() - 3, HexGroup('0') + HexGroup('0'));
  }
}

// The value code of a write, or nothing (after the refusal) when the value
// cannot be coded.
bool CodeWriteValue(CommConnect& w, int row, std::string_view width, const QmForm& form,
                    std::string& value) {
  if (!ParseDecimal(value)) {
    ascii::RefuseWrite(w, CodingStatus::NotANumber);
    return false;
  }
  if (Cell(w, row, w.Columns.decimals) != "0") {
    RowsByAddress rows(w);
    form.scale(w, row, value, false, rows);
  }
  const CodingStatus status = form.encode(value, width);
  if (status == CodingStatus::NotANumber || status == CodingStatus::OutOfRange) {
    ascii::RefuseWrite(w, status);
    return false;
  }
  return true;
}

void BuildQmWriteFrame(CommConnect& w, QmCheck check, const QmForm& form) {
  // A write of another protocol ends any half-done ratio write.
  w.PendingWrite = {};
  const int row = w.Grid.Row();
  const std::string address = ParamAddress(w, row);
  const std::string width = ParamWidth(w, row);
  std::string value = w.InputText.Text;
  std::string command;

  if (check == QmCheck::Xor && form.commandRow && address == "0000") {
    // Command row: W3 and W4 carry no value, W5 a two-byte code.
    if (width == "3" || width == "4") {
      command = "W" + width;
    } else if (width == "5") {
      // The command's code is always two bytes.
      if (!CodeWriteValue(w, row, "2", form, value)) return;
      command = "W5" + value;
    } else {
      w.RequestText.clear();
      return;
    }
  } else {
    if (!CodeWriteValue(w, row, width, form, value)) return;
    command = check == QmCheck::Xor ? "W" + width + address + value
                                    : "W" + address + "0" + width + value;
  }
  // The cell shows the value as typed once it has a frame.
  w.Grid.SetText(w.InputText.Text);
  w.RequestText = FrameOf(w, command, check, form);
  w.InputText.Visible = false;
}

}  // namespace

void BuildQmRequest(CommConnect& w) { BuildQmRequest(w, MainQmForm()); }

void BuildQmRequest(CommConnect& w, const QmForm& form) {
  BuildQmRead(w, w.QmRequestMemory, QmCheck::Xor, form);
}

void BuildQmSumRequest(CommConnect& w) {
  BuildQmRead(w, w.QmSumRequestMemory, QmCheck::Sum, MainQmForm());
}

void FindNextReadRow(CommConnect& w) { FindNextReadRow(w, true); }

void FindNextReadRow(CommConnect& w, bool skipCommandRow) {
  RedrawPause pause(w.Grid);
  if (w.CurrentRow > LastRow(w)) w.CurrentRow = w.FirstParamRow;
  for (int row = std::max(w.FirstParamRow, 1); row <= LastRow(w); ++row) {
    const std::string& attribute = Cell(w, row, w.Columns.attribute);
    if ((Contains(attribute, "S") || Contains(attribute, "R")) && Askable(w, row, skipCommandRow)) {
      w.CurrentRow = row;
      return;
    }
  }
}

void BuildQmWrite(CommConnect& w) { BuildQmWrite(w, MainQmForm()); }

void BuildQmWrite(CommConnect& w, const QmForm& form) { BuildQmWriteFrame(w, QmCheck::Xor, form); }

void BuildQmSumWrite(CommConnect& w) { BuildQmWriteFrame(w, QmCheck::Sum, MainQmForm()); }

}  // namespace protocol
