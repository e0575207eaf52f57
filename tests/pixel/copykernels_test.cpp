// Copy, fill and mask kernels against per-pixel reference models, over a
// table of sizes, offsets and pixel sizes (4, 3, 2 bytes): whole pictures are
// compared, so writes outside the rectangle are caught too.
#include "pixel/copykernels.h"

#include <functional>

#include <gtest/gtest.h>

#include "pixel/pixfmt.h"
#include "tests/pixel/support/pixeltest.h"

using pixeltest::Picture;
using pixeltest::Plane;

namespace {

// One test rectangle: source corner (sx, sy), destination corner (dx, dy) and size w by h in
// pixels; the fill kernels use only the destination corner and the size.
struct Rect {
  int32_t sx, sy, dx, dy, w, h;
};

// Sizes 1, odd widths, a byte-wide run, SIMD groups with tails, mid-byte bit
// columns, and empty or negative rectangles.
const Rect kRects[] = {
    {0, 0, 0, 0, 1, 1},  {1, 2, 3, 0, 7, 3},  {0, 0, 5, 1, 8, 2},   {3, 1, 0, 2, 9, 4},
    {5, 0, 1, 1, 33, 5}, {7, 3, 2, 0, 70, 2}, {0, 0, 0, 0, 0, 3},   {2, 2, 2, 2, 3, 0},
    {1, 1, 1, 1, -4, 2}, {6, 0, 9, 3, 16, 1}, {13, 2, 4, 1, 24, 3},
};

// Every rectangle in kRects fits inside a 90 by 9 picture: the widest reach is 7 + 70 = 77 columns
// from the source corner, and the deepest is 2 + 4 = 6 rows.
constexpr int32_t kW = 90, kH = 9;

using CopyFn = void (*)(const vkCopyBlock*);
using MaskFn = void (*)(const vkMaskBlitBlock*);
using TemplFn = void (*)(const vkTemplateBlock*);
using FillFn = void (*)(void*, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t);
// Holds the four kernels of one pixel size, so that a single loop can run them all against the
// same pictures; bpp sets how the Picture stores a pixel and how wide the random colour is.
struct Member {
  int32_t bpp;
  CopyFn copy;
  MaskFn mask;
  TemplFn templ;
  FillFn fill;
};
const Member kMembers[] = {
    {4, BltBitMapRows32, BltMaskRows32, BltTemplateRows32, FillPixelRect32},
    {3, BltBitMapRows24, BltMaskRows24, BltTemplateRows24, FillPixelRect24},
    {2, BltBitMapRows16, BltMaskRows16, BltTemplateRows16, FillPixelRect16},
};

// For each SIMD level, pixel size and rectangle, the test builds random source, destination and
// mask pictures and runs each kernel on its own copy of the destination. Rectangles with a zero or
// negative width or height make the reference loops run zero times, so for those the kernel must
// leave the whole destination as it was.
TEST(CopyKernels, CopyMaskTemplateAndFillMatchTheReference) {
  std::mt19937 rng(1);
  pixeltest::ForEachSimdLevel([&](int32_t level) {
  for (const Member& m : kMembers) {
    for (const Rect& r : kRects) {
      SCOPED_TRACE(testing::Message() << "level " << level << " bpp " << m.bpp << " rect " << r.sx << "," << r.sy << " -> "
                                      << r.dx << "," << r.dy << " " << r.w << "x" << r.h);
      // The destination's fourth argument pads its rows, so its stride differs from the source's
      // and a kernel that used one stride for both would be caught.
      Picture src(kW, kH, m.bpp), dst(kW, kH, m.bpp, 5);
      src.randomize(rng);
      dst.randomize(rng);
      // 90 / 8 + 1 = 12 bytes, or 96 bits, per row, which covers all 90 columns.
      Plane mask(kW / 8 + 1, kH);
      mask.randomize(rng);
      // The colour is cut to the pixel's width (0xFFFFFF for three bytes, 0xFFFF for two), so the
      // reference stores the same value the kernel writes.
      const uint32_t colour = rng() & (m.bpp == 4 ? 0xFFFFFFFF : m.bpp == 3 ? 0xFFFFFF : 0xFFFF);

      // Plain copy.
      Picture got = dst, want = dst;
      // The field that the converting test sets to 1 is 0 here, so the pixels are expected to be
      // copied byte for byte whatever the two format codes say.
      vkCopyBlock cb{src.data(), got.data(), r.sx, r.sy, r.dx, r.dy, r.w, r.h,
                     src.perRow, got.perRow, 0, PIXFMT_ARGB32, PIXFMT_ARGB32};
      m.copy(&cb);
      for (int32_t y = 0; y < r.h; ++y)
        for (int32_t x = 0; x < r.w; ++x) want.set(r.dx + x, r.dy + y, src.get(r.sx + x, r.sy + y));
      EXPECT_EQ(got.bytes, want.bytes) << "copy";

      // Masked copy: the mask is read at the source position.
      got = dst, want = dst;
      // The mask stride is given in bytes, apart from the pixel strides.
      vkMaskBlitBlock mb{src.data(), got.data(), mask.data(), r.sx, r.sy, r.dx, r.dy, r.w, r.h,
                         src.perRow, mask.bytesPerRow, got.perRow};
      m.mask(&mb);
      for (int32_t y = 0; y < r.h; ++y)
        for (int32_t x = 0; x < r.w; ++x)
          if (mask.bit(r.sx + x, r.sy + y)) want.set(r.dx + x, r.dy + y, src.get(r.sx + x, r.sy + y));
      EXPECT_EQ(got.bytes, want.bytes) << "mask";

      // Template in a colour.
      got = dst, want = dst;
      // The mask is the only source: the colour goes wherever the bit at the source position is
      // set.
      vkTemplateBlock tb{mask.data(), got.data(), r.sx, r.sy, r.dx, r.dy, r.w, r.h,
                         mask.bytesPerRow, got.perRow, colour};
      m.templ(&tb);
      for (int32_t y = 0; y < r.h; ++y)
        for (int32_t x = 0; x < r.w; ++x)
          if (mask.bit(r.sx + x, r.sy + y)) want.set(r.dx + x, r.dy + y, colour);
      EXPECT_EQ(got.bytes, want.bytes) << "template";

      // Fill.
      got = dst, want = dst;
      m.fill(got.data(), got.perRow, r.dx, r.dy, r.w, r.h, colour);
      for (int32_t y = 0; y < r.h; ++y)
        for (int32_t x = 0; x < r.w; ++x) want.set(r.dx + x, r.dy + y, colour);
      EXPECT_EQ(got.bytes, want.bytes) << "fill";
    }
  }
  });
}

// A source rectangle that starts at column 3 makes the mask bits start in the middle of a byte,
// and 3 + 61 = 64 ends the rectangle exactly at the end of the row. Both destinations are built
// alike and never randomized, so any pixel the masked kernel skips would show up as a difference.
TEST(CopyKernels, MaskedCopyWithAllBitsSetIsAPlainCopy) {
  std::mt19937 rng(2);
  Picture src(64, 4, 4), got(64, 4, 4), want(64, 4, 4);
  src.randomize(rng);
  Plane mask(64 / 8 + 1, 4);
  std::fill(mask.bytes.begin(), mask.bytes.end(), 0xFF);
  vkMaskBlitBlock mb{src.data(), got.data(), mask.data(), 3, 0, 0, 0, 61, 4, src.perRow, mask.bytesPerRow, got.perRow};
  BltMaskRows32(&mb);
  vkCopyBlock cb{src.data(), want.data(), 3, 0, 0, 0, 61, 4, src.perRow, want.perRow, 0, 10, 10};
  BltBitMapRows32(&cb);
  EXPECT_EQ(got.bytes, want.bytes);
}

// A masked copy whose rectangle ends its source, destination and mask
// buffers (no padding, no slack) writes what the reference does, whatever
// the width and first bit column, so a row's last few pixels are neither
// read nor written past the rectangle (the sanitizer build checks the reads).
TEST(CopyKernels, MaskedCopyOfRowsThatEndTheirBuffers) {
  std::mt19937 rng(4);
  pixeltest::ForEachSimdLevel([&](int32_t level) {
    for (int32_t sx = 0; sx < 10; ++sx)
      for (int32_t w = 1; w <= 26; ++w) {
        SCOPED_TRACE(testing::Message() << "level " << level << " from " << sx << " width " << w);
        // The rectangle ends each source row (srcW = sx + w), and the mask is rounded up to whole
        // bytes: for sx = 5 and w = 12, srcW is 17 and maskBytes is 3, giving 24 bits.
        const int32_t srcW = sx + w, h = 3, maskBytes = (srcW + 7) / 8;
        std::vector<uint32_t> src(size_t(srcW) * h), got(size_t(w) * h);
        std::vector<uint8_t> mask(size_t(maskBytes) * h);
        for (uint32_t& p : src) p = rng();
        for (uint32_t& p : got) p = rng();
        for (uint8_t& b : mask) b = uint8_t(rng());
        std::vector<uint32_t> want = got;
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x)
            if ((mask[size_t(y * maskBytes + (sx + x) / 8)] >> (7 - (sx + x) % 8)) & 1)
              want[size_t(y * w + x)] = src[size_t(y * srcW + sx + x)];
        // The strides are passed as pixel counts (srcW for the source, w for the destination), and
        // the mask stride in bytes.
        vkMaskBlitBlock mb{src.data(), got.data(), mask.data(), sx, 0, 0, 0, w, h, srcW, maskBytes, w};
        BltMaskRows32(&mb);
        EXPECT_EQ(got, want);
      }
  });
}

