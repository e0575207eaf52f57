// The graphics subsystem's run state in one record, held by the program
// context: the display list, the current display and output, the
// background pictures, the attribute providers of GetAttribute, the clip
// regions, the asynchronous drawing objects, the clipped blit's scratch
// planes (one set per nesting depth), the fallback display for pixel-only
// blits, the scaler's tables, the image cache, and the services records
// through which graphics calls the libraries above it (graphics/services.h).
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/argcheck.h"  // vkObjectId, vkIdRequest
#include "engine/objectlist.h"
#include "pixel/bitmapops.h"
#include "pixel/clipregion.h"
#include "pixel/resample.h"

struct vkState;
struct vkGraphicsState;
struct vkDisplay;
struct vkDisplaySettings;
struct vkBGPic;
struct vkLayer;
struct vkAsyncDraw;
struct vkLayerServices;
struct vkAnimServices;
struct vkTextServices;
struct vkBrushList;
struct vkSpriteList;
struct vkAnimList;
struct vkDrawLib;
struct vkShapeRecord;
struct vkTransform;
struct vkLayerOptions;
struct vkPointerList;

// The records the state owns are defined by their own units; the state
// holds them through these owners.
// A display of the list (graphics/displays.h), freed with everything it owns
// (its window, buffers, shape planes, platform record).
struct vkDisplayDeleter {
  void operator()(vkDisplay* display) const;
};
using vkDisplayPtr = std::unique_ptr<vkDisplay, vkDisplayDeleter>;
// A background picture of the list (graphics/bgpics.h), freed with every
// distinct bitmap and plane it holds.
struct vkBGPicDeleter {
  void operator()(vkBGPic* bgpic) const;
};
using vkBGPicPtr = std::unique_ptr<vkBGPic, vkBGPicDeleter>;
// The asynchronous drawing objects (graphics/asyncdraw.h) in creation order.
// Objects still listed when the list goes have their free callbacks run then.
struct vkAsyncDrawList {
  vkObjectList<vkAsyncDraw, std::unique_ptr<vkAsyncDraw>> objects;
  vkAsyncDrawList();  // made where the objects' type is complete
  vkAsyncDrawList(const vkAsyncDrawList&) = delete;
  vkAsyncDrawList& operator=(const vkAsyncDrawList&) = delete;
  ~vkAsyncDrawList();
};

// The scratch plane of one nesting depth of the clipped blit: a buffer that
// only grows, wrapped as a mask or a byte plane.
struct vkBlitScratch {
  vkBufferPtr<uint8_t> data;
  size_t capacity = 0;
  vkPlane plane{};
};

// The objects that make up the backfill behind full-screen displays.
struct vkBackfillObjects {
  vkObjectId brush, bgpic, display;
  bool brushExists = false, bgpicExists = false, displayExists = false;
};

// The settings the blitter reads, kept through the runtime attributes.
struct vkGraphicsSettings {
  int32_t maskMode = 0;
  int32_t alphaIntensity = 128;  // 0..255, -1 none
};

struct vkGraphicsState {
  // Made and freed where the owned records are complete (graphicsstate.cpp).
  vkGraphicsState();
  ~vkGraphicsState();
  vkGraphicsState(const vkGraphicsState&) = delete;
  vkGraphicsState& operator=(const vkGraphicsState&) = delete;

  vkGraphicsSettings settings;
  vkObjectList<vkDisplay, vkDisplayPtr> DisplayList{kErrNoDisplay};  // the backfill display first, then in creation order
  vkDisplay* CurrentDisplay = nullptr;  // NULL while there is none
  vkBGPic* CurrentBGPic = nullptr;      // the current output record
  vkObjectList<vkBGPic, vkBGPicPtr> BGPicList{kErrNoBGPic};  // in creation order
  std::recursive_mutex displayListLock;  // held while a display is linked in or out
  uint32_t screenModeSwitched = 0;       // a full-screen mode is in force
  // A windowed start leaves the displays' windows until something needs them
  // (ShowPendingDisplays); the display to activate then, if any.
  bool displaysPending = false;
  vkDisplay* pendingActive = nullptr;
  uint32_t videoRecording = 0;           // a frame-capturing recording runs
  vkBackfillObjects backfill;
  const vkDisplaySettings* displaySettings = nullptr;  // the applet's, from the first display on
  vkObjectList<vkClipRegion> clipRegions{kErrNoClipRegion};
  std::vector<std::unique_ptr<vkBlitScratch>> scratch;  // by nesting depth of SafeBlt
  int32_t blitDepth = 0;                // SafeBlt calls under way
  std::unique_ptr<vkDisplay> fallbackDisplay;  // stands in while no display is current
  vkScaleTables scaleTables;
  vkImageCache imageCache;
  size_t imageCacheBudget = size_t(256) << 20;  // the most bytes the image cache holds
  // The brush and sprite libraries' objects (graphics/brushes.h, sprites.h).
  std::shared_ptr<vkBrushList> brushes;
  std::shared_ptr<vkSpriteList> sprites;
  std::shared_ptr<vkPointerList> pointers;  // the graphics library's pointer images (graphics/pointers.h)
  // What graphics asks of the layers library (graphics/services.h); null
  // while it is absent.
  const vkLayerServices* layerServices = nullptr;
  const vkAnimServices* animServices = nullptr;  // the anim library's, the same way
  std::shared_ptr<vkAnimList> anims;  // the anim library's anims and streams (layers/animlib.h)
  std::shared_ptr<vkDrawLib> draw;  // the draw library's style and tables
  const vkTextServices* textServices = nullptr;  // the text library's, the same way
  vkAsyncDrawList asyncDraws;  // last, so its objects go first
};

// The graphics state of [L]'s program context, made when first asked for.
vkGraphicsState& GraphicsState(vkState* L);
