// The value codings on any text: value to code and code to value for every
// data format, by width, and the padding helpers.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "protocol/codings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int format = in.ConsumeIntegralInRange(-1, 13);
  const int width = in.ConsumeIntegralInRange(-1, 9);
  const int mode = in.ConsumeIntegralInRange(0, 4);
  const std::string text = in.ConsumeRemainingBytesAsString();

  std::string value = text;
  const auto status = protocol::ConvertValueToCode(value, format);
  if (status != protocol::CodingStatus::Done && value != text) __builtin_trap();  // kept unless done
  std::string code = text;
  protocol::ConvertCodeToValue(code, format);
  for (int direction : {-1, 0, 1}) {
    std::string byWidth = text;
    protocol::ConvertByWidth(byWidth, direction, width);
  }
  std::string fitted = text;
  protocol::FitToWidth(fitted, width);
  std::string padded = text;
  protocol::PadToDisplayWidth(padded, width, mode);
  return 0;
}
