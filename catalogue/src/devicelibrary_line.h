// One parameter line of a device-library file, taken apart as the import
// reads it; the export reads its own lines back with it.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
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

// Takes each parameter a library gives as it is read: the place its meter
// will have among the meters read, and its line (from 0).
using ParameterTaker = std::function<void(std::size_t meter, std::size_t line, const ImportedParameter& parameter)>;

// ParseDeviceLibrary and ParseOlderDeviceLibrary, handing every parameter to
// `take` instead of keeping it: the meters read hold no parameters, and
// their lines none either. A reading that only looks at each parameter
// once keeps no copy of the library.
ParsedLibrary ParseDeviceLibrary(std::string_view fileBytes, std::span<const Category> categories,
                                 std::span<const ReplacementPair> replacements, const ParameterTaker& take);
ParsedLibrary ParseOlderDeviceLibrary(std::string_view fileBytes, std::span<const ReplacementPair> replacements,
                                      const OlderLibraryForm& form, const ParameterTaker& take);
// The same of a file's text decoded already: `utf8` is what DecodeText
// gives of the file's bytes, which end with a whole character.
ParsedLibrary ParseDecodedDeviceLibrary(std::string_view utf8, std::span<const Category> categories,
                                        std::span<const ReplacementPair> replacements, const ParameterTaker& take);
ParsedLibrary ParseDecodedOlderDeviceLibrary(std::string_view utf8, std::span<const ReplacementPair> replacements,
                                             const OlderLibraryForm& form, const ParameterTaker& take);

}  // namespace catalogue
