// The collector: the configuration of stations, meters and values, the
// station workers between start and stop, and the host's flat indexes.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "archive.h"
#include "configdraft.h"
#include "model.h"
#include "statusline.h"

namespace trellan {

struct ValueRef {
  CStation* station;
  CMeter* meter;
  CMeterValue* value;
};

struct MeterRef {
  CStation* station;
  CMeter* meter;
};

// Every operation takes the collector's lock, so the host may call from any
// thread; the station workers never take it (they use the station locks),
// so a stop that waits for them cannot deadlock.
class Collector {
 public:
  Collector() = default;
  ~Collector();
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  StationList Stations;
  EngineShared Shared;

  // Held across a compound change (a configuration edit while stopped);
  // the owning thread may take it again.
  std::unique_lock<std::recursive_mutex> Hold() const { return std::unique_lock(mutex_); }

  bool IsCollecting() const;
  void StartCollection();
  void StopCollection();

  int CountValues() const;
  int CountMeters() const;
  std::optional<ValueRef> FindValueByIndex(int index) const;
  std::optional<MeterRef> FindMeterByIndex(int index) const;
  // "站%X-%s(%03X)-%s" (GBK) of the index-th value; "" for none.
  std::string GetValueLabel(int index) const;

  // The host's value calls.
  double GetValue(int index) const;
  int SaveValue(int index, double value);
  // 1 when the write was queued; 0 when nothing was: no such value, not
  // collecting, the line down, a constant, or a value its frame cannot hold.
  int Write(int index, double value);
  // Queues every pending write of the meter that is not queued yet (the
  // parameter view's send).
  void QueueMeterWrites(CMeter& meter);
  // Marks the value as a pending write of x (not a constant: its mark stays)
  // and queues the meter's pending writes; x replaces a value still queued.
  void ModifyValue(CMeter& meter, CMeterValue* value, double x);

  // A copy of the configuration for the settings page, and putting the
  // page's result back; false (nothing changed) while collecting.
  ConfigDraft TakeDraft() const;
  bool ApplyDraft(ConfigDraft& draft);

  // Back to an empty configuration, as loaded: collection stops (what
  // waits to be written goes out or is dropped) and the rest of the queued
  // writes are dropped.
  void Forget();

  bool SaveSetting(const std::string& path) const;
  LoadResult LoadSetting(const std::string& path);

 private:
  bool QueueWrite(const ValueRef& ref, double value);
  // Writes queued while stopped have no line to go out on.
  void DropQueuedWrites();

  mutable std::recursive_mutex mutex_;
  bool collecting_ = false;
  std::vector<ValueRef> allValues_;
};

}  // namespace trellan
