// Closures, upvalues and prototypes.
#include "engine/function.h"

#include "engine/memory.h"
#include "engine/translate.h"
#include "engine/state.h"
#include "engine/strings.h"

namespace {
// Prepends o, unmarked, to the global object list so the next sweep sees it; the caller fills in
// the remaining fields.
void linkObject(vkState* L, vkGCObject* o, int tt) {
  o->tt = static_cast<uint8_t>(tt);
  o->marked = 0;
  o->next = L->G->rootgc;
  L->G->rootgc = o;
}
}  // namespace

// A command closure stores its upvalues as values, all nil at first. It has no globals (g is nil)
// and no prototype.
vkClosure* vmNewCommandClosure(vkState* L, int nelems) {
  vkClosure* c = static_cast<vkClosure*>(vmRealloc(L, nullptr, 0, vmClosureSize(true, nelems)));
  linkObject(L, c, VK_TFUNCTION);
  c->isC = 1;
  c->nupvalues = static_cast<uint8_t>(nelems);
  c->firstUse = 0;
  c->gclist = nullptr;
  c->f = nullptr;
  c->p = nullptr;
  vmSetNil(&c->g);
  for (int i = 0; i < nelems; i++) vmSetNil(&c->cUpvalues()[i]);
  return c;
}

// A script closure starts with null upvalue pointers, which op_closure then fills. Its globals are
// copied from *globals.
vkClosure* vmNewScriptClosure(vkState* L, int nelems, const vkValue* globals) {
  vkClosure* c = static_cast<vkClosure*>(vmRealloc(L, nullptr, 0, vmClosureSize(false, nelems)));
  linkObject(L, c, VK_TFUNCTION);
  c->isC = 0;
  c->nupvalues = static_cast<uint8_t>(nelems);
  c->firstUse = 0;
  c->gclist = nullptr;
  c->f = nullptr;
  c->p = nullptr;
  c->g = *globals;
  for (int i = 0; i < nelems; i++) c->upvals()[i] = nullptr;
  return c;
}

// The freed size is recomputed from isC and nupvalues, so it matches the allocation only while
// those keep their creation values.
void vmFreeClosure(vkState* L, vkClosure* c) { vmRealloc(L, c, vmClosureSize(c->isC, c->nupvalues), 0); }

// The open-upvalue list is sorted by stack slot, highest first. The walk stops at the first entry
// below level, so a new upvalue is linked in at that point and the order is kept. A slot that
// already has an upvalue returns it, so closures over one local share it. A new open upvalue goes
// on openupval, not on rootgc.
vkUpval* vmFindUpvalue(vkState* L, vkValue* level) {
  vkGCObject** pp = &L->openupval;
  vkUpval* p;
  while ((p = static_cast<vkUpval*>(*pp)) != nullptr && p->v >= level) {
    if (p->v == level) return p;
    pp = &p->next;
  }
  vkUpval* uv = static_cast<vkUpval*>(vmRealloc(L, nullptr, 0, sizeof(vkUpval)));
  uv->tt = VK_TUPVAL;
  uv->marked = VK_MARK_REACHED;  // open upvalues are never collected
  uv->v = level;
  vmSetNil(&uv->value);
  uv->next = *pp;
  *pp = uv;
  return uv;
}

// Closes every open upvalue at or above level, taking them from the head because the list is
// sorted highest first. Each one copies its slot's value, points v at that copy, and moves to
// rootgc, where sweeping can free it.
void vmCloseUpvalues(vkState* L, vkValue* level) {
  vkUpval* p;
  while ((p = static_cast<vkUpval*>(L->openupval)) != nullptr && p->v >= level) {
    p->value = *p->v;
    p->v = &p->value;
    L->openupval = p->next;
    p->next = L->G->rootgc;
    L->G->rootgc = p;
  }
}

// A closed upvalue from birth: v points at its own nil value.
vkUpval* vmNewClosedUpvalue(vkState* L) {
  vkUpval* uv = static_cast<vkUpval*>(vmRealloc(L, nullptr, 0, sizeof(vkUpval)));
  linkObject(L, uv, VK_TUPVAL);
  vmSetNil(&uv->value);
  uv->v = &uv->value;
  return uv;
}

void vmFreeUpvalue(vkState* L, vkUpval* uv) { vmRealloc(L, uv, sizeof(vkUpval), 0); }

vkProto* vmNewProto(vkState* L) {
  vkProto* p = static_cast<vkProto*>(vmRealloc(L, nullptr, 0, sizeof(vkProto)));
  linkObject(L, p, VK_TPROTO);
  p->k = nullptr;
  p->code = nullptr;
  p->xcode = nullptr;
  p->p = nullptr;
  p->lineinfo = nullptr;
  p->locvars = nullptr;
  p->upvalues = nullptr;
  p->source = nullptr;
  p->sizeupvalues = p->sizek = p->sizecode = p->sizelineinfo = p->sizep = p->sizelocvars = 0;
  p->lineDefined = 0;
  p->gclist = nullptr;
  p->nups = p->numparams = p->isVararg = p->maxstacksize = 0;
  p->frameSize = 0;
  p->oneArgRoom = kNoOneArgEntry;
  return p;
}

// The translation is freed first; each array is then freed with the size recorded for it.
void vmFreeProto(vkState* L, vkProto* p) {
  vmFreeTranslation(L, p);
  vmFreeArray(L, p->k, static_cast<size_t>(p->sizek));
  vmFreeArray(L, p->code, static_cast<size_t>(p->sizecode));
  vmFreeArray(L, p->p, static_cast<size_t>(p->sizep));
  vmFreeArray(L, p->lineinfo, static_cast<size_t>(p->sizelineinfo));
  vmFreeArray(L, p->locvars, static_cast<size_t>(p->sizelocvars));
  vmFreeArray(L, p->upvalues, static_cast<size_t>(p->sizeupvalues));
  vmRealloc(L, p, sizeof(vkProto), 0);
}

// locvars are scanned in startpc order, and the scan stops at the first local that starts after
// pc. Only locals active at pc (startpc <= pc < endpc) are counted. Example: with a in [0,10), b
// in [2,5) and c in [6,10) at pc 7, local 1 is a and local 2 is c. A localNumber of 0 or below, or
// past the active count, gives NULL.
const char* vmGetLocalName(const vkProto* p, int localNumber, int pc) {
  for (int i = 0; i < p->sizelocvars && p->locvars[i].startpc <= pc; i++) {
    if (pc < p->locvars[i].endpc) {
      if (--localNumber == 0) return p->locvars[i].varname ? vmStringText(nullptr, p->locvars[i].varname) : nullptr;
    }
  }
  return nullptr;
}
