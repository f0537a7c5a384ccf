// Message boxes answered by recording their texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/datatools_logic.h"

namespace tools {

class RecordedMessages final : public ToolMessages {
 public:
  void ShowMessage(std::string_view text) override { shown.emplace_back(text); }
  std::vector<std::string> shown;
};

}  // namespace tools
