// Modbus-ASCII read requests (codes 21, 22, 23) and the write of code 21.
// A frame is ":" + hex-digit body + check code + CR LF, writes included: a
// meter built to the Modbus standard takes a frame as whole only at its LF,
// and the meters that answer the reads already receive CR LF.
#include "protocol/modbusascii_routines.h"

#include <algorithm>
#include <cmath>

#include "protocol/ascii_support.h"
#include "protocol/checkcodes.h"
#include "protocol/commstate.h"
#include "protocol/numbertext.h"

namespace protocol {
namespace {

// The grid and text steps every character-protocol routine uses.
using namespace ascii;

enum class Variant { Standard, Custom01, Custom02 };

// The request builders treat rows 6 and on as parameter rows.
constexpr int kFirstModbusRow = 6;

// The number the first character of an address text shows (code 22's step).
double FirstCharacterNumber(std::string_view address) {
  return ascii::LeadingNumber(address.substr(0, 1));
}

void BuildRead(CommConnect& w, Variant variant) {
  RedrawPause pause(w.Grid);
  const auto& col = w.Columns;
  const int command = w.CommandCode.Command();
  bool block = false;
  if (!w.CommandCode.NormalPolling()) {
    block = false;
  } else if (w.CommandCode.WriteMarked()) {
    // A waiting write frame goes out as it is (the poll takes the mark off).
    return;
  } else if (command >= 0 && command <= 50) {
    block = false;
  } else if (command == 60) {
    block = true;
  } else {
    return;
  }

  // Rows with a register and a width; empty rows are passed over.
  const int row = PollRow(w, kFirstModbusRow, [&](int r) {
    const std::string address = ParamAddress(w, r);
    return !address.empty() && ascii::IsHexText(address) && ascii::LeadingNumber(ParamWidth(w, r)) > 0;
  });
  if (row < 0) {
    w.RequestText.clear();  // no parameter row to ask for
    return;
  }
  w.CurrentRow = row;
  w.Grid.SetTextMatrix(w.CurrentRow, col.reValue, "");
  int rowsAsked = 1;

  std::string body;
  if (variant == Variant::Custom02 && !block) {
    body = w.AddressCode + "030110";
  } else {
    const bool custom = variant == Variant::Custom01;
    const std::string address = ParamAddress(w, w.CurrentRow);
    const double length = ascii::LeadingNumber(ParamWidth(w, w.CurrentRow));
    // Every read asks for one register at least.
    double count = std::max(1.0, RoundHalfEven(length / (custom ? 5 : 2)));
    if (block) {
      double limit = RoundHalfEven(ascii::LeadingNumber(w.ConDataNub));
      if (w.Check2) limit = ascii::RandomBelow(w, static_cast<int>(limit));
      for (int i = w.CurrentRow + 1; i <= LastRow(w); ++i) {
        // Code 22 takes the previous row's width from its address cell's
        // first character.
        const std::string& previousCell = Cell(w, i - 1, col.address);
        const double step = custom ? FirstCharacterNumber(previousCell) / 2 : length / 2;
        if (static_cast<double>(ReadHexUnsigned(From(ParamAddress(w, i - 1), 1))) + step !=
            static_cast<double>(ReadHexUnsigned(ParamAddress(w, i))))
          break;
        // A row taken adds its own registers (code 21 assumes every row as
        // wide as the first).
        const double added = custom ? FirstCharacterNumber(previousCell) / 5 : step;
        count = RoundHalfEven(count + added);
        ++rowsAsked;
        if (count >= limit) break;
      }
    }
    const auto registers = static_cast<std::int64_t>(count);
    body = custom ? w.AddressCode + "03" + std::string(From(address, 2)) + HexText(registers, 2)
                  : w.AddressCode + "030" + std::string(From(address, 1)) + HexText(registers, 4);
  }
  // Code 22 sums the characters; the others take the Modbus LRC.
  const std::string lrc = variant == Variant::Custom01 ? MakeLrcOfCharacters(body) : MakeLrcModbusAscii(body);
  w.RequestText = ascii::FrameTextOf(":" + body + lrc + "\r\n");
  NoteReadFrame(w, w.CurrentRow, rowsAsked);
}

std::string WriteFrame(const CommConnect& w, std::string_view registerText, std::string_view data) {
  const std::string body = w.AddressCode + "06" + std::string(registerText) + std::string(data);
  return ascii::FrameTextOf(":" + body + MakeLrcModbusAscii(body) + "\r\n");
}

}  // namespace

void BuildModBusAsciiRequest(CommConnect& w) { BuildRead(w, Variant::Standard); }

void BuildModBusAsciiCustom01Request(CommConnect& w) { BuildRead(w, Variant::Custom01); }

void BuildModBusAsciiCustom02Request(CommConnect& w) { BuildRead(w, Variant::Custom02); }

void BuildModBusAsciiWrite(CommConnect& w) {
  BuildModBusAsciiWrite(w, [](std::string_view) { return std::string(kRatioFirstHalfMessage); });
}

void BuildModBusAsciiWrite(CommConnect& w, std::string (*ratioMessage)(std::string_view rowName)) {
  const auto& col = w.Columns;
  const int row = w.Grid.Row();
  const std::string typed = w.InputText.Text;
  const std::string address = ParamAddress(w, row);
  const bool ratio = Contains(Cell(w, row, col.name), "变比");

  const auto number = ParseDecimal(typed);
  if (!number) {
    w.PendingWrite = {};
    ascii::RefuseWrite(w, CodingStatus::NotANumber);
    return;
  }
  const double places = std::floor(ascii::LeadingNumber(Cell(w, row, col.decimals)));
  const double value = RoundHalfEven(*number * std::pow(10.0, places));
  const int length = static_cast<int>(std::floor(ascii::LeadingNumber(ParamWidth(w, row))));
  // A ratio parameter carries the low 16 bits, one byte per register. Any
  // other value must fit its width, signed or unsigned (32 bits at most).
  const int bytes = ratio ? 2 : std::min(length, 4);
  // A ratio parameter's second half is the next register: none after FFFF.
  const bool noNextRegister = ratio && ReadHexUnsigned(address) >= 0xFFFF;
  if (bytes <= 0 || noNextRegister || value < -std::ldexp(1.0, 8 * bytes - 1) ||
      value > std::ldexp(1.0, 8 * bytes) - 1) {
    w.PendingWrite = {};
    ascii::RefuseWrite(w, CodingStatus::OutOfRange);
    return;
  }
  w.Grid.SetText(typed);
  const auto scaled = static_cast<std::int64_t>(value);

  if (!ratio) {
    w.PendingWrite = {};
    w.RequestText = WriteFrame(w, address, HexText(scaled, 2 * length));
  } else {
    if (IsPendingSecondWrite(w, row, typed)) {
      w.RequestText = w.PendingWrite.frame;
      w.PendingWrite = {};
    } else {
      w.Window().ShowMessage(ratioMessage(Cell(w, row, col.name)));
      const std::string code = HexText(scaled, 8);
      w.RequestText = WriteFrame(w, address, "00" + code.substr(4, 2));
      // The next register, four digits like every register field.
      const std::string nextRegister = HexText(ReadHexUnsigned(address) + 1, 4);
      HoldSecondWrite(w, row, typed, WriteFrame(w, nextRegister, "00" + code.substr(6, 2)));
    }
  }
  w.InputText.Visible = false;
  w.CommandCode = 60;
}

}  // namespace protocol
