/*
 * Produces the texts and small reads and edits behind the settings page and the runtime parameter
 * view. Each function that reads or changes a meter's live fields holds the station lock through
 * LockOf for the whole call; name and code formatting takes no lock. Constants and values with a
 * write pending are shown with a trailing '*'.
 */
#include "views.h"

#include <algorithm>
#include <mutex>

#include "gbk.h"
#include "textformat.h"

namespace trellan {
namespace {

// The guard is returned by value, so the station lock is held until the caller's guard leaves
// scope.
std::lock_guard<std::mutex> LockOf(const ViewedMeter& viewed) { return std::lock_guard(viewed.Station.Lock); }

// A constant's value is its register code's last digit (4100 = 0x1004 and below).
std::string ConstantText(CMeter& meter, CMeterValue& value) {
  // Only for DeviceType 0 is the value refreshed from the code: 0x1004 shows "4.0000*".
  if (meter.DeviceType == 0) value.CurrentValue = value.RegisterCode & 0x0F;
  return Format("%.4f*", value.CurrentValue);
}

}  // namespace

std::string AttributeText(std::int32_t flags) {
  std::string text = (flags & kWritable) ? " 可读写" : " 只读";
  text += (flags & kFormula) ? " 带数值计算" : " ";
  text += (flags & kAlarm) ? " 带报警" : " ";
  return text;
}

std::string StationItemText(const CStation& station) {
  return Format("串口编号%02d", static_cast<int>(station.StationNumber));
}

std::string MeterItemText(const CMeter& meter) {
  return GbkToUtf8(meter.Name) + Format("(%02d)", static_cast<int>(meter.BusAddress));
}

std::vector<CMeterValue*> ParamViewValues(const ViewedMeter& viewed, bool showAll) {
  std::vector<CMeterValue*> values;
  const auto lock = LockOf(viewed);
  for (const auto& v : viewed.Meter.Values)
    if (showAll || (v->ValueFlags & kCollected)) values.push_back(v.get());
  return values;
}

std::string ParamNameText(const CMeterValue& value) {
  return GbkToUtf8(value.Comment.empty() ? value.Name : value.Name + "(" + value.Comment + ")");
}

std::string ParamCodeText(const CMeterValue& value) {
  return Format("%04X", static_cast<unsigned>(value.RegisterCode));
}

std::string ParamListValueText(const ViewedMeter& viewed, CMeterValue& value) {
  const auto lock = LockOf(viewed);
  // Codes below 4101 are constants.
  if (value.RegisterCode < 4101) return ConstantText(viewed.Meter, value);
  return Format("%.4f", value.CurrentValue);
}

std::string ParamRefreshText(const ViewedMeter& viewed, CMeterValue& value) {
  const auto lock = LockOf(viewed);
  std::string text;
  if ((value.ValueFlags & kWritePending) || value.RegisterCode <= 4100) {
    text = value.RegisterCode <= 4100 ? ConstantText(viewed.Meter, value) : Format("%.4f*", value.CurrentValue);
  } else if (viewed.Meter.DeviceType != kTypeQmNoValueWrite) {
    text = Format("%G", value.CurrentValue);
  } else if ((value.ValueFlags & kGroupMask) == 1) {
    text = Format("%.4f", value.CurrentValue);
  }
  // "123456.7891*" has 12 characters and becomes "123456.8".
  if (text.size() > 10) text = Format("%.1f", value.CurrentValue);
  return text;
}

double ParamCurrentValue(const ViewedMeter& viewed, const CMeterValue& value) {
  const auto lock = LockOf(viewed);
  return value.CurrentValue;
}

bool ParamWritable(const ViewedMeter& viewed, const CMeterValue& value) {
  const auto lock = LockOf(viewed);
  return (value.ValueFlags & kWritable) != 0;
}

bool MeterNeverAnswered(const ViewedMeter& viewed) {
  const auto lock = LockOf(viewed);
  return (viewed.Meter.MeterStatus & kNeverAnswered) != 0;
}

void RestartMeterReading(const ViewedMeter& viewed) {
  const auto lock = LockOf(viewed);
  // The meter's next read starts the cycle again at phase 1.
  viewed.Meter.RequestPhase = 1;
}

}  // namespace trellan
