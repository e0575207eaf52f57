// The event dispatcher's costs: CheckEvent with nothing pending (beside
// SDL_PollEvent on an empty queue, its peer in the same process), WaitEvent
// delivering timer callbacks (a test clock that jumps to each deadline, so no
// time is slept), and what one CheckEvent per 1,000 instructions adds to a
// script loop (the same loop without it runs beside it, and the loop calling
// a command that only makes CheckEvent's result table, its floor). The
// percentages added are printed at the end (medians of the repetitions when
// --benchmark_repetitions asks for several).
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/bytecode.h"
#include "engine/state.h"
#include "engine/vmapi.h"
#include "platform/eventqueue.h"
#include "platform/vkos.h"
#include "platform/vkos_timers.h"
#include "runtime/context.h"
#include "runtime/eventlib.h"
#include "runtime/eventstate.h"
#include "support/runfigures.h"
#include "tools/vkasm/vkasm.h"

namespace {

int64_t gFakeNow = 0;
int64_t FakeNow() { return gFakeNow; }
bool FakeWait(int64_t timeout) {
  if (timeout < 0) return true;
  gFakeNow += timeout;
  return false;
}

// An engine with the event library, one open display and the platform on a
// test clock.
struct Engine {
  std::unique_ptr<vkProgramContext> context = std::make_unique<vkProgramContext>();
  vkEventDisplay display;
  vkState* L = nullptr;
  bool ok = false;
  Engine() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    vkosSetClock(vkPlatformClock{FakeNow, FakeWait});
    if (vkosInit() != 0) return;
    L = vmNewState();
    AttachProgramContext(L, context.get());
    vmPushValue(L, VK_GLOBALSINDEX);
    ok = OpenEventLibrary(L) == 0;
    vmSetTop(L, 0);
    display.open = true;
    AttachEventDisplay(L, &display);
    SetCurrentEventDisplay(L, &display);
  }
  ~Engine() {
    if (L) {
      FreeAllEventObjects(L);
      vmCloseState(L);
    }
    vkosExit();
    vkosSetClock(vkPlatformClock{});
  }
  int Call(const char* command) {
    vmPushString(L, command);
    vmGetTable(L, VK_GLOBALSINDEX);
    const int code = vmPCall(L, 0, 0, 0);
    vmSetTop(L, 0);
    return code;
  }
};

int Nothing(vkState*) { return 0; }

void BM_CheckEventNothingPending(benchmark::State& state) {
  Engine e;
  if (!e.ok) return state.SkipWithError("no engine");
  for (auto _ : state) benchmark::DoNotOptimize(e.Call("checkevent"));
}
BENCHMARK(BM_CheckEventNothingPending);

void BM_SDLPollEventNothingPending(benchmark::State& state) {
  Engine e;
  if (!e.ok) return state.SkipWithError("no engine");
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
  }
  for (auto _ : state) benchmark::DoNotOptimize(SDL_PollEvent(&event));
}
BENCHMARK(BM_SDLPollEventNothingPending);

// One interval of 1 ms; every WaitEvent sleeps (on the test clock) until it
// is due and calls its handler.
void BM_WaitEventTimerCallbacks(benchmark::State& state) {
  Engine e;
  if (!e.ok) return state.SkipWithError("no engine");
  vmPushString(e.L, "setinterval");
  vmGetTable(e.L, VK_GLOBALSINDEX);
  vmPushNumber(e.L, 1);
  vmPushCClosure(e.L, Nothing, 0);
  vmPushNumber(e.L, 1);
  if (vmPCall(e.L, 3, 0, 0) != 0) return state.SkipWithError("no interval");
  for (auto _ : state)
    if (e.Call("waitevent") != 0) return state.SkipWithError("WaitEvent failed");
}
BENCHMARK(BM_WaitEventTimerCallbacks)->Iterations(100000);

// What CheckEvent gives back when nothing is pending, made alone: a new
// table with "nresults" and "triggered" 0. The loop calling it instead shows
// the floor of what CheckEvent can add.
int ResultTableOnly(vkState* L) {
  vmNewTableSized(L, 0, 2);
  for (const char* key : {"nresults", "triggered"}) {
    vmPushString(L, key);
    vmPushNumber(L, 0);
    vmRawSet(L, -3);
  }
  return 1;
}

// A loop of 1,000 instructions per round; with a [command], one of them
// calls it.
std::string LoopListing(const char* command) {
  std::string text = "  LOADK 0 #0\n  LOADK 2 #0\ntop:\n";
  const int body = command ? 995 : 997;  // the call takes two, the loop three
  for (int i = 0; i < body; i++) text += "  ADD 2 2 #1\n";
  if (command) text += std::string("  GETGLOBAL 3 \"") + command + "\"\n  CALL 3 1 1\n";
  text += "  ADD 0 0 #1\n  LT 1 0 #100\n  JMP top\n  RETURN 0 1\n";
  return text;
}

void ScriptLoop(benchmark::State& state, const char* command) {
  Engine e;
  if (!e.ok) return state.SkipWithError("no engine");
  vmPushString(e.L, "resulttableonly");
  vmPushCClosure(e.L, ResultTableOnly, 0);
  vmSetTable(e.L, VK_GLOBALSINDEX);
  const std::vector<uint8_t> bytes = vkasm::Assemble(LoopListing(command), "loop.vkasm");
  if (vmLoadBuffer(e.L, bytes.data(), bytes.size(), "loop") != 0) return state.SkipWithError("no chunk");
  for (auto _ : state) {
    vmPushValue(e.L, 1);
    if (vmPCall(e.L, 0, 0, 0) != 0) return state.SkipWithError("the loop failed");
  }
  state.SetItemsProcessed(state.iterations() * 100 * 1000);  // instructions
}
void BM_ScriptLoop(benchmark::State& state) { ScriptLoop(state, nullptr); }
void BM_ScriptLoopCheckingEvents(benchmark::State& state) { ScriptLoop(state, "checkevent"); }
void BM_ScriptLoopMakingResultTables(benchmark::State& state) { ScriptLoop(state, "resulttableonly"); }
BENCHMARK(BM_ScriptLoop);
BENCHMARK(BM_ScriptLoopCheckingEvents);
BENCHMARK(BM_ScriptLoopMakingResultTables);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RunFigures figures;
  benchmark::RunSpecifiedBenchmarks(&figures);
  auto& t = figures.cpuTime;  // the machine may be shared
  if (t.count("BM_CheckEventNothingPending") && t.count("BM_SDLPollEventNothingPending"))
    std::printf("CheckEvent with nothing pending: %.2fx SDL_PollEvent's time\n",
                t["BM_CheckEventNothingPending"] / t["BM_SDLPollEventNothingPending"]);
  if (t.count("BM_ScriptLoop"))
    for (const char* k : {"BM_ScriptLoopCheckingEvents", "BM_ScriptLoopMakingResultTables"})
      if (t.count(k)) std::printf("%s: %+.1f%% over the loop alone\n", k, 100.0 * (t[k] / t["BM_ScriptLoop"] - 1));
  benchmark::Shutdown();
  return 0;
}
