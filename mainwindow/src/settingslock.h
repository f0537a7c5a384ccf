// The lock two programs sharing the settings store (Velmora and Fluvenor)
// take around a save: the file QSettings itself locks, "<store>.lock".
#pragma once

#include <QLockFile>
#include <QString>

#include <chrono>

namespace mainwindow {

class SettingsLock {
 public:
  enum class Outcome { Taken, GaveUp, Failed };

  // Longest wait for a program that holds the lock and still runs: a save
  // takes milliseconds, even at load 20 under ThreadSanitizer well under a
  // second, so a holder still saving after this is hung, and a window that
  // waits on it must not hang with it.
  static constexpr std::chrono::seconds kLongestWait{10};

  // The lock of the store `storeName`; once taken, the lock file has no
  // wider mode than the store.
  SettingsLock(const QString& storeName, std::chrono::milliseconds longestWait = kLongestWait);
  ~SettingsLock();
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;

  // Taken at once when free or left by a program that has ended; waited for
  // while the program holding it runs, up to the longest wait (GaveUp);
  // Failed when the lock file cannot be made at all.
  Outcome Take();

 private:
  // Blocks until the lock file changes, its holder ends or `wait` passes.
  void WaitForChange(std::chrono::milliseconds wait);

  QString storeName_;
  QLockFile lock_;
  std::chrono::milliseconds longestWait_;
  int changes_ = -1;  // inotify descriptor on the store's folder
  qint64 endedHolder_ = 0;
};

}  // namespace mainwindow
