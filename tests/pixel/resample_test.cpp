// Scaler, transform resampler and polygon fill: golden samples from the step
// tables, nearest and bilinear scaling against reference models for every
// plane combination, transforms against a brute-force model, and clipping of
// polygons whose points lie outside the mask.
#include "pixel/resample.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "pixel/pixfmt.h"
#include "tests/pixel/support/pixeltest.h"

using pixeltest::Picture;
using pixeltest::Plane;

namespace {

struct Scaled {
  Picture pix;
  Plane mask, alpha;
};

// Builds destination planes for a dw x dh scale and runs the scaler once. Mask rows hold one bit
// per pixel plus a spare byte (dw / 8 + 1). Alpha rows are rounded up to a multiple of four bytes:
// dw = 5 gives 8. Both step tables have one entry beyond the destination size. An absent source
// plane passes a null pointer and a row length of 0. The last four fields are left zero here; the
// part test fills them with the whole scaled size and the part's origin.
Scaled RunScale(const Picture* src, const Plane* mask, int32_t maskX, const Plane* alpha, int32_t sw,
                int32_t sh, int32_t dw, int32_t dh, bool smooth, int32_t fmt, int32_t bpp) {
  Scaled out{Picture(dw, dh, bpp), Plane(dw / 8 + 1, dh), Plane((dw + 3) & ~3, dh)};
  std::vector<vkScaleStep> xt(size_t(dw) + 1), yt(size_t(dh) + 1);
  vkScaleBlock b{src ? src->data() : nullptr, out.pix.data(),
                 mask ? mask->bytes.data() : nullptr, out.mask.data(),
                 alpha ? alpha->bytes.data() : nullptr, out.alpha.data(),
                 maskX, sw, sh, dw, dh, src ? src->perRow : 0, out.pix.perRow,
                 mask ? mask->bytesPerRow : 0, out.mask.bytesPerRow,
                 alpha ? alpha->bytesPerRow : 0, out.alpha.bytesPerRow,
                 smooth, fmt, bpp, xt.data(), yt.data(), 0, 0, 0, 0};
  // The call fills both step tables as well as the destination planes, so the tables can be
  // inspected afterwards.
  ScaleBitMapRows(&b);
  return out;
}

// Nearest scaling picks source column floor(i * step / 65536), with step = (from << 16) / to. For
// 8 to 3, step = 524288 / 3 = 174762. Column 1 is then 174762 >> 16 = 2, and column 2 is 349524 >>
// 16 = 5, matching {0, 2, 5}.
TEST(Resample, NearestSamplesFollowTheStepTables) {
  struct Case {
    int32_t from, to;
    std::vector<int32_t> samples;
  } cases[] = {{4, 8, {0, 0, 1, 1, 2, 2, 3, 3}}, {8, 3, {0, 2, 5}}, {5, 5, {0, 1, 2, 3, 4}}, {3, 1, {0}}};
  for (const Case& c : cases) {
    Picture src(c.from, 1, 4);
    for (int32_t x = 0; x < c.from; ++x) src.set(x, 0, uint32_t(x));
    // Each source pixel's value is its own column index, so every output value names the column it
    // was sampled from.
    Scaled out = RunScale(&src, nullptr, 0, nullptr, c.from, 1, c.to, 1, false, PIXFMT_ARGB32, 4);
    for (int32_t x = 0; x < c.to; ++x) EXPECT_EQ(out.pix.get(x, 0), uint32_t(c.samples[size_t(x)])) << c.from << "->" << c.to;
  }
  // A bare block scaling 8 pixels into 3 in one row, with source and destination sharing one
  // buffer and no mask or alpha. Only the x table is checked.
  std::vector<vkScaleStep> xt(4), yt(2);
  uint32_t px[8] = {};
  vkScaleBlock b{px, px, nullptr, nullptr, nullptr, nullptr, 0, 8, 1, 3, 1, 8, 3, 0, 0, 0, 0, 0, 10, 4,
                 xt.data(), yt.data(), 0, 0, 0, 0};
  ScaleBitMapRows(&b);
  // Entry 1 of the x table holds 1 * step, the same 174762 worked out above.
  EXPECT_EQ(xt[1], 174762u);
}

// Smooth scaling uses (sw - 1) << 16 / dw = 65536 / 4 = 16384, a quarter of a source pixel per
// output pixel. Blending 0 toward 200 then gives 0, 50, 100 and 150 in each channel.
TEST(Resample, SmoothScalingTwoToFourStepsByQuarters) {
  Picture src(2, 1, 4);
  src.set(0, 0, 0x00000000);
  src.set(1, 0, 0x00C8C8C8);  // 200 in each channel
  Scaled out = RunScale(&src, nullptr, 0, nullptr, 2, 1, 4, 1, true, PIXFMT_ARGB32, 4);
  const uint32_t want[] = {0x000000, 0x323232, 0x646464, 0x969696};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(out.pix.get(x, 0), want[x]) << x;
}

// Reference: the sample of destination i at floor(i * step / 65536) with the
// fraction (i * step) & 0xFFFF; neighbours clamped into the source.
TEST(Resample, ScalingMatchesTheReferenceForEveryPlaneCombination) {
  // Pairs of bytes per pixel and format code. The codes are passed through unchanged to the scaler
  // and to ReadPixelRGB and WritePixelRGB.
  struct Format {
    int32_t bpp, fmt;
  } formats[] = {{4, 10}, {4, 11}, {4, 12}, {3, 8}, {3, 9}, {2, 4}, {2, 3}};
  struct Size {
    int32_t sw, sh, dw, dh;
  } sizes[] = {{1, 1, 1, 1}, {1, 1, 5, 3}, {7, 5, 3, 2}, {3, 4, 11, 9}, {9, 2, 9, 7}, {13, 6, 4, 13},
               {2, 3, 17, 2}, {1, 2, 9, 3}, {40, 3, 23, 4}, {301, 3, 997, 7}, {997, 7, 301, 3},
               {61, 45, 27, 13}};
  // A fixed seed makes every random picture, and so every failure, repeat from run to run.
  std::mt19937 rng(21);
  pixeltest::ForEachSimdLevel([&](int32_t level) {
  for (auto f : formats)
    for (auto s : sizes)
      for (int planes = 0; planes < 8; ++planes)
        for (bool smooth : {false, true}) {
          // The three low bits of planes choose which source planes exist, so the eight values
          // cover every combination, the empty one included.
          const bool hasPix = planes & 1, hasMask = planes & 2, hasAlpha = planes & 4;
          // A mask offset of 3 makes source mask bits start partway into a byte rather than on a
          // byte boundary.
          const int32_t maskX = 3;
          Picture src(s.sw, s.sh, f.bpp);
          // Mask rows must hold sw + maskX bits, and the alpha plane is two bytes wider than the
          // picture.
          Plane mask((s.sw + maskX) / 8 + 1, s.sh), alpha(s.sw + 2, s.sh);
          src.randomize(rng);
          mask.randomize(rng);
          alpha.randomize(rng);
          Scaled got = RunScale(hasPix ? &src : nullptr, hasMask ? &mask : nullptr, maskX,
                                hasAlpha ? &alpha : nullptr, s.sw, s.sh, s.dw, s.dh, smooth, f.fmt, f.bpp);
          // This is the same 16.16 step the scaler is expected to use, computed in 64 bits. With
          // smooth set and sw = 1 the step is 0, so every column samples pixel 0. For nearest 7 to
          // 3, step = 152917, and column 2 reads 305834 >> 16 = 4.
          const uint64_t stepX = (uint64_t(smooth ? s.sw - 1 : s.sw) << 16) / uint64_t(s.dw);
          const uint64_t stepY = (uint64_t(smooth ? s.sh - 1 : s.sh) << 16) / uint64_t(s.dh);
          for (int32_t j = 0; j < s.dh; ++j)
            for (int32_t i = 0; i < s.dw; ++i) {
              SCOPED_TRACE(testing::Message() << "level " << level << " bpp " << f.bpp << " fmt " << f.fmt << " " << s.sw << "x" << s.sh
                                              << "->" << s.dw << "x" << s.dh << " planes " << planes
                                              << " smooth " << smooth << " at " << i << "," << j);
              const int32_t x0 = int32_t((uint64_t(i) * stepX) >> 16), y0 = int32_t((uint64_t(j) * stepY) >> 16);
              const int32_t fx = int32_t((uint64_t(i) * stepX) & 0xFFFF), fy = int32_t((uint64_t(j) * stepY) & 0xFFFF);
              // The right and lower neighbours are clamped to the last row and column, so the last
              // sample never reads past the source.
              const int32_t x1 = std::min(x0 + 1, s.sw - 1), y1 = std::min(y0 + 1, s.sh - 1);
              // Models the scaler's fixed-point blend: horizontally along the top and bottom rows
              // first, then vertically between them, each product shifted down by 16. For example,
              // p00 = 0, p10 = 200 and fx = 16384 give a top value of 50.
              auto lerp = [&](int p00, int p10, int p01, int p11) {
                int top = (p00 + ((fx * (p10 - p00)) >> 16)) & 255;
                int bottom = (p01 + ((fx * (p11 - p01)) >> 16)) & 255;
                return uint8_t(top + ((fy * (bottom - top)) >> 16));
              };
              if (hasPix) {
                if (!smooth) {
                  // Nearest scaling must copy the whole pixel, including any bits outside the
                  // colour channels.
                  ASSERT_EQ(got.pix.get(i, j), src.get(x0, y0));
                } else {
                  // Smooth scaling is modelled on the three colour channels only. wantPix starts
                  // zeroed, so the bytes WritePixelRGB leaves alone must also be zero in the
                  // scaler's output for the memcmp to pass.
                  uint8_t p[4][3], want[3], wantPix[4] = {};
                  ReadPixelRGB(src.at(x0, y0), f.fmt, p[0]);
                  ReadPixelRGB(src.at(x1, y0), f.fmt, p[1]);
                  ReadPixelRGB(src.at(x0, y1), f.fmt, p[2]);
                  ReadPixelRGB(src.at(x1, y1), f.fmt, p[3]);
                  for (int c = 0; c < 3; ++c) want[c] = lerp(p[0][c], p[1][c], p[2][c], p[3][c]);
                  WritePixelRGB(wantPix, f.fmt, want);
                  ASSERT_EQ(0, std::memcmp(got.pix.at(i, j), wantPix, size_t(f.bpp)));
                }
              }
              if (hasMask) {
                // The mask is always sampled at the nearest source pixel, even when smooth is set,
                // and is shifted by maskX.
                ASSERT_EQ(got.mask.bit(i, j), mask.bit(maskX + x0, y0));
              }
              if (hasAlpha) {
                // Alpha is blended like a colour channel when smooth is set, and sampled at the
                // nearest pixel otherwise.
                uint8_t want = smooth ? lerp(alpha.byte(x0, y0), alpha.byte(x1, y0), alpha.byte(x0, y1),
                                             alpha.byte(x1, y1))
                                      : alpha.byte(x0, y0);
                ASSERT_EQ(got.alpha.byte(i, j), want);
              }
            }
        }
  });
}

// A part of the scaled picture, drawn alone, has exactly the whole picture's
// samples there, in every plane; a part outside the picture draws nothing.
TEST(Resample, APartOfTheScaledPictureHasTheWholePicturesSamples) {
  // sw and sh give the source size and dw and dh the whole scaled size. px, py, pw and ph give the
  // part's origin and size within that scaled picture.
  struct Case {
    int32_t sw, sh, dw, dh;       // the source and the whole scaled size
    int32_t px, py, pw, ph;       // the part
  } cases[] = {{7, 5, 3, 2, 1, 1, 2, 1},       {3, 4, 11, 9, 4, 2, 7, 6},     {40, 3, 23, 4, 5, 0, 18, 4},
               {301, 3, 997, 7, 311, 3, 400, 4}, {997, 7, 301, 3, 150, 1, 151, 2}, {1, 1, 5, 3, 4, 2, 1, 1},
               {13, 6, 4, 13, 0, 0, 4, 13}};
  std::mt19937 rng(7);
  for (int32_t bpp : {4, 3, 2})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "bpp " << bpp << " " << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh
                                      << " part " << c.px << "," << c.py << " " << c.pw << "x" << c.ph);
      const int32_t maskX = 3;
      Picture src(c.sw, c.sh, bpp);
      Plane mask((c.sw + maskX) / 8 + 1, c.sh), alpha(c.sw + 2, c.sh);
      src.randomize(rng), mask.randomize(rng), alpha.randomize(rng);
      // 32-bit pictures use ARGB32; the other two widths use format codes 8 and 4 as they stand.
      const int32_t fmt = bpp == 4 ? PIXFMT_ARGB32 : bpp == 3 ? 8 : 4;
      // The whole picture is scaled with nearest sampling only, so the part must match it exactly,
      // with no rounding slack.
      Scaled whole = RunScale(&src, &mask, maskX, &alpha, c.sw, c.sh, c.dw, c.dh, false, fmt, bpp);
      Scaled part{Picture(c.pw, c.ph, bpp), Plane(c.pw / 8 + 1, c.ph), Plane(c.pw + 3, c.ph)};
      std::vector<vkScaleStep> xt(size_t(c.pw) + 1), yt(size_t(c.ph) + 1);
      // The destination size here is the part's size. The whole size c.dw x c.dh and the origin
      // c.px, c.py tell the scaler where the part lies, so its steps are taken over the whole
      // picture.
      vkScaleBlock b{src.data(), part.pix.data(), mask.bytes.data(), part.mask.data(), alpha.bytes.data(),
                     part.alpha.data(), maskX, c.sw, c.sh, c.pw, c.ph, src.perRow, part.pix.perRow,
                     mask.bytesPerRow, part.mask.bytesPerRow, alpha.bytesPerRow, part.alpha.bytesPerRow,
                     0, fmt, bpp, xt.data(), yt.data(), c.dw, c.dh, c.px, c.py};
      ScaleBitMapRows(&b);
      for (int32_t y = 0; y < c.ph; ++y)
        for (int32_t x = 0; x < c.pw; ++x) {
          ASSERT_EQ(0, std::memcmp(part.pix.at(x, y), whole.pix.at(c.px + x, c.py + y), size_t(bpp))) << x << "," << y;
          ASSERT_EQ(part.mask.bit(x, y), whole.mask.bit(c.px + x, c.py + y)) << x << "," << y;
          ASSERT_EQ(part.alpha.byte(x, y), whole.alpha.byte(c.px + x, c.py + y)) << x << "," << y;
        }
      // One column too far: nothing drawn.
      Picture untouched(c.pw, c.ph, bpp, 0);
      // The destination is redirected to a zeroed picture, and the mask and alpha outputs are
      // dropped.
      b.dstPixels = untouched.data(), b.dstMask = nullptr, b.dstAlpha = nullptr;
      // This places the part so that it ends one column past the whole picture's right edge. For
      // 7x5 scaled to 3x2 with a part 2 wide, firstX = 2 covers columns 2 and 3 of a picture only
      // 3 wide. The check below expects no pixel at all to be written, not even in column 2.
      b.firstX = c.dw - c.pw + 1;
      ScaleBitMapRows(&b);
      for (int32_t y = 0; y < c.ph; ++y)
        for (int32_t x = 0; x < c.pw; ++x) ASSERT_EQ(untouched.get(x, y), 0u);
    }
}

