// The bytecode assembler: a line-oriented parser that fills Function records
// (labels and nested-function names are resolved when a function ends) and
// an encoder that writes the header and the records field by field. One
// opcode table, made from the engine's list of opcodes with each opcode's
// operands beside it, drives operand parsing, encoding and the default
// stack size.
#include "tools/vkasm/vkasm.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace vkasm {

// The what() text reads "file:line: message"; [line] and [message] are also kept apart.
Error::Error(const std::string& file, int line, const std::string& msg)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + msg), line(line), message(msg) {}

namespace {

// What an operand means and which field of the word it fills.
enum class Kind : uint8_t {
  Reg,     // register: rN or a bare field value
  Int,     // plain number for the field
  RK,      // register, or a constant given by value (#num, "str", nil) or index (kN)
  Const,   // Bx constant given by value or index
  Func,    // Bx nested function, by name or index
  Jump,    // 24-bit jump to a label or a relative offset
  SJump,   // sBx jump to a label or a relative offset
};
// Values index kFieldMax, kFieldName and the four-slot field array that Instruction fills.
enum class Field : uint8_t { A, B, C, Bx };

struct Operand {
  Field field;
  Kind kind;
};

// These are the shorthands ShapeOf uses. The r forms are registers and the i forms plain numbers.
// kB and kC are a register or constant, kBx a constant and fBx a nested function. jBx is an sBx
// jump and jmp the 24-bit jump.
constexpr Operand rA{Field::A, Kind::Reg}, iA{Field::A, Kind::Int}, rB{Field::B, Kind::Reg},
    iB{Field::B, Kind::Int}, kB{Field::B, Kind::RK}, iC{Field::C, Kind::Int}, rC{Field::C, Kind::Reg},
    kC{Field::C, Kind::RK}, kBx{Field::Bx, Kind::Const}, fBx{Field::Bx, Kind::Func},
    iBx{Field::Bx, Kind::Int}, jBx{Field::Bx, Kind::SJump}, jmp{Field::Bx, Kind::Jump};

// The operands an opcode takes in a listing.
struct Shape {
  uint8_t count;      // operands in the listing
  uint8_t required;   // how many of them must be given (the rest default to 0)
  Operand ops[3];
};

// Every opcode of the engine's list has its case here: a new opcode without
// one does not build.
constexpr Shape ShapeOf(Opcode op) {
  switch (op) {
    case OP_MOVE: case OP_LOADNIL: case OP_UNM: case OP_NOT: case OP_BNOT: return {2, 2, {rA, rB}};
    case OP_LOADK: case OP_GETGLOBAL: case OP_SETGLOBAL: return {2, 2, {rA, kBx}};
    case OP_LOADBOOL: return {3, 3, {rA, iB, iC}};
    case OP_GETUPVAL: case OP_SETUPVAL: return {2, 2, {rA, iB}};
    case OP_GETTABLE: case OP_SELF: return {3, 3, {rA, rB, kC}};
    case OP_SETTABLE: return {3, 3, {rA, kB, kC}};
    // Only A is required; a missing B or C stays 0.
    case OP_NEWTABLE: return {3, 1, {rA, iB, iC}};
    case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_INTDIV: case OP_MOD: case OP_SHL: case OP_SHR:
    case OP_BOR: case OP_BAND: case OP_BXOR: case OP_POW: return {3, 3, {rA, kB, kC}};
    case OP_CONCAT: return {3, 3, {rA, rB, rC}};
    case OP_JMP: return {1, 1, {jmp}};
    // A here is a plain number rather than a register, which DefaultMaxStack relies on.
    case OP_EQ: case OP_LT: case OP_LE: return {3, 3, {iA, kB, kC}};
    case OP_TEST: return {3, 3, {rA, rB, iC}};
    case OP_CALL: case OP_TAILCALL: return {3, 3, {rA, iB, iC}};
    // C may be left out and then stays 0.
    case OP_RETURN: return {3, 2, {rA, iB, iC}};
    case OP_FORLOOP: case OP_TFORPREP: return {2, 2, {rA, jBx}};
    case OP_TFORLOOP: return {2, 2, {rA, iC}};
    case OP_SETLIST: case OP_SETLISTO: return {2, 2, {rA, iBx}};
    case OP_CLOSE: return {1, 1, {rA}};
    case OP_CLOSURE: return {2, 2, {rA, fBx}};
  }
  // Reached only by values that are no enumerator: no operands.
  return {0, 0, {}};
}

// An opcode's listing name and operands, in the engine's numbering.
struct OpInfo : Shape {
  const char* name;
};

// The macro lists the opcodes in engine order, so an opcode's number is its index here; its
// listing name is the macro name without OP_.
const OpInfo kOps[kOpcodeCount] = {
#define VKASM_OP_INFO(name, label, mode) {ShapeOf(OP_##name), #name},
    VK_OPCODES(VKASM_OP_INFO)
#undef VKASM_OP_INFO
};

// These are the largest values per Field. A has 8 bits, B and C 9, and Bx 18, matching the masks
// in EncodeABC and EncodeABx.
constexpr uint32_t kFieldMax[] = {255, 511, 511, 262143};
constexpr const char* kFieldName[] = {"A", "B", "C", "Bx"};

// An opcode is encoded in ABx form when any operand fills Bx. JMP has such an operand too, but
// Build handles it before asking.
bool IsBxFormat(unsigned op) {
  const OpInfo& info = kOps[op];
  for (int i = 0; i < info.count; ++i)
    if (info.ops[i].field == Field::Bx) return true;
  return false;
}

// ---- tokens ----------------------------------------------------------------

struct Token {
  bool quoted = false;
  std::string text;  // unescaped for quoted tokens
};

// An instruction whose operand still names a label or nested function.
struct Fixup {
  // Index of the word to patch in the function's code.
  size_t pc;
  int line;
  unsigned op;
  // Its kind picks between function lookup and jump encoding in Finish, and decides which bits are
  // patched.
  Operand operand;
  std::string name;
};

struct LocalFixup {
  // Index into the function's locals.
  size_t index;
  int line;
  std::string start, end;  // label names ("" when given as numbers)
};

// Parse state of one open function; Parser keeps a stack of them with the innermost at the back.
struct FunctionState {
  Function fn;
  int startLine = 0;
  bool maxStackGiven = false;
  // Once set, lineInfo holds one line per code word.
  bool linesUsed = false;
  int32_t currentLine = 0;
  // .upvalue and .upvalues exclude each other; this records which one was used.
  bool upvalueCountGiven = false;
  // Maps a label name to the code index of the next instruction emitted after it.
  std::map<std::string, size_t> labels;
  std::vector<Fixup> fixups;
  std::vector<LocalFixup> localFixups;
};

class Parser {
 public:
  Parser(std::string_view text, const std::string& file) : text_(text), file_(file) {}

