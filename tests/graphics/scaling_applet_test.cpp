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
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../common/playerrun.h"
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
        out += "  SETTABLE " + reg + " " + Quoted(key) + " #" + n + "\n";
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

// A window of ww x wh showing the w x h picture at sw x sh from (left, top),
// black around it. The layers' edges lie on even pixels of the picture, so
// halving and doubling sample the same colours whichever way they round.
// With [layersDrawn] the layers are drawn again at the scale instead of
// stretched with the picture: the brush's pixels scale alike, but the box
// is drawn from its corner pixels 0 and width - 1 scaled, so that it ends
// one pixel short of the stretched box at its right and bottom.
std::vector<uint32_t> Window(int32_t ww, int32_t wh, int32_t w, int32_t h, int32_t sw, int32_t sh, int32_t left,
                             int32_t top, bool layersDrawn = false) {
  const std::vector<uint32_t> picture = Picture(w, h);
  const int32_t fx = sw / w, fy = sh / h;
  std::vector<uint32_t> out(size_t(ww) * size_t(wh), 0);
  for (int32_t y = 0; y < sh; y++)
    for (int32_t x = 0; x < sw; x++) {
      uint32_t c = picture[size_t(int64_t(y) * h / sh) * size_t(w) + size_t(int64_t(x) * w / sw)];
      if (layersDrawn && c == kBox && (x > (30 + 7) * fx || y > (20 + 5) * fy)) c = kBackground;
      out[size_t(top + y) * size_t(ww) + size_t(left + x)] = c;
    }
  return out;
}

// Packs [steps] into an applet for the 64 x 48 display with layers on and
// runs it with [options]; the window is dumped to window.ppm beside it.
void RunApplet(const ScratchDir& dir, const std::vector<Step>& steps, const std::vector<std::string>& options,
               vktest::ProgramRun* run) {
  std::ofstream(dir / "scaling.vkasm") << Listing(steps);
  std::ofstream(dir / "scaling.manifest")
      << "bytecode scaling.vkasm\n"
         "preload display 1 title=\"Scaling\" width=64 height=48 color=0x203040 flags=active|layers\n";
  const vktest::ProgramRun packed = vktest::RunProgram(
      {VK_BINARY_DIR "/tools/vkpack/vkpack", dir / "scaling.manifest", "-o", dir / "scaling.vka"}, dir.path());
  ASSERT_EQ(packed.ExitCode(), 0) << packed.out << packed.err;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("VK_WINDOW_DUMP", (dir / "window.ppm").c_str(), 1);
  std::vector<std::string> argv = {VK_BINARY_DIR "/vellumark", dir / "scaling.vka", "-DEBUGDEVICE", "stdout",
                                   "-QUIET"};
  argv.insert(argv.end(), options.begin(), options.end());
  *run = vktest::RunProgram(argv, dir.path(), 60, dir.path());
  unsetenv("VK_WINDOW_DUMP");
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
                                want.left, 0, want.layersDrawn),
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
    const std::vector<uint32_t> window = Window(m.windowW, m.windowH, kW, kH, m.shownW, m.shownH, m.left, 0, m.layerScaling);
    std::vector<uint32_t> seen;
    for (int32_t wy = 0; wy < m.windowH; wy++)
      for (int32_t wx = 0; wx < m.windowW; wx++) seen.push_back(desktop.pixels[size_t(40 + wy) * size_t(sw) + 30 + wx]);
    EXPECT_TRUE(SamePixels(seen, window, m.windowW)) << "desktop";
  }
}

}  // namespace
