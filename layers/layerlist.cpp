// The layer list of each background picture: making a layer from what a
// drawing command gives (owning it from the first step), removing layers,
// the lookups by position, name and group, names, order, record copies and
// the caches of objects kept alive only because a layer still shows them.
#include <algorithm>
#include <cmath>
#include <new>

#include "base/releasepool.h"
#include "base/errorcodes.h"
#include "base/requestsize.h"
#include "base/errorinfo.h"
#include "base/nocase.h"
#include "base/numconv.h"
#include "engine/errors.h"
#include "engine/vmapi.h"
#include "graphics/asyncdraw.h"
#include "graphics/bgpics.h"
#include "graphics/brushes.h"
#include "graphics/clipregions.h"
#include "graphics/displays.h"
#include "layers/anims.h"
#include "layers/layers.h"
#include "text/textobjects.h"
#include "runtime/context.h"
#include "runtime/eventstate.h"

namespace {

// Names longer than this many bytes are refused with kErrNameTooLong.
constexpr size_t kLayerNameMax = 255;

// The index of [layer] in [list], or the list's size; the slot where it
// stood last is tried first, so a layer looked up again costs one test.
size_t FindSlot(const std::vector<vkLayer*>& list, const vkLayer* layer) {
  if (layer->slot < list.size() && list[layer->slot] == layer) return layer->slot;
  const size_t at = size_t(std::find(list.begin(), list.end(), layer) - list.begin());
  // The hint is updated only on a hit; a miss leaves it and returns list.size().
  if (at < list.size()) layer->slot = at;
  return at;
}

void Unlink(vkLayer* layer) {
  std::vector<vkLayer*>& list = layer->bgpic->layers;
  const size_t at = FindSlot(list, layer);
  // A layer that is not listed leaves the list unchanged.
  if (at < list.size()) list.erase(list.begin() + std::ptrdiff_t(at));
}

// Frees the data records of [layer] (each record once) and the record.
void DestroyLayerNow(void* record) {
  auto* layer = static_cast<vkLayer*>(record);
  // AddLayer starts all three pointers on one record, and the comparisons below free a shared
  // record only once. For example, when transformed equals inserted, only [in] is deleted for
  // both.
  vkLayerData* in = layer->inserted;
  vkLayerData* tr = layer->transformed;
  vkLayerData* on = layer->onScreen;
  delete in;
  if (tr != in) delete tr;
  if (on != in && on != tr) delete on;
  delete layer;
}

// A layer a command may still hold across script code stays readable until
// that command returns.
void DestroyLayer(vkLayer* layer) { vkReleasePool::Keep(layer, DestroyLayerNow); }

// The cache kind of what a layer of [type] shows.
uint32_t CacheKind(int32_t type) {
  // Kinds other than these four give 0, and Release then flushes no cache for them.
  switch (type) {
    case vkObjectType::BRUSH:
    case vkObjectType::BRUSHPART: return kFlushBrushes;
    case vkObjectType::ANIM: return kFlushAnims;
    case vkObjectType::TEXTOBJECT: return kFlushTextObjects;
    case vkObjectType::BGPICPART: return kFlushBGPics;
    default: return 0;
  }
}

// Frees a layer out of its picture's list: its button, its records, and the
// objects that only it showed.
void Release(vkGraphicsState& gs, vkState* L, vkLayer* layer) {
  // Without a state the button is left in place.
  if (L) DeleteLayerButton(L, &layer->bgpic->event, layer);
  const uint32_t kind = CacheKind(layer->type);
  // The kind's operations are read before the layer is handed to the release pool.
  const vkLayerKindOps* ops = layer->ops;
  DestroyLayer(layer);
  if (ops && ops->flush && L) ops->flush(L);
  // The text-object bit is masked off, so text objects are left to the kind's own flush hook.
  if (kind) FlushLayerCaches(gs, kind & (kFlushBrushes | kFlushBGPics | kFlushAnims));
}

}  // namespace

