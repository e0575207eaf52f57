// Alpha and clip-mask kernels: the blend rule for every s, d and a through
// both the vector and the scalar rows, and every kernel and mode against a
// per-pixel reference model over sizes, offsets, pixel sizes and formats.
#include "pixel/alphakernels.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "pixel/pixfmt.h"
#include "tests/pixel/support/pixeltest.h"

using pixeltest::Picture;
using pixeltest::Plane;
using pixeltest::RefBlend;

namespace {

// Blend of two pixel values of [bpp] and [fmt], as the rule reads.
uint32_t RefBlendPixel(int32_t bpp, int32_t fmt, uint32_t s, uint32_t d, int a) {
  // Each 32-bit value is split into three channels by the format's layout, each channel is blended
  // with the same weight, and the result is joined back in that layout.
  if (bpp == 4) {
    int sc[3], dc[3];
    pixeltest::Split32(s, fmt, sc);
    pixeltest::Split32(d, fmt, dc);
    for (int i = 0; i < 3; ++i) dc[i] = RefBlend(sc[i], dc[i], a);
    return pixeltest::Join32(dc, fmt);
  }
  // A 24-bit value is blended byte by byte at shifts 0, 8 and 16 without looking at the format:
  // every channel gets the same weight, so byte order does not change the result. For example, s
  // 0xFF0000 over d 0 changes only the top byte, and bits above 23 come out 0.
  if (bpp == 3) {
    uint32_t out = 0;
    for (int sh = 0; sh <= 16; sh += 8) out |= uint32_t(RefBlend(s >> sh & 255, d >> sh & 255, a)) << sh;
    return out;
  }
  // Any other size is taken as 16 bits. Channels are widened with ReadPixelRGB, blended, and
  // narrowed with WritePixelRGB, so the reference includes the format's own rounding to and from 8
  // bits.
  uint16_t sw = uint16_t(s), dw = uint16_t(d), ow;
  uint8_t sc[3], dc[3];
  ReadPixelRGB(&sw, fmt, sc);
  ReadPixelRGB(&dw, fmt, dc);
  for (int i = 0; i < 3; ++i) dc[i] = RefBlend(sc[i], dc[i], a);
  WritePixelRGB(&ow, fmt, dc);
  return ow;
}

// Runs all 65536 (s, d) pairs at all 256 weights through BltAlphaBitMapRows32, and stops at the
// first mismatch.
TEST(AlphaKernels, BlendRuleHoldsForEverySourceDestinationAndWeight) {
  // Each pixel holds one (s, d) pair in all three channels; the picture is
  // run 256 wide at every vector level and 3 wide on the scalar path.
  std::vector<std::pair<int32_t, int32_t>> runs = {{kPixelSimdScalar, 3}};
  // Levels are compared as integers, so this covers every level from SSE2 up to the supported one.
  // If nothing above scalar is supported, only the scalar run is made.
  for (int32_t level = kPixelSimdSSE2; level <= PixelSimdLevelSupported(); ++level) runs.push_back({level, 256});
  for (auto [level, width] : runs) {
    SetPixelSimdLevel(level);
    // The height rounds up so every pair fits. At width 3 it gives 21846 rows, and the last row
    // holds only pair 65535. Pixels past that pair are never checked.
    const int32_t height = (65536 + width - 1) / width;
    Picture src(width, height, 4, 0), dst(width, height, 4, 0);
    for (int32_t i = 0; i < 65536; ++i) {
      // The low byte of i is s and the high byte is d, so i 0x1234 gives s 0x34 and d 0x12. The
      // top bytes differ (0xA5 and 0x5A), so a whole-pixel copy shows whether the source or the
      // destination was kept.
      uint32_t s = uint32_t(i & 255), d = uint32_t(i >> 8);
      src.set(i % width, i / width, 0xA5000000 | s << 16 | s << 8 | s);
      dst.set(i % width, i / width, 0x5A000000 | d << 16 | d << 8 | d);
    }
    Plane alpha(width, height);
    for (int a = 0; a < 256; ++a) {
      // One uniform weight per pass, so the 256 passes together cover every (s, d, a) combination.
      std::fill(alpha.bytes.begin(), alpha.bytes.end(), uint8_t(a));
      // Each weight blends into a fresh copy of dst, so results never pile up across passes.
      Picture got = dst;
      vkAlphaBitMapBlock b{src.data(), 0, 0, 0, 0, src.perRow, got.data(), 0, 0, got.perRow,
                           width, height, alpha.data(), alpha.bytesPerRow, PIXFMT_ARGB32};
      BltAlphaBitMapRows32(&b);
      for (int32_t i = 0; i < 65536; ++i) {
        uint32_t g = got.get(i % width, i / width);
        int s = i & 255, d = i >> 8;
        uint32_t want;
        // Weights 0 and 255 keep or copy the whole pixel, top byte included. A partial weight is
        // expected to give a zero top byte, since the expected value is the channel result times
        // 0x010101.
        if (a == 0)
          want = dst.get(i % width, i / width);
        else if (a == 255)
          want = src.get(i % width, i / width);
        else
          want = uint32_t(RefBlend(s, d, a)) * 0x010101u;
        if (g != want) {
          ADD_FAILURE() << "level " << level << " s " << s << " d " << d << " a " << a << ": " << std::hex
                        << g << " != " << want;
          // The level is put back before returning, so later tests do not run at a lowered level.
          SetPixelSimdLevel(PixelSimdLevelSupported());
          return;
        }
      }
    }
  }
  SetPixelSimdLevel(PixelSimdLevelSupported());
}

// Every 15th weight runs 0, 15, up to 255, so both ends are included next to every s and d.
TEST(AlphaKernels, BlendChannelIsTheRule) {
  for (int s = 0; s < 256; ++s)
    for (int d = 0; d < 256; ++d)
      for (int a = 0; a < 256; a += 15) ASSERT_EQ(BlendChannel(s, d, a), RefBlend(s, d, a));
  // A weight of 128 gives 127 whichever of 255 and 0 is the source.
  EXPECT_EQ(BlendChannel(255, 0, 128), 127);
  EXPECT_EQ(BlendChannel(0, 255, 128), 127);
}

// Source position, destination position, then width and height of one blit.
struct Rect {
  int32_t sx, sy, dx, dy, w, h;
};
// Includes a 1 x 1 blit, widths both sides of 8 and 32, a zero width and a negative height. For
// the last two the reference loops draw nothing, so the kernels must leave every byte as it was.
const Rect kRects[] = {
    {0, 0, 0, 0, 1, 1}, {1, 2, 3, 0, 7, 3}, {0, 0, 5, 1, 8, 2}, {3, 1, 0, 2, 9, 4},
    {5, 0, 1, 1, 33, 5}, {2, 3, 2, 0, 41, 2}, {0, 0, 0, 0, 0, 3}, {1, 1, 1, 1, 4, -1},
};
// Large enough for every rectangle in the table, e.g. 2 + 41 = 43 columns and 3 + 2 = 5 rows.
constexpr int32_t kW = 50, kH = 8;

struct Format {
  int32_t bpp, fmt;
};
// Thirteen (bytes per pixel, format) pairs: three at 4 bytes, two at 3 and eight at 2.
const Format kFormats[] = {{4, 10}, {4, 11}, {4, 12}, {3, 8}, {3, 9}, {2, 0}, {2, 1}, {2, 2},
                           {2, 3},  {2, 4},  {2, 5},  {2, 6}, {2, 7}};

// Alpha bytes with many 0 and 255, and runs of each, so every path is taken.
void FillAlpha(Plane& p, std::mt19937& rng, int range = 256) {
  // One byte in four is 0, one in four is the top value (255, or range - 1 when a range is given,
  // e.g. 65 for 66), and the rest are uniform below range.
  for (auto& b : p.bytes) {
    uint32_t r = rng() % 8;
    b = r < 2 ? 0 : r < 4 ? uint8_t(range == 256 ? 255 : range - 1) : uint8_t(rng() % uint32_t(range));
  }
  // Every 37 bytes, the byte there is copied into the 8 bytes from that point, so runs of one
  // value appear, including runs of 0 and of the top value. The bound keeps each run inside the
  // plane.
  for (size_t i = 0; i + 8 < p.bytes.size(); i += 37) std::fill_n(p.bytes.begin() + long(i), 8, p.bytes[i]);
}

// The bits a pixel value of that size can hold, used to limit random colours.
uint32_t ValueMask(int32_t bpp) { return bpp == 4 ? 0xFFFFFFFF : bpp == 3 ? 0xFFFFFF : 0xFFFF; }

TEST(AlphaKernels, AlphaBitMapMatchesTheReference) {
  std::mt19937 rng(11);
  pixeltest::ForEachSimdLevel([&](int32_t level) {
  for (const Format& f : kFormats)
    for (const Rect& r : kRects) {
      Picture src(kW, kH, f.bpp), dst(kW, kH, f.bpp);
      src.randomize(rng);
      dst.randomize(rng);
      // The alpha plane is larger than the pictures and read at (sx + 2, sy + 1). A kernel that
      // read alpha at the source or destination position would fail.
      Plane alpha(kW + 4, kH + 2);
      FillAlpha(alpha, rng);
      const int32_t ax = 2, ay = 1;  // the alpha plane is read at its own position
      Picture got = dst, want = dst;
      vkAlphaBitMapBlock b{src.data(), r.sx, r.sy, r.sx + ax, r.sy + ay, src.perRow, got.data(), r.dx, r.dy,
                           got.perRow, r.w, r.h, alpha.data(), alpha.bytesPerRow, f.fmt};
      if (f.bpp == 4) BltAlphaBitMapRows32(&b);
      if (f.bpp == 3) BltAlphaBitMapRows24(&b);
      if (f.bpp == 2) BltAlphaBitMapRows16(&b);
      for (int32_t y = 0; y < r.h; ++y)
        for (int32_t x = 0; x < r.w; ++x) {
          int a = alpha.byte(r.sx + ax + x, r.sy + ay + y);
          uint32_t s = src.get(r.sx + x, r.sy + y), d = dst.get(r.dx + x, r.dy + y);
          // A zero weight leaves want at dst, 255 copies the source, and anything between goes
          // through the reference blend.
          if (a == 0) continue;
          want.set(r.dx + x, r.dy + y, a == 255 ? s : RefBlendPixel(f.bpp, f.fmt, s, d, a));
        }
      // Whole buffers are compared, so any pixel written outside the rectangle also fails.
      ASSERT_EQ(got.bytes, want.bytes) << "level " << level << " bpp " << f.bpp << " fmt " << f.fmt << " w " << r.w;
    }
  });
}

TEST(AlphaKernels, WeighedAndShapedAlphaBitMapIsTheBlendThroughTheCutPlane) {
  // The blit weighing its alpha by a factor and cutting it by a shape's bits
  // gives the bytes of the plain blit through the plane of alpha * factor /
  // 255 where the shape's bit is set and 0 elsewhere, at every level: rows
  // of 600 and 513 leave tails at every vector width, and the shape is read
  // from bit columns that are not on a byte boundary.
  std::mt19937 rng(23);
  // Pictures are 610 wide, so the 600-wide blit from column 3 fits, with its alpha read up to
  // column 605 of the 614-wide plane.
  const Rect rects[] = {{0, 0, 0, 0, 1, 1}, {1, 2, 3, 0, 7, 3}, {5, 0, 1, 1, 33, 5}, {3, 1, 2, 0, 600, 3},
                        {0, 0, 0, 0, 513, 2}, {2, 0, 0, 1, 0, 2}};
  pixeltest::ForEachSimdLevel([&](int32_t level) {
    for (const Format& f : {Format{4, 10}, Format{4, 12}, Format{3, 8}, Format{2, 1}})
      for (const Rect& r : rects)
        for (int factor : {0, 1, 100, 128, 254, 255})
          for (int32_t clipX : {-1, 0, 3, 8}) {
            const int32_t w = 610, h = 8;
            Picture src(w, h, f.bpp), dst(w, h, f.bpp);
            src.randomize(rng);
            dst.randomize(rng);
            Plane alpha(w + 4, h + 2), cut(w + 4, h + 2);
            FillAlpha(alpha, rng);
            // (610 + 16) / 8 = 78 bytes per row, enough for clipX 8 plus 600 bits, which need 76
            // bytes.
            Plane shape((w + 16) / 8, h);  // bytes of bits
            shape.randomize(rng);
            const bool shaped = clipX >= 0;
            for (int32_t y = 0; y < r.h; ++y)
              for (int32_t x = 0; x < r.w; ++x) {
                const int32_t ax = r.sx + 2 + x, ay = r.sy + 1 + y;
                const bool on = !shaped || shape.bit(clipX + x, y);
                // Integer division truncates, e.g. alpha 200 with factor 128 gives 25600 / 255 =
                // 100.
                cut.byte(ax, ay) = on ? uint8_t(alpha.byte(ax, ay) * factor / 255) : 0;
              }
            Picture got = dst, want = dst;
            vkAlphaBitMapBlock b{src.data(), r.sx, r.sy, r.sx + 2, r.sy + 1, src.perRow, got.data(), r.dx, r.dy,
                                 got.perRow, r.w, r.h, alpha.data(), alpha.bytesPerRow, f.fmt, factor};
            // Shape row y goes with blit row y, so clipY is 0 and only the column offset varies.
            if (shaped) b.clip = shape.data(), b.clipX = clipX, b.clipY = 0, b.clipBytesPerRow = shape.bytesPerRow;
            // The reference blit has no factor and no shape and reads the cut plane at the same
            // alpha position.
            vkAlphaBitMapBlock plain{src.data(), r.sx, r.sy, r.sx + 2, r.sy + 1, src.perRow, want.data(), r.dx, r.dy,
                                     want.perRow, r.w, r.h, cut.data(), cut.bytesPerRow, f.fmt};
            void (*rows)(const vkAlphaBitMapBlock*) =
                f.bpp == 4 ? BltAlphaBitMapRows32 : f.bpp == 3 ? BltAlphaBitMapRows24 : BltAlphaBitMapRows16;
            rows(&b);
            rows(&plain);
            ASSERT_EQ(got.bytes, want.bytes) << "level " << level << " bpp " << f.bpp << " w " << r.w << " factor "
                                             << factor << " clipX " << clipX;
          }
  });
}

// Shapes of one row of bits, [n] wide, by kind: the blend through them is
// checked against the per-pixel rule.
enum class ShapeKind { Full, Empty, SingleGaps, SinglePixels, Runs, Noise };

// Fills n flags by kind. For Runs, a new length of 1 to 40 is drawn whenever the last one has
// ended, and each pixel repeats the previous state except the one where the count reaches 0, which
// flips it. With a length of 3, pixels 0 and 1 keep the state and pixel 2 flips.
std::vector<bool> MakeShapeRow(ShapeKind kind, int32_t n, std::mt19937& rng) {
  std::vector<bool> on(static_cast<size_t>(n));
  for (int32_t x = 0, run = 0; x < n; ++x) {
    switch (kind) {
      case ShapeKind::Full: on[size_t(x)] = true; break;
      case ShapeKind::Empty: on[size_t(x)] = false; break;
      // One off pixel every 9 (x % 9 == 4) plus the last pixel. SinglePixels is the inverse: one
      // on pixel every 7 plus the last.
      case ShapeKind::SingleGaps: on[size_t(x)] = x % 9 != 4 && x != n - 1; break;  // a gap at the row's end too
      case ShapeKind::SinglePixels: on[size_t(x)] = x % 7 == 3 || x == n - 1; break;
      case ShapeKind::Runs:
        if (run == 0) run = int32_t(rng() % 40) + 1;
        on[size_t(x)] = (x == 0 ? (rng() & 1) != 0 : bool(on[size_t(x - 1)])) != (--run == 0);
        break;
      case ShapeKind::Noise: on[size_t(x)] = (rng() & 1) != 0; break;
    }
  }
  return on;
}

TEST(AlphaKernels, ShapedAlphaBitMapDrawsOnlyOnTheShapesBitsAtEveryLevel) {
  // Widths on both sides of the 8-, 32-, 64- and run-sized steps of the shaped
  // blend, the shape read from every bit column of its first byte, the
  // shape's rows exactly as wide as the blit needs (nothing past them is
  // read: the sanitizer build sees the plane's end), weighed and not.
  std::mt19937 rng(41);
  const ShapeKind kinds[] = {ShapeKind::Full,  ShapeKind::Empty, ShapeKind::SingleGaps, ShapeKind::SinglePixels,
                             ShapeKind::Runs, ShapeKind::Noise};
  const int32_t widths[] = {1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 96, 127, 130, 511, 512, 520, 1100, 2047, 2048, 2050};
  pixeltest::ForEachSimdLevel([&](int32_t level) {
    for (const Format& f : {Format{4, 10}, Format{4, 12}, Format{3, 8}, Format{2, 1}})
      for (ShapeKind kind : kinds)
        for (int32_t w : widths)
          for (int32_t clipX : {0, 1, 5, 7}) {
            // Odd widths run at factor 255 and even widths at 200, so weighed and unweighed blends
            // both meet every kind.
            const int32_t h = 3, factor = w % 2 ? 255 : 200;
            Picture src(w, h, f.bpp), dst(w, h, f.bpp);
            src.randomize(rng);
            dst.randomize(rng);
            Plane alpha(w, h);
            FillAlpha(alpha, rng);
            // Rounds the bits used up to whole bytes, e.g. clipX 5 and w 9 use 14 bits, so 2
            // bytes.
            const int32_t shapeBytes = (clipX + w + 7) / 8;
            std::vector<std::vector<bool>> rows;
            // Sized exactly, with no padding, so a read past the last used byte leaves the
            // allocation.
            auto shape = std::make_unique<uint8_t[]>(size_t(shapeBytes) * h);  // exactly the bytes used
            for (int32_t y = 0; y < h; ++y) {
              rows.push_back(MakeShapeRow(kind, w, rng));
              // Every byte is filled at random first and then only the used bits are overwritten,
              // so bits before clipX and after the row's end hold noise the kernel must ignore.
              for (int32_t i = 0; i < shapeBytes; ++i) shape[size_t(y * shapeBytes + i)] = uint8_t(rng());
              for (int32_t x = 0; x < w; ++x) {
                uint8_t& byte = shape[size_t(y * shapeBytes + (clipX + x) / 8)];
                // Bits run from most significant first, so column 5 of a byte is 0x04.
                const uint8_t bit = uint8_t(0x80 >> ((clipX + x) % 8));
                byte = rows.back()[size_t(x)] ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
              }
            }
            Picture got = dst, want = dst;
            vkAlphaBitMapBlock b{src.data(), 0, 0, 0, 0, src.perRow, got.data(), 0, 0, got.perRow, w, h,
                                 alpha.data(), alpha.bytesPerRow, f.fmt, factor};
            b.clip = shape.get(), b.clipX = clipX, b.clipY = 0, b.clipBytesPerRow = shapeBytes;
            (f.bpp == 4 ? BltAlphaBitMapRows32 : f.bpp == 3 ? BltAlphaBitMapRows24 : BltAlphaBitMapRows16)(&b);
            for (int32_t y = 0; y < h; ++y)
              for (int32_t x = 0; x < w; ++x) {
                // The expected weight is 0 off the shape, otherwise alpha * factor / 255. For
                // example, alpha 255 at factor 200 gives 200, so only factor 255 can reach a plain
                // copy.
                const int a = rows[size_t(y)][size_t(x)] ? alpha.byte(x, y) * factor / 255 : 0;
                if (a == 0) continue;
                const uint32_t s = src.get(x, y);
                want.set(x, y, a == 255 ? s : RefBlendPixel(f.bpp, f.fmt, s, dst.get(x, y), a));
              }
            ASSERT_EQ(got.bytes, want.bytes) << "level " << level << " bpp " << f.bpp << " kind " << int(kind)
                                             << " w " << w << " clipX " << clipX;
          }
  });
}

// The paint of the alpha-channel kernel, mode by mode, as the table reads.
void RefAlphaChannel(const Format& f, const Rect& r, int mode, int factor, uint32_t colour,
                     const Picture* src, const Plane& alpha, const std::vector<uint32_t>& cov,
                     int32_t covPerRow, Picture& dst, Plane* dstAlpha) {
  // Alpha is read at the source position and the destination alpha at the destination position.
  for (int32_t y = 0; y < r.h; ++y)
    for (int32_t x = 0; x < r.w; ++x) {
      const int32_t ax = r.sx + x, ay = r.sy + y, dx = r.dx + x, dy = r.dy + y;
      // Mode 3 always paints the colour. Other modes take the source pixel when a source is given.
      uint32_t P = (src && mode != 3) ? src->get(ax, ay) : colour;
      uint32_t d = dst.get(dx, dy);
      int a = alpha.bytes[size_t(ay) * alpha.bytesPerRow + ax];
      switch (mode) {
        case 1:
          if (a == 255) dst.set(dx, dy, P);
          else if (a) dst.set(dx, dy, RefBlendPixel(f.bpp, f.fmt, P, d, a));
          break;
        // Alpha is on a 0 to 64 scale: 64 copies, others blend with (4a) & 252. So 32 gives 128,
        // and 65 wraps to 260 & 252 = 4.
        case 4:
          if (a == 64) dst.set(dx, dy, P);
          else if (a) dst.set(dx, dy, RefBlendPixel(f.bpp, f.fmt, P, d, (4 * a) & 252));
          break;
        // Modes 2 and 3 also update the destination alpha. The weight is the alpha byte (mode 2)
        // or the coverage word (mode 3), and only its low byte is used in the blend.
        case 2:
        case 3: {
          uint32_t w = mode == 3 ? cov[size_t(ay) * covPerRow + ax] : uint32_t(a);
          if (w == 0) break;
          int wa = int(w & 255);
          uint8_t& b = dstAlpha->byte(dx, dy);
          // Over existing destination alpha, b becomes factor * (b + ((wa * (wa - b)) >> 8)) /
          // 255. For example, b 100, wa 200 and factor 255 give 100 + 78 = 178.
          if (b) {
            dst.set(dx, dy, RefBlendPixel(f.bpp, f.fmt, P, d, wa));
            b = uint8_t((factor * (b + ((wa * (wa - b)) >> 8))) / 255);
          } else {
            dst.set(dx, dy, P);
            // Over zero destination alpha the pixel is copied. The new alpha uses the full weight
            // in 64 bits and is cut to a byte by the cast.
            b = uint8_t((int64_t(factor) * w) / 255);
          }
          break;
        }
        // Mode 0 and every unlisted mode, such as 9, copy wherever alpha is nonzero.
        default:
          if (a) dst.set(dx, dy, P);
      }
    }
}

TEST(AlphaKernels, AlphaChannelModesMatchTheReference) {
  std::mt19937 rng(12);
  pixeltest::ForEachSimdLevel([&](int32_t level) {
  for (const Format& f : kFormats)
    for (int mode : {0, 1, 2, 3, 4, 9})
      for (bool withSource : {false, true})
        for (const Rect& r : kRects) {
          Picture src(kW, kH, f.bpp), dst(kW, kH, f.bpp);
          src.randomize(rng);
          dst.randomize(rng);
          Plane alpha(kW + 2, kH), dstAlpha(kW + 6, kH);
          // Mode 4 gets alpha from 0 to 65, so 64 (copy) and 65 (wrap to weight 4) both appear.
          FillAlpha(alpha, rng, mode == 4 ? 66 : 256);
          FillAlpha(dstAlpha, rng);
          std::vector<uint32_t> cov(size_t(kW + 1) * kH);
          // A quarter of coverage words are 0. Of the rest, about a third are full 32-bit values,
          // so high bits are present; the others fit in a byte.
          for (auto& c : cov) c = rng() % 4 == 0 ? 0 : rng() % 3 == 0 ? rng() : rng() % 256;
          const int factor = int(rng() % 256);
          // The kernel takes a pixel value; 24 bits take 0xRRGGBB and write it
          // in the format's byte order.
          const uint32_t colour = rng() & ValueMask(f.bpp);
          uint32_t refColour = colour;
          // For this 24-bit format the reference colour has its outer bytes swapped, e.g. 0x123456
          // becomes 0x563412.
          if (f.bpp == 3 && f.fmt == PIXFMT_BGR24)
            refColour = (colour & 0xFF) << 16 | (colour & 0xFF00) | colour >> 16;
          Picture got = dst, want = dst;
          Plane gotA = dstAlpha, wantA = dstAlpha;
          vkAlphaChannelBlock b{r.sx, r.sy, got.data(), r.dx, r.dy, got.perRow, r.w, r.h,
                                alpha.data(), gotA.data(), alpha.bytesPerRow, gotA.bytesPerRow, f.fmt,
                                colour, mode, factor, cov.data(), kW + 1,
                                withSource ? src.data() : nullptr, src.perRow};
          if (f.bpp == 4) BltAlphaChannelRows32(&b);
          if (f.bpp == 3) BltAlphaChannelRows24(&b);
          if (f.bpp == 2) BltAlphaChannelRows16(&b);
          RefAlphaChannel(f, r, mode, factor, refColour, withSource ? &src : nullptr, alpha, cov, kW + 1,
                          want, &wantA);
          ASSERT_EQ(got.bytes, want.bytes) << "level " << level << " bpp " << f.bpp << " fmt " << f.fmt
                                           << " mode " << mode << " src " << withSource << " w " << r.w;
          // Modes other than 2 and 3 must leave the destination alpha as it was.
          ASSERT_EQ(gotA.bytes, wantA.bytes) << "mode " << mode;
        }
  });
}

TEST(AlphaKernels, AlphaChannelModeFourWeights) {
  // 64 copies, 32 blends with weight 128, 65 blends with weight 4.
  struct Case {
    uint8_t a;
    uint32_t want;
  } cases[] = {{64, 0x00FFFFFF}, {32, 0x007F7F7F}, {65, 0x00030303}, {0, 0}};
  for (auto c : cases) {
    uint32_t d = 0;
    // A one-pixel block with no source, so the white colour is painted onto black. The wanted
    // values pin those weights: 0x7F per channel at 128 and 0x03 at 4.
    vkAlphaChannelBlock b{};
    b.dstPixels = &d, b.dstPixelsPerRow = 1, b.width = 1, b.height = 1;
    b.alpha = &c.a, b.alphaBytesPerRow = 1, b.format = PIXFMT_ARGB32, b.colour = 0x00FFFFFF, b.mode = 4;
    BltAlphaChannelRows32(&b);
    EXPECT_EQ(d, c.want) << int(c.a);
  }
}

// Destination alpha by mode. Modes not listed (0, 8, 9) copy the source byte. Mode 7 keeps s only
// where both bytes are nonzero and clears elsewhere.
uint8_t RefPlaneMode(int mode, int s, int d, int factor) {
  switch (mode) {
    case 1: return s ? uint8_t(s) : uint8_t(d);
    case 2: return s ? uint8_t(255 - s) : uint8_t(d);
    case 3: return s ? 255 : uint8_t(d);
    case 4: return s ? uint8_t((factor * s) / 255) : uint8_t(d);
    case 5: return (s && d) ? uint8_t(255 - s) : uint8_t(d);
    case 6: return s ? uint8_t(factor) : uint8_t(d);
    case 7: return (s && d) ? uint8_t(s) : 0;
    default: return uint8_t(s);
  }
}

TEST(AlphaKernels, AlphaPlaneModesMatchTheTable) {
  std::mt19937 rng(13);
  // Modes 8 and 9 are included so the default copy is checked too.
  for (int mode = 0; mode <= 9; ++mode)
    for (const Rect& r : kRects) {
      Plane src(kW + 4, kH), dst(kW + 8, kH);
      FillAlpha(src, rng);
      FillAlpha(dst, rng);
      const int factor = int(rng() % 256);
      Plane got = dst, want = dst;
      vkAlphaPlaneBlock b{src.data(), r.sx, r.sy, got.data(), r.dx, r.dy, r.w, r.h,
                          src.bytesPerRow, got.bytesPerRow, mode, factor};
      BltAlphaPlaneRows(&b);
      for (int32_t y = 0; y < r.h; ++y)
        for (int32_t x = 0; x < r.w; ++x)
          want.byte(r.dx + x, r.dy + y) =
              RefPlaneMode(mode, src.byte(r.sx + x, r.sy + y), dst.byte(r.dx + x, r.dy + y), factor);
      ASSERT_EQ(got.bytes, want.bytes) << "mode " << mode << " w " << r.w;
    }
  // Mode 7 clears under a zero source; mode 5 leaves it.
  uint8_t s = 0, d = 77;
  // One-byte source and destination at the origin, a 1 x 1 blit with strides of 1, mode 5 and
  // factor 0.
  vkAlphaPlaneBlock b{&s, 0, 0, &d, 0, 0, 1, 1, 1, 1, 5, 0};
  BltAlphaPlaneRows(&b);
  EXPECT_EQ(d, 77);
  b.mode = 7;
  BltAlphaPlaneRows(&b);
  EXPECT_EQ(d, 0);
}

// The value passed is 0x1C3, but 0xC3 is expected under each set bit, so only its low byte is
// written.
TEST(AlphaKernels, TemplateAlphaWritesTheValueUnderSetBits) {
  std::mt19937 rng(14);
  for (const Rect& r : kRects) {
    // kW / 8 + 1 = 7 bytes give 56 bit columns, more than the 43 the widest rectangle reaches.
    Plane templ(kW / 8 + 1, kH), alpha(kW + 4, kH);
    templ.randomize(rng);
    alpha.randomize(rng);
    Plane want = alpha;
    vkTemplateAlphaBlock b{templ.data(), r.sx, r.sy, templ.bytesPerRow, alpha.data(), r.dx, r.dy,
                           alpha.bytesPerRow, r.w, r.h, 0x1C3};
    BltTemplateAlphaRows(&b);
    for (int32_t y = 0; y < r.h; ++y)
      for (int32_t x = 0; x < r.w; ++x)
        if (templ.bit(r.sx + x, r.sy + y)) want.byte(r.dx + x, r.dy + y) = 0xC3;
    ASSERT_EQ(alpha.bytes, want.bytes);
  }
}

TEST(AlphaKernels, MultiplyAlphaPlaneScalesInPlace) {
  std::vector<uint8_t> p(256);
  for (int i = 0; i < 256; ++i) p[size_t(i)] = uint8_t(i);
  std::vector<uint8_t> q = p;
  // Factor 255 is the identity, 100 gives i * 100 / 255 (128 becomes 50), and 0 clears. Source and
  // destination may be the same buffer.
  MultiplyAlphaPlane(q.data(), q.data(), 255, 16, 16);
  EXPECT_EQ(q, p);
  MultiplyAlphaPlane(p.data(), q.data(), 100, 16, 16);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(q[size_t(i)], (i * 100) / 255);
  MultiplyAlphaPlane(q.data(), q.data(), 0, 16, 16);
  EXPECT_EQ(q, std::vector<uint8_t>(256, 0));
}

TEST(AlphaKernels, MultiplyAlphaPlaneIsExactForEveryByteAndFactorAtEveryLevel) {
  // Every byte value in a row long enough for the vector paths, with a tail;
  // out of range factors keep their plain arithmetic.
  std::vector<uint8_t> p(256 * 3 + 7);
  // Since 7 is odd, i * 7 covers every byte value in each block of 256. The added i / 256 is
  // constant within a block, so each of the three blocks still holds every value, and 7 more bytes
  // follow as a tail.
  for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 7 + i / 256);
  pixeltest::ForEachSimdLevel([&](int32_t level) {
    // Factors -1 and 256 are checked too. The expected value is the 64-bit product divided by 255
    // and cut to a byte: 255 at 256 gives 256, which becomes 0, and 1 at -1 gives 0.
    for (int factor = -1; factor <= 256; ++factor) {
      std::vector<uint8_t> q(p.size());
      MultiplyAlphaPlane(p.data(), q.data(), factor, int32_t(p.size()), 1);
      for (size_t i = 0; i < p.size(); ++i)
        ASSERT_EQ(q[i], uint8_t((int64_t(p[i]) * factor) / 255)) << "level " << level << " factor " << factor;
    }
  });
}

