// The doors through which graphics calls the libraries above it. Graphics
// cannot include their headers; each upper library fills one constant
// services record with its functions and installs it once in the graphics
// state when it opens. A null record means the library is absent, and the
// graphics code then takes the path without it. A reader who meets a call
// through a record finds here what it does and who answers it.
#pragma once

#include <cstdint>

#include "engine/argcheck.h"  // vkObjectId
#include "graphics/graphicsstate.h"

struct vkBitMap;
struct vkBitmapSource;
struct vkBGPic;
struct vkClipRegion;
struct vkDisplay;
struct vkDisplayRequest;
struct vkLayer;
struct vkLayerOptions;
struct vkPlane;
struct vkShapeRecord;
struct vkState;
struct vkTransform;

// An object of an upper library that drawing can be redirected into (a
// layer of the displayed picture, an anim frame): its record and the planes
// drawing writes, at its size.
struct vkTargetObject {
  void* record = nullptr;  // the vkLayer, or the anim
  vkBitMap* bitmap = nullptr;
  vkPlane* mask = nullptr;   // or none
  vkPlane* alpha = nullptr;  // or none
  int32_t width = 0, height = 0;
};

// How the output targets reach one kind of object an upper library owns.
// Either function may be NULL: the target cannot be found then (1081, 1176).
struct vkTargetKindHooks {
  // Finds object [id] at frame [index] into *[out]. Anims: [index] is the
  // 1-based frame. Layers: [id]'s number is the 1-based position in the
  // display's picture and [index] the frame of an anim layer (0: none).
  // [forDrawing] false: as it is selected, with every check of the
  // selection (a layer is first made to own its pixels); true: before the
  // first drawing into it, for modification (locked: 1314; copy-before-
  // modify). 0 or an error code.
  int32_t (*find)(vkState* L, vkDisplay* display, vkObjectId id, int32_t index, bool forDrawing,
                  vkTargetObject* out) = nullptr;
  // Gives the object at frame [index] [mask] and [alpha] (either may be
  // NULL) in place of its own; both are taken over, its old planes freed.
  void (*replacePlanes)(vkGraphicsState& gs, void* record, int32_t index, vkPlane* mask, vkPlane* alpha) = nullptr;
};

