// Writing the whole catalogue to OutQM.ini.
#include "catalogue/database.h"
#include "catalogue/parametertables.h"
#include "safefile/safefile.h"

namespace catalogue {

CatalogueExportReport ExportCatalogue(Catalogue& db) {
  CatalogueExportReport report;
  auto q = db.Run(QStringLiteral(
      "SELECT 参数名称, 合成地址, 小数点, 属性, 下限值, 上限值, 仪表名称, 编号, 仪表ID "
      "FROM 仪表参数 ORDER BY 排序, 仪表ID, ID"));
  const std::string file(kLibraryExportFileName);
  if (!q) {
    report.message = "无法读取仪表数据库，" + file + " 未写出";
    return report;
  }
  std::vector<ExportRow> rows;
  while (q->next()) {
    rows.push_back({FieldText(*q, 0), FieldText(*q, 1), FieldText(*q, 2), FieldText(*q, 3),
                    FieldText(*q, 4), FieldText(*q, 5), FieldText(*q, 6), FieldText(*q, 7),
                    q->value(8).toInt()});
  }
  // A fresh file each time: a catalogue appended behind an older one would
  // never be read back, as reading stops at the first file end line.
  const auto bytes = WriteDeviceLibrary(rows, &report.notReadBack);
  // The saved query joins meters to their parameters: a meter without any
  // is not written at all.
  if (auto empty = db.Run(QStringLiteral(
          "SELECT 仪表名称, 编号 FROM 仪表_名称 WHERE NOT EXISTS "
          "(SELECT 1 FROM 仪表_参数 WHERE 仪表_参数.仪表ID = 仪表_名称.仪表ID) ORDER BY 仪表ID")))
    while (empty->next())
      report.notReadBack.push_back("仪表 " + FieldText(*empty, 0) + " (" + FieldText(*empty, 1) +
                                   ") 没有参数，未写出，读回时不会出现");
  report.written = ReplaceFile(db.ProgramFolder() / kLibraryExportFileName, bytes);
  if (!report.written) {
    report.message = "无法写入文件 " + file;
  } else {
    report.message = NotReadBackMessage(file, report.notReadBack);
  }
  return report;
}

bool ReplaceFile(const std::filesystem::path& target, std::string_view bytes) {
  return !safefile::ReplaceFile(target, bytes);
}

}  // namespace catalogue
