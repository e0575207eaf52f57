// FreeType glyphs in one form: loading with synthetic styles, the bounded
// cache, drawing into the raw targets and the measure-and-draw loop that
// both FreeType engines share.
#include "platform/glyphs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

namespace {

// The glyph index sits above the low byte and only the bold, italic and antialias flags below it,
// so other style bits never split a cache entry.
uint64_t CacheKey(uint32_t index, uint32_t style) {
  return (uint64_t{index} << 8) | (style & (kGlyphBold | kGlyphItalic | kGlyphAntialias));
}

// Emboldening and obliquing act on the loaded slot before rendering, and a slot already holding a
// bitmap is not rendered again. Only one-bit and 8-bit grey results are accepted; anything else
// fails.
bool LoadGlyph(FT_Face face, uint32_t index, uint32_t style, vkGlyph* out) {
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_AUTOHINT) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  if (style & kGlyphBold) FT_GlyphSlot_Embolden(slot);
  if (style & kGlyphItalic) FT_GlyphSlot_Oblique(slot);
  if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
      FT_Render_Glyph(slot, (style & kGlyphAntialias) ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0)
    return false;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_MONO && bm.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
  out->left = slot->bitmap_left;
  out->top = slot->bitmap_top;
  out->advance = int32_t(slot->advance.x);
  out->width = int32_t(bm.width);
  out->rows = int32_t(bm.rows);
  out->mono = bm.pixel_mode == FT_PIXEL_MODE_MONO;
  // Rows are stored top-down with a positive stride. A negative pitch means FreeType's buffer runs
  // bottom-up, so source row rows-1-y is copied to row y.
  const int32_t stride = bm.pitch < 0 ? -bm.pitch : bm.pitch;
  out->pitch = stride;
  out->bits.resize(size_t(stride) * bm.rows);
  for (uint32_t y = 0; y < bm.rows; y++) {
    const uint8_t* src = bm.pitch < 0 ? bm.buffer + size_t(bm.rows - 1 - y) * stride : bm.buffer + size_t(y) * stride;
    if (stride) std::memcpy(out->bits.data() + size_t(y) * stride, src, stride);
  }
  // Grey levels are stretched to 0..255. E.g. with 16 greys, 15 becomes 255 and 8 becomes 136, and
  // the min caps any value above num_grays - 1.
  if (!out->mono && bm.num_grays != 256 && bm.num_grays > 1) {
    for (uint8_t& b : out->bits) b = uint8_t(std::min(255u, uint32_t(b) * 255u / (bm.num_grays - 1)));
  }
  return true;
}

// The target pixels [x1, x2] x [y1, y2] that a box at (x, y) covers inside
// the clip; empty when x1 > x2 or y1 > y2.
struct GlyphSpan {
  int64_t x1, y1, x2, y2;
};
// Computed in 64 bits so that x + width - 1 cannot overflow. The clip is also bounded by 0 and by
// the target's own size.
GlyphSpan ClipGlyph(int32_t x, int32_t y, int32_t width, int32_t rows, const vkGlyphTarget& t) {
  return {std::max({x, t.clipX1, 0}), std::max({y, t.clipY1, 0}),
          std::min({int64_t{x} + width - 1, int64_t{t.clipX2}, int64_t{t.width} - 1}),
          std::min({int64_t{y} + rows - 1, int64_t{t.clipY2}, int64_t{t.height} - 1})};
}

#if defined(__SSE2__)
// Each byte with its bits in the opposite order (bit k of a byte of flags
// becomes the mask bit of pixel k).
struct ReversedBits {
  uint8_t bytes[256];
  // Built at compile time. E.g. 0x01 maps to 0x80 and 0x03 to 0xC0, turning flags with pixel k in
  // bit k into the mask layout with the leftmost pixel in bit 7.
  constexpr ReversedBits() : bytes{} {
    for (int b = 0; b < 256; b++)
      for (int k = 0; k < 8; k++)
        if (b & (1 << k)) bytes[b] = uint8_t(bytes[b] | (0x80 >> k));
  }
};
constexpr ReversedBits kReversedBits;

