// The "brush" script library: loading, creating, copying, showing and
// changing brushes. Every command that changes a brush goes through
// FindBrushForChange (the active target, locks, vector brushes and
// copy-before-modify) and builds the new planes before the old ones go, so a
// failure leaves the brush as it was.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/catalog.h"
#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/numconv.h"
#include "base/requestsize.h"
#include "engine/attributes.h"
#include "engine/commandargs.h"
#include "engine/libraries.h"
#include "engine/vmapi.h"
#include "graphics/attributes.h"
#include "graphics/bgpics.h"
#include "graphics/brushes.h"
#include "graphics/doublebuffer.h"
#include "graphics/outputtargets.h"
#include "graphics/graphicslib.h"
#include "graphics/picturesave.h"
#include "graphics/positions.h"
#include "graphics/services.h"
#include "graphics/sprites.h"
#include "pixel/alphakernels.h"
#include "pixel/bitmapops.h"
#include "pixel/colourkernels.h"
#include "pixel/copykernels.h"
#include "pixel/picturefile.h"
#include "pixel/resample.h"
#include "platform/vkos_display.h"
#include "runtime/console.h"
#include "runtime/context.h"
#include "runtime/doscommands.h"

namespace {

// The catalog entry of the status text printed while a brush loads.
constexpr uint32_t kCatalogLoadingBrush = 101;
// The size value that KeepAspect reads as "take this size from the other one with the source's
// ratio".
constexpr int32_t kKeepAspect = 100000;
// Colour arguments keep only their low 24 RGB bits.
constexpr uint32_t kRgbMask = 0x00FFFFFF;

vkGraphicsState& Gs(vkState* L) { return GraphicsState(L); }

// The new brush's handle for a script that let the system choose.
int PushId(vkState* L, vkIdRequest request, const vkBrush& b) {
  // Returns the number of results: 1, with the handle pushed, when the system chose the id; 0 when
  // the script gave the number itself.
  if (!request.automatic) return 0;
  vmPushLightUserdata(L, b.id.handle);
  return 1;
}

// Frees the brush that holds the number a new one is to take.
int32_t FreeNumber(vkGraphicsState& gs, vkIdRequest request) {
  if (request.automatic) return 0;
  // With [report] off, a number that no brush holds is no error. A brush that holds it but is
  // active or locked still fails (1149 or 1314), and one that a layer shows becomes an orphan.
  return FreeBrushById(gs, vkObjectId{request.number, nullptr}, false);
}

// A level given as a number or "N%" of 255; 1055 outside 0..255.
int32_t LevelArg(vkState* L, int i, int32_t* out) {
  // A percentage is taken of 255, so "50%" gives 127.5 before vkDoubleToInt32 converts it. The
  // negated range test also rejects NaN.
  const double v = CheckNumberOrPercent(L, i, 255, false, nullptr);
  if (!(v >= 0 && v <= 255)) return kErrWrongUsage;
  *out = vkDoubleToInt32(v);
  return 0;
}

// A width or height given as pixels or as "N%" of [reference].
int32_t SizeArg(vkState* L, int i, int32_t reference) {
  // A percentage is taken of [reference]: "50%" of a brush 300 pixels wide gives 150.
  return vkDoubleToInt32(CheckNumberOrPercent(L, i, reference, true, nullptr));
}

// KEEPASPRAT in one of the sizes takes the other's with the source's ratio.
int32_t KeepAspect(int32_t srcWidth, int32_t srcHeight, int32_t* width, int32_t* height) {
  // The marker in both sizes leaves no size to take the ratio from.
  if (*width == kKeepAspect && *height == kKeepAspect) return kErrWrongUsage;
  const double ratio = double(srcWidth) / srcHeight;
  // With a 400x200 source (ratio 2), width kKeepAspect and height 100 give width floor(100 * 2 +
  // 0.5) = 200.
  if (*width == kKeepAspect && *height > 0) *width = vkDoubleToInt32(std::floor(*height * ratio + 0.5));
  if (*height == kKeepAspect && *width > 0) *height = vkDoubleToInt32(std::floor(*width / ratio + 0.5));
  // This also catches a marker left in place because the other size was not positive.
  if (*width < 1 || *height < 1) return kErrSizeNotPositive;
  return 0;
}

// The optional options table: the first argument from [from] on that is a
// table and the last argument; 0 when there is none.
int TableArg(vkState* L, int from) {
  const int top = vmGetTop(L);
  // Only the top argument is looked at, so a table that is followed by other arguments is not
  // found.
  return top >= from && vmType(L, top) == VK_TTABLE ? top : 0;
}

// Applies [m] to the brush's planes: 1055 for a matrix that cannot be.
int32_t TransformBrushBitmaps(vkBrush& b, const double m[4], bool smooth) {
  vkBitMap* bitmap = nullptr;
  vkPlane *mask = nullptr, *alpha = nullptr;
  int32_t w, h;
  // The transformed planes are built before the brush is touched, so a failing matrix leaves the
  // brush as it was; ReplaceBrushPlanes then takes the new size from the new bitmap.
  if (int32_t rc = TransformBitMap(b.bitmap.get(), b.mask.get(), b.alpha.get(), 0, 0, b.width, b.height, m, smooth,
                                   &bitmap, &mask, &alpha, &w, &h))
    return rc;
  ReplaceBrushPlanes(b, vkPlanes{vkBitMapPtr(bitmap), vkPlanePtr(mask), vkPlanePtr(alpha)});
  return 0;
}

// The brush of argument 1 ready to be changed, [making] bytes weighed with
// the copy layers showing it keep.
int32_t BrushForChange(vkState* L, vkBrush** out, uint64_t making = 0) {
  return FindBrushForChange(Gs(L), CheckObjectId(L, 1), out, making);
}

// The row stride in 32-bit pixels, as the pixel kernels take it.
int32_t PixelsPerRow(const vkBrush& b) { return b.bitmap->bytesPerRow / 4; }

// ---- Creating and loading ----

int cmdCreateBrush(vkState* L) {
  CheckArgCount(L, 3, 5);
  const vkIdRequest request = OptObjectId(L, 1);
  const int32_t width = IntArg(L, 2), height = IntArg(L, 3);
  const int table = TableArg(L, 4);
  // When argument 4 is the options table, the fill colour is 0.
  const uint32_t rgb = table == 4 ? 0 : vmOptUnsigned(L, 4, 0);
  int32_t withMask = 0, withAlpha = 0, clear = 0;
  if (table) {
    OptFieldInt(L, table, "mask", &withMask, nullptr);
    OptFieldInt(L, table, "alphachannel", &withAlpha, nullptr);
    OptFieldInt(L, table, "clear", &clear, nullptr);
  }
  // A brush gets a mask or an alpha channel, not both.
  if (withMask && withAlpha) return kErrWrongUsage;
  if (width < 1 || height < 1) return kErrSizeNotPositive;
  // Weighed before a brush of that number is freed for it.
  if (int32_t rc = CheckNewBitmap(width, height)) return rc;
  vkGraphicsState& gs = Gs(L);
  // The number is freed only after the size check, so a refused request leaves the old brush in
  // place.
  if (int32_t rc = FreeNumber(gs, request)) return rc;
  vkBrush* b = nullptr;
  if (int32_t rc = CreateBrushRecord(gs, request, width, height, rgb & kRgbMask, withMask, withAlpha, clear, &b))
    return rc;
  return PushId(L, request, *b);
}

// What LoadBrush reads from its options.
struct vkLoadOptions {
  // -1 means no colour key; globalAlpha uses -1 for none in the same way.
  int32_t key = -1;
  int32_t loadAlpha = 0;
  int32_t globalAlpha = -1;
  int32_t x = 0, y = 0, width = 0, height = 0;
  std::string cache, cachedLoad;
  int32_t cacheAlpha = 0;
};

int32_t ReadLoadOptions(vkState* L, vkLoadOptions* o) {
  const int top = vmGetTop(L);
  // Fewer than three arguments leave every option at its default.
  if (top < 3) return 0;
  if (vmType(L, 3) != VK_TTABLE) {
    // A non-table third argument is the colour key.
    o->key = int32_t(vmCheckUnsigned(L, 3));
    return 0;
  }
  uint32_t key = 0;
  // The key is changed only when the table has a "transparency" field.
  if (OptFieldUnsigned(L, 3, "transparency", &key, nullptr)) o->key = int32_t(key);
  OptFieldInt(L, 3, "loadalpha", &o->loadAlpha, nullptr);
  OptFieldInt(L, 3, "globalalpha", &o->globalAlpha, nullptr);
  OptFieldInt(L, 3, "x", &o->x, nullptr);
  OptFieldInt(L, 3, "y", &o->y, nullptr);
  OptFieldInt(L, 3, "width", &o->width, nullptr);
  OptFieldInt(L, 3, "height", &o->height, nullptr);
  OptFieldString(L, 3, "cache", &o->cache, nullptr);
  OptFieldString(L, 3, "cachedload", &o->cachedLoad, nullptr);
  OptFieldInt(L, 3, "cachealpha", &o->cacheAlpha, nullptr);
  // A colour key excludes both alpha options, which are checked here after every field has been
  // read.
  if (o->key != -1 && (o->loadAlpha || o->globalAlpha != -1)) return kErrMaskAndAlpha;
  if (o->globalAlpha != -1 && (o->globalAlpha < 0 || o->globalAlpha > 255)) return kErrWrongUsage;
  return 0;
}

// A picture as ARGB words with its alpha plane, from the file or the cache.
struct vkPicture {
  vkBufferPtr<uint32_t> pixels;
  vkPlanePtr alpha;
  int32_t width = 0, height = 0;
};

int32_t ReadPicture(vkState* L, const std::string& file, const vkLoadOptions& o, vkPicture* pic) {
  vkGraphicsState& gs = Gs(L);
  int32_t preloading = 0;
  // A non-zero script phase marks preloading, the only time the image cache is read or filled.
  GetAttrs(L, nullptr, {{ATTR_SCRIPTPHASE, &preloading}});
  // A picture the cache declined for its size is read from its own file.
  if (preloading && !o.cachedLoad.empty() && !IsImageDeclined(gs, o.cachedLoad)) {
    if (int32_t rc = FindCachedImage(gs, o.cachedLoad, o.loadAlpha != 0, &pic->width, &pic->height, &pic->pixels,
                                     &pic->alpha))
      return rc;
    // The cached picture's alpha is dropped unless loadalpha or globalalpha asks for it.
    if (!o.loadAlpha && o.globalAlpha == -1) pic->alpha.reset();
    return 0;
  }
  // While preloading with cachealpha, the alpha is read even when the brush will not keep it, so
  // the cache entry can store it.
  const bool wantAlpha = o.loadAlpha || o.globalAlpha != -1 || (preloading && o.cacheAlpha);
  const int32_t mode = o.loadAlpha ? PICTURE_ALPHA_REQUIRE : wantAlpha ? PICTURE_ALPHA_KEEP : PICTURE_ALPHA_DROP;
  uint32_t* pixels = nullptr;
  vkPlane* alpha = nullptr;
  int32_t w = 0, h = 0;
  // LoadPictureFile gets an alpha pointer only when alpha is wanted.
  if (vkErrorCode rc =
          LoadPictureFile(file.c_str(), mode, &pixels, wantAlpha ? &alpha : nullptr, nullptr, nullptr, &w, &h))
    return int32_t(rc);
  pic->pixels.reset(pixels);
  pic->alpha.reset(alpha);
  pic->width = w, pic->height = h;
  // The picture goes into the cache under [cache] only while preloading, with its alpha only when
  // cachealpha is set.
  if (preloading && !o.cache.empty())
    if (int32_t rc = AddCachedImage(gs, o.cache, w, h, pixels, o.cacheAlpha ? alpha : nullptr)) return rc;
  // Any alpha read only for the cache is dropped here, after caching.
  if (!o.loadAlpha && o.globalAlpha == -1) pic->alpha.reset();
  return 0;
}

int cmdLoadBrush(vkState* L) {
  CheckArgCount(L, 2, 5);
  const vkIdRequest request = OptObjectId(L, 1);
  const std::string file = ResolveLinkedFile(L, dos::TextArg(L, 2).c_str(), 0, nullptr);
  vkLoadOptions o;
  if (int32_t rc = ReadLoadOptions(L, &o)) return rc;
  // The status line is printed before the file is read; PrintDone closes it after the brush is
  // added.
  PrintStatus(L, GetCatalogText(kCatalogLoadingBrush), file.c_str(), true);
  vkPicture pic;
  if (int32_t rc = ReadPicture(L, file, o, &pic)) return rc;
  // A part of the picture: its origin inside it, its size cut to it.
  if (o.x < 0 || o.y < 0) return kErrNegativeCoords;
  if (o.x >= pic.width || o.y >= pic.height) return kErrCoordsOutOfRange;
  // The part is cut to the picture: a 640-pixel-wide picture with x 600 and width 100 gives w 40;
  // width 0 gives the rest of the row, also 40.
  const int32_t w = o.width > 0 ? std::min(o.width, pic.width - o.x) : pic.width - o.x;
  const int32_t h = o.height > 0 ? std::min(o.height, pic.height - o.y) : pic.height - o.y;
  vkBitMap* bitmap = nullptr;
  vkPlane* mask = nullptr;
  // The first pixel of the part. Rows still advance by the full picture width, which is passed as
  // the stride below.
  const uint32_t* first = pic.pixels.get() + size_t(o.y) * size_t(pic.width) + size_t(o.x);
  // A key other than -1 makes CreateBitMapFromARGB build a colour-key mask as well.
  if (vkErrorCode rc = CreateBitMapFromARGB(first, o.key, w, h, pic.width, &bitmap, &mask)) return int32_t(rc);
  // Owned from here, so every early return below frees the new planes.
  vkBitMapPtr ownedBitMap(bitmap);
  vkPlanePtr ownedMask(mask);
  vkPlanePtr alpha;
  if (pic.alpha) {
    vkPlane* part = nullptr;
    // The alpha plane is cut with the same rectangle as the pixels.
    if (int32_t rc = CopyBitMapRect(nullptr, nullptr, pic.alpha.get(), o.x, o.y, w, h, nullptr, nullptr, &part))
      return rc;
    alpha.reset(part);
  }
  if (o.globalAlpha != -1) {
    if (alpha) {
      // An existing alpha plane is multiplied in place by the global level.
      MultiplyAlphaPlane(alpha->data, alpha->data, o.globalAlpha, alpha->bytesPerRow, alpha->height);
    } else {
      // With no alpha in the file, a new plane is filled with the global level throughout.
      alpha.reset(AllocAlphaPlane(w, h, false));
      if (!alpha) return kErrOutOfMemory;
      FillAlphaRect(alpha.get(), 0, 0, w, h, uint8_t(o.globalAlpha));
    }
  }
  vkGraphicsState& gs = Gs(L);
  // The number is freed only once the new planes exist, so a failed load keeps the brush that held
  // it.
  if (int32_t rc = FreeNumber(gs, request)) return rc;
  // The key is recorded as the brush's transparent colour.
  vkBrush& b = AddBrushRecord(gs, request, vkPlanes{std::move(ownedBitMap), std::move(ownedMask), std::move(alpha)}, o.key);
  PrintDone(L);
  return PushId(L, request, b);
}

int cmdFreeBrush(vkState* L) {
  CheckArgCount(L, 1, 1);
  return FreeBrushById(Gs(L), CheckObjectId(L, 1), true);
}

int cmdCopyBrush(vkState* L) {
  CheckArgCount(L, 2, 2);
  vkGraphicsState& gs = Gs(L);
  const vkObjectId sourceId = CheckObjectId(L, 1);
  const vkIdRequest request = OptObjectId(L, 2);
  vkBrush* source = nullptr;
  if (int32_t rc = FindBrush(gs, sourceId, &source, 0)) return rc;
  vkBrush* copy = nullptr;
  // The copy takes an automatic id first, so copying a brush onto its own number still has the
  // source when FreeNumber frees that number.
  if (int32_t rc = CloneBrush(gs, *source, vkIdRequest{0, true}, &copy)) return rc;
  // If the number cannot be freed, the copy is removed and the error returned.
  if (int32_t rc = FreeNumber(gs, request)) {
    Brushes(gs).brushes.Remove(copy);
    return rc;
  }
  // The copy then moves to the requested number.
  if (!request.automatic) Brushes(gs).brushes.Rekey(copy, vkObjectId{request.number, nullptr});
  return PushId(L, request, *copy);
}

// ---- Displaying ----

int cmdDisplayBrush(vkState* L) {
  CheckArgCount(L, 3, 4);
  vkDisplayRequest rq;
  rq.type = kObjectBrush;
  rq.id = CheckObjectId(L, 1);
  rq.x = IntArg(L, 2), rq.y = IntArg(L, 3);
  // The options table is passed by position when it is given; DisplayBitmapObject reads it.
  rq.optionsIndex = vmGetTop(L) >= 4 ? 4 : 0;
  return DisplayBitmapObject(L, rq);
}

int cmdDisplayBrushPart(vkState* L) {
  CheckArgCount(L, 7, 8);
  vkDisplayRequest rq;
  rq.type = kObjectBrushPart;
  rq.id = CheckObjectId(L, 1);
  rq.sx = IntArg(L, 2), rq.sy = IntArg(L, 3);
  rq.x = IntArg(L, 4), rq.y = IntArg(L, 5);
  rq.width = IntArg(L, 6), rq.height = IntArg(L, 7);
  rq.optionsIndex = vmGetTop(L) >= 8 ? 8 : 0;
  return DisplayBitmapObject(L, rq);
}

// ---- Changing size and shape ----

int cmdScaleBrush(vkState* L) {
  CheckArgCount(L, 3, 4);
  vkBrush* b = nullptr;
  vkGraphicsState& gs = Gs(L);
  // A plain lookup first, so percentages and the keep-aspect marker resolve against the current
  // size.
  if (int32_t rc = FindBrush(gs, CheckObjectId(L, 1), &b, kBrushFindPixels)) return rc;
  int32_t width = SizeArg(L, 2, b->width), height = SizeArg(L, 3, b->height);
  const bool smooth = OptIntArg(L, 4, 0) != 0;
  if (int32_t rc = KeepAspect(b->width, b->height, &width, &height)) return rc;
  // The same size changes nothing, so no copy-before-modify runs.
  if (width == b->width && height == b->height) return 0;
  // The new bitmap and any copy that layers keep are weighed together; b is looked up again.
  if (int32_t rc = BrushForChange(L, &b, NewBitmapBytes(width, height))) return rc;
  vkPlanes scaled;
  // The scaled planes are built before the old ones are replaced.
  if (int32_t rc = ScalePlanes(gs, BrushSource(*b), width, height, smooth, &scaled)) return rc;
  ReplaceBrushPlanes(*b, std::move(scaled));
  return 0;
}

// TransformBrush and RotateBrush: the matrix applied to the brush, its new
// size weighed before the brush is touched.
int TransformWith(vkState* L, const double m[4], bool smooth) {
  vkBrush* b = nullptr;
  if (int32_t rc = FindBrush(Gs(L), CheckObjectId(L, 1), &b, kBrushFindPixels)) return rc;
  // A matrix that cannot be keeps its own error below.
  const double full[6] = {m[0], m[1], m[2], m[3], 0, 0};
  uint64_t making = 0;
  // Only an invertible matrix has a new size to weigh; otherwise making stays 0.
  if (IsInvertibleMatrix(full)) {
    int32_t width = 0, height = 0;
    // The output size of the matrix applied to the current width and height.
    GetTransformedSize(m, b->width, b->height, &width, &height, nullptr, nullptr);
    making = NewBitmapBytes(width, height);
  }
  if (int32_t rc = BrushForChange(L, &b, making)) return rc;
  return TransformBrushBitmaps(*b, m, smooth);
}

int cmdTransformBrush(vkState* L) {
  CheckArgCount(L, 5, 6);
  // Argument 1 is checked as an id before the four numbers are read; TransformWith reads it again.
  CheckObjectId(L, 1);
  const double m[4] = {vmCheckNumber(L, 2), vmCheckNumber(L, 3), vmCheckNumber(L, 4), vmCheckNumber(L, 5)};
  return TransformWith(L, m, OptIntArg(L, 6, 0) != 0);
}

int cmdRotateBrush(vkState* L) {
  CheckArgCount(L, 2, 5);
  vkBrush* b = nullptr;
  if (int32_t rc = FindBrush(Gs(L), CheckObjectId(L, 1), &b, kBrushFindPixels)) return rc;
  // C++ keeps the sign of the remainder, so -450 gives -90.
  const int32_t angle = IntArg(L, 2) % 360;
  const double sx = vmOptNumber(L, 3, 1.0), sy = vmOptNumber(L, 4, 1.0);
  const bool smooth = OptIntArg(L, 5, 0) != 0;
  // A zero scale would flatten the brush and is refused.
  if (sx == 0.0 || sy == 0.0) return kErrWrongUsage;
  vkTransform t;
  // The matrix is built from the brush's size, the scale factors and the angle.
  BuildTransformMatrix(&t, 0, 0, b->width, b->height, sx, sy, angle);
  return TransformWith(L, t.matrix, smooth);
}

int cmdFlipBrush(vkState* L) {
  CheckArgCount(L, 2, 2);
  const int32_t direction = IntArg(L, 2);
  vkBrush* b = nullptr;
  if (int32_t rc = BrushForChange(L, &b)) return rc;
  // One scratch row as wide as a mask row of the brush.
  std::vector<uint8_t> scratch(size_t(MaskBytesPerRow(b->width)));
  vkFlipBlock f{};
  f.pixels = b->bitmap->pixels;
  f.width = b->width, f.height = b->height, f.pixelsPerRow = PixelsPerRow(*b);
  if (b->mask) f.mask = b->mask->data, f.maskBytesPerRow = b->mask->bytesPerRow;
  if (b->alpha) f.alpha = b->alpha->data, f.alphaBytesPerRow = b->alpha->bytesPerRow;
  f.direction = direction == 0 ? 1 : 0;  // the kernel's 0 swaps rows
  f.bytesPerPixel = b->bitmap->bytesPerPixel;
  f.scratch = scratch.data();
  FlipPixels(&f);
  return 0;
}

// Cuts the brush to the rectangle, which lies inside it.
int32_t CropTo(vkBrush& b, int32_t x, int32_t y, int32_t width, int32_t height) {
  vkPlanes part;
  // The part is copied into new planes before the old ones go.
  if (int32_t rc = CopyPlanesRect(BrushSource(b), x, y, width, height, &part)) return rc;
  ReplaceBrushPlanes(b, std::move(part));
  return 0;
}

// A special coordinate inside the brush: 1154 when negative, 1217 outside.
int32_t PointArg(vkState* L, const vkBrush& b, int32_t* x, int32_t* y) {
  *x = ResolveSpecialX(IntArg(L, 2), 1, b.width, 0, 0);
  *y = ResolveSpecialY(IntArg(L, 3), 1, b.height, 0, 0);
  // Checked after resolving the special values, against the brush's size.
  if (*x < 0 || *y < 0) return kErrNegativeCoords;
  if (*x >= b.width || *y >= b.height) return kErrCoordsOutOfRange;
  return 0;
}

int cmdCropBrush(vkState* L) {
  CheckArgCount(L, 5, 5);
  vkBrush* b = nullptr;
  vkGraphicsState& gs = Gs(L);
  if (int32_t rc = FindBrush(gs, CheckObjectId(L, 1), &b, kBrushFindPixels)) return rc;
  const int32_t width = IntArg(L, 4), height = IntArg(L, 5);
  if (width < 1 || height < 1) return kErrSizeNotPositive;
  // Special coordinates resolve with the crop size as the object's size and the brush's size as
  // the area.
  const int32_t x = ResolveSpecialX(IntArg(L, 2), width, b->width, 0, 0);
  const int32_t y = ResolveSpecialY(IntArg(L, 3), height, b->height, 0, 0);
  if (x < 0 || y < 0) return kErrNegativeCoords;
  if (x >= b->width || y >= b->height) return kErrCoordsOutOfRange;
  // The size is cut to the brush: a brush 100 wide with x 80 and width 50 gives w 20.
  const int32_t w = std::min(width, b->width - x), h = std::min(height, b->height - y);
  if (int32_t rc = BrushForChange(L, &b, NewBitmapBytes(w, h))) return rc;
  return CropTo(*b, x, y, w, h);
}

// Whether the brush's pixel at (x, y) shows: its mask bit, or alpha above 0.
bool Shows(const vkBrush& b, int32_t x, int32_t y) {
  // The alpha plane wins over the mask; with neither plane, every pixel shows.
  if (b.alpha) return b.alpha->data[size_t(y) * size_t(b.alpha->bytesPerRow) + size_t(x)] != 0;
  if (b.mask) return ReadBitMapPixel(b.mask.get(), x, y) != 0;
  return true;
}

int cmdTrimBrush(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkBrush* b = nullptr;
  // Copy-before-modify runs before the scan, so it also runs when nothing turns out to be cut.
  if (int32_t rc = BrushForChange(L, &b)) return rc;
  // The bounds start inverted, so the first visible pixel sets them; x2 stays -1 when no pixel
  // shows.
  int32_t x1 = b->width, y1 = b->height, x2 = -1, y2 = -1;
  for (int32_t y = 0; y < b->height; y++)
    for (int32_t x = 0; x < b->width; x++)
      if (Shows(*b, x, y)) x1 = std::min(x1, x), x2 = std::max(x2, x), y1 = std::min(y1, y), y2 = std::max(y2, y);
  if (x2 < 0) return kErrTrimTransparent;
  // Every edge already holds a visible pixel, so the brush stays as it is.
  if (x1 == 0 && y1 == 0 && x2 == b->width - 1 && y2 == b->height - 1) return 0;
  // With x1 10 and x2 19, the cut is 10 pixels wide.
  return CropTo(*b, x1, y1, x2 - x1 + 1, y2 - y1 + 1);
}

// ---- Changing pixels ----

int cmdTintBrush(vkState* L) {
  CheckArgCount(L, 3, 3);
  const uint32_t rgb = vmCheckUnsigned(L, 2) & kRgbMask;
  int32_t level = 0;
  if (int32_t rc = LevelArg(L, 3, &level)) return rc;
  vkBrush* b = nullptr;
  if (int32_t rc = BrushForChange(L, &b)) return rc;
  return TintBitMap(b->bitmap.get(), 0, 0, b->width, b->height, rgb, level);
}

int cmdMixBrush(vkState* L) {
  CheckArgCount(L, 3, 3);
  int32_t level = 0;
  if (int32_t rc = LevelArg(L, 3, &level)) return rc;
  vkBrush* from = nullptr;
  // The source is looked up before the target, without copy-before-modify, since it is only read.
  if (int32_t rc = FindBrush(Gs(L), CheckObjectId(L, 2), &from, kBrushFindPixels)) return rc;
  vkBrush* b = nullptr;
  if (int32_t rc = BrushForChange(L, &b)) return rc;
  // Only the overlap of the two sizes is mixed, from the top-left corner of both.
  const int32_t w = std::min(b->width, from->width), h = std::min(b->height, from->height);
  return MixBitMaps(b->bitmap.get(), from->bitmap.get(), from->mask.get(), 0, 0, 0, 0, w, h, level,
                    from->alpha.get());
}

int cmdReplaceColors(vkState* L) {
  CheckArgCount(L, 2, 2);
  vmCheckTable(L, 2);
  std::vector<uint32_t> pairs;
  // The table is read from index 0 up to the first nil.
  for (int k = 0;; k++) {
    vmRawGetI(L, 2, k);
    const int type = vmType(L, -1);
    // A non-number gives 0 here, but the loop then returns the usage error.
    const uint32_t v = type == VK_TNUMBER ? vkDoubleToWord(vmToNumber(L, -1)) : 0;
    // Pops the value read, keeping the stack balanced on every path.
    vmSetTop(L, -2);
    if (type == VK_TNIL) break;
    if (type != VK_TNUMBER) return kErrWrongUsage;
    pairs.push_back(v & kRgbMask);
  }
  // The list must hold whole from/to pairs.
  if (pairs.empty() || pairs.size() % 2 != 0) return kErrWrongUsage;
  // Every colour was cut to 24 bits, so 0xFFFFFFFF cannot occur among them and can mark the end.
  pairs.push_back(0xFFFFFFFFu);
  vkBrush* b = nullptr;
  if (int32_t rc = BrushForChange(L, &b)) return rc;
  ReplaceColorPixels32(b->width, b->height, pairs.data(), b->bitmap->pixels, PixelsPerRow(*b), kRgbMask);
  return 0;
}

int cmdInvertBrush(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkBrush* b = nullptr;
  if (int32_t rc = BrushForChange(L, &b)) return rc;
  InvertPixels32(b->bitmap->pixels, b->width, b->height, PixelsPerRow(*b));
  return 0;
}

int cmdBrushToGray(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkBrush* b = nullptr;
  if (int32_t rc = BrushForChange(L, &b)) return rc;
  ConvertPixelsToGray32(b->bitmap->pixels, b->width, b->height, b->bitmap->format, PixelsPerRow(*b));
  return 0;
}

int cmdFloodFill(vkState* L) {
  CheckArgCount(L, 3, 5);
  vkBrush* b = nullptr;
  if (int32_t rc = FindBrush(Gs(L), CheckObjectId(L, 1), &b, kBrushFindPixels)) return rc;
  int32_t x, y;
  // The point is checked before copy-before-modify, so a bad point changes nothing.
  if (int32_t rc = PointArg(L, *b, &x, &y)) return rc;
  const uint32_t border = vmOptUnsigned(L, 4, 0) & kRgbMask, fill = vmOptUnsigned(L, 5, 0) & kRgbMask;
  // b is looked up again after any copy for layers.
  if (int32_t rc = BrushForChange(L, &b)) return rc;
  vkFloodFillBlock f{};
  f.pixels = b->bitmap->pixels;
  f.areaWidth = b->width, f.areaHeight = b->height, f.pixelsPerRow = PixelsPerRow(*b);
  f.border = RGBToPixel(border, b->bitmap->format);
  f.fill = RGBToPixel(fill, b->bitmap->format);
  FloodFillPixels32(&f, x, y, kRgbMask);
  return 0;
}

// ---- Masks and alpha channels ----

int cmdSetBrushTransparency(vkState* L) {
  CheckArgCount(L, 2, 2);
  const int32_t key = int32_t(vmCheckUnsigned(L, 2));
  vkBrush* b = nullptr;
  if (int32_t rc = BrushForChange(L, &b)) return rc;
  vkPlanePtr mask;
  // -1 removes the mask; any other key builds a new mask from the current pixels.
  if (key != -1) {
    mask.reset(CreateColorKeyMask(b->bitmap.get(), b->width, b->height, uint32_t(key) & kRgbMask));
    if (!mask) return kErrOutOfMemory;
  }
  b->mask = std::move(mask);
  // The alpha plane is dropped whatever the key, so the brush ends with a key mask or with neither
  // plane.
  b->alpha.reset();
  // Only the 24 RGB bits of the key are recorded.
  b->transparentColor = key == -1 ? -1 : int32_t(uint32_t(key) & kRgbMask);
  return 0;
}

// DeleteMask, DeleteAlphaChannel, InvertMask and InvertAlphaChannel: one
// plane of the brush, freed or inverted.
template <vkPlanePtr vkBrush::*Plane, bool Invert>
int PlaneCommand(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkBrush* b = nullptr;
  if (int32_t rc = BrushForChange(L, &b)) return rc;
  vkPlanePtr& plane = b->*Plane;
  if (!Invert) {
    plane.reset();
    // A deleted mask also drops the colour key that made it.
    if (Plane == &vkBrush::mask) b->transparentColor = -1;
    return 0;
  }
  // There is nothing to invert without the plane.
  if (!plane) return kErrWrongUsage;
  InvertPlaneBytes(plane->data, plane->height, plane->bytesPerRow);
  return 0;
}

int cmdSetMaskMode(vkState* L) {
  CheckArgCount(L, 1, 1);
  SetAttrs(L, nullptr, {{ATTR_MASKMODE, IntArg(L, 1)}});
  return 0;
}

int cmdSetAlphaIntensity(vkState* L) {
  CheckArgCount(L, 1, 1);
  int32_t level = 0;
  if (int32_t rc = LevelArg(L, 1, &level)) return rc;
  SetAttrs(L, nullptr, {{ATTR_ALPHAINTENSITY, level}});
  return 0;
}

// ---- Brushes from other objects ----

// The planes of frame [frame] (1-based) of an object of [type].
int32_t ObjectPlanes(vkState* L, int32_t type, vkObjectId id, int32_t frame, vkBitmapSource* out) {
  vkGraphicsState& gs = Gs(L);
  // [frame] is 1-based. Sprites take it as it is; pictures, anims, layers and text objects take
  // frame - 1.
  switch (type) {
    case kObjectBrush: {
      vkBrush* b = nullptr;
      if (int32_t rc = FindBrush(gs, id, &b, kBrushFindPixels)) return rc;
      *out = BrushSource(*b);
      return 0;
    }
    case kObjectSprite:
      return GetSpriteFramePlanes(gs, id, frame, out);
    case kObjectBGPic:
      return BGPicPlanes(L, type, id, frame - 1, out);
    case kObjectAnim:
      // An object kind whose library has registered no hook cannot be converted; layers report
      // kErrLayersRequired instead of a usage error.
      if (!gs.animServices || !gs.animServices->source) return kErrWrongUsage;
      return gs.animServices->source(L, type, id, frame - 1, out);
    case kObjectLayer:
      if (!gs.layerServices || !gs.layerServices->layerSource) return kErrLayersRequired;
      return gs.layerServices->layerSource(L, type, id, frame - 1, out);
    case kObjectTextObject:
      if (!gs.textServices || !gs.textServices->objectSource) return kErrWrongUsage;
      return gs.textServices->objectSource(L, type, id, frame - 1, out);
    default:
      return kErrWrongUsage;
  }
}

int32_t ConvertObjectToBrush(vkState* L, int32_t type, vkObjectId source, vkIdRequest request, int32_t frame) {
  vkGraphicsState& gs = Gs(L);
  // A brush cannot be converted onto its own number.
  if (type == kObjectBrush && !request.automatic && source == vkObjectId{request.number, nullptr})
    return kErrWrongUsage;
  vkBitmapSource src;
  if (int32_t rc = ObjectPlanes(L, type, source, frame, &src)) return rc;
  vkPlanes copy;
  // The copy is made before the number is freed, so a failed copy leaves any brush holding that
  // number in place.
  if (int32_t rc = CopyPlanesRect(src, 0, 0, src.width, src.height, &copy)) return rc;
  if (int32_t rc = FreeNumber(gs, request)) return rc;
  // The new brush starts with no colour key.
  vkBrush& b = AddBrushRecord(gs, request, std::move(copy), -1);
  return PushId(L, request, b);
}

int cmdConvertToBrush(vkState* L) {
  CheckArgCount(L, 3, 4);
  const int32_t type = IntArg(L, 1);
  const vkObjectId source = CheckObjectId(L, 2);
  // ConvertToBrush takes type, source and then the new id; GetBrushLink below takes the new id
  // first.
  return ConvertObjectToBrush(L, type, source, OptObjectId(L, 3), OptIntArg(L, 4, 1));
}

int cmdGetBrushLink(vkState* L) {
  CheckArgCount(L, 3, 4);
  const vkIdRequest request = OptObjectId(L, 1);
  const int32_t type = IntArg(L, 2);
  return ConvertObjectToBrush(L, type, CheckObjectId(L, 3), request, OptIntArg(L, 4, 1));
}

int cmdGrabDesktop(vkState* L) {
  CheckArgCount(L, 1, 2);
  const vkIdRequest request = OptObjectId(L, 1);
  const int32_t screenW = vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_WIDTH);
  const int32_t screenH = vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_HEIGHT);
  // Without an options table the whole screen is grabbed.
  int32_t x = 0, y = 0, w = screenW, h = screenH;
  if (vmGetTop(L) >= 2) {
    vmCheckTable(L, 2);
    OptFieldInt(L, 2, "x", &x, nullptr);
    OptFieldInt(L, 2, "y", &y, nullptr);
    OptFieldInt(L, 2, "width", &w, nullptr);
    OptFieldInt(L, 2, "height", &h, nullptr);
  }
  if (x < 0 || y < 0 || w < 1 || h < 1) return kErrWrongUsage;
  // The area is cut to the screen in 64-bit arithmetic: a screen 1920 wide with x 1900 and width
  // 100 gives 20.
  w = int32_t(std::min<int64_t>(w, int64_t(screenW) - x));
  h = int32_t(std::min<int64_t>(h, int64_t(screenH) - y));
  if (w < 1 || h < 1) return kErrWrongUsage;
  std::vector<uint32_t> words;
  // A failed grab, or fewer words than the area needs, is refused.
  if (!vkosGrabScreen(x, y, w, h, &words) || words.size() < size_t(w) * size_t(h)) return kErrWrongUsage;
  vkBitMap* bitmap = nullptr;
  vkPlane* mask = nullptr;
  // Key -1, so no mask is built.
  if (vkErrorCode rc = CreateBitMapFromARGB(words.data(), -1, w, h, w, &bitmap, &mask)) return int32_t(rc);
  vkBitMapPtr owned(bitmap);
  vkGraphicsState& gs = Gs(L);
  if (int32_t rc = FreeNumber(gs, request)) return rc;
  return PushId(L, request, AddBrushRecord(gs, request, vkPlanes{std::move(owned), nullptr, nullptr}, -1));
}

