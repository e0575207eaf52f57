// The bytecode assembler: header bytes, the field layout of every opcode,
// every opcode read back by the engine's loader, labels and jumps, constant
// sharing, nested functions, the exact record layout in both byte orders,
// and the errors a bad listing gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../common/playerrun.h"
#include "../common/scratchdir.h"
#include "engine/bytecode.h"
#include "engine/object.h"
#include "engine/opcodes.h"
#include "engine/state.h"
#include "engine/vmapi.h"
#include "support/bytecode_dump.h"
#include "tools/vkasm/vkasm.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every character that is not a hex digit is skipped, so spaces and line breaks may separate
// bytes; an odd digit left at the end is dropped: "1B 5" gives just 0x1B.
Bytes Hex(const std::string& hex) {
  Bytes out;
  std::string digits;
  for (char c : hex)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// A newline is appended so the last line is terminated; only the code words of the main function
// are returned.
std::vector<uint32_t> Code(const std::string& listing) {
  return vkasm::ParseListing(listing + "\n", "t.vkasm").code;
}

// Field extraction written out here, independently of the assembler.
struct Fields {
  // op is bits 0 to 5, c bits 6 to 14, b bits 15 to 23 and a bits 24 to 31; bx is bits 6 to 23,
  // the same bits b and c use together.
  unsigned op, a, b, c, bx;
};
Fields Split(uint32_t w) {
  // For RETURN 0 1 the word 0x00008022 gives op 0x22 & 63 = 34, b = (0x8022 >> 15) & 511 = 1 and c
  // = (0x8022 >> 6) & 511 = 0.
  return {w & 63, w >> 24, (w >> 15) & 511, (w >> 6) & 511, (w >> 6) & 0x3FFFF};
}

TEST(VkasmHeader, GoldenBytesInBothOrders) {
  Bytes be = vkasm::Assemble("RETURN 0 1\n", "t");
  // Only the first 21 bytes, the header, are compared; the rest is the function record tested
  // below.
  Bytes golden = Hex("1B 56 4B 42 00 04 04 04 06 08 09 09 08 41 7D F5 E7 68 93 09 B6");
  ASSERT_GE(be.size(), golden.size());
  EXPECT_EQ(Bytes(be.begin(), be.begin() + 21), golden);

  // The third argument selects little-endian output; beside the big-endian golden bytes, the byte
  // after the signature changes from 00 to 01 and the last eight bytes appear reversed.
  Bytes le = vkasm::Assemble("RETURN 0 1\n", "t", true);
  Bytes goldenLe = Hex("1B 56 4B 42 01 04 04 04 06 08 09 09 08 B6 09 93 68 E7 F5 7D 41");
  ASSERT_GE(le.size(), goldenLe.size());
  EXPECT_EQ(Bytes(le.begin(), le.begin() + 21), goldenLe);
}

// One function with every kind of record field, checked byte for byte.
TEST(VkasmRecord, ExactLayoutBigAndLittleEndian) {
  const char* listing = R"(
.source "@t"
.params 1
.vararg
.maxstack 3
.upvalue "u"
.local "x" 0 done
.line 7
  LOADK 0 "hi"
.line 8
  ADD 1 0 #2
done:
  RETURN 0 1
)";
  // ADD 1 0 #2 is 0x01003ECB: op 0xCB & 63 = 11, a 1, b 0 and c 251, that is 250 plus the index of
  // the number 2, which follows "hi" in the constant list.
  Bytes body = Hex(
      "00000003 40 74 00"            // source "@t"
      "00000000"                     // line defined
      "01 01 01 03"                  // upvalues, params, vararg, max stack
      "00000003 00000007 00000008 00000008"  // line info
      "00000001 00000002 78 00 00000000 00000002"  // local x 0..2
      "00000001 00000002 75 00"      // upvalue name u
      "00000002 04 00000003 68 69 00 03 4000000000000000"  // "hi", 2
      "00000000"                     // no nested functions
      "00000003 00000001 01003ECB 00008022");  // LOADK, ADD, RETURN
  // The 21 header bytes are skipped, so only the record is compared.
  Bytes be = vkasm::Assemble(listing, "t");
  EXPECT_EQ(Bytes(be.begin() + 21, be.end()), body);

  // The little-endian form reverses every integer, word and number.
  Bytes le = vkasm::Assemble(listing, "t", true);
  // Both byte orders are read back through ReadBytecode and must decode to the same code, line
  // info and constants.
  DumpFunction a = ReadBytecode(be), b = ReadBytecode(le);
  EXPECT_EQ(a.code, b.code);
  EXPECT_EQ(a.lineInfo, b.lineInfo);
  ASSERT_EQ(b.constants.size(), 2u);
  EXPECT_EQ(b.constants[1].number, 2.0);
  EXPECT_EQ(le.size(), be.size());
  // The first byte after the header is the source length, 3, written low byte first.
  EXPECT_EQ(le[21], 3);  // source length, low byte first
  // The last word is RETURN 0 1, 0x00008022, so in little-endian form its first byte, four from
  // the end, is 0x22.
  EXPECT_EQ(le[le.size() - 4], 0x22);
}