// 200000 << 16 = 13107200000, and halving it gives a step of 6553600000. That exceeds 2^32, so the
// step must be held in 64 bits. Column 1 then samples 6553600000 >> 16 = 100000, which is also
// that pixel's value.
TEST(Resample, StepsOfWideSourcesDoNotOverflow) {
  // 200000 pixels into 2: a 16.16 step of 6553600000 needs more than 32 bits.
  const int32_t sw = 200000;
  Picture src(sw, 1, 4, 0);
  for (int32_t x = 0; x < sw; ++x) src.set(x, 0, uint32_t(x));
  Scaled out = RunScale(&src, nullptr, 0, nullptr, sw, 1, 2, 1, false, PIXFMT_ARGB32, 4);
  EXPECT_EQ(out.pix.get(0, 0), 0u);
  EXPECT_EQ(out.pix.get(1, 0), 100000u);
}

TEST(Resample, ScaleTablesOnlyGrowAndSurviveAFailedGrowth) {
  // A fresh set of tables holds no memory, so x() returns null.
  vkScaleTables t;
  EXPECT_EQ(t.x(), nullptr);
  ASSERT_TRUE(t.Reserve(9, 5));
  vkScaleStep* x = t.x();
  // A marker written in the last reserved entry shows later whether the table was moved or lost.
  x[8] = 77;
  // Reserving less than the current capacity keeps the same storage and capacity.
  ASSERT_TRUE(t.Reserve(4, 5));  // smaller: nothing moves
  EXPECT_EQ(t.x(), x);
  EXPECT_EQ(t.xCapacity(), 9u);
  // A size no allocator can give leaves the tables as they were.
  EXPECT_FALSE(t.Reserve(SIZE_MAX / 2, 5));
  EXPECT_EQ(t.x(), x);
  EXPECT_EQ(t.x()[8], 77u);
  EXPECT_EQ(t.xCapacity(), 9u);
  // The y table grows on its own while the x table keeps its capacity of 9.
  ASSERT_TRUE(t.Reserve(9, 700));
  EXPECT_EQ(t.yCapacity(), 700u);
  // After Free the tables are empty again, as they were before the first Reserve.
  t.Free();
  EXPECT_EQ(t.y(), nullptr);
}

