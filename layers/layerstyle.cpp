// Applying layer styles. SetLayerAttributes reads each table into a copy of
// a layer's style through the key table (layers/layerstylekeys.cpp), then
// applies the changes by class: content (the layer drawn anew in its place),
// position, transformation, anchor, clip, z order and look. Every changed
// layer queues its old and new rectangles, so nothing it showed before is
// left behind; the queue is recomposed once at the end, also when a later
// pair fails.
#include "layers/layerstyle.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/numconv.h"
#include "base/requestsize.h"
#include "engine/errors.h"
#include "engine/strings.h"
#include "engine/vmapi.h"
#include "graphics/asyncdraw.h"
#include "graphics/bgpics.h"
#include "graphics/clipregions.h"
#include "graphics/displayoptions.h"
#include "graphics/displays.h"
#include "graphics/positions.h"
#include "graphics/shapes.h"
#include "layers/animlib.h"
#include "layers/layerrender.h"
#include "layers/layers.h"
#include "layers/layerstylekeys.h"
#include "layers/moveobject.h"
#include "layers/shapelayers.h"
#include "layers/textlayers.h"
#include "pixel/bitmapops.h"
#include "text/fonts.h"
#include "text/textobjects.h"
#include "text/textlayout.h"

using namespace layerstyle;

