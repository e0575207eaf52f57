// The clipped blit: a table of destinations x flags x source planes x clip
// regions against a reference that decides each pixel and plane bit by
// itself; the fallback display, sprites kept on top, nested blits through
// the layers' recomposition, and regions larger than their destination.
#include "graphics/safeblt.h"

#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "graphics/bgpics.h"
#include "graphics/clipregions.h"
#include "graphics/displays.h"
#include "graphics/graphicslib.h"
#include "graphics/services.h"
#include "pixel/blit.h"

namespace {

// An owned ARGB bitmap of random pixels, and planes of random content.
vkBitMapPtr RandomBitMap(int32_t w, int32_t h, std::mt19937& rng) {
  vkBitMapPtr b(AllocArgbBitMap(w, h));
  // The top byte of every pixel stays zero; Blend rebuilds only the three low bytes, so a blended
  // reference pixel keeps that zero top byte as well.
  for (int32_t i = 0; i < w * h; ++i) reinterpret_cast<uint32_t*>(b->pixels)[i] = rng() & 0x00FFFFFF;
  return b;
}
vkPlanePtr RandomMask(int32_t w, int32_t h, std::mt19937& rng) {
  vkPlanePtr p(AllocMaskPlane(w, h, false));
  // Every byte of each row is filled, padding bits past the width included, so a blit that reads
  // or writes padding shows up in the byte-wise comparisons.
  for (int32_t i = 0; i < p->bytesPerRow * h; ++i) p->data[i] = uint8_t(rng());
  return p;
}
vkPlanePtr RandomAlpha(int32_t w, int32_t h, std::mt19937& rng) {
  vkPlanePtr p(AllocAlphaPlane(w, h, false));
  for (int32_t i = 0; i < p->bytesPerRow * h; ++i) {
    const uint32_t r = rng();
    // About a quarter of the bytes are 0 and a quarter are 255, which hits the transparent and
    // opaque shortcuts in Blend and Planes; the rest take bits 8 to 15 of the draw.
    p->data[i] = r % 4 == 0 ? 0 : r % 4 == 1 ? 255 : uint8_t(r >> 8);
  }
  return p;
}

uint32_t& Pix(vkBitMap* b, int32_t x, int32_t y) {
  // The row stride is bytesPerRow / 4 pixels rather than the width, so padding at the end of a row
  // is stepped over; the product is taken in ptrdiff_t.
  return reinterpret_cast<uint32_t*>(b->pixels)[ptrdiff_t(y) * (b->bytesPerRow / 4) + x];
}
bool Bit(const vkPlane* m, int32_t x, int32_t y) { return ReadBitMapPixel(m, x, y) != 0; }
// Alpha planes hold one byte per pixel, addressed by the plane's own row stride.
uint8_t& Byte(vkPlane* a, int32_t x, int32_t y) { return a->data[ptrdiff_t(y) * a->bytesPerRow + x]; }

// Per channel, d + ((s - d) * a >> 8); for s = 200, d = 100, a = 128 that gives 100 + (12800 >> 8)
// = 150. Alpha 0 and 255 return one side whole.
uint32_t Blend(uint32_t s, uint32_t d, int a) {
  if (a == 0) return d;
  if (a == 255) return s;
  uint32_t out = 0;
  for (int sh = 0; sh <= 16; sh += 8) {
    const int sc = int(s >> sh & 255), dc = int(d >> sh & 255);
    out |= uint32_t(uint8_t(dc + (((sc - dc) * a) >> 8))) << sh;
  }
  return out;
}

// The source is smaller than the destination, so the test geometries can run past either edge.
constexpr int32_t kW = 40, kH = 30, kSrcW = 24, kSrcH = 18;

// A display showing a picture, made current for one test and forgotten after.
struct Scene {
  // The fixed seed gives every Scene the same data; rng is declared first because the bitmap and
  // plane members below are initialized from it in declaration order.
  std::mt19937 rng{11};
  vkGraphicsState gs;
  vkDisplay display;
  vkBGPic pic;
  vkBitMapPtr back = RandomBitMap(kW, kH, rng), screen = RandomBitMap(kW, kH, rng);
  vkBitMapPtr src = RandomBitMap(kSrcW, kSrcH, rng);
  vkPlanePtr srcMask = RandomMask(kSrcW, kSrcH, rng), srcAlpha = RandomAlpha(kSrcW, kSrcH, rng);
  vkPlanePtr drawMask = RandomMask(kW, kH, rng), drawAlpha = RandomAlpha(kW, kH, rng);