// ---- transform ---------------------------------------------------------------

struct Transformed {
  Picture pix;
  Plane mask, alpha;
};

// The matrix maps source to destination: X = m0 u + m2 v + m4 and Y = m1 u + m3 v + m5, and the
// resampler works back from each destination pixel. Setting dstMask to false lets a caller omit
// the destination mask. The picture is always ARGB32 at 4 bytes per pixel.
Transformed RunTransform(const Picture& src, const Plane* mask, const Plane* alpha, int32_t dw, int32_t dh,
                         const double m[6], bool smooth, bool dstMask = true) {
  Transformed out{Picture(dw, dh, src.bpp), Plane(dw / 8 + 1, dh), Plane((dw + 3) & ~3, dh)};
  vkTransformBlock b{src.data(), out.pix.data(), mask ? mask->bytes.data() : nullptr,
                     dstMask ? out.mask.data() : nullptr, alpha ? alpha->bytes.data() : nullptr,
                     out.alpha.data(), 0, src.width, src.height, src.perRow, dw, dh, out.pix.perRow,
                     mask ? mask->bytesPerRow : 0, out.mask.bytesPerRow, alpha ? alpha->bytesPerRow : 0,
                     out.alpha.bytesPerRow, {m[0], m[1], m[2], m[3], m[4], m[5]}, smooth, PIXFMT_ARGB32, 4};
  TransformBitMapRows(&b);
  return out;
}

