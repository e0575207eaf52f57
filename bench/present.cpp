// Presenting to a window on SDL's offscreen video driver. A 1920 x 1080 back
// buffer presented whole, frames per second, 1:1 and stretched 2x: the
// player's window blit and present beside SDL's software renderer
// presenting the same buffer through a streaming texture in the same
// program (the peer). And many small rectangles of a 640 x 480 display
// refreshed one by one (recomposed and presented, as the layers' and
// sprites' refreshes do), unscaled and auto-scaled to 1280 x 960, beside SDL
// blitting the same rectangles from a surface to the window's surface
// (stretched with SDL_BlitScaled): the cost of a rectangle follows its area,
// not the window's.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchdisplay.h"
#include "engine/argcheck.h"
#include "engine/vmapi.h"
#include "graphics/bgpics.h"
#include "graphics/displays.h"
#include "graphics/graphicslib.h"
#include "graphics/graphicsstate.h"
#include "graphics/present.h"
#include "pixel/bitmap.h"
#include "platform/linux/platform_state.h"
#include "platform/vkos.h"
#include "platform/vkos_display.h"
#include "platform/vkos_events.h"
#include "runtime/eventlib.h"
#include "support/runfigures.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

std::vector<uint32_t> BackBuffer() {
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) pixels[size_t(y) * kWidth + size_t(x)] = uint32_t(x * 7 ^ y * 13) & 0xFFFFFF;
  return pixels;
}

void BM_PlayerPresent(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (vkosInit() != 0) {
    state.SkipWithError("the platform did not start");
    return;
  }
  vkOSDisplay* os = nullptr;
  vkosAllocDisplay(nullptr, &os);
  os->width = kWidth * scale;
  os->height = kHeight * scale;
  os->flags = VKOS_WINDOW_BORDERLESS;
  os->windowState = 1;
  if (vkosOpenWindow(os, 0, nullptr, nullptr) != 0) {
    state.SkipWithError("no window");
  } else {
    const std::vector<uint32_t> pixels = BackBuffer();
    const vkOSPixels view{pixels.data(), kWidth, kHeight, kWidth};
    const int32_t scaled = scale > 1 ? kWidth * scale : 0, scaledHeight = scale > 1 ? kHeight * scale : 0;
    for (auto _ : state) {
      vkosBlitToWindow(view, 0, 0, os, 0, 0, kWidth, kHeight, scaled, scaledHeight, 0);
      vkosPresentPending(true);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  }
  vkosFreeDisplay(os);
  vkosExit();
}

void BM_SdlRendererPresent(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // The same plain framebuffer under the window as the player's.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("SDL did not start");
    return;
  }
  SDL_Window* window = SDL_CreateWindow("peer", 0, 0, kWidth * scale, kHeight * scale, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                                      kWidth, kHeight)
                                  : nullptr;
  // The back buffer's fourth byte is not alpha: copied, never blended.
  if (texture != nullptr) SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
  if (texture == nullptr) {
    state.SkipWithError(SDL_GetError());
  } else {
    const std::vector<uint32_t> pixels = BackBuffer();
    const SDL_Rect target{0, 0, kWidth * scale, kHeight * scale};
    for (auto _ : state) {
      SDL_UpdateTexture(texture, nullptr, pixels.data(), kWidth * 4);
      SDL_RenderCopy(renderer, texture, nullptr, &target);
      SDL_RenderPresent(renderer);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  }
  if (texture) SDL_DestroyTexture(texture);
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  SDL_Quit();
}

// ---- Rectangles of a 640 x 480 display ------------------------------------

constexpr int kRectsW = 640, kRectsH = 480, kRects = 1000;

// The places of the rectangles of [side] pixels, spread over the picture
// by a fixed sequence.
std::vector<SDL_Rect> RectPlaces(int side) {
  std::vector<SDL_Rect> rects;
  uint32_t seed = 12345;
  for (int i = 0; i < kRects; i++) {
    seed = seed * 1103515245u + 12345u;
    const int x = int((seed >> 8) % uint32_t(kRectsW - side)), y = int((seed >> 16) % uint32_t(kRectsH - side));
    rects.push_back(SDL_Rect{x, y, side, side});
  }
  return rects;
}

// Display 1 at 640 x 480, shown [scale] times as large by auto scaling,
// its picture patterned; display is NULL when that failed.
struct RectScene {
  vkState* L = nullptr;
  vkDisplay* display = nullptr;
  explicit RectScene(int scale) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (vkosInit() != 0) return;
    L = vmNewState();
    vmPushValue(L, VK_GLOBALSINDEX);
    OpenGraphicsLibrary(L), OpenEventLibrary(L), OpenDisplayLibrary(L), OpenBGPicLibrary(L);
    vmSetTop(L, 0);
    vmNewTable(L);
    SetFieldInt(L, "width", kRectsW);
    SetFieldInt(L, "height", kRectsH);
    SetFieldInt(L, "borderless", 1);
    if (scale > 1) {
      SetFieldInt(L, "scalemode", 1);
      SetFieldInt(L, "scalewidth", kRectsW * scale);
      SetFieldInt(L, "scaleheight", kRectsH * scale);
    }
    display = benchdisplay::OpenDisplayOne(L);
    if (!display || !display->backBuffer) {
      display = nullptr;
      return;
    }
    vkosSetOption(L, VKOS_OPTION_FRAMERATE, -1);  // no pacing
    vkBitMap* back = display->backBuffer;
    for (int y = 0; y < kRectsH; y++)
      for (int x = 0; x < kRectsW; x++) WriteBitMapPixel(back, x, y, uint32_t(x * 7 ^ y * 13) & 0xFFFFFF);
  }
  ~RectScene() {
    if (L) {
      CloseAllDisplays(L);
      FreeAllBGPics(L);
      vmCloseState(L);
      vkosExit();
    }
  }
};

