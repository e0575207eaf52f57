// Layer style keys. One table names every style key with the layer types
// that carry it, how its value is read and checked, and which kind of
// change it makes; GetLayerStyle walks it to fill a table and
// SetLayerAttributes walks it to read one into a copy of a layer's style
// (its record as inserted, transform, look). Applying the changed copy is
// layers/layerstyle.cpp's.
#include "layers/layerstylekeys.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/numconv.h"
#include "engine/errors.h"
#include "engine/vmapi.h"
#include "graphics/asyncdraw.h"
#include "graphics/clipregions.h"
#include "graphics/displayoptions.h"
#include "graphics/displays.h"
#include "graphics/positions.h"
#include "graphics/shapes.h"
#include "layers/animlib.h"
#include "layers/layerrender.h"
#include "layers/layers.h"
#include "layers/layerstyle.h"
#include "layers/moveobject.h"
#include "layers/shapelayers.h"
#include "layers/textlayers.h"
#include "text/fonts.h"
#include "text/textobjects.h"
#include "text/textlayout.h"

namespace layerstyle {

namespace ot = vkObjectType;

// ---- The style of one layer, as a copy that the keys change ----

namespace {

vkTextLayout* LayoutOf(vkLayerData* data) { return TextLayerLayout(data); }
vkShapeRecord* ShapeOf(vkLayerData* data) { return ShapeLayerRecord(data); }

vkClipRegion* ClipOf(const vkLayer* layer) { return layer->inserted->clip; }

void ViewKind(Style* st);

// Whether the table being read has [name] itself. Keys are read as the walk
// over the table finds them, never through its metatable: no script code
// runs while a layer's style is read and applied.
bool Has(Ctx& c, const char* name) {
  vmPushString(c.L, name);
  vmRawGet(c.L, c.table);
  const bool has = vmType(c.L, -1) != VK_TNIL;
  vmSetTop(c.L, -2);
  return has;
}

}  // namespace

// The style of [layer] as it stands; false when its record cannot be copied.
bool TakeStyle(vkLayer* layer, Style* st) {
  st->type = layer->type;
  st->id = layer->object;
  st->source = CopyLayerData(*layer->inserted);
  if (!st->source) return false;
  st->x = layer->inserted->x, st->y = layer->inserted->y;
  st->transform = layer->transform;
  st->anchorX = layer->anchorX, st->anchorY = layer->anchorY;
  st->transparency = layer->transparency, st->tint = layer->tint, st->tintColor = layer->tintColor;
  st->hidden = layer->hidden;
  st->clip = ClipOf(layer);
  st->noClipTransform = layer->noClipTransform;
  st->name = layer->name, st->group = layer->group;
  ViewKind(st);
  return true;
}

namespace {

// Points the style's text and shape views at its record's kind.
void ViewKind(Style* st) {
  st->shape = ShapeOf(st->source.get());
  st->hasText = false;
  if (vkTextLayout* layout = LayoutOf(st->source.get())) {
    st->hasText = true;
    TextView& v = st->text;
    v.layout = layout;
    if (const vkFont* f = layout->style.font) {
      st->fontName = f->requestedName.empty() ? f->name : f->requestedName;
      st->fontSize = f->size, st->fontEngine = int32_t(f->engine);
    }
    st->cursorX = layout->leftMargin + layout->startX;
    st->rightMargin = layout->wrapWidth ? layout->leftMargin + layout->wrapWidth - 1 : 0;
    v.font = &st->fontName, v.fontSize = &st->fontSize, v.fontEngine = &st->fontEngine;
    v.fontCache = &st->fontCache, v.cursorX = &st->cursorX, v.cursorY = &st->y, v.rightMargin = &st->rightMargin;
  }
}

// ---- The key table ----

// How a key's value is read and checked.
enum class Value : uint8_t {
  Int,       // a whole number
  Number,    // a real number
  Colour,    // an RGB number
  Level,     // 0..255, values outside clamped
  Flag,      // 0 or 1 (any other number counts as 1)
  Special,   // read by the key's own reader
};

struct StyleKey {
  const char* name;
  uint32_t types;   // the layer types whose tables carry the key
  Value value;
  uint32_t change;  // what a new value changes
  int32_t error;    // a value the key refuses, a number that is not finite
  bool getOnly;     // reported, never read
  bool setOnly;     // read, never reported
  // Where the value lives in the style (Int, Level, Flag: int32_t; Number:
  // double; Colour: uint32_t); null when the layer has no such field.
  void* (*field)(Style& st);
  // Special keys: reads the value on top of the stack into the style (0 or
  // an error code), and pushes it for GetLayerStyle.
  int32_t (*read)(Ctx& c, const StyleKey& key);
  void (*push)(vkState* L, Style& st, const StyleKey& key);
};

// The number on top of the stack; a non-number raises the field error, a
// number that is not finite is [key]'s error.
int32_t ReadNumber(Ctx& c, const StyleKey& key, double* out) {
  const double d = vmCheckNumberField(c.L, c.value, key.name);
  if (!std::isfinite(d)) return key.error;
  *out = d;
  return 0;
}

// The object id the value names. Another type than a number or a handle
// is converted or refused at the index errors about the value name.
vkObjectId ValueObjectId(Ctx& c) {
  const int type = vmType(c.L, c.value);
  if (type == VK_TNUMBER || type == VK_TLIGHTUSERDATA || c.value == c.valueArg) return CheckObjectId(c.L, c.value);
  vmPushValue(c.L, c.value);
  vmInsert(c.L, c.valueArg);
  vmRemove(c.L, c.valueArg + 1);
  return CheckObjectId(c.L, c.valueArg);
}

// Notes a change of [key]'s value.
void Changed(Ctx& c, const StyleKey& key) {
  c.changed |= key.change;
  if (key.change & kContent) c.colourOnly = ++c.contentChanges == 1 && std::string_view(key.name) == "color";
}

template <typename T>
void Store(Ctx& c, const StyleKey& key, T* field, T value) {
  if (*field != value) Changed(c, key);
  *field = value;
}

// ---- Field locators ----

#define STYLE_FIELD(member) [](Style& st) -> void* { return &st.member; }

void* ColourField(Style& st) {
  if (st.hasText) return &st.text.layout->style.fontColour;
  if (st.shape) return &st.shape->request.color;
  return nullptr;
}
void* ShadowDirField(Style& st) {
  if (st.hasText) return &st.text.layout->style.shadowDirection;
  if (st.shape) return &st.shape->drawState.shadowDir;
  return nullptr;
}
void* ShadowColourField(Style& st) {
  if (st.hasText) return &st.text.layout->style.shadowColour;
  if (st.shape) return &st.shape->drawState.shadowColor;
  return nullptr;
}
void* ShadowSizeField(Style& st) {
  if (st.hasText) return &st.text.layout->style.shadowSize;
  if (st.shape) return &st.shape->drawState.shadowSize;
  return nullptr;
}
void* EdgeColourField(Style& st) {
  if (st.hasText) return &st.text.layout->style.edgeColour;
  if (st.shape) return &st.shape->drawState.edgeColor;
  return nullptr;
}
void* EdgeSizeField(Style& st) {
  if (st.hasText) return &st.text.layout->style.edgeSize;
  if (st.shape) return &st.shape->drawState.edgeSize;
  return nullptr;
}
#define TEXT_FIELD(expr) [](Style& st) -> void* { return st.hasText ? (void*)(expr) : nullptr; }
#define SHAPE_FIELD(member) [](Style& st) -> void* { return st.shape ? (void*)&st.shape->member : nullptr; }

// ---- Special readers and writers ----

void PushId(vkState* L, const vkObjectId& id) {
  if (id.handle) vmPushLightUserdata(L, id.handle);
  else vmPushNumber(L, id.number);
}

int32_t ReadType(Ctx& c, const StyleKey& key) {
  double d = 0;
  if (int32_t rc = ReadNumber(c, key, &d)) return rc;
  const int32_t type = vkDoubleToInt32(d);
  if (!TypeBit(type)) return kErrWrongUsage;
  // A whole brush after a part, the first frame of an anim after anything else.
  if (type != c.st.type && (type == ot::BRUSH || type == ot::ANIM)) c.st.source->sourceX = c.st.source->sourceY = 0;
  // A text or a shape made of another kind of layer starts from the text
  // or draw state, at the layer's place; the keys read next fill it in.
  const int32_t x = c.st.source->x, y = c.st.source->y;
  if ((TypeBit(type) & kTexts) && !c.st.hasText) {
    const vkTextState& ts = GetTextState(c.L);
    vkTextLayout layout;
    layout.style = ts.style;
    layout.encoding = ts.defaultEncoding;
    vkLayerDataPtr made = NewTextLayerData(c.L, layout, x, y);
    if (!made) return kErrOutOfMemory;
    c.st.source = std::move(made);
    ViewKind(&c.st);
  } else if ((TypeBit(type) & kShapes) && !c.st.shape) {
    vkShapeRecord record;
    record.L = c.L;
    record.drawState = DrawLib(c.gs).state;
    record.request.type = type;
    record.request.x = x, record.request.y = y;
    record.request.color = 0xFFFFFF;
    vkLayerDataPtr made = NewShapeLayerData(record, x, y);
    if (!made) return kErrOutOfMemory;
    c.st.source = std::move(made);
    ViewKind(&c.st);
  }
  Store(c, key, &c.st.type, type);
  return 0;
}
void PushType(vkState* L, Style& st, const StyleKey&) { vmPushNumber(L, st.type); }

int32_t ReadId(Ctx& c, const StyleKey& key) {
  const vkObjectId id = ValueObjectId(c);
  Store(c, key, &c.st.id, id);
  return 0;
}
void PushIdKey(vkState* L, Style& st, const StyleKey&) { PushId(L, st.id); }

// The part rectangle: giving one of its keys on a brush layer makes a part of it.
int32_t ReadPart(Ctx& c, const StyleKey& key) {
  double d = 0;
  if (int32_t rc = ReadNumber(c, key, &d)) return rc;
  const int32_t v = vkDoubleToInt32(d);
  vkLayerData& s = *c.st.source;
  const std::string name = key.name;
  int32_t* field = name == "partx" ? &s.sourceX : name == "party" ? &s.sourceY : name == "partwidth" ? &s.width
                                                                                                      : &s.height;
  if ((field == &s.width || field == &s.height) && v < 1) return kErrSizeNotPositive;
  if ((field == &s.sourceX || field == &s.sourceY) && v < 0) return kErrNegativeCoords;
  if (*field == v) return 0;
  Store(c, key, field, v);
  if (c.st.type == ot::BRUSH) c.st.type = ot::BRUSHPART;
  return 0;
}
void PushPart(vkState* L, Style& st, const StyleKey& key) {
  const vkLayerData& s = *st.source;
  const std::string name = key.name;
  vmPushNumber(L, name == "partx" ? s.sourceX : name == "party" ? s.sourceY : name == "partwidth" ? s.width : s.height);
}

int32_t ReadFrame(Ctx& c, const StyleKey& key) {
  double d = 0;
  if (int32_t rc = ReadNumber(c, key, &d)) return rc;
  // The anim the style shows (a new "id" is read before).
  int32_t count = 0;
  vkAnim* anim = nullptr;
  if (FindAnim(c.gs, c.st.id, &anim, kAnimFindOrphaned | kAnimFindNoDetach) == 0) count = anim->frameCount;
  const int32_t current = c.st.source->sourceX + 1;
  int32_t frame = vkDoubleToInt32(d);
  if (frame == 0) frame = current >= count ? 1 : current + 1;
  else if (frame == -1) frame = count;
  if (frame < 1 || frame > count) return kErrAnimFrameRange;
  Store(c, key, &c.st.source->sourceX, frame - 1);
  return 0;
}
void PushFrame(vkState* L, Style& st, const StyleKey&) { vmPushNumber(L, st.source->sourceX + 1); }

// "fontstyle" / "formstyle": a value with the normal bit resets the style to
// it, any other adds its bits; the "...clear" keys remove bits.
int32_t ReadStyleBits(Ctx& c, const StyleKey& key) {
  double d = 0;
  if (int32_t rc = ReadNumber(c, key, &d)) return rc;
  const uint32_t v = vkDoubleToWord(d);
  const std::string name = key.name;
  const bool font = name.rfind("font", 0) == 0;
  const bool clear = name.size() > 5 && name.compare(name.size() - 5, 5, "clear") == 0;
  if (font && !c.st.hasText) return 0;
  if (!font && !c.st.shape) return 0;
  uint32_t bits = font ? c.st.text.layout->style.style : uint32_t(c.st.shape->drawState.formStyle);
  if (clear) bits &= ~v;
  else if (v & 1) bits = v;
  else bits |= v;
  if (font) Store(c, key, &c.st.text.layout->style.style, bits);
  else Store(c, key, &c.st.shape->drawState.formStyle, int32_t(bits));
  return 0;
}
void PushStyleBits(vkState* L, Style& st, const StyleKey&) {
  if (st.hasText) vmPushNumber(L, st.text.layout->style.style);
  else if (st.shape) vmPushNumber(L, st.shape->drawState.formStyle);
  else vmPushNumber(L, 0);
}

int32_t ReadMargin(Ctx& c, const StyleKey& key) {
  double d = 0;
  if (int32_t rc = ReadNumber(c, key, &d)) return rc;
  const int32_t v = vkDoubleToInt32(d);
  if (v < 0) return key.error;
  if (!c.st.hasText) return 0;
  if (std::string(key.name) == "leftmargin") Store(c, key, &c.st.text.layout->leftMargin, v);
  else if (c.st.text.rightMargin) Store(c, key, c.st.text.rightMargin, v);
  return 0;
}
void PushMargin(vkState* L, Style& st, const StyleKey& key) {
  if (!st.hasText) vmPushNumber(L, 0);
  else if (std::string(key.name) == "leftmargin") vmPushNumber(L, st.text.layout->leftMargin);
  else vmPushNumber(L, st.text.rightMargin ? *st.text.rightMargin : 0);
}

// A cursor coordinate: special coordinates mean nothing here.
int32_t ReadCursor(Ctx& c, const StyleKey& key) {
  double d = 0;
  if (int32_t rc = ReadNumber(c, key, &d)) return rc;
  const int32_t v = vkDoubleToInt32(d);
  if (v <= kPosBottomOut + 4999 && v >= kPosCenter - 4999) return kErrCoordinateConstant;
  if (!c.st.hasText || !c.st.text.cursorX) return 0;
  const bool isX = std::string(key.name) == "cursorx";
  // The text stands where the cursor stood: its y is the layer's.
  if (!isX && v != c.st.y) c.changed |= kPosition;
  if (isX) Store(c, key, c.st.text.cursorX, v);
  else c.st.y = v;
  return 0;
}
void PushCursor(vkState* L, Style& st, const StyleKey& key) {
  const int32_t* field = std::string(key.name) == "cursorx" ? st.text.cursorX : st.text.cursorY;
  vmPushNumber(L, st.hasText && field ? *field : 0);
}

// Tab stops: up to 32 numbers at the indices 0..., sorted ascending.
constexpr size_t kTabStops = 32;
int32_t ReadTabs(Ctx& c, const StyleKey& key) {
  vkState* L = c.L;
  const int t = c.value;
  if (vmType(L, t) != VK_TTABLE) {
    SetErrorText(key.name);
    return kErrTableExpected;
  }
  std::vector<int32_t> tabs;
  for (int i = 0;; i++) {
    vmRawGetI(L, t, i);
    const int type = vmType(L, -1);
    if (type == VK_TNIL) {
      vmSetTop(L, -2);
      break;
    }
    if (tabs.size() == kTabStops) {
      vmSetTop(L, -2);
      return kErrInternalLimit;
    }
    if (type != VK_TNUMBER || !std::isfinite(vmToNumber(L, -1))) {
      vmSetTop(L, -2);
      SetErrorText(key.name);
      return kErrNumberFieldExpected;
    }
    tabs.push_back(vkDoubleToInt32(vmToNumber(L, -1)));
    vmSetTop(L, -2);
  }
  std::sort(tabs.begin(), tabs.end());
  if (!c.st.hasText) return 0;
  if (c.st.text.layout->tabs != tabs) Changed(c, key);
  c.st.text.layout->tabs = std::move(tabs);
  return 0;
}
void PushTabs(vkState* L, Style& st, const StyleKey&) {
  vmNewTable(L);
  if (!st.hasText) return;
  const std::vector<int32_t>& tabs = st.text.layout->tabs;
  for (size_t i = 0; i < tabs.size(); i++) {
    vmPushNumber(L, tabs[i]);
    vmRawSetI(L, -2, int(i));
  }
}

int32_t ReadString(Ctx& c, const StyleKey& key) {
  size_t len = 0;
  const char* s = vmCheckStringField(c.L, c.value, &len, key.name);
  if (!c.st.hasText) return 0;
  const bool text = std::string(key.name) == "text";
  std::string* field = text ? &c.st.text.layout->text : c.st.text.font;
  if (!field) return 0;
  Store(c, key, field, std::string(s, len));
  return 0;
}
void PushString(vkState* L, Style& st, const StyleKey& key) {
  const std::string* field = !st.hasText ? nullptr : std::string(key.name) == "text" ? &st.text.layout->text : st.text.font;
  if (field) vmPushLString(L, field->data(), field->size());
  else vmPushString(L, "");
}

int32_t ReadVertices(Ctx& c, const StyleKey& key) {
  vkState* L = c.L;
  const int t = c.value;
  if (vmType(L, t) != VK_TTABLE) {
    SetErrorText(key.name);
    return kErrTableExpected;
  }
  std::vector<vkPoint> points;
  int32_t w = 0, h = 0, mx = 0, my = 0;
  if (int32_t rc = ReadVertexTable(L, t, 0, &points, &w, &h, &mx, &my)) return rc;
  if (!c.st.shape) return 0;
  c.st.shape->request.points = std::move(points);
  c.st.shape->request.width = w, c.st.shape->request.height = h;
  Changed(c, key);
  return 0;
}
void PushVertexCount(vkState* L, Style& st, const StyleKey&) {
  vmPushNumber(L, st.shape ? double(st.shape->request.points.size()) : 0);
}

int32_t ReadPosition(Ctx& c, const StyleKey& key) {
  double d = 0;
  if (int32_t rc = ReadNumber(c, key, &d)) return rc;
  const int32_t v = vkDoubleToInt32(d);
  const std::string_view name = key.name;
  if (name == "translatex" || name == "translatey") {
    (name == "translatex" ? c.st.translateX : c.st.translateY) = v;
    c.st.translated = true;
    if (v != 0) c.changed |= kPosition;
    return 0;
  }
  if (v == kStyleKeep) return 0;
  vkLayerData* in = c.layer->inserted;
  const int32_t resolved = name == "x" ? ResolveOutputX(c.gs, v, in->width, c.st.anchorX)
                                        : ResolveOutputY(c.gs, v, in->height, c.st.anchorY);
  Store(c, key, name == "x" ? &c.st.x : &c.st.y, resolved);
  return 0;
}
void PushPosition(vkState* L, Style& st, const StyleKey& key) { vmPushNumber(L, key.name[0] == 'x' ? st.x : st.y); }

// "width" / "height": pixels, or a percentage of the object's size; 0 the object's own.
int32_t ReadSize(Ctx& c, const StyleKey& key) {
  const bool isWidth = std::string(key.name) == "width";
  const int32_t object = isWidth ? c.layer->inserted->width : c.layer->inserted->height;
  double d = 0;
  OptFieldNumberOrPercent(c.L, c.table, key.name, object, true, nullptr, &d, nullptr);
  if (!std::isfinite(d)) return key.error;
  const int32_t v = vkDoubleToInt32(std::nearbyint(d));
  if (v < 0) return key.error;
  if (c.st.transform.explicitFlag) return 0;
  int32_t* field = isWidth ? &c.st.transform.width : &c.st.transform.height;
  // 0 and the object's own size make the same matrix.
  const int32_t was = *field == 0 ? object : *field;
  if ((v == 0 ? object : v) != was) c.changed |= key.change;
  *field = v;
  return 0;
}

void PushSize(vkState* L, Style& st, const StyleKey& key) {
  const bool isWidth = std::string(key.name) == "width";
  const int32_t given = isWidth ? st.transform.width : st.transform.height;
  vmPushNumber(L, given ? given : isWidth ? st.source->width : st.source->height);
}

int32_t ReadScale(Ctx& c, const StyleKey& key) {
  double d = 0;
  if (int32_t rc = ReadNumber(c, key, &d)) return rc;
  if (d == 0.0) return key.error;
  if (c.st.transform.explicitFlag) return 0;
  Store(c, key, std::string(key.name) == "scalex" ? &c.st.transform.scaleX : &c.st.transform.scaleY, d);
  return 0;
}

void PushScale(vkState* L, Style& st, const StyleKey& key) {
  vmPushNumber(L, std::string(key.name) == "scalex" ? st.transform.scaleX : st.transform.scaleY);
}

int32_t ReadRotate(Ctx& c, const StyleKey& key) {
  double d = 0;
  if (int32_t rc = ReadNumber(c, key, &d)) return rc;
  if (c.st.transform.explicitFlag) return 0;
  Store(c, key, &c.st.transform.rotate, int32_t(std::fmod(std::trunc(d), 360.0)));
  return 0;
}

void PushRotate(vkState* L, Style& st, const StyleKey&) { vmPushNumber(L, st.transform.rotate); }

// An explicit matrix replaces rotation, scales and size. The identity
// beside rotation or scale keys, as GetLayerStyle reports a layer without
// an explicit matrix, asks for nothing: a table read back changes nothing.
int32_t ReadMatrix(Ctx& c, const StyleKey& key) {
  vkState* L = c.L;
  double m[4] = {1, 0, 0, 1};
  OptFieldMatrix(L, c.table, key.name, m, nullptr);
  for (double v : m)
    if (!std::isfinite(v)) return key.error;
  if (m[0] == 0.0 || m[3] == 0.0) return key.error;
  vkTransform& t = c.st.transform;
  const bool identity = m[0] == 1.0 && m[1] == 0.0 && m[2] == 0.0 && m[3] == 1.0;
  if (identity && !c.layer->transform.explicitFlag) {
    for (const char* name : {"rotate", "scalex", "scaley", "width", "height"})
      if (Has(c, name)) return 0;
  }
  if (!t.explicitFlag || !std::equal(m, m + 4, t.explicitMatrix)) c.changed |= key.change;
  std::copy(m, m + 4, t.explicitMatrix);
  t.explicitFlag = 1;
  t.rotate = 0, t.scaleX = t.scaleY = 1.0, t.width = t.height = 0;
  return 0;
}
void PushMatrix(vkState* L, Style& st, const StyleKey&) {
  const vkTransform& t = st.transform;
  const double identity[4] = {1, 0, 0, 1};
  const double* m = t.explicitFlag ? t.explicitMatrix : identity;
  vmNewTable(L);
  for (int k = 0; k < 4; k++) {
    vmPushNumber(L, m[k]);
    vmRawSetI(L, -2, k);
  }
}

int32_t ReadAnchor(Ctx& c, const StyleKey& key) {
  double d = 0;
  if (int32_t rc = ReadNumber(c, key, &d)) return rc;
  if (d < 0.0 || d > 1.0) return key.error;
  Store(c, key, std::string(key.name) == "anchorx" ? &c.st.anchorX : &c.st.anchorY, d);
  return 0;
}

void PushAnchor(vkState* L, Style& st, const StyleKey& key) {
  vmPushNumber(L, std::string(key.name) == "anchorx" ? st.anchorX : st.anchorY);
}

int32_t ReadClipRegion(Ctx& c, const StyleKey& key) {
  vkState* L = c.L;
  const int t = c.value;
  vkClipRegion* clip = nullptr;
  if (!(vmType(L, t) == VK_TNUMBER && vkDoubleToInt32(vmToNumber(L, t)) == -1)) {
    const vkObjectId id = ValueObjectId(c);
    clip = FindClipRegion(c.gs, id);
    if (!clip) {
      if (id.handle) return kErrObjectNotFound;
      SetErrorNumber(id.number);
      return kErrNoClipRegion;
    }
  }
  Store(c, key, &c.st.clip, clip);
  return 0;
}
void PushClipRegion(vkState* L, Style& st, const StyleKey&) {
  if (!st.clip) vmPushNumber(L, -1);
  else if (st.clip->id.handle) vmPushLightUserdata(L, st.clip->id.handle);
  else vmPushNumber(L, st.clip->id.number);
}

int32_t ReadOrder(Ctx& c, const StyleKey& key) {
  double d = 0;
  if (int32_t rc = ReadNumber(c, key, &d)) return rc;
  const int32_t z = vkDoubleToInt32(d);
  const int32_t count = CountLayers(c.layer->bgpic);
  const int32_t was = GetLayerIndex(c.gs, c.layer);
  c.st.z = z;
  if ((z >= 1 && z <= count ? z : count) != was) c.changed |= key.change;
  return 0;
}

void PushName(vkState* L, Style& st, const StyleKey&) { vmPushString(L, st.name.c_str()); }
void PushGroup(vkState* L, Style& st, const StyleKey&) { vmPushString(L, st.group.c_str()); }

constexpr uint32_t kPrint = TypeBit(ot::PRINT);
constexpr uint32_t kTextOut = TypeBit(ot::TEXTOUT);
constexpr uint32_t kTextAndShapes = kTexts | kShapes;

// The keys, in the order GetLayerStyle reports them.
const StyleKey kStyleKeys[] = {
    {"type", kAll, Value::Special, kContent, kErrWrongUsage, false, false, nullptr, ReadType, PushType},
    {"id", kObjects, Value::Special, kContent, kErrWrongUsage, false, false, nullptr, ReadId, PushIdKey},
    {"partx", kBitmaps, Value::Special, kContent, kErrWrongUsage, false, false, nullptr, ReadPart, PushPart},
    {"party", kBitmaps, Value::Special, kContent, kErrWrongUsage, false, false, nullptr, ReadPart, PushPart},
    {"partwidth", kBitmaps, Value::Special, kContent, kErrSizeNotPositive, false, false, nullptr, ReadPart, PushPart},
    {"partheight", kBitmaps, Value::Special, kContent, kErrSizeNotPositive, false, false, nullptr, ReadPart, PushPart},
    {"frame", TypeBit(ot::ANIM), Value::Special, kContent, kErrAnimFrameRange, false, false, nullptr, ReadFrame,
     PushFrame},
    {"color", kTextAndShapes, Value::Colour, kContent, kErrWrongUsage, false, false, ColourField, nullptr, nullptr},
    {"fontstyle", kTexts, Value::Special, kContent, kErrWrongUsage, false, false, nullptr, ReadStyleBits,
     PushStyleBits},
    {"fontstyleclear", kTexts, Value::Special, kContent, kErrWrongUsage, false, true, nullptr, ReadStyleBits,
     nullptr},
    {"shadowdir", kTextAndShapes, Value::Int, kContent, kErrWrongUsage, false, false, ShadowDirField, nullptr,
     nullptr},
    {"shadowcolor", kTextAndShapes, Value::Colour, kContent, kErrWrongUsage, false, false, ShadowColourField,
     nullptr, nullptr},
    {"shadowsize", kTextAndShapes, Value::Int, kContent, kErrWrongUsage, false, false, ShadowSizeField, nullptr,
     nullptr},
    {"edgecolor", kTextAndShapes, Value::Colour, kContent, kErrWrongUsage, false, false, EdgeColourField, nullptr,
     nullptr},
    {"edgesize", kTextAndShapes, Value::Int, kContent, kErrWrongUsage, false, false, EdgeSizeField, nullptr,
     nullptr},
    {"encoding", kTexts, Value::Int, kContent, kErrWrongUsage, false, false,
     TEXT_FIELD(&st.text.layout->encoding), nullptr, nullptr},
    {"align", kTextOut, Value::Int, kContent, kErrWrongUsage, false, false, TEXT_FIELD(&st.text.layout->align),
     nullptr, nullptr},
    {"leftmargin", kPrint, Value::Special, kContent, kErrWrongUsage, false, false, nullptr, ReadMargin, PushMargin},
    {"rightmargin", kTexts, Value::Special, kContent, kErrWrongUsage, false, false, nullptr, ReadMargin, PushMargin},
    {"cursorx", kPrint, Value::Special, kContent, kErrCoordinateConstant, false, false, nullptr, ReadCursor,
     PushCursor},
    {"cursory", kPrint, Value::Special, kContent, kErrCoordinateConstant, false, false, nullptr, ReadCursor,
     PushCursor},
    {"tabs", kPrint, Value::Special, kContent, kErrInternalLimit, false, false, nullptr, ReadTabs, PushTabs},
    {"fontsize", kTexts, Value::Int, kContent, kErrWrongUsage, false, false, TEXT_FIELD(st.text.fontSize), nullptr,
     nullptr},
    {"font", kTexts, Value::Special, kContent, kErrWrongUsage, false, false, nullptr, ReadString, PushString},
    {"fontengine", kTexts, Value::Int, kContent, kErrWrongUsage, false, true, TEXT_FIELD(st.text.fontEngine),
     nullptr, nullptr},
    {"fontcache", kTexts, Value::Int, kNoChange, kErrWrongUsage, false, true, TEXT_FIELD(st.text.fontCache),
     nullptr, nullptr},
    {"text", kTexts, Value::Special, kContent, kErrWrongUsage, false, false, nullptr, ReadString, PushString},
    {"formstyle", kShapes, Value::Special, kContent, kErrWrongUsage, false, false, nullptr, ReadStyleBits,
     PushStyleBits},
    {"formstyleclear", kShapes, Value::Special, kContent, kErrWrongUsage, false, true, nullptr, ReadStyleBits,
     nullptr},
    {"fillstyle", kShapes, Value::Int, kContent, kErrWrongUsage, false, false, SHAPE_FIELD(drawState.fillStyle),
     nullptr, nullptr},
    {"gradientstyle", kShapes, Value::Int, kContent, kErrWrongUsage, false, false,
     SHAPE_FIELD(drawState.gradientStyle), nullptr, nullptr},
    {"gradientangle", kShapes, Value::Int, kContent, kErrWrongUsage, false, false,
     SHAPE_FIELD(drawState.gradientAngle), nullptr, nullptr},
    {"gradientstartcolor", kShapes, Value::Colour, kContent, kErrWrongUsage, false, false,
     SHAPE_FIELD(drawState.gradientStart), nullptr, nullptr},
    {"gradientendcolor", kShapes, Value::Colour, kContent, kErrWrongUsage, false, false,
     SHAPE_FIELD(drawState.gradientEnd), nullptr, nullptr},
    {"texturebrush", kShapes, Value::Int, kContent, kErrWrongUsage, false, false,
     SHAPE_FIELD(drawState.texture.number), nullptr, nullptr},
    {"texturex", kShapes, Value::Int, kContent, kErrWrongUsage, false, false, SHAPE_FIELD(drawState.textureX),
     nullptr, nullptr},
    {"texturey", kShapes, Value::Int, kContent, kErrWrongUsage, false, false, SHAPE_FIELD(drawState.textureY),
     nullptr, nullptr},
    {"outlinethickness", kShapes, Value::Int, kContent, kErrWrongUsage, false, false,
     SHAPE_FIELD(drawState.outlineThickness), nullptr, nullptr},
    {"sizex", TypeBit(ot::BOX), Value::Int, kContent, kErrSizeNotPositive, false, false, SHAPE_FIELD(request.width),
     nullptr, nullptr},
    {"sizey", TypeBit(ot::BOX), Value::Int, kContent, kErrSizeNotPositive, false, false,
     SHAPE_FIELD(request.height), nullptr, nullptr},
    {"roundlevel", TypeBit(ot::BOX), Value::Int, kContent, kErrWrongUsage, false, false,
     SHAPE_FIELD(request.roundlevel), nullptr, nullptr},
    {"radius", TypeBit(ot::CIRCLE), Value::Int, kContent, kErrSizeNotPositive, false, false, SHAPE_FIELD(request.rx),
     nullptr, nullptr},
    {"radiusa", TypeBit(ot::ELLIPSE) | TypeBit(ot::ARC), Value::Int, kContent, kErrSizeNotPositive, false, false,
     SHAPE_FIELD(request.rx), nullptr, nullptr},
    {"radiusb", TypeBit(ot::ELLIPSE) | TypeBit(ot::ARC), Value::Int, kContent, kErrSizeNotPositive, false, false,
     SHAPE_FIELD(request.ry), nullptr, nullptr},
    {"startangle", TypeBit(ot::ARC), Value::Int, kContent, kErrWrongUsage, false, false, SHAPE_FIELD(request.start),
     nullptr, nullptr},
    {"endangle", TypeBit(ot::ARC), Value::Int, kContent, kErrWrongUsage, false, false, SHAPE_FIELD(request.end),
     nullptr, nullptr},
    {"clockwise", TypeBit(ot::ARC), Value::Flag, kContent, kErrWrongUsage, false, false,
     SHAPE_FIELD(request.clockwise), nullptr, nullptr},
    {"x1", TypeBit(ot::LINE), Value::Int, kContent, kErrWrongUsage, false, true, SHAPE_FIELD(x1), nullptr, nullptr},
    {"y1", TypeBit(ot::LINE), Value::Int, kContent, kErrWrongUsage, false, true, SHAPE_FIELD(y1), nullptr, nullptr},
    {"x2", TypeBit(ot::LINE), Value::Int, kContent, kErrWrongUsage, false, true, SHAPE_FIELD(x2), nullptr, nullptr},
    {"y2", TypeBit(ot::LINE), Value::Int, kContent, kErrWrongUsage, false, true, SHAPE_FIELD(y2), nullptr, nullptr},
    {"thickness", TypeBit(ot::LINE), Value::Int, kContent, kErrSizeNotPositive, false, true,
     SHAPE_FIELD(thickness), nullptr, nullptr},
    {"vertices", TypeBit(ot::POLYGON), Value::Special, kContent, kErrWrongUsage, false, true, nullptr,
     ReadVertices, nullptr},
    {"numvertices", TypeBit(ot::POLYGON), Value::Special, kNoChange, kErrWrongUsage, true, false, nullptr, nullptr,
     PushVertexCount},
    {"x", kAll, Value::Special, kPosition, kErrWrongUsage, false, false, nullptr, ReadPosition, PushPosition},
    {"y", kAll, Value::Special, kPosition, kErrWrongUsage, false, false, nullptr, ReadPosition, PushPosition},
    {"translatex", kAll, Value::Special, kPosition, kErrWrongUsage, false, true, nullptr, ReadPosition, nullptr},
    {"translatey", kAll, Value::Special, kPosition, kErrWrongUsage, false, true, nullptr, ReadPosition, nullptr},
    {"z", kAll, Value::Special, kOrder, kErrWrongUsage, false, true, nullptr, ReadOrder, nullptr},
    {"width", kAll, Value::Special, kTransform, kErrSizeNotPositive, false, false, nullptr, ReadSize, PushSize},
    {"height", kAll, Value::Special, kTransform, kErrSizeNotPositive, false, false, nullptr, ReadSize, PushSize},
    {"scalex", kAll, Value::Special, kTransform, kErrSizeNotPositive, false, false, nullptr, ReadScale, PushScale},
    {"scaley", kAll, Value::Special, kTransform, kErrSizeNotPositive, false, false, nullptr, ReadScale, PushScale},
    {"rotate", kAll, Value::Special, kTransform, kErrWrongUsage, false, false, nullptr, ReadRotate, PushRotate},
    {"transform", kAll, Value::Special, kTransform, kErrWrongUsage, false, false, nullptr, ReadMatrix, PushMatrix},
    {"anchorx", kAll, Value::Special, kAnchor, kErrWrongUsage, false, false, nullptr, ReadAnchor, PushAnchor},
    {"anchory", kAll, Value::Special, kAnchor, kErrWrongUsage, false, false, nullptr, ReadAnchor, PushAnchor},
    {"smoothscale", kAll, Value::Flag, kTransform, kErrWrongUsage, false, false, STYLE_FIELD(transform.smooth),
     nullptr, nullptr},
    {"transparency", kAll, Value::Level, kLook, kErrWrongUsage, false, false, STYLE_FIELD(transparency), nullptr,
     nullptr},
    {"tint", kAll, Value::Level, kLook, kErrWrongUsage, false, false, STYLE_FIELD(tint), nullptr, nullptr},
    {"tintcolor", kAll, Value::Colour, kLook, kErrWrongUsage, false, false, STYLE_FIELD(tintColor), nullptr,
     nullptr},
    {"hidden", kAll, Value::Flag, kLook, kErrWrongUsage, false, false, STYLE_FIELD(hidden), nullptr, nullptr},
    {"clipregion", kAll, Value::Special, kClip, kErrWrongUsage, false, false, nullptr, ReadClipRegion,
     PushClipRegion},
    {"nocliptransform", kAll, Value::Flag, kClip, kErrWrongUsage, false, true, STYLE_FIELD(noClipTransform),
     nullptr, nullptr},
    {"group", kAll, Value::Special, kNoChange, kErrWrongUsage, true, false, nullptr, nullptr, PushGroup},
    {"name", kAll, Value::Special, kNoChange, kErrWrongUsage, true, false, nullptr, nullptr, PushName},
};

// Reads the value of [key] (on top of the stack) into the style.
int32_t ReadKey(Ctx& c, const StyleKey& key) {
  if (key.read) return key.read(c, key);
  void* field = key.field(c.st);
  double d = 0;
  if (int32_t rc = ReadNumber(c, key, &d)) return rc;
  switch (key.value) {
    case Value::Int: {
      const int32_t v = vkDoubleToInt32(d);
      if (key.error == kErrSizeNotPositive && v < 1) return key.error;
      if (std::string(key.name) == "encoding" && (v < 0 || v > 1)) return key.error;
      if (field) Store(c, key, static_cast<int32_t*>(field), v);
      break;
    }
    case Value::Number:
      if (field) Store(c, key, static_cast<double*>(field), d);
      break;
    case Value::Colour:
      // The top byte (a text colour's transparency) stays.
      if (field) {
        uint32_t* colour = static_cast<uint32_t*>(field);
        Store(c, key, colour, (*colour & 0xFF000000u) | (vkDoubleToWord(d) & 0xFFFFFFu));
      }
      break;
    case Value::Level:
      if (field) Store(c, key, static_cast<int32_t*>(field), int32_t(std::clamp(d, 0.0, 255.0)));
      break;
    case Value::Flag:
      if (field) Store(c, key, static_cast<int32_t*>(field), d != 0.0 ? 1 : 0);
      break;
    case Value::Special:
      break;
  }
  return 0;
}

// Pushes the value of [key] for GetLayerStyle; false when the layer has none.
bool PushKey(vkState* L, const StyleKey& key, Style& st) {
  if (key.push) {
    key.push(L, st, key);
    return true;
  }
  if (!key.field) return false;
  void* field = key.field(st);
  if (!field) return false;
  switch (key.value) {
    case Value::Number: vmPushNumber(L, *static_cast<double*>(field)); break;
    case Value::Colour: vmPushNumber(L, *static_cast<uint32_t*>(field) & 0xFFFFFFu); break;
    default: vmPushNumber(L, *static_cast<int32_t*>(field)); break;
  }
  return true;
}

}  // namespace

// ---- Reading a table into a layer's style ----

namespace {

// The rows of the key table by name, in a table open-addressed by the
// names' FNV-1a hashes; a slot holds a row number + 1, 0 when empty.
class KeyIndex {
 public:
  KeyIndex() {
    for (size_t i = 0; i < std::size(kStyleKeys); i++) {
      size_t at = Hash(kStyleKeys[i].name) % kSlots;
      while (rows_[at]) at = (at + 1) % kSlots;
      rows_[at] = uint8_t(i + 1);
    }
  }
  // The row of [name], or the key table's size.
  size_t Find(std::string_view name) const {
    for (size_t at = Hash(name) % kSlots; rows_[at]; at = (at + 1) % kSlots)
      if (name == kStyleKeys[rows_[at] - 1].name) return size_t(rows_[at] - 1);
    return std::size(kStyleKeys);
  }

