// Display windows on SDL's offscreen video driver: where a window opens, what
// blits (plain, clipped and scaled), fills, plots and lines leave in it, the
// window-state gate, pacing against a refresh-rate override, full screens
// centred on the desktop, and screen grabs composed from the open windows.
// Pixels are read back from the window's own surface.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "base/errorcodes.h"
#include "platform/linux/platform_state.h"
#include "platform/linux/windows.h"
#include "platform/eventqueue.h"
#include "platform/vkos.h"
#include "support/offscreen.h"

namespace {

// Expected colours carry no fourth byte, since Read and the grabs compare equal to them; a red
// fill reads back as exactly 0xFF0000.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// A width x height picture whose pixel (x, y) is Pattern(x, y), with a
// non-zero fourth byte that must never show.
struct Picture {
  int32_t width, height;
  std::vector<uint32_t> pixels;
  // Red is x * 16 and green is y * 16, with 0xAB on top and 0x55 as blue. For example, Pattern(1,
  // 2) is 0xAB102055. Each coordinate stays in its own byte while x and y stay below 16, as every
  // picture here does.
  static uint32_t Pattern(int32_t x, int32_t y) { return 0xAB000000u | uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8 | 0x55; }
  // Rows are laid out back to back, so pixel (x, y) sits at index y * w + x.
  Picture(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w * h)) {
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < w; x++) pixels[size_t(y * w + x)] = Pattern(x, y);
  }
  // The fourth field is given the width, matching the back-to-back rows the constructor lays out.
  vkOSPixels View() const { return vkOSPixels{pixels.data(), width, height, width}; }
};

// Make and Open build on OffscreenTest's Record. Each test gets fresh windows and closes or leaves
// them to the fixture.
class Windows : public OffscreenTest {
 protected:
  // A display record for a window of width x height at (x, y).
  vkOSDisplay* Make(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags = VKOS_WINDOW_BORDERLESS) {
    // Record takes only the size and flags, so the position is set afterwards.
    vkOSDisplay* os = Record(width, height, flags);
    os->x = x;
    os->y = y;
    return os;
  }
  vkOSDisplay* Open(int32_t x, int32_t y, int32_t width, int32_t height) {
    vkOSDisplay* os = Make(x, y, width, height);
    // Borders are asked for before opening. With the default borderless flag, the first test
    // expects all four to be zero.
    vkosGetWindowBorders(os);
    // EXPECT rather than ASSERT, because a helper that returns a value cannot ASSERT. A failed
    // open is recorded, but the record is still returned.
    EXPECT_EQ(vkosOpenWindow(os, 1, nullptr, nullptr), 0);
    return os;
  }
  // The pixels come back row by row, width * height of them, so callers index them as y * width +
  // x. A failed read fails the test and leaves the vector empty.
  static std::vector<uint32_t> Read(const vkOSDisplay* os) {
    std::vector<uint32_t> out;
    EXPECT_TRUE(vkosReadWindow(os, &out));
    return out;
  }
};

