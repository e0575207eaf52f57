// The heap policy: memory freed at the heap's top stays for the next
// allocations, and only blocks larger than the policy's largest are mapped
// apart (and so handed back the moment they are freed).
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/vkos_memory.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;  // the sanitizers bring an allocator of their own
#else
constexpr bool kOwnAllocator = false;
#endif

TEST(HeapPolicy, FreedBlocksStayWithTheHeapAndOnlyHugeOnesAreMappedApart) {
  if (kOwnAllocator) GTEST_SKIP() << "the sanitizers' allocator ignores the heap policy";
  vkosKeepFreedMemory();
  // Blocks a frame's texts and layers are made of: far above glibc's own
  // first threshold for mapping blocks apart.
  constexpr size_t kBlock = size_t{1} << 20, kBlocks = 24;
  const struct mallinfo2 start = mallinfo2();
  std::vector<void*> blocks;
  for (size_t i = 0; i < kBlocks; i++) {
    blocks.push_back(std::malloc(kBlock));
    ASSERT_NE(blocks.back(), nullptr);
    std::memset(blocks.back(), int(i), kBlock);
  }
  const struct mallinfo2 full = mallinfo2();
  EXPECT_EQ(full.hblks, start.hblks) << "blocks of 1 MB were mapped apart";
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
  const struct mallinfo2 freed = mallinfo2();
  EXPECT_GE(freed.arena, start.arena + kBlocks * kBlock) << "the freed blocks went back to the system";

  void* huge = std::malloc(kHeapLargestBlock + kBlock);
  ASSERT_NE(huge, nullptr);
  EXPECT_EQ(mallinfo2().hblks, start.hblks + 1) << "a huge block was not mapped apart";
  std::free(huge);
  EXPECT_EQ(mallinfo2().hblks, start.hblks);
}

}  // namespace
