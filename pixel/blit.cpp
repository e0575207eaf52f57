// The blit front ends: one table of kernels per pixel size, one clip against
// every record a blit reads or writes, and the parameter blocks. Records with
// a pixel size the kernels do not know, or without data, draw nothing.
#include "pixel/blit.h"

#include <algorithm>
#include <cstdio>

#include "pixel/alphakernels.h"
#include "pixel/blitclip.h"
#include "pixel/copykernels.h"

namespace {

// The kernels of one pixel size.
struct vkKernelSet {
  // The kernels take their whole job as one parameter block, except fill, which takes the pixels,
  // pixels per row, x, y, width, height and the pixel value, in the order FillBitMapRect passes
  // them.
  void (*copy)(const vkCopyBlock*);
  void (*mask)(const vkMaskBlitBlock*);
  void (*templ)(const vkTemplateBlock*);
  void (*fill)(void*, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t);
  void (*alphaBitMap)(const vkAlphaBitMapBlock*);
  void (*alphaChannel)(const vkAlphaChannelBlock*);
};

// The initializers follow the field order of vkKernelSet; KernelsFor picks this set for 4 bytes
// per pixel, the next for 3 and the last for 2.
constexpr vkKernelSet kKernels32{BltBitMapRows32,  BltMaskRows32,        BltTemplateRows32,
                                 FillPixelRect32,  BltAlphaBitMapRows32, BltAlphaChannelRows32};
constexpr vkKernelSet kKernels24{BltBitMapRows24,  BltMaskRows24,        BltTemplateRows24,
                                 FillPixelRect24,  BltAlphaBitMapRows24, BltAlphaChannelRows24};
constexpr vkKernelSet kKernels16{BltBitMapRows16,  BltMaskRows16,        BltTemplateRows16,
                                 FillPixelRect16,  BltAlphaBitMapRows16, BltAlphaChannelRows16};

// The kernels for a bitmap, or null when it has no pixels or an unknown size.
const vkKernelSet* KernelsFor(const vkBitMap* b) {
  // A negative row size is refused here because PixelsPerRow and every extent below are derived
  // from it.
  if (!b || !b->pixels || b->bytesPerRow < 0) return nullptr;
  switch (b->bytesPerPixel) {
    case 4: return &kKernels32;
    case 3: return &kKernels24;
    case 2: return &kKernels16;
    default: return nullptr;
  }
}

// Integer division drops a partial pixel at a row's end: 10 bytes per row at 3 bytes per pixel
// gives 3 pixels. It is only reached after KernelsFor has accepted the bitmap, so the divisor is
// 2, 3 or 4.
int32_t PixelsPerRow(const vkBitMap* b) { return b->bytesPerRow / b->bytesPerPixel; }

// How far a bitmap can be addressed: its width, and no further than a row.
int64_t BitMapExtentW(const vkBitMap* b) { return std::min<int64_t>(b->width, PixelsPerRow(b)); }

// The flush puts the line out at once instead of leaving it in the stdout buffer.
void PrintFault(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

// Source and destination both usable and of one pixel size.
bool SamePixelSize(const vkBitMap* src, const vkBitMap* dst) {
  // A null or unusable bitmap on either side makes KernelsFor return null, so this test also
  // covers a null source.
  return KernelsFor(src) && KernelsFor(dst) && src->bytesPerPixel == dst->bytesPerPixel;
}

}  // namespace

void BltBitMap(const vkBitMap* src, int32_t sx, int32_t sy, vkBitMap* dst, int32_t dx, int32_t dy,
               int32_t width, int32_t height) {
  // Returning PrintFault's void result ends the blit after printing.
  if (!dst) return PrintFault("ERROR! BLTBITMAP() CALLED WITH DST=NULL!\n");
  if (!SamePixelSize(src, dst)) return;
  // Only the exact same place is skipped; an overlapping copy within one bitmap at another offset
  // still goes to the kernel.
  if (src == dst && sx == dx && sy == dy) return;  // a rectangle onto itself
  if (!ClipPair(sx, sy, dx, dy, width, height, BitMapExtentW(src), src->height, BitMapExtentW(dst), dst->height))
    return;
  // Row lengths go to the kernel in pixels, not bytes, and both formats are passed along.
  vkCopyBlock b{src->pixels,       dst->pixels, sx, sy, dx, dy, width, height, PixelsPerRow(src),
                PixelsPerRow(dst), 0,           src->format, dst->format};
  KernelsFor(src)->copy(&b);
}

void BltMask(const vkBitMap* src, int32_t sx, int32_t sy, vkBitMap* dst, int32_t dx, int32_t dy,
             int32_t width, int32_t height, const vkPlane* mask) {
  if (!dst) return PrintFault("ERROR! BLTMASK() CALLED WITH DST=NULL!\n");
  if (!SamePixelSize(src, dst) || !mask || !mask->data) return;
  // The mask is read at the source position, so the source is limited by the narrower and shorter
  // of the bitmap and the mask.
  const int64_t srcW = std::min(BitMapExtentW(src), MaskExtentW(mask));
  const int64_t srcH = std::min<int64_t>(src->height, PlaneExtentH(mask));
  if (!ClipPair(sx, sy, dx, dy, width, height, srcW, srcH, BitMapExtentW(dst), dst->height)) return;
  vkMaskBlitBlock b{src->pixels, dst->pixels, mask->data, sx, sy, dx, dy, width, height,
                    PixelsPerRow(src), mask->bytesPerRow, PixelsPerRow(dst)};
  KernelsFor(src)->mask(&b);
}

void BltTemplate(const vkPlane* templ, int32_t tx, int32_t ty, vkBitMap* dst, int32_t dx, int32_t dy,
                 int32_t width, int32_t height, uint32_t rgb) {
  if (!dst) return PrintFault("ERROR! BLTTEMPLATE() CALLED WITH DST=NULL!\n");
  const vkKernelSet* k = KernelsFor(dst);
  if (!k || !templ || !templ->data) return;
  if (!ClipPair(tx, ty, dx, dy, width, height, MaskExtentW(templ), PlaneExtentH(templ), BitMapExtentW(dst),
                dst->height))
    return;
  // The colour is turned into a pixel of the destination's format once, here, rather than per
  // pixel.
  vkTemplateBlock b{templ->data, dst->pixels, tx, ty, dx, dy, width, height, templ->bytesPerRow,
                    PixelsPerRow(dst), RGBToPixel(rgb, dst->format)};
  k->templ(&b);
}

void FillBitMapRect(vkBitMap* bitmap, uint32_t rgb, int32_t x, int32_t y, int32_t width, int32_t height) {
  const vkKernelSet* k = KernelsFor(bitmap);
  // A null bitmap makes KernelsFor return null, so the || stops before ClipRect reads its width
  // and height.
  if (!k || !ClipRect(x, y, width, height, BitMapExtentW(bitmap), bitmap->height)) return;
  k->fill(bitmap->pixels, PixelsPerRow(bitmap), x, y, width, height, RGBToPixel(rgb, bitmap->format));
}

void BltAlphaBitMap(const vkBitMap* src, int32_t sx, int32_t sy, vkBitMap* dst, int32_t dx, int32_t dy,
                    int32_t width, int32_t height, const vkPlane* alpha, int32_t level, const vkDestShape* shape) {
  if (!dst) return PrintFault("ERROR! BLTALPHABITMAP() CALLED WITH DST=NULL!\n");
  if (!SamePixelSize(src, dst) || !alpha || !alpha->data) return;
  // The alpha plane is measured with ByteExtentW, while the mask planes above are measured with
  // MaskExtentW.
  const int64_t srcW = std::min(BitMapExtentW(src), ByteExtentW(alpha));
  const int64_t srcH = std::min<int64_t>(src->height, PlaneExtentH(alpha));
  if (!ClipPair(sx, sy, dx, dy, width, height, srcW, srcH, BitMapExtentW(dst), dst->height)) return;
  // The alpha plane is addressed at the same (sx, sy) as the source, and level is forced into
  // 0..255.
  vkAlphaBitMapBlock b{src->pixels, sx, sy, sx, sy, PixelsPerRow(src), dst->pixels, dx, dy, PixelsPerRow(dst),
                       width, height, alpha->data, alpha->bytesPerRow, src->format, std::clamp(level, 0, 255)};
  if (shape) {
    // Nothing is drawn off the shape: the rectangle is cut to it.
    const vkPlane* p = shape->plane;
    if (!p || !p->data || p->bytesPerRow < 0) return;
    // The shape's box and the clipped rectangle are intersected in 64 bits so that dx + width
    // cannot overflow. For example, dx 10, width 20 and shape x 15 with 30 pixels give x1 15 and
    // x2 30. Source and alpha then move by 5, the width becomes 15 and clipX is 0.
    const int64_t x1 = std::max<int64_t>(dx, shape->x), y1 = std::max<int64_t>(dy, shape->y);
    const int64_t x2 = std::min(int64_t(dx) + width, shape->x + MaskExtentW(p));
    const int64_t y2 = std::min(int64_t(dy) + height, shape->y + PlaneExtentH(p));
    // A shape that misses the rectangle draws nothing at all.
    if (x2 <= x1 || y2 <= y1) return;
    const int32_t cx = int32_t(x1 - dx), cy = int32_t(y1 - dy);
    b.srcX = b.alphaX = sx + cx, b.srcY = b.alphaY = sy + cy, b.dstX = int32_t(x1), b.dstY = int32_t(y1);
    b.width = int32_t(x2 - x1), b.height = int32_t(y2 - y1);
    b.clip = p->data, b.clipBytesPerRow = p->bytesPerRow;
    b.clipX = int32_t(x1 - shape->x), b.clipY = int32_t(y1 - shape->y);
  }
  KernelsFor(src)->alphaBitMap(&b);
}

void BltAlphaChannel(const vkPlane* alpha, int32_t sx, int32_t sy, vkBitMap* dst, int32_t dx, int32_t dy,
                     int32_t width, int32_t height, const vkAlphaChannelPaint& paint) {
  if (!dst) return PrintFault("ERROR! BLTALPHACHANNEL() CALLED WITH DST=NULL!\n");
  const vkKernelSet* k = KernelsFor(dst);
  if (!k || !alpha || !alpha->data) return;
  // Modes 2 and 3 write the destination's alpha; mode 3 weighs by coverage.
  if ((paint.mode == 2 || paint.mode == 3) && (!paint.dstAlpha || !paint.dstAlpha->data)) return;
  if (paint.mode == 3 && !paint.coverage) return;
  // The source area starts as the alpha plane and is narrowed by the source bitmap and the
  // coverage row length, since all three are read at (sx, sy).
  int64_t srcW = ByteExtentW(alpha), srcH = PlaneExtentH(alpha);
  if (paint.src) {
    if (!SamePixelSize(paint.src, dst)) return;
    srcW = std::min(srcW, BitMapExtentW(paint.src)), srcH = std::min<int64_t>(srcH, paint.src->height);
  }
  if (paint.coverage) srcW = std::min<int64_t>(srcW, paint.coveragePerRow);
  int64_t dstW = BitMapExtentW(dst), dstH = dst->height;
  // A given destination alpha plane limits the drawn area even in modes that do not write it.
  if (paint.dstAlpha && paint.dstAlpha->data)
    dstW = std::min(dstW, ByteExtentW(paint.dstAlpha)), dstH = std::min(dstH, PlaneExtentH(paint.dstAlpha));
  if (!ClipPair(sx, sy, dx, dy, width, height, srcW, srcH, dstW, dstH)) return;
  // 24-bit colours are taken as 0xRRGGBB by their kernel.
  const uint32_t colour = dst->bytesPerPixel == 3 ? paint.rgb : RGBToPixel(paint.rgb, dst->format);
  // Value-initialising leaves the source and destination-alpha pointers null when paint gives
  // none.
  vkAlphaChannelBlock b{};
  b.srcX = sx, b.srcY = sy;
  b.dstPixels = dst->pixels, b.dstX = dx, b.dstY = dy, b.dstPixelsPerRow = PixelsPerRow(dst);
  b.width = width, b.height = height;
  b.alpha = alpha->data, b.alphaBytesPerRow = alpha->bytesPerRow;
  if (paint.dstAlpha) b.dstAlpha = paint.dstAlpha->data, b.dstAlphaBytesPerRow = paint.dstAlpha->bytesPerRow;
  b.format = dst->format, b.colour = colour, b.mode = paint.mode, b.factor = paint.factor;
  b.coverage = paint.coverage, b.coveragePerRow = paint.coveragePerRow;
  if (paint.src) b.srcPixels = paint.src->pixels, b.srcPixelsPerRow = PixelsPerRow(paint.src);
  // Only where the platform offers the plain blend in hardware (never here).
  if (paint.mode == 1 && !paint.dstAlpha && !paint.src && (GetBlitCapabilities(1) & 1))
    return BltAlphaChannelAccelerated(&b);
  k->alphaChannel(&b);
}

void BltAlphaPlane(const vkPlane* src, int32_t sx, int32_t sy, vkPlane* dst, int32_t dx, int32_t dy,
                   int32_t width, int32_t height, int32_t mode, int32_t factor) {
  // Planes are measured with ByteExtentW on both sides, one byte per pixel.
  if (!src || !dst || !src->data || !dst->data) return;
  if (!ClipPair(sx, sy, dx, dy, width, height, ByteExtentW(src), PlaneExtentH(src), ByteExtentW(dst),
                PlaneExtentH(dst)))
    return;
  vkAlphaPlaneBlock b{src->data, sx, sy, dst->data, dx, dy, width, height, src->bytesPerRow, dst->bytesPerRow,
                      mode, factor};
  BltAlphaPlaneRows(&b);
}

bool ClipToSizes(int32_t& sx, int32_t& sy, int32_t& dx, int32_t& dy, int32_t& width, int32_t& height,
                 int32_t srcW, int32_t srcH, int32_t dstW, int32_t dstH) {
  auto axis = [](int32_t& s, int32_t& d, int32_t& n, int32_t sLimit, int32_t dLimit) {
    // The lambda works in 64 bits so that shifting by a negative destination origin and the limit
    // subtractions cannot overflow. For example, s 5, d -3, n 10 with limits 20 and 8 gives s 8, d
    // 0 and n min(7, 12, 8) = 7.
    int64_t s2 = s, d2 = d, n2 = n;
    if (d2 < 0) s2 -= d2, n2 += d2, d2 = 0;
    n2 = std::min<int64_t>({n2, int64_t(sLimit) - s2, int64_t(dLimit) - d2});
    // Moving the source origin along can push it past the 32-bit range, which is refused like an
    // empty rectangle.
    if (n2 < 1 || s2 > INT32_MAX) return false;
    s = int32_t(s2), d = int32_t(d2), n = int32_t(n2);
    return true;
  };
  // Short-circuiting leaves the vertical values untouched when the horizontal axis is empty.
  return axis(sx, dx, width, srcW, dstW) && axis(sy, dy, height, srcH, dstH);
}

void ClipBltAlphaPlane(const vkPlane* src, int32_t sx, int32_t sy, vkPlane* dst, int32_t dx, int32_t dy,
                       int32_t width, int32_t height, int32_t mode, int32_t factor, int32_t srcW,
                       int32_t srcH, int32_t dstW, int32_t dstH) {
  // BltAlphaPlane clips once more against the planes' own extents, so sizes larger than the planes
  // cannot reach outside them.
  if (ClipToSizes(sx, sy, dx, dy, width, height, srcW, srcH, dstW, dstH))
    BltAlphaPlane(src, sx, sy, dst, dx, dy, width, height, mode, factor);
}

void ClipBltAlphaChannel(const vkPlane* alpha, int32_t sx, int32_t sy, vkBitMap* dst, int32_t dx, int32_t dy,
                         int32_t width, int32_t height, const vkAlphaChannelPaint& paint, int32_t srcW,
                         int32_t srcH, int32_t dstW, int32_t dstH) {
  // A null destination skips the clipping and goes straight to BltAlphaChannel, which prints its
  // "ERROR!" line.
  if (!dst || ClipToSizes(sx, sy, dx, dy, width, height, srcW, srcH, dstW, dstH))
    BltAlphaChannel(alpha, sx, sy, dst, dx, dy, width, height, paint);
}

void AlphaToMaskPlane(const vkPlane* alpha, int32_t ax, int32_t ay, vkPlane* mask, int32_t mx, int32_t my,
                      int32_t width, int32_t height, int32_t mode) {
  if (!alpha || !mask || !alpha->data || !mask->data) return;
  // The alpha plane is measured with ByteExtentW and the mask with MaskExtentW. The rectangle is
  // cut to fit both before it is packed into r for ApplyAlphaToMask.
  if (!ClipPair(ax, ay, mx, my, width, height, ByteExtentW(alpha), PlaneExtentH(alpha), MaskExtentW(mask),
                PlaneExtentH(mask)))
    return;
  const vkAlphaMaskRect r{ax, ay, mx, my, width, height};
  ApplyAlphaToMask(alpha->data, mask->data, alpha->bytesPerRow, mask->bytesPerRow, mode, &r);
}