vkLayerData::~vkLayerData() {
  // The clip region is freed only by a record marked as its owner; other records just point at
  // one.
  if (ownsClip && clip) delete clip;
}

vkLayersState& LayersState(vkState* L) {
  vkProgramContext& context = ProgramContext(L);
  // Made once per program context on first use, with the batch's room reserved up front.
  if (!context.layers) {
    context.layers = std::make_shared<vkLayersState>();
    context.layers->batch.reserve(kRectListStep);
  }
  return *context.layers;
}

// Layer commands act on the picture currently selected for drawing, which need not be the
// displayed one.
vkBGPic* LayerPicture(vkGraphicsState& gs) { return gs.CurrentBGPic; }

int32_t CheckLayerTarget(vkGraphicsState& gs) {
  const vkDisplay* d = gs.CurrentDisplay;
  if (!d) return kErrLayersRequired;
  switch (d->renderTarget) {
    // A brush target reports an anim error when the picture being drawn is anim-backed, and a
    // brush error otherwise.
    case kTargetBrush: {
      const vkBGPic* out = gs.CurrentBGPic;
      return out && out->targetKind == vkObjectType::ANIM ? kErrSelectAnimActive : kErrSelectBrushActive;
    }
    case kTargetMask: return kErrSelectMaskActive;
    case kTargetAlphaChannel: return kErrSelectAlphaActive;
    default: break;
  }
  if (!d->layersOn) return kErrLayersRequired;
  return 0;
}