TEST(AlphaKernels, ApplyAlphaToMaskModes) {
  std::mt19937 rng(15);
  for (int mode = 0; mode <= 7; ++mode) {
    Plane alpha(24, 4), mask(3, 4);
    FillAlpha(alpha, rng);
    mask.randomize(rng);
    Plane want = mask;
    vkAlphaMaskRect r{2, 1, 3, 0, 17, 3};
    ApplyAlphaToMask(alpha.data(), mask.data(), alpha.bytesPerRow, mask.bytesPerRow, mode, &r);
    for (int32_t y = 0; y < r.height; ++y)
      for (int32_t x = 0; x < r.width; ++x) {
        bool opaque = alpha.byte(r.alphaX + x, r.alphaY + y) == 255;
        int32_t bx = r.maskX + x, by = r.maskY + y;
        bool b = want.bit(bx, by);
        // Expected bits: modes 0 and 2 copy whether alpha is 255, mode 1 the opposite, mode 3
        // flips the bit where alpha is 255, mode 5 sets it there, and modes 4, 6 and 7 leave the
        // mask as it was.
        if (mode == 0 || mode == 2) b = opaque;
        if (mode == 1) b = !opaque;
        if (mode == 3 && opaque) b = !b;
        if (mode == 5 && opaque) b = true;
        want.setBit(bx, by, b);
      }
    EXPECT_EQ(mask.bytes, want.bytes) << "mode " << mode;
  }
}

