/*
 * Turns the station list into a little-endian binary archive and back. ArchiveWriter appends bytes
 * and ArchiveReader takes them from a position, throwing ArchiveError when the bytes run out. Each
 * record's fields are listed once in a template, walked by Storing or Loading, so both directions
 * keep the same order. The layout is a default port record, the station count, then each station's
 * number, meter count, meters and port record.
 */
#include "archive.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>

#include "gbk.h"
#include "safefile/safefile.h"

namespace trellan {

// Low byte first: 0x01020304 is written as 04 03 02 01.
void ArchiveWriter::UInt32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The double's IEEE bits, low byte first like UInt32.
void ArchiveWriter::Double(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

void ArchiveWriter::Text(std::string_view text) {
  const std::size_t n = text.size();
  auto u16 = [this](std::uint32_t v) {
    bytes_.push_back(static_cast<char>(v & 0xFF));
    bytes_.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  // Lengths 0xFFFE and 0xFFFF go to the long form because Length reads them as the wide-text mark
  // and the four-byte escape. For example, 300 is written FF 2C 01.
  if (n < 255) {
    bytes_.push_back(static_cast<char>(n));
  } else if (n < 0xFFFE) {
    bytes_.push_back('\xFF');
    u16(static_cast<std::uint32_t>(n));
  } else {
    bytes_.push_back('\xFF');
    u16(0xFFFF);
    UInt32(static_cast<std::uint32_t>(n));
  }
  bytes_.append(text);
}

std::string_view ArchiveReader::Take(std::size_t count) {
  // The check is written as a subtraction because pos_ never passes the size, so `pos_ + count`
  // cannot wrap.
  if (count > bytes_.size() - pos_) throw ArchiveError("archive ends early");
  const auto part = bytes_.substr(pos_, count);
  pos_ += count;
  return part;
}

std::uint32_t ArchiveReader::UInt32() {
  const auto b = Take(4);
  std::uint32_t v = 0;
  // Reads from b[3] down to b[0], so b[0] ends up as the lowest byte.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[static_cast<std::size_t>(i)]);
  return v;
}

double ArchiveReader::Double() {
  const auto b = Take(8);
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<std::uint8_t>(b[static_cast<std::size_t>(i)]);
  return std::bit_cast<double>(bits);
}

// A length in the prefix form; 0xFFFFFFFE marks a wide (UTF-16) text.
std::uint32_t ArchiveReader::Length() {
  // A first byte below 0xFF is the whole length. After FF, a word below 0xFFFE is the length, and
  // FF FF FF starts a four-byte length.
  const auto first = static_cast<std::uint8_t>(Take(1)[0]);
  if (first < 0xFF) return first;
  const auto b = Take(2);
  const std::uint32_t word = static_cast<std::uint8_t>(b[0]) | (static_cast<std::uint8_t>(b[1]) << 8);
  if (word == 0xFFFE) return 0xFFFFFFFEu;
  if (word < 0xFFFF) return word;
  return UInt32();
}

std::string ArchiveReader::Text() {
  std::uint32_t n = Length();
  if (n != 0xFFFFFFFEu) return std::string(Take(n));
  // After the wide mark comes a second length that counts UTF-16 units, so it must fit in half the
  // remaining bytes. The text is converted to GBK like the rest of the configuration.
  n = Length();
  if (n == 0xFFFFFFFEu || n > (bytes_.size() - pos_) / 2) throw ArchiveError("bad wide text");
  return Utf16LeToGbk(Take(2 * static_cast<std::size_t>(n)));
}

namespace {

// One field list per record, walked by a storing or a loading archive.
struct Storing {
  ArchiveWriter& out;
  void Int(std::int32_t v) { out.Int32(v); }
  void Real(double v) { out.Double(v); }
  void Str(const std::string& v) { out.Text(v); }
};

struct Loading {
  ArchiveReader& in;
  void Int(std::int32_t& v) { v = in.Int32(); }
  void Real(double& v) { v = in.Double(); }
  void Str(std::string& v) { v = in.Text(); }
};

// The port record; version 2 (always written) adds SendIntervalMs.
template <typename Archive, typename Port>
void PortFields(Archive& a, Port& port, std::int32_t& version) {
  a.Int(port.DataBitsIndex);
  a.Str(port.PortName);
  // The version sits between PortName and RtsCts. On loading it is read here, so the test at the
  // end sees the archive's version. XonXoff is never stored.
  a.Int(version);
  a.Int(port.RtsCts);
  a.Int(port.DtrDsr);
  a.Int(port.PortIndex);
  a.Int(port.ParityIndex);
  a.Int(port.StopBitsIndex);
  a.Int(port.BaudIndex);
  if (version >= 2) a.Int(port.SendIntervalMs);
}

}  // namespace

void StorePortRecord(ArchiveWriter& out, const PortSettings& port) {
  Storing storing{out};
  std::int32_t version = 2;
  PortFields(storing, port, version);
}

void LoadPortRecord(ArchiveReader& in, PortSettings& port) {
  Loading loading{in};
  // This 0 is overwritten when the record's own version is read.
  std::int32_t version = 0;
  PortFields(loading, port, version);
}

namespace {

template <typename Archive, typename Value>
void ValueFields(Archive& a, Value& v) {
  a.Int(v.RegisterCode);
  a.Int(v.DecimalsRegister);
  a.Real(v.CoefA);
  a.Real(v.CoefB);
  a.Real(v.CoefC);
  a.Real(v.CoefD);
  a.Str(v.Comment);
  a.Str(v.Name);
  a.Int(v.ValueFlags);
}

// The field order must match LoadMeter exactly. The value count is written as UInt32 before the
// values.
void StoreMeter(ArchiveWriter& out, const CMeter& m) {
  out.Int32(m.BusAddress);
  out.Int32(m.DeviceType.load());
  out.Text(m.Name);
  out.Int32(m.ReservedA);
  out.Int32(m.ReservedB);
  out.UInt32(static_cast<std::uint32_t>(m.Values.size()));
  Storing storing{out};
  for (const auto& v : m.Values) ValueFields(storing, *v);
}

std::unique_ptr<CMeter> LoadMeter(ArchiveReader& in) {
  auto m = std::make_unique<CMeter>();
  m->BusAddress = in.Int32();
  m->DeviceType = in.Int32();
  m->Name = in.Text();
  m->ReservedA = in.Int32();
  m->ReservedB = in.Int32();
  // A count is not trusted for allocation: each value consumes file bytes,
  // so an impossible count runs out of file.
  Loading loading{in};
  // The count comes from the file and only bounds the loop, so a false count ends in ArchiveError.
  for (std::uint32_t n = in.UInt32(); n > 0; --n) {
    auto v = std::make_unique<CMeterValue>();
    ValueFields(loading, *v);
    m->AddValue(std::move(v));
  }
  return m;
}

}  // namespace

std::string StoreConfiguration(const StationList& stations) {
  ArchiveWriter out;
  // A default port record leads the archive, and loading reads it into a throwaway.
  StorePortRecord(out, PortSettings{});
  out.UInt32(static_cast<std::uint32_t>(stations.size()));
  for (const auto& s : stations) {
    out.Int32(s->StationNumber);
    out.UInt32(static_cast<std::uint32_t>(s->Meters.size()));
    {
      // The station's worker clears a value's write mark as the write goes out.
      std::lock_guard lock(s->Lock);
      for (const auto& m : s->Meters) StoreMeter(out, *m);
    }
    StorePortRecord(out, s->Port.Settings);
  }
  return out.Bytes();
}

bool LoadConfiguration(std::string_view bytes, StationList& stations) {
  ArchiveReader in(bytes);
  try {
    PortSettings ignored;
    LoadPortRecord(in, ignored);
    // Stations are appended to the caller's list, so the list is not cleared first.
    for (std::uint32_t n = in.UInt32(); n > 0; --n) {
      auto station = std::make_unique<CStation>();
      station->StationNumber = in.Int32();
      for (std::uint32_t m = in.UInt32(); m > 0; --m) station->AddMeter(LoadMeter(in));
      LoadPortRecord(in, station->Port.Settings);
      stations.push_back(std::move(station));
    }
  } catch (const ArchiveError&) {
    return false;
  }
  return true;
}

bool SaveConfigurationFile(const std::string& path, const StationList& stations) {
  // ReplaceFile's result is negated, so a zero result counts as saved.
  return !safefile::ReplaceFile(path, StoreConfiguration(stations));
}

LoadResult LoadConfigurationFile(const std::string& path, StationList& stations) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return LoadResult::NotOpened;
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // A read error after opening gives Incompatible, not NotOpened.
  if (file.bad()) return LoadResult::Incompatible;
  return LoadConfiguration(bytes, stations) ? LoadResult::Loaded : LoadResult::Incompatible;
}

}  // namespace trellan
