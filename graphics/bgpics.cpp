// Background picture records: the list's lookups, adding, cloning and
// freeing with orphans for what still shows a picture, the copy-before-
// modify for layers, the fills of generated pictures, the rescaling of the
// current and the shown set, and the shutdown step that frees them all.
// The script commands on them are graphics/bgpiclib.cpp's.
#include "graphics/bgpics.h"

#include <algorithm>
#include <cstdlib>

#include "base/errorinfo.h"
#include "base/requestsize.h"
#include "engine/objecthandles.h"
#include "graphics/brushes.h"
#include "graphics/displays.h"
#include "graphics/fills.h"
#include "graphics/graphicsstate.h"
#include "graphics/services.h"
#include "pixel/bitmapops.h"
#include "pixel/blit.h"

namespace {

// Frees each distinct record of the three picture sets once.
void FreePictureSets(vkBGPic* p) {
  // The shown set may alias the current or base set, and the current set may alias the base set.
  // The checks free each distinct pointer exactly once. For example, right after AddBGPicRecord
  // all three are one bitmap, and only the base branch frees it. Every pointer is nulled
  // afterwards.
  auto once = [](auto*& shown, auto*& current, auto*& base, auto freeFn) {
    if (shown && shown != current && shown != base) freeFn(shown);
    if (current && current != base) freeFn(current);
    if (base) freeFn(base);
    shown = current = base = nullptr;
  };
  once(p->scaledBitMap, p->bitmap, p->baseBitMap, FreeBitMap);
  once(p->scaledMask, p->mask, p->baseMask, FreeMaskPlane);
  once(p->scaledAlpha, p->alpha, p->baseAlpha, FreeAlphaPlane);
}

// The picture's identifier, size and buttons as the dispatcher reads them.
void SyncEventPicture(vkBGPic* p) {
  // Must run after every change of id or size; adding, cloning, orphaning and rescaling all call
  // it.
  p->event.id = p->id;
  p->event.width = p->width, p->event.height = p->height;
}

// The layers that still show [p]; the layers library keeps them in the
// pictures' layer lists and answers through its services.
bool ShownByLayer(vkGraphicsState& gs, const vkBGPic* p) {
  // False when no layer services are present or they have no objectShown hook.
  const vkLayerServices* layers = LayerServices(gs);
  return layers && layers->objectShown && layers->objectShown(gs, vkObjectType::BGPIC, p);
}

// The layers of a picture that goes go with it.
void FreeLayersOf(vkGraphicsState& gs, vkBGPic* p) {
  // Does nothing without a layers library or its freeLayers hook.
  if (const vkLayerServices* layers = LayerServices(gs); layers && layers->freeLayers) layers->freeLayers(gs, p);
}

// The layers library's repointing, or null.
auto RepointLayers(vkGraphicsState& gs) {
  // Callers treat a null result as "no layers to repoint", which also skips detaching.
  const vkLayerServices* layers = LayerServices(gs);
  return layers ? layers->repointLayers : nullptr;
}

void Unlink(vkGraphicsState& gs, vkBGPic* p) {
  gs.BGPicList.Remove(p);
}

// Current set at width x height from the base set: a generated picture is
// drawn again from its fill, a raster picture scaled.
int32_t MakeCurrentSet(vkState* L, vkBGPic* p, int32_t width, int32_t height, bool smooth, vkPictureSet* out) {
  // A generated picture with a fill is redrawn at the new size, and only a bitmap comes out.
  // Everything else is scaled from the base set, so every rescale starts from the base pixels, not
  // from an earlier scaled set.
  if (p->imageType == kImageTypeGenerated && p->fill.type != 0)
    return BuildFillBitMap(L, p->fill, width, height, &out->bitmap);
  return ScaleBitMap(GraphicsState(L).scaleTables, p->baseBitMap, p->baseMask, p->baseAlpha, 0, 0, nullptr,
                     p->baseWidth, p->baseHeight, width, height, smooth, &out->bitmap, &out->mask, &out->alpha);
}

}  // namespace

bool BGPicShownByDisplay(vkGraphicsState& gs, const vkBGPic* p) {
  // Only each display's own background picture counts, not layers.
  for (const vkDisplayPtr& d : gs.DisplayList)
    if (d->bgpic == p) return true;
  return false;
}

