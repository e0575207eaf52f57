// The FreeType engines: glyphs of the TrueType manager and of the system
// fonts pixel for pixel against FreeType's own rendering at the same size,
// the sizing rule, kerning, the remembered measurements, encodings, and the
// fallback to the native engines.
#include <cstring>

#include <gtest/gtest.h>

#include "base/errorinfo.h"
#include "platform/vkos_fonts.h"
#include "support/fontfiles.h"
#include "text/fonts.h"
#include "text/truetype.h"

namespace {

using namespace fonttest;

// FreeType's own rendering of one glyph, for reference.
struct Reference {
  // The library and the face are owned here and released together in the destructor; the face is
  // loaded from kVeraDir, the directory the test fonts are installed from.
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  // Each FreeType step is checked with EXPECT rather than ASSERT, so a failure is recorded and the
  // test goes on instead of leaving the constructor early.
  Reference(const std::string& file, int32_t pixelSize) {
    EXPECT_EQ(FT_Init_FreeType(&lib), 0);
    EXPECT_EQ(FT_New_Face(lib, (std::string(kVeraDir) + "/" + file).c_str(), 0, &face), 0);
    EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize)), 0);
  }
  // The face goes before the library that created it.
  ~Reference() {
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  // The coverage of [code] as a function of target pixels, with the pen at
  // (x, baseY).
  std::vector<uint8_t> Render(uint32_t code, bool antialias, int32_t w, int32_t h, int32_t x, int32_t baseY) {
    // Zero-filled w by h coverage, one byte per target pixel; everything the glyph does not reach
    // stays 0.
    std::vector<uint8_t> out(size_t(w) * h);
    // The character is mapped to its glyph index and loaded without FreeType's autohinter.
    EXPECT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_NO_AUTOHINT), 0);
    // Normal mode gives one 8-bit grey value per pixel; mono mode gives one bit per pixel, packed
    // into bytes.
    EXPECT_EQ(FT_Render_Glyph(face->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO), 0);
    const FT_Bitmap& bm = face->glyph->bitmap;
    for (uint32_t r = 0; r < bm.rows; r++)
      for (uint32_t c = 0; c < bm.width; c++) {
        // bitmap_left is the glyph's offset right of the pen and bitmap_top its height above the
        // baseline, so row r lands at baseY - top + r: with baseY 12 and top 7, row 0 goes to ty
        // 5.
        const int32_t tx = x + face->glyph->bitmap_left + int32_t(c), ty = baseY - face->glyph->bitmap_top + int32_t(r);
        // Glyph pixels outside the w by h target are dropped, as the engine's rendering into a
        // plane of that size would drop them.
        if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
        // pitch is the byte length of one bitmap row, which can be more than its width.
        const uint8_t* row = bm.buffer + r * bm.pitch;
        // In mono mode column c is bit 7 - (c & 7) of byte c >> 3, most significant bit first;
        // column 10 is bit 5 of byte 1. A set bit counts as full coverage, 255.
        out[size_t(ty) * w + tx] = antialias ? row[c] : ((row[c >> 3] >> (7 - (c & 7))) & 1) * 255;
      }
    return out;
  }
};

// The FontTest fixture supplies L and the font-file helpers; no extra state is needed.
class TrueTypeFonts : public FontTest {};

