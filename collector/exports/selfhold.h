// A reference the library takes on itself while one of its modal windows
// runs (the settings page, a message box): the callers of the window's
// loop below it on the stack are the library's own code, so an unload by
// the host meanwhile (a timer of its own, another of its threads) must not
// unmap it. Released once the host is known to hold the library itself.
#pragma once

#include <optional>

namespace trellan {

class SelfHold {
 public:
  SelfHold() = default;
  SelfHold(const SelfHold&) = delete;
  SelfHold& operator=(const SelfHold&) = delete;

  // Takes the reference; false when none could be taken.
  bool Take();
  bool Held() const { return handle_ != nullptr; }
  // Whether the host holds the library besides this reference: false once
  // it has unloaded it; none when the loader's count cannot be read.
  std::optional<bool> HostHolds() const;
  // Gives the reference back. Only while something else holds the library
  // (HostHolds() said true, or the host is inside an export): the last
  // reference would unmap the code that gives it back.
  void Release();

 private:
  void* handle_ = nullptr;
  // The loader's count of opens of the library, read in its link map.
  const unsigned* opens_ = nullptr;
};

}  // namespace trellan
