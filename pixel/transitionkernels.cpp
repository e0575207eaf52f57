// Transition kernels, written once over the pixel traits: pixelate and roll
// move whole words, water and swirl blend channels in the format of their
// pixel size (pixelchannels.h), chosen once per frame. Trigonometry per pixel
// comes from the transitions' 0.001-radian tables, square roots from the
// integer routine below.
#include "pixel/transitionkernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/numconv.h"
#include "pixel/pixelchannels.h"
#include "pixel/planebits.h"
#include "pixel/simd.h"

namespace {

// ---- integer square root -----------------------------------------------------

// Entry i: trunc(16 sqrt(i)), that is the integer square root of 256 i.
constexpr std::array<uint8_t, 256> MakeRootTable() {
  std::array<uint8_t, 256> t{};
  for (int32_t i = 0; i < 256; ++i) {
    int32_t r = 0;
    while ((r + 1) * (r + 1) <= 256 * i) ++r;
    t[size_t(i)] = uint8_t(r);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kRootTable = MakeRootTable();

// Largest r with r * r <= n for any n that fits 63 bits.
int64_t IntegerSqrt64(int64_t n) {
  if (n <= INT32_MAX) return IntegerSqrt(int32_t(n));
  int64_t r = int64_t(std::sqrt(double(n)));  // within one of the root
  while (r * r > n) --r;
  while ((r + 1) * (r + 1) <= n) ++r;
  return r;
}

// ---- dissolve ------------------------------------------------------------------

constexpr uint64_t kEveryByte = 0x0101010101010101u;
constexpr uint64_t kByteTops = 0x8080808080808080u;

// Bit 7 of each byte set where that byte of [t] lies below the same byte of
// [s] (unsigned), every other bit clear. The low seven bits are compared by
// a subtraction that cannot borrow across bytes; the top bits decide where
// they differ.
inline uint64_t BelowStep8(uint64_t t, uint64_t s) {
  const uint64_t lowAtLeast = (t | kByteTops) - (s & ~kByteTops);
  return ((~t & s) | (~(t ^ s) & ~lowAtLeast)) & kByteTops;
}

// The top bits of the eight bytes of [tops] (nothing else set) as one mask
// byte, the first byte in memory as the leftmost bit (bit 7). The multiply
// moves byte i's bit to bit 63 - i with no two products meeting.
inline uint32_t GatherByteTops(uint64_t tops) { return uint32_t(((tops >> 7) * 0x8040201008040201u) >> 56); }

// ---- pixelate ------------------------------------------------------------------

template <class P>
void Pixelate(const vkPixelateContext& c) {
  using W = typename P::Word;
  if (c.width < 1 || c.height < 1) return;
  const int32_t size = c.blockSize < 1 ? 1 : c.blockSize;
  for (int32_t by = 0; by < c.height;) {
    const int32_t bh = std::min(size, c.height - by);
    for (int32_t bx = 0; bx < c.width;) {
      const int32_t bw = std::min(size, c.width - bx);
      // The block's top-left source pixel decides for the whole block.
      uint8_t alpha = 255;
      if (c.srcAlpha) alpha = PlaneRow(c.srcAlpha, c.srcAlphaBytesPerRow, by)[bx];
      const bool hidden = c.srcMask ? !GetBit(PlaneRow(c.srcMask, c.srcMaskBytesPerRow, by), bx)
                                    : (c.srcAlpha && alpha == 0);
      const W colour = *PixelAt<W>(c.srcPixels, c.srcPixelsPerRow, bx, by);
      for (int32_t y = by; y < by + bh; ++y) {
        if (!hidden) {
          W* d = PixelAt<W>(c.dstPixels, c.dstPixelsPerRow, bx, y);
          std::fill(d, d + bw, colour);
        }
        if (c.dstMask) {
          uint8_t* m = PlaneRow(c.dstMask, c.dstMaskBytesPerRow, y);
          for (int32_t x = bx; x < bx + bw; ++x) PutBit(m, x, !hidden);
        } else if (c.dstAlpha) {
          uint8_t* a = PlaneRow(c.dstAlpha, c.dstAlphaBytesPerRow, y) + bx;
          std::fill(a, a + bw, hidden ? uint8_t(0) : alpha);
        }
      }
      bx += bw;
    }
    by += bh;
  }
}

// ---- roll ----------------------------------------------------------------------

// One rectangle of the curl, one loop per kind of transparency.
template <class P>
int32_t RollRect(vkRollContext& c, int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t dstX,
                 int32_t dstY) {
  using W = typename P::Word;
  if (height < 1) return 0;
  for (int32_t y = 0; y < height; ++y) {
    const W* s = PixelAt<W>(c.srcPixels, c.srcPixelsPerRow, srcX, srcY + y);
    W* d = PixelAt<W>(c.dstPixels, c.dstPixelsPerRow, dstX, dstY + y);
    if (c.srcMask) {
      const uint8_t* sm = PlaneRow(c.srcMask, c.srcMaskBytesPerRow, srcY + y);
      uint8_t* dm = c.dstMask ? PlaneRow(c.dstMask, c.dstMaskBytesPerRow, dstY + y) : nullptr;
      for (int32_t x = 0; x < width; ++x) {
        const bool on = GetBit(sm, srcX + x);
        if (on) d[x] = s[x];
        if (dm) PutBit(dm, dstX + x, on);
      }
    } else if (c.srcAlpha) {
      const uint8_t* sa = PlaneRow(c.srcAlpha, c.srcAlphaBytesPerRow, srcY + y) + srcX;
      uint8_t* da = c.dstAlpha ? PlaneRow(c.dstAlpha, c.dstAlphaBytesPerRow, dstY + y) + dstX : nullptr;
      for (int32_t x = 0; x < width; ++x) {
        if (sa[x]) d[x] = s[x];
        if (da) da[x] = sa[x];
      }
    } else {
      std::copy(s, s + std::max(width, 0), d);
    }
  }
  return 1;
}

// ---- water and swirl -------------------------------------------------------------

// Fills [table] with fn at 0, 0.001, 0.002, ... radians, the angle summed
// step by step as the transitions expect.
template <class Fn>
void FillAngleTable(double* table, Fn fn) {
  double angle = 0.0;
  for (int32_t k = 0; k < kTransitionTableSize; ++k, angle += 0.001) table[k] = fn(angle);
}

inline int32_t ClampTo(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// One destination pixel of the two-picture fade, sampled at (sx, sy): with
// no source alpha, B with A blended in by the level; with it, A's pixel and
// an alpha that fades in (or out), or nothing but alpha 0 where A is clear.
template <class P, int F, bool kWord>
struct FadePixel {
  using W = typename P::Word;
  const void* srcA;
  const void* srcB;
  void* dst;
  int32_t aPerRow, bPerRow, dPerRow;
  const uint8_t* srcAlpha;
  int32_t srcAlphaBytesPerRow;
  uint8_t* dstAlpha;
  int32_t dstAlphaBytesPerRow;
  int32_t fadeOut;
  int32_t level;

  void Blend(int32_t x, int32_t y, int32_t sx, int32_t sy) const {
    const W a = *PixelAt<W>(srcA, aPerRow, sx, sy);
    const W b = *PixelAt<W>(srcB, bPerRow, sx, sy);
    *PixelAt<W>(dst, dPerRow, x, y) = BlendPixel<F, kWord>(a, b, level);
  }
  void WithAlpha(int32_t x, int32_t y, int32_t sx, int32_t sy) const {
    const int32_t alpha = PlaneRow(srcAlpha, srcAlphaBytesPerRow, sy)[sx];
    uint8_t& da = PlaneRow(dstAlpha, dstAlphaBytesPerRow, y)[x];
    if (alpha == 0) {
      da = 0;
      return;
    }
    *PixelAt<W>(dst, dPerRow, x, y) = *PixelAt<W>(srcA, aPerRow, sx, sy);
    da = uint8_t(fadeOut ? (int64_t(alpha) * (255 - level)) / 255 : (int64_t(level) * alpha) / 255);
  }
};

#if defined(__x86_64__)
#define VK_AVX2 __attribute__((target("avx2")))
#define VK_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

// The lane operations of the vector fade rows: eight 32-bit integers to an
// AVX2 register, masks as lanes of all ones. Gathers take the masked forms
// with every lane set, which keep the compiler from warning about the
// unmasked ones' undefined fill.
struct WordLanes8 {
  static constexpr int32_t kLanes = 8;
  using I = __m256i;
  using M = __m256i;
  VK_AVX2 static I Set(int32_t v) { return _mm256_set1_epi32(v); }
  VK_AVX2 static I Set16(int32_t v) { return _mm256_set1_epi16(int16_t(v)); }
  VK_AVX2 static I Load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  VK_AVX2 static void Store(uint32_t* p, I a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a); }
  VK_AVX2 static void StoreWhere(uint32_t* p, M m, I a) { _mm256_maskstore_epi32(reinterpret_cast<int*>(p), m, a); }
  // The low byte of each lane.
  VK_AVX2 static void StoreBytes(uint8_t* p, I a) {
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(words, words));
  }
  VK_AVX2 static I Gather(const void* base, I at, int32_t scale) {
    const I every = _mm256_set1_epi32(-1), none = _mm256_setzero_si256();
    const int* b = static_cast<const int*>(base);
    return scale == 1 ? _mm256_mask_i32gather_epi32(none, b, at, every, 1)
                      : _mm256_mask_i32gather_epi32(none, b, at, every, 4);
  }
  // Lanes outside [m] are 0 and not read.
  VK_AVX2 static I GatherWhere(const uint32_t* base, I at, M m) {
    return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(base), at, m, 4);
  }
  VK_AVX2 static M Positive(I a) { return _mm256_cmpgt_epi32(a, _mm256_setzero_si256()); }
  VK_AVX2 static I Add(I a, I b) { return _mm256_add_epi32(a, b); }
  VK_AVX2 static I Sub(I a, I b) { return _mm256_sub_epi32(a, b); }
  VK_AVX2 static I MulLo(I a, I b) { return _mm256_mullo_epi32(a, b); }
  VK_AVX2 static I Min(I a, I b) { return _mm256_min_epi32(a, b); }
  VK_AVX2 static I And(I a, I b) { return _mm256_and_si256(a, b); }
  VK_AVX2 static I ShiftLeft(I a, int32_t n) { return _mm256_slli_epi32(a, n); }
  VK_AVX2 static I ShiftRight(I a, int32_t n) { return _mm256_srli_epi32(a, n); }
  VK_AVX2 static I ShiftRightBy(I a, I n) { return _mm256_srlv_epi32(a, n); }
  // 16-bit lanes: the bytes of the low or high half of each 128-bit lane
  // widened, and narrowed back with unsigned saturation.
  VK_AVX2 static I WidenLo8(I a) { return _mm256_unpacklo_epi8(a, _mm256_setzero_si256()); }
  VK_AVX2 static I WidenHi8(I a) { return _mm256_unpackhi_epi8(a, _mm256_setzero_si256()); }
  VK_AVX2 static I Narrow16(I lo, I hi) { return _mm256_packus_epi16(lo, hi); }
  VK_AVX2 static I Add16(I a, I b) { return _mm256_add_epi16(a, b); }
  VK_AVX2 static I Sub16(I a, I b) { return _mm256_sub_epi16(a, b); }
  VK_AVX2 static I MulLo16(I a, I b) { return _mm256_mullo_epi16(a, b); }
  VK_AVX2 static I ShiftLeft16(I a, int32_t n) { return _mm256_slli_epi16(a, n); }
  VK_AVX2 static I ShiftRight16(I a, int32_t n) { return _mm256_srli_epi16(a, n); }
};

// Sixteen 32-bit integers to an AVX-512 register, masks in mask registers;
// masked forms with every lane set again where the unmasked ones would warn.
struct WordLanes16 {
  static constexpr int32_t kLanes = 16;
  using I = __m512i;
  using M = __mmask16;
  VK_AVX512 static I Set(int32_t v) { return _mm512_set1_epi32(v); }
  VK_AVX512 static I Set16(int32_t v) { return _mm512_set1_epi16(int16_t(v)); }
  VK_AVX512 static I Load(const int32_t* p) { return _mm512_loadu_si512(p); }
  VK_AVX512 static void Store(uint32_t* p, I a) { _mm512_storeu_si512(p, a); }
  VK_AVX512 static void StoreWhere(uint32_t* p, M m, I a) { _mm512_mask_storeu_epi32(p, m, a); }
  VK_AVX512 static void StoreBytes(uint8_t* p, I a) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_maskz_cvtepi32_epi8(0xFFFF, a));
  }
  VK_AVX512 static I Gather(const void* base, I at, int32_t scale) {
    const I none = _mm512_setzero_si512();
    return scale == 1 ? _mm512_mask_i32gather_epi32(none, 0xFFFF, at, base, 1)
                      : _mm512_mask_i32gather_epi32(none, 0xFFFF, at, base, 4);
  }
  VK_AVX512 static I GatherWhere(const uint32_t* base, I at, M m) {
    return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), m, at, base, 4);
  }
  VK_AVX512 static M Positive(I a) { return _mm512_cmpgt_epi32_mask(a, _mm512_setzero_si512()); }
  VK_AVX512 static I Add(I a, I b) { return _mm512_add_epi32(a, b); }
  VK_AVX512 static I Sub(I a, I b) { return _mm512_sub_epi32(a, b); }
  VK_AVX512 static I MulLo(I a, I b) { return _mm512_mullo_epi32(a, b); }
  VK_AVX512 static I Min(I a, I b) { return _mm512_maskz_min_epi32(0xFFFF, a, b); }
  VK_AVX512 static I And(I a, I b) { return _mm512_and_si512(a, b); }
  VK_AVX512 static I ShiftLeft(I a, int32_t n) { return _mm512_maskz_slli_epi32(0xFFFF, a, unsigned(n)); }
  VK_AVX512 static I ShiftRight(I a, int32_t n) { return _mm512_maskz_srli_epi32(0xFFFF, a, unsigned(n)); }
  VK_AVX512 static I ShiftRightBy(I a, I n) { return _mm512_maskz_srlv_epi32(0xFFFF, a, n); }
  VK_AVX512 static I WidenLo8(I a) { return _mm512_unpacklo_epi8(a, _mm512_setzero_si512()); }
  VK_AVX512 static I WidenHi8(I a) { return _mm512_unpackhi_epi8(a, _mm512_setzero_si512()); }
  VK_AVX512 static I Narrow16(I lo, I hi) { return _mm512_packus_epi16(lo, hi); }
  VK_AVX512 static I Add16(I a, I b) { return _mm512_add_epi16(a, b); }
  VK_AVX512 static I Sub16(I a, I b) { return _mm512_sub_epi16(a, b); }
  VK_AVX512 static I MulLo16(I a, I b) { return _mm512_mullo_epi16(a, b); }
  VK_AVX512 static I ShiftLeft16(I a, int32_t n) { return _mm512_slli_epi16(a, unsigned(n)); }
  VK_AVX512 static I ShiftRight16(I a, int32_t n) { return _mm512_srli_epi16(a, unsigned(n)); }
};

