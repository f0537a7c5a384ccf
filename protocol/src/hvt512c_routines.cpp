#include "hvt512c_routines.h"

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/commstate.h"
#include "protocol/hexframe.h"
#include "protocol/replyverdict.h"

namespace protocol {
namespace {

struct SumAndXor {
  std::uint8_t sum = 0;
  std::uint8_t xorValue = 0;
};

// Sum and XOR of the frame bytes first..last (from 0); nothing when one of
// them is missing or not hex.
std::optional<SumAndXor> SumAndXorOf(std::string_view frame, std::size_t first, std::size_t last) {
  SumAndXor result;
  for (std::size_t k = first; k <= last; ++k) {
    const int b = FrameByteAt(frame, k);
    if (b < 0) return std::nullopt;
    result.sum = static_cast<std::uint8_t>(result.sum + b);
    result.xorValue = static_cast<std::uint8_t>(result.xorValue ^ b);
  }
  return result;
}

constexpr std::size_t kDataFirst = 34;  // reply byte 35
constexpr std::size_t kDataLast = 57;   // reply byte 58
constexpr std::size_t kShownFirst = 47; // reply byte 48: the last eleven data bytes are shown
constexpr int kFirstRow = 6;

// Packed BCD as it stands: two digits per byte, high nibble first.
std::string ShownDigits(std::string_view reply) {
  std::string digits;
  for (std::size_t k = kShownFirst; k <= kDataLast; ++k) digits += reply.substr(3 * k + 1, 2);
  return digits;
}

void WriteRows(CommConnect& w, std::string_view reply) {
  const std::string d = ShownDigits(reply);
  const auto& c = w.Columns;
  RedrawPause pause(w.Grid);
  struct Shown {
    std::size_t first, count, pointAfter;  // pointAfter 0: no decimal point
  };
  constexpr Shown kRows[] = {{0, 4, 0}, {4, 4, 2}, {8, 6, 4}, {14, 8, 0}};
  for (int i = 0; i < 4; ++i) {
    const auto& s = kRows[i];
    const std::string digits = d.substr(s.first, s.count);
    const std::string shown =
        s.pointAfter ? digits.substr(0, s.pointAfter) + "." + digits.substr(s.pointAfter) : digits;
    w.Grid.SetTextMatrix(kFirstRow + i, c.readValue, digits);
    w.Grid.SetTextMatrix(kFirstRow + i, c.scaled, shown);
  }
}

}  // namespace

void BuildHVT512CRequest(CommConnect& w) {
  RedrawPause pause(w.Grid);
  w.RequestText = " AA AA AA AA AA AA AA 07 02 " + w.AddressCode + " 01 00";
  const auto check = SumAndXorOf(w.RequestText, 7, 11);
  if (!check) return;
  w.RequestText += HexGroup(check->sum);
  w.RequestText += HexGroup(check->xorValue);
  NoteReadFrame(w, 0, 0);  // one request for the fixed rows, no row cycle
}

bool TestCRCWordHVT512C(std::string_view reply) {
  const auto check = SumAndXorOf(reply, kDataFirst, kDataLast);
  return check && FrameByteAt(reply, kDataLast + 1) == check->sum &&
         FrameByteAt(reply, kDataLast + 2) == check->xorValue;
}

ReplyVerdict CheckHVT512CReply(CommConnect& w) {
  // This protocol keeps no error record.
  if (w.CommState == kCommWaiting) return FailedReply(ReplyKind::NoReply, {}, false);
  if (w.CommState == kCommIncomplete) return FailedReply(ReplyKind::Incomplete, {}, false);
  if (!TestCRCWordHVT512C(w.ReplyText)) return FailedReply(ReplyKind::CheckError, {}, false);
  // Only a checked reply rewrites the values; a failed exchange keeps the last good ones.
  WriteRows(w, w.ReplyText);
  return GoodReply("     读取 " + LogAddress(w) + "# 仪表的动态数据", false);
}

}  // namespace protocol
