// Lays out a new local catalogue file from schema and seed scripts:
//   mkcatalogue OUTPUT SCRIPT...
// The file is built beside OUTPUT and moved into place only when every
// script ran, so a failed build never leaves a half-made catalogue.
#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QTextStream>

#include <cstdio>

#include "catalogue/sqlscript.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: mkcatalogue OUTPUT SCRIPT...\n");
    return 2;
  }
  const QString output = args[1];
  const QString building = output + QLatin1String(".new");
  QFile::remove(building);

  bool ok = true;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("mk"));
    db.setDatabaseName(building);
    ok = db.open();
    for (int i = 2; ok && i < args.size(); ++i) {
      QFile file(args[i]);
      if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "mkcatalogue: cannot read %s\n", qPrintable(args[i]));
        ok = false;
        break;
      }
      QString error;
      if (!catalogue::RunScript(db, QString::fromUtf8(file.readAll()), &error)) {
        std::fprintf(stderr, "mkcatalogue: %s: %s\n", qPrintable(args[i]), qPrintable(error));
        ok = false;
      }
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("mk"));
  if (!ok) {
    QFile::remove(building);
    return 1;
  }
  QFile::remove(output);
  return QFile::rename(building, output) ? 0 : 1;
}