  // Wires the picture into the display and makes both current, which SafeBlt reads from gs.
  Scene() {
    display.backBuffer = back.get(), display.screenBuffer = screen.get();
    display.width = kW, display.height = kH;
    pic.width = pic.scaledWidth = kW, pic.height = pic.scaledHeight = kH;
    display.bgpic = &pic;
    gs.CurrentDisplay = &display;
    gs.CurrentBGPic = &pic;
  }
  // Clears the current pointers so gs is not left naming members that are about to be destroyed.
  ~Scene() {
    gs.CurrentDisplay = nullptr;
    gs.CurrentBGPic = nullptr;
  }
  // A clip region of w x h at (x, y), with a random shape mask when [shaped] is set, or a plain
  // rectangle otherwise.
  vkClipRegion* Region(int32_t x, int32_t y, int32_t w, int32_t h, bool shaped) {
    vkPlanePtr shape = shaped ? RandomMask(w, h, rng) : nullptr;
    vkClipRegion* r = nullptr;
    EXPECT_EQ(CreateClipRegion(gs, vkIdRequest{0, true}, x, y, w, h, shape.get(), &r), 0);
    return r;
  }
};

// The blit of one request as the rules read, pixel by pixel: into [pixels]
// (or none) and the display's planes (or none).
struct Reference {
  const vkBlitRequest& rq;
  // A region's shape counts only when it has a mask and the request does not ignore the clip.
  bool shapedClip() const { return rq.clip && rq.clip->mask && !(rq.flags & kBlitIgnoreClip); }

  // The source position of destination pixel (x, y), or false when the
  // clipped rectangle does not reach it.
  bool Source(int32_t x, int32_t y, int32_t& sx, int32_t& sy) const {
    // A negative source origin reaches no pixel at all, whatever the clip flags.
    if (rq.sx < 0 || rq.sy < 0) return false;
    const vkClipRegion* c = (rq.flags & kBlitIgnoreClip) ? nullptr : rq.clip;
    // Offsets are taken in 64 bits so x - dx cannot overflow.
    const int64_t i = int64_t(x) - rq.dx, j = int64_t(y) - rq.dy;
    if (i < 0 || j < 0 || i >= rq.width || j >= rq.height || x >= rq.dstWidth || y >= rq.dstHeight) return false;
    // The clip rectangle bounds the blit whether or not it has a shape. With the first test
    // geometry (sx 3, dx -4), destination x 17 gives i = 21 and sx = 24, which is past kSrcW, so
    // the source edge stops it.
    if (c && (x < c->x || y < c->y || x >= c->x + c->width || y >= c->y + c->height)) return false;
    sx = int32_t(rq.sx + i), sy = int32_t(rq.sy + j);
    return x >= 0 && y >= 0 && sx < rq.srcWidth && sy < rq.srcHeight;
  }
  bool ClipBit(int32_t x, int32_t y) const {
    // Shape bits are read relative to the region's origin.
    return !shapedClip() || Bit(rq.clip->mask.get(), x - rq.clip->x, y - rq.clip->y);
  }
  // The mask the blit goes through, when it goes through one.
  bool MaskPath() const { return (rq.mask && !(rq.alpha && shapedClip())) || (!rq.alpha && shapedClip()); }
  // A pixel passes only where the shaped clip and the source mask, when each is present, both
  // allow it.
  bool MaskBit(int32_t x, int32_t y, int32_t sx, int32_t sy) const {
    return ClipBit(x, y) && (!rq.mask || Bit(rq.mask, sx, sy));
  }
  int AlphaOf(int32_t x, int32_t y, int32_t sx, int32_t sy) const {
    // Outside a shaped clip the alpha counts as 0, so the pixel is left unchanged and the planes
    // treat it as transparent.
    return ClipBit(x, y) ? rq.alpha->data[ptrdiff_t(sy) * rq.alpha->bytesPerRow + sx] : 0;
  }

