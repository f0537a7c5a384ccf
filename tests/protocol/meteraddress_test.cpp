// The address box as the user types into it while the cycle polls: every
// keystroke re-encodes the address, a frame goes only to the address the box
// shows, nothing goes out while the box holds no address the code can carry
// (the user is told once), and the log names the address in the frame.
#include <gtest/gtest.h>

#include "binarygrid.h"
#include "pollwalk.h"
#include "protocol/hexframe.h"

namespace testsupport {
namespace {

struct Keystroke {
  std::string text;          // the box after the keystroke
  std::string frameAddress;  // characters (QM) or byte (binary) of the frame; empty: nothing sent
  int messages;              // messages shown so far
};

struct Typing {
  const char* name;
  int code;
  std::vector<Keystroke> keys;
};
void PrintTo(const Typing& t, std::ostream* os) { *os << t.name; }

// The address a frame carries: QM the characters between "@" and the
// command, Modbus-RTU its first byte as two hex digits.
std::string AddressInFrame(int code, const std::string& frame) {
  const std::string c = walk::CharactersOf(frame);
  if (code == 11) return c.substr(1, c.find('R') - 1);
  return walk::Hex2(walk::BytesOf(frame).at(0));
}

class AddressTyping : public testing::TestWithParam<Typing> {};

TEST_P(AddressTyping, SendsOnlyToTheAddressShown) {
  const auto& t = GetParam();
  Bench b;
  LoadRows(b.w, {{"0010"}, {"0011"}});
  b.w.FirstParamRow = 6;
  ChooseMeter(b.w, std::to_string(t.code) + "01", "仪表", "1");
  b.w.CommandCode = 50;
  const MeterPeer meter = PeerFor(t.code);
  for (const auto& key : t.keys) {
    SCOPED_TRACE("box \"" + key.text + "\"");
    b.w.ConMeterAddr = key.text;
    protocol::ConMeterAddr_Change(b.w);
    for (int poll = 0; poll < 2; ++poll) {
      const std::size_t before = b.window.sent.size();
      b.w.CommLogText.clear();
      const auto walk = WalkPolls(b, 1, [&](std::string_view request) {
        // The meter at the address the frame carries answers.
        return meter(request);
      });
      if (key.frameAddress.empty()) {
        EXPECT_EQ(b.window.sent.size(), before);
        continue;
      }
      ASSERT_EQ(walk.frames.size(), 1u);
      EXPECT_EQ(AddressInFrame(t.code, walk.frames[0]), key.frameAddress);
      EXPECT_NE(b.w.CommLogText.find(" " + key.text + "# 仪表"), std::string::npos) << b.w.CommLogText;
    }
    EXPECT_EQ(static_cast<int>(b.window.messages.size()), key.messages);
  }
  for (const auto& message : b.window.messages) EXPECT_EQ(message, protocol::kNoAddressMessage);
}

INSTANTIATE_TEST_SUITE_P(
    Keystrokes, AddressTyping,
    testing::Values(
        Typing{"Qm", 11, {{"2", "02", 0}, {"26", "1A", 0}, {"261", "105", 0}, {"1", "01", 0}, {"1A", "", 1},
                          {"", "", 1}, {"3", "03", 1}}},
        Typing{"Rtu", 31, {{"2", "02", 0}, {"26", "1A", 0}, {"261", "", 1}, {"1", "01", 1}, {"1A", "", 2},
                           {"", "", 2}, {"3", "03", 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A write confirmed while the box holds no address builds no frame and says why.
TEST(AddressTyping, WriteWithoutAddressIsRefused) {
  Bench b;
  LoadRows(b.w, {{"0010"}});
  ChooseMeter(b.w, "3101", "仪表", "261");
  TypeValue(b.w, 6, "5");
  EXPECT_TRUE(protocol::BuildWriteFor(b.w));
  EXPECT_TRUE(b.w.RequestText.empty());
  ASSERT_EQ(b.window.messages.size(), 1u);
  EXPECT_EQ(b.window.messages[0], protocol::kNoAddressMessage);
}

// A write waiting for one meter does not go to the next address typed.
TEST(AddressTyping, WaitingWriteDoesNotFollowANewAddress) {
  Bench b;
  WaitingRtuWrite(b, "2");
  b.w.ConMeterAddr = "3";
  protocol::ConMeterAddr_Change(b.w);
  protocol::BuildRequestFor(b.w);
  EXPECT_EQ(walk::BytesOf(b.w.RequestText).at(0), 3);
  EXPECT_EQ(walk::BytesOf(b.w.RequestText).at(1), 0x03);  // a read, not the write
}

}  // namespace
}  // namespace testsupport
