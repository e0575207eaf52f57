// End to end: GetAttribute through the real player. The test writes an
// applet (listing and manifest, packed by the tools' library) that makes one
// object of every type GetAttribute answers for, then asks every attribute
// of every type's row and prints each answer with the error it left; the
// table below says what each must be: the value, or the row's own error.
// The layer rows run after the other rows, with layers on (sprites and
// async draws belong to the mode without them).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "../common/playerrun.h"
#include "../common/scratchdir.h"
#include "runtime/objectattributes.h"
#include "tools/vkpack/vkpack.h"

namespace {

namespace T = vkObjectType;

// An argument of a script call: a number, a string, Nil, a global variable
// or a table of number fields.
struct Global {
  std::string name;
};
struct Nil {};
// Table fields; a key that starts with "#" is a number.
using Fields = std::vector<std::pair<std::string, double>>;
// A table of one event's handler: the listing's function "noop".
struct Handler {
  std::string event;
};
using Arg = std::variant<double, std::string, Nil, Global, Fields, Handler>;

// Writes the listing: calls of commands by name, results kept in globals.
class Listing {
 public:
  // [command](args...), its first result stored in global [into] when given.
  Listing& Call(const std::string& command, const std::vector<Arg>& args, const std::string& into = "") {
    Line();
    out_ << "  GETGLOBAL 0 \"" << Lower(command) << "\"\n";
    for (size_t i = 0; i < args.size(); i++) Load(int(i) + 1, args[i]);
    out_ << "  CALL 0 " << args.size() + 1 << (into.empty() ? " 1\n" : " 2\n");
    if (!into.empty()) out_ << "  SETGLOBAL 0 \"" << into << "\"\n";
    return *this;
  }
  // GetAttribute(type, id, attribute [, extra]); prints "Q <n> <error>" and
  // then its first three results, one a line.
  void Query(int n, int32_t type, const Arg& id, int32_t attribute, const std::vector<Arg>& extra) {
    Line();
    out_ << "  GETGLOBAL 0 \"getattribute\"\n  LOADK 1 #" << type << "\n";
    Load(2, id);
    out_ << "  LOADK 3 #" << attribute << "\n";
    for (size_t i = 0; i < extra.size(); i++) Load(int(i) + 4, extra[i]);
    out_ << "  CALL 0 " << extra.size() + 4 << " 4\n";
    out_ << "  GETGLOBAL 3 \"getlasterror\"\n  CALL 3 1 2\n";
    out_ << "  GETGLOBAL 4 \"debugprint\"\n  LOADK 5 \"Q\"\n  LOADK 6 #" << n << "\n  MOVE 7 3\n  CALL 4 4 1\n";
    for (int r = 0; r < 3; r++) out_ << "  GETGLOBAL 4 \"debugprint\"\n  MOVE 5 " << r << "\n  CALL 4 2 1\n";
  }
  std::string Text() const {
    return ".source \"@attrs\"\n" + out_.str() + "  RETURN 0 1\n.function noop\n  RETURN 0 1\n.end\n";
  }
  // The handler the event rows install, made once at the start.
  Listing() { out_ << ".line 1\n  CLOSURE 0 noop\n  SETGLOBAL 0 \"noop\"\n"; }

