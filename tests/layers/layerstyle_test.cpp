// Layer styles: a table of (layer type, key, value) against what
// GetLayerStyle reports afterwards or the error SetLayerStyle gives; the
// window after each change against the reference compositor and against
// the same object drawn fresh in the new style; no ghosts when a layer
// shrinks or moves; earlier pairs shown when a later pair fails; a group
// restyled member by member while "z" reorders it; a table read back and
// applied again changes no pixel; the thin wrappers; and a brush layer
// changed in place against the same change made by replacing the layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "base/errorcodes.h"
#include "engine/vmapi.h"
#include "graphics/clipregions.h"
#include "graphics/drawlib.h"
#include "graphics/shapes.h"
#include "graphics/positions.h"
#include "layers/animlib.h"
#include "layers/anims.h"
#include "layers/layers.h"
#include "layers/movequeues.h"
#include "layers/layerstyle.h"
#include "layers/textlayers.h"
#include "support/layertest.h"
#include "text/fonts.h"
#include "text/textlib.h"
#include "text/textobjects.h"

namespace {

using gfxtest::Pixels;
using layertest::LayerTest;
using layertest::Shape;
using vktest::Arg;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

// A field of a table a test gives: a number, a string, or a list at 0...
using Value = std::variant<double, std::string, std::vector<double>>;
struct Field {
  const char* key;
  Value value;
};
using Fields = std::vector<Field>;

// What a table read back holds: every key's value as text.
using Report = std::map<std::string, std::string>;

class LayerStyleTest : public LayerTest {
 protected:
  // Makes the global [name] a table of [fields].
  void SetTable(const char* name, const Fields& fields) {
    // The global name is pushed before the table, so the last vmSetTable on the globals index
    // finds the name and the table as the top pair and stores the table under that name.
    vmPushString(L, name);
    vmNewTable(L);
    for (const Field& f : fields) {
      vmPushString(L, f.key);
      if (const double* d = std::get_if<double>(&f.value)) {
        vmPushNumber(L, *d);
      } else if (const std::string* s = std::get_if<std::string>(&f.value)) {
        vmPushString(L, s->c_str());
      } else {
        // A list value becomes a nested table filled from index 0 upward, the same indexing
        // Describe reads back, so a list that is written and then read returns in the same order.
        vmNewTable(L);
        const std::vector<double>& list = std::get<std::vector<double>>(f.value);
        for (size_t i = 0; i < list.size(); i++) {
          vmPushNumber(L, list[i]);
          vmRawSetI(L, -2, int(i));
        }
      }
      // Here the stack holds name, table, key and value (or the nested list), so -3 is the outer
      // table; storing the pair pops the key and value and leaves the name and table for the next
      // field.
      vmSetTable(L, -3);
    }
    vmSetTable(L, VK_GLOBALSINDEX);
  }

  // SetLayerStyle of one layer and one table.
  std::string Restyle(Arg layer, const Fields& fields) {
    // Every restyle goes through the same global "style", so each call replaces whatever table the
    // previous call left there.
    SetTable("style", fields);
    return Call("SetLayerStyle", {layer, Arg::global("style")});
  }

  // Renders the value at absolute index i as text. Numbers use %.14g, so 0.5 reads "0.5" and 255
  // reads "255". Strings get double quotes. Tables read "{a, b}" from index 0 up to the first nil.
  // Light userdata reads "handle", and anything else reads "?".
  static std::string Describe(vkState* L, int i) {
    char buf[64];
    switch (vmType(L, i)) {
      case VK_TNUMBER: std::snprintf(buf, sizeof buf, "%.14g", vmToNumber(L, i)); return buf;
      case VK_TSTRING: return std::string("\"") + vmToString(L, i) + "\"";
      case VK_TTABLE: {
        std::string out = "{";
        for (int k = 0;; k++) {
          // Each element is pushed on top and described through its absolute index, so nested
          // tables recurse correctly; the element is popped before the next index is read.
          vmRawGetI(L, i, k);
          if (vmType(L, -1) == VK_TNIL) {
            // A nil ends the list; popping it leaves the stack as it was on entry.
            vmSetTop(L, -2);
            break;
          }
          if (k) out += ", ";
          out += Describe(L, vmGetTop(L));
          vmSetTop(L, -2);
        }
        return out + "}";
      }
      case VK_TLIGHTUSERDATA: return "handle";
      default: return "?";
    }
  }

  // GetLayerStyle of [layer], every key as text; "error N" under the key "error".
  Report Get(Arg layer, const char* keep = nullptr) {
    // When GetLayerStyle succeeds, Call leaves its table on the stack. An outcome starting with
    // "error" instead yields a Report holding only that text under "error", so looking up any
    // other key with operator[] then gives an empty string.
    const std::string outcome = Call("GetLayerStyle", {layer});
    if (outcome.rfind("error", 0) == 0) return {{"error", outcome}};
    Report out;
    const int t = vmGetTop(L);
    vmPushNil(L);
    // vmNext takes the previous key from the top and pushes the next key and value. Popping only
    // the value keeps the key for the following step. The loop ends when the table has no pairs
    // left.
    while (vmNext(L, t)) {
      out[vmToString(L, -2)] = Describe(L, vmGetTop(L));
      vmSetTop(L, -2);
    }
    // With keep set, the table itself is stored as that global, so a test can pass the read-back
    // table straight to SetLayerStyle and check that applying it changes nothing.
    if (keep) {
      vmPushString(L, keep);
      vmPushValue(L, t);
      vmSetTable(L, VK_GLOBALSINDEX);
    }
    return out;
  }

  // A fresh picture: brush 1 (8 x 6, masked pattern) shown at (3, 4), and
  // brush 2 (solid) below it at (0, 0).
  void ShowTwo() {
    // Brush 2 is shown first, so it becomes layer 1 and brush 1 becomes layer 2 on top. Tests
    // address the upper brush as layer 2, which reports id 1 at (3, 4).
    ASSERT_EQ(Call("FreeLayers", {}), "");
    ASSERT_EQ(Call("DisplayBrush", {2, 0, 0}), "");
    ASSERT_EQ(Call("DisplayBrush", {1, 3, 4}), "");
  }

