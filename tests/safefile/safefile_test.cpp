// Writes that keep what was there: on a disk that runs out of room (a child
// process with a file-size limit) and in a read-only folder, every replaced
// and every appended file holds its old bytes afterwards and the failure is
// reported; nothing half-written is left beside it. A write-protected file is
// kept for root and for other users alike; two programs appending to one
// file, on a disk that fills, lose nothing of each other's entries.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "callfaults.h"
#include "catalogue/parameterfiles.h"
#include "failingdisk.h"
#include "filebytes.h"
#include "keptfile.h"
#include "scratchdir.h"
#include "safefile/safefile.h"

namespace {

namespace fs = std::filesystem;
using failingdisk::Outcome;

using testsupport::FileBytes;
using testsupport::PutBytes;

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh folder per test, inside one that goes when the program ends.
fs::path FreshFolder() {
  static const testsupport::ScratchDir root("safefile");
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  fs::path folder = root.Path() / info->test_suite_name() / info->name();
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Marks a file append-only (FS_APPEND_FL) while it lives; root only, on a
// file system that has the flag.
class AppendOnly {
 public:
  explicit AppendOnly(fs::path file) : file_(std::move(file)) {}
  ~AppendOnly() {
    if (set_) Flag(false);
  }
  AppendOnly(const AppendOnly&) = delete;
  AppendOnly& operator=(const AppendOnly&) = delete;
  bool Set() { return set_ = Flag(true); }

 private:
  bool Flag(bool on) {
    const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  fs::path file_;
  bool set_ = false;
};

const std::string kOld = "old bytes that must survive\r\n";
// Larger than the limit below: the write fails part way.
const std::string kNew(6000, 'n');
constexpr rlim_t kLimit = 4096;

// One way of writing the file `target`, and what it holds when that works.
struct WriteCase {
  const char* name;
  std::function<std::error_code(const fs::path&)> write;
  std::function<std::string(const std::string& old)> afterSuccess;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

const WriteCase kWrites[] = {
    {"Replace", [](const fs::path& f) { return safefile::ReplaceFile(f, kNew); },
     [](const std::string&) { return kNew; }},
    {"ReplaceThroughWriter",
     [](const fs::path& f) {
       return safefile::ReplaceFileWith(f, [](const fs::path& temporary, std::error_code& error) {
         std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
         out << kNew;
         out.close();
         if (!out) error = std::make_error_code(std::errc::file_too_large);
         return static_cast<bool>(out);
       });
     },
     [](const std::string&) { return kNew; }},
    {"AppendOnce", [](const fs::path& f) { return safefile::AppendToFile(f, kNew); },
     [](const std::string& old) { return old + kNew; }},
    {"AppendThroughHeldHandle",
     [](const fs::path& f) {
       safefile::AppendFile file;
       if (auto error = file.Open(f)) return error;
       if (auto error = file.Append("e1;")) return error;
       return file.Append(kNew);
     },
     // The first, small entry fits; only the large one is refused.
     [](const std::string& old) { return old + "e1;" + kNew; }},
};

class KeepWhatWasThere : public testing::TestWithParam<WriteCase> {};

TEST_P(KeepWhatWasThere, WorksOnAWritableDisk) {
  const fs::path folder = FreshFolder();
  const fs::path file = folder / "文件.dat";
  PutBytes(file, kOld);
  ::chmod(file.c_str(), 0640);
  ASSERT_FALSE(GetParam().write(file));
  EXPECT_EQ(FileBytes(file), GetParam().afterSuccess(kOld));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
      << "a replaced file keeps its permissions";
  EXPECT_EQ(Names(folder), std::vector<std::string>{"文件.dat"});
}

TEST_P(KeepWhatWasThere, FullDiskKeepsTheOldBytes) {
  const fs::path folder = FreshFolder();
  const fs::path file = folder / "文件.dat";
  PutBytes(file, kOld);
  // The child answers whether the write reported its failure.
  const auto write = GetParam().write;
  EXPECT_EQ(failingdisk::WithFileSizeLimit(kLimit, [&] { return static_cast<bool>(write(file)); }),
            Outcome::True);
  const std::string after = FileBytes(file);
  EXPECT_TRUE(after == kOld || after == kOld + "e1;") << after.size() << " bytes";
  EXPECT_EQ(Names(folder), std::vector<std::string>{"文件.dat"}) << "no temporary left behind";
}

TEST_P(KeepWhatWasThere, MissingFileStaysMissing) {
  const fs::path folder = FreshFolder();
  const fs::path file = folder / "新文件.dat";
  const auto write = GetParam().write;
  EXPECT_EQ(failingdisk::WithFileSizeLimit(kLimit, [&] { return static_cast<bool>(write(file)); }),
            Outcome::True);
  const std::vector<std::string> left = Names(folder);
  // The held handle creates its file at opening, as the error record does;
  // what it holds then is only what was written whole.
  if (std::string(GetParam().name) == "AppendThroughHeldHandle")
    EXPECT_EQ(FileBytes(file), "e1;");
  else
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_P(KeepWhatWasThere, ReadOnlyFolderKeepsTheOldBytes) {
  const fs::path folder = FreshFolder();
  const fs::path file = folder / "文件.dat";
  PutBytes(file, kOld);
  const auto write = GetParam().write;
  const Outcome outcome =
      failingdisk::WithReadOnlyFolder(folder, [&] { return static_cast<bool>(write(file)); });
  if (outcome == Outcome::NotSetUp) GTEST_SKIP() << "no mount namespace on this machine";
  EXPECT_EQ(outcome, Outcome::True);
  EXPECT_EQ(FileBytes(file), kOld);
  EXPECT_EQ(Names(folder), std::vector<std::string>{"文件.dat"});
}

INSTANTIATE_TEST_SUITE_P(Writes, KeepWhatWasThere, testing::ValuesIn(kWrites),
                         [](const auto& info) { return std::string(info.param.name); });

// --- write-protected files, whoever writes ------------------------------------

// Every way of writing, emptying in place among them.
std::vector<WriteCase> EveryWrite() {
  std::vector<WriteCase> writes(std::begin(kWrites), std::end(kWrites));
  writes.push_back({"Empty", [](const fs::path& f) { return safefile::EmptyFile(f); },
                    [](const std::string&) { return std::string(); }});
  return writes;
}

class WriteProtection : public testing::TestWithParam<std::tuple<WriteCase, failingdisk::User>> {
 protected:
  // The file with the old bytes and `mode`, in a folder every user may write.
  fs::path FileWithMode(mode_t mode) {
    folder_ = FreshFolder();
    failingdisk::OpenToEveryone(folder_);
    const fs::path file = folder_ / "文件.dat";
    PutBytes(file, kOld);
    ::chmod(file.c_str(), mode);
    return file;
  }
  fs::path folder_;
};

// Mode 0444 stays read-only for root too: nobody may write the file, so no
// write of ours does, whoever runs it.
TEST_P(WriteProtection, ReadOnlyFileIsKeptAndTheWriteFails) {
  const WriteCase& write = std::get<0>(GetParam());
  const failingdisk::User& user = std::get<1>(GetParam());
  const fs::path file = FileWithMode(0444);
  const Outcome outcome = user.run([&] { return write.write(file) == std::errc::permission_denied; });
  if (outcome == Outcome::NotSetUp) GTEST_SKIP() << user.name << " cannot be had on this machine";
  EXPECT_EQ(outcome, Outcome::True) << "the write reports permission_denied";
  EXPECT_EQ(FileBytes(file), kOld);
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"文件.dat"});
}

// The other side: a file every user may write is written, by root and by a
// user without root's rights alike.
TEST_P(WriteProtection, WritableFileIsWritten) {
  const WriteCase& write = std::get<0>(GetParam());
  const failingdisk::User& user = std::get<1>(GetParam());
  const fs::path file = FileWithMode(0666);
  const Outcome outcome = user.run([&] { return !write.write(file); });
  if (outcome == Outcome::NotSetUp) GTEST_SKIP() << user.name << " cannot be had on this machine";
  EXPECT_EQ(outcome, Outcome::True);
  EXPECT_EQ(FileBytes(file), write.afterSuccess(kOld));
  EXPECT_EQ(Names(folder_), std::vector<std::string>{"文件.dat"});
}

// Names a (write, case) pair's test "<write>_<case>".
struct WriteAndCaseName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
  }
};

INSTANTIATE_TEST_SUITE_P(Writes, WriteProtection,
                         testing::Combine(testing::ValuesIn(EveryWrite()), testing::ValuesIn(failingdisk::kUsers)),
                         WriteAndCaseName{});

// A file of another user that gives others no write permission is kept too,
// though the folder would let the writer put a new file in its place.
TEST(WriteProtection, AnotherUsersFileIsKeptForAUserWithoutRootsRights) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user: run as root";
  const fs::path folder = FreshFolder();
  failingdisk::OpenToEveryone(folder);
  const fs::path file = folder / "文件.dat";
  for (const auto& write : EveryWrite()) {
    SCOPED_TRACE(write.name);
    PutBytes(file, kOld);
    ::chmod(file.c_str(), 0644);  // root's own file
    const Outcome outcome =
        failingdisk::AsUnprivilegedUser([&] { return write.write(file) == std::errc::permission_denied; });
    if (outcome == Outcome::NotSetUp) GTEST_SKIP() << "nobody cannot use the temporary folder here";
    EXPECT_EQ(outcome, Outcome::True);
    EXPECT_EQ(FileBytes(file), kOld);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"文件.dat"});
  }
}

