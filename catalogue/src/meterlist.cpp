#include "catalogue/meterlist.h"

#include <array>
#include <cstdio>

#include "catalogue/database.h"
#include "protocol/protocoltable.h"
#include "text.h"

namespace catalogue {
namespace {

constexpr int kParamGridCols = 11;
// Rows laid out before a meter's parameters are counted.
constexpr int kParamGridStartRows = 1000;
// Rows 1 to 5 get 0 to 4 in column 7 as their RR/RD word index.
constexpr int kWordIndexRows = 5;
// Data types that a type code may select in the list.
constexpr int kHighestListedDataType = 10;

constexpr std::array<const char*, kParamGridCols> kParamHeadings = {
    "序号", "参数名称", "地址", "长度", "属性", "小数点",
    "RE 读值", "RR/RD 读值", "计算值", "小数点修正值", "修改值"};
constexpr int kColumn0WidthTwips = 530;
constexpr int kColumn1WidthTwips = 3200;

// Parameter cells of one row, columns 1 to 5: 参数名称, 地址, 长度, 属性, 小数点.
constexpr int kParamCells = 5;

// Characters 3-4 of a type code as a data-type index; -1 unless both are
// decimal digits.
int DataTypeIndexOf(const std::string& meterTypeCode) {
  if (meterTypeCode.size() < 4) return -1;
  const char tens = meterTypeCode[2];
  const char ones = meterTypeCode[3];
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return -1;
  return (tens - '0') * 10 + (ones - '0');
}

}  // namespace

std::string ParamRowNumber(int row) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d ", row);
  return text;
}

void FillMeterList(Catalogue& db, protocol::CommConnect& w, CatalogueControls& controls) {
  controls.ConMeterNameList.clear();
  // The join lists only meters with at least one parameter, each once.
  if (auto query = db.Run(QStringLiteral(
          "SELECT DISTINCT 仪表_名称.仪表名称, 仪表_名称.协议, 仪表_名称.仪表ID, "
          "仪表_名称.编号, 仪表_名称.类别ID "
          "FROM 仪表_名称 INNER JOIN 仪表_参数 ON 仪表_名称.仪表ID = 仪表_参数.仪表ID "
          "WHERE 仪表_名称.协议 = ? ORDER BY 仪表_名称.仪表名称, 仪表_名称.仪表ID"),
                          {QString::fromStdString(controls.ConCommTypeList)})) {
    while (query->next()) {
      controls.ConMeterNameList.push_back(FieldText(*query, 0));
      w.ProtocolCode = protocol::ProtocolCodeOfType(FieldText(*query, 3));
    }
  }
  w.ConMeterName = controls.ConMeterNameList.empty() ? std::string()
                                                     : controls.ConMeterNameList.front();
  ConMeterName_Click(db, w, controls, 0);
}

