#include "base/releasepool.h"

#include <vector>

namespace vkReleasePool {

constinit thread_local int tHolders = 0;
constinit thread_local bool tPending = false;

namespace {

struct Kept {
  void* p;
  void (*free)(void*);
};

// Freed at the thread's end too, so that a run that ends inside script code
// leaves nothing behind.
struct Pool {
  std::vector<Kept> kept;
  ~Pool() { Drain(); }
  void Drain() {
    // Freeing one thing may free others: those go at once, or join the list
    // that is drained next.
    while (!kept.empty()) {
      std::vector<Kept> now;
      now.swap(kept);
      tPending = false;
      for (const Kept& k : now) k.free(k.p);
    }
    tPending = false;
  }
};

thread_local Pool tPool;

}  // namespace

void Keep(void* p, void (*free)(void*)) {
  if (tHolders <= 0) {
    free(p);
    return;
  }
  tPool.kept.push_back({p, free});
  tPending = true;
}

void ReleaseIdle() {
  if (tHolders <= 0) tPool.Drain();
}

void ReleaseAll() {
  tHolders = 0;
  tPool.Drain();
}

size_t KeptCount() { return tPool.kept.size(); }

}  // namespace vkReleasePool
