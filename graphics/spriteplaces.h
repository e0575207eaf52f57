// The on-screen records of sprites as the sprite library's own units use
// them: which pictures may hold records, taking records off a picture and
// refreshing where they were. The rest of the player places and draws sprites
// through graphics/sprites.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/sprites.h"

// The error of a sprite that the current output does not show: 1220 with
// [id]'s number kept for the message, or 1325 for a handle.
int32_t SpriteNotShown(vkObjectId id);

// The pictures that may hold on-screen records: those the displays show and
// the current output.
std::vector<vkBGPic*> PicturesWithSprites(vkGraphicsState& gs);

// Takes record [index] off [pic] without refreshing, or every record.
void EraseShown(vkBGPic* pic, size_t index);
void ClearShown(vkBGPic* pic);

// Refreshes the display where the record [s] lies.
void RefreshInstance(vkGraphicsState& gs, vkDisplay* display, const vkSpriteInstance& s);

// Takes the sprite's record off [pic], refreshing where it was when a
// display shows the picture. False when it had none there.
bool TakeOff(vkGraphicsState& gs, vkBGPic* pic, const vkSprite* sprite);

// Whether any picture holds a record of [sprite].
bool OnAnyPicture(vkGraphicsState& gs, const vkSprite* sprite);
