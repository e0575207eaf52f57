// Moves with layers on: a layer moved by its position, the logical
// position kept where a coordinate asks for it, a brush that no layer
// shows yet inserted as the top layer and moved there, and an anim whose
// layer changes frames on the way at the anim speed; the composed picture
// equals the reference compositor's after each.
#include <gtest/gtest.h>

#include "base/errorcodes.h"
#include "engine/vmapi.h"
#include "graphics/asyncdraw.h"
#include "layers/animlib.h"
#include "layers/anims.h"
#include "layers/layers.h"
#include "layers/moveobject.h"
#include "support/fakeclock.h"
#include "support/layertest.h"

namespace {

using layertest::LayerTest;
using vktest::Arg;

class LayerMoves : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    vmPushValue(L, VK_GLOBALSINDEX);
    ASSERT_EQ(OpenMoveObjectLibrary(L), 0);
    ASSERT_EQ(OpenAnimLibrary(L), 0);
    vmSetTop(L, 0);
  }
  void TearDown() override {
    FreeAllAsyncDraws(gs());
    FreeAllAnims(L);
    LayerTest::TearDown();
  }
  // Anim [number]: three frames of 4 x 3, each a different pattern.
  void MakeAnim(int32_t number) {
    MakePatterned(90, 12, 3, layertest::Shape::None);
    ASSERT_EQ(Call("CreateAnim", {number, 90, 4, 3, 3, 3}), "");
  }
  // The frame (0-based) that the anim layer at the bottom shows, or -1.
  int32_t ShownFrame(int32_t number) {
    vkAnim* a = nullptr;
    if (picture.layers.empty() || FindAnim(gs(), vkObjectId{number, nullptr}, &a, 0)) return -1;
    const gfxtest::Pixels shown = Read(picture.layers[0]->inserted->bitmap.get());
    for (int32_t f = 0; f < a->frameCount; f++)
      if (Read(a->frames[size_t(f)].bitmap.get()) == shown) return f;
    return -1;
  }
};

TEST_F(LayerMoves, LayersAndBrushesMoveAsLayers) {
  MakeSolid(1, 4, 3, 0xC02020);
  MakeSolid(2, 3, 3, 0x2040E0);
  ASSERT_EQ(Call("DisplayBrush", {1, 2, 2}), "");
  RunCases({
      {"MoveLayer", {1, 2, 2, 14, 2, 5}, ""},
      {"MoveLayer", {9, 0, 0, 5, 5}, "error 1081"},
      {"MoveSprite", {1, 0, 0, 5, 5}, "error 1162"},
  });
  EXPECT_EQ(Screen(15, 3), 0xC02020u);
  EXPECT_EQ(Screen(3, 3), kBackground);
  ExpectScreenIsReference();
  // A coordinate of 100000 keeps the layer's own.
  ASSERT_EQ(Call("MoveLayer", {1, kUseLayerPosition, kUseLayerPosition, kUseLayerPosition, 10, 3}), "");
  EXPECT_EQ(Screen(15, 11), 0xC02020u);
  ExpectScreenIsReference();
  // A brush no layer shows becomes the top layer and moves there.
  ASSERT_EQ(Call("MoveBrush", {2, 0, 0, 9, 6, 4}), "");
  EXPECT_EQ(CountLayers(&picture), 2);
  EXPECT_EQ(Screen(10, 7), 0x2040E0u);
  EXPECT_EQ(Screen(1, 1), kBackground);
  ExpectScreenIsReference();
  // Shown already: the topmost layer of it moves, none is added.
  ASSERT_EQ(Call("MoveBrush", {2, 9, 6, 1, 1, 4}), "");
  EXPECT_EQ(CountLayers(&picture), 2);
  EXPECT_EQ(Screen(2, 2), 0x2040E0u);
  ExpectScreenIsReference();
}

// The anim's layer turns to the next frame whenever the anim speed's time
// has passed since the last turn (strictly), checked after each step: here
// every step takes 25 ms of the test's clock.
TEST_F(LayerMoves, AnAnimMovedAsALayerChangesFramesAtItsSpeed) {
  MakeAnim(1);
  // Own delays of the frames for DEFAULTSPEED: 30, 80 and 10 ms.
  ASSERT_EQ(Call("SetAnimFrameDelay", {1, 1, 30}), "");
  ASSERT_EQ(Call("SetAnimFrameDelay", {1, 2, 80}), "");
  ASSERT_EQ(Call("SetAnimFrameDelay", {1, 3, 10}), "");
  struct Case {
    const char* what;
    int32_t animSpeed;
    std::vector<int32_t> frames;  // shown after each step
  } cases[] = {
      {"FASTSPEED: every step", -2, {1, 2, 0, 1, 2, 0, 1, 2}},
      {"speed 2: 40 ms", 2, {0, 1, 1, 2, 2, 0, 0, 1}},
      {"NORMALSPEED: 60 ms", -1, {0, 0, 1, 1, 1, 2, 2, 2}},
      {"SLOWSPEED: 160 ms", -3, {0, 0, 0, 0, 0, 0, 1, 1}},
      {"DEFAULTSPEED: each frame's own delay", -4, {0, 1, 1, 1, 1, 2, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    layertest::FakeClock clock;
    gfxtest::SetGlobalTable(L, "stepped", {{"speed", 1}, {"animspeed", c.animSpeed}, {"async", 1}});
    ASSERT_EQ(Call("MoveAnim", {1, 0, 2, 16, 2, Arg::global("stepped")}), "handle");
    void* handle = vmToUserdata(L, -1);
    ASSERT_EQ(picture.layers.size(), 1u);
    EXPECT_EQ(ShownFrame(1), 0);
    for (size_t i = 0; i < c.frames.size(); i++) {
      clock.Advance(25);
      int32_t done = 0;
      ASSERT_EQ(AsyncDrawFrame(gs(), vkObjectId{0, handle}, nullptr, &done), 0);
      ASSERT_EQ(done, 0);
      EXPECT_EQ(ShownFrame(1), c.frames[i]) << "after step " << i + 1;
      EXPECT_EQ(picture.layers[0]->inserted->x, int32_t(i) + 1);
      ASSERT_NO_FATAL_FAILURE(ExpectScreenIsReference()) << "after step " << i + 1;
    }
    ASSERT_EQ(CancelAsyncDraw(gs(), vkObjectId{0, handle}), 0);
    ASSERT_EQ(Call("FreeLayers", {}), "");
  }
  // A synchronous move turns the frame in the same way: at FASTSPEED, with
  // time passing at every reading, once in each of its 16 steps.
  layertest::FakeClock clock(1000);
  ASSERT_EQ(Call("MoveAnim", {1, 0, 2, 16, 2, 1, -2}), "");
  EXPECT_EQ(picture.layers[0]->inserted->x, 16);
  EXPECT_EQ(ShownFrame(1), 16 % 3);
  ExpectScreenIsReference();
}

}  // namespace
