// Texts a driver gives back about a connection.
#pragma once

#include <string>

namespace catalogue {

// The text with the value of every "pwd=" attribute (any case, braced or
// plain, as a connection text holds it) replaced by "***"; nothing else in
// the text changes.
std::string WithoutPasswordAttribute(std::string text);

}  // namespace catalogue