TEST_F(Windows, OpensAtItsFramePositionWithItsSizeAndStartsBlack) {
  vkOSDisplay* os = Open(30, 40, 64, 48);
  EXPECT_EQ(os->borderLeft + os->borderTop + os->borderWidth + os->borderHeight, 0);  // borderless
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(os->window->window, &x, &y);
  SDL_GetWindowSize(os->window->window, &w, &h);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  for (uint32_t p : Read(os)) ASSERT_EQ(p, 0u);

  os->x = 5;
  os->y = 6;
  os->width = 20;
  os->height = 10;
  // The new size is 20 x 10, so a read now yields 200 pixels.
  vkosSizeWindow(os);
  SDL_GetWindowPosition(os->window->window, &x, &y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
  EXPECT_EQ(Read(os).size(), 200u);
  vkosCloseWindow(os);
  EXPECT_FALSE(os->window);
  // A zero width is refused with kErrOpenWindow. The record from Make is never opened.
  EXPECT_EQ(vkosOpenWindow(Make(0, 0, 0, 10), 0, nullptr, nullptr), kErrOpenWindow);
}

// One blit into an 8 x 6 window, and pixels expected afterwards: (x, y) of
// the window and the source pixel it shows, or -1 for black.
struct BlitCase {
  const char* name;
  // A scaled size of 0 in either direction means an unscaled blit; the last case checks this with
  // a width of 4 and a height of 0.
  int32_t sx, sy, dx, dy, width, height, scaledWidth, scaledHeight;
  // Margins shift the blit's destination inside the window.
  int32_t marginLeft, marginTop;
  struct Probe {
    int32_t x, y, srcX, srcY;  // srcX -1: black
  } probes[4];
};

// Tracing "1:1": source (1, 2), 2 x 2, goes to (3, 1), so (3, 1) shows (1, 2) and (4, 2) shows (2,
// 3). In "scaled 2x at the margins", (1, 1) shows source (0, 0) although dx, dy are 5, 5, so a
// scaled blit lands at the margins. In "source cut to the picture", only columns 8–9 and rows 6–7
// of the 10 x 8 picture remain.
const BlitCase kBlitCases[] = {
    {"1:1", 1, 2, 3, 1, 2, 2, 0, 0, 0, 0, {{3, 1, 1, 2}, {4, 2, 2, 3}, {2, 1, -1, 0}, {5, 1, -1, 0}}},
    {"margins added", 0, 0, 0, 0, 1, 1, 0, 0, 2, 3, {{2, 3, 0, 0}, {0, 0, -1, 0}, {3, 3, -1, 0}, {2, 4, -1, 0}}},
    {"cut at the window's edge", 0, 0, 6, 4, 4, 4, 0, 0, 0, 0, {{6, 4, 0, 0}, {7, 5, 1, 1}, {5, 4, -1, 0}, {7, 3, -1, 0}}},
    {"negative destination", 0, 0, -2, -1, 4, 4, 0, 0, 0, 0, {{0, 0, 2, 1}, {1, 2, 3, 3}, {2, 0, -1, 0}, {0, 3, -1, 0}}},
    {"source cut to the picture", 8, 6, 0, 0, 8, 8, 0, 0, 0, 0, {{0, 0, 8, 6}, {1, 1, 9, 7}, {2, 0, -1, 0}, {0, 2, -1, 0}}},
    {"scaled 2x at the margins", 0, 0, 5, 5, 2, 2, 4, 4, 1, 1, {{1, 1, 0, 0}, {2, 2, 0, 0}, {3, 3, 1, 1}, {4, 1, 1, 0}}},
    {"scaled down by half", 0, 0, 0, 0, 8, 6, 4, 3, 0, 0, {{0, 0, 0, 0}, {1, 0, 2, 0}, {3, 2, 6, 4}, {4, 0, -1, 0}}},
    {"one scaled size 0 is unscaled", 0, 0, 1, 1, 1, 1, 4, 0, 0, 0, {{1, 1, 0, 0}, {2, 1, -1, 0}, {0, 0, -1, 0}, {1, 2, -1, 0}}},
};

TEST_F(Windows, BlitsLeaveTheExpectedPixels) {
  const Picture picture(10, 8);
  for (const BlitCase& c : kBlitCases) {
    SCOPED_TRACE(c.name);
    vkOSDisplay* os = Open(0, 0, 8, 6);
    os->marginLeft = c.marginLeft;
    os->marginTop = c.marginTop;
    vkosBlitToWindow(picture.View(), c.sx, c.sy, os, c.dx, c.dy, c.width, c.height, c.scaledWidth, c.scaledHeight, 0);
    const std::vector<uint32_t> shown = Read(os);
    for (const BlitCase::Probe& p : c.probes) {
      // The mask drops the 0xAB byte that must never reach the window.
      const uint32_t expected = p.srcX < 0 ? 0 : Picture::Pattern(p.srcX, p.srcY) & 0xFFFFFF;
      // The stride is 8, the window's width.
      EXPECT_EQ(shown[size_t(p.y * 8 + p.x)], expected) << "at " << p.x << "," << p.y;
    }
    // Each case opens its own window, so earlier cases' pixels cannot satisfy later probes.
    vkosCloseWindow(os);
  }
}

TEST_F(Windows, ScaledBlitMatchesNearestPixelEverywhere) {
  const Picture picture(5, 3);
  vkOSDisplay* os = Open(0, 0, 13, 7);
  // Nearest pixel: window (x, y) shows source (x * 5 / 13, y * 3 / 7) by integer division. For
  // example, x = 2 gives 10 / 13 = 0 and x = 12 gives 60 / 13 = 4, the last column.
  vkosBlitToWindow(picture.View(), 0, 0, os, 0, 0, 5, 3, 13, 7, 0);
  const std::vector<uint32_t> shown = Read(os);
  for (int32_t y = 0; y < 7; y++)
    for (int32_t x = 0; x < 13; x++)
      ASSERT_EQ(shown[size_t(y * 13 + x)], Picture::Pattern(x * 5 / 13, y * 3 / 7) & 0xFFFFFF) << x << "," << y;
}

// A part of the stretched picture writes exactly the window pixels whose
// source pixel lies in the part, each as the stretch of the whole picture
// writes it, and nothing else.
TEST_F(Windows, AScaledPartWritesOnlyTheWindowPixelsThatShowIt) {
  struct Case {
    const char* name;
    int32_t scaledWidth, scaledHeight, marginLeft, marginTop;
    int32_t x, y, width, height;  // the part of the 10 x 8 picture
  };
  const Case cases[] = {
      {"twice", 20, 16, 0, 0, 3, 2, 4, 3},
      {"fractional", 23, 13, 0, 0, 2, 1, 5, 4},
      {"smaller", 7, 5, 0, 0, 1, 1, 6, 5},
      {"between margins", 15, 12, 3, 2, 4, 3, 6, 5},
      {"cut at the picture's top left", 20, 16, 0, 0, -3, -2, 5, 4},
      {"cut at its bottom right", 23, 13, 0, 0, 8, 6, 9, 9},
      {"a single pixel", 23, 13, 0, 0, 9, 7, 1, 1},
      {"wholly outside", 20, 16, 0, 0, 10, 0, 4, 4},
  };
  const Picture picture(10, 8);
  constexpr int32_t kWindowW = 24, kWindowH = 18;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vkOSDisplay* os = Open(0, 0, kWindowW, kWindowH);
    os->marginLeft = c.marginLeft;
    os->marginTop = c.marginTop;
    vkosBlitToWindow(picture.View(), 0, 0, os, 0, 0, 10, 8, c.scaledWidth, c.scaledHeight, 0);
    const std::vector<uint32_t> whole = Read(os);
    // Fill coordinates are offset by the margins (compare the test further down), so starting at
    // minus the margins clears the whole window from (0, 0).
    vkosFillRectOnWindow(os, -c.marginLeft, -c.marginTop, kWindowW, kWindowH, 0);
    vkosBlitScaledPartToWindow(picture.View(), c.x, c.y, c.width, c.height, os, c.scaledWidth, c.scaledHeight, 0);
    const std::vector<uint32_t> shown = Read(os);
    for (int32_t y = 0; y < kWindowH; y++)
      for (int32_t x = 0; x < kWindowW; x++) {
        // Rebuilds the full stretch's mapping. In "twice" (scaled 20 of 10), window x 7 gives srcX
        // 3, inside the part 3..6, while x 14 gives 7, which is excluded. In "wholly outside", no
        // source pixel is inside, so everything must be black.
        const int32_t col = x - c.marginLeft, row = y - c.marginTop;
        const bool stretched = col >= 0 && row >= 0 && col < c.scaledWidth && row < c.scaledHeight;
        const int32_t srcX = stretched ? col * 10 / c.scaledWidth : -1, srcY = stretched ? row * 8 / c.scaledHeight : -1;
        const bool inside = stretched && srcX >= c.x && srcX < c.x + c.width && srcY >= c.y && srcY < c.y + c.height;
        const size_t at = size_t(y * kWindowW + x);
        // The reference is the full stretch read before clearing, so the part must match it pixel
        // for pixel.
        ASSERT_EQ(shown[at], inside ? whole[at] : 0u) << "at " << x << "," << y;
      }
    vkosCloseWindow(os);
  }
}

