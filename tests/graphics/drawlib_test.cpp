// The draw library: its commands' arguments and errors as scripts call them,
// the draw style they keep, exact pixels of small shapes on a display
// without a window, anti-aliased coverage against the shape's area, the
// direct paths against the general one, and a seeded sweep of wild shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../runtime/support/libcall.h"
#include "engine/vmapi.h"
#include "graphics/bgpics.h"
#include "graphics/brushes.h"
#include "graphics/drawlib.h"
#include "graphics/graphicslib.h"
#include "graphics/outputtargets.h"
#include "graphics/services.h"
#include "graphics/shapes.h"
#include "pixel/blit.h"

namespace {

using vktest::Arg;
using Pixels = std::vector<uint32_t>;

constexpr uint32_t kGround = 0x000000;

// Builds a display in memory with no window. The fixture's own picture is shown on it, and the
// picture's bitmap is the back buffer, so anything a command draws into the current picture can be
// read back through At, Read and Where. The display and the picture are members rather than heap
// objects, and TearDown undoes every link SetUp makes to them.
class DrawTest : public vktest::LibraryTest {
 public:
  // Many expected pixels depend on this 64 by 48 size. For example, a box at 62,46 keeps only 2 by
  // 2 pixels, and ReadPixel at x = kW is already outside.
  static constexpr int32_t kW = 64, kH = 48;

 protected:
  // The library is opened first because gs() reaches the graphics state through L.
  void SetUp() override {
    OpenLibrary(OpenDrawLibrary);
    back.reset(AllocArgbBitMap(kW, kH));
    screen.reset(AllocArgbBitMap(kW, kH));
    // Both buffers start as kGround, so every pixel that differs afterwards comes from the command
    // under test.
    FillBitMapRect(back.get(), kGround, 0, 0, kW, kH);
    FillBitMapRect(screen.get(), kGround, 0, 0, kW, kH);
    picture.width = picture.scaledWidth = kW;
    picture.height = picture.scaledHeight = kH;
    // The picture draws straight into the back buffer, which is the bitmap that At reads.
    picture.bitmap = back.get();
    display.bgpic = &picture;
    display.width = kW, display.height = kH;
    display.backBuffer = back.get();
    display.screenBuffer = screen.get();
    // The list is handed a vkDisplayPtr to a member. TearDown releases that pointer instead of
    // letting the list free it.
    gs().DisplayList.Insert(vkDisplayPtr(&display));
    gs().CurrentDisplay = &display;
    gs().CurrentBGPic = &picture;
  }
  void TearDown() override {
    // The active clip is cleared first because tests point it at their own local regions, which
    // are gone by the time TearDown runs.
    picture.activeClip = nullptr;
    FreeOutputTargets(&display);
    // release() lets go of the pointer without deleting the member display. Clear then leaves the
    // list empty for the base TearDown.
    for (vkDisplayPtr& d : gs().DisplayList) (void)d.release();
    gs().DisplayList.Clear();
    gs().CurrentDisplay = nullptr;
    gs().CurrentBGPic = nullptr;
    vktest::LibraryTest::TearDown();
  }
  vkGraphicsState& gs() { return GraphicsState(L); }
  vkDrawState& state() { return DrawLib(gs()).state; }
  // The mask drops the alpha byte, so results compare as plain 0xRRGGBB colours such as kGround.
  uint32_t At(int32_t x, int32_t y) { return ReadBitMapPixel(back.get(), x, y) & 0xFFFFFF; }
  // Pixels are read row by row, so index y * kW + x holds pixel (x, y), and two reads can be
  // compared whole.
  Pixels Read() {
    Pixels out;
    for (int32_t y = 0; y < kH; y++)
      for (int32_t x = 0; x < kW; x++) out.push_back(At(x, y));
    return out;
  }
  void Clear() { FillBitMapRect(back.get(), kGround, 0, 0, kW, kH); }
  // Makes the global [name] an array of numbers from index 0.
  void SetArray(const char* name, const std::vector<double>& values) {
    // The name is pushed below the new table so that the final vmSetTable on the globals index
    // stores the table under that name. Each vmSetTable(L, -3) inside the loop pops one key and
    // value into the table.
    vmPushString(L, name);
    vmNewTable(L);
    for (size_t i = 0; i < values.size(); i++) {
      // Keys are the numbers 0, 1, 2 and so on. The point tables that Polygon and ReadVertexTable
      // read therefore start at index 0.
      vmPushNumber(L, double(i));
      vmPushNumber(L, values[i]);
      vmSetTable(L, -3);
    }
    vmSetTable(L, VK_GLOBALSINDEX);
  }
  // The pixels of colour [c] as a set of "x,y".
  std::vector<std::pair<int, int>> Where(uint32_t c) {
    // The scan runs by y and then by x, so the list comes out sorted that way. The small-shape
    // test sorts its expected pixels in the same order before comparing.
    std::vector<std::pair<int, int>> out;
    for (int32_t y = 0; y < kH; y++)
      for (int32_t x = 0; x < kW; x++)
        if (At(x, y) == c) out.push_back({x, y});
    return out;
  }