// [N] (8 or 16) pixels of an antialiased shape in one colour from [tx] on,
// [a] their coverage: the colour and the mask bit where there is any, the
// alpha the larger of itself and the coverage.
template <int N>
inline void ShapePixels(const uint8_t* a, int64_t tx, uint32_t* pixels, uint8_t* maskRow, uint8_t* alphaRow,
                        __m128i colour) {
  auto load = [](const uint8_t* p) {
    return N == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                   : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  };
  const __m128i cover = load(a);
  const __m128i empty = _mm_cmpeq_epi8(cover, _mm_setzero_si128());
  // One bit per pixel with nonzero coverage. When all are zero nothing changes, so the alpha,
  // colour and mask stores are skipped.
  const uint32_t covered = ~uint32_t(_mm_movemask_epi8(empty)) & ((1u << N) - 1);
  if (!covered) return;
  const __m128i alphas = _mm_max_epu8(load(alphaRow + tx), cover);
  if (N == 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(alphaRow + tx), alphas);
  else
    _mm_storel_epi64(reinterpret_cast<__m128i*>(alphaRow + tx), alphas);
  // Each byte's empty flag is widened to a 32-bit lane, one per pixel. A covered pixel then takes
  // the colour and an uncovered one keeps its old word.
  const __m128i emptyLo = _mm_unpacklo_epi8(empty, empty), emptyHi = _mm_unpackhi_epi8(empty, empty);
  const __m128i keep[4] = {_mm_unpacklo_epi16(emptyLo, emptyLo), _mm_unpackhi_epi16(emptyLo, emptyLo),
                           _mm_unpacklo_epi16(emptyHi, emptyHi), _mm_unpackhi_epi16(emptyHi, emptyHi)};
  auto* words = reinterpret_cast<__m128i*>(pixels + tx);
  for (int q = 0; q < N / 4; q++) {
    const __m128i old = _mm_loadu_si128(words + q);
    _mm_storeu_si128(words + q, _mm_or_si128(_mm_and_si128(keep[q], old), _mm_andnot_si128(keep[q], colour)));
  }
  // Pixel k is bit k + shift from the first mask byte's leftmost pixel on.
  const uint32_t bits = covered << (tx & 7);
  uint8_t* m = maskRow + (tx >> 3);
  // Mask bytes touched: e.g. tx & 7 = 5 with N = 16 spans bits 5..20, so 3 bytes.
  const int64_t bytes = ((tx & 7) + N - 1) / 8 + 1;
  for (int64_t k = 0; k < bytes; k++) m[k] = uint8_t(m[k] | kReversedBits.bytes[(bits >> (8 * k)) & 0xFF]);
}
#endif

// Calls [group] with the first target column of every byte of [src], the row
// of a one-bit glyph drawn at [x], that has a bit set for a column in
// [x1, x2], and with those bits (the leftmost pixel in bit 7).
template <typename F>
void ForSetBitGroups(const uint8_t* src, int64_t x, int64_t x1, int64_t x2, F group) {
  // gx counts glyph columns. Each step handles the rest of one source byte, masking off columns
  // before gx and past the clipped end.
  const int64_t last = x2 - x;
  for (int64_t gx = x1 - x; gx <= last;) {
    const int64_t byteEnd = gx | 7;
    uint32_t bits = src[gx >> 3] & (0xFFu >> (gx & 7));
    // E.g. x = 10, x1 = 12, x2 = 20: the first byte keeps glyph columns 2..7 (mask 0x3F) and the
    // second only columns 8..10 (0xFF << 5). They are reported with first columns 10 and 18.
    if (byteEnd > last) bits &= 0xFFu << (byteEnd - last);
    if (bits) group(x + (gx & ~int64_t{7}), bits);
    gx = byteEnd + 1;
  }
}

// Calls [set] with every target column in [x1, x2] whose bit is set in
// [src], the row of a one-bit glyph drawn at [x].
template <typename F>
void ForSetBits(const uint8_t* src, int64_t x, int64_t x1, int64_t x2, F set) {
  ForSetBitGroups(src, x, x1, x2, [&](int64_t first, uint32_t bits) {
    // bits holds at most 8 low bits, so clz - 24 is the index counted from bit 7. E.g. 0x20 gives
    // k = 2, column first + 2.
    while (bits) {
      const int k = __builtin_clz(bits) - 24;  // the leftmost pixel left
      set(first + k);
      bits &= ~(0x80u >> k);
    }
  });
}

// Visits every target pixel a glyph covers, inside the clip.
template <typename F>
void ForGlyphPixels(int32_t x, int32_t y, int32_t width, int32_t rows, const vkGlyphTarget& t, F pixel) {
  const GlyphSpan c = ClipGlyph(x, y, width, rows, t);
  for (int64_t ty = c.y1; ty <= c.y2; ty++)
    for (int64_t tx = c.x1; tx <= c.x2; tx++) pixel(int32_t(tx), int32_t(ty), int32_t(tx - x), int32_t(ty - y));
}

