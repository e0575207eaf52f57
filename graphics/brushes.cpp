// Brush records: the list in the graphics state, lookups with their errors,
// copy-before-modify, creation, copies and freeing with orphans.
#include "graphics/brushes.h"

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/requestsize.h"
#include "engine/objecthandles.h"
#include "graphics/displays.h"
#include "graphics/bgpics.h"
#include "graphics/services.h"
#include "pixel/bitmapops.h"
#include "pixel/copykernels.h"
#include "platform/vkos_clipboard.h"
#include "runtime/context.h"
#include "runtime/eventstate.h"
#include "engine/vmapi.h"

// Creates the brush list on first use, so every caller gets a list, even before any brush exists;
// the graphics state holds it through a shared pointer.
vkBrushList& Brushes(vkGraphicsState& gs) {
  if (!gs.brushes) gs.brushes = std::make_shared<vkBrushList>();
  return *gs.brushes;
}

namespace {

// False when the layers library has registered no services or no objectShown hook, so with no
// layers open no brush counts as shown and nothing is ever copied or orphaned for layers.
bool ShownByLayer(vkGraphicsState& gs, const vkBrush& b) {
  const vkLayerServices* layers = LayerServices(gs);
  return layers && layers->objectShown && layers->objectShown(gs, kObjectBrush, &b);
}

// Layers that show [brush] move to an orphaned copy of it, so that they
// keep the picture while the script's brush changes.
int32_t DetachFromLayers(vkGraphicsState& gs, vkBrush& brush) {
  // Nothing to do when no layer shows the brush, so copy-before-modify costs nothing for brushes
  // that only the script uses.
  if (!ShownByLayer(gs, brush)) return 0;
  vkBrush* copy = nullptr;
  // The copy takes an automatic id, so it never takes a script's number; if it fails (1000), the
  // error is returned before any layer is repointed, and the layers keep the original brush.
  if (int32_t rc = CloneBrush(gs, brush, vkIdRequest{0, true}, &copy)) return rc;
  // Marked as an orphan at once, so CountBrushes skips it and FreeOrphanedBrushes can remove it
  // once no layer shows it any more.
  copy->orphaned = true;
  // LayerServices is used here without a null check; ShownByLayer returned true above only when
  // those services and their hook exist.
  LayerServices(gs)->repointLayers(gs, kObjectBrush, &brush, copy);
  return 0;
}

}  // namespace

// True only when an output display and an output picture exist, the brush has a bitmap, and the
// display draws into a brush, mask or alpha channel. The brush is matched by comparing bitmap
// pointers, so a copy with equal pixels never counts as active.
bool IsActiveBrush(vkGraphicsState& gs, const vkBrush& brush) {
  const vkDisplay* d = OutputDisplay(gs);
  const vkBGPic* out = OutputPicture(gs);
  if (!d || !out || !brush.bitmap) return false;
  if (d->renderTarget != kTargetBrush && d->renderTarget != kTargetMask && d->renderTarget != kTargetAlphaChannel)
    return false;
  return out->bitmap == brush.bitmap.get();
}

int32_t FindBrush(vkGraphicsState& gs, vkObjectId id, vkBrush** out, uint32_t flags) {
  vkBrushList& list = Brushes(gs);
  // Orphans are found only when kBrushFindOrphaned asks for them; otherwise a freed brush that a
  // layer still shows is treated as missing.
  vkBrush* found = list.brushes.Lookup(id, (flags & kBrushFindOrphaned) ? kFindOrphaned : 0);
  // ObjectNotFound receives the code the list was built with (kErrNoBrush) and chooses the error
  // that is reported.
  if (!found) return ObjectNotFound(id, list.brushes.NotFoundCode());
  if ((flags & kBrushFindPixels) && found->kind == kBrushVector) return kErrBrushType;
  if (flags & kBrushFindChange) {
    // The lock is checked before detaching, so a locked brush is never copied for its layers.
    if (found->lockCount != 0) return kErrObjectLocked;
    // kBrushFindNoDetach keeps the lock check but skips the copy, for callers that do not want the
    // layers moved.
    if (!(flags & kBrushFindNoDetach))
      if (int32_t rc = DetachFromLayers(gs, *found)) return rc;
  }
  *out = found;
  return 0;
}