struct OpCase {
  const char* line;
  unsigned op, a, b, c;  // for Bx-format opcodes b holds Bx and c is unused
  bool bx;
};

// Every opcode with its operand order; constants 250+ are indexes into the
// constant list that the line itself creates.
const OpCase kOpCases[] = {
    {"MOVE 3 7", 0, 3, 7, 0, false},
    {"LOADK 2 \"s\"", 1, 2, 0, 0, true},
    {"LOADBOOL 1 1 1", 2, 1, 1, 1, false},
    {"LOADNIL 0 4", 3, 0, 4, 0, false},
    {"GETUPVAL 5 2", 4, 5, 2, 0, false},
    {"GETGLOBAL 0 \"print\"", 5, 0, 0, 0, true},
    {"GETTABLE 1 2 \"k\"", 6, 1, 2, 250, false},
    {"SETGLOBAL 9 k0", 7, 9, 0, 0, true},
    {"SETUPVAL 1 0", 8, 1, 0, 0, false},
    {"SETTABLE 0 #1 r3", 9, 0, 250, 3, false},
    {"NEWTABLE 2 9 4", 10, 2, 9, 4, false},
    {"ADD 0 1 2", 11, 0, 1, 2, false},
    {"SUB 0 #5 1", 12, 0, 250, 1, false},
    {"MUL 1 r2 r3", 13, 1, 2, 3, false},
    {"DIV 1 2 nil", 14, 1, 2, 250, false},
    {"INTDIV 0 1 #2", 15, 0, 1, 250, false},
    {"MOD 0 1 #2", 16, 0, 1, 250, false},
    {"SHL 0 1 2", 17, 0, 1, 2, false},
    {"SHR 0 1 2", 18, 0, 1, 2, false},
    {"BOR 0 1 2", 19, 0, 1, 2, false},
    {"BAND 0 1 2", 20, 0, 1, 2, false},
    {"BXOR 0 1 2", 21, 0, 1, 2, false},
    {"POW 0 #2 #2", 22, 0, 250, 250, false},
    {"UNM 4 5", 23, 4, 5, 0, false},
    {"NOT 4 5", 24, 4, 5, 0, false},
    {"BNOT 4 5", 25, 4, 5, 0, false},
    {"CONCAT 0 1 3", 26, 0, 1, 3, false},
    {"EQ 1 0 \"x\"", 28, 1, 0, 250, false},
    {"LT 0 #1 #2", 29, 0, 250, 251, false},
    {"LE 1 2 3", 30, 1, 2, 3, false},
    {"TEST 0 1 1", 31, 0, 1, 1, false},
    {"CALL 0 2 1", 32, 0, 2, 1, false},
    {"TAILCALL 1 0 0", 33, 1, 0, 0, false},
    {"RETURN 0 1", 34, 0, 1, 0, false},
    {"RETURN 0 1 1", 34, 0, 1, 1, false},
    {"TFORLOOP 2 3", 36, 2, 0, 3, false},
    {"SETLIST 1 33", 38, 1, 33, 0, true},
    {"SETLISTO 1 0", 39, 1, 0, 0, true},
    {"CLOSE 3", 40, 3, 0, 0, false},
    {"SELF 0 1 \"m\"", 42, 0, 1, 250, false},
    {"op_move 0 1", 0, 0, 1, 0, false},  // any case, optional prefix
    {"MOVE 255, 511", 0, 255, 511, 0, false},
};

