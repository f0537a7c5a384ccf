// A host without Qt: it loads and unloads the built library as its command
// line says (unloadhost.h) and links nothing of Qt, so Qt comes and goes
// with the library unless the library keeps it.
//   plainhost <library> <configuration> <step>...
#include <dlfcn.h>

#include <cstdio>

#include "unloadhost.h"

// Qt paints the library's windows in a thread pool of its own, inside the
// exports, whose hand-over ThreadSanitizer cannot see (see hostwindows_test).
extern "C" const char* __tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
// The library's own application stays for the life of the process; the
// font caches Qt had fontconfig fill are no longer referenced at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Before any window Qt comes and goes with the library, and with it the
// OpenMP runtime Qt's core pulls in, which does not free what it allocates
// when it is loaded. Once it is unmapped, that block is unreferenced and its
// allocating frame names whatever library was mapped there later, so no
// suppression by name can hold it; the host keeps the runtime loaded instead.
namespace {
void KeepOpenMpRuntime() {
  if (!::dlopen("libgomp.so.1", RTLD_NOW | RTLD_NODELETE)) std::fprintf(stderr, "plainhost: %s\n", ::dlerror());
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <library> <configuration> <step>...\n", argv[0]);
    return 2;
  }
  KeepOpenMpRuntime();
  trellantest::UnloadHost host(argv[1], argv[2]);
  for (int i = 3; i < argc; ++i)
    if (!host.Run(argv[i])) return 1;
  return 0;
}
