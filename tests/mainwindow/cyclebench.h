// A cycle on the fake clock and port, in a program folder of its own, with a
// QM meter at address 1 chosen.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "benchbase.h"
#include "protocol/protocoltable.h"

namespace cycletest {

inline protocol::Bytes Ascii(std::string_view characters) {
  return protocol::Bytes(characters.begin(), characters.end());
}

// QM replies with their XOR check codes worked out by hand; D204 is 1234 and
// 0180 is -1 (two bytes, low byte first, sign and magnitude).
inline constexpr std::string_view kQmRd = "@01RD17\r";
inline constexpr std::string_view kQmRdReply = "@01RDD2040180050069\r";
inline constexpr std::string_view kQmRdReplyFlipped = "@01RDD3040180050069\r";

struct GridRow {
  std::string name, address, width, attribute, decimals = "0";
};

// Rows 1 to rows.size() of the parameter grid.
inline void LoadGrid(protocol::CommConnect& w, const std::vector<GridRow>& rows) { LoadGridRows(w, rows, 11); }

// Row 1 dynamic, row 2 read-only, rows 3-5 settable, rows 6-8 the values of
// an RD reply.
inline const std::vector<GridRow> kQmRows = {
    {"动态值", "0001", "2", "D"}, {"型号", "0008", "2", "R"},  {"参数A", "0010", "2", "RW"},
    {"参数B", "0012", "2", "RW"}, {"参数C", "0014", "2", "RW", "2"}, {"测量1", "0020", "2", "D"},
    {"测量2", "0022", "2", "D"},  {"测量3", "0024", "2", "D", "2"}};

// A meter of `rows` on the protocol its type code names.
inline void ChooseMeter(protocol::CommConnect& w, const std::string& typeCode, const std::string& name,
                        const std::vector<GridRow>& rows, const std::string& address = "1") {
  LoadGrid(w, rows);
  w.MeterTypeCode = typeCode;
  w.ProtocolCode = protocol::ProtocolCodeOfType(typeCode);
  w.ConMeterName = name;
  w.ConMeterAddr = address;
  protocol::ConMeterAddr_Change(w);
}

// `bytes` in pieces of `size` bytes, the first `firstMs` after the request
// and one more every `everyMs`.
inline std::vector<Piece> InPieces(const protocol::Bytes& bytes, std::size_t size, std::int64_t firstMs,
                                   std::int64_t everyMs) {
  std::vector<Piece> pieces;
  for (std::size_t at = 0, k = 0; at < bytes.size(); at += size, ++k)
    pieces.push_back({firstMs + static_cast<std::int64_t>(k) * everyMs,
                      protocol::Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                      bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at + size, bytes.size())))});
  return pieces;
}

class CycleBench : public BenchBase {
 public:
  CycleBench() : CycleBench(QDateTime(QDate(2024, 5, 6), QTime(10, 0, 0))) {}
  explicit CycleBench(const QDateTime& start) : BenchBase(start) {
    cycle = std::make_unique<mainwindow::CommCycle>(CycleParts());
    // 9600 baud: the idle tick is 16 ms, the reply wait 300 ms per tick.
    cycle->Controls.ConCommSetting[mainwindow::kBaudBox] = "9600";
  }

  mainwindow::CommCycle& Cycle() override { return *cycle; }

  void ChooseMeter(const std::string& typeCode, const std::string& name, const std::vector<GridRow>& rows,
                   const std::string& address = "1") {
    cycletest::ChooseMeter(W(), typeCode, name, rows, address);
  }
  // A QM meter polled with RD, exchanges 100 ms apart.
  void ChooseQmMeter() {
    ChooseMeter("1100", "QM表", kQmRows);
    W().FirstParamRow = 3;
    W().CommandCode = 10;
    W().ConDelayTime = "100";
  }

  std::unique_ptr<mainwindow::CommCycle> cycle;
};

// A meter that never stops sending: `chunk` every `everyMs` of the fake
// clock from its start up to `untilMs`, whatever it is asked. `beforeEach`
// runs before each chunk goes out.
class EndlessMeter {
 public:
  EndlessMeter(CycleBench& b, protocol::Bytes chunk, std::int64_t everyMs, std::int64_t untilMs,
                std::function<void()> beforeEach = {})
      : b_(b), chunk_(std::move(chunk)), everyMs_(everyMs), untilMs_(untilMs), beforeEach_(std::move(beforeEach)) {
    b_.clock.At(b_.clock.NowMs(), [this] { Send(); });
  }
  EndlessMeter(const EndlessMeter&) = delete;
  EndlessMeter& operator=(const EndlessMeter&) = delete;

 private:
  void Send() {
    if (beforeEach_) beforeEach_();
    b_.link.ArriveIn(0, chunk_);
    if (b_.clock.NowMs() < untilMs_) b_.clock.At(b_.clock.NowMs() + everyMs_, [this] { Send(); });
  }
  CycleBench& b_;
  protocol::Bytes chunk_;
  std::int64_t everyMs_, untilMs_;
  std::function<void()> beforeEach_;
};

}  // namespace cycletest
