// The catalogue suites' entry: a core application (the SQL drivers are
// plugins) and the engine to run on:
//   catalogue_tests [--engine=postgresql --pg-info=FILE] [gtest options]
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "catalogueenv.h"
#include "odbcdrivers.h"
#include "scratchdir.h"

namespace {

// Reads KEY=VALUE lines. The value is everything after the first '=', so a password may contain
// '='. Lines without '=' and unknown keys are skipped, and a later repeat of a key wins. A missing
// file reads as no lines. Only PORT and USER are required.
bool ReadServerInfo(const std::string& path, cataloguetest::PgServer& pg) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "DIR") pg.dir = value;
    if (key == "PORT") pg.port = value;
    if (key == "USER") pg.user = value;
    if (key == "PASSWORD") pg.password = value;
  }
  return !pg.port.empty() && !pg.user.empty();
}

}  // namespace

int main(int argc, char** argv) {
  const testsupport::ScratchDir odbc("odbc");
  // The drivers are registered in a scratch folder before the application starts, so the SQL
  // plugins find them.
  cataloguetest::RegisterDriversWithoutLogs(odbc.Path());
  QCoreApplication app(argc, argv);
  // InitGoogleTest takes its own flags out of argv, so the loop below sees only the rest.
  testing::InitGoogleTest(&argc, argv);
  auto& options = cataloguetest::TestOptions();
  std::string infoFile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--engine=postgresql") options.engine = cataloguetest::Engine::PostgreSql;
    // "--pg-info=" is 10 characters; the remainder is the file path.
    if (arg.rfind("--pg-info=", 0) == 0) infoFile = arg.substr(10);
  }
  if (options.engine == cataloguetest::Engine::PostgreSql) {
    cataloguetest::PgServer pg;
    // The PostgreSQL engine without a usable server file ends the run with 1 before any test runs.
    if (!ReadServerInfo(infoFile, pg)) {
      std::cerr << "no PostgreSQL test server described in '" << infoFile << "'\n";
      return 1;
    }
    options.pg = pg;
  }
  return RUN_ALL_TESTS();
}
