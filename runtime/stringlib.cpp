// The string library's 26 commands. Every position is a 0-based byte offset
// and every count a byte count, truncated to 32 bits; positions outside the
// text are clamped or refused as each command says, never read. The three
// searching commands share one search that resumes after each match.
#include "runtime/stringlib.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/errorcodes.h"
#include "engine/argcheck.h"
#include "engine/libraries.h"
#include "engine/object.h"
#include "base/numconv.h"
#include "base/requestsize.h"
#include "engine/strings.h"
#include "engine/vmapi.h"
#include "runtime/options.h"
#include "runtime/tablewalk.h"

namespace {

// Binary digit counts by type code (LONG 1, SHORT 6, BYTE 7).
constexpr int kTypeLong = 1;
constexpr int kTypeShort = 6;
constexpr int kTypeByte = 7;

// Only the ASCII letters A to Z are folded; every other byte, including those above 127, passes
// unchanged, so a folded copy has the same length and positions as the original.
char lowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upperByte(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The view takes the length that vmCheckString reports rather than stopping at a zero byte, so
// texts with embedded zero bytes keep their full length.
std::string_view checkText(vkState* L, int i) {
  size_t len = 0;
  const char* s = vmCheckString(L, i, &len);
  return {s, len};
}

int32_t checkInt(vkState* L, int i) { return vkDoubleToInt32(vmCheckNumber(L, i)); }
int32_t optInt(vkState* L, int i, int32_t def) { return vkDoubleToInt32(vmOptNumber(L, i, def)); }

// Whether a result of [length] bytes may be made for the script: 0, or 1000
// past the request cap. [built]: the command builds the text in a buffer of
// its own first, of which the script's string is a copy.
int32_t checkResult(uint64_t length, bool built = false) {
  // One request is weighed: with [built], BuiltStringBytes(length) covers the command's own buffer
  // and the script's copy; otherwise only the script's copy plus the fixed record overhead
  // kStringRecordBytes.
  return CheckRequestSize(1, built ? BuiltStringBytes(length) : length + kStringRecordBytes);
}

// Pushes the script's copy of [s], weighed first: 1, or 1000.
int pushText(vkState* L, std::string_view s) {
  if (int32_t rc = checkResult(s.size())) return rc;
  // An empty view may carry a null data pointer, so a literal empty string is passed instead to
  // give the engine a valid pointer for a zero-length push.
  vmPushLString(L, s.empty() ? "" : s.data(), s.size());
  return 1;
}

int pushNumber(vkState* L, double d) {
  vmPushNumber(L, d);
  return 1;
}

// Finds [sub] in [text]. Without case sensitivity both are searched as
// lower-cased copies: folding is per byte, so positions stay the same.
class Searcher {
 public:
  // When case is ignored, text_ and sub_ are pointed at the member copies, so every find searches
  // the folded bytes; a match position found there is also the position in the original text.
  Searcher(std::string_view text, std::string_view sub, bool caseSensitive) : text_(text), sub_(sub) {
    if (!caseSensitive) {
      foldedText_.assign(text);
      foldedSub_.assign(sub);
      for (char& c : foldedText_) c = lowerByte(c);
      for (char& c : foldedSub_) c = lowerByte(c);
      text_ = foldedText_;
      sub_ = foldedSub_;
    }
  }
  // The first match at or after [from]; npos when there is none.
  size_t find(size_t from) const { return text_.find(sub_, from); }
  // The bytes of the lower-cased copies a search of [text] for [sub] makes.
  static uint64_t CopyBytes(std::string_view text, std::string_view sub, bool caseSensitive) {
    // Example: a 10-byte text and a 3-byte piece searched without case cost 13 bytes; a
    // case-sensitive search copies nothing and costs 0.
    return caseSensitive ? 0 : uint64_t(text.size()) + sub.size();
  }

 private:
  std::string_view text_, sub_;
  std::string foldedText_, foldedSub_;
};

int cmdLowerStr(vkState* L) {
  CheckArgCount(L, 1, 1);
  const std::string_view text = checkText(L, 1);
  // Weighs the local buffer and the script's copy together before the copy is made; pushText then
  // weighs the pushed result on its own.
  if (int32_t rc = checkResult(text.size(), true)) return rc;
  std::string s(text);
  for (char& c : s) c = lowerByte(c);
  return pushText(L, s);
}

int cmdUpperStr(vkState* L) {
  CheckArgCount(L, 1, 1);
  const std::string_view text = checkText(L, 1);
  if (int32_t rc = checkResult(text.size(), true)) return rc;
  std::string s(text);
  for (char& c : s) c = upperByte(c);
  return pushText(L, s);
}

// The number at the start of the text and how many characters it took; a
// text that holds no number gives 0 and 0.
int cmdVal(vkState* L) {
  CheckArgCount(L, 1, 1);
  const std::string_view text = checkText(L, 1);
  // ParseNumber takes a std::string, so the text is copied once; that copy is weighed here as one
  // request of the text's size.
  if (int32_t rc = CheckRequestSize(int64_t(text.size()), 1)) return rc;
  vkParsedNumber n = ParseNumber(std::string(text));
  // A parse error resets both the value and the consumed length to zero, so the script sees 0 and
  // 0 as for a text holding no number.
  if (n.error != 0) n = {};
  vmPushNumber(L, n.value);
  vmPushNumber(L, static_cast<double>(n.length));
  return 2;
}

int cmdStrStr(vkState* L) {
  CheckArgCount(L, 1, 2);
  double n = vmCheckNumber(L, 1);
  int32_t digits = optInt(L, 2, 2);
  char buf[kNumberTextMax];
  std::string s(buf, static_cast<size_t>(vmNumberToText(n, buf)));
  size_t point = s.find('.');
  // [digits] applies only when the number's text has a point: with the text 3.14159, 2 gives 3.14,
  // 0 gives 3 and a negative count gives "3." with the point kept. Shorter fractions are never
  // padded.
  if (point != std::string::npos) {
    if (digits > 0)
      s.resize(std::min(s.size(), point + 1 + static_cast<size_t>(digits)));
    else
      s.resize(digits == 0 ? point : point + 1);
  }
  return pushText(L, s);
}

int cmdUnrightStr(vkState* L) {
  CheckArgCount(L, 2, 2);
  std::string_view s = checkText(L, 1);
  int32_t n = checkInt(L, 2);
  if (n < 0) return kErrWrongUsage;
  // Drops the first n bytes: "abcdef" with 2 gives "cdef"; n at or past the length gives the empty
  // text.
  return pushText(L, static_cast<size_t>(n) >= s.size() ? std::string_view() : s.substr(n));
}

int cmdUnleftStr(vkState* L) {
  CheckArgCount(L, 2, 2);
  std::string_view s = checkText(L, 1);
  int32_t n = checkInt(L, 2);
  if (n < 0) return kErrWrongUsage;
  // Drops the last n bytes: "abcdef" with 2 gives "abcd".
  return pushText(L, static_cast<size_t>(n) >= s.size() ? std::string_view() : s.substr(0, s.size() - n));
}

int cmdChr(vkState* L) {
  CheckArgCount(L, 1, 1);
  int32_t n = checkInt(L, 1);
  if (n < 0 || n > 255) return kErrWrongUsage;
  char c = static_cast<char>(n);
  // Chr(0) yields the empty text rather than a one-byte text holding a zero byte.
  return pushText(L, std::string_view(&c, n == 0 ? 0 : 1));
}

int cmdMidStr(vkState* L) {
  CheckArgCount(L, 3, 3);
  std::string_view s = checkText(L, 1);
  int32_t pos = checkInt(L, 2);
  int32_t len = checkInt(L, 3);
  // A start outside the text or a count of 0 or less gives the empty text. substr clamps the count
  // at the end: "abcdef", 4, 10 gives "ef".
  if (len <= 0 || pos < 0 || static_cast<size_t>(pos) >= s.size()) return pushText(L, {});
  return pushText(L, s.substr(pos, len));
}

int cmdRightStr(vkState* L) {
  CheckArgCount(L, 2, 2);
  std::string_view s = checkText(L, 1);
  int32_t n = checkInt(L, 2);
  if (n <= 0) return pushText(L, {});
  // The last n bytes; a count at or past the length returns the whole text.
  return pushText(L, static_cast<size_t>(n) >= s.size() ? s : s.substr(s.size() - n));
}

int cmdLeftStr(vkState* L) {
  CheckArgCount(L, 2, 2);
  std::string_view s = checkText(L, 1);
  int32_t n = checkInt(L, 2);
  if (n <= 0) return pushText(L, {});
  // substr clamps a count past the end, so "abc" with 10 gives "abc".
  return pushText(L, s.substr(0, n));
}

// The arguments FindStr and CountStr share: text, piece, case switch, start.
struct SearchArgs {
  std::string_view s, sub;
  bool caseSensitive;
  int32_t pos;
};

SearchArgs searchArgs(vkState* L) {
  CheckArgCount(L, 2, 4);
  SearchArgs a;
  a.s = checkText(L, 1);
  a.sub = checkText(L, 2);
  // The case switch defaults to 1 (case-sensitive) and the start to 0.
  a.caseSensitive = vmOptNumber(L, 3, 1) != 0;
  a.pos = optInt(L, 4, 0);
  return a;
}

bool nothingToSearch(const SearchArgs& a) {
  // Both callers refuse a negative start before this, so the cast only sees 0 or more.
  return a.s.empty() || a.sub.empty() || static_cast<size_t>(a.pos) >= a.s.size();
}

int cmdFindStr(vkState* L) {
  SearchArgs a = searchArgs(L);
  if (a.pos < 0) return kErrWrongUsage;
  if (nothingToSearch(a)) return pushNumber(L, -1);
  // The folded copies are weighed before the Searcher constructor makes them.
  if (int32_t rc = CheckRequestSize(1, Searcher::CopyBytes(a.s, a.sub, a.caseSensitive))) return rc;
  size_t at = Searcher(a.s, a.sub, a.caseSensitive).find(a.pos);
  return pushNumber(L, at == std::string_view::npos ? -1.0 : static_cast<double>(at));
}

int cmdCountStr(vkState* L) {
  SearchArgs a = searchArgs(L);
  if (a.pos < 0) return kErrWrongUsage;
  if (nothingToSearch(a)) return pushNumber(L, 0);
  if (int32_t rc = CheckRequestSize(1, Searcher::CopyBytes(a.s, a.sub, a.caseSensitive))) return rc;
  Searcher searcher(a.s, a.sub, a.caseSensitive);
  double count = 0;
  // Each search resumes at the end of the previous match, so matches never overlap: "aaaa"
  // searched for "aa" counts 2.
  for (size_t at = searcher.find(a.pos); at != std::string_view::npos; at = searcher.find(at + a.sub.size()))
    count++;
  return pushNumber(L, count);
}

// The engine's concatenation, which appends to text being built in place;
// weighed as a new block of the joined text with room to grow.
int cmdAddStr(vkState* L) {
  CheckArgCount(L, 2, 2);
  vmCheckStringType(L, 1);
  vmCheckStringType(L, 2);
  // Both lengths are summed in 64 bits before weighing. vmConcat pops the two arguments and leaves
  // the joined text as the single result.
  if (int32_t rc = checkResult(uint64_t(vmStrLen(L, 1)) + vmStrLen(L, 2), true)) return rc;
  vmConcat(L, 2);
  return 1;
}

int cmdHexStr(vkState* L) {
  CheckArgCount(L, 1, 1);
  char buf[16];
  // Example: 255 gives "$FF". A 32-bit word needs at most 8 hexadecimal digits, so 16 bytes hold
  // the "$", the digits and the terminator.
  int n = std::snprintf(buf, sizeof buf, "$%X", vmCheckUnsigned(L, 1));
  return pushText(L, std::string_view(buf, static_cast<size_t>(n)));
}

int cmdAsc(vkState* L) {
  CheckArgCount(L, 1, 1);
  std::string_view s = checkText(L, 1);
  // The byte is read as unsigned, so the result lies in 0..255; the empty text gives 0.
  return pushNumber(L, s.empty() ? 0 : static_cast<unsigned char>(s[0]));
}

int cmdStrLen(vkState* L) {
  CheckArgCount(L, 1, 1);
  return pushNumber(L, static_cast<double>(checkText(L, 1).size()));
}

int cmdReplaceStr(vkState* L) {
  CheckArgCount(L, 3, 5);
  std::string_view s = checkText(L, 1);
  std::string_view find = checkText(L, 2);
  std::string_view replacement = checkText(L, 3);
  bool caseSensitive = vmOptNumber(L, 4, 1) != 0;
  int32_t pos = optInt(L, 5, 0);
  if (pos < 0) return kErrWrongUsage;
  size_t from = std::min(static_cast<size_t>(pos), s.size());
  // With nothing to find, or a start at or past the end, the text is returned unchanged.
  if (find.empty() || from == s.size()) return pushText(L, s);
  const uint64_t copies = Searcher::CopyBytes(s, find, caseSensitive);
  if (int32_t rc = CheckRequestSize(1, copies)) return rc;
  Searcher searcher(s, find, caseSensitive);
  // The matches are counted first, so that the size of the result is
  // weighed, with the search's copies, before any of it is built.
  int64_t matches = 0;
  for (size_t at = searcher.find(from); at != std::string_view::npos; at = searcher.find(at + find.size()))
    matches++;
  if (matches == 0) return pushText(L, s);
  // The bytes of the text outside all matches: with a 10-byte text and three matches of "ab", 4
  // bytes are kept.
  const uint64_t kept = s.size() - uint64_t(matches) * find.size();
  // The fixed part is the search's copies plus the kept bytes as a built string; each match then
  // adds twice the replacement's length.
  if (int32_t rc = CheckRequestTotal(copies + BuiltStringBytes(kept), matches, 2 * uint64_t(replacement.size())))
    return rc;
  std::string out;
  out.reserve(kept + uint64_t(matches) * replacement.size());
  size_t copied = 0;
  // This second pass resumes at [copied], the end of the previous match, which is where the
  // counting pass resumed. Both passes therefore find the same matches: "a-b-c" with "-" replaced
  // by "+" gives "a+b+c".
  for (size_t at = searcher.find(from); at != std::string_view::npos; at = searcher.find(copied)) {
    out.append(s.substr(copied, at - copied));
    out.append(replacement);
    copied = at + find.size();
  }
  out.append(s.substr(copied));
  return pushText(L, out);
}

int cmdBinStr(vkState* L) {
  CheckArgCount(L, 1, 2);
  uint32_t n = vmCheckUnsigned(L, 1);
  int32_t type = optInt(L, 2, kTypeLong);
  // Any type code other than 1, 6 or 7 gives 0 bits and so the empty text. Example: 5 with type 7
  // gives "00000101"; higher bits than the width are ignored.
  int bits = type == kTypeLong ? 32 : type == kTypeShort ? 16 : type == kTypeByte ? 8 : 0;
  std::string s;
  for (int b = bits - 1; b >= 0; b--) s += (n >> b) & 1 ? '1' : '0';
  return pushText(L, s);
}

int cmdSplitStr(vkState* L) {
  CheckArgCount(L, 2, 2);
  std::string_view s = checkText(L, 1);
  std::string_view sep = checkText(L, 2);
  // The separator must be exactly one byte.
  if (sep.size() != 1) return kErrWrongUsage;
  // One more piece than separators: the empty text yields one empty piece, and "a,,b" with ","
  // yields "a", "" and "b".
  const int64_t pieces = std::count(s.begin(), s.end(), sep[0]) + 1;
  // The text's bytes are weighed once, and each piece adds a table item and a string record.
  if (int32_t rc = CheckRequestTotal(s.size(), pieces, kTableItemBytes + kStringRecordBytes)) return rc;
  vmNewTable(L);
  int count = 0;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep[0], start);
    std::string_view piece = s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    vmPushLString(L, piece.data(), piece.size());
    // Pieces are stored from index 0; the table is returned along with the piece count.
    vmRawSetI(L, -2, count++);
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  vmPushNumber(L, count);
  return 2;
}

int cmdPadNum(vkState* L) {
  CheckArgCount(L, 2, 2);
  int32_t n = checkInt(L, 1);
  int32_t len = checkInt(L, 2);
  // A negative number or a width below 1 is refused.
  if (n < 0 || len < 1) return kErrWrongUsage;
  if (int32_t rc = checkResult(uint64_t(len), true)) return rc;
  std::string digits = std::to_string(n);
  // Only left zero padding is added; a number already wider than [len] is kept whole. PadNum(42,
  // 5) gives "00042"; PadNum(12345, 3) gives "12345".
  if (digits.size() < static_cast<size_t>(len)) digits.insert(0, len - digits.size(), '0');
  return pushText(L, digits);
}

int cmdStrToArray(vkState* L) {
  CheckArgCount(L, 1, 1);
  std::string_view s = checkText(L, 1);
  // One table item per byte plus one for the closing 0.
  if (int32_t rc = CheckRequestSize(int64_t(s.size()) + 1, kTableItemBytes)) return rc;
  vmNewTable(L);
  int i = 0;
  for (char c : s) {
    vmPushNumber(L, static_cast<unsigned char>(c));
    vmRawSetI(L, -2, i++);
  }
  vmPushNumber(L, 0);
  // The byte codes sit at indices 0..size-1 and a 0 ends the list: "AB" gives {65, 66, 0}.
  vmRawSetI(L, -2, i);
  return 1;
}

int cmdTrimStr(vkState* L) {
  CheckArgCount(L, 3, 3);
  std::string_view s = checkText(L, 1);
  std::string_view c = checkText(L, 2);
  int32_t side = checkInt(L, 3);
  if (c.size() != 1) return kErrWrongUsage;
  // Side 0 strips leading copies of the byte; any other side strips trailing ones. A text made
  // only of that byte becomes empty.
  if (side == 0) {
    size_t first = s.find_first_not_of(c[0]);
    return pushText(L, first == std::string_view::npos ? std::string_view() : s.substr(first));
  }
  size_t last = s.find_last_not_of(c[0]);
  return pushText(L, last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1));
}