TEST(Resample, IdentityTransformReproducesTheSource) {
  std::mt19937 rng(22);
  Picture src(13, 7, 4);
  src.randomize(rng);
  // 13 / 8 + 1 gives 2 mask bytes per row for 13 pixels, and the alpha rows are 16 bytes wide.
  Plane mask(13 / 8 + 1, 7), alpha(16, 7);
  mask.randomize(rng);
  alpha.randomize(rng);
  const double id[6] = {1, 0, 0, 1, 0, 0};
  for (bool smooth : {false, true}) {
    // With a mask: the mask bits come along (smooth: pixels under clear
    // bits whose neighbours are all clear stay unwritten).
    Transformed t = RunTransform(src, &mask, nullptr, 13, 7, id, smooth);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 13; ++x) {
        EXPECT_EQ(t.mask.bit(x, y), mask.bit(x, y)) << x << "," << y;
        if (!smooth || mask.bit(x, y)) {
          // Smooth output in ARGB32 clears the top byte and keeps the colour, so only the low 24
          // bits are compared.
          EXPECT_EQ(t.pix.get(x, y), src.get(x, y) & (smooth ? 0x00FFFFFFu : ~0u));
        }
      }
    // With an alpha plane: pixels and alpha exactly.
    t = RunTransform(src, nullptr, &alpha, 13, 7, id, smooth);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 13; ++x) {
        EXPECT_EQ(t.pix.get(x, y), src.get(x, y) & (smooth ? 0x00FFFFFFu : ~0u));
        EXPECT_EQ(t.alpha.byte(x, y), alpha.byte(x, y));
      }
    // Neither: every written pixel is marked in the destination mask.
    t = RunTransform(src, nullptr, nullptr, 13, 7, id, smooth);
    for (int32_t y = 0; y < 7; ++y)
      for (int32_t x = 0; x < 13; ++x) EXPECT_TRUE(t.mask.bit(x, y));
  }
}

