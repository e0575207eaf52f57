// The display records and their list: the options table that makes and
// changes a display, making, opening, closing, selecting and freeing
// displays, the back buffers and regions of a display, the window
// description the platform reads, the pump's display checks and the
// shutdown. The "display" commands live in displaylib.cpp, presenting a
// picture in the window in present.cpp.
#include "graphics/displays.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/releasepool.h"
#include "base/errorinfo.h"
#include "base/requestsize.h"
#include "base/numconv.h"
#include "engine/attributes.h"
#include "engine/commandargs.h"
#include "engine/objecthandles.h"
#include "engine/vmapi.h"
#include "graphics/asyncdraw.h"
#include "graphics/bgpics.h"
#include "graphics/doublebuffer.h"
#include "graphics/graphicslib.h"
#include "graphics/graphicsstate.h"
#include "graphics/outputtargets.h"
#include "graphics/positions.h"
#include "graphics/present.h"
#include "pixel/allocate.h"
#include "pixel/blit.h"
#include "platform/eventqueue.h"
#include "platform/vkos_display.h"
#include "platform/vkos_events.h"

namespace {

// ---- Options -------------------------------------------------------------------

struct FlagOption {
  uint32_t bit;
  const char* key;
};
constexpr FlagOption kFlagOptions[] = {
    {kDisplayBorderless, "borderless"},   {kDisplaySizeable, "sizeable"},     {kDisplayFixed, "fixed"},
    {kDisplayNoModeSwitch, "nomodeswitch"}, {kDisplayHidePointer, "hidepointer"}, {kDisplayNoHide, "nohide"},
    {kDisplaySmoothScale, "smoothscale"}, {kDisplayActive, "active"},       {kDisplayHidden, "hidden"},
    {kDisplayLayers, "layers"},           {kDisplayUseQuartz, "usequartz"},   {kDisplayNoClose, "noclose"},
    {kDisplayKeepProportions, "keepproportions"}, {kDisplayFitScale, "fitscale"}};

// Reads a list of regions {type, x, y, width, height} starting at index 0.
int32_t ReadRegions(vkState* L, int t, const char* key, std::vector<vkRegion>* out, bool* given) {
  // Looks up [key] in the table at stack [t]. An absent key leaves the record untouched and
  // returns 0. A key that holds anything but a table is a usage error.
  vmPushString(L, key);
  vmGetTable(L, t);
  if (vmType(L, -1) == VK_TNIL) {
    vmSetTop(L, -2);
    return 0;
  }
  if (vmType(L, -1) != VK_TTABLE) {
    vmSetTop(L, -2);
    return kErrWrongUsage;
  }
  const int list = vmGetTop(L);
  std::vector<vkRegion> regions;
  int32_t code = 0;
  // Reads entries 0, 1, 2, … and stops at the first entry that is not a table, so a gap ends the
  // list. On any error *out and *given stay as they were, and the script's list is not applied in
  // part.
  for (int i = 0;; i++) {
    vmRawGetI(L, list, i);
    if (vmType(L, -1) != VK_TTABLE) {
      vmSetTop(L, -2);
      break;
    }
    // A 65th table entry is an error rather than being dropped without notice.
    if (regions.size() == kMaxDisplayRegions) {
      code = kErrWrongUsage;  // the record holds 64
      vmSetTop(L, -2);
      break;
    }
    const int entry = vmGetTop(L);
    vkRegion r;
    int have = 0;
    // "type" does not count toward the four required fields, but it still has to equal BOX in the
    // check below.
    OptFieldInt(L, entry, "type", &r.type, nullptr);
    have += OptFieldInt(L, entry, "x", &r.x, nullptr);
    have += OptFieldInt(L, entry, "y", &r.y, nullptr);
    have += OptFieldInt(L, entry, "width", &r.width, nullptr);
    have += OptFieldInt(L, entry, "height", &r.height, nullptr);
    // The entry is popped before the checks, so each exit below leaves only the list on the stack,
    // and the reset after the loop pops that too.
    vmSetTop(L, -2);
    if (have < 4) {
      code = kErrNotEnoughArgs;
      break;
    }
    // Negative origins and empty boxes are rejected here. Regions that reach past the display are
    // not rejected; ClampRegion cuts them later.
    if (r.type != vkObjectType::BOX || r.x < 0 || r.y < 0 || r.width < 1 || r.height < 1) {
      code = kErrWrongUsage;
      break;
    }
    regions.push_back(r);
  }
  // Puts the stack back to where it was on entry, whichever way the loop ended.
  vmSetTop(L, list - 1);
  if (code == 0) {
    *out = std::move(regions);
    *given = true;
  }
  return code;
}

bool IsPreloading(vkState* L) {
  int32_t phase = 0;
  GetAttrs(L, nullptr, {{ATTR_SCRIPTPHASE, &phase}});
  return phase == 1;
}

}  // namespace

int32_t FindDisplayPicture(vkGraphicsState& gs, const vkDisplay& d, vkDisplayOptions* parsed) {
  vkBGPic* pic = nullptr;
  if (int32_t rc = FindBGPic(gs, parsed->bgpicId, &pic, 0)) return rc;
  for (const vkDisplayPtr& other : gs.DisplayList)
    if (other.get() != &d && other->bgpic == pic && other->id != d.id) return kErrBGPicShared;
  parsed->bgpic = pic;
  return 0;
}