// The vector bodies below are written once over their lanes and always
// inlined into one function per vector level, which compiles them for that
// level, at every optimisation level: a body called as a function of its own
// would pass its vectors to the lane operations in the registers of the
// default target, not of that level. As templates of their own they are
// never emitted, so the note that vector arguments pass differently without
// the extension does not apply.
#define VK_LANES_BODY inline __attribute__((always_inline))
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// A 32-bit fade row without alpha, kLanes pixels at a time: A and B fetched
// at their source positions (offsets y * perRow + x, which the caller has
// made sure fit 32 bits), then b * 256 + (a - b) * level in 16-bit lanes,
// exact for levels 0 to 256 since the true value lies in [0, 65280]. Returns
// the pixels done.
template <class V>
VK_LANES_BODY int32_t FadeBlendLanes(const uint32_t* a, int32_t aPerRow, const uint32_t* b, int32_t bPerRow, uint32_t* d,
                              const int32_t* sx, const int32_t* sy, int32_t count, int32_t level, uint32_t mask) {
  using I = typename V::I;
  const I lv = V::Set16(level), cm = V::Set(int32_t(mask)), ap = V::Set(aPerRow), bp = V::Set(bPerRow);
  int32_t x = 0;
  for (; x + V::kLanes <= count; x += V::kLanes) {
    const I xs = V::Load(sx + x), ys = V::Load(sy + x);
    const I av = V::Gather(a, V::Add(V::MulLo(ys, ap), xs), 4);
    const I bv = V::Gather(b, V::Add(V::MulLo(ys, bp), xs), 4);
    const I bLo = V::WidenLo8(bv), bHi = V::WidenHi8(bv);
    const I lo = V::Add16(V::ShiftLeft16(bLo, 8), V::MulLo16(V::Sub16(V::WidenLo8(av), bLo), lv));
    const I hi = V::Add16(V::ShiftLeft16(bHi, 8), V::MulLo16(V::Sub16(V::WidenHi8(av), bHi), lv));
    V::Store(d + x, V::And(V::Narrow16(V::ShiftRight16(lo, 8), V::ShiftRight16(hi, 8)), cm));
  }
  return x;
}

