// The internal form the translated loop runs: each verified function is
// translated once into one internal instruction per bytecode instruction, at
// the same index, so that the index of either names the same instruction
// (line numbers, GOSUB addresses and the saved position of a frame stay in
// bytecode terms), followed by a copy of its constants, which an instruction
// reaches from its own address. Operands are decoded ahead, register and constant
// operands told apart, jump offsets stored whole as byte offsets, and a comparison or test
// carries the jump that follows it, and a MOVE that starts the usual
// concatenation of two registers (MOVE, LOADK or MOVE, CONCAT) runs the two
// after it too, and a GETGLOBAL that starts the usual call of a global with
// one argument (GETGLOBAL, a MOVE, LOADK, ADDRK or SUBRK of the argument, a
// CALL of one argument for one result) runs the two after it, and an
// arithmetic of two registers whose result the RETURN after it returns
// runs that return, which all keep their own forms for jumps that land on
// them. What
// the internal form does not cover fast is an XOP_STEP: the reference loop
// runs that one instruction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/object.h"

// The internal instructions, each once: its name, its handler's label in the
// translated loop, and what it does.
#define VK_XOPCODES(X)                                                                                  \
  X(STEP, step)           /* the reference loop runs this instruction */                              \
  X(MOVE, move)           /* R(a) = R(b) */                                                           \
  X(LOADK, loadk)         /* R(a) = K(b) */                                                           \
  X(LOADBOOL, loadbool)   /* R(a) = b; skips the next instruction when c */                           \
  X(LOADNIL, loadnil)     /* R(a) .. R(b) = nil */                                                    \
  X(GETUPVAL, getupval)   /* R(a) = U(b) */                                                           \
  X(SETUPVAL, setupval)   /* U(b) = R(a) */                                                           \
  X(GETGLOBAL, getglobal) /* R(a) = globals[K]; b, c: stamp and node of where it was last found */      \
  X(SETGLOBAL, setglobal) /* globals[K(b)] = R(a) */                                                  \
  X(GETTABLE, gettable)   /* R(a) = R(b)[RK(c)] */                                                    \
  X(SETTABLE, settable)   /* R(a)[RK(b)] = RK(c) */                                                   \
  X(NEWTABLE, newtable)   /* R(a) = a new table of b array and c hash slots */                        \
  X(SELF, self)           /* R(a+1) = R(b); R(a) = R(b)[RK(c)], RK(c) a string */                     \
  X(ADD, add)             /* R(a) = RK(b) op RK(c), any operands */                                   \
  X(SUB, sub)                                                                                         \
  X(MUL, mul)                                                                                         \
  X(DIV, div)                                                                                         \
  X(ADDRK, addrk)         /* R(a) = R(b) op K(c), K(c) a number */                                    \
  X(SUBRK, subrk)                                                                                     \
  X(MULRK, mulrk)                                                                                     \
  X(ADDRR, addrr)         /* R(a) = R(b) op R(c) */                                                   \
  X(SUBRR, subrr)                                                                                     \
  X(MULRR, mulrr)                                                                                     \
  X(INTDIV, intdiv)       /* R(a) = RK(b) op RK(c), as the reference loop computes it */              \
  X(MOD, mod)                                                                                         \
  X(POW, pow)                                                                                         \
  X(SHL, shl)                                                                                         \
  X(SHR, shr)                                                                                         \
  X(BOR, bor)                                                                                         \
  X(BAND, band)                                                                                       \
  X(BXOR, bxor)                                                                                       \
  X(NOT, not)             /* R(a) = not R(b) */                                                       \
  X(UNM, unm)             /* R(a) = -R(b) */                                                          \
  X(BNOT, bnot)           /* R(a) = ~R(b) */                                                          \
  X(CONCAT, concat)       /* R(a) = R(b) .. R(c) */                                                   \
  X(MOVELOADKCAT, moveloadkcat) /* a MOVE, then the LOADK and CONCAT after it, without dispatches */  \
  X(MOVEMOVECAT, movemovecat)   /* a MOVE, then the MOVE and CONCAT after it */                       \
  X(ADDRRRETURN, addrrreturn)   /* an ADDRR, then the RETURN1 of its result after it */               \
  X(SUBRRRETURN, subrrreturn)                                                                         \
  X(MULRRRETURN, mulrrreturn)                                                                         \
  X(GLOBALMOVECALL, globalmovecall)   /* a GETGLOBAL, then the MOVE and CALL1 after it */             \
  X(GLOBALLOADKCALL, globalloadkcall) /* a GETGLOBAL, then the LOADK and CALL1 after it */            \
  X(GLOBALADDRKCALL, globaladdrkcall) /* a GETGLOBAL, then the ADDRK and CALL1 after it */            \
  X(GLOBALSUBRKCALL, globalsubrkcall) /* a GETGLOBAL, then the SUBRK and CALL1 after it */            \
  X(JMP, jmp)             /* pc += b */                                                               \
  X(GOSUB, gosub)         /* pushes the next instruction on the GOSUB stack; pc += b */               \
  X(EQ, eq)               /* RK(b) op RK(c) ~= a: skip the next instruction, else take its jump */    \
  X(LT, lt)                                                                                           \
  X(LE, le)                                                                                           \
  X(EQRK, eqrk)           /* R(b) op K(c), K(c) a number, a = 0: skip when true, else jump */         \
  X(LTRK, ltrk)                                                                                       \
  X(LERK, lerk)                                                                                       \
  X(LTRR, ltrr)           /* R(b) op R(c), a = 0 */                                                   \
  X(LERR, lerr)                                                                                       \
  X(EQRKT, eqrkt)         /* the same with a = 1: skip when false, else jump */                       \
  X(LTRKT, ltrkt)                                                                                     \
  X(LERKT, lerkt)                                                                                     \
  X(LTRRT, ltrrt)                                                                                     \
  X(LERRT, lerrt)                                                                                     \
  X(TEST, test)           /* R(b) truth == c: skip the next instruction, else R(a) = R(b) and jump */ \
  X(CALL, call)           /* R(a) .. = R(a)(R(a+1) .. R(a+b-1)); b = 0 up to the top, c - 1 results */ \
                          /* (c = 0 all) */                                                           \
  X(CALL1, call1)         /* the same with one argument and one result (b = 2, c = 2) */              \
  X(RETURN, return)       /* returns R(a) .. R(a+b-2); b = 0 up to the top */                         \
  X(RETURN1, return1)     /* returns R(a) */                                                          \
  X(GOSUBRETURN, gosubreturn) /* goes back to the instruction the GOSUB stack's top names */          \
  X(FORLOOP, forloop)     /* R(a) += R(a+2); pc += b while within R(a+1) */

