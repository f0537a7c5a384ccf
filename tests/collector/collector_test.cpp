#include <gtest/gtest.h>

#include "builders.h"
#include "collector.h"

using namespace trellan;
using trellantest::MakeMeter;
using trellantest::MakeStation;

namespace {

// Station 10 with T1 at 0x1F (温度, 压力) and station 2 with one meter of one value.
void Fill(Collector& c) {
  auto s = MakeStation(10);
  s->AddMeter(MakeMeter(0, 0x1F, {{0x2010, 0x41, 0, "\xCE\xC2\xB6\xC8"}, {0x2011, 0x42, 0, "p"}}, "T1"));
  c.Stations.push_back(std::move(s));
  auto t = MakeStation(2);
  t->AddMeter(MakeMeter(0, 3, {{0x2010, 0x41, 0, "q"}}, "T2"));
  c.Stations.push_back(std::move(t));
}

}  // namespace

TEST(Collector, FlatIndexesLabelsAndValues) {
  Collector c;
  EXPECT_EQ(c.CountValues(), 0);
  EXPECT_EQ(c.GetValueLabel(0), "");
  EXPECT_EQ(c.GetValue(0), 0.0);
  Fill(c);
  EXPECT_EQ(c.CountValues(), 3);
  EXPECT_EQ(c.CountMeters(), 2);
  EXPECT_EQ(c.GetValueLabel(0), "\xD5\xBE" "A-T1(01F)-\xCE\xC2\xB6\xC8");
  EXPECT_EQ(c.GetValueLabel(2), "\xD5\xBE" "2-T2(003)-q");
  EXPECT_EQ(c.GetValueLabel(3), "");
  EXPECT_EQ(c.GetValueLabel(-1), "");
  EXPECT_EQ(c.FindMeterByIndex(1)->meter->Name, "T2");
  EXPECT_FALSE(c.FindMeterByIndex(2));
  EXPECT_EQ(MeterDisplayName(*c.FindMeterByIndex(0)->meter, 10), "T1(10-31)");

  // Never answered: 9999 whatever is stored; SaveValue shows once answered.
  EXPECT_EQ(c.SaveValue(1, 42.5), 0);
  EXPECT_EQ(c.GetValue(1), kNoData);
  c.Stations[0]->Meters[0]->MeterStatus = kAnswered;
  EXPECT_EQ(c.GetValue(1), 42.5);
  EXPECT_EQ(c.SaveValue(3, 1), -1);
}

TEST(Collector, AWriteThatQueuesNothingSaysSo) {
  Collector c;
  Fill(c);
  EXPECT_EQ(c.Write(0, 5), 0);  // not collecting
  EXPECT_EQ(c.Write(9, 5), 0);  // no such value
  EXPECT_TRUE(c.Stations[0]->WriteQueue.empty());

  // The parameter view's send queues pending writes whatever the state.
  CMeter& meter = *c.Stations[0]->Meters[0];
  meter.Values[1]->ValueFlags |= kWritePending;
  meter.Values[1]->CurrentValue = 4;
  c.QueueMeterWrites(meter);
  ASSERT_EQ(c.Stations[0]->WriteQueue.size(), 1u);
  EXPECT_EQ(c.Stations[0]->WriteQueue.front().Value, meter.Values[1].get());
  EXPECT_EQ(c.Stations[0]->WriteQueue.front().Wanted, 4);
}