// A field that is a boolean or a number: *[on] its truth. 1 when present.
int OptFieldFlag(vkState* L, int t, const char* key, bool* on) {
  vmPushString(L, key);
  vmGetTable(L, t);
  // A type code of 1 is read for its truth directly. Any other type falls through to OptFieldInt,
  // which also decides whether the field counts as present.
  const int type = vmType(L, -1);
  if (type == 1) *on = vmToBoolean(L, -1) != 0;
  vmSetTop(L, -2);
  if (type == 1) return 1;
  int32_t value = 0;
  if (!OptFieldInt(L, t, key, &value, nullptr)) return 0;
  *on = value != 0;
  return 1;
}

int32_t ParseDisplayOptions(vkState* L, int t, vkDisplay& d, bool creating, vkDisplayOptions* parsed) {
  vkGraphicsState& gs = GraphicsState(L);
  // While video is recording, only a new display gets the full parse. Changing an existing one
  // reads only the picture, size and fill, and returns before the title and scaling steps.
  const bool recording = gs.videoRecording != 0 && !creating;
  if (!recording) {
    bool given = false;
    if (int32_t rc = ReadRegions(L, t, "dragregion", &d.dragRegions, &given)) return rc;
    // A copy of the regions as the script gave them is kept, so OpenDisplayOnScreen can scale from
    // it each time without compounding earlier scaling.
    if (given) d.unscaledDragRegions = d.dragRegions, d.dragRegionsGiven = 1;
    given = false;
    if (int32_t rc = ReadRegions(L, t, "sizeregion", &d.sizeRegions, &given)) return rc;
    if (given) d.unscaledSizeRegions = d.sizeRegions, d.sizeRegionsGiven = 1;
    for (const FlagOption& f : kFlagOptions) {
      bool on = false;
      // Each flag key that is present sets or clears its bit. A key that is absent leaves that bit
      // as it was.
      if (OptFieldFlag(L, t, f.key, &on)) d.flags = on ? d.flags | f.bit : d.flags & ~f.bit;
    }
    OptFieldInt(L, t, "x", &d.x, nullptr);
    OptFieldInt(L, t, "y", &d.y, nullptr);
    int32_t v = 0;
    if (OptFieldInt(L, t, "scalewidth", &v, nullptr)) {
      // Zero is rejected. A negative value is kept for now and resolved below as a percentage of
      // the display size.
      if (v == 0) return kErrWrongUsage;
      d.scaledWidth = v, parsed->scaledSizeChanged = true;
    }
    if (OptFieldInt(L, t, "scaleheight", &v, nullptr)) {
      if (v == 0) return kErrWrongUsage;
      d.scaledHeight = v, parsed->scaledSizeChanged = true;
    }
    if (OptFieldInt(L, t, "scalemode", &v, nullptr)) {
      // Both scaling bits are cleared first, so the mode given is the only one that holds
      // afterwards. With no scaling, the margins and scaled size are also reset.
      d.flags &= ~(kDisplayAutoScale | kDisplayLayerScale);
      if (v == SCALEMODE_AUTO) d.flags |= kDisplayAutoScale;
      else if (v == SCALEMODE_LAYER) d.flags |= kDisplayLayerScale;
      else if (v == SCALEMODE_NONE) d.marginLeft = d.marginTop = d.marginRight = d.marginBottom = 0, d.scaledWidth = d.scaledHeight = 0;
      else return kErrWrongUsage;
    }
  }
  vkObjectId picId;
  if (OptFieldObjectId(L, t, "bgpic", &picId, nullptr)) {
    parsed->bgpicGiven = true, parsed->bgpicId = picId;
    if (int32_t rc = FindDisplayPicture(gs, d, parsed)) return rc;
    // A picture given as an option sets the display size to the picture's size. Any "width" and
    // "height" read below, which happens when not creating, then override it.
    d.width = parsed->bgpic->width, d.height = parsed->bgpic->height;
  }
  // When creating with a picture, the size, fill and their checks are skipped; the picture
  // supplies the content.
  if (!(creating && parsed->bgpicGiven)) {
    OptFieldInt(L, t, "width", &d.width, nullptr);
    OptFieldInt(L, t, "height", &d.height, nullptr);
    // Creating starts from style 1, whatever the record holds. Changing a display starts from its
    // current style, so colour keys can be given without "fillstyle".
    int32_t style = creating ? 1 : d.fill.style;
    OptFieldInt(L, t, "fillstyle", &style, nullptr);
    if (style == kFillColor) {
      OptFieldInt(L, t, "color", &d.fill.startColor, nullptr);
    } else if (style == kFillGradient) {
      OptFieldInt(L, t, "gradientstartcolor", &d.fill.startColor, nullptr);
      OptFieldInt(L, t, "gradientendcolor", &d.fill.endColor, nullptr);
      OptFieldInt(L, t, "gradientangle", &d.fill.angle, nullptr);
    } else if (style == kFillTexture) {
      OptFieldInt(L, t, "texturebrush", &d.fill.textureBrush, nullptr);
      OptFieldInt(L, t, "texturex", &d.fill.textureX, nullptr);
      OptFieldInt(L, t, "texturey", &d.fill.textureY, nullptr);
    } else {
      return kErrWrongUsage;
    }
    d.fill.style = uint32_t(style);
    // The size is checked only after both the picture and the explicit fields have had their say.
    if (d.width < 1 || d.height < 1) return kErrWrongUsage;
  }
  if (recording) return 0;
  std::string title;
  if (OptFieldString(L, t, "title", &title, nullptr)) {
    // A title longer than 255 bytes fails the call and leaves the record's title unchanged.
    if (title.size() > 255) return kErrWrongUsage;
    d.title = title;
  }
  // Turns a percentage into pixels. For width 640 and scalewidth −50: 640 × 50 = 32000, divided as
  // an integer by 100 gives 320. The division is done before the conversion to double.
  if (d.scaledWidth < 0) d.scaledWidth = vkDoubleToInt32(double(int64_t(d.width) * -int64_t(d.scaledWidth) / 100));
  if (d.scaledHeight < 0)
    d.scaledHeight = vkDoubleToInt32(double(int64_t(d.height) * -int64_t(d.scaledHeight) / 100));
  // The three switches are derived from the flags on every parse, so a flag option the script sets
  // takes effect in the switches too.
  d.scaling = (d.flags & kDisplayAutoScale) ? 1 : 0;
  d.layerScaling = (d.flags & kDisplayLayerScale) ? 1 : 0;
  d.smoothScale = (d.flags & kDisplaySmoothScale) ? 1 : 0;
  return 0;
}