bool BGPicIsCurrentOutput(vkGraphicsState& gs, const vkBGPic* p) {
  const vkDisplay* d = gs.CurrentDisplay;
  if (!d) return false;
  // The first case is a picture selected in layers mode. The second is a different record, with
  // target kind BGPIC and p's id, standing as the output while the render target is not the
  // display.
  if (d->renderTarget == kTargetBGPic && gs.CurrentBGPic == p) return true;
  const vkBGPic* t = gs.CurrentBGPic;
  return d->renderTarget != kTargetDisplay && t && t != p && t->targetKind == vkObjectType::BGPIC && t->id == p->id;
}

int32_t CopyPictureSet(const vkBitMap* b, const vkPlane* m, const vkPlane* a, int32_t w, int32_t h,
                       vkPictureSet* out) {
  // Copies the rectangle from 0,0 at w x h of all three planes into new records owned by [out].
  return CopyBitMapRect(b, m, a, 0, 0, w, h, &out->bitmap, &out->mask, &out->alpha);
}

// Frees the three sets, the raw alpha plane and the fill's texture copy that the record owns.
void vkBGPicDeleter::operator()(vkBGPic* p) const {
  if (!p) return;
  FreePictureSets(p);
  FreeAlphaPlane(p->rawAlpha);
  FreeBitMap(p->fill.texture);
  delete p;
}

int32_t FindBGPic(vkGraphicsState& gs, vkObjectId id, vkBGPic** out, uint32_t flags) {
  *out = nullptr;
  // Orphaned records are found only with kBGPicFindOrphaned.
  vkBGPic* found = gs.BGPicList.Lookup(id, (flags & kBGPicFindOrphaned) ? kFindOrphaned : 0);
  if (!found) return ObjectNotFound(id, gs.BGPicList.NotFoundCode());
  if (flags & kBGPicFindModify) {
    if (found->locked) return kErrObjectLocked;
    // Without kBGPicFindNoCopy, a modify lookup detaches layers at once; ScaleBGPic and
    // DisplayBGPic defer that.
    if (!(flags & kBGPicFindNoCopy))
      if (int32_t rc = DetachBGPicFromLayers(gs, found)) return rc;
  }
  *out = found;
  return 0;
}

// Exposes the current set at its current size; the unnamed arguments are ignored.
int32_t BGPicPlanes(vkState* L, int32_t, vkObjectId id, int32_t, vkBitmapSource* out) {
  vkBGPic* p = nullptr;
  if (int32_t rc = FindBGPic(GraphicsState(L), id, &p, 0)) return rc;
  *out = vkBitmapSource{p->bitmap, p->mask, p->alpha, p->width, p->height};
  return 0;
}

int32_t DetachBGPicFromLayers(vkGraphicsState& gs, vkBGPic* p) {
  const auto repoint = RepointLayers(gs);
  // Returns 0 without copying when no layer shows the picture or repointing is unavailable.
  if (!repoint || !ShownByLayer(gs, p)) return 0;
  vkBGPic* copy = nullptr;
  if (int32_t rc = CloneBGPic(gs, p, vkObjectId{}, &copy)) return rc;
  // The clone's id is its own address with number 0, which is known only after the clone exists;
  // so it is made with an empty id and rekeyed.
  gs.BGPicList.Rekey(copy, vkObjectId{0, copy});
  copy->orphaned = 1;
  SyncEventPicture(copy);
  // The layers then show the unchanged orphan copy, and [p] is free to be modified.
  repoint(gs, vkObjectType::BGPIC, p, copy);
  return 0;
}

uint64_t DetachBGPicBytes(vkGraphicsState& gs, const vkBGPic* p) {
  // Uses the same condition as DetachBGPicFromLayers, so the estimate is 0 exactly when no detach
  // will copy anything.
  return RepointLayers(gs) && ShownByLayer(gs, p) ? CloneBGPicBytes(p) : 0;
}

uint64_t CloneBGPicBytes(const vkBGPic* s) {
  vkRequestTally tally;
  tally.AddBitmap(s->baseWidth, s->baseHeight);
  // These comparisons match CloneBGPic's: current is counted only when distinct from base, shown
  // only when distinct from current.
  if (s->bitmap != s->baseBitMap) tally.AddBitmap(s->width, s->height);
  if (s->scaledBitMap != s->bitmap) tally.AddBitmap(s->scaledWidth, s->scaledHeight);
  if (s->fill.texture) tally.AddBitmap(s->fill.texture->width, s->fill.texture->height);
  return tally.total();
}

