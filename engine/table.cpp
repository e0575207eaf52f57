// Tables: raw get/set/next, node placement and the rehash rule.
#include "engine/table.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <cstdlib>

#include "base/errorcodes.h"
#include "engine/errors.h"
#include "engine/memory.h"
#include "base/numconv.h"
#include "engine/state.h"
#include "engine/strings.h"
#include "engine/translate.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

inline vkNode* nodeAt(vkTable* t, uint32_t i) { return &t->node[i]; }

// Gives [t] a stamp no table holds: the next one, or once they ran out,
// after every table was numbered afresh (vmRenumberTables).
void restamp(vkState* L, vkTable* t) {
  vkGlobalState* g = L->G;
  // A counter that wraps to zero triggers a full renumbering before the next stamp is handed out,
  // so a recycled stamp is not taken while older tables may still hold it.
  if (__builtin_expect(++g->tableStamp == 0, 0)) vmRenumberTables(g);
  t->stamp = ++g->tableStamp;
}
// For the shared dummy node lsizenode is 0, so this gives 1, which keeps the modulus and mask
// arithmetic below valid on an empty hash part.
inline uint32_t sizeNode(const vkTable* t) { return 1u << t->lsizenode; }

vkNode* hashNumber(vkTable* t, double d) {
  // Adding 1.0 makes 0.0 and -0.0 both become 1.0, so the two zeros, which compare equal, land in
  // the same bucket.
  double x = d + 1.0;
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  // Both 32-bit halves are folded and then taken modulo an odd number, so the high bits count too;
  // a mask would keep only the low bits. With 8 nodes the modulus is 7, giving buckets 0..6. With
  // 1 node it is 1, giving bucket 0.
  uint32_t sum = static_cast<uint32_t>(bits >> 32) + static_cast<uint32_t>(bits);
  return nodeAt(t, sum % ((sizeNode(t) - 1) | 1));
}

vkNode* hashPointer(vkTable* t, const void* p) {
  return nodeAt(t, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) % ((sizeNode(t) - 1) | 1)));
}

// Nil keys hash as the number 0.0, which matches vmTableSetFound storing a nil key as 0 and
// vmTableGetKey looking nil up at 0.
vkNode* mainPosition(vkTable* t, const vkValue* key) {
  switch (key->tt) {
    case VK_TNUMBER: return hashNumber(t, key->v.n);
    case VK_TSTRING: return nodeAt(t, vmStringHashOf(vmStr(key)) & (sizeNode(t) - 1));
    case VK_TBOOLEAN: return nodeAt(t, static_cast<uint32_t>(key->v.b) & (sizeNode(t) - 1));
    case VK_TNIL: return hashNumber(t, 0.0);
    default: return hashPointer(t, key->v.p);
  }
}

// A key is matched even when its value is nil, because nodes keep their key after the value is
// cleared. Absence is reported with the shared vkNilObject, and callers compare the pointer
// against it.
const vkValue* getAny(vkTable* t, const vkValue* key) {
  for (vkNode* n = mainPosition(t, key); n; n = n->next)
    if (vmRawEqualObj(&n->key, key)) return &n->val;
  return &vkNilObject;
}

// A small hash part asked for when the table is made shares the record's
// block: one allocation and one free for the table, the usual case of a
// result table with a few named fields. It stays in the block, unused, when
// the table outgrows it.
constexpr int kMaxOwnNodeBits = 2;

vkNode* ownNodes(vkTable* t) { return reinterpret_cast<vkNode*>(t + 1); }
// [own] is the bit count plus one, with 0 meaning no own nodes. For example, own 3 gives a record
// followed by 4 nodes; vmTableNew only makes 0, 2 or 3.
size_t ownBytes(int own) { return sizeof(vkTable) + (own ? (size_t(1) << (own - 1)) * sizeof(vkNode) : 0); }
size_t recordBytes(const vkTable* t) { return ownBytes(t->ownnodes); }

// Freed table records are kept, up to a few thousand of each size, for the
// next tables: a script that makes small tables in a loop then costs no
// trip through the allocator. The bytes count as freed while kept. In
// sanitizer builds a kept record is poisoned, so that a use after free is
// still caught.
constexpr int kMaxSpareTables = 4096;
#if defined(__SANITIZE_ADDRESS__)
void poisonRecord(void* p, size_t bytes) { ASAN_POISON_MEMORY_REGION(p, bytes); }
void unpoisonRecord(void* p, size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(p, bytes); }
#else
void poisonRecord(void*, size_t) {}
void unpoisonRecord(void*, size_t) {}
#endif
// spareTables is indexed by ownnodes, which reaches kMaxOwnNodeBits + 1, so it needs
// kMaxOwnNodeBits + 2 lists.
static_assert(kMaxOwnNodeBits + 2 <= int(sizeof(vkGlobalState::spareTables) / sizeof(vkSpareTables)));

