/*
 * Splits an SQL script into statements and runs them in order, inside one transaction when the
 * database grants one. Blank lines and lines starting with "--" are dropped, and a statement ends
 * at a line ending in ";". RunScript stops at the first failing statement, rolls back and reports
 * that statement with the error text.
 */
#include "catalogue/sqlscript.h"

#include <QSqlError>
#include <QSqlQuery>

namespace catalogue {

QStringList ScriptStatements(const QString& script) {
  QStringList statements;
  QString current;
  for (const QString& rawLine : script.split(QLatin1Char('\n'))) {
    const QString line = rawLine.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1String("--"))) continue;
    if (!current.isEmpty()) current += QLatin1Char('\n');
    current += line;
    // Only a line's last ";" ends a statement, so "a; b;" on one line is run as the single
    // statement "a; b".
    if (line.endsWith(QLatin1Char(';'))) {
      current.chop(1);
      statements << current;
      current.clear();
    }
  }
  if (!current.trimmed().isEmpty()) statements << current;
  return statements;
}

bool RunScript(QSqlDatabase& db, const QString& script, QString* error) {
  // Without a transaction, statements run before a failure stay applied.
  const bool inTransaction = db.transaction();
  QSqlQuery query(db);
  for (const QString& statement : ScriptStatements(script)) {
    if (!query.exec(statement)) {
      if (error) *error = statement + QLatin1String("\n") + query.lastError().text();
      query.finish();
      if (inTransaction) db.rollback();
      return false;
    }
  }
  query.finish();
  return !inTransaction || db.commit();
}

}  // namespace catalogue
