// The 23 exports: each one catches everything at its boundary, holds the
// collector's lock for its whole work (any host thread may call), and
// refuses to run inside another export on the same thread (a host callback
// from a window's event loop), answering with its failure value.
#include "trellan/trellan.h"

#include <cstring>
#include <string>

#include "collector.h"
#include "gui.h"
#include "paths.h"

namespace {

using trellan::Collector;

struct Driver {
  Collector collector;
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

void LoadFrom(Driver& d, const std::string& path) {
  WhileStopped(d.collector, [&] {
    if (d.collector.LoadSetting(path) == trellan::LoadResult::Incompatible)
      trellan::gui::ShowMessage(trellan::kArchiveIncompatibleMessage);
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
  return Guarded(0.0, [&](Driver& d) { return d.collector.GetValue(index); });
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
    d.collector.StartCollection();
    return 0;
  });
  return 1;
}

__attribute__((visibility("default"))) int OnStop(void) {
  Guarded(0, [](Driver& d) {
    Stop(d.collector);
    return 0;
  });
  return 0;
}

__attribute__((visibility("default"))) int Config(void) {
  return Guarded(0, [](Driver& d) {
    // The page needs the windows' thread; from any other it changes nothing.
    if (!trellan::gui::OnGuiThread()) return 0;
    return WhileStopped(d.collector, [&] { return trellan::gui::ShowConfigPage(d.collector); });
  });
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
  Guarded(0, [&](Driver& d) {
    LoadFrom(d, path);
    return 0;
  });
}

// 0 when saved; -1 when the file could not be replaced (the old one stays).
__attribute__((visibility("default"))) int SaveConfig(void) {
  return Guarded(-1, [](Driver& d) { return d.collector.SaveSetting(ConfigPath()) ? 0 : -1; });
}

__attribute__((visibility("default"))) int LoadConfig(void) {
  Guarded(0, [](Driver& d) {
    LoadFrom(d, ConfigPath());
    return 0;
  });
  return 0;
}

}  // extern "C"