vkTable* newRecord(vkState* L, int own) {
  const size_t bytes = ownBytes(own);
  vkSpareTables& spare = L->G->spareTables[own];
  if (spare.first == nullptr) return static_cast<vkTable*>(vmRealloc(L, nullptr, 0, bytes));
  vkTable* t = static_cast<vkTable*>(spare.first);
  // Unpoisoning has to come before t->next is read. The bytes were subtracted when the record was
  // kept, so they are added back here.
  unpoisonRecord(t, bytes);
  spare.first = t->next;
  spare.count--;
  L->G->nblocks += bytes;
  return t;
}

void freeRecord(vkState* L, vkTable* t) {
  vkSpareTables& spare = L->G->spareTables[t->ownnodes];
  // A full list for this size sends the record back to the allocator. Otherwise it is pushed, and
  // poisoned only after its next link is written.
  if (spare.count >= kMaxSpareTables) {
    vmRealloc(L, t, recordBytes(t), 0);
    return;
  }
  const size_t bytes = recordBytes(t);
  L->G->nblocks -= bytes;
  t->next = spare.first;
  spare.first = t;
  spare.count++;
  poisonRecord(t, bytes);
}

void setArrayVector(vkState* L, vkTable* t, int size) {
  if (size == t->sizearray) return;
  t->array = static_cast<vkValue*>(
      vmRealloc(L, t->array, static_cast<size_t>(t->sizearray) * sizeof(vkValue), static_cast<size_t>(size) * sizeof(vkValue)));
  // Slots added by growth start as nil. Shrinking simply drops the tail, so resize moves those
  // entries out itself before shrinking.
  for (int i = t->sizearray; i < size; i++) vmSetNil(&t->array[i]);
  t->sizearray = size;
}

void setNodeVector(vkState* L, vkTable* t, int lsize) {
  if (lsize > kMaxTableBits) vmRaiseError(L, kErrTableOverflow);
  if (lsize == 0) {
    t->node = &L->G->dummynode;
  } else {
    uint32_t size = 1u << lsize;
    // The record's own nodes are reused only when they match the asked size and the table is not
    // already on them. resize still reads the old nodes after this call, and clearing them in
    // place would lose their entries.
    t->node = t->ownnodes == lsize + 1 && t->node != ownNodes(t) ? ownNodes(t) : vmNewArray<vkNode>(L, size);
    for (uint32_t i = 0; i < size; i++) {
      vmSetNil(&t->node[i].key);
      vmSetNil(&t->node[i].val);
      t->node[i].next = nullptr;
    }
  }
  t->lsizenode = static_cast<uint8_t>(lsize);
  // firstfree starts at the last node and newKey walks it downward. Nodes below it may be free,
  // but nodes above it are used.
  t->firstfree = &t->node[sizeNode(t) - 1];
  restamp(L, t);
}

// Bucket of an integer key k: 0 for 1, i for 2^(i-1)+1 .. 2^i.
inline int keyBucket(int k) { return vmLog2(static_cast<uint32_t>(k - 1)) + 1; }

// Adds the non-nil entries of the array part to their buckets and returns
// their number. The entries of bucket b sit at indices 2^(b-1) .. 2^b - 1
// (bucket 0 at index 0), so each bucket is a run of the array.
int countArrayPart(const vkTable* t, int* nums) {
  int total = 0;
  for (int b = 0, lo = 0; lo < t->sizearray; b++) {
    // Bucket 0 is index 0 (key 1), bucket 1 is index 1, and bucket 2 is indices 2..3. The last run
    // is cut at sizearray.
    int hi = std::min(1 << b, t->sizearray);
    int n = 0;
    for (int i = lo; i < hi; i++) n += !vmIsNil(&t->array[i]);
    nums[b] += n;
    total += n;
    lo = hi;
  }
  return total;
}

bool arrayCandidate(const vkValue* key, int* k) {
  return key->tt == VK_TNUMBER && vkDoubleIsInt32(key->v.n, k) && *k >= 1 && *k <= (1 << kMaxTableBits);
}

void resize(vkState* L, vkTable* t, int nasize, int lsize);

