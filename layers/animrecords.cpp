// Anim records: the list in the graphics state, lookups with their errors,
// copy-before-modify for anims that layers show, frame access and delays,
// clones, freeing with orphans, and building new anims from anim files,
// pictures, brushes and other anims.
#include <algorithm>
#include <cstring>

#include "base/catalog.h"
#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/requestsize.h"
#include "engine/attributes.h"
#include "engine/objecthandles.h"
#include "engine/vmapi.h"
#include "graphics/brushes.h"
#include "graphics/displays.h"
#include "graphics/outputtargets.h"
#include "graphics/services.h"
#include "layers/animlib.h"
#include "pixel/bitmapops.h"
#include "pixel/copykernels.h"
#include "pixel/picturefile.h"
#include "runtime/console.h"
#include "runtime/context.h"
#include "runtime/doscommands.h"

// The list is created on first use, so every caller gets a valid list even before any anim exists;
// the state holds it through a shared pointer.
vkAnimList& Anims(vkGraphicsState& gs) {
  if (!gs.anims) gs.anims = std::make_shared<vkAnimList>();
  return *gs.anims;
}

namespace {

// Catalog entry whose text the status line shows while LoadAnimFile reads a file.
constexpr uint32_t kCatalogLoadingAnim = 98;

// False when the layer services or their objectShown hook are absent, so without a layer system no
// anim counts as shown.
bool ShownByLayer(vkGraphicsState& gs, const vkAnim& anim) {
  const vkLayerServices* layers = LayerServices(gs);
  return layers && layers->objectShown && layers->objectShown(gs, kObjectAnim, &anim);
}

// The layers that show [from] show [to] from now on.
void RepointLayers(vkGraphicsState& gs, const vkAnim* from, vkAnim* to) {
  // Does nothing when the layer services lack a repointLayers hook.
  if (const vkLayerServices* layers = LayerServices(gs); layers && layers->repointLayers)
    layers->repointLayers(gs, kObjectAnim, from, to);
}

// Layers that show [anim] move to an orphaned clone, so that they keep the
// frames while the script's anim changes.
int32_t DetachFromLayers(vkGraphicsState& gs, vkAnim& anim) {
  // An anim that no layer shows needs no clone, so this costs nothing then.
  if (!ShownByLayer(gs, anim)) return 0;
  vkAnim* copy = nullptr;
  // The clone gets a fresh handle with number 0 and is marked orphaned, so the script cannot reach
  // it by id; FreeOrphanedAnims drops it once it is unlocked and no layer shows it.
  if (int32_t rc = CloneAnim(gs, anim, vkObjectId{0, NewObjectHandle()}, &copy)) return rc;
  copy->orphaned = true;
  RepointLayers(gs, &anim, copy);
  return 0;
}

// Builds a view that does not own the planes, so the planes must outlive the returned source.
vkBitmapSource SourceOf(const vkPlanes& p, int32_t width, int32_t height) {
  return vkBitmapSource{p.bitmap.get(), p.mask.get(), p.alpha.get(), width, height};
}

// Decodes frame [frame] of a disk anim at its decoded size.
int32_t DecodeFrame(const vkAnim& anim, int32_t frame, vkPlanes* out) {
  // Reads the frame's ARGB words from the anim's reader; a null result maps to kErrAnimFrame. The
  // transparent colour builds the mask plane, and the alpha plane stays empty.
  vkBufferPtr<uint32_t> words(ReadAnimFrame(anim.reader.get(), frame));
  if (!words) return kErrAnimFrame;
  vkBitMap* b = nullptr;
  vkPlane* m = nullptr;
  if (vkErrorCode rc = CreateBitMapFromARGB(words.get(), anim.transparentColor, anim.decodedWidth, anim.decodedHeight,
                                            anim.decodedWidth, &b, &m))
    return int32_t(rc);
  *out = vkPlanes{vkBitMapPtr(b), vkPlanePtr(m), nullptr};
  return 0;
}

// A grid of frames cut from [src]: [perRow] frames of width x height per
// row from (x, y), left to right, then top to bottom.
int32_t CutGrid(const vkBitmapSource& src, const vkFrameSource& rq, std::vector<vkPlanes>* frames) {
  // The count is checked before rows is computed, so perRow is never zero in the division.
  const int32_t count = rq.frames;
  // A framesPerRow below 1 puts every frame in one row.
  const int32_t perRow = rq.framesPerRow < 1 ? count : rq.framesPerRow;
  if (rq.argCount < 7 || rq.frameWidth < 1 || rq.frameHeight < 1 || count < 1) return kErrWrongUsage;
  // Rounded up: for example 5 frames at 2 per row give 3 rows.
  const int64_t rows = (int64_t(count) + perRow - 1) / perRow;
  if (rq.x < 0 || rq.y < 0) return kErrNegativeCoords;
  // The whole grid must fit the source: with x 0, frameWidth 16 and 2 per row the source must be
  // at least 32 wide, and 3 rows of height 16 from y 0 need at least 48 rows.
  if (int64_t(rq.x) + int64_t(rq.frameWidth) * perRow > src.width ||
      int64_t(rq.y) + rows * rq.frameHeight > src.height)
    return kErrBrushSizeMismatch;
  // Each frame is a bitmap of its own with its records, however small: all
  // are weighed before the first is cut.
  if (int32_t rc = CheckNewFrames(0, count, rq.frameWidth, rq.frameHeight)) return rc;
  frames->reserve(size_t(count));
  for (int32_t i = 0; i < count; i++) {
    // Frame i sits at column i % perRow and row i / perRow; with 2 per row, frame 3 lands at (x +
    // frameWidth, y + frameHeight).
    const int32_t fx = rq.x + (i % perRow) * rq.frameWidth, fy = rq.y + (i / perRow) * rq.frameHeight;
    vkPlanes p;
    // On failure the frames cut so far remain in [frames] for the caller.
    if (int32_t rc = CopyPlanesRect(src, fx, fy, rq.frameWidth, rq.frameHeight, &p)) return rc;
    frames->push_back(std::move(p));
  }
  return 0;
}

}  // namespace

