// Parameter grids in the edition's ten columns, and a state object on the
// edition's table.
#pragma once

#include <string>

#include "asciigrid.h"
#include "fakewindow.h"
#include "flowedition/flowprotocol.h"

namespace testsupport {

struct EditionRow {
  std::string name;
  std::string address;  // width digit and three address digits
  std::string attribute;
  std::string decimals = "0";
  std::string width;    // no column for it
};

// Rows of the edition's ten-column grid, from `firstRow` on.
inline void FillEditionGrid(protocol::CommConnect& w, std::initializer_list<EditionRow> rows,
                            int firstRow = 1) {
  FillGridRows(w, rows, firstRow);
}

// A bench on the edition's table with the option ticked and the address
// encoded as the address box's change does it.
struct EditionBench : Bench {
  explicit EditionBench(int option, const char* address = "1") {
    flowedition::UseFlowEdition(w);
    UseOption(option, address);
  }
  void UseOption(int option, const char* address = "1") {
    w.ProtocolCode = option;
    w.ConMeterAddr = address;
    protocol::ConMeterAddr_Change(w);
  }
};

}  // namespace testsupport
