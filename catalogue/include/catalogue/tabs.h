// The catalogue tabs: every meter with its chip records (grid 1 and, in
// another order, grid 3 of the chip-data frame), the recorded exchange sets
// (grid 2), and the chip record of one row.
#pragma once

#include <array>
#include <string>

#include "protocol/paramgrid.h"

namespace catalogue {

class Catalogue;

// Tabs of the main window's tab control.
enum CatalogueTab {
  kTabLog = 0,          // "通讯内容"
  kTabPortSettings = 1, // "串口设置"
  kTabCatalogue = 2,    // "仪表清单"
  kTabRecordedSets = 3, // "演示数据"
  kTabErrorRecord = 4,  // "错误记录"
};

// The chip-data frame "CPU资料档案".
struct ChipDataFrame {
  bool Visible = false;
  // 仪表名称, 编号, CPU文件名, 输入日期, 实例, 属性
  std::array<std::string, 6> ConCpudataCombo;
  std::string ConCpudataText;  // 功能简述
};

struct CatalogueTabs {
  protocol::ParamGrid Grid1;  // MSHFlexGrid1(1): catalogue with chip records
  protocol::ParamGrid Grid2;  // MSHFlexGrid1(2): recorded exchange sets
  protocol::ParamGrid Grid3;  // MSHFlexGrid1(3): catalogue of the chip-data frame
  ChipDataFrame ConCpuDataShow;
};

// What the window does after a tab's grid was filled: nothing, reload the
// error record file, or say that the catalogue could not be read (the grid
// then shows what it showed).
enum class TabFollowUp { None, ReloadErrorRecord, CatalogueUnreachable };

// Fills the grid of the chosen tab. A query without rows leaves only the
// heading row, so no stale rows stay shown; a query that fails leaves the
// grid as it was. On the error-record tab the window is asked to reload the
// record file.
TabFollowUp RefreshTabGrid(Catalogue& db, CatalogueTabs& tabs, int tab);

// Items of the catalogue grid's pop-up menu (资料CPU): 1 "显示数据" shows
// the frame with grid 3 filled and its first row's chip record. False when
// the catalogue could not be read; grid 3 and the fields then stay.
bool ChipMenu_Click(Catalogue& db, CatalogueTabs& tabs, int index);

// Shows the chip record of a row of grid 3 in the frame's fields. False,
// with the fields as they were, when the catalogue could not be read.
bool ShowChipDetail(Catalogue& db, CatalogueTabs& tabs, int row);

// Buttons of the frame: 3 "退出界面" hides it; the others have no action.
void ConCpuDataCommand_Click(CatalogueTabs& tabs, int index);

}  // namespace catalogue
