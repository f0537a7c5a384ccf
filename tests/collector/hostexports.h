// The library's exports as a host looks them up (no test framework: the
// host programs of the unload tests use it too).
#pragma once

#include <dlfcn.h>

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

}  // namespace trellantest
