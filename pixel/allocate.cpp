// The program-wide allocator on the C library's malloc and calloc.
#include "pixel/allocate.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

void* AllocateBytes(size_t size, bool clear) {
  if (size == 0) return nullptr;
  return clear ? std::calloc(1, size) : std::malloc(size);
}

void* AllocateArray(size_t count, size_t each, bool clear) {
  if (each != 0 && count > SIZE_MAX / each) return nullptr;
  return AllocateBytes(count * each, clear);
}

namespace {

constexpr size_t kPixelAlignment = 64;

}  // namespace

void* AllocatePixels(size_t count, size_t each, bool clear) {
  if (each != 0 && count > (SIZE_MAX - kPixelAlignment) / each) return nullptr;
  if (count * each == 0) return nullptr;
  auto* block = static_cast<uint8_t*>(AllocateBytes(count * each + kPixelAlignment, clear));
  if (!block) return nullptr;
  // malloc's blocks start on at least 8 bytes, so the gap before the
  // boundary is 8 to 64 bytes; its last byte says how long it is.
  uint8_t* pixels = block + (kPixelAlignment - uintptr_t(block) % kPixelAlignment);
  pixels[-1] = uint8_t(pixels - block);
  return pixels;
}

void FreePixels(void* pixels) {
  if (!pixels) return;
  auto* p = static_cast<uint8_t*>(pixels);
  std::free(p - p[-1]);
}

void PrefaultBytes(void* p, size_t size) {
  static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (uintptr_t(p) + page - 1) & ~(page - 1), to = (uintptr_t(p) + size) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}
