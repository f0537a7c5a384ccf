// Storing a parsed device library: every meter and parameter row replaced in
// one transaction.
#pragma once

#include <cstdint>

#include "catalogue/parameterfiles.h"
#include "catalogue/parametertables.h"

struct sqlite3;

namespace catalogue {

class Catalogue;

// The SQLite handle behind the connection; null for any other engine and
// for a closed connection.
sqlite3* SqliteHandle(Catalogue& db);

// Where the rows go.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual bool Meter(const ImportedMeter& meter) = 0;
  virtual bool Parameter(std::int32_t meterId, const ImportedParameter& parameter) = 0;
  // Stores what is still held back; false when a row fails.
  virtual bool Finish() { return true; }
};

enum class StorePath {
  Fastest,  // SQLite's own interface where the connection is SQLite
  Driver,   // the connection's driver, as on the network engines
};

// False, with the catalogue as it was, when any statement fails.
bool StoreLibrary(Catalogue& db, const ParsedLibrary& library, StorePath path,
                  const LibraryTables& tables = kCatalogueTables);

}  // namespace catalogue