// A 32-bit fade row with source alpha, kLanes pixels at a time: where the
// alpha at the source position is not 0, A's pixel there; the destination
// alpha is the source alpha times [factor] (0 to 255) divided by 255, which
// for products up to 65025 is (v + 1 + (v >> 8)) >> 8 exactly, and 0 where
// the source alpha is. Each alpha byte is read from the word ending at it,
// or in the first three columns the word starting at it, so that no byte
// outside the row is touched (a row with a vector of pixels is at least four
// wide). Offsets fit 32 bits, as the caller has made sure. Returns the
// pixels done.
template <class V>
VK_LANES_BODY int32_t FadeAlphaLanes(const uint32_t* a, int32_t aPerRow, const uint8_t* alpha, int32_t alphaPerRow,
                              uint32_t* d, uint8_t* da, const int32_t* sx, const int32_t* sy, int32_t count,
                              int32_t factor) {
  using I = typename V::I;
  const I ap = V::Set(aPerRow), lp = V::Set(alphaPerRow), f = V::Set(factor), three = V::Set(3), one = V::Set(1),
          low = V::Set(0xFF);
  int32_t x = 0;
  for (; x + V::kLanes <= count; x += V::kLanes) {
    const I xs = V::Load(sx + x), ys = V::Load(sy + x);
    const I back = V::Min(xs, three);
    const I words = V::Gather(alpha, V::Sub(V::Add(V::MulLo(ys, lp), xs), back), 1);
    const I al = V::And(V::ShiftRightBy(words, V::ShiftLeft(back, 3)), low);
    const typename V::M shown = V::Positive(al);
    V::StoreWhere(d + x, shown, V::GatherWhere(a, V::Add(V::MulLo(ys, ap), xs), shown));
    const I v = V::MulLo16(al, f);
    V::StoreBytes(da + x, V::ShiftRight(V::Add(V::Add(v, one), V::ShiftRight(v, 8)), 8));
  }
  return x;
}

#pragma GCC diagnostic pop

