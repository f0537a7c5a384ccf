// Replies through the collector's polling engine: a station of one to three
// meters of one device type, their values (count, register codes of every
// width, flags, decimals registers) and the reply pieces all from the input,
// one exchange. An exchange whose received bytes hold no frame with a right
// check code (as ownchecks.h finds it) changes no value beyond what the same
// exchange with a silent line does.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "builders.h"
#include "engine.h"
#include "fakeline.h"
#include "nearmisses.h"
#include "ownchecks.h"
#include "replies.h"

using namespace trellan;

namespace {

constexpr std::array<int, 7> kDeviceTypes = {0, kTypeQmNoValueWrite, kType301Frame, kTypeRtu,
                                             kTypeRtuSignMagnitude, kTypeModbusAscii, kTypeRecorderBoard};
constexpr std::array<std::int32_t, 8> kWidths = {0x1000, 0x2000, 0x4000, 0x5000, 0x6000, 0x8000, 0xF000, 0x3000};
constexpr std::array<std::int32_t, 8> kFlags = {kCollected | 1,    kCollected | 2, kWritable | kCollected,
                                                kCollectedConstant, kConstant,     kCollected | kFormula | 1,
                                                0,                  kCollected | kWritePending | 1};

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool Empty() const { return at_ >= size_; }
  std::string Bytes(std::size_t n) {
    n = std::min(n, size_ - at_);
    std::string text(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct Exchange {
  std::unique_ptr<CStation> station;
  int type = 0;
  std::vector<std::string> chunks;
};

Exchange Read(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  Exchange x;
  x.station = trellantest::MakeStation(in.Byte() % 100);
  x.type = kDeviceTypes[in.Byte() % kDeviceTypes.size()];
  const int meters = 1 + in.Byte() % 3;
  for (int m = 0; m < meters; ++m) {
    const int address = in.Byte();
    std::vector<trellantest::ValueSpec> values;
    for (int n = in.Byte() % 8; n > 0; --n) {
      const std::uint8_t shape = in.Byte();
      // Registers close together, so that decimals registers and start
      // registers meet; 0x800 and 0x300 reach the blocks a Modbus-ASCII
      // read starts at (0x80E, 0x800, 0x300), so its replies decode too.
      const std::int32_t code =
          kWidths[shape & 7] | (in.Byte() & 0x3F) | (shape & 0x80 ? 0x300 : 0x000) | (shape & 0x40 ? 0x800 : 0x000);
      const std::uint8_t flags = in.Byte();
      const std::int32_t decimals = flags & 0x80 ? (0x2000 | (in.Byte() & 0x3F)) : 0;
      values.push_back({code, kFlags[flags & 7], decimals, "v"});
    }
    x.station->AddMeter(trellantest::MakeMeter(x.type, address, values));
  }
  const std::uint8_t write = in.Byte();
  if ((write & 1) && !x.station->Meters[0]->Values.empty()) {
    CMeterValue* value = x.station->Meters[0]->Values[write / 2 % x.station->Meters[0]->Values.size()].get();
    x.station->WriteQueue.push_back({value, static_cast<double>(write) - 100});
  }
  // The line hands over up to 255 bytes per read; a text type's read ends at
  // a zero byte.
  const bool text = x.type != kTypeRtu && x.type != kTypeRtuSignMagnitude;
  while (!in.Empty() && x.chunks.size() < 8) {
    std::string chunk = in.Bytes(in.Byte());
    if (text) chunk = chunk.substr(0, chunk.find('\0'));
    x.chunks.push_back(std::move(chunk));
  }
  return x;
}

// The values bit by bit: a value without data may be NaN.
std::vector<std::uint64_t> Values(const CStation& station) {
  std::vector<std::uint64_t> values;
  for (const auto& meter : station.Meters)
    for (const auto& value : meter->Values) {
      std::uint64_t bits;
      std::memcpy(&bits, &value->CurrentValue, sizeof bits);
      values.push_back(bits);
    }
  return values;
}

std::vector<std::uint64_t> Poll(Exchange& x, bool answered) {
  trellantest::FakeLine line;
  line.Respond = [&](const std::string&) { return answered ? x.chunks : std::vector<std::string>{}; };
  trellantest::FakeClock clock;
  EngineShared shared;
  StationEngine engine(*x.station, line, clock, shared);
  engine.PollStep();
  return Values(*x.station);
}

std::string UpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

ownchecks::Frame Bytes(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

std::string Received(const Exchange& x) {
  std::string received;
  for (const auto& chunk : x.chunks) received += chunk;
  return received;
}

// The frame of the received bytes whose check code holds, and that check;
// nothing when none holds. A QM reply is judged in upper case, so the bytes
// it is found in come back too.
struct CheckedFrame {
  std::string bytes;
  nearmisses::Check check;
};
std::optional<CheckedFrame> FindCheckedFrame(int type, const std::string& received) {
  switch (type) {
    case kTypeRtu:
    case kTypeRtuSignMagnitude:
      if (const auto span = ownchecks::FindRtuFrame(Bytes(received)))
        return CheckedFrame{received, nearmisses::RtuCheck(span->begin, span->end)};
      return std::nullopt;
    case kTypeModbusAscii:
      if (const auto span = ownchecks::FindAsciiFrame(Bytes(received)))
        return CheckedFrame{received, nearmisses::AsciiLrcCheck(span->begin + 1, span->end)};
      return std::nullopt;
    default:  // QM
      for (const std::string& bytes : {received, UpperCase(received)})
        if (const auto span = ownchecks::FindQmFrame(Bytes(bytes)))
          return CheckedFrame{bytes, nearmisses::QmCheck(span->begin, span->end, 1, ownchecks::QmSum::Xor)};
      return std::nullopt;
  }
}

bool HoldsCheckedFrame(int type, const std::string& received) {
  // Type 301 frames carry no check code.
  return type == kType301Frame || FindCheckedFrame(type, received).has_value();
}

// False when the exchange, answered by the chunks, changed a value though
// its bytes hold no frame whose check code holds.
bool Sound(const std::uint8_t* data, std::size_t size, const std::vector<std::string>* chunks) {
  Exchange x = Read(data, size);
  if (chunks) x.chunks = *chunks;
  const auto before = Values(*x.station);
  const auto after = Poll(x, true);
  if (after == before || HoldsCheckedFrame(x.type, Received(x))) return true;
  // What the exchange itself does without an answer (a write, for one).
  Exchange silent = Read(data, size);
  return Poll(silent, false) == after;
}

// The chunks of `x` with their bytes taken from `bytes`, cut as before.
std::vector<std::string> CutLike(const Exchange& x, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> chunks;
  std::size_t at = 0;
  for (const auto& chunk : x.chunks) {
    chunks.emplace_back(reinterpret_cast<const char*>(bytes.data()) + at, chunk.size());
    at += chunk.size();
  }
  return chunks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bool sound = Sound(data, size, nullptr);
  // Bytes that hold a good frame are also tried with each near miss of its
  // check code (nearmisses.h), in the same pieces, so that every good reply
  // (each seed among them) tests the check routine against the slips a
  // random mutation would hardly make.
  const Exchange x = Read(data, size);
  const auto good = sound && x.type != kType301Frame ? FindCheckedFrame(x.type, Received(x)) : std::nullopt;
  if (good) {
    const auto holds = [&](ownchecks::Frame f) {
      return HoldsCheckedFrame(x.type, std::string(reinterpret_cast<const char*>(f.data()), f.size()));
    };
    for (const auto& miss : nearmisses::Of(Bytes(good->bytes), good->check, holds)) {
      const auto chunks = CutLike(x, miss);
      if (!(sound = Sound(data, size, &chunks))) break;
    }
  }
  if (!sound) {
    std::fprintf(stderr, "type %d: a reply that fails its own check code changed a value\n", x.type);
    std::abort();
  }
  return 0;
}
