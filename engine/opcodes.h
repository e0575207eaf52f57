// The instruction word of the bytecode and its opcodes: field layout,
// decoding and encoding, and the one list of the opcodes that their
// numbers, the verifier's mode table and the reference loop's dispatch
// table are made from.
// Word: opcode bits 0-5, C 6-14, B 15-23, A 24-31; Bx = bits 6-23, sBx =
// Bx - 131071; OP_JMP has a 24-bit offset (bias 0x7FFFFF) and a flag (2 =
// GOSUB) in bits 30-31.
#pragma once

#include <cstdint>

// Opcode modes: format in bits 0-1, then operand flags.
enum : uint8_t {
  // The four formats fill bits 0-1, so mode & 3 yields the format and the operand flags, from 4
  // up, never collide with it: kModeArith & 3 is VK_FMT_ABC.
  VK_FMT_ABC = 0,
  VK_FMT_ABX = 1,
  VK_FMT_ASBX = 2,
  VK_FMT_JUMP = 3,
  // Each flag is a single bit, so a mode is a format ORed with any set of them.
  VK_MODE_BREG = 4,
  VK_MODE_BRK = 8,
  VK_MODE_CRK = 16,
  VK_MODE_SETA = 32,
  VK_MODE_KBX = 64,
  VK_MODE_TEST = 128
};
// The modes several opcodes share.
inline constexpr uint8_t kModeBRegSetA = VK_FMT_ABC | VK_MODE_BREG | VK_MODE_SETA;
// Shared by LOADK and GETGLOBAL: an Bx constant operand with A set.
inline constexpr uint8_t kModeBxConstSetA = VK_FMT_ABX | VK_MODE_SETA | VK_MODE_KBX;
inline constexpr uint8_t kModeSetA = VK_FMT_ABC | VK_MODE_SETA;
// Shared by GETTABLE, CONCAT and SELF.
inline constexpr uint8_t kModeBRegCRKSetA = VK_FMT_ABC | VK_MODE_BREG | VK_MODE_CRK | VK_MODE_SETA;
// Shared by every opcode from ADD to POW.
inline constexpr uint8_t kModeArith = VK_FMT_ABC | VK_MODE_BRK | VK_MODE_CRK | VK_MODE_SETA;
// The mode of EQ, LT and LE: the operand flags of kModeArith, but with the TEST flag where
// kModeArith has the SETA flag.
inline constexpr uint8_t kModeCompare = VK_FMT_ABC | VK_MODE_BRK | VK_MODE_CRK | VK_MODE_TEST;

// The opcodes in their numbering, each once: its name, its handler's label
// in the reference loop, and its mode, which the verifier reads.
#define VK_OPCODES(X)                                                            \
  X(MOVE, move, kModeBRegSetA)                                                   \
  X(LOADK, loadk, kModeBxConstSetA)                                              \
  X(LOADBOOL, loadbool, kModeSetA)                                               \
  X(LOADNIL, loadnil, kModeBRegSetA)                                             \
  X(GETUPVAL, getupval, kModeSetA)                                               \
  X(GETGLOBAL, getglobal, kModeBxConstSetA)                                      \
  X(GETTABLE, gettable, kModeBRegCRKSetA)                                        \
  X(SETGLOBAL, setglobal, VK_FMT_ABX | VK_MODE_KBX)                              \
  X(SETUPVAL, setupval, VK_FMT_ABC)                                              \
  X(SETTABLE, settable, VK_FMT_ABC | VK_MODE_BRK | VK_MODE_CRK)                  \
  X(NEWTABLE, newtable, kModeSetA)                                               \
  X(ADD, add, kModeArith)                                                        \
  X(SUB, sub, kModeArith)                                                        \
  X(MUL, mul, kModeArith)                                                        \
  X(DIV, div, kModeArith)                                                        \
  X(INTDIV, intdiv, kModeArith)                                                  \
  X(MOD, mod, kModeArith)                                                        \
  X(SHL, shl, kModeArith)                                                        \
  X(SHR, shr, kModeArith)                                                        \
  X(BOR, bor, kModeArith)                                                        \
  X(BAND, band, kModeArith)                                                      \
  X(BXOR, bxor, kModeArith)                                                      \
  X(POW, pow, kModeArith)                                                        \
  X(UNM, unm, kModeBRegSetA)                                                     \
  X(NOT, not, kModeBRegSetA)                                                     \
  X(BNOT, bnot, kModeBRegSetA)                                                   \
  X(CONCAT, concat, kModeBRegCRKSetA)                                            \
  X(JMP, jmp, VK_FMT_JUMP)                                                       \
  X(EQ, eq, kModeCompare)                                                        \
  X(LT, lt, kModeCompare)                                                        \
  X(LE, le, kModeCompare)                                                        \
  X(TEST, test, VK_FMT_ABC | VK_MODE_BREG | VK_MODE_SETA | VK_MODE_TEST)         \
  X(CALL, call, VK_FMT_ABC)                                                      \
  X(TAILCALL, tailcall, VK_FMT_ABC)                                              \
  X(RETURN, return, VK_FMT_ABC)                                                  \
  X(FORLOOP, forloop, VK_FMT_ASBX)                                               \
  X(TFORLOOP, tforloop, VK_FMT_ABC | VK_MODE_TEST)                               \
  X(TFORPREP, tforprep, VK_FMT_ASBX)                                             \
  X(SETLIST, setlist, VK_FMT_ABX)                                                \
  X(SETLISTO, setlisto, VK_FMT_ABX)                                              \
  X(CLOSE, close, VK_FMT_ABC)                                                    \
  X(CLOSURE, closure, VK_FMT_ABX | VK_MODE_SETA)                                 \
  X(SELF, self, kModeBRegCRKSetA)

