/*
 * Tests what the parameter view and the settings page compute without opening windows. It covers
 * the texts of listed and refreshed values, and the write queue that ModifyValue fills. It also
 * covers the draft copy the settings page edits and then applies back onto the live stations. It
 * ends with the communication test's requests, exchange waits and profile file. Fixtures come from
 * the shared builders, and files go to scratch folders, so each test starts without a profile.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "builders.h"
#include "commtest.h"
#include "configdraft.h"
#include "fakeline.h"
#include "scratchdir.h"
#include "views.h"

using namespace trellan;
using trellantest::MakeMeter;
using trellantest::MakeStation;

TEST(ParamViewTexts, ListAndRefreshRules) {
  auto station = MakeStation(1);
  CMeter& meter = station->AddMeter(MakeMeter(0, 1, {{0x0003, 0xB0}, {0x2010, 0x41}, {0x2011, 0x42}, {0x2012, 0x02}}));
  const ViewedMeter viewed{*station, meter};
  // The flag widens the list from two of the meter's four values to all four.
  EXPECT_EQ(ParamViewValues(viewed, false).size(), 2u);
  EXPECT_EQ(ParamViewValues(viewed, true).size(), 4u);
  // Listing the constant formats it with four decimals and a star, and leaves its CurrentValue at
  // 3.
  EXPECT_EQ(ParamListValueText(viewed, *meter.Values[0]), "3.0000*");
  EXPECT_EQ(meter.Values[0]->CurrentValue, 3);
  // The list text always has four decimals, while the refresh text varies with the value. For
  // example, 123456.789 refreshes as 123457 with no decimals, while -1.5 keeps one.
  struct Case {
    double value;
    const char* listed;
    const char* refreshed;
  } cases[] = {
      {123456.789, "123456.7890", "123457"},
      {12345678901, "12345678901.0000", "12345678901.0"},
      {-1.5, "-1.5000", "-1.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    meter.Values[1]->CurrentValue = c.value;
    EXPECT_EQ(ParamListValueText(viewed, *meter.Values[1]), c.listed);
    EXPECT_EQ(ParamRefreshText(viewed, *meter.Values[1]), c.refreshed);
  }
  meter.Values[1]->ValueFlags |= kWritePending;
  // Once a write is pending, the refresh text takes the list form with a star.
  EXPECT_EQ(ParamRefreshText(viewed, *meter.Values[1]), "-1.5000*");
  meter.Values[1]->Comment = "c";
  // The name text appends the comment in parentheses.
  EXPECT_EQ(ParamNameText(*meter.Values[1]), "v(c)");
  EXPECT_EQ(ParamCodeText(*meter.Values[2]), "2011");
}

TEST(ParamViewModify, QueuesEveryPendingWriteOfTheMeterOnce) {
  Collector c;
  c.Stations.push_back(MakeStation(1));
  CMeter& meter = c.Stations[0]->AddMeter(MakeMeter(0, 1, {{0x2010, 0x41}, {0x2011, 0x41}, {0x1002, 0xB0}}));
  // A snapshot of the station's write queue as value and wanted-number pairs, so the whole queue
  // can be compared at once.
  auto queued = [&] {
    std::vector<std::pair<CMeterValue*, double>> out;
    for (const auto& w : c.Stations[0]->WriteQueue) out.emplace_back(w.Value, w.Wanted);
    return out;
  };
  // Values[1] is already waiting with 7, so modifying Values[0] must queue both.
  meter.Values[1]->ValueFlags |= kWritePending;
  meter.Values[1]->CurrentValue = 7;
  // The modify sets Values[0]'s CurrentValue to 12.5 and queues every pending value of the meter,
  // with Values[0] first.
  c.ModifyValue(meter, meter.Values[0].get(), 12.5);
  EXPECT_EQ(meter.Values[0]->CurrentValue, 12.5);
  using Queue = std::vector<std::pair<CMeterValue*, double>>;
  EXPECT_EQ(queued(), (Queue{{meter.Values[0].get(), 12.5}, {meter.Values[1].get(), 7}}));  // not the constant
  // A second send, with or without a value selected, writes each value once;
  // a new value for one still waiting replaces it.
  c.ModifyValue(meter, nullptr, 0);
  // The queue keeps two entries: Values[0]'s wanted number is replaced by 13 in place, and the
  // order holds.
  c.ModifyValue(meter, meter.Values[0].get(), 13);
  EXPECT_EQ(queued(), (Queue{{meter.Values[0].get(), 13}, {meter.Values[1].get(), 7}}));
  // A constant keeps its mark and is never queued.
  c.ModifyValue(meter, meter.Values[2].get(), 5);
  // 0xB0 is unchanged, so no pending mark was added to the constant.
  EXPECT_EQ(meter.Values[2]->ValueFlags, 0xB0);
  EXPECT_EQ(queued().size(), 2u);
}

TEST(SettingsPageTexts, AttributesItemsAndStations) {
  EXPECT_EQ(AttributeText(0x41), " 可读写  ");
  EXPECT_EQ(AttributeText(0x42 | kFormula | kAlarm), " 只读 带数值计算 带报警");
  StationList live;
  live.push_back(MakeStation(1));
  live.push_back(MakeStation(5));
  live[0]->AddMeter(MakeMeter(0, 12, {}, "\xCE\xC2"));
  // The draft copies the live stations, so the calls below change only the copy.
  ConfigDraft draft(live);
  bool created = false;
  // No station numbered 3 exists, so one is added and created reports it.
  CStation& three = draft.FindOrAddStation(3, &created);
  EXPECT_TRUE(created);
  // The station number is shown with two digits.
  EXPECT_EQ(StationItemText(three), "串口编号03");
  // An existing number returns the draft's own station and reports nothing created.
  EXPECT_EQ(&draft.FindOrAddStation(1, &created), draft.Stations[0].get());
  EXPECT_FALSE(created);
  // The meter text is its name followed by its bus address 12 in parentheses.
  EXPECT_EQ(MeterItemText(*draft.Stations[0]->Meters[0]), "温(12)");
  // Stations without meters are dropped: the added 3 and the empty 5 go, and only 1 remains.
  draft.RemoveEmptyStations();
  ASSERT_EQ(draft.Stations.size(), 1u);
  EXPECT_EQ(draft.Stations[0]->StationNumber, 1);
}

// The page's result goes back into the live configuration: edited objects
// keep their readings and queued writes, removed ones go, added ones come,
// and stations loaded while the page was open stay.
TEST(SettingsPageDraft, AppliesThePagesEditsToTheLiveObjects) {
  StationList live;
  live.push_back(MakeStation(1));
  CMeter& kept = live[0]->AddMeter(MakeMeter(0, 2, {{0x2010, 0x41, 0, "a"}, {0x2011, 0x42, 0, "b"}}, "KEPT"));
  CMeter& gone = live[0]->AddMeter(MakeMeter(0, 3, {{0x2010, 0x41}}, "GONE"));
  live.push_back(MakeStation(2));
  live[1]->AddMeter(MakeMeter(0, 4, {{0x2010, 0x41}}, "EMPTIED"));
  CStation* one = live[0].get();
  CMeterValue* a = kept.Values[0].get();
  a->CurrentValue = 12.5;
  a->ValueFlags |= kWritePending;
  one->WriteQueue.push_back({a, 7});
  // Writes are queued for a kept value and for a meter the page will delete.
  one->WriteQueue.push_back({gone.Values[0].get(), 8});

  ConfigDraft draft(live);
  ASSERT_EQ(draft.Stations.size(), 2u);
  CStation& copy = *draft.Stations[0];
  ASSERT_EQ(copy.Meters.size(), 2u);
  EXPECT_NE(copy.Meters[0].get(), &kept);  // the page edits copies
  copy.Meters[0]->BusAddress = 9;
  CMeterValue& b = *copy.Meters[0]->Values[1];
  // XOR flips two flags, so the check after ApplyTo can require those exact bits.
  b.ValueFlags ^= kCollected | kFormula;
  b.CoefB = 2.5;
  b.Comment = "c";
  copy.Port.Settings.BaudIndex = 3;
  // The meter deleted in the draft must take its queued write with it when the draft is applied.
  draft.DeleteMeter(copy, copy.Meters[1].get());
  copy.AddMeter(MakeMeter(0, 5, {{0x2010, 0x41}}, "NEW"));
  // Station 2 is left empty here, so RemoveEmptyStations drops it.
  draft.DeleteMeter(*draft.Stations[1], draft.Stations[1]->Meters[0].get());
  // Passing nullptr for the created report is accepted.
  draft.FindOrAddStation(3, nullptr).AddMeter(MakeMeter(0, 6, {{0x2010, 0x41}}, "THIRD"));
  draft.RemoveEmptyStations();

  // Meanwhile the host loads another configuration, and the worker sends
  // the queued write of a.
  live.push_back(MakeStation(7));
  live[2]->AddMeter(MakeMeter(0, 8, {{0x2010, 0x41}}, "LOADED"));
  // This stands for the worker sending a's write while the page is open.
  a->ValueFlags &= ~kWritePending;

  // ApplyTo matches the draft's objects back to the live ones they came from. The live pointers
  // one, kept and a therefore still name the same objects afterwards.
  draft.ApplyTo(live);
  ASSERT_EQ(live.size(), 3u);
  EXPECT_EQ(live[0].get(), one);
  EXPECT_EQ(one->Port.Settings.BaudIndex, 3);
  ASSERT_EQ(one->Meters.size(), 2u);
  EXPECT_EQ(one->Meters[0].get(), &kept);
  EXPECT_EQ(kept.BusAddress, 9);
  EXPECT_EQ(a->CurrentValue, 12.5);
  EXPECT_EQ(a->ValueFlags, 0x41);  // sent meanwhile: the page's copy of the mark does not come back
  EXPECT_EQ(kept.Values[1]->ValueFlags, 0x42 ^ (kCollected | kFormula));
  EXPECT_EQ(kept.Values[1]->CoefB, 2.5);
  EXPECT_EQ(kept.Values[1]->Comment, "c");
  EXPECT_EQ(one->Meters[1]->Name, "NEW");
  // The added meter belongs to the live station, not to the draft's copy.
  EXPECT_EQ(one->Meters[1]->ParentStation, one);
  ASSERT_EQ(one->WriteQueue.size(), 1u);  // the deleted meter's write went with it
  EXPECT_EQ(one->WriteQueue.front().Value, a);
  // Station 3 takes the place of the removed station 2, and station 7, loaded meanwhile, stays
  // after it.
  EXPECT_EQ(live[1]->StationNumber, 3);
  EXPECT_EQ(live[1]->Meters[0]->ParentStation, live[1].get());
  EXPECT_EQ(live[2]->StationNumber, 7);
}

TEST(CommunicationTest, RequestsControllerFrameAndExchange) {
  // The first argument picks the protocol: 0 gives QM text, 1 gives RTU bytes plus a display line,
  // and 2 gives Modbus-ASCII.
  EXPECT_EQ(BuildTestRequest(0, 1).bytes, "@01RD17\r");
  const auto rtu = BuildTestRequest(1, 1);
  // These are the same bytes and check code as the CRC example in the request tests.
  EXPECT_EQ(rtu.bytes, std::string("\x01\x03\x00\x00\x00\x02\xC4\x0B", 8));
  EXPECT_EQ(rtu.display, "01 03 00 00 00 02 C4 0B ");
  EXPECT_EQ(BuildTestRequest(2, 1).bytes, ":010300000002FA\r\n");
  // The address is written in upper-case hex.
  EXPECT_EQ(BuildTestRequest(2, 0x1A).bytes.substr(0, 3), ":1A");

  std::ostringstream table;
  // A table of 64 lines, each "ABCDEFG" followed by its index.
  for (int i = 0; i < 64; ++i) table << "ABCDEFG" << i << "\r\n";
  std::istringstream full(table.str());
  const auto frame = ControllerTypeFrame(full);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->size(), 401u + 3u);
  EXPECT_EQ(frame->substr(0, 23), "@WW000000012000C0ABCDEF");
  std::istringstream shortTable("ABCDEF\nABC\n");
  // A table of two lines yields no frame.
  EXPECT_FALSE(ControllerTypeFrame(shortTable));

  trellantest::FakeLine line;
  // The fake line answers in two chunks of 4 and 5 bytes, so the exchange must join them into 9.
  line.Respond = [](const std::string&) {
    return std::vector<std::string>{std::string("\x01\x03\x04\x00", 4), std::string("\x64\xFF\xFF\xBA\x5C", 5)};
  };
  int waited = 0;
  // The wait callback adds up the milliseconds instead of sleeping, so the test can check the
  // waits without taking the time.
  const auto exchange = ExchangeTest(line, rtu.bytes, [&](int ms) { waited += ms; });
  EXPECT_EQ(exchange.reply.size(), 9u);
  // Kind 1's display shows the last five of the nine reply bytes.
  EXPECT_EQ(TestReplyDisplay(1, exchange), "64 FF FF BA 5C ");
  // That is 600 ms in all: one 300 ms wait and three of 100 ms.
  EXPECT_EQ(waited, 300 + 3 * 100);

  const testsupport::ScratchDir scratch("trellan_profile");
  const auto path = scratch.Path() / "Trellan.INI";
  {
    ProfileFile profile(path.string());
    // Without a profile file, the defaults come back: port COM2, baud index 2.
    EXPECT_EQ(LoadTestSettings(profile).PortName, "COM2");
    EXPECT_EQ(LoadTestSettings(profile).BaudIndex, 2);
    EXPECT_TRUE(SaveTestSettings(profile, {"COM7", 31, 5, 0, 2, 1}));
    // The second save overwrites the keys of the first.
    EXPECT_TRUE(SaveTestSettings(profile, {"COM8", 32, 5, 0, 2, 1}));
  }
  // A fresh ProfileFile rereads the file from disk.
  const TestSettings back = LoadTestSettings(ProfileFile(path.string()));
  EXPECT_EQ(back.PortName, "COM8");
  EXPECT_EQ(back.Address, 32);
  EXPECT_EQ(back.ParityIndex, 2);
}

TEST(CommunicationTest, TheProfileIsInCodePage936BothWays) {
  const testsupport::ScratchDir scratch("trellan_gbk");
  const auto path = scratch.Path() / "Trellan.INI";
  const std::string section = "[\xB2\xC9\xBC\xAF\xC6\xF7]\r\n";  // 采集器
  // The section and keys are written as GBK bytes with CRLF line ends, as the test below expects
  // them to stay.
  std::ofstream(path, std::ios::binary) << section << "\xB6\xCB\xBF\xDA=COM3\r\n\xD5\xBE\xBA\xC5=7\r\n";
  ProfileFile profile(path.string());
  TestSettings s = LoadTestSettings(profile);
  EXPECT_EQ(s.PortName, "COM3");
  EXPECT_EQ(s.Address, 7);
  s.Address = 9;
  ASSERT_TRUE(SaveTestSettings(profile, s));
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The section header is still first and still in GBK bytes.
  EXPECT_EQ(bytes.rfind(section, 0), 0u) << bytes;
  // The new address is saved under the same GBK key.
  EXPECT_NE(bytes.find("\xD5\xBE\xBA\xC5=9"), std::string::npos);
  EXPECT_EQ(bytes.find("\xE7\xAB\x99"), std::string::npos);  // no UTF-8 站
}

// Lines the dialog does not set stay byte for byte: bytes that are no GBK
// text (80 FF A1, as another program may have left them), a line ended by LF
// alone, and a last line without an end.
TEST(CommunicationTest, TheProfileKeepsTheLinesItDoesNotSet) {
  const testsupport::ScratchDir scratch("trellan_bytes");
  const auto path = scratch.Path() / "Trellan.INI";
  const std::string head = "[Host]\r\nnote=\x80\xFF\xA1\r\nunix=line\n";
  const std::string section = "[\xB2\xC9\xBC\xAF\xC6\xF7]\r\n";  // 采集器
  const std::string tail = "[Other]\r\nlast=\x81\x7F";
  std::ofstream(path, std::ios::binary) << head << section << "\xD5\xBE\xBA\xC5=7\r\n" << tail;
  ProfileFile profile(path.string());
  TestSettings s = LoadTestSettings(profile);
  s.Address = 9;
  ASSERT_TRUE(SaveTestSettings(profile, s));
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Everything up to and including the changed line is byte for byte what was written, apart from
  // the new address.
  EXPECT_EQ(bytes.rfind(head + section + "\xD5\xBE\xBA\xC5=9\r\n", 0), 0u) << bytes;
  // The last section, without a line end, follows intact after a CRLF.
  EXPECT_NE(bytes.find("\r\n" + tail), std::string::npos) << bytes;
  // The saved address reads back as 9.
  EXPECT_EQ(LoadTestSettings(ProfileFile(path.string())).Address, 9);
}