TEST_F(TrueTypeFonts, GlyphsEqualFreeTypeRendering) {
  struct Face {
    const char* name;
    const char* file;
  };
  const Face faces[] = {{"Bitstream Vera Sans", "Vera.ttf"},
                        {"Bitstream Vera Serif", "VeraSe.ttf"},
                        {"Bitstream Vera Sans Mono", "VeraMono.ttf"}};
  // Installing the files lets the native engine find the faces by name; the built-in engine is
  // asked for the same names.
  for (const Face& f : faces) InstallSystemFont(f.file);
  // 64 by 64 target; the pen starts at (9, 5), the top of the line, and the baseline is added
  // below.
  constexpr int32_t W = 64, H = 64, X = 9, Y = 5;
  for (const Face& f : faces)
    for (int32_t engine : {FONTENGINE_INBUILT, FONTENGINE_NATIVE})
      for (int32_t size : {11, 30}) {
        vkFont* font = nullptr;
        ASSERT_EQ(OpenFontByName(L, f.name, size, engine, 1, false, &font), 0u);
        ASSERT_EQ(font->engine, engine == FONTENGINE_INBUILT ? kFontTrueType : kFontSystem);
        // The reference renders at the pixel size the opened font actually uses, which is not the
        // requested size: SizeIsTheLineHeight shows 20 becoming 16.
        const int32_t pixelSize = font->engine == kFontTrueType ? font->trueType->glyphs.pixelSize
                                                                : vkosSystemFontPixelSize(font->system);
        Reference ref(f.file, pixelSize);
        for (uint32_t code : {uint32_t('g'), uint32_t('W'), 0xE9u})
          for (bool antialias : {true, false}) {
            SCOPED_TRACE(std::string(f.name) + " engine " + std::to_string(engine) + " size " + std::to_string(size) +
                         " code " + std::to_string(code) + (antialias ? " antialiased" : " one-bit"));
            // font->baseline is the distance from the line's top to its baseline, so the reference
            // pen sits at Y plus that.
            const std::vector<uint8_t> want = ref.Render(code, antialias, W, H, X, Y + font->baseline);
            // Code 0xE9 still fits in one byte here because the text is passed as ISO-8859-1.
            const char text = char(code);
            const uint32_t style = antialias ? kStyleAntialias : 0;
            // Coverage into an alpha plane, bits into a mask.
            vkPlanePtr alpha = NewAlpha(W, H), mask = NewMask(W, H);
            vkTextTarget t;
            t.alpha = alpha.get();
            t.mask = mask.get();
            // The first target takes coverage in the alpha plane and one bit per covered pixel in
            // the mask.
            ASSERT_EQ(RenderFontText(font, t, X, Y, &text, 1, style, ENCODING_ISO8859_1), 0u);
            // The colour blended by coverage into a bitmap.
            vkBitMapPtr bitmap = NewBitMap(W, H, 0x204060);
            vkTextTarget c;
            c.bitmap = bitmap.get();
            c.colour = 0xFFC080;
            // The second target has no planes: the colour is blended into the 0x204060 background
            // by coverage.
            ASSERT_EQ(RenderFontText(font, c, X, Y, &text, 1, style, ENCODING_ISO8859_1), 0u);
            int mismatches = 0;
            for (int32_t y = 0; y < H; y++)
              for (int32_t x = 0; x < W; x++) {
                const uint8_t a = want[size_t(y) * W + x];
                uint32_t blended = 0;
                // Each channel becomes dst + ((src - dst) * a >> 8). Green with a = 128: 64 +
                // ((192 - 64) * 128 >> 8) = 128.
                for (int s = 0; s < 24; s += 8) {
                  const int32_t src = (0xFFC080 >> s) & 0xFF, dst = (0x204060 >> s) & 0xFF;
                  blended |= uint32_t(uint8_t(dst + (((src - dst) * a) >> 8))) << s;
                }
                // Coverage 0 and 255 expect the exact background and text colours, because the
                // formula with a = 255 falls one short: red gives 32 + (223 * 255 >> 8) = 254, not
                // 255.
                const uint32_t colour = a == 0 ? 0x204060 : a == 255 ? 0xFFC080 : blended;
                // One mismatch counter covers all three outputs: the alpha byte, found at y *
                // bytesPerRow + x, the mask bit, and the blended colour.
                mismatches += alpha->data[y * alpha->bytesPerRow + x] != a;
                mismatches += ReadBitMapPixel(mask.get(), x, y) != (a ? 1u : 0u);
                mismatches += (ReadBitMapPixel(bitmap.get(), x, y) & 0xFFFFFF) != colour;
              }
            EXPECT_EQ(mismatches, 0);
          }
      }
}