VK_AVX2 __attribute__((flatten)) int32_t FadeBlendAVX2(const uint32_t* a, int32_t aPerRow, const uint32_t* b,
                                                       int32_t bPerRow, uint32_t* d, const int32_t* sx,
                                                       const int32_t* sy, int32_t count, int32_t level,
                                                       uint32_t mask) {
  return FadeBlendLanes<WordLanes8>(a, aPerRow, b, bPerRow, d, sx, sy, count, level, mask);
}
VK_AVX512 __attribute__((flatten)) int32_t FadeBlendAVX512(const uint32_t* a, int32_t aPerRow, const uint32_t* b,
                                                           int32_t bPerRow, uint32_t* d, const int32_t* sx,
                                                           const int32_t* sy, int32_t count, int32_t level,
                                                           uint32_t mask) {
  return FadeBlendLanes<WordLanes16>(a, aPerRow, b, bPerRow, d, sx, sy, count, level, mask);
}
VK_AVX2 __attribute__((flatten)) int32_t FadeAlphaAVX2(const uint32_t* a, int32_t aPerRow, const uint8_t* alpha,
                                                       int32_t alphaPerRow, uint32_t* d, uint8_t* da,
                                                       const int32_t* sx, const int32_t* sy, int32_t count,
                                                       int32_t factor) {
  return FadeAlphaLanes<WordLanes8>(a, aPerRow, alpha, alphaPerRow, d, da, sx, sy, count, factor);
}
VK_AVX512 __attribute__((flatten)) int32_t FadeAlphaAVX512(const uint32_t* a, int32_t aPerRow, const uint8_t* alpha,
                                                           int32_t alphaPerRow, uint32_t* d, uint8_t* da,
                                                           const int32_t* sx, const int32_t* sy, int32_t count,
                                                           int32_t factor) {
  return FadeAlphaLanes<WordLanes16>(a, aPerRow, alpha, alphaPerRow, d, da, sx, sy, count, factor);
}
#endif

// Whether every offset y * perRow + x of a width x height area fits 32 bits.
inline bool OffsetsFit32(int32_t perRow, int32_t width, int32_t height) {
  const int64_t last = int64_t(height - 1) * perRow;
  return last + width - 1 <= INT32_MAX && last >= INT32_MIN;
}

// The rows of a two-picture fade, in the format of the context and with or
// without alpha, both decided once per frame: each call paints row y from
// the source positions of its pixels. The kernels may hand the rows over in
// any order, each once.
template <class P, class Ctx>
class FadeRows {
 public:
  FadeRows(const Ctx& c, int32_t level)
      : c_(c),
        level_(level),
        factor_(c.fadeOut ? 255 - level : level),
        simd_(PixelSimdLevel()),
        // 32-bit pixels go eight or sixteen at a time where the CPU can fetch
        // them so: blended by whole words, or with alpha where the factor
        // keeps to bytes.
        lanes_(P::kBytes == 4 && simd_ >= kPixelSimdAVX2 &&
               OffsetsFit32(c.srcAPixelsPerRow, c.width, c.height) &&
               (c.srcAlpha ? factor_ >= 0 && factor_ <= 255 &&
                                 OffsetsFit32(c.srcAlphaBytesPerRow, c.width, c.height)
                           : OffsetsFit32(c.srcBPixelsPerRow, c.width, c.height))) {}

  void operator()(int32_t y, const int32_t* sx, const int32_t* sy) const {
    WithChannelFormat<P>(c_.format, [&]<int F>() {
      WithWordBlend<P, F>(level_, [&]<bool kWord>() {
        const FadePixel<P, F, kWord> px{c_.srcA,     c_.srcB,   c_.dstPixels,          c_.srcAPixelsPerRow,
                                        c_.srcBPixelsPerRow, c_.dstPixelsPerRow, c_.srcAlpha, c_.srcAlphaBytesPerRow,
                                        c_.dstAlpha, c_.dstAlphaBytesPerRow, c_.fadeOut, level_};
        const int32_t width = c_.width;
        int32_t x = 0;
        if (c_.srcAlpha) {
#if defined(__x86_64__)
          if constexpr (P::kBytes == 4) {
            if (lanes_)
              x = (simd_ >= kPixelSimdAVX512 ? FadeAlphaAVX512 : FadeAlphaAVX2)(
                  static_cast<const uint32_t*>(c_.srcA), c_.srcAPixelsPerRow, c_.srcAlpha, c_.srcAlphaBytesPerRow,
                  PixelAt<uint32_t>(c_.dstPixels, c_.dstPixelsPerRow, 0, y),
                  PlaneRow(c_.dstAlpha, c_.dstAlphaBytesPerRow, y), sx, sy, width, factor_);
          }
#endif
          for (; x < width; ++x) px.WithAlpha(x, y, sx[x], sy[x]);
          return;
        }
#if defined(__x86_64__)
        if constexpr (P::kBytes == 4 && kWord) {
          if (lanes_)
            x = (simd_ >= kPixelSimdAVX512 ? FadeBlendAVX512 : FadeBlendAVX2)(
                static_cast<const uint32_t*>(c_.srcA), c_.srcAPixelsPerRow, static_cast<const uint32_t*>(c_.srcB),
                c_.srcBPixelsPerRow, PixelAt<uint32_t>(c_.dstPixels, c_.dstPixelsPerRow, 0, y), sx, sy, width,
                level_, ColorMask32(F));
        }
#endif
        for (; x < width; ++x) px.Blend(x, y, sx[x], sy[x]);
      });
    });
  }

 private:
  const Ctx& c_;
  int32_t level_;
  int32_t factor_;  // of the source alpha, out of 255
  int32_t simd_;
  bool lanes_;
};

// ClampTo(vkDoubleToInt32(v), 0, hi) for hi >= 0, without the branches:
// not-a-number and everything below 1 give 0, everything from hi up gives hi.
inline int32_t ClampSource(double v, double hi) {
  const double lo = v > 0.0 ? v : 0.0;
  return int32_t(lo < hi ? lo : hi);
}

constexpr double kWaterTwoPi = 6.28318530717959;

// How far the water pushes a pixel at distance [d] from the centre at step
// [t]: the ring's sine at that distance, weakening outwards and, off the
// centre, with the distance.
double WaterWeight(const vkWaterContext& c, int32_t t, uint32_t d) {
  double phase = (d / c.wavelength) * kWaterTwoPi - t;
  // A phase that is not a number (no wavelength) or so large that stepping
  // would never end is brought into range directly.
  if (!std::isfinite(phase))
    phase = 0;
  else if (std::fabs(phase) > kWaterTwoPi * 1048576.0)
    phase = std::fmod(phase, kWaterTwoPi);
  while (phase > kWaterTwoPi) phase -= kWaterTwoPi;
  while (phase < 0) phase += kWaterTwoPi;
  const double s = c.sine[ClampTo(vkDoubleToInt32(phase / 0.001), 0, kTransitionTableSize - 1)];
  if (c.maxDistance == 0) return 0;  // an area of one pixel has no distance to weigh by
  const double max = c.maxDistance;
  double a = c.amplitude * s * ((max - d) / max);
  if (d != 0) a *= c.wavelength / d;
  return a;
}

// The source position of pixel (x, y) pushed by weight [a] away from the
// centre, kept inside the area.
inline void WaterSource(const vkWaterContext& c, double a, int32_t x, int32_t y, int32_t& sx, int32_t& sy) {
  sx = ClampSource(x + a * (x - c.centreX), c.width - 1);
  sy = ClampSource(y + a * (y - c.centreY), c.height - 1);
}

