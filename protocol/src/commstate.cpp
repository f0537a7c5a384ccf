#include "protocol/commstate.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "primitives/blanks.h"
#include "protocol/hexframe.h"
#include "protocol/protocoltable.h"

namespace protocol {

using primitives::TrimBlanks;

CommConnect::CommConnect(WindowServices& window)
    : window_(&window), protocols_(&MainProtocolTable()) {}

std::optional<long long> WholeNumber(std::string_view text) {
  text = TrimBlanks(text);
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    ++i;
  }
  if (i >= text.size()) return std::nullopt;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    if (value > (std::numeric_limits<long long>::max() - 9) / 10) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

std::string ParamAddress(const CommConnect& w, int row) {
  const std::string& cell = w.Grid.TextMatrix(row, w.Columns.address);
  if (w.Columns.width >= 0) return cell;
  // The width digit alone names no register: such a row is passed like an
  // empty one.
  return cell.size() <= 1 ? std::string() : "0" + cell.substr(1);
}

std::string ParamWidth(const CommConnect& w, int row) {
  if (w.Columns.width >= 0) return w.Grid.TextMatrix(row, w.Columns.width);
  return w.Grid.TextMatrix(row, w.Columns.address).substr(0, 1);
}

int DelayTimeMs(const CommConnect& w) {
  // The box holds a number typed by the user; read its leading digits the way
  // a text box's value is read and keep it within a timer's range.
  std::string_view text = TrimBlanks(w.ConDelayTime);
  long long value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    value = std::min<long long>(value * 10 + (c - '0'), 65535);
  }
  return static_cast<int>(value);
}

void SetDelayInterval(CommConnect& w) { w.PollIntervalMs = DelayTimeMs(w); }

std::string ReplyAsShown(const CommConnect& w) {
  std::string shown;
  AppendReplyAsShown(w, shown);
  return shown;
}

void AppendReplyAsShown(const CommConnect& w, std::string& out) {
  const std::size_t start = out.size();
  if (w.ShowMode == kShowCharacters) AppendAsCharacters(out, w.ReplyText);
  else out += w.ReplyText;
  // Without the blanks at either end of what was appended.
  const std::string_view appended = std::string_view(out).substr(start);
  const std::string_view kept = TrimBlanks(appended);
  if (kept.size() == appended.size()) return;
  const std::size_t from = kept.empty() ? 0 : static_cast<std::size_t>(kept.data() - appended.data());
  out.erase(start + from + kept.size());
  out.erase(start, from);
}

void NoteReadFrame(CommConnect& w, int row, int rows) {
  w.AskedRow = row;
  w.AskedRows = rows;
  w.FrameBuilt = true;
}

const std::string& LogAddress(const CommConnect& w) {
  // Before any frame went out, the address in force is the one a frame carries.
  return w.FrameAddress.empty() ? w.AddressInForce : w.FrameAddress;
}

const std::string& RequestAnswered(const CommConnect& w) {
  return w.SentRequest.empty() ? w.RequestText : w.SentRequest;
}

void PutLogBlockOnTop(CommConnect& w) {
  // One move of the pane's text, no text put together beside it.
  constexpr std::string_view kEntryEnd = "\r\n\r\n";
  const std::string& entry = w.CommLogText;
  w.LogPane.insert(std::size_t{0}, entry.size() + kEntryEnd.size(), '\0');
  entry.copy(w.LogPane.data(), entry.size());
  kEntryEnd.copy(w.LogPane.data() + entry.size(), kEntryEnd.size());
}

bool IsPendingSecondWrite(const CommConnect& w, int row, std::string_view value) {
  const auto& p = w.PendingWrite;
  return p.active && p.protocolCode == w.ProtocolCode && p.meterName == w.ConMeterName &&
         p.addressCode == w.AddressCode && p.row == row && p.value == value;
}

void HoldSecondWrite(CommConnect& w, int row, std::string value, std::string frame) {
  w.PendingWrite = {true, w.ProtocolCode, w.ConMeterName, w.AddressCode, row, std::move(value),
                    std::move(frame)};
}

void ShowRequest(const CommConnect& w, std::string& shown) {
  shown.clear();
  if (w.ShowMode == kShowCharacters) AppendAsCharacters(shown, w.RequestText);
  else shown = w.RequestText;
}

}  // namespace protocol