TEST(Resample, QuarterTurnsAndMirrorsAreExact) {
  std::mt19937 rng(23);
  const int32_t w = 7, h = 4;
  Picture src(w, h, 4);
  src.randomize(rng);
  struct Case {
    const char* name;
    double m[6];
    int32_t dw, dh;
    // Source pixel of destination (X, Y).
    std::pair<int32_t, int32_t> (*from)(int32_t X, int32_t Y);
  } cases[] = {
      {"90", {0, 1, -1, 0, h, 0}, h, w, [](int32_t X, int32_t Y) { return std::pair{Y, h - 1 - X}; }},
      {"180", {-1, 0, 0, -1, w, h}, w, h, [](int32_t X, int32_t Y) { return std::pair{w - 1 - X, h - 1 - Y}; }},
      {"270", {0, -1, 1, 0, 0, w}, h, w, [](int32_t X, int32_t Y) { return std::pair{w - 1 - Y, X}; }},
      {"mirror", {-1, 0, 0, 1, w, 0}, w, h, [](int32_t X, int32_t Y) { return std::pair{w - 1 - X, Y}; }},
      {"double", {2, 0, 0, 2, 0, 0}, 2 * w, 2 * h, [](int32_t X, int32_t Y) { return std::pair{X / 2, Y / 2}; }},
  };
  for (const Case& c : cases)
    for (bool smooth : {false, true}) {
      // At twice the size, smooth sampling blends neighbouring pixels, so the X / 2 model does not
      // hold for it.
      if (smooth && std::string(c.name) == "double") continue;
      Transformed t = RunTransform(src, nullptr, nullptr, c.dw, c.dh, c.m, smooth);
      for (int32_t Y = 0; Y < c.dh; ++Y)
        for (int32_t X = 0; X < c.dw; ++X) {
          auto [sx, sy] = c.from(X, Y);
          EXPECT_EQ(t.pix.get(X, Y), src.get(sx, sy) & (smooth ? 0x00FFFFFFu : ~0u))
              << c.name << " smooth " << smooth << " at " << X << "," << Y;
          // Each case maps the source exactly onto the whole destination, so every destination
          // pixel must be marked.
          EXPECT_TRUE(t.mask.bit(X, Y));
        }
    }
}