// SaveBrush(id, file, [transparent colour = 0], [format = IMGFMT_BMP],
// [options]): the colour fills what the mask hides (a GIF shows it
// transparent); a brush without a mask has no hidden pixels.
int cmdSaveBrush(vkState* L) {
  CheckArgCount(L, 2, 5);
  const vkObjectId id = CheckObjectId(L, 1);
  vkBrush* b = nullptr;
  if (int32_t rc = FindBrush(Gs(L), id, &b, kBrushFindPixels)) return rc;
  const std::string file = dos::TextArg(L, 2);
  const uint32_t key = vmOptUnsigned(L, 3, 0);
  const int32_t transparent = key == 0xFFFFFFFFu ? -1 : int32_t(key & 0xFFFFFF);  // NOTRANSPARENCY: none
  const int32_t format = vkDoubleToInt32(vmOptNumber(L, 4, IMGFMT_BMP));
  vkSaveOptions options;
  // Watches for script code running while the options are read, so the brush can be looked up
  // again.
  const vkScriptWatch watch(L);
  ReadSaveOptions(L, 5, &options);
  // The table's metamethods may have freed or changed the brush.
  if (watch.Ran())
    if (int32_t rc = FindBrush(Gs(L), id, &b, kBrushFindPixels)) return rc;
  // The transparent colour is passed only when there is a mask for it to fill.
  return SavePictureToFile(format, b->bitmap.get(), b->width, b->height, file.c_str(), b->mask.get(),
                           b->mask ? transparent : -1, b->alpha.get(), options);
}

