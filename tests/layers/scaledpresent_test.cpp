// Presenting rectangles on an auto-scaled display, whose window shows the
// picture stretched: every path that presents a rectangle (the picture's
// own refresh, the layers' refresh and their rectangle lists, a brush shown,
// a box, a line and a point drawn) writes only the window pixels that show
// that rectangle, each as the whole stretched picture has it, at twice the
// size, at fractional scales up and down and between letterbox margins.
// Windows on SDL's offscreen driver, read back from the window's surface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/argcheck.h"
#include "engine/vmapi.h"
#include "graphics/bgpics.h"
#include "graphics/brushes.h"
#include "graphics/displays.h"
#include "graphics/drawlib.h"
#include "graphics/graphicslib.h"
#include "graphics/graphicsstate.h"
#include "graphics/present.h"
#include "layers/layers.h"
#include "pixel/bitmap.h"
#include "platform/vkos.h"
#include "platform/vkos_display.h"
#include "platform/vkos_events.h"
#include "runtime/eventlib.h"
#include "../runtime/support/libcall.h"

namespace {

using vktest::Arg;
using Pixels = std::vector<uint32_t>;

constexpr int32_t kW = 64, kH = 48;

int OpenLibraries(vkState* L) {
  if (int rc = OpenGraphicsLibrary(L)) return rc;
  if (int rc = OpenEventLibrary(L)) return rc;
  if (int rc = OpenDisplayLibrary(L)) return rc;
  if (int rc = OpenBGPicLibrary(L)) return rc;
  if (int rc = OpenBrushLibrary(L)) return rc;
  if (int rc = OpenDrawLibrary(L)) return rc;
  return OpenLayersLibrary(L);
}

// Every pixel of the picture and the brush differs from its neighbours.
uint32_t PicturePixel(int32_t x, int32_t y) { return uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | 0x40; }
uint32_t BrushPixel(int32_t x, int32_t y) { return 0xF00000u | uint32_t(x * 16) << 8 | uint32_t(y * 16); }

// The size the window stretches the 64 x 48 picture to.
struct Scale {
  const char* name;
  int32_t width, height;
  bool keepProportions;
};
const Scale kScales[] = {
    {"twice", 128, 96, false},
    {"fractional", 100, 70, false},
    {"smaller", 48, 37, false},
    {"letterboxed", 150, 72, true},
};

class ScaledPresent : public vktest::LibraryTest {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_EQ(vkosInit(), 0);
    OpenLibrary(OpenLibraries);
  }
  void TearDown() override {
    CloseAllDisplays(L);
    FreeAllBrushes(L);
    FreeAllBGPics(L);
    vktest::LibraryTest::TearDown();
    L = nullptr;
    vkosExit();
  }
  vkGraphicsState& gs() { return GraphicsState(L); }
  vkDisplay* display() { return gs().CurrentDisplay; }

  // An open display showing the patterned picture stretched to [scale],
  // layers on or off, and brush 1 (6 x 5) to show.
  void MakeDisplay(const Scale& scale, bool layers) {
    ASSERT_EQ(Call("CreateBGPic", {1, kW, kH}), "");
    vkBGPic* pic = nullptr;
    ASSERT_EQ(FindBGPic(gs(), vkObjectId{1, nullptr}, &pic, 0), 0);
    for (int32_t y = 0; y < kH; y++)
      for (int32_t x = 0; x < kW; x++) WriteBitMapPixel(pic->bitmap, x, y, PicturePixel(x, y));
    vmPushString(L, "options");
    vmNewTable(L);
    SetFieldInt(L, "bgpic", 1);
    SetFieldInt(L, "scalemode", 1);
    SetFieldInt(L, "scalewidth", scale.width);
    SetFieldInt(L, "scaleheight", scale.height);
    if (scale.keepProportions) SetFieldInt(L, "keepproportions", 1);
    vmSetTable(L, VK_GLOBALSINDEX);
    ASSERT_EQ(Call("CreateDisplay", {1, Arg::global("options")}), "");
    ASSERT_EQ(Call("OpenDisplay", {1}), "");
    ASSERT_NE(display(), nullptr);
    ASSERT_NE(display()->os, nullptr);
    vkosSetOption(L, VKOS_OPTION_FRAMERATE, -1);
    ASSERT_EQ(Call("CreateBrush", {1, 6, 5}), "");
    vkBrush* brush = nullptr;
    ASSERT_EQ(FindBrush(gs(), vkObjectId{1, nullptr}, &brush, 0), 0);
    for (int32_t y = 0; y < 5; y++)
      for (int32_t x = 0; x < 6; x++) WriteBitMapPixel(brush->bitmap.get(), x, y, BrushPixel(x, y));
    if (layers) {
      ASSERT_EQ(Call("EnableLayers", {}), "");
      ASSERT_EQ(Call("DisplayBrush", {1, 30, 20}), "");  // one layer under what is presented
    }
  }
  Pixels Window() {
    Pixels out;
    EXPECT_TRUE(vkosReadWindow(display()->os, &out));
    for (uint32_t& p : out) p &= 0xFFFFFF;
    return out;
  }
  // Paints the whole window black, margins and all.
  void Blacken() { vkosFillRectOnWindow(display()->os, -10000, -10000, 20000, 20000, 0); }
  // The whole picture presented again, as the window asks for it.
  Pixels WholePresent() {
    RedrawDisplay(gs(), display(), 0);
    return Window();
  }
  // Whether window pixel (wx, wy) shows a picture pixel inside the rectangle:
  // window column c of the stretch shows picture column c * 64 / scaled width.
  bool Shows(int32_t wx, int32_t wy, int32_t x, int32_t y, int32_t w, int32_t h) {
    const vkDisplay* d = display();
    const int32_t c = wx - d->marginLeft, r = wy - d->marginTop;
    if (c < 0 || r < 0 || c >= d->scaledWidth || r >= d->scaledHeight) return false;
    const int32_t px = c * kW / d->scaledWidth, py = r * kH / d->scaledHeight;
    return px >= x && px < x + w && py >= y && py < y + h;
  }
};

