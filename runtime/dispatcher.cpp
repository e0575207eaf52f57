// The dispatcher's sources, one per call, and the message tables it hands to
// script handlers. Everything a handler needs is copied into the message
// before the call, and every step looks its display and buttons up afresh,
// so a handler may free the button, the picture or the display it was
// called for.
#include "runtime/dispatcher.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "engine/attributes.h"
#include "base/errorinfo.h"
#include "engine/libraries.h"
#include "base/numconv.h"
#include "engine/vmapi.h"
#include "platform/vkos_events.h"
#include "platform/vkos_input.h"
#include "platform/vkos_timers.h"

namespace {

// ---- Key names -------------------------------------------------------------

struct vkKeyName {
  // Matched against script text without regard to case by KeyCodeOfName, and returned as a key's
  // text by KeyMessageText.
  const char* name;
  int32_t code;
};

// Named keys; the modifiers after them are tested against the platform's
// modifier mask.
constexpr vkKeyName kKeyNames[] = {
    {"UP", 256},       {"DOWN", 257},    {"RIGHT", 258},    {"LEFT", 259},     {"HELP", 260},
    {"F1", 261},       {"F2", 262},      {"F3", 263},       {"F4", 264},       {"F5", 265},
    {"F6", 266},       {"F7", 267},      {"F8", 268},       {"F9", 269},       {"F10", 270},
    {"BACKSPACE", 271}, {"TAB", 272},    {"ENTER", 273},    {"RETURN", 274},   {"ESC", 275},
    {"SPACE", 276},    {"DEL", 277},     {"F11", 278},      {"F12", 279},      {"INSERT", 280},
    {"HOME", 281},     {"END", 282},     {"PAGEUP", 283},   {"PAGEDOWN", 284}, {"PRINT", 285},
    {"PAUSE", 286},    {"F13", 287},     {"F14", 288},      {"F15", 289},      {"F16", 290},
};
// Each code has its top bit set, so as int32_t every one is negative. KeyCodeOfName returns them
// only when withModifiers is set, and MatchLabelEvent passes false, so its >= 0 test never meets
// them.
constexpr vkKeyName kModifierNames[] = {
    {"LSHIFT", int32_t(0x80010000u)},   {"RSHIFT", int32_t(0x80020000u)},   {"LALT", int32_t(0x80040000u)},
    {"RALT", int32_t(0x80080000u)},     {"LCOMMAND", int32_t(0x80100000u)}, {"RCOMMAND", int32_t(0x80200000u)},
    {"LCONTROL", int32_t(0x80400000u)}, {"RCONTROL", int32_t(0x80800000u)},
};
// These codes from kKeyNames are turned into whitespace text by KeyMessageText instead of their
// names.
constexpr int32_t kKeyTab = 272, kKeyEnter = 273, kKeyReturn = 274, kKeySpace = 276;

// ---- Messages --------------------------------------------------------------

// Message kinds: which fields the handler's table gets.
enum class vkMessageKind {
  // Plain is the default kind. PushTable's default case gives Plain, Interval and Timeout the same
  // table: action, id and any userdata.
  Button = 1,
  Key = 2,
  Plain = 3,
  Resized = 4,
  Moved = 5,
  Interval = 6,
  Timeout = 7,
  Motion = 8,
  Sound = 9,
  ModeSwitch = 12,
  DropFile = 13,
};

// Built fresh for each call and owned by the dispatching function's frame. PushTable reads only
// the fields its kind uses; the rest keep their defaults.
struct vkEventMessage {
  vkMessageKind kind = vkMessageKind::Plain;
  // Registry reference to the function to call. DispatchButtons tests it against kNoReference to
  // decide whether any call happens.
  int32_t handler = kNoReference;
  // Registry reference pushed as "userdata" only when it is not kNoReference.
  int32_t userData = kNoReference;
  vkObjectId id;  // "id": the display, button, timer or sound
  std::string action;
  int32_t x = 0, y = 0, width = 0, height = 0;
  // Buttons.
  std::array<uint32_t, 3> down{};
  vkObjectId displayId;
  // Only when set does the table get "layer" and "layername".
  bool layerButton = false;
  int32_t layerIndex = 0;
  std::string layerName;
  // Keys, sounds, mode switches, drops.
  std::string key;
  double soundTime = 0;
  int32_t soundStarts = 0;
  int32_t mode = 0;
  // Moved out of the queued event's payload, so the list lives exactly as long as this message and
  // is freed after the handler returns.
  std::unique_ptr<vkEventPayload> files;
};

// Leaves one new table on top of the stack. Every field is set by name, and the message kind
// chooses which fields are set.
void PushTable(vkState* L, const vkEventMessage& m) {
  vmNewTable(L);
  SetFieldString(L, "action", m.action.c_str());
  switch (m.kind) {
    case vkMessageKind::Button:
      SetFieldObjectId(L, "id", m.id);
      SetFieldInt(L, "x", m.x);
      SetFieldInt(L, "y", m.y);
      SetFieldInt(L, "width", m.width);
      SetFieldInt(L, "height", m.height);
      SetFieldInt(L, "mousedown", int32_t(m.down[VKOS_MOUSE_LEFT]));
      SetFieldInt(L, "rightmousedown", int32_t(m.down[VKOS_MOUSE_RIGHT]));
      SetFieldInt(L, "midmousedown", int32_t(m.down[VKOS_MOUSE_MID]));
      SetFieldObjectId(L, "display", m.displayId);
      if (m.layerButton) {
        SetFieldInt(L, "layer", m.layerIndex);
        SetFieldString(L, "layername", m.layerName.c_str());
      }
      break;
    case vkMessageKind::Key:
      SetFieldString(L, "key", m.key.c_str());
      SetFieldObjectId(L, "id", m.id);
      break;
    case vkMessageKind::Resized:
      SetFieldInt(L, "width", m.width);
      SetFieldInt(L, "height", m.height);
      SetFieldObjectId(L, "id", m.id);
      break;
    case vkMessageKind::Moved:
    case vkMessageKind::Motion:
      SetFieldInt(L, "x", m.x);
      SetFieldInt(L, "y", m.y);
      SetFieldObjectId(L, "id", m.id);
      break;
    case vkMessageKind::Sound:
      SetFieldObjectId(L, "id", m.id);
      // An OnMusicEnd notice gets only id and action; the sample notices also carry time and
      // starts.
      if (m.action != "OnMusicEnd") {
        SetFieldNumber(L, "time", m.soundTime);
        SetFieldInt(L, "starts", m.soundStarts);
      }
      break;
    case vkMessageKind::ModeSwitch:
      SetFieldInt(L, "mode", m.mode);
      SetFieldObjectId(L, "id", m.id);
      break;
    case vkMessageKind::DropFile: {
      SetFieldObjectId(L, "id", m.id);
      SetFieldInt(L, "x", m.x);
      SetFieldInt(L, "y", m.y);
      // With no payload the count is 0, so "dropfiles" is an empty table and "numdropfiles" is 0.
      const int32_t count = m.files ? int32_t(m.files->size()) : 0;
      vmPushString(L, "dropfiles");
      vmNewTable(L);
      for (int32_t i = 0; i < count; i++) {
        vmPushString(L, (*m.files)[size_t(i)].c_str());
        // The string is at -1 and the inner table at -2. Entries go at indices 0 to count-1, not
        // from 1.
        vmRawSetI(L, -2, i);
      }
      // The stack holds outer table, "dropfiles" and inner table, so -3 is the outer table.
      vmRawSet(L, -3);
      SetFieldInt(L, "numdropfiles", count);
      break;
    }
    default:
      SetFieldObjectId(L, "id", m.id);
      break;
  }
  if (m.userData != kNoReference) {
    vmPushString(L, "userdata");
    vmGetRef(L, VK_REGISTRYINDEX, m.userData);
    vmRawSet(L, -3);
  }
}

// Calls the message's handler with its table, protected: 0 with the
// handler's results left on the stack, the handler's error, or 1003 when a
// quit was asked for meanwhile.
int CallEventHandler(vkState* L, const vkEventMessage& m, vkDispatchOutcome* out) {
  // Everything this call pushes sits above this top, so the stack can be cut back to it on error
  // or abort.
  const int top = vmGetTop(L);
  vmGetRef(L, VK_REGISTRYINDEX, m.handler);
  PushTable(L, m);
  // The depth attribute is 1 only during the protected call; the next line resets it to 0 whatever
  // the status.
  SetAttrs(L, nullptr, {{ATTR_PCALLDEPTH, 1}});
  const int status = vmPCall(L, 1, VK_MULTRET, 0);
  SetAttrs(L, nullptr, {{ATTR_PCALLDEPTH, 0}});
  if (status != 0) {
    // The error value the call left is dropped along with the function and table.
    vmSetTop(L, top);
    return status;
  }
  // Checked only after a successful call. When a quit was asked for, the handler's results are
  // discarded and nothing counts as triggered.
  if (ErrorInfo().stopFlag != 0) {
    vmSetTop(L, top);
    return int(kErrUserAbort);
  }
  out->triggered = true;
  // The handler's results are the values left above the saved top; RunEventDispatch later reads
  // them from its base + 1.
  out->results = vmGetTop(L) - top;
  return 0;
}

// Window position to picture coordinate. For example, position 250, offset 50 and scale 2 give
// 100; position 49 gives floor(-0.5) = -1. A scale of 0 or below counts as 1.
int32_t ToPicture(int32_t position, int32_t offset, double scale) {
  const double p = (position - offset) / (scale > 0 ? scale : 1.0);
  return vkDoubleToInt32(std::floor(p));
}

// A linear search. The result is nullptr for a null display and for one no longer in
// events.displays, so a freed display's events find no handler.
vkEventDisplay* FindDisplay(vkEventState& events, const vkDisplay* display) {
  if (display == nullptr) return nullptr;
  for (vkEventDisplay* d : events.displays)
    if (d->display == display) return d;
  return nullptr;
}

// ---- Timers and sounds -------------------------------------------------------

vkTimer* FindTimer(vkObjectList<vkTimer>& timers, const vkTimerKey& key) {
  // The key's number and handle form the object id. A removed timer is not found, and its fired
  // key is skipped.
  return timers.Lookup(vkObjectId{key.number, const_cast<void*>(key.handle)});
}

// 0 and nothing when no timer fired; else the handler's outcome.
int DispatchTimers(vkState* L, vkEventState& events, vkDispatchOutcome* out, bool* called) {
  // The loop goes round only for fired timers whose object is gone. The first one still found is
  // dispatched and the function returns, so each call runs at most one handler.
  for (;;) {
    vkTimerKey key;
    // timerRound is set to -1 at each round's Start and is passed here on every call of the round.
    const int32_t kind = vkosTakeFiredTimer(&key, &events.dispatch.timerRound);
    if (kind == VKOS_TIMER_NONE) return 0;
    vkEventMessage m;
    if (kind == VKOS_TIMER_INTERVAL) {
      vkTimer* timer = FindTimer(events.intervals, key);
      if (timer == nullptr) continue;
      m.kind = vkMessageKind::Interval;
      m.action = "Interval";
      m.id = timer->id;
      m.handler = timer->function;
      m.userData = timer->userData;
      *called = true;
      return CallEventHandler(L, m, out);
    }
    vkTimer* timer = FindTimer(events.timeouts, key);
    if (timer == nullptr) continue;
    // The timeout is gone before its handler runs; its references go after.
    const vkTimer gone = *timer;
    // From here on only the copy is used, since the list entry is no longer the timer's.
    events.timeouts.Remove(timer);
    m.kind = vkMessageKind::Timeout;
    m.action = "Timeout";
    m.id = gone.id;
    m.handler = gone.function;
    m.userData = gone.userData;
    *called = true;
    const int code = CallEventHandler(L, m, out);
    // Released only after the call, so the handler function and its userdata are still referenced
    // while the table is built and the call runs.
    vmUnref(L, VK_REGISTRYINDEX, gone.function);
    if (gone.userData != kNoReference) vmUnref(L, VK_REGISTRYINDEX, gone.userData);
    return code;
  }
}

// Program handler slots of the sound notifications.
constexpr size_t kSlotSampleLoop = 0, kSlotSampleEnd = 1, kSlotMusicEnd = 2;

// One sound notice per call. When no slot has a handler, the function returns before taking any
// notice.
int DispatchSound(vkState* L, vkEventState& events, vkDispatchOutcome* out, bool* called) {
  const auto& slots = events.programHandlers;
  const vkSoundEventServices* sound = events.soundServices;
  if (sound == nullptr || sound->takeSoundNotice == nullptr) return 0;
  if (slots[kSlotSampleLoop].function == kNoReference && slots[kSlotSampleEnd].function == kNoReference &&
      slots[kSlotMusicEnd].function == kNoReference)
    return 0;
  vkSoundNotice notice;
  // Notices of an unknown type, or whose slot has no handler, are taken and dropped. The first
  // notice with a handler is dispatched and ends the call.
  while (sound->takeSoundNotice(L, &notice)) {
    size_t slot;
    const char* action;
    switch (notice.type) {
      case kSoundNoticeSampleLoop: slot = kSlotSampleLoop, action = "OnSampleLoop"; break;
      case kSoundNoticeSampleEnd: slot = kSlotSampleEnd, action = "OnSampleEnd"; break;
      case kSoundNoticeMusicEnd: slot = kSlotMusicEnd, action = "OnMusicEnd"; break;
      default: continue;
    }
    if (slots[slot].function == kNoReference) continue;
    vkEventMessage m;
    m.kind = vkMessageKind::Sound;
    m.action = action;
    m.id = notice.id;
    m.soundTime = notice.time;
    m.soundStarts = notice.starts;
    m.handler = slots[slot].function;
    m.userData = slots[slot].userData;
    *called = true;
    return CallEventHandler(L, m, out);
  }
  return 0;
}

// ---- Pointer motion ----------------------------------------------------------

constexpr size_t kSlotKeyDown = 0, kSlotKeyUp = 1, kSlotMouseMove = 2;

// displayCursor persists in events.dispatch across calls. After a display's handler is called, the
// cursor has already moved past it, so the next call resumes at the next display. A full scan
// resets the cursor to 0 for DispatchHover, which shares it.
int DispatchMotion(vkState* L, vkEventState& events, vkDispatchOutcome* out, bool* called) {
  auto& cursor = events.dispatch.displayCursor;
  for (; cursor < events.displays.size(); cursor++) {
    vkEventDisplay* d = events.displays[cursor];
    const vkHandlerRef& slot = d->handlers[kSlotMouseMove];
    // pointerMoved is left set here; DispatchHover clears it later in the round.
    if (slot.function == kNoReference || d->input == nullptr || d->input->pointerMoved == 0) continue;
    vkTimeValue now;
    vkosGetTimeValue(&now);
    // Stale motion is skipped. For example, a motion stamped at 1000 ms, checked at 1600 ms with
    // eventExpiry 500, sends nothing.
    if (vkosTimeMillis(now) - vkosTimeMillis(d->input->motionStamp) > RuntimeAttrs(L).eventExpiry) continue;
    vkEventMessage m;
    m.kind = vkMessageKind::Motion;
    m.action = "OnMouseMove";
    m.x = PointerX(d);
    m.y = PointerY(d);
    m.id = d->id;
    m.handler = slot.function;
    m.userData = slot.userData;
    // Advanced before the call, so an error reset or the next call does not send this display's
    // motion again.
    cursor++;
    *called = true;
    return CallEventHandler(L, m, out);
  }
  cursor = 0;
  return 0;
}

// ---- Label events ------------------------------------------------------------

constexpr uint32_t kTypeOf(vkLabelEventType t) { return uint32_t(t); }

// Label types from 10 up map to labelSwitches index t - 10; for example, type 12 reads index 2.
// Types outside the range are always off.
bool LabelSwitch(const vkEventState& events, vkLabelEventType type) {
  const uint32_t t = kTypeOf(type);
  return t >= 10 && t < 10 + kLabelSwitchCount && events.labelSwitches[t - 10] != 0;
}

// Bounds are inclusive, so x1 = 0 and x2 = 9 cover ten columns.
bool Inside(const vkLabelEvent& r, int32_t x, int32_t y) {
  return x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2;
}

// Jumps to [name] when the applet has that label: removes the queued events
// up to [upTo] (-1: none) and returns true.
bool JumpToLabel(vkState* L, vkEventState& events, const std::string& name, int32_t upTo) {
  const int32_t label = vmFindLabel(L, name.c_str());
  // A negative result means the applet has no such label, and nothing is changed.
  if (label < 0) return false;
  if (upTo >= 0) RemoveEvents(upTo, false);
  // The jump is stored relative to the current pcIndex.
  ErrorInfo().jumpOffset = label - ErrorInfo().pcIndex;
  // Resets the dispatch state so the next DispatchNextEvent begins a fresh round.
  events.dispatch.step = vkDispatchStep::Start;
  events.dispatch.displayCursor = 0;
  events.dispatch.tookEvent = false;
  return true;
}

// The label events of one queued event; true when one jumped.
bool MatchLabelEvent(vkState* L, vkEventState& events, const vkEventInfo& e, int32_t index) {
  vkEventDisplay* d = FindDisplay(events, e.display);
  // Tries the id-suffixed labels of matching records first, for example "ONKEYDOWN5". Then, if the
  // ALL switch is on and allCode is not negative, it stores allCode in lastLabelCode and tries the
  // "ALL" label.
  auto tryRecords = [&](vkLabelEventType type, vkLabelEventType all, const char* prefix, auto matches,
                        int32_t allCode) {
    for (const vkLabelEvent& r : events.labels) {
      if (r.type != type || r.enabled == 0 || !matches(r)) continue;
      // The first enabled matching record whose label exists wins. Records whose label is missing
      // are passed over.
      if (JumpToLabel(L, events, prefix + std::to_string(r.id), index)) return true;
    }
    if (LabelSwitch(events, all) && allCode >= 0) {
      events.lastLabelCode = allCode;
      if (JumpToLabel(L, events, prefix + std::string("ALL"), index)) return true;
    }
    return false;
  };
  switch (e.type) {
    case EVENT_LEFTMOUSE:
    case EVENT_RIGHTMOUSE: {
      // Only presses jump; releases and events on unknown displays never do.
      if (e.down == 0 || d == nullptr) return false;
      const int32_t x = ToPicture(e.x, d->offsetX, d->scaleX), y = ToPicture(e.y, d->offsetY, d->scaleY);
      const bool left = e.type == EVENT_LEFTMOUSE;
      // The code for the ALL label is the first enabled ONBUTTONCLICK record under the pointer,
      // for right clicks too. With none hit, it stays -1, and the ALL label is not tried.
      int32_t hitId = -1;
      for (const vkLabelEvent& r : events.labels)
        if (r.type == vkLabelEventType::ONBUTTONCLICK && r.enabled != 0 && Inside(r, x, y)) {
          hitId = r.id;
          break;
        }
      return tryRecords(left ? vkLabelEventType::ONBUTTONCLICK : vkLabelEventType::ONBUTTONRIGHTCLICK,
                        left ? vkLabelEventType::ONBUTTONCLICKALL : vkLabelEventType::ONBUTTONRIGHTCLICKALL,
                        left ? "ONBUTTONCLICK" : "ONBUTTONRIGHTCLICK",
                        [&](const vkLabelEvent& r) { return Inside(r, x, y); }, hitId);
    }
    case EVENT_KEY: {
      if (e.down == 0) return false;
      const int32_t code = e.further;
      // Codes from 256 up use their key name; lower codes become one character.
      const std::string name = code >= 256 ? KeyMessageText(code) : std::string(1, char(code));
      const bool jumped = tryRecords(
          vkLabelEventType::ONKEYDOWN, vkLabelEventType::ONKEYDOWNALL, "ONKEYDOWN",
          [&](const vkLabelEvent& r) {
            const int32_t want = KeyCodeOfName(r.name.c_str(), false);
            // A record naming a known key compares codes. Otherwise the text is compared without
            // case, so the name "a" matches code 65, whose text is "A".
            return want >= 0 ? want == code : strcasecmp(r.name.c_str(), name.c_str()) == 0;
          },
          code);
      // Remembered only when a key label actually jumped.
      if (jumped) events.whileKeyCode = code;
      return jumped;
    }
    default:
      break;
  }
  // Window labels are not suffixed with an id: any enabled record of the type jumps to the one
  // shared label name.
  static const struct {
    uint32_t event;
    vkLabelEventType label;
    const char* name;
  } kWindowLabels[] = {
      {EVENT_MOVEWINDOW, vkLabelEventType::MOVEWINDOW, "MOVEWINDOW"},
      {EVENT_SIZEWINDOW, vkLabelEventType::SIZEWINDOW, "SIZEWINDOW"},
      {EVENT_INACTIVEWINDOW, vkLabelEventType::INACTIVEWINDOW, "INACTIVEWINDOW"},
      {EVENT_ACTIVEWINDOW, vkLabelEventType::ACTIVEWINDOW, "ACTIVEWINDOW"},
      {EVENT_CLOSEWINDOW, vkLabelEventType::CLOSEWINDOW, "CLOSEWINDOW"},
  };
  for (const auto& w : kWindowLabels) {
    if (w.event != e.type) continue;
    for (const vkLabelEvent& r : events.labels)
      if (r.type == w.label && r.enabled != 0 && JumpToLabel(L, events, w.name, index)) return true;
  }
  return false;
}

// ONBUTTONOVER labels against the current display's pointer: a button the
// pointer entered jumps once and becomes WhileMouseOn's button.
bool MatchHoverLabel(vkState* L, vkEventState& events) {
  // Only the current display's pointer is tested against hover records.
  vkEventDisplay* d = events.current;
  if (d == nullptr) return false;
  const int32_t x = PointerX(d), y = PointerY(d);
  for (const vkLabelEvent& r : events.labels) {
    if (r.type != vkLabelEventType::ONBUTTONOVER || r.enabled == 0) continue;
    if (!Inside(r, x, y)) {
      // Leaving a button clears it, so entering it again jumps again.
      if (events.labelButton == &r) events.labelButton = nullptr;
      continue;
    }
    // The pointer is still in the button that already jumped, so later records are not looked at
    // in this call.
    if (events.labelButton == &r) return false;
    // -1 leaves the queue untouched, since hover does not come from a queued event.
    bool jumped = JumpToLabel(L, events, "ONBUTTONOVER" + std::to_string(r.id), -1);
    if (!jumped && LabelSwitch(events, vkLabelEventType::ONBUTTONOVERALL)) {
      events.lastLabelCode = r.id;
      jumped = JumpToLabel(L, events, "ONBUTTONOVERALL", -1);
    }
    // labelButton holds the address of the record inside events.labels; RunWhileMouseOn loops
    // while the pointer stays inside it.
    if (jumped) events.labelButton = &r;
    return jumped;
  }
  return false;
}

// ---- Queued events -----------------------------------------------------------

// The display's own handler slot of a mouse button or wheel event; -1 none.
int DisplaySlotOf(const vkEventInfo& e) {
  // Display handler slots for mouse buttons and the wheel. A press and a release of the same
  // button go to different slots; the wheel ignores down.
  constexpr int kMouseDown = 10, kMouseUp = 11, kRightDown = 12, kRightUp = 13, kWheelDown = 14, kWheelUp = 15,
                kMidDown = 19, kMidUp = 20;
  switch (e.type) {
    case EVENT_LEFTMOUSE: return e.down ? kMouseDown : kMouseUp;
    case EVENT_RIGHTMOUSE: return e.down ? kRightDown : kRightUp;
    case EVENT_MIDMOUSE: return e.down ? kMidDown : kMidUp;
    case EVENT_WHEELUP: return kWheelUp;
    case EVENT_WHEELDOWN: return kWheelDown;
    default: return -1;
  }
}

// Action names of queued events by type, for up and for down.
const char* ActionOf(const vkEventInfo& e) {
  // The row is chosen by e.type and the column by down, with 1 for a press. Most window events
  // have the same name in both columns.
  static const char* const kNames[][2] = {
      {"", ""},
      {"OnMouseUp", "OnMouseDown"},
      {"OnRightMouseUp", "OnRightMouseDown"},
      {"OnKeyUp", "OnKeyDown"},
      {"MoveWindow", "MoveWindow"},
      {"SizeWindow", "SizeWindow"},
      {"InactiveWindow", "InactiveWindow"},
      {"CloseWindow", "CloseWindow"},
      {"ActiveWindow", "ActiveWindow"},
      {"HideWindow", "HideWindow"},
      {"ShowWindow", "ShowWindow"},
      {"OnWheelUp", "OnWheelUp"},
      {"OnWheelDown", "OnWheelDown"},
      {"ModeSwitch", "ModeSwitch"},
      {"OnDropFile", "OnDropFile"},
      {"ClipboardChange", "ClipboardChange"},
      {"OnMidMouseUp", "OnMidMouseDown"},
  };
  // Types past the table get an empty action name.
  if (e.type >= sizeof kNames / sizeof kNames[0]) return "";
  return kNames[e.type][e.down != 0 ? 1 : 0];
}

// Handler slots and message kinds of the events that go to one display
// handler by type.
struct vkTypeHandler {
  uint32_t type;
  int slot;
  vkMessageKind kind;
};
// Maps event type to display handler slot and message kind. DispatchEventHandler scans every entry
// without stopping, so a type listed twice would take its last entry.
constexpr vkTypeHandler kTypeHandlers[] = {
    {EVENT_MOVEWINDOW, 4, vkMessageKind::Moved},         {EVENT_SIZEWINDOW, 5, vkMessageKind::Resized},
    {EVENT_INACTIVEWINDOW, 7, vkMessageKind::Plain},     {EVENT_CLOSEWINDOW, 3, vkMessageKind::Plain},
    {EVENT_ACTIVEWINDOW, 6, vkMessageKind::Plain},       {EVENT_HIDEWINDOW, 8, vkMessageKind::Plain},
    {EVENT_SHOWWINDOW, 9, vkMessageKind::Plain},         {EVENT_MODESWITCH, 16, vkMessageKind::ModeSwitch},
    {EVENT_DROPFILE, 17, vkMessageKind::DropFile},       {EVENT_CLIPBOARDCHANGE, 18, vkMessageKind::Plain},
};

// Takes the oldest queued event (after the label events had their look):
// true when there was one, or a label jump in [*jumped].
bool TakeQueuedEvent(vkState* L, vkEventState& events, bool fromWhileMouseOn, bool* jumped) {
  // Nothing queued and no label events is the common case: no lock for it.
  if (!ProgramEventQueue().MayHoldEvents() && events.labels.empty()) return false;
  // Recursive, so functions called below may take the same queue lock again while it is held here.
  std::unique_lock<std::recursive_mutex> hold(ProgramEventQueue().Mutex());
  // Checked again under the lock, since the unlocked test above may be out of date.
  if (ProgramEventQueue().Count() == 0 && events.labels.empty()) return false;
  // Expired events are removed before labels see the queue.
  ExpireEvents(uint32_t(RuntimeAttrs(L).eventExpiry));
  if (!events.labels.empty()) {
    vkEventInfo e;
    // Every queued event is looked at from index 0 up without removing it. GetEvent returns 0 past
    // the end.
    for (int32_t i = 0; GetEvent(size_t(i), e, false) != 0; i++) {
      // JumpToLabel has already removed the events up to this one. The caller gets no event and
      // only the jump.
      if (MatchLabelEvent(L, events, e, i)) {
        *jumped = true;
        return false;
      }
    }
    // Hover labels are skipped under WhileMouseOn so that loop does not jump to its own button
    // again.
    if (!fromWhileMouseOn && MatchHoverLabel(L, events)) {
      *jumped = true;
      return false;
    }
  }
  // Copies the oldest event into dispatch.event, where DispatchDisplayHandler and
  // DispatchEventHandler read it, then removes it from the queue.
  if (GetEvent(0, events.dispatch.event, true) == 0) return false;
  RemoveEvents(0, false);
  return true;
}

// Runs first for a taken mouse or wheel event. DispatchNextEvent has already set the next step to
// EventHandler, so the same event then reaches the picture buttons or the display's own slots.
int DispatchDisplayHandler(vkState* L, vkEventState& events, vkDispatchOutcome* out, bool* called) {
  const vkEventInfo& e = events.dispatch.event;
  vkEventDisplay* d = FindDisplay(events, e.display);
  const int slot = DisplaySlotOf(e);
  if (d == nullptr || slot < 0 || d->handlers[size_t(slot)].function == kNoReference) return 0;
  vkEventMessage m;
  m.kind = vkMessageKind::Plain;
  m.action = ActionOf(e);
  m.id = d->id;
  m.handler = d->handlers[size_t(slot)].function;
  m.userData = d->handlers[size_t(slot)].userData;
  *called = true;
  return CallEventHandler(L, m, out);
}

int DispatchButtons(vkState* L, vkEventState& events, vkEventDisplay* d, const vkEventInfo& e,
                    vkDispatchOutcome* out, bool* called) {
  if (d->picture == nullptr) return 0;
  const int which = e.type == EVENT_LEFTMOUSE ? VKOS_MOUSE_LEFT : e.type == EVENT_RIGHTMOUSE ? VKOS_MOUSE_RIGHT
                                                                                             : VKOS_MOUSE_MID;
  // For mouse index w, a press uses slot 2 + 2w and a release uses slot 3 + 2w.
  const size_t slot = size_t(2 + 2 * which + (e.down ? 0 : 1));  // onmousedown ... onmidmouseup
  const int32_t x = ToPicture(e.x, d->offsetX, d->scaleX), y = ToPicture(e.y, d->offsetY, d->scaleY);
  auto& buttons = d->picture->buttons;
  vkBGPicButton* target = nullptr;
  // The target is the first enabled button under the pointer. A press marks its flag; a release
  // needs the flag already set.
  for (vkBGPicButton& b : buttons) {
    if (b.enabled == 0 || !HitTestButton(events, b, x, y)) continue;
    uint32_t& flag = which == VKOS_MOUSE_LEFT ? b.mouseDown : which == VKOS_MOUSE_RIGHT ? b.rightMouseDown : b.midMouseDown;
    if (e.down) {
      flag = 1;
    } else if (flag == 0) {
      continue;  // an up only goes to a button that saw the down
    }
    target = &b;
    break;
  }
  vkEventMessage m;
  // A target without a handler in this slot gets no call, but a release still clears the flags
  // below.
  if (target != nullptr && target->handlers[slot] != kNoReference) {
    const vkBGPicButton& b = *target;
    m.kind = vkMessageKind::Button;
    m.action = ActionOf(e);
    m.id = vkObjectId{b.id, const_cast<void*>(b.handle)};
    m.x = b.x1;
    m.y = b.y1;
    // Inclusive size: x1 = 10 and x2 = 19 give a width of 10.
    m.width = b.x2 - b.x1 + 1;
    m.height = b.y2 - b.y1 + 1;
    m.displayId = d->id;
    m.handler = b.handlers[slot];
    m.userData = b.userData;
    if (b.kind == kLayerButton && b.layer != nullptr) {
      m.layerButton = true;
      if (const vkLayerEventServices* layers = events.layerServices) {
        if (layers->layerIndex) m.layerIndex = layers->layerIndex(b.layer);
        if (layers->layerName) m.layerName = layers->layerName(b.layer);
      }
    }
  }
  // Any release clears that mouse button's flag on every button, whether or not a handler runs, so
  // a press released elsewhere leaves no button held.
  if (!e.down) {
    for (vkBGPicButton& b : buttons) {
      uint32_t& flag = which == VKOS_MOUSE_LEFT ? b.mouseDown : which == VKOS_MOUSE_RIGHT ? b.rightMouseDown : b.midMouseDown;
      flag = 0;
    }
  }
  if (m.handler == kNoReference) return 0;
  // Read after the clearing, so on a release the target's flag for that mouse button is already 0
  // in the message.
  m.down = {target->mouseDown, target->rightMouseDown, target->midMouseDown};
  *called = true;
  return CallEventHandler(L, m, out);
}

// Mouse buttons go to the picture's buttons. Keys and window events go to the display's own slots,
// with the data their kind needs copied from the display or the event.
int DispatchEventHandler(vkState* L, vkEventState& events, vkDispatchOutcome* out, bool* called) {
  vkEventInfo& e = events.dispatch.event;
  vkEventDisplay* d = FindDisplay(events, e.display);
  if (d == nullptr) return 0;
  if (e.type == EVENT_LEFTMOUSE || e.type == EVENT_RIGHTMOUSE || e.type == EVENT_MIDMOUSE)
    return DispatchButtons(L, events, d, e, out, called);
  vkEventMessage m;
  m.id = d->id;
  m.action = ActionOf(e);
  const vkHandlerRef* slot = nullptr;
  if (e.type == EVENT_KEY) {
    // Keys use slot 0 for a press and slot 1 for a release.
    slot = &d->handlers[e.down ? kSlotKeyDown : kSlotKeyUp];
    m.kind = vkMessageKind::Key;
    m.key = KeyMessageText(e.further);
  } else {
    for (const vkTypeHandler& h : kTypeHandlers)
      if (h.type == e.type) {
        slot = &d->handlers[size_t(h.slot)];
        m.kind = h.kind;
      }
  }
  if (slot == nullptr || slot->function == kNoReference) return 0;  // dropped
  m.handler = slot->function;
  m.userData = slot->userData;
  switch (m.kind) {
    case vkMessageKind::Moved:
      m.x = d->x;
      m.y = d->y;
      break;
    case vkMessageKind::Resized:
      m.width = d->width;
      m.height = d->height;
      break;
    case vkMessageKind::ModeSwitch:
      m.mode = d->mode;
      break;
    case vkMessageKind::DropFile:
      m.x = e.x;
      m.y = e.y;
      // e refers to dispatch.event, so the payload leaves the stored event, and the message frees
      // it when it goes out of scope.
      m.files = std::move(e.payload);  // freed after the call
      break;
    default:
      break;
  }
  *called = true;
  return CallEventHandler(L, m, out);
}

// ---- Hover -------------------------------------------------------------------

constexpr size_t kSlotOver = 0, kSlotOut = 1;

// One OnMouseOver or OnMouseOut call with the button's box and pressed flags. Without a handler in
// the slot it returns 0 and leaves *called unset.
int HoverMessage(vkState* L, vkEventDisplay* d, const vkBGPicButton& b, bool over, vkDispatchOutcome* out,
                 bool* called) {
  const size_t slot = over ? kSlotOver : kSlotOut;
  if (b.handlers[slot] == kNoReference) return 0;
  vkEventMessage m;
  m.kind = vkMessageKind::Button;
  m.action = over ? "OnMouseOver" : "OnMouseOut";
  m.id = vkObjectId{b.id, const_cast<void*>(b.handle)};
  m.x = b.x1;
  m.y = b.y1;
  m.width = b.x2 - b.x1 + 1;
  m.height = b.y2 - b.y1 + 1;
  m.down = {b.mouseDown, b.rightMouseDown, b.midMouseDown};
  m.displayId = d->id;
  m.handler = b.handlers[slot];
  m.userData = b.userData;
  *called = true;
  return CallEventHandler(L, m, out);
}

// Sends at most one hover change per call. The shared displayCursor stays on a display until its
// scan finds nothing left to change.
int DispatchHover(vkState* L, vkEventState& events, vkDispatchOutcome* out, bool* called) {
  auto& cursor = events.dispatch.displayCursor;
  for (; cursor < events.displays.size(); cursor++) {
    vkEventDisplay* d = events.displays[cursor];
    if (d->input == nullptr || d->input->pointerMoved == 0) continue;
    if (d->picture == nullptr) {
      // A display without a picture has no buttons, so its movement is marked as handled.
      d->input->pointerMoved = 0;
      continue;
    }
    const int32_t x = PointerX(d), y = PointerY(d);
    auto& buttons = d->picture->buttons;
    // Each change is one message: the scan of this display goes on with the
    // next call until nothing changes.
    for (;;) {
      vkBGPicButton* pressed = nullptr;
      vkBGPicButton* hovered = nullptr;
      for (vkBGPicButton& b : buttons) {
        // pressed is the first button holding any mouse button; hovered is the first enabled
        // button under the pointer.
        if (!pressed && (b.mouseDown | b.rightMouseDown | b.midMouseDown) != 0) pressed = &b;
        if (!hovered && b.enabled != 0 && HitTestButton(events, b, x, y)) hovered = &b;
      }
      // While a button is held, only that button may change.
      if (pressed != nullptr && hovered != pressed) hovered = nullptr;
      vkBGPicButton* change = nullptr;
      bool over = false;
      // A button marked over that is no longer hovered is sent OnMouseOut first. The new button's
      // OnMouseOver comes only once no other button is marked over, so going from A to B sends A's
      // out before B's over.
      if (hovered != nullptr && hovered->over == 0) {
        for (vkBGPicButton& b : buttons)
          if (&b != hovered && b.over != 0 && (pressed == nullptr || &b == pressed)) {
            change = &b;
            break;
          }
        if (change == nullptr) change = hovered, over = true;
      } else {
        for (vkBGPicButton& b : buttons)
          if (&b != hovered && b.over != 0 && (pressed == nullptr || &b == pressed)) {
            change = &b;
            break;
          }
      }
      if (change == nullptr) break;
      // The flag is updated before the call, so a change without a handler is recorded and the
      // loop goes on to the next one in the same call.
      change->over = over ? 1 : 0;
      int code = HoverMessage(L, d, *change, over, out, called);
      // The cursor is not advanced, so the next call rescans this display for further changes.
      if (*called) return code;
    }
    // Cleared only when the display has no change left.
    d->input->pointerMoved = 0;
  }
  cursor = 0;
  return 0;
}

}  // namespace

