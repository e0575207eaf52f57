// The scaler, the transform resampler and the polygon scan fill. Nearest
// scaling walks the step tables (32-bit pixels their running sum) without
// division or floating point, and repeats a row that samples the same source
// row as the one above; smooth scaling of 32-bit pixels interpolates each
// source row horizontally once, in strips of columns, and blends pairs of
// such rows (SSE2 and AVX2), other formats go through the per-format
// converters, chosen once per call. Each plane (pixels, mask, alpha) has its
// own tight loop per row. The smooth transform of 32-bit pixels takes four
// pixels at a time with AVX2 or eight with AVX-512 in the per-pixel loop's
// double arithmetic, loading each pixel's neighbours as two pairs of words
// away from the edges, through bands of rows in strips of columns, each
// strip having the caches fetch the lines of the row's next one.
#include "pixel/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/numconv.h"
#include "pixel/allocate.h"
#include "pixel/pixfmt.h"
#include "pixel/planebits.h"
#include "pixel/simd.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// ---- scaler -------------------------------------------------------------------

// Entry 0 is 0; entry i + 1 = step + fraction of entry i. The step is
// trunc(n * 65536 / d), which integer division gives exactly for these sizes.
// A part of the scaled picture starting at [first] begins with the
// fraction that sample had, so its samples are the whole picture's; entries
// run up to [count].
void FillStepTable(vkScaleStep* t, int32_t n, int32_t d, int64_t first, int32_t count) {
  const uint64_t step = (uint64_t(n < 0 ? 0 : n) << 16) / uint64_t(d);
  t[0] = (uint64_t(first) * step) & 0xFFFF;
  for (int32_t i = 0; i < count; ++i) t[i + 1] = step + (t[i] & 0xFFFF);
}

inline int32_t Advance(vkScaleStep e) { return int32_t(e >> 16); }
inline int32_t Fraction(vkScaleStep e) { return int32_t(e & 0xFFFF); }

// Bilinear on 8-bit values with 16-bit fractions.
inline uint8_t Lerp2(int32_t p00, int32_t p10, int32_t p01, int32_t p11, int32_t fx, int32_t fy) {
  int32_t top = (p00 + ((fx * (p10 - p00)) >> 16)) & 255;
  int32_t bottom = (p01 + ((fx * (p11 - p01)) >> 16)) & 255;
  return uint8_t(top + ((fy * (bottom - top)) >> 16));
}

template <int kBytes>
void NearestPixelRow(const uint8_t* s, uint8_t* d, const vkScaleStep* xt, int32_t n) {
  ptrdiff_t pos = 0;
  for (int32_t i = 0; i < n; ++i) {
    std::memcpy(d + ptrdiff_t(i) * kBytes, s + pos * kBytes, kBytes);
    pos += Advance(xt[i + 1]);
  }
}

// 32-bit pixels: destination i samples source pixel (i * step) >> 16, which
// is the running sum of the step table's advances; four independent sums
// keep the loads apart.
void NearestWordRow(const uint32_t* s, uint32_t* d, uint64_t start, uint64_t step, int32_t n) {
  int32_t i = 0;
  uint64_t a0 = start, a1 = start + step, a2 = start + 2 * step, a3 = start + 3 * step;
  const uint64_t step4 = 4 * step;
  for (; i + 4 <= n; i += 4) {
    const uint32_t p0 = s[a0 >> 16], p1 = s[a1 >> 16], p2 = s[a2 >> 16], p3 = s[a3 >> 16];
    d[i] = p0, d[i + 1] = p1, d[i + 2] = p2, d[i + 3] = p3;
    a0 += step4, a1 += step4, a2 += step4, a3 += step4;
  }
  for (; i < n; ++i, a0 += step) d[i] = s[a0 >> 16];
}

template <int F>
void SmoothPixelRow(const uint8_t* r0, const uint8_t* r1, uint8_t* d, const vkScaleStep* xt,
                    int32_t n, int32_t srcWidth, int32_t fy) {
  constexpr int kBytes = F <= 7 ? 2 : F <= 9 ? 3 : 4;
  ptrdiff_t pos = 0;
  for (int32_t i = 0; i < n; ++i) {
    ptrdiff_t right = pos + 1 < srcWidth ? pos + 1 : srcWidth - 1;
    uint8_t p00[3], p10[3], p01[3], p11[3], out[3];
    vkFormatRGB<F>::Read(r0 + pos * kBytes, p00);
    vkFormatRGB<F>::Read(r0 + right * kBytes, p10);
    vkFormatRGB<F>::Read(r1 + pos * kBytes, p01);
    vkFormatRGB<F>::Read(r1 + right * kBytes, p11);
    const int32_t fx = Fraction(xt[i]);
    for (int c = 0; c < 3; ++c) out[c] = Lerp2(p00[c], p10[c], p01[c], p11[c], fx, fy);
    vkFormatRGB<F>::Write(d + ptrdiff_t(i) * kBytes, out);
    pos += Advance(xt[i + 1]);
  }
}

// The same interpolation for the 32-bit formats, on whole words: with the
// weights 65536 - f and f both terms are non-negative, so
// p0 + ((f * (p1 - p0)) >> 16) = (p0 * (65536 - f) + p1 * f) >> 16 exactly,
// and two channels share one 64-bit product without carrying into each other.
inline uint32_t LerpWords(uint32_t p0, uint32_t p1, uint64_t f) {
  const uint64_t nf = 65536 - f;
  const uint64_t rb0 = (p0 & 0xFF) | uint64_t(p0 & 0xFF0000) << 16;
  const uint64_t rb1 = (p1 & 0xFF) | uint64_t(p1 & 0xFF0000) << 16;
  const uint64_t rb = ((rb0 * nf + rb1 * f) >> 16) & 0x000000FF000000FFull;
  const uint64_t g = (((p0 >> 8 & 0xFF) * nf + (p1 >> 8 & 0xFF) * f) >> 16) & 0xFF;
  return uint32_t(rb) | uint32_t(rb >> 16) | uint32_t(g << 8);
}

#if defined(__SSE2__)
// p0 + ((f * (p1 - p0)) >> 16) in 16-bit lanes with f in 0..65535: the signed
// high product of (p1 - p0) and f read as signed is exact once (p1 - p0) is
// added back where f is 32768 or more.
inline __m128i LerpLanes(__m128i p0, __m128i p1, __m128i f) {
  const __m128i diff = _mm_sub_epi16(p1, p0);
  const __m128i t = _mm_add_epi16(_mm_mulhi_epi16(diff, f), _mm_and_si128(diff, _mm_srai_epi16(f, 15)));
  return _mm_add_epi16(p0, t);
}

// Four destination pixels at a time; returns how many pixels were done and
// leaves the source column of the next one in [pos].
template <int kShift>
int32_t SmoothWordRowSSE2(const uint32_t* r0, const uint32_t* r1, uint32_t* d, const vkScaleStep* xt,
                          int32_t n, ptrdiff_t next, int32_t fy, ptrdiff_t& pos) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i fyv = _mm_set1_epi16(int16_t(uint16_t(fy)));
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    // Built in registers: storing the samples and reloading them as one
    // vector would stall on store forwarding.
    ptrdiff_t p[4];
    int16_t fx[4];
    for (int k = 0; k < 4; ++k) {
      p[k] = pos;
      fx[k] = int16_t(uint16_t(Fraction(xt[i + k])));
      pos += Advance(xt[i + k + 1]);
    }
    auto gather = [&](const uint32_t* r, ptrdiff_t o) {
      return _mm_srli_epi32(_mm_setr_epi32(int32_t(r[p[0] + o]), int32_t(r[p[1] + o]), int32_t(r[p[2] + o]),
                                           int32_t(r[p[3] + o])),
                            kShift);
    };
    const __m128i v00 = gather(r0, 0), v10 = gather(r0, next), v01 = gather(r1, 0), v11 = gather(r1, next);
    const __m128i fLo = _mm_setr_epi16(fx[0], fx[0], fx[0], fx[0], fx[1], fx[1], fx[1], fx[1]);
    const __m128i fHi = _mm_setr_epi16(fx[2], fx[2], fx[2], fx[2], fx[3], fx[3], fx[3], fx[3]);
    auto half = [&](__m128i a00, __m128i a10, __m128i a01, __m128i a11, __m128i fv) {
      return LerpLanes(LerpLanes(a00, a10, fv), LerpLanes(a01, a11, fv), fyv);
    };
    const __m128i lo = half(_mm_unpacklo_epi8(v00, zero), _mm_unpacklo_epi8(v10, zero),
                            _mm_unpacklo_epi8(v01, zero), _mm_unpacklo_epi8(v11, zero), fLo);
    const __m128i hi = half(_mm_unpackhi_epi8(v00, zero), _mm_unpackhi_epi8(v10, zero),
                            _mm_unpackhi_epi8(v01, zero), _mm_unpackhi_epi8(v11, zero), fHi);
    const __m128i r = _mm_and_si128(_mm_packus_epi16(lo, hi), colour);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_slli_epi32(r, kShift));
  }
  return i;
}
#endif