// Within one picture, at every vector width: overlapping moves in every
// direction, and moves to rows clear of the source (which the short rows'
// vector copy takes), of rows narrower than, as wide as and wider than a
// vector group and the short rows' limit.
TEST(CopyKernels, CopyOntoItselfScrollsWithoutSmearing) {
  std::mt19937 rng(3);
  pixeltest::ForEachSimdLevel([&](int32_t level) {
    // The offsets cover overlapping moves down and right, up and left, along the same rows, and
    // straight down and up, plus dy = 6, which is more than h = 5, so the destination rows are
    // clear of the source.
    for (const int32_t w : {5, 8, 10, 64, 70})
      for (auto [dx, dy] : {std::pair{2, 1}, std::pair{-2, -1}, std::pair{3, 0}, std::pair{0, 2}, std::pair{-1, 6},
                            std::pair{0, -3}}) {
        Picture pic(90, 16, 4);
        pic.randomize(rng);
        Picture want = pic;
        // The reference reads from this snapshot and not from want, which it is writing to, so it
        // gives the result of a move whose source was read whole before any write: this is the
        // unsmeared result.
        const Picture before = pic;
        const int32_t sx = 4, sy = 3, h = 5;
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x) want.set(sx + dx + x, sy + dy + y, before.get(sx + x, sy + y));
        // The source and destination share one buffer and one stride.
        vkCopyBlock cb{pic.data(), pic.data(), sx, sy, sx + dx, sy + dy, w, h, pic.perRow, pic.perRow, 0, 10, 10};
        BltBitMapRows32(&cb);
        EXPECT_EQ(pic.bytes, want.bytes) << "level " << level << " width " << w << " by " << dx << "," << dy;
      }
  });
}

