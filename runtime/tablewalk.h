// Recursive walks over nested tables (serialising and deep copies) keep the
// tables they are inside on a path: meeting one of them again is a cycle, and
// the path may not grow past kMaxTableNesting. Either ends the walk with 1135
// "Stack overflow!" instead of endless recursion. The deep copy of the system
// library's CopyTable lives here too.
#pragma once

#include <cstdint>
#include <vector>

#include "base/errorcodes.h"
#include "engine/object.h"

struct vkState;

// Tables nested deeper than this are refused by the walks and by the reader
// of serialised tables.
inline constexpr int kMaxTableNesting = 512;

// What one item of a table made for a script (a pair, or a table of its
// own) takes at most: two hash nodes, for the growth of the table by
// doubling. Commands that make tables of many items weigh them with it.
inline constexpr uint64_t kTableItemBytes = 2 * sizeof(vkNode);
static_assert(sizeof(vkTable) <= kTableItemBytes, "a table's own record weighs as one item");

// What one new string made for a script takes at most beside its bytes.
inline constexpr uint64_t kStringRecordBytes = sizeof(vkStringView) + 1;

// What a new string of [length] bytes weighs when the command builds or
// reads its text in a buffer of its own first: that buffer, the script's
// copy and its record.
inline constexpr uint64_t BuiltStringBytes(uint64_t length) { return 2 * length + kStringRecordBytes; }

class vkTableWalk {
 public:
  // Enters the table at absolute stack [index], making room for three more
  // stack slots; false on a cycle, at the depth limit or without room.
  bool Enter(vkState* L, int index);
  void Leave() { path_.pop_back(); }

 private:
  std::vector<const void*> path_;  // outermost first
};

// Pushes a new table holding every pair of the table at [index], in traversal
// order, with values that are tables replaced by their own deep copies; keys
// and other values are shared, metatables are not copied. Returns 0, 1135
// (nothing pushed) for a table that contains itself or nests too deep, or
// 1000 (nothing made) when the copy would take more than the request cap.
vkErrorCode CopyTableDeep(vkState* L, int index);
