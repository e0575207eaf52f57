// The layer tests' scene, copy log and reference compositor.
#include "layertest.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/vmapi.h"
#include "graphics/outputtargets.h"
#include "graphics/services.h"
#include "pixel/blit.h"
#include "text/textobjects.h"

namespace layertest {

namespace {

// Set by SetUp and cleared by TearDown; LoggedRedraw appends to this test's copy log only while it
// is set.
LayerTest* gLogging = nullptr;  // the test whose recompositions are logged

// Does the library's own Redraw, then logs the rectangle only when it went to the display's screen
// buffer with flags 0, so the copy log holds recompositions of the screen and not redraws into
// other bitmaps.
void LoggedRedraw(vkGraphicsState& gs, vkDisplay* display, vkBGPic* bgpic, vkBitMap* dst, int32_t x, int32_t y,
                  int32_t width, int32_t height, int32_t flags) {
  Redraw(gs, display, bgpic, dst, x, y, width, height, flags);
  if (gLogging && display && dst == display->screenBuffer && flags == 0)
    gLogging->copies.push_back({x, y, width, height});
}

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }

// Blends red, green and blue separately. Towards the destination, s moves by a/256 towards d;
// otherwise d moves towards s. For example, s 200, d 100, a 128 away from the destination gives
// 100 + (100 * 128 >> 8) = 150.
uint32_t PerChannel(uint32_t s, uint32_t d, int64_t a, bool towardsDestination) {
  // Through an alpha byte, 0 keeps the destination and 255 takes the source.
  if (!towardsDestination && a == 0) return d;
  if (!towardsDestination && a == 255) return s;
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const int64_t sc = Channel(s, shift), dc = Channel(d, shift);
    const int64_t v = towardsDestination ? sc + ((a * (dc - sc)) >> 8) : dc + (((sc - dc) * a) >> 8);
    // Masking to a byte keeps each channel's result inside its own eight bits.
    out |= uint32_t(v & 0xFF) << shift;
  }
  return out;
}

}  // namespace

void LayerTest::SetUp() {
  gfxtest::SceneTest::SetUp();
  vmPushValue(L, VK_GLOBALSINDEX);
  ASSERT_EQ(OpenLayersLibrary(L), 0);
  vmSetTop(L, 0);
  // The layers library's services with the redraw logged.
  static vkLayerServices logged;
  logged = *LayerServices(gs());
  logged.redraw = LoggedRedraw;
  gs().layerServices = &logged;
  gLogging = this;
  // Commands that need layers see them on; DoMoveNeedsLayers turns this off to get its error.
  display.layersOn = 1;
}

void LayerTest::TearDown() {
  gLogging = nullptr;
  FreeBGPicLayers(gs(), L, &picture, false, false);
  FreeOutputTargets(&display);  // the record of a selection a test made
  gfxtest::SceneTest::TearDown();
}

void LayerTest::MakeSolid(int32_t number, int32_t width, int32_t height, uint32_t rgb) {
  MakeBrush(number, width, height, gfxtest::Pixels(size_t(width * height), rgb));
}

void LayerTest::MakePatterned(int32_t number, int32_t width, int32_t height, Shape shape) {
  gfxtest::Pixels pixels, planes;
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++) {
      // A pattern whose channels vary with x, y and the brush number, so a pixel taken from a
      // wrong place or brush shows as a difference.
      pixels.push_back(uint32_t(37 * x + 11 * number) % 256 << 16 | uint32_t(53 * y + 7 * x) % 256 << 8 |
                       uint32_t(90 + 29 * (x ^ y) + number) % 256);
      // k runs from 0 to 6. A mask is set unless k is a multiple of 3; an alpha is 0 at k 0, 255
      // at k 6 and 40k otherwise. For example, x 1, y 0, number 1 gives k 4, so alpha 160.
      const int k = (x * 3 + y * 5 + number) % 7;
      planes.push_back(shape == Shape::Mask ? (k % 3 != 0) : k == 0 ? 0 : k == 6 ? 255 : 40 * k);
    }
  MakeBrush(number, width, height, pixels, shape == Shape::Mask ? &planes : nullptr,
            shape == Shape::Alpha ? &planes : nullptr);
}

void LayerTest::ResizeScene(int32_t width, int32_t height) {
  // The screen starts as a copy of the gradient background, so with no layers it already equals
  // Reference().
  back.reset(AllocArgbBitMap(width, height));
  screen.reset(AllocArgbBitMap(width, height));
  ASSERT_TRUE(back && screen);
  for (int32_t y = 0; y < height; y++)
    for (int32_t x = 0; x < width; x++) WriteBitMapPixel(back.get(), x, y, uint32_t(x * 0x010305 + y * 0x070301));
  BltBitMap(back.get(), 0, 0, screen.get(), 0, 0, width, height);
  picture.width = picture.scaledWidth = width;
  picture.height = picture.scaledHeight = height;
  picture.bitmap = back.get();
  display.width = width, display.height = height;
  display.backBuffer = back.get();
  display.screenBuffer = screen.get();
}

