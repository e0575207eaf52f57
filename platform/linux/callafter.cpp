// The delayed call behind vkosCallAfter: a POSIX timer on the monotonic clock
// sends a real-time signal to the calling thread alone. The handler marks the
// call due and opens the pump's gate as a queued event would, so that the next
// line of the script runs the pump in full; it is restarted system calls'
// only interruption. A wait for events ends through the pump's ticker, which
// queues the wake-up event that a handler may not queue itself.
#include "platform/linux/callafter.h"

#include <signal.h>
#include <unistd.h>

#include <utility>

#include "platform/linux/platform_state.h"
#include "platform/vkos_events.h"

namespace {

int CallAfterSignal() { return SIGRTMIN + 4; }

// Runs on the calling thread, between any two of its instructions: atomic
// stores only.
void NoteCallDue(int, siginfo_t* info, void*) {
  auto* call = static_cast<vkCallAfter*>(info->si_value.sival_ptr);
  if (call == nullptr) return;
  call->anyDue.store(true, std::memory_order_release);
  if (gPlatform.sdl) call->wakeWanted.store(true);
  gPlatform.signals.eventsMayBeQueued.store(1);
  gPlatform.signals.gate.store(1);
}

// Makes the timer that signals this thread, the handler installed first.
bool MakeTimer(vkCallAfter& call) {
  struct sigaction action {};
  action.sa_sigaction = NoteCallDue;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  if (sigaction(CallAfterSignal(), &action, nullptr) != 0) return false;
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = CallAfterSignal();
  event.sigev_value.sival_ptr = &call;
  event._sigev_un._tid = gettid();  // glibc names no accessor for it
  call.timerMade = timer_create(CLOCK_MONOTONIC, &event, &call.timer) == 0;
  return call.timerMade;
}

// Sets the timer off once after [ms] (at once for 0 or less); a zero time
// would disarm it instead.
void Arm(vkCallAfter& call, int32_t ms) {
  itimerspec when{};
  if (ms > 0) {
    when.it_value.tv_sec = ms / 1000;
    when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
  } else {
    when.it_value.tv_nsec = 1;
  }
  timer_settime(call.timer, 0, &when, nullptr);
}

void Disarm(vkCallAfter& call) {
  if (!call.timerMade) return;
  const itimerspec never{};
  timer_settime(call.timer, 0, &never, nullptr);
}

}  // namespace

vkCallAfterHook TakeDueCallAfter(vkCallAfter& call) {
  // Without a timer (none could be made) the pump watches the clock itself.
  if (!call.anyDue.load(std::memory_order_acquire) && (call.timerMade || call.hook == nullptr)) return nullptr;
  call.anyDue.store(false, std::memory_order_relaxed);
  // A signal of a timer replaced just as it fired comes early for the call
  // in force, whose own is still to come.
  if (call.hook == nullptr || std::chrono::steady_clock::now() < call.deadline) return nullptr;
  return std::exchange(call.hook, nullptr);
}

bool TakeCallAfterWake(vkCallAfter& call) { return call.wakeWanted.load() && call.wakeWanted.exchange(false); }

vkCallAfter::~vkCallAfter() { StopCallAfter(*this); }

void StopCallAfter(vkCallAfter& call) {
  // A signal sent before the deletion arrives by its return, before the flags
  // are cleared.
  if (call.timerMade) timer_delete(call.timer);
  call.timerMade = false;
  call.hook = nullptr;
  call.anyDue.store(false);
  call.wakeWanted.store(false);
}

void vkosCallAfter(int32_t ms, void (*hook)(vkState* L)) {
  vkCallAfter& call = *gPlatform.callAfter;
  Disarm(call);
  call.hook = hook;
  call.anyDue.store(false);
  call.wakeWanted.store(false);
  if (hook == nullptr) return;
  call.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
  if (call.timerMade || MakeTimer(call)) Arm(call, ms);
}
