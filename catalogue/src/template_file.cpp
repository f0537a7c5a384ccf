// The template expansion between the program folder's files.
#include <fstream>
#include <iterator>

#include "catalogue/parameterfiles.h"
#include "safefile/safefile.h"

namespace catalogue {

std::string JoinLines(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) out += (out.empty() ? "" : "\r\n") + text;
  return out;
}

TemplateFileReport ConvertQmpDev(const std::filesystem::path& programFolder) {
  TemplateFileReport report;
  std::ifstream in(programFolder / kTemplateFileName, std::ios::binary);
  if (!in) {
    report.message = "找不到模板文件 " + std::string(kTemplateFileName) + "，未生成参数地址表";
    return report;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto expansion = ExpandDeviceTemplate(bytes);
  report.warnings = std::move(expansion.warnings);

  // Appending keeps what earlier runs wrote, as the user expects of this file;
  // a block that cannot be written whole is not left half there, or every
  // later run would append after a broken block.
  if (const auto error = safefile::AppendToFile(programFolder / kTemplateOutputFileName, expansion.fileBytes)) {
    report.message = "无法写入文件 " + std::string(kTemplateOutputFileName);
    if (error == safefile::AppendFailure::PartLeft) report.message += "，文件末尾留有不完整的参数行";
    return report;
  }
  report.written = true;
  return report;
}

}  // namespace catalogue
