// The row cycle of every protocol code that reads parameter rows: a run of
// polls against a meter that answers asks for every readable row, never for
// an empty one, and comes back to the first, whatever the grid's shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "binarygrid.h"
#include "pollwalk.h"

namespace testsupport {
namespace {

// Parameters start at row 10 (OKTAV reads from there); rows 6 to 9 and the
// six rows after the last parameter are empty, as in a grid of 15 rows or more.
constexpr int kFirstRow = 10;
constexpr int kEmptyAfter = 6;

struct Shape {
  const char* name;
  std::vector<ParamRow> rows;
  std::string meterName = "仪表";
  bool startAtLastRow = false;
  bool qmOnly = false;  // a grid only QM meters have (the command row 0000)
};

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"OneRow", {{"0010"}}},
      {"RowsWithoutR",
       {{"甲", "0010", "2", "RW"}, {"乙", "0011", "2", "W"}, {"丙", "0012", "2", "D"}, {"丁", "0013", "2", "RW"}}},
      {"FlowMeterWidth4", {{"0010", "4"}, {"0012", "4"}, {"0014", "2"}, {"0015", "4"}}, "流量计"},
      {"EveryWidth", {{"0010", "1"}, {"0011", "2"}, {"0012", "4"}, {"0014", "5"}, {"0019", "8"}, {"001A", "2"}}},
      {"BlockFromTheLastRow", {{"0010"}, {"0011"}, {"0012"}}, "仪表", true},
      // A dynamic row before the first settable one, then every attribute.
      {"MixedAttributes",
       {{"甲", "0010", "2", "D"}, {"乙", "0011", "2", "RW"}, {"丙", "0012", "2", "W"}, {"丁", "0013", "2", "R"},
        {"戊", "0014", "2", "S"}, {"己", "0015", "2", "D"}, {"庚", "0016", "2", "RW"}}},
      {"MixedAttributesBlockAtTheEnd",
       {{"甲", "0010", "2", "RW"}, {"乙", "0012", "2", "D"}, {"丙", "0013", "2", "D"}, {"丁", "0014", "4", "W"}},
       "仪表", true},
      {"OnlyDynamicAndWritable", {{"甲", "0010", "2", "D"}, {"乙", "0011", "2", "W"}, {"丙", "0012", "2", "D"}}},
      {"CommandRowAmongThem",
       {{"甲", "0010", "2", "RW"}, {"命令", "0000", "2", "W"}, {"乙", "0011", "2", "D"}, {"丙", "0012", "2", "R"}},
       "仪表", false, true},
      // The command row is the first "RW" row, where the cycle starts.
      {"CommandRowFirstSettable",
       {{"甲", "0026", "2", "D"}, {"乙", "002E", "2", "R"}, {"命令", "0000", "5", "RW"}, {"丙", "003B", "1", "S"},
        {"丁", "003C", "2", "RW"}},
       "仪表", false, true},
      // A readable command row in the middle of the parameters.
      {"ReadableCommandRowAmongThem",
       {{"甲", "0010", "2", "RW"}, {"命令", "0000", "3", "RW"}, {"乙", "0011", "2", "S"}, {"丙", "0012", "2", "R"}},
       "仪表", false, true},
  };
  return shapes;
}

void LoadShape(protocol::CommConnect& w, const Shape& shape) {
  const auto& c = w.Columns;
  w.Grid.SetCols(11);
  w.Grid.SetRows(kFirstRow + static_cast<int>(shape.rows.size()) + kEmptyAfter);
  w.FirstParamRow = 1;
  for (std::size_t i = 0; i < shape.rows.size(); ++i) {
    const int r = kFirstRow + static_cast<int>(i);
    const auto& row = shape.rows[i];
    w.Grid.SetTextMatrix(r, c.name, row.name);
    w.Grid.SetTextMatrix(r, c.address, row.address);
    w.Grid.SetTextMatrix(r, c.width, row.width);
    w.Grid.SetTextMatrix(r, c.attribute, row.attribute);
    w.Grid.SetTextMatrix(r, c.decimals, row.decimals);
    // The first row whose attribute is exactly "RW" starts the QM row cycle.
    if (w.FirstParamRow == 1 && row.attribute == "RW") w.FirstParamRow = r;
  }
}

// The rows a code reads, by its protocol's rules. QM (40, 50, 60): the cycle
// starts at the first row from FirstParamRow on that holds S or R and is not
// the command row at 0000 (at FirstParamRow when none is), for every QM
// code, and reads every row after it that has an address, whatever its
// attribute; codes 11 and 13 pass over the command row there too, code 12
// reads it. The standard Modbus-RTU single read knows a count for widths 1,
// 2, 4 and 5 only; every other code reads every row that holds a register.
std::vector<int> ReadableRows(int code, const Shape& shape, int firstParamRow) {
  const bool qm = code == 11 || code == 12 || code == 13;
  const auto askable = [&](const ParamRow& row) {
    return !row.address.empty() && !((code == 11 || code == 13) && row.address == "0000");
  };
  int start = firstParamRow;
  if (qm) {
    for (std::size_t i = 0; i < shape.rows.size(); ++i) {
      const auto& row = shape.rows[i];
      const int r = kFirstRow + static_cast<int>(i);
      if (r >= firstParamRow && row.attribute.find_first_of("RS") != std::string::npos && !row.address.empty() &&
          row.address != "0000") {
        start = r;
        break;
      }
    }
  }
  std::vector<int> rows;
  for (std::size_t i = 0; i < shape.rows.size(); ++i) {
    const auto& row = shape.rows[i];
    const int r = kFirstRow + static_cast<int>(i);
    if (qm && (r < start || !askable(row))) continue;
    if ((code == 31 || code == 34) && row.width == "8") continue;
    rows.push_back(r);
  }
  return rows;
}

