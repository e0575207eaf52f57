// End to end: script code run in the middle of every command that takes a
// table or a function. Each row calls one command with a trap where the
// command reads a table (its "__index", "__tostring" or "__lt") or calls a
// function; the trap frees, remakes under the same number or changes what the
// command may hold (the row's own object, the current display, the shown
// picture, the output selected), raises an error or ends the program. A
// command either completes or ends with its own error, never crashes (the
// sanitizer build reports any read of freed memory) and never leaves two
// objects of one number.
//
// One applet per row runs every hostile action in turn. Each trial runs as
// the callback of a tree walk (DeleteFile of one file), the one protected
// call a script has, so that an error the trap raises ends that trial only;
// each trial prints a line, and End comes last, unprotected.
//
// How a command joins: the probe below asks every command the player
// registers (the PRIVATE1 command dump) with a trapped table and with a
// function in each of its first positions, and fails for every command that
// ran script code and has no row in Rows(). Commands whose tables the probe
// cannot reach (they need an object of another number, a file or an event
// to come before they read it) have rows of their own all the same; a new
// command that takes a table or a function gets its row in Rows().
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../common/playerrun.h"
#include "../common/scratchdir.h"
#include "appletlines.h"
#include "tools/vkpack/vkpack.h"

namespace {

using vktest::Call;

// A closure of the nested function [name] in register [r], stored in the global [global].
std::string Closure(const std::string& name, const std::string& global) {
  return "  CLOSURE 0 " + name + "\n  SETGLOBAL 0 \"" + global + "\"\n";
}

// Prints [label] and the code of the last command error.
std::string PrintCode(const std::string& label) {
  return "  GETGLOBAL 0 \"debugprint\"\n  LOADK 1 \"" + label +
         "\"\n  GETGLOBAL 2 \"getlasterror\"\n  CALL 2 1 2\n  CALL 0 3 1\n";
}

// Runs the nested function [name] protected: as the callback of DeleteFile
// on a file made for it; the error it raised is then DeleteFile's.
std::string Protected(const std::string& name) {
  return Call("OpenFile", {"#9", "\"pf\"", "#1006"}) + Call("CloseFile", {"#9"}) +
         "  GETGLOBAL 0 \"deletefile\"\n  LOADK 1 \"pf\"\n  CLOSURE 2 " + name + "\n  CALL 0 3 1\n";
}

std::string Function(const std::string& name, const std::string& body) {
  return ".function " + name + "\n.vararg\n" + body + "  RETURN 0 1\n.end\n";
}

// The traps: "t" a table whose metatable runs the action in "__index",
// "__tostring" (giving "x") and "__lt"; "f" a function that runs it. The
// action runs once a trial, after "skip" reads have passed: the trap puts
// "noop" in its place.
std::string Trap(const std::string& name, const std::string& result) {
  return ".function " + name + "\n.vararg\n  GETGLOBAL 0 \"skip\"\n  LT 0 #0 0\n  JMP fire\n  SUB 0 0 #1\n"
         "  SETGLOBAL 0 \"skip\"\n" + result + "fire:\n  GETGLOBAL 0 \"act\"\n  GETGLOBAL 1 \"noop\"\n"
         "  SETGLOBAL 1 \"act\"\n  CALL 0 1 1\n" + result + ".end\n";
}
const std::string kTraps = Trap("trap", "  RETURN 0 1\n") + Trap("trapstr", "  LOADK 0 \"x\"\n  RETURN 0 2\n") +
                           Function("noop", "");
// Nested functions see only their own nested functions: the main chunk puts
// the traps in globals first.
const std::string kTrapGlobals =
    "  CLOSURE 0 trap\n  SETGLOBAL 0 \"trapfn\"\n  CLOSURE 0 trapstr\n  SETGLOBAL 0 \"trapstrfn\"\n"
    "  CLOSURE 0 noop\n  SETGLOBAL 0 \"noop\"\n  LOADK 0 #0\n  SETGLOBAL 0 \"skip\"\n";

// Makes the globals "mt" (the traps' metatable), "f", and "t" with [fields]
// ("key=#value" assembler constants, or "=global") and the metatable.
std::string MakeTraps(const std::vector<std::string>& fields) {
  std::string s = "  NEWTABLE 1\n  GETGLOBAL 2 \"trapfn\"\n  SETTABLE 1 \"__index\" 2\n  SETTABLE 1 \"__lt\" 2\n"
                  "  SETTABLE 1 \"__le\" 2\n  GETGLOBAL 3 \"trapstrfn\"\n  SETTABLE 1 \"__tostring\" 3\n"
                  "  SETGLOBAL 1 \"mt\"\n  SETGLOBAL 2 \"f\"\n  NEWTABLE 1\n";
  for (const std::string& field : fields) {
    const size_t eq = field.find('=');
    const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
    if (value.starts_with("$")) s += "  GETGLOBAL 2 \"" + value.substr(1) + "\"\n  SETTABLE 1 " + key + " 2\n";
    else s += "  SETTABLE 1 " + key + " " + value + "\n";
  }
  return s + "  SETGLOBAL 1 \"t\"\n" + Call("SetMetaTable", {"$t", "$mt"});
}

// Builds [dir]/[name].vka from the main chunk [main] and the nested
// functions [functions], with display 1 preloaded, and runs it headless.
vktest::ProgramRun RunApplet(const ScratchDir& dir, const std::string& name, const std::string& main,
                             const std::string& functions, const std::vector<std::string>& options = {}) {
  const std::string listing = ".source \"@" + name + "\"\n.line 1\n" + main + "  RETURN 0 1\n" + functions;
  vkpack::WriteFile(dir / (name + ".vkasm"), vkpack::Bytes(listing.begin(), listing.end()));
  const std::string manifest = "bytecode " + name + ".vkasm\npreload display 1 width=64 height=48 color=0x203040\n";
  vkpack::WriteFile(dir / (name + ".vka"),
                    vkpack::BuildApplet(vkpack::ParseManifest(manifest, "m.manifest", dir.path())));
  std::vector<std::string> argv = {VK_BINARY_DIR "/vellumark", dir / (name + ".vka"), "-DEBUGDEVICE", "stdout",
                                   "-QUIET"};
  argv.insert(argv.end(), options.begin(), options.end());
  return vktest::RunProgram(argv, dir.path(), 240, dir.path());
}

// ---- The guard table --------------------------------------------------------

// Objects a row's command may hold, each made under number 1 (a picture 2,
// a display 2) by [make] and freed by [free].
struct Kind {
  std::string make, free;
  bool numbered = true;  // a second free of the number fails (layers and files renumber or stay quiet)
};

const std::string kBrush = Call("CreateBrush", {"#1", "#8", "#6", "#0xFF0000"});
const Kind kBrushKind{kBrush, Call("FreeBrush", {"#1"})};
const Kind kAnimKind{kBrush + Call("CreateAnim", {"#1", "#1", "#8", "#6", "#1", "#1"}), Call("FreeAnim", {"#1"})};
const Kind kTextKind{Call("CreateTextObject", {"#1", "\"Hi\""}), Call("FreeTextObject", {"#1"})};
const Kind kPictureKind{Call("CreateBGPic", {"#2", "#8", "#8"}), Call("FreeBGPic", {"#2"})};
const Kind kSpriteKind{kBrush + Call("CreateSprite", {"#1", "#3", "#1"}), Call("FreeSprite", {"#1"})};
const Kind kDisplayKind{Call("CreateDisplay", {"#2"}), Call("FreeDisplay", {"#2"})};
const Kind kLayerKind{kBrush + Call("DisplayBrush", {"#1", "#0", "#0"}), Call("RemoveLayer", {"#1"}), false};
const Kind kFontKind{Call("OpenFont", {"#1", "\":::default_sans\"", "#12"}), Call("CloseFont", {"#1"})};
const Kind kFileKind{Call("OpenFile", {"#2", "\"g2.bmp\"", "#1006"}) + Call("CloseFile", {"#2"}),
                     Call("DeleteFile", {"\"g2.bmp\""}), false};
const Kind kStreamKind{kBrush + Call("BeginAnimStream", {"#1", "\"st.gif\"", "#8", "#6"}),
                       Call("FinishAnimStream", {"#1"})};
const Kind kTimerKind{Call("SetInterval", {"#1", "$f", "#1"}),
                      Call("ClearInterval", {"#1"})};
const Kind kSampleKind{"  NEWTABLE 1\n  SETTABLE 1 #0 #0\n  SETTABLE 1 #1 #60\n  SETTABLE 1 #2 #0\n"
                       "  SETTABLE 1 #3 #-60\n  SETGLOBAL 1 \"pcm\"\n" +
                           Call("CreateSample", {"#1", "$pcm", "#8000"}),
                       Call("FreeSample", {"#1"})};
const Kind kNothing{};

struct Row {
  const char* command;        // as the player registers it
  std::string call;           // assembler: the call, with "$t" and "$f" for the traps
  Kind kind;                  // what it holds besides the display, its picture and output
  bool layers = false;        // layers on first
  std::vector<std::string> fields = {};  // the table's own keys
  std::string before = "";    // assembler run after the objects are made
  // Called unprotected: the event dispatcher refuses to run inside a
  // protected call, and calls the callbacks protected itself.
  bool dispatch = false;
  // May run no script code at all: the sound library reads nothing while
  // sound is off (no audio device).
  bool soundOff = false;
};

// A picture file ("pic.bmp") and an anim file ("pic.gif") every row may load.
const std::string kFiles = kBrush + Call("SaveBrush", {"#1", "\"pic.bmp\""}) +
                           Call("CreateAnim", {"#1", "#1", "#8", "#6", "#1", "#1"}) +
                           Call("SaveAnim", {"#1", "\"pic.gif\""}) + Call("FreeAnim", {"#1"}) +
                           Call("FreeBrush", {"#1"});

std::vector<Row> Rows() {
  const std::string t = "$t", f = "$f";
  return {
      {"ChangeDisplaySize", Call("ChangeDisplaySize", {"#64", "#48", t}), kNothing},
      {"Circle", Call("Circle", {"#10", "#10", "#5", "#0xFF", t}), kNothing},
      {"CreateBrush", Call("CreateBrush", {"#1", "#8", "#6", "#0xFF", t}), kBrushKind},
      {"CreateDisplay", Call("CreateDisplay", {"#2", t}), kDisplayKind},
      {"CreateLayer", Call("CreateLayer", {"#0", "#0", "#8", "#8", t}), kLayerKind, true},
      {"DebugPrint", Call("DebugPrint", {t}), kNothing},
      {"DebugStr", Call("DebugStr", {t}), kNothing},
      {"DebugVal", Call("DebugVal", {t}), kNothing},
      {"DeleteFile", Call("DeleteFile", {"\"g2.bmp\"", f}), kFileKind},
      {"CopyFile", Call("CopyFile", {"\"g2.bmp\"", "\"g3.bmp\"", "\"\"", f}), kFileKind, false, {},
       Call("CopyFile", {"\"g2.bmp\"", "\"g3.bmp\""})},
      {"DisplayAnimFrame", Call("DisplayAnimFrame", {"#1", "#0", "#0", "#1", t}), kAnimKind},
      {"DisplayAnimFrame with layers", Call("DisplayAnimFrame", {"#1", "#0", "#0", "#1", t}), kAnimKind, true},
      {"DisplayBGPic", Call("DisplayBGPic", {"#2", t}), kPictureKind},
      {"DisplayBrush", Call("DisplayBrush", {"#1", "#0", "#0", t}), kBrushKind},
      {"DisplayBrush with layers", Call("DisplayBrush", {"#1", "#0", "#0", t}), kBrushKind, true},
      {"DisplayBrushFX", Call("DisplayBrushFX", {"#1", "#0", "#0", t}), kBrushKind},
      {"DisplayBrushFX with layers", Call("DisplayBrushFX", {"#1", "#0", "#0", t}), kBrushKind, true},
      {"DisplayTextObject", Call("DisplayTextObject", {"#1", "#0", "#0", t}), kTextKind},
      {"DisplayTextObjectFX", Call("DisplayTextObjectFX", {"#1", "#0", "#0", t}), kTextKind},
      {"DisplayTransitionFX", Call("DisplayTransitionFX", {"#2", t}), kPictureKind},
      {"GrabDesktop", Call("GrabDesktop", {"#1", t}), kBrushKind},
      {"HideLayerFX", Call("HideLayerFX", {"#1", t}), kLayerKind, true},
      {"ShowLayerFX", Call("ShowLayerFX", {"#1", t}), kLayerKind, true, {}, Call("HideLayer", {"#1"})},
      {"RemoveLayerFX", Call("RemoveLayerFX", {"#1", t}), kLayerKind, true},
      {"UndoFX", Call("UndoFX", {"#3", "#1", t}), kBrushKind, true, {}, Call("DisplayBrushFX", {"#1", "#0", "#0"})},
      {"InstallEventHandler", Call("InstallEventHandler", {t}), kNothing, false, {"\"onmouseup\"=$noop"}},
      {"MakeButton", Call("MakeButton", {"#1", "#0", "#0", "#0", "#10", "#10", t}), kNothing, false,
       {"\"onmouseup\"=$noop"}},
      {"MakeButton with layers", Call("MakeButton", {"#1", "#0", "#0", "#0", "#10", "#10", t}), kNothing, true,
       {"\"onmouseup\"=$noop"}},
      {"SetInterval and WaitEvent", Call("WaitEvent", {}), kTimerKind, false, {}, "", true},
      {"LoadAnim", Call("LoadAnim", {"#1", "\"pic.gif\"", t}), kAnimKind},
      {"LoadBGPic", Call("LoadBGPic", {"#2", "\"pic.bmp\"", t}), kPictureKind},
      {"LoadBrush", Call("LoadBrush", {"#1", "\"pic.bmp\"", t}), kBrushKind},
      {"LoadSprite", Call("LoadSprite", {"#1", "\"pic.bmp\"", t}), kSpriteKind},
      {"NPrint", Call("NPrint", {t}), kNothing},
      {"Print", Call("Print", {t}), kNothing},
      {"TextOut", Call("TextOut", {"#0", "#0", "\"Hi\"", t}), kNothing},
      {"ToString", Call("ToString", {t}), kNothing},
      {"OpenFont", Call("OpenFont", {"#1", "\":::default_sans\"", "#12", t}), kFontKind},
      {"SetFont", Call("SetFont", {"\":::default_sans\"", "#12", t}), kFontKind},
      {"PlayAnim", Call("PlayAnim", {"#1", "#0", "#0", t}), kAnimKind},
      {"PlayAnim with layers", Call("PlayAnim", {"#1", "#0", "#0", t}), kAnimKind, true},
      {"PlayAnimDisk", Call("PlayAnimDisk", {"\"pic.gif\"", "#0", "#0", t}), kNothing},
      {"PlayAnimDisk with layers", Call("PlayAnimDisk", {"\"pic.gif\"", "#0", "#0", t}), kNothing, true},
      {"PlaySample", Call("PlaySample", {"#1", t}), kSampleKind, false, {}, "", false, true},
      {"SaveAnim", Call("SaveAnim", {"#1", "\"out.gif\"", "#0", t}), kAnimKind},
      {"SaveBrush", Call("SaveBrush", {"#1", "\"out.bmp\"", "#0", "#0", t}), kBrushKind},
      {"SaveSnapshot", Call("SaveSnapshot", {"\"snap.bmp\"", "#0", "#0", t}), kNothing},
      {"SetDisplayAttributes", Call("SetDisplayAttributes", {t}), kNothing},
      {"SetFileAttributes", Call("SetFileAttributes", {"\"g2.bmp\"", t}), kFileKind},
      {"BeginAnimStream", Call("BeginAnimStream", {"#1", "\"st.gif\"", "#8", "#6", "#0", t}), kStreamKind},
      {"WriteAnimFrame", Call("WriteAnimFrame", {"#1", "#1", t}), kStreamKind},
      {"Box", Call("Box", {"#0", "#0", "#8", "#8", "#0xFF", t}), kNothing},
      {"Ellipse", Call("Ellipse", {"#10", "#10", "#5", "#3", "#0xFF", t}), kNothing},
      {"Line", Call("Line", {"#0", "#0", "#8", "#8", "#0xFF", t}), kNothing},
      {"DisplayBGPicPartFX", Call("DisplayBGPicPartFX", {"#2", "#0", "#0", "#8", "#8", t}), kPictureKind},
      {"MoveAnim", Call("MoveAnim", {"#1", "#0", "#0", "#4", "#4", t}), kAnimKind},
      {"MoveBrush", Call("MoveBrush", {"#1", "#0", "#0", "#4", "#4", t}), kBrushKind},
      {"MoveLayer", Call("MoveLayer", {"#1", "#0", "#0", "#4", "#4", t}), kLayerKind, true},
      {"MoveSprite", Call("MoveSprite", {"#1", "#0", "#0", "#4", "#4", t}), kSpriteKind},
      {"MoveTextObject", Call("MoveTextObject", {"#1", "#0", "#0", "#4", "#4", t}), kTextKind},
      {"Sort", Call("Sort", {"$u", f}), kNothing, false, {}, 
       "  NEWTABLE 1\n  SETTABLE 1 #0 #3\n  SETTABLE 1 #1 #1\n  SETTABLE 1 #2 #2\n  SETGLOBAL 1 \"u\"\n"},
  };
}

// What every trap may do, in the order of the trials: [row] is the row's
// object (freed, made again); the rest acts on display 1 (current), its
// picture 4 and brush 9.
struct Action {
  const char* name;
  std::string (*body)(const Row&);
  std::string before = "";  // run before the command
  int skip = 0;             // reads of the table before the trap acts
};

const std::string kDisplayOptions = "  NEWTABLE 1\n  SETTABLE 1 \"width\" #64\n  SETTABLE 1 \"height\" #48\n";
std::string MakeDisplay(const std::string& number) {
  return kDisplayOptions + "  SETGLOBAL 1 \"dopts\"\n" + Call("CreateDisplay", {number, "$dopts"}) +
         Call("OpenDisplay", {number}) + Call("SelectDisplay", {number});
}

const std::vector<Action>& Actions() {
  static const std::vector<Action> actions = {
      {"free", [](const Row& r) { return r.kind.free; }},
      {"remake", [](const Row& r) { return r.kind.free + r.kind.make; }},
      {"free at the second read", [](const Row& r) { return r.kind.free; }, "", 1},
      {"free picture",
       [](const Row&) { return Call("CreateBGPic", {"#5", "#64", "#48"}) + Call("DisplayBGPic", {"#5"}) +
                               Call("FreeBGPic", {"#4"}); }},
      {"free picture at the second read",
       [](const Row&) { return Call("CreateBGPic", {"#5", "#64", "#48"}) + Call("DisplayBGPic", {"#5"}) +
                               Call("FreeBGPic", {"#4"}); }, "", 1},
      {"select output", [](const Row&) { return Call("SelectBrush", {"#9"}); }},
      {"free output", [](const Row&) { return Call("EndSelect", {}) + Call("FreeBrush", {"#9"}); },
       Call("SelectBrush", {"#9"})},
      {"raise", [](const Row&) { return Call("ExitOnError", {"\"raised\""}); }},
      {"close display", [](const Row&) { return Call("CloseDisplay", {"#1"}); }},
      {"free display", [](const Row&) { return MakeDisplay("#3") + Call("FreeDisplay", {"#1"}); }},
      {"remake display",
       [](const Row&) { return MakeDisplay("#3") + Call("FreeDisplay", {"#1"}) + MakeDisplay("#1"); }},
  };
  return actions;
}

// Before each trial, protected: display 1 there, open and current (made
// again when a trial freed it), nothing selected, picture 4 shown, brush 9,
// layers on for the rows that ask, and the row's objects.
std::string Setup(const Row& row, int trial) {
  const std::string skip = "made" + std::to_string(trial);
  std::string s = Call("ExitOnError", {"#0"}) + Call("SelectDisplay", {"#1"}) +
                  "  GETGLOBAL 0 \"getlasterror\"\n  CALL 0 1 2\n  EQ 1 0 #0\n  JMP " + skip + "\n" +
                  MakeDisplay("#1") + skip + ":\n" + Call("OpenDisplay", {"#1"}) + Call("SelectDisplay", {"#1"}) +
                  Call("FreeDisplay", {"#3"}) + Call("EndSelect", {}) + Call("CreateBGPic", {"#4", "#64", "#48"}) +
                  Call("DisplayBGPic", {"#4"}) + Call("CreateBrush", {"#9", "#8", "#8", "#0x00FF00"});
  if (row.layers) s += Call("EnableLayers", {});
  return s + MakeTraps(row.fields) + row.kind.make + row.before;
}

// The applet of one row: each action in its own protected trial, printing
// "code N" after the command and "trial ACTION N" after the trial; then,
// when the row holds an object of a number, "twice N" for the second of two
// frees of that number (never 0: one object a number). Last, End in the
// trap, unprotected: nothing after it prints.
std::pair<std::string, std::string> RowApplet(const Row& row) {
  std::string main = kTrapGlobals + Call("ExitOnError", {"#0"}) + kFiles + MakeTraps({});
  std::string functions = kTraps + Function("call", row.call + PrintCode("code"));
  int trial = 0;
  for (const Action& a : Actions()) {
    const std::string n = std::to_string(++trial);
    functions += Function("setup" + n, Setup(row, trial) + a.before) +
                 Function("act" + n, Call("DebugPrint", {"\"ran\""}) + a.body(row));
    main += Protected("setup" + n) + PrintCode("setup") + Closure("act" + n, "act") + "  LOADK 0 #" +
            std::to_string(a.skip) + "\n  SETGLOBAL 0 \"skip\"\n" +
            (row.dispatch ? "  GETGLOBAL 0 \"call\"\n  CALL 0 1 1\n" : Protected("call")) +
            PrintCode(std::string("trial ") + a.name);
    if (row.kind.numbered && !row.kind.free.empty()) {
      functions += Function("check" + n, row.kind.free + row.kind.free + PrintCode("twice"));
      main += Protected("check" + n);
    }
  }
  functions += Function("setupend", Setup(row, ++trial)) + Function("actend", Call("DebugPrint", {"\"ran\""}) + Call("End", {}));
  main += Protected("setupend") + Closure("actend", "act") + "  LOADK 0 #0\n  SETGLOBAL 0 \"skip\"\n" + Call("DebugPrint", {"\"end\""}) +
          "  GETGLOBAL 0 \"call\"\n  CALL 0 1 1\n" + Call("DebugPrint", {"\"after end\""});
  // The last call runs unprotected, through a global.
  main.insert(0, Closure("call", "call"));
  return {main, functions};
}

// What a command may end with when script code took away what it uses:
// the not-found error of its object or display, or its refusal of the
// state the script code left (layers off, a brush selected, the display
// closed, an active brush freed).
const std::set<int> kGoneErrors = {1041, 1078, 1081, 1082, 1143, 1149, 1174, 1175, 1176, 1177,
                                   1178, 1194, 1219, 1334, 1341, 1344, 1347, 1369};

// Judges the output of one row's applet; gives what went wrong, or "".
std::string Judge(const std::string& out) {
  std::istringstream lines(out);
  std::string line, problems;
  int trials = 0;
  bool ran = false;
  int code = 0;
  while (std::getline(lines, line)) {
    const size_t space = line.rfind(' ');
    const std::string first = line.substr(0, line.find(' '));
    const int number = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
    if (first == "ran") ran = true;
    else if (first == "setup" && number != 0) problems += "setup failed: " + line + "\n";
    else if (first == "code") code = number;
    else if (first == "twice" && number == 0) problems += "two objects of one number after the trial before\n";
    else if (first == "trial") {
      trials++;
      // An error the trap raised comes back from a command that calls
      // script code as its own.
      const bool raised = line.starts_with("trial raise ");
      if (code != 0 && !kGoneErrors.count(code) && !(raised && code == 1138))
        problems += "wrong error " + std::to_string(code) + " in " + line + "\n";
      if (number != 0 && number != 1138) problems += "trial ended with " + line + "\n";
      if (!ran && code == 0 && number == 0 && line.find("second read") == std::string::npos) problems += "no script code ran in " + line + "\n";
      ran = false, code = 0;
    }
  }
  if (trials != int(Actions().size())) problems += "trials missing\n";
  const size_t end = out.rfind("end\nran\n");
  if (end == std::string::npos || out.find("code", end) != std::string::npos ||
      out.find("after end", end) != std::string::npos)
    problems += "End in the command did not end the program there\n";
  return problems;
}

TEST(ScriptGuard, CommandsSurviveScriptCodeThatFreesWhatTheyHold) {
  ScratchDir dir;
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.command);
    const auto [main, functions] = RowApplet(row);
    const vktest::ProgramRun run = RunApplet(dir, "guard", main, functions);
    EXPECT_EQ(run.ExitCode(), 0) << run.out << run.err;
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
    if (row.soundOff && run.out.find("ran\n") == std::string::npos) continue;
    EXPECT_EQ(Judge(run.out), "") << run.out;
  }
}

