// The layer list and its compositor: after every command that presents,
// the composed buffer equals a naive reference compositor that recomposes
// the whole picture pixel by pixel with the blend formulas, also along a
// seeded random sequence of inserts, hidden inserts, swaps, z changes,
// undos, removals and flattening; a log of recompositions shows that only
// changed rectangles are composed, and that many of them are composed as
// the 64-pixel cells they meet, band by band, on a picture of several
// bands; tables of positions, names, undo levels
// and the errors of the select guard and the switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <regex>
#include <string>

#include "base/errorcodes.h"
#include "engine/vmapi.h"
#include "graphics/asyncdraw.h"
#include "graphics/clipregions.h"
#include "graphics/outputtargets.h"
#include "graphics/services.h"
#include "layers/layers.h"
#include "support/layertest.h"

namespace {

using gfxtest::Pixels;
using layertest::Copy;
using layertest::LayerTest;
using layertest::Shape;
using vktest::Arg;

// ---- The composition against the reference ----

TEST_F(LayerTest, TwoBrushesComposeAsLayersAndFollowSwapAndRemoval) {
  // Brush 1 at (2, 2) covers x 2 to 9 and y 2 to 7, and brush 2 at (6, 4) covers x 6 to 13 and y 4
  // to 9, so pixel (7, 5) lies in both and shows which layer is on top.
  MakeSolid(1, 8, 6, 0xC02020);
  MakeSolid(2, 8, 6, 0x2040E0);
  ASSERT_EQ(Call("DisplayBrush", {1, 2, 2}), "");
  ASSERT_EQ(Call("DisplayBrush", {2, 6, 4}), "");
  EXPECT_EQ(CountLayers(&picture), 2);
  ExpectScreenIsReference();
  EXPECT_EQ(Screen(7, 5), 0x2040E0u);  // the second on top where they meet
  // The background buffer keeps the background.
  EXPECT_EQ(Read(display.backBuffer)[5 * kWidth + 7], kBackground);
  // The swap exchanges the two list positions, so brush 1 becomes the upper layer and its colour
  // wins at (7, 5).
  ASSERT_EQ(Call("SwapLayers", {1, 2}), "");
  EXPECT_EQ(Screen(7, 5), 0xC02020u);
  ExpectScreenIsReference();
  // After the swap, position 2 holds brush 1's layer, so this removes it: (3, 3), which only brush
  // 1 covered, returns to the background, and (7, 5) shows brush 2 again.
  ASSERT_EQ(Call("RemoveLayer", {2}), "");
  EXPECT_EQ(Screen(3, 3), kBackground);
  EXPECT_EQ(Screen(7, 5), 0x2040E0u);
  ExpectScreenIsReference();
}

TEST_F(LayerTest, MasksAlphaTintAndTransparencyBlendAsTheReferenceSays) {
  MakePatterned(1, 7, 5, Shape::Mask);
  MakePatterned(2, 6, 6, Shape::Alpha);
  MakePatterned(3, 9, 4, Shape::None);
  // Each global table is handed to DisplayBrush as a style argument; "both" combines transparency
  // and tint so the two blend steps are checked together.
  gfxtest::SetGlobalTable(L, "tinted", {{"tint", 100}, {"tintcolor", 0x00FF00}});
  gfxtest::SetGlobalTable(L, "seeThrough", {{"transparency", 90}});
  gfxtest::SetGlobalTable(L, "both", {{"transparency", 60}, {"tint", 200}, {"tintcolor", 0xFF0000}});
  gfxtest::SetGlobalTable(L, "invisible", {{"transparency", 255}});
  ASSERT_EQ(Call("DisplayBrush", {3, 1, 1, Arg::global("tinted")}), "");
  ExpectScreenIsReference();
  ASSERT_EQ(Call("DisplayBrush", {1, 4, 2, Arg::global("seeThrough")}), "");
  ExpectScreenIsReference();
  ASSERT_EQ(Call("DisplayBrush", {2, 8, 3, Arg::global("both")}), "");
  ExpectScreenIsReference();
  ASSERT_EQ(Call("DisplayBrush", {2, 12, 8}), "");
  ExpectScreenIsReference();
  const Pixels before = Read(display.screenBuffer);
  // Transparency 255 leaves nothing of the layer visible, so the whole screen buffer must stay
  // equal to the copy taken before, not just one pixel.
  ASSERT_EQ(Call("DisplayBrush", {3, 2, 2, Arg::global("invisible")}), "");
  EXPECT_EQ(Read(display.screenBuffer), before);  // mixed at level 0
  // A brush part is composed through the same path and must also match the reference.
  ASSERT_EQ(Call("DisplayBrushPart", {1, 2, 1, 15, 9, 4, 3}), "");
  ExpectScreenIsReference();
}

TEST_F(LayerTest, SeededRandomSequenceMatchesTheReferenceAfterEveryCommand) {
  MakePatterned(1, 7, 5, Shape::Mask);
  MakePatterned(2, 6, 6, Shape::Alpha);
  MakePatterned(3, 9, 4, Shape::None);
  gfxtest::SetGlobalTable(L, "tinted", {{"tint", 140}, {"tintcolor", 0x30C0F0}});
  gfxtest::SetGlobalTable(L, "seeThrough", {{"transparency", 100}});
  gfxtest::SetGlobalTable(L, "hiddenOne", {{"hidden", 1}});
  // A fixed seed replays the same 400 commands on every run, so a failure reported at some step
  // reappears at that step.
  std::mt19937 rng(20261211);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const char* styles[] = {nullptr, "tinted", "seeThrough", "hiddenOne"};
  for (int step = 0; step < 400; step++) {
    const int count = CountLayers(&picture);
    std::vector<Arg> args;
    std::string command;
    // Values 0 to 2 give DisplayBrush three chances in ten; value 9 falls to the default, which
    // goes on only one time in ten, so FreeLayers comes about once per hundred steps.
    switch (pick(0, 9)) {
      case 0:
      case 1:
      case 2: {
        command = "DisplayBrush";
        // x runs from -6 to kWidth, so a layer can hang over the left edge or start on the right
        // edge and lie wholly off the picture.
        args = {pick(1, 3), pick(-6, kWidth), pick(-5, kHeight)};
        // styles[0] is null, so one pick in four adds no style argument.
        if (const char* style = styles[pick(0, 3)]) args.push_back(Arg::global(style));
        break;
      }
      case 3:
        command = "InsertLayer";
        // Positions up to count + 2 go past the top of the list; the last argument of 0 or 1 makes
        // some inserts hidden.
        args = {pick(0, count + 2), vkObjectType::BRUSH, pick(1, 3), pick(-4, kWidth - 2), pick(-4, kHeight - 2),
                pick(0, 1)};
        break;
      case 4:
        // continue skips both the command and the reference check, but the step still counts
        // towards the 400.
        if (count < 2) continue;
        command = "SwapLayers";
        // The two picks may be equal; SwapLayers refuses that with error 1055, the one error the
        // assertion below lets through.
        args = {pick(1, count), pick(1, count)};
        break;
      case 5:
        if (count < 1) continue;
        command = "SetLayerZPos";
        // The new z position may equal the current one or exceed the count, which can also answer
        // error 1055.
        args = {pick(1, count), pick(0, count + 1)};
        break;
      case 6:
        command = "Undo";
        // Undo at level 1 or 2 of a random brush; when no layer matches, it returns no error.
        args = {vkObjectType::BRUSH, pick(1, 3), pick(1, 2)};
        break;
      case 7:
        if (count < 1) continue;
        command = "RemoveLayer";
        args = {pick(1, count)};
        break;
      case 8:
        command = "DisplayBrushPart";
        args = {pick(1, 3), pick(0, 2), pick(0, 2), pick(-3, kWidth), pick(-3, kHeight), pick(1, 5), pick(1, 4)};
        break;
      default:
        // Nine times in ten the default case does nothing.
        if (pick(0, 9) != 0) continue;
        command = "FreeLayers";
        // An argument of 1 flattens the layers into the background; 0 only empties the list.
        args = {pick(0, 1)};
        break;
    }
    const std::string got = Call(command, args);
    // Positions are picked within 1 to count, so any error other than 1055 marks a real failure;
    // the step and command are streamed for the report.
    ASSERT_TRUE(got.empty() || got == "error 1055") << step << " " << command << ": " << got;
    // ASSERT_NO_FATAL_FAILURE ends the loop at the first step whose screen differs from the
    // reference.
    ASSERT_NO_FATAL_FAILURE(ExpectScreenIsReference()) << "after step " << step << " (" << command << ")";
  }
}

TEST_F(LayerTest, FlatteningKeepsThePictureAndEmptiesTheList) {
  MakePatterned(1, 7, 5, Shape::Alpha);
  MakePatterned(2, 6, 6, Shape::Mask);
  ASSERT_EQ(Call("DisplayBrush", {1, 3, 3}), "");
  ASSERT_EQ(Call("DisplayBrush", {2, 5, 6}), "");
  const Pixels shown = Read(display.screenBuffer);
  // Flattening empties the list but writes the composed picture into both the screen and the back
  // buffer, as the next three checks show.
  ASSERT_EQ(Call("FreeLayers", {1}), "");
  EXPECT_EQ(CountLayers(&picture), 0);
  EXPECT_EQ(Read(display.screenBuffer), shown);
  EXPECT_EQ(Read(display.backBuffer), shown);
  // A new layer is drawn and then freed without flattening; the screen must go back to the
  // flattened picture, not the original background.
  ASSERT_EQ(Call("DisplayBrush", {2, 0, 0}), "");
  ASSERT_EQ(Call("FreeLayers", {}), "");
  EXPECT_EQ(Read(display.screenBuffer), shown);  // the flattened background stays
}

// ---- Only changed rectangles ----

TEST_F(LayerTest, DirtyRectanglesMergeBeforeTheyAreComposed) {
  MakeSolid(1, 4, 4, 0x808000);
  display.renderTarget = kTargetBGPic;  // the displayed picture is selected
  // The 4 by 4 brush at (1, 1) covers 1 to 4 and at (3, 3) covers 3 to 6, so these two overlap,
  // while the one at (16, 10) stands apart.
  ASSERT_EQ(Call("DisplayBrush", {1, 1, 1}), "");
  ASSERT_EQ(Call("DisplayBrush", {1, 3, 3}), "");
  ASSERT_EQ(Call("DisplayBrush", {1, 16, 10}), "");
  EXPECT_TRUE(picture.layers[0]->pending);
  EXPECT_EQ(Screen(2, 2), kBackground);  // nothing shown while selected
  // While the picture is selected, each draw only records its rectangle: three draws, three
  // entries, none merged yet.
  ASSERT_EQ(display.dirtyRects.size(), 3u);
  copies.clear();
  display.renderTarget = kTargetDisplay;
  // Ending the selection flushes the pending rectangles: the overlapping pair merges into x and y
  // 1 to 6, giving the copy {1, 1, 6, 6}, and the lone one stays {16, 10, 4, 4}.
  LayerServices(gs())->endPictureSelection(gs(), &display, &picture, true);
  const std::vector<Copy> want = {{1, 1, 6, 6}, {16, 10, 4, 4}};
  EXPECT_EQ(copies, want);
  EXPECT_FALSE(picture.layers[0]->pending);
  EXPECT_TRUE(display.dirtyRects.empty());
  ExpectScreenIsReference();
}

TEST_F(LayerTest, TheMergePassMarksAbsorbedEntriesAndCutsOffPictureParts) {
  // Entries hold inclusive corners: {0, 0, 4, 4} and {3, 3, 8, 8} overlap and merge to 0 to 8, a
  // copy 9 wide and 9 high.
  vkRectList list = {{0, 0, 4, 4}, {3, 3, 8, 8}, {20, 2, 30, 40}, {-10, -10, -2, -2}};
  copies.clear();
  FlushRectList(gs(), list);
  // The second entry is marked as absorbed into the first instead of being erased from the list.
  EXPECT_EQ(list[1][0], kRectAbsorbed);
  // {20, 2, 30, 40} is cut at the picture's edges, leaving width 4 and height 14, so the picture
  // ends at x 24 and y 16; {-10, -10, -2, -2} ends before 0 and yields no copy.
  const std::vector<Copy> want = {{0, 0, 9, 9}, {20, 2, 4, 14}};  // the last lies wholly outside
  EXPECT_EQ(copies, want);
  // Many entries: the cover of their area composes the same pixels.
  MakePatterned(1, 7, 5, Shape::Alpha);
  ASSERT_EQ(Call("DisplayBrush", {1, 3, 3}), "");
  Fill(display.screenBuffer, 0);
  vkRectList many;
  // 100000 one-pixel entries cover every pixel many times; because the screen was filled with 0
  // first, any pixel left out of the recomposition would differ from the reference.
  for (int i = 0; i < 100000; i++) AppendRect(many, i % kWidth, (i / kWidth) % kHeight, 1, 1);
  FlushRectList(gs(), many);
  ExpectScreenIsReference();
}

TEST_F(LayerTest, ARestyleOfManyLayersIsComposedBandByBandAsTheReferenceSays) {
  // Bands of 64 rows and columns of 64-pixel cells, the last of each partial.
  ResizeScene(300, 200);
  vmPushValue(L, VK_GLOBALSINDEX);
  RegisterClipRegionCommands(L);
  vmSetTop(L, 0);
  ASSERT_EQ(Call("CreateClipRegion", {1, vkObjectType::BOX, 50, 60, 130, 70}), "");  // across a band edge
  MakePatterned(1, 21, 70, Shape::Mask);  // taller than a band
  MakePatterned(2, 33, 20, Shape::Alpha);
  MakePatterned(3, 90, 9, Shape::None);
  MakePatterned(4, 64, 64, Shape::Alpha);  // a cell's size
  gfxtest::SetGlobalTable(L, "tinted", {{"tint", 120}, {"tintcolor", 0x40E080}});
  gfxtest::SetGlobalTable(L, "seeThrough", {{"transparency", 110}});
  gfxtest::SetGlobalTable(L, "clipped", {{"clipregion", 1}});
  const char* styles[] = {nullptr, "tinted", "seeThrough", "clipped"};
  std::mt19937 rng(20261212);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // A place on the picture, partly off it, or just above a band edge so
  // that the layer reaches into the next band.
  auto x = [&] { return pick(-50, 300); };
  // Two picks in three give any y from -40 to 200; otherwise y is 1 to 10 rows above 64, 128 or
  // 192, for example 64 * 2 - 3 = 125, so the layer crosses into the next band.
  auto y = [&] { return pick(0, 2) ? pick(-40, 200) : 64 * pick(1, 3) - pick(1, 10); };
  constexpr int kLayers = 160;  // two rectangles each when all change
  for (int n = 0; n < kLayers; n++) {
    // Every fifth layer is a brush part; the restyle below gives those layers no "id" field.
    if (n % 5 == 4) {
      ASSERT_EQ(Call("DisplayBrushPart", {pick(1, 4), pick(0, 10), pick(0, 5), x(), y(), pick(5, 40), pick(5, 60)}),
                "");
      continue;
    }
    std::vector<Arg> args = {pick(1, 4), x(), y()};
    if (const char* style = styles[pick(0, 3)]) args.push_back(Arg::global(style));
    ASSERT_EQ(Call("DisplayBrush", args), "");
  }
  ASSERT_NO_FATAL_FAILURE(ExpectScreenIsReference());
  // One call moves every layer and changes its look, whole brushes their picture too.
  std::vector<Arg> restyle;
  for (int n = 0; n < kLayers; n++) {
    const std::string name = "restyle" + std::to_string(n);
    // Three picks in four keep transparency 0; otherwise it is 1 to 254.
    gfxtest::Fields fields = {{"x", x()}, {"y", y()}, {"transparency", pick(0, 3) ? 0 : pick(1, 254)}};
    if (n % 5 != 4) fields.push_back({"id", pick(1, 4)});
    if (n % 3 == 0) fields.push_back({"tint", pick(0, 255)});
    gfxtest::SetGlobalTable(L, name.c_str(), fields);
    // The comma operator pushes the layer position n + 1 and then its style table, one pair per
    // layer.
    restyle.push_back(n + 1), restyle.push_back(Arg::global(name.c_str()));
  }
  copies.clear();
  ASSERT_EQ(Call("SetLayerStyle", restyle), "");
  // Too many rectangles to merge: the cells they meet are recomposed a band at a time.
  ASSERT_FALSE(copies.empty());
  // A copy stays inside one 64-row band when its first and last rows divide by 64 to the same
  // band: y 60 with h 10 gives bands 0 and 1 and would fail.
  for (const Copy& c : copies)
    EXPECT_EQ(c.y / 64, (c.y + c.h - 1) / 64) << c.x << ", " << c.y << ", " << c.w << ", " << c.h;
  ExpectScreenIsReference();
}

TEST_F(LayerTest, ManyRectanglesRecomposeTheCellsTheyMeetRunByRun) {
  ResizeScene(300, 200);  // 5 x 4 cells of 64, the last column 44 wide, the last row 8 high
  MakePatterned(1, 90, 70, Shape::Alpha);
  MakePatterned(2, 40, 30, Shape::Mask);
  ASSERT_EQ(Call("DisplayBrush", {1, 100, 100}), "");
  ASSERT_EQ(Call("DisplayBrush", {2, 240, 50}), "");
  ASSERT_EQ(Call("DisplayBrush", {1, -30, 40}), "");
  // 300 copies of the one-pixel entry at (5, 5) push the count past pairwise merging, so marked
  // cells are recomposed instead; (5, 5) marks cell (0, 0).
  vkRectList list(300, {5, 5, 5, 5});  // more than are merged pairwise
  list.push_back({60, 60, 64, 64});      // the corner of four cells
  list.push_back({130, 127, 130, 128});  // the last row of one band and the first of the next
  list.push_back({250, 190, 400, 300});  // over the picture's bottom-right corner
  list.push_back({-20, -20, -1, 10});    // left of the picture
  Fill(display.screenBuffer, 0);
  copies.clear();
  FlushRectList(gs(), list);
  // Row 0: cells 0 and 1 from (5, 5) and the corner entry. Row 1: cells 0 and 1 plus cell 2 from x
  // 130. Row 2: cell 2 plus cells 3 and 4 from x 250, cut at 300 to width 172. Row 3: cells 3 and
  // 4, 108 wide and 8 high. The entry ending at x -1 marks nothing.
  const std::vector<Copy> want = {{0, 0, 128, 64}, {0, 64, 192, 64}, {128, 128, 172, 64}, {192, 192, 108, 8}};
  EXPECT_EQ(copies, want);
  // The cells recomposed are the reference's; the others are left alone.
  const Pixels reference = Reference(), got = Read(display.screenBuffer);
  for (int32_t y = 0; y < 200; y++)
    for (int32_t x = 0; x < 300; x++) {
      // A pixel counts as recomposed when it lies in one of the expected copies; every other pixel
      // must still hold the 0 written before the flush.
      const bool recomposed = std::any_of(want.begin(), want.end(), [&](const Copy& c) {
        return x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
      });
      const size_t i = size_t(y * 300 + x);
      ASSERT_EQ(got[i], recomposed ? reference[i] : 0u) << "pixel " << x << ", " << y;
    }
}

// A row of ten cells marked but for one is recomposed whole, picture rows end
// to end; one marked but for two goes run by run.
TEST_F(LayerTest, ARowOfCellsMarkedButForOneIsRecomposedWhole) {
  ResizeScene(600, 130);  // 10 x 3 cells of 64, the last row 2 high
  MakePatterned(1, 90, 70, Shape::Alpha);
  // The brush spans x 560 to 649, so it reaches into column 9 (x 576 on), the cell no entry marks,
  // and its pixels there come out only if the whole row is recomposed.
  ASSERT_EQ(Call("DisplayBrush", {1, 560, 20}), "");  // in the cell left out and beside it
  ASSERT_EQ(Call("DisplayBrush", {1, 400, 60}), "");  // across the band edge
  vkRectList list(300, {5, 5, 5, 5});  // more than are merged pairwise
  // Together with (5, 5), this entry reaches x 575, the last pixel of cell 8, so row 0 has nine of
  // its ten cells marked and is recomposed as one copy 600 wide.
  list.push_back({70, 10, 575, 20});   // with the first, all cells of the first row but the last
  // x 0 to 500 marks cells 0 to 7 of row 1; with two cells unmarked only that run is composed, 8 *
  // 64 = 512 wide.
  list.push_back({0, 70, 500, 80});    // eight cells of the second row
  Fill(display.screenBuffer, 0);
  copies.clear();
  FlushRectList(gs(), list);
  const std::vector<Copy> want = {{0, 0, 600, 64}, {0, 64, 512, 64}};
  EXPECT_EQ(copies, want);
  const Pixels reference = Reference(), got = Read(display.screenBuffer);
  for (int32_t y = 0; y < 130; y++)
    for (int32_t x = 0; x < 600; x++) {
      // This mirrors the two expected copies: all of band 0, and band 1 up to x 512.
      const bool recomposed = y < 64 || (y < 128 && x < 512);
      const size_t i = size_t(y * 600 + x);
      ASSERT_EQ(got[i], recomposed ? reference[i] : 0u) << "pixel " << x << ", " << y;
    }
}

TEST_F(LayerTest, AMovedLayerIsComposedOnceInTheUnionOfBothPlaces) {
  MakeSolid(1, 16, 16, 0x00A0A0);
  ASSERT_EQ(Call("DisplayBrush", {1, 2, 0}), "");
  copies.clear();
  vkLayer* layer = picture.layers[0];
  const int32_t old[4] = {2, 0, 16, 16};
  // The old place {2, 0, 16, 16} and the new one at x 5 are joined into one rectangle: x 2 to 20,
  // width 19, composed once.
  UpdateLayerPlacement(L, layer, old, 5, 0, 16, 16, nullptr, nullptr, nullptr, nullptr, 0);
  const std::vector<Copy> want = {{2, 0, 19, 16}};
  EXPECT_EQ(copies, want);
  ExpectScreenIsReference();
  copies.clear();
  // A 16 by 16 brush at (-8, -8) shows only x and y 0 to 7, so the copy is cut to {0, 0, 8, 8}.
  ASSERT_EQ(Call("DisplayBrush", {1, -8, -8}), "");  // off the picture's top-left
  const std::vector<Copy> cut = {{0, 0, 8, 8}};
  EXPECT_EQ(copies, cut);
}

TEST_F(LayerTest, SwapsOutsideThePictureChangeTheOrderAndComposeNothing) {
  MakeSolid(1, 4, 4, 0x111111);
  MakeSolid(2, 4, 4, 0x222222);
  // Both brushes lie beyond the 24 by 16 picture, so the swap has no visible area to recompose.
  ASSERT_EQ(Call("DisplayBrush", {1, 40, 40}), "");
  ASSERT_EQ(Call("DisplayBrush", {2, 50, 40}), "");
  copies.clear();
  ASSERT_EQ(Call("SwapLayers", {1, 2}), "");
  EXPECT_TRUE(copies.empty());
  EXPECT_EQ(picture.layers[0]->object.number, 2);
}

// ---- The list ----

TEST_F(LayerTest, InsertPositionsPlaceTheNewLayer) {
  MakeSolid(1, 3, 3, 0x101010);
  MakeSolid(2, 3, 3, 0x202020);
  struct Case {
    int position;
    int wantIndex;
  } cases[] = {{0, 4}, {9, 4}, {2, 2}, {1, 1}, {4, 4}};
  for (const Case& c : cases) {
    // FreeLayers with no argument empties the list so each case starts from the same three layers.
    ASSERT_EQ(Call("FreeLayers", {}), "");
    for (int i = 0; i < 3; i++) ASSERT_EQ(Call("DisplayBrush", {1, i, 0}), "");
    ASSERT_EQ(Call("InsertLayer", {c.position, vkObjectType::BRUSH, 2, 5, 5}), "") << c.position;
    ASSERT_EQ(CountLayers(&picture), 4);
    EXPECT_EQ(GetNthLayer(&picture, c.wantIndex)->object.number, 2) << "insert at " << c.position;
    ExpectScreenIsReference();
  }
  // Each bad argument gets its own error: negative position, a sprite type, a brush that does not
  // exist, and a name no layer has.
  RunCases({
      {"InsertLayer", {-1, vkObjectType::BRUSH, 2, 0, 0}, "error 1370"},
      {"InsertLayer", {1, vkObjectType::SPRITE, 2, 0, 0}, "error 1055"},
      {"InsertLayer", {1, vkObjectType::BRUSH, 9, 0, 0}, "error 1174"},
      {"InsertLayer", {"nosuch", vkObjectType::BRUSH, 2, 0, 0}, "error 1369"},
  });
}

TEST_F(LayerTest, NamesAreUniqueWithoutRegardToCase) {
  MakeSolid(1, 3, 3, 0x101010);
  for (int i = 0; i < 3; i++) ASSERT_EQ(Call("DisplayBrush", {1, i * 4, 0}), "");
  gfxtest::SetGlobalTable(L, "named", {});
  // Names compare without regard to case, position 0 addresses the top layer, and GetLayerAtPos
  // answers the 1-based position and name of the layer under the pixel, so after the swap the
  // "sHiP" layer reports position 3.
  RunCases({
      {"SetLayerName", {1, "Ship"}, ""},
      {"SetLayerName", {2, "SHIP"}, "error 1161"},
      {"SetLayerName", {1, "sHiP"}, ""},
      {"LayerExists", {"ship"}, "1"},
      {"LayerExists", {"boat"}, "0"},
      {"SetLayerName", {0, "Top"}, ""},
      {"GetLayerAtPos", {9, 1}, "3, \"Top\""},
      {"GetLayerAtPos", {1, 1}, "1, \"sHiP\""},
      {"GetLayerAtPos", {23, 15}, "0, \"\""},
      {"SwapLayers", {"top", "ship"}, ""},
      {"GetLayerAtPos", {1, 1}, "3, \"sHiP\""},
      {"SetLayerName", {5, "x"}, "error 1081"},
      {"SetLayerName", {2, std::string(256, 'n')}, "error 1373"},
      {"SetLayerName", {2, std::string(255, 'n')}, ""},
      {"SetLayerName", {2, ""}, ""},
      {"LayerExists", {std::string(255, 'n')}, "0"},
      {"RemoveLayer", {"nosuch"}, "error 1369"},
      {"RemoveLayer", {7}, "error 1081"},
      {"SwapLayers", {1, 1}, "error 1055"},
      {"SwapLayers", {1, 4}, "error 1081"},
      {"SetLayerZPos", {2, 2}, "error 1055"},
      {"SetLayerZPos", {2, -1}, "error 1055"},
      {"SetLayerZPos", {9, 1}, "error 1081"},
      {"SetLayerZPos", {"ship", 1}, ""},
      {"GetLayerAtPos", {1, 1}, "1, \"sHiP\""},
  });
  // A group name matches no name: every member goes.
  picture.layers[1]->group = "Fleet";
  // Two layers share a group name in different cases: SetLayerName refuses it as taken, and
  // RemoveLayer by that name removes both members, leaving one layer.
  picture.layers[2]->group = "fleet";
  EXPECT_EQ(Call("SetLayerName", {1, "FLEET"}), "error 1161");
  EXPECT_EQ(Call("RemoveLayer", {"FLEET"}), "");
  EXPECT_EQ(CountLayers(&picture), 1);
  ExpectScreenIsReference();
}

TEST_F(LayerTest, HiddenLayersAreFoundButNotDrawn) {
  MakeSolid(1, 5, 5, 0xABCDEF);
  // The last argument 1 inserts the layer hidden: not drawn, yet GetLayerAtPos still finds it at
  // position 1.
  ASSERT_EQ(Call("InsertLayer", {0, vkObjectType::BRUSH, 1, 2, 2, 1}), "");
  EXPECT_EQ(Screen(3, 3), kBackground);
  EXPECT_EQ(Call("GetLayerAtPos", {3, 3}), "1, \"\"");
  gfxtest::SetGlobalTable(L, "hiddenOne", {{"hidden", 1}});
  ASSERT_EQ(Call("DisplayBrush", {1, 10, 2, Arg::global("hiddenOne")}), "");
  EXPECT_EQ(Screen(11, 3), kBackground);
  ExpectScreenIsReference();
}

TEST_F(LayerTest, UndoRemovesTheNthMostRecentLayerOfTheObject) {
  MakeSolid(1, 3, 3, 0x101010);
  MakeSolid(2, 3, 3, 0x808080);
  // Brushes alternate 1, 2, 1, 2 at x 0, 4, 8 and 12.
  for (int i = 0; i < 4; i++) ASSERT_EQ(Call("DisplayBrush", {1 + i % 2, i * 4, 0}), "");  // 1, 2, 1, 2
  struct Case {
    std::vector<Arg> args;
    std::vector<int> wantX;  // screen x of the layers left, bottom first
  } cases[] = {
      {{vkObjectType::BRUSH, 1, 2}, {4, 8, 12}},    // the second most recent of brush 1: x 0
      {{vkObjectType::BRUSH, 1, 5}, {4, 8, 12}},    // no such level: nothing
      {{vkObjectType::BRUSH, 3}, {4, 8, 12}},       // no match: no error
      {{vkObjectType::BRUSHPART, 2}, {4, 8, 12}},   // another type
      {{vkObjectType::BRUSH, 2}, {4, 8}},           // the most recent of brush 2
      {{vkObjectType::BRUSH, 2, 1, 1}, {8}},        // without refresh
  };
  // The cases run in order on the same list, so each expected list starts from what the previous
  // case left.
  for (const auto& c : cases) {
    ASSERT_EQ(Call("Undo", c.args), "");
    std::vector<int> x;
    for (const vkLayer* layer : picture.layers) x.push_back(layer->onScreen->screenX);
    EXPECT_EQ(x, c.wantX);
  }
  // The last case removed brush 2's layer at x 4 without a refresh, so its colour is still on
  // screen at (5, 1).
  EXPECT_EQ(Screen(5, 1), 0x808080u);  // the last undo left the screen alone
}

TEST_F(LayerTest, TheSelectGuardAndTheSwitchesRefuseInOrder) {
  struct Guard {
    int32_t target;
    int32_t kind;
    uint32_t layersOn;
    const char* want;
  } guards[] = {
      {kTargetBrush, 0, 1, "error 1082"},
      {kTargetBrush, vkObjectType::ANIM, 1, "error 1339"},
      {kTargetMask, 0, 0, "error 1147"},
      {kTargetAlphaChannel, 0, 0, "error 1167"},
      {kTargetDisplay, 0, 0, "error 1078"},
      {kTargetBGPic, 0, 0, "error 1078"},
  };
  // For each guard every command must answer the same error, so the guard is checked before any
  // argument is looked at.
  for (const Guard& g : guards) {
    display.renderTarget = g.target;
    picture.targetKind = g.kind;
    display.layersOn = g.layersOn;
    for (const char* command : {"RemoveLayer", "SwapLayers", "SetLayerZPos", "SetLayerName", "GetLayerAtPos",
                                "LayerExists", "Undo", "FreeLayers", "DumpLayers", "InsertLayer"}) {
      // InsertLayer gets five arguments and the others two; the next lines give FreeLayers and
      // DumpLayers none and give the name-taking commands a single name.
      std::vector<Arg> args(command == std::string("InsertLayer") ? 5 : 2, Arg(1));
      if (command == std::string("FreeLayers") || command == std::string("DumpLayers")) args.clear();
      if (command == std::string("LayerExists") || command == std::string("RemoveLayer")) args = {"x"};
      EXPECT_EQ(Call(command, args), g.want) << command << " target " << g.target;
    }
  }
  // The target and kind are reset so the switch checks start from a displayed, unselected picture.
  display.renderTarget = kTargetDisplay;
  picture.targetKind = 0;
  // The switches.
  display.renderTarget = kTargetBGPic;
  // The switches refuse in this order: picture selected (1163), double buffer on (1229), sprites
  // present (1224), layer scaling on for disabling (1313), and an async draw present (1329).
  EXPECT_EQ(Call("EnableLayers", {}), "error 1163");
  EXPECT_EQ(Call("DisableLayers", {}), "error 1163");
  display.renderTarget = kTargetDisplay;
  display.doubleBuffer = 1;
  EXPECT_EQ(Call("EnableLayers", {}), "error 1229");
  display.doubleBuffer = 0;
  picture.sprites.emplace_back();
  EXPECT_EQ(Call("EnableLayers", {}), "error 1224");
  picture.sprites.clear();
  EXPECT_EQ(Call("EnableLayers", {}), "");
  EXPECT_EQ(display.layersOn, 1u);
  display.layerScaling = 1;
  EXPECT_EQ(Call("DisableLayers", {}), "error 1313");
  display.layerScaling = 0;
  void* handle = nullptr;
  ASSERT_EQ(CreateAsyncDraw(gs(), ADF_FX, [](void*, int32_t* f) { *f = 1; return 0; }, nullptr,
                            [](void*, int32_t) {}, nullptr, nullptr, &handle),
            0);
  EXPECT_EQ(Call("EnableLayers", {}), "error 1329");
  EXPECT_EQ(Call("DisableLayers", {}), "error 1329");
  // With the async draw freed, DisableLayers goes through and layersOn drops to 0.
  FreeAllAsyncDraws(gs());
  EXPECT_EQ(Call("DisableLayers", {}), "");
  EXPECT_EQ(display.layersOn, 0u);
}

// An async-draw object that draws one layer.
vkLayer* gDrawnLayer = nullptr;
// Answers only kAsyncGetLayer, by writing gDrawnLayer through the vkLayer pointer that data points
// to; every message returns 0.
intptr_t AnswerLayer(int32_t message, void* data, void*) {
  if (message == kAsyncGetLayer) *static_cast<vkLayer**>(data) = gDrawnLayer;
  return 0;
}

TEST_F(LayerTest, RemovalRefusesBeforeRemovingAnything) {
  MakeSolid(1, 2, 2, 0x101010);
  for (int i = 0; i < 300; i++) ASSERT_EQ(Call("DisplayBrush", {1, i % 20, 0}), "");
  for (vkLayer* layer : picture.layers) layer->group = "many";
  // Removing a group of 300 layers is refused with 1066, and the count stays 300, so the check
  // happens before any layer is removed.
  EXPECT_EQ(Call("RemoveLayer", {"many"}), "error 1066");
  EXPECT_EQ(CountLayers(&picture), 300);
  ASSERT_EQ(Call("FreeLayers", {}), "");
  for (int i = 0; i < 3; i++) ASSERT_EQ(Call("DisplayBrush", {1, i * 3, 0}), "");
  for (vkLayer* layer : picture.layers) layer->group = "few";
  // The async draw answers with the third layer, so any command that would remove that layer is
  // refused with 1372.
  gDrawnLayer = picture.layers[2];
  ASSERT_EQ(CreateAsyncDraw(gs(), ADF_MOVEOBJECT, [](void*, int32_t*) { return 0; }, nullptr, [](void*, int32_t) {},
                            AnswerLayer, nullptr, nullptr),
            0);
  EXPECT_EQ(Call("RemoveLayer", {"few"}), "error 1372");
  EXPECT_EQ(CountLayers(&picture), 3);
  // The most recent layer of brush 1 is the third one, which is in use, so Undo is refused too.
  EXPECT_EQ(Call("Undo", {vkObjectType::BRUSH, 1}), "error 1372");
  EXPECT_EQ(Call("FreeLayers", {}), "error 1372");
  // The first layer is not the one the async draw answers with, so removing it succeeds.
  EXPECT_EQ(Call("RemoveLayer", {1}), "");
  FreeAllAsyncDraws(gs());
  // The global is cleared so later tests start without a layer in use.
  gDrawnLayer = nullptr;
}

TEST_F(LayerTest, ObjectsStayWhileALayerShowsThem) {
  MakeSolid(1, 4, 4, 0x336699);
  ASSERT_EQ(Call("DisplayBrush", {1, 2, 2}), "");
  // Copy-before-modify: the layer keeps the old picture.
  ASSERT_EQ(Call("InvertBrush", {1}), "");
  // Inverting 0x336699 gives 0xCC9966, each channel taken from 0xFF; the brush changes, while the
  // layer's record is a different object keeping the old pixels.
  EXPECT_EQ(BrushPixels(1)[0], 0xCC9966u);
  EXPECT_NE(picture.layers[0]->record, brush(1));
  ASSERT_EQ(Call("RemoveLayer", {1}), "");
  // A layer drawn after the change shows the inverted brush.
  ASSERT_EQ(Call("DisplayBrush", {1, 2, 2}), "");
  RefreshRectNow(gs(), 0, 0, kWidth, kHeight);
  EXPECT_EQ(Screen(3, 3), 0xCC9966u);
  // Orphans: freed by the script, still shown, gone with the last layer.
  const void* record = brush(1);
  ASSERT_EQ(Call("FreeBrush", {1}), "");
  EXPECT_EQ(brush(1), nullptr);
  RefreshRectNow(gs(), 0, 0, kWidth, kHeight);
  EXPECT_EQ(Screen(3, 3), 0xCC9966u);
  size_t orphans = 0;
  for (const vkBrush& b : Brushes(gs()).brushes) orphans += &b == record;
  EXPECT_EQ(orphans, 1u);
  ASSERT_EQ(Call("RemoveLayer", {1}), "");
  EXPECT_TRUE(Brushes(gs()).brushes.empty());
  EXPECT_EQ(Screen(3, 3), kBackground);
}

// Copy-before-modify of pictures: a layer that shows part of a picture keeps
// the pixels it showed, also when it is drawn anew, whatever the script does
// to the picture afterwards; the copy goes with the last layer that shows it.
TEST_F(LayerTest, APicturePartLayerKeepsItsPixelsWhenThePictureChanges) {
  vmPushValue(L, VK_GLOBALSINDEX);
  ASSERT_EQ(OpenBGPicLibrary(L), 0);
  vmSetTop(L, 0);
  constexpr uint32_t kOld = 0x336699, kBrush = 0xE0E020, kNew = 0x102030;
  MakeSolid(1, 3, 3, kBrush);
  gfxtest::SetGlobalTable(L, "fromSecond", {{"partx", 3}});
  struct Case {
    const char* what;
    std::vector<vktest::CallCase> change;
    // Picture 5 afterwards: its corner pixel, width and planes ("m", "a"),
    // or width 0 when the number names no picture any more.
    uint32_t corner;
    int32_t width;
    std::string planes;
  } cases[] = {
      {"drawn into",
       {{"SelectBGPic", {5, SELMODE_NORMAL}, ""}, {"DisplayBrush", {1, 0, 0}, ""}, {"EndSelect", {}, ""}},
       kBrush, 8, ""},
      {"its mask drawn into",
       {{"SelectMask", {5, vkObjectType::BGPIC}, ""}, {"DisplayBrush", {1, 0, 0}, ""}, {"EndSelect", {}, ""}},
       kOld, 8, "m"},
      {"its alpha channel drawn into",
       {{"SelectAlphaChannel", {5, vkObjectType::BGPIC}, ""}, {"DisplayBrush", {1, 0, 0}, ""}, {"EndSelect", {}, ""}},
       kOld, 8, "a"},
      {"scaled", {{"ScaleBGPic", {5, 4, 4}, ""}}, kOld, 4, ""},
      {"replaced under its number", {{"CreateBGPic", {5, 8, 6, kNew}, ""}}, kNew, 8, ""},
      {"freed", {{"FreeBGPic", {5}, ""}}, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Call("CreateBGPic", {5, 8, 6, kOld}), "");
    // The picture part layer is placed so that screen pixel (10, 6) shows picture 5's old colour.
    ASSERT_EQ(Call("DisplayBGPicPart", {5, 0, 0, 6, 4, 10, 6}), "");
    ASSERT_EQ(picture.layers.size(), 1u);
    // Each case changes picture 5 in one way; the checks below then describe picture 5 as the
    // library now sees it.
    RunCases(c.change);
    vkBGPic* p = nullptr;
    if (c.width == 0) {
      EXPECT_EQ(FindBGPic(gs(), vkObjectId{5, nullptr}, &p, 0), kErrNoBGPic);
    } else {
      ASSERT_EQ(FindBGPic(gs(), vkObjectId{5, nullptr}, &p, 0), 0);
      EXPECT_EQ(ReadBitMapPixel(p->bitmap, 0, 0) & 0xFFFFFF, c.corner);
      EXPECT_EQ(p->width, c.width);
      EXPECT_EQ(std::string(p->mask ? "m" : "") + (p->alpha ? "a" : ""), c.planes);
      // The layer's record is not the current picture 5, so the layer kept its own copy.
      EXPECT_NE(picture.layers[0]->record, p);
    }
    // The layer still shows the old picture, composed and drawn anew.
    RefreshRectNow(gs(), 0, 0, kWidth, kHeight);
    EXPECT_EQ(Screen(10, 6), kOld);
    ExpectScreenIsReference();
    // Moving the part's source offset with partx must still read the old pixels, at (10, 6) and at
    // (12, 9).
    ASSERT_EQ(Call("SetLayerStyle", {1, Arg::global("fromSecond")}), "");
    EXPECT_EQ(Screen(10, 6), kOld);
    EXPECT_EQ(Screen(12, 9), kOld);
    ExpectScreenIsReference();
    // The copy goes with the layer.
    ASSERT_EQ(Call("FreeLayers", {}), "");
    // After the last layer goes, no orphaned picture may remain in the list.
    const size_t left = std::count_if(gs().BGPicList.begin(), gs().BGPicList.end(),
                                      [](const vkBGPicPtr& q) { return q->orphaned != 0; });
    EXPECT_EQ(left, 0u);
    // Picture 5 is freed so the next case can create it again; in the freed case it is already
    // gone and the call answers 1177.
    ASSERT_EQ(Call("FreeBGPic", {5}), c.width == 0 ? "error 1177" : "");
  }
}

TEST_F(LayerTest, DumpLayersListsEveryLayer) {
  MakeSolid(1, 4, 3, 0x336699);
  gfxtest::SetGlobalTable(L, "hiddenOne", {{"hidden", 1}});
  ASSERT_EQ(Call("DisplayBrush", {1, 2, 5}), "");
  ASSERT_EQ(Call("DisplayBrush", {1, 7, 1, Arg::global("hiddenOne")}), "");
  ASSERT_EQ(Call("SetLayerName", {2, "Ghost"}), "");
  // The picture's number is set so the dump's first line can be compared as text.
  picture.id.number = 3;
  testing::internal::CaptureStdout();
  ASSERT_EQ(Call("DumpLayers", {}), "");
  std::string out = testing::internal::GetCapturedStdout();
  // Pointer text such as "(0x..." or "((nil)" differs between runs and platforms, so it is
  // replaced with "(ADDR" before comparing.
  out = std::regex_replace(out, std::regex(R"(\(0x[0-9a-f]+|\(\(nil\))"), "(ADDR");
  out = std::regex_replace(out, std::regex(R"(sizeof\(vkLayer\): \d+)"), "sizeof(vkLayer): N");
  EXPECT_EQ(out,
            "LAYER SYSTEM INFO - BGPIC: 3 (ADDR)\nsizeof(vkLayer): N\nLayers: 2\n"
            "(1) BRUSH #1 (ADDR / \"\") - X: 2 (2) - Y: 5 (5) - Width: 4 (4) - Height: 3 (3) - Visible: 1\n"
            "(2) BRUSH #1 (ADDR / \"Ghost\") - X: 7 (7) - Y: 1 (1) - Width: 4 (4) - Height: 3 (3) - Visible: 0\n");
}

TEST_F(LayerTest, AnUncoveredLayerHasNothingVisibleAboveIt) {
  MakeSolid(1, 4, 4, 0x336699);
  gfxtest::SetGlobalTable(L, "hiddenOne", {{"hidden", 1}});
  ASSERT_EQ(Call("DisplayBrush", {1, 0, 0}), "");
  ASSERT_EQ(Call("DisplayBrush", {1, 3, 3, Arg::global("hiddenOne")}), "");
  ASSERT_EQ(Call("DisplayBrush", {1, 10, 0}), "");
  // The hidden layer at (3, 3) overlaps the first layer but does not count as covering it, and the
  // layer at (10, 0) is on top.
  EXPECT_EQ(IsLayerUncovered(&picture, picture.layers[0]), 1);
  EXPECT_EQ(IsLayerUncovered(&picture, picture.layers[2]), 1);
  // A visible brush at (2, 2) now overlaps the first layer, so it is no longer uncovered.
  ASSERT_EQ(Call("DisplayBrush", {1, 2, 2}), "");
  EXPECT_EQ(IsLayerUncovered(&picture, picture.layers[0]), 0);
}

TEST_F(LayerTest, RedrawRefusesBadRectanglesWithItsMessages) {
  const Pixels before = Read(display.screenBuffer);
  struct Case {
    int32_t x, y, w, h;
    bool dst;
    const char* want;
  } cases[] = {
      {0, 0, 0, 4, true, "ERROR! REDRAW CALLED WITH WIDTH/HEIGHT <= 0\n"},
      {-1, 0, 4, 4, true, "ERROR! REDRAW CALLED WITH NEGATIVE X/Y COORDINATES\n"},
      {0, 0, 4, 4, false, "ERROR! REDRAW CALLED WITHOUT DSTBM\n"},
  };
  // Each bad call prints its message to stdout and must leave the screen buffer as it was.
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    Redraw(gs(), &display, &picture, c.dst ? display.screenBuffer : nullptr, c.x, c.y, c.w, c.h, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.want);
  }
  EXPECT_EQ(Read(display.screenBuffer), before);
  // A refresh while a brush is the output target does nothing.
  display.renderTarget = kTargetBrush;
  copies.clear();
  RefreshRect(gs(), 0, 0, 4, 4);
  EXPECT_TRUE(copies.empty());
  display.renderTarget = kTargetDisplay;
}

}  // namespace