namespace {

// ---- Applying a style ----

struct Rect {
  int32_t x = 0, y = 0, w = 0, h = 0;
};

Rect ShownRect(const vkLayer* layer) {
  const vkLayerData* s = layer->onScreen;
  return {s->screenX, s->screenY, s->screenWidth, s->screenHeight};
}

bool Visible(const vkLayer* layer) { return !layer->hidden && !layer->pending; }

// Queues a changed rectangle: in the display's dirty list while the
// displayed picture is the output, else in the batch list.
void Queue(vkGraphicsState& gs, vkRectList& batch, const Rect& r) {
  if (r.w < 1 || r.h < 1) return;
  vkDisplay* d = gs.CurrentDisplay;
  if (d && d->renderTarget == kTargetBGPic) AppendRect(d->dirtyRects, r.x, r.y, r.w, r.h);
  else AppendRect(batch, r.x, r.y, r.w, r.h);
}

// Frees a record the layer no longer refers to.
void DropRecord(vkLayer* layer, vkLayerData* record) {
  if (record && record != layer->inserted && record != layer->transformed && record != layer->onScreen)
    delete record;
}

// Renders the layer's matrix again; an identity without display scaling
// goes back to the planes as inserted.
int32_t RenderMatrix(vkGraphicsState& gs, vkLayer* layer) {
  ApplyLayerTransform(&layer->transform, layer->inserted->width, layer->inserted->height);
  if (IsIdentity(layer->transform) && !DisplayScalingActive(gs.CurrentDisplay, layer->bgpic)) {
    vkLayerData* tr = layer->transformed;
    vkLayerData* on = layer->onScreen;
    layer->transformed = layer->onScreen = layer->inserted;
    DropRecord(layer, tr);
    if (on != tr) DropRecord(layer, on);
    return 0;
  }
  return RenderTransformedLayer(gs, layer, kRenderWithMatrix);
}

// Places the record as inserted about the layer's anchor (every type but
// lines; those stand where their ends are).
void PlaceAboutAnchor(vkLayer* layer) {
  vkLayerData* in = layer->inserted;
  if (layer->type == ot::LINE) return;
  in->anchoredX = in->screenX = in->x - vkDoubleToInt32(in->width * layer->anchorX);
  in->anchoredY = in->screenY = in->y - vkDoubleToInt32(in->height * layer->anchorY);
}

// Sets every record's clip region as inserted to [clip].
void SetClip(vkLayer* layer, vkClipRegion* clip) {
  vkLayerData* records[3] = {layer->inserted, layer->transformed, layer->onScreen};
  for (vkLayerData* d : records) {
    if (d->ownsClip) {
      delete d->clip;
      d->ownsClip = false;
    }
    d->clip = clip;
  }
}

// Draws the layer anew from the changed record in its place, showing the
// style's object as its type; *[layer] becomes the new layer. On failure
// the old layer stays as it was.
int32_t RedrawContent(vkState* L, vkLayer** layer, Style& st) {
  vkGraphicsState& gs = GraphicsState(L);
  vkLayer* old = *layer;
  const int32_t position = GetLayerIndex(gs, old);
  if (position < 1) return kErrLayerOutOfRange;
  const int32_t type = old->type;
  const vkObjectId object = old->object;
  // Another whole object takes nothing of the old one's record but its
  // place (and an anim's frame); a whole brush is drawn from the place alone.
  if (!(st.id == object && st.type == type) && (st.type == ot::ANIM || st.type == ot::TEXTOBJECT)) {
    vkLayerDataPtr fresh = st.type == ot::TEXTOBJECT ? NewTextObjectLayerData(L) : vkLayerDataPtr(new (std::nothrow) vkLayerData);
    if (!fresh) return kErrOutOfMemory;
    fresh->x = st.source->x, fresh->y = st.source->y;
    if (st.type == ot::ANIM) fresh->sourceX = st.source->sourceX;
    st.source = std::move(fresh);
  }
  vkLayerData& source = *st.source;
  // A text object is drawn from its record.
  void* const record = old->record;
  if (st.type == ot::TEXTOBJECT && !(st.id == object && type == ot::TEXTOBJECT)) {
    vkTextObject* o = nullptr;
    if (int32_t rc = FindTextObject(L, st.id, &o, 0)) return rc;
    old->record = o;
  }
  old->type = st.type, old->object = st.id;
  // Mixed and tinted layers would be recomposed at once; the caller queues
  // their rectangles with the rest, so they are drawn plain and get their
  // look back after.
  const int32_t transparency = old->transparency, tint = old->tint;
  old->transparency = old->tint = 0;
  vkLayer* made = nullptr;
  const uint32_t flags = kDrawReplace | (old->hidden ? kDrawHidden : 0);
  // A brush or a part of one is changed in place where that ends the same.
  const bool inPlace = LayersState(L).restyleInPlace && RedrawBrushLayerInPlace(L, old, source);
  const int32_t rc = inPlace ? 0 : DrawLayerByType(L, old, position, &source, flags, &made);
  if (inPlace) made = old;
  vkLayer* now = rc == 0 && made ? made : old;
  now->transparency = transparency, now->tint = tint;
  if (rc) {
    old->type = type, old->object = object, old->record = record;
    return rc;
  }
  if (made) *layer = made;
  else old->type = type, old->object = object, old->record = record;  // nothing draws this type
  return 0;
}

// A printed text of one colour (no shadow, edge, colour font or style
// tags) that only changes its colour keeps its pixels: they are painted in
// the new colour where the text covers them. False when the text must be
// laid out anew.
bool Recolour(Ctx& c) {
  vkLayer* layer = c.layer;
  const Style& st = c.st;
  if (!c.colourOnly || c.contentChanges != 1 || !st.hasText || st.type != layer->type) return false;
  vkLayerData* in = layer->inserted;
  vkTextLayout* shown = TextLayerLayout(in);
  const vkTextLayout& wanted = *st.text.layout;
  if (!shown || !in->bitmap || !in->mask || in->bitmap->width != in->width || in->bitmap->height != in->height)
    return false;
  if (wanted.style.style & (kStyleShadow | kStyleEdge)) return false;
  if (const vkFont* f = wanted.style.font; f && (f->colourImage || !f->pendingPixels.empty())) return false;
  if (wanted.text.find('[') != std::string::npos) return false;
  if ((shown->style.fontColour ^ wanted.style.fontColour) & 0xFF000000u) return false;
  const uint32_t rgb = wanted.style.fontColour & 0xFFFFFF;
  vkBitMap* b = in->bitmap.get();
  const vkPlane* m = in->mask.get();
  for (int32_t y = 0; y < b->height; y++) {
    uint32_t* row = reinterpret_cast<uint32_t*>(b->pixels + size_t(y) * size_t(b->bytesPerRow));
    const uint8_t* bits = m->data + size_t(y) * size_t(m->bytesPerRow);
    for (int32_t x = 0; x < b->width; x++)
      if (bits[x >> 3] & (0x80 >> (x & 7))) row[x] = (row[x] & 0xFF000000u) | rgb;
  }
  shown->style.fontColour = wanted.style.fontColour;
  return true;
}

// Applies the changes in [c] to its layer; the old and new rectangles go to the queue.
int32_t ApplyStyle(Ctx& c, vkRectList& batch, uint32_t* flushKinds) {
  vkGraphicsState& gs = c.gs;
  vkLayer* layer = c.layer;
  Style& st = c.st;
  const Rect before = ShownRect(layer);
  const bool wasVisible = Visible(layer);
  // 5. The look.
  layer->hidden = st.hidden;
  layer->transparency = st.transparency, layer->tint = st.tint, layer->tintColor = st.tintColor;
  const bool anchorMoved = (c.changed & kAnchor) != 0;
  layer->anchorX = layer->transform.anchorX = st.anchorX;
  layer->anchorY = layer->transform.anchorY = st.anchorY;
  int32_t rc = 0;
  // A failure further on leaves the look given so far: it is shown too.
  auto fail = [&](int32_t code) {
    if (wasVisible) Queue(gs, batch, before);
    if (Visible(layer)) Queue(gs, batch, ShownRect(layer));
    return code;
  };
  // 6. Content, drawn with the new transformation. A size that was the old
  // object's own stands for the new object's own.
  bool redrawn = (c.changed & kContent) != 0;
  if (redrawn && Recolour(c)) {
    // The matrix draws the recoloured text anew below.
    redrawn = false;
    if (layer->transformed != layer->inserted) c.changed |= kTransform;
  }
  if (redrawn) {
    const int32_t type = layer->type;
    vkTransform t = st.transform;
    if (!(st.id == layer->object && st.type == type)) {
      if (t.width == layer->inserted->width) t.width = 0;
      if (t.height == layer->inserted->height) t.height = 0;
    }
    t.anchorX = layer->anchorX, t.anchorY = layer->anchorY;
    const vkTransform saved = layer->transform;
    layer->transform = t;
    if ((rc = RedrawContent(c.L, &layer, st)) != 0) {
      layer->transform = saved;
      return fail(rc);
    }
    c.layer = layer;
    if (type == ot::BRUSH || type == ot::BRUSHPART) *flushKinds |= kFlushBrushes;
    else if (type == ot::ANIM) *flushKinds |= kFlushAnims;
    else if (type == ot::TEXTOBJECT) *flushKinds |= kFlushTextObjects;
    else if (type == ot::BGPICPART) *flushKinds |= kFlushBGPics;
    // A brush changed in place leaves the brush it showed to the end.
    if (layer->type == ot::BRUSH || layer->type == ot::BRUSHPART) *flushKinds |= kFlushBrushes;
  }
  // 7. Position.
  if (c.changed & kPosition) {
    int64_t x = st.x, y = st.y;
    if (st.translated) x = int64_t(layer->inserted->x) + st.translateX, y = int64_t(layer->inserted->y) + st.translateY;
    x = std::clamp<int64_t>(x, INT32_MIN, INT32_MAX), y = std::clamp<int64_t>(y, INT32_MIN, INT32_MAX);
    // The rectangles are queued below.
    SetLayerPosition(c.L, layer, nullptr, int32_t(x), int32_t(y), kPositionQuiet, nullptr);
  }
  // Anchor, clip and matrix.
  if (anchorMoved) PlaceAboutAnchor(layer);
  if (c.changed & kClip) {
    SetClip(layer, st.clip);
    layer->noClipTransform = st.noClipTransform;
  }
  if ((c.changed & (kAnchor | kClip)) || (!redrawn && (c.changed & kTransform))) {
    const vkTransform saved = layer->transform;
    vkTransform t = redrawn ? layer->transform : st.transform;
    t.anchorX = layer->anchorX, t.anchorY = layer->anchorY;
    layer->transform = t;
    if (!IsIdentity(layer->transform) || !IsIdentity(saved) || layer->transformed != layer->inserted ||
        (c.changed & kTransform)) {
      if ((rc = RenderMatrix(gs, layer)) != 0) {
        layer->transform = saved;
        return fail(rc);
      }
    }
  }
  // The z position.
  if (c.changed & kOrder) MoveLayerInList(layer, st.z);
  // 6-9. What it showed and what it shows.
  if (c.changed != kNoChange) {
    BroadcastAsyncDrawMessage(gs, kAsyncLayerChanged, layer);
    if (wasVisible) Queue(gs, batch, before);
    if (Visible(layer)) Queue(gs, batch, ShownRect(layer));
  }
  return 0;
}

// Whether an effect runs on a layer of the picture (its rectangles wait for it).
bool EffectRunning(const vkBGPic* bgpic) {
  return std::any_of(bgpic->layers.begin(), bgpic->layers.end(), [](const vkLayer* l) { return l->effectFlag; });
}

// Recomposes the queue (unless [noFlush] or the picture is the output) and
// frees the objects replaced layers no longer show.
void Finish(vkGraphicsState& gs, vkBGPic* bgpic, vkRectList& batch, bool noFlush, uint32_t flushKinds) {
  const vkDisplay* d = gs.CurrentDisplay;
  if (!noFlush && d && d->renderTarget != kTargetBGPic && !EffectRunning(bgpic)) {
    FlushRectList(gs, batch);
    batch.clear();
  }
  if (flushKinds) FlushLayerCaches(gs, flushKinds);
}

// One pair: the layers the argument at [layerArg] selects (a group's members
// collected into [members] before any changes the order), each given the
// table at [table].
int32_t ApplyPair(vkState* L, vkBGPic* bgpic, int layerArg, int table, vkRectList& batch, uint32_t* flushKinds,
                  std::vector<vkLayer*>& members) {
  vkGraphicsState& gs = GraphicsState(L);
  if (vmType(L, table) != VK_TTABLE) {
    SetErrorNumber(table);
    return kErrTableExpected;
  }
  if (int32_t rc = CollectLayers(L, layerArg, bgpic, &members)) return rc;
  for (vkLayer* layer : members) {
    Style st;
    if (!TakeStyle(layer, &st)) return kErrOutOfMemory;
    Ctx c{L, gs, layer, st, table};
    if (int32_t rc = ReadStyleTable(c)) return rc;
    if (int32_t rc = CheckTypeChange(c)) return rc;
    if (int32_t rc = CommitKindKeys(c)) return rc;
    if (int32_t rc = ApplyStyle(c, batch, flushKinds)) return rc;
  }
  return 0;
}

// ---- Weighing a whole call ----

// The area a shape is rendered into: its box (a line's, from its ends and
// thickness) with the edge on every side, the shadow beside it and the
// border smoothing needs.
void ShapeArea(const Style& st, int32_t* width, int32_t* height) {
  const vkShapeRecord& r = *st.shape;
  int64_t w = r.request.width, h = r.request.height;
  if (st.type == ot::LINE) {
    w = std::llabs(int64_t(r.x2) - r.x1) + 1 + r.thickness;
    h = std::llabs(int64_t(r.y2) - r.y1) + 1 + r.thickness;
  }
  const vkDrawState& ds = r.drawState;
  const bool decorated = ds.fillStyle != FILLNONE;
  const int64_t edge = decorated && (ds.formStyle & kFormEdge) ? ds.edgeSize : 0;
  const int64_t shadow = decorated && (ds.formStyle & kFormShadow) ? ds.shadowSize : 0;
  const int64_t border = (ds.formStyle & kFormAntialias) ? 5 : 0;
  *width = int32_t(std::min<int64_t>(w + 2 * edge + shadow + border, INT32_MAX));
  *height = int32_t(std::min<int64_t>(h + 2 * edge + shadow + border, INT32_MAX));
}

// The bytes of the pictures the layer of [c] is drawn into once the style
// read into its copy is applied: a shape drawn anew, the picture at its
// matrix and, on a layer-scaled display, the on-screen picture at the
// display's scale. Nothing when neither its content nor its matrix changes.
uint64_t NewPictureBytes(const Ctx& c) {
  const bool content = (c.changed & kContent) != 0;
  if (!content && !(c.changed & (kTransform | kAnchor | kClip))) return 0;
  int32_t width = c.layer->inserted->width, height = c.layer->inserted->height;
  uint64_t bytes = 0;
  if (content && c.st.shape) {
    ShapeArea(c.st, &width, &height);
    bytes = NewBitmapBytes(width, height);
  }
  vkTransform t = c.st.transform;
  ApplyLayerTransform(&t, width, height);
  const vkLayerClip clip{c.st.clip, c.st.anchorX, c.st.anchorY, c.st.noClipTransform != 0};
  const uint64_t drawn = LayerPictureBytes(c.gs.CurrentDisplay, c.layer->bgpic, width, height, t.matrix, clip);
  return bytes > UINT64_MAX - drawn ? UINT64_MAX : bytes + drawn;
}

struct Weighing {
  vkBGPic* bgpic;
  int first, count;
  int32_t rc = 0;
};

// Reads every pair into copies of its layers' styles, with the readers
// that apply it, and adds up what they make. A pair whose layer or table
// its applying refuses (or raises on) ends the weighing, as it ends the call.
void WeighEachPair(vkState* L, void* ud) {
  Weighing& w = *static_cast<Weighing*>(ud);
  vkGraphicsState& gs = GraphicsState(L);
  vkRequestTally tally;
  std::vector<vkLayer*> members;
  for (int i = 0; i + 1 < w.count; i += 2) {
    const int layerArg = w.first + i, table = w.first + i + 1;
    const int type = vmType(L, layerArg);
    if ((type != VK_TNUMBER && type != VK_TSTRING) || vmType(L, table) != VK_TTABLE) return;
    if (CollectLayers(L, layerArg, w.bgpic, &members)) return;
    for (vkLayer* layer : members) {
      Style st;
      if (!TakeStyle(layer, &st)) return;
      Ctx c{L, gs, layer, st, table};
      if (ReadStyleTable(c) || CheckTypeChange(c)) return;
      CommitShapeKeys(st);
      if ((w.rc = tally.Add(NewPictureBytes(c))) != 0) return;
    }
  }
}

// Weighs the pictures every pair makes, together, before the first pair is
// applied: 0, or 1000 when they are more than one request may ask for. The
// error record and the stack are left as they were.
int32_t WeighPairs(vkState* L, vkBGPic* bgpic, int first, int count) {
  const vkErrorInfo saved = ErrorInfo();
  const int top = vmGetTop(L);
  Weighing w{bgpic, first, count};
  vmRunHere(L, WeighEachPair, &w);
  vmSetTop(L, top);
  ErrorInfo() = saved;
  return w.rc;
}

}  // namespace

