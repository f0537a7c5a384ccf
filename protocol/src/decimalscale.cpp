#include "decimalscale.h"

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
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, scaled);
    value = buffer;
  }
  AddLeadingZero(value);
  return true;
}

void ScaleByDecimalPlaces(CommConnect& w, int row, std::string& value, bool divide) {
  if (value.empty()) return;
  RedrawPause pause(w.Grid);
  const auto& c = w.Columns;
  const std::string& places = w.Grid.TextMatrix(row, c.decimals);
  const auto wanted = ReadHexSigned(places);

  int source = -1;
  for (int j = 1; j < w.Grid.Rows(); ++j) {
    if (ReadHexSigned(w.Grid.TextMatrix(j, c.address)) == wanted &&
        !w.Grid.TextMatrix(j, c.computed).empty()) {
      source = j;
      break;
    }
  }
  bool placesRow = false;
  if (source > 0) {
    const std::string& name = w.Grid.TextMatrix(source, c.name);
    placesRow = name.find("小数点") != std::string::npos || name.find("虚拟") != std::string::npos;
  }
  if (placesRow) {
    const auto d = ParseDecimal(w.Grid.TextMatrix(source, c.computed));
    if (d && *d >= 0 && *d < 5) {
      ScaleDecimalText(value, std::floor(*d), divide, static_cast<int>(*d));
    } else if (const auto number = ParseDecimal(value)) {
      value = NumberText(*number);
    }
  } else if (wanted >= 0 && wanted <= 4) {
    ScaleDecimalText(value, static_cast<double>(wanted), divide, static_cast<int>(wanted));
  }
  AddLeadingZero(value);
}

}  // namespace protocol
