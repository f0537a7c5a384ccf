/*
 * Checks at start-up whether the server holds a newer program file, and starts the updater.
 * ProgramCopiesOf builds both paths of "<user>.EXE". HasNewerVersion reads their modification
 * times through ModificationTime and compares them with IsNewerToTheMinute. StartUpdater stands
 * apart from the check and launches the updater from the program folder.
 */
#include "updatecheck.h"

#include <QFileInfo>
#include <QProcess>

namespace mainwindow {

namespace {

QString QPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

QDateTime ModificationTime(const std::filesystem::path& file) {
  const QFileInfo info(QPath(file));
  // A missing path or a folder gives an invalid time, and IsNewerToTheMinute then answers false,
  // so no update is offered.
  return info.isFile() ? info.lastModified() : QDateTime();
}

}  // namespace

bool IsNewerToTheMinute(const QDateTime& local, const QDateTime& server) {
  if (!local.isValid() || !server.isValid()) return false;
  // Both to the whole minute, as "yyyy-mm-dd hh:mm" texts compare.
  const auto minute = [](const QDateTime& t) {
    // Seconds and milliseconds are dropped. Local 10:15:59 and server 10:15:01 both become 10:15,
    // so the server is not newer; a server time of 10:16:00 is.
    return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute()));
  };
  return minute(local) < minute(server);
}

ProgramCopies ProgramCopiesOf(const std::filesystem::path& programFolder, std::string_view dbServer,
                              std::string_view dbUser) {
  const std::string file = std::string(dbUser) + ".EXE";
  return {programFolder / file, std::filesystem::path(std::string(dbServer)) / file};
}

bool HasNewerVersion(const ProgramCopies& copies) {
  // An empty path means there is no copy to compare, so the check ends before any file is read.
  if (copies.local.empty() || copies.server.empty()) return false;
  return IsNewerToTheMinute(ModificationTime(copies.local), ModificationTime(copies.server));
}

bool StartUpdater(const std::filesystem::path& programFolder) {
  const QString program = QPath(programFolder / std::string(kUpdaterFileName));
  if (!QFileInfo(program).isExecutable()) return false;
  // A fixed program path and no arguments: nothing of the settings files
  // reaches the command.
  return QProcess::startDetached(program, {}, QPath(programFolder));
}

}  // namespace mainwindow
