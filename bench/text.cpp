// What laying out and printing text costs: a 10,000-word paragraph in Vera
// Sans at 16 pixels, wrapped at 1920 pixels and drawn onto a 1920 x 1080
// display (what falls below it is clipped), antialiased and one-bit; one
// iteration is the whole paragraph, printed by the TextOut command as a
// script prints it and, for comparison, laid out into a picture that is then
// drawn, the way styled texts go. Beside it, the same paragraph wrapped and
// drawn by FreeType directly from the same Vera.ttf at the same pixel size,
// with the rendered glyphs of the text kept in a cache as a text renderer
// would keep them, and SDL2_ttf's render and blit when it is installed;
// bench/text_pygame.py does it in pygame (give it the pixel size this
// prints). A table of ratios ends the run. The display has
// no window: everything lands in its background buffer.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "engine/state.h"
#include "engine/vmapi.h"
#include "graphics/bgpics.h"
#include "graphics/graphicsstate.h"
#include "text/textlib.h"
#include "text/textstate.h"
#include "text/truetype.h"
#include "support/runfigures.h"
#include "textscene.h"

#if defined(VK_HAVE_SDL_TTF)
#include <SDL.h>
#include <SDL_ttf.h>
#endif

namespace {

using benchtext::kH;
using benchtext::kVera;
using benchtext::kW;
using Scene = benchtext::TextScene;

constexpr int32_t kWords = 10000, kSize = 16;

const std::string& Paragraph() {
  static const std::string text = benchtext::MakeParagraph(kWords);
  return text;
}

Scene& TheScene() {
  static Scene* scene = new Scene(kSize);
  return *scene;
}

void BM_LayoutAndPrint(benchmark::State& state) {
  Scene& s = TheScene();
  const bool antialias = state.range(0) != 0;
  for (auto _ : state) {
    vkTextLayout layout;
    layout.style.font = s.font;
    layout.style.style = kStyleNormal | (antialias ? kStyleAntialias : 0);
    layout.style.fontColour = 0xFFFFFF;
    layout.text = Paragraph();
    layout.wrapWidth = kW;
    vkTextPicture picture;
    const vkTextWindow window{0, 0, kW, kH};  // TextOut at 0, 0 of the display
    if (LayoutText(s.L, &layout, false, &picture, &window) != 0) state.SkipWithError("layout failed");
    PutTextPicture(s.L, kTextKindTextOut, layout, picture, picture.offsetX, picture.offsetY);
    benchmark::DoNotOptimize(s.back->pixels);
  }
  state.SetLabel(antialias ? "antialiased" : "one-bit");
}
BENCHMARK(BM_LayoutAndPrint)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same paragraph as a script prints it: TextOut(0, 0, text, LEFT, 1920)
// called through the engine in the current style.
void BM_TextOut(benchmark::State& state) {
  Scene& s = TheScene();
  const bool antialias = state.range(0) != 0;
  vkTextState& ts = GetTextState(s.L);
  ts.style.font = s.font;
  ts.style.style = kStyleNormal | (antialias ? kStyleAntialias : 0);
  ts.style.fontColour = 0xFFFFFF;
  for (auto _ : state) {
    vmPushString(s.L, "textout");
    vmGetTable(s.L, VK_GLOBALSINDEX);
    vmPushNumber(s.L, 0), vmPushNumber(s.L, 0);
    vmPushLString(s.L, Paragraph().data(), Paragraph().size());
    vmPushNumber(s.L, kAlignLeft), vmPushNumber(s.L, kW);
    if (vmPCall(s.L, 5, 0, 0) != 0) state.SkipWithError("TextOut failed");
    vmSetTop(s.L, 0);
    benchmark::DoNotOptimize(s.back->pixels);
  }
  state.SetLabel(antialias ? "antialiased" : "one-bit");
}
BENCHMARK(BM_TextOut)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Coverage [a] of [s] over [d], two channels at a time.
inline uint32_t Blend(uint32_t s, uint32_t d, uint32_t a) {
  const uint32_t na = 256 - a;
  const uint32_t rb = (((d & 0x00FF00FFu) * na + (s & 0x00FF00FFu) * a) >> 8) & 0x00FF00FFu;
  const uint32_t g = (((d & 0x0000FF00u) * na + (s & 0x0000FF00u) * a) >> 8) & 0x0000FF00u;
  return rb | g;
}

// The peer: FreeType itself, the pixel size our font chose, glyphs rendered
// once and kept, words wrapped by their advances, coverage blended (or bits
// set) into the same kind of ARGB buffer.
struct FreeTypePeer {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  struct Glyph {
    std::vector<uint8_t> cover;  // 0..255 per pixel
    int32_t left = 0, top = 0, width = 0, rows = 0, advance = 0;
    bool made = false;
  };
  std::array<Glyph, 256> glyphs[2];
  std::vector<uint32_t> target = std::vector<uint32_t>(size_t(kW) * kH);
  int32_t lineHeight = 0, ascender = 0;

