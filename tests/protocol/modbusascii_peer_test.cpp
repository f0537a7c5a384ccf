// Modbus-ASCII requests across a serial line to an independent slave
// (pymodbus with its ASCII framer) serving known holding registers.
#include <gtest/gtest.h>

#include <memory>

#include "asciigrid.h"
#include "asciiline.h"
#include "protocol/modbusascii_routines.h"
#include "protocol/protocoltable.h"

namespace testsupport {
namespace {

// Registers 16, 17, 18 hold 100, FFFF, 1234 hex; the slave serves 0 to 199.
class ModbusAsciiPeer : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    link_ = new PtyPair;
    peer_ = new PeerProcess({kSystemPython, PeerScriptDir() + "/modbus_server.py", link_->SlavePath(),
                             "ascii", "1", "--holding", "16=100,0xFFFF,0x1234"});
    // The slave answers once it is up; a read of register 0 tells.
    std::string probe = ":010300000001FB\r\n";
    const auto reply = ExchangeWhenReady(*link_, protocol::Bytes(probe.begin(), probe.end()),
                                         [](const protocol::Bytes& r) {
                                           return !r.empty() && r.back() == '\n';
                                         });
    ready_ = !reply.empty();
  }
  static void TearDownTestSuite() {
    delete peer_;
    delete link_;
  }

  void SetUp() override {
    ASSERT_TRUE(ready_) << "the Modbus-ASCII slave did not answer";
    link_->Drain();
    b_ = std::make_unique<LineBench>(*link_);
    FillGrid(b_->w, {{"参数1", "0010", "2", "R", "1"},
                     {"参数2", "0011", "2", "R"},
                     {"参数3", "0012", "2", "R"},
                     {"参数4", "00FA", "2", "R"}},
             6);
    b_->w.ProtocolCode = protocol::ModBusAsciiProtocol;
    b_->w.ConMeterAddr = "1";
    protocol::ConMeterAddr_Change(b_->w);
    for (int r = 6; r <= 9; ++r) b_->w.Grid.SetTextMatrix(r, b_->w.Columns.computed, "old");
  }

  // Builds the request, sends it, collects the reply and passes the received
  // bytes through `onTheLine` before the check sees them.
  void Poll(const std::function<void(protocol::Bytes&)>& onTheLine = {}) {
    protocol::BuildRequestFor(w());
    protocol::Bytes bytes;
    std::string text = w().RequestText;
    ASSERT_EQ(protocol::ConvertHexToBytes(text, bytes), protocol::HexConvertStatus::Converted);
    link_->Write(bytes);
    auto reply = ReadReply(*link_, [](const protocol::Bytes& r) { return !r.empty() && r.back() == '\n'; });
    ASSERT_FALSE(reply.empty()) << "no reply";
    if (onTheLine) onTheLine(reply);
    w().ReplyText = protocol::HexByteText(reply);
    w().CommState = protocol::kCommNextPoll;
    protocol::CheckReplyFor(w());
  }

  protocol::CommConnect& w() { return b_->w; }
  const std::string& Cell(int row, int col) { return b_->w.Grid.TextMatrix(row, col); }

  static PtyPair* link_;
  static PeerProcess* peer_;
  static bool ready_;
  std::unique_ptr<LineBench> b_;
};

PtyPair* ModbusAsciiPeer::link_ = nullptr;
PeerProcess* ModbusAsciiPeer::peer_ = nullptr;
bool ModbusAsciiPeer::ready_ = false;

TEST_F(ModbusAsciiPeer, BlockReadDecodesEveryRegister) {
  w().CommandCode = 60;
  w().CurrentRow = 6;
  w().ConDataNub = "3";
  Poll();
  EXPECT_EQ(w().CheckErrorCount, 0) << w().LogPane;
  const auto& col = w().Columns;
  EXPECT_EQ(Cell(6, col.computed), "100");
  EXPECT_EQ(Cell(6, col.scaled), "10.0");
  EXPECT_EQ(Cell(7, col.computed), "-1");
  EXPECT_EQ(Cell(8, col.computed), "4660");
  EXPECT_EQ(Cell(8, col.scaled), "4,660");
  EXPECT_EQ(w().CurrentRow, 9);
  EXPECT_NE(w().LogPane.find("CRC校验正确  成功读取 1# 仪表的静态/动态数据"), std::string::npos);
}

TEST_F(ModbusAsciiPeer, RowByRowRead) {
  w().CommandCode = 50;
  w().CurrentRow = 7;
  Poll();
  Poll();
  EXPECT_EQ(Cell(7, w().Columns.computed), "-1");
  EXPECT_EQ(Cell(8, w().Columns.computed), "4660");
  EXPECT_EQ(w().CurrentRow, 9);
}

TEST_F(ModbusAsciiPeer, ExceptionReplyIsLoggedAndRecordedNotDecoded) {
  w().CommandCode = 50;
  w().CurrentRow = 9;  // register 250, past what the slave serves
  Poll();
  EXPECT_EQ(w().CheckErrorCount, 0) << "the error answer came with a right check code";
  // The error reply carries function 83 (03 + 80), whose text the meters of
  // this family give to it.
  EXPECT_NE(w().LogPane.find("CRC校验正确  指令错误，读/写数据超出上下限范围！"), std::string::npos) << w().LogPane;
  EXPECT_EQ(b_->window.errorRecords.size(), 1u);
  EXPECT_EQ(Cell(9, w().Columns.computed), "old");
}

TEST_F(ModbusAsciiPeer, WrongLrcIsCountedAndLoggedNotDecoded) {
  w().CommandCode = 50;
  w().CurrentRow = 6;
  Poll([](protocol::Bytes& reply) {
    // The last LRC digit, before CR LF.
    auto& digit = reply[reply.size() - 3];
    digit = digit == '0' ? '1' : '0';
  });
  EXPECT_EQ(w().CheckErrorCount, 1);
  EXPECT_NE(w().LogPane.find("CRC校验错误  "), std::string::npos);
  EXPECT_EQ(Cell(6, w().Columns.computed), "old");
  EXPECT_EQ(w().CurrentRow, 6);
}

}  // namespace
}  // namespace testsupport
