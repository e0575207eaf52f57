// Text objects: the list of the run, lookup with copy-before-modify for the
// layers that show an object, the commands that create, copy, show, scale,
// rotate and free them, the TEXTOBJECT attributes, and the shutdown step
// that frees them before the fonts their layouts name.
#include "text/textobjects.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/numconv.h"
#include "base/requestsize.h"
#include "engine/commandargs.h"
#include "engine/libraries.h"
#include "engine/vmapi.h"
#include "graphics/attributes.h"
#include "graphics/brushes.h"
#include "graphics/displays.h"
#include "graphics/graphicsstate.h"
#include "graphics/objecttypes.h"
#include "graphics/positions.h"
#include "graphics/services.h"
#include "runtime/context.h"
#include "text/fontattributes.h"
#include "text/lineinput.h"
#include "text/textlib.h"
#include "text/textstate.h"

namespace {

// Whether a layer shows [o] (no layers library: none does).
bool ShownByLayer(vkState* L, const vkTextObject& o) {
  vkGraphicsState& gs = GraphicsState(L);
  const vkLayerServices* layers = LayerServices(gs);
  return layers && layers->objectShown && layers->objectShown(gs, vkObjectType::TEXTOBJECT, &o);
}

// What a copy of [o] makes: its picture and its layout's text and decisions.
uint64_t CloneBytes(const vkTextObject& o) {
  const vkTextLayout& l = o.layout;
  return NewBitmapBytes(o.width, o.height) + l.text.size() +
         (l.tabs.size() + l.wrapTable.size() + l.tabTable.size()) * sizeof(int32_t);
}

// A copy of [source]'s planes, sizes, offsets, layout and transform; 0 or
// 1000, weighed first with the [weighed] bytes made beside it.
int32_t CloneTextObject(const vkTextObject& source, vkTextObject* out, uint64_t weighed = 0) {
  if (int32_t rc = CheckRequestTotal(weighed, 1, CloneBytes(source))) return rc;
  vkBitmapSource src{source.bitmap.get(), source.mask.get(), source.alpha.get(), source.width, source.height};
  vkPlanes copy;
  if (int32_t rc = CopyPlanesRect(src, 0, 0, source.width, source.height, &copy)) return rc;
  out->bitmap = std::move(copy.bitmap);
  out->mask = std::move(copy.mask);
  out->alpha = std::move(copy.alpha);
  out->width = source.width, out->height = source.height;
  out->createdWidth = source.createdWidth, out->createdHeight = source.createdHeight;
  out->offsetX = source.offsetX, out->offsetY = source.offsetY;
  out->layout = source.layout;
  out->transform = source.transform;
  return 0;
}

// A deleted record owned by the layers alone: no number, its own address
// as handle so that no script id reaches it.
void MarkDeleted(vkState* L, vkTextObject& o) {
  o.deleted = true;
  TextObjects(L).objects.Rekey(&o, vkObjectId{0, &o});
}

// Every layer that shows [o] is given a deleted copy of its own, weighed
// with the [weighed] bytes the change makes beside it.
int32_t DetachFromLayers(vkState* L, vkTextObject& o, uint64_t weighed = 0) {
  if (!ShownByLayer(L, o)) return 0;
  vkTextObjectList& list = TextObjects(L);
  vkTextObject clone;
  if (int32_t rc = CloneTextObject(o, &clone, weighed)) return rc;
  vkTextObject& kept = list.objects.Insert(std::move(clone));
  MarkDeleted(L, kept);
  vkGraphicsState& gs = GraphicsState(L);
  LayerServices(gs)->repointLayers(gs, vkObjectType::TEXTOBJECT, &o, &kept);
  return 0;
}

// Puts [picture] into [o] as its planes and size.
void TakePicture(vkTextObject& o, vkTextPicture& picture) {
  o.bitmap = std::move(picture.bitmap);
  o.mask = std::move(picture.mask);
  o.alpha = std::move(picture.alpha);
  o.width = picture.width, o.height = picture.height;
  o.offsetX = picture.offsetX, o.offsetY = picture.offsetY;
}

// The tab stops printing uses on the current output.
std::vector<int32_t> CurrentTabs(vkState* L) {
  if (vkDisplay* d = OutputDisplay(GraphicsState(L))) return d->tabStops;
  return TextRunState(L).cursor.tabs;
}

// Gives the new object to the script: its handle when the system chose.
int PushCreated(vkState* L, const vkIdRequest& request, vkTextObject& o) {
  if (!request.automatic) return 0;
  vmPushLightUserdata(L, o.id.handle);
  return 1;
}

// Appends [o] under [request], replacing the script's object of that
// number; 0 or the error of freeing the old one (nothing is added then).
int32_t AddTextObject(vkState* L, const vkIdRequest& request, vkTextObject&& o, vkTextObject** out) {
  if (!request.automatic)
    if (int32_t rc = FreeTextObjectById(L, vkObjectId{request.number, nullptr}, false)) return rc;
  // A handle the system chose is the record's own address.
  vkObjectList<vkTextObject>& list = TextObjects(L).objects;
  vkTextObject& added = list.Insert(std::move(o));
  list.Rekey(&added, request.automatic ? vkObjectId{0, &added} : vkObjectId{request.number, nullptr});
  *out = &added;
  return 0;
}

}  // namespace

