// The translated loop against the reference loop: each program of the table
// runs in both, and what a script, a hook or an error message sees must be
// the same: the status, the results, the error's line and text, the values
// left in globals, and the events hooks saw. The programs take each fast
// path of the translated loop and the cases it hands to the reference loop
// (operands that are not numbers, metamethods, GOSUB, varargs, tail calls,
// label jumps and errors of commands, a hook or the stop flag set by a
// command in the middle of a run).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errorcodes.h"
#include "engine/errors.h"
#include "engine/libraries.h"
#include "engine/runstate.h"
#include "engine/translate.h"
#include "support/programgen.h"
#include "support/vmtest.h"

namespace {

using namespace vktest;

std::vector<std::string> gTrace;

void traceHook(vkState* L, vkDebugInfo* ar) {
  static const char* const kEvents[] = {"call", "return", "line", "count", "tail return"};
  std::string line = kEvents[ar->event];
  if (ar->event == VK_HOOKLINE) line += " " + std::to_string(ar->currentline);
  line += " @" + std::to_string(L->ci - L->baseCi);
  gTrace.push_back(line);
}

int hookOn(vkState* L) {
  vmSetHook(L, traceHook, VK_MASKLINE | VK_MASKCALL | VK_MASKRET, 0);
  return 0;
}
// Which loop called each "seen" so far: x for the translated loop, which
// leaves its position in the calling frame's record in its own form, r for
// the reference loop.
std::string gSeen;
int seen(vkState* L) {
  gSeen += ((L->ci - 1)->state & VK_CI_XPC) != 0 ? 'x' : 'r';
  return 0;
}
int stopNow(vkState*) {
  ErrorInfo().stopFlag = 1;
  return 0;
}
int failWith1005(vkState*) { return 1005; }
int gosubNext(vkState*) {
  ErrorInfo().jumpOffset = 1;  // the instruction after the one after the call
  return -1;
}
int pushThree(vkState* L) {
  vmPushNumber(L, 7);
  vmPushString(L, "eight");
  vmPushNumber(L, 9);
  return 3;
}
// callwith(t, f): gives t with a metatable whose __call is f.
int callWith(vkState* L) {
  vmNewTable(L);
  vmPushString(L, "__call");
  vmPushValue(L, 2);
  vmSetTable(L, -3);
  vmSetMetatable(L, 1);
  vmSetTop(L, 1);
  return 1;
}
// Leaves the tables' stamps a few short of running out.
int nearWrap(vkState* L) {
  L->G->tableStamp = 0xFFFFFFF0u;
  return 0;
}
double halfNumber(double x) { return x / 2; }
int halfCommand(vkState* L) {
  vmPushNumber(L, vmToNumber(L, 1) / 2);
  return 1;
}
int addTables(vkState* L) {  // __add of tables: the sum of their "v" fields
  double sum = 0;
  for (int j = 1; j <= 2; j++) {
    vmPushString(L, "v");
    vmGetTable(L, j);
    sum += vmToNumber(L, -1);
  }
  vmPushNumber(L, sum);
  return 1;
}

// What one run showed.
struct Outcome {
  int status;
  std::string results;
  int32_t errorLine;
  std::string errorText;
  std::string globals;  // the globals named in the program's check list
  std::vector<std::string> trace;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << "status " << o.status << ", results [" << o.results << "], line " << o.errorLine << ", text \""
     << o.errorText << "\", globals [" << o.globals << "], trace";
  for (const std::string& t : o.trace) os << " | " << t;
  return os;
}

enum class Hooks { kNone, kAll, kOpenGate };

struct Program {
  const char* name;
  std::string listing;
  const char* results;  // what both loops give, or nullptr for an error
  int status = 0;
  Hooks hooks = Hooks::kNone;
  const char* globals = "";  // names of globals to compare, separated by spaces
};

const vkHookGate gOpenGate{1};

class TranslatedLoopTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetGlobalCommand(L, "hookon", hookOn);
    SetGlobalCommand(L, "stop", stopNow);
    SetGlobalCommand(L, "seen", seen);
    SetGlobalCommand(L, "fail", failWith1005);
    SetGlobalCommand(L, "gosubnext", gosubNext);
    SetGlobalCommand(L, "three", pushThree);
    SetGlobalCommand(L, "callwith", callWith);
    SetGlobalCommand(L, "nearwrap", nearWrap);
    const vkCommandDef defs[] = {{"half", halfCommand, halfNumber}, {nullptr, nullptr}};
    vmPushValue(L, VK_GLOBALSINDEX);
    vmRegisterFunctions(L, nullptr, defs, 0);
    vmSetTop(L, 0);
    // A metatable whose __add adds the "v" fields, for "withadd".
    vmPushString(L, "withadd");
    vmNewTable(L);
    vmPushString(L, "v");
    vmPushNumber(L, 40);
    vmSetTable(L, -3);
    vmNewTable(L);
    vmPushString(L, "__add");
    vmPushCClosure(L, addTables, 0);
    vmSetTable(L, -3);
    vmSetMetatable(L, -2);
    vmSetTable(L, VK_GLOBALSINDEX);
  }

  Outcome run(const Program& p, bool reference) {
    EngineRun(L).referenceLoop = reference;
    ErrorInfo().stopFlag = 0;
    ErrorInfo().errorLine = -1;
    ErrorInfo().errorText.clear();
    vmSetGosubDepth(L, 0);
    gTrace.clear();
    gSeen.clear();
    if (p.hooks == Hooks::kAll) vmSetHook(L, traceHook, VK_MASKLINE | VK_MASKCALL | VK_MASKRET, 0);
    if (p.hooks == Hooks::kOpenGate) vmSetHook(L, traceHook, VK_MASKLINE, 0, &gOpenGate);
    Outcome o;
    o.status = RunListing(L, p.listing, &o.results);
    vmSetHook(L, nullptr, 0, 0);
    o.errorLine = o.status != 0 ? ErrorInfo().errorLine : -1;
    o.errorText = o.status != 0 ? ErrorInfo().errorText : "";
    for (const std::string& name : split(p.globals)) {
      vmPushString(L, name.c_str());
      vmRawGet(L, VK_GLOBALSINDEX);
      o.globals += ResultsText(L, vmGetTop(L)) + " ";
      vmSetTop(L, -2);
      vmPushString(L, name.c_str());
      vmPushNil(L);
      vmRawSet(L, VK_GLOBALSINDEX);
    }
    // The line hook behind an open gate runs where each loop polls the gate:
    // only its effect on the run is compared.
    if (p.hooks != Hooks::kOpenGate) o.trace = gTrace;
    EXPECT_EQ(L->ci, L->baseCi);
    return o;
  }

  static std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < s.size()) {
      size_t end = s.find(' ', at);
      if (end == std::string::npos) end = s.size();
      if (end > at) out.push_back(s.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }
};