// A file the user may write, in a folder the user may not: nothing can be
// made beside it, so the new bytes are written into the file itself.
TEST(WritableFileInAClosedFolder, IsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a folder of another user: run as root";
  for (const auto& write : EveryWrite()) {
    SCOPED_TRACE(write.name);
    const fs::path folder = FreshFolder();
    failingdisk::OpenToEveryone(folder);
    ::chmod(folder.c_str(), 0755);  // root's folder, closed to others
    const fs::path file = folder / "Trellan.INI";
    PutBytes(file, kOld);
    ::chmod(file.c_str(), 0666);
    const Outcome outcome = failingdisk::AsUnprivilegedUser([&] { return !write.write(file); });
    if (outcome == Outcome::NotSetUp) GTEST_SKIP() << "nobody cannot use the temporary folder here";
    EXPECT_EQ(outcome, Outcome::True);
    EXPECT_EQ(FileBytes(file), write.afterSuccess(kOld));
    EXPECT_EQ(keptfile::StateOf(file).owner, 0u);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"Trellan.INI"});
  }
}

// A write killed part way leaves its temporary beside the file (nothing can
// remove it then); the next write of that file removes it. A temporary of a
// write that still runs in another program stays. The temporary of a
// private file is never open wider than the file.
TEST(LeftTemporaries, GoWithTheNextWriteOfTheirFile) {
  const fs::path folder = FreshFolder();
  const fs::path file = folder / "CommTest.conf";
  PutBytes(file, kOld);
  ::chmod(file.c_str(), 0600);
  // Writes in a process of its own, and, once its bytes are in the
  // temporary, says so on `ready` and waits for `release` to close (or is
  // killed there).
  const auto startWriter = [&](int ready, const int release[2]) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::close(release[1]);
    safefile::ReplaceFileWith(file, [&](const fs::path& temporary, std::error_code&) {
      PutBytes(temporary, kNew);
      struct stat st {};
      const char mode = ::stat(temporary.c_str(), &st) == 0 && (st.st_mode & 0077) == 0 ? 'p' : 'o';
      if (::write(ready, &mode, 1) != 1) ::_exit(1);
      char byte;
      while (::read(release[0], &byte, 1) == 1) {
      }
      return false;
    });
    ::_exit(0);
  };
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t killed = startWriter(ready[1], release);
  ASSERT_GE(killed, 0);
  char mode = 0;
  ASSERT_EQ(::read(ready[0], &mode, 1), 1);
  EXPECT_EQ(mode, 'p') << "the temporary of a file of mode 0600 is open to others";
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  ASSERT_EQ(::waitpid(killed, nullptr, 0), killed);
  ASSERT_EQ(Names(folder).size(), 2u) << "the killed write left its temporary";
  const std::vector<std::string> withLeftover = Names(folder);

  const pid_t running = startWriter(ready[1], release);
  ASSERT_GE(running, 0);
  ASSERT_EQ(::read(ready[0], &mode, 1), 1);
  std::vector<std::string> runningOnes;
  for (const std::string& name : Names(folder))
    if (std::find(withLeftover.begin(), withLeftover.end(), name) == withLeftover.end()) runningOnes.push_back(name);
  ASSERT_EQ(runningOnes.size(), 1u);

  EXPECT_FALSE(safefile::ReplaceFile(file, "new bytes"));
  EXPECT_EQ(FileBytes(file), "new bytes");
  std::vector<std::string> expected{"CommTest.conf", runningOnes[0]};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(folder), expected) << "the killed write's temporary goes, the running one's stays";
  ::close(release[1]);
  ASSERT_EQ(::waitpid(running, nullptr, 0), running);
  ::close(release[0]);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(Names(folder), std::vector<std::string>{"CommTest.conf"});
}