// Brute force: every destination pixel whose centre maps inside the source.
TEST(Resample, TransformCoversExactlyThePixelsWhoseCentresMapInside) {
  std::mt19937 rng(24);
  Picture src(9, 6, 4);
  src.randomize(rng);
  for (int trial = 0; trial < 60; ++trial) {
    // The angle is drawn in tenths of a degree, from 0 to 359.9, and converted to radians.
    const double angle = (rng() % 3600) / 10.0 * 3.141592653589793 / 180;
    // Scales run from 0.4 to 3.3 on each axis. The skew, from 0 to 0.9, is added to m[2] only.
    const double sx = 0.4 + (rng() % 30) / 10.0, sy = 0.4 + (rng() % 30) / 10.0, skew = (rng() % 10) / 10.0;
    double m[6] = {sx * std::cos(angle), sx * std::sin(angle), -sy * std::sin(angle) + skew, sy * std::cos(angle),
                   0, 0};
    // A translation of 20, 20 keeps the transformed picture around the middle of the 45 x 43
    // destination.
    m[4] = 20, m[5] = 20;
    const int32_t dw = 45, dh = 43;
    for (bool smooth : {false, true}) {
      Transformed t = RunTransform(src, nullptr, nullptr, dw, dh, m, smooth);
      const double det = m[0] * m[3] - m[2] * m[1];
      for (int32_t Y = 0; Y < dh; ++Y)
        for (int32_t X = 0; X < dw; ++X) {
          double Xc = X + 0.5 - m[4], Yc = Y + 0.5 - m[5];
          // The inverse of the 2 x 2 part, applied to the destination centre after the translation
          // is removed, gives the source point u, v.
          double u = (m[3] * Xc - m[2] * Yc) / det, v = (-m[1] * Xc + m[0] * Yc) / det;
          bool inside = u >= 0 && u < 9 && v >= 0 && v < 6;
          auto nearGrid = [](double q) { return std::fabs(q - std::round(q)) < 1e-9; };
          if (nearGrid(u) || nearGrid(v)) continue;  // on a pixel edge: either answer is right
          // Coverage is checked in both modes: the mask bit must be set exactly when the centre
          // maps inside.
          ASSERT_EQ(t.mask.bit(X, Y), inside) << "trial " << trial << " at " << X << "," << Y;
          if (inside && !smooth) {
            // u and v are non-negative inside, so truncation is the floor, and nearest sampling
            // must read that pixel.
            ASSERT_EQ(t.pix.get(X, Y), src.get(int32_t(u), int32_t(v)));
          }
        }
    }
  }
}