#if defined(__x86_64__)
// LerpLanes on sixteen lanes.
__attribute__((target("avx2"))) inline __m256i LerpLanes256(__m256i p0, __m256i p1, __m256i f) {
  const __m256i diff = _mm256_sub_epi16(p1, p0);
  const __m256i t =
      _mm256_add_epi16(_mm256_mulhi_epi16(diff, f), _mm256_and_si256(diff, _mm256_srai_epi16(f, 15)));
  return _mm256_add_epi16(p0, t);
}

// The horizontal samples of the four pixels at byte offsets [o] of row [r],
// each with its right neighbour, in 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i HorizontalFour(const uint8_t* r, const ptrdiff_t o[4], __m256i f) {
  const __m128i v01 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + o[0])),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + o[1])));
  const __m128i v23 = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + o[2])),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + o[3])));
  const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(v01), v23, 1);
  const __m256i lo = _mm256_unpacklo_epi8(v, _mm256_setzero_si256());
  const __m256i hi = _mm256_unpackhi_epi8(v, _mm256_setzero_si256());
  return LerpLanes256(_mm256_unpacklo_epi64(lo, hi), _mm256_unpackhi_epi64(lo, hi), f);
}

// The horizontal samples of four destination pixels at a time (see
// SmoothWordStrips); returns how many were done.
__attribute__((target("avx2"))) int32_t HorizontalLanesAVX2(const uint8_t* r, const int32_t* pos, const uint16_t* fx,
                                                            int32_t n, uint16_t* out) {
  int32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const ptrdiff_t o[4] = {ptrdiff_t(pos[k]) * 4, ptrdiff_t(pos[k + 1]) * 4, ptrdiff_t(pos[k + 2]) * 4,
                            ptrdiff_t(pos[k + 3]) * 4};
    const __m256i f = _mm256_load_si256(reinterpret_cast<const __m256i*>(fx + 4 * k));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out + 4 * k), HorizontalFour(r, o, f));
  }
  return k;
}

// Both rows' horizontal samples and their vertical interpolation in one
// pass, four destination pixels at a time, for rows that no other destination
// row samples; returns how many were done.
__attribute__((target("avx2"))) int32_t FusedLanesAVX2(const uint8_t* r0, const uint8_t* r1, const int32_t* pos,
                                                       const uint16_t* fx, int32_t n, uint16_t fy,
                                                       uint32_t colourMask, uint32_t* d) {
  const __m256i fyv = _mm256_set1_epi16(int16_t(fy)), colour = _mm256_set1_epi32(int32_t(colourMask));
  int32_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const ptrdiff_t o[4] = {ptrdiff_t(pos[k]) * 4, ptrdiff_t(pos[k + 1]) * 4, ptrdiff_t(pos[k + 2]) * 4,
                            ptrdiff_t(pos[k + 3]) * 4};
    const __m256i f = _mm256_load_si256(reinterpret_cast<const __m256i*>(fx + 4 * k));
    const __m256i top = HorizontalFour(r0, o, f), bottom = HorizontalFour(r1, o, f);
    const __m256i out = LerpLanes256(top, bottom, fyv);  // pixels 0 1 | 2 3
    const __m256i packed = _mm256_packus_epi16(out, out);  // 0 1 0 1 | 2 3 2 3
    const __m128i words = _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_and_si256(packed, colour), 0x08));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), words);
  }
  return k;
}

// The vertical interpolation of eight destination pixels at a time; returns
// how many were done.
__attribute__((target("avx2"))) int32_t VerticalLanesAVX2(const uint16_t* top, const uint16_t* bottom, int32_t n,
                                                          uint16_t fy, uint32_t colourMask, uint32_t* d) {
  const __m256i f = _mm256_set1_epi16(int16_t(fy)), colour = _mm256_set1_epi32(int32_t(colourMask));
  int32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    const auto* t = reinterpret_cast<const __m256i*>(top + 4 * k);
    const auto* b = reinterpret_cast<const __m256i*>(bottom + 4 * k);
    const __m256i lo = LerpLanes256(_mm256_load_si256(t), _mm256_load_si256(b), f);
    const __m256i hi = LerpLanes256(_mm256_load_si256(t + 1), _mm256_load_si256(b + 1), f);
    // The pack works within each half: put the pixels back in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + k), _mm256_and_si256(packed, colour));
  }
  return k;
}
#endif

#if defined(__SSE2__)
// Smooth scaling of 32-bit pixels in strips of destination columns. Each
// source row's horizontal samples are interpolated once into a row of 16-bit
// lanes and kept while destination rows still sample it (scaling up reuses
// each one for several rows); a destination row is then the vertical
// interpolation of two such rows. The arithmetic is the per-pixel one's, in
// the same order, so the bytes are the same. Every byte is interpolated and
// the fourth is cleared at the end.
class SmoothWordStrips {
 public:
  static constexpr int32_t kStrip = 256;

  // The source is more than one pixel wide: every sample has its right
  // neighbour (the last sample lies before the last column).
  SmoothWordStrips(const uint8_t* src, int32_t srcPerRow, int32_t srcHeight, uint8_t* dst, int32_t dstPerRow,
                   const vkScaleStep* xt, const vkScaleStep* yt, int32_t dw, int32_t dh, uint32_t colourMask,
                   bool avx2)
      : src_(src), srcPerRow_(srcPerRow), srcHeight_(srcHeight), dst_(dst), dstPerRow_(dstPerRow), xt_(xt),
        yt_(yt), dw_(dw), dh_(dh), colourMask_(colourMask), colour_(_mm_set1_epi32(int32_t(colourMask))),
        avx2_(avx2) {}

  void Run() {
    ptrdiff_t stripPos = 0;  // source column of the strip's first sample
    for (int32_t i0 = 0; i0 < dw_; i0 += kStrip) {
      const int32_t n = std::min(kStrip, dw_ - i0);
      ptrdiff_t p = stripPos;
      for (int32_t k = 0; k < n; ++k) {
        pos_[k] = int32_t(p);
        const uint16_t f = uint16_t(Fraction(xt_[i0 + k]));
        for (int c = 0; c < 4; ++c) fx_[4 * k + c] = f;
        p += Advance(xt_[i0 + k + 1]);
      }
      stripPos = p;
      Strip(i0, n);
    }
  }

