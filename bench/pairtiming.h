// Timing two ways of doing one thing side by side: both in every iteration,
// in alternating order, so that a load on the machine falls on both alike.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace benchsupport {

// The counters "<first>_ms" and "<second>_ms" hold the milliseconds of each
// per iteration, "ratio" the first's total over the second's: the figure to
// quote.
template <typename First, typename Second>
void TimePair(benchmark::State& state, const std::string& firstName, First first, const std::string& secondName,
              Second second) {
  using Clock = std::chrono::steady_clock;
  Clock::duration firstTime{}, secondTime{};
  bool firstFirst = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const bool timingFirst = (side == 0) == firstFirst;
      const auto start = Clock::now();
      if (timingFirst) first();
      else second();
      (timingFirst ? firstTime : secondTime) += Clock::now() - start;
    }
    firstFirst = !firstFirst;
  }
  const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  const double n = static_cast<double>(state.iterations());
  state.counters[firstName + "_ms"] = ms(firstTime) / n;
  state.counters[secondName + "_ms"] = ms(secondTime) / n;
  state.counters["ratio"] = ms(firstTime) / ms(secondTime);
}

}  // namespace benchsupport