  // The loop runs while pos is at most the size, so a last line without a newline is still parsed.
  // For "a\nb" the lines "a" and "b" are read and pos ends at 4. Text ending in a newline adds one
  // empty line, which parses to nothing.
  Function Run() {
    stack_.emplace_back();
    stack_.back().fn.name = "main";
    size_t pos = 0;
    while (pos <= text_.size()) {
      size_t end = text_.find('\n', pos);
      if (end == std::string_view::npos) end = text_.size();
      ++line_;
      ParseLine(text_.substr(pos, end - pos));
      pos = end + 1;
    }
    // An unclosed function is reported at its .function line.
    if (stack_.size() > 1)
      throw Error(file_, stack_.back().startLine,
                  "function '" + stack_.back().fn.name + "' has no .end");
    // Main is finished last; nested functions were finished at their .end.
    Finish(stack_.back());
    return std::move(stack_.back().fn);
  }

 private:
  [[noreturn]] void Fail(const std::string& msg) const { throw Error(file_, line_, msg); }

  // Spaces, tabs, carriage returns and commas separate tokens, and a semicolon outside a string
  // starts a comment to the end of the line. A bare token also ends at a quote, so x"y" gives two
  // tokens.
  std::vector<Token> Tokenize(std::string_view s) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < s.size()) {
      char c = s[i];
      if (c == ' ' || c == '\t' || c == '\r' || c == ',') { ++i; continue; }
      if (c == ';') break;
      Token t;
      if (c == '"') {
        t.quoted = true;
        ++i;
        bool closed = false;
        while (i < s.size()) {
          char d = s[i++];
          if (d == '"') { closed = true; break; }
          if (d != '\\') { t.text += d; continue; }
          // A backslash as the last character ends the loop with the string unclosed.
          if (i >= s.size()) break;
          t.text += Escape(s, i);
        }
        if (!closed) Fail("unterminated string");
      } else {
        while (i < s.size() && !std::strchr(" \t\r,;\"", s[i])) t.text += s[i++];
      }
      out.push_back(std::move(t));
    }
    return out;
  }

  // Decodes the escape after a backslash; [i] is at the character after it.
  char Escape(std::string_view s, size_t& i) {
    // Decimal escapes take at most three digits, so \1234 is \123 followed by '4'; \x takes one or
    // two hex digits.
    char e = s[i++];
    switch (e) {
      case 'n': return '\n';
      case 't': return '\t';
      case 'r': return '\r';
      case 'a': return '\a';
      case 'b': return '\b';
      case 'f': return '\f';
      case 'v': return '\v';
      case '\\': case '"': case '\'': return e;
      case 'x': {
        int v = 0, n = 0;
        while (n < 2 && i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
          char h = s[i++];
          v = v * 16 + (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10));
          ++n;
        }
        if (n == 0) Fail("\\x needs hexadecimal digits");
        return static_cast<char>(v);
      }
      default:
        if (std::isdigit(static_cast<unsigned char>(e))) {
          int v = e - '0', n = 1;
          while (n < 3 && i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            v = v * 10 + (s[i++] - '0');
            ++n;
          }
          // For example, \300 fails here.
          if (v > 255) Fail("escape \\" + std::to_string(v) + " is above 255");
          return static_cast<char>(v);
        }
        // Fail does not return, so no value follows.
        Fail(std::string("unknown escape \\") + e);
    }
  }

  // ---- numbers ---------------------------------------------------------------

  std::optional<int64_t> ToInt(const std::string& s) const {
    // Base 0 accepts 0x hex and leading-0 octal, so "0x10" is 16 and "010" is 8. Overflow or any
    // trailing character yields nothing.
    if (s.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (errno != 0 || *end != '\0') return std::nullopt;
    return v;
  }

  int64_t Int(const Token& t, const char* what, int64_t lo, int64_t hi) const {
    // Quoted tokens are never numbers.
    std::optional<int64_t> v = t.quoted ? std::nullopt : ToInt(t.text);
    if (!v) Fail(std::string(what) + " expected, got '" + t.text + "'");
    if (*v < lo || *v > hi)
      Fail(std::string(what) + " " + t.text + " is out of range " + std::to_string(lo) + ".." +
           std::to_string(hi));
    return *v;
  }

  double Number(const std::string& s) const {
    errno = 0;
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    // Rejects empty text, trailing characters and EINVAL.
    if (s.empty() || *end != '\0' || errno == EINVAL) Fail("bad number '" + s + "'");
    return d;
  }

  // A constant given by value: #number, "string" or nil. Nothing otherwise.
  std::optional<Constant> ConstantValue(const Token& t) const {
    Constant k;
    if (t.quoted) {
      k.type = ConstType::String;
      k.text = t.text;
      return k;
    }
    // nil is the default-constructed Constant.
    if (t.text == "nil") return k;
    if (!t.text.empty() && t.text[0] == '#') {
      k.type = ConstType::Number;
      k.number = Number(t.text.substr(1));
      return k;
    }
    return std::nullopt;
  }

  static bool SameConstant(const Constant& a, const Constant& b) {
    if (a.type != b.type) return false;
    if (a.type == ConstType::Number) {
      uint64_t x, y;
      std::memcpy(&x, &a.number, 8);
      std::memcpy(&y, &b.number, 8);
      return x == y;  // bitwise: 0 and -0 stay apart, equal NaNs merge
    }
    return a.text == b.text;
  }

  // Equal constants share one index, found by a linear search. A new constant is refused once the
  // pool holds kFieldMax[3] entries.
  uint32_t AddConstant(const Constant& k) {
    std::vector<Constant>& ks = Cur().fn.constants;
    for (size_t i = 0; i < ks.size(); ++i)
      if (SameConstant(ks[i], k)) return static_cast<uint32_t>(i);
    if (ks.size() >= kFieldMax[3]) Fail("too many constants");
    ks.push_back(k);
    return static_cast<uint32_t>(ks.size() - 1);
  }

  // The index of a constant operand: kN names an index, else a value.
  uint32_t ConstantIndex(const Token& t, uint32_t limit) {
    // "k5" names index 5 directly; a k followed by non-numeric text falls through to the value
    // forms.
    if (!t.quoted && t.text.size() > 1 && (t.text[0] == 'k' || t.text[0] == 'K')) {
      if (std::optional<int64_t> v = ToInt(t.text.substr(1))) {
        if (*v < 0 || *v > limit) Fail("constant index " + t.text + " is out of range");
        return static_cast<uint32_t>(*v);
      }
    }
    if (std::optional<Constant> k = ConstantValue(t)) {
      uint32_t index = AddConstant(*k);
      // Deduplication may return an earlier index; only that index is checked against [limit].
      if (index > limit) Fail("constant " + t.text + " has index " + std::to_string(index) +
                              ", too high for this operand");
      return index;
    }
    // When neither form matches, UINT32_MAX lets the caller try a register or a raw number.
    return UINT32_MAX;
  }

  uint32_t Register(const Token& t, Field f) const {
    // The rN form is capped below kRkConstant so it cannot be read as a constant in an RK field. A
    // bare number is a raw field value and may go up to the field's maximum.
    if (!t.quoted && t.text.size() > 1 && (t.text[0] == 'r' || t.text[0] == 'R'))
      return static_cast<uint32_t>(Int(Token{false, t.text.substr(1)}, "register", 0,
                                       std::min<int64_t>(kFieldMax[int(f)], kRkConstant - 1)));
    return static_cast<uint32_t>(Int(t, "register", 0, kFieldMax[int(f)]));
  }

  // ---- lines -----------------------------------------------------------------

  FunctionState& Cur() { return stack_.back(); }

  void ParseLine(std::string_view s) {
    std::vector<Token> toks = Tokenize(s);
    size_t i = 0;
    // Labels: "name:" before an instruction or alone on a line.
    while (i < toks.size() && !toks[i].quoted && toks[i].text.size() > 1 &&
           toks[i].text.back() == ':') {
      std::string name = toks[i].text.substr(0, toks[i].text.size() - 1);
      if (!IsName(name)) Fail("bad label name '" + name + "'");
      // A label takes the index the next instruction will have. Several labels may share it, and
      // each name may be defined once per function.
      if (!Cur().labels.emplace(name, Cur().fn.code.size()).second)
        Fail("label '" + name + "' defined twice");
      ++i;
    }
    // A line of only labels, or an empty one, emits nothing.
    if (i == toks.size()) return;
    if (toks[i].quoted) Fail("instruction or directive expected, got a string");
    std::vector<Token> args(toks.begin() + static_cast<long>(i) + 1, toks.end());
    const std::string& word = toks[i].text;
    // Words starting with a dot are directives; any other word must be an opcode.
    if (word[0] == '.')
      Directive(word, args);
    else
      Instruction(word, args);
  }

  // A letter or underscore comes first, then letters, digits, underscores or dots.
  static bool IsName(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
    });
  }

  void WantArgs(const std::string& what, const std::vector<Token>& args, size_t lo, size_t hi) {
    if (args.size() < lo || args.size() > hi)
      Fail(what + " takes " + (lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi)) +
           " operand" + (hi == 1 ? "" : "s") + ", got " + std::to_string(args.size()));
  }

  void Directive(const std::string& word, const std::vector<Token>& args) {
    FunctionState& f = Cur();
    if (word == ".function") {
      WantArgs(word, args, 1, 1);
      if (args[0].quoted || !IsName(args[0].text)) Fail("bad function name '" + args[0].text + "'");
      // nested holds only functions already closed by .end, so this catches an earlier sibling of
      // the same name.
      for (const Function& n : f.fn.nested)
        if (n.name == args[0].text) Fail("function '" + args[0].text + "' defined twice here");
      if (f.fn.nested.size() >= kFieldMax[3]) Fail("too many nested functions");
      // At most 200 functions may be open, main included.
      if (stack_.size() >= 200) Fail("functions nested too deeply");
      stack_.emplace_back();
      Cur().fn.name = args[0].text;
      Cur().startLine = line_;
    } else if (word == ".end") {
      WantArgs(word, args, 0, 0);
      if (stack_.size() == 1) Fail(".end without .function");
      Finish(Cur());
      Function done = std::move(Cur().fn);
      stack_.pop_back();
      // The finished function joins its parent's nested list; its index there follows the order of
      // .end.
      Cur().fn.nested.push_back(std::move(done));
    } else if (word == ".source") {
      WantArgs(word, args, 1, 1);
      if (!args[0].quoted) Fail(".source needs a quoted string");
      f.fn.hasSource = true;
      f.fn.source = args[0].text;
    } else if (word == ".linedefined") {
      WantArgs(word, args, 1, 1);
      f.fn.lineDefined = static_cast<int32_t>(Int(args[0], "line", INT32_MIN, INT32_MAX));
    } else if (word == ".params") {
      WantArgs(word, args, 1, 1);
      f.fn.numParams = static_cast<uint8_t>(Int(args[0], "parameter count", 0, 255));
    } else if (word == ".vararg") {
      WantArgs(word, args, 0, 1);
      f.fn.isVararg = args.empty() ? 1 : static_cast<uint8_t>(Int(args[0], "vararg flag", 0, 255));
    } else if (word == ".maxstack") {
      WantArgs(word, args, 1, 1);
      f.fn.maxStack = static_cast<uint8_t>(Int(args[0], "stack size", 0, 255));
      f.maxStackGiven = true;
    } else if (word == ".upvalue") {
      WantArgs(word, args, 1, 1);
      if (f.upvalueCountGiven) Fail(".upvalue cannot follow .upvalues");
      if (f.fn.numUpvalues == 255) Fail("too many upvalues");
      f.fn.upvalueNames.push_back(args[0].text);
      ++f.fn.numUpvalues;
    } else if (word == ".upvalues") {
      WantArgs(word, args, 1, 1);
      if (!f.fn.upvalueNames.empty()) Fail(".upvalues cannot follow .upvalue");
      f.fn.numUpvalues = static_cast<uint8_t>(Int(args[0], "upvalue count", 0, 255));
      f.upvalueCountGiven = true;
    } else if (word == ".local") {
      WantArgs(word, args, 3, 3);
      LocalVar v;
      v.name = args[0].text;
      // Start and end are pc numbers or label names. Names are resolved in Finish, and numbers are
      // kept as given.
      LocalFixup fix{f.fn.locals.size(), line_, "", ""};
      v.startPc = PcOrLabel(args[1], fix.start);
      v.endPc = PcOrLabel(args[2], fix.end);
      f.fn.locals.push_back(v);
      if (!fix.start.empty() || !fix.end.empty()) f.localFixups.push_back(fix);
    } else if (word == ".line") {
      WantArgs(word, args, 1, 1);
      f.currentLine = static_cast<int32_t>(Int(args[0], "line", INT32_MIN, INT32_MAX));
      if (!f.linesUsed) {
        f.linesUsed = true;
        f.fn.lineInfo.assign(f.fn.code.size(), 0);
      }
    } else if (word == ".const") {
      WantArgs(word, args, 1, 1);
      std::optional<Constant> k = ConstantValue(args[0]);
      if (!k) Fail("constant value expected (#number, \"string\" or nil), got '" + args[0].text + "'");
      // Adds the value to the pool ahead of use, so later operands with the same value get this
      // index.
      AddConstant(*k);
    } else if (word == ".word") {
      WantArgs(word, args, 1, 1);
      // Negative values down to INT32_MIN are accepted and stored as their 32-bit pattern.
      Emit(static_cast<uint32_t>(Int(args[0], "instruction word", INT32_MIN, UINT32_MAX)));
    } else {
      Fail("unknown directive '" + word + "'");
    }
  }

  int32_t PcOrLabel(const Token& t, std::string& label) {
    if (!t.quoted && IsName(t.text)) {
      label = t.text;
      // Finish overwrites this pc with the label's index.
      return 0;
    }
    return static_cast<int32_t>(Int(t, "pc", INT32_MIN, INT32_MAX));
  }

  void Emit(uint32_t word) {
    FunctionState& f = Cur();
    // Code is capped at 0x7FFFFF words.
    if (f.fn.code.size() >= 0x7FFFFF) Fail("function too long");
    f.fn.code.push_back(word);
    if (f.linesUsed) f.fn.lineInfo.push_back(f.currentLine);
  }

  void Instruction(const std::string& word, const std::vector<Token>& rawArgs) {
    std::string name = word;
    // Opcode names ignore case and OP_ is optional, so "move", "Move" and "OP_MOVE" all match.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.rfind("OP_", 0) == 0) name = name.substr(3);
    unsigned op = 0;
    while (op < kOpcodeCount && name != kOps[op].name) ++op;
    if (op == kOpcodeCount) Fail("unknown opcode '" + word + "'");
    const OpInfo& info = kOps[op];

    std::vector<Token> args = rawArgs;
    uint32_t flag = 0;
    // "jmp gosub L" sets the gosub flag; the keyword is removed before the operand count is
    // checked.
    if (op == OP_JMP && !args.empty() && !args[0].quoted) {
      std::string w = args[0].text;
      for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (w == "gosub") {
        flag = kJumpGosub;
        args.erase(args.begin());
      }
    }
    WantArgs(info.name, args, info.required, info.count);

    uint32_t field[4] = {0, 0, 0, 0};
    // The index this instruction will take, recorded in fixups.
    size_t pc = Cur().fn.code.size();
    for (size_t i = 0; i < args.size(); ++i) {
      const Operand& o = info.ops[i];
      const Token& t = args[i];
      uint32_t max = kFieldMax[int(o.field)];
      // Each operand writes into the slot of its Field.
      uint32_t& v = field[int(o.field)];
      switch (o.kind) {
        case Kind::Reg: v = Register(t, o.field); break;
        case Kind::Int:
          v = static_cast<uint32_t>(Int(t, (std::string("field ") + kFieldName[int(o.field)]).c_str(), 0, max));
          break;
        case Kind::RK: {
          // The limit keeps the index plus kRkConstant within the field; when no constant form
          // matches, the operand is a register.
          uint32_t k = ConstantIndex(t, max - kRkConstant);
          v = k != UINT32_MAX ? k + kRkConstant : Register(t, o.field);
          break;
        }
        case Kind::Const: {
          uint32_t k = ConstantIndex(t, max);
          // A bare number is taken as a raw constant index.
          if (k == UINT32_MAX) v = static_cast<uint32_t>(Int(t, "constant", 0, max));
          else v = k;
          break;
        }
        case Kind::Func:
          if (std::optional<int64_t> n = t.quoted ? std::nullopt : ToInt(t.text)) {
            if (*n < 0 || *n > max) Fail("function index " + t.text + " is out of range");
            v = static_cast<uint32_t>(*n);
          } else {
            // Any non-numeric token is taken as a function name and checked only in Finish.
            Cur().fixups.push_back({pc, line_, op, o, t.text});
          }
          break;
        case Kind::Jump:
        case Kind::SJump:
          // A leading + or - is an offset and is encoded now; anything else must be a label,
          // resolved in Finish.
          if (!t.quoted && !t.text.empty() && (t.text[0] == '+' || t.text[0] == '-')) {
            int64_t off = Int(t, "jump offset", INT32_MIN, INT32_MAX);
            v = JumpField(o.kind, off);
          } else {
            if (t.quoted || !IsName(t.text)) Fail("label or +/- offset expected, got '" + t.text + "'");
            Cur().fixups.push_back({pc, line_, op, o, t.text});
          }
          break;
      }
    }
    Emit(Build(op, field, flag));
  }

  // The field value of a jump by [off] instructions from the next one.
  uint32_t JumpField(Kind kind, int64_t off) const {
    if (kind == Kind::Jump) {
      int64_t v = off + kJumpBias;
      if (v < 0 || v > 0xFFFFFF) Fail("jump of " + std::to_string(off) + " is out of range");
      return static_cast<uint32_t>(v);
    }
    int64_t v = off + kBxBias;
    if (v < 0 || v > kFieldMax[3]) Fail("jump of " + std::to_string(off) + " is out of range");
    return static_cast<uint32_t>(v);
  }

  static uint32_t Build(unsigned op, const uint32_t field[4], uint32_t flag) {
    // JMP puts its 24-bit field at bit 6, the flag in bits 30 and 31 and the opcode in the low 6
    // bits.
    if (op == OP_JMP) return (field[3] << 6) | (flag << 30) | op;
    if (IsBxFormat(op)) return EncodeABx(op, field[0], field[3]);
    return EncodeABC(op, field[0], field[1], field[2]);
  }

  // Resolves labels and function names and fills in what was left open.
  void Finish(FunctionState& f) {
    // Finish runs at the function's .end, or at the end of the text for main, after all its nested
    // functions are closed. Names may therefore refer to functions defined later in the same body.
    for (const Fixup& x : f.fixups) {
      uint32_t value;
      if (x.operand.kind == Kind::Func) {
        auto it = std::find_if(f.fn.nested.begin(), f.fn.nested.end(),
                               [&](const Function& n) { return n.name == x.name; });
        if (it == f.fn.nested.end())
          throw Error(file_, x.line, "no nested function '" + x.name + "' in '" + f.fn.name + "'");
        value = static_cast<uint32_t>(it - f.fn.nested.begin());
      } else {
        auto it = f.labels.find(x.name);
        if (it == f.labels.end()) throw Error(file_, x.line, "undefined label '" + x.name + "'");
        // For example, a jump at pc 3 to a label at 10 gives 6, and a jump at pc 5 to a label at 2
        // gives -4.
        int64_t off = static_cast<int64_t>(it->second) - static_cast<int64_t>(x.pc) - 1;
        try {
          value = JumpField(x.operand.kind, off);
        } catch (const Error&) {
          throw Error(file_, x.line, "jump to '" + x.name + "' is out of range");
        }
      }
      uint32_t& w = f.fn.code[x.pc];
      // Only the operand bits are replaced. JMP gets 24 bits and keeps its flag and opcode; other
      // opcodes get the 18 Bx bits and keep A and the opcode.
      if (x.operand.kind == Kind::Jump)
        w = (w & ~(0xFFFFFFu << 6)) | (value << 6);
      else
        w = (w & ~(0x3FFFFu << 6)) | (value << 6);
    }
    for (const LocalFixup& x : f.localFixups) {
      LocalVar& v = f.fn.locals[x.index];
      // Handles both ends, each only when it was given by label.
      for (auto [label, pc] : {std::pair{&x.start, &v.startPc}, std::pair{&x.end, &v.endPc}}) {
        if (label->empty()) continue;
        auto it = f.labels.find(*label);
        if (it == f.labels.end()) throw Error(file_, x.line, "undefined label '" + *label + "'");
        *pc = static_cast<int32_t>(it->second);
      }
    }
    // An explicit .maxstack, even 0, is kept as given.
    if (!f.maxStackGiven) f.fn.maxStack = DefaultMaxStack(f.fn);
  }

  // The highest register any instruction touches, plus one; at least 2.
  static uint8_t DefaultMaxStack(const Function& fn) {
    int64_t top = 1;
    for (uint32_t w : fn.code) {
      // Decodes with the ABC layout; JMP and words that name no opcode (from .word) are skipped.
      unsigned op = w & 63;
      if (op >= kOpcodeCount || op == OP_JMP) continue;
      int64_t a = w >> 24, b = (w >> 15) & 511, c = (w >> 6) & 511, bx = (w >> 6) & 0x3FFFF;
      const OpInfo& info = kOps[op];
      // A of EQ, LT and LE is a number, not a register.
      if (op != OP_EQ && op != OP_LT && op != OP_LE) top = std::max(top, a);
      for (int i = 0; i < info.count; ++i) {
        const Operand& o = info.ops[i];
        // Bx operands are never Reg or RK, so reading c for them changes nothing.
        int64_t v = o.field == Field::B ? b : c;
        if (o.kind == Kind::Reg && o.field != Field::A) top = std::max(top, v);
        // RK values at or above kRkConstant are constants and do not count.
        if (o.kind == Kind::RK && v < kRkConstant) top = std::max(top, v);
      }
      switch (op) {
        // These are registers used beyond the operands. For example, CALL with A 0, B 3 and C 2
        // reaches register 2, which gives a stack of 3 after the final +1.
        case OP_CALL: case OP_TAILCALL: top = std::max({top, a + b - 1, a + c - 2}); break;
        case OP_RETURN: top = std::max(top, a + b - 2); break;
        case OP_FORLOOP: top = std::max(top, a + 2); break;
        case OP_TFORPREP: case OP_SELF: top = std::max(top, a + 1); break;
        case OP_TFORLOOP: top = std::max(top, a + c + 5); break;
        // The low 5 bits of Bx count into the range from A.
        case OP_SETLIST: case OP_SETLISTO: top = std::max(top, a + (bx & 31) + 1); break;
        default: break;
      }
    }
    return static_cast<uint8_t>(std::min<int64_t>(top + 1, kRkConstant));
  }

  // A view: the listing text must outlive the Parser, as it does within ParseListing.
  std::string_view text_;
  std::string file_;
  int line_ = 0;
  std::vector<FunctionState> stack_;
};