// ---- Interface -----------------------------------------------------------------

int32_t KeyCodeOfName(const char* name, bool withModifiers) {
  // The first name that matches without regard to case wins; -1 when none matches.
  for (const vkKeyName& k : kKeyNames)
    if (strcasecmp(k.name, name) == 0) return k.code;
  if (withModifiers)
    for (const vkKeyName& k : kModifierNames)
      if (strcasecmp(k.name, name) == 0) return k.code;
  return -1;
}

// Codes not in the table become one character from the low byte; for example 0x141 gives "A".
std::string KeyMessageText(int32_t code) {
  if (code == kKeyEnter || code == kKeyReturn) return "\n";
  if (code == kKeySpace) return " ";
  if (code == kKeyTab) return "        ";
  for (const vkKeyName& k : kKeyNames)
    if (k.code == code) return k.name;
  return std::string(1, char(code & 0xFF));
}

int32_t PointerX(const vkEventDisplay* d) {
  // Returns 0 for a missing or closed display or one without input state.
  if (d == nullptr || !d->open || d->input == nullptr) return 0;
  return ToPicture(d->input->pointerX, d->offsetX, d->scaleX);
}

int32_t PointerY(const vkEventDisplay* d) {
  if (d == nullptr || !d->open || d->input == nullptr) return 0;
  return ToPicture(d->input->pointerY, d->offsetY, d->scaleY);
}