// Each line must assemble to exactly one word, and its fields are compared with the table by the
// independent Split above.
TEST(VkasmOpcodes, EveryOpcodeFillsItsFields) {
  for (const OpCase& t : kOpCases) {
    SCOPED_TRACE(t.line);
    std::vector<uint32_t> code = Code(t.line);
    ASSERT_EQ(code.size(), 1u);
    Fields f = Split(code[0]);
    EXPECT_EQ(f.op, t.op);
    EXPECT_EQ(f.a, t.a);
    if (t.bx) {
      EXPECT_EQ(f.bx, t.b);
    } else {
      EXPECT_EQ(f.b, t.b);
      EXPECT_EQ(f.c, t.c);
    }
  }
}

TEST(VkasmOpcodes, NamesCoverTheWholeSet) {
  EXPECT_EQ(vkasm::OpcodeName(0), "MOVE");
  // JMP, number 27, has no line in kOpCases because its word is laid out differently; VkasmJumps
  // decodes it.
  EXPECT_EQ(vkasm::OpcodeName(27), "JMP");
  EXPECT_EQ(vkasm::OpcodeName(42), "SELF");
  // Past the last opcode the name is empty.
  EXPECT_EQ(vkasm::OpcodeName(43), "");
}

// One line per opcode that the loader's verifier takes as the first
// instruction of a function with an upvalue and a nested function, followed
// by a jump and two returns (what the compare and test opcodes ask to follow
// them).
struct LoadCase {
  vkOpCode op;
  const char* line;
};
const LoadCase kLoadCases[] = {
    {OP_MOVE, "MOVE 0 1"},           {OP_LOADK, "LOADK 0 #1"},          {OP_LOADBOOL, "LOADBOOL 0 1 1"},
    {OP_LOADNIL, "LOADNIL 0 2"},     {OP_GETUPVAL, "GETUPVAL 0 0"},     {OP_GETGLOBAL, "GETGLOBAL 0 \"g\""},
    {OP_GETTABLE, "GETTABLE 0 1 #1"}, {OP_SETGLOBAL, "SETGLOBAL 0 \"g\""}, {OP_SETUPVAL, "SETUPVAL 0 0"},
    {OP_SETTABLE, "SETTABLE 0 #1 #2"}, {OP_NEWTABLE, "NEWTABLE 0 1 2"},  {OP_ADD, "ADD 0 1 #2"},
    {OP_SUB, "SUB 0 1 #2"},          {OP_MUL, "MUL 0 1 #2"},            {OP_DIV, "DIV 0 1 #2"},
    {OP_INTDIV, "INTDIV 0 1 #2"},    {OP_MOD, "MOD 0 1 #2"},            {OP_SHL, "SHL 0 1 #2"},
    {OP_SHR, "SHR 0 1 #2"},          {OP_BOR, "BOR 0 1 #2"},            {OP_BAND, "BAND 0 1 #2"},
    {OP_BXOR, "BXOR 0 1 #2"},        {OP_POW, "POW 0 1 #2"},            {OP_UNM, "UNM 0 1"},
    {OP_NOT, "NOT 0 1"},             {OP_BNOT, "BNOT 0 1"},             {OP_CONCAT, "CONCAT 0 1 2"},
    {OP_JMP, "JMP +0"},              {OP_EQ, "EQ 1 0 #1"},              {OP_LT, "LT 0 1 #1"},
    {OP_LE, "LE 1 #1 0"},            {OP_TEST, "TEST 0 1 1"},           {OP_CALL, "CALL 0 2 1"},
    {OP_TAILCALL, "TAILCALL 0 1 1"}, {OP_RETURN, "RETURN 0 2"},         {OP_FORLOOP, "FORLOOP 0 +1"},
    {OP_TFORLOOP, "TFORLOOP 0 1"},   {OP_TFORPREP, "TFORPREP 0 +1"},    {OP_SETLIST, "SETLIST 0 2"},
    {OP_SETLISTO, "SETLISTO 0 2"},   {OP_CLOSE, "CLOSE 0"},             {OP_CLOSURE, "CLOSURE 0 f"},
    {OP_SELF, "SELF 0 1 #1"},
};