namespace {

// Needs both an active scaling switch and a positive scaled size. A scaled size left at 0 counts
// as not scaled.
bool ScaledDisplay(const vkDisplay* d) { return (d->scaling || d->layerScaling) && d->scaledWidth > 0 && d->scaledHeight > 0; }

vkEventPicture* EventPictureOf(vkBGPic* pic) { return pic ? &pic->event : nullptr; }

void ClampRegion(vkRegion& r, int32_t width, int32_t height) {
  // With width 100, a region at x 150 of width 20 becomes x 99, width 1. A region at x 90 of width
  // 20 becomes width 10. Every side ends at least 1.
  r.x = std::min(r.x, width - 1), r.y = std::min(r.y, height - 1);
  if (int64_t(r.x) + r.width > width) r.width = width - r.x;
  if (int64_t(r.y) + r.height > height) r.height = height - r.y;
  r.width = std::max(r.width, 1), r.height = std::max(r.height, 1);
}

// Shows the display's own BGPic's bitmap as its output record.
void MakeCurrentOutput(vkGraphicsState& gs, vkDisplay* d) {
  // Under double buffering with a target, output goes to the double buffer's record; otherwise it
  // goes to the display's picture.
  gs.CurrentBGPic = d->doubleBuffer && d->doubleBufferTarget ? d->doubleBufferTarget : d->bgpic;
}

}  // namespace

// ---- The window and the dispatcher ------------------------------------------------

// The dispatcher's copy of the display's geometry.
void SyncEventDisplay(vkDisplay* d) {
  vkEventDisplay& e = d->event;
  e.display = d;
  e.id = d->id;
  // The dispatcher sees every state except closed, minimised included, as open.
  e.open = d->state != DISPSTATE_CLOSED;
  e.input = d->os ? &d->os->input : nullptr;
  e.os = d->os;
  e.picture = EventPictureOf(d->bgpic);
  e.offsetX = d->marginLeft, e.offsetY = d->marginTop;
  // The scale is the scaled size over the picture size: scaledWidth 1280 with a 640-wide picture
  // gives 2.0. Without auto scaling, or without a positive scaled width, both factors are 1.0.
  const bool scaled = d->scaling && d->scaledWidth > 0 && d->bgpic && d->bgpic->width > 0;
  e.scaleX = scaled ? double(d->scaledWidth) / d->bgpic->width : 1.0;
  e.scaleY = scaled && d->bgpic->height > 0 ? double(d->scaledHeight) / d->bgpic->height : 1.0;
  e.x = d->x, e.y = d->y, e.width = d->width, e.height = d->height;
}

// The window description the platform reads.
void DescribeWindow(vkDisplay* d) {
  vkOSDisplay* os = d->os;
  if (!os) return;
  os->x = d->x, os->y = d->y;
  os->width = d->width, os->height = d->height;
  // Only the bits at the VKOS_WINDOW_* positions pass to the platform; the other display flags
  // never reach it.
  os->flags = d->flags & (VKOS_WINDOW_BORDERLESS | VKOS_WINDOW_SIZEABLE | VKOS_WINDOW_FIXED |
                          VKOS_WINDOW_NOMODESWITCH | VKOS_WINDOW_NOHIDE | VKOS_WINDOW_USEQUARTZ |
                          VKOS_WINDOW_NOCLOSE);
  os->title = d->title;
  os->marginLeft = d->marginLeft, os->marginTop = d->marginTop;
  auto regions = [](const std::vector<vkRegion>& in) {
    std::vector<vkOSWindowRegion> out;
    for (const vkRegion& r : in) out.push_back({r.x, r.y, r.width, r.height});
    return out;
  };
  os->dragRegions = regions(d->dragRegions);
  os->sizeRegions = regions(d->sizeRegions);
  // The platform is told to accept dropped files only while the script has a handler set for them.
  os->dropFiles = d->event.handlers[kHandlerDropFile].function != kNoReference ? 1 : 0;
}

// The area a display is placed in: the whole screen for the backfill
// display, else the usable area.
void PlacementSpace(const vkDisplay* d, int32_t space[4]) {
  // The usable area is always fetched first; the backfill display then replaces it with the full
  // screen size at 0,0.
  vkosGetUsableScreenArea(space);
  if (d->backfill) {
    space[0] = space[1] = 0;
    space[2] = vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_WIDTH), space[3] = vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_HEIGHT);
  }
}

// ---- Making a display ---------------------------------------------------------------