// One way a rectangle reaches the window, and the rectangle of the picture
// it presents.
struct Presenter {
  const char* name;
  bool layers;
  int32_t x, y, width, height;
  std::function<void()> present;
};

TEST_F(ScaledPresent, EachPresentWritesOnlyItsRectanglesPartOfTheStretchedPicture) {
  const Presenter presenters[] = {
      {"the picture's refresh", false, 10, 7, 9, 5,
       [this] { RefreshRectNow(gs(), display(), 10, 7, 9, 5); }},
      {"the layers' refresh", true, 27, 18, 11, 9, [this] { RefreshRectNow(gs(), 27, 18, 11, 9); }},
      {"a refresh over the picture's corner", true, 57, 43, 20, 20,
       [this] { RefreshRectNow(gs(), 57, 43, 20, 20); }},
      {"a brush shown", false, 21, 13, 6, 5,
       [this] { EXPECT_EQ(Call("DisplayBrush", {1, 21, 13}), ""); }},
      {"a box filled", false, 5, 30, 11, 7,
       [this] {
         EXPECT_EQ(Call("SetFillStyle", {1}), "");
         EXPECT_EQ(Call("Box", {5, 30, 11, 7, 0x00FF00}), "");
       }},
      {"a box framed", false, 40, 3, 13, 9,
       [this] {
         EXPECT_EQ(Call("SetFillStyle", {0}), "");
         EXPECT_EQ(Call("Box", {40, 3, 13, 9, 0xFFFF00}), "");
       }},
      {"a line", false, 3, 40, 18, 5, [this] { EXPECT_EQ(Call("Line", {20, 44, 3, 40, 0xFF00FF}), ""); }},
      {"a point", false, 33, 9, 1, 1, [this] { EXPECT_EQ(Call("Plot", {33, 9, 0xFFFFFF}), ""); }},
  };
  for (const Scale& scale : kScales)
    for (const Presenter& p : presenters) {
      SCOPED_TRACE(std::string(scale.name) + ", " + p.name);
      MakeDisplay(scale, p.layers);
      Blacken();
      p.present();
      const Pixels seen = Window();
      const Pixels whole = WholePresent();
      const int32_t ww = display()->os->width, wh = display()->os->height;
      ASSERT_EQ(seen.size(), size_t(ww) * size_t(wh));
      int32_t shown = 0;
      for (int32_t wy = 0; wy < wh; wy++)
        for (int32_t wx = 0; wx < ww; wx++) {
          const size_t at = size_t(wy) * size_t(ww) + size_t(wx);
          const bool inside = Shows(wx, wy, p.x, p.y, p.width, p.height);
          shown += inside;
          ASSERT_EQ(seen[at], inside ? whole[at] : 0u) << "window pixel " << wx << "," << wy;
        }
      EXPECT_GT(shown, 0);
      CloseAllDisplays(L);
      FreeAllBrushes(L);
      FreeAllBGPics(L);
    }
}

// Rectangles that cover the picture, presented as a list (merged in pairs
// when few, by 64-pixel cells when many), leave the window as one present
// of the whole picture does.
TEST_F(ScaledPresent, RectangleListsCoveringThePictureLeaveTheWholePresent) {
  struct Tiling {
    const char* name;
    int32_t width, height;  // of each rectangle; the last of a row or column is cut
  };
  const Tiling tilings[] = {{"a few", 14, 12}, {"many", 3, 2}};
  for (const Scale& scale : kScales)
    for (const Tiling& tiling : tilings) {
      SCOPED_TRACE(std::string(scale.name) + ", " + tiling.name);
      MakeDisplay(scale, true);
      const Pixels whole = WholePresent();
      vkRectList list;
      for (int32_t y = 0; y < kH; y += tiling.height)
        for (int32_t x = 0; x < kW; x += tiling.width) AppendRect(list, x, y, tiling.width, tiling.height);
      Blacken();
      FlushRectList(gs(), list);
      EXPECT_EQ(Window(), whole);
      CloseAllDisplays(L);
      FreeAllBrushes(L);
      FreeAllBGPics(L);
    }
}

}  // namespace