 private:
  static constexpr size_t kSlots = 256;
  static_assert(std::size(kStyleKeys) < kSlots / 2, "the index keeps half its slots free");
  static uint32_t Hash(std::string_view s) {
    uint32_t h = 2166136261u;
    for (const char ch : s) h = (h ^ uint8_t(ch)) * 16777619u;
    return h;
  }
  uint8_t rows_[kSlots] = {};
};

}  // namespace

// Reads the keys of [table] that the style's (new) type carries.
int32_t ReadStyleTable(Ctx& c) {
  constexpr size_t kKeys = std::size(kStyleKeys);
  static const KeyIndex index;
  vkState* L = c.L;
  const int base = vmGetTop(L);
  // One walk over the table leaves the value of every key it holds on the
  // stack, above a slot at base + 1 that errors about a value name.
  constexpr size_t kWords = (kKeys + 63) / 64;
  uint64_t present[kWords] = {};
  int at[kKeys];
  c.valueArg = base + 1;
  vmPushNil(L);
  int top = c.valueArg;
  vmPushNil(L);
  while (vmNext(L, c.table)) {
    size_t length = 0;
    if (const char* name = vmStringArg(L, vmGetTop(L) - 1, &length)) {
      const size_t i = index.Find(std::string_view(name, length));
      if (i < kKeys && !kStyleKeys[i].getOnly) {
        vmInsert(L, -2);  // the value stays below the key the walk goes on from
        present[i / 64] |= uint64_t(1) << (i % 64);
        at[i] = ++top;
        continue;
      }
    }
    vmSetTop(L, -2);
  }
  // In the key table's order: the type first, so that the keys read after
  // it are the new type's.
  int32_t rc = 0;
  for (size_t w = 0; w < kWords && rc == 0; w++)
    for (uint64_t bits = present[w]; bits && rc == 0; bits &= bits - 1) {
      const size_t i = w * 64 + size_t(std::countr_zero(bits));
      const StyleKey& key = kStyleKeys[i];
      if (key.read != ReadType && !(key.types & TypeBit(c.st.type))) continue;
      c.value = at[i];
      rc = ReadKey(c, key);
      vmSetTop(L, top);
      if (rc == kErrNumberFieldExpected || rc == kErrTableExpected) SetErrorText(key.name);
    }
  vmSetTop(L, base);
  return rc;
}

// Puts what the keys changed of a text or shape into its record: a font
// named anew is opened, the cursor and margins become the layout's, a
// curve's size follows its radii. 0 or an error code.
int32_t CommitKindKeys(Ctx& c) {
  Style& st = c.st;
  if (st.hasText) {
    vkTextLayout& layout = *st.text.layout;
    // The font the layout holds, as the keys name it.
    std::string name;
    int32_t size = 0, engine = 0;
    if (const vkFont* f = layout.style.font) {
      name = f->requestedName.empty() ? f->name : f->requestedName;
      size = f->size, engine = int32_t(f->engine);
    }
    if (st.fontName != name || st.fontSize != size || st.fontEngine != engine) {
      vkFont* font = nullptr;
      if (vkErrorCode rc = OpenFontByName(c.L, st.fontName.c_str(), st.fontSize, st.fontEngine, uint32_t(st.fontCache),
                                          false, &font))
        return int32_t(rc);
      layout.style.font = font;
      c.changed |= kContent;
      c.contentChanges++, c.colourOnly = false;
    }
    const int32_t left = layout.leftMargin;
    const bool outside = st.cursorX < left || (st.rightMargin && st.cursorX > st.rightMargin);
    layout.startX = outside ? 0 : st.cursorX - left;
    layout.wrapWidth = st.rightMargin ? std::max(0, st.rightMargin - left + 1) : 0;
    ClampTextStyle(&layout.style);
  }
  CommitShapeKeys(st);
  return 0;
}

void CommitShapeKeys(Style& st) {
  vkShapeRecord* r = st.shape;
  if (!r) return;
  vkShapeRequest& rq = r->request;
  if (st.type == ot::CIRCLE) rq.ry = rq.rx;
  if (st.type == ot::CIRCLE || st.type == ot::ELLIPSE || st.type == ot::ARC) {
    rq.width = int32_t(std::min<int64_t>(2 * int64_t(rq.rx) + 1, INT32_MAX));
    rq.height = int32_t(std::min<int64_t>(2 * int64_t(rq.ry) + 1, INT32_MAX));
  }
  rq.type = st.type;
  ClampFormStyle(&r->drawState);
}

// A new type needs what the old one cannot give: the object shown, the
// text, a box's size, radii, angles, vertices or a line's ends. 0 or 1014.
int32_t CheckTypeChange(Ctx& c) {
  const int32_t from = c.layer->type, to = c.st.type;
  if (from == to) return 0;
  auto need = [&](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (!Has(c, n)) return false;
    return true;
  };
  bool ok = true;
  const uint32_t bit = TypeBit(to);
  const uint32_t brushes = TypeBit(ot::BRUSH) | TypeBit(ot::BRUSHPART);
  if (bit & kObjects) ok = need({"id"}) || ((bit & brushes) && (TypeBit(from) & brushes));
  else if (bit & kTexts) ok = (TypeBit(from) & kTexts) || need({"text"});
  else if (to == ot::BOX) ok = need({"sizex", "sizey"});
  else if (to == ot::CIRCLE) ok = from == ot::ELLIPSE || from == ot::ARC || need({"radius"});
  else if (to == ot::ELLIPSE) ok = from == ot::ARC || from == ot::CIRCLE || need({"radiusa", "radiusb"});
  else if (to == ot::ARC)
    ok = (from == ot::CIRCLE || from == ot::ELLIPSE || need({"radiusa", "radiusb"})) && need({"startangle", "endangle"});
  else if (to == ot::POLYGON) ok = need({"vertices"});
  else if (to == ot::LINE) ok = need({"x1", "y1", "x2", "y2"});
  return ok ? 0 : kErrNotEnoughArgs;
}

}  // namespace layerstyle

int cmdGetLayerStyle(vkState* L) {
  using namespace layerstyle;
  CheckArgCount(L, 1, 1);
  vkGraphicsState& gs = GraphicsState(L);
  if (int32_t rc = CheckLayerTarget(gs)) return rc;
  vkLayer* layer = GetNthLayer(LayerPicture(gs), GetLayerArg(L, 1));
  if (!layer) return kErrLayerOutOfRange;
  Style st;
  if (!TakeStyle(layer, &st)) return kErrOutOfMemory;
  vmNewTable(L);
  const uint32_t bit = TypeBit(layer->type);
  for (const StyleKey& key : kStyleKeys) {
    if (key.setOnly || !(key.types & bit)) continue;
    vmPushString(L, key.name);
    if (PushKey(L, key, st)) vmSetTable(L, -3);
    else vmSetTop(L, -2);
  }
  return 1;
}