int32_t SetLayerAttributes(vkState* L, int first, int count, bool noFlush) {
  vkGraphicsState& gs = GraphicsState(L);
  if (int32_t rc = CheckLayerTarget(gs)) return rc;
  vkBGPic* bgpic = LayerPicture(gs);
  // All the new pictures are weighed first: a call past the cap changes nothing.
  if (int32_t rc = WeighPairs(L, bgpic, first, count)) return rc;
  vkRectList& batch = LayersState(L).batch;
  batch.clear();
  uint32_t flushKinds = 0;
  int32_t rc = 0;
  std::vector<vkLayer*> members;  // of each pair in turn
  try {
    for (int i = 0; i + 1 < count && rc == 0; i += 2)
      rc = ApplyPair(L, bgpic, first + i, first + i + 1, batch, &flushKinds, members);
  } catch (...) {
    // A raised error shows what the earlier layers became all the same.
    Finish(gs, bgpic, batch, noFlush, flushKinds);
    throw;
  }
  Finish(gs, bgpic, batch, noFlush, flushKinds);
  return rc;
}

int32_t SetLayerPosFrame(vkState* L, vkLayer* layer, int32_t x, int32_t y, int32_t frame, bool noFlush) {
  vkGraphicsState& gs = GraphicsState(L);
  const int top = vmGetTop(L);
  if (!layer->name.empty()) vmPushString(L, layer->name.c_str());
  else vmPushNumber(L, GetLayerIndex(gs, layer));
  vmNewTable(L);
  SetFieldInt(L, "x", x);
  SetFieldInt(L, "y", y);
  SetFieldInt(L, "frame", frame);
  const int32_t rc = SetLayerAttributes(L, top + 1, 2, noFlush);
  vmSetTop(L, top);
  return rc;
}

