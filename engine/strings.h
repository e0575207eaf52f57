// Interned strings and the text conversions scripts see: the string hash and
// intern table, concatenation into shared growable blocks, text to number
// (with the 32-bit hexadecimal forms "0x" and "$"), number to text ("%.14g"
// in the C locale, NaN as "nan") and chunk names for messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/object.h"
#include "engine/state.h"

// The hash of [len] bytes: at most about 32 bytes, taken from the end.
uint32_t vmStringHash(const char* s, size_t len);

// A string with these bytes: the interned one when short (made when new), a
// new one when long.
vkString* vmNewString(vkState* L, const char* s, size_t len);
vkString* vmNewCString(vkState* L, const char* s);
// Builds a string in place: vmBeginString gives an unlinked string of [len]
// bytes to fill, vmEndString links it (returning an equal short string
// already interned, and freeing the new one, when there is one).
vkString* vmBeginString(vkState* L, size_t len);
vkString* vmEndString(vkState* L, vkString* ts);

uint32_t vmHashLongString(vkString* s);
// [s]'s hash, computed now when it is a long string that has none yet.
inline uint32_t vmStringHashOf(vkString* s) {
  if (!vmIsLongString(s) || (s->shape & VK_STRING_HASHED)) return s->hash;
  return vmHashLongString(s);
}

// A block of text that string views share (engine/strings.cpp tells how).
struct vkStringBlock {
  vkState* owner;        // the engine's main thread, for the byte count when no state is at hand
  size_t capacity;       // bytes of text it holds room for, the NUL after them not counted
  size_t used;           // the end of the newest view; a NUL follows it
  size_t views;          // views into the block; the last one frees it
  vkState* heldBy;       // thread whose C code holds the newest view's text; none when nobody does
  ptrdiff_t heldLevel;   // the call level of [heldBy] that holds it; -1 for good
  char* text() { return reinterpret_cast<char*>(this + 1); }
};

// Concatenations of at least this many bytes, onto a left part that long,
// make views into blocks.
inline constexpr size_t kStringViewMin = 64;

// The concatenation of the [n] strings at [parts] ([total] bytes in all). When the first part is the newest view of its block and there is
// room, the other parts are appended to that block in place.
vkString* vmConcatStrings(vkState* L, const vkValue* parts, int n, size_t total);

// Makes [v] a view of [len] bytes (a long string) at [text] in [b] and links
// it to the object list of [g].
inline vkString* vmInitView(vkGlobalState* g, vkStringView* v, vkStringBlock* b, const char* text, size_t len) {
  v->tt = VK_TSTRING;
  v->marked = 0;
  v->shape = VK_STRING_VIEW;
  v->hash = 0;
  v->len = static_cast<uint32_t>(len);
  v->text = text;
  v->block = b;
  b->views++;
  v->next = g->rootgc;
  g->rootgc = v;
  return v;
}

// A record from [spare] (the engine's list of spare view records), or null
// when it is empty. Spare records count as freed bytes, so the collector sees
// the same byte count either way.
inline vkStringView* vmTakeSpareView(vkGlobalState* g, vkGCObject*& spare) {
  vkGCObject* r = spare;
  if (r == nullptr) return nullptr;
  spare = r->next;
  g->nblocks += sizeof(vkStringView);
  return static_cast<vkStringView*>(r);
}

// The longest right part that vmQuickAppend takes.
inline constexpr uint32_t kQuickAppendMax = 8;

// The concatenation of [left] and [right] ([total] bytes) when [left] is the
// newest view of a block with room for [right] (at most kQuickAppendMax
// bytes), no C code holds that view's text, and [spare] (the engine's list of
// spare view records) has a record for the result: [right] is written after
// [left] in the block, under a new view of both. Null when any of that does
// not hold. What vmConcatStrings tries first, inline, so that a loop that
// builds a text a piece at a time appends without a call.
inline vkString* vmQuickAppend(vkGlobalState* g, vkGCObject*& spare, const vkString* left, const vkString* right,
                               size_t total) {
  if (!(left->shape & VK_STRING_VIEW) || right->len > kQuickAppendMax || left->len < kStringViewMin ||
      spare == nullptr)
    return nullptr;
  const auto* v = static_cast<const vkStringView*>(left);
  vkStringBlock* b = v->block;
  char* end = b->text() + b->used;
  const size_t add = right->len;
  if (v->text + left->len != end || add > b->capacity - b->used || b->heldBy != nullptr) return nullptr;
  const char* src = right->data();
  if (add == 1)
    *end = *src;  // the byte at a time that texts are often built of
  else
    for (size_t i = 0; i < add; i++) end[i] = src[i];
  end[add] = '\0';
  b->used += add;
  return vmInitView(g, vmTakeSpareView(g, spare), b, v->text, total);
}

// [s]'s bytes followed by a NUL, for C code: they stay so while the call
// level of [L] that asked has not returned (with no [L]: while [s] lives).
const char* vmStringText(vkState* L, vkString* s);
// Whether [s]'s bytes are followed by a NUL (always so but for older views).
bool vmStringIsTerminated(const vkString* s);
// [s]'s bytes followed by a NUL, copied into [scratch] only when they are
// not; allocates nothing in the engine.
const char* vmStringTextCopy(const vkString* s, std::string& scratch);

// Resizes the intern table to [newsize] buckets (a power of two).
void vmResizeStringTable(vkState* L, uint32_t newsize);
void vmFreeString(vkState* L, vkString* s);
// Frees block [b], whose last view went.
void vmFreeStringBlock(vkState* L, vkStringBlock* b);
// Frees view [v]: its record goes to [spare] (the engine's list of spare view
// records, which count as freed bytes) and its block goes with its last view.
inline void vmFreeView(vkState* L, vkGCObject*& spare, vkStringView* v) {
  vkStringBlock* b = v->block;
  if (--b->views == 0) vmFreeStringBlock(L, b);
  v->next = spare;
  spare = v;
  L->G->nblocks -= sizeof(vkStringView);
}

// Converts [text] to a number; returns 1 on success, 0 when it is not one.
int vmStringToNumber(const char* text, double* out);

// strtod in the C locale, whatever the user's locale: the decimal number at
// the start of [text], with [*end] after it ([text] when there is none).
double vmStrtod(const char* text, char** end);

// Writes [d] as "%.14g" (C locale, NaN as "nan") into [buf]; returns the length.
inline constexpr size_t kNumberTextMax = 32;
int vmNumberToText(double d, char* buf);

// The chunk name of [source] for messages, into [out] of [bufsize] bytes.
void vmChunkId(char* out, const char* source, size_t bufsize);
