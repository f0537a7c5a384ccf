// The 23 exports: each one catches everything at its boundary, holds the
// collector's lock for its work (any host thread may call), and refuses to
// run inside another export on the same thread (a host callback run while
// one works), answering with its failure value. No window's event loop
// runs under the lock: the settings page edits a copy, and a message box
// shows once the lock is given back.
#include "trellan/trellan.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "collector.h"
#include "gui.h"
#include "paths.h"

namespace {

using trellan::Collector;

struct Driver {
  Collector collector;
  // Guarded by the collector's lock.
  bool configPageOpen = false;
  // OnRun and OnStop calls so far: the settings page stops collection while
  // it is open and restarts it afterwards, unless the host said otherwise
  // meanwhile.
  std::uint64_t runCalls = 0;
};

// Texts handed to the host stay valid until the next call of the same
// export on the same thread: another host thread's call cannot change them
// under the reader.
thread_local char valueNameBuffer[256] = {};
thread_local char meterNameBuffer[256] = {};

Driver& TheDriver() {
  static Driver driver;
  return driver;
}

const char* Keep(char (&buffer)[256], const std::string& text) {
  const std::size_t n = text.size() < 255 ? text.size() : 255;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return buffer;
}

thread_local bool insideExport = false;

template <typename Result, typename Body>
Result Guarded(Result failed, Body body) noexcept {
  if (insideExport) return failed;
  Result result = failed;
  try {
    Driver& d = TheDriver();
    const auto lock = d.collector.Hold();
    insideExport = true;
    struct Leave {
      ~Leave() { insideExport = false; }
    } leave;
    result = body(d);
  } catch (...) {
    return failed;
  }
  try {
    trellan::gui::DeliverViewEvents();  // outside the lock: a view may act on the collector
  } catch (...) {
  }
  return result;
}

// A stop closes the meters' views.
void Stop(Collector& collector) {
  collector.StopCollection();
  trellan::gui::CloseParamViews();
}

// The configuration never changes under running workers: collection stops
// for the change and starts again afterwards.
template <typename Body>
auto WhileStopped(Collector& collector, Body body) {
  const bool was = collector.IsCollecting();
  Stop(collector);
  struct Restart {
    Collector& c;
    bool on;
    ~Restart() {
      if (on) c.StartCollection();
    }
  } restart{collector, was};
  return body();
}

using trellan::LoadResult;

// A broken archive is reported after the lock is given back.
void LoadFrom(const std::string& path) {
  const LoadResult result = Guarded(LoadResult::NotOpened, [&](Driver& d) {
    return WhileStopped(d.collector, [&] { return d.collector.LoadSetting(path); });
  });
  if (result != LoadResult::Incompatible) return;
  try {
    trellan::gui::ShowMessage(trellan::kArchiveIncompatibleMessage);
  } catch (...) {
  }
}

// What the settings page needs between opening and closing.
struct OpenPage {
  std::optional<trellan::ConfigDraft> draft;
  bool wasCollecting = false;
  std::uint64_t runCalls = 0;
};

OpenPage OpenConfigPage() {
  OpenPage page;
  Guarded(0, [&](Driver& d) {
    // The page needs the windows' thread; from any other it changes nothing.
    if (d.configPageOpen || !trellan::gui::OnGuiThread()) return 0;
    page.wasCollecting = d.collector.IsCollecting();
    page.runCalls = d.runCalls;
    Stop(d.collector);  // the communication test may then use the stations' lines
    page.draft.emplace(d.collector.TakeDraft());
    d.configPageOpen = true;
    return 0;
  });
  return page;
}

// The page's result goes into the configuration (with OK or not: the page
// keeps every change).
void CloseConfigPage(OpenPage& page) {
  Guarded(0, [&](Driver& d) {
    d.configPageOpen = false;
    const bool restart = d.runCalls == page.runCalls ? page.wasCollecting : d.collector.IsCollecting();
    Stop(d.collector);
    d.collector.ApplyDraft(*page.draft);
    if (restart) d.collector.StartCollection();
    return 0;
  });
}

std::string ConfigPath() { return trellan::PathInBase("Trellan.cfg"); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const char* GetValueName(int index) {
  static const char kEmpty[] = "";
  return Guarded<const char*>(kEmpty, [&](Driver& d) {
    return Keep(valueNameBuffer, d.collector.GetValueLabel(index));
  });
}

__attribute__((visibility("default"))) int GetValueCount(void) {
  return Guarded(0, [](Driver& d) { return d.collector.CountValues(); });
}

__attribute__((visibility("default"))) int Run(void) { return 0; }

__attribute__((visibility("default"))) double GetValue(int index) {
  // Refused, it answers "no value": 0.0 would read as a real 0.
  return Guarded(trellan::kNoData, [&](Driver& d) { return d.collector.GetValue(index); });
}

__attribute__((visibility("default"))) double Read(int index) { return GetValue(index); }

__attribute__((visibility("default"))) int Write(int index, double value) {
  return Guarded(0, [&](Driver& d) { return d.collector.Write(index, value); });
}

__attribute__((visibility("default"))) int GetError(void) { return 0; }

__attribute__((visibility("default"))) int SaveValue(int index, double value) {
  return Guarded(-1, [&](Driver& d) { return d.collector.SaveValue(index, value); });
}

__attribute__((visibility("default"))) int GetString(void) { return 0; }
__attribute__((visibility("default"))) int SaveString(void) { return 0; }
__attribute__((visibility("default"))) int WriteString(void) { return 0; }
__attribute__((visibility("default"))) int ReadString(void) { return 0; }
__attribute__((visibility("default"))) int GetVarType(void) { return 2; }

__attribute__((visibility("default"))) int OnRun(void) {
  Guarded(0, [](Driver& d) {
    ++d.runCalls;
    d.collector.StartCollection();
    return 0;
  });
  return 1;
}

__attribute__((visibility("default"))) int OnStop(void) {
  Guarded(0, [](Driver& d) {
    ++d.runCalls;
    Stop(d.collector);
    return 0;
  });
  return 0;
}

// The page runs without the library's lock: other calls go on meanwhile.
__attribute__((visibility("default"))) int Config(void) {
  OpenPage page = OpenConfigPage();
  if (!page.draft) return 0;
  int result = 0;
  try {
    result = trellan::gui::ShowConfigPage(*page.draft);
  } catch (...) {
  }
  try {
    CloseConfigPage(page);
  } catch (...) {
  }
  return result;
}

__attribute__((visibility("default"))) int GetMeterCount(void) {
  return Guarded(0, [](Driver& d) { return d.collector.CountMeters(); });
}

__attribute__((visibility("default"))) const char* GetMeterName(int index) {
  static const char kEmpty[] = "";
  return Guarded<const char*>(kEmpty, [&](Driver& d) {
    const auto ref = d.collector.FindMeterByIndex(index);
    return Keep(meterNameBuffer, ref ? trellan::MeterDisplayName(*ref->meter, ref->station->StationNumber) : "");
  });
}

__attribute__((visibility("default"))) int RuntimeConfig(int index) {
  return Guarded(0, [&](Driver& d) {
    const auto ref = d.collector.FindMeterByIndex(index);
    return ref ? trellan::gui::OpenParamView(d.collector, *ref->meter) : 0;
  });
}

__attribute__((visibility("default"))) void SaveSetting(const char* path) {
  if (path == nullptr) return;
  // No result to report through: a failed save leaves the old file whole.
  Guarded(0, [&](Driver& d) { return d.collector.SaveSetting(path) ? 0 : -1; });
}

__attribute__((visibility("default"))) void LoadSetting(const char* path) {
  if (path == nullptr) return;
  LoadFrom(path);
}

// 0 when saved; -1 when the file could not be replaced (the old one stays).
__attribute__((visibility("default"))) int SaveConfig(void) {
  return Guarded(-1, [](Driver& d) { return d.collector.SaveSetting(ConfigPath()) ? 0 : -1; });
}

__attribute__((visibility("default"))) int LoadConfig(void) {
  LoadFrom(ConfigPath());
  return 0;
}

}  // extern "C"
