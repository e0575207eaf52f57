// The "layers" script library: turning layers on and off, inserting,
// removing, re-ordering, naming and finding layers, Undo, FreeLayers,
// DumpLayers and Collision; and the opener, which plugs the layer code into
// the graphics state (the compositor, the layer path of the drawing core,
// the questions about objects and clip regions layers still use, the output
// targets' layer hooks) and into the event library's layer buttons.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/numconv.h"
#include "engine/commandargs.h"
#include "engine/libraries.h"
#include "engine/runstate.h"
#include "engine/vmapi.h"
#include "graphics/asyncdraw.h"
#include "graphics/bgpics.h"
#include "graphics/brushes.h"
#include "graphics/displays.h"
#include "graphics/positions.h"
#include "graphics/safeblt.h"
#include "graphics/services.h"
#include "layers/animlib.h"
#include "layers/layerrender.h"
#include "layers/shapelayers.h"
#include "layers/textlayers.h"
#include "layers/layers.h"
#include "layers/layerstyle.h"
#include "layers/movequeues.h"
#include "pixel/blit.h"
#include "runtime/context.h"
#include "runtime/eventstate.h"
#include "text/textobjects.h"

namespace {

// RemoveLayer collects at most this many layers for one name or group; CollectLayers returns
// kErrInternalLimit when one more member turns up, and then nothing is freed.
constexpr size_t kRemoveLimit = 256;

// ---- The layer path of the drawing core ----

// A brush, brush part, picture part or anim frame shown while layers are on.
int32_t AddBitmapObjectLayer(vkState* L, const vkDisplayRequest& rq, const vkBitmapSource& src,
                             const vkTransform& t, const vkLayerOptions& options, int32_t x, int32_t y) {
  vkGraphicsState& gs = GraphicsState(L);
  // Parts (brush or picture parts) take the requested size and a resolved start point; every other
  // type shows the whole source from 0,0.
  const bool part = rq.type == kObjectBrushPart || rq.type == kObjectBGPicPart;
  int32_t width = part ? rq.width : src.width, height = part ? rq.height : src.height;
  const int32_t sx = part ? ResolveSpecialX(rq.sx, width, src.width, 0, 0) : 0;
  const int32_t sy = part ? ResolveSpecialY(rq.sy, height, src.height, 0, 0) : 0;
  // The size is cut to what the source has left past the start. For example, a 100-wide source
  // with a part 80 wide at sx 40 gives a width of min(80, 60) = 60. A start at or past the edge
  // leaves a width below 1 and is refused.
  width = std::min(width, src.width - sx), height = std::min(height, src.height - sy);
  if (width < 1 || height < 1) return kErrWrongUsage;

  void* record = nullptr;
  vkObjectId id = rq.id;
  // Made before the switch so every type has a data record; the text object case swaps in its own
  // kind of record.
  vkLayerDataPtr data(new (std::nothrow) vkLayerData);
  if (!data) return kErrOutOfMemory;
  vkPlanes own;
  switch (rq.type) {
    case kObjectBrush:
    case kObjectBrushPart: {
      vkBrush* b = nullptr;
      if (int32_t rc = FindBrush(gs, rq.id, &b, kBrushFindOrphaned)) return rc;
      // The record and id come from the object found, not the request, so the layer points at the
      // stored object.
      record = b, id = b->id;
      break;
    }
    case kObjectBGPicPart: {
      vkBGPic* p = nullptr;
      if (int32_t rc = FindBGPic(gs, rq.id, &p, kBGPicFindOrphaned)) return rc;
      record = p, id = p->id;
      break;
    }
    case kObjectTextObject: {
      // The layer shows the object itself; a freed one stays while it does.
      vkTextObject* o = nullptr;
      if (int32_t rc = FindTextObject(L, rq.id, &o, kTextObjectFindDeleted)) return rc;
      record = o, id = o->id;
      data = NewTextObjectLayerData(L);
      if (!data) return kErrOutOfMemory;
      break;
    }
    default:
      // An anim frame: the layer keeps a copy of the frame and knows the
      // anim, which stays (orphaned) while the layer shows it.
      if (int32_t rc = CopyPlanesRect(src, 0, 0, width, height, &own)) return rc;
      // For an anim frame, sourceX holds the frame number; the part branch below never overwrites
      // it because anims are not parts.
      data->sourceX = rq.frame;
      if (rq.type == kObjectAnim && !rq.source) {
        vkAnim* a = nullptr;
        // A failed anim lookup is ignored; the layer then keeps the request's id and a null
        // record.
        if (FindAnim(gs, rq.id, &a, kAnimFindOrphaned) == 0) record = a, id = a->id;
      }
      break;
  }
  if (part) data->sourceX = sx, data->sourceY = sy;
  uint32_t flags = kAddLayerScaling;
  if (options.hidden) flags |= kAddHidden;
  if (rq.flags & kDisplayReplaceLayer) flags |= kAddReplace;
  // Anything but a positive position becomes -1, which AddLayer links at the end of the list, on
  // top.
  const int32_t insertPos = options.insertPos > 0 ? options.insertPos : -1;
  return AddLayer(L, rq.type, id, record, x, y, width, height, &t, &options, std::move(own.bitmap),
                  std::move(own.mask), std::move(own.alpha), std::move(data), insertPos, flags);
}

int32_t CountCurrentLayers(vkState* L) { return CountLayers(LayerPicture(GraphicsState(L))); }

void RepointLayers(vkGraphicsState& gs, int32_t type, const void* from, void* to) {
  // Moves every layer that points at record [from] over to [to], taking the new record's id. Only
  // layers whose type fits the kind in [type] move: brushes and brush parts for a brush, and
  // picture parts and NOOBJECT layers for a picture. The layer's identity stays, so Undo still
  // matches the id the layer was made with.
  auto repoint = [&](vkBGPic* p) {
    for (vkLayer* layer : p->layers) {
      if (layer->record != from) continue;
      if (type == kObjectBrush && (layer->type == vkObjectType::BRUSH || layer->type == vkObjectType::BRUSHPART)) {
        layer->record = to;
        layer->object = static_cast<vkBrush*>(to)->id;
      }
      if (type == kObjectAnim && layer->type == vkObjectType::ANIM) {
        layer->record = to;
        layer->object = static_cast<vkAnim*>(to)->id;
      }
      if (type == vkObjectType::BGPIC &&
          (layer->type == vkObjectType::BGPICPART || layer->type == vkObjectType::NOOBJECT)) {
        layer->record = to;
        layer->object = static_cast<vkBGPic*>(to)->id;
      }
      if (type == kObjectTextObject && layer->type == vkObjectType::TEXTOBJECT) {
        layer->record = to;
        layer->object = static_cast<vkTextObject*>(to)->id;
      }
    }
  };
  for (vkBGPicPtr& p : gs.BGPicList) repoint(p.get());
  // Pictures that only a display holds are visited here; the none_of test keeps a picture that is
  // also in BGPicList from being repointed twice.
  for (vkDisplayPtr& d : gs.DisplayList)
    if (d->bgpic && std::none_of(gs.BGPicList.begin(), gs.BGPicList.end(),
                                 [&](const vkBGPicPtr& p) { return p.get() == d->bgpic; }))
      repoint(d->bgpic);
}

// ---- Hooks of the graphics state ----

bool RegionUsedByLayer(const vkGraphicsState& gs, const vkClipRegion* region) {
  // True when any of a layer's three data records (inserted, transformed, on screen) uses
  // [region], searched over listed pictures and then displays' pictures.
  auto uses = [region](const vkBGPic* p) {
    for (const vkLayer* layer : p->layers)
      if (layer->inserted->clip == region || layer->transformed->clip == region || layer->onScreen->clip == region)
        return true;
    return false;
  };
  for (const vkBGPicPtr& p : gs.BGPicList)
    if (uses(p.get())) return true;
  for (const vkDisplayPtr& d : gs.DisplayList)
    if (d->bgpic && uses(d->bgpic)) return true;
  return false;
}

// A layer-scaled display changed its scale: the on-screen records of its
// picture's layers are made again (or dropped at a scale of 1).
int32_t LayersRescaled(vkState* L, vkDisplay* display) {
  vkGraphicsState& gs = GraphicsState(L);
  if (!display || !display->bgpic) return 0;
  // The caches are reset first; at a scale of 1 that is all, so layers fall back to their unscaled
  // records, and otherwise every layer is rendered again for the new scale.
  if (int32_t rc = ResetLayerCaches(L, display->bgpic, false)) return rc;
  if (!DisplayScalingActive(display, display->bgpic)) return 0;
  return RenderAllLayerTransforms(gs, display, display->bgpic);
}

void LayerDirty(vkGraphicsState&, vkDisplay* display, vkLayer* layer) {
  // The rect only joins the display's dirty list; EndPictureSelection flushes it.
  if (display && layer) AppendRectToList(display->dirtyRects, *layer->onScreen);
}

void FreeLayersOfPicture(vkGraphicsState& gs, vkBGPic* bgpic) {
  // No state is passed and flush is false, so buttons stay and only orphaned brushes are freed
  // afterwards.
  FreeBGPicLayers(gs, nullptr, bgpic, false, false);
  FreeOrphanedBrushes(gs);
}

bool PictureHasLayers(vkGraphicsState&, const vkBGPic* bgpic) { return bgpic && !bgpic->layers.empty(); }

void EndPictureSelection(vkGraphicsState& gs, vkDisplay* display, vkBGPic* bgpic, bool flush) {
  // Clears the pending mark AddLayer sets on layers added while the displayed picture was the
  // drawing target.
  if (bgpic)
    for (vkLayer* layer : bgpic->layers) layer->pending = 0;
  if (!display) return;
  if (flush) {
    // FlushRectList gets only the graphics state, so the display is made current for the call and
    // the previous one restored.
    vkDisplay* saved = gs.CurrentDisplay;
    gs.CurrentDisplay = display;
    FlushRectList(gs, display->dirtyRects);
    gs.CurrentDisplay = saved;
  }
  // The list is emptied whether or not it was flushed.
  display->dirtyRects.clear();
}

// The planes of layer [id] (its number) as shown, for the commands that
// copy a layer; a layer that shows part of an object gets its own copy first.
int32_t LayerSource(vkState* L, int32_t, vkObjectId id, int32_t frame, vkBitmapSource* out) {
  vkGraphicsState& gs = GraphicsState(L);
  const vkDisplay* d = gs.CurrentDisplay;
  // The unnamed argument is unused; [id].number is taken as the 1-based layer position on the
  // current picture.
  if (!d || !d->layersOn) return kErrLayersRequired;
  vkLayer* layer = GetNthLayer(LayerPicture(gs), id.number);
  if (!layer) return kErrLayerOutOfRange;
  if (layer->type == vkObjectType::BRUSHPART || layer->type == vkObjectType::BGPICPART)
    if (int32_t rc = OwnLayerPixels(gs, layer)) return rc;
  vkLayerPixels px;
  if (int32_t rc = GetObjectBitmap(gs, layer, layer->transformed, true, frame, &px)) return rc;
  *out = vkBitmapSource{px.bitmap, px.mask, px.alpha, px.width, px.height};
  return 0;
}

// ---- Hooks of the event library (layer buttons) ----

vkLayer* FindLayerAt(vkState* L, int index) {
  // Unlike GetLayerArg, this raises no error: an unknown name gives position 0, which GetNthLayer
  // turns into null, and other value types give null.
  const vkBGPic* bgpic = LayerPicture(GraphicsState(L));
  const int type = vmType(L, index);
  if (type == VK_TNUMBER) return GetNthLayer(bgpic, vkDoubleToInt32(vmToNumber(L, index)));
  if (type == VK_TSTRING) return GetNthLayer(bgpic, FindLayerIndexByName(GraphicsState(L), vmToString(L, index)));
  return nullptr;
}

bool HitLayer(vkLayer* layer, int32_t x, int32_t y, bool pixelTest, bool activeWhileHidden) {
  // Hidden layers only count when the button asks to stay active while hidden.
  if (!layer || (layer->hidden && !activeWhileHidden)) return false;
  const vkLayerData* d = layer->onScreen;
  // The edges are summed in 64 bits so a rect near INT32_MAX does not wrap. Right and bottom are
  // exclusive: with screenX 10 and width 5, x 10..14 hit and 15 misses.
  if (x < d->screenX || y < d->screenY || int64_t(x) >= int64_t(d->screenX) + d->screenWidth ||
      int64_t(y) >= int64_t(d->screenY) + d->screenHeight)
    return false;
  if (!pixelTest) return true;
  // The point becomes a 1x1 collision side, tested against the layer's mask and alpha at that
  // spot.
  vkCollisionSide point;
  point.x = x, point.y = y, point.width = 1, point.height = 1;
  vkCollisionSide side;
  side.x = d->screenX, side.y = d->screenY, side.width = d->screenWidth, side.height = d->screenHeight;
  // Own or transformed planes only; the shared objects' are not reachable here.
  if (d->transformedBitmap) side.mask = d->transformedMask.get(), side.alpha = d->transformedAlpha.get();
  else if (d->bitmap) side.mask = d->mask.get(), side.alpha = d->alpha.get();
  else if (layer->type == vkObjectType::BRUSH || layer->type == vkObjectType::BRUSHPART) {
    const vkBrush* b = static_cast<const vkBrush*>(layer->record);
    if (b) side.mask = b->mask.get(), side.alpha = b->alpha.get();
    // A brush part reads the brush planes from its source start rather than from 0,0.
    if (layer->type == vkObjectType::BRUSHPART) side.planeX = d->sourceX, side.planeY = d->sourceY;
  }
  return TestCollision(side, point) != 0;
}

int32_t LayerIndexOf(const vkLayer* layer) {
  // Gives the 1-based position in the layer's own picture, not the current one, or -1 when the
  // layer is null, has no picture or is no longer listed.
  if (!layer || !layer->bgpic) return -1;
  const auto& list = layer->bgpic->layers;
  const auto it = std::find(list.begin(), list.end(), layer);
  return it == list.end() ? -1 : int32_t(it - list.begin()) + 1;
}

const char* LayerNameOf(const vkLayer* layer) { return layer ? layer->name.c_str() : ""; }

void FlushCachesHook(vkState* L, uint32_t kinds) {
  FlushLayerCaches(GraphicsState(L), kinds);
  // FlushLayerCaches does nothing for text objects, so that kind is purged here.
  if (kinds & kFlushTextObjects) PurgeDeletedTextObjects(L);
}

// ---- Commands ----

int cmdEnableLayers(vkState* L) {
  // The checks run in this order: no display, asynchronous drawing on it, double buffering (even
  // suspended), a target other than the display, then sprites on its picture. Only the flag
  // changes; the layer list is not touched.
  CheckArgCount(L, 0, 0);
  vkGraphicsState& gs = GraphicsState(L);
  vkDisplay* d = gs.CurrentDisplay;
  if (!d) return kErrWrongUsage;
  if (HasAsyncDrawOnDisplay(gs, d)) return kErrLayerModeAsyncDraw;
  if (d->doubleBuffer || d->doubleBufferSuspended) return kErrEndDoubleBuffer;
  if (d->renderTarget != kTargetDisplay) return kLayersErrOffscreenSwitch;
  if (d->bgpic && !d->bgpic->sprites.empty()) return kErrSpritesShown;
  d->layersOn = 1;
  return 0;
}

int cmdDisableLayers(vkState* L) {
  CheckArgCount(L, 0, 0);
  vkGraphicsState& gs = GraphicsState(L);
  vkDisplay* d = gs.CurrentDisplay;
  if (!d) return kErrWrongUsage;
  if (HasAsyncDrawOnDisplay(gs, d)) return kErrLayerModeAsyncDraw;
  if (d->renderTarget != kTargetDisplay) return kLayersErrOffscreenSwitch;
  // Unlike enabling, double buffering is not checked here, but a display that scales through the
  // layer engine cannot leave layer mode. The layers themselves are kept.
  if (d->layerScaling) return kLayersErrScalingEngine;
  d->layersOn = 0;
  return 0;
}

int cmdInsertLayer(vkState* L) {
  // The arguments are position, type, object id, x, y and an optional hidden flag.
  CheckArgCount(L, 5, 6);
  vkGraphicsState& gs = GraphicsState(L);
  if (int32_t rc = CheckLayerTarget(gs)) return rc;
  vkBGPic* bgpic = LayerPicture(gs);
  int32_t pos = GetLayerArg(L, 1);
  const int32_t type = IntArg(L, 2);
  const vkObjectId id = CheckObjectId(L, 3);
  const int32_t rx = IntArg(L, 4), ry = IntArg(L, 5);
  const bool hidden = OptIntArg(L, 6, 0) != 0;
  if (pos < 0) return kErrInsertPosition;
  const int32_t count = CountLayers(bgpic);
  // Position 0, or one past the end, appends on top. With 3 layers, a position of 9 becomes 4.
  if (pos == 0 || pos > count + 1) pos = count + 1;
  // AddLayer is told not to refresh, so the single refresh happens at the end, once the layer
  // exists and only if it is visible.
  uint32_t flags = kAddLayerScaling | kAddNoRefresh | (hidden ? kAddHidden : 0);
  vkLayer* made = nullptr;
  switch (type) {
    case vkObjectType::BRUSH: {
      vkBrush* b = nullptr;
      if (int32_t rc = FindBrush(gs, id, &b, 0)) return rc;
      // x and y are resolved against the brush size; with a null transform the layer is an
      // identity layer without planes, drawn from the brush.
      const int32_t x = ResolveOutputX(gs, rx, b->width, 0), y = ResolveOutputY(gs, ry, b->height, 0);
      vkLayerDataPtr data(new (std::nothrow) vkLayerData);
      if (!data) return kErrOutOfMemory;
      vkLayerOptions options;
      options.hidden = hidden;
      if (int32_t rc = AddLayer(L, type, b->id, b, x, y, b->width, b->height, nullptr, &options, nullptr, nullptr,
                                nullptr, std::move(data), pos, flags, &made))
        return rc;
      break;
    }
    case vkObjectType::ANIM:
    case vkObjectType::TEXTOBJECT: {
      if (int32_t rc = InsertObjectLayer(L, type, id, rx, ry, pos, flags, &made)) return rc;
      break;
    }
    default:
      return kErrWrongUsage;
  }
  if (made && !made->hidden) RefreshLayerRect(gs, made, nullptr);
  return 0;
}

int cmdRemoveLayer(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkGraphicsState& gs = GraphicsState(L);
  if (int32_t rc = CheckLayerTarget(gs)) return rc;
  vkBGPic* bgpic = LayerPicture(gs);
  std::vector<vkLayer*> found;
  // A group name can yield several layers. All are checked for asynchronous drawing before any is
  // freed, so one bound layer keeps them all.
  if (int32_t rc = CollectLayers(L, 1, bgpic, &found, kRemoveLimit)) return rc;
  for (vkLayer* layer : found)
    if (IsLayerBoundToAsyncDraw(gs, layer)) return kErrRemoveLayerAsyncDraw;
  if (gs.CurrentDisplay->renderTarget != kTargetBGPic) {
    // While drawing to the display, the freed layers' rects gather in the shared batch and are
    // redrawn in one flush. When the picture is the target, each FreeLayer refreshes its own rect.
    vkRectList& batch = LayersState(L).batch;
    batch.clear();
    for (vkLayer* layer : found) FreeLayer(gs, L, layer, false, nullptr, &batch);
    FlushRectList(gs, batch);
    batch.clear();
  } else {
    for (vkLayer* layer : found) FreeLayer(gs, L, layer, false);
  }
  return 0;
}

bool PartlyInside(const vkLayerData* d, const vkBGPic* p) {
  // Corners are inclusive and clamped to int32 so huge sizes cannot overflow. A layer at screenX
  // -20 with width 10 ends at -11 and counts as outside.
  return RectsOverlap(d->screenX, d->screenY, vkClampToInt32(int64_t(d->screenX) + d->screenWidth - 1),
                      vkClampToInt32(int64_t(d->screenY) + d->screenHeight - 1), 0, 0, p->width - 1, p->height - 1);
}

int cmdSwapLayers(vkState* L) {
  CheckArgCount(L, 2, 2);
  vkGraphicsState& gs = GraphicsState(L);
  if (int32_t rc = CheckLayerTarget(gs)) return rc;
  vkBGPic* bgpic = LayerPicture(gs);
  const int32_t a = GetLayerArg(L, 1), b = GetLayerArg(L, 2);
  // Two arguments naming the same layer are refused as well.
  if (a == b) return kErrWrongUsage;
  const int32_t count = CountLayers(bgpic);
  if (a < 1 || b < 1 || a > count || b > count) return kErrLayerOutOfRange;
  // Only the pointers trade places; the layers' cached slot hints go stale, and FindSlot checks
  // and searches again.
  std::swap(bgpic->layers[size_t(a - 1)], bgpic->layers[size_t(b - 1)]);
  const vkLayerData* da = bgpic->layers[size_t(a - 1)]->onScreen;
  const vkLayerData* db = bgpic->layers[size_t(b - 1)]->onScreen;
  // One of them outside still moves the other past the layers between them.
  const bool insideA = PartlyInside(da, bgpic), insideB = PartlyInside(db, bgpic);
  // When either layer is outside, each one inside is refreshed on its own rect.
  if (!insideA || !insideB) {
    if (insideA) RefreshRect(gs, da->screenX, da->screenY, da->screenWidth, da->screenHeight);
    if (insideB) RefreshRect(gs, db->screenX, db->screenY, db->screenWidth, db->screenHeight);
    return 0;
  }
  // Both inside: one union rect, built in 64 bits. For a at (0,0,10,10) and b at (20,5,10,10) this
  // gives x 0, y 0, right 30, bottom 15, so 0,0,30,15 is refreshed.
  const int32_t x = std::min(da->screenX, db->screenX), y = std::min(da->screenY, db->screenY);
  const int64_t r = std::max(int64_t(da->screenX) + da->screenWidth, int64_t(db->screenX) + db->screenWidth);
  const int64_t bt = std::max(int64_t(da->screenY) + da->screenHeight, int64_t(db->screenY) + db->screenHeight);
  RefreshRect(gs, x, y, int32_t(r - x), int32_t(bt - y));
  return 0;
}

int cmdSetLayerZPos(vkState* L) {
  CheckArgCount(L, 2, 2);
  vkGraphicsState& gs = GraphicsState(L);
  if (int32_t rc = CheckLayerTarget(gs)) return rc;
  vkBGPic* bgpic = LayerPicture(gs);
  const int32_t index = GetLayerArg(L, 1), pos = IntArg(L, 2);
  // Position 0 passes this check and MoveLayerInList puts the layer on top, like any position past
  // the end.
  if (index == pos || pos < 0) return kErrWrongUsage;
  vkLayer* layer = GetNthLayer(bgpic, index);
  if (!layer) return kErrLayerOutOfRange;
  // The layer's rect is refreshed only when its place in the list really changed.
  if (MoveLayerInList(layer, pos)) RefreshLayerRect(gs, layer, nullptr);
  return 0;
}

int cmdSetLayerName(vkState* L) {
  CheckArgCount(L, 2, 2);
  vkGraphicsState& gs = GraphicsState(L);
  if (int32_t rc = CheckLayerTarget(gs)) return rc;
  vkBGPic* bgpic = LayerPicture(gs);
  const int32_t pos = GetLayerArg(L, 1);
  const char* name = vmCheckString(L, 2, nullptr);
  // A position of 0 or below names the top layer, the last in the list.
  vkLayer* layer = pos > 0 ? GetNthLayer(bgpic, pos) : GetNthLayer(bgpic, CountLayers(bgpic));
  if (!layer) return kErrLayerOutOfRange;
  layer->name.clear();
  // An empty string leaves the layer unnamed.
  if (!*name) return 0;
  return SetLayerNameChecked(layer, name);
}

int cmdLayerExists(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkGraphicsState& gs = GraphicsState(L);
  if (int32_t rc = CheckLayerTarget(gs)) return rc;
  const char* name = vmCheckString(L, 1, nullptr);
  // Only layer names count, compared without case; group names do not.
  vmPushNumber(L, FindLayerIndexByName(gs, name) != 0 ? 1 : 0);
  return 1;
}

int cmdGetLayerAtPos(vkState* L) {
  CheckArgCount(L, 2, 2);
  vkGraphicsState& gs = GraphicsState(L);
  if (int32_t rc = CheckLayerTarget(gs)) return rc;
  const vkBGPic* bgpic = LayerPicture(gs);
  int32_t x = IntArg(L, 1), y = IntArg(L, 2);
  const vkDisplay* d = gs.CurrentDisplay;
  // Script coordinates are turned into screen ones on a scaled display with lrint; at scaleX 1.5,
  // x 100 becomes 150.
  if (DisplayScalingActive(d, bgpic))
    x = int32_t(std::lrint(x * d->scaleX)), y = int32_t(std::lrint(y * d->scaleY));
  // The search runs from the last entry down, so the topmost layer under the point wins. Hidden
  // layers are not skipped.
  for (size_t i = bgpic->layers.size(); i-- > 0;) {
    const vkLayerData* s = bgpic->layers[i]->onScreen;
    if (x >= s->screenX && y >= s->screenY && int64_t(x) < int64_t(s->screenX) + s->screenWidth &&
        int64_t(y) < int64_t(s->screenY) + s->screenHeight) {
      vmPushNumber(L, double(i + 1));
      vmPushString(L, bgpic->layers[i]->name.c_str());
      return 2;
    }
  }
  // A miss returns position 0 and an empty name.
  vmPushNumber(L, 0);
  vmPushString(L, "");
  return 2;
}

int cmdUndo(vkState* L) {
  CheckArgCount(L, 1, 4);
  vkGraphicsState& gs = GraphicsState(L);
  if (int32_t rc = CheckLayerTarget(gs)) return rc;
  const int32_t type = IntArg(L, 1);
  vkObjectId id{};
  // A missing or nil id keeps the default-made id, which is then matched against layer identities.
  if (vmGetTop(L) >= 2 && vmType(L, 2) != VK_TNIL) id = CheckObjectId(L, 2);
  const int32_t level = OptIntArg(L, 3, 1);
  const bool noRefresh = OptIntArg(L, 4, 0) != 0;
  // The level counts matches from the top, 1 being the topmost; finding none is not an error.
  return RemoveLayerOfType(L, type, id, level, noRefresh);
}

int cmdFreeLayers(vkState* L) {
  CheckArgCount(L, 0, 1);
  vkGraphicsState& gs = GraphicsState(L);
  if (int32_t rc = CheckLayerTarget(gs)) return rc;
  vkDisplay* d = gs.CurrentDisplay;
  vkBGPic* bgpic = LayerPicture(gs);
  const bool keep = OptIntArg(L, 1, 0) != 0;
  for (const vkLayer* layer : bgpic->layers)
    if (IsLayerBoundToAsyncDraw(gs, layer)) return kErrRemoveLayerAsyncDraw;
  // Keeping the image needs the picture being drawn on to be the displayed one.
  if (keep && d->renderTarget == kTargetBGPic && bgpic != d->bgpic) return kErrWrongUsage;
  int32_t w = 0, h = 0;
  // The width and height stay 0 unless the display has a picture and a screen buffer; 0 skips both
  // the flattening and the refresh.
  if (d->bgpic && d->screenBuffer) w = d->screenBuffer->width, h = d->screenBuffer->height;
  if (keep && bgpic == d->bgpic && w > 0) {
    // The picture as it stands, flattened into the background.
    Redraw(gs, d, d->bgpic, d->screenBuffer, 0, 0, w, h, kRedrawNoSprites);
    BltBitMap(d->screenBuffer, 0, 0, d->backBuffer, 0, 0, w, h);
  }
  FreeBGPicLayers(gs, L, bgpic, true, true);
  // With [keep] the screen already shows the flattened image. A picture that is not displayed
  // needs no refresh.
  if (keep || bgpic != d->bgpic || w < 1) return 0;
  // With the picture as target the whole area is only marked dirty; otherwise it is redrawn at
  // once.
  if (d->renderTarget == kTargetBGPic)
    AppendRect(d->dirtyRects, 0, 0, w, h);
  else
    RefreshRectNow(gs, 0, 0, w, h);
  return 0;
}

int cmdDumpLayers(vkState* L) {
  CheckArgCount(L, 0, 1);
  vkGraphicsState& gs = GraphicsState(L);
  if (int32_t rc = CheckLayerTarget(gs)) return rc;
  const vkBGPic* bgpic = LayerPicture(gs);
  // 1 prints the transformed records, 2 the on-screen ones, and 0 or any other value the records
  // as inserted. Each line pairs a logical value with its screen value.
  const int32_t which = OptIntArg(L, 1, 0);
  std::printf("LAYER SYSTEM INFO - BGPIC: %d (%p)\nsizeof(vkLayer): %d\nLayers: %d\n", bgpic->id.number,
              bgpic->id.handle, int(sizeof(vkLayer)), CountLayers(bgpic));
  int32_t pos = 0;
  for (const vkLayer* layer : bgpic->layers) {
    const vkLayerData* d = which == 1 ? layer->transformed : which == 2 ? layer->onScreen : layer->inserted;
    const char* typeName = ObjectTypeName(layer->type);
    std::printf("(%d) %s #%d (%p / \"%s\") - X: %d (%d) - Y: %d (%d) - Width: %d (%d) - Height: %d (%d) - "
                "Visible: %d\n",
                ++pos, typeName ? typeName : "", layer->object.number, layer->object.handle, layer->name.c_str(),
                d->x, d->screenX, d->y, d->screenY, d->width, d->screenWidth, d->height, d->screenHeight,
                layer->hidden ? 0 : 1);
  }
  std::fflush(stdout);
  return 0;
}

int cmdCollision(vkState* L) {
  CheckArgCount(L, 3, 9);
  int32_t result = 0;
  // The first argument picks the kind of test; CollisionOf reads the other arguments itself.
  if (int32_t rc = CollisionOf(L, IntArg(L, 1), &result)) return rc;
  vmPushNumber(L, result);
  return 1;
}

// The library's commands in their fixed order; SetLayerLight and
// SetLayerTint share one function.
const vkCommandDef kLayerCommands[] = {
    {"Undo", cmdUndo},
    {"EnableLayers", cmdEnableLayers},
    {"DisableLayers", cmdDisableLayers},
    {"SwapLayers", cmdSwapLayers},
    {"InsertLayer", cmdInsertLayer},
    {"ShowLayer", cmdShowLayer},
    {"HideLayer", cmdHideLayer},
    {"RemoveLayer", cmdRemoveLayer},
    {"SetLayerTransparency", cmdSetLayerTransparency},
    {"SetLayerLight", cmdSetLayerTint},
    {"SetLayerTint", cmdSetLayerTint},
    {"AddMove", cmdAddMove},
    {"ClearMove", cmdClearMove},
    {"DoMove", cmdDoMove},
    {"FreeLayers", cmdFreeLayers},
    {"NextFrame", cmdNextFrame},
    {"SetLayerName", cmdSetLayerName},
    {"Collision", cmdCollision},
    {"DumpLayers", cmdDumpLayers},
    {"ScaleLayer", cmdScaleLayer},
    {"RotateLayer", cmdRotateLayer},
    {"SetLayerStyle", cmdSetLayerStyle},
    {"GetLayerStyle", cmdGetLayerStyle},
    {"TransformLayer", cmdTransformLayer},
    {"SetLayerAnchor", cmdSetLayerAnchor},
    {"LayerExists", cmdLayerExists},
    {"SetLayerZPos", cmdSetLayerZPos},
    {"TranslateLayer", cmdTranslateLayer},
    {"SelectLayer", cmdSelectLayer},
    {"CreateLayer", cmdCreateLayer},
    {"ModifyLayerFrames", cmdModifyLayerFrames},
    {"GetLayerAtPos", cmdGetLayerAtPos},
    {nullptr, nullptr},
};

// What graphics asks of the layers library.
constexpr vkLayerServices kLayerServices = {
    .redraw = Redraw,
    .objectShown = IsObjectShownByLayer,
    .repointLayers = RepointLayers,
    .addLayer = AddBitmapObjectLayer,
    .layerCount = CountCurrentLayers,
    .layerSource = LayerSource,
    .regionInUse = RegionUsedByLayer,
    .layerDirty = LayerDirty,
    .freeLayers = FreeLayersOfPicture,
    .layersRescaled = LayersRescaled,
    .rescaledLayerBytes = RescaledLayerBytes,
    .hasLayers = PictureHasLayers,
    .endPictureSelection = EndPictureSelection,
    .endLayerDrawing = EndLayerDrawing,
    .layerTarget = {.find = FindLayerTarget, .replacePlanes = ReplaceLayerPlanes},
    .addShapeLayer = AddShapeLayer,
};

// What the event and the system library ask of the layers library.
constexpr vkLayerEventServices kLayerEventServices = {
    .findLayer = FindLayerAt,
    .hitLayer = HitLayer,
    .layerIndex = LayerIndexOf,
    .layerName = LayerNameOf,
    .flushLayerCaches = FlushCachesHook,
};

// What the engine's argument checks ask of the layers library.
constexpr vkEngineLayerServices kEngineLayerServices = {
    .findLayerByName = [](vkState* L, const char* name) { return FindLayerIndexByName(GraphicsState(L), name); },
};

}  // namespace

int OpenLayersLibrary(vkState* L) {
  // Called for its side effect: the per-context state and its batch exist before any command runs.
  LayersState(L);
  EngineRun(L).layerServices = &kEngineLayerServices;
  GraphicsState(L).layerServices = &kLayerServices;
  // The event hooks are installed only when the context has an event state.
  if (vkEventState* events = EventStateOf(L)) events->layerServices = &kLayerEventServices;
  RegisterLayerAttributes(L);
  // The table is both registered as functions and recorded as the "layers" library; the null entry
  // ends it.
  vmRegisterFunctions(L, nullptr, kLayerCommands, 0);
  return RegisterLibrary(L, kLayerCommands, "layers");
}

int CloseLayersLibrary(vkState* L) {
  if (!L) return 0;
  FreeMoveQueues(L);
  // Swapping with an empty vector gives the batch's capacity back, which clear() would keep.
  vkRectList().swap(LayersState(L).batch);
  return 0;
}
