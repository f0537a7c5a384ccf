// The parameter address table as an .xlsx workbook with the sheet "参数表".
#include <xlsxwriter.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>

#include "catalogue/parameterfiles.h"
#include "safefile/safefile.h"

namespace catalogue {
namespace {

constexpr lxw_row_t kFirstTableRow = 5;  // sheet row 6, counted from 0

constexpr std::array<const char*, 8> kCurrentMeterHeadings = {
    "序号", "参数名称", "参数地址", "长度", "小数点", "属性", "下限值", "上限值"};
constexpr std::array<const char*, 8> kEveryMeterHeadings = {
    "序号", "参数名称", "参数地址", "小数点", "属性", "下限值", "上限值", ""};

struct WorkbookCloser {
  void operator()(lxw_workbook* workbook) const { workbook_close(workbook); }
};

// Writes the workbook to `temporary`; messages name the file it becomes.
bool WriteWorkbook(const std::filesystem::path& temporary, const std::filesystem::path& file,
                   const AddressTable& table, std::string& error);

}  // namespace

namespace {

constexpr std::string_view kWorkbookSuffix = "参数地址表.xlsx";

std::string WorkbookBase(std::string_view meterName) {
  std::string name(meterName);
  for (char& c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '-';
  return name;
}

}  // namespace

std::string AddressTableFileName(std::string_view meterName) {
  return WorkbookBase(meterName) + std::string(kWorkbookSuffix);
}

std::string AddressTableFileName(std::string_view meterName, const std::vector<std::string>& meterNames) {
  // Names are handed out in catalogue order, each to the first meter that
  // asks for it, so every meter keeps its name from one export to the next.
  std::set<std::string> given;
  std::set<std::string_view> seen;
  for (const auto& name : meterNames) {
    if (!seen.insert(name).second) continue;  // one meter name, one workbook
    std::string file = WorkbookBase(name);
    for (int n = 2; !given.insert(file).second; ++n) file = WorkbookBase(name) + " (" + std::to_string(n) + ")";
    if (name == meterName) return file + std::string(kWorkbookSuffix);
  }
  return AddressTableFileName(meterName);
}

bool WriteAddressTableWorkbook(const std::filesystem::path& file, const AddressTable& table,
                               std::string& error) {
  // Written beside and renamed when complete: a failed save keeps the
  // workbook that was there.
  std::string failure;
  const std::error_code result = safefile::ReplaceFileWith(
      file, [&](const std::filesystem::path& temporary, std::error_code&) {
        return WriteWorkbook(temporary, file, table, failure);
      });
  if (!result) return true;
  error = !failure.empty() ? failure : "参数地址表保存失败: " + file.string() + " (" + result.message() + ")";
  return false;
}

namespace {

bool WriteWorkbook(const std::filesystem::path& temporary, const std::filesystem::path& file,
                   const AddressTable& table, std::string& error) {
  lxw_workbook* workbook = workbook_new(temporary.c_str());
  if (workbook == nullptr) {
    error = "无法创建参数地址表文件: " + file.string();
    return false;
  }
  std::unique_ptr<lxw_workbook, WorkbookCloser> guard(workbook);
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, "参数表");
  // Every cell is text ("@"): codes such as 0010 and 1E01 must not turn into
  // numbers when the sheet is edited.
  lxw_format* textFormat = workbook_add_format(workbook);
  format_set_num_format(textFormat, "@");
  lxw_format* headingFormat = workbook_add_format(workbook);
  format_set_num_format(headingFormat, "@");
  format_set_bold(headingFormat);

  worksheet_set_column(sheet, 0, 0, 8, textFormat);
  worksheet_set_column(sheet, 1, 1, 32, textFormat);
  worksheet_set_column(sheet, 2, 7, 11, textFormat);

  worksheet_write_string(sheet, 0, 0, "仪表参数地址表", headingFormat);
  worksheet_write_string(sheet, 1, 0, ("通讯协议:  " + table.protocolName).c_str(), textFormat);
  worksheet_write_string(sheet, 2, 0, ("Device  " + table.meterName).c_str(), textFormat);
  const auto& headings = table.kind == AddressTableKind::CurrentMeter ? kCurrentMeterHeadings
                                                                      : kEveryMeterHeadings;
  for (lxw_col_t c = 0; c < headings.size(); ++c)
    if (*headings[c] != '\0') worksheet_write_string(sheet, 4, c, headings[c], headingFormat);

  lxw_row_t row = kFirstTableRow;
  for (const auto& cells : table.rows) {
    char number[16];
    std::snprintf(number, sizeof number, "%03u", row - kFirstTableRow + 1);
    worksheet_write_string(sheet, row, 0, number, textFormat);
    for (std::size_t c = 0; c < cells.size() && c < 7; ++c)
      worksheet_write_string(sheet, row, static_cast<lxw_col_t>(c + 1), cells[c].c_str(),
                             textFormat);
    ++row;
  }
  worksheet_write_string(sheet, row, 0, "END", textFormat);

  const lxw_error result = workbook_close(guard.release());
  if (result != LXW_NO_ERROR) {
    error = "参数地址表保存失败: " + file.string() + " (" + lxw_strerror(result) + ")";
    return false;
  }
  return true;
}

}  // namespace
}  // namespace catalogue