// fib(n) as the benchmarks write it, on lines 1 to 4.
const char* kFib = R"(
  .function fib
  .linedefined 1
  .params 1
  .line 2
    LT 1 0 #2
    JMP small
  .line 3
    GETGLOBAL 1 "fib"
    SUB 2 0 #1
    CALL 1 2 2
    GETGLOBAL 2 "fib"
    SUB 3 0 #2
    CALL 2 2 2
    ADD 1 1 2
    RETURN 1 2
  small:
  .line 4
    RETURN 0 2
  .end
  .line 10
    CLOSURE 0 fib
    SETGLOBAL 0 "fib"
)";

std::string fib(const char* call) { return std::string(kFib) + call; }

// A function "f" that runs [body] (on line 21) with its parameter in R0, and
// a main chunk on line 30 that calls it with [arg] and returns what it gives.
std::string inFunction(const char* body, const char* arg) {
  return std::string(".function f\n.linedefined 20\n.params 1\n.line 21\n") + body +
         "\n.end\n.line 30\nCLOSURE 0 f\nLOADK 1 " + arg + "\nCALL 0 2 0\nRETURN 0 0\n";
}

// A function that reads global g5, called while g5 is 1, after forty new
// globals have moved it to another node, after it was set to 2, and after it
// was set to nil.
std::string globalMoves() {
  std::string many = "LOADK 6 #0\n";
  for (int j = 0; j < 40; j++) many += "SETGLOBAL 6 \"n" + std::to_string(j) + "\"\n";
  return ".function get\nGETGLOBAL 0 \"g5\"\nRETURN 0 2\n.end\nCLOSURE 0 get\nLOADK 6 #1\nSETGLOBAL 6 \"g5\"\n"
         "MOVE 1 0\nCALL 1 1 2\nMOVE 2 0\nCALL 2 1 2\n" +
         many +
         "MOVE 3 0\nCALL 3 1 2\nLOADK 6 #2\nSETGLOBAL 6 \"g5\"\nMOVE 4 0\nCALL 4 1 2\nLOADNIL 6 6\n"
         "SETGLOBAL 6 \"g5\"\nMOVE 5 0\nCALL 5 1 2\nRETURN 1 6\n";
}

// Arithmetic, a comparison and loads of number constants at the start of a
// function of more than four thousand instructions, whose constants lie too
// far after its code for the forms that name a constant in 16 bits, and the
// same near its end.
std::string farConstants() {
  std::string filler;
  for (int j = 0; j < 4100; j++) filler += "MOVE 4 4\n";
  return "LOADK 0 #1\nADD 1 0 #5\nSUB 2 0 #7\nMUL 3 0 #3\nLT 1 0 #3\nJMP a\nLOADK 3 \"no\"\na:\n" + filler +
         "ADD 4 0 #5\nEQ 1 4 #6\nJMP b\nLOADK 4 \"no\"\nb:\nRETURN 1 5\n";
}

// A text of 64 bytes that three rounds of appends of one, eight and nine
// bytes grow: the first two in place in its block, the third by the general
// concatenation.
const std::string kGrown =
    "\"" + std::string(64, 'a') + "x12345678123456789" + "x12345678123456789" + "x12345678123456789" + "\"";

