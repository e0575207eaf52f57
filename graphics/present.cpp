// Presenting: how a finished picture reaches a display's window, each step
// with its named flags (graphics/present.h).
#include "graphics/present.h"

#include <algorithm>

#include "graphics/bgpics.h"
#include "graphics/displays.h"
#include "graphics/doublebuffer.h"
#include "graphics/graphicsstate.h"
#include "graphics/safeblt.h"
#include "pixel/blit.h"

void ClearDisplayBorders(vkDisplay* d) {
  if (!d->os) return;
  const int32_t w = d->width, h = d->height;
  auto fill = [&](int32_t x, int32_t y, int32_t fw, int32_t fh) {
    // Margins are window pixels; the platform adds the left and top margin.
    if (fw > 0 && fh > 0) vkosFillRectOnWindow(d->os, x - d->marginLeft, y - d->marginTop, fw, fh, 0);
  };
  // The top and bottom strips span the full width and the side strips only the height between
  // them, so no corner is filled twice; a zero margin gives an empty strip, which the fill skips.
  fill(0, 0, w, d->marginTop);
  fill(0, h - d->marginBottom, w, d->marginBottom);
  fill(0, d->marginTop, d->marginLeft, h - d->marginTop - d->marginBottom);
  fill(w - d->marginRight, d->marginTop, d->marginRight, h - d->marginTop - d->marginBottom);
}

void BltToWindow(vkGraphicsState& gs, const vkBitMap* bitmap, int32_t sx, int32_t sy, vkDisplay* display,
                 int32_t dx, int32_t dy, int32_t width, int32_t height, uint32_t flags) {
  if (!display || !display->os || !bitmap) return;
  if (gs.videoRecording && !(flags & (kPresentWindowRequest | kPresentRecorder))) return;  // the recorder takes the frame
  const vkOSPixels pixels = BitMapPixels(bitmap);
  // The stretched path is taken only for kPresentWhole when a scaled size is set and differs from
  // the bitmap's size; an equal size falls through to the plain copy at dx, dy.
  if ((flags & kPresentWhole) && display->scaledWidth > 0 && display->scaledHeight > 0 &&
      (display->scaledWidth != bitmap->width || display->scaledHeight != bitmap->height)) {
    // While recording, even a window or recorder request shows nothing when the picture would be
    // stretched.
    if (gs.videoRecording) return;
    // The rectangle's own part of the stretched picture.
    vkosBlitScaledPartToWindow(pixels, sx, sy, width, height, display->os, display->scaledWidth,
                               display->scaledHeight, flags);
    return;
  }
  vkosBlitToWindow(pixels, sx, sy, display->os, dx, dy, width, height, 0, 0, flags);
}

void FlushDisplayFrame(vkGraphicsState& gs) {
  if (gs.CurrentDisplay && gs.CurrentDisplay->os) vkosFlushDisplay(gs.CurrentDisplay->os);
}

void RedrawDisplay(vkGraphicsState& gs, vkDisplay* d, uint32_t flags) {
  if (!d || !d->bgpic) return;
  ClearDisplayBorders(d);
  // A double-buffered display, active or suspended, repaints from its front buffer; any other
  // display recomposes its whole screen buffer with sprites and presents it.
  if ((d->doubleBuffer || d->doubleBufferSuspended) && d->doubleBufferFront) {
    ShowDoubleBuffer(gs, d, true, flags | kPresentRepaint);
    return;
  }
  if (!d->screenBuffer) return;
  RedrawRect(gs, d, d->screenBuffer, 0, 0, d->screenBuffer->width, d->screenBuffer->height, kRedrawAll);
  BltToWindow(gs, d->screenBuffer, 0, 0, d, 0, 0, d->screenBuffer->width, d->screenBuffer->height,
              flags | kPresentWhole | kPresentRepaint);
}

void RefreshRectNow(vkGraphicsState& gs, vkDisplay* display, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!display || !display->bgpic || !display->screenBuffer) return;
  const vkBGPic* pic = display->bgpic;
  // The end is computed in 64 bits so x + w cannot overflow, then cut to the picture; the start is
  // raised to 0 afterwards. Example: x = -10, w = 30, picture width 15 gives x2 = 15, x = 0, a
  // 15-pixel-wide refresh.
  const int32_t x2 = std::min<int64_t>(int64_t(x) + w, pic->width), y2 = std::min<int64_t>(int64_t(y) + h, pic->height);
  x = std::max(x, 0), y = std::max(y, 0);
  // A rectangle wholly outside the picture is left with no area and draws nothing.
  if (x2 <= x || y2 <= y) return;
  RedrawRect(gs, display, display->screenBuffer, x, y, x2 - x, y2 - y, kRedrawAll);
  BltToWindow(gs, display->screenBuffer, x, y, display, x, y, x2 - x, y2 - y, kPresentWhole);
}
