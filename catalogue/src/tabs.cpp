#include "catalogue/tabs.h"

#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "catalogue/database.h"

namespace catalogue {
namespace {

// Every meter, with its chip records or one row of empty chip columns.
constexpr const char* kCatalogueJoin =
    " FROM 仪表_名称 LEFT JOIN 仪表_芯片 ON 仪表_芯片.编号 = 仪表_名称.编号 ";
constexpr const char* kCatalogueColumns =
    "SELECT 仪表_名称.协议, 仪表_名称.类别, 仪表_名称.仪表名称, 仪表_芯片.文件名, "
    "仪表_芯片.日期, 仪表_芯片.功能简述, 仪表_芯片.实例, 仪表_芯片.属性, "
    "仪表_名称.编号, 仪表_名称.仪表ID, 仪表_芯片.芯片ID";

QString CatalogueQuery(const char* tail) {
  return QString::fromUtf8(kCatalogueColumns) + QString::fromUtf8(kCatalogueJoin) +
         QString::fromUtf8(tail);
}

constexpr const char* kCatalogueHeadings[] = {
    "协议", "类别", "仪表名称", "文件名", "日期", "功能简述",
    "实例", "属性", "仪表_名称.编号", "仪表ID", "芯片ID"};
constexpr const char* kRecordedSetHeadings[] = {"协议", "仪表名称", "说明", "采集日期"};

// Grid 3 columns read by the chip detail: 仪表名称, 文件名, 编号.
constexpr int kChipGridName = 3;
constexpr int kChipGridFile = 4;
constexpr int kChipGridTypeCode = 9;

constexpr int kShowChipData = 1;  // "显示数据"
constexpr int kLeaveFrame = 3;    // "退出界面"

// Puts a query's rows under a heading row, grid column k holding the k-th
// selected column. A query without rows leaves the heading row alone, so no
// rows of an earlier query stay shown as if current. A failed query, or
// rows that could not all be read, leave the grid as it is: false.
bool BindGrid(protocol::ParamGrid& grid, std::span<const char* const> headings, std::optional<Rows> query) {
  if (!query) return false;
  const int cols = static_cast<int>(headings.size());
  std::vector<std::string> cells;
  while (query->next())
    for (int c = 0; c < cols; ++c) cells.push_back(FieldText(*query, c));
  if (query->Failed()) return false;
  const int records = static_cast<int>(cells.size()) / std::max(cols, 1);

  grid.SetRows(0);
  grid.SetCols(cols + 1);
  grid.SetRows(records + 1);
  for (int c = 0; c < cols; ++c) grid.SetTextMatrix(0, c + 1, headings[static_cast<std::size_t>(c)]);
  auto cell = cells.begin();
  for (int r = 1; r <= records; ++r)
    for (int c = 1; c <= cols; ++c) grid.SetTextMatrix(r, c, std::move(*cell++));
  return true;
}

// Row numbers "001", "002" ..., "序号" in the corner, every column centred.
void FormatTabGrid(protocol::ParamGrid& grid) {
  protocol::RedrawPause pause(grid);
  char number[16];
  for (int r = 1; r < grid.Rows(); ++r) {
    std::snprintf(number, sizeof number, "%03d", r);
    grid.SetTextMatrix(r, 0, number);
  }
  grid.SetTextMatrix(0, 0, "序号");
  for (int c = 0; c < grid.Cols(); ++c) grid.SetColAlignment(c, protocol::CellAlignment::Centre);
}

}  // namespace

TabFollowUp RefreshTabGrid(Catalogue& db, CatalogueTabs& tabs, int tab) {
  switch (tab) {
    case kTabCatalogue: {
      protocol::RedrawPause pause(tabs.Grid1);
      if (!BindGrid(tabs.Grid1, kCatalogueHeadings,
                    db.Run(CatalogueQuery("ORDER BY 仪表_名称.编号, 仪表_名称.类别ID, 仪表_名称.仪表名称, "
                                         "仪表_名称.仪表ID, 仪表_芯片.芯片ID"))))
        return TabFollowUp::CatalogueUnreachable;
      FormatTabGrid(tabs.Grid1);
      return TabFollowUp::None;
    }
    case kTabRecordedSets: {
      protocol::RedrawPause pause(tabs.Grid2);
      if (!BindGrid(tabs.Grid2, kRecordedSetHeadings,
                    db.Run(QStringLiteral("SELECT DISTINCT 协议, 仪表名称, 说明, 采集日期 FROM 通讯_仿真 "
                                          "WHERE 有效 = ? ORDER BY 协议, 仪表名称, 说明, 采集日期"),
                           {1})))
        return TabFollowUp::CatalogueUnreachable;
      FormatTabGrid(tabs.Grid2);
      return TabFollowUp::None;
    }
    case kTabErrorRecord:
      return TabFollowUp::ReloadErrorRecord;
    default:
      return TabFollowUp::None;
  }
}

bool ChipMenu_Click(Catalogue& db, CatalogueTabs& tabs, int index) {
  if (index != kShowChipData) return true;
  tabs.ConCpuDataShow.Visible = true;
  {
    protocol::RedrawPause pause(tabs.Grid3);
    if (!BindGrid(tabs.Grid3, kCatalogueHeadings,
                  db.Run(CatalogueQuery("ORDER BY 仪表_名称.编码, 仪表_名称.类别ID, 仪表_名称.仪表名称, "
                                       "仪表_名称.仪表ID, 仪表_芯片.芯片ID"))))
      return false;
    FormatTabGrid(tabs.Grid3);
  }
  return ShowChipDetail(db, tabs, 1);
}

bool ShowChipDetail(Catalogue& db, CatalogueTabs& tabs, int row) {
  protocol::ParamGrid& grid = tabs.Grid3;
  protocol::RedrawPause pause(grid);
  const std::string name = grid.TextMatrix(row, kChipGridName);
  const std::string file = grid.TextMatrix(row, kChipGridFile);

  ChipDataFrame& frame = tabs.ConCpuDataShow;
  auto query = db.Run(
      QStringLiteral("SELECT 仪表_名称.仪表名称, 仪表_名称.编号, 仪表_芯片.文件名, 仪表_芯片.日期, "
                     "仪表_芯片.实例, 仪表_芯片.属性, 仪表_芯片.功能简述, 仪表_名称.仪表ID, "
                     "仪表_芯片.芯片ID") +
          QString::fromUtf8(kCatalogueJoin) +
          QStringLiteral("WHERE 仪表_名称.仪表名称 = ? AND 仪表_芯片.文件名 = ? "
                         "ORDER BY 仪表_名称.编码, 仪表_名称.类别ID, 仪表_名称.仪表名称, "
                         "仪表_芯片.芯片ID"),
      {QString::fromStdString(name), QString::fromStdString(file)});
  if (!query) return false;
  if (query->next()) {
    for (int c = 0; c < static_cast<int>(frame.ConCpudataCombo.size()); ++c)
      frame.ConCpudataCombo[static_cast<std::size_t>(c)] = FieldText(*query, c);
    frame.ConCpudataText = FieldText(*query, 6);
    return true;
  }
  if (query->Failed()) return false;
  // A meter without a chip record: only its name and type code are known.
  frame.ConCpudataCombo = {};
  frame.ConCpudataText.clear();
  frame.ConCpudataCombo[0] = name;
  frame.ConCpudataCombo[1] = grid.TextMatrix(row, kChipGridTypeCode);
  return true;
}

void ConCpuDataCommand_Click(CatalogueTabs& tabs, int index) {
  if (index == kLeaveFrame) tabs.ConCpuDataShow.Visible = false;
}

}  // namespace catalogue