// Name and handler pairs, ended by a null entry.
const vkCommandDef kBrushCommands[] = {
    {"CreateBrush", cmdCreateBrush},
    {"DisplayBrush", cmdDisplayBrush},
    {"DisplayBrushPart", cmdDisplayBrushPart},
    {"ScaleBrush", cmdScaleBrush},
    {"FreeBrush", cmdFreeBrush},
    {"TintBrush", cmdTintBrush},
    {"ReplaceColors", cmdReplaceColors},
    {"InvertBrush", cmdInvertBrush},
    {"FlipBrush", cmdFlipBrush},
    {"MixBrush", cmdMixBrush},
    {"BrushToGray", cmdBrushToGray},
    {"RotateBrush", cmdRotateBrush},
    {"GetBrushLink", cmdGetBrushLink},
    {"SelectBrush", cmdSelectBrush},
    {"CopyBrush", cmdCopyBrush},
    {"SetBrushTransparency", cmdSetBrushTransparency},
    {"LoadBrush", cmdLoadBrush},
    {"SelectMask", cmdSelectMask},
    {"SetMaskMode", cmdSetMaskMode},
    {"SaveBrush", cmdSaveBrush},
    {"SelectAlphaChannel", cmdSelectAlphaChannel},
    {"SetAlphaIntensity", cmdSetAlphaIntensity},
    {"DeleteAlphaChannel", PlaneCommand<&vkBrush::alpha, false>},
    {"CropBrush", cmdCropBrush},
    {"InvertMask", PlaneCommand<&vkBrush::mask, true>},
    {"InvertAlphaChannel", PlaneCommand<&vkBrush::alpha, true>},
    {"FloodFill", cmdFloodFill},
    {"DeleteMask", PlaneCommand<&vkBrush::mask, false>},
    {"BeginDoubleBuffer", cmdBeginDoubleBuffer},
    {"EndDoubleBuffer", cmdEndDoubleBuffer},
    {"Flip", cmdFlip},
    {"ConvertToBrush", cmdConvertToBrush},
    {"GrabDesktop", cmdGrabDesktop},
    {"TransformBrush", cmdTransformBrush},
    {"TrimBrush", cmdTrimBrush},
    {nullptr, nullptr},
};