int32_t AddLayer(vkState* L, int32_t type, vkObjectId id, void* record, int32_t x, int32_t y, int32_t width,
                 int32_t height, const vkTransform* transform, const vkLayerOptions* options, vkBitMapPtr bitmap,
                 vkPlanePtr mask, vkPlanePtr alpha, vkLayerDataPtr data, int32_t insertPos, uint32_t flags,
                 vkLayer** out) {
  vkGraphicsState& gs = GraphicsState(L);
  vkBGPic* bgpic = LayerPicture(gs);
  // On early returns the planes and [data] are freed by the smart pointers they were moved into.
  if (!bgpic || !data) return kErrWrongUsage;
  // 1. The record; the data record takes the planes at once.
  data->bitmap = std::move(bitmap), data->mask = std::move(mask), data->alpha = std::move(alpha);
  // [made] owns the new layer until it is linked into the list.
  std::unique_ptr<vkLayer> made(new (std::nothrow) vkLayer);
  if (!made) return kErrOutOfMemory;
  vkLayer* layer = made.get();
  data->x = x, data->y = y, data->width = width, data->height = height;
  // The logical position, anchored position and screen rect all start from the request; step 5
  // applies the anchor.
  data->anchoredX = x, data->anchoredY = y;
  data->screenX = x, data->screenY = y;
  data->screenWidth = width, data->screenHeight = height;

  // 2. Options.
  bool hidden = (flags & kAddHidden) != 0;
  if (options) {
    layer->transparency = options->transparency;
    layer->tint = options->tint;
    // Only the low 24 bits are kept: 0x80FF0000 becomes 0xFF0000.
    layer->tintColor = options->tintColor & 0xFFFFFF;
    if (options->hidden) hidden = true;
    layer->bgpic = bgpic;
    // The options' position overrides the argument.
    if (options->insertPos > 0) insertPos = options->insertPos;
    // The layer being replaced gives its name up.
    const vkLayer* replaced = (flags & kAddReplace) ? GetNthLayer(bgpic, insertPos) : nullptr;
    // Name checks run before linking, so a clash only frees [made] and [data].
    if (options->name[0])
      if (int32_t rc = SetLayerNameChecked(layer, options->name, replaced)) return rc;
  }
  // 3. Type, visibility, pending while the displayed picture is selected.
  const vkDisplay* d = gs.CurrentDisplay;
  layer->type = type;
  layer->hidden = hidden ? 1 : 0;
  // The layer is pending only when visible and added while its own displayed picture is the
  // drawing target; EndPictureSelection clears the mark.
  layer->pending = !hidden && d && d->renderTarget == kTargetBGPic && d->bgpic == bgpic ? 1 : 0;
  layer->bgpic = bgpic;
  const bool replace = (flags & kAddReplace) != 0;
  // 4. The clip region in force.
  if (!replace) data->clip = bgpic->activeClip;
  // 5. Transform and anchors.
  if (transform) layer->transform = *transform;
  layer->anchorX = layer->transform.anchorX, layer->anchorY = layer->transform.anchorY;
  if (type != vkObjectType::LINE) {
    // The anchor shifts the screen position by a fraction of the size. For width 100, anchor 0.5
    // and x 200, ox is 50 and screenX and anchoredX become 150. Lines keep x and y as given.
    const int32_t ox = vkDoubleToInt32(width * layer->anchorX), oy = vkDoubleToInt32(height * layer->anchorY);
    data->screenX = data->anchoredX = x - ox;
    data->screenY = data->anchoredY = y - oy;
  }
  // 6. Ids, and the operations of the kind the record belongs to.
  layer->object = id, layer->identity = id, layer->record = record;
  if (data->kind) layer->ops = data->kind->Ops();
  // From here on the layer owns the data record through its three raw pointers.
  vkLayerData* dataRecord = data.release();
  layer->inserted = layer->transformed = layer->onScreen = dataRecord;

  // 7. Link.
  std::vector<vkLayer*>& list = bgpic->layers;
  size_t at = list.size();
  // Position 1 is the bottom (index 0), and 2 up to size+1 go to index pos-1; anything else is the
  // end, the top. With 3 layers, 2 goes to index 1, and 4 or 7 go to index 3.
  if (insertPos == 1) at = 0;
  else if (insertPos >= 2 && size_t(insertPos - 1) <= list.size()) at = size_t(insertPos - 1);
  // 8. Replace mode: the new layer takes the place of the layer that stood
  // there, which is freed once the new one is made.
  vkLayer* old = replace && at < list.size() ? list[at] : nullptr;
  if (old) {
    list[at] = layer;
  } else {
    try {
      list.insert(list.begin() + std::ptrdiff_t(at), layer);
    } catch (const std::bad_alloc&) {
      // The layer is not linked yet; DestroyLayer frees it with its data record.
      DestroyLayer(made.release());
      return kErrOutOfMemory;
    }
  }
  // The slot hint is set for FindSlot.
  layer->slot = at;
  made.release();
  // On failure the old layer goes back into its slot (or the new one is unlinked) and only the new
  // layer is freed, so the old one stays intact.
  auto fail = [&](int32_t rc) {
    if (old)
      list[at] = old;
    else
      Unlink(layer);
    DestroyLayer(layer);
    return rc;
  };
  if (old) {
    // The replacement keeps the old layer's clip and its clip-transform mode.
    dataRecord->clip = old->inserted->clip;
    layer->noClipTransform = old->noClipTransform;
  }
  // 9. Transformed planes, and the on-screen ones of a layer-scaled display,
  // weighed together first.
  const bool identity = IsIdentity(layer->transform);
  // The memory the transformed and on-screen planes would need is checked before anything is
  // rendered.
  if (!identity || (flags & kAddLayerScaling))
    if (int32_t rc = CheckRequestSize(
            1, LayerPictureBytes(d, bgpic, dataRecord->width, dataRecord->height, layer->transform.matrix,
                                 {dataRecord->clip, layer->anchorX, layer->anchorY, layer->noClipTransform != 0})))
      return fail(rc);
  if (!identity) {
    if (int32_t rc = RenderTransformedLayer(gs, layer, kRenderWithMatrix)) return fail(rc);
  } else if ((flags & kAddLayerScaling) && d && DisplayScalingActive(d, bgpic)) {
    const int32_t mode = (flags & kAddNoRefresh) ? 7 : 5;
    if (int32_t rc = RenderTransformedLayer(gs, layer, mode)) return fail(rc);
  }
  // 10. The old layer goes; its button is the new one's.
  if (old) {
    // Buttons move to the new layer and asynchronous drawing learns of the pair before the old
    // layer is released.
    for (vkBGPicButton& b : bgpic->event.buttons)
      if (b.layer == old) b.layer = layer;
    vkLayer* pair[2] = {old, layer};
    BroadcastAsyncDrawMessage(gs, kAsyncLayerReplaced, pair);
    Release(gs, L, old);
  }
  // 11. Shown.
  if (!layer->hidden && !(flags & kAddNoRefresh) && (!old || layer->transparency || layer->tint)) {
    const vkLayerData* s = layer->onScreen;
    RefreshRect(gs, s->screenX, s->screenY, s->screenWidth, s->screenHeight);
  }
  if (out) *out = layer;
  return 0;
}

