// Text layout in the built-in font (8 x 8 cells): word wrap and given wrap
// tables, tabs and their decisions, alignment, trimming, style tags and
// their errors, encodings; EdgeDraw's geometry, synthetic styles, shadow
// and edge against pixels worked out here by brute force.
#include <cstring>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "support/fontfiles.h"
#include "support/fontfuzz.h"
#include "engine/vmapi.h"
#include "text/textlayout.h"

namespace {

using namespace fonttest;

// One run's text, x and line offset. The defaulted == and the << printer let EXPECT_EQ compare and
// show these runs.
struct LaidRun {
  std::string text;
  int32_t x, line;
  bool operator==(const LaidRun&) const = default;
};
std::ostream& operator<<(std::ostream& o, const LaidRun& r) { return o << "{\"" << r.text << "\", " << r.x << ", " << r.line << "}"; }

// Drops style and metrics, so the cases compare only text and position.
std::vector<LaidRun> Runs(const std::vector<vkTextRun>& runs) {
  std::vector<LaidRun> out;
  for (const vkTextRun& r : runs) out.push_back({r.text, r.x, r.lineOffset});
  return out;
}

class TextLayout : public FontTest {};

TEST_F(TextLayout, LinesAndRuns) {
  struct Case {
    const char* what;
    const char* text;
    int32_t wrap;
    std::vector<int32_t> wrapTable;  // given when not empty
    std::vector<int32_t> tabs;
    int32_t leftMargin, align;
    std::vector<LaidRun> runs;
    std::vector<int32_t> wraps, tabDecisions;  // what the layout decided
  };
  // Each cell is 8 px wide. For "wrap" at width 40, "aaa " ends at 32 and "bb" would reach 48, so
  // word 1 wraps, and the same holds for words 2 and 3. The tables record the indices of words
  // that start a line. In "tabs", "b" ends at 28 and goes to stop 50; "c" ends at 58 with no stop
  // left, so its decision is -1 and "d" starts a new line.
  const Case cases[] = {
      {"wrap", "aaa bb cccc d", 40, {}, {}, 0, kAlignLeft,
       {{"aaa ", 0, 0}, {"bb ", 0, 8}, {"cccc ", 0, 16}, {"d", 0, 24}}, {1, 2, 3}, {}},
      {"given wrap table", "aaa bb cccc d", 40, {2}, {}, 0, kAlignLeft,
       {{"aaa ", 0, 0}, {"bb ", 32, 0}, {"cccc ", 0, 8}, {"d", 40, 8}}, {2}, {}},
      {"a long first word stays", "abcdef gh", 16, {}, {}, 0, kAlignLeft,
       {{"abcdef ", 0, 0}, {"gh", 0, 8}}, {1}, {}},
      {"no wrap", "aaa bb cccc d", 0, {}, {}, 0, kAlignLeft,
       {{"aaa ", 0, 0}, {"bb ", 32, 0}, {"cccc ", 56, 0}, {"d", 96, 0}}, {}, {}},
      {"line feeds", "ab\ncd\n\ne", 0, {}, {}, 0, kAlignLeft,
       {{"ab", 0, 0}, {"cd", 0, 8}, {"e", 0, 24}}, {}, {}},
      {"tabs", "a\tb\tc\td", 0, {}, {20, 50}, 0, kAlignLeft,
       {{"a", 0, 0}, {"b", 20, 0}, {"c", 50, 0}, {"d", 0, 8}}, {}, {0, 1, -1}},
      {"tabs from a margin", "a\tb", 0, {}, {5, 20}, 10, kAlignLeft,
       {{"a", 0, 0}, {"b", 10, 0}}, {}, {1}},
      {"tab past the wrap width", "a\tb\tc", 45, {}, {20, 50}, 0, kAlignLeft,
       {{"a", 0, 0}, {"b", 20, 0}, {"c", 0, 8}}, {}, {0, -1}},
      {"right", "ab\nabcd", 0, {}, {}, 0, kAlignRight, {{"ab", 16, 0}, {"abcd", 0, 8}}, {}, {}},
      {"center", "ab\nabcd", 0, {}, {}, 0, kAlignCenter, {{"ab", 8, 0}, {"abcd", 0, 8}}, {}, {}},
      {"right trims trailing blanks", "ab  \nabcd", 0, {}, {}, 0, kAlignRight,
       {{"ab", 16, 0}, {"abcd", 0, 8}}, {}, {}},
      {"left keeps trailing blanks", "ab  \ncd", 0, {}, {}, 0, kAlignLeft, {{"ab  ", 0, 0}, {"cd", 0, 8}}, {}, {}},
      {"underline trims", "[u]ab  [/u]", 0, {}, {}, 0, kAlignLeft, {{"ab", 0, 0}}, {}, {}},
      {"only blanks", "   ", 0, {}, {}, 0, kAlignRight, {}, {}, {}},
      {"empty text is one blank", "", 0, {}, {}, 0, kAlignLeft, {{" ", 0, 0}}, {}, {}},
      {"style changes cut runs", "a[b]b[/b]c", 0, {}, {}, 0, kAlignLeft, {{"a", 0, 0}, {"b", 8, 0}, {"c", 16, 0}}, {}, {}},
      {"doubled brackets", "[[b]]x", 0, {}, {}, 0, kAlignLeft, {{"[b]x", 0, 0}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vkTextLayout layout;
    layout.text = c.text;
    layout.wrapWidth = c.wrap;
    layout.tabs = c.tabs;
    layout.leftMargin = c.leftMargin;
    layout.align = c.align;
    // A given table also needs wrapTableSet, or the layout works the table out itself.
    if (!c.wrapTable.empty()) layout.wrapTable = c.wrapTable, layout.wrapTableSet = true;
    std::vector<vkTextRun> runs;
    ASSERT_EQ(LayoutRuns(L, &layout, false, &runs), 0u);
    EXPECT_EQ(Runs(runs), c.runs);
    EXPECT_EQ(layout.wrapTable, c.wraps);
    EXPECT_EQ(layout.tabTable, c.tabDecisions);
    // A second layout of the same record repeats the decisions.
    if (c.wrap) layout.wrapTableSet = true;
    layout.tabTableSet = true;
    std::vector<vkTextRun> again;
    ASSERT_EQ(LayoutRuns(L, &layout, false, &again), 0u);
    EXPECT_EQ(Runs(again), c.runs);
  }
}

TEST_F(TextLayout, TagsSetStylesOrFail) {
  struct Case {
    const char* text;
    uint32_t code;
    uint32_t lastStyle, lastColour;
  };
  // A code of 0 means the layout succeeds and the last run has the style and colour given; any
  // other code is the error LayoutRuns must return. Tags ignore case and blanks, and "[/color]"
  // restores the outer colour, so "b" is red. An edge size of 8 and a shadow size of 64 are
  // accepted, while 9, 65 and 0 fail.
  const Case cases[] = {
      {"[b]a", 0, kStyleNormal | kStyleBold, 0xFFFFFF},
      {"[ B ]a[ / b ]c", 0, kStyleNormal, 0xFFFFFF},
      {"[i][u]a", 0, kStyleNormal | kStyleItalic | kStyleUnderlined, 0xFFFFFF},
      {"[color=$FF0000]a", 0, kStyleNormal, 0xFF0000},
      {"[color = 0x00FF00 ]a", 0, kStyleNormal, 0x00FF00},
      {"[color=$FF0000][color=255]a[/color]b", 0, kStyleNormal, 0xFF0000},
      {"[shadow=$FF,64,7]a", 0, kStyleNormal | kStyleShadow, 0xFFFFFF},
      {"[edge=$FF,8]a[/edge]b", 0, kStyleNormal, 0xFFFFFF},
      {"[x]a", 1251, 0, 0},
      {"[bold]a", 1251, 0, 0},
      {"[/color]a", 1252, 0, 0},
      {"[color]a", 1253, 0, 0},
      {"[edge=$FF,9]a", 1055, 0, 0},
      {"[shadow=$FF,65]a", 1055, 0, 0},
      {"[shadow=$FF,0]a", 1055, 0, 0},
      {"[b", 1108, 0, 0},
      {"[color=$FF", 1108, 0, 0},
      {"[color=\"red\"]a", 1024, 0, 0},
      {"[color=%2]a", 1024, 0, 0},
      {"[color=#RED]a", 1042, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    vkTextLayout layout;
    layout.text = c.text;
    std::vector<vkTextRun> runs;
    ASSERT_EQ(LayoutRuns(L, &layout, false, &runs), c.code);
    if (c.code) continue;
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.back().style.style, c.lastStyle);
    EXPECT_EQ(runs.back().style.fontColour, c.lastColour);
  }
  // Plain text ignores tags but still collapses doubled brackets.
  vkTextLayout layout;
  layout.text = "[x][[y]]";
  std::vector<vkTextRun> runs;
  // With the plain flag true, "[x]" stays as text, and "[[" and "]]" still become single brackets.
  ASSERT_EQ(LayoutRuns(L, &layout, true, &runs), 0u);
  EXPECT_EQ(Runs(runs), (std::vector<LaidRun>{{"[x][y]", 0, 0}}));
  // The built-in font cannot antialias.
  layout.style.style |= kStyleAntialias;
  EXPECT_EQ(LayoutRuns(L, &layout, false, &runs), 1255u);
}

TEST_F(TextLayout, EncodingsCountCharacters) {
  // "\xC3\xA9" is two characters in ISO 8859-1 (16 px) but one character in UTF-8 (8 px). The lone
  // 0xFF in "a\xFF" is invalid UTF-8.
  for (auto [encoding, width] : {std::pair{ENCODING_ISO8859_1, 16}, std::pair{ENCODING_UTF8, 8}}) {
    vkTextMetrics m;
    ASSERT_EQ(MeasureText(L, "\xC3\xA9", 2, encoding, vkTextStyle{}, &m), 0u);
    EXPECT_EQ(m.advance, width);
  }
  vkTextLayout layout;
  layout.text = "a\xFF";
  layout.encoding = ENCODING_UTF8;
  std::vector<vkTextRun> runs;
  EXPECT_EQ(LayoutRuns(L, &layout, false, &runs), 1303u);
}

// The glyph of [text] in the built-in font as a set of pixels.
std::vector<std::string> Plain(vkFont* font, const char* text, int32_t w) {
  // The mask is one row taller than the 8-pixel cell. MaskRows gives a row of '#' for set pixels.
  vkPlanePtr mask = NewMask(w, 9);
  vkTextTarget t;
  t.mask = mask.get();
  RenderFontText(font, t, 0, 0, text, std::strlen(text), 0, 0);
  return MaskRows(mask.get());
}

// Positions outside the rows count as unset, so the shifted lookups in the cases need no bounds
// checks.
bool At(const std::vector<std::string>& rows, int32_t x, int32_t y) {
  return y >= 0 && y < int32_t(rows.size()) && x >= 0 && x < int32_t(rows[y].size()) && rows[y][x] == '#';
}

TEST_F(TextLayout, EdgeDrawGeometryAndStyles) {
  const std::vector<std::string> glyph = Plain(fs().builtin.get(), "H", 8);
  struct Case {
    const char* what;
    uint32_t style;
    int32_t shadowDirection;
    int32_t width, height, offsetX, offsetY;
    // Whether picture pixel (x, y) is set, from the plain glyph.
    std::function<bool(int32_t, int32_t)> set;
  };
  // Bold adds one column (width 9) and sets a pixel where the glyph is at x or x - 1. The shadows
  // shift by shadowSize 2: direction 2 widens the picture to 10, and direction 8 to 10 by 11.
  // North-west moves the offsets to -2, -2, so the glyph sits at (2, 2) over its shadow at (0, 0).
  // The edge grows the picture by 2 * 2 on each axis and sets any pixel whose 5 x 5 square touches
  // the glyph placed at (2, 2).
  const Case cases[] = {
      {"plain", 0, 3, 8, 9, 0, 0, [&](int x, int y) { return At(glyph, x, y); }},
      {"bold", kStyleBold, 3, 9, 9, 0, 0, [&](int x, int y) { return At(glyph, x, y) || At(glyph, x - 1, y); }},
      {"shadow east", kStyleShadow, 2, 10, 9, 0, 0, [&](int x, int y) { return At(glyph, x, y) || At(glyph, x - 2, y); }},
      {"shadow direction 8 is south-east", kStyleShadow, 8, 10, 11, 0, 0,
       [&](int x, int y) { return At(glyph, x, y) || At(glyph, x - 2, y - 2); }},
      {"shadow north-west", kStyleShadow, 7, 10, 11, -2, -2,
       [&](int x, int y) { return At(glyph, x - 2, y - 2) || At(glyph, x, y); }},
      {"edge", kStyleEdge, 3, 12, 13, -2, -2,
       [&](int x, int y) {
         for (int dy = -2; dy <= 2; dy++)
           for (int dx = -2; dx <= 2; dx++)
             if (At(glyph, x - 2 + dx, y - 2 + dy)) return true;
         return false;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vkTextLayout layout;
    layout.text = "H";
    layout.style.style = kStyleNormal | c.style;
    layout.style.shadowSize = 2;
    layout.style.shadowDirection = c.shadowDirection;
    layout.style.edgeSize = 2;
    vkTextPicture p;
    ASSERT_EQ(LayoutText(L, &layout, false, &p), 0u);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.offsetX, c.offsetX);
    EXPECT_EQ(p.offsetY, c.offsetY);
    // Opaque one-bit text gets no alpha plane.
    EXPECT_EQ(p.alpha, nullptr);
    const std::vector<std::string> rows = MaskRows(p.mask.get());
    for (int32_t y = 0; y < p.height; y++)
      for (int32_t x = 0; x < p.width; x++) EXPECT_EQ(rows[y][x] == '#', c.set(x, y)) << x << "," << y;
  }
}

TEST_F(TextLayout, ColoursAndTransparency) {
  vkTextLayout layout;
  layout.text = "H";
  layout.style.style = kStyleNormal | kStyleShadow;
  // 255 - 128 = 127 is the alpha of text pixels that have no shadow under them. Where the opaque
  // shadow lies under the text, the alpha is 255.
  layout.style.fontColour = 0x80FF0000;  // transparency 128
  layout.style.shadowColour = 0x0000FF;
  layout.style.shadowSize = 1;
  vkTextPicture p;
  ASSERT_EQ(LayoutText(L, &layout, false, &p), 0u);
  ASSERT_NE(p.alpha, nullptr);
  const std::vector<std::string> glyph = Plain(fs().builtin.get(), "H", 8);
  for (int32_t y = 0; y < p.height; y++)
    for (int32_t x = 0; x < p.width; x++) {
      // With shadowSize 1 and the default direction, the shadow is the glyph moved one pixel right
      // and one down.
      const bool text = At(glyph, x, y), shadow = At(glyph, x - 1, y - 1);
      const uint32_t alpha = p.alpha->data[y * p.alpha->bytesPerRow + x];
      const uint32_t colour = ReadBitMapPixel(p.bitmap.get(), x, y) & 0xFFFFFF;
      if (text) {
        EXPECT_EQ(colour, 0xFF0000u);
        EXPECT_EQ(alpha, shadow ? 255u : 127u);
      } else if (shadow) {
        EXPECT_EQ(colour, 0x0000FFu);
        EXPECT_EQ(alpha, 255u);
      } else {
        EXPECT_EQ(alpha, 0u);
      }
    }
}

// A TrueType text in one colour: every pixel that any glyph of any run
// covers (within the run's own line) has the colour and its mask bit, the
// alpha plane the largest coverage times the opacity; the rest stays empty.
// Glyphs that overlap (kerned pairs, antialiased bold and italic), lines
// that touch and a cut to a window are worked out here run by run.
TEST_F(TextLayout, OneColourTrueTypeTextIsTheLargestCoverageOfItsRuns) {
  vkFont* sans = nullptr;
  vkFont* serif = nullptr;
  ASSERT_EQ(OpenFontByName(L, ":::default_sans", 17, 0, 1, false, &sans), 0u);
  ASSERT_EQ(OpenFontByName(L, ":::default_serif", 11, 0, 1, false, &serif), 0u);
  // Opened at size 45.
  vkFont* large = nullptr;  // glyph rows of more than sixteen pixels
  ASSERT_EQ(OpenFontByName(L, ":::default_sans", 45, 0, 1, false, &large), 0u);
  struct Case {
    const char* what;
    vkFont* font;
    uint32_t style, colour;
    const char* text;
    int32_t wrap;
    bool windowed;
  };
  const Case cases[] = {
      {"antialiased", sans, kStyleAntialias, 0xE0F040, "fj Wj AVA ffi j", 0, false},
      {"antialiased, large", large, kStyleAntialias, 0xE0F040, "Wm@ fj AVA MW jjj", 0, false},
      {"antialiased, large, wrapped and cut", large, kStyleAntialias, 0x203040, "Wm@ fj AVA MW jjj", 150, true},
      {"one-bit", sans, 0, 0xE0F040, "fj Wj AVA ffi j", 0, false},
      {"transparent, wrapped", sans, kStyleAntialias, 0x60E0F040, "jjj Quijote gyp AVAV To Wa", 60, false},
      {"one-bit transparent", serif, 0, 0xC0102030, "jjj Quijote gyp AVAV To Wa", 40, false},
      {"bold italic antialiased", serif, kStyleAntialias | kStyleBold | kStyleItalic, 0x405060, "fffff jjj ATAT", 50,
       false},
      {"tags in the same colour", sans, kStyleAntialias, 0xFFFFFF, "a[b]bold[/b] [color=$FFFFFF]Wj[/color]", 0, false},
      {"cut to a window", sans, kStyleAntialias, 0x80FFFFFF, "fj Wj AVA ffi j\nsecond line", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vkTextLayout layout;
    layout.text = c.text;
    layout.style.font = c.font;
    layout.style.style = kStyleNormal | c.style;
    layout.style.fontColour = c.colour;
    layout.wrapWidth = c.wrap;
    // Used only by the windowed cases.
    const vkTextWindow window{5, 3, 140, 81};
    // LayoutRuns writes its decisions into the record, so the runs come from a copy and LayoutText
    // gets the record untouched.
    vkTextLayout forRuns = layout;
    std::vector<vkTextRun> runs;
    ASSERT_EQ(LayoutRuns(L, &forRuns, false, &runs), 0u);
    ASSERT_GT(runs.size(), 1u);
    vkTextPicture p;
    ASSERT_EQ(LayoutText(L, &layout, false, &p, c.windowed ? &window : nullptr), 0u);
    // The largest coverage of each picture pixel, run by run.
    std::vector<uint8_t> expected(size_t(p.width) * p.height, 0);
    for (const vkTextRun& r : runs) {
      // pad makes room left of the pen for glyphs with a negative minX. The extra width and the
      // one extra row are slack around the run's glyphs.
      const int32_t pad = std::max(0, -r.metrics.minX) + 1;
      const int32_t w = std::max(r.metrics.pixelWidth, r.metrics.advance) + pad + r.style.font->baseline / 2 + 2;
      const int32_t h = r.style.font->height + 1;
      const bool aa = (r.style.style & kStyleAntialias) != 0;
      vkPlanePtr plane = aa ? NewAlpha(w, h) : NewMask(w, h);
      vkTextTarget t;
      (aa ? t.alpha : t.mask) = plane.get();
      ASSERT_EQ(RenderFontText(r.style.font, t, pad, 0, r.text.data(), r.text.size(), r.style.style, r.encoding), 0u);
      for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
          // Plane (x, y) lands at the run's x less pad, minus the picture offset. Points that fall
          // outside the picture, as in a cut to a window, are skipped.
          const int32_t px = r.x - pad + x - p.offsetX, py = r.lineOffset + y - p.offsetY;
          if (px < 0 || py < 0 || px >= p.width || py >= p.height) continue;
          // One-bit planes count as coverage 255 or 0.
          const uint8_t a = aa ? plane->data[y * plane->bytesPerRow + x] : ReadBitMapPixel(plane.get(), x, y) ? 255 : 0;
          uint8_t& e = expected[size_t(py) * p.width + px];
          // Overlapping glyphs keep the larger coverage, not the sum.
          e = std::max(e, a);
        }
    }
    // The top byte is the transparency, e.g. 0x60 = 96 gives opacity 159, so full coverage 255
    // expects alpha 255 * 159 / 255 = 159.
    const uint32_t opacity = 255 - (c.colour >> 24);
    // An alpha plane exists exactly when the text is antialiased or transparent.
    ASSERT_EQ(p.alpha != nullptr, (c.style & kStyleAntialias) || opacity != 255);
    int drawn = 0, mismatches = 0;
    for (int32_t y = 0; y < p.height; y++)
      for (int32_t x = 0; x < p.width; x++) {
        const uint8_t a = expected[size_t(y) * p.width + x];
        const uint32_t colour = ReadBitMapPixel(p.bitmap.get(), x, y) & 0xFFFFFF;
        const bool bit = ReadBitMapPixel(p.mask.get(), x, y) != 0;
        // Covered pixels need the text colour and the mask bit; uncovered ones must be black with
        // no bit.
        bool ok = a ? colour == (c.colour & 0xFFFFFF) && bit : colour == 0 && !bit;
        if (p.alpha) ok = ok && p.alpha->data[y * p.alpha->bytesPerRow + x] == (opacity == 255 ? a : a * opacity / 255);
        mismatches += !ok;
        drawn += a != 0;
      }
    // Requires some drawn pixels, so an empty picture cannot pass.
    EXPECT_GT(drawn, 40);
    EXPECT_EQ(mismatches, 0);
  }
}

// Word wrap in TrueType fonts against the rule worked out word by word: a
// word (measured alone, in the style it starts in) goes onto a new line
// when it would pass the wrap width from where the pen stands, the pen
// moving by each run's advance; words of one style, words that change style
// inside, and several spaces between words.
TEST_F(TextLayout, TrueTypeWrapsWordsAsMeasuredOneByOne) {
  vkFont* font = nullptr;
  ASSERT_EQ(OpenFontByName(L, ":::default_serif", 15, 0, 1, false, &font), 0u);
  // A fixed seed makes every round repeat.
  std::mt19937 rng(5);
  for (int round = 0; round < 60; round++) {
    std::string text;
    std::vector<std::string> words;
    const int count = 3 + int(rng() % 12);
    for (int w = 0; w < count; w++) {
      std::string word;
      const int letters = 1 + int(rng() % 9);
      for (int k = 0; k < letters; k++) word += "AVWTafjilmoy"[rng() % 12];
      words.push_back(word);
      // 1 + rng() % 3 == 3 holds when the remainder is 2, so words are separated by three blanks
      // or one.
      if (w) text += std::string(1 + rng() % 3 == 3 ? 3 : 1, ' ');
      // A bold tag inside some words: that word is measured in the style it starts in.
      text += round % 3 == 2 && word.size() > 2 ? word.substr(0, 2) + "[b]" + word.substr(2) + "[/b]" : word;
    }
    SCOPED_TRACE(text);
    vkTextLayout layout;
    layout.text = text;
    layout.style.font = font;
    // Odd rounds are antialiased.
    layout.style.style = kStyleNormal | (round % 2 ? kStyleAntialias : 0);
    layout.wrapWidth = 20 + int32_t(rng() % 200);
    std::vector<vkTextRun> runs;
    ASSERT_EQ(LayoutRuns(L, &layout, false, &runs), 0u);
    // The same decisions from the runs' own texts and the words alone.
    std::vector<int32_t> wraps;
    int64_t x = 0;
    size_t w = 0;
    for (size_t i = 0; i < runs.size(); i++) {
      const vkTextRun& r = runs[i];
      // A run starts a word when it doesn't begin with a blank and the run before ended with one.
      // A run cut off by a bold tag inside a word continues that word.
      const bool startsWord = i == 0 || (r.text[0] != ' ' && runs[i - 1].text.back() == ' ');
      if (startsWord && i > 0) {
        vkTextMetrics m;
        vkTextStyle st = r.style;
        // The whole word is measured alone in the style of its first run, with encoding 0.
        ASSERT_EQ(MeasureText(L, words[w].data(), words[w].size(), 0, st, &m), 0u);
        // The first run is never checked. Any later word wraps when the pen plus its pixel width
        // and right side passes the wrap width; the wrap table records the word's index, and the
        // pen returns to 0.
        if (x + m.pixelWidth + m.right > layout.wrapWidth) {
          wraps.push_back(int32_t(w));
          x = 0;
        }
      }
      if (startsWord) w++;
      EXPECT_EQ(r.x, x) << r.text;
      // The pen moves on from the run's own x by its advance, so each run's x is checked against
      // the pen carried from the runs before.
      x = r.x + r.metrics.advance;
    }
    EXPECT_EQ(layout.wrapTable, wraps);
  }
}

TEST_F(TextLayout, AntialiasedEdgeSumsCoverage) {
  vkFont* font = nullptr;
  ASSERT_EQ(OpenFontByName(L, ":::default_sans", 24, 0, 1, false, &font), 0u);
  // Edge sizes 1 and 8.
  for (int32_t e : {1, 8}) {
    SCOPED_TRACE(e);
    vkTextLayout layout;
    layout.text = "Wo";
    layout.style.font = font;
    layout.style.style = kStyleNormal | kStyleAntialias | kStyleEdge;
    layout.style.edgeSize = e;
    vkTextPicture p;
    ASSERT_EQ(LayoutText(L, &layout, false, &p), 0u);
    ASSERT_NE(p.alpha, nullptr);
    // The text's own coverage, placed as in the picture.
    vkPlanePtr cov = NewAlpha(p.width, p.height);
    vkTextTarget t;
    t.alpha = cov.get();
    // Rendering at minus the picture offset places the text as it lies in the picture.
    ASSERT_EQ(RenderFontText(font, t, -p.offsetX, -p.offsetY, "Wo", 2, kStyleAntialias, 0), 0u);
    auto c = [&](int32_t x, int32_t y) -> uint32_t {
      return x < 0 || y < 0 || x >= p.width || y >= p.height ? 0 : cov->data[y * cov->bytesPerRow + x];
    };
    int mismatches = 0;
    for (int32_t y = 0; y < p.height; y++)
      for (int32_t x = 0; x < p.width; x++) {
        uint32_t sum = 0;
        for (int32_t dy = -e; dy <= e; dy++)
          for (int32_t dx = -e; dx <= e; dx++) sum += c(x + dx, y + dy);
        // The box sum over (2e+1)² pixels is divided by 2e+1 and capped at 255; e.g. for e = 1,
        // nine pixels of 255 give 2295 / 3 = 765, so 255. Each pixel expects the larger of this
        // and the text's own coverage.
        const uint32_t edge = std::min<uint32_t>(255, sum / uint32_t(2 * e + 1));
        mismatches += p.alpha->data[y * p.alpha->bytesPerRow + x] != std::max(edge, c(x, y));
      }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(TextFuzz, TagsAndLayout) {
  vkState* L = vmNewState();
  ASSERT_NE(L, nullptr);
  // The three seeds go first, then 3000 random strings of up to 39 characters.
  const char* seeds[] = {"[b]bold[/b] and [i]italic[/i]\n[u]under[/u]\tx",
                         "[color=$FF0000]red [shadow=$FF,3,5]s[/shadow][edge=#NONE,2]e[/edge][/color]",
                         "[[literal]] words that wrap at a narrow width\t\ttabs"};
  for (const char* s : seeds) FuzzTextLayout(L, reinterpret_cast<const uint8_t*>(s), std::strlen(s));
  std::mt19937 rng(7);
  const char alphabet[] = "[]/=,#$bicolorshadowedgeu 0123456789\t\nxyzABC\xC3\xA9\xFF";
  for (int n = 0; n < 3000; n++) {
    std::string s;
    const size_t len = rng() % 40;
    // sizeof alphabet - 1 leaves out the terminating zero.
    for (size_t k = 0; k < len; k++) s.push_back(alphabet[rng() % (sizeof alphabet - 1)]);
    FuzzTextLayout(L, reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  // Closes the state this test made itself, since it has no fixture.
  vmCloseState(L);
}

}  // namespace
