// What the window decides without widgets: the update check by file times,
// the wheel step, the cell a click explains, clearing a column, the caption,
// and the grid model once under Qt's model tester.
#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

#include "paramgridmodel.h"
#include "gridcells.h"
#include "protocol/commstate.h"
#include "protocol/protocoltable.h"
#include "protocolchoice.h"
#include "updatecheck.h"
#include "versioncaption.h"

namespace mainwindow {
namespace {

namespace fs = std::filesystem;

// --- update check --------------------------------------------------------------

struct UpdateCase {
  // Each test instance is named after this field by the lambda that closes
  // INSTANTIATE_TEST_SUITE_P, so it has to stay a distinct name made of letters and digits.
  const char* name;
  const char* local;   // modification time, or nullptr: no such file
  const char* server;
  // The expected result of HasNewerVersion; when a time is nullptr, that copy is never written.
  bool newer;
};

class UpdateCheck : public testing::TestWithParam<UpdateCase> {};

// The file is created (or truncated) through a temporary ofstream, which closes at the end of its
// statement, before QFile reopens it to set the modification time parsed from the ISO text; a
// failed ASSERT returns from this helper only.
void FileAt(const fs::path& file, const char* time) {
  std::ofstream(file) << "program";
  QFile handle(QString::fromStdString(file.string()));
  ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
  ASSERT_TRUE(handle.setFileTime(QDateTime::fromString(QString::fromLatin1(time), Qt::ISODate),
                                 QFileDevice::FileModificationTime));
}

// The server copy counts as newer only when its time falls in a later minute than the local
// copy's. The comparison is between minutes, not the gap in seconds: 10:15:01 against 10:15:59 is
// the same minute, while 10:15:59 against 10:16:00 is a later one. If either copy is missing, the
// answer is always no update.
TEST_P(UpdateCheck, ComparesTheCopiesToTheMinute) {
  const UpdateCase& c = GetParam();
  QTemporaryDir dir;
  const fs::path root = dir.path().toStdString();
  fs::create_directories(root / "program");
  fs::create_directories(root / "server");
  // Both paths are derived from the program folder, the server folder and the base name; the local
  // copy is the base name with ".EXE" in the program folder.
  const ProgramCopies copies = ProgramCopiesOf(root / "program", (root / "server").string(), "qmuser");
  EXPECT_EQ(copies.local, root / "program" / "qmuser.EXE");
  if (c.local) FileAt(copies.local, c.local);
  if (c.server) FileAt(copies.server, c.server);
  EXPECT_EQ(HasNewerVersion(copies), c.newer);
}

INSTANTIATE_TEST_SUITE_P(
    Times, UpdateCheck,
    testing::Values(
        UpdateCase{"SameMinute", "2024-05-06T10:15:01", "2024-05-06T10:15:59", false},
        UpdateCase{"NextMinuteOneSecondLater", "2024-05-06T10:15:59", "2024-05-06T10:16:00", true},
        UpdateCase{"MinuteLater", "2024-05-06T10:15:00", "2024-05-06T10:16:00", true},
        UpdateCase{"DayLater", "2024-05-06T23:59:00", "2024-05-07T00:00:00", true},
        UpdateCase{"ServerOlder", "2024-05-06T10:16:00", "2024-05-06T10:15:00", false},
        UpdateCase{"ServerMissing", "2024-05-06T10:15:00", nullptr, false},
        UpdateCase{"LocalMissing", nullptr, "2024-05-06T10:16:00", false}),
    [](const testing::TestParamInfo<UpdateCase>& info) { return info.param.name; });

// A fresh temporary directory holds no updater program, so StartUpdater has to report failure
// instead of starting anything.
TEST(UpdateCheck, MissingUpdaterIsNotStarted) {
  QTemporaryDir dir;
  EXPECT_FALSE(StartUpdater(dir.path().toStdString()));
}

// --- wheel ------------------------------------------------------------------------

TEST(GridWheel, OneRowPerMessageWithinTheGrid) {
  // A positive rotation scrolls up and anything else scrolls down, one row per wheel message
  // whatever its size. The top row stays between 1 and rows - 1, so with 40 rows, row 39 going
  // down stays at 39.
  struct Case {
    const char* name;
    int topRow, rows, rotation, expected;
  } cases[] = {
      {"UpAtTheTopStays", 1, 40, 120, 1},
      {"DownFromTheTop", 1, 40, -120, 2},
      {"FastWheelStillOneRow", 10, 40, 240, 9},
      {"ZeroCountsAsDown", 10, 40, 0, 11},
      {"DownAtTheBottomStays", 39, 40, -120, 39},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WheelTopRow(c.topRow, c.rows, c.rotation), c.expected);
  }
}

// --- the explained cell -----------------------------------------------------------

TEST(ExplainedCell, ColumnAndWordByDataFormat) {
  // The default GridColumns supplies the column indices that the cases write to and that
  // CellToExplain reads.
  const protocol::GridColumns columns;
  struct Case {
    const char* name;
    const char* typeCode;
    int col;
    const char* reValue;
    const char* readValue;
    std::optional<std::string> expected;
  } cases[] = {
      {"ReadValueColumn", "1100", 8, "0100", "D204", "D204"},
      {"ReValueColumn", "1100", 6, "0100", "D204", "0100"},
      {"OneCharacterIsNotExplained", "1100", 7, "", "5", std::nullopt},
      {"DisplayDataLastWord", "1104", 6, "0100", "12 A5B6", "A5B6"},
      {"DisplayDataShortLastWord", "1104", 7, "", "12 3", std::nullopt},
      {"DisplayDataWhole", "1104", 7, "", "A5B6", "A5B6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh grid for each case keeps one case's values from leaking into the next; row 2 is made
    // current and the case's column is selected.
    protocol::ParamGrid grid;
    grid.SetCols(11);
    grid.SetRows(4);
    grid.SetTextMatrix(2, columns.reValue, c.reValue);
    grid.SetTextMatrix(2, columns.readValue, c.readValue);
    grid.SetRow(2);
    grid.SetCol(c.col);
    // Under type code 1104 only the last space-separated word of the read value is explained, and
    // "12 3" gives nothing because its last word is one character. Under 1100 the column picks
    // between the read value and the re-value.
    EXPECT_EQ(CellToExplain(grid, columns, c.typeCode), c.expected);
  }
}

// Each type code yields a different kind of answer: a marker text for 1109, an empty string for
// 1111, and real text for 1100.
TEST(ExplainedCell, FormatsWithoutRoutine) {
  std::string value = "1234";
  EXPECT_EQ(ExplainCellValue(value, "1109"), "未编写");
  EXPECT_EQ(ExplainCellValue(value, "1111"), "");
  EXPECT_NE(ExplainCellValue(value, "1100"), "");
}

// Both columns are filled in rows 1 to 8. Clearing column 4 leaves row 8 untouched. Clearing
// column 10 keeps rows 1 to 5 and empties rows 6 to 8.
TEST(ClearColumn, KeepsKeyColumnsAndTheFirstFiveRows) {
  protocol::ParamGrid grid;
  grid.SetCols(11);
  grid.SetRows(9);
  for (int r = 1; r < 9; ++r)
    for (int c : {4, 10}) grid.SetTextMatrix(r, c, "x");
  grid.SetCol(4);
  ClearColumn(grid);
  EXPECT_EQ(grid.TextMatrix(8, 4), "x");
  grid.SetCol(10);
  ClearColumn(grid);
  EXPECT_EQ(grid.TextMatrix(5, 10), "x");
  EXPECT_EQ(grid.TextMatrix(6, 10), "");
  EXPECT_EQ(grid.TextMatrix(8, 10), "");
}

// The result is the index of the first caption that contains the text, or -1 if none does. An
// empty text is contained in every caption, so it matches index 0. The full name matches index 1
// and not 0, because caption 0 is shorter than the text.
TEST(ProtocolChoice, FirstCaptionHoldingTheText) {
  const std::vector<std::string> captions{"QM仪表协议", "QM仪表协议-定制累加和", "ModBus-RTU协议", "备用"};
  EXPECT_EQ(MatchingProtocolOption(captions, "QM仪表协议-定制累加和"), 1);
  EXPECT_EQ(MatchingProtocolOption(captions, "RTU"), 2);
  EXPECT_EQ(MatchingProtocolOption(captions, ""), 0);
  EXPECT_EQ(MatchingProtocolOption(captions, "OKTAV"), -1);
}

// The window's fourteen buttons carry the first fourteen names of the list;
// a fifteenth name has no button unless a caption holds it.
TEST(ProtocolChoice, NameBeyondTheButtonsHasNoOption) {
  const std::vector<std::string> captions{"QM仪表协议", "ModBus-RTU协议"};
  const std::vector<std::string> names{"QM仪表协议", "ModBus-RTU协议", "新协议", "RTU"};
  EXPECT_TRUE(ProtocolWithoutOption(captions, names, "新协议"));
  EXPECT_FALSE(ProtocolWithoutOption(captions, names, "RTU")) << "a caption holds it";
  EXPECT_FALSE(ProtocolWithoutOption(captions, names, "ModBus-RTU协议"));
  EXPECT_FALSE(ProtocolWithoutOption(captions, names, "别的协议")) << "a name of no row";
  // When the name is absent from the name list, it has no position among the buttons and so it
  // never counts as lacking an option.
  EXPECT_FALSE(ProtocolWithoutOption(captions, {"QM仪表协议"}, "新协议"));
}

// The protocol box ticks characters for 11-22 and hex groups for 31-51; 23
// and codes of no row leave the display as it is.
TEST(ProtocolChoice, LogDisplayOfTheChosenCode) {
  const auto& table = protocol::MainProtocolTable();
  for (int code : {11, 12, 13, 21, 22}) EXPECT_EQ(ShowModeFor(table, code), protocol::kShowCharacters) << code;
  for (int code : {31, 32, 33, 34, 35, 41, 42, 51}) EXPECT_EQ(ShowModeFor(table, code), protocol::kShowHex) << code;
  for (int code : {23, 99}) EXPECT_EQ(ShowModeFor(table, code), std::nullopt) << code;
}

// The minor and patch numbers are padded to two digits and the major number is not: 3, 1, 0 gives
// "3.01.00".
TEST(Caption, VersionDigits) {
  EXPECT_EQ(VersionCaption("软件", 10, 7, 1), "软件 V 10.07.01");
  EXPECT_EQ(VersionCaption("软件", 3, 1, 0), "软件 V 3.01.00");
}

// --- the grid model ------------------------------------------------------------------

TEST(ParamGridModelTest, FollowsTheGridUnderTheModelTester) {
  // Grid row 0 supplies the headings, so the model shows one row fewer than the grid: grid row 2
  // becomes model row 1, and 5 grid rows become 4 model rows.
  protocol::ParamGrid grid;
  grid.SetCols(11);
  grid.SetRows(5);
  ParamGridModel model(grid);
  // The tester is attached before any grid write, so it checks every signal the model emits for
  // the rest of the test; in Fatal mode, the first inconsistency aborts.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

  grid.SetTextMatrix(0, 1, "参数名称");
  grid.SetTextMatrix(2, 8, "1234");
  grid.SetCellBackColour(2, 6, 0xFFC0C0);
  EXPECT_EQ(model.rowCount(), 4);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("参数名称"));
  EXPECT_EQ(model.data(model.index(1, 8)).toString(), QStringLiteral("1234"));
  // 0xFFC0C0 holds blue in its high byte: a light blue.
  EXPECT_EQ(model.data(model.index(1, 6), Qt::BackgroundRole).value<QBrush>().color(), QColor(0xC0, 0xC0, 0xFF));
  {
    // Inside the pause the row count goes through 0, 1000 and 17, and once the pause ends the
    // model has to settle on 16 rows without breaking the tester's checks.
    protocol::RedrawPause pause(grid);
    grid.SetRows(0);
    grid.SetRows(1000);
    grid.SetRows(17);
    grid.SetTextMatrix(16, 10, "5");
  }
  EXPECT_EQ(model.rowCount(), 16);
  EXPECT_EQ(model.data(model.index(15, 10)).toString(), QStringLiteral("5"));
  grid.SetCols(3);
  EXPECT_EQ(model.columnCount(), 3);
}

// A poll changes a few cells: the views are told of those cells only, and
// of the headings only when a heading changed.
TEST(ParamGridModelTest, AnnouncesOnlyWhatChanged) {
  protocol::ParamGrid grid;
  grid.SetCols(11);
  grid.SetRows(40);
  grid.SetTextMatrix(0, 8, "读取值");
  ParamGridModel model(grid);
  QSignalSpy cells(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy headings(&model, &QAbstractItemModel::headerDataChanged);
  // Each dataChanged range is expanded into grid (row, column) pairs through GridRow, and the spy
  // is then cleared so that each step sees only its own signals.
  const auto cellsTold = [&] {
    std::set<std::pair<int, int>> told;  // grid row, column
    for (const auto& signal : cells) {
      const auto from = signal[0].value<QModelIndex>();
      const auto to = signal[1].value<QModelIndex>();
      for (int r = from.row(); r <= to.row(); ++r)
        for (int c = from.column(); c <= to.column(); ++c) told.insert({ParamGridModel::GridRow(r), c});
    }
    cells.clear();
    return told;
  };

  struct Step {
    const char* name;
    std::vector<std::pair<int, int>> changed;  // cells written with a new value
    bool paused;
  };
  const Step steps[] = {
      {"one value", {{6, 8}}, false},
      {"a reply of two rows and their colours", {{6, 8}, {6, 9}, {7, 8}, {7, 9}, {7, 6}}, true},
      {"rows apart", {{3, 8}, {30, 2}}, true},
      {"one column of many rows", {{10, 8}, {11, 8}, {12, 8}, {13, 8}}, true},
  };
  int round = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    ++round;
    {
      std::optional<protocol::RedrawPause> pause;
      if (step.paused) pause.emplace(grid);
      for (const auto& [row, col] : step.changed) {
        // Adding the round number makes every written colour and text differ from the one before,
        // so each write is a real change.
        if (col == 6) grid.SetCellBackColour(row, col, 0x00C0C0C0u + static_cast<std::uint32_t>(round));
        else grid.SetTextMatrix(row, col, std::to_string(round * 100 + row));
      }
      // Writing what a cell already holds is no change.
      grid.SetTextMatrix(20, 1, grid.TextMatrix(20, 1));
    }
    const std::set<std::pair<int, int>> expected(step.changed.begin(), step.changed.end());
    const auto told = cellsTold();
    for (const auto& cell : expected) EXPECT_TRUE(told.count(cell)) << cell.first << "," << cell.second;
    // Told at most the columns between a row's changed cells.
    for (const auto& [row, col] : told) {
      int first = 99, last = -1;
      for (const auto& [r, c] : expected)
        if (r == row) first = std::min(first, c), last = std::max(last, c);
      EXPECT_TRUE(col >= first && col <= last) << row << "," << col;
    }
    // Only grid row 0 holds headings, and no step writes to it.
    EXPECT_EQ(headings.count(), 0);
  }

  // A heading write is reported as headerDataChanged for column 8 alone, with no dataChanged.
  grid.SetTextMatrix(0, 8, "读取值2");
  ASSERT_EQ(headings.count(), 1);
  EXPECT_EQ(headings[0][1].toInt(), 8);
  EXPECT_EQ(headings[0][2].toInt(), 8);
  EXPECT_TRUE(cellsTold().empty());
}

// Held, a poll's changes (a cell cleared when the request goes out, then
// filled by the reply) reach the views together when the window refreshes,
// and a reshape drops what was held for rows that may be gone.
TEST(ParamGridModelTest, HeldChangesWaitForTheRefresh) {
  protocol::ParamGrid grid;
  grid.SetCols(11);
  grid.SetRows(20);
  ParamGridModel model(grid);
  // While changes are held, writes emit no dataChanged, but data() already returns the new values;
  // AnnounceChanges sends what was held.
  model.HoldChanges(true);
  QSignalSpy cells(&model, &QAbstractItemModel::dataChanged);
  grid.SetTextMatrix(6, 6, "");
  // The cell is cleared and then filled before the announcement, yet it still has to be reported
  // once the changes are announced.
  grid.SetTextMatrix(6, 6, "1234");
  grid.SetTextMatrix(6, 8, "123.4");
  grid.SetTextMatrix(9, 8, "7");
  EXPECT_EQ(cells.count(), 0);
  EXPECT_EQ(model.data(model.index(ParamGridModel::ModelRow(6), 6)).toString(), QStringLiteral("1234"));

  model.AnnounceChanges();
  std::set<std::pair<int, int>> told;
  for (const auto& signal : cells) {
    const auto from = signal[0].value<QModelIndex>();
    const auto to = signal[1].value<QModelIndex>();
    for (int r = from.row(); r <= to.row(); ++r)
      for (int c = from.column(); c <= to.column(); ++c) told.insert({ParamGridModel::GridRow(r), c});
  }
  for (const auto& cell : {std::pair{6, 6}, std::pair{6, 8}, std::pair{9, 8}}) EXPECT_TRUE(told.count(cell));
  cells.clear();
  // A second announcement with nothing held emits nothing.
  model.AnnounceChanges();
  EXPECT_EQ(cells.count(), 0);

  grid.SetTextMatrix(15, 2, "x");
  // Shrinking to 10 rows drops the held change for row 15, so the announcement that follows emits
  // nothing.
  grid.SetRows(10);
  model.AnnounceChanges();
  EXPECT_EQ(cells.count(), 0);
}

}  // namespace
}  // namespace mainwindow