// Smooth turns, scalings and skews of 32-bit pictures give the same bytes at
// every vector level, in every plane, and each written pixel is the bilinear
// blend of its four neighbours around the centre's source point (edges
// clamped), rounded to nearest.
TEST(Resample, SmoothTransformsAreTheSameAtEveryLevelAndBlendTheirNeighbours) {
  struct Case {
    const char* name;
    double m[6];
    int32_t sw, sh, dw, dh;
  } cases[] = {
      {"turn 30", {0.8660254037844387, 0.5, -0.5, 0.8660254037844387, 20, 1}, 41, 29, 52, 47},
      {"turn 200 and shrink", {-0.6578, -0.2394, 0.2394, -0.6578, 30, 28}, 45, 33, 33, 31},
      {"skew and grow", {1.7, 0.3, 0.9, 2.3, 2.5, -3}, 19, 13, 70, 44},
      {"mirror with a shift", {-1, 0, 0, 1, 23.3, 0.4}, 23, 9, 25, 11},
      {"one pixel wide", {3, 0, 0, 3, 0.5, 0.5}, 1, 6, 5, 19},
      // Rows of several hundred pixels in more than one band of rows.
      {"long rows turned by 30", {0.8660254037844387, 0.5, -0.5, 0.8660254037844387, 41, 2.5}, 347, 83, 350, 260},
      // Rows that climb more than half a source row a pixel, in several
      // strips and bands of rows.
      {"steep turn by 70", {0.3420201433256687, 0.9396926207859083, -0.9396926207859083, 0.3420201433256687, 148, 0.3},
       301, 157, 252, 339},
      // One source row: no pixel has its neighbours inside, rows of several strips.
      {"one row high and long", {1, 0, 0, 9, 0.25, 0}, 300, 1, 301, 9},
  };
  std::mt19937 rng(26);
  for (const Case& c : cases)
    for (int32_t fmt : {PIXFMT_ARGB32, PIXFMT_BGRA32, PIXFMT_RGBA32})
      for (bool withAlpha : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.name << " fmt " << fmt << " alpha " << withAlpha);
        Picture src(c.sw, c.sh, 4);
        // The alpha plane is one byte wider than the picture.
        Plane alpha(c.sw + 1, c.sh);
        src.randomize(rng);
        alpha.randomize(rng);
        // Each call builds fresh outputs, so runs at different levels cannot see each other's
        // bytes.
        auto run = [&] {
          // The fourth byte of every pixel is set: a written pixel has it clear.
          Transformed out{Picture(c.dw, c.dh, 4), Plane(c.dw / 8 + 1, c.dh), Plane(c.dw + 2, c.dh)};
          std::fill(out.pix.bytes.begin(), out.pix.bytes.end(), 0xFF);
          vkTransformBlock b{src.data(), out.pix.data(), nullptr, out.mask.data(),
                             withAlpha ? alpha.bytes.data() : nullptr, out.alpha.data(), 0, c.sw, c.sh, src.perRow,
                             c.dw, c.dh, out.pix.perRow, 0, out.mask.bytesPerRow, alpha.bytesPerRow,
                             out.alpha.bytesPerRow, {c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5]}, true, fmt, 4};
          TransformBitMapRows(&b);
          return out;
        };
        // The scalar level's output is the reference that every vector level must match byte for
        // byte.
        SetPixelSimdLevel(kPixelSimdScalar);
        const Transformed want = run();
        pixeltest::ForEachSimdLevel([&](int32_t level) {
          const Transformed got = run();
          EXPECT_EQ(got.pix.bytes, want.pix.bytes) << "level " << level;
          EXPECT_EQ(got.mask.bytes, want.mask.bytes) << "level " << level;
          EXPECT_EQ(got.alpha.bytes, want.alpha.bytes) << "level " << level;
        });
        // The model: source point of each written centre, its four neighbours.
        const double* m = c.m;
        const double det = m[0] * m[3] - m[2] * m[1];
        int32_t written = 0;
        for (int32_t Y = 0; Y < c.dh; ++Y)
          for (int32_t X = 0; X < c.dw; ++X) {
            // A pixel still carrying bits outside ColorMask32(fmt) was never written, so it is
            // skipped.
            if (want.pix.get(X, Y) & ~ColorMask32(fmt)) continue;
            // Without an alpha plane, each written pixel must also be marked in the destination
            // mask.
            EXPECT_TRUE(withAlpha || want.mask.bit(X, Y)) << "unmarked pixel at " << X << "," << Y;
            ++written;
            const double Xc = X + 0.5 - m[4], Yc = Y + 0.5 - m[5];
            // Subtracting 0.5 moves the source point onto the grid of pixel centres. A raw u of
            // 3.2 gives 2.7, so columns 2 and 3 are blended with fx = 0.7.
            const double u = (m[3] * Xc - m[2] * Yc) / det - 0.5, v = (-m[1] * Xc + m[0] * Yc) / det - 0.5;
            const double fu = std::floor(u), fv = std::floor(v), fx = u - fu, fy = v - fv;
            auto at = [&](int32_t dx, int32_t dy) {
              return std::pair{std::clamp(int32_t(fu) + dx, 0, c.sw - 1), std::clamp(int32_t(fv) + dy, 0, c.sh - 1)};
            };
            int n[4][3];
            for (int k = 0; k < 4; ++k) {
              // The low bit of k gives the column step and the high bit the row step: top-left,
              // top-right, bottom-left, bottom-right.
              auto [x, y] = at(k & 1, k >> 1);
              pixeltest::Split32(src.get(x, y), fmt, n[k]);
            }
            int rgb[3];
            for (int ch = 0; ch < 3; ++ch) {
              const double exact = (1 - fy) * ((1 - fx) * n[0][ch] + fx * n[1][ch]) + fy * ((1 - fx) * n[2][ch] + fx * n[3][ch]);
              rgb[ch] = int(exact + 0.5);
              // The model's arithmetic differs in the last bits: only a value
              // on a rounding boundary may come out one apart.
              int gotRgb[3];
              pixeltest::Split32(want.pix.get(X, Y), fmt, gotRgb);
              // When exact + 0.5 lies within 1e-6 of a whole number, the value sits on a rounding
              // boundary, and the resampler's own result is accepted.
              if (std::fabs(exact + 0.5 - std::round(exact + 0.5)) < 1e-6) rgb[ch] = gotRgb[ch];
            }
            // The whole pixel is compared, so the bits outside the colour channels must match what
            // Join32 produces.
            ASSERT_EQ(want.pix.get(X, Y), pixeltest::Join32(rgb, fmt)) << "at " << X << "," << Y;
          }
        // This requires more than a quarter of the source area to be written, which guards against
        // a transform that draws almost nothing and so passes the model trivially. For the 300 x 1
        // case that is more than 75 pixels.
        EXPECT_GT(written, c.sw * c.sh / 4);
      }
}