int32_t CountBGPics(vkGraphicsState& gs) {
  return int32_t(std::count_if(gs.BGPicList.begin(), gs.BGPicList.end(),
                               [](const vkBGPicPtr& p) { return !p->orphaned; }));
}

int32_t AddBGPicRecord(vkGraphicsState& gs, vkObjectId id, int32_t imageType, int32_t width, int32_t height,
                       std::vector<uint32_t> rawPixels, const vkPictureSet& set, int32_t transparentColor,
                       const vkBGPicFill& fill, vkBGPic** out) {
  // The record takes the three planes and the fill, including its texture, only on success. On
  // failure the caller still owns them.
  vkBGPicPtr p(new (std::nothrow) vkBGPic);
  if (!p) return kErrOutOfMemory;
  p->id = id;
  p->imageType = imageType;
  p->rawPixels = std::move(rawPixels);
  // All three sets start as the same planes at the same size, and the row width equals the width.
  p->scaledBitMap = p->bitmap = p->baseBitMap = set.bitmap;
  p->scaledMask = p->mask = p->baseMask = set.mask;
  p->scaledAlpha = p->alpha = p->baseAlpha = set.alpha;
  p->scaledWidth = p->width = p->baseWidth = p->rowWidth = width;
  p->scaledHeight = p->height = p->baseHeight = height;
  p->transparentColor = transparentColor;
  p->fill = fill;
  SyncEventPicture(p.get());
  *out = p.get();
  gs.BGPicList.Insert(std::move(p));
  return 0;
}

int32_t CloneBGPic(vkGraphicsState& gs, const vkBGPic* s, vkObjectId id, vkBGPic** out) {
  // The whole clone size is checked before any copy is made.
  if (int32_t rc = CheckRequestSize(1, CloneBGPicBytes(s))) return rc;
  vkPictureSet base, current, shown;
  // Frees every partial copy made so far; sets not yet copied are still empty.
  auto fail = [&](int32_t rc) {
    for (vkPictureSet* set : {&base, &current, &shown})
      FreeBitMap(set->bitmap), FreeMaskPlane(set->mask), FreeAlphaPlane(set->alpha);
    return rc;
  };
  if (int32_t rc = CopyPictureSet(s->baseBitMap, s->baseMask, s->baseAlpha, s->baseWidth, s->baseHeight, &base))
    return fail(rc);
  if (s->bitmap != s->baseBitMap)
    if (int32_t rc = CopyPictureSet(s->bitmap, s->mask, s->alpha, s->width, s->height, &current)) return fail(rc);
  if (s->scaledBitMap != s->bitmap)
    if (int32_t rc = CopyPictureSet(s->scaledBitMap, s->scaledMask, s->scaledAlpha, s->scaledWidth, s->scaledHeight,
                             &shown))
      return fail(rc);
  vkBGPicFill fill = s->fill;
  // The texture pointer is cleared before copying, so the clone never shares the source's texture,
  // even on failure.
  fill.texture = nullptr;
  if (s->fill.texture) {
    vkPictureSet texture;
    if (int32_t rc = CopyPictureSet(s->fill.texture, nullptr, nullptr, s->fill.texture->width, s->fill.texture->height,
                             &texture))
      return fail(rc);
    fill.texture = texture.bitmap;
  }
  vkBGPic* p = nullptr;
  // Raw pixels are not carried over; the clone starts without them.
  if (int32_t rc = AddBGPicRecord(gs, id, s->imageType, s->baseWidth, s->baseHeight, {}, base, s->transparentColor,
                                  fill, &p)) {
    FreeBitMap(fill.texture);
    return fail(rc);
  }
  // A shown set that was copied is used as is. Otherwise shown follows current when current was
  // copied, mirroring a source where shown equals current. Otherwise all three stay on the base
  // copy.
  if (current.bitmap) p->bitmap = current.bitmap, p->mask = current.mask, p->alpha = current.alpha;
  if (shown.bitmap) p->scaledBitMap = shown.bitmap, p->scaledMask = shown.mask, p->scaledAlpha = shown.alpha;
  else if (current.bitmap) p->scaledBitMap = p->bitmap, p->scaledMask = p->mask, p->scaledAlpha = p->alpha;
  p->width = s->width, p->height = s->height, p->scaledWidth = s->scaledWidth, p->scaledHeight = s->scaledHeight;
  p->palette = s->palette;
  p->vectorData = s->vectorData;
  SyncEventPicture(p);
  *out = p;
  return 0;
}