  void Pixels(vkBitMap* into, bool targetHasAlpha) const {
    for (int32_t y = 0; y < into->height; ++y)
      for (int32_t x = 0; x < into->width; ++x) {
        int32_t sx, sy;
        if (!Source(x, y, sx, sy)) continue;
        const uint32_t s = Pix(const_cast<vkBitMap*>(rq.src), sx, sy);
        uint32_t& d = Pix(into, x, y);
        // With a mask and an alpha plane but no shaped clip, the mask wins; with a shaped clip,
        // the alpha path is taken and the source mask is ignored.
        if (MaskPath()) {
          if (MaskBit(x, y, sx, sy)) d = s;
        } else if (rq.alpha) {
          // A target with its own alpha plane takes the source pixel whole; the alpha goes into
          // that plane instead of being blended.
          d = targetHasAlpha ? s : Blend(s, d, AlphaOf(x, y, sx, sy));
        } else {
          d = s;
        }
      }
  }
  void Planes(vkPlane* mask, vkPlane* alpha, int32_t maskMode, int32_t intensity) const {
    // The display's planes are always kW x kH in these tests.
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        int32_t sx, sy;
        if (!Source(x, y, sx, sy)) continue;
        if (MaskPath()) {
          const bool m = MaskBit(x, y, sx, sy);
          // Mask mode 2 writes both ways, clearing the bit where drawn and setting it elsewhere in
          // the rectangle; other modes only clear bits.
          if (maskMode == 2) WriteBitMapPixel(mask, x, y, m ? 0 : 1);
          else if (m) WriteBitMapPixel(mask, x, y, 0);
          if (m) Byte(alpha, x, y) = uint8_t(intensity == -1 ? 255 : intensity);
        } else if (rq.alpha) {
          const int a = AlphaOf(x, y, sx, sy);
          // Only fully opaque source alpha clears the mask bit.
          WriteBitMapPixel(mask, x, y, a == 255 ? 0 : 1);  // modes 0 and 2
          // Intensity -1 copies the source alpha; any other intensity is written only where the
          // source alpha is not zero.
          if (intensity == -1) Byte(alpha, x, y) = uint8_t(a);
          else if (a != 0) Byte(alpha, x, y) = uint8_t(intensity);
        } else {
          // A blit with neither a mask nor alpha covers its whole rectangle.
          WriteBitMapPixel(mask, x, y, 0);
          Byte(alpha, x, y) = uint8_t(intensity == -1 ? 255 : intensity);
        }
      }
  }
};

// Copies of a bitmap and a plane, for the reference to draw into.
vkBitMapPtr Copy(const vkBitMap* b) {
  vkBitMapPtr c(AllocArgbBitMap(b->width, b->height));
  std::memcpy(c->pixels, b->pixels, size_t(b->bytesPerRow) * size_t(b->height));
  return c;
}
vkPlanePtr CopyPlane(const vkPlane* p) {
  // A 1 x 1 plane is allocated and its data grown to the source's size, so the same copy serves
  // both mask and alpha planes.
  vkPlanePtr c(AllocMaskPlane(1, 1, true));
  c->data = static_cast<uint8_t*>(std::realloc(c->data, size_t(p->bytesPerRow) * size_t(p->height)));
  std::memcpy(c->data, p->data, size_t(p->bytesPerRow) * size_t(p->height));
  c->width = p->width, c->height = p->height, c->bytesPerRow = p->bytesPerRow;
  return c;
}
bool SameBits(const vkBitMap* a, const vkBitMap* b) {
  // The comparisons cover whole rows, padding included, so a change to padding counts as a
  // difference.
  return std::memcmp(a->pixels, b->pixels, size_t(a->bytesPerRow) * size_t(a->height)) == 0;
}
bool SamePlane(const vkPlane* a, const vkPlane* b) {
  return std::memcmp(a->data, b->data, size_t(a->bytesPerRow) * size_t(a->height)) == 0;
}

