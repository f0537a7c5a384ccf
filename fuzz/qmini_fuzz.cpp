// The device library QM.ini, in its current and its older form, with the
// categories and replacement pairs an import passes. What the import stores,
// exported to OutQM.ini and imported again, gives the same rows, except
// those the export lists as not reading back.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalogue/parameterfiles.h"
#include "libraryrows.h"

namespace {

const std::array<catalogue::Category, 2> kCategories = {{{"温度", "01"}, {"流量", "02"}}};
const std::array<catalogue::ReplacementPair, 3> kReplacements = {{{"ＸＭＴ", "XMT"}, {"-", "/"}, {"", "x"}}};
// For the round trip, pairs as a catalogue keeps them: full-width forms to
// ASCII. A pair that rewrites what the export itself writes ("-" of the
// default lower limit) cannot give a file back as it was.
const std::array<catalogue::ReplacementPair, 3> kWidthPairs = {{{"ＸＭＴ", "XMT"}, {"：", ":"}, {"", "x"}}};

std::string ProtocolName(std::string_view typeCode) { return typeCode.size() > 1 ? "QM仪表协议" : ""; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  catalogue::ParseOlderDeviceLibrary(bytes, kReplacements, {ProtocolName});

  // The import refuses a file that is not code-page-936 text: it stores nothing.
  if (!catalogue::LibraryEncodingFault(bytes).empty()) return 0;
  const auto parsed = catalogue::ParseDeviceLibrary(bytes, kCategories, kWidthPairs);
  catalogue::OtherReadingNote("QM.ini", bytes, parsed);
  const auto stored = libraryrows::Rows(parsed, true);
  std::vector<std::string> notReadBack;
  const auto exported = catalogue::WriteDeviceLibrary(stored, &notReadBack, kWidthPairs);
  // The export's own bytes never leave the import in doubt of their code
  // page; refused (as UTF-16 when NULs fill the values), every row is listed.
  if (!catalogue::OtherReadingNote("OutQM.ini", exported, catalogue::ParseDeviceLibrary(exported, {}, {})).empty())
    std::abort();
  if (!catalogue::LibraryEncodingFault(exported).empty())
    for (std::size_t i = 0; i < stored.size(); ++i)
      if (!libraryrows::Listed(notReadBack, stored, i)) std::abort();
  const auto back = libraryrows::Rows(catalogue::ParseDeviceLibrary(exported, kCategories, kWidthPairs), true);
  libraryrows::ExpectReadBack(
      stored, back, [&](std::size_t i) { return libraryrows::Listed(notReadBack, stored, i); }, notReadBack);
  return 0;
}