// --- links in folders that other users may write ------------------------------

// A link in a folder where others may make links (sticky, or writable by
// all) is followed only when it is the writer's own or the folder owner's:
// another user's link there never steers root's write onto a file only root
// may write, nor makes root create a file where the link leads. A link in a
// folder only its owner may write is followed as any link is.
struct LinkCase {
  const char* name;
  mode_t folderMode;
  uid_t folderOwner;
  uid_t linkOwner;
  bool dangling;  // the link leads to a file that does not exist yet
  bool followed;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

constexpr uid_t kOther = failingdisk::kUnprivilegedId;
const LinkCase kLinkCases[] = {
    {"OtherUsersLinkInStickyFolder", 01777, 0, kOther, false, false},
    {"OtherUsersLinkInWorldWritableFolder", 0777, 0, kOther, false, false},
    {"OtherUsersDanglingLinkInStickyFolder", 01777, 0, kOther, true, false},
    {"OtherUsersDanglingLinkInWorldWritableFolder", 0777, 0, kOther, true, false},
    {"OwnLinkInStickyFolder", 01777, 0, 0, false, true},
    {"OwnLinkInWorldWritableFolder", 0777, 0, 0, false, true},
    {"OwnDanglingLinkInStickyFolder", 01777, 0, 0, true, true},
    {"FolderOwnersLinkInStickyFolder", 01777, kOther, kOther, false, true},
    {"OtherUsersLinkInAFolderOnlyItsOwnerWrites", 0755, 0, kOther, false, true},
};

class AnotherUsersLink : public testing::TestWithParam<std::tuple<WriteCase, LinkCase>> {};

TEST_P(AnotherUsersLink, SteersNoWriteOfRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs links of another user: run as root";
  const auto& [write, c] = GetParam();
  const fs::path base = FreshFolder();
  const fs::path program = base / "program";
  const fs::path protectedFolder = base / "root-only";
  fs::create_directories(program);
  fs::create_directories(protectedFolder);
  const fs::path aim = protectedFolder / "passwd";
  if (!c.dangling) {
    PutBytes(aim, kOld);
    ::chmod(aim.c_str(), 0600);
  }
  ASSERT_EQ(::chown(program.c_str(), c.folderOwner, c.folderOwner), 0);
  ASSERT_EQ(::chmod(program.c_str(), c.folderMode), 0);
  const fs::path link = program / "OutQM.ini";
  fs::create_symlink(aim, link);
  ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

  const std::error_code error = write.write(link);
  if (c.followed) {
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(FileBytes(aim), write.afterSuccess(c.dangling ? std::string() : kOld));
  } else {
    EXPECT_EQ(error, std::errc::permission_denied);
    if (c.dangling) EXPECT_FALSE(fs::exists(aim)) << "a file was made where the link leads";
    else EXPECT_EQ(FileBytes(aim), kOld);
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Names(program), std::vector<std::string>{"OutQM.ini"}) << "nothing left beside it";
}

INSTANTIATE_TEST_SUITE_P(Writes, AnotherUsersLink,
                         testing::Combine(testing::ValuesIn(EveryWrite()), testing::ValuesIn(kLinkCases)),
                         WriteAndCaseName{});

// --- what a file is besides its bytes, whoever writes it --------------------------

// A file written over stays what it was: its owner, group, mode and ACL,
// and the link its name is. Where the writer may not give a new file all of
// them, the file is written all the same (the owner let the writer write
// it) and stays the owner's.
class KeptFile : public testing::TestWithParam<std::tuple<WriteCase, keptfile::Shape>> {};

TEST_P(KeptFile, OwnerGroupModeAclAndLinkStay) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs files of other users: run as root";
  const auto& [write, shape] = GetParam();
  const fs::path folder = FreshFolder();
  failingdisk::OpenToEveryone(folder);
  const fs::path file = folder / "文件.dat";
  std::string why;
  if (!keptfile::Make(file, shape, kOld, why)) GTEST_SKIP() << why;
  const keptfile::State before = keptfile::StateOf(file);
  const Outcome outcome = keptfile::AsWriter(shape, [&] { return !write.write(file); });
  if (outcome == Outcome::NotSetUp) GTEST_SKIP() << "nobody cannot use the temporary folder here";
  EXPECT_EQ(outcome, Outcome::True);
  EXPECT_EQ(keptfile::StateOf(file), before);
  EXPECT_EQ(FileBytes(keptfile::FileOf(file, shape)), write.afterSuccess(kOld));
  const std::vector<std::string> names =
      shape.link ? std::vector<std::string>{"dotfiles", "文件.dat"} : std::vector<std::string>{"文件.dat"};
  EXPECT_EQ(Names(folder), names);
  if (shape.link) {
    EXPECT_EQ(Names(folder / "dotfiles"), std::vector<std::string>{"文件.dat"});
  }
}

