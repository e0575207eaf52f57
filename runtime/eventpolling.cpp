// The event library's waiting and polling: the commands that wait for or ask
// after keys and mouse buttons on the current display, the joystick
// queries, the quit keys and the event timeout, and WaitEvent and
// CheckEvent, which hand over to the dispatcher.
#include "runtime/eventcommands.h"

#include <cstddef>
#include <cstdint>

#include "base/errorcodes.h"
#include "base/numconv.h"
#include "engine/argcheck.h"
#include "engine/attributes.h"
#include "engine/commandargs.h"
#include "engine/vmapi.h"
#include "platform/eventqueue.h"
#include "platform/vkos_events.h"
#include "platform/vkos_input.h"
#include "platform/vkos_joystick.h"
#include "runtime/dispatcher.h"
#include "runtime/eventstate.h"

namespace eventlib {

namespace {

constexpr int32_t kHighestWaitKey = 286;  // PAUSE: WaitKeyDown takes no key after it

// Null when there is no current display or when that display has no input record.
vkOSInput* CurrentInput(vkState* L) {
  vkEventDisplay* d = Events(L).current;
  return d != nullptr ? d->input : nullptr;
}

bool CurrentOpen(vkState* L) {
  vkEventDisplay* d = Events(L).current;
  return d != nullptr && d->open;
}
}  // namespace

// Pumps until [done] holds or a quit is asked for; false on a quit.
template <typename Done>
bool PumpUntil(vkState* L, Done done) {
  // The condition is tested before any wait, so a condition that already holds returns at once.
  // Each round blocks in vkosWaitEvent and then pumps. A nonzero result from the pump counts as a
  // quit and ends the loop with false.
  while (!done()) {
    vkosWaitEvent();
    if (vkosPumpEvents(L) != 0) return false;
  }
  return true;
}

bool MouseDown(vkState* L, int which) {
  vkOSInput* input = CurrentInput(L);
  // [which] indexes mouseDown directly. With no input record the button always reads as up.
  return input != nullptr && input->mouseDown[size_t(which)] != 0;
}

// Waits for a whole click: the button going down, then up again. If a quit comes during the press
// wait, the release wait is skipped. Either way, RemoveEvents(-1, true) runs afterwards, as in
// FreeEventCache.
int WaitMouse(vkState* L, int which) {
  CheckArgCount(L, 0, 0);
  // A closed or missing display gives an error before any waiting.
  if (!CurrentOpen(L)) return int(kErrDisplayClosed);
  if (PumpUntil(L, [&] { return MouseDown(L, which); })) PumpUntil(L, [&] { return !MouseDown(L, which); });
  RemoveEvents(-1, true);
  return 0;
}

int cmdWaitLeftMouse(vkState* L) { return WaitMouse(L, VKOS_MOUSE_LEFT); }
int cmdWaitRightMouse(vkState* L) { return WaitMouse(L, VKOS_MOUSE_RIGHT); }
int cmdWaitMidMouse(vkState* L) { return WaitMouse(L, VKOS_MOUSE_MID); }

// Returns at once if the button is already up, or if there is no input record. A quit during the
// wait is ignored here.
int WhileMouse(vkState* L, int which) {
  CheckArgCount(L, 0, 0);
  PumpUntil(L, [&] { return !MouseDown(L, which); });
  return 0;
}

int cmdWhileMouseDown(vkState* L) { return WhileMouse(L, VKOS_MOUSE_LEFT); }
int cmdWhileRightMouseDown(vkState* L) { return WhileMouse(L, VKOS_MOUSE_RIGHT); }

int IsMouse(vkState* L, int which) {
  CheckArgCount(L, 0, 0);
  vmPushNumber(L, MouseDown(L, which) ? 1 : 0);
  return 1;
}

int cmdIsLeftMouse(vkState* L) { return IsMouse(L, VKOS_MOUSE_LEFT); }
int cmdIsRightMouse(vkState* L) { return IsMouse(L, VKOS_MOUSE_RIGHT); }
int cmdIsMidMouse(vkState* L) { return IsMouse(L, VKOS_MOUSE_MID); }

// The code of a key argument: a single visible character, a named key or,
// with [modifiers], a modifier (negative); -1 when unknown.
int32_t KeyArg(const char* key, bool modifiers) {
  // A one-character string is taken as the character itself, so "a" gives 97; a control character
  // gives -1. An empty string goes to the name lookup like any longer name.
  if (key[0] != 0 && key[1] == 0) {
    const unsigned char c = static_cast<unsigned char>(key[0]);
    return vkosIsGraphChar(c) ? int32_t(c) : -1;
  }
  return KeyCodeOfName(key, modifiers);
}

bool KeyDown(vkState* L, int32_t code) {
  vkOSInput* input = CurrentInput(L);
  // Codes outside 0 to kKeyCodeCount-1 read as up, and that includes the negative modifier codes.
  return input != nullptr && code >= 0 && uint32_t(code) < kKeyCodeCount && input->keyDown[size_t(code)] != 0;
}

int cmdIsKeyDown(vkState* L) {
  CheckArgCount(L, 1, 1);
  // With modifiers allowed, -1 means an unknown key, while any other negative code is a modifier.
  // A modifier is tested against the platform's modifier state with its VKOS_QUALIFIER_BASE bits
  // masked off.
  const int32_t code = KeyArg(vmCheckString(L, 1, nullptr), true);
  if (code == -1) return int(kErrWrongUsage);
  bool down;
  if (code < 0)
    down = (vkosGetModifierKeys() & uint32_t(code) & ~VKOS_QUALIFIER_BASE) != 0;
  else
    down = KeyDown(L, code);
  vmPushNumber(L, down ? 1 : 0);
  return 1;
}

// Modifiers are not accepted here, so any negative code fails the range check. The argument is
// read before the display is checked, so a closed display is reported ahead of a bad key.
int cmdWaitKeyDown(vkState* L) {
  CheckArgCount(L, 1, 1);
  const int32_t code = KeyArg(vmCheckString(L, 1, nullptr), false);
  if (!CurrentOpen(L)) return int(kErrDisplayClosed);
  if (code < 0 || code > kHighestWaitKey) return int(kErrWrongUsage);
  auto up = [&] { return !KeyDown(L, code); };
  // The first wait is for the key to be up, so a key that is already held does not count. After
  // that comes a press and then a release; each wait runs only if the one before it saw no quit.
  if (PumpUntil(L, up) && PumpUntil(L, [&] { return KeyDown(L, code); })) PumpUntil(L, up);
  RemoveEvents(-1, true);
  return 0;
}

int cmdWhileKeyDown(vkState* L) {
  CheckArgCount(L, 0, 0);
  // Uses the key stored in the event state. The initial value -1 never reads as down, so in that
  // case the command returns at once.
  const int32_t code = Events(L).whileKeyCode;
  PumpUntil(L, [&] { return !KeyDown(L, code); });
  return 0;
}

int cmdMouseX(vkState* L) {
  CheckArgCount(L, 0, 0);
  vmPushNumber(L, PointerX(Events(L).current));
  return 1;
}

int cmdMouseY(vkState* L) {
  CheckArgCount(L, 0, 0);
  vmPushNumber(L, PointerY(Events(L).current));
  return 1;
}

int cmdResetKeyStates(vkState* L) {
  CheckArgCount(L, 0, 0);
  // Does nothing when there is no current input record.
  if (vkOSInput* input = CurrentInput(L)) vkosClearInput(input);
  return 0;
}

int cmdFreeEventCache(vkState* L) {
  CheckArgCount(L, 0, 0);
  RemoveEvents(-1, true);
  return 0;
}

int cmdSetEventTimeout(vkState* L) {
  CheckArgCount(L, 1, 1);
  // The nullptr object makes this a program-wide attribute, not one of any single object.
  SetAttrs(L, nullptr, {{ATTR_EVENTEXPIRY, IntArg(L, 1)}});
  return 0;
}

int SetQuitOption(vkState* L, int32_t option) {
  CheckArgCount(L, 1, 1);
  // The integer argument is passed to the platform option unchanged.
  vkosSetOption(L, option, IntArg(L, 1));
  return 0;
}

int cmdLeftMouseQuit(vkState* L) { return SetQuitOption(L, VKOS_OPTION_LEFTMOUSEQUIT); }
int cmdEscapeQuit(vkState* L) { return SetQuitOption(L, VKOS_OPTION_ESCAPEQUIT); }
int cmdCtrlCQuit(vkState* L) { return SetQuitOption(L, VKOS_OPTION_CTRLCQUIT); }

int Dispatch(vkState* L, bool blocking) {
  CheckArgCount(L, 0, 0);
  // The handlers it runs may free anything: the dispatch finds every object
  // again after each one.
  const vkHoldsNothing holdsNothing(L);
  // [blocking] is the only difference between WaitEvent (true) and CheckEvent (false). The command
  // returns whatever RunEventDispatch returns.
  return RunEventDispatch(L, blocking);
}

int cmdCheckEvent(vkState* L) { return Dispatch(L, false); }
int cmdWaitEvent(vkState* L) { return Dispatch(L, true); }

int cmdJoyDir(vkState* L) {
  CheckArgCount(L, 1, 1);
  // JOYNODIR is the starting value. Any nonzero code from the read is returned as it is, and
  // nothing is pushed.
  int32_t direction = JOYNODIR;
  if (int code = vkosReadJoystick(IntArg(L, 1), &direction, nullptr)) return code;
  vmPushNumber(L, direction);
  return 1;
}

int cmdJoyFire(vkState* L) {
  CheckArgCount(L, 1, 2);
  const int32_t port = IntArg(L, 1);
  const int32_t button = vkDoubleToInt32(vmOptNumber(L, 2, 1));
  // Button 0 gives the whole button mask; buttons 1 to 32 give one bit each, so the shift is at
  // most 31. Example: with mask 5 (binary 101), button 3 gives (5 >> 2) & 1 = 1 and button 2 gives
  // 0.
  if (button < 0 || button > 32) return int(kErrWrongUsage);
  uint32_t buttons = 0;
  if (int code = vkosReadJoystick(port, nullptr, &buttons)) return code;
  vmPushNumber(L, button == 0 ? double(buttons) : double((buttons >> (button - 1)) & 1u));
  return 1;
}

int cmdCountJoysticks(vkState* L) {
  CheckArgCount(L, 0, 0);
  int32_t count = 0;
  // Any error code from the platform is returned as it is, and nothing is pushed.
  if (int code = vkosCountJoysticks(&count)) return code;
  vmPushNumber(L, count);
  return 1;
}

}  // namespace eventlib
