// Opening and closing the engine, threads and userdata.
#include "engine/state.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/errorcodes.h"
#include "engine/call.h"
#include "engine/errors.h"
#include "engine/function.h"
#include "engine/gc.h"
#include "engine/interpreter.h"
#include "engine/memory.h"
#include "engine/runstate.h"
#include "engine/strings.h"
#include "engine/table.h"

namespace {

// Their order is the order of g->tmname: openEngine interns entry i into tmname[i].
const char* const kEventNames[23] = {"__index", "__newindex", "__gc",  "__mode", "__eq",  "__add",
                                     "__sub",   "__mul",      "__div", "__divint", "__mod", "__lsh",
                                     "__rsh",   "__or",       "__and", "__xor", "__pow", "__unm",
                                     "__not",   "__lt",       "__le",  "__concat", "__call"};

// Returns 0 and does nothing else; openEngine installs it as g->panic.
int defaultPanic(vkState*) { return 0; }

// Every pointer starts null, so a failure before vmStackInit leaves stack null, which
// freeEverything checks before closing upvalues; both gates point at gVmNoHookGate rather than
// null.
void initThreadFields(vkState* L1) {
  L1->tt = VK_TTHREAD;
  L1->marked = 0;
  L1->next = nullptr;
  L1->top = L1->base = L1->stack = L1->stackLast = nullptr;
  L1->G = nullptr;
  L1->ci = L1->baseCi = L1->endCi = nullptr;
  L1->stacksize = 0;
  L1->sizeCi = 0;
  L1->nCcalls = 0;
  L1->hookMask = 0;
  L1->dispatchMask = 0;
  L1->allowHook = 1;
  L1->hookInit = 0;
  L1->baseHookCount = 0;
  L1->hookCount = 0;
  L1->hook = nullptr;
  L1->hookGate = &gVmNoHookGate;
  L1->pollGate = &gVmNoHookGate;
  vmSetNil(&L1->globals);
  L1->openupval = nullptr;
  L1->gclist = nullptr;
  L1->errorJump = nullptr;
  L1->errfunc = 0;
}

// Frees both arrays with the sizes they were made with; the sizes themselves are left as they
// were.
void freeStack(vkState* L, vkState* L1) {
  vmFreeArray(L, L1->baseCi, static_cast<size_t>(L1->sizeCi));
  vmFreeArray(L, L1->stack, static_cast<size_t>(L1->stacksize));
  L1->baseCi = nullptr;
  L1->stack = nullptr;
}

// Runs under vmRunProtected in vmNewState: an allocation failure raises kErrOutOfMemory out of the
// protected run, and vmNewState then calls freeEverything on what was made so far.
void openEngine(vkState* L, void*) {
  vkGlobalState* g = static_cast<vkGlobalState*>(vmRealloc(nullptr, nullptr, 0, sizeof(vkGlobalState)));
  if (!g) throw vkScriptError{kErrOutOfMemory};
  // Zeroing first leaves run, the string hash, buff and both object lists null, which is what
  // freeEverything finds if opening stops early.
  std::memset(static_cast<void*>(g), 0, sizeof(vkGlobalState));
  L->G = g;
  // g is raw memory, but vkEngineRun holds vectors and a unique_ptr, so it needs its constructor
  // and is made with new.
  g->run = new (std::nothrow) vkEngineRun;
  if (!g->run) throw vkScriptError{kErrOutOfMemory};
  g->mainthread = L;
  g->GCthreshold = 0;
  g->panic = defaultPanic;
  vmSetNil(&g->registry);
  vmSetNil(&g->defaultMeta);
  vmSetNil(&g->dummynode.key);
  vmSetNil(&g->dummynode.val);
  g->dummynode.next = nullptr;
  // The count starts with the two records themselves; the last step sets the threshold to four
  // times what opening used.
  g->nblocks = sizeof(vkState) + sizeof(vkGlobalState);
  // Only the exact text "1" turns stress mode on, as only "reference" selects the reference loop
  // below.
  const char* stress = std::getenv("VK_GC_STRESS");
  g->gcStress = stress && std::strcmp(stress, "1") == 0;
  const char* loop = std::getenv("VK_ENGINE_LOOP");
  g->run->referenceLoop = loop && std::strcmp(loop, "reference") == 0;
  vmStackInit(L, L);
  // The default metatable is its own metatable.
  vkTable* meta = vmTableNew(L, 0, 0);
  meta->metatable = meta;
  vmSetTable(&g->defaultMeta, meta);
  vmSetTable(&L->globals, vmTableNew(L, 0, 4));
  vmSetTable(&g->registry, vmTableNew(L, 4, 4));
  // linkString indexes the table with size - 1, so it must exist with a power-of-two size before
  // the first string is interned.
  vmResizeStringTable(L, 32);
  for (int i = 0; i < 23; i++) {
    g->tmname[i] = vmNewCString(L, kEventNames[i]);
    g->tmname[i]->marked |= VK_MARK_FIXED;
  }
  vmNewCString(L, "not enough memory")->marked |= VK_MARK_FIXED;
  g->GCthreshold = 4 * g->nblocks;
}

// Frees L even when G is null, which is the case when openEngine failed before allocating g.
void freeEverything(vkState* L) {
  vkGlobalState* g = L->G;
  if (g) {
    if (L->stack) vmCloseUpvalues(L, L->stack);
    // Sweeping repeats while either object list still holds an object.
    do vmSweep(L, true);
    while (g->rootgc || g->rootudata);
    vmFreeSpareTables(g);
    vmFreeArray(L, g->strt.hash, g->strt.size);
    vmRealloc(L, g->buff, g->buffsize, 0);
    freeStack(L, L);
    if (g->run) {
      for (vkGCObject* v = g->run->spareViews; v;) {
        vkGCObject* next = v->next;
        std::free(v);
        v = next;
      }
      // The thread's current error record must not be left pointing at the record about to be
      // deleted.
      if (&ErrorInfo() == &g->run->errors) SetCurrentErrorInfo(nullptr);
      delete g->run;
    }
    std::free(g);
  }
  std::free(L);
}

// Adapts vmCallAllFinalizers to the function type vmRunProtected takes.
void callFinalizers(vkState* L, void*) { vmCallAllFinalizers(L); }

}  // namespace

