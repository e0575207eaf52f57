// End to end: hostile arguments at the edges of the number range, through
// the real player. Each row is one command called on line 2 of a small
// applet after its setup on line 1; the row either ends with the command's
// own error at that line, or its two results are printed on line 3. Under
// the sanitizer build every run must also be free of reports, which is what
// the extreme coordinates, counts and speeds are here for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "../common/playerrun.h"
#include "../common/scratchdir.h"
#include "engine/opcodes.h"
#include "tools/vkpack/vkpack.h"

namespace {

// A command's global name: the compiler stores names lower-cased.
std::string Lower(std::string name) {
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// One call in assembler: [command] with [args] as constants ("#1", "#nan",
// "\"text\""), a global written "=name" or a table written "{key=#value}"
// (or "{a=#1,b=#2}"), its first [results] results from register 0 on.
std::string Call(const std::string& command, const std::vector<std::string>& args, int results = 0) {
  std::string s = "  GETGLOBAL 0 \"" + Lower(command) + "\"\n";
  int r = 1;
  for (const std::string& a : args) {
    if (a.front() == '=') {
      s += "  GETGLOBAL " + std::to_string(r) + " \"" + a.substr(1) + "\"\n";
    } else if (a.front() == '{') {
      s += "  NEWTABLE " + std::to_string(r) + "\n";
      for (size_t from = 1; from < a.size();) {
        const size_t eq = a.find('=', from), end = std::min(a.find(',', from), a.size() - 1);
        s += "  SETTABLE " + std::to_string(r) + " \"" + a.substr(from, eq - from) + "\" " +
             a.substr(eq + 1, end - eq - 1) + "\n";
        from = end + 1;
      }
    } else {
      s += "  LOADK " + std::to_string(r) + " " + a + "\n";
    }
    r++;
  }
  return s + "  CALL 0 " + std::to_string(r) + " " + std::to_string(results + 1) + "\n";
}

struct HostileCall {
  const char* what;
  std::string setup;                // assembler run on line 1
  std::string command;              // called on line 2
  std::vector<std::string> args;
  std::string expect;               // "result A B" printed on line 3, or the error of line 2
};

const std::string kBrush = Call("CreateBrush", {"#1", "#8", "#6", "#0xFF0000"});
const std::string kAnim = kBrush + Call("CreateAnim", {"#1", "#1", "#8", "#6", "#1", "#1"});
const std::string kLayers = Call("EnableLayers", {}) + kBrush + Call("DisplayBrush", {"#1", "#0", "#0"});
const std::string kText = Call("CreateTextObject", {"#1", "\"Hi\""});
const std::string kSprite = kBrush + Call("CreateSprite", {"#1", "#3", "#1"});
const std::string kFar = "#2147483647", kNear = "#-2147483648";
const std::string kOutOfMemory = "hostile:2: Out of memory!\n";

std::vector<HostileCall> Rows() {
  // A table whose key 2^31 follows the largest 32-bit index.
  const std::string farTable = "  NEWTABLE 9\n  SETTABLE 9 #2147483648 \"far\"\n  SETGLOBAL 9 \"t\"\n";
  // The text of 65536 zeros, and forty tables each holding the one before
  // it twice: results of gigabytes from arguments of kilobytes.
  const std::string zeros = Call("PadNum", {"#0", "#65536"}, 1) + "  SETGLOBAL 0 \"s\"\n";
  std::string nested = "  NEWTABLE 9\n";
  for (int i = 0; i < 40; i++) nested += "  NEWTABLE 8\n  SETTABLE 8 #1 9\n  SETTABLE 8 #2 9\n  MOVE 9 8\n";
  nested += "  SETGLOBAL 9 \"t\"\n";
  std::vector<HostileCall> rows = {
      {"IPairs past the largest index", farTable, "IPairs", {"=t", kFar}, "result 2147483648 far\n"},
      {"PadNum of two gigabytes", "", "PadNum", {"#1", kFar}, kOutOfMemory},
      {"PadNum within the cap", "", "PadNum", {"#42", "#5"}, "result 00042 Nil\n"},
      {"AllocMem of two gigabytes", "", "AllocMem", {"#1", kFar}, kOutOfMemory},
      {"ReplaceStr of every zero of 65536 by all of them", zeros, "ReplaceStr", {"=s", "\"0\"", "=s"}, kOutOfMemory},
      {"ReplaceStr of the last zero by all of them", zeros, "ReplaceStr", {"=s", "\"0\"", "\"x\"", "#1", "#65535"},
       "result " + std::string(65535, '0') + "x Nil\n"},
      {"CopyTable of 2^40 copies", nested, "CopyTable", {"=t"}, kOutOfMemory},
      {"DisplayAnimFrame of the smallest frame", kAnim, "DisplayAnimFrame", {"#1", "#0", "#0", kNear},
       "hostile:2: Specified animation frame is out of range!\n"},
      {"DisplayAnimFrame of frame NaN", kAnim, "DisplayAnimFrame", {"#1", "#0", "#0", "#nan"},
       "hostile:2: Specified animation frame is out of range!\n"},
      {"ModifyAnimFrames by ten million", kAnim, "ModifyAnimFrames", {"#1", "#10000000"}, kOutOfMemory},
      {"ModifyAnimFrames by the largest count", kAnim, "ModifyAnimFrames", {"#1", kFar}, kOutOfMemory},
      {"ModifyAnimFrames by two", kAnim, "ModifyAnimFrames", {"#1", "#2"}, "result Nil Nil\n"},
      {"CreateLayer of ten million frames", Call("EnableLayers", {}), "CreateLayer",
       {"#0", "#0", "#8", "#8", "{frames=#10000000}"}, kOutOfMemory},
      {"MoveBrush across the whole range", kBrush, "MoveBrush", {"#1", kNear, kNear, kFar, kFar, kFar},
       "result Nil Nil\n"},
      {"MoveBrush bouncing at the largest speed", kBrush, "MoveBrush", {"#1", "#0", "#0", kFar, "#0", kFar, "#1"},
       "result Nil Nil\n"},
      {"MoveBrush damped at the largest speed", kBrush, "MoveBrush", {"#1", kFar, "#0", kNear, "#0", kFar, "#3"},
       "result Nil Nil\n"},
      {"MoveBrush along a sine at the largest speed", kBrush, "MoveBrush", {"#1", kNear, "#0", kFar, "#0", kFar, "#4"},
       "result Nil Nil\n"},
      {"MoveBrush along a curve at the largest speed", kBrush, "MoveBrush",
       {"#1", kNear, "#0", kFar, "#0", kFar, "#6"}, "result Nil Nil\n"},
      {"MoveBrush smoothed at the largest speed", kBrush, "MoveBrush", {"#1", kNear, kFar, kFar, kNear, kFar, "#2"},
       "result Nil Nil\n"},
      {"MoveAnim across the whole range", kAnim, "MoveAnim", {"#1", kNear, "#0", kFar, "#0", kFar}, "result Nil Nil\n"},
      {"MoveTextObject across the whole range", kText, "MoveTextObject", {"#1", "#0", kNear, "#0", kFar, kFar},
       "result Nil Nil\n"},
      {"MoveSprite across the whole range", kSprite, "MoveSprite", {"#1", kFar, kFar, kNear, kNear, kFar},
       "result Nil Nil\n"},
      {"MovePointer at the far end", "", "MovePointer", {kFar, kFar}, "result Nil Nil\n"},
      {"MoveLayer across the whole range", kLayers, "MoveLayer", {"#1", kNear, "#0", kFar, "#0", kFar},
       "result Nil Nil\n"},
  };
  // The scroll and push effects move the object from outside its place.
  for (int type = 47; type <= 54; type++) {
    const std::string t = "#" + std::to_string(type);
    rows.push_back({"DisplayBrushFX at the left end", kBrush, "DisplayBrushFX", {"#1", kNear, kNear, t, kFar},
                    "result Nil Nil\n"});
    rows.push_back({"DisplayBrushFX at the right end with layers", kLayers, "DisplayBrushFX",
                    {"#1", kFar, kFar, t, kFar}, "result Nil Nil\n"});
    rows.push_back({"DisplayTextObjectFX at the right end with layers", Call("EnableLayers", {}) + kText,
                    "DisplayTextObjectFX", {"#1", kFar, kFar, t, kFar}, "result Nil Nil\n"});
  }
  return rows;
}

TEST(HostileCalls, EndWithTheCommandsOwnErrorOrResult) {
  ScratchDir dir;
  for (const HostileCall& row : Rows()) {
    SCOPED_TRACE(std::string(row.what) + ": " + row.command);
    const std::string listing = ".source \"@hostile\"\n.line 1\n" + row.setup + ".line 2\n" +
                                Call(row.command, row.args, 2) +
                                ".line 3\n  GETGLOBAL 3 \"debugprint\"\n  LOADK 4 \"result\"\n"
                                "  MOVE 5 0\n  MOVE 6 1\n  CALL 3 4 1\n  RETURN 0 1\n";
    vkpack::WriteFile(dir / "hostile.vkasm", vkpack::Bytes(listing.begin(), listing.end()));
    const std::string manifest =
        "bytecode hostile.vkasm\npreload display 1 width=64 height=48 color=0x203040\n"
        "lines 1 100 0 hostile @hostile\n";
    vkpack::WriteFile(dir / "hostile.vka", vkpack::BuildApplet(vkpack::ParseManifest(manifest, "h.manifest", dir.path())));
    const vktest::ProgramRun run =
        vktest::RunProgram({VK_BINARY_DIR "/vellumark", dir / "hostile.vka", "-DEBUGDEVICE", "stdout", "-QUIET"},
                           dir.path(), 120);
    const bool error = row.expect.rfind("hostile:", 0) == 0;
    EXPECT_EQ(run.ExitCode(), error ? 1 : 0) << run.err;
    EXPECT_EQ(run.out, row.expect) << run.err;
    EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
  }
}

// One value printed after a row's call: the first result of [command]
// with [args] (constants, as Call takes them).
struct Probe {
  std::string command;
  std::vector<std::string> args;
};

// One attribute printed after a row's call: GetAttribute(type, id, attribute).
struct Attribute {
  int32_t type, id, attribute;
};

// Runs an applet with ExitOnError off whose line 1 is [setup] and line 2
// [call], and whose line 3 prints "after", the last error and [printed];
// gives what the player printed. [functions] are the listings of the
// functions the main chunk makes.
std::string PrintAfter(const std::string& setup, const std::string& call, const std::vector<Probe>& printed,
                       const std::string& functions = "") {
  ScratchDir dir;
  std::string line3 =
      ".line 3\n  GETGLOBAL 0 \"debugprint\"\n  LOADK 1 \"after\"\n  GETGLOBAL 2 \"getlasterror\"\n  CALL 2 1 2\n";
  int r = 3;
  for (const Probe& p : printed) {
    line3 += "  GETGLOBAL " + std::to_string(r) + " \"" + Lower(p.command) + "\"\n";
    for (size_t k = 0; k < p.args.size(); k++)
      line3 += "  LOADK " + std::to_string(r + 1 + int(k)) + " " + p.args[k] + "\n";
    line3 += "  CALL " + std::to_string(r) + " " + std::to_string(p.args.size() + 1) + " 2\n";
    r++;
  }
  const std::string listing =
      ".source \"@hostile\"\n.line 1\n  GETGLOBAL 0 \"exitonerror\"\n  LOADBOOL 1 0 0\n  CALL 0 2 1\n" + setup +
      ".line 2\n" + call + line3 + "  CALL 0 " + std::to_string(r) + " 1\n  RETURN 0 1\n" + functions;
  vkpack::WriteFile(dir / "hostile.vkasm", vkpack::Bytes(listing.begin(), listing.end()));
  const std::string manifest =
      "bytecode hostile.vkasm\npreload display 1 width=64 height=48 color=0x203040\n"
      "lines 1 100 0 hostile @hostile\n";
  vkpack::WriteFile(dir / "hostile.vka",
                    vkpack::BuildApplet(vkpack::ParseManifest(manifest, "h.manifest", dir.path())));
  // The largest rows read half a million tables: under the sanitizer build
  // on a busy machine they take minutes, not a hang.
  const vktest::ProgramRun run = vktest::RunProgram(
      {VK_BINARY_DIR "/vellumark", dir / "hostile.vka", "-DEBUGDEVICE", "stdout", "-QUIET"}, dir.path(), 400,
      dir.path());
  EXPECT_EQ(run.ExitCode(), 0) << run.err;
  EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
  return run.out;
}

// The GetAttribute calls that print [attributes].
std::vector<Probe> Probes(const std::vector<Attribute>& attributes) {
  std::vector<Probe> probes;
  for (const Attribute& a : attributes)
    probes.push_back({"GetAttribute", {"#" + std::to_string(a.type), "#" + std::to_string(a.id),
                                       "#" + std::to_string(a.attribute)}});
  return probes;
}

// One row of the tables below: line 1 [setup] (after ExitOnError(False)),
// line 2 [call], and what line 3 prints after "after" and the error.
struct WeighedCall {
  const char* what;
  std::string setup;
  std::string call;
  std::vector<Probe> printed;
  std::string expect;
};

// The commands that make a copy of every frame weigh all the copies against
// the request cap before they make the first: a row's command, on line 2 of
// an applet with ExitOnError off, ends with 1000, and line 3 prints the
// error, how many objects of the row's type there are and the width and
// frame count of number 1, made small on line 1, which is left as it was.
// Each command asks for somewhat more than the cap (1 GB): eleven frames
// of 4096 x 4096, or 4194304 one-pixel frames, each with its records, or
// new frames beside the copy of the anim that a layer showing it keeps,
// each part under the cap.
struct WeighedCopy {
  const char* what;
  std::string setup;    // line 1, after ExitOnError(False)
  std::string command;  // called on line 2
  std::vector<std::string> args;
  int32_t type;         // the type of number 1
  std::string expect;   // printed on line 3
};

TEST(HostileCalls, CopiesOfEveryFrameAreWeighedBeforeTheFirst) {
  const std::string brush = Call("CreateBrush", {"#1", "#2048", "#2048", "#0x00FF00"});
  const std::string file = Call("SaveBrush", {"#1", "\"grid.bmp\""});
  const std::string grid = "{width=#1,height=#1,frames=#4194304,fpr=#2048}";
  const std::string sprite = Call("CreateSprite", {"#1", "#3", "#1"});
  const std::string anim = Call("CreateAnim", {"#1", "#1", "#2048", "#2048", "#1", "#1"});
  // Anim 1 of one frame of 2048 x 2048 (weighed 25 MB) shown by layer 1: a
  // command that changes it copies it for the layer first.
  const std::string shown =
      Call("EnableLayers", {}) + brush + anim + Call("DisplayAnimFrame", {"#1", "#0", "#0", "#1"});
  const int32_t kSprite = 32, kAnim = 4;
  const WeighedCopy rows[] = {
      {"ScaleSprite of eleven frames",
       Call("CreateBrush", {"#1", "#88", "#8", "#0xFF0000"}) +
           Call("CreateSprite", {"#1", "#3", "#1", "#8", "#8", "#11", "#11"}),
       "ScaleSprite", {"#1", "#4096", "#4096"}, kSprite, "after 1000 1 8 11\n"},
      {"CreateSprite of a brush cut into one-pixel frames", brush + sprite, "CreateSprite",
       {"#1", "#3", "#1", "#1", "#1", "#4194304", "#2048"}, kSprite, "after 1000 1 2048 1\n"},
      {"LoadSprite of a picture cut into one-pixel frames", brush + file + sprite, "LoadSprite",
       {"#1", "\"grid.bmp\"", grid}, kSprite, "after 1000 1 2048 1\n"},
      {"CreateAnim of a brush cut into one-pixel frames", brush + anim, "CreateAnim",
       {"#1", "#1", "#1", "#1", "#4194304", "#2048"}, kAnim, "after 1000 1 2048 1\n"},
      {"LoadAnim of a picture cut into one-pixel frames", brush + file + anim, "LoadAnim",
       {"#2", "\"grid.bmp\"", grid}, kAnim, "after 1000 1 2048 1\n"},
      {"ModifyAnimFrames adding 42 frames beside the copy a layer keeps", shown, "ModifyAnimFrames", {"#1", "#42"},
       kAnim, "after 1000 1 2048 1\n"},
      {"ScaleAnim to 13300 x 13300 beside the copy a layer keeps", shown, "ScaleAnim", {"#1", "#13300", "#13300"},
       kAnim, "after 1000 1 2048 1\n"},
      {"ModifyLayerFrames adding 42 frames beside the layer's own copy", shown, "ModifyLayerFrames", {"#1", "#42"},
       kAnim, "after 1000 1 2048 1\n"},
  };
  for (const WeighedCopy& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(PrintAfter(row.setup, Call(row.command, row.args),
                         Probes({{row.type, 0, 60}, {row.type, 1, 0}, {row.type, 1, 11}})),
              row.expect);
  }
}

// Every command that makes or scales a picture weighs it, and a command of
// several pairs the pictures of all of them together, against the request
// cap before its first change: a row's command on line 2 ends with 1000 and
// the objects made small on line 1 are as they were. Each row asks for
// somewhat more than the cap (1 GB, a picture weighed with six bytes a pixel
// for its bitmap, mask and alpha plane): one picture of 13400 x 13400, or
// eleven layers of 16 x 16 each shown at 4096 x 4096, or a picture of
// 13300 x 13300 beside the copy a layer keeps of the brush scaled to it,
// each alone under.
TEST(HostileCalls, NewPicturesAreWeighedBeforeTheFirstChange) {
  const int32_t kBGPic = 1, kBrush = 3, kTextObject = 8, kLayer = 22, kCount = 60, kWidth = 0, kHeight = 1,
                kRawWidth = 67;
  const std::string brush = Call("CreateBrush", {"#1", "#16", "#16", "#0xFF0000"});
  std::string layers = Call("EnableLayers", {}) + brush;
  std::vector<std::string> pairs;
  for (int i = 1; i <= 11; i++) {
    layers += Call("DisplayBrush", {"#1", "#" + std::to_string(i), "#0"});
    pairs.push_back("#" + std::to_string(i));
    pairs.push_back("{width=#4096,height=#4096}");
  }
  const std::string bgpic = Call("CreateBGPic", {"#2", "#16", "#16", "#0x00FF00"});
  const std::vector<Probe> brushShown = Probes({{kBrush, 0, kCount}, {kBrush, 1, kWidth}, {kBrush, 1, kHeight}});
  const std::vector<Probe> layersShown = Probes({{kLayer, 1, kRawWidth}, {kLayer, 11, kRawWidth}});
  const std::vector<Probe> bgpicShown = Probes({{kBGPic, 2, kWidth}, {kBGPic, 2, kHeight}});
  const WeighedCall rows[] = {
      {"SetLayerStyle of eleven pairs, each a 16 x 16 layer at 4096 x 4096", layers, Call("SetLayerStyle", pairs),
       layersShown, "after 1000 16 16\n"},
      {"ScaleLayer of one layer", layers, Call("ScaleLayer", {"#1", "#13400", "#13400"}), layersShown,
       "after 1000 16 16\n"},
      {"TransformLayer of one layer", layers, Call("TransformLayer", {"#11", "#838", "#0", "#0", "#838"}),
       layersShown, "after 1000 16 16\n"},
      {"ScaleBrush", brush, Call("ScaleBrush", {"#1", "#13400", "#13400"}), brushShown, "after 1000 1 16 16\n"},
      {"ScaleBrush to 13300 x 13300 of a brush of 2048 x 2048 a layer shows, beside the copy the layer keeps",
       Call("EnableLayers", {}) + Call("CreateBrush", {"#1", "#2048", "#2048", "#0xFF0000"}) +
           Call("DisplayBrush", {"#1", "#0", "#0"}),
       Call("ScaleBrush", {"#1", "#13300", "#13300"}), brushShown, "after 1000 1 2048 2048\n"},
      {"TransformBrush", brush, Call("TransformBrush", {"#1", "#838", "#0", "#0", "#838"}), brushShown,
       "after 1000 1 16 16\n"},
      {"RotateBrush with a scale", brush, Call("RotateBrush", {"#1", "#45", "#600", "#600"}), brushShown,
       "after 1000 1 16 16\n"},
      {"CreateBrush over a brush of that number", brush, Call("CreateBrush", {"#1", "#13400", "#13400"}),
       brushShown, "after 1000 1 16 16\n"},
      {"CreateBGPic over a picture of that number", bgpic, Call("CreateBGPic", {"#2", "#13400", "#13400"}),
       bgpicShown, "after 1000 16 16\n"},
      {"ScaleBGPic", bgpic, Call("ScaleBGPic", {"#2", "#13400", "#13400"}),
       bgpicShown, "after 1000 16 16\n"},
      {"ScaleTextObject", Call("CreateTextObject", {"#1", "\"Hi\""}),
       Call("ScaleTextObject", {"#1", "#13400", "#13400"}), Probes({{kTextObject, 1, kWidth}}), "after 1000 16\n"},
  };
  for (const WeighedCall& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(PrintAfter(row.setup, row.call, row.printed), row.expect);
  }
}

// The sizes a command reads as a script gives them (numeric strings as
// numbers), the pictures it draws anew, the on-screen pictures of a
// layer-scaled display and a display's own buffers, the strings read from a
// file, the masks of a turned layer's clip region, the frames cut from a
// picture read and a texture's copy are all weighed, summed, before the
// command's first change:
// a row's call on line 2 ends with 1000 and what line 3 prints is as line 1
// left it. Each row asks for somewhat more than the cap (1 GB), in parts
// each well under it (a string read is weighed twice: the bytes read and the
// script's copy); the files are sparse, so they take no disk.
TEST(HostileCalls, EverySizeOfOneCommandIsWeighedBeforeTheFirstChange) {
  const std::string kLayer = "#22", kDisplay = "#21", kRawWidth = "#67", kWidth = "#0", kHeight = "#1",
                    kScaleMode = "#43", kScaleWidth = "#44";
  auto attribute = [](const std::string& type, int id, const std::string& which) {
    return Probe{"GetAttribute", {type, "#" + std::to_string(id), which}};
  };
  // [count] layers of a 16 x 16 brush, or of 8 x 8 boxes, side by side.
  auto brushLayers = [](int count) {
    std::string s = Call("EnableLayers", {}) + Call("CreateBrush", {"#1", "#16", "#16", "#0xFF0000"});
    for (int i = 1; i <= count; i++) s += Call("DisplayBrush", {"#1", "#" + std::to_string(i), "#0"});
    return s;
  };
  std::string boxes = Call("EnableLayers", {});
  for (int i = 1; i <= 11; i++) boxes += Call("Box", {"#" + std::to_string(i), "#0", "#8", "#8", "#0xFF0000"});
  // One table given to the first [count] layers.
  auto pairs = [](int count, const std::string& table) {
    std::vector<std::string> args;
    for (int i = 1; i <= count; i++) args.push_back("#" + std::to_string(i)), args.push_back(table);
    return Call("SetLayerStyle", args);
  };
  const std::string stringMatrix =
      "  NEWTABLE 9\n  NEWTABLE 8\n  SETTABLE 8 #0 \"256\"\n  SETTABLE 8 #1 #0\n  SETTABLE 8 #2 #0\n"
      "  SETTABLE 8 #3 \"256\"\n  SETTABLE 9 \"transform\" 8\n  SETGLOBAL 9 \"t\"\n";
  const std::string layerScaled = Call("SetDisplayAttributes", {"{scalemode=#2,scalewidth=#512,scaleheight=#384}"});
  // A file of 600,000,000 zeros and no line feed, opened as file 1.
  ScratchDir files;
  const std::string zeros = files / "zeros.bin";
  { std::ofstream(zeros, std::ios::binary); }
  std::filesystem::resize_file(zeros, 600000000);
  const std::string opened = Call("OpenFile", {"#1", "\"" + zeros + "\""});
  // A table record of two strings of 300,000,000 zeros each (keys 1 and 2),
  // opened as file 2: each string alone is well under the cap.
  const std::string table = files / "table.bin";
  {
    constexpr uint64_t kString = 300000000;
    const std::string head = std::string("VKT0\x02\x3F\xF0", 7) + std::string(6, '\0') + "\x03\x11\xE1\xA3" +
                             std::string(1, '\0');
    const std::string second = std::string("\x02\x40", 2) + std::string(7, '\0') + "\x03\x11\xE1\xA3" +
                               std::string(1, '\0');
    std::ofstream(table, std::ios::binary) << head;
    std::filesystem::resize_file(table, head.size() + kString);
    std::ofstream(table, std::ios::binary | std::ios::app) << second;
    std::filesystem::resize_file(table, head.size() + 2 * kString + second.size() + 1);
  }
  const std::string tableOpened = Call("OpenFile", {"#2", "\"" + table + "\""});
  // A square picture of [side] x [side] (24 bits, all black), sparse.
  auto bmp = [&files](const std::string& name, uint32_t side) {
    const std::string path = files / name;
    const uint32_t image = side * side * 3;
    std::string header = "BM";
    auto le = [&header](uint32_t v, int bytes) {
      for (int k = 0; k < bytes; k++) header += char(v >> (8 * k) & 0xFF);
    };
    le(54 + image, 4), le(0, 4), le(54, 4), le(40, 4), le(side, 4), le(side, 4), le(1, 2), le(24, 2), le(0, 4);
    le(image, 4), le(2835, 4), le(2835, 4), le(0, 4), le(0, 4);
    std::ofstream(path, std::ios::binary) << header;
    std::filesystem::resize_file(path, 54 + image);
    return path;
  };
  // A picture of 10400 x 10400: its decoded pixels and the brush made of
  // them are each under the cap, not together.
  const std::string picture = bmp("large.bmp", 10400);
  // Pictures of 8400 x 8400, a BMP and a PNG (one-bit grey, all black): the
  // picture with its decoded pixels (10 bytes a pixel) is under the cap, and
  // so is a frame of its size, but not both.
  const std::string framed = bmp("framed.bmp", 8400);
  const std::string png = files / "framed.png";
  {
    constexpr uint32_t kSide = 8400, kRow = kSide / 8 + 1;
    auto be = [](std::string& to, uint32_t v) {
      for (int k = 3; k >= 0; k--) to += char(v >> (8 * k) & 0xFF);
    };
    std::string bytes = "\x89PNG\r\n\x1a\n";
    auto chunk = [&](const char* type, const std::string& data) {
      const std::string body = type + data;
      be(bytes, uint32_t(data.size()));
      bytes += body;
      be(bytes, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    };
    std::string head;
    be(head, kSide), be(head, kSide);
    head += std::string("\x01\x00\x00\x00\x00", 5);
    const std::string rows(size_t(kSide) * (kRow + 1), '\0');
    uLongf packed = compressBound(uLong(rows.size()));
    std::string data(packed, '\0');
    compress2(reinterpret_cast<Bytef*>(data.data()), &packed, reinterpret_cast<const Bytef*>(rows.data()),
              uLong(rows.size()), 9);
    data.resize(packed);
    chunk("IHDR", head), chunk("IDAT", data), chunk("IEND", "");
    std::ofstream(png, std::ios::binary) << bytes;
  }
  // A layer of 16 x 16 on a display of 640 x 480, shown through a box clip
  // region of the whole display: turned by 45 degrees at a scale of 116, the
  // region's one-bit mask of its turned box is just under the cap, and over
  // it with the layer's picture.
  const std::string clipped = Call("ChangeDisplaySize", {"#640", "#480"}) + Call("EnableLayers", {}) +
                              Call("CreateBrush", {"#1", "#16", "#16", "#0xFF0000"}) +
                              Call("CreateClipRegion", {"#1", "#14", "#0", "#0", "#640", "#480"}) +
                              Call("SetClipRegion", {"#1"}) + Call("DisplayBrush", {"#1", "#0", "#0"});
  // A brush of 2048 x 2048 (weighed 25 MB) and what it is made a texture of.
  const std::string texture = Call("CreateBrush", {"#1", "#2048", "#2048", "#0x00FF00"});
  // A text of 8,000,000 carriage returns as "s", and a text layer or a text
  // object of "Hi": each return breaks a run, and the run records laid out
  // for them pass the cap though the text is well under it.
  const std::string returns = Call("PadNum", {"#0", "#8000000"}, 1) + "  SETGLOBAL 0 \"s\"\n" +
                              Call("ReplaceStr", {"=s", "\"0\"", "\"\\r\""}, 1) + "  SETGLOBAL 0 \"s\"\n";
  const std::string textLayer = Call("EnableLayers", {}) + Call("TextOut", {"#0", "#0", "\"Hi\""});
  const std::vector<Probe> textLayers = {attribute(kLayer, 1, "#6"), attribute(kLayer, 1, kWidth)};
  const std::vector<Probe> cursor = {attribute(kDisplay, 0, "#21"), attribute(kDisplay, 0, "#22")};
  const std::vector<Probe> layers11 = {attribute(kLayer, 1, kRawWidth), attribute(kLayer, 11, kRawWidth)};
  const std::vector<Probe> layers20 = {attribute(kLayer, 1, kRawWidth), attribute(kLayer, 20, kRawWidth)};
  const WeighedCall rows[] = {
      {"SetLayerStyle of eleven layers scaled by numeric strings", brushLayers(11),
       pairs(11, "{scalex=\"256\",scaley=\"256\"}"), layers11, "after 1000 16 16\n"},
      {"SetLayerStyle of eleven layers given a matrix of numeric strings", brushLayers(11) + stringMatrix,
       pairs(11, "=t"), layers11, "after 1000 16 16\n"},
      {"SetLayerStyle of eleven box layers given a size of 4096 x 4096", boxes,
       pairs(11, "{sizex=#4096,sizey=#4096}"), layers11, "after 1000 8 8\n"},
      {"SetLayerStyle of twenty layers on a display scaled by 8", brushLayers(20) + layerScaled,
       pairs(20, "{scalex=#24,scaley=#24}"), layers20, "after 1000 128 128\n"},
      {"SetDisplayAttributes turning layer scaling by 80 on over ninety layers", brushLayers(90),
       Call("SetDisplayAttributes", {"{scalemode=#2,scalewidth=#5120,scaleheight=#3840}"}),
       {attribute(kDisplay, 0, kScaleMode), attribute(kDisplay, 0, kScaleWidth)}, "after 1000 0 64\n"},
      {"ChangeDisplaySize to 8800 x 8800", "", Call("ChangeDisplaySize", {"#8800", "#8800"}),
       {attribute(kDisplay, 0, kWidth), attribute(kDisplay, 0, kHeight)}, "after 1000 64 48\n"},
      {"ReadString of 600,000,000 bytes", opened, Call("ReadString", {"#1", "#600000000"}), {{"FilePos", {"#1"}}},
       "after 1000 0\n"},
      {"ReadLine of a line of 600,000,000 bytes", opened, Call("ReadLine", {"#1"}), {{"FilePos", {"#1"}}},
       "after 1000 0\n"},
      {"ReadTable of two strings of 300,000,000 bytes", tableOpened, Call("ReadTable", {"#2"}),
       {{"FilePos", {"#2"}}}, "after 1000 0\n"},
      {"LoadBrush of a picture of 10400 x 10400", "", Call("LoadBrush", {"#1", "\"" + picture + "\""}),
       {{"GetAttribute", {"#3", "#0", "#60"}}}, "after 1000 0\n"},
      {"TextOut of 8,000,000 returns as a layer", returns + textLayer, Call("TextOut", {"#0", "#0", "=s"}),
       textLayers, "after 1000 1 16\n"},
      {"TextOut of 8,000,000 returns drawn", returns, Call("TextOut", {"#0", "#0", "=s"}), {}, "after 1000\n"},
      {"Print of 8,000,000 returns as a layer", returns + textLayer, Call("Print", {"=s"}), textLayers,
       "after 1000 1 16\n"},
      {"NPrint of 8,000,000 returns", returns + Call("Locate", {"#5", "#7"}), Call("NPrint", {"=s"}), cursor,
       "after 1000 5 7\n"},
      {"CreateTextObject of 8,000,000 returns over an object of that number",
       returns + Call("CreateTextObject", {"#1", "\"Hi\""}), Call("CreateTextObject", {"#1", "=s"}),
       {attribute("#8", 1, kWidth)}, "after 1000 16\n"},
      {"SetLayerStyle giving a text layer 8,000,000 returns", returns + textLayer,
       "  GETGLOBAL 9 \"s\"\n" + Call("SetLayerStyle", {"#1", "{text=9}"}), textLayers, "after 1000 1 16\n"},
      {"Box of 13400 x 13400 drawn as a layer", Call("EnableLayers", {}),
       Call("Box", {"#0", "#0", "#13400", "#13400", "#0xFF0000"}), {}, "after 1000\n"},
      {"SetLayerStyle turning a clipped layer by 45 degrees at a scale of 116", clipped,
       Call("SetLayerStyle", {"#1", "{rotate=#45,scalex=#116,scaley=#116}"}), {attribute(kLayer, 1, kRawWidth)},
       "after 1000 16\n"},
      {"LoadSprite of a BMP of 8400 x 8400 made one frame", "", Call("LoadSprite", {"#1", "\"" + framed + "\""}),
       {{"GetAttribute", {"#32", "#0", "#60"}}}, "after 1000 0\n"},
      {"LoadSprite of a PNG of 8400 x 8400 made one frame", "", Call("LoadSprite", {"#1", "\"" + png + "\""}),
       {{"GetAttribute", {"#32", "#0", "#60"}}}, "after 1000 0\n"},
      {"LoadSprite of a BMP of 8400 x 8400 cut into a frame of 8000 x 8000", "",
       Call("LoadSprite", {"#1", "\"" + framed + "\"", "{width=#8000,height=#8000,frames=#1}"}),
       {{"GetAttribute", {"#32", "#0", "#60"}}}, "after 1000 0\n"},
      {"LoadAnim of a PNG of 8400 x 8400 cut into a frame of 8000 x 8000", "",
       Call("LoadAnim", {"#1", "\"" + png + "\"", "{width=#8000,height=#8000,frames=#1}"}),
       {{"GetAttribute", {"#4", "#0", "#60"}}}, "after 1000 0\n"},
      {"CreateTexturedBGPic of 13300 x 13300 with a copy of its texture", texture,
       Call("CreateTexturedBGPic", {"#2", "#1", "#13300", "#13300"}), {{"GetAttribute", {"#1", "#0", "#60"}}},
       "after 1000 1\n"},
  };
  for (const WeighedCall& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(PrintAfter(row.setup, row.call, row.printed), row.expect);
  }
}

// [head], then [hole] bytes of zeros that take no disk, then [tail], as the
// file [path].
void WriteSparse(const std::string& path, const std::string& head, uint64_t hole, const std::string& tail) {
  std::ofstream(path, std::ios::binary) << head;
  std::filesystem::resize_file(path, head.size() + hole);
  std::ofstream(path, std::ios::binary | std::ios::app) << tail;
}

// [v] as [bytes] bytes, least significant first ([bigEndian] false) or last.
std::string Word(uint64_t v, int bytes, bool bigEndian) {
  std::string s;
  for (int k = 0; k < bytes; k++) s += char(v >> (8 * (bigEndian ? bytes - 1 - k : k)) & 0xFF);
  return s;
}

// What a command builds from what it reads or is given (the tables and
// pairs of a table record, the prototypes and constants of a function, a
// joined, inserted, padded or replaced string with the buffer it is built
// in, the frames of a sample, a module) is weighed, summed with what it
// reads, before its first change: a row's call on line 2 ends with 1000 at
// once and what line 3 prints is as line 1 left it (a sample, music or
// block of the number asked for is still there). Each row asks for
// somewhat more than the cap (1 GB) from files that are sparse, or from
// strings well under it.
TEST(HostileCalls, WhatACommandBuildsIsWeighedBeforeTheFirstChange) {
  // The sound rows need the audio output open, which headless is SDL's dummy.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::string kSample = "#2", kMusic = "#33", kMemory = "#39", kCount = "#60";
  ScratchDir files;
  // A table record of 500,000 empty tables (each weighed as a table and a
  // pair), then a string of 500,000,000 bytes, alone under the cap.
  const std::string table = files / "tables.bin";
  {
    std::string head = "VKT0";
    for (int i = 0; i < 500000; i++) head += std::string("\x03\0\0\0\0\x04\0", 7);
    head += std::string("\x02\x3F\xF0", 3) + std::string(6, '\0') + "\x03" + Word(500000000, 4, true);
    WriteSparse(table, head, 500000000, std::string(1, '\0'));
  }
  // A raw function record of 32,000,000 nil constants: 32 MB read, each
  // constant a value and its copy in the translated code.
  const std::string function = files / "function.bin";
  {
    constexpr uint32_t kConstants = 32000000;
    std::string code = std::string("\x1BVKB\x01\x04\x04\x04\x06\x08\x09\x09\x08", 13);
    const double test = 31415926.535897933;
    uint64_t bits;
    std::memcpy(&bits, &test, 8);
    code += Word(bits, 8, false) + Word(0, 4, false) + Word(0, 4, false) + std::string("\0\0\0\x02", 4) +
            Word(0, 4, false) + Word(0, 4, false) + Word(0, 4, false) + Word(kConstants, 4, false);
    const std::string tail = Word(0, 4, false) + Word(1, 4, false) + Word(vmCreateABC(OP_RETURN, 0, 1, 0), 4, false);
    WriteSparse(function, "VKF0" + Word(code.size() + kConstants + tail.size(), 4, true) + code, kConstants, tail);
  }
  // A sample of 1,100,000,000 one-byte frames, and one of four.
  auto wave = [](uint32_t frames) {
    return "RIFF" + Word(36 + frames, 4, false) + "WAVEfmt " + Word(16, 4, false) + Word(1, 2, false) +
           Word(1, 2, false) + Word(8000, 4, false) + Word(8000, 4, false) + Word(1, 2, false) + Word(8, 2, false) +
           "data" + Word(frames, 4, false);
  };
  const std::string bigWave = files / "big.wav", smallWave = files / "small.wav";
  WriteSparse(bigWave, wave(1100000000), 1100000000, "");
  WriteSparse(smallWave, wave(4), 0, std::string(4, '\x40'));
  // A module file of 1,100,000,000 bytes.
  const std::string module = files / "big.mod";
  WriteSparse(module, std::string(1080, '\0') + "M.K.", 1100000000, "");
  auto quoted = [](const std::string& path) { return "\"" + path + "\""; };
  const std::string padded = Call("PadNum", {"#0", "#270000000"}, 1) + "  SETGLOBAL 0 \"s\"\n";
  const std::string pieces = Call("PadNum", {"#0", "#10000"}, 1) + "  SETGLOBAL 0 \"s\"\n" +
                             Call("PadNum", {"#0", "#60000"}, 1) + "  SETGLOBAL 0 \"t\"\n";
  const WeighedCall rows[] = {
      {"ReadTable of 500,000 tables and a string of 500,000,000 bytes", Call("OpenFile", {"#2", quoted(table)}),
       Call("ReadTable", {"#2"}), {{"FilePos", {"#2"}}}, "after 1000 0\n"},
      {"ReadFunction of 32,000,000 constants", Call("OpenFile", {"#3", quoted(function)}),
       Call("ReadFunction", {"#3"}), {{"FilePos", {"#3"}}}, "after 1000 0\n"},
      {"PadNum of 600,000,000 digits", "", Call("PadNum", {"#0", "#600000000"}), {}, "after 1000\n"},
      {"ReplaceStr of 10,000 zeros by 60,000 each", pieces, Call("ReplaceStr", {"=s", "\"0\"", "=t"}), {},
       "after 1000\n"},
      {"AddStr of two strings of 270,000,000 bytes", padded, Call("AddStr", {"=s", "=s"}), {}, "after 1000\n"},
      {"InsertStr of a string of 270,000,000 bytes into itself", padded, Call("InsertStr", {"=s", "=s", "#0"}), {},
       "after 1000\n"},
      {"LoadSample of 1,100,000,000 frames over a sample", Call("LoadSample", {"#1", quoted(smallWave)}),
       Call("LoadSample", {"#1", quoted(bigWave)}), {{"GetAttribute", {kSample, "#0", kCount}}}, "after 1000 1\n"},
      {"LoadModule of 1,100,000,000 bytes over a music", Call("OpenMusic", {"#1", quoted(smallWave)}),
       Call("LoadModule", {"#1", quoted(module)}), {{"GetAttribute", {kMusic, "#0", kCount}}}, "after 1000 1\n"},
      {"AllocMem of two gigabytes over a block", Call("AllocMem", {"#1", "#16"}), Call("AllocMem", {"#1", kFar}),
       {{"GetAttribute", {kMemory, "#0", kCount}}}, "after 1000 1\n"},
  };
  for (const WeighedCall& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(PrintAfter(row.setup, row.call, row.printed), row.expect);
  }
}


// A size a command keeps for later commands to build from (an anim
// stream's frames, the frames a disk anim decodes, a display's window) is
// weighed where it is given, with everything built from it later: a row's
// call on line 2 ends with 1000 and what line 3 prints is as line 1 left it.
// Nothing is built on line 2 either way, so the rows take no memory: each
// size is somewhat over the cap, its frame or picture alone well under. A
// stream's frame weighs 7 bytes a pixel as GIF (the frame, its index plane
// and the two copies the writer keeps) and 14 as Motion-JPEG (the frame,
// the writer's copy and the compressed frame twice at its largest).
TEST(HostileCalls, SizesKeptForLaterAreWeighedWhereTheyAreGiven) {
  const std::string brush = Call("CreateBrush", {"#1", "#8", "#6", "#0xFF0000"});
  // Stream 1 of 8 x 6 into "a.gif"; finishing it on line 3 tells whether
  // it is still open, and which files the streams left.
  const std::string stream = brush + Call("BeginAnimStream", {"#1", "\"a.gif\"", "#8", "#6"});
  const std::vector<Probe> streams = {
      {"FinishAnimStream", {"#1"}}, {"GetLastError", {}}, {"Exists", {"\"a.gif\""}}, {"Exists", {"\"b.gif\""}}};
  // Anim 1 read frame by frame from a GIF of two frames of 8 x 6.
  const std::string diskAnim = brush + Call("BeginAnimStream", {"#1", "\"d.gif\"", "#8", "#6"}) +
                               Call("WriteAnimFrame", {"#1", "#1"}) + Call("WriteAnimFrame", {"#1", "#1"}) +
                               Call("FinishAnimStream", {"#1"}) +
                               Call("LoadAnim", {"#1", "\"d.gif\"", "{fromdisk=#1}"});
  // Display 2 of 64 x 48, made but not opened, and selected.
  const std::string closed =
      Call("CreateDisplay", {"#2", "{width=#64,height=#48}"}) + Call("SelectDisplay", {"#2"});
  const std::string kDisplay = "#21", kAnim = "#4", kWidth = "#0", kFrames = "#11", kCount = "#60",
                    kScaleWidth = "#44";
  const WeighedCall rows[] = {
      {"BeginAnimStream of GIF frames of 12500 x 12500 over a stream", stream,
       Call("BeginAnimStream", {"#1", "\"b.gif\"", "#12500", "#12500"}), streams, "after 1000 Nil 0 1 0\n"},
      {"BeginAnimStream of Motion-JPEG frames of 9000 x 9000 over a stream", stream,
       Call("BeginAnimStream", {"#1", "\"b.gif\"", "#9000", "#9000", "#1"}), streams, "after 1000 Nil 0 1 0\n"},
      {"BeginAnimStream of 17000 x 17000 with an automatic number", stream,
       Call("BeginAnimStream", {"nil", "\"b.gif\"", "#17000", "#17000"}), streams, "after 1000 Nil 0 1 0\n"},
      {"ScaleAnim of a disk anim to 13400 x 13400, each frame decoded later", diskAnim,
       Call("ScaleAnim", {"#1", "#13400", "#13400"}),
       {{"GetAttribute", {kAnim, "#1", kWidth}}, {"GetAttribute", {kAnim, "#1", kFrames}}}, "after 1000 8 2\n"},
      {"CreateDisplay scaled to 17000 x 17000, its window opened later", "",
       Call("CreateDisplay", {"#2", "{width=#64,height=#48,scalemode=#1,scalewidth=#17000,scaleheight=#17000}"}),
       {{"GetAttribute", {kDisplay, "#0", kCount}}}, "after 1000 1\n"},
      {"SetDisplayAttributes of a closed display scaled to 17000 x 17000", closed,
       Call("SetDisplayAttributes", {"{scalemode=#1,scalewidth=#17000,scaleheight=#17000}"}),
       {{"GetAttribute", {kDisplay, "#2", kScaleWidth}}}, "after 1000 64\n"},
  };
  for (const WeighedCall& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(PrintAfter(row.setup, row.call, row.printed), row.expect);
  }
}

// Script code run inside a command, from the "__index" of the table it
// reads, that frees what the command holds: the shown picture (every read
// shows a new picture and frees the one shown before), or the current
// display (it selects display 1 and frees display 2). The command finds the
// picture or display again and ends with its error or uses the new one;
// under the sanitizer build no run reads the freed records.
TEST(HostileCalls, WhatAnIndexFreesUnderACommandIsFoundAgain) {
  // n counts the reads; the picture 100 + n is shown after read n.
  const std::string kSwapPicture =
      ".function swappicture\n.linedefined 9\n.params 2\n.line 9\n"
      "  GETGLOBAL 2 \"n\"\n  ADD 2 2 #1\n  SETGLOBAL 2 \"n\"\n"
      "  GETGLOBAL 3 \"createbgpic\"\n  ADD 4 2 #100\n  LOADK 5 #64\n  LOADK 6 #48\n  CALL 3 4 1\n"
      "  GETGLOBAL 3 \"displaybgpic\"\n  ADD 4 2 #100\n  CALL 3 2 1\n"
      "  GETGLOBAL 3 \"freebgpic\"\n  ADD 4 2 #99\n  CALL 3 2 1\n  RETURN 0 1\n.end\n";
  const std::string kSwapDisplay =
      ".function swapdisplay\n.linedefined 9\n.params 2\n.line 9\n"
      "  GETGLOBAL 2 \"selectdisplay\"\n  LOADK 3 #1\n  CALL 2 2 1\n"
      "  GETGLOBAL 2 \"freedisplay\"\n  LOADK 3 #2\n  CALL 2 2 1\n  RETURN 0 1\n.end\n";
  // Closes file 1 and prints the first line of the file read again.
  const std::string kReadBack =
      ".function readback\n.linedefined 9\n.params 2\n.line 9\n"
      "  GETGLOBAL 2 \"closefile\"\n  LOADK 3 #1\n  CALL 2 2 1\n"
      "  GETGLOBAL 2 \"openfile\"\n  LOADK 3 #2\n  LOADK 4 \"f.txt\"\n  LOADK 5 #1005\n  CALL 2 4 1\n"
      "  GETGLOBAL 2 \"debugprint\"\n  GETGLOBAL 3 \"readline\"\n  LOADK 4 #2\n  CALL 3 2 2\n  CALL 2 2 1\n"
      "  GETGLOBAL 2 \"closefile\"\n  LOADK 3 #2\n  CALL 2 2 1\n  RETURN 0 1\n.end\n";
  const std::string kNothing = ".function nothing\n.linedefined 9\n.params 1\n.line 9\n  RETURN 0 1\n.end\n";
  // The global t: a table with the field [field] (a function) whose other
  // keys are read through [trap].
  auto trapTable = [](const std::string& trap, const std::string& field) {
    std::string s = "  NEWTABLE 1\n";
    if (!field.empty()) s += "  CLOSURE 3 nothing\n  SETTABLE 1 \"" + field + "\" 3\n";
    return s + "  NEWTABLE 2\n  CLOSURE 3 " + trap + "\n  SETTABLE 2 \"__index\" 3\n  SETGLOBAL 1 \"t\"\n" +
           "  GETGLOBAL 0 \"setmetatable\"\n  CALL 0 3 1\n";
  };
  const std::string pictures = "  LOADK 0 #0\n  SETGLOBAL 0 \"n\"\n" + Call("CreateBGPic", {"#100", "#64", "#48"}) +
                               Call("DisplayBGPic", {"#100"});
  const std::string layers = pictures + Call("EnableLayers", {});
  const std::string display2 = Call("CreateDisplay", {"#2", "{width=#64,height=#48}"}) +
                               Call("SelectDisplay", {"#2"}) + Call("EnableLayers", {});
  struct Row {
    const char* what;
    std::string setup, call, functions, expect;
  };
  const std::vector<Row> rows = {
      // Made on the picture shown when the reads end, which has no button 1.
      {"simple button", pictures + trapTable("swappicture", "onmouseup"),
       Call("MakeButton", {"#1", "#0", "#0", "#0", "#10", "#10", "=t"}), kSwapPicture + kNothing, "after 0\n"},
      {"layer button", layers + kBrush + Call("DisplayBrush", {"#1", "#0", "#0"}) +
                           trapTable("swappicture", "onmouseup"),
       Call("MakeButton", {"#1", "#1", "#1", "#0", "#0", "=t"}), kSwapPicture + kNothing, "after 1081\n"},
      {"anim layer", layers + kAnim + trapTable("swappicture", ""), Call("PlayAnim", {"#1", "#0", "#0", "=t"}),
       kSwapPicture, "after 0\n"},
      // A file closed under a command is written out at once.
      {"closed file", Call("OpenFile", {"#1", "\"f.txt\"", "#1006"}) + Call("WriteLine", {"#1", "\"written\""}) +
                          pictures + trapTable("readback", ""),
       Call("DisplayBGPic", {"#100", "=t"}), kReadBack, "written\nwritten\nafter 0\n"},
      {"undo effect", display2 + trapTable("swapdisplay", ""), Call("UndoFX", {"#1", "#1", "=t"}), kSwapDisplay,
       "after 1078\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(PrintAfter(row.setup, row.call, {}, row.functions), row.expect);
  }
}

}  // namespace

