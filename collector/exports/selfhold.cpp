#include "selfhold.h"

#include <dlfcn.h>
#include <link.h>

#include <array>
#include <cstring>

namespace trellan {
namespace {

// The loader keeps a count of the opens of each library in the library's
// link map, at a place its headers do not publish. It is found by watching
// the map while the library is opened once more and closed again: the one
// word that grows by exactly one and then shrinks back. 1 KB of the map
// holds it on every loader seen (0x330 on glibc 2.36, x86-64).
constexpr std::size_t kWordsLooked = 256;
using MapWords = std::array<unsigned, kWordsLooked>;

MapWords WordsOf(const link_map* map) {
  MapWords words{};
  std::memcpy(words.data(), map, sizeof words);
  return words;
}

const unsigned* FindOpenCount(void* handle, const char* path) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
  const MapWords before = WordsOf(map);
  void* again = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
  if (again == nullptr) return nullptr;
  const MapWords opened = WordsOf(map);
  dlclose(again);
  const MapWords closed = WordsOf(map);
  const unsigned* found = nullptr;
  for (std::size_t i = 0; i < kWordsLooked; ++i) {
    if (opened[i] != before[i] + 1 || closed[i] != before[i] || before[i] < 2) continue;
    if (found != nullptr) return nullptr;  // not one word: no count can be told
    found = reinterpret_cast<const unsigned*>(map) + i;
  }
  return found;
}

}  // namespace

bool SelfHold::Take() {
  if (handle_ != nullptr) return true;
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&FindOpenCount), &info) == 0 || info.dli_fname == nullptr) return false;
  handle_ = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (handle_ == nullptr) return false;
  opens_ = FindOpenCount(handle_, info.dli_fname);
  return true;
}

std::optional<bool> SelfHold::HostHolds() const {
  if (handle_ == nullptr || opens_ == nullptr) return std::nullopt;
  return __atomic_load_n(opens_, __ATOMIC_RELAXED) > 1;
}

void SelfHold::Release() {
  if (handle_ == nullptr) return;
  dlclose(handle_);
  handle_ = nullptr;
  opens_ = nullptr;
}

}  // namespace trellan
