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

// Runtime parameter view. The value texts read under the station lock.
std::vector<CMeterValue*> ParamViewValues(const CMeter& meter, bool showAll);
std::string ParamNameText(const CMeterValue& value);
std::string ParamCodeText(const CMeterValue& value);
std::string ParamListValueText(CMeter& meter, CMeterValue& value);
std::string ParamRefreshText(CMeter& meter, CMeterValue& value);
double ParamCurrentValue(const CMeter& meter, const CMeterValue& value);
bool ParamWritable(const CMeter& meter, const CMeterValue& value);
bool MeterNeverAnswered(const CMeter& meter);

}  // namespace trellan
