// The meter list of a protocol, the loading of a meter's parameter table
// into the parameter grid, and the settings rows that fill the window's
// lists. They work on the window's state object and on plain values of the
// controls they touch, so the window only shows the result.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/commstate.h"

namespace catalogue {

class Catalogue;

struct ComboList {
  std::string Text;
  std::vector<std::string> List;
};

// Controls of the main window that the catalogue procedures read or fill.
// The text of ConMeterName(0) is CommConnect::ConMeterName.
struct CatalogueControls {
  std::string ConCommTypeList;                // protocol display name chosen
  std::vector<std::string> ConMeterNameList;  // entries of ConMeterName(0)
  ComboList ConDataTypeList;                  // data-type names, entry n = format n
  bool GridHasFocus = false;                  // keyboard focus on grid 0
};

// Fewest rows of the parameter grid, heading row included.
inline constexpr int kMinParamGridRows = 15;

// Lists the meters that have parameters and whose protocol is the text of
// ConCommTypeList, in binary name order; sets ProtocolCode from them, shows
// the first and loads it. False when the catalogue cannot be read: the grid
// stays, and so does the protocol code of the meter it holds (the list may
// then name the new protocol's meters; the caller puts its choice back).
bool FillMeterList(Catalogue& db, protocol::CommConnect& w, CatalogueControls& controls);

// Loads the parameters of the meter named by ConMeterName into the grid,
// sets MeterTypeCode and picks the meter's data type in ConDataTypeList.
// False, with the grid and the codes as they were, when the catalogue cannot
// be read.
bool ConMeterName_Click(Catalogue& db, protocol::CommConnect& w, CatalogueControls& controls,
                        int index = 0);

// How an edition lays a meter's parameter table into its grid.
struct ParamTableLayout {
  // The meter's parameter rows in order, the meter name bound to its "?".
  std::string_view query;
  // The grid column of each field the query selects, by the field's name.
  struct Cell {
    std::string_view field;
    int column;
  };
  std::vector<Cell> cells;
  std::string_view typeCodeField = "编号";  // the field holding the meter's type code
  int columns = 0;               // columns of the grid
  int indexColumn = 0;           // rows 1 to 5 show 0 to 4 here
  // Whether a meter without rows gets the fewest rows; if not, the grid
  // keeps the rows it is laid out with.
  bool fitEmptyTable = true;
  int fewestRows = 0;
  void (*layout)(protocol::CommConnect& w) = nullptr;  // headings, row numbers, FirstParamRow
  // The entry of the data-type list a type code picks; nothing leaves it.
  std::optional<std::size_t> (*dataTypeIndex)(std::string_view typeCode) = nullptr;
};

// Empties the sent-request list, loads the parameter rows of the meter named
// by ConMeterName into the grid, sets MeterTypeCode (the first row's 编号,
// empty without rows) and picks its data type. False, with the grid, the
// lists and the codes as they were, when the catalogue cannot be read.
bool LoadParamTable(Catalogue& db, protocol::CommConnect& w, ComboList& dataTypes,
                    const ParamTableLayout& layout);

// Headings, row numbers and FirstParamRow of the parameter grid. A table
// without an "RW" row gives FirstParamRow 1, so the row cycles stay inside
// the loaded rows.
void SetupParamGrid(protocol::CommConnect& w, int index = 0);

// "001 " ... "999 ", "1000 ": the row number of column 0.
std::string ParamRowNumber(int row);

// --- settings rows (表格_设置) ---------------------------------------------

struct ProtocolListEntry {
  std::string name;  // 字段, trimmed
  int code = 0;      // 宽度
};
// The '协议规定' rows in 列号 order.
std::vector<ProtocolListEntry> ReadProtocolList(Catalogue& db);
// The '数据类型' names in 列号 order, trimmed.
std::vector<std::string> ReadDataTypeNames(Catalogue& db);

struct GridColumnLayout {
  int column = 0;        // 列号
  std::string heading;   // 字段, untrimmed
  int widthTwips = 0;    // 宽度
  bool merge = false;    // 合并
  int alignment = 0;     // 对齐: the grid's alignment code 0 to 9
};
// The '仪表通信' rows in 列号 order.
std::vector<GridColumnLayout> ReadParamGridLayout(Catalogue& db);

}  // namespace catalogue
