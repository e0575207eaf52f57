// The library registry, command and constant registration, the PRIVATE1 and
// PRIVATE2 dumps, and the label tables. Every lookup lower-cases a copy of
// the name, so any casing a script or a preload uses finds the entry.
#include "engine/libraries.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>
#include <utility>

#include "base/errorcodes.h"
#include "base/numconv.h"
#include "engine/runstate.h"
#include "engine/state.h"
#include "engine/strings.h"
#include "engine/vmapi.h"
#include "io/filehandles.h"

namespace {

// Pushes the registry table [name]; when it is missing, pushes a new one
// stored there if [create], else nothing and returns false.
bool pushRegistryTable(vkState* L, const char* name, bool create) {
  // The key is pushed first because the raw get replaces it with the value found under it, so the
  // registry value is left alone on top.
  vmPushConstString(L, name);
  vmRawGet(L, VK_REGISTRYINDEX);
  if (vmType(L, -1) == VK_TTABLE) return true;
  // Pops the value that was not a table, leaving the stack as the caller had it.
  vmSetTop(L, -2);
  if (!create) return false;
  vmNewTable(L);
  vmPushConstString(L, name);
  // The stack is then table, name, table copy; the raw set pops name and copy, leaving the new
  // table on top for the caller.
  vmPushValue(L, -2);
  vmRawSet(L, VK_REGISTRYINDEX);
  return true;
}

// True only when every byte was written; the dumps ignore it, so a short write still reaches
// CloseStream.
bool writeText(vkFile* file, const std::string& text) {
  return WriteStream(file, text.data(), static_cast<uint32_t>(text.size())) == text.size();
}

}  // namespace

// Appends at the tail so FirstLibrary and next give registration order; the walk makes each
// registration cost one step per library already registered.
int RegisterLibrary(vkState* L, const vkCommandDef* commands, const char* libraryName) {
  auto entry = std::unique_ptr<vkLibraryEntry>(new (std::nothrow) vkLibraryEntry{});
  if (!entry) return kErrOutOfMemory;
  entry->commands = commands;
  entry->name = libraryName ? libraryName : "";
  // A 70-byte name keeps its first 63 bytes, so two long names that share those bytes end up with
  // the same name.
  if (entry->name.size() > kLibraryNameMax) entry->name.resize(kLibraryNameMax);
  std::unique_ptr<vkLibraryEntry>* tail = &EngineRun(L).libraries;
  while (*tail) tail = &(*tail)->next;
  *tail = std::move(entry);
  return 0;
}

const vkLibraryEntry* FirstLibrary(vkState* L) { return EngineRun(L).libraries.get(); }

void FreeLibraryRegistry(vkState* L) {
  // Unlinked one by one so that a long registry does not recurse deeply.
  std::unique_ptr<vkLibraryEntry>& libraries = EngineRun(L).libraries;
  while (libraries) libraries = std::move(libraries->next);
}

// Searches libraries in registration order, so when two libraries spell the same command, the
// earlier library's spelling wins.
const char* FindCommandName(vkState* L, const char* name) {
  if (!name) return nullptr;
  for (const vkLibraryEntry* lib = FirstLibrary(L); lib; lib = lib->next.get())
    for (const vkCommandDef* c = lib->commands; c && c->name; c++)
      if (strcasecmp(c->name, name) == 0) return c->name;
  return nullptr;
}

// A NULL [text] comes back NULL; only A to Z change, and bytes above 127 stay as they are.
char* StrToLower(char* text) {
  for (char* p = text; p && *p; p++)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  return text;
}

std::string LowerCased(const char* text) {
  // NULL gives an empty string, so the lookups below take NULL names as the empty name.
  std::string s = text ? text : "";
  StrToLower(s.data());
  return s;
}

