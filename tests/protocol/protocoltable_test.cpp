#include "protocol/protocoltable.h"

#include <cctype>
#include <optional>

#include <gtest/gtest.h>

#include "fakewindow.h"
#include "protocol/commstate.h"
#include "protocol/qm_routines.h"

namespace protocol {
namespace {

TEST(ProtocolTable, HoldsTheFourteenCodesInCatalogueOrder) {
  const auto& table = MainProtocolTable();
  const int codes[] = {11, 12, 13, 21, 22, 23, 31, 32, 33, 34, 35, 41, 42, 51};
  ASSERT_EQ(table.Entries().size(), std::size(codes));
  for (std::size_t i = 0; i < std::size(codes); ++i) EXPECT_EQ(table.Entries()[i].code, codes[i]);
  EXPECT_EQ(table.Find(35)->catalogueName, "ModBus-RTU协议-标准流量表");
  EXPECT_EQ(table.Find(99), nullptr);
  EXPECT_EQ(table.WriteBuilder(13), nullptr);
  EXPECT_EQ(table.ReplyCheck(23), nullptr) << "code 23 replies go unchecked";
  EXPECT_NE(table.RequestBuilder(99), nullptr) << "unknown codes get the fallback builder";
  EXPECT_EQ(table.RequestBuilder(99), table.RequestBuilder(42));
}

// Each code's row names the command menu a right click on the parameter
// grid pops and the most bytes its reply may hold: a QM answer may carry the
// whole parameter address space, the other codes' frames have fixed layouts.
TEST(ProtocolTable, EachCodesRowHasItsMenuAndLongestReply) {
  struct Case {
    int code;
    const char* menu;  // null: none
    bool qmAnswer;
  };
  const Case cases[] = {{11, "通讯类型1", true},  {12, "通讯类型1", true},  {13, "通讯类型1", true},
                        {21, "通讯类型2", false}, {22, "通讯类型2", false}, {23, nullptr, false},
                        {31, "通讯类型2", false}, {32, "通讯类型2", false}, {33, "通讯类型3", false},
                        {34, "通讯类型2", false}, {35, "通讯类型2", false}, {41, "通讯类型2", false},
                        {42, nullptr, false},     {51, "通讯类型4", false}};
  const auto& table = MainProtocolTable();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const CommandMenu* menu = table.CommandMenuOf(c.code);
    if (c.menu) {
      ASSERT_NE(menu, nullptr);
      EXPECT_EQ(menu->name, c.menu);
    } else {
      EXPECT_EQ(menu, nullptr);
    }
    EXPECT_EQ(table.LongestReplyBytes(c.code), c.qmAnswer ? kQmLongestReplyBytes : kLongestFrameBytes);
  }
  EXPECT_EQ(table.CommandMenuOf(99), nullptr);
  // Code 32 ends its replies by the Modbus-RTU rule: byte count plus five.
  EXPECT_TRUE(table.FindReplyEnd(32, " 01 03 02 04 D2 3A D9", "").complete);
  EXPECT_FALSE(table.FindReplyEnd(32, " 01 03 02 04 D2 3A", "").complete);
}

// What choosing a code does beyond polling: the log display the protocol
// box ticks (characters for 11-22, hex groups for 31-51, 23 leaves it), where
// replay finds the address of a recorded request (the address characters of
// the ASCII frames of 11, 12, 21, 22; the first byte for 31-34; the first
// byte less 128 for 41; nothing for 13, 23, 35, 42, 51), and the data format
// the tools window converts a value by (0 for the QM codes, 1 for 21 and
// 31-33, 5 for 22, none for the others).
TEST(ProtocolTable, EachCodesRowSaysHowItIsShownReplayedAndConverted) {
  using D = FrameDisplay;
  using R = RecordedAddress;
  struct Case {
    int code;
    FrameDisplay display;
    RecordedAddress recorded;
    std::optional<int> valueFormat;
  };
  const Case cases[] = {
      {11, D::Characters, R::AddressDigits, 0},       {12, D::Characters, R::AddressDigits, 0},
      {13, D::Characters, R::NotShown, 0},            {21, D::Characters, R::AddressDigits, 1},
      {22, D::Characters, R::AddressDigits, 5},       {23, D::Unchanged, R::NotShown, std::nullopt},
      {31, D::Hex, R::FirstByte, 1},                  {32, D::Hex, R::FirstByte, 1},
      {33, D::Hex, R::FirstByte, 1},                  {34, D::Hex, R::FirstByte, std::nullopt},
      {35, D::Hex, R::NotShown, std::nullopt},        {41, D::Hex, R::FirstByteOktav, std::nullopt},
      {42, D::Hex, R::NotShown, std::nullopt},        {51, D::Hex, R::NotShown, std::nullopt},
      // Codes of no row: the check-code rows of the tools window, and others.
      {2, D::Unchanged, R::NotShown, std::nullopt},   {99, D::Unchanged, R::NotShown, std::nullopt},
  };
  const auto& table = MainProtocolTable();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(table.FrameDisplayOf(c.code), c.display);
    EXPECT_EQ(table.RecordedAddressOf(c.code), c.recorded);
    EXPECT_EQ(table.ValueFormatOf(c.code), c.valueFormat);
  }
}

