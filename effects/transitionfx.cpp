// The transitionfx commands: each fills an effect request from its
// arguments (plain numbers or an options table) and hands it to the engine,
// again while the engine asks for a rerun after the display changed size.
#include "effects/transitionfx.h"

#include <vector>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/numconv.h"
#include "effects/fxengine.h"
#include "effects/fxlayers.h"
#include "engine/argcheck.h"
#include "engine/commandargs.h"
#include "engine/libraries.h"
#include "engine/vmapi.h"
#include "graphics/bgpics.h"
#include "graphics/displays.h"
#include "graphics/graphicsstate.h"
#include "graphics/objecttypes.h"
#include "layers/layers.h"

namespace {

namespace ot = vkObjectType;

constexpr int kTableType = 5;

// Checks the stack top first, so a missing argument counts as not a table rather than being read.
bool IsTable(vkState* L, int i) { return vmGetTop(L) >= i && vmType(L, i) == kTableType; }

// Type, speed and parameter as plain arguments from [first] on.
void ReadPlainEffect(vkState* L, int first, vkFXRequest& rq) {
  // These defaults (random effect, normal speed, random parameter) are the same ones
  // ParseFXOptions sets. Omitted values therefore behave alike in both argument forms.
  rq.type = OptIntArg(L, first, kFXRandomEffect);
  rq.speed = OptIntArg(L, first + 1, kNormalSpeed);
  rq.parameter = OptIntArg(L, first + 2, kFXRandomParameter);
}

// Runs the request, again while the engine asks for a rerun.
int Run(vkFXRequest& rq) {
  // again is cleared before every call, so only the engine's latest request triggers another pass.
  // A nonzero result stops the loop at once, even if again is set.
  for (;;) {
    rq.again = 0;
    const int rc = RunTransitionFX(rq);
    if (rc != 0 || !rq.again) return rc;
  }
}

// DisplayTransitionFX, ShowLayerFX, HideLayerFX and RemoveLayerFX.
int DoTransitionFX(vkState* L, int32_t kind) {
  // Arguments: the id, then either an options table or type, speed and parameter.
  CheckArgCount(L, 1, 4);
  vkFXRequest rq;
  rq.L = L, rq.operation = kind;
  if (kind == ot::BGPIC) {
    rq.id = CheckObjectId(L, 1);
  } else {
    rq.id.number = GetLayerArg(L, 1);  // a position, or a layer's name
  }
  if (IsTable(L, 2)) {
    int32_t dx = 0, dy = 0, level = 1;
    // For the layer commands, dx, dy and level are read here and then dropped. Only a BGPic turns
    // dx and dy into its x and y.
    ParseFXOptions(L, 2, rq, &dx, nullptr, &dy, nullptr, &level);
    if (kind == ot::BGPIC) {
      rq.x = dx, rq.y = dy;
      OptFieldInt(L, 2, "x", &rq.positionX, nullptr);
      OptFieldInt(L, 2, "y", &rq.positionY, nullptr);
      if (rq.async) return kErrWrongUsage;  // a BGPic is always shown synchronously
    }
    if (kind == ot::LAYER) {
      OptFieldInt(L, 2, "bgpicemu", &rq.bgpicemu, nullptr);
      // With bgpicemu set, the bgpic field is required: if it is missing the call fails with
      // kErrNotEnoughArgs. A FindBGPic error is returned unchanged.
      if (rq.bgpicemu) {
        vkObjectId bgpic{};
        if (!OptFieldObjectId(L, 2, "bgpic", &bgpic, nullptr)) return kErrNotEnoughArgs;
        if (int32_t rc = FindBGPic(GraphicsState(L), bgpic, &rq.emulatedBGPic, 0)) return rc;
        rq.emulatedBGPic->refreshPending = 0;
      }
    }
  } else {
    ReadPlainEffect(L, 2, rq);
  }
  // Only hiding and removing a layer run in reverse; DisplayTransitionFX and ShowLayerFX run
  // forward.
  rq.reverse = kind == ot::HIDELAYER || kind == ot::REMOVELAYER ? 1 : 0;
  return Run(rq);
}

// DisplayBrushFX and DisplayTextObjectFX.
int DisplayObjectFX(vkState* L, int32_t kind) {
  // Arguments: the id, x and y, then either a table or type, speed and parameter.
  CheckArgCount(L, 3, 6);
  vkFXRequest rq;
  rq.L = L, rq.operation = kind;
  rq.id = CheckObjectId(L, 1);
  rq.x = vkDoubleToInt32(vmCheckNumber(L, 2));
  rq.y = vkDoubleToInt32(vmCheckNumber(L, 3));
  if (IsTable(L, 4)) {
    int32_t level = 1;
    // rq.x and rq.y are passed as the dx and dy targets, so a dx or dy field is written straight
    // into the position given as arguments.
    ParseFXOptions(L, 4, rq, &rq.x, nullptr, &rq.y, nullptr, &level);
  } else {
    ReadPlainEffect(L, 4, rq);
  }
  return Run(rq);
}

int cmdDisplayTransitionFX(vkState* L) { return DoTransitionFX(L, ot::BGPIC); }
int cmdShowLayerFX(vkState* L) { return DoTransitionFX(L, ot::LAYER); }
int cmdHideLayerFX(vkState* L) { return DoTransitionFX(L, ot::HIDELAYER); }
int cmdRemoveLayerFX(vkState* L) { return DoTransitionFX(L, ot::REMOVELAYER); }
int cmdDisplayBrushFX(vkState* L) { return DisplayObjectFX(L, ot::BRUSH); }
int cmdDisplayTextObjectFX(vkState* L) { return DisplayObjectFX(L, ot::TEXTOBJECT); }

int cmdDisplayBGPicPartFX(vkState* L) {
  // Arguments: the id and the part rectangle, then either a table or type, speed and parameter. In
  // the plain form, x, y and layers follow in arguments 9 to 11.
  CheckArgCount(L, 5, 11);
  vkFXRequest rq;
  rq.L = L, rq.operation = ot::BGPICPART;
  rq.id = CheckObjectId(L, 1);
  rq.partX = vkDoubleToInt32(vmCheckNumber(L, 2));
  rq.partY = vkDoubleToInt32(vmCheckNumber(L, 3));
  rq.width = vkDoubleToInt32(vmCheckNumber(L, 4));
  rq.height = vkDoubleToInt32(vmCheckNumber(L, 5));
  rq.x = rq.partX, rq.y = rq.partY;
  if (IsTable(L, 6)) {
    int32_t level = 1;
    ParseFXOptions(L, 6, rq, &rq.x, nullptr, &rq.y, nullptr, &level);
  } else {
    ReadPlainEffect(L, 6, rq);
    // The destination defaults to the part's own position.
    rq.x = OptIntArg(L, 9, rq.partX);
    rq.y = OptIntArg(L, 10, rq.partY);
    rq.layers = OptIntArg(L, 11, 0);
  }
  const vkDisplay* d = GraphicsState(L).CurrentDisplay;
  // Asking for layers needs a current display with layers switched on.
  if (rq.layers && (!d || !d->layersOn)) return kErrWrongUsage;
  return Run(rq);
}

int cmdUndoFX(vkState* L) {
  CheckArgCount(L, 2, 6);
  const vkDisplay* d = GraphicsState(L).CurrentDisplay;
  if (!d || !d->layersOn) return kErrLayersRequired;
  // Created before any argument is read, so watch.Ran() below covers script code run during any of
  // those reads.
  const vkScriptWatch watch(L);
  vkFXRequest rq;
  rq.L = L, rq.operation = ot::REMOVELAYER;
  rq.undoType = vkDoubleToInt32(vmCheckNumber(L, 1));
  const vkObjectId id = CheckObjectId(L, 2);
  if (IsTable(L, 3)) {
    int32_t dx = 0, dy = 0;
    // dx and dy are read here and then dropped; the undo level goes straight into the request.
    ParseFXOptions(L, 3, rq, &dx, nullptr, &dy, nullptr, &rq.undoLevel);
  } else {
    ReadPlainEffect(L, 3, rq);
    rq.undoLevel = OptIntArg(L, 6, 1);
  }
  rq.reverse = 1;
  // The options' metamethods may have freed or changed the display.
  if (watch.Ran()) {
    d = GraphicsState(L).CurrentDisplay;
    if (!d || !d->layersOn) return kErrLayersRequired;
  }
  // The layer to undo: the level-th from the top made from that object.
  const vkBGPic* pic = d->bgpic;
  int32_t level = 0;
  // 0 means no layer was found, since the layer numbers stored here are 1-based.
  rq.id.number = 0;
  // For example, if layers 0 and 2 were made from the object, an undo level of 1 picks layer 2
  // (number 3) and a level of 2 picks layer 0 (number 1). A level of 0, or one above the number of
  // matches, finds nothing.
  if (pic)
    for (size_t i = pic->layers.size(); i-- > 0;)
      if (FXLayerMadeFrom(pic->layers[i], rq.undoType, id) && ++level == rq.undoLevel) {
        rq.id.number = int32_t(i) + 1;
        break;
      }
  if (rq.id.number == 0) return kErrObjectNotFound;
  return Run(rq);
}

int cmdGetRandomFX(vkState* L) {
  CheckArgCount(L, 1, 1);
  // A nonzero argument means layered, and FXRandomEffect receives the opposite.
  const bool layered = vmCheckNumber(L, 1) != 0;
  vmPushNumber(L, FXRandomEffect(!layered));
  return 1;
}

// The closing pair of nulls ends the list for registration.
const vkCommandDef kTransitionFXCommands[] = {
    {"DisplayBrushFX", cmdDisplayBrushFX},
    {"DisplayTextObjectFX", cmdDisplayTextObjectFX},
    {"DisplayTransitionFX", cmdDisplayTransitionFX},
    {"DisplayBGPicPartFX", cmdDisplayBGPicPartFX},
    {"UndoFX", cmdUndoFX},
    {"ShowLayerFX", cmdShowLayerFX},
    {"HideLayerFX", cmdHideLayerFX},
    {"RemoveLayerFX", cmdRemoveLayerFX},
    {"GetRandomFX", cmdGetRandomFX},
    {nullptr, nullptr},
};

}  // namespace

