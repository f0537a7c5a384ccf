#include "collector.h"

#include "engine.h"
#include "replies.h"
#include "textformat.h"

namespace trellan {

Collector::~Collector() { StopCollection(); }

void Collector::StartCollection() {
  if (collecting_) return;
  for (auto& s : Stations) {
    s->Port.OpenPort();  // a port that fails to open leaves its meters at 9999
    s->RequestTime = 0;
    s->ReplyStatus = 2;
    s->ExchangeMode = 1;
    s->LinkUp = 1;
  }
  for (auto& s : Stations) {
    s->StopEvent.Reset();
    s->StoppedEvent.Reset();
    for (auto& m : s->Meters) {
      m->ParentStation = s.get();
      for (auto& v : m->Values) {
        v->ParentMeter = m.get();
        allValues_.push_back({s.get(), m.get(), v.get()});
      }
    }
    try {
      s->Worker = std::thread(StationThreadProc, s.get(), &Shared);
    } catch (const std::system_error&) {
      s->StoppedEvent.Set();  // no thread: this station is not polled
    }
  }
  collecting_ = true;
}

void Collector::StopCollection() {
  if (!collecting_) return;
  for (auto& s : Stations) s->StopEvent.Set();
  for (auto& s : Stations) {
    s->StoppedEvent.Wait();
    if (s->Worker.joinable()) s->Worker.join();
    s->Port.ClosePort();
    for (auto& m : s->Meters) {
      if (MeterView* view = m->ParamDialog) {
        m->ParamDialog = nullptr;
        view->CloseView();
      }
    }
  }
  allValues_.clear();
  collecting_ = false;
}

int Collector::CountValues() const {
  int count = 0;
  for (const auto& s : Stations) count += s->CountStationValues();
  return count;
}

int Collector::CountMeters() const {
  int count = 0;
  for (const auto& s : Stations) count += static_cast<int>(s->Meters.size());
  return count;
}

std::optional<ValueRef> Collector::FindValueByIndex(int index) const {
  if (index < 0) return std::nullopt;
  if (!allValues_.empty()) {
    if (static_cast<std::size_t>(index) >= allValues_.size()) return std::nullopt;
    return allValues_[static_cast<std::size_t>(index)];
  }
  for (const auto& s : Stations) {
    for (const auto& m : s->Meters) {
      const int count = static_cast<int>(m->Values.size());
      if (index < count) return ValueRef{s.get(), m.get(), m->Values[static_cast<std::size_t>(index)].get()};
      index -= count;
    }
  }
  return std::nullopt;
}

std::optional<MeterRef> Collector::FindMeterByIndex(int index) const {
  if (index < 0) return std::nullopt;
  for (const auto& s : Stations) {
    const int count = static_cast<int>(s->Meters.size());
    if (index < count) return MeterRef{s.get(), s->Meters[static_cast<std::size_t>(index)].get()};
    index -= count;
  }
  return std::nullopt;
}

std::string Collector::GetValueLabel(int index) const {
  const auto ref = FindValueByIndex(index);
  if (!ref) return {};
  // "站" in code page 936 is D5 BE.
  return Format("\xD5\xBE%X-", static_cast<unsigned>(ref->station->StationNumber)) + ref->meter->Name +
         Format("(%03X)-", static_cast<unsigned>(ref->meter->BusAddress)) + ref->value->Name;
}

double Collector::GetValue(int index) const {
  const auto ref = FindValueByIndex(index);
  if (!ref) return 0.0;
  std::lock_guard lock(ref->station->Lock);
  if (ref->meter->MeterStatus & kNeverAnswered) return kNoData;
  return ref->value->CurrentValue;
}

int Collector::SaveValue(int index, double value) {
  const auto ref = FindValueByIndex(index);
  if (!ref) return -1;
  std::lock_guard lock(ref->station->Lock);
  ref->value->CurrentValue = value;
  return 0;
}

int Collector::Write(int index, double value) {
  const auto ref = FindValueByIndex(index);
  if (!ref) return 0;
  QueueWrite(*ref, value);
  return 1;
}

void Collector::QueueWrite(const ValueRef& ref, double value) {
  if (!collecting_ || ref.station->LinkUp == 0) return;
  std::lock_guard lock(ref.station->Lock);
  ref.value->ValueFlags |= kWritePending;
  SetValue(*ref.value, value, false);
  ref.station->WriteQueue.push_back(ref.value);
}

void Collector::QueueMeterWrites(CMeter& meter) {
  CStation* station = meter.ParentStation;
  if (station == nullptr) return;
  std::lock_guard lock(station->Lock);
  for (auto& v : meter.Values) {
    // A constant (high nibble 0xB0, or 0xF0 when collected) carries the
    // pending bit in its flags but is no register of the meter: it has no
    // frame and is never written.
    if ((v->ValueFlags & kWritePending) && (v->ValueFlags & kConstant) != kConstant) {
      v->ParentMeter = &meter;
      station->WriteQueue.push_back(v.get());
    }
  }
}

bool Collector::SaveSetting(const std::string& path) const {
  return SaveConfigurationFile(path, Stations);
}

LoadResult Collector::LoadSetting(const std::string& path) {
  return LoadConfigurationFile(path, Stations);
}

}  // namespace trellan