void FreeLayer(vkGraphicsState& gs, vkState* L, vkLayer* layer, bool noRefresh, int32_t* outRect,
               vkRectList* batch) {
  const vkLayerData* s = layer->onScreen;
  // [outRect] receives x, y, width and height of the on-screen rect before the layer goes.
  if (outRect) outRect[0] = s->screenX, outRect[1] = s->screenY, outRect[2] = s->screenWidth, outRect[3] = s->screenHeight;
  if (!noRefresh) {
    const int32_t type = layer->type;
    // The type is NOOBJECT only while the rect is queued or refreshed; it is restored before the
    // layer is unlinked.
    layer->type = vkObjectType::NOOBJECT;
    if (batch)
      AppendRectToList(*batch, *s);
    else
      RefreshRect(gs, s->screenX, s->screenY, s->screenWidth, s->screenHeight);
    layer->type = type;
  }
  // Unlinked before Release, so the list no longer holds the layer when Release flushes the
  // caches.
  Unlink(layer);
  Release(gs, L, layer);
}

int32_t RemoveLayerOfType(vkState* L, int32_t type, vkObjectId identity, int32_t n, bool noRefresh,
                          int32_t* outRect) {
  vkGraphicsState& gs = GraphicsState(L);
  vkBGPic* bgpic = LayerPicture(gs);
  if (!bgpic) return 0;
  int32_t seen = 0;
  // Matches are counted from the top. [identity] is the id a layer was made with, which
  // RepointLayers never changes; n below 1 never matches.
  for (size_t i = bgpic->layers.size(); i-- > 0;) {
    vkLayer* layer = bgpic->layers[i];
    if (layer->type != type || !(layer->identity == identity)) continue;
    if (++seen != n) continue;
    if (IsLayerBoundToAsyncDraw(gs, layer)) return kErrRemoveLayerAsyncDraw;
    FreeLayer(gs, L, layer, noRefresh, outRect);
    return 0;
  }
  return 0;
}

void FreeBGPicLayers(vkGraphicsState& gs, vkState* L, vkBGPic* bgpic, bool flush, bool detachButtons) {
  if (!bgpic) return;
  std::vector<vkLayer*> layers;
  // The list is swapped out first, so the picture is already empty while its layers are destroyed.
  layers.swap(bgpic->layers);
  for (vkLayer* layer : layers) {
    if (detachButtons && L) DeleteLayerButton(L, &bgpic->event, layer);
    DestroyLayer(layer);
  }
  if (flush) FlushLayerCaches(gs, kFlushBrushes | kFlushBGPics | kFlushAnims);
  if (flush && L) PurgeDeletedTextObjects(L);
}

vkLayer* GetNthLayer(const vkBGPic* bgpic, int32_t n) {
  // Positions are 1-based; 0, negatives and positions past the end give null.
  if (!bgpic || n < 1 || size_t(n) > bgpic->layers.size()) return nullptr;
  return bgpic->layers[size_t(n - 1)];
}

int32_t GetLayerIndex(vkGraphicsState& gs, const vkLayer* layer) {
  // Unlike LayerIndexOf, this searches the current picture only.
  const vkBGPic* bgpic = LayerPicture(gs);
  if (!bgpic) return -1;
  const size_t at = FindSlot(bgpic->layers, layer);
  return at == bgpic->layers.size() ? -1 : int32_t(at) + 1;
}