// ---- encoding ----------------------------------------------------------------

class Writer {
 public:
  // [little] picks the byte order for every multi-byte value.
  explicit Writer(bool little) : little_(little) {}

  void Byte(uint8_t b) { out_.push_back(b); }
  void Word(uint32_t v) {
    // Little order writes the least significant byte first.
    for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>(v >> (little_ ? 8 * i : 24 - 8 * i)));
  }
  void Int(int32_t v) { Word(static_cast<uint32_t>(v)); }
  // Counts are written as 32-bit words; a count of 0 also marks an absent string.
  void Count(size_t n) { Word(static_cast<uint32_t>(n)); }
  void Number(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    // Writes the double's 64 bits in the chosen order.
    for (int i = 0; i < 8; ++i) Byte(static_cast<uint8_t>(bits >> (little_ ? 8 * i : 56 - 8 * i)));
  }
  // A present string: its length with the terminating NUL, the bytes, the NUL.
  void String(const std::string& s) {
    // For example, "ab" is written as count 3, then 'a', 'b' and 0.
    Count(s.size() + 1);
    out_.insert(out_.end(), s.begin(), s.end());
    Byte(0);
  }

  // Writes a fixed signature, the byte-order flag, eight fixed format bytes and a fixed number,
  // whose bytes follow the chosen order.
  void Header() {
    for (uint8_t b : {uint8_t{27}, uint8_t{'V'}, uint8_t{'K'}, uint8_t{'B'}}) Byte(b);
    Byte(little_ ? 1 : 0);
    for (int b : {4, 4, 4, 6, 8, 9, 9, 8}) Byte(static_cast<uint8_t>(b));
    Number(31415926.535897933);
  }

  // [parentSource] is the chunk name in force for the parent (none for main).
  void Record(const Function& f, const std::optional<std::string>& parentSource) {
    // The chunk name in force is the function's own or the inherited one. It is written only when
    // the function sets one that differs from its parent's, else as count 0, and nested records
    // inherit it.
    std::optional<std::string> source = f.hasSource ? std::optional(f.source) : parentSource;
    if (!f.hasSource || source == parentSource)
      Count(0);
    else
      String(f.source);
    Int(f.lineDefined);
    Byte(f.numUpvalues);
    Byte(f.numParams);
    Byte(f.isVararg);
    Byte(f.maxStack);
    Count(f.lineInfo.size());
    for (int32_t l : f.lineInfo) Int(l);
    Count(f.locals.size());
    for (const LocalVar& v : f.locals) {
      String(v.name);
      Int(v.startPc);
      Int(v.endPc);
    }
    Count(f.upvalueNames.size());
    for (const std::string& n : f.upvalueNames) String(n);
    Count(f.constants.size());
    for (const Constant& k : f.constants) {
      // A type byte comes first, then the number or string for types that carry one.
      Byte(static_cast<uint8_t>(k.type));
      if (k.type == ConstType::Number) Number(k.number);
      if (k.type == ConstType::String) String(k.text);
    }
    Count(f.nested.size());
    // Nested records come before this function's code.
    for (const Function& n : f.nested) Record(n, source);
    Count(f.code.size());
    for (uint32_t w : f.code) Word(w);
  }

  std::vector<uint8_t> Take() { return std::move(out_); }

 private:
  bool little_;
  std::vector<uint8_t> out_;
};

}  // namespace

