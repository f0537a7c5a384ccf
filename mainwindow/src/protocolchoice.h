// Choosing a protocol in the window: the option matching the protocol box's
// text, and the log display the protocol is shown in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {
class ProtocolTable;
}

namespace mainwindow {

// The first option whose caption holds the text (an empty text matches the
// first); -1 when none does.
int MatchingProtocolOption(const std::vector<std::string>& captions, std::string_view text);

// Whether the text names a protocol of the list beyond the option buttons
// (`captions`) that no button's caption holds: such a protocol cannot be
// chosen.
bool ProtocolWithoutOption(const std::vector<std::string>& captions, const std::vector<std::string>& names,
                           std::string_view text);

inline constexpr std::string_view kProtocolWithoutOptionMessage =
    "对不起，该通讯协议排在协议选项按钮之后,没有对应的协议选项,不能选用！";

// The log display (ShowMode option) a protocol is shown in, as its row of
// the table says; nothing when it leaves the display as it is.
std::optional<int> ShowModeFor(const protocol::ProtocolTable& table, int protocolCode);

}  // namespace mainwindow
