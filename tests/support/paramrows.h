// Parameter rows, meter addresses and QM check codes shared by the protocol
// and window tests.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/commstate.h"
#include "protocol/protocoltable.h"

namespace testsupport {

// One row of the parameter grid. The short forms name a register row (a
// two-byte "RW" parameter unless told otherwise); the long form a named row.
struct ParamRow {
  std::string name = "参数";
  std::string address;
  std::string width = "2";
  std::string attribute = "RW";
  std::string decimals = "0";

  ParamRow() = default;
  ParamRow(std::string address_, std::string width_ = "2", std::string decimals_ = "0")
      : address(std::move(address_)), width(std::move(width_)), decimals(std::move(decimals_)) {}
  ParamRow(std::string name_, std::string address_, std::string width_, std::string attribute_,
           std::string decimals_ = "0")
      : name(std::move(name_)),
        address(std::move(address_)),
        width(std::move(width_)),
        attribute(std::move(attribute_)),
        decimals(std::move(decimals_)) {}
};

// Rows firstRow to firstRow + rows.size() - 1 of a parameter grid of `cols`
// columns, the rows before them blank; a row type without a width belongs to
// a layout that keeps it in the address.
template <typename Row>
void LoadGridRows(protocol::CommConnect& w, const std::vector<Row>& rows, int cols, int firstRow = 1) {
  w.Grid.SetCols(cols);
  w.Grid.SetRows(firstRow + static_cast<int>(rows.size()));
  const auto& c = w.Columns;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int r = firstRow + static_cast<int>(i);
    w.Grid.SetTextMatrix(r, c.name, rows[i].name);
    w.Grid.SetTextMatrix(r, c.address, rows[i].address);
    if constexpr (requires { rows[i].width; }) w.Grid.SetTextMatrix(r, c.width, rows[i].width);
    w.Grid.SetTextMatrix(r, c.attribute, rows[i].attribute);
    w.Grid.SetTextMatrix(r, c.decimals, rows[i].decimals);
  }
}

// A register row with every field given, address first.
inline ParamRow RegisterRow(std::string address, std::string width, std::string decimals, std::string attribute,
                            std::string name = "参数") {
  return ParamRow(std::move(name), std::move(address), std::move(width), std::move(attribute), std::move(decimals));
}

// Chooses the protocol code and types the address into the box.
inline void UseAddress(protocol::CommConnect& w, int protocolCode, const std::string& address = "1") {
  w.ProtocolCode = protocolCode;
  w.ConMeterAddr = address;
  protocol::ConMeterAddr_Change(w);
}

// The two check characters of a QM frame over the characters after "@":
// their XOR, or with `sum` their sum modulo 256, as two upper-case hex digits.
inline std::string QmCheckCode(std::string_view afterStart, bool sum = false) {
  unsigned value = 0;
  for (unsigned char c : afterStart) value = sum ? (value + c) & 0xFF : value ^ c;
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// A whole QM frame of characters: "@", the body, its check code, CR.
inline std::string QmFrame(std::string_view body, bool sum = false) {
  return "@" + std::string(body) + QmCheckCode(body, sum) + "\r";
}

}  // namespace testsupport