uint32_t LayerTest::Screen(int32_t x, int32_t y) { return ReadBitMapPixel(display.screenBuffer, x, y) & 0xFFFFFF; }

// Starts from the back buffer and paints each shown layer over it in the order of picture.layers.
// The source is the transformed bitmap when there is one, then the layer's own bitmap, then the
// record's.
gfxtest::Pixels LayerTest::Reference() {
  gfxtest::Pixels out = Read(display.backBuffer);
  const int32_t width = display.backBuffer->width, height = display.backBuffer->height;
  for (const vkLayer* layer : picture.layers) {
    if (layer->type == vkObjectType::NOOBJECT || layer->hidden || layer->pending || layer->transparency == 255)
      continue;
    const vkLayerData* d = layer->onScreen;
    const vkBitMap* bitmap;
    const vkPlane *mask, *alpha;
    int32_t ox = 0, oy = 0;
    if (d->transformedBitmap) {
      bitmap = d->transformedBitmap.get(), mask = d->transformedMask.get(), alpha = d->transformedAlpha.get();
    } else if (d->bitmap) {
      bitmap = d->bitmap.get(), mask = d->mask.get(), alpha = d->alpha.get();
    } else if (layer->type == vkObjectType::TEXTOBJECT) {
      // A text object's alpha plane, where it has one, carries its shape.
      const vkTextObject* o = static_cast<const vkTextObject*>(layer->record);
      bitmap = o->bitmap.get(), alpha = o->alpha.get(), mask = alpha ? nullptr : o->mask.get();
    } else if (layer->type == vkObjectType::BGPICPART) {
      const vkBGPic* b = static_cast<const vkBGPic*>(layer->record);
      bitmap = b->bitmap, mask = b->mask, alpha = b->alpha;
      // Parts of a picture or brush read from their source offset rather than from the origin.
      ox = d->sourceX, oy = d->sourceY;
    } else {
      const vkBrush* b = static_cast<const vkBrush*>(layer->record);
      bitmap = b->bitmap.get(), mask = b->mask.get(), alpha = b->alpha.get();
      if (layer->type == vkObjectType::BRUSHPART) ox = d->sourceX, oy = d->sourceY;
    }
    // The layer's opacity: 255 draws it fully, and lower values mix it with what lies below.
    const int32_t level = 255 - layer->transparency;
    for (int32_t y = std::max(0, d->screenY); y < std::min(height, d->screenY + d->screenHeight); y++)
      for (int32_t x = std::max(0, d->screenX); x < std::min(width, d->screenX + d->screenWidth); x++) {
        if (const vkClipRegion* c = d->clip)
          if (x < c->x || y < c->y || x >= c->x + c->width || y >= c->y + c->height) continue;
        const int32_t sx = x - d->screenX + ox, sy = y - d->screenY + oy;
        // Screen pixels beyond the source bitmap's size are left as the layers below have them.
        if (sx >= bitmap->width || sy >= bitmap->height) continue;
        uint32_t s = ReadBitMapPixel(bitmap, sx, sy) & 0xFFFFFF;
        if (layer->tint) s = PerChannel(s, layer->tintColor, layer->tint, true);
        uint32_t& p = out[size_t(y * width + x)];
        const int64_t a = alpha ? alpha->data[size_t(sy) * size_t(alpha->bytesPerRow) + size_t(sx)] : 255;
        if (level == 255) {
          if (mask) {
            if (ReadBitMapPixel(mask, sx, sy)) p = s;
          } else {
            p = alpha ? PerChannel(s, p, a, false) : s;
          }
        } else if (alpha) {
          // Alpha is scaled by opacity. For example, alpha 200 at level 128 gives 100.
          p = PerChannel(s, p, a * level / 255, false);
        } else if (!mask || ReadBitMapPixel(mask, sx, sy)) {
          // Moves the source towards the pixel below by the transparency, and only where the mask,
          // if there is one, is set.
          p = PerChannel(s, p, 255 - level, true);
        }
      }
  }
  return out;
}

void LayerTest::ExpectScreenIsReference() {
  const gfxtest::Pixels want = Reference(), got = Read(display.screenBuffer);
  const size_t width = size_t(display.screenBuffer->width);
  ASSERT_EQ(got.size(), want.size());
  // Stops at the first pixel that differs and reports its x and y, worked out from the index.
  for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], want[i]) << "pixel " << i % width << ", " << i / width;
}

}  // namespace layertest
