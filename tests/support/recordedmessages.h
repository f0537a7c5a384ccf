// Message boxes answered by recording their texts.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/datatools_logic.h"

namespace tools {

class RecordedMessages final : public ToolMessages {
 public:
  void ShowMessage(std::string_view text) override {
    shown.emplace_back(text);
    if (whileOpen) whileOpen();
  }
  std::vector<std::string> shown;
  std::function<void()> whileOpen;  // looks at the window as if the box were open
};

}  // namespace tools
