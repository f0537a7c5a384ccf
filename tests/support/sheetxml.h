// Reads back the text cells of one sheet of an .xlsx file through unzip, so
// the tests check what a spreadsheet program would show.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

namespace catalogue::testing {

inline std::string Unzip(const std::filesystem::path& file, const std::string& member) {
  const std::string command = "unzip -p '" + file.string() + "' '" + member + "'";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Cell reference -> text of the sheet named `sheetName`. Only shared-string
// cells (t="s") are returned, so a cell stored as a number is missing.
inline std::map<std::string, std::string> ReadSheet(const std::filesystem::path& file,
                                                    const std::string& sheetName) {
  const auto workbook = Unzip(file, "xl/workbook.xml");
  std::smatch m;
  const std::regex sheetEntry("<sheet name=\"" + sheetName + "\" sheetId=\"(\\d+)\"");
  if (!std::regex_search(workbook, m, sheetEntry)) return {};
  const auto sheet = Unzip(file, "xl/worksheets/sheet" + m[1].str() + ".xml");

  std::vector<std::string> strings;
  const auto shared = Unzip(file, "xl/sharedStrings.xml");
  const std::regex item("<si><t[^>]*>([^<]*)</t></si>");
  for (auto it = std::sregex_iterator(shared.begin(), shared.end(), item);
       it != std::sregex_iterator(); ++it)
    strings.push_back((*it)[1].str());

  std::map<std::string, std::string> cells;
  const std::regex cell("<c r=\"([A-Z]+[0-9]+)\"[^>]*t=\"s\"[^>]*><v>(\\d+)</v></c>");
  for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), cell);
       it != std::sregex_iterator(); ++it) {
    const auto index = std::stoul((*it)[2].str());
    if (index < strings.size()) cells[(*it)[1].str()] = strings[index];
  }
  return cells;
}

}  // namespace catalogue::testing
