// Speed of the check codes and value codings on typical frames and values.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "protocol/checkcodes.h"
#include "protocol/codings.h"
#include "protocol/hexframe.h"

namespace {

using namespace protocol;

// A 256-byte frame text (768 characters), the longest a Modbus-RTU reply gets.
std::string FrameText256() {
  Bytes bytes(256);
  // Each byte is i*37 mod 256, and 37 is odd, so the 256 bytes are all different (i = 7 gives 259,
  // stored as 3).
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37);
  return HexByteText(bytes);
}

void BM_AppendCrc16_256Bytes(benchmark::State& state) {
  const std::string frame = FrameText256();
  for (auto _ : state) {
    // AppendCrc16 appends to the text, so each iteration copies the frame first; without the copy
    // the text would grow every pass.
    std::string text = frame;
    AppendCrc16(text);
    benchmark::DoNotOptimize(text);
  }
  // Counts the 256 frame bytes, not the 768 characters of the text.
  state.SetBytesProcessed(state.iterations() * 256);
}
BENCHMARK(BM_AppendCrc16_256Bytes);

void BM_MakeLrcModbusAscii(benchmark::State& state) {
  const std::string text = ":010300000001";
  for (auto _ : state) benchmark::DoNotOptimize(MakeLrcModbusAscii(text));
}
BENCHMARK(BM_MakeLrcModbusAscii);

void BM_MakeCRCWordQm(benchmark::State& state) {
  const std::string frame = " 40 30 31 52 45 30 30 31 32 30 32";  // @01RE001202
  for (auto _ : state) {
    // The check code is made on a fresh copy each time, so every iteration starts from the same
    // frame.
    std::string text = frame;
    MakeCRCWordQm(text);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_MakeCRCWordQm);

void BM_TestCRCWordQm(benchmark::State& state) {
  const std::string reply = " 40 30 31 52 44 31 37 0D";
  for (auto _ : state) benchmark::DoNotOptimize(TestCRCWordQm(reply));
}
BENCHMARK(BM_TestCRCWordQm);

// One coding, one direction: args are the format and an index into the inputs.
struct CodingCase {
  int format;
  const char* value;
  const char* code;
};
// Format 8 has no value text, and building a std::string from a null pointer is undefined, so
// BM_ValueToCode leaves index 7 out while BM_CodeToValue takes all nine cases.
constexpr CodingCase kCodings[] = {
    {0, "-1234", "D284"},         {1, "-2", "FFFE"},           {2, "49.5", "06C60000"},
    {3, "49.5", "42460000"},      {5, "-12.34", "0A00001234"}, {6, "1234", "04D2"},
    {7, "-1", "FF"},              {8, nullptr, "03C8000001800000"},
    {12, "-1", "8001"},
};

// Times one coding of the case `state.range(0)`, from its `from` text.
template <class Convert>
void TimeCoding(benchmark::State& state, const char* CodingCase::*from, Convert convert) {
  // range(0) is an index into kCodings, not a format: index 4 is format 5, index 8 is format 12.
  const CodingCase& c = kCodings[state.range(0)];
  for (auto _ : state) {
    // `from` selects the value or the code column; the copy is fresh because the converter takes
    // the text by reference.
    std::string text = c.*from;
    benchmark::DoNotOptimize(convert(text, c.format));
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
  // The label shows the format because the argument is only the index.
  state.SetLabel("format " + std::to_string(c.format));
}

void BM_ValueToCode(benchmark::State& state) {
  TimeCoding(state, &CodingCase::value,
             [](std::string& text, int format) { return ConvertValueToCode(text, format); });
}
// Indexes 0 to 6 and 8, that is formats 0, 1, 2, 3, 5, 6, 7 and 12.
BENCHMARK(BM_ValueToCode)->DenseRange(0, 6)->Arg(8);

void BM_CodeToValue(benchmark::State& state) {
  TimeCoding(state, &CodingCase::code,
             [](std::string& text, int format) { return ConvertCodeToValue(text, format); });
}
BENCHMARK(BM_CodeToValue)->DenseRange(0, 8);

void BM_ConvertByWidth(benchmark::State& state) {
  static const struct {
    int direction, width;
    const char* text;
  } cases[] = {{0, 1, "200"}, {0, 2, "-1234"}, {0, 4, "49.5"},
               {-1, 0, "C8"}, {-1, 0, "D284"}, {-1, 0, "06C60000"}};
  // Direction 0 encodes at the given width; -1 decodes, with width 0.
  const auto& c = cases[state.range(0)];
  for (auto _ : state) {
    std::string text = c.text;
    benchmark::DoNotOptimize(ConvertByWidth(text, c.direction, c.width));
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(c.direction == 0 ? "encode width " + std::to_string(c.width)
                                  : "decode " + std::string(c.text));
}
BENCHMARK(BM_ConvertByWidth)->DenseRange(0, 5);

// The float codings over many values rather than one: meter readings with 0
// to 6 decimals and values printed with all 17 digits, where the 15-digit
// rounding of every step has the most to do. Args: format (4 is the width-4
// coding of ConvertByWidth) and the direction (0 encode, 1 decode).
std::vector<std::string> MixedValues() {
  // A fixed seed, so every run times the same 1024 inputs.
  std::mt19937_64 random(20240506);
  std::vector<std::string> values;
  char text[40];
  for (int i = 0; i < 1024; ++i) {
    // A value in [0.5, 1) scaled by 2 to the power -12 to 27, so magnitudes run from about
    // 0.000122 up to just under 134,217,728.
    const double v = std::ldexp(std::uniform_real_distribution<double>(0.5, 1.0)(random),
                                static_cast<int>(random() % 40) - 12);
    // Even inputs get 0 to 6 decimals, odd inputs all 17 significant digits.
    if (i % 2 == 0) std::snprintf(text, sizeof text, "%.*f", static_cast<int>(random() % 7), v);
    else std::snprintf(text, sizeof text, "%.17g", v);
    // Every third input (i = 0, 3, 6, ...) is negative.
    values.emplace_back(i % 3 == 0 ? "-" + std::string(text) : text);
  }
  return values;
}

void BM_FloatCodingMixed(benchmark::State& state) {
  const int format = static_cast<int>(state.range(0));
  const bool decode = state.range(1) == 1;
  std::vector<std::string> inputs = MixedValues();
  const auto encode = [format](std::string& text) {
    return format == 4 ? ConvertByWidth(text, 0, 4) : ConvertValueToCode(text, format);
  };
  if (decode) {
    // For decoding, encode is called on each input in place with its result dropped, so the timed
    // loop reads whatever encode leaves in each string.
    for (auto& text : inputs) encode(text);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    // Cycles through the 1024 inputs; the copy keeps the stored input unchanged across passes.
    std::string text = inputs[i++ % inputs.size()];
    if (!decode) benchmark::DoNotOptimize(encode(text));
    else if (format == 4) benchmark::DoNotOptimize(ConvertByWidth(text, -1, 0));
    else benchmark::DoNotOptimize(ConvertCodeToValue(text, format));
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel((format == 4 ? std::string("width 4") : "format " + std::to_string(format)) +
                 (decode ? " decode" : " encode"));
}
// Six runs: formats 2, 3 and 4, each encoding and decoding.
BENCHMARK(BM_FloatCodingMixed)->ArgsProduct({{2, 3, 4}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
