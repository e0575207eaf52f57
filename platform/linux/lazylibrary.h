// Shared libraries the platform opens on their first use. The codec
// libraries behind a few picture and sound formats bring many more with them,
// and loading them all would cost every run, also the many that never read
// such a file. Two ways in: a table names each function the platform calls
// and the pointer it fills, and one missing function leaves the whole library
// unusable; or the platform defines the library's functions itself, each
// going to the library's own on its first call (lazyforward.h). Either way a
// load that fails (for want of a free descriptor, say) is tried again at the
// next use, and one that succeeds stays for the process.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

// A library loaded on first use; loaded once for the process and never
// unloaded.
struct vkLazyLibrary {
  constexpr explicit vkLazyLibrary(const char* name) : soname(name) {}
  const char* soname;
  std::atomic<void*> handle{nullptr};
  std::mutex opening;
};

// Loads [library] unless it is loaded already; true when it is there. Else
// [error] (when given) gets the reason, and a later call tries again.
bool vkosLoadLazyLibrary(vkLazyLibrary& library, std::string* error = nullptr);

struct vkLazyFunction {
  const char* name;
  void** slot;  // the function pointer to fill
};

// Loads [library] unless it is loaded already and fills every slot of
// [functions] (ending at a null name), always the same table for one
// library. True when the library is there with all of them; nothing is
// filled and nothing kept otherwise, and a later call tries again.
bool vkosLoadLazyFunctions(vkLazyLibrary& library, const vkLazyFunction* functions);

// A slot for vkLazyFunction from a typed function pointer.
template <typename Fn>
void** LazySlot(Fn*& pointer) {
  return reinterpret_cast<void**>(&pointer);
}

// The libraries whose functions the platform forwards (vkos_libraries.h
// loads them by name).
extern vkLazyLibrary gPng, gJpeg, gGif, gFreeType, gFontconfig;

// The address of [name] in [library], loading it first if need be. Without
// either the program cannot go on: prints "Cannot load <soname>: <reason>"
// on standard error and exits with 1.
void* vkosLazySymbol(vkLazyLibrary& library, const char* name);
