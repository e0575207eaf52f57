// Alpha and clip-mask kernels. The blends are written once over the pixel
// traits and a format parameter, chosen once per call: 32-bit pixels by which
// byte is the non-colour one, 16-bit pixels by their layout. The 32-bit blend
// row has SSE2 and AVX2 paths computing (d * 256 + (s - d) * a) >> 8 in
// 16-bit lanes, which equals the blend rule for every s, d and a; the
// weighed blit of a whole block has an AVX-512 path with the same lanes.
#include "pixel/alphakernels.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pixel/pixfmt.h"
#include "pixel/planebits.h"
#include "pixel/simd.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Pixel operations of one pixel size and format.
template <class P, int F>
struct Px;

template <int F>
struct Px<vkPix32, F> {
  using W = uint32_t;
  static W Blend(W s, W d, uint32_t a) { return BlendWord32<F>(s, d, a); }
};

template <int F>
struct Px<vkPix24, F> {
  using W = vkPixel24;
  static W Blend(W s, W d, uint32_t a) {
    W r;
    for (int i = 0; i < 3; ++i) r.b[i] = BlendChannel(s.b[i], d.b[i], int32_t(a));
    return r;
  }
};

template <int F>
struct Px<vkPix16, F> {
  using W = uint16_t;
  static W Blend(W s, W d, uint32_t a) {
    uint8_t sc[3], dc[3];
    vkFormatRGB<F>::Read(&s, sc);
    vkFormatRGB<F>::Read(&d, dc);
    for (int i = 0; i < 3; ++i) dc[i] = BlendChannel(sc[i], dc[i], int32_t(a));
    W r;
    vkFormatRGB<F>::Write(&r, dc);
    return r;
  }
};

// Calls fn.template operator()<F>() with the format parameter of pixel size
// P: 32-bit pixels by their non-colour byte, 24-bit pixels need none, 16-bit
// pixels by layout (other codes do nothing).
template <class P, class Fn>
void WithFormat(int32_t format, Fn&& fn) {
  if constexpr (P::kBytes == 4) {
    if (format == PIXFMT_BGRA32 || format == PIXFMT_RGBA32)
      fn.template operator()<PIXFMT_BGRA32>();
    else
      fn.template operator()<PIXFMT_ARGB32>();
  } else if constexpr (P::kBytes == 3) {
    fn.template operator()<PIXFMT_RGB24>();
  } else {
    if (format >= 0 && format <= 7) DispatchPixFmt(format, [&]<int G>() {
        if constexpr (G <= 7) fn.template operator()<G>();
      });
  }
}

// For each byte of eight mask bits, the eight bytes (in memory order, the
// most significant bit first) that are 0xFF where the bit is set.
constexpr std::array<uint64_t, 256> kBitBytes = [] {
  std::array<uint64_t, 256> t{};
  for (uint32_t v = 0; v < 256; ++v)
    for (int i = 0; i < 8; ++i)
      if (v & (0x80u >> i)) t[v] |= uint64_t(0xFF) << (8 * i);
  return t;
}();

#if defined(__x86_64__)
// Thirty-two bytes at a time: the shape's 32 bits from bit column [clipX]
// on, each spread over its byte (0xFF where set), and the bytes through
// them. Returns how many were done.
__attribute__((target("avx2"))) int32_t ClipBytesAVX2(const uint8_t* clip, int32_t clipX, const uint8_t* s,
                                                      uint8_t* d, int32_t n) {
  // Byte i of the 32 takes the shape byte i / 8 and tests its bit 7 - i % 8.
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3,
                                          3, 3, 3, 3, 3, 3, 3);
  const __m256i select = _mm256_set1_epi64x(int64_t(0x0102040810204080ull));
  int32_t x = 0;
  for (; x + 32 <= n; x += 32) {
    const int32_t bit = clipX + x;
    const uint8_t* p = clip + (bit >> 3);
    uint32_t word;  // the shape bits of the 32 bytes, first in bit 31
    std::memcpy(&word, p, 4);
    word = __builtin_bswap32(word);
    if (const int32_t shift = bit & 7) word = word << shift | uint32_t(p[4]) >> (8 - shift);
    const __m256i bytes = _mm256_shuffle_epi8(_mm256_set1_epi32(int32_t(__builtin_bswap32(word))), spread);
    const __m256i on = _mm256_cmpeq_epi8(_mm256_and_si256(bytes, select), select);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + x), _mm256_and_si256(v, on));
  }
  return x;
}
#endif