  vkDisplay display;
  vkBGPic picture;
  vkBitMapPtr back, screen;
};

TEST_F(DrawTest, ArgumentsAndErrorsAsScriptsSeeThem) {
  // "tri" holds three points as six numbers, while "bad" holds an odd count of three numbers, and
  // Polygon rejects it with its own error.
  SetArray("tri", {0, 0, 10, 0, 0, 10});
  SetArray("bad", {0, 0, 10});
  RunCases({
      {"Box", {1, 1, 0, 5, 0xFF0000}, "error 1055"},
      {"Box", {1, 1, 5}, "error 1014"},
      {"Box", {1, 1, 5, 5, 0xFF0000, 0, 0, 1}, "error 1193"},
      {"Ellipse", {10, 10, 0, 3}, "error 1055"},
      {"Circle", {10, 10, -2}, "error 1055"},
      {"Arc", {10, 10, 5, 5, -1, 90}, "error 1055"},
      {"Arc", {10, 10, 5, 5, 90, 90, 0xFF0000}, ""},
      {"Polygon", {0, 0, Arg::global("tri"), 1000, 0xFF0000}, "error 1055"},
      {"Polygon", {0, 0, Arg::global("tri"), 1, 0xFF0000}, "error 1055"},
      {"Polygon", {0, 0, 5, 3, 0xFF0000}, "error 1140"},
      {"Polygon", {0, 0, Arg::global("bad"), 3, 0xFF0000}, "error 1189"},
      {"Polygon", {0, 0, Arg::global("tri"), 2, 0xFF0000}, ""},
      {"SetFillStyle", {7}, "error 1055"},
      {"SetFormStyle", {16, 1}, "error 1193"},
      {"ReadPixel", {-1, 0}, "error 1168"},
      {"ReadPixel", {kW, 0}, "error 1168"},
      {"ReadPixel", {0, 40}, "0"},
      {"Plot", {3, 4, 0x123456}, ""},
      {"ReadPixel", {3, 4}, std::to_string(0x123456)},
      {"Plot", {-5, 4, 0x123456}, ""},
      {"Line", {-100, 0, -50, 10, 0xFFFFFF}, ""},
      // A gradient over a shape too large for any work bitmap.
      {"SetFillStyle", {2, 0, 0xFF0000, 0x0000FF}, ""},
      {"Box", {-15000, 0, 40000, 10}, "error 1000"},
      {"SetFillStyle", {1}, ""},
  });
  // Once layers are switched on, Plot is refused with an error instead of drawing into the
  // picture.
  display.layersOn = 1;
  EXPECT_EQ(Call("Plot", {1, 1, 0xFFFFFF}), "error 1271");
}

TEST_F(DrawTest, StyleCommandsKeepTheirRanges) {
  EXPECT_EQ(state().formStyle, 1);
  EXPECT_EQ(state().edgeColor, 0x0093DDu);
  // A shadow size of 0 is stored as 1.
  ASSERT_EQ(Call("SetFormStyle", {32, 0x112233, 0}), "");
  EXPECT_EQ(state().shadowSize, 1);
  EXPECT_EQ(state().shadowColor, 0x112233u);
  // A size of 100 is held at 64, and direction 9 leaves the direction at 3.
  ASSERT_EQ(Call("SetFormStyle", {32, 0x112233, 100, 9}), "");
  EXPECT_EQ(state().shadowSize, 64);
  EXPECT_EQ(state().shadowDir, 3);
  ASSERT_EQ(Call("SetFormStyle", {64, 0x445566, 3}), "");
  EXPECT_EQ(state().edgeSize, 3);
  ASSERT_EQ(Call("SetFormStyle", {16}), "");
  // Flags from successive SetFormStyle calls add up: 1 | 16 | 32 | 64 is 113.
  EXPECT_EQ(state().formStyle, 1 | 16 | 32 | 64);
  // The state is copied before the failing call, so the check after it shows that the refused call
  // left formStyle unchanged.
  const vkDrawState before = state();
  EXPECT_EQ(Call("SetFormStyle", {16, 5}), "error 1193");
  EXPECT_EQ(state().formStyle, before.formStyle);
  // Style 3 leaves only the plain flag 1 set.
  ASSERT_EQ(Call("SetFormStyle", {3}), "");
  EXPECT_EQ(state().formStyle, 1);
  // An outline thickness of 0 is stored as 1.
  ASSERT_EQ(Call("SetFillStyle", {0, 0}), "");
  EXPECT_EQ(state().outlineThickness, 1);
  ASSERT_EQ(Call("SetFillStyle", {2, 1, 0xFF0000, 0x0000FF, 45}), "");
  EXPECT_EQ(state().fillStyle, 2);
  EXPECT_EQ(state().gradientStart, 0xFF0000u);
  EXPECT_EQ(state().gradientAngle, 45);
  // Fill style 3 takes a brush number and two offsets; here those are brush 7 with offsets 2 and
  // 3.
  ASSERT_EQ(Call("SetFillStyle", {3, 7, 2, 3}), "");
  EXPECT_EQ(state().texture.number, 7);
  EXPECT_EQ(state().textureY, 3);
  // An unknown style keeps the old one.
  EXPECT_EQ(Call("SetFillStyle", {9}), "error 1055");
  EXPECT_EQ(state().fillStyle, 3);
}

// Small shapes and the pixels they set.
TEST_F(DrawTest, SmallShapesSetExactlyTheirPixels) {
  // An orange used only by the shape under test, so Where(c) lists that shape's pixels and nothing
  // else.
  constexpr uint32_t c = 0xFF8000;
  struct Case {
    const char* name;
    std::vector<Arg> setup;  // SetFillStyle arguments
    const char* command;
    std::vector<Arg> args;
    std::vector<std::pair<int, int>> pixels;  // every pixel of colour c
  };
  // Gives every pixel of a w by h rectangle whose top-left is at (x, y). For example, rect(2, 3,
  // 5, 4) runs over x 2 to 6 and y 3 to 6.
  auto rect = [](int x, int y, int w, int h) {
    std::vector<std::pair<int, int>> out;
    for (int j = y; j < y + h; j++)
      for (int i = x; i < x + w; i++) out.push_back({i, j});
    return out;
  };
  // Keeps only the border pixels of rect. For frame(2, 3, 5, 4), that is 20 pixels less the 3 by 2
  // inside, which leaves 14.
  auto frame = [&](int x, int y, int w, int h) {
    std::vector<std::pair<int, int>> out;
    for (auto p : rect(x, y, w, h))
      if (p.first == x || p.second == y || p.first == x + w - 1 || p.second == y + h - 1) out.push_back(p);
    return out;
  };
  // The corners run from 0 to 4 and from 0 to 3 inclusive. Drawn at 10,20 they fill rect(10, 20,
  // 5, 4), so a polygon covers both of its end coordinates.
  SetArray("square", {0, 0, 4, 0, 4, 3, 0, 3});
  const std::vector<Case> cases = {
      {"filled box", {1}, "Box", {2, 3, 5, 4, c}, rect(2, 3, 5, 4)},
      {"box frame", {0}, "Box", {2, 3, 5, 4, c}, frame(2, 3, 5, 4)},
      {"box cut at the top-left", {1}, "Box", {-10, -10, 13, 12, c}, rect(0, 0, 3, 2)},
      {"box cut at the bottom-right", {1}, "Box", {62, 46, 10, 10, c}, rect(62, 46, 2, 2)},
      {"one-pixel line", {1}, "Line", {5, 5, 5, 5, c}, {{5, 5}}},
      {"level line", {1}, "Line", {3, 2, 8, 2, c}, rect(3, 2, 6, 1)},
      {"shallow line", {1}, "Line", {1, 1, 6, 3, c}, {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}}},
      {"reversed shallow line", {1}, "Line", {6, 3, 1, 1, c}, {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}}},
      {"line from far outside", {1}, "Line", {-1000000, 4, 3, 4, c}, rect(0, 4, 4, 1)},
      {"polygon square", {1}, "Polygon", {10, 20, Arg::global("square"), 4, c}, rect(10, 20, 5, 4)},
      {"circle of radius 2", {1}, "Circle", {10, 10, 2, c}, {{12, 10}, {11, 11}, {12, 11}, {13, 11}, {10, 12},
                                                             {11, 12}, {12, 12}, {13, 12}, {14, 12}, {11, 13},
                                                             {12, 13}, {13, 13}, {12, 14}}},
  };
  // Cases such as the box at -10,-10 of size 13 by 12 end at x 2 and y 1, which leaves rect(0, 0,
  // 3, 2). Circle's first two arguments place the top-left of its bounding box, so radius 2 at
  // 10,10 is centred on 12,12.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case starts from a cleared buffer, so pixels left by an earlier case cannot match.
    Clear();
    ASSERT_EQ(Call("SetFillStyle", k.setup), "");
    ASSERT_EQ(Call(k.command, k.args), "");
    auto expected = k.pixels;
    // The expected pixels are sorted by y and then x to match Where's scan order. Vector equality
    // then demands exactly these pixels and no others.
    std::sort(expected.begin(), expected.end(), [](auto a, auto b) { return std::tie(a.second, a.first) < std::tie(b.second, b.first); });
    EXPECT_EQ(Where(c), expected);
  }
}

