// Writes that keep what was there: on a disk that runs out of room (a child
// process with a file-size limit) and in a read-only folder, every replaced
// and every appended file holds its old bytes afterwards and the failure is
// reported; nothing half-written is left beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/parameterfiles.h"
#include "failingdisk.h"
#include "filebytes.h"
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

TEST(CreateNewFile, NeverTakesAnExistingName) {
  const fs::path folder = FreshFolder();
  const fs::path file = folder / "记录.rtf";
  ASSERT_FALSE(safefile::CreateNewFile(file, "first"));
  EXPECT_EQ(safefile::CreateNewFile(file, "second"), std::errc::file_exists);
  EXPECT_EQ(FileBytes(file), "first");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"记录.rtf"});
}

// --- the parameter-table files -------------------------------------------------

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

}  // namespace
