// The library registry, command and constant registration and lookup without
// regard to case, the PRIVATE1/PRIVATE2 dumps and the label tables.
#include "engine/libraries.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "support/vmtest.h"
#include "tests/common/scratchdir.h"

namespace {

using vktest::EngineTest;

// Counts calls of CountingCommand, which pushes 42 and returns one result; the duplicate test
// expects 0 to show that a later registration replaced the global that led to it.
int gCalls = 0;
int CountingCommand(vkState* L) {
  gCalls++;
  vmPushNumber(L, 42);
  return 1;
}
int OtherCommand(vkState*) { return 0; }

// Command tables end at a row with a null name; kGraphics has two commands, so the command dump
// gives its count as 2 and lists them in row order.
const vkCommandDef kGraphics[] = {{"DisplayBrush", CountingCommand}, {"LoadBrush", OtherCommand}, {nullptr, nullptr}};
const vkCommandDef kSound[] = {{"PlaySample", OtherCommand}, {nullptr, nullptr}};
// Constant rows end at a null name; the mixed-case names let the lookups below show that case is
// ignored.
const vkConstantDef kConstants[] = {
    {"IMGFMT_PNG", nullptr, 7},
    {"#Version", "1.0", 99},  // a string value wins over the number
    {"Center", nullptr, -100000},
    {nullptr, nullptr, 0},
};

class LibrariesTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    gCalls = 0;
  }
  // What start-up does for each library: commands into the globals table,
  // the table into the registry, the constants into "constants".
  void OpenLibrary(const vkCommandDef* commands, const char* name, const vkConstantDef* constants) {
    // With a null library name vmRegisterFunctions writes the commands into the table on top of
    // the stack, here the globals table; vmSetTop(L, -2) then pops it, so the stack is left as it
    // was (the first test expects a top of 0).
    vmPushValue(L, VK_GLOBALSINDEX);
    vmRegisterFunctions(L, nullptr, commands, 0);
    vmSetTop(L, -2);
    ASSERT_EQ(RegisterLibrary(L, commands, name), 0);
    if (constants) vmRegisterConstants(L, constants);
  }
  // Reads the global raw and pops it again, so the stack is unchanged; a missing name gives
  // VK_TNIL.
  int GlobalType(const char* name) {
    vmPushString(L, name);
    vmRawGet(L, VK_GLOBALSINDEX);
    int t = vmType(L, -1);
    vmSetTop(L, -2);
    return t;
  }
  // Binary mode returns the bytes exactly as written; a file that cannot be opened reads as an
  // empty string.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

// The globals are stored only under the lower-cased name, so the table's own spelling
// "DisplayBrush" finds nil.
TEST_F(LibrariesTest, CommandsAreGlobalsUnderLowerCasedNames) {
  OpenLibrary(kGraphics, "graphics", nullptr);
  EXPECT_EQ(vmGetTop(L), 0);
  EXPECT_EQ(GlobalType("displaybrush"), VK_TFUNCTION);
  EXPECT_EQ(GlobalType("loadbrush"), VK_TFUNCTION);
  EXPECT_EQ(GlobalType("DisplayBrush"), VK_TNIL);
}

TEST_F(LibrariesTest, CommandSpellingIsFoundWhateverTheCase) {
  OpenLibrary(kGraphics, "graphics", nullptr);
  OpenLibrary(kSound, "sound", nullptr);
  const struct {
    const char* asked;
    const char* spelled;
  } cases[] = {
      {"displaybrush", "DisplayBrush"}, {"DISPLAYBRUSH", "DisplayBrush"}, {"dIsPlAyBrUsH", "DisplayBrush"},
      {"playsample", "PlaySample"},     {"PlaySamples", nullptr},         {"", nullptr},
  };
  for (const auto& c : cases) {
    // The asked name in any case maps back to the spelling in the command table; "PlaySamples" and
    // "" give null, so only a whole-name match counts.
    const char* got = FindCommandName(L, c.asked);
    if (c.spelled)
      EXPECT_STREQ(got, c.spelled) << c.asked;
    else
      EXPECT_EQ(got, nullptr) << c.asked;
  }
}