// kGiven blits into rq.dst; kBackground passes no bitmap but kBlitBackground, so the back buffer
// receives the pixels; kPlanesOnly makes a brush the render target with the display's draw planes,
// so only those planes change.
enum Destination { kGiven, kBackground, kPlanesOnly };
// kShapedIgnored passes a shaped region together with kBlitIgnoreClip.
enum Clip { kNoClip, kBoxClip, kShapedClip, kShapedIgnored };

TEST(SafeBlt, DestinationsFlagsPlanesAndClipsAgainstTheReference) {
  struct Geometry {
    int32_t sx, sy, dx, dy, w, h;
  };
  // The first geometry starts left of the destination, the second runs past both the destination
  // and the source, and the third lies well inside both.
  const Geometry geometries[] = {{3, 2, -4, 6, 22, 14}, {0, 0, 10, 8, 30, 30}, {5, 5, 2, 2, 3, 3}};
  for (Destination dest : {kGiven, kBackground, kPlanesOnly})
    for (uint32_t pixelsOnly : {0u, kBlitPixelsOnly})
      for (int planes = 0; planes < 4; ++planes)
        for (Clip clipKind : {kNoClip, kBoxClip, kShapedClip, kShapedIgnored})
          for (const Geometry& g : geometries)
            for (int32_t intensity : {128, -1}) {
              if (dest == kPlanesOnly && pixelsOnly) continue;  // pixels only without pixels: nothing to see
              // A fresh Scene for each combination gives every run the same starting pixels and
              // planes, because of the fixed seed.
              Scene s;
              s.gs.settings.maskMode = 2;
              s.gs.settings.alphaIntensity = intensity;
              vkBitMapPtr given = RandomBitMap(kW, kH, s.rng);
              if (dest == kPlanesOnly) {
                s.display.renderTarget = kTargetBrush;
                s.display.drawMask = s.drawMask.get(), s.display.drawAlpha = s.drawAlpha.get();
              }
              vkBlitRequest rq;
              rq.src = s.src.get(), rq.sx = g.sx, rq.sy = g.sy, rq.dx = g.dx, rq.dy = g.dy;
              rq.width = g.w, rq.height = g.h;
              rq.srcWidth = kSrcW, rq.srcHeight = kSrcH, rq.dstWidth = kW, rq.dstHeight = kH;
              rq.dst = dest == kGiven ? given.get() : nullptr;
              rq.flags = kBlitNoSprites | pixelsOnly | (dest == kBackground ? kBlitBackground : 0);
              rq.mask = planes & 1 ? s.srcMask.get() : nullptr;
              rq.alpha = planes & 2 ? s.srcAlpha.get() : nullptr;
              if (clipKind != kNoClip) rq.clip = s.Region(6, 3, 25, 17, clipKind != kBoxClip);
              if (clipKind == kShapedIgnored) rq.flags |= kBlitIgnoreClip;

              vkBitMap* into = dest == kGiven ? given.get() : dest == kBackground ? s.back.get() : nullptr;
              vkBitMapPtr wantPixels = into ? Copy(into) : nullptr;
              // Plane copies are taken for every destination, so destinations other than
              // kPlanesOnly must leave the draw planes untouched.
              vkPlanePtr wantMask = CopyPlane(s.drawMask.get()), wantAlpha = CopyPlane(s.drawAlpha.get());
              const Reference ref{rq};
              if (into) ref.Pixels(wantPixels.get(), false);
              if (dest == kPlanesOnly) ref.Planes(wantMask.get(), wantAlpha.get(), 2, intensity);
              vkBitMapPtr screenBefore = Copy(s.screen.get());

              SafeBlt(s.gs, rq);
              const std::string what = "dest " + std::to_string(dest) + " flags " + std::to_string(rq.flags) +
                                       " planes " + std::to_string(planes) + " clip " + std::to_string(clipKind) +
                                       " at " + std::to_string(g.dx) + "," + std::to_string(g.dy) +
                                       " intensity " + std::to_string(intensity);
              if (into) {
                EXPECT_TRUE(SameBits(into, wantPixels.get())) << what;
              }
              EXPECT_TRUE(SamePlane(s.drawMask.get(), wantMask.get())) << what;
              EXPECT_TRUE(SamePlane(s.drawAlpha.get(), wantAlpha.get())) << what;
              EXPECT_TRUE(SameBits(s.screen.get(), screenBefore.get())) << what;  // not scaled: no mirror
              // Stops at the first failing combination rather than reporting hundreds.
              if (::testing::Test::HasFailure()) return;
            }
}