int32_t CreateDisplay(vkState* L, vkIdRequest request, int options, vkObjectId* out) {
  const bool haveOptions = options != 0;
  vkGraphicsState& gs = GraphicsState(L);
  // While recording, only a first display can be made.
  if (gs.videoRecording && !gs.DisplayList.empty()) return kErrRecordingDisplays;
  // The display of the number asked for goes first; and again when the
  // options' metamethods made one of that number meanwhile, so that one
  // number never names two displays.
  auto freeOld = [&]() -> int32_t {
    vkDisplay* old = nullptr;
    // Automatic numbers never collide, so nothing is freed for them. A number no display has yet
    // is not an error either.
    if (request.automatic || FindDisplay(gs, vkObjectId{request.number, nullptr}, &old) != 0) return 0;
    // Errors are passed on, so asking for the number of the current display, or of one with async
    // drawing, fails the creation.
    return FreeDisplayById(L, old->id, true);
  };
  if (int32_t rc = freeOld()) return rc;
  // The record is owned by [d] until it is moved into the list, so each early return below drops
  // it.
  vkDisplayPtr d(new vkDisplay);
  d->id = NewObjectId(request);
  d->dragRegions.clear();
  vkDisplayOptions parsed;
  if (haveOptions) {
    const vkScriptWatch watch(L);
    if (int32_t rc = ParseDisplayOptions(L, options, *d, true, &parsed)) return rc;
    int32_t v = 0;
    // [v] is reset after each read, so an absent key gives 0 rather than the previous field's
    // value.
    OptFieldInt(L, options, "private1", &v, nullptr), d->backfill = uint32_t(v), v = 0;
    OptFieldInt(L, options, "private2", &v, nullptr), d->private2 = uint32_t(v), v = 0;
    OptFieldInt(L, options, "private3", &v, nullptr), d->private3 = uint32_t(v);
    // The table's metamethods may have made a display of the number, and
    // freed or shown the picture it names.
    if (watch.Ran())
      if (int32_t rc = freeOld()) return rc;
    // The picture is looked up again by its id, because the metamethods may have freed it or given
    // it to another display since it was parsed.
    if (watch.Ran() && parsed.bgpicGiven)
      if (int32_t rc = FindDisplayPicture(gs, *d, &parsed)) return rc;
  }
  // Layer scaling cannot work without layers, so it turns them on as the "layers" flag does.
  if (d->layerScaling || (d->flags & kDisplayLayers)) d->layersOn = 1;
  // Without scaling, any scaled size or margins the options gave are dropped.
  if (!d->scaling && !d->layerScaling) {
    d->marginLeft = d->marginTop = d->marginRight = d->marginBottom = 0;
    d->scaledWidth = d->scaledHeight = 0;
  }
  {
    // Its picture (unless one is given), its two buffers and the window it
    // opens with, together; a scaled display's window is of the scaled
    // size, and under layer scaling the picture shown and the buffers too,
    // though they are made only when the window opens.
    vkRequestTally tally;
    const vkBGPic* given = parsed.bgpicGiven ? parsed.bgpic : nullptr;
    if (!given) tally.AddBitmap(d->width, d->height);
    const int32_t shownW = given ? given->scaledWidth : d->width, shownH = given ? given->scaledHeight : d->height;
    tally.AddBuffer(shownW, shownH), tally.AddBuffer(shownW, shownH);
    if (ScaledDisplay(d.get())) {
      tally.AddBuffer(d->scaledWidth, d->scaledHeight);
      if (d->layerScaling) {
        tally.AddBitmap(d->scaledWidth, d->scaledHeight);
        tally.AddBuffer(d->scaledWidth, d->scaledHeight), tally.AddBuffer(d->scaledWidth, d->scaledHeight);
      }
    } else {
      tally.AddBuffer(shownW, shownH);
    }
    // The whole request is checked against the size limit before anything is allocated, so a
    // display too large fails before any bitmap or window exists.
    if (int32_t rc = CheckRequestSize(1, tally.total())) return rc;
  }
  const bool preloading = IsPreloading(L);
  if (parsed.bgpicGiven) {
    d->bgpic = parsed.bgpic;
  } else {
    vkObjectId picId = NewObjectId(vkIdRequest{0, true});
    // While preloading, display 1 takes picture 1. An existing picture 1 is freed first, unless
    // private2 is set, in which case creation fails.
    if (preloading && d->id == vkObjectId{1, nullptr}) {
      picId = vkObjectId{1, nullptr};
      vkBGPic* existing = nullptr;
      if (FindBGPic(gs, picId, &existing, 0) == 0) {
        if (d->private2) return kErrDesktopBGPic;
        if (int32_t rc = FreeBGPicRecord(gs, existing)) return rc;
      }
    }
    vkBGPicFill fill;
    fill.type = int32_t(d->fill.style);
    fill.color = uint32_t(d->fill.startColor), fill.endColor = uint32_t(d->fill.endColor);
    fill.angle = d->fill.angle;
    fill.brush = d->fill.textureBrush, fill.textureX = d->fill.textureX, fill.textureY = d->fill.textureY;
    vkBitMap* bitmap = nullptr;
    if (int32_t rc = BuildFillBitMap(L, fill, d->width, d->height, &bitmap)) return rc;
    vkPictureSet set;
    set.bitmap = bitmap;
    // A plain colour fill is recorded as a raster image; gradients and textures are recorded as
    // generated images.
    const int32_t type = fill.type == kFillColor ? IMAGETYPE_RASTER : kImageTypeGenerated;
    if (int32_t rc = AddBGPicRecord(gs, picId, type, d->width, d->height, {}, set, -1, fill, &d->bgpic)) {
      // The bitmap is freed here only when adding the record fails.
      FreeBitMap(bitmap);
      return rc;
    }
    // Marks the picture to be freed with the display; a picture given through "bgpic" is not
    // marked.
    d->ownsBGPic = 1;
  }
  // A scaled display's content takes the scaled size, while its picture keeps its own size. For
  // that reason the text margin below uses the picture's width.
  if (ScaledDisplay(d.get())) d->width = d->scaledWidth, d->height = d->scaledHeight;
  d->textCursorX = d->textCursorY = 0;
  d->textMarginLeft = 0, d->textMarginRight = d->bgpic->width - 1;
  if (int32_t rc = vkosAllocDisplay(d.get(), &d->os)) return rc;
  // True only for a picture made here whose fill reports it as cleared and that has no separate
  // scaled bitmap. Fresh zeroed buffers already show such a picture, so the copy can be skipped.
  const bool cleared = !parsed.bgpicGiven && FillIsCleared(d->bgpic->fill) && d->bgpic->scaledBitMap == d->bgpic->bitmap;
  if (int32_t rc = SetupBackBuffers(gs, d.get(), d->bgpic, true, cleared)) return rc;
  SyncEventDisplay(d.get());
  // The raw pointer stays valid after the move, because the list now holds the record.
  vkDisplay* made = d.get();
  {
    std::lock_guard<std::recursive_mutex> lock(gs.displayListLock);
    // The backfill display goes to the front of the list; IsPrimaryDisplay and CloseAllDisplays
    // depend on that order.
    if (made->backfill) gs.DisplayList.InsertFirst(std::move(d));
    else gs.DisplayList.Insert(std::move(d));
  }
  AttachEventDisplay(L, &made->event);
  // Outside preloading, a scaled display is given its shown size at once, with the last argument 1
  // leaving the window alone.
  if (ScaledDisplay(made) && !preloading) {
    if (int32_t rc =
            ResizeDisplay(L, made, made->x, made->y, made->width, made->height, kResizeByWindow, made->smoothScale, 1))
      return rc;
  }
  *out = made->id;
  return 0;
}

