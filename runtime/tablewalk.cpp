// The nested-table walk guard and the deep copy of tables.
#include "runtime/tablewalk.h"

#include <algorithm>

#include "base/errorcodes.h"
#include "base/requestsize.h"
#include "engine/vmapi.h"

bool vkTableWalk::Enter(vkState* L, int index) {
  if (static_cast<int>(path_.size()) >= kMaxTableNesting || !vmCheckStack(L, 3)) return false;
  const void* table = vmToPointer(L, index);
  if (std::find(path_.begin(), path_.end(), table) != path_.end()) return false;
  path_.push_back(table);
  return true;
}

namespace {

// Pushes the copy of the table at absolute [index]; on failure the stack is
// as it was.
vkErrorCode CopyInto(vkState* L, int index, vkTableWalk* walk) {
  if (!walk->Enter(L, index)) return kErrStackOverflow;
  int base = vmGetTop(L);
  vmNewTable(L);
  int copy = base + 1;
  vmPushNil(L);
  while (vmNext(L, index)) {  // copy, key, value
    if (vmType(L, -1) == VK_TTABLE) {
      vkErrorCode code = CopyInto(L, vmGetTop(L), walk);
      if (code != 0) {
        vmSetTop(L, base);
        return code;
      }
    } else {
      vmPushValue(L, -1);
    }
    vmPushValue(L, -3);
    vmInsert(L, -2);  // copy, key, value, key, value's copy
    vmSetTable(L, copy);
    vmSetTop(L, -2);
  }
  walk->Leave();
  return 0;
}

// Counts into [items] the tables and pairs that a deep copy of the table at
// absolute [index] makes; stops with 1000 as soon as they pass [most]. A
// table that several others hold is copied once for each, so a few small
// tables can stand for billions of copies: they are counted before any is
// made, and the count never goes further than the cap.
vkErrorCode CountCopy(vkState* L, int index, vkTableWalk* walk, int64_t most, int64_t* items) {
  if (!walk->Enter(L, index)) return kErrStackOverflow;
  const int base = vmGetTop(L);
  vkErrorCode code = 0;
  if (++*items > most) code = kErrOutOfMemory;
  vmPushNil(L);
  while (code == 0 && vmNext(L, index)) {  // key, value
    if (++*items > most) code = kErrOutOfMemory;
    else if (vmType(L, -1) == VK_TTABLE) code = CountCopy(L, vmGetTop(L), walk, most, items);
    vmSetTop(L, -2);
  }
  vmSetTop(L, base);
  if (code == 0) walk->Leave();
  return code;
}

}  // namespace

vkErrorCode CopyTableDeep(vkState* L, int index) {
  if (index < 0 && index > VK_REGISTRYINDEX) index = vmGetTop(L) + index + 1;
  int64_t items = 0;
  {
    vkTableWalk count;
    if (vkErrorCode code = CountCopy(L, index, &count, int64_t(kMaxRequestBytes / kTableItemBytes), &items))
      return code;
  }
  vkTableWalk walk;
  return CopyInto(L, index, &walk);
}