TEST(SafeBlt, ATargetWithItsOwnAlphaTakesThePixelsWholeAndTheAlphaInItsPlane) {
  Scene s;
  s.gs.settings.alphaIntensity = -1;
  s.display.drawAlpha = s.drawAlpha.get();
  vkBitMapPtr given = RandomBitMap(kW, kH, s.rng);
  // The whole 24 x 18 source is placed at (4, 4) through its alpha plane only, and the display has
  // an alpha plane to draw into.
  vkBlitRequest rq{s.src.get(), 0, 0, given.get(), 4, 4, kSrcW, kSrcH, kSrcW, kSrcH, kW, kH, kBlitNoSprites,
                   nullptr, s.srcAlpha.get(), nullptr};
  vkBitMapPtr want = Copy(given.get());
  Reference{rq}.Pixels(want.get(), true);
  SafeBlt(s.gs, rq);
  EXPECT_TRUE(SameBits(given.get(), want.get()));
  // With intensity -1, each source alpha byte lands unchanged at its destination position.
  for (int32_t y = 0; y < kSrcH; ++y)
    for (int32_t x = 0; x < kSrcW; ++x) ASSERT_EQ(Byte(s.drawAlpha.get(), 4 + x, 4 + y), Byte(s.srcAlpha.get(), x, y));
}

TEST(SafeBlt, WithoutADisplayOnlyPixelOnlyBlitsIntoABitmapBorrowTheFallback) {
  Scene s;
  s.gs.CurrentDisplay = nullptr;
  vkBitMapPtr given = RandomBitMap(kW, kH, s.rng);
  const vkBitMapPtr before = Copy(given.get());
  vkBlitRequest rq{s.src.get(), 0, 0, given.get(), 0, 0, 8, 8, kSrcW, kSrcH, kW, kH, 0, nullptr, nullptr, nullptr};
  const struct {
    uint32_t flags;
    bool fallback, draws;
  } cases[] = {{kBlitPixelsOnly, false, false}, {0, true, false}, {kBlitPixelsOnly, true, true}};
  for (const auto& c : cases) {
    if (c.fallback) {
      s.gs.fallbackDisplay = std::make_unique<vkDisplay>();
      s.gs.fallbackDisplay->renderTarget = kTargetBrush;
    }
    rq.flags = c.flags;
    testing::internal::CaptureStdout();
    SafeBlt(s.gs, rq);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.draws ? "" : "ERROR! SAFEBLT() CALLED WITH DISPLAY=NULL!\n");
    // Each case checks that gs ends with no current display and with blit depth 0.
    EXPECT_EQ(s.gs.CurrentDisplay, nullptr);  // given back on every path
    EXPECT_EQ(Pix(given.get(), 3, 3) == Pix(s.src.get(), 3, 3), c.draws);
    EXPECT_EQ(s.gs.blitDepth, 0);
  }
  // A negative source origin draws nothing, also when the region is ignored.
  Scene t;
  // A second Scene has a current display, so only the negative source x keeps the bitmap
  // unchanged.
  vkBitMapPtr g = Copy(before.get());
  for (uint32_t flags : {0u, kBlitIgnoreClip}) {
    vkBlitRequest neg{t.src.get(), -1, 0, g.get(), 0, 0, 8, 8, kSrcW, kSrcH, kW, kH, flags | kBlitNoSprites,
                      nullptr, nullptr, nullptr};
    SafeBlt(t.gs, neg);
    EXPECT_TRUE(SameBits(g.get(), before.get()));
  }
}

