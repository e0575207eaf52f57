// The "display" library: the commands that make, open, close, select, move,
// resize and retitle displays and switch between full screen and window,
// its constants, and the display rows of GetAttribute.
#include "graphics/displays.h"

#include "base/errorinfo.h"
#include "base/numconv.h"
#include "engine/attributes.h"
#include "engine/commandargs.h"
#include "engine/libraries.h"
#include "engine/objecthandles.h"
#include "engine/vmapi.h"
#include "graphics/bgpics.h"
#include "graphics/graphicslib.h"
#include "graphics/graphicsstate.h"
#include "graphics/objecttypes.h"
#include "graphics/pointers.h"
#include "graphics/positions.h"
#include "graphics/services.h"
#include "platform/vkos_display.h"

namespace {

// Resolves script argument [i] as an object id and looks it up among this state's displays. It
// returns FindDisplay's code, which is 0 on success, and the record is left in *out.
int32_t FindDisplayArg(vkState* L, int i, vkDisplay** out) {
  return FindDisplay(GraphicsState(L), CheckObjectId(L, i), out);
}

// The id request may ask for an automatic id. A nil second argument counts as no options, and
// CreateDisplay is then given stack index 0 instead of 2.
int cmdCreateDisplay(vkState* L) {
  CheckArgCount(L, 1, 2);
  const vkIdRequest request = OptObjectId(L, 1);
  const bool haveOptions = vmGetTop(L) >= 2 && vmType(L, 2) != VK_TNIL;
  if (haveOptions) vmCheckTable(L, 2);
  vkObjectId made;
  if (int32_t rc = CreateDisplay(L, request, haveOptions ? 2 : 0, &made)) return rc;
  // Only an automatically chosen id is handed back to the script, as a light userdata handle; a
  // script-given id returns nothing.
  if (!request.automatic) return 0;
  vmPushLightUserdata(L, made.handle);
  return 1;
}

int cmdFreeDisplay(vkState* L) {
  CheckArgCount(L, 1, 1);
  // Freeing is refused during video recording. The checks on the argument's id run before this
  // one, so a bad id reports its own error first.
  if (GraphicsState(L).videoRecording) return kErrVideoRecording;
  return FreeDisplayById(L, CheckObjectId(L, 1), true);
}

// Opens a closed display. It gets focus when its kDisplayActive flag is set, and it is selected
// unless the optional second argument is true. An open or minimised display is wrong usage.
int cmdOpenDisplay(vkState* L) {
  CheckArgCount(L, 1, 2);
  vkDisplay* d = nullptr;
  if (int32_t rc = FindDisplayArg(L, 1, &d)) return rc;
  const bool noSelect = vmOptFlag(L, 2);
  if (GraphicsState(L).videoRecording) return kErrVideoRecording;
  if (d->state != DISPSTATE_CLOSED) return kErrWrongUsage;
  if (int32_t rc = OpenDisplayOnScreen(L, d, (d->flags & kDisplayActive) != 0)) return rc;
  // The false here is SelectDisplay's noActivate argument, so the new selection may activate the
  // window.
  if (!noSelect) SelectDisplay(L, d, false);
  return 0;
}

// Closing is allowed for open and minimised displays alike; a display that is already closed is
// wrong usage.
int cmdCloseDisplay(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkDisplay* d = nullptr;
  if (int32_t rc = FindDisplayArg(L, 1, &d)) return rc;
  if (GraphicsState(L).videoRecording) return kErrVideoRecording;
  if (d->state == DISPSTATE_CLOSED) return kErrWrongUsage;
  CloseDisplayWindow(L, d);
  return 0;
}

int cmdSelectDisplay(vkState* L) {
  CheckArgCount(L, 1, 2);
  vkDisplay* d = nullptr;
  if (int32_t rc = FindDisplayArg(L, 1, &d)) return rc;
  // The optional flag passes straight through as SelectDisplay's noActivate.
  const bool noActivate = vmOptFlag(L, 2);
  if (GraphicsState(L).videoRecording) return kErrVideoRecording;
  SelectDisplay(L, d, noActivate);
  return 0;
}

// Only an open display can be activated, because a minimised or closed one has no window to focus.
// Unlike the other window commands, this one is allowed during video recording.
int cmdActivateDisplay(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkDisplay* d = nullptr;
  if (int32_t rc = FindDisplayArg(L, 1, &d)) return rc;
  if (d->state != DISPSTATE_OPEN) return kErrWrongUsage;
  vkosActivateWindow(d->os);
  return 0;
}

// The commands that take no display id act on this display; it may be null.
vkDisplay* Current(vkState* L) { return GraphicsState(L).CurrentDisplay; }

int cmdSetTitle(vkState* L) {
  CheckArgCount(L, 1, 1);
  size_t length = 0;
  const char* text = vmCheckString(L, 1, &length);
  // The limit counts bytes, as vmCheckString reports them, not characters.
  if (length > 255) return kErrWrongUsage;
  vkDisplay* d = Current(L);
  // With no current display the title is silently dropped.
  if (!d) return 0;
  d->title.assign(text, length);
  // The window record keeps the title even while the display is closed, but the window system is
  // only told about it while a window is on screen.
  if (d->os) {
    d->os->title = d->title;
    if (d->state != DISPSTATE_CLOSED) vkosSetWindowTitle(d->os);
  }
  return 0;
}

// The coordinates may be special position values. ResolveSpecialX/Y turn them into screen
// positions using the outer size, which is content plus borders.
int cmdMoveDisplay(vkState* L) {
  CheckArgCount(L, 2, 2);
  const int32_t x = vkDoubleToInt32(vmCheckNumber(L, 1));
  const int32_t y = vkDoubleToInt32(vmCheckNumber(L, 2));
  vkDisplay* d = Current(L);
  if (!d) return 0;
  int32_t space[4];
  // The space array gives the origin in [0] and [1] and the extent in [2] and [3].
  // ResolveSpecialX/Y take them in that order, the same way BuildBackfill passes the screen size
  // and 0.
  PlacementSpace(d, space);
  d->x = ResolveSpecialX(x, d->width + d->borderWidth, space[2], space[0], 0.0);
  d->y = ResolveSpecialY(y, d->height + d->borderHeight, space[3], space[1], 0.0);
  // A closed display only records the new position. An open or minimised one has its window record
  // described again before vkosMoveWindow reads it.
  if (d->state != DISPSTATE_CLOSED) {
    DescribeWindow(d);
    vkosMoveWindow(d->os);
  }
  SyncEventDisplay(d);
  return 0;
}

// HideDisplay and ShowDisplay: [hide] minimises an open window, else restores
// a minimised one.
int ShowHide(vkState* L, bool hide) {
  CheckArgCount(L, 0, 0);
  vkDisplay* d = Current(L);
  if (GraphicsState(L).videoRecording) return kErrVideoRecording;
  // Hiding needs an open display and showing needs a minimised one; anything else is wrong usage.
  // The recording check comes first, so it wins even when there is no current display.
  if (!d || d->state != (hide ? DISPSTATE_OPEN : DISPSTATE_MINIMIZED)) return kErrWrongUsage;
  vkosShowHideWindow(d->os, hide ? 1 : 0);
  // The record follows the window. A minimised display counts as inactive, and a shown one as
  // active again.
  d->state = hide ? DISPSTATE_MINIMIZED : DISPSTATE_OPEN;
  d->active = hide ? 0 : 1;
  return 0;
}
int cmdHideDisplay(vkState* L) { return ShowHide(L, true); }
int cmdShowDisplay(vkState* L) { return ShowHide(L, false); }

// Sizes may be given as percentages of the background picture's size, which is why a display
// without a picture is rejected. KEEPASPRAT in either size lets ResolveKeepAspect derive it from
// the picture's proportions.
int cmdChangeDisplaySize(vkState* L) {
  CheckArgCount(L, 2, 3);
  vkDisplay* d = Current(L);
  if (!d || !d->bgpic) return kErrWrongUsage;
  const int32_t picW = d->bgpic->width, picH = d->bgpic->height;
  int32_t width = vkDoubleToInt32(CheckNumberOrPercent(L, 1, picW, true, nullptr));
  int32_t height = vkDoubleToInt32(CheckNumberOrPercent(L, 2, picH, true, nullptr));
  if (width == KEEPASPRAT || height == KEEPASPRAT)
    if (int32_t rc = ResolveKeepAspect(picW, picH, &width, &height)) return rc;
  // The position defaults to centred. The third argument is either a table with x, y and smooth
  // fields, or a number whose non-zero value turns on smooth scaling.
  int32_t x = kPosCenter, y = kPosCenter;
  bool smooth = false;
  // The watch notes whether reading the third argument ran script code, which the check below
  // depends on.
  const vkScriptWatch watch(L);
  if (vmGetTop(L) >= 3) {
    if (vmType(L, 3) == VK_TTABLE) {
      OptFieldInt(L, 3, "x", &x, nullptr);
      OptFieldInt(L, 3, "y", &y, nullptr);
      OptFieldFlag(L, 3, "smooth", &smooth);
    } else {
      smooth = vmCheckNumber(L, 3) != 0;
    }
  }
  // The table's metamethods may have closed or changed the display.
  if (watch.Ran() && (!(d = Current(L)) || !d->bgpic)) return kErrWrongUsage;
  // KEEPPOSITION is resolved only after the display has been found again, so it uses the
  // coordinates of the display that is current now.
  if (x == kKeepPosition) x = d->x;
  if (y == kKeepPosition) y = d->y;
  // The size is checked after KEEPASPRAT has been resolved, so a derived size of 0 is caught here
  // too.
  if (width < 1 || height < 1) return kErrWrongUsage;
  // For a closed display noWindow is set, so no window is sized and nothing is presented.
  return ResizeDisplay(L, d, x, y, width, height, kResizeByScript, smooth ? 1 : 0,
                       d->state == DISPSTATE_CLOSED ? 1 : 0);
}

int cmdSetDisplayAttributes(vkState* L) {
  CheckArgCount(L, 1, 1);
  vmCheckTable(L, 1);
  vkDisplay* d = Current(L);
  if (!d) return kErrWrongUsage;
  // A table without a metatable cannot run script code while it is read, so it is applied directly
  // from argument 1.
  if (!vmGetMetatable(L, 1)) return ApplyDisplayAttributes(L, d, 1, false);
  // The options are read through their metatable once into a scratch copy
  // of the display; the display is found again after that script code, and
  // the options are applied as that read saw them.
  vmSetTop(L, 1);
  // The stack is first trimmed to the argument, so the table PushRecordingTable makes lands at
  // index 2, where both parses read it.
  PushRecordingTable(L, 1);
  {
    // The scratch copy takes whatever the parse writes into the record and is discarded at the end
    // of the block. A parse error returns before the real display is touched.
    vkDisplay scratch = *d;
    vkDisplayOptions parsed;
    if (int32_t rc = ParseDisplayOptions(L, 2, scratch, false, &parsed)) return rc;
  }
  // With its metatable cleared, the table at index 2 is read a second time by
  // ApplyDisplayAttributes without running metamethods again.
  vmPushNil(L);
  vmSetMetatable(L, 2);
  // The metamethods may have freed the display or changed which one is current, so the pointer
  // taken earlier is not reused.
  if (!(d = Current(L))) return kErrWrongUsage;
  return ApplyDisplayAttributes(L, d, 2, false);
}

// Mode 1 is windowed and mode 2 is full screen, the same values as the DISPMODE constants. Full
// screen needs both sizes, because their default of 0 fails the check.
int cmdChangeDisplayMode(vkState* L) {
  CheckArgCount(L, 1, 3);
  const int32_t mode = vkDoubleToInt32(vmCheckNumber(L, 1));
  if (GraphicsState(L).videoRecording) return kErrVideoRecording;
  if (mode == 1) return SwitchDisplayMode(L, 0, 0, 0);
  if (mode != 2) return kErrWrongUsage;
  const int32_t width = vkDoubleToInt32(vmOptNumber(L, 2, 0));
  const int32_t height = vkDoubleToInt32(vmOptNumber(L, 3, 0));
  if (width < 1 || height < 1) return kErrWrongUsage;
  return SwitchDisplayMode(L, 1, width, height);
}

// The list ends with a null entry. OpenDisplayLibrary registers it twice: as functions and as the
// "display" library.
const vkCommandDef kDisplayCommands[] = {
    {"ChangeDisplaySize", cmdChangeDisplaySize}, {"SetTitle", cmdSetTitle},
    {"MoveDisplay", cmdMoveDisplay},           {"HideDisplay", cmdHideDisplay},
    {"ShowDisplay", cmdShowDisplay},           {"SetDisplayAttributes", cmdSetDisplayAttributes},
    {"CreateDisplay", cmdCreateDisplay},       {"FreeDisplay", cmdFreeDisplay},
    {"OpenDisplay", cmdOpenDisplay},           {"CloseDisplay", cmdCloseDisplay},
    {"SelectDisplay", cmdSelectDisplay},       {"ActivateDisplay", cmdActivateDisplay},
    {"ChangeDisplayMode", cmdChangeDisplayMode}, {nullptr, nullptr}};

const vkConstantDef kDisplayConstants[] = {
    {"DISPSTATE_OPEN", nullptr, DISPSTATE_OPEN},       {"DISPSTATE_CLOSED", nullptr, DISPSTATE_CLOSED},
    {"DISPSTATE_MINIMIZED", nullptr, DISPSTATE_MINIMIZED}, {"DISPMODE_FULLSCREEN", nullptr, 2},
    {"DISPMODE_WINDOWED", nullptr, 1},                 {"SCALEMODE_NONE", nullptr, SCALEMODE_NONE},
    {"SCALEMODE_AUTO", nullptr, SCALEMODE_AUTO},       {"SCALEMODE_LAYER", nullptr, SCALEMODE_LAYER},
    {"KEEPPOSITION", nullptr, kKeepPosition},          {nullptr, nullptr, 0}};

// ---- GetAttribute ----------------------------------------------------------------

int32_t CountDisplaysOf(vkState* L) { return CountDisplays(GraphicsState(L)); }

// GetAttribute's handler for displays. Argument 2 is the display id, and an id equal to a
// default-constructed vkObjectId means the current display. Most attributes push one number; a few
// push an object id, a string or three values.
int QueryDisplay(vkState* L, int32_t attribute) {
  vkGraphicsState& gs = GraphicsState(L);
  const vkObjectId id = CheckObjectId(L, 2);
  vkDisplay* d = nullptr;
  if (id == vkObjectId{}) {
    d = gs.CurrentDisplay;
    if (!d) {
      SetErrorNumber(0);
      return kErrNoDisplay;
    }
  } else if (int32_t rc = FindDisplay(gs, id, &d)) {
    return rc;
  }
  const vkBGPic* pic = d->bgpic;
  // When auto scaling and layer scaling are both set, auto wins.
  const int32_t scaleMode = d->scaling ? SCALEMODE_AUTO : d->layerScaling ? SCALEMODE_LAYER : SCALEMODE_NONE;
  auto flag = [&](uint32_t bit) { return (d->flags & bit) ? 1 : 0; };
  double value = 0;
  switch (attribute) {
    // With a picture, the size reported is the picture's logical size rather than the window's.
    // The window's shown size is reported by ATTRSCALEWIDTH/HEIGHT.
    case ATTRWIDTH: value = pic ? pic->width : d->width; break;
    case ATTRHEIGHT: value = pic ? pic->height : d->height; break;
    // The widest content that fits on the host screen once the window's borders are added.
    case ATTRMAXWIDTH: value = vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_WIDTH) - d->borderWidth; break;
    case ATTRMAXHEIGHT: value = vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_HEIGHT) - d->borderHeight; break;
    case ATTRBGPIC:
      if (!pic) return kErrWrongUsage;
      PushObjectId(L, pic->id);
      return 1;
    case ATTRLAYERS: value = d->layersOn; break;
    case ATTRXPOS: value = d->x; break;
    case ATTRYPOS: value = d->y; break;
    case ATTRCURSORX: value = d->textCursorX; break;
    case ATTRCURSORY: value = d->textCursorY; break;
    case ATTRBORDERLEFT: value = d->borderLeft; break;
    case ATTRBORDERTOP: value = d->borderTop; break;
    // The right border is what is left of the total border width. For example, borderWidth 12 with
    // borderLeft 4 gives 8.
    case ATTRBORDERRIGHT: value = d->borderWidth - d->borderLeft; break;
    case ATTRBORDERBOTTOM: value = d->borderHeight - d->borderTop; break;
    case ATTRHOSTWIDTH: value = vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_WIDTH); break;
    case ATTRHOSTHEIGHT: value = vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_HEIGHT); break;
    case ATTRPOINTER:
      // A display without a custom pointer reports -1 instead of a pointer id.
      if (!d->customPointer) value = -1;
      else {
        PushObjectId(L, static_cast<const vkPointerImage*>(d->customPointer)->id);
        return 1;
      }
      break;
    case ATTRSTATE: value = d->state; break;
    case ATTRACTIVE: value = d->active; break;
    // ATTRMODE reports the same value as ATTRSCALEMODE.
    case ATTRMODE:
    case ATTRSCALEMODE: value = scaleMode; break;
    // Scaled sizes of 0 or less mean no scaled size is set, so the display size is reported
    // instead.
    case ATTRSCALEWIDTH: value = d->scaledWidth > 0 ? d->scaledWidth : d->width; break;
    case ATTRSCALEHEIGHT: value = d->scaledHeight > 0 ? d->scaledHeight : d->height; break;
    case ATTRBORDERLESS: value = flag(kDisplayBorderless); break;
    case ATTRFIXED: value = flag(kDisplayFixed); break;
    case ATTRSIZEABLE: value = flag(kDisplaySizeable); break;
    case ATTRNOHIDE: value = flag(kDisplayNoHide); break;
    case ATTRNOMODESWITCH: value = flag(kDisplayNoModeSwitch); break;
    case ATTRNOCLOSE: value = flag(kDisplayNoClose); break;
    case ATTRTITLE: vmPushString(L, d->title.c_str()); return 1;
    case ATTRMARGINLEFT: value = d->textMarginLeft; break;
    case ATTRMARGINRIGHT: value = d->textMarginRight; break;
    // Three values are pushed: a kind, an id and a third number. A double buffer gives 0 for both
    // of the others. The display or a selected picture gives its own id. Any other target gives
    // the current picture's targetKind and id together with the render target number.
    case ATTROUTPUTDEVICE:
      if (d->doubleBuffer || d->doubleBufferSuspended) {
        vmPushNumber(L, vkObjectType::DOUBLEBUFFER), vmPushNumber(L, 0), vmPushNumber(L, 0);
      } else if (d->renderTarget == kTargetDisplay) {
        vmPushNumber(L, vkObjectType::DISPLAY), PushObjectId(L, d->id), vmPushNumber(L, 0);
      } else if (d->renderTarget == kTargetBGPic && gs.CurrentBGPic) {
        vmPushNumber(L, vkObjectType::BGPIC), PushObjectId(L, gs.CurrentBGPic->id), vmPushNumber(L, 0);
      } else {
        const vkBGPic* t = gs.CurrentBGPic;
        vmPushNumber(L, t ? t->targetKind : 0);
        if (t) PushObjectId(L, t->id);
        else vmPushNumber(L, 0);
        vmPushNumber(L, d->renderTarget);
      }
      return 3;
    case ATTRDOUBLEBUFFER: value = (d->doubleBuffer || d->doubleBufferSuspended) ? 1 : 0; break;
    case ATTRHOSTDEPTH: value = vkosGetAttr(nullptr, VKOS_ATTR_SCREEN_DEPTH); break;
    case ATTRMASKMODE: value = gs.settings.maskMode; break;
    case ATTRALPHAINTENSITY: value = gs.settings.alphaIntensity; break;
    case ATTRFONTASCENDER:
    case ATTRFONTDESCENDER:
    case ATTRFONTNAME:
    case ATTRFONTSIZE:
    case ATTRFONTSCALABLE:
    case ATTRFONTAA:
      // Font attributes go to the text services when these provide a handler; without them the
      // attribute is unknown.
      return gs.textServices && gs.textServices->fontAttribute ? gs.textServices->fontAttribute(L, attribute)
                                                                : kErrUnknownAttribute;
    default: return kErrUnknownAttribute;
  }
  vmPushNumber(L, value);
  return 1;
}

}  // namespace

// Hooks are installed first, then GetAttribute support for the DISPLAY type, then the commands and
// constants. The result of registering the library is returned.
int OpenDisplayLibrary(vkState* L) {
  InstallDisplayHooks(L);
  RegisterAttributeProvider(L, vkObjectType::DISPLAY, {CountDisplaysOf, QueryDisplay});
  vmRegisterFunctions(L, nullptr, kDisplayCommands, 0);
  vmRegisterConstants(L, kDisplayConstants);
  return RegisterLibrary(L, kDisplayCommands, "display");
}
