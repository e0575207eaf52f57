// Display scaling end to end: the real player runs applets made here with
// vkpack, headless on SDL's offscreen driver, on a 64 x 48 display with a
// brush layer and a box layer. Every scaling mode (none, auto, auto keeping
// proportions, layer) is reached through the start-up options and through
// SetDisplayAttributes, then resized by ChangeDisplaySize or undone by
// scalemode 0. Each run is judged by the sizes GetAttribute reports, the
// display snapshot (the picture at its own size, read by ImageMagick) and
// the window's dump (what a user sees: the picture at the scaled size with
// the layers drawn at the scale, between black letterbox margins), and the
// brush layer's logical and raw place and size. Window
// positions set through SetDisplayAttributes and MoveDisplay read back in
// every mode.
// A table of scenes (objects placed at special coordinates, every kind of
// shape layer) runs in each scaling mode and is judged against the same
// scene drawn on a picture as large as the scaled one, without scaling;
// scaling turned on and off again keeps what the script drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../common/playerrun.h"
#include "graphics/positions.h"
#include "graphics/shapes.h"
#include "graphics/picturesave.h"
#include "runtime/objectattributes.h"
#include "tests/pixel/support/picturetools.h"

namespace {

using namespace picturetools;

constexpr int32_t kW = 64, kH = 48;
constexpr uint32_t kBackground = 0x203040, kBrush = 0xFF8000, kBox = 0x00FF00;
constexpr int32_t DISPLAY = 21, LAYER = 22, SNAPDISPLAY = 1, SNAPDESKTOP = 2;

// A script value: a number, a text, or a table of numbers by name.
struct Value {
  enum Kind { Number, Text, Table } kind;
  double number = 0;
  std::string text;
  std::vector<std::pair<std::string, double>> fields;
  Value(int n) : kind(Number), number(n) {}
  Value(const char* s) : kind(Text), text(s) {}
  Value(std::vector<std::pair<std::string, double>> f) : kind(Table), fields(std::move(f)) {}
};

struct Call {
  std::string name;
  std::vector<Value> args;
};

// One source line: its calls made in turn, or, with a label, their single
// results printed after the label on one line.
struct Step {
  std::string label;
  std::vector<Call> calls;
};

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Loads [v] into register [r]; a table is built there field by field.
std::string Load(const Value& v, int r) {
  const std::string reg = std::to_string(r);
  switch (v.kind) {
    case Value::Number: {
      char n[32];
      std::snprintf(n, sizeof n, "%.14g", v.number);
      return "  LOADK " + reg + " #" + n + "\n";
    }
    case Value::Text:
      return "  LOADK " + reg + " " + Quoted(v.text) + "\n";
    case Value::Table: {
      std::string out = "  NEWTABLE " + reg + "\n";
      for (const auto& [key, number] : v.fields) {
        char n[32];
        std::snprintf(n, sizeof n, "%.14g", number);
        // A key "#N" is the number N, as in a list of points.
        out += "  SETTABLE " + reg + " " + (key[0] == '#' ? key : Quoted(key)) + " #" + n + "\n";
      }
      return out;
    }
  }
  return "";
}

// A call of [c] in register [base] keeping [results] results there;
// commands are globals by their lower-case names.
std::string Emit(const Call& c, int base, int results) {
  std::string name = c.name;
  for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  std::string out = "  GETGLOBAL " + std::to_string(base) + " " + Quoted(name) + "\n";
  for (size_t i = 0; i < c.args.size(); i++) out += Load(c.args[i], base + 1 + int(i));
  out += "  CALL " + std::to_string(base) + " " + std::to_string(c.args.size() + 1) + " " +
         std::to_string(results + 1) + "\n";
  return out;
}

std::string Listing(const std::vector<Step>& steps) {
  std::string out = ".source \"@scaling\"\n";
  int line = 1;
  for (const Step& s : steps) {
    out += ".line " + std::to_string(line++) + "\n";
    if (s.label.empty()) {
      for (const Call& c : s.calls) out += Emit(c, 0, 0);
      continue;
    }
    out += "  GETGLOBAL 0 \"debugprint\"\n  LOADK 1 " + Quoted(s.label) + "\n";
    for (size_t k = 0; k < s.calls.size(); k++) out += Emit(s.calls[k], 2 + int(k), 1);
    out += "  CALL 0 " + std::to_string(s.calls.size() + 2) + " 1\n";
  }
  out += ".line " + std::to_string(line) + "\n  RETURN 0 1\n";
  return out;
}

Call Attr(int32_t type, int32_t id, int32_t attribute) { return {"GetAttribute", {type, id, attribute}}; }

// The layers every run draws, and what it reports at its end.
const Step kDraw{"", {{"CreateBrush", {1, 8, 6, int(kBrush)}}, {"DisplayBrush", {1, 10, 12}},
                      {"SetFillStyle", {FILLCOLOR}}, {"Box", {30, 20, 8, 6, int(kBox)}}}};
const std::vector<Step> kReport = {
    {"size", {Attr(DISPLAY, 0, ATTRWIDTH), Attr(DISPLAY, 0, ATTRHEIGHT)}},
    {"scaled", {Attr(DISPLAY, 0, ATTRSCALEWIDTH), Attr(DISPLAY, 0, ATTRSCALEHEIGHT)}},
    {"", {{"SaveSnapshot", {"display.png", SNAPDISPLAY, IMGFMT_PNG}}}},
    // The brush layer where the script put it, and where it lies on screen.
    {"layer", {Attr(LAYER, 1, ATTRXPOS), Attr(LAYER, 1, ATTRYPOS), Attr(LAYER, 1, ATTRWIDTH), Attr(LAYER, 1, ATTRHEIGHT)}},
    {"raw",
     {Attr(LAYER, 1, ATTRRAWXPOS), Attr(LAYER, 1, ATTRRAWYPOS), Attr(LAYER, 1, ATTRRAWWIDTH),
      Attr(LAYER, 1, ATTRRAWHEIGHT)}},
};

// The picture at w x h as the applet draws it: the background, the brush
// layer and the box layer, each cut to the picture.
std::vector<uint32_t> Picture(int32_t w, int32_t h) {
  std::vector<uint32_t> p;
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      uint32_t c = kBackground;
      if (x >= 10 && x < 18 && y >= 12 && y < 18) c = kBrush;
      if (x >= 30 && x < 38 && y >= 20 && y < 26) c = kBox;
      p.push_back(c);
    }
  return p;
}

