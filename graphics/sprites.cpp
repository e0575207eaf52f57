// Sprite records and their frames: the list of sprites, the frames a linked
// sprite borrows from its sources, and frames shared by what they show, so
// that sprites made with the same pixels hold one copy. Freeing a sprite
// frees the sprites linked to it and takes its on-screen records off every
// picture that holds one.
#include "graphics/sprites.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/requestsize.h"
#include "engine/vmapi.h"
#include "graphics/bgpics.h"
#include "graphics/spriteplaces.h"
#include "pixel/bitmapops.h"

vkSpriteList& Sprites(vkGraphicsState& gs) {
  if (!gs.sprites) gs.sprites = std::make_shared<vkSpriteList>();
  return *gs.sprites;
}

int32_t vkSprite::FrameCount() const {
  if (links.empty()) return int32_t(frames.size());
  int32_t n = 0;
  for (const vkSprite* s : links) n += s->FrameCount();
  return n;
}

// Whether a linked sprite uses [sprite]'s frames.
bool UsedByLink(vkGraphicsState& gs, const vkSprite* sprite) {
  for (const vkSprite& s : Sprites(gs).sprites)
    if (std::find(s.links.begin(), s.links.end(), sprite) != s.links.end()) return true;
  return false;
}

namespace {

// Frees the sprite record, the sprites linked to it first.
void FreeSpriteRecord(vkState* L, vkSprite* sprite) {
  vkGraphicsState& gs = GraphicsState(L);
  for (vkBGPic* pic : PicturesWithSprites(gs)) TakeOff(gs, pic, sprite);
  for (;;) {
    auto& list = Sprites(gs).sprites;
    auto user = std::find_if(list.begin(), list.end(), [sprite](const vkSprite& s) {
      return std::find(s.links.begin(), s.links.end(), sprite) != s.links.end();
    });
    if (user == list.end()) break;
    FreeSpriteRecord(L, &*user);
  }
  Sprites(gs).framesChanged++;
  Sprites(gs).sprites.Remove(sprite);
}

// ---- Shared frames ----
// A frame is compared by what it shows: its size, its pixel format, which
// planes it has, and the bytes of its pixels and planes inside its width.

// Calls row(bytes, count) for each row of each plane of [f], the last mask
// byte of a row cut to the bits inside the width.
template <typename Row>
void ForEachContentRow(const vkSpriteFrame& f, Row row) {
  const vkBitMap* b = f.bitmap.get();
  for (int32_t y = 0; y < b->height; y++)
    row(b->pixels + ptrdiff_t(y) * b->bytesPerRow, size_t(b->width) * size_t(b->bytesPerPixel), 0xFF);
  if (const vkPlane* m = f.mask.get())
    for (int32_t y = 0; y < m->height; y++) {
      const uint8_t tail = uint8_t(0xFF00u >> (m->width % 8));
      row(m->data + ptrdiff_t(y) * m->bytesPerRow, size_t(m->width + 7) / 8, m->width % 8 ? tail : 0xFF);
    }
  if (const vkPlane* a = f.alpha.get())
    for (int32_t y = 0; y < a->height; y++) row(a->data + ptrdiff_t(y) * a->bytesPerRow, size_t(a->width), 0xFF);
}

std::vector<uint64_t> ContentShape(const vkSpriteFrame& f) {
  const vkBitMap* b = f.bitmap.get();
  auto dims = [](const vkPlane* p) { return p ? uint64_t(uint32_t(p->width)) << 32 | uint32_t(p->height) : 0; };
  return {uint64_t(uint32_t(b->width)) << 32 | uint32_t(b->height),
          uint64_t(uint32_t(b->format)) << 32 | uint32_t(b->bytesPerPixel), dims(f.mask.get()) * 2 + !!f.mask,
          dims(f.alpha.get()) * 2 + !!f.alpha};
}

uint64_t ContentHash(const vkSpriteFrame& f) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  for (uint64_t v : ContentShape(f)) mix(v);
  ForEachContentRow(f, [&](const uint8_t* bytes, size_t n, uint8_t lastMask) {
    if (n == 0) return;
    mix(std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes), n - 1)));
    mix(bytes[n - 1] & lastMask);
  });
  return h;
}

bool SameContent(const vkSpriteFrame& a, const vkSpriteFrame& b) {
  if (ContentShape(a) != ContentShape(b)) return false;
  std::vector<std::pair<const uint8_t*, size_t>> rows;
  std::vector<uint8_t> lastMasks;
  ForEachContentRow(a, [&](const uint8_t* bytes, size_t n, uint8_t lastMask) {
    rows.emplace_back(bytes, n);
    lastMasks.push_back(lastMask);
  });
  size_t i = 0;
  bool same = true;
  ForEachContentRow(b, [&](const uint8_t* bytes, size_t n, uint8_t lastMask) {
    if (!same || n == 0) return;
    same = std::memcmp(rows[i].first, bytes, n - 1) == 0 && ((rows[i].first[n - 1] ^ bytes[n - 1]) & lastMask) == 0;
    i++;
  });
  return same;
}

// The frame as a shared one: an earlier frame that shows the same, or this
// one, remembered for the frames made after it.
std::shared_ptr<vkSpriteFrame> ShareFrame(vkSpriteList& list, vkSpriteFrame&& frame) {
  if (!frame.bitmap || !frame.bitmap->pixels || (frame.mask && !frame.mask->data) ||
      (frame.alpha && !frame.alpha->data))
    return std::make_shared<vkSpriteFrame>(std::move(frame));
  auto& known = list.framesByContent;
  const uint64_t key = ContentHash(frame);
  auto [it, end] = known.equal_range(key);
  while (it != end) {
    if (std::shared_ptr<vkSpriteFrame> same = it->second.lock()) {
      if (SameContent(*same, frame)) return same;
      ++it;
    } else {
      it = known.erase(it);
    }
  }
  if (known.size() >= list.pruneAt) {
    std::erase_if(known, [](const auto& entry) { return entry.second.expired(); });
    list.pruneAt = 2 * known.size() + 64;
  }
  auto made = std::make_shared<vkSpriteFrame>(std::move(frame));
  known.emplace(key, made);
  return made;
}

}  // namespace

