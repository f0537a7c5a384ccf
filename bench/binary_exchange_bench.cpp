// One exchange of the binary-frame protocols without the line: build the
// request, check the reply that a meter would send, decode it into the grid.
#include <benchmark/benchmark.h>

#include <string>

#include "protocol/checkcodes.h"
#include "protocol/commstate.h"
#include "protocol/numbertext.h"
#include "protocol/protocoltable.h"

namespace {

using namespace protocol;

// Window services that do nothing and answer OK to every message box, so a whole exchange runs
// without a screen or a serial line.
class QuietWindow : public WindowServices {
 public:
  void SendRequest() override {}
  void SaveErrorRecord() override {}
  void KeepRowVisible() override {}
  MessageAnswer ShowMessage(std::string_view, MessageButtons) override { return MessageAnswer::Ok; }
};

// A meter of `rows` parameters in grid rows 6 onward, at addresses 0x10, 0x11 and so on, each
// `width` bytes wide; row 6 has 0 decimal places and the rest have 2, and the protocol follows
// from the type code.
struct Meter {
  QuietWindow window;
  CommConnect w{window};

  Meter(const std::string& typeCode, const std::string& name, int rows, int width) {
    w.Grid.SetCols(11);
    w.Grid.SetRows(6 + rows);
    for (int i = 0; i < rows; ++i) {
      const int r = 6 + i;
      w.Grid.SetTextMatrix(r, w.Columns.address, HexText(0x10 + i, 4));
      w.Grid.SetTextMatrix(r, w.Columns.width, std::to_string(width));
      w.Grid.SetTextMatrix(r, w.Columns.attribute, "RW");
      w.Grid.SetTextMatrix(r, w.Columns.decimals, i == 0 ? "0" : "2");
    }
    w.MeterTypeCode = typeCode;
    w.ProtocolCode = ProtocolCodeOfType(typeCode);
    w.ConMeterName = name;
    ConMeterAddr_Change(w);
  }

  // The request is built while waiting, and only then is the reply put in place and the state set
  // to next poll for the check. Both logs are cleared each time, so every iteration starts from
  // empty log text.
  void Exchange(const std::string& reply, int command, int firstRow) {
    w.CommandCode = command;
    w.CurrentRow = firstRow;
    w.CommState = kCommWaiting;
    BuildRequestFor(w);
    w.ReplyText = reply;
    w.CommState = kCommNextPoll;
    w.CommLogText.clear();
    CheckReplyFor(w);
    w.LogPane.clear();
  }

  // Times the exchange; the decoded cell (row, column) is what it yields.
  void Time(benchmark::State& state, const std::string& reply, int command, int firstRow,
            int row, int GridColumns::*column) {
    for (auto _ : state) {
      Exchange(reply, command, firstRow);
      benchmark::DoNotOptimize(w.Grid.TextMatrix(row, w.Columns.*column));
    }
  }
};

// `AppendCrc16` adds the check code to the spaced hex text of the frame.
std::string WithCrc(std::string frame) {
  AppendCrc16(frame);
  return frame;
}

void BM_RtuSingleRead(benchmark::State& state) {
  // The reply carries 0x04D2, which is 1234; row 6 has 0 decimal places, so its scaled cell is
  // what the loop reads.
  Meter("3101", "仪表", 1, 2).Time(state, WithCrc(" 01 03 02 04 D2"),
                                 50, 6, 6, &GridColumns::scaled);
}
BENCHMARK(BM_RtuSingleRead);

// A block read of 32 two-byte rows, each scaled by a decimals row.
void BM_RtuBlockRead32(benchmark::State& state) {
  Meter m("3101", "仪表", 32, 2);
  m.w.ConDataNub = "32";
  // The byte count is 0x40: 32 registers of 2 bytes each are 64 bytes, and the registers hold the
  // values 0 to 31.
  std::string body = " 01 03 40";
  for (int i = 0; i < 32; ++i) body += " 00" + HexGroup(static_cast<std::uint8_t>(i));
  const std::string reply = WithCrc(body);
  for (auto _ : state) {
    m.Exchange(reply, 60, 6);
    benchmark::DoNotOptimize(m.w.CurrentRow);
  }
}
BENCHMARK(BM_RtuBlockRead32);

void BM_RtuIeeeRead(benchmark::State& state) {
  // 42 46 00 00 read as an IEEE single is 49.5 (exponent 2^5 times 1.546875).
  Meter("3103", "三相电表", 1, 4).Time(state, WithCrc(" 01 03 04 42 46 00 00"),
                                 50, 6, 6, &GridColumns::computed);
}
BENCHMARK(BM_RtuIeeeRead);

void BM_OktavRead(benchmark::State& state) {
  // This reply carries no appended CRC; rows 6 to 11 exist, and both polling and reading start at
  // row 10.
  Meter("4101", "OKTAV", 6, 2).Time(state, " 34 12 FF FF 05 06 00 80 38 98",
                                 50, 10, 10, &GridColumns::computed);
}
BENCHMARK(BM_OktavRead);

void BM_Hvt512cRead(benchmark::State& state) {
  Meter m("4201", "HVT512C", 4, 2);
  std::string reply;
  for (int i = 0; i < 34; ++i) reply += " FE";
  reply += " 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 12 34 56 78 90 12 34 56 78 90 12 A8 1E 16 16 16 16";
  // Row 9 is the last of the four rows 6 to 9.
  m.Time(state, reply, 50, 6, 9, &GridColumns::scaled);
}
BENCHMARK(BM_Hvt512cRead);

}  // namespace

BENCHMARK_MAIN();