// The w x h [picture] stretched to sw x sh in a window of ww x wh from
// (left, top), black around it, each window pixel taking the picture's
// pixel it falls on.
std::vector<uint32_t> Stretched(const std::vector<uint32_t>& picture, int32_t ww, int32_t wh, int32_t w, int32_t h,
                                int32_t sw, int32_t sh, int32_t left, int32_t top) {
  std::vector<uint32_t> out(size_t(ww) * size_t(wh), 0);
  for (int32_t y = 0; y < sh; y++)
    for (int32_t x = 0; x < sw; x++)
      out[size_t(top + y) * size_t(ww) + size_t(left + x)] =
          picture[size_t(int64_t(y) * h / sh) * size_t(w) + size_t(int64_t(x) * w / sw)];
  return out;
}

// A window of ww x wh showing the w x h picture at sw x sh from (left, top),
// black around it. The layers' edges lie on even pixels of the picture, so
// halving and doubling sample the same colours whichever way they round,
// and layers drawn again at the scale cover what the stretched ones do.
std::vector<uint32_t> Window(int32_t ww, int32_t wh, int32_t w, int32_t h, int32_t sw, int32_t sh, int32_t left,
                             int32_t top) {
  return Stretched(Picture(w, h), ww, wh, w, h, sw, sh, left, top);
}

// Packs [steps] into an applet for a [width] x [height] display with layers
// on. False with the packer's output in *[why] when it fails.
bool PackApplet(const ScratchDir& dir, const std::vector<Step>& steps, int32_t width, int32_t height,
                std::string* why) {
  std::ofstream(dir / "scaling.vkasm") << Listing(steps);
  std::ofstream(dir / "scaling.manifest") << "bytecode scaling.vkasm\n"
                                             "preload display 1 title=\"Scaling\" width="
                                          << width << " height=" << height
                                          << " color=0x203040 flags=active|layers\n";
  const vktest::ProgramRun packed = vktest::RunProgram(
      {VK_BINARY_DIR "/tools/vkpack/vkpack", dir / "scaling.manifest", "-o", dir / "scaling.vka"}, dir.path());
  *why = packed.out + packed.err;
  return packed.ExitCode() == 0;
}

// Starts the player on the applet packed in [dir] with [options]; the
// window is dumped to window.ppm beside it.
pid_t StartApplet(const ScratchDir& dir, const std::vector<std::string>& options) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("VK_WINDOW_DUMP", (dir / "window.ppm").c_str(), 1);
  std::vector<std::string> argv = {VK_BINARY_DIR "/vellumark", dir / "scaling.vka", "-DEBUGDEVICE", "stdout",
                                   "-QUIET"};
  argv.insert(argv.end(), options.begin(), options.end());
  const pid_t pid = vktest::StartProgram(argv, dir.path(), dir.path());
  unsetenv("VK_WINDOW_DUMP");
  return pid;
}

