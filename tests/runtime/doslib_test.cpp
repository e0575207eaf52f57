// The dos library through its commands: big-endian handle I/O with every
// refusal, lines and strings at their edges, path parts, directories listed
// sorted with their terminator and scanned entry by entry, attributes and
// dates, recursive delete and copy with callbacks that skip and abort and
// with symbolic links that must not be followed, programs whose paths hold
// blanks, CRC32 and pack files judged by python3's zlib, and records.
#include "runtime/doslib.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "../common/playerrun.h"
#include "../common/scratchdir.h"
#include "engine/argcheck.h"
#include "engine/libraries.h"
#include "engine/vmapi.h"
#include "io/chunknames.h"
#include "runtime/context.h"
#include "runtime/dosfiles.h"
#include "runtime/dostree.h"
#include "support/libcall.h"

namespace fs = std::filesystem;
using vktest::Arg;

namespace {

constexpr int kRead = 1005, kWrite = 1006, kReadWrite = 1004;

std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

bool havePython() { return std::system("python3 -c 'import zlib' >/dev/null 2>&1") == 0; }

// What the test callbacks saw, and what they answer.
std::vector<std::string> gCalls;
std::vector<double> gAnswers;  // taken from the front; 2 (go on) when empty

std::string field(vkState* L, const char* name) {
  vmPushString(L, name);
  vmGetTable(L, 1);
  std::string s = vmType(L, -1) == VK_TNIL ? "-" : vmToString(L, -1);
  vmSetTop(L, -2);
  return s;
}

int recordingCallback(vkState* L) {
  std::string file = field(L, "file") != "-" ? field(L, "file") : field(L, "source");
  std::string call = field(L, "action") + " " + fs::path(file).filename().string();
  std::string destination = field(L, "destination");
  if (destination != "-") call += " > " + fs::path(destination).filename().string();
  if (field(L, "copied") != "-") call += " " + field(L, "copied") + "/" + field(L, "filesize");
  if (field(L, "userdata") != "-") call += " ud=" + field(L, "userdata");
  gCalls.push_back(call);
  double answer = 2;
  if (!gAnswers.empty()) {
    answer = gAnswers.front();
    gAnswers.erase(gAnswers.begin());
  }
  vmPushNumber(L, answer);
  return 1;
}

// The permission bits of every file this process holds open in the folder
// gWatched, each time a copy reports a piece: the copy being written.
std::string gWatched;
std::vector<mode_t> gModesSeen;

int modeWatchingCallback(vkState* L) {
  for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string to = fs::read_symlink(e.path(), ec).string();
    struct stat st{};
    if (!ec && to.starts_with(gWatched + "/") && stat(e.path().c_str(), &st) == 0)
      gModesSeen.push_back(st.st_mode & 07777);
  }
  vmPushNumber(L, 2);  // go on, overwriting an old file
  return 1;
}

int failingCallback(vkState*) { return 1234; }
int stringCallback(vkState* L) {
  vmPushString(L, "yes");
  return 1;
}

class DosLibTest : public vktest::LibraryTest {
 protected:
  void SetUp() override {
    // The scratch folder lets every user through, as a copy keeps bits for
    // others only where they may reach its source.
    chmod(dir.path().c_str(), 0755);
    OpenLibrary(OpenDOSLibrary);
    gCalls.clear();
    gAnswers.clear();
  }
  std::string P(const std::string& name) { return dir / name; }
  // Calls [command] with arguments pushed by [push]; describes the outcome
  // as Call does and leaves argument tables at stack 1.. for inspection.
  template <typename Push>
  int CallWith(const char* command, Push push) {
    vmSetTop(L, 0);
    push();
    int n = vmGetTop(L);
    std::string name = LowerCased(command);
    vmPushString(L, name.c_str());
    vmGetTable(L, VK_GLOBALSINDEX);
    for (int i = 1; i <= n; i++) vmPushValue(L, i);
    return vmPCall(L, n, VK_MULTRET, 0);
  }
  std::string ListAt(int t) {
    std::string out;
    for (int i = 0;; i++) {
      vmRawGetI(L, t, i);
      if (vmType(L, -1) == VK_TNIL) {
        vmSetTop(L, -2);
        return out;
      }
      out += (i ? "," : "") + inQuotes(vmToString(L, -1));
      vmSetTop(L, -2);
    }
  }
  std::string Field(int t, const char* name) {
    vmPushString(L, name);
    vmGetTable(L, t);
    std::string s = vmType(L, -1) == VK_TNIL ? "nil" : vmToString(L, -1);
    vmSetTop(L, -2);
    return s;
  }
  ScratchDir dir;
};

TEST_F(DosLibTest, HandlesWriteAndReadBigEndian) {
  std::string file = P("data");
  RunCases({
      {"OpenFile", {1, file, kWrite}, ""},
      {"WriteInt", {1, 1}, ""},
      {"WriteShort", {1, 65534}, ""},
      {"WriteChr", {1, 0x141}, ""},  // the low 8 bits
      {"WriteFloat", {1, 1.5}, ""},
      {"WriteInt", {1, -2}, ""},
      {"WriteString", {1, "abcdef", 3}, ""},
      {"WriteString", {1, "abc", 4}, "error 1245"},
      {"WriteString", {1, "abc", -1}, "error 1055"},
      {"WriteLine", {1, "x"}, ""},
      {"FilePos", {1}, "24"},
      {"FileLength", {1}, "24"},
      {"Eof", {1}, "1"},
      {"ReadChr", {1}, "error 1142"},
      {"ReadLine", {1}, "error 1142"},
      {"CloseFile", {1}, ""},
      {"CloseFile", {1}, "error 1179"},
  });
  std::string expect("\0\0\0\x01\xff\xfe\x41\x3f\xf8\0\0\0\0\0\0\xff\xff\xff\xfe" "abcx\n", 24);
  EXPECT_EQ(ReadWholeFile(file), expect);
  RunCases({
      {"OpenFile", {1, file}, ""},
      {"FileLength", {1}, "24"},
      {"ReadInt", {1}, "1"},
      {"ReadShort", {1}, "65534"},
      {"ReadChr", {1}, "65"},
      {"ReadFloat", {1}, "1.5"},
      {"ReadInt", {1}, "-2"},
      {"ReadString", {1, 0}, inQuotes("")},
      {"ReadString", {1, -1}, "error 1055"},
      {"ReadString", {1, 6}, "error 1242"},
      {"ReadString", {1, 3}, inQuotes("abc")},
      {"Eof", {1}, "0"},
      {"ReadLine", {1}, inQuotes("x")},
      {"ReadLine", {1}, "error 1242"},
      {"ReadChr", {1}, "error 1242"},
      {"WriteInt", {1, 1}, "error 1141"},
      {"Seek", {1, -1}, ""},
      {"FilePos", {1}, "24"},
      {"Seek", {1, 25}, "error 1076"},
      {"Seek", {1, -2}, "error 1076"},
      {"Seek", {1, 4}, ""},
      {"ReadShort", {1}, "65534"},
      {"Eof", {9}, "error 1179"},
      {"Eof", {Arg::handle(this)}, "error 1041"},
      {"SetIOMode", {1}, ""},
      {"ReadChr", {1}, "65"},
      {"SetIOMode", {2}, "error 1055"},
  });
}

TEST_F(DosLibTest, OpeningFiles) {
  std::string file = dir.Write("f", "old");
  RunCases({
      {"OpenFile", {1, P("missing")}, "error 1045"},
      {"OpenFile", {1, ""}, "error 1055"},
      {"OpenFile", {1, file, 7}, "error 1055"},
      {"OpenFile", {1, file, kReadWrite}, ""},
      {"FileLength", {1}, "3"},
      {"Seek", {1, -1}, ""},
      {"WriteString", {1, "er"}, ""},
      {"FileLength", {1}, "5"},
      {"OpenFile", {1, file, kWrite}, ""},  // the number in use is closed first
      {"FileLength", {1}, "0"},
      {"OpenFile", {nullptr, file}, "handle"},
      {"OpenFile", {1}, "error 1014"},
  });
  EXPECT_EQ(CountFileHandles(L), 2);
}

TEST_F(DosLibTest, LinesDropCarriageReturnsAndEmptyLinesAreEmpty) {
  std::string file = dir.Write("lines", "ab\r\ncd\n\n\r\nlast");
  RunCases({
      {"OpenFile", {1, file}, ""},
      {"ReadLine", {1}, inQuotes("ab")},
      {"ReadLine", {1}, inQuotes("cd")},
      {"ReadLine", {1}, inQuotes("")},
      {"ReadLine", {1}, inQuotes("")},
      {"ReadLine", {1}, inQuotes("last")},
      {"ReadLine", {1}, "error 1242"},
  });
}

