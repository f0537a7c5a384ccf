// The engine the catalogue suite runs on (a temporary SQLite file, or a
// database of its own on the test PostgreSQL cluster), a program folder
// holding a fresh catalogue of that engine, and catalogue rows for tests.
#pragma once

#include <QTemporaryDir>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/database.h"

namespace cataloguetest {

enum class Engine { Sqlite, PostgreSql };

struct PgServer {
  std::string dir;  // the cluster's folder, which holds its socket
  std::string port;
  std::string user;
  std::string password;
};

struct Options {
  Engine engine = Engine::Sqlite;
  std::optional<PgServer> pg;
};
Options& TestOptions();

// The ODBC driver of the test server (registered by the psqlODBC package).
inline constexpr const char* kPgDriver = "PostgreSQL Unicode";

// Setup.ini text: lines ended by CR LF, in code page 936.
std::string SetupIniBytes(const std::vector<std::string>& lines);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// What a program folder's catalogue is made of: the local file the SQLite
// engine copies, its name in the folder, and the scripts that lay out a
// fresh server database.
struct CatalogueKind {
  std::filesystem::path localFile;
  std::string localFileName;
  std::vector<std::filesystem::path> serverScripts;
};
// The main program's catalogue.
CatalogueKind MainCatalogue();

// A program folder with a fresh, seeded catalogue of the engine under test;
// for the server engine a database of its own and a Setup.ini naming it.
class CatalogueFolder {
 public:
  explicit CatalogueFolder(const CatalogueKind& kind = MainCatalogue());
  // A database of its own on the given server, whatever the engine under test.
  CatalogueFolder(const CatalogueKind& kind, const PgServer& server);
  ~CatalogueFolder();
  CatalogueFolder(const CatalogueFolder&) = delete;
  CatalogueFolder& operator=(const CatalogueFolder&) = delete;

  std::filesystem::path Path() const;
  // The OpenDatabase mode that reaches this engine's catalogue.
  int Mode() const;
  // Setup.ini names another port of the server's host (a relay in front of
  // the server); server engine only.
  void ReachServerAt(int port);
  // An empty folder with only the local catalogue file copied in.
  static void CopyLocalFile(const std::filesystem::path& folder);

 private:
  void LayOutOnServer(const CatalogueKind& kind, const PgServer& server);
  void WriteSetupIni(const PgServer& server);

  QTemporaryDir dir_;
  std::string database_;  // server engine only
  std::optional<PgServer> server_;
};

struct Param {
  std::string name;
  std::string address = "0001";
  std::string width = "2";
  std::string attribute = "RW";
  std::optional<std::string> decimals = "0";
};

// Adds a meter and its parameters (ids go on from the highest in use).
void InsertMeter(catalogue::Catalogue& db, int meterId, const std::string& name,
                 const std::string& protocolName, const std::string& typeCode,
                 const std::vector<Param>& params);
// n parameters named P1 to Pn, all "R".
std::vector<Param> NumberedParams(int n);

}  // namespace cataloguetest
