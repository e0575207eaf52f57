// The one delayed call of vkosCallAfter. A one-shot timer of the kernel
// signals the thread that made the call when its deadline comes; the signal's
// handler only opens the pump's gate, and the pump runs the hook on that
// thread. No thread waits for it: most runs end before the deadline, and a
// timer costs them a few system calls where a thread costs its start and end.
#pragma once

#include <time.h>

#include <atomic>
#include <chrono>

struct vkState;

using vkCallAfterHook = void (*)(vkState* L);

// Read and written on the thread that makes the calls, but for the two flags
// that the timer's signal handler sets (and the pump's ticker reads).
struct vkCallAfter {
  vkCallAfterHook hook = nullptr;   // the call waiting or due; null none
  std::chrono::steady_clock::time_point deadline;
  timer_t timer{};                  // signals the calling thread at the deadline
  bool timerMade = false;           // [timer] exists (from the first call until the stop)
  std::atomic<bool> anyDue{false};  // the timer fired: the pump looks at the call
  std::atomic<bool> wakeWanted{false};  // fired while SDL ran: a wait for events is to end

  ~vkCallAfter();
};

// The hook whose time came, taken so that it runs once; null when none.
vkCallAfterHook TakeDueCallAfter(vkCallAfter& call);

// Forgets the call and deletes its timer.
void StopCallAfter(vkCallAfter& call);

// True once when a call fell due while SDL ran: the pump's ticker then
// queues the wake-up event that ends a wait for events. Any thread.
bool TakeCallAfterWake(vkCallAfter& call);
