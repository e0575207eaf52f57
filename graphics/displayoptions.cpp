// The display options and the drawing core. An options table is read once
// into a transform record; the matrix it makes decides whether the planes
// are drawn as they are, scaled or transformed; what comes out goes through
// the clipped blit into whatever the current output is.
#include "graphics/displayoptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/numconv.h"
#include "engine/commandargs.h"
#include "engine/vmapi.h"
#include "graphics/bgpics.h"
#include "graphics/brushes.h"
#include "graphics/displays.h"
#include "graphics/outputtargets.h"
#include "graphics/positions.h"
#include "graphics/safeblt.h"
#include "graphics/services.h"
#include "pixel/bitmapops.h"

namespace {

// π/180, so degrees times this is radians: 90 gives about 1.5708.
constexpr double kDegreesToRadians = 0.017453292519943295;

// The space positions resolve against: the active clip region of the
// current output, else the picture's own size, whatever size a scaled
// display shows it at.
void OutputSpace(vkGraphicsState& gs, bool horizontal, int32_t* space, int32_t* origin) {
  *space = 0, *origin = 0;
  // With no output picture, both space and origin stay 0.
  const vkBGPic* out = OutputPicture(gs);
  if (!out) return;
  // A clip region supplies both size and origin, so positions are measured from the clip's corner;
  // without one the origin stays 0.
  if (const vkClipRegion* clip = out->activeClip) {
    *space = horizontal ? clip->width : clip->height;
    *origin = horizontal ? clip->x : clip->y;
    return;
  }
  *space = horizontal ? out->width : out->height;
}

// A fraction 0..1 of the object's size; 1055 outside.
int32_t ReadAnchor(vkState* L, int index, const char* key, double* out) {
  // v starts at the current value, so an absent key leaves *out unchanged; a present value such as
  // 1.5, or NaN (which fails both comparisons), returns the error before *out is written.
  double v = *out;
  if (OptFieldNumber(L, index, key, &v, nullptr) && !(v >= 0.0 && v <= 1.0)) return kErrWrongUsage;
  *out = v;
  return 0;
}

// A number or "N%" of 255, held to 0..255.
void ReadLevel(vkState* L, int index, const char* key, int32_t* out) {
  // An absent key leaves *out as it was; a present value is held to range, so 300 becomes 255 and
  // -5 becomes 0.
  double v = 0;
  if (OptFieldNumberOrPercent(L, index, key, 255, false, nullptr, &v, nullptr))
    *out = std::clamp(vkDoubleToInt32(v), 0, 255);
}

// Fills only the fields whose keys are present, in order; an error return leaves the fields read
// before it already written.
int32_t ReadLayerOptions(vkState* L, int index, vkLayerOptions* lo) {
  OptFieldInt(L, index, "hidden", &lo->hidden, nullptr);
  ReadLevel(L, index, "transparency", &lo->transparency);
  ReadLevel(L, index, "tint", &lo->tint);
  OptFieldUnsigned(L, index, "tintcolor", &lo->tintColor, nullptr);
  int32_t pos = 0;
  // A negative position is refused; one past the end is clamped to count+1. With 3 layers, 5
  // becomes 4 and, like 0, does not by itself set given, while 2 does.
  if (OptFieldLayerId(L, index, "insertpos", &pos, nullptr)) {
    if (pos < 0) return kErrInsertPosition;
    const vkLayerServices* layers = LayerServices(GraphicsState(L));
    // Without layer services or a count hook the count is 0, so any positive position clamps to 1.
    const int32_t count = layers && layers->layerCount ? layers->layerCount(L) : 0;
    if (pos > count + 1) pos = count + 1;
    lo->insertPos = pos;
    if (pos != 0 && pos != count + 1) lo->given = 1;
  }
  // Only hidden, transparency and tint force layer treatment here; tintcolor or name alone do not.
  if (lo->hidden != 0 || lo->transparency != 0 || lo->tint != 0) lo->given = 1;
  std::string name;
  if (OptFieldString(L, index, "name", &name, nullptr)) {
    // The name must fit with its terminator, so at most 255 characters; a longer one is refused
    // before anything is copied.
    if (name.size() >= sizeof lo->name) return kErrNameTooLong;
    std::memcpy(lo->name, name.c_str(), name.size() + 1);
  }
  return 0;
}

}  // namespace

