// One reply through the reply check of a routine table, on the state the
// cycle leaves after sending that code's request: a chosen meter, a grid of
// parameter rows, a command, a poll state. The input gives all of it: a
// header of seven bytes, the grid rows (count, names, addresses of any
// length, widths, attributes, decimals), then the reply bytes. The reply
// check must survive any of it, and a reply whose own check code fails (as
// ownchecks.h computes it, whatever the verdict says) must change no value of
// the grid: neither the input's own reply nor any near miss (nearmisses.h)
// of a reply whose check code holds. A code that reads a reply's values
// whatever its check word (OKTAV) must not log "CRC校验正确" for one.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fakewindow.h"
#include "nearmisses.h"
#include "ownchecks.h"
#include "protocol/commstate.h"
#include "protocol/hexframe.h"
#include "protocol/protocoltable.h"

namespace replyfuzz {

// The input read from the front, one byte per choice; a missing byte reads 0.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  template <std::size_t N>
  const char* Pick(const std::array<const char*, N>& texts) {
    return texts[Byte() % N];
  }
  // A cell: one of the usual texts, or (top bit set) up to seven characters
  // straight from the input, so that any length and any byte can stand there.
  template <std::size_t N>
  std::string Cell(const std::array<const char*, N>& usual) {
    const std::uint8_t b = Byte();
    if (b < 0x80) return usual[b % N];
    std::string text;
    for (int n = b & 7; n > 0 && at_ < size_; --n) text += static_cast<char>(Byte());
    return text;
  }
  std::span<const std::uint8_t> Rest() const { return {data_ + at_, size_ - at_}; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

inline constexpr std::array<const char*, 8> kNames = {"参数", "小数点", "虚拟值", "瞬时流量",
                                                      "累积", "A相电流", "", "流量计温度"};
inline constexpr std::array<const char*, 16> kAddresses = {
    "0001", "0008", "0010", "0012", "0014", "0020", "0022", "1E01",
    "0000", "",     "1",    "12",   "123",  "2123", "4010", "00100"};
inline constexpr std::array<const char*, 8> kWidths = {"2", "1", "4", "2", "8", "5", "", "3"};
inline constexpr std::array<const char*, 8> kAttributes = {"R", "RW", "D", "S", "W", "", "RD", "SR"};
inline constexpr std::array<const char*, 8> kDecimals = {"0", "0", "1", "2", "3", "5", "0001", ""};
inline constexpr std::array<const char*, 4> kMeterNames = {"仪表", "电磁流量计", "三相电表", ""};
inline constexpr std::array<int, 10> kCommands = {10, 20, 31, 32, 40, 50, 60, 80, 90, 91};
inline constexpr std::array<int, 5> kReplyStates = {protocol::kCommNextPoll, protocol::kCommWaiting,
                                                    protocol::kCommIncomplete, protocol::kCommDelay,
                                                    protocol::kCommWaitNextPart};

// Rows of the input from FirstParamRow on; the rows above stay empty.
inline void LoadGrid(protocol::CommConnect& w, Input& in, int firstRow) {
  const auto& c = w.Columns;
  const int rows = in.Byte() % 16;
  w.Grid.SetCols(c.width >= 0 ? 11 : 10);
  w.Grid.SetRows(firstRow + rows);
  for (int r = firstRow; r < firstRow + rows; ++r) {
    w.Grid.SetTextMatrix(r, c.number, std::to_string(r - firstRow + 1));
    w.Grid.SetTextMatrix(r, c.name, in.Pick(kNames));
    w.Grid.SetTextMatrix(r, c.address, in.Cell(kAddresses));
    if (c.width >= 0) w.Grid.SetTextMatrix(r, c.width, in.Cell(kWidths));
    w.Grid.SetTextMatrix(r, c.attribute, in.Cell(kAttributes));
    w.Grid.SetTextMatrix(r, c.decimals, in.Cell(kDecimals));
  }
}

// The cells that hold what was read and decoded.
inline std::vector<std::string> Values(const protocol::CommConnect& w) {
  const auto& c = w.Columns;
  std::vector<std::string> values;
  for (int r = 0; r < w.Grid.Rows(); ++r)
    for (int col : {c.reValue, c.readValue, c.computed, c.scaled})
      if (col >= 0 && col < w.Grid.Cols()) values.push_back(w.Grid.TextMatrix(r, col));
  return values;
}

// A reply's own check code for the code and meter type: whether it holds
// (true for a code whose replies carry none that the program may rely on),
// and, when it does, where it stands.
struct OwnVerdict {
  bool holds = true;
  std::optional<nearmisses::Check> check;
  // The code reads a reply's values whatever its check word says (OKTAV),
  // and says in the log whether the word was right: that saying is judged,
  // "CRC校验正确" only for a reply whose word holds.
  bool valuesWhatever = false;
  // Near misses the check cannot be described for (the word takes terms
  // of the request).
  std::function<std::vector<nearmisses::Bytes>(const std::function<bool(ownchecks::Frame)>& holds)> misses;
};
using OwnCheck = OwnVerdict (*)(int code, std::string_view meterTypeCode, ownchecks::Frame request,
                                ownchecks::Frame reply);
inline OwnVerdict Verdict(bool holds, std::optional<nearmisses::Check> check) {
  return {holds, std::move(check), false, nullptr};
}
inline OwnVerdict QmVerdict(ownchecks::Frame reply, ownchecks::QmSum kind, bool zerosBeforeEnd) {
  return Verdict(ownchecks::QmReplyHolds(reply, kind, zerosBeforeEnd),
                 nearmisses::QmReplyCheck(reply, kind, zerosBeforeEnd));
}
inline OwnVerdict OktavVerdict(ownchecks::Frame request, ownchecks::Frame reply) {
  const std::vector<std::uint8_t> asked(request.begin(), request.end());
  const std::vector<std::uint8_t> answer(reply.begin(), reply.end());
  return {ownchecks::OktavHolds(request, reply), std::nullopt, true,
          [asked, answer](const std::function<bool(ownchecks::Frame)>& holds) {
            return nearmisses::OktavMisses(asked, answer, holds);
          }};
}
// How a table's meters are chosen: the type code of a code and a format.
using TypeCodeOf = std::string (*)(int code, int format);
// Puts the state on the table's edition (grid layout, routines).
using EditionSetUp = void (*)(protocol::CommConnect& w);

struct Outcome {
  bool sound = true;  // false: a reply that fails its own check code changed a value
  int code = 0;
  std::string meterTypeCode;
  std::vector<std::uint8_t> request;  // the request answered, as sent
  std::vector<std::uint8_t> reply;
};

// The bytes of a frame text.
inline std::vector<std::uint8_t> FrameBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  for (int b, k = 0; (b = protocol::FrameByteAt(text, static_cast<std::size_t>(k))) >= 0; ++k)
    bytes.push_back(static_cast<std::uint8_t>(b));
  return bytes;
}

// One exchange: the state the input gives, answered by `reply` in place of
// the input's own reply bytes when given.
inline Outcome Exchange(const std::uint8_t* data, std::size_t size, const protocol::ProtocolTable& table,
                        EditionSetUp setUp, TypeCodeOf typeCodeOf, OwnCheck ownCheck,
                        const std::vector<std::uint8_t>* reply) {
  Outcome out;
  Input in(data, size);
  std::vector<const protocol::ProtocolEntry*> checked;
  for (const auto& entry : table.Entries())
    if (entry.checkReply) checked.push_back(&entry);
  if (checked.empty()) return out;
  const auto& entry = *checked[in.Byte() % checked.size()];
  out.code = entry.code;

  testsupport::FakeWindow window;
  protocol::CommConnect w(window);
  window.state = &w;
  setUp(w);
  w.MeterTypeCode = typeCodeOf(entry.code, in.Byte() % 13);
  w.ProtocolCode = entry.code;
  w.ConMeterAddr = std::to_string(in.Byte());
  const std::uint8_t command = in.Byte();
  w.CommandCode = kCommands[command % kCommands.size()];
  if (command & 0x80) w.CommandCode.MarkWrite();
  const std::uint8_t flags = in.Byte();
  w.ShowMode = flags & 1 ? protocol::kShowHex : protocol::kShowCharacters;
  w.ConMyCommDriver = flags & 2;
  w.Check2 = flags & 4;
  const int state = kReplyStates[(flags >> 3) % kReplyStates.size()];
  w.ConMeterName = kMeterNames[flags >> 6];
  const std::uint8_t rows = in.Byte();
  const int firstRow = 1 + (rows & 7) % 6;
  LoadGrid(w, in, firstRow);
  w.FirstParamRow = firstRow;
  w.CurrentRow = firstRow + (rows >> 3);
  protocol::ConMeterAddr_Change(w);

  // The request the cycle would have sent for this row and command, sent.
  protocol::BuildRequestFor(w);
  if (!w.RequestText.empty()) window.SendRequest();
  w.CommState = state;
  w.CommLogText.clear();
  const auto rest = in.Rest();
  out.reply = reply ? *reply : std::vector<std::uint8_t>(rest.begin(), rest.end());
  out.meterTypeCode = w.MeterTypeCode;
  w.ReplyText = protocol::HexByteText(protocol::Bytes(out.reply.begin(), out.reply.end()));

  out.request = FrameBytes(w.SentRequest);

  const auto before = Values(w);
  protocol::CheckReplyFor(w);
  const auto own = ownCheck(entry.code, out.meterTypeCode, out.request, out.reply);
  out.sound = own.valuesWhatever ? own.holds || w.LogPane.find("CRC校验正确") == std::string::npos
                                 : own.holds || Values(w) == before;
  return out;
}

inline int Run(const std::uint8_t* data, std::size_t size, const protocol::ProtocolTable& table,
               EditionSetUp setUp, TypeCodeOf typeCodeOf, OwnCheck ownCheck) {
  auto out = Exchange(data, size, table, setUp, typeCodeOf, ownCheck, nullptr);
  // A reply whose check code holds is also tried with each near miss of its
  // check code, so that every good reply (each seed among them) tests the
  // check routine against the slips a random mutation would hardly make.
  const auto own = ownCheck(out.code, out.meterTypeCode, out.request, out.reply);
  if (out.sound && own.holds) {
    const int code = out.code;
    const std::string typeCode = out.meterTypeCode;
    const std::vector<std::uint8_t> request = out.request;
    const auto holds = [&](ownchecks::Frame f) { return ownCheck(code, typeCode, request, f).holds; };
    auto misses = own.check ? nearmisses::Of(out.reply, *own.check, holds) : std::vector<nearmisses::Bytes>{};
    if (own.misses)
      for (auto& miss : own.misses(holds)) misses.push_back(std::move(miss));
    for (const auto& miss : misses) {
      out = Exchange(data, size, table, setUp, typeCodeOf, ownCheck, &miss);
      if (!out.sound) break;
    }
  }
  if (!out.sound) {
    std::fprintf(stderr, "code %d: a reply that fails its own check code changed a value or was logged as right\n",
                 out.code);
    std::abort();
  }
  return 0;
}

}  // namespace replyfuzz
