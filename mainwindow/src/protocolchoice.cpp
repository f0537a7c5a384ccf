/*
 * Helpers for choosing a protocol in the window. They find the first option button whose caption
 * holds the protocol box's text, and flag text that names a protocol listed past the buttons with
 * no caption holding it. They also turn a protocol's frame display in the table into a log
 * ShowMode value.
 */
#include "protocolchoice.h"

#include "protocol/commstate.h"
#include "protocol/protocoltable.h"

namespace mainwindow {

int MatchingProtocolOption(const std::vector<std::string>& captions, std::string_view text) {
  for (std::size_t i = 0; i < captions.size(); ++i)
    if (captions[i].find(text) != std::string::npos) return static_cast<int>(i);
  return -1;
}

bool ProtocolWithoutOption(const std::vector<std::string>& captions, const std::vector<std::string>& names,
                           std::string_view text) {
  // A caption that holds the text makes it selectable, so it is never flagged, even when a later
  // name also equals it.
  if (MatchingProtocolOption(captions, text) >= 0) return false;
  for (std::size_t i = captions.size(); i < names.size(); ++i)
    if (names[i] == text) return true;
  return false;
}

std::optional<int> ShowModeFor(const protocol::ProtocolTable& table, int protocolCode) {
  switch (table.FrameDisplayOf(protocolCode)) {
    case protocol::FrameDisplay::Characters:
      return protocol::kShowCharacters;
    case protocol::FrameDisplay::Hex:
      return protocol::kShowHex;
    case protocol::FrameDisplay::Unchanged:
      break;
  }
  return std::nullopt;
}

}  // namespace mainwindow
