#include "archive.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>

#include "gbk.h"

namespace trellan {

void ArchiveWriter::UInt32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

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
  if (count > bytes_.size() - pos_) throw ArchiveError("archive ends early");
  const auto part = bytes_.substr(pos_, count);
  pos_ += count;
  return part;
}

std::uint32_t ArchiveReader::UInt32() {
  const auto b = Take(4);
  std::uint32_t v = 0;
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
  n = Length();
  if (n == 0xFFFFFFFEu || n > (bytes_.size() - pos_) / 2) throw ArchiveError("bad wide text");
  return Utf16LeToGbk(Take(2 * static_cast<std::size_t>(n)));
}

void StorePortRecord(ArchiveWriter& out, const PortSettings& port) {
  out.Int32(port.DataBitsIndex);
  out.Text(port.PortName);
  out.Int32(2);  // record version: 2 carries SendIntervalMs
  out.Int32(port.RtsCts);
  out.Int32(port.DtrDsr);
  out.Int32(port.PortIndex);
  out.Int32(port.ParityIndex);
  out.Int32(port.StopBitsIndex);
  out.Int32(port.BaudIndex);
  out.Int32(port.SendIntervalMs);
}

void LoadPortRecord(ArchiveReader& in, PortSettings& port) {
  port.DataBitsIndex = in.Int32();
  port.PortName = in.Text();
  const std::int32_t version = in.Int32();
  port.RtsCts = in.Int32();
  port.DtrDsr = in.Int32();
  port.PortIndex = in.Int32();
  port.ParityIndex = in.Int32();
  port.StopBitsIndex = in.Int32();
  port.BaudIndex = in.Int32();
  if (version >= 2) port.SendIntervalMs = in.Int32();
}

namespace {

void StoreValue(ArchiveWriter& out, const CMeterValue& v) {
  out.Int32(v.RegisterCode);
  out.Int32(v.DecimalsRegister);
  out.Double(v.CoefA);
  out.Double(v.CoefB);
  out.Double(v.CoefC);
  out.Double(v.CoefD);
  out.Text(v.Comment);
  out.Text(v.Name);
  out.Int32(v.ValueFlags);
}

std::unique_ptr<CMeterValue> LoadValue(ArchiveReader& in) {
  auto v = std::make_unique<CMeterValue>();
  v->RegisterCode = in.Int32();
  v->DecimalsRegister = in.Int32();
  v->CoefA = in.Double();
  v->CoefB = in.Double();
  v->CoefC = in.Double();
  v->CoefD = in.Double();
  v->Comment = in.Text();
  v->Name = in.Text();
  v->ValueFlags = in.Int32();
  return v;
}

void StoreMeter(ArchiveWriter& out, const CMeter& m) {
  out.Int32(m.BusAddress);
  out.Int32(m.DeviceType.load());
  out.Text(m.Name);
  out.Int32(m.ReservedA);
  out.Int32(m.ReservedB);
  out.UInt32(static_cast<std::uint32_t>(m.Values.size()));
  for (const auto& v : m.Values) StoreValue(out, *v);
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
  for (std::uint32_t n = in.UInt32(); n > 0; --n) m->AddValue(LoadValue(in));
  return m;
}

}  // namespace

std::string StoreConfiguration(const StationList& stations) {
  ArchiveWriter out;
  StorePortRecord(out, PortSettings{});
  out.UInt32(static_cast<std::uint32_t>(stations.size()));
  for (const auto& s : stations) {
    out.Int32(s->StationNumber);
    out.UInt32(static_cast<std::uint32_t>(s->Meters.size()));
    for (const auto& m : s->Meters) StoreMeter(out, *m);
    StorePortRecord(out, s->Port.Settings);
  }
  return out.Bytes();
}

bool LoadConfiguration(std::string_view bytes, StationList& stations) {
  ArchiveReader in(bytes);
  try {
    PortSettings ignored;
    LoadPortRecord(in, ignored);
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
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return true;  // a file that cannot be opened is skipped silently
  const std::string bytes = StoreConfiguration(stations);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  return static_cast<bool>(file);
}

LoadResult LoadConfigurationFile(const std::string& path, StationList& stations) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return LoadResult::NotOpened;
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return LoadResult::Incompatible;
  return LoadConfiguration(bytes, stations) ? LoadResult::Loaded : LoadResult::Incompatible;
}

}  // namespace trellan
