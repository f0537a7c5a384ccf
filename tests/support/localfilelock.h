// Another program holding a local catalogue file locked, as one that
// commits an import there does: its own connection in an exclusive
// transaction, until Release or the end of the holder.
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <gtest/gtest.h>

#include <filesystem>

namespace testsupport {

class LocalFileLock {
 public:
  explicit LocalFileLock(const std::filesystem::path& file) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name());
    db.setDatabaseName(QString::fromStdString(file.string()));
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    QSqlQuery begin(db);
    EXPECT_TRUE(begin.exec(QStringLiteral("BEGIN EXCLUSIVE"))) << begin.lastError().text().toStdString();
  }
  ~LocalFileLock() {
    Release();
    QSqlDatabase::database(Name(), false).close();
    QSqlDatabase::removeDatabase(Name());
  }
  LocalFileLock(const LocalFileLock&) = delete;
  LocalFileLock& operator=(const LocalFileLock&) = delete;

  void Release() {
    if (released_) return;
    released_ = true;
    QSqlQuery commit(QSqlDatabase::database(Name(), false));
    EXPECT_TRUE(commit.exec(QStringLiteral("COMMIT"))) << commit.lastError().text().toStdString();
  }

 private:
  QString Name() const { return QStringLiteral("another program %1").arg(reinterpret_cast<quintptr>(this), 0, 16); }
  bool released_ = false;
};

}  // namespace testsupport