TEST_F(DosLibTest, NamesAndPathParts) {
  std::string file = dir.Write("file.txt", "12345");
  std::string chunk = MakeChunkName("inner.txt", 1, 3, 0, file.c_str());
  RunCases({
      {"Exists", {file}, "1"},
      {"Exists", {P("none")}, "0"},
      {"Exists", {""}, "error 1055"},
      {"Exists", {chunk}, "1"},
      {"FileSize", {file}, "5"},
      {"FileSize", {P("none")}, "-1"},
      {"FileSize", {chunk}, "3"},
      {"PathPart", {"a/b/c.txt"}, inQuotes("a/b/")},
      {"PathPart", {"c.txt"}, inQuotes("")},
      {"PathPart", {"vol:c.txt"}, inQuotes("vol:")},
      {"PathPart", {"/c.txt"}, inQuotes("/")},
      {"PathPart", {chunk}, "error 1055"},
      {"FilePart", {"a/b/c.txt"}, inQuotes("c.txt")},
      {"FilePart", {chunk}, inQuotes("inner.txt")},
      {"FullPath", {Arg("a"), "b"}, inQuotes("a/b")},
      {"FullPath", {Arg("a/"), "b"}, inQuotes("a/b")},
      {"FullPath", {Arg(""), "b"}, inQuotes("b")},
      {"IsDirectory", {dir.path()}, "1"},
      {"IsDirectory", {file}, "0"},
      {"IsDirectory", {P("none")}, "error 1286"},
      {"DefineVirtualFile", {file, 1, 0, "x"}, "error 1055"},
      {"DefineVirtualFile", {"", 1, 3, "x"}, "error 1055"},
      {"DefineVirtualFile", {file, 1, 3, "dir/inner.txt"}, inQuotes(chunk)},
      {"OpenFile", {1, chunk}, ""},
      {"ReadString", {1, 3}, inQuotes("234")},
      {"Eof", {1}, "1"},
      {"OpenFile", {2, chunk, kWrite}, "error 1045"},
      {"MakeDirectory", {P("m/n/o")}, ""},
      {"IsDirectory", {P("m/n/o")}, "1"},
      {"MakeDirectory", {P("m/n/o")}, ""},
      {"MakeDirectory", {file + "/sub"}, "error 1084"},
      {"Rename", {file, "renamed.txt"}, ""},
      {"Exists", {P("renamed.txt")}, "1"},
      {"Rename", {P("none"), "x"}, "error 1145"},
      {"Rename", {chunk, "x"}, "error 1055"},
      {"ChangeDirectory", {P("none")}, "error 1250"},
  });
  ASSERT_EQ(Call("GetCurrentDirectory", {}), inQuotes(fs::current_path().string()));
}

TEST_F(DosLibTest, FilesLinkedIntoTheAppletAreReadFromIt) {
  std::string container = dir.Write("applet.vka", "....linked data....");
  vkApplet applet;
  applet.baseOffset = 2;
  applet.linkedFiles.push_back({"pics/Linked.txt", 2, 11, ""});
  vkProgramContext context;
  context.scriptPath = container;
  vmSetRegistryPointer(L, "applet", &applet);
  vmSetRegistryPointer(L, "clargs", &context);
  fs::create_directory(P("pics"));
  dir.Write("pics/Linked.txt", "on disk");
  RunCases({
      {"OpenFile", {1, "PICS/LINKED.TXT"}, ""},
      {"ReadString", {1, 11}, inQuotes("linked data")},
      {"Eof", {1}, "1"},
      {"OpenFile", {2, P("pics/Linked.txt")}, ""},  // names not in the list are files
      {"ReadString", {2, 7}, inQuotes("on disk")},
  });
  vmSetRegistryPointer(L, "applet", nullptr);
  vmSetRegistryPointer(L, "clargs", nullptr);
}

TEST_F(DosLibTest, ProgDirNamesLockAndScan) {
  // The test binary's folder holds the test binaries themselves.
  fs::path exeDir = fs::read_symlink("/proc/self/exe").parent_path();
  std::string leaf = fs::read_symlink("/proc/self/exe").filename().string();
  RunCases({
      {"Exists", {"PROGDIR:" + leaf}, "1"},
      {"IsDirectory", {"PROGDIR:"}, "1"},
      {"FileSize", {"PROGDIR:" + leaf}, std::to_string(fs::file_size(exeDir / leaf))},
  });
  ASSERT_EQ(CallWith("ReadDirectory", [&] {
              vmPushString(L, "PROGDIR:");
              vmNewTable(L);
              vmNewTable(L);
            }),
            0);
  EXPECT_NE(ListAt(2).find(inQuotes(leaf)), std::string::npos);
}

TEST_F(DosLibTest, ReadDirectorySortsAndEndsEachListWithTheEmptyString) {
  for (const char* name : {"b", "a", "C"}) dir.Write(name, "");
  fs::create_directory(P("zdir"));
  fs::create_directory(P("Adir"));
  ASSERT_EQ(CallWith("ReadDirectory", [&] {
              vmPushString(L, dir.path().c_str());
              vmNewTable(L);
              vmNewTable(L);
            }),
            0);
  EXPECT_EQ(vmToNumber(L, 4), 3);
  EXPECT_EQ(vmToNumber(L, 5), 2);
  EXPECT_EQ(ListAt(2), R"("a","b","C","")");
  EXPECT_EQ(ListAt(3), R"("Adir","zdir","")");

  ASSERT_EQ(CallWith("ReadDirectory", [&] {
              vmPushString(L, P("zdir").c_str());
              vmNewTable(L);
              vmNewTable(L);
              vmPushNumber(L, 0);
            }),
            0);
  EXPECT_EQ(ListAt(2), R"("")");
  RunCases({
      {"ReadDirectory", {P("none"), Arg::table(), Arg::table()}, "error 1286"},
      {"ReadDirectory", {P("b"), Arg::table(), Arg::table()}, "error 1250"},
      {"ReadDirectory", {dir.path(), 1, Arg::table()}, "error 1140"},
  });
}

TEST_F(DosLibTest, DirectoryScansEndOnce) {
  dir.Write("only", "xyz");
  ASSERT_EQ(Call("OpenDirectory", {nullptr, dir.path()}), "handle");
  void* handle = vmToUserdata(L, 1);
  ASSERT_EQ(CallWith("NextDirectoryEntry", [&] { vmPushLightUserdata(L, handle); }), 0);
  ASSERT_EQ(vmType(L, 2), VK_TTABLE);
  EXPECT_EQ(Field(2, "name"), "only");
  EXPECT_EQ(Field(2, "type"), "0");
  EXPECT_EQ(Field(2, "size"), "3");
  RunCases({
      {"NextDirectoryEntry", {Arg::handle(handle)}, ""},
      {"NextDirectoryEntry", {Arg::handle(handle)}, ""},
      {"CloseDirectory", {Arg::handle(handle)}, ""},
      {"CloseDirectory", {Arg::handle(handle)}, "error 1041"},
      {"NextDirectoryEntry", {3}, "error 1318"},
      {"OpenDirectory", {3, P("none")}, "error 1286"},
      {"OpenDirectory", {3, P("only")}, "error 1250"},
      {"OpenDirectory", {3, dir.path()}, ""},
  });
  EXPECT_EQ(CountDirectoryHandles(L), 1);
}

TEST_F(DosLibTest, AttributesAndDates) {
  std::string file = dir.Write("attr", "abc");
  ASSERT_EQ(CallWith("SetFileAttributes", [&] {
              vmPushString(L, file.c_str());
              vmNewTable(L);
              SetFieldNumber(L, "flags", 1 | 2 | 512);
              SetFieldString(L, "time", "05-mar-2031 06:07:08");
            }),
            0);
  ASSERT_EQ(CallWith("GetFileAttributes", [&] { vmPushString(L, file.c_str()); }), 0);
  EXPECT_EQ(Field(2, "path"), file);
  EXPECT_EQ(Field(2, "type"), "0");
  EXPECT_EQ(Field(2, "size"), "3");
  EXPECT_EQ(Field(2, "flags"), "515");
  EXPECT_EQ(Field(2, "time"), "05-Mar-2031 06:07:08");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  struct Case {
    const char* text;
    int code;
  };
  const Case dates[] = {
      {"29-Feb-2020 12:00:00", 0},  // a leap day
      {"31-Dec-2105 23:59:59", 0},  // years in full
      {"01-Jan", 1285},              // too short: nothing read past the end
      {"", 1285},
      {"01/Jan-2020 00:00:00", 1285},
      {"01-Jan-2020 00.00:00", 1285},
      {"32-Jan-2020 00:00:00", 1285},
      {"00-Jan-2020 00:00:00", 1285},
      {"01-Jax-2020 00:00:00", 1285},
      {"01-Jan-2020 24:00:00", 1285},
      {"01-Jan-2020 00:60:00", 1285},
      {"01-Jan-2020 00:00:60", 1285},
      {"30-Feb-2020 00:00:00", 1285},  // never carried into March
      {"29-Feb-2021 00:00:00", 1285},
      {"31-Apr-2020 00:00:00", 1285},
  };
  for (const Case& c : dates) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CallWith("SetFileAttributes", [&] {
                vmPushString(L, file.c_str());
                vmNewTable(L);
                SetFieldString(L, "lastaccesstime", c.text);
              }),
              c.code);
  }
  ASSERT_EQ(CallWith("GetFileAttributes", [&] { vmPushString(L, file.c_str()); }), 0);
  EXPECT_EQ(Field(2, "lastaccesstime"), "31-Dec-2105 23:59:59");
  RunCases({
      {"GetFileAttributes", {P("none")}, "error 1286"},
      {"SetFileAttributes", {P("none"), Arg::table()}, "error 1286"},
      {"SetFileAttributes", {MakeChunkName("x", 0, 1, 0, file.c_str()), Arg::table()}, "error 1055"},
  });
}