// What graphics asks of the layers library (layers/layerlib.cpp installs
// it). Without it the display's background buffer stands for the composed
// picture, no object is shown by a layer, drawing never makes a layer and
// the steps that involve layers do nothing. A stand-in record (tests) may
// leave functions NULL; every caller checks the function it calls.
struct vkLayerServices {
  // Recomposes the rectangle of [bgpic] into [dst] from its background,
  // layers and sprites; flags 1 stop before the sprites, 2 draw the sprites
  // only, 4, 8 and 16 choose the background (kRedraw... of
  // graphics/safeblt.h).
  void (*redraw)(vkGraphicsState& gs, vkDisplay* display, vkBGPic* bgpic, vkBitMap* dst, int32_t x, int32_t y,
                 int32_t width, int32_t height, int32_t flags) = nullptr;
  // Whether a layer of any picture shows the object of [type] whose record
  // is [record] (a vkBGPic, brush, anim or text object).
  bool (*objectShown)(vkGraphicsState& gs, int32_t type, const void* record) = nullptr;
  // The layers that show the object of [type] at [from] show [to] from now
  // on (a copy made before the object changes, or the same record anew).
  void (*repointLayers)(vkGraphicsState& gs, int32_t type, const void* from, void* to) = nullptr;
  // Inserts what DisplayBitmapObject draws as a layer of the current output
  // while layers are on; 0 or an error code.
  int32_t (*addLayer)(vkState* L, const vkDisplayRequest& rq, const vkBitmapSource& source, const vkTransform& t,
                      const vkLayerOptions& options, int32_t x, int32_t y) = nullptr;
  // The number of layers of the current output (insert positions are
  // clamped to it + 1).
  int32_t (*layerCount)(vkState* L) = nullptr;
  // The planes of layer [id] (by its number; an anim layer's 0-based
  // [frame]) of the current output; 0 or the lookup's error code.
  int32_t (*layerSource)(vkState* L, int32_t type, vkObjectId id, int32_t frame, vkBitmapSource* out) = nullptr;
  // Whether a layer of any picture still draws through [region].
  bool (*regionInUse)(const vkGraphicsState& gs, const vkClipRegion* region) = nullptr;
  // Appends the on-screen rectangle of [layer] to the display's dirty list.
  void (*layerDirty)(vkGraphicsState& gs, vkDisplay* display, vkLayer* layer) = nullptr;
  // Frees the layers of a picture that goes.
  void (*freeLayers)(vkGraphicsState& gs, vkBGPic* bgpic) = nullptr;
  // The display's layer scaling changed (a resize): its picture's layers
  // are rendered anew at the display's scale. 0 or an error code.
  int32_t (*layersRescaled)(vkState* L, vkDisplay* display) = nullptr;
  // The bytes layersRescaled would make for a display whose record, scale
  // and picture are as [display] gives them (weighed before a resize).
  uint64_t (*rescaledLayerBytes)(const vkDisplay& display) = nullptr;
  // Whether [bgpic] has any layer.
  bool (*hasLayers)(vkGraphicsState& gs, const vkBGPic* bgpic) = nullptr;
  // The display's picture [bgpic], selected as the target of its layers, is
  // given back: the layers added meanwhile are drawn from now on and, with
  // [flush], the display's dirty rectangles are merged and recomposed.
  void (*endPictureSelection)(vkGraphicsState& gs, vkDisplay* display, vkBGPic* bgpic, bool flush) = nullptr;
  // Drawing into the selected layer [layer] (anim frame [index], 0 none)
  // ended: it is shown again, refreshed or its transformation rendered
  // anew. 0 or an error code.
  int32_t (*endLayerDrawing)(vkState* L, vkDisplay* display, vkLayer* layer, int32_t index) = nullptr;
  // LAYER targets (SelectLayer).
  vkTargetKindHooks layerTarget{};
  // Inserts a layer of the shape [type] into the current output's picture,
  // showing [bitmap] with [mask] or [alpha] (width x height at x, y) and
  // keeping [record] (freed with delete) to render it again with
  // RenderShapeLayer of graphics/shapes.h; [transform] and [options] are the
  // layer's. At [insertPos] (-1: on top). The planes and the record pass to
  // the layer, also on failure. 0 or an error code. NULL: shapes are drawn
  // straight into the output.
  int32_t (*addShapeLayer)(vkState* L, int32_t type, int32_t x, int32_t y, int32_t width, int32_t height,
                           vkBitMap* bitmap, vkPlane* mask, vkPlane* alpha, vkShapeRecord* record,
                           const vkTransform* transform, const vkLayerOptions* options, int32_t insertPos,
                           uint32_t flags) = nullptr;
};

// What graphics asks of the anim library (layers/anims.cpp installs it).
// Without it no anim is found where graphics looks one up (1176 for a
// target; drawing, sprites and brushes refuse anims).
struct vkAnimServices {
  // The planes of frame [frame] (0-based) of anim [id]; 0 or the lookup's
  // error code.
  int32_t (*source)(vkState* L, int32_t type, vkObjectId id, int32_t frame, vkBitmapSource* out) = nullptr;
  // The number of frames of anim [id] and the size [source] gives them at,
  // known without decoding any; 0 or the lookup's error code.
  int32_t (*frames)(vkState* L, vkObjectId id, int32_t* count, int32_t* width, int32_t* height) = nullptr;
  // ANIM targets (SelectAnim).
  vkTargetKindHooks target{};
};

// What graphics asks of the text library (text/textlib.cpp installs it).
// Without it no text object is found where graphics looks one up, and a
// display answers no font attribute (1080).
struct vkTextServices {
  // The planes of text object [id] (frame 0 only); 0 or the lookup's error
  // code.
  int32_t (*objectSource)(vkState* L, int32_t type, vkObjectId id, int32_t frame, vkBitmapSource* out) = nullptr;
  // Pushes a font attribute (ATTRFONTASCENDER .. ATTRFONTAA) of the current
  // font for a display's GetAttribute: 1, or 1080 for another attribute.
  int (*fontAttribute)(vkState* L, int32_t attribute) = nullptr;
};

// The layers library's services, or null while it is absent.
inline const vkLayerServices* LayerServices(const vkGraphicsState& gs) { return gs.layerServices; }
