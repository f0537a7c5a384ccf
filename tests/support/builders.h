// Small builders of configuration trees for the collector tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model.h"

namespace trellantest {

// Each spec becomes one value of the meter built by MakeMeter; decimals defaults to 0 and the name
// to "v" when a test leaves them out.
struct ValueSpec {
  std::int32_t code;
  std::int32_t flags;
  std::int32_t decimals = 0;
  std::string name = "v";
};

// Values are added to the meter in the order given, one per spec.
inline std::unique_ptr<trellan::CMeter> MakeMeter(int type, int address, const std::vector<ValueSpec>& values,
                                                  std::string name = "M") {
  auto m = std::make_unique<trellan::CMeter>();
  m->DeviceType = type;
  m->BusAddress = address;
  m->Name = std::move(name);
  for (const auto& wanted : values) {
    auto v = std::make_unique<trellan::CMeterValue>();
    v->RegisterCode = wanted.code;
    v->ValueFlags = wanted.flags;
    v->DecimalsRegister = wanted.decimals;
    v->Name = wanted.name;
    m->AddValue(std::move(v));
  }
  return m;
}

inline std::unique_ptr<trellan::CStation> MakeStation(int number) {
  auto s = std::make_unique<trellan::CStation>();
  s->StationNumber = number;
  return s;
}

// The bytes of a text as hex pairs with blanks, for readable failures.
inline std::string Hex(const std::string& bytes) {
  // Each byte gives two digits, high half first: 0x4A gives '4' then 'A', so "AB" comes out as "41
  // 42".
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace trellantest