 private:
  // The horizontal samples of source row [row] for the strip's columns [k, n).
  void Horizontal(int32_t row, int32_t k, int32_t n, uint16_t* out) {
    const uint8_t* r = src_ + ptrdiff_t(row) * srcPerRow_ * 4;
    const __m128i zero = _mm_setzero_si128();
#if defined(__x86_64__)
    if (avx2_ && k == 0) k = HorizontalLanesAVX2(r, pos_, fx_, n, out);
#endif
    for (; k + 2 <= n; k += 2) {
      // Each sample's pixel and its right neighbour in one load.
      const __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + ptrdiff_t(pos_[k]) * 4)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + ptrdiff_t(pos_[k + 1]) * 4)));
      const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
      const __m128i left = _mm_unpacklo_epi64(lo, hi), right = _mm_unpackhi_epi64(lo, hi);
      const __m128i f = _mm_load_si128(reinterpret_cast<const __m128i*>(fx_ + 4 * k));
      _mm_store_si128(reinterpret_cast<__m128i*>(out + 4 * k), LerpLanes(left, right, f));
    }
    for (; k < n; ++k) {
      const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + ptrdiff_t(pos_[k]) * 4)), zero);
      const __m128i f = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(fx_ + 4 * k));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * k), LerpLanes(v, _mm_unpackhi_epi64(v, v), f));
    }
  }

  // Index of the buffer holding source row [row], filling one that [keep]
  // is not in when none does.
  int Rows(int32_t row, int32_t keep, int32_t n) {
    for (int s = 0; s < 2; ++s)
      if (held_[s] == row) return s;
    const int s = held_[0] == keep ? 1 : 0;
    Horizontal(row, 0, n, rows_[s]);
    held_[s] = row;
    return s;
  }

  void Strip(int32_t i0, int32_t n) {
    held_[0] = held_[1] = -1;
    int32_t row = 0;
    for (int32_t j = 0; j < dh_; ++j) {
      const int32_t below = row + 1 < srcHeight_ ? row + 1 : srcHeight_ - 1;
      const uint16_t fy = uint16_t(Fraction(yt_[j]));
      auto* d = reinterpret_cast<uint32_t*>(dst_ + ptrdiff_t(j) * dstPerRow_ * 4) + i0;
      const int32_t next = row + Advance(yt_[j + 1]);
      int32_t k = 0;
#if defined(__x86_64__)
      // Rows that neither the row above nor the next one samples (scaling
      // down) are not worth keeping: straight through.
      if (avx2_ && next > below && row != held_[0] && row != held_[1] && below != held_[0] && below != held_[1]) {
        k = FusedLanesAVX2(src_ + ptrdiff_t(row) * srcPerRow_ * 4, src_ + ptrdiff_t(below) * srcPerRow_ * 4, pos_,
                           fx_, n, fy, colourMask_, d);
        if (k < n) {
          Horizontal(row, k, n, rows_[0]);
          Horizontal(below, k, n, rows_[1]);
          held_[0] = held_[1] = -1;  // only partly filled
          Vertical(rows_[0], rows_[1], k, n, fy, d);
        }
        row = next;
        continue;
      }
#endif
      const uint16_t* top = rows_[Rows(row, below, n)];
      const uint16_t* bottom = rows_[Rows(below, row, n)];
#if defined(__x86_64__)
      if (avx2_) k = VerticalLanesAVX2(top, bottom, n, fy, colourMask_, d);
#endif
      Vertical(top, bottom, k, n, fy, d);
      row = next;
    }
  }

  // Destination pixels [k, n) of a row from the two rows of horizontal samples.
  void Vertical(const uint16_t* top, const uint16_t* bottom, int32_t k, int32_t n, uint16_t fraction, uint32_t* d) {
    const __m128i fy = _mm_set1_epi16(int16_t(fraction));
    for (; k + 4 <= n; k += 4) {
      auto lane = [&](const uint16_t* r, int32_t at) { return _mm_load_si128(reinterpret_cast<const __m128i*>(r + 4 * at)); };
      const __m128i lo = LerpLanes(lane(top, k), lane(bottom, k), fy);
      const __m128i hi = LerpLanes(lane(top, k + 2), lane(bottom, k + 2), fy);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), _mm_and_si128(_mm_packus_epi16(lo, hi), colour_));
    }
    for (; k < n; ++k) {
      const __m128i t = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + 4 * k));
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom + 4 * k));
      const __m128i w = _mm_and_si128(_mm_packus_epi16(LerpLanes(t, b, fy), t), colour_);
      d[k] = uint32_t(_mm_cvtsi128_si32(w));
    }
  }

  const uint8_t* src_;
  int32_t srcPerRow_, srcHeight_;
  uint8_t* dst_;
  int32_t dstPerRow_;
  const vkScaleStep* xt_;
  const vkScaleStep* yt_;
  int32_t dw_, dh_;
  uint32_t colourMask_;
  __m128i colour_;
  bool avx2_;
  int32_t held_[2] = {-1, -1};
  alignas(32) int32_t pos_[kStrip];
  alignas(32) uint16_t fx_[4 * kStrip];
  alignas(32) uint16_t rows_[2][4 * kStrip];
};
#endif

template <int F>
void SmoothWordRow(const uint32_t* r0, const uint32_t* r1, uint32_t* d, const vkScaleStep* xt, int32_t n,
                   int32_t srcWidth, int32_t fy, int32_t level) {
  // Colour bytes moved to bits 0-23 (formats 11 and 12 keep them in 8-31).
  constexpr int kShift = F == PIXFMT_ARGB32 ? 0 : 8;
  const ptrdiff_t next = srcWidth > 1 ? 1 : 0;  // every sample but the last column has a right neighbour
  ptrdiff_t pos = 0;
  int32_t i = 0;
#if defined(__SSE2__)
  if (level >= kPixelSimdSSE2) i = SmoothWordRowSSE2<kShift>(r0, r1, d, xt, n, next, fy, pos);
#endif
  (void)level;
  for (; i < n; ++i) {
    const uint64_t fx = uint64_t(Fraction(xt[i]));
    const uint32_t top = LerpWords(r0[pos] >> kShift, r0[pos + next] >> kShift, fx);
    const uint32_t bottom = LerpWords(r1[pos] >> kShift, r1[pos + next] >> kShift, fx);
    d[i] = LerpWords(top, bottom, uint64_t(fy)) << kShift;
    pos += Advance(xt[i + 1]);
  }
}

void NearestMaskRow(const uint8_t* s, int32_t sx, uint8_t* d, const vkScaleStep* xt, int32_t n) {
  int32_t pos = sx;
  for (int32_t i = 0; i < n; ++i) {
    PutBit(d, i, GetBit(s, pos));
    pos += Advance(xt[i + 1]);
  }
}

void NearestAlphaRow(const uint8_t* s, uint8_t* d, const vkScaleStep* xt, int32_t n) {
  ptrdiff_t pos = 0;
  for (int32_t i = 0; i < n; ++i) {
    d[i] = s[pos];
    pos += Advance(xt[i + 1]);
  }
}

void SmoothAlphaRow(const uint8_t* r0, const uint8_t* r1, uint8_t* d, const vkScaleStep* xt,
                    int32_t n, int32_t srcWidth, int32_t fy) {
  ptrdiff_t pos = 0;
  for (int32_t i = 0; i < n; ++i) {
    ptrdiff_t right = pos + 1 < srcWidth ? pos + 1 : srcWidth - 1;
    d[i] = Lerp2(r0[pos], r0[right], r1[pos], r1[right], Fraction(xt[i]), fy);
    pos += Advance(xt[i + 1]);
  }
}

// ---- transform ------------------------------------------------------------------

// The integer interval [lo, hi] of X in which coef * (X + 0.5) + base lies
// in [0, limit); an empty result has lo > hi.
void SolveAxis(double coef, double base, double limit, double& lo, double& hi) {
  constexpr double kTol = 1e-12;
  if (std::fabs(coef) < kTol) {
    if (base >= -kTol && base < limit - kTol) {
      lo = -HUGE_VAL, hi = HUGE_VAL;
    } else {
      lo = 1, hi = 0;
    }
    return;
  }
  double r0 = (0 - base) / coef, r1 = (limit - base) / coef;
  double from = std::min(r0, r1), to = std::max(r0, r1);
  // Pixel centres X + 0.5 in [from, to): first X = ceil(from - 0.5), last
  // X = ceil(to - 0.5) - 1, with a small tolerance against rounding.
  lo = std::ceil(from - 0.5 - kTol);
  hi = std::ceil(to - 0.5 - kTol) - 1;
}

inline int32_t ClampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Rounds down; exact for values in the 32-bit range, without a libm call.
inline int32_t FloorToInt(double v) {
  int32_t t = vkDoubleToInt32(v);
  return double(t) > v ? t - 1 : t;
}

// Sets the bits [x0, x1] of a mask row.
void SetBitSpan(uint8_t* row, int32_t x0, int32_t x1) {
  for (; x0 <= x1 && (x0 & 7); ++x0) SetBit(row, x0);
  if (x0 + 7 <= x1) {
    const int32_t bytes = (x1 - x0 + 1) >> 3;
    std::memset(row + (x0 >> 3), 0xFF, size_t(bytes));
    x0 += bytes * 8;
  }
  for (; x0 <= x1; ++x0) SetBit(row, x0);
}

// The destination pixels [first, last] of a row whose four neighbours all lie
// inside the source, none clamped at an edge; empty when first > last.
struct vkInteriorSpan {
  int32_t first, last;
};

