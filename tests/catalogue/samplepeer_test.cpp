// The sample library's meters against scripted meters and pymodbus: every
// RW row of a sample meter takes a typed value, and reading the row back
// shows it. A data format under which a write does not read back (a word
// sent high byte first and read low byte first) fails here.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "binarygrid.h"
#include "catalogue/parameterfiles.h"
#include "cycleplayer.h"

namespace testsupport {
namespace {

catalogue::ImportedMeter SampleMeter(std::string_view name) {
  std::ifstream in(SAMPLE_DIR "/QM.ini", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  for (auto& meter : catalogue::ParseDeviceLibrary(bytes.str(), {}, {}).meters)
    if (meter.name == name) return meter;
  ADD_FAILURE() << "no sample meter " << name;
  return {};
}

// A value within the row's limits that uses its decimals: the upper limit's
// digits scaled down (9999 on a 2-decimal row types as 99.99), negated where
// the lower limit allows it; both signs are written.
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

struct Peer {
  const char* meterName;
  std::vector<std::string> argv;  // script and options, the port after the script
  EndRule complete;
  std::string address;
  int firstRow;  // the first grid row the read cycle visits
};

TEST(SampleMeters, EveryReadWriteRowReadsBackWhatWasWritten) {
  const Peer peers[] = {
      {"OKT-12 热量表", {"oktav_meter.py", "--address", "1"}, AtLeastBytes(10), "1", 10},
  };
  for (const auto& peerKind : peers) {
    SCOPED_TRACE(peerKind.meterName);
    const auto meter = SampleMeter(peerKind.meterName);
    PtyPair link;
    std::vector<std::string> argv = {kSystemPython, PeerScriptDir() + "/" + peerKind.argv[0], link.SlavePath()};
    argv.insert(argv.end(), peerKind.argv.begin() + 1, peerKind.argv.end());
    PeerProcess peer(argv);
    Bench bench;
    CyclePlayer cycle(link, peerKind.complete);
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
        // Reads in turn until the row comes round again.
        for (std::size_t n = 0; n <= rows.size() && bench.w.Grid.TextMatrix(row, c.computed).empty(); ++n)
          cycle.Poll(bench);
        EXPECT_EQ(bench.w.Grid.TextMatrix(row, p.decimalPoint == "0" ? c.computed : c.scaled), value);
        ++written;
      }
    }
    EXPECT_GT(written, 0);
    EXPECT_EQ(bench.w.CheckErrorCount + bench.w.NoReplyCount + bench.w.IncompleteCount, 0);
  }
}

}  // namespace
}  // namespace testsupport
