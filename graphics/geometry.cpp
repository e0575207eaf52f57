// Rectangle and polygon geometry over the pixel engine's planes. Everything
// is computed in 64 bits or doubles and saturated on the way back, so no
// size a script can ask for overflows.
#include "graphics/geometry.h"

#include <algorithm>
#include <cmath>

#include "base/errorcodes.h"
#include "base/numconv.h"
#include "base/requestsize.h"
#include "pixel/bitmapops.h"
#include "pixel/blit.h"
#include "pixel/blitclip.h"

namespace {

// Clamps a 64-bit result back into the int32 range instead of letting it wrap, so an offset added
// to a coordinate near the limit stops at INT32_MAX or INT32_MIN.
int32_t Saturate(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// True when [m] only scales, by positive factors.
bool IsPureScale(const double m[4]) { return m[1] == 0.0 && m[2] == 0.0 && m[0] > 0.0 && m[3] > 0.0; }

// A region's place and size multiplied by fx and fy (sizes at least 1).
struct vkRegionBox {
  int32_t x, y, width, height;
  // Position and size are each multiplied and converted on their own; only width and height are
  // raised to 1, so a tiny factor never yields an empty box, while x and y may round to any value,
  // negative ones included.
  vkRegionBox Scaled(double fx, double fy) const {
    return {vkDoubleToInt32(x * fx), vkDoubleToInt32(y * fy), std::max(1, vkDoubleToInt32(width * fx)),
            std::max(1, vkDoubleToInt32(height * fy))};
  }
};

// Multiplies position and size of [r] by fx and fy (sizes at least 1) and
// scales its mask to the new size. False when out of memory.
bool ScaleRegion(vkClipRegion& r, double fx, double fy) {
  // Only the box is computed here; r.width and r.height keep their old values until the mask is
  // rescaled, because ScaleBitMap takes the old size as its source dimensions.
  const vkRegionBox box = vkRegionBox{r.x, r.y, r.width, r.height}.Scaled(fx, fy);
  const int32_t w = box.width, h = box.height;
  r.x = box.x, r.y = box.y;
  // The mask is resampled only when the size really changes; a factor that rounds back to the same
  // size leaves it untouched. On failure the old mask and size stay, although x and y have already
  // moved.
  if (r.mask && (w != r.width || h != r.height)) {
    vkScaleTables tables;
    vkPlane* scaled = nullptr;
    if (ScaleBitMap(tables, nullptr, r.mask.get(), nullptr, 0, 0, nullptr, r.width, r.height, w, h, false, nullptr,
                    &scaled, nullptr) != 0)
      return false;
    r.mask.reset(scaled);
  }
  r.width = w, r.height = h;
  return true;
}

}  // namespace

// The corners sit at pixel positions 0 and width-1, which is why one is added back to each span.
// Example: width 10, m = {2, 0, 0, 2}, anchor 0: the far corner maps to 18 and minX is 0, so the
// width is 19.
vkBounds GetTransformedBounds(int32_t x, int32_t y, int32_t width, int32_t height, double anchorX, double anchorY,
                              const double m[4]) {
  // The anchor fraction becomes a pixel offset (anchorX 0.5 on a width of 10 gives 5); each corner
  // is transformed relative to it and then shifted back by it.
  const double ax = anchorX * width, ay = anchorY * height;
  const double cx[4] = {0, double(width) - 1, 0, double(width) - 1};
  const double cy[4] = {0, 0, double(height) - 1, double(height) - 1};
  double minX = 100000.0, minY = 100000.0, maxX = -100000.0, maxY = -100000.0;
  for (int i = 0; i < 4; ++i) {
    const double dx = cx[i] - ax, dy = cy[i] - ay;
    const double tx = ax + m[0] * dx + m[2] * dy, ty = ay + m[1] * dx + m[3] * dy;
    minX = std::min(minX, tx), maxX = std::max(maxX, tx);
    minY = std::min(minY, ty), maxY = std::max(maxY, ty);
  }
  vkBounds b;
  // minX is relative to the rectangle's own origin, so x is added to it in 64 bits and the sum is
  // saturated.
  b.x = Saturate(int64_t(x) + vkDoubleToInt32(minX));
  b.y = Saturate(int64_t(y) + vkDoubleToInt32(minY));
  b.width = vkDoubleToInt32(maxX - minX + 1);
  b.height = vkDoubleToInt32(maxY - minY + 1);
  return b;
}

bool ClipBltRects(const vkClipRegion* clip, int32_t& sx, int32_t& sy, int32_t& dx, int32_t& dy, int32_t& width,
                  int32_t& height, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                  bool useClip) {
  // A negative source origin rejects the blit outright; only the destination side is ever cut.
  if (sx < 0 || sy < 0) return false;
  const bool region = clip && useClip;
  // One axis: cut at the low edge, then to the source and the bound.
  auto axis = [](int32_t& s, int32_t& d, int32_t& n, int64_t low, int64_t srcLimit, int64_t bound) {
    int64_t s2 = s, d2 = d, n2 = n;
    // Example: s 5, d -3, n 10, low 0, srcLimit 12, bound 4: d moves up to 0, s to 8 and n to 7;
    // the next line then gives n = min(7, 12 - 8, 4 - 0) = 4.
    if (d2 < low) s2 += low - d2, n2 -= low - d2, d2 = low;
    n2 = std::min({n2, srcLimit - s2, bound - d2});
    if (n2 < 1) return false;
    s = int32_t(s2), d = int32_t(d2), n = int32_t(n2);
    return true;
  };
  // Without a region the low edges are 0 and the bounds are the destination size.
  const int64_t lowX = region ? clip->x : 0, lowY = region ? clip->y : 0;
  int64_t boundX = dstWidth, boundY = dstHeight;
  if (region) {
    // The right and bottom edges are summed in 64 bits, so a region near INT32_MAX cannot wrap
    // into a small bound.
    boundX = std::min<int64_t>(boundX, int64_t(clip->x) + clip->width);
    boundY = std::min<int64_t>(boundY, int64_t(clip->y) + clip->height);
    // A shape smaller than its rectangle bounds the blit too.
    if (clip->mask) {
      boundX = std::min(boundX, clip->x + MaskExtentW(clip->mask.get()));
      boundY = std::min(boundY, clip->y + PlaneExtentH(clip->mask.get()));
    }
  }
  // Works on copies, so the caller's values change only when both axes leave something to draw; a
  // rejected blit keeps its arguments.
  int32_t sx2 = sx, sy2 = sy, dx2 = dx, dy2 = dy, w = width, h = height;
  if (!axis(sx2, dx2, w, lowX, srcWidth, boundX) || !axis(sy2, dy2, h, lowY, srcHeight, boundY)) return false;
  sx = sx2, sy = sy2, dx = dx2, dy = dy2, width = w, height = h;
  return true;
}

int32_t ClipMaskRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height, const vkPlane* mask,
                     bool copyAlways, vkPlanePtr& out) {
  // Example: x -3 and width 10 give cutX 3, then x 0 and width 7, and the new mask starts at
  // column 3 of the given one.
  const int64_t cutX = x < 0 ? -int64_t(x) : 0, cutY = y < 0 ? -int64_t(y) : 0;
  x = int32_t(x + cutX), y = int32_t(y + cutY);
  width = Saturate(width - cutX), height = Saturate(height - cutY);
  // Without a mask, or once nothing remains, the result is success with [out] untouched; the
  // caller has to check width and height itself.
  if (!mask || width < 1 || height < 1) return 0;
  if (cutX == 0 && cutY == 0 && !copyAlways) return 0;
  vkPlanePtr made(AllocMaskPlane(width, height, true));
  if (!made) return kErrOutOfMemory;
  BltMaskPlane(mask, int32_t(cutX), int32_t(cutY), made.get(), 0, 0, width, height, 2);
  out = std::move(made);
  return 0;
}

