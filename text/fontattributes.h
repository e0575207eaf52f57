// The font attributes that GetAttribute answers (ATTRFONTASCENDER ..
// ATTRFONTAA): one routine serves the script's fonts, the current font of
// a display, text objects and text layers.
#pragma once

#include <cstdint>

struct vkState;
struct vkFont;

// Pushes [attribute] of [font] (the built-in font when null): 1, or 1080
// when [attribute] is not a font attribute.
int PushFontAttribute(vkState* L, const vkFont* font, int32_t attribute);

// Registers the FONT provider (ATTRCOUNT and the font attributes of an
// opened font).
void RegisterFontAttributes(vkState* L);

// Pushes a font attribute of the current font, for a display's
// GetAttribute (the fontAttribute service of graphics/services.h).
int CurrentFontAttribute(vkState* L, int32_t attribute);
