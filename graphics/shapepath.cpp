// Shape paths: the draw style's ranges, the angle tables, arcs sampled from
// them, the closed outlines of boxes, rounded boxes, curves, pies and
// polygons, the mitred outline of an edge, point tables read from scripts,
// transformed point lists and segments cut to a range.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/numconv.h"
#include "engine/vmapi.h"
#include "graphics/shapes.h"

namespace {

// Radians per degree, used to fill the angle tables once.
constexpr double kDegree = 0.017453292519943295;
// Limit on the points a script table may give when no count is passed; the 1000th point is refused
// with kErrInternalLimit.
constexpr int32_t kMaxVertices = 999;

// Floors a value in 16.16 fixed point (rounded to the nearest unit) to a
// whole pixel; values beyond any target are held at a bound.
double FixedFloor(double v) {
  // The value rounded to 1/65536 first, so that 2.9999999 becomes 3 and not 2. The arithmetic
  // shift floors, so -0.5 gives -1. A NaN fails the first test and, like anything below -9e15,
  // becomes -1e11.
  const double f = std::nearbyint(v * 65536.0);
  if (!(f > -9.0e15)) return -1.0e11;
  if (f > 9.0e15) return 1.0e11;
  return double(int64_t(f) >> 16);
}

// Brings [v] into 0..359.
int64_t Mod360(int64_t v) { return ((v % 360) + 360) % 360; }

}  // namespace

// Repairs the draw style in place so later steps can index tables and size planes without checks.
// The edge and shadow sizes are held to 1..64, an outline is at least one pixel, a shadow
// direction outside 0..7 becomes 3 (down-right in kShadowDX/kShadowDY), and an unknown fill style
// becomes FILLNONE.
void ClampFormStyle(vkDrawState* s) {
  if (s->outlineThickness < 1) s->outlineThickness = 1;
  s->edgeSize = std::clamp(s->edgeSize, 1, 64);
  s->shadowSize = std::clamp(s->shadowSize, 1, 64);
  if (uint32_t(s->shadowDir) > 7) s->shadowDir = 3;
  if (uint32_t(s->fillStyle) > 3) s->fillStyle = FILLNONE;
}

// Builds the shared drawing library on first use and keeps it in the graphics state. Each later
// call returns the same object, so its tables and reserved path buffers are reused by every shape.
vkDrawLib& DrawLib(vkGraphicsState& gs) {
  if (!gs.draw) {
    auto lib = std::make_shared<vkDrawLib>();
    // Entries 0..360 are filled, so an angle of exactly 360 is read without wrapping. The sine
    // table holds sin(360 - k), which is -sin(k): with y growing down the screen, a growing
    // sampler angle turns counter-clockwise.
    for (int32_t k = 360; k >= 0; k--) {
      lib->cosTable[size_t(k)] = std::cos(k * kDegree);
      lib->sinTable[size_t(k)] = std::sin((360 - k) * kDegree);
    }
    // Each path buffer reserves room for the largest vertex table plus its closing point.
    for (auto* v : {&lib->mainPath, &lib->edgePath, &lib->scratch}) v->reserve(1001);
    gs.draw = std::move(lib);
  }
  return *gs.draw;
}

// The angle step for a curve of radius r: coarser for tiny curves, where finer steps would only
// repeat pixels. A radius of 10 gives 18 degrees, so a full turn takes 20 samples.
int32_t CurveStep(int32_t r) {
  if (r <= 2) return 90;
  if (r <= 9) return 30;
  if (r <= 14) return 18;
  return 5;
}