namespace {

// ---- Platform hooks ---------------------------------------------------------------

// Looks at every display's requests: whether one of them asks the script to
// stop, and the mode switches and resizes the window handlers asked for.
bool CheckDisplays(vkState* L, const vkQuitOptions& quit) {
  if (L == nullptr) return false;
  vkGraphicsState& gs = GraphicsState(L);
  bool stop = false;
  std::vector<vkDisplay*> displays;
  // Works on a snapshot of pointers, because a mode switch or resize below may change the list
  // while it is being walked.
  for (const vkDisplayPtr& d : gs.DisplayList) displays.push_back(d.get());
  for (vkDisplay* d : displays) {
    vkOSDisplay* os = d->os;
    if (os == nullptr) continue;
    // Each condition adds to [stop] only when the matching quit option is set; a close request
    // counts only while no close handler is set.
    if (os->input.mouseDown[VKOS_MOUSE_LEFT] != 0 && quit.leftMouseQuit != 0) stop = true;
    if (os->escapeSeen != 0 && quit.escapeQuit != 0) stop = true;
    if (os->ctrlCSeen != 0 && quit.ctrlCQuit != 0) stop = true;
    if (os->closeRequest != 0 && d->event.handlers[kHandlerCloseWindow].function == kNoReference) stop = true;
    // The pending mode and resize are saved before all the request fields are cleared. That way
    // each request is handled once, even if the switch or resize below posts new ones.
    const int32_t mode = os->pendingScreenMode;
    const bool resize = os->resizePending != 0;
    // Where the user moved the window: what its move event and the display's
    // attributes report.
    if (os->movePending != 0) {
      d->x = os->x, d->y = os->y;
      SyncEventDisplay(d);
    }
    os->closeRequest = 0, os->resizePending = 0, os->ctrlCSeen = 0, os->escapeSeen = 0, os->movePending = 0;
    os->pendingScreenMode = -1;
    if (mode != -1) {
      SwitchDisplayMode(L, mode, d->width, d->height);
      // The switch may have rebuilt the list. Its event comes once it is
      // done: the handler sees the new mode, and the fades of the switch do
      // not count against the event's expiry.
      const int32_t now = gs.screenModeSwitched ? 2 : 1;
      // Every display gets the new mode, but only the display that asked receives the switch
      // event.
      for (const vkDisplayPtr& shown : gs.DisplayList) {
        shown->event.mode = now;
        if (shown.get() == d) PostEvent(d, EVENT_MODESWITCH, 0, 0, 0);
      }
      // After a mode switch the loop ends. The snapshot may no longer match the list, so other
      // displays' requests wait for the next call.
      break;
    }
    // The window's handlers leave the size the user gave it in the platform record.
    if (resize) ResizeDisplay(L, d, d->x, d->y, os->width, os->height, kResizeByWindow, d->smoothScale, 0);
  }
  return stop;
}

// A quit request asks every display to close, as its close box would.
bool QuitRequested(vkState* L) {
  if (L == nullptr) return false;
  vkGraphicsState& gs = GraphicsState(L);
  if (gs.DisplayList.empty()) return false;
  for (const vkDisplayPtr& d : gs.DisplayList) {
    // Setting closeRequest as well makes the next CheckDisplays stop for every display that has no
    // close handler.
    PostEvent(d.get(), EVENT_CLOSEWINDOW, 0, 0, 0);
    if (d->os != nullptr) d->os->closeRequest = 1;
  }
  return true;
}

bool MayModeSwitch(vkState* L, const vkDisplay* display) {
  if (L == nullptr || display == nullptr) return false;
  // Only the primary display may switch modes, and only while its requester is not open.
  return IsPrimaryDisplay(GraphicsState(L), display) && !display->event.requesterOpen;
}

bool DisplayIsScaling(const vkDisplay* display) {
  return display != nullptr && (display->scaling != 0 || display->layerScaling != 0);
}

}  // namespace