void rehash(vkState* L, vkTable* t, const vkValue* extra) {
  int nums[kMaxTableBits + 1] = {0};
  int nint = countArrayPart(t, nums);
  int total = nint;
  if (t->node != &L->G->dummynode) {
    for (uint32_t i = 0; i < sizeNode(t); i++) {
      vkNode* n = &t->node[i];
      if (vmIsNil(&n->val)) continue;
      total++;
      int k;
      if (arrayCandidate(&n->key, &k)) {
        nums[keyBucket(k)]++;
        nint++;
      }
    }
  }
  if (extra) {
    total++;
    int k;
    if (arrayCandidate(extra, &k)) {
      nums[keyBucket(k)]++;
      nint++;
    }
  }
  int a = nums[0];
  int filling = a;
  int n = a == 0 ? -1 : 0;
  // This picks the largest power 2^i for which keys 1..2^i fill at least half its slots. For keys
  // 1, 2, 3, 5 and 100, a runs 2, 3, 4 against 1, 2, 4, so n is 3. The loop then stops because 8
  // exceeds nint 5, giving an array of 8 and key 100 in the hash.
  for (int i = 1; i <= kMaxTableBits && a < nint && (1 << (i - 1)) <= nint; i++) {
    if (nums[i] > 0) {
      a += nums[i];
      if (a >= (1 << (i - 1))) {
        n = i;
        filling = a;
      }
    }
  }
  int nasize = n == -1 ? 0 : 1 << n;
  // The keys that do not go to the array size the hash part. In the example above one key is left,
  // giving vmLog2(1) + 1 = 1, that is, 2 nodes.
  resize(L, t, nasize, vmLog2(static_cast<uint32_t>(total - filling)) + 1);
}

void resize(vkState* L, vkTable* t, int nasize, int lsize) {
  if (lsize > kMaxTableBits) vmRaiseError(L, kErrTableOverflow);
  int oldasize = t->sizearray;
  vkNode* nold = t->node;
  uint32_t oldnodes = sizeNode(t);
  bool oldDummy = nold == &L->G->dummynode;
  // The array grows before nodes are rebuilt, so old hash entries with small integer keys can move
  // into it when reinserted.
  if (nasize > oldasize) setArrayVector(L, t, nasize);
  setNodeVector(L, t, lsize);
  if (nasize < oldasize) {
    // sizearray is lowered before the tail entries are reinserted, so keys past nasize go into the
    // new hash part rather than back into slots about to be dropped.
    t->sizearray = nasize;
    for (int i = nasize; i < oldasize; i++)
      if (!vmIsNil(&t->array[i])) *vmTableSetNum(L, t, i + 1) = t->array[i];
    t->array = static_cast<vkValue*>(vmRealloc(L, t->array, static_cast<size_t>(oldasize) * sizeof(vkValue),
                                               static_cast<size_t>(nasize) * sizeof(vkValue)));
  }
  if (!oldDummy) {
    // A signed index lets the loop stop after node 0 without unsigned wraparound.
    for (int64_t i = static_cast<int64_t>(oldnodes) - 1; i >= 0; i--) {
      vkNode* old = &nold[i];
      if (!vmIsNil(&old->val)) *vmTableSet(L, t, &old->key) = old->val;
    }
    // Own nodes live inside the record and are freed only with it.
    if (nold != ownNodes(t)) vmFreeArray(L, nold, oldnodes);
  }
}

vkValue* newKey(vkState* L, vkTable* t, const vkValue* key) {
  // Node layout changes below, so the stamp is renewed before any of it.
  restamp(L, t);
  if (t->node == &L->G->dummynode) {
    // With no hash part, the new key is counted in the rehash. It may then land in the array, so
    // the set is retried from the top.
    rehash(L, t, key);
    return vmTableSet(L, t, key);
  }
  vkNode* mp = mainPosition(t, key);
  if (!vmIsNil(&mp->val)) {
    vkNode* othern = mainPosition(t, &mp->key);
    vkNode* n = t->firstfree;
    // The occupant of the main position is not in its own chain. It is moved to the free node and
    // its predecessor relinked, so the new key takes its main position.
    if (othern != mp) {
      while (othern->next != mp) othern = othern->next;
      othern->next = n;
      *n = *mp;
      mp->next = nullptr;
      vmSetNil(&mp->val);
    } else {
      // The occupant is in its own chain. The new key goes to the free node, linked right after
      // the main position.
      n->next = mp->next;
      mp->next = n;
      mp = n;
    }
  }
  mp->key = *key;
  // Only nodes with a nil key count as free. Nodes whose value was later cleared keep their key
  // and are not reused until a rehash.
  for (;;) {
    if (vmIsNil(&t->firstfree->key)) return &mp->val;
    if (t->firstfree == t->node) break;
    t->firstfree--;
  }
  // When no free node is left, the new key gets a non-nil placeholder so rehash counts it. Its
  // slot is then found again and set back to nil for the caller to fill.
  vmSetBool(&mp->val, 0);
  rehash(L, t, nullptr);
  vkValue* v = const_cast<vkValue*>(vmTableGet(t, key));
  vmSetNil(v);
  return v;
}

}  // namespace