TEST_F(Windows, FillsPlotsAndLinesDrawWithTheMargins) {
  vkOSDisplay* os = Open(0, 0, 8, 8);
  os->marginLeft = 1;
  os->marginTop = 2;
  // Margins (1, 2) move every drawing call's coordinates by that much in the window.
  vkosFillRectOnWindow(os, 0, 0, 2, 2, kRed);     // covers (1..2, 2..3)
  // The 9 x 9 fill lands at (7, 7) and beyond, and only the window's last pixel remains.
  vkosFillRectOnWindow(os, 6, 5, 9, 9, kBlue);    // cut at the window's edge: (7, 7)
  vkosPlotOnWindow(os, 4, 0, kGreen);             // (5, 2)
  vkosPlotOnWindow(os, -5, 0, kGreen);            // outside: nothing
  vkosDrawLineOnWindow(os, 0, 4, 3, 5, kWhite);   // (1,6) (2,6) (3,7) (4,7)
  const std::vector<uint32_t> shown = Read(os);
  auto at = [&](int x, int y) { return shown[size_t(y * 8 + x)]; };
  // Expected is built from black, so a stray pixel anywhere fails.
  std::vector<uint32_t> expected(64, 0);
  for (auto [x, y] : {std::pair{1, 2}, {2, 2}, {1, 3}, {2, 3}}) expected[size_t(y * 8 + x)] = kRed;
  expected[7 * 8 + 7] = kBlue;
  expected[2 * 8 + 5] = kGreen;
  for (auto [x, y] : {std::pair{1, 6}, {2, 6}, {3, 7}, {4, 7}}) expected[size_t(y * 8 + x)] = kWhite;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) EXPECT_EQ(at(x, y), expected[size_t(y * 8 + x)]) << x << "," << y;
}