// A filled arc is a pie through the centre. Script angles start at +x and
// grow clockwise on screen; without the clockwise flag the pie runs the
// other way round from the start to the end angle.
TEST_F(DrawTest, ArcsCoverTheirQuartersInBothDirections) {
  // The arc's colour, counted by Where to find which quarters it filled.
  constexpr uint32_t c = 0x40C0FF;
  // One bit for each quarter of the disc. The same values index count, which is why count has 16
  // entries.
  enum : int { LR = 1, LL = 2, UL = 4, UR = 8 };
  // An options table with clockwise set to 0. The case that passes it must give the same quarters
  // as passing 0 directly.
  vmPushString(L, "counter");
  vmNewTable(L);
  SetFieldInt(L, "clockwise", 0);
  vmSetTable(L, VK_GLOBALSINDEX);
  struct Case {
    int start, end;
    Arg direction;  // the clockwise argument or an options table
    int quarters;
  };
  const Case cases[] = {
      {0, 90, 1, LR},
      {0, 90, 0, UR | UL | LL},
      {0, 90, Arg::global("counter"), UR | UL | LL},
      {90, 0, 1, LL | UL | UR},  // start above end
      {90, 0, 0, LR},
      {180, 270, 1, UL},
      {180, 270, 0, LL | LR | UR},
      {270, 450, 1, UR | LR},
      {270, 450, 0, UL | LL},
      {360, 90, 1, LR},
      {360, 90, 0, UR | UL | LL},
      {0, 720, 1, LR | LL | UL | UR},
  };
  ASSERT_EQ(Call("SetFillStyle", {1}), "");
  // Arc takes the top-left of its box, so the call passes cx - r and cy - r. The pie then spans 2
  // to 42 around the centre (22, 22). For example, clockwise from 0 to 90 turns from +x down
  // toward +y on screen, which is the lower-right quarter.
  constexpr int cx = 22, cy = 22, r = 20;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.start << " to " << k.end);
    Clear();
    ASSERT_EQ(Call("Arc", {cx - r, cy - r, r, r, k.start, k.end, c, k.direction}), "");
    // Pixels of each quarter, leaving out the rows and columns beside the axes.
    int count[16] = {};
    for (auto [x, y] : Where(c)) {
      // Pixels within 1 of either axis are skipped, so rounding along the dividing rows and
      // columns is never counted in a quarter.
      if (std::abs(x - cx) <= 1 || std::abs(y - cy) <= 1) continue;
      // y > cy means below the centre, because screen y grows downward.
      count[y > cy ? (x > cx ? LR : LL) : (x > cx ? UR : UL)]++;
    }
    // A quarter disc of radius 20 has about 314 pixels. Losing roughly 40 to the skipped axis rows
    // still leaves more than 250.
    for (int q : {LR, LL, UL, UR}) {
      SCOPED_TRACE(q);
      if (k.quarters & q)
        EXPECT_GT(count[q], 250);  // a quarter disc of radius 20 less the axis rows
      else
        EXPECT_EQ(count[q], 0);
    }
  }
}

// Lines through the general path keep the pen's widths; thickness and
// rotation act as the commands say.
TEST_F(DrawTest, ThickAndRotatedLines) {
  constexpr uint32_t c = 0xFFFFFF;
  // 45 degrees, thickness 5: every row has a span of 7.
  ASSERT_EQ(Call("Line", {10, 10, 30, 30, c, 5}), "");
  // The line from 10,10 to 30,30 crosses 21 rows. At thickness 5 it must set more than 21 times 5
  // pixels.
  size_t count = Where(c).size();
  EXPECT_GT(count, 21u * 5);
  Clear();
  // Rotated by 90 degrees the line keeps its thickness of 3.
  // Rotated by 90 degrees about its top-left the line is the one from
  // there to (20, 30) or (40, 10), still 3 thick.
  ASSERT_EQ(Call("Line", {30, 20, 40, 30, c, 3, 450}), "");
  // A rotation of 450 is 90 after a full turn. The two comparison lines cover both senses in which
  // that quarter turn could fall.
  const Pixels rotated = Read();
  Clear();
  ASSERT_EQ(Call("Line", {30, 20, 20, 30, c, 3}), "");
  const Pixels left = Read();
  Clear();
  ASSERT_EQ(Call("Line", {30, 20, 40, 10, c, 3}), "");
  EXPECT_TRUE(rotated == left || rotated == Read());
  // The rotated line spans 11 rows, with at least 2 pixels in each.
  EXPECT_GT(std::count(rotated.begin(), rotated.end(), c), 2 * 11);
  Clear();
  // Thickness 0 draws 1, 100 draws 64.
  ASSERT_EQ(Call("Line", {0, 20, 63, 20, c, 0}), "");
  // Thickness 0 is drawn 1 pixel wide, which gives one full row of 64.
  EXPECT_EQ(Where(c).size(), 64u);
  Clear();
  // Thickness 100 is held at 64. Centred on row 24, that covers all 48 rows, so every pixel of the
  // display is set.
  ASSERT_EQ(Call("Line", {0, 24, 63, 24, c, 100}), "");
  EXPECT_EQ(Where(c).size(), 64u * 48u);
}