// d[x] = s[x] where the shape's bit [clipX] + x in [clip] is set, else 0, for
// n bytes.
void ClipBytesRow(const uint8_t* clip, int32_t clipX, const uint8_t* s, uint8_t* d, int32_t n, int32_t level) {
  // Eight bytes at a time through the byte mask of eight shape bits,
  // without branches: the shape's bits are as good as random.
  int32_t x = 0;
#if defined(__x86_64__)
  if (level >= kPixelSimdAVX2) x = ClipBytesAVX2(clip, clipX, s, d, n);
#endif
  (void)level;
  for (; x + 8 <= n; x += 8) {
    uint64_t bytes;
    std::memcpy(&bytes, s + x, 8);
    bytes &= kBitBytes[GetBits8(clip, clipX + x)];
    std::memcpy(d + x, &bytes, 8);
  }
  for (; x < n; ++x) d[x] = uint8_t(s[x] & -int32_t(GetBit(clip, clipX + x)));
}

// a * factor / 255 for a and factor in 0..255: x / 255 is (x + 1 + (x >> 8))
// >> 8 for every x up to 255 * 255, which fits 16-bit lanes.
inline uint8_t ScaleAlpha(uint32_t a, uint32_t factor) {
  const uint32_t x = a * factor;
  return uint8_t((x + 1 + (x >> 8)) >> 8);
}

#if defined(__SSE2__)
int32_t ScaleAlphaRowSSE2(const uint8_t* a, uint8_t* out, int32_t n, uint32_t factor) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), f = _mm_set1_epi16(int16_t(factor));
  auto scale = [&](__m128i x) {
    x = _mm_mullo_epi16(x, f);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
  };
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i r = _mm_packus_epi16(scale(_mm_unpacklo_epi8(v, zero)), scale(_mm_unpackhi_epi8(v, zero)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), r);
  }
  return x;
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i ScaleAlpha16AVX2(__m256i x, __m256i f) {
  x = _mm256_mullo_epi16(x, f);
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(1)), _mm256_srli_epi16(x, 8)),
                           8);
}

__attribute__((target("avx2"))) int32_t ScaleAlphaRowAVX2(const uint8_t* a, uint8_t* out, int32_t n,
                                                          uint32_t factor) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i f = _mm256_set1_epi16(int16_t(factor));
  int32_t x = 0;
  // The unpacks and the pack work within 128-bit halves, so the bytes come
  // back in their order.
  for (; x + 32 <= n; x += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
    const __m256i r = _mm256_packus_epi16(ScaleAlpha16AVX2(_mm256_unpacklo_epi8(v, zero), f),
                                          ScaleAlpha16AVX2(_mm256_unpackhi_epi8(v, zero), f));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), r);
  }
  return x;
}
#endif

// out[x] = a[x] * factor / 255 for n bytes, factor in 0..255.
void ScaleAlphaRow(const uint8_t* a, uint8_t* out, int32_t n, uint32_t factor, int32_t level) {
  int32_t x = 0;
#if defined(__x86_64__)
  if (level >= kPixelSimdAVX2) x = ScaleAlphaRowAVX2(a, out, n, factor);
#endif
#if defined(__SSE2__)
  if (level == kPixelSimdSSE2) x = ScaleAlphaRowSSE2(a, out, n, factor);
#endif
  (void)level;
  for (; x < n; ++x) out[x] = ScaleAlpha(a[x], factor);
}

// One row of the alpha blit: a = 0 leaves the destination, 255 copies the
// source word, anything else blends. With kColour the source is one pixel.
// The vector rows below do the same on whole groups and leave the tail here.
// With kShaped, pixel x is drawn only where bit x of [bits] is set (most
// significant bit first, the row's first pixel in bit 7 of bits[0]).
template <class P, int F, bool kColour, bool kShaped>
void BlendRowScalar(const typename P::Word* s, typename P::Word* d, const uint8_t* a, const uint8_t* bits,
                    int32_t from, int32_t n) {
  for (int32_t x = from; x < n; ++x) {
    uint32_t w = a[x];
    if constexpr (kShaped) w &= -uint32_t(GetBit(bits, x));
    if (w == 0) continue;
    const typename P::Word& sp = kColour ? s[0] : s[x];
    d[x] = w == 255 ? sp : Px<P, F>::Blend(sp, d[x], w);
  }
}

