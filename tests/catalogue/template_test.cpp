/*
 * Checks template expansion. ExpandDeviceTemplate turns library-encoded template lines into
 * written bytes plus warnings, and Lines decodes those bytes and splits them for comparison. A
 * table of cases sets the expected total line count, a few spot-checked lines and whether any
 * warning appears. ConvertQmpDev must refuse to run without its template file and must append to
 * its output file on each call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "catalogue/parameterfiles.h"
#include "libraryfile.h"
#include "protocol/codepage.h"
#include "scratchdir.h"

namespace catalogue {
namespace {

// The written lines, decoded, without their CR LF.
std::vector<std::string> Lines(const TemplateExpansion& expansion) {
  std::vector<std::string> lines;
  const auto text = protocol::codepage::ToUtf8(expansion.fileBytes);
  // Each pass takes the text up to the next CR LF and resumes two bytes past it, so output ending
  // in CR LF adds no empty last entry.
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

TEST(TemplateExpansion, LaysChannelsEndToEnd) {
  struct Case {
    const char* title;
    std::vector<std::string> templ;
    // Only the listed indexes are compared; lineCount checks the rest by total, e.g. 64 lines from
    // a two-line template is 32 copies.
    std::vector<std::pair<std::size_t, std::string>> expectedLines;  // index -> line
    std::size_t lineCount;
    bool warns;
  };
  const Case cases[] = {
      {"each copy of 2010/4020 advances by 3",
       {"A 2010", "B 4020"},
       {{0, "A 2010"}, {1, "B 4011"}, {2, "A 2013"}, {3, "B 4014"}, {4, "A 2016"}, {5, "B 4017"}},
       64, false},
      {"width 1 rounds half to even: 1011 -> 012",
       {"A 1011", "B 1000", "C 1000"}, {{1, "B 1012"}}, 96, true},
      {"width 1 rounds half to even: 1010 -> 010 repeats",
       {"A 1010", "B 1000"}, {{1, "B 1010"}}, 64, true},
      {"channel number in every %, first * only, decimal-point address",
       {"通道%-%小数点 2100 0 RW *", "通道%测量值 2000 * R *"},
       {{0, "通道01-01小数点 2100 0 RW 100"}, {1, "通道01测量值 2101 100 R *"},
        {4, "通道03-03小数点 2104 0 RW 104"}, {5, "通道03测量值 2105 104 R *"}},
       64, false},
      {"template ends at END; lines without an address pass through",
       {"", "温度% 2010 1 R", "END", "压力 2020"}, {{0, ""}, {1, "温度01 2010 1 R"}, {3, "温度02 2011 1 R"}},
       64, false},
      {"addresses past FFF wrap and warn",
       {"A 4FFE 1 R", "B 4000 1 R"}, {{1, "B 4000 1 R"}, {2, "A 4002 1 R"}}, 64, true},
      // The import reads lower-case hex digits as upper-case ones.
      {"a field in lower case is a field",
       {"A 4ffe 1 R", "B 4000 1 R"}, {{0, "A 4ffe 1 R"}, {1, "B 4000 1 R"}, {2, "A 4002 1 R"}}, 64, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const auto expansion = ExpandDeviceTemplate(testing::LibraryBytes(c.templ));
    const auto lines = Lines(expansion);
    // This is an assert because the loop below indexes lines directly and must not run on a short
    // result.
    ASSERT_EQ(lines.size(), c.lineCount);
    for (const auto& [index, line] : c.expectedLines) EXPECT_EQ(lines[index], line);
    EXPECT_EQ(!expansion.warnings.empty(), c.warns);
  }
}

TEST(TemplateExpansion, WrapWarningNamesTheLimit) {
  const auto expansion = ExpandDeviceTemplate(testing::LibraryBytes({"A 4FFE 1 R", "B 4000 1 R"}));
  ASSERT_FALSE(expansion.warnings.empty());
  // Besides the limit, the first warning must carry the copy-and-line position text.
  EXPECT_NE(expansion.warnings[0].find("FFF"), std::string::npos);
  EXPECT_NE(expansion.warnings[0].find("第01路第2行"), std::string::npos);
}

}  // namespace
}  // namespace catalogue

namespace catalogue {
namespace {

TEST(TemplateFile, AppendsAndNeedsItsTemplate) {
  const testsupport::ScratchDir scratch("template-file");
  const auto& folder = scratch.Path();
  const auto output = folder / kTemplateOutputFileName;

  // Before the template file exists, the call must fail, name that file in its message and create
  // no output.
  auto report = ConvertQmpDev(folder);
  EXPECT_FALSE(report.written);
  EXPECT_NE(report.message.find("QMP.Dev"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(output));

  std::ofstream(folder / kTemplateFileName, std::ios::binary) << testing::LibraryBytes({"A 2010"});
  ASSERT_TRUE(ConvertQmpDev(folder).written);
  const auto once = std::filesystem::file_size(output);
  // A one-line template yields 32 copies, so the first output is 32 times the length of that line
  // with its CR LF.
  EXPECT_EQ(once, 32u * std::string("A 2010\r\n").size());
  ASSERT_TRUE(ConvertQmpDev(folder).written);
  // A second call doubles the size, so output is appended to, not replaced.
  EXPECT_EQ(std::filesystem::file_size(output), 2 * once);
}

}  // namespace
}  // namespace catalogue
