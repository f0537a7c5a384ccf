/*
 * Holds the main window's decisions that need no widgets. It picks and explains a grid cell's
 * value by the meter type's data format, clears a column, and steps the wheel. It also checks
 * typed delays, paces screen refreshes, matches protocol combo text, picks the log display and
 * builds the caption. Most of these are free functions over plain values or the ParamGrid.
 * RefreshPacing keeps the last exchange end between calls, and SingleInstance holds a lock file
 * for its own lifetime.
 */
#include "windowlogic.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

#include "explain/explain.h"
#include "primitives/blanks.h"
#include "protocol/protocoltable.h"

namespace mainwindow {

using primitives::TrimBlanks;

using protocol::ParamGrid;

namespace {

// Rows 1 to 5 of the parameter grid carry the word indexes of the reads.
constexpr int kFirstClearedRow = 6;
constexpr int kFirstClearedColumn = 5;
// A data-format-4 cell holds words; at most this many are dropped in front.
constexpr int kMaxDroppedWords = 10;
// The data format whose read value is a blank-separated list of words.
constexpr int kDisplayDataFormat = 4;

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). A two-character Chinese text
// is six bytes but counts as 2.
std::size_t CharacterCount(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::filesystem::path PathOf(const QString& text) { return std::filesystem::path(text.toStdString()); }
QString QPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

QDateTime ModificationTime(const std::filesystem::path& file) {
  const QFileInfo info(QPath(file));
  return info.isFile() ? info.lastModified() : QDateTime();
}

}  // namespace

std::optional<std::string> CellToExplain(const ParamGrid& grid, const protocol::GridColumns& columns,
                                         std::string_view meterTypeCode) {
  const int r = grid.Row();
  // reValue is used only when it is the current column; any other current column reads readValue.
  const int valueColumn = grid.Col() == columns.reValue ? columns.reValue : columns.readValue;
  std::string text = grid.TextMatrix(r, valueColumn);
  // Format 4 ignores the current column and drops leading words. "a b c" becomes "b c", then "c",
  // and it stops when no blank is left or after ten drops.
  if (protocol::DataFormatOfType(meterTypeCode) == kDisplayDataFormat) {
    text = grid.TextMatrix(r, columns.readValue);
    for (int i = 0; i < kMaxDroppedWords; ++i) {
      const auto blank = text.find(' ');
      if (blank == std::string::npos) break;
      text = std::string(TrimBlanks(std::string_view(text).substr(blank + 1)));
    }
  }
  // Counted in characters, so a single digit or a single Chinese character is too short to
  // explain.
  if (CharacterCount(text) < 2) return std::nullopt;
  return text;
}

std::string ExplainCellValue(std::string& value, std::string_view meterTypeCode) {
  std::string explanation;
  // Formats 0, 2, 7 and 8 share one explanation. Format 11 and unknown codes leave the explanation
  // empty.
  switch (protocol::DataFormatOfType(meterTypeCode)) {
    case 0:
    case 2:
    case 7:
    case 8:
      explain::ExplainTwoByteSwapped(value, explanation);
      break;
    case 1:
      explain::ExplainTwosComplement(value, explanation);
      break;
    case 3:
      explain::ExplainIeeeToValue(value, explanation);
      break;
    case 4:
      explain::ExplainMeterDisplayData(value, explanation);
      break;
    case 5:
      explain::ExplainBcd(value, explanation);
      break;
    case 6:
      explain::ExplainTwoByte(value, explanation);
      break;
    case 9:
      explanation = "未编写";
      break;
    case 10:
      explain::ExplainCustomBcd(value, explanation);
      break;
    case 12:
      explain::ExplainFlowMeterData(value, explanation);
      break;
    default:
      break;
  }
  return explanation;
}

void ClearColumn(ParamGrid& grid) {
  const int col = grid.Col();
  // Columns left of kFirstClearedColumn keep their text.
  if (col < kFirstClearedColumn) return;
  // The pause object lives for the whole loop, so it spans every cell write.
  protocol::RedrawPause pause(grid);
  for (int r = kFirstClearedRow; r < grid.Rows(); ++r) grid.SetTextMatrix(r, col, "");
}

// The result is clamped at both ends. With top row 1, turning up stays at 1; with 20 rows and top
// row 19, turning down stays at 19.
int WheelTopRow(int topRow, int rows, int rotation) {
  if (rotation > 0) return std::max(topRow - 1, 1);
  return std::min(topRow + 1, rows - 1);
}

bool IsDelayText(std::string_view text) {
  if (text.empty()) return false;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // Clamping at kMaxDelayMs + 1 keeps a long digit string from overflowing.
    // "99999999999999999999" stays at 30001 and is refused.
    value = std::min(value * 10 + (c - '0'), kMaxDelayMs + 1);
  }
  return value <= kMaxDelayMs;
}

