// How the process's heap treats memory that is freed: kept for the next
// allocations or handed back to the system.
#pragma once

#include <cstddef>

// The most freed memory the heap keeps at its top, and the largest block it
// serves from itself rather than mapping it apart.
inline constexpr size_t kHeapKeptBytes = size_t{64} << 20;
inline constexpr size_t kHeapLargestBlock = size_t{32} << 20;

// Makes the heap keep up to kHeapKeptBytes of freed memory and serve blocks
// of up to kHeapLargestBlock itself. A program that frees and makes its
// layers, texts and brushes anew every frame then reuses the same pages,
// instead of handing them back and faulting them in again each frame;
// larger blocks (a huge picture) still go back to the system when freed.
// Called once by the player's start-up, after the preloads (RunPlayer).
void vkosKeepFreedMemory();