#if defined(__SSE2__)
// Four pixels at a time. In 16-bit lanes d * 256 + (s - d) * a is computed
// modulo 2^16, which is exact because the true value lies in [0, 65280].
template <int F, bool kColour, bool kShaped>
int32_t BlendRowSSE2(const uint32_t* s, uint32_t* d, const uint8_t* a, const uint8_t* bits, int32_t n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi32(-1);
  const __m128i cm = _mm_set1_epi32(int32_t(ColorMask32(F)));
  const __m128i colour = _mm_set1_epi32(int32_t(s[0]));
  int32_t x = 0;
  for (; x + 4 <= n; x += 4) {
    uint32_t a4;
    std::memcpy(&a4, a + x, 4);
    // The four shape bits of these pixels moved to the top of a byte.
    if constexpr (kShaped) a4 &= uint32_t(kBitBytes[(uint32_t(bits[x >> 3]) << (x & 4)) & 0xF0]);
    if (a4 == 0) continue;
    __m128i sv = kColour ? colour : _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    __m128i* dp = reinterpret_cast<__m128i*>(d + x);
    if (a4 == 0xFFFFFFFFu) {
      _mm_storeu_si128(dp, sv);
      continue;
    }
    __m128i dv = _mm_loadu_si128(dp);
    __m128i av = _mm_cvtsi32_si128(int32_t(a4));
    av = _mm_unpacklo_epi8(av, av);
    av = _mm_unpacklo_epi16(av, av);  // each 32-bit lane: its pixel's alpha 4 times
    __m128i aLo = _mm_unpacklo_epi8(av, zero), aHi = _mm_unpackhi_epi8(av, zero);
    __m128i dLo = _mm_unpacklo_epi8(dv, zero), dHi = _mm_unpackhi_epi8(dv, zero);
    __m128i lo = _mm_add_epi16(_mm_slli_epi16(dLo, 8),
                               _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(sv, zero), dLo), aLo));
    __m128i hi = _mm_add_epi16(_mm_slli_epi16(dHi, 8),
                               _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(sv, zero), dHi), aHi));
    __m128i r = _mm_and_si128(_mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)), cm);
    __m128i isFull = _mm_cmpeq_epi32(av, ones), isZero = _mm_cmpeq_epi32(av, zero);
    r = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(isFull, isZero), r),
                     _mm_or_si128(_mm_and_si128(isFull, sv), _mm_and_si128(isZero, dv)));
    _mm_storeu_si128(dp, r);
  }
  return x;
}
#endif

#if defined(__x86_64__)
// Eight pixels blended by the weights in the low eight bytes of [weights]
// (the first pixel's lowest), the same arithmetic as the SSE2 row: pixels x
// to x + 7 of [s] (one colour with kColour) over those of [d].
template <int F, bool kColour>
__attribute__((target("avx2"), always_inline)) inline void BlendEightAVX2(const uint32_t* s, uint32_t* d, int32_t x,
                                                                         __m128i weights) {
  const uint64_t a8 = uint64_t(_mm_cvtsi128_si64(weights));
  if (a8 == 0) return;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i ones = _mm256_set1_epi32(-1);
  const __m256i cm = _mm256_set1_epi32(int32_t(ColorMask32(F)));
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4,
                                          4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
  __m256i sv = kColour ? _mm256_set1_epi32(int32_t(s[0])) : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
  __m256i* dp = reinterpret_cast<__m256i*>(d + x);
  if (a8 == ~uint64_t(0)) {
    _mm256_storeu_si256(dp, sv);
    return;
  }
  __m256i dv = _mm256_loadu_si256(dp);
  __m256i av = _mm256_cvtepu8_epi32(weights);
  av = _mm256_shuffle_epi8(av, spread);  // each 32-bit lane: its pixel's alpha 4 times
  __m256i aLo = _mm256_unpacklo_epi8(av, zero), aHi = _mm256_unpackhi_epi8(av, zero);
  __m256i dLo = _mm256_unpacklo_epi8(dv, zero), dHi = _mm256_unpackhi_epi8(dv, zero);
  __m256i lo = _mm256_add_epi16(_mm256_slli_epi16(dLo, 8),
                                _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(sv, zero), dLo), aLo));
  __m256i hi = _mm256_add_epi16(_mm256_slli_epi16(dHi, 8),
                                _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(sv, zero), dHi), aHi));
  __m256i r = _mm256_and_si256(_mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8)), cm);
  r = _mm256_blendv_epi8(r, sv, _mm256_cmpeq_epi32(av, ones));
  r = _mm256_blendv_epi8(r, dv, _mm256_cmpeq_epi32(av, zero));
  _mm256_storeu_si256(dp, r);
}

// Eight pixels at a time.
template <int F, bool kColour, bool kShaped>
__attribute__((target("avx2"))) int32_t BlendRowAVX2(const uint32_t* s, uint32_t* d, const uint8_t* a,
                                                     const uint8_t* bits, int32_t n) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8, bits += kShaped) {
    uint64_t a8;
    std::memcpy(&a8, a + x, 8);
    if constexpr (kShaped) a8 &= kBitBytes[*bits];
    BlendEightAVX2<F, kColour>(s, d, x, _mm_cvtsi64_si128(int64_t(a8)));
  }
  return x;
}

// Thirty-two pixels at a time, each alpha byte weighed by [factor] (a *
// factor / 255) in a register as it is read and the weights handed to the
// eight-pixel blends by quarters. Returns how many were done.
template <int F>
__attribute__((target("avx2"))) int32_t BlendRowWeighedAVX2(const uint32_t* s, uint32_t* d, const uint8_t* a,
                                                            int32_t n, uint32_t factor) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i f = _mm256_set1_epi16(int16_t(factor));
  int32_t x = 0;
  for (; x + 32 <= n; x += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
    const __m256i w = _mm256_packus_epi16(ScaleAlpha16AVX2(_mm256_unpacklo_epi8(v, zero), f),
                                          ScaleAlpha16AVX2(_mm256_unpackhi_epi8(v, zero), f));
    const __m128i low = _mm256_castsi256_si128(w), high = _mm256_extracti128_si256(w, 1);
    BlendEightAVX2<F, false>(s, d, x, low);
    BlendEightAVX2<F, false>(s, d, x + 8, _mm_unpackhi_epi64(low, low));
    BlendEightAVX2<F, false>(s, d, x + 16, high);
    BlendEightAVX2<F, false>(s, d, x + 24, _mm_unpackhi_epi64(high, high));
  }
  return x;
}
#endif

