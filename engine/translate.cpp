// Translation of verified functions into the internal form of the
// translated loop (engine/translate.h).
#include "engine/translate.h"

#include <new>
#include <utility>

#include "engine/call.h"
#include "engine/memory.h"
#include "engine/opcodes.h"
#include "engine/state.h"
#include "engine/table.h"

namespace {

bool isNumberConstant(const vkProto* p, int rk) {
  return rk >= kRKConstant && p->k[rk - kRKConstant].tt == VK_TNUMBER;
}

bool isStringConstant(const vkProto* p, int index) { return p->k[index].tt == VK_TSTRING; }

// The arithmetic and comparison forms: the generic one, the one of a
// register and a number constant, and the one of two registers.
struct ArithForm {
  vkOpCode op;
  vkXOpCode generic;
  vkXOpCode withConstant;   // XOP_STEP: none
  vkXOpCode withRegisters;  // XOP_STEP: none
  // A comparison's two forms for a jump taken when it holds (A = 1); the
  // forms above are for A = 0.
  vkXOpCode withConstantTrue = XOP_STEP;
  vkXOpCode withRegistersTrue = XOP_STEP;
};
constexpr ArithForm kArith[] = {
    {OP_ADD, XOP_ADD, XOP_ADDRK, XOP_ADDRR},
    {OP_SUB, XOP_SUB, XOP_SUBRK, XOP_SUBRR},
    {OP_MUL, XOP_MUL, XOP_MULRK, XOP_MULRR},
    {OP_DIV, XOP_DIV, XOP_STEP, XOP_STEP},
    {OP_INTDIV, XOP_INTDIV, XOP_STEP, XOP_STEP},
    {OP_MOD, XOP_MOD, XOP_STEP, XOP_STEP},
    {OP_POW, XOP_POW, XOP_STEP, XOP_STEP},
    {OP_SHL, XOP_SHL, XOP_STEP, XOP_STEP},
    {OP_SHR, XOP_SHR, XOP_STEP, XOP_STEP},
    {OP_BOR, XOP_BOR, XOP_STEP, XOP_STEP},
    {OP_BAND, XOP_BAND, XOP_STEP, XOP_STEP},
    {OP_BXOR, XOP_BXOR, XOP_STEP, XOP_STEP},
    {OP_EQ, XOP_EQ, XOP_EQRK, XOP_STEP, XOP_EQRKT, XOP_STEP},
    {OP_LT, XOP_LT, XOP_LTRK, XOP_LTRR, XOP_LTRKT, XOP_LTRRT},
    {OP_LE, XOP_LE, XOP_LERK, XOP_LERR, XOP_LERKT, XOP_LERRT},
};

// Instruction [j] of [p], whose code is [i].
vkXInstr translateOne(const vkProto* p, int j, uint32_t i, const void* const* handlers) {
  const int op = vmOpcode(i), a = vmArgA(i), b = vmArgB(i), c = vmArgC(i);
  auto make = [a, handlers](vkXOpCode x, int bv, int cv) {
    return vkXInstr{handlers[x], static_cast<uint16_t>(a * sizeof(vkValue)), static_cast<uint16_t>(cv),
                    static_cast<int32_t>(bv)};
  };
  // A register as the byte offset of its value from the frame's base.
  auto at = [](int index) { return static_cast<int>(index * sizeof(vkValue)); };
  // A constant as the byte offset of its copy after the code from this
  // instruction, and whether that offset fits an operand of 16 bits.
  auto kat = [p, j](int index) { return static_cast<int>((p->sizecode - j + index) * sizeof(vkXInstr)); };
  auto katFits = [&kat](int index) { return kat(index) <= 0xFFFF; };
  // A jump over [offset] instructions as the byte offset of its target.
  auto jump = [](int offset) { return static_cast<int>(offset * static_cast<int>(sizeof(vkXInstr))); };
  for (const ArithForm& f : kArith) {
    if (f.op != op) continue;
    // A comparison jumps when its outcome (0 or 1) is A: an A above 1 never
    // does, which only the generic form, holding A as it is, keeps.
    const bool comparison = op == OP_EQ || op == OP_LT || op == OP_LE;
    if (comparison && a > 1) return make(f.generic, b, c);
    const bool whenTrue = comparison && a == 1;  // a comparison's sense
    const vkXOpCode withConstant = whenTrue ? f.withConstantTrue : f.withConstant;
    const vkXOpCode withRegisters = whenTrue ? f.withRegistersTrue : f.withRegisters;
    if (withConstant != XOP_STEP && b < kRKConstant && isNumberConstant(p, c) && katFits(c - kRKConstant))
      return make(withConstant, at(b), kat(c - kRKConstant));
    if (withRegisters != XOP_STEP && b < kRKConstant && c < kRKConstant) return make(withRegisters, at(b), at(c));
    return make(f.generic, b, c);
  }
  switch (op) {
    case OP_MOVE: return make(XOP_MOVE, at(b), 0);
    case OP_LOADK: return make(XOP_LOADK, kat(vmArgBx(i)), 0);
    case OP_LOADBOOL: return make(XOP_LOADBOOL, b, c);
    case OP_LOADNIL: return make(XOP_LOADNIL, at(b), 0);
    case OP_GETUPVAL: return make(XOP_GETUPVAL, b, 0);
    case OP_SETUPVAL: return make(XOP_SETUPVAL, b, 0);
    case OP_GETGLOBAL:
      // Its constant is read from the bytecode; the stamp 0 is no table's.
      if (isStringConstant(p, vmArgBx(i))) return make(XOP_GETGLOBAL, 0, 0);
      break;
    case OP_SETGLOBAL:
      if (isStringConstant(p, vmArgBx(i))) return make(XOP_SETGLOBAL, kat(vmArgBx(i)), 0);
      break;
    case OP_GETTABLE: return make(XOP_GETTABLE, at(b), c);
    case OP_SETTABLE: return make(XOP_SETTABLE, b, c);
    case OP_NEWTABLE: {
      // Sizes the reference loop refuses are left to it.
      const int shift = b >> 3;
      if ((b & 7) == 0) return make(XOP_NEWTABLE, 0, c);
      if (shift <= kMaxTableBits && (uint64_t{static_cast<uint64_t>(b & 7)} << shift) <= (uint64_t{1} << kMaxTableBits))
        return make(XOP_NEWTABLE, (b & 7) << shift, c);
      break;
    }
    case OP_SELF: return make(XOP_SELF, at(b), c);
    case OP_NOT: return make(XOP_NOT, at(b), 0);
    case OP_UNM: return make(XOP_UNM, at(b), 0);
    case OP_BNOT: return make(XOP_BNOT, at(b), 0);
    case OP_CONCAT: return make(XOP_CONCAT, at(b), at(c));
    case OP_JMP:
      // A comparison or test before any jump reads its offset here.
      return make(vmJumpFlag(i) == kJumpGosub ? XOP_GOSUB : XOP_JMP, jump(vmJumpOffset(i)), 0);
    case OP_TEST: return make(XOP_TEST, at(b), c);
    case OP_CALL: return make(b == 2 && c == 2 ? XOP_CALL1 : XOP_CALL, b, c);
    case OP_RETURN:
      if (c == 1) return make(XOP_GOSUBRETURN, b, 0);
      return make(b == 2 ? XOP_RETURN1 : XOP_RETURN, b, 0);
    case OP_FORLOOP: return make(XOP_FORLOOP, jump(vmArgSBx(i)), 0);
    default: break;
  }
  return make(XOP_STEP, 0, 0);
}

// Instructions' room the internal form of [p] takes with its constants.
size_t translationSize(const vkProto* p) { return static_cast<size_t>(p->sizecode) + static_cast<size_t>(p->sizek); }

}  // namespace

