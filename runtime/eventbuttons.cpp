// The event library's buttons on a background picture: simple rectangles and
// layer buttons made by MakeButton with their handler functions, kept in the
// picture's event record, which the dispatcher reads; and their release when
// a layer, or the whole picture, goes.
#include "runtime/eventcommands.h"

#include <cstdint>
#include <cstdio>
#include <list>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "engine/argcheck.h"
#include "engine/commandargs.h"
#include "engine/objecthandles.h"
#include "engine/vmapi.h"
#include "runtime/eventhandlers.h"
#include "runtime/eventstate.h"

namespace eventlib {

// Saturates a 64-bit sum into the int32 range instead of letting it wrap. For example, an x of
// INT32_MAX with width 10 gives an x2 of INT32_MAX.
int32_t ClampToInt32(int64_t v) {
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : int32_t(v);
}

// Null when no display is current or the current one has no picture; each command turns that into
// kErrNoBGPicActive.
vkEventPicture* CurrentPicture(vkState* L) {
  vkEventDisplay* d = Events(L).current;
  return d != nullptr ? d->picture : nullptr;
}

// Unref leaves each reference as none, so a half-built button from MakeButton's error paths
// releases only what it took, and a second release does nothing.
void ReleaseButton(vkState* L, vkBGPicButton& b) {
  for (int32_t& ref : b.handlers) Unref(L, ref);
  Unref(L, b.userData);
}

// The button the argument names on [picture]: 0, or the error to return.
vkErrorCode FindButton(vkState* L, vkEventPicture* picture, int i, std::list<vkBGPicButton>::iterator* out) {
  const vkObjectId id = CheckObjectId(L, i);
  // A system-chosen id (one with a handle) matches only the button holding that handle. A plain
  // number matches only buttons without a handle, so it can never hit a button whose id the system
  // chose.
  for (auto it = picture->buttons.begin(); it != picture->buttons.end(); ++it)
    if (id.handle != nullptr ? it->handle == id.handle : (it->handle == nullptr && it->id == id.number)) {
      *out = it;
      return 0;
    }
  // Handle ids fail with kErrObjectNotFound; numbers store the number for the message and fail
  // with kErrNoButton.
  if (id.handle != nullptr) return kErrObjectNotFound;
  SetErrorNumber(id.number);
  return kErrNoButton;
}

// A special coordinate (CENTER, LEFT, RIGHT, TOP, BOTTOM, each with an offset
// up to 4999 either way) placed for an object of [size] in [extent].
int32_t ResolvePosition(int32_t value, int32_t size, int32_t extent) {
  // Each entry has a base, and a placement: centred, at the far edge, or, with neither flag, at 0.
  static const struct {
    int32_t base;
    bool centre, far;
  } kSpecial[] = {{-100000, true, false}, {-90000, false, false}, {-80000, false, true},
                  {-70000, false, false}, {-60000, false, true}};
  for (const auto& s : kSpecial) {
    // This is 64-bit, so a value far from every base cannot overflow while being compared.
    const int64_t offset = int64_t(value) - s.base;
    if (offset < -4999 || offset > 4999) continue;
    // Example: the centre entry's base plus 10, with size 100 and extent 640, gives (640-100)/2 +
    // 10 = 280.
    const int64_t at = s.centre ? (int64_t(extent) - size) / 2 : s.far ? int64_t(extent) - size : 0;
    return ClampToInt32(at + offset);
  }
  // A value within 4999 of no base is an ordinary coordinate and is returned unchanged.
  return value;
}

int cmdMakeButton(vkState* L) {
  // Six arguments is the least a layer button needs; simple buttons need seven, which is checked
  // again below.
  CheckArgCount(L, 6, 8);
  vkEventState& events = Events(L);
  vkEventPicture* picture = CurrentPicture(L);
  if (picture == nullptr) return int(kErrNoBGPicActive);
  const vkIdRequest request = OptObjectId(L, 1);
  const int32_t kind = IntArg(L, 2);
  vkBGPicButton b;
  b.kind = uint32_t(kind);
  // The layer of a layer button, which no other button of the picture has.
  auto findLayer = [&]() -> int {
    const vkLayerEventServices* layers = events.layerServices;
    vkLayer* layer = layers && layers->findLayer ? layers->findLayer(L, 3) : nullptr;
    if (layer == nullptr) return int(kErrLayerOutOfRange);
    for (const vkBGPicButton& other : picture->buttons)
      if (other.kind == kLayerButton && other.layer == layer) return int(kErrWrongUsage);
    b.layer = layer;
    return 0;
  };
  int eventsArg;
  if (kind == int32_t(kSimpleButton)) {
    CheckArgCount(L, 7, 8);
    const int32_t width = IntArg(L, 5), height = IntArg(L, 6);
    // Sizes below 1 are refused, so x2 is never left of x1.
    if (width < 1 || height < 1) return int(kErrWrongUsage);
    // Example: the centre base plus 10 with width 100 on a 640-wide picture gives x1 280 and x2
    // 379.
    b.x1 = ResolvePosition(IntArg(L, 3), width, picture->width);
    b.y1 = ResolvePosition(IntArg(L, 4), height, picture->height);
    b.x2 = ClampToInt32(int64_t(b.x1) + width - 1);
    b.y2 = ClampToInt32(int64_t(b.y1) + height - 1);
    eventsArg = 7;
  } else if (kind == int32_t(kLayerButton)) {
    if (int rc = findLayer()) return rc;
    // Layer buttons keep no rectangle; they read arguments 4 and 5 as flags, and their handler
    // table is at argument 6.
    b.pixelTest = IntArg(L, 4) != 0;
    b.activeWhileHidden = IntArg(L, 5) != 0;
    eventsArg = 6;
  } else {
    return int(kErrWrongUsage);
  }
  vmCheckTable(L, eventsArg);
  const vkScriptWatch watch(L);
  // Every named field must be a function, and one at least must be there.
  // Each is read once: a field's metamethod may free or change the picture
  // and its layers, which are found again before anything of them is used.
  bool any = false;
  for (size_t i = 0; i < kButtonHandlerCount; i++) {
    vmPushString(L, kButtonHandlerNames[i]);
    vmGetTable(L, eventsArg);
    const int type = vmType(L, -1);
    if (type == VK_TFUNCTION) {
      // Found functions get a registry reference. Nil fields are skipped; any other type releases
      // the references taken so far and fails with that field's name as error text.
      b.handlers[i] = vmRef(L, VK_REGISTRYINDEX);
      any = true;
      continue;
    }
    vmSetTop(L, -2);
    if (type == VK_TNIL) continue;
    ReleaseButton(L, b);
    SetErrorText(kButtonHandlerNames[i]);
    return int(kErrFunctionExpected);
  }
  // No handler at all is refused; at this point no reference has been taken, so nothing needs
  // releasing.
  if (!any) return int(kErrWrongUsage);
  // After script code ran, a lost picture, or a layer that is gone or now taken, releases the
  // handlers and fails.
  if (watch.Ran()) {
    picture = CurrentPicture(L);
    const int rc = picture == nullptr ? int(kErrNoBGPicActive) : kind == int32_t(kLayerButton) ? findLayer() : 0;
    if (rc) {
      ReleaseButton(L, b);
      return rc;
    }
  }
  // An explicit number replaces the old button with that number. Erasing stops at the first match,
  // so the iterator is never used after erase.
  if (!request.automatic) {
    for (auto it = picture->buttons.begin(); it != picture->buttons.end(); ++it)
      if (it->handle == nullptr && it->id == request.number) {
        ReleaseButton(L, *it);
        picture->buttons.erase(it);
        break;
      }
  }
  // Optional user data follows the table: argument 7 for layer buttons, 8 for simple ones.
  if (vmGetTop(L) > eventsArg) b.userData = RefValue(L, eventsArg + 1);
  b.id = request.automatic ? 0 : request.number;
  // New buttons go to the front, so DumpButtons lists the newest as (0). The list keeps `made`
  // valid while other buttons are added or removed.
  vkBGPicButton& made = picture->buttons.emplace_front(b);
  // An explicit id returns nothing; an automatic one returns its new handle as light userdata.
  if (!request.automatic) return 0;
  made.handle = NewObjectHandle();
  vmPushLightUserdata(L, const_cast<void*>(made.handle));
  return 1;
}

int cmdDeleteButton(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkEventPicture* picture = CurrentPicture(L);
  if (picture == nullptr) return int(kErrNoBGPicActive);
  std::list<vkBGPicButton>::iterator it;
  if (vkErrorCode code = FindButton(L, picture, 1, &it)) return int(code);
  // References are released before the erase, while the button is still reachable.
  ReleaseButton(L, *it);
  picture->buttons.erase(it);
  return 0;
}

int SetButtonEnabled(vkState* L, bool on) {
  CheckArgCount(L, 1, 1);
  vkEventPicture* picture = CurrentPicture(L);
  if (picture == nullptr) return int(kErrNoBGPicActive);
  std::list<vkBGPicButton>::iterator it;
  if (vkErrorCode code = FindButton(L, picture, 1, &it)) return int(code);
  it->enabled = on ? 1 : 0;
  // Enabling clears the press and hover flags, so the button starts with no button held and the
  // mouse not over it.
  if (on) it->mouseDown = it->rightMouseDown = it->midMouseDown = it->over = 0;
  return 0;
}

int cmdEnableButton(vkState* L) { return SetButtonEnabled(L, true); }
int cmdDisableButton(vkState* L) { return SetButtonEnabled(L, false); }

int cmdDumpButtons(vkState* L) {
  CheckArgCount(L, 0, 0);
  vkEventPicture* picture = CurrentPicture(L);
  if (picture == nullptr) return int(kErrNoBGPicActive);
  // Writes to standard output and flushes it, numbering buttons from the front of the list.
  std::printf("BUTTON SYSTEM INFO - BGPIC: %d (%p)\nsizeof(vkBGPicButton): %d\nButtons: %d\n", picture->id.number,
              static_cast<void*>(picture), int(sizeof(vkBGPicButton)), int(picture->buttons.size()));
  int n = 0;
  for (const vkBGPicButton& b : picture->buttons)
    std::printf("(%d) Type: %d - X1: %d - Y1: %d - X2: %d - Y2: %d\n", n++, int(b.kind), b.x1, b.y1, b.x2, b.y2);
  std::fflush(stdout);
  return 0;
}

}  // namespace eventlib

// Simple buttons and other layers' buttons stay; each removed layer button releases its references
// first.
void DeleteLayerButton(vkState* L, vkEventPicture* picture, const vkLayer* layer) {
  picture->buttons.remove_if([&](vkBGPicButton& b) {
    if (b.kind != kLayerButton || b.layer != layer) return false;
    eventlib::ReleaseButton(L, b);
    return true;
  });
}

// Only the press and hover flags change; references and enabled flags stay as they were.
void ResetButtonStates(vkEventPicture* picture) {
  for (vkBGPicButton& b : picture->buttons) b.mouseDown = b.rightMouseDown = b.midMouseDown = b.over = 0;
}

// Releases every button's references, then empties the list.
void FreeButtons(vkState* L, vkEventPicture* picture) {
  for (vkBGPicButton& b : picture->buttons) eventlib::ReleaseButton(L, b);
  picture->buttons.clear();
}
