// Double buffering of a display: the draw buffer that drawing goes into
// (reached through the display's double-buffer record as its current
// output), the front buffer that Flip fills and shows, and the way back to
// plain drawing. Sizes can change under a double buffer (the display's
// picture is resized), so every copy between buffers copies what both hold.
#include "graphics/doublebuffer.h"

#include <algorithm>
#include <new>

#include "base/errorcodes.h"
#include "base/requestsize.h"
#include "engine/argcheck.h"
#include "graphics/bgpics.h"
#include "graphics/displays.h"
#include "graphics/objecttypes.h"
#include "graphics/outputtargets.h"
#include "graphics/present.h"
#include "graphics/safeblt.h"
#include "graphics/services.h"
#include "pixel/bitmap.h"
#include "pixel/bitmapops.h"
#include "pixel/blit.h"
#include "pixel/copykernels.h"

namespace {

bool Scaled(const vkDisplay* d) { return d->scaling != 0 && d->scaledWidth > 0 && d->scaledHeight > 0; }

void Clear(vkBitMap* b) { FillPixelRect32(b->pixels, b->bytesPerRow / 4, 0, 0, b->width, b->height, 0); }

// Copies what both bitmaps hold, from the top-left.
void CopyCommon(const vkBitMap* src, vkBitMap* dst) {
  if (!src || !dst) return;
  BltBitMap(src, 0, 0, dst, 0, 0, std::min(src->width, dst->width), std::min(src->height, dst->height));
}

bool HasLayers(vkGraphicsState& gs, const vkBGPic* p) {
  if (!p) return false;
  if (const vkLayerServices* layers = LayerServices(gs); layers && layers->hasLayers) return layers->hasLayers(gs, p);
  return !p->layers.empty();
}

void FreeBuffers(vkDisplay* d) {
  FreeBitMap(d->doubleBufferFront);
  FreeBitMap(d->doubleBufferDraw);
  d->doubleBufferFront = d->doubleBufferDraw = nullptr;
}

}  // namespace

// The checks run in a fixed order and nothing is changed until all pass: a display whose output is
// redirected, layered, showing sprites or carrying a mask or alpha channel is refused.
int32_t BeginDoubleBuffer(vkState* L) {
  vkGraphicsState& gs = GraphicsState(L);
  vkDisplay* d = gs.CurrentDisplay;
  if (!d || !d->bgpic) return kErrWrongUsage;
  if (d->renderTarget != kTargetDisplay) return OutputTargetError(gs);
  vkBGPic* p = d->bgpic;
  if (d->layersOn || HasLayers(gs, gs.CurrentBGPic)) return kErrLayersMustBeOff;
  if (!p->sprites.empty()) return kErrSpritesShown;
  if (p->mask || p->alpha) return kErrDoubleBufferTransparent;

  // Both buffers are made from the sizes the display keeps: weighed first.
  const bool scaled = Scaled(d);
  const int32_t frontW = scaled ? d->scaledWidth : p->width, frontH = scaled ? d->scaledHeight : p->height;
  vkRequestTally tally;
  tally.AddBuffer(frontW, frontH), tally.AddBuffer(p->width, p->height);
  if (int32_t rc = CheckRequestSize(1, tally.total())) return rc;
  // The old buffers are freed before the new ones are made, so a later allocation failure leaves
  // the display with neither buffer and with its drawing state unchanged.
  FreeBuffers(d);
  vkBitMapPtr front(AllocArgbBitMap(frontW, frontH));
  vkBitMapPtr draw(AllocArgbBitMap(p->width, p->height));
  if (!front || !draw) return kErrOutOfMemory;
  // The target record is made once per display and reused by later sessions; StopDoubleBuffer only
  // empties it.
  if (!d->doubleBufferTarget) {
    d->doubleBufferTarget = new (std::nothrow) vkBGPic;
    if (!d->doubleBufferTarget) return kErrOutOfMemory;
  }
  Clear(front.get());
  Clear(draw.get());
  d->doubleBufferFront = front.release();
  d->doubleBufferDraw = draw.release();
  vkBGPic* t = d->doubleBufferTarget;
  // The record is set up as a brush-type target over the draw buffer, with an owner id that points
  // back at the record itself.
  const vkObjectId own{0, t};
  InitTargetRecord(t, vkObjectType::BRUSH, nullptr, 0, &own, d->doubleBufferDraw, nullptr, nullptr, p->width,
                   p->height, true);
  // From here, drawing on this display goes to the brush record and so into the draw buffer, with
  // no mask or alpha plane.
  gs.CurrentBGPic = t;
  d->renderTarget = kTargetBrush;
  d->doubleBuffer = 1;
  d->drawBitMap = d->doubleBufferDraw, d->drawMask = nullptr, d->drawAlpha = nullptr;
  return 0;
}

void ResumeDoubleBuffer(vkGraphicsState& gs, vkDisplay* d) {
  // Restores the same drawing state that BeginDoubleBuffer leaves, and clears the suspended flag
  // so the session counts as fully active again.
  gs.CurrentBGPic = d->doubleBufferTarget;
  d->drawBitMap = d->doubleBufferDraw, d->drawMask = nullptr, d->drawAlpha = nullptr;
  d->renderTarget = kTargetBrush;
  d->doubleBuffer = 1;
  d->doubleBufferSuspended = 0;
}