// The source point's u (and v) is monotonic in X, so each of its four bounds
// holds on a prefix or a suffix of [x0, x1]: each is found in the same
// arithmetic as the samples, first at the two pixels either side of where the
// bound falls in exact arithmetic (usually the answer), then by bisection.
vkInteriorSpan InteriorSpan(int32_t x0, int32_t x1, double du, double u0, double uEnd, double dv, double v0,
                            double vEnd) {
  vkInteriorSpan span{x0, x1};
  // [holds] tells whether pixel X keeps the bound; it changes near [edge].
  auto narrow = [&](auto holds, double edge) {
    if (span.first > span.last) return;
    const bool atFirst = holds(span.first), atLast = holds(span.last);
    if (atFirst == atLast) {
      if (!atFirst) span = {1, 0};
      return;
    }
    // Narrow down between a pixel that keeps the bound and one that does not.
    int32_t keep = atFirst ? span.first : span.last, lose = atFirst ? span.last : span.first;
    auto probe = [&](int32_t X) {
      if ((X - keep) * int64_t(lose - X) > 0) (holds(X) ? keep : lose) = X;
    };
    if (edge > span.first && edge < span.last) {
      const int32_t X = FloorToInt(edge);
      probe(X), probe(X + 1);
    }
    while (std::abs(lose - keep) > 1) {
      const int32_t mid = keep + (lose - keep) / 2;
      (holds(mid) ? keep : lose) = mid;
    }
    (atFirst ? span.last : span.first) = keep;
  };
  auto u = [&](int32_t X) { return (du * (X + 0.5) + u0) - 0.5; };
  auto v = [&](int32_t X) { return (dv * (X + 0.5) + v0) - 0.5; };
  // Where u (or v) reaches [at].
  auto uAt = [&](double at) { return (at + 0.5 - u0) / du - 0.5; };
  auto vAt = [&](double at) { return (at + 0.5 - v0) / dv - 0.5; };
  narrow([&](int32_t X) { return u(X) >= 0; }, uAt(0));
  narrow([&](int32_t X) { return u(X) < uEnd; }, uAt(uEnd));
  narrow([&](int32_t X) { return v(X) >= 0; }, vAt(0));
  narrow([&](int32_t X) { return v(X) < vEnd; }, vAt(vEnd));
  return span;
}

// The smooth transform's vector pass goes through bands of kBandRows rows
// in strips of kStripPixels columns.
constexpr int32_t kBandRows = 32, kStripPixels = 128;

// Where a row's next strip reads and writes, for the caches to fetch while
// the strip before it works: its source words as an offset from the words
// this strip reads, a guess to the nearest pixel (near enough for the cache
// lines), and its first destination pixel. A row without one names its own
// strip again, which costs next to nothing. The addresses asked for are only
// hints: they may lie outside the pictures.
struct vkNextStrip {
  ptrdiff_t words;
  const uint32_t* d;

  // The line of the next strip's source word that matches word [at] of
  // [src] in this strip.
  void AskSource(const uint32_t* src, ptrdiff_t at) const {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(src) + uintptr_t((words + at) * 4)), 0,
                       2);
  }
  // The line of the next strip's destination pixel [i].
  void AskDestination(int32_t i) const {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(d) + uintptr_t(i) * 4), 1, 2);
  }
};

#if defined(__x86_64__)
// Four lanes clamped to [0, last].
__attribute__((target("avx2"))) inline __m128i ClampLanes(__m128i t, __m128i last) {
  return _mm_min_epi32(_mm_max_epi32(t, _mm_setzero_si128()), last);
}

// Byte [k] of each of four pixels as doubles.
template <int k>
__attribute__((target("avx2"))) inline __m256d ChannelLanes(__m128i p) {
  const __m128i pick = _mm_setr_epi8(k, -1, -1, -1, k + 4, -1, -1, -1, k + 8, -1, -1, -1, k + 12, -1, -1, -1);
  return _mm256_cvtepi32_pd(_mm_shuffle_epi8(p, pick));
}

// Byte [k] of four pixels blended from their neighbours p00, p10 (right),
// p01 (below) and p11, in place in their words. The value lies in
// [0, 255.5], so its integer part is the byte.
template <int k>
__attribute__((target("avx2"))) inline __m128i BlendChannel(__m128i p00, __m128i p10, __m128i p01, __m128i p11,
                                                            __m256d fx, __m256d nfx, __m256d fy, __m256d nfy) {
  const __m256d top = _mm256_add_pd(_mm256_mul_pd(nfx, ChannelLanes<k>(p00)), _mm256_mul_pd(fx, ChannelLanes<k>(p10)));
  const __m256d bottom =
      _mm256_add_pd(_mm256_mul_pd(nfx, ChannelLanes<k>(p01)), _mm256_mul_pd(fx, ChannelLanes<k>(p11)));
  const __m256d value =
      _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(nfy, top), _mm256_mul_pd(fy, bottom)), _mm256_set1_pd(0.5));
  return _mm_slli_epi32(_mm256_cvttpd_epi32(value), 8 * k);
}

// Bilinear samples of 32-bit pixels for the destination pixels [X, x1] of one
// row, four at a time, in the same double arithmetic as the per-pixel loop
// (each lane does the same operations in the same order, so the bytes are
// the same). Where none of the four pixels has a neighbour clamped at an
// edge, each one's two top and two bottom neighbours are adjacent words,
// loaded as pairs; elsewhere the clamped neighbours are gathered one by one.
// The colour bytes sit at bits kShift..kShift + 23; the fourth byte is
// written as 0. The lines the [next] strip reads (where this one loads
// pairs) and writes are asked for meanwhile. Returns the first pixel not
// done.
template <int kShift>
__attribute__((target("avx2"))) int32_t TransformSmoothWordsAVX2(const uint32_t* src, int32_t perRow, int32_t sw,
                                                                 int32_t sh, uint32_t* d, int32_t X, int32_t x1,
                                                                 double du, double u0, double dv, double v0,
                                                                 vkNextStrip next) {
  constexpr int kFirst = kShift / 8;  // the byte of the first colour channel
  const __m256d half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0), four = _mm256_set1_pd(4.0);
  const __m256d duv = _mm256_set1_pd(du), dvv = _mm256_set1_pd(dv);
  const __m256d u0v = _mm256_set1_pd(u0), v0v = _mm256_set1_pd(v0);
  const __m128i none = _mm_set1_epi32(-1), oneI = _mm_set1_epi32(1);
  const __m128i lastU = _mm_set1_epi32(sw - 1), lastV = _mm_set1_epi32(sh - 1), rowStep = _mm_set1_epi32(perRow);
  const int* base = reinterpret_cast<const int*>(src);
  const int32_t first = X;
  // Pixel centres X + 0.5: stepping them by 4 is exact.
  __m256d xc = _mm256_add_pd(_mm256_set1_pd(double(X)), _mm256_setr_pd(0.5, 1.5, 2.5, 3.5));
  for (; X + 3 <= x1; X += 4, xc = _mm256_add_pd(xc, four)) {
    const __m256d u = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(duv, xc), u0v), half);
    const __m256d v = _mm256_sub_pd(_mm256_add_pd(_mm256_mul_pd(dvv, xc), v0v), half);
    const __m256d fu = _mm256_floor_pd(u), fv = _mm256_floor_pd(v);
    const __m256d fx = _mm256_sub_pd(u, fu), fy = _mm256_sub_pd(v, fv);
    const __m256d nfx = _mm256_sub_pd(one, fx), nfy = _mm256_sub_pd(one, fy);
    const __m128i tu = _mm256_cvttpd_epi32(fu), tv = _mm256_cvttpd_epi32(fv);
    // Inside: 0 <= tu < sw - 1 and 0 <= tv < sh - 1.
    const __m128i inside = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(tu, none), _mm_cmpgt_epi32(lastU, tu)),
                                         _mm_and_si128(_mm_cmpgt_epi32(tv, none), _mm_cmpgt_epi32(lastV, tv)));
    __m128i p00, p10, p01, p11;
    if (_mm_movemask_epi8(inside) == 0xFFFF) {
      const __m128i top = _mm_add_epi32(_mm_mullo_epi32(tv, rowStep), tu);
      auto pairs = [&](ptrdiff_t a, ptrdiff_t b) {
        const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + a));
        return _mm_castpd_ps(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(src + b)));
      };
      const ptrdiff_t o0 = _mm_cvtsi128_si32(top), o1 = _mm_extract_epi32(top, 1);
      const ptrdiff_t o2 = _mm_extract_epi32(top, 2), o3 = _mm_extract_epi32(top, 3);
      for (ptrdiff_t o : {o0, o1, o2, o3, o3 + perRow}) next.AskSource(src, o);
      next.AskDestination(X - first);
      const __m128 t01 = pairs(o0, o1), t23 = pairs(o2, o3);
      const __m128 b01 = pairs(o0 + perRow, o1 + perRow), b23 = pairs(o2 + perRow, o3 + perRow);
      p00 = _mm_castps_si128(_mm_shuffle_ps(t01, t23, _MM_SHUFFLE(2, 0, 2, 0)));
      p10 = _mm_castps_si128(_mm_shuffle_ps(t01, t23, _MM_SHUFFLE(3, 1, 3, 1)));
      p01 = _mm_castps_si128(_mm_shuffle_ps(b01, b23, _MM_SHUFFLE(2, 0, 2, 0)));
      p11 = _mm_castps_si128(_mm_shuffle_ps(b01, b23, _MM_SHUFFLE(3, 1, 3, 1)));
    } else {
      const __m128i xa = ClampLanes(tu, lastU), xb = ClampLanes(_mm_add_epi32(tu, oneI), lastU);
      const __m128i ya = _mm_mullo_epi32(ClampLanes(tv, lastV), rowStep);
      const __m128i yb = _mm_mullo_epi32(ClampLanes(_mm_add_epi32(tv, oneI), lastV), rowStep);
      p00 = _mm_i32gather_epi32(base, _mm_add_epi32(ya, xa), 4);
      p10 = _mm_i32gather_epi32(base, _mm_add_epi32(ya, xb), 4);
      p01 = _mm_i32gather_epi32(base, _mm_add_epi32(yb, xa), 4);
      p11 = _mm_i32gather_epi32(base, _mm_add_epi32(yb, xb), 4);
    }
    const __m128i out = _mm_or_si128(
        _mm_or_si128(BlendChannel<kFirst>(p00, p10, p01, p11, fx, nfx, fy, nfy),
                     BlendChannel<kFirst + 1>(p00, p10, p01, p11, fx, nfx, fy, nfy)),
        BlendChannel<kFirst + 2>(p00, p10, p01, p11, fx, nfx, fy, nfy));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + X), out);
  }
  return X;
}