// One blend row; with kShaped through the row of shape bits [bits], which
// the weights are cut by as they are read.
template <class P, int F, bool kColour, bool kShaped = false>
void BlendRow(const typename P::Word* s, typename P::Word* d, const uint8_t* a, int32_t n, int32_t level,
              const uint8_t* bits = nullptr) {
  int32_t x = 0;
  if constexpr (P::kBytes == 4) {
#if defined(__x86_64__)
    if (level >= kPixelSimdAVX2) x = BlendRowAVX2<F, kColour, kShaped>(s, d, a, bits, n);
#endif
#if defined(__SSE2__)
    if (level == kPixelSimdSSE2) x = BlendRowSSE2<F, kColour, kShaped>(s, d, a, bits, n);
#endif
  }
  (void)level;
  BlendRowScalar<P, F, kColour, kShaped>(s, d, a, bits, x, n);
}

// The 64 shape bits from bit [shift] (0 to 7, the most significant first)
// of p[0] on, the first in bit 63 of the result. A shift reads a ninth byte,
// which holds the last of them.
inline uint64_t ShapeBits64(const uint8_t* p, int32_t shift) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  v = __builtin_bswap64(v);
  return shift ? v << shift | uint64_t(p[8]) >> (8 - shift) : v;
}

// The shape's [n] bits from bit column [bitX] of [row], moved so that the
// first is bit 7 of out[0]; the bits past n in the last byte are clear.
// Reads no byte beyond the one holding bit column bitX + n - 1.
void AlignBits(const uint8_t* row, int32_t bitX, int32_t n, uint8_t* out) {
  int32_t x = 0;
  const int32_t shift = bitX & 7;
  const uint8_t* p = row + (bitX >> 3);
  if (shift == 0) {
    for (; x + 64 <= n; x += 64, p += 8) std::memcpy(out + (x >> 3), p, 8);
  } else {
    for (; x + 64 <= n; x += 64, p += 8) {
      const uint64_t v = __builtin_bswap64(ShapeBits64(p, shift));
      std::memcpy(out + (x >> 3), &v, 8);
    }
  }
  for (; x + 8 <= n; x += 8) out[x >> 3] = uint8_t(GetBits8(row, bitX + x));
  if (x < n) {
    uint32_t last = 0;
    for (int32_t i = 0; x + i < n; ++i) last |= uint32_t(GetBit(row, bitX + x + i)) << (7 - i);
    out[x >> 3] = uint8_t(last);
  }
}

#if defined(__x86_64__)
// The weighed blit of a whole block of 32-bit pixels without a shape: each
// row's alpha weighed in registers 32 bytes at a time, the fewer than 32
// left weighed into a buffer on the stack.
template <int F>
__attribute__((target("avx2"))) void AlphaBitMapWeighedAVX2(const vkAlphaBitMapBlock& b, uint32_t factor) {
  std::array<uint8_t, 32> rest;
  for (int32_t y = 0; y < b.height; ++y) {
    const uint32_t* s = PixelAt<uint32_t>(b.srcPixels, b.srcPixelsPerRow, b.srcX, b.srcY + y);
    uint32_t* d = PixelAt<uint32_t>(b.dstPixels, b.dstPixelsPerRow, b.dstX, b.dstY + y);
    const uint8_t* a = PlaneRow(b.alpha, b.alphaBytesPerRow, b.alphaY + y) + b.alphaX;
    const int32_t x = BlendRowWeighedAVX2<F>(s, d, a, b.width, factor), n = b.width - x;
    if (n == 0) continue;
    for (int32_t i = 0; i < n; ++i) rest[size_t(i)] = ScaleAlpha(a[x + i], factor);
    const int32_t eights = BlendRowAVX2<F, false, false>(s + x, d + x, rest.data(), nullptr, n);
    BlendRowScalar<vkPix32, F, false, false>(s + x, d + x, rest.data(), nullptr, eights, n);
  }
}
#endif

#if defined(__x86_64__)
#define VK_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