// The assembler numbers and names the opcodes as the engine does: each
// assembled opcode loads through the verifier and reads back as the same
// opcode and the same word.
TEST(VkasmOpcodes, EveryOpcodeLoadsBackAsItself) {
  // An opcode number with no listing is a failure rather than a skip, so a new opcode needs a line
  // in kLoadCases.
  for (int op = 0; op < kNumOpcodes; ++op) {
    const LoadCase* t = nullptr;
    for (const LoadCase& c : kLoadCases)
      if (c.op == op) t = &c;
    if (t == nullptr) {
      ADD_FAILURE() << "no listing for opcode " << op << " (" << vkasm::OpcodeName(op) << ")";
      continue;
    }
    SCOPED_TRACE(t->line);
    const std::string name(vkasm::OpcodeName(op));
    // The line has to begin with the opcode's own name and a space, so a table entry cannot be
    // attached to the wrong number.
    EXPECT_EQ(std::string(t->line).substr(0, name.size() + 1), name + " ");
    // The upvalue serves GETUPVAL and SETUPVAL, the nested f serves CLOSURE, and the JMP and
    // RETURN lines give the compare and test opcodes the instructions they ask to follow them.
    const std::string listing = std::string(".upvalue \"u\"\n") + t->line +
                                "\nJMP +0\nRETURN 0 1\nRETURN 0 1\n.function f\nRETURN 0 1\n.end\n";
    const std::vector<uint32_t> code = vkasm::ParseListing(listing, "t.vkasm").code;
    ASSERT_FALSE(code.empty());
    const Bytes bytes = vkasm::Assemble(listing, "t.vkasm");
    // A fresh state for each opcode, closed below whether or not the load succeeded.
    vkState* L = vmNewState();
    ASSERT_NE(L, nullptr);
    // A nonzero result means the loader refused the bytes; that is recorded and the next opcode is
    // tried.
    if (vmLoadBuffer(L, bytes.data(), bytes.size(), "t") != 0) {
      ADD_FAILURE() << "the loader refused the listing";
    } else {
      // The loaded closure is left on top of the stack; its prototype holds the words the loader
      // kept.
      const vkProto* p = static_cast<const vkClosure*>(vmToPointer(L, -1))->p;
      // The loader must keep the same number of words, neither adding nor dropping any.
      EXPECT_EQ(p->sizecode, static_cast<int>(code.size()));
      if (p->sizecode >= 1) {
        EXPECT_EQ(vmOpcode(p->code[0]), op);
        EXPECT_EQ(p->code[0], code[0]);
      }
    }
    vmCloseState(L);
  }
}