TEST_F(DrawTest, EdgeShadowAndTransparency) {
  ASSERT_EQ(Call("SetFillStyle", {1}), "");
  ASSERT_EQ(Call("SetFormStyle", {64, 0x00FF00, 2}), "");
  ASSERT_EQ(Call("SetFormStyle", {32, 0x0000FF, 3, 3}), "");
  ASSERT_EQ(Call("Box", {10, 10, 6, 4, 0xFF0000}), "");
  EXPECT_EQ(At(10, 10), 0xFF0000u);
  EXPECT_EQ(At(15, 13), 0xFF0000u);
  // The box covers 10 to 15 by 10 to 13. An edge of 2 grows it to 8 to 17 by 8 to 15, so 7,7 stays
  // ground.
  EXPECT_EQ(At(8, 8), 0x00FF00u);    // the edge, 2 around the box
  EXPECT_EQ(At(17, 15), 0x00FF00u);
  EXPECT_EQ(At(7, 7), kGround);
  // The shadow is the edged shape moved 3 right and 3 down, which is 11 to 20 by 11 to 18. Its
  // corner (20, 18) is blue, while (10, 16) and (21, 19) fall outside it.
  EXPECT_EQ(At(20, 18), 0x0000FFu);  // the shadow, 3 to the south-east
  EXPECT_EQ(At(11, 16), 0x0000FFu);
  EXPECT_EQ(At(10, 16), kGround);
  EXPECT_EQ(At(21, 19), kGround);

  // The same through the general shape path (a polygon of the box).
  SetArray("boxpts", {0, 0, 5, 0, 5, 3, 0, 3});
  // The box's pixels are kept before clearing. The polygon from 0,0 to 5,3 covers its end
  // coordinates, giving the same 6 by 4 area at 10,10.
  const Pixels viaBox = Read();
  Clear();
  ASSERT_EQ(Call("Polygon", {10, 10, Arg::global("boxpts"), 4, 0xFF0000}), "");
  EXPECT_EQ(Read(), viaBox);

  // A transparent colour blends with what is there, with and without
  // anti-aliasing.
  ASSERT_EQ(Call("SetFormStyle", {1}), "");
  // The first pass draws without anti-aliasing because of the SetFormStyle(1) above. The second
  // pass adds flag 16.
  for (int aa : {0, 1}) {
    SCOPED_TRACE(aa);
    FillBitMapRect(back.get(), 0x204060, 0, 0, kW, kH);
    if (aa) {
      ASSERT_EQ(Call("SetFormStyle", {16}), "");
    }
    // Radius 8 at 20,20 centres the circle on 28,28, so 28,20 is the top pixel of its centre
    // column. The colour's top byte is 0x80.
    ASSERT_EQ(Call("Circle", {20, 20, 8, 0x80FFFFFF}), "");
    const uint32_t p = At(28, 28 - 8);
    // The weight given to the drawn white. For the red channel d = 0x20 = 32, the expected value
    // is 32 + 223 * 127 / 255 = 143.
    const int32_t o = 255 - 0x80;
    for (int s : {0, 8, 16}) {
      const int32_t d = (0x204060 >> s) & 255, got = (p >> s) & 255;
      EXPECT_NEAR(got, d + (255 - d) * o / 255, 2) << s;
    }
  }
}

// Each shadow direction puts the shadow at its offset and widens the work
// area only across the direction.
TEST_F(DrawTest, ShadowsFallInTheirEightDirections) {
  constexpr int32_t s = 3;
  // Offsets for each direction: 0 is straight up, and each step turns an eighth clockwise.
  // Direction 3 is therefore south-east, as in the test above.
  const int32_t dx[8] = {0, s, s, s, 0, -s, -s, -s}, dy[8] = {-s, -s, 0, s, s, s, 0, -s};
  ASSERT_EQ(Call("SetFillStyle", {1}), "");
  for (int dir = 0; dir < 8; dir++) {
    SCOPED_TRACE(dir);
    Clear();
    // Form style 1 drops the flags left by the previous direction before the shadow is set again.
    ASSERT_EQ(Call("SetFormStyle", {1}), "");
    ASSERT_EQ(Call("SetFormStyle", {32, 0x0000FF, s, dir}), "");
    // Through the rectangle path and through the general path.
    for (const char* how : {"Box", "Polygon"}) {
      SCOPED_TRACE(how);
      Clear();
      // 0 to 9 by 0 to 5 inclusive is the same 10 by 6 area that the Box call fills.
      SetArray("boxpts", {0, 0, 9, 0, 9, 5, 0, 5});
      if (std::string(how) == "Box") {
        ASSERT_EQ(Call("Box", {20, 20, 10, 6, 0xFF0000}), "");
      }
      else ASSERT_EQ(Call("Polygon", {20, 20, Arg::global("boxpts"), 4, 0xFF0000}), "");
      // The scanned window reaches 10 pixels around the box, which is enough for a shadow offset
      // of 3 in any direction plus the ground around it.
      for (int32_t y = 10; y < 36; y++)
        for (int32_t x = 10; x < 40; x++) {
          const bool box = x >= 20 && x < 30 && y >= 20 && y < 26;
          const bool shadow = x >= 20 + dx[dir] && x < 30 + dx[dir] && y >= 20 + dy[dir] && y < 26 + dy[dir];
          // Where box and shadow overlap, the box colour is expected, because the shadow lies
          // behind the shape.
          const uint32_t want = box ? 0xFF0000 : shadow ? 0x0000FF : kGround;
          ASSERT_EQ(At(x, y), want) << x << "," << y;
        }
    }
  }
}

// Point tables read up to the first nil stop at 999 points.
TEST_F(DrawTest, VertexTablesReadTheirPoints) {
  std::vector<double> many;
  // 1000 points, or 2000 numbers, which is more than the 999 points the reader accepts, so it
  // returns kErrInternalLimit.
  for (int i = 0; i < 1000; i++) many.push_back(i % 7), many.push_back(i % 5);
  SetArray("many", many);
  // The points (5,7), (-2,9) and (4,-1) give a minimum of -2 and -1. Width is 5 - (-2) + 1 = 8,
  // height is 9 - (-1) + 1 = 11, and the first point moves to (7, 8).
  SetArray("three", {5, 7, -2, 9, 4, -1});
  std::vector<vkPoint> pts;
  int32_t w = 0, h = 0, mx = 0, my = 0;
  vmPushString(L, "many");
  vmGetTable(L, VK_GLOBALSINDEX);
  EXPECT_EQ(ReadVertexTable(L, vmGetTop(L), 0, &pts, &w, &h, &mx, &my), kErrInternalLimit);
  vmPushString(L, "three");
  vmGetTable(L, VK_GLOBALSINDEX);
  ASSERT_EQ(ReadVertexTable(L, vmGetTop(L), 0, &pts, &w, &h, &mx, &my), 0);
  // A fourth point repeats the first to close the outline.
  ASSERT_EQ(pts.size(), 4u);  // closed
  EXPECT_EQ(mx, -2);
  EXPECT_EQ(my, -1);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 11);
  EXPECT_EQ(pts[0].x, 7);
  EXPECT_EQ(pts[0].y, 8);
  EXPECT_EQ(pts[3].x, pts[0].x);
  // Both looked-up tables are popped, so later Calls start from an empty stack.
  vmSetTop(L, 0);
}

