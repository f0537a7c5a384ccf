// What the window decides without widgets: the command menus, the value
// explanation of a grid cell, clearing a column, the wheel step, the
// protocol choice by combo text, the caption, and the start-up checks (one
// running copy, a newer program file on the server).
#pragma once

#include <QDateTime>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mainwindow/windowedition.h"
#include "protocol/commstate.h"

class QLockFile;

namespace mainwindow {

// The current cell's value to explain (column 6 when that is the current
// column, else column 7; data format 4 always column 7, its last
// blank-separated word); nothing when it has fewer than two characters.
std::optional<std::string> CellToExplain(const protocol::ParamGrid& grid,
                                         const protocol::GridColumns& columns,
                                         std::string_view meterTypeCode);

// The explanation of a value by the data format of the meter type code:
// "未编写" for format 9, empty for 11 and codes outside the table.
std::string ExplainCellValue(std::string& value, std::string_view meterTypeCode);

// Empties the current column from row 6 down; columns below 5 stay.
void ClearColumn(protocol::ParamGrid& grid);

// The top row after one wheel message: one row up when turned away from the
// user (rotation > 0), else one down, never above row 1 nor past the last.
int WheelTopRow(int topRow, int rows, int rotation);

// The delay spinner's range in milliseconds.
inline constexpr long long kMinDelayMs = 100;
inline constexpr long long kMaxDelayMs = 30000;

// True when a typed delay is a whole number of milliseconds up to the
// spinner's top: digits only, so that no blank reaches the stored settings.
// Smaller numbers than the spinner's bottom are taken.
bool IsDelayText(std::string_view text);

// The first option whose caption holds the text (an empty text matches the
// first); -1 when none does.
int MatchingProtocolOption(const std::vector<std::string>& captions, std::string_view text);

// The log display a protocol is shown in: characters for the ASCII
// protocols, hex groups for the binary ones; nothing for other codes.
std::optional<int> ShowModeFor(int protocolCode);

// "<prefix> V 10.07.01": the major version plain, minor and revision as two
// digits.
std::string VersionCaption(std::string_view prefix, int major, int minor, int revision);

// --- when the window shows what the cycle changed ---------------------------

// What ticks and replies change reaches the screen at most twice a second,
// as on a panel meter's display: fast polling does not make the window lay
// out and paint on every exchange (at delay 100 ms one refresh covers five
// exchanges). Exchanges that far apart are shown as each ends, in the same
// pass as its reply or time-out: at a delay of half a second or more, and
// whenever an exchange ends half a second or more after the one before.
// Other changes of the cycle (the clock, a send, a stop) wait for the next
// refresh, at most as long. What the user does is shown at once.
inline constexpr int kCycleRefreshMs = 500;

class RefreshPacing {
 public:
  // The cycle reported a change at `nowMs` (a clock counting milliseconds):
  // true when it is shown at once, false when it waits for the refresh.
  bool ShowAtOnce(const protocol::CommConnect& w, std::int64_t nowMs);

 private:
  // The last exchange end, by the count and state it left: the clock's tick
  // in the pause after it is no end of its own, whatever its phase. Before
  // the first exchange nothing has ended.
  std::int64_t endCount_ = 0;
  int endState_ = protocol::kCommNextPoll;
  std::optional<std::int64_t> endMs_;
};

// --- start-up checks ---------------------------------------------------------

inline constexpr std::string_view kSecondCopyMessage =
    "对不起，本软件已经有一个版本在运行了，请按确定键退出！";
inline constexpr std::string_view kUpdateQuestion = "本软件有一个最新的版本,您需要更新吗？";
inline constexpr std::string_view kUpdaterMissingMessage =
    "无法启动更新程序 Renovik,本软件将继续运行！";
inline constexpr std::string_view kUpdaterFileName = "Renovik";

// Held for the life of the program: a second copy cannot take it.
class SingleInstance {
 public:
  explicit SingleInstance(const std::filesystem::path& lockFile);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  // False when another running copy holds the lock.
  bool Acquired() const { return acquired_; }

 private:
  std::unique_ptr<QLockFile> lock_;
  bool acquired_ = false;
};

// The lock file of a program in the user's runtime folder (the temporary
// folder when there is none).
std::filesystem::path DefaultLockFile(std::string_view programName);

// True when the server time is in a later minute than the local one
// (seconds are not compared); false when either is invalid.
bool IsNewerToTheMinute(const QDateTime& local, const QDateTime& server);

// The local and the server copy of the program file named by the network
// settings: the program folder's and the server folder's "<user>.EXE".
struct ProgramCopies {
  std::filesystem::path local;
  std::filesystem::path server;
};
ProgramCopies ProgramCopiesOf(const std::filesystem::path& programFolder, std::string_view dbServer,
                              std::string_view dbUser);

// Compares the modification times of the two copies; false when either
// cannot be read.
bool HasNewerVersion(const ProgramCopies& copies);

// Starts the updater of the program folder, detached and without arguments;
// false when it is missing or does not start.
bool StartUpdater(const std::filesystem::path& programFolder);

}  // namespace mainwindow
