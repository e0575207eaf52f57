// Presenting: how a finished picture reaches a display's window. Every
// drawing path ends here: a rectangle copied or stretched to the window,
// the margins of a letterboxed display cleared, the whole picture composed
// and shown again for a repaint, a rectangle of the picture refreshed with
// its sprites, and the flush that shows the frame and waits out its time.
#pragma once

#include <cstdint>

#include "platform/vkos_display.h"

struct vkBitMap;
struct vkDisplay;
struct vkGraphicsState;

// Flags of BltToWindow and RedrawDisplay; they pass on to the platform blit.
// The bitmap is the whole picture: while the display scales, the rectangle
// shows as its part of the picture stretched to the scaled size.
inline constexpr uint32_t kPresentWhole = 1;
// The window itself asked for the repaint.
inline constexpr uint32_t kPresentWindowRequest = 2;
// The video recorder asks for the frame.
inline constexpr uint32_t kPresentRecorder = 4;
// A repaint of the whole window.
inline constexpr uint32_t kPresentRepaint = 8;
// Drawn even while the window is not shown (the window's paint handler).
inline constexpr uint32_t kPresentAlways = VKOS_BLIT_ALWAYS;

// Fills the four letterbox margins of the window with black.
void ClearDisplayBorders(vkDisplay* display);
// Shows the whole picture again (the repaint the window asks for).
void RedrawDisplay(vkGraphicsState& gs, vkDisplay* display, uint32_t flags);
// Copies a rectangle of [bitmap] into the window of [display] (kPresent...
// flags); with kPresentWhole on a scaled display the rectangle at sx, sy
// shows where the stretched picture has it. While a recording runs only the
// window's and the recorder's own requests reach the window.
void BltToWindow(vkGraphicsState& gs, const vkBitMap* bitmap, int32_t sx, int32_t sy, vkDisplay* display,
                 int32_t dx, int32_t dy, int32_t width, int32_t height, uint32_t flags);
// Flushes the current display's window and waits out the frame time.
void FlushDisplayFrame(vkGraphicsState& gs);
// Composes the rectangle of the display's picture again (background, then
// the sprites) and shows it in the window at once.
void RefreshRectNow(vkGraphicsState& gs, vkDisplay* display, int32_t x, int32_t y, int32_t width, int32_t height);
