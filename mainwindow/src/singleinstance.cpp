#include "singleinstance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace mainwindow {

SingleInstance::SingleInstance(const std::filesystem::path& lockFile)
    : lock_(std::make_unique<QLockFile>(QString::fromStdString(lockFile.string()))) {
  // The lock lives as long as the program; a lock left by a crashed copy is
  // stale (its process is gone) and is taken over.
  lock_->setStaleLockTime(0);
  acquired_ = lock_->tryLock(0);
}

SingleInstance::~SingleInstance() = default;

std::filesystem::path DefaultLockFile(std::string_view programName) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  return std::filesystem::path(folder.toStdString()) / (std::string(programName) + ".lock");
}

}  // namespace mainwindow