// The address a recorded request shows, read from frames written by hand:
// "@01RD17" is 40 30 31 52 44 31 37, ":0A0300000001F2" starts 3A 30 41.
TEST(RecordedRequest, AddressByForm) {
  struct Case {
    RecordedAddress form;
    const char* request;
    std::optional<long long> address;
  };
  const Case cases[] = {
      {RecordedAddress::AddressDigits, " 40 30 31 52 44 31 37", 1},
      {RecordedAddress::AddressDigits, " 40 31 41 52 44", 26},
      {RecordedAddress::AddressDigits, " 3A 30 41 30 33 30 30", 10},
      {RecordedAddress::AddressDigits, " 40", 0},  // no address characters: 0
      {RecordedAddress::FirstByte, " 0A 03 00 00 00 01 85 71", 10},
      {RecordedAddress::FirstByte, " FF 03", 255},
      {RecordedAddress::FirstByteOktav, " 81 81 00", 1},
      {RecordedAddress::FirstByteOktav, " E4 E4 00", 100},
      {RecordedAddress::NotShown, " 01 03 00 00 00 01", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(AddressOfRecordedRequest(c.form, c.request), c.address);
  }
}

// The commands the menus' items choose, by item number from 1; the fixed-row
// read of menu 2 is greyed for the OKTAV code 41.
TEST(ProtocolTable, MenuItemsChooseTheirCommands) {
  struct Case {
    int code;
    std::vector<std::pair<int, int>> itemCommands;
  };
  const Case cases[] = {{11, {{1, 10}, {2, 20}, {3, 31}, {5, 40}, {6, 50}, {7, 60}}},
                        {31, {{1, 50}, {2, 40}, {3, 60}, {4, 80}, {5, 90}, {6, 91}}},
                        {33, {{1, 10}}},
                        {51, {{1, 10}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const CommandMenu* menu = MainProtocolTable().CommandMenuOf(c.code);
    ASSERT_NE(menu, nullptr);
    for (const auto& [item, command] : c.itemCommands) {
      ASSERT_LE(static_cast<std::size_t>(item), menu->items.size());
      const auto& chosen = menu->items[static_cast<std::size_t>(item - 1)];
      EXPECT_EQ(chosen.action, MenuAction::SetCommand) << item;
      EXPECT_EQ(chosen.command, command) << item;
    }
  }
  const CommandMenu* registers = MainProtocolTable().CommandMenuOf(31);
  EXPECT_EQ(registers->items[1].disabledForProtocol, 41);
}

TEST(MeterType, CodesFromTypeText) {
  EXPECT_EQ(ProtocolCodeOfType("310203"), 31);
  EXPECT_EQ(DataFormatOfType("310203"), 2);
  EXPECT_EQ(DataFormatOfType("3111"), 11);
  EXPECT_EQ(ProtocolCodeOfType("x1"), 0);
  EXPECT_EQ(DataFormatOfType("31"), 0);
}

struct AddressCase {
  int protocol;
  const char* address;
  const char* addressCode;
};

class MeterAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(MeterAddress, EncodesByProtocol) {
  const auto& c = GetParam();
  testsupport::Bench bench;
  bench.w.ProtocolCode = c.protocol;
  bench.w.ConMeterAddr = c.address;
  ConMeterAddr_Change(bench.w);
  EXPECT_EQ(bench.w.AddressCode, c.addressCode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeterAddress,
    ::testing::Values(AddressCase{11, "1", " 30 31"}, AddressCase{11, "5", " 30 35"},
                      AddressCase{11, "15", " 30 46"}, AddressCase{11, "16", " 31 30"},
                      AddressCase{12, "26", " 31 41"}, AddressCase{13, "255", " 46 46"},
                      AddressCase{11, "0", " 30 30"}, AddressCase{31, "10", "0A"},
                      AddressCase{31, "0", "00"}, AddressCase{21, "26", "1A"},
                      AddressCase{42, "255", "FF"}, AddressCase{41, "1", " 81 81"},
                      AddressCase{41, "100", " E4 E4"}, AddressCase{41, "127", " FF FF"},
                      AddressCase{41, "128", " 81 81"}, AddressCase{11, "256", " 31 30 30"},
                      AddressCase{12, "261", " 31 30 35"},
                      // Nothing in force: a one-byte form and an address
                      // beyond it, or a text that is no whole number.
                      AddressCase{31, "256", ""}, AddressCase{21, "300", ""}, AddressCase{42, "261", ""},
                      AddressCase{31, "", ""}, AddressCase{11, "", ""}, AddressCase{11, "1A", ""},
                      AddressCase{31, "abc", ""}, AddressCase{41, "-1", ""}, AddressCase{31, "1.5", ""}),
    [](const ::testing::TestParamInfo<AddressCase>& info) {
      std::string address = *info.param.address ? info.param.address : "Empty";
      for (char& c : address)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return "code" + std::to_string(info.param.protocol) + "_address" + address + "_" + std::to_string(info.index);
    });

TEST(MeterAddressFaults, OktavAboveRangeFallsBackToOne) {
  testsupport::Bench bench;
  bench.w.ProtocolCode = 41;
  bench.w.ConMeterAddr = "200";
  ConMeterAddr_Change(bench.w);
  EXPECT_EQ(bench.w.ConMeterAddr, "1");
  EXPECT_EQ(bench.w.AddressCode, " 81 81");
}

TEST(MeterAddress, ChangeEmptiesTheRequestList) {
  for (int code : {11, 31, 41, 99}) {
    testsupport::Bench bench;
    bench.w.ProtocolCode = code;
    bench.w.ConSendOutString0.List = {" 40 30 31"};
    ConMeterAddr_Change(bench.w);
    EXPECT_TRUE(bench.w.ConSendOutString0.List.empty()) << code;
  }
}

TEST(MakeCRCWord, AppendsTheProtocolsCheckCode) {
  struct Case {
    int protocol;
    const char* frame;
    const char* result;
  } cases[] = {
      {11, " 40 30 31 52 44", " 40 30 31 52 44 31 37"},
      {13, " 40 30 31 52 44", " 40 30 31 52 44 31 37"},
      {12, "40 30 31 52 44", " 40 30 31 52 44 46 37"},
      {42, "40 30", " 40 30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.protocol);
    testsupport::Bench bench;
    bench.w.ProtocolCode = c.protocol;
    std::string frame = c.frame;
    MakeCRCWord(bench.w, frame);
    EXPECT_EQ(frame, c.result);
  }
}

}  // namespace
}  // namespace protocol
