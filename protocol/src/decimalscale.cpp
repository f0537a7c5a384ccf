/*
 * Rescales a decimal value text in place by a power of ten, writing it with fixed decimals or in
 * the general number form.
 */
#include "protocol/decimalscale.h"

#include <cmath>
#include <cstdio>

#include "protocol/commstate.h"
#include "protocol/numbertext.h"

namespace protocol {

void AddLeadingZero(std::string& value) {
  if (value.starts_with('.')) value.insert(0, "0");
  else if (value.starts_with("-.")) value.insert(1, "0");
}

bool ScaleDecimalText(std::string& value, double power, bool divide, int decimals) {
  const auto number = ParseDecimal(value);
  if (!number) return false;
  const double factor = std::pow(10.0, power);
  const double scaled = divide ? *number / factor : *number * factor;
  if (decimals <= 0) {
    value = NumberText(scaled);
  } else {
    char buffer[64];
    // For example, "5" divided by power 1 gives 0.5, which is written as "0.50" for two decimals.
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, scaled);
    value = buffer;
  }
  AddLeadingZero(value);
  return true;
}

}  // namespace protocol
