// The psqlODBC package registers its driver with the communication log on,
// which leaves a psqlodbc_<pid>.log in /tmp for every connection. Suites that
// reach the test server register the machine's drivers again, with their
// logs off, in a folder of their own.
#pragma once

#include <stdlib.h>
#include <strings.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace cataloguetest {

inline void RegisterDriversWithoutLogs(const std::filesystem::path& folder) {
  const char* system = std::getenv("ODBCSYSINI");
  std::ifstream in(std::filesystem::path(system != nullptr && *system != '\0' ? system : "/etc") / "odbcinst.ini");
  std::ofstream out(folder / "odbcinst.ini");
  std::string line;
  while (std::getline(in, line)) {
    std::string key = line.substr(0, line.find('='));
    key.erase(key.find_last_not_of(" \t") + 1);
    if (strcasecmp(key.c_str(), "CommLog") == 0 || strcasecmp(key.c_str(), "Debug") == 0) line = key + "=0";
    out << line << '\n';
  }
  setenv("ODBCSYSINI", folder.c_str(), 1);
}

}  // namespace cataloguetest