int cmdToString(vkState* L) {
  CheckArgCount(L, 1, 1);
  // A __tostring function found by a raw lookup in the metatable is called with the value, and its
  // single result is returned as it is.
  if (vmGetMetatable(L, 1)) {
    vmPushConstString(L, "__tostring");
    vmRawGet(L, -2);
    if (vmType(L, -1) == VK_TFUNCTION) {
      vmPushValue(L, 1);
      vmCall(L, 1, 1);
      return 1;
    }
    // Drops the metatable and the looked-up field, leaving only the argument.
    vmSetTop(L, 1);
  }
  const char* kind = nullptr;
  switch (vmType(L, 1)) {
    case VK_TNIL: return pushText(L, "Nil");
    case VK_TBOOLEAN: return pushText(L, vmToBoolean(L, 1) ? "true" : "false");
    case VK_TNUMBER:
    // The pushed copy, not the argument, is handed to vmToString and then returned.
    case VK_TSTRING: vmPushValue(L, 1); vmToString(L, -1); return 1;
    case VK_TTABLE: kind = "Table: %p"; break;
    case VK_TFUNCTION: kind = "Function: %p"; break;
    case VK_TTHREAD: kind = "Thread: %p"; break;
    default: kind = "UserData: %p"; break;
  }
  char buf[64];
  // Tables, functions, threads and userdata are shown as their kind and address; 64 bytes hold the
  // name and any pointer text.
  int n = std::snprintf(buf, sizeof buf, kind, vmToPointer(L, 1));
  return pushText(L, std::string_view(buf, static_cast<size_t>(n)));
}