// Appends points of the ellipse arc from start32 to end32 (sampler degrees, in either order) to
// out and returns how many were added, at least 2. With bounds, it also reports the box of the
// whole ellipse at the same step, whatever the arc's span. Each point is mapped through m, when
// given, and floored to whole pixels.
int32_t GenerateArcPoints(const vkDrawLib& lib, double cx, double cy, double rx, double ry, const double* m,
                          double ax, double ay, int32_t start32, int32_t end32, int32_t step, bool centre,
                          std::array<double, 4>* bounds, std::vector<vkPoint>& out) {
  int64_t start = start32, end = end32;
  // The angles are normalized so that start lies in 0..359 and end keeps its distance from it:
  // -90..0 becomes 270..360. A span over one turn becomes the full 0..360.
  if (start > end) std::swap(start, end);
  if (end - start > 360) {
    start = 0, end = 360;
  } else {
    const int64_t shift = start - Mod360(start);
    start -= shift, end -= shift;
  }
  step = std::max(step, 1);
  // Mapping about the anchor instead of the centre moves every point by
  // (I - M)(anchor - centre).
  double offX = 0, offY = 0;
  if (m) {
    const double dx = ax - cx, dy = ay - cy;
    offX = dx - (m[0] * dx + m[2] * dy);
    offY = dy - (m[1] * dx + m[3] * dy);
  }
  auto at = [&](int64_t angle) {
    const size_t k = size_t(Mod360(angle));
    double vx = rx * lib.cosTable[k], vy = ry * lib.sinTable[k];
    if (m) {
      const double x = m[0] * vx + m[2] * vy, y = m[1] * vx + m[3] * vy;
      vx = x, vy = y;
    }
    return vkPoint{FixedFloor(cx + vx + offX), FixedFloor(cy + vy + offY)};
  };
  if (bounds) {
    std::array<double, 4> b{100000, 100000, -100000, -100000};
    for (int64_t k = 0; k < 360 + step; k += step) {
      const vkPoint p = at(std::min<int64_t>(k, 360));
      b[0] = std::min(b[0], p.x), b[1] = std::min(b[1], p.y);
      b[2] = std::max(b[2], p.x), b[3] = std::max(b[3], p.y);
    }
    *bounds = b;
  }
  const size_t first = out.size();
  // Stepping goes one step past the end and clamps it, so the end angle is always sampled even
  // when the span is not a multiple of step. A point equal to the previous one is dropped, which
  // keeps small arcs from piling up duplicates.
  for (int64_t k = start; k < end + step; k += step) {
    const vkPoint p = at(std::min(k, end));
    if (out.size() > first && out.back().x == p.x && out.back().y == p.y) continue;
    out.push_back(p);
  }
  // A partial arc gets the centre appended, which turns it into a pie; a full turn gets none.
  if (centre && end - start < 360) out.push_back({FixedFloor(cx + offX), FixedFloor(cy + offY)});
  while (out.size() - first < 2) out.push_back(out.back());
  return int32_t(out.size() - first);
}

namespace {

// Appends the first point when the path does not already end on it, so every outline handed to the
// rasterizer is closed.
void ClosePath(std::vector<vkPoint>& out) {
  if (!out.empty() && (out.back().x != out.front().x || out.back().y != out.front().y)) out.push_back(out.front());
}

}  // namespace

