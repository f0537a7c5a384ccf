// What a test acting as the host needs: the library's exports by name, a
// folder of its own, and no display (messages go to stderr instead of
// waiting for a click).
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "scratchdir.h"

namespace trellantest {

template <typename F>
F Export(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

// The exports a host test calls, looked up once.
struct HostExports {
  explicit HostExports(void* library)
      : loadSetting(Export<void (*)(const char*)>(library, "LoadSetting")),
        count(Export<int (*)()>(library, "GetValueCount")),
        valueName(Export<const char* (*)(int)>(library, "GetValueName")),
        meterName(Export<const char* (*)(int)>(library, "GetMeterName")),
        getValue(Export<double (*)(int)>(library, "GetValue")),
        read(Export<double (*)(int)>(library, "Read")),
        write(Export<int (*)(int, double)>(library, "Write")),
        saveValue(Export<int (*)(int, double)>(library, "SaveValue")),
        onRun(Export<int (*)()>(library, "OnRun")),
        onStop(Export<int (*)()>(library, "OnStop")),
        saveConfig(Export<int (*)()>(library, "SaveConfig")),
        saveSetting(Export<void (*)(const char*)>(library, "SaveSetting")) {}

  void (*loadSetting)(const char*);
  int (*count)();
  const char* (*valueName)(int);
  const char* (*meterName)(int);
  double (*getValue)(int);
  double (*read)(int);
  int (*write)(int, double);
  int (*saveValue)(int, double);
  int (*onRun)();
  int (*onStop)();
  int (*saveConfig)();
  void (*saveSetting)(const char*);
};

// The host's folder, a scratch folder removed with all it holds; without a
// display for the library's windows.
class HostFolderWithoutDisplay {
 public:
  explicit HostFolderWithoutDisplay(const std::string& name) : scratch_(name) {
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(variable);
  }
  const std::filesystem::path& Path() const { return scratch_.Path(); }
  std::filesystem::path operator/(const std::string& name) const { return Path() / name; }

 private:
  testsupport::ScratchDir scratch_;
};

}  // namespace trellantest