// Anti-aliased fills: full inside, empty away from the edge, and the sum
// of the coverage near the exact area.
TEST_F(DrawTest, AntiAliasedCoverageFollowsTheArea) {
  ASSERT_EQ(Call("SetFillStyle", {1}), "");
  ASSERT_EQ(Call("SetFormStyle", {16}), "");
  // Legs of 40 and 30 meet at 5,5. The slanted side from (45, 5) to (5, 35) is 50 long.
  SetArray("tri", {0, 0, 40, 0, 0, 30});
  ASSERT_EQ(Call("Polygon", {5, 5, Arg::global("tri"), 3, 0xFFFFFF}), "");
  double sum = 0;
  for (int32_t y = 0; y < kH; y++)
    for (int32_t x = 0; x < kW; x++) sum += (At(x, y) & 255) / 255.0;
  // The triangle through the pixel centres, plus half a pixel along its
  // sides for the pixels those centres stand for.
  const double area = 40.0 * 30.0 / 2 + (40 + 30 + 50) / 2.0;
  EXPECT_NEAR(sum, area, area * 0.04);
  // Well inside the triangle the coverage is full, and at 40,30, past the slanted side, it is
  // empty.
  EXPECT_EQ(At(10, 10), 0xFFFFFFu);
  EXPECT_EQ(At(40, 30), 0u);
  // Partial coverage only along the slanted side.
  int partial = 0;
  for (int32_t y = 0; y < kH; y++)
    for (int32_t x = 0; x < kW; x++) {
      const uint32_t v = At(x, y) & 255;
      if (v != 0 && v != 255) {
        partial++;
        // The distance to the slanted side 3(x-5) + 4(y-5) = 120, divided by 5, the length of (3,
        // 4). Every partly covered pixel must lie within 2 of one of the three sides.
        const double slanted = std::fabs(3.0 * (x - 5) + 4.0 * (y - 5) - 120.0) / 5.0;
        const double d = std::min({slanted, std::fabs(x - 5.0), std::fabs(y - 5.0)});
        EXPECT_LT(d, 2.0) << x << "," << y;
      }
    }
  // A 50-pixel slanted side crosses far more than 30 pixels, so an edge with no partial pixels
  // would fail here.
  EXPECT_GT(partial, 30);
}

// The direct display paths give what the general path gives through an
// all-set clip mask.
TEST_F(DrawTest, DirectPathsEqualTheGeneralPath) {
  // A region as large as the display, backed by a mask plane, so going through it should not
  // change which pixels are drawn.
  vkClipRegion region;
  region.x = 0, region.y = 0, region.width = kW, region.height = kH;
  region.mask.reset(AllocMaskPlane(kW, kH, true));
  FillMaskRect(region.mask.get(), 0, 0, kW, kH, 0);
  // The region reads its mask rows with the plane's own stride.
  region.maskBytesPerRow = region.mask->bytesPerRow;
  struct Case {
    int fill;
    const char* command;
    std::vector<Arg> args;
  };
  // Boxes and lines that run off the display, so cutting at the edges is compared as well.
  const std::vector<Case> cases = {
      {1, "Box", {-3, 5, 20, 9, 0x336699}},
      {0, "Box", {40, 30, 30, 9, 0x336699}},
      {1, "Line", {2, 40, 60, 3, 0xFFEE00}},
      {1, "Line", {-20, -7, 70, 50, 0xFFEE00}},
      {1, "Line", {50, 1, 48, 47, 0xFFEE00}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.command);
    ASSERT_EQ(Call("SetFillStyle", {k.fill}), "");
    Clear();
    // With no clip the commands take their direct paths; with the region set they go through the
    // general path.
    picture.activeClip = nullptr;
    ASSERT_EQ(Call(k.command, k.args), "");
    const Pixels direct = Read();
    Clear();
    picture.activeClip = &region;
    ASSERT_EQ(Call(k.command, k.args), "");
    EXPECT_EQ(Read(), direct);
    // The region is a local, so it must not stay linked to the picture past this loop.
    picture.activeClip = nullptr;
  }
}

// A clip rectangle bounds every path.
TEST_F(DrawTest, ClipRegionBoundsEveryShape) {
  vkClipRegion region;
  // Only x 10 to 29 and y 8 to 19 may change.
  region.x = 10, region.y = 8, region.width = 20, region.height = 12;
  picture.activeClip = &region;
  ASSERT_EQ(Call("SetFillStyle", {1}), "");
  ASSERT_EQ(Call("Box", {0, 0, 64, 48, 0xFF0000}), "");
  ASSERT_EQ(Call("Line", {0, 0, 63, 47, 0x00FF00, 1}), "");
  ASSERT_EQ(Call("Circle", {0, 0, 30, 0x0000FF}), "");
  for (int32_t y = 0; y < kH; y++)
    for (int32_t x = 0; x < kW; x++)
      if (x < 10 || x >= 30 || y < 8 || y >= 20) {
        ASSERT_EQ(At(x, y), kGround) << x << "," << y;
      }
  // The clip's own corner must be drawn into, so an empty result cannot pass.
  EXPECT_NE(At(10, 8), kGround);
  picture.activeClip = nullptr;
}

// Shapes much larger than the output render only what it shows.
TEST_F(DrawTest, HugeShapesDrawTheirVisiblePart) {
  ASSERT_EQ(Call("SetFillStyle", {1}), "");
  ASSERT_EQ(Call("SetFormStyle", {32, 0x0000FF, 5, 3}), "");
  // The box spans -1000 to 5000 with its centre at 2000,2000. The farthest display pixel is about
  // 2828 from the centre, under the radius of 3000, so all pixels turn red and the shadow stays
  // hidden.
  ASSERT_EQ(Call("Circle", {-1000, -1000, 3000, 0xFF0000}), "");
  EXPECT_EQ(Where(0xFF0000).size(), size_t(kW) * kH);
  Clear();
  // Only rows 10 to 14 show, across all 64 columns. The shadow, 5 down, fills rows 15 to 19, so
  // row 20 is still ground.
  ASSERT_EQ(Call("Box", {-100000, 10, 200000, 5, 0x00FF00}), "");
  EXPECT_EQ(Where(0x00FF00).size(), size_t(kW) * 5);
  EXPECT_EQ(At(0, 15), 0x0000FFu);  // its shadow, 5 below
  EXPECT_EQ(At(0, 19), 0x0000FFu);
  EXPECT_EQ(At(0, 20), kGround);
}