INSTANTIATE_TEST_SUITE_P(Writes, KeptFile,
                         testing::Combine(testing::ValuesIn(EveryWrite()), testing::ValuesIn(keptfile::kShapes)),
                         WriteAndCaseName{});

// Two programs of the group saving a group-shared file of another owner
// at the same moment, round after round: each in place, one after the
// other, so the file always ends as one save's bytes whole, and both saves
// report success.
TEST(KeptFileInPlace, TwoSavesAtOnceLeaveOneOfThemWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs files of other users: run as root";
  const keptfile::Shape& shared = keptfile::kShapes[3];
  ASSERT_STREQ(shared.name, "GroupSharedFileOfAnotherOwner");
  const fs::path folder = FreshFolder();
  failingdisk::OpenToEveryone(folder);
  const fs::path file = folder / "Trellan.cfg";
  std::string why;
  ASSERT_TRUE(keptfile::Make(file, shared, kOld, why)) << why;
  const std::string saves[] = {std::string(250, 'a'), std::string(100, 'b')};
  constexpr int kRounds = 200;
  const Outcome outcome = failingdisk::AsUnprivilegedUser([&] {
    int go[2][2], done[2][2];
    pid_t writers[2];
    std::fflush(nullptr);
    for (int w = 0; w < 2; ++w) {
      if (::pipe(go[w]) != 0 || ::pipe(done[w]) != 0) return false;
      writers[w] = ::fork();
      if (writers[w] < 0) return false;
      if (writers[w] == 0) {
        if (w == 1) ::close(go[0][1]);
        ::close(go[w][1]);
        char byte;
        while (::read(go[w][0], &byte, 1) == 1) {
          const char saved = safefile::ReplaceFile(file, saves[w]) ? '0' : '1';
          if (::write(done[w][1], &saved, 1) != 1) break;
        }
        ::_exit(0);
      }
      ::close(go[w][0]);
      ::close(done[w][1]);
    }
    bool whole = true;
    for (int round = 0; round < kRounds && whole; ++round) {
      for (int w = 0; w < 2; ++w) whole = whole && ::write(go[w][1], "g", 1) == 1;
      for (int w = 0; w < 2; ++w) {
        char saved = 0;
        whole = whole && ::read(done[w][0], &saved, 1) == 1 && saved == '1';
      }
      const std::string now = FileBytes(file);
      if (now != saves[0] && now != saves[1]) {
        std::fprintf(stderr, "round %d: %zu bytes, neither save whole\n", round, now.size());
        whole = false;
      }
    }
    for (int w = 0; w < 2; ++w) {
      ::close(go[w][1]);
      ::waitpid(writers[w], nullptr, 0);
    }
    return whole;
  });
  if (outcome == Outcome::NotSetUp) GTEST_SKIP() << "nobody cannot use the temporary folder here";
  EXPECT_EQ(outcome, Outcome::True);
  EXPECT_EQ(keptfile::StateOf(file).owner, shared.owner) << "written in place";
}

// A group-shared file of another owner, which its group's member writes in
// place: shorter bytes leave nothing of the old behind; bytes past a size
// limit fail before the file changes, and it keeps its old bytes.
TEST(KeptFileInPlace, WrittenWholeOrNotAtAll) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs files of other users: run as root";
  const keptfile::Shape& shared = keptfile::kShapes[3];
  ASSERT_STREQ(shared.name, "GroupSharedFileOfAnotherOwner");
  struct Case {
    const char* name;
    rlim_t limit;
    std::string bytes;
    bool written;
  } cases[] = {{"shorter", RLIM_INFINITY, "short", true}, {"past the size limit", kLimit, kNew, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = FreshFolder();
    failingdisk::OpenToEveryone(folder);
    const fs::path file = folder / "文件.dat";
    std::string why;
    ASSERT_TRUE(keptfile::Make(file, shared, kOld + kOld, why)) << why;
    const keptfile::State before = keptfile::StateOf(file);
    const Outcome outcome = failingdisk::AsUnprivilegedUser([&] {
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = c.limit;
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
      return !safefile::ReplaceFile(file, c.bytes);
    });
    if (outcome == Outcome::NotSetUp) GTEST_SKIP() << "nobody cannot use the temporary folder here";
    EXPECT_EQ(outcome, c.written ? Outcome::True : Outcome::False);
    EXPECT_EQ(FileBytes(file), c.written ? c.bytes : kOld + kOld);
    EXPECT_EQ(keptfile::StateOf(file), before);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"文件.dat"});
  }
}

// --- a write in place killed or failing part way ---------------------------------

// The group-shared file of another owner that a member of the group (user
// nobody) writes in place, in a folder every user may write.
fs::path SharedFile(const std::string& bytes) {
  const fs::path folder = FreshFolder();
  failingdisk::OpenToEveryone(folder);
  const fs::path file = folder / "Trellan.cfg";
  std::string why;
  EXPECT_TRUE(keptfile::Make(file, keptfile::kShapes[3], bytes, why)) << why;
  return file;
}

// Runs `step` as user nobody in a child process, and returns the child's id
// once it has stopped (at a call armed by callfaults); -1 when it never did.
pid_t StoppedUnprivilegedWriter(const std::function<void()>& step) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(failingdisk::kUnprivilegedId) != 0 ||
        ::setuid(failingdisk::kUnprivilegedId) != 0)
      ::_exit(77);
    step();
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, WUNTRACED) != child) return -1;
  if (WIFSTOPPED(status)) return child;
  return -1;
}

const std::string kSharedOld = kOld + kOld;
// Shorter than the old bytes: a file not cut to it shows the old tail.
const std::string kSharedNew = "[Line]\r\nPort=ttyS1\r\n";

// Where a writer is killed in its write in place, and what the next writer
// of the file must find there: the old bytes whole, or the new ones whole.
// Bytes of both never.
enum class Found { Old, New, OneWhole };
struct KillPoint {
  const char* name;
  callfaults::Call call;
  bool onJournal;  // the call on the journal of the write, else on the file
  callfaults::Effect effect;
  Found found;
};
void PrintTo(const KillPoint& k, std::ostream* os) { *os << k.name; }