TEST_F(LibrariesTest, NamedLibraryTableAndUpvalues) {
  // With a library name the commands land in a global table of that name;
  // upvalues pushed by the caller are shared by every command.
  static const vkCommandDef kUp[] = {{"Get", [](vkState* L) {
                                        // The lambda captures nothing, so it converts to the
                                        // command's function pointer; upvalue 1 is the 17 pushed
                                        // before registering, and the command is looked up as
                                        // "get".
                                        vmPushValue(L, vmUpvalueIndex(1));
                                        return 1;
                                      }},
                                     {nullptr, nullptr}};
  // This 17 is the one upvalue (count 1 below) shared by the commands; vmRegisterFunctions
  // consumes it and leaves only the "mylib" table on the stack, which is also stored as a global.
  vmPushNumber(L, 17);
  vmRegisterFunctions(L, "mylib", kUp, 1);
  ASSERT_EQ(vmGetTop(L), 1);
  EXPECT_EQ(vmType(L, 1), VK_TTABLE);
  vmPushString(L, "get");
  vmRawGet(L, 1);
  ASSERT_EQ(vmCall(L, 0, 1), 0u);
  EXPECT_EQ(vmToNumber(L, -1), 17);
  EXPECT_EQ(GlobalType("mylib"), VK_TTABLE);
}

TEST_F(LibrariesTest, ConstantsWhateverTheCase) {
  OpenLibrary(kGraphics, "graphics", kConstants);
  const struct {
    const char* name;
    int found;
    const char* str;
    double number;
  } cases[] = {
      {"IMGFMT_PNG", 1, nullptr, 7}, {"imgfmt_png", 1, nullptr, 7}, {"ImgFmt_Png", 1, nullptr, 7},
      {"#VERSION", 1, "1.0", 0},     {"CENTER", 1, nullptr, -100000}, {"IMGFMT_GIF", 0, nullptr, 0},
  };
  for (const auto& c : cases) {
    // Preset to "unset" so the test can see a number-only constant overwrite it with null.
    const char* str = "unset";
    double number = 0;
    // Returns 1 when found and fills str with the string value, or with null when there is none,
    // and number with the number; 0 when not found.
    EXPECT_EQ(vmGetConstant(L, c.name, &str, &number), c.found) << c.name;
    // For "#VERSION" only the string is compared; its number 99 is not checked.
    if (c.found && c.str) {
      EXPECT_STREQ(str, c.str) << c.name;
    } else if (c.found) {
      EXPECT_EQ(str, nullptr) << c.name;
      EXPECT_EQ(number, c.number) << c.name;
    }
  }
  // Null out-pointers are accepted when only presence is asked; no lookup may leave anything on
  // the stack.
  EXPECT_EQ(vmGetConstant(L, "center", nullptr, nullptr), 1);
  EXPECT_EQ(vmGetTop(L), 0);
}

// The rows are copied as they are registered and stored when a constant is
// first looked up; a table registered after that is stored at the next
// lookup, and its duplicate wins.
TEST_F(LibrariesTest, ConstantsAreStoredWhenFirstLookedUp) {
  // Whether the registry has a "constants" table, that is, whether any rows have been stored yet.
  auto registryHasConstants = [this] {
    vmPushConstString(L, "constants");
    vmRawGet(L, VK_REGISTRYINDEX);
    const bool has = vmType(L, -1) == VK_TTABLE;
    vmSetTop(L, -2);
    return has;
  };
  {
    // The rows are registered from a local copy that is then overwritten with "GONE" and
    // destroyed; the lookups below still find the original rows and never "gone", so registering
    // kept its own copy.
    std::vector<vkConstantDef> rows(std::begin(kConstants), std::end(kConstants));
    vmRegisterConstants(L, rows.data());
    rows.assign(rows.size(), {"GONE", nullptr, 1});
  }
  // Registering alone creates no table.
  EXPECT_FALSE(registryHasConstants());
  double number = 0;
  // Even a lookup that misses stores the rows registered so far.
  EXPECT_EQ(vmGetConstant(L, "gone", nullptr, nullptr), 0);
  EXPECT_TRUE(registryHasConstants());
  ASSERT_EQ(vmGetConstant(L, "Center", nullptr, &number), 1);
  EXPECT_EQ(number, -100000);
  // Registered after the table exists; at the next lookup CENTER replaces the stored Center, so
  // -100000 becomes 5, and "later" is added.
  static const vkConstantDef kLater[] = {{"CENTER", nullptr, 5}, {"Later", nullptr, 6}, {nullptr, nullptr, 0}};
  vmRegisterConstants(L, kLater);
  ASSERT_EQ(vmGetConstant(L, "center", nullptr, &number), 1);
  EXPECT_EQ(number, 5);
  ASSERT_EQ(vmGetConstant(L, "later", nullptr, &number), 1);
  EXPECT_EQ(number, 6);
  EXPECT_EQ(vmGetTop(L), 0);
}