// Packs [steps] into an applet for the 64 x 48 display with layers on and
// runs it with [options]; the window is dumped to window.ppm beside it.
void RunApplet(const ScratchDir& dir, const std::vector<Step>& steps, const std::vector<std::string>& options,
               vktest::ProgramRun* run) {
  std::string why;
  ASSERT_TRUE(PackApplet(dir, steps, kW, kH, &why)) << why;
  *run = vktest::FinishProgram(StartApplet(dir, options), dir.path());
}

// How a mode is turned on: by start-up options or by SetDisplayAttributes,
// and the window it then shows the 64 x 48 picture in.
struct Mode {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::pair<std::string, double>> attributes;
  int32_t windowW, windowH, shownW, shownH, left;
  bool layerScaling;
};

const Mode kModes[] = {
    {"none", {}, {{"scalemode", 0}}, 64, 48, 64, 48, 0, false},
    {"auto", {"-AUTOSCALE", "-SCALEWIDTH", "128", "-SCALEHEIGHT", "96"},
     {{"scalemode", 1}, {"scalewidth", 128}, {"scaleheight", 96}}, 128, 96, 128, 96, 0, false},
    {"auto keeping proportions", {"-AUTOSCALE", "-KEEPPROPORTIONS", "-SCALEWIDTH", "160", "-SCALEHEIGHT", "96"},
     {{"scalemode", 1}, {"keepproportions", 1}, {"scalewidth", 160}, {"scaleheight", 96}}, 160, 96, 128, 96, 16,
     false},
    {"layer", {"-LAYERSCALE", "-SCALEWIDTH", "128", "-SCALEHEIGHT", "96"},
     {{"scalemode", 2}, {"scalewidth", 128}, {"scaleheight", 96}}, 128, 96, 128, 96, 0, true},
};

// What a run must show: the picture's size, the scaled size GetAttribute
// reports, and the window with the picture at its shown size.
struct Outcome {
  int32_t pictureW, pictureH, scaledW, scaledH;
  int32_t windowW, windowH, shownW, shownH, left;
  bool layersDrawn = false;  // at the scale, by layer scaling
};

// Whether two pictures of [width] pixels a row agree, naming the first
// pixel that does not and how many differ.
::testing::AssertionResult SamePixels(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want,
                                      int32_t width) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " pixels, expected " << want.size();
  size_t first = got.size(), count = 0;
  for (size_t i = 0; i < got.size(); i++)
    if (got[i] != want[i]) {
      if (first == got.size()) first = i;
      count++;
    }
  if (!count) return ::testing::AssertionSuccess();
  char text[128];
  std::snprintf(text, sizeof text, "%zu pixels differ; the first at %zu, %zu is %06X, expected %06X", count,
                first % size_t(width), first / size_t(width), got[first], want[first]);
  return ::testing::AssertionFailure() << text;
}

void Judge(const ScratchDir& dir, const vktest::ProgramRun& run, const Outcome& want) {
  ASSERT_EQ(run.ExitCode(), 0) << run.out << run.err;
  const std::string expected = "size " + std::to_string(want.pictureW) + " " + std::to_string(want.pictureH) +
                               "\nscaled " + std::to_string(want.scaledW) + " " + std::to_string(want.scaledH) + "\n";
  EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
  // The brush layer keeps its logical place and size in every mode. Its raw
  // place and size are where it lies on the shown picture: as many times
  // larger as layer scaling enlarges the picture, the logical ones otherwise.
  const int32_t f = want.layersDrawn ? want.shownW / want.pictureW : 1;
  const std::string layer = "layer 10 12 8 6\nraw " + std::to_string(10 * f) + " " + std::to_string(12 * f) + " " +
                            std::to_string(8 * f) + " " + std::to_string(6 * f) + "\n";
  EXPECT_NE(run.out.find(layer), std::string::npos) << run.out;
  // The snapshot is the picture at its own size with its layers.
  Rgba snapshot;
  ASSERT_TRUE(MagickDecode(dir / "display.png", "", dir / "raw", want.pictureW, want.pictureH, &snapshot))
      << "the snapshot is not " << want.pictureW << " x " << want.pictureH;
  EXPECT_TRUE(SamePixels(snapshot.pixels, Picture(want.pictureW, want.pictureH), want.pictureW)) << "snapshot";
  // The window as a user sees it, also as ImageMagick reads the dump.
  Rgb window;
  ASSERT_TRUE(ReadPPM(dir / "window.ppm", &window));
  ASSERT_EQ(window.width, want.windowW);
  ASSERT_EQ(window.height, want.windowH);
  EXPECT_TRUE(SamePixels(window.pixels,
                         Window(want.windowW, want.windowH, want.pictureW, want.pictureH, want.shownW, want.shownH,
                                want.left, 0),
                         want.windowW))
      << "window";
  Rgba magick;
  ASSERT_TRUE(MagickDecode(dir / "window.ppm", "", dir / "raw", want.windowW, want.windowH, &magick));
  EXPECT_TRUE(SamePixels(magick.pixels, window.pixels, want.windowW)) << "ImageMagick reads the dump otherwise";
}