// Back to the member defaults: identity matrix, scales 1, size 0, no rotation, no explicit matrix,
// anchors 0.
void InitTransform(vkTransform* t) { *t = vkTransform{}; }

// Only the exact matrix counts; anchors, smoothing and the stored scales play no part.
bool IsIdentity(const vkTransform& t) {
  return t.matrix[0] == 1.0 && t.matrix[1] == 0.0 && t.matrix[2] == 0.0 && t.matrix[3] == 1.0;
}

void BuildTransformMatrix(vkTransform* t, int32_t width, int32_t height, int32_t objectWidth, int32_t objectHeight,
                          double scaleX, double scaleY, int32_t angle) {
  // A size of 0 stands for the object's own, so a lone width of 200 on a 100x50 object keeps
  // height 50.
  if (width == 0) width = objectWidth;
  if (height == 0) height = objectHeight;
  double a, b = 0, c = 0, d;
  // The scales apply only when the wanted size equals the object's; any other size overrides them,
  // e.g. width 200 on width 100 gives a = 2 whatever scalex was.
  if (width == objectWidth && height == objectHeight) {
    a = scaleX, d = scaleY;
  } else {
    // A zero object dimension gives factor 1 instead of dividing by zero.
    a = objectWidth ? double(width) / objectWidth : 1.0;
    d = objectHeight ? double(height) / objectHeight : 1.0;
  }
  if (angle != 0) {
    // The angle is negated modulo 360 before rotating: 90 gives theta of 270 degrees, and -90
    // gives 450, the same turn as 90.
    const double theta = (360 - angle % 360) * kDegreesToRadians;
    const double cs = std::cos(theta), sn = std::sin(theta);
    // Rotation is applied after the scale. With a = 2, d = 1 and angle 90: cs is about 0, sn = -1,
    // so a about 0, b = -2, c = 1, d about 0. sin and cos of multiples of 90 degrees come out as
    // tiny nonzero values, so even 180 degrees leaves b and c nonzero and later takes the general
    // transform path.
    const double a2 = a * cs - b * sn, b2 = a * sn + b * cs;
    const double c2 = c * cs - d * sn, d2 = c * sn + d * cs;
    a = a2, b = b2, c = c2, d = d2;
  }
  t->matrix[0] = a, t->matrix[1] = b, t->matrix[2] = c, t->matrix[3] = d;
}

// An explicit matrix is restored as given and ignores the object's size; otherwise the matrix is
// rebuilt for the new object size, so a stored size of 0 follows the object.
void ApplyLayerTransform(vkTransform* t, int32_t objectWidth, int32_t objectHeight) {
  if (t->explicitFlag) {
    std::memcpy(t->matrix, t->explicitMatrix, sizeof t->matrix);
    return;
  }
  BuildTransformMatrix(t, t->width, t->height, objectWidth, objectHeight, t->scaleX, t->scaleY, t->rotate);
}

