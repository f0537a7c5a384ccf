// Parameter rows, meter addresses and QM check codes shared by the protocol
// and window tests.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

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
