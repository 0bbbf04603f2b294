#include "engine/platform/shared_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "engine/core/log.h"

namespace kelvo::platform {

void* OpenSharedLibrary(const char* soname, const char* who) {
  void* lib = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!lib) KLOG_ERROR("%s: cannot open %s (%s)", who, soname, dlerror());
  return lib;
}

void* SharedLibrarySymbol(void* lib, const char* name) { return lib ? dlsym(lib, name) : nullptr; }

void* RequiredSymbol(const char* soname, const char* who, const char* name) {
  void* lib = OpenSharedLibrary(soname, who);
  if (void* sym = SharedLibrarySymbol(lib, name)) return sym;
  // Said on stderr as well as the log: this ends the program, as the loader would have.
  std::fprintf(stderr, "kelvo: %s %s: %s\n", soname, lib ? "has no symbol" : "cannot be opened", name);
  std::fflush(stderr);
  std::_Exit(127);
}

}  // namespace kelvo::platform