void ConMeterName_Click(Catalogue& db, protocol::CommConnect& w, CatalogueControls& controls,
                        int /*index*/) {
  w.ConSendOutString0 = {};
  w.MeterTypeCode.clear();

  protocol::ParamGrid& grid = w.Grid;
  {
    protocol::RedrawPause pause(grid);
    grid.SetRows(0);  // clears every cell
    grid.SetCols(kParamGridCols);
    grid.SetRows(kParamGridStartRows);
    grid.SetRow(1);
    grid.SetCol(1);

    // A failing query loads nothing: the grid then shows its headings and
    // row numbers only, as for a meter without parameters. The rows go
    // straight into the grid, which keeps its storage from one meter to the
    // next: rows collected beside it first cost a large block that is
    // allocated, faulted in and given back on every load. The grid takes
    // its size from a count first: grown row by row it would allocate and
    // fault in twice what it keeps the first time a larger meter comes.
    const QString meterName = QString::fromStdString(w.ConMeterName);
    if (auto counted = db.Run(QStringLiteral(
            "SELECT COUNT(*) FROM 仪表_名称 INNER JOIN 仪表_参数 ON 仪表_名称.仪表ID = 仪表_参数.仪表ID "
            "WHERE 仪表_名称.仪表名称 = ?"),
                              {meterName});
        counted && counted->next() && counted->value(0).toInt() >= grid.Rows())
      grid.SetRows(counted->value(0).toInt() + 1);
    int count = 0;
    if (auto query = db.Run(QStringLiteral(
            "SELECT 仪表_参数.参数名称, 仪表_参数.地址, 仪表_参数.长度, 仪表_参数.属性, "
            "仪表_参数.小数点, 仪表_参数.上限值, 仪表_参数.下限值, 仪表_名称.仪表ID, "
            "仪表_名称.协议, 仪表_名称.编号, 仪表_参数.下限值 "
            "FROM 仪表_名称 INNER JOIN 仪表_参数 ON 仪表_名称.仪表ID = 仪表_参数.仪表ID "
            "WHERE 仪表_名称.仪表名称 = ? ORDER BY 仪表_参数.ID"),
                            {meterName})) {
      while (query->next()) {
        const int r = ++count;
        if (r >= grid.Rows()) grid.SetRows(2 * r);
        if (r <= kWordIndexRows) grid.SetTextMatrix(r, w.Columns.readValue, std::to_string(r - 1));
        for (int c = 0; c < kParamCells; ++c) grid.SetTextMatrix(r, c + 1, FieldText(*query, c));
        if (w.MeterTypeCode.empty()) w.MeterTypeCode = FieldText(*query, 9);
      }
    }

    // One row per parameter; a meter without any keeps only the fewest rows.
    grid.SetRows(count + 1);
    if (grid.Rows() < kMinParamGridRows) grid.SetRows(kMinParamGridRows);

    SetupParamGrid(w, 0);
    w.FirstRdReply.clear();
    w.FirstRrReply.clear();
  }

  const int dataType = DataTypeIndexOf(w.MeterTypeCode);
  if (dataType >= 0 && dataType <= kHighestListedDataType &&
      dataType < static_cast<int>(controls.ConDataTypeList.List.size()))
    controls.ConDataTypeList.Text = controls.ConDataTypeList.List[static_cast<std::size_t>(dataType)];
  controls.GridHasFocus = true;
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

std::vector<ProtocolListEntry> ReadProtocolList(Catalogue& db) {
  std::vector<ProtocolListEntry> entries;
  if (auto query = db.Run(QStringLiteral(
          "SELECT 字段, 宽度 FROM 表格_设置 WHERE 使用 = ? ORDER BY 列号"),
                          {QStringLiteral("协议规定")})) {
    while (query->next())
      entries.push_back({std::string(TrimBlanks(FieldText(*query, 0))), query->value(1).toInt()});
  }
  return entries;
}

std::vector<std::string> ReadDataTypeNames(Catalogue& db) {
  std::vector<std::string> names;
  if (auto query = db.Run(QStringLiteral(
          "SELECT 字段 FROM 表格_设置 WHERE 使用 = ? ORDER BY 列号"),
                          {QStringLiteral("数据类型")})) {
    while (query->next()) names.push_back(std::string(TrimBlanks(FieldText(*query, 0))));
  }
  return names;
}

std::vector<GridColumnLayout> ReadParamGridLayout(Catalogue& db) {
  std::vector<GridColumnLayout> columns;
  if (auto query = db.Run(QStringLiteral(
          "SELECT 列号, 字段, 宽度, 合并, 对齐 FROM 表格_设置 WHERE 使用 = ? ORDER BY 列号"),
                          {QStringLiteral("仪表通信")})) {
    while (query->next())
      columns.push_back({query->value(0).toInt(), FieldText(*query, 1), query->value(2).toInt(),
                         query->value(3).toInt() != 0, query->value(4).toInt()});
  }
  return columns;
}

}  // namespace catalogue