// The first lookup only finds the brush, without the lock check or a copy, so the active-target
// and size checks below run before anything is made.
int32_t FindBrushForChange(vkGraphicsState& gs, vkObjectId id, vkBrush** out, uint64_t making) {
  vkBrush* b = nullptr;
  if (int32_t rc = FindBrush(gs, id, &b, kBrushFindPixels)) return rc;
  if (IsActiveBrush(gs, *b)) return kErrActiveBrush;
  // What the change makes and the copy layers keep, before either is made.
  vkRequestTally tally;
  tally.Add(making);
  if (ShownByLayer(gs, *b)) tally.Add(CloneBrushBytes(*b));
  if (int32_t rc = CheckRequestSize(1, tally.total())) return rc;
  // This second lookup does the lock check and copy-before-modify, and it hands back the record
  // the command will change.
  return FindBrush(gs, id, out, kBrushFindChange | kBrushFindPixels);
}

vkBrush& AddBrushRecord(vkGraphicsState& gs, vkIdRequest request, vkPlanes planes, int32_t transparentColor) {
  vkBrush made;
  made.transparentColor = transparentColor;
  // The planes go in first, so the record's width and height come from its bitmap before the
  // record moves into the list.
  ReplaceBrushPlanes(made, std::move(planes));
  return Brushes(gs).brushes.Add(request, std::move(made));
}

void ReplaceBrushPlanes(vkBrush& brush, vkPlanes planes) {
  // The size is taken only from a bitmap. A set without one leaves the old size, which is why
  // CloneBrush and MakeBrushFromPlanes set width and height themselves afterwards.
  if (planes.bitmap) brush.width = planes.bitmap->width, brush.height = planes.bitmap->height;
  brush.bitmap = std::move(planes.bitmap);
  brush.mask = std::move(planes.mask);
  brush.alpha = std::move(planes.alpha);
}

vkBitmapSource BrushSource(const vkBrush& b) {
  // The pointers are borrowed from the brush; they stay valid only until its planes are replaced
  // or the brush is freed.
  return vkBitmapSource{b.bitmap.get(), b.mask.get(), b.alpha.get(), b.width, b.height};
}

// 0 for a brush without a bitmap, so cloning such a brush passes any size check.
uint64_t CloneBrushBytes(const vkBrush& brush) { return brush.bitmap ? NewBitmapBytes(brush.width, brush.height) : 0; }

int32_t CloneBrush(vkGraphicsState& gs, const vkBrush& source, vkIdRequest request, vkBrush** out) {
  // The size is checked before any plane is copied, so a refused clone makes nothing.
  if (int32_t rc = CheckRequestSize(1, CloneBrushBytes(source))) return rc;
  vkPlanes planes;
  if (source.bitmap)
    if (int32_t rc = CopyPlanesRect(BrushSource(source), 0, 0, source.width, source.height, &planes)) return rc;
  vkBrush& b = AddBrushRecord(gs, request, std::move(planes), source.transparentColor);
  // The size is set here because a source without a bitmap passes an empty plane set, from which
  // ReplaceBrushPlanes takes no size.
  b.width = source.width, b.height = source.height;
  b.kind = source.kind;
  b.transformed = source.transformed;
  // vectorData is a shared pointer, so the copy shares the draw library's data with the source;
  // the data is not duplicated.
  b.vectorData = source.vectorData;
  *out = &b;
  return 0;
}

