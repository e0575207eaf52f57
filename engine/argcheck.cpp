// Argument checks, object identifiers and options-table fields. Every check
// stores what its message names (the argument position as the error number,
// a field name as the error text) before it raises, so that the catalog
// message says which argument was wrong.
#include "engine/argcheck.h"

#include <cstring>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "engine/errors.h"
#include "engine/interpreter.h"
#include "engine/libraries.h"
#include "base/numconv.h"
#include "engine/strings.h"
#include "engine/vmapi.h"
#include "engine/runstate.h"
#include "engine/state.h"

namespace {

// vmRaiseError does not return, so no caller of a failed check goes on past it; the error number
// is set first because the raise reads it.
[[noreturn]] void raiseAt(vkState* L, int i, int code) {
  SetErrorNumber(i);
  vmRaiseError(L, code);
}

[[noreturn]] void raiseField(vkState* L, const char* field, int code) {
  SetErrorText(field);
  vmRaiseError(L, code);
}

// The number at [i] when it is one (nil counts as 0).
bool numberAt(vkState* L, int i, double* out) {
  // Only a positive index below the top is read straight from the frame, for example i = 2 reads
  // base[1]; negative and pseudo indices take the stack-index route below.
  if (i > 0 && L->base + (i - 1) < L->top && L->base[i - 1].tt == VK_TNUMBER) {
    *out = L->base[i - 1].v.n;  // the common case, without the stack-index interface
    return true;
  }
  // Nil reads as 0, while an absent argument (VK_TNONE) fails, so a check can tell an explicit nil
  // from a missing argument.
  int t = vmType(L, i);
  if (t == VK_TNIL) {
    *out = 0.0;
    return true;
  }
  // Numeric strings get here and are converted by vmToNumber, so "12" gives 12.0.
  if (t == VK_TNONE || !vmIsNumber(L, i)) return false;
  *out = vmToNumber(L, i);
  return true;
}

// These are the types stringAt accepts; booleans, tables, functions and userdata fail.
bool isText(int type) { return type == VK_TSTRING || type == VK_TNUMBER || type == VK_TNIL; }

// The text at [i] when it is one (numbers converted in place, nil "").
const char* stringAt(vkState* L, int i, size_t* len) {
  // An actual string at a positive slot is read without conversion; anything else is converted by
  // vmToString, and the length is read only after that conversion.
  if (const char* s = vmStringArg(L, i, len)) return s;
  if (!isText(vmType(L, i))) return nullptr;
  const char* s = vmToString(L, i);
  if (len) *len = vmStrLen(L, i);
  return s;
}

// A stack index that stays valid while values are pushed.
int absIndex(vkState* L, int i) { return i < 0 && i > VK_REGISTRYINDEX ? vmGetTop(L) + i + 1 : i; }

// Pushes field [field] of the table at [t] (with metamethods); returns
// whether it is not nil. The caller pops it.
bool pushField(vkState* L, int t, const char* field) {
  // The value stays pushed even when it is nil, so each caller pops exactly one value whatever the
  // result.
  vmPushString(L, field);
  vmGetTable(L, t);
  return vmType(L, -1) != VK_TNIL;
}

void markPresent(int* present) {
  if (present) *present = 1;
}

}  // namespace

// With min 0 and max 0, an empty call returns and any argument raises. For example, min 1 and max
// 0 with three arguments passes, because max 0 sets no upper limit there.
vkState* CheckArgCountSlow(vkState* L, int min, int max) {
  int n = vmGetTop(L);
  if (min == 0 && max == 0) {
    if (n > 0) vmRaiseError(L, kErrTooManyArgs);
    return L;
  }
  if (n < min) vmRaiseError(L, kErrNotEnoughArgs);
  // A limit is applied only when max is at least 1.
  if (max >= 1 && n > max) vmRaiseError(L, kErrTooManyArgs);
  return L;
}

double vmCheckNumberSlow(vkState* L, int i) {
  double d;
  if (!numberAt(L, i, &d)) raiseAt(L, i, kErrNumberExpected);
  return d;
}

double vmOptNumber(vkState* L, int i, double def) {
  // Only an absent argument takes def; an explicit nil goes through vmCheckNumber and reads 0.
  return vmType(L, i) == VK_TNONE ? def : vmCheckNumber(L, i);
}

