// Saves that fail half way (the disk full, the folder read-only) keep what
// was there. Each save runs in a child process under the limit, so the
// test needs neither root nor a small filesystem.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "archive.h"
#include "builders.h"
#include "commtest.h"
#include "failingdisk.h"
#include "keptfile.h"
#include "profile.h"
#include "scratchdir.h"

using namespace trellan;
using failingdisk::Outcome;
using trellantest::MakeMeter;
using trellantest::MakeStation;

namespace {

namespace fs = std::filesystem;

enum class Limit {
  None,            // the caller's own rights (root in CI)
  FileSize,        // no file may grow past 16 bytes: writes fail with EFBIG
  ReadOnlyFolder,  // the folder may not be written (root drops to an ordinary user)
  OrdinaryUser,    // no limit but the rights of an ordinary user
};

// The save's result in a child process under the limit: True saved, False
// refused.
Outcome SaveInChild(Limit limit, const std::function<bool()>& save) {
  switch (limit) {
    case Limit::None: return failingdisk::RunInChild([] { return true; }, save);
    case Limit::FileSize: return failingdisk::WithFileSizeLimit(16, save);
    case Limit::ReadOnlyFolder:
    case Limit::OrdinaryUser: break;
  }
  return failingdisk::AsUnprivilegedUser(save);  // root passes every permission check
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A scratch folder that others may enter (the child of an ordinary user
// reads through it).
class Folder {
 public:
  Folder() : scratch_("trellan_files") {
    fs::permissions(Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  }
  ~Folder() { fs::permissions(Path(), fs::perms::owner_all, fs::perm_options::add); }  // so that it can go
  void OpenToEveryone() { fs::permissions(Path(), fs::perms::all); }
  void MakeReadOnly() {
    fs::permissions(Path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  fs::path operator/(const std::string& name) const { return Path() / name; }
  std::size_t Entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(Path()), {})); }

 private:
  const fs::path& Path() const { return scratch_.Path(); }

  testsupport::ScratchDir scratch_;
};

StationList Configuration(int meters) {
  StationList stations;
  stations.push_back(MakeStation(1));
  for (int i = 0; i < meters; ++i) stations[0]->AddMeter(MakeMeter(0, i + 1, {{0x2010, 0x41}}, "M"));
  return stations;
}

}  // namespace

TEST(FileSafety, AFailedSaveKeepsTheOldBytesAndSaysSo) {
  for (Limit limit : {Limit::FileSize, Limit::ReadOnlyFolder}) {
    SCOPED_TRACE(limit == Limit::FileSize ? "file size limit" : "read-only folder");
    Folder folder;
    const fs::path config = folder / "Trellan.cfg";
    const fs::path profilePath = folder / "Trellan.INI";
    ASSERT_TRUE(SaveConfigurationFile(config.string(), Configuration(1)));
    {
      ProfileFile profile(profilePath.string());
      ASSERT_TRUE(SaveTestSettings(profile, {"COM3", 7, 2, 1, 0, 0}));
    }
    const std::string oldConfig = Contents(config);
    const std::string oldProfile = Contents(profilePath);
    ASSERT_GT(oldConfig.size(), 16u);
    if (limit == Limit::ReadOnlyFolder) folder.MakeReadOnly();

    EXPECT_EQ(SaveInChild(limit, [&] { return SaveConfigurationFile(config.string(), Configuration(5)); }),
              Outcome::False);
    EXPECT_EQ(SaveInChild(limit,
                          [&] {
                            ProfileFile profile(profilePath.string());
                            return SaveTestSettings(profile, {"COM12", 200, 5, 0, 2, 1});
                          }),
              Outcome::False);
    EXPECT_EQ(Contents(config), oldConfig);
    EXPECT_EQ(Contents(profilePath), oldProfile);
    EXPECT_EQ(folder.Entries(), 2u);  // nothing half-written left beside them
  }
}

TEST(FileSafety, ASaveReplacesTheWholeFileAndKeepsItsPermissions) {
  Folder folder;
  const fs::path config = folder / "Trellan.cfg";
  ASSERT_TRUE(SaveConfigurationFile(config.string(), Configuration(5)));
  fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(SaveConfigurationFile(config.string(), Configuration(1)));
  EXPECT_EQ(Contents(config), StoreConfiguration(Configuration(1)));
  EXPECT_EQ(fs::status(config).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(folder.Entries(), 1u);
}

TEST(FileSafety, ANewFileGetsTheUsualPermissionsLessTheUmask) {
  Folder folder;
  const mode_t old = umask(0002);
  const bool saved = SaveConfigurationFile((folder / "Trellan.cfg").string(), Configuration(1));
  umask(old);
  ASSERT_TRUE(saved);
  EXPECT_EQ(fs::status(folder / "Trellan.cfg").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write |
                fs::perms::others_read);
}

// A file without any write permission is read-only for whoever saves, root
// included: the save fails and the file stays as it was.
TEST(FileSafety, AWriteProtectedFileIsKeptAndTheSaveFails) {
  for (Limit who : {Limit::OrdinaryUser, Limit::None}) {
    SCOPED_TRACE(who == Limit::OrdinaryUser ? "ordinary user" : "the caller");
    Folder folder;
    folder.OpenToEveryone();
    const fs::path config = folder / "Trellan.cfg";
    ASSERT_TRUE(SaveConfigurationFile(config.string(), Configuration(1)));
    fs::permissions(config, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string oldConfig = Contents(config);
    EXPECT_EQ(SaveInChild(who, [&] { return SaveConfigurationFile(config.string(), Configuration(5)); }),
              Outcome::False);
    EXPECT_EQ(Contents(config), oldConfig);
    EXPECT_EQ(folder.Entries(), 1u);
  }
}

// Trellan.cfg and Trellan.INI saved over stay what they were: owner, group,
// mode, ACL and the link their names are, whoever saves them (root, or a
// user the owner lets write them).
class KeptLibraryFiles : public testing::TestWithParam<keptfile::Shape> {};

TEST_P(KeptLibraryFiles, SavesKeepOwnerGroupModeAclAndLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs files of other users: run as root";
  const keptfile::Shape& shape = GetParam();
  Folder folder;
  folder.OpenToEveryone();
  const fs::path config = folder / "Trellan.cfg";
  const fs::path profilePath = folder / "Trellan.INI";
  std::string why;
  if (!keptfile::Make(config, shape, StoreConfiguration(Configuration(1)), why) ||
      !keptfile::Make(profilePath, shape, "[Host]\r\nnote=kept\r\n", why))
    GTEST_SKIP() << why;
  const keptfile::State configBefore = keptfile::StateOf(config);
  const keptfile::State profileBefore = keptfile::StateOf(profilePath);
  const Outcome outcome = keptfile::AsWriter(shape, [&] {
    ProfileFile profile(profilePath.string());
    return SaveConfigurationFile(config.string(), Configuration(5)) &&
           SaveTestSettings(profile, {"COM12", 200, 5, 0, 2, 1});
  });
  if (outcome == Outcome::NotSetUp) GTEST_SKIP() << "nobody cannot use the temporary folder here";
  EXPECT_EQ(outcome, Outcome::True);
  EXPECT_EQ(keptfile::StateOf(config), configBefore);
  EXPECT_EQ(keptfile::StateOf(profilePath), profileBefore);
  EXPECT_EQ(Contents(config), StoreConfiguration(Configuration(5)));
  EXPECT_EQ(LoadTestSettings(ProfileFile(profilePath.string())).PortName, "COM12");
  EXPECT_EQ(folder.Entries(), shape.link ? 3u : 2u) << "nothing left beside them";
}

INSTANTIATE_TEST_SUITE_P(Shapes, KeptLibraryFiles, testing::ValuesIn(keptfile::kShapes),
                         [](const auto& info) { return std::string(info.param.name); });