// A line covers one pixel per step along its longer axis. For example, (0, 0) to (9, 3) covers 10
// pixels, and (4, 4) to (4, 4) covers one. Reversing the ends must give the same set.
TEST_F(Windows, ALineAndItsReverseCoverTheSamePixels) {
  struct Line { int32_t x1, y1, x2, y2; };
  for (const Line l : {Line{0, 0, 9, 3}, Line{2, 9, 5, 0}, Line{7, 7, 7, 1}, Line{0, 5, 9, 5}, Line{4, 4, 4, 4}}) {
    // Two windows side by side let both directions be compared in one read each.
    vkOSDisplay* a = Open(0, 0, 10, 10);
    vkOSDisplay* b = Open(0, 0, 10, 10);
    vkosDrawLineOnWindow(a, l.x1, l.y1, l.x2, l.y2, kWhite);
    vkosDrawLineOnWindow(b, l.x2, l.y2, l.x1, l.y1, kWhite);
    const std::vector<uint32_t> pa = Read(a), pb = Read(b);
    EXPECT_EQ(pa[size_t(l.y1 * 10 + l.x1)], kWhite);
    EXPECT_EQ(pa[size_t(l.y2 * 10 + l.x2)], kWhite);
    int count = 0;
    for (uint32_t p : pa) count += p != 0;
    EXPECT_EQ(count, std::max(std::abs(l.x2 - l.x1), std::abs(l.y2 - l.y1)) + 1);
    EXPECT_EQ(pa, pb) << l.x1 << "," << l.y1 << " to " << l.x2 << "," << l.y2;
    vkosCloseWindow(a);
    vkosCloseWindow(b);
  }
}

TEST_F(Windows, NothingReachesAWindowThatIsNotOpenExceptAnAlwaysBlit) {
  const Picture picture(2, 2);
  vkOSDisplay* os = Open(0, 0, 4, 4);
  // Any drawing below is gated by this state; only a blit flagged VKOS_BLIT_ALWAYS gets through.
  os->windowState = 2;  // minimised
  vkosFillRectOnWindow(os, 0, 0, 4, 4, kRed);
  vkosPlotOnWindow(os, 1, 1, kRed);
  vkosDrawLineOnWindow(os, 0, 0, 3, 3, kRed);
  vkosBlitToWindow(picture.View(), 0, 0, os, 0, 0, 2, 2, 0, 0, 0);
  for (uint32_t p : Read(os)) ASSERT_EQ(p, 0u);
  vkosBlitToWindow(picture.View(), 0, 0, os, 0, 0, 2, 2, 0, 0, VKOS_BLIT_ALWAYS);
  // Index 5 is (1, 1) in the 4-wide window.
  EXPECT_EQ(Read(os)[5], Picture::Pattern(1, 1) & 0xFFFFFF);
}

TEST_F(Windows, DrawingIsPresentedAfterSixteenMillisecondsOrAtAWait) {
  vkOSDisplay* os = Open(0, 0, 4, 4);
  vkosPlotOnWindow(os, 0, 0, kRed);
  EXPECT_TRUE(os->window->dirty);
  // Moving dirtySince back by half the delay is not enough to present. Moving it back a further
  // whole delay (one and a half in all) is.
  os->window->dirtySince -= kPresentDelay / 2;
  vkosPresentPending(false);
  EXPECT_TRUE(os->window->dirty);  // not yet
  os->window->dirtySince -= kPresentDelay;
  vkosPresentPending(false);
  EXPECT_FALSE(os->window->dirty);
  vkosPlotOnWindow(os, 1, 0, kRed);
  // A zero-length delay still presents the pending drawing.
  vkosDelay(nullptr, 0);  // a wait presents whatever is drawn
  EXPECT_FALSE(os->window->dirty);
}