bool vmOptFlag(vkState* L, int i) {
  const vkValue* v = L->base + (i - 1);
  // A negative or pseudo index always gives false, because only positive frame slots are read.
  return i > 0 && v < L->top && !vmIsFalse(v);
}

uint32_t vmCheckUnsigned(vkState* L, int i) { return vkDoubleToWord(vmCheckNumber(L, i)); }

uint32_t vmOptUnsigned(vkState* L, int i, uint32_t def) {
  return vmType(L, i) == VK_TNONE ? def : vmCheckUnsigned(L, i);
}

const char* vmCheckStringSlow(vkState* L, int i, size_t* len) {
  const char* s = stringAt(L, i, len);
  if (!s) raiseAt(L, i, kErrStringExpected);
  return s;
}

void vmCheckStringType(vkState* L, int i) {
  if (!isText(vmType(L, i))) raiseAt(L, i, kErrStringExpected);
}

const char* vmOptString(vkState* L, int i, const char* def, size_t* len) {
  if (vmType(L, i) != VK_TNONE) return vmCheckString(L, i, len);
  // A NULL default reports length 0.
  if (len) *len = def ? std::strlen(def) : 0;
  return def;
}

int vmCheckTable(vkState* L, int i) {
  int t = vmType(L, i);
  if (t != VK_TTABLE) raiseAt(L, i, kErrTableExpected);
  return t;
}

int vmCheckFunction(vkState* L, int i) {
  int t = vmType(L, i);
  if (t != VK_TFUNCTION) raiseAt(L, i, kErrFunctionExpected);
  return t;
}

double vmCheckNumberField(vkState* L, int i, const char* field) {
  double d;
  if (!numberAt(L, i, &d)) raiseField(L, field, kErrNumberFieldExpected);
  return d;
}

uint32_t vmCheckUnsignedField(vkState* L, int i, const char* field) {
  return vkDoubleToWord(vmCheckNumberField(L, i, field));
}

const char* vmCheckStringField(vkState* L, int i, size_t* len, const char* field) {
  const char* s = stringAt(L, i, len);
  if (!s) raiseField(L, field, kErrStringFieldExpected);
  return s;
}

double vmToNumberOrError(vkState* L, int i, int* code) {
  double d = 0.0;
  *code = numberAt(L, i, &d) ? 0 : kErrCallbackNumber;
  return d;
}

const char* vmToStringOrError(vkState* L, int i, size_t* len, int* code) {
  const char* s = stringAt(L, i, len);
  *code = s ? 0 : kErrCallbackString;
  // stringAt leaves *len unset on failure, so it is zeroed here.
  if (!s && len) *len = 0;
  return s;
}

vkObjectId CheckObjectId(vkState* L, int i) {
  // A handle comes with number 0; any other value goes through vmCheckNumber, so nil gives number
  // 0 and an absent argument raises.
  if (vmType(L, i) == VK_TLIGHTUSERDATA) return {0, vmToUserdata(L, i)};
  return {vkDoubleToInt32(vmCheckNumber(L, i)), nullptr};
}

vkIdRequest OptObjectId(vkState* L, int i) {
  vkIdRequest r;
  // The check runs first, so an absent argument raises; nil reads 0 there, and automatic marks it.
  r.number = vkDoubleToInt32(vmCheckNumber(L, i));
  r.automatic = vmType(L, i) == VK_TNIL;
  return r;
}

// For example, "#abc+1" stops at '+', looks up "abc" and sets consumed to 4. A longer name is cut
// to its first 64 characters for the lookup.
int ParseConstantName(vkState* L, const char* text, size_t* consumed, const char** str, double* num) {
  constexpr size_t kMaxName = 64;
  if (text[0] != '#') return kErrWrongUsage;
  auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const char* name = text + 1;
  if (!isLetter(name[0]) && name[0] != '_') return kErrSyntax;
  size_t n = 0;
  while (n < kMaxName && (isLetter(name[n]) || isDigit(name[n]) || name[n] == '_' || name[n] == '$' || name[n] == '!'))
    n++;
  std::string key(name, n);
  if (!vmGetConstant(L, key.c_str(), str, num)) return kErrConstantNotFound;
  *consumed = n + 1;
  return 0;
}

