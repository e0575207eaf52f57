// The system library's list and table commands: list handling on 0-based
// array tables, Sort, and the engine's table and metatable primitives under
// their own command names.
#include "runtime/systemcommands.h"

#include <string>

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
#include "runtime/context.h"
#include "runtime/eventstate.h"
#include "runtime/sort.h"
#include "runtime/systemlib.h"
#include "runtime/tablewalk.h"

namespace systemlib {

// Codes match the system constants (NIL 0, NUMBER 2, STRING 3, TABLE 4 and so on). Any other type
// gives -1.
int cmdGetType(vkState* L) {
  CheckArgCount(L, 1, 1);
  int32_t code;
  switch (vmType(L, 1)) {
    case VK_TNIL: code = 0; break;
    case VK_TNUMBER: code = 2; break;
    case VK_TSTRING: code = 3; break;
    case VK_TTABLE: code = 4; break;
    case VK_TFUNCTION: code = 5; break;
    case VK_TUSERDATA: code = 8; break;
    case VK_TLIGHTUSERDATA: code = 9; break;
    case VK_TTHREAD: code = 10; break;
    default: code = -1; break;
  }
  vmPushNumber(L, code);
  return 1;
}

// Truth is a nonzero number or a non-empty string, nil is false, and other types are an error.
// Both branches arrive already evaluated, so IIf("", a, b) returns a copy of b.
int cmdIIf(vkState* L) {
  CheckArgCount(L, 3, 3);
  bool first;
  switch (vmType(L, 1)) {
    case VK_TNUMBER: first = vmToNumber(L, 1) != 0; break;
    case VK_TSTRING: first = vmStrLen(L, 1) != 0; break;
    case VK_TNIL: first = false; break;
    default: return kErrWrongDataType;
  }
  vmPushValue(L, first ? 2 : 3);
  return 1;
}

int cmdListItems(vkState* L) {
  CheckArgCount(L, 1, 1);
  vmCheckTable(L, 1);
  vmPushNumber(L, CountArrayItems(L, 1, false));
  return 1;
}

// A position that is negative or past the end, including the default -1, appends at count. For
// count 3 and position 1, item 2 moves to 3, then 1 to 2, then the new value goes to 1.
int cmdInsertItem(vkState* L) {
  CheckArgCount(L, 2, 3);
  vmCheckTable(L, 1);
  const int count = CountArrayItems(L, 1, false);
  int pos = OptIntArg(L, 3, -1);
  if (pos < 0 || pos > count) pos = count;
  // Shifting from the top down keeps each item from being overwritten before it has moved.
  for (int i = count; i > pos; i--) {
    vmRawGetI(L, 1, i - 1);
    vmRawSetI(L, 1, i);
  }
  vmPushValue(L, 2);
  vmRawSetI(L, 1, pos);
  return 0;
}

// An empty list returns nothing. An out-of-range position removes the last item, and the removed
// value is the single result.
int cmdRemoveItem(vkState* L) {
  CheckArgCount(L, 1, 2);
  vmCheckTable(L, 1);
  const int count = CountArrayItems(L, 1, false);
  if (count == 0) return 0;
  int pos = OptIntArg(L, 2, -1);
  if (pos < 0 || pos > count - 1) pos = count - 1;
  // This removed value stays on the stack beneath the shifting below, so it is the one returned.
  vmRawGetI(L, 1, pos);
  for (int i = pos; i < count - 1; i++) {
    vmRawGetI(L, 1, i + 1);
    vmRawSetI(L, 1, i);
  }
  vmPushNil(L);
  // Clears the old last slot so the list shrinks by one.
  vmRawSetI(L, 1, count - 1);
  return 1;
}

// An optional second argument must be a function, otherwise error with argument 2. Lists with
// fewer than two items are left alone, and the sort covers indices 0 to count-1.
int cmdSort(vkState* L) {
  CheckArgCount(L, 1, 2);
  vmCheckTable(L, 1);
  const bool ordered = vmGetTop(L) >= 2;
  if (ordered && vmType(L, 2) != VK_TFUNCTION) {
    SetErrorNumber(2);
    return kErrFunctionExpected;
  }
  if (!vmCheckStack(L, 40)) return kErrStackOverflow;
  const int count = CountArrayItems(L, 1, !ordered);
  if (count < 2) return 0;
  // The comparator and the items' __lt run with no object held.
  const vkHoldsNothing holdsNothing(L);
  return int(SortArrayTable(L, 1, ordered ? 2 : 0, 0, count - 1));
}

// Pushes items 0 to count-1. More than 2048 items, or no stack room for them, fails with a stack
// overflow.
int cmdUnpack(vkState* L) {
  CheckArgCount(L, 1, 1);
  vmCheckTable(L, 1);
  const int count = CountArrayItems(L, 1, false);
  if (count > 2048 || !vmCheckStack(L, count)) return kErrStackOverflow;
  for (int i = 0; i < count; i++) vmRawGetI(L, 1, i);
  return count;
}

// The second argument must be nil or a table. A metatable with a __metatable field cannot be
// replaced. Returns the table itself.
int cmdSetMetaTable(vkState* L) {
  CheckArgCount(L, 2, 2);
  vmCheckTable(L, 1);
  const int type = vmType(L, 2);
  if (type != VK_TNIL && type != VK_TTABLE) return kErrTableOrNilExpected;
  if (vmGetMetaField(L, 1, "__metatable")) return kErrProtectedMetatable;
  vmPushValue(L, 2);
  vmSetMetatable(L, 1);
  vmPushValue(L, 1);
  return 1;
}

// Without a metatable the result is nil. If the metatable has a __metatable field, that field's
// value is returned instead of the metatable.
int cmdGetMetaTable(vkState* L) {
  CheckArgCount(L, 1, 1);
  if (!vmGetMetatable(L, 1)) {
    vmPushNil(L);
    return 1;
  }
  vmPushString(L, "__metatable");
  vmRawGet(L, -2);
  // Pops the nil field, leaving the metatable itself as the result.
  if (vmType(L, -1) == VK_TNIL) vmSetTop(L, -2);
  return 1;
}

// Compares without metamethods and returns 1 or 0.
int cmdRawEqual(vkState* L) {
  CheckArgCount(L, 2, 2);
  vmPushNumber(L, vmRawEqual(L, 1, 2) ? 1 : 0);
  return 1;
}

int cmdRawGet(vkState* L) {
  CheckArgCount(L, 2, 2);
  vmCheckTable(L, 1);
  vmPushValue(L, 2);
  vmRawGet(L, 1);
  return 1;
}

// Stores without metamethods and returns the table, so calls can be chained.
int cmdRawSet(vkState* L) {
  CheckArgCount(L, 3, 3);
  vmCheckTable(L, 1);
  vmPushValue(L, 2);
  vmPushValue(L, 3);
  vmRawSet(L, 1);
  vmPushValue(L, 1);
  return 1;
}

int cmdGCInfo(vkState* L) {
  CheckArgCount(L, 0, 0);
  vmPushNumber(L, vmGetGCCount(L));
  vmPushNumber(L, vmGetGCThreshold(L));
  return 2;
}

// Kinds of objects the layers keep: brushes, anims, text objects, BGPics.
constexpr uint32_t kAllLayerCaches = 15;

// Sets the GC threshold to the argument (default 0). When layer services exist, it then flushes
// all four layer caches, since 15 sets bits 1, 2, 4 and 8.
int cmdCollectGarbage(vkState* L) {
  CheckArgCount(L, 0, 1);
  vmSetGCThreshold(L, OptIntArg(L, 1, 0));
  const vkEventState* events = EventStateOf(L);
  const vkLayerEventServices* layers = events != nullptr ? events->layerServices : nullptr;
  if (layers != nullptr && layers->flushLayerCaches != nullptr) layers->flushLayerCaches(L, kAllLayerCaches);
  return 0;
}

// With one argument, returns the global "ipairs" value, the table and -1, so the next lookup
// starts at index 0. With an index, returns the next index and its value, or nothing once the
// value is nil.
int cmdIPairs(vkState* L) {
  CheckArgCount(L, 1, 2);
  vmCheckTable(L, 1);
  if (vmGetTop(L) < 2) {
    vmPushString(L, "ipairs");
    vmGetTable(L, VK_GLOBALSINDEX);
    vmPushValue(L, 1);
    vmPushNumber(L, -1);
    return 3;
  }
  // The next index is counted in a double: after the largest 32-bit index
  // comes 2^31, a key a table can hold like any other number.
  const double next = double(IntArg(L, 2)) + 1;
  vmPushNumber(L, next);
  vmRawGet(L, 1);
  if (vmType(L, -1) == VK_TNIL) return 0;
  vmPushNumber(L, next);
  // Moves the index below the value so the results come out as key, value.
  vmInsert(L, -2);
  return 2;
}

// Returns the global "nextitem" value, the table and nil, the starting triple for a generic for.
int cmdPairs(vkState* L) {
  CheckArgCount(L, 1, 1);
  vmCheckTable(L, 1);
  vmPushString(L, "nextitem");
  vmGetTable(L, VK_GLOBALSINDEX);
  vmPushValue(L, 1);
  vmPushNil(L);
  return 3;
}

int cmdNextItem(vkState* L) {
  CheckArgCount(L, 1, 2);
  vmCheckTable(L, 1);
  // Pads a missing key with nil so the walk starts from the table's beginning. At the end a single
  // nil is returned.
  vmSetTop(L, 2);
  if (vmNext(L, 1)) return 2;
  vmPushNil(L);
  return 1;
}

// The one result is whatever CopyTableDeep leaves on top of the stack, and its error code is
// passed on unchanged.
int cmdCopyTable(vkState* L) {
  CheckArgCount(L, 1, 1);
  vmCheckTable(L, 1);
  if (vkErrorCode code = CopyTableDeep(L, 1)) return int(code);
  return 1;
}

}  // namespace systemlib
