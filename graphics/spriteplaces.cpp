// The on-screen records of sprites: each picture's list of shown sprites,
// kept entry for entry with its index, placing and moving a sprite, taking
// one off, and drawing the shown sprites over a refreshed rectangle.
// Whatever changes on screen is refreshed at once from the display's
// background with the sprites drawn over it.
#include "graphics/spriteplaces.h"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "graphics/bgpics.h"
#include "graphics/displays.h"
#include "graphics/outputtargets.h"
#include "graphics/positions.h"
#include "graphics/present.h"
#include "graphics/safeblt.h"
#include "graphics/sprites.h"
#include "pixel/blit.h"

namespace {

// The display that shows [pic], or null.
vkDisplay* ShowingDisplay(vkGraphicsState& gs, vkBGPic* pic) {
  for (const auto& d : gs.DisplayList)
    if (d->bgpic == pic) return d.get();
  vkDisplay* cur = gs.CurrentDisplay;
  return cur && cur->bgpic == pic ? cur : nullptr;
}

}  // namespace

int32_t SpriteNotShown(vkObjectId id) {
  if (id.handle) return kErrSpriteHandleNotShown;
  SetErrorNumber(id.number);
  return kErrSpriteNotShown;
}

// The pictures that may hold on-screen records: those the displays show and
// the current output.
std::vector<vkBGPic*> PicturesWithSprites(vkGraphicsState& gs) {
  std::vector<vkBGPic*> pics;
  auto add = [&pics](vkBGPic* p) {
    if (p && std::find(pics.begin(), pics.end(), p) == pics.end()) pics.push_back(p);
  };
  for (const auto& d : gs.DisplayList) add(d->bgpic);
  add(OutputPicture(gs));
  return pics;
}

// ---- The shown sprites of a picture ----
// Each shown sprite's rectangle is kept in the picture's index, entry for
// entry with its list, so that a refresh finds the sprites it meets without
// testing every one; every change to a picture's sprites goes through these,
// which first make the index anew when the records were changed elsewhere (a
// picture's sprites cleared) or the picture has another size.

namespace {

vkSpriteBox BoxOf(const vkSpriteInstance& s) {
  constexpr int64_t kMax = INT32_MAX;
  return vkSpriteBox{s.x, s.y, int32_t(std::min<int64_t>(int64_t(s.x) + s.width, kMax)),
                     int32_t(std::min<int64_t>(int64_t(s.y) + s.height, kMax))};
}

void SyncIndex(vkBGPic* pic) {
  vkSpriteIndex& index = pic->spriteIndex;
  if (index.Size() == pic->sprites.size() && index.Covers(pic->width, pic->height)) return;
  index.Reset(pic->width, pic->height);
  for (const vkSpriteInstance& s : pic->sprites) index.Append(BoxOf(s));
}

const vkSpriteInstance& AppendShown(vkBGPic* pic, const vkSpriteInstance& added) {
  SyncIndex(pic);
  pic->sprites.push_back(added);
  pic->spriteIndex.Append(BoxOf(added));
  return pic->sprites.back();
}

void MoveShown(vkBGPic* pic, vkSpriteInstance* on, int32_t x, int32_t y, int32_t frame) {
  SyncIndex(pic);
  on->x = x, on->y = y, on->frame = frame;
  pic->spriteIndex.Move(size_t(on - pic->sprites.data()), BoxOf(*on));
}

}  // namespace

void EraseShown(vkBGPic* pic, size_t index) {
  SyncIndex(pic);
  pic->sprites.erase(pic->sprites.begin() + std::ptrdiff_t(index));
  pic->spriteIndex.Erase(index);
}

void ClearShown(vkBGPic* pic) {
  pic->sprites.clear();
  pic->spriteIndex.Reset(pic->width, pic->height);
}

void RefreshInstance(vkGraphicsState& gs, vkDisplay* display, const vkSpriteInstance& s) {
  RefreshRectNow(gs, display, s.x, s.y, s.width, s.height);
}