// True while this anim is the selected output being drawn into; FreeAnimById refuses such an anim.
bool IsActiveAnim(vkGraphicsState& gs, const vkAnim& anim) {
  return IsSelectedObject(gs, vkObjectType::ANIM, &anim);
}

int32_t FindAnim(vkGraphicsState& gs, vkObjectId id, vkAnim** out, uint32_t flags) {
  vkAnimList& list = Anims(gs);
  // Orphaned anims, which only layers still hold, are found only with kAnimFindOrphaned.
  vkAnim* found = list.anims.Lookup(id, (flags & kAnimFindOrphaned) ? kFindOrphaned : 0);
  if (!found) return ObjectNotFound(id, list.anims.NotFoundCode());
  // Callers that will modify the anim pass kAnimFindChange: a locked anim, such as one a playback
  // holds, is refused, and unless kAnimFindNoDetach is set, layers still showing it are first
  // moved to a clone so their picture does not change.
  if (flags & kAnimFindChange) {
    if (found->lockCount != 0) return kErrObjectLocked;
    if (!(flags & kAnimFindNoDetach))
      if (int32_t rc = DetachFromLayers(gs, *found)) return rc;
  }
  *out = found;
  return 0;
}

int32_t GetAnimFrameBitmap(vkGraphicsState& gs, vkAnim& anim, int32_t frame, bool copy, bool keepDecodedSize,
                           vkPlanes* owned, vkBitmapSource* out) {
  // [frame] is zero-based.
  if (frame < 0 || frame >= anim.frameCount) return kErrAnimFrameRange;
  if (anim.fromDisk) {
    // Disk frames are decoded at the file's size and scaled to the anim's display size only when
    // the caller does not ask for the decoded size and the two sizes differ.
    const bool decodedSize = keepDecodedSize || (anim.width == anim.decodedWidth && anim.height == anim.decodedHeight);
    // The decode buffer and any scaled copy are weighed with DiskFrameBytes before anything is
    // allocated.
    if (int32_t rc = CheckRequestSize(1, DiskFrameBytes(anim.decodedWidth, anim.decodedHeight,
                                                         decodedSize ? anim.decodedWidth : anim.width,
                                                         decodedSize ? anim.decodedHeight : anim.height)))
      return rc;
    // Disk frames always land in [owned], whatever [copy] says, since they are not held in memory.
    if (int32_t rc = DecodeFrame(anim, frame, owned)) return rc;
    if (!decodedSize) {
      vkPlanes scaled;
      if (int32_t rc = ScalePlanes(gs, SourceOf(*owned, anim.decodedWidth, anim.decodedHeight), anim.width,
                                   anim.height, anim.smooth, &scaled))
        return rc;
      *owned = std::move(scaled);
      *out = SourceOf(*owned, anim.width, anim.height);
    } else {
      *out = SourceOf(*owned, anim.decodedWidth, anim.decodedHeight);
    }
    return 0;
  }
  const vkBitmapSource own = SourceOf(anim.frames[size_t(frame)], anim.width, anim.height);
  // Without [copy] the result points into the anim's own frame, valid only while that frame lives,
  // and [owned] is left untouched.
  if (!copy) {
    *out = own;
    return 0;
  }
  // With [copy] the caller gets planes of its own that it may keep or hand over.
  if (int32_t rc = CopyPlanesRect(own, 0, 0, anim.width, anim.height, owned)) return rc;
  *out = SourceOf(*owned, anim.width, anim.height);
  return 0;
}

