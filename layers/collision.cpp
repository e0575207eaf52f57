// Collision tests: whether two graphics objects (brushes at positions,
// layers, sprites on screen, boxes) touch. Where either side has a mask, an
// alpha plane or a shaped clip region the test is exact to the pixel;
// otherwise the rectangles decide.
#include <algorithm>
#include <cmath>

#include "base/errorcodes.h"
#include "base/numconv.h"
#include "engine/vmapi.h"
#include "graphics/bgpics.h"
#include "graphics/brushes.h"
#include "graphics/displays.h"
#include "graphics/sprites.h"
#include "layers/layers.h"

namespace {

// Reads a one-bit-per-pixel plane, leftmost pixel in the byte's top bit: x = 10 reads byte 1 with
// bit 0x80 >> 2 = 0x20. A pixel outside the plane, taken as bytesPerRow * 8 wide, is unmarked.
bool MaskBit(const vkPlane* p, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= int64_t(p->bytesPerRow) * 8 || y >= p->height) return false;
  return (p->data[size_t(y) * size_t(p->bytesPerRow) + size_t(x >> 3)] & (0x80 >> (x & 7))) != 0;
}

// One byte per pixel: any nonzero alpha marks the pixel, and a pixel outside the plane is
// unmarked.
bool AlphaByte(const vkPlane* p, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= p->bytesPerRow || y >= p->height) return false;
  return p->data[size_t(y) * size_t(p->bytesPerRow) + size_t(x)] != 0;
}

// A clip region counts as a shape only when its mask has data; otherwise only its rectangle,
// already cut into the side, applies.
bool Shaped(const vkClipRegion* c) { return c && c->mask && c->mask->data; }

// Whether the side marks the picture pixel (x, y): each plane it has marks it.
bool Marks(const vkCollisionSide& s, int64_t x, int64_t y) {
  // Turns picture coordinates into plane coordinates: a side at x = 100 with planeX = 5 reads
  // picture x = 103 from plane x = 8.
  const int64_t px = s.planeX + (x - s.x), py = s.planeY + (y - s.y);
  if (s.mask && s.mask->data && !MaskBit(s.mask, px, py)) return false;
  if (s.alpha && s.alpha->data && !AlphaByte(s.alpha, px, py)) return false;
  // The clip mask is indexed from the clip region's own origin in picture coordinates, not from
  // the side's planes.
  if (Shaped(s.clip) && !MaskBit(s.clip->mask.get(), x - s.clip->x, y - s.clip->y)) return false;
  return true;
}

// A side without any plane is decided by its rectangle alone.
bool HasPlanes(const vkCollisionSide& s) {
  return (s.mask && s.mask->data) || (s.alpha && s.alpha->data) || Shaped(s.clip);
}

// A layer's side: its on-screen rectangle and planes, cut to its clip region.
int32_t LayerSide(vkGraphicsState& gs, const vkLayer* layer, vkCollisionSide* side) {
  const vkLayerData* d = layer->onScreen;
  vkLayerPixels px;
  // With ownPlanes set, a transformed bitmap and its planes are preferred over the stored ones.
  if (int32_t rc = GetObjectBitmap(gs, layer, d, true, -1, &px)) return rc;
  side->x = d->screenX, side->y = d->screenY, side->width = d->screenWidth, side->height = d->screenHeight;
  side->mask = px.mask, side->alpha = px.alpha;
  // Only the object's shared planes hold more than the part.
  if (px.shared && (layer->type == vkObjectType::BRUSHPART || layer->type == vkObjectType::BGPICPART))
    side->planeX = d->sourceX, side->planeY = d->sourceY;
  // Cutting to the clip moves planeX and planeY by what is cut off the left and top: a side at x =
  // 10 clipped at x = 14 reads its planes from 4 further in. A disjoint clip leaves width or
  // height 0, which never collides.
  if (const vkClipRegion* c = d->clip) {
    const int64_t x1 = std::max<int64_t>(side->x, c->x), y1 = std::max<int64_t>(side->y, c->y);
    const int64_t x2 = std::min<int64_t>(int64_t(side->x) + side->width, int64_t(c->x) + c->width);
    const int64_t y2 = std::min<int64_t>(int64_t(side->y) + side->height, int64_t(c->y) + c->height);
    side->planeX += int32_t(x1 - side->x), side->planeY += int32_t(y1 - side->y);
    side->x = int32_t(x1), side->y = int32_t(y1);
    side->width = int32_t(std::max<int64_t>(0, x2 - x1)), side->height = int32_t(std::max<int64_t>(0, y2 - y1));
    side->clip = c;
  }
  return 0;
}

// A brush is placed at the given position at its full size, with no clip region.
int32_t BrushSide(vkGraphicsState& gs, vkObjectId id, int32_t x, int32_t y, vkCollisionSide* side) {
  vkBrush* b = nullptr;
  if (int32_t rc = FindBrush(gs, id, &b, 0)) return rc;
  side->x = x, side->y = y, side->width = b->width, side->height = b->height;
  side->mask = b->mask.get(), side->alpha = b->alpha.get();
  return 0;
}