TEST_F(DrawTest, ClsRestoresThePicture) {
  vkBitMapPtr pic(AllocArgbBitMap(kW, kH));
  FillBitMapRect(pic.get(), 0x102030, 0, 0, kW, kH);
  // Cls restores from the picture's bitmap, and here that is a separate one filled with 0x102030.
  picture.bitmap = pic.get();
  ASSERT_EQ(Call("Box", {0, 0, 10, 10, 0xFFFFFF}), "");
  ASSERT_EQ(Call("Cls", {}), "");
  EXPECT_EQ(At(5, 5), 0x102030u);
  // pic is freed at the end of the test, so the picture must point back at the back buffer before
  // TearDown.
  picture.bitmap = back.get();
}

// Drawing into a selected brush and its mask: the same commands, the
// brush's planes.
class DrawIntoBrushTest : public DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    // The globals table is pushed before the brush and picture openers run. vmSetTop then empties
    // the stack for later Calls.
    vmPushValue(L, VK_GLOBALSINDEX);
    ASSERT_EQ(OpenBrushLibrary(L), 0);
    ASSERT_EQ(OpenBGPicLibrary(L), 0);
    vmSetTop(L, 0);
  }
  void TearDown() override {
    // Brushes are freed while the library state still exists, before the base TearDown.
    FreeAllBrushes(L);
    DrawTest::TearDown();
  }
  uint32_t BrushAt(int32_t x, int32_t y) {
    vkBrush* b = nullptr;
    // 0xDEAD matches no colour any check expects, so a missing brush fails the comparison instead
    // of crashing.
    if (FindBrush(gs(), vkObjectId{1, nullptr}, &b, 0) != 0) return 0xDEAD;
    return ReadBitMapPixel(b->bitmap.get(), x, y) & 0xFFFFFF;
  }
};

TEST_F(DrawIntoBrushTest, ShapesPixelsAndClearingReachTheBrush) {
  // Brush 1 is 20 by 10 and navy, so ReadPixel at x 20 is already outside it.
  ASSERT_EQ(Call("CreateBrush", {1, 20, 10, 0x000080}), "");
  ASSERT_EQ(Call("SelectBrush", {1}), "");
  ASSERT_EQ(Call("SetFillStyle", {1}), "");
  RunCases({
      {"Box", {-2, -2, 5, 5, 0xFF0000}, ""},
      {"Line", {0, 9, 19, 9, 0x00FF00}, ""},
      {"Line", {10, 0, 10, 9, 0xFFFFFF, 3}, ""},
      {"Plot", {19, 0, 0x123456}, ""},
      {"ReadPixel", {19, 0}, std::to_string(0x123456)},
      {"ReadPixel", {20, 0}, "error 1168"},
  });
  // The box at -2,-2 of size 5 covers 0 to 2, which leaves 3,3 navy.
  EXPECT_EQ(BrushAt(0, 0), 0xFF0000u);
  EXPECT_EQ(BrushAt(2, 2), 0xFF0000u);
  EXPECT_EQ(BrushAt(3, 3), 0x000080u);
  EXPECT_EQ(BrushAt(5, 9), 0x00FF00u);
  // The vertical line at x 10 with thickness 3 covers columns 9 to 11, and column 13 stays navy.
  EXPECT_EQ(BrushAt(9, 4), 0xFFFFFFu);
  EXPECT_EQ(BrushAt(11, 4), 0xFFFFFFu);
  EXPECT_EQ(BrushAt(13, 4), 0x000080u);
  // The display itself was not drawn into.
  EXPECT_EQ(At(0, 0), kGround);
  EXPECT_EQ(At(10, 4), kGround);
  // Cls with a colour fills the selected brush, up to its corner at 19,9.
  ASSERT_EQ(Call("Cls", {0x445566}), "");
  EXPECT_EQ(BrushAt(19, 9), 0x445566u);
  // After EndSelect, commands draw into the display again, and the brush keeps its cleared colour.
  ASSERT_EQ(Call("EndSelect", {}), "");
  EXPECT_EQ(Call("Box", {0, 0, 2, 2, 0xFF0000}), "");
  EXPECT_EQ(At(1, 1), 0xFF0000u);
  EXPECT_EQ(BrushAt(1, 1), 0x445566u);
}

TEST_F(DrawIntoBrushTest, AnAlphaChannelTargetReadsAndTakesOpacity) {
  ASSERT_EQ(Call("CreateBrush", {3, 20, 10, 0x000080}), "");
  // Brush 3's alpha channel becomes the target, so ReadPixel reads opacity from it.
  ASSERT_EQ(Call("SelectAlphaChannel", {3}), "");
  gs().settings.alphaIntensity = -1;
  RunCases({
      {"ReadPixel", {1, 1}, "255"},  // no alpha channel yet
      {"SetFillStyle", {1}, ""},
      {"Box", {0, 0, 4, 4, 0x40FFFFFF}, ""},
      {"ReadPixel", {19, 9}, "255"},
  });
  // The box drawn with alpha byte 0x40 changes the opacity read inside it. The corner at 19,9,
  // outside the box, still reads 255.
  const std::string inside = Call("ReadPixel", {1, 1});
  EXPECT_NE(inside, "255");
  ASSERT_EQ(Call("EndSelect", {}), "");
  // The setting lives in the shared graphics state and is put back here.
  gs().settings.alphaIntensity = 128;
}

TEST_F(DrawIntoBrushTest, ShapesCutAMaskByTheMaskMode) {
  ASSERT_EQ(Call("CreateBrush", {2, 20, 10, 0x000080}), "");
  ASSERT_EQ(Call("SelectMask", {2}), "");
  // Shapes drawn into the mask set their pixels to 0, while untouched pixels read 1.
  gs().settings.maskMode = 1;  // invisible
  ASSERT_EQ(Call("SetFillStyle", {1}), "");
  // The circle's box is 10 to 16 by 2 to 8, so 13,5 is its centre. The point 8,8 lies outside both
  // shapes.
  RunCases({
      {"Box", {0, 0, 4, 4, 0xFF0000}, ""},
      {"Circle", {10, 2, 3, 0xFF0000}, ""},
      {"ReadPixel", {1, 1}, "0"},
      {"ReadPixel", {13, 5}, "0"},
      {"ReadPixel", {8, 8}, "1"},
      {"ReadPixel", {19, 9}, "1"},
  });
  ASSERT_EQ(Call("EndSelect", {}), "");
  gs().settings.maskMode = 0;
}

