// The system library's stopwatches: StartTimer and the commands that read,
// pause, resume, reset, stop and wait for them. The stopwatches live in the
// program context's object list and are found by number or handle.
#include "runtime/systemcommands.h"

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/numconv.h"
#include "engine/argcheck.h"
#include "engine/attributes.h"
#include "engine/commandargs.h"
#include "engine/errormessages.h"
#include "engine/errors.h"
#include "engine/libraries.h"
#include "engine/runstate.h"
#include "engine/vmapi.h"
#include "platform/vkos_events.h"
#include "platform/vkos_time.h"
#include "runtime/context.h"
#include "runtime/systemlib.h"

namespace systemlib {

namespace {

int64_t ElapsedMillis(const vkStopwatch& w) {
  if (w.paused) return vkosTimeMillis(w.offset);
  vkTimeValue now;
  vkosGetTimeValue(&now);
  vkosSubTimeValue(&now, &w.start);
  vkosAddTimeValue(&now, &w.offset);
  return vkosTimeMillis(now);
}

vkTimeValue FromMillis(int64_t ms) {
  if (ms < 0) ms = 0;
  return vkTimeValue{uint32_t(ms / 1000), uint32_t(ms % 1000 * 1000)};
}

// The prologue of the commands on one stopwatch: checks that [minArgs] to
// [maxArgs] arguments were given, finds the stopwatch of argument 1 and
// returns what [body] returns for it, or the not-found error (1181 for a
// number no timer has, 1041 for a handle).
template <typename Body>
int WithStopwatch(vkState* L, int minArgs, int maxArgs, Body body) {
  CheckArgCount(L, minArgs, maxArgs);
  vkStopwatch* w = nullptr;
  if (vkErrorCode rc = ProgramContext(L).stopwatches.Find(CheckObjectId(L, 1), &w)) return rc;
  return body(*w);
}

void Restart(vkStopwatch& w, int64_t fromMillis) {
  vkosGetTimeValue(&w.start);
  w.offset = FromMillis(fromMillis);
  w.paused = 0;
}

}  // namespace

int cmdStartTimer(vkState* L) {
  CheckArgCount(L, 1, 1);
  const vkIdRequest request = OptObjectId(L, 1);
  auto& list = ProgramContext(L).stopwatches;
  if (!request.automatic) {
    if (vkStopwatch* w = list.Lookup(vkObjectId{request.number, nullptr})) {
      Restart(*w, 0);
      return 0;
    }
  }
  vkStopwatch& w = list.Add(request, vkStopwatch{});
  Restart(w, 0);
  if (!request.automatic) return 0;
  vmPushLightUserdata(L, w.id.handle);
  return 1;
}

int cmdGetTimer(vkState* L) {
  return WithStopwatch(L, 1, 1, [&](vkStopwatch& w) {
    vmPushNumber(L, double(ElapsedMillis(w)));
    return 1;
  });
}

int cmdPauseTimer(vkState* L) {
  return WithStopwatch(L, 1, 1, [&](vkStopwatch& w) {
    if (w.paused == 0) {
      w.offset = FromMillis(ElapsedMillis(w));
      w.paused = 1;
    }
    return 0;
  });
}

int cmdResumeTimer(vkState* L) {
  return WithStopwatch(L, 1, 1, [&](vkStopwatch& w) {
    if (w.paused != 0) {
      vkosGetTimeValue(&w.start);
      w.paused = 0;
    }
    return 0;
  });
}

int cmdResetTimer(vkState* L) {
  return WithStopwatch(L, 1, 2, [&](vkStopwatch& w) {
    Restart(w, OptIntArg(L, 2, 0));
    return 0;
  });
}

int cmdStopTimer(vkState* L) {
  return WithStopwatch(L, 1, 1, [&](vkStopwatch& w) {
    ProgramContext(L).stopwatches.Remove(&w);
    return 0;
  });
}

int cmdWaitTimer(vkState* L) {
  return WithStopwatch(L, 2, 3, [&](vkStopwatch& w) {
    const int32_t ms = IntArg(L, 2);
    const bool reset = OptIntArg(L, 3, 1) != 0;
    if (w.paused != 0) return kErrWrongUsage;
    const int64_t left = ms - ElapsedMillis(w);
    if (left > 0) vkosWaitMillis(L, int32_t(left));
    if (reset) Restart(w, 0);
    return 0;
  });
}

}  // namespace systemlib

void FreeAllStopwatches(vkState* L) {
  ProgramContext(L).stopwatches.Clear();
}