// Layer buttons ask the layer services, and without them they never hit. Other buttons use their
// inclusive box.
bool HitTestButton(const vkEventState& events, const vkBGPicButton& b, int32_t x, int32_t y) {
  if (b.kind == kLayerButton) {
    const vkLayerEventServices* layers = events.layerServices;
    if (b.layer == nullptr || layers == nullptr || layers->hitLayer == nullptr) return false;
    return layers->hitLayer(b.layer, x, y, b.pixelTest != 0, b.activeWhileHidden != 0);
  }
  return x >= b.x1 && x <= b.x2 && y >= b.y1 && y <= b.y2;
}

// A step machine kept in events.dispatch.step: Timers, Sound, Motion, Queue, DisplayHandler,
// EventHandler, Hover, End. Each call runs at most one handler and returns 0, the handler's error
// code, or -1 after a label jump. The next call resumes at the saved step.
int DispatchNextEvent(vkState* L, vkEventState& events, bool fromWhileMouseOn, vkDispatchOutcome* out) {
  *out = vkDispatchOutcome{};
  auto& step = events.dispatch.step;
  for (;;) {
    bool called = false;
    int code = 0;
    switch (step) {
      case vkDispatchStep::Start:
        // A round takes every timer that had fired when it began, once;
        // what fires meanwhile waits for the next round, after the sources
        // below had their turn.
        events.dispatch.timerRound = -1;
        step = vkDispatchStep::Timers;
        [[fallthrough]];
      case vkDispatchStep::Timers:
        code = DispatchTimers(L, events, out, &called);
        // The step stays at Timers while handlers run, so the next call takes the next fired timer
        // of the round.
        if (!called) step = vkDispatchStep::Sound;
        break;
      case vkDispatchStep::Sound:
        code = DispatchSound(L, events, out, &called);
        if (!called) step = vkDispatchStep::Motion;
        break;
      case vkDispatchStep::Motion:
        code = DispatchMotion(L, events, out, &called);
        if (!called) step = vkDispatchStep::Queue;
        break;
      case vkDispatchStep::Queue: {
        bool jumped = false;
        const bool took = TakeQueuedEvent(L, events, fromWhileMouseOn, &jumped);
        // JumpToLabel has already reset the dispatch state for a fresh round.
        if (jumped) return -1;
        step = took ? vkDispatchStep::DisplayHandler : vkDispatchStep::Hover;
        if (took) events.dispatch.tookEvent = true;
        break;
      }
      case vkDispatchStep::DisplayHandler:
        // Moved on before the call, so the next call hands the same event to DispatchEventHandler.
        step = vkDispatchStep::EventHandler;
        code = DispatchDisplayHandler(L, events, out, &called);
        break;
      case vkDispatchStep::EventHandler:
        code = DispatchEventHandler(L, events, out, &called);
        // Cleared whether or not a handler ran.
        events.dispatch.event = vkEventInfo{};  // a drop list goes with it
        // An event without a handler is dropped and lets the next queued
        // one through: a key's release must not cost the next key a round.
        step = called ? vkDispatchStep::Hover : vkDispatchStep::Queue;
        break;
      case vkDispatchStep::Hover:
        code = DispatchHover(L, events, out, &called);
        if (!called) step = vkDispatchStep::End;
        break;
      case vkDispatchStep::End:
        step = vkDispatchStep::Start;
        // A round that only dropped events goes round again: what is still
        // queued is pending, not nothing.
        if (events.dispatch.tookEvent) {
          events.dispatch.tookEvent = false;
          break;
        }
        return 0;
    }
    // Any error resets the round, the cursor and the taken event, so the next call starts over.
    if (code != 0) {
      step = vkDispatchStep::Start;
      events.dispatch.displayCursor = 0;
      events.dispatch.event = vkEventInfo{};
      events.dispatch.tookEvent = false;
      return code;
    }
    // A handler ran; the step is already set for where the next call continues.
    if (called) return 0;
  }
}