double CheckNumberOrPercent(vkState* L, int i, double reference, bool allowOver100, int* relative) {
  if (relative) *relative = 0;
  int t = vmType(L, i);
  // Nil takes this path and gives 0.
  if (t == VK_TNUMBER || t == VK_TNIL) return vmCheckNumber(L, i);
  if (t != VK_TSTRING) raiseAt(L, i, kErrStringOrNumberExpected);
  const char* s = vmToString(L, i);
  char* end = nullptr;
  // Text after the number other than '%' is ignored, so "12px" gives 12; with no digits at all, as
  // in "%", 1184 is raised.
  double v = vmStrtod(s, &end);
  if (end == s) raiseAt(L, i, kErrBadPercent);
  if (*end != '%') return v;
  if (v < 0.0 || (!allowOver100 && v > 100.0)) raiseAt(L, i, kErrBadPercent);
  // For example, "50%" with reference 200 gives 100. With reference 0 it gives 0.5 and sets
  // relative.
  if (reference != 0.0) return v * reference / 100.0;
  if (relative) *relative = 1;
  return v / 100.0;
}

int OptFieldInt(vkState* L, int t, const char* field, int32_t* out, int* present) {
  double d;
  // The conversion runs only for a field that was found, so *out keeps its old value otherwise.
  if (!OptFieldNumber(L, t, field, &d, present)) return 0;
  *out = vkDoubleToInt32(d);
  return 1;
}

int OptFieldUnsigned(vkState* L, int t, const char* field, uint32_t* out, int* present) {
  double d;
  if (!OptFieldNumber(L, t, field, &d, present)) return 0;
  *out = vkDoubleToWord(d);
  return 1;
}

int OptFieldNumber(vkState* L, int t, const char* field, double* out, int* present) {
  // t is made absolute before pushField moves the top. A failed check raises with the field value
  // still pushed, so the pop below happens only on success.
  t = absIndex(L, t);
  bool found = pushField(L, t, field);
  if (found) *out = vmCheckNumberField(L, -1, field);
  vmSetTop(L, -2);
  if (found) markPresent(present);
  return found ? 1 : 0;
}

int OptFieldString(vkState* L, int t, const char* field, std::string* out, int* present) {
  t = absIndex(L, t);
  bool found = pushField(L, t, field);
  if (found) {
    size_t len = 0;
    const char* s = vmCheckStringField(L, -1, &len, field);
    // The text is copied, with its length so embedded NULs stay, while its value is still on the
    // stack, before the pop.
    out->assign(s, len);
  }
  vmSetTop(L, -2);
  if (found) markPresent(present);
  return found ? 1 : 0;
}

int OptFieldObjectId(vkState* L, int t, const char* field, vkObjectId* out, int* present) {
  t = absIndex(L, t);
  bool found = pushField(L, t, field);
  if (found) {
    if (vmType(L, -1) == VK_TLIGHTUSERDATA)
      *out = {0, vmToUserdata(L, -1)};
    else
      *out = {vkDoubleToInt32(vmCheckNumberField(L, -1, field)), nullptr};
  }
  vmSetTop(L, -2);
  if (found) markPresent(present);
  return found ? 1 : 0;
}

int OptFieldNumberOrPercent(vkState* L, int t, const char* field, double reference, bool allowOver100,
                            int* relative, double* out, int* present) {
  t = absIndex(L, t);
  bool found = pushField(L, t, field);
  // The pushed value is passed by its absolute index, so a failure records that stack position as
  // the error number.
  if (found) *out = CheckNumberOrPercent(L, vmGetTop(L), reference, allowOver100, relative);
  vmSetTop(L, -2);
  if (found) markPresent(present);
  return found ? 1 : 0;
}

int OptFieldLayerId(vkState* L, int t, const char* field, int32_t* out, int* present) {
  t = absIndex(L, t);
  bool found = pushField(L, t, field);
  if (found) {
    int type = vmType(L, -1);
    if (type == VK_TNUMBER) {
      *out = vkDoubleToInt32(vmToNumber(L, -1));
    } else if (type == VK_TSTRING) {
      const char* name = vmToString(L, -1);
      const vkEngineLayerServices* layers = EngineRun(L).layerServices;
      // Without layer services or a lookup function, the index is 0, which is treated as "not
      // found" and raised with the layer name as the error text.
      int32_t index = layers && layers->findLayerByName ? layers->findLayerByName(L, name) : 0;
      if (index == 0) raiseField(L, name, kErrLayerNotFound);
      *out = index;
    } else {
      // A boolean, table or any other type raises without setting a field name.
      vmRaiseError(L, kErrWrongUsage);
    }
  }
  vmSetTop(L, -2);
  if (found) markPresent(present);
  return found ? 1 : 0;
}