// ---- The probe --------------------------------------------------------------

// The commands the player registers, by library, from its command dump.
std::map<std::string, std::vector<std::string>> RegisteredCommands(const ScratchDir& dir) {
  const vktest::ProgramRun run = RunApplet(dir, "dump", "", "", {"-PRIVATE1", dir / "commands.txt"});
  EXPECT_EQ(run.ExitCode(), 0) << run.out << run.err;
  std::map<std::string, std::vector<std::string>> libraries;
  std::istringstream dump(ReadWholeFile(dir / "commands.txt"));
  std::string line, library;
  while (std::getline(dump, line)) {
    if (line.starts_with("::")) library = line.substr(2);
    else if (!line.empty() && !std::isdigit(static_cast<unsigned char>(line[0]))) libraries[library].push_back(line);
  }
  return libraries;
}

// The command a row calls: the first word of its label.
std::string RowCommand(const Row& row) {
  const std::string label = row.command;
  return label.substr(0, label.find(' '));
}

// Calls each of [commands] with a trapped table, then with a trapped
// function, in each of its first seven positions after 1s (an object of
// every kind is there under number 1, layers on), each call protected; a
// trap prints "hit" and the command. Gives the commands that ran script code.
std::set<std::string> Probe(const ScratchDir& dir, const std::vector<std::string>& commands) {
  const std::string objects = kAnimKind.make + kTextKind.make + kPictureKind.make +
                              Call("CreateSprite", {"#1", "#3", "#1"}) + Call("EnableLayers", {}) +
                              Call("DisplayBrush", {"#1", "#0", "#0"});
  std::string main = kTrapGlobals + Call("ExitOnError", {"#0"}) + "  CLOSURE 0 hit\n  SETGLOBAL 0 \"hitfn\"\n" +
                     "  SETGLOBAL 0 \"act\"\n" + MakeTraps({});
  std::string functions = kTraps + Function("hit", Call("DebugPrint", {"\"hit\"", "$probed"}) +
                                                       "  GETGLOBAL 0 \"hitfn\"\n  SETGLOBAL 0 \"act\"\n");
  int n = 0;
  for (const std::string& command : commands) {
    for (int position = 1; position <= 7; position++) {
      for (const char* trap : {"$t", "$f"}) {
        const std::string name = "p" + std::to_string(++n);
        std::vector<std::string> args(size_t(position - 1), "#1");
        args.push_back(trap);
        functions += Function(name, objects + Call(command, args));
        main += "  LOADK 0 \"" + command + "\"\n  SETGLOBAL 0 \"probed\"\n" + Protected(name);
      }
    }
  }
  main += Call("DebugPrint", {"\"done\""});
  const vktest::ProgramRun run = RunApplet(dir, "probe", main, functions);
  EXPECT_EQ(run.ExitCode(), 0) << run.err;
  EXPECT_TRUE(run.out.ends_with("done\n")) << run.out << run.err;
  EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
  std::set<std::string> hits;
  std::istringstream out(run.out);
  std::string word, command;
  while (out >> word)
    if (word == "hit" && out >> command) hits.insert(command);
  return hits;
}

TEST(ScriptGuard, EveryCommandThatRunsScriptCodeHasARow) {
  ScratchDir dir;
  const auto libraries = RegisteredCommands(dir);
  ASSERT_GE(libraries.size(), 18u);
  std::set<std::string> registered, guarded;
  for (const auto& [library, commands] : libraries) registered.insert(commands.begin(), commands.end());
  for (const Row& row : Rows()) {
    guarded.insert(RowCommand(row));
    EXPECT_TRUE(registered.count(RowCommand(row))) << row.command << " is no command the player registers";
  }
  for (const auto& [library, commands] : libraries) {
    SCOPED_TRACE(library);
    for (const std::string& command : Probe(dir, commands))
      EXPECT_TRUE(guarded.count(command)) << command << " runs script code and has no row in Rows()";
  }
}

}  // namespace
