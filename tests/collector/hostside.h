// What a test acting as the host needs: the library's exports by name
// (hostexports.h), a folder of its own, and no display (messages go to
// stderr instead of waiting for a click).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "hostexports.h"
#include "scratchdir.h"

namespace trellantest {

// The host's folder, a scratch folder removed with all it holds; without a
// display for the library's windows.
class HostFolderWithoutDisplay {
 public:
  explicit HostFolderWithoutDisplay(const std::string& name) : scratch_(name) {
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(variable);
  }
  const std::filesystem::path& Path() const { return scratch_.Path(); }
  std::filesystem::path operator/(const std::string& name) const { return Path() / name; }

 private:
  testsupport::ScratchDir scratch_;
};

// What Config writes to stderr when it shows no page: a line of its own with
// the library's name, the words "the settings page did not open" and a reason.
inline bool TellsWhyNoPageOpened(const std::string& stderrText) {
  const std::string head = "Trellan: 组态页面未打开：";
  const std::size_t at = stderrText.find(head);
  return at != std::string::npos && (at == 0 || stderrText[at - 1] == '\n') &&
         stderrText.size() > at + head.size() && stderrText[at + head.size()] != '\n';
}

}  // namespace trellantest
