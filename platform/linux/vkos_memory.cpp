// The heap policy of the process, on glibc's malloc.
#include "platform/vkos_memory.h"

#include <malloc.h>

void vkosKeepFreedMemory() {
  // Setting either value also stops glibc from moving them by itself.
  mallopt(M_MMAP_THRESHOLD, int(kHeapLargestBlock));
  mallopt(M_TRIM_THRESHOLD, int(kHeapKeptBytes));
}
