// The system library's commands as tables of calls and what they give:
// lists and Sort, CopyTable, values and metatables, dates and CompareDates,
// stopwatches, version and constants, the scripted requester backend, the
// clipboard's text and pictures (through brush hooks a test installs), the
// layer flush of CollectGarbage, and the argument errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <variant>

#include "base/errorinfo.h"
#include "engine/attributes.h"
#include "engine/errormessages.h"
#include "engine/libraries.h"
#include "engine/state.h"
#include "engine/vmapi.h"
#include "platform/vkos.h"
#include "platform/vkos_requesters.h"
#include "platform/vkos_clipboard.h"
#include "runtime/context.h"
#include "runtime/eventlib.h"
#include "runtime/eventstate.h"
#include "runtime/stringlib.h"
#include "runtime/systemlib.h"
#include "support/libcall.h"

namespace {

using vktest::Arg;

// Comparison for Sort: 1 when the first argument is below the second, else 0.
int LessThan(vkState* L) {
  vmPushNumber(L, vmToNumber(L, 1) < vmToNumber(L, 2) ? 1 : 0);
  return 1;
}

// Answers 1 for every pair, so each item counts as less than the other; Sort given it is expected
// to fail with 1362.
int Always(vkState* L) {
  vmPushNumber(L, 1);
  return 1;
}

class SystemLib : public vktest::LibraryTest {
 protected:
  // The fixture builds its own state: a program context is attached, then the string library and
  // the system library are opened. Each library is opened into the globals table pushed just
  // before it, and the stack is emptied after.
  void SetUp() override {
    // Requester answers left behind by another test would otherwise be read by this one.
    unsetenv("VK_REQUESTER_ANSWERS");
    ASSERT_EQ(vkosInit(), 0);
    // Resets the shared error record, so that a message an earlier test set, as Error does, is not
    // seen here.
    ErrorInfo() = vkErrorInfo{};
    L = vmNewState();
    ASSERT_NE(L, nullptr);
    AttachProgramContext(L, &context_);
    vmPushValue(L, VK_GLOBALSINDEX);
    ASSERT_EQ(OpenStringLibrary(L), 0);  // tostring for the debug output
    vmSetTop(L, 0);
    vmPushValue(L, VK_GLOBALSINDEX);
    ASSERT_EQ(OpenSystemLibrary(L), 0);
    vmSetTop(L, 0);
  }
  void TearDown() override {
    // Stopwatches are freed while L is still set, before the base fixture's teardown runs.
    // vkosExit then pairs with the vkosInit in SetUp.
    FreeAllStopwatches(L);
    LibraryTest::TearDown();
    L = nullptr;
    vkosExit();
    unsetenv("VK_REQUESTER_ANSWERS");
  }

  // The global [name] made a list of [items] at 0, 1, ...
  void List(const char* name, std::vector<std::variant<double, const char*>> items) {
    // The name goes under the table so that vmSetTable can store both into the globals once the
    // items are in.
    vmPushString(L, name);
    vmNewTable(L);
    for (size_t i = 0; i < items.size(); i++) {
      if (auto* d = std::get_if<double>(&items[i]))
        vmPushNumber(L, *d);
      else
        vmPushString(L, std::get<const char*>(items[i]));
      // A raw set at integer i into the table just below the value, so the list starts at key 0
      // and no metamethod runs.
      vmRawSetI(L, -2, int(i));
    }
    vmSetTable(L, VK_GLOBALSINDEX);
  }

  // The field [key] of the table the last call left at stack index 1.
  std::string Field(const char* key) {
    vmPushString(L, key);
    vmGetTable(L, 1);
    std::string out = vmType(L, -1) == VK_TNIL ? "nil" : vmToString(L, -1);
    // Pops the value, so index 1 still holds the table for the next Field.
    vmSetTop(L, -2);
    return out;
  }

