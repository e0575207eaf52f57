// Texts printed with layers on become layers: each TextOut adds a
// layer that the composed picture shows exactly as the reference
// compositor composes it, and removing the layer takes the text away. A
// line typed with layers on echoes each character as a layer of its own
// and leaves only the line printed once.
#include <gtest/gtest.h>

#include "engine/vmapi.h"
#include "graphics/displays.h"
#include "layers/layers.h"
#include "layers/textlayers.h"
#include "platform/eventqueue.h"
#include "platform/vkos_events.h"
#include "support/layertest.h"
#include "text/textlib.h"

namespace {

using layertest::LayerTest;

class TextLayers : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    vmPushValue(L, VK_GLOBALSINDEX);
    ASSERT_EQ(OpenTextLibrary(L), 0);
    vmSetTop(L, 0);
    RegisterTextLayers(L);
  }
  int32_t Lit() {
    int32_t n = 0;
    for (int32_t y = 0; y < kHeight; y++)
      for (int32_t x = 0; x < kWidth; x++) n += Screen(x, y) == 0xFFFFFFu;
    return n;
  }
};

TEST_F(TextLayers, PrintedTextsAreLayers) {
  RunCases({
      {"SetFontColor", {0xFFFFFF}, ""},
      {"TextOut", {1, 1, "Hi"}, ""},
  });
  EXPECT_EQ(CountLayers(&picture), 1);
  const int32_t lit = Lit();
  EXPECT_GT(lit, 5);
  ExpectScreenIsReference();
  ASSERT_EQ(Call("TextOut", {1, 12, "x"}), "");
  EXPECT_EQ(CountLayers(&picture), 2);
  EXPECT_GT(Lit(), lit);
  ExpectScreenIsReference();
  RunCases({{"RemoveLayer", {2}, ""}, {"RemoveLayer", {1}, ""}});
  EXPECT_EQ(Lit(), 0);
}

// Backspace takes back the layer of the last character typed, a blank
// included, and at the end the characters' layers make way for the line
// printed once: the layers that were there before stay as they were.
TEST_F(TextLayers, ALineTypedWithLayersOnLeavesOneLayerOfTheLine) {
  ASSERT_EQ(vkosInit(), 0);
  RemoveEvents(-1, true);
  display.state = DISPSTATE_OPEN;
  constexpr int32_t kBackspace = 271, kReturn = 274;
  ASSERT_EQ(Call("SetFontColor", {0xFFFFFF}), "");
  ASSERT_EQ(PrintText(L, "old", true), 0u);
  ASSERT_EQ(CountLayers(&picture), 1);
  const vkLayer* before = picture.layers[0];
  const int32_t x = display.textCursorX, y = display.textCursorY;
  for (int32_t key : {int32_t('a'), int32_t(' '), int32_t('b'), kBackspace, kBackspace, int32_t('c'), kReturn}) {
    PostEvent(nullptr, EVENT_KEY, 1, 0, uint32_t(key));
    PostEvent(nullptr, EVENT_KEY, 0, 0, uint32_t(key));
  }
  ASSERT_EQ(Call("InKeyStr", {0}), "\"ac\"");
  EXPECT_EQ(display.layersOn, 1u);
  ASSERT_EQ(CountLayers(&picture), 2);
  EXPECT_EQ(picture.layers[0], before);
  ExpectScreenIsReference();
  std::vector<uint32_t> typed;
  for (int32_t j = 0; j < kHeight; j++)
    for (int32_t i = 0; i < kWidth; i++) typed.push_back(Screen(i, j));
  // The same line printed at the same place by itself.
  ASSERT_EQ(Call("RemoveLayer", {2}), "");
  display.textCursorX = x, display.textCursorY = y;
  ASSERT_EQ(PrintText(L, "ac", true), 0u);
  std::vector<uint32_t> printed;
  for (int32_t j = 0; j < kHeight; j++)
    for (int32_t i = 0; i < kWidth; i++) printed.push_back(Screen(i, j));
  EXPECT_EQ(typed, printed);
  RemoveEvents(-1, true);
  display.state = DISPSTATE_CLOSED;
  vkosExit();
}

}  // namespace
