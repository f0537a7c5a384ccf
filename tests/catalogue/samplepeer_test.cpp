// The sample library's meters against scripted meters and pymodbus: every
// RW row of every sample meter takes a typed value, and reading the row back
// shows it. A data format under which a write does not read back (a word
// sent high byte first and read low byte first, a code wider than its row)
// fails here, and so does a frame the meter does not take.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "binarygrid.h"
#include "catalogue/parameterfiles.h"
#include "cycleplayer.h"
#include "mainwindow/cycleedition.h"

namespace testsupport {
namespace {

std::vector<catalogue::ImportedMeter> SampleLibrary() {
  std::ifstream in(SAMPLE_DIR "/QM.ini", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return catalogue::ParseDeviceLibrary(bytes.str(), {}, {}).meters;
}

catalogue::ImportedMeter SampleMeter(std::string_view name) {
  for (auto& meter : SampleLibrary())
    if (meter.name == name) return meter;
  ADD_FAILURE() << "no sample meter " << name;
  return {};
}

// A value within the row's limits that uses its decimals: the upper limit's
// digits scaled down (9999 on a 2-decimal row types as 99.99), negated where
// the lower limit allows it; both signs are written. (A Modbus-RTU row's
// decimals cell names the register that holds the decimals, so the library's
// Modbus-RTU rows to write hold 0 there.)
std::vector<std::string> ValuesFor(const catalogue::ImportedParameter& p) {
  const int decimals = std::stoi(p.decimalPoint);
  auto typed = [&](long long units) {
    std::string digits = std::to_string(units < 0 ? -units : units);
    if (decimals > 0) {
      digits.insert(0, std::max(0, decimals + 1 - static_cast<int>(digits.size())), '0');
      digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
    }
    return (units < 0 ? "-" : "") + digits;
  };
  const long long high = std::min(std::stoll(p.upperLimit), 9999LL);
  const long long low = std::max(std::stoll(p.lowerLimit), -9999LL);
  std::vector<std::string> values = {typed(high - (high > low ? 1 : 0))};
  if (low < 0) values.push_back(typed(low + 1));
  return values;
}

std::vector<ParamRow> GridRows(const catalogue::ImportedMeter& meter) {
  std::vector<ParamRow> rows;
  for (const auto& p : meter.parameters) {
    ParamRow row{p.address, p.width, p.decimalPoint};
    row.attribute = p.attribute;
    row.name = p.name;
    rows.push_back(row);
  }
  return rows;
}

// The scripted QM meter holding every parameter of the meter, each at 0.
std::vector<std::string> QmParameters(const catalogue::ImportedMeter& meter) {
  std::vector<std::string> args;
  for (const auto& p : meter.parameters) {
    args.push_back("--param");
    args.push_back(p.address + ":" + p.width + ":" + std::string(2 * std::stoul(p.width), '0'));
  }
  return args;
}

// The main program's own end-of-reply rule of the meter's protocol, for
// reads and for a write's echo alike.
EndRule ProgramEndRule(const std::string& typeCode) {
  const int code = protocol::ProtocolCodeOfType(typeCode);
  return [code](const protocol::Bytes& reply, const protocol::Bytes& request) {
    return mainwindow::MainCycleEdition()
        .table->FindReplyEnd(code, protocol::HexByteText(reply), protocol::HexByteText(request))
        .complete;
  };
}

struct Peer {
  const char* id;
  const char* meterName;
  std::vector<std::string> argv;  // script and options, the port after the script
  bool qmParameters = false;      // the meter's parameters as options of the scripted QM meter
  std::string address = "1";
  int firstRow = 6;               // the first grid row the read cycle visits
};
void PrintTo(const Peer& p, std::ostream* os) { *os << p.id; }

class SampleMeters : public testing::TestWithParam<Peer> {};

TEST_P(SampleMeters, EveryReadWriteRowReadsBackWhatWasWritten) {
  const auto& peerKind = GetParam();
  const auto meter = SampleMeter(peerKind.meterName);
  ASSERT_FALSE(meter.parameters.empty());
  PtyPair link;
  std::vector<std::string> argv = {kSystemPython, PeerScriptDir() + "/" + peerKind.argv[0], link.SlavePath()};
  argv.insert(argv.end(), peerKind.argv.begin() + 1, peerKind.argv.end());
  if (peerKind.qmParameters) {
    const auto parameters = QmParameters(meter);
    argv.insert(argv.end(), parameters.begin(), parameters.end());
  }
  PeerProcess peer(argv);
  Bench bench;
  CyclePlayer cycle(link, ProgramEndRule(meter.typeCode));
  const auto rows = GridRows(meter);
  LoadRows(bench.w, rows);
  ChooseMeter(bench.w, meter.typeCode, meter.name, peerKind.address);
  bench.w.CommandCode = 50;
  bench.w.CurrentRow = peerKind.firstRow;
  protocol::BuildRequestFor(bench.w);
  ASSERT_TRUE(cycle.WaitForPeer(bench)) << "the meter did not answer";

  const auto& c = bench.w.Columns;
  int written = 0;
  for (std::size_t i = 0; i < meter.parameters.size(); ++i) {
    const auto& p = meter.parameters[i];
    if (p.attribute != "RW") continue;
    const int row = 6 + static_cast<int>(i);
    for (const auto& value : ValuesFor(p)) {
      SCOPED_TRACE(p.name + " " + value);
      TypeValue(bench.w, row, value);
      cycle.Write(bench);
      bench.w.Grid.SetTextMatrix(row, c.computed, "");
      bench.w.Grid.SetTextMatrix(row, c.scaled, "");
      // The read cycle goes on at the written row: reads in turn until it
      // has come round.
      bench.w.CurrentRow = row;
      for (std::size_t n = 0; n <= rows.size() && bench.w.Grid.TextMatrix(row, c.computed).empty(); ++n)
        cycle.Poll(bench);
      EXPECT_EQ(bench.w.Grid.TextMatrix(row, p.decimalPoint == "0" ? c.computed : c.scaled), value);
      ++written;
    }
  }
  EXPECT_GT(written, 0);
  EXPECT_EQ(bench.w.CheckErrorCount + bench.w.NoReplyCount + bench.w.IncompleteCount, 0);
}

std::vector<Peer> Peers() {
  return {Peer{"QM8010", "QM-8010 智能温控仪", {"qm_meter.py", "--check", "xor"}, true},
          Peer{"QM3300", "QM-3300 数显压力表", {"qm_meter.py", "--check", "sum"}, true},
          Peer{"MA200", "MA-200 温湿度变送器", {"modbus_server.py", "ascii", "1"}},
          // Its settings sit at registers 0100 and up.
          Peer{"MR500", "MR-500 电磁流量计", {"modbus_server.py", "rtu", "1", "--served", "0x200"}},
          Peer{"OKT12", "OKT-12 热量表", {"oktav_meter.py", "--address", "1"}, false, "1", 10}};
}

INSTANTIATE_TEST_SUITE_P(Library, SampleMeters, testing::ValuesIn(Peers()),
                         [](const auto& info) { return std::string(info.param.id); });

// A sample meter with a row to write has its peer above.
TEST(SampleLibrary, EveryMeterWithAWritableRowIsWrittenAbove) {
  const auto peers = Peers();
  int writable = 0;
  for (const auto& meter : SampleLibrary()) {
    if (std::none_of(meter.parameters.begin(), meter.parameters.end(),
                     [](const auto& p) { return p.attribute == "RW"; }))
      continue;
    ++writable;
    EXPECT_TRUE(std::any_of(peers.begin(), peers.end(), [&](const Peer& p) { return meter.name == p.meterName; }))
        << meter.name;
  }
  EXPECT_EQ(writable, static_cast<int>(peers.size()));
}

}  // namespace
}  // namespace testsupport
