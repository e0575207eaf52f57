// What changes a display after it exists, or prepares the displays at
// start-up: resizing in the three scaling modes, applying changed options,
// switching between full screen and window with the backfill behind full
// screens, and opening the first display when the applet starts.
#include <algorithm>
#include <cstdio>
#include <string>

#include "base/catalog.h"
#include "base/errorinfo.h"
#include "base/numconv.h"
#include "base/requestsize.h"
#include "engine/attributes.h"
#include "engine/vmapi.h"
#include "graphics/asyncdraw.h"
#include "graphics/bgpics.h"
#include "graphics/brushes.h"
#include "graphics/displays.h"
#include "graphics/doublebuffer.h"
#include "graphics/graphicsstate.h"
#include "graphics/outputtargets.h"
#include "graphics/positions.h"
#include "graphics/present.h"
#include "graphics/services.h"
#include "pixel/blit.h"
#include "platform/vkos_display.h"
#include "platform/vkos_requesters.h"
#include "runtime/console.h"

namespace {

// Catalog text numbers for OpenFirstDisplay's status line, its message and the mode requester.
constexpr uint32_t kCatalogPreparingDisplay = 99;
constexpr uint32_t kCatalogAndAction = 372;
constexpr uint32_t kCatalogSelectMode = 288;
constexpr uint32_t kCatalogModeButtons = 445;

// The flags a desktop applet's first display has, exactly.
constexpr uint32_t kDesktopFlags =
    kDisplayBorderless | kDisplayFixed | kDisplayNoModeSwitch | kDisplayNoHide | kDisplayActive;
// Flags whose change needs the window made again.
constexpr uint32_t kReopenFlags = kDisplayBorderless | kDisplaySizeable | kDisplayFixed | kDisplayNoHide |
                                  kDisplayUseQuartz | kDisplayNoClose | kDisplayKeepProportions |
                                  kDisplayFitScale;

bool Scaled(const vkDisplay* d) { return d->scaling || d->layerScaling; }

// Each factor is the scaled size divided by the picture size. For example, a 320x240 picture shown
// at 640x480 gives 2.0 and 2.0. Any unscaled or unusable case gives 1.0.
void UpdateScaleFactors(vkDisplay* d) {
  const vkBGPic* pic = d->bgpic;
  d->scaleX = d->scaleY = 1.0;
  if (!Scaled(d) || !pic || pic->width < 1 || pic->height < 1 || d->scaledWidth < 1) return;
  d->scaleX = double(d->scaledWidth) / pic->width;
  d->scaleY = double(d->scaledHeight) / pic->height;
}

void ResetTextCursor(vkDisplay* d) {
  // This runs only when no saved state exists. The origin cursor and full-width margins are then
  // set; with a 640-wide picture the right margin becomes 639.
  if (d->saved.saved) return;  // a selection keeps its own cursor
  d->textCursorX = d->textCursorY = 0;
  d->textMarginLeft = 0, d->textMarginRight = d->bgpic ? d->bgpic->width - 1 : d->width - 1;
}

// Replaces the window's drag and size regions with copies of the display's, ready for
// vkosUpdateWindowRegions.
void CopyRegionsToWindow(vkDisplay* d) {
  if (!d->os) return;
  d->os->dragRegions.clear(), d->os->sizeRegions.clear();
  for (const vkRegion& r : d->dragRegions) d->os->dragRegions.push_back({r.x, r.y, r.width, r.height});
  for (const vkRegion& r : d->sizeRegions) d->os->sizeRegions.push_back({r.x, r.y, r.width, r.height});
}

// Copies the geometry into both the window record and the event-side record. Without a window
// record, neither is touched.
void SyncWindowGeometry(vkDisplay* d) {
  if (!d->os) return;
  d->os->x = d->x, d->os->y = d->y, d->os->width = d->width, d->os->height = d->height;
  d->os->marginLeft = d->marginLeft, d->os->marginTop = d->marginTop;
  vkEventDisplay& e = d->event;
  e.x = d->x, e.y = d->y, e.width = d->width, e.height = d->height;
  e.offsetX = d->marginLeft, e.offsetY = d->marginTop;
  e.picture = d->bgpic ? &d->bgpic->event : nullptr;
  // Events see the scale only under auto scaling; under layer scaling they get 1.0.
  e.scaleX = d->scaling ? d->scaleX : 1.0, e.scaleY = d->scaling ? d->scaleY : 1.0;
}

// The shown set of a layer-scaled picture at the display's scaled size.
int32_t RescaleShown(vkState* L, vkDisplay* d) {
  // Nothing is rescaled, and 0 is returned, while there is no picture or no scaled size.
  if (!d->bgpic || d->scaledWidth < 1 || d->scaledHeight < 1) return 0;
  return RescaleShownBGPic(L, d->bgpic, d->scaledWidth, d->scaledHeight, d->smoothScale != 0);
}

// Shows the picture again after a change of size: margins cleared, the
// composed picture presented.
void Present(vkGraphicsState& gs, vkDisplay* d) {
  // A closed display has nothing on screen, so it is not redrawn.
  if (d->state == DISPSTATE_CLOSED) return;
  RedrawDisplay(gs, d, 0);
}

// The bytes ResizeDisplay makes for the display [d] (a copy of its record,
// changed here as the resize changes it) at [width] x [height] as [how]
// says, weighed before it changes anything: the picture made again at a new
// size with the copy that layers showing part of it keep, the picture shown
// at the scaled size, the background and screen buffers, a stretched double
// buffer's front, and under layer scaling every layer's on-screen picture at
// the new scale, and the content the window system keeps for the window
// at its new size.
uint64_t ResizeBytes(vkGraphicsState& gs, vkDisplay d, int32_t width, int32_t height, int32_t how) {
  const vkBGPic* pic = d.bgpic;
  if (!pic || width < 1 || height < 1) return 0;
  vkRequestTally tally;
  int32_t picW = pic->width, picH = pic->height;  // the picture's size after
  auto remake = [&] {
    tally.Add(DetachBGPicBytes(gs, pic));
    tally.AddBitmap(width, height);
    picW = width, picH = height;
  };
  bool buffers = true;
  // A script resize under layer scaling changes only the picture. At the same size it costs
  // nothing, and otherwise the picture is remade.
  if (d.layerScaling && how == kResizeByScript) {
    if (width == pic->width && height == pic->height) return 0;
    remake();
  } else {
    // Since d is a copy, FitScaledPicture only computes the scaled size for this estimate and
    // leaves the real record alone.
    tally.AddBuffer(width, height);  // the window's content at its new size
    d.width = width, d.height = height;
    if (Scaled(&d)) FitScaledPicture(&d);
    if (!Scaled(&d) && (width != pic->width || height != pic->height)) remake();
    // The buffers are counted unless the display is auto scaled without layer scaling and the
    // picture's shown bitmap is its own bitmap.
    buffers = d.layerScaling || !d.scaling || pic->scaledBitMap != pic->bitmap;
    if ((d.doubleBuffer || d.doubleBufferSuspended) && d.scaling && d.scaledWidth > 0 && d.scaledHeight > 0)
      tally.AddBuffer(d.scaledWidth, d.scaledHeight);
  }
  int32_t shownW = picW, shownH = picH;
  // Under layer scaling a separate shown bitmap is counted when its size differs. For example, a
  // 320x200 picture shown at 640x400 adds a 640x400 bitmap and a scale of 2.0, and the layers are
  // weighed at that scale.
  if (d.layerScaling && d.scaledWidth > 0 && d.scaledHeight > 0) {
    shownW = d.scaledWidth, shownH = d.scaledHeight;
    if (shownW != picW || shownH != picH) tally.AddBitmap(shownW, shownH);
    d.scaleX = double(shownW) / picW, d.scaleY = double(shownH) / picH;
    if (const vkLayerServices* layers = LayerServices(gs); layers && layers->rescaledLayerBytes)
      tally.Add(layers->rescaledLayerBytes(d));
  }
  // The background and screen buffers, both at the shown size.
  if (buffers) tally.AddBuffer(shownW, shownH), tally.AddBuffer(shownW, shownH);
  return tally.total();
}

// Calls a script command by name with the given arguments. Its error code comes back as an int,
// and [results] values are left on the stack.
int CallCommand(vkState* L, const char* name, std::initializer_list<vkScriptArg> args, int results = 0) {
  return int(CallScriptFunction(L, name, results, args));
}

}  // namespace

