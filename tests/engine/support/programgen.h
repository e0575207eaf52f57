// Small random programs for comparing the engine's two loops: listings for
// the bytecode assembler that the verifier accepts and that always end
// (their only backward jumps are numeric loops of a few rounds, and a
// function calls only functions written before it).
#pragma once

#include <cstdint>
#include <string>

namespace vktest {

// The listing of program [seed]: a main chunk and up to four functions, one
// source line per instruction, mixing arithmetic of numbers, strings, nil
// and tables, comparisons of every A, tests, globals g0 to g3, tables,
// concatenation, closures over the main chunk's registers, calls of one
// argument and others, of the functions (globals f0, f1, ...) and of the
// commands seen, half and three, tail calls, varargs, numeric loops and
// GOSUBs. The same seed gives the same listing.
std::string GenerateProgram(uint32_t seed);

}  // namespace vktest
