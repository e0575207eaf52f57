// The list every kind of script object lives in: records in the order they
// were made, at addresses that stay put while they live, found by number or
// handle through one hashed index, so that a lookup costs the same for every
// kind. A kind writes only what is special about it: its record, its
// not-found error and what freeing one must stop first.
#pragma once

#include <cstddef>
#include <concepts>
#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <utility>

#include "base/errorcodes.h"
#include "engine/argcheck.h"
#include "engine/commandargs.h"
#include "engine/objecthandles.h"

// The states a record may carry beside its identifier (a kind with a
// `uint32_t flags` member opts in); a find names the states it accepts.
inline constexpr uint32_t kObjectOrphaned = 1;  // freed by the script, still in use elsewhere
inline constexpr uint32_t kObjectDeleted = 2;   // freed, waiting to be dropped
inline constexpr uint32_t kObjectLocked = 4;    // may be read but not changed

// What a find accepts: orphaned or deleted records, or a record to change
// (a locked one then answers kErrObjectLocked).
inline constexpr uint32_t kFindOrphaned = kObjectOrphaned;
inline constexpr uint32_t kFindDeleted = kObjectDeleted;
inline constexpr uint32_t kFindChange = 8;

struct vkObjectIdHash {
  size_t operator()(const vkObjectId& id) const noexcept {
    return id.handle ? std::hash<void*>()(id.handle) : std::hash<int32_t>()(id.number);
  }
};

template <class T>
concept vkFlaggedObject = requires(T t) {
  { t.flags } -> std::convertible_to<uint32_t>;
};

// [T] holds its identifier in `vkObjectId id`.
template <class T>
class vkObjectList {
 public:
  explicit vkObjectList(int32_t notFoundCode) : notFound_(notFoundCode) {}
  vkObjectList(const vkObjectList&) = delete;
  vkObjectList& operator=(const vkObjectList&) = delete;

  // The record of [id], or NULL.
  T* Lookup(const vkObjectId& id, uint32_t accept = 0) {
    auto it = index_.find(id);
    if (it == index_.end()) return nullptr;
    T& record = *it->second;
    if constexpr (vkFlaggedObject<T>) {
      const uint32_t hidden = (kObjectOrphaned | kObjectDeleted) & ~accept;
      if (record.flags & hidden) return nullptr;
    }
    return &record;
  }

  // 0 with *[out] set, the kind's not-found error, or kErrObjectLocked for a
  // locked record found to be changed (*[out] is then NULL).
  int32_t Find(const vkObjectId& id, T** out, uint32_t accept = 0) {
    *out = nullptr;
    T* record = Lookup(id, accept);
    if (!record) return ObjectNotFound(id, notFound_);
    if constexpr (vkFlaggedObject<T>) {
      if ((accept & kFindChange) && (record->flags & kObjectLocked)) return kErrObjectLocked;
    }
    *out = record;
    return 0;
  }

  // Takes [record] in under the identifier [request] asks for (a new handle
  // when it asks the system to choose). The caller frees any record that
  // held the number first.
  T& Add(const vkIdRequest& request, T&& record) {
    T& added = records_.emplace_back(std::move(record));
    added.id = NewObjectId(request);
    index_[added.id] = std::prev(records_.end());
    return added;
  }

  // Drops [record], which must be in the list.
  void Remove(T* record) {
    auto it = index_.find(record->id);
    if (it == index_.end()) return;
    records_.erase(it->second);
    index_.erase(it);
  }

  void Clear() {
    index_.clear();
    records_.clear();
  }

  int32_t Count() const { return static_cast<int32_t>(records_.size()); }
  int32_t NotFoundCode() const { return notFound_; }

  // The records in the order they were made.
  auto begin() { return records_.begin(); }
  auto end() { return records_.end(); }

 private:
  int32_t notFound_;
  std::list<T> records_;
  std::unordered_map<vkObjectId, typename std::list<T>::iterator, vkObjectIdHash> index_;
};
