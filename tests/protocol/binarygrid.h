// A parameter grid and a chosen meter for the binary-frame protocol tests.
#pragma once

#include <string>
#include <vector>

#include "fakewindow.h"
#include "protocol/commstate.h"
#include "protocol/protocoltable.h"

namespace testsupport {

struct ParamRow {
  std::string address;
  std::string width = "2";
  std::string decimals = "0";
  std::string attribute = "RW";
  std::string name = "参数";
};

// Rows 1 to 5 are headings; the given rows start at row 6.
inline void LoadRows(protocol::CommConnect& w, const std::vector<ParamRow>& rows) {
  w.Grid.SetCols(11);
  w.Grid.SetRows(6 + static_cast<int>(rows.size()));
  const auto& c = w.Columns;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int r = 6 + static_cast<int>(i);
    w.Grid.SetTextMatrix(r, c.name, rows[i].name);
    w.Grid.SetTextMatrix(r, c.address, rows[i].address);
    w.Grid.SetTextMatrix(r, c.width, rows[i].width);
    w.Grid.SetTextMatrix(r, c.attribute, rows[i].attribute);
    w.Grid.SetTextMatrix(r, c.decimals, rows[i].decimals);
  }
}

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

}  // namespace testsupport
