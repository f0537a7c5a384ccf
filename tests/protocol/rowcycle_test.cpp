// The row cycle of every protocol code that reads parameter rows: a run of
// polls against a meter that answers asks for every readable row, never for
// an empty one, and comes back to the first, whatever the grid's shape.
#include <gtest/gtest.h>

#include <algorithm>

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
};

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"OneRow", {{"0010"}}},
      {"RowsWithoutR",
       {{"甲", "0010", "2", "RW"}, {"乙", "0011", "2", "W"}, {"丙", "0012", "2", "D"}, {"丁", "0013", "2", "RW"}}},
      {"FlowMeterWidth4", {{"0010", "4"}, {"0012", "4"}, {"0014", "2"}, {"0015", "4"}}, "流量计"},
      {"EveryWidth", {{"0010", "1"}, {"0011", "2"}, {"0012", "4"}, {"0014", "5"}, {"0019", "8"}, {"001A", "2"}}},
      {"BlockFromTheLastRow", {{"0010"}, {"0011"}, {"0012"}}, "仪表", true},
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

// The rows a code reads, by its protocol's rules: QM reads rows of attribute
// S or R from the first "RW" row on; the standard Modbus-RTU single read
// knows a count for widths 1, 2, 4 and 5 only; every other code reads every
// row that holds a register.
std::vector<int> ReadableRows(int code, const Shape& shape) {
  std::vector<int> rows;
  for (std::size_t i = 0; i < shape.rows.size(); ++i) {
    const auto& row = shape.rows[i];
    const bool qm = code == 11 || code == 12 || code == 13;
    if (qm && row.attribute.find_first_of("RS") == std::string::npos) continue;
    if ((code == 31 || code == 34) && row.width == "8") continue;
    rows.push_back(kFirstRow + static_cast<int>(i));
  }
  return rows;
}

struct Run {
  int code;
  int command;
};
void PrintTo(const Run& r, std::ostream* os) { *os << r.code << "_" << r.command; }

class RowCycle : public testing::TestWithParam<Run> {};

TEST_P(RowCycle, VisitsEveryReadableRowAndComesBack) {
  const auto [code, command] = GetParam();
  for (const auto& shape : Shapes()) {
    if (shape.startAtLastRow && command != 60) continue;
    SCOPED_TRACE(shape.name);
    Bench b;
    LoadShape(b.w, shape);
    ChooseMeter(b.w, std::to_string(code) + "01", shape.meterName);
    b.w.CommandCode = command;
    b.w.ConDataNub = "4";
    const auto readable = ReadableRows(code, shape);
    b.w.CurrentRow = shape.startAtLastRow ? readable.back() : 1;
    // Three polls a row are plenty: every answered poll moves on.
    ExpectWalksEveryRow(b, readable, 3 * static_cast<int>(readable.size()) + 4, PeerFor(code));
    EXPECT_EQ(b.w.NoReplyCount + b.w.IncompleteCount + b.w.CheckErrorCount, 0);
  }
}

std::vector<Run> EveryCodeAndCommand() {
  std::vector<Run> runs;
  for (int code : {11, 12, 13, 21, 22, 23, 31, 32, 33, 34, 35, 41, 51})
    for (int command : {50, 60}) runs.push_back({code, command});
  return runs;
}

INSTANTIATE_TEST_SUITE_P(EveryCode, RowCycle, testing::ValuesIn(EveryCodeAndCommand()),
                         [](const auto& info) {
                           return "code" + std::to_string(info.param.code) + "_command" +
                                  std::to_string(info.param.command);
                         });

// A meter that leaves one register unanswered while it answers the others:
// that row is asked kRowTries times, then the cycle goes on, and every other
// row keeps being read.
TEST(RowCycle, OneIgnoredRegisterDoesNotStopTheOthers) {
  for (int code : {11, 21, 31, 41}) {
    SCOPED_TRACE(code);
    Bench b;
    Shape shape{"ThreeRows", {{"0010"}, {"0011"}, {"0012"}}};
    LoadShape(b.w, shape);
    ChooseMeter(b.w, std::to_string(code) + "01", "仪表");
    b.w.CommandCode = 50;
    const MeterPeer meter = PeerFor(code);
    const int ignored = kFirstRow + 1;
    const auto walk = WalkPolls(b, 20, [&](std::string_view request) {
      return b.w.AskedRow == ignored ? std::string() : meter(request);
    });
    int triesInARow = 0, most = 0, firstRowReads = 0;
    for (const auto& [row, count] : walk.asked) {
      triesInARow = row == ignored ? triesInARow + 1 : 0;
      most = std::max(most, triesInARow);
      if (row == kFirstRow) ++firstRowReads;
    }
    EXPECT_EQ(most, protocol::kRowTries);
    EXPECT_GE(firstRowReads, 3);
  }
}

}  // namespace
}  // namespace testsupport