TEST(ScalingApplet, EveryModeByOptionsAndAttributesResizedAndUndone) {
  ASSERT_TRUE(HaveTool("convert"));
  for (const Mode& m : kModes) {
    const Outcome scaled{kW, kH, m.shownW, m.shownH, m.windowW, m.windowH, m.shownW, m.shownH, m.left, m.layerScaling};
    // ChangeDisplaySize(32, 24): without scaling the picture and window take
    // the size; auto scaling shows the picture at it; layer scaling makes it
    // the picture's size and keeps the window, now at four times the picture.
    const Outcome resized = m.layerScaling ? Outcome{32, 24, 128, 96, 128, 96, 128, 96, 0, true}
                            : m.options.empty() ? Outcome{32, 24, 32, 24, 32, 24, 32, 24, 0, false}
                                                : Outcome{kW, kH, 32, 24, 32, 24, 32, 24, 0, false};
    const Outcome plain{kW, kH, kW, kH, kW, kH, kW, kH, 0, false};
    const struct {
      const char* path;
      bool byOptions;
      std::vector<Step> steps;
      Outcome want;
    } paths[] = {
        {"start-up options", true, {kDraw}, scaled},
        {"SetDisplayAttributes", false, {kDraw, {"", {{"SetDisplayAttributes", {Value(m.attributes)}}}}}, scaled},
        {"ChangeDisplaySize", true, {kDraw, {"", {{"ChangeDisplaySize", {32, 24}}}}}, resized},
        {"scalemode 0", true, {kDraw, {"", {{"SetDisplayAttributes", {Value({{"scalemode", 0}})}}}}}, plain},
    };
    for (const auto& p : paths) {
      SCOPED_TRACE(std::string(m.name) + " by " + p.path);
      std::vector<Step> steps = p.steps;
      steps.insert(steps.end(), kReport.begin(), kReport.end());
      ScratchDir dir;
      vktest::ProgramRun run;
      RunApplet(dir, steps, p.byOptions ? m.options : std::vector<std::string>{}, &run);
      Judge(dir, run, p.want);
    }
  }
}

// The window goes where SetDisplayAttributes puts it in every mode; 99999
// keeps it there while the size stays, and MoveDisplay moves it too. The
// desktop shows the window's picture at that place.
TEST(ScalingApplet, WindowPositionsInEveryMode) {
  ASSERT_TRUE(HaveTool("convert"));
  const Call x = Attr(DISPLAY, 0, ATTRXPOS), y = Attr(DISPLAY, 0, ATTRYPOS);
  for (const Mode& m : kModes) {
    SCOPED_TRACE(m.name);
    ScratchDir dir;
    vktest::ProgramRun run;
    RunApplet(dir,
              {kDraw,
               {"", {{"SetDisplayAttributes", {Value({{"x", 10}, {"y", 20}})}}}},
               {"set", {x, y}},
               {"", {{"SetDisplayAttributes", {Value({{"x", 99999}, {"y", 99999}})}}}},
               {"kept", {x, y}},
               {"", {{"MoveDisplay", {30, 40}}}},
               {"moved", {x, y}},
               {"", {{"SaveSnapshot", {"desktop.png", SNAPDESKTOP, IMGFMT_PNG}}}}},
              m.options, &run);
    ASSERT_EQ(run.ExitCode(), 0) << run.out << run.err;
    EXPECT_NE(run.out.find("set 10 20\nkept 10 20\nmoved 30 40\n"), std::string::npos) << run.out;
    ASSERT_TRUE(RunTool("identify -format '%w %h' '" + dir / "desktop.png" + "' > '" + dir / "size" + "'"));
    int32_t sw = 0, sh = 0;
    ASSERT_EQ(std::sscanf(ReadWholeFile(dir / "size").c_str(), "%d %d", &sw, &sh), 2);
    Rgba desktop;
    ASSERT_TRUE(MagickDecode(dir / "desktop.png", "", dir / "raw", sw, sh, &desktop));
    const std::vector<uint32_t> window = Window(m.windowW, m.windowH, kW, kH, m.shownW, m.shownH, m.left, 0);
    std::vector<uint32_t> seen;
    for (int32_t wy = 0; wy < m.windowH; wy++)
      for (int32_t wx = 0; wx < m.windowW; wx++) seen.push_back(desktop.pixels[size_t(40 + wy) * size_t(sw) + 30 + wx]);
    EXPECT_TRUE(SamePixels(seen, window, m.windowW)) << "desktop";
  }
}