int32_t SpriteSide(vkGraphicsState& gs, vkObjectId id, vkCollisionSide* side) {
  vkSprite* s = nullptr;
  vkSpriteInstance* on = nullptr;
  if (int32_t rc = FindShownSprite(gs, id, &s, &on)) return rc;
  side->x = on->x, side->y = on->y, side->width = on->width, side->height = on->height;
  // The instance's frame counts from 1; without a frame the side has no planes and its rectangle
  // decides.
  if (const vkSpriteFrame* f = GetSpriteFrame(*s, on->frame - 1)) side->mask = f->mask.get(), side->alpha = f->alpha.get();
  side->clip = on->clipRegion;
  return 0;
}

}  // namespace

int32_t TestCollision(const vkCollisionSide& a, const vkCollisionSide& b) {
  // An empty side never collides.
  if (a.width < 1 || a.height < 1 || b.width < 1 || b.height < 1) return 0;
  const int64_t x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
  // Overlap ends are inclusive and summed in 64 bits: a at x = 0, width 10, and b at x = 5, width
  // 10, give columns 5 to 9.
  const int64_t x2 = std::min(int64_t(a.x) + a.width, int64_t(b.x) + b.width) - 1;
  const int64_t y2 = std::min(int64_t(a.y) + a.height, int64_t(b.y) + b.height) - 1;
  if (x1 > x2 || y1 > y2) return 0;
  // Rectangles that overlap collide when neither side has a plane to say otherwise.
  if (!HasPlanes(a) && !HasPlanes(b)) return 1;
  // Scans the overlap row by row and stops at the first pixel both sides mark, so the cost is at
  // most width times height.
  for (int64_t y = y1; y <= y2; y++)
    for (int64_t x = x1; x <= x2; x++)
      if (Marks(a, x, y) && Marks(b, x, y)) return 1;
  return 0;
}

// Reads the two sides from the arguments after the first, by [kind], and stores 1 or 0 in
// [result]; an error code returns before [result] is written.
int32_t CollisionOf(vkState* L, int32_t kind, int32_t* result) {
  vkGraphicsState& gs = GraphicsState(L);
  struct {
    vkState* L;
    int32_t number(int i) const { return vkDoubleToInt32(vmCheckNumber(L, i)); }
    vkObjectId id(int i) const { return CheckObjectId(L, i); }
    int32_t layer(int i) const { return GetLayerArg(L, i); }
  } args{L};
  vkCollisionSide a, b;
  // A box is four numbers from argument k on: x, y, width, height.
  auto box = [&](vkCollisionSide& s, int k) {
    s.x = args.number(k), s.y = args.number(k + 1), s.width = args.number(k + 2), s.height = args.number(k + 3);
  };
  switch (kind) {
    case vkObjectType::BRUSH:
      // Each brush takes an id and a position: arguments 2 to 4, then 5 to 7.
      if (int32_t rc = BrushSide(gs, args.id(2), args.number(3), args.number(4), &a)) return rc;
      if (int32_t rc = BrushSide(gs, args.id(5), args.number(6), args.number(7), &b)) return rc;
      break;
    case vkObjectType::BRUSH_VS_BOX:
      if (int32_t rc = BrushSide(gs, args.id(2), args.number(3), args.number(4), &a)) return rc;
      box(b, 5);
      break;
    case vkObjectType::BOX:
      // Two boxes: arguments 2 to 5 and 6 to 9.
      box(a, 2);
      box(b, 6);
      break;
    case vkObjectType::LAYER:
    case vkObjectType::LAYER_VS_BOX: {
      const vkDisplay* d = gs.CurrentDisplay;
      // Layer collisions need layers on in the current display.
      if (!d || !d->layersOn) return kErrLayersRequired;
      const vkBGPic* bgpic = LayerPicture(gs);
      const vkLayer* first = GetNthLayer(bgpic, args.layer(2));
      if (!first) return kErrLayerOutOfRange;
      if (kind == vkObjectType::LAYER) {
        const vkLayer* second = GetNthLayer(bgpic, args.layer(3));
        if (!second) return kErrLayerOutOfRange;
        if (int32_t rc = LayerSide(gs, second, &b)) return rc;
      } else {
        box(b, 3);
        // On-screen records live in the display's scaled space.
        if (DisplayScalingActive(d, bgpic)) {
          b.x = int32_t(std::lrint(b.x * d->scaleX)), b.width = int32_t(std::lrint(b.width * d->scaleX));
          b.y = int32_t(std::lrint(b.y * d->scaleY)), b.height = int32_t(std::lrint(b.height * d->scaleY));
        }
      }
      if (int32_t rc = LayerSide(gs, first, &a)) return rc;
      break;
    }
    case vkObjectType::SPRITE:
      if (int32_t rc = SpriteSide(gs, args.id(2), &a)) return rc;
      if (int32_t rc = SpriteSide(gs, args.id(3), &b)) return rc;
      break;
    case vkObjectType::SPRITE_VS_BOX:
      if (int32_t rc = SpriteSide(gs, args.id(2), &a)) return rc;
      box(b, 3);
      break;
    default:
      // Any other kind is wrong usage.
      return kErrWrongUsage;
  }
  *result = TestCollision(a, b);
  return 0;
}
