// Sprites: the records, their frames, the on-screen records of each picture
// and the "sprite" commands. Whatever changes on screen is refreshed at once
// from the display's background with the sprites drawn over it; freeing a
// sprite takes its on-screen records off every picture that holds one.
#include "graphics/sprites.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "base/catalog.h"
#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/numconv.h"
#include "engine/commandargs.h"
#include "engine/libraries.h"
#include "engine/objecthandles.h"
#include "engine/vmapi.h"
#include "graphics/attributes.h"
#include "graphics/bgpics.h"
#include "graphics/brushes.h"
#include "graphics/displays.h"
#include "graphics/outputtargets.h"
#include "graphics/positions.h"
#include "graphics/present.h"
#include "graphics/safeblt.h"
#include "graphics/services.h"
#include "pixel/animfiles.h"
#include "pixel/bitmapops.h"
#include "pixel/blit.h"
#include "pixel/copykernels.h"
#include "pixel/picturefile.h"
#include "runtime/console.h"
#include "runtime/context.h"
#include "runtime/doscommands.h"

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

namespace {

constexpr uint32_t kCatalogLoadingSprite = 262;
constexpr int32_t kKeepAspect = 100000;

vkGraphicsState& Gs(vkState* L) { return GraphicsState(L); }

int32_t NotShown(vkObjectId id) {
  if (id.handle) return kErrSpriteHandleNotShown;
  SetErrorNumber(id.number);
  return kErrSpriteNotShown;
}

// The pictures that may hold on-screen records: those the displays show and
// the current output.
std::vector<vkBGPic*> AllPictures(vkGraphicsState& gs) {
  std::vector<vkBGPic*> pics;
  auto add = [&pics](vkBGPic* p) {
    if (p && std::find(pics.begin(), pics.end(), p) == pics.end()) pics.push_back(p);
  };
  for (const auto& d : gs.DisplayList) add(d->bgpic);
  add(OutputPicture(gs));
  return pics;
}

// The display that shows [pic], or null.
vkDisplay* ShowingDisplay(vkGraphicsState& gs, vkBGPic* pic) {
  for (const auto& d : gs.DisplayList)
    if (d->bgpic == pic) return d.get();
  vkDisplay* cur = gs.CurrentDisplay;
  return cur && cur->bgpic == pic ? cur : nullptr;
}

// ---- The shown sprites of a picture ----
// Each shown sprite's rectangle is kept in the picture's index, entry for
// entry with its list, so that a refresh finds the sprites it meets without
// testing every one; every change to a picture's sprites goes through these,
// which first make the index anew when the records were changed elsewhere (a
// picture's sprites cleared) or the picture has another size.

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
  for (vkBGPic* pic : AllPictures(gs))
    for (const vkSpriteInstance& s : pic->sprites)
      if (s.sprite == sprite) return true;
  return false;
}

// Whether a linked sprite uses [sprite]'s frames.
bool UsedByLink(vkGraphicsState& gs, const vkSprite* sprite) {
  for (const vkSprite& s : Sprites(gs).sprites)
    if (std::find(s.links.begin(), s.links.end(), sprite) != s.links.end()) return true;
  return false;
}

// The current output must be the display itself, without layers.
int32_t CheckPlainOutput(vkState* L) {
  vkGraphicsState& gs = Gs(L);
  const vkDisplay* d = OutputDisplay(gs);
  if (!d || !OutputPicture(gs)) return kErrWrongUsage;
  if (int32_t rc = OutputTargetError(gs)) return rc;
  const vkLayerServices* layers = LayerServices(gs);
  if (d->layersOn || (layers && layers->layerCount && layers->layerCount(L) > 0)) return kErrLayersMustBeOff;
  return 0;
}