bool RefreshPacing::ShowAtOnce(const protocol::CommConnect& w, std::int64_t nowMs) {
  // A reply leaves the cycle in state 1, or 7 when it asks for the next
  // part; a time-out in state 1.
  const bool endState = w.CommState == protocol::kCommNextPoll || w.CommState == protocol::kCommWaitNextPart;
  // A repeat report with the same count and state, such as the clock's tick in the pause after an
  // exchange, is no new end. Non-end states also wait for the refresh.
  if (!endState || (w.CommCount == endCount_ && w.CommState == endState_)) return false;
  const bool apart =
      protocol::DelayTimeMs(w) >= kCycleRefreshMs || !endMs_ || nowMs - *endMs_ >= kCycleRefreshMs;
  endCount_ = w.CommCount;
  endState_ = w.CommState;
  endMs_ = nowMs;
  return apart;
}

// An empty text matches index 0, because find("") returns 0.
int MatchingProtocolOption(const std::vector<std::string>& captions, std::string_view text) {
  for (std::size_t i = 0; i < captions.size(); ++i)
    if (captions[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

// Codes outside both lists give nothing rather than a guessed mode.
std::optional<int> ShowModeFor(int protocolCode) {
  using namespace protocol;
  switch (protocolCode) {
    case QmProtocol:
    case QmSumProtocol:
    case QmXorProtocol:
    case ModBusAsciiProtocol:
    case ModBusAscii01Protocol:
      return kShowCharacters;
    case ModBusRtuProtocol:
    case ModBusRtu01Protocol:
    case KD300Protocol:
    case RecorderBoardProtocol:
    case FlowMeterProtocol:
    case OKTAVProtocol:
    case HVT512CProtocol:
    case T50LProtocol:
      return kShowHex;
    default:
      return std::nullopt;
  }
}

std::string VersionCaption(std::string_view prefix, int major, int minor, int revision) {
  char version[48];
  std::snprintf(version, sizeof version, " V %d.%02d.%02d", major, minor, revision);
  return std::string(prefix) + version;
}

// --- start-up checks ---------------------------------------------------------

SingleInstance::SingleInstance(const std::filesystem::path& lockFile)
    : lock_(std::make_unique<QLockFile>(QPath(lockFile))) {
  // The lock lives as long as the program; a lock left by a crashed copy is
  // stale (its process is gone) and is taken over.
  lock_->setStaleLockTime(0);
  // A zero timeout makes the attempt return at once instead of waiting for another copy to let go.
  acquired_ = lock_->tryLock(0);
}

// Defined here, where QLockFile is complete, because unique_ptr needs the full type to delete it.
SingleInstance::~SingleInstance() = default;

std::filesystem::path DefaultLockFile(std::string_view programName) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  // Some platforms give no runtime location, so the temporary folder serves instead.
  if (folder.isEmpty()) folder = QDir::tempPath();
  return PathOf(folder) / (std::string(programName) + ".lock");
}

bool IsNewerToTheMinute(const QDateTime& local, const QDateTime& server) {
  if (!local.isValid() || !server.isValid()) return false;
  // Both to the whole minute, as "yyyy-mm-dd hh:mm" texts compare.
  const auto minute = [](const QDateTime& t) {
    // Drops seconds, so times within the same minute compare equal.
    return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute()));
  };
  return minute(local) < minute(server);
}

ProgramCopies ProgramCopiesOf(const std::filesystem::path& programFolder, std::string_view dbServer,
                              std::string_view dbUser) {
  const std::string file = std::string(dbUser) + ".EXE";
  return {programFolder / file, std::filesystem::path(std::string(dbServer)) / file};
}

bool HasNewerVersion(const ProgramCopies& copies) {
  // Empty paths end the check before any file is read.
  if (copies.local.empty() || copies.server.empty()) return false;
  return IsNewerToTheMinute(ModificationTime(copies.local), ModificationTime(copies.server));
}

bool StartUpdater(const std::filesystem::path& programFolder) {
  const QString program = QPath(programFolder / std::string(kUpdaterFileName));
  if (!QFileInfo(program).isExecutable()) return false;
  // A fixed program path and no arguments: nothing of the settings files
  // reaches the command.
  return QProcess::startDetached(program, {}, QPath(programFolder));
}

}  // namespace mainwindow