// Weights of the distances below kWaterWeightCache, found once per frame:
// distances repeat all over the area, and the phase is costly to settle.
constexpr uint32_t kWaterWeightCache = 4096;

#if defined(__x86_64__)
// Four source positions at a time of row y from x on, by the same
// operations in the same order as the scalar loop, up to the first four
// pixels with a distance past the cached weights. Returns the first pixel
// not done.
__attribute__((target("avx2"))) int32_t WaterSourcesAVX2(const double* weights, uint32_t cached, int32_t centreX,
                                                         int32_t y, int32_t dy, double lastX, double lastY,
                                                         const uint32_t* distance, int32_t x, int32_t width,
                                                         int32_t* sx, int32_t* sy) {
  const __m128i limit = _mm_set1_epi32(int32_t(cached - 1)), cxv = _mm_set1_epi32(centreX),
                four = _mm_set1_epi32(4);
  const __m256d yd = _mm256_set1_pd(y), dyd = _mm256_set1_pd(dy), lx = _mm256_set1_pd(lastX),
                ly = _mm256_set1_pd(lastY), zero = _mm256_setzero_pd(),
                every = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  __m128i xi = _mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3));
  for (; x + 4 <= width; x += 4, xi = _mm_add_epi32(xi, four)) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(distance + x));
    if (!_mm_test_all_ones(_mm_cmpeq_epi32(_mm_min_epu32(d, limit), d))) break;
    const __m256d a = _mm256_mask_i32gather_pd(zero, weights, d, every, 8);
    const __m256d vx = _mm256_add_pd(_mm256_cvtepi32_pd(xi), _mm256_mul_pd(a, _mm256_cvtepi32_pd(_mm_sub_epi32(xi, cxv))));
    const __m256d vy = _mm256_add_pd(yd, _mm256_mul_pd(a, dyd));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sx + x), _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(vx, zero), lx)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sy + x), _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(vy, zero), ly)));
  }
  return x;
}
#endif

template <class P>
void WaterRipple(vkWaterContext& c, int32_t step) {
  if (c.width < 1 || c.height < 1) return;
  const int64_t n = c.halfDuration, twoN = 2 * n;
  // Without a duration the fade is over from the start.
  const int32_t level = twoN > 0 ? int32_t((int64_t(step) * 255) / twoN) : 255;
  c.amplitude = double(step < n ? int64_t(step) : twoN - step) * c.amplitudeFactor;
  // Distances grow from the centre, so the corners hold the largest; the
  // cache reaches them (or the maximum distance, if further) where it can.
  const size_t last = size_t(c.width) * size_t(c.height) - 1, right = size_t(c.width) - 1;
  const uint32_t farthest = std::max({c.maxDistance, c.distances[0], c.distances[right], c.distances[last - right],
                                      c.distances[last]});
  const uint32_t cached = uint32_t(std::min<uint64_t>(kWaterWeightCache, uint64_t(farthest) + 1));
  double weights[kWaterWeightCache];
  for (uint32_t d = 0; d < cached; ++d) weights[d] = WaterWeight(c, step, d);
  const double lastX = c.width - 1, lastY = c.height - 1;
  const int32_t centreX = c.centreX;
  const bool wide = PixelSimdLevel() >= kPixelSimdAVX2;
  const FadeRows<P, vkWaterContext> paint(c, level);
  std::vector<int32_t> sources(2 * size_t(c.width));
  int32_t* const sx = sources.data();
  int32_t* const sy = sx + c.width;
  for (int32_t y = 0; y < c.height; ++y) {
    const uint32_t* distance = c.distances + ptrdiff_t(y) * c.width;
    const int32_t dy = y - c.centreY;
    // Four at a time where it can; four pixels with a far distance, and
    // the end of the row, one by one.
    for (int32_t x = 0; x < c.width;) {
#if defined(__x86_64__)
      if (wide) x = WaterSourcesAVX2(weights, cached, centreX, y, dy, lastX, lastY, distance, x, c.width, sx, sy);
#endif
      for (const int32_t end = wide ? std::min(c.width, x + 4) : c.width; x < end; ++x) {
        const uint32_t d = distance[x];
        const double a = d < cached ? weights[d] : WaterWeight(c, step, d);
        sx[x] = ClampSource(x + a * (x - centreX), lastX);
        sy[x] = ClampSource(y + a * dy, lastY);
      }
    }
    paint(y, sx, sy);
  }
  // Where WaterDisplacement would stand after walking the whole table.
  c.position = int32_t(int64_t(c.width) * c.height);
}

// Largest r with r * r <= n, following n as it moves a little from one
// pixel to the next: one step up or down, else the full root.
class FollowingRoot {
 public:
  int32_t operator()(int32_t n) {
    if (n >= next_) {
      Settle(n < next_ + 2 * int64_t(r_) + 3 ? r_ + 1 : IntegerSqrt(n));
    } else if (n < square_) {
      Settle(r_ > 0 && n >= square_ - 2 * int64_t(r_) + 1 ? r_ - 1 : IntegerSqrt(n));
    }
    return r_;
  }

 private:
  void Settle(int32_t r) {
    r_ = r;
    square_ = int64_t(r) * r;
    next_ = int64_t(r + 1) * (r + 1);
  }
  int32_t r_ = 0;
  int64_t square_ = 0, next_ = 1;
};

// What the swirl's rows share: the size, the centre, the axis factors and
// the turn of every root of the distance.
struct SwirlShape {
  int32_t width, height;
  double cx, cy, fx, fy, radius2, lastX, lastY;
  bool divideX, divideY;
  const std::array<double, 2>* turns;  // sine and cosine by root
};

// Row y of the swirl and its mirror through the centre, row height - y, come
// from one pass over x = 0 to width. Pixel x of row y and pixel width - x of
// the mirror row lie at offsets from the centre that are exact negations of
// each other: the centre sits on a whole or half pixel, so both differences
// are exact, and rounding to nearest is symmetric about 0, so the products by
// the axis factors are negations too. The two pixels thus share the distance,
// its root and the turn, and their turned offsets are again negations, the
// division by an axis factor included; the mirror's source is the centre less
// the turned offset. A pass writes pixel x's source to sx[x], sy[x] and its
// mirror's to mx[width - x], my[width - x]; the entries at width of both are
// pixels outside the picture, unused.