// A tree: top/{a, b (protected), sub/{c}, link -> outside/, loop -> top,
// dangling -> a missing file}.
struct Tree {
  std::string top, outside;
  explicit Tree(const ScratchDir& dir) : top(dir / "top"), outside(dir / "outside") {
    fs::create_directories(top + "/sub");
    fs::create_directories(outside);
    dir.Write("top/a", "aaaa");
    dir.Write("top/b", "bb");
    dir.Write("top/sub/c", "c");
    dir.Write("outside/keep", "keep");
    fs::permissions(top + "/b", fs::perms::owner_write, fs::perm_options::remove);
    fs::create_directory_symlink(outside, top + "/link");
    fs::create_directory_symlink(top, top + "/loop");
    fs::create_symlink(dir / "nowhere", top + "/dangling");
  }
};

TEST_F(DosLibTest, DeleteNeverFollowsLinksAndSkipsProtectedFiles) {
  Tree tree(dir);
  RunCases({{"DeleteFile", {tree.top}, ""}});
  EXPECT_TRUE(fs::exists(tree.outside + "/keep"));  // the linked folder's contents survive
  EXPECT_FALSE(fs::exists(tree.top + "/a"));
  EXPECT_FALSE(fs::exists(tree.top + "/sub"));
  EXPECT_FALSE(fs::is_symlink(tree.top + "/link"));
  EXPECT_FALSE(fs::is_symlink(tree.top + "/dangling"));
  EXPECT_TRUE(fs::exists(tree.top + "/b"));  // protected, no callback: left alone
  RunCases({
      {"DeleteFile", {P("missing")}, ""},
      {"DeleteFile", {""}, "error 1055"},
      {"DeleteFile", {tree.top, 5}, "error 1185"},
  });

  // A link named itself is removed, not what it points to.
  fs::create_directory_symlink(tree.outside, P("alias"));
  RunCases({{"DeleteFile", {P("alias")}, ""}});
  EXPECT_FALSE(fs::is_symlink(P("alias")));
  EXPECT_TRUE(fs::exists(tree.outside + "/keep"));

  // A trailing separator empties the folder and keeps it.
  RunCases({{"DeleteFile", {tree.outside + "/"}, ""}});
  EXPECT_TRUE(fs::is_directory(tree.outside));
  EXPECT_TRUE(fs::is_empty(tree.outside));
}

TEST_F(DosLibTest, DeleteCallbacksSkipAndAbort) {
  struct Case {
    const char* what;
    bool protect;
    std::vector<double> answers;
    std::vector<std::string> calls;
    bool left;
  };
  const Case cases[] = {
      {"announced and deleted", false, {}, {"0 f ud=u"}, false},
      {"abort at the status call", false, {1}, {"0 f ud=u"}, true},
      {"skip the protected file", true, {0}, {"1 f ud=u"}, true},
      {"abort at the question", true, {-1}, {"1 f ud=u"}, true},
      {"unprotect and delete", true, {2, 0}, {"1 f ud=u", "0 f ud=u"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = dir.Write("f", "f");
    if (c.protect) fs::permissions(file, fs::perms::owner_write, fs::perm_options::remove);
    gCalls.clear();
    gAnswers = c.answers;
    EXPECT_EQ(Call("DeleteFile", {file, Arg::function(recordingCallback), "u"}), "");
    EXPECT_EQ(gCalls, c.calls);
    EXPECT_EQ(fs::exists(file), c.left);
    fs::remove(file);
  }

  // An abort ends the whole walk: one file announced, the rest left alone.
  fs::create_directories(P("d"));
  for (const char* name : {"a", "b", "c"}) dir.Write(std::string("d/") + name, "x");
  gCalls.clear();
  gAnswers = {1};
  EXPECT_EQ(Call("DeleteFile", {P("d"), Arg::function(recordingCallback)}), "");
  EXPECT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(P("d")), fs::directory_iterator()), 3);

  std::string e = dir.Write("e", "e");
  RunCases({
      {"DeleteFile", {e, Arg::function(failingCallback)}, "error 1234"},
      {"DeleteFile", {e, Arg::function(stringCallback)}, "error 1190"},
  });
  EXPECT_TRUE(fs::exists(e));
}

TEST_F(DosLibTest, CopyKeepsDataDatesAndNeverFollowsLinkedFolders) {
  Tree tree(dir);
  std::string copy = P("copy");
  RunCases({{"CopyFile", {tree.top, copy}, ""}});
  EXPECT_EQ(ReadWholeFile(copy + "/a"), "aaaa");
  EXPECT_EQ(ReadWholeFile(copy + "/sub/c"), "c");
  EXPECT_EQ(ReadWholeFile(copy + "/b"), "bb");
  EXPECT_FALSE(fs::exists(copy + "/link"));
  EXPECT_FALSE(fs::exists(copy + "/loop"));
  EXPECT_FALSE(fs::is_symlink(copy + "/dangling"));
  auto seconds = [](const std::string& f) {
    return std::chrono::floor<std::chrono::seconds>(fs::last_write_time(f).time_since_epoch()).count();
  };
  EXPECT_EQ(seconds(copy + "/a"), seconds(tree.top + "/a"));  // dates are kept to the second
  EXPECT_EQ(fs::status(copy + "/b").permissions() & fs::perms::owner_write, fs::perms::none);

  RunCases({
      {"CopyFile", {tree.top + "/a", copy, "renamed"}, ""},
      {"CopyFile", {tree.top, copy, "renamed"}, "error 1055"},
      {"CopyFile", {Arg(""), ""}, "error 1055"},
      {"CopyFile", {P("missing"), copy}, "error 1045"},
      {"CopyFile", {tree.top + "/a", tree.top}, ""},  // onto itself: nothing is lost
  });
  EXPECT_EQ(ReadWholeFile(copy + "/renamed"), "aaaa");
  EXPECT_EQ(ReadWholeFile(tree.top + "/a"), "aaaa");

  // A copy into a folder inside the source does not copy itself forever.
  RunCases({{"CopyFile", {tree.top + "/sub", tree.top + "/sub/inner"}, ""}});
  EXPECT_EQ(ReadWholeFile(tree.top + "/sub/inner/c"), "c");
  EXPECT_FALSE(fs::exists(tree.top + "/sub/inner/inner"));
}

TEST_F(DosLibTest, CopyCallbacksOverwriteUnprotectAndAbort) {
  std::string big(40000, 'x');
  std::string source = dir.Write("big", big);
  fs::create_directory(P("to"));
  gAnswers = {0, 1};  // go on after the first piece, abort after the second
  EXPECT_EQ(Call("CopyFile", {source, P("to"), "", Arg::function(recordingCallback)}), "");
  EXPECT_EQ(gCalls, (std::vector<std::string>{"0 big > big 16384/40000", "0 big > big 32768/40000"}));
  EXPECT_FALSE(fs::exists(P("to/big")));  // an aborted copy leaves nothing

  gCalls.clear();
  gAnswers = {1};
  EXPECT_EQ(Call("CopyFile", {source, P("to"), "", Arg::function(recordingCallback)}), "");
  EXPECT_FALSE(fs::exists(P("to/big")));  // abort at the first status call

  dir.Write("to/big", "old");
  fs::permissions(P("to/big"), fs::perms::owner_write, fs::perm_options::remove);
  RunCases({{"CopyFile", {source, P("to")}, ""}});
  EXPECT_EQ(ReadWholeFile(P("to/big")), "old");  // protected, no callback: skipped

  struct Case {
    const char* what;
    std::vector<double> answers;
    std::vector<std::string> calls;
    std::string content;
  };
  const Case cases[] = {
      {"keep the old file", {0}, {"1 big > big ud=7"}, "old"},
      {"abort at overwrite", {-1}, {"1 big > big ud=7"}, "old"},
      {"leave it protected", {2, 0}, {"1 big > big ud=7", "- - > big ud=7"}, "old"},
      {"unprotect and copy", {2, 2, 0, 0, 0}, {"1 big > big ud=7", "- - > big ud=7"}, big},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gCalls.clear();
    gAnswers = c.answers;
    EXPECT_EQ(Call("CopyFile", {source, P("to"), "", Arg::function(recordingCallback), 7}), "");
    gCalls.resize(std::min(gCalls.size(), c.calls.size()));
    ASSERT_EQ(gCalls.size(), c.calls.size());
    EXPECT_EQ(gCalls[0], c.calls[0]);
    EXPECT_EQ(ReadWholeFile(P("to/big")), c.content);
  }
}

