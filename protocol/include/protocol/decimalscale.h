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

}  // namespace protocol
