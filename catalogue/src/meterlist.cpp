#include "catalogue/meterlist.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "catalogue/database.h"
#include "primitives/blanks.h"
#include "protocol/protocoltable.h"

namespace catalogue {

using primitives::TrimBlanks;

namespace {

// A heading for each column of the parameter grid.
constexpr std::array kParamHeadings{"序号",    "参数名称",   "地址",   "长度",         "属性",  "小数点",
                                    "RE 读值", "RR/RD 读值", "计算值", "小数点修正值", "修改值"};
constexpr int kParamGridCols = static_cast<int>(kParamHeadings.size());
// Rows laid out before a meter's parameters are counted.
constexpr int kParamGridStartRows = 1000;
// Rows the grid's storage holds from its first load on: a block of the
// library holds at most 1000 parameters, and meters of one name load
// together. The first large meter of a run then finds its memory in place
// (some 1.6 MB) rather than faulting in fresh pages at every doubling.
constexpr int kParamGridReservedRows = 4096;
// Data types that a type code may select in the list.
constexpr int kHighestListedDataType = 10;

constexpr int kColumn0WidthTwips = 530;
constexpr int kColumn1WidthTwips = 3200;

// Characters 3-4 of a type code as a data-type index from 0 to 10.
std::optional<std::size_t> DataTypeIndexOf(std::string_view meterTypeCode) {
  if (meterTypeCode.size() < 4) return std::nullopt;
  const char tens = meterTypeCode[2];
  const char ones = meterTypeCode[3];
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return std::nullopt;
  const int index = (tens - '0') * 10 + (ones - '0');
  if (index > kHighestListedDataType) return std::nullopt;
  return static_cast<std::size_t>(index);
}

void LayOutParamGrid(protocol::CommConnect& w) { SetupParamGrid(w, 0); }

// Only the fields the grid shows and the type code are read: every field
// more is converted for each of a large meter's rows.
ParamTableLayout MainTableLayout(const protocol::CommConnect& w) {
  return {.query = "SELECT 仪表_参数.参数名称, 仪表_参数.地址, 仪表_参数.长度, 仪表_参数.属性, "
                   "仪表_参数.小数点, 仪表_名称.编号 "
                   "FROM 仪表_名称 INNER JOIN 仪表_参数 ON 仪表_名称.仪表ID = 仪表_参数.仪表ID "
                   "WHERE 仪表_名称.仪表名称 = ? ORDER BY 仪表_参数.ID",
          .cells = {{"参数名称", 1}, {"地址", 2}, {"长度", 3}, {"属性", 4}, {"小数点", 5}},
          .columns = kParamGridCols,
          .indexColumn = w.Columns.readValue,
          .fitEmptyTable = true,
          .fewestRows = kMinParamGridRows,
          .layout = &LayOutParamGrid,
          .dataTypeIndex = &DataTypeIndexOf};
}

}  // namespace

std::string ParamRowNumber(int row) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d ", row);
  return text;
}

bool FillMeterList(Catalogue& db, protocol::CommConnect& w, CatalogueControls& controls) {
  struct Listed {
    std::string name;
    std::string typeCode;
  };
  // The join lists only meters with at least one parameter, each once.
  auto listed = ReadRows(
      db.Run(QStringLiteral("SELECT DISTINCT 仪表_名称.仪表名称, 仪表_名称.协议, 仪表_名称.仪表ID, "
                            "仪表_名称.编号, 仪表_名称.类别ID "
                            "FROM 仪表_名称 INNER JOIN 仪表_参数 ON 仪表_名称.仪表ID = 仪表_参数.仪表ID "
                            "WHERE 仪表_名称.协议 = ? ORDER BY 仪表_名称.仪表名称, 仪表_名称.仪表ID"),
             {QString::fromStdString(controls.ConCommTypeList)}),
      [](const Rows& row) { return Listed{FieldText(row, 0), FieldText(row, 3)}; });
  if (listed) {
    controls.ConMeterNameList.clear();
    for (auto& meter : *listed) {
      w.ProtocolCode = protocol::ProtocolCodeOfType(meter.typeCode);
      controls.ConMeterNameList.push_back(std::move(meter.name));
    }
    w.ConMeterName = controls.ConMeterNameList.empty() ? std::string()
                                                       : controls.ConMeterNameList.front();
    if (ConMeterName_Click(db, w, controls, 0)) return true;
  }
  // The meter shown stays, and its frames stay in its own protocol.
  if (!w.MeterTypeCode.empty()) w.ProtocolCode = protocol::ProtocolCodeOfType(w.MeterTypeCode);
  return false;
}