// The pass from pixel x on, one pixel at a time, the root followed along.
void SwirlPairScalar(const SwirlShape& s, int32_t y, int32_t x, int32_t* sx, int32_t* sy, int32_t* mx,
                     int32_t* my) {
  const double dy = s.fy * (y - s.cy);
  const double dy2 = dy * dy;
  const int32_t mirrorY = s.height - y;
  FollowingRoot root;
  for (; x <= s.width; ++x) {
    const int32_t m = s.width - x;
    const double dx = s.fx * (x - s.cx);
    const double d2 = dx * dx + dy2;
    if (!(d2 < s.radius2)) {
      sx[x] = x, sy[x] = y;
      mx[m] = m, my[m] = mirrorY;
      continue;
    }
    const auto [sn, cs] = s.turns[size_t(root(vkDoubleToInt32(d2)))];
    double tx = dx * cs - dy * sn, ty = dx * sn + dy * cs;
    if (s.divideX) tx /= s.fx;
    if (s.divideY) ty /= s.fy;
    sx[x] = ClampSource(s.cx + tx, s.lastX), sy[x] = ClampSource(s.cy + ty, s.lastY);
    mx[m] = ClampSource(s.cx - tx, s.lastX), my[m] = ClampSource(s.cy - ty, s.lastY);
  }
}

#if defined(__x86_64__)
// The lane operations of the vector pass: four doubles to an AVX2 register,
// their 32-bit integers and lane masks to an SSE one.
struct SwirlLanes4 {
  static constexpr int32_t kLanes = 4;
  using D = __m256d;
  using I = __m128i;
  using M = __m128i;  // all ones where true
  VK_AVX2 static D Set(double v) { return _mm256_set1_pd(v); }
  VK_AVX2 static I SetI(int32_t v) { return _mm_set1_epi32(v); }
  VK_AVX2 static I Iota() { return _mm_setr_epi32(0, 1, 2, 3); }
  VK_AVX2 static D Add(D a, D b) { return _mm256_add_pd(a, b); }
  VK_AVX2 static D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
  VK_AVX2 static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
  VK_AVX2 static D Div(D a, D b) { return _mm256_div_pd(a, b); }
  VK_AVX2 static D Sqrt(D a) { return _mm256_sqrt_pd(a); }
  // The root of integers below 2^24 through single precision.
  VK_AVX2 static I RootBelow24(I n) { return _mm_cvttps_epi32(_mm_sqrt_ps(_mm_cvtepi32_ps(n))); }
  VK_AVX2 static D Min(D a, D b) { return _mm256_min_pd(a, b); }
  VK_AVX2 static D Max(D a, D b) { return _mm256_max_pd(a, b); }
  VK_AVX2 static M Less(D a, D b) {
    const __m256i lows = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    return _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(_mm256_castpd_si256(_mm256_cmp_pd(a, b, _CMP_LT_OQ)), lows));
  }
  VK_AVX2 static I Trunc(D a) { return _mm256_cvttpd_epi32(a); }
  VK_AVX2 static D Float(I a) { return _mm256_cvtepi32_pd(a); }
  // The masked gather with every lane set, for the same reason as below.
  VK_AVX2 static D Gather(const double* t, I at) {
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), t, at, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
  }
  // ClampSource lane by lane.
  VK_AVX2 static I Clamp(D v, D hi) {
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), hi));
  }
  VK_AVX2 static I AddI(I a, I b) { return _mm_add_epi32(a, b); }
  VK_AVX2 static I SubI(I a, I b) { return _mm_sub_epi32(a, b); }
  VK_AVX2 static I Keep(I a, M m) { return _mm_and_si128(a, m); }
  VK_AVX2 static I Pick(M m, I yes, I no) { return _mm_blendv_epi8(no, yes, m); }
  VK_AVX2 static bool None(M m) { return _mm_testz_si128(m, m); }
  VK_AVX2 static void Store(int32_t* p, I a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a); }
  VK_AVX2 static void StoreReversed(int32_t* p, I a) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi32(a, _MM_SHUFFLE(0, 1, 2, 3)));
  }
};

// Eight doubles to an AVX-512 register, their integers to an AVX2 one and
// their masks to a mask register. The masked forms with every lane set keep
// the compiler from warning about the unmasked ones' undefined fill.
struct SwirlLanes8 {
  static constexpr int32_t kLanes = 8;
  using D = __m512d;
  using I = __m256i;
  using M = __mmask8;
  VK_AVX512 static D Set(double v) { return _mm512_set1_pd(v); }
  VK_AVX512 static I SetI(int32_t v) { return _mm256_set1_epi32(v); }
  VK_AVX512 static I Iota() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
  VK_AVX512 static D Add(D a, D b) { return _mm512_add_pd(a, b); }
  VK_AVX512 static D Sub(D a, D b) { return _mm512_sub_pd(a, b); }
  VK_AVX512 static D Mul(D a, D b) { return _mm512_mul_pd(a, b); }
  VK_AVX512 static D Div(D a, D b) { return _mm512_div_pd(a, b); }
  VK_AVX512 static D Sqrt(D a) { return _mm512_maskz_sqrt_pd(0xFF, a); }
  VK_AVX512 static I RootBelow24(I n) { return _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(n))); }
  VK_AVX512 static D Min(D a, D b) { return _mm512_maskz_min_pd(0xFF, a, b); }
  VK_AVX512 static D Max(D a, D b) { return _mm512_maskz_max_pd(0xFF, a, b); }
  VK_AVX512 static M Less(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
  VK_AVX512 static I Trunc(D a) { return _mm512_maskz_cvttpd_epi32(0xFF, a); }
  VK_AVX512 static D Float(I a) { return _mm512_maskz_cvtepi32_pd(0xFF, a); }
  VK_AVX512 static D Gather(const double* t, I at) {
    return _mm512_mask_i32gather_pd(_mm512_setzero_pd(), 0xFF, at, t, 8);
  }
  VK_AVX512 static I Clamp(D v, D hi) { return Trunc(Min(Max(v, _mm512_setzero_pd()), hi)); }
  VK_AVX512 static I AddI(I a, I b) { return _mm256_add_epi32(a, b); }
  VK_AVX512 static I SubI(I a, I b) { return _mm256_sub_epi32(a, b); }
  VK_AVX512 static I Keep(I a, M m) { return _mm256_maskz_mov_epi32(m, a); }
  VK_AVX512 static I Pick(M m, I yes, I no) { return _mm256_mask_blend_epi32(m, no, yes); }
  VK_AVX512 static bool None(M m) { return m == 0; }
  VK_AVX512 static void Store(int32_t* p, I a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a); }
  VK_AVX512 static void StoreReversed(int32_t* p, I a) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                        _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)));
  }
};