TEST(VkasmJumps, LabelsOffsetsAndTheGosubFlag) {
  std::vector<uint32_t> code = Code(R"(
top:
  JMP ahead          ; 0 -> 3
  JMP gosub top      ; 1 -> 0
  JMP -3             ; 2 -> 0
ahead:
  FORLOOP 0 top      ; 3 -> 0
  TFORPREP 0 end     ; 4 -> 6
  JMP +0             ; 5 -> 6
end:
  RETURN 0 1)");
  ASSERT_EQ(code.size(), 7u);
  // A jump's offset is 24 bits from bit 6, biased by 8388607, and counts from the next
  // instruction: JMP ahead at 0 reaches 3 with offset 2, since 0 + 1 + 2 = 3. Bits 30 and 31 carry
  // the flag.
  auto jumpOffset = [](uint32_t w) { return static_cast<int64_t>((w >> 6) & 0xFFFFFF) - 8388607; };
  auto jumpFlag = [](uint32_t w) { return w >> 30; };
  // FORLOOP and TFORPREP keep an 18-bit sBx biased by 131071: FORLOOP at 3 back to top gives 3 + 1
  // - 4 = 0.
  auto sbx = [](uint32_t w) { return static_cast<int64_t>((w >> 6) & 0x3FFFF) - 131071; };
  EXPECT_EQ(code[0] & 63, 27u);
  EXPECT_EQ(jumpOffset(code[0]), 2);
  EXPECT_EQ(jumpFlag(code[0]), 0u);
  EXPECT_EQ(jumpOffset(code[1]), -2);
  // The gosub form sets the flag bits to 2.
  EXPECT_EQ(jumpFlag(code[1]), 2u);
  EXPECT_EQ(jumpOffset(code[2]), -3);
  EXPECT_EQ(sbx(code[3]), -4);
  EXPECT_EQ(code[3] >> 24, 0u);
  EXPECT_EQ(sbx(code[4]), 1);
  EXPECT_EQ(jumpOffset(code[5]), 0);
  EXPECT_EQ(code[1], vkasm::EncodeJump(-2, vkasm::kJumpGosub));
}

TEST(VkasmConstants, SharedByValueAndKeptApartByType) {
  vkasm::Function f = vkasm::ParseListing(R"(
.const "first"
  LOADK 0 #1
  LOADK 1 "1"
  LOADK 2 #1.0
  LOADK 3 nil
  ADD 0 #1 #0x1p0
  LOADK 4 #0
  LOADK 5 #-0
  LOADK 6 "first"
  LOADK 7 "a\0b"
  LOADK 8 "a\x00c"
  RETURN 0 1
)", "t");
  ASSERT_EQ(f.constants.size(), 8u);
  std::vector<uint32_t> bx;
  // The bx field of every word but the final RETURN; entry 4 is the ADD word and is not used.
  for (size_t i = 0; i + 1 < f.code.size(); ++i) bx.push_back((f.code[i] >> 6) & 0x3FFFF);
  EXPECT_EQ(bx[0], 1u);  // #1
  EXPECT_EQ(bx[1], 2u);  // "1" is a string
  EXPECT_EQ(bx[2], 1u);  // #1.0 is #1
  EXPECT_EQ(bx[3], 3u);  // nil
  // #1 and #0x1p0 are both the constant 1, index 1, so both operands are 250 + 1 = 251.
  EXPECT_EQ(f.code[4], vkasm::EncodeABC(vkasm::OP_ADD, 0, 251, 251));
  EXPECT_NE(bx[5], bx[6]);  // 0 and -0 differ in their bits
  // LOADK of "first" reuses constant 0, made by the .const line.
  EXPECT_EQ(bx[7], 0u);
  // \0 and \x00 both give a NUL inside the string, so both texts have length 3 and stay apart
  // because their last characters differ.
  EXPECT_EQ(f.constants[6].text, std::string("a\0b", 3));
  EXPECT_EQ(f.constants[7].text, std::string("a\0c", 3));
  DumpFunction d = ReadBytecode(vkasm::Encode(f));
  // Read back, the nil constant has type 0.
  EXPECT_EQ(d.constants[3].type, 0);
  EXPECT_EQ(d.constants[6].text, std::string("a\0b", 3));
}