// Fills out with the outline of the shape rq asks for, laid out in a w x h box starting at 0, 0,
// and returns the number of points (0 for a type it does not build). Curves and rounded boxes are
// mapped through m while they are sampled. Plain boxes and polygons are never mapped here; the
// caller does that.
int32_t BuildShapePath(const vkDrawLib& lib, const vkShapeRequest& rq, int32_t w, int32_t h, const double* m,
                       double ax, double ay, std::array<double, 4>* bounds, std::vector<vkPoint>& out) {
  out.clear();
  switch (rq.type) {
    case kShapeBox: {
      if (rq.roundlevel == 0) {
        // The sides of the box are the pixel rows and columns 0 and w-1 / h-1, so a 10 x 5 box
        // ends at 9, 4.
        out = {{0, 0}, {double(w) - 1, 0}, {double(w) - 1, double(h) - 1}, {0, double(h) - 1}, {0, 0}};
        break;
      }
      // The round level is taken as a percentage of half the shorter side, capped at 100; a
      // negative level counts as 1 percent. For a 100 x 60 box at level 50, the radius is 30 * 0.5
      // = 15 and the step is 5 degrees.
      const double f = rq.roundlevel > 0 ? std::min(rq.roundlevel, 100) / 100.0 : 0.01;
      const int32_t r = int32_t(double(std::min(w, h) / 2) * f);
      const int32_t step = CurveStep(r);
      const double right = double(w) - 1 - r, bottom = double(h) - 1 - r;
      const struct {
        double cx, cy;
        int32_t from, to;
      } corners[4] = {{double(r), double(r), 90, 180},
                      {double(r), bottom, 180, 270},
                      {right, bottom, 270, 360},
                      {right, double(r), 0, 90}};
      // The corners run top-left, bottom-left, bottom-right, top-right, each as a quarter-turn of
      // the sampler. Sampled this way, the outline goes counter-clockwise on screen, and each arc
      // joins the next along a straight side.
      for (const auto& c : corners)
        GenerateArcPoints(lib, c.cx, c.cy, r, r, m, ax, ay, c.from, c.to, step, false, nullptr, out);
      // Here the bounds come from the sampled points themselves, since the four arcs share no
      // single ellipse.
      if (bounds) {
        std::array<double, 4> b{1e300, 1e300, -1e300, -1e300};
        for (const vkPoint& p : out)
          b = {std::min(b[0], p.x), std::min(b[1], p.y), std::max(b[2], p.x), std::max(b[3], p.y)};
        *bounds = b;
      }
      ClosePath(out);
      break;
    }
    case kShapeCircle:
    case kShapeEllipse:
    case kShapeArc: {
      // The centre is the radius itself, so a 21 x 21 request gives radius 10 centred at 10, 10.
      const int32_t rx = w / 2, ry = h / 2;
      const int32_t step = CurveStep(std::min(rx, ry));
      if (rq.type == kShapeArc) {
        // Script angles grow clockwise on screen; the sampler's grow the
        // other way, so the pie runs from -a to -b.
        int64_t a = rq.start, b = rq.end;
        if (rq.clockwise) {
          // Whole turns are added to the end angle (clockwise) or the start angle
          // (counter-clockwise) until the run goes the requested way. For example, 350 to 10
          // clockwise becomes 350 to 370, a span of 20.
          if (b < a) b += (a - b + 359) / 360 * 360;
        } else if (a < b) {
          a += (b - a + 359) / 360 * 360;
        }
        // Clockwise runs down the sampler's angles, the other way up them;
        // a turn or more is the whole ellipse.
        const int64_t span = std::min<int64_t>(std::llabs(b - a), 361);
        // Continuing the example: from is -350 and to is -370. GenerateArcPoints swaps and shifts
        // these to 350..370 and appends the centre for the pie.
        const int64_t from = -Mod360(a), to = rq.clockwise ? from - span : from + span;
        GenerateArcPoints(lib, rx, ry, rx, ry, m, ax, ay, int32_t(from), int32_t(to), step, true, bounds, out);
      } else {
        GenerateArcPoints(lib, rx, ry, rx, ry, m, ax, ay, 0, 360, step, false, bounds, out);
      }
      ClosePath(out);
      break;
    }
    case kShapePolygon:
      out = rq.points;
      break;
    default:
      return 0;
  }
  return int32_t(out.size());
}

