// The deadline list of the script's timers. A handful of timers at most is
// usual, so a vector in adding order is searched straight through.
#include "platform/vkos_timers.h"

#include <algorithm>
#include <climits>

void vkTimerList::Add(int32_t kind, vkTimerKey id, int64_t periodMicros, int64_t now) {
  // The period is clamped to at least 1 microsecond, so MarkDue never divides by zero.
  const int64_t period = std::max<int64_t>(periodMicros, 1);
  // With now 1000 and period 500, an interval is due at 1000 at once, while a timeout is first due
  // at 1500.
  const int64_t deadline = kind == VKOS_TIMER_INTERVAL ? now : now + period;
  timers_.push_back(Timer{kind, id, period, deadline, 0, false});
}

bool vkTimerList::Remove(int32_t kind, vkTimerKey id) {
  auto it = std::find_if(timers_.begin(), timers_.end(),
                         [&](const Timer& t) { return t.kind == kind && t.id == id; });
  if (it == timers_.end()) return false;
  timers_.erase(it);
  return true;
}

bool vkTimerList::Change(vkTimerKey id, int64_t periodMicros, int64_t now) {
  for (Timer& t : timers_) {
    // Only interval timers change. The timer becomes due now, and a firing not yet taken is
    // dropped.
    if (t.kind != VKOS_TIMER_INTERVAL || !(t.id == id)) continue;
    t.period = std::max<int64_t>(periodMicros, 1);
    t.deadline = now;
    t.fired = false;
    return true;
  }
  return false;
}

bool vkTimerList::MarkDue(int64_t now) {
  bool any = false;
  for (Timer& t : timers_) {
    // A fired timeout is skipped until it is taken. An interval moves on. Deadline 1000, period
    // 300 and now 1700 give firedAt 1000 and a new deadline 1000 + (700 / 300 + 1) × 300 = 1900.
    if (t.deadline <= now && (!t.fired || t.kind == VKOS_TIMER_INTERVAL)) {
      if (!t.fired) {
        t.fired = true;
        t.firedAt = t.deadline;
      }
      // Periods that pass while a firing waits to be taken go with it.
      if (t.kind == VKOS_TIMER_INTERVAL) t.deadline += ((now - t.deadline) / t.period + 1) * t.period;
    }
    any = any || t.fired;
  }
  return any;
}

// Takes the fired timer with the earliest firedAt no later than dueBy. On equal times the earlier
// added timer wins, since only a strictly earlier time replaces it.
int32_t vkTimerList::TakeFired(vkTimerKey* id, int64_t dueBy) {
  auto first = timers_.end();
  for (auto it = timers_.begin(); it != timers_.end(); ++it)
    if (it->fired && it->firedAt <= dueBy && (first == timers_.end() || it->firedAt < first->firedAt)) first = it;
  if (first == timers_.end()) return VKOS_TIMER_NONE;
  const int32_t kind = first->kind;
  *id = first->id;
  // A taken timeout is removed from the list. A taken interval is re-armed at the deadline MarkDue
  // already advanced.
  if (kind == VKOS_TIMER_TIMEOUT)
    timers_.erase(first);
  else
    first->fired = false;
  return kind;
}

int64_t vkTimerList::NextDeadline() const {
  int64_t next = INT64_MAX;
  for (const Timer& t : timers_)
    if (!t.fired) next = std::min(next, t.deadline);
  return next;
}