// [text] as an unsigned number in [base], by the rules of a 32-bit strtoul:
// leading white space and a sign are accepted, a value past 32 bits gives
// the largest word, a minus negates modulo 2^32. Only white space may follow
// the digits; anything else, or no digits, gives 0.
uint32_t parseInBase(const std::string& text, int base) {
  const char* p = text.c_str();
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  // strtoull would itself skip further blanks or a second sign, so " - 5" and "+-5" are refused
  // here by requiring a letter or digit right after the one sign.
  bool digitFollows = (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z');
  if (!digitFollows) return 0;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(p, &end, base);
  // The first character may be a letter or digit that is not valid in [base]: "9" in base 8 parses
  // nothing and gives 0.
  if (end == p) return 0;
  while (*end == ' ' || (*end >= '\t' && *end <= '\r')) end++;
  // Trailing text other than white space gives 0: "12g" in base 16 gives 0.
  if (*end != '\0') return 0;
  // Overflow saturates before any minus is applied, so "-FFFFFFFFF" in base 16 also gives
  // 0xFFFFFFFF.
  if (errno == ERANGE || v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  uint32_t w = static_cast<uint32_t>(v);
  // Example: "-1" gives 0xFFFFFFFF and "-FF" gives 0xFFFFFF01.
  return negative ? 0u - w : w;
}

int cmdToNumber(vkState* L) {
  CheckArgCount(L, 1, 2);
  int32_t base = optInt(L, 2, 10);
  // A number with base 10 is returned unchanged, without any text conversion.
  if (base == 10 && vmType(L, 1) == VK_TNUMBER) return pushNumber(L, vmToNumber(L, 1));
  // Besides 10, only bases 2 to 36 are accepted, the range strtoull supports.
  if (base != 10 && (base < 2 || base > 36)) return kErrWrongUsage;
  const std::string_view text = checkText(L, 1);
  if (int32_t rc = CheckRequestSize(int64_t(text.size()), 1)) return rc;
  const std::string s(text);
  double d = 0;
  // The engine's own conversion handles base 10; a text it rejects gives 0.
  if (base == 10) return pushNumber(L, vmStringToNumber(s.c_str(), &d) ? d : 0.0);
  return pushNumber(L, parseInBase(s, base));
}

int cmdUnmidStr(vkState* L) {
  CheckArgCount(L, 3, 3);
  std::string_view s = checkText(L, 1);
  int32_t pos = checkInt(L, 2);
  int32_t len = checkInt(L, 3);
  // Removes [len] bytes at [pos]: "abcdef", 1, 2 gives "adef". A start past the end or a count of
  // 0 leaves the text unchanged.
  if (pos < 0 || len < 0) return kErrWrongUsage;
  if (len == 0 || static_cast<size_t>(pos) >= s.size()) return pushText(L, s);
  // The cut is clamped at the end, so "abcdef", 4, 10 gives "abcd"; the weighed size is the exact
  // result length.
  const size_t cut = std::min<size_t>(static_cast<size_t>(len), s.size() - pos);
  if (int32_t rc = checkResult(s.size() - cut, true)) return rc;
  std::string out(s.substr(0, pos));
  if (static_cast<size_t>(len) < s.size() - pos) out += s.substr(pos + len);
  return pushText(L, out);
}

int cmdInsertStr(vkState* L) {
  CheckArgCount(L, 3, 4);
  std::string_view s = checkText(L, 1);
  std::string_view insert = checkText(L, 2);
  int32_t pos = checkInt(L, 3);
  bool overwrite = vmOptNumber(L, 4, 0) != 0;
  if (pos < 0) return kErrWrongUsage;
  // An empty text yields the insertion itself and an empty insertion yields the text, whatever the
  // position.
  if (s.empty()) return pushText(L, insert);
  if (insert.empty()) return pushText(L, s);
  size_t at = std::min(static_cast<size_t>(pos), s.size());
  // Overwriting skips as many original bytes as are inserted. "abcdef" with "XY" at 2 gives
  // "abXYcdef", or "abXYef" when overwriting. A position past the end appends.
  size_t rest = overwrite ? at + insert.size() : at;
  if (int32_t rc = checkResult(uint64_t(at) + insert.size() + (rest < s.size() ? s.size() - rest : 0), true))
    return rc;
  std::string out(s.substr(0, at));
  out += insert;
  if (rest < s.size()) out += s.substr(rest);
  return pushText(L, out);
}

}  // namespace

// The list holds 26 commands and ends with a null pair.
const vkCommandDef kStringCommands[] = {
    {"LowerStr", cmdLowerStr},     {"UpperStr", cmdUpperStr},     {"Val", cmdVal},
    {"StrStr", cmdStrStr},         {"UnrightStr", cmdUnrightStr}, {"UnleftStr", cmdUnleftStr},
    {"Chr", cmdChr},               {"MidStr", cmdMidStr},         {"RightStr", cmdRightStr},
    {"LeftStr", cmdLeftStr},       {"FindStr", cmdFindStr},       {"AddStr", cmdAddStr},
    {"HexStr", cmdHexStr},         {"Asc", cmdAsc},               {"StrLen", cmdStrLen},
    {"ReplaceStr", cmdReplaceStr}, {"BinStr", cmdBinStr},         {"SplitStr", cmdSplitStr},
    {"PadNum", cmdPadNum},         {"StrToArray", cmdStrToArray}, {"TrimStr", cmdTrimStr},
    {"ToString", cmdToString},     {"ToNumber", cmdToNumber},     {"UnmidStr", cmdUnmidStr},
    {"CountStr", cmdCountStr},     {"InsertStr", cmdInsertStr},   {nullptr, nullptr},
};

// The same command list goes both to vmRegisterFunctions and to RegisterLibrary under the name
// "string".
int OpenStringLibrary(vkState* L) {
  vmRegisterFunctions(L, nullptr, kStringCommands, 0);
  return RegisterLibrary(L, kStringCommands, "string");
}