int32_t ParseDisplayTags(vkState* L, int index, int32_t objectWidth, int32_t objectHeight, int32_t presetWidth,
                         int32_t presetHeight, int32_t presetSmooth, vkTransform* t, vkLayerOptions* layer,
                         uint32_t flags) {
  // Init resets t and the layer options and loads the presets. Without kTagsSmoothPreset the
  // smoothing preset is taken at once; with it, smoothing takes the preset only once rotation is
  // read.
  if (flags & kTagsInit) {
    InitTransform(t);
    if (layer) *layer = vkLayerOptions{};
    t->width = presetWidth, t->height = presetHeight;
    if (!(flags & kTagsSmoothPreset)) t->smooth = presetSmooth;
  }
  // Options are read only when they are the last stack value; otherwise t keeps whatever init gave
  // it and 0 is returned.
  if (index != vmGetTop(L)) return 0;
  // A non-table is an error only under kTagsNeedTable; the argument index is recorded for the
  // message.
  if (vmType(L, index) != VK_TTABLE) {
    if (!(flags & kTagsNeedTable)) return 0;
    SetErrorNumber(index);
    return kErrTableExpected;
  }
  double m[4];
  // An explicit matrix skips scale, size and rotate entirely.
  if (OptFieldMatrix(L, index, "transform", m, nullptr)) {
    // A first or fourth factor of 0 is refused, as scripts have always seen.
    if (m[0] == 0.0 || m[3] == 0.0) return kErrWrongUsage;
    // Kept in both places, so ApplyLayerTransform can later restore it unchanged.
    std::memcpy(t->explicitMatrix, m, sizeof m);
    std::memcpy(t->matrix, m, sizeof m);
    t->explicitFlag = 1;
  } else {
    // Set when either scale key is present, which then blocks width and height from being read.
    int scaled = 0;
    OptFieldNumber(L, index, "scalex", &t->scaleX, &scaled);
    OptFieldNumber(L, index, "scaley", &t->scaleY, &scaled);
    // Checked after reading, so a zero scale from either key is refused; the init defaults are 1.
    if (t->scaleX == 0.0 || t->scaleY == 0.0) return kErrWrongUsage;
    if (!scaled && !(flags & kTagsNoSize)) {
      OptFieldInt(L, index, "width", &t->width, nullptr);
      OptFieldInt(L, index, "height", &t->height, nullptr);
    }
    if (!(flags & kTagsNoRotate)) {
      double r = 0;
      // The number is converted to an integer and then reduced: 450 becomes 90 and -450 becomes
      // -90.
      if (OptFieldNumber(L, index, "rotate", &r, nullptr)) t->rotate = vkDoubleToInt32(r) % 360;
      if (t->rotate != 0 && (flags & kTagsSmoothPreset)) t->smooth = presetSmooth;
    }
    // Built from the fields as they now stand, including the presets when no key overrode them.
    BuildTransformMatrix(t, t->width, t->height, objectWidth, objectHeight, t->scaleX, t->scaleY, t->rotate);
  }
  // Read after the matrix, so smoothscale overrides any preset or rotation rule.
  OptFieldInt(L, index, "smoothscale", &t->smooth, nullptr);
  // Anchors are checked last; an error here leaves the matrix already filled.
  if (int32_t rc = ReadAnchor(L, index, "anchorx", &t->anchorX)) return rc;
  if (int32_t rc = ReadAnchor(L, index, "anchory", &t->anchorY)) return rc;
  return layer ? ReadLayerOptions(L, index, layer) : 0;
}

void GetDisplayedSize(const vkTransform& t, int32_t width, int32_t height, int32_t* outWidth, int32_t* outHeight) {
  const double* m = t.matrix;
  // For a pure non-negative scale, the size is each side times its factor, at least 1: 10 wide at
  // 0.04 gives 0, so 1. Any other matrix takes the transformed bounding size.
  if (m[1] == 0.0 && m[2] == 0.0 && m[0] >= 0.0 && m[3] >= 0.0) {
    *outWidth = std::max(1, vkDoubleToInt32(width * m[0]));
    *outHeight = std::max(1, vkDoubleToInt32(height * m[3]));
    return;
  }
  GetTransformedSize(m, width, height, outWidth, outHeight, nullptr, nullptr);
}