void ParseFXOptions(vkState* L, int t, vkFXRequest& rq, int32_t* dx, int* dxGiven, int32_t* dy, int* dyGiven,
                    int32_t* undoLevel) {
  // The defaults are set first, so a field missing from the table leaves them in place. The undo
  // level defaults to 1.
  rq.type = kFXRandomEffect, rq.speed = kNormalSpeed, rq.parameter = kFXRandomParameter;
  *undoLevel = 1;
  OptFieldInt(L, t, "type", &rq.type, nullptr);
  OptFieldInt(L, t, "speed", &rq.speed, nullptr);
  OptFieldInt(L, t, "parameter", &rq.parameter, nullptr);
  OptFieldInt(L, t, "undolevel", undoLevel, nullptr);
  OptFieldInt(L, t, "dx", dx, dxGiven);
  OptFieldInt(L, t, "dy", dy, dyGiven);
  OptFieldInt(L, t, "layers", &rq.layers, nullptr);
  OptFieldInt(L, t, "forcerealtimelayers", &rq.forceRealtimeLayers, nullptr);
  OptFieldInt(L, t, "async", &rq.async, nullptr);
}

int OpenTransitionFXLibrary(vkState* L) {
  vmRegisterFunctions(L, nullptr, kTransitionFXCommands, 0);
  // Keeps FXConstants' stored order. One extra slot is reserved for the null entry that ends the
  // list, and values are passed as doubles.
  std::vector<vkConstantDef> constants;
  constants.reserve(kFXConstantCount + 1);
  for (const vkFXConstant& c : FXConstants()) constants.push_back({c.name, nullptr, double(c.value)});
  constants.push_back({nullptr, nullptr, 0});
  vmRegisterConstants(L, constants.data());
  return RegisterLibrary(L, kTransitionFXCommands, "transitionfx");
}