bool FillIsCleared(const vkBGPicFill& fill) {
  // Only the low 24 bits are tested, so 0xFF000000 counts as cleared. Gradients and textures never
  // do.
  return fill.type != kFillGradient && fill.type != kFillTexture && (fill.color & 0xFFFFFF) == 0;
}

int32_t BuildFillBitMap(vkState* L, vkBGPicFill& fill, int32_t width, int32_t height, vkBitMap** out) {
  *out = nullptr;
  // The picture and the copy of a texture's brush it keeps, weighed together.
  vkRequestTally tally;
  tally.AddBitmap(width, height);
  vkBrushView view;
  // A texture already held by the fill is reused, so a rebuild does not copy the brush again.
  if (fill.type == kFillTexture && !fill.texture) {
    if (int32_t rc = FindBrushView(L, vkObjectId{fill.brush, nullptr}, &view)) return rc;
    tally.AddBitmap(view.width, view.height);
  }
  // Checked before the brush copy, so a request that is too large copies nothing.
  if (int32_t rc = CheckRequestSize(1, tally.total())) return rc;
  if (fill.type == kFillTexture && !fill.texture) {
    vkPictureSet copy;
    if (int32_t rc = CopyPictureSet(view.bitmap, nullptr, nullptr, view.width, view.height, &copy)) return rc;
    // The fill is changed in place; whoever owns [fill] now owns the texture copy.
    fill.texture = copy.bitmap;
    fill.textureWidth = view.width, fill.textureHeight = view.height;
  }
  // A black fill is the cleared bitmap itself: its pages stay untouched.
  const bool black = FillIsCleared(fill);
  vkBitMapPtr bitmap(AllocArgbBitMap(width, height, black));
  if (!bitmap) return kErrOutOfMemory;
  switch (fill.type) {
    case kFillGradient:
      DrawGradient(bitmap.get(), 0, 0, width, height, fill.color, fill.endColor, fill.angle);
      break;
    case kFillTexture:
      TileTexture(bitmap.get(), 0, 0, width, height, fill.texture, fill.textureX, fill.textureY, fill.textureWidth,
                  fill.textureHeight);
      break;
    default:
      // Uses the same 24-bit color that FillIsCleared tested.
      if (!black) FillBitMapRect(bitmap.get(), fill.color & 0xFFFFFF, 0, 0, width, height);
      break;
  }
  *out = bitmap.release();
  return 0;
}

int32_t FreeBGPicRecord(vkGraphicsState& gs, vkBGPic* p) {
  // The current output picture is neither freed nor orphaned.
  if (BGPicIsCurrentOutput(gs, p)) return kErrBGPicIsOutput;
  if (ShownByLayer(gs, p) || BGPicShownByDisplay(gs, p)) {
    // Kept for what still shows it, without its number; its layers know it
    // by its new id, so that a new picture under the number is not theirs.
    gs.BGPicList.Rekey(p, vkObjectId{0, p});
    p->orphaned = 1;
    SyncEventPicture(p);
    // Repointing [p] to itself tells the layers of its new id.
    if (const auto repoint = RepointLayers(gs)) repoint(gs, vkObjectType::BGPIC, p, p);
    return 0;
  }
  // Only a picture nothing shows loses its layers and leaves the list; both paths return 0.
  FreeLayersOf(gs, p);
  Unlink(gs, p);
  return 0;
}

void FreeOrphanedBGPics(vkGraphicsState& gs) {
  std::vector<vkBGPic*> orphans;
  // Orphans that a display or layer still shows, or that are the current output, are kept.
  // Candidates are collected first, because unlinking changes the list being walked.
  for (const vkBGPicPtr& p : gs.BGPicList)
    if (p->orphaned && !BGPicShownByDisplay(gs, p.get()) && !ShownByLayer(gs, p.get()) && gs.CurrentBGPic != p.get())
      orphans.push_back(p.get());
  for (vkBGPic* p : orphans) {
    FreeLayersOf(gs, p);
    Unlink(gs, p);
  }
}