// The how argument selects the case. kResizeByScript changes the picture's size, kResizeByWindow
// follows a size the window already has, and kResizeShownSize changes only the shown size under
// scaling. noWindow leaves the window unsized and unpresented.
int ResizeDisplay(vkState* L, vkDisplay* d, int32_t x, int32_t y, int32_t width, int32_t height, int32_t how,
                  uint32_t smoothScale, int32_t noWindow) {
  vkGraphicsState& gs = GraphicsState(L);
  vkBGPic* pic = d->bgpic;
  if (!pic || width < 1 || height < 1) return kErrWrongUsage;
  // What the script asks for is weighed whole; the window's own size is not.
  if (how != kResizeByWindow)
    if (int32_t rc = CheckRequestSize(1, ResizeBytes(gs, *d, width, height, how))) return rc;
  // The smoothing choice is stored on the record, because later rescales read it back from there.
  d->smoothScale = smoothScale;
  if (d->layerScaling && how == kResizeByScript) {
    // The picture's logical size changes; the window keeps its size.
    if (width == pic->width && height == pic->height) return 0;
    // Layers that show part of the picture keep their copy before the picture is made again at the
    // new size.
    if (int32_t rc = DetachBGPicFromLayers(gs, pic)) return rc;
    if (int32_t rc = RegenerateOrScaleBGPic(L, pic, width, height, smoothScale != 0)) return rc;
    // The factors are computed against the new picture size before the shown bitmap, back buffers
    // and layers are made at it.
    UpdateScaleFactors(d);
    if (int32_t rc = RescaleShown(L, d)) return rc;
    if (int32_t rc = SetupBackBuffers(gs, d, pic, true)) return rc;
    if (const vkLayerServices* layers = LayerServices(gs); layers && layers->layersRescaled)
      if (int32_t rc = layers->layersRescaled(L, d)) return rc;
    SyncWindowGeometry(d);
    if (!noWindow) Present(gs, d);
    ResetTextCursor(d);
    return 0;
  }
  // The old size is kept so it can be put back if the window system refuses the new one.
  const int32_t oldW = d->width, oldH = d->height;
  d->width = width, d->height = height;
  // A resize driven by the window keeps the position the window already has.
  if (how != kResizeByWindow) {
    int32_t space[4];
    vkosGetUsableScreenArea(space);
    d->x = ResolveSpecialX(x, width + d->borderWidth, space[2], space[0], 0.0);
    d->y = ResolveSpecialY(y, height + d->borderHeight, space[3], space[1], 0.0);
  }
  // The scaled size is fitted to the new window size before the regions and scale factors are
  // derived from it.
  if (Scaled(d)) FitScaledPicture(d);
  // Only a window on screen is sized. A window-driven resize skips this step, because that window
  // already has the size.
  if (!noWindow && d->os && d->state != DISPSTATE_CLOSED && how != kResizeByWindow) {
    // On refusal the width and height go back to their old values, and the error text names the
    // size asked for, such as "800x600".
    if (!vkosCanResizeDisplay(d->os, width, height)) {
      char text[32];
      std::snprintf(text, sizeof text, "%dx%d", width, height);
      SetErrorText(text);
      d->width = oldW, d->height = oldH;
      return kErrDisplaySize;
    }
    d->os->x = d->x, d->os->y = d->y, d->os->width = width, d->os->height = height;
    d->os->marginLeft = d->marginLeft, d->os->marginTop = d->marginTop;
    vkosSizeWindow(d->os);
    vkosMoveWindow(d->os);
  }
  // The drag and size regions are recomputed for the new size and passed on to the window.
  SetDefaultRegions(d);
  CopyRegionsToWindow(d);
  if (d->os) vkosUpdateWindowRegions(d->os);
  UpdateScaleFactors(d);
  if (d->layerScaling) {
    if (int32_t rc = RescaleShown(L, d)) return rc;
    if (int32_t rc = SetupBackBuffers(gs, d, pic, true)) return rc;
    if (const vkLayerServices* layers = LayerServices(gs); layers && layers->layersRescaled)
      if (int32_t rc = layers->layersRescaled(L, d)) return rc;
  } else {
    // A picture that layer scaling showed larger is shown at its own size
    // again, with its layers as they are at that size.
    const bool wasShownLarger = pic->scaledBitMap != pic->bitmap;
    // What was drawn into the back buffer stays while the picture keeps the
    // size the buffer has (auto scaling turned off shows it 1:1 again).
    const bool keepDrawn = !d->scaling && !wasShownLarger && width == pic->width && height == pic->height &&
                           d->backBuffer && d->screenBuffer && d->backBuffer->width == width &&
                           d->backBuffer->height == height && d->screenBuffer->width == width &&
                           d->screenBuffer->height == height;
    // Auto scaling stretches the picture at its own size. Only an unscaled display has its picture
    // made again at the window size.
    if (!d->scaling && (width != pic->width || height != pic->height)) {
      // Layers that show part of the picture keep it as it was.
      if (int32_t rc = DetachBGPicFromLayers(gs, pic)) return rc;
      if (int32_t rc = RegenerateOrScaleBGPic(L, pic, width, height, smoothScale != 0)) return rc;
    }
    if (wasShownLarger)
      if (int32_t rc = RescaleShownBGPic(L, pic, pic->width, pic->height, false)) return rc;
    // The buffers are remade unless auto scaling keeps the picture 1:1 or what was drawn can stay.
    if ((!d->scaling || wasShownLarger) && !keepDrawn)
      if (int32_t rc = SetupBackBuffers(gs, d, pic, true)) return rc;
    if (const vkLayerServices* layers = LayerServices(gs); wasShownLarger && layers && layers->layersRescaled)
      if (int32_t rc = layers->layersRescaled(L, d)) return rc;
  }
  // A double buffer shown stretched gets a front buffer of the new scaled size.
  if ((d->doubleBuffer || d->doubleBufferSuspended) && d->scaling && d->scaledWidth > 0 && d->scaledHeight > 0)
    if (int32_t rc = ResizeDoubleBuffer(gs, d, d->scaledWidth, d->scaledHeight)) return rc;
  // The window and event records learn the final geometry, including the new scale factors, before
  // the display is presented.
  SyncWindowGeometry(d);
  if (!noWindow) Present(gs, d);
  ResetTextCursor(d);
  return 0;
}