// Written once over the lanes, as the fade rows are.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// The pass kLanes pixels at a time from pixel 0, by the same operations in
// the same order as the scalar pass. The root of a distance below 2^31 is
// exact from the double square root, and one below 2^24 from the single one:
// such a distance is exact in single precision, and the root of k * k - 1,
// k - 1 / (2k) less a little, stays below the midpoint between k and the
// number before it, which for k up to 4096 lies at most 2^-12 below k, so it
// never rounds up to k (every such distance checked as well). Where the
// circle's radius is at most 4096, every distance inside it is below 2^24
// and takes the cheaper root, which needs the divider for a shorter time.
// Returns the first pixel not done.
template <class V>
VK_LANES_BODY int32_t SwirlPairLanes(const SwirlShape& s, int32_t y, int32_t* sx, int32_t* sy, int32_t* mx,
                                     int32_t* my) {
  using D = typename V::D;
  using I = typename V::I;
  constexpr int32_t kLanes = V::kLanes;
  const double dyRow = s.fy * (y - s.cy);
  const D cx = V::Set(s.cx), cy = V::Set(s.cy), fx = V::Set(s.fx), fy = V::Set(s.fy), dy = V::Set(dyRow),
          dy2 = V::Set(dyRow * dyRow), radius2 = V::Set(s.radius2), lastX = V::Set(s.lastX),
          lastY = V::Set(s.lastY), intMax = V::Set(2147483647.0), stepX = V::Set(kLanes);
  const I rowY = V::SetI(y), mirrorY = V::SetI(s.height - y), width = V::SetI(s.width), stepI = V::SetI(kLanes);
  const bool divideX = s.divideX, divideY = s.divideY, single = s.radius2 <= 16777216.0;
  const double* table = s.turns[0].data();
  I xi = V::Iota();
  D xs = V::Float(xi);
  int32_t x = 0;
  for (; x <= s.width - (kLanes - 1); x += kLanes, xs = V::Add(xs, stepX), xi = V::AddI(xi, stepI)) {
    const D dx = V::Mul(fx, V::Sub(xs, cx));
    const D d2 = V::Add(V::Mul(dx, dx), dy2);
    const typename V::M inside = V::Less(d2, radius2);
    const int32_t m = s.width - x - (kLanes - 1);
    if (V::None(inside)) {
      // The corners, outside the circle, stay where they are.
      V::Store(sx + x, xi), V::Store(sy + x, rowY);
      V::StoreReversed(mx + m, V::SubI(width, xi)), V::StoreReversed(my + m, mirrorY);
      continue;
    }
    const I n = V::Trunc(V::Min(d2, intMax));
    const I root = V::Keep(single ? V::RootBelow24(n) : V::Trunc(V::Sqrt(V::Float(n))), inside);
    const I at = V::AddI(root, root);
    const D sn = V::Gather(table, at), cs = V::Gather(table + 1, at);
    D tx = V::Sub(V::Mul(dx, cs), V::Mul(dy, sn));
    D ty = V::Add(V::Mul(dx, sn), V::Mul(dy, cs));
    if (divideX) tx = V::Div(tx, fx);
    if (divideY) ty = V::Div(ty, fy);
    V::Store(sx + x, V::Pick(inside, V::Clamp(V::Add(cx, tx), lastX), xi));
    V::Store(sy + x, V::Pick(inside, V::Clamp(V::Add(cy, ty), lastY), rowY));
    V::StoreReversed(mx + m, V::Pick(inside, V::Clamp(V::Sub(cx, tx), lastX), V::SubI(width, xi)));
    V::StoreReversed(my + m, V::Pick(inside, V::Clamp(V::Sub(cy, ty), lastY), mirrorY));
  }
  return x;
}

#pragma GCC diagnostic pop

VK_AVX2 __attribute__((flatten)) int32_t SwirlPairAVX2(const SwirlShape& s, int32_t y, int32_t* sx, int32_t* sy,
                                                       int32_t* mx, int32_t* my) {
  return SwirlPairLanes<SwirlLanes4>(s, y, sx, sy, mx, my);
}

VK_AVX512 __attribute__((flatten)) int32_t SwirlPairAVX512(const SwirlShape& s, int32_t y, int32_t* sx,
                                                           int32_t* sy, int32_t* mx, int32_t* my) {
  return SwirlPairLanes<SwirlLanes8>(s, y, sx, sy, mx, my);
}
#undef VK_AVX2
#undef VK_AVX512
#undef VK_LANES_BODY
#endif

template <class P>
void StrudelSwirl(vkStrudelContext& c, int32_t step) {
  if (c.width < 1 || c.height < 1) return;
  const int32_t turn = step > 359 ? 720 - step : step;
  const double theta = turn * 0.017453292519943295;
  const double w = c.width, h = c.height;
  const double cx = w / 2, cy = h / 2;
  const double radius = std::max(cx, cy);
  const double radius2 = radius * radius;
  const double fx = c.width > c.height ? 1.0 : h / w;
  const double fy = c.width > c.height ? w / h : 1.0;
  const int32_t level = int32_t((int64_t(step) * 255) / 720);
  // The turn depends on the root of the distance alone: its sine and cosine
  // for every root inside the circle, found once per frame.
  const int32_t roots = IntegerSqrt(vkDoubleToInt32(radius2)) + 1;
  std::vector<std::array<double, 2>> turns(static_cast<size_t>(roots));
  for (int32_t r = 0; r < roots; ++r) {
    const double u = 1 - r / radius;
    const int32_t k = ClampTo(vkDoubleToInt32(u * theta * u / 0.001), 0, kTransitionTableSize - 1);
    turns[size_t(r)] = {c.sine[k], c.cosine[k]};
  }
  const double lastX = c.width - 1, lastY = c.height - 1;
  // One of the two factors is 1, and dividing by 1 changes nothing.
  const bool divideX = fx != 1.0, divideY = fy != 1.0;
  const SwirlShape shape{c.width, c.height, cx, cy, fx, fy, radius2, lastX, lastY, divideX, divideY, turns.data()};
  const int32_t simd = PixelSimdLevel();
  const FadeRows<P, vkStrudelContext> paint(c, level);
  // A pass reaches pixel width, the mirror of pixel 0.
  const size_t span = size_t(c.width) + 1;
  std::vector<int32_t> sources(4 * span);
  int32_t* const sx = sources.data();
  int32_t* const sy = sx + span;
  int32_t* const mx = sy + span;
  int32_t* const my = mx + span;
  // Row 0 has no mirror, nor has the middle row of an even height.
  for (int32_t y = 0; y <= c.height - y; ++y) {
    int32_t x = 0;
#if defined(__x86_64__)
    if (simd >= kPixelSimdAVX512)
      x = SwirlPairAVX512(shape, y, sx, sy, mx, my);
    else if (simd >= kPixelSimdAVX2)
      x = SwirlPairAVX2(shape, y, sx, sy, mx, my);
#endif
    SwirlPairScalar(shape, y, x, sx, sy, mx, my);
    paint(y, sx, sy);
    if (y > 0 && y < c.height - y) paint(c.height - y, mx, my);
  }
  (void)simd;
}

}  // namespace