#define VK_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

// Byte [at] and byte [at] + 8 of each 128-bit lane of [pairs], that is
// byte [at] of each 64-bit lane, as eight doubles: a byte n put in the low
// byte of the double 2^52 makes 2^52 + n, which less 2^52 is n, exactly.
VK_AVX512 inline __m512d ByteOfPairsAVX512(__m512i pairs, int at) {
  const __m512i twoTo52 = _mm512_set1_epi64(0x4330000000000000);
  const __m512i pick = _mm512_setr_epi64(at, at + 8, at, at + 8, at, at + 8, at, at + 8);
  const __m512i n = _mm512_mask_shuffle_epi8(twoTo52, 0x0101010101010101, pairs, pick);
  return _mm512_sub_pd(_mm512_castsi512_pd(n), _mm512_castsi512_pd(twoTo52));
}

// The colour bytes of eight pixels blended from their neighbours: 64-bit
// lane j of [top] holds pixel j's top-left neighbour in its low word and its
// top-right one in its high word, [bottom] the two below them. The same
// double arithmetic as the per-pixel loop, lane by lane; the fourth byte is
// 0.
template <int kShift>
VK_AVX512 inline __m256i BlendEightAVX512(__m512i top, __m512i bottom, __m512d fx, __m512d fy) {
  const __m512d nfx = _mm512_sub_pd(_mm512_set1_pd(1.0), fx), nfy = _mm512_sub_pd(_mm512_set1_pd(1.0), fy);
  __m256i out = _mm256_setzero_si256();
  for (int k = kShift / 8; k < kShift / 8 + 3; ++k) {
    const __m512d p00 = ByteOfPairsAVX512(top, k), p10 = ByteOfPairsAVX512(top, k + 4);
    const __m512d p01 = ByteOfPairsAVX512(bottom, k), p11 = ByteOfPairsAVX512(bottom, k + 4);
    const __m512d upper = _mm512_add_pd(_mm512_mul_pd(nfx, p00), _mm512_mul_pd(fx, p10));
    const __m512d lower = _mm512_add_pd(_mm512_mul_pd(nfx, p01), _mm512_mul_pd(fx, p11));
    const __m512d value =
        _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(nfy, upper), _mm512_mul_pd(fy, lower)), _mm512_set1_pd(0.5));
    out = _mm256_or_si256(out, _mm256_slli_epi32(_mm512_maskz_cvttpd_epi32(0xFF, value), 8 * k));
  }
  return out;
}

// The eight pairs of adjacent words at the word offsets [at] of [r], in order.
VK_AVX512 inline __m512i LoadPairsAVX512(const uint32_t* r, const int32_t at[8]) {
  auto two = [r, at](int k) {
    const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + at[k]));
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(r + at[k + 1])));
  };
  const __m256i lo = _mm256_inserti128_si256(_mm256_castsi128_si256(two(0)), two(2), 1);
  const __m256i hi = _mm256_inserti128_si256(_mm256_castsi128_si256(two(4)), two(6), 1);
  return _mm512_mask_broadcast_i64x4(_mm512_maskz_broadcast_i64x4(0x0F, lo), 0xF0, hi);
}

// The bilinear samples of the destination pixels [X, x1] of one row, at most
// kStripPixels of them, eight at a time, the last eight through masks. A
// first pass works out the weights and neighbours of every eight pixels, the
// second loads and blends them, so that the loads do not wait behind the
// arithmetic that places them. Inside [span] every pixel's two top
// neighbours are one pair of adjacent words, and so are its two bottom ones;
// elsewhere the neighbours are clamped to the edges and gathered one by one.
// The lines the [next] strip reads and writes are asked for meanwhile: the
// strips in between give them the time to arrive. Returns the pixel after
// x1.
template <int kShift>
VK_AVX512 int32_t TransformSmoothWordsAVX512(const uint32_t* src, int32_t perRow, int32_t sw, int32_t sh,
                                             uint32_t* d, int32_t X, int32_t x1, vkInteriorSpan span, double du,
                                             double u0, double dv, double v0, vkNextStrip next) {
  constexpr int32_t kGroups = kStripPixels / 8;
  alignas(64) double fxs[kGroups][8], fys[kGroups][8];
  alignas(32) int32_t tus[kGroups][8], tvs[kGroups][8], at[kGroups][8];
  const int32_t groups = (x1 - X) / 8 + 1;
  {
    const __m512d half = _mm512_set1_pd(0.5), eight = _mm512_set1_pd(8.0);
    const __m512d duv = _mm512_set1_pd(du), dvv = _mm512_set1_pd(dv);
    const __m512d u0v = _mm512_set1_pd(u0), v0v = _mm512_set1_pd(v0);
    const __m256i rowStep = _mm256_set1_epi32(perRow);
    // Pixel centres X + 0.5: stepping them by 8 is exact.
    __m512d xc = _mm512_add_pd(_mm512_set1_pd(double(X)), _mm512_setr_pd(0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5));
    for (int32_t g = 0; g < groups; ++g, xc = _mm512_add_pd(xc, eight)) {
      const __m512d u = _mm512_sub_pd(_mm512_add_pd(_mm512_mul_pd(duv, xc), u0v), half);
      const __m512d v = _mm512_sub_pd(_mm512_add_pd(_mm512_mul_pd(dvv, xc), v0v), half);
      const __m512d fu = _mm512_maskz_roundscale_pd(0xFF, u, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
      const __m512d fv = _mm512_maskz_roundscale_pd(0xFF, v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
      _mm512_store_pd(fxs[g], _mm512_sub_pd(u, fu));
      _mm512_store_pd(fys[g], _mm512_sub_pd(v, fv));
      const __m256i tu = _mm512_maskz_cvttpd_epi32(0xFF, fu), tv = _mm512_maskz_cvttpd_epi32(0xFF, fv);
      _mm256_store_si256(reinterpret_cast<__m256i*>(tus[g]), tu);
      _mm256_store_si256(reinterpret_cast<__m256i*>(tvs[g]), tv);
      _mm256_store_si256(reinterpret_cast<__m256i*>(at[g]), _mm256_add_epi32(_mm256_mullo_epi32(tv, rowStep), tu));
    }
  }
  // The next strip's source lines are asked for at every pixel's top-left
  // neighbour, which misses no source row where the row climbs a row a pixel
  // or less, and at the last pixel's bottom row.

  const __m256i zero = _mm256_setzero_si256(), oneI = _mm256_set1_epi32(1), rowStep = _mm256_set1_epi32(perRow);
  const __m256i lastU = _mm256_set1_epi32(sw - 1), lastV = _mm256_set1_epi32(sh - 1);
  // The gathered neighbours put in pairs, as the plain loads have them.
  const __m512i zip = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  const int* words = reinterpret_cast<const int*>(src);
  for (int32_t g = 0; g < groups; ++g, X += 8) {
    for (int32_t k = 0; k < 8; ++k) next.AskSource(src, at[g][k]);
    next.AskSource(src, ptrdiff_t(at[g][7]) + perRow);
    next.AskDestination(8 * g);
    const int32_t last = std::min(X + 7, x1);
    const __mmask8 live = __mmask8(0xFF >> (X + 7 - last));
    __m512i top, bottom;
    if (X >= span.first && X + 7 <= span.last && X + 7 <= x1) {
      // Plain loads of the pairs: cheaper than gathering them.
      top = LoadPairsAVX512(src, at[g]);
      bottom = LoadPairsAVX512(src + perRow, at[g]);
    } else {
      const __m256i tu = _mm256_load_si256(reinterpret_cast<const __m256i*>(tus[g]));
      const __m256i tv = _mm256_load_si256(reinterpret_cast<const __m256i*>(tvs[g]));
      const __m256i xa = _mm256_min_epi32(_mm256_max_epi32(tu, zero), lastU);
      const __m256i xb = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(tu, oneI), zero), lastU);
      const __m256i ya = _mm256_mullo_epi32(_mm256_min_epi32(_mm256_max_epi32(tv, zero), lastV), rowStep);
      const __m256i yb =
          _mm256_mullo_epi32(_mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(tv, oneI), zero), lastV), rowStep);
      const __m256i p00 = _mm256_mmask_i32gather_epi32(zero, live, _mm256_add_epi32(ya, xa), words, 4);
      const __m256i p10 = _mm256_mmask_i32gather_epi32(zero, live, _mm256_add_epi32(ya, xb), words, 4);
      const __m256i p01 = _mm256_mmask_i32gather_epi32(zero, live, _mm256_add_epi32(yb, xa), words, 4);
      const __m256i p11 = _mm256_mmask_i32gather_epi32(zero, live, _mm256_add_epi32(yb, xb), words, 4);
      top = _mm512_permutex2var_epi32(_mm512_castsi256_si512(p00), zip, _mm512_castsi256_si512(p10));
      bottom = _mm512_permutex2var_epi32(_mm512_castsi256_si512(p01), zip, _mm512_castsi256_si512(p11));
    }
    _mm256_mask_storeu_epi32(d + X, live,
                             BlendEightAVX512<kShift>(top, bottom, _mm512_load_pd(fxs[g]), _mm512_load_pd(fys[g])));
  }
  return x1 + 1;
}
#undef VK_AVX512
#endif

