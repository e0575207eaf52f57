// The sprite library: multi-frame pictures shown over a display's picture
// without becoming part of it. Each appearance is an on-screen record in the
// sprite list of the output picture, drawn after its background and layers;
// moving one refreshes the union of its old and new rectangles. A linked
// sprite shows the frames of other sprites, one after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/argcheck.h"
#include "engine/objectlist.h"
#include "graphics/displayoptions.h"
#include "graphics/graphicsstate.h"

struct vkSpriteInstance;

// One frame: a bitmap with its mask or alpha plane (or neither).
using vkSpriteFrame = vkPlanes;

struct vkSprite {
  vkObjectId id{};
  int32_t width = 0, height = 0;  // every frame's size
  int32_t locked = 0;             // non-zero: changes are refused with 1314
  bool orphaned = false;
  int32_t transparentColor = -1;
  // Sprites made with the same pixels share their frames; a change goes to
  // a copy of the sprite's own. Empty for a linked sprite.
  std::vector<std::shared_ptr<vkSpriteFrame>> frames;
  std::vector<vkSprite*> links;       // a linked sprite's sources, in order
  // Where in its picture's list the sprite was last found on screen; tried
  // first by the next lookup, which checks it before trusting it.
  mutable size_t shownHint = 0;
  int32_t FrameCount() const;
};

struct vkSpriteList {
  vkObjectList<vkSprite> sprites{kErrNoSprite};
  // The frames made so far by a hash of what they show, so that a sprite
  // made with the same pixels as another shares its frames.
  std::unordered_multimap<uint64_t, std::weak_ptr<vkSpriteFrame>> framesByContent;
  size_t pruneAt = 64;  // the size at which the gone frames are taken out
  // Counts the frees of sprites and the changes of their frames: an
  // on-screen record trusts the frame it took only while this stays.
  uint64_t framesChanged = 0;
};

vkSpriteList& Sprites(vkGraphicsState& gs);

// Flags of FindSprite.
inline constexpr uint32_t kSpriteFindChange = 1;  // locked: 1314
inline constexpr uint32_t kSpriteFindOrphaned = 2;

// 0, 1219 (number kept for the message), 1041 or 1314.
int32_t FindSprite(vkGraphicsState& gs, vkObjectId id, vkSprite** out, uint32_t flags);

// The on-screen record of [sprite] on the current output, or null.
vkSpriteInstance* FindOnScreenSprite(vkGraphicsState& gs, const vkSprite* sprite);

// The sprite with [id] and its on-screen record on the current output: 0,
// FindSprite's error, or 1220 (number kept) or 1325 when it is not shown.
int32_t FindShownSprite(vkGraphicsState& gs, vkObjectId id, vkSprite** sprite, vkSpriteInstance** shown);

// Appends a sprite made of [frames] (or, with [links], of the frames of
// those sprites); the id as [request] asks. Returns the record.
vkSprite& AddSpriteRecord(vkGraphicsState& gs, vkIdRequest request, int32_t width, int32_t height,
                          std::vector<vkSpriteFrame> frames, std::vector<vkSprite*> links, int32_t transparentColor);

// Frame [index] (0-based; a linked sprite counts its sources' frames one
// after another), or null past the end.
const vkSpriteFrame* GetSpriteFrame(const vkSprite& sprite, int32_t index);

// The planes of a frame of [width] x [height].
vkBitmapSource FrameSource(const vkSpriteFrame& f, int32_t width, int32_t height);

// Cuts [frames] frames of width x height from the planes, [perRow] to a row
// from (x, y), or the whole picture as one frame when width is 0. 0, 1000
// when the frames are more than the request cap, 1055, 1154, 1156 or the
// copy's error.
int32_t CutFrames(const vkBitmapSource& src, int32_t width, int32_t height, int32_t frames, int32_t perRow,
                  int32_t x, int32_t y, std::vector<vkSpriteFrame>* out);

// The frames as shared ones: each an earlier frame that shows the same, or
// itself, remembered for the frames made after it.
std::vector<std::shared_ptr<vkSpriteFrame>> ShareFrames(vkGraphicsState& gs, std::vector<vkSpriteFrame> frames);

// Whether a linked sprite uses [sprite]'s frames.
bool UsedByLink(vkGraphicsState& gs, const vkSprite* sprite);

// The planes of frame [frame] (1-based) of the sprite with [id]; 0, the
// lookup's error or 1094.
int32_t GetSpriteFramePlanes(vkGraphicsState& gs, vkObjectId id, int32_t frame, vkBitmapSource* out);

// Shows the sprite at x, y (special coordinates) with [frame] (0: the next
// one of a sprite on screen, 1 for a new one); refreshes what changed.
int32_t PlaceSprite(vkState* L, vkObjectId id, int32_t x, int32_t y, int32_t frame);

// Draws the sprites of [bgpic] that meet the rectangle into [dst], in list
// order (the compositor's last step).
void DrawSpriteInstances(vkGraphicsState& gs, const vkBGPic* bgpic, vkBitMap* dst, int32_t x, int32_t y,
                         int32_t width, int32_t height);

// Frees the picture's whole instance list without refreshing.
void RemoveBGPicSprites(vkBGPic* bgpic);

// The sprites' bitmaps exist from loading on this platform; returns 0.
int32_t RebuildSpriteBitmaps(vkGraphicsState& gs);

int32_t CountSprites(vkGraphicsState& gs);
int32_t CountSpriteInstances(const vkBGPic* bgpic);

// Frees the sprite and every sprite linked to it, removing their on-screen
// records from every picture. 0, 1314, 1219, 1041 (only with [report]).
int32_t FreeSpriteById(vkState* L, vkObjectId id, bool report);

// Registers the "sprite" commands; returns 0.
int OpenSpriteLibrary(vkState* L);

// Frees every sprite with its frames; returns 0.
int FreeAllSprites(vkState* L);