// A recomposition that draws the background and, on top, one sprite in a
// plain colour, as the layers library does.
constexpr uint32_t kSpriteColour = 0xABCDEF;
// Redraws the rectangle from the back buffer unless only sprites are asked for, then fills each
// sprite's overlap; for (8, 8, 16, 12) and the sprite at (12, 10) of size 5 x 4, that fills x 12
// to 16 and y 10 to 13.
void RedrawWithSprite(vkGraphicsState&, vkDisplay* display, vkBGPic* pic, vkBitMap* dst, int32_t x, int32_t y,
                      int32_t w, int32_t h, int32_t flags) {
  if (flags != kRedrawSpritesOnly) BltBitMap(display->backBuffer, x, y, dst, x, y, w, h);
  if (flags == kRedrawNoSprites) return;
  for (const vkSpriteInstance& s : pic->sprites) {
    const int32_t x1 = std::max(x, s.x), y1 = std::max(y, s.y);
    const int32_t x2 = std::min(x + w, s.x + s.width), y2 = std::min(y + h, s.y + s.height);
    if (x2 > x1 && y2 > y1) FillBitMapRect(dst, kSpriteColour, x1, y1, x2 - x1, y2 - y1);
  }
}

TEST(SafeBlt, ABlitTouchingASpriteLeavesTheSpriteOnTop) {
  for (uint32_t background : {0u, kBlitBackground}) {
    Scene s;
    static constexpr vkLayerServices kWithSprite = {.redraw = RedrawWithSprite};
    s.gs.layerServices = &kWithSprite;
    // The sprite is the 5 x 4 rectangle at (12, 10), read as x, y, width and height by
    // RedrawWithSprite.
    s.pic.sprites.push_back({12, 10, 5, 4, nullptr});
    vkBitMapPtr given = RandomBitMap(kW, kH, s.rng);
    vkBlitRequest rq{s.src.get(), 0, 0, given.get(), 8, 8, 16, 12, kSrcW, kSrcH, kW, kH, background,
                     nullptr, nullptr, nullptr};
    SafeBlt(s.gs, rq);
    for (int32_t y = 8; y < 20; ++y)
      for (int32_t x = 8; x < 24; ++x) {
        const bool sprite = x >= 12 && x < 17 && y >= 10 && y < 14;
        ASSERT_EQ(Pix(given.get(), x, y), sprite ? kSpriteColour : Pix(s.src.get(), x - 8, y - 8))
            << background << " at " << x << "," << y;
        // With kBlitBackground, the back buffer also takes the source pixels, sprite area aside.
        if (background && !sprite) {
          ASSERT_EQ(Pix(s.back.get(), x, y), Pix(s.src.get(), x - 8, y - 8));
        }
      }
  }
}