template <int F>
void TransformRows(const vkTransformBlock& b) {
  constexpr int kBytes = F <= 7 ? 2 : F <= 9 ? 3 : 4;
  const double a = b.matrix[0], bb = b.matrix[1], c = b.matrix[2], d = b.matrix[3];
  const double e = b.matrix[4], f = b.matrix[5];
  const double w = b.srcWidth, h = b.srcHeight;
  const double det = a * d - c * bb;
  // The inverse: u = (d X - c Y) / det + t0, v = (-b X + a Y) / det + t1,
  // with (t0, t1) taking (e, f) to (0, 0). Along a row both are linear in X.
  const double t0 = -((d * e - c * f) / det);
  const double t1 = -((-bb * e + a * f) / det);
  const double du = d / det, dv = -bb / det;

  const double xs[4] = {0, w, 0, w}, ys[4] = {0, 0, h, h};
  double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
  for (int i = 0; i < 4; ++i) {
    double X = a * xs[i] + c * ys[i] + e, Y = bb * xs[i] + d * ys[i] + f;
    minX = std::min(minX, X), maxX = std::max(maxX, X);
    minY = std::min(minY, Y), maxY = std::max(maxY, Y);
  }
  const int32_t y0 = minY < 0 ? 0 : vkDoubleToInt32(std::ceil(minY - 0.5));
  const int32_t y1 = std::min(vkDoubleToInt32(std::floor(maxY + 0.5)), b.dstHeight - 1);
  const double boxLo = std::max(std::ceil(minX - 0.5), 0.0);
  const double boxHi = std::min(std::floor(maxX + 0.5), double(b.dstWidth - 1));

  const bool hasPix = b.srcPixels && b.dstPixels;
  const bool copyMask = b.srcMask && b.dstMask;
  const bool markMask = !b.srcMask && !b.srcAlpha && b.dstMask;
  const bool hasAlpha = b.srcAlpha && b.dstAlpha;
  const int32_t sw = b.srcWidth, sh = b.srcHeight;

  auto srcPix = [&](int32_t x, int32_t y) {
    return static_cast<const uint8_t*>(b.srcPixels) + (ptrdiff_t(y) * b.srcPixelsPerRow + x) * kBytes;
  };
  auto srcBit = [&](int32_t x, int32_t y) {
    return GetBit(PlaneRow(b.srcMask, b.srcMaskBytesPerRow, y), b.srcMaskX + x);
  };
  auto srcAlpha = [&](int32_t x, int32_t y) { return PlaneRow(b.srcAlpha, b.srcAlphaBytesPerRow, y)[x]; };

  // Smooth 32-bit pixels without a source mask go through the vector row; the
  // per-pixel loop then does the planes (and the pixels the row left).
  bool vectorRow = false;
#if defined(__x86_64__)
  vectorRow = kBytes == 4 && b.smooth && hasPix && !b.srcMask && PixelSimdLevel() >= kPixelSimdAVX2 &&
              int64_t(b.srcPixelsPerRow) * sh < INT32_MAX;
#endif

  // The destination pixels [x0, x1] of row Y are those whose centres map
  // inside the source: the centre (X + 0.5, Y + 0.5) maps to
  // u = du (X + 0.5) + u0 and v = dv (X + 0.5) + v0.
  struct RowPlan {
    int32_t x0, x1;  // x0 > x1: nothing to write
    double u0, v0;
  };
  auto planRow = [&](int32_t Y) {
    const double yc = Y + 0.5;
    RowPlan r{1, 0, (-c * yc) / det + t0, (a * yc) / det + t1};
    double uLo, uHi, vLo, vHi;
    SolveAxis(du, r.u0, w, uLo, uHi);
    SolveAxis(dv, r.v0, h, vLo, vHi);
    const double lo = std::max({uLo, vLo, boxLo}), hi = std::min({uHi, vHi, boxHi});
    if (lo <= hi) r.x0 = vkDoubleToInt32(lo), r.x1 = vkDoubleToInt32(hi);
    return r;
  };
  auto pixelRow = [&](int32_t Y) {
    return hasPix ? static_cast<uint8_t*>(b.dstPixels) + ptrdiff_t(Y) * b.dstPixelsPerRow * kBytes : nullptr;
  };

  // Everything of row Y the vector pass left: the planes, and the pixels from
  // [vectorDone] on (the ones before it were written by the vector pass).
  auto finishRow = [&](int32_t Y, const RowPlan& r, int32_t vectorDone) {
    const int32_t x0 = r.x0, x1 = r.x1;
    const double u0 = r.u0, v0 = r.v0;
    uint8_t* dRow = pixelRow(Y);
    uint8_t* mRow = b.dstMask ? PlaneRow(b.dstMask, b.dstMaskBytesPerRow, Y) : nullptr;
    uint8_t* aRow = hasAlpha ? PlaneRow(b.dstAlpha, b.dstAlphaBytesPerRow, Y) : nullptr;
    int32_t from = x0;
    if (vectorDone > x0 && !hasAlpha && !copyMask) {
      // Nothing else to sample there: only the coverage is left to mark.
      if (markMask) SetBitSpan(mRow, x0, vectorDone - 1);
      from = vectorDone;
    }
    for (int32_t X = from; X <= x1; ++X) {
      // The pixel's centre in the source; the nearest sample is the source
      // pixel containing it, the bilinear one is centred on it.
      const double xc = X + 0.5;
      const double uc = du * xc + u0, vc = dv * xc + v0;
      const int32_t nu = ClampInt(FloorToInt(uc), 0, sw - 1);
      const int32_t nv = ClampInt(FloorToInt(vc), 0, sh - 1);
      if (!b.smooth) {
        if (hasPix) std::memcpy(dRow + ptrdiff_t(X) * kBytes, srcPix(nu, nv), kBytes);
        if (copyMask) PutBit(mRow, X, srcBit(nu, nv));
        if (markMask) SetBit(mRow, X);
        if (hasAlpha) aRow[X] = srcAlpha(nu, nv);
        continue;
      }
      const double u = uc - 0.5, v = vc - 0.5;
      const int32_t tu = FloorToInt(u), tv = FloorToInt(v);
      const double fu = tu, fv = tv;
      // Neighbours in the order (u, v), (u + 1, v), (u, v + 1), (u + 1, v + 1).
      int32_t nx[4], ny[4];
      for (int k = 0; k < 4; ++k) {
        nx[k] = ClampInt(tu + (k & 1), 0, sw - 1);
        ny[k] = ClampInt(tv + (k >> 1), 0, sh - 1);
      }
      if (b.srcMask) {
        int first = -1;
        bool opaque[4];
        for (int k = 0; k < 4; ++k) {
          opaque[k] = srcBit(nx[k], ny[k]);
          if (opaque[k] && first < 0) first = k;
        }
        if (first < 0) {
          if (mRow) ClearBit(mRow, X);
          continue;
        }
        for (int k = 0; k < 4; ++k)
          if (!opaque[k]) nx[k] = nx[first], ny[k] = ny[first];
      }
      const double fx = u - fu, fy = v - fv;
      auto interp = [&](double p00, double p10, double p01, double p11) {
        double value = (1 - fy) * ((1 - fx) * p00 + fx * p10) + fy * ((1 - fx) * p01 + fx * p11) + 0.5;
        return uint8_t(vkDoubleToInt32(value));
      };
      if (hasPix && X >= vectorDone) {
        uint8_t p[4][3], out[3];
        for (int k = 0; k < 4; ++k) vkFormatRGB<F>::Read(srcPix(nx[k], ny[k]), p[k]);
        for (int ch = 0; ch < 3; ++ch) out[ch] = interp(p[0][ch], p[1][ch], p[2][ch], p[3][ch]);
        vkFormatRGB<F>::Write(dRow + ptrdiff_t(X) * kBytes, out);
      }
      if (copyMask) PutBit(mRow, X, srcBit(nu, nv));
      if (markMask) SetBit(mRow, X);
      if (hasAlpha)
        aRow[X] = interp(srcAlpha(nx[0], ny[0]), srcAlpha(nx[1], ny[1]), srcAlpha(nx[2], ny[2]),
                         srcAlpha(nx[3], ny[3]));
    }
  };

#if defined(__x86_64__)
  if (vectorRow) {
    // The vector pass goes through bands of rows in strips of columns, each
    // row's strips counted from its first pixel, so that the source pixels a
    // strip reads stay in the cache and its pages in the TLB; a row's last
    // strip may be short.
    constexpr int kShift = F == PIXFMT_ARGB32 ? 0 : 8;  // where the colour bytes start
    const auto* sWords = static_cast<const uint32_t*>(b.srcPixels);
    const bool wide = PixelSimdLevel() >= kPixelSimdAVX512;
    // Each band's rows are planned before the band above it runs, whose rows'
    // last strips have the caches fetch the first strips of these rows.
    struct Band {
      RowPlan plans[kBandRows];
      vkInteriorSpan spans[kBandRows];
      int32_t rows = 0;
    } bands[2];
    auto planBand = [&](Band& band, int32_t top) {
      band.rows = std::max(0, std::min(kBandRows, y1 - top + 1));
      for (int32_t i = 0; i < band.rows; ++i) {
        const RowPlan& r = band.plans[i] = planRow(top + i);
        if (wide && r.x0 <= r.x1) band.spans[i] = InteriorSpan(r.x0, r.x1, du, r.u0, sw - 1, dv, r.v0, sh - 1);
      }
    };
    // The source words of pixel [to] of the row planned as [to] less those of
    // pixel [from] of the row planned as [from], to the nearest pixel.
    auto wordsApart = [&](const RowPlan& from, int32_t fromX, const RowPlan& to, int32_t toX) {
      const double u = du * (toX - fromX) + (to.u0 - from.u0), v = dv * (toX - fromX) + (to.v0 - from.v0);
      return ptrdiff_t(FloorToInt(v + 0.5)) * b.srcPixelsPerRow + FloorToInt(u + 0.5);
    };
    planBand(bands[0], y0);
    for (int32_t top = y0, which = 0; top <= y1; top += kBandRows, which ^= 1) {
      const Band& band = bands[which];
      Band& below = bands[which ^ 1];
      planBand(below, top + kBandRows);
      const int32_t rows = band.rows;
      int32_t done[kBandRows];
      bool open[kBandRows];  // more strips of the row to go
      for (int32_t i = 0; i < rows; ++i) {
        done[i] = band.plans[i].x0;
        open[i] = band.plans[i].x0 <= band.plans[i].x1;
      }
      for (bool more = true; more;) {
        more = false;
        for (int32_t i = 0; i < rows; ++i) {
          if (!open[i]) continue;
          const RowPlan& r = band.plans[i];
          const int32_t from = done[i], to = std::min(r.x1, from + (kStripPixels - 1));
          auto* dWords = reinterpret_cast<uint32_t*>(pixelRow(top + i));
          // The row's next strip, or the first one of the row below the band.
          vkNextStrip next{0, dWords + from};
          if (to < r.x1) {
            next = {wordsApart(r, from, r, to + 1), dWords + to + 1};
          } else if (i < below.rows && below.plans[i].x0 <= below.plans[i].x1) {
            const RowPlan& n = below.plans[i];
            next = {wordsApart(r, from, n, n.x0),
                    reinterpret_cast<const uint32_t*>(pixelRow(top + kBandRows + i)) + n.x0};
          }
          done[i] = wide ? TransformSmoothWordsAVX512<kShift>(sWords, b.srcPixelsPerRow, sw, sh, dWords, from, to,
                                                              band.spans[i], du, r.u0, dv, r.v0, next)
                         : TransformSmoothWordsAVX2<kShift>(sWords, b.srcPixelsPerRow, sw, sh, dWords, from, to, du,
                                                            r.u0, dv, r.v0, next);
          // The row's last strip, or one that left a rest, ends its vector pass.
          open[i] = done[i] == to + 1 && to < r.x1;
          more = more || open[i];
        }
      }
      for (int32_t i = 0; i < rows; ++i)
        if (band.plans[i].x0 <= band.plans[i].x1) finishRow(top + i, band.plans[i], done[i]);
    }
    return;
  }
#endif
  for (int32_t Y = y0; Y <= y1; ++Y) {
    const RowPlan r = planRow(Y);
    if (r.x0 <= r.x1) finishRow(Y, r, r.x0);
  }
}

}  // namespace