int32_t CreateBrushRecord(vkGraphicsState& gs, vkIdRequest request, int32_t width, int32_t height, uint32_t rgb,
                          bool withMask, bool withAlpha, bool clear, vkBrush** out) {
  // Every plane is allocated before the record is added. An allocation failure returns 1000 with
  // no record made, and the planes already made are released by their owning pointers.
  vkBitMapPtr bitmap(AllocArgbBitMap(width, height));
  if (!bitmap) return kErrOutOfMemory;
  // The colour is converted to the bitmap's pixel format; bytesPerRow / 4 gives the row stride in
  // 32-bit pixels.
  FillPixelRect32(bitmap->pixels, bitmap->bytesPerRow / 4, 0, 0, width, height, RGBToPixel(rgb, bitmap->format));
  vkPlanePtr mask, alpha;
  if (withMask) {
    mask.reset(AllocMaskPlane(width, height, true));
    if (!mask) return kErrOutOfMemory;
    // Unless [clear] is set, the whole mask is filled with FillMaskRect's value 0 and the alpha
    // plane with 255; with [clear], both stay as they were allocated.
    if (!clear) FillMaskRect(mask.get(), 0, 0, width, height, 0);
  }
  if (withAlpha) {
    alpha.reset(AllocAlphaPlane(width, height, true));
    if (!alpha) return kErrOutOfMemory;
    if (!clear) FillAlphaRect(alpha.get(), 0, 0, width, height, 255);
  }
  *out = &AddBrushRecord(gs, request, vkPlanes{std::move(bitmap), std::move(mask), std::move(alpha)},
                         withMask ? kCreatedMaskKey : -1);
  return 0;
}

int32_t FreeBrushById(vkGraphicsState& gs, vkObjectId id, bool report) {
  vkBrush* b = nullptr;
  if (int32_t rc = FindBrush(gs, id, &b, 0)) {
    // A missing brush with [report] off clears the error number that the failed lookup set and
    // returns 0, so FreeNumber can free a number that no brush holds.
    if (!report) ErrorInfo().errorNumber = 0;
    return report ? rc : 0;
  }
  // The active and locked checks come before orphaning, so neither the output target nor a locked
  // brush ever becomes an orphan.
  if (IsActiveBrush(gs, *b)) return kErrActiveBrush;
  if (b->lockCount != 0) return kErrObjectLocked;
  if (ShownByLayer(gs, *b)) {
    b->orphaned = true;
    // The orphan gets number 0 and a fresh handle, which frees the script's number for a new brush
    // while the layers keep the record.
    Brushes(gs).brushes.Rekey(b, vkObjectId{0, NewObjectHandle()});
    return 0;
  }
  // No layer shows the brush, so the record and its planes leave the list now.
  Brushes(gs).brushes.Remove(b);
  return 0;
}

void FreeOrphanedBrushes(vkGraphicsState& gs) {
  // Only orphans that no layer shows are removed; brushes the script still holds are never touched
  // here.
  Brushes(gs).brushes.RemoveIf([&gs](const vkBrush& b) { return b.orphaned && !ShownByLayer(gs, b); });
}

int32_t RebuildBrushBitmaps(vkGraphicsState&) { return 0; }

int32_t CountBrushes(vkGraphicsState& gs) {
  int32_t n = 0;
  // Orphans are skipped, so the count matches the brushes the script can still name.
  for (const vkBrush& b : Brushes(gs).brushes)
    if (!b.orphaned) n++;
  return n;
}

int FreeAllBrushes(vkState* L) {
  // With no state there is nothing to clear; otherwise orphans go as well, without asking the
  // layers.
  if (L) Brushes(GraphicsState(L)).brushes.Clear();
  return 0;
}

namespace {

}  // namespace

int32_t FindBrushView(vkState* L, vkObjectId id, vkBrushView* out) {
  vkBrush* b = nullptr;
  // A lookup without flags, so locked and vector brushes are returned too, but orphans are not;
  // the view only borrows the planes.
  if (int32_t rc = FindBrush(GraphicsState(L), id, &b, 0)) return rc;
  out->bitmap = b->bitmap.get();
  out->mask = b->mask.get();
  out->alpha = b->alpha.get();
  out->width = b->width;
  out->height = b->height;
  out->transparentColor = b->transparentColor;
  // Set only for a vector brush whose transformed field is non-zero.
  out->transformedVector = b->kind == kBrushVector && b->transformed != 0;
  return 0;
}