TEST_F(TranslatedLoopTest, BothLoopsShowTheSame) {
  const Program programs[] = {
      {"recursion", fib("GETGLOBAL 0 \"fib\"\nLOADK 1 #15\nCALL 0 2 2\nRETURN 0 2\n"), "610"},
      {"recursion under call, return and line hooks", fib("GETGLOBAL 0 \"fib\"\nLOADK 1 #3\nCALL 0 2 2\nRETURN 0 2\n"),
       "2", 0, Hooks::kAll},
      {"recursion behind an open gate", fib("GETGLOBAL 0 \"fib\"\nLOADK 1 #12\nCALL 0 2 2\nRETURN 0 2\n"), "144", 0,
       Hooks::kOpenGate},
      {"a hook set by a command in the middle of the run",
       fib("GETGLOBAL 0 \"fib\"\nLOADK 1 #4\nCALL 0 2 2\n.line 11\nGETGLOBAL 1 \"hookon\"\nCALL 1 1 1\n.line 12\n"
           "GETGLOBAL 1 \"fib\"\nLOADK 2 #3\nCALL 1 2 2\n.line 13\nADD 0 0 1\nRETURN 0 2\n"),
       "5"},
      // The callers' positions, saved by the calls of either loop, are read
      // by the reference loop's returns and the hooks' lines.
      {"a hook set by a command at the bottom of a recursion",
       ".function down\n.linedefined 1\n.params 1\n.line 2\nEQ 1 0 #0\nJMP bottom\n.line 3\nGETGLOBAL 1 \"down\"\n"
       "SUB 2 0 #1\nCALL 1 2 2\n.line 4\nADD 1 1 #1\nRETURN 1 2\nbottom:\n.line 5\nGETGLOBAL 1 \"hookon\"\n"
       "CALL 1 1 1\n.line 6\nRETURN 0 2\n.end\n.line 10\nCLOSURE 0 down\nSETGLOBAL 0 \"down\"\nLOADK 1 #3\n"
       "CALL 0 2 2\n.line 11\nRETURN 0 2\n",
       "3"},
      {"deep recursion grows the stack and the call records",
       ".function down\n.params 1\nEQ 1 0 #0\nJMP bottom\nGETGLOBAL 1 \"down\"\nSUB 2 0 #1\nCALL 1 2 2\n"
       "ADD 1 1 #1\nRETURN 1 2\nbottom:\nRETURN 0 2\n.end\nCLOSURE 0 down\nSETGLOBAL 0 \"down\"\n"
       "LOADK 1 #1500\nCALL 0 2 2\nRETURN 0 2\n",
       "1500"},
      {"recursion without end", ".function f\n.line 5\nGETGLOBAL 0 \"f\"\nCALL 0 1 1\nRETURN 0 1\n.end\n"
       "CLOSURE 0 f\nSETGLOBAL 0 \"f\"\nCALL 0 1 1\nRETURN 0 1\n",
       nullptr, kErrStackOverflow},
      {"results: all, fewer, more, none",
       ".function two\nLOADK 0 #1\nLOADK 1 #2\nRETURN 0 3\n.end\n"
       "CLOSURE 3 two\nMOVE 4 3\nCALL 4 1 2\nMOVE 5 3\nCALL 5 1 4\nMOVE 8 3\nCALL 8 1 1\nMOVE 8 3\nCALL 8 1 0\n"
       "RETURN 4 0\n",
       "1 1 2 nil 1 2"},
      {"one result asked for three times, none and all",
       ".function one\nLOADK 0 #5\nRETURN 0 2\n.end\nCLOSURE 3 one\nMOVE 4 3\nCALL 4 1 4\nMOVE 7 3\n"
       "CALL 7 1 1\nMOVE 7 3\nCALL 7 1 0\nRETURN 4 0\n",
       "5 nil nil 5"},
      {"results of a command: one, and all", "GETGLOBAL 0 \"three\"\nCALL 0 1 2\nGETGLOBAL 1 \"three\"\n"
                                               "CALL 1 1 0\nRETURN 0 0\n",
       "7 7 \"eight\" 9"},
      {"arguments beyond the parameters and missing ones",
       ".function f\n.params 2\nRETURN 0 3\n.end\nCLOSURE 0 f\nLOADK 1 #1\nLOADK 2 #2\nLOADK 3 #3\n"
       "CALL 0 4 2\nCLOSURE 1 f\nLOADK 2 #5\nCALL 1 2 3\nRETURN 0 4\n",
       "1 5 nil"},
      // g leaves eight numbers in the slots that f's frame then covers.
      {"a frame's registers beyond its arguments start as nil, four of them and more",
       ".function g\nLOADK 0 #1\nLOADK 1 #2\nLOADK 2 #3\nLOADK 3 #4\nLOADK 4 #5\nLOADK 5 #6\nLOADK 6 #7\n"
       "LOADK 7 #8\nRETURN 0 1\n.end\n.function f\n.params 1\n.maxstack 7\nRETURN 0 8\n.end\n"
       ".function h\n.params 3\n.maxstack 3\nRETURN 0 4\n.end\n"
       "CLOSURE 0 g\nCALL 0 1 1\nCLOSURE 0 f\nLOADK 1 #5\nCALL 0 2 8\nCLOSURE 7 g\nCALL 7 1 1\nCLOSURE 7 h\n"
       "LOADK 8 #9\nCALL 7 2 4\nRETURN 0 11\n",
       "5 nil nil nil nil nil nil 9 nil nil"},
      {"varargs", ".function f\n.vararg\nGETTABLE 1 0 \"n\"\nGETTABLE 2 0 #1\nRETURN 1 3\n.end\n"
                  "CLOSURE 0 f\nLOADK 1 \"a\"\nLOADK 2 \"b\"\nCALL 0 3 3\nRETURN 0 3\n",
       "2 \"b\""},
      {"a tail call", ".function g\n.params 1\nADD 0 0 #1\nRETURN 0 2\n.end\n.function f\n.params 1\n"
                      "GETGLOBAL 1 \"g\"\nMOVE 2 0\nTAILCALL 1 2 0\nRETURN 1 0\n.end\n"
                      "CLOSURE 0 g\nSETGLOBAL 0 \"g\"\nCLOSURE 0 f\nLOADK 1 #41\nCALL 0 2 2\nRETURN 0 2\n",
       "42"},
      {"upvalues and closures",
       ".upvalues 1\n.function inc\n.upvalue n\nGETUPVAL 0 0\nADD 0 0 #1\nSETUPVAL 0 0\nRETURN 0 2\n.end\n"
       "LOADK 0 #10\nCLOSURE 1 inc\nMOVE 0 0\nMOVE 2 1\nCALL 2 1 1\nMOVE 2 1\nCALL 2 1 2\nRETURN 2 2\n",
       "12"},
      {"numbers: constants on either side and in registers",
       "LOADK 0 #6\nLOADK 1 #4\nADD 2 0 1\nSUB 3 0 #1\nMUL 4 #3 0\nDIV 5 0 1\nADD 6 #1 #2\nUNM 7 0\n"
       "NOT 8 0\nRETURN 2 8\n",
       "10 5 18 1.5 3 -6 0"},
      {"number constants far after the code and near it", farConstants(), "6 -6 3 6"},
      {"numbers in two registers", "LOADK 0 #6\nLOADK 1 #4\nADD 2 0 1\nSUB 3 1 0\nMUL 4 0 1\nLT 1 1 0\nJMP a\n"
                                   "LOADK 5 \"no\"\nJMP a2\na:\nLOADK 5 \"yes\"\na2:\nLE 1 0 0\nJMP b\nLOADK 6 \"no\"\n"
                                   "JMP b2\nb:\nLOADK 6 \"yes\"\nb2:\nLT 0 1 0\nJMP c\nLOADK 7 \"no\"\nJMP c2\nc:\n"
                                   "LOADK 7 \"yes\"\nc2:\nRETURN 2 7\n",
       "10 -2 24 \"yes\" \"yes\" \"no\""},
      {"registers holding a string, nil and a table",
       "LOADK 0 \"6\"\nLOADK 1 #4\nADD 2 0 1\nSUB 3 1 0\nMUL 4 0 0\nLOADK 5 \"b\"\nLOADK 6 \"a\"\n"
       "LT 1 6 5\nJMP a\nLOADK 7 \"no\"\nJMP a2\na:\nLOADK 7 \"yes\"\na2:\nLE 1 5 6\nJMP b\nLOADK 8 \"no\"\n"
       "JMP b2\nb:\nLOADK 8 \"yes\"\nb2:\nGETGLOBAL 9 \"withadd\"\nADD 9 9 9\nRETURN 2 9\n",
       "10 -2 36 \"b\" \"a\" \"yes\" \"no\" 80"},
      {"arithmetic on a table in two registers",
       inFunction("NEWTABLE 1 0 0\nLOADK 2 #1\n.line 22\nMUL 3 2 1\nRETURN 3 2", "#1"), nullptr, kErrWrongOperator},
      {"a number compared with a table in two registers",
       inFunction("NEWTABLE 1 0 0\n.line 22\nLE 1 0 1\nJMP +0\nRETURN 0 2", "#1"), nullptr, kErrWrongOperator},
      {"numbers as strings and nil", "LOADK 0 \"6\"\nLOADNIL 1 1\nADD 2 0 #1\nSUB 3 1 #1\nMUL 4 0 0\nUNM 5 0\n"
                                     "DIV 6 0 #4\nRETURN 2 6\n",
       "7 -1 36 -6 1.5"},
      {"the other operators", "LOADK 0 #7\nMOD 1 0 #4\nINTDIV 2 0 #2\nPOW 3 0 #2\nSHL 4 0 #1\nBAND 5 0 #3\n"
                              "BNOT 6 0\nRETURN 1 7\n",
       "3 3 49 14 3 4294967288"},
      {"integer division and modulo of negatives and fractions",
       "LOADK 0 #-7\nLOADK 1 #2\nINTDIV 2 0 1\nMOD 3 0 1\nMOD 4 #7.9 #2.5\nINTDIV 5 #9 0\nPOW 6 1 #0.5\n"
       "POW 7 #-8 #3\nRETURN 2 7\n",
       "-3 -1 1 -1 1.4142135623731 -512"},
      {"bit operators and shifts", "LOADK 0 #-1\nLOADK 1 #12\nBOR 2 1 #3\nBXOR 3 1 #10\nBAND 4 0 1\n"
                                   "SHR 5 0 #28\nSHL 6 1 #30\nSHL 7 1 #32\nSHR 8 1 #-1\nBNOT 9 1\nBOR 10 #2.7 #4294967297\n"
                                   "RETURN 2 10\n",
       "15 6 12 15 0 0 0 4294967283 4294967295"},
      {"bit operators on strings and nil", "LOADK 0 \"12\"\nLOADNIL 1 1\nBOR 2 0 #1\nSHL 3 0 1\nMOD 4 0 #5\n"
                                           "BNOT 5 0\nPOW 6 0 #2\nRETURN 2 6\n",
       "13 12 2 4294967283 144"},
      {"modulo by a fraction that truncates to zero",
       inFunction("LOADK 1 #0.5\n.line 22\nMOD 2 0 1\nRETURN 2 2", "#7"), nullptr, kErrDivisionByZero},
      {"integer division by zero", inFunction(".line 22\nINTDIV 1 0 #0\nRETURN 1 2", "#7"), nullptr,
       kErrDivisionByZero},
      {"a shift of a table", inFunction("NEWTABLE 1 0 0\n.line 22\nSHL 2 0 1\nRETURN 2 2", "#7"), nullptr,
       kErrWrongOperator},
      {"a bitwise not of a table", inFunction("NEWTABLE 1 0 0\n.line 22\nBNOT 2 1\nRETURN 2 2", "#7"), nullptr,
       kErrWrongOperator},
      {"a metamethod", "GETGLOBAL 0 \"withadd\"\nADD 1 0 0\nRETURN 1 2\n", "80"},
      {"division by zero", inFunction("DIV 1 0 #0\nRETURN 1 2", "#1"), nullptr, kErrDivisionByZero},
      {"arithmetic on a table", inFunction("NEWTABLE 1 0 0\nSUB 1 1 #1\nRETURN 1 2", "#1"), nullptr,
       kErrWrongOperator},
      {"comparisons of numbers, strings and nil",
       "LOADK 0 #1\nLOADK 1 \"b\"\nLOADNIL 2 2\nLOADK 3 #0\n"
       "LT 1 0 #2\nJMP a\nLOADK 4 \"no\"\nJMP a2\na:\nLOADK 4 \"yes\"\na2:\n"
       "EQ 1 1 \"b\"\nJMP b\nLOADK 5 \"no\"\nJMP b2\nb:\nLOADK 5 \"yes\"\nb2:\n"
       "EQ 1 2 3\nJMP c\nLOADK 6 \"no\"\nJMP c2\nc:\nLOADK 6 \"yes\"\nc2:\n"
       "LE 0 1 \"a\"\nJMP d\nLOADK 7 \"no\"\nJMP d2\nd:\nLOADK 7 \"yes\"\nd2:\n"
       "EQ 0 0 #1\nJMP e\nLOADK 8 \"no\"\nJMP e2\ne:\nLOADK 8 \"yes\"\ne2:\n"
       "LE 1 3 0\nJMP f\nLOADK 9 \"no\"\nJMP f2\nf:\nLOADK 9 \"yes\"\nf2:\n"
       "RETURN 4 7\n",
       "\"yes\" \"yes\" \"yes\" \"yes\" \"no\" \"yes\""},
      {"a number compared with a string", inFunction("LT 1 0 \"x\"\nJMP +0\nRETURN 0 2", "#1"), nullptr,
       kErrCompareNumberString},
      {"tests", "LOADK 0 \"\"\nLOADK 1 #5\nTEST 2 0 0\nJMP e\nLOADK 3 \"full\"\nJMP t\ne:\nLOADK 3 \"empty\"\nt:\n"
                "TEST 2 1 1\nJMP n\nLOADK 4 \"zero\"\nJMP done\nn:\nLOADK 4 \"number\"\ndone:\nRETURN 2 4\n",
       "5 \"empty\" \"number\""},
      {"tables and globals",
       "NEWTABLE 0 0 0\nLOADK 1 #1\nSETTABLE 0 #1 \"one\"\nSETTABLE 0 \"k\" #2\nSETTABLE 0 #1 \"uno\"\n"
       "GETTABLE 2 0 #1\nGETTABLE 3 0 \"k\"\nSETGLOBAL 3 \"g1\"\nSETGLOBAL 2 \"g1\"\nGETGLOBAL 4 \"g1\"\n"
       "GETTABLE 5 0 #9\nRETURN 2 4\n",
       nullptr, kErrFieldNotInitialized, Hooks::kNone, "g1"},
      {"a missing field's line after a call returned",
       ".function g\n.linedefined 40\n.line 41\nRETURN 0 2\n.end\n.function f\n.linedefined 20\n.params 1\n"
       ".line 21\nGETGLOBAL 1 \"g\"\nCALL 1 1 2\n.line 22\nNEWTABLE 2 0 0\n.line 23\nGETTABLE 3 2 \"b\"\n"
       "RETURN 3 2\n.end\n.line 30\nCLOSURE 0 g\nSETGLOBAL 0 \"g\"\nCLOSURE 0 f\nLOADK 1 #1\nCALL 0 2 0\n"
       "RETURN 0 0\n",
       nullptr, kErrFieldNotInitialized, Hooks::kNone, "g"},
      {"a missing field's line", inFunction("NEWTABLE 1 0 0\nSETTABLE 1 \"a\" #1\n.line 23\nGETTABLE 2 1 \"b\"\n"
                                            "RETURN 2 2",
                                            "#1"),
       nullptr, kErrFieldNotInitialized},
      {"a missing global reads nil", "GETGLOBAL 0 \"nowhere\"\nRETURN 0 2\n", "nil"},
      {"a global read again after it moved, changed and went", globalMoves(), "1 1 1 2 nil"},
      // g6 is read where it was found before, then after the tables' stamps
      // ran out while twenty tables were made and every table was numbered
      // afresh, then after it changed, and after a new global was placed.
      {"a global read again after the tables' stamps ran out",
       "GETGLOBAL 0 \"nearwrap\"\nCALL 0 1 1\n.function get\nGETGLOBAL 0 \"g6\"\nRETURN 0 2\n.end\nCLOSURE 0 get\n"
       "LOADK 6 #1\nSETGLOBAL 6 \"g6\"\nMOVE 1 0\nCALL 1 1 2\nLOADK 7 #1\nLOADK 8 #20\nLOADK 9 #1\nJMP t\nl:\n"
       "NEWTABLE 10 0 0\nSETTABLE 10 \"k\" 7\nt:\nFORLOOP 7 l\nMOVE 2 0\nCALL 2 1 2\nLOADK 6 #2\nSETGLOBAL 6 \"g6\"\n"
       "MOVE 3 0\nCALL 3 1 2\nSETGLOBAL 6 \"n99\"\nMOVE 4 0\nCALL 4 1 2\nRETURN 1 5\n",
       "1 1 2 2", 0, Hooks::kNone, "g6 n99"},
      {"a NaN key", inFunction("NEWTABLE 1 0 0\n.line 22\nSETTABLE 1 #nan #5\nRETURN 1 2", "#0"), nullptr,
       kErrTableIndexNaN},
      {"concatenation", "LOADK 0 \"ab\"\nLOADK 1 \"cd\"\nCONCAT 2 0 1\nLOADK 3 #5\nCONCAT 4 2 3\nLOADK 5 \"\"\n"
                        "CONCAT 6 4 5\nRETURN 6 2\n",
       "\"abcd5\""},
      // The first MOVE of each concatenation runs the two instructions after
      // it; the last jump lands on the second of three.
      {"concatenations of a register with a constant and with a register, and a jump into one",
       "LOADK 0 \"\"\nLOADK 1 #1\nLOADK 2 #3\nLOADK 3 #1\nJMP t\nl:\nMOVE 4 0\nLOADK 5 \"x\"\nCONCAT 0 4 5\n"
       "MOVE 4 0\nMOVE 5 1\nCONCAT 0 4 5\nt:\nFORLOOP 1 l\nLOADK 4 \"a\"\nJMP mid\nMOVE 4 0\nmid:\n"
       "LOADK 5 \"b\"\nCONCAT 6 4 5\nMOVE 7 0\nMOVE 8 6\nCONCAT 7 7 8\nRETURN 6 3\n",
       "\"ab\" \"x2x3ab\""},
      {"appends of one, eight and nine bytes to a long text",
       std::string("LOADK 0 \"") + std::string(64, 'a') +
           "\"\nLOADK 1 #0\nLOADK 2 #3\nLOADK 3 #1\nJMP t\nl:\nMOVE 4 0\nLOADK 5 \"x\"\nCONCAT 0 4 5\n"
           "MOVE 4 0\nLOADK 5 \"12345678\"\nCONCAT 0 4 5\nMOVE 4 0\nLOADK 5 \"123456789\"\nCONCAT 0 4 5\nt:\n"
           "FORLOOP 1 l\nRETURN 0 2\n",
       kGrown.c_str()},
      {"a concatenation of a table after the instructions that load it",
       inFunction("NEWTABLE 1 0 0\nMOVE 2 1\nLOADK 3 \"x\"\n.line 22\nCONCAT 4 2 3\nRETURN 4 2", "#1"), nullptr,
       kErrConcatTypes},
      {"loops: up, down, empty, string limit",
       "LOADK 0 #0\nLOADK 1 #1\nLOADK 2 #4\nLOADK 3 #1\nJMP t1\nl1:\nADD 0 0 1\nt1:\nFORLOOP 1 l1\n"
       "LOADK 1 #10\nLOADK 2 #1\nLOADK 3 #-3\nJMP t2\nl2:\nADD 0 0 1\nt2:\nFORLOOP 1 l2\n"
       "LOADK 1 #1\nLOADK 2 #0\nLOADK 3 #1\nJMP t3\nl3:\nADD 0 0 #100\nt3:\nFORLOOP 1 l3\n"
       "LOADK 1 #0\nLOADK 2 \"3\"\nLOADK 3 #1\nJMP t4\nl4:\nADD 0 0 1\nt4:\nFORLOOP 1 l4\n"
       "RETURN 0 2\n",
       "27"},
      {"a loop index that is not a number", inFunction("LOADK 1 \"a\"\nLOADK 2 #2\nLOADK 3 #1\nJMP t\nl:\nt:\n"
                                                        "FORLOOP 1 l\nRETURN 0 2",
                                                        "#1"),
       nullptr, kErrValueExpected},
      {"GOSUB and its return", "LOADK 0 #1\nJMP gosub s\nADD 0 0 #10\nRETURN 0 2\ns:\nMUL 0 0 #5\nRETURN 0 1 1\n",
       "15"},
      {"GOSUBs nested and repeated in a loop",
       "LOADK 0 #0\nLOADK 1 #0\nLOADK 2 #3\nLOADK 3 #1\nJMP t\nl:\nJMP gosub s1\nt:\nFORLOOP 1 l\nRETURN 0 2\n"
       "s1:\nADD 0 0 #1\nJMP gosub s2\nRETURN 0 1 1\ns2:\nMUL 0 0 #2\nRETURN 0 1 1\n",
       "14"},
      {"a comparison whose jump is a GOSUB", "LOADK 0 #1\nEQ 1 0 #1\nJMP gosub s\nADD 0 0 #10\nRETURN 0 2\n"
                                             "s:\nADD 0 0 #100\nRETURN 0 2\n",
       "101"},
      {"a RETURN without a GOSUB", inFunction(".line 22\nRETURN 0 1 1\nRETURN 0 2", "#1"), nullptr,
       kErrReturnWithoutGosub},
      {"a GOSUB's return in another function",
       ".function f\n.line 5\nRETURN 0 1 1\n.end\n.line 10\nJMP gosub s\nRETURN 0 1\ns:\nCLOSURE 0 f\nCALL 0 1 1\n"
       "RETURN 0 1 1\n",
       nullptr, kErrReturnWithoutGosub},
      // The callee's frame, filled with nil, covers the slot after the two
      // results asked for.
      {"a script function called through __call gives its caller the results it asked for",
       ".function f\n.params 2\nLOADK 2 #10\nLOADK 3 #20\nLOADK 4 #30\nRETURN 2 4\n.end\nNEWTABLE 0 0 0\n"
       "CLOSURE 1 f\nGETGLOBAL 2 \"callwith\"\nMOVE 3 0\nMOVE 4 1\nCALL 2 3 2\nMOVE 3 2\nCALL 3 1 3\n"
       "RETURN 3 4\n",
       "10 20 nil"},
      {"a command of one number and its command",
       "LOADK 0 #0\nLOADK 1 #1\nLOADK 2 #4\nLOADK 3 #1\nJMP t\nl:\nGETGLOBAL 5 \"half\"\nMOVE 6 1\nCALL 5 2 2\n"
       "ADD 0 0 5\nGETGLOBAL 5 \"half\"\nLOADK 6 \"2\"\nCALL 5 2 2\nADD 0 0 5\nt:\nFORLOOP 1 l\nRETURN 0 2\n",
       "7.5"},
      {"one argument for one result: a command, a table through __call, a command of one number",
       ".function f\n.params 2\nADD 2 1 #1\nRETURN 2 2\n.end\nGETGLOBAL 0 \"three\"\nLOADK 1 #1\nCALL 0 2 2\n"
       "NEWTABLE 1 0 0\nGETGLOBAL 2 \"callwith\"\nMOVE 3 1\nCLOSURE 4 f\nCALL 2 3 2\nLOADK 3 #41\nCALL 2 2 2\n"
       "GETGLOBAL 3 \"half\"\nLOADK 4 \"9\"\nCALL 3 2 2\nGETGLOBAL 4 \"half\"\nLOADK 5 #9\nCALL 4 2 2\nRETURN 0 6\n",
       "7 table 42 4.5 4.5"},
      // Each call of a global runs three times, the global read from where
      // it was found before; the string "5" is no number until the
      // reference loop converts it, and the jumps land on the argument and
      // on the call of one.
      {"calls of a global with an argument moved, loaded, added to and taken from, and jumps into them",
       ".function f\n.params 1\nADD 0 0 #1\nRETURN 0 2\n.end\nCLOSURE 0 f\nSETGLOBAL 0 \"f\"\nLOADK 0 #0\n"
       "LOADK 1 #0\nLOADK 2 #3\nLOADK 3 #1\nJMP t\nl:\nGETGLOBAL 4 \"f\"\nMOVE 5 1\nCALL 4 2 2\nADD 0 0 4\n"
       "GETGLOBAL 4 \"f\"\nLOADK 5 #20\nCALL 4 2 2\nADD 0 0 4\nGETGLOBAL 4 \"f\"\nADD 5 1 #100\nCALL 4 2 2\n"
       "ADD 0 0 4\nLOADK 6 \"5\"\nGETGLOBAL 4 \"f\"\nSUB 5 6 #1\nCALL 4 2 2\nADD 0 0 4\nt:\nFORLOOP 1 l\n"
       "GETGLOBAL 4 \"f\"\nJMP arg\nGETGLOBAL 4 \"nowhere\"\narg:\nMOVE 5 0\nCALL 4 2 2\nGETGLOBAL 5 \"f\"\n"
       "LOADK 6 #7\nJMP call\nGETGLOBAL 5 \"nowhere\"\nLOADK 6 #8\ncall:\nCALL 5 2 2\nRETURN 4 3\n",
       "397 8"},
      // Each function is called as a global with one argument for one
      // result; g leaves numbers in the slots that the callees' frames then
      // cover, in the block of four nils and beyond it.
      {"calls of one argument: no parameters, two, varargs, a wide frame, results of none and two",
       ".function g\nLOADK 0 #1\nLOADK 1 #2\nLOADK 2 #3\nLOADK 3 #4\nLOADK 4 #5\nLOADK 5 #6\nLOADK 6 #7\n"
       "LOADK 7 #8\nRETURN 0 1\n.end\n.function none\nRETURN 0 2\n.end\n.function two\n.params 2\nRETURN 1 2\n"
       ".end\n.function va\n.vararg\nGETTABLE 1 0 \"n\"\nRETURN 1 2\n.end\n.function w1\n.params 1\n.maxstack 9\n"
       "RETURN 1 2\n.end\n.function w7\n.params 1\n.maxstack 9\nRETURN 7 2\n.end\n.function nothing\n.params 1\n"
       "RETURN 0 1\n.end\n.function pair\n.params 1\nLOADK 1 #9\nRETURN 0 3\n.end\n"
       "CLOSURE 0 none\nSETGLOBAL 0 \"none\"\nCLOSURE 0 two\nSETGLOBAL 0 \"two\"\nCLOSURE 0 va\nSETGLOBAL 0 \"va\"\n"
       "CLOSURE 0 w1\nSETGLOBAL 0 \"w1\"\nCLOSURE 0 w7\nSETGLOBAL 0 \"w7\"\nCLOSURE 0 nothing\n"
       "SETGLOBAL 0 \"nothing\"\nCLOSURE 0 pair\nSETGLOBAL 0 \"pair\"\nLOADK 10 #5\n"
       "CLOSURE 11 g\nCALL 11 1 1\nGETGLOBAL 11 \"none\"\nMOVE 12 10\nCALL 11 2 2\nMOVE 0 11\n"
       "CLOSURE 11 g\nCALL 11 1 1\nGETGLOBAL 11 \"two\"\nMOVE 12 10\nCALL 11 2 2\nMOVE 1 11\n"
       "GETGLOBAL 11 \"va\"\nLOADK 12 #4\nCALL 11 2 2\nMOVE 2 11\n"
       "CLOSURE 11 g\nCALL 11 1 1\nGETGLOBAL 11 \"w1\"\nMOVE 12 10\nCALL 11 2 2\nMOVE 3 11\n"
       "CLOSURE 11 g\nCALL 11 1 1\nGETGLOBAL 11 \"w7\"\nMOVE 12 10\nCALL 11 2 2\nMOVE 4 11\n"
       "CLOSURE 11 g\nCALL 11 1 1\nGETGLOBAL 11 \"nothing\"\nADD 12 10 #1\nCALL 11 2 2\nMOVE 5 11\n"
       "GETGLOBAL 11 \"pair\"\nSUB 12 10 #1\nCALL 11 2 2\nMOVE 6 11\nRETURN 0 8\n",
       "nil nil 1 nil nil nil 4", 0, Hooks::kNone, "none two va w1 w7 nothing pair"},
      // mk's frame holds an open upvalue as it returns; f calls g in its
      // own place.
      {"calls of one argument to a function that closes over its argument and to one that calls in its place",
       ".function mk\n.params 1\n.function inner\n.upvalue n\nGETUPVAL 0 0\nRETURN 0 2\n.end\nCLOSURE 1 inner\n"
       "MOVE 0 0\nRETURN 1 2\n.end\n.function g\n.params 1\nADD 0 0 #1\nRETURN 0 2\n.end\n.function f\n.params 1\n"
       "GETGLOBAL 1 \"g\"\nMOVE 2 0\nTAILCALL 1 2 0\nRETURN 1 0\n.end\nCLOSURE 0 mk\nSETGLOBAL 0 \"mk\"\n"
       "CLOSURE 0 g\nSETGLOBAL 0 \"g\"\nCLOSURE 0 f\nSETGLOBAL 0 \"f\"\nGETGLOBAL 0 \"mk\"\nLOADK 1 #7\n"
       "CALL 0 2 2\nCALL 0 1 2\nGETGLOBAL 1 \"f\"\nLOADK 2 #41\nCALL 1 2 2\nRETURN 0 3\n",
       "7 42", 0, Hooks::kNone, "mk g f"},
      {"a function called with one argument that fails",
       ".function f\n.linedefined 20\n.params 1\n.line 21\nNEWTABLE 1 0 0\n.line 22\nGETTABLE 2 1 \"b\"\n"
       "RETURN 2 2\n.end\n.line 30\nCLOSURE 0 f\nSETGLOBAL 0 \"f\"\n.line 31\nGETGLOBAL 0 \"f\"\nLOADK 1 #1\n"
       "CALL 0 2 2\nRETURN 0 2\n",
       nullptr, kErrFieldNotInitialized, Hooks::kNone, "f"},
      {"a command called with one argument that fails",
       inFunction("GETGLOBAL 1 \"fail\"\nLOADK 2 #3\n.line 22\nCALL 1 2 2\nRETURN 1 2", "#1"), nullptr, 1005},
      {"a label jump from a command called with one argument",
       "LOADK 0 #1\nGETGLOBAL 1 \"gosubnext\"\nMOVE 2 0\nCALL 1 2 2\nADD 0 0 #10\nADD 0 0 #100\nRETURN 0 2\n",
       "101"},
      {"a global called with one argument that is no longer a function",
       ".function g\n.params 1\nRETURN 0 2\n.end\n.line 30\nCLOSURE 0 g\nSETGLOBAL 0 \"g9\"\nLOADK 1 #0\n"
       "LOADK 2 #2\nLOADK 3 #1\nJMP t\nl:\n.line 31\nGETGLOBAL 5 \"g9\"\nMOVE 6 1\nCALL 5 2 2\n.line 32\n"
       "SETGLOBAL 1 \"g9\"\nt:\nFORLOOP 1 l\nRETURN 0 2\n",
       nullptr, kErrFunctionNotFound, Hooks::kNone, "g9"},
      // callg's call of g9 finds it where it was found before each time,
      // holding another function.
      {"a global called with one argument replaced in its slot by a command and by another function",
       ".function a\n.params 1\nADD 0 0 #1\nRETURN 0 2\n.end\n.function b\n.params 1\nADD 0 0 #100\nRETURN 0 2\n"
       ".end\n.function callg\n.params 1\nGETGLOBAL 1 \"g9\"\nMOVE 2 0\nCALL 1 2 2\nRETURN 1 2\n.end\n"
       "CLOSURE 0 a\nSETGLOBAL 0 \"g9\"\nCLOSURE 0 callg\nMOVE 1 0\nLOADK 2 #8\nCALL 1 2 2\n"
       "GETGLOBAL 2 \"half\"\nSETGLOBAL 2 \"g9\"\nMOVE 2 0\nLOADK 3 #8\nCALL 2 2 2\nCLOSURE 3 b\n"
       "SETGLOBAL 3 \"g9\"\nMOVE 3 0\nLOADK 4 #8\nCALL 3 2 2\nRETURN 1 4\n",
       "9 4 108", 0, Hooks::kNone, "g9"},
      // mk's argument is reused after mk has returned the closure over it;
      // main holds an open upvalue while inc returns to it, and changes the
      // value it sees.
      {"a closure over the argument of a call of one argument, and a call of one from a frame holding an "
       "open upvalue",
       ".function mk\n.params 1\n.function inner\n.upvalue n\nGETUPVAL 0 0\nRETURN 0 2\n.end\n"
       "CLOSURE 1 inner\nMOVE 0 0\nRETURN 1 2\n.end\n.function get\n.upvalue x\nGETUPVAL 0 0\nRETURN 0 2\n.end\n"
       ".function inc\n.params 1\nADD 0 0 #1\nRETURN 0 2\n.end\nCLOSURE 0 mk\nSETGLOBAL 0 \"mk\"\n"
       "GETGLOBAL 0 \"mk\"\nLOADK 1 #7\nCALL 0 2 2\nLOADK 1 #99\nMOVE 2 0\nCALL 2 1 2\nLOADK 0 #5\nCLOSURE 1 get\n"
       "MOVE 0 0\nCLOSURE 3 inc\nLOADK 4 #1\nCALL 3 2 2\nADD 0 0 3\nMOVE 4 1\nCALL 4 1 2\nRETURN 2 4\n",
       "7 2 7", 0, Hooks::kNone, "mk"},
      // f's ADD and h's MUL run the RETURN after them; "5" is no number
      // until the reference loop converts it, h(0) jumps onto its RETURN, d
      // returns another register than its ADD's, and s returns all its
      // results.
      {"arithmetic of two registers whose result the next instruction returns",
       ".function f\n.params 1\nLOADK 1 #3\nADD 2 0 1\nRETURN 2 2\n.end\n.function h\n.params 1\nLOADK 1 #2\n"
       "EQ 1 0 #0\nJMP r\nMUL 1 0 1\nr:\nRETURN 1 2\n.end\n.function s\n.params 1\nLOADK 1 #3\nSUB 2 0 1\n"
       "RETURN 2 2\n.end\n.function d\n.params 1\nLOADK 1 #3\nADD 2 0 1\nRETURN 1 2\n.end\nCLOSURE 10 f\n"
       "CLOSURE 11 h\nCLOSURE 12 s\nCLOSURE 13 d\nMOVE 0 10\nLOADK 1 #4\nCALL 0 2 2\nMOVE 1 10\nLOADK 2 \"5\"\n"
       "CALL 1 2 2\nMOVE 2 11\nLOADK 3 #0\nCALL 2 2 2\nMOVE 3 11\nLOADK 4 #5\nCALL 3 2 2\nMOVE 4 13\n"
       "LOADK 5 #4\nCALL 4 2 2\nMOVE 5 12\nLOADK 6 #10\nCALL 5 2 0\nRETURN 0 0\n",
       "7 8 2 10 3 7"},
      {"a number called with one argument", inFunction("LOADK 1 #3\nLOADK 2 #4\n.line 22\nCALL 1 2 2\nRETURN 1 2", "#1"),
       nullptr, kErrFunctionNotFound},
      {"a command's error", inFunction("GETGLOBAL 1 \"fail\"\n.line 22\nCALL 1 1 1\nRETURN 0 2", "#1"), nullptr,
       1005},
      {"a label jump from a command", "LOADK 0 #1\nGETGLOBAL 1 \"gosubnext\"\nCALL 1 1 1\nADD 0 0 #10\n"
                                      "ADD 0 0 #100\nRETURN 0 2\n",
       "101"},
      {"the stop flag set in a nested call",
       fib("GETGLOBAL 0 \"fib\"\nLOADK 1 #5\nCALL 0 2 2\nSETGLOBAL 0 \"g2\"\n") +
           ".function s\nGETGLOBAL 0 \"stop\"\nCALL 0 1 1\nLOADK 0 #1\nSETGLOBAL 0 \"g3\"\nRETURN 0 1\n.end\n"
           "CLOSURE 0 s\nCALL 0 1 1\nLOADK 0 #2\nSETGLOBAL 0 \"g4\"\nRETURN 0 1\n",
       "", 0, Hooks::kNone, "g2 g3 g4"},
      {"method calls", "NEWTABLE 0 0 0\nGETGLOBAL 1 \"three\"\nSETTABLE 0 \"m\" 1\nSELF 1 0 \"m\"\nCALL 1 2 2\n"
                       "RETURN 1 2\n",
       "7"},
      {"a method of the object in the register it goes to",
       "NEWTABLE 0 0 0\nGETGLOBAL 1 \"three\"\nSETTABLE 0 \"m\" 1\nSELF 0 0 \"m\"\nCALL 0 2 2\nRETURN 0 2\n", "7"},
      {"a method that is missing", inFunction("NEWTABLE 1 0 0\n.line 22\nSELF 2 1 \"nope\"\n.line 23\nCALL 2 2 2\n"
                                              "RETURN 2 2",
                                              "#1"),
       nullptr, kErrFunctionNotFound},
      {"a method of a number", inFunction(".line 22\nSELF 1 0 \"m\"\nRETURN 1 2", "#1"), nullptr,
       kErrTableNotFound},
      {"tables made with size hints", "NEWTABLE 0 0 0\nNEWTABLE 1 10 3\nNEWTABLE 2 47 9\nSETTABLE 1 #1 \"a\"\n"
                                      "SETTABLE 2 \"k\" \"b\"\nSETTABLE 0 #3 \"c\"\nGETTABLE 3 1 #1\nGETTABLE 4 2 \"k\"\n"
                                      "GETTABLE 5 0 #3\nRETURN 3 4\n",
       "\"a\" \"b\" \"c\""},
      {"a table too large to make", inFunction(".line 22\nNEWTABLE 1 511 0\nRETURN 1 2", "#1"), nullptr,
       kErrTableOverflow},
      {"GOSUBs nested and repeated behind an open gate",
       "LOADK 0 #0\nLOADK 1 #0\nLOADK 2 #3\nLOADK 3 #1\nJMP t\nl:\nJMP gosub s1\nt:\nFORLOOP 1 l\nRETURN 0 2\n"
       "s1:\nADD 0 0 #1\nJMP gosub s2\nRETURN 0 1 1\ns2:\nMUL 0 0 #2\nRETURN 0 1 1\n",
       "14", 0, Hooks::kOpenGate},
      {"a hook set by a command before GOSUBs, methods, tables and the other operators",
       ".line 1\nGETGLOBAL 0 \"hookon\"\nCALL 0 1 1\n.line 2\nLOADK 0 #7\nMOD 1 0 #4\nBNOT 2 1\nNEWTABLE 3 0 0\n"
       ".line 3\nGETGLOBAL 4 \"three\"\nSETTABLE 3 \"m\" 4\nSELF 4 3 \"m\"\nCALL 4 2 2\n.line 4\nJMP gosub s\n"
       ".line 5\nRETURN 1 5\ns:\n.line 6\nSHL 1 1 #2\nRETURN 0 1 1\n",
       "12 4294967292 table 7"},
      // A comparison gives 0 or 1, so one whose A is above 1 never equals
      // it: the jump after it is skipped whether the comparison holds or not,
      // in each form (a register and a number, two registers, strings).
      {"comparisons whose A is above 1 skip their jump",
       "LOADK 0 #1\nLOADK 1 #2\nLOADK 2 \"a\"\nEQ 2 0 #1\nJMP j1\nLOADK 3 \"skip\"\nJMP n1\nj1:\nLOADK 3 \"jump\"\n"
       "n1:\nLT 2 0 1\nJMP j2\nLOADK 4 \"skip\"\nJMP n2\nj2:\nLOADK 4 \"jump\"\nn2:\nLE 5 0 #5\nJMP j3\n"
       "LOADK 5 \"skip\"\nJMP n3\nj3:\nLOADK 5 \"jump\"\nn3:\nEQ 3 2 \"a\"\nJMP j4\nLOADK 6 \"skip\"\nJMP n4\nj4:\n"
       "LOADK 6 \"jump\"\nn4:\nLT 2 1 0\nJMP j5\nLOADK 7 \"skip\"\nJMP n5\nj5:\nLOADK 7 \"jump\"\nn5:\n"
       "LE 2 0 1\nJMP j6\nLOADK 8 \"skip\"\nJMP n6\nj6:\nLOADK 8 \"jump\"\nn6:\nRETURN 3 7\n",
       "\"skip\" \"skip\" \"skip\" \"skip\" \"skip\" \"skip\""},
      {"a loop that a comparison with A above 1 never leaves by its jump",
       ".maxstack 3\nLOADK 0 #0\nl:\nADD 0 0 #1\nLT 2 0 #3\nJMP l\nRETURN 0 2\n", "1"},
      // id's frame starts on R1, which the first get has captured, and
      // inc's covers R3, which the second has: their returns close both, so that the values
      // written there afterwards are not what the closures read.
      {"a call of one argument whose callee's frame covers registers the caller captured",
       ".function get\n.upvalue x\nGETUPVAL 0 0\nRETURN 0 2\n.end\n.function id\n.params 1\nRETURN 0 2\n.end\n"
       ".function inc\n.params 1\nLOADK 1 #1\nADD 2 0 1\nRETURN 2 2\n.end\n"
       "LOADK 1 #5\nCLOSURE 8 get\nMOVE 0 1\nCLOSURE 0 id\nCALL 0 2 2\nLOADK 1 #7\nMOVE 5 8\nCALL 5 1 2\n"
       "MOVE 10 5\nLOADK 3 #6\nCLOSURE 9 get\nMOVE 0 3\nCLOSURE 0 inc\nLOADK 1 #1\nCALL 0 2 2\nLOADK 3 #9\n"
       "MOVE 5 9\nCALL 5 1 2\nMOVE 11 5\nRETURN 10 3\n",
       "5 2"},
      // f's frame holds two slots and v's one: the registers above them keep
      // their values through the call of one argument, the general call and
      // the call of varargs.
      {"a call fills its callee's frame with nil up to the frame's top and no further",
       ".function f\n.params 1\n.maxstack 1\nRETURN 0 2\n.end\n.function v\n.vararg\n.maxstack 1\nRETURN 0 2\n"
       ".end\nLOADK 2 #2\nLOADK 3 #3\nLOADK 4 #4\nLOADK 5 #5\nCLOSURE 0 f\nLOADK 1 #1\nCALL 0 2 2\n"
       "LOADK 8 #8\nLOADK 9 #9\nLOADK 10 #10\nCLOSURE 6 f\nLOADK 7 #7\nLOADK 8 #8\nCALL 6 3 2\n"
       "LOADK 13 #13\nLOADK 14 #14\nCLOSURE 11 v\nLOADK 12 #12\nCALL 11 2 2\nGETTABLE 11 11 #0\nRETURN 0 16\n",
       "1 1 nil 3 4 5 7 7 nil 9 10 12 table 13 14"},
  };
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    Outcome reference = run(p, true);
    Outcome translated = run(p, false);
    EXPECT_EQ(translated, reference);
    // The hooks saw something where they were on.
    bool hooked = p.hooks == Hooks::kAll || p.listing.find("hookon") != std::string::npos;
    EXPECT_EQ(reference.trace.empty(), !hooked);
    EXPECT_EQ(reference.status, p.results ? 0 : p.status) << reference;
    if (p.results) {
      EXPECT_EQ(reference.results, p.results);
    }
  }
}

