#include "flowedition/flowcatalogue.h"

#include <QString>

#include <array>
#include <utility>

#include "catalogue/database.h"
#include "flowedition/flowprotocol.h"
#include "primitives/blanks.h"

namespace flowedition {
namespace {

using catalogue::Catalogue;
using catalogue::FieldText;

constexpr int kGridCols = 10;
constexpr int kFewestRows = 13;

constexpr std::array<const char*, kGridCols> kHeadings = {
    "序号", "参数名称", "地址", "属性", "小数点", "RE 读值", "RR/RD 读值", "计算值", "小数点修正值", "修改值"};

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

// The edition's 仪表_名称 has no 编码 or categories; its 仪表_参数 holds the
// width digit in 位数 and the three address digits in 参数地址.
constexpr catalogue::LibraryTables kEditionTables{
    .insertMeter = "INSERT INTO 仪表_名称 (仪表ID, 仪表名称, 编号, 协议) VALUES (?, ?, ?, ?)",
    .meterColumns = 4,
    .insertParameter = "INSERT INTO 仪表_参数 (ID, 仪表ID, 参数名称, 位数, 参数地址, 小数点, 属性, 下限值, 上限值) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"};

// The list position a type code picks in the data-type box: 0 when it starts
// with "0", else its second character's digit; nothing otherwise.
std::optional<std::size_t> DataTypePosition(std::string_view typeCode) {
  if (typeCode.empty()) return std::nullopt;
  if (typeCode[0] == '0') return 0;
  if (typeCode.size() < 2 || typeCode[1] < '0' || typeCode[1] > '9') return std::nullopt;
  return static_cast<std::size_t>(typeCode[1] - '0');
}

// The recorded exchanges of a meter in the order they were recorded;
// nothing when they could not all be read.
std::optional<ReplaySet> ReadReplay(Catalogue& db, const std::string& meterName) {
  auto q = db.Run(QStringLiteral("SELECT 仪表名称, 指令, 回送, 地址 FROM 通讯_仿真 WHERE 仪表名称 = ? ORDER BY ID"),
                  {Q(meterName)});
  if (!q) return std::nullopt;
  ReplaySet set;
  while (q->next()) {
    set.ReplayRequests.push_back(FieldText(*q, 1));
    set.ReplayReplies.push_back(FieldText(*q, 2));
    set.ReplayRows.push_back(q->value(3).toInt());
  }
  if (q->Failed()) return std::nullopt;
  return set;
}

void ShowReplay(ReplaySet set, protocol::CommConnect& w, EditionControls& controls) {
  w.ConSendOutString0 = {};
  w.ConSendOutString0.List = set.ReplayRequests;
  // The address box keeps the meter's address: 地址 holds a grid row.
  if (!set.ReplayRequests.empty()) w.ConSendOutString0.Text = set.ReplayRequests.front();
  controls.Replay = std::move(set);
}

}  // namespace

std::string ProtocolNameOfDeviceType(std::string_view typeCode) {
  if (typeCode == "301") return "QM-LMN40表协议";
  if (typeCode == "302" || typeCode == "312") return "ModBus-RTU协议";
  if (typeCode == "303" || typeCode == "313") return "ModBus-ASCII协议";
  if (typeCode == "304") return "QM记录仪板卡协议";
  if (typeCode == "305") return "QM-Gx60X仪表协议";
  if (typeCode == "306") return "QM-T系列记录仪协议";
  return "QM仪表协议";
}

catalogue::ParsedLibrary ParseDeviceLibrary(std::string_view fileBytes,
                                            std::span<const catalogue::ReplacementPair> replacements) {
  return catalogue::ParseOlderDeviceLibrary(
      fileBytes, replacements,
      {[](std::string_view typeCode) { return ProtocolNameOfDeviceType(typeCode); }});
}

catalogue::ImportReport ImportLibraryFile(Catalogue& db) {
  std::optional<std::vector<catalogue::ReplacementPair>> replacements;
  return catalogue::ImportLibrary(
      db, {kLibraryFileName,
           [&](std::string_view bytes) { return ParseDeviceLibrary(bytes, *replacements); },
           [&](const catalogue::ParsedLibrary& library) { return catalogue::StoreLibrary(db, library, kEditionTables); },
           [&] { return (replacements = catalogue::ReadReplacementList(db)) ? std::string() : std::string("字符_替换"); }});
}

catalogue::ImportReport ImportCatalogue(Catalogue& db, protocol::WindowServices& window) {
  const auto report = flowedition::ImportLibraryFile(db);
  window.ShowMessage(report.message);
  // After a failed import the catalogue is as before, and so is its export.
  if (!report.stored) return report;
  if (const auto exported = flowedition::ExportCatalogue(db); !exported.message.empty())
    window.ShowMessage(exported.message);
  return report;
}

catalogue::CatalogueExportReport ExportCatalogue(Catalogue& db) {
  // The edition's saved query has no 编号: the older form's TYPE lines hold
  // running numbers.
  return catalogue::ExportLibrary(db, {.fileName = kLibraryExportFileName,
                                       .rowsQuery = "SELECT 参数名称, 地址, 小数点, 属性, 下限值, 上限值, 仪表名称, 仪表ID "
                                                    "FROM 仪表参数 ORDER BY 排序, 仪表ID, ID",
                                       .form = catalogue::LibraryForm::Older});
}

std::vector<std::string> DefaultProtocolNames() {
  std::vector<std::string> names;
  for (const auto& option : EditionOptions()) names.emplace_back(option.protocol.catalogueName);
  return names;
}

bool FillMeterList(Catalogue& db, protocol::CommConnect& w, EditionControls& controls) {
  std::vector<std::string> meters;
  // The option's row names whose name lists the meters (option 5 lists
  // those of the first name).
  const auto options = EditionOptions();
  const auto option = static_cast<std::size_t>(w.ProtocolCode);
  const int m = option < options.size() ? options[option].meterListOption : w.ProtocolCode;
  if (m >= 0 && m < static_cast<int>(controls.ProtocolNames.size())) {
    const QString name = Q(controls.ProtocolNames[static_cast<std::size_t>(m)]);
    auto q = w.ConMyCommDriver
                 ? db.Run(QStringLiteral("SELECT DISTINCT 仪表名称, 协议 FROM 通讯_仿真 WHERE 协议 = ? "
                                         "ORDER BY 仪表名称"),
                          {name})
                 : db.Run(QStringLiteral("SELECT DISTINCT 仪表_名称.仪表名称, 仪表_名称.协议, 仪表_名称.仪表ID "
                                         "FROM 仪表_名称 INNER JOIN 仪表_参数 ON 仪表_名称.仪表ID = 仪表_参数.仪表ID "
                                         "WHERE 仪表_名称.协议 = ? ORDER BY 仪表_名称.仪表ID"),
                          {name});
    // A catalogue that cannot be read leaves the list and the grid as they are.
    while (q && q->next()) meters.push_back(FieldText(*q, 0));
    if (!q || q->Failed()) return false;
  }
  controls.ConMeterNameList = std::move(meters);
  w.ConMeterName = controls.ConMeterNameList.empty() ? std::string() : controls.ConMeterNameList.front();
  return flowedition::ConMeterName_Click(db, w, controls);
}

bool ConMeterName_Click(Catalogue& db, protocol::CommConnect& w, EditionControls& controls) {
  const auto& c = w.Columns;
  // A meter without rows keeps the rows the grid is laid out with.
  const catalogue::ParamTableLayout layout{
      .query = "SELECT 仪表_参数.参数名称, 仪表_参数.位数 || 仪表_参数.参数地址 AS 地址, "
               "仪表_参数.属性, 仪表_参数.小数点, 仪表_名称.编号 "
               "FROM 仪表_名称 INNER JOIN 仪表_参数 ON 仪表_名称.仪表ID = 仪表_参数.仪表ID "
               "WHERE 仪表_名称.仪表名称 = ? ORDER BY 仪表_参数.ID",
      .cells = {{"参数名称", c.name}, {"地址", c.address}, {"属性", c.attribute}, {"小数点", c.decimals}},
      .columns = kGridCols,
      .indexColumn = c.computed,
      .fitEmptyTable = false,
      .fewestRows = 0,
      .layout = &flowedition::SetupParamGrid,
      .dataTypeIndex = &DataTypePosition};
  // In replay the recorded exchanges are read first: a meter whose
  // exchanges cannot be read is not loaded at all, as one whose parameters
  // cannot.
  std::optional<ReplaySet> replay;
  if (w.ConMyCommDriver && !(replay = ReadReplay(db, w.ConMeterName))) return false;
  if (!catalogue::LoadParamTable(db, w, controls.ConDataTypeList, layout)) return false;
  if (replay) ShowReplay(std::move(*replay), w, controls);
  return true;
}

void SetupParamGrid(protocol::CommConnect& w) {
  protocol::ParamGrid& grid = w.Grid;
  protocol::RedrawPause pause(grid);
  if (grid.Rows() <= kFewestRows) {
    grid.SetRows(kFewestRows);
    grid.SetColWidth(1, 3450);
  } else {
    grid.SetColWidth(1, 3200);
  }
  grid.SetColWidth(0, 530);
  bool found = false;
  for (int r = 1; r < grid.Rows(); ++r) {
    grid.SetTextMatrix(r, 0, catalogue::ParamRowNumber(r));
    if (!found && grid.TextMatrix(r, w.Columns.attribute) == "RW") {
      w.FirstParamRow = r;
      found = true;
    }
  }
  for (int col = 0; col < kGridCols; ++col) grid.SetTextMatrix(0, col, kHeadings[static_cast<std::size_t>(col)]);
}

bool RecordExchange(Catalogue& db, const protocol::CommConnect& w, EditionControls& controls,
                    const AskText& askChipName) {
  // One record per meter, grid row and request: the row is what the replay
  // restores.
  const QVariantList key{Q(w.ConMeterName), w.CurrentRow, Q(w.RequestText)};
  auto q = db.Run(QStringLiteral("SELECT ID FROM 通讯_仿真 WHERE 仪表名称 = ? AND 地址 = ? AND 指令 = ?"), key);
  if (!q || q->next() || q->Failed()) return false;
  if (controls.ChipFileName.empty() && askChipName) {
    if (auto name = askChipName("请输入该芯片的文件名称", "芯片的文件名称", controls.ChipFileName)) {
      for (char& ch : *name)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      controls.ChipFileName = *name;
    }
  }
  return db.Execute(QStringLiteral("INSERT INTO 通讯_仿真 (文件名, 地址, 指令, 回送, 仪表名称, 协议) "
                                   "VALUES (?, ?, ?, ?, ?, ?)"),
                    {Q(controls.ChipFileName), w.CurrentRow, Q(w.RequestText), Q(w.ReplyText),
                     Q(w.ConMeterName), Q(primitives::TrimBlanks(controls.ConCommTypeList))});
}

catalogue::ExcelExportReport ExportExcel(catalogue::Catalogue& db, const std::string& protocolName,
                                         const std::string& meterName) {
  auto q = db.Run(QStringLiteral("SELECT 仪表_参数.参数名称, 仪表_参数.位数 || 仪表_参数.参数地址 AS 地址, "
                                 "仪表_参数.小数点, 仪表_参数.属性, 仪表_参数.下限值, 仪表_参数.上限值 "
                                 "FROM 仪表_名称 INNER JOIN 仪表_参数 ON 仪表_名称.仪表ID = 仪表_参数.仪表ID "
                                 "WHERE 仪表_名称.仪表名称 = ? ORDER BY 仪表_参数.ID"),
                  {Q(meterName)});
  catalogue::AddressTable table{catalogue::AddressTableKind::EveryMeter, protocolName, meterName, {}};
  while (q && q->next())
    table.rows.push_back({FieldText(*q, 0), FieldText(*q, 1), FieldText(*q, 2), FieldText(*q, 3),
                          FieldText(*q, 4), FieldText(*q, 5)});
  if (!q || q->Failed()) return {false, {}, "无法读取仪表数据库，参数地址表未保存"};
  return catalogue::SaveAddressTable(db, table);
}

}  // namespace flowedition