namespace {

// The record takes the frame it shows now, so that drawing it does not go
// through its sprite's list of frames.
void TakeFrame(vkGraphicsState& gs, vkSpriteInstance* on) {
  on->shows = GetSpriteFrame(*on->sprite, on->frame - 1);
  on->showsAsOf = Sprites(gs).framesChanged;
}

// The frame a record draws: the one it took, unless frames changed since.
const vkSpriteFrame* DrawnFrame(const vkSpriteList& list, const vkSpriteInstance& s) {
  if (s.shows && s.showsAsOf == list.framesChanged) return s.shows;
  return s.sprite ? GetSpriteFrame(*s.sprite, s.frame - 1) : nullptr;
}

}  // namespace

// Takes the sprite's record off [pic], refreshing where it was when a
// display shows the picture. False when it had none there.
bool TakeOff(vkGraphicsState& gs, vkBGPic* pic, const vkSprite* sprite) {
  auto it = std::find_if(pic->sprites.begin(), pic->sprites.end(),
                         [sprite](const vkSpriteInstance& s) { return s.sprite == sprite; });
  if (it == pic->sprites.end()) return false;
  const vkSpriteInstance gone = *it;
  EraseShown(pic, size_t(it - pic->sprites.begin()));
  if (vkDisplay* d = ShowingDisplay(gs, pic)) RefreshInstance(gs, d, gone);
  return true;
}

bool OnAnyPicture(vkGraphicsState& gs, const vkSprite* sprite) {
  for (vkBGPic* pic : PicturesWithSprites(gs))
    for (const vkSpriteInstance& s : pic->sprites)
      if (s.sprite == sprite) return true;
  return false;
}

vkSpriteInstance* FindOnScreenSprite(vkGraphicsState& gs, const vkSprite* sprite) {
  vkBGPic* pic = OutputPicture(gs);
  if (!pic) return nullptr;
  // A sprite is shown at most once on a picture: the hint, when it still
  // names this sprite, is its only record there.
  std::vector<vkSpriteInstance>& shown = pic->sprites;
  if (sprite->shownHint < shown.size() && shown[sprite->shownHint].sprite == sprite)
    return &shown[sprite->shownHint];
  for (size_t i = 0; i < shown.size(); i++)
    if (shown[i].sprite == sprite) {
      sprite->shownHint = i;
      return &shown[i];
    }
  return nullptr;
}

int32_t FindShownSprite(vkGraphicsState& gs, vkObjectId id, vkSprite** sprite, vkSpriteInstance** shown) {
  if (int32_t rc = FindSprite(gs, id, sprite, 0)) return rc;
  *shown = FindOnScreenSprite(gs, *sprite);
  return *shown ? 0 : SpriteNotShown(id);
}

int32_t PlaceSprite(vkState* L, vkObjectId id, int32_t x, int32_t y, int32_t frame) {
  vkGraphicsState& gs = GraphicsState(L);
  vkSprite* s = nullptr;
  if (int32_t rc = FindSprite(gs, id, &s, 0)) return rc;
  const int32_t count = s->FrameCount();
  if (frame < 0 || frame > count) return kErrAnimFrameRange;
  x = ResolveOutputX(gs, x, s->width, 0);
  y = ResolveOutputY(gs, y, s->height, 0);
  vkDisplay* display = OutputDisplay(gs);
  vkBGPic* pic = OutputPicture(gs);
  if (vkSpriteInstance* on = FindOnScreenSprite(gs, s)) {
    if (frame == 0) frame = on->frame >= count ? 1 : on->frame + 1;
    if (frame == on->frame && x == on->x && y == on->y) return 0;
    const vkSpriteInstance old = *on;
    MoveShown(pic, on, x, y, frame);
    TakeFrame(gs, on);
    const bool overlap = int64_t(old.x) < int64_t(x) + on->width && int64_t(x) < int64_t(old.x) + old.width &&
                         int64_t(old.y) < int64_t(y) + on->height && int64_t(y) < int64_t(old.y) + old.height;
    if (!overlap) {
      RefreshInstance(gs, display, old);
      RefreshInstance(gs, display, *on);
      return 0;
    }
    const int32_t x1 = std::min(old.x, x), y1 = std::min(old.y, y);
    const int64_t x2 = std::max(int64_t(old.x) + old.width, int64_t(x) + on->width);
    const int64_t y2 = std::max(int64_t(old.y) + old.height, int64_t(y) + on->height);
    RefreshRectNow(gs, display, x1, y1, int32_t(x2 - x1), int32_t(y2 - y1));
    return 0;
  }
  vkSpriteInstance shown;
  shown.x = x, shown.y = y, shown.width = s->width, shown.height = s->height;
  shown.frame = frame == 0 ? 1 : frame;
  shown.sprite = s;
  shown.clipRegion = pic->activeClip;
  TakeFrame(gs, &shown);
  RefreshInstance(gs, display, AppendShown(pic, shown));
  return 0;
}

