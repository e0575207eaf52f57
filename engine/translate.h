// The internal form the translated loop runs: each verified function is
// translated once into one internal instruction per bytecode instruction, at
// the same index, so that the index of either names the same instruction
// (line numbers, GOSUB addresses and the saved position of a frame stay in
// bytecode terms). Operands are decoded ahead, register and constant
// operands told apart, jump offsets stored whole, and a comparison or test
// carries the jump that follows it. What the internal form does not cover
// fast is an XOP_STEP: the reference loop runs that one instruction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/object.h"

enum vkXOpCode : uint8_t {
  XOP_STEP,       // the reference loop runs this instruction
  XOP_MOVE,       // R(a) = R(b)
  XOP_LOADK,      // R(a) = K(b)
  XOP_LOADBOOL,   // R(a) = b; skips the next instruction when c
  XOP_LOADNIL,    // R(a) .. R(b) = nil
  XOP_GETUPVAL,   // R(a) = U(b)
  XOP_SETUPVAL,   // U(b) = R(a)
  XOP_GETGLOBAL,  // R(a) = globals[K(b)]
  XOP_SETGLOBAL,  // globals[K(b)] = R(a)
  XOP_GETTABLE,   // R(a) = R(b)[RK(c)]
  XOP_SETTABLE,   // R(a)[RK(b)] = RK(c)
  XOP_ADD,        // R(a) = RK(b) op RK(c), any operands
  XOP_SUB,
  XOP_MUL,
  XOP_DIV,
  XOP_ADDRK,      // R(a) = R(b) op K(c), K(c) a number
  XOP_SUBRK,
  XOP_MULRK,
  XOP_NOT,        // R(a) = not R(b)
  XOP_UNM,        // R(a) = -R(b)
  XOP_CONCAT,     // R(a) = R(b) .. R(c)
  XOP_JMP,        // pc += b
  XOP_EQ,         // RK(b) op RK(c) ~= a: skip the next instruction, else take its jump
  XOP_LT,
  XOP_LE,
  XOP_EQRK,       // R(b) op K(c), K(c) a number
  XOP_LTRK,
  XOP_LERK,
  XOP_TEST,       // R(b) truth == c: skip the next instruction, else R(a) = R(b) and jump
  XOP_CALL,       // R(a) .. = R(a)(R(a+1) .. R(a+b-1)); b = 0 up to the top, c - 1 results (c = 0 all)
  XOP_RETURN,     // returns R(a) .. R(a+b-2); b = 0 up to the top
  XOP_FORLOOP,    // R(a) += R(a+2); loops to pc + b while within R(a+1)
  XOP_COUNT
};

struct vkXInstr {
  const void* handler;  // where the translated loop runs the instruction
  // Register A as a byte offset from the frame's base (a comparison's sense:
  // 0, or the size of a value).
  uint16_t a;
  uint16_t c;  // register, constant index (RK operands: as in the bytecode), or count
  int32_t b;   // register, constant index, count or jump offset
};

// The internal form of [p] (sizecode instructions), made when it has none;
// raises an out-of-memory error when it cannot be allocated.
const vkXInstr* vmTranslate(vkState* L, vkProto* p);
// Frees the internal form of [p].
void vmFreeTranslation(vkState* L, vkProto* p);

// The translated loop: runs the frames from the running call record on, as
// vmExecute does. [*done] is false when it stopped before an instruction the
// reference loop must run (the running frame's position saved), else it
// returns what vmExecute returns.
vkValue* vmRunTranslated(vkState* L, bool* done);
// The translated loop's handlers, indexed by vkXOpCode.
const void* const* vmTranslatedHandlers();
