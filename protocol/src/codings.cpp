#include "protocol/codings.h"

namespace protocol {

std::string_view CodingErrorMessage(CodingStatus) { return {}; }
void FitToWidth(std::string&, int) {}
void PadToDisplayWidth(std::string&, int, int) {}
CodingStatus ConvertValueToCode(std::string&, int) { return CodingStatus::Unchanged; }
CodingStatus ConvertCodeToValue(std::string&, int) { return CodingStatus::Unchanged; }
CodingStatus ConvertByWidth(std::string&, int, int) { return CodingStatus::Unchanged; }

}  // namespace protocol
