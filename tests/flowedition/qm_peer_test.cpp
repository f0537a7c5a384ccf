// The edition's QM options polled across a serial line to the scripted meter
// (tests/peers/qm_meter.py), which under option 5 expects the kind head "04"
// of "流量表" in every request and sends it in every reply.
#include <gtest/gtest.h>

#include <optional>

#include "asciiline.h"
#include "editiongrid.h"
#include "pollcommands.h"
#include "qmline.h"

namespace testsupport {
namespace {

// Rows 1-5 static and settable parameters (row 4 scaled by the decimals that
// row 2 at address 020 reads), rows 6-7 dynamic values.
void FillMeterGrid(protocol::CommConnect& w) {
  FillEditionGrid(w, {{"型号", "2008", "R"},
                      {"小数点", "1020", "RW"},
                      {"参数A", "2010", "RW"},
                      {"参数B", "2012", "RW", "020"},
                      {"参数C", "4014", "RW"},
                      {"测量1", "2030", "D"},
                      {"测量2", "2032", "D"}});
  w.FirstParamRow = 2;
}

const std::vector<std::string> kTable{"--param", "0008:2:0100", "--param", "0010:2:D204", "--param",
                                      "0012:2:0180", "--param", "0014:4:06C60000", "--param", "0020:1:02",
                                      "--rd", "D2040180"};

std::vector<std::string> MeterOptions(const char* head) {
  auto options = kTable;
  if (*head) options.insert(options.end(), {"--kind-head", head});
  return options;
}

struct Line {
  const char* name;
  int option;
  const char* meterHead;  // "": the meter expects none
};
void PrintTo(const Line& l, std::ostream* os) { *os << l.name; }

// The edition's table, the meter's grid, the option ticked, address 1.
void UseOption(protocol::CommConnect& w, int option) {
  flowedition::UseFlowEdition(w);
  FillMeterGrid(w);
  w.ProtocolCode = option;
  protocol::ConMeterAddr_Change(w);
}

void Poll(LineBench& b, QmLine& line) {
  protocol::BuildRequestFor(b.w);
  b.window.SendRequest();
  CollectAndCheck(b.w, line.Link(), LineFamily::Qm);
}

// The scripted meter of the case's head on the line, the window on the
// case's option; the bench is built once the line is up.
class QmPeerTest : public testing::TestWithParam<Line> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line.Ready());
    bench.emplace(line.Link());
    UseOption(bench->w, GetParam().option);
  }

  QmLine line{MeterOptions(GetParam().meterHead)};
  std::optional<LineBench> bench;
};

class EditionQmPeer : public QmPeerTest {};

TEST_P(EditionQmPeer, ReadsWritesAndReadsBack) {
  LineBench& b = *bench;
  const auto& col = b.w.Columns;

  b.w.CommandCode = 10;
  Poll(b, line);
  EXPECT_EQ(At(b.w, 6, col.computed), "1234");
  EXPECT_EQ(At(b.w, 7, col.computed), "-1");

  // Row by row through the parameters, the decimals row first.
  b.w.CommandCode = 50;
  b.w.CurrentRow = 2;
  for (int i = 0; i < 4; ++i) Poll(b, line);
  EXPECT_EQ(At(b.w, 2, col.computed), "2");
  EXPECT_EQ(At(b.w, 3, col.computed), "1234");
  EXPECT_EQ(At(b.w, 4, col.scaled), "-0.01");
  EXPECT_EQ(At(b.w, 5, col.computed), "49.5");

  b.w.CommandCode = 60;
  b.w.CurrentRow = 3;
  b.w.ConDataNub = "8";
  b.w.Grid.SetTextMatrix(5, col.reValue, "");
  Poll(b, line);
  EXPECT_EQ(At(b.w, 5, col.reValue), "06C60000");

  b.w.Grid.SetRow(3);
  b.w.InputText = {"-300", true};
  ASSERT_TRUE(protocol::BuildWriteFor(b.w));
  b.w.CommandCode = WriteWaiting(40);
  Poll(b, line);
  EXPECT_NE(b.w.LogPane.find("     修改 1# 仪表的参数"), std::string::npos) << b.w.LogPane;
  b.w.CurrentRow = 3;
  Poll(b, line);
  EXPECT_EQ(At(b.w, 3, col.computed), "-300");
  EXPECT_EQ(b.w.CheckErrorCount + b.w.NoReplyCount + b.w.IncompleteCount, 0) << b.w.LogPane;
}

INSTANTIATE_TEST_SUITE_P(Options, EditionQmPeer,
                         testing::Values(Line{"Plain", 0, ""}, Line{"KindHead", 5, "04"}),
                         [](const auto& info) { return std::string(info.param.name); });

class EditionQmPeerMismatch : public QmPeerTest {};

TEST_P(EditionQmPeerMismatch, MeterRefusesAndNothingIsDecoded) {
  LineBench& b = *bench;
  b.w.Grid.SetTextMatrix(6, b.w.Columns.computed, "old");
  b.w.CommandCode = 10;
  Poll(b, line);
  EXPECT_EQ(b.w.CheckErrorCount, 1);
  EXPECT_NE(b.w.LogPane.find("1# 仪表的通讯出错"), std::string::npos) << b.w.LogPane;
  EXPECT_EQ(At(b.w, 6, b.w.Columns.computed), "old");
}

INSTANTIATE_TEST_SUITE_P(Options, EditionQmPeerMismatch,
                         testing::Values(Line{"HeadToAPlainMeter", 5, ""}, Line{"NoHeadToAKindMeter", 0, "04"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testsupport
