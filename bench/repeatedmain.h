// The main function of a benchmark program that needs Qt's event loop and
// runs every benchmark 5 times in random order unless the command line says
// otherwise: one run of each says little on a machine doing other work.
#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <string>
#include <string_view>
#include <vector>

namespace benchsupport {

inline int RunRepeated(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  std::string interleaving = "--benchmark_enable_random_interleaving=true";
  const auto given = [&](std::string_view flag) {
    for (int i = 1; i < argc; ++i)
      if (std::string_view(argv[i]).starts_with(flag)) return true;
    return false;
  };
  if (!given("--benchmark_repetitions")) args.push_back(repetitions.data());
  if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleaving.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchsupport
