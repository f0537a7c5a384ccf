/*
 * Makes a detached, editable copy of the live station list and later merges it back. The
 * constructor copies each station's number, port settings and meters, taking the station lock
 * while its meters are copied, and records which live station or meter each copy came from.
 * ApplyTo matches copies to their live originals by those records: live objects that are still
 * present are kept and updated in place, copies without a live original are moved in as new, and
 * live objects deleted on the page are removed, with each of their queued writes reported to the
 * dropped callback. The collector only applies a draft while it is not collecting.
 */
#include "configdraft.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace trellan {
namespace {

std::unique_ptr<CMeter> CopyMeter(const CMeter& m) {
  // Only the fields listed here and the values are copied; every other meter field of the copy
  // keeps CMeter's initial value.
  auto copy = std::make_unique<CMeter>();
  copy->ReservedB = m.ReservedB;
  copy->DeviceType = m.DeviceType.load();
  copy->Name = m.Name;
  copy->ReservedA = m.ReservedA;
  copy->BusAddress = m.BusAddress;
  for (const auto& v : m.Values) copy->AddValue(std::make_unique<CMeterValue>(*v));
  return copy;
}

// Takes the owner of `object` out of `list`; null when it is not there.
template <typename T>
std::unique_ptr<T> TakeOut(std::vector<std::unique_ptr<T>>& list, const T* object) {
  // Matching is by address alone, not by content.
  const auto found = std::find_if(list.begin(), list.end(), [object](const auto& p) { return p.get() == object; });
  if (found == list.end()) return nullptr;
  auto owner = std::move(*found);
  list.erase(found);
  return owner;
}

}  // namespace

// The origin maps are keyed by the copies' addresses and point at the live objects they were taken
// from.
ConfigDraft::ConfigDraft(const StationList& live) {
  for (const auto& s : live) {
    auto station = std::make_unique<CStation>();
    station->StationNumber = s->StationNumber;
    station->Port.Settings = s->Port.Settings;
    {
      std::lock_guard lock(s->Lock);
      // AddMeter returns the meter as it is stored, so its address is the one the merge will look
      // up later.
      for (const auto& m : s->Meters) meterOrigin_[&station->AddMeter(CopyMeter(*m))] = m.get();
    }
    stationOrigin_[station.get()] = s.get();
    Stations.push_back(std::move(station));
  }
}

// created may be null; a station number that is not yet present is appended as a new, empty
// station.
CStation& ConfigDraft::FindOrAddStation(int stationNumber, bool* created) {
  for (auto& s : Stations) {
    if (s->StationNumber == stationNumber) {
      if (created) *created = false;
      return *s;
    }
  }
  auto station = std::make_unique<CStation>();
  station->StationNumber = stationNumber;
  Stations.push_back(std::move(station));
  if (created) *created = true;
  return *Stations.back();
}

void ConfigDraft::DeleteMeter(CStation& station, const CMeter* meter) {
  // The removed meter's owner is kept rather than destroyed, so its address cannot be reused by a
  // meter added later, which meterOrigin_ would then take for a copy of the deleted meter's
  // origin; an unknown meter changes nothing. RemoveEmptyStations keeps removed stations for the
  // same reason.
  if (auto owner = TakeOut(station.Meters, meter)) removedMeters_.push_back(std::move(owner));
}

void ConfigDraft::RemoveEmptyStations() {
  for (auto it = Stations.begin(); it != Stations.end();) {
    if ((*it)->Meters.empty()) {
      removedStations_.push_back(std::move(*it));
      it = Stations.erase(it);
    } else {
      ++it;
    }
  }
}

void ConfigDraft::ApplyStation(CStation& copy, CStation& live, const DroppedWrite& dropped) {
  live.Port.Settings = copy.Port.Settings;
  std::vector<std::unique_ptr<CMeter>> meters;
  for (auto& m : copy.Meters) {
    const auto origin = meterOrigin_.find(m.get());
    // A copy with no recorded origin, or one whose live meter is already gone, is treated as added
    // and is moved in whole.
    auto kept = origin == meterOrigin_.end() ? nullptr : TakeOut(live.Meters, origin->second);
    if (!kept) {
      m->ParentStation = &live;
      meters.push_back(std::move(m));  // added on the page
      continue;
    }
    kept->BusAddress = m->BusAddress;
    // The station lock is held while the kept meter's values change because the station worker
    // reads them.
    std::lock_guard lock(live.Lock);
    // Values are paired by position up to the shorter list; values beyond it are left as they are.
    for (std::size_t i = 0; i < kept->Values.size() && i < m->Values.size(); ++i) {
      CMeterValue& to = *kept->Values[i];
      const CMeterValue& from = *m->Values[i];
      to.Comment = from.Comment;
      to.CoefA = from.CoefA;
      to.CoefB = from.CoefB;
      to.CoefC = from.CoefC;
      to.CoefD = from.CoefD;
      // A write mark belongs to the write queue, not to the page.
      to.ValueFlags = (from.ValueFlags & ~kWritePending) | (to.ValueFlags & kWritePending);
    }
    meters.push_back(std::move(kept));
  }
  // What is left of the live meters was deleted on the page.
  while (!live.Meters.empty()) {
    // DeleteMeter reports each write still queued for the meter through the callback, and every
    // call removes the front meter, so the loop ends once the leftovers are gone.
    live.DeleteMeter(live.Meters.front().get(), [&](const QueuedWrite& w) {
      if (dropped) dropped(live, w);
    });
  }
  for (auto& m : meters) live.AddMeter(std::move(m));
  // The worker steps MeterPos up before each read, so -1 restarts polling at the first meter of
  // the new list.
  live.MeterPos = -1;
}

void ConfigDraft::ApplyTo(StationList& live, const DroppedWrite& dropped) {
  std::set<const CStation*> copied;
  // Every station that was copied at construction is recorded here, including the ones the page
  // later deleted.
  for (const auto& [copy, origin] : stationOrigin_) copied.insert(origin);
  StationList next;
  for (auto& s : Stations) {
    const auto origin = stationOrigin_.find(s.get());
    // When a copy's live station is missing, the copy itself is moved in as a new station.
    auto kept = origin == stationOrigin_.end() ? nullptr : TakeOut(live, origin->second);
    if (kept) {
      ApplyStation(*s, *kept, dropped);
      next.push_back(std::move(kept));
    } else {
      next.push_back(std::move(s));  // added on the page
    }
  }
  Stations.clear();
  // Stations loaded while the page was open were never copied: they stay.
  // The others left here were removed on the page, with their writes.
  for (auto& s : live) {
    if (!copied.contains(s.get())) {
      next.push_back(std::move(s));
    } else if (dropped) {
      std::deque<QueuedWrite> queue;
      {
        std::lock_guard lock(s->Lock);
        queue.swap(s->WriteQueue);
      }
      for (const QueuedWrite& w : queue) dropped(*s, w);
    }
  }
  live = std::move(next);
}

}  // namespace trellan