TEST_F(LibrariesTest, NoConstantsTableFindsNothing) {
  // With nothing registered the lookup returns 0 and pushes nothing.
  EXPECT_EQ(vmGetConstant(L, "anything", nullptr, nullptr), 0);
  EXPECT_EQ(vmGetTop(L), 0);
}

TEST_F(LibrariesTest, LaterRegistrationOfADuplicateWins) {
  // Both the global and the constant keep the value registered last; the
  // registry still lists both libraries, and the spelling comes from the first.
  static const vkCommandDef kAgain[] = {{"DISPLAYBRUSH", OtherCommand}, {nullptr, nullptr}};
  // Lower-cased "imgfmt_png" collides with IMGFMT_PNG from kConstants; its 8 replaces 7.
  static const vkConstantDef kAgainK[] = {{"imgfmt_png", nullptr, 8}, {nullptr, nullptr, 0}};
  OpenLibrary(kGraphics, "graphics", kConstants);
  OpenLibrary(kAgain, "again", kAgainK);
  double number = 0;
  ASSERT_EQ(vmGetConstant(L, "IMGFMT_PNG", nullptr, &number), 1);
  EXPECT_EQ(number, 8);
  // Calls the global through the stack; gCalls stays 0 because OtherCommand from "again" replaced
  // CountingCommand under "displaybrush".
  vmPushString(L, "displaybrush");
  vmRawGet(L, VK_GLOBALSINDEX);
  ASSERT_EQ(vmCall(L, 0, 1), 0u);
  EXPECT_EQ(gCalls, 0);
  EXPECT_STREQ(FindCommandName(L, "displaybrush"), "DisplayBrush");
  int libraries = 0;
  // Walks the registry's library chain from FirstLibrary until next is null; one entry per
  // RegisterLibrary call, duplicates included.
  for (const vkLibraryEntry* e = FirstLibrary(L); e; e = e->next.get()) libraries++;
  EXPECT_EQ(libraries, 2);
}

TEST_F(LibrariesTest, Labels) {
  // Looking up a label before any is defined gives -1.
  EXPECT_EQ(vmFindLabel(L, "start"), -1);  // no "labels" table yet
  // Labels are found in any case: "Start" answers to "start" and "START".
  vmDefineLabel(L, "Start", 12);
  vmDefineLabel(L, "LOOP", 40);
  const struct {
    const char* name;
    int32_t number;
  } cases[] = {{"start", 12}, {"START", 12}, {"loop", 40}, {"Loop", 40}, {"missing", -1}};
  for (const auto& c : cases) EXPECT_EQ(vmFindLabel(L, c.name), c.number) << c.name;

  // A label entry that is not a number is no label.
  vmPushConstString(L, "labels");
  // Plants the string "12" raw under "text" in the registry's "labels" table; vmFindLabel must
  // still answer -1, so an entry counts only when it holds a number.
  vmRawGet(L, VK_REGISTRYINDEX);
  vmPushString(L, "text");
  vmPushString(L, "12");
  vmRawSet(L, -3);
  // Drops the labels table so the stack is empty again before the check.
  vmSetTop(L, 0);
  EXPECT_EQ(vmFindLabel(L, "TEXT"), -1);
  EXPECT_EQ(vmGetTop(L), 0);
}

TEST_F(LibrariesTest, LabelReferencesCountFromZero) {
  // Each reference is stored in the registry's "labelrefs" table under keys 0, 1, … with a name
  // (lower-cased) and a pc, and "n" holds their count, 2 here.
  vmAddLabelRef(L, "Start", 5);
  vmAddLabelRef(L, "Other", 9);
  vmPushConstString(L, "labelrefs");
  vmRawGet(L, VK_REGISTRYINDEX);
  ASSERT_EQ(vmType(L, -1), VK_TTABLE);
  vmPushConstString(L, "n");
  vmRawGet(L, -2);
  EXPECT_EQ(vmToNumber(L, -1), 2);
  // Pops "n", leaving the labelrefs table at -1 for the loop.
  vmSetTop(L, -2);
  const struct {
    int key;
    const char* name;
    double pc;
  } cases[] = {{0, "start", 5}, {1, "other", 9}};
  for (const auto& c : cases) {
    // Pushes the entry, then its name and pc; vmSetTop(L, -4) pops all three so the labelrefs
    // table is back at -1 for the next key.
    vmRawGetI(L, -1, c.key);
    ASSERT_EQ(vmType(L, -1), VK_TTABLE);
    vmPushConstString(L, "name");
    vmRawGet(L, -2);
    EXPECT_STREQ(vmToString(L, -1), c.name);
    vmPushConstString(L, "pc");
    // The entry is at -3 here because its name string now sits above it.
    vmRawGet(L, -3);
    EXPECT_EQ(vmToNumber(L, -1), c.pc);
    vmSetTop(L, -4);
  }
}