namespace {

// Pushes [name] lower-cased as a string; the start-up registers some three
// thousand names this way, most of them short enough for the buffer.
void pushLowerCased(vkState* L, const char* name) {
  // Names of up to 63 bytes fit; from 64 bytes on the lower-cased copy is made on the heap
  // instead.
  char buffer[64];
  const size_t length = std::strlen(name);
  if (length >= sizeof buffer) {
    const std::string lower = LowerCased(name);
    vmPushLString(L, lower.data(), lower.size());
    return;
  }
  // No NUL is written because vmPushLString takes the length; a 5-byte name fills buffer[0..4]
  // only.
  for (size_t j = 0; j < length; j++) {
    const char c = name[j];
    buffer[j] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  vmPushLString(L, buffer, length);
}

}  // namespace

// With [libraryName], the target table is moved below the upvalues, so the loop always sees
// target, upvalue 1 to upvalue nup.
void vmRegisterFunctions(vkState* L, const char* libraryName, const vkCommandDef* commands, int nup) {
  if (libraryName) {
    vmPushString(L, libraryName);
    vmGetTable(L, VK_GLOBALSINDEX);
    if (vmType(L, -1) != VK_TTABLE) {
      vmSetTop(L, -2);
      vmNewTable(L);
      vmPushString(L, libraryName);
      vmPushValue(L, -2);
      vmSetTable(L, VK_GLOBALSINDEX);
    }
    vmInsert(L, -(nup + 1));
  }
  // Read once per call, so every closure of this table gets the same mark.
  const uint8_t firstUse = EngineRun(L).markRegistrations ? 1 : 0;
  for (const vkCommandDef* c = commands; c && c->name; c++) {
    pushLowerCased(L, c->name);
    // Each push shifts the stack by one, so -(nup+1) reaches the next upvalue each time: with nup
    // 2, the stack target, u1, u2, key gains u1, then u2.
    for (int i = 0; i < nup; i++) vmPushValue(L, -(nup + 1));
    // The closure takes the nup copies, leaving target, upvalues, key, closure; the target then
    // sits at -(nup+3).
    vmPushCClosure(L, c->func, nup);
    vkClosure* closure = vmCl(L->top - 1);
    closure->number = c->number;
    closure->firstUse = firstUse;
    vmSetTable(L, -(nup + 3));
  }
  // Pops only the original upvalues; the target table stays for the caller.
  vmSetTop(L, -(nup + 1));
}

void vmRegisterConstants(vkState* L, const vkConstantDef* constants) {
  // Only copies rows; the registry table is built later by storePendingConstants.
  std::vector<vkConstantDef>& pending = EngineRun(L).pendingConstants;
  for (const vkConstantDef* c = constants; c && c->name; c++) pending.push_back(*c);
}

namespace {

// Stores the registered constant tables not stored yet in "constants".
void storePendingConstants(vkState* L) {
  std::vector<vkConstantDef>& pending = EngineRun(L).pendingConstants;
  // With nothing pending no table is made, so a run that never registered constants has no
  // "constants" table.
  if (pending.empty()) return;
  pushRegistryTable(L, "constants", true);
  // The rows leave the list once all are stored: an error on the way
  // leaves them for the next read, which stores them again.
  for (const vkConstantDef& c : pending) {
    pushLowerCased(L, c.name);
    if (c.strValue)
      vmPushString(L, c.strValue);
    else
      vmPushNumber(L, c.value);
    // The stack is table, key, value, so the table sits at -3.
    vmRawSet(L, -3);
  }
  pending.clear();
  pending.shrink_to_fit();
  vmSetTop(L, -2);
}

}  // namespace

// Pending rows are stored first, so constants registered since the last read are found too.
int vmGetConstant(vkState* L, const char* name, const char** str, double* number) {
  storePendingConstants(L);
  // No table means no constant was ever stored, so every name is unknown.
  if (!pushRegistryTable(L, "constants", false)) return 0;
  std::string key = LowerCased(name);
  vmPushLString(L, key.data(), key.size());
  vmRawGet(L, -2);
  int found = 1;
  switch (vmType(L, -1)) {
    case VK_TNUMBER:
      if (str) *str = nullptr;
      if (number) *number = vmToNumber(L, -1);
      break;
    case VK_TSTRING:
      // The string stays alive in the registry table after the pop.
      if (str) *str = vmToString(L, -1);
      break;
    case VK_TNIL: found = 0; break;
    // Any other type still counts as found but leaves both out values untouched.
    default: break;
  }
  // Pops the value and the table; the raw get already consumed the key.
  vmSetTop(L, -3);
  return found;
}

// Each library writes "::name", its count and one name per line: a library "math" with sin and cos
// gives "::math\n2\nsin\ncos\n". The file ends in "::end" without a newline.
int DumpCommands(vkState* L, const char* fileName) {
  vkFilePtr file = OpenStream(fileName, VKFILE_WRITE);
  if (!file) return 0;
  for (const vkLibraryEntry* lib = FirstLibrary(L); lib; lib = lib->next.get()) {
    unsigned long count = 0;
    for (const vkCommandDef* c = lib->commands; c && c->name; c++) count++;
    writeText(file.get(), "::" + lib->name + "\n" + std::to_string(count) + "\n");
    for (const vkCommandDef* c = lib->commands; c && c->name; c++) writeText(file.get(), std::string(c->name) + "\n");
  }
  writeText(file.get(), "::end");
  // release hands the handle to CloseStream, so the vkFilePtr does not close it a second time.
  return CloseStream(file.release());
}

// Keys come out in the table's traversal order, not in registration order, and only string keys
// are written.
int DumpConstants(vkState* L, const char* fileName) {
  storePendingConstants(L);
  vkFilePtr file = OpenStream(fileName, VKFILE_WRITE);
  if (!file) return 0;
  if (pushRegistryTable(L, "constants", false)) {
    vmPushNil(L);
    while (vmNext(L, -2)) {
      // Keys are strings: never converted in place, which would upset vmNext.
      if (vmType(L, -2) == VK_TSTRING) writeText(file.get(), std::string(vmToString(L, -2), vmStrLen(L, -2)) + "\n");
      // Pops the value and keeps the key, which vmNext needs for the next step.
      vmSetTop(L, -2);
    }
    vmSetTop(L, -2);
  }
  return CloseStream(file.release());
}

// -1 both when no label was ever defined and when the entry is not a number.
int32_t vmFindLabel(vkState* L, const char* name) {
  if (!pushRegistryTable(L, "labels", false)) return -1;
  std::string key = LowerCased(name);
  vmPushLString(L, key.data(), key.size());
  vmRawGet(L, -2);
  int32_t number = -1;
  if (vmType(L, -1) == VK_TNUMBER) number = vkDoubleToInt32(vmToNumber(L, -1));
  vmSetTop(L, -3);
  return number;
}

void vmDefineLabel(vkState* L, const char* name, int32_t number) {
  // Defining a name again overwrites its earlier number.
  pushRegistryTable(L, "labels", true);
  std::string key = LowerCased(name);
  vmPushLString(L, key.data(), key.size());
  vmPushNumber(L, number);
  vmRawSet(L, -3);
  vmSetTop(L, -2);
}

void vmAddLabelRef(vkState* L, const char* name, int32_t pc) {
  pushRegistryTable(L, "labelrefs", true);
  vmPushConstString(L, "n");
  vmRawGet(L, -2);
  // A missing "n" counts as 0, so the first record lands at key 0.
  int32_t n = vmType(L, -1) == VK_TNUMBER ? vkDoubleToInt32(vmToNumber(L, -1)) : 0;
  vmSetTop(L, -2);
  vmNewTable(L);
  std::string key = LowerCased(name);
  vmPushConstString(L, "name");
  vmPushLString(L, key.data(), key.size());
  vmRawSet(L, -3);
  vmPushConstString(L, "pc");
  vmPushNumber(L, pc);
  vmRawSet(L, -3);
  // The stack is labelrefs, record; the record is popped into labelrefs[n].
  vmRawSetI(L, -2, n);
  vmPushConstString(L, "n");
  // The sum is taken in double, so n itself is never incremented as an int32_t.
  vmPushNumber(L, static_cast<double>(n) + 1);
  vmRawSet(L, -3);
  vmSetTop(L, -2);
}

void vmMarkFirstUseCommands(vkState* L, const vkCommandDef* commands) {
  for (const vkCommandDef* c = commands; c && c->name; c++) {
    pushLowerCased(L, c->name);
    vmRawGet(L, VK_GLOBALSINDEX);
    const vkValue* v = L->top - 1;
    // Marks only a command closure whose function is still the table's func, so a global that
    // scripts set to anything else stays unmarked.
    if (vmIsFunctionT(v) && vmCl(v)->isC && vmCl(v)->f == c->func) vmCl(v)->firstUse = 1;
    vmSetTop(L, -2);
  }
}

void vmMarkFirstUseRegistrations(vkState* L, bool mark) { EngineRun(L).markRegistrations = mark; }

void vmHoldCollection(vkState* L, bool hold, uint32_t strings) {
  vkGlobalState* g = L->G;
  size_t& held = EngineRun(L).heldGCThreshold;
  if (hold) {
    // A held value of 0 means not holding, so a second hold keeps the threshold saved by the
    // first.
    if (held == 0) held = std::exchange(g->GCthreshold, SIZE_MAX);
    uint32_t size = g->strt.size;
    while (size < strings && size <= 0x3FFFFFFEu) size *= 2;
    if (size != g->strt.size) vmResizeStringTable(L, size);
    return;
  }
  if (held == 0) return;
  // Releasing sets held back to 0; saved 1 MB with 3 MB in use gives a threshold of 6 MB.
  g->GCthreshold = std::max(std::exchange(held, 0), 2 * g->nblocks);
}