// ---- Records ------------------------------------------------------------------------

void vkDisplayDeleter::operator()(vkDisplay* d) const {
  if (!d) return;
  // The platform record is released first, then the buffers, planes and output targets, then the
  // record itself.
  if (d->os) vkosFreeDisplay(d->os);
  FreeBitMap(d->backBuffer);
  FreeBitMap(d->screenBuffer);
  FreeBitMap(d->doubleBufferFront);
  FreeBitMap(d->doubleBufferDraw);
  FreeMaskPlane(d->shapeMask);
  FreeAlphaPlane(d->shapeAlpha);
  FreeOutputTargets(d);
  delete d;
}

int32_t FindDisplay(vkGraphicsState& gs, vkObjectId id, vkDisplay** out) { return gs.DisplayList.Find(id, out); }

int32_t CountDisplays(vkGraphicsState& gs) { return gs.DisplayList.Count(); }

bool IsPrimaryDisplay(vkGraphicsState& gs, const vkDisplay* display) {
  auto& list = gs.DisplayList;
  // For [backfill, A], A is primary. For [A, B] with no backfill at the front, neither is. An
  // empty list makes every call false.
  if (list.size() == 1) return list.front().get() == display;
  if (list.size() == 2 && list.front()->backfill) return std::next(list.begin())->get() == display;
  return false;
}

void ResetDisplayInput(vkDisplay* display) {
  if (!display) return;
  if (display->os) vkosClearInput(&display->os->input);
  if (display->bgpic) ResetButtonStates(&display->bgpic->event);
}

void SaveDisplayState(vkDisplay* d, bool toBGPic, int32_t width) {
  // A second save before the restore is ignored, so the state kept is always the one from before
  // the first selection.
  if (d->saved.saved) return;
  d->saved = {true, d->textCursorX, d->textCursorY, d->textMarginLeft, d->textMarginRight, d->layersOn};
  if (!toBGPic) d->layersOn = 0;
  d->textCursorX = d->textCursorY = 0;
  d->textMarginLeft = 0, d->textMarginRight = width - 1;
}

void RestoreDisplayState(vkDisplay* d) {
  if (!d->saved.saved) return;
  d->textCursorX = d->saved.cursorX, d->textCursorY = d->saved.cursorY;
  d->textMarginLeft = d->saved.marginLeft, d->textMarginRight = d->saved.marginRight;
  d->layersOn = d->saved.layersOn;
  // Clearing the saved state lets the next selection save again.
  d->saved = {};
}

namespace {

// Copies [src] into [back] and [screen], cleared bitmaps of its size and
// format, writing only the rows that are not all zero (a new display's
// picture is mostly black).
void CopyIntoCleared(const vkBitMap* src, vkBitMap* back, vkBitMap* screen) {
  // The row length covers pixel bytes only, so any padding in bytesPerRow is neither checked nor
  // copied.
  const size_t row = size_t(src->width) * size_t(src->bytesPerPixel);
  for (int32_t y = 0; y < src->height; y++) {
    const uint8_t* from = src->pixels + ptrdiff_t(y) * src->bytesPerRow;
    // A row is all zero when its first byte is zero and each byte equals the next one; the
    // destinations are already zero there.
    if (from[0] == 0 && std::memcmp(from, from + 1, row - 1) == 0) continue;
    std::memcpy(back->pixels + ptrdiff_t(y) * back->bytesPerRow, from, row);
    std::memcpy(screen->pixels + ptrdiff_t(y) * screen->bytesPerRow, from, row);
  }
}

}  // namespace

int32_t SetupBackBuffers(vkGraphicsState& gs, vkDisplay* d, vkBGPic* pic, bool anew, bool pictureCleared) {
  (void)gs;
  if (!pic) return 0;
  // The buffers follow the size at which the picture is shown, which is its scaled bitmap when
  // there is one.
  const vkBitMap* shown = pic->scaledBitMap ? pic->scaledBitMap : pic->bitmap;
  if (!shown) return 0;
  if (anew || !d->backBuffer || !d->screenBuffer) {
    // Both new buffers are held by owning pointers until both allocations succeed. A failure frees
    // whichever was made and leaves the old buffers in place.
    vkBitMapPtr back(AllocArgbBitMap(shown->width, shown->height, true));
    vkBitMapPtr screen(AllocArgbBitMap(shown->width, shown->height, true));
    if (!back || !screen) return kErrOutOfMemory;
    FreeBitMap(d->backBuffer);
    FreeBitMap(d->screenBuffer);
    d->backBuffer = back.release();
    d->screenBuffer = screen.release();
    // Fresh zeroed buffers already match a cleared picture, so no copy is needed.
    if (pictureCleared) return 0;
    if (shown->format == PIXFMT_ARGB32 && shown->bytesPerPixel == 4) {
      CopyIntoCleared(shown, d->backBuffer, d->screenBuffer);
      return 0;
    }
  }
  // Reached for reused buffers, or for fresh ones when the picture is not 4-byte ARGB.
  BltBitMap(shown, 0, 0, d->backBuffer, 0, 0, shown->width, shown->height);
  BltBitMap(shown, 0, 0, d->screenBuffer, 0, 0, shown->width, shown->height);
  return 0;
}

