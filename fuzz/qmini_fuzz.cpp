// The device library QM.ini, in its current and its older form, with the
// categories and replacement pairs an import passes.
#include <array>
#include <cstdint>
#include <string_view>

#include "catalogue/parameterfiles.h"

namespace {

const std::array<catalogue::Category, 2> kCategories = {{{"温度", "01"}, {"流量", "02"}}};
const std::array<catalogue::ReplacementPair, 3> kReplacements = {{{"ＸＭＴ", "XMT"}, {"-", "/"}, {"", "x"}}};

std::string ProtocolName(std::string_view typeCode) { return typeCode.size() > 1 ? "QM仪表协议" : ""; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  catalogue::ParseDeviceLibrary(bytes, kCategories, kReplacements);
  catalogue::ParseOlderDeviceLibrary(bytes, kReplacements, {ProtocolName});
  return 0;
}
