/*
 * Checks the configuration archive. StoreConfiguration and LoadConfiguration turn a station list
 * into bytes and back, ArchiveWriter and ArchiveReader handle the primitive fields, and the file
 * functions wrap both. One sample configuration serves the round trip, the truncation sweep and
 * the file tests. The rules checked are that loading appends to the caller's list, adds only fully
 * read stations, and rejects short or foreign input.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "archive.h"
#include "builders.h"
#include "scratchdir.h"

using namespace trellan;
using trellantest::Hex;
using trellantest::MakeMeter;
using trellantest::MakeStation;

namespace {

// Station 3 holds one meter whose first value sets every coefficient and a comment, with
// non-default port settings including XonXoff. Station 9 has no meters, so it is the archive's
// last 45 bytes.
StationList SampleConfiguration() {
  StationList stations;
  auto s = MakeStation(3);
  auto m = MakeMeter(302, 0x1F, {{0x2010, 0x41, 0x1001, "\xCE\xC2\xB6\xC8"}, {0x1001, 0xB2}}, "T1");
  m->ReservedA = 7;
  m->ReservedB = -2;
  auto& v = *m->Values[0];
  v.CoefA = 2.5;
  v.CoefB = -1;
  v.CoefC = 4;
  v.CoefD = 0.125;
  v.Comment = "c";
  s->AddMeter(std::move(m));
  s->Port.Settings.BaudIndex = 8;
  s->Port.Settings.ParityIndex = 3;
  s->Port.Settings.SendIntervalMs = 120;
  s->Port.Settings.XonXoff = 1;
  stations.push_back(std::move(s));
  stations.push_back(MakeStation(9));
  return stations;
}

}  // namespace

TEST(ConfigArchive, EmptyConfigurationIsTheDefaultPortRecordAndACountOfZero) {
  const std::string expected(
      "\x04\0\0\0" "\x00" "\x02\0\0\0" "\0\0\0\0" "\0\0\0\0" "\x01\0\0\0" "\0\0\0\0" "\0\0\0\0"
      "\x06\0\0\0" "\x32\0\0\0" "\0\0\0\0",
      41);
  EXPECT_EQ(Hex(StoreConfiguration({})), Hex(expected));
}

TEST(ConfigArchive, RoundTripKeepsEveryStoredFieldAndDropsXonXoff) {
  const StationList original = SampleConfiguration();
  const std::string bytes = StoreConfiguration(original);
  StationList loaded;
  ASSERT_TRUE(LoadConfiguration(bytes, loaded));
  ASSERT_EQ(loaded.size(), 2u);
  // Storing the loaded list again must give identical bytes, so every field that is stored comes
  // back unchanged.
  EXPECT_EQ(Hex(StoreConfiguration(loaded)), Hex(bytes));
  const CStation& s = *loaded[0];
  EXPECT_EQ(s.StationNumber, 3);
  EXPECT_EQ(s.Port.Settings.BaudIndex, 8);
  EXPECT_EQ(s.Port.Settings.SendIntervalMs, 120);
  // XonXoff was set to 1 but loads as 0, so it is not part of the archive.
  EXPECT_EQ(s.Port.Settings.XonXoff, 0);
  const CMeter& m = *s.Meters[0];
  // Loading must point each meter back at the loaded station, not at the original.
  EXPECT_EQ(m.ParentStation, &s);
  EXPECT_EQ(m.DeviceType, 302);
  EXPECT_EQ(m.ReservedB, -2);
  ASSERT_EQ(m.Values.size(), 2u);
  EXPECT_EQ(m.Values[0]->Name, "\xCE\xC2\xB6\xC8");
  EXPECT_EQ(m.Values[0]->CoefD, 0.125);
  EXPECT_EQ(m.Values[0]->DecimalsRegister, 0x1001);
  EXPECT_EQ(m.Values[1]->ValueFlags, 0xB2);
}

TEST(ConfigArchive, TextLengthPrefixes) {
  struct Case {
    const char* name;
    std::size_t length;
    std::string prefix;
  } cases[] = {
      {"short", 254, std::string("\xFE", 1)},
      {"first long", 255, std::string("\xFF\xFF\x00", 3)},
      {"longest two-byte", 65533, std::string("\xFF\xFD\xFF", 3)},
      {"four-byte", 65534, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveWriter out;
    out.Text(std::string(c.length, 'x'));
    EXPECT_EQ(Hex(out.Bytes().substr(0, c.prefix.size())), Hex(c.prefix));
    ArchiveReader in(out.Bytes());
    EXPECT_EQ(in.Text().size(), c.length);
    // AtEnd shows the reader consumed exactly the prefix and the body.
    EXPECT_TRUE(in.AtEnd());
  }
}

TEST(ConfigArchive, WideTextIsReadAsGbk) {
  // FF FE FF marks UTF-16; 2 characters: U+6E29 U+5EA6 ("温度").
  const std::string bytes("\xFF\xFE\xFF\x02\x29\x6E\xA6\x5E", 8);
  ArchiveReader in(bytes);
  EXPECT_EQ(in.Text(), "\xCE\xC2\xB6\xC8");
}

TEST(ConfigArchive, PortRecordVersionOneKeepsTheInterval) {
  ArchiveWriter out;
  out.Int32(3);
  out.Text("");
  // Version 1 carries no send interval, so the 77 already in port must survive; AtEnd confirms
  // exactly these seven integers were read.
  for (std::int32_t v : {1, 1, 0, 4, 2, 1, 9}) out.Int32(v);  // version 1, then the settings
  PortSettings port;
  port.SendIntervalMs = 77;
  ArchiveReader in(out.Bytes());
  LoadPortRecord(in, port);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_EQ(port.SendIntervalMs, 77);
  EXPECT_EQ(port.PortIndex, 4);
  EXPECT_EQ(port.BaudIndex, 9);
}

TEST(ConfigArchive, EveryTruncationFailsAndKeepsOnlyWholeStations) {
  const std::string bytes = StoreConfiguration(SampleConfiguration());
  // The last station (9, no meters) is its number, a count and a 37-byte port record.
  const std::size_t firstStationEnd = bytes.size() - (4 + 4 + 37);
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    StationList loaded;
    loaded.push_back(MakeStation(1));
    // Every strict prefix fails. The preset station 1 stays because loading appends, and station 3
    // is added once its bytes are complete.
    EXPECT_FALSE(LoadConfiguration(std::string_view(bytes).substr(0, n), loaded));
    EXPECT_EQ(loaded.size(), n >= firstStationEnd ? 2u : 1u);
  }
}

TEST(ConfigArchive, ForeignBytesFailWithoutHugeAllocations) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"huge station count", StoreConfiguration({}).substr(0, 37) + std::string("\xFF\xFF\xFF\x7F", 4)},
      {"huge text length", std::string("\x04\0\0\0\xFF\xFF\xFF\xF0\xFF\xFF\x7F", 11)},
      {"wide text past the end", std::string("\x04\0\0\0\xFF\xFE\xFF\xFF\xFF\xFF\xFF\xFF\x0F", 13)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StationList loaded;
    // Each must fail without adding a station. The huge count follows a valid 37-byte port record,
    // so the failure comes only from the count.
    EXPECT_FALSE(LoadConfiguration(c.bytes, loaded));
    EXPECT_TRUE(loaded.empty());
  }
}

TEST(ConfigArchive, FilesLoadTwiceToTwoCopiesAndAMissingFileIsNotOpened) {
  const testsupport::ScratchDir scratch("trellan_archive");
  const auto path = scratch.Path() / "Trellan.cfg";
  ASSERT_TRUE(SaveConfigurationFile(path.string(), SampleConfiguration()));
  StationList loaded;
  EXPECT_EQ(LoadConfigurationFile(path.string(), loaded), LoadResult::Loaded);
  // Loading appends, so two loads give four stations, and the second copy's station 3 sits at
  // index 2.
  EXPECT_EQ(LoadConfigurationFile(path.string(), loaded), LoadResult::Loaded);
  ASSERT_EQ(loaded.size(), 4u);
  EXPECT_EQ(loaded[2]->StationNumber, 3);
  std::filesystem::resize_file(path, 60);
  EXPECT_EQ(LoadConfigurationFile(path.string(), loaded), LoadResult::Incompatible);
  std::filesystem::remove(path);
  EXPECT_EQ(LoadConfigurationFile(path.string(), loaded), LoadResult::NotOpened);
  // Neither the truncated nor the missing file changed the list.
  EXPECT_EQ(loaded.size(), 4u);
}