TEST(Resample, SingularOrBrokenMatricesWriteNothing) {
  std::mt19937 rng(25);
  Picture src(5, 5, 4);
  src.randomize(rng);
  // These are a zero matrix, a rank-one matrix (1 * 4 - 2 * 2 = 0), a NaN entry and an infinite
  // translation.
  const double bad[][6] = {{0, 0, 0, 0, 0, 0}, {1, 2, 2, 4, 0, 0}, {NAN, 0, 0, 1, 0, 0}, {1, 0, 0, 1, INFINITY, 0}};
  for (const auto& m : bad) {
    Transformed t = RunTransform(src, nullptr, nullptr, 8, 8, m, false);
    // A fresh 8 x 8 picture's bytes stand for an untouched destination: not a single byte may
    // change.
    EXPECT_EQ(t.pix.bytes, Picture(8, 8, 4).bytes);
    EXPECT_FALSE(IsInvertibleMatrix(m));
  }
  // Here the determinant 1e300 * 1e-300 is about 1, even though the entries are extreme.
  const double huge[6] = {1e300, 0, 0, 1e-300, -1e300, 0};
  RunTransform(src, nullptr, nullptr, 8, 8, huge, true);  // must not crash or overrun
}

// ---- polygon ------------------------------------------------------------------

TEST(Resample, PolygonGoldenShapes) {
  // Two bytes per row give 16 bits, enough for a width of 9.
  Plane mask(2, 8);
  const int32_t point[] = {3, 4};
  int32_t scratch[8];
  // A single point fills exactly its own pixel.
  ScanFillPolygonMask(mask.data(), mask.bytesPerRow, 9, 8, scratch, point, 1);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(mask.bit(x, y), x == 3 && y == 4);

  Plane rect(2, 8);
  const int32_t box[] = {1, 1, 5, 1, 5, 4, 1, 4};
  // Both the left and right edges and the top and bottom rows are filled, so the box covers x 1 to
  // 5 and y 1 to 4 inclusive.
  ScanFillPolygonMask(rect.data(), rect.bytesPerRow, 9, 8, scratch, box, 4);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(rect.bit(x, y), x >= 1 && x <= 5 && y >= 1 && y <= 4) << x << "," << y;

  // A triangle with a horizontal top edge gets no row above that edge.
  Plane tri(2, 8);
  const int32_t t[] = {1, 2, 7, 2, 4, 6};
  ScanFillPolygonMask(tri.data(), tri.bytesPerRow, 9, 8, scratch, t, 3);
  for (int32_t x = 0; x < 9; ++x) EXPECT_FALSE(tri.bit(x, 1));
  // The two top corners and the apex are all filled.
  EXPECT_TRUE(tri.bit(1, 2));
  EXPECT_TRUE(tri.bit(7, 2));
  EXPECT_TRUE(tri.bit(4, 6));
}

TEST(Resample, PolygonPointsOutsideTheMaskAreClipped) {
  // The same polygon drawn into a plane large enough to hold it (shifted by
  // 100, 100) and into a small one: the small one shows exactly its window.
  std::mt19937 rng(26);
  for (int trial = 0; trial < 30; ++trial) {
    // Each trial draws a polygon of 3 to 8 points.
    const int32_t n = 3 + int32_t(rng() % 6);
    std::vector<int32_t> pts(size_t(2 * n)), shifted(size_t(2 * n));
    for (int32_t i = 0; i < 2 * n; ++i) {
      // Coordinates run from -60 to 79, so most points fall outside the 20 x 17 window and many
      // are negative.
      pts[size_t(i)] = int32_t(rng() % 140) - 60;
      // Shifting by 100 puts every point between 40 and 179, inside the 300 x 300 plane, so the
      // big plane needs no clipping.
      shifted[size_t(i)] = pts[size_t(i)] + 100;
    }
    std::vector<int32_t> scratch(static_cast<size_t>(n));
    // The small plane's rows are 3 bytes, or 24 bits, for a width of 20, which leaves four spare
    // bits per row.
    Plane big(300 / 8 + 1, 300), small(20 / 8 + 1, 17);
    ScanFillPolygonMask(big.data(), big.bytesPerRow, 300, 300, scratch.data(), shifted.data(), n);
    ScanFillPolygonMask(small.data(), small.bytesPerRow, 20, 17, scratch.data(), pts.data(), n);
    for (int32_t y = 0; y < 17; ++y)
      for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(small.bit(x, y), big.bit(x + 100, y + 100)) << trial;
    // Nothing beyond the width in the spare bits of each row.
    for (int32_t y = 0; y < 17; ++y)
      for (int32_t x = 20; x < 24; ++x) ASSERT_FALSE(small.bit(x, y));
  }
}

}  // namespace