// The expansion numbers the opcodes from 0 in list order, so moving an entry renumbers every
// opcode after it, and kOpModes[op] stays the mode of op.
enum vkOpCode : uint8_t {
#define VK_OP_ENUM(name, label, mode) OP_##name,
  VK_OPCODES(VK_OP_ENUM)
#undef VK_OP_ENUM
};
#define VK_OP_ONE(name, label, mode) +1
// Each entry expands to +1 after the 0, so the count follows the list with no separate number to
// keep up to date.
inline constexpr int kNumOpcodes = 0 VK_OPCODES(VK_OP_ONE);
#undef VK_OP_ONE

// The opcode mode table the verifier reads.
inline constexpr uint8_t kOpModes[kNumOpcodes] = {
#define VK_OP_MODE(name, label, mode) mode,
    VK_OPCODES(VK_OP_MODE)
#undef VK_OP_MODE
};

// The largest value of the 18-bit Bx field (bits 6-23).
inline constexpr int kMaxArgBx = 0x3FFFF;
// 0x1FFFF, half of kMaxArgBx rounded down: sBx runs from -131071 (Bx 0) to 131072 (Bx 0x3FFFF).
inline constexpr int kBiasSBx = 131071;
// A jump offset is stored plus this bias: a field of 0x7FFFFF means offset 0, and the 24-bit field
// spans -8388607 to 8388608.
inline constexpr int kBiasJump = 0x7FFFFF;
// The largest value of the 24-bit jump field.
inline constexpr int kMaxJumpField = 0xFFFFFF;
// The value of the two flag bits (30-31) of OP_JMP that marks a GOSUB.
inline constexpr int kJumpGosub = 2;
// RK operands from this value up name constants.
inline constexpr int kRKConstant = 250;
// Equal to kRKConstant, so a register below the stack limit is always read as a register in an RK
// operand, never as a constant.
inline constexpr int kMaxStackSize = 250;
// The largest value the 8-bit A field holds.
inline constexpr int kNoRegister = 255;
// Values stored per OP_SETLIST flush.
inline constexpr int kFieldsPerFlush = 32;

// The low 6 bits, so at most 64 opcodes fit in the word.
inline int vmOpcode(uint32_t i) { return static_cast<int>(i & 0x3F); }
// No mask is needed: shifting the 32-bit word right by 24 leaves only bits 24-31.
inline int vmArgA(uint32_t i) { return static_cast<int>(i >> 24); }
// A 9-bit field, 0-511, like C.
inline int vmArgB(uint32_t i) { return static_cast<int>((i >> 15) & 0x1FF); }
inline int vmArgC(uint32_t i) { return static_cast<int>((i >> 6) & 0x1FF); }
inline int vmArgBx(uint32_t i) { return static_cast<int>((i >> 6) & 0x3FFFF); }
// Bx 131070 gives -1, Bx 131072 gives 1.
inline int vmArgSBx(uint32_t i) { return vmArgBx(i) - kBiasSBx; }
// A field of 0x800000 gives offset 1; 0x7FFFFE gives -1.
inline int vmJumpOffset(uint32_t i) { return static_cast<int>((i >> 6) & 0xFFFFFF) - kBiasJump; }
// Bits 30-31, so 0-3; kJumpGosub (2) marks a GOSUB.
inline int vmJumpFlag(uint32_t i) { return static_cast<int>(i >> 30); }

// Each operand is masked to its field width, so an out-of-range value is cut rather than spilling
// into the next field: c = 512 encodes as 0.
inline uint32_t vmCreateABC(int op, int a, int b, int c) {
  return static_cast<uint32_t>(op) | (static_cast<uint32_t>(c & 0x1FF) << 6) | (static_cast<uint32_t>(b & 0x1FF) << 15) |
         (static_cast<uint32_t>(a & 0xFF) << 24);
}
// A bx above kMaxArgBx is cut by the mask: 0x40000 encodes as 0.
inline uint32_t vmCreateABx(int op, int a, int bx) {
  return static_cast<uint32_t>(op) | (static_cast<uint32_t>(bx & 0x3FFFF) << 6) | (static_cast<uint32_t>(a & 0xFF) << 24);
}
// Adds kBiasSBx: sbx -1 stores Bx 131070, which vmArgSBx reads back as -1.
inline uint32_t vmCreateAsBx(int op, int a, int sbx) { return vmCreateABx(op, a, sbx + kBiasSBx); }
// A jump of [offset] instructions from the next one; [flag] 2 = GOSUB.
inline uint32_t vmCreateJump(int offset, int flag) {
  // The biased offset is masked to 24 bits (offset -1 stores 0x7FFFFE) and only the low two bits
  // of flag are kept.
  return static_cast<uint32_t>(OP_JMP) | (static_cast<uint32_t>((offset + kBiasJump) & 0xFFFFFF) << 6) |
         (static_cast<uint32_t>(flag & 3) << 30);
}
