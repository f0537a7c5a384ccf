// A parameter grid and a chosen meter for the binary-frame protocol tests.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakewindow.h"
#include "paramrows.h"
#include "protocol/commstate.h"
#include "protocol/protocoltable.h"

namespace testsupport {

// Rows 1 to 5 are headings; the given rows start at row 6.
inline void LoadRows(protocol::CommConnect& w, const std::vector<ParamRow>& rows) { LoadGridRows(w, rows, 11, 6); }

// Chooses a meter: its type code gives the protocol and data format.
inline void ChooseMeter(protocol::CommConnect& w, const std::string& typeCode, const std::string& name,
                        const std::string& address = "1") {
  w.MeterTypeCode = typeCode;
  w.ProtocolCode = protocol::ProtocolCodeOfType(typeCode);
  w.ConMeterName = name;
  w.ConMeterAddr = address;
  protocol::ConMeterAddr_Change(w);
}

// Puts the editor over column 10 of `row` with the typed text.
inline void TypeValue(protocol::CommConnect& w, int row, const std::string& text) {
  w.Grid.SetRow(row);
  w.Grid.SetCol(w.Columns.newValue);
  w.InputText.Text = text;
  w.InputText.Visible = true;
}

// A Modbus-RTU write of 5 to grid row 6 (register 0010), built for the meter
// at `address` and waiting for the next poll of command 50; its frame.
inline std::string WaitingRtuWrite(Bench& b, const std::string& address) {
  LoadRows(b.w, {{"0010"}});
  ChooseMeter(b.w, "3101", "仪表", address);
  b.w.CommandCode = 50;
  TypeValue(b.w, 6, "5");
  EXPECT_TRUE(protocol::BuildWriteFor(b.w));
  b.w.CommandCode.MarkWrite();
  return b.w.RequestText;
}

// What a reply check leaves of one exchange, shown in hex: the reply line and
// the words after it on top of the log pane (over `olderLog`), the counters,
// the error record, and no reply text.
struct ExchangeEnd {
  std::string words;
  int checkErrors = 0, noReplies = 0, incompletes = 0;
  bool recorded = false;
};
inline void ExpectExchangeEnd(const Bench& b, const std::string& reply, const ExchangeEnd& e,
                              const std::string& olderLog = "") {
  const std::string shown = reply.empty() ? "" : reply.substr(1);
  EXPECT_EQ(b.w.CommLogText, shown + "\r\n" + e.words);
  EXPECT_EQ(b.w.LogPane, b.w.CommLogText + "\r\n\r\n" + olderLog);
  EXPECT_EQ(b.w.CheckErrorCount, e.checkErrors);
  EXPECT_EQ(b.w.NoReplyCount, e.noReplies);
  EXPECT_EQ(b.w.IncompleteCount, e.incompletes);
  ASSERT_EQ(b.window.errorRecords.size(), e.recorded ? 1u : 0u);
  if (e.recorded) {
    EXPECT_EQ(b.window.errorRecords[0], b.w.CommLogText);
  }
  EXPECT_TRUE(b.w.ReplyText.empty());
}

// A failed exchange: the state the cycle hands over, the reply, the verdict
// the check logs and the counters it moves.
struct FailedCase {
  const char* name;
  int state;
  std::string reply;
  std::string verdict;
  int checkErrors, noReplies, incompletes;
};
inline void PrintTo(const FailedCase& c, std::ostream* os) { *os << c.name; }

// Runs the check on the failed exchange (log shown in hex) and compares the
// log block, ending in `trailer`, and the counters.
inline void CheckFailedExchange(Bench& b, const FailedCase& p, const std::string& trailer) {
  b.w.ShowMode = protocol::kShowHex;
  b.w.CommLogText.clear();
  b.w.CommState = p.state;
  b.w.ReplyText = p.reply;
  protocol::CheckReplyFor(b.w);
  const std::string shown = p.reply.empty() ? "" : p.reply.substr(1);
  EXPECT_EQ(b.w.CommLogText, shown + "\r\n" + p.verdict + trailer);
  EXPECT_EQ(b.w.CheckErrorCount, p.checkErrors);
  EXPECT_EQ(b.w.NoReplyCount, p.noReplies);
  EXPECT_EQ(b.w.IncompleteCount, p.incompletes);
  EXPECT_TRUE(b.w.ReplyText.empty());
  EXPECT_TRUE(b.window.errorRecords.empty());
}

}  // namespace testsupport
