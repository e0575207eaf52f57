// GetAttribute for layers: a layer of the current output's picture named by
// its position or its name, answered from its records. The logical
// placement is the record as inserted (where and how large the drawing
// command asked for it, in picture pixels); the raw placement is the
// on-screen record, after the layer's transformation and anchor and, under
// a display's layer scaling, in the display's scaled pixels.
#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/numconv.h"
#include "engine/vmapi.h"
#include "graphics/displays.h"
#include "layers/animlib.h"
#include "layers/layers.h"
#include "layers/textlayers.h"
#include "runtime/objectattributes.h"
#include "text/fontattributes.h"
#include "text/textlayout.h"

namespace {

// The layer argument 2 names: 1078 while layers are off, 1081 when the
// picture has no such layer, 1183 for an argument that is neither a
// position nor a name.
int32_t LayerOfArg(vkState* L, vkLayer** out) {
  vkGraphicsState& gs = GraphicsState(L);
  const vkDisplay* d = gs.CurrentDisplay;
  if (!d || !d->layersOn) return kErrLayersRequired;
  const vkBGPic* bgpic = LayerPicture(gs);
  int32_t position = 0;
  switch (vmType(L, 2)) {
    case VK_TNUMBER: position = vkDoubleToInt32(vmToNumber(L, 2)); break;
    case VK_TSTRING: position = FindLayerIndexByName(gs, vmToString(L, 2)); break;
    default: SetErrorNumber(2); return kErrStringOrNumberExpected;
  }
  *out = GetNthLayer(bgpic, position);
  return *out ? 0 : kErrLayerOutOfRange;
}

// The frame count, current frame and delays of an anim layer.
int QueryAnimLayer(vkState* L, const vkLayer* layer, int32_t attribute) {
  if (layer->type != vkObjectType::ANIM) return kErrNotAnimLayer;
  vkAnim* a = nullptr;
  if (int32_t rc = FindAnim(GraphicsState(L), layer->object, &a, kAnimFindOrphaned)) return rc;
  const int32_t current = layer->inserted->sourceX + 1;
  double value = 0;
  switch (attribute) {
    case ATTRNUMFRAMES: value = a->frameCount; break;
    case ATTRCURFRAME: value = current; break;
    default: {  // ATTRFRAMEDELAY: of the frame the extra argument gives, else of the one shown
      const int32_t frame = vmGetTop(L) >= 4 ? vkDoubleToInt32(vmCheckNumber(L, 4)) : current;
      if (frame < 1 || frame > a->frameCount) return kErrAnimFrameRange;
      value = QueryAnimFrameDelay(*a, frame - 1);
    }
  }
  vmPushNumber(L, value);
  return 1;
}

// The text and the font attributes of a printed text's layer.
int QueryTextLayer(vkState* L, const vkLayer* layer, int32_t attribute) {
  if (layer->type != vkObjectType::PRINT && layer->type != vkObjectType::TEXTOUT) return kErrNotTextLayer;
  const vkTextLayout* layout = TextLayerLayout(layer->inserted);
  if (!layout) return kErrNotTextLayer;
  if (attribute == ATTRTEXT) {
    vmPushLString(L, layout->text.data(), layout->text.size());
    return 1;
  }
  return PushFontAttribute(L, layout->style.font, attribute);
}

int QueryLayer(vkState* L, int32_t attribute) {
  vkLayer* layer = nullptr;
  if (int32_t rc = LayerOfArg(L, &layer)) return rc;
  vkGraphicsState& gs = GraphicsState(L);
  const vkLayerData& logical = *layer->inserted;
  const vkLayerData& raw = *layer->onScreen;
  double value = 0;
  switch (attribute) {
    case ATTRWIDTH: value = logical.width; break;
    case ATTRHEIGHT: value = logical.height; break;
    case ATTRXPOS: value = logical.x; break;
    case ATTRYPOS: value = logical.y; break;
    case ATTRLAYERS: value = CountLayers(LayerPicture(gs)); break;
    case ATTRTYPE: value = layer->type; break;
    case ATTRVISIBLE: value = layer->hidden ? 0 : 1; break;
    case ATTRLAYERID: value = GetLayerIndex(gs, layer); break;
    case ATTRGROUP: vmPushLString(L, layer->group.data(), layer->group.size()); return 1;
    case ATTRRAWXPOS: value = raw.screenX; break;
    case ATTRRAWYPOS: value = raw.screenY; break;
    case ATTRRAWWIDTH: value = raw.screenWidth; break;
    case ATTRRAWHEIGHT: value = raw.screenHeight; break;
    case ATTRNUMFRAMES:
    case ATTRCURFRAME:
    case ATTRFRAMEDELAY: return QueryAnimLayer(L, layer, attribute);
    case ATTRFONTASCENDER:
    case ATTRFONTDESCENDER:
    case ATTRFONTNAME:
    case ATTRFONTSIZE:
    case ATTRFONTSCALABLE:
    case ATTRFONTAA:
    case ATTRTEXT: return QueryTextLayer(L, layer, attribute);
    default: return kErrUnknownAttribute;
  }
  vmPushNumber(L, value);
  return 1;
}

}  // namespace

void RegisterLayerAttributes(vkState* L) {
  RegisterAttributeProvider(L, vkObjectType::LAYER, {nullptr, QueryLayer});
}
