// The "sprite" script library: making sprites from brushes, anims, text
// objects, files and other sprites, showing and removing them, scaling,
// flipping and copying them, and their GetAttribute rows. A sprite's frames
// change only while no picture shows it and no linked sprite uses it.
#include <algorithm>
#include <cmath>
#include <string>

#include "base/catalog.h"
#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/numconv.h"
#include "base/requestsize.h"
#include "engine/commandargs.h"
#include "engine/libraries.h"
#include "engine/objecthandles.h"
#include "engine/vmapi.h"
#include "graphics/attributes.h"
#include "graphics/bgpics.h"
#include "graphics/brushes.h"
#include "graphics/displays.h"
#include "graphics/outputtargets.h"
#include "graphics/present.h"
#include "graphics/services.h"
#include "graphics/spriteplaces.h"
#include "graphics/sprites.h"
#include "pixel/animfiles.h"
#include "pixel/bitmapops.h"
#include "pixel/blit.h"
#include "pixel/copykernels.h"
#include "pixel/picturefile.h"
#include "runtime/console.h"
#include "runtime/context.h"
#include "runtime/doscommands.h"

namespace {

// The catalog entry whose text LoadSprite prints as its status line while a file loads.
constexpr uint32_t kCatalogLoadingSprite = 262;
// A width or height equal to this is read by ScaleSprite as "follow the other side and keep the
// sprite's aspect ratio".
constexpr int32_t kKeepAspect = 100000;

vkGraphicsState& Gs(vkState* L) { return GraphicsState(L); }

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

// Only an automatically numbered sprite gives the script a result, its handle; a sprite made under
// a chosen number returns no values.
int PushId(vkState* L, vkIdRequest request, const vkSprite& s) {
  if (!request.automatic) return 0;
  vmPushLightUserdata(L, s.id.handle);
  return 1;
}

// Frees the sprite that holds the number a new one is to take.
int32_t FreeNumber(vkState* L, vkIdRequest request) {
  // An automatic id takes no existing number, so nothing is freed.
  if (request.automatic) return 0;
  return FreeSpriteById(L, vkObjectId{request.number, nullptr}, false);
}

// ---- Commands ----

int cmdCreateSprite(vkState* L) {
  CheckArgCount(L, 3, 9);
  vkGraphicsState& gs = Gs(L);
  const vkIdRequest request = OptObjectId(L, 1);
  const int32_t type = IntArg(L, 2);
  const vkObjectId source = CheckObjectId(L, 3);
  // The number of arguments past the source; with a linked sprite all of arguments 3 and up are
  // source sprites.
  const int extra = vmGetTop(L) - 3;
  std::vector<vkSpriteFrame> frames;
  std::vector<vkSprite*> links;
  int32_t width = 0, height = 0, key = -1;
  // Linked sprites get no frames of their own: their frames come through [links], and the first
  // source fixes the size every later source must match.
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
    // Either no cutting arguments, or at least frame width, frame height, count and frames per
    // row; x and y at 8 and 9 are optional. Example: 5 extra arguments give x from argument 8 and
    // y = 0.
    if (extra != 0 && extra < 4) return kErrWrongUsage;
    vkBrush* b = nullptr;
    if (int32_t rc = FindBrush(gs, source, &b, kBrushFindPixels)) return rc;
    const vkBitmapSource src = BrushSource(*b);
    const int32_t fw = extra ? IntArg(L, 4) : 0, fh = extra ? IntArg(L, 5) : 0;
    const int32_t count = extra ? IntArg(L, 6) : 1, perRow = extra ? IntArg(L, 7) : 1;
    const int32_t x = extra > 4 ? IntArg(L, 8) : 0, y = extra > 5 ? IntArg(L, 9) : 0;
    if (extra && (fw < 1 || fh < 1)) return kErrWrongUsage;
    // Without cutting arguments this asks for one frame of width and height 0 at 0, 0, as
    // LoadSprite does for a whole picture.
    if (int32_t rc = CutFrames(src, fw, fh, count, perRow, x, y, &frames)) return rc;
    // The sprite's size is the first cut frame's, and the brush's transparent colour becomes the
    // sprite's key.
    width = frames.front().bitmap->width, height = frames.front().bitmap->height;
    key = b->transparentColor;
  } else if (type == kObjectAnim && gs.animServices && gs.animServices->source && gs.animServices->frames) {
    // Every frame of the anim, copied through the anim library's source.
    // A disk anim decodes each one there: all are weighed, at the size the
    // sprite keeps them, before the first.
    if (extra != 0) return kErrTooManyArgs;
    int32_t count = 0;
    if (int32_t rc = gs.animServices->frames(L, source, &count, &width, &height)) return rc;
    if (int32_t rc = CheckNewFrames(0, count, width, height)) return rc;
    vkBitmapSource src;
    // Frames are read from 0 up until the anim library's source call fails; that failing call
    // marks the end of the frames.
    for (int32_t f = 0; gs.animServices->source(L, kObjectAnim, source, f, &src) == 0; f++) {
      vkPlanes copy;
      if (int32_t rc = CopyPlanesRect(src, 0, 0, src.width, src.height, &copy)) return rc;
      frames.push_back(std::move(copy));
    }
    // An anim giving no frame at all reports the error its frame 0 call returns.
    if (frames.empty()) return gs.animServices->source(L, kObjectAnim, source, 0, &src);
    // The failure that ended the loop is not an error of this command, so its number is cleared.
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
  // The sprite holding the requested number is freed only after every frame was made, so any
  // earlier failure leaves it untouched.
  if (int32_t rc = FreeNumber(L, request)) return rc;
  return PushId(L, request, AddSpriteRecord(gs, request, width, height, std::move(frames), std::move(links), key));
}

int cmdLoadSprite(vkState* L) {
  CheckArgCount(L, 2, 3);
  const vkIdRequest request = OptObjectId(L, 1);
  // The file name is resolved before any option is read, so a file linked into the program is
  // found as well as one on disk.
  const std::string file = ResolveLinkedFile(L, dos::TextArg(L, 2).c_str(), 0, nullptr);
  int32_t key = -1, loadAlpha = 0, x = 0, y = 0, w = 0, h = 0, perRow = 0, count = 0;
  if (vmGetTop(L) >= 3) {
    // Arg 3 is either a table of options or a plain number taken as the transparent colour; -1
    // stands for no key.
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
  // A transparent key makes a mask, so it cannot go together with an alpha channel.
  if (loadAlpha && key != -1) return kErrMaskAndAlpha;
  PrintStatus(L, GetCatalogText(kCatalogLoadingSprite), file.c_str(), true);
  std::vector<vkSpriteFrame> frames;
  int32_t width = 0, height = 0;
  vkAnimReader* reader = nullptr;
  int32_t animFrames = 0;
  // With no frame count the file is first tried as an anim; if it does not open as one it is
  // loaded as a picture, and a frame count always means a picture.
  if (count == 0 && OpenAnimFile(file.c_str(), &reader, &width, &height, &animFrames) == 0) {
    struct Closer {
      vkAnimReader* r;
      ~Closer() { CloseAnimFile(r); }
    } closer{reader};
    if (int32_t rc = CheckNewFrames(0, animFrames, width, height)) return rc;
    for (int32_t i = 0; i < animFrames; i++) {
      vkBufferPtr<uint32_t> words(ReadAnimFrame(reader, i));
      if (!words) return kErrAnimFrame;
      vkBitMap* b = nullptr;
      vkPlane* m = nullptr;
      // Each frame's ARGB words become a bitmap, and a mask when [key] is set, at the anim's full
      // size.
      if (vkErrorCode rc = CreateBitMapFromARGB(words.get(), key, width, height, width, &b, &m)) return int32_t(rc);
      frames.push_back(vkSpriteFrame{vkBitMapPtr(b), vkPlanePtr(m), nullptr});
    }
    if (frames.empty()) return kErrAnimFrame;
  } else {
    uint32_t* pixels = nullptr;
    vkPlane* alpha = nullptr;
    int32_t pw = 0, ph = 0;
    // The frames cut from the picture are weighed with it, before it is decoded.
    const bool cut = w > 0 && h > 0;
    // When frames are cut, the use carries the bytes of [count] frames (1 when none given) of [w]
    // x [h].
    const vkPictureUse use{cut ? NewFramesBytes(count > 0 ? count : 1, w, h) : 0, cut ? 0 : 1};
    // Only with loadalpha is an alpha plane asked for; otherwise any alpha in the file is dropped.
    if (vkErrorCode rc = LoadPictureFile(file.c_str(), loadAlpha ? PICTURE_ALPHA_REQUIRE : PICTURE_ALPHA_DROP, &pixels,
                                         loadAlpha ? &alpha : nullptr, nullptr, nullptr, &pw, &ph, use))
      return int32_t(rc);
    // The decoded pixels and alpha are owned here and freed on every return; the frames get copies
    // cut from them.
    vkBufferPtr<uint32_t> owned(pixels);
    vkPlanePtr ownedAlpha(alpha);
    vkBitMap* b = nullptr;
    vkPlane* m = nullptr;
    if (vkErrorCode rc = CreateBitMapFromARGB(pixels, key, pw, ph, pw, &b, &m)) return int32_t(rc);
    vkBitMapPtr bitmap(b);
    vkPlanePtr mask(m);
    const vkBitmapSource src{bitmap.get(), mask.get(), ownedAlpha.get(), pw, ph};
    if (cut) {
      if (int32_t rc = CutFrames(src, w, h, count > 0 ? count : 1, perRow, x, y, &frames)) return rc;
    } else if (int32_t rc = CutFrames(src, 0, 0, 1, 1, 0, 0, &frames)) {
      return rc;
    }
    width = frames.front().bitmap->width, height = frames.front().bitmap->height;
  }
  if (int32_t rc = FreeNumber(L, request)) return rc;
  vkSprite& s = AddSpriteRecord(Gs(L), request, width, height, std::move(frames), {}, key);
  // The done message follows the record's addition, so it appears only on success.
  PrintDone(L);
  return PushId(L, request, s);
}

int cmdDisplaySprite(vkState* L) {
  CheckArgCount(L, 3, 4);
  const vkObjectId id = CheckObjectId(L, 1);
  const int32_t x = IntArg(L, 2), y = IntArg(L, 3);
  // The frame argument is optional and defaults to 0.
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
  // A sprite that exists but is not shown on the output picture is an error of its own.
  if (!TakeOff(gs, OutputPicture(gs), s)) return SpriteNotShown(id);
  return 0;
}

int cmdRemoveSprites(vkState* L) {
  CheckArgCount(L, 0, 1);
  // A non-zero first argument keeps the sprites' pixels on the background.
  const bool keep = vmGetTop(L) >= 1 && vkDoubleToInt32(vmCheckNumber(L, 1)) != 0;
  if (int32_t rc = CheckPlainOutput(L)) return rc;
  vkGraphicsState& gs = Gs(L);
  vkBGPic* pic = OutputPicture(gs);
  vkDisplay* display = OutputDisplay(gs);
  // Every shown sprite is checked before any is removed, so a locked one leaves the picture
  // unchanged.
  for (const vkSpriteInstance& s : pic->sprites)
    if (s.sprite->locked) return kErrObjectLocked;
  if (!keep) {
    while (!pic->sprites.empty()) {
      // The instance is copied before it is erased, since its area is refreshed afterwards to show
      // what lay under it.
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
  // The change flag makes the lookup itself refuse sprites in use; the link checks are made here.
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
  // Percent values are taken of the current size, so 50% of a 200-pixel width gives 100.
  int32_t w = vkDoubleToInt32(CheckNumberOrPercent(L, 2, s->width, true, nullptr));
  int32_t h = vkDoubleToInt32(CheckNumberOrPercent(L, 3, s->height, true, nullptr));
  const bool smooth = vkDoubleToInt32(vmOptNumber(L, 4, 0)) != 0;
  if (w == kKeepAspect && h == kKeepAspect) return kErrWrongUsage;
  const double ratio = double(s->width) / s->height;
  // Example: a 200 x 100 sprite (ratio 2) with w kept and h = 50 gets w = floor(50 * 2 + 0.5) =
  // 100; with h kept and w = 30, h = floor(15 + 0.5) = 15.
  if (w == kKeepAspect && h > 0) w = vkDoubleToInt32(std::floor(h * ratio + 0.5));
  if (h == kKeepAspect && w > 0) h = vkDoubleToInt32(std::floor(w / ratio + 0.5));
  // A kept side whose other side was not positive still equals kKeepAspect here only if that other
  // side fails this test, so it is refused with it.
  if (w < 1 || h < 1) return kErrSizeNotPositive;
  // The same size is a success that leaves the frames as they are.
  if (w == s->width && h == s->height) return 0;
  // Every frame is made anew at the new size: all are weighed first, and a
  // refused size leaves the sprite as it was.
  if (int32_t rc = CheckNewFrames(0, int64_t(s->frames.size()), w, h)) return rc;
  std::vector<vkSpriteFrame> scaled;
  scaled.reserve(s->frames.size());
  // Frames are scaled into a new list; a failure returns before the sprite's frames are replaced.
  for (const auto& f : s->frames) {
    if (int32_t rc = ScalePlanes(gs, FrameSource(*f, s->width, s->height), w, h, smooth, &scaled.emplace_back()))
      return rc;
  }
  s->frames = ShareFrames(gs, std::move(scaled));
  // The change counter moves with the frames, and the size is set only once all new frames are in
  // place.
  Sprites(gs).framesChanged++;
  s->width = w, s->height = h;
  return 0;
}

int cmdFlipSprite(vkState* L) {
  CheckArgCount(L, 2, 2);
  const int32_t direction = IntArg(L, 2);
  vkSprite* s = nullptr;
  if (int32_t rc = SpriteForChange(L, &s)) return rc;
  // One row buffer of the mask's width serves the flip of every frame.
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
    // The bitmap must be locked to reach its pixels; mask and alpha planes are flipped with it
    // when present.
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
  // Copying onto the source's own number is refused, since freeing that number first would free
  // the source.
  if (!request.automatic && sourceId == vkObjectId{request.number, nullptr}) return kErrWrongUsage;
  // Every frame is weighed, then copied, before the new record joins the list.
  if (int32_t rc = CheckNewFrames(0, int64_t(src->frames.size()), src->width, src->height)) return rc;
  // Frames are deep copies, while the links are the same source sprites, so a copy of a linked
  // sprite links the same sources.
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

// Ends with an empty entry; the same table is registered as functions and as the "sprite" library.
const vkCommandDef kSpriteCommands[] = {
    {"CreateSprite", cmdCreateSprite}, {"DisplaySprite", cmdDisplaySprite}, {"RemoveSprite", cmdRemoveSprite},
    {"FreeSprite", cmdFreeSprite},     {"LoadSprite", cmdLoadSprite},       {"ScaleSprite", cmdScaleSprite},
    {"CopySprite", cmdCopySprite},     {"FlipSprite", cmdFlipSprite},       {"RemoveSprites", cmdRemoveSprites},
    {nullptr, nullptr},
};

// ---- GetAttribute ----

int32_t CountSpritesOf(vkState* L) { return CountSprites(GraphicsState(L)); }

// Size, key and frame count always; the planes of frame 1; the place and
// frame on the current output only while the sprite is shown there.
int QuerySprite(vkState* L, int32_t attribute) {
  vkGraphicsState& gs = GraphicsState(L);
  // Argument 2 is the sprite; the attribute was chosen from the earlier arguments.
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
      // Frames are numbered from 1 here, so this reads the first frame's planes.
      if (int32_t rc = GetSpriteFramePlanes(gs, id, 1, &first)) return rc;
      value = (attribute == ATTRHASMASK ? first.mask != nullptr : first.alpha != nullptr) ? 1 : 0;
      break;
    }
    case ATTRONSCREEN: value = shown ? 1 : 0; break;
    case ATTRXPOS:
    case ATTRYPOS:
    case ATTRCURFRAME:
      // A handle that is not shown reports the object as not found; a numbered sprite sets its
      // number as the error number first.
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
  // The provider counts sprites and answers GetAttribute rows for the sprite object type.
  RegisterAttributeProvider(L, vkObjectType::SPRITE, {CountSpritesOf, QuerySprite});
  vmRegisterFunctions(L, nullptr, kSpriteCommands, 0);
  return RegisterLibrary(L, kSpriteCommands, "sprite");
}
