// One exchange of the ASCII-line protocols without the line: build the
// request, take a prepared reply, check it and decode it into the grid.
#include <benchmark/benchmark.h>

#include <string>

#include "protocol/modbusascii_routines.h"
#include "protocol/commstate.h"
#include "protocol/hexframe.h"
#include "protocol/numbertext.h"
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

// An RR answer of 8 KB (2,000 two-byte values, each 2) decoded into a grid
// of 250 to 2,000 rows of width 2, as every poll of a large meter decodes
// it. Arg "sources" 1: every row's decimal places name register 0001, the
// last row of the grid, named "小数点位数", whose value is the count (2);
// 0: every row's decimal places are 0 and no row is scaled.
void BM_QmRrDecode(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const bool sources = state.range(1) == 1;
  QuietWindow window;
  protocol::CommConnect w(window);
  const auto& c = w.Columns;
  w.ProtocolCode = protocol::QmProtocol;
  w.Grid.SetCols(11);
  w.Grid.SetRows(rows + 1);
  for (int r = 1; r <= rows; ++r) {
    const bool countRow = r == rows;
    w.Grid.SetTextMatrix(r, c.name, countRow ? "小数点位数" : "参数");
    w.Grid.SetTextMatrix(r, c.address, protocol::HexText(countRow ? 1 : 0x100 + 2 * r, 4));
    w.Grid.SetTextMatrix(r, c.width, "2");
    w.Grid.SetTextMatrix(r, c.attribute, "R");
    w.Grid.SetTextMatrix(r, c.decimals, sources && !countRow ? "1" : "0");
  }
  w.FirstParamRow = 1;
  w.CommandCode = 20;
  w.RequestText = protocol::HexByteText(std::string_view("@01RR03\r"));
  std::string frame = "01RR";
  for (int i = 0; i < 2000; ++i) frame += "0200";
  unsigned check = 0;
  for (const char ch : frame) check ^= static_cast<unsigned char>(ch);
  frame = "@" + frame + protocol::HexText(check, 2) + "\r";
  w.ReplyText = protocol::HexByteText(std::string_view(frame));
  // The count row holds its value from the polls before.
  protocol::DecodeQmReply(w);
  for (auto _ : state) {
    protocol::DecodeQmReply(w);
    benchmark::DoNotOptimize(w.Grid.TextMatrix(rows - 1, c.scaled));
  }
  if (w.Grid.TextMatrix(rows - 1, c.scaled) != (sources ? "0.02" : "2")) state.SkipWithError("not decoded as meant");
}
BENCHMARK(BM_QmRrDecode)
    ->ArgNames({"rows", "sources"})
    ->ArgsProduct({{250, 500, 1000, 2000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