int cmdSetLayerStyle(vkState* L) {
  CheckArgCount(L, 2, 0);
  const int count = vmGetTop(L);
  if (count % 2) return kErrNotEnoughArgs;
  return SetLayerAttributes(L, 1, count, false);
}

namespace {

// The thin wrappers: the named arguments become a table for the layer at
// argument 1, applied by SetLayerAttributes.
struct WrapperKey {
  const char* name;
  int arg;  // argument index of the value
};

int ApplyWrapper(vkState* L, std::initializer_list<WrapperKey> keys, int optional = 0) {
  const int top = vmGetTop(L);
  vmPushValue(L, 1);
  vmNewTable(L);
  for (const WrapperKey& k : keys) {
    if (k.arg > top) continue;
    vmPushString(L, k.name);
    vmPushValue(L, k.arg);
    vmSetTable(L, -3);
  }
  (void)optional;
  const int32_t rc = SetLayerAttributes(L, top + 1, 2, false);
  vmSetTop(L, top);
  return rc;
}

}  // namespace

int cmdSetLayerAnchor(vkState* L) {
  CheckArgCount(L, 3, 3);
  vmCheckNumber(L, 2), vmCheckNumber(L, 3);
  return ApplyWrapper(L, {{"anchorx", 2}, {"anchory", 3}});
}

