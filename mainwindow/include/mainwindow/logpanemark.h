// The log pane as it stood when a save of it failed.
#pragma once

#include <cstddef>
#include <string>

namespace mainwindow {

// The pane's length and its first line. New entries go on top, so while
// nothing else touches the pane, the marked text stays its bottom part.
struct LogPaneMark {
  std::size_t bytes = 0;
  std::string firstLine;
};

}  // namespace mainwindow