// Pushes one result table and returns 1, or returns an error code, or -1 after a label jump. When
// blocking, it keeps dispatching until a handler is triggered, and waits for platform events only
// at a round's start.
int RunEventDispatch(vkState* L, bool blocking) {
  // Refused while the pcall depth is nonzero.
  if (RuntimeAttrs(L).pcallDepth != 0) return kErrWrongUsage;
  vkEventState* events = EventStateOf(L);
  if (events == nullptr) return kErrWrongUsage;
  if (blocking && (events->current == nullptr || !events->current->open)) return kErrDisplayClosed;
  const int base = vmGetTop(L);
  vkDispatchOutcome outcome;
  for (;;) {
    const int code = DispatchNextEvent(L, *events, false, &outcome);
    if (code < 0) return -1;  // a label jump
    if (code > 0) return code;
    if (outcome.triggered || !blocking) break;
    // Mid-round, the remaining steps are dispatched without waiting.
    if (events->dispatch.step != vkDispatchStep::Start) continue;
    vkosWaitEvent();
    // A nonzero pump result ends the wait, and the result reports no handler triggered.
    if (vkosPumpEvents(L) != 0) break;
  }
  vmCheckStack(L, 8);
  if (!outcome.triggered && events->idleResult != kNoReference) {
    // The same table as below, made by copying the one made at start-up.
    vmGetRef(L, VK_REGISTRYINDEX, events->idleResult);
    vmPushTableCopy(L, -1);
    vmRemove(L, -2);
    return 1;
  }
  // The handler's results sit on the stack just above base, so base + 1 is the first of them.
  PushDispatchResult(L, *events, base + 1, outcome.triggered ? outcome.results : 0, outcome.triggered);
  return 1;
}

