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
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "base/errorcodes.h"
#include "base/releasepool.h"
#include "engine/argcheck.h"
#include "engine/commandargs.h"
#include "engine/objecthandles.h"

// The states a record may carry beside its identifier (a kind with a
// `uint32_t objectStates` member opts in; a field merely named `flags` is
// the kind's own); a find names the states it accepts.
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
  { t.objectStates } -> std::convertible_to<uint32_t>;
};

// The states of [record]: its object states, or those its kind keeps in
// fields of their own (an `orphaned` or `deleted` mark, a `locked` mark or a
// `lockCount`).
template <class T>
uint32_t ObjectStates(const T& record) {
  uint32_t states = 0;
  if constexpr (vkFlaggedObject<T>) states |= static_cast<uint32_t>(record.objectStates);
  if constexpr (requires { record.orphaned; }) states |= record.orphaned ? kObjectOrphaned : 0;
  if constexpr (requires { record.deleted; }) states |= record.deleted ? kObjectDeleted : 0;
  if constexpr (requires { record.locked; }) states |= record.locked ? kObjectLocked : 0;
  if constexpr (requires { record.lockCount; }) states |= record.lockCount != 0 ? kObjectLocked : 0;
  return states;
}

// [T] holds its identifier in `vkObjectId id`. The list holds each record in
// a [Slot]: the record itself, or an owning pointer to it for a kind whose
// records are made and freed their own way.
template <class T, class Slot = T>
class vkObjectList {
 public:
  explicit vkObjectList(int32_t notFoundCode) : notFound_(notFoundCode) {}
  vkObjectList(const vkObjectList&) = delete;
  vkObjectList& operator=(const vkObjectList&) = delete;
  // A moved list keeps its records where they are, and its index with them.
  vkObjectList(vkObjectList&&) = default;
  vkObjectList& operator=(vkObjectList&&) = default;

  // The record of [id], or NULL.
  T* Lookup(const vkObjectId& id, uint32_t accept = 0) {
    auto it = index_.find(id);
    if (it == index_.end()) return nullptr;
    T& record = RecordOf(*it->second);
    const uint32_t hidden = (kObjectOrphaned | kObjectDeleted) & ~accept;
    if (ObjectStates(record) & hidden) return nullptr;
    return &record;
  }

  // 0 with *[out] set, the kind's not-found error, or kErrObjectLocked for a
  // locked record found to be changed (*[out] is then NULL).
  vkErrorCode Find(const vkObjectId& id, T** out, uint32_t accept = 0) {
    *out = nullptr;
    T* record = Lookup(id, accept);
    if (!record) return ObjectNotFound(id, notFound_);
    if ((accept & kFindChange) && (ObjectStates(*record) & kObjectLocked)) return kErrObjectLocked;
    *out = record;
    return 0;
  }

  // Takes [record] in under the identifier [request] asks for (a new handle
  // when it asks the system to choose). The caller frees any record that
  // held the number first.
  T& Add(const vkIdRequest& request, Slot&& record) {
    RecordOf(record).id = NewObjectId(request);
    return Insert(std::move(record));
  }

  // Takes [record] in under the identifier it carries.
  T& Insert(Slot&& record) {
    Slot& added = records_.emplace_back(std::move(record));
    Index(std::prev(records_.end()));
    return RecordOf(added);
  }

  // Takes [record] in as Insert does, but before every other record in the
  // order of the list (a kind whose first record has a place of its own).
  T& InsertFirst(Slot&& record) {
    Slot& added = records_.emplace_front(std::move(record));
    Index(records_.begin());
    return RecordOf(added);
  }

  // Gives [record], which must be in the list, the identifier [id].
  void Rekey(T* record, const vkObjectId& id) {
    auto node = Unindex(record);
    if (node == records_.end()) return;
    record->id = id;
    Index(node);
  }

  // Takes [record], which must be in the list, out of it with its slot.
  // While a command holds objects across script code, a record held in
  // place leaves its emptied place readable until the command returns.
  Slot Take(T* record) {
    auto node = Unindex(record);
    Slot taken = std::move(*node);
    Drop(node);
    return taken;
  }

  // Drops [record], which must be in the list. While a command holds
  // objects across script code, the record leaves the list and the index
  // at once but stays where it is until the command returns.
  void Remove(T* record) {
    auto node = Unindex(record);
    if (node != records_.end()) Drop(node);
  }

  // Drops every record [pred] is true for.
  template <class Pred>
  void RemoveIf(Pred pred) {
    for (auto node = records_.begin(); node != records_.end();) {
      auto next = std::next(node);
      if (pred(RecordOf(*node))) Remove(&RecordOf(*node));
      node = next;
    }
  }

  void Clear() {
    index_.clear();
    vkReleasePool::KeepValue(std::move(records_));
    records_.clear();
    shadowed_ = 0;
  }

  int32_t Count() const { return static_cast<int32_t>(records_.size()); }
  size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  Slot& front() { return records_.front(); }
  Slot& back() { return records_.back(); }
  int32_t NotFoundCode() const { return notFound_; }

  // The records in the order they were made.
  auto begin() { return records_.begin(); }
  auto end() { return records_.end(); }
  auto begin() const { return records_.begin(); }
  auto end() const { return records_.end(); }

 private:
  using Node = typename std::list<Slot>::iterator;

  // Erases [node], out of the index already, or keeps it for the pool.
  void Drop(Node node) {
    if (vkReleasePool::Holding()) {
      std::list<Slot> kept;
      kept.splice(kept.end(), records_, node);
      vkReleasePool::KeepValue(std::move(kept));
    } else {
      records_.erase(node);
    }
  }

  static T& RecordOf(Slot& slot) {
    if constexpr (std::is_same_v<Slot, T>) return slot;
    else return *slot;
  }

  // The index finds the newest record of an identifier; an older one that
  // carries it too is shadowed until the newer one goes.
  void Index(Node node) {
    auto [it, added] = index_.try_emplace(RecordOf(*node).id, node);
    if (!added) {
      it->second = node;
      shadowed_++;
    }
  }

  // The node of [record], taken out of the index (a shadowed record of the
  // same identifier takes its place), or end() when it is not in the list.
  Node Unindex(T* record) {
    auto it = index_.find(record->id);
    if (it != index_.end() && &RecordOf(*it->second) == record) {
      Node node = it->second;
      index_.erase(it);
      if (shadowed_ > 0) Unshadow(node);
      return node;
    }
    for (Node node = records_.begin(); node != records_.end(); ++node)
      if (&RecordOf(*node) == record) {
        if (shadowed_ > 0) shadowed_--;
        return node;
      }
    return records_.end();
  }

  // Indexes the newest record other than [gone] that carries its identifier.
  void Unshadow(Node gone) {
    const T& goneRecord = RecordOf(*gone);
    for (auto node = records_.rbegin(); node != records_.rend(); ++node) {
      const T& record = RecordOf(*node);
      if (&record == &goneRecord || !(record.id == goneRecord.id)) continue;
      index_.emplace(record.id, std::prev(node.base()));
      shadowed_--;
      return;
    }
  }

  int32_t notFound_;
  std::list<Slot> records_;
  std::unordered_map<vkObjectId, Node, vkObjectIdHash> index_;
  size_t shadowed_ = 0;  // records the index does not find under their identifier
};