// Rectangles as wide as unpadded pictures' rows, which lie in one run of
// memory, at every pixel size: into a picture unpadded or padded, and within
// one picture moved up or down by fewer rows than they span (overlapping runs).
TEST(CopyKernels, WholeRowsOfUnpaddedPicturesCopyAsTheReference) {
  std::mt19937 rng(5);
  pixeltest::ForEachSimdLevel([&](int32_t level) {
    // The (sy, dy) pairs move a block of h = 4 rows in place, down by 3 or 2 rows, or up by 2 or 3
    // rows; every shift is smaller than 4, so the source and destination overlap. The largest row
    // reached is 5 + 4 = 9, the picture's height.
    for (const Member& m : kMembers)
      for (const int32_t w : {8, 33, 64, 90})
        for (auto [sy, dy] : {std::pair{0, 0}, std::pair{1, 4}, std::pair{2, 0}, std::pair{3, 5}, std::pair{5, 2}}) {
          SCOPED_TRACE(testing::Message() << "level " << level << " bpp " << m.bpp << " width " << w << " rows " << sy
                                          << " -> " << dy);
          const int32_t h = 4;
          // A source built with no padding holds its rows end to end, so a full-width rectangle is
          // one run of memory.
          Picture src(w, 9, m.bpp, 0);
          src.randomize(rng);
          // The destination unpadded, or padded so that its rows are apart.
          for (const int32_t pad : {0, 3}) {
            Picture got(w, 9, m.bpp, pad);
            got.randomize(rng);
            Picture want = got;
            for (int32_t y = 0; y < h; ++y)
              for (int32_t x = 0; x < w; ++x) want.set(x, dy + y, src.get(x, sy + y));
            vkCopyBlock cb{src.data(), got.data(), 0, sy, 0, dy, w, h, src.perRow, got.perRow, 0, 10, 10};
            m.copy(&cb);
            EXPECT_EQ(got.bytes, want.bytes) << "between pictures, destination padded by " << pad;
          }

          // moved is filled from src, which stays unchanged, so the expected result is the
          // unsmeared block while pic is copied onto itself.
          Picture pic = src, moved = src;
          for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) moved.set(x, dy + y, src.get(x, sy + y));
          vkCopyBlock self{pic.data(), pic.data(), 0, sy, 0, dy, w, h, pic.perRow, pic.perRow, 0, 10, 10};
          m.copy(&self);
          EXPECT_EQ(pic.bytes, moved.bytes) << "within one picture";
        }
  });
}