TEST_F(LibrariesTest, CommandDumpListsLibrariesInOrder) {
  OpenLibrary(kGraphics, "graphics", nullptr);
  OpenLibrary(kSound, "sound", nullptr);
  ScratchDir dir;
  // Returns 1 on success; each library in registration order is written as "::" plus its name,
  // then its command count, then the names in table order, and the file ends with "::end" and no
  // newline.
  ASSERT_EQ(DumpCommands(L, (dir / "commands.txt").c_str()), 1);
  EXPECT_EQ(ReadFile(dir / "commands.txt"),
            "::graphics\n2\nDisplayBrush\nLoadBrush\n"
            "::sound\n1\nPlaySample\n"
            "::end");
}

TEST_F(LibrariesTest, ConstantDumpNamesEveryConstantInLowerCase) {
  OpenLibrary(kGraphics, "graphics", kConstants);
  ScratchDir dir;
  ASSERT_EQ(DumpConstants(L, (dir / "constants.txt").c_str()), 1);
  // One line per key in the table's traversal order, which the dump must follow.
  std::string expected;
  // The expected text walks the registry "constants" table with vmNext: one lower-cased key per
  // line in that table's own traversal order.
  vmPushConstString(L, "constants");
  vmRawGet(L, VK_REGISTRYINDEX);
  vmPushNil(L);
  // vmNext pops the key and pushes the next key and value; popping only the value keeps the key
  // for the next step, and 0 ends the walk.
  while (vmNext(L, -2)) {
    expected += std::string(vmToString(L, -2)) + "\n";
    vmSetTop(L, -2);
  }
  vmSetTop(L, 0);
  std::string dump = ReadFile(dir / "constants.txt");
  EXPECT_EQ(dump, expected);
  // Besides the order, every name appears lower-cased, the string-valued "#version" included.
  for (const char* name : {"imgfmt_png\n", "#version\n", "center\n"}) EXPECT_NE(dump.find(name), std::string::npos);
}

TEST_F(LibrariesTest, GoldenDumpsOfASmallLibrarySet) {
  // Two libraries as start-up opens them; the constant dump's order is the
  // traversal order of the "constants" table, pinned here.
  static const vkCommandDef kDisplay[] = {
      {"OpenDisplay", OtherCommand}, {"CloseDisplay", OtherCommand}, {"SelectDisplay", OtherCommand}, {nullptr, nullptr}};
  static const vkConstantDef kDisplayK[] = {{"DISPMODE_WINDOWED", nullptr, 0}, {"DISPMODE_FULLSCREEN", nullptr, 1},
                                            {"CENTER", nullptr, -100000}, {nullptr, nullptr, 0}};
  static const vkConstantDef kSoundK[] = {{"MODE_READ", nullptr, 1005}, {"#Copyright", "(c) nobody", 0},
                                          {"Stereo", nullptr, 2}, {nullptr, nullptr, 0}};
  OpenLibrary(kDisplay, "display", kDisplayK);
  OpenLibrary(kSound, "sound", kSoundK);
  ScratchDir dir;
  ASSERT_EQ(DumpCommands(L, (dir / "p1").c_str()), 1);
  ASSERT_EQ(DumpConstants(L, (dir / "p2").c_str()), 1);
  EXPECT_EQ(ReadFile(dir / "p1"),
            "::display\n3\nOpenDisplay\nCloseDisplay\nSelectDisplay\n"
            "::sound\n1\nPlaySample\n"
            "::end");
  EXPECT_EQ(ReadFile(dir / "p2"), "dispmode_windowed\ndispmode_fullscreen\ncenter\nmode_read\nstereo\n#copyright\n");
}

TEST_F(LibrariesTest, DumpToAnUnopenableFileFails) {
  // The directory does not exist, so neither file can be opened and both dumps return 0.
  EXPECT_EQ(DumpCommands(L, "/nonexistent-dir/x/commands.txt"), 0);
  EXPECT_EQ(DumpConstants(L, "/nonexistent-dir/x/constants.txt"), 0);
}

TEST_F(LibrariesTest, LibraryNamesKeepSixtyThreeBytes) {
  std::string longName(100, 'x');
  // Registering still succeeds with a 100-byte name; the stored name keeps only the first 63
  // bytes.
  ASSERT_EQ(RegisterLibrary(L, kSound, longName.c_str()), 0);
  EXPECT_EQ(FirstLibrary(L)->name, std::string(63, 'x'));
}

}  // namespace
