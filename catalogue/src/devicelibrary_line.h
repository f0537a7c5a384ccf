// One parameter line of a device-library file, taken apart as the import
// reads it; the export reads its own lines back with it.
#pragma once

#include <string_view>

#include "catalogue/parameterfiles.h"

namespace catalogue {

enum class AddressRule {
  Ordinary,    // 长度 the width digit, 地址 "0" and the three address digits
  WholeField,  // 长度 2, 地址 the four characters as written (code 51)
  Older,       // the older form: 地址 the three address digits as they stand
};

struct ParameterLineResult {
  bool endsBlock = false;      // the line holds the word END
  bool named = false;          // a name was found: the line stores a row
  bool controlInName = false;  // the name carries a control character
  bool addressFault = false;   // address field not four hex digits
  bool decimalFault = false;   // 小数点 not hexadecimal
  bool zeroInValue = false;    // a value that would be stored holds a zero byte
  ImportedParameter parameter;  // without its running number
};

// `line` has passed the replacements already.
ParameterLineResult ParseParameterLine(std::string_view line, AddressRule rule);

}  // namespace catalogue