// Writes into out the closed outline that lies e outside the polygon in, with one mitred point per
// distinct vertex. Repeated and closing points are ignored first. With fewer than three vertices
// left, or any vertex where two sides run nearly straight on, out is the input's rounded bounding
// box grown by e on every side.
void OffsetPolygon(const std::vector<vkPoint>& in, double e, std::vector<vkPoint>& out) {
  out.clear();
  std::vector<vkPoint> v;
  for (const vkPoint& p : in)
    if (v.empty() || p.x != v.back().x || p.y != v.back().y) v.push_back(p);
  while (v.size() > 1 && v.back().x == v.front().x && v.back().y == v.front().y) v.pop_back();

  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  if (!in.empty()) {
    minX = maxX = std::nearbyint(in[0].x), minY = maxY = std::nearbyint(in[0].y);
    for (const vkPoint& p : in) {
      minX = std::min(minX, std::nearbyint(p.x)), maxX = std::max(maxX, std::nearbyint(p.x));
      minY = std::min(minY, std::nearbyint(p.y)), maxY = std::max(maxY, std::nearbyint(p.y));
    }
  }
  auto box = [&] {
    out = {{minX - e, minY - e}, {maxX + e, minY - e}, {maxX + e, maxY + e}, {minX - e, maxY + e}, {minX - e, minY - e}};
  };
  const size_t n = v.size();
  if (n < 3) return box();
  // The sign of the shoelace sum tells which way the polygon winds. That sign, held in side, turns
  // the side directions into normals that point outward for either winding.
  double area = 0;
  for (size_t i = 0; i < n; i++) area += v[i].x * v[(i + 1) % n].y - v[(i + 1) % n].x * v[i].y;
  const double side = area >= 0 ? 1.0 : -1.0;
  for (size_t i = 0; i < n; i++) {
    const vkPoint& p = v[(i + n - 1) % n];
    const vkPoint& c = v[i];
    const vkPoint& q = v[(i + 1) % n];
    double ux = c.x - p.x, uy = c.y - p.y, wx = c.x - q.x, wy = c.y - q.y;
    const double lu = std::hypot(ux, uy), lw = std::hypot(wx, wy);
    ux /= lu, uy /= lu, wx /= lw, wy /= lw;
    // Near-parallel sides would make the mitre point run off to a great distance, so the whole
    // polygon falls back to the grown box.
    if (std::fabs(ux * wy - uy * wx) < 0.001) return box();
    // Outward normals of the side into the vertex and of the side out of
    // it; the mitre point lies e along both.
    const double n1x = side * uy, n1y = -side * ux;
    const double n2x = -side * wy, n2y = side * wx;
    // The mitre point is (n1 + n2) * e / (1 + n1·n2). At a right angle n1·n2 is 0, so the corner
    // moves e along each axis: a square's corner (0, 0) with e = 4 becomes (-4, -4).
    const double k = e / (1.0 + n1x * n2x + n1y * n2y);
    out.push_back({c.x + (n1x + n2x) * k, c.y + (n1y + n2y) * k});
  }
  out.push_back(out.front());
}