int cmdSetLayerTransparency(vkState* L) {
  CheckArgCount(L, 2, 2);
  vmCheckNumber(L, 2);
  return ApplyWrapper(L, {{"transparency", 2}});
}

int cmdSetLayerTint(vkState* L) {
  CheckArgCount(L, 3, 3);
  vmCheckNumber(L, 2), vmCheckNumber(L, 3);
  return ApplyWrapper(L, {{"tintcolor", 2}, {"tint", 3}});
}

int cmdRotateLayer(vkState* L) {
  CheckArgCount(L, 2, 3);
  vmCheckNumber(L, 2);
  return ApplyWrapper(L, {{"rotate", 2}, {"smoothscale", 3}});
}

int cmdScaleLayer(vkState* L) {
  CheckArgCount(L, 3, 4);
  return ApplyWrapper(L, {{"width", 2}, {"height", 3}, {"smoothscale", 4}});
}

int cmdTransformLayer(vkState* L) {
  CheckArgCount(L, 5, 6);
  const int top = vmGetTop(L);
  double m[4] = {1, 0, 0, 1};
  for (int k = 0; k < 4; k++) m[k] = vmCheckNumber(L, 2 + k);
  vmPushValue(L, 1);
  vmNewTable(L);
  vmPushString(L, "transform");
  vmNewTable(L);
  for (int k = 0; k < 4; k++) {
    vmPushNumber(L, m[k]);
    vmRawSetI(L, -2, k);
  }
  vmSetTable(L, -3);
  if (top >= 6) SetFieldNumber(L, "smoothscale", vmCheckNumber(L, 6));
  const int32_t rc = SetLayerAttributes(L, top + 1, 2, false);
  vmSetTop(L, top);
  return rc;
}
