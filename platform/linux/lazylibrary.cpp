// Opening a shared library on first use and looking up its functions.
#include "platform/linux/lazylibrary.h"
#include "platform/vkos_libraries.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "platform/linux/trustedfile.h"

namespace {

// What dlerror says about the last failure; never null.
std::string LastDlError() {
  const char* error = dlerror();
  return error != nullptr ? error : "unknown error";
}

// A system library by its soname, where the dynamic loader looks for it.
void* OpenLibrary(const char* soname, std::string* error) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) *error = LastDlError();
  return handle;
}

// One of our own modules by its path: only a file that no one but root and
// the running user can have put there or changed (trustedfile.h), loaded
// through the descriptor its check opened, so that the file loaded is the
// file checked. A module that loaded keeps its descriptor for the process,
// as the loader knows it by that descriptor's name and would take a later
// module opened under the same number for this one.
void* OpenModule(const char* path, std::string* error) {
  const int fd = OpenTrustedFile(path, error);
  if (fd < 0) return nullptr;
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    *error = LastDlError();
    close(fd);
  }
  return handle;
}

[[noreturn]] void CannotLoad(const char* soname, const std::string& reason) {
  std::fprintf(stderr, "Cannot load %s: %s\n", soname, reason.c_str());
  std::exit(1);
}

using Opener = void* (*)(const char* name, std::string* error);

// Loads [library] by [open] and, when [functions] are given, finds them all;
// the handle is kept, and the slots filled, only when everything was found.
bool LoadLazy(vkLazyLibrary& library, const vkLazyFunction* functions, std::string* error,
              Opener open = OpenLibrary) {
  if (library.handle.load(std::memory_order_acquire) != nullptr) return true;
  std::lock_guard lock(library.opening);
  if (library.handle.load(std::memory_order_relaxed) != nullptr) return true;
  std::string reason;
  void* handle = open(library.soname, &reason);
  if (handle == nullptr) {
    if (error != nullptr) *error = reason;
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

void* vkosModuleSymbol(const char* path, const char* symbol, std::string* error) {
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
  if (!LoadLazy(*library, nullptr, error, OpenModule)) return nullptr;
  dlerror();
  void* found = dlsym(library->handle.load(std::memory_order_acquire), symbol);
  if (found == nullptr && error != nullptr) *error = LastDlError();
  return found;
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