// ---- Scenes drawn at the scale ---------------------------------------------------

// A scene of the table below is what a script draws on the 64 x 48 picture,
// written for a picture [f] times as large: every place and size times f
// (all of them even at f = 1, so that 1.5 and 2 make whole pixels). Drawn
// on the picture that large without scaling, it shows what a display
// scaling the 64 x 48 picture by f must show: the same picture stretched
// under auto scaling, the layers drawn at the scale under layer scaling.
int32_t At(double f, int32_t v) { return int32_t(std::floor(v * f + 0.5)); }

constexpr int32_t CLIPBOX = 14, SPRITE = 32, CLIPREGION = 35;
constexpr int32_t FORMANTIALIAS = 16, FORMSHADOW = 32, FORMEDGE = 64;

Step Do(std::vector<Call> calls) { return {"", std::move(calls)}; }

// Prints where layers 1 to [count] stand.
Step LayerPlaces(int32_t count) {
  Step s{"layers", {}};
  for (int32_t i = 1; i <= count; i++) {
    s.calls.push_back(Attr(LAYER, i, ATTRXPOS));
    s.calls.push_back(Attr(LAYER, i, ATTRYPOS));
  }
  return s;
}

// Brush layers at every kind of special coordinate, with offsets.
std::vector<Step> SpecialBrushes(double f) {
  auto a = [f](int32_t v) { return At(f, v); };
  return {Do({{"CreateBrush", {1, a(8), a(8), 0xFF0000}}, {"DisplayBrush", {1, kPosRight, kPosBottom}}}),
          Do({{"CreateBrush", {2, a(8), a(4), 0x00FF00}},
              {"DisplayBrush", {2, kPosCenter + a(10), kPosCenter - a(4)}}}),
          Do({{"CreateBrush", {3, a(6), a(4), 0x4080FF}},
              {"DisplayBrush", {3, kPosLeftOut + a(4), kPosTopOut + a(2)}},
              {"DisplayBrush", {3, kPosRightOut - a(2), kPosBottomOut - a(2)}},
              {"DisplayBrush", {3, kPosLeft + a(2), kPosBottom}}, {"DisplayBrush", {3, kPosRight, kPosTop}}}),
          LayerPlaces(6)};
}

// Anim frames as layers.
std::vector<Step> SpecialAnims(double f) {
  auto a = [f](int32_t v) { return At(f, v); };
  return {Do({{"CreateBrush", {9, a(16), a(8), 0xFF8000}}, {"CreateAnim", {1, 9, a(8), a(8), 2, 2}},
              {"DisplayAnimFrame", {1, kPosRight, kPosBottom, 1}},
              {"DisplayAnimFrame", {1, kPosCenter, kPosTop + a(2), 2}}}),
          LayerPlaces(2)};
}

// A text object and texts as layers, and the cursor the printed text leaves.
std::vector<Step> SpecialTexts(double f) {
  auto a = [f](int32_t v) { return At(f, v); };
  return {Do({{"CreateTextObject", {1, "Ab"}}, {"DisplayTextObject", {1, kPosRight, kPosBottom}},
              {"TextOut", {kPosCenter, kPosTop + a(2), "Cd"}}, {"TextOut", {kPosLeftOut + a(10), kPosCenter, "Ef"}},
              {"Print", {"Gh"}}}),
          LayerPlaces(4),
          {"cursor", {Attr(DISPLAY, 0, ATTRCURSORX), Attr(DISPLAY, 0, ATTRCURSORY)}}};
}

// Layers placed by a style, by ShowLayer, by a move queue and by MoveLayer.
std::vector<Step> SpecialMoves(double f) {
  auto a = [f](int32_t v) { return At(f, v); };
  const Value speed({{"speed", 100}});
  return {Do({{"CreateBrush", {5, a(8), a(4), 0x00FFFF}}, {"DisplayBrush", {5, 0, 0}},
              {"SetLayerStyle", {1, Value({{"x", kPosRight}, {"y", kPosCenter}})}}}),
          Do({{"DisplayBrush", {5, 0, 0}}, {"HideLayer", {2}}, {"ShowLayer", {2, kPosCenter, kPosBottom}}}),
          Do({{"DisplayBrush", {5, 0, 0}}, {"AddMove", {1, LAYER, 3, kPosRightOut - a(8), kPosTop + a(2)}},
              {"DoMove", {1}}}),
          Do({{"MoveLayer", {2, kPosLeft, kPosTop, kPosRight - a(20), kPosBottom - a(2), speed}}}),
          LayerPlaces(3)};
}