const vkConstantDef kBrushConstants[] = {
    {"MASKVISIBLE", nullptr, 0},    {"MASKINVISIBLE", nullptr, 1}, {"MASKVANILLACOPY", nullptr, 2},
    {"MASKXOR", nullptr, 3},        {"MASKAND", nullptr, 4},       {"MASKOR", nullptr, 5},
    {"VANILLACOPY", nullptr, -1},   {"SELMODE_NORMAL", nullptr, 0}, {"SELMODE_COMBO", nullptr, 1},
    {"SELMODE_LAYERS", nullptr, 2}, {nullptr, nullptr, 0},
};

}  // namespace

namespace {

// The attribute provider's count of brushes, which leaves orphans out.
int32_t CountBrushesOf(vkState* L) { return CountBrushes(Gs(L)); }

int QueryBrush(vkState* L, int32_t attribute) {
  vkBrush* b = nullptr;
  // The brush's id is argument 2; the lookup has no flags, so vector brushes answer too.
  if (int32_t rc = FindBrush(Gs(L), CheckObjectId(L, 2), &b, 0)) return rc;
  double value = 0;
  switch (attribute) {
    case ATTRWIDTH: value = b->width; break;
    case ATTRHEIGHT: value = b->height; break;
    case ATTRTRANSPARENTCOLOR: value = b->transparentColor; break;
    case ATTRTYPE: value = b->kind; break;
    case ATTRHASMASK: value = b->mask ? 1 : 0; break;
    case ATTRHASALPHA: value = b->alpha ? 1 : 0; break;
    default: return kErrUnknownAttribute;
  }
  vmPushNumber(L, value);
  return 1;
}

}  // namespace

int OpenBrushLibrary(vkState* L) {
  // The clipboard hooks are installed before the commands and constants are registered.
  RegisterBrushHooks(L);
  RegisterAttributeProvider(L, vkObjectType::BRUSH, {CountBrushesOf, QueryBrush});
  vmRegisterFunctions(L, nullptr, kBrushCommands, 0);
  vmRegisterConstants(L, kBrushConstants);
  return RegisterLibrary(L, kBrushCommands, "brush");
}