int32_t TransformBitmapPlanes(vkGraphicsState& gs, const vkBitMap* bitmap, const vkPlane* mask, const vkPlane* alpha,
                              int32_t x, int32_t y, int32_t width, int32_t height, const vkTransform& t,
                              vkBitMapPtr* outBitMap, vkPlanePtr* outMask, vkPlanePtr* outAlpha, int32_t* outWidth,
                              int32_t* outHeight) {
  vkBitMap* b = nullptr;
  vkPlane *m = nullptr, *a = nullptr;
  int32_t rc, w = width, h = height;
  const double* mx = t.matrix;
  // Even the identity makes a copy, so the outputs are always newly owned planes.
  if (IsIdentity(t)) {
    // Mask and alpha outputs are asked for only when the source has those planes.
    rc = CopyBitMapRect(bitmap, mask, alpha, x, y, width, height, &b, mask ? &m : nullptr, alpha ? &a : nullptr);
  } else if (mx[1] == 0.0 && mx[2] == 0.0 && mx[0] >= 0.0 && mx[3] >= 0.0) {
    GetDisplayedSize(t, width, height, &w, &h);
    rc = ScaleBitMap(gs.scaleTables, bitmap, mask, alpha, x, y, nullptr, width, height, w, h, t.smooth != 0, &b,
                     mask ? &m : nullptr, alpha ? &a : nullptr);
  } else {
    // The general path always passes the mask and alpha outputs, and it also reports the new size.
    rc = TransformBitMap(bitmap, mask, alpha, x, y, width, height, mx, t.smooth != 0, &b, &m, &a, &w, &h);
  }
  // Ownership is taken before rc is checked, so planes made before a failure are still freed.
  outBitMap->reset(b);
  outMask->reset(m);
  outAlpha->reset(a);
  if (rc) return rc;
  *outWidth = std::max(1, w);
  *outHeight = std::max(1, h);
  return 0;
}

// Plain reads of the current output state; either may be null.
vkDisplay* OutputDisplay(vkGraphicsState& gs) { return gs.CurrentDisplay; }
vkBGPic* OutputPicture(vkGraphicsState& gs) { return gs.CurrentBGPic; }

// Each output is requested only for a plane the source has; whatever was made is owned by out even
// when rc is nonzero.
int32_t CopyPlanesRect(const vkBitmapSource& src, int32_t x, int32_t y, int32_t width, int32_t height, vkPlanes* out) {
  vkBitMap* b = nullptr;
  vkPlane *m = nullptr, *a = nullptr;
  const int32_t rc = CopyBitMapRect(src.bitmap, src.mask, src.alpha, x, y, width, height, src.bitmap ? &b : nullptr,
                                    src.mask ? &m : nullptr, src.alpha ? &a : nullptr);
  *out = vkPlanes{vkBitMapPtr(b), vkPlanePtr(m), vkPlanePtr(a)};
  return rc;
}

// Scales the whole source from (0, 0); the bitmap output is always requested, while mask and alpha
// are requested only when present.
int32_t ScalePlanes(vkGraphicsState& gs, const vkBitmapSource& src, int32_t width, int32_t height, bool smooth,
                    vkPlanes* out) {
  vkBitMap* b = nullptr;
  vkPlane *m = nullptr, *a = nullptr;
  const int32_t rc = ScaleBitMap(gs.scaleTables, src.bitmap, src.mask, src.alpha, 0, 0, nullptr, src.width,
                                 src.height, width, height, smooth, &b, src.mask ? &m : nullptr,
                                 src.alpha ? &a : nullptr);
  *out = vkPlanes{vkBitMapPtr(b), vkPlanePtr(m), vkPlanePtr(a)};
  return rc;
}

// Resolves x against the clip region or the picture's width, as OutputSpace found them.
int32_t ResolveOutputX(vkGraphicsState& gs, int32_t x, int32_t size, double anchor) {
  int32_t space, origin;
  OutputSpace(gs, true, &space, &origin);
  return ResolveSpecialX(x, size, space, origin, anchor);
}

int32_t ResolveOutputY(vkGraphicsState& gs, int32_t y, int32_t size, double anchor) {
  int32_t space, origin;
  OutputSpace(gs, false, &space, &origin);
  return ResolveSpecialY(y, size, space, origin, anchor);
}