vkTable* vmTableNew(vkState* L, int narray, int lnhash) {
  if (lnhash > kMaxTableBits || narray > (1 << kMaxTableBits) || narray < 0 || lnhash < 0)
    vmRaiseError(L, kErrTableOverflow);
  // Only hash parts of 2 or 4 nodes (lnhash 1 or 2) live in the record block.
  const int own = lnhash > 0 && lnhash <= kMaxOwnNodeBits ? lnhash + 1 : 0;
  vkTable* t = newRecord(L, own);
  t->tt = VK_TTABLE;
  t->marked = 0;
  t->shape = 0;
  t->flags = 0xFF;
  t->lsizenode = 0;
  t->ownnodes = uint8_t(own);
  t->metatable = L->G->defaultMeta.tt == VK_TTABLE ? vmTab(&L->G->defaultMeta) : nullptr;
  t->array = nullptr;
  t->sizearray = 0;
  // node must point at the dummy before setNodeVector runs. A recycled record could otherwise
  // still point at its own nodes, which would block their reuse.
  t->node = &L->G->dummynode;
  t->firstfree = t->node;
  t->gclist = nullptr;
  t->next = L->G->rootgc;
  L->G->rootgc = t;
  setArrayVector(L, t, narray);
  setNodeVector(L, t, lnhash);
  return t;
}

void vmFreeTable(vkState* L, vkTable* t) {
  if (t->node != &L->G->dummynode && t->node != ownNodes(t)) vmFreeArray(L, t->node, sizeNode(t));
  if (t->array) vmFreeArray(L, t->array, static_cast<size_t>(t->sizearray));
  freeRecord(L, t);
}

void vmFreeSpareTables(vkGlobalState* g) {
  for (size_t own = 0; own < std::size(g->spareTables); own++) {
    vkSpareTables& spare = g->spareTables[own];
    while (spare.first != nullptr) {
      unpoisonRecord(spare.first, ownBytes(int(own)));
      vkGCObject* next = spare.first->next;
      std::free(spare.first);
      spare.first = next;
    }
    spare.count = 0;
  }
}

vkTable* vmTableCopy(vkState* L, vkTable* src) {
  // The record, array and nodes are copied as they are, the chain pointers
  // moved over, so the copy's nodes, and the order in which they are walked,
  // are the source's. The copy is linked in empty first: an allocation that
  // fails leaves the collector a table it can free.
  vkTable* t = newRecord(L, src->ownnodes);
  // The memcpy brings over fields such as shape and ownnodes. Everything that points at storage is
  // then reset, so the copy stays empty until its own arrays are filled.
  std::memcpy(static_cast<void*>(t), src, sizeof(vkTable));
  t->marked = 0;
  t->flags = 0xFF;
  // The copy gets the engine's default metatable, not the source's.
  t->metatable = L->G->defaultMeta.tt == VK_TTABLE ? vmTab(&L->G->defaultMeta) : nullptr;
  t->array = nullptr;
  t->sizearray = 0;
  t->node = &L->G->dummynode;
  t->firstfree = t->node;
  t->lsizenode = 0;
  t->gclist = nullptr;
  t->next = L->G->rootgc;
  L->G->rootgc = t;
  restamp(L, t);
  if (src->sizearray > 0) {
    t->array = vmNewArray<vkValue>(L, static_cast<size_t>(src->sizearray));
    std::memcpy(static_cast<void*>(t->array), src->array, static_cast<size_t>(src->sizearray) * sizeof(vkValue));
    t->sizearray = src->sizearray;
  }
  if (src->node != &L->G->dummynode) {
    const uint32_t size = sizeNode(src);
    vkNode* from = src->node;
    // Source and copy have the same ownnodes, so a source on its own nodes can be copied into the
    // copy's own nodes.
    vkNode* to = from == ownNodes(src) ? ownNodes(t) : vmNewArray<vkNode>(L, size);
    std::memcpy(static_cast<void*>(to), from, size * sizeof(vkNode));
    for (uint32_t i = 0; i < size; i++)
      if (to[i].next != nullptr) to[i].next = to + (to[i].next - from);
    t->node = to;
    t->firstfree = to + (src->firstfree - from);
    t->lsizenode = src->lsizenode;
  }
  return t;
}

