// Choosing a protocol in the window: the option matching the protocol box's
// text, and the log display the protocol is shown in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mainwindow {

// The first option whose caption holds the text (an empty text matches the
// first); -1 when none does.
int MatchingProtocolOption(const std::vector<std::string>& captions, std::string_view text);

// The log display a protocol is shown in: characters for the ASCII
// protocols, hex groups for the binary ones; nothing for other codes.
std::optional<int> ShowModeFor(int protocolCode);

}  // namespace mainwindow