int OptFieldMatrix(vkState* L, int t, const char* field, double out[4], int* present) {
  t = absIndex(L, t);
  bool found = pushField(L, t, field);
  if (found) {
    if (vmType(L, -1) != VK_TTABLE) {
      SetErrorText(field);
      // The field name goes into the error text and the table's own position into the error
      // number.
      raiseAt(L, t, kErrTableExpected);
    }
    // The entries are read raw, so the inner table's metamethods never run. A nil at any of keys
    // 0..3 raises 1014. Each entry is popped before the next key, so m stays on top between reads.
    int m = vmGetTop(L);
    for (int k = 0; k < 4; k++) {
      vmPushNumber(L, k);
      vmRawGet(L, m);
      if (vmType(L, -1) == VK_TNIL) vmRaiseError(L, kErrNotEnoughArgs);
      out[k] = vmCheckNumberField(L, -1, field);
      vmSetTop(L, -2);
    }
  }
  vmSetTop(L, -2);
  if (found) markPresent(present);
  return found ? 1 : 0;
}

namespace {

// The "__index" of a recording table: the field as the table read reads it,
// kept in the recording table.
int RecordField(vkState* L) {
  // Upvalue 1 is the source table and argument 2 the key. The read runs the source's metamethods,
  // and a non-nil result is stored raw in the recording table (argument 1), so the next read of
  // that key finds it without calling __index. The value is left on top and returned, nil
  // included.
  vmPushValue(L, 2);
  vmGetTable(L, vmUpvalueIndex(1));
  if (vmType(L, -1) != VK_TNIL) {
    vmPushValue(L, 2);
    vmPushValue(L, -2);
    vmRawSet(L, 1);
  }
  return 1;
}

}  // namespace

void PushRecordingTable(vkState* L, int t) {
  t = absIndex(L, t);
  // The first table becomes the recording table and the second its metatable; setting __index on
  // it to a closure over the source leaves only the recording table pushed.
  vmNewTable(L);
  vmNewTable(L);
  vmPushString(L, "__index");
  vmPushValue(L, t);
  vmPushCClosure(L, RecordField, 1);
  vmRawSet(L, -3);
  vmSetMetatable(L, -2);
}

void SetFieldInt(vkState* L, const char* field, int32_t value) { SetFieldNumber(L, field, value); }

void SetFieldNumber(vkState* L, const char* field, double value) {
  vmPushString(L, field);
  vmPushNumber(L, value);
  // The table must be on top when this is called; -3 reaches it below the pushed key and value.
  vmSetTable(L, -3);
}

void SetFieldString(vkState* L, const char* field, const char* value) {
  vmPushString(L, field);
  vmPushString(L, value);
  vmSetTable(L, -3);
}

void SetFieldObjectId(vkState* L, const char* field, const vkObjectId& id) {
  vmPushString(L, field);
  // A handle wins over a number, matching how CheckObjectId reads an identifier back.
  if (id.handle)
    vmPushLightUserdata(L, id.handle);
  else
    vmPushNumber(L, id.number);
  vmSetTable(L, -3);
}

vkErrorCode CallScriptFunction(vkState* L, const char* name, int results, std::initializer_list<vkScriptArg> args) {
  // A NULL state pushes nothing and reports success.
  if (!L) return 0;
  std::string lower = LowerCased(name);
  vmPushLString(L, lower.data(), lower.size());
  vmGetTable(L, VK_GLOBALSINDEX);
  for (const vkScriptArg& a : args) {
    switch (a.kind) {
      case vkScriptArg::Int:
      // The values are widened to int64_t, so a 32-bit signed or unsigned value converts to double
      // exactly.
      case vkScriptArg::Unsigned: vmPushNumber(L, static_cast<double>(a.integer)); break;
      case vkScriptArg::String: vmPushString(L, a.text); break;
      case vkScriptArg::Nil: vmPushNil(L); break;
      case vkScriptArg::Pointer: vmPushLightUserdata(L, a.pointer); break;
      case vkScriptArg::ObjectId:
        if (a.id.handle)
          vmPushLightUserdata(L, a.id.handle);
        else
          vmPushNumber(L, a.id.number);
        break;
    }
  }
  // The function and its arguments are pushed in order, so the count passed is exactly the size of
  // the list.
  return vmCall(L, static_cast<int>(args.size()), results);
}