TEST_F(TrueTypeFonts, SizeIsTheLineHeight) {
  // Pixel sizes the sizing rule gives the program's faces.
  struct Case {
    const char* name;
    int32_t size, pixelSize, baseline;
  };
  // font->height is always the requested size, while the glyph pixel size is smaller, for example
  // 20 giving 16 with baseline 16; size 1 stays 1.
  const Case cases[] = {
      {":::default_sans", 8, 5, 6},    {":::default_sans", 20, 16, 16},  {":::default_sans", 64, 53, 52},
      {":::default_serif", 20, 16, 16}, {":::default_mono", 20, 16, 16}, {":::default_truetype", 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
    vkFont* font = nullptr;
    // Even with FONTENGINE_NATIVE requested, the ":::" names open as TrueType, as the next line
    // asserts.
    ASSERT_EQ(OpenFontByName(L, c.name, c.size, FONTENGINE_NATIVE, 1, false, &font), 0u);
    EXPECT_EQ(font->engine, kFontTrueType);
    EXPECT_EQ(font->height, c.size);
    EXPECT_EQ(font->trueType->glyphs.pixelSize, c.pixelSize);
    EXPECT_EQ(font->baseline, c.baseline);
    vkTextMetrics m;
    ASSERT_EQ(MeasureFontText(font, "Hello", 5, 0, ENCODING_ISO8859_1, &m), 0u);
    EXPECT_EQ(m.height, c.size);
  }
  vkFont* font = nullptr;
  // Sizes of 0, below 0 or above 4096 fail with 1064, the number an unknown font name gives at the
  // end of this file.
  for (int32_t size : {0, -5, 4097}) EXPECT_EQ(OpenFontByName(L, ":::default_sans", size, 0, 1, false, &font), 1064u);
}

TEST_F(TrueTypeFonts, KerningJoinsPairsThatHaveIt) {
  struct Case {
    const char* name;
    bool kerned;
  };
  // The sans face kerns the pair A and V at size 40; the mono face is expected not to.
  for (const Case& c : {Case{":::default_sans", true}, Case{":::default_mono", false}}) {
    SCOPED_TRACE(c.name);
    vkFont* font = nullptr;
    ASSERT_EQ(OpenFontByName(L, c.name, 40, 0, 1, false, &font), 0u);
    vkTextMetrics a, v, av;
    ASSERT_EQ(MeasureFontText(font, "A", 1, 0, 0, &a), 0u);
    ASSERT_EQ(MeasureFontText(font, "V", 1, 0, 0, &v), 0u);
    ASSERT_EQ(MeasureFontText(font, "AV", 2, 0, 0, &av), 0u);
    if (c.kerned) {
      // Kerning pulls the pair together, so the joint advance is less than the two single advances
      // added.
      EXPECT_LT(av.advance, a.advance + v.advance);
    }
    else EXPECT_EQ(av.advance, a.advance + v.advance);
  }
}

TEST_F(TrueTypeFonts, RememberedMeasurementsEqualFreshOnes) {
  vkFont* font = nullptr;
  ASSERT_EQ(OpenFontByName(L, ":::default_sans", 24, 0, 1, false, &font), 0u);
  struct Step {
    const char* text;
    uint32_t style;
    int32_t encoding;
  };
  // Growing texts, the same text in another style and encoding.
  const Step steps[] = {{"AV", 0, 0},           {"AVA", 0, 0},        {"AVAV", 0, 0},   {"AV", kStyleBold, 0},
                        {"AV", kStyleItalic, 0}, {"AV", kStyleAntialias, 0}, {"\xC3\xA9t\xC3\xA9", 0, 1},
                        {"\xC3\xA9t\xC3\xA9", 0, 0}, {"AV", 0, 0}};
  // Each step is measured twice, so the second call can use what the first remembered, and then
  // once more after the cache is dropped; both results must agree.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.text);
    vkTextMetrics remembered, fresh;
    ASSERT_EQ(MeasureFontText(font, s.text, std::strlen(s.text), s.style, s.encoding, &remembered), 0u);
    // The second result overwrites the first in remembered, so only the measurement after the
    // first call is compared.
    ASSERT_EQ(MeasureFontText(font, s.text, std::strlen(s.text), s.style, s.encoding, &remembered), 0u);
    FreeFontGlyphCache(font);
    ASSERT_EQ(MeasureFontText(font, s.text, std::strlen(s.text), s.style, s.encoding, &fresh), 0u);
    EXPECT_EQ(remembered, fresh);
  }
  vkTextMetrics plain, bold;
  ASSERT_EQ(MeasureFontText(font, "AV", 2, 0, 0, &plain), 0u);
  ASSERT_EQ(MeasureFontText(font, "AV", 2, kStyleBold, 0, &bold), 0u);
  // Bold changes the metrics, so a measurement remembered for plain text cannot stand for bold.
  EXPECT_NE(plain, bold);
  // A new scale forgets what was measured at the old one, also in a font
  // that keeps no glyphs.
  for (uint32_t cache : {1u, 0u}) {
    SCOPED_TRACE(cache);
    vkFont* f = nullptr;
    // The fifth argument is 1 for a font that keeps glyphs and 0 for one that does not; both must
    // forget their measurements after ScaleFont.
    ASSERT_EQ(OpenFontByName(L, ":::default_serif", 20, 0, cache, false, &f), 0u);
    vkTextMetrics small, large, largeFresh, smallAgain;
    ASSERT_EQ(MeasureFontText(f, "AVA jg", 6, 0, 0, &small), 0u);
    ScaleFont(f, 2.0, 2.0);
    ASSERT_EQ(MeasureFontText(f, "AVA jg", 6, 0, 0, &large), 0u);
    FreeFontGlyphCache(f);
    ASSERT_EQ(MeasureFontText(f, "AVA jg", 6, 0, 0, &largeFresh), 0u);
    ScaleFont(f, 1.0, 1.0);
    ASSERT_EQ(MeasureFontText(f, "AVA jg", 6, 0, 0, &smallAgain), 0u);
    EXPECT_EQ(large, largeFresh);
    EXPECT_EQ(small, smallAgain);
    // After a scale of two, growth must exceed half as much again: a small advance of 100 needs a
    // large one above 150.
    EXPECT_GT(large.advance, small.advance * 3 / 2);
    EXPECT_GT(large.maxY, small.maxY * 3 / 2);
  }
}

