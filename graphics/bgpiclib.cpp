// The bgpic script library: the commands that load, create, copy, convert,
// scale, show and select background pictures, and their GetAttribute rows.
// The records they work on, and their lookups, are graphics/bgpics.cpp's.
#include <string>

#include "base/catalog.h"
#include "base/errorinfo.h"
#include "base/numconv.h"
#include "base/requestsize.h"
#include "engine/attributes.h"
#include "engine/commandargs.h"
#include "engine/libraries.h"
#include "engine/objecthandles.h"
#include "engine/vmapi.h"
#include "graphics/bgpics.h"
#include "graphics/brushes.h"
#include "graphics/displayoptions.h"
#include "graphics/displays.h"
#include "graphics/graphicsstate.h"
#include "graphics/outputtargets.h"
#include "graphics/positions.h"
#include "graphics/safeblt.h"
#include "graphics/services.h"
#include "pixel/bitmapops.h"
#include "pixel/blit.h"
#include "pixel/clipregion.h"
#include "pixel/picturefile.h"
#include "runtime/console.h"

namespace {

// Catalog entry of the status text printed while a picture file loads.
constexpr uint32_t kCatalogLoadingBGPic = 100;

// Called only after FreeSameNumber, so a requested number is no longer held by a live picture when
// the id is made.
vkObjectId IdOf(const vkIdRequest& r) { return NewObjectId(r); }

// The result of a command that made an object: its handle when the id was Nil.
int Made(vkState* L, const vkIdRequest& request, const vkObjectId& id) {
  // Returns the count of script results: 1 with the handle for an automatic id, 0 for an explicit
  // number.
  if (!request.automatic) return 0;
  vmPushLightUserdata(L, id.handle);
  return 1;
}

// A new picture replaces one of the same number.
void FreeSameNumber(vkGraphicsState& gs, const vkIdRequest& request) {
  // Automatic ids cannot collide, so nothing is released for them. A number that no picture holds
  // makes FindBGPic fail, and that failure is ignored. FreeBGPicRecord may keep the old record as
  // an orphan instead of freeing it, and its result is dropped.
  if (request.automatic) return;
  vkBGPic* old = nullptr;
  if (FindBGPic(gs, vkObjectId{request.number, nullptr}, &old, 0) == 0) FreeBGPicRecord(gs, old);
}

// Adds a picture made from [bitmap] (with planes) under [request]; frees
// what it was given on failure.
int AddMade(vkState* L, const vkIdRequest& request, int32_t imageType, vkPictureSet set, int32_t transparent,
            const vkBGPicFill& fill) {
  vkGraphicsState& gs = GraphicsState(L);
  // The old picture under the number is released before the new record exists. If AddBGPicRecord
  // then fails, neither picture remains under that number.
  FreeSameNumber(gs, request);
  const vkObjectId id = IdOf(request);
  vkBGPic* made = nullptr;
  // The record's size is read from the built bitmap, so callers pass no width or height.
  if (int32_t rc = AddBGPicRecord(gs, id, imageType, set.bitmap->width, set.bitmap->height, {}, set, transparent,
                                  fill, &made)) {
    // The record took nothing on failure, so all three planes are freed here.
    FreeBitMap(set.bitmap), FreeMaskPlane(set.mask), FreeAlphaPlane(set.alpha);
    return rc;
  }
  return Made(L, request, id);
}

// Width and height at arguments [i] and [i] + 1, the current output's size
// where they are left out.
void OptSize(vkState* L, int i, int32_t* width, int32_t* height) {
  // Falls back to 640x480 when no picture is the current output. For example, CreateGradientBGPic
  // with arguments 5 and 6 omitted and no selected picture builds a 640x480 gradient.
  const vkBGPic* t = GraphicsState(L).CurrentBGPic;
  *width = vkDoubleToInt32(vmOptNumber(L, i, t ? t->width : 640));
  *height = vkDoubleToInt32(vmOptNumber(L, i + 1, t ? t->height : 480));
}

// Adds a generated picture of [fill] at width x height.
int AddGenerated(vkState* L, const vkIdRequest& request, vkBGPicFill& fill, int32_t width, int32_t height) {
  // Reports kErrSizeNotPositive for a zero or negative size; CreateBGPic makes the same check but
  // reports kErrWrongUsage.
  if (width < 1 || height < 1) return kErrSizeNotPositive;
  vkPictureSet set;
  if (int32_t rc = BuildFillBitMap(L, fill, width, height, &set.bitmap)) {
    // BuildFillBitMap may already have stored its copy of the texture brush in fill.texture before
    // failing, so that copy is freed here.
    FreeBitMap(fill.texture);
    return rc;
  }
  return AddMade(L, request, kImageTypeGenerated, set, -1, fill);
}

// Arguments are the id, the file, and an optional third argument. That argument is either a table
// with "transparency" and "loadalpha" fields or a plain transparent color; -1 means no transparent
// color.
int cmdLoadBGPic(vkState* L) {
  CheckArgCount(L, 2, 4);
  const vkIdRequest request = OptObjectId(L, 1);
  std::string file = vmCheckString(L, 2, nullptr);
  int32_t transparent = -1;
  bool loadAlpha = false;
  if (vmGetTop(L) >= 3 && vmType(L, 3) == VK_TTABLE) {
    int32_t v = -1;
    OptFieldInt(L, 3, "transparency", &transparent, nullptr);
    if (OptFieldInt(L, 3, "loadalpha", &v, nullptr)) loadAlpha = v != 0;
  } else if (vmGetTop(L) >= 3 && vmType(L, 3) != VK_TNIL) {
    transparent = int32_t(vmCheckUnsigned(L, 3));
  }
  // A mask from a transparent color and an alpha channel exclude each other.
  if (loadAlpha && transparent != -1) return kErrMaskAndAlpha;
  const char* path = ResolveLinkedFile(L, file.c_str(), 0, nullptr);
  // The status line is printed before loading, and PrintDone is reached only on the success path.
  PrintStatus(L, GetCatalogText(kCatalogLoadingBGPic), file.c_str(), true);
  uint32_t* pixels = nullptr;
  vkPlane* alpha = nullptr;
  int32_t width = 0, height = 0;
  if (vkErrorCode rc = LoadPictureFile(path, loadAlpha ? PICTURE_ALPHA_REQUIRE : PICTURE_ALPHA_DROP, &pixels, &alpha,
                                       nullptr, nullptr, &width, &height))
    return int(rc);
  // These wrappers free the loaded pixels and alpha on every early return. The alpha plane leaves
  // the wrapper only once the bitmap and mask exist.
  vkBufferPtr<uint32_t> owned(pixels);
  vkPlanePtr ownedAlpha(alpha);
  vkPictureSet set;
  // The row pitch equals the width because LoadPictureFile gives a tightly packed buffer. A mask
  // is produced from the transparent color.
  if (vkErrorCode rc = CreateBitMapFromARGB(pixels, transparent, width, height, width, &set.bitmap, &set.mask))
    return int(rc);
  set.alpha = ownedAlpha.release();
  PrintDone(L);
  return AddMade(L, request, IMAGETYPE_RASTER, set, transparent, {});
}

// Arguments are the id, the width, the height and an optional color (default 0). The fill is
// recorded, but the image type is raster, so MakeCurrentSet later scales this picture instead of
// redrawing it.
int cmdCreateBGPic(vkState* L) {
  CheckArgCount(L, 3, 4);
  const vkIdRequest request = OptObjectId(L, 1);
  const int32_t width = vkDoubleToInt32(vmCheckNumber(L, 2));
  const int32_t height = vkDoubleToInt32(vmCheckNumber(L, 3));
  vkBGPicFill fill;
  fill.type = kFillColor;
  // Color 0 makes FillIsCleared true, so the bitmap stays the cleared allocation with no fill
  // pass.
  fill.color = vmOptUnsigned(L, 4, 0);
  if (width < 1 || height < 1) return kErrWrongUsage;
  vkPictureSet set;
  if (int32_t rc = BuildFillBitMap(L, fill, width, height, &set.bitmap)) return rc;
  return AddMade(L, request, IMAGETYPE_RASTER, set, -1, fill);
}

// Also registered as CreateRainbowBGPic. Arguments are the id, a gradient type, the start and end
// colors, an optional size at 5 and 6, and an angle at 7.
int cmdCreateGradientBGPic(vkState* L) {
  CheckArgCount(L, 4, 7);
  const vkIdRequest request = OptObjectId(L, 1);
  const int32_t type = vkDoubleToInt32(vmCheckNumber(L, 2));
  vkBGPicFill fill;
  fill.type = kFillGradient;
  fill.color = vmCheckUnsigned(L, 3), fill.endColor = vmCheckUnsigned(L, 4);
  int32_t width = 0, height = 0;
  OptSize(L, 5, &width, &height);
  const int32_t angle = vkDoubleToInt32(vmOptNumber(L, 7, 0));
  // Type 0 forces angle 0 and type 1 forces 90; any other type uses argument 7. For example, type
  // 2 with angle 45 draws at 45.
  fill.angle = type == 0 ? 0 : type == 1 ? 90 : angle;
  return AddGenerated(L, request, fill, width, height);
}

// Arguments are the id, the brush number, an optional size at 3 and 4, and the texture offset at 5
// and 6. fill.texture starts null, so BuildFillBitMap copies the brush once and the picture keeps
// that copy.
int cmdCreateTexturedBGPic(vkState* L) {
  CheckArgCount(L, 2, 6);
  const vkIdRequest request = OptObjectId(L, 1);
  vkBGPicFill fill;
  fill.type = kFillTexture;
  fill.brush = vkDoubleToInt32(vmCheckNumber(L, 2));
  int32_t width = 0, height = 0;
  OptSize(L, 3, &width, &height);
  fill.textureX = vkDoubleToInt32(vmOptNumber(L, 5, 0));
  fill.textureY = vkDoubleToInt32(vmOptNumber(L, 6, 0));
  return AddGenerated(L, request, fill, width, height);
}

// Unlike the other commands, the brush comes first and the new picture's id second. The planes are
// copied, so the brush and the picture never share pixels.
int cmdBrushToBGPic(vkState* L) {
  CheckArgCount(L, 2, 2);
  const vkObjectId brush = CheckObjectId(L, 1);
  const vkIdRequest request = OptObjectId(L, 2);
  vkBrushView view;
  if (int32_t rc = FindBrushView(L, brush, &view)) return rc;
  // A transformed vector brush is refused instead of being copied as raster.
  if (view.transformedVector) return kErrVectorBrushToBGPic;
  vkPictureSet set;
  if (int32_t rc = CopyPictureSet(view.bitmap, view.mask, view.alpha, view.width, view.height, &set)) return rc;
  return AddMade(L, request, IMAGETYPE_RASTER, set, view.transparentColor, {});
}

// Copies the current set (not the base or shown set) into a new brush.
int cmdBGPicToBrush(vkState* L) {
  CheckArgCount(L, 2, 2);
  vkGraphicsState& gs = GraphicsState(L);
  vkBGPic* p = nullptr;
  if (int32_t rc = FindBGPic(gs, CheckObjectId(L, 1), &p, 0)) return rc;
  const vkIdRequest request = OptObjectId(L, 2);
  // A generated picture with vector data is refused once its current size differs from its base
  // size.
  if (p->imageType == kImageTypeGenerated && p->vectorData && (p->width != p->baseWidth || p->height != p->baseHeight))
    return kErrVectorBGPicToBrush;
  vkPictureSet set;
  if (int32_t rc = CopyPictureSet(p->bitmap, p->mask, p->alpha, p->width, p->height, &set)) return rc;
  vkObjectId made;
  if (int32_t rc = MakeBrushFromPlanes(L, request, set.bitmap, set.mask, set.alpha, p->width, p->height,
                                      p->transparentColor, &made))
    return rc;
  return Made(L, request, made);
}

int cmdCopyBGPic(vkState* L) {
  CheckArgCount(L, 2, 2);
  vkGraphicsState& gs = GraphicsState(L);
  const vkObjectId sourceId = CheckObjectId(L, 1);
  const vkIdRequest request = OptObjectId(L, 2);
  // Copying onto the source's own number is refused. FreeSameNumber would release the source
  // before CloneBGPic reads it.
  if (!request.automatic && sourceId == vkObjectId{request.number, nullptr}) return kErrWrongUsage;
  vkBGPic* source = nullptr;
  if (int32_t rc = FindBGPic(gs, sourceId, &source, 0)) return rc;
  vkBGPic* copy = nullptr;
  FreeSameNumber(gs, request);
  const vkObjectId id = IdOf(request);
  if (int32_t rc = CloneBGPic(gs, source, id, &copy)) return rc;
  return Made(L, request, id);
}

// A picture that something still shows is kept as an unnumbered orphan, and one that is the
// current output is refused; both come from FreeBGPicRecord.
int cmdFreeBGPic(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkGraphicsState& gs = GraphicsState(L);
  vkBGPic* p = nullptr;
  if (int32_t rc = FindBGPic(gs, CheckObjectId(L, 1), &p, 0)) return rc;
  return FreeBGPicRecord(gs, p);
}

int cmdScaleBGPic(vkState* L) {
  CheckArgCount(L, 3, 4);
  vkGraphicsState& gs = GraphicsState(L);
  vkBGPic* p = nullptr;
  // kBGPicFindModify refuses locked pictures. kBGPicFindNoCopy defers the detach from layers until
  // the size check below has passed.
  if (int32_t rc = FindBGPic(gs, CheckObjectId(L, 1), &p, kBGPicFindModify | kBGPicFindNoCopy)) return rc;
  // Each size may be a number or a percentage of the current size.
  int32_t width = vkDoubleToInt32(CheckNumberOrPercent(L, 2, p->width, true, nullptr));
  int32_t height = vkDoubleToInt32(CheckNumberOrPercent(L, 3, p->height, true, nullptr));
  const bool smooth = vmOptFlag(L, 4);
  if (int32_t rc = ResolveKeepAspect(p->width, p->height, &width, &height)) return rc;
  // These refusals come before any allocation, so a refused scale leaves the picture and its
  // layers untouched.
  if (BGPicShownByDisplay(gs, p)) return kErrBGPicShown;
  if (BGPicIsCurrentOutput(gs, p)) return kErrBGPicIsOutput;
  // The copy layers showing it keep and the new picture, before either is made.
  vkRequestTally tally;
  // The clone for the layers and the new bitmap are checked as one request. A failure then leaves
  // no half-done detach behind.
  tally.Add(DetachBGPicBytes(gs, p));
  tally.AddBitmap(width, height);
  if (int32_t rc = CheckRequestSize(1, tally.total())) return rc;
  if (int32_t rc = DetachBGPicFromLayers(gs, p)) return rc;
  // Rebuilds the current set from the base set; the shown set follows only if it was the current
  // one.
  return RegenerateOrScaleBGPic(L, p, width, height, smooth);
}

// Reads "x" and "y" of a table at [index] (99999 when absent).
void ReadPositionFields(vkState* L, int index, int32_t* x, int32_t* y) {
  *x = *y = kKeepPositionIfSameSize;
  // Without a table at [index], both values stay at kKeepPositionIfSameSize.
  if (vmGetTop(L) < index || vmType(L, index) != VK_TTABLE) return;
  OptFieldInt(L, index, "x", x, nullptr);
  OptFieldInt(L, index, "y", y, nullptr);
}

// Arguments are the picture and an optional table with "x" and "y". The command builds a display
// attribute table { bgpic, x, y } and hands it to ApplyDisplayAttributes as the top stack slot.
int cmdDisplayBGPic(vkState* L) {
  CheckArgCount(L, 1, 2);
  vkGraphicsState& gs = GraphicsState(L);
  const vkObjectId id = CheckObjectId(L, 1);
  vkBGPic* p = nullptr;
  auto find = [&]() -> int32_t {
    if (int32_t rc = FindBGPic(gs, id, &p, kBGPicFindModify | kBGPicFindNoCopy)) return rc;
    // While video recording is on, pictures with a mask or alpha are refused.
    return gs.videoRecording && (p->mask || p->alpha) ? kErrRecordingTransparent : 0;
  };
  if (int32_t rc = find()) return rc;
  int32_t x = 0, y = 0;
  const vkScriptWatch watch(L);
  ReadPositionFields(L, 2, &x, &y);
  // The table's metamethods may have freed or changed the picture.
  if (watch.Ran())
    if (int32_t rc = find()) return rc;
  // The display is checked only after the lookups, so a bad picture id is reported before a
  // missing display.
  if (!gs.CurrentDisplay) return kErrWrongUsage;
  vmNewTable(L);
  SetFieldObjectId(L, "bgpic", p->id);
  SetFieldInt(L, "x", x);
  SetFieldInt(L, "y", y);
  return ApplyDisplayAttributes(L, gs.CurrentDisplay, vmGetTop(L), false);
}

// The part goes through the drawing core as brush parts do, with its
// checks of size and source position; -1 names the displayed picture.
int cmdDisplayBGPicPart(vkState* L) {
  CheckArgCount(L, 5, 8);
  vkGraphicsState& gs = GraphicsState(L);
  vkDisplayRequest rq;
  rq.type = kObjectBGPicPart;
  rq.id = CheckObjectId(L, 1);
  // Resolved to the shown picture's real id before the request is built, so the drawing core never
  // sees -1.
  if (rq.id == vkObjectId{-1, nullptr}) {
    if (!gs.CurrentDisplay || !gs.CurrentDisplay->bgpic) return kErrWrongUsage;
    rq.id = gs.CurrentDisplay->bgpic->id;
  }
  rq.sx = vkDoubleToInt32(vmCheckNumber(L, 2)), rq.sy = vkDoubleToInt32(vmCheckNumber(L, 3));
  rq.width = vkDoubleToInt32(vmCheckNumber(L, 4)), rq.height = vkDoubleToInt32(vmCheckNumber(L, 5));
  // Arguments 2 to 5 are the source rectangle. The destination at 6 and 7 defaults to the source
  // position, so the part is drawn in place.
  rq.x = vkDoubleToInt32(vmOptNumber(L, 6, rq.sx)), rq.y = vkDoubleToInt32(vmOptNumber(L, 7, rq.sy));
  return DisplayBitmapObject(L, rq);
}

// A nil first argument selects the current display's own picture. Mode defaults to 2; every mode
// but SELMODE_LAYERS goes to SelectBGPicTarget.
int cmdSelectBGPic(vkState* L) {
  CheckArgCount(L, 1, 2);
  vkGraphicsState& gs = GraphicsState(L);
  vkDisplay* d = gs.CurrentDisplay;
  if (!d) return kErrWrongUsage;
  vkBGPic* p = d->bgpic;
  if (vmType(L, 1) != VK_TNIL)
    if (int32_t rc = FindBGPic(gs, CheckObjectId(L, 1), &p, 0)) return rc;
  const int32_t mode = vkDoubleToInt32(vmOptNumber(L, 2, 2));
  if (mode != SELMODE_LAYERS) return SelectBGPicTarget(L, p->id, mode);
  // Selecting the picture that is already selected in layers mode does nothing.
  if (gs.CurrentBGPic == p && d->renderTarget == kTargetBGPic) return 0;
  // An earlier non-display selection is ended first unless the display is double-buffered.
  if (d->renderTarget != kTargetDisplay && !d->doubleBuffer)
    if (int32_t rc = EndSelectOutput(L, d, false)) return rc;
  if (!d->layersOn) return kErrLayersRequired;
  // A picture shown by a different display cannot become this display's drawing target.
  for (const vkDisplayPtr& other : gs.DisplayList)
    if (other.get() != d && other->bgpic == p) return kErrBGPicOtherDisplay;
  // Dirty rectangles restart empty with room for 1024 entries; the draw planes are cleared so
  // drawing goes through the selected picture.
  d->dirtyRects.clear();
  d->dirtyRects.reserve(1024);
  d->drawBitMap = nullptr, d->drawMask = nullptr, d->drawAlpha = nullptr;
  SaveDisplayState(d, true, p->width);
  gs.CurrentBGPic = p;
  d->renderTarget = kTargetBGPic;
  return 0;
}


// CreateRainbowBGPic and CreateGradientBGPic share one handler; the null pair ends the table.
const vkCommandDef kBGPicCommands[] = {
    {"DisplayBGPic", cmdDisplayBGPic},         {"DisplayBGPicPart", cmdDisplayBGPicPart},
    {"ScaleBGPic", cmdScaleBGPic},             {"CreateGradientBGPic", cmdCreateGradientBGPic},
    {"CreateRainbowBGPic", cmdCreateGradientBGPic}, {"CreateTexturedBGPic", cmdCreateTexturedBGPic},
    {"BrushToBGPic", cmdBrushToBGPic},         {"BGPicToBrush", cmdBGPicToBrush},
    {"CreateBGPic", cmdCreateBGPic},           {"FreeBGPic", cmdFreeBGPic},
    {"LoadBGPic", cmdLoadBGPic},               {"SelectBGPic", cmdSelectBGPic},
    {"EndSelect", cmdEndSelect},               {"CopyBGPic", cmdCopyBGPic},
    {nullptr, nullptr}};

// Orphaned records are left out of the count.
int32_t CountBGPicsOf(vkState* L) { return CountBGPics(GraphicsState(L)); }

// The object id is argument 2, as left on the stack by cmdGetAttribute.
int QueryBGPic(vkState* L, int32_t attribute) {
  vkGraphicsState& gs = GraphicsState(L);
  vkBGPic* p = nullptr;
  if (int32_t rc = FindBGPic(gs, CheckObjectId(L, 2), &p, 0)) return rc;
  double value = 0;
  switch (attribute) {
    case ATTRWIDTH: value = p->width; break;
    case ATTRHEIGHT: value = p->height; break;
    case ATTRTRANSPARENTCOLOR: value = p->transparentColor; break;
    case ATTRLAYERS: value = double(p->layers.size()); break;
    case ATTRTYPE: value = p->imageType; break;
    case ATTRHASMASK: value = p->mask ? 1 : 0; break;
    case ATTRHASALPHA: value = p->alpha ? 1 : 0; break;
    case ATTRCLIPREGION: {
      // The clip region is read from the current output picture, not from the picture named by
      // argument 2. No clip gives -1; a clip with a handle is pushed as light userdata, otherwise
      // its number is pushed.
      const vkClipRegion* r = gs.CurrentBGPic ? gs.CurrentBGPic->activeClip : nullptr;
      if (!r) value = -1;
      else if (r->id.handle) {
        vmPushLightUserdata(L, r->id.handle);
        return 1;
      } else {
        value = r->id.number;
      }
      break;
    }
    default: return kErrUnknownAttribute;
  }
  vmPushNumber(L, value);
  return 1;
}

}  // namespace

int OpenBGPicLibrary(vkState* L) {
  // The provider is registered under BGPIC before the commands, so GetAttribute can answer for
  // bgpics once the library is open.
  RegisterAttributeProvider(L, vkObjectType::BGPIC, {CountBGPicsOf, QueryBGPic});
  vmRegisterFunctions(L, nullptr, kBGPicCommands, 0);
  return RegisterLibrary(L, kBGPicCommands, "bgpic");
}

