// The cycle's files when the disk is full, the folder read-only or the file
// write-protected (for root as for other users): an error record entry is
// written whole or not at all and a lost one is told in the log pane; the
// stored settings keep their old file and a failed save is told; autosaved
// logs never take the name of an earlier one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include <QLockFile>

#include "callfaults.h"
#include "cyclebench.h"
#include "settingslock.h"
#include "filebytes.h"
#include "failingdisk.h"
#include "keptfile.h"
#include "protocol/codepage.h"

namespace cycletest {
namespace {

namespace fs = std::filesystem;
using failingdisk::Outcome;

using testsupport::FileBytes;

constexpr std::string_view kQmError = "@01**01\r";
constexpr std::string_view kLostEntryText = "错误记录文件 ErrorComm.ini 无法写入,该次通讯的错误记录没有保存！";
constexpr std::string_view kIncompleteEntryText =
    "错误记录文件 ErrorComm.ini 无法写入,该次通讯的错误记录只写入了一部分,文件末尾的记录不完整！";

// Runs one bad exchange; true when the log pane tells beside it what became
// of its entry (by default: that it was lost).
bool BadExchangeToldLost(CycleBench& b, std::string_view told = kLostEntryText) {
  b.Start();
  if (!b.clock.AdvanceUntil([&] { return b.W().CommCount == 1 && b.W().CommState == protocol::kCommNextPoll; }))
    return false;
  return b.W().LogPane.find(told) != std::string::npos && b.W().LogPane.find("第 1 次") != std::string::npos;
}

// One way the error record cannot be written, with the file it then holds
// `earlier`: a full disk, a read-only folder, a write-protected file for root
// and for a user without root's rights.
struct RecordFailure {
  const char* name;
  std::function<Outcome(CycleBench&, const std::string& earlier)> run;
};
void PrintTo(const RecordFailure& f, std::ostream* os) { *os << f.name; }

// Makes `file` write-protected (mode 0444) in a folder every user may write.
void WriteProtect(CycleBench& b, const fs::path& file) {
  failingdisk::OpenToEveryone(b.Folder());
  ::chmod(file.c_str(), 0444);
}

const RecordFailure kRecordFailures[] = {
    {"FullDisk",
     [](CycleBench& b, const std::string& earlier) {
       return failingdisk::WithFileSizeLimit(earlier.size() + 20, [&] { return BadExchangeToldLost(b); });
     }},
    {"ReadOnlyFolder",
     [](CycleBench& b, const std::string&) {
       return failingdisk::WithReadOnlyFolder(b.Folder(), [&] { return BadExchangeToldLost(b); });
     }},
    {"WriteProtectedForRoot",
     [](CycleBench& b, const std::string&) {
       WriteProtect(b, b.Folder() / "ErrorComm.ini");
       return failingdisk::AsRoot([&] { return BadExchangeToldLost(b); });
     }},
    {"WriteProtectedForAnUnprivilegedUser",
     [](CycleBench& b, const std::string&) {
       WriteProtect(b, b.Folder() / "ErrorComm.ini");
       return failingdisk::AsUnprivilegedUser([&] { return BadExchangeToldLost(b); });
     }},
};

class ErrorRecordFailure : public testing::TestWithParam<RecordFailure> {};

TEST_P(ErrorRecordFailure, EntryWholeOrNotAtAllAndTold) {
  const std::string earlier = protocol::codepage::FromUtf8("2024-05-05 09:00:00\r\n较早的记录\r\n\r\n");
  CycleBench b;
  b.ChooseQmMeter();
  b.AnswerWith(kQmRd, kQmError, 20);
  const fs::path file = b.Folder() / "ErrorComm.ini";
  testsupport::PutBytes(file, earlier);
  const Outcome outcome = GetParam().run(b, earlier);
  if (outcome == Outcome::NotSetUp) GTEST_SKIP() << GetParam().name << " cannot be had on this machine";
  EXPECT_EQ(outcome, Outcome::True);
  EXPECT_EQ(FileBytes(file), earlier);
}

INSTANTIATE_TEST_SUITE_P(Ways, ErrorRecordFailure, testing::ValuesIn(kRecordFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// An entry that fails part way and cannot be cut back (the file is marked
// append-only) is told as an entry left incomplete at the file's end; the
// next entry, which finds the file at its limit and writes nothing, is told
// as lost, not as left incomplete too.
TEST(ErrorRecordFailure, EntryThatCannotBeCutBackIsToldIncomplete) {
  const std::string earlier = "2024-05-05 09:00:00\r\n";
  CycleBench b;
  b.ChooseQmMeter();
  b.AnswerWith(kQmRd, kQmError, 20);
  const fs::path file = b.Folder() / "ErrorComm.ini";
  testsupport::PutBytes(file, earlier);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  const bool marked = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                      (flags |= FS_APPEND_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (!marked) {
    if (fd >= 0) ::close(fd);
    GTEST_SKIP() << "cannot mark a file append-only here (needs root and a file system with the flag)";
  }
  const auto twoExchanges = [&] {
    if (!BadExchangeToldLost(b, kIncompleteEntryText)) return false;
    if (!b.clock.AdvanceUntil([&] { return b.W().CommCount == 2 && b.W().CommState == protocol::kCommNextPoll; }))
      return false;
    // The second exchange's block and what was told beside it stand on top.
    const std::string& pane = b.W().LogPane;
    const std::size_t first = pane.find("第 1 次");
    return pane.find(kLostEntryText) < first && pane.find(kIncompleteEntryText) > pane.find("第 2 次");
  };
  const Outcome outcome = failingdisk::WithFileSizeLimit(earlier.size() + 20, twoExchanges);
  flags &= ~FS_APPEND_FL;
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  EXPECT_EQ(outcome, Outcome::True);
  EXPECT_EQ(FileBytes(file).rfind(earlier, 0), 0u);
}

// "清除错误记录" on a write-protected record: refused and told, for root as
// for a user without root's rights.
class ClearingWriteProtectedRecord : public testing::TestWithParam<failingdisk::User> {};

TEST_P(ClearingWriteProtectedRecord, IsRefusedAndTold) {
  const std::string earlier = "2024-05-05 09:00:00\r\n";
  CycleBench b;
  const fs::path file = b.Folder() / "ErrorComm.ini";
  testsupport::PutBytes(file, earlier);
  WriteProtect(b, file);
  const Outcome outcome = GetParam().run([&] {
    b.cycle->ClearFileCommand_Click(mainwindow::kClearErrorRecord);
    return b.view.messages == std::vector<std::string>{"错误记录文件 ErrorComm.ini 无法写入,记录没有清除！"};
  });
  if (outcome == Outcome::NotSetUp) GTEST_SKIP() << GetParam().name << " cannot be had on this machine";
  EXPECT_EQ(outcome, Outcome::True);
  EXPECT_EQ(FileBytes(file), earlier);
}

INSTANTIATE_TEST_SUITE_P(Users, ClearingWriteProtectedRecord, testing::ValuesIn(failingdisk::kUsers),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the stored settings ----------------------------------------------------------

constexpr std::string_view kSettingsNotSaved = " 无法写入,设置没有保存！";

// A save of the settings that cannot be done keeps the old file and says so.
struct SettingsFailure {
  const char* name;
  std::function<Outcome(CycleBench&, const std::function<bool()>& exit)> run;
};
void PrintTo(const SettingsFailure& f, std::ostream* os) { *os << f.name; }

const SettingsFailure kSettingsFailures[] = {
    // The new file is some 30 bytes longer than the old one.
    {"FullDisk",
     [](CycleBench& b, const std::function<bool()>& exit) {
       return failingdisk::WithFileSizeLimit(fs::file_size(b.store->fileName().toStdString()) + 10, exit);
     }},
    {"ReadOnlyFolder",
     [](CycleBench& b, const std::function<bool()>& exit) {
       return failingdisk::WithReadOnlyFolder(b.Folder(), exit);
     }},
    {"WriteProtectedForRoot",
     [](CycleBench& b, const std::function<bool()>& exit) {
       WriteProtect(b, b.store->fileName().toStdString());
       return failingdisk::AsRoot(exit);
     }},
    {"WriteProtectedForAnUnprivilegedUser",
     [](CycleBench& b, const std::function<bool()>& exit) {
       WriteProtect(b, b.store->fileName().toStdString());
       return failingdisk::AsUnprivilegedUser(exit);
     }},
};

class SettingsSaveFailure : public testing::TestWithParam<SettingsFailure> {};

// The names of the files in `folder`, sorted.
std::vector<std::string> SortedNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// At exit: the soft settings are not stored, the file keeps its bytes and
// the window says so in a message box before it ends.
TEST_P(SettingsSaveFailure, AtExitKeepsTheOldFileAndIsTold) {
  CycleBench b;
  ASSERT_TRUE(b.settings->Write(mainwindow::kCommPortKey, "9600,N,8,1 COM1"));
  const fs::path file = b.store->fileName().toStdString();
  const std::string before = FileBytes(file);
  const std::vector<std::string> namesBefore = SortedNames(b.Folder());
  const auto exit = [&] {
    b.cycle->Unload();
    return b.view.messages == std::vector<std::string>{"设置文件 " + file.string() + std::string(kSettingsNotSaved)};
  };
  const Outcome outcome = GetParam().run(b, exit);
  if (outcome == Outcome::NotSetUp) GTEST_SKIP() << GetParam().name << " cannot be had on this machine";
  EXPECT_EQ(outcome, Outcome::True);
  EXPECT_EQ(FileBytes(file), before);
  EXPECT_EQ(SortedNames(b.Folder()), namesBefore) << "nothing left beside it";
}

INSTANTIATE_TEST_SUITE_P(Ways, SettingsSaveFailure, testing::ValuesIn(kSettingsFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A database switch that cannot be stored is told and leaves the panel on
// the choice that is stored.
TEST(SettingsSaveFailure, DatabaseSwitchNotStoredLeavesThePanel) {
  CycleBench b;
  ASSERT_TRUE(b.settings->Write(mainwindow::kSoftSettingKey, "1000 1 16 0 0 1"));
  b.cycle->Controls.StatusPanel[1] = "Norvikon    本地数据库";
  const std::string file = b.store->fileName().toStdString();
  ::chmod(file.c_str(), 0444);
  b.view.answers = {protocol::MessageAnswer::Yes};
  b.cycle->StatusBar1_PanelDblClick(1);
  ::chmod(file.c_str(), 0644);
  ASSERT_EQ(b.view.messages.size(), 2u);
  EXPECT_EQ(b.view.messages[1], "设置文件 " + file + std::string(kSettingsNotSaved));
  EXPECT_EQ(b.cycle->Controls.StatusPanel[1], "Norvikon    本地数据库");
  EXPECT_EQ(b.settings->Read(mainwindow::kSoftSettingKey), "1000 1 16 0 0 1");
}

// QSettings writes a long file without its buffer, and a disk that fills
// part way through leaves its file cut short without an error: a save of a
// value past the room left is refused whole all the same.
TEST(SettingsSaveFailure, ALongValueOnAFullDiskKeepsTheOldFile) {
  CycleBench b;
  ASSERT_TRUE(b.settings->Write(mainwindow::kCommPortKey, "9600,N,8,1 COM1"));
  const fs::path file = b.store->fileName().toStdString();
  const std::string before = FileBytes(file);
  const std::string value(20000, '7');
  const Outcome outcome = failingdisk::WithFileSizeLimit(before.size() + 4096, [&] {
    return !b.settings->Write(mainwindow::kSoftSettingKey, value) && b.view.messages.size() == 1;
  });
  EXPECT_EQ(outcome, Outcome::True);
  EXPECT_EQ(FileBytes(file), before);
  // Where there is room, the long value is saved.
  ASSERT_TRUE(b.settings->Write(mainwindow::kSoftSettingKey, value));
  QSettings reread(QString::fromStdString(file.string()), QSettings::IniFormat);
  EXPECT_EQ(reread.value("SystemSetting/SoftSeting").toString().toStdString(), value);
}

// While saving keeps failing it is told once, not at every click; a save
// that works again, or the exit, tells the next failure anew.
TEST(SettingsSaveFailure, ToldOnceWhileItKeepsFailingAndAgainAtExit) {
  CycleBench b;
  ASSERT_TRUE(b.settings->Write(mainwindow::kShowTypeKey, "0"));
  const std::string file = b.store->fileName().toStdString();
  const std::string told = "设置文件 " + file + std::string(kSettingsNotSaved);
  ::chmod(file.c_str(), 0444);
  b.cycle->ConShowCommand_Click();
  b.cycle->ConShowCommand_Click();
  EXPECT_EQ(b.view.messages, std::vector<std::string>{told});
  ::chmod(file.c_str(), 0644);
  b.cycle->ConShowCommand_Click();
  EXPECT_EQ(b.settings->Read(mainwindow::kShowTypeKey), "0");
  EXPECT_EQ(b.view.messages.size(), 1u);
  ::chmod(file.c_str(), 0444);
  b.cycle->ConShowCommand_Click();
  b.cycle->Unload();
  EXPECT_EQ(b.view.messages, (std::vector<std::string>{told, told, told}));
  EXPECT_EQ(b.settings->Read(mainwindow::kShowTypeKey), "0") << "what was saved last";
  EXPECT_EQ(b.settings->Read(mainwindow::kSoftSettingKey), "NO");
  ::chmod(file.c_str(), 0644);
}

// The settings store saved over stays what it was: its owner (root saving
// a user's store keeps it the user's), group, mode, ACL, and the link its
// name is (a store kept in a dotfile folder).
class KeptSettingsFile : public testing::TestWithParam<keptfile::Shape> {};

TEST_P(KeptSettingsFile, ASaveKeepsOwnerGroupModeAclAndLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs files of other users: run as root";
  const keptfile::Shape& shape = GetParam();
  CycleBench b;
  const fs::path folder = b.Folder() / "config";
  fs::create_directories(folder);
  failingdisk::OpenToEveryone(folder);
  const fs::path file = folder / "CommTest.conf";
  std::string why;
  if (!keptfile::Make(file, shape, "[SystemSetting]\nShowType=2\n", why)) GTEST_SKIP() << why;
  const keptfile::State before = keptfile::StateOf(file);
  const Outcome outcome = keptfile::AsWriter(shape, [&] {
    QSettings store(QString::fromStdString(file.string()), QSettings::IniFormat);
    mainwindow::StoredSettings settings(store);
    return settings.Write(mainwindow::kCommPortKey, "19200,E,7,1 COM3");
  });
  if (outcome == Outcome::NotSetUp) GTEST_SKIP() << "nobody cannot use the temporary folder here";
  EXPECT_EQ(outcome, Outcome::True);
  EXPECT_EQ(keptfile::StateOf(file), before);
  const fs::path copy = b.Folder() / "copy.ini";
  fs::copy_file(file, copy);
  const QSettings saved(QString::fromStdString(copy.string()), QSettings::IniFormat);
  EXPECT_EQ(saved.value("SystemSetting/ShowType").toString(), QStringLiteral("2"));
  EXPECT_EQ(saved.value("SystemSetting/CommPort").toString(), QStringLiteral("19200,E,7,1 COM3"));
  const std::vector<std::string> names =
      shape.link ? std::vector<std::string>{"CommTest.conf", "dotfiles"} : std::vector<std::string>{"CommTest.conf"};
  EXPECT_EQ(SortedNames(folder), names) << "nothing left beside it";
}

INSTANTIATE_TEST_SUITE_P(Shapes, KeptSettingsFile, testing::ValuesIn(keptfile::kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// Saves that follow each other faster than the file system's clock moves
// on (a RAM disk takes microseconds a save) keep every value in the file:
// one saved just before another key's, of the same length as the value it
// replaced, is not lost to the next save.
TEST(SettingsSaves, QuickSavesOfEqualLengthKeepEveryValue) {
  CycleBench b;
  const fs::path disk = b.Folder() / "ramdisk";
  fs::create_directories(disk);
  const Outcome outcome = failingdisk::WithSmallDisk(disk, 1 << 20, [&] {
    const fs::path file = disk / "settings.ini";
    QSettings store(QString::fromStdString(file.string()), QSettings::IniFormat);
    mainwindow::StoredSettings settings(store);
    for (int i = 0; i < 200; ++i) {
      const std::string port = "9600,N,8,1 COM" + std::to_string(i % 10);
      const std::string layout = std::to_string(i % 10);
      if (!settings.Write(mainwindow::kCommPortKey, port) || !settings.Write(mainwindow::kShowTypeKey, layout))
        return false;
      // Read through a copy of a new name: QSettings keeps what it read of a
      // file for every object of the process that opens it.
      const fs::path copy = disk / ("copy" + std::to_string(i) + ".ini");
      fs::copy_file(file, copy);
      const QSettings saved(QString::fromStdString(copy.string()), QSettings::IniFormat);
      if (saved.value("SystemSetting/CommPort").toString().toStdString() != port ||
          saved.value("SystemSetting/ShowType").toString().toStdString() != layout) {
        ADD_FAILURE() << "save " << i << ": " << FileBytes(file);
        return false;
      }
    }
    return true;
  });
  if (outcome == Outcome::NotSetUp) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(outcome, Outcome::True);
}

// What another program saved in the file since this one's last save (the
// other edition shares the store) stays beside the next value saved here.
TEST(SettingsSaves, KeepWhatAnotherProgramSavedMeanwhile) {
  CycleBench b;
  ASSERT_TRUE(b.settings->Write(mainwindow::kShowTypeKey, "1"));
  const fs::path file = b.store->fileName().toStdString();
  testsupport::PutBytes(file, "[SystemSetting]\nCommPort=4800\nShowType=0\n");
  ASSERT_TRUE(b.settings->Write(mainwindow::kSoftSettingKey, "1000 1 16 0 0 1"));
  const fs::path copy = b.Folder() / "copy.ini";
  fs::copy_file(file, copy);
  const QSettings saved(QString::fromStdString(copy.string()), QSettings::IniFormat);
  EXPECT_EQ(saved.value("SystemSetting/CommPort").toString(), QStringLiteral("4800"));
  EXPECT_EQ(saved.value("SystemSetting/ShowType").toString(), QStringLiteral("0"));
  EXPECT_EQ(saved.value("SystemSetting/SoftSeting").toString(), QStringLiteral("1000 1 16 0 0 1"));
}

// One program of the two that share the store (Velmora and Fluvenor), in
// a process of its own: at each byte from `go` it saves `key` with the
// round's value and answers on `done` whether the save worked. It ends when
// `go` closes.
void SaveOnEachSignal(const fs::path& file, std::string_view key, const std::string& valueStem, int go, int done) {
  QSettings store(QString::fromStdString(file.string()), QSettings::IniFormat);
  mainwindow::StoredSettings settings(store);
  char byte;
  for (int round = 0; ::read(go, &byte, 1) == 1; ++round) {
    const char saved = settings.Write(key, valueStem + std::to_string(round)) ? '1' : '0';
    if (::write(done, &saved, 1) != 1) break;
  }
  ::_exit(0);
}

// Programs sharing the store (Velmora, Fluvenor, and more copies of them)
// each saving a key of its own at the same moment, round after round (all
// released by one signal): every value saved is in the file after the
// round and no save fails, however slowly the machine runs. A save waits
// for another program's save for as long as that program runs.
class ProgramsSavingAtOnce : public testing::TestWithParam<int> {};

TEST_P(ProgramsSavingAtOnce, KeepEveryValue) {
  CycleBench b;
  const fs::path file = b.Folder() / "CommTest.conf";
  struct Program {
    std::string key;
    std::string stem;
    int go[2] = {-1, -1};
    int done[2] = {-1, -1};
    pid_t pid = -1;
  };
  const std::string keys[] = {std::string(mainwindow::kShowTypeKey), std::string(mainwindow::kCommPortKey),
                              std::string(mainwindow::kSoftSettingKey), "ComDevicePrefix", "ShowLanguage"};
  std::vector<Program> programs(static_cast<std::size_t>(GetParam()));
  for (std::size_t i = 0; i < programs.size(); ++i) {
    programs[i].key = keys[i];
    programs[i].stem = "value " + std::to_string(i) + " of round ";
  }
  std::fflush(nullptr);
  for (Program& p : programs) {
    ASSERT_EQ(::pipe(p.go), 0);
    ASSERT_EQ(::pipe(p.done), 0);
    p.pid = ::fork();
    ASSERT_GE(p.pid, 0);
    if (p.pid == 0) {
      for (const Program& other : programs)
        if (&other != &p && other.pid >= 0) ::close(other.go[1]);  // its end closes with its parent's
      ::close(p.go[1]);
      ::close(p.done[0]);
      SaveOnEachSignal(file, p.key, p.stem, p.go[0], p.done[1]);
    }
    ::close(p.go[0]);
    ::close(p.done[1]);
  }
  constexpr int kRounds = 30;
  int lost = 0;
  int failed = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (const Program& p : programs) ASSERT_EQ(::write(p.go[1], "g", 1), 1);
    for (const Program& p : programs) {
      char saved = 0;
      ASSERT_EQ(::read(p.done[0], &saved, 1), 1) << "a program ended in round " << round;
      failed += saved != '1';
    }
    // Read through a copy of a new name: QSettings keeps what it read of a
    // file for every object of the process that opens it.
    const fs::path copy = b.Folder() / ("round" + std::to_string(round) + ".ini");
    fs::copy_file(file, copy);
    const QSettings stored(QString::fromStdString(copy.string()), QSettings::IniFormat);
    for (const Program& p : programs) {
      const QString value = stored.value("SystemSetting/" + QString::fromStdString(p.key)).toString();
      if (value.toStdString() != p.stem + std::to_string(round)) {
        if (lost++ == 0) ADD_FAILURE() << "round " << round << ": " << p.key << " holds " << value.toStdString();
      }
    }
    fs::remove(copy);
  }
  for (Program& p : programs) {
    ::close(p.go[1]);
    ::close(p.done[0]);
    int status = 0;
    ::waitpid(p.pid, &status, 0);
  }
  EXPECT_EQ(lost, 0) << lost << " values lost in " << kRounds << " rounds";
  EXPECT_EQ(failed, 0) << "saves that failed";
  for (const std::string& name : SortedNames(b.Folder()))
    EXPECT_TRUE(name.rfind(".CommTest.conf", 0) != 0 && name != "CommTest.conf.lock") << name << " left beside it";
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramsSavingAtOnce, testing::Values(2, 3, 5),
                         [](const auto& info) { return std::to_string(info.param); });

// A program holding the store's lock, in a process of its own: it takes the
// lock, and then either ends at once without releasing it (as a program
// killed while saving) or holds it until Release(). Taken() tells whether
// it got the lock; the process is collected when this ends.
class SettingsLockHolder {
 public:
  SettingsLockHolder(const fs::path& store, bool endAtOnce) {
    if (::pipe(taken_) != 0 || ::pipe(release_) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(release_[1]);
      QLockFile lock(QString::fromStdString(store.string() + ".lock"));
      const char got = lock.tryLock(0) ? '1' : '0';
      if (::write(taken_[1], &got, 1) != 1 || endAtOnce) ::_exit(0);
      char byte;
      while (::read(release_[0], &byte, 1) == 1) {
      }
      lock.unlock();
      ::_exit(0);
    }
    ::close(taken_[1]);
    ::close(release_[0]);
    char got = 0;
    taken = pid_ > 0 && ::read(taken_[0], &got, 1) == 1 && got == '1';
    if (endAtOnce) Collect();
  }
  ~SettingsLockHolder() {
    Release();
    ::close(taken_[0]);
  }
  SettingsLockHolder(const SettingsLockHolder&) = delete;
  SettingsLockHolder& operator=(const SettingsLockHolder&) = delete;
  void Release() {
    if (release_[1] >= 0) ::close(release_[1]);
    release_[1] = -1;
    Collect();
  }

  bool taken = false;

 private:
  void Collect() {
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int taken_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// The lock of a program that ended while it saved is taken over at once,
// without any wait (the longest wait here is none at all); the lock of a
// running program is not taken.
TEST(SettingsLock, TakenFromAnEndedProgramAtOnceNeverFromARunningOne) {
  CycleBench b;
  const fs::path store = b.Folder() / "CommTest.conf";
  testsupport::PutBytes(store, "[SystemSetting]\nShowType=1\n");
  struct Case {
    const char* name;
    bool holderEnded;
    mainwindow::SettingsLock::Outcome outcome;
  };
  for (const Case& c : {Case{"ended holder", true, mainwindow::SettingsLock::Outcome::Taken},
                        Case{"running holder", false, mainwindow::SettingsLock::Outcome::GaveUp}}) {
    SCOPED_TRACE(c.name);
    SettingsLockHolder holder(store, c.holderEnded);
    ASSERT_TRUE(holder.taken);
    mainwindow::SettingsLock lock(QString::fromStdString(store.string()), std::chrono::milliseconds(0));
    EXPECT_EQ(lock.Take(), c.outcome);
  }
}

// A save that gives up on a program holding the lock (hung, or stopped in a
// debugger) says why the value was not saved, and keeps the file.
TEST(SettingsLock, ASaveThatGivesUpSaysSo) {
  CycleBench b;
  const fs::path store = b.Folder() / "CommTest.conf";
  const std::string before = "[SystemSetting]\nShowType=1\n";
  testsupport::PutBytes(store, before);
  SettingsLockHolder holder(store, false);
  ASSERT_TRUE(holder.taken);
  QSettings settingsStore(QString::fromStdString(store.string()), QSettings::IniFormat);
  mainwindow::StoredSettings settings(settingsStore);
  std::vector<std::string> told;
  settings.TellFailuresTo([&](std::string_view message) { told.emplace_back(message); });
  EXPECT_FALSE(settings.Write(mainwindow::kShowTypeKey, "2"));
  holder.Release();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "设置文件 " + store.string() + " 正被另一个程序保存，等待 10 秒仍未完成,设置没有保存！");
  EXPECT_EQ(FileBytes(store), before);
}

// The settings store behind a link in a folder others may write: another
// user's link there steers no save of root's onto the file it leads to,
// and the save says it failed; root's own link there is saved through.
TEST(SettingsSaves, AnotherUsersLinkInAnOpenFolderSteersNoSave) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs links of another user: run as root";
  struct Case {
    const char* name;
    mode_t folderMode;
    uid_t linkOwner;
    bool saved;
  };
  const Case cases[] = {{"another user's link, sticky folder", 01777, failingdisk::kUnprivilegedId, false},
                        {"another user's link, folder writable by all", 0777, failingdisk::kUnprivilegedId, false},
                        {"root's own link, sticky folder", 01777, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CycleBench b;
    const fs::path folder = b.Folder() / "shared";
    const fs::path aimed = b.Folder() / "root-only.conf";
    fs::create_directories(folder);
    const std::string before = "[SystemSetting]\nShowType=1\n";
    testsupport::PutBytes(aimed, before);
    ::chmod(aimed.c_str(), 0600);
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const fs::path link = folder / "CommTest.conf";
    fs::create_symlink(aimed, link);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    QSettings store(QString::fromStdString(link.string()), QSettings::IniFormat);
    mainwindow::StoredSettings settings(store);
    std::vector<std::string> told;
    settings.TellFailuresTo([&](std::string_view message) { told.emplace_back(message); });
    EXPECT_EQ(settings.Write(mainwindow::kCommPortKey, "9600,N,8,1 COM1"), c.saved);
    EXPECT_EQ(FileBytes(aimed).find("COM1") != std::string::npos, c.saved) << FileBytes(aimed);
    EXPECT_EQ(told.size(), c.saved ? 0u : 1u);
    EXPECT_TRUE(fs::is_symlink(link));
  }
}

// A store of mode 0600 leaves nothing beside it that others may read: its
// lock is no wider open than the store, and copies of it that a save killed
// while it read the store left beside it go with the next save.
TEST(SettingsSaves, PrivateStoreLeavesNothingReadable) {
  CycleBench b;
  const fs::path store = b.Folder() / "CommTest.conf";
  testsupport::PutBytes(store, "[SystemSetting]\nShowType=1\n");
  ::chmod(store.c_str(), 0600);
  {
    mainwindow::SettingsLock lock(QString::fromStdString(store.string()), std::chrono::milliseconds(0));
    ASSERT_EQ(lock.Take(), mainwindow::SettingsLock::Outcome::Taken);
    struct stat st {};
    ASSERT_EQ(::stat((store.string() + ".lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << std::oct << (st.st_mode & 0777);
  }
  // What a save killed while it read the store leaves: a copy of the store
  // named after the SHA-256 of its bytes.
  const fs::path left = b.Folder() / (".CommTest.conf-" + std::string(64, 'c'));
  testsupport::PutBytes(left, "[SystemSetting]\nShowType=1\n");
  QSettings settingsStore(QString::fromStdString(store.string()), QSettings::IniFormat);
  mainwindow::StoredSettings settings(settingsStore);
  EXPECT_TRUE(settings.Write(mainwindow::kShowTypeKey, "2"));
  EXPECT_FALSE(fs::exists(left)) << "the left copy stays";
  struct stat st {};
  ASSERT_EQ(::stat(store.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The copy of the store that a save reads back and parses lies beside the
// store while it exists; a save killed then leaves it there. It is never
// wider open than the store: caught the moment its bytes go in (the save,
// in a process of its own, stops there), its mode has no bit the store's
// lacks.
class StoreReadBackCopy : public testing::TestWithParam<mode_t> {};

TEST_P(StoreReadBackCopy, IsNeverWiderOpenThanTheStore) {
  CycleBench b;
  const fs::path store = b.Folder() / "CommTest.conf";
  testsupport::PutBytes(store, "[SystemSetting]\nShowType=1\n");
  ASSERT_EQ(::chmod(store.c_str(), GetParam()), 0);
  std::fflush(nullptr);
  const pid_t saver = ::fork();
  ASSERT_GE(saver, 0);
  if (saver == 0) {
    callfaults::Arm(
        callfaults::Call::Write,
        [](const std::string& path) { return fs::path(path).filename().string().rfind(".CommTest.conf-", 0) == 0; },
        callfaults::Effect::Stop);
    QSettings settingsStore(QString::fromStdString(store.string()), QSettings::IniFormat);
    mainwindow::StoredSettings settings(settingsStore);
    ::_exit(settings.Write(mainwindow::kShowTypeKey, "2") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(saver, &status, WUNTRACED), saver);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the save wrote no copy of the store";
  std::vector<std::string> copies;
  for (const std::string& name : SortedNames(b.Folder()))
    if (name.rfind(".CommTest.conf-", 0) == 0) copies.push_back(name);
  ASSERT_EQ(copies.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat((b.Folder() / copies[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777 & ~GetParam(), 0u) << "copy of mode " << std::oct << (st.st_mode & 0777);
  ASSERT_EQ(::kill(saver, SIGCONT), 0);
  ASSERT_EQ(::waitpid(saver, &status, 0), saver);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save failed";
  EXPECT_EQ(SortedNames(b.Folder()), std::vector<std::string>{"CommTest.conf"});
}

INSTANTIATE_TEST_SUITE_P(StoreModes, StoreReadBackCopy, testing::Values(0600, 0640, 0644),
                         [](const auto& info) { return "Mode0" + std::to_string(info.param / 64) +
                                                       std::to_string(info.param / 8 % 8) +
                                                       std::to_string(info.param % 8); });

// Logs of every second the 50 exchanges may end in, as an earlier save of
// that second (or a clock set back) left them: writable, or write-protected
// (a write-protected one is a name taken like any other, not a reason to
// stop numbering).
class LogAutoSaveNames : public testing::TestWithParam<mode_t> {};

TEST_P(LogAutoSaveNames, NeverOverwritesALogOfTheSameSecond) {
  CycleBench b;
  b.ChooseQmMeter();
  b.W().ConDelayTime = "1";
  b.cycle->Controls.ConAutoSave[0] = true;
  b.AnswerWith(kQmRd, kQmRdReply, 10);
  const fs::path folder = b.Folder() / "自动保存通讯记录";
  fs::create_directories(folder);
  std::map<std::string, std::string> earlier;
  for (int second = 0; second < 20; ++second) {
    char name[40];
    std::snprintf(name, sizeof name, "记录2405061000%02d.rtf", second);
    earlier[name] = "earlier log " + std::to_string(second);
    testsupport::PutBytes(folder / name, earlier[name]);
    ::chmod((folder / name).c_str(), GetParam());
  }
  b.Start();
  ASSERT_TRUE(b.clock.AdvanceUntil(
      [&] { return b.W().CommCount == 50 && b.W().CommState == protocol::kCommNextPoll; }));

  std::vector<fs::path> added;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (earlier.count(name)) EXPECT_EQ(FileBytes(entry.path()), earlier[name]) << name;
    else added.push_back(entry.path());
  }
  ASSERT_EQ(added.size(), 1u) << b.W().LogPane.substr(0, 200);
  const std::string name = added[0].filename().string();
  EXPECT_EQ(name.substr(0, 16), "记录2405061000");
  EXPECT_EQ(name.substr(name.size() - 7), "_02.rtf") << name;
  EXPECT_NE(FileBytes(added[0]).find("\\u31532? 50 "), std::string::npos) << "第 50 次 is in the new file";
  EXPECT_TRUE(b.W().LogPane.empty());
}

INSTANTIATE_TEST_SUITE_P(EarlierLogs, LogAutoSaveNames, testing::Values(0644, 0444), [](const auto& info) {
  return info.param == 0444 ? std::string("WriteProtected") : std::string("Writable");
});

}  // namespace
}  // namespace cycletest
