// Whole-picture operations: each checks that its rectangle lies in every
// record it reads, makes its results as owners that free themselves on any
// early return, locks and hands one block to the kernel. Sizes are summed in
// 64 bits, so no rectangle can wrap past a picture's edge.
#include "pixel/bitmapops.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "base/errorcodes.h"
#include "base/numconv.h"
#include "base/requestsize.h"
#include "pixel/alphakernels.h"
#include "pixel/blit.h"
#include "pixel/blitclip.h"
#include "pixel/colourkernels.h"
#include "pixel/copykernels.h"
#include "pixel/planebits.h"

namespace {

// The rectangle lies inside an extent of [w] x [h].
bool Inside(int32_t x, int32_t y, int32_t width, int32_t height, int64_t w, int64_t h) {
  // The sums are taken in 64 bits, so an edge past INT32_MAX fails instead of wrapping. For
  // example, x = 2147483600 with width 100 gives 2147483700, which is above any extent. Negative
  // positions or sizes fail, and a zero width or height inside the extent passes.
  return x >= 0 && y >= 0 && width >= 0 && height >= 0 && int64_t(x) + width <= w && int64_t(y) + height <= h;
}

// The rectangle lies inside each record given.
bool InsideAll(const vkBitMap* b, const vkPlane* mask, const vkPlane* alpha, int32_t x, int32_t y, int32_t width,
               int32_t height) {
  // A bitmap's usable width is the smaller of its width and the pixels its rows hold. For example,
  // width 100 with 320 bytes per row at 4 bytes per pixel allows 80. A bytes-per-pixel below 1 is
  // refused before it can divide.
  if (b && (!b->pixels || b->bytesPerPixel < 1 ||
            !Inside(x, y, width, height, std::min<int64_t>(b->width, b->bytesPerRow / b->bytesPerPixel),
                    b->height)))
    return false;
  // A null record skips its check. A record that is present but has no data fails the whole test.
  if (mask && (!mask->data || !Inside(x, y, width, height, MaskExtentW(mask), PlaneExtentH(mask)))) return false;
  if (alpha && (!alpha->data || !Inside(x, y, width, height, ByteExtentW(alpha), PlaneExtentH(alpha))))
    return false;
  return true;
}

// Locks a bitmap the operation only reads.
bool LockForReading(const vkBitMap* b, vkBitMapInfo* info) {
  // LockBitMap needs a non-const record, so const is cast away. A nonzero result counts as locked.
  return LockBitMap(const_cast<vkBitMap*>(b), info) != 0;
}

// The records an operation makes, freed unless handed out.
struct vkMadeRecords {
  // On any early return these owners free what Make built, so a failure halfway through leaks
  // nothing.
  vkBitMapPtr bitmap;
  vkPlanePtr mask, alpha;