void ScaleBitMapRows(const vkScaleBlock* b) {
  int32_t sw = b->srcWidth, sh = b->srcHeight;
  const int32_t dw = b->dstWidth, dh = b->dstHeight;
  if (sw < 1 || sh < 1 || dw < 1 || dh < 1) return;
  const bool smooth = b->smooth != 0;
  // A part of the scaled picture (nearest only): its rectangle must lie in it.
  const int32_t fullW = b->scaledWidth > 0 && !smooth ? b->scaledWidth : dw;
  const int32_t fullH = b->scaledHeight > 0 && !smooth ? b->scaledHeight : dh;
  const int64_t firstX = smooth ? 0 : b->firstX, firstY = smooth ? 0 : b->firstY;
  if (firstX < 0 || firstY < 0 || firstX + dw > fullW || firstY + dh > fullH) return;
  FillStepTable(b->xTable, smooth ? sw - 1 : sw, fullW, firstX, dw);
  FillStepTable(b->yTable, smooth ? sh - 1 : sh, fullH, firstY, dh);
  const vkScaleStep* xt = b->xTable;
  const vkScaleStep* yt = b->yTable;
  const bool hasPix = b->srcPixels && b->dstPixels;
  const bool hasMask = b->srcMask && b->dstMask;
  const bool hasAlpha = b->srcAlpha && b->dstAlpha;
  const int32_t bpp = b->bytesPerPixel;
  if (hasPix && bpp != 2 && bpp != 3 && bpp != 4) return;
  // The part's first sample: the source starts there.
  const uint64_t stepX = (uint64_t(sw) << 16) / uint64_t(fullW);  // the nearest x table's step
  const uint64_t stepY = (uint64_t(sh) << 16) / uint64_t(fullH);
  const int32_t baseX = smooth ? 0 : int32_t((uint64_t(firstX) * stepX) >> 16);
  const int32_t baseY = smooth ? 0 : int32_t((uint64_t(firstY) * stepY) >> 16);
  sw -= baseX, sh -= baseY;
  const auto* sp = hasPix ? static_cast<const uint8_t*>(b->srcPixels) + (ptrdiff_t(baseY) * b->srcPixelsPerRow + baseX) * bpp
                         : nullptr;
  auto* dp = static_cast<uint8_t*>(b->dstPixels);
  const uint8_t* srcMask = b->srcMask ? b->srcMask + ptrdiff_t(baseY) * b->srcMaskBytesPerRow : nullptr;
  const int32_t srcMaskX = b->srcMaskX + baseX;
  const uint8_t* srcAlpha = b->srcAlpha ? b->srcAlpha + ptrdiff_t(baseY) * b->srcAlphaBytesPerRow + baseX : nullptr;

  const int32_t level = PixelSimdLevel();
  bool pixelsDone = false;
#if defined(__SSE2__)
  if (hasPix && smooth && bpp == 4 && b->format >= PIXFMT_ARGB32 && b->format <= PIXFMT_RGBA32 && sw > 1 &&
      level >= kPixelSimdSSE2) {
    SmoothWordStrips(sp, b->srcPixelsPerRow, sh, dp, b->dstPixelsPerRow, xt, yt, dw, dh, ColorMask32(b->format),
                     level >= kPixelSimdAVX2)
        .Run();
    pixelsDone = true;
  }
#endif
  const uint64_t startX = xt[0];  // the first sample's fraction
  int32_t row = 0;  // source row of the current sample
  for (int32_t j = 0; j < dh; ++j) {
    const int32_t below = row + 1 < sh ? row + 1 : sh - 1;
    const int32_t fy = Fraction(yt[j]);
    if (hasPix && !pixelsDone) {
      const uint8_t* r0 = sp + ptrdiff_t(row) * b->srcPixelsPerRow * bpp;
      uint8_t* d = dp + ptrdiff_t(j) * b->dstPixelsPerRow * bpp;
      if (!smooth && j > 0 && Advance(yt[j]) == 0) {
        // The same source row as the row above: its samples again.
        std::memcpy(d, d - ptrdiff_t(b->dstPixelsPerRow) * bpp, size_t(dw) * size_t(bpp));
      } else if (!smooth) {
        switch (bpp) {
          case 4:
            NearestWordRow(reinterpret_cast<const uint32_t*>(r0), reinterpret_cast<uint32_t*>(d), startX, stepX, dw);
            break;
          case 3: NearestPixelRow<3>(r0, d, xt, dw); break;
          case 2: NearestPixelRow<2>(r0, d, xt, dw); break;
        }
      } else {
        const uint8_t* r1 = sp + ptrdiff_t(below) * b->srcPixelsPerRow * bpp;
        DispatchPixFmt(b->format, [&]<int F>() {
          if constexpr (F >= PIXFMT_ARGB32) {
            if (bpp == 4)
              SmoothWordRow<F>(reinterpret_cast<const uint32_t*>(r0), reinterpret_cast<const uint32_t*>(r1),
                               reinterpret_cast<uint32_t*>(d), xt, dw, sw, fy, level);
          } else if ((F <= 7 ? 2 : 3) == bpp) {
            SmoothPixelRow<F>(r0, r1, d, xt, dw, sw, fy);
          }
        });
      }
    }
    if (hasMask)
      NearestMaskRow(PlaneRow(srcMask, b->srcMaskBytesPerRow, row), srcMaskX,
                     PlaneRow(b->dstMask, b->dstMaskBytesPerRow, j), xt, dw);
    if (hasAlpha) {
      const uint8_t* a0 = PlaneRow(srcAlpha, b->srcAlphaBytesPerRow, row);
      uint8_t* da = PlaneRow(b->dstAlpha, b->dstAlphaBytesPerRow, j);
      if (smooth)
        SmoothAlphaRow(a0, PlaneRow(srcAlpha, b->srcAlphaBytesPerRow, below), da, xt, dw, sw, fy);
      else
        NearestAlphaRow(a0, da, xt, dw);
    }
    row += Advance(yt[j + 1]);
  }
}