namespace {

TEST_F(LayerTest, AReplacementMayTakeTheNameOfTheLayerItReplaces) {
  MakeSolid(1, 4, 4, 0x336699);
  MakeSolid(2, 2, 2, 0x993366);
  ASSERT_EQ(Call("DisplayBrush", {1, 0, 0}), "");
  ASSERT_EQ(Call("DisplayBrush", {1, 8, 0}), "");
  ASSERT_EQ(Call("SetLayerName", {1, "Ship"}), "");
  vkLayerOptions options;
  // The option name differs only in case from the existing "Ship".
  std::snprintf(options.name, sizeof options.name, "SHIP");
  // Each call hands ownership of new layer data to AddLayer and places brush 2 at (1, 1), 2 by 2.
  auto add = [&](int32_t pos, uint32_t flags) {
    vkLayerDataPtr data(new vkLayerData);
    return AddLayer(L, vkObjectType::BRUSH, brush(2)->id, brush(2), 1, 1, 2, 2, nullptr, &options, nullptr, nullptr,
                    nullptr, std::move(data), pos, flags);
  };
  // A plain insert may not take a name another layer holds, and on refusal the list stays at two
  // layers.
  EXPECT_EQ(add(2, 0), kLayersErrNameAssigned);  // a plain insert may not
  EXPECT_EQ(CountLayers(&picture), 2);
  // With kAddReplace at position 1 the new layer replaces "Ship" itself, so it may take the name;
  // the count stays 2.
  EXPECT_EQ(add(1, kAddReplace), 0);
  ASSERT_EQ(CountLayers(&picture), 2);
  EXPECT_EQ(picture.layers[0]->name, "SHIP");
  EXPECT_EQ(picture.layers[0]->record, brush(2));
  RefreshRectNow(gs(), 0, 0, kWidth, kHeight);
  ExpectScreenIsReference();
}

}  // namespace