int32_t ClipPolygonEdge(int32_t count, const std::vector<int32_t>& in, std::vector<int32_t>& out, int32_t boundary,
                        int32_t kind) {
  out.clear();
  // [in] must hold count + 1 pairs; a short vector or an unknown kind gives 0 and an empty [out].
  if (count < 1 || in.size() < size_t(count + 1) * 2 || kind < 0 || kind > 3) return 0;
  const bool vertical = kind == kKeepRightOf || kind == kKeepLeftOf;
  auto inside = [&](int32_t px, int32_t py) {
    switch (kind) {
      case kKeepRightOf: return px >= boundary;
      case kKeepBelow: return py >= boundary;
      case kKeepLeftOf: return px <= boundary;
      default: return py <= boundary;
    }
  };
  auto crossing = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (vertical) {
      // x2 - x1 is never zero here: endpoints on opposite sides of an x boundary differ in x. The
      // same holds for y in the other branch.
      const double slope = double(y2 - y1) / double(x2 - x1);
      out.push_back(boundary);
      out.push_back(vkDoubleToInt32(y1 + slope * (double(boundary) - x1)));
    } else {
      const double slope = double(x2 - x1) / double(y2 - y1);
      out.push_back(vkDoubleToInt32(x1 + slope * (double(boundary) - y1)));
      out.push_back(boundary);
    }
  };
  // Each edge from the vertex before to the vertex at i, so the result
  // starts where the polygon does.
  for (int32_t i = 0; i < count; ++i) {
    // Example: square (0,0), (10,0), (10,10), (0,10) with kKeepRightOf at 5: the first edge adds
    // nothing, the second adds (5,0) and (10,0), the third (10,10), the fourth (5,10), so 4 is
    // returned.
    const size_t prev = size_t(i == 0 ? count - 1 : i - 1) * 2, cur = size_t(i) * 2;
    const int32_t x1 = in[prev], y1 = in[prev + 1], x2 = in[cur], y2 = in[cur + 1];
    const bool in1 = inside(x1, y1), in2 = inside(x2, y2);
    // The crossing is pushed before the inside endpoint, so the order around the polygon is kept;
    // an edge leaving the kept side adds only its crossing.
    if (in1 != in2) crossing(x1, y1, x2, y2);
    if (in2) out.push_back(x2), out.push_back(y2);
  }
  const int32_t n = int32_t(out.size() / 2);
  // The first pair is repeated to close the polygon as the input is closed; the returned count
  // leaves it out, so the result can be fed straight into the next boundary.
  if (n > 0) out.push_back(out[0]), out.push_back(out[1]);
  return n;
}