const KillPoint kKillPoints[] = {
    // The journal cut short: the file is not touched yet.
    {"WhileItsJournalIsWritten", callfaults::Call::Write, true, callfaults::Effect::StopHalfway, Found::Old},
    // The journal whole, the file not touched yet.
    {"BeforeTheFileChanges", callfaults::Call::Flush, true, callfaults::Effect::Stop, Found::OneWhole},
    // The new bytes in the file, the old tail not yet cut off.
    {"BetweenTheWriteAndTheCut", callfaults::Call::Truncate, false, callfaults::Effect::Stop, Found::New},
};

// Who writes the file next (with a write that fails before it would change
// the file, so what it found stays to be seen).
struct NextWriter {
  const char* name;
  failingdisk::Outcome (*run)(const std::function<bool()>& step);
};
void PrintTo(const NextWriter& w, std::ostream* os) { *os << w.name; }
const NextWriter kNextWriters[] = {{"SameUser", failingdisk::AsUnprivilegedUser}, {"Root", failingdisk::AsRoot}};

class KilledInPlaceWrite : public testing::TestWithParam<std::tuple<KillPoint, NextWriter>> {};

// Starts user nobody's write in place of `file` and kills it at `kill`.
void KillInPlaceWriteAt(const KillPoint& kill, const fs::path& file) {
  const std::string filePath = fs::canonical(file).string();
  const pid_t writer = StoppedUnprivilegedWriter([&] {
    callfaults::Arm(
        kill.call,
        [&](const std::string& path) {
          return kill.onJournal ? path.size() > 8 && path.compare(path.size() - 8, 8, ".journal") == 0
                                : path == filePath;
        },
        kill.effect);
    safefile::ReplaceFile(file, kSharedNew);
  });
  ASSERT_GT(writer, 0) << "the writer never reached the step";
  ASSERT_EQ(::kill(writer, SIGKILL), 0);
  ASSERT_EQ(::waitpid(writer, nullptr, 0), writer);
}

// A write of `file` that fails before it would change the file.
bool FailingWrite(const fs::path& file) {
  return safefile::ReplaceFileWith(file, [](const fs::path&, std::error_code& error) {
           error = std::make_error_code(std::errc::io_error);
           return false;
         }) == std::errc::io_error;
}

TEST_P(KilledInPlaceWrite, NextWriterFindsOneSaveWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs files of other users: run as root";
  const auto& [kill, next] = GetParam();
  const fs::path file = SharedFile(kSharedOld);
  const keptfile::State before = keptfile::StateOf(file);
  ASSERT_NO_FATAL_FAILURE(KillInPlaceWriteAt(kill, file));
  EXPECT_EQ(next.run([&] { return FailingWrite(file); }), Outcome::True);
  const std::string found = FileBytes(file);
  switch (kill.found) {
    case Found::Old: EXPECT_EQ(found, kSharedOld); break;
    case Found::New: EXPECT_EQ(found, kSharedNew); break;
    case Found::OneWhole: EXPECT_TRUE(found == kSharedOld || found == kSharedNew) << found; break;
  }
  EXPECT_EQ(keptfile::StateOf(file), before);
  EXPECT_EQ(Names(file.parent_path()), std::vector<std::string>{"Trellan.cfg"}) << "nothing of the killed write left";
}

INSTANTIATE_TEST_SUITE_P(Killed, KilledInPlaceWrite,
                         testing::Combine(testing::ValuesIn(kKillPoints), testing::ValuesIn(kNextWriters)),
                         WriteAndCaseName{});

// What a killed write in place left beside the file finishes that write
// only while it is still to be finished, and only when it was made by a
// user who may write the file: not once the file has been written whole
// since (by hand, by another program), and not when a user who may only
// write the folder could have put it there; and whatever stands in its
// place holds up no writer. It goes in every case.
TEST(KilledInPlaceWrite, LeftJournalFinishesOnlyItsOwnWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs files of other users: run as root";
  const std::string edited = "[Line]\r\nPort=ttyUSB0\r\n";
  const struct {
    const char* name;
    std::function<void(const fs::path& file, const fs::path& journal)> meanwhile;
    std::string found;
  } cases[] = {
      {"left as it was", [](const fs::path&, const fs::path&) {}, kSharedNew},
      {"file written whole since", [&](const fs::path& file, const fs::path&) { PutBytes(file, edited); }, edited},
      {"journal of a user who may not write the file",
       [](const fs::path&, const fs::path& journal) {
         ASSERT_EQ(::lchown(journal.c_str(), keptfile::kGrantee, keptfile::kGrantee), 0);
         ASSERT_EQ(::chmod(journal.c_str(), 0644), 0);
       },
       kSharedOld},
      {"a pipe in the journal's place",
       [](const fs::path&, const fs::path& journal) {
         fs::remove(journal);
         ASSERT_EQ(::mkfifo(journal.c_str(), 0644), 0);
       },
       kSharedOld},
  };
  // Killed with its journal whole and the file not yet touched.
  const KillPoint& kill = kKillPoints[1];
  ASSERT_STREQ(kill.name, "BeforeTheFileChanges");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = SharedFile(kSharedOld);
    ASSERT_NO_FATAL_FAILURE(KillInPlaceWriteAt(kill, file));
    const std::vector<std::string> left = Names(file.parent_path());
    const auto journal = std::find_if(left.begin(), left.end(), [](const std::string& name) {
      return name.size() > 8 && name.compare(name.size() - 8, 8, ".journal") == 0;
    });
    ASSERT_NE(journal, left.end());
    ASSERT_NO_FATAL_FAILURE(c.meanwhile(file, file.parent_path() / *journal));
    EXPECT_EQ(failingdisk::AsUnprivilegedUser([&] { return FailingWrite(file); }), Outcome::True);
    EXPECT_EQ(FileBytes(file), c.found);
    EXPECT_EQ(Names(file.parent_path()), std::vector<std::string>{"Trellan.cfg"});
  }
}