// Layers on, every shape becomes a layer that keeps its record; rendering
// the record again under the layer's transform gives the pixels the same
// command draws with layers off, plain and rotated.
struct MadeLayer {
  std::unique_ptr<vkShapeRecord> record;
  vkTransform transform;
  int32_t type = 0;
};
MadeLayer gMade;

// Frees the planes it is given and keeps the shape record and a copy of the transform in gMade for
// rendering again. Returning 0 lets the command succeed.
int32_t KeepLayer(vkState*, int32_t type, int32_t, int32_t, int32_t, int32_t, vkBitMap* bitmap, vkPlane* mask,
                  vkPlane* alpha, vkShapeRecord* record, const vkTransform* transform, const vkLayerOptions*, int32_t,
                  uint32_t) {
  // The smart pointers take the bitmap and planes and free them when the function returns; only
  // the record is kept.
  vkBitMapPtr b(bitmap);
  vkPlanePtr m(mask), a(alpha);
  gMade.record.reset(record);
  gMade.transform = *transform;
  gMade.type = type;
  return 0;
}

TEST_F(DrawTest, VectorLayersRenderAgainAsDrawn) {
  SetArray("poly", {0, 0, 20, 4, 12, 18, 3, 10});
  struct Case {
    int32_t type;
    const char* command;
    std::vector<Arg> args;  // without the rotation
  };
  const std::vector<Case> cases = {
      {kShapeBox, "Box", {10, 10, 30, 20, 0xFF0000}},
      {kShapeBox, "Box", {10, 10, 30, 20, 0xFF0000, 30}},
      {kShapeCircle, "Circle", {14, 6, 12, 0xFF0000}},
      {kShapeEllipse, "Ellipse", {8, 10, 18, 9, 0xFF0000}},
      {kShapeArc, "Arc", {12, 6, 14, 12, 30, 250, 0xFF0000, 1}},
      {kShapeArc, "Arc", {12, 6, 14, 12, 250, 30, 0xFF0000, 0}},
      {kShapePolygon, "Polygon", {20, 14, Arg::global("poly"), 4, 0xFF0000}},
      {kShapeLine, "Line", {10, 30, 50, 12, 0xFF0000, 4}},
  };
  ASSERT_EQ(Call("SetFillStyle", {1}), "");
  ASSERT_EQ(Call("SetFormStyle", {64, 0x00FF00, 2}), "");
  for (int rotate : {0, 30}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.command << " rotated " << rotate);
      std::vector<Arg> args = c.args;
      // Box takes its round level before the rotation, so a 0 is appended to the five-argument
      // box, keeping the rotation in its slot. The second box case already carries 30.
      if (c.type == kShapeBox && args.size() == 5) args.push_back(0);  // roundlevel before the rotation
      args.push_back(rotate);
      display.layersOn = 1;
      // Static, so the pointer in the state stays valid after the iteration. Services not named
      // are left null.
      static constexpr vkLayerServices kKeptLayers = {.addShapeLayer = KeepLayer};
      gs().layerServices = &kKeptLayers;
      // gMade is emptied so ASSERT_TRUE below proves this call made the layer.
      gMade = MadeLayer{};
      ASSERT_EQ(Call(c.command, args), "");
      ASSERT_TRUE(gMade.record);
      EXPECT_EQ(gMade.type, c.type);
      vkShapePlanes again;
      ASSERT_EQ(RenderShapeLayer(*gMade.record, gMade.transform, &again), 0);
      // The same command is then drawn directly, with layers off, for comparison.
      display.layersOn = 0;
      gs().layerServices = nullptr;
      Clear();
      ASSERT_EQ(Call(c.command, args), "");
      // The planes, placed, against the display.
      Pixels layered(size_t(kW) * kH, kGround);
      for (int32_t j = 0; j < again.height; j++)
        for (int32_t i = 0; i < again.width; i++) {
          const int32_t x = again.x + i, y = again.y + j;
          // Plane pixels that fall off the display are skipped, as the direct drawing cuts them.
          if (x < 0 || y < 0 || x >= kW || y >= kH) continue;
          // A pixel counts as shown where the mask is non-zero, or, with no mask, where the alpha
          // byte is non-zero.
          const bool shown = again.mask ? ReadBitMapPixel(again.mask.get(), i, j) != 0
                                        : again.alpha->data[size_t(j) * size_t(again.alpha->bytesPerRow) + size_t(i)] != 0;
          if (shown) layered[size_t(y) * kW + size_t(x)] = ReadBitMapPixel(again.bitmap.get(), i, j) & 0xFFFFFF;
        }
      EXPECT_EQ(layered, Read());
      // At least 20 red pixels, so an empty render on both sides cannot pass.
      EXPECT_GT(std::count(layered.begin(), layered.end(), 0xFF0000u), 20);
    }
  }
  // Frees the last kept record before the test ends.
  gMade = MadeLayer{};
}

