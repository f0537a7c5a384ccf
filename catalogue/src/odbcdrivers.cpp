// The ODBC drivers the driver manager lists.
#ifdef _WIN32
#include <windows.h>  // the ODBC headers need its types there
#endif
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "catalogue/database.h"

namespace catalogue {

// Returns the description of each driver the driver manager reports, in its order, or an empty
// list when no environment handle can be allocated.
std::vector<std::string> RegisteredOdbcDrivers() {
  std::vector<std::string> drivers;
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return drivers;
  // SQLDrivers is called only after the environment declares ODBC 3.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLCHAR description[512];
  SQLCHAR attributes[2048];
  SQLSMALLINT descriptionLength = 0;
  SQLSMALLINT attributesLength = 0;
  // SQL_FETCH_FIRST starts at the head of the list and each later call takes the next entry, until
  // SQLDrivers stops succeeding.
  for (SQLUSMALLINT direction = SQL_FETCH_FIRST;
       SQL_SUCCEEDED(SQLDrivers(env, direction, description, sizeof description, &descriptionLength, attributes,
                                sizeof attributes, &attributesLength));
       direction = SQL_FETCH_NEXT)
    drivers.emplace_back(reinterpret_cast<const char*>(description));
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return drivers;
}

}  // namespace catalogue