// A flush of the file that fails (an I/O error of the disk) fails the write
// in place, and the file holds its old bytes whole again.
TEST(KeptFileInPlace, AFailedFlushPutsTheOldBytesBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs files of other users: run as root";
  const fs::path file = SharedFile(kSharedOld);
  const keptfile::State before = keptfile::StateOf(file);
  const std::string filePath = fs::canonical(file).string();
  const Outcome outcome = failingdisk::AsUnprivilegedUser([&] {
    callfaults::Arm(
        callfaults::Call::Flush, [&](const std::string& path) { return path == filePath; },
        callfaults::Effect::FailWithEio);
    return safefile::ReplaceFile(file, kSharedNew) == std::errc::io_error;
  });
  if (outcome == Outcome::NotSetUp) GTEST_SKIP() << "nobody cannot use the temporary folder here";
  EXPECT_EQ(outcome, Outcome::True) << "the failed flush is reported";
  EXPECT_EQ(FileBytes(file), kSharedOld);
  EXPECT_EQ(keptfile::StateOf(file), before);
  EXPECT_EQ(Names(file.parent_path()), std::vector<std::string>{"Trellan.cfg"});
}

// --- appends of two programs to one file ----------------------------------------

// Entry `index` of writer `writer`: a line of 100 to 2999 bytes, so that
// entries cross the disk's pages.
std::string Entry(char writer, int index) {
  const std::string head = std::string(1, writer) + std::to_string(index) + ":";
  const std::size_t size = 100 + (static_cast<std::size_t>(index) * 7919 + (writer == 'A' ? 0 : 1777)) % 2900;
  return head + std::string(size - head.size() - 2, writer == 'A' ? 'a' : 'b') + "\r\n";
}

// Writer A opens the file for each entry; writer B holds one handle open, as
// the error record does while polling runs.
using Writer = std::function<std::error_code(const std::string& entry)>;
Writer OwnHandleEachTime(const fs::path& file) {
  return [file](const std::string& entry) { return safefile::AppendToFile(file, entry); };
}
Writer HeldHandle(const fs::path& file) {
  auto handle = std::make_shared<safefile::AppendFile>();
  return [file, handle](const std::string& entry) {
    if (auto error = handle->Open(file)) return error;
    return handle->Append(entry);
  };
}

// Runs A and B in two processes that start together (when the parent closes
// the pipe they wait on); each appends `count` entries and writes, into
// `report`-A and -B, one line per entry: its index and whether it was
// written whole. A's files cannot grow beyond `limitOfA` bytes, as if its
// disk were full. True when both ran to their end.
bool AppendTogether(const fs::path& file, int count, const fs::path& report, rlim_t limitOfA = RLIM_INFINITY) {
  int start[2];
  if (::pipe(start) != 0) return false;
  std::fflush(nullptr);
  std::vector<pid_t> children;
  for (char writer : {'A', 'B'}) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(start[1]);
      char go;
      if (::read(start[0], &go, 1) != 0) ::_exit(2);  // end of file: the parent let go
      if (writer == 'A' && limitOfA != RLIM_INFINITY) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = limitOfA;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
      }
      const Writer append = writer == 'A' ? OwnHandleEachTime(file) : HeldHandle(file);
      std::string lines;
      for (int i = 0; i < count; ++i)
        lines += std::to_string(i) + (append(Entry(writer, i)) ? " failed\n" : " written\n");
      PutBytes(report.string() + "-" + writer, lines);
      ::_exit(0);
    }
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);
  bool ended = true;
  for (pid_t child : children) {
    int status = 0;
    ended = ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ended;
  }
  return ended;
}

// The indexes a writer's report says were written.
std::vector<int> Written(const fs::path& report) {
  std::vector<int> written;
  std::istringstream lines(FileBytes(report));
  int index;
  std::string outcome;
  while (lines >> index >> outcome)
    if (outcome == "written") written.push_back(index);
  return written;
}

// 0, 1, ... count - 1: every entry of a writer.
std::vector<int> FirstIndexes(int count) {
  std::vector<int> indexes(count);
  std::iota(indexes.begin(), indexes.end(), 0);
  return indexes;
}

// Splits what follows `old` in `bytes` into the writers' entries: every line
// must be a whole entry; returns their indexes by writer.
testing::AssertionResult WholeEntries(const std::string& bytes, const std::string& old,
                                      std::map<char, std::vector<int>>& entries) {
  if (bytes.rfind(old, 0) != 0) return testing::AssertionFailure() << "the old bytes are gone";
  std::size_t at = old.size();
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) return testing::AssertionFailure() << "a cut entry at byte " << at;
    const std::string line = bytes.substr(at, end + 2 - at);
    const char writer = line[0];
    const int index = std::atoi(line.c_str() + 1);
    if ((writer != 'A' && writer != 'B') || line != Entry(writer, index))
      return testing::AssertionFailure() << "a broken entry at byte " << at << ": " << line.substr(0, 20);
    entries[writer].push_back(index);
    at = end + 2;
  }
  return testing::AssertionSuccess();
}

TEST(AppendLock, TwoProgramsAppendingAtOnceLoseNothing) {
  const fs::path folder = FreshFolder();
  const fs::path file = folder / "ErrorComm.ini";
  PutBytes(file, kOld);
  constexpr int kCount = 300;
  ASSERT_TRUE(AppendTogether(file, kCount, folder / "report"));
  std::map<char, std::vector<int>> entries;
  ASSERT_TRUE(WholeEntries(FileBytes(file), kOld, entries));
  const std::vector<int> all = FirstIndexes(kCount);
  EXPECT_EQ(entries['A'], all);
  EXPECT_EQ(entries['B'], all);
  EXPECT_EQ(Written(folder / "report-A"), all);
  EXPECT_EQ(Written(folder / "report-B"), all);
}