  vkProgramContext context_;
};

TEST_F(SystemLib, ListsAndSorting) {
  List("n", {3.0, 1.0, 2.0, 5.0, 4.0});
  List("s", {"b", "A", "c"});
  List("e", {"b", "a", "", "0"});  // Sort stops at the empty string
  // Sort works in place, so each Unpack shows the order it left. In e, the items before the empty
  // string are sorted and the rest stay put. InsertItem past the end appends and at 0 goes first.
  // RemoveItem gives back the item it took, which is the last one when no position is given.
  RunCases({
      {"Sort", {Arg::global("n"), Arg::function(LessThan)}, ""},
      {"ListItems", {Arg::global("n")}, "5"},
      {"Unpack", {Arg::global("n")}, "1, 2, 3, 4, 5"},
      {"Sort", {Arg::global("s")}, ""},
      {"Unpack", {Arg::global("s")}, "\"A\", \"b\", \"c\""},
      {"Sort", {Arg::global("e")}, ""},
      {"Unpack", {Arg::global("e")}, "\"a\", \"b\", \"\", \"0\""},
      {"Sort", {Arg::global("n"), Arg::function(Always)}, "error 1362"},
      {"Sort", {Arg::global("n"), 5}, "error 1185"},
      {"InsertItem", {Arg::global("s"), "x", 10}, ""},
      {"InsertItem", {Arg::global("s"), "y", 0}, ""},
      {"Unpack", {Arg::global("s")}, "\"y\", \"A\", \"b\", \"c\", \"x\""},
      {"RemoveItem", {Arg::global("s"), 1}, "\"A\""},
      {"RemoveItem", {Arg::global("s")}, "\"x\""},
      {"Unpack", {Arg::global("s")}, "\"y\", \"b\", \"c\""},
      {"RemoveItem", {Arg::table()}, ""},
      {"ListItems", {5}, "error 1140"},
  });
}

TEST_F(SystemLib, TablesAndValues) {
  List("t", {"a", "b"});
  vmPushString(L, "meta");
  vmNewTable(L);
  // Once this table is the metatable, GetMetaTable answers "locked" and SetMetaTable may no longer
  // change it, as the cases below expect.
  vmPushString(L, "__metatable");
  vmPushString(L, "locked");
  vmRawSet(L, -3);
  vmSetTable(L, VK_GLOBALSINDEX);
  // IIf takes 1 as true, takes both "" and nil as false, and refuses a table.
  RunCases({
      {"CopyTable", {Arg::global("t")}, "{\"a\", \"b\"}"},
      {"CopyTable", {1}, "error 1140"},
      {"GetType", {nullptr}, "0"},
      {"GetType", {1}, "2"},
      {"GetType", {"x"}, "3"},
      {"GetType", {Arg::table()}, "4"},
      {"GetType", {Arg::function(Always)}, "5"},
      {"GetType", {Arg::handle(&context_)}, "9"},
      {"IIf", {1, "a", "b"}, "\"a\""},
      {"IIf", {"", "a", "b"}, "\"b\""},
      {"IIf", {nullptr, "a", "b"}, "\"b\""},
      {"IIf", {Arg::table(), "a", "b"}, "error 1019"},
      {"SetMetaTable", {Arg::global("t"), 5}, "error 1237"},
      {"SetMetaTable", {5, nullptr}, "error 1140"},
      {"SetMetaTable", {Arg::global("t"), Arg::global("meta")}, "{\"a\", \"b\"}"},
      {"GetMetaTable", {Arg::global("t")}, "\"locked\""},
      {"SetMetaTable", {Arg::global("t"), nullptr}, "error 1238"},
      {"RawEqual", {Arg::global("t"), Arg::global("t")}, "1"},
      {"RawGet", {Arg::global("t"), 1}, "\"b\""},
      {"NextItem", {Arg::table()}, "nil"},
      {"IPairs", {Arg::global("t"), 0}, "1, \"b\""},
      {"IPairs", {Arg::global("t"), 1}, ""},
      {"GetErrorName", {1000}, "\"Out of memory!\""},
      {"Error", {"my own words"}, "error 1239"},
      {"GetConstant", {"#TICKS"}, "2"},
      {"GetConstant", {"TICKS"}, "error 1055"},
      {"GetConstant", {"#1A"}, "error 1018"},
      {"GetConstant", {"#NOSUCHTHING"}, "error 1042"},
      {"GetMemoryInfo", {2}, "error 1055"},
  });
  // Error keeps its own words as the message for code 1239, and the formatter then returns them.
  EXPECT_EQ(FormatErrorMessage(1239), "my own words");
}

TEST_F(SystemLib, VersionNamesThisPlatform) {
  // The version table stays at stack index 1, where Field reads it.
  ASSERT_EQ(Call("GetVersion", {}), "{}");
  EXPECT_EQ(Field("application"), "VellumarkPlayer");
  EXPECT_EQ(Field("version"), "4.7");
  EXPECT_EQ(Field("kernel_date"), "21.04.10");
  EXPECT_EQ(Field("beta"), "0");
  EXPECT_EQ(Field("platform"), "Linux");
}

TEST_F(SystemLib, DatesAndTimes) {
  EXPECT_TRUE(std::regex_match(Call("GetTime", {}), std::regex("\"\\d\\d:\\d\\d\"")));
  EXPECT_TRUE(std::regex_match(Call("GetTime", {1}), std::regex("\"\\d\\d:\\d\\d:\\d\\d\"")));
  EXPECT_TRUE(std::regex_match(Call("GetDate", {1}),
                               std::regex("\"\\d\\d-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-20\\d\\d "
                                          "\\d\\d:\\d\\d:\\d\\d\"")));
  EXPECT_EQ(Call("GetDateNum", {9}), "0");
  const std::string now = Call("GetDate", {1});
  // substr(1, 20) drops the opening quote and leaves the 20 characters dd-Mon-yyyy hh:mm:ss, so a
  // date compares equal to itself.
  EXPECT_EQ(Call("CompareDates", {now.substr(1, 20), now.substr(1, 20)}), "0");
  // CompareDates answers 1 when the first date is later and 2 when it is earlier. With a third
  // argument of 1 only dd-Mon-yyyy is accepted and month names match in any case; without it the
  // time is required. 30 February and hour 24 are refused, while 29 February 2012 is accepted.
  RunCases({
      {"CompareDates", {"01-Jan-2010 00:00:00", "31-Dec-2009 23:59:59"}, "1"},
      {"CompareDates", {"31-Dec-2009 23:59:59", "01-Jan-2010 00:00:00"}, "2"},
      {"CompareDates", {"01-jan-2010", "01-JAN-2010", 1}, "0"},
      {"CompareDates", {"02-Mar-2010 10:00:00", "02-Mar-2010 09:59:59", 1}, "error 1285"},
      {"CompareDates", {"02-Mar-2010", "01-Mar-2010", 1}, "1"},
      {"CompareDates", {"01-Foo-2010 00:00:00", "01-Jan-2010 00:00:00"}, "error 1285"},
      {"CompareDates", {"30-Feb-2010 00:00:00", "01-Jan-2010 00:00:00"}, "error 1285"},
      {"CompareDates", {"29-Feb-2012 00:00:00", "01-Jan-2010 00:00:00"}, "1"},
      {"CompareDates", {"01-Jan-2010 24:00:00", "01-Jan-2010 00:00:00"}, "error 1285"},
      {"CompareDates", {"01-Jan-2010", "01-Jan-2010"}, "error 1285"},
  });
}

TEST_F(SystemLib, Stopwatches) {
  // StartTimer with a number gives nothing back, and with nil it gives a new handle. After
  // ResetTimer to 1000 and PauseTimer the reading stays exactly 1000. The first WaitTimer comes
  // while the stopwatch is paused. Once stopwatch 1 is stopped, a second StopTimer on it is
  // refused, like GetTimer on the unknown 7.
  RunCases({
      {"StartTimer", {1}, ""},
      {"StartTimer", {nullptr}, "handle"},
      {"GetTimer", {7}, "error 1181"},
      {"GetTimer", {Arg::handle(&context_)}, "error 1041"},
      {"ResetTimer", {1, 1000}, ""},
      {"PauseTimer", {1}, ""},
      {"GetTimer", {1}, "1000"},
      {"WaitTimer", {1, 10}, "error 1055"},
      {"ResumeTimer", {1}, ""},
      {"WaitTimer", {1, 500}, ""},  // already past: no wait, then from 0
      {"StopTimer", {1}, ""},
      {"StopTimer", {1}, "error 1181"},
  });
}

TEST_F(SystemLib, ScriptedRequestersAnswerFromTheEnvironment) {
  // Each line is one answer, taken in order by the next requester. "!" makes SystemRequest answer
  // 0. Several files are joined by |, and FileRequest's list ends with an empty string.
  // StringRequest's fifth argument of 3 cuts "hello" to "hel", and "12ab" asked for with a fourth
  // argument of 3 comes back as "0".
  setenv("VK_REQUESTER_ANSWERS", "2\n!\n/tmp/a/x.txt|/tmp/a/y.txt\n/home\nhello\n12ab", 1);
  RunCases({
      {"SystemRequest", {"T", "Pick", "Yes|No|Maybe"}, "2"},
      {"SystemRequest", {"T", "Pick", "Yes|No"}, "0"},
      {"FileRequest", {"Files", "txt|.doc", 1}, "{\"/tmp/a/x.txt\", \"/tmp/a/y.txt\", \"\"}"},
      {"PathRequest", {"Folder"}, "\"/home\""},
      {"StringRequest", {"T", "Name?", "", 0, 3}, "\"hel\", 1"},
      {"StringRequest", {"T", "Number?", "", 3}, "\"0\", 1"},
      {"StringRequest", {"T", "More?"}, "\"\", 0"},  // answers used up: cancelled
      {"FileRequest", {"File", "*"}, "\"\""},
      {"FileRequest", {"File", "*", 3}, "error 1055"},
      {"PathRequest", {"Folder", 1}, "error 1055"},
      {"StringRequest", {"T", "x", "", 1}, "error 1055"},
  });
}

TEST(RequesterPatterns, Extensions) {
  const struct {
    const char* pattern;
    std::vector<std::string> extensions;
  } cases[] = {{"", {}}, {"*", {}}, {"*.txt", {}}, {"#?", {}}, {"txt", {".txt"}}, {"txt|.doc", {".txt", ".doc"}}};
  // Only plain extension lists give extensions, each with a dot put in front where it has none.
  // Wildcards and an empty pattern give none.
  for (const auto& c : cases) EXPECT_EQ(vkosPatternExtensions(c.pattern), c.extensions) << c.pattern;
}

TEST_F(SystemLib, ClipboardTextRoundTrips) {
  // A carriage return in the text comes back as a line feed. Once the clipboard is cleared,
  // GetClipboard gives type 0 alone.
  RunCases({
      {"SetClipboard", {1, "a\rb\xE9"}, ""},
      {"PeekClipboard", {}, "1"},
      {"GetClipboard", {}, "1, \"a\nb\xE9\""},
      {"ClearClipboard", {}, ""},
      {"GetClipboard", {}, "0"},
      {"SetClipboard", {7, "x"}, "error 1055"},
  });
}

// Brushes as a test keeps them: number 5 is a 2 x 2 picture with alpha,
// and the brush a clipboard picture becomes is remembered.
struct TestBrushes {
  // The last picture FromImage received. It is static so that the hooks, which are plain
  // functions, can reach it, as they do flushed.
  static inline vkOSClipboardImage made;
  static inline uint32_t flushed = 0;
  static int Picture(vkState* L, int index, vkBrushPicture* out) {
    // Any brush but 5 is refused with 1174, the code the cases for brush 6 expect.
    if (vmToNumber(L, index) != 5) return 1174;
    *out = vkBrushPicture{2, 2, {0xFFFF0000u, 0x8000FF00u, 0x000000FFu, 0xFF123456u}, true};
    return 0;
  }
  // Keeps the image for the checks and pushes "brush" as the value GetClipboard returns.
  static int FromImage(vkState* L, vkOSClipboardImage&& image) {
    made = std::move(image);
    vmPushString(L, "brush");
    return 0;
  }
  static void Flush(vkState*, uint32_t kinds) { flushed = kinds; }
};

class SystemLibWithEvents : public SystemLib {
 protected:
  void SetUp() override {
    SystemLib::SetUp();
    vmPushValue(L, VK_GLOBALSINDEX);
    ASSERT_EQ(OpenEventLibrary(L), 0);
    vmSetTop(L, 0);
    // The statics outlive each test, so they are reset before it starts.
    TestBrushes::made = vkOSClipboardImage{};
    TestBrushes::flushed = 0;
  }
  void TearDown() override {
    FreeAllEventObjects(L);
    SystemLib::TearDown();
  }
  void InstallBrushes() {
    // static constexpr keeps the service tables alive after InstallBrushes returns, because the
    // event state holds only pointers to them.
    static constexpr vkBrushEventServices kBrushes = {.brushPicture = TestBrushes::Picture,
                                                      .brushFromImage = TestBrushes::FromImage};
    static constexpr vkLayerEventServices kLayers = {.flushLayerCaches = TestBrushes::Flush};
    EventStateOf(L)->brushServices = &kBrushes;
    EventStateOf(L)->layerServices = &kLayers;
  }
};

TEST_F(SystemLibWithEvents, ClipboardPicturesComeFromBrushesAndBecomeBrushes) {
  // Without a brush library no brush exists, and a picture comes back as its type alone.
  RunCases({
      {"SetClipboard", {2, 5}, "error 1174"},
      {"SetClipboard", {2, "x"}, "error 1138"},
  });
  InstallBrushes();
  RunCases({
      {"SetClipboard", {2, 6}, "error 1174"},
      {"SetClipboard", {2, 5}, ""},
      {"PeekClipboard", {}, "2"},
      {"GetClipboard", {}, "2, \"brush\""},
  });
  const vkOSClipboardImage& image = TestBrushes::made;
  ASSERT_EQ(image.width, 2);
  ASSERT_EQ(image.height, 2);
  // Each pixel's top byte goes into the alpha plane: 0xFFFF0000 becomes 0xFF0000 with alpha 0xFF,
  // and 0x8000FF00 becomes 0x00FF00 with alpha 0x80.
  EXPECT_EQ(image.pixels, (std::vector<uint32_t>{0xFF0000u, 0x00FF00u, 0x0000FFu, 0x123456u}));
  ASSERT_EQ(image.alpha.size(), 8u);  // rows of four bytes
  EXPECT_EQ(image.alpha[0], 0xFF);
  EXPECT_EQ(image.alpha[1], 0x80);
  // The second row starts at byte 4: 0x000000FF gives alpha 0x00 and 0xFF123456 gives alpha 0xFF.
  EXPECT_EQ(image.alpha[4], 0x00);
  EXPECT_EQ(image.alpha[5], 0xFF);
  // Text replaces the picture, and a picture the text.
  RunCases({
      {"SetClipboard", {1, "t"}, ""},
      {"PeekClipboard", {}, "1"},
      {"SetClipboard", {2, 5}, ""},
      {"PeekClipboard", {}, "2"},
  });
  static constexpr vkBrushEventServices kPictureOnly = {.brushPicture = TestBrushes::Picture};
  // Without brushFromImage no brush can be made, so GetClipboard answers only the picture's type.
  EventStateOf(L)->brushServices = &kPictureOnly;
  RunCases({{"GetClipboard", {}, "2"}});
}

TEST_F(SystemLibWithEvents, CollectGarbageFlushesWhatOnlyLayersKept) {
  // No layer services are installed yet, so nothing is flushed. Once they are installed, the hook
  // receives the mask 15.
  RunCases({{"CollectGarbage", {}, ""}});
  EXPECT_EQ(TestBrushes::flushed, 0u);
  InstallBrushes();
  RunCases({{"CollectGarbage", {}, ""}});
  EXPECT_EQ(TestBrushes::flushed, 15u);
}

}  // namespace
