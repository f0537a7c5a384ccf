// The texts and edits behind the settings page and the runtime parameter
// view, free of any widget. Texts are UTF-8.
#pragma once

#include <string>
#include <vector>

#include "collector.h"

namespace trellan {

// Settings page.
std::string AttributeText(std::int32_t flags);         // " 可读写 带数值计算 带报警"
std::string StationItemText(const CStation& station);  // "串口编号%02d"
std::string MeterItemText(const CMeter& meter);        // "%s(%02d)"

// Runtime parameter view. The meter it shows and the station whose lock
// guards the meter's readings are found together under the collector's
// lock when the view opens: a restart rewrites the meter's ParentStation
// while the view stays open, so the view never reads that pointer.
struct ViewedMeter {
  CStation& Station;
  CMeter& Meter;
};

// The value texts and reads take the station lock.
std::vector<CMeterValue*> ParamViewValues(const ViewedMeter& viewed, bool showAll);
std::string ParamNameText(const CMeterValue& value);
std::string ParamCodeText(const CMeterValue& value);
std::string ParamListValueText(const ViewedMeter& viewed, CMeterValue& value);
std::string ParamRefreshText(const ViewedMeter& viewed, CMeterValue& value);
double ParamCurrentValue(const ViewedMeter& viewed, const CMeterValue& value);
bool ParamWritable(const ViewedMeter& viewed, const CMeterValue& value);
bool MeterNeverAnswered(const ViewedMeter& viewed);
// "显示全部数据": the meter's next read starts again with the first group.
void RestartMeterReading(const ViewedMeter& viewed);

}  // namespace trellan