// Pacing: a refresh rate of 50 makes every flush wait 20 ms after the one
// before. Only lower bounds of time are checked.
TEST_F(Windows, FlushesArePacedToTheRefreshRateByDeadlines) {
  // The override wins over the option of 30 once a window opens, as the next lines check.
  gPlatform.refreshOverride = 50;
  vkosSetOption(nullptr, VKOS_OPTION_FRAMERATE, 30);
  vkOSDisplay* os = Open(0, 0, 4, 4);
  EXPECT_EQ(gPlatform.frameRate, 50);  // opening a window resets the pacing rate
  EXPECT_EQ(vkosGetAttr(os, VKOS_ATTR_PACING_RATE), 50);
  // This first flush sets the starting point, so the timed loop covers five 20 ms gaps, at least
  // 100 ms. The bound of 95 lies below that.
  vkosFlushDisplay(os);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 5; i++) vkosFlushDisplay(os);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(95));
}

TEST_F(Windows, NoPacingWithoutAPositiveLimit) {
  // Paced at 2 Hz, four flushes would span at least three 500 ms gaps, 1500 ms, which is above the
  // 1000 ms bound.
  gPlatform.refreshOverride = 2;  // paced, each flush would wait 500 ms
  vkOSDisplay* os = Open(0, 0, 4, 4);
  for (int32_t limit : {-5, 0}) {
    SCOPED_TRACE(limit);
    vkosSetOption(nullptr, VKOS_OPTION_FRAMERATE, limit);
    // Written directly as well as through the option, so the flush sees this exact value.
    gPlatform.frameRate = limit;  // 0 stands for what a broken limit would leave
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; i++) vkosFlushDisplay(os);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  }
}

TEST_F(Windows, ALimitAboveTheRefreshRatePresentsOncePerRefreshPeriod) {
  gPlatform.refreshOverride = 2;
  vkOSDisplay* os = Open(0, 0, 4, 4);
  vkosSetOption(nullptr, VKOS_OPTION_FRAMERATE, 1000);
  // Moving lastPresent into the past makes a whole period count as passed without waiting. Later,
  // 500000 more does the same for the second plot.
  os->window->lastPresent -= 1000000;
  vkosPlotOnWindow(os, 0, 0, kRed);
  vkosFlushDisplay(os);
  EXPECT_FALSE(os->window->dirty);  // a period has passed: presented
  vkosPlotOnWindow(os, 1, 0, kRed);
  vkosFlushDisplay(os);
  EXPECT_TRUE(os->window->dirty);  // within the period: left for later
  os->window->lastPresent -= 500000;
  vkosFlushDisplay(os);
  EXPECT_FALSE(os->window->dirty);
}

TEST_F(Windows, AFullScreenShowsItsModeCentredOnBlackAndReportsItsSize) {
  const int32_t desktopWidth = vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_WIDTH);
  const int32_t desktopHeight = vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_HEIGHT);
  ASSERT_GT(desktopWidth, 100);
  // The third argument is passed through as shown. Only the second mode counts in what follows.
  ASSERT_EQ(vkosSwitchScreenMode(64, 32, 32), 0);
  ASSERT_EQ(vkosSwitchScreenMode(80, 40, 32), 0);  // a second switch
  EXPECT_EQ(vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_WIDTH), 80);
  EXPECT_EQ(vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_HEIGHT), 40);
  int32_t area[4];
  vkosGetUsableScreenArea(area);
  // area[2] and area[3] are the usable width and height, which follow the mode.
  EXPECT_EQ(area[2], 80);
  EXPECT_EQ(area[3], 40);

  vkOSDisplay* os = Open(0, 0, 80, 40);
  // A window the size of the mode opens full screen on a surface at least as wide as the desktop.
  ASSERT_TRUE(os->window->fullScreen);
  vkosFillRectOnWindow(os, 0, 0, 80, 40, kRed);
  SDL_Surface* surface = SDL_GetWindowSurface(os->window->window);
  ASSERT_GE(surface->w, desktopWidth);
  auto pixel = [&](int x, int y) {
    // Reads 4 bytes per pixel through the surface's pitch and masks off the fourth byte.
    return *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * 4) & 0xFFFFFF;
  };
  // The mode is centred: a desktop 1024 wide would put the left edge at (1024 - 80) / 2 = 472.
  const int left = (desktopWidth - 80) / 2, top = (desktopHeight - 40) / 2;
  EXPECT_EQ(pixel(left, top), kRed);
  EXPECT_EQ(pixel(left + 79, top + 39), kRed);
  EXPECT_EQ(pixel(left - 1, top), 0u);
  EXPECT_EQ(pixel(left, top + 40), 0u);
  std::vector<uint32_t> grab;
  // A grab is in the mode's coordinates, so (0, 0)–(79, 39) is all red.
  ASSERT_TRUE(vkosGrabScreen(0, 0, 80, 40, &grab));
  for (uint32_t p : grab) ASSERT_EQ(p, kRed);

  vkosCloseWindow(os);
  // Restoring goes back to the size read at the start, not to the 64 x 32 mode.
  vkosRestoreScreenMode();  // back to the desktop, not the first mode
  EXPECT_EQ(vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_WIDTH), desktopWidth);
  EXPECT_EQ(vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_HEIGHT), desktopHeight);
}

