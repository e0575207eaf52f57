// Memory that script code frees while a command still holds it.
//
// A command may hold an object (a record, its bitmap, its list of layers)
// while it runs script code: a metamethod of a table it reads, a callback,
// a comparator. That code may free the object. The rule: what is freed
// while some command holds objects across script code leaves every list and
// lookup at once (its number is free again), but its memory is given back
// only when no such command runs any more, that is when the outermost
// holder returns. A holder that finds its object again by number finds it
// gone and ends with the not-found error; one that reads what it still
// holds reads valid memory. Freed at top level, or inside a command that
// declares it holds nothing across the code it runs (an event wait, the
// callback of a tree walk), everything is freed at once as always, so
// nothing piles up.
//
// The pool is per thread: the audio and decoder threads never hold, so
// what they free is freed at once.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace vkReleasePool {

// Commands that hold objects across script code now running on this thread.
extern constinit thread_local int tHolders;
// True while something is kept.
extern constinit thread_local bool tPending;

// Keeps [p] to be freed by [free] when the pool releases; frees it at once
// when no command holds.
void Keep(void* p, void (*free)(void*));

// True when what is freed now must be kept.
inline bool Holding() { return tHolders > 0; }

// Takes [value] (an rvalue, moved from): keeps it while a command holds,
// or destroys it at once.
template <class T>
void KeepValue(T&& value) {
  static_assert(!std::is_reference_v<T>, "KeepValue takes an rvalue");
  if (!Holding()) {
    T gone(std::move(value));
    return;
  }
  Keep(new T(std::move(value)), [](void* p) { delete static_cast<T*>(p); });
}

// Frees everything kept, in the order it was kept, when no command holds.
void ReleaseIdle();
inline void ReleaseIfIdle() {
  if (__builtin_expect(tPending, 0)) ReleaseIdle();
}

// The end of a run: nothing holds any more, and everything kept is freed
// (before the state its records need is torn down).
void ReleaseAll();

// What is kept now.
size_t KeptCount();

// A command's hold across the script code it runs, while it lives.
class Hold {
 public:
  Hold() { tHolders++; }
  ~Hold() { tHolders--; }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

}  // namespace vkReleasePool