// Up to sixteen pixels blended by the weights in [weights] (the first
// pixel's lowest byte), the same arithmetic as the eight-pixel blend: the
// pixels of [live] of [s] over those of [d]; the others are neither read
// nor written, and their weights are 0.
template <int F>
VK_AVX512 inline void BlendSixteenAVX512(const uint32_t* s, uint32_t* d, __m128i weights, __mmask16 live) {
  if (_mm_testz_si128(weights, weights)) return;
  const __m512i sv = _mm512_maskz_loadu_epi32(live, s);
  if ((_mm_cmpeq_epi8_mask(weights, _mm_set1_epi8(-1)) & live) == live) {
    _mm512_mask_storeu_epi32(d, live, sv);
    return;
  }
  const __m512i zero = _mm512_setzero_si512();
  const __m512i spread = _mm512_set_epi64(0x0C0C0C0C08080808, 0x0404040400000000, 0x0C0C0C0C08080808,
                                          0x0404040400000000, 0x0C0C0C0C08080808, 0x0404040400000000,
                                          0x0C0C0C0C08080808, 0x0404040400000000);
  const __m512i dv = _mm512_maskz_loadu_epi32(live, d);
  // Each pixel's alpha 4 times (the masked forms of the widenings keep the
  // compiler from warning about the unmasked ones' undefined fill).
  const __m512i av = _mm512_shuffle_epi8(_mm512_maskz_cvtepu8_epi32(0xFFFF, weights), spread);
  const __m512i aLo = _mm512_unpacklo_epi8(av, zero), aHi = _mm512_unpackhi_epi8(av, zero);
  const __m512i dLo = _mm512_unpacklo_epi8(dv, zero), dHi = _mm512_unpackhi_epi8(dv, zero);
  const __m512i lo = _mm512_add_epi16(_mm512_slli_epi16(dLo, 8),
                                      _mm512_mullo_epi16(_mm512_sub_epi16(_mm512_unpacklo_epi8(sv, zero), dLo), aLo));
  const __m512i hi = _mm512_add_epi16(_mm512_slli_epi16(dHi, 8),
                                      _mm512_mullo_epi16(_mm512_sub_epi16(_mm512_unpackhi_epi8(sv, zero), dHi), aHi));
  __m512i r = _mm512_and_si512(_mm512_packus_epi16(_mm512_srli_epi16(lo, 8), _mm512_srli_epi16(hi, 8)),
                               _mm512_set1_epi32(int32_t(ColorMask32(F))));
  r = _mm512_mask_mov_epi32(r, _mm512_cmpeq_epi32_mask(av, _mm512_set1_epi32(-1)), sv);
  r = _mm512_mask_mov_epi32(r, _mm512_testn_epi32_mask(av, av), dv);
  _mm512_mask_storeu_epi32(d, live, r);
}

// The blit of a whole block of 32-bit pixels without a shape, thirty-two
// pixels at a time, each row's last ones through masks; with kWeighed the
// alpha weighed as on the eight-pixel path, in 16-bit lanes.
template <int F, bool kWeighed>
VK_AVX512 void AlphaBitMapAVX512(const vkAlphaBitMapBlock& b, uint32_t factor) {
  const __m512i f = _mm512_set1_epi16(int16_t(factor)), one = _mm512_set1_epi16(1);
  for (int32_t y = 0; y < b.height; ++y) {
    const uint32_t* s = PixelAt<uint32_t>(b.srcPixels, b.srcPixelsPerRow, b.srcX, b.srcY + y);
    uint32_t* d = PixelAt<uint32_t>(b.dstPixels, b.dstPixelsPerRow, b.dstX, b.dstY + y);
    const uint8_t* a = PlaneRow(b.alpha, b.alphaBytesPerRow, b.alphaY + y) + b.alphaX;
    for (int32_t x = 0; x < b.width; x += 32) {
      const int32_t n = std::min(32, b.width - x);
      const __mmask32 live = n == 32 ? ~__mmask32(0) : (__mmask32(1) << n) - 1;
      __m256i w = _mm256_maskz_loadu_epi8(live, a + x);
      if constexpr (kWeighed) {
        const __m512i x16 = _mm512_mullo_epi16(_mm512_cvtepu8_epi16(w), f);
        w = _mm512_maskz_cvtepi16_epi8(
            ~__mmask32(0),
            _mm512_srli_epi16(_mm512_add_epi16(_mm512_add_epi16(x16, one), _mm512_srli_epi16(x16, 8)), 8));
      }
      BlendSixteenAVX512<F>(s + x, d + x, _mm256_castsi256_si128(w), __mmask16(live));
      if (n > 16) BlendSixteenAVX512<F>(s + x + 16, d + x + 16, _mm256_extracti128_si256(w, 1), __mmask16(live >> 16));
    }
  }
}
#undef VK_AVX512
#endif