// The options are applied to display [d] from stack [index]. Every cost and the needed resize are
// worked out on a copy before the record changes. Any change to window style flags closes the
// window and opens it again.
int ApplyDisplayAttributes(vkState* L, vkDisplay* d, int index, bool noRedraw) {
  vkGraphicsState& gs = GraphicsState(L);
  vkDisplay copy = *d;
  vkBGPic* oldPic = d->bgpic;
  const int32_t oldX = d->x, oldY = d->y;
  const int32_t oldPicW = oldPic ? oldPic->width : d->width, oldPicH = oldPic ? oldPic->height : d->height;
  // In the copy, the size is set to the picture size and the position to a sentinel. This lets the
  // options' size be read against the picture, and shows whether the options gave a position at
  // all.
  copy.width = oldPicW, copy.height = oldPicH;
  copy.x = copy.y = kKeepPositionIfSameSize;
  vkBGPic* newPic = nullptr;
  bool scaledSizeChanged = false;
  // The options are read into the copy; the record changes only when all are good.
  vkDisplayOptions parsed;
  if (int32_t rc = ParseDisplayOptions(L, index, copy, false, &parsed)) return rc;
  newPic = parsed.bgpic;
  scaledSizeChanged = parsed.scaledSizeChanged;
  // Naming the display's own picture again does not count as a new picture.
  if (newPic == oldPic) newPic = nullptr;
  const uint32_t oldFlags = d->flags;
  const bool wasScaled = Scaled(d), wasLayerScaled = d->layerScaling != 0;
  const bool hadShape = oldPic && (oldPic->mask || oldPic->alpha);
  const int32_t wantW = copy.width, wantH = copy.height;
  const int32_t askedX = copy.x, askedY = copy.y;
  // The copy goes back to the current geometry. The asked size and position are kept in wantW,
  // wantH, askedX and askedY, and the resize applies them later.
  copy.x = oldX, copy.y = oldY;
  copy.width = d->width, copy.height = d->height;
  // Layer scaling always turns layers on.
  copy.layersOn = copy.layersOn || copy.layerScaling ? 1 : 0;
  // What the record becomes, and the resize it then needs, are known before
  // anything changes.
  vkBGPic* pic = newPic ? newPic : copy.bgpic;
  // Where the window goes: 99999 keeps the position while the size stays.
  const bool sameSize = pic && pic->width == oldPicW && pic->height == oldPicH && wantW == oldPicW && wantH == oldPicH;
  // Resolves the asked coordinate. With an unchanged size the sentinel keeps the old position;
  // otherwise it centres the window.
  auto place = [&](int32_t asked, int32_t old) {
    if (asked == kKeepPosition) return old;
    if (asked == kKeepPositionIfSameSize) return sameSize ? old : kPosCenter;
    return asked;
  };
  const int32_t x = place(askedX, oldX), y = place(askedY, oldY);
  const bool shape = pic && (pic->mask || pic->alpha);
  // A closed display never reopens. An open one reopens when a window style flag in kReopenFlags
  // changes, or when the picture gains or loses a mask or alpha channel.
  const bool reopen =
      copy.state != DISPSTATE_CLOSED && (((oldFlags ^ copy.flags) & kReopenFlags) != 0 || shape != hadShape);
  struct {
    bool needed = false;
    int32_t width = 0, height = 0, how = kResizeByScript, noWindow = 0;
  } resize;
  if (Scaled(&copy)) {
    // The window shows the picture at the scaled size (a new one, or the
    // display's own when scaling was just turned on) and goes where asked;
    // the picture keeps its size.
    const bool modeChanged = !wasScaled || wasLayerScaled != (copy.layerScaling != 0);
    // By default the window keeps its size. It moves to the scaled size only when that size
    // changed or scaling was just turned on or switched between modes.
    resize.width = copy.width, resize.height = copy.height;
    if ((scaledSizeChanged || modeChanged) && copy.scaledWidth > 0 && copy.scaledHeight > 0)
      resize.width = copy.scaledWidth, resize.height = copy.scaledHeight;
    resize.needed = scaledSizeChanged || modeChanged || newPic || x != oldX || y != oldY;
    // If the window is about to be reopened anyway, it is not sized now.
    resize.how = kResizeShownSize, resize.noWindow = reopen ? 1 : 0;
  } else if (!sameSize || newPic || x != oldX || y != oldY || wasScaled) {
    // Turning scaling off shows the picture 1:1 at its own size again.
    resize = {true, wantW, wantH, kResizeByScript, reopen || copy.state == DISPSTATE_CLOSED ? 1 : 0};
  }
  {
    // The buffers of a new picture and what the resize makes, together.
    vkDisplay after = copy;
    // The estimate uses the picture the display will have after the change.
    after.bgpic = pic;
    vkRequestTally tally;
    if (newPic) {
      // A new picture ends double buffering, so no double-buffer front is weighed. Instead its two
      // buffers are counted at the new picture's scaled size.
      after.doubleBuffer = after.doubleBufferSuspended = 0;
      tally.AddBuffer(newPic->scaledWidth, newPic->scaledHeight);
      tally.AddBuffer(newPic->scaledWidth, newPic->scaledHeight);
    }
    if (resize.needed) tally.Add(ResizeBytes(gs, after, resize.width, resize.height, resize.how));
    // If the total is too large, nothing has changed yet and the display is left as it was.
    if (int32_t rc = CheckRequestSize(1, tally.total())) return rc;
  }
  *d = copy;
  if (newPic) {
    // Double buffering and a selection end (their buffers and records go).
    if (d->doubleBuffer || d->doubleBufferSuspended) StopDoubleBuffer(L, d);
    if (d->renderTarget != kTargetDisplay && gs.CurrentDisplay == d) EndSelectOutput(L, d, true);
    if (d->renderTarget != kTargetDisplay || d->doubleBuffer || d->doubleBufferSuspended) {
      RestoreDisplayState(d);
      d->renderTarget = kTargetDisplay;
      d->doubleBuffer = d->doubleBufferSuspended = 0;
      d->drawBitMap = nullptr, d->drawMask = nullptr, d->drawAlpha = nullptr;
    }
    // The old picture's sprites are dropped, and every asynchronous draw is freed, before the
    // switch.
    if (oldPic) oldPic->sprites.clear();
    FreeAllAsyncDraws(gs);
    d->bgpic = newPic;
    // The display does not own a picture it was given by the options.
    d->ownsBGPic = 0;
    newPic->activeClip = nullptr;
    if (int32_t rc = SetupBackBuffers(gs, d, newPic, true)) return rc;
    if (gs.CurrentDisplay == d) gs.CurrentBGPic = newPic;
    ResetTextCursor(d);
    // Pictures left without an owner by the switch are freed after it has happened.
    FreeOrphanedBGPics(gs);
  }
  // Without this shift the content would jump on screen. For example, a window that loses its
  // border of left 4 and top 20 is moved by +4 and +20.
  if (reopen && ((oldFlags ^ d->flags) & kDisplayBorderless) && x == oldX && y == oldY) {
    // The content stays where it was on the screen.
    const int32_t sign = (d->flags & kDisplayBorderless) ? 1 : -1;
    d->x = oldX + sign * d->borderLeft, d->y = oldY + sign * d->borderTop;
  }
  int32_t rc = 0;
  if (resize.needed) {
    rc = ResizeDisplay(L, d, x, y, resize.width, resize.height, resize.how, d->smoothScale, resize.noWindow);
    // A closed, unscaled display records the resolved coordinates itself, once the resize has
    // succeeded.
    if (!Scaled(d) && d->state == DISPSTATE_CLOSED && rc == 0) d->x = x, d->y = y;  // resolved when the window opens
  }
  if (rc) return rc;
  // Reopening keeps the display's active state. Closing and opening again hands the window system
  // all the current settings.
  if (reopen) {
    const bool active = d->active != 0;
    CloseDisplayWindow(L, d);
    if (int32_t open = OpenDisplayOnScreen(L, d, active)) return open;
    return 0;
  }
  // The title is copied to the window only when it changed, and the window system is told only
  // while the display is on screen.
  if (d->os && d->os->title != d->title) {
    d->os->title = d->title;
    if (d->state != DISPSTATE_CLOSED) vkosSetWindowTitle(d->os);
  }
  if (!noRedraw && d->state != DISPSTATE_CLOSED) RedrawDisplay(gs, d, 0);
  return 0;
}