// A writer whose disk is full (a file-size limit just past the old bytes)
// beside one whose disk is not: each of the full writer's failed entries is
// cut back, and never a part of the other's that came in meanwhile.
TEST(AppendLock, AWriterOnAFullDiskCutsBackNothingOfTheOther) {
  const fs::path folder = FreshFolder();
  const fs::path file = folder / "ErrorComm.ini";
  PutBytes(file, kOld);
  constexpr int kCount = 1500;
  ASSERT_TRUE(AppendTogether(file, kCount, folder / "report", kOld.size() + 1000));
  std::map<char, std::vector<int>> entries;
  ASSERT_TRUE(WholeEntries(FileBytes(file), kOld, entries));
  const std::vector<int> all = FirstIndexes(kCount);
  EXPECT_EQ(entries['B'], all);
  EXPECT_EQ(Written(folder / "report-B"), all);
  EXPECT_EQ(entries['A'], Written(folder / "report-A"));
  EXPECT_LT(entries['A'].size(), 10u) << "the full writer's disk was full";
}

// A disk of 256 kB that the two fill together (each offers about 180 kB): an
// entry that does not fit is cut back without cutting the other program's,
// so the file holds exactly the entries each writer was told were written,
// each whole.
TEST(AppendLock, TwoProgramsOnAFillingDiskKeepWholeEntries) {
  const fs::path folder = FreshFolder();
  const fs::path disk = folder / "disk";
  fs::create_directories(disk);
  constexpr int kCount = 120;
  const Outcome outcome = failingdisk::WithSmallDisk(disk, 256 * 1024, [&] {
    const bool ended = AppendTogether(disk / "ErrorComm.ini", kCount, folder / "report");
    std::error_code copied;
    fs::copy_file(disk / "ErrorComm.ini", folder / "after.ini", copied);
    return ended && !copied;
  });
  if (outcome == Outcome::NotSetUp) GTEST_SKIP() << "no mount namespace on this machine";
  ASSERT_EQ(outcome, Outcome::True);
  std::map<char, std::vector<int>> entries;
  ASSERT_TRUE(WholeEntries(FileBytes(folder / "after.ini"), "", entries));
  std::size_t written = 0;
  for (char writer : {'A', 'B'}) {
    SCOPED_TRACE(writer);
    const auto told = Written(folder / (std::string("report-") + writer));
    EXPECT_EQ(entries[writer], told);
    written += told.size();
  }
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, 2u * kCount) << "the disk filled";
}

// A held handle appends to the file that stands at its path: one put in its
// place, or made anew after the old one was removed.
TEST(AppendLock, HeldHandleFollowsTheFileAtItsPath) {
  const fs::path folder = FreshFolder();
  const fs::path file = folder / "ErrorComm.ini";
  safefile::AppendFile handle;
  ASSERT_FALSE(handle.Open(file));
  ASSERT_FALSE(handle.Append("e1;"));
  PutBytes(folder / "new.ini", "new;");
  fs::rename(folder / "new.ini", file);
  ASSERT_FALSE(handle.Append("e2;"));
  EXPECT_EQ(FileBytes(file), "new;e2;");
  fs::remove(file);
  ASSERT_FALSE(handle.Append("e3;"));
  EXPECT_EQ(FileBytes(file), "e3;");
}

// An append that fails part way and cannot be cut back (the file is marked
// append-only, so it cannot be shortened) says that part of it stayed. The
// next append, which finds the file at its limit and writes nothing, fails
// as any write does: nothing of it stayed.
TEST(AppendFailure, ACutBackThatFailsIsTold) {
  const fs::path folder = FreshFolder();
  const fs::path file = folder / "ErrorComm.ini";
  for (const auto& append : {kWrites[2], kWrites[3]}) {  // AppendOnce, AppendThroughHeldHandle
    SCOPED_TRACE(append.name);
    PutBytes(file, kOld);
    AppendOnly mark(file);
    if (!mark.Set()) GTEST_SKIP() << "cannot mark a file append-only here (needs root and a file system with the flag)";
    const auto told = [&] {
      if (append.write(file) != safefile::AppendFailure::PartLeft) return false;
      const auto full = fs::file_size(file);
      const std::error_code next = safefile::AppendToFile(file, "e2;");
      return next == std::errc::file_too_large && fs::file_size(file) == full;
    };
    EXPECT_EQ(failingdisk::WithFileSizeLimit(kOld.size() + 200, told), Outcome::True);
    const std::string after = FileBytes(file);
    EXPECT_EQ(after.rfind(kOld, 0), 0u);
    EXPECT_GT(after.size(), kOld.size()) << "part of the entry stayed, as told";
  }
}

TEST(CreateNewFile, NeverTakesAnExistingName) {
  const fs::path folder = FreshFolder();
  const fs::path file = folder / "记录.rtf";
  ASSERT_FALSE(safefile::CreateNewFile(file, "first"));
  EXPECT_EQ(safefile::CreateNewFile(file, "second"), std::errc::file_exists);
  EXPECT_EQ(FileBytes(file), "first");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"记录.rtf"});
}

// File names of up to 255 bytes, the most the system allows, are written
// like any other.
TEST(LongFileNames, UpTo255BytesAreWritten) {
  const fs::path folder = FreshFolder();
  for (std::size_t bytes : {241u, 248u, 255u}) {
    SCOPED_TRACE(bytes);
    // "表" is three bytes: the name is Chinese as far as it goes, then ASCII.
    std::string name;
    while (name.size() + 3 <= bytes - 4) name += "表";
    name += std::string(bytes - 4 - name.size(), 'x') + ".dat";
    ASSERT_EQ(name.size(), bytes);
    const fs::path file = folder / name;
    EXPECT_FALSE(safefile::CreateNewFile(file, "first"));
    EXPECT_FALSE(safefile::ReplaceFile(file, kOld));
    EXPECT_EQ(FileBytes(file), kOld);
    EXPECT_EQ(Names(folder), std::vector<std::string>{name});
    fs::remove(file);
  }
}

// --- the parameter-table files -------------------------------------------------

// A meter whose workbook name is 241 to 255 bytes long is saved.
TEST(AddressTableWorkbook, LongWorkbookNamesAreSaved) {
  const fs::path folder = FreshFolder();
  for (std::size_t bytes : {241u, 255u}) {
    SCOPED_TRACE(bytes);
    const std::size_t suffix = catalogue::AddressTableFileName("").size();
    const std::string meter(bytes - suffix, 'M');
    const fs::path file = folder / catalogue::AddressTableFileName(meter);
    ASSERT_EQ(file.filename().string().size(), bytes);
    std::string error;
    EXPECT_TRUE(catalogue::WriteAddressTableWorkbook(file, catalogue::AddressTable{
        catalogue::AddressTableKind::CurrentMeter, "QM仪表协议", meter, {{"PV", "0A01", "2", "1", "R", "0", "1"}}},
        error)) << error;
    EXPECT_EQ(Names(folder), std::vector<std::string>{file.filename().string()});
    fs::remove(file);
  }
}