namespace {

// Grows one table to [count] entries, allocating the new one first.
bool GrowTable(vkScaleStep*& table, size_t& capacity, size_t count) {
  if (count <= capacity) return true;
  auto* grown = static_cast<vkScaleStep*>(AllocateArray(count, sizeof(vkScaleStep), false));
  if (!grown) return false;
  std::free(table);
  table = grown;
  capacity = count;
  return true;
}

}  // namespace

bool vkScaleTables::Reserve(size_t xCount, size_t yCount) {
  return GrowTable(x_, xCap_, xCount) && GrowTable(y_, yCap_, yCount);
}

void vkScaleTables::Free() {
  std::free(x_);
  std::free(y_);
  x_ = y_ = nullptr;
  xCap_ = yCap_ = 0;
}

bool IsInvertibleMatrix(const double m[6]) {
  double det = m[0] * m[3] - m[2] * m[1];
  return det != 0 && std::isfinite(det) && std::isfinite(m[4]) && std::isfinite(m[5]);
}

void TransformBitMapRows(const vkTransformBlock* b) {
  if (b->srcWidth < 1 || b->srcHeight < 1 || b->dstWidth < 1 || b->dstHeight < 1) return;
  if (!IsInvertibleMatrix(b->matrix)) return;
  if (b->srcPixels && b->dstPixels) {
    DispatchPixFmt(b->format, [&]<int F>() {
      if ((F <= 7 ? 2 : F <= 9 ? 3 : 4) == b->bytesPerPixel) TransformRows<F>(*b);
    });
  } else {
    TransformRows<PIXFMT_ARGB32>(*b);  // planes only: the format is not used
  }
}

void ScanFillPolygonMask(uint8_t* mask, int32_t bytesPerRow, int32_t width, int32_t height,
                         int32_t* scratch, const int32_t* points, int32_t count) {
  if (count < 1 || width < 1 || height < 1) return;
  if (count == 1) {  // a single point sets its own bit
    if (points[0] >= 0 && points[0] < width && points[1] >= 0 && points[1] < height)
      SetBit(PlaneRow(mask, bytesPerRow, points[1]), points[0]);
    return;
  }
  int32_t lowest = points[1], highest = points[1];
  for (int32_t i = 1; i < count; ++i) {
    lowest = std::min(lowest, points[2 * i + 1]);
    highest = std::max(highest, points[2 * i + 1]);
  }
  const int32_t from = std::max(lowest, 0), to = std::min(highest, height - 1);
  for (int32_t y = from; y <= to; ++y) {
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t* p = points + 2 * (i == 0 ? count - 1 : i - 1);
      const int32_t* q = points + 2 * i;
      if (p[1] == q[1]) continue;
      const int32_t* lo = p[1] < q[1] ? p : q;
      const int32_t* hi = p[1] < q[1] ? q : p;
      const int64_t y1 = lo[1], y2 = hi[1], x1 = lo[0], x2 = hi[0];
      if ((y1 <= y && y < y2) || (y == highest && y1 < y && y <= y2)) {
        float quotient = float((y - y1) * (x2 - x1)) / float(y2 - y1);
        // Rounded down rather than towards zero: the same for points inside
        // the plane, and clipped crossings left of it stay left of it.
        scratch[n++] = vkDoubleToInt32(std::floor(double(quotient) + 0.5 + double(x1)));
      }
    }
    std::sort(scratch, scratch + n);
    uint8_t* row = PlaneRow(mask, bytesPerRow, y);
    for (int32_t k = 0; k + 1 < n; k += 2) {
      const int32_t xa = std::max(scratch[k], 0), xb = std::min(scratch[k + 1], width - 1);
      for (int32_t x = xa; x <= xb; ++x) SetBit(row, x);
    }
  }
}