int32_t IntegerSqrt(int32_t n) {
  if (n < 0) return -1;
  if (n < 256) return kRootTable[size_t(n)] >> 4;
  // The even shift k that brings n >> k into 64..255 gives the first estimate.
  int32_t k = 0;
  while ((n >> k) > 255) k += 2;
  int64_t r = (int64_t(kRootTable[size_t(n >> k)]) << (k / 2)) / 16;
  if (n < 65536) {
    r += 1;
  } else {
    r = (r + n / r + 1) / 2;
    if (n > 0xFFFFFF) r = (r + n / r + 1) / 2;
  }
  // The estimate is never low and at most one high, for every input.
  if (r * r > n) --r;
  return int32_t(r);
}

void PixelateBlocks32(const vkPixelateContext* c) { Pixelate<vkPix32>(*c); }
void PixelateBlocks24(const vkPixelateContext* c) { Pixelate<vkPix24>(*c); }
void PixelateBlocks16(const vkPixelateContext* c) { Pixelate<vkPix16>(*c); }

void DissolveStep(const vkDissolveContext* c, int32_t step) {
  if (c->width < 1 || c->height < 1) return;
  // Direction 0 reveals where the threshold lies below the step; otherwise
  // it hides there.
  const bool revealBelow = c->direction == 0;
  // Eight pixels at a time, their thresholds read as one word.
  const int32_t groups = std::endian::native == std::endian::little ? c->width / 8 : 0;
  const uint64_t steps = uint64_t(std::clamp(step, 0, 255)) * kEveryByte;
  for (int32_t y = 0; y < c->height; ++y) {
    const uint8_t* m = c->thresholds + ptrdiff_t(y) * c->width;
    const uint8_t* s = c->src ? PlaneRow(c->src, c->srcBytesPerRow, y) : nullptr;
    uint8_t* d = PlaneRow(c->dst, c->dstBytesPerRow, y);
    for (int32_t g = 0; g < groups; ++g) {
      uint64_t t;
      std::memcpy(&t, m + ptrdiff_t(g) * 8, 8);
      const uint64_t below = step > 255 ? kByteTops : BelowStep8(t, steps);
      const uint64_t takes = revealBelow ? below : below ^ kByteTops;
      if (c->bytePlanes) {
        uint64_t v = ~uint64_t(0);
        if (s) std::memcpy(&v, s + ptrdiff_t(g) * 8, 8);
        v &= (takes >> 7) * 0xFF;
        std::memcpy(d + ptrdiff_t(g) * 8, &v, 8);
      } else {
        d[g] = uint8_t(GatherByteTops(takes) & (s ? s[g] : 0xFF));
      }
    }
    for (int32_t x = groups * 8; x < c->width; ++x) {
      const bool on = (m[x] < step) == revealBelow;
      if (c->bytePlanes)
        d[x] = on ? (s ? s[x] : uint8_t(255)) : uint8_t(0);
      else
        PutBit(d, x, on && (!s || GetBit(s, x)));
    }
  }
}

int32_t RenderRollCurl32(vkRollContext* c, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                         int32_t dstX, int32_t dstY) {
  return RollRect<vkPix32>(*c, srcX, srcY, width, height, dstX, dstY);
}
int32_t RenderRollCurl24(vkRollContext* c, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                         int32_t dstX, int32_t dstY) {
  return RollRect<vkPix24>(*c, srcX, srcY, width, height, dstX, dstY);
}
int32_t RenderRollCurl16(vkRollContext* c, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                         int32_t dstX, int32_t dstY) {
  return RollRect<vkPix16>(*c, srcX, srcY, width, height, dstX, dstY);
}

void RenderRollCurl(vkRollContext* c) {
  const int32_t n = c->rollSize, p = c->rollPosition;
  int32_t lines = 0, first = kNoRollLine;
  auto* member = c->bytesPerPixel == 4 ? RenderRollCurl32
                 : c->bytesPerPixel == 3 ? RenderRollCurl24
                 : c->bytesPerPixel == 2 ? RenderRollCurl16
                                         : nullptr;
  if (member && n > 0) {
    const double unit = 6.283185307179586 / n;
    const int64_t limit = c->direction ? c->width : c->height;
    for (int32_t i = 0; i < n; ++i) {
      const int64_t d = int64_t(p) - n + 1 + i;
      const int64_t s = int64_t(p) + vkDoubleToInt32(c->angles[i] / unit);
      if (d < 0 || d >= limit || s < 0 || s >= limit) continue;
      if (first == kNoRollLine) first = int32_t(d);
      lines += c->direction ? member(c, int32_t(s), 0, 1, c->height, int32_t(d), 0)
                            : member(c, 0, int32_t(s), c->width, 1, 0, int32_t(d));
    }
  }
  c->linesDrawn = lines;
  c->firstLine = first;
  c->lastPosition = p;
}

void InitWaterTables(vkWaterContext* c) {
  FillAngleTable(c->sine, [](double a) { return std::sin(a); });
  const int64_t halfW = c->width / 2, halfH = c->height / 2;
  uint32_t* d = c->distances;
  for (int64_t y = 0; y < c->height; ++y)
    for (int64_t x = 0; x < c->width; ++x) {
      const int64_t dx = x - halfW, dy = y - halfH;
      *d++ = uint32_t(IntegerSqrt64(dx * dx + dy * dy));
    }
}

void WaterDisplacement(int32_t step, int32_t x, int32_t y, vkWaterContext* c) {
  WaterSource(*c, WaterWeight(*c, step, c->distances[c->position++]), x, y, c->sourceX, c->sourceY);
}

void RenderWaterRipple32(vkWaterContext* c, int32_t step) { WaterRipple<vkPix32>(*c, step); }
void RenderWaterRipple24(vkWaterContext* c, int32_t step) { WaterRipple<vkPix24>(*c, step); }
void RenderWaterRipple16(vkWaterContext* c, int32_t step) { WaterRipple<vkPix16>(*c, step); }

void InitStrudelTables(vkStrudelContext* c) {
  FillAngleTable(c->sine, [](double a) { return std::sin(a); });
  FillAngleTable(c->cosine, [](double a) { return std::cos(a); });
}

void RenderStrudelSwirl32(vkStrudelContext* c, int32_t step) { StrudelSwirl<vkPix32>(*c, step); }
void RenderStrudelSwirl24(vkStrudelContext* c, int32_t step) { StrudelSwirl<vkPix24>(*c, step); }
void RenderStrudelSwirl16(vkStrudelContext* c, int32_t step) { StrudelSwirl<vkPix16>(*c, step); }
