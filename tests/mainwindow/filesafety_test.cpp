// The cycle's files when the disk is full or the folder read-only: an error
// record entry is written whole or not at all and a lost one is told in the
// log pane; autosaved logs never take the name of an earlier one.
#include <gtest/gtest.h>

#include <map>

#include "cyclebench.h"
#include "filebytes.h"
#include "failingdisk.h"
#include "protocol/codepage.h"

namespace cycletest {
namespace {

namespace fs = std::filesystem;
using failingdisk::Outcome;

using testsupport::FileBytes;

constexpr std::string_view kQmError = "@01**01\r";
constexpr std::string_view kLostEntryText = "错误记录文件 ErrorComm.ini 无法写入";

// Runs one bad exchange; true when the log pane tells that its entry was lost.
bool BadExchangeToldLost(CycleBench& b) {
  b.Start();
  if (!b.clock.AdvanceUntil([&] { return b.W().CommCount == 1 && b.W().CommState == protocol::kCommNextPoll; }))
    return false;
  return b.W().LogPane.find(kLostEntryText) != std::string::npos &&
         b.W().LogPane.find("第 1 次") != std::string::npos;
}

TEST(ErrorRecordFailure, EntryWholeOrNotAtAllAndTold) {
  const std::string earlier = protocol::codepage::FromUtf8("2024-05-05 09:00:00\r\n较早的记录\r\n\r\n");
  struct Case {
    const char* name;
    std::function<Outcome(CycleBench&)> run;
  };
  const Case cases[] = {
      {"full disk", [&](CycleBench& b) {
         return failingdisk::WithFileSizeLimit(earlier.size() + 20, [&] { return BadExchangeToldLost(b); });
       }},
      {"read-only folder", [&](CycleBench& b) {
         return failingdisk::WithReadOnlyFolder(b.Folder(), [&] { return BadExchangeToldLost(b); });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CycleBench b;
    b.ChooseQmMeter();
    b.AnswerWith(kQmRd, kQmError, 20);
    const fs::path file = b.Folder() / "ErrorComm.ini";
    testsupport::PutBytes(file, earlier);
    const Outcome outcome = c.run(b);
    if (outcome == Outcome::NotSetUp) continue;  // no mount namespace here
    EXPECT_EQ(outcome, Outcome::True);
    EXPECT_EQ(FileBytes(file), earlier);
  }
}

TEST(LogAutoSave, NeverOverwritesALogOfTheSameSecond) {
  CycleBench b;
  b.ChooseQmMeter();
  b.W().ConDelayTime = "1";
  b.cycle->Controls.ConAutoSave[0] = true;
  b.AnswerWith(kQmRd, kQmRdReply, 10);
  // Logs of every second the 50 exchanges may end in, as an earlier save of
  // that second (or a clock set back) left them.
  const fs::path folder = b.Folder() / "自动保存通讯记录";
  fs::create_directories(folder);
  std::map<std::string, std::string> earlier;
  for (int second = 0; second < 20; ++second) {
    char name[40];
    std::snprintf(name, sizeof name, "记录2405061000%02d.rtf", second);
    earlier[name] = "earlier log " + std::to_string(second);
    testsupport::PutBytes(folder / name, earlier[name]);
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
  ASSERT_EQ(added.size(), 1u);
  const std::string name = added[0].filename().string();
  EXPECT_EQ(name.substr(0, 16), "记录2405061000");
  EXPECT_EQ(name.substr(name.size() - 7), "_02.rtf") << name;
  EXPECT_NE(FileBytes(added[0]).find("\\u31532? 50 "), std::string::npos) << "第 50 次 is in the new file";
  EXPECT_TRUE(b.W().LogPane.empty());
}

}  // namespace
}  // namespace cycletest