// A stored delay wins over the file's; kNoFrameDelay marks a frame with none stored, and a disk
// anim then asks its reader, clamping negative values to 0. Out-of-range frames and memory frames
// without a delay give 0.
uint32_t QueryAnimFrameDelay(const vkAnim& anim, int32_t frame) {
  if (frame < 0 || frame >= anim.frameCount) return 0;
  if (size_t(frame) < anim.delays.size() && anim.delays[size_t(frame)] != kNoFrameDelay)
    return anim.delays[size_t(frame)];
  if (anim.fromDisk && anim.reader) return uint32_t(std::max(0, GetAnimFrameDelay(anim.reader.get(), frame)));
  return 0;
}

// Disk anims clone by reopening their file, so they cost nothing here; memory anims pay for every
// frame at display size.
uint64_t CloneAnimBytes(const vkAnim& anim) {
  return anim.fromDisk ? 0 : NewFramesBytes(int64_t(anim.frames.size()), anim.width, anim.height);
}

// Counts the ARGB word buffer and the bitmap at the decoded size, plus a second bitmap when the
// frame is scaled to another size.
uint64_t DiskFrameBytes(int32_t decodedWidth, int32_t decodedHeight, int32_t width, int32_t height) {
  vkRequestTally tally;
  tally.AddBuffer(decodedWidth, decodedHeight);
  tally.AddBitmap(decodedWidth, decodedHeight);
  if (width != decodedWidth || height != decodedHeight) tally.AddBitmap(width, height);
  return tally.total();
}

// Only an anim that a layer shows is cloned before it changes, so only then is the clone's cost
// counted.
uint64_t DetachAnimBytes(vkGraphicsState& gs, const vkAnim& anim) {
  return ShownByLayer(gs, anim) ? CloneAnimBytes(anim) : 0;
}

// [copy] is the detach cost, as DetachAnimBytes gives it; new frames add to it only for memory
// anims, since disk anims keep no frames.
int32_t CheckFramesAfterCopy(const vkAnim& anim, uint64_t copy, int64_t newFrames) {
  vkRequestTally tally;
  tally.Add(copy);
  if (!anim.fromDisk) tally.AddFrames(newFrames, anim.width, anim.height);
  return CheckRequestSize(1, tally.total());
}