// The keys are registry references to the key values. "results" is a table indexed from 0 and is
// set only when there are results; "nresults" and "triggered" are numbers.
void PushDispatchResult(vkState* L, const vkEventState& events, int first, int results, bool triggered) {
  vmNewTableSized(L, 0, 2);  // "results", "nresults", "triggered"
  const int table = vmGetTop(L);
  const auto& keys = events.resultKeys;
  if (results > 0) {
    vmGetRef(L, VK_REGISTRYINDEX, keys[0]);
    vmNewTable(L);
    for (int i = 0; i < results; i++) {
      vmPushValue(L, first + i);
      vmRawSetI(L, -2, i);
    }
    vmRawSet(L, table);
  }
  vmGetRef(L, VK_REGISTRYINDEX, keys[1]);
  vmPushNumber(L, results);
  vmRawSet(L, table);
  vmGetRef(L, VK_REGISTRYINDEX, keys[2]);
  vmPushNumber(L, triggered ? 1 : 0);
  vmRawSet(L, table);
}

// Dispatches while the pointer stays inside the ONBUTTONOVER button that last jumped. It passes
// fromWhileMouseOn so hover labels are not matched again, and it restores the stack after each
// call. It returns -2 after a label jump, a handler's error code, or 0.
int32_t RunWhileMouseOn(vkState* L) {
  vkEventState* events = EventStateOf(L);
  if (events == nullptr) return 0;
  while (events->labelButton != nullptr) {
    const vkLabelEvent& r = *events->labelButton;
    const int32_t x = PointerX(events->current), y = PointerY(events->current);
    if (!Inside(r, x, y)) break;
    vkDispatchOutcome outcome;
    const int top = vmGetTop(L);
    const int code = DispatchNextEvent(L, *events, true, &outcome);
    vmSetTop(L, top);
    if (code < 0) return -2;
    if (code > 0) return code;
    if (outcome.triggered) break;
    // Waits only at a round's start; mid-round it pumps and goes straight on.
    if (events->dispatch.step == vkDispatchStep::Start) vkosWaitEvent();
    if (vkosPumpEvents(L) != 0) break;
  }
  return 0;
}