void DrawSpriteInstances(vkGraphicsState& gs, const vkBGPic* bgpic, vkBitMap* dst, int32_t x, int32_t y,
                         int32_t width, int32_t height) {
  if (!bgpic || !dst) return;
  // Nothing is drawn outside the picture and the destination: the sprites
  // are looked for in the rectangle cut to them.
  const int64_t qx1 = std::max<int64_t>(x, 0), qy1 = std::max<int64_t>(y, 0);
  const int64_t qx2 = std::min<int64_t>({int64_t(x) + width, bgpic->width, dst->width});
  const int64_t qy2 = std::min<int64_t>({int64_t(y) + height, bgpic->height, dst->height});
  if (qx2 <= qx1 || qy2 <= qy1) return;
  const vkSpriteBox q{int32_t(qx1), int32_t(qy1), int32_t(qx2), int32_t(qy2)};
  const vkSpriteList& list = Sprites(gs);
  auto draw = [&](const vkSpriteInstance& s) {
    const int64_t x1 = std::max<int64_t>(x, s.x), y1 = std::max<int64_t>(y, s.y);
    const int64_t x2 = std::min<int64_t>(int64_t(x) + width, int64_t(s.x) + s.width);
    const int64_t y2 = std::min<int64_t>(int64_t(y) + height, int64_t(s.y) + s.height);
    if (x2 <= x1 || y2 <= y1) return;
    const vkSpriteFrame* f = DrawnFrame(list, s);
    if (!f || !f->bitmap) return;
    if (!s.clipRegion && !f->alpha && gs.CurrentDisplay) {
      // Without a region the clipped blit draws the part inside the picture
      // and the destination through the mask, or whole: so do the pixel
      // blits, without its dispatch.
      const int64_t cx1 = std::max<int64_t>(x1, q.x1), cy1 = std::max<int64_t>(y1, q.y1);
      const int64_t cx2 = std::min<int64_t>(x2, q.x2), cy2 = std::min<int64_t>(y2, q.y2);
      if (cx2 <= cx1 || cy2 <= cy1) return;
      const int32_t sx = int32_t(cx1 - s.x), sy = int32_t(cy1 - s.y), w = int32_t(cx2 - cx1), h = int32_t(cy2 - cy1);
      if (f->mask)
        BltMask(f->bitmap.get(), sx, sy, dst, int32_t(cx1), int32_t(cy1), w, h, f->mask.get());
      else
        BltBitMap(f->bitmap.get(), sx, sy, dst, int32_t(cx1), int32_t(cy1), w, h);
      return;
    }
    vkBlitRequest rq;
    rq.src = f->bitmap.get();
    rq.sx = int32_t(x1 - s.x), rq.sy = int32_t(y1 - s.y);
    rq.dst = dst;
    rq.dx = int32_t(x1), rq.dy = int32_t(y1);
    rq.width = int32_t(x2 - x1), rq.height = int32_t(y2 - y1);
    rq.srcWidth = s.width, rq.srcHeight = s.height;
    rq.dstWidth = bgpic->width, rq.dstHeight = bgpic->height;
    rq.flags = kBlitNoSprites | kBlitPixelsOnly;
    rq.mask = f->mask.get(), rq.alpha = f->alpha.get();
    rq.clip = s.clipRegion;
    SafeBlt(gs, rq);
  };
  const vkSpriteIndex& index = bgpic->spriteIndex;
  if (index.Size() != bgpic->sprites.size()) {  // changed elsewhere: every record is tried
    for (const vkSpriteInstance& s : bgpic->sprites) draw(s);
    return;
  }
  index.ForEachMeeting(q, [&](size_t i) { draw(bgpic->sprites[i]); });
}

void RemoveBGPicSprites(vkBGPic* bgpic) {
  if (bgpic) ClearShown(bgpic);
}

int32_t CountSpriteInstances(const vkBGPic* bgpic) { return bgpic ? int32_t(bgpic->sprites.size()) : 0; }