// Reads the window's border sizes and picks the screen mode size. A screen size of -1 means no
// fixed size, and 0 takes the host's size. If the outer size fits, the screen size is used. If
// only the content fits, the window is made borderless. Otherwise the outer size is used.
void FitWindowToScreen(vkDisplaySettings& settings, vkDisplay* d, int32_t* width, int32_t* height) {
  if (d->os) {
    vkosGetWindowBorders(d->os);
    d->borderLeft = d->os->borderLeft, d->borderTop = d->os->borderTop;
    d->borderWidth = d->os->borderWidth, d->borderHeight = d->os->borderHeight;
  }
  // A depth of -1 is replaced by the host screen's depth, and this is written back into the
  // settings.
  if (settings.screenDepth == -1) settings.screenDepth = vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_DEPTH);
  // The sums are made in 64 bits so that large sizes plus borders cannot overflow. They are
  // clamped to INT32_MAX on output.
  const int64_t outerW = int64_t(d->width) + d->borderWidth, outerH = int64_t(d->height) + d->borderHeight;
  if (settings.screenWidth != -1 && settings.screenHeight != -1) {
    if (settings.screenWidth == 0) settings.screenWidth = vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_WIDTH);
    if (settings.screenHeight == 0) settings.screenHeight = vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_HEIGHT);
    const int32_t sw = settings.screenWidth, sh = settings.screenHeight;
    if (outerW <= sw && outerH <= sh) {
      *width = sw, *height = sh;
      return;
    }
    // For example, on an 800x600 screen an 800x600 display with 8x30 of borders does not fit
    // outside, but its content does. It becomes borderless on an 800x600 screen.
    if (d->width <= sw && d->height <= sh && !(d->flags & kDisplayBorderless)) {
      d->flags |= kDisplayBorderless;
      *width = sw, *height = sh;
      return;
    }
  }
  *width = int32_t(std::min<int64_t>(outerW, INT32_MAX)), *height = int32_t(std::min<int64_t>(outerH, INT32_MAX));
}