TEST(CopyKernels, ConvertingCopyMovesColourBytesAndKeepsTheFourthByte) {
  const int fmts[] = {PIXFMT_ARGB32, PIXFMT_BGRA32, PIXFMT_RGBA32};
  std::mt19937 rng(4);
  for (int sf : fmts)
    for (int df : fmts) {
      Picture src(5, 2, 4), dst(5, 2, 4);
      src.randomize(rng);
      dst.randomize(rng);
      Picture got = dst;
      // A 1 in this field asks for conversion between the source format code and the destination
      // format code.
      vkCopyBlock cb{src.data(), got.data(), 0, 0, 0, 0, 5, 2, src.perRow, got.perRow, 1, sf, df};
      BltBitMapRows32(&cb);
      for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 5; ++x) {
          int rgb[3];
          // The source pixel is split into its colour bytes according to its own format and joined
          // again in the destination's layout.
          pixeltest::Split32(src.get(x, y), sf, rgb);
          // ColorMask32(df) covers the destination format's colour bytes, so its complement keeps
          // the destination's own fourth byte, which the kernel must not change.
          uint32_t fourth = dst.get(x, y) & ~ColorMask32(df);
          EXPECT_EQ(got.get(x, y), pixeltest::Join32(rgb, df) | fourth) << sf << "->" << df;
        }
    }
  // Codes outside the 32-bit ones write nothing.
  Picture src(3, 1, 4), dst(3, 1, 4);
  src.randomize(rng);
  Picture got = dst;
  // The format codes 8 and 10 are outside the three 32-bit formats, so got must still equal the
  // destination it was copied from.
  vkCopyBlock cb{src.data(), got.data(), 0, 0, 0, 0, 3, 1, src.perRow, got.perRow, 1, 8, 10};
  BltBitMapRows32(&cb);
  EXPECT_EQ(got.bytes, dst.bytes);
}

TEST(CopyKernels, ColorKeyToMaskClearsMatchesAndKeepsSpareBits) {
  std::mt19937 rng(5);
  for (int32_t bpp : {4, 3, 2}) {
    for (int32_t w : {1, 7, 8, 10, 17}) {
      Picture pic(w, 3, bpp);
      pic.randomize(rng);
      const uint32_t key = bpp == 2 ? 0x1234 : 0x102030;
      // Every third column of row 1 is set to the key. At four bytes the top byte 0xFF is also
      // set, and the compare mask 0x00FFFFFF passed at the call has to ignore it.
      for (int32_t x = 0; x < w; x += 3) pic.set(x, 1, bpp == 4 ? (0xFF000000 | key) : key);
      // The plane is randomized and the reference sets only columns below w, so every spare bit at
      // the end of a row must keep its random value.
      Plane got(w / 8 + 1, 3);
      got.randomize(rng);
      Plane want = got;
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < w; ++x) {
          // The expected bit is 1 where the masked pixel differs from the key and 0 where it
          // matches.
          uint32_t v = pic.get(x, y) & (bpp == 4 ? 0x00FFFFFFu : 0xFFFFFFFFu);
          want.setBit(x, y, v != key);
        }
      if (bpp == 4) ColorKeyToMask32(pic.data(), got.data(), w, 3, got.bytesPerRow, key, pic.perRow, 0x00FFFFFF);
      if (bpp == 3) ColorKeyToMask24(pic.data(), got.data(), w, 3, got.bytesPerRow, key, pic.perRow);
      if (bpp == 2) ColorKeyToMask16(pic.data(), got.data(), w, 3, got.bytesPerRow, key, pic.perRow);
      EXPECT_EQ(got.bytes, want.bytes) << bpp << " " << w;
    }
  }
}