std::vector<std::shared_ptr<vkSpriteFrame>> ShareFrames(vkGraphicsState& gs, std::vector<vkSpriteFrame> frames) {
  std::vector<std::shared_ptr<vkSpriteFrame>> shared;
  shared.reserve(frames.size());
  for (vkSpriteFrame& f : frames) shared.push_back(ShareFrame(Sprites(gs), std::move(f)));
  return shared;
}

// Cuts [frames] frames of width x height from the planes, [perRow] to a row
// from (x, y), or the whole picture as one frame when width is 0.
int32_t CutFrames(const vkBitmapSource& src, int32_t width, int32_t height, int32_t frames, int32_t perRow,
                  int32_t x, int32_t y, std::vector<vkSpriteFrame>* out) {
  if (width == 0 && height == 0) {
    width = src.width, height = src.height, frames = perRow = 1, x = y = 0;
  }
  if (perRow < 1) perRow = frames;
  if (width < 1 || height < 1 || frames < 1) return kErrWrongUsage;
  if (x < 0 || y < 0) return kErrNegativeCoords;
  const int64_t rows = (int64_t(frames) + perRow - 1) / perRow;
  if (x + int64_t(width) * std::min(perRow, frames) > src.width || y + rows * height > src.height)
    return kErrBrushSizeMismatch;
  // Each frame is a bitmap of its own with its records, however small: all
  // are weighed before the first is cut.
  if (int32_t rc = CheckNewFrames(0, frames, width, height)) return rc;
  std::vector<vkSpriteFrame> made;
  made.reserve(size_t(frames));
  for (int32_t i = 0; i < frames; i++) {
    const int32_t fx = x + (i % perRow) * width, fy = y + (i / perRow) * height;
    if (int32_t rc = CopyPlanesRect(src, fx, fy, width, height, &made.emplace_back())) return rc;
  }
  *out = std::move(made);
  return 0;
}

vkBitmapSource FrameSource(const vkSpriteFrame& f, int32_t width, int32_t height) {
  return vkBitmapSource{f.bitmap.get(), f.mask.get(), f.alpha.get(), width, height};
}

int32_t FindSprite(vkGraphicsState& gs, vkObjectId id, vkSprite** out, uint32_t flags) {
  const uint32_t accept =
      ((flags & kSpriteFindChange) ? kFindChange : 0) | ((flags & kSpriteFindOrphaned) ? kFindOrphaned : 0);
  vkSprite* found = nullptr;
  if (int32_t rc = Sprites(gs).sprites.Find(id, &found, accept)) return rc;
  *out = found;
  return 0;
}

vkSprite& AddSpriteRecord(vkGraphicsState& gs, vkIdRequest request, int32_t width, int32_t height,
                          std::vector<vkSpriteFrame> frames, std::vector<vkSprite*> links, int32_t transparentColor) {
  vkSprite made;
  made.width = width, made.height = height;
  made.frames = ShareFrames(gs, std::move(frames));
  made.links = std::move(links);
  made.transparentColor = transparentColor;
  return Sprites(gs).sprites.Add(request, std::move(made));
}

const vkSpriteFrame* GetSpriteFrame(const vkSprite& sprite, int32_t index) {
  if (index < 0) return nullptr;
  if (sprite.links.empty()) return index < int32_t(sprite.frames.size()) ? sprite.frames[size_t(index)].get() : nullptr;
  for (const vkSprite* s : sprite.links) {
    const int32_t n = s->FrameCount();
    if (index < n) return GetSpriteFrame(*s, index);
    index -= n;
  }
  return nullptr;
}

int32_t GetSpriteFramePlanes(vkGraphicsState& gs, vkObjectId id, int32_t frame, vkBitmapSource* out) {
  vkSprite* s = nullptr;
  if (int32_t rc = FindSprite(gs, id, &s, 0)) return rc;
  const vkSpriteFrame* f = GetSpriteFrame(*s, frame - 1);
  if (!f) return kErrAnimFrameRange;
  *out = FrameSource(*f, s->width, s->height);
  return 0;
}

int32_t RebuildSpriteBitmaps(vkGraphicsState&) { return 0; }

int32_t CountSprites(vkGraphicsState& gs) {
  int32_t n = 0;
  for (const vkSprite& s : Sprites(gs).sprites)
    if (!s.orphaned) n++;
  return n;
}

int32_t FreeSpriteById(vkState* L, vkObjectId id, bool report) {
  vkSprite* s = nullptr;
  if (int32_t rc = FindSprite(GraphicsState(L), id, &s, 0)) {
    if (!report) ErrorInfo().errorNumber = 0;
    return report ? rc : 0;
  }
  if (s->locked) return kErrObjectLocked;
  FreeSpriteRecord(L, s);
  return 0;
}

int FreeAllSprites(vkState* L) {
  if (!L) return 0;
  vkGraphicsState& gs = GraphicsState(L);
  for (vkBGPic* pic : PicturesWithSprites(gs)) ClearShown(pic);
  Sprites(gs).sprites.Clear();
  Sprites(gs).framesByContent.clear();
  Sprites(gs).framesChanged++;
  return 0;
}
