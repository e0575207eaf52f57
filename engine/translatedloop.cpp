// The translated loop: runs the internal form of verified functions
// (engine/translate.h) for as long as nothing but the player's gated line
// hook watches. It takes the common paths of each instruction itself and
// hands every other case, before it has changed anything, to the reference
// loop in engine/interpreter.cpp, which runs that one instruction and hands
// the frame back. The frames are the same records for both loops; where
// this loop saves a frame's position it keeps its own instruction
// (VK_CI_XPC), which the reference loop and the readers of a position turn
// into the bytecode one (vmSavedPc in engine/call.h).
//
// Script calls and returns stay inside this loop. What asks for attention
// (the stop flag, a hook, the line hook's gate) is looked at where it can
// have changed: after a command or anything else called out of the loop,
// and at backward jumps and calls, where the gate another thread sets is
// polled (a run of returns is no longer than the calls that polled before
// it). A hook on calls, returns or counts hands the rest of the
// run over before this loop runs again, so no call or return here looks
// for one; only a command may set one as it runs, which its call sees.
// A return reloads the calling frame from its record, which the call left
// with its position saved; a call of one argument for one result marks the
// frame it enters (VK_CI_ONERESULT), so that its return needs no count.
// Such a call and its return keep the call record and the frame's base in
// the loop alone; the state's copies (L->ci, L->base) are brought up to
// date where a position is saved, before anything outside the loop runs.
#include <atomic>
#include <cstddef>

#include "base/errorcodes.h"
#include "base/numconv.h"
#include "engine/call.h"
#include "engine/commandcall.h"
#include "engine/errors.h"
#include "engine/function.h"
#include "engine/gc.h"
#include "engine/interpreter.h"
#include "engine/opcodes.h"
#include "engine/runstate.h"
#include "engine/strings.h"
#include "engine/table.h"
#include "engine/translate.h"

