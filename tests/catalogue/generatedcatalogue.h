// Random catalogues in the form the import stores them: upper-case names
// without blanks (but for the colon rule's), hex addresses, values that
// fill or overrun their columns, both address rules. A catalogue written
// out and read back must come back row for row.
#pragma once

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "catalogue/parameterfiles.h"

namespace catalogue::testing {

class CatalogueGenerator {
 public:
  explicit CatalogueGenerator(std::uint32_t seed) : random_(seed) {}

  std::vector<ImportedMeter> Meters(int meterCount, int maxParameters) {
    std::vector<ImportedMeter> meters;
    std::set<std::string> names;
    std::int32_t parameterId = 0;
    for (int m = 1; m <= meterCount; ++m) {
      ImportedMeter meter;
      meter.meterId = m;
      do meter.name = MeterName();
      while (!names.insert(meter.name).second);
      meter.typeCode = Pick(kProtocolCodes) + Digits(2) + Digits(2);
      const bool wholeField = meter.typeCode.starts_with("51");
      const int count = Number(1, maxParameters);
      for (int k = 0; k < count; ++k) {
        ImportedParameter p = Parameter(wholeField);
        p.id = ++parameterId;
        meter.parameters.push_back(std::move(p));
      }
      meters.push_back(std::move(meter));
    }
    return meters;
  }

 private:
  static constexpr const char* kProtocolCodes[] = {"11", "12", "13", "21", "22", "23", "31", "32",
                                                   "33", "34", "35", "41", "42", "51", "99"};
  // Characters of names: Chinese, letters that are not hex digits, and
  // digits and marks; hex letters come in only where no four hex digits can
  // line up (the reader would take them for the address).
  static constexpr const char* kNameChars[] = {"温", "度", "压", "力", "流", "量", "上", "下", "限",
                                               "报", "警", "值", "G", "H", "K", "P", "V", "X",
                                               "Z", "1", "7", "_", "-", "#", ".", "%", "A", "F"};
  // Stored forms of names the colon rule has aligned.
  static constexpr const char* kColonNames[] = {"H:    温度", "ABC:  D", "PQRST:V", "AL1:  上限"};
  static constexpr const char* kAttributes[] = {"R", "RW", "W", "S", "RWRWRW", "RWXYZ12", "只读"};

  int Number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  template <std::size_t N>
  std::string Pick(const char* const (&list)[N]) {
    return list[static_cast<std::size_t>(Number(0, static_cast<int>(N) - 1))];
  }

  std::string Digits(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>('0' + Number(0, 9));
    return out;
  }

  std::string Hex(int n) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < n; ++i) out += kHex[Number(0, 15)];
    return out;
  }

  // A name that reads back: no run of four hex digits, no word END, and not
  // made of digits alone (a line number would swallow them).
  std::string Name(int maxChars) {
    for (;;) {
      std::string name;
      const int length = Number(1, maxChars);
      int hexRun = 0;
      bool digitsOnly = true;
      for (int i = 0; i < length; ++i) {
        std::string c = Pick(kNameChars);
        const bool hex = c.size() == 1 && std::isxdigit(static_cast<unsigned char>(c[0]));
        hexRun = hex ? hexRun + 1 : 0;
        if (hexRun == 4) {
          c = "G";
          hexRun = 0;
        }
        if (i == 0 && c.size() == 1 && std::isdigit(static_cast<unsigned char>(c[0]))) c = "温";
        digitsOnly = false;
        name += c;
      }
      if (!digitsOnly && name.find("END") == std::string::npos) return name;
    }
  }

  std::string MeterName() { return Name(8) + (Number(0, 1) ? " " + Name(6) : "") + (Number(0, 3) ? "" : "/B"); }

  std::string Number12() {
    switch (Number(0, 4)) {
      case 0: return "-1999.000001";  // fills its 12 columns
      case 1: return "-" + Digits(Number(1, 15));
      case 2: return Digits(Number(1, 3)) + "." + Digits(Number(1, 10));
      case 3: return Digits(12);
      default: return Digits(Number(1, 5));
    }
  }

  ImportedParameter Parameter(bool wholeField) {
    ImportedParameter p;
    p.name = Number(0, 9) == 0 ? Pick(kColonNames) : Name(Number(0, 4) ? 10 : 30);
    if (wholeField) {
      p.width = "2";
      p.address = Hex(4);
    } else {
      p.width = Digits(1);
      p.address = "0" + Hex(3);
    }
    if (Number(0, 9) == 0) {  // name and address only
      p.lowerLimit = "-1999";
      p.upperLimit = "9999";
      return p;
    }
    p.decimalPoint = Number(0, 3) ? Hex(Number(1, 2)) : Hex(Number(5, 8));
    p.attribute = Pick(kAttributes);
    p.lowerLimit = Number12();
    p.upperLimit = Number12();
    return p;
  }

  std::mt19937 random_;
};

}  // namespace catalogue::testing
