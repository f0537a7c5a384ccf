// Replies through the collector's polling engine: a station of meters of
// every device type, one exchange answered by the fuzzed bytes in pieces. A
// reply the check finds with a wrong check code changes no value.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "builders.h"
#include "engine.h"
#include "fakeline.h"
#include "replies.h"

using namespace trellan;

namespace {

constexpr std::array<int, 7> kDeviceTypes = {0, kTypeQmNoValueWrite, kType301Frame, kTypeRtu,
                                             kTypeRtuSignMagnitude, kTypeModbusAscii, kTypeRecorderBoard};

std::vector<double> Values(const CStation& station) {
  std::vector<double> values;
  for (const auto& meter : station.Meters)
    for (const auto& value : meter->Values) values.push_back(value->CurrentValue);
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  auto station = trellantest::MakeStation(in.ConsumeIntegralInRange(0, 99));
  const int type = kDeviceTypes[in.ConsumeIntegralInRange<std::size_t>(0, kDeviceTypes.size() - 1)];
  // Two meters of the type: a reply may name the other one.
  for (int address : {1, 2})
    station->AddMeter(trellantest::MakeMeter(type, address,
                                             {{0x2010, 0x41, 0, "v1"},
                                              {0x2011, 0x42, 0x2010, "v2"},
                                              {0x0003, kWritable | kCollected, 0, "v3"},
                                              {0x1E01, kCollectedConstant, 0, "v4"}}));
  const bool write = in.ConsumeBool();
  if (write) {
    CMeterValue* value = station->Meters[0]->Values[2].get();
    station->WriteQueue.push_back({value, value->CurrentValue});
  }

  std::vector<std::string> chunks;
  while (in.remaining_bytes() > 0 && chunks.size() < 8) chunks.push_back(in.ConsumeRandomLengthString(256));

  trellantest::FakeLine line;
  line.Respond = [&chunks](const std::string&) { return chunks; };
  trellantest::FakeClock clock;
  EngineShared shared;
  StationEngine engine(*station, line, clock, shared);
  const auto before = Values(*station);
  engine.PollStep();
  if (station->ReplyStatus == kCheckError && !write && Values(*station) != before) {
    std::fprintf(stderr, "type %d: a reply with a wrong check code changed a value\n", type);
    std::abort();
  }
  return 0;
}