void SetDefaultRegions(vkDisplay* d) {
  // For a 640×480 display, the default drag box is 0,0,640,15 and the default size box is
  // 630,470,10,10. Regions the script gave are kept and only clamped.
  if (!d->dragRegionsGiven) d->dragRegions = {{vkObjectType::BOX, 0, 0, d->width, kDefaultDragHeight}};
  if (!d->sizeRegionsGiven)
    d->sizeRegions = {{vkObjectType::BOX, d->width - kDefaultSizeSquare, d->height - kDefaultSizeSquare,
                       kDefaultSizeSquare, kDefaultSizeSquare}};
  for (vkRegion& r : d->dragRegions) ClampRegion(r, d->width, d->height);
  for (vkRegion& r : d->sizeRegions) ClampRegion(r, d->width, d->height);
}

void FitScaledPicture(vkDisplay* d) {
  const vkBGPic* pic = d->bgpic;
  d->marginLeft = d->marginTop = d->marginRight = d->marginBottom = 0;
  d->scaledWidth = d->width, d->scaledHeight = d->height;
  // Without "keepproportions", or for a picture with a mask or alpha plane, or with no usable
  // size, the picture fills the whole display with no margins.
  if (!(d->flags & kDisplayKeepProportions) || !pic || pic->mask || pic->alpha || pic->width < 1 || pic->height < 1)
    return;
  // Fits to the width first. An 800×600 display with a 640×400 picture gives 800×500, and the
  // spare 100 splits into a top and bottom margin of 50 each.
  int64_t sw = d->width, sh = int64_t(pic->height) * d->width / pic->width;
  // If the result is too tall, it fits to the height instead. An 800×400 display with a 640×480
  // picture gives 533×400; the spare 267 splits into 133 on the left and 134 on the right.
  if (sh > d->height) sh = d->height, sw = int64_t(pic->width) * d->height / pic->height;
  const int64_t spareW = d->width - sw, spareH = d->height - sh;
  d->scaledWidth = int32_t(sw), d->scaledHeight = int32_t(sh);
  d->marginLeft = int32_t(spareW / 2), d->marginRight = int32_t(spareW - spareW / 2);
  d->marginTop = int32_t(spareH / 2), d->marginBottom = int32_t(spareH - spareH / 2);
}

int32_t OpenDisplayOnScreen(vkState* L, vkDisplay* d, bool activate) {
  vkGraphicsState& gs = GraphicsState(L);
  int32_t space[4];
  PlacementSpace(d, space);
  // The window is described first so the platform can report the frame sizes for these flags. It
  // is described again below once size and position are final.
  DescribeWindow(d);
  vkosGetWindowBorders(d->os);
  d->borderLeft = d->os->borderLeft, d->borderTop = d->os->borderTop;
  d->borderWidth = d->os->borderWidth, d->borderHeight = d->os->borderHeight;
  const bool scaled = d->scaling || d->layerScaling;
  if (scaled && (d->flags & kDisplayFitScale)) {
    d->x = space[0], d->y = space[1];
    // "fitscale" makes the content fill the placement area minus the frame, with at least 1 pixel
    // on each side.
    d->width = std::max(1, space[2] - d->borderWidth), d->height = std::max(1, space[3] - d->borderHeight);
  }
  if (scaled) FitScaledPicture(d);
  if (scaled && d->bgpic && d->bgpic->width > 0 && d->bgpic->height > 0) {
    const double fx = double(d->scaledWidth) / d->bgpic->width, fy = double(d->scaledHeight) / d->bgpic->height;
    auto scale = [&](const std::vector<vkRegion>& in, std::vector<vkRegion>& out) {
      out = in;
      for (vkRegion& r : out) {
        r.x = vkDoubleToInt32(r.x * fx), r.y = vkDoubleToInt32(r.y * fy);
        r.width = vkDoubleToInt32(r.width * fx), r.height = vkDoubleToInt32(r.height * fy);
      }
    };
    // Regions are scaled from the script's unscaled copies by the shown-over-picture factor, so
    // reopening never scales them twice.
    if (d->dragRegionsGiven) scale(d->unscaledDragRegions, d->dragRegions);
    if (d->sizeRegionsGiven) scale(d->unscaledSizeRegions, d->sizeRegions);
  }
  // The outer size, frame included, is passed along with the placement area to resolve the special
  // position values.
  d->x = ResolveSpecialX(d->x, d->width + d->borderWidth, space[2], space[0], 0.0);
  d->y = ResolveSpecialY(d->y, d->height + d->borderHeight, space[3], space[1], 0.0);
  SetDefaultRegions(d);
  if (!vkosCanResizeDisplay(d->os, d->width, d->height)) {
    char text[32];
    std::snprintf(text, sizeof text, "%dx%d", d->width, d->height);
    // The error text carries the refused size, for example "5000x4000".
    SetErrorText(text);
    return kErrDisplaySize;
  }
  DescribeWindow(d);
  // The window system keeps the window's content at its size.
  if (int32_t rc = CheckRequestSize(1, NewBufferBytes(d->width, d->height))) return rc;
  // The display's own shape planes come first; otherwise the picture's scaled planes shape the
  // window.
  const vkPlane* shapeMask = d->shapeMask ? d->shapeMask : (d->bgpic ? d->bgpic->scaledMask : nullptr);
  const vkPlane* shapeAlpha = d->shapeAlpha ? d->shapeAlpha : (d->bgpic ? d->bgpic->scaledAlpha : nullptr);
  const vkOSPlaneView maskView = PlaneView(shapeMask), alphaView = PlaneView(shapeAlpha);
  if (int rc = vkosOpenWindow(d->os, activate ? 1 : 0, shapeMask ? &maskView : nullptr,
                              shapeAlpha ? &alphaView : nullptr))
    return rc;
  // The state changes only after the platform has opened the window; on failure the display stays
  // closed.
  d->state = DISPSTATE_OPEN;
  d->active = activate ? 1 : 0;
  d->os->windowState = 1;
  vkosEnableDropFiles(d->os);
  SyncEventDisplay(d);
  // The first redraw reads the one buffer and writes the other, drawing
  // writes both: their pages are faster made at once than page by page.
  for (vkBitMap* b : {d->backBuffer, d->screenBuffer})
    if (b) PrefaultBytes(b->pixels, size_t(b->bytesPerRow) * b->height);
  RedrawDisplay(gs, d, 0);
  return 0;
}