catalogue::AddressTable TableOf(int rows) {
  catalogue::AddressTable table{catalogue::AddressTableKind::CurrentMeter, "QM仪表协议", "XMT/808", {}};
  std::uint32_t noise = 12345;  // distinct names, so the workbook does not compress to nothing
  for (int r = 0; r < rows; ++r) {
    noise = noise * 1103515245u + 12345u;
    table.rows.push_back({"参数" + std::to_string(r) + "-" + std::to_string(noise), std::to_string(1000 + r), "2",
                          "1", "RW", "-1999", "9999"});
  }
  return table;
}

// Saving a larger workbook over a good one: the good one stays, the failure
// is told in a message.
TEST(AddressTableWorkbook, FailedSaveKeepsTheEarlierWorkbook) {
  const fs::path folder = FreshFolder();
  const fs::path file = folder / catalogue::AddressTableFileName("XMT/808");
  std::string error;
  ASSERT_TRUE(catalogue::WriteAddressTableWorkbook(file, TableOf(3), error)) << error;
  const std::string good = FileBytes(file);

  const auto saveLarger = [&] {
    std::string message;
    return !catalogue::WriteAddressTableWorkbook(file, TableOf(3000), message) && !message.empty();
  };
  EXPECT_EQ(failingdisk::WithFileSizeLimit(good.size() + 1024, saveLarger), Outcome::True);
  EXPECT_TRUE(FileBytes(file) == good) << "the earlier workbook survives";
  const Outcome readOnly = failingdisk::WithReadOnlyFolder(folder, saveLarger);
  if (readOnly != Outcome::NotSetUp) {
    EXPECT_EQ(readOnly, Outcome::True);
  }
  EXPECT_TRUE(FileBytes(file) == good) << "the earlier workbook survives";
  EXPECT_EQ(Names(folder), std::vector<std::string>{file.filename().string()});

  // Where it can be written, the new workbook replaces the old.
  ASSERT_TRUE(catalogue::WriteAddressTableWorkbook(file, TableOf(3000), error)) << error;
  EXPECT_GT(FileBytes(file).size(), good.size() + 1024);
}

// The template expansion appends its 32 copies whole or not at all.
TEST(TemplateFile, FailedAppendLeavesOutputAsItWas) {
  const fs::path folder = FreshFolder();
  PutBytes(folder / catalogue::kTemplateFileName, "PARAMETER% 2010\r\n");
  const fs::path output = folder / catalogue::kTemplateOutputFileName;
  PutBytes(output, kOld);
  const auto convert = [&] {
    const auto report = catalogue::ConvertQmpDev(folder);
    return !report.written && !report.message.empty();
  };
  // Room for the old bytes and a few lines, not for 32 copies.
  EXPECT_EQ(failingdisk::WithFileSizeLimit(kOld.size() + 200, convert), Outcome::True);
  EXPECT_EQ(FileBytes(output), kOld);
  const Outcome readOnly = failingdisk::WithReadOnlyFolder(folder, convert);
  if (readOnly != Outcome::NotSetUp) {
    EXPECT_EQ(readOnly, Outcome::True);
  }
  EXPECT_EQ(FileBytes(output), kOld);

  ASSERT_TRUE(catalogue::ConvertQmpDev(folder).written);
  const std::string after = FileBytes(output);
  EXPECT_EQ(after.rfind(kOld, 0), 0u);
  EXPECT_GT(after.size(), kOld.size() + 200);
}

// OutQM.ini (and the edition's OutQM.Dev, replaced whole through the same
// call), the template expansion's OutQM.Dev (appended) and the workbook: a
// write-protected one is kept and the failure told, for root as for a user
// without root's rights.
class ParameterFiles : public testing::TestWithParam<failingdisk::User> {};

TEST_P(ParameterFiles, WriteProtectedOnesAreKept) {
  struct Case {
    const char* name;
    std::string file;
    std::function<bool(const fs::path& folder)> failsAndSays;
  };
  const std::string workbook = catalogue::AddressTableFileName("XMT/808");
  const Case cases[] = {
      // How both exports write their file.
      {"library export", "OutQM.ini",
       [](const fs::path& folder) {
         return safefile::ReplaceFile(folder / "OutQM.ini", "DEVICE   END\r\n") == std::errc::permission_denied;
       }},
      {"template expansion", std::string(catalogue::kTemplateOutputFileName),
       [](const fs::path& folder) {
         const auto report = catalogue::ConvertQmpDev(folder);
         return !report.written && !report.message.empty();
       }},
      {"address table workbook", workbook,
       [&](const fs::path& folder) {
         std::string error;
         return !catalogue::WriteAddressTableWorkbook(folder / workbook, TableOf(3), error) && !error.empty();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = FreshFolder();
    failingdisk::OpenToEveryone(folder);
    PutBytes(folder / catalogue::kTemplateFileName, "PARAMETER% 2010\r\n");
    PutBytes(folder / c.file, kOld);
    ::chmod((folder / c.file).c_str(), 0444);
    const Outcome outcome = GetParam().run([&] { return c.failsAndSays(folder); });
    if (outcome == Outcome::NotSetUp) GTEST_SKIP() << GetParam().name << " cannot be had on this machine";
    EXPECT_EQ(outcome, Outcome::True);
    EXPECT_EQ(FileBytes(folder / c.file), kOld);
    std::vector<std::string> names{std::string(catalogue::kTemplateFileName), c.file};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Names(folder), names) << "nothing left beside it";
  }
}

INSTANTIATE_TEST_SUITE_P(Users, ParameterFiles, testing::ValuesIn(failingdisk::kUsers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
