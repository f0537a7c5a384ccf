// A PostgreSQL cluster of one test's own (tests/support/pgcluster.sh),
// for tests that stop or freeze the server: the suite's shared cluster
// serves other tests meanwhile and must stay up.
#pragma once

#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "catalogueenv.h"

#ifndef PGCLUSTER_SCRIPT
#error "PGCLUSTER_SCRIPT must name tests/support/pgcluster.sh"
#endif

namespace cataloguetest {

class OwnCluster {
 public:
  OwnCluster() : info_(dir_.filePath(QStringLiteral("cluster.info")).toStdString()) {
    Control("start");
    std::ifstream in(info_);
    for (std::string line; std::getline(in, line);) {
      const auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      const auto key = line.substr(0, eq);
      const auto value = line.substr(eq + 1);
      if (key == "DIR") server_.dir = value;
      if (key == "PORT") server_.port = value;
      if (key == "USER") server_.user = value;
      if (key == "PASSWORD") server_.password = value;
    }
  }
  ~OwnCluster() { std::system(Command("stop").c_str()); }
  OwnCluster(const OwnCluster&) = delete;
  OwnCluster& operator=(const OwnCluster&) = delete;

  const PgServer& Server() const { return server_; }
  // Each returns once the server is down, answers again, stands still with
  // its connections held, or goes on.
  void Stop() { Control("pause"); }
  void Start() { Control("resume"); }
  void Freeze() { Control("freeze"); }
  void Thaw() { Control("thaw"); }

 private:
  std::string Command(const char* action) const {
    return std::string("bash '") + PGCLUSTER_SCRIPT + "' " + action + " '" + info_ + "' >/dev/null";
  }
  void Control(const char* action) {
    if (std::system(Command(action).c_str()) != 0) throw std::runtime_error(std::string("pgcluster ") + action);
  }

  QTemporaryDir dir_;
  std::string info_;
  PgServer server_;
};

}  // namespace cataloguetest