// Order matters: the platform window goes first, then the input is reset, and the sync comes last
// so the dispatcher sees the closed state.
void CloseDisplayWindow(vkState*, vkDisplay* d) {
  if (d->os) {
    vkosCloseWindow(d->os);
    d->os->windowState = 0;
  }
  ResetDisplayInput(d);
  d->state = DISPSTATE_CLOSED;
  SyncEventDisplay(d);
}

void SelectDisplay(vkState* L, vkDisplay* d, bool noActivate) {
  vkGraphicsState& gs = GraphicsState(L);
  vkDisplay* old = gs.CurrentDisplay;
  // An open selection of the old display ends with it.
  if (old && old != d && old->renderTarget != kTargetDisplay && !old->doubleBuffer) EndSelectOutput(L, old, false);
  if (!noActivate && d->state == DISPSTATE_OPEN) vkosActivateWindow(d->os);
  gs.CurrentDisplay = d;
  MakeCurrentOutput(gs, d);
  SetCurrentEventDisplay(L, &d->event);
}

int32_t FreeDisplayById(vkState* L, vkObjectId id, bool report) {
  vkGraphicsState& gs = GraphicsState(L);
  vkDisplay* d = nullptr;
  // With [report] false, an unknown id counts as success.
  if (int32_t rc = FindDisplay(gs, id, &d)) return report ? rc : 0;
  // Neither the current display nor one with async drawing can be freed; both cases fail before
  // anything is closed.
  if (d == gs.CurrentDisplay) return kErrFreeActiveDisplay;
  if (HasAsyncDrawOnDisplay(gs, d)) return kErrFreeDisplayAsyncDraw;
  if (d->state != DISPSTATE_CLOSED) CloseDisplayWindow(L, d);
  DetachEventDisplay(L, &d->event);
  vkBGPic* own = d->ownsBGPic ? d->bgpic : nullptr;
  vkDisplayPtr record;
  {
    std::lock_guard<std::recursive_mutex> lock(gs.displayListLock);
    // The record is taken out under the list lock and handed to the release pool instead of being
    // deleted on the spot.
    record = gs.DisplayList.Take(d);
  }
  vkReleasePool::KeepValue(std::move(record));
  // The picture is freed only if it was made by CreateDisplay, and only after the display no
  // longer refers to it.
  if (own) FreeBGPicRecord(gs, own);
  return 0;
}

int CloseAllDisplays(vkState* L) {
  if (L == nullptr) return 0;
  vkGraphicsState& gs = GraphicsState(L);
  // Async drawing is stopped before any display goes away.
  FreeAllAsyncDraws(gs);
  int32_t fade = 0;
  if (gs.screenModeSwitched) vkosFadeOut(&fade, 1);
  while (!gs.DisplayList.empty()) {
    // Displays are removed from the back, so a backfill display at the front goes last. The lock
    // is taken once per display.
    vkDisplay* d = gs.DisplayList.back().get();
    if (d->state != DISPSTATE_CLOSED) CloseDisplayWindow(L, d);
    DetachEventDisplay(L, &d->event);
    std::lock_guard<std::recursive_mutex> lock(gs.displayListLock);
    gs.DisplayList.Remove(d);  // pictures go with the bgpic library's shutdown step
  }
  gs.CurrentDisplay = nullptr;
  gs.CurrentBGPic = nullptr;
  // A switched screen is restored between the fade-out above and the fade-in here, then marked as
  // not switched.
  if (gs.screenModeSwitched) {
    vkosRestoreScreenMode();
    vkosFadeIn(fade, 1);
    gs.screenModeSwitched = 0;
  }
  return 0;
}

void InstallDisplayHooks(vkState* L) {
  vkPlatformHooks hooks;
  // The hooks carry [L], so the platform calls them back with this state.
  hooks.state = L;
  hooks.checkDisplays = CheckDisplays;
  hooks.quitRequested = QuitRequested;
  hooks.mayModeSwitch = MayModeSwitch;
  hooks.isScaling = DisplayIsScaling;
  vkosSetHooks(hooks);
}
