// A library linked lazily: its functions are trampolines in the program that jump through one
// slot each; every slot starts at a binder that opens the library on the first call.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Laid out by the generated assembly (cmake/lazy_link.cmake); field order matters.
struct twang_lazy_library {
  const char* soname;
  const char* const* names;
  void** slots;
  void* handle;
};

// Called by the trampolines' common entry with the arguments' registers saved.
__attribute__((visibility("hidden"))) void* twang_lazy_bind(struct twang_lazy_library* lib,
                                                            unsigned index);

#ifdef __cplusplus
}
#endif