TEST(CopyKernels, ReplaceColorsChainsExceptForTwentyFourBits) {
  const uint32_t A = 0x000011, B = 0x000022, C = 0x000033;
  const uint32_t pairs[] = {A, B, B, C, 0xFFFFFFFF, 0};
  // The list holds the pairs A to B and B to C and ends with the 0xFFFFFFFF entry. The four-byte
  // and two-byte kernels are expected to turn A into C by applying the second pair to the result
  // of the first; the three-byte kernel stops at B.
  struct Case {
    int32_t bpp;
    uint32_t want;
  } cases[] = {{4, C}, {2, C}, {3, B}};
  for (auto c : cases) {
    Picture pic(3, 2, c.bpp);
    // Only the middle column holds A; 0x55 matches no pair, so those pixels must stay as they are.
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) pic.set(x, y, x == 1 ? A : 0x55);
    if (c.bpp == 4) ReplaceColorPixels32(3, 2, pairs, pic.data(), pic.perRow, 0x00FFFFFF);
    if (c.bpp == 3) ReplaceColorPixels24(3, 2, pairs, pic.data(), pic.perRow);
    if (c.bpp == 2) ReplaceColorPixels16(3, 2, pairs, pic.data(), pic.perRow);
    EXPECT_EQ(pic.get(1, 1), c.want) << c.bpp;
    EXPECT_EQ(pic.get(0, 0), 0x55u) << c.bpp;
  }
  // A 32-bit pixel matches whatever its fourth byte; an empty list does nothing.
  Picture pic(1, 1, 4);
  // The top byte 0xFF does not stop the match under the 0x00FFFFFF compare mask, and the result is
  // exactly C, with that byte cleared.
  pic.set(0, 0, 0xFF000011);
  const uint32_t none[] = {0xFFFFFFFF, 0};
  ReplaceColorPixels32(1, 1, none, pic.data(), pic.perRow, 0x00FFFFFF);
  EXPECT_EQ(pic.get(0, 0), 0xFF000011u);
  ReplaceColorPixels32(1, 1, pairs, pic.data(), pic.perRow, 0x00FFFFFF);
  EXPECT_EQ(pic.get(0, 0), C);
}

TEST(CopyKernels, InvertFlipsEveryBitInsideTheRectangle) {
  std::mt19937 rng(6);
  for (int32_t bpp : {4, 3, 2}) {
    Picture pic(9, 3, bpp);
    pic.randomize(rng);
    Picture want = pic;
    // The expected value is the complement cut to the pixel's width, so the three-byte and
    // two-byte pixels are also compared in full.
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 9; ++x)
        want.set(x, y, ~pic.get(x, y) & (bpp == 4 ? 0xFFFFFFFF : bpp == 3 ? 0xFFFFFF : 0xFFFF));
    if (bpp == 4) InvertPixels32(pic.data(), 9, 3, pic.perRow);
    if (bpp == 3) InvertPixels24(pic.data(), 9, 3, pic.perRow);
    if (bpp == 2) InvertPixels16(pic.data(), 9, 3, pic.perRow);
    EXPECT_EQ(pic.bytes, want.bytes) << bpp;
  }
  Plane p(3, 2);
  p.randomize(rng);
  Plane want = p;
  for (auto& b : want.bytes) b = uint8_t(~b);
  // The plane has 2 rows of 3 bytes, and the expected result inverts all six bytes.
  InvertPlaneBytes(p.data(), 2, 3);
  EXPECT_EQ(p.bytes, want.bytes);
}

