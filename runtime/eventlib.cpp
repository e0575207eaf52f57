// The event library: its command table and constants, registered in one go,
// the event state in the program context, and the displays it knows. The
// commands themselves live by theme in the runtime/event* files
// (runtime/eventcommands.h lists them). Handler functions and userdata are
// held as registry references and released whenever their slot, button or
// timer goes; displays, pictures and layers are reached through the event
// state, which the libraries above fill; joysticks are the platform's.
#include "runtime/eventlib.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "base/errorcodes.h"
#include "engine/errors.h"
#include "engine/libraries.h"
#include "engine/vmapi.h"
#include "platform/eventqueue.h"
#include "runtime/context.h"
#include "runtime/dispatcher.h"
#include "runtime/eventcommands.h"
#include "runtime/eventstate.h"

namespace eventlib {

// Returns the event state by reference; when it is absent (before OpenEventLibrary made it, or
// after FreeAllEventObjects reset it) the out-of-memory error is raised through vmRaiseError
// instead.
vkEventState& Events(vkState* L) {
  vkEventState* events = EventStateOf(L);
  if (events == nullptr) vmRaiseError(L, int(kErrOutOfMemory));
  return *events;
}

// Setting [ref] back to kNoReference after the release means a second call, or a call on a slot
// that was never set, releases nothing more.
void Unref(vkState* L, int32_t& ref) {
  if (ref != kNoReference) vmUnref(L, VK_REGISTRYINDEX, ref);
  ref = kNoReference;
}

// A reference to the value at [index].
int32_t RefValue(vkState* L, int index) {
  // The copy goes on the stack top for vmRef to take, so the argument itself stays at [index].
  vmPushValue(L, index);
  return vmRef(L, VK_REGISTRYINDEX);
}

}  // namespace eventlib

using namespace eventlib;

namespace {

// Pairs of script name and handler, ended by the null entry. OpenEventLibrary registers the table
// twice: as global functions and as the library "event".
const vkCommandDef kEventCommands[] = {
    {"WaitLeftMouse", cmdWaitLeftMouse},
    {"WaitRightMouse", cmdWaitRightMouse},
    {"WaitKeyDown", cmdWaitKeyDown},
    {"IsKeyDown", cmdIsKeyDown},
    {"WhileRightMouseDown", cmdWhileRightMouseDown},
    {"WhileMouseDown", cmdWhileMouseDown},
    {"WhileKeyDown", cmdWhileKeyDown},
    {"IsLeftMouse", cmdIsLeftMouse},
    {"IsRightMouse", cmdIsRightMouse},
    {"BreakWhileMouseOn", cmdBreakWhileMouseOn},
    {"SetEventTimeout", cmdSetEventTimeout},
    {"GetEventCode", cmdGetEventCode},
    {"LeftMouseQuit", cmdLeftMouseQuit},
    {"EscapeQuit", cmdEscapeQuit},
    {"CtrlCQuit", cmdCtrlCQuit},
    {"EnableEvent", cmdEnableEvent},
    {"DisableEvent", cmdDisableEvent},
    {"RemoveButton", cmdRemoveButton},
    {"RemoveKeyDown", cmdRemoveKeyDown},
    {"ModifyButton", cmdModifyButton},
    {"ModifyKeyDown", cmdModifyKeyDown},
    {"WhileMouseOn", cmdWhileMouseOn},
    {"CreateButton", cmdCreateButton},
    {"CreateKeyDown", cmdCreateKeyDown},
    {"FreeEventCache", cmdFreeEventCache},
    {"ClearEvents", cmdClearEvents},
    {"CheckEvent", cmdCheckEvent},
    {"WaitEvent", cmdWaitEvent},
    {"MouseX", cmdMouseX},
    {"MouseY", cmdMouseY},
    {"MakeButton", cmdMakeButton},
    {"DeleteButton", cmdDeleteButton},
    {"DisableButton", cmdDisableButton},
    {"EnableButton", cmdEnableButton},
    {"InstallEventHandler", cmdInstallEventHandler},
    {"SetInterval", cmdSetInterval},
    {"SetTimeout", cmdSetTimeout},
    {"ClearInterval", cmdClearInterval},
    {"ClearTimeout", cmdClearTimeout},
    {"ChangeInterval", cmdChangeInterval},
    {"DumpButtons", cmdDumpButtons},
    {"WaitMidMouse", cmdWaitMidMouse},
    {"IsMidMouse", cmdIsMidMouse},
    {"ResetKeyStates", cmdResetKeyStates},
    {"JoyDir", cmdJoyDir},
    {"JoyFire", cmdJoyFire},
    {"CountJoysticks", cmdCountJoysticks},
    {nullptr, nullptr},
};

// The groups number independently and share values (MOVEWINDOW and JOYLEFT are both 6,
// ONBUTTONOVER and LAYERBUTTON both 1), so a value alone does not tell which group it came from.
// The null name ends the table.
const vkConstantDef kEventConstants[] = {
    {"MOVEWINDOW", nullptr, 6},
    {"SIZEWINDOW", nullptr, 7},
    {"INACTIVEWINDOW", nullptr, 8},
    {"ACTIVEWINDOW", nullptr, 9},
    {"CLOSEWINDOW", nullptr, 10},
    {"ONBUTTONCLICKALL", nullptr, 11},
    {"ONBUTTONRIGHTCLICKALL", nullptr, 12},
    {"ONBUTTONOVERALL", nullptr, 13},
    {"ONKEYDOWNALL", nullptr, 14},
    {"JOYUP", nullptr, 0},
    {"JOYUPRIGHT", nullptr, 1},
    {"JOYRIGHT", nullptr, 2},
    {"JOYDOWNRIGHT", nullptr, 3},
    {"JOYDOWN", nullptr, 4},
    {"JOYDOWNLEFT", nullptr, 5},
    {"JOYLEFT", nullptr, 6},
    {"JOYUPLEFT", nullptr, 7},
    {"JOYNODIR", nullptr, 8},
    {"ONBUTTONCLICK", nullptr, 2},
    {"ONBUTTONOVER", nullptr, 1},
    {"ONKEYDOWN", nullptr, 3},
    {"ONBUTTONRIGHTCLICK", nullptr, 5},
    {"SIMPLEBUTTON", nullptr, 0},
    {"LAYERBUTTON", nullptr, 1},
    {nullptr, nullptr, 0},
};

vkProgramContext* ContextOf(vkState* L) { return &ProgramContext(L); }

}  // namespace

