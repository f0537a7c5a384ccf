// Address cells that hold no whole address: the width digit alone (QM.Dev's
// "1 P 2" imports as width 2 and no address), nothing, or digits that are no
// register. Such a row is passed like an empty row: no read or write frame
// names it, and nothing throws out of a builder or decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edition_routines.h"
#include "editiongrid.h"
#include "pollcommands.h"

namespace testsupport {
namespace {

struct ShortCellCase {
  const char* typeCode;
  const char* cell;
};
void PrintTo(const ShortCellCase& c, std::ostream* os) { *os << c.typeCode << " \"" << c.cell << "\""; }

class EditionShortAddressCell : public testing::TestWithParam<ShortCellCase> {};

// Row 6 holds the short cell, row 7 a word at 012. LRC of 01 03 00 12 00 01:
// 0x100 - 0x17 = E9. The second variant's sum of "01031200" is 0x187, and a
// word row's count is 0 there.
TEST_P(EditionShortAddressCell, IsPassedForTheNextRow) {
  const auto& c = GetParam();
  const bool second = std::string(c.typeCode) != "203";
  const std::string expected = second ? ":0103120087\r\n" : ":010300120001E9\r\n";
  for (int command : {10, 60}) {
    SCOPED_TRACE(command);
    EditionBench b(flowedition::ModBusAsciiOption);
    FillEditionGrid(b.w, {{"短", c.cell, "R"}, {"字", "2012", "R"}}, 6);
    b.w.MeterTypeCode = c.typeCode;
    b.w.CommandCode = command;
    b.w.CurrentRow = 6;
    ASSERT_NO_THROW(protocol::BuildRequestFor(b.w));
    EXPECT_EQ(b.w.RequestText, Frame(expected));
    EXPECT_EQ(b.w.AskedRow, 7);
  }
}

// A meter whose only row has no address sends nothing.
TEST_P(EditionShortAddressCell, AloneGivesNoFrame) {
  const auto& c = GetParam();
  EditionBench b(flowedition::ModBusAsciiOption);
  FillEditionGrid(b.w, {{"短", c.cell, "R"}}, 6);
  b.w.MeterTypeCode = c.typeCode;
  b.w.CommandCode = 10;
  b.w.RequestText = Frame("stale");
  ASSERT_NO_THROW(protocol::BuildRequestFor(b.w));
  EXPECT_EQ(b.w.RequestText, "");
}

std::vector<ShortCellCase> ShortCells() {
  std::vector<ShortCellCase> cases;
  for (const char* type : {"203", "213", "223"})
    for (const char* cell : {"2", "8", ""}) cases.push_back({type, cell});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Option2, EditionShortAddressCell, testing::ValuesIn(ShortCells()));

// Every option, command and position of the cycle, with rows whose cell
// names no register among rows that do: nothing throws, no read asks a row
// of one character or none, no write goes out for any of them, and replies
// decode around them.
TEST(EditionAddressCells, NoBuilderOrDecoderThrowsAndNoFrameNamesARowWithoutAddress) {
  const std::vector<std::string> noAddress = {"2", "8", "", "0", "G", "2G12", "21234", "2 12"};
  const std::vector<std::string> replies = {"",
                                           " 01 03 04 00 00 00 64 FB D8",
                                           Frame("@01RE1234567890AB16\r"),
                                           Frame(":0103040000006495\r\n"),
                                           " 19 00 23 00 05 06 F6 FF 49 05",
                                           " 01"};
  for (int option = 0; option < flowedition::kOptionCount; ++option)
    for (const char* type : {"303", "313"})
      for (const auto& cell : noAddress) {
        SCOPED_TRACE(testing::Message() << "option " << option << " type " << type << " cell \"" << cell << "\"");
        EditionBench b(option);
        // Rows 6 and 10 name no register; 7, 8 and 11 do.
        FillEditionGrid(b.w, {{"A", cell, "R"}, {"B", "2012", "R"}, {"C", "2013", "R"}, {"D", "", ""},
                              {"E", cell, "RW"}, {"F", "2105", "RW"}},
                        6);
        b.w.Grid.SetRows(13);
        b.w.FirstParamRow = 1;
        b.w.MeterTypeCode = type;
        for (const protocol::PollCommand command :
             std::initializer_list<protocol::PollCommand>{10, 31, 40, 50, 60, testsupport::Searching(10)})
          for (int from = 0; from <= 13; ++from) {
            b.w.CommandCode = command;
            b.w.CurrentRow = from;
            b.w.CommState = protocol::kCommNextPoll;
            b.w.RequestText.clear();
            ASSERT_NO_THROW(protocol::BuildRequestFor(b.w)) << command << " from " << from;
            if (cell.size() <= 1 && !b.w.RequestText.empty() && b.w.FrameBuilt) {
              for (int r = b.w.AskedRow; r < b.w.AskedRow + b.w.AskedRows; ++r)
                EXPECT_FALSE(r == 6 || r == 10) << command << " from " << from << ": " << b.w.RequestText;
            }
            for (const auto& reply : replies) {
              b.w.CurrentRow = from;
              b.w.ReplyText = reply;
              b.w.CommState = reply.empty() ? protocol::kCommWaiting : protocol::kCommNextPoll;
              ASSERT_NO_THROW(protocol::CheckReplyFor(b.w)) << command << " from " << from << " reply " << reply;
            }
          }
        for (int row : {6, 10}) {
          b.w.Grid.SetRow(row);
          b.w.InputText = {"1", true};
          b.w.RequestText = Frame("stale");
          bool writable = false;
          ASSERT_NO_THROW(writable = protocol::BuildWriteFor(b.w));
          if (writable) {
            EXPECT_EQ(b.w.RequestText, "");
          }
        }
      }
}

}  // namespace
}  // namespace testsupport