int32_t CountLayers(const vkBGPic* bgpic) { return bgpic ? int32_t(bgpic->layers.size()) : 0; }

int32_t FindLayerIndexByName(vkGraphicsState& gs, const char* name) {
  const vkBGPic* bgpic = LayerPicture(gs);
  if (!bgpic || !name) return 0;
  // The first match from the bottom, compared without case; group names are ignored and 0 means
  // none.
  for (size_t i = 0; i < bgpic->layers.size(); i++)
    if (!bgpic->layers[i]->name.empty() && EqualsNoCase(bgpic->layers[i]->name, name)) return int32_t(i) + 1;
  return 0;
}

int32_t GetLayerArg(vkState* L, int i) {
  const int type = vmType(L, i);
  // A number is converted but not range-checked; an unknown name or a value of another type raises
  // a script error.
  if (type == VK_TNUMBER) return vkDoubleToInt32(vmToNumber(L, i));
  if (type == VK_TSTRING) {
    const char* name = vmToString(L, i);
    const int32_t index = FindLayerIndexByName(GraphicsState(L), name);
    if (index == 0) {
      SetErrorText(name);
      vmRaiseError(L, kErrLayerNotFound);
    }
    return index;
  }
  SetErrorNumber(i);
  vmRaiseError(L, kErrStringOrNumberExpected);
  return 0;
}

int32_t FindLayer(vkState* L, int i, vkBGPic* bgpic, vkLayer** out, int32_t* iter, bool* isGroup) {
  *out = nullptr;
  if (isGroup) *isGroup = false;
  const int type = vmType(L, i);
  if (type == VK_TNUMBER) {
    *iter = -1;
    vkLayer* layer = GetNthLayer(bgpic, vkDoubleToInt32(vmToNumber(L, i)));
    if (!layer) return kErrLayerOutOfRange;
    *out = layer;
    return 0;
  }
  if (type != VK_TSTRING) {
    SetErrorNumber(i);
    return kErrStringOrNumberExpected;
  }
  const char* name = vmToString(L, i);
  const std::vector<vkLayer*>& list = bgpic->layers;
  // Names are tried only on the first call; later calls go straight to the group walk.
  if (*iter <= 0) {
    for (vkLayer* layer : list)
      if (!layer->name.empty() && EqualsNoCase(layer->name, name)) {
        *iter = -1;
        *out = layer;
        return 0;
      }
  }
  // A group: the next member from the iteration index on.
  const size_t from = *iter > 0 ? size_t(*iter) : 0;
  for (size_t k = from; k < list.size(); k++)
    if (!list[k]->group.empty() && EqualsNoCase(list[k]->group, name)) {
      if (isGroup) *isGroup = true;
      *out = list[k];
      *iter = int32_t(k) + 1;
      for (size_t m = k + 1; m < list.size(); m++)
        if (!list[m]->group.empty() && EqualsNoCase(list[m]->group, name)) return 0;
      *iter = -1;
      return 0;
    }
  SetErrorText(name);
  return kErrLayerNotFound;
}

int32_t CollectLayers(vkState* L, int i, vkBGPic* bgpic, std::vector<vkLayer*>* out, size_t limit) {
  out->clear();
  int32_t iter = 0;
  do {
    vkLayer* layer = nullptr;
    if (int32_t rc = FindLayer(L, i, bgpic, &layer, &iter, nullptr)) return rc;
    // The limit is checked before adding, so with 256 a 257th member fails the call.
    if (out->size() == limit) return kErrInternalLimit;
    out->push_back(layer);
  } while (iter != -1);
  return 0;
}

int32_t SetLayerNameChecked(vkLayer* layer, const std::string& name, const vkLayer* except) {
  // Names are unique against every other layer's name and group, without case, so "Hero" and
  // "hero" clash. [except] lets a layer being replaced keep its name for the newcomer.
  if (name.size() > kLayerNameMax) return kErrNameTooLong;
  if (layer->bgpic)
    for (const vkLayer* other : layer->bgpic->layers) {
      if (other == layer || other == except) continue;
      if ((!other->name.empty() && EqualsNoCase(other->name, name)) ||
          (!other->group.empty() && EqualsNoCase(other->group, name)))
        return kLayersErrNameAssigned;
    }
  try {
    layer->name = name;
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  }
  return 0;
}