#if defined(__x86_64__)
// The blit of a whole block of 32-bit pixels through a shape without a
// level: each row's shape bits read 64 at a time where they lie into a
// register, whose bytes cut eight weights at once through the table of
// spread bits; the fewer than 64 left take their bits moved to a byte
// boundary.
template <int F>
__attribute__((target("avx2"))) void AlphaBitMapShapedAVX2(const vkAlphaBitMapBlock& b) {
  const int32_t width = b.width, clipX = b.clipX, shift = clipX & 7;
  std::array<uint8_t, 8> bits;
  for (int32_t y = 0; y < b.height; ++y) {
    const uint32_t* s = PixelAt<uint32_t>(b.srcPixels, b.srcPixelsPerRow, b.srcX, b.srcY + y);
    uint32_t* d = PixelAt<uint32_t>(b.dstPixels, b.dstPixelsPerRow, b.dstX, b.dstY + y);
    const uint8_t* a = PlaneRow(b.alpha, b.alphaBytesPerRow, b.alphaY + y) + b.alphaX;
    const uint8_t* clip = PlaneRow(b.clip, b.clipBytesPerRow, b.clipY + y);
    const uint8_t* p = clip + (clipX >> 3);
    int32_t x = 0;
    for (; x + 64 <= width; x += 64, p += 8) {
      const uint64_t word = ShapeBits64(p, shift);
#pragma GCC unroll 8
      for (int32_t k = 0; k < 8; ++k) {
        uint64_t a8;
        std::memcpy(&a8, a + x + 8 * k, 8);
        a8 &= kBitBytes[(word >> (56 - 8 * k)) & 0xFF];
        BlendEightAVX2<F, false>(s, d, x + 8 * k, _mm_cvtsi64_si128(int64_t(a8)));
      }
    }
    const int32_t n = width - x;
    if (n == 0) continue;
    AlignBits(clip, clipX + x, n, bits.data());
    const int32_t eights = BlendRowAVX2<F, false, true>(s + x, d + x, a + x, bits.data(), n);
    BlendRowScalar<vkPix32, F, false, true>(s + x, d + x, a + x, bits.data(), eights, n);
  }
}
#endif

template <class P, int F>
void AlphaBitMapRows(const vkAlphaBitMapBlock& b) {
  using W = typename P::Word;
  const int32_t level = PixelSimdLevel();
  const bool weighed = b.factor < 255;
  const uint32_t factor = uint32_t(std::max(b.factor, 0));
#if defined(__x86_64__)
  if constexpr (P::kBytes == 4)
    if (level >= kPixelSimdAVX2) {
      if (!b.clip && level >= kPixelSimdAVX512)
        return weighed ? AlphaBitMapAVX512<F, true>(b, factor) : AlphaBitMapAVX512<F, false>(b, factor);
      if (weighed && !b.clip) return AlphaBitMapWeighedAVX2<F>(b, factor);
      if (!weighed && b.clip) return AlphaBitMapShapedAVX2<F>(b);
    }
#endif
  // A weighed or shaped row is blended a run at a time: its alpha weighed
  // in a buffer that stays in the cache, the shape's bits of the run moved
  // to a byte boundary, where the blend cuts eight weights at once by them.
  constexpr int32_t kRun = 2048;
  std::array<uint8_t, kRun> run;
  std::array<uint8_t, kRun / 8> bits;
  for (int32_t y = 0; y < b.height; ++y) {
    const W* s = PixelAt<W>(b.srcPixels, b.srcPixelsPerRow, b.srcX, b.srcY + y);
    W* d = PixelAt<W>(b.dstPixels, b.dstPixelsPerRow, b.dstX, b.dstY + y);
    const uint8_t* a = PlaneRow(b.alpha, b.alphaBytesPerRow, b.alphaY + y) + b.alphaX;
    if (!weighed && !b.clip) {
      BlendRow<P, F, false>(s, d, a, b.width, level);
      continue;
    }
    const uint8_t* clip = b.clip ? PlaneRow(b.clip, b.clipBytesPerRow, b.clipY + y) : nullptr;
    for (int32_t x = 0; x < b.width; x += kRun) {
      const int32_t n = std::min(kRun, b.width - x);
      const uint8_t* from = a + x;
      if (weighed) {
        ScaleAlphaRow(from, run.data(), n, factor, level);
        from = run.data();
      }
      if (clip) {
        AlignBits(clip, b.clipX + x, n, bits.data());
        BlendRow<P, F, false, true>(s + x, d + x, from, n, level, bits.data());
      } else {
        BlendRow<P, F, false>(s + x, d + x, from, n, level);
      }
    }
  }
}

template <class P>
void AlphaBitMap(const vkAlphaBitMapBlock& b) {
  if (b.width < 1 || b.height < 1) return;
  WithFormat<P>(b.format, [&]<int F>() { AlphaBitMapRows<P, F>(b); });
}

// The destination alpha of modes 2 and 3 where it already holds a value.
inline uint8_t MergedAlpha(int32_t factor, int32_t a, int32_t b) {
  return uint8_t((int64_t(factor) * (b + ((a * (a - b)) >> 8))) / 255);
}