// Both arrays are allocated through L's accounting; with 45 slots and kStackExtra 6, stackLast is
// slot 39.
void vmStackInit(vkState* L1, vkState* L) {
  L1->baseCi = vmNewArray<vkCallInfo>(L, kBasicCiSize);
  L1->ci = L1->baseCi;
  L1->sizeCi = kBasicCiSize;
  L1->endCi = L1->baseCi + kBasicCiSize - 1;
  L1->stack = vmNewArray<vkValue>(L, kBasicStackSize);
  L1->stacksize = kBasicStackSize;
  for (int i = 0; i < kBasicStackSize; i++) vmSetNil(&L1->stack[i]);
  L1->stackLast = L1->stack + kBasicStackSize - kStackExtra;
  // Slot 0 stays nil; the base record is a command frame from slot 1 with kMinCommandStack free
  // slots, up to slot 21, under stackLast.
  L1->top = L1->stack + 1;
  vkCallInfo* ci = L1->ci;
  ci->func = nullptr;
  ci->base = L1->top;
  ci->top = ci->base + kMinCommandStack;
  ci->state = VK_CI_C | VK_CI_HOLDSNOTHING;
  ci->savedpc = nullptr;
  ci->tracedpc = nullptr;
  ci->tailcalls = 0;
  L1->base = ci->base;
}

// Null when even the thread record cannot be allocated or opening fails.
vkState* vmNewState() {
  vkState* L = static_cast<vkState*>(vmRealloc(nullptr, nullptr, 0, sizeof(vkState)));
  if (!L) return nullptr;
  initThreadFields(L);
  if (vmRunProtected(L, openEngine, nullptr) != 0) {
    freeEverything(L);
    return nullptr;
  }
  // The newest engine's record is current until another one runs.
  SetCurrentErrorInfo(&L->G->run->errors);
  return L;
}

vkEngineRun& EngineRun(vkState* L) { return *L->G->run; }

// SetCurrentErrorInfo returns the record it replaces, which the destructor puts back.
vkCurrentErrorScope::vkCurrentErrorScope(vkState* L) : previous_(SetCurrentErrorInfo(&L->G->run->errors)) {}

namespace {

// The part of closing that scripts and files see: every pending finaliser
// runs. Returns the main thread.
vkState* runPendingFinalizers(vkState* L) {
  // Whatever thread is passed, finalisers run on the main thread.
  L = L->G->mainthread;
  vmCloseUpvalues(L, L->stack);
  vmSeparateUserdata(L, true);
  L->errfunc = 0;
  // The hook is removed, so no hook runs during the finalisers.
  vmSetHook(L, nullptr, 0, 0);
  // Each time the protected run ends with an error, the stack and call records are reset to the
  // base frame and it runs again, until one run ends without an error.
  do {
    L->ci = L->baseCi;
    L->base = L->top = L->ci->base;
    L->nCcalls = 0;
  } while (vmRunProtected(L, callFinalizers, nullptr) != 0);
  return L;
}

}  // namespace

void vmCloseState(vkState* L) { freeEverything(runPendingFinalizers(L)); }

// The memory is freed only in sanitizer builds or in the collector's stress mode.
void vmCloseStateAtExit(vkState* L) {
  L = runPendingFinalizers(L);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr bool kLeaksChecked = true;
#else
  constexpr bool kLeaksChecked = false;
#endif
  if (kLeaksChecked || L->G->gcStress) freeEverything(L);
}

// Linked at the head of rootgc, the collector's object list, before its stack is made; it shares
// L's globals value.
vkState* vmNewThread(vkState* L) {
  vkState* L1 = static_cast<vkState*>(vmRealloc(L, nullptr, 0, sizeof(vkState)));
  initThreadFields(L1);
  L1->G = L->G;
  L1->next = L->G->rootgc;
  L->G->rootgc = L1;
  vmStackInit(L1, L);
  L1->globals = L->globals;
  return L1;
}

// Open upvalues are closed before the stack they point into is freed.
void vmFreeThread(vkState* L, vkState* L1) {
  if (L1->stack) vmCloseUpvalues(L1, L1->stack);
  freeStack(L, L1);
  vmRealloc(L, L1, sizeof(vkState), 0);
}

vkUserdata* vmNewUserdata(vkState* L, size_t size) {
  // Keeps sizeof(vkUserdata) + size within 0xFFFFFFFC, so the request cannot wrap and len fits in
  // 32 bits.
  if (size > 0xFFFFFFFCu - sizeof(vkUserdata)) vmRaiseError(L, kErrOutOfMemory);
  vkUserdata* u = static_cast<vkUserdata*>(vmRealloc(L, nullptr, 0, sizeof(vkUserdata) + size));
  u->tt = VK_TUSERDATA;
  u->marked = VK_MARK_NOTFINAL;
  u->len = static_cast<uint32_t>(size);
  u->metatable = vmTab(&L->G->defaultMeta);
  // New userdata go at the head of rootudata, apart from the other objects on rootgc.
  u->next = L->G->rootudata;
  L->G->rootudata = u;
  return u;
}