// A clip region at special coordinates, and a brush centred in it.
std::vector<Step> SpecialClipRegion(double f) {
  auto a = [f](int32_t v) { return At(f, v); };
  return {Do({{"CreateClipRegion", {1, CLIPBOX, kPosRight - a(4), kPosBottom - a(2), a(24), a(16)}},
              {"SetClipRegion", {1}}, {"SetFillStyle", {FILLCOLOR}}, {"Box", {0, 0, a(64), a(48), 0xFF00FF}},
              {"CreateBrush", {6, a(8), a(4), 0xFFFFFF}}, {"DisplayBrush", {6, kPosCenter, kPosCenter}}}),
          LayerPlaces(2)};
}

// The pointer moved to the bottom right corner, read back as the mouse's place.
std::vector<Step> SpecialPointer(double) {
  return {Do({{"MovePointer", {kPosRight, kPosBottom}}}), {"mouse", {{"MouseX", {}}, {"MouseY", {}}}}};
}

// A sprite, which needs layers off (so no layer scaling).
std::vector<Step> SpecialSprite(double f) {
  auto a = [f](int32_t v) { return At(f, v); };
  return {Do({{"DisableLayers", {}}, {"CreateBrush", {4, a(8), a(8), 0xFFFF00}}, {"CreateSprite", {1, 3, 4}},
              {"DisplaySprite", {1, kPosRight - a(2), kPosBottomOut - a(4)}}}),
          {"sprite", {Attr(SPRITE, 1, ATTRXPOS), Attr(SPRITE, 1, ATTRYPOS)}}};
}

// Every kind of shape as a layer, after [style]: boxes that meet, a rounded
// box, a circle, an ellipse, lines of two widths, a polygon and an arc.
std::vector<Step> Shapes(double f, std::vector<Call> style) {
  auto a = [f](int32_t v) { return At(f, v); };
  const Value triangle({{"#0", 0}, {"#1", 0}, {"#2", a(12)}, {"#3", 0}, {"#4", a(6)}, {"#5", a(10)}});
  return {Do(std::move(style)),
          Do({{"Box", {a(2), a(2), a(8), a(6), 0xFF0000}}, {"Box", {a(10), a(2), a(8), a(6), 0x00FF00}},
              {"Box", {a(50), a(2), a(10), a(8), 0xFFFF00, 50}}}),
          Do({{"Circle", {a(22), a(2), a(4), 0xFFFFFF}}, {"Ellipse", {a(34), a(4), a(6), a(4), 0x00FFFF}}}),
          Do({{"Line", {a(4), a(24), a(20), a(34), 0xFF8000, a(1)}},
              {"Line", {a(4), a(40), a(24), a(40), 0xFF80FF, a(2)}}}),
          Do({{"Polygon", {a(28), a(22), triangle, 3, 0x8080FF}},
              {"Arc", {a(44), a(22), a(6), a(6), 0, 270, 0x80FF80}}}),
          LayerPlaces(9)};
}

struct Scene {
  const char* name;
  std::vector<Step> (*steps)(double f);
  bool layered;       // runs under layer scaling (sprites need layers off)
  bool drawnAtScale;  // the window at a scale is the scene drawn that large (not for texts, whose
                      // glyphs differ at another size)
};

// How a display scales the picture in the table below.
struct ScaleMode {
  const char* name;
  double factor;
  bool layerScaling;
};
const ScaleMode kScaleModes[] = {
    {"auto x2", 2.0, false}, {"auto x1.5", 1.5, false}, {"layer x2", 2.0, true}, {"layer x1.5", 1.5, true}};

std::vector<std::string> ModeOptions(const ScaleMode& m) {
  return {m.layerScaling ? "-LAYERSCALE" : "-AUTOSCALE", "-SCALEWIDTH", std::to_string(At(m.factor, kW)),
          "-SCALEHEIGHT", std::to_string(At(m.factor, kH))};
}

// One run of the table: an applet of [steps] on a [width] x [height]
// display, started with [options]; what it printed, its snapshot (at the
// picture's size) and its window's dump.
struct TableRun {
  std::string name;
  std::vector<Step> steps;
  int32_t width = kW, height = kH;
  std::vector<std::string> options;
  int32_t windowW = kW, windowH = kH;
  std::unique_ptr<ScratchDir> dir;
  vktest::ProgramRun run;
  Rgba snapshot;
  Rgb window;
  bool ok = false;
};

TableRun MakeRun(std::string name, std::vector<Step> steps, int32_t width, int32_t height,
                 std::vector<std::string> options, int32_t windowW = 0, int32_t windowH = 0) {
  TableRun r;
  r.name = std::move(name), r.steps = std::move(steps), r.options = std::move(options);
  r.width = width, r.height = height;
  r.windowW = windowW ? windowW : width, r.windowH = windowH ? windowH : height;
  return r;
}