std::unique_ptr<vkClipRegion> TransformClipRegion(const vkClipRegion& region, double anchorX, double anchorY,
                                                  const double m[4], const double* displayScale) {
  // An empty source region gives null before anything is allocated.
  if (region.width < 1 || region.height < 1) return nullptr;
  auto r = std::make_unique<vkClipRegion>();
  r->temporary = true;
  r->x = region.x, r->y = region.y, r->width = region.width, r->height = region.height;
  if (IsPureScale(m)) {
    if (region.mask) {
      // The mask is copied first because ScaleRegion replaces the region's mask in place, and the
      // source region must keep its own.
      r->mask.reset(CopyMaskPlane(region.mask.get(), region.width, region.height));
      if (!r->mask) return nullptr;
    }
    if (!ScaleRegion(*r, m[0], m[3])) return nullptr;
  } else {
    // For any other matrix the position comes from the corner box; a shaped region then takes its
    // size from what TransformBitMap returns, a plain one from that box.
    const vkBounds b = GetTransformedBounds(region.x, region.y, region.width, region.height, anchorX, anchorY, m);
    r->x = b.x, r->y = b.y;
    if (region.mask) {
      vkPlane* made = nullptr;
      int32_t w = 0, h = 0;
      if (TransformBitMap(nullptr, region.mask.get(), nullptr, 0, 0, region.width, region.height, m, false,
                          nullptr, &made, nullptr, &w, &h) != 0)
        return nullptr;
      r->mask.reset(made);
      r->width = w, r->height = h;
    } else {
      // A plain region whose box collapses gives null.
      if (b.width < 1 || b.height < 1) return nullptr;
      r->width = b.width, r->height = b.height;
      r->mask.reset(AllocMaskPlane(b.width, b.height, true));
      if (!r->mask) return nullptr;
      // The four corner pixels in order around the rectangle, relative to
      // the box.
      const double ax = anchorX * region.width, ay = anchorY * region.height;
      const double cx[4] = {0, double(region.width) - 1, double(region.width) - 1, 0};
      const double cy[4] = {0, 0, double(region.height) - 1, double(region.height) - 1};
      int32_t points[8], scratch[4];
      for (int i = 0; i < 4; ++i) {
        const double dx = cx[i] - ax, dy = cy[i] - ay;
        // Corners are made relative to the box origin (b.x, b.y), so the polygon lands inside the
        // freshly allocated mask; Saturate keeps the 64-bit sums in range.
        points[i * 2] = Saturate(int64_t(region.x) + vkDoubleToInt32(ax + m[0] * dx + m[2] * dy) - b.x);
        points[i * 2 + 1] = Saturate(int64_t(region.y) + vkDoubleToInt32(ay + m[1] * dx + m[3] * dy) - b.y);
      }
      FillMaskPolygon(r->mask.get(), points, 4, scratch);
    }
  }
  // The display scale is applied after the transform, to the already transformed box and mask.
  if (displayScale && !ScaleRegion(*r, displayScale[0], displayScale[1])) return nullptr;
  vkPlanePtr cut;
  // Cuts a negative position; with copyAlways false, cut receives a mask only when something was
  // cut, otherwise the current mask stays.
  if (ClipMaskRect(r->x, r->y, r->width, r->height, r->mask.get(), false, cut) != 0) return nullptr;
  // A region lying wholly left of or above the origin gives null.
  if (r->width < 1 || r->height < 1) return nullptr;
  if (cut) r->mask = std::move(cut);
  // The row pitch is taken from whichever mask survived the steps above.
  if (r->mask) r->maskBytesPerRow = r->mask->bytesPerRow;
  return r;
}

