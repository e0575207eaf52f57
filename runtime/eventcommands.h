// The event library's commands, one theme to a file (eventpolling,
// eventlabels, eventbuttons, eventcallbacks), and what they share: the event
// state and the registry references that handlers, buttons and timers keep.
// runtime/eventlib.cpp registers the commands in one table.
#pragma once

#include <cstdint>

struct vkState;
struct vkEventState;

namespace eventlib {

// The event state of [L]'s program; raises 1000 when there is none.
vkEventState& Events(vkState* L);
// Releases the registry reference [ref], if any, and leaves it none.
void Unref(vkState* L, int32_t& ref);
// A reference to the value at [index].
int32_t RefValue(vkState* L, int index);

// Waiting for and polling keys, mouse buttons and joysticks, the quit keys,
// and WaitEvent and CheckEvent (runtime/eventpolling.cpp).
int cmdWaitLeftMouse(vkState* L);
int cmdWaitRightMouse(vkState* L);
int cmdWaitMidMouse(vkState* L);
int cmdWhileMouseDown(vkState* L);
int cmdWhileRightMouseDown(vkState* L);
int cmdIsLeftMouse(vkState* L);
int cmdIsRightMouse(vkState* L);
int cmdIsMidMouse(vkState* L);
int cmdIsKeyDown(vkState* L);
int cmdWaitKeyDown(vkState* L);
int cmdWhileKeyDown(vkState* L);
int cmdMouseX(vkState* L);
int cmdMouseY(vkState* L);
int cmdResetKeyStates(vkState* L);
int cmdFreeEventCache(vkState* L);
int cmdSetEventTimeout(vkState* L);
int cmdLeftMouseQuit(vkState* L);
int cmdEscapeQuit(vkState* L);
int cmdCtrlCQuit(vkState* L);
int cmdCheckEvent(vkState* L);
int cmdWaitEvent(vkState* L);
int cmdJoyDir(vkState* L);
int cmdJoyFire(vkState* L);
int cmdCountJoysticks(vkState* L);

// Label events of the older style (runtime/eventlabels.cpp).
int cmdCreateButton(vkState* L);
int cmdCreateKeyDown(vkState* L);
int cmdRemoveButton(vkState* L);
int cmdRemoveKeyDown(vkState* L);
int cmdModifyButton(vkState* L);
int cmdModifyKeyDown(vkState* L);
int cmdEnableEvent(vkState* L);
int cmdDisableEvent(vkState* L);
int cmdClearEvents(vkState* L);
int cmdGetEventCode(vkState* L);
int cmdWhileMouseOn(vkState* L);
int cmdBreakWhileMouseOn(vkState* L);

// Buttons on the current display's background picture
// (runtime/eventbuttons.cpp).
int cmdMakeButton(vkState* L);
int cmdDeleteButton(vkState* L);
int cmdEnableButton(vkState* L);
int cmdDisableButton(vkState* L);
int cmdDumpButtons(vkState* L);

// Handler functions, intervals and timeouts (runtime/eventcallbacks.cpp).
int cmdInstallEventHandler(vkState* L);
int cmdSetInterval(vkState* L);
int cmdSetTimeout(vkState* L);
int cmdClearInterval(vkState* L);
int cmdClearTimeout(vkState* L);
int cmdChangeInterval(vkState* L);
// Registers the GetAttribute rows of intervals, timeouts and event handlers.
void RegisterCallbackAttributes(vkState* L);
// Stops and frees every interval and timeout and releases the program-wide
// handlers (shutdown).
void FreeAllCallbacks(vkState* L);

}  // namespace eventlib
