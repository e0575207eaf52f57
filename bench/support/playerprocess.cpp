// Linked into every benchmark: its process keeps freed memory as the
// player's process does, so what a benchmark measures is what the player
// pays, and its peers run under the same heap.
#include "platform/vkos_memory.h"

namespace {

const bool kPlayerHeap = (vkosKeepFreedMemory(), true);

}  // namespace
