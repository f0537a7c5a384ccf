// Writing the whole catalogue to its device-library file, in either form.
#include "catalogue/database.h"
#include "catalogue/parametertables.h"
#include "safefile/safefile.h"

namespace catalogue {

CatalogueExportReport ExportLibrary(Catalogue& db, const LibraryExport& how) {
  CatalogueExportReport report;
  const std::string file(how.fileName);
  const bool older = how.form == LibraryForm::Older;
  auto q = db.Run(QString::fromUtf8(how.rowsQuery.data(), static_cast<qsizetype>(how.rowsQuery.size())));
  std::vector<ExportRow> rows;
  const int meterIdField = older ? 7 : 8;
  while (q && q->next())
    rows.push_back({FieldText(*q, 0), FieldText(*q, 1), FieldText(*q, 2), FieldText(*q, 3), FieldText(*q, 4),
                    FieldText(*q, 5), FieldText(*q, 6), older ? std::string() : FieldText(*q, 7),
                    q->value(meterIdField).toInt()});
  if (!q || q->Failed()) {
    report.message = "无法读取仪表数据库，" + file + " 未写出";
    return report;
  }
  // Read back with the pairs a later import applies.
  const auto replacements = ReadReplacements(db);
  // A fresh file each time: a catalogue appended behind an older one would
  // never be read back, as reading stops at the first file end line.
  const auto bytes = older ? WriteOlderDeviceLibrary(rows, &report.notReadBack, replacements)
                           : WriteDeviceLibrary(rows, &report.notReadBack, replacements);
  // The saved query joins meters to their parameters: a meter without any
  // is not written at all.
  if (const auto empty = ReadRows(db.Run(QStringLiteral(
                                      "SELECT 仪表名称, 编号 FROM 仪表_名称 WHERE NOT EXISTS "
                                      "(SELECT 1 FROM 仪表_参数 WHERE 仪表_参数.仪表ID = 仪表_名称.仪表ID) ORDER BY 仪表ID")),
                                  [&](const Rows& row) {
                                    return "仪表 " + FieldText(row, 0) + (older ? "" : " (" + FieldText(row, 1) + ")") +
                                           " 没有参数，未写出，读回时不会出现";
                                  }))
    report.notReadBack.insert(report.notReadBack.end(), empty->begin(), empty->end());
  report.written = ReplaceFile(db.ProgramFolder() / how.fileName, bytes);
  report.message = report.written ? NotReadBackMessage(file, report.notReadBack) : "无法写入文件 " + file;
  return report;
}

CatalogueExportReport ExportCatalogue(Catalogue& db) {
  return ExportLibrary(db, {.fileName = kLibraryExportFileName,
                            .rowsQuery = "SELECT 参数名称, 合成地址, 小数点, 属性, 下限值, 上限值, 仪表名称, 编号, 仪表ID "
                                         "FROM 仪表参数 ORDER BY 排序, 仪表ID, ID",
                            .form = LibraryForm::Current});
}

bool ReplaceFile(const std::filesystem::path& target, std::string_view bytes) {
  return !safefile::ReplaceFile(target, bytes);
}

}  // namespace catalogue