// Args: scale, side. An iteration refreshes 1,000 rectangles and presents
// the window once: its milliseconds are microseconds per rectangle.
void BM_PlayerRectangles(benchmark::State& state) {
  RectScene s(int(state.range(0)));
  if (!s.display) {
    state.SkipWithError("no display");
    return;
  }
  const std::vector<SDL_Rect> rects = RectPlaces(int(state.range(1)));
  vkGraphicsState& gs = GraphicsState(s.L);
  for (auto _ : state) {
    for (const SDL_Rect& r : rects) RefreshRectNow(gs, s.display, r.x, r.y, r.w, r.h);
    vkosPresentPending(true);
  }
  state.SetItemsProcessed(state.iterations() * kRects);
}

// The peer: SDL blits the same rectangles of a 640 x 480 surface to the
// window's surface, stretched [scale] times by SDL_BlitScaled, and updates
// the window once.
void BM_SdlRectangles(benchmark::State& state) {
  const int scale = int(state.range(0));
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("SDL did not start");
    return;
  }
  SDL_Window* window = SDL_CreateWindow("peer", 0, 0, kRectsW * scale, kRectsH * scale, SDL_WINDOW_BORDERLESS);
  SDL_Surface* target = window ? SDL_GetWindowSurface(window) : nullptr;
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormat(0, kRectsW, kRectsH, 32, SDL_PIXELFORMAT_ARGB8888);
  if (target == nullptr || source == nullptr) {
    state.SkipWithError(SDL_GetError());
  } else {
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    for (int y = 0; y < kRectsH; y++) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(source->pixels) + ptrdiff_t(y) * source->pitch);
      for (int x = 0; x < kRectsW; x++) row[x] = uint32_t(x * 7 ^ y * 13) & 0xFFFFFF;
    }
    const std::vector<SDL_Rect> rects = RectPlaces(int(state.range(1)));
    for (auto _ : state) {
      for (const SDL_Rect& r : rects) {
        SDL_Rect from = r, to{r.x * scale, r.y * scale, r.w * scale, r.h * scale};
        if (scale > 1)
          SDL_BlitScaled(source, &from, target, &to);
        else
          SDL_BlitSurface(source, &from, target, &to);
      }
      SDL_UpdateWindowSurface(window);
    }
    state.SetItemsProcessed(state.iterations() * kRects);
  }
  if (source) SDL_FreeSurface(source);
  if (window) SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("BM_PlayerPresent", BM_PlayerPresent)
      ->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("BM_SdlRendererPresent", BM_SdlRendererPresent)
      ->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
  constexpr int kSides[] = {8, 32};
  for (auto* bench : {benchmark::RegisterBenchmark("BM_PlayerRectangles", BM_PlayerRectangles),
                      benchmark::RegisterBenchmark("BM_SdlRectangles", BM_SdlRectangles)})
    for (int scale : {1, 2})
      for (int side : kSides) bench->Args({scale, side})->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  RunFigures reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Rectangles: each side's time stretched 2x over its time 1:1.
  bool heading = false;
  for (const char* name : {"BM_PlayerRectangles", "BM_SdlRectangles"})
    for (int side : kSides) {
      const std::string one = std::string(name) + "/1/" + std::to_string(side);
      const std::string two = std::string(name) + "/2/" + std::to_string(side);
      if (!reporter.Has(one) || !reporter.Has(two)) continue;
      if (!heading) std::printf("\nRectangles stretched 2x over 1:1 (window 4x the pixels):\n");
      heading = true;
      std::printf("  %-20s %2dx%-2d %6.2fx\n", name, side, side, reporter.Time(two) / reporter.Time(one));
    }
  return 0;
}
