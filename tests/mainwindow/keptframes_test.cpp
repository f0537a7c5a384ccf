// A Modbus-RTU read frame is made once and sent again while nothing it was
// made from changes; after any change (an address cell, rows added or
// removed, the command, the count box, the address in force, the meter, the
// protocol) the very next frame on the line is the one the new state asks
// for. The expected frames are written out by hand, their CRCs worked out
// apart from this program.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cyclebench.h"
#include "pollwalk.h"

namespace cycletest {
namespace {

using protocol::Bytes;

// A meter at any unit address: reads (03, 04) of registers, each holding
// the value `values` gives it (its own number when none), 30 ms after the
// request.
Meter RegisterMeter(std::map<unsigned, unsigned> values = {}) {
  return [values = std::move(values)](const Bytes& r, const mainwindow::PortSettings&) {
    if (r.size() != 8 || (r[1] != 0x03 && r[1] != 0x04)) return std::vector<Piece>{};
    const unsigned first = r[2] * 256u + r[3];
    const unsigned count = r[4] * 256u + r[5];
    std::vector<std::uint8_t> reply{r[0], r[1], static_cast<std::uint8_t>(2 * count)};
    for (unsigned k = 0; k < count; ++k) {
      const auto found = values.find(first + k);
      const unsigned value = found == values.end() ? first + k : found->second;
      reply.push_back(static_cast<std::uint8_t>(value >> 8));
      reply.push_back(static_cast<std::uint8_t>(value));
    }
    const auto crc = testsupport::walk::Crc16(reply);
    reply.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    reply.push_back(static_cast<std::uint8_t>(crc >> 8));
    return std::vector<Piece>{{30, Bytes(reply.begin(), reply.end())}};
  };
}

// Rows 1 to 5 are headings; the parameters start at row 6.
std::vector<GridRow> Parameters(const std::vector<GridRow>& rows) {
  std::vector<GridRow> all(5, GridRow{"标题", "", "", ""});
  all.insert(all.end(), rows.begin(), rows.end());
  return all;
}

const std::vector<GridRow> kThreeRegisters = Parameters(
    {{"参数A", "0010", "2", "RW"}, {"参数B", "0011", "2", "RW"}, {"参数C", "0012", "2", "RW"}});
const std::vector<GridRow> kOneWord = Parameters({{"参数A", "0010", "2", "RW"}});
const std::vector<GridRow> kOneLong = Parameters({{"参数A", "0010", "4", "RW"}});

// Runs the cycle until `n` exchanges have been answered and judged.
void UntilJudged(CycleBench& b, std::int64_t n) {
  ASSERT_TRUE(b.clock.AdvanceUntil([&] { return b.W().CommCount == n && b.W().CommState == protocol::kCommNextPoll; }));
}

struct KeptFrameCase {
  const char* name;
  const std::vector<GridRow>* rows;
  std::string meterName;
  int command;
  Bytes kept;  // the frame of every poll before the change
  std::function<void(CycleBench&)> change;
  std::vector<Bytes> next;  // the frames after it
};
void PrintTo(const KeptFrameCase& c, std::ostream* os) { *os << c.name; }

class KeptFrame : public testing::TestWithParam<KeptFrameCase> {};

TEST_P(KeptFrame, GoesWithTheFirstChangeItWasMadeFrom) {
  const auto& c = GetParam();
  CycleBench b;
  b.ChooseMeter("3101", c.meterName, *c.rows);
  b.W().CommandCode = c.command;
  b.W().ConDataNub = "10";
  b.W().ConDelayTime = "100";
  b.link.meter = RegisterMeter();
  b.Start();
  UntilJudged(b, 3);
  ASSERT_EQ(b.link.writes, std::vector<Bytes>(3, c.kept));

  c.change(b);
  const auto judged = static_cast<std::int64_t>(3 + c.next.size());
  UntilJudged(b, judged);
  EXPECT_EQ(std::vector<Bytes>(b.link.writes.begin() + 3, b.link.writes.end()), c.next);
  EXPECT_EQ(b.W().CheckErrorCount + b.W().NoReplyCount + b.W().IncompleteCount, 0);
}

const Bytes kRead10To12{0x01, 0x03, 0x00, 0x10, 0x00, 0x03, 0x04, 0x0E};

INSTANTIATE_TEST_SUITE_P(
    Changes, KeptFrame,
    testing::Values(
        KeptFrameCase{"AnAddressCellEdited", &kThreeRegisters, "仪表", 60, kRead10To12,
                      [](CycleBench& b) { b.W().Grid.SetTextMatrix(8, b.W().Columns.address, "0040"); },
                      {{0x01, 0x03, 0x00, 0x10, 0x00, 0x02, 0xC5, 0xCE}}},
        KeptFrameCase{"ARowAdded", &kThreeRegisters, "仪表", 60, kRead10To12,
                      [](CycleBench& b) {
                        auto& w = b.W();
                        w.Grid.SetRows(w.Grid.Rows() + 1);
                        const int row = w.Grid.Rows() - 1;
                        w.Grid.SetTextMatrix(row, w.Columns.name, "参数D");
                        w.Grid.SetTextMatrix(row, w.Columns.address, "0013");
                        w.Grid.SetTextMatrix(row, w.Columns.width, "2");
                        w.Grid.SetTextMatrix(row, w.Columns.attribute, "RW");
                      },
                      // The row cycle goes on at the new row, then starts again with all four.
                      {{0x01, 0x03, 0x00, 0x13, 0x00, 0x01, 0x75, 0xCF}, {0x01, 0x03, 0x00, 0x10, 0x00, 0x04, 0x45, 0xCC}}},
        KeptFrameCase{"ARowRemoved", &kThreeRegisters, "仪表", 60, kRead10To12,
                      [](CycleBench& b) { b.W().Grid.SetRows(b.W().Grid.Rows() - 1); },
                      {{0x01, 0x03, 0x00, 0x10, 0x00, 0x02, 0xC5, 0xCE}}},
        KeptFrameCase{"TheCommand", &kThreeRegisters, "仪表", 60, kRead10To12,
                      [](CycleBench& b) { b.W().CommandCode = 31; },
                      {{0x01, 0x03, 0x00, 0x10, 0x00, 0x01, 0x85, 0xCF}}},
        KeptFrameCase{"TheCountBox", &kThreeRegisters, "仪表", 60, kRead10To12,
                      [](CycleBench& b) { b.W().ConDataNub = "2"; },
                      {{0x01, 0x03, 0x00, 0x10, 0x00, 0x02, 0xC5, 0xCE}}},
        KeptFrameCase{"TheAddressInForce", &kThreeRegisters, "仪表", 60, kRead10To12,
                      [](CycleBench& b) {
                        b.W().ConMeterAddr = "7";
                        protocol::ConMeterAddr_Change(b.W());
                      },
                      {{0x07, 0x03, 0x00, 0x10, 0x00, 0x03, 0x04, 0x68}}},
        KeptFrameCase{"AMeterOfOtherRows", &kThreeRegisters, "仪表", 60, kRead10To12,
                      [](CycleBench& b) {
                        b.ChooseMeter("3101", "仪表B",
                                      Parameters({{"参数X", "0100", "2", "RW"}, {"参数Y", "0101", "2", "RW"}}));
                      },
                      {{0x01, 0x03, 0x01, 0x00, 0x00, 0x02, 0xC5, 0xF7}}},
        // Four-byte rows of a meter named a flow meter are read as four
        // input registers; of another meter as one holding register.
        KeptFrameCase{"AMeterOfTheSameRows", &kOneLong, "仪表", 31,
                      {0x01, 0x03, 0x00, 0x10, 0x00, 0x01, 0x85, 0xCF},
                      [](CycleBench& b) { b.W().ConMeterName = "流量计"; },
                      {{0x01, 0x04, 0x00, 0x10, 0x00, 0x04, 0xF0, 0x0C}}},
        // The KD300 recorder reads one input register per row.
        KeptFrameCase{"TheProtocol", &kOneWord, "仪表", 31, {0x01, 0x03, 0x00, 0x10, 0x00, 0x01, 0x85, 0xCF},
                      [](CycleBench& b) {
                        b.W().MeterTypeCode = "3301";
                        b.W().ProtocolCode = 33;
                        protocol::ConMeterAddr_Change(b.W());
                      },
                      {{0x01, 0x04, 0x00, 0x10, 0x00, 0x01, 0x30, 0x0F}}}),
    [](const testing::TestParamInfo<KeptFrameCase>& info) { return std::string(info.param.name); });

// A row's decimals are looked up by address in the row that holds them: after
// two rows swap their addresses, the value is scaled by the row that now
// holds the decimals' address, not by the one that held it before.
TEST(KeptAddresses, DecimalsFollowAnEditedAddress) {
  CycleBench b;
  // Row 6 takes its decimals from register 0030; rows 8 and 9 hold 2 and 3.
  b.ChooseMeter("3101", "仪表",
                Parameters({{"参数A", "0010", "2", "RW", "0030"},
                            {"参数B", "0011", "2", "RW"},
                            {"小数点1", "0030", "2", "RW"},
                            {"小数点2", "0031", "2", "RW"}}));
  b.W().CommandCode = 60;
  b.W().ConDataNub = "10";
  b.W().ConDelayTime = "100";
  b.link.meter = RegisterMeter({{0x10, 1234}, {0x11, 5}, {0x30, 2}, {0x31, 3}});
  b.Start();
  // Rows 6-7, rows 8-9, rows 6-7 again.
  UntilJudged(b, 3);
  const auto& w = b.W();
  ASSERT_EQ(w.Grid.TextMatrix(6, w.Columns.scaled), "12.34");

  // Register 0030 (two places) is now row 9's, 0031 (three places) row 8's.
  b.W().Grid.SetTextMatrix(8, w.Columns.address, "0031");
  b.W().Grid.SetTextMatrix(9, w.Columns.address, "0030");
  // Row 8 alone (0031 and 0030 are not in a rising run), row 9, rows 6-7.
  UntilJudged(b, 6);
  EXPECT_EQ(w.Grid.TextMatrix(8, w.Columns.computed), "3");
  EXPECT_EQ(w.Grid.TextMatrix(9, w.Columns.computed), "2");
  EXPECT_EQ(w.Grid.TextMatrix(6, w.Columns.scaled), "12.34");
  EXPECT_EQ(b.link.writes.back(), (Bytes{0x01, 0x03, 0x00, 0x10, 0x00, 0x02, 0xC5, 0xCE}));
}

}  // namespace
}  // namespace cycletest
