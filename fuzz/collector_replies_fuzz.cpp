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
#include <span>
#include <string>
#include <vector>

#include "builders.h"
#include "engine.h"
#include "fakeline.h"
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
      // registers meet.
      const std::int32_t code = kWidths[shape & 7] | (in.Byte() & 0x3F) | (shape & 0x80 ? 0x300 : 0x000);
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

bool HoldsCheckedFrame(int type, const std::string& received) {
  const auto frame = Bytes;
  switch (type) {
    case kType301Frame:
      return true;  // its frames carry no check code
    case kTypeRtu:
    case kTypeRtuSignMagnitude:
      return ownchecks::HoldsRtuFrame(frame(received));
    case kTypeModbusAscii:
      return ownchecks::HoldsAsciiFrame(frame(received));
    default:  // QM; the reply is judged in upper case
      return ownchecks::HoldsQmFrame(frame(received)) || ownchecks::HoldsQmFrame(frame(UpperCase(received)));
  }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bool sound = Sound(data, size, nullptr);
  // Bytes that hold a good frame are also tried with one character of the
  // check code changed, in the same pieces, so that every good reply (each
  // seed among them) tests the check too.
  const Exchange x = Read(data, size);
  const std::string received = Received(x);
  const auto holds = [&](ownchecks::Frame f) {
    return HoldsCheckedFrame(x.type, std::string(reinterpret_cast<const char*>(f.data()), f.size()));
  };
  if (sound && x.type != kType301Frame && holds(Bytes(received))) {
    if (const auto garbled = ownchecks::Garbled(Bytes(received), holds)) {
      std::vector<std::string> chunks;
      std::size_t at = 0;
      for (const auto& chunk : x.chunks) {
        chunks.emplace_back(reinterpret_cast<const char*>(garbled->data()) + at, chunk.size());
        at += chunk.size();
      }
      sound = Sound(data, size, &chunks);
    }
  }
  if (!sound) {
    std::fprintf(stderr, "type %d: a reply that fails its own check code changed a value\n", x.type);
    std::abort();
  }
  return 0;
}
