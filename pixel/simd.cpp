// The vector level of the pixel kernels, found once from the CPU.
#include "pixel/simd.h"

namespace {

// Picks the highest level the running CPU reports; SSE2 only when the build targets it, else
// scalar.
int32_t Detect() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
    return kPixelSimdAVX512;
  if (__builtin_cpu_supports("avx2")) return kPixelSimdAVX2;
#if defined(__SSE2__)
  return kPixelSimdSSE2;
#endif
#endif
  return kPixelSimdScalar;
}

int32_t& Level() {
  static int32_t level = Detect();
  return level;
}

}  // namespace

int32_t PixelSimdLevel() { return Level(); }

int32_t PixelSimdLevelSupported() {
  // Detected apart from Level, so lowering the level in use leaves this unchanged.
  static const int32_t supported = Detect();
  return supported;
}

int32_t SetPixelSimdLevel(int32_t level) {
  int32_t best = PixelSimdLevelSupported();
  // Clamps into scalar..supported: asking 3 on an AVX2 CPU sets 2, asking -1 sets 0.
  Level() = level < kPixelSimdScalar ? kPixelSimdScalar : level > best ? best : level;
  return Level();
}
