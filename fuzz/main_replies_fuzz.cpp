// Replies through every reply check and decoder of the main program's table.
#include "replyfuzz.h"

namespace {

std::string TypeCode(int code, int format) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d%02d", code % 100, format);
  return text;
}

void MainEdition(protocol::CommConnect&) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return replyfuzz::Run(data, size, protocol::MainProtocolTable(), MainEdition, TypeCode);
}
