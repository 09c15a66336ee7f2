// Binds a lazily linked library's function on its first call: opens the library once, looks
// the name up and stores the address in the slot the trampoline jumps through from then on.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include "engine/lazy/lazy_bind.h"

void* twang_lazy_bind(struct twang_lazy_library* lib, unsigned index) {
  void* handle = __atomic_load_n(&lib->handle, __ATOMIC_ACQUIRE);
  if (!handle) {
    // Two threads may race here; dlopen counts references, so both get the same library.
    handle = dlopen(lib->soname, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
      fprintf(stderr, "cannot load %s: %s\n", lib->soname, dlerror());
      abort();
    }
    __atomic_store_n(&lib->handle, handle, __ATOMIC_RELEASE);
  }
  void* fn = dlsym(handle, lib->names[index]);
  if (!fn) {
    fprintf(stderr, "%s has no %s\n", lib->soname, lib->names[index]);
    abort();
  }
  __atomic_store_n(&lib->slots[index], fn, __ATOMIC_RELEASE);
  return fn;
}
