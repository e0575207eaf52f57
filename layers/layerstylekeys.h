// What the layer style's key readers and its applying share: a layer's
// style as a copy that the keys change, what a change touches, and the
// steps that read a script's table into the copy (layers/layerstylekeys.cpp)
// before layers/layerstyle.cpp applies it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/argcheck.h"
#include "graphics/objecttypes.h"
#include "layers/layers.h"

struct vkState;
struct vkGraphicsState;
struct vkLayer;
struct vkClipRegion;
struct vkShapeRecord;
struct vkTextLayout;

namespace layerstyle {

namespace ot = vkObjectType;

// ---- Layer types as bits of the key table ----

inline constexpr uint32_t TypeBit(int32_t type) {
  switch (type) {
    case ot::BRUSH: return 1u << 0;
    case ot::BRUSHPART: return 1u << 1;
    case ot::BGPICPART: return 1u << 2;
    case ot::ANIM: return 1u << 3;
    case ot::TEXTOBJECT: return 1u << 4;
    case ot::TEXTOUT: return 1u << 5;
    case ot::PRINT: return 1u << 6;
    case ot::BOX: return 1u << 7;
    case ot::CIRCLE: return 1u << 8;
    case ot::ELLIPSE: return 1u << 9;
    case ot::LINE: return 1u << 10;
    case ot::POLYGON: return 1u << 11;
    case ot::ARC: return 1u << 12;
    default: return 0;
  }
}

inline constexpr uint32_t kBitmaps = TypeBit(ot::BRUSH) | TypeBit(ot::BRUSHPART) | TypeBit(ot::BGPICPART);
inline constexpr uint32_t kTexts = TypeBit(ot::TEXTOUT) | TypeBit(ot::PRINT);
inline constexpr uint32_t kShapes = TypeBit(ot::BOX) | TypeBit(ot::CIRCLE) | TypeBit(ot::ELLIPSE) |
                                    TypeBit(ot::LINE) | TypeBit(ot::POLYGON) | TypeBit(ot::ARC);
inline constexpr uint32_t kObjects = kBitmaps | TypeBit(ot::ANIM) | TypeBit(ot::TEXTOBJECT);
inline constexpr uint32_t kAll = kObjects | kTexts | kShapes;

// ---- What a change touches ----

enum Change : uint32_t {
  kNoChange = 0,
  kContent = 1,     // the layer is drawn anew from its parameters
  kPosition = 2,    // it moves
  kTransform = 4,   // its matrix is built and rendered again
  kAnchor = 8,      // its anchor moved: placed again about it
  kClip = 16,       // its clip region changed
  kOrder = 32,      // its place in the list changed
  kLook = 64,       // hidden, transparency, tint: recomposed in place
};

// ---- The style of one layer, as a copy that the keys change ----

// Where a text layer keeps what it is laid out from.
struct TextView {
  vkTextLayout* layout = nullptr;
  std::string* font = nullptr;
  int32_t* fontSize = nullptr;
  int32_t* fontEngine = nullptr;
  int32_t* fontCache = nullptr;
  int32_t* cursorX = nullptr;
  int32_t* cursorY = nullptr;
  int32_t* rightMargin = nullptr;
};

struct Style {
  int32_t type = 0;
  vkObjectId id;
  vkLayerDataPtr source;  // the record as inserted, without planes: part, frame, kind parameters
  int32_t x = 0, y = 0;  // logical position
  int32_t translateX = 0, translateY = 0;
  bool translated = false;
  int32_t z = 0;
  vkTransform transform;
  double anchorX = 0, anchorY = 0;
  int32_t transparency = 0, tint = 0;
  uint32_t tintColor = 0;
  int32_t hidden = 0;
  vkClipRegion* clip = nullptr;
  int32_t noClipTransform = 0;
  std::string name, group;
  // Text layers: the font as keys name it, and the print cursor and right margin.
  std::string fontName;
  int32_t fontSize = 0, fontEngine = 0, fontCache = 1;
  int32_t cursorX = 0, rightMargin = 0;
  // Scratch of the readers.
  TextView text;
  vkShapeRecord* shape = nullptr;
  bool hasText = false;
};

// What reading one table into one layer's style works with.
struct Ctx {
  vkState* L;
  vkGraphicsState& gs;
  vkLayer* layer;
  Style& st;
  int table;  // stack index of the table read
  int value = 0;     // stack index of the value of the key being read
  int valueArg = 0;  // the stack index an error about that value names
  uint32_t changed = 0;
  int32_t contentChanges = 0;  // content keys whose value changed
  bool colourOnly = false;     // and the one that did is the colour
};

// The style of [layer] as it stands; false when its record cannot be copied.
bool TakeStyle(vkLayer* layer, Style* st);

// Reads the keys of the table the style's (new) type carries. 0 or an
// error code.
int32_t ReadStyleTable(Ctx& c);

// Puts what the keys changed of a text or shape into its record: a font
// named anew is opened, the cursor and margins become the layout's, a
// curve's size follows its radii. 0 or an error code.
int32_t CommitKindKeys(Ctx& c);
// The part of that for a shape, which opens nothing: a curve's size follows
// its radii, its type and form style are brought into range.
void CommitShapeKeys(Style& st);

// A new type needs what the old one cannot give: the object shown, the
// text, a box's size, radii, angles, vertices or a line's ends. 0 or 1014.
int32_t CheckTypeChange(Ctx& c);

}  // namespace layerstyle