enum vkXOpCode : uint8_t {
#define VK_XOP_ENUM(name, label) XOP_##name,
  VK_XOPCODES(VK_XOP_ENUM)
#undef VK_XOP_ENUM
  XOP_COUNT
};

struct vkXInstr {
  const void* handler;  // where the translated loop runs the instruction
  // Register A as a byte offset from the frame's base (so a comparison's A
  // times the size of a value).
  uint16_t a;
  // Operands: a register of a form that names only registers as the byte
  // offset of its value from the frame's base, a constant of a form that
  // names only constants as the byte offset of its copy after the code from
  // this instruction; RK operands as in the bytecode; counts as they are;
  // jump offsets as the byte offset of the target from the instruction after
  // the jump.
  uint16_t c;
  int32_t b;
};

// The internal form of [p] (sizecode instructions, then sizek constants),
// made when it has none;
// raises an out-of-memory error when it cannot be allocated.
const vkXInstr* vmTranslate(vkState* L, vkProto* p);
// Frees the internal form of [p].
void vmFreeTranslation(vkState* L, vkProto* p);
// Numbers every table of [g] afresh from 1 (their stamps ran out) and
// forgets the node indices the internal forms noted with the old stamps.
void vmRenumberTables(struct vkGlobalState* g);

// The translated loop: runs the frames from the running call record on, as
// vmExecute does. [*done] is false when it stopped before an instruction the
// reference loop must run (the running frame's position saved), else it
// returns what vmExecute returns.
vkValue* vmRunTranslated(vkState* L, bool* done);
// The translated loop's handlers, indexed by vkXOpCode.
const void* const* vmTranslatedHandlers();
