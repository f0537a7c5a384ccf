// Runs a schema or seed script: statements end with ";" at the end of a
// line, lines starting with "--" are comments. Used to lay out the local
// catalogue file at build time and a server's catalogue in tests.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace catalogue {

// The statements of a script, in order.
QStringList ScriptStatements(const QString& script);

// Runs every statement of the script in one transaction; on the first
// failure rolls back and returns the failing statement and the driver's
// text in error.
bool RunScript(QSqlDatabase& db, const QString& script, QString* error = nullptr);

}  // namespace catalogue