int32_t CloneAnim(vkGraphicsState& gs, const vkAnim& source, vkObjectId id, vkAnim** out) {
  // The whole copy is weighed before the first frame is duplicated.
  if (int32_t rc = CheckRequestSize(1, CloneAnimBytes(source))) return rc;
  vkAnim copy;
  if (source.fromDisk) {
    vkAnimReader* reader = nullptr;
    int32_t w = 0, h = 0, n = 0;
    // A disk clone opens its own reader on the same file; if the file no longer matches the
    // source's decoded size or frame count, the clone fails with kErrAnimFrame.
    if (int32_t rc = OpenAnimFile(source.fileName.c_str(), &reader, &w, &h, &n)) return rc;
    copy.reader.reset(reader);
    if (w != source.decodedWidth || h != source.decodedHeight || n != source.frameCount) return kErrAnimFrame;
    copy.fileName = source.fileName;
  } else {
    copy.frames.reserve(source.frames.size());
    for (const vkPlanes& f : source.frames) {
      vkPlanes p;
      if (int32_t rc = CopyPlanesRect(SourceOf(f, source.width, source.height), 0, 0, source.width, source.height,
                                      &p))
        return rc;
      copy.frames.push_back(std::move(p));
    }
  }
  // Any failure above returns before this point, so the partial copy is discarded and nothing is
  // added to the list.
  copy.id = id;
  copy.width = source.width, copy.height = source.height;
  copy.decodedWidth = source.decodedWidth, copy.decodedHeight = source.decodedHeight;
  copy.frameCount = source.frameCount;
  copy.fromDisk = source.fromDisk;
  copy.transparentColor = source.transparentColor;
  copy.delays = source.delays;
  *out = &Anims(gs).anims.Insert(std::move(copy));
  return 0;
}

// With [report] false a missing anim is no error and its error number is cleared, so loaders can
// free a target number that may not be in use.
int32_t FreeAnimById(vkGraphicsState& gs, vkObjectId id, bool report) {
  vkAnim* a = nullptr;
  if (int32_t rc = FindAnim(gs, id, &a, 0)) {
    if (!report) ErrorInfo().errorNumber = 0;
    return report ? rc : 0;
  }
  // An anim being drawn into, or locked by a playback, is refused.
  if (IsActiveAnim(gs, *a)) return kErrActiveAnim;
  if (a->lockCount != 0) return kErrObjectLocked;
  // A shown anim is kept for its layers: it is marked orphaned and rekeyed to a fresh handle,
  // which frees the script's id for a new anim.
  if (ShownByLayer(gs, *a)) {
    RepointLayers(gs, a, a);
    a->orphaned = true;
    Anims(gs).anims.Rekey(a, vkObjectId{0, NewObjectHandle()});
    return 0;
  }
  Anims(gs).anims.Remove(a);
  return 0;
}

// Removes only orphans that are unlocked and no longer shown; the rest stay for a later call.
void FreeOrphanedAnims(vkGraphicsState& gs) {
  Anims(gs).anims.RemoveIf([&gs](const vkAnim& a) { return a.orphaned && a.lockCount == 0 && !ShownByLayer(gs, a); });
}

int32_t CountAnims(vkGraphicsState& gs) { return Anims(gs).anims.Count(); }

int32_t RebuildAnimBitmaps(vkGraphicsState&) { return 0; }

int PushAnimId(vkState* L, vkIdRequest request, const vkAnim& anim) {
  // Only an automatically numbered anim returns its handle to the script, as one result; an
  // explicit number returns none.
  if (!request.automatic) return 0;
  vmPushLightUserdata(L, anim.id.handle);
  return 1;
}

