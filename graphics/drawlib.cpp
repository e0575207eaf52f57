// The "draw" script library: boxes, lines, polygons, arcs, ellipses,
// circles and single pixels drawn into the current output in the draw
// style that SetFillStyle and SetFormStyle set; pixels read back; the
// output cleared. The shapes themselves are rendered by graphics/shapes.h.
#include "graphics/drawlib.h"

#include <algorithm>
#include <cmath>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/numconv.h"
#include "engine/commandargs.h"
#include "engine/libraries.h"
#include "engine/vmapi.h"
#include "graphics/asyncdraw.h"
#include "graphics/bgpics.h"
#include "graphics/displays.h"
#include "graphics/present.h"
#include "graphics/services.h"
#include "graphics/shapes.h"
#include "graphics/sprites.h"
#include "pixel/blit.h"

namespace {

bool IsTable(vkState* L, int i) { return vmType(L, i) == VK_TTABLE; }

// The display options of a shape: the table at [index] with the shape's
// size (and [key] read from it into *[value]), or the legacy number there
// into *[value] and the rotation after it. 0 or an error code.
int32_t ReadShapeOptions(vkState* L, int index, int32_t width, int32_t height, bool noSize, const char* key,
                         int32_t* value, bool legacyValue, vkTransform* t, vkLayerOptions* options) {
  // The transform starts out as identity, so the legacy form without a rotation draws unrotated.
  InitTransform(t);
  const int n = vmGetTop(L);
  if (index <= n && IsTable(L, index)) {
    if (int32_t rc = ParseDisplayTags(L, index, width, height, width, height, 0, t, options,
                                      kTagsInit | kTagsNeedTable | (noSize ? kTagsNoSize : 0)))
      return rc;
    if (key) OptFieldInt(L, index, key, value, nullptr);
    return 0;
  }
  // Legacy form: the value sits at [index] and the rotation after it. With [legacyValue] false,
  // [index] itself is the rotation.
  int rotateIndex = index;
  if (legacyValue) {
    if (index <= n) *value = OptIntArg(L, index, *value);
    rotateIndex = index + 1;
  }
  if (rotateIndex <= n) {
    // Angles wrap at 360: 450 gives 90, and 360 gives 0, which builds no matrix. The sign of a
    // negative angle is kept: -90 stays -90. The rotation is built over the shape's box placed at
    // the origin.
    const int32_t angle = OptIntArg(L, rotateIndex, 0) % 360;
    if (angle != 0) BuildTransformMatrix(t, 0, 0, width, height, 1.0, 1.0, angle);
  }
  return 0;
}

vkDrawLib& Lib(vkState* L) { return DrawLib(GraphicsState(L)); }

// Box (x, y, width, height[, colour[, table or roundlevel[, rotate]]])
int cmdBox(vkState* L) {
  CheckArgCount(L, 4, 7);
  vkShapeRequest rq;
  rq.type = kShapeBox;
  rq.x = IntArg(L, 1), rq.y = IntArg(L, 2), rq.width = IntArg(L, 3), rq.height = IntArg(L, 4);
  rq.color = vmOptUnsigned(L, 5, 0);
  // Argument 6 is either the option table or the legacy round level, with the rotation then at 7.
  if (int32_t rc = ReadShapeOptions(L, 6, rq.width, rq.height, false, "roundlevel", &rq.roundlevel, true,
                                    &rq.transform, &rq.options))
    return rc;
  rq.drawState = &Lib(L).state;
  return RenderBox(L, rq, 0);
}

// Line (x1, y1, x2, y2[, colour[, table or thickness[, rotate]]])
int cmdLine(vkState* L) {
  CheckArgCount(L, 4, 7);
  const int32_t x1 = IntArg(L, 1), y1 = IntArg(L, 2), x2 = IntArg(L, 3), y2 = IntArg(L, 4);
  const uint32_t color = vmOptUnsigned(L, 5, 0);
  // The line's box is computed in 64 bits so that large coordinates do not overflow. For example,
  // x1 10 and x2 3 give a width of 8; results above INT32_MAX are clamped.
  const int32_t w = int32_t(std::min<int64_t>(std::llabs(int64_t(x2) - x1) + 1, INT32_MAX));
  const int32_t h = int32_t(std::min<int64_t>(std::llabs(int64_t(y2) - y1) + 1, INT32_MAX));
  int32_t thickness = 1;
  vkTransform t;
  vkLayerOptions options;
  // The size is fixed by the end points, so the option table may not set one (noSize). Thickness
  // defaults to 1.
  if (int32_t rc = ReadShapeOptions(L, 6, w, h, true, "thickness", &thickness, true, &t, &options)) return rc;
  return RenderLine(L, x1, y1, x2, y2, color, thickness, Lib(L).state, t, options, nullptr, -1, 0);
}

// The curves: an ellipse's box from its radii, checked after the options.
int DrawCurve(vkState* L, vkShapeRequest& rq, int optionsIndex, const char* key, int32_t* value) {
  // The box spans both radii plus the centre: rx 10 gives a width of 21. The clamped size is used
  // only for reading the options; radii below 1, or a box too large for 32 bits, are refused after
  // that.
  const int64_t w = 2 * int64_t(rq.rx) + 1, h = 2 * int64_t(rq.ry) + 1;
  rq.width = int32_t(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
  rq.height = int32_t(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX));
  if (int32_t rc = ReadShapeOptions(L, optionsIndex, rq.width, rq.height, false, key, value, key != nullptr,
                                    &rq.transform, &rq.options))
    return rc;
  if (rq.rx < 1 || rq.ry < 1 || w > INT32_MAX || h > INT32_MAX) return kErrWrongUsage;
  rq.drawState = &Lib(L).state;
  return RenderShape(L, rq, 0);
}

// Ellipse (x, y, rx, ry[, colour[, table or rotate]])
int cmdEllipse(vkState* L) {
  CheckArgCount(L, 4, 6);
  vkShapeRequest rq;
  rq.type = kShapeEllipse;
  rq.x = IntArg(L, 1), rq.y = IntArg(L, 2), rq.rx = IntArg(L, 3), rq.ry = IntArg(L, 4);
  rq.color = vmOptUnsigned(L, 5, 0);
  // Ellipse and circle pass no key, so argument 6 (5 for Circle) is either the table or the
  // rotation.
  return DrawCurve(L, rq, 6, nullptr, nullptr);
}

// Circle (x, y, radius[, colour[, table or rotate]])
int cmdCircle(vkState* L) {
  CheckArgCount(L, 3, 5);
  vkShapeRequest rq;
  rq.type = kShapeCircle;
  rq.x = IntArg(L, 1), rq.y = IntArg(L, 2), rq.rx = rq.ry = IntArg(L, 3);
  rq.color = vmOptUnsigned(L, 4, 0);
  return DrawCurve(L, rq, 5, nullptr, nullptr);
}

// Arc (x, y, rx, ry, start, end[, colour[, table or clockwise[, rotate]]])
int cmdArc(vkState* L) {
  CheckArgCount(L, 6, 9);
  vkShapeRequest rq;
  rq.type = kShapeArc;
  rq.x = IntArg(L, 1), rq.y = IntArg(L, 2), rq.rx = IntArg(L, 3), rq.ry = IntArg(L, 4);
  rq.start = IntArg(L, 5), rq.end = IntArg(L, 6);
  rq.color = vmOptUnsigned(L, 7, 0);
  // Arcs default to clockwise; the table's "clockwise" field or the legacy argument 8 can change
  // that.
  rq.clockwise = 1;
  const int64_t w = 2 * int64_t(rq.rx) + 1, h = 2 * int64_t(rq.ry) + 1;
  rq.width = int32_t(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
  rq.height = int32_t(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX));
  if (int32_t rc = ReadShapeOptions(L, 8, rq.width, rq.height, false, "clockwise", &rq.clockwise, true,
                                    &rq.transform, &rq.options))
    return rc;
  // Negative angles are refused; equal start and end pass the checks but draw nothing.
  if (rq.rx < 1 || rq.ry < 1 || w > INT32_MAX || h > INT32_MAX || rq.start < 0 || rq.end < 0) return kErrWrongUsage;
  if (rq.start == rq.end) return 0;
  rq.drawState = &Lib(L).state;
  return RenderShape(L, rq, 0);
}

// Polygon (x, y, table, count[, colour[, table or rotate]])
int cmdPolygon(vkState* L) {
  CheckArgCount(L, 4, 6);
  vkShapeRequest rq;
  rq.type = kShapePolygon;
  rq.x = IntArg(L, 1), rq.y = IntArg(L, 2);
  if (!IsTable(L, 3)) {
    // Records which argument was wrong, for the error report.
    SetErrorNumber(3);
    return kErrTableExpected;
  }
  const int32_t count = IntArg(L, 4);
  if (count < 2 || count > 999) return kErrWrongUsage;
  rq.color = vmOptUnsigned(L, 5, 0);
  int32_t minX = 0, minY = 0;
  // The vertex table gives the polygon's size and its smallest coordinates.
  if (int32_t rc = ReadVertexTable(L, 3, count, &rq.points, &rq.width, &rq.height, &minX, &minY)) return rc;
  if (int32_t rc = ReadShapeOptions(L, 6, rq.width, rq.height, false, nullptr, nullptr, false, &rq.transform,
                                    &rq.options))
    return rc;
  // The position is moved by the smallest vertex coordinates, so the shape's box starts at its
  // top-left corner; the sum is clamped to 32 bits.
  rq.x = int32_t(std::clamp<int64_t>(int64_t(rq.x) + minX, INT32_MIN, INT32_MAX));
  rq.y = int32_t(std::clamp<int64_t>(int64_t(rq.y) + minY, INT32_MIN, INT32_MAX));
  rq.drawState = &Lib(L).state;
  return RenderShape(L, rq, 0);
}

// The sprite frame pixel shown at (x, y) of the output, if any.
bool OnSprite(const vkDrawOutput& o, int32_t x, int32_t y) {
  if (!o.record) return false;
  for (const vkSpriteInstance& s : o.record->sprites) {
    const int32_t fx = x - s.x, fy = y - s.y;
    if (fx < 0 || fy < 0 || fx >= s.width || fy >= s.height || !s.sprite) continue;
    // Frames are numbered from 1. A sprite whose frame cannot be found counts as covering the
    // point.
    const vkSpriteFrame* f = GetSpriteFrame(*s.sprite, s.frame - 1);
    if (!f) return true;
    // A frame with a mask covers the point where the mask bit is set; with an alpha plane, where
    // the byte is non-zero inside the plane; with neither, it is opaque throughout. The first
    // sprite that covers the point ends the search.
    if (f->mask) {
      if (ReadBitMapPixel(f->mask.get(), fx, fy)) return true;
    } else if (f->alpha) {
      if (fx < f->alpha->bytesPerRow && fy < f->alpha->height &&
          f->alpha->data[size_t(fy) * size_t(f->alpha->bytesPerRow) + size_t(fx)] != 0)
        return true;
    } else {
      return true;
    }
  }
  return false;
}

bool IsScaledDisplay(const vkDisplay* d) { return d->scaling != 0 && d->scaledWidth != 0 && d->scaledHeight != 0; }

// Plot (x, y[, colour])
int cmdPlot(vkState* L) {
  CheckArgCount(L, 2, 3);
  vkGraphicsState& gs = GraphicsState(L);
  const uint32_t color = vmOptUnsigned(L, 3, 0);
  // Plot refuses layered outputs before preparing the drawing.
  if (DrawLayersOn(CurrentDrawOutput(gs))) return kErrNotWithLayers;
  if (int32_t rc = PrepareDrawing(L)) return rc;
  const vkDrawOutput o = CurrentDrawOutput(gs);
  const int32_t x = ResolveOutputX(gs, IntArg(L, 1), 1, 0), y = ResolveOutputY(gs, IntArg(L, 2), 1, 0);
  // Points outside the output, or covered by a sprite, are skipped without an error.
  if (!o.display || !DrawPointAllowed(o, x, y) || OnSprite(o, x, y)) return 0;
  // The top byte of the colour is transparency: 0x80FF0000 gives opacity 127 and is blended with
  // the pixel below, while a top byte of 0 gives 255 and writes the colour as it is.
  const int32_t opacity = 255 - int32_t(color >> 24);
  const uint32_t rgb = color & 0xFFFFFF;
  auto blended = [&](const vkBitMap* b) {
    return opacity == 255 ? rgb : BlendRGB(ReadBitMapPixel(b, x, y) & 0xFFFFFF, rgb, opacity);
  };
  vkDisplay* d = o.display;
  if (o.renderTarget != kTargetDisplay) {
    // With an alpha plane the colour is written unblended, because the opacity goes into the plane
    // instead.
    if (o.bitmap) WriteBitMapPixel(o.bitmap, x, y, o.alpha ? rgb : blended(o.bitmap));
    if (o.mask) WriteBitMapPixel(o.mask, x, y, o.bitmap ? 0 : gs.settings.maskMode);
    if (o.alpha && x < o.alpha->bytesPerRow && y < o.alpha->height) {
      const int32_t intensity = gs.settings.alphaIntensity;
      // The opacity is stored when a bitmap is drawn too, or when the intensity setting is -1;
      // otherwise the fixed intensity is stored.
      const int32_t a = o.bitmap || intensity == -1 ? opacity : intensity;
      o.alpha->data[size_t(y) * size_t(o.alpha->bytesPerRow) + size_t(x)] = uint8_t(a);
    }
    return 0;
  }
  // A display target is drawn into its background buffer. When scaled, the pixel also goes to the
  // screen buffer and is blitted to the window; unscaled, it is plotted straight onto the OS
  // window.
  if (!d->backBuffer) return 0;
  const uint32_t c = blended(d->backBuffer);
  WriteBitMapPixel(d->backBuffer, x, y, c);
  if (IsScaledDisplay(d) && d->screenBuffer) {
    WriteBitMapPixel(d->screenBuffer, x, y, c);
    BltToWindow(gs, d->screenBuffer, x, y, d, x, y, 1, 1, kPresentWhole);
  } else if (d->os) {
    vkosPlotOnWindow(d->os, x, y, c);
  }
  return 0;
}

// ReadPixel (x, y)
int cmdReadPixel(vkState* L) {
  CheckArgCount(L, 2, 2);
  vkGraphicsState& gs = GraphicsState(L);
  const vkDrawOutput o = CurrentDrawOutput(gs);
  const int32_t x = ResolveOutputX(gs, IntArg(L, 1), 1, 0), y = ResolveOutputY(gs, IntArg(L, 2), 1, 0);
  if (!DrawPointAllowed(o, x, y)) return kErrPixelOutOfRange;
  double value = 0;
  switch (o.renderTarget) {
    case kTargetBGPic:
    case kTargetBrush:
    case kTargetDisplay:
      // A picture target reads its own record's bitmap; the other colour targets read their
      // drawing bitmap. The result is the 24-bit colour, or 0 when there is no bitmap.
      if (const vkBitMap* b = o.renderTarget == kTargetBGPic && o.record ? o.record->bitmap : DrawBitMapOf(o))
        value = double(ReadBitMapPixel(b, x, y) & 0xFFFFFF);
      break;
    case kTargetMask:
      // Without a mask every point reads as set (1); without an alpha plane every point reads as
      // opaque (255), and points past the plane's width read 0.
      value = o.mask ? double(ReadBitMapPixel(o.mask, x, y)) : 1;
      break;
    case kTargetAlphaChannel:
      value = 255;
      if (o.alpha)
        value = x < o.alpha->bytesPerRow && y < o.alpha->height
                    ? o.alpha->data[size_t(y) * size_t(o.alpha->bytesPerRow) + size_t(x)]
                    : 0;
      break;
    default:
      break;
  }
  // One number is pushed, so one result is reported.
  vmPushNumber(L, value);
  return 1;
}

// Cls ([colour])
int cmdCls(vkState* L) {
  CheckArgCount(L, 0, 1);
  vkGraphicsState& gs = GraphicsState(L);
  // The colour is converted through a word and cut to 24 bits, so any transparency byte is
  // dropped.
  const uint32_t rgb = uint32_t(vkDoubleToWord(vmOptNumber(L, 1, 0))) & 0xFFFFFF;
  if (int32_t rc = PrepareDrawing(L)) return rc;
  const vkDrawOutput o = CurrentDrawOutput(gs);
  vkDisplay* d = o.display;
  if (!d) return 0;
  // Off-display targets are filled in full: the alpha plane with 255 when a bitmap is also drawn
  // or intensity is -1, else with the intensity; the mask over its width in bits (bytesPerRow *
  // 8).
  if (o.renderTarget != kTargetDisplay && o.renderTarget != kTargetBGPic) {
    if (o.bitmap) FillBitMapRect(o.bitmap, rgb, 0, 0, o.bitmap->width, o.bitmap->height);
    if (o.alpha) {
      const int32_t intensity = gs.settings.alphaIntensity;
      FillAlphaRect(o.alpha, 0, 0, o.alpha->bytesPerRow, o.alpha->height,
                    uint8_t(o.bitmap || intensity == -1 ? 255 : intensity));
    }
    if (o.mask)
      FillMaskRect(o.mask, 0, 0, o.mask->bytesPerRow * 8, o.mask->height, o.bitmap ? 0 : gs.settings.maskMode);
    return 0;
  }
  vkBGPic* pic = d->bgpic;
  // Without layers the sprites are removed and the picture is copied back over the background
  // buffer, and also over the screen buffer when the display is scaled.
  if (!DrawLayersOn(o)) {
    if (pic) RemoveBGPicSprites(pic);
    if (pic && pic->bitmap && d->backBuffer) {
      BltBitMap(pic->bitmap, 0, 0, d->backBuffer, 0, 0, d->backBuffer->width, d->backBuffer->height);
      if (IsScaledDisplay(d) && d->screenBuffer)
        BltBitMap(pic->bitmap, 0, 0, d->screenBuffer, 0, 0, d->screenBuffer->width, d->screenBuffer->height);
    }
  } else if (vkBGPic* target = o.record) {
    // The async-draw check covers every layer before any is freed, so a refusal leaves all layers
    // in place.
    for (vkLayer* layer : target->layers)
      if (IsLayerBoundToAsyncDraw(gs, layer)) return kErrRemoveLayerAsyncDraw;
    const vkLayerServices* layers = LayerServices(gs);
    // Layers are marked dirty only for a picture target, then all are freed through the layer
    // services when those are present.
    if (o.renderTarget == kTargetBGPic && layers && layers->layerDirty)
      for (vkLayer* layer : target->layers) layers->layerDirty(gs, d, layer);
    if (layers && layers->freeLayers) layers->freeLayers(gs, target);
  }
  // Only a display target redraws its window.
  if (o.renderTarget == kTargetDisplay) RedrawDisplay(gs, d, 0);
  return 0;
}

// SetFillStyle (style[, ...])
int cmdSetFillStyle(vkState* L) {
  const int n = vmGetTop(CheckArgCount(L, 1, 5));
  vkDrawState& s = Lib(L).state;
  const int32_t style = IntArg(L, 1);
  // The unsigned cast refuses negative styles and styles above 3 in a single test.
  if (uint32_t(style) > 3) return kErrWrongUsage;
  s.fillStyle = style;
  switch (style) {
    case FILLNONE:
      s.outlineThickness = OptIntArg(L, 2, 1);
      break;
    case FILLGRADIENT:
      s.gradientStyle = IntArg(L, 2);
      s.gradientStart = vmCheckUnsigned(L, 3);
      s.gradientEnd = vmCheckUnsigned(L, 4);
      s.gradientAngle = OptIntArg(L, 5, 0);
      break;
    case FILLTEXTURE:
      s.texture = CheckObjectId(L, 2);
      // Texture offsets are read only when given and default to 0.
      s.textureX = n >= 3 ? OptIntArg(L, 3, 0) : 0;
      s.textureY = n >= 4 ? OptIntArg(L, 4, 0) : 0;
      break;
    default:
      break;
  }
  ClampFormStyle(&s);
  return 0;
}

// SetFormStyle (style[, ...])
int cmdSetFormStyle(vkState* L) {
  const int n = vmGetTop(CheckArgCount(L, 1, 4));
  vkDrawState& state = Lib(L).state;
  // Changes go into a copy that is stored only at the end, so a refused call leaves the current
  // style unchanged.
  vkDrawState s = state;
  const int32_t style = IntArg(L, 1);
  // Any style with the normal bit set resets the form style to normal alone. Shadow and edge must
  // match exactly to take their arguments, and they add their bit to the styles already set.
  if (style & kFormNormal) {
    s.formStyle = kFormNormal;
  } else if (style == kFormShadow) {
    if (n >= 2) s.shadowColor = vmCheckUnsigned(L, 2);
    if (n >= 3) s.shadowSize = IntArg(L, 3);
    if (n >= 4) s.shadowDir = IntArg(L, 4);
    s.formStyle |= kFormShadow;
  } else if (style == kFormEdge) {
    // The edge colour is read when two or three arguments are given, and the size only with three.
    if (n == 2 || n == 3) s.edgeColor = vmCheckUnsigned(L, 2);
    if (n == 3) s.edgeSize = IntArg(L, 3);
    s.formStyle |= kFormEdge;
  } else {
    // Other styles take no further arguments and are ORed into the current form style.
    if (n > 1) return kErrTooManyArgs;
    s.formStyle |= style;
  }
  ClampFormStyle(&s);
  state = s;
  return 0;
}

// Null-terminated command table for the library's registration.
const vkCommandDef kDrawCommands[] = {
    {"Box", cmdBox},           {"Plot", cmdPlot},
    {"Ellipse", cmdEllipse},   {"Line", cmdLine},
    {"Circle", cmdCircle},     {"Polygon", cmdPolygon},
    {"SetFillStyle", cmdSetFillStyle}, {"ReadPixel", cmdReadPixel},
    {"Cls", cmdCls},           {"Arc", cmdArc},
    {"SetFormStyle", cmdSetFormStyle}, {nullptr, nullptr},
};

// Colours are 0xRRGGBB, the same 24-bit layout the commands mask colours to; the table ends with a
// null entry.
const vkConstantDef kDrawConstants[] = {
    {"BLACK", nullptr, 0x000000},  {"MAROON", nullptr, 0x800000}, {"GREEN", nullptr, 0x008000},
    {"OLIVE", nullptr, 0x808000},  {"NAVY", nullptr, 0x000080},   {"PURPLE", nullptr, 0x800080},
    {"TEAL", nullptr, 0x008080},   {"GRAY", nullptr, 0x808080},   {"SILVER", nullptr, 0xC0C0C0},
    {"RED", nullptr, 0xFF0000},    {"LIME", nullptr, 0x00FF00},   {"YELLOW", nullptr, 0xFFFF00},
    {"BLUE", nullptr, 0x0000FF},   {"FUCHSIA", nullptr, 0xFF00FF}, {"AQUA", nullptr, 0x00FFFF},
    {"WHITE", nullptr, 0xFFFFFF},  {"FILLNONE", nullptr, FILLNONE}, {"FILLCOLOR", nullptr, FILLCOLOR},
    {"FILLGRADIENT", nullptr, FILLGRADIENT}, {"FILLTEXTURE", nullptr, FILLTEXTURE},
    {"BOX", nullptr, kShapeBox},   {"CIRCLE", nullptr, kShapeCircle}, {"ELLIPSE", nullptr, kShapeEllipse},
    {"LINE", nullptr, kShapeLine}, {"PLOT", nullptr, kShapePlot}, {"POLYGON", nullptr, kShapePolygon},
    {"ARC", nullptr, kShapeArc},   {nullptr, nullptr, 0},
};

}  // namespace

int OpenDrawLibrary(vkState* L) {
  // The library's state and tables are made anew with its first command.
  GraphicsState(L).draw.reset();
  // The commands and constants are registered before the library itself is recorded under the name
  // "draw".
  vmRegisterFunctions(L, nullptr, kDrawCommands, 0);
  vmRegisterConstants(L, kDrawConstants);
  return RegisterLibrary(L, kDrawCommands, "draw");
}

int FreeDrawTables(vkState* L) {
  // A null state is accepted and does nothing.
  if (L) GraphicsState(L).draw.reset();
  return 0;
}