uint64_t TransformedClipRegionBytes(const vkClipRegion& region, double anchorX, double anchorY, const double m[4],
                                    const double* displayScale) {
  // Follows TransformClipRegion step by step without allocating; each Add stands for one mask that
  // function would make. An empty region costs 0, as it gives null there.
  if (region.width < 1 || region.height < 1) return 0;
  vkRequestTally tally;
  vkRegionBox box{region.x, region.y, region.width, region.height};
  bool shaped = region.mask != nullptr;
  // A new mask whenever a shaped region changes size, as TransformClipRegion makes them.
  auto scale = [&](double fx, double fy) {
    const vkRegionBox next = box.Scaled(fx, fy);
    if (shaped && (next.width != box.width || next.height != box.height))
      tally.Add(NewMaskBytes(next.width, next.height));
    box = next;
  };
  if (IsPureScale(m)) {
    // Under a pure scale a shaped region costs one copy here, and scale() adds a second mask only
    // if the size changes.
    if (shaped) tally.Add(NewMaskBytes(box.width, box.height));
    scale(m[0], m[3]);
  } else {
    const vkBounds b = GetTransformedBounds(region.x, region.y, region.width, region.height, anchorX, anchorY, m);
    box = {b.x, b.y, b.width, b.height};
    // A shaped region takes its size from GetTransformedSize rather than from the corner box; a
    // plain one keeps the box size.
    if (shaped) GetTransformedSize(m, region.width, region.height, &box.width, &box.height, nullptr, nullptr);
    // After a matrix that is not a pure scale every region carries a mask, so display scaling and
    // the cut below count mask bytes for plain regions too.
    shaped = true;
    tally.Add(NewMaskBytes(box.width, box.height));
  }
  if (displayScale) scale(displayScale[0], displayScale[1]);
  // The part right of and below the target's edges, copied.
  if (shaped && (box.x < 0 || box.y < 0))
    tally.Add(NewMaskBytes(int64_t(box.width) + std::min(box.x, 0), int64_t(box.height) + std::min(box.y, 0)));
  return tally.total();
}

void ApplyAlphaToMaskRect(const vkPlane* alpha, int32_t ax, int32_t ay, vkPlane* mask, int32_t mx, int32_t my,
                          int32_t width, int32_t height, int32_t mode) {
  AlphaToMaskPlane(alpha, ax, ay, mask, mx, my, width, height, mode);
}
