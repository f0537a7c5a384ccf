// The Excel address table of one meter, read from the catalogue.
#include <system_error>

#include "catalogue/database.h"
#include "catalogue/parametertables.h"

namespace catalogue {

// Reads the meter's parameter rows in ID order, shapes each row to the table kind, then hands the
// table to SaveAddressTable; nothing is written when the read fails.
ExcelExportReport ExportExcel(Catalogue& db, const std::string& protocolName,
                              const std::string& meterName, AddressTableKind kind) {
  ExcelExportReport report;
  auto q = db.Run(QStringLiteral("SELECT 参数名称, 地址, 长度, 合成地址, 小数点, 属性, 下限值, 上限值 "
                                 "FROM 仪表参数 WHERE 仪表名称 = ? ORDER BY ID"),
                  {QString::fromStdString(meterName)});
  AddressTable table{kind, protocolName, meterName, {}};
  while (q && q->next()) {
    // A current-meter row keeps address and length (seven cells); any other kind takes the
    // composite address instead (six cells).
    if (kind == AddressTableKind::CurrentMeter)
      table.rows.push_back({FieldText(*q, 0), FieldText(*q, 1), FieldText(*q, 2), FieldText(*q, 4),
                            FieldText(*q, 5), FieldText(*q, 6), FieldText(*q, 7)});
    else
      table.rows.push_back({FieldText(*q, 0), FieldText(*q, 3), FieldText(*q, 4), FieldText(*q, 5),
                            FieldText(*q, 6), FieldText(*q, 7)});
  }
  // A query that failed to run or failed partway leaves saved false, with only the message set.
  if (!q || q->Failed()) {
    report.message = "无法读取仪表数据库，参数地址表未保存";
    return report;
  }
  return SaveAddressTable(db, table);
}

ExcelExportReport SaveAddressTable(Catalogue& db, const AddressTable& table) {
  ExcelExportReport report;
  const auto folder = db.ProgramFolder() / kAutoSaveFolderName;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // All meter names in catalogue order let equal names get the same numbered workbook on every
  // export; a failed read gives an empty list and the plain name.
  const auto meterNames = ReadRows(db.Run(QStringLiteral("SELECT 仪表名称 FROM 仪表_名称 ORDER BY 仪表ID")),
                                   [](const Rows& row) { return FieldText(row, 0); })
                              .value_or(std::vector<std::string>());
  report.file = folder / AddressTableFileName(table.meterName, meterNames);
  // The folder error is checked only now, so report.file is filled in even when saving is refused.
  if (error) {
    report.message = "无法创建文件夹 " + folder.string() + "，参数地址表未保存";
    return report;
  }
  report.saved = WriteAddressTableWorkbook(report.file, table, report.message);
  return report;
}

}  // namespace catalogue