bool LoadParamTable(Catalogue& db, protocol::CommConnect& w, ComboList& dataTypes,
                    const ParamTableLayout& layout) {
  // Read first: a catalogue that cannot be read leaves the grid as it is.
  const QString meterName = QString::fromStdString(w.ConMeterName);
  auto query = db.Run(QString::fromUtf8(layout.query.data(), static_cast<qsizetype>(layout.query.size())),
                      {meterName});
  if (!query) return false;

  protocol::ParamGrid& grid = w.Grid;
  {
    protocol::RedrawPause pause(grid);
    // Rows that stop coming half-way leave the grid as it was: what it holds
    // is set aside, and put back unless every row was read.
    protocol::GridRefill refill(grid);
    grid.SetCols(layout.columns);
    grid.ReserveRows(kParamGridReservedRows);
    grid.SetRows(kParamGridStartRows);
    grid.SetRow(1);
    grid.SetCol(1);
    // The rows go straight into the grid, which keeps its storage from one
    // meter to the next: rows collected beside it first cost a large block
    // that is allocated, faulted in and given back on every load. A larger
    // meter doubles the rows, so that few reshapes carry the cells over.
    std::vector<int> fields;
    for (const auto& cell : layout.cells) fields.push_back(FieldPosition(*query, cell.field));
    const int typeCodeField = FieldPosition(*query, layout.typeCodeField);
    int rows = 0;
    std::string typeCode;
    while (query->next()) {
      const int r = ++rows;
      if (r >= grid.Rows()) grid.SetRows(2 * r);
      if (r <= protocol::kWordIndexRows) grid.SetTextMatrix(r, layout.indexColumn, std::to_string(r - 1));
      for (std::size_t c = 0; c < layout.cells.size(); ++c)
        grid.SetTextMatrix(r, layout.cells[c].column, FieldText(*query, fields[c]));
      if (typeCode.empty()) typeCode = FieldText(*query, typeCodeField);
    }
    if (query->Failed()) return false;
    refill.Keep();
    w.ConSendOutString0 = {};
    w.MeterTypeCode = std::move(typeCode);
    // One row per parameter.
    if (rows > 0 || layout.fitEmptyTable) grid.SetRows(rows + 1);
    if (grid.Rows() < layout.fewestRows) grid.SetRows(layout.fewestRows);
    if (layout.layout) layout.layout(w);
  }

  const auto dataType = layout.dataTypeIndex ? layout.dataTypeIndex(w.MeterTypeCode) : std::nullopt;
  if (dataType && *dataType < dataTypes.List.size()) dataTypes.Text = dataTypes.List[*dataType];
  return true;
}

bool ConMeterName_Click(Catalogue& db, protocol::CommConnect& w, CatalogueControls& controls,
                        int /*index*/) {
  if (!LoadParamTable(db, w, controls.ConDataTypeList, MainTableLayout(w))) return false;
  w.FirstRdReply.clear();
  w.FirstRrReply.clear();
  controls.GridHasFocus = true;
  return true;
}

void SetupParamGrid(protocol::CommConnect& w, int /*index*/) {
  protocol::ParamGrid& grid = w.Grid;
  protocol::RedrawPause pause(grid);
  grid.SetColWidth(1, kColumn1WidthTwips);
  grid.SetTextMatrix(0, 0, kParamHeadings[0]);
  grid.SetColWidth(0, kColumn0WidthTwips);

  int firstParamRow = 0;
  for (int r = 1; r < grid.Rows(); ++r) {
    grid.SetTextMatrix(r, 0, ParamRowNumber(r));
    if (firstParamRow == 0 && grid.TextMatrix(r, w.Columns.attribute) == "RW") firstParamRow = r;
  }
  w.FirstParamRow = firstParamRow > 0 ? firstParamRow : 1;

  for (int c = 1; c < kParamGridCols; ++c)
    grid.SetTextMatrix(0, c, kParamHeadings[static_cast<std::size_t>(c)]);
}

// The settings rows read whole, or none: a list cut short would pass for
// the catalogue's own.
std::vector<ProtocolListEntry> ReadProtocolList(Catalogue& db) {
  return ReadRows(db.Run(QStringLiteral("SELECT 字段, 宽度 FROM 表格_设置 WHERE 使用 = ? ORDER BY 列号"),
                         {QStringLiteral("协议规定")}),
                  [](const Rows& row) {
                    return ProtocolListEntry{std::string(TrimBlanks(FieldText(row, 0))), row.value(1).toInt()};
                  })
      .value_or(std::vector<ProtocolListEntry>());
}

std::vector<std::string> ReadDataTypeNames(Catalogue& db) {
  return ReadRows(db.Run(QStringLiteral("SELECT 字段 FROM 表格_设置 WHERE 使用 = ? ORDER BY 列号"),
                         {QStringLiteral("数据类型")}),
                  [](const Rows& row) { return std::string(TrimBlanks(FieldText(row, 0))); })
      .value_or(std::vector<std::string>());
}

std::vector<GridColumnLayout> ReadParamGridLayout(Catalogue& db) {
  return ReadRows(db.Run(QStringLiteral("SELECT 列号, 字段, 宽度, 合并, 对齐 FROM 表格_设置 WHERE 使用 = ? ORDER BY 列号"),
                         {QStringLiteral("仪表通信")}),
                  [](const Rows& row) {
                    return GridColumnLayout{row.value(0).toInt(), FieldText(row, 1), row.value(2).toInt(),
                                            row.value(3).toInt() != 0, row.value(4).toInt()};
                  })
      .value_or(std::vector<GridColumnLayout>());
}

}  // namespace catalogue