namespace {

// The backfill: a brush, a picture and a full-screen display behind the
// others, each made by its script command.
int BuildBackfill(vkState* L, const vkDisplaySettings& settings) {
  vkGraphicsState& gs = GraphicsState(L);
  const vkBackfill& b = settings.backfill;
  // With no backfill nothing is made, and none of the exist flags are set.
  if (b.type == kBackfillNone) return 0;
  const int32_t w = vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_WIDTH);
  const int32_t h = vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_HEIGHT);
  const int top = vmGetTop(L);
  // Takes the light userdata on top of the stack as the object's handle, with number 0, then
  // restores the stack to where it was on entry.
  auto takeId = [&](vkObjectId* id) {
    *id = vkObjectId{0, vmType(L, -1) == VK_TLIGHTUSERDATA ? const_cast<void*>(vmToPointer(L, -1)) : nullptr};
    vmSetTop(L, top);
  };
  int rc = 0;
  // The texture and picture kinds need a brush, loaded from a file when one is named or else
  // copied from an existing brush. Its exist flag is set before any scaling, so FreeBackfill can
  // free it.
  if (b.type == kBackfillTexture || b.type == kBackfillPicture) {
    if (!b.brushFile.empty())
      rc = CallCommand(L, "LoadBrush", {vkScriptArg::ofNil(), vkScriptArg::ofString(b.brushFile.c_str())}, 1);
    else
      rc = CallCommand(L, "CopyBrush", {vkScriptArg::ofInt(b.brushId), vkScriptArg::ofNil()}, 1);
    if (rc) return rc;
    takeId(&gs.backfill.brush);
    gs.backfill.brushExists = true;
    if (b.scalePicture)
      if ((rc = CallCommand(L, "ScaleBrush", {vkScriptArg::ofObjectId(gs.backfill.brush), vkScriptArg::ofInt(w),
                                              vkScriptArg::ofInt(h)})))
        return rc;
  }
  // The picture covers the whole screen: a gradient, the brush tiled, or a plain colour. The plain
  // colour keeps only the low 24 bits of startColor.
  switch (b.type) {
    case kBackfillGradient:
      rc = CallCommand(L, "CreateGradientBGPic",
                       {vkScriptArg::ofNil(), vkScriptArg::ofInt(0), vkScriptArg::ofUnsigned(uint32_t(b.startColor)),
                        vkScriptArg::ofUnsigned(uint32_t(b.endColor)), vkScriptArg::ofInt(w), vkScriptArg::ofInt(h)},
                       1);
      break;
    case kBackfillTexture:
      rc = CallCommand(L, "CreateTexturedBGPic",
                       {vkScriptArg::ofNil(), vkScriptArg::ofObjectId(gs.backfill.brush), vkScriptArg::ofInt(w),
                        vkScriptArg::ofInt(h)},
                       1);
      break;
    default:
      rc = CallCommand(L, "CreateBGPic",
                       {vkScriptArg::ofNil(), vkScriptArg::ofInt(w), vkScriptArg::ofInt(h),
                        vkScriptArg::ofUnsigned(uint32_t(b.startColor) & 0xFFFFFF)},
                       1);
      break;
  }
  if (rc) return rc;
  takeId(&gs.backfill.bgpic);
  gs.backfill.bgpicExists = true;
  vkBGPic* pic = nullptr;
  // For the picture kind, the brush is drawn once at pictureX/pictureY, which may be special
  // positions. It is clipped to the picture and drawn through its mask or alpha channel when it
  // has one.
  if (b.type == kBackfillPicture && FindBGPic(gs, gs.backfill.bgpic, &pic, 0) == 0) {
    vkBrushView view;
    if (FindBrushView(L, gs.backfill.brush, &view) == 0 && view.bitmap) {
      const int32_t px = ResolveSpecialX(b.pictureX, view.width, w, 0, 0.0);
      const int32_t py = ResolveSpecialY(b.pictureY, view.height, h, 0, 0.0);
      int32_t sx = 0, sy = 0, dx = px, dy = py, cw = view.width, ch = view.height;
      if (ClipToSizes(sx, sy, dx, dy, cw, ch, view.width, view.height, pic->width, pic->height)) {
        if (view.mask) BltMask(view.bitmap, sx, sy, pic->bitmap, dx, dy, cw, ch, view.mask);
        else if (view.alpha) BltAlphaBitMap(view.bitmap, sx, sy, pic->bitmap, dx, dy, cw, ch, view.alpha);
        else BltBitMap(view.bitmap, sx, sy, pic->bitmap, dx, dy, cw, ch);
      }
    }
  }
  // The display options for the backfill display: borderless, fixed, with no pointer, placed below
  // the menu bar and showing the backfill picture.
  vmNewTable(L);
  const int table = vmGetTop(L);
  SetFieldInt(L, "y", vkosGetAttr(nullptr, VKOS_ATTR_MENU_BAR_HEIGHT));
  SetFieldInt(L, "borderless", 1);
  SetFieldInt(L, "fixed", 1);
  SetFieldObjectId(L, "bgpic", gs.backfill.bgpic);
  SetFieldInt(L, "hidepointer", 1);
  SetFieldInt(L, "private1", 1);
  // The display gets an automatic id. The stack is restored before the result is checked, so the
  // options table is popped even on failure.
  rc = CreateDisplay(L, vkIdRequest{0, true}, table, &gs.backfill.display);
  vmSetTop(L, top);
  if (rc) return rc;
  gs.backfill.displayExists = true;
  return 0;
}

