// The event library's label events of the older style: rectangles and keys
// that CreateButton and CreateKeyDown give an id, which the dispatcher
// reports through GetEventCode and WhileMouseOn, and the switches of
// EnableEvent and DisableEvent.
#include "runtime/eventcommands.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/argcheck.h"
#include "engine/commandargs.h"
#include "engine/vmapi.h"
#include "runtime/dispatcher.h"
#include "runtime/eventstate.h"

namespace eventlib {

using LabelType = vkLabelEventType;

// These are the three types CreateButton makes; removing and modifying a button select by them.
bool IsButtonLabel(LabelType t) {
  return t == LabelType::ONBUTTONOVER || t == LabelType::ONBUTTONCLICK || t == LabelType::ONBUTTONRIGHTCLICK;
}

// If labelButton points at a removed record, it is cleared so it is not left pointing at a freed
// one.
void RemoveLabels(vkEventState& events, int32_t id, bool (*which)(LabelType)) {
  events.labels.remove_if([&](const vkLabelEvent& r) {
    if (r.id != id || !which(r.type)) return false;
    if (events.labelButton == &r) events.labelButton = nullptr;
    return true;
  });
}

int cmdCreateButton(vkState* L) {
  CheckArgCount(L, 5, 5);
  vkEventState& events = Events(L);
  vkLabelEvent r;
  r.id = IntArg(L, 1);
  r.x1 = IntArg(L, 2);
  r.y1 = IntArg(L, 3);
  r.x2 = IntArg(L, 4);
  r.y2 = IntArg(L, 5);
  static const struct {
    LabelType type;
    const char* name;
  } kKinds[] = {{LabelType::ONBUTTONOVER, "ONBUTTONOVER"},
                {LabelType::ONBUTTONCLICK, "ONBUTTONCLICK"},
                {LabelType::ONBUTTONRIGHTCLICK, "ONBUTTONRIGHTCLICK"}};
  for (const auto& k : kKinds) {
    r.type = k.type;
    r.name = k.name;
    events.labels.push_back(r);
  }
  return 0;
}

int cmdCreateKeyDown(vkState* L) {
  CheckArgCount(L, 2, 2);
  vkLabelEvent r;
  r.type = LabelType::ONKEYDOWN;
  r.id = IntArg(L, 1);
  // Key records keep the key string in name.
  r.name = vmCheckString(L, 2, nullptr);
  Events(L).labels.push_back(std::move(r));
  return 0;
}

int cmdRemoveButton(vkState* L) {
  CheckArgCount(L, 1, 1);
  RemoveLabels(Events(L), IntArg(L, 1), IsButtonLabel);
  return 0;
}

int cmdRemoveKeyDown(vkState* L) {
  CheckArgCount(L, 1, 1);
  RemoveLabels(Events(L), IntArg(L, 1), [](LabelType t) { return t == LabelType::ONKEYDOWN; });
  return 0;
}

int cmdModifyButton(vkState* L) {
  CheckArgCount(L, 5, 5);
  const int32_t id = IntArg(L, 1);
  const int32_t x1 = IntArg(L, 2), y1 = IntArg(L, 3), x2 = IntArg(L, 4), y2 = IntArg(L, 5);
  // Every record of that id changes, so all three button types keep the same rectangle. An unknown
  // id changes nothing and is no error.
  for (vkLabelEvent& r : Events(L).labels)
    if (r.id == id && IsButtonLabel(r.type)) r.x1 = x1, r.y1 = y1, r.x2 = x2, r.y2 = y2;
  return 0;
}

int cmdModifyKeyDown(vkState* L) {
  CheckArgCount(L, 2, 2);
  const int32_t id = IntArg(L, 1);
  const char* key = vmCheckString(L, 2, nullptr);
  for (vkLabelEvent& r : Events(L).labels)
    if (r.id == id && r.type == LabelType::ONKEYDOWN) r.name = key;
  return 0;
}

// EnableEvent and DisableEvent: the switch of types 10 to 14 and the enabled
// word of the records of that type and id. The window types, which no other
// command makes, get their record here when enabled.
int SwitchEvent(vkState* L, uint32_t on) {
  CheckArgCount(L, 2, 2);
  vkEventState& events = Events(L);
  const int32_t type = IntArg(L, 1);
  const int32_t id = IntArg(L, 2);
  // Type 10 maps to labelSwitches[0], the switch InstallEventHandler also sets from its
  // close-window handler. Types below 10 have no switch.
  if (type >= 10 && type < int32_t(10 + kLabelSwitchCount)) events.labelSwitches[size_t(type - 10)] = on;
  bool found = false;
  for (vkLabelEvent& r : events.labels)
    if (int32_t(r.type) == type && r.id == id) r.enabled = on, found = true;
  // Types 6 to 10 get a new record only when enabled and none matched; disabling an absent one
  // does nothing.
  if (!found && on != 0 && type >= int32_t(LabelType::MOVEWINDOW) && type <= int32_t(LabelType::CLOSEWINDOW)) {
    vkLabelEvent r;
    r.type = LabelType(type);
    r.id = id;
    events.labels.push_back(std::move(r));
  }
  return 0;
}

int cmdEnableEvent(vkState* L) { return SwitchEvent(L, 1); }
int cmdDisableEvent(vkState* L) { return SwitchEvent(L, 0); }

int cmdClearEvents(vkState* L) {
  CheckArgCount(L, 0, 0);
  vkEventState& events = Events(L);
  for (const vkLabelEvent& r : events.labels)
    if (r.type == LabelType::CLOSEWINDOW) events.labelSwitches[0] = 0;
  events.labels.clear();
  // The list is freed, so the record pointer must not survive it.
  events.labelButton = nullptr;
  return 0;
}

int cmdGetEventCode(vkState* L) {
  CheckArgCount(L, 0, 0);
  vmPushNumber(L, Events(L).lastLabelCode);
  return 1;
}

int cmdWhileMouseOn(vkState* L) {
  CheckArgCount(L, 0, 0);
  const int32_t code = RunWhileMouseOn(L);
  return code == -2 ? int(0xFFFFFFFEu) : code;
}

int cmdBreakWhileMouseOn(vkState* L) {
  CheckArgCount(L, 0, 0);
  Events(L).labelButton = nullptr;
  return 0;
}

}  // namespace eventlib