TEST(ShapePaths, CurvesArcsAndRoundedBoxes) {
  // A bare graphics state with no script state is enough for the path functions.
  vkGraphicsState gs;
  vkDrawLib& lib = DrawLib(gs);
  std::vector<vkPoint> pts;
  struct Case {
    int32_t radius;
    size_t points;  // closed: segments + 1
  };
  // A box 2r + 1 wide. Radius 2 gives 4 segments, radius 10 gives 20 and radius 15 gives 72, each
  // closed with one more point.
  for (Case c : {Case{2, 5}, Case{10, 21}, Case{15, 73}}) {
    vkShapeRequest rq;
    rq.type = kShapeCircle;
    BuildShapePath(lib, rq, 2 * c.radius + 1, 2 * c.radius + 1, nullptr, 0, 0, nullptr, pts);
    EXPECT_EQ(pts.size(), c.points) << c.radius;
  }
  // 350 to 370 is -10 to 10.
  std::vector<vkPoint> a, b;
  // 350 to 370 and -10 to 10 give the same points, so angles are taken around the full turn.
  GenerateArcPoints(lib, 20, 20, 10, 10, nullptr, 0, 0, 350, 370, 5, false, nullptr, a);
  GenerateArcPoints(lib, 20, 20, 10, 10, nullptr, 0, 0, -10, 10, 5, false, nullptr, b);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++) EXPECT_TRUE(a[i].x == b[i].x && a[i].y == b[i].y);
  // A clockwise arc from 0 to 90 lies in the lower-right quarter.
  vkShapeRequest arc;
  // In a 41 by 41 box the centre is 20,20. The clockwise pie from 0 to 90, centre included, stays
  // in x >= 20 and y >= 20.
  arc.type = kShapeArc, arc.start = 0, arc.end = 90, arc.clockwise = 1;
  BuildShapePath(lib, arc, 41, 41, nullptr, 0, 0, nullptr, pts);
  for (const vkPoint& p : pts) EXPECT_TRUE(p.x >= 20 && p.y >= 20) << p.x << "," << p.y;
  arc.clockwise = 0;
  // Counter-clockwise the pie goes the long way round and passes through the upper-left quarter.
  BuildShapePath(lib, arc, 41, 41, nullptr, 0, 0, nullptr, pts);
  bool upperLeft = false;
  for (const vkPoint& p : pts) upperLeft |= p.x < 20 && p.y < 20;
  EXPECT_TRUE(upperLeft);
  // Roundlevels: 200 acts as 100, -5 as 1 %.
  vkShapeRequest box;
  box.type = kShapeBox;
  std::vector<vkPoint> r100, r200, rneg;
  box.roundlevel = 100;
  BuildShapePath(lib, box, 40, 40, nullptr, 0, 0, nullptr, r100);
  box.roundlevel = 200;
  BuildShapePath(lib, box, 40, 40, nullptr, 0, 0, nullptr, r200);
  // 200 gives as many points as 100, so levels above 100 are held there.
  EXPECT_EQ(r100.size(), r200.size());
  box.roundlevel = -5;
  // A negative level on a 400 box acts as 1 % of 200, a corner radius of 2. The path therefore
  // starts at (2, 0).
  BuildShapePath(lib, box, 400, 400, nullptr, 0, 0, nullptr, rneg);
  // Radius 2 (1 % of 200): the top-left corner's arc starts at its top.
  EXPECT_EQ(rneg.front().x, 2);
  EXPECT_EQ(rneg.front().y, 0);
}

TEST(ShapePaths, EdgeOffsetsMoveEverySideOut) {
  const std::vector<vkPoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  std::vector<vkPoint> out;
  // Each side moves out by 2, so the corner (0,0) goes to (-2,-2) and (10,10) goes to (12,12).
  OffsetPolygon(square, 2, out);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_DOUBLE_EQ(out[0].x, -2);
  EXPECT_DOUBLE_EQ(out[0].y, -2);
  EXPECT_DOUBLE_EQ(out[2].x, 12);
  // Repeated points are skipped, not divided by.
  const std::vector<vkPoint> repeated = {{0, 0}, {0, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 0}};
  // Zero-length sides between repeated points would divide by zero. The check only asks that every
  // point is finite.
  OffsetPolygon(repeated, 3, out);
  for (const vkPoint& p : out) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  // A straight corner falls back to the grown box.
  const std::vector<vkPoint> collinear = {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 0}};
  // The point (5,0) lies on a straight side. The result is the box grown by 1, from -1 to 11,
  // still with 5 points.
  OffsetPolygon(collinear, 1, out);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_DOUBLE_EQ(out[0].x, -1);
  EXPECT_DOUBLE_EQ(out[2].y, 11);
}

TEST(ShapePaths, SegmentsCutToARange) {
  double a1 = -10, b1 = 0, a2 = 10, b2 = 20;
  // The segment from (-10, 0) to (10, 20) has slope 1. Cut to a in 0 to 5, it becomes (0, 10) to
  // (5, 15) and the function returns 1.
  EXPECT_EQ(ClipSegmentToRange(&a1, &b1, &a2, &b2, 0, 5), 1);
  EXPECT_EQ(a1, 0);
  EXPECT_EQ(b1, 10);
  EXPECT_EQ(a2, 5);
  EXPECT_EQ(b2, 15);
  a1 = -10, a2 = -5;
  // Both ends, -10 and -5, lie below the range, so nothing is left and it returns 0.
  EXPECT_EQ(ClipSegmentToRange(&a1, &b1, &a2, &b2, 0, 5), 0);
}

// Wild shapes through every renderer: drawn, or out of memory, never a crash.
TEST_F(DrawTest, SeededSweepOfWildShapes) {
  // A fixed seed makes the 400 shapes the same on every run, so a failing index can be repeated.
  std::mt19937 rng(24);
  // Coordinates come from four kinds, chosen evenly: any int32, small values from -70 to 129 near
  // the display, and values within 3 of either int32 limit.
  auto coord = [&]() -> double {
    switch (rng() % 4) {
      case 0: return double(int32_t(rng())) ;
      case 1: return double(int(rng() % 200) - 70);
      case 2: return 2147483647.0 - double(rng() % 4);
      default: return -2147483648.0 + double(rng() % 4);
    }
  };
  for (int i = 0; i < 400; i++) {
    const int style = int(rng() % 4);
    // Style 3 is skipped, so the previous fill style stays.
    if (style != 3) {
      ASSERT_EQ(Call("SetFillStyle", {style, 1, 0xFF0000, 0x00FF00, int(rng())}), "");
    }
    // 16, 32 and 64 add their flags to the style, and 1 drops them again.
    ASSERT_EQ(Call("SetFormStyle", {std::vector<int>{1, 16, 32, 64}[rng() % 4]}), "");
    std::vector<double> pts;
    const int n = 2 + int(rng() % 8);
    // About a third of the numbers are 5, which gives repeated and collinear points.
    for (int k = 0; k < 2 * n; k++) pts.push_back(rng() % 3 == 0 ? 5.0 : coord());
    SetArray("pts", pts);
    // A random 32-bit colour, so the top byte varies as well.
    const uint32_t c = rng();
    std::string got;
    switch (rng() % 6) {
      // Round levels from -50 to 249 reach below 0 and above 100.
      case 0: got = Call("Box", {coord(), coord(), double(rng() % 100), double(rng() % 100), c, int(rng() % 300) - 50, int(rng())}); break;
      case 1: got = Call("Line", {coord(), coord(), coord(), coord(), c, int(rng() % 80), int(rng())}); break;
      case 2: got = Call("Polygon", {coord(), coord(), Arg::global("pts"), n, c, int(rng())}); break;
      case 3: got = Call("Arc", {coord(), coord(), double(rng() % 60), double(rng() % 60), double(rng()), double(rng()), c, 1, int(rng())}); break;
      case 4: got = Call("Circle", {coord(), coord(), double(rng() % 40), c, int(rng())}); break;
      default: got = Call("Ellipse", {coord(), coord(), double(rng() % 40), double(rng() % 3000), c}); break;
    }
    // Only success or one of these two errors is accepted for any wild shape.
    EXPECT_TRUE(got == "" || got == "error 1000" || got == "error 1055") << i << ": " << got;
  }
}

}  // namespace
