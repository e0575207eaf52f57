// Table and function records: exact bytes of small tables, round trips of
// nested tables and functions in both forms (functions in text form inside a
// table, long string keys), tables that contain themselves or nest too deep,
// hostile files with the error each must give, and the text form judged by
// python3's base64.
#include "runtime/serialise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../common/playerrun.h"
#include "base/errorinfo.h"
#include "engine/state.h"
#include "base/errorcodes.h"
#include "support/dostest.h"

using namespace dostest;

namespace {

// Writes [v] as four bytes, most significant first; for example 0x00000102 becomes "\0\0\x01\x02".
std::string BE32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
// Copies the double's IEEE bits into an integer and writes them big-endian, high word first, as
// eight bytes.
std::string BEDouble(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return BE32(uint32_t(bits >> 32)) + BE32(uint32_t(bits));
}
// A number item is the tag byte 2 followed by the eight bytes: nine bytes in all.
std::string NumItem(double d) { return "\x02" + BEDouble(d); }
// A string item is the tag byte 3, a four-byte length and the raw bytes: "a" takes six bytes.
std::string StrItem(const std::string& s) { return "\x03" + BE32(uint32_t(s.size())) + s; }

// Fixture helpers that write the table on top of the stack, read records back from bytes, and set
// or fetch number fields.
class Serialise : public DosTest {
 protected:
  // Writes the table on top of the stack to a new file and returns its bytes.
  std::string WriteTop(bool text = false, uint32_t expect = 0) {
    std::string path = dir / "table";
    vkFileHandle* h = Open(path, MODE_WRITE, 7);
    int top = vmGetTop(L);
    // The writer's return code must equal [expect]; refusal tests pass their code here.
    EXPECT_EQ(WriteTableRecord(L, -1, h, text), expect);
    // The writer leaves the stack height unchanged, whether it succeeds or refuses.
    EXPECT_EQ(vmGetTop(L), top);
    // Flushed so that what was written is in the file when ReadWholeFile reads it; the handle is
    // not closed here.
    FlushStream(h->stream.get());
    return ReadWholeFile(path);
  }
  // Reads a table record from [bytes]; the table is left on the stack.
  int ReadBack(const std::string& bytes, bool function = false) {
    vkFileHandle* h = OpenBytes(bytes, 8);
    // Run hands back the reader's result as the returned code.
    return Run([&] { return function ? ReadFunctionRecord(L, h) : ReadTableRecord(L, h); });
  }
  void SetField(const char* key, double v) {
    vmPushString(L, key);
    vmPushNumber(L, v);
    vmSetTable(L, -3);
  }
  double FieldNumber(int t, const std::string& key) {
    // The key is pushed with its length, so keys with zero bytes or of any length are looked up
    // exactly.
    vmPushLString(L, key.data(), key.size());
    vmGetTable(L, t);
    double d = vmToNumber(L, -1);
    // Pops the fetched value, leaving the stack as it was before the call.
    vmSetTop(L, -2);
    return d;
  }
  // Calls the function on top of the stack and returns its number.
  double CallTop() {
    // Calls with no arguments and one result, then pops that result after reading it.
    EXPECT_EQ(vmPCall(L, 0, 1, 0), 0);
    double d = vmToNumber(L, -1);
    vmSetTop(L, -2);
    return d;
  }
};

TEST_F(Serialise, SmallTablesHaveTheirExactBytes) {
  vmNewTable(L);
  // An empty table is the magic "VKT0" followed by a single end byte, five bytes in all.
  EXPECT_EQ(WriteTop(), std::string("VKT0\0", 5));

  vmPushNumber(L, 1);
  vmPushString(L, "a");
  vmSetTable(L, -3);
  // For the pair 1 = "a", the bytes are the magic (4), the number key (9), the string value (6)
  // and the end byte, 20 in all.
  EXPECT_EQ(WriteTop(), "VKT0" + NumItem(1) + StrItem("a") + std::string(1, '\0'));
}

TEST_F(Serialise, BooleansAreLeftOutAndHandlesBecomeZero) {
  vmNewTable(L);
  vmPushString(L, "b");
  vmSetBool(L->top, 1);  // the interface has no push for booleans
  // Advances top by hand to finish the push that vmSetBool began in the free slot.
  L->top++;
  vmSetTable(L, -3);
  vmPushString(L, "h");
  vmPushLightUserdata(L, this);
  vmSetTable(L, -3);
  // The pair "b" = true produces no bytes, and the light userdata under "h" is written as the
  // number 0.
  EXPECT_EQ(WriteTop(), "VKT0" + StrItem("h") + NumItem(0) + std::string(1, '\0'));
}

TEST_F(Serialise, NestedTablesAndLongKeysRoundTrip) {
  const std::string longKey(300, 'k');
  const std::string binary("a\0b\xff", 4);
  vmNewTable(L);
  SetField("x", 1.5);
  vmPushString(L, "inner");
  vmNewTable(L);
  SetField("y", -0.0);
  SetField("inf", INFINITY);
  vmPushLString(L, binary.data(), binary.size());
  vmPushLString(L, binary.data(), binary.size());
  vmSetTable(L, -3);
  vmSetTable(L, -3);
  vmPushLString(L, longKey.data(), longKey.size());
  vmPushNumber(L, 42);
  vmSetTable(L, -3);
  std::string bytes = WriteTop();
  ASSERT_EQ(ReadBack(bytes), 0);
  int t = vmGetTop(L);
  EXPECT_EQ(FieldNumber(t, "x"), 1.5);
  EXPECT_EQ(FieldNumber(t, longKey), 42);  // keys above 256 bytes read back
  // The inner table lands at t + 1, so the lookups below name that index.
  vmPushString(L, "inner");
  vmGetTable(L, t);
  ASSERT_EQ(vmType(L, -1), VK_TTABLE);
  // signbit is needed because -0.0 compares equal to 0.0, so only the sign shows that it survived
  // the round trip.
  EXPECT_TRUE(std::signbit(FieldNumber(t + 1, "y")));
  EXPECT_EQ(FieldNumber(t + 1, "inf"), INFINITY);
  vmPushLString(L, binary.data(), binary.size());
  vmGetTable(L, t + 1);
  EXPECT_EQ(std::string(vmToString(L, -1), vmStrLen(L, -1)), binary);
}

TEST_F(Serialise, FunctionsInTablesRoundTripInBothForms) {
  for (bool text : {false, true}) {
    SCOPED_TRACE(text);
    vmSetTop(L, 0);
    vmNewTable(L);
    vmPushString(L, "f");
    PushFunction(ReturnListing(7, 40));
    vmSetTable(L, -3);
    vmPushString(L, "after");
    vmPushNumber(L, 3);
    vmSetTable(L, -3);
    std::string bytes = WriteTop(text);
    // Each search matches the tag 5 followed by the high part of a small length: two zero bytes in
    // raw form, or four '0' hex digits in text form.
    EXPECT_NE(bytes.find(text ? std::string("\x05" "0000") : std::string("\x05\0\0", 3)), std::string::npos);
    ASSERT_EQ(ReadBack(bytes), 0);
    int t = vmGetTop(L);
    EXPECT_EQ(FieldNumber(t, "after"), 3);
    vmPushString(L, "f");
    vmGetTable(L, t);
    ASSERT_EQ(vmType(L, -1), VK_TFUNCTION);
    EXPECT_EQ(CallTop(), 7);
  }
}

// Three records sit back to back in one file: a function in text form, a raw table and a raw
// function. Each reader must consume exactly its own record for the next one to start at the right
// offset.
TEST_F(Serialise, FunctionRecordsRoundTripAtTheirOffsets) {
  std::string path = dir / "records";
  vkFileHandle* h = Open(path, MODE_WRITE, 1);
  PushFunction(ReturnListing(11, 100));
  PushFunction(ReturnListing(12));
  vmNewTable(L);
  SetField("z", 5);
  // Index -3 is the first function, -2 the second and -1 the table.
  ASSERT_EQ(WriteFunctionRecord(L, -3, h, true), 0u);
  ASSERT_EQ(WriteTableRecord(L, -1, h, false), 0u);
  ASSERT_EQ(WriteFunctionRecord(L, -2, h, false), 0u);
  EXPECT_EQ(h->position, h->length);
  CloseFileHandle(L, h);
  vmSetTop(L, 0);

  h = Open(path, MODE_READ, 1);
  ASSERT_EQ(Run([&] { return ReadFunctionRecord(L, h); }), 0);
  EXPECT_EQ(CallTop(), 11);
  ASSERT_EQ(Run([&] { return ReadTableRecord(L, h); }), 0);
  EXPECT_EQ(FieldNumber(vmGetTop(L), "z"), 5);
  ASSERT_EQ(Run([&] { return ReadFunctionRecord(L, h); }), 0);
  EXPECT_EQ(CallTop(), 12);
  EXPECT_EQ(h->position, h->length);
  // Reading once more at the file's end gives 1242, the same code as an empty file in the hostile
  // cases.
  EXPECT_EQ(Run([&] { return ReadFunctionRecord(L, h); }), 1242);
}

TEST_F(Serialise, WriterRefusals) {
  // A table that holds itself, directly or further down.
  vmNewTable(L);
  vmPushString(L, "self");
  // The table is stored in itself under "self", a direct cycle, which the writer refuses with
  // 1135.
  vmPushValue(L, -2);
  vmSetTable(L, -3);
  WriteTop(false, 1135);
  vmSetTop(L, 0);

  vmNewTable(L);
  vmPushString(L, "a");
  vmNewTable(L);
  vmPushString(L, "back");
  // Index 1 is the outer table, so the inner "back" closes a cycle one level down, which is also
  // refused.
  vmPushValue(L, 1);
  vmSetTable(L, -3);
  vmSetTable(L, -3);
  WriteTop(false, 1135);
  vmSetTop(L, 0);

  // The same table twice side by side is no cycle.
  vmNewTable(L);
  vmNewTable(L);
  SetField("v", 1);
  for (const char* key : {"p", "q"}) {
    vmPushString(L, key);
    // Index 2 is the shared inner table; it is stored into table 1 under both "p" and "q".
    vmPushValue(L, 2);
    vmSetTable(L, 1);
  }
  vmSetTop(L, 1);
  std::string shared = WriteTop();
  // Each copy is a key item (6 bytes), a table tag (1), the inner pair (6 + 9) and its end byte
  // (1), 23 bytes in all. With the magic and the end byte this gives 4 + 2 * 23 + 1 = 51, so the
  // shared table is written out twice.
  EXPECT_EQ(shared.size(), 4u + 2 * (StrItem("p").size() + 1 + NumItem(1).size() + StrItem("v").size() + 1) + 1);
  vmSetTop(L, 0);

  // Nesting: the deepest table the reader accepts can be written; one more is refused.
  for (int depth : {kMaxTableNesting, kMaxTableNesting + 1}) {
    vmNewTable(L);
    // The copy at index 2 is the current parent; each round stores a child under key 1 and removes
    // the parent, so the child takes its slot.
    vmPushValue(L, 1);
    for (int i = 1; i < depth; i++) {
      vmNewTable(L);
      vmPushNumber(L, 1);
      vmPushValue(L, -2);
      vmSetTable(L, -4);  // parent[1] = child
      vmRemove(L, -2);
    }
    // Only the root of the chain remains to be written.
    vmSetTop(L, 1);
    // At kMaxTableNesting the writer succeeds and the reader accepts the result; one level more is
    // refused with 1135.
    std::string bytes = WriteTop(false, depth > kMaxTableNesting ? 1135 : 0);
    if (depth <= kMaxTableNesting) {
      EXPECT_EQ(ReadBack(bytes), 0);
    }
    vmSetTop(L, 0);
  }

  // A table key, and a command as a value.
  vmNewTable(L);
  // The inner table becomes a key with the value 1, which the writer refuses with 1055.
  vmNewTable(L);
  vmPushNumber(L, 1);
  vmSetTable(L, -3);
  WriteTop(false, 1055);
  vmSetTop(L, 0);
  vmNewTable(L);
  vmPushString(L, "c");
  // A C closure as a value is refused with 1324, whereas functions pushed by PushFunction are
  // written.
  vmPushCClosure(L, [](vkState*) { return 0; }, 0);
  vmSetTable(L, -3);
  WriteTop(false, 1324);
}

TEST_F(Serialise, ModesOfTheHandleAreChecked) {
  vkFileHandle* reader = OpenBytes("VKT0");
  vmNewTable(L);
  // The writers refuse a handle opened for reading with 1141, and the readers refuse a handle
  // opened for writing with 1142.
  EXPECT_EQ(WriteTableRecord(L, -1, reader, false), 1141u);
  PushFunction(ReturnListing(1));
  EXPECT_EQ(WriteFunctionRecord(L, -1, reader, false), 1141u);
  vkFileHandle* writer = Open(dir / "out", MODE_WRITE, 2);
  EXPECT_EQ(ReadTableRecord(L, writer), 1142u);
  EXPECT_EQ(ReadFunctionRecord(L, writer), 1142u);
}

// A body of [depth] nested tables, each under the key 1.
std::string NestedBody(int depth) {
  std::string open, close;
  // For a depth of 3 this gives key 1 with tag 4 twice, then three end bytes, one for each table
  // from the innermost out.
  for (int i = 1; i < depth; i++) open += NumItem(1) + "\x04";
  return open + std::string(depth, '\0');
}

TEST_F(Serialise, HostileTableRecords) {
  const std::string end(1, '\0');
  struct Case {
    const char* what;
    std::string bytes;
    int code;
  };
  // Truncations and lengths that run past the end give 1242, unexpected magic or tags give 1328, a
  // body that is not bytecode gives 1204, a NaN key gives 1208 and nesting too deep gives 1135.
  const Case cases[] = {
      {"empty file", "", 1242},
      {"short magic", "VKT", 1242},
      {"function magic", "VKF0", 1328},
      {"magic alone", "VKT0", 1242},
      {"no end byte", "VKT0" + NumItem(1) + NumItem(2), 1242},
      {"cut number", "VKT0\x02\x3f\xf0", 1242},
      {"key past the end", "VKT0\x03" + BE32(0xFFFFFFFF) + "abc", 1242},
      {"value past the end", "VKT0" + NumItem(1) + "\x03" + BE32(0x7FFFFFFF) + "abc", 1242},
      {"unknown key type", "VKT0\x09" + end, 1328},
      {"table as key", "VKT0\x04" + end, 1328},
      {"unknown value type", "VKT0" + NumItem(1) + "\x01" + end, 1328},
      {"end byte as value", "VKT0" + NumItem(1) + end, 1328},
      {"function past the end", "VKT0" + NumItem(1) + "\x05" + BE32(0x10000) + "x", 1242},
      {"text function past the end", "VKT0" + NumItem(1) + "\x05" + "ffffffff" + "G1ZL", 1242},
      {"not bytecode", "VKT0" + NumItem(1) + "\x05" + BE32(4) + "abcd" + end, 1204},
      {"NaN key", "VKT0" + NumItem(NAN) + NumItem(1) + end, 1208},
      {"too deep", "VKT0" + NestedBody(kMaxTableNesting + 1), 1135},
      {"deep but allowed", "VKT0" + NestedBody(kMaxTableNesting), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadBack(c.bytes), c.code);
    // Resets the stack and closes the handle ReadBack opened before the next case starts.
    vmSetTop(L, 0);
    CloseAllFileHandles(L);
  }
}

TEST_F(Serialise, HostileFunctionRecords) {
  vmSetTop(L, 0);
  PushFunction(ReturnListing(5));
  std::string code;
  // The dump callback appends each chunk to [code] and returns 0 to keep going.
  ASSERT_EQ(vmDumpFunction(L, -1, [](vkState*, const void* p, size_t n, void* ud) {
              static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
              return 0;
            }, &code), 0);
  vmSetTop(L, 0);
  struct Case {
    const char* what;
    std::string bytes;
    int code;
  };
  // A table record given to the function reader gives 1322, a character outside the base64
  // alphabet or a group of fewer than four characters gives 1323, and bytecode cut short under a
  // matching length gives 1198.
  const Case cases[] = {
      {"at the end", "", 1242},
      {"table record", std::string("VKT0\0", 5), 1322},
      {"raw length past the end", "VKF0" + BE32(0xFFFFFFF0) + "xx", 1242},
      {"text length past the end", "VKF1ffffffffAAAA", 1242},
      {"cut length", "VKF1000", 1242},
      {"bad character", "VKF100000004G1!L", 1323},
      {"group cut short", "VKF100000003G1Z", 1323},
      {"cut bytecode", "VKF0" + BE32(uint32_t(code.size() - 3)) + code.substr(0, code.size() - 3), 1198},
      {"raw", "VKF0" + BE32(uint32_t(code.size())) + code, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadBack(c.bytes, true), c.code);
    vmSetTop(L, 0);
    CloseAllFileHandles(L);
  }
}

TEST_F(Serialise, TextFormDecodesBlanksAndPadding) {
  // Blanks and line feeds anywhere are skipped; "=" ends the data.
  PushFunction(ReturnListing(9, 3));
  std::string path = dir / "text";
  vkFileHandle* h = Open(path, MODE_WRITE, 3);
  ASSERT_EQ(WriteFunctionRecord(L, -1, h, true), 0u);
  CloseFileHandle(L, h);
  std::string record = ReadWholeFile(path);
  // Skips the magic "VKF1" and the eight hex digits of the length, leaving only the encoded text.
  std::string body = record.substr(12);
  std::string spaced;
  // Puts a space and a tab before every character, tripling the length.
  for (char c : body) spaced += std::string(" \t") + c;
  char length[9];
  // The length field counts the blanks as well, so it is rewritten as eight zero-padded hex
  // digits: a 100-character body becomes 300, which is "0000012c".
  std::snprintf(length, sizeof length, "%.8lx", static_cast<unsigned long>(spaced.size()));
  vmSetTop(L, 0);
  ASSERT_EQ(ReadBack("VKF1" + std::string(length) + spaced, true), 0);
  EXPECT_EQ(CallTop(), 9);
}

TEST_F(Serialise, TextFormAgreesWithPythonBase64) {
  if (!HavePython()) GTEST_SKIP() << "python3 not available";
  // One record per padding: bytecode lengths of every remainder modulo 3.
  std::vector<std::string> check = {"python3", ""};  // the script's path, then record and raw file pairs
  for (int padding : {0, 1, 2, 30}) {
    vmSetTop(L, 0);
    PushFunction(ReturnListing(padding, padding));
    std::string code;
    vmDumpFunction(L, -1, [](vkState*, const void* p, size_t n, void* ud) {
      static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
      return 0;
    }, &code);
    std::string name = std::to_string(padding);
    // The raw bytecode is saved beside each record so the script can compare the two.
    std::string raw = dir.Write("raw" + name, code), path = dir / ("text" + name);
    vkFileHandle* h = Open(path, MODE_WRITE, 4);
    ASSERT_EQ(WriteFunctionRecord(L, -1, h, true), 0u);
    CloseFileHandle(L, h);
    check.push_back(path), check.push_back(raw);
  }
  // The script checks, for each record and raw file pair, the magic, that the hex length equals
  // the remaining text, that lines are 72 characters except a last one of 1 to 72, and that strict
  // base64 decoding and re-encoding both match the raw bytes.
  std::string script =
      "import base64,sys\n"
      "args=sys.argv[1:]\n"
      "for rec,raw in zip(args[0::2],args[1::2]):\n"
      "  rec=open(rec,'rb').read(); raw=open(raw,'rb').read()\n"
      "  assert rec[:4]==b'VKF1', 'magic'\n"
      "  n=int(rec[4:12],16); text=rec[12:]\n"
      "  assert n==len(text), 'length'\n"
      "  lines=text.split(b'\\n')\n"
      "  assert all(len(l)==72 for l in lines[:-1]) and 0<len(lines[-1])<=72, 'lines'\n"
      "  assert base64.b64decode(b''.join(lines), validate=True)==raw, 'data'\n"
      "  assert b''.join(lines)==base64.b64encode(raw), 'encoding'\n";
  // The script's path takes the empty slot, so argv becomes python3, the script, then the file
  // pairs.
  check[1] = dir.Write("check.py", script);
  const vktest::ProgramRun run = vktest::RunProgram(check, dir.path());
  EXPECT_EQ(run.ExitCode(), 0) << run.err;
}

}  // namespace