TEST(CopyKernels, FlipMirrorsPixelsMaskAndAlpha) {
  std::mt19937 rng(7);
  for (int32_t bpp : {4, 3, 2})
    for (int32_t dir : {0, 1})
      for (auto [w, h] : {std::pair{10, 5}, std::pair{9, 4}, std::pair{1, 1}}) {
        Picture pic(w, h, bpp);
        pic.randomize(rng);
        // The alpha stride is the width rounded up to a multiple of 4: 10 and 9 both give 12, and
        // 1 gives 4.
        Plane mask(w / 8 + 1, h), alpha((w + 3) & ~3, h);
        mask.randomize(rng);
        alpha.randomize(rng);
        Picture wantPic = pic;
        Plane wantMask = mask, wantAlpha = alpha;
        for (int32_t y = 0; y < h; ++y)
          for (int32_t x = 0; x < w; ++x) {
            // A dir of 1 mirrors each row from left to right, and a dir of 0 turns the picture
            // upside down.
            int32_t fx = dir ? w - 1 - x : x, fy = dir ? y : h - 1 - y;
            wantPic.set(x, y, pic.get(fx, fy));
            wantAlpha.byte(x, y) = alpha.byte(fx, fy);
            if (dir) wantMask.setBit(x, y, mask.bit(fx, fy));
          }
        if (!dir)  // vertical: whole mask rows are swapped, spare bits included
          for (int32_t y = 0; y < h; ++y)
            std::memcpy(wantMask.row(y), mask.row(h - 1 - y), size_t(mask.bytesPerRow));
        // The block is handed one mask row of scratch space.
        std::vector<uint8_t> scratch(size_t(mask.bytesPerRow));
        vkFlipBlock fb{pic.data(), w, h, pic.perRow, mask.data(), mask.bytesPerRow, alpha.data(),
                       alpha.bytesPerRow, dir, bpp, scratch.data()};
        FlipPixels(&fb);
        EXPECT_EQ(pic.bytes, wantPic.bytes) << bpp << " " << dir << " " << w;
        EXPECT_EQ(mask.bytes, wantMask.bytes) << bpp << " " << dir << " " << w;
        EXPECT_EQ(alpha.bytes, wantAlpha.bytes) << bpp << " " << dir << " " << w;
      }
}

// The scan-line boundary fill as a plain recursion, for small pictures.
void RefFill(Picture& p, int32_t L, int32_t T, int32_t W, int32_t H, uint32_t border, uint32_t fill,
             uint32_t cmp, int32_t x, int32_t y) {
  // val keeps only the bits in cmp, so a four-byte pixel's fourth byte never affects a comparison.
  // Within the seed's row only the border colour stops the spread, so pixels already in the fill
  // colour are passed over. The guard checks only the area's left edge; the callers keep x inside
  // the area.
  auto val = [&](int32_t cx, int32_t cy) { return p.get(cx, cy) & cmp; };
  if (x < L || val(x, y) == (border & cmp)) return;
  // The run grows left and right from the seed until a border pixel or the area's edge, and every
  // pixel in it gets the fill colour.
  int32_t xl = x;
  p.set(x, y, fill);
  while (xl - 1 >= L && val(xl - 1, y) != (border & cmp)) p.set(--xl, y, fill);
  int32_t xr = x;
  while (xr + 1 < L + W && val(xr + 1, y) != (border & cmp)) p.set(++xr, y, fill);
  // Rows above and below the area, outside T to T + H - 1, are skipped.
  for (int32_t ny : {y - 1, y + 1}) {
    if (ny < T || ny > T + H - 1) continue;
    // The scan starts one recursion per run of fillable pixels in the neighbouring row. A border
    // or fill pixel re-arms the scan. For other, other, border, other, the scan recurses at the
    // first pixel and at the fourth.
    bool ready = true;
    for (int32_t c = xl; c <= xr; ++c) {
      uint32_t v = val(c, ny);
      // Unlike the row walk above, this scan treats a pixel already in the fill colour as a stop,
      // so it starts no recursion there.
      if (v == (border & cmp) || v == (fill & cmp)) {
        ready = true;
      } else if (ready) {
        ready = false;
        RefFill(p, L, T, W, H, border, fill, cmp, c, ny);
      }
    }
  }
}

