// The configuration archive: the binary file the configuration is saved to.
//
// No header. Integers are 4 bytes little-endian, doubles 8-byte IEEE-754
// little-endian, texts a length prefix (1 byte below 255; FF + 2 bytes up to
// 65533; FF FF FF + 4 bytes beyond) and the GBK bytes. Layout: a default
// port record, the station count, then per station its number, meter count,
// meters (address, type, name, two reserved ints, value count, values) and
// its port record.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"

namespace trellan {

inline constexpr std::string_view kArchiveIncompatibleMessage = "数据采集器组态文件格式不兼容！";

class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ArchiveWriter {
 public:
  void Int32(std::int32_t v) { UInt32(static_cast<std::uint32_t>(v)); }
  void UInt32(std::uint32_t v);
  void Double(double v);
  void Text(std::string_view text);
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Reads from a byte buffer; every read past its end throws ArchiveError.
class ArchiveReader {
 public:
  explicit ArchiveReader(std::string_view bytes) : bytes_(bytes) {}
  std::int32_t Int32() { return static_cast<std::int32_t>(UInt32()); }
  std::uint32_t UInt32();
  double Double();
  std::string Text();
  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  std::string_view Take(std::size_t count);
  std::uint32_t Length();
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

void StorePortRecord(ArchiveWriter& out, const PortSettings& port);
void LoadPortRecord(ArchiveReader& in, PortSettings& port);

using StationList = std::vector<std::unique_ptr<CStation>>;

// Reads each station's values under its lock (a worker may be running).
std::string StoreConfiguration(const StationList& stations);
// Appends the stations read completely; false when the bytes ended early or
// did not form an archive (the station being read then is dropped).
bool LoadConfiguration(std::string_view bytes, StationList& stations);

enum class LoadResult { Loaded, NotOpened, Incompatible };
// Replaces the file whole (safefile); false, the old file kept, when it
// could not be written completely or is write-protected (mode 0444 stays
// read-only for root too).
bool SaveConfigurationFile(const std::string& path, const StationList& stations);
LoadResult LoadConfigurationFile(const std::string& path, StationList& stations);

}  // namespace trellan
