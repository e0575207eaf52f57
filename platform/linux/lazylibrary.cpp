// Opening a shared library on first use and looking up its functions.
#include "platform/linux/lazylibrary.h"
#include "platform/vkos_libraries.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace {

void* OpenLibrary(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

// What dlerror says about the last failure; never null.
std::string LastDlError() {
  const char* error = dlerror();
  return error != nullptr ? error : "unknown error";
}

[[noreturn]] void CannotLoad(const char* soname, const std::string& reason) {
  std::fprintf(stderr, "Cannot load %s: %s\n", soname, reason.c_str());
  std::exit(1);
}

// Loads [library] and, when [functions] are given, finds them all; the
// handle is kept, and the slots filled, only when everything was found.
bool LoadLazy(vkLazyLibrary& library, const vkLazyFunction* functions, std::string* error) {
  if (library.handle.load(std::memory_order_acquire) != nullptr) return true;
  std::lock_guard lock(library.opening);
  if (library.handle.load(std::memory_order_relaxed) != nullptr) return true;
  void* handle = OpenLibrary(library.soname);
  if (handle == nullptr) {
    if (error != nullptr) *error = LastDlError();
    return false;
  }
  std::vector<void*> found;
  for (const vkLazyFunction* f = functions; f != nullptr && f->name != nullptr; f++) {
    dlerror();
    void* symbol = dlsym(handle, f->name);
    if (symbol == nullptr) {
      if (error != nullptr) *error = LastDlError();
      dlclose(handle);
      return false;
    }
    found.push_back(symbol);
  }
  for (size_t i = 0; i < found.size(); i++) *functions[i].slot = found[i];
  library.handle.store(handle, std::memory_order_release);
  return true;
}

}  // namespace

bool vkosLoadLazyLibrary(vkLazyLibrary& library, std::string* error) { return LoadLazy(library, nullptr, error); }

bool vkosLoadLazyFunctions(vkLazyLibrary& library, const vkLazyFunction* functions) {
  return LoadLazy(library, functions, nullptr);
}

void* vkosLazySymbol(vkLazyLibrary& library, const char* name) {
  std::string error;
  if (!vkosLoadLazyLibrary(library, &error)) CannotLoad(library.soname, error);
  dlerror();
  void* symbol = dlsym(library.handle.load(std::memory_order_acquire), name);
  if (symbol == nullptr) CannotLoad(library.soname, LastDlError());
  return symbol;
}

void* vkosModuleSymbol(const char* path, const char* symbol) {
  // One record for each path asked for, kept for the process.
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<vkLazyLibrary>> modules;
  vkLazyLibrary* library = nullptr;
  {
    std::lock_guard lock(guard);
    auto [at, made] = modules.try_emplace(path);
    if (made) at->second = std::make_unique<vkLazyLibrary>(at->first.c_str());
    library = at->second.get();
  }
  if (!LoadLazy(*library, nullptr, nullptr)) return nullptr;
  return dlsym(library->handle.load(std::memory_order_acquire), symbol);
}

bool vkosLoadLibrary(vkOSLibrary library) {
  switch (library) {
    case vkOSLibrary::kPng: return vkosLoadLazyLibrary(gPng);
    case vkOSLibrary::kJpeg: return vkosLoadLazyLibrary(gJpeg);
    case vkOSLibrary::kGif: return vkosLoadLazyLibrary(gGif);
    case vkOSLibrary::kFreeType: return vkosLoadLazyLibrary(gFreeType);
    case vkOSLibrary::kFontconfig: return vkosLoadLazyLibrary(gFontconfig);
  }
  return false;
}