TEST(VkasmFunctions, NestedRecordsSourcesAndClosures) {
  const char* listing = R"(
.source "@main"
  CLOSURE 0 second
  MOVE 0 1
  CLOSURE 2 first
  RETURN 0 1
.function first
  .params 2
  RETURN 0 1
.end
.function second
  .upvalue "v"
  .source "@main"
  CLOSURE 0 inner
  RETURN 0 1
  .function inner
    .source "@other"
    .vararg
    GETUPVAL 0 0
    RETURN 0 2
  .end
.end
)";
  DumpFunction m = ReadBytecode(vkasm::Assemble(listing, "t"));
  EXPECT_EQ(m.source, "@main");
  ASSERT_EQ(m.nested.size(), 2u);
  // Nested functions are numbered in the order of their .function blocks, not in the order the
  // code uses them: second is 1 and first is 0.
  EXPECT_EQ(m.code[0], vkasm::EncodeABx(vkasm::OP_CLOSURE, 0, 1));
  EXPECT_EQ(m.code[2], vkasm::EncodeABx(vkasm::OP_CLOSURE, 2, 0));
  EXPECT_EQ(m.nested[0].numParams, 2);
  EXPECT_FALSE(m.nested[0].source.has_value());  // inherits
  const DumpFunction& second = m.nested[1];
  EXPECT_FALSE(second.source.has_value());  // same as the parent's: written as 0
  EXPECT_EQ(second.numUpvalues, 1);
  EXPECT_EQ(second.upvalueNames, std::vector<std::string>{"v"});
  ASSERT_EQ(second.nested.size(), 1u);
  EXPECT_EQ(second.nested[0].source, "@other");
  EXPECT_EQ(second.nested[0].isVararg, 1);
  // Without .line directives the function has no line info at all.
  EXPECT_TRUE(m.lineInfo.empty());
}

