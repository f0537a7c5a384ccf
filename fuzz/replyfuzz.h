// One reply through the reply check of a routine table, on the state the
// cycle leaves after sending that code's request: a chosen meter, a grid of
// parameter rows, a command, a poll state. The reply check must survive any
// bytes, and a reply it finds with a wrong check code must change no value of
// the grid.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fakewindow.h"
#include "protocol/commstate.h"
#include "protocol/hexframe.h"
#include "protocol/protocoltable.h"

namespace replyfuzz {

struct Row {
  const char* address;
  const char* width;
  const char* attribute;
  const char* decimals;
};

// Readable, writable and dynamic rows of one, two and four bytes, as a
// catalogue gives them.
inline constexpr std::array<Row, 8> kRows = {{{"0001", "2", "D", "0"},
                                              {"0008", "2", "R", "1"},
                                              {"0010", "2", "RW", "0"},
                                              {"0012", "4", "RW", "2"},
                                              {"0014", "1", "RW", "0"},
                                              {"0020", "2", "D", "3"},
                                              {"0022", "4", "D", "0"},
                                              {"1E01", "2", "S", "0"}}};

inline void LoadGrid(protocol::CommConnect& w, int firstRow) {
  const auto& c = w.Columns;
  w.Grid.SetCols(11);
  w.Grid.SetRows(firstRow + static_cast<int>(kRows.size()));
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const int r = firstRow + static_cast<int>(i);
    w.Grid.SetTextMatrix(r, c.name, "参数" + std::to_string(i));
    w.Grid.SetTextMatrix(r, c.address, kRows[i].address);
    if (c.width >= 0) w.Grid.SetTextMatrix(r, c.width, kRows[i].width);
    w.Grid.SetTextMatrix(r, c.attribute, kRows[i].attribute);
    w.Grid.SetTextMatrix(r, c.decimals, kRows[i].decimals);
  }
}

// The cells that hold what was read and decoded.
inline std::vector<std::string> Values(const protocol::CommConnect& w) {
  const auto& c = w.Columns;
  std::vector<std::string> values;
  for (int r = 0; r < w.Grid.Rows(); ++r)
    for (int col : {c.reValue, c.readValue, c.computed, c.scaled})
      if (col >= 0 && col < w.Grid.Cols()) values.push_back(w.Grid.TextMatrix(r, col));
  return values;
}

// How a table's meters are chosen: the type code of a code and a format.
using TypeCodeOf = std::string (*)(int code, int format);
// Puts the state on the table's edition (grid layout, routines).
using EditionSetUp = void (*)(protocol::CommConnect& w);

inline int Run(const std::uint8_t* data, std::size_t size, const protocol::ProtocolTable& table,
               EditionSetUp setUp, TypeCodeOf typeCodeOf) {
  FuzzedDataProvider in(data, size);
  std::vector<const protocol::ProtocolEntry*> checked;
  for (const auto& entry : table.Entries())
    if (entry.checkReply) checked.push_back(&entry);
  if (checked.empty()) return 0;
  const auto& entry = *checked[in.ConsumeIntegralInRange<std::size_t>(0, checked.size() - 1)];

  testsupport::FakeWindow window;
  protocol::CommConnect w(window);
  window.state = &w;
  setUp(w);
  const int firstRow = in.ConsumeIntegralInRange(1, 6);
  LoadGrid(w, firstRow);
  w.FirstParamRow = firstRow;
  w.MeterTypeCode = typeCodeOf(entry.code, in.ConsumeIntegralInRange(0, 12));
  w.ProtocolCode = entry.code;
  w.ConMeterAddr = std::to_string(in.ConsumeIntegralInRange(0, 255));
  w.ConMeterName = "仪表";
  protocol::ConMeterAddr_Change(w);
  w.CommandCode = in.ConsumeIntegralInRange(0, 60) + (in.ConsumeBool() ? protocol::kWritePendingOffset : 0);
  w.CurrentRow = firstRow + in.ConsumeIntegralInRange(0, static_cast<int>(kRows.size()) - 1);
  w.ShowMode = in.ConsumeBool() ? protocol::kShowHex : protocol::kShowCharacters;
  w.ConMyCommDriver = in.ConsumeBool();
  w.Check2 = in.ConsumeBool();
  constexpr std::array<int, 5> kReplyStates = {protocol::kCommNextPoll, protocol::kCommWaiting,
                                               protocol::kCommIncomplete, protocol::kCommDelay,
                                               protocol::kCommWaitNextPart};
  const int state = kReplyStates[in.ConsumeIntegralInRange<std::size_t>(0, kReplyStates.size() - 1)];

  // The request the cycle would have sent for this row and command.
  protocol::BuildRequestFor(w);
  w.CommState = state;
  w.CommLogText.clear();
  const std::vector<std::uint8_t> reply = in.ConsumeRemainingBytes<std::uint8_t>();
  w.ReplyText = protocol::HexByteText(protocol::Bytes(reply.begin(), reply.end()));

  const auto before = Values(w);
  protocol::CheckReplyFor(w);
  if (w.CommLogText.find("校验错误") != std::string::npos && Values(w) != before) {
    std::fprintf(stderr, "code %d: a reply with a wrong check code changed a value\n", entry.code);
    std::abort();
  }
  return 0;
}

}  // namespace replyfuzz