// Every code whose requests walk the parameter rows.
std::vector<int> RowReadingCodes() { return {11, 12, 13, 21, 22, 23, 31, 32, 33, 34, 35, 41, 51}; }

struct Run {
  int code;
  int command;
};
void PrintTo(const Run& r, std::ostream* os) { *os << r.code << "_" << r.command; }

class RowCycle : public testing::TestWithParam<Run> {};

TEST_P(RowCycle, VisitsEveryReadableRowAndComesBack) {
  const auto [code, command] = GetParam();
  const bool qm = code == 11 || code == 12 || code == 13;
  for (const auto& shape : Shapes()) {
    if ((shape.startAtLastRow && command != 60) || (shape.qmOnly && !qm)) continue;
    SCOPED_TRACE(shape.name);
    Bench b;
    LoadShape(b.w, shape);
    ChooseMeter(b.w, std::to_string(code) + "01", shape.meterName);
    b.w.CommandCode = command;
    b.w.ConDataNub = "4";
    const auto readable = ReadableRows(code, shape, b.w.FirstParamRow);
    b.w.CurrentRow = shape.startAtLastRow ? readable.back() : 1;
    // Three polls a row are plenty: every answered poll moves on.
    ExpectWalksEveryRow(b, readable, 3 * static_cast<int>(readable.size()) + 4, PeerFor(code));
    EXPECT_EQ(b.w.NoReplyCount + b.w.IncompleteCount + b.w.CheckErrorCount, 0);
  }
}

std::vector<Run> EveryCodeAndCommand() {
  std::vector<Run> runs;
  for (int code : RowReadingCodes())
    for (int command : {50, 60}) runs.push_back({code, command});
  return runs;
}

INSTANTIATE_TEST_SUITE_P(EveryCode, RowCycle, testing::ValuesIn(EveryCodeAndCommand()),
                         [](const auto& info) {
                           return "code" + std::to_string(info.param.code) + "_command" +
                                  std::to_string(info.param.command);
                         });

// Tries of an unanswered row before the cycle moves on: T50L asks for the
// next row at once.
int TriesOf(int code) { return code == 51 ? 1 : protocol::kRowTries; }

// A meter that leaves row k unanswered, for every k, the first row of the
// cycle included (no answer has come yet when it is first asked): row k is
// asked its tries in a row, then the cycle goes on, and every other row
// keeps being read.
TEST(RowCycle, IgnoredRowDoesNotStopTheOthers) {
  const Shape shape{"FourRows", {{"0010"}, {"0011"}, {"0012"}, {"0013"}}};
  for (int code : RowReadingCodes()) {
    for (int k = kFirstRow; k < kFirstRow + static_cast<int>(shape.rows.size()); ++k) {
      SCOPED_TRACE(testing::Message() << "code " << code << ", ignored row " << k);
      Bench b;
      LoadShape(b.w, shape);
      ChooseMeter(b.w, std::to_string(code) + "01", "仪表");
      b.w.CommandCode = 50;
      const MeterPeer meter = PeerFor(code);
      const auto walk = WalkPolls(b, 24, [&](std::string_view request) {
        return b.w.AskedRow == k ? std::string() : meter(request);
      });
      int triesInARow = 0, most = 0;
      std::map<int, int> reads;
      for (const auto& [row, count] : walk.asked) {
        triesInARow = row == k ? triesInARow + 1 : 0;
        most = std::max(most, triesInARow);
        ++reads[row];
      }
      EXPECT_EQ(most, TriesOf(code));
      for (int row = kFirstRow; row < kFirstRow + static_cast<int>(shape.rows.size()); ++row)
        if (row != k) {
          EXPECT_GE(reads[row], 3) << "row " << row;
        }
    }
  }
}

// A meter that answers nothing at all: each row is asked its tries, then
// the next, and after the last the first again; polling never stops.
TEST(RowCycle, SilentMeterIsAskedForEveryRowInTurn) {
  const Shape shape{"ThreeRows", {{"0010"}, {"0011"}, {"0012"}}};
  for (int code : RowReadingCodes()) {
    SCOPED_TRACE(code);
    Bench b;
    LoadShape(b.w, shape);
    ChooseMeter(b.w, std::to_string(code) + "01", "仪表");
    b.w.CommandCode = 50;
    const int tries = TriesOf(code);
    const auto walk = WalkPolls(b, 4 * tries, [](std::string_view) { return std::string(); });
    std::vector<int> asked, expected;
    for (const auto& [row, count] : walk.asked) asked.push_back(row);
    for (int row : {kFirstRow, kFirstRow + 1, kFirstRow + 2, kFirstRow})
      for (int i = 0; i < tries; ++i) expected.push_back(row);
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(b.w.NoReplyCount, code == 23 ? 0 : 4 * tries) << "code 23's replies go unjudged";
  }
}

}  // namespace
}  // namespace testsupport