TEST(AlphaKernels, CombineClipMaskBuildsTheScratchPlane) {
  std::mt19937 rng(16);
  // The shape read from a bit column inside a byte (5) and at a byte's start
  // (8), over a short row and one that the vector rows take, at every level.
  pixeltest::ForEachSimdLevel([&](int32_t level) {
    for (int32_t width : {29, 75})
      for (int32_t dstX : {15, 18})
        for (bool withSrcMask : {false, true})
          for (bool bytePlane : {false, true}) {
            // The clip plane has enough columns for its read offset of dstX - 10 plus the width.
            // Both byte-sized planes are 15 bytes wider than the blit.
            Plane clip((width + 16) / 8 + 2, 12), srcMask((width + 3) / 8 + 2, 10), srcBytes(width + 15, 10);
            clip.randomize(rng);
            srcMask.randomize(rng);
            srcBytes.randomize(rng);
            // A mask scratch wider than the source mask: each is read by its own stride.
            Plane scratch(bytePlane ? width + 15 : (width + 3) / 8 + 3, 10);
            scratch.randomize(rng);
            Plane want = scratch;
            vkClipMaskBlock b{clip.data(), scratch.data(), withSrcMask ? srcMask.data() : nullptr,
                              10, 20,  // clip region position
                              3, 2,    // blit position in the planes
                              dstX, 23,  // blit position in the display
                              width, 7, bytePlane ? srcBytes.data() : nullptr, scratch.bytesPerRow,
                              scratch.bytesPerRow, clip.bytesPerRow, srcBytes.bytesPerRow, srcMask.bytesPerRow};
            CombineClipMask(&b);
            for (int32_t y = 0; y < 7; ++y)
              for (int32_t x = 0; x < width; ++x) {
                // The clip bit is read at the display position minus the clip region position.
                // Column dstX - 10 is 5 or 8, and row 23 - 20 = 3.
                bool c = clip.bit(dstX - 10 + x, 23 - 20 + y);
                // A byte plane gets the source byte where the clip bit is set and 0 elsewhere. A
                // bit plane gets the clip bit, ANDed with the source mask bit when a source mask
                // is given. Both are written at the blit position (3, 2).
                if (bytePlane)
                  want.byte(3 + x, 2 + y) = c ? srcBytes.byte(3 + x, 2 + y) : 0;
                else
                  want.setBit(3 + x, 2 + y, c && (!withSrcMask || srcMask.bit(3 + x, 2 + y)));
              }
            // The whole scratch plane is compared, so nothing outside the 7-row blit may change.
            EXPECT_EQ(scratch.bytes, want.bytes)
                << "level " << level << " width " << width << " at " << dstX << " " << withSrcMask << bytePlane;
          }
  });
}

}  // namespace