  void SetUp() override {
    LayerTest::SetUp();
    // These sizes drive the expectations. Brush 1's 8 x 6 is the reported width, height and part
    // size, and the base of percentage sizes. Brush 3's 5 x 7 is what a layer switched to id 3
    // reports.
    MakePatterned(1, 8, 6, Shape::Mask);
    MakeSolid(2, 10, 10, 0x30C060);
    MakePatterned(3, 5, 7, Shape::Alpha);
  }
};

// ---- The key table over the bitmap types ----

struct Row {
  const char* what;
  Fields fields;
  Report expect;  // keys of layer 2's table afterwards, or {"error", "error N"}
};

// Each row starts from a fresh ShowTwo, so no row sees another row's change. Among the rows:
// anchors leave x at 3; "translation wins" moves (3, 4) by (2, -1) to (5, 3) even though x 20 is
// given; "50%" halves width 8 to 4 and keeps height 6; rotate 450 reports 90; after z 1 the upper
// brush drops below, so layer 2 is brush 2 at x 0; keys of other object types are ignored and x
// stays 3.
TEST_F(LayerStyleTest, BrushKeysReportWhatWasSetOrTheirError) {
  const std::vector<Row> rows = {
      {"transparency clamped up", {{"transparency", 300.0}}, {{"transparency", "255"}}},
      {"transparency clamped down", {{"transparency", -5.0}}, {{"transparency", "0"}}},
      {"tint and colour", {{"tint", 120.0}, {"tintcolor", double(0xFF0000)}},
       {{"tint", "120"}, {"tintcolor", "16711680"}}},
      {"hidden", {{"hidden", 1.0}}, {{"hidden", "1"}}},
      {"anchors", {{"anchorx", 0.5}, {"anchory", 1.0}}, {{"anchorx", "0.5"}, {"anchory", "1"}, {"x", "3"}}},
      {"anchor above 1", {{"anchorx", 1.5}}, {{"error", "error 1055"}}},
      {"anchor below 0", {{"anchory", -0.25}}, {{"error", "error 1055"}}},
      {"anchor not finite", {{"anchorx", kNaN}}, {{"error", "error 1055"}}},
      {"position", {{"x", 7.0}, {"y", -2.0}}, {{"x", "7"}, {"y", "-2"}}},
      {"100000 keeps", {{"x", 100000.0}, {"y", 9.0}}, {{"x", "3"}, {"y", "9"}}},
      {"translation wins", {{"x", 20.0}, {"translatex", 2.0}, {"translatey", -1.0}}, {{"x", "5"}, {"y", "3"}}},
      {"centred", {{"x", double(kPosCenter)}}, {{"x", "8"}}},
      {"position not finite", {{"y", kInf}}, {{"error", "error 1055"}}},
      {"rotation modulo 360", {{"rotate", 450.0}}, {{"rotate", "90"}}},
      {"scales", {{"scalex", 2.0}, {"scaley", 0.5}}, {{"scalex", "2"}, {"scaley", "0.5"}}},
      {"scale 0", {{"scalex", 0.0}}, {{"error", "error 1218"}}},
      {"scale not finite", {{"scaley", kInf}}, {{"error", "error 1218"}}},
      {"size", {{"width", 16.0}, {"height", 3.0}}, {{"width", "16"}, {"height", "3"}}},
      {"size as a percentage", {{"width", std::string("50%")}}, {{"width", "4"}, {"height", "6"}}},
      {"negative size", {{"height", -1.0}}, {{"error", "error 1218"}}},
      {"explicit matrix resets the rest",
       {{"rotate", 30.0}, {"scalex", 3.0}, {"transform", std::vector<double>{2, 0, 0, 1}}},
       {{"transform", "{2, 0, 0, 1}"}, {"rotate", "0"}, {"scalex", "1"}, {"width", "8"}}},
      {"matrix with a 0 factor", {{"transform", std::vector<double>{0, 1, 1, 1}}}, {{"error", "error 1055"}}},
      {"matrix not finite", {{"transform", std::vector<double>{1, kNaN, 0, 1}}}, {{"error", "error 1055"}}},
      {"z to the bottom", {{"z", 1.0}}, {{"x", "0"}}},  // layer 2 is now the other brush
      {"smoothing", {{"smoothscale", 1.0}}, {{"smoothscale", "1"}}},
      {"unknown clip region", {{"clipregion", 77.0}}, {{"error", "error 1215"}}},
      {"keys of other types are not read", {{"frame", 9.0}, {"text", std::string("x")}, {"sizex", -4.0}},
       {{"x", "3"}}},
      {"a non-number", {{"transparency", std::string("much")}}, {{"error", "error 1189"}}},
      {"an unknown type", {{"type", 5.0}}, {{"error", "error 1055"}}},
      {"to an anim without id", {{"type", double(vkObjectType::ANIM)}}, {{"error", "error 1014"}}},
      {"to a picture part without id", {{"type", double(vkObjectType::BGPICPART)}}, {{"error", "error 1014"}}},
      {"to a text without text", {{"type", double(vkObjectType::TEXTOUT)}, {"fontsize", 20.0}},
       {{"error", "error 1014"}}},
      {"to a box without height", {{"type", double(vkObjectType::BOX)}, {"sizex", 5.0}}, {{"error", "error 1014"}}},
      {"to a circle without radius", {{"type", double(vkObjectType::CIRCLE)}}, {{"error", "error 1014"}}},
      {"to an arc without angles", {{"type", double(vkObjectType::ARC)}, {"radiusa", 3.0}, {"radiusb", 2.0}},
       {{"error", "error 1014"}}},
      {"to a polygon without vertices", {{"type", double(vkObjectType::POLYGON)}}, {{"error", "error 1014"}}},
      {"to a line without its end", {{"type", double(vkObjectType::LINE)}, {"x1", 1.0}, {"y1", 1.0}, {"x2", 5.0}},
       {{"error", "error 1014"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ShowTwo();
    const std::string outcome = Restyle(2, row.fields);
    const auto error = row.expect.find("error");
    if (error != row.expect.end()) {
      EXPECT_EQ(outcome, error->second);
      EXPECT_EQ(Get(2)["transparency"], "0");  // nothing applied
      continue;
    }
    // A successful row asserts an empty outcome first, and only then compares the listed keys and
    // checks the window against the reference compositor.
    ASSERT_EQ(outcome, "");
    Report got = Get(2);
    // got is indexed with operator[], so a key missing from the table reads as an empty string and
    // fails the comparison rather than throwing.
    for (const auto& [key, value] : row.expect) EXPECT_EQ(got[key], value) << key;
    ExpectScreenIsReference();
  }
}

// This is the table of the upper brush exactly as ShowTwo leaves it: type 3, the brush's own size
// as both width/height and part size, an identity transform, clip region -1, and empty group and
// name.
TEST_F(LayerStyleTest, EveryTypeReportsTheCommonKeys) {
  ShowTwo();
  Report got = Get(2);
  const Report common = {
      {"type", "3"},          {"id", "1"},          {"x", "3"},           {"y", "4"},
      {"width", "8"},         {"height", "6"},      {"rotate", "0"},      {"scalex", "1"},
      {"scaley", "1"},        {"anchorx", "0"},     {"anchory", "0"},     {"smoothscale", "0"},
      {"transform", "{1, 0, 0, 1}"}, {"transparency", "0"}, {"tint", "0"}, {"tintcolor", "0"},
      {"hidden", "0"},        {"clipregion", "-1"}, {"group", "\"\""},    {"name", "\"\""},
      {"partx", "0"},         {"party", "0"},       {"partwidth", "8"},   {"partheight", "6"},
  };
  for (const auto& [key, value] : common) EXPECT_EQ(got[key], value) << key;
  EXPECT_EQ(got.count("frame"), 0u);
  EXPECT_EQ(got.count("translatex"), 0u);  // set-only keys are not reported
  // Only two layers exist, so layer 3 is refused with one code and an unknown name with another.
  EXPECT_EQ(Get(3)["error"], "error 1081");
  EXPECT_EQ(Get("nosuch")["error"], "error 1369");
}

// ---- The window equals the object drawn fresh in the new style ----

TEST_F(LayerStyleTest, RestyledLayerLooksLikeTheBrushDrawnInThatStyle) {
  struct Case {
    const char* what;
    Fields fields;
  } cases[] = {
      {"rotated", {{"rotate", 30.0}}},
      {"scaled, anchored", {{"scalex", 2.0}, {"scaley", 1.5}, {"anchorx", 0.5}, {"anchory", 0.5}}},
      {"sized", {{"width", 12.0}, {"height", 4.0}}},
      {"matrix", {{"transform", std::vector<double>{1, 0.5, 0, 1}}}},
      {"tinted, see-through", {{"tint", 90.0}, {"tintcolor", double(0x0000FF)}, {"transparency", 70.0}}},
      {"rotated, anchored, moved", {{"rotate", 200.0}, {"anchorx", 1.0}, {"x", 12.0}, {"y", 9.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShowTwo();
    ASSERT_EQ(Restyle(2, c.fields), "");
    ExpectScreenIsReference();
    const Pixels restyled = Read(display.screenBuffer);
    // The same brush drawn anew with the style as display options, at the position the style has.
    Fields options = c.fields;
    // Position keys become DisplayBrush's own x and y arguments and default to ShowTwo's (3, 4);
    // for "rotated, anchored, moved" the fresh brush is drawn at (12, 9).
    double x = 3, y = 4;
    for (auto it = options.begin(); it != options.end();) {
      // erase returns the next element, so the iterator advances by hand only when nothing was
      // removed.
      if (std::string(it->key) == "x") x = std::get<double>(it->value), it = options.erase(it);
      else if (std::string(it->key) == "y") y = std::get<double>(it->value), it = options.erase(it);
      else ++it;
    }
    ASSERT_EQ(Call("FreeLayers", {}), "");
    SetTable("options", options);
    // The fresh picture is built in ShowTwo's order, so brush 1 again lands above brush 2 as layer
    // 2.
    ASSERT_EQ(Call("DisplayBrush", {2, 0, 0}), "");
    ASSERT_EQ(Call("DisplayBrush", {1, x, y, Arg::global("options")}), "");
    EXPECT_EQ(Read(display.screenBuffer), restyled);
  }
}

// ---- Content keys: the layer drawn anew ----

TEST_F(LayerStyleTest, ContentKeysDrawTheLayerAnewAsTheObjectWouldBe) {
  struct Case {
    const char* what;
    Fields fields;
    Report expect;
    std::vector<Arg> fresh;  // the display command that draws the same, or none for an error
    const char* command;
  } cases[] = {
      {"another brush", {{"id", 3.0}}, {{"id", "3"}, {"width", "5"}, {"height", "7"}, {"type", "3"}},
       {3, 3, 4}, "DisplayBrush"},
      {"a part", {{"partx", 2.0}, {"party", 1.0}, {"partwidth", 4.0}, {"partheight", 3.0}},
       {{"type", "12"}, {"partx", "2"}, {"party", "1"}, {"partwidth", "4"}, {"partheight", "3"}},
       {1, 2, 1, 3, 4, 4, 3}, "DisplayBrushPart"},
      {"a part moved", {{"partwidth", 5.0}, {"x", 11.0}}, {{"type", "12"}, {"x", "11"}, {"partwidth", "5"}},
       {1, 0, 0, 11, 4, 5, 6}, "DisplayBrushPart"},
      {"another brush rotated", {{"id", 3.0}, {"rotate", 90.0}}, {{"id", "3"}, {"rotate", "90"}}, {}, nullptr},
      {"a part of 0 pixels", {{"partheight", 0.0}}, {{"error", "error 1218"}}, {}, nullptr},
      {"a part left of its brush", {{"partx", -1.0}}, {{"error", "error 1154"}}, {}, nullptr},
      {"an unknown brush", {{"id", 42.0}}, {{"error", "error 1174"}}, {}, nullptr},
  };
  // Each case is applied to a fresh ShowTwo. "a part" turns the brush layer into type 12, and its
  // fresh DisplayBrushPart arguments run brush, part origin, position, part size: {1, 2, 1, 3, 4,
  // 4, 3}. "a part moved" gives only partwidth 5 and x 11, so the part keeps origin (0, 0) and
  // full height 6: {1, 0, 0, 11, 4, 5, 6}.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShowTwo();
    const std::string outcome = Restyle(2, c.fields);
    const auto error = c.expect.find("error");
    // A refused content change must leave brush 1 on layer 2, keep two layers, and leave the
    // window equal to the reference.
    if (error != c.expect.end()) {
      EXPECT_EQ(outcome, error->second);
      EXPECT_EQ(Get(2)["id"], "1");
      EXPECT_EQ(CountLayers(&picture), 2);
      ExpectScreenIsReference();
      continue;
    }
    ASSERT_EQ(outcome, "");
    // A content change replaces what the layer shows but neither adds nor removes a layer.
    EXPECT_EQ(CountLayers(&picture), 2);
    Report got = Get(2);
    for (const auto& [key, value] : c.expect) EXPECT_EQ(got[key], value) << key;
    ExpectScreenIsReference();
    // Cases without a fresh command, such as a new brush with rotation, stop after the key and
    // reference checks.
    if (!c.command) continue;
    const Pixels restyled = Read(display.screenBuffer);
    ASSERT_EQ(Call("FreeLayers", {}), "");
    ASSERT_EQ(Call("DisplayBrush", {2, 0, 0}), "");
    ASSERT_EQ(Call(c.command, c.fresh), "");
    EXPECT_EQ(Read(display.screenBuffer), restyled);
  }
}

// The upper layer is named and given a look, then swapped down to layer 1. Restyling it by name to
// brush 3 must keep its name, transparency and tint, and must leave the other layer, now layer 2,
// showing brush 2.
TEST_F(LayerStyleTest, ANewObjectKeepsTheLayersNameLookAndPlace) {
  ShowTwo();
  ASSERT_EQ(Call("SetLayerName", {2, "top"}), "");
  ASSERT_EQ(Restyle(2, {{"transparency", 60.0}, {"tint", 30.0}, {"tintcolor", double(0xFF0000)}}), "");
  ASSERT_EQ(Call("SwapLayers", {1, 2}), "");
  // Brush 3 is smaller: what brush 2 showed beyond it must go.
  ASSERT_EQ(Restyle("top", {{"id", 3.0}}), "");
  const Report got = Get(1);
  EXPECT_EQ(got.at("name"), "\"top\"");
  EXPECT_EQ(got.at("transparency"), "60");
  EXPECT_EQ(got.at("tint"), "30");
  EXPECT_EQ(got.at("id"), "3");
  EXPECT_EQ(Get(2)["id"], "2");
  ExpectScreenIsReference();
}

// ---- Anim layers ----

class AnimStyleTest : public LayerStyleTest {
 protected:
  // Opens the anim and move-queue commands into the globals table pushed first, then empties the
  // stack.
  void SetUp() override {
    LayerStyleTest::SetUp();
    vmPushValue(L, VK_GLOBALSINDEX);
    ASSERT_EQ(OpenAnimLibrary(L), 0);
    ASSERT_EQ(OpenMoveQueueCommands(L), 0);
    vmSetTop(L, 0);
    // Anim 1: three frames of 4 x 3, each its own pattern.
    MakePatterned(90, 12, 3, Shape::Mask);
    ASSERT_EQ(Call("CreateAnim", {1, 90, 4, 3, 3, 3}), "");
  }
  void TearDown() override {
    // Anims are freed before the base fixture's teardown runs.
    FreeAllAnims(L);
    LayerStyleTest::TearDown();
  }
  // Anim 1 at (5, 6), frame [frame], over brush 2.
  void ShowAnim(int frame) {
    // The anim becomes layer 2 above brush 2, just as the upper brush does in ShowTwo.
    ASSERT_EQ(Call("FreeLayers", {}), "");
    ASSERT_EQ(Call("DisplayBrush", {2, 0, 0}), "");
    ASSERT_EQ(Call("DisplayAnimFrame", {1, 5, 6, frame}), "");
  }
};

// Each case shows a frame, sets "frame", and checks the reported frame and the window against a
// fresh DisplayAnimFrame of the expected frame. With three frames, 0 from frame 1 gives 2 and from
// frame 3 wraps to 1, and -1 from frame 2 gives 3. Frames 4 and -2 and infinity are refused, and
// the shown frame stays.
TEST_F(AnimStyleTest, FrameKeysCountAroundTheAnim) {
  struct Case {
    int shown;
    double frame;
    const char* outcome;
    int expect;  // the frame shown afterwards
  } cases[] = {
      {1, 2, "", 2},  {1, 3, "", 3},  {3, 0, "", 1},  {1, 0, "", 2},  {2, -1, "", 3},
      {1, 4, "error 1094", 1}, {2, -2, "error 1094", 2}, {1, kInf, "error 1094", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.shown) + " -> " + std::to_string(c.frame));
    ShowAnim(c.shown);
    EXPECT_EQ(Get(2)["frame"], std::to_string(c.shown));
    EXPECT_EQ(Restyle(2, {{"frame", c.frame}}), c.outcome);
    EXPECT_EQ(Get(2)["frame"], std::to_string(c.expect));
    // The layer remains type 4 whether or not the frame change succeeds.
    EXPECT_EQ(Get(2)["type"], "4");
    ExpectScreenIsReference();
    // The window shows what DisplayAnimFrame of that frame shows.
    const Pixels restyled = Read(display.screenBuffer);
    ShowAnim(c.expect);
    EXPECT_EQ(Read(display.screenBuffer), restyled);
  }
}

// A brush layer needs an id to become an anim. With id 1 and frame 2 it reports anim keys, drops
// the part keys, and shows what DisplayAnimFrame draws at the brush's old place (3, 4).
TEST_F(AnimStyleTest, ABrushLayerBecomesAnAnimLayerWithAnId) {
  ShowTwo();
  EXPECT_EQ(Restyle(2, {{"type", 4.0}}), "error 1014");
  ASSERT_EQ(Restyle(2, {{"type", 4.0}, {"id", 1.0}, {"frame", 2.0}}), "");
  const Report got = Get(2);
  EXPECT_EQ(got.at("type"), "4");
  EXPECT_EQ(got.at("frame"), "2");
  EXPECT_EQ(got.count("partx"), 0u);
  ExpectScreenIsReference();
  const Pixels restyled = Read(display.screenBuffer);
  ASSERT_EQ(Call("FreeLayers", {}), "");
  ASSERT_EQ(Call("DisplayBrush", {2, 0, 0}), "");
  ASSERT_EQ(Call("DisplayAnimFrame", {1, 3, 4, 2}), "");
  EXPECT_EQ(Read(display.screenBuffer), restyled);
}

// Queue 7 leaves anim layer 2 at frame 3 and x 9 once DoMove runs. Queue 8 asks for frame 0 from
// frame 3 and gets 1. Queues 9 and 10 are accepted by AddMove, and their frames 5 and 4 are
// refused only when DoMove runs.
TEST_F(AnimStyleTest, MoveQueuesChangeFramesInPlaceAndCheckInsertedFrames) {
  constexpr int kNextFrame2 = 34;
  ShowAnim(1);
  ASSERT_EQ(Call("AddMove", {7, kNextFrame2, 2, 9, 2, 3}), "");
  ASSERT_EQ(Call("DoMove", {7}), "");
  Report got = Get(2);
  EXPECT_EQ(got["frame"], "3");
  EXPECT_EQ(got["x"], "9");
  ExpectScreenIsReference();
  // Frame 0 takes the next one, after the last the first.
  ASSERT_EQ(Call("AddMove", {8, kNextFrame2, 2, 9, 2, 0}), "");
  ASSERT_EQ(Call("DoMove", {8}), "");
  EXPECT_EQ(Get(2)["frame"], "1");
  ExpectScreenIsReference();
  ASSERT_EQ(Call("AddMove", {9, kNextFrame2, 2, 9, 2, 5}), "");
  EXPECT_EQ(Call("DoMove", {9}), "error 1094");
  // An anim shown by a queue: its frame must be one of the anim's.
  ASSERT_EQ(Call("AddMove", {10, vkObjectType::ANIM, 1, 0, 0, 4}), "");
  EXPECT_EQ(Call("DoMove", {10}), "error 1094");
}

// ---- Text object layers ----

class TextObjectStyleTest : public LayerStyleTest {
 protected:
  // Opens the text commands and registers text layers. The font colour is set before each
  // CreateTextObject, so object 1 "Hi" and object 2 "wide!" are made in different colours.
  void SetUp() override {
    LayerStyleTest::SetUp();
    vmPushValue(L, VK_GLOBALSINDEX);
    ASSERT_EQ(OpenTextLibrary(L), 0);
    vmSetTop(L, 0);
    RegisterTextLayers(L);
    RunCases({
        {"SetFontColor", {0xFFFFFF}, ""},
        {"CreateTextObject", {1, "Hi"}, ""},
        {"SetFontColor", {0xFF8000}, ""},
        {"CreateTextObject", {2, "wide!"}, ""},
    });
  }
  // Draws brush 2, then text object id as layer 2, passing the options as a table even when it is
  // empty.
  void ShowObject(int id, double x, double y, const Fields& options = {}) {
    ASSERT_EQ(Call("FreeLayers", {}), "");
    ASSERT_EQ(Call("DisplayBrush", {2, 0, 0}), "");
    SetTable("options", options);
    ASSERT_EQ(Call("DisplayTextObject", {id, x, y, Arg::global("options")}), "");
  }
};

// The object layer shown at (2, 3) is switched to another object or transformed. The window must
// equal a fresh DisplayTextObject of the expected object at the case's position, with the same
// transform keys as options. Another object keeps the old position unless x and y are given.
TEST_F(TextObjectStyleTest, ATextObjectLayerShowsAnotherObjectOrTheSameTransformed) {
  struct Case {
    const char* what;
    Fields fields;
    int shows;
    Fields options;  // of the fresh DisplayTextObject
    double x, y;
  } cases[] = {
      {"another object", {{"id", 2.0}}, 2, {}, 2, 3},
      {"another object, moved", {{"id", 2.0}, {"x", 6.0}, {"y", 8.0}}, 2, {}, 6, 8},
      {"rotated", {{"rotate", 90.0}}, 1, {{"rotate", 90.0}}, 2, 3},
      {"another object, rotated", {{"id", 2.0}, {"rotate", 30.0}}, 2, {{"rotate", 30.0}}, 2, 3},
      {"scaled about its centre", {{"scalex", 2.0}, {"anchorx", 0.5}, {"anchory", 0.5}}, 1,
       {{"scalex", 2.0}, {"anchorx", 0.5}, {"anchory", 0.5}}, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShowObject(1, 2, 3);
    EXPECT_EQ(Get(2)["id"], "1");
    EXPECT_EQ(Get(2)["type"], std::to_string(vkObjectType::TEXTOBJECT));
    ASSERT_EQ(Restyle(2, c.fields), "");
    EXPECT_EQ(Get(2)["id"], std::to_string(c.shows));
    ExpectScreenIsReference();
    const Pixels restyled = Read(display.screenBuffer);
    ShowObject(c.shows, c.x, c.y, c.options);
    EXPECT_EQ(Read(display.screenBuffer), restyled);
  }
  ShowObject(1, 2, 3);
  // An id with no text object behind it is refused.
  EXPECT_EQ(Restyle(2, {{"id", 9.0}}), "error 1175");
}

// ---- Shape layers ----

class ShapeStyleTest : public LayerStyleTest {
 protected:
  // Opens the shape commands. "poly" holds four vertices as eight numbers and "poly2" holds three.
  // Fill style 1 is set once here, so every shape these tests draw is drawn with it.
  void SetUp() override {
    LayerStyleTest::SetUp();
    vmPushValue(L, VK_GLOBALSINDEX);
    ASSERT_EQ(OpenDrawLibrary(L), 0);
    vmSetTop(L, 0);
    MakeList("poly", {0, 0, 7, 2, 4, 7, 1, 4});
    MakeList("poly2", {0, 0, 9, 0, 9, 5});
    ASSERT_EQ(Call("SetFillStyle", {1}), "");
  }
  // The global [name] a list of [values] at 0...
  void MakeList(const char* name, const std::vector<double>& values) {
    // Same 0-based list layout as SetTable's list values, stored as a global of its own.
    vmPushString(L, name);
    vmNewTable(L);
    for (size_t i = 0; i < values.size(); i++) {
      vmPushNumber(L, values[i]);
      vmRawSetI(L, -2, int(i));
    }
    vmSetTable(L, VK_GLOBALSINDEX);
  }
  // Every draw starts a fresh picture with brush 2 underneath, so the shape is always layer 2; the
  // count check catches a command that adds no layer or more than one.
  void Draw(const char* command, const std::vector<Arg>& args) {
    ASSERT_EQ(Call("FreeLayers", {}), "");
    ASSERT_EQ(Call("DisplayBrush", {2, 0, 0}), "");
    ASSERT_EQ(Call(command, args), "");
    ASSERT_EQ(CountLayers(&picture), 2);
  }
};

TEST_F(ShapeStyleTest, ShapeKeysRenderTheShapeAnewAsItsCommandWould) {
  const uint32_t red = 0xE03020, green = 0x20C040, blue = 0x2040E0;
  struct Case {
    const char* what;
    const char* command;
    std::vector<Arg> args;
    Fields fields;
    const char* outcome;
    const char* freshCommand;  // draws the same shape fresh
    std::vector<Arg> freshArgs;
  } cases[] = {
      {"box resized, recoloured", "Box", {2, 2, 8, 5, red}, {{"sizex", 5.0}, {"sizey", 9.0}, {"color", double(blue)}},
       "", "Box", {2, 2, 5, 9, blue}},
      {"box rounded", "Box", {2, 2, 9, 6, red}, {{"roundlevel", 3.0}}, "", "Box", {2, 2, 9, 6, red, 3}},
      {"circle grown", "Circle", {3, 3, 4, green}, {{"radius", 6.0}}, "", "Circle", {3, 3, 6, green}},
      {"ellipse", "Ellipse", {3, 3, 6, 3, blue}, {{"radiusa", 4.0}, {"radiusb", 5.0}}, "", "Ellipse",
       {3, 3, 4, 5, blue}},
      {"arc", "Arc", {3, 2, 6, 5, 30, 250, red, 1}, {{"startangle", 90.0}, {"endangle", 200.0}}, "", "Arc",
       {3, 2, 6, 5, 90, 200, red, 1}},
      {"polygon", "Polygon", {2, 2, Arg::global("poly"), 4, green},
       {{"vertices", std::vector<double>{0, 0, 9, 0, 9, 5}}}, "", "Polygon", {2, 2, Arg::global("poly2"), 3, green}},
      {"box to a circle", "Box", {2, 2, 8, 5, red}, {{"type", double(kShapeCircle)}, {"radius", 4.0}}, "",
       "Circle", {2, 2, 4, red}},
      {"circle to an ellipse", "Circle", {3, 3, 4, green}, {{"type", double(kShapeEllipse)}, {"radiusb", 2.0}}, "",
       "Ellipse", {3, 3, 4, 2, green}},
      {"box to a circle without radius", "Box", {2, 2, 8, 5, red}, {{"type", double(kShapeCircle)}}, "error 1014",
       nullptr, {}},
      {"box of width 0", "Box", {2, 2, 8, 5, red}, {{"sizex", 0.0}}, "error 1218", nullptr, {}},
      {"negative radius", "Circle", {3, 3, 4, green}, {{"radius", -2.0}}, "error 1218", nullptr, {}},
      {"colour not finite", "Circle", {3, 3, 4, green}, {{"color", kNaN}}, "error 1055", nullptr, {}},
  };
  // Each shape is drawn, restyled and checked against the reference; successful cases then compare
  // the window with a fresh draw. Keys that are not set carry over: a box turned circle keeps (2,
  // 2) and red, and a circle turned ellipse takes its radius 4 as radiusa beside the given radiusb
  // 2. The polygon's inline six numbers equal "poly2" with count 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Draw(c.command, c.args);
    EXPECT_EQ(Restyle(2, c.fields), c.outcome);
    ExpectScreenIsReference();
    if (!c.freshCommand) continue;
    const Pixels restyled = Read(display.screenBuffer);
    Draw(c.freshCommand, c.freshArgs);
    EXPECT_EQ(Read(display.screenBuffer), restyled);
  }
}

// A brush layer at (3, 4) becomes a 5 x 4 box only once both sizes are given; it then reports type
// 14 and matches Box drawn at the brush's place. Restyled back to brush 1, it matches ShowTwo's
// picture again.
TEST_F(ShapeStyleTest, ABrushLayerBecomesAShapeAndBack) {
  ASSERT_EQ(Call("FreeLayers", {}), "");
  ASSERT_EQ(Call("DisplayBrush", {2, 0, 0}), "");
  ASSERT_EQ(Call("DisplayBrush", {1, 3, 4}), "");
  EXPECT_EQ(Restyle(2, {{"type", double(kShapeBox)}, {"sizex", 5.0}}), "error 1014");
  ASSERT_EQ(Restyle(2, {{"type", double(kShapeBox)}, {"sizex", 5.0}, {"sizey", 4.0}, {"color", double(0xE03020)}}),
            "");
  EXPECT_EQ(Get(2)["type"], "14");
  ExpectScreenIsReference();
  const Pixels boxed = Read(display.screenBuffer);
  Draw("Box", {3, 4, 5, 4, 0xE03020});
  EXPECT_EQ(Read(display.screenBuffer), boxed);
  // And back to a brush, standing where the box stood.
  ASSERT_EQ(Restyle(2, {{"type", 3.0}, {"id", 1.0}}), "");
  ExpectScreenIsReference();
  const Pixels brushed = Read(display.screenBuffer);
  ASSERT_EQ(Call("FreeLayers", {}), "");
  ASSERT_EQ(Call("DisplayBrush", {2, 0, 0}), "");
  ASSERT_EQ(Call("DisplayBrush", {1, 3, 4}), "");
  EXPECT_EQ(Read(display.screenBuffer), brushed);
}

// A box reports its own keys, with colour 0xE03020 as the decimal 14692384, and no circle radius.
TEST_F(ShapeStyleTest, ShapesReportTheirKeys) {
  Draw("Box", {2, 2, 8, 5, 0xE03020});
  Report got = Get(2);
  const Report box = {{"type", "14"},   {"sizex", "8"},         {"sizey", "5"},
                      {"color", "14692384"}, {"fillstyle", "1"}, {"roundlevel", "0"}};
  for (const auto& [key, value] : box) EXPECT_EQ(got[key], value) << key;
  EXPECT_EQ(got.count("radius"), 0u);
  // Read back and applied again, the table changes nothing.
  for (const char* command : {"Box", "Circle"}) {
    SCOPED_TRACE(command);
    if (std::string(command) == "Circle") Draw("Circle", {3, 3, 4, 0x20C040});
    const Report before = Get(2, "kept");
    copies.clear();
    ASSERT_EQ(Call("SetLayerStyle", {2, Arg::global("kept")}), "");
    EXPECT_TRUE(copies.empty());
    EXPECT_EQ(Get(2), before);
  }
  Draw("Polygon", {2, 2, Arg::global("poly"), 4, 0x20C0C0});
  EXPECT_EQ(Get(2)["numvertices"], "5");  // closed
  // An arc reports the angles and both radii it was drawn with.
  Draw("Arc", {3, 2, 6, 5, 30, 250, 0xC0C020, 1});
  got = Get(2);
  EXPECT_EQ(got["startangle"], "30");
  EXPECT_EQ(got["endangle"], "250");
  EXPECT_EQ(got["radiusa"], "6");
  EXPECT_EQ(got["radiusb"], "5");
}

// ---- Printed texts ----

class TextStyleTest : public LayerStyleTest {
 protected:
  // Besides the text commands, the global tostring is replaced by a closure that returns its first
  // argument unchanged, so printed arguments reach the layer as given.
  void SetUp() override {
    LayerStyleTest::SetUp();
    vmPushValue(L, VK_GLOBALSINDEX);
    ASSERT_EQ(OpenTextLibrary(L), 0);
    vmSetTop(L, 0);
    RegisterTextLayers(L);
    // Printing joins its arguments through the script's tostring.
    vmPushString(L, "tostring");
    // The closure pushes a copy of argument 1 and reports one result.
    vmPushCClosure(L, [](vkState* S) { return vmPushValue(S, 1), 1; }, 0);
    vmSetTable(L, VK_GLOBALSINDEX);
  }
  // The font colour is set just before printing. The count check expects exactly brush 2 plus the
  // printed text.
  void Print(const char* command, const std::vector<Arg>& args, uint32_t colour) {
    ASSERT_EQ(Call("FreeLayers", {}), "");
    ASSERT_EQ(Call("DisplayBrush", {2, 0, 0}), "");
    ASSERT_EQ(Call("SetFontColor", {colour}), "");
    ASSERT_EQ(Call(command, args), "");
    ASSERT_EQ(CountLayers(&picture), 2);
  }
};

// A TextOut layer reports its text quoted and its colour in decimal. Restyling text and colour
// must match printing "Hey" in red at the same (1, 2).
TEST_F(TextStyleTest, TextKeysLayTheTextOutAnew) {
  Print("TextOut", {1, 2, "Hi"}, 0xFFFFFF);
  Report got = Get(2);
  EXPECT_EQ(got["type"], std::to_string(vkObjectType::TEXTOUT));
  EXPECT_EQ(got["text"], "\"Hi\"");
  EXPECT_EQ(got["color"], "16777215");
  EXPECT_EQ(got["encoding"], "0");
  ASSERT_EQ(Restyle(2, {{"text", std::string("Hey")}, {"color", double(0xFF0000)}}), "");
  EXPECT_EQ(Get(2)["text"], "\"Hey\"");
  ExpectScreenIsReference();
  const Pixels restyled = Read(display.screenBuffer);
  Print("TextOut", {1, 2, "Hey"}, 0xFF0000);
  EXPECT_EQ(Read(display.screenBuffer), restyled);
  // Read back and applied again, the table changes nothing.
  const Report before = Get(2, "kept");
  copies.clear();
  ASSERT_EQ(Call("SetLayerStyle", {2, Arg::global("kept")}), "");
  EXPECT_TRUE(copies.empty());
  EXPECT_EQ(Get(2), before);
  // A shorter text leaves nothing of the longer one.
  ASSERT_EQ(Restyle(2, {{"text", std::string("i")}}), "");
  ExpectScreenIsReference();
}

// The font colour is set only after the brushes are shown, and the brush layer turned text takes
// it. Without "text" the change is refused; with it, the layer reports 0x40E0FF and matches
// TextOut at the brush's place (3, 4).
TEST_F(TextStyleTest, ABrushLayerBecomesATextInTheTextState) {
  ASSERT_EQ(Call("FreeLayers", {}), "");
  ASSERT_EQ(Call("DisplayBrush", {2, 0, 0}), "");
  ASSERT_EQ(Call("DisplayBrush", {1, 3, 4}), "");
  ASSERT_EQ(Call("SetFontColor", {0x40E0FF}), "");
  EXPECT_EQ(Restyle(2, {{"type", double(vkObjectType::TEXTOUT)}}), "error 1014");
  ASSERT_EQ(Restyle(2, {{"type", double(vkObjectType::TEXTOUT)}, {"text", std::string("Ok")}}), "");
  EXPECT_EQ(Get(2)["color"], std::to_string(0x40E0FF));
  ExpectScreenIsReference();
  const Pixels restyled = Read(display.screenBuffer);
  Print("TextOut", {3, 4, "Ok"}, 0x40E0FF);
  EXPECT_EQ(Read(display.screenBuffer), restyled);
}

// Each case prints white at (2, 3), applies its extra keys, recolours, and must match printing in
// the new colour followed by the same extra keys. It then appends "." and moves by translatex 1,
// which must match printing at (3, 3).
TEST_F(TextStyleTest, ARecolouredTextEqualsTheTextPrintedInThatColour) {
  struct Case {
    const char* what;
    std::vector<uint32_t> styles;  // font style bits, set one by one after the normal style
    bool vera;                     // in the built-in Vera Sans at 16 pixels, else the 8-pixel font
    const char* text;
    Fields extra;    // more keys, set on the layer before and given to the fresh text
  } cases[] = {
      {"plain", {}, false, "Hello", {}},
      {"underlined", {kStyleUnderlined}, false, "Hello", {}},
      {"with a shadow", {kStyleShadow}, false, "Hello", {}},
      {"with an edge", {kStyleEdge}, false, "Hi", {}},
      {"with a colour tag", {}, false, "H[color=$00FF00]i[/color]!", {}},
      {"rotated", {}, false, "Hey", {{"rotate", 30.0}}},
      {"antialiased", {kStyleAntialias}, true, "Way", {}},
      {"antialiased, rotated", {kStyleAntialias}, true, "Way", {{"rotate", 45.0}}},
      {"antialiased with a shadow", {kStyleAntialias, kStyleShadow}, true, "Way", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Nothing in the loop sets the 8-pixel font back, so once a Vera case runs, every later case
    // also uses Vera; the 8-pixel cases have to stay ahead of the Vera ones.
    if (c.vera) {
      ASSERT_EQ(Call("SetFont", {":::default_sans", 16}), "");
    }
    ASSERT_EQ(Call("SetFontStyle", {double(kStyleNormal)}), "");
    for (uint32_t bits : c.styles) ASSERT_EQ(Call("SetFontStyle", {double(bits)}), "");
    Print("TextOut", {2, 3, c.text}, 0xFFFFFF);
    if (!c.extra.empty()) {
      ASSERT_EQ(Restyle(2, c.extra), "");
    }
    ASSERT_EQ(Restyle(2, {{"color", double(0x20A0F0)}}), "");
    EXPECT_EQ(Get(2)["color"], std::to_string(0x20A0F0));
    ExpectScreenIsReference();
    const Pixels restyled = Read(display.screenBuffer);
    Print("TextOut", {2, 3, c.text}, 0x20A0F0);
    // The fresh text gets the extra keys after printing, just as the restyled layer got them
    // before recolouring.
    if (!c.extra.empty()) {
      ASSERT_EQ(Restyle(2, c.extra), "");
    }
    EXPECT_EQ(Read(display.screenBuffer), restyled);
    // And once more: the recoloured text lays out anew in its new colour.
    ASSERT_EQ(Restyle(2, {{"translatex", 1.0}, {"text", std::string(c.text) + "."}}), "");
    const Pixels moved = Read(display.screenBuffer);
    Print("TextOut", {3, 3, (std::string(c.text) + ".").c_str()}, 0x20A0F0);
    if (!c.extra.empty()) {
      ASSERT_EQ(Restyle(2, c.extra), "");
    }
    EXPECT_EQ(Read(display.screenBuffer), moved);
  }
}

// Restyling fontsize from 12 to 15 must give the same pixels as SetFont at 15 followed by a fresh
// print.
TEST_F(TextStyleTest, FontKeysOpenTheFontTheyName) {
  ASSERT_EQ(Call("SetFont", {":::default_sans", 12}), "");
  Print("TextOut", {1, 1, "Big"}, 0xFFFFFF);
  EXPECT_EQ(Get(2)["fontsize"], "12");
  ASSERT_EQ(Restyle(2, {{"fontsize", 15.0}}), "");
  EXPECT_EQ(Get(2)["fontsize"], "15");
  ExpectScreenIsReference();
  const Pixels restyled = Read(display.screenBuffer);
  ASSERT_EQ(Call("SetFont", {":::default_sans", 15}), "");
  Print("TextOut", {1, 1, "Big"}, 0xFFFFFF);
  EXPECT_EQ(Read(display.screenBuffer), restyled);
}

// Each case prints, restyles, and checks the outcome and the reference. 33 tabs are refused and 32
// are taken. A NaN tab gives the same code as the non-number transparency in the brush table.
// TextOut layers ignore "tabs", so 33 tabs succeed there.
TEST_F(TextStyleTest, TextKeysRefuseWhatTheyCannotTake) {
  std::vector<double> many(33, 8.0);
  struct Case {
    const char* command;
    Fields fields;
    const char* outcome;
  } cases[] = {
      {"TextOut", {{"encoding", 2.0}}, "error 1055"},
      {"TextOut", {{"font", std::string("nosuchfont.font")}, {"fontsize", 12.0}}, "error 1064"},
      {"TextOut", {{"rightmargin", -1.0}}, "error 1055"},
      {"NPrint", {{"leftmargin", -4.0}}, "error 1055"},
      {"NPrint", {{"cursorx", double(kPosCenter)}}, "error 1337"},
      {"NPrint", {{"tabs", many}}, "error 1066"},
      {"NPrint", {{"tabs", std::vector<double>(32, 8.0)}}, ""},
      {"NPrint", {{"tabs", std::vector<double>{40, 8, 24}}}, ""},
      {"NPrint", {{"tabs", std::vector<double>{8, kNaN}}}, "error 1189"},
      {"TextOut", {{"tabs", many}}, ""},  // not a key of TEXTOUT layers
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // TextOut needs a position, while NPrint takes only the text.
    if (std::string(c.command) == "TextOut") Print("TextOut", {1, 2, "Hi"}, 0xFFFFFF);
    else Print(c.command, {"Hi"}, 0xFFFFFF);
    EXPECT_EQ(Restyle(2, c.fields), c.outcome);
    ExpectScreenIsReference();
  }
  Print("NPrint", {"Hi"}, 0xFFFFFF);
  // The tabs read back in ascending order rather than the order given.
  ASSERT_EQ(Restyle(2, {{"tabs", std::vector<double>{40, 8, 24}}}), "");
  EXPECT_EQ(Get(2)["tabs"], "{8, 24, 40}");
  // A printed text's table, read back and applied again, changes nothing.
  const Report before = Get(2, "kept");
  // The printed text's table includes its cursor position, and applying it again must still copy
  // nothing.
  EXPECT_EQ(before.count("cursorx"), 1u);
  copies.clear();
  ASSERT_EQ(Call("SetLayerStyle", {2, Arg::global("kept")}), "");
  EXPECT_TRUE(copies.empty());
  EXPECT_EQ(Get(2), before);
}

// ---- Every type's table ----

class AllTypesStyleTest : public LayerStyleTest {
 protected:
  // Opens the anim, draw and text commands together so one test can show every layer type. "poly"
  // holds three vertices, anim 1 is made from brush 90 as in AnimStyleTest, and text object 1
  // holds "Hi".
  void SetUp() override {
    LayerStyleTest::SetUp();
    vmPushValue(L, VK_GLOBALSINDEX);
    ASSERT_EQ(OpenAnimLibrary(L), 0);
    ASSERT_EQ(OpenDrawLibrary(L), 0);
    ASSERT_EQ(OpenTextLibrary(L), 0);
    vmSetTop(L, 0);
    RegisterTextLayers(L);
    vmPushString(L, "tostring");
    vmPushCClosure(L, [](vkState* S) { return vmPushValue(S, 1), 1; }, 0);
    vmSetTable(L, VK_GLOBALSINDEX);
    vmPushString(L, "poly");
    vmNewTable(L);
    const double points[] = {0, 0, 7, 2, 4, 7};
    for (int i = 0; i < 6; i++) {
      vmPushNumber(L, points[i]);
      vmRawSetI(L, -2, i);
    }
    vmSetTable(L, VK_GLOBALSINDEX);
    MakePatterned(90, 12, 3, Shape::Mask);
    RunCases({{"CreateAnim", {1, 90, 4, 3, 3, 3}, ""}, {"CreateTextObject", {1, "Hi"}, ""}});
  }
  void TearDown() override {
    FreeAllAnims(L);
    LayerStyleTest::TearDown();
  }
};

// Each command draws onto an empty picture, so its layer is layer 1. The table must hold every
// common key, the type's listed keys and none of the listed others. Translation, rotation and tint
// must then apply to every type.
TEST_F(AllTypesStyleTest, EachTypeReportsItsOwnKeysBesideTheCommonOnes) {
  struct Case {
    int32_t type;
    const char* command;
    std::vector<Arg> args;
    std::vector<const char*> has, hasNot;
  } cases[] = {
      {vkObjectType::BRUSH, "DisplayBrush", {1, 2, 2}, {"id", "partx", "partheight"}, {"frame", "text", "sizex"}},
      {vkObjectType::BRUSHPART, "DisplayBrushPart", {1, 1, 1, 2, 2, 3, 3}, {"id", "party", "partwidth"}, {"frame"}},
      {vkObjectType::ANIM, "DisplayAnimFrame", {1, 2, 2, 2}, {"id", "frame"}, {"partx", "color"}},
      {vkObjectType::TEXTOBJECT, "DisplayTextObject", {1, 2, 2}, {"id"}, {"text", "color", "frame"}},
      {vkObjectType::TEXTOUT, "TextOut", {2, 2, "Hi"}, {"text", "color", "fontstyle", "align", "rightmargin", "font",
                                                        "fontsize", "encoding", "shadowdir", "edgesize"},
       {"id", "tabs", "cursorx", "leftmargin", "sizex"}},
      {vkObjectType::PRINT, "NPrint", {"Hi"}, {"text", "color", "tabs", "cursorx", "cursory", "leftmargin",
                                               "rightmargin", "font"},
       {"id", "align", "formstyle"}},
      {vkObjectType::BOX, "Box", {2, 2, 5, 4, 0xFF0000}, {"sizex", "sizey", "roundlevel", "color", "fillstyle",
                                                          "formstyle", "gradientangle", "outlinethickness"},
       {"radius", "id", "text", "fontstyle"}},
      {vkObjectType::CIRCLE, "Circle", {2, 2, 3, 0xFF0000}, {"radius", "color", "texturebrush"},
       {"radiusa", "sizex"}},
      {vkObjectType::ELLIPSE, "Ellipse", {2, 2, 4, 2, 0xFF0000}, {"radiusa", "radiusb"}, {"radius", "startangle"}},
      {vkObjectType::LINE, "Line", {2, 2, 9, 6, 0xFF0000}, {"color", "formstyle"}, {"x1", "thickness", "sizex"}},
      {vkObjectType::POLYGON, "Polygon", {2, 2, Arg::global("poly"), 3, 0xFF0000}, {"numvertices", "color"},
       {"vertices", "sizex"}},
      {vkObjectType::ARC, "Arc", {2, 2, 5, 4, 10, 200, 0xFF0000}, {"radiusa", "startangle", "endangle", "clockwise"},
       {"radius"}},
  };
  const char* common[] = {"type", "x", "y", "width", "height", "rotate", "scalex", "scaley", "anchorx", "anchory",
                          "smoothscale", "transform", "transparency", "tint", "tintcolor", "hidden",
                          "clipregion", "group", "name"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ASSERT_EQ(Call("FreeLayers", {}), "");
    ASSERT_EQ(Call(c.command, c.args), "");
    ASSERT_EQ(CountLayers(&picture), 1);
    Report got = Get(1);
    EXPECT_EQ(got["type"], std::to_string(c.type));
    // count checks presence only; values are compared just for type, rotate and tint.
    for (const char* key : common) EXPECT_EQ(got.count(key), 1u) << key;
    for (const char* key : c.has) EXPECT_EQ(got.count(key), 1u) << key;
    for (const char* key : c.hasNot) EXPECT_EQ(got.count(key), 0u) << key;
    // Every type moves, hides and turns by the same keys.
    ASSERT_EQ(Restyle(1, {{"translatex", 3.0}, {"rotate", 90.0}, {"tint", 40.0}}), "");
    got = Get(1);
    EXPECT_EQ(got["rotate"], "90");
    EXPECT_EQ(got["tint"], "40");
    ExpectScreenIsReference();
  }
}

// ---- What is recomposed ----

TEST_F(LayerStyleTest, ShrinkingOrMovingLeavesNoOldPixels) {
  struct Case {
    const char* what;
    Fields fields;
  } cases[] = {
      {"shrunk", {{"width", std::string("25%")}, {"height", 2.0}}},
      {"shrunk and moved", {{"scalex", 0.5}, {"x", 15.0}}},
      {"rotated back", {{"rotate", 0.0}}},
      {"anchored elsewhere", {{"anchorx", 1.0}, {"anchory", 1.0}}},
      {"hidden", {{"hidden", 1.0}}},
      {"moved under", {{"z", 1.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Call("FreeLayers", {}), "");
    ASSERT_EQ(Call("DisplayBrush", {1, 3, 4}), "");
    SetTable("big", {{"rotate", 45.0}, {"scalex", 2.0}, {"scaley", 2.0}});
    ASSERT_EQ(Call("DisplayBrush", {2, 10, 5, Arg::global("big")}), "");
    copies.clear();
    ASSERT_EQ(Restyle(2, c.fields), "");
    ExpectScreenIsReference();
    EXPECT_FALSE(copies.empty());
  }
}

// A transparency change makes exactly one copy, the layer's rectangle at (3, 4) of 8 x 6. A second
// restyle to values already held (transparency 40, x 3, rotate 0) copies nothing.
TEST_F(LayerStyleTest, ALookChangeRecomposesTheLayerOnceAndNoChangeNothing) {
  ShowTwo();
  copies.clear();
  ASSERT_EQ(Restyle(2, {{"transparency", 40.0}}), "");
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0], (layertest::Copy{3, 4, 8, 6}));
  copies.clear();
  ASSERT_EQ(Restyle(2, {{"transparency", 40.0}, {"x", 3.0}, {"rotate", 0.0}}), "");
  EXPECT_TRUE(copies.empty());
}

// SetLayerStyle takes layer and table pairs and applies them in order. The first pair's
// transparency 128 and x 9 stay, and reach the window, when the second pair's anchorx 2 is
// refused.
TEST_F(LayerStyleTest, AnErrorInALaterPairShowsTheEarlierPairs) {
  ShowTwo();
  SetTable("first", {{"transparency", 128.0}, {"x", 9.0}});
  SetTable("second", {{"anchorx", 2.0}});
  copies.clear();
  EXPECT_EQ(Call("SetLayerStyle", {2, Arg::global("first"), 1, Arg::global("second")}), "error 1055");
  EXPECT_EQ(Get(2)["transparency"], "128");
  EXPECT_EQ(Get(2)["x"], "9");
  EXPECT_FALSE(copies.empty());
  ExpectScreenIsReference();
  // A raised error (a bad layer argument) as well.
  SetTable("third", {{"tint", 30.0}});
  // A table in a layer's place fails after the first pair has run, and layer 1 keeps tint 30.
  EXPECT_EQ(Call("SetLayerStyle", {1, Arg::global("third"), Arg::table(), Arg::global("first")}), "error 1183");
  EXPECT_EQ(Get(1)["tint"], "30");
  ExpectScreenIsReference();
  // A content change that fails still shows the look given with it.
  copies.clear();
  // Transparency 200 shows even though brush 42 is refused in the same table.
  EXPECT_EQ(Restyle(2, {{"transparency", 200.0}, {"id", 42.0}}), "error 1174");
  EXPECT_EQ(Get(2)["transparency"], "200");
  EXPECT_FALSE(copies.empty());
  ExpectScreenIsReference();
  // Pairs must be whole.
  EXPECT_EQ(Call("SetLayerStyle", {1, Arg::global("third"), 2}), "error 1014");
  EXPECT_EQ(Call("SetLayerStyle", {1, 5}), "error 1140");
}

// Brush 3 is layer 1, outside the group. Three copies of brush 1 at x 2, 7 and 12 become layers 2
// to 4 and join group "row" through their records directly.
TEST_F(LayerStyleTest, AGroupIsRestyledMemberByMemberWhileZReordersIt) {
  ASSERT_EQ(Call("FreeLayers", {}), "");
  ASSERT_EQ(Call("DisplayBrush", {3, 0, 0}), "");  // not in the group
  for (int i = 0; i < 3; i++) ASSERT_EQ(Call("DisplayBrush", {1, 2 + 5 * i, 1}), "");
  for (int i = 2; i <= 4; i++) GetNthLayer(&picture, i)->group = "row";
  // Members are taken in their order before the change, x 2, 7, then 12, and each goes to the
  // bottom in turn, so the last one taken ends lowest: layers 1 to 3 read x 12, 7, 2, and brush 3
  // rises to layer 4. Every y is 1 + 3 = 4, so no member moved twice while z reordered the list.
  ASSERT_EQ(Restyle("row", {{"z", 1.0}, {"translatey", 3.0}}), "");
  // Each member moved once, and all of them went to the bottom in turn.
  const int32_t xs[] = {12, 7, 2};
  for (int i = 1; i <= 3; i++) {
    EXPECT_EQ(Get(i)["y"], "4") << i;
    EXPECT_EQ(Get(i)["x"], std::to_string(xs[i - 1])) << i;
  }
  EXPECT_EQ(Get(4)["id"], "3");
  ExpectScreenIsReference();
}

// Layer 2 gets rotation, scale, anchor, tint and transparency; layer 1 gets an explicit matrix and
// x 4. For each layer, its read-back table applied again must leave the window, the copies and the
// table unchanged.
TEST_F(LayerStyleTest, AStyleReadBackAndAppliedChangesNoPixel) {
  ShowTwo();
  ASSERT_EQ(Restyle(2, {{"rotate", 30.0},
                        {"scalex", 1.5},
                        {"anchorx", 0.5},
                        {"tint", 60.0},
                        {"tintcolor", double(0x00FF00)},
                        {"transparency", 20.0}}),
            "");
  ASSERT_EQ(Restyle(1, {{"transform", std::vector<double>{1, 0.25, 0.1, 1}}, {"x", 4.0}}), "");
  for (int layer : {1, 2}) {
    SCOPED_TRACE(layer);
    const Report before = Get(layer, "kept");
    const Pixels screen = Read(display.screenBuffer);
    copies.clear();
    ASSERT_EQ(Call("SetLayerStyle", {layer, Arg::global("kept")}), "");
    EXPECT_EQ(Read(display.screenBuffer), screen);
    EXPECT_TRUE(copies.empty());
    EXPECT_EQ(Get(layer), before);
  }
}

// ---- Clip regions ----

TEST_F(LayerStyleTest, AClipRegionIsSetAndRemoved) {
  // Clip region commands are opened only for this test. Region 5 is created, set on layer 2 and
  // reported; then -1 removes it, the same value a layer without a region reports.
  vmPushValue(L, VK_GLOBALSINDEX);
  RegisterClipRegionCommands(L);
  vmSetTop(L, 0);
  ShowTwo();
  ASSERT_EQ(Call("CreateClipRegion", {5, vkObjectType::BOX, 4, 5, 3, 3}), "");
  ASSERT_EQ(Restyle(2, {{"clipregion", 5.0}}), "");
  EXPECT_EQ(Get(2)["clipregion"], "5");
  ExpectScreenIsReference();
  ASSERT_EQ(Restyle(2, {{"clipregion", -1.0}}), "");
  EXPECT_EQ(Get(2)["clipregion"], "-1");
  ExpectScreenIsReference();
}

// ---- The thin wrappers ----

TEST_F(LayerStyleTest, WrappersSetTheKeysTheyName) {
  struct Case {
    const char* command;
    std::vector<Arg> args;
    const char* outcome;
    Report expect;
  } cases[] = {
      {"SetLayerTransparency", {2, 400}, "", {{"transparency", "255"}}},
      {"SetLayerTint", {2, 0xFF00FF, 77}, "", {{"tint", "77"}, {"tintcolor", "16711935"}}},
      {"SetLayerLight", {2, 0x0000FF, 10}, "", {{"tint", "10"}, {"tintcolor", "255"}}},
      {"SetLayerAnchor", {2, 0.25, 0.75}, "", {{"anchorx", "0.25"}, {"anchory", "0.75"}}},
      {"SetLayerAnchor", {2, 0.25, 3}, "error 1055", {}},
      {"RotateLayer", {2, -90, 1}, "", {{"rotate", "-90"}, {"smoothscale", "1"}}},
      {"ScaleLayer", {2, "200%", 3}, "", {{"width", "16"}, {"height", "3"}}},
      {"ScaleLayer", {2, -4, 3}, "error 1218", {}},
      {"TransformLayer", {2, 1, 0.5, 0, 2}, "", {{"transform", "{1, 0.5, 0, 2}"}}},
      {"TransformLayer", {2, 0, 1, 1, 1}, "error 1055", {}},
      {"SetLayerTransparency", {9, 10}, "error 1081", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ShowTwo();
    EXPECT_EQ(Call(c.command, c.args), c.outcome);
    Report got = Get(2);
    for (const auto& [key, value] : c.expect) EXPECT_EQ(got[key], value) << key;
    ExpectScreenIsReference();
  }
}

// An identity matrix given through TransformLayer clears rotation and scale in the table and
// restores the exact pixels from before the rotation.
TEST_F(LayerStyleTest, AnIdentityMatrixUndoesARotation) {
  ShowTwo();
  const Pixels plain = Read(display.screenBuffer);
  ASSERT_EQ(Restyle(2, {{"rotate", 30.0}, {"scalex", 2.0}}), "");
  ASSERT_NE(Read(display.screenBuffer), plain);
  ASSERT_EQ(Call("TransformLayer", {2, 1, 0, 0, 1}), "");
  const Report got = Get(2);
  EXPECT_EQ(got.at("rotate"), "0");
  EXPECT_EQ(got.at("scalex"), "1");
  EXPECT_EQ(Read(display.screenBuffer), plain);
}

TEST_F(LayerStyleTest, StyleCommandsNeedLayers) {
  ShowTwo();
  // With layers switched off both commands fail; the flag is set back once the checks are done.
  display.layersOn = 0;
  EXPECT_EQ(Call("GetLayerStyle", {1}), "error 1078");
  EXPECT_EQ(Restyle(1, {{"tint", 3.0}}), "error 1078");
  display.layersOn = 1;
}

// ---- A brush layer changed in place ends as the layer replacing it would ----

class InPlaceStyleTest : public LayerStyleTest {
 protected:
  // The two runs are compared for every case: layer 2 receives the before keys by replacement,
  // then the change is made with in-place restyling either off or on. named gives the layer the
  // name "top" first.
  struct Case {
    const char* what;
    Fields before;  // applied first, always by replacing the layer
    Fields change;  // applied to layer 2 both ways
    bool inPlace;   // the layer record stays (also where the change fails)
    bool named = false;
    bool selected = false;  // the displayed picture is selected meanwhile
  };

  // Everything a restyle leaves that a script or the compositor can see,
  // and the layer records as text.
  struct Outcome {
    // Equality is defaulted, so two runs match only if every field matches, including the pixels,
    // the copies and the dirty rectangles.
    std::string result;
    std::vector<Report> styles;
    std::vector<std::string> records;
    Pixels screen;
    std::vector<layertest::Copy> copies;
    vkRectList dirty;
    bool operator==(const Outcome&) const = default;
  };

  // Formats most fields of the layer, its transform and its inserted data into one line. Pointers
  // print as addresses, so equal records across two runs also need equal record, ops and clip
  // addresses. The last two flags show whether transformed and onScreen point at the inserted
  // data.
  static std::string Record(const vkLayer* l) {
    const vkLayerData* d = l->inserted;
    const vkTransform& t = l->transform;
    // snprintf cuts anything longer than the 640 bytes rather than writing past the buffer.
    char buf[640];
    std::snprintf(buf, sizeof buf,
                  "type %d object %d identity %d record %p ops %p hidden %d pending %d look %d %d %06X name %s "
                  "group %s effects %d %d noclip %d matrix %g %g %g %g scale %g %g size %d %d rotate %d "
                  "explicit %d smooth %d anchors %g %g %g %g | at %d %d size %d %d screen %d %d %d %d anchored "
                  "%d %d clip %p %d %d %d %d %d source %d %d planes %d words %zu %zu same %d %d",
                  l->type, l->object.number, l->identity.number, l->record, static_cast<const void*>(l->ops),
                  l->hidden, l->pending, l->transparency, l->tint, l->tintColor, l->name.c_str(), l->group.c_str(),
                  l->effectFlag, l->scrollEffect, l->noClipTransform, t.matrix[0], t.matrix[1], t.matrix[2],
                  t.matrix[3], t.scaleX, t.scaleY, t.width, t.height, t.rotate, t.explicitFlag, t.smooth, t.anchorX,
                  t.anchorY, l->anchorX, l->anchorY, d->x, d->y, d->width, d->height, d->screenX, d->screenY,
                  d->screenWidth, d->screenHeight, d->anchoredX, d->anchoredY, static_cast<const void*>(d->clip),
                  d->ownsClip, d->clipX1, d->clipY1, d->clipX2, d->clipY2, d->sourceX, d->sourceY,
                  d->bitmap != nullptr, d->words.size(), d->words2.size(), l->transformed == d, l->onScreen == d);
    return buf;
  }

  // [c] from a fresh picture, the change made in place where it can be
  // ([inPlace]); *[kept] whether layer 2's record stayed.
  Outcome Run(const Case& c, bool inPlace, bool* kept) {
    Outcome out;
    ShowTwo();
    // In-place restyling is off during setup, so the name and the before keys reach layer 2 the
    // same way in both runs and the change starts from equal states.
    LayersState(L).restyleInPlace = false;
    if (c.named) {
      EXPECT_EQ(Call("SetLayerName", {2, "top"}), "");
    }
    if (!c.before.empty()) {
      EXPECT_EQ(Restyle(2, c.before), "");
    }
    LayersState(L).restyleInPlace = inPlace;
    // Layer 2's record address is kept so the run can tell afterwards whether the change kept that
    // record or put another in its place.
    const vkLayer* was = GetNthLayer(&picture, 2);
    // Copies and dirty rectangles are cleared just before the change, so the outcome holds only
    // what the change caused.
    copies.clear();
    display.dirtyRects.clear();
    // For selected cases the background picture is the render target only during the change; the
    // display is the target again right after.
    if (c.selected) display.renderTarget = kTargetBGPic;
    out.result = Restyle(2, c.change);
    display.renderTarget = kTargetDisplay;
    LayersState(L).restyleInPlace = true;
    *kept = GetNthLayer(&picture, 2) == was;
    out.copies = copies;
    out.dirty = display.dirtyRects;
    // Layers are numbered from 1 at the bottom; each layer's table and record text are collected
    // in that order.
    for (int32_t n = 1; n <= CountLayers(&picture); n++) {
      out.styles.push_back(Get(n));
      out.records.push_back(Record(GetNthLayer(&picture, n)));
    }
    out.screen = Read(display.screenBuffer);
    return out;
  }
};

// Each case runs twice from fresh pictures, first replacing and then in place, and every result a
// script or the compositor sees must be identical.
TEST_F(InPlaceStyleTest, ABrushLayerChangedInPlaceEqualsTheReplacingLayer) {
  // Type numbers are held as doubles so they can stand as "type" values in Fields.
  const double part = vkObjectType::BRUSHPART, brush = vkObjectType::BRUSH, box = vkObjectType::BOX;
  const Case cases[] = {
      {"another brush", {}, {{"id", 3.0}}, true},
      {"another brush, moved and see-through", {}, {{"id", 3.0}, {"x", 9.0}, {"transparency", 90.0}}, true},
      {"another brush, centred", {}, {{"id", 3.0}, {"x", double(kPosCenter)}}, true},
      {"another brush about the anchor", {{"anchorx", 0.5}, {"anchory", 1.0}}, {{"id", 3.0}}, true},
      {"another brush, named, tinted and hidden",
       {{"tint", 80.0}, {"tintcolor", double(0x00FF00)}, {"hidden", 1.0}}, {{"id", 2.0}}, true, true},
      {"another brush in a selected picture", {}, {{"id", 3.0}}, true, false, true},
      {"another brush, sized as the old one", {{"width", 8.0}}, {{"id", 3.0}}, true},
      {"a part", {}, {{"partx", 2.0}, {"party", 1.0}, {"partwidth", 4.0}, {"partheight", 3.0}}, true},
      {"a part past the brush's edge", {}, {{"partx", 5.0}, {"partwidth", 8.0}}, true},
      {"a part of another brush", {{"partx", 1.0}, {"partwidth", 3.0}}, {{"id", 3.0}, {"party", 2.0}}, true},
      {"a part made whole", {{"partx", 2.0}, {"partheight", 2.0}}, {{"type", brush}}, true},
      {"a part of a brush given as the type", {}, {{"type", part}, {"partwidth", 2.0}}, true},
      // The replacing path: a matrix or another kind; errors leave the layer.
      {"another brush rotated", {}, {{"id", 3.0}, {"rotate", 90.0}}, false},
      {"another brush scaled before", {{"scalex", 2.0}}, {{"id", 3.0}}, false},
      {"a box", {}, {{"type", box}, {"sizex", 4.0}, {"sizey", 3.0}}, false},
      {"an unknown brush", {}, {{"id", 42.0}}, true},
      {"a part left of its brush", {}, {{"partx", -1.0}}, true},
      {"a part right of its brush", {}, {{"partx", 8.0}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool replacedKept = false, kept = false;
    const Outcome replaced = Run(c, false, &replacedKept);
    const Outcome inPlace = Run(c, true, &kept);
    EXPECT_EQ(inPlace.result, replaced.result);
    EXPECT_EQ(inPlace.styles, replaced.styles);
    EXPECT_EQ(inPlace.records, replaced.records);
    EXPECT_EQ(inPlace.screen, replaced.screen);
    EXPECT_EQ(inPlace.copies, replaced.copies);
    EXPECT_EQ(inPlace.dirty, replaced.dirty);
    // The in-place run keeps the record wherever the case says so, including the failing changes.
    EXPECT_EQ(kept, c.inPlace);
    // The replacing path keeps layer 2's record only when the change failed, so replacedKept must
    // equal a non-empty result.
    EXPECT_EQ(replacedKept, !replaced.result.empty());
    if (!c.selected) ExpectScreenIsReference();  // a selected picture is composed later
  }
}

}  // namespace