int32_t CreateFramesFromSource(vkState* L, vkFrameSource& rq, vkAnim** out) {
  vkGraphicsState& gs = GraphicsState(L);
  vkAnim anim;
  // A transparentColor of -1 means the request gave none; a brush source then lends its own.
  anim.transparentColor = rq.transparentColor;
  int32_t width = 0, height = 0;
  switch (rq.sourceKind) {
    case kObjectAnim:
      // With a reader the source is an anim file; without one it is another anim in the list.
      if (rq.reader) {
        width = rq.readerWidth, height = rq.readerHeight;
        anim.frameCount = rq.readerFrames;
        if (anim.frameCount < 1) return kErrUnknownAnim;
        // Delays start unset; memory frames get the file's delay below, while disk anims leave
        // them unset so QueryAnimFrameDelay asks the reader each time.
        anim.delays.assign(size_t(anim.frameCount), kNoFrameDelay);
        // Disk anims keep only the reader and the file name; frames are decoded when shown.
        if (rq.fromDisk) {
          anim.fromDisk = true;
          anim.reader = std::move(rq.reader);
          anim.fileName = rq.fileName;
          break;
        }
        // Every frame is kept at the size of the whole screen: the anim is
        // weighed before the first one is decoded.
        if (int32_t rc = CheckNewFrames(0, anim.frameCount, width, height)) return rc;
        anim.frames.reserve(size_t(anim.frameCount));
        for (int32_t i = 0; i < anim.frameCount; i++) {
          vkBufferPtr<uint32_t> words(ReadAnimFrame(rq.reader.get(), i));
          if (!words) return kErrAnimFrame;
          vkBitMap* b = nullptr;
          vkPlane* m = nullptr;
          if (vkErrorCode rc = CreateBitMapFromARGB(words.get(), rq.transparentColor, width, height, width, &b, &m))
            return int32_t(rc);
          anim.frames.push_back(vkPlanes{vkBitMapPtr(b), vkPlanePtr(m), nullptr});
          // Negative delays from the file are clamped to 0.
          anim.delays[size_t(i)] = uint32_t(std::max(0, GetAnimFrameDelay(rq.reader.get(), i)));
        }
      } else {
        // Copying an anim takes no grid arguments.
        if (rq.argCount > 3) return kErrTooManyArgs;
        vkAnim* src = nullptr;
        if (int32_t rc = FindAnim(gs, rq.source, &src, 0)) return rc;
        if (int32_t rc = CheckNewFrames(0, src->frameCount, src->width, src->height)) return rc;
        width = src->width, height = src->height;
        anim.frameCount = src->frameCount;
        anim.transparentColor = src->transparentColor;
        anim.delays = src->delays;
        // The copied delay list is padded with unset entries so it holds one per frame.
        anim.delays.resize(size_t(anim.frameCount), kNoFrameDelay);
        for (int32_t i = 0; i < src->frameCount; i++) {
          vkPlanes p;
          vkBitmapSource s;
          // Frames are copied at the source's display size, so a disk source is decoded and scaled
          // once per frame here, and its delays come from the file.
          if (int32_t rc = GetAnimFrameBitmap(gs, *src, i, true, false, &p, &s)) return rc;
          if (src->fromDisk) anim.delays[size_t(i)] = QueryAnimFrameDelay(*src, i);
          anim.frames.push_back(std::move(p));
        }
      }
      break;
    case kObjectBrush: {
      vkBitmapSource src;
      if (rq.hasSource) {
        vkBrush* b = nullptr;
        if (int32_t rc = FindBrush(gs, rq.source, &b, kBrushFindPixels)) return rc;
        src = BrushSource(*b);
        // Kept only when the request gave no transparent colour of its own.
        if (anim.transparentColor == -1) anim.transparentColor = b->transparentColor;
      } else {
        if (!rq.picture.bitmap) return kErrWrongUsage;
        src = SourceOf(rq.picture, rq.picture.bitmap->width, rq.picture.bitmap->height);
      }
      // Fewer than four arguments make the whole source a single frame; a brush is copied, while a
      // loaded picture's planes are taken over.
      if (rq.argCount < 4) {
        vkPlanes p;
        if (rq.hasSource) {
          if (int32_t rc = CopyPlanesRect(src, 0, 0, src.width, src.height, &p)) return rc;
        } else {
          p = std::move(rq.picture);
        }
        width = src.width, height = src.height;
        anim.frames.push_back(std::move(p));
      } else {
        if (int32_t rc = CutGrid(src, rq, &anim.frames)) return rc;
        width = rq.frameWidth, height = rq.frameHeight;
      }
      anim.frameCount = int32_t(anim.frames.size());
      anim.delays.assign(anim.frames.size(), kNoFrameDelay);
      break;
    }
    // Text objects come from the text services' objectSource hook; without it this kind cannot be
    // used.
    case kObjectTextObject: {
      if (rq.argCount > 3) return kErrTooManyArgs;
      const vkBitmapSourceHook find = gs.textServices ? gs.textServices->objectSource : nullptr;
      if (!find) return kErrWrongUsage;
      vkBitmapSource src;
      if (int32_t rc = find(L, kObjectTextObject, rq.source, 0, &src)) return rc;
      vkPlanes p;
      if (int32_t rc = CopyPlanesRect(src, 0, 0, src.width, src.height, &p)) return rc;
      width = src.width, height = src.height;
      anim.frames.push_back(std::move(p));
      anim.frameCount = 1;
      anim.delays.assign(1, kNoFrameDelay);
      break;
    }
    default:
      return kErrWrongUsage;
  }
  // An explicit target number replaces any anim with that number, silently when none exists; a
  // refusal, such as an active or locked anim, stops the creation.
  if (!rq.target.automatic)
    if (int32_t rc = FreeAnimById(gs, vkObjectId{rq.target.number, nullptr}, false)) return rc;
  // New anims are not scaled: display and decoded sizes are equal.
  anim.width = anim.decodedWidth = width;
  anim.height = anim.decodedHeight = height;
  *out = &Anims(gs).anims.Add(rq.target, std::move(anim));
  return 0;
}

