// The toolbar's template expansion ("特殊地址") shows what it found wrong.
#include <gtest/gtest.h>

#include <fstream>

#include "cyclebench.h"
#include "protocol/codepage.h"

namespace cycletest {
namespace {

void WriteTemplate(CycleBench& b, const std::string& lines) {
  std::ofstream(b.Folder() / "QMP.Dev", std::ios::binary) << protocol::codepage::FromUtf8(lines);
}

TEST(TemplateExpansion, WarningsAreShownAfterTheExpansion) {
  struct Case {
    const char* title;
    std::string templ;
    std::vector<std::string> shownTexts;  // empty: no message
  };
  const Case cases[] = {
      {"addresses end to end", "温度% 2010 1 R\r\n压力% 2011 1 R\r\n", {}},
      // 32 copies of a 2-word parameter from FFE run past FFF.
      {"a wrap past FFF", "温度% 2FFE 1 R\r\n", {"FFF", "第03路第1行"}},
      // Width 0 adds nothing: every line lands on one address.
      {"repeated addresses", "A% 0100 0 R\r\n", {"重复"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    CycleBench b;
    WriteTemplate(b, c.templ);
    b.cycle->ToolbarCommand(9);
    EXPECT_TRUE(std::filesystem::exists(b.Folder() / "OutQM.Dev"));
    if (c.shownTexts.empty()) {
      EXPECT_TRUE(b.view.messages.empty());
      continue;
    }
    ASSERT_EQ(b.view.messages.size(), 1u);
    for (const auto& text : c.shownTexts) EXPECT_NE(b.view.messages[0].find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace cycletest