// Frees the sprite record, the sprites linked to it first.
void FreeSpriteRecord(vkState* L, vkSprite* sprite) {
  vkGraphicsState& gs = Gs(L);
  for (vkBGPic* pic : AllPictures(gs)) TakeOff(gs, pic, sprite);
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

int PushId(vkState* L, vkIdRequest request, const vkSprite& s) {
  if (!request.automatic) return 0;
  vmPushLightUserdata(L, s.id.handle);
  return 1;
}

// Frees the sprite that holds the number a new one is to take.
int32_t FreeNumber(vkState* L, vkIdRequest request) {
  if (request.automatic) return 0;
  return FreeSpriteById(L, vkObjectId{request.number, nullptr}, false);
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
  std::vector<vkSpriteFrame> made;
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

std::vector<std::shared_ptr<vkSpriteFrame>> ShareFrames(vkGraphicsState& gs, std::vector<vkSpriteFrame> frames) {
  std::vector<std::shared_ptr<vkSpriteFrame>> shared;
  shared.reserve(frames.size());
  for (vkSpriteFrame& f : frames) shared.push_back(ShareFrame(Sprites(gs), std::move(f)));
  return shared;
}

// ---- Commands ----

int cmdCreateSprite(vkState* L) {
  CheckArgCount(L, 3, 9);
  vkGraphicsState& gs = Gs(L);
  const vkIdRequest request = OptObjectId(L, 1);
  const int32_t type = IntArg(L, 2);
  const vkObjectId source = CheckObjectId(L, 3);
  const int extra = vmGetTop(L) - 3;
  std::vector<vkSpriteFrame> frames;
  std::vector<vkSprite*> links;
  int32_t width = 0, height = 0, key = -1;
  if (type == kObjectSprite) {
    // A linked sprite: the frames of the source sprites, one after another.
    for (int i = 3; i <= 3 + extra; i++) {
      vkSprite* s = nullptr;
      if (int32_t rc = FindSprite(gs, CheckObjectId(L, i), &s, 0)) return rc;
      if (!s->links.empty()) return kErrSpriteLinkOfLink;
      if (!links.empty() && (s->width != width || s->height != height)) return kErrSpriteLinkSizes;
      width = s->width, height = s->height;
      links.push_back(s);
    }
  } else if (type == kObjectBrush) {
    if (extra != 0 && extra < 4) return kErrWrongUsage;
    vkBrush* b = nullptr;
    if (int32_t rc = FindBrush(gs, source, &b, kBrushFindPixels)) return rc;
    const vkBitmapSource src = BrushSource(*b);
    const int32_t fw = extra ? IntArg(L, 4) : 0, fh = extra ? IntArg(L, 5) : 0;
    const int32_t count = extra ? IntArg(L, 6) : 1, perRow = extra ? IntArg(L, 7) : 1;
    const int32_t x = extra > 4 ? IntArg(L, 8) : 0, y = extra > 5 ? IntArg(L, 9) : 0;
    if (extra && (fw < 1 || fh < 1)) return kErrWrongUsage;
    if (int32_t rc = CutFrames(src, fw, fh, count, perRow, x, y, &frames)) return rc;
    width = frames.front().bitmap->width, height = frames.front().bitmap->height;
    key = b->transparentColor;
  } else if (type == kObjectAnim && gs.animServices && gs.animServices->source) {
    // Every frame of the anim, copied through the anim library's source.
    if (extra != 0) return kErrTooManyArgs;
    vkBitmapSource src;
    for (int32_t f = 0; gs.animServices->source(L, kObjectAnim, source, f, &src) == 0; f++) {
      vkPlanes copy;
      if (int32_t rc = CopyPlanesRect(src, 0, 0, src.width, src.height, &copy)) return rc;
      frames.push_back(std::move(copy));
    }
    if (frames.empty()) return gs.animServices->source(L, kObjectAnim, source, 0, &src);
    ErrorInfo().errorNumber = 0;
    width = frames.front().bitmap->width, height = frames.front().bitmap->height;
  } else if (type == kObjectTextObject && gs.textServices && gs.textServices->objectSource) {
    // One frame: a copy of the text object's rendered text.
    if (extra != 0) return kErrTooManyArgs;
    vkBitmapSource src;
    if (int32_t rc = gs.textServices->objectSource(L, kObjectTextObject, source, 0, &src)) return rc;
    if (int32_t rc = CopyPlanesRect(src, 0, 0, src.width, src.height, &frames.emplace_back())) return rc;
    width = src.width, height = src.height;
  } else {
    return kErrWrongUsage;
  }
  if (int32_t rc = FreeNumber(L, request)) return rc;
  return PushId(L, request, AddSpriteRecord(gs, request, width, height, std::move(frames), std::move(links), key));
}

int cmdLoadSprite(vkState* L) {
  CheckArgCount(L, 2, 3);
  const vkIdRequest request = OptObjectId(L, 1);
  const std::string file = ResolveLinkedFile(L, dos::TextArg(L, 2).c_str(), 0, nullptr);
  int32_t key = -1, loadAlpha = 0, x = 0, y = 0, w = 0, h = 0, perRow = 0, count = 0;
  if (vmGetTop(L) >= 3) {
    if (vmType(L, 3) == VK_TTABLE) {
      uint32_t k = 0;
      if (OptFieldUnsigned(L, 3, "transparency", &k, nullptr)) key = int32_t(k);
      OptFieldInt(L, 3, "loadalpha", &loadAlpha, nullptr);
      OptFieldInt(L, 3, "x", &x, nullptr);
      OptFieldInt(L, 3, "y", &y, nullptr);
      OptFieldInt(L, 3, "width", &w, nullptr);
      OptFieldInt(L, 3, "height", &h, nullptr);
      OptFieldInt(L, 3, "fpr", &perRow, nullptr);
      OptFieldInt(L, 3, "frames", &count, nullptr);
    } else {
      key = int32_t(vmCheckUnsigned(L, 3));
    }
  }
  if (loadAlpha && key != -1) return kErrMaskAndAlpha;
  PrintStatus(L, GetCatalogText(kCatalogLoadingSprite), file.c_str(), true);
  std::vector<vkSpriteFrame> frames;
  int32_t width = 0, height = 0;
  vkAnimReader* reader = nullptr;
  int32_t animFrames = 0;
  if (count == 0 && OpenAnimFile(file.c_str(), &reader, &width, &height, &animFrames) == 0) {
    struct Closer {
      vkAnimReader* r;
      ~Closer() { CloseAnimFile(r); }
    } closer{reader};
    for (int32_t i = 0; i < animFrames; i++) {
      vkBufferPtr<uint32_t> words(ReadAnimFrame(reader, i));
      if (!words) return kErrAnimFrame;
      vkBitMap* b = nullptr;
      vkPlane* m = nullptr;
      if (vkErrorCode rc = CreateBitMapFromARGB(words.get(), key, width, height, width, &b, &m)) return int32_t(rc);
      frames.push_back(vkSpriteFrame{vkBitMapPtr(b), vkPlanePtr(m), nullptr});
    }
    if (frames.empty()) return kErrAnimFrame;
  } else {
    uint32_t* pixels = nullptr;
    vkPlane* alpha = nullptr;
    int32_t pw = 0, ph = 0;
    if (vkErrorCode rc = LoadPictureFile(file.c_str(), loadAlpha ? PICTURE_ALPHA_REQUIRE : PICTURE_ALPHA_DROP, &pixels,
                                         loadAlpha ? &alpha : nullptr, nullptr, nullptr, &pw, &ph))
      return int32_t(rc);
    vkBufferPtr<uint32_t> owned(pixels);
    vkPlanePtr ownedAlpha(alpha);
    vkBitMap* b = nullptr;
    vkPlane* m = nullptr;
    if (vkErrorCode rc = CreateBitMapFromARGB(pixels, key, pw, ph, pw, &b, &m)) return int32_t(rc);
    vkBitMapPtr bitmap(b);
    vkPlanePtr mask(m);
    const vkBitmapSource src{bitmap.get(), mask.get(), ownedAlpha.get(), pw, ph};
    if (w > 0 && h > 0) {
      if (int32_t rc = CutFrames(src, w, h, count > 0 ? count : 1, perRow, x, y, &frames)) return rc;
    } else if (int32_t rc = CutFrames(src, 0, 0, 1, 1, 0, 0, &frames)) {
      return rc;
    }
    width = frames.front().bitmap->width, height = frames.front().bitmap->height;
  }
  if (int32_t rc = FreeNumber(L, request)) return rc;
  vkSprite& s = AddSpriteRecord(Gs(L), request, width, height, std::move(frames), {}, key);
  PrintDone(L);
  return PushId(L, request, s);
}

int cmdDisplaySprite(vkState* L) {
  CheckArgCount(L, 3, 4);
  const vkObjectId id = CheckObjectId(L, 1);
  const int32_t x = IntArg(L, 2), y = IntArg(L, 3);
  const int32_t frame = vkDoubleToInt32(vmOptNumber(L, 4, 0));
  if (int32_t rc = CheckPlainOutput(L)) return rc;
  return PlaceSprite(L, id, x, y, frame);
}

int cmdRemoveSprite(vkState* L) {
  CheckArgCount(L, 1, 1);
  const vkObjectId id = CheckObjectId(L, 1);
  if (int32_t rc = CheckPlainOutput(L)) return rc;
  vkGraphicsState& gs = Gs(L);
  vkSprite* s = nullptr;
  if (int32_t rc = FindSprite(gs, id, &s, 0)) return rc;
  if (!TakeOff(gs, OutputPicture(gs), s)) return NotShown(id);
  return 0;
}

int cmdRemoveSprites(vkState* L) {
  CheckArgCount(L, 0, 1);
  const bool keep = vmGetTop(L) >= 1 && vkDoubleToInt32(vmCheckNumber(L, 1)) != 0;
  if (int32_t rc = CheckPlainOutput(L)) return rc;
  vkGraphicsState& gs = Gs(L);
  vkBGPic* pic = OutputPicture(gs);
  vkDisplay* display = OutputDisplay(gs);
  for (const vkSpriteInstance& s : pic->sprites)
    if (s.sprite->locked) return kErrObjectLocked;
  if (!keep) {
    while (!pic->sprites.empty()) {
      const vkSpriteInstance gone = pic->sprites.front();
      EraseShown(pic, 0);
      RefreshInstance(gs, display, gone);
    }
    return 0;
  }
  // The sprites become part of the background.
  RefreshRectNow(gs, display, 0, 0, pic->width, pic->height);
  if (display->screenBuffer && display->backBuffer)
    BltBitMap(display->screenBuffer, 0, 0, display->backBuffer, 0, 0, pic->width, pic->height);
  ClearShown(pic);
  return 0;
}

int cmdFreeSprite(vkState* L) {
  CheckArgCount(L, 1, 1);
  return FreeSpriteById(L, CheckObjectId(L, 1), true);
}

// The sprite of argument 1, for ScaleSprite and FlipSprite: not on screen,
// not locked, neither linked nor used by a linked sprite.
int32_t SpriteForChange(vkState* L, vkSprite** out) {
  vkGraphicsState& gs = Gs(L);
  vkSprite* s = nullptr;
  if (int32_t rc = FindSprite(gs, CheckObjectId(L, 1), &s, kSpriteFindChange)) return rc;
  if (!s->links.empty() || UsedByLink(gs, s)) return kErrLinkedSprite;
  *out = s;
  return 0;
}

int cmdScaleSprite(vkState* L) {
  CheckArgCount(L, 3, 4);
  vkGraphicsState& gs = Gs(L);
  vkSprite* s = nullptr;
  if (int32_t rc = FindSprite(gs, CheckObjectId(L, 1), &s, 0)) return rc;
  // Refused on any picture: a record elsewhere would keep the old size.
  if (OnAnyPicture(gs, s)) return kErrSpriteOnScreen;
  if (int32_t rc = SpriteForChange(L, &s)) return rc;
  int32_t w = vkDoubleToInt32(CheckNumberOrPercent(L, 2, s->width, true, nullptr));
  int32_t h = vkDoubleToInt32(CheckNumberOrPercent(L, 3, s->height, true, nullptr));
  const bool smooth = vkDoubleToInt32(vmOptNumber(L, 4, 0)) != 0;
  if (w == kKeepAspect && h == kKeepAspect) return kErrWrongUsage;
  const double ratio = double(s->width) / s->height;
  if (w == kKeepAspect && h > 0) w = vkDoubleToInt32(std::floor(h * ratio + 0.5));
  if (h == kKeepAspect && w > 0) h = vkDoubleToInt32(std::floor(w / ratio + 0.5));
  if (w < 1 || h < 1) return kErrSizeNotPositive;
  if (w == s->width && h == s->height) return 0;
  std::vector<vkSpriteFrame> scaled;
  for (const auto& f : s->frames) {
    if (int32_t rc = ScalePlanes(gs, FrameSource(*f, s->width, s->height), w, h, smooth, &scaled.emplace_back()))
      return rc;
  }
  s->frames = ShareFrames(gs, std::move(scaled));
  Sprites(gs).framesChanged++;
  s->width = w, s->height = h;
  return 0;
}

int cmdFlipSprite(vkState* L) {
  CheckArgCount(L, 2, 2);
  const int32_t direction = IntArg(L, 2);
  vkSprite* s = nullptr;
  if (int32_t rc = SpriteForChange(L, &s)) return rc;
  std::vector<uint8_t> scratch(size_t(MaskBytesPerRow(s->width)));
  Sprites(Gs(L)).framesChanged++;
  for (std::shared_ptr<vkSpriteFrame>& shared : s->frames) {
    if (shared.use_count() > 1) {
      // Flipped in a copy of its own: the other sprites keep theirs.
      vkSpriteFrame own;
      if (int32_t rc = CopyPlanesRect(FrameSource(*shared, s->width, s->height), 0, 0, s->width, s->height, &own))
        return rc;
      shared = std::make_shared<vkSpriteFrame>(std::move(own));
    }
    vkSpriteFrame& f = *shared;
    vkBitMapInfo info;
    if (!LockBitMap(f.bitmap.get(), &info)) return kErrLockBitMap;
    vkFlipBlock b{};
    b.pixels = info.pixels;
    b.width = s->width, b.height = s->height, b.pixelsPerRow = info.pixelsPerRow;
    if (f.mask) b.mask = f.mask->data, b.maskBytesPerRow = f.mask->bytesPerRow;
    if (f.alpha) b.alpha = f.alpha->data, b.alphaBytesPerRow = f.alpha->bytesPerRow;
    b.direction = direction;
    b.bytesPerPixel = info.bytesPerPixel;
    b.scratch = scratch.data();
    FlipPixels(&b);
    UnLockBitMap(&info);
  }
  return 0;
}

int cmdCopySprite(vkState* L) {
  CheckArgCount(L, 2, 2);
  vkGraphicsState& gs = Gs(L);
  const vkObjectId sourceId = CheckObjectId(L, 1);
  const vkIdRequest request = OptObjectId(L, 2);
  vkSprite* src = nullptr;
  if (int32_t rc = FindSprite(gs, sourceId, &src, 0)) return rc;
  if (!request.automatic && sourceId == vkObjectId{request.number, nullptr}) return kErrWrongUsage;
  // Every frame is copied before the new record joins the list.
  std::vector<vkSpriteFrame> frames(src->frames.size());
  for (size_t i = 0; i < frames.size(); i++)
    if (int32_t rc = CopyPlanesRect(FrameSource(*src->frames[i], src->width, src->height), 0, 0, src->width,
                                    src->height, &frames[i]))
      return rc;
  std::vector<vkSprite*> links = src->links;
  const int32_t w = src->width, h = src->height, key = src->transparentColor;
  if (int32_t rc = FreeNumber(L, request)) return rc;
  return PushId(L, request, AddSpriteRecord(gs, request, w, h, std::move(frames), std::move(links), key));
}

const vkCommandDef kSpriteCommands[] = {
    {"CreateSprite", cmdCreateSprite}, {"DisplaySprite", cmdDisplaySprite}, {"RemoveSprite", cmdRemoveSprite},
    {"FreeSprite", cmdFreeSprite},     {"LoadSprite", cmdLoadSprite},       {"ScaleSprite", cmdScaleSprite},
    {"CopySprite", cmdCopySprite},     {"FlipSprite", cmdFlipSprite},       {"RemoveSprites", cmdRemoveSprites},
    {nullptr, nullptr},
};

}  // namespace

int32_t FindSprite(vkGraphicsState& gs, vkObjectId id, vkSprite** out, uint32_t flags) {
  const uint32_t accept =
      ((flags & kSpriteFindChange) ? kFindChange : 0) | ((flags & kSpriteFindOrphaned) ? kFindOrphaned : 0);
  vkSprite* found = nullptr;
  if (int32_t rc = Sprites(gs).sprites.Find(id, &found, accept)) return rc;
  *out = found;
  return 0;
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
  return *shown ? 0 : NotShown(id);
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

int32_t PlaceSprite(vkState* L, vkObjectId id, int32_t x, int32_t y, int32_t frame) {
  vkGraphicsState& gs = Gs(L);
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

int32_t RebuildSpriteBitmaps(vkGraphicsState&) { return 0; }

int32_t CountSprites(vkGraphicsState& gs) {
  int32_t n = 0;
  for (const vkSprite& s : Sprites(gs).sprites)
    if (!s.orphaned) n++;
  return n;
}

int32_t CountSpriteInstances(const vkBGPic* bgpic) { return bgpic ? int32_t(bgpic->sprites.size()) : 0; }

int32_t FreeSpriteById(vkState* L, vkObjectId id, bool report) {
  vkSprite* s = nullptr;
  if (int32_t rc = FindSprite(Gs(L), id, &s, 0)) {
    if (!report) ErrorInfo().errorNumber = 0;
    return report ? rc : 0;
  }
  if (s->locked) return kErrObjectLocked;
  FreeSpriteRecord(L, s);
  return 0;
}

namespace {

int32_t CountSpritesOf(vkState* L) { return CountSprites(GraphicsState(L)); }

// Size, key and frame count always; the planes of frame 1; the place and
// frame on the current output only while the sprite is shown there.
int QuerySprite(vkState* L, int32_t attribute) {
  vkGraphicsState& gs = GraphicsState(L);
  const vkObjectId id = CheckObjectId(L, 2);
  vkSprite* s = nullptr;
  if (int32_t rc = FindSprite(gs, id, &s, 0)) return rc;
  const vkSpriteInstance* shown = FindOnScreenSprite(gs, s);
  double value = 0;
  switch (attribute) {
    case ATTRWIDTH: value = s->width; break;
    case ATTRHEIGHT: value = s->height; break;
    case ATTRTRANSPARENTCOLOR: value = s->transparentColor; break;
    case ATTRNUMFRAMES: value = s->FrameCount(); break;
    case ATTRHASMASK:
    case ATTRHASALPHA: {
      vkBitmapSource first;
      if (int32_t rc = GetSpriteFramePlanes(gs, id, 1, &first)) return rc;
      value = (attribute == ATTRHASMASK ? first.mask != nullptr : first.alpha != nullptr) ? 1 : 0;
      break;
    }
    case ATTRONSCREEN: value = shown ? 1 : 0; break;
    case ATTRXPOS:
    case ATTRYPOS:
    case ATTRCURFRAME:
      if (!shown) {
        if (id.handle) return kErrObjectNotFound;
        SetErrorNumber(id.number);
        return kErrNoSprite;
      }
      value = attribute == ATTRXPOS ? shown->x : attribute == ATTRYPOS ? shown->y : shown->frame;
      break;
    default: return kErrUnknownAttribute;
  }
  vmPushNumber(L, value);
  return 1;
}

}  // namespace

int OpenSpriteLibrary(vkState* L) {
  RegisterAttributeProvider(L, vkObjectType::SPRITE, {CountSpritesOf, QuerySprite});
  vmRegisterFunctions(L, nullptr, kSpriteCommands, 0);
  return RegisterLibrary(L, kSpriteCommands, "sprite");
}

int FreeAllSprites(vkState* L) {
  if (!L) return 0;
  vkGraphicsState& gs = GraphicsState(L);
  for (vkBGPic* pic : AllPictures(gs)) ClearShown(pic);
  Sprites(gs).sprites.Clear();
  Sprites(gs).framesByContent.clear();
  Sprites(gs).framesChanged++;
  return 0;
}