  // Makes the records asked for; false when one cannot be made or the
  // picture is more than one request may ask for.
  bool Make(bool wantBitMap, bool wantMask, bool wantAlpha, int32_t width, int32_t height, bool clear) {
    // A nonzero result from CheckNewBitmap refuses the size before anything is allocated.
    if (CheckNewBitmap(width, height)) return false;
    // The bitmap is never cleared here, whatever [clear] says; only the planes take it. If a later
    // plane fails, the bitmap made here is freed with the record.
    if (wantBitMap && !(bitmap = vkBitMapPtr(AllocArgbBitMap(width, height)))) return false;
    if (wantMask && !(mask = vkPlanePtr(AllocMaskPlane(width, height, clear)))) return false;
    if (wantAlpha && !(alpha = vkPlanePtr(AllocAlphaPlane(width, height, clear)))) return false;
    return true;
  }
  // Each record goes only to a non-null out-pointer. A record whose out-pointer is null stays
  // owned and is freed when the record goes out of scope.
  void HandOut(vkBitMap** b, vkPlane** m, vkPlane** a) {
    if (b) *b = bitmap.release();
    if (m) *m = mask.release();
    if (a) *a = alpha.release();
  }
};

// The angle tables, made once: 1024 sin and cos per whole degree.
struct vkAngleTables {
  std::array<int32_t, 360> sin{}, cos{};
  vkAngleTables() {
    auto fixed = [](double v) {
      // Halves such as sin 30 come out a hair below 512 in doubles.
      const double scaled = 1024.0 * v, nearest = std::nearbyint(scaled);
      // Values within 1e-9 of a whole number round to it, and all others truncate toward zero. For
      // example, sin 30 gives 511.99999… and becomes 512, while sin 45 gives 724.077 and becomes
      // 724.
      return int32_t(std::fabs(scaled - nearest) < 1e-9 ? nearest : std::trunc(scaled));
    };
    for (int d = 0; d < 360; ++d) {
      // Converts the whole degree to radians.
      const double r = d * 3.141592653589793 / 180.0;
      sin[size_t(d)] = fixed(std::sin(r));
      cos[size_t(d)] = fixed(std::cos(r));
    }
  }
};

const vkAngleTables& AngleTables() {
  // The tables are built on the first call; C++ initialises a function-local static only once,
  // even with several threads.
  static const vkAngleTables tables;
  return tables;
}

// C++ % keeps the dividend's sign, so 360 is added and the remainder taken again. For example, -30
// gives -30, then 330, then 330, and 725 gives 5.
int32_t DegreeIndex(int64_t degree) { return int32_t(((degree % 360) + 360) % 360); }

// Saturates to the int32 range instead of wrapping.
int32_t ClampToInt32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

int32_t ScaleBitMap(vkScaleTables& tables, const vkBitMap* src, const vkPlane* srcMask, const vkPlane* srcAlpha,
                    int32_t x, int32_t y, vkBitMap* dst, int32_t width, int32_t height, int32_t newWidth,
                    int32_t newHeight, bool smooth, vkBitMap** outBitMap, vkPlane** outMask, vkPlane** outAlpha) {
  // A target with no area succeeds and writes no out-pointer.
  if (newWidth < 1 || newHeight < 1) return 0;
  if (width < 1 || height < 1 || !InsideAll(src, srcMask, srcAlpha, x, y, width, height)) return kErrWrongUsage;
  // A given destination must hold newWidth x newHeight at its origin and have the source's pixel
  // size. A destination without a source is refused.
  if (dst && (!src || !InsideAll(dst, nullptr, nullptr, 0, 0, newWidth, newHeight) ||
              dst->bytesPerPixel != src->bytesPerPixel))
    return kErrWrongUsage;
  // The records first: a size no picture can have never grows the tables.
  vkMadeRecords made;
  // Records are made only when no destination is given, one for each source record, and they are
  // not cleared.
  if (!dst && !made.Make(src != nullptr, srcMask != nullptr, srcAlpha != nullptr, newWidth, newHeight, false))
    return kErrOutOfMemory;
  // The tables hold one more entry than each target dimension. If they cannot grow, the records
  // just made are freed on return.
  if (!tables.Reserve(size_t(newWidth) + 1, size_t(newHeight) + 1)) return kErrOutOfMemory;
  vkBitMap* target = dst ? dst : made.bitmap.get();
  vkBitMapInfo si{}, di{};
  if (src && (!LockForReading(src, &si) || !LockBitMap(target, &di))) return kErrLockBitMap;

  vkScaleBlock b{};
  if (src) {
    // The first source pixel is (y x pixels per row + x) x bytes per pixel, computed in ptrdiff_t.
    // For example, y 10, 640 pixels per row, x 5 and 4 bytes per pixel give 25620 bytes.
    b.srcPixels = static_cast<const uint8_t*>(si.pixels) + (ptrdiff_t(y) * si.pixelsPerRow + x) * si.bytesPerPixel;
    b.dstPixels = di.pixels;
    b.srcPixelsPerRow = si.pixelsPerRow, b.dstPixelsPerRow = di.pixelsPerRow;
    b.format = si.format, b.bytesPerPixel = si.bytesPerPixel;
  }
  // With a caller's destination, made.mask stays empty, so the source planes are not scaled.
  if (srcMask && made.mask) {
    // The mask gets its row pointer and x separately, because x is a bit offset. The alpha row
    // below is offset by x directly, one byte per pixel.
    b.srcMask = PlaneRow(srcMask->data, srcMask->bytesPerRow, y), b.srcMaskX = x;
    b.dstMask = made.mask->data;
    b.srcMaskBytesPerRow = srcMask->bytesPerRow, b.dstMaskBytesPerRow = made.mask->bytesPerRow;
  }
  if (srcAlpha && made.alpha) {
    b.srcAlpha = PlaneRow(srcAlpha->data, srcAlpha->bytesPerRow, y) + x;
    b.dstAlpha = made.alpha->data;
    b.srcAlphaBytesPerRow = srcAlpha->bytesPerRow, b.dstAlphaBytesPerRow = made.alpha->bytesPerRow;
  }
  b.srcWidth = width, b.srcHeight = height, b.dstWidth = newWidth, b.dstHeight = newHeight;
  b.smooth = smooth ? 1 : 0;
  b.xTable = tables.x(), b.yTable = tables.y();
  ScaleBitMapRows(&b);
  UnLockBitMap(&si);
  UnLockBitMap(&di);
  // Results are handed out only when this call made them.
  if (!dst) made.HandOut(outBitMap, outMask, outAlpha);
  return 0;
}

int32_t ScaleBitMapPart(vkScaleTables& tables, const vkBitMap* src, int32_t x, int32_t y, int32_t width,
                        int32_t height, int32_t newWidth, int32_t newHeight, int32_t partX, int32_t partY,
                        int32_t partWidth, int32_t partHeight, vkBitMap* dst, int32_t dx, int32_t dy) {
  // An empty part succeeds and draws nothing.
  if (partWidth < 1 || partHeight < 1) return 0;
  // The part must lie within the scaled size newWidth x newHeight, with 64-bit sums. For example,
  // newWidth 200 with partX 150 and partWidth 60 reaches 210 and is refused.
  if (!src || !dst || dst->bytesPerPixel != src->bytesPerPixel || width < 1 || height < 1 ||
      !InsideAll(src, nullptr, nullptr, x, y, width, height) || partX < 0 || partY < 0 ||
      int64_t(partX) + partWidth > newWidth || int64_t(partY) + partHeight > newHeight ||
      !InsideAll(dst, nullptr, nullptr, dx, dy, partWidth, partHeight))
    return kErrWrongUsage;
  // The tables are sized by the part, not by the whole scaled picture.
  if (!tables.Reserve(size_t(partWidth) + 1, size_t(partHeight) + 1)) return kErrOutOfMemory;
  vkBitMapInfo si{}, di{};
  if (!LockForReading(src, &si) || !LockBitMap(dst, &di)) return kErrLockBitMap;
  vkScaleBlock b{};
  b.srcPixels = static_cast<const uint8_t*>(si.pixels) + (ptrdiff_t(y) * si.pixelsPerRow + x) * si.bytesPerPixel;
  b.dstPixels = static_cast<uint8_t*>(di.pixels) + (ptrdiff_t(dy) * di.pixelsPerRow + dx) * di.bytesPerPixel;
  b.srcPixelsPerRow = si.pixelsPerRow, b.dstPixelsPerRow = di.pixelsPerRow;
  b.format = si.format, b.bytesPerPixel = si.bytesPerPixel;
  b.srcWidth = width, b.srcHeight = height, b.dstWidth = partWidth, b.dstHeight = partHeight;
  // These tell the kernel where the part sits in the full scaled picture, so only its pixels are
  // computed.
  b.scaledWidth = newWidth, b.scaledHeight = newHeight, b.firstX = partX, b.firstY = partY;
  b.xTable = tables.x(), b.yTable = tables.y();
  ScaleBitMapRows(&b);
  UnLockBitMap(&si);
  UnLockBitMap(&di);
  return 0;
}

void GetTransformedSize(const double m[4], int32_t width, int32_t height, int32_t* outWidth, int32_t* outHeight,
                        double* outLeft, double* outTop) {
  const double xs[4] = {0, double(width), 0, double(width)}, ys[4] = {0, 0, double(height), double(height)};
  double minX = HUGE_VAL, maxX = -HUGE_VAL, minY = HUGE_VAL, maxY = -HUGE_VAL;
  for (int i = 0; i < 4; ++i) {
    // Each corner maps as X = m0·x + m2·y and Y = m1·x + m3·y. For example, m = {0, 1, -1, 0} on
    // 100 x 50 gives X from -50 to 0 and Y from 0 to 100. That is a 50 x 100 box with left -50.
    const double X = m[0] * xs[i] + m[2] * ys[i], Y = m[1] * xs[i] + m[3] * ys[i];
    minX = std::min(minX, X), maxX = std::max(maxX, X);
    minY = std::min(minY, Y), maxY = std::max(maxY, Y);
  }
  // NaN saturates to INT32_MIN: give it as the largest size, which no
  // allocation meets.
  auto size = [](double extent) {
    // ceil(extent - 0.5) rounds to the nearest value with halves going down: 10.5 gives 10 and
    // 10.6 gives 11.
    const int32_t v = vkDoubleToInt32(std::ceil(extent - 0.5));
    return std::isnan(extent) ? INT32_MAX : v;
  };
  if (outWidth) *outWidth = size(maxX - minX);
  if (outHeight) *outHeight = size(maxY - minY);
  if (outLeft) *outLeft = minX;
  if (outTop) *outTop = minY;
}

int32_t TransformBitMap(const vkBitMap* src, const vkPlane* srcMask, const vkPlane* srcAlpha, int32_t x, int32_t y,
                        int32_t width, int32_t height, const double m[4], bool smooth, vkBitMap** outBitMap,
                        vkPlane** outMask, vkPlane** outAlpha, int32_t* outWidth, int32_t* outHeight) {
  // The 2x2 matrix is widened to an affine matrix with no translation for the invertibility test,
  // so a singular matrix is refused.
  const double matrix[6] = {m[0], m[1], m[2], m[3], 0, 0};
  if (!IsInvertibleMatrix(matrix) || width < 1 || height < 1 ||
      !InsideAll(src, srcMask, srcAlpha, x, y, width, height))
    return kErrWrongUsage;
  int32_t newWidth = 0, newHeight = 0;
  double left = 0, top = 0;
  GetTransformedSize(m, width, height, &newWidth, &newHeight, &left, &top);
  // A box that rounds to zero, for example under a tiny scale, is refused.
  if (newWidth < 1 || newHeight < 1) return kErrWrongUsage;
  // A picture without planes gets a mask of the pixels it covers, so the
  // corners outside a turned rectangle stay transparent.
  const bool markMask = src && !srcMask && !srcAlpha;
  vkMadeRecords made;
  // The planes come cleared, so uncovered pixels read as clear or zero alpha.
  if (!made.Make(src != nullptr, srcMask != nullptr || markMask, srcAlpha != nullptr, newWidth, newHeight, true))
    return kErrOutOfMemory;
  vkBitMapInfo si{}, di{};
  if (src && (!LockForReading(src, &si) || !LockBitMap(made.bitmap.get(), &di))) return kErrLockBitMap;

  vkTransformBlock b{};
  if (src) {
    b.srcPixels = static_cast<const uint8_t*>(si.pixels) + (ptrdiff_t(y) * si.pixelsPerRow + x) * si.bytesPerPixel;
    b.dstPixels = di.pixels;
    b.srcPixelsPerRow = si.pixelsPerRow, b.dstPixelsPerRow = di.pixelsPerRow;
    b.format = si.format, b.bytesPerPixel = si.bytesPerPixel;
    // Not covered stays transparent; where there is no plane to say so, black.
    std::memset(di.pixels, 0, size_t(made.bitmap->bytesPerRow) * size_t(newHeight));
  }
  if (srcMask) {
    b.srcMask = PlaneRow(srcMask->data, srcMask->bytesPerRow, y), b.srcMaskX = x;
    b.dstMask = made.mask->data;
    b.srcMaskBytesPerRow = srcMask->bytesPerRow, b.dstMaskBytesPerRow = made.mask->bytesPerRow;
  }
  // Only a destination mask is set, with no source mask, so the kernel marks the pixels it covers.
  if (markMask) b.dstMask = made.mask->data, b.dstMaskBytesPerRow = made.mask->bytesPerRow;
  if (srcAlpha) {
    b.srcAlpha = PlaneRow(srcAlpha->data, srcAlpha->bytesPerRow, y) + x;
    b.dstAlpha = made.alpha->data;
    b.srcAlphaBytesPerRow = srcAlpha->bytesPerRow, b.dstAlphaBytesPerRow = made.alpha->bytesPerRow;
  }
  b.srcWidth = width, b.srcHeight = height, b.dstWidth = newWidth, b.dstHeight = newHeight;
  // The translation by -left and -top moves the box to the origin. In the 90° example, left -50
  // shifts X from -50..0 to 0..50.
  const double placed[6] = {m[0], m[1], m[2], m[3], -left, -top};
  std::copy(placed, placed + 6, b.matrix);
  b.smooth = smooth ? 1 : 0;
  TransformBitMapRows(&b);
  UnLockBitMap(&si);
  UnLockBitMap(&di);
  made.HandOut(outBitMap, outMask, outAlpha);
  if (outWidth) *outWidth = newWidth;
  if (outHeight) *outHeight = newHeight;
  return 0;
}

int32_t TintBitMap(vkBitMap* bitmap, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rgb,
                   int32_t level) {
  vkBitMapInfo info{};
  if (!LockBitMap(bitmap, &info)) return kErrLockBitMap;
  // Tinting happens only if ClipRect accepts the rectangle against the usable width and height.
  // Either way the call returns 0.
  if (ClipRect(x, y, width, height, std::min(info.width, info.pixelsPerRow), info.height)) {
    vkTintBlock b{info.pixels, x, y, width, height, rgb, level, info.pixelsPerRow, info.format};
    switch (info.bytesPerPixel) {
      case 4: TintPixels32(&b); break;
      case 3: TintPixels24(&b); break;
      case 2:
        // The colour is converted to a 16-bit pixel value for this kernel only. Pixel sizes other
        // than 4, 3 and 2 change nothing.
        b.colour = RGBToPixel(rgb, PIXFMT_RGB16);
        TintPixels16(&b);
        break;
      default: break;
    }
  }
  UnLockBitMap(&info);
  return 0;
}

int32_t MixBitMaps(vkBitMap* dst, const vkBitMap* src, const vkPlane* srcMask, int32_t dx, int32_t dy, int32_t sx,
                   int32_t sy, int32_t width, int32_t height, int32_t level, const vkPlane* srcAlpha) {
  if (srcAlpha) {
    // The blend weighs each alpha byte by level as it reads it.
    if (!srcAlpha->data || srcAlpha->bytesPerRow < 0) return 0;
    if (std::min<int64_t>(PlaneExtentH(srcAlpha), srcAlpha->height) < 1) return 0;
    vkBitMapInfo si{}, di{};
    if (!LockForReading(src, &si) || !LockBitMap(dst, &di)) return kErrLockBitMap;
    // Clipping and blending are left to BltAlphaBitMap, with the level clamped to 0..255.
    BltAlphaBitMap(src, sx, sy, dst, dx, dy, width, height, srcAlpha, std::clamp(level, 0, 255));
    return 0;
  }
  vkBitMapInfo si{}, di{};
  if (!LockForReading(src, &si) || !LockBitMap(dst, &di)) return kErrLockBitMap;
  // Bitmaps with different pixel sizes are left unmixed, and the call reports success.
  if (si.bytesPerPixel != di.bytesPerPixel) return 0;
  int64_t srcW = std::min(si.width, si.pixelsPerRow), srcH = si.height;
  if (srcMask) {
    if (!srcMask->data) return 0;
    // A mask narrows the source extent, so no pixel is read beyond its bits.
    srcW = std::min(srcW, MaskExtentW(srcMask)), srcH = std::min(srcH, PlaneExtentH(srcMask));
  }
  // Both rectangles are clipped together, so the source and destination stay the same size. No
  // overlap means nothing is done.
  if (!ClipPair(sx, sy, dx, dy, width, height, srcW, srcH, std::min(di.width, di.pixelsPerRow), di.height))
    return 0;
  const int32_t bpp = si.bytesPerPixel;
  // The mask pointer is row sy, and sx is passed as its bit offset.
  vkMixBlock b{static_cast<const uint8_t*>(si.pixels) + (ptrdiff_t(sy) * si.pixelsPerRow + sx) * bpp,
               static_cast<uint8_t*>(di.pixels) + (ptrdiff_t(dy) * di.pixelsPerRow + dx) * bpp,
               srcMask ? PlaneRow(srcMask->data, srcMask->bytesPerRow, sy) : nullptr, sx};
  // Without a mask, the kernel gets a row stride of 0.
  const int32_t maskBytesPerRow = srcMask ? srcMask->bytesPerRow : 0;
  switch (bpp) {
    case 4: MixPixels32(&b, width, height, level, si.format, si.pixelsPerRow, di.pixelsPerRow, maskBytesPerRow); break;
    case 3: MixPixels24(&b, width, height, level, si.format, si.pixelsPerRow, di.pixelsPerRow, maskBytesPerRow); break;
    case 2: MixPixels16(&b, width, height, level, si.format, si.pixelsPerRow, di.pixelsPerRow, maskBytesPerRow); break;
    default: break;
  }
  return 0;
}

int32_t CrossfadeBitMaps(vkBitMap* dst, const vkBitMap* fresh, const vkBitMap* old, int32_t width, int32_t height,
                         int32_t level) {
  vkBitMapInfo ni{}, oi{}, di{};
  if (!LockForReading(fresh, &ni) || !LockForReading(old, &oi) || !LockBitMap(dst, &di)) return kErrLockBitMap;
  // Unless all three bitmaps are 32-bit in one format, the fresh bitmap is copied and the old one
  // mixed over it at 255 - level. For example, level 64 mixes old at 191.
  if (ni.bytesPerPixel != 4 || oi.bytesPerPixel != 4 || di.bytesPerPixel != 4 || ni.format != di.format ||
      oi.format != di.format) {
    BltBitMap(fresh, 0, 0, dst, 0, 0, width, height);
    return MixBitMaps(dst, old, nullptr, 0, 0, 0, 0, width, height, 255 - level, nullptr);
  }
  // The size shrinks to the smallest width and height of the three, so no bitmap is overrun.
  width = std::min({width, ni.width, ni.pixelsPerRow, oi.width, oi.pixelsPerRow, di.width, di.pixelsPerRow});
  height = std::min({height, ni.height, oi.height, di.height});
  const vkCrossfadeBlock b{oi.pixels, ni.pixels, di.pixels, oi.pixelsPerRow, ni.pixelsPerRow, di.pixelsPerRow,
                           width, height, level, di.format};
  CrossfadePixels32(&b);
  return 0;
}

int32_t CopyBitMapRect(const vkBitMap* src, const vkPlane* srcMask, const vkPlane* srcAlpha, int32_t x, int32_t y,
                       int32_t width, int32_t height, vkBitMap** outBitMap, vkPlane** outMask, vkPlane** outAlpha) {
  // Unlike scaling, an empty size is a usage error here.
  if (width < 1 || height < 1) return kErrWrongUsage;
  vkMadeRecords made;
  if (!made.Make(src != nullptr, srcMask != nullptr, srcAlpha != nullptr, width, height, true))
    return kErrOutOfMemory;
  if (src) {
    // A rectangle that runs outside the source is cleared first, so the parts BltBitMap does not
    // reach read as transparent black. A rectangle fully inside is overwritten completely.
    if (!InsideAll(src, nullptr, nullptr, x, y, width, height))
      std::memset(made.bitmap->pixels, 0, size_t(made.bitmap->bytesPerRow) * size_t(height));
    BltBitMap(src, x, y, made.bitmap.get(), 0, 0, width, height);
  }
  // Mode 2 copies the mask bits.
  if (srcMask) BltMaskPlane(srcMask, x, y, made.mask.get(), 0, 0, width, height, 2);
  if (srcAlpha) BltAlphaPlane(srcAlpha, x, y, made.alpha.get(), 0, 0, width, height, 0, 0);
  made.HandOut(outBitMap, outMask, outAlpha);
  return 0;
}

vkPlane* CreateColorKeyMask(const vkBitMap* bitmap, int32_t width, int32_t height, uint32_t key) {
  vkBitMapInfo info{};
  if (!LockForReading(bitmap, &info)) return nullptr;
  // The size must fit the bitmap's usable extent; otherwise the result is null.
  if (width < 1 || height < 1 || width > std::min(info.width, info.pixelsPerRow) || height > info.height)
    return nullptr;
  vkPlane* mask = AllocMaskPlane(width, height, true);
  if (!mask) return nullptr;
  switch (info.bytesPerPixel) {
    case 4:
      // For ARGB32 the low 24 bits are compared and the alpha byte is ignored. Other 32-bit
      // formats compare the high 24 bits.
      ColorKeyToMask32(info.pixels, mask->data, width, height, mask->bytesPerRow, key, info.pixelsPerRow,
                       info.format == PIXFMT_ARGB32 ? 0x00FFFFFFu : 0xFFFFFF00u);
      break;
    case 3: ColorKeyToMask24(info.pixels, mask->data, width, height, mask->bytesPerRow, key, info.pixelsPerRow); break;
    case 2: ColorKeyToMask16(info.pixels, mask->data, width, height, mask->bytesPerRow, key, info.pixelsPerRow); break;
    // Other pixel sizes return the mask all clear.
    default: break;
  }
  UnLockBitMap(&info);
  return mask;
}

// Returns 1024 x the sine of a whole degree, with any integer wrapped into 0..359. For example, 30
// gives 512 and -90 gives -1024.
int32_t ArcSin(int32_t degree) { return AngleTables().sin[size_t(DegreeIndex(degree))]; }
int32_t ArcCos(int32_t degree) { return AngleTables().cos[size_t(DegreeIndex(degree))]; }

int32_t MakeArcPoints(std::vector<int32_t>& points, int32_t rx, int32_t ry, int32_t start, int32_t end) {
  points.clear();
  auto add = [&](int64_t px, int64_t py) {
    points.push_back(ClampToInt32(px));
    points.push_back(ClampToInt32(py));
  };
  auto point = [&](int64_t d) {
    const int32_t i = DegreeIndex(d);
    // The centre is (rx, ry) and the radius is r + ½, computed in 1/2048 steps and truncated
    // toward zero. With rx 100, 0° gives x 200 (100.5 truncated), and 180° gives x 0.
    add(rx + ((2 * int64_t(rx) + 1) * AngleTables().cos[size_t(i)]) / 2048,
        ry + ((2 * int64_t(ry) + 1) * AngleTables().sin[size_t(i)]) / 2048);
  };
  // Past one full turn the outline only repeats itself: the span is bounded
  // to 360 degrees, so huge angles cost no more than a circle.
  const int64_t last = std::min<int64_t>(end, int64_t(start) + 360);
  // This reserves one pair per degree plus two closing pairs. The max keeps the count positive
  // when end lies before start; then only the start point is made.
  points.reserve(size_t(std::max<int64_t>(last - start + 1, 1) + 2) * 2);
  point(start);
  for (int64_t d = int64_t(start) + 1; d <= last; ++d) point(d);
  // Any span other than exactly 0..360 is closed through the centre back to the first point,
  // making a pie slice. The lambda takes the coordinates by value, so growth in push_back cannot
  // disturb them.
  if (!(start == 0 && end == 360)) {
    add(rx, ry);
    add(points[0], points[1]);
  }
  // Returns the number of (x, y) pairs, not integers.
  return int32_t(points.size() / 2);
}

// Emptying the cache frees whatever its entries own.
void FreeImageCache(vkImageCache& cache) { cache.clear(); }
