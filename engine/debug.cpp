// Call levels, their descriptions and their locals, read from the call-info
// records of a thread.
#include "engine/debug.h"

#include <cstring>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "engine/errors.h"
#include "engine/function.h"
#include "engine/opcodes.h"
#include "engine/strings.h"
#include "engine/table.h"
#include "engine/varnames.h"

// Walks down one record per level, starting at the running record. Leaving a script record also
// uses up its tailcalls count, because those frames were replaced. Reaching baseCi fails the call,
// since the base record is no level. Example: from record 3 with tailcalls 2, level 1 becomes
// 1-1-2 = -2 and ci becomes 2. A level below zero falls inside the lost calls, so privateIndex 0
// marks it as a tail-call level.
int vmGetStack(vkState* L, int level, vkDebugInfo* ar) {
  if (level < 0) return 0;
  vkCallInfo* ci = L->ci;
  for (; level > 0 && ci > L->baseCi; ci--) {
    level--;
    if (vmCiIsScript(ci)) level -= ci->tailcalls;  // calls lost to tail calls
  }
  if (level > 0 || ci == L->baseCi) return 0;
  ar->privateIndex = level < 0 ? 0 : static_cast<int>(ci - L->baseCi);
  return 1;
}

namespace {

// The saved pc points one past the running instruction, hence the -1 to get its index in the code.
int currentPc(const vkCallInfo* ci) {
  return static_cast<int>(vmSavedPc(ci) - vmCiFunc(ci)->p->code) - 1;
}

void describeFunction(vkDebugInfo* ar, const vkClosure* cl) {
  if (cl->isC) {
    ar->source = "=[C]";
    ar->linedefined = -1;
    ar->what = "C";
  } else {
    ar->source = cl->p->source ? vmStringText(nullptr, cl->p->source) : "=?";
    ar->linedefined = cl->p->lineDefined;
    ar->what = cl->p->lineDefined == 0 ? "main" : "Vellumark";
  }
  vmChunkId(ar->shortSrc, ar->source, sizeof ar->shortSrc);
}

// The name a global holds [f] under: the hash part is searched from its last
// node to its first.
const char* globalNameOf(vkState* L, const vkValue* f) {
  if (!vmIsTableT(&L->globals)) return nullptr;
  vkTable* g = vmTab(&L->globals);
  for (int i = vmTableNodeCount(g) - 1; i >= 0; i--) {
    const vkNode* n = &g->node[i];
    if (vmIsStringT(&n->key) && vmRawEqualObj(&n->val, f)) return vmStringText(nullptr, vmStr(&n->key));
  }
  return nullptr;
}

// The name of the level of [ci] as its caller called it.
void levelName(vkState* L, vkCallInfo* ci, const vkValue* f, vkDebugInfo* ar) {
  ar->name = nullptr;
  ar->namewhat = "";
  // The caller's call site is used only when this level was not reached through tail calls and the
  // caller is a script record above the base. Otherwise the global search below is the only source
  // of a name.
  if (ci && ci->tailcalls == 0 && ci - 1 > L->baseCi && vmCiIsScript(ci - 1)) {
    vkCallInfo* caller = ci - 1;
    // The caller's current instruction is the CALL or TAILCALL that entered this level; its A
    // register held the function, and vmGetObjectName names it.
    uint32_t i = vmCiFunc(caller)->p->code[currentPc(caller)];
    if (vmOpcode(i) == OP_CALL || vmOpcode(i) == OP_TAILCALL) {
      const char* kind = "";
      const char* name = vmGetObjectName(L, caller, vmArgA(i), &kind);
      if (name) {
        ar->name = name;
        ar->namewhat = kind;
        return;
      }
    }
  }
  if (const char* name = globalNameOf(L, f)) {
    ar->name = name;
    ar->namewhat = "global";
  }
}

}  // namespace

// The function comes from one of three sources. A leading '>' pops it from the stack top, raising
// kErrFunctionExpected with error number 1 if it is not a function. A nonzero privateIndex picks a
// call record. privateIndex 0 is a tail-call level, which has no function. An unknown letter makes
// the result 0, but the letters after it are still filled.
int vmGetInfo(vkState* L, const char* what, vkDebugInfo* ar) {
  vkValue f;
  vkCallInfo* ci = nullptr;
  bool tail = false;
  if (*what == '>') {
    f = L->top[-1];
    if (!vmIsFunctionT(&f)) {
      SetErrorNumber(1);
      vmRaiseError(L, kErrFunctionExpected);
    }
    // The pop happens only after the check, so a failed check leaves the stack as it was.
    L->top--;
    what++;
  } else if (ar->privateIndex != 0) {
    ci = L->baseCi + ar->privateIndex;
    vmSetClosure(&f, vmCiFunc(ci));
  } else {
    tail = true;
    vmSetNil(&f);
  }
  int status = 1;
  for (; *what; what++) {
    switch (*what) {
      case 'S':
        if (tail) {
          ar->source = "=(tail call)";
          ar->linedefined = -1;
          ar->what = "tail";
          vmChunkId(ar->shortSrc, ar->source, sizeof ar->shortSrc);
        } else {
          describeFunction(ar, vmCl(&f));
        }
        break;
      // A function popped with '>' or a tail-call level has no record, so it gets line -1.
      case 'l': ar->currentline = ci ? vmCurrentLine(L, ci) : -1; break;
      case 'u': ar->nups = tail ? 0 : vmCl(&f)->nupvalues; break;
      case 'n':
        if (tail) {
          ar->name = "";
          ar->namewhat = "";
        } else {
          levelName(L, ci, &f, ar);
        }
        break;
      // For a tail-call level this pushes nil.
      case 'f':
        vmEnsureStack(L, 1);
        *L->top++ = f;
        break;
      default: status = 0; break;
    }
  }
  return status;
}

namespace {
// The call record of a script level, or NULL.
vkCallInfo* scriptLevel(vkState* L, const vkDebugInfo* ar) {
  // Index 0 is the tail-call level and holds no record.
  if (ar->privateIndex <= 0) return nullptr;
  vkCallInfo* ci = L->baseCi + ar->privateIndex;
  // A record above the current one (a stale level) or a command record gives NULL.
  return ci <= L->ci && vmCiIsScript(ci) ? ci : nullptr;
}
}  // namespace

// Local n is counted from 1 among the locals active at the level's current pc. Its value lives in
// frame slot n-1 and is pushed only when the name exists.
const char* vmGetLocal(vkState* L, const vkDebugInfo* ar, int n) {
  vkCallInfo* ci = scriptLevel(L, ar);
  if (!ci) return nullptr;
  const char* name = vmGetLocalName(vmCiFunc(ci)->p, n, currentPc(ci));
  if (name) {
    vmEnsureStack(L, 1);
    *L->top++ = ci->base[n - 1];
  }
  return name;
}

const char* vmSetLocal(vkState* L, const vkDebugInfo* ar, int n) {
  vkCallInfo* ci = scriptLevel(L, ar);
  const char* name = ci ? vmGetLocalName(vmCiFunc(ci)->p, n, currentPc(ci)) : nullptr;
  // A name beginning with '(' is refused, so such a slot is not written.
  if (name && name[0] == '(') name = nullptr;
  if (name) ci->base[n - 1] = L->top[-1];
  // The value on top is popped whether or not it was stored.
  L->top--;
  return name;
}