// Plots one pixel at coverage [a]. A one-bit target treats any coverage as full, and zero coverage
// never touches the target.
void Put(const vkGlyphTarget& t, int32_t tx, int32_t ty, uint8_t a) {
  if (a == 0) return;
  if (t.oneBit) a = 255;
  uint8_t* row = t.data + size_t(ty) * size_t(t.bytesPerRow);
  switch (t.kind) {
    case vkGlyphTargetKind::kMask:
      row[tx >> 3] |= uint8_t(0x80 >> (tx & 7));
      break;
    case vkGlyphTargetKind::kCoverage:
      row[tx] = t.oneBit ? 255 : std::max(row[tx], a);
      break;
    case vkGlyphTargetKind::kColour: {
      // The pixel core's rule: 255 copies, else d + (((s - d) * a) >> 8).
      uint32_t* p = reinterpret_cast<uint32_t*>(row) + tx;
      if (a == 255) {
        *p = t.colour & 0xFFFFFFu;
        break;
      }
      // E.g. s = 200, d = 100, a = 128 gives 100 + (100 * 128 >> 8) = 150. The result's top byte
      // is left 0, as in the full-coverage copy.
      uint32_t d = *p, out = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        const int32_t s = int32_t((t.colour >> shift) & 0xFF), dc = int32_t((d >> shift) & 0xFF);
        out |= uint32_t(uint8_t(dc + (((s - dc) * a) >> 8))) << shift;
      }
      *p = out;
      break;
    }
    case vkGlyphTargetKind::kShape: {
      reinterpret_cast<uint32_t*>(row)[tx] = t.colour & 0xFFFFFFu;
      t.mask[size_t(ty) * size_t(t.maskBytesPerRow) + (tx >> 3)] |= uint8_t(0x80 >> (tx & 7));
      if (t.alpha) {
        uint8_t& alpha = t.alpha[size_t(ty) * size_t(t.alphaBytesPerRow) + tx];
        const uint32_t c = t.oneBit ? 255u : a;
        // E.g. opacity 128 with full coverage gives alpha 128. The alpha only grows, so
        // overlapping glyphs keep their strongest coverage.
        const uint8_t v = uint8_t(t.opacity == 255 ? c : c * t.opacity / 255);
        alpha = std::max(alpha, v);
      }
      break;
    }
  }
}

// The glyph index of [code].
uint32_t CharIndex(vkGlyphFace* face, uint32_t code) {
  // A Latin-1 code is looked up once and remembered in a table made on first use, where -1 means
  // not yet asked. A missing character's index is remembered too.
  if (code >= 256) return FT_Get_Char_Index(face->face, code);
  if (face->latinIndex.empty()) face->latinIndex.assign(256, -1);
  int64_t& known = face->latinIndex[code];
  if (known < 0) known = FT_Get_Char_Index(face->face, code);
  return uint32_t(known);
}

// The unscaled horizontal kerning between the glyphs of [left] and [right]
// (indices [li] and [ri]); 0 where FreeType gives none.
int32_t Kerning(vkGlyphFace* face, uint32_t left, uint32_t right, uint32_t li, uint32_t ri) {
  auto ask = [&] {
    FT_Vector delta{0, 0};
    return FT_Get_Kerning(face->face, li, ri, FT_KERNING_UNSCALED, &delta) == 0 ? int32_t(delta.x) : 0;
  };
  if (left >= 256 || right >= 256) return ask();
  // The 256 by 256 table is made at the first Latin-1 pair and filled lazily, with kKerningUnknown
  // marking pairs not asked yet. Unscaled values stay valid across SetFaceScale.
  if (face->latinKerning.empty()) face->latinKerning.assign(size_t(256) * 256, kKerningUnknown);
  int32_t& known = face->latinKerning[size_t(left) * 256 + right];
  if (known == kKerningUnknown) known = ask();
  return known;
}

}  // namespace

const vkGlyph* GetFaceGlyph(vkGlyphFace* face, uint32_t index, uint32_t style, vkGlyph* scratch) {
  const uint64_t key = CacheKey(index, style);
  if (face->caching) {
    auto it = face->cache.find(key);
    if (it != face->cache.end()) return &it->second;
  }
  if (!LoadGlyph(face->face, index, style, scratch)) return nullptr;
  // Without caching the glyph lives in [scratch] and is valid until scratch is next loaded into.
  if (!face->caching) return scratch;
  // A full cache is emptied whole rather than trimmed. A pointer returned earlier must not be kept
  // across a later call that may clear it.
  if (face->cache.size() >= kGlyphCacheLimit) face->cache.clear();
  return &face->cache.emplace(key, *scratch).first->second;
}