// The modes of the alpha-channel paint, one loop each. kSrc paints source
// pixels instead of the colour.
template <class P, int F, bool kSrc>
void AlphaChannelRows(const vkAlphaChannelBlock& b, typename P::Word colour) {
  using W = typename P::Word;
  using X = Px<P, F>;
  const int32_t mode = (b.mode >= 0 && b.mode <= 4) ? b.mode : 0;
  if ((mode == 2 || mode == 3) && !b.dstAlpha) return;
  if (mode == 3 && !b.coverage) return;
  const int32_t level = PixelSimdLevel();
  for (int32_t y = 0; y < b.height; ++y) {
    const W* s = kSrc ? PixelAt<W>(b.srcPixels, b.srcPixelsPerRow, b.srcX, b.srcY + y) : &colour;
    W* d = PixelAt<W>(b.dstPixels, b.dstPixelsPerRow, b.dstX, b.dstY + y);
    const uint8_t* a = b.alpha ? PlaneRow(b.alpha, b.alphaBytesPerRow, b.srcY + y) + b.srcX : nullptr;
    uint8_t* da = b.dstAlpha ? PlaneRow(b.dstAlpha, b.dstAlphaBytesPerRow, b.dstY + y) + b.dstX : nullptr;
    auto paint = [&](int32_t x) -> const W& { return kSrc ? s[x] : colour; };
    switch (mode) {
      case 0:
        for (int32_t x = 0; x < b.width; ++x)
          if (a[x]) d[x] = paint(x);
        break;
      case 1:
        BlendRow<P, F, !kSrc>(s, d, a, b.width, level);
        break;
      case 4:
        for (int32_t x = 0; x < b.width; ++x) {
          uint32_t v = a[x];
          if (v == 64)
            d[x] = paint(x);
          else if (v != 0)
            d[x] = X::Blend(paint(x), d[x], (4 * v) & 252);
        }
        break;
      case 2:
        for (int32_t x = 0; x < b.width; ++x) {
          int32_t v = a[x];
          if (v == 0) continue;
          if (da[x] != 0) {
            d[x] = X::Blend(paint(x), d[x], uint32_t(v));
            da[x] = MergedAlpha(b.factor, v, da[x]);
          } else {
            d[x] = paint(x);
            da[x] = uint8_t((int64_t(b.factor) * v) / 255);
          }
        }
        break;
      case 3: {
        const uint32_t* cov = b.coverage + (ptrdiff_t(b.srcY + y) * b.coveragePerRow + b.srcX);
        for (int32_t x = 0; x < b.width; ++x) {
          uint32_t w = cov[x];
          if (w == 0) continue;
          int32_t v = int32_t(w & 0xFF);
          if (da[x] != 0) {
            d[x] = X::Blend(colour, d[x], uint32_t(v));
            da[x] = MergedAlpha(b.factor, v, da[x]);
          } else {
            d[x] = colour;
            da[x] = uint8_t((int64_t(b.factor) * int64_t(w)) / 255);
          }
        }
        break;
      }
    }
  }
}

template <class P>
void AlphaChannel(const vkAlphaChannelBlock& b, typename P::Word colour) {
  if (b.width < 1 || b.height < 1) return;
  if (b.mode != 3 && !b.alpha) return;
  const bool src = b.srcPixels != nullptr && b.mode != 3;
  WithFormat<P>(b.format, [&]<int F>() {
    if (src)
      AlphaChannelRows<P, F, true>(b, colour);
    else
      AlphaChannelRows<P, F, false>(b, colour);
  });
}

}  // namespace

void BltAlphaBitMapRows32(const vkAlphaBitMapBlock* b) { AlphaBitMap<vkPix32>(*b); }
void BltAlphaBitMapRows24(const vkAlphaBitMapBlock* b) { AlphaBitMap<vkPix24>(*b); }
void BltAlphaBitMapRows16(const vkAlphaBitMapBlock* b) { AlphaBitMap<vkPix16>(*b); }

void BltAlphaChannelRows32(const vkAlphaChannelBlock* b) { AlphaChannel<vkPix32>(*b, b->colour); }
void BltAlphaChannelRows24(const vkAlphaChannelBlock* b) {
  // The colour comes as 0xRRGGBB and is written in the format's byte order.
  uint32_t c = b->colour;
  if (b->format == PIXFMT_BGR24) c = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
  AlphaChannel<vkPix24>(*b, vkPix24::Make(c));
}
void BltAlphaChannelRows16(const vkAlphaChannelBlock* b) {
  AlphaChannel<vkPix16>(*b, uint16_t(b->colour));
}

