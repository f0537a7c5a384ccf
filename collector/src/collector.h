// The collector: the configuration of stations, meters and values, the
// station workers between start and stop, and the host's flat indexes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archive.h"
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

class Collector {
 public:
  Collector() = default;
  ~Collector();
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  StationList Stations;
  EngineShared Shared;

  bool IsCollecting() const { return collecting_; }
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
  int Write(int index, double value);
  // Queues every pending write of the meter (the parameter view's send).
  void QueueMeterWrites(CMeter& meter);

  bool SaveSetting(const std::string& path) const;
  LoadResult LoadSetting(const std::string& path);

 private:
  void QueueWrite(const ValueRef& ref, double value);

  bool collecting_ = false;
  std::vector<ValueRef> allValues_;
};

}  // namespace trellan