namespace {

// The slot of the global that GETGLOBAL [x] of closure [cl] read last
// time, the node where it found it (x->c), while the table holds the stamp
// it had then (x->b); else null. The slot may have been emptied since.
inline const vkValue* cachedGlobal(const vkClosure* cl, const vkXInstr* x) {
  if (__builtin_expect(cl->g.tt != VK_TTABLE, 0)) return nullptr;
  const vkTable* h = vmTab(&cl->g);
  if (__builtin_expect(h->stamp != static_cast<uint32_t>(x->b), 0)) return nullptr;
  return &h->node[x->c].val;
}

// The loop; without a state it only gives its handlers to [handlers].
vkValue* runTranslated(vkState* L, bool* done, const void* const** handlers) {
  static const void* const kOps[XOP_COUNT] = {
#define VK_XOP_HANDLER(name, label) &&x_##label,
      VK_XOPCODES(VK_XOP_HANDLER)
#undef VK_XOP_HANDLER
  };
  if (!L) {
    *handlers = kOps;
    return nullptr;
  }
  vkEngineRun& run = *L->G->run;
  vkErrorInfo& errors = run.errors;
  vkCallInfo* ci;
  vkClosure* cl;
  vkValue* base;
  const vkXInstr* pc;
  vkValue* ra;
  vkValue* last;  // past the last result of a return
  vkClosure* callee;  // the function a call of one argument calls
  const vkHookGate* gate;
  *done = true;

// Loads the running frame, translating its function when it has not been.
// A frame this loop runs keeps its position in xsaved (VK_CI_XPC), so that
// saving it is one store.
#define LOADFRAME()                                                  \
  do {                                                               \
    cl = ci->func;                                                   \
    if (ci->state & VK_CI_XPC) {                                     \
      pc = ci->xsaved;                                               \
    } else {                                                         \
      vkProto* p_ = cl->p;                                           \
      const vkXInstr* xcode_ = p_->xcode ? p_->xcode : vmTranslate(L, p_); \
      pc = xcode_ + (ci->savedpc - p_->code);                        \
      ci->xsaved = pc;                                               \
      ci->state |= VK_CI_XPC;                                        \
    }                                                                \
  } while (0)
// The running function's internal form: read from the function when needed
// rather than held.
#define XCODE() (cl->p->xcode)
// The running instruction: the one before the next.
#define x (pc - 1)
// Saves the running frame's position, and makes the state's call record and
// base the loop's again, which a call of one argument and its return leave
// behind: everything called out of the loop, or that raises, comes after it.
#define SAVEPC() (ci->xsaved = pc, L->ci = ci, L->base = base)
// An RK operand of the bytecode's numbering.
#define RK(v) ((v) < kRKConstant ? base + (v) : cl->p->k + ((v) - kRKConstant))
// A register that the internal form names by byte offset from the base,
// and a constant by byte offset from instruction [at], in the copy of the
// constants after the code.
#define REG(o) reinterpret_cast<vkValue*>(reinterpret_cast<char*>(base) + (o))
#define KAT(at, o) reinterpret_cast<const vkValue*>(reinterpret_cast<const char*>(at) + (o))
#define KST(o) KAT(x, o)
// Moves pc by a jump's byte offset.
#define JUMPBY(o) (pc = reinterpret_cast<const vkXInstr*>(reinterpret_cast<const char*>(pc) + (o)))
#define NEXT()               \
  do {                       \
    pc++;                    \
    ra = reinterpret_cast<vkValue*>(reinterpret_cast<char*>(base) + x->a); \
    goto* x->handler;        \
  } while (0)
// The gate another thread may have set: when it is, the reference loop runs
// the next instruction and serves the hook.
#define POLL()                                                                                  \
  do {                                                                                          \
    if (__builtin_expect(gate->load(std::memory_order_relaxed) != 0, 0)) goto handover;         \
  } while (0)
// After a call out of the loop: the stack may have moved, and the stop flag
// or a hook that was set hands the rest over.
#define AFTERCALL()                                                                                              \
  do {                                                                                                           \
    base = L->base;                                                                                              \
    ci = L->ci;                                                                                                  \
    gate = L->pollGate;                                                                                          \
    if (__builtin_expect((errors.stopFlag | gate->load(std::memory_order_relaxed)) != 0, 0)) goto handover;      \
  } while (0)
// After a plain function called out of the loop: what the loop holds in
// registers such a call may clobber is read again rather than kept across it.
#define RELOADAFTERCALL() (cl = ci->func, gate = L->pollGate)
#define ARITH(test, expr)                                          \
  {                                                                \
    const vkValue* rb = RK(x->b);                                  \
    const vkValue* rc = RK(x->c);                                  \
    if (__builtin_expect(rb->tt == VK_TNUMBER && rc->tt == VK_TNUMBER && (test), 1)) { \
      double l = rb->v.n, r = rc->v.n;                             \
      vmSetNumber(ra, expr);                                       \
      NEXT();                                                      \
    }                                                              \
    goto x_step;                                                   \
  }
#define ARITHRK(op)                                                \
  {                                                                \
    const vkValue* rb = REG(x->b);                                 \
    if (__builtin_expect(rb->tt == VK_TNUMBER, 1)) {               \
      vmSetNumber(ra, rb->v.n op KST(x->c)->v.n);                  \
      NEXT();                                                      \
    }                                                              \
    goto x_step;                                                   \
  }
// [then] goes on after the result is stored.
#define ARITHRRTHEN(op, then)                                      \
  {                                                                \
    const vkValue* rb = REG(x->b);                                 \
    const vkValue* rc = REG(x->c);                                 \
    if (__builtin_expect(rb->tt == VK_TNUMBER && rc->tt == VK_TNUMBER, 1)) { \
      vmSetNumber(ra, rb->v.n op rc->v.n);                         \
      then;                                                        \
    }                                                              \
    goto x_step;                                                   \
  }
#define ARITHRR(op) ARITHRRTHEN(op, NEXT())
// The RETURN1 after it returns the result, which it holds in ra as well.
#define ARITHRRRETURN(op) ARITHRRTHEN(op, pc++; goto x_return1)
// Takes the jump at pc, which follows a comparison or test, polling as the
// jump would where it goes back.
#define TAKEJUMP()                                        \
  {                                                       \
    const int32_t offset_ = pc->b;                        \
    pc++; /* the offset counts from after the jump */     \
    JUMPBY(offset_);                                      \
    if (offset_ < 0) POLL();                              \
    NEXT();                                               \
  }
// The end of a comparison of a sense known here: skip the jump that follows
// unless [cond] is [sense], else take it.
#define JUMPWHEN(cond, sense)        \
  {                                 \
    if (static_cast<bool>(cond) != (sense)) { \
      pc++;                         \
      NEXT();                       \
    }                               \
    TAKEJUMP()                      \
  }
// The end of a comparison whose outcome is [cond]: take the jump that
// follows when the outcome is the instruction's A (held as a register's
// offset), else skip it; an A above 1 always skips.
#define JUMPUNLESS(cond) JUMPWHEN(((cond) ? sizeof(vkValue) : 0) == x->a, true)
#define COMPARE(op)                                                \
  {                                                                \
    const vkValue* rb = RK(x->b);                                  \
    const vkValue* rc = RK(x->c);                                  \
    if (__builtin_expect(rb->tt == VK_TNUMBER && rc->tt == VK_TNUMBER, 1)) \
      JUMPUNLESS(rb->v.n op rc->v.n)                               \
    goto x_step;                                                   \
  }
#define COMPARERK(op, sense)                                       \
  {                                                                \
    const vkValue* rb = REG(x->b);                                 \
    if (__builtin_expect(rb->tt == VK_TNUMBER, 1)) JUMPWHEN(rb->v.n op KST(x->c)->v.n, sense) \
    goto x_step;                                                   \
  }
#define COMPARERR(op, sense)                                       \
  {                                                                \
    const vkValue* rb = REG(x->b);                                 \
    const vkValue* rc = REG(x->c);                                 \
    if (__builtin_expect(rb->tt == VK_TNUMBER && rc->tt == VK_TNUMBER, 1)) JUMPWHEN(rb->v.n op rc->v.n, sense) \
    goto x_step;                                                   \
  }

  ci = L->ci;
  base = ci->base;
  gate = L->pollGate;
  LOADFRAME();
  if (errors.stopFlag) goto handover;
  POLL();
  NEXT();

x_step:
  pc = x;  // back to the instruction the reference loop runs
handover:
  SAVEPC();
  *done = false;
  return nullptr;

x_move:
  *ra = *REG(x->b);
  NEXT();
x_loadk:
  *ra = *KST(x->b);
  NEXT();
x_loadbool:
  vmSetNumber(ra, x->b);
  if (x->c) pc++;
  NEXT();
x_loadnil:
  for (vkValue* r = ra; r <= REG(x->b); r++) vmSetNil(r);
  NEXT();
x_getupval:
  *ra = *cl->upvals()[x->b]->v;
  NEXT();
x_setupval:
  *cl->upvals()[x->b]->v = *ra;
  NEXT();
x_getglobal:
  if (const vkValue* v = cachedGlobal(cl, x); v && !vmIsNil(v)) {
    *ra = *v;
    NEXT();
  }
  if (__builtin_expect(cl->g.tt == VK_TTABLE, 1)) {
    vkTable* h = vmTab(&cl->g);
    const vkValue* name = cl->p->k + vmArgBx(cl->p->code[x - XCODE()]);
    const vkValue* v = vmTableGetStr(h, vmStr(name));
    if (__builtin_expect(!vmIsNil(v), 1)) {
      *ra = *v;
      const ptrdiff_t index = reinterpret_cast<const vkNode*>(reinterpret_cast<const char*>(v) - offsetof(vkNode, val)) - h->node;
      if (index >= 0 && index < vmTableNodeCount(h) && index <= 0xFFFF) {
        vkXInstr* noted = const_cast<vkXInstr*>(x);
        noted->b = static_cast<int32_t>(h->stamp);
        noted->c = static_cast<uint16_t>(index);
      }
      NEXT();
    }
  }
  goto x_step;
// The GETGLOBAL of a call of one argument, the instruction that loads the
// argument and the call, as if each had been dispatched: a global that is
// not a function where it was found last, or an argument that is not a
// number, leaves the rest to the instructions' own handlers. The call goes
// on with the function it knows.
#define GLOBALCALL(argument)                                   \
  {                                                            \
    const vkValue* v = cachedGlobal(cl, x);                    \
    if (__builtin_expect(v == nullptr || v->tt != VK_TFUNCTION, 0)) goto x_getglobal; \
    callee = vmCl(v);                                          \
    vmSetObj(ra, callee, VK_TFUNCTION);                        \
    argument                                                   \
    /* The call's register is the global's: ra stays. */       \
    pc += 2;                                                   \
    goto callknown;                                            \
  }
#define ARGUMENTRK(op)                                   \
  {                                                      \
    const vkValue* rb = REG(pc->b);                      \
    if (__builtin_expect(rb->tt != VK_TNUMBER, 0)) NEXT(); \
    vmSetNumber(REG(pc->a), rb->v.n op KAT(pc, pc->c)->v.n); \
  }
x_globalmovecall:
  GLOBALCALL(*REG(pc->a) = *REG(pc->b);)
x_globalloadkcall:
  GLOBALCALL(*REG(pc->a) = *KAT(pc, pc->b);)
x_globaladdrkcall:
  GLOBALCALL(ARGUMENTRK(+))
x_globalsubrkcall:
  GLOBALCALL(ARGUMENTRK(-))
x_setglobal:
  if (cl->g.tt == VK_TTABLE) {
    vkTable* h = vmTab(&cl->g);
    const vkValue* slot = vmTableGetStr(h, vmStr(KST(x->b)));
    if (!vmIsNil(slot)) {
      h->flags = 0;
      *const_cast<vkValue*>(slot) = *ra;
      NEXT();
    }
  }
  goto x_step;
x_gettable: {
  const vkValue* rb = REG(x->b);
  if (rb->tt == VK_TTABLE) {
    const vkValue* v = vmTableGet(vmTab(rb), RK(x->c));
    if (!vmIsNil(v)) {
      *ra = *v;
      NEXT();
    }
  }
  goto x_step;
}
x_settable:
  if (ra->tt == VK_TTABLE) {
    vkTable* h = vmTab(ra);
    const vkValue* rb = RK(x->b);
    const vkValue* slot = vmTableGet(h, rb);
    // As in the reference loop: an empty slot or an absent key is written
    // here unless __newindex applies.
    if (!vmIsNil(slot) || vmTableTMKnownAbsent(h->metatable, VK_TM_NEWINDEX) ||
        !vmFastTM(L, h->metatable, VK_TM_NEWINDEX)) {
      if (slot != &vkNilObject) {
        h->flags = 0;
        *const_cast<vkValue*>(slot) = *RK(x->c);
      } else {
        vkValue v = *RK(x->c);
        SAVEPC();
        *vmTableSetFound(L, h, rb, slot) = v;
      }
      NEXT();
    }
  }
  goto x_step;
x_newtable:
  SAVEPC();
  vmSetTable(ra, vmTableNew(L, x->b, x->c));
  if (vmGCDue(L)) {
    vmCollectGarbage(L);
    AFTERCALL();
  }
  NEXT();
x_self: {
  // A method the table holds itself; any other case is the reference loop's.
  const vkValue* rb = REG(x->b);
  const vkValue* rc = RK(x->c);
  if (rb->tt == VK_TTABLE && rc->tt == VK_TSTRING) {
    const vkValue* v = vmTableGetStr(vmTab(rb), vmStr(rc));
    if (!vmIsNil(v)) {
      const vkValue object = *rb, method = *v;
      ra[1] = object;
      *ra = method;
      NEXT();
    }
  }
  goto x_step;
}
x_add:
  ARITH(true, l + r)
x_sub:
  ARITH(true, l - r)
x_mul:
  ARITH(true, l * r)
x_div:
  ARITH(rc->v.n != 0.0, l / r)
x_addrk:
  ARITHRK(+)
x_subrk:
  ARITHRK(-)
x_mulrk:
  ARITHRK(*)
// The operations that the reference loop computes through vmArithNumbers;
// a divisor that truncates to zero leaves the error to the reference loop.
x_intdiv:
  ARITH(vkDoubleToInt32(rc->v.n) != 0, vmArithNumbers(L, VK_TM_DIVINT, l, r))
x_mod:
  ARITH(vkDoubleToInt32(rc->v.n) != 0, vmArithNumbers(L, VK_TM_MOD, l, r))
x_pow:
  ARITH(true, vmArithNumbers(L, VK_TM_POW, l, r))
x_shl:
  ARITH(true, vmArithNumbers(L, VK_TM_LSH, l, r))
x_shr:
  ARITH(true, vmArithNumbers(L, VK_TM_RSH, l, r))
x_bor:
  ARITH(true, vmArithNumbers(L, VK_TM_OR, l, r))
x_band:
  ARITH(true, vmArithNumbers(L, VK_TM_AND, l, r))
x_bxor:
  ARITH(true, vmArithNumbers(L, VK_TM_XOR, l, r))
x_addrr:
  ARITHRR(+)
x_subrr:
  ARITHRR(-)
x_mulrr:
  ARITHRR(*)
x_addrrreturn:
  ARITHRRRETURN(+)
x_subrrreturn:
  ARITHRRRETURN(-)
x_mulrrreturn:
  ARITHRRRETURN(*)
x_not:
  vmSetNumber(ra, vmIsFalse(REG(x->b)) ? 1.0 : 0.0);
  NEXT();
x_unm: {
  const vkValue* rb = REG(x->b);
  if (rb->tt == VK_TNUMBER) {
    vmSetNumber(ra, -rb->v.n);
    NEXT();
  }
  goto x_step;
}
x_bnot: {
  const vkValue* rb = REG(x->b);
  if (rb->tt == VK_TNUMBER) {
    vmSetNumber(ra, vmWordResult(~vkDoubleToWord(rb->v.n)));
    NEXT();
  }
  goto x_step;
}
// The MOVE of a concatenation and the LOADK or MOVE after it, then the
// CONCAT after those, as if each had been dispatched.
x_moveloadkcat:
  *ra = *REG(x->b);
  *REG(pc->a) = *KAT(pc, pc->b);
  goto concatafter;
x_movemovecat:
  *ra = *REG(x->b);
  *REG(pc->a) = *REG(pc->b);
concatafter:
  pc += 2;
  ra = REG(x->a);
  goto x_concat;
x_concat: {
  vkValue* rb = REG(x->b);
  if (x->c == x->b + static_cast<int>(sizeof(vkValue)) && rb[0].tt == VK_TSTRING && rb[1].tt == VK_TSTRING) {
    const vkString* right = vmStr(rb + 1);
    if (right->len > 0) {
      const vkString* left = vmStr(rb);
      const uint64_t total = static_cast<uint64_t>(left->len) + right->len;
      vkString* s = vmQuickAppend(L->G, run.spareViews, left, right, static_cast<size_t>(total));
      if (!s) {
        SAVEPC();
        if (total > 4294967293ull) vmRaiseError(L, kErrInternalLimit);
        s = vmConcatStrings(L, rb, 2, static_cast<size_t>(total));
      }
      vmSetString(rb, s);
    }
    *ra = *rb;
    if (vmGCDue(L)) {
      SAVEPC();
      vmCollectGarbage(L);
      AFTERCALL();
    }
    NEXT();
  }
  goto x_step;
}
x_jmp: {
  const int32_t offset = x->b;
  JUMPBY(offset);
  if (offset < 0) POLL();
  NEXT();
}
// A full GOSUB stack and a return that has no GOSUB of this function to go
// back to are the reference loop's errors.
x_gosub: {
  if (__builtin_expect(run.gosubCount >= kGosubMax, 0)) goto x_step;
  run.gosub[run.gosubCount++] = {cl->p, static_cast<int32_t>(pc - XCODE())};
  const int32_t offset = x->b;
  JUMPBY(offset);
  if (offset < 0) POLL();
  NEXT();
}
x_gosubreturn: {
  if (run.gosubCount == 0) goto x_step;
  const vkGosubEntry& e = run.gosub[run.gosubCount - 1];
  if (e.proto != cl->p || e.index < 0 || e.index >= cl->p->sizecode) goto x_step;
  run.gosubCount--;
  pc = XCODE() + e.index;
  POLL();
  NEXT();
}
x_eq: {
  const vkValue* rb = RK(x->b);
  const vkValue* rc = RK(x->c);
  if (rb->tt == VK_TNUMBER && rc->tt == VK_TNUMBER) JUMPUNLESS(rb->v.n == rc->v.n)
  // Values of one type other than tables and userdata compare without
  // metamethods or errors.
  if (rb->tt == rc->tt && rb->tt != VK_TTABLE && rb->tt != VK_TUSERDATA) JUMPUNLESS(vmEqualValue(L, rb, rc))
  goto x_step;
}
x_lt:
  COMPARE(<)
x_le:
  COMPARE(<=)
x_eqrk:
  COMPARERK(==, false)
x_ltrk:
  COMPARERK(<, false)
x_lerk:
  COMPARERK(<=, false)
x_ltrr:
  COMPARERR(<, false)
x_lerr:
  COMPARERR(<=, false)
x_eqrkt:
  COMPARERK(==, true)
x_ltrkt:
  COMPARERK(<, true)
x_lerkt:
  COMPARERK(<=, true)
x_ltrrt:
  COMPARERR(<, true)
x_lerrt:
  COMPARERR(<=, true)
x_test: {
  const vkValue* rb = REG(x->b);
  if (static_cast<int>(vmIsFalse(rb)) == x->c) {
    pc++;
    NEXT();
  }
  *ra = *rb;
  TAKEJUMP()
}
// Enters script function [fc] called at ra with the arguments up to [args].
#define ENTERSCRIPT(fc, args)                                                   \
  {                                                                             \
    SAVEPC();                                                                   \
    vkProto* p_ = fc->p;                                                        \
    const vkXInstr* xcode_ = p_->xcode;                                         \
    ci = vmPushScriptFrame(L, ci, ra, fc, args, VK_CI_CALLING);                 \
    base = ci->base;                                                            \
    cl = fc;                                                                    \
    pc = xcode_ ? xcode_ : vmTranslate(L, p_);                                  \
    ci->xsaved = pc;                                                            \
    ci->state |= VK_CI_XPC;                                                     \
    POLL();                                                                     \
    NEXT();                                                                     \
  }
// Whether command [fc], called at ra with one argument, is a command of one
// number called with one while the debug output is off (no hook watches
// calls here) whose frame would neither grow the call records nor the
// stack: then its function runs, without a frame. It never reads the last
// error, which the call clears.
#define NUMBERCOMMAND(fc)                                                              \
  ((fc)->number && ra[1].tt == VK_TNUMBER && !(fc)->firstUse && ci != L->endCi &&      \
   L->stackLast > ra + 2 + kMinCommandStack && !run.debugOutput)
// One argument for one result: a script function and a command of one
// number are taken here, anything else the general call's way.
x_call1:
  if (__builtin_expect(ra->tt != VK_TFUNCTION, 0)) goto x_step;  // the __call metamethod
  callee = vmCl(ra);
callknown:
  if (!callee->isC) {
    // A function of fixed parameters whose frame fits where it is (the room
    // of any other is more than the stack has) enters with the argument as
    // its first parameter and every slot above it nil, as vmPushScriptFrame
    // would leave it, at its first internal instruction; any other the
    // general way.
    if (__builtin_expect(ci == L->endCi, 0)) goto enterscript;
    if (const ptrdiff_t room = callee->p->oneArgRoom;
        __builtin_expect(reinterpret_cast<char*>(L->stackLast) - reinterpret_cast<char*>(ra) > room, 1)) {
      vkValue* top_ = reinterpret_cast<vkValue*>(reinterpret_cast<char*>(ra) + room) - 1;
      ci->xsaved = pc;
      vmNilSlots(ra + 2, top_);
      base = ra + 1;
      L->top = top_;
      ++ci;
      ci->func = callee;
      ci->base = base;
      ci->top = top_;
      pc = callee->p->xcode;  // its position is saved where it is looked at, as any running frame's
      ci->tracedpc = nullptr;
      ci->tailcalls = 0;
      ci->state = VK_CI_SCRIPT | VK_CI_CALLING | VK_CI_XPC | VK_CI_ONERESULT;
      cl = callee;
      POLL();
      NEXT();
    }
  enterscript:
    ENTERSCRIPT(callee, ra + 2)
  }
  if (NUMBERCOMMAND(callee)) {
    errors.lastError = 0;
    vmSetNumber(ra, callee->number(ra[1].v.n));
    RELOADAFTERCALL();
    L->top = ci->top;
    NEXT();
  }
  goto x_call;
x_call: {
  if (ra->tt != VK_TFUNCTION) goto x_step;  // the __call metamethod
  vkClosure* fc = vmCl(ra);
  const int b = x->b;
  if (!fc->isC) ENTERSCRIPT(fc, b != 0 ? ra + b : L->top)
  if (b == 2 && NUMBERCOMMAND(fc)) {
    errors.lastError = 0;
    double v = fc->number(ra[1].v.n);
    RELOADAFTERCALL();
    const int c = x->c;
    if (__builtin_expect(c == 2, 1)) {
      vmSetNumber(ra, v);
    } else if (c == 0) {
      vmSetNumber(ra, v);
      L->top = ra + 1;
      NEXT();
    } else {
      for (vkValue* r = ra + 1; r < ra + c - 1; r++) vmSetNil(r);
      if (c > 1) vmSetNumber(ra, v);
    }
    L->top = ci->top;
    NEXT();
  }
  if (b != 0) L->top = ra + b;
  SAVEPC();
  const int nresults = x->c - 1;
  const int32_t index = static_cast<int32_t>(pc - XCODE());  // of the instruction after the call
  errors.pcIndex = index;
  vkCommandWord r = vmRunCommand(L, run, ra, fc);
  if (__builtin_expect(r < kCommandErrorBase && !(L->hookMask & (VK_MASKRET | VK_MASKRELEASE)), 1)) {
    vmEndCommand(L, nresults, r);
  } else {
    vkErrorCode err = 0;
    vkValue* first = nullptr;
    int kind = vmCommandOutcome(L, r, &err, &first);
    if (err != 0) ReportCommandError(L, err);
    vmPostCall(L, nresults, kind == VK_PRECALL_DONE ? first : nullptr);
    if (kind != VK_PRECALL_DONE) {
      // A label jump: honoured only in the main chunk with a target in its code.
      int64_t target = static_cast<int64_t>(index) + errors.jumpOffset;
      if (cl->p->lineDefined != 0 || target < 0 || target >= cl->p->sizecode) vmRaiseError(L, kErrGotoInFunction);
      vmGosubPush(L, cl->p, kind == VK_PRECALL_JUMP_NEXT ? index : index - 2);
      pc = XCODE() + target;
    }
  }
  if (nresults >= 0) L->top = L->ci->top;
  AFTERCALL();
  NEXT();
}
// Returns the results from ra up to [lastResult] to the calling script, or
// out of the loop; [oneResult]: the one result at ra, which a call of one
// result takes without a count.
#define RETURNTO(lastResult, oneResult)                                        \
  {                                                                            \
    last = (lastResult);                                                       \
    if (L->openupval) vmCloseUpvalues(L, base);                                \
    if (!(ci->state & VK_CI_CALLING)) {                                        \
      SAVEPC();                                                                \
      L->top = last;                                                           \
      return ra;                                                               \
    }                                                                          \
    /* Back in the calling script: its CALL says how many results it wants */ \
    /* (a CALL is always translated, so its internal form holds its count, */ \
    /* whichever loop ran it). */                                             \
    L->ci = --ci;                                                              \
    LOADFRAME();                                                               \
    const int wanted = pc[-1].c - 1;                                           \
    vkValue* end;                                                              \
    if ((oneResult) && wanted == 1) {                                          \
      base[-1] = *ra;                                                          \
      end = base;                                                              \
    } else {                                                                   \
      end = vmMoveResults(base - 1, ra, last, wanted);                         \
    }                                                                          \
    L->base = base = ci->base;                                                 \
    L->top = wanted >= 0 ? ci->top : end;                                      \
    NEXT();                                                                    \
  }
x_return1:
  // To a call of one result in this loop from a frame on which no upvalue
  // is open (the open ones, highest first, may be the frame's own or its
  // callers' on the slots it covers): the result goes to the call's
  // register, which the call record says without its CALL, and the caller,
  // which that call left, goes on where it saved its position.
  if (__builtin_expect((ci->state & VK_CI_ONERESULT) != 0 &&
                           (L->openupval == nullptr || static_cast<const vkUpval*>(L->openupval)->v < base),
                       1)) {
    base[-1] = *ra;
    --ci;
    cl = ci->func;
    pc = ci->xsaved;
    base = ci->base;
    L->top = ci->top;
    NEXT();
  }
  RETURNTO(ra + 1, true)
x_return:
  RETURNTO(x->b != 0 ? ra + x->b - 1 : L->top, false)
x_forloop:
  if (__builtin_expect(ra->tt == VK_TNUMBER && ra[1].tt == VK_TNUMBER && ra[2].tt == VK_TNUMBER, 1)) {
    const double step = ra[2].v.n;
    const double idx = ra->v.n + step;
    const double limit = ra[1].v.n;
    // Out of the loop, forwards, as each direction of the step says.
    if (step > 0) {
      if (!(idx <= limit)) NEXT();
    } else if (!(idx >= limit)) {
      NEXT();
    }
    JUMPBY(x->b);
    ra->v.n = idx;
    POLL();
    NEXT();
  }
  goto x_step;

#undef LOADFRAME
#undef SAVEPC
#undef XCODE
#undef x
#undef RK
#undef REG
#undef KST
#undef KAT
#undef JUMPBY
#undef NEXT
#undef POLL
#undef AFTERCALL
#undef RELOADAFTERCALL
#undef ARITH
#undef ARITHRK
#undef ARITHRR
#undef ARITHRRTHEN
#undef ARITHRRRETURN
#undef JUMPUNLESS
#undef COMPARE
#undef COMPARERK
#undef JUMPWHEN
#undef TAKEJUMP
#undef COMPARERR
#undef ENTERSCRIPT
#undef NUMBERCOMMAND
#undef RETURNTO
#undef GLOBALCALL
#undef ARGUMENTRK
}

}  // namespace

vkValue* vmRunTranslated(vkState* L, bool* done) { return runTranslated(L, done, nullptr); }

const void* const* vmTranslatedHandlers() {
  const void* const* handlers = nullptr;
  runTranslated(nullptr, nullptr, &handlers);
  return handlers;
}
