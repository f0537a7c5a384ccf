// A copy of the configuration for the settings page to edit while the host
// keeps calling: the page never holds the collector, and its result goes
// back into the live configuration in one step.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "archive.h"
#include "model.h"

namespace trellan {

class ConfigDraft {
 public:
  // Copies the configuration fields of every station, meter and value,
  // reading each station's values under its lock.
  explicit ConfigDraft(const StationList& live);
  ConfigDraft(ConfigDraft&&) = default;
  ConfigDraft& operator=(ConfigDraft&&) = default;

  // The copies the page edits.
  StationList Stations;

  // The station of that number, appended when there is none.
  CStation& FindOrAddStation(int stationNumber, bool* created);
  void DeleteMeter(CStation& station, const CMeter* meter);
  void RemoveEmptyStations();

  // Puts the draft into `live`, which no worker may be polling: an edited
  // station or meter keeps its live object with its readings, queued writes
  // and write marks; what the page removed goes, what it added comes in;
  // stations appended to `live` since the copy was taken stay behind the
  // draft's. `dropped` hears of each queued write whose meter or station
  // goes, before it goes.
  using DroppedWrite = std::function<void(const CStation&, const QueuedWrite&)>;
  void ApplyTo(StationList& live, const DroppedWrite& dropped = {});

 private:
  void ApplyStation(CStation& copy, CStation& live, const DroppedWrite& dropped);

  // Copy -> live object. Copies the page removes are kept until the draft
  // ends, so no new object can take a removed one's address.
  std::map<const CStation*, CStation*> stationOrigin_;
  std::map<const CMeter*, CMeter*> meterOrigin_;
  StationList removedStations_;
  std::vector<std::unique_ptr<CMeter>> removedMeters_;
};

}  // namespace trellan