// ---- Commands ------------------------------------------------------------------

int cmdCreateTextObject(vkState* L) {
  CheckArgCount(L, 2, 5);
  const vkIdRequest request = OptObjectId(L, 1);
  size_t length = 0;
  const char* text = vmCheckString(L, 2, &length);
  const int n = vmGetTop(L);
  const vkTextState& ts = GetTextState(L);
  vkTextObject o;
  o.layout.style = ts.style;
  o.layout.text.assign(text, length);
  o.layout.align = n >= 3 ? IntArg(L, 3) : kAlignLeft;
  o.layout.wrapWidth = n >= 4 ? IntArg(L, 4) : 0;
  o.layout.encoding = n >= 5 ? IntArg(L, 5) : ts.defaultEncoding;
  if (o.layout.wrapWidth < 0 || o.layout.encoding < 0 || o.layout.encoding > ENCODING_UTF8) return kErrWrongUsage;
  o.layout.tabs = CurrentTabs(L);
  vkTextPicture picture;
  // The object keeps its layout's text beside the records and the picture.
  if (vkErrorCode code = LayoutText(L, &o.layout, false, &picture, nullptr, o.layout.text.size())) return int(code);
  // Later layouts (scaled, rotated) break lines and take tabs as this one did.
  o.layout.wrapTableSet = o.layout.wrapWidth > 0;
  o.layout.tabTableSet = true;
  TakePicture(o, picture);
  o.createdWidth = o.width, o.createdHeight = o.height;
  vkTextObject* added = nullptr;
  if (int32_t rc = AddTextObject(L, request, std::move(o), &added)) return rc;
  return PushCreated(L, request, *added);
}

int cmdCopyTextObject(vkState* L) {
  CheckArgCount(L, 2, 2);
  const vkObjectId source = CheckObjectId(L, 1);
  const vkIdRequest request = OptObjectId(L, 2);
  if (!request.automatic && source == vkObjectId{request.number, nullptr}) return kErrWrongUsage;
  vkTextObject* o = nullptr;
  if (int32_t rc = FindTextObject(L, source, &o, 0)) return rc;
  vkTextObject copy;
  if (int32_t rc = CloneTextObject(*o, &copy)) return rc;
  vkTextObject* added = nullptr;
  if (int32_t rc = AddTextObject(L, request, std::move(copy), &added)) return rc;
  return PushCreated(L, request, *added);
}

int cmdDisplayTextObject(vkState* L) {
  CheckArgCount(L, 3, 4);
  const vkObjectId id = CheckObjectId(L, 1);
  const int32_t x = IntArg(L, 2), y = IntArg(L, 3);
  return DrawTextObject(L, id, x, y, vmGetTop(L) >= 4 ? 4 : 0);
}

int cmdFreeTextObject(vkState* L) {
  CheckArgCount(L, 1, 1);
  return FreeTextObjectById(L, CheckObjectId(L, 1), true);
}

// Lays [o] out anew under [t]; the object changes only when that succeeds.
// The copy that layers showing it are given first is weighed with the new
// layout and picture.
static int32_t Relayout(vkState* L, vkTextObject& o, const vkTransform& t) {
  const uint64_t clone = ShownByLayer(L, o) ? CloneBytes(o) : 0;
  vkTextPicture picture;
  if (vkErrorCode code = LayoutTextObject(L, o.layout, t, &picture, clone)) return int32_t(code);
  if (int32_t rc = DetachFromLayers(L, o, NewBitmapBytes(picture.width, picture.height))) return rc;
  TakePicture(o, picture);
  o.transform = t;
  return 0;
}