// Programs of the generator, each run by both loops, and by each loop as it
// is asked to: every call of "seen" comes from the translated loop in the
// one run and from the reference loop in the other.
TEST_F(TranslatedLoopTest, GeneratedProgramsShowTheSame) {
  constexpr uint32_t kFirstSeed = 5800;
  int ended = 0;
  for (uint32_t seed = kFirstSeed; seed < kFirstSeed + 300; seed++) {
    const Program p{"generated", GenerateProgram(seed), nullptr, 0, Hooks::kNone, "g0 g1 g2 g3"};
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + p.listing);
    const Outcome reference = run(p, true);
    const std::string referenceSeen = gSeen;
    const Outcome translated = run(p, false);
    ASSERT_EQ(translated, reference);
    EXPECT_EQ(referenceSeen, std::string(referenceSeen.size(), 'r'));
    EXPECT_EQ(gSeen, std::string(referenceSeen.size(), 'x'));
    EXPECT_FALSE(gSeen.empty());  // the first instructions of each program call it
    if (reference.status == 0) ended++;
  }
  // Many programs run to their end rather than stopping at an error.
  EXPECT_GT(ended, 100);
}

// The translated loop makes the internal form of a function it enters once,
// keeps it with the function, and runs it again from there.
TEST_F(TranslatedLoopTest, AFunctionIsTranslatedOnceAndKeepsItsForm) {
  EngineRun(L).referenceLoop = false;
  std::string out;
  ASSERT_EQ(RunListing(L, fib("GETGLOBAL 0 \"fib\"\nRETURN 0 2\n"), &out), 0);
  vmPushString(L, "fib");
  vmRawGet(L, VK_GLOBALSINDEX);
  vkProto* p = vmCl(L->top - 1)->p;
  ASSERT_NE(p->xcode, nullptr);  // loaded code is translated as it is verified
  const vkXInstr* form = p->xcode;
  vmPushNumber(L, 10);
  ASSERT_EQ(vmPCall(L, 1, 1, 0), 0);
  EXPECT_EQ(vmToNumber(L, -1), 55);
  EXPECT_EQ(p->xcode, form);
}

}  // namespace