// A copy is this user's alone while it is written, also under a new name and
// over an old public file: another user who opened it then would read all
// of a private file through that descriptor. Once complete it has the
// source's bits.
TEST_F(DosLibTest, ACopyIsPrivateUntilItIsComplete) {
  struct Case {
    const char* what;
    mode_t source;
    mode_t old;  // 0: no old file
  };
  const Case cases[] = {
      {"a private file under a new name", 0600, 0},
      {"a private file over a public one", 0600, 0644},
      {"a file for its group over a private one", 0640, 0600},
  };
  fs::create_directory(P("from"));
  fs::create_directory(P("to"));
  const std::string source = dir.Write("from/big", std::string(40000, 'x'));
  gWatched = P("to");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(P("to/copy"));
    if (c.old) {
      dir.Write("to/copy", "old");
      chmod(P("to/copy").c_str(), c.old);
    }
    chmod(source.c_str(), c.source);
    gModesSeen.clear();
    EXPECT_EQ(Call("CopyFile", {source, P("to"), "copy", Arg::function(modeWatchingCallback)}), "");
    EXPECT_GE(gModesSeen.size(), 3u);  // at each of the three pieces
    for (const mode_t mode : gModesSeen) EXPECT_EQ(mode, 0600u);
    struct stat st{};
    ASSERT_EQ(stat(P("to/copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.source);
    EXPECT_EQ(st.st_size, 40000);
  }
}

int goOnCallback(vkState* L);

mode_t modeOf(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A step hook for one test: [hook] sees every step of the walks it runs.
struct StepHook {
  explicit StepHook(void (*hook)(vkTreeStep, const std::string&)) { vkSetTreeStepHook(hook); }
  ~StepHook() { vkSetTreeStepHook(nullptr); }
};

// Removing a file needs none of its bits, and a copy over a protected file
// needs only its owner's write bit: a file whose delete or copy a callback
// lets go on and then cancels keeps its bits, and while the copy is written
// the old file has gained the owner's write bit alone.
TEST_F(DosLibTest, UnprotectingChangesNoBitsForOthers) {
  const mode_t kModes[] = {0400, 0440, 0404};
  for (const mode_t mode : kModes) {
    SCOPED_TRACE(mode);
    const std::string key = dir.Write("key.pem", "key");
    chmod(key.c_str(), mode);
    gCalls.clear();
    gAnswers = {2, 1};  // unprotect, then cancel at the announcement
    EXPECT_EQ(Call("DeleteFile", {key, Arg::function(recordingCallback)}), "");
    EXPECT_EQ(gCalls, (std::vector<std::string>{"1 key.pem", "0 key.pem"}));
    EXPECT_EQ(modeOf(key), mode);
    fs::remove(key);
  }

  fs::create_directory(P("to"));
  const std::string source = dir.Write("big", std::string(40000, 'x'));
  chmod(source.c_str(), 0640);
  gWatched = P("to/big");
  for (const mode_t mode : kModes) {
    SCOPED_TRACE(mode);
    const std::string old = dir.Write("to/big", "old");
    chmod(old.c_str(), mode);
    // Overwrite, unprotect, go on after the first piece (noting the old
    // file's bits), cancel after the second.
    gWatched = old;
    struct Watch {
      static int callback(vkState* L) {
        gModesSeen.push_back(modeOf(gWatched));
        vmPushNumber(L, gModesSeen.size() < 4 ? 2 : 1);
        return 1;
      }
    };
    gModesSeen.clear();
    EXPECT_EQ(Call("CopyFile", {source, P("to"), "", Arg::function(Watch::callback)}), "");
    ASSERT_EQ(gModesSeen.size(), 4u);
    EXPECT_EQ(gModesSeen[2], mode | 0200);  // while written
    EXPECT_EQ(gModesSeen[3], mode | 0200);
    EXPECT_EQ(ReadWholeFile(old), "old");
    EXPECT_EQ(modeOf(old), mode);  // cancelled: its own bits back
    // A copy that goes through takes the old file's place with its source's bits.
    EXPECT_EQ(Call("CopyFile", {source, P("to"), "", Arg::function(goOnCallback)}), "");
    EXPECT_EQ(modeOf(old), 0640u);
    EXPECT_EQ(ReadWholeFile(old).size(), 40000u);
  }
}

// The folders a copy makes are its user's alone until their entries are
// done, and then get their sources' bits; a copy that stops leaves them so.
// A folder that was there before keeps its own bits.
std::vector<std::string> gFolderModes;  // "name mode" of the copy and the folder read into, at each read
std::string gUnopenableAt;              // a file that cannot be opened when it is read: no descriptor is left
std::optional<struct rlimit> gDescriptors;  // the limit to restore afterwards, once lowered

void noteFoldersAtRead(vkTreeStep step, const std::string& path) {
  if (step != vkTreeStep::kRead) return;
  const std::string into = fs::path(path).parent_path().filename().string();
  gFolderModes.push_back(into + " " + std::to_string(modeOf(gWatched + "/" + into)));
  gFolderModes.push_back("top " + std::to_string(modeOf(gWatched)));
  if (path == gUnopenableAt) {
    // Whoever runs the test, root too, then opens nothing more.
    int lowestFree = 0;
    while (fcntl(lowestFree, F_GETFD) != -1) lowestFree++;
    struct rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    gDescriptors = limit;
    limit.rlim_cur = static_cast<rlim_t>(lowestFree);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

TEST_F(DosLibTest, ACopyKeepsTheFoldersItMakesPrivateUntilTheyAreFilled) {
  struct Case {
    const char* what;
    bool toThere;           // the destination folder is there before, 0700
    bool subThere;          // from/old is copied into to/old, there before, 0700
    std::vector<double> answers;  // with a callback when not empty
    bool unopenable;        // from/new/f cannot be opened when it is read
    const char* result;
    mode_t top, made;       // the modes of to and to/new afterwards
  };
  const Case cases[] = {
      {"into a new folder", false, false, {}, false, "", 0777, 0750},
      {"into folders that were there", true, true, {}, false, "", 0700, 0750},
      {"cancelled at a piece", false, false, {1}, false, "", 0700, 0700},
      {"stopped by a file that cannot be opened", false, false, {}, true, "error 1045", 0700, 0700},
  };
  StepHook hook(noteFoldersAtRead);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(P("from"));
    fs::remove_all(P("to"));
    fs::create_directories(P("from/new"));
    dir.Write("from/new/f", "f");
    chmod(P("from/new/f").c_str(), 0644);
    chmod(P("from/new").c_str(), 0750);
    if (c.subThere) {
      fs::create_directories(P("from/old"));
      dir.Write("from/old/g", "g");
      chmod(P("from/old").c_str(), 0755);
    }
    chmod(P("from").c_str(), 0777);
    if (c.toThere) {
      fs::create_directory(P("to"));
      chmod(P("to").c_str(), 0700);
    }
    if (c.subThere) {
      fs::create_directory(P("to/old"));
      chmod(P("to/old").c_str(), 0700);
    }
    gWatched = P("to");
    gFolderModes.clear();
    gUnopenableAt = c.unopenable ? P("from/new/f") : "";
    gCalls.clear();
    gAnswers = c.answers;
    std::vector<Arg> args{P("from"), P("to")};
    if (!c.answers.empty()) args.insert(args.end(), {"", Arg::function(recordingCallback)});
    const std::string result = Call("CopyFile", args);
    if (gDescriptors) setrlimit(RLIMIT_NOFILE, &*gDescriptors);
    gDescriptors.reset();
    EXPECT_EQ(result, c.result);
    // While a file is read every folder of the copy is private.
    EXPECT_FALSE(gFolderModes.empty());
    for (const std::string& seen : gFolderModes) EXPECT_TRUE(seen.ends_with(" 448")) << seen;  // 0700
    EXPECT_EQ(modeOf(P("to")), c.top);
    EXPECT_EQ(modeOf(P("to/new")), c.made);
    if (!*c.result && c.answers.empty()) {
      // from/new (0750) keeps f (0644) from others: its copy too.
      EXPECT_EQ(modeOf(P("to/new/f")), 0640u);
    }
    if (c.subThere) {
      EXPECT_EQ(modeOf(P("to/old")), 0700u);
    }
    fs::remove_all(P("from"));
  }
}

// A fifo or a socket in a tree is not copied; the copy goes on past it.
TEST_F(DosLibTest, ACopyPassesOverWhatIsNoRegularFile) {
  fs::create_directories(P("from"));
  dir.Write("from/a", "a");
  ASSERT_EQ(mkfifo(P("from/fifo").c_str(), 0644), 0);
  ASSERT_EQ(system(("python3 -c \"import socket; socket.socket(socket.AF_UNIX).bind('" + P("from/socket") + "')\"").c_str()), 0);
  fs::create_symlink(P("from/fifo"), P("from/link"));
  EXPECT_EQ(Call("CopyFile", {P("from"), P("to")}), "");
  EXPECT_EQ(ReadWholeFile(P("to/a")), "a");
  for (const char* name : {"fifo", "socket", "link"}) EXPECT_FALSE(fs::exists(fs::symlink_status(P("to") + "/" + name))) << name;
}

// A listed file that is gone, or holds no regular file, when the copy
// opens it is passed over as a fifo is, callbacks hearing nothing of it, and
// the copy goes on; a file the script names itself still ends the copy with
// its error.
std::string gChangeAt;                         // the file changed just before the copy opens it
void (*gChange)(const std::string&) = nullptr;  // how

void changeAtRead(vkTreeStep step, const std::string& path) {
  if (step == vkTreeStep::kRead && path == gChangeAt) gChange(path);
}

TEST_F(DosLibTest, ACopyPassesOverANameGoneOrChangedMeanwhile) {
  struct Case {
    const char* what;
    void (*change)(const std::string&);
    bool callback;
  };
  const Case cases[] = {
      {"removed", [](const std::string& f) { fs::remove(f); }, false},
      {"removed, with a callback", [](const std::string& f) { fs::remove(f); }, true},
      {"made a fifo", [](const std::string& f) { fs::remove(f); mkfifo(f.c_str(), 0644); }, false},
      {"made a fifo, with a callback", [](const std::string& f) { fs::remove(f); mkfifo(f.c_str(), 0644); }, true},
      {"made a folder", [](const std::string& f) { fs::remove(f); fs::create_directory(f); }, false},
      {"made a link to nothing", [](const std::string& f) { fs::remove(f); fs::create_symlink(f + ".none", f); }, false},
  };
  // What a callback hears of a copy of the same tree whose file is a fifo
  // from the start, in the order of the names.
  auto copyHeard = [&](const std::vector<Arg>& args) {
    gCalls.clear();
    EXPECT_EQ(Call("CopyFile", args), "");
    std::sort(gCalls.begin(), gCalls.end());
    return gCalls;
  };
  auto makeTree = [&] {
    fs::remove_all(P("from"));
    fs::remove_all(P("to"));
    fs::create_directories(P("from/sub"));
    dir.Write("from/a", "a");
    dir.Write("from/sub/b", "b");
    dir.Write("from/sub/c", "c");
    chmod(P("from/sub").c_str(), 0750);
  };
  makeTree();
  fs::remove(P("from/sub/b"));
  mkfifo(P("from/sub/b").c_str(), 0644);
  const std::vector<std::string> heard = copyHeard({P("from"), P("to"), "", Arg::function(recordingCallback)});
  ASSERT_EQ(heard.size(), 2u);

  StepHook hook(changeAtRead);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeTree();
    gChangeAt = P("from/sub/b");
    gChange = c.change;
    std::vector<Arg> args{P("from"), P("to")};
    if (c.callback) {
      args.insert(args.end(), {"", Arg::function(recordingCallback)});
      EXPECT_EQ(copyHeard(args), heard);
    } else {
      EXPECT_EQ(Call("CopyFile", args), "");
    }
    EXPECT_EQ(ReadWholeFile(P("to/a")), "a");
    EXPECT_EQ(ReadWholeFile(P("to/sub/c")), "c");
    EXPECT_FALSE(fs::exists(fs::symlink_status(P("to/sub/b"))));
    EXPECT_EQ(modeOf(P("to/sub")), 0750u);  // the copy went on to give its folders their bits
  }
  gChangeAt.clear();

  // A file the script names that is no regular file, or none, ends the copy.
  ASSERT_EQ(mkfifo(P("from/fifo").c_str(), 0644), 0);
  RunCases({
      {"CopyFile", {P("from/fifo"), P("to")}, "error 1045"},
      {"CopyFile", {P("from/sub/b"), P("to")}, "error 1045"},  // a link to nothing
      {"CopyFile", {P("from/none"), P("to")}, "error 1045"},
  });
}

// A delete passes over a name that someone else removed between its listing
// and its removal: the name is gone as it should be, and the delete goes on.
std::string gRemoveWhenAnnounced;  // the file whose announcement removes gRemoved
std::string gRemoved;

int removingCallback(vkState* L) {
  if (!gRemoved.empty() && field(L, "action") == "0" && field(L, "file") == gRemoveWhenAnnounced) fs::remove_all(gRemoved);
  vmPushNumber(L, 2);  // unprotect, go on
  return 1;
}

void removeAtUnprotect(vkTreeStep step, const std::string& path) {
  if (step == vkTreeStep::kUnprotect && path == gRemoveWhenAnnounced) fs::remove(path);
}

TEST_F(DosLibTest, ADeletePassesOverANameGoneMeanwhile) {
  struct Case {
    const char* what;
    const char* announced;  // the file at whose announcement, or unprotecting, ...
    const char* removed;    // ... this is removed
    bool atUnprotect;
  };
  const Case cases[] = {
      {"a file removed after its announcement", "top/sub/f", "top/sub/f", false},
      {"its folder removed after the file's announcement", "top/sub/f", "top/sub", false},
      {"a protected file removed as it is unprotected", "top/p", "top/p", true},
  };
  StepHook hook(removeAtUnprotect);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(P("top"));
    fs::create_directories(P("top/sub"));
    dir.Write("top/sub/f", "f");
    dir.Write("top/a", "a");
    dir.Write("top/p", "p");
    chmod(P("top/p").c_str(), 0400);
    gRemoveWhenAnnounced = P(c.announced);
    gRemoved = c.atUnprotect ? "" : P(c.removed);
    EXPECT_EQ(Call("DeleteFile", {P("top"), Arg::function(removingCallback)}), "");
    EXPECT_FALSE(fs::exists(P("top")));
  }
  gRemoveWhenAnnounced.clear();
}

// A copy of a folder keeps its sticky and set-gid bits on the folder it
// makes: every user may write a copy of a drop folder, and remove only
// their own files there. A copied file gets no set-id bit, in a folder the
// copy made or over an old file.
TEST_F(DosLibTest, ACopyKeepsAFoldersStickyAndSetGidBitsAndGivesAFileNoSetIdBit) {
  struct Case {
    const char* name;  // in from
    bool folder;
    mode_t mode, copied;
  };
  const Case cases[] = {
      {"drop", true, 01777, 01777},  {"team", true, 02770, 02770},  {"both", true, 03750, 03750},
      {"plain", true, 0755, 0755},   {"setuid", true, 04755, 0755}, {"prog", false, 04755, 0755},
      {"gprog", false, 02755, 0755},
      // Others who may not read the source get no bit of its copy.
      {"both.bin", false, 06711, 0700},
  };
  fs::create_directories(P("from"));
  for (const Case& c : cases) {
    if (c.folder) fs::create_directory(P("from/") + c.name);
    else dir.Write(std::string("from/") + c.name, "x");
  }
  for (const Case& c : cases) ASSERT_EQ(chmod((P("from/") + c.name).c_str(), c.mode), 0) << c.name;
  ASSERT_EQ(chmod(P("from").c_str(), 01777), 0);

  EXPECT_EQ(Call("CopyFile", {P("from"), P("to")}), "");
  EXPECT_EQ(modeOf(P("to")), 01777u);  // the destination folder the copy made
  for (const Case& c : cases) EXPECT_EQ(modeOf(P("to/") + c.name), c.copied) << c.name;

  // A file by name, new and over an old set-uid file: no set-id bit either.
  fs::create_directory(P("by-name"));
  dir.Write("by-name/prog", "old");
  chmod(P("by-name/prog").c_str(), 04755);
  for (const char* name : {"prog", "gprog", "both.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Call("CopyFile", {P("from/") + name, P("by-name")}), "");
    EXPECT_EQ(ReadWholeFile(P("by-name/") + name), "x");
    EXPECT_EQ(modeOf(P("by-name/") + name) & 07000, 0u);
  }
  // A script sees the nine bits of the copy, as of any folder.
  ASSERT_EQ(CallWith("GetFileAttributes", [&] { vmPushString(L, P("to/drop").c_str()); }), 0);
  EXPECT_EQ(Field(2, "flags"), "32267");  // rwx for all
}

// A copy over another user's file gives it that user, or its group, only
// where they may read what was copied, by its owner, group, bits and list;
// elsewhere the copy stays its copier's, with its source's bits for those
// who may read it. A link in the copied folder to a private file is
// followed as ever.
TEST_F(DosLibTest, ACopyGivesNoUserWhatThatUserMayNotRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs files of other users";
  constexpr uid_t kUser = 4320;
  constexpr gid_t kGroup = 4330;
  struct Case {
    const char* what;
    uid_t sourceOwner;
    gid_t sourceGroup;
    mode_t sourceMode;
    const char* sourceList;  // setfacl -m, or nullptr
    uid_t oldOwner;
    gid_t oldGroup;
    uid_t owner;  // of the copy
    gid_t group;
    mode_t mode;
  };
  const Case cases[] = {
      {"root's private file over the user's", 0, 0, 0600, nullptr, kUser, kUser, 0, 0, 0600},
      {"a file everyone may read", 0, 0, 0644, nullptr, kUser, kUser, kUser, kUser, 0644},
      {"the user's own private file", kUser, kUser, 0600, nullptr, kUser, kUser, kUser, kUser, 0600},
      {"a file whose list lets the user and the file's group read", 0, 0, 0600, "u:4320:r--,g:4330:r--", kUser, kGroup,
       kUser, kGroup, 0640},
      // Its group bits are the list's mask: root's group may not read it.
      {"a file whose list lets the user read, not the file's group", 0, 0, 0600, "u:4320:r--", kUser, kGroup, 0, 0,
       0600},
      {"a file for its group over a file of that group", 0, kGroup, 0640, nullptr, 0, kGroup, 0, kGroup, 0640},
      {"a file for root's group over a file of another", 0, 0, 0640, nullptr, 0, kGroup, 0, 0, 0640},
      {"a private file over a file of another group", 0, 0, 0600, nullptr, 0, kGroup, 0, kGroup, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(P("project"));
    fs::remove_all(P("backup"));
    fs::create_directories(P("project"));
    fs::create_directories(P("backup"));
    const std::string shadow = dir.Write("shadow", "secret");
    chown(shadow.c_str(), c.sourceOwner, c.sourceGroup);
    chmod(shadow.c_str(), c.sourceMode);
    if (c.sourceList && std::system(("setfacl -m " + std::string(c.sourceList) + " '" + shadow + "' 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "no access control lists here";
    fs::create_symlink(shadow, P("project/notes.txt"));
    const std::string old = dir.Write("backup/notes.txt", "mine");
    chown(old.c_str(), c.oldOwner, c.oldGroup);
    chmod(old.c_str(), 0644);
    EXPECT_EQ(Call("CopyFile", {P("project"), P("backup")}), "");
    struct stat st{};
    ASSERT_EQ(lstat(old.c_str(), &st), 0);
    EXPECT_EQ(ReadWholeFile(old), "secret");
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    fs::remove(shadow);
  }
}

// A file made from another (a copy, a pack, an unpacked file) gives no user
// what that user could not reach and read at the source: the folders on the
// source's real path and its access control list count, not its bits alone.
// Rows that need files of other users run as root.
TEST_F(DosLibTest, AFileMadeFromAnotherShowsNoOneWhatItsSourceHid) {
  constexpr uid_t kUser = 4320;
  constexpr gid_t kTeam = 4330;
  const bool root = geteuid() == 0;
  const uid_t me = geteuid();
  const gid_t myGroup = getegid();
  const auto setList = [](const std::string& path, const std::string& list) {
    return std::system(("setfacl -m " + list + " '" + path + "' 2>/dev/null").c_str()) == 0;
  };
  struct Made {
    std::string path;  // what the command made, or "" when it made nothing there
    bool made;
    uid_t owner;
    gid_t group;
    mode_t mode;
  };
  struct Case {
    const char* what;
    bool needsRoot, needsList;
    // Makes the source and the destination under P("case"); runs the
    // command; tells what it should have made.
    std::function<std::vector<Made>()> run;
  };
  // U's folder "project" holds U's link to a file every user may read, in
  // a folder only its owner enters.
  auto linkIntoHiddenFolder = [&] {
    fs::create_directories(P("case/hidden"));
    chmod(P("case/hidden").c_str(), 0700);
    dir.Write("case/hidden/notes.txt", "secret");
    chmod(P("case/hidden/notes.txt").c_str(), 0644);
    fs::create_directories(P("case/project"));
    fs::create_symlink(P("case/hidden/notes.txt"), P("case/project/notes.txt"));
  };
  const Case cases[] = {
      {"a link to a file every user may read, in a folder only its owner enters", false, false,
       [&] {
         linkIntoHiddenFolder();
         EXPECT_EQ(Call("CopyFile", {P("case/project"), P("case/backup")}), "");
         return std::vector<Made>{{P("case/backup/notes.txt"), true, me, myGroup, 0600}};
       }},
      {"the same link named by the script", false, false,
       [&] {
         linkIntoHiddenFolder();
         fs::create_directories(P("case/backup"));
         EXPECT_EQ(Call("CopyFile", {P("case/project/notes.txt"), P("case/backup")}), "");
         return std::vector<Made>{{P("case/backup/notes.txt"), true, me, myGroup, 0600}};
       }},
      {"that link copied over the old file of the folder's user", true, false,
       [&] {
         linkIntoHiddenFolder();
         fs::create_directories(P("case/backup"));
         dir.Write("case/backup/notes.txt", "mine");
         chown(P("case/backup/notes.txt").c_str(), kUser, kUser);
         EXPECT_EQ(Call("CopyFile", {P("case/project"), P("case/backup")}), "");
         return std::vector<Made>{{P("case/backup/notes.txt"), true, 0, 0, 0600}};
       }},
      {"a private file whose list lets one user write it, into a set-gid team folder", true, true,
       [&] {
         fs::create_directories(P("case/team"));
         chown(P("case/team").c_str(), 0, kTeam);
         chmod(P("case/team").c_str(), 02775);
         dir.Write("case/draft.txt", "draft");
         chmod(P("case/draft.txt").c_str(), 0600);
         if (!setList(P("case/draft.txt"), "u:4320:rw-")) return std::vector<Made>{};
         EXPECT_EQ(Call("CopyFile", {P("case/draft.txt"), P("case/team")}), "");
         return std::vector<Made>{{P("case/team/draft.txt"), true, 0, kTeam, 0600}};
       }},
      {"a private file whose list lets one user write it, copied for its owner's group", false, true,
       [&] {
         dir.Write("case/draft.txt", "draft");
         chmod(P("case/draft.txt").c_str(), 0600);
         if (!setList(P("case/draft.txt"), "u:4320:rw-")) return std::vector<Made>{};
         EXPECT_EQ(Call("CopyFile", {P("case/draft.txt"), P("case/to")}), "");
         return std::vector<Made>{{P("case/to/draft.txt"), true, me, myGroup, 0600}};
       }},
      {"a file every user reads but one its list refuses", false, true,
       [&] {
         dir.Write("case/open.txt", "open");
         chmod(P("case/open.txt").c_str(), 0644);
         if (!setList(P("case/open.txt"), "u:4321:---")) return std::vector<Made>{};
         EXPECT_EQ(Call("CopyFile", {P("case/open.txt"), P("case/to")}), "");
         return std::vector<Made>{{P("case/to/open.txt"), true, me, myGroup, 0600}};
       }},
      {"root's private folder into folders another user made first", true, false,
       [&] {
         fs::create_directories(P("case/private/sub"));
         dir.Write("case/private/f", "f");
         dir.Write("case/private/sub/g", "g");
         chmod(P("case/private/f").c_str(), 0644);
         chmod(P("case/private/sub/g").c_str(), 0644);
         chmod(P("case/private").c_str(), 0700);
         fs::create_directories(P("case/shared/backup-private/sub"));
         chmod(P("case/shared").c_str(), 01777);
         for (const char* made : {"case/shared/backup-private", "case/shared/backup-private/sub"}) {
           chown(P(made).c_str(), kUser, kUser);
           chmod(P(made).c_str(), 0777);
         }
         EXPECT_EQ(Call("CopyFile", {P("case/private"), P("case/shared/backup-private")}), "");
         return std::vector<Made>{{P("case/shared/backup-private"), true, kUser, kUser, 0777},
                                  {P("case/shared/backup-private/sub"), true, kUser, kUser, 0777},
                                  {P("case/shared/backup-private/f"), false, 0, 0, 0},
                                  {P("case/shared/backup-private/sub/g"), false, 0, 0, 0}};
       }},
      {"a folder every user reads into folders another user made first", true, false,
       [&] {
         fs::create_directories(P("case/open/sub"));
         dir.Write("case/open/sub/g", "g");
         chmod(P("case/open/sub/g").c_str(), 0644);
         fs::create_directories(P("case/shared/backup/sub"));
         chown(P("case/shared/backup/sub").c_str(), kUser, kUser);
         EXPECT_EQ(Call("CopyFile", {P("case/open"), P("case/shared/backup")}), "");
         return std::vector<Made>{{P("case/shared/backup/sub/g"), true, 0, 0, 0644}};
       }},
      {"a pack of a private file, and the file unpacked", false, false,
       [&] {
         dir.Write("case/key", "secret");
         chmod(P("case/key").c_str(), 0600);
         EXPECT_EQ(Call("CompressFile", {P("case/key"), P("case/key.pk")}).empty(), false);
         EXPECT_EQ(Call("DecompressFile", {P("case/key.pk"), P("case/key.out")}), "6");
         return std::vector<Made>{{P("case/key.pk"), true, me, myGroup, 0600},
                                  {P("case/key.out"), true, me, myGroup, 0600}};
       }},
      {"root's pack of a private file unpacked over the old file of the folder's user", true, false,
       [&] {
         dir.Write("case/key", "secret");
         chmod(P("case/key").c_str(), 0600);
         Call("CompressFile", {P("case/key"), P("case/key.pk")});
         fs::create_directories(P("case/user"));
         chown(P("case/user").c_str(), kUser, kUser);
         dir.Write("case/user/out.txt", "mine");
         chown(P("case/user/out.txt").c_str(), kUser, kUser);
         chmod(P("case/user/out.txt").c_str(), 0644);
         EXPECT_EQ(Call("DecompressFile", {P("case/key.pk"), P("case/user/out.txt")}), "6");
         return std::vector<Made>{{P("case/user/out.txt"), true, 0, 0, 0600}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !root) continue;
    fs::remove_all(P("case"));
    fs::create_directories(P("case"));
    const std::vector<Made> made = c.run();
    if (c.needsList && made.empty()) continue;  // no access control lists here
    for (const Made& m : made) {
      SCOPED_TRACE(m.path);
      struct stat st{};
      const bool there = lstat(m.path.c_str(), &st) == 0;
      EXPECT_EQ(there, m.made);
      if (!there || !m.made) continue;
      EXPECT_EQ(st.st_uid, m.owner);
      EXPECT_EQ(st.st_gid, m.group);
      EXPECT_EQ(st.st_mode & 07777, m.mode);
      // Nothing of a list the narrowed bits did not judge.
      if (S_ISREG(st.st_mode)) {
        EXPECT_NE(std::system(("getfacl -cs '" + m.path + "' 2>/dev/null | grep -q .").c_str()), 0);
      }
    }
  }
  fs::remove_all(P("case"));
}

// A private folder with a private file, outside every tree a test walks:
// what another user would point a link at.
struct Victim {
  std::string folder, file;
  static constexpr int64_t kDate = 1000000000;
  explicit Victim(const ScratchDir& dir) : folder(dir / "victim"), file(dir / "victim/secret") {}
  // Makes it anew.
  void Make() {
    fs::remove_all(folder);
    fs::create_directory(folder);
    std::ofstream(file) << "secret";
    const struct timespec times[2] = {{kDate, 0}, {kDate, 0}};
    utimensat(AT_FDCWD, file.c_str(), times, 0);
    chmod(file.c_str(), 0600);
    chmod(folder.c_str(), 0700);
  }
  // What the victim is now, to be compared with what it was.
  std::string State() const {
    struct stat f{}, d{};
    if (stat(file.c_str(), &f) != 0 || stat(folder.c_str(), &d) != 0) return "gone";
    return ReadWholeFile(file) + " " + std::to_string(f.st_mode & 07777) + " " +
           std::to_string(f.st_mtime) + " folder " + std::to_string(d.st_mode & 07777) + " holding " +
           std::to_string(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }
};

// At one step on one name of a walk, the name is moved aside and a link to
// [to] put in its place, as another user who may write that folder would.
struct Swap {
  vkTreeStep step;
  std::string path, to;
  bool done = false;
};
Swap gSwap;

void swapAtStep(vkTreeStep step, const std::string& path) {
  if (gSwap.done || step != gSwap.step || path != gSwap.path) return;
  gSwap.done = true;
  fs::rename(path, path + ".aside");
  fs::create_symlink(gSwap.to, path);
}

int goOnCallback(vkState* L) {
  vmPushNumber(L, 2);  // overwrite, unprotect, go on
  return 1;
}

class TreeRaceTest : public DosLibTest {
 protected:
  void SetUp() override {
    DosLibTest::SetUp();
    vkSetTreeStepHook(swapAtStep);
  }
  void TearDown() override {
    vkSetTreeStepHook(nullptr);
    DosLibTest::TearDown();
  }
  // Swaps [name] for a link to [to] at [step], runs [command] on [args],
  // and checks that the swap happened and the victim is as it was.
  void RunSwapped(vkTreeStep step, const std::string& name, const std::string& to, const char* command,
                  const std::vector<Arg>& args) {
    victim.Make();
    const std::string before = victim.State();
    gSwap = Swap{step, P(name), to};
    Call(command, args);
    EXPECT_TRUE(gSwap.done) << "the walk never reached " << name;
    EXPECT_EQ(victim.State(), before);
  }
  Victim victim{dir};
};

// A delete that meets a name swapped for a link between its listing and
// its action removes at most the link: the folder or file linked keeps
// its files, content and modes, also with a callback that unprotects.
TEST_F(TreeRaceTest, DeleteNeverGoesThroughANameSwappedForALink) {
  struct Case {
    const char* what;
    const char* name;  // what the script deletes
    vkTreeStep step;
    const char* swapped;
    bool toFile;  // the link goes to the victim's file, else its folder
  };
  const Case cases[] = {
      {"a subfolder, entered after the listing", "top", vkTreeStep::kEnter, "top/sub", false},
      {"a subfolder, emptying a folder named with a separator", "top/", vkTreeStep::kEnter, "top/sub", false},
      {"the folder named, after it was examined", "top/sub", vkTreeStep::kEnter, "top/sub", false},
      {"a protected file, unprotected after the listing", "top", vkTreeStep::kUnprotect, "top/p", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(P("top"));
    fs::create_directories(P("top/sub"));
    dir.Write("top/sub/f", "f");
    dir.Write("top/p", "p");
    chmod(P("top/p").c_str(), 0400);
    RunSwapped(c.step, c.swapped, c.toFile ? victim.file : victim.folder, "DeleteFile",
               {P(c.name), Arg::function(goOnCallback)});
  }
}

// A copy takes what it copies from the file it actually read and writes
// only into folders it made or was given: a link in the source repointed
// after the listing is copied with its new target's bits and date, a
// source subfolder swapped for a link is not copied, and a linked folder
// put in place of a new folder of the copy, before it is filled or before
// it is made, gets nothing and keeps its mode, and a linked file put in
// place of an old file that a callback unprotects keeps its mode and content.
TEST_F(TreeRaceTest, CopyNeverGoesThroughANameSwappedForALink) {
  struct Case {
    const char* what;
    vkTreeStep step;
    const char* swapped;
    bool toFile;
    bool readVictim;  // the link's copy is a copy of the victim's file
    bool oldTarget;   // the copy of from/sub/f goes over a protected file
  };
  const Case cases[] = {
      {"a linked source file repointed after the listing", vkTreeStep::kRead, "from/link", true, true, false},
      {"a source subfolder swapped before it is entered", vkTreeStep::kEnter, "from/sub", false, false, false},
      {"a new folder swapped before it is filled", vkTreeStep::kFill, "to/sub", false, false, false},
      {"an old protected file swapped before it is unprotected", vkTreeStep::kUnprotect, "to/sub/f", true, false,
       true},
  };
  constexpr int64_t kPublicDate = 1500000000;
  const std::string publicFile = dir.Write("public", "public");
  const struct timespec times[2] = {{kPublicDate, 0}, {kPublicDate, 0}};
  utimensat(AT_FDCWD, publicFile.c_str(), times, 0);
  chmod(publicFile.c_str(), 0644);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(P("from"));
    fs::remove_all(P("to"));
    fs::create_directories(P("from/sub"));
    dir.Write("from/sub/f", "f");
    fs::create_symlink(publicFile, P("from/link"));
    if (c.oldTarget) {
      fs::create_directories(P("to/sub"));
      chmod(dir.Write("to/sub/f", "old").c_str(), 0400);
    }
    RunSwapped(c.step, c.swapped, c.toFile ? victim.file : victim.folder, "CopyFile",
               {P("from"), P("to"), "", Arg::function(goOnCallback)});
    // The link's copy has the bits and the date of what was read.
    struct stat st{};
    ASSERT_EQ(stat(P("to/link").c_str(), &st), 0);
    EXPECT_EQ(ReadWholeFile(P("to/link")), c.readVictim ? "secret" : "public");
    EXPECT_EQ(st.st_mode & 07777, c.readVictim ? 0600u : 0644u);
    EXPECT_EQ(st.st_mtime, c.readVictim ? Victim::kDate : kPublicDate);
    // Nothing else of the victim's folder is in the copy.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(P("to")))
      EXPECT_NE(e.path().filename(), "secret") << e.path();
  }

  // A link that stands where the copy would make a folder is never entered.
  fs::remove_all(P("to"));
  fs::create_directory(P("to"));
  fs::create_symlink(victim.folder, P("to/sub"));
  victim.Make();
  const std::string before = victim.State();
  EXPECT_EQ(Call("CopyFile", {P("from"), P("to")}), "error 1084");
  EXPECT_EQ(victim.State(), before);
}

TEST_F(DosLibTest, ExecuteAndRunPathsWithBlanks) {
  fs::create_directory(P("with blanks"));
  std::string program = P("with blanks/my tool");
  std::string marker = P("marker");
  dir.Write("with blanks/my tool", "#!/bin/sh\necho \"$@\" >> '" + marker + "'\n");
  fs::permissions(program, fs::perms::owner_all);
  RunCases({
      {"Execute", {"\"" + program + "\" one  two"}, ""},
      {"Execute", {"\"" + program}, "error 1055"},
      {"Execute", {"\"\" x"}, "error 1055"},
      {"Execute", {""}, "error 1055"},
  });
  EXPECT_EQ(ReadWholeFile(marker), "one two\n");

  // A program linked into a container is copied out once and run from there.
  std::string container = dir.Write("container", "HEAD" + ReadWholeFile(program));
  std::string chunk = MakeChunkName("tool", 4, static_cast<int64_t>(fs::file_size(program)), 0, container.c_str());
  RunCases({{"Execute", {chunk + " chunk"}, ""}, {"Execute", {chunk + " again"}, ""}});
  EXPECT_EQ(ReadWholeFile(marker), "one two\nchunk\nagain\n");

  RunCases({{"Run", {"\"" + program + "\" later"}, ""}});
  for (int i = 0; i < 200 && ReadWholeFile(marker).find("later") == std::string::npos; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ReadWholeFile(marker), "one two\nchunk\nagain\nlater\n");
}

// A program copied out of its container is run again from its copy only
// while the copy's name still stands for it: where the copy was removed, or
// another program put in its place, or its whole folder replaced by another
// holding a program of the same name, the program is copied out again and
// what took the copy's place never runs.
TEST_F(DosLibTest, AProgramCopiedOutRunsAgainOnlyWhileItIsTheCopy) {
  const std::string marker = P("marker"), where = P("where"), impostor = P("impostor ran");
  const std::string program = dir.Write("tool", "#!/bin/sh\necho \"$@\" >> '" + marker + "'\nprintf %s \"$0\" > '" + where + "'\n");
  const std::string container = dir.Write("container", "HEAD" + ReadWholeFile(program));
  const std::string chunk = MakeChunkName("tool", 4, static_cast<int64_t>(fs::file_size(program)), 0, container.c_str());
  const std::string otherProgram = "#!/bin/sh\necho ran >> '" + impostor + "'\n";
  struct Case {
    const char* what;
    void (*swap)(const std::string& copy, const std::string& otherProgram);
  };
  const Case cases[] = {
      {"the copy removed", [](const std::string& copy, const std::string&) { fs::remove(copy); }},
      {"another program in the copy's place",
       [](const std::string& copy, const std::string& other) {
         fs::rename(copy, copy + ".old");
         std::ofstream(copy) << other;
         fs::permissions(copy, fs::perms::owner_all);
       }},
      {"another folder in the copy's folder's place",
       [](const std::string& copy, const std::string& other) {
         const fs::path folder = fs::path(copy).parent_path();
         fs::rename(folder, folder.string() + ".old");
         fs::create_directory(folder);
         std::ofstream(copy) << other;
         fs::permissions(copy, fs::perms::owner_all);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(marker);
    RunCases({{"Execute", {chunk + " first"}, ""}});
    const std::string copy = ReadWholeFile(where);
    ASSERT_FALSE(copy.empty());
    RunCases({{"Execute", {chunk + " reused"}, ""}});
    EXPECT_EQ(ReadWholeFile(where), copy);  // the same copy while it is there
    c.swap(copy, otherProgram);
    RunCases({{"Execute", {chunk + " again"}, ""}});
    EXPECT_EQ(ReadWholeFile(marker), "first\nreused\nagain\n");
    EXPECT_FALSE(fs::exists(impostor));
    EXPECT_NE(ReadWholeFile(where), copy);
    // A folder moved away is no longer the player's: the test removes both.
    const std::string folder = fs::path(copy).parent_path().string();
    if (fs::exists(folder + ".old")) {
      fs::remove_all(folder);
      fs::remove_all(folder + ".old");
    }
  }
}

TEST_F(DosLibTest, CRC32AndPacksAgreeWithPythonZlib) {
  if (!havePython()) GTEST_SKIP() << "python3 not available";
  std::string data;
  for (int i = 0; i < 200000; i++) data += static_cast<char>((i * 7919) >> 5);
  std::string file = dir.Write("data", data);
  std::string crc = Call("CRC32", {file});
  std::string check = dir.Write("check.py",
      "import sys,zlib\n"
      "data=open(sys.argv[1],'rb').read()\n"
      "assert str(zlib.crc32(data))==sys.argv[2], (zlib.crc32(data), sys.argv[2])\n"
      "pack=open(sys.argv[3],'rb').read()\n"
      "assert pack[:8]==b'VKPK\\0\\0\\0\\0'\n"
      "assert zlib.decompress(pack[8:])==data\n"
      "assert int(sys.argv[4])==len(pack)\n");
  std::string packSize = Call("CompressFile", {file, P("pack")});
  const vktest::ProgramRun run = vktest::RunProgram({"python3", check, file, crc, P("pack"), packSize}, dir.path());
  EXPECT_EQ(run.ExitCode(), 0) << run.err;
  RunCases({
      {"DecompressFile", {P("pack"), P("back")}, std::to_string(data.size())},
      {"DecompressFile", {file, P("back2")}, "error 1310"},
      {"CompressFile", {P("missing"), P("x")}, "error 1045"},
      {"CRC32", {P("missing")}, "error 1045"},
      {"CRC32", {""}, "error 1055"},
      {"CRC32", {dir.Write("empty", "")}, "0"},
      {"CRC32", {dir.Write("abc", "123456789")}, "3421780262"},  // the standard check value
  });
  EXPECT_EQ(ReadWholeFile(P("back")), data);
}

TEST_F(DosLibTest, TemporaryNamesAreUniqueAndDeletedAtShutdown) {
  std::string a = Call("GetTempFileName", {}), b = Call("GetTempFileName", {});
  ASSERT_NE(a, b);
  std::string pathA = a.substr(1, a.size() - 2);
  EXPECT_TRUE(fs::exists(pathA));
  CloseAllDosObjects(L);
  EXPECT_FALSE(fs::exists(pathA));
}

TEST_F(DosLibTest, TablesAndFunctionsThroughTheCommands) {
  std::string file = P("records");
  ASSERT_EQ(Call("OpenFile", {1, file, kWrite}), "");
  ASSERT_EQ(CallWith("WriteTable", [&] {
              vmPushNumber(L, 1);
              vmNewTable(L);
              SetFieldString(L, "k", "v");
            }),
            0);
  RunCases({
      {"WriteTable", {1, 5}, "error 1140"},
      {"WriteFunction", {1, 5}, "error 1185"},
      {"WriteFunction", {1, Arg::function(stringCallback)}, "error 1324"},  // writes nothing
      {"ReadTable", {1}, "error 1142"},
      {"CloseFile", {1}, ""},
      {"OpenFile", {1, file}, ""},
      {"ReadFunction", {1}, "error 1322"},
      {"Seek", {1, 0}, ""},
      {"ReadTable", {1}, "{}"},
      {"Eof", {1}, "1"},
      {"ReadTable", {1}, "error 1242"},
  });
  ASSERT_EQ(CallWith("Seek", [&] { vmPushNumber(L, 1), vmPushNumber(L, 0); }), 0);
  ASSERT_EQ(CallWith("ReadTable", [&] { vmPushNumber(L, 1); }), 0);
  EXPECT_EQ(Field(2, "k"), "v");
}

TEST_F(DosLibTest, TheLibraryIsRegisteredWithItsConstants) {
  EXPECT_STREQ(FirstLibrary(L)->name.c_str(), "dos");
  int n = 0;
  while (kDosCommands[n].name) n++;
  EXPECT_EQ(n, 52);
  struct Case {
    const char* name;
    double value;
  };
  for (const Case& c : {Case{"MODE_READ", 1005}, Case{"EOF", -1}, Case{"FILEATTR_NORMAL", 65536},
                        Case{"FILEATTR_READONLY", 32768}, Case{"DOSTYPE_DIRECTORY", 1}, Case{"io_unbuffered", 1}}) {
    double v = 0;
    EXPECT_EQ(vmGetConstant(L, c.name, nullptr, &v), 1) << c.name;
    EXPECT_EQ(v, c.value) << c.name;
  }
}

}  // namespace
