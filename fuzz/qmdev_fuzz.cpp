// The flow-meter edition's device library QM.Dev. What its import stores,
// exported to OutQM.Dev (whose TYPE lines are running numbers) and imported
// again, gives the same rows, except those the export lists as not reading
// back.
#include <array>
#include <cstdint>
#include <string_view>

#include "flowedition/flowcatalogue.h"
#include "libraryrows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::array<catalogue::ReplacementPair, 2> replacements = {{{"ＸＭＴ", "XMT"}, {"：", ":"}}};
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The import refuses a file that is not code-page-936 text: it stores nothing.
  if (!catalogue::LibraryEncodingFault(bytes).empty()) return 0;
  const auto stored = libraryrows::Rows(flowedition::ParseDeviceLibrary(bytes, replacements), false);
  std::vector<std::string> notReadBack;
  const auto exported = catalogue::WriteOlderDeviceLibrary(stored, &notReadBack, replacements);
  const auto back = libraryrows::Rows(flowedition::ParseDeviceLibrary(exported, replacements), false);
  libraryrows::ExpectReadBack(stored, back,
                              [&](std::size_t i) { return libraryrows::Listed(notReadBack, stored, i); },
                              notReadBack);
  return 0;
}