 private:
  static std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  static std::string Quote(const std::string& s) { return "\"" + s + "\""; }
  void Line() { out_ << ".line " << ++line_ << "\n"; }
  void Load(int r, const Arg& a) {
    if (const double* n = std::get_if<double>(&a)) out_ << "  LOADK " << r << " #" << Number(*n) << "\n";
    else if (const std::string* s = std::get_if<std::string>(&a)) out_ << "  LOADK " << r << " " << Quote(*s) << "\n";
    else if (std::holds_alternative<Nil>(a)) out_ << "  LOADNIL " << r << " " << r << "\n";
    else if (const Global* g = std::get_if<Global>(&a)) out_ << "  GETGLOBAL " << r << " " << Quote(g->name) << "\n";
    else if (const Handler* h = std::get_if<Handler>(&a))
      out_ << "  NEWTABLE " << r << "\n  GETGLOBAL 20 \"noop\"\n  SETTABLE " << r << " " << Quote(h->event) << " 20\n";
    else {
      out_ << "  NEWTABLE " << r << "\n";
      for (const auto& [key, value] : std::get<Fields>(a))
        out_ << "  SETTABLE " << r << " " << (key[0] == '#' ? key : Quote(key)) << " #" << Number(value) << "\n";
    }
  }
  static std::string Number(double v) {
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
  }
  std::ostringstream out_;
  int line_ = 1;
};

// A mono 8-bit WAVE of [frames] silent frames at 8000 Hz.
std::string Wave(uint32_t frames) {
  auto word = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto half = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
  return "RIFF" + word(36 + frames) + "WAVEfmt " + word(16) + half(1) + half(1) + word(8000) + word(8000) +
         half(1) + half(8) + "data" + word(frames) + std::string(frames, char(0x80));
}

// One question: GetAttribute(type, id, attribute [, extra]) and its answer:
// the results joined by "|", "error N", or a beginning and "*" for an answer
// that depends on the machine (a screen size, a function's address).
struct Row {
  int32_t type;
  Arg id;
  int32_t attribute;
  std::string answer;
  std::vector<Arg> extra = {};
};

// The objects, made before the rows ask: display 1 (declared, 64 x 48,
// current); picture 2; brushes 1 (16 x 12, red) and 2 (8 x 8 with a mask);
// anim 1 (two 8 x 6 frames of brush 1); text object 1 ("Hello" in the
// current font, Vera Sans Mono at 16); sprite 1 (two frames of brush 1, on
// screen at 5, 6) and 2 (not shown); clip region 1 (box 2, 3, 10 x 20);
// pointer 1 (brush 2); sample 1 (4 frames at 8000 Hz); music 1 (the
// 100 ms WAVE beside the applet); memory block 1 (16 bytes); interval 1
// (1000 ms, user data 77) and timeout 1 (5000 ms); an OnKeyDown handler with
// user data 42; font 1 (Vera Sans at 12); file 1 (written); directory 1
// (the applet's folder); an async draw of brush 2 (global "fx").
void MakeObjects(Listing& s) {
  s.Call("ExitOnError", {0.0});
  s.Call("CreateBGPic", {2.0, 32.0, 24.0, double(0x112233)});
  s.Call("CreateBrush", {1.0, 16.0, 12.0, double(0xC02020)});
  s.Call("CreateBrush", {2.0, 8.0, 8.0, double(0x20C020), Fields{{"mask", 1}}});
  s.Call("CreateAnim", {1.0, 1.0, 8.0, 6.0, 2.0, 2.0});
  s.Call("SetFont", {std::string(":::default_mono"), 16.0});
  s.Call("CreateTextObject", {1.0, std::string("Hello")});
  s.Call("CreateSprite", {1.0, double(T::BRUSH), 1.0, 8.0, 6.0, 2.0, 2.0});
  s.Call("CreateSprite", {2.0, double(T::BRUSH), 1.0, 8.0, 6.0, 2.0, 2.0});
  s.Call("DisplaySprite", {1.0, 5.0, 6.0});
  s.Call("CreateClipRegion", {1.0, double(T::BOX), 2.0, 3.0, 10.0, 20.0});
  s.Call("CreatePointer", {1.0, double(T::BRUSH), 2.0});
  s.Call("CreateSample", {1.0, Fields{{"#0", 0}, {"#1", 100}, {"#2", -100}, {"#3", 0}}, 8000.0});
  s.Call("OpenMusic", {1.0, std::string("tone.wav")});
  s.Call("AllocMem", {1.0, 16.0});
  s.Call("SetInterval", {1.0, Global{"noop"}, 1000.0, 77.0});
  s.Call("SetTimeout", {1.0, Global{"noop"}, 5000.0});
  s.Call("InstallEventHandler", {Handler{"onkeydown"}, 42.0});
  s.Call("OpenFont", {1.0, std::string(":::default_sans"), 12.0});
  s.Call("OpenFile", {1.0, std::string("written.txt"), 1006.0});
  s.Call("OpenDirectory", {1.0, std::string(".")});
  s.Call("DisplayBrushFX", {2.0, 40.0, 30.0, Fields{{"type", 1}, {"async", 1}}}, "fx");
}

// Layers on, the async draw finished and sprite 1 taken off first. Layer 1:
// brush 1 at 10, 8, named "Red"; layer 2: brush 1 at 30, 20 turned by 90
// degrees; layer 3: anim 1 at 40, 4, frame 2; layer 4: TextOut "Hi" at 2, 30.
void MakeLayers(Listing& s) {
  s.Call("FinishAsyncDraw", {Global{"fx"}});
  s.Call("RemoveSprite", {1.0});
  s.Call("EnableLayers", {});
  s.Call("DisplayBrush", {1.0, 10.0, 8.0});
  s.Call("SetLayerName", {1.0, std::string("Red")});
  s.Call("DisplayBrush", {1.0, 30.0, 20.0, Fields{{"rotate", 90}}});
  s.Call("DisplayAnimFrame", {1.0, 40.0, 4.0, 2.0});
  s.Call("TextOut", {2.0, 30.0, std::string("Hi")});
}

// Every row of the table with layers off; the layer rows follow.
const std::vector<Row>& RowsWithoutLayers() {
  static const std::vector<Row> rows = {
      // BGPIC: its size, colour key, layers, type, planes, the active clip region.
      {T::BGPIC, 2.0, ATTRWIDTH, "32"}, {T::BGPIC, 2.0, ATTRHEIGHT, "24"},
      {T::BGPIC, 2.0, ATTRTRANSPARENTCOLOR, "-1"}, {T::BGPIC, 2.0, ATTRLAYERS, "0"},
      {T::BGPIC, 2.0, ATTRTYPE, "0"}, {T::BGPIC, 2.0, ATTRHASMASK, "0"}, {T::BGPIC, 2.0, ATTRHASALPHA, "0"},
      {T::BGPIC, 2.0, ATTRCLIPREGION, "-1"}, {T::BGPIC, 9.0, ATTRWIDTH, "error 1177"},
      {T::BGPIC, 2.0, ATTRCOUNT, "2"}, {T::BGPIC, 2.0, ATTRTEXT, "error 1080"},
      // BRUSH
      {T::BRUSH, 1.0, ATTRWIDTH, "16"}, {T::BRUSH, 1.0, ATTRHEIGHT, "12"},
      {T::BRUSH, 1.0, ATTRTRANSPARENTCOLOR, "-1"}, {T::BRUSH, 1.0, ATTRTYPE, "0"},
      {T::BRUSH, 2.0, ATTRHASMASK, "1"}, {T::BRUSH, 1.0, ATTRHASALPHA, "0"}, {T::BRUSH, 9.0, ATTRWIDTH, "error 1174"},
      {T::BRUSH, Nil{}, ATTRCOUNT, "2"}, {T::BRUSH, 1.0, ATTRLAYERS, "error 1080"},
      // ANIM: frame delays by the extra argument, 1-based.
      {T::ANIM, 1.0, ATTRWIDTH, "8"}, {T::ANIM, 1.0, ATTRHEIGHT, "6"}, {T::ANIM, 1.0, ATTRTRANSPARENTCOLOR, "-1"},
      {T::ANIM, 1.0, ATTRNUMFRAMES, "2"}, {T::ANIM, 1.0, ATTRHASMASK, "0"}, {T::ANIM, 1.0, ATTRHASALPHA, "0"},
      {T::ANIM, 1.0, ATTRFRAMEDELAY, "0", {2.0}}, {T::ANIM, 1.0, ATTRFRAMEDELAY, "error 1094", {3.0}},
      {T::ANIM, 9.0, ATTRWIDTH, "error 1176"}, {T::ANIM, Nil{}, ATTRCOUNT, "1"},
      // TEXTOBJECT: the font attributes of its font.
      {T::TEXTOBJECT, 1.0, ATTRWIDTH, "35"}, {T::TEXTOBJECT, 1.0, ATTRHEIGHT, "17"},
      {T::TEXTOBJECT, 1.0, ATTRFONTASCENDER, "12"}, {T::TEXTOBJECT, 1.0, ATTRFONTDESCENDER, "4"},
      {T::TEXTOBJECT, 1.0, ATTRFONTNAME, "Bitstream Vera Sans Mono"}, {T::TEXTOBJECT, 1.0, ATTRFONTSIZE, "16"},
      {T::TEXTOBJECT, 1.0, ATTRFONTSCALABLE, "1"}, {T::TEXTOBJECT, 1.0, ATTRFONTAA, "1"},
      {T::TEXTOBJECT, 1.0, ATTRTEXT, "Hello"}, {T::TEXTOBJECT, 9.0, ATTRTEXT, "error 1175"},
      {T::TEXTOBJECT, Nil{}, ATTRCOUNT, "1"},
      // DISPLAY, 0 the current one: the font attributes of the current font.
      {T::DISPLAY, 0.0, ATTRWIDTH, "64"}, {T::DISPLAY, 1.0, ATTRHEIGHT, "48"}, {T::DISPLAY, 0.0, ATTRMAXWIDTH, "*"},
      {T::DISPLAY, 0.0, ATTRMAXHEIGHT, "*"}, {T::DISPLAY, 0.0, ATTRBGPIC, "*"}, {T::DISPLAY, 0.0, ATTRLAYERS, "0"},
      {T::DISPLAY, 0.0, ATTRXPOS, "*"}, {T::DISPLAY, 0.0, ATTRYPOS, "*"}, {T::DISPLAY, 0.0, ATTRCURSORX, "0"},
      {T::DISPLAY, 0.0, ATTRCURSORY, "0"}, {T::DISPLAY, 0.0, ATTRBORDERLEFT, "*"},
      {T::DISPLAY, 0.0, ATTRBORDERTOP, "*"}, {T::DISPLAY, 0.0, ATTRBORDERRIGHT, "*"},
      {T::DISPLAY, 0.0, ATTRBORDERBOTTOM, "*"}, {T::DISPLAY, 0.0, ATTRHOSTWIDTH, "*"},
      {T::DISPLAY, 0.0, ATTRHOSTHEIGHT, "*"}, {T::DISPLAY, 0.0, ATTRFONTASCENDER, "12"},
      {T::DISPLAY, 0.0, ATTRFONTDESCENDER, "4"}, {T::DISPLAY, 0.0, ATTRFONTNAME, "Bitstream Vera Sans Mono"},
      {T::DISPLAY, 0.0, ATTRFONTSIZE, "16"}, {T::DISPLAY, 0.0, ATTRFONTSCALABLE, "1"},
      {T::DISPLAY, 1.0, ATTRFONTAA, "1"}, {T::DISPLAY, 0.0, ATTRPOINTER, "-1"}, {T::DISPLAY, 0.0, ATTRSTATE, "1"},
      {T::DISPLAY, 0.0, ATTRACTIVE, "*"}, {T::DISPLAY, 0.0, ATTRMODE, "0"}, {T::DISPLAY, 0.0, ATTRSCALEMODE, "0"},
      {T::DISPLAY, 0.0, ATTRSCALEWIDTH, "64"}, {T::DISPLAY, 0.0, ATTRSCALEHEIGHT, "48"},
      {T::DISPLAY, 0.0, ATTRBORDERLESS, "0"}, {T::DISPLAY, 0.0, ATTRFIXED, "0"}, {T::DISPLAY, 0.0, ATTRSIZEABLE, "0"},
      {T::DISPLAY, 0.0, ATTRNOHIDE, "0"}, {T::DISPLAY, 0.0, ATTRNOMODESWITCH, "0"}, {T::DISPLAY, 0.0, ATTRNOCLOSE, "0"},
      {T::DISPLAY, 0.0, ATTRTITLE, "Attributes"}, {T::DISPLAY, 0.0, ATTRMARGINLEFT, "0"},
      {T::DISPLAY, 0.0, ATTRMARGINRIGHT, "*"}, {T::DISPLAY, 0.0, ATTROUTPUTDEVICE, "21|1|0"},
      {T::DISPLAY, 0.0, ATTRDOUBLEBUFFER, "0"}, {T::DISPLAY, 0.0, ATTRHOSTDEPTH, "*"},
      {T::DISPLAY, 0.0, ATTRMASKMODE, "*"}, {T::DISPLAY, 0.0, ATTRALPHAINTENSITY, "*"},
      {T::DISPLAY, 9.0, ATTRWIDTH, "error 1344"}, {T::DISPLAY, Nil{}, ATTRCOUNT, "1"},
      {T::DISPLAY, 0.0, ATTRTEXT, "error 1080"},
      // LAYER with layers off.
      {T::LAYER, 1.0, ATTRWIDTH, "error 1078"},
      // SPRITE: the position and frame only while it is on screen.
      {T::SPRITE, 1.0, ATTRWIDTH, "8"}, {T::SPRITE, 1.0, ATTRHEIGHT, "6"},
      {T::SPRITE, 1.0, ATTRTRANSPARENTCOLOR, "-1"}, {T::SPRITE, 1.0, ATTRNUMFRAMES, "2"},
      {T::SPRITE, 1.0, ATTRHASMASK, "0"}, {T::SPRITE, 1.0, ATTRHASALPHA, "0"}, {T::SPRITE, 1.0, ATTRONSCREEN, "1"},
      {T::SPRITE, 1.0, ATTRXPOS, "5"}, {T::SPRITE, 1.0, ATTRYPOS, "6"}, {T::SPRITE, 1.0, ATTRCURFRAME, "1"},
      {T::SPRITE, 2.0, ATTRONSCREEN, "0"}, {T::SPRITE, 2.0, ATTRXPOS, "error 1219"},
      {T::SPRITE, Nil{}, ATTRCOUNT, "2"},
      // SAMPLE and MUSIC through the sound library's attribute tags.
      {T::SAMPLE, 1.0, ATTRTYPE, "*"}, {T::SAMPLE, 1.0, ATTRDURATION, "0"}, {T::SAMPLE, 1.0, ATTRPITCH, "8000"},
      {T::SAMPLE, 1.0, ATTRPOSITION, "*"}, {T::SAMPLE, 9.0, ATTRPITCH, "error 1178"},
      {T::SAMPLE, Nil{}, ATTRCOUNT, "1"},
      {T::MUSIC, 1.0, ATTRTYPE, "*"}, {T::MUSIC, 1.0, ATTRDURATION, "100"}, {T::MUSIC, 1.0, ATTRPITCH, "8000"},
      {T::MUSIC, 1.0, ATTRPOSITION, "*"}, {T::MUSIC, 1.0, ATTRFORMAT, "*"}, {T::MUSIC, 1.0, ATTRBITRATE, "*"},
      {T::MUSIC, 9.0, ATTRDURATION, "error 1231"}, {T::MUSIC, Nil{}, ATTRCOUNT, "1"},
      // CLIPREGION, POINTER, ASYNCDRAW, MEMORY.
      {T::CLIPREGION, 1.0, ATTRXPOS, "2"}, {T::CLIPREGION, 1.0, ATTRYPOS, "3"},
      {T::CLIPREGION, 1.0, ATTRWIDTH, "10"}, {T::CLIPREGION, 1.0, ATTRHEIGHT, "20"},
      {T::CLIPREGION, 9.0, ATTRWIDTH, "error 1215"}, {T::CLIPREGION, Nil{}, ATTRCOUNT, "1"},
      {T::POINTER, 1.0, ATTRWIDTH, "8"}, {T::POINTER, 1.0, ATTRHEIGHT, "8"}, {T::POINTER, 1.0, ATTRTYPE, "*"},
      {T::POINTER, 9.0, ATTRWIDTH, "error 1320"}, {T::POINTER, Nil{}, ATTRCOUNT, "1"},
      {T::ASYNCDRAW, Global{"fx"}, ATTRTYPE, "0"}, {T::ASYNCDRAW, Global{"fx"}, ATTRNUMFRAMES, "8"},
      {T::ASYNCDRAW, Global{"fx"}, ATTRCURFRAME, "0"}, {T::ASYNCDRAW, Nil{}, ATTRCOUNT, "1"},
      {T::MEMORY, 1.0, ATTRSIZE, "16"}, {T::MEMORY, 9.0, ATTRSIZE, "error 1180"}, {T::MEMORY, Nil{}, ATTRCOUNT, "1"},
      // INTERVAL and TIMEOUT: duration, function, user data (0 when none).
      {T::INTERVAL, 1.0, ATTRDURATION, "1000"}, {T::INTERVAL, 1.0, ATTRFUNCTION, "Function: *"},
      {T::INTERVAL, 1.0, ATTRUSERDATA, "77"}, {T::TIMEOUT, 1.0, ATTRDURATION, "5000"},
      {T::TIMEOUT, 1.0, ATTRFUNCTION, "Function: *"}, {T::TIMEOUT, 1.0, ATTRUSERDATA, "0"},
      // EVENTHANDLER by event name, any case.
      {T::EVENTHANDLER, std::string("OnKeyDown"), ATTRFUNCTION, "Function: *"},
      {T::EVENTHANDLER, std::string("onkeydown"), ATTRUSERDATA, "42"},
      {T::EVENTHANDLER, std::string("onmouseup"), ATTRUSERDATA, "0"},
      {T::EVENTHANDLER, std::string("onnothing"), ATTRFUNCTION, "error 1222"},
      // FONT: the font attributes of an opened font, and the count.
      {T::FONT, 1.0, ATTRFONTASCENDER, "10"}, {T::FONT, 1.0, ATTRFONTDESCENDER, "2"},
      {T::FONT, 1.0, ATTRFONTNAME, "Bitstream Vera Sans"}, {T::FONT, 1.0, ATTRFONTSIZE, "12"},
      {T::FONT, 1.0, ATTRFONTSCALABLE, "1"}, {T::FONT, 1.0, ATTRFONTAA, "1"},
      {T::FONT, 9.0, ATTRFONTSIZE, "error 1334"}, {T::FONT, Nil{}, ATTRCOUNT, "1"},
      {T::FONT, 1.0, ATTRTEXT, "error 1080"},
      // FILE, DIRECTORY.
      {T::FILE, 1.0, ATTRMODE, "1006"}, {T::FILE, Nil{}, ATTRCOUNT, "1"}, {T::DIRECTORY, Nil{}, ATTRCOUNT, "1"},
      // Outside the types.
      {46, 1.0, ATTRWIDTH, "error 1055"},
  };
  return rows;
}

// The layer row: position or name (any case), logical and raw placement,
// the kinds' own attributes and their errors.
const std::vector<Row>& LayerRows() {
  static const std::vector<Row> rows = {
      {T::LAYER, 1.0, ATTRWIDTH, "16"}, {T::LAYER, std::string("red"), ATTRHEIGHT, "12"},
      {T::LAYER, std::string("RED"), ATTRXPOS, "10"}, {T::LAYER, 1.0, ATTRYPOS, "8"},
      {T::LAYER, 1.0, ATTRLAYERS, "4"}, {T::LAYER, 1.0, ATTRTYPE, "3"}, {T::LAYER, 1.0, ATTRVISIBLE, "1"},
      {T::LAYER, std::string("Red"), ATTRLAYERID, "1"}, {T::LAYER, 1.0, ATTRGROUP, ""},
      {T::LAYER, 1.0, ATTRRAWXPOS, "10"}, {T::LAYER, 1.0, ATTRRAWYPOS, "8"},
      {T::LAYER, 1.0, ATTRRAWWIDTH, "16"}, {T::LAYER, 1.0, ATTRRAWHEIGHT, "12"},
      // Turned by 90 degrees: the logical size stays, the raw one turns.
      {T::LAYER, 2.0, ATTRWIDTH, "16"}, {T::LAYER, 2.0, ATTRHEIGHT, "12"}, {T::LAYER, 2.0, ATTRXPOS, "30"},
      {T::LAYER, 2.0, ATTRRAWWIDTH, "12"}, {T::LAYER, 2.0, ATTRRAWHEIGHT, "16"}, {T::LAYER, 2.0, ATTRLAYERID, "2"},
      // The anim layer.
      {T::LAYER, 3.0, ATTRTYPE, "4"}, {T::LAYER, 3.0, ATTRNUMFRAMES, "2"}, {T::LAYER, 3.0, ATTRCURFRAME, "2"},
      {T::LAYER, 3.0, ATTRFRAMEDELAY, "0"}, {T::LAYER, 3.0, ATTRFRAMEDELAY, "0", {1.0}},
      {T::LAYER, 3.0, ATTRFRAMEDELAY, "error 1094", {3.0}}, {T::LAYER, 1.0, ATTRCURFRAME, "error 1155"},
      {T::LAYER, 1.0, ATTRNUMFRAMES, "error 1155"}, {T::LAYER, 1.0, ATTRFRAMEDELAY, "error 1155"},
      // The text layer.
      {T::LAYER, 4.0, ATTRTYPE, "9"}, {T::LAYER, 4.0, ATTRTEXT, "Hi"}, {T::LAYER, 4.0, ATTRFONTASCENDER, "12"},
      {T::LAYER, 4.0, ATTRFONTDESCENDER, "4"}, {T::LAYER, 4.0, ATTRFONTNAME, "Bitstream Vera Sans Mono"},
      {T::LAYER, 4.0, ATTRFONTSIZE, "16"}, {T::LAYER, 4.0, ATTRFONTSCALABLE, "1"}, {T::LAYER, 4.0, ATTRFONTAA, "1"},
      {T::LAYER, 1.0, ATTRTEXT, "error 1311"}, {T::LAYER, 3.0, ATTRFONTNAME, "error 1311"},
      // Missing layers, other attributes, no count.
      {T::LAYER, 5.0, ATTRWIDTH, "error 1081"}, {T::LAYER, 0.0, ATTRWIDTH, "error 1081"},
      {T::LAYER, std::string("nobody"), ATTRWIDTH, "error 1081"}, {T::LAYER, 1.0, ATTRHASMASK, "error 1080"},
      {T::LAYER, 1.0, ATTRCOUNT, "error 1080"},
  };
  return rows;
}

// The answer of question [n] in the player's output: its results joined by
// "|" (trailing Nils dropped), or "error N".
std::map<int, std::string> Answers(const std::string& out) {
  std::map<int, std::string> answers;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    int n = 0, error = 0;
    if (std::sscanf(line.c_str(), "Q %d %d", &n, &error) != 2) continue;
    std::vector<std::string> results(3);
    for (std::string& r : results) std::getline(in, r);
    while (!results.empty() && results.back() == "Nil") results.pop_back();
    std::string joined;
    for (size_t i = 0; i < results.size(); i++) joined += (i ? "|" : "") + results[i];
    answers[n] = error ? "error " + std::to_string(error) : joined;
  }
  return answers;
}