TEST(CopyKernels, FloodFillMatchesTheRecursiveFill) {
  std::mt19937 rng(8);
  for (int32_t bpp : {4, 3, 2})
    for (int trial = 0; trial < 40; ++trial) {
      // Both sizes are at least 3, which keeps W, H and the seed's modulus positive.
      const int32_t w = 3 + int32_t(rng() % 20), h = 3 + int32_t(rng() % 12);
      const uint32_t border = 1, fill = 2, other = 3;
      Picture pic(w, h, bpp);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          uint32_t r = rng() % 10;
          // About 30 percent of the pixels are border, 10 percent are already the fill colour and
          // 60 percent are other.
          uint32_t v = r < 3 ? border : r == 3 ? fill : other;
          if (bpp == 4) v |= (rng() & 1) << 24;  // the fourth byte never matters
          pic.set(x, y, v);
        }
      // The area may be inset by one pixel on each side, and the whole-picture comparison checks
      // that nothing outside the area changes.
      const int32_t L = int32_t(rng() % 2), T = int32_t(rng() % 2);
      const int32_t W = w - L - int32_t(rng() % 2), H = h - T - int32_t(rng() % 2);
      const int32_t sx = L + int32_t(rng() % W), sy = T + int32_t(rng() % H);
      Picture want = pic;
      const uint32_t cmp = bpp == 4 ? 0x00FFFFFF : 0xFFFFFFFF;
      RefFill(want, L, T, W, H, border, fill, cmp, sx, sy);
      // The fields are the pixels, the area's width and height, the stride, the border colour, the
      // fill colour and the area's left and top edges.
      vkFloodFillBlock fb{pic.data(), W, H, pic.perRow, border, fill, L, T};
      if (bpp == 4) FloodFillPixels32(&fb, sx, sy, 0x00FFFFFF);
      if (bpp == 3) FloodFillPixels24(&fb, sx, sy);
      if (bpp == 2) FloodFillPixels16(&fb, sx, sy);
      ASSERT_EQ(pic.bytes, want.bytes) << "bpp " << bpp << " trial " << trial;
    }
}

TEST(CopyKernels, FloodFillEdgeCases) {
  // Seeded on the border colour: nothing changes.
  Picture pic(4, 2, 4);
  // Row 0 is all border (9) and row 1 is all 5, so a seed in row 1 can spread only along its row,
  // between the area's edges.
  for (int32_t x = 0; x < 4; ++x) pic.set(x, 0, 9), pic.set(x, 1, 5);
  Picture before = pic;
  vkFloodFillBlock fb{pic.data(), 4, 2, pic.perRow, 9, 7, 0, 0};
  FloodFillPixels32(&fb, 1, 0, 0x00FFFFFF);
  EXPECT_EQ(pic.bytes, before.bytes);
  // Seeded at the left column of a row bounded only by the area: whole row.
  FloodFillPixels32(&fb, 0, 1, 0x00FFFFFF);
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(pic.get(x, 1), 7u);
}

TEST(CopyKernels, FloodFillSurvivesADeepCombRegion) {
  // Vertical corridors joined alternately at the top and bottom: one long
  // snake whose span count is about w x h / 2.
  const int32_t w = 1201, h = 800;
  Picture pic(w, h, 4, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Wall columns are the odd ones. A wall's gap is at the bottom row when x / 2 is even and at
      // the top row when it is odd: column 1 opens at y = h - 1 and column 3 at y = 0. Because the
      // width is odd, the last column, 1200, is a corridor.
      bool wall = x % 2 == 1 && !((x / 2) % 2 == 0 ? y == h - 1 : y == 0);
      pic.set(x, y, wall ? 1 : 0);
    }
  vkFloodFillBlock fb{pic.data(), w, h, pic.perRow, 1, 2, 0, 0};
  FloodFillPixels32(&fb, 0, 0, 0x00FFFFFF);
  // Walls stay 1 and filled pixels become 2, so any 0 left is a corridor pixel the fill did not
  // reach.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) ASSERT_NE(pic.get(x, y), 0u) << x << "," << y;
}

}  // namespace