int32_t LoadAnimFile(vkState* L, bool diskPlayback, vkAnim** out) {
  vkGraphicsState& gs = GraphicsState(L);
  vkFrameSource rq;
  std::string file;
  int32_t loadAlpha = 0, fromDisk = 0, cacheAlpha = 0;
  std::string cache, cachedLoad;
  if (diskPlayback) {
    // Disk playback uses an automatic id, the file from argument 1, the transparency from argument
    // 6, and always plays from disk.
    rq.target = vkIdRequest{0, true};
    file = dos::TextArg(L, 1);
    // Only the low 24 bits of the colour are kept.
    if (vmGetTop(L) >= 6 && vmType(L, 6) != VK_TNIL) rq.transparentColor = int32_t(vmCheckUnsigned(L, 6) & 0xFFFFFF);
    fromDisk = 1;
  } else {
    rq.target = OptObjectId(L, 1);
    // The name in argument 2 is resolved as a possibly linked file first.
    file = ResolveLinkedFile(L, dos::TextArg(L, 2).c_str(), 0, nullptr);
    if (vmGetTop(L) >= 3 && vmType(L, 3) == VK_TTABLE) {
      uint32_t key = 0;
      if (OptFieldUnsigned(L, 3, "transparency", &key, nullptr)) rq.transparentColor = int32_t(key & 0xFFFFFF);
      OptFieldInt(L, 3, "loadalpha", &loadAlpha, nullptr);
      OptFieldInt(L, 3, "x", &rq.x, nullptr);
      OptFieldInt(L, 3, "y", &rq.y, nullptr);
      OptFieldInt(L, 3, "width", &rq.frameWidth, nullptr);
      OptFieldInt(L, 3, "height", &rq.frameHeight, nullptr);
      OptFieldInt(L, 3, "fpr", &rq.framesPerRow, nullptr);
      OptFieldInt(L, 3, "frames", &rq.frames, nullptr);
      OptFieldInt(L, 3, "fromdisk", &fromDisk, nullptr);
      OptFieldString(L, 3, "cache", &cache, nullptr);
      OptFieldString(L, 3, "cachedload", &cachedLoad, nullptr);
      OptFieldInt(L, 3, "cachealpha", &cacheAlpha, nullptr);
      // With loadalpha 1 the cache never receives an alpha copy.
      if (loadAlpha == 1) cacheAlpha = 0;
    } else if (vmGetTop(L) >= 3 && vmType(L, 3) != VK_TNIL) {
      rq.transparentColor = int32_t(vmCheckUnsigned(L, 3) & 0xFFFFFF);
    }
    // An alpha plane and a transparent colour cannot be combined.
    if (loadAlpha && rq.transparentColor != -1) return kErrMaskAndAlpha;
    // A frame count asks for a grid cut from a picture, which cannot be played from disk.
    if (rq.frames != 0 && fromDisk) return kErrWrongUsage;
    if (!rq.target.automatic)
      if (int32_t rc = FreeAnimById(gs, vkObjectId{rq.target.number, nullptr}, false)) return rc;
    PrintStatus(L, GetCatalogText(kCatalogLoadingAnim), file.c_str(), true);
  }
  rq.fromDisk = fromDisk != 0;
  rq.fileName = file;

  // While the preloads run, pictures may come from and go into the image cache.
  int32_t preloading = 0;
  if (!diskPlayback) GetAttrs(L, nullptr, {{ATTR_SCRIPTPHASE, &preloading}});
  const vkImageCacheEntry* cached = nullptr;
  // When several cache entries share the name, the last one wins.
  if (preloading && !cachedLoad.empty())
    for (const vkImageCacheEntry& e : gs.imageCache)
      if (e.name == cachedLoad) cached = &e;

  vkAnimReader* reader = nullptr;
  // The file is tried as an anim only when no cached picture is used and no frames are requested;
  // if opening fails, the error is cleared and the file is loaded as a picture instead.
  if (!cached && rq.frames == 0 &&
      OpenAnimFile(file.c_str(), &reader, &rq.readerWidth, &rq.readerHeight, &rq.readerFrames) == 0) {
    rq.reader.reset(reader);
    rq.sourceKind = kObjectAnim;
  } else {
    ErrorInfo().errorNumber = 0;
    vkBufferPtr<uint32_t> pixels;
    vkPlanePtr alpha;
    int32_t w = 0, h = 0;
    // Alpha is read when the anim needs it or when it goes into the cache with the picture.
    const bool keepAlpha = loadAlpha || (preloading && cacheAlpha && !cache.empty());
    if (cached) {
      w = cached->width, h = cached->height;
      // The cache entry stays in the cache; the anim works on its own copy of the pixels.
      pixels.reset(static_cast<uint32_t*>(AllocateArray(size_t(w) * size_t(h), 4, false)));
      if (!pixels) return kErrOutOfMemory;
      std::memcpy(pixels.get(), cached->pixels.get(), size_t(w) * size_t(h) * 4);
      if (loadAlpha && cached->alpha) {
        alpha.reset(CopyAlphaPlane(cached->alpha.get(), w, h));
        if (!alpha) return kErrOutOfMemory;
      }
    } else {
      uint32_t* words = nullptr;
      vkPlane* plane = nullptr;
      // A grid of frames cut from the picture is weighed with it; the whole
      // picture becomes the one frame itself.
      const bool grid = rq.frameWidth > 0 && rq.frameHeight > 0;
      const vkPictureUse use{grid ? NewFramesBytes(rq.frames, rq.frameWidth, rq.frameHeight) : 0, 0};
      if (vkErrorCode rc = LoadPictureFile(file.c_str(),
                                           loadAlpha   ? PICTURE_ALPHA_REQUIRE
                                           : keepAlpha ? PICTURE_ALPHA_KEEP
                                                       : PICTURE_ALPHA_DROP,
                                           &words, keepAlpha ? &plane : nullptr, nullptr, nullptr, &w, &h, use))
        return int32_t(rc);
      pixels.reset(words);
      alpha.reset(plane);
      // During preloads with a cache name the pixels, and the alpha when cachealpha is set, are
      // copied into the image cache.
      if (preloading && !cache.empty()) {
        vkImageCacheEntry e;
        e.name = cache;
        e.width = w, e.height = h;
        e.pixels.reset(static_cast<uint32_t*>(AllocateArray(size_t(w) * size_t(h), 4, false)));
        if (!e.pixels) return kErrOutOfMemory;
        std::memcpy(e.pixels.get(), pixels.get(), size_t(w) * size_t(h) * 4);
        if (cacheAlpha && alpha) e.alpha.reset(CopyAlphaPlane(alpha.get(), w, h));
        gs.imageCache.push_back(std::move(e));
      }
      // Alpha read only for the cache is dropped here.
      if (!loadAlpha) alpha.reset();
    }
    rq.picture.alpha = std::move(alpha);
    vkBitMap* b = nullptr;
    vkPlane* m = nullptr;
    if (vkErrorCode rc = CreateBitMapFromARGB(pixels.get(), rq.transparentColor, w, h, w, &b, &m)) return int32_t(rc);
    rq.picture.bitmap.reset(b);
    rq.picture.mask.reset(m);
    rq.sourceKind = kObjectBrush;
    // A picture is always kept in memory, even with fromdisk set.
    rq.fromDisk = false;
  }
  // A grid size turns the request into the seven-argument grid form that CutGrid expects;
  // otherwise the whole picture becomes one frame.
  rq.argCount = rq.frameWidth > 0 && rq.frameHeight > 0 ? 7 : 3;
  if (int32_t rc = CreateFramesFromSource(L, rq, out)) return rc;
  PrintDone(L);
  // Gives one result, the new handle, for automatic ids, and none otherwise.
  return PushAnimId(L, rq.target, **out);
}