const vkValue* vmTableGetNum(vkTable* t, int key) {
  // The unsigned subtraction turns key 0 and negative keys into huge values, so one compare checks
  // 1..sizearray. For example, key 0 becomes 0xFFFFFFFF.
  if (static_cast<unsigned>(key) - 1u < static_cast<unsigned>(t->sizearray)) return &t->array[key - 1];
  double d = key;
  for (vkNode* n = hashNumber(t, d); n; n = n->next)
    if (n->key.tt == VK_TNUMBER && n->key.v.n == d) return &n->val;
  return &vkNilObject;
}

const vkValue* vmTableGetLongStr(vkTable* t, vkString* key) {
  // Long strings are compared by content here rather than by pointer.
  for (vkNode* n = nodeAt(t, vmStringHashOf(key) & (sizeNode(t) - 1)); n; n = n->next)
    if (n->key.tt == VK_TSTRING && vmStringsEqual(vmStr(&n->key), key)) return &n->val;
  return &vkNilObject;
}

const vkValue* vmTableGetKey(vkTable* t, const vkValue* key) {
  switch (key->tt) {
    case VK_TSTRING: return vmTableGetStr(t, vmStr(key));
    case VK_TNIL: return vmTableGetNum(t, 0);
    case VK_TNUMBER: {
      int k;
      if (vkDoubleIsInt32(key->v.n, &k)) return vmTableGetNum(t, k);
      return getAny(t, key);
    }
    default: return getAny(t, key);
  }
}

vkValue* vmTableSet(vkState* L, vkTable* t, const vkValue* key) {
  return vmTableSetFound(L, t, key, vmTableGet(t, key));
}

vkValue* vmTableSetFound(vkState* L, vkTable* t, const vkValue* key, const vkValue* found) {
  // flags are cleared on every set, including when the key already exists.
  t->flags = 0;
  if (found != &vkNilObject) return const_cast<vkValue*>(found);
  if (key->tt == VK_TNIL) {
    vkValue zero;
    vmSetNumber(&zero, 0.0);
    return newKey(L, t, &zero);
  }
  // A NaN key never equals itself and could not be found again, so it raises instead.
  if (key->tt == VK_TNUMBER && std::isnan(key->v.n)) vmRaiseError(L, kErrTableIndexNaN);
  return newKey(L, t, key);
}

vkValue* vmTableSetNum(vkState* L, vkTable* t, int key) {
  const vkValue* p = vmTableGetNum(t, key);
  t->flags = 0;
  if (p != &vkNilObject) return const_cast<vkValue*>(p);
  vkValue k;
  vmSetNumber(&k, key);
  return newKey(L, t, &k);
}

int vmTableNext(vkState* L, vkTable* t, vkValue* key) {
  // The traversal index counts array slots 0..sizearray-1 first, then node i at sizearray + i.
  // Results go to key[0] and key[1], so [key] must have two slots.
  int64_t i;
  size_t index;
  if (key->tt == VK_TNIL) {
    i = -1;
  } else if (key->tt == VK_TNUMBER && vmTableArrayIndex(t, key->v.n, &index)) {
    i = static_cast<int64_t>(index);
  } else {
    const vkValue* v = vmTableGet(t, key);
    if (v == &vkNilObject) vmRaiseError(L, kErrInvalidNextKey);
    // The node is recovered from its value slot. This relies on the returned pointer being a
    // node's val field.
    const vkNode* n = reinterpret_cast<const vkNode*>(reinterpret_cast<const char*>(v) - offsetof(vkNode, val));
    i = (n - t->node) + t->sizearray;
  }
  for (i++; i < t->sizearray; i++) {
    if (!vmIsNil(&t->array[i])) {
      vmSetNumber(key, static_cast<double>(i + 1));
      key[1] = t->array[i];
      return 1;
    }
  }
  if (t->node == &L->G->dummynode) return 0;
  // Subtracting sizearray turns the index back into a node index. Nil-valued nodes are skipped,
  // but their keys stay findable as the previous key.
  for (i -= t->sizearray; i < static_cast<int64_t>(sizeNode(t)); i++) {
    if (!vmIsNil(&t->node[i].val)) {
      key[0] = t->node[i].key;
      key[1] = t->node[i].val;
      return 1;
    }
  }
  return 0;
}
