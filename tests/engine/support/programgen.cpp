#include "programgen.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vktest {

namespace {

// Number constants: none is 0, so that each may divide.
const char* const kNumbers[] = {"#1", "#2", "#3", "#-1", "#0.5", "#7", "#100", "#-2.5"};
// Strings that convert to numbers, and two that do not.
const char* const kNumericStrings[] = {"\"10\"", "\"2.5\"", "\"3\""};
const char* const kOtherStrings[] = {"\"a\"", "\"\""};
const char* const kArith[] = {"ADD", "SUB", "MUL", "DIV", "INTDIV", "MOD", "SHL", "SHR", "BOR", "BAND", "BXOR", "POW"};
const char* const kCompare[] = {"EQ", "LT", "LE"};
const char* const kUnary[] = {"UNM", "BNOT"};
const char* const kKeys[] = {"#0", "#1", "\"k\""};

// What a register holds as far as the generator can tell: a number or nil
// (arithmetic, comparison with numbers and concatenation take it), a
// string (comparison with strings and concatenation), the table of global
// tab, anything, or nothing to read: a register above a call's results,
// which the callee's frame covered and the collector may clear as it runs
// while the register is above the stack's top.
enum Kind : char { kNumber = 'n', kString = 's', kTable = 't', kAny = '?', kDead = 'd' };

// What the function being written may use.
struct Scope {
  int first = 0;      // its lowest working register
  int calls = 0;      // the lowest register a call may take
  int registers = 0;  // its maximum stack size
  int upvalues = 0;
  int callable = 0;   // the functions f0 .. it may call
  bool main = false;
  bool inLoop = false;
  bool inSub = false;
  std::string kinds;  // of each register
};

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::string Program() {
    const int functions = 1 + pick(4);
    for (int f = 0; f < functions; f++) {
      upvalues_.push_back(chance(40) ? 1 + pick(2) : 0);
      Function(f, upvalues_.back());
    }
    Scope s;
    s.main = true;
    // R0 .. R2: the loop's index, limit and step; R3 .. R5 may be captured,
    // so no call takes them, nor its callee's frame.
    s.first = 3;
    s.calls = 6;
    s.registers = 16;
    s.callable = functions;
    s.kinds.assign(16, kNumber);
    out_ += ".maxstack 16\n";
    emit("GETGLOBAL 3 \"seen\"");
    emit("CALL 3 1 1");
    emit("NEWTABLE 3 0 0");
    for (int k = 0; k < 3; k++) emit(std::string("SETTABLE 3 ") + kKeys[k] + " " + any(kNumbers));
    emit("SETGLOBAL 3 \"tab\"");
    s.kinds[3] = kTable;
    for (int f = 0; f < functions; f++) MakeClosure(s, f);
    const bool sub = chance(30);
    s.inSub = !sub;  // no GOSUB without its subroutine
    Block(s, 12 + pick(16), 2);
    Return(s);
    if (sub) {
      out_ += "sub:\n";
      s.inSub = true;
      Block(s, 1 + pick(4), 1);
      emit("RETURN 0 1 1");
    }
    return out_;
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  bool chance(int percent) { return pick(100) < percent; }
  template <size_t N>
  const char* any(const char* const (&list)[N]) {
    return list[pick(static_cast<int>(N))];
  }
  // Each instruction on a line of its own.
  void emit(const std::string& instruction) {
    out_ += ".line " + std::to_string(line_++) + "\n" + instruction + "\n";
  }
  std::string label() { return "l" + std::to_string(labels_++); }
  int reg(const Scope& s) { return s.first + pick(s.registers - s.first); }
  static std::string n(int r) { return std::to_string(r); }
  // A register that may be read, or -1.
  int live(const Scope& s) {
    std::vector<int> found;
    for (int r = s.first; r < s.registers; r++)
      if (s.kinds[r] != kDead) found.push_back(r);
    return found.empty() ? -1 : found[pick(static_cast<int>(found.size()))];
  }
  // A register holding [kind], or -1; now and then any register that may be
  // read, whose value may make the instruction fail.
  int regOf(const Scope& s, Kind kind) {
    if (chance(2)) return live(s);
    std::vector<int> found;
    for (int r = s.first; r < s.registers; r++)
      if (s.kinds[r] == kind) found.push_back(r);
    return found.empty() ? -1 : found[pick(static_cast<int>(found.size()))];
  }
  // A number operand: a register that holds one, or a constant; for
  // arithmetic also a string that converts.
  std::string number(const Scope& s, bool arithmetic = false) {
    const int r = chance(60) ? regOf(s, kNumber) : -1;
    if (r >= 0) return n(r);
    return arithmetic && chance(15) ? any(kNumericStrings) : any(kNumbers);
  }
  std::string string(const Scope& s) {
    const int r = chance(60) ? regOf(s, kString) : -1;
    if (r >= 0) return n(r);
    return chance(70) ? any(kNumericStrings) : any(kOtherStrings);
  }
  // The table of global tab in a register.
  int table(Scope& s) {
    int t = regOf(s, kTable);
    if (t < 0) {
      t = reg(s);
      emit("GETGLOBAL " + n(t) + " \"tab\"");
      s.kinds[t] = kTable;
    }
    return t;
  }

  // Function f<index>: a few parameters (or varargs), a small frame, and
  // [upvalues] over registers of the main chunk.
  void Function(int index, int upvalues) {
    Scope s;
    s.callable = index;
    s.upvalues = upvalues;
    s.registers = 2 + pick(5);
    s.kinds.assign(s.registers, kNumber);
    const int params = pick(std::min(3, s.registers));
    out_ += ".function f" + n(index) + "\n.linedefined " + n(line_) + "\n";
    out_ += ".params " + n(params) + "\n.maxstack " + n(s.registers) + "\n";
    if (params < s.registers - 1 && chance(15)) {
      out_ += ".vararg\n";
      s.kinds[params] = kAny;
    }
    for (int u = 0; u < upvalues; u++) out_ += ".upvalue u" + n(u) + "\n";
    Block(s, 2 + pick(8), 2);
    if (s.callable > 0 && s.registers >= 3 && chance(20)) {
      // A tail call of a function written before this one.
      const int a = pick(s.registers - 1);
      emit("GETGLOBAL " + n(a) + " \"f" + n(pick(s.callable)) + "\"");
      emit("LOADK " + n(a + 1) + " " + any(kNumbers));
      emit("TAILCALL " + n(a) + " 2 0");
      emit("RETURN " + n(a) + " 0");
    } else {
      Return(s);
    }
    out_ += ".end\n";
  }

  // A return of up to three registers that may be read.
  void Return(const Scope& s) {
    const int a = live(s);
    int count = 0;
    if (a >= 0)
      while (count < 3 && a + count < s.registers && s.kinds[a + count] != kDead && chance(70)) count++;
    emit("RETURN " + n(a >= 0 ? a : s.first) + " " + n(count + 1));
  }

  // A closure of f<index> over registers of the main chunk, as global f<index>.
  void MakeClosure(Scope& s, int index) {
    const int a = reg(s);
    emit("CLOSURE " + n(a) + " f" + n(index));
    for (int u = 0; u < upvalues_[index]; u++) emit("MOVE 0 " + n(s.first + pick(3)));
    emit("SETGLOBAL " + n(a) + " \"f" + n(index) + "\"");
    s.kinds[a] = kAny;
  }

  void Block(Scope& s, int statements, int depth) {
    for (int j = 0; j < statements; j++) Statement(s, depth);
  }

  // Runs [write], which may or may not run when the program runs: what a
  // register holds after it is known only where it is the same either way.
  template <typename F>
  void Maybe(Scope& s, F write) {
    const std::string before = s.kinds;
    write();
    for (size_t r = 0; r < before.size(); r++)
      if (s.kinds[r] != before[r]) s.kinds[r] = before[r] == kDead || s.kinds[r] == kDead ? kDead : kAny;
  }

  void Statement(Scope& s, int depth) {
    switch (pick(depth > 0 ? 17 : 11)) {
      case 0: {
        const int a = reg(s);
        const bool text = chance(25);
        emit("LOADK " + n(a) + " " + (!text ? any(kNumbers) : chance(70) ? any(kNumericStrings) : any(kOtherStrings)));
        s.kinds[a] = text ? kString : kNumber;
        break;
      }
      case 1: {
        const int a = reg(s);
        switch (pick(3)) {
          case 0: {
            const int b = live(s);
            if (b < 0) break;
            emit("MOVE " + n(a) + " " + n(b));
            s.kinds[a] = s.kinds[b];
            break;
          }
          case 1: {
            const int b = a + pick(s.registers - a);
            emit("LOADNIL " + n(a) + " " + n(b));
            for (int r = a; r <= b; r++) s.kinds[r] = kNumber;
            break;
          }
          default:
            emit("LOADBOOL " + n(a) + " " + n(pick(2)) + " 0");
            s.kinds[a] = kNumber;
            break;
        }
        break;
      }
      case 2:
      case 3: {
        const std::string op = any(kArith);
        const std::string b = number(s, true);
        // A divisor is a constant, none of which is 0, unless it fails now
        // and then.
        const bool divides = op == "DIV" || op == "INTDIV" || op == "MOD";
        const std::string c = divides && !chance(3) ? any(kNumbers) : number(s, true);
        const int a = reg(s);
        emit(op + " " + n(a) + " " + b + " " + c);
        s.kinds[a] = kNumber;
        break;
      }
      case 4: {
        const int a = reg(s);
        if (chance(30)) {
          const int b = live(s);
          if (b < 0) break;
          emit("NOT " + n(a) + " " + n(b));
        } else {
          const int b = regOf(s, kNumber);
          if (b < 0) break;
          emit(std::string(any(kUnary)) + " " + n(a) + " " + n(b));
        }
        s.kinds[a] = kNumber;
        break;
      }
      case 5: {
        // Two numbers or strings side by side.
        std::vector<int> pairs;
        for (int b = s.first; b + 1 < s.registers; b++)
          if ((s.kinds[b] == kNumber || s.kinds[b] == kString) &&
              (s.kinds[b + 1] == kNumber || s.kinds[b + 1] == kString))
            pairs.push_back(b);
        if (pairs.empty()) break;
        const int b = pairs[pick(static_cast<int>(pairs.size()))];
        const int a = reg(s);
        emit("CONCAT " + n(a) + " " + n(b) + " " + n(b + 1));
        s.kinds[a] = kString;
        break;
      }
      case 6: {
        const std::string g = "\"g" + n(pick(4)) + "\"";
        if (chance(50)) {
          const int a = reg(s);
          emit("GETGLOBAL " + n(a) + " " + g);
          s.kinds[a] = kAny;
        } else if (const int a = live(s); a >= 0) {
          emit("SETGLOBAL " + n(a) + " " + g);
        }
        break;
      }
      case 7: {
        const int t = table(s);
        if (chance(50)) {
          emit("SETTABLE " + n(t) + " " + any(kKeys) + " " + number(s));
        } else {
          const int a = reg(s);
          emit("GETTABLE " + n(a) + " " + n(t) + " " + any(kKeys));
          s.kinds[a] = kNumber;
        }
        break;
      }
      case 8:
        if (s.upvalues > 0) {
          if (chance(50)) {
            const int a = reg(s);
            emit("GETUPVAL " + n(a) + " " + n(pick(s.upvalues)));
            s.kinds[a] = kAny;
          } else if (const int a = live(s); a >= 0) {
            emit("SETUPVAL " + n(a) + " " + n(pick(s.upvalues)));
          }
        } else if (s.main && chance(30)) {
          // A new closure of a function in its global, over other registers.
          MakeClosure(s, pick(s.callable));
        } else {
          const int a = reg(s);
          emit("NEWTABLE " + n(a) + " " + n(pick(12)) + " " + n(pick(3)));
          s.kinds[a] = kAny;
        }
        break;
      case 9:
      case 10:
        Call(s);
        break;
      case 11:
      case 12:
      case 13: {
        // A comparison or test and the statements its jump passes over.
        const std::string over = label();
        int set = -1;  // TEST's A, set where it jumps
        if (chance(75)) {
          const bool text = chance(25);
          const std::string b = text ? string(s) : number(s), c = text ? string(s) : number(s);
          emit(std::string(any(kCompare)) + " " + n(pick(std::min(4, s.registers))) + " " + b + " " + c);
        } else {
          const int b = live(s);
          if (b < 0) break;
          set = reg(s);
          emit("TEST " + n(set) + " " + n(b) + " " + n(pick(2)));
        }
        emit("JMP " + over);
        Maybe(s, [&] { Block(s, 1 + pick(3), depth - 1); });
        if (set >= 0) s.kinds[set] = kAny;
        out_ += over + ":\n";
        break;
      }
      case 14:
        if (s.main && !s.inLoop && !s.inSub) {
          // A numeric loop of a few rounds over R0 .. R2.
          const std::string body = label(), test = label();
          const int start = pick(3), count = pick(5), step = chance(20) ? -1 : 1;
          emit("LOADK 0 #" + n(start));
          emit("LOADK 1 #" + n(start + step * (count - 1)));
          emit("LOADK 2 #" + n(step));
          emit("JMP " + test);
          out_ += body + ":\n";
          s.inLoop = true;
          Maybe(s, [&] { Block(s, 2 + pick(4), depth - 1); });
          s.inLoop = false;
          out_ += test + ":\n";
          emit("FORLOOP 0 " + body);
        } else {
          Call(s);
        }
        break;
      default:
        if (s.main && !s.inSub)
          emit("JMP gosub sub");
        else
          Call(s);
        break;
    }
  }

  // A call of a function written before, or of a command, with up to two
  // arguments (numbers) and up to two results.
  void Call(Scope& s) {
    const int args = pick(3), results = pick(3);
    const int room = std::max(args, results - 1);
    const int first = std::max(s.first, s.calls);
    if (s.registers - first <= room) return;
    const int a = first + pick(s.registers - first - room);
    std::string callee;
    const int which = pick(s.callable + 3);
    if (which < s.callable)
      callee = "f" + n(which);
    else
      callee = which == s.callable ? "seen" : which == s.callable + 1 ? "half" : "three";
    emit("GETGLOBAL " + n(a) + " \"" + callee + "\"");
    std::vector<std::string> values;
    for (int j = 1; j <= args; j++) values.push_back(number(s));
    for (int j = 1; j <= args; j++)
      emit((values[j - 1][0] == '#' || values[j - 1][0] == '"' ? "LOADK " : "MOVE ") + n(a + j) + " " + values[j - 1]);
    emit("CALL " + n(a) + " " + n(args + 1) + " " + n(results + 1));
    // The callee's frame covers the registers above the call.
    for (int r = a; r < s.registers; r++) s.kinds[r] = r < a + results ? (callee == "half" ? kNumber : kAny) : kDead;
  }

  std::mt19937 rng_;
  std::vector<int> upvalues_;  // of each function
  std::string out_;
  int line_ = 1;
  int labels_ = 0;
};

}  // namespace

std::string GenerateProgram(uint32_t seed) { return Generator(seed).Program(); }

}  // namespace vktest