// Runs [runs] side by side, eight at a time, and reads back what each
// printed and showed; a run that failed is reported and left !ok.
void RunTable(std::vector<TableRun>& runs) {
  for (size_t first = 0; first < runs.size(); first += 8) {
    const size_t end = std::min(runs.size(), first + 8);
    std::vector<pid_t> pids;
    for (size_t i = first; i < end; i++) {
      TableRun& r = runs[i];
      r.dir = std::make_unique<ScratchDir>();
      r.steps.push_back({"", {{"SaveSnapshot", {"display.png", SNAPDISPLAY, IMGFMT_PNG}}}});
      std::string why;
      if (!PackApplet(*r.dir, r.steps, r.width, r.height, &why)) ADD_FAILURE() << r.name << ": " << why;
      pids.push_back(StartApplet(*r.dir, r.options));
    }
    for (size_t i = first; i < end; i++) {
      TableRun& r = runs[i];
      // Eight players at once share a loaded machine: a generous limit.
      r.run = vktest::FinishProgram(pids[i - first], r.dir->path(), 240);
      if (r.run.ExitCode() != 0) {
        ADD_FAILURE() << r.name << " failed: " << r.run.out << r.run.err;
        continue;
      }
      if (!MagickDecode(*r.dir / "display.png", "", *r.dir / "raw", r.width, r.height, &r.snapshot)) {
        ADD_FAILURE() << r.name << ": the snapshot is not " << r.width << " x " << r.height;
        continue;
      }
      if (!ReadPPM(*r.dir / "window.ppm", &r.window) || r.window.width != r.windowW ||
          r.window.height != r.windowH) {
        ADD_FAILURE() << r.name << ": the window is not " << r.windowW << " x " << r.windowH;
        continue;
      }
      r.ok = true;
    }
  }
}

// Runs every scene plainly, drawn at each scale without scaling, and on the
// 64 x 48 picture in each scaling mode. A scaled run prints what the plain
// one prints (positions are the picture's own), takes the same snapshot,
// and shows the plain picture stretched (auto scaling) or what the scene
// drawn at the scale shows (layer scaling).
void JudgeScenes(const std::vector<Scene>& scenes) {
  ASSERT_TRUE(HaveTool("convert"));
  constexpr size_t kNone = SIZE_MAX;
  std::vector<TableRun> runs;
  struct Row {
    size_t plain;
    std::vector<size_t> drawn, scaled;  // by mode; kNone when not run
  };
  std::vector<Row> rows;
  for (const Scene& sc : scenes) {
    Row row{runs.size(), {}, {}};
    runs.push_back(MakeRun(std::string(sc.name) + " plain", sc.steps(1.0), kW, kH, {}));
    for (const ScaleMode& m : kScaleModes) {
      const int32_t w = At(m.factor, kW), h = At(m.factor, kH);
      const bool runsHere = !m.layerScaling || sc.layered;
      row.drawn.push_back(runsHere && m.layerScaling && sc.drawnAtScale ? runs.size() : kNone);
      if (row.drawn.back() != kNone)
        runs.push_back(MakeRun(std::string(sc.name) + " drawn " + m.name, sc.steps(m.factor), w, h, {}));
      row.scaled.push_back(runsHere ? runs.size() : kNone);
      if (runsHere)
        runs.push_back(MakeRun(std::string(sc.name) + " " + m.name, sc.steps(1.0), kW, kH, ModeOptions(m), w, h));
    }
    rows.push_back(row);
  }
  RunTable(runs);
  for (const Row& row : rows) {
    const TableRun& plain = runs[row.plain];
    if (!plain.ok) continue;
    EXPECT_TRUE(SamePixels(plain.window.pixels, plain.snapshot.pixels, kW)) << plain.name << ": window";
    for (size_t k = 0; k < std::size(kScaleModes); k++) {
      if (row.scaled[k] == kNone || !runs[row.scaled[k]].ok) continue;
      const ScaleMode& m = kScaleModes[k];
      const TableRun& r = runs[row.scaled[k]];
      SCOPED_TRACE(r.name);
      EXPECT_EQ(r.run.out, plain.run.out);
      EXPECT_TRUE(SamePixels(r.snapshot.pixels, plain.snapshot.pixels, kW)) << "snapshot";
      const int32_t w = At(m.factor, kW), h = At(m.factor, kH);
      if (!m.layerScaling) {
        EXPECT_TRUE(SamePixels(r.window.pixels, Stretched(plain.snapshot.pixels, w, h, kW, kH, w, h, 0, 0), w))
            << "window";
      } else if (row.drawn[k] != kNone && runs[row.drawn[k]].ok) {
        EXPECT_TRUE(SamePixels(r.window.pixels, runs[row.drawn[k]].window.pixels, w)) << "window";
      }
    }
  }
}