namespace {

TEST_F(LayerTest, AReplacementTakesThePlaceOfTheLayerItReplacesAndPositionsFollowTheList) {
  MakeSolid(1, 4, 4, 0x336699);
  MakeSolid(2, 2, 2, 0x993366);
  for (int32_t i = 0; i < 5; i++) ASSERT_EQ(Call("DisplayBrush", {1, 6 * i, 0}), "");
  const std::vector<vkLayer*> before = picture.layers;
  // GetLayerIndex answers 1-based positions, bottom first.
  for (int32_t i = 0; i < 5; i++) ASSERT_EQ(GetLayerIndex(gs(), before[size_t(i)]), i + 1);
  vkLayerDataPtr data(new vkLayerData);
  // Replacing at position 3 puts brush 2 in the third place and leaves the other four layer
  // pointers where they were.
  ASSERT_EQ(AddLayer(L, vkObjectType::BRUSH, brush(2)->id, brush(2), 12, 1, 2, 2, nullptr, nullptr, nullptr, nullptr,
                     nullptr, std::move(data), 3, kAddReplace),
            0);
  ASSERT_EQ(CountLayers(&picture), 5);
  for (size_t i : {0u, 1u, 3u, 4u}) EXPECT_EQ(picture.layers[i], before[i]) << i;
  EXPECT_EQ(picture.layers[2]->record, brush(2));
  EXPECT_EQ(GetLayerIndex(gs(), picture.layers[2]), 3);
  // Removing the first layer moves every other one down a place.
  ASSERT_EQ(Call("RemoveLayer", {1}), "");
  // After the first layer is removed, each remaining layer's index equals its place in the list
  // plus one.
  for (int32_t i = 0; i < 4; i++) EXPECT_EQ(GetLayerIndex(gs(), picture.layers[size_t(i)]), i + 1) << i;
  EXPECT_EQ(GetLayerIndex(gs(), picture.layers[1]), 2);
  RefreshRectNow(gs(), 0, 0, kWidth, kHeight);
  ExpectScreenIsReference();
}

}  // namespace