namespace {

// The planes [rq] shows, borrowed from their object: 0 or the lookup's
// error code.
int32_t FindBitmapSource(vkState* L, const vkDisplayRequest& rq, bool layersOn, vkBitmapSource* src) {
  vkGraphicsState& gs = GraphicsState(L);
  // Planes supplied by the caller bypass every lookup and type check.
  if (rq.source) {
    *src = *rq.source;
    return 0;
  }
  switch (rq.type) {
    case kObjectBrush:
    case kObjectBrushPart: {
      vkBrush* brush = nullptr;
      // A layer being redrawn may refer to a brush that is already orphaned.
      const uint32_t find = (rq.flags & kDisplayForLayer) ? kBrushFindOrphaned : 0;
      if (int32_t rc = FindBrush(gs, rq.id, &brush, find)) return rc;
      // A vector brush cannot be drawn in part, and a transformed one is refused while layers are
      // on.
      if (brush->kind == kBrushVector) {
        if (rq.type == kObjectBrushPart) return kErrBrushType;
        if (brush->transformed && layersOn) return kErrVectorBrushLayer;
      }
      *src = BrushSource(*brush);
      // A brush without a bitmap plane is also a brush type error.
      return src->bitmap ? 0 : kErrBrushType;
    }
    case kObjectBGPicPart:
      if (rq.flags & kDisplayForLayer) {
        // Drawn anew for its layer: the picture may be an orphan by now.
        vkBGPic* p = nullptr;
        if (int32_t rc = FindBGPic(gs, rq.id, &p, kBGPicFindOrphaned)) return rc;
        *src = vkBitmapSource{p->bitmap, p->mask, p->alpha, p->width, p->height};
        return 0;
      }
      // BGPic parts not drawn for a layer go through the same hook path as anims, with
      // BGPicPlanes.
      [[fallthrough]];
    case kObjectAnim: {
      vkBitmapSourceHook find = BGPicPlanes;
      // Anims use the registered hook; with no anim services the request is wrong usage.
      if (rq.type == kObjectAnim) find = gs.animServices ? gs.animServices->source : nullptr;
      if (!find) return kErrWrongUsage;
      return find(L, rq.type, rq.id, rq.frame, src);
    }
    // Whole BGPics, sprites, layers and other types are not drawn here.
    default:
      return kErrWrongUsage;
  }
}

}  // namespace