int32_t MakeBrushFromPlanes(vkState* L, vkIdRequest id, vkBitMap* bitmap, vkPlane* mask, vkPlane* alpha,
                            int32_t width, int32_t height, int32_t transparentColor, vkObjectId* made) {
  // The three planes are owned from here on, before the record is added; the size given then
  // replaces the one taken from the bitmap.
  vkPlanes planes{vkBitMapPtr(bitmap), vkPlanePtr(mask), vkPlanePtr(alpha)};
  vkBrush& b = AddBrushRecord(GraphicsState(L), id, std::move(planes), transparentColor);
  b.width = width;
  b.height = height;
  *made = b.id;
  return 0;
}

namespace {

// The clipboard's picture of the brush named at stack [index]: its pixels
// with the alpha plane's bytes, or the mask's bits as opaque and clear.
int BrushClipboardPicture(vkState* L, int index, vkBrushPicture* out) {
  vkBrush* b = nullptr;
  // kBrushFindPixels refuses vector brushes, which have no pixels to hand to the clipboard.
  if (int32_t rc = FindBrush(GraphicsState(L), CheckObjectId(L, index), &b, kBrushFindPixels)) return rc;
  out->width = b->width, out->height = b->height;
  // Set when either plane exists; the loop reads the alpha plane first and uses the mask only when
  // there is no alpha.
  out->hasAlpha = b->alpha || b->mask;
  out->argb.resize(size_t(b->width) * size_t(b->height));
  for (int32_t y = 0; y < b->height; y++)
    for (int32_t x = 0; x < b->width; x++) {
      uint32_t a = 0xFF;
      // One alpha byte per pixel, read at row * bytesPerRow + x.
      if (b->alpha) a = b->alpha->data[size_t(y) * size_t(b->alpha->bytesPerRow) + size_t(x)];
      else if (b->mask) a = ReadBitMapPixel(b->mask.get(), x, y) ? 0xFF : 0;
      // The bitmap pixel's top byte is replaced by the alpha: a = 0x80 with pixel 0xFF123456 gives
      // 0x80123456.
      out->argb[size_t(y) * size_t(b->width) + size_t(x)] = a << 24 | (ReadBitMapPixel(b->bitmap.get(), x, y) & 0xFFFFFF);
    }
  return 0;
}

// A clipboard picture as a new brush with an automatic id, with an alpha
// plane when the picture has one; its handle is pushed.
int BrushFromClipboardImage(vkState* L, vkOSClipboardImage&& image) {
  // An empty size, or fewer pixel words than width * height, is refused before any brush is made.
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() < size_t(image.width) * size_t(image.height))
    return kErrWrongUsage;
  vkBrush* b = nullptr;
  // Created with an automatic id, colour 0 and no mask. clear is true, so the alpha plane is not
  // pre-filled; the loop below writes every pixel.
  if (int32_t rc = CreateBrushRecord(GraphicsState(L), vkIdRequest{0, true}, image.width, image.height, 0, false,
                                     !image.alpha.empty(), true, &b))
    return rc;
  // The alpha stride is the alpha buffer's length per row: 400 bytes over a height of 10 gives 40.
  // With no alpha it is 0, and the x < alphaStride test skips every write.
  const size_t alphaStride = image.alpha.size() / size_t(image.height);
  for (int32_t y = 0; y < image.height; y++)
    for (int32_t x = 0; x < image.width; x++) {
      WriteBitMapPixel(b->bitmap.get(), x, y, image.pixels[size_t(y) * size_t(image.width) + size_t(x)]);
      // Columns past the stride keep the plane's allocated value.
      if (b->alpha && size_t(x) < alphaStride)
        b->alpha->data[size_t(y) * size_t(b->alpha->bytesPerRow) + size_t(x)] =
            image.alpha[size_t(y) * alphaStride + size_t(x)];
    }
  vmPushLightUserdata(L, b->id.handle);
  return 0;
}

// What the system library's clipboard asks of the brush library.
constexpr vkBrushEventServices kBrushEventServices = {
    .brushPicture = BrushClipboardPicture,
    .brushFromImage = BrushFromClipboardImage,
};

}  // namespace

void RegisterBrushHooks(vkState* L) {
  // The services are installed only when an event state exists. The table is a namespace-scope
  // constant, so its address stays valid for as long as the program runs.
  if (vkEventState* events = EventStateOf(L)) events->brushServices = &kBrushEventServices;
}
