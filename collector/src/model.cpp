/*
 * Keeps the station, meter and value tree: each level owns its children through unique_ptr, and
 * adding a child sets its back pointer. DeleteMeter takes the meter's queued writes out under the
 * station lock before the meter and its values are destroyed, so no queued write is left pointing
 * at them.
 */
#include "model.h"

#include <algorithm>
#include <cstdio>

namespace trellan {

CMeterValue& CMeter::AddValue(std::unique_ptr<CMeterValue> value) {
  value->ParentMeter = this;
  Values.push_back(std::move(value));
  return *Values.back();
}

CMeterValue* CMeter::FindByRegister(std::int32_t code, bool skipConstants) const {
  for (const auto& v : Values) {
    if (skipConstants && IsConstantFlags(v->ValueFlags)) continue;
    // Only the register parts are compared, so codes that differ elsewhere match; the first match
    // wins.
    if (RegisterOf(v->RegisterCode) == RegisterOf(code)) return v.get();
  }
  return nullptr;
}

CMeter& CStation::AddMeter(std::unique_ptr<CMeter> meter) {
  meter->ParentStation = this;
  // The meter's address is unchanged by moving the unique_ptr, so these pointers stay valid once
  // it is stored.
  for (auto& v : meter->Values) v->ParentMeter = meter.get();
  Meters.push_back(std::move(meter));
  return *Meters.back();
}

bool CStation::IsQueued(const CMeterValue* value) const {
  return std::any_of(WriteQueue.begin(), WriteQueue.end(), [value](const QueuedWrite& w) { return w.Value == value; });
}

void CStation::DeleteMeter(const CMeter* meter, const std::function<void(const QueuedWrite&)>& dropped) {
  const auto found = std::find_if(Meters.begin(), Meters.end(),
                                  [meter](const auto& m) { return m.get() == meter; });
  if (found == Meters.end()) return;
  std::vector<QueuedWrite> taken;
  {
    std::lock_guard lock(Lock);
    std::erase_if(WriteQueue, [meter, &taken](const QueuedWrite& w) {
      if (w.Value->ParentMeter != meter) return false;
      taken.push_back(w);
      return true;
    });
  }
  if (dropped)
    for (const QueuedWrite& w : taken) dropped(w);
  if (CurrentMeter == meter) CurrentMeter = nullptr;
  Meters.erase(found);
  // Indexes after the erased meter shift, so the position is cleared.
  MeterPos = -1;
}

int CStation::CountStationValues() const {
  int count = 0;
  for (const auto& m : Meters) count += static_cast<int>(m->Values.size());
  return count;
}

std::string MeterDisplayName(const CMeter& meter, int stationNumber) {
  char tail[40];
  std::snprintf(tail, sizeof tail, "(%02d-%02d)", stationNumber, static_cast<int>(meter.BusAddress));
  return meter.Name + tail;
}

}  // namespace trellan