TEST(ScalingApplet, SpecialCoordinatesResolveAgainstThePictureInEveryMode) {
  JudgeScenes({{"brushes", SpecialBrushes, true, true},
               {"anims", SpecialAnims, true, true},
               {"texts", SpecialTexts, true, false},
               {"styles and moves", SpecialMoves, true, true},
               {"clip region", SpecialClipRegion, true, true},
               {"pointer", SpecialPointer, true, true},
               {"sprite", SpecialSprite, false, true}});
}

TEST(ScalingApplet, ShapeLayersAreDrawnAtTheScale) {
  JudgeScenes({{"filled", [](double f) { return Shapes(f, {{"SetFillStyle", {FILLCOLOR}}}); }, true, true},
               {"outlined", [](double f) { return Shapes(f, {{"SetFillStyle", {FILLNONE, At(f, 2)}}}); }, true, true},
               {"edged",
                [](double f) {
                  return Shapes(f, {{"SetFillStyle", {FILLCOLOR}}, {"SetFormStyle", {FORMEDGE, 0xFF00FF, At(f, 2)}}});
                },
                true, true},
               {"shadowed",
                [](double f) {
                  return Shapes(f, {{"SetFillStyle", {FILLCOLOR}},
                                    {"SetFormStyle", {FORMSHADOW, 0x000000, At(f, 2), 3}}});
                },
                true, true},
               {"anti-aliased",
                [](double f) { return Shapes(f, {{"SetFillStyle", {FILLCOLOR}}, {"SetFormStyle", {FORMANTIALIAS}}}); },
                true, true}});
}


// Scaling turned on by SetDisplayAttributes, its size changed, and turned
// off again: the picture is shown 1:1 at its own size with everything drawn
// into it, straight (with layers off) and as layers. Layer scaling keeps
// layers on, so its row draws layers only.
TEST(ScalingApplet, ScalingTurnedOffKeepsWhatWasDrawn) {
  ASSERT_TRUE(HaveTool("convert"));
  const Step straight = Do({{"DisableLayers", {}}, {"SetFillStyle", {FILLCOLOR}}, {"Box", {4, 4, 10, 8, 0xFF0000}},
                            {"CreateBrush", {1, 8, 8, 0x00FF00}}, {"DisplayBrush", {1, 30, 20}}, {"EnableLayers", {}}});
  const Step layered = Do({{"SetFillStyle", {FILLCOLOR}}, {"Box", {40, 30, 8, 6, 0x0000FF}},
                           {"CreateBrush", {2, 6, 6, 0xFFFF00}}, {"DisplayBrush", {2, 50, 4}}});
  const Step sizes{"sizes", {Attr(DISPLAY, 0, ATTRWIDTH), Attr(DISPLAY, 0, ATTRHEIGHT),
                             Attr(DISPLAY, 0, ATTRSCALEWIDTH), Attr(DISPLAY, 0, ATTRSCALEHEIGHT)}};
  const struct {
    const char* name;
    int32_t mode;
  } rows[] = {{"none", 0}, {"auto", 1}, {"layer", 2}};
  std::vector<TableRun> runs;
  for (const auto& row : rows) {
    std::vector<Step> drawing = {layered};
    if (row.mode != 2) drawing.insert(drawing.begin(), straight);
    runs.push_back(MakeRun(std::string(row.name) + " as drawn", drawing, kW, kH, {}));
    const Value on({{"scalemode", row.mode}, {"scalewidth", 192}, {"scaleheight", 144}});
    drawing.push_back(Do({{"SetDisplayAttributes", {on}},
                          {"SetDisplayAttributes", {Value({{"scalewidth", 128}, {"scaleheight", 96}})}},
                          {"SetDisplayAttributes", {Value({{"scalemode", 0}})}}}));
    drawing.push_back(sizes);
    runs.push_back(MakeRun(std::string(row.name) + " turned off", drawing, kW, kH, {}));
  }
  RunTable(runs);
  for (size_t i = 0; i + 1 < runs.size(); i += 2) {
    const TableRun &drawn = runs[i], &off = runs[i + 1];
    if (!drawn.ok || !off.ok) continue;
    SCOPED_TRACE(off.name);
    EXPECT_NE(off.run.out.find("sizes 64 48 64 48\n"), std::string::npos) << off.run.out;
    EXPECT_TRUE(SamePixels(off.snapshot.pixels, drawn.snapshot.pixels, kW)) << "snapshot";
    EXPECT_TRUE(SamePixels(off.window.pixels, drawn.window.pixels, kW)) << "window";
    EXPECT_TRUE(SamePixels(drawn.window.pixels, drawn.snapshot.pixels, kW)) << "the picture as drawn";
  }
}

}  // namespace
