// Argument helpers that every library's commands share: whole numbers read
// the one way all commands read them, and the error for an object that a
// command was given and could not find.
#pragma once

#include <cstdint>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/numconv.h"
#include "engine/argcheck.h"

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