int32_t RebuildBGPicBitmaps(vkGraphicsState& gs) {
  for (const vkBGPicPtr& p : gs.BGPicList) {
    // Only records still holding raw pixels are rebuilt. Clearing rawPixels below makes a second
    // call skip them.
    if (p->rawPixels.empty()) continue;
    vkPictureSet set;
    // The row pitch is rowWidth, which may exceed the width. On failure the loop stops, and later
    // records stay unbuilt.
    if (vkErrorCode rc = CreateBitMapFromARGB(p->rawPixels.data(), p->transparentColor, p->width, p->height,
                                              p->rowWidth, &set.bitmap, &set.mask))
      return int32_t(rc);
    // The raw alpha plane moves into the new set and is nulled, so the deleter does not free it
    // too.
    set.alpha = p->rawAlpha;
    p->rawAlpha = nullptr;
    // The old sets are freed only after the new bitmap exists.
    FreePictureSets(p.get());
    p->scaledBitMap = p->bitmap = p->baseBitMap = set.bitmap;
    p->scaledMask = p->mask = p->baseMask = set.mask;
    p->scaledAlpha = p->alpha = p->baseAlpha = set.alpha;
    p->rawPixels = {};
    // The target fields are reset because the record's planes are new.
    p->targetKind = p->targetIndex = 0, p->targetLayer = nullptr;
  }
  return 0;
}

namespace {

// Frees the records of [old] that none of the picture's sets holds any more.
void FreeUnused(const vkBGPic* p, const vkPictureSet& old) {
  // A plane is freed only if no set still points at it. For example, after scaling when shown was
  // the current set, the old current is dropped from both, and it is freed unless it is also the
  // base.
  if (old.bitmap && old.bitmap != p->scaledBitMap && old.bitmap != p->bitmap && old.bitmap != p->baseBitMap)
    FreeBitMap(old.bitmap);
  if (old.mask && old.mask != p->scaledMask && old.mask != p->mask && old.mask != p->baseMask)
    FreeMaskPlane(old.mask);
  if (old.alpha && old.alpha != p->scaledAlpha && old.alpha != p->alpha && old.alpha != p->baseAlpha)
    FreeAlphaPlane(old.alpha);
}

}  // namespace

int32_t RegenerateOrScaleBGPic(vkState* L, vkBGPic* p, int32_t width, int32_t height, bool smooth) {
  // The size check and MakeCurrentSet run before any field changes, so a failure leaves the
  // picture as it was.
  if (width < 1 || height < 1) return kErrSizeNotPositive;
  vkPictureSet set;
  if (int32_t rc = MakeCurrentSet(L, p, width, height, smooth, &set)) return rc;
  const vkPictureSet old{p->bitmap, p->mask, p->alpha};
  // The shown set follows the new current set only if it was the current set; a shown set at its
  // own size is kept. The base set is never touched.
  const bool shownWasCurrent = p->scaledBitMap == p->bitmap;
  p->bitmap = set.bitmap, p->mask = set.mask, p->alpha = set.alpha;
  p->width = width, p->height = height;
  if (shownWasCurrent) {
    p->scaledBitMap = p->bitmap, p->scaledMask = p->mask, p->scaledAlpha = p->alpha;
    p->scaledWidth = width, p->scaledHeight = height;
  }
  FreeUnused(p, old);
  SyncEventPicture(p);
  return 0;
}

int32_t RescaleShownBGPic(vkState* L, vkBGPic* p, int32_t width, int32_t height, bool smooth) {
  if (width < 1 || height < 1) return kErrSizeNotPositive;
  const vkPictureSet old{p->scaledBitMap, p->scaledMask, p->scaledAlpha};
  // At the current size the shown set aliases the current set; any other size is built from the
  // base set.
  if (width == p->width && height == p->height) {
    p->scaledBitMap = p->bitmap, p->scaledMask = p->mask, p->scaledAlpha = p->alpha;
  } else {
    vkPictureSet set;
    if (int32_t rc = MakeCurrentSet(L, p, width, height, smooth, &set)) return rc;
    p->scaledBitMap = set.bitmap, p->scaledMask = set.mask, p->scaledAlpha = set.alpha;
  }
  p->scaledWidth = width, p->scaledHeight = height;
  FreeUnused(p, old);
  return 0;
}

int FreeAllBGPics(vkState* L) {
  // A null state is accepted and does nothing.
  if (L == nullptr) return 0;
  vkGraphicsState& gs = GraphicsState(L);
  for (const vkBGPicPtr& p : gs.BGPicList)
    FreeLayersOf(gs, p.get());
  gs.BGPicList.Clear();
  gs.CurrentBGPic = nullptr;
  return 0;
}