int32_t FlipDoubleBuffer(vkState* L) {
  vkGraphicsState& gs = GraphicsState(L);
  vkDisplay* d = gs.CurrentDisplay;
  // A suspended session can still flip: the draw buffer keeps what was drawn before the selection.
  if (!d || !(d->doubleBuffer || d->doubleBufferSuspended) || !d->doubleBufferFront || !d->doubleBufferDraw)
    return kErrNoDoubleBuffer;
  vkBitMap* front = d->doubleBufferFront;
  const vkBitMap* draw = d->doubleBufferDraw;
  // Scaling is done only when the sizes differ: for example, a 320x240 draw buffer on a display
  // scaled to 640x480 is stretched into the front buffer. Equal sizes take the plain copy. If
  // scaling fails, its code is returned and nothing is shown.
  if (Scaled(d) && (front->width != draw->width || front->height != draw->height)) {
    if (int32_t rc = ScaleBitMap(gs.scaleTables, draw, nullptr, nullptr, 0, 0, front, draw->width, draw->height,
                                 front->width, front->height, d->smoothScale != 0, nullptr, nullptr, nullptr))
      return rc;
  } else {
    CopyCommon(draw, front);
  }
  ShowDoubleBuffer(gs, d, false, 0);
  FlushDisplayFrame(gs);
  return 0;
}

void ShowDoubleBuffer(vkGraphicsState& gs, vkDisplay* d, bool repaintStrips, uint32_t flags) {
  const vkBitMap* front = d->doubleBufferFront;
  if (!front) return;
  if (Scaled(d)) {
    BltToWindow(gs, front, 0, 0, d, 0, 0, front->width, front->height, flags | kPresentWhole);
    return;
  }
  // Unscaled, only the part both the front buffer and the picture hold is shown. Example: front
  // 800x600 after a window resize, picture 640x480: 640x480 is shown. With a back buffer of
  // 800x600, the right strip is x 640, width 160, full height, and the bottom strip is y 480,
  // width 640, height 120, so the corner is painted once.
  const int32_t pw = d->bgpic ? d->bgpic->width : front->width, ph = d->bgpic ? d->bgpic->height : front->height;
  const int32_t w = std::min(front->width, pw), h = std::min(front->height, ph);
  BltToWindow(gs, front, 0, 0, d, 0, 0, w, h, flags);
  const vkBitMap* back = d->backBuffer;
  if (!repaintStrips || !back) return;
  if (back->width > w) BltToWindow(gs, back, w, 0, d, w, 0, back->width - w, back->height, flags);
  if (back->height > h) BltToWindow(gs, back, 0, h, d, 0, h, std::min(w, back->width), back->height - h, flags);
}

int32_t ResizeDoubleBuffer(vkGraphicsState& gs, vkDisplay* d, int32_t width, int32_t height) {
  // The new buffer is made before the old one is freed, so a failed allocation keeps the old front
  // buffer. What the old one held is not carried over; the next Flip fills the new one.
  vkBitMapPtr front(AllocArgbBitMap(width, height));
  if (!front) return kErrOutOfMemory;
  Clear(front.get());
  FreeBitMap(d->doubleBufferFront);
  d->doubleBufferFront = front.release();
  ShowDoubleBuffer(gs, d, true, 0);
  return 0;
}

int32_t StopDoubleBuffer(vkState* L, vkDisplay* d) {
  vkGraphicsState& gs = GraphicsState(L);
  if (!d || !(d->doubleBuffer || d->doubleBufferSuspended)) return kErrNoDoubleBuffer;
  // A selection made meanwhile ends first, as if the script had ended it
  // (only the current display can hold one: selecting another display
  // ends it).
  if (d->doubleBufferSuspended && gs.CurrentDisplay == d) EndSelectOutput(L, d, true);
  // The drawing is kept by copying the overlap into the background buffer, and also into the
  // screen buffer when the display is scaled; copies with a missing side are skipped.
  CopyCommon(d->doubleBufferDraw, d->backBuffer);
  if (Scaled(d)) CopyCommon(d->doubleBufferDraw, d->screenBuffer);
  FreeBuffers(d);
  // The record is emptied to zero size rather than deleted, so it can be reused by the next
  // BeginDoubleBuffer.
  if (d->doubleBufferTarget)
    InitTargetRecord(d->doubleBufferTarget, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, true);
  // The current picture is switched back only when this display is the current one.
  if (gs.CurrentDisplay == d) gs.CurrentBGPic = d->bgpic;
  d->doubleBuffer = 0;
  d->doubleBufferSuspended = 0;
  d->renderTarget = kTargetDisplay;
  d->drawBitMap = nullptr, d->drawMask = nullptr, d->drawAlpha = nullptr;
  return 0;
}

vkBitMap* GetCleanBackBuffer(vkGraphicsState& gs, vkDisplay* d, vkBGPic* bgpic) {
  // With neither layers nor sprites, the background buffer already is the clean picture. Otherwise
  // the whole screen buffer is recomposed and returned, which is null when the display has none.
  if (!HasLayers(gs, bgpic) && (!bgpic || bgpic->sprites.empty())) return d->backBuffer;
  if (d->screenBuffer)
    RedrawRect(gs, d, d->screenBuffer, 0, 0, d->screenBuffer->width, d->screenBuffer->height, kRedrawAll);
  return d->screenBuffer;
}

int cmdBeginDoubleBuffer(vkState* L) {
  // These three commands take no arguments.
  CheckArgCount(L, 0, 0);
  return BeginDoubleBuffer(L);
}

int cmdFlip(vkState* L) {
  CheckArgCount(L, 0, 0);
  return FlipDoubleBuffer(L);
}

int cmdEndDoubleBuffer(vkState* L) {
  CheckArgCount(L, 0, 0);
  return StopDoubleBuffer(L, GraphicsState(L).CurrentDisplay);
}