// Out-of-range opcodes give an empty name.
std::string_view OpcodeName(unsigned op) { return op < kOpcodeCount ? kOps[op].name : ""; }

uint32_t EncodeABC(unsigned op, uint32_t a, uint32_t b, uint32_t c) {
  // A goes in bits 24 to 31, B in 15 to 23, C in 6 to 14 and the opcode in 0 to 5; higher bits of
  // each value are dropped.
  return (a & 255) << 24 | (b & 511) << 15 | (c & 511) << 6 | (op & 63);
}

uint32_t EncodeABx(unsigned op, uint32_t a, uint32_t bx) {
  // Bx occupies bits 6 to 23.
  return (a & 255) << 24 | (bx & 0x3FFFF) << 6 | (op & 63);
}

uint32_t EncodeJump(int32_t offset, uint32_t flag) {
  // The biased offset wraps into 24 bits instead of failing as JumpField does; only the low two
  // bits of [flag] are kept.
  uint32_t field = static_cast<uint32_t>(offset + static_cast<int32_t>(kJumpBias)) & 0xFFFFFF;
  return (flag & 3) << 30 | field << 6 | OP_JMP;
}

// Listing errors are thrown as Error.
Function ParseListing(std::string_view text, const std::string& fileName) {
  return Parser(text, fileName).Run();
}

std::vector<uint8_t> Encode(const Function& main, bool littleEndian) {
  Writer w(littleEndian);
  w.Header();
  w.Record(main, std::nullopt);
  return w.Take();
}

// Parses and then encodes, so a listing error throws before any bytes are produced.
std::vector<uint8_t> Assemble(std::string_view text, const std::string& fileName, bool littleEndian) {
  return Encode(ParseListing(text, fileName), littleEndian);
}

}  // namespace vkasm
