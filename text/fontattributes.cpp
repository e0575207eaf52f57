// GetAttribute's font attributes, read from the font record as its engine
// filled it: ascender and descender from the baseline and line height.
#include "text/fontattributes.h"

#include "base/errorcodes.h"
#include "engine/vmapi.h"
#include "graphics/graphicsstate.h"
#include "runtime/objectattributes.h"
#include "text/fonts.h"
#include "text/textlayout.h"
#include "text/textstate.h"

int PushFontAttribute(vkState* L, const vkFont* font, int32_t attribute) {
  if (font == nullptr) font = FontState(L).builtin.get();
  if (font == nullptr) return kErrUnknownAttribute;
  double value = 0;
  switch (attribute) {
    case ATTRFONTASCENDER: value = font->baseline; break;
    case ATTRFONTDESCENDER: value = double(font->height) - font->baseline; break;
    case ATTRFONTNAME: vmPushLString(L, font->name.data(), font->name.size()); return 1;
    case ATTRFONTSIZE: value = font->size; break;
    case ATTRFONTSCALABLE: value = font->scalable ? 1 : 0; break;
    case ATTRFONTAA: value = font->antialias ? 1 : 0; break;
    default: return kErrUnknownAttribute;
  }
  vmPushNumber(L, value);
  return 1;
}

namespace {

int32_t CountFontNodes(vkState* L) { return int32_t(FontState(L).nodes.size()); }

int QueryFont(vkState* L, int32_t attribute) {
  const vkObjectId id = CheckObjectId(L, 2);
  vkFontNode* node = nullptr;
  if (vkErrorCode rc = FindFont(FontState(L), id, &node)) return int(rc);
  return PushFontAttribute(L, node->font, attribute);
}


}  // namespace

// The display's font is the text state's current font.
int CurrentFontAttribute(vkState* L, int32_t attribute) {
  return PushFontAttribute(L, GetTextState(L).style.font, attribute);
}

void RegisterFontAttributes(vkState* L) {
  RegisterAttributeProvider(L, vkObjectType::FONT, {CountFontNodes, QueryFont});
}
