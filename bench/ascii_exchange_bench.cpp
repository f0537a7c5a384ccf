// One exchange of the ASCII-line protocols without the line: build the
// request, take a prepared reply, check it and decode it into the grid.
#include <benchmark/benchmark.h>

#include <string>

#include "protocol/modbusascii_routines.h"
#include "protocol/commstate.h"
#include "protocol/hexframe.h"
#include "protocol/protocoltable.h"
#include "protocol/qm_routines.h"

namespace {

class QuietWindow : public protocol::WindowServices {
 public:
  void SendRequest() override {}
  void SaveErrorRecord() override {}
  void KeepRowVisible() override {}
  protocol::MessageAnswer ShowMessage(std::string_view, protocol::MessageButtons) override {
    return protocol::MessageAnswer::Ok;
  }
};

// Rows 6 to 13: eight two-byte parameters at adjacent registers.
void FillGrid(protocol::CommConnect& w, const char* attribute) {
  w.Grid.SetCols(11);
  w.Grid.SetRows(14);
  for (int r = 6; r <= 13; ++r) {
    char address[8];
    std::snprintf(address, sizeof address, "%04X", 0x10 + 2 * (r - 6));
    w.Grid.SetTextMatrix(r, w.Columns.name, "参数");
    w.Grid.SetTextMatrix(r, w.Columns.address, address);
    w.Grid.SetTextMatrix(r, w.Columns.width, "2");
    w.Grid.SetTextMatrix(r, w.Columns.attribute, attribute);
    w.Grid.SetTextMatrix(r, w.Columns.decimals, "1");
  }
  w.ConMeterAddr = "1";
  protocol::ConMeterAddr_Change(w);
}

// Builds the request, takes `reply`, then the reply dispatch checks and
// decodes it; the whole exchange is timed. A negative `firstRow` leaves the
// window's current row as the last poll left it.
using Routine = void (*)(protocol::CommConnect&);
void TimeExchange(benchmark::State& state, protocol::CommConnect& w, const std::string& reply,
                  int command, int firstRow, Routine build) {
  for (auto _ : state) {
    w.CommandCode = command;
    if (firstRow >= 0) w.CurrentRow = firstRow;
    build(w);
    w.ReplyText = reply;
    w.CommState = protocol::kCommNextPoll;
    w.CommLogText.clear();
    w.LogPane.clear();
    protocol::CheckReplyFor(w);
    benchmark::DoNotOptimize(w.Grid.TextMatrix(13, w.Columns.scaled));
  }
  if (w.CheckErrorCount != 0) state.SkipWithError("reply failed its check");
}

// QM RD poll answered with eight values (XOR check).
void BM_QmRdExchange(benchmark::State& state) {
  QuietWindow window;
  protocol::CommConnect w(window);
  w.ProtocolCode = protocol::QmProtocol;
  FillGrid(w, "D");
  const std::string reply = protocol::HexByteText(std::string_view("@01RDD204D204D204D204D204D204D204D20417\r"));
  TimeExchange(state, w, reply, 10, -1, protocol::BuildQmRequest);
}
BENCHMARK(BM_QmRdExchange);

// Modbus-ASCII block read of eight registers (LRC).
void BM_ModbusAsciiBlockExchange(benchmark::State& state) {
  QuietWindow window;
  protocol::CommConnect w(window);
  w.ProtocolCode = protocol::ModBusAsciiProtocol;
  FillGrid(w, "R");
  w.ConDataNub = "8";
  const std::string reply =
      protocol::HexByteText(std::string_view(":0103100064FFFF12340001000200030004000535\r\n"));
  TimeExchange(state, w, reply, 60, 6, protocol::BuildModBusAsciiRequest);
}
BENCHMARK(BM_ModbusAsciiBlockExchange);

}  // namespace

BENCHMARK_MAIN();