int cmdScaleTextObject(vkState* L) {
  CheckArgCount(L, 3, 3);
  const vkObjectId id = CheckObjectId(L, 1);
  vkTextObject* o = nullptr;
  if (int32_t rc = FindTextObject(L, id, &o, 0)) return rc;
  int32_t width = vkDoubleToInt32(CheckNumberOrPercent(L, 2, o->createdWidth, true, nullptr));
  int32_t height = vkDoubleToInt32(CheckNumberOrPercent(L, 3, o->createdHeight, true, nullptr));
  if (int32_t rc = ResolveKeepAspect(o->createdWidth, o->createdHeight, &width, &height)) return rc;
  if (int32_t rc = FindTextObject(L, id, &o, kTextObjectFindChange | kTextObjectFindNoDetach)) return rc;
  vkTransform t = o->transform;
  t.width = width, t.height = height;
  BuildTransformMatrix(&t, width, height, o->createdWidth, o->createdHeight, 1.0, 1.0, t.rotate);
  return Relayout(L, *o, t);
}

int cmdRotateTextObject(vkState* L) {
  CheckArgCount(L, 2, 2);
  const vkObjectId id = CheckObjectId(L, 1);
  const double angle = vmCheckNumber(L, 2);
  vkTextObject* o = nullptr;
  if (int32_t rc = FindTextObject(L, id, &o, kTextObjectFindChange | kTextObjectFindNoDetach)) return rc;
  vkTransform t = o->transform;
  t.rotate = vkDoubleToInt32(std::fmod(angle, 360.0));
  BuildTransformMatrix(&t, t.width, t.height, o->createdWidth, o->createdHeight, 1.0, 1.0, t.rotate);
  return Relayout(L, *o, t);
}

namespace {

// ---- Attributes and planes for the other libraries -------------------------------

int32_t CountTextObjectsOf(vkState* L) { return CountTextObjects(L); }

int QueryTextObject(vkState* L, int32_t attribute) {
  vkTextObject* o = nullptr;
  if (int32_t rc = FindTextObject(L, CheckObjectId(L, 2), &o, 0)) return rc;
  switch (attribute) {
    case ATTRWIDTH: vmPushNumber(L, o->width); return 1;
    case ATTRHEIGHT: vmPushNumber(L, o->height); return 1;
    case ATTRTEXT: vmPushLString(L, o->layout.text.data(), o->layout.text.size()); return 1;
    default: return PushFontAttribute(L, o->layout.style.font, attribute);
  }
}


}  // namespace

vkTextObjectList& TextObjects(vkState* L) {
  vkTextRunState& trs = TextRunState(L);
  if (!trs.objects) trs.objects = std::make_shared<vkTextObjectList>();
  return *trs.objects;
}

int32_t FindTextObject(vkState* L, vkObjectId id, vkTextObject** out, uint32_t flags) {
  *out = nullptr;
  vkObjectList<vkTextObject>& list = TextObjects(L).objects;
  vkTextObject* found = list.Lookup(id, (flags & kTextObjectFindDeleted) ? kFindDeleted : 0);
  if (!found) return ObjectNotFound(id, list.NotFoundCode());
  if (flags & kTextObjectFindChange) {
    if (found->lockCount) return kErrObjectLocked;
    if (!(flags & kTextObjectFindNoDetach))
      if (int32_t rc = DetachFromLayers(L, *found)) return rc;
  }
  *out = found;
  return 0;
}

int32_t DrawTextObject(vkState* L, vkObjectId id, int32_t x, int32_t y, int optionsIndex) {
  vkTextObject* o = nullptr;
  if (int32_t rc = FindTextObject(L, id, &o, 0)) return rc;
  vkGraphicsState& gs = GraphicsState(L);
  // The object's picture already carries its own scale and rotation: the
  // options transform that picture further.
  vkTransform t;
  vkLayerOptions options;
  if (optionsIndex) {
    const int32_t smooth = (o->layout.style.style & kStyleAntialias) ? 1 : 0;
    const vkScriptWatch watch(L);
    if (int32_t rc = ParseDisplayTags(L, optionsIndex, o->width, o->height, o->width, o->height, smooth, &t,
                                      &options, kTagsInit | kTagsNeedTable))
      return rc;
    // The options' metamethods may have freed or changed the object.
    if (watch.Ran())
      if (int32_t rc = FindTextObject(L, id, &o, 0)) return rc;
  }
  // The position is the text's: the picture lies at its offsets from it.
  int32_t shownW = o->width, shownH = o->height;
  GetDisplayedSize(t, o->width, o->height, &shownW, &shownH);
  vkDisplayRequest rq;
  rq.type = vkObjectType::TEXTOBJECT;
  rq.id = o->id;
  rq.x = ResolveOutputX(gs, x, shownW, t.anchorX) + o->offsetX;
  rq.y = ResolveOutputY(gs, y, shownH, t.anchorY) + o->offsetY;
  // The alpha plane, where there is one, carries the shape, as for printing.
  const vkPlane* alpha = o->alpha.get();
  const vkBitmapSource src{o->bitmap.get(), alpha ? nullptr : o->mask.get(), alpha, o->width, o->height};
  rq.source = &src;
  rq.transform = &t;
  rq.layerOptions = &options;
  return DisplayBitmapObject(L, rq);
}