// The bitmaps and Latin-1 boxes depend on size and transform, so they are dropped. The character
// index and unscaled kerning tables don't, and are kept.
void FreeFaceGlyphs(vkGlyphFace* face) {
  face->cache.clear();
  for (std::vector<vkGlyphBox>& boxes : face->latinBoxes) boxes.clear();
}

void SetFaceScale(vkGlyphFace* face, double sx, double sy) {
  FT_Matrix m;
  // FreeType's matrix is 16.16 fixed point, so a scale of 1.5 becomes 98304. Only the horizontal
  // scale is kept, for kerning in RunGlyphs.
  m.xx = FT_Fixed(sx * 65536.0);
  m.xy = 0;
  m.yx = 0;
  m.yy = FT_Fixed(sy * 65536.0);
  FT_Set_Transform(face->face, &m, nullptr);
  face->scaleX = sx;
  FreeFaceGlyphs(face);
}

void DrawGlyph(const vkGlyph& g, int32_t x, int32_t y, const vkGlyphTarget& t) {
  if (!t.data) return;
  const GlyphSpan c = ClipGlyph(x, y, g.width, g.rows, t);
  const uint32_t rgb = t.colour & 0xFFFFFFu;
  for (int64_t ty = c.y1; ty <= c.y2; ty++) {
    const uint8_t* src = g.bits.data() + size_t(ty - y) * size_t(g.pitch);
    uint8_t* row = t.data + size_t(ty) * size_t(t.bytesPerRow);
    auto* pixels = reinterpret_cast<uint32_t*>(row);
    uint8_t* maskRow = t.mask ? t.mask + size_t(ty) * size_t(t.maskBytesPerRow) : nullptr;
    uint8_t* alphaRow = t.alpha ? t.alpha + size_t(ty) * size_t(t.alphaBytesPerRow) : nullptr;
    // A shape's colour, mask bit and alpha where a glyph has coverage [a].
    auto shape = [&](int64_t tx, uint32_t a) {
      pixels[tx] = rgb;
      // A shape target must carry a mask, since maskRow is written without a check; the alpha
      // plane is optional.
      maskRow[tx >> 3] |= uint8_t(0x80 >> (tx & 7));
      if (alphaRow) {
        const uint8_t v = uint8_t(t.opacity == 255 ? a : a * t.opacity / 255);
        if (v > alphaRow[tx]) alphaRow[tx] = v;
      }
    };
    if (g.mono) {
      // Every kind takes a set bit as full coverage.
      switch (t.kind) {
        case vkGlyphTargetKind::kMask:
          ForSetBits(src, x, c.x1, c.x2, [&](int64_t tx) { row[tx >> 3] |= uint8_t(0x80 >> (tx & 7)); });
          break;
        case vkGlyphTargetKind::kCoverage:
          ForSetBits(src, x, c.x1, c.x2, [&](int64_t tx) { row[tx] = 255; });
          break;
        case vkGlyphTargetKind::kColour:
          ForSetBitGroups(src, x, c.x1, c.x2, [&](int64_t first, uint32_t bits) {
#if defined(__SSE2__)
            // Eight pixels inside the row take the colour where their bit
            // is set, without a branch per pixel; the others keep theirs.
            if (first >= 0 && first + 8 <= t.width) {
              // Lane i tests bit 0x80 >> i, lane 0 being the leftmost pixel, and a set bit gives
              // an all-ones lane selecting the colour. All eight words are stored, unset ones with
              // their old value, so the group must lie wholly inside the row.
              const __m128i colour = _mm_set1_epi32(int32_t(rgb)), flags = _mm_set1_epi32(int32_t(bits));
              const __m128i left = _mm_set_epi32(0x10, 0x20, 0x40, 0x80), right = _mm_set_epi32(1, 2, 4, 8);
              auto* words = reinterpret_cast<__m128i*>(pixels + first);
              for (int q = 0; q < 2; q++) {
                const __m128i bit = q ? right : left;
                const __m128i set = _mm_cmpeq_epi32(_mm_and_si128(flags, bit), bit);
                const __m128i old = _mm_loadu_si128(words + q);
                _mm_storeu_si128(words + q, _mm_or_si128(_mm_and_si128(set, colour), _mm_andnot_si128(set, old)));
              }
              return;
            }
#endif
            // Each set bit is plotted singly here. The lowest set bit is the rightmost pixel, so
            // 0x81 paints first and first + 7.
            for (; bits; bits &= bits - 1) pixels[first + 7 - __builtin_ctz(bits)] = rgb;
          });
          break;
        case vkGlyphTargetKind::kShape:
          ForSetBits(src, x, c.x1, c.x2, [&](int64_t tx) { shape(tx, 255); });
          break;
      }
      continue;
    }
    switch (t.kind) {
      case vkGlyphTargetKind::kMask:
        for (int64_t tx = c.x1; tx <= c.x2; tx++)
          if (src[tx - x]) row[tx >> 3] |= uint8_t(0x80 >> (tx & 7));
        break;
      case vkGlyphTargetKind::kCoverage:
        // A one-bit coverage target turns nonzero coverage into 255 and leaves other pixels as
        // they are. Otherwise it keeps the larger coverage.
        for (int64_t tx = c.x1; tx <= c.x2; tx++)
          row[tx] = t.oneBit ? (src[tx - x] ? 255 : row[tx]) : std::max(row[tx], src[tx - x]);
        break;
      case vkGlyphTargetKind::kColour:
        for (int64_t tx = c.x1; tx <= c.x2; tx++) Put(t, int32_t(tx), int32_t(ty), src[tx - x]);
        break;
      case vkGlyphTargetKind::kShape:
        if (alphaRow && t.opacity == 255 && !t.oneBit) {
          // The common antialiased shape: the coverage is the alpha.
          int64_t tx = c.x1;
#if defined(__SSE2__)
          const __m128i colour = _mm_set1_epi32(int32_t(rgb));
          // Sixteen pixels at a time while 16 fit in [c.x1, c.x2], then at most one group of
          // eight, then single pixels; e.g. a 27-pixel span goes 16 + 8 + 3.
          for (; tx + 16 <= c.x2 + 1; tx += 16) ShapePixels<16>(src + (tx - x), tx, pixels, maskRow, alphaRow, colour);
          if (tx + 8 <= c.x2 + 1) ShapePixels<8>(src + (tx - x), tx, pixels, maskRow, alphaRow, colour), tx += 8;
#endif
          for (; tx <= c.x2; tx++) {
            const uint8_t a = src[tx - x];
            if (!a) continue;
            pixels[tx] = rgb;
            maskRow[tx >> 3] |= uint8_t(0x80 >> (tx & 7));
            if (a > alphaRow[tx]) alphaRow[tx] = a;
          }
        } else {
          for (int64_t tx = c.x1; tx <= c.x2; tx++)
            if (src[tx - x]) shape(tx, t.oneBit ? 255 : src[tx - x]);
        }
        break;
    }
  }
}

