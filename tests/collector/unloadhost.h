// A host program's part that loads, drives and unloads the built library,
// one step per word of its command line. The unload tests run such hosts as
// child processes: what an unload leaves behind stays in the process. Every
// address range the library occupied is kept unusable once it is unloaded,
// so whatever still points into it faults at once, instead of reaching a
// later load that happens to be mapped at the same place.
#pragma once

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "hostexports.h"

namespace trellantest {

struct AddressRange {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
};

// The pages the loaded library's segments lie in.
inline AddressRange MappedRangeOf(void* library) {
  link_map* map = nullptr;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return {};
  struct Search {
    ElfW(Addr) base;
    AddressRange range;
  } search{map->l_addr, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_addr != s->base) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& header = info->dlpi_phdr[i];
          if (header.p_type != PT_LOAD) continue;
          const std::uintptr_t from = info->dlpi_addr + header.p_vaddr;
          const std::uintptr_t to = from + header.p_memsz;
          if (s->range.start == 0 || from < s->range.start) s->range.start = from;
          if (to > s->range.end) s->range.end = to;
        }
        return 1;
      },
      &search);
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  search.range.start &= ~(page - 1);
  search.range.end = (search.range.end + page - 1) & ~(page - 1);
  return search.range;
}

// Whether some of the range is mapped (taking none of it).
inline bool AnyMapped(const AddressRange& range) {
  void* wanted = reinterpret_cast<void*>(range.start);
  const std::size_t length = range.end - range.start;
  void* got =
      mmap(wanted, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (got == MAP_FAILED) return true;
  munmap(got, length);
  return got != wanted;
}

// Takes the whole range, without any access, for the rest of the process;
// false when some of it is still mapped.
inline bool KeepUnusable(const AddressRange& range) {
  void* wanted = reinterpret_cast<void*>(range.start);
  const std::size_t length = range.end - range.start;
  void* got =
      mmap(wanted, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (got == wanted) return true;
  if (got != MAP_FAILED) munmap(got, length);
  return false;
}

// The library as a host without any knowledge of its windows drives it:
// one station with one meter on a port that does not open.
//   load              dlopen, LoadSetting of the configuration (one value)
//   view / noview     RuntimeConfig(0) opens a view / opens none, and Config
//                     shows no page either (0)
//   run / stop        OnRun / OnStop
//   calls             a few value calls (each delivers the events of the
//                     library's own application)
//   unload            dlclose on this thread; the library's range must be free
//   unload-elsewhere  the same on another thread
class UnloadHost {
 public:
  UnloadHost(std::string library, std::string configuration)
      : library_(std::move(library)), configuration_(std::move(configuration)) {}

  // Runs one step; false, with the reason on stderr, when its check fails
  // or the step is unknown.
  bool Run(std::string_view step) {
    if (step == "load") return Check(step, Load(), "the library did not load with its configuration");
    if (!exports_) return Check(step, false, "the library is not loaded");
    if (step == "view") return Check(step, RuntimeConfig(0) != 0, "RuntimeConfig opened no view");
    if (step == "noview") {
      return Check(step, RuntimeConfig(0) == 0 && Function<int (*)()>("Config")() == 0,
                   "a view or page was reported shown");
    }
    if (step == "run") return Check(step, exports_->onRun() == 1, "OnRun did not answer 1");
    if (step == "stop") return Check(step, exports_->onStop() == 0, "OnStop did not answer 0");
    if (step == "calls") {
      // The meter's port does not open: it never answers.
      return Check(step, exports_->count() == 1 && exports_->getValue(0) == 9999.0 && exports_->read(0) == 9999.0,
                   "the value calls answered wrongly");
    }
    if (step == "unload") return Check(step, Unload(false), "the library's range is still mapped");
    if (step == "unload-elsewhere") return Check(step, Unload(true), "the library's range is still mapped");
    return Check(step, false, "no such step");
  }

  // The host's unload while a window of the library runs its modal loop
  // (from the loop's own thread, or another): the library must stay mapped
  // until the window ends.
  bool UnloadUnderWindow(bool onAnotherThread) {
    const auto [closed, range] = Close(onAnotherThread);
    return closed && range.start != 0 && AnyMapped(range);
  }

  template <typename F>
  F Function(const char* name) const {
    return Export<F>(handle_, name);
  }

 private:
  static bool Check(std::string_view step, bool passed, const char* what) {
    if (!passed) std::fprintf(stderr, "host step %.*s: %s\n", static_cast<int>(step.size()), step.data(), what);
    return passed;
  }

  int RuntimeConfig(int index) const { return Function<int (*)(int)>("RuntimeConfig")(index); }

  bool Load() {
    if (exports_) return false;
    handle_ = dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) return false;
    exports_.emplace(handle_);
    exports_->loadSetting(configuration_.c_str());
    return exports_->count() == 1;
  }

  bool Unload(bool onAnotherThread) {
    const auto [closed, range] = Close(onAnotherThread);
    return closed && range.start != 0 && KeepUnusable(range);
  }

  // Drops the exports and closes the handle; the range is the one the
  // library had while it was open, for the caller's look at the mappings.
  std::pair<bool, AddressRange> Close(bool onAnotherThread) {
    const AddressRange range = MappedRangeOf(handle_);
    exports_.reset();
    void* handle = std::exchange(handle_, nullptr);
    int closed = -1;
    if (onAnotherThread) {
      std::thread([&] { closed = dlclose(handle); }).join();
    } else {
      closed = dlclose(handle);
    }
    return {closed == 0, range};
  }

  std::string library_;
  std::string configuration_;
  void* handle_ = nullptr;
  std::optional<HostExports> exports_;
};

}  // namespace trellantest
