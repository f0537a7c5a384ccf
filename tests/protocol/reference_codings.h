// The value codings as they were before their number text was rewritten for
// speed: the reference the rewrite is compared with.
#pragma once

#include <string>

#include "protocol/codings.h"

namespace reference_codings {

protocol::CodingStatus ConvertValueToCode(std::string& text, int format);
protocol::CodingStatus ConvertCodeToValue(std::string& text, int format);
protocol::CodingStatus ConvertByWidth(std::string& text, int direction, int width);

}  // namespace reference_codings