TEST_F(Windows, AGrabComposesTheOpenWindowsInTheirOrder) {
  vkOSDisplay* below = Open(10, 10, 20, 20);
  vkOSDisplay* above = Open(20, 20, 20, 20);
  vkosFillRectOnWindow(below, 0, 0, 20, 20, kRed);
  vkosFillRectOnWindow(above, 0, 0, 20, 20, kBlue);
  std::vector<uint32_t> grab;
  ASSERT_TRUE(vkosGrabScreen(5, 5, 40, 40, &grab));
  // Maps screen coordinates to the 40 x 40 grab, whose origin is (5, 5).
  auto at = [&](int x, int y) { return grab[size_t((y - 5) * 40 + (x - 5))]; };
  EXPECT_EQ(at(5, 5), 0u);
  EXPECT_EQ(at(10, 10), kRed);
  // (29, 19) is inside below (10..29) but above the upper window, which starts at y 20, so it is
  // red.
  EXPECT_EQ(at(29, 19), kRed);
  EXPECT_EQ(at(25, 25), kBlue);  // where they overlap the upper one shows
  EXPECT_EQ(at(39, 39), kBlue);
  // (44, 44) is the grab's last pixel and lies beyond both windows.
  EXPECT_EQ(at(44, 44), 0u);
  // Activating reorders the windows, so the overlap now shows red.
  vkosActivateWindow(below);  // now on top
  ASSERT_TRUE(vkosGrabScreen(5, 5, 40, 40, &grab));
  EXPECT_EQ(at(25, 25), kRed);
  // A grab of zero width fails.
  EXPECT_FALSE(vkosGrabScreen(0, 0, 0, 10, &grab));
}

}  // namespace

namespace {

// Events the window system queues for a window reach the input queue
// through the pump, named by the window's display.
TEST_F(Windows, ThePumpHandsAWindowsEventsToTheQueue) {
  vkOSDisplay* os = Open(0, 0, 16, 16);
  // The address is only compared, never followed, so the record's own address serves as the
  // display.
  vkDisplay* display = reinterpret_cast<vkDisplay*>(os);  // any address names the display
  os->display = display;
  // Clears the queue so the first event found is the pushed click.
  RemoveEvents(-1, true);
  SDL_Event click{};
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.windowID = os->window->windowId;
  click.button.button = SDL_BUTTON_RIGHT;
  click.button.x = 3;
  click.button.y = 4;
  ASSERT_EQ(SDL_PushEvent(&click), 1);
  vkEventInfo info;
  // Pumps up to 100 times until an event arrives, zeroing lastPump before each call as Settle does
  // in the Xvfb tests.
  for (int i = 0; i < 100 && GetEvent(0, info, false) == 0; i++) {
    gPlatform.lastPump = 0;
    vkosPumpEvents(nullptr);
  }
  ASSERT_EQ(GetEvent(0, info, false), 1u);
  EXPECT_EQ(info.type, uint32_t(EVENT_RIGHTMOUSE));
  EXPECT_EQ(info.display, display);
  // The click's coordinates come back unchanged: the window sits at (0, 0) with no margins.
  EXPECT_EQ(info.x, 3);
  EXPECT_EQ(info.y, 4);
  EXPECT_EQ(info.down, 1);
  // Leaves the queue empty for the tests after this one.
  RemoveEvents(-1, true);
}

}  // namespace
