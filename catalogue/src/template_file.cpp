// The template expansion between the program folder's files.
#include <fstream>
#include <iterator>

#include "catalogue/parameterfiles.h"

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

  // Appending keeps what earlier runs wrote, as the user expects of this file.
  const auto output = programFolder / kTemplateOutputFileName;
  std::ofstream out(output, std::ios::binary | std::ios::app);
  out << expansion.fileBytes;
  out.close();
  if (!out) {
    report.message = "无法写入文件 " + std::string(kTemplateOutputFileName);
    return report;
  }
  report.written = true;
  return report;
}

}  // namespace catalogue