const vkXInstr* vmTranslate(vkState* L, vkProto* p) {
  if (p->xcode) return p->xcode;
  // The code, then a copy of the constants, which the instructions reach
  // from their own place.
  static_assert(sizeof(vkValue) == sizeof(vkXInstr) && alignof(vkValue) <= alignof(vkXInstr),
                "a constant takes the room of an instruction");
  vkXInstr* x = vmNewArray<vkXInstr>(L, translationSize(p));
  const void* const* handlers = vmTranslatedHandlers();
  for (int j = 0; j < p->sizecode; j++) x[j] = translateOne(p, j, p->code[j], handlers);
  vkValue* constants = reinterpret_cast<vkValue*>(x + p->sizecode);
  for (int j = 0; j < p->sizek; j++) new (constants + j) vkValue(p->k[j]);
  // MOVE t, s; LOADK or MOVE t+1; CONCAT a t t+1: the first runs all three.
  for (int j = 0; j + 2 < p->sizecode; j++) {
    const uint32_t move = p->code[j], second = p->code[j + 1], concat = p->code[j + 2];
    const int t = vmArgA(move);
    const int op = vmOpcode(second);
    if (vmOpcode(move) != OP_MOVE || (op != OP_LOADK && op != OP_MOVE) || vmArgA(second) != t + 1 ||
        vmOpcode(concat) != OP_CONCAT || vmArgB(concat) != t || vmArgC(concat) != t + 1)
      continue;
    x[j].handler = handlers[op == OP_LOADK ? XOP_MOVELOADKCAT : XOP_MOVEMOVECAT];
  }
  // GETGLOBAL t; its one argument into t+1; CALL t 2 2: the first runs all
  // three.
  constexpr std::pair<vkXOpCode, vkXOpCode> kArgumentForms[] = {{XOP_MOVE, XOP_GLOBALMOVECALL},
                                                                 {XOP_LOADK, XOP_GLOBALLOADKCALL},
                                                                 {XOP_ADDRK, XOP_GLOBALADDRKCALL},
                                                                 {XOP_SUBRK, XOP_GLOBALSUBRKCALL}};
  for (int j = 0; j + 2 < p->sizecode; j++) {
    const int t = vmArgA(p->code[j]);
    if (x[j].handler != handlers[XOP_GETGLOBAL] || x[j + 2].handler != handlers[XOP_CALL1] ||
        vmArgA(p->code[j + 2]) != t || vmArgA(p->code[j + 1]) != t + 1)
      continue;
    for (const auto& [argument, fused] : kArgumentForms)
      if (x[j + 1].handler == handlers[argument]) x[j].handler = handlers[fused];
  }
  // ADD, SUB or MUL of two registers into t; RETURN t 2: the first runs
  // both.
  constexpr std::pair<vkXOpCode, vkXOpCode> kReturnedForms[] = {
      {XOP_ADDRR, XOP_ADDRRRETURN}, {XOP_SUBRR, XOP_SUBRRRETURN}, {XOP_MULRR, XOP_MULRRRETURN}};
  for (int j = 0; j + 1 < p->sizecode; j++) {
    if (x[j + 1].handler != handlers[XOP_RETURN1] || x[j + 1].a != x[j].a) continue;
    for (const auto& [arith, fused] : kReturnedForms)
      if (x[j].handler == handlers[arith]) x[j].handler = handlers[fused];
  }
  p->xcode = x;
  p->oneArgRoom = p->numparams >= 1 && !p->isVararg ? (vmFrameSize(p) + 2) * static_cast<int>(sizeof(vkValue)) : kNoOneArgEntry;
  return x;
}

void vmRenumberTables(vkGlobalState* g) {
  uint32_t stamp = 0;
  for (vkGCObject* o = g->rootgc; o; o = o->next) {
    if (o->tt == VK_TTABLE) {
      static_cast<vkTable*>(o)->stamp = ++stamp;
    } else if (o->tt == VK_TPROTO) {
      vkProto* p = static_cast<vkProto*>(o);
      if (!p->xcode) continue;
      for (int j = 0; j < p->sizecode; j++)
        if (vmOpcode(p->code[j]) == OP_GETGLOBAL) p->xcode[j].b = 0;
    }
  }
  g->tableStamp = stamp;
}

void vmFreeTranslation(vkState* L, vkProto* p) {
  vmFreeArray(L, p->xcode, p->xcode ? translationSize(p) : 0);
  p->xcode = nullptr;
  p->oneArgRoom = kNoOneArgEntry;
}