TEST_F(TrueTypeFonts, EncodingsAgreeAndBadUtf8IsRefused) {
  vkFont* font = nullptr;
  ASSERT_EQ(OpenFontByName(L, ":::default_serif", 30, 0, 1, false, &font), 0u);
  vkTextMetrics latin1, utf8;
  // The same word in both encodings: é is one byte in ISO-8859-1 and two in UTF-8, hence lengths 4
  // and 5.
  ASSERT_EQ(MeasureFontText(font, "caf\xE9", 4, 0, ENCODING_ISO8859_1, &latin1), 0u);
  ASSERT_EQ(MeasureFontText(font, "caf\xC3\xA9", 5, 0, ENCODING_UTF8, &utf8), 0u);
  EXPECT_EQ(latin1, utf8);
  vkPlanePtr a = NewAlpha(80, 40), b = NewAlpha(80, 40);
  vkTextTarget ta, tb;
  ta.alpha = a.get();
  tb.alpha = b.get();
  ASSERT_EQ(RenderFontText(font, ta, 2, 2, "caf\xE9", 4, kStyleAntialias, ENCODING_ISO8859_1), 0u);
  ASSERT_EQ(RenderFontText(font, tb, 2, 2, "caf\xC3\xA9", 5, kStyleAntialias, ENCODING_UTF8), 0u);
  // The whole plane, row padding included, must match byte for byte.
  EXPECT_EQ(0, std::memcmp(a->data, b->data, size_t(a->bytesPerRow) * a->height));
  // Every string here fails UTF-8 decoding with 1303, in measuring and in rendering alike, while
  // the same bytes read as ISO-8859-1 measure without error.
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "a\xFF"}) {
    SCOPED_TRACE(bad);
    vkTextMetrics m;
    EXPECT_EQ(MeasureFontText(font, bad, std::strlen(bad), 0, ENCODING_UTF8, &m), 1303u);
    EXPECT_EQ(RenderFontText(font, ta, 0, 0, bad, std::strlen(bad), 0, ENCODING_UTF8), 1303u);
    EXPECT_EQ(MeasureFontText(font, bad, std::strlen(bad), 0, ENCODING_ISO8859_1, &m), 0u);
  }
}

TEST_F(TrueTypeFonts, OpeningByNameSharesAndFallsBack) {
  vkFont *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  ASSERT_EQ(OpenFontByName(L, ":::default_sans", 20, 0, 1, false, &a), 0u);
  // Names match without regard to case, and ":::default_sans" opens the same face, so at equal
  // size, engine and cache flag the same font object comes back.
  ASSERT_EQ(OpenFontByName(L, "BITSTREAM VERA SANS", 20, FONTENGINE_INBUILT, 1, false, &b), 0u);
  EXPECT_EQ(a, b);
  ASSERT_EQ(OpenFontByName(L, "bitstream vera sans", 21, FONTENGINE_INBUILT, 1, false, &c), 0u);
  // A different size, or the cache flag 0 instead of 1, gives a separate font.
  ASSERT_EQ(OpenFontByName(L, "bitstream vera sans", 20, FONTENGINE_INBUILT, 0, false, &d), 0u);
  EXPECT_NE(a, c);
  EXPECT_NE(a, d);
  // The font keeps the face's own name, not the spelling used to ask for it.
  EXPECT_EQ(a->name, "Bitstream Vera Sans");
  // Scaled fonts come back from the cache at scale 1.
  ScaleFont(a, 2.0, 1.5);
  EXPECT_EQ(a->height, 30);
  // Opening again returns the cached font at scale 1, height 20.
  ASSERT_EQ(OpenFontByName(L, ":::default_sans", 20, 0, 1, false, &b), 0u);
  EXPECT_EQ(b->height, 20);
  EXPECT_EQ(b->scaleX, 1.0);
  // A name FreeType does not find is tried natively: an Amiga font here.
  AmigaSize size;
  // An Amiga font of one size, 8: four widths of 8 and eight rows of 32 '#' pixels, written as its
  // size file and its contents file.
  size.widths = {8, 8, 8, 8};
  size.pixels.assign(8, std::string(32, '#'));
  Write("Fonts/blocky/8", AmigaSizeFile(size));
  Write("Fonts/blocky.font", AmigaContents({{"blocky/8", 8}}));
  vkFont* e = nullptr;
  // FreeType cannot open "blocky", so the native path loads it as an Amiga font.
  ASSERT_EQ(OpenFontByName(L, "blocky", 8, FONTENGINE_INBUILT, 1, false, &e), 0u);
  EXPECT_EQ(e->engine, kFontAmiga);
  EXPECT_EQ(OpenFontByName(L, "no such font", 12, FONTENGINE_INBUILT, 1, false, &e), 1064u);
  // The error text names the font and the size that were asked for.
  EXPECT_EQ(ErrorInfo().errorText, "Cannot open font no such font with size 12!");
}

}  // namespace
