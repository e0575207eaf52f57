// The script's timers in the platform record, on the precise monotonic clock
// unless a test put its own clock in place. Waiting for events with a time
// limit is the platform's wait (eventwait.h); the limit is rounded up to
// whole milliseconds so that a wait never ends just before the deadline it
// waited for.
#include <SDL.h>
#include <time.h>

#include <new>

#include "base/errorcodes.h"
#include "platform/linux/eventwait.h"
#include "platform/linux/platform_state.h"
#include "platform/linux/vkos_timers_linux.h"
#include "platform/vkos_timers.h"

namespace {

int64_t RealClock() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

int64_t vkosTimerClock() { return gPlatform.clock.now ? gPlatform.clock.now() : RealClock(); }

bool WaitForEvent(int64_t timeoutMicros) {
  if (gPlatform.clock.waitForEvent) return gPlatform.clock.waitForEvent(timeoutMicros);
  return WaitForWindowEvent(timeoutMicros);
}

void vkosSetClock(const vkPlatformClock& clock) { gPlatform.clock = clock; }

int vkosTimerControl(int32_t op, vkTimerKey id, uint32_t milliseconds) {
  const int64_t period = int64_t{milliseconds} * 1000;
  try {
    switch (op) {
      case VKOS_TIMER_ADD_INTERVAL:
        gPlatform.timers.Add(VKOS_TIMER_INTERVAL, id, period, vkosTimerClock());
        break;
      case VKOS_TIMER_ADD_TIMEOUT:
        gPlatform.timers.Add(VKOS_TIMER_TIMEOUT, id, period, vkosTimerClock());
        break;
      case VKOS_TIMER_REMOVE_INTERVAL:
        gPlatform.timers.Remove(VKOS_TIMER_INTERVAL, id);
        break;
      case VKOS_TIMER_REMOVE_TIMEOUT:
        gPlatform.timers.Remove(VKOS_TIMER_TIMEOUT, id);
        break;
      case VKOS_TIMER_CHANGE_INTERVAL:
        gPlatform.timers.Change(id, period, vkosTimerClock());
        break;
      default:
        break;
    }
  } catch (const std::bad_alloc&) {
    return kErrOutOfMemory;
  }
  return 0;
}

int32_t vkosTakeFiredTimer(vkTimerKey* id, int64_t* roundStart) {
  if (gPlatform.timers.Count() == 0) return VKOS_TIMER_NONE;  // no clock read for nothing
  const int64_t now = vkosTimerClock();
  if (*roundStart < 0) *roundStart = now;
  gPlatform.timers.MarkDue(now);
  return gPlatform.timers.TakeFired(id, *roundStart);
}
