// Scaling of a value text by a power of ten and its fixed-decimals form,
// shared by the decoders that show a parameter with its decimal places.
#pragma once

#include <string>

namespace protocol {

class CommConnect;

// value x 10^-power (divide) or x 10^power, written with exactly `decimals`
// digits after the point (0: the general number form); a result that starts
// with "." or "-." gets its "0". Nothing when the value is not a number.
bool ScaleDecimalText(std::string& value, double power, bool divide, int decimals);

// A leading "." becomes "0.", a leading "-." becomes "-0.".
void AddLeadingZero(std::string& value);

// The decimal-place rule of the parameter grid for row `row`: column 5 holds
// either the decimal places or the register of a row whose name holds
// "小数点" or "虚拟" and whose column 8 holds the places; up to 4 places scale
// and format the value, more leave it in its general form.
void ScaleByDecimalPlaces(CommConnect& w, int row, std::string& value, bool divide);

}  // namespace protocol
