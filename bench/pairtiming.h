// Timing two ways of doing one thing side by side: both in every iteration,
// in alternating order, so that a load on the machine falls on both alike.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <string>

namespace benchsupport {

// CPU time of the calling thread, user and system apart, and the page
// faults it met (memory it touched for the first time).
struct ThreadCpu {
  std::chrono::microseconds user{}, system{};
  long faults = 0;
  static ThreadCpu Now() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    auto us = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
    return {us(usage.ru_utime), us(usage.ru_stime), usage.ru_minflt + usage.ru_majflt};
  }
  ThreadCpu& operator+=(const ThreadCpu& other) {
    user += other.user;
    system += other.system;
    faults += other.faults;
    return *this;
  }
  ThreadCpu operator-(const ThreadCpu& other) const {
    return {user - other.user, system - other.system, faults - other.faults};
  }
};

// The counters "<first>_ms" and "<second>_ms" hold the milliseconds of each
// per iteration, "ratio" the first's total over the second's: the figure to
// quote. The same for the CPU time of the thread: "<first>_cpu_ms",
// "<second>_cpu_ms", "cpu_ratio", and the share of it spent in the kernel
// ("<first>_sys", "<second>_sys"), and the page faults per iteration
// ("<first>_faults", "<second>_faults").
template <typename First, typename Second>
void TimePair(benchmark::State& state, const std::string& firstName, First first, const std::string& secondName,
              Second second) {
  using Clock = std::chrono::steady_clock;
  Clock::duration firstTime{}, secondTime{};
  ThreadCpu firstCpu, secondCpu;
  bool firstFirst = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const bool timingFirst = (side == 0) == firstFirst;
      const auto cpuStart = ThreadCpu::Now();
      const auto start = Clock::now();
      if (timingFirst) first();
      else second();
      (timingFirst ? firstTime : secondTime) += Clock::now() - start;
      (timingFirst ? firstCpu : secondCpu) += ThreadCpu::Now() - cpuStart;
    }
    firstFirst = !firstFirst;
  }
  const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
  const double n = static_cast<double>(state.iterations());
  state.counters[firstName + "_ms"] = ms(firstTime) / n;
  state.counters[secondName + "_ms"] = ms(secondTime) / n;
  state.counters["ratio"] = ms(firstTime) / ms(secondTime);
  const double firstCpuMs = ms(firstCpu.user + firstCpu.system), secondCpuMs = ms(secondCpu.user + secondCpu.system);
  state.counters[firstName + "_cpu_ms"] = firstCpuMs / n;
  state.counters[secondName + "_cpu_ms"] = secondCpuMs / n;
  state.counters["cpu_ratio"] = firstCpuMs / secondCpuMs;
  state.counters[firstName + "_sys"] = ms(firstCpu.system) / firstCpuMs;
  state.counters[secondName + "_sys"] = ms(secondCpu.system) / secondCpuMs;
  state.counters[firstName + "_faults"] = static_cast<double>(firstCpu.faults) / n;
  state.counters[secondName + "_faults"] = static_cast<double>(secondCpu.faults) / n;
}

}  // namespace benchsupport
