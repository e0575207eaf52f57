// The wait for window-system events. SDL's own wait, once a window is
// open, has a wake-up sent to one of the program's windows over a second
// connection to the X server for every event that arrives during the wait,
// also on the main thread itself. When the program then destroys that
// window before the server took the wake-up, the server reports an error
// for it, and SDL's quit ends the program with status 1 when it closes that
// connection. So on X11 the platform waits itself: on the display
// connection and on a wake-up of its own, which every event queued from
// another thread sets off through the event watch.
#pragma once

#include <cstdint>

// Waits until an event is queued, another thread wakes the wait, or
// [timeoutMicros] passed (-1: no limit); true when an event is there or the
// wait was woken.
bool WaitForWindowEvent(int64_t timeoutMicros);

// Ends a wait that is blocked; safe from any thread.
void WakeWindowEventWait();
