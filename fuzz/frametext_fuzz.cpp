// Frame text as a user types it or a recorded exchange holds it: hex groups
// to bytes, and the display forms both ways.
#include <cstdint>
#include <string>

#include "protocol/hexframe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::string typed = text;
  protocol::Bytes bytes;
  protocol::ConvertHexToBytes(typed, bytes);
  // Bytes shown as frame text convert back to themselves.
  const protocol::Bytes raw(data, data + size);
  std::string shown = protocol::HexByteText(raw);
  protocol::Bytes back;
  if (protocol::ConvertHexToBytes(shown, back) != protocol::HexConvertStatus::Converted || back != raw)
    __builtin_trap();
  for (int mode = 0; mode <= 3; ++mode) {
    std::string shown = text;
    protocol::SwitchDateCodeMode(shown, mode);
  }
  protocol::FrameByteAt(text, size / 3);
  return 0;
}
