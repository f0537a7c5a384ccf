// The logs and what the window keeps: the error record file, the log pane's
// autosave every 50 exchanges, the log-pane layout, the grid following the
// row in exchange, the port settings and the stored settings.
#include <algorithm>

#include <gtest/gtest.h>

#include <fstream>

#include "cycle_internal.h"
#include "cyclebench.h"
#include "filebytes.h"
#include "savedlogs.h"
#include "protocol/protocoltable.h"
#include "protocol/qm_routines.h"
#include "protocol/codepage.h"

namespace cycletest {
namespace {

namespace fs = std::filesystem;

using protocol::Bytes;
using testsupport::FileBytes;

// Runs exchanges until `count` have been sent and judged.
void RunExchanges(CycleBench& b, int count) {
  ASSERT_TRUE(b.clock.AdvanceUntil(
      [&] { return b.W().CommCount == count && b.W().CommState == protocol::kCommNextPoll; }));
}

// The meter's error answer "**" is a bad exchange that the QM check records.
constexpr std::string_view kQmError = "@01**01\r";

TEST(ErrorRecord, AppendsBadExchangesAcrossRuns) {
  CycleBench b;
  b.ChooseQmMeter();
  b.AnswerWith(kQmRd, kQmError, 20);
  const fs::path file = b.Folder() / "ErrorComm.ini";
  for (int run = 1; run <= 2; ++run) {
    b.Start();
    EXPECT_FALSE(b.cycle->Controls.ClearFileCommandEnabled);
    RunExchanges(b, run);
    b.cycle->ToolbarCommand(4);
    EXPECT_TRUE(b.cycle->Controls.ClearFileCommandEnabled);
  }
  const std::string text = protocol::codepage::ToUtf8(FileBytes(file));
  const std::string entry =
      "第 1 次, 向 QM表 发送: @01RD17\\0D   收到: \r\n@01**01\\0D\r\nCRC校验正确       注意： 1# 仪表的通讯出错";
  EXPECT_EQ(text.rfind("2024-05-06 10:00:00\r\n" + entry, 0), 0u) << text;
  EXPECT_NE(text.find("        串口设置: 9600,N,8,1\r\n\r\n2024-05-06 10:00:"), std::string::npos) << text;
  EXPECT_NE(text.find("第 2 次, 向 QM表"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
  EXPECT_NE(FileBytes(file).find(protocol::codepage::FromUtf8("串口设置")), std::string::npos)
      << "written in code page 936";

  b.cycle->ClearFileCommand_Click(1);
  EXPECT_EQ(b.cycle->Controls.RichTextBox2, text);
  b.cycle->ClearFileCommand_Click(0);
  EXPECT_EQ(FileBytes(file), "");
  EXPECT_EQ(b.cycle->Controls.RichTextBox2, text) << "the viewer keeps its text until refreshed";
  b.cycle->ClearFileCommand_Click(1);
  EXPECT_EQ(b.cycle->Controls.RichTextBox2, "");
}

TEST(ErrorRecord, UntickedWritesNothingAndAWriteRunStillRecords) {
  CycleBench b;
  b.ChooseQmMeter();
  b.AnswerWith(kQmRd, kQmError, 20);
  const fs::path file = b.Folder() / "ErrorComm.ini";
  b.cycle->Controls.ConAutoSave[1] = false;
  b.Start();
  RunExchanges(b, 1);
  EXPECT_EQ(FileBytes(file), "");

  // A run started by a write from the grid opens no file, yet the ticked box
  // keeps its entries.
  b.cycle->ToolbarCommand(4);
  b.cycle->Controls.ConAutoSave[1] = true;
  // QM code 13 has no write builder: the last request goes once more.
  b.W().ProtocolCode = 13;
  b.W().MeterTypeCode = "1300";
  b.AnswerWith(kQmRd, "@01**0100\r", 20);  // code 13's refusal, with its "00"
  b.cycle->StartWriteRequest();
  RunExchanges(b, 2);
  EXPECT_NE(protocol::codepage::ToUtf8(FileBytes(file)).find("第 2 次"), std::string::npos);
  // The user is told, once for the code, that nothing was written.
  b.cycle->StartWriteRequest();
  RunExchanges(b, 3);
  EXPECT_EQ(std::count(b.view.messages.begin(), b.view.messages.end(), std::string(protocol::kNoWriteMessage)), 1);
}

struct AutoSaveCase {
  const char* name;
  bool ticked;
  bool timeoutAtFifty;
  bool fileWritten;
  bool paneEmptied;
};
void PrintTo(const AutoSaveCase& c, std::ostream* os) { *os << c.name; }

class LogAutoSave : public testing::TestWithParam<AutoSaveCase> {};

TEST_P(LogAutoSave, EveryFiftyExchanges) {
  const auto& c = GetParam();
  CycleBench b;
  b.ChooseQmMeter();
  b.W().ConDelayTime = "1";
  b.cycle->Controls.ConAutoSave[0] = c.ticked;
  int request = 0;
  b.link.meter = [&](const protocol::Bytes&, const mainwindow::PortSettings&) {
    if (++request == 50 && c.timeoutAtFifty) return std::vector<Piece>{};
    return std::vector<Piece>{{10, Ascii(kQmRdReply)}};
  };
  b.Start();
  RunExchanges(b, 49);
  ASSERT_NE(b.W().LogPane.find("第 49 次"), std::string::npos);
  RunExchanges(b, 50);

  const fs::path folder = b.Folder() / "自动保存通讯记录";
  EXPECT_EQ(fs::exists(folder), c.fileWritten);
  if (c.fileWritten) {
    std::vector<fs::path> files(fs::directory_iterator(folder), fs::directory_iterator{});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().substr(0, 12), "记录240506");
    EXPECT_EQ(files[0].extension(), ".rtf");
    const std::string rtf = FileBytes(files[0]);
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    EXPECT_NE(rtf.find("\\u31532? 50 "), std::string::npos) << "第 50 次 is in the file";
    EXPECT_NE(rtf.find("\\u31532? 1 "), std::string::npos);
  }
  EXPECT_EQ(b.W().LogPane.empty(), c.paneEmptied) << b.W().LogPane.substr(0, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Panes, LogAutoSave,
    testing::Values(AutoSaveCase{"Ticked", true, false, true, true},
                    AutoSaveCase{"Unticked", false, false, false, true},
                    // A time-out at the 50th exchange is the 50th all the same.
                    AutoSaveCase{"TimeoutAtFifty", true, true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A meter that never answers: every exchange ends at its time-out, and yet
// the pane is saved and emptied at every 50th, so it never holds more than
// 50 entries; the files hold every entry once, 50 to a file.
TEST(LogAutoSave, SilentMeterPaneIsSavedAndEmptiedEveryFifty) {
  CycleBench b;
  b.ChooseQmMeter();
  b.W().ConDelayTime = "1";
  b.cycle->Controls.ConAutoSave[0] = true;
  b.link.meter = [](const protocol::Bytes&, const mainwindow::PortSettings&) { return std::vector<Piece>{}; };
  b.Start();
  std::size_t mostEntries = 0;
  for (int n = 1; n <= 150; ++n) {
    RunExchanges(b, n);
    const std::string& pane = b.W().LogPane;
    std::size_t entries = 0;
    for (auto at = pane.find("次, 向"); at != std::string::npos; at = pane.find("次, 向", at + 1)) ++entries;
    mostEntries = std::max(mostEntries, entries);
  }
  EXPECT_EQ(b.W().NoReplyCount, 150);
  EXPECT_EQ(mostEntries, 49u) << "the 50th is saved and emptied as it ends";
  EXPECT_TRUE(b.W().LogPane.empty());
  const auto logs = SavedLogs(b);
  ASSERT_EQ(logs.size(), 3u);
  for (std::int64_t k = 1; k <= 150; ++k)
    for (std::size_t f = 0; f < logs.size(); ++f)
      EXPECT_EQ(EntriesOf(logs[f], k), f == static_cast<std::size_t>((k - 1) / 50) ? 1 : 0) << "entry " << k;
}

// A meter that never stops sending: each exchange's entry holds a reply of
// the longest QM length, and the pane is saved (when ticked) and emptied as
// soon as it holds more than its room, long before 50 exchanges; nothing of
// the log is lost to the files.
TEST(LogAutoSave, EndlessSenderPaneStaysWithinItsRoom) {
  for (const bool ticked : {true, false}) {
    SCOPED_TRACE(ticked ? "ticked" : "unticked");
    CycleBench b;
    b.ChooseQmMeter();
    b.cycle->Controls.ConAutoSave[0] = ticked;
    std::size_t largest = 0;
    EndlessMeter sender(b, Ascii("@01RD" + std::string(4091, '5')), 10, 30'000,
                         [&] { largest = std::max(largest, b.W().LogPane.size()); });
    b.Start();
    b.clock.Advance(30'000);
    RunExchanges(b, static_cast<int>(b.W().CommCount));

    const auto& w = b.W();
    ASSERT_GT(w.CommCount, 12) << "more entries than the room holds";
    EXPECT_GE(w.IncompleteCount, w.CommCount - 1);
    EXPECT_EQ(w.IncompleteCount + w.NoReplyCount, w.CommCount);
    // One entry: its head, the reply as characters, its verdict.
    const std::size_t entry = protocol::kQmLongestReplyBytes + 1 + 300;
    EXPECT_LE(largest, mainwindow::kLogPaneMostBytes + entry);
    if (!ticked) continue;
    const auto logs = SavedLogs(b);
    EXPECT_GE(logs.size(), 2u);
    for (std::int64_t k = 1; k <= w.CommCount; ++k) {
      int saved = 0;
      for (const auto& log : logs) saved += EntriesOf(log, k);
      const bool inPane = w.LogPane.find("第 " + std::to_string(k) + " 次, 向") != std::string::npos;
      EXPECT_EQ(saved + (inPane ? 1 : 0), 1) << "entry " << k;
    }
  }
}

// A folder that refuses the autosave (a plain file in its place) while a
// meter's long answers fill the pane in a few exchanges: the failure is said
// once, the save is tried again at the next multiple of 50 exchanges (not at
// every exchange that finds the pane full), the first save that works is
// said too, and meanwhile the pane keeps its newest entries within its room.
TEST(LogAutoSave, AFailingFolderIsSaidOnceAndTriedAgainEveryFifty) {
  CycleBench b;
  b.ChooseQmMeter();
  b.W().ConDelayTime = "1";
  b.cycle->Controls.ConAutoSave[0] = true;
  // An RD answer of 100,000 value characters: an even count of one
  // character leaves the XOR of "01RD", 17, as the check code.
  b.AnswerWith(kQmRd, "@01RD" + std::string(100'000, '5') + "17\r", 10);
  const fs::path folder = b.Folder() / "自动保存通讯记录";
  const auto blockFolder = [&] {
    fs::remove_all(folder);
    std::ofstream(folder) << "a file in the folder's place";
  };
  constexpr std::string_view kFailed = "自动保存通讯记录失败: ";
  constexpr std::string_view kWorksAgain = "自动保存通讯记录恢复正常: ";

  blockFolder();
  b.Start();
  std::vector<int> failedSaid, worksAgainSaid, savedAt;
  std::vector<std::string> logsAt100;
  std::size_t files = 0;
  for (int n = 1; n <= 160; ++n) {
    SCOPED_TRACE(n);
    RunExchanges(b, n);
    const std::string& pane = b.W().LogPane;
    if (pane.starts_with(kFailed)) failedSaid.push_back(n);
    if (pane.starts_with(kWorksAgain)) worksAgainSaid.push_back(n);
    const std::size_t now = fs::is_directory(folder) ? SavedLogs(b).size() : 0;
    if (now > files) savedAt.push_back(n);
    files = now;
    ASSERT_LE(pane.size(), mainwindow::kLogPaneMostBytes);
    // Unless it was saved just now, the pane holds the newest entries, the
    // newest on top (below a message said just now).
    const auto entry = [&](int k) { return "第 " + std::to_string(k) + " 次, 向"; };
    const std::size_t top = pane.find("第 ");
    if (savedAt.empty() || savedAt.back() != n) {
      ASSERT_NE(top, std::string::npos);
      EXPECT_EQ(pane.compare(top, entry(n).size(), entry(n)), 0);
      if (n > 1 && savedAt.empty()) {
        EXPECT_NE(pane.find(entry(n - 1)), std::string::npos);
      }
    }
    if (n == 100) logsAt100 = SavedLogs(b);
    if (n == 100 && pane.starts_with(kWorksAgain)) {
      const std::string file = pane.substr(kWorksAgain.size(), pane.find("\r\n") - kWorksAgain.size());
      EXPECT_TRUE(fs::is_regular_file(file)) << "the message names the file saved: " << file;
    }
    if (n == 55) fs::remove(folder);  // the folder may be made again
    if (n == 120) blockFolder();      // and is refused once more
  }
  // Said when the full pane is first refused, long before the 50th
  // exchange, and once more when the folder refuses again after 120.
  ASSERT_EQ(failedSaid.size(), 2u) << testing::PrintToString(failedSaid);
  EXPECT_LT(failedSaid[0], 50);
  EXPECT_GT(failedSaid[1], 120);
  // Free again after 55: saved at 100, not at the next exchange that found
  // the pane full; and saved as before until the folder refuses again.
  ASSERT_FALSE(savedAt.empty());
  EXPECT_EQ(savedAt.front(), 100) << testing::PrintToString(savedAt);
  EXPECT_LE(savedAt.back(), 120);
  EXPECT_EQ(worksAgainSaid, (std::vector<int>{100}));

  // The save at 100 holds the newest entries the pane kept.
  ASSERT_EQ(logsAt100.size(), 1u);
  EXPECT_EQ(EntriesOf(logsAt100[0], 100), 1);
  EXPECT_EQ(EntriesOf(logsAt100[0], 99), 1);
  EXPECT_EQ(EntriesOf(logsAt100[0], 1), 0) << "the oldest entries made room for the newest";
}

// A folder that refuses every save while a meter answers in short
// replies: the failure is said once, on top of the pane; the entries that
// could not be saved stay in the pane (nothing of the log is lost at once)
// for one more round of 50 exchanges and then make way, so the pane holds
// at most two rounds instead of growing to its room.
TEST(LogAutoSave, AFailingFolderKeepsItsEntriesOneRoundLonger) {
  CycleBench b;
  b.ChooseQmMeter();
  b.W().ConDelayTime = "1";
  b.cycle->Controls.ConAutoSave[0] = true;
  std::ofstream(b.Folder() / "自动保存通讯记录") << "a file in the folder's place";
  b.AnswerWith(kQmRd, kQmRdReply, 10);
  b.Start();
  const auto holds = [&](int k) { return b.W().LogPane.find("第 " + std::to_string(k) + " 次, 向") != std::string::npos; };
  int said = 0;
  for (int n = 1; n <= 230; ++n) {
    SCOPED_TRACE(n);
    RunExchanges(b, n);
    said += b.W().LogPane.starts_with("自动保存通讯记录失败: ") ? 1 : 0;
    if (n == 50) {
      EXPECT_EQ(said, 1) << "said on top of the pane at the first failed save";
    }
    // The newest entries back to the start of the round before this one.
    const int oldest = n < 100 ? 1 : (n / 50 - 1) * 50 + 1;
    for (int k = 1; k <= n; ++k) ASSERT_EQ(holds(k), k >= oldest) << "entry " << k;
  }
  EXPECT_EQ(said, 1);
  EXPECT_EQ(b.W().NoReplyCount + b.W().CheckErrorCount + b.W().IncompleteCount, 0);
}

// A folder that refuses every save until it is freed after exchange 180:
// from the first failed try (the 50th exchange) until the save at 200 works,
// the status bar says the failure after every exchange, while the pane's
// rounds that could not be saved make way; once a save works it is gone.
TEST(LogAutoSave, AFailureStaysInSightUntilASaveWorks) {
  CycleBench b;
  b.ChooseQmMeter();
  b.W().ConDelayTime = "1";
  b.cycle->Controls.ConAutoSave[0] = true;
  const fs::path folder = b.Folder() / "自动保存通讯记录";
  std::ofstream(folder) << "a file in the folder's place";
  b.AnswerWith(kQmRd, kQmRdReply, 10);
  b.Start();
  for (int n = 1; n <= 230; ++n) {
    SCOPED_TRACE(n);
    RunExchanges(b, n);
    const std::string& notice = b.cycle->Controls.LogSaveNotice;
    if (n >= 50 && n < 200) {
      EXPECT_TRUE(notice.starts_with("自动保存通讯记录失败: ")) << notice;
    } else {
      EXPECT_EQ(notice, "");
    }
    if (n == 180) fs::remove(folder);
  }
  EXPECT_EQ(SavedLogs(b).size(), 1u) << "the save at 200 worked";
}

struct RestCase {
  const char* name;
  bool ticked;
  bool stopFirst;  // stopped at 76, started again and run to 110, then exit
};
void PrintTo(const RestCase& c, std::ostream* os) { *os << c.name; }

class LogRestSaved : public testing::TestWithParam<RestCase> {};

// Leaving the program, and stopping communication, with "自动保存记录"
// ticked writes the entries since the last multiple of 50 to a file of
// their own: every entry of the run stands in exactly one file. A stop
// keeps the pane's entries in sight, and what it saved is not saved again.
TEST_P(LogRestSaved, AtAStopAndAtExit) {
  const auto& c = GetParam();
  CycleBench b;
  b.ChooseQmMeter();
  b.W().ConDelayTime = "1";
  b.cycle->Controls.ConAutoSave[0] = c.ticked;
  b.AnswerWith(kQmRd, kQmRdReply, 10);
  b.Start();
  RunExchanges(b, 76);
  int last = 76;
  if (c.stopFirst) {
    b.Start();  // the run button again: stop
    ASSERT_FALSE(b.W().CommRunning);
    EXPECT_EQ(SavedLogs(b).size(), c.ticked ? 2u : 0u);
    for (int k : {51, 76}) EXPECT_NE(b.W().LogPane.find("第 " + std::to_string(k) + " 次, 向"), std::string::npos) << k;
    b.clock.Advance(100);
    b.Start();
    last = 110;
    RunExchanges(b, last);
  }
  b.cycle->Unload();
  b.cycle->Unload();  // closing the window after 退出系统 saves nothing again
  const auto logs = SavedLogs(b);
  if (!c.ticked) {
    EXPECT_TRUE(logs.empty());
    return;
  }
  EXPECT_EQ(logs.size(), c.stopFirst ? 4u : 2u);
  for (int k = 1; k <= last; ++k) {
    int saved = 0;
    for (const auto& log : logs) saved += EntriesOf(log, k);
    EXPECT_EQ(saved, 1) << "entry " << k;
  }
  EXPECT_TRUE(b.view.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Runs, LogRestSaved,
                         testing::Values(RestCase{"Exit", true, false}, RestCase{"StopThenExit", true, true},
                                         RestCase{"UntickedExit", false, false},
                                         RestCase{"UntickedStopThenExit", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The rest cannot be saved: at a stop the failure is said as at the 50th
// exchange (on top of the pane and in the status bar), and the entries stay
// in the pane; at exit, where the pane goes, in a message box.
TEST(LogRestSaved, AFailureIsSaidAtAStopAndAtExit) {
  CycleBench b;
  b.ChooseQmMeter();
  b.W().ConDelayTime = "1";
  b.cycle->Controls.ConAutoSave[0] = true;
  std::ofstream(b.Folder() / "自动保存通讯记录") << "a file in the folder's place";
  b.AnswerWith(kQmRd, kQmRdReply, 10);
  b.Start();
  RunExchanges(b, 26);
  b.Start();  // stop
  const std::string failed = "自动保存通讯记录失败: ";
  EXPECT_TRUE(b.W().LogPane.starts_with(failed)) << b.W().LogPane.substr(0, 200);
  EXPECT_TRUE(b.cycle->Controls.LogSaveNotice.starts_with(failed));
  EXPECT_NE(b.W().LogPane.find("第 1 次, 向"), std::string::npos);
  EXPECT_TRUE(b.view.messages.empty());
  b.cycle->Unload();
  ASSERT_EQ(b.view.messages.size(), 1u);
  EXPECT_TRUE(b.view.messages[0].starts_with(failed)) << b.view.messages[0];
}

// Every other way polling ends, and a search that takes the pane over,
// saves the entries since the last save as the run button's stop does: 76
// exchanges leave the file of the 50th and one more of 51 to 76, each entry
// in exactly one file. A Modbus-RTU meter of one register; the read's
// answer and the refusal are those of the Modbus standard (exception 02).
struct OtherStop {
  const char* name;
  bool refuses;                            // the meter refuses the 76th read
  bool tickedLate;                         // the box is ticked only after the run's stop
  std::function<void(CycleBench&)> stop;  // after exchange 76
};
void PrintTo(const OtherStop& c, std::ostream* os) { *os << c.name; }

class LogRestSavedAt : public testing::TestWithParam<OtherStop> {};

TEST_P(LogRestSavedAt, EveryOtherStop) {
  constexpr int kRun = 76;
  const auto& c = GetParam();
  CycleBench b;
  std::vector<GridRow> rows(5, GridRow{"标题", "", "", ""});
  rows.push_back({"参数", "0010", "2", "RW"});
  b.ChooseMeter("3101", "仪表", rows);
  b.W().CommandCode = 50;
  b.W().ConDelayTime = "1";
  b.cycle->Controls.ConAutoSave[0] = !c.tickedLate;
  b.cycle->Controls.ConSettingDE = {"1", "3"};
  b.cycle->Controls.ConSettingBT = {false, false, false, true, false, false, false, false};  // 9600
  int reads = 0;
  b.link.meter = [&](const Bytes&, const mainwindow::PortSettings&) {
    ++reads;
    return std::vector<Piece>{{20, c.refuses && reads == kRun ? Bytes{0x01, 0x83, 0x02, 0xC0, 0xF1}
                                                              : Bytes{0x01, 0x03, 0x02, 0x04, 0xD2, 0x3A, 0xD9}}};
  };
  b.Start();
  RunExchanges(b, kRun);
  EXPECT_EQ(b.W().CommRunning, !c.refuses);
  c.stop(b);

  const auto logs = SavedLogs(b);
  EXPECT_EQ(logs.size(), c.tickedLate ? 1u : 2u);
  std::string why;
  EXPECT_TRUE(EachEntryOnceFrom(logs, c.tickedLate ? 51 : 1, kRun, why)) << why;
  EXPECT_TRUE(b.cycle->Controls.LogSaveNotice.empty()) << b.cycle->Controls.LogSaveNotice;
}

INSTANTIATE_TEST_SUITE_P(
    Stops, LogRestSavedAt,
    testing::Values(
        OtherStop{"MeterRefusal", true, false, [](CycleBench&) {}},
        OtherStop{"GridEditor", false, false, [](CycleBench& b) { EXPECT_TRUE(b.cycle->HoldForEditing()); }},
        OtherStop{"ReplayTicked", false, false,
                  [](CycleBench& b) {
                    b.W().ConMyCommDriver = true;
                    b.cycle->ConMyCommDriver_Click();
                  }},
        OtherStop{"SearchWhilePolling", false, false, [](CycleBench& b) { b.cycle->FindMeter_Click(1); }},
        // The search's boxes are refused: polling stays stopped.
        OtherStop{"RefusedSearchWhilePolling", false, false,
                  [](CycleBench& b) {
                    b.cycle->Controls.ConSettingDE = {"0", "3"};
                    b.cycle->FindMeter_Click(1);
                    EXPECT_FALSE(b.W().CommRunning);
                  }},
        // Stopped with the box unticked, the pane keeps 51 to 76; ticked,
        // a search that empties the pane saves them first.
        OtherStop{"SearchWhileStopped", false, true,
                  [](CycleBench& b) {
                    b.Start();  // stop
                    b.cycle->Controls.ConAutoSave[0] = true;
                    b.cycle->FindMeter_Click(1);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// A search that empties the pane after a save that fails keeps the failure
// said on top of the emptied pane and in the status bar.
TEST(LogRestSaved, AFailureBeforeASearchStaysSaid) {
  CycleBench b;
  b.ChooseQmMeter();
  b.W().ConDelayTime = "1";
  b.cycle->Controls.ConAutoSave[0] = true;
  b.cycle->Controls.ConSettingDE = {"1", "3"};
  b.cycle->Controls.ConSettingBT = {false, false, false, true, false, false, false, false};
  std::ofstream(b.Folder() / "自动保存通讯记录") << "a file in the folder's place";
  b.AnswerWith(kQmRd, kQmRdReply, 10);
  b.Start();
  RunExchanges(b, 26);
  b.cycle->FindMeter_Click(1);
  const std::string failed = "自动保存通讯记录失败: ";
  EXPECT_TRUE(b.W().LogPane.starts_with(failed)) << b.W().LogPane.substr(0, 200);
  EXPECT_EQ(b.W().LogPane.find("第 1 次, 向"), std::string::npos) << "the search's pane holds no polling entry";
  EXPECT_TRUE(b.cycle->Controls.LogSaveNotice.starts_with(failed));
}

TEST(LogPane, LayoutCyclesAndIsStored) {
  CycleBench b;
  std::vector<std::pair<int, std::string>> seen;
  for (int i = 0; i < 4; ++i) {
    b.cycle->ConShowCommand_Click();
    seen.emplace_back(b.cycle->Controls.LogPaneLayout, b.settings->Read(mainwindow::kShowTypeKey));
  }
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{1, "1"}, {2, "2"}, {0, "0"}, {1, "1"}}));
}

// The row in exchange stays within 14 rows from the top row; the routines
// call this after they move it.
TEST(LogPane, GridFollowsTheRowInExchange) {
  struct Case {
    int row;
    bool stopScrolling;
    int topAfter;
  };
  for (const auto& c : {Case{95, false, 86}, Case{40, false, 39}, Case{10, false, 1}, Case{14, false, 1},
                        Case{15, false, 14}, Case{95, true, 1}}) {
    SCOPED_TRACE(c.row);
    CycleBench b;
    auto& w = b.W();
    w.Grid.SetCols(11);
    w.Grid.SetRows(100);
    w.Grid.SetTopRow(1);
    w.CurrentRow = c.row;
    b.cycle->Controls.ConSelChange = c.stopScrolling;
    w.Window().KeepRowVisible();
    EXPECT_EQ(w.Grid.TopRow(), c.topAfter);
    EXPECT_TRUE(w.Grid.Redraw());
  }
}

TEST(PortSettings, BoxesApplyToThePortAndAreStored) {
  CycleBench b;
  auto& c = b.cycle->Controls;
  c.ConCommSetting = {"com3", "19200", "7", "偶校验", "2"};
  b.cycle->ConCommSetting_LostFocus(3);
  EXPECT_EQ(b.cycle->Port().settings, "19200,E,7,2");
  EXPECT_EQ(b.cycle->Port().name, "COM3");
  EXPECT_EQ(c.StatusPanel[2], "串口设置:  COM3  19200,E,7,2   状态:  关闭");
  EXPECT_EQ(b.settings->Read(mainwindow::kCommPortKey), "19200,E,7,2 COM3");

  // An open port is closed for the change and opened again with it.
  b.ChooseQmMeter();
  b.Start();
  b.clock.Advance(300);
  ASSERT_TRUE(b.link.IsOpen());
  c.ConCommSetting = {"/dev/ttyUSB0", "9600", "8", "无校验", "1"};
  b.cycle->ConCommSetting_LostFocus(0);
  ASSERT_EQ(b.link.opens.size(), 2u);
  EXPECT_EQ(b.link.opens[1].device, "/dev/ttyUSB0");
  EXPECT_EQ(c.StatusPanel[2], "串口设置:  /dev/ttyUSB0  9600,N,8,1   状态:  开启");

  // A parity text of none of the three words keeps everything.
  c.ConCommSetting = {"COM2", "4800", "8", "偶", "1"};
  b.cycle->ConCommSetting_LostFocus(3);
  EXPECT_EQ(b.view.messages.back(), "串口设置不正确,仍使用原来的设置！");
  EXPECT_EQ(b.cycle->Port().name, "/dev/ttyUSB0");
  EXPECT_EQ(b.settings->Read(mainwindow::kCommPortKey), "9600,N,8,1 /dev/ttyUSB0");
}

TEST(PortSettings, StoredValueFillsTheBoxesOrIsWrittenFirst) {
  CycleBench b;
  auto& c = b.cycle->Controls;
  b.cycle->ApplyStoredPortSettings();
  EXPECT_EQ(b.settings->Read(mainwindow::kCommPortKey), "9600,N,8,1 COM1");
  EXPECT_EQ(c.ConCommSetting, (mainwindow::PortBoxes{"COM1", "9600", "8", "无校验", "1"}));

  b.settings->Write(mainwindow::kCommPortKey, "19200,E,7,1.5 COM3");
  b.cycle->ApplyStoredPortSettings();
  EXPECT_EQ(c.ConCommSetting, (mainwindow::PortBoxes{"COM3", "19200", "7", "偶校验", "1.5"}));
  EXPECT_EQ(b.cycle->Port().settings, "19200,E,7,1.5");
  EXPECT_EQ(b.cycle->Port().name, "COM1") << "the port number is applied by the boxes' focus loss";
}

TEST(StoredSettings, SoftSettingsAtUnloadAndTheDatabaseSwitch) {
  CycleBench b;
  auto& w = b.W();
  w.ConDelayTime = "1000";
  w.ConMeterAddr = "1";
  w.ConDataNub = "16";
  w.ConMeterName = "不在列表";
  b.cycle->CatalogueList.ConMeterNameList = {"表A", "表B", "表C"};
  b.cycle->ProtocolNames = {"QM仪表协议", "ModBus-RTU协议"};
  b.cycle->CatalogueList.ConCommTypeList = "ModBus-RTU协议";
  b.cycle->Controls.StatusPanel[1] = "Norvikon    本地数据库";
  b.cycle->Unload();
  EXPECT_EQ(b.settings->Read(mainwindow::kSoftSettingKey), "1000 1 16 1 3 1");

  b.cycle->StatusBar1_PanelDblClick(2);
  EXPECT_TRUE(b.view.messages.empty());
  b.cycle->StatusBar1_PanelDblClick(1);  // answered No
  EXPECT_EQ(b.view.messages.at(0),
            "本软件连接的数据库是 本地数据库 ,你需要将它改为 网络数据库 吗？修改将于下次运行时生效！");
  EXPECT_EQ(b.settings->Read(mainwindow::kSoftSettingKey), "1000 1 16 1 3 1");
  b.view.answers = {protocol::MessageAnswer::Yes};
  b.cycle->StatusBar1_PanelDblClick(1);
  EXPECT_EQ(b.settings->Read(mainwindow::kSoftSettingKey), "1000 1 16 1 3 0");
  EXPECT_EQ(b.cycle->Controls.StatusPanel[1], "Norvikon    网络数据库");
  b.cycle->Unload();
  EXPECT_EQ(b.settings->Read(mainwindow::kSoftSettingKey), "1000 1 16 1 3 0") << "the switch survives the exit";
}

TEST(StoredSettings, ReadWithDefaultWritesTheDefault) {
  CycleBench b;
  EXPECT_EQ(b.settings->ReadWithDefault(mainwindow::kSoftSettingKey, mainwindow::kDefaultSoftSetting),
            "1000 1 16 0 0 1");
  EXPECT_EQ(b.settings->Read(mainwindow::kSoftSettingKey), "1000 1 16 0 0 1");
  b.store->sync();
  QSettings reread(b.store->fileName(), QSettings::IniFormat);
  EXPECT_EQ(reread.value("SystemSetting/SoftSeting").toString().toStdString(), "1000 1 16 0 0 1");
  EXPECT_EQ(b.settings->ComDevicePrefix(), "/dev/ttyS");
}

TEST(Toolbar, ButtonsWithoutActionAndTheSearchPanel) {
  CycleBench b;
  for (int i : {1, 5, 6, 7, 8, 10}) b.cycle->ToolbarCommand(i);
  EXPECT_FALSE(b.W().CommRunning);
  EXPECT_TRUE(b.view.messages.empty());
  b.cycle->ToolbarCommand(3);
  EXPECT_TRUE(b.cycle->Controls.FindFrameVisible);
  b.cycle->ToolbarCommand(3);
  EXPECT_FALSE(b.cycle->Controls.FindFrameVisible);
  b.cycle->ToolbarCommand(11);
  EXPECT_TRUE(b.view.ended);
  EXPECT_NE(b.settings->Read(mainwindow::kSoftSettingKey), "NO");
}

// A message box shown inside a handler runs an event loop; bytes that come
// meanwhile wait for the handler to end and are not lost.
TEST(Reentry, BytesDuringAMessageBoxWaitForTheHandler) {
  CycleBench b;
  b.ChooseQmMeter();
  b.AnswerWith(kQmRd, kQmRdReply, 50);
  b.Start();
  b.clock.Advance(300);
  ASSERT_EQ(b.link.writes.size(), 1u);
  b.view.onMessage = [&] {
    b.clock.Advance(100);  // the reply comes while the box is open
    EXPECT_EQ(b.Computed(6), "") << "no handler runs inside another";
  };
  b.cycle->ToolbarCommand(2);                           // "确定要重新导入..." answered No
  b.view.onMessage = nullptr;
  EXPECT_EQ(b.Computed(6), "1234");
  EXPECT_EQ(b.W().CommCount, 1);
}

}  // namespace
}  // namespace cycletest