// Reads x, y pairs from the script table at stack index index, at keys 2i and 2i + 1 from 0 up.
// When count is 0, it reads until the first x is nil, with at most kMaxVertices points; otherwise
// it reads exactly count points. Each value is popped after it is read. On success the points are
// closed and shifted so the smallest x and y are 0. The outputs give the inclusive size of the
// rounded coordinates and their smallest rounded x and y. An empty table is kErrWrongUsage, and a
// non-number field is kErrNumberFieldExpected with the points cleared.
int32_t ReadVertexTable(vkState* L, int index, int32_t count, std::vector<vkPoint>* points, int32_t* width,
                        int32_t* height, int32_t* minX, int32_t* minY) {
  std::vector<vkPoint>& pts = *points;
  pts.clear();
  try {
    pts.reserve(size_t(kMaxVertices) + 2);
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  }
  SetErrorText("polygon");
  double smallX = 0, smallY = 0;
  int64_t ix1 = 0, iy1 = 0, ix2 = 0, iy2 = 0;
  for (int32_t i = 0; count == 0 || i < count; i++) {
    double xy[2];
    for (int k = 0; k < 2; k++) {
      vmRawGetI(L, index, 2 * i + k);
      const int type = vmType(L, -1);
      xy[k] = vmToNumber(L, -1);
      vmSetTop(L, -2);
      if (type == VK_TNIL && count == 0 && k == 0) goto done;
      if (type != VK_TNUMBER) {
        pts.clear();
        return kErrNumberFieldExpected;
      }
    }
    if (count == 0 && i >= kMaxVertices) {
      pts.clear();
      return kErrInternalLimit;
    }
    {
      // Size and origin come from the coordinates rounded to int32, while the points themselves
      // keep their fractions. A polygon from 0.4 to 9.6 is therefore 11 pixels wide.
      const int64_t rx = vkDoubleToInt32(std::nearbyint(xy[0])), ry = vkDoubleToInt32(std::nearbyint(xy[1]));
      if (pts.empty()) {
        smallX = xy[0], smallY = xy[1], ix1 = ix2 = rx, iy1 = iy2 = ry;
      } else {
        smallX = std::min(smallX, xy[0]), smallY = std::min(smallY, xy[1]);
        ix1 = std::min(ix1, rx), ix2 = std::max(ix2, rx), iy1 = std::min(iy1, ry), iy2 = std::max(iy2, ry);
      }
      pts.push_back({xy[0], xy[1]});
    }
  }
done:
  if (pts.empty()) return kErrWrongUsage;
  ClosePath(pts);
  for (vkPoint& p : pts) p.x -= smallX, p.y -= smallY;
  *width = int32_t(std::min<int64_t>(ix2 - ix1 + 1, INT32_MAX));
  *height = int32_t(std::min<int64_t>(iy2 - iy1 + 1, INT32_MAX));
  *minX = int32_t(ix1), *minY = int32_t(iy1);
  return 0;
}

// Maps each point about the anchor ax, ay with the 2x2 matrix m, truncating toward zero. It
// reports the bounds of the mapped points as an origin and an inclusive size; with toOrigin, the
// points are also moved so that the origin is 0, 0. An empty list reports size 1 at 0, 0.
void TransformShapePoints(const double m[4], double ax, double ay, std::vector<vkPoint>& points, bool toOrigin,
                          int32_t* minX, int32_t* minY, int32_t* width, int32_t* height) {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  for (size_t i = 0; i < points.size(); i++) {
    vkPoint& p = points[i];
    const double dx = p.x - ax, dy = p.y - ay;
    p.x = std::trunc(ax + m[0] * dx + m[2] * dy);
    p.y = std::trunc(ay + m[1] * dx + m[3] * dy);
    if (i == 0) x1 = x2 = p.x, y1 = y2 = p.y;
    x1 = std::min(x1, p.x), x2 = std::max(x2, p.x), y1 = std::min(y1, p.y), y2 = std::max(y2, p.y);
  }
  if (toOrigin)
    for (vkPoint& p : points) p.x -= x1, p.y -= y1;
  *minX = vkDoubleToInt32(x1), *minY = vkDoubleToInt32(y1);
  *width = vkDoubleToInt32(x2 - x1 + 1), *height = vkDoubleToInt32(y2 - y1 + 1);
}

// Cuts the segment so that its a coordinates lie within low..high, moving the b coordinates along
// with them. It returns 0 when both ends lie beyond the same bound. Calling it again with the a
// and b roles swapped clips the other axis.
int32_t ClipSegmentToRange(double* a1, double* b1, double* a2, double* b2, double low, double high) {
  if ((*a1 < low && *a2 < low) || (*a1 > high && *a2 > high)) return 0;
  // Each end that lies outside moves onto the range, its other coordinate
  // interpolated along the original segment.
  const double oa1 = *a1, ob1 = *b1, oa2 = *a2, ob2 = *b2;
  auto cut = [&](double* a, double* b) {
    const double to = *a < low ? low : *a > high ? high : *a;
    if (to == *a) return;
    *b = std::trunc(ob1 + (ob2 - ob1) / (oa2 - oa1) * (to - oa1));
    *a = to;
  };
  cut(a1, b1);
  cut(a2, b2);
  return 1;
}
