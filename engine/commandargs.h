// Argument helpers that every library's commands share: whole numbers read
// the one way all commands read them, and the error for an object that a
// command was given and could not find.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/numconv.h"
#include "engine/argcheck.h"
#include "engine/vmapi.h"

// The number argument [i] truncated to 32 bits; Opt gives [def] when absent.
inline int32_t IntArg(vkState* L, int i) { return vkDoubleToInt32(vmCheckNumber(L, i)); }
inline int32_t OptIntArg(vkState* L, int i, int32_t def) { return vkDoubleToInt32(vmOptNumber(L, i, def)); }

// The error for an object that is not there: a handle answers 1041; a
// number answers the kind's own [code], the number noted for its message.
inline vkErrorCode ObjectNotFound(const vkObjectId& id, vkErrorCode code) {
  if (id.handle) return kErrObjectNotFound;
  SetErrorNumber(id.number);
  return code;
}

// Whether script code ran since the watch began: an options table read
// through its metatable, a callback or a finaliser may free or change any
// object. A command that found an object before such a read finds it again
// by its identifier when the watch saw script code, and ends with that
// find's error when the object went away.
class vkScriptWatch {
 public:
  explicit vkScriptWatch(vkState* L) : L_(L), mark_(vmNativeCallCount(L)) {}
  bool Ran() const { return vmNativeCallCount(L_) != mark_; }

 private:
  vkState* L_;
  uint64_t mark_;
};

// Declared by a command that exists to run script code (an event wait, a
// tree walk's callback, a comparator) and holds no object across it: what
// that code frees is freed at once, as at top level, not kept until the
// command returns. The command finds every object again after the code ran.
class vkHoldsNothing {
 public:
  explicit vkHoldsNothing(vkState* L) : L_(L), ci_(L->ci - L->baseCi), was_(vmHoldsNothing(L)) {
    vmSetHoldsNothing(L, true);
  }
  ~vkHoldsNothing() {
    if (!was_) L_->baseCi[ci_].state = static_cast<uint8_t>(L_->baseCi[ci_].state & ~VK_CI_HOLDSNOTHING);
  }
  vkHoldsNothing(const vkHoldsNothing&) = delete;
  vkHoldsNothing& operator=(const vkHoldsNothing&) = delete;

 private:
  vkState* L_;
  ptrdiff_t ci_;
  bool was_;
};