void BltAlphaPlaneRows(const vkAlphaPlaneBlock* b) {
  if (b->width < 1 || b->height < 1) return;
  const int32_t mode = (b->mode >= 0 && b->mode <= 7) ? b->mode : 0;
  const uint8_t fixed = uint8_t(b->factor);
  for (int32_t y = 0; y < b->height; ++y) {
    const uint8_t* s = PlaneRow(b->src, b->srcBytesPerRow, b->srcY + y) + b->srcX;
    uint8_t* d = PlaneRow(b->dst, b->dstBytesPerRow, b->dstY + y) + b->dstX;
    const int32_t n = b->width;
    switch (mode) {
      case 0: std::memmove(d, s, size_t(n)); break;
      case 1: for (int32_t x = 0; x < n; ++x) if (s[x]) d[x] = s[x]; break;
      case 2: for (int32_t x = 0; x < n; ++x) if (s[x]) d[x] = uint8_t(255 - s[x]); break;
      case 3: for (int32_t x = 0; x < n; ++x) if (s[x]) d[x] = 255; break;
      case 4:
        for (int32_t x = 0; x < n; ++x)
          if (s[x]) d[x] = uint8_t((int64_t(b->factor) * s[x]) / 255);
        break;
      case 5: for (int32_t x = 0; x < n; ++x) if (s[x] && d[x]) d[x] = uint8_t(255 - s[x]); break;
      case 6: for (int32_t x = 0; x < n; ++x) if (s[x]) d[x] = fixed; break;
      case 7: for (int32_t x = 0; x < n; ++x) d[x] = (s[x] && d[x]) ? s[x] : 0; break;
    }
  }
}

void BltTemplateAlphaRows(const vkTemplateAlphaBlock* b) {
  if (b->width < 1 || b->height < 1) return;
  const uint8_t v = uint8_t(b->value);
  for (int32_t y = 0; y < b->height; ++y) {
    const uint8_t* t = PlaneRow(b->templ, b->templBytesPerRow, b->templY + y);
    uint8_t* a = PlaneRow(b->alpha, b->alphaBytesPerRow, b->alphaY + y) + b->alphaX;
    for (int32_t x = 0; x < b->width; ++x)
      if (GetBit(t, b->templX + x)) a[x] = v;
  }
}

void MultiplyAlphaPlane(const uint8_t* src, uint8_t* dst, int32_t factor, int32_t width,
                        int32_t height) {
  if (width < 1 || height < 1) return;
  const size_t n = size_t(width) * size_t(height);
  if (factor < 0 || factor > 255) {
    for (size_t i = 0; i < n; ++i) dst[i] = uint8_t((int64_t(src[i]) * factor) / 255);
    return;
  }
  const int32_t level = PixelSimdLevel();
  constexpr size_t kPart = size_t(1) << 30;
  for (size_t i = 0; i < n; i += kPart)
    ScaleAlphaRow(src + i, dst + i, int32_t(std::min(kPart, n - i)), uint32_t(factor), level);
}

void ApplyAlphaToMask(const uint8_t* alpha, uint8_t* mask, int32_t alphaBytesPerRow,
                      int32_t maskBytesPerRow, int32_t mode, const vkAlphaMaskRect* r) {
  if (r->width < 1 || r->height < 1) return;
  // Modes 4 and from 6 leave the mask as it is.
  DispatchMode<6>(mode, [&]<int M>() {
    if constexpr (M == 4) return;
    for (int32_t y = 0; y < r->height; ++y) {
      const uint8_t* a = PlaneRow(alpha, alphaBytesPerRow, r->alphaY + y) + r->alphaX;
      uint8_t* m = PlaneRow(mask, maskBytesPerRow, r->maskY + y);
      for (int32_t x = 0; x < r->width; ++x) {
        const bool opaque = a[x] == 255;
        const int32_t bit = r->maskX + x;
        if constexpr (M == 0 || M == 2) PutBit(m, bit, opaque);
        if constexpr (M == 1) PutBit(m, bit, !opaque);
        if constexpr (M == 3) {
          if (opaque) FlipBit(m, bit);
        }
        if constexpr (M == 5) {
          if (opaque) SetBit(m, bit);
        }
      }
    }
  });
}

void CombineClipMask(const vkClipMaskBlock* b) {
  if (b->width < 1 || b->height < 1) return;
  const int32_t level = PixelSimdLevel();
  for (int32_t y = 0; y < b->height; ++y) {
    const uint8_t* clip = PlaneRow(b->clipMask, b->clipBytesPerRow, b->dstY - b->clipY + y);
    const int32_t clipX = b->dstX - b->clipX;
    if (b->srcBytes) {
      const uint8_t* s = PlaneRow(b->srcBytes, b->srcBytesPerRow, b->blitY + y) + b->blitX;
      uint8_t* d = PlaneRow(b->scratch, b->scratchBytesPerRow, b->blitY + y) + b->blitX;
      ClipBytesRow(clip, clipX, s, d, b->width, level);
    } else {
      uint8_t* d = PlaneRow(b->scratch, b->maskBytesPerRow, b->blitY + y);
      const uint8_t* s = b->srcMask ? PlaneRow(b->srcMask, b->srcMaskBytesPerRow, b->blitY + y) : nullptr;
      for (int32_t x = 0; x < b->width; ++x) {
        const int32_t bit = b->blitX + x;
        const uint32_t on = GetBit(clip, clipX + x) & (s ? GetBit(s, bit) : 1u);
        const uint8_t m = uint8_t(0x80 >> (bit & 7));
        d[bit >> 3] = uint8_t((d[bit >> 3] & ~m) | (m & -on));
      }
    }
  }
}
