// Argument helpers that every library's commands share: whole numbers read
// the one way all commands read them, and the error for an object that a
// command was given and could not find.
#pragma once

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