void FreeBackfill(vkState* L) {
  vkBackfillObjects& b = GraphicsState(L).backfill;
  // Objects are freed in the reverse order of their making, and errors are ignored. Resetting the
  // record means a later call frees nothing twice.
  if (b.displayExists) CallCommand(L, "FreeDisplay", {vkScriptArg::ofObjectId(b.display)});
  if (b.bgpicExists) CallCommand(L, "FreeBGPic", {vkScriptArg::ofObjectId(b.bgpic)});
  if (b.brushExists) CallCommand(L, "FreeBrush", {vkScriptArg::ofObjectId(b.brush)});
  b = {};
}

}  // namespace

int SwitchDisplayMode(vkState* L, int32_t fullScreen, int32_t width, int32_t height) {
  vkGraphicsState& gs = GraphicsState(L);
  // Full screen at the size the screen already has, or windowed when no switch was made, does
  // nothing.
  if (fullScreen && gs.screenModeSwitched && vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_WIDTH) == width &&
      vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_HEIGHT) == height)
    return 0;
  if (!fullScreen && !gs.screenModeSwitched) return 0;
  int32_t fade = 0;
  vkosFadeOut(&fade, 1);
  // Every display on screen is closed and marked for reopening. The old backfill goes with them.
  for (const vkDisplayPtr& d : gs.DisplayList)
    if (d->state != DISPSTATE_CLOSED) {
      d->reopen = 1;
      CloseDisplayWindow(L, d.get());
    }
  FreeBackfill(L);
  if (fullScreen) {
    // The depth comes from the applet's settings when it is positive, and defaults to 32
    // otherwise.
    const int32_t depth = gs.displaySettings && gs.displaySettings->screenDepth > 0 ? gs.displaySettings->screenDepth : 32;
    // If the switch fails, the screen fades back in and the error is returned; the closed displays
    // stay marked for reopening.
    if (int rc = vkosSwitchScreenMode(width, height, depth)) {
      vkosFadeIn(fade, 1);
      return rc;
    }
    gs.screenModeSwitched = 1;
    vkosSetFullScreenUIMode(2);
    if (gs.displaySettings)
      if (int rc = BuildBackfill(L, *gs.displaySettings)) {
        vkosFadeIn(fade, 1);
        return rc;
      }
  } else {
    vkosRestoreScreenMode();
    gs.screenModeSwitched = 0;
    vkosSetFullScreenUIMode(0);
  }
  int result = 0;
  for (const vkDisplayPtr& d : gs.DisplayList) {
    if (!d->reopen && !d->backfill) continue;
    d->reopen = 0;
    // Displays other than the backfill are centred again. Full screen makes them borderless, fixed
    // and not sizeable, and window mode clears borderless and fixed.
    if (!d->backfill) {
      d->x = d->y = kPosCenter;
      if (fullScreen) d->flags = (d->flags | kDisplayBorderless | kDisplayFixed) & ~kDisplaySizeable;
      else d->flags &= ~(kDisplayBorderless | kDisplayFixed);
    }
    // Every display except the backfill opens active; the backfill opens active only when it was.
    // The first error is kept while the remaining displays still open.
    if (int rc = OpenDisplayOnScreen(L, d.get(), d->active != 0 || d->backfill == 0))
      if (result == 0) result = rc;
  }
  vkosFadeIn(fade, 1);
  return result;
}

