// A stand-in for the network catalogue's ODBC driver, for test programs
// that register it under the name of Qt's ODBC driver. A catalogue opened in
// network mode then runs its statements on the SQLite catalogue file that
// Setup.ini names as its database, and reads every row of a result from the
// RowServer at Setup.ini's server and port, one request per row, after the
// statement has returned, as FreeTDS reads rows. Each statement is a round
// trip to the server first, so a link that is gone fails it unrun. The link
// is a TCP socket that the open makes, which the catalogue's link watch
// keeps as it keeps a real driver's.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "catalogue/database.h"
#include "rowserver.h"

namespace cataloguetest {

// The link times a catalogue on the stand-in runs with.
inline constexpr catalogue::LinkTimes kRowLinkTimes{std::chrono::seconds(2), std::chrono::seconds(2),
                                                    std::chrono::seconds(2)};

// Registers the stand-in under Qt's ODBC driver name, for the whole process.
void RegisterRowDriver();

// Setup.ini text of a program folder whose network catalogue is `file`,
// served through `server`, for the registered FreeTDS driver.
std::string RowServerSetupIni(const RowServer& server, const std::filesystem::path& file);

}  // namespace cataloguetest
