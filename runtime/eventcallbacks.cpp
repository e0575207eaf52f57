// The event library's callbacks: the handler functions that
// InstallEventHandler puts in the current display's and the program's
// slots, and the intervals and timeouts that call a function after a time,
// with the GetAttribute rows that read them back and their release at
// shutdown.
#include "runtime/eventcommands.h"

#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "engine/argcheck.h"
#include "engine/attributes.h"
#include "engine/commandargs.h"
#include "engine/vmapi.h"
#include "platform/vkos_clipboard.h"
#include "platform/vkos_display.h"
#include "platform/vkos_timers.h"
#include "runtime/eventhandlers.h"
#include "runtime/eventstate.h"
#include "runtime/objectattributes.h"

namespace eventlib {

// Sound attribute tags, set when their handlers come and go.
constexpr uint32_t kAttrOnSampleLoop = 13;
constexpr uint32_t kAttrOnSampleEnd = 14;
constexpr uint32_t kAttrOnMusicEnd = 19;

// Sets or clears [slot] from the field on top of the stack (popped): absent
// leaves it, a function replaces it, anything else clears it. Returns
// whether the slot was touched.
bool TakeHandlerField(vkState* L, vkHandlerRef& slot, int userDataArg) {
  const int type = vmType(L, -1);
  if (type == VK_TNIL) {
    vmSetTop(L, -2);
    return false;
  }
  Unref(L, slot.function);
  Unref(L, slot.userData);
  if (type == VK_TFUNCTION) {
    slot.function = vmRef(L, VK_REGISTRYINDEX);
    if (userDataArg != 0) slot.userData = RefValue(L, userDataArg);
  } else {
    vmSetTop(L, -2);
  }
  return true;
}

constexpr size_t kSlotCloseWindow = 3;
constexpr size_t kSlotDropFile = 17;
constexpr size_t kSlotClipboardChange = 18;

int cmdInstallEventHandler(vkState* L) {
  CheckArgCount(L, 1, 2);
  vmCheckTable(L, 1);
  vkEventState& events = Events(L);
  const int userDataArg = vmGetTop(L) >= 2 ? 2 : 0;
  vkEventDisplay* d = events.current;
  const vkScriptWatch watch(L);
  for (size_t i = 0; i < kDisplayHandlerCount; i++) {
    vmPushString(L, kDisplayHandlerNames[i]);
    vmGetTable(L, 1);
    // The table's metamethods may have closed the display.
    if (watch.Ran()) d = events.current;
    if (d == nullptr) {
      const bool named = vmType(L, -1) != VK_TNIL;
      vmSetTop(L, -2);
      if (named) return int(kErrDisplayClosed);
      continue;
    }
    TakeHandlerField(L, d->handlers[i], userDataArg);
  }
  for (size_t i = 0; i < kProgramHandlerCount; i++) {
    vmPushString(L, kProgramHandlerNames[i]);
    vmGetTable(L, 1);
    TakeHandlerField(L, events.programHandlers[i], userDataArg);
  }
  if (watch.Ran()) d = events.current;
  if (d != nullptr) {
    events.labelSwitches[0] = d->handlers[kSlotCloseWindow].function != kNoReference ? 1 : 0;
    // Drops and clipboard changes reach a window while it has their handlers.
    if (vkOSDisplay* os = d->os) {
      const uint32_t drops = d->handlers[kSlotDropFile].function != kNoReference ? 1 : 0;
      const uint32_t clipboard = d->handlers[kSlotClipboardChange].function != kNoReference ? 1 : 0;
      if (os->dropFiles != drops) {
        os->dropFiles = drops;
        vkosEnableDropFiles(os);
      }
      if (os->watchClipboard != clipboard) {
        os->watchClipboard = clipboard;
        vkosWatchClipboard(os);
      }
    }
  }
  const auto& p = events.programHandlers;
  SetAttrs(L, nullptr, {{kAttrOnSampleLoop, p[0].function != kNoReference ? 1 : 0},
                     {kAttrOnSampleEnd, p[1].function != kNoReference ? 1 : 0},
                     {kAttrOnMusicEnd, p[2].function != kNoReference ? 1 : 0}});
  return 0;
}

struct vkTimerKind {
  int32_t platformKind;
  vkTimerOp add, remove;
  vkObjectList<vkTimer> vkEventState::*list;
};
constexpr vkTimerKind kInterval{VKOS_TIMER_INTERVAL, VKOS_TIMER_ADD_INTERVAL, VKOS_TIMER_REMOVE_INTERVAL,
                                &vkEventState::intervals};
constexpr vkTimerKind kTimeout{VKOS_TIMER_TIMEOUT, VKOS_TIMER_ADD_TIMEOUT, VKOS_TIMER_REMOVE_TIMEOUT,
                               &vkEventState::timeouts};

vkTimerKey KeyOf(const vkTimer& t) { return vkTimerKey{t.id.number, t.id.handle}; }

void RemoveTimer(vkState* L, vkObjectList<vkTimer>& list, vkTimer* timer, const vkTimerKind& kind) {
  vkosTimerControl(kind.remove, KeyOf(*timer), 0);
  Unref(L, timer->function);
  Unref(L, timer->userData);
  list.Remove(timer);
}

int StartTimer(vkState* L, const vkTimerKind& kind) {
  CheckArgCount(L, 3, 4);
  const vkIdRequest request = OptObjectId(L, 1);
  vmCheckFunction(L, 2);
  const int32_t ms = IntArg(L, 3);
  if (ms < 1) return int(kErrWrongUsage);
  vkObjectList<vkTimer>& list = Events(L).*kind.list;
  if (!request.automatic) {
    if (vkTimer* old = list.Lookup(vkObjectId{request.number, nullptr})) RemoveTimer(L, list, old, kind);
  }
  vkTimer& t = list.Add(request, vkTimer{});
  t.milliseconds = uint32_t(ms);
  t.function = RefValue(L, 2);
  if (vmGetTop(L) >= 4) t.userData = RefValue(L, 4);
  if (vkosTimerControl(kind.add, KeyOf(t), uint32_t(ms)) != 0) {
    RemoveTimer(L, list, &t, kind);
    return int(kErrOutOfMemory);
  }
  if (!request.automatic) return 0;
  vmPushLightUserdata(L, t.id.handle);
  return 1;
}

int cmdSetInterval(vkState* L) { return StartTimer(L, kInterval); }
int cmdSetTimeout(vkState* L) { return StartTimer(L, kTimeout); }

// The timer the argument at [index] names: 0 with [*out], or the error to
// return.
vkErrorCode TimerArg(vkState* L, const vkTimerKind& kind, vkTimer** out, int index = 1) {
  return (Events(L).*kind.list).Find(CheckObjectId(L, index), out);
}

int ClearTimer(vkState* L, const vkTimerKind& kind) {
  CheckArgCount(L, 1, 1);
  vkTimer* timer = nullptr;
  if (vkErrorCode code = TimerArg(L, kind, &timer)) return int(code);
  RemoveTimer(L, Events(L).*kind.list, timer, kind);
  return 0;
}

int cmdClearInterval(vkState* L) { return ClearTimer(L, kInterval); }
int cmdClearTimeout(vkState* L) { return ClearTimer(L, kTimeout); }

int cmdChangeInterval(vkState* L) {
  CheckArgCount(L, 2, 2);
  const int32_t ms = IntArg(L, 2);
  vkTimer* timer = nullptr;
  if (vkErrorCode code = TimerArg(L, kInterval, &timer)) return int(code);
  if (ms < 1) return int(kErrWrongUsage);  // a period under 1 ms would fire without end
  timer->milliseconds = uint32_t(ms);
  vkosTimerControl(VKOS_TIMER_CHANGE_INTERVAL, KeyOf(*timer), uint32_t(ms));
  return 0;
}

// A function or user data a handler or timer keeps, as GetAttribute answers
// it: the value, or 0 when there is none.
void PushKept(vkState* L, int32_t reference) {
  if (reference == kNoReference) vmPushNumber(L, 0);
  else vmGetRef(L, VK_REGISTRYINDEX, reference);
}

int QueryTimer(vkState* L, const vkTimerKind& kind, int32_t attribute) {
  vkTimer* timer = nullptr;
  if (vkErrorCode code = TimerArg(L, kind, &timer, 2)) return int(code);
  switch (attribute) {
    case ATTRDURATION: vmPushNumber(L, timer->milliseconds); return 1;
    case ATTRFUNCTION: PushKept(L, timer->function); return 1;
    case ATTRUSERDATA: PushKept(L, timer->userData); return 1;
    default: return kErrUnknownAttribute;
  }
}

int32_t CountIntervals(vkState* L) { return int32_t(Events(L).intervals.size()); }
int32_t CountTimeouts(vkState* L) { return int32_t(Events(L).timeouts.size()); }
int QueryInterval(vkState* L, int32_t attribute) { return QueryTimer(L, kInterval, attribute); }
int QueryTimeout(vkState* L, int32_t attribute) { return QueryTimer(L, kTimeout, attribute); }

// An event handler by its name: the current display's slots, then the
// program's.
int QueryEventHandler(vkState* L, int32_t attribute) {
  const std::string name = vmCheckString(L, 2, nullptr);
  const vkHandlerRef* slot = nullptr;
  vkEventState& events = Events(L);
  for (size_t i = 0; i < kDisplayHandlerCount && !slot; i++)
    if (strcasecmp(name.c_str(), kDisplayHandlerNames[i]) == 0 && events.current) slot = &events.current->handlers[i];
  for (size_t i = 0; i < kProgramHandlerCount && !slot; i++)
    if (strcasecmp(name.c_str(), kProgramHandlerNames[i]) == 0) slot = &events.programHandlers[i];
  const vkHandlerRef none;
  if (!slot) {
    bool known = false;
    for (const char* n : kDisplayHandlerNames) known = known || strcasecmp(name.c_str(), n) == 0;
    if (!known) {
      SetErrorText(name.c_str());
      return kErrUnknownTag;
    }
    slot = &none;  // a display event while no display is current
  }
  switch (attribute) {
    case ATTRFUNCTION: PushKept(L, slot->function); return 1;
    case ATTRUSERDATA: PushKept(L, slot->userData); return 1;
    default: return kErrUnknownAttribute;
  }
}

void RegisterCallbackAttributes(vkState* L) {
  RegisterAttributeProvider(L, vkObjectType::INTERVAL, {CountIntervals, QueryInterval});
  RegisterAttributeProvider(L, vkObjectType::TIMEOUT, {CountTimeouts, QueryTimeout});
  RegisterAttributeProvider(L, vkObjectType::EVENTHANDLER, {nullptr, QueryEventHandler});
}

void FreeAllCallbacks(vkState* L) {
  vkEventState& events = *EventStateOf(L);
  for (const vkTimerKind* kind : {&kInterval, &kTimeout}) {
    vkObjectList<vkTimer>& list = events.*kind->list;
    while (!list.empty()) RemoveTimer(L, list, &list.front(), *kind);
  }
  for (vkHandlerRef& slot : events.programHandlers) {
    Unref(L, slot.function);
    Unref(L, slot.userData);
  }
}

}  // namespace eventlib
