#include "collector.h"

#include <cstdio>

#include "engine.h"
#include "replies.h"
#include "requests.h"
#include "textformat.h"

namespace trellan {

// Unloading: the stop sends what waits on running lines; writes queued
// while stopped (the parameter view's) have no line to go out on.
Collector::~Collector() {
  StopCollection();
  DropQueuedWrites();
}

void Collector::DropQueuedWrites() {
  for (auto& s : Stations) {
    std::deque<QueuedWrite> queue;
    {
      std::lock_guard lock(s->Lock);
      queue.swap(s->WriteQueue);
    }
    for (const QueuedWrite& w : queue) DropWrite(*s, w, Shared);
  }
}

void Collector::Forget() {
  const auto lock = Hold();
  StopCollection();
  DropQueuedWrites();
  Stations.clear();
  Shared.Status.Set("");
  Shared.Type301Decimals = 0;
}

bool Collector::IsCollecting() const {
  const auto lock = Hold();
  return collecting_;
}

void Collector::StartCollection() {
  const auto lock = Hold();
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
  const auto lock = Hold();
  if (!collecting_) return;
  for (auto& s : Stations) s->StopEvent.Set();
  for (auto& s : Stations) {
    s->StoppedEvent.Wait();
    if (s->Worker.joinable()) s->Worker.join();
    s->Port.ClosePort();
  }
  allValues_.clear();
  collecting_ = false;
}

int Collector::CountValues() const {
  const auto lock = Hold();
  int count = 0;
  for (const auto& s : Stations) count += s->CountStationValues();
  return count;
}

int Collector::CountMeters() const {
  const auto lock = Hold();
  int count = 0;
  for (const auto& s : Stations) count += static_cast<int>(s->Meters.size());
  return count;
}

std::optional<ValueRef> Collector::FindValueByIndex(int index) const {
  const auto lock = Hold();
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
  const auto lock = Hold();
  if (index < 0) return std::nullopt;
  for (const auto& s : Stations) {
    const int count = static_cast<int>(s->Meters.size());
    if (index < count) return MeterRef{s.get(), s->Meters[static_cast<std::size_t>(index)].get()};
    index -= count;
  }
  return std::nullopt;
}

std::string Collector::GetValueLabel(int index) const {
  const auto lock = Hold();
  const auto ref = FindValueByIndex(index);
  if (!ref) return {};
  // "站" in code page 936 is D5 BE.
  return Format("\xD5\xBE%X-", static_cast<unsigned>(ref->station->StationNumber)) + ref->meter->Name +
         Format("(%03X)-", static_cast<unsigned>(ref->meter->BusAddress)) + ref->value->Name;
}

double Collector::GetValue(int index) const {
  const auto lock = Hold();
  const auto ref = FindValueByIndex(index);
  if (!ref) return 0.0;
  std::lock_guard stationLock(ref->station->Lock);
  if (ref->meter->MeterStatus & kNeverAnswered) return kNoData;
  return ref->value->CurrentValue;
}

int Collector::SaveValue(int index, double value) {
  const auto lock = Hold();
  const auto ref = FindValueByIndex(index);
  if (!ref) return -1;
  std::lock_guard stationLock(ref->station->Lock);
  ref->value->CurrentValue = value;
  return 0;
}

int Collector::Write(int index, double value) {
  const auto lock = Hold();
  const auto ref = FindValueByIndex(index);
  // A line that did not open takes no write: the host learns it now.
  if (!ref || !collecting_ || ref->station->LinkUp == 0 || !ref->station->Port.IsOpen()) return 0;
  return QueueWrite(*ref, value) ? 1 : 0;
}

bool Collector::QueueWrite(const ValueRef& ref, double value) {
  std::lock_guard lock(ref.station->Lock);
  // Refused now rather than dropped by the worker: the host learns it.
  if (!EncodeWrite(*ref.meter, *ref.value, value, Shared.Type301Decimals)) return false;
  ref.value->ValueFlags |= kWritePending;
  SetValue(*ref.value, value, false);
  ref.station->WriteQueue.push_back({ref.value, value});
  return true;
}

void Collector::QueueMeterWrites(CMeter& meter) {
  const auto hold = Hold();
  CStation* station = meter.ParentStation;
  if (station == nullptr) return;
  std::lock_guard lock(station->Lock);
  for (auto& v : meter.Values) {
    // A constant (high nibble 0xB0, or 0xF0 when collected) carries the
    // pending bit in its flags but is no register of the meter: it has no
    // frame and is never written. A value already queued is written once.
    if ((v->ValueFlags & kWritePending) && !HasConstantMark(v->ValueFlags) && !station->IsQueued(v.get())) {
      v->ParentMeter = &meter;
      station->WriteQueue.push_back({v.get(), v->CurrentValue});
    }
  }
}

void Collector::ModifyValue(CMeter& meter, CMeterValue* value, double x) {
  const auto hold = Hold();
  if (value != nullptr) {
    CStation* station = meter.ParentStation;
    std::unique_lock<std::mutex> lock;
    // The flags are the worker's too (a write it takes clears the mark):
    // tested under the station lock.
    if (station != nullptr) lock = std::unique_lock(station->Lock);
    if (!HasConstantMark(value->ValueFlags)) {
      value->ValueFlags |= kWritePending;
      SetValue(*value, x, false);
      if (station != nullptr) {
        for (auto& w : station->WriteQueue)
          if (w.Value == value) w.Wanted = x;
      }
    }
  }
  QueueMeterWrites(meter);
}

ConfigDraft Collector::TakeDraft() const {
  const auto lock = Hold();
  return ConfigDraft(Stations);
}

bool Collector::ApplyDraft(ConfigDraft& draft) {
  const auto lock = Hold();
  if (collecting_) return false;
  draft.ApplyTo(Stations, [this](const CStation& station, const QueuedWrite& w) {
    // Its meter goes with it: only told, nothing to put back.
    const std::string text = DroppedWriteText(station, w);
    if (Shared.DroppedWrites) {
      Shared.DroppedWrites(text);
    } else {
      std::fprintf(stderr, "Trellan: %s\n", text.c_str());
    }
  });
  return true;
}

bool Collector::SaveSetting(const std::string& path) const {
  const auto lock = Hold();
  return SaveConfigurationFile(path, Stations);
}

LoadResult Collector::LoadSetting(const std::string& path) {
  const auto lock = Hold();
  return LoadConfigurationFile(path, Stations);
}

}  // namespace trellan
