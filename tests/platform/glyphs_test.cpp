// Drawing one-bit glyphs: every kind of target takes exactly the set bits
// inside the clip, wherever the glyph lies against the row's edges, and
// leaves every other byte as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/glyphs.h"

namespace {

// A one-bit glyph [width] x [rows] whose bits follow no pattern a kernel
// could get right by accident.
vkGlyph MakeMonoGlyph(int32_t width, int32_t rows) {
  vkGlyph g;
  g.mono = true;
  // The pitch is one byte wider than the width needs: for width 21 that is (21 + 7) / 8 + 1 = 4
  // bytes a row. A kernel that steps rows by the width instead of the pitch reads the wrong bits.
  g.width = width, g.rows = rows, g.pitch = (width + 7) / 8 + 1;  // a spare byte as FreeType may leave
  g.bits.resize(size_t(g.pitch) * rows);
  // Each byte takes the top eight bits of a linear congruential step, so the pattern is the same
  // on every run but has no regular shape.
  uint32_t seed = 0x9E3779B9u;
  for (uint8_t& b : g.bits) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return g;
}

// The glyph's top-left corner in target pixels, and an inclusive column range for the clip. A
// clipX2 of INT32_MAX leaves the right edge unclipped.
struct Place {
  int32_t x, y;
  int32_t clipX1, clipX2;
};

TEST(MonoGlyphs, EveryTargetKindTakesTheSetBitsInsideTheClipOnly) {
  // With W = 29, the last mask byte of a row holds only 5 used columns, so edge handling inside a
  // byte is exercised.
  constexpr int32_t W = 29, H = 12;  // rows whose width is not a multiple of 8
  const vkGlyph glyph = MakeMonoGlyph(21, 7);
  // The places cover glyphs cut off on the left (negative x, as far as -20 of 21 columns) and on
  // the right (down to one column at W - 1). They also cover rows cut off at the top and bottom,
  // and three clips narrower than the row.
  const Place places[] = {
      {0, 2, 0, INT32_MAX},   {3, 0, 0, INT32_MAX},   {-5, 1, 0, INT32_MAX}, {-8, 3, 0, INT32_MAX},
      {-20, 4, 0, INT32_MAX}, {8, 5, 0, INT32_MAX},   {W - 21, 1, 0, INT32_MAX}, {W - 13, 2, 0, INT32_MAX},
      {W - 3, 6, 0, INT32_MAX}, {W - 1, 0, 0, INT32_MAX}, {2, -3, 0, INT32_MAX}, {4, H - 2, 0, INT32_MAX},
      {1, 1, 6, 17},          {-3, 2, 2, 9},          {W - 15, 3, 11, W - 4}};
  const vkGlyphTargetKind kinds[] = {vkGlyphTargetKind::kMask, vkGlyphTargetKind::kCoverage, vkGlyphTargetKind::kColour,
                                     vkGlyphTargetKind::kShape};
  for (vkGlyphTargetKind kind : kinds)
    for (const Place& p : places) {
      SCOPED_TRACE("kind " + std::to_string(int(kind)) + " at " + std::to_string(p.x) + ", " + std::to_string(p.y) +
                   " clip " + std::to_string(p.clipX1) + ".." + std::to_string(p.clipX2));
      const int32_t bytesPerPixel = kind == vkGlyphTargetKind::kColour || kind == vkGlyphTargetKind::kShape ? 4 : 1;
      // Rows are padded past the width: 2 spare bytes for masks and 8 for the others. For a mask
      // that gives (29 + 7) / 8 + 2 = 6 bytes, so a write past column W - 1 shows up in the
      // comparison.
      const int32_t bytesPerRow = kind == vkGlyphTargetKind::kMask ? (W + 7) / 8 + 2 : W * bytesPerPixel + 8;
      const uint32_t background = 0x00123456u, colour = 0x00FFC080u;
      // The 16 bytes after the last row catch writes below the target.
      std::vector<uint8_t> data(size_t(bytesPerRow) * H + 16);
      for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(kind == vkGlyphTargetKind::kMask ? 0 : background >> (8 * (i % 4)));
      const std::vector<uint8_t> before = data;
      const int32_t maskBytesPerRow = (W + 7) / 8 + 1;
      std::vector<uint8_t> mask(size_t(maskBytesPerRow) * H), alpha(size_t(W) * H);
      vkGlyphTarget t;
      t.kind = kind;
      t.data = data.data();
      t.bytesPerRow = bytesPerRow, t.width = W, t.height = H;
      t.colour = colour;
      t.clipX1 = p.clipX1, t.clipX2 = p.clipX2;
      t.mask = mask.data(), t.maskBytesPerRow = maskBytesPerRow;
      t.alpha = alpha.data(), t.alphaBytesPerRow = W;
      DrawGlyph(glyph, p.x, p.y, t);

      std::vector<uint8_t> want = before, wantMask(mask.size()), wantAlpha(alpha.size());
      // The reference model: each target pixel inside both the row and the inclusive clip takes
      // the glyph bit under it, if any.
      for (int32_t ty = 0; ty < H; ty++)
        for (int32_t tx = std::max(0, p.clipX1); tx < W && tx <= p.clipX2; tx++) {
          const int32_t gx = tx - p.x, gy = ty - p.y;
          if (gx < 0 || gy < 0 || gx >= glyph.width || gy >= glyph.rows || glyph.Coverage(gx, gy) == 0) continue;
          uint8_t* row = want.data() + size_t(ty) * bytesPerRow;
          switch (kind) {
            // Mask bits run from the most significant end, so column 0 is 0x80 and column 9 is
            // 0x40 of byte 1.
            case vkGlyphTargetKind::kMask: row[tx >> 3] |= uint8_t(0x80 >> (tx & 7)); break;
            case vkGlyphTargetKind::kCoverage: row[tx] = 255; break;
            case vkGlyphTargetKind::kColour:
            case vkGlyphTargetKind::kShape:
              // The colour is stored low byte first, the same order the background fill uses.
              for (int k = 0; k < 4; k++) row[size_t(tx) * 4 + k] = uint8_t(colour >> (8 * k));
              if (kind == vkGlyphTargetKind::kShape) {
                // A shape target also gets its mask bit and a full alpha byte for every pixel it
                // paints.
                wantMask[size_t(ty) * maskBytesPerRow + (tx >> 3)] |= uint8_t(0x80 >> (tx & 7));
                wantAlpha[size_t(ty) * W + tx] = 255;
              }
              break;
          }
        }
      EXPECT_EQ(data, want);
      if (kind == vkGlyphTargetKind::kShape) {
        EXPECT_EQ(mask, wantMask);
        EXPECT_EQ(alpha, wantAlpha);
      }
    }
}

}  // namespace