int32_t MoveLayerInList(vkLayer* layer, int32_t position) {
  std::vector<vkLayer*>& list = layer->bgpic->layers;
  const auto it = std::find(list.begin(), list.end(), layer);
  if (it == list.end()) return 0;
  const size_t from = size_t(it - list.begin());
  // A position out of range (0, negatives, past the end) moves the layer to the top.
  size_t to = list.size() - 1;
  if (position >= 1 && size_t(position) <= list.size()) to = size_t(position - 1);
  if (to == from) return 0;
  // Rotation shifts the layers in between by one. For A,B,C,D, moving D to 2 gives A,D,B,C; moving
  // A to 3 gives B,C,A,D.
  if (to < from)
    std::rotate(list.begin() + std::ptrdiff_t(to), it, it + 1);
  else
    std::rotate(it, it + 1, list.begin() + std::ptrdiff_t(to) + 1);
  // Returns 1 only when the layer moved; slot hints of the shifted layers go stale.
  return 1;
}

vkLayerDataPtr CopyLayerData(const vkLayerData& data) {
  // Copies geometry, source start, the kind's clone and the word lists; planes, clip and clip
  // ownership are not copied.
  vkLayerDataPtr copy(new (std::nothrow) vkLayerData);
  if (!copy) return nullptr;
  try {
    copy->x = data.x, copy->y = data.y, copy->width = data.width, copy->height = data.height;
    copy->screenX = data.screenX, copy->screenY = data.screenY;
    copy->anchoredX = data.anchoredX, copy->anchoredY = data.anchoredY;
    copy->screenWidth = data.screenWidth, copy->screenHeight = data.screenHeight;
    copy->clipX1 = data.clipX1, copy->clipY1 = data.clipY1, copy->clipX2 = data.clipX2, copy->clipY2 = data.clipY2;
    copy->sourceX = data.sourceX, copy->sourceY = data.sourceY;
    if (data.kind) copy->kind = data.kind->Clone();
    copy->words = data.words, copy->words2 = data.words2;
  } catch (const std::bad_alloc&) {
    // A failed clone or word copy yields null, and the partial copy is freed with its holder.
    return nullptr;
  }
  return copy;
}

bool IsObjectShownByLayer(vkGraphicsState& gs, int32_t type, const void* record) {
  auto shows = [&](const vkLayer* layer) {
    if (layer->record != record) return false;
    switch (type) {
      case vkObjectType::BRUSH: return layer->type == vkObjectType::BRUSH || layer->type == vkObjectType::BRUSHPART;
      // A layer being replaced (NOOBJECT) still shows its picture.
      case vkObjectType::BGPIC: return layer->type == vkObjectType::BGPICPART || layer->type == vkObjectType::NOOBJECT;
      default: return layer->type == type;
    }
  };
  for (const vkBGPicPtr& p : gs.BGPicList)
    for (const vkLayer* layer : p->layers)
      if (shows(layer)) return true;
  // Pictures outside the list (a display's own, a test's) are reached through the displays.
  for (const vkDisplayPtr& d : gs.DisplayList) {
    const vkBGPic* p = d->bgpic;
    if (!p) continue;
    for (const vkLayer* layer : p->layers)
      if (shows(layer)) return true;
  }
  return false;
}

void FlushLayerCaches(vkGraphicsState& gs, uint32_t kinds) {
  if (kinds & kFlushBrushes) FreeOrphanedBrushes(gs);
  if (kinds & kFlushBGPics) FreeOrphanedBGPics(gs);
  if (kinds & kFlushAnims) FreeOrphanedAnims(gs);
  // Clip regions are purged whenever any kind is asked for, after the objects of that kind.
  if (kinds) PurgeClipRegions(gs);
}
