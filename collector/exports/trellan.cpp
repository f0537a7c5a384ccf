// The 23 exports: each one catches everything at its boundary, holds the
// collector's lock for its work (any host thread may call), and refuses to
// run inside another export on the same thread (a host callback run while
// one works), answering with its failure value. No window's event loop
// runs under the lock: the settings page edits a copy, and a message box
// shows once the lock is given back.
#include "trellan/trellan.h"

#include <cstring>
#include <optional>
#include <string>

#include "collector.h"
#include "gui.h"
#include "paths.h"
#include "selfhold.h"

namespace {

using trellan::Collector;
using trellan::SelfHold;

struct Driver {
  Collector collector;
  // Guarded by the collector's lock.
  bool configPageOpen = false;
  // The settings page paused running collection for its time: to the host
  // collection still runs, and it starts again when the page closes unless
  // the host's OnRun or OnStop said otherwise meanwhile.
  bool pausedForPage = false;
  // While a page or message box of the library runs, the library holds
  // itself loaded; `hostLetGo` once the host unloaded it meanwhile.
  SelfHold hold;
  int modalWindows = 0;
  bool hostLetGo = false;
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

// The hold ends with the last modal window, or, when the host unloaded the
// library meanwhile, once it loads it again. An export called without a
// window running comes from a host that holds the library (or one whose
// count cannot be read, which no one can tell better).
void ReleaseHoldOnceTheHostHolds(Driver& d) {
  if (!d.hold.Held() || d.modalWindows > 0 || d.hold.HostHolds() == false) return;
  d.hold.Release();
  d.hostLetGo = false;
}

template <typename Result, typename Body>
Result Guarded(Result failed, Body body) noexcept {
  if (insideExport) return failed;
  Result result = failed;
  try {
    Driver& d = TheDriver();
    const auto lock = d.collector.Hold();
    ReleaseHoldOnceTheHostHolds(d);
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

// A stop of running collection (or of collection paused for the settings
// page) closes the meters' views; while stopped it does nothing.
void Stop(Driver& d) {
  const bool running = d.collector.IsCollecting() || d.pausedForPage;
  d.pausedForPage = false;
  if (!running) return;
  d.collector.StopCollection();
  trellan::gui::CloseParamViews();
}

// The configuration never changes under running workers: collection pauses
// for the change and starts again afterwards. A pause is no stop: the
// views stay open.
template <typename Body>
auto WhileStopped(Collector& collector, Body body) {
  const bool was = collector.IsCollecting();
  collector.StopCollection();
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

// The host unloaded the library while a modal window of it runs: nothing
// else may run for it any more. Collection stops and the views close; the
// window ends as its user ends it, and the library stays loaded until then.
void NoticeHostLetGo(Driver& d) {
  if (!d.hold.Held() || d.hostLetGo || d.hold.HostHolds() != false) return;
  d.hostLetGo = true;
  trellan::gui::WriteToStderr("组态页面或消息框打开时库被卸载：采集已停止，库保持加载直到该窗口关闭");
  Stop(d);
}

// The library as a fresh load finds it: left loaded after the host let it
// go, it may be loaded again.
void ForgetAll(Driver& d) {
  Stop(d);
  d.collector.Forget();
  d.configPageOpen = false;
  trellan::gui::CloseWindowsForUnload();
}

// A page or message box about to run its modal loop, and its end.
void WindowOpens() {
  Guarded(0, [](Driver& d) {
    if (d.modalWindows++ == 0 && !d.hold.Held() && !d.hold.Take())
      trellan::gui::WriteToStderr("无法保持库的加载：窗口打开时请勿卸载库");
    return 0;
  });
}
// Inside the window's loop: no events are delivered from here.
void WatchHost() noexcept {
  try {
    Driver& d = TheDriver();
    const auto lock = d.collector.Hold();
    NoticeHostLetGo(d);
  } catch (...) {
  }
}
void WindowCloses() {
  Guarded(0, [](Driver& d) {
    NoticeHostLetGo(d);
    if (--d.modalWindows > 0) return 0;
    if (d.hostLetGo) {
      ForgetAll(d);
    } else if (d.hold.HostHolds() == true) {
      d.hold.Release();  // the host's own reference keeps the library
    }
    return 0;
  });
}

// The modal loop of a page or box, with the library held for its time.
template <typename Body>
auto RunModalWindow(Body body) {
  WindowOpens();
  struct Closes {
    ~Closes() {
      try {
        WindowCloses();
      } catch (...) {
      }
    }
  } closes;
  return body([] { WatchHost(); });
}

// A broken archive is reported after the lock is given back.
void LoadFrom(const std::string& path) {
  const LoadResult result = Guarded(LoadResult::NotOpened, [&](Driver& d) {
    return WhileStopped(d.collector, [&] { return d.collector.LoadSetting(path); });
  });
  if (result != LoadResult::Incompatible) return;
  try {
    RunModalWindow([](const trellan::gui::WhileOpen& watch) {
      trellan::gui::ShowMessage(trellan::kArchiveIncompatibleMessage, watch);
      return 0;
    });
  } catch (...) {
  }
}

// The copy the settings page edits; none when no page can be shown (not the
// windows' thread, no display, a page already open): nothing changes then,
// and `whyNot` says why.
std::optional<trellan::ConfigDraft> OpenConfigPage(std::string& whyNot) {
  std::optional<trellan::ConfigDraft> draft;
  Guarded(0, [&](Driver& d) {
    const trellan::gui::NoWindows why = trellan::gui::WhyNoWindows();
    if (why != trellan::gui::NoWindows::kNone) {
      whyNot = trellan::gui::NoWindowsText(why);
      return 0;
    }
    if (d.configPageOpen) {
      whyNot = "组态页面已经打开";
      return 0;
    }
    d.pausedForPage = d.collector.IsCollecting();
    d.collector.StopCollection();  // the communication test may then use the stations' lines
    draft.emplace(d.collector.TakeDraft());
    d.configPageOpen = true;
    return 0;
  });
  return draft;
}

// The page's result goes into the configuration (with OK or not: the page
// keeps every change); the views of meters it removed close. False when
// the host unloaded the library meanwhile: nothing the page did is wanted.
bool CloseConfigPage(trellan::ConfigDraft& draft) {
  return Guarded(false, [&](Driver& d) {
    d.configPageOpen = false;
    if (d.hostLetGo) return false;
    const bool restart = d.pausedForPage || d.collector.IsCollecting();
    d.pausedForPage = false;
    d.collector.StopCollection();
    d.collector.ApplyDraft(draft);
    trellan::gui::UpdateParamViews(d.collector);
    if (restart) d.collector.StartCollection();
    return true;
  });
}

std::string ConfigPath() { return trellan::PathInBase("Trellan.cfg"); }

// The unload step needs to know an unload from the end of the process. At
// dlclose the library's static objects end after the step; at exit every
// static object of the process (Qt's among them) ends before any such step,
// and nothing is unmapped then, so there is nothing to do.
bool staticsEnded = false;
struct EndOfStatics {
  ~EndOfStatics() { staticsEnded = true; }
} endOfStatics;

// Unloading: the windows go first, while the collector they show is still
// there; then the collector's destructor stops the workers and deletes the
// configuration.
__attribute__((destructor)) void UnloadStep() {
  if (staticsEnded) return;
  try {
    trellan::gui::CloseWindowsForUnload();
  } catch (...) {
  }
}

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
    d.pausedForPage = false;
    d.collector.StartCollection();
    return 0;
  });
  return 1;
}

__attribute__((visibility("default"))) int OnStop(void) {
  Guarded(0, [](Driver& d) {
    Stop(d);
    return 0;
  });
  return 0;
}

// The page runs without the library's lock: other calls go on meanwhile.
// A page that could not be shown changed nothing: 0, as for Esc, and the
// reason goes to stderr.
__attribute__((visibility("default"))) int Config(void) {
  std::string whyNot = "在另一个导出函数执行中调用";  // refused by Guarded
  std::optional<trellan::ConfigDraft> draft = OpenConfigPage(whyNot);
  if (!draft) {
    try {
      trellan::gui::WriteToStderr("组态页面未打开：" + whyNot);
    } catch (...) {
    }
    return 0;
  }
  int result = 0;
  RunModalWindow([&](const trellan::gui::WhileOpen& watch) {
    try {
      result = trellan::gui::ShowConfigPage(*draft, watch);
    } catch (...) {
    }
    try {
      if (!CloseConfigPage(*draft)) result = 0;
    } catch (...) {
    }
    return 0;
  });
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
    return ref ? trellan::gui::OpenParamView(d.collector, *ref->station, *ref->meter) : 0;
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