int32_t DisplayBitmapObject(vkState* L, const vkDisplayRequest& rq) {
  vkGraphicsState& gs = GraphicsState(L);
  // Showing the very object drawing goes into ends that selection first.
  if (int32_t rc = EndSelectionOf(L, rq.type, rq.id, rq.frame)) return rc;
  vkBitmapSource src;
  int32_t width = rq.width, height = rq.height;
  vkDisplay* display = OutputDisplay(gs);
  // Whether layers are on decides both the vector brush check and whether a layer is added instead
  // of drawing.
  bool layersOn = display && display->layersOn;
  if (int32_t rc = FindBitmapSource(L, rq, layersOn, &src)) return rc;
  // Whole objects take the source size; parts keep the size requested.
  const bool wholeObject = rq.type == kObjectBrush || rq.type == kObjectAnim || rq.source;
  if (wholeObject) width = src.width, height = src.height;
  if (width < 1 || height < 1) return kErrSizeNotPositive;

  vkTransform t;
  vkLayerOptions options;
  // A given transform is used as is, except that a layer redraw rebuilds its matrix for the
  // current size.
  if (rq.transform) {
    t = *rq.transform;
    if (rq.flags & kDisplayForLayer) ApplyLayerTransform(&t, width, height);
  } else if (rq.optionsIndex) {
    // The watch records whether reading the table ran script code.
    const vkScriptWatch watch(L);
    // Presets are the object's own size with smoothing off; the table is required.
    if (int32_t rc = ParseDisplayTags(L, rq.optionsIndex, width, height, width, height, 0, &t, &options,
                                      kTagsInit | kTagsNeedTable))
      return rc;
    // The options' metamethods ran script code: the object, the output and
    // its selection are found again.
    if (watch.Ran()) {
      if (int32_t rc = EndSelectionOf(L, rq.type, rq.id, rq.frame)) return rc;
      display = OutputDisplay(gs);
      layersOn = display && display->layersOn;
      if (int32_t rc = FindBitmapSource(L, rq, layersOn, &src)) return rc;
      if (wholeObject) width = src.width, height = src.height;
      if (width < 1 || height < 1) return kErrSizeNotPositive;
    }
  }
  // Given layer options replace any parsed from the table.
  if (rq.layerOptions) options = *rq.layerOptions;

  int32_t shownW, shownH;
  // Neither branch above leaves t at its identity default, which shows the object unscaled.
  GetDisplayedSize(t, width, height, &shownW, &shownH);
  int32_t x = ResolveOutputX(gs, rq.x, shownW, t.anchorX);
  int32_t y = ResolveOutputY(gs, rq.y, shownH, t.anchorY);
  // The source position is resolved against the source size with anchor 0.
  const int32_t sx = ResolveSpecialX(rq.sx, width, src.width, 0, 0);
  const int32_t sy = ResolveSpecialY(rq.sy, height, src.height, 0, 0);
  if (sx < 0 || sy < 0) return kErrNegativeCoords;
  if (sx >= src.width || sy >= src.height) return kErrCoordsOutOfRange;
  // The part is cut to the source: 100 wide, sx 80, width 50 gives width 20.
  width = std::min(width, src.width - sx);
  height = std::min(height, src.height - sy);

  // Runs before either the layer or the direct draw.
  if (int32_t rc = PrepareDrawing(L)) return rc;
  // With layers on the layer is the drawing: it is composed and shown at once.
  if (const vkLayerServices* layers = LayerServices(gs); layersOn && layers && layers->addLayer)
    return layers->addLayer(L, rq, src, t, options, x, y);
  // With no draw requested, nothing is drawn once the layer step is passed.
  if (rq.flags & kDisplayNoDraw) return 0;

  // Planes made for this call live until it returns.
  vkBitMapPtr madeBitMap;
  vkPlanePtr madeMask, madeAlpha;
  const vkBitMap* bitmap = src.bitmap;
  const vkPlane* mask = src.mask;
  const vkPlane* alpha = src.alpha;
  int32_t bx = sx, by = sy;
  // Transformed planes start at (0, 0) and bring their own width and height.
  if (!IsIdentity(t)) {
    if (int32_t rc = TransformBitmapPlanes(gs, bitmap, mask, alpha, sx, sy, width, height, t, &madeBitMap, &madeMask,
                                           &madeAlpha, &width, &height))
      return rc;
    bitmap = madeBitMap.get(), mask = madeMask.get(), alpha = madeAlpha.get();
    bx = by = 0;
  }
  // The anchor moves the top-left by the final drawn size: width 200 with anchor 0.5 moves x left
  // by 100.
  x -= vkDoubleToInt32(width * t.anchorX);
  y -= vkDoubleToInt32(height * t.anchorY);

  vkBGPic* out = OutputPicture(gs);
  vkBlitRequest blit;
  blit.src = bitmap;
  blit.sx = bx, blit.sy = by;
  blit.dx = x, blit.dy = y;
  blit.width = width, blit.height = height;
  // The source extent ends at the rectangle's far edge: bx 10 and width 20 give 30.
  blit.srcWidth = bx + width, blit.srcHeight = by + height;
  blit.mask = mask, blit.alpha = alpha;
  // Without an output picture, the destination size and clip keep the blit's defaults.
  if (out) {
    blit.dstWidth = out->width, blit.dstHeight = out->height;
    blit.clip = out->activeClip;
  }
  // Any other target takes the blit through its drawing planes.
  if (!display || display->renderTarget == kTargetDisplay) blit.flags = kBlitBackground | kBlitRecompose;
  // The clipped blit is trusted to keep the write inside the destination; drawing always reports 0
  // from here.
  SafeBlt(gs, blit);
  return 0;
}