TEST(GetAttribute, EveryRowOfEveryTypeAnswersThroughThePlayer) {
  ScratchDir dir;
  Listing s;
  MakeObjects(s);
  std::vector<const Row*> rows;
  for (const Row& r : RowsWithoutLayers()) rows.push_back(&r);
  const size_t withoutLayers = rows.size();
  for (size_t i = 0; i < withoutLayers; i++)
    s.Query(int(i), rows[i]->type, rows[i]->id, rows[i]->attribute, rows[i]->extra);
  MakeLayers(s);
  for (const Row& r : LayerRows()) {
    s.Query(int(rows.size()), r.type, r.id, r.attribute, r.extra);
    rows.push_back(&r);
  }
  dir.Write("attrs.vkasm", s.Text());
  dir.Write("tone.wav", Wave(800));
  const std::string manifest =
      "bytecode attrs.vkasm\npreload display 1 title=\"Attributes\" width=64 height=48 color=0x203040\n";
  vkpack::WriteFile(dir / "attrs.vka", vkpack::BuildApplet(vkpack::ParseManifest(manifest, "attrs.manifest", dir.path())));

  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const vktest::ProgramRun run = vktest::RunProgram({VK_BINARY_DIR "/vellumark", dir / "attrs.vka"}, dir.path());
  ASSERT_EQ(run.ExitCode(), 0) << run.out << run.err;
  const std::map<int, std::string> answers = Answers(run.out);
  ASSERT_EQ(answers.size(), rows.size()) << run.out;
  for (size_t i = 0; i < rows.size(); i++) {
    const Row& r = *rows[i];
    const std::string& got = answers.at(int(i));
    SCOPED_TRACE("GetAttribute(" + std::to_string(r.type) + ", ..., " + std::to_string(r.attribute) + ")");
    if (!r.answer.empty() && r.answer.back() == '*') {
      const std::string prefix = r.answer.substr(0, r.answer.size() - 1);
      EXPECT_TRUE(got.rfind("error", 0) != 0 && !got.empty() && got.rfind(prefix, 0) == 0) << got;
    } else {
      EXPECT_EQ(got, r.answer);
    }
  }
}

}  // namespace