// A solid rectangle at full coverage, plotted pixel by pixel through Put. RunGlyphs draws the
// underline with it.
void DrawGlyphBar(int32_t x, int32_t y, int32_t width, int32_t height, const vkGlyphTarget& t) {
  if (!t.data) return;
  ForGlyphPixels(x, y, width, height, t, [&](int32_t tx, int32_t ty, int32_t, int32_t) { Put(t, tx, ty, 255); });
}

// Measures the run, and with [target] also draws it, from a pen at 0 in 26.6 units. [box] is only
// widened by min and max, so the caller sets its starting bounds. It is relative to the pen origin
// and baseline, with y growing down.
bool RunGlyphs(vkGlyphFace* face, const uint32_t* codes, size_t count, uint32_t style, vkGlyphRunBox* box,
               const vkGlyphTarget* target, int32_t x, int32_t baseY, size_t prefix, vkGlyphRunBox* prefixBox) {
  FT_Face f = face->face;
  const bool kerning = FT_HAS_KERNING(f) && f->units_per_EM > 0;
  int64_t pen = 0;  // 26.6
  vkGlyph scratch;
  // Latin-1 glyphs are measured by their remembered boxes, loaded only to be
  // drawn or when first met.
  std::vector<vkGlyphBox>& latin = face->latinBoxes[((style & kGlyphBold) ? 1 : 0) | ((style & kGlyphItalic) ? 2 : 0) |
                                                   ((style & kGlyphAntialias) ? 4 : 0)];
  if (latin.empty()) latin.resize(256);
  // Each code's index is looked up once: the next one, found for kerning, becomes the current
  // index of the following step.
  uint32_t index = count ? CharIndex(face, codes[0]) : 0;
  for (size_t i = 0; i < count; i++) {
    vkGlyphBox* known = codes[i] < 256 ? &latin[codes[i]] : nullptr;
    const vkGlyph* g = nullptr;
    // A glyph is loaded when it must be drawn, lies outside Latin-1, or its remembered box has
    // negative rows and so is not yet measured.
    if (target || !known || known->rows < 0) {
      g = GetFaceGlyph(face, index, style, &scratch);
      // A glyph that fails to load ends the run with false, leaving [box] and the target as far as
      // they got.
      if (!g) return false;
      if (known) *known = {g->left, g->top, g->width, g->rows, g->advance};
    }
    const vkGlyphBox b = g ? vkGlyphBox{g->left, g->top, g->width, g->rows, g->advance} : *known;
    const int32_t penX = int32_t(pen >> 6);
    if (b.width > 0 && b.rows > 0) {
      // top = -bitmap_top turns FreeType's upward offset into a row relative to the baseline,
      // growing down.
      const int32_t left = penX + b.left, top = -b.top;
      box->minX = std::min(box->minX, left);
      box->maxX = std::max(box->maxX, left + b.width - 1);
      box->minY = std::min(box->minY, top);
      box->maxY = std::max(box->maxY, top + b.rows - 1);
      box->ink = true;
      if (target) DrawGlyph(*g, x + left, baseY + top, *target);
    }
    pen += b.advance;
    // The prefix box is taken before the kerning to the next glyph is added, so its advance ends
    // at the prefix's last glyph.
    if (prefixBox && i + 1 == prefix) {
      *prefixBox = *box;
      prefixBox->advance = int32_t(std::clamp<int64_t>(pen >> 6, INT32_MIN, INT32_MAX));
    }
    const uint32_t next = i + 1 < count ? CharIndex(face, codes[i + 1]) : 0;
    if (kerning && i + 1 < count) {
      const int32_t delta = Kerning(face, codes[i], codes[i + 1], index, next);
      if (delta != 0) {
        // Unscaled kerning in font units becomes 26.6 pixels. E.g. -100 units at 20 px with 2000
        // units per em and scale 1 gives -64, one pixel left.
        const double px = double(delta) * face->pixelSize * 64.0 / f->units_per_EM * face->scaleX;
        pen += int64_t(px);
      }
    }
    index = next;
  }
  box->advance = int32_t(std::clamp<int64_t>(pen >> 6, INT32_MIN, INT32_MAX));
  if ((style & kGlyphUnderline) && f->units_per_EM > 0) {
    // Thickness and position are font units scaled by y_scale to 26.6, then to whole pixels, each
    // at least 1. The position is negative below the baseline, hence the negation.
    const int32_t thick = std::max<int32_t>(1, int32_t(FT_MulFix(f->underline_thickness, f->size->metrics.y_scale) >> 6));
    const int32_t below = std::max<int32_t>(1, int32_t(-FT_MulFix(f->underline_position, f->size->metrics.y_scale) >> 6));
    box->maxY = std::max(box->maxY, below + thick - 1);
    box->minY = std::min(box->minY, below);
    box->minX = std::min(box->minX, 0);
    box->maxX = std::max(box->maxX, box->advance - 1);
    if (target) DrawGlyphBar(x, baseY + below, box->advance, thick, *target);
  }
  return true;
}

// Decodes UTF-8 into code points. On false, [out] holds those decoded before the bad sequence.
bool DecodeUtf8(const char* text, size_t length, std::vector<uint32_t>* out) {
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  out->clear();
  out->reserve(length);
  for (size_t i = 0; i < length;) {
    const uint8_t b = s[i];
    uint32_t code, need;
    if (b < 0x80) {
      out->push_back(b);
      i++;
      continue;
    }
    if ((b & 0xE0) == 0xC0) code = b & 0x1F, need = 1;
    else if ((b & 0xF0) == 0xE0) code = b & 0x0F, need = 2;
    else if ((b & 0xF8) == 0xF0) code = b & 0x07, need = 3;
    else return false;
    // A lead byte needs [need] more bytes inside the text, and fewer means a cut-off sequence.
    if (length - i <= need) return false;
    for (uint32_t k = 1; k <= need; k++) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      code = (code << 6) | (s[i + k] & 0x3F);
    }
    static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms, values past 0x10FFFF and surrogates are rejected. E.g. C0 80 decodes to 0,
    // below the two-byte minimum 0x80, while C3 A9 gives 0xE9.
    if (code < kLeast[need] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    out->push_back(code);
    i += need + 1;
  }
  return true;
}