int32_t FreeTextObjectById(vkState* L, vkObjectId id, bool report) {
  vkTextObject* o = nullptr;
  if (int32_t rc = FindTextObject(L, id, &o, 0)) return report ? rc : 0;
  if (o->lockCount) return kErrObjectLocked;
  if (ShownByLayer(L, *o)) {
    vkGraphicsState& gs = GraphicsState(L);
    LayerServices(gs)->repointLayers(gs, vkObjectType::TEXTOBJECT, o, o);
    MarkDeleted(L, *o);
    return 0;
  }
  TextObjects(L).objects.Remove(o);
  return 0;
}

int32_t CountTextObjects(vkState* L) {
  const vkTextObjectList& list = TextObjects(L);
  return int32_t(std::count_if(list.objects.begin(), list.objects.end(), [](const vkTextObject& o) {
    return !o.deleted;
  }));
}

void PurgeDeletedTextObjects(vkState* L) {
  TextObjects(L).objects.RemoveIf([&](const vkTextObject& o) { return o.deleted && !ShownByLayer(L, o); });
}

vkErrorCode LayoutTextObject(vkState* L, const vkTextLayout& stored, const vkTransform& t, vkTextPicture* out,
                             uint64_t weighed) {
  vkTextLayout layout = stored;
  weighed += layout.text.size();  // the working copy
  vkFont* font = layout.style.font ? layout.style.font : FontState(L).builtin.get();
  const double* m = t.matrix;
  vkTransform rest = t;
  // A scalable font scaled without rotation draws at the new size itself,
  // with its margins, tab stops and shadow and edge sizes scaled alike;
  // only a mirroring is left for the drawing.
  if (!IsIdentity(t) && font->scalable && m[1] == 0.0 && m[2] == 0.0) {
    const double sx = std::fabs(m[0]), sy = std::fabs(m[3]);
    auto scaled = [sx](int32_t v) { return vkDoubleToInt32(std::round(v * sx)); };
    ScaleFont(font, sx, sy);
    layout.wrapWidth = scaled(layout.wrapWidth);
    layout.leftMargin = scaled(layout.leftMargin);
    for (int32_t& tab : layout.tabs) tab = scaled(tab);
    layout.style.shadowSize = scaled(layout.style.shadowSize);
    layout.style.edgeSize = scaled(layout.style.edgeSize);
    ClampTextStyle(&layout.style);
    InitTransform(&rest);
    rest.matrix[0] = m[0] < 0 ? -1.0 : 1.0;
    rest.matrix[3] = m[3] < 0 ? -1.0 : 1.0;
  }
  vkTextPicture drawn;
  if (vkErrorCode code = LayoutText(L, &layout, false, &drawn, nullptr, weighed)) return code;  // resets the font's scale
  if (IsIdentity(rest)) {
    *out = std::move(drawn);
    return 0;
  }
  vkTextPicture made;
  int32_t w = 0, h = 0;
  if (int32_t rc = TransformBitmapPlanes(GraphicsState(L), drawn.bitmap.get(), drawn.mask.get(), drawn.alpha.get(),
                                         0, 0, drawn.width, drawn.height, rest, &made.bitmap, &made.mask,
                                         &made.alpha, &w, &h))
    return rc;
  made.width = w, made.height = h;
  made.offsetX = drawn.offsetX, made.offsetY = drawn.offsetY;
  made.layoutWidth = drawn.layoutWidth;
  *out = std::move(made);
  return 0;
}

// The planes of a text object for the brush library (ConvertToBrush) and
// the drawing core.
int32_t TextObjectSource(vkState* L, int32_t, vkObjectId id, int32_t frame, vkBitmapSource* out) {
  vkTextObject* o = nullptr;
  if (frame != 0) return kErrAnimFrameRange;  // one picture, frame 1
  if (int32_t rc = FindTextObject(L, id, &o, 0)) return rc;
  *out = vkBitmapSource{o->bitmap.get(), o->mask.get(), o->alpha.get(), o->width, o->height};
  return 0;
}

void InstallTextObjects(vkState* L) {
  RegisterAttributeProvider(L, vkObjectType::TEXTOBJECT, {CountTextObjectsOf, QueryTextObject});
}

int FreeAllTextObjectsAndFonts(vkState* L) {
  if (!L) return 0;
  vkProgramContext& context = ProgramContext(L);
  if (!context.text) return 0;
  if (context.text->objects) context.text->objects->objects.Clear();
  FreeAllFonts(context.text->fonts);
  context.text->text.style.font = nullptr;
  context.text->engineStarted = false;  // asked again, the engines start anew
  return 0;
}