// The recomposition of a layered picture blits each layer through its own
// shaped region while the outer call still needs its scratch plane.
vkClipRegion* gInnerRegion = nullptr;
// The redraw hook is a plain function with no user pointer, so its region and mask are passed in
// through globals.
vkPlane* gInnerMask = nullptr;
void RedrawThroughARegion(vkGraphicsState& gs, vkDisplay* display, vkBGPic*, vkBitMap* dst, int32_t x, int32_t y,
                          int32_t w, int32_t h, int32_t) {
  // The inner blit copies the back buffer over the same rectangle, through its own mask and shaped
  // region, while the outer blit is still running.
  vkBlitRequest layer{display->backBuffer, x, y, dst, x, y, w, h, kW, kH, kW, kH,
                      kBlitNoSprites | kBlitPixelsOnly, gInnerMask, nullptr, gInnerRegion};
  SafeBlt(gs, layer);
}

TEST(SafeBlt, NestedBlitsThroughTheLayersKeepTheOuterScratch) {
  Scene s;
  s.gs.settings.maskMode = 2;
  static constexpr vkLayerServices kThroughARegion = {.redraw = RedrawThroughARegion};
  s.gs.layerServices = &kThroughARegion;
  // Layers being on plus kBlitRecompose send the outer blit through the redraw hook.
  s.display.layersOn = 1;
  s.display.drawMask = s.drawMask.get();
  vkPlanePtr innerMask = RandomMask(kW, kH, s.rng);
  gInnerMask = innerMask.get();
  gInnerRegion = s.Region(0, 0, kW, kH, true);
  vkBlitRequest rq{s.src.get(), 2, 1, nullptr, 7, 5, 20, 15, kSrcW, kSrcH, kW, kH,
                   kBlitRecompose | kBlitNoSprites, s.srcMask.get(), nullptr, s.Region(5, 4, 22, 16, true)};
  vkPlanePtr want = CopyPlane(s.drawMask.get()), wantAlpha = CopyPlane(s.drawAlpha.get());
  // The outer request has a shaped clip and a source mask, so its planes follow the mask path in
  // mode 2; 128 is the intensity passed to the reference for an unset setting.
  Reference{rq}.Planes(want.get(), wantAlpha.get(), 2, 128);
  vkBitMapPtr wantScreen = Copy(s.screen.get());
  // On screen, only the inner blit's mask and region decide which back-buffer pixels show in the
  // outer rectangle.
  Reference{vkBlitRequest{s.back.get(), 7, 5, nullptr, 7, 5, 20, 15, kW, kH, kW, kH, 0, innerMask.get(), nullptr,
                          gInnerRegion}}
      .Pixels(wantScreen.get(), false);
  SafeBlt(s.gs, rq);
  EXPECT_TRUE(SamePlane(s.drawMask.get(), want.get()));
  EXPECT_TRUE(SameBits(s.screen.get(), wantScreen.get()));
  // Two scratch planes are expected: one for the outer call and one for the nested call.
  EXPECT_EQ(s.gs.scratch.size(), 2u);  // one scratch per depth
  EXPECT_EQ(s.gs.blitDepth, 0);
}

TEST(SafeBlt, ARegionLargerThanItsDestinationStopsAtTheDestination) {
  Scene s;
  // The region was set on a larger target; the destination is smaller now.
  vkClipRegion* r = s.Region(4, 4, 36, 26, true);
  vkBitMapPtr small = RandomBitMap(20, 15, s.rng);
  vkBitMapPtr want = Copy(small.get());
  // The request still names a kW x kH destination, but the reference walks only the 20 x 15
  // bitmap, so the result must stop at the bitmap's edge even where the region reaches past it.
  vkBlitRequest rq{s.src.get(), 0, 0, small.get(), 0, 0, kSrcW, kSrcH, kSrcW, kSrcH, kW, kH, kBlitNoSprites,
                   s.srcMask.get(), nullptr, r};
  Reference{rq}.Pixels(want.get(), false);
  SafeBlt(s.gs, rq);
  EXPECT_TRUE(SameBits(small.get(), want.get()));
}

}  // namespace