  explicit FreeTypePeer(int32_t pixelSize) {
    FT_Init_FreeType(&lib);
    FT_New_Face(lib, kVera, 0, &face);
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize));
    lineHeight = int32_t(face->size->metrics.height >> 6);
    ascender = int32_t(face->size->metrics.ascender >> 6);
  }
  ~FreeTypePeer() {
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  const Glyph& Get(unsigned char c, bool antialias) {
    Glyph& g = glyphs[antialias][c];
    if (g.made) return g;
    g.made = true;
    FT_Load_Char(face, c, FT_LOAD_RENDER | (antialias ? 0 : FT_LOAD_TARGET_MONO));
    const FT_Bitmap& bm = face->glyph->bitmap;
    g.left = face->glyph->bitmap_left, g.top = face->glyph->bitmap_top;
    g.width = int32_t(bm.width), g.rows = int32_t(bm.rows);
    g.advance = int32_t((face->glyph->advance.x + 32) >> 6);
    g.cover.resize(size_t(g.width) * g.rows);
    for (int32_t r = 0; r < g.rows; r++)
      for (int32_t x = 0; x < g.width; x++) {
        const uint8_t* row = bm.buffer + r * bm.pitch;
        g.cover[size_t(r) * g.width + x] = antialias ? row[x] : ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255;
      }
    return g;
  }
  void Draw(const std::string& text, bool antialias, uint32_t colour) {
    int32_t penX = 0, baseY = ascender;
    size_t i = 0;
    while (i < text.size()) {
      size_t end = text.find(' ', i);
      if (end == std::string::npos) end = text.size();
      int32_t width = 0;
      for (size_t k = i; k < end; k++) width += Get(uint8_t(text[k]), antialias).advance;
      if (penX > 0 && penX + width > kW) penX = 0, baseY += lineHeight;
      for (size_t k = i; k < end && baseY - ascender < kH; k++) {
        const Glyph& g = Get(uint8_t(text[k]), antialias);
        for (int32_t r = 0; r < g.rows; r++) {
          const int32_t y = baseY - g.top + r;
          if (y < 0 || y >= kH) continue;
          uint32_t* row = target.data() + size_t(y) * kW;
          for (int32_t c = 0; c < g.width; c++) {
            const int32_t x = penX + g.left + c;
            const uint8_t a = g.cover[size_t(r) * g.width + c];
            if (!a || x < 0 || x >= kW) continue;
            row[x] = a == 255 ? colour : Blend(colour, row[x], a);
          }
        }
        penX += g.advance;
      }
      if (end < text.size()) penX += Get(' ', antialias).advance;
      i = end + 1;
    }
  }
};

void BM_FreeTypeDirect(benchmark::State& state) {
  Scene& s = TheScene();
  const bool antialias = state.range(0) != 0;
  FreeTypePeer peer(s.font->trueType->glyphs.pixelSize);
  for (auto _ : state) {
    peer.Draw(Paragraph(), antialias, 0xFFFFFF);
    benchmark::DoNotOptimize(peer.target.data());
  }
  state.SetLabel(std::string(antialias ? "antialiased" : "one-bit") + ", pixel size " +
                 std::to_string(s.font->trueType->glyphs.pixelSize));
}
BENCHMARK(BM_FreeTypeDirect)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

#if defined(VK_HAVE_SDL_TTF)
// SDL2_ttf the way a program on it prints a paragraph: words measured and
// wrapped at the display's width, then each line rendered (blended or solid)
// and blitted onto a 1920 x 1080 surface, the font at our pixel size.
void BM_SdlTtf(benchmark::State& state) {
  Scene& s = TheScene();
  const bool antialias = state.range(0) != 0;
  TTF_Init();
  TTF_Font* font = TTF_OpenFont(kVera, s.font->trueType->glyphs.pixelSize);
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!font || !target) {
    state.SkipWithError("SDL2_ttf could not open Vera.ttf");
    return;
  }
  const SDL_Color white{0xFF, 0xFF, 0xFF, 0xFF};
  const std::string& text = Paragraph();
  for (auto _ : state) {
    int space = 0, h = 0;
    TTF_SizeText(font, " ", &space, &h);
    const int lineHeight = TTF_FontLineSkip(font);
    std::vector<std::string> lines(1);
    int width = 0;
    for (size_t i = 0; i < text.size();) {
      size_t end = text.find(' ', i);
      if (end == std::string::npos) end = text.size();
      const std::string word = text.substr(i, end - i);
      int w = 0;
      TTF_SizeText(font, word.c_str(), &w, &h);
      if (!lines.back().empty() && width + space + w > kW) lines.emplace_back(), width = 0;
      if (!lines.back().empty()) lines.back() += ' ', width += space;
      lines.back() += word;
      width += w;
      i = end + 1;
    }
    int y = 0;
    for (const std::string& line : lines) {
      if (y >= kH) break;
      SDL_Surface* l = antialias ? TTF_RenderText_Blended(font, line.c_str(), white)
                                 : TTF_RenderText_Solid(font, line.c_str(), white);
      SDL_Rect at{0, y, 0, 0};
      SDL_BlitSurface(l, nullptr, target, &at);
      SDL_FreeSurface(l);
      y += lineHeight;
    }
    benchmark::DoNotOptimize(target->pixels);
  }
  state.SetLabel(antialias ? "antialiased" : "one-bit");
  SDL_FreeSurface(target);
  TTF_CloseFont(font);
  TTF_Quit();
}
BENCHMARK(BM_SdlTtf)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RunFigures reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.realTime;
  auto ratio = [&](const std::string& a, const std::string& b) {
    return t.count(a) && t.count(b) && t[b] > 0 ? t[a] / t[b] : NAN;
  };
  std::printf("\nRatios (our time over the peer's; below 1 is faster):\n");
  for (const char* path : {"BM_TextOut/", "BM_LayoutAndPrint/"})
    for (const char* mode : {"1", "0"}) {
      const std::string ours = std::string(path) + mode;
      if (!t.count(ours)) continue;  // left out by a filter
      std::printf("  %-18s %-12s vs the direct FreeType loop %6.2fx", path, *mode == '1' ? "antialiased" : "one-bit",
                  ratio(ours, std::string("BM_FreeTypeDirect/") + mode));
#if defined(VK_HAVE_SDL_TTF)
      std::printf("   vs SDL2_ttf %6.2fx", ratio(ours, std::string("BM_SdlTtf/") + mode));
#endif
      std::printf("\n");
    }
  return 0;
}