// Sets up the displays when the applet starts. It picks the mode, switches the screen, rebuilds
// the picture bitmaps and buffers, and makes the backfill. Windowed applets leave their windows to
// ShowPendingDisplays; the other modes open them here.
int OpenFirstDisplay(vkState* L, vkApplet* applet, vkProgramContext* context) {
  (void)context;
  vkGraphicsState& gs = GraphicsState(L);
  vkDisplay* first = nullptr;
  // The first display is the one with id number 1.
  if (int32_t rc = FindDisplay(gs, vkObjectId{1, nullptr}, &first)) return rc;
  vkDisplaySettings& settings = applet->display;
  gs.displaySettings = &settings;
  uint32_t mode = settings.mode;
  // Mode 3 asks the user to choose. Answer 1 means full screen, and any other answer means a
  // window.
  if (mode == 3) {
    const int answer = vkosShowRequester("VellumarkPlayer", GetCatalogText(kCatalogSelectMode),
                                         GetCatalogText(kCatalogModeButtons));
    mode = answer == 1 ? kDisplayModeFullScreen : kDisplayModeWindow;
  }
  bool fullScreen = mode == kDisplayModeFullScreen || mode == 4;
  // A desktop applet refuses video recording and scaling, gets exactly the desktop flags, and
  // never switches the screen.
  if (applet->desktop) {
    if (gs.videoRecording) return kErrDesktopRecording;
    if (first->scaling || first->layerScaling) return kErrDesktopAutoscale;
    first->flags = kDesktopFlags;
    fullScreen = false;
  } else if (fullScreen || mode == kDisplayModeFakeFullScreen) {
    first->flags |= kDisplayBorderless | kDisplayFixed;
  }
  vkosPrepareScreenMode(mode == kDisplayModeWindow && !applet->desktop, settings.backfill.type != kBackfillNone,
                        settings.hideTitleBar > 0);
  if (fullScreen) {
    int32_t w = 0, h = 0;
    // The screen mode size comes from FitWindowToScreen, which may also make the first display
    // borderless.
    FitWindowToScreen(settings, first, &w, &h);
    int32_t fade = 0;
    vkosFadeOut(&fade, 1);
    const int rc = vkosSwitchScreenMode(w, h, settings.screenDepth);
    vkosFadeIn(fade, 1);
    if (rc) return rc;
    gs.screenModeSwitched = 1;
  }
  PrintStatus(L, GetCatalogText(kCatalogPreparingDisplay), nullptr, true);
  // Displays whose pictures the rebuild below keeps show them in their
  // buffers already.
  std::vector<const vkDisplay*> unchanged;
  // Displays whose pictures have no raw pixels and that already have both buffers are listed. They
  // are not given new buffers below.
  if (!applet->desktop)
    for (const vkDisplayPtr& d : gs.DisplayList)
      if (d->bgpic && d->bgpic->rawPixels.empty() && d->backBuffer && d->screenBuffer) unchanged.push_back(d.get());
  if (int32_t rc = RebuildBGPicBitmaps(gs)) return rc;
  if (fullScreen)
    if (int rc = BuildBackfill(L, settings)) return rc;
  PrintDone(L);
  // The message is printed unless quiet mode is already on or video is being recorded. Quiet mode
  // is turned on afterwards.
  int32_t quiet = 0;
  GetAttrs(L, nullptr, {{ATTR_QUIET, &quiet}});
  if (!quiet && !gs.videoRecording) {
    std::fputs(GetCatalogText(kCatalogAndAction), stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
  }
  SetAttrs(L, nullptr, {{ATTR_QUIET, 1}});
  // The screen area at the top left, the size of the picture, is grabbed and copied into the first
  // picture. The grabbed bitmap is freed straight after.
  if (applet->desktop && first->bgpic && first->bgpic->bitmap) {
    std::vector<uint32_t> screen;
    vkBitMap* b = first->bgpic->bitmap;
    if (!vkosGrabScreen(0, 0, b->width, b->height, &screen)) return kErrOutOfMemory;
    vkBitMap* grabbed = nullptr;
    if (vkErrorCode rc = CreateBitMapFromARGB(screen.data(), -1, b->width, b->height, b->width, &grabbed, nullptr))
      return int(rc);
    BltBitMap(grabbed, 0, 0, b, 0, 0, b->width, b->height);
    FreeBitMap(grabbed);
  }
  for (const vkDisplayPtr& d : gs.DisplayList) {
    if (std::find(unchanged.begin(), unchanged.end(), d.get()) == unchanged.end())
      if (int32_t rc = SetupBackBuffers(gs, d.get(), d->bgpic, true)) return rc;
    // A scaled display is resized to its own size as if by its window, with noWindow set, so that
    // its scaled picture and buffers are made.
    if (Scaled(d.get()) && d->scaledWidth > 0)
      if (int rc = ResizeDisplay(L, d.get(), d->x, d->y, d->width, d->height, kResizeByWindow, d->smoothScale, 1))
        return rc;
  }
  // The display to activate is the first one in list order that is not hidden and has
  // kDisplayActive set.
  vkDisplay* chosen = nullptr;
  for (const vkDisplayPtr& d : gs.DisplayList)
    if (!(d->flags & kDisplayHidden) && (d->flags & kDisplayActive) != 0) {
      chosen = d.get();
      break;
    }
  // A windowed applet only selects here, without activating; ShowPendingDisplays opens the windows
  // later.
  if (!fullScreen && !applet->desktop) {
    gs.displaysPending = true;
    gs.pendingActive = chosen;
    SelectDisplay(L, chosen ? chosen : first, true);
    return 0;
  }
  vkosSetFullScreenUIMode(fullScreen ? 2 : 0);
  for (const vkDisplayPtr& d : gs.DisplayList)
    if (!(d->flags & kDisplayHidden))
      if (int32_t rc = OpenDisplayOnScreen(L, d.get(), d.get() == chosen)) return rc;
  SelectDisplay(L, chosen ? chosen : first, true);
  return 0;
}

// A null state never has pending displays.
bool DisplaysPending(vkState* L) { return L != nullptr && GraphicsState(L).displaysPending; }

int ShowPendingDisplays(vkState* L) {
  vkGraphicsState& gs = GraphicsState(L);
  if (!gs.displaysPending) return 0;
  // The flag is cleared before opening, so a second call does nothing even if an opening fails.
  // Only closed, non-hidden displays open, and the one chosen at start-up gets focus.
  gs.displaysPending = false;
  vkosSetFullScreenUIMode(0);
  for (const vkDisplayPtr& d : gs.DisplayList)
    if (!(d->flags & kDisplayHidden) && d->state == DISPSTATE_CLOSED)
      if (int32_t rc = OpenDisplayOnScreen(L, d.get(), d.get() == gs.pendingActive)) return rc;
  gs.pendingActive = nullptr;
  return 0;
}