void vkEventStateDeleter::operator()(vkEventState* state) const { delete state; }

// Null when there is no program context or when its event state has not been made or has already
// been reset.
vkEventState* EventStateOf(vkState* L) {
  vkProgramContext* context = ContextOf(L);
  return context != nullptr ? context->events.get() : nullptr;
}

// Does nothing before the library opens. The vector keeps attach order, and the motion and hover
// scans walk the displays in that order.
void AttachEventDisplay(vkState* L, vkEventDisplay* display) {
  if (vkEventState* events = EventStateOf(L)) events->displays.push_back(display);
}

void DetachEventDisplay(vkState* L, vkEventDisplay* display) {
  vkEventState* events = EventStateOf(L);
  if (events == nullptr) return;
  auto& list = events->displays;
  // Only the first matching entry is erased; the break stops the search there.
  for (size_t i = 0; i < list.size(); i++) {
    if (list[i] != display) continue;
    list.erase(list.begin() + std::ptrdiff_t(i));
    // The scans go on with the display that followed it.
    if (events->dispatch.displayCursor > i) events->dispatch.displayCursor--;
    break;
  }
  // Without this, the current display would point at a record that is about to be freed.
  if (events->current == display) events->current = nullptr;
  if (display->display != nullptr) {
    // The event the dispatcher is in the middle of loses its display, so its later steps see none,
    // and events still queued for this display are purged.
    if (events->dispatch.event.display == display->display) events->dispatch.event.display = nullptr;
    PurgeDisplayEvents(display->display);
  }
  // The display's handler functions and userdata are held as registry references; each one is
  // released and its slot reset to kNoReference.
  for (vkHandlerRef& slot : display->handlers) {
    Unref(L, slot.function);
    Unref(L, slot.userData);
  }
}

void SetCurrentEventDisplay(vkState* L, vkEventDisplay* display) {
  if (vkEventState* events = EventStateOf(L)) events->current = display;
}

// Order matters. The event state must exist before the result keys are interned into it, and the
// idle result is built from those keys. Only after that are the commands and constants registered.
int OpenEventLibrary(vkState* L) {
  RegisterCallbackAttributes(L);
  vkProgramContext* context = ContextOf(L);
  if (context == nullptr) return int(kErrOutOfMemory);
  try {
    // Plain new throws std::bad_alloc, which is caught here. On failure the function returns the
    // out-of-memory code and no new state is attached.
    context->events.reset(new vkEventState);
  } catch (const std::bad_alloc&) {
    return int(kErrOutOfMemory);
  }
  const char* const kResultKeys[] = {"results", "nresults", "triggered"};
  // The loop runs over resultKeys' size, which is 3, the same as the entries in kResultKeys.
  for (size_t i = 0; i < context->events->resultKeys.size(); i++) {
    vmPushString(L, kResultKeys[i]);
    context->events->resultKeys[i] = vmRef(L, VK_REGISTRYINDEX);
  }
  // Builds a result with 0 results and 0 triggered, the same way the dispatcher builds one. It is
  // kept as a registry reference so a call that triggers nothing can copy it.
  PushDispatchResult(L, *context->events, 0, 0, 0);
  context->events->idleResult = vmRef(L, VK_REGISTRYINDEX);
  vmRegisterFunctions(L, nullptr, kEventCommands, 0);
  vmRegisterConstants(L, kEventConstants);
  return RegisterLibrary(L, kEventCommands, "event");
}

// Callbacks are freed while the state still exists, then the keys and the idle result are
// released. Last, the state itself is deleted through vkEventStateDeleter. From then on
// EventStateOf returns null.
void FreeAllEventObjects(vkState* L) {
  vkEventState* events = EventStateOf(L);
  if (events == nullptr) return;
  FreeAllCallbacks(L);
  for (int32_t& key : events->resultKeys) Unref(L, key);
  Unref(L, events->idleResult);
  ContextOf(L)->events.reset();
}