TEST(VkasmFunctions, DefaultStackSizeCoversEveryRegisterTouched) {
  struct Case {
    const char* code;
    int maxStack;
  };
  // With no .maxstack the stack covers the highest register an instruction touches plus one, and
  // is at least 2: MOVE 7 2 gives 8, EQ 1 r9 gives 10.
  const Case cases[] = {
      {"RETURN 0 1", 2},
      {"MOVE 7 2\nRETURN 0 1", 8},
      {"CALL 3 4 3\nRETURN 0 1", 7},      // arguments reach r6
      {"TFORLOOP 1 2\nJMP +0\nRETURN 0 1", 9},  // results from r(1+2+3)..r8
      {"FORLOOP 5 +0\nRETURN 0 1", 8},
      {"SETLIST 0 34\nRETURN 0 1", 4},
      {"EQ 1 r9 #3\nJMP +0\nRETURN 0 1", 10},
      {".maxstack 200\nRETURN 0 1", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(vkasm::ParseListing(c.code, "t").maxStack, c.maxStack);
  }
}

struct ErrorCase {
  const char* listing;
  int line;
  const char* fragment;
};

// line is the line the error names: the line of use for an undefined label, the .function line for
// a missing .end, the second definition for a duplicate.
const ErrorCase kErrors[] = {
    {"MOVE 0 1\nFROB 1 2", 2, "unknown opcode 'FROB'"},
    {"MOVE 0", 1, "MOVE takes 2 operands, got 1"},
    {"MOVE 0 1 2", 1, "MOVE takes 2 operands"},
    {"MOVE 256 0", 1, "out of range"},
    {"MOVE 0 r250", 1, "out of range"},
    {"ADD 0 1 x", 1, "register expected, got 'x'"},
    {"LOADK 0 #1x", 1, "bad number '1x'"},
    {"JMP nowhere\nRETURN 0 1", 1, "undefined label 'nowhere'"},
    {"JMP 5", 1, "label or +/- offset expected"},
    {"a:\na:", 2, "label 'a' defined twice"},
    {"LOADK 0 \"open", 1, "unterminated string"},
    {"LOADK 0 \"\\q\"", 1, "unknown escape \\q"},
    {"LOADK 0 \"\\300\"", 1, "above 255"},
    {".function f\nRETURN 0 1", 1, "function 'f' has no .end"},
    {".end", 1, ".end without .function"},
    {"CLOSURE 0 g\n.function f\n.end", 1, "no nested function 'g' in 'main'"},
    {".function f\n.end\n.function f\n.end", 3, "defined twice"},
    {".upvalue a\n.upvalues 2", 2, ".upvalues cannot follow .upvalue"},
    {".bogus", 1, "unknown directive '.bogus'"},
    {".local \"x\" 0 missing\nRETURN 0 1", 1, "undefined label 'missing'"},
    {".const x", 1, "constant value expected"},
    {"\"str\"", 1, "instruction or directive expected"},
    {"SETLIST 0 262144", 1, "out of range"},
};

TEST(VkasmErrors, BadListingsNameTheirLine) {
  for (const ErrorCase& e : kErrors) {
    SCOPED_TRACE(e.listing);
    // ParseListing throws vkasm::Error on a bad listing; a listing it accepts is recorded as a
    // failure.
    try {
      vkasm::ParseListing(e.listing, "bad.vkasm");
      ADD_FAILURE() << "accepted";
    } catch (const vkasm::Error& err) {
      EXPECT_EQ(err.line, e.line);
      EXPECT_NE(err.message.find(e.fragment), std::string::npos) << err.message;
      // what() begins with the file name given to ParseListing, the line number and a colon.
      EXPECT_EQ(std::string(err.what()).rfind("bad.vkasm:" + std::to_string(e.line) + ": ", 0), 0u);
    }
  }
}

TEST(VkasmErrors, ConstantsBeyondTheRkRangeAreRefused) {
  std::string listing;
  // Constants 0 to 261; an RK operand is 250 plus the index, so index 261 gives 511, the largest
  // value in 9 bits.
  for (int i = 0; i < 262; ++i) listing += ".const #" + std::to_string(i) + "\n";
  listing += "ADD 0 1 #261\n";  // index 261: the last one RK can reach
  EXPECT_NO_THROW(vkasm::ParseListing(listing, "t"));
  // Index 262 would need 512, which does not fit, so parsing throws.
  listing += "ADD 0 1 #262\n";
  EXPECT_THROW(vkasm::ParseListing(listing, "t"), vkasm::Error);
}

TEST(VkasmCommand, WritesTheFileAndReportsErrors) {
  ScratchDir dir;
  const std::string tool = VK_BINARY_DIR "/tools/vkasm/vkasm";
  // A space in the file names checks that the paths reach the tool as single arguments.
  const std::string src = dir / "cli test.vkasm", out = dir / "cli test.vkb";
  dir.Write("cli test.vkasm", "LOADK 0 \"hello\"\nRETURN 0 2\n");
  // With -l the file written is the little-endian form; it equals Assemble run under another name,
  // so here the bytes do not depend on that name.
  ASSERT_EQ(vktest::RunProgram({tool, "-l", src, "-o", out}, dir.path()).ExitCode(), 0);
  const std::string got = ReadWholeFile(out);
  EXPECT_EQ(Bytes(got.begin(), got.end()), vkasm::Assemble("LOADK 0 \"hello\"\nRETURN 0 2\n", "x", true));

  dir.Write("cli test.vkasm", "RETURN 0 1\nNOPE\n");
  const vktest::ProgramRun failed = vktest::RunProgram({tool, src, "-o", out}, dir.path());
  EXPECT_NE(failed.ExitCode(), 0);
  EXPECT_EQ(failed.err.substr(0, failed.err.find('\n') + 1), src + ":2: unknown opcode 'NOPE'\n");
  EXPECT_EQ(vktest::RunProgram({tool, "--help"}, dir.path()).ExitCode(), 0);
}

}  // namespace

namespace {

// A file that cannot be opened gives an empty vector; the bytes are read one at a time up to EOF.
Bytes ReadAll(const std::string& path) {
  Bytes out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    for (int c; (c = std::fgetc(f)) != EOF;) out.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return out;
}

// The build assembles hello.vkasm into hello.vkb; the result must equal assembling the source now
// with its path as name, and read back with source "@hello" and five line entries of 1.
TEST(VkasmBuild, ListingsAssembleAtBuildTime) {
  std::string listing = VK_SOURCE_DIR "/tests/tools/data/hello.vkasm";
  Bytes text = ReadAll(listing);
  Bytes built = ReadAll(VK_BINARY_DIR "/tests/tools/hello.vkb");
  ASSERT_FALSE(built.empty());
  EXPECT_EQ(built, vkasm::Assemble(std::string(text.begin(), text.end()), listing));
  DumpFunction f = ReadBytecode(built);
  EXPECT_EQ(f.source, "@hello");
  EXPECT_EQ(f.lineInfo, std::vector<int32_t>(5, 1));
}

}  // namespace
