// Speed of the pixel engine's kernels on 640x480 and 1920x1080 ARGB pictures,
// in megapixels per second: plain, masked and alpha blits, fill, scaling and
// a 30 degree transform, with memcpy of the same bytes as the ceiling and
// SDL's blended blit (and pixman's OVER composite when built with it) as
// peers. After the runs a table prints each kernel's ratio to its yardstick.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/numconv.h"
#include "pixel/alphakernels.h"
#include "pixel/copykernels.h"
#include "pixel/pixfmt.h"
#include "pixel/resample.h"
#include "support/runfigures.h"

#if defined(VK_HAVE_PIXMAN)
#include <pixman.h>
#endif

namespace {

// One picture size with its sources, planes and a destination.
struct Scene {
  int32_t w, h;
  std::vector<uint32_t> src, dst;
  // One bit per pixel with each row rounded up to whole bytes plus one: at 640 wide, 640 / 8 + 1 =
  // 81 bytes per row, one more than the 80 the bits need.
  std::vector<uint8_t> mask50, maskAll;  // w / 8 + 1 bytes per row
  std::map<std::string, std::vector<uint8_t>> alpha;  // w bytes per row

  Scene(int32_t width, int32_t height) : w(width), h(height) {
    const size_t n = size_t(w) * size_t(h);
    // The seed is fixed, and src, dst, mask50 and the random alpha plane are drawn from it in that
    // order, so each run sees the same pixels. Reordering these steps changes every buffer drawn
    // after the moved one.
    std::mt19937 rng(7);
    src.resize(n);
    dst.resize(n);
    for (auto& p : src) p = rng();
    for (auto& p : dst) p = rng();
    const size_t maskBytes = size_t(w / 8 + 1) * size_t(h);
    mask50.resize(maskBytes);
    // Random bytes set each mask bit with even odds, which is where the name mask_50 comes from;
    // maskAll sets every bit.
    for (auto& b : mask50) b = uint8_t(rng());
    maskAll.assign(maskBytes, 0xFF);
    auto& random = alpha["random"];
    random.resize(n);
    for (auto& a : random) a = uint8_t(rng());
    // zero and full give the blend its two extreme alpha values over the whole plane, while random
    // mixes them pixel by pixel.
    alpha["zero"].assign(n, 0);
    alpha["full"].assign(n, 255);
    // Sprite-like: round sprites of 64 pixels on a grid, opaque inside, a soft
    // edge of a few pixels, transparent between them.
    auto& sprite = alpha["sprite"];
    sprite.resize(n);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // The grid repeats every 80 pixels, with each cell's centre at 40, and the 0.5 measures
        // from the pixel's centre: x % 80 = 0 gives dx = -39.5.
        double dx = (x % 80) - 40 + 0.5, dy = (y % 80) - 40 + 0.5;
        double r = std::sqrt(dx * dx + dy * dy);
        // Opaque within radius 28, clear beyond 32, with a linear ramp between: r = 30 gives (32 -
        // 30) * 255 / 4 = 127.5 before the conversion to an integer. Cell corners lie about 55.9
        // from the centre, so they stay clear.
        double a = r < 28 ? 255 : r > 32 ? 0 : (32 - r) * 255 / 4;
        sprite[size_t(y) * size_t(w) + size_t(x)] = uint8_t(vkDoubleToInt32(a));
      }
  }
  size_t pixels() const { return size_t(w) * size_t(h); }
};

// A scene is built the first time its size is asked for and is cached by (w, h). It is kept for
// the whole process, so the returned reference stays valid and every benchmark of one size shares
// the same buffers.
Scene& GetScene(int32_t w, int32_t h) {
  static std::map<std::pair<int32_t, int32_t>, Scene*> scenes;
  auto& s = scenes[{w, h}];
  if (!s) s = new Scene(w, h);
  return *s;
}

void SetRate(benchmark::State& state, size_t pixelsPerIteration) {
  state.counters["Mpix/s"] = benchmark::Counter(double(pixelsPerIteration) * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

// The ceiling for the 32-bit kernels: a plain copy of the w * h * 4 bytes they move. ClobberMemory
// keeps the compiler from dropping stores that nothing reads.
void BM_Memcpy(benchmark::State& state, int32_t w, int32_t h) {
  Scene& s = GetScene(w, h);
  for (auto _ : state) {
    std::memcpy(s.dst.data(), s.src.data(), s.pixels() * 4);
    benchmark::ClobberMemory();
  }
  SetRate(state, s.pixels());
}

void BM_Copy(benchmark::State& state, int32_t w, int32_t h) {
  Scene& s = GetScene(w, h);
  vkCopyBlock b{s.src.data(), s.dst.data(), 0, 0, 0, 0, w, h, w, w, 0, 10, 10};
  for (auto _ : state) {
    BltBitMapRows32(&b);
    benchmark::ClobberMemory();
  }
  SetRate(state, s.pixels());
}

void BM_Mask(benchmark::State& state, int32_t w, int32_t h, bool all) {
  Scene& s = GetScene(w, h);
  // Passes the same w / 8 + 1 that Scene uses for its mask rows; all picks the mask with every bit
  // set, otherwise the half-set random one.
  vkMaskBlitBlock b{s.src.data(), s.dst.data(), all ? s.maskAll.data() : s.mask50.data(), 0, 0, 0, 0, w, h, w,
                    w / 8 + 1, w};
  for (auto _ : state) {
    BltMaskRows32(&b);
    benchmark::ClobberMemory();
  }
  SetRate(state, s.pixels());
}

void BM_Fill(benchmark::State& state, int32_t w, int32_t h) {
  Scene& s = GetScene(w, h);
  for (auto _ : state) {
    FillPixelRect32(s.dst.data(), w, 0, 0, w, h, 0x00123456);
    benchmark::ClobberMemory();
  }
  SetRate(state, s.pixels());
}

void BM_Alpha(benchmark::State& state, int32_t w, int32_t h, const std::string& pattern) {
  Scene& s = GetScene(w, h);
  // A private copy of dst: each iteration blends onto the previous result, and the copy keeps the
  // shared Scene.dst unchanged for the benchmarks that run later.
  std::vector<uint32_t> dst = s.dst;
  // pattern is always one of kPatterns, all of which Scene fills, so the map lookup finds a plane
  // rather than inserting an empty one.
  vkAlphaBitMapBlock b{s.src.data(), 0, 0, 0, 0, w, dst.data(), 0, 0, w, w, h, s.alpha[pattern].data(), w,
                       PIXFMT_ARGB32};
  for (auto _ : state) {
    BltAlphaBitMapRows32(&b);
    benchmark::ClobberMemory();
  }
  SetRate(state, s.pixels());
}

// SDL's per-pixel alpha blit: the alpha plane goes into the source's alpha byte.
void BM_SdlAlpha(benchmark::State& state, int32_t w, int32_t h, const std::string& pattern) {
  Scene& s = GetScene(w, h);
  // The alpha plane is folded into copies of the pixels, so the Scene's own src keeps its random
  // top byte for the other kernels.
  std::vector<uint32_t> src = s.src, dst = s.dst;
  const auto& a = s.alpha[pattern];
  for (size_t i = 0; i < src.size(); ++i) src[i] = (src[i] & 0x00FFFFFF) | uint32_t(a[i]) << 24;
  // These surfaces point into the vectors without owning the pixels, with a pitch of w * 4 bytes,
  // so they are freed before the vectors leave scope.
  SDL_Surface* ss = SDL_CreateRGBSurfaceWithFormatFrom(src.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
  SDL_Surface* ds = SDL_CreateRGBSurfaceWithFormatFrom(dst.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ARGB8888);
  // BLEND mode makes the blit weight each source pixel by its alpha byte.
  SDL_SetSurfaceBlendMode(ss, SDL_BLENDMODE_BLEND);
  for (auto _ : state) {
    SDL_BlitSurface(ss, nullptr, ds, nullptr);
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(ss);
  SDL_FreeSurface(ds);
  SetRate(state, s.pixels());
}

#if defined(VK_HAVE_PIXMAN)
void BM_PixmanAlpha(benchmark::State& state, int32_t w, int32_t h, const std::string& pattern) {
  Scene& s = GetScene(w, h);
  std::vector<uint32_t> src = s.src, dst = s.dst;
  const auto& a = s.alpha[pattern];
  for (size_t i = 0; i < src.size(); ++i) src[i] = (src[i] & 0x00FFFFFF) | uint32_t(a[i]) << 24;
  // The images wrap the vectors' memory with stride w * 4 and are released before the vectors are
  // destroyed. OVER with a8r8g8b8 takes the folded alpha as the source weight.
  pixman_image_t* si = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, src.data(), w * 4);
  pixman_image_t* di = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, dst.data(), w * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, si, nullptr, di, 0, 0, 0, 0, 0, 0, w, h);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(si);
  pixman_image_unref(di);
  SetRate(state, s.pixels());
}
#endif

// The turned picture's size and its shift to (0, 0).
struct Turn {
  double c, sn, minX, minY;
  int32_t dw, dh;
};

// Rotates the four corners and takes their bounding box. At 640x480, with cos about 0.866 and sin
// 0.5, X runs from -240 to 554.26 and Y from 0 to 735.69, so minX = -240 and minY = 0.
Turn TurnBy30(int32_t w, int32_t h) {
  const double t = 30 * 3.141592653589793 / 180, c = std::cos(t), sn = std::sin(t);
  const double xs[4] = {0, double(w), 0, double(w)}, ys[4] = {0, 0, double(h), double(h)};
  double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
  for (int i = 0; i < 4; ++i) {
    double X = c * xs[i] - sn * ys[i], Y = sn * xs[i] + c * ys[i];
    minX = std::min(minX, X), maxX = std::max(maxX, X), minY = std::min(minY, Y), maxY = std::max(maxY, Y);
  }
  // ceil(span - 0.5) rounds the span to the nearest integer, with halves going down: 794.26
  // becomes 794 and 735.69 becomes 736.
  return {c, sn, minX, minY, vkDoubleToInt32(std::ceil(maxX - minX - 0.5)), vkDoubleToInt32(std::ceil(maxY - minY - 0.5))};
}

// Scaling by [factor] (2 up, 0.5 down); the rate counts destination pixels.
void BM_Scale(benchmark::State& state, int32_t w, int32_t h, double factor, bool smooth) {
  Scene& s = GetScene(w, h);
  // Factor 2 turns 640x480 into 1280x960; factor 0.5 turns it into 320x240.
  const int32_t dw = vkDoubleToInt32(w * factor), dh = vkDoubleToInt32(h * factor);
  std::vector<uint32_t> dst(size_t(dw) * size_t(dh));
  std::vector<vkScaleStep> xt(size_t(dw) + 1), yt(size_t(dh) + 1);
  vkScaleBlock b{s.src.data(), dst.data(), nullptr, nullptr, nullptr, nullptr, 0, w, h, dw, dh, w, dw, 0, 0,
                 0, 0, smooth, PIXFMT_ARGB32, 4, xt.data(), yt.data(), 0, 0, 0, 0};
  for (auto _ : state) {
    ScaleBitMapRows(&b);
    benchmark::ClobberMemory();
  }
  // Counts destination pixels; main's table turns the rate back into pictures per second with an
  // area of 4 or 0.25.
  SetRate(state, size_t(dw) * size_t(dh));
}

// A 30 degree turn with a coverage mask; the rate counts source pixels.
void BM_Rotate(benchmark::State& state, int32_t w, int32_t h, bool smooth) {
  Scene& s = GetScene(w, h);
  const Turn turn = TurnBy30(w, h);
  const double c = turn.c, sn = turn.sn, minX = turn.minX, minY = turn.minY;
  const int32_t dw = turn.dw, dh = turn.dh;
  std::vector<uint32_t> dst(size_t(dw) * size_t(dh));
  // One bit per destination pixel, each row dw / 8 + 1 bytes, the same figure passed again in the
  // block.
  std::vector<uint8_t> mask(size_t(dw / 8 + 1) * size_t(dh));
  // The matrix carries TurnBy30's cosine and sine, along with the shift by (-minX, -minY) that
  // moves the turned bounding box to (0, 0).
  vkTransformBlock b{s.src.data(), dst.data(), nullptr, mask.data(), nullptr, nullptr, 0, w, h, w, dw, dh, dw,
                     0, dw / 8 + 1, 0, 0, {c, sn, -sn, c, -minX, -minY}, smooth, PIXFMT_ARGB32, 4};
  for (auto _ : state) {
    TransformBitMapRows(&b);
    benchmark::ClobberMemory();
  }
  // Counts source pixels, because the destination also holds the empty corners of the bounding
  // box.
  SetRate(state, s.pixels());
}

#if defined(VK_HAVE_PIXMAN)
// pixman's transformed SRC composite of the same picture into the same
// destination size, through [inverse] (destination to source), nearest or
// bilinear; the rate counts what the matching kernel's run counts.
void RunPixmanTransform(benchmark::State& state, Scene& s, int32_t dw, int32_t dh, const pixman_f_transform& inverse,
                        bool smooth, size_t pixelsPerIteration) {
  std::vector<uint32_t> dst(size_t(dw) * size_t(dh));
  // x8r8g8b8 ignores the random top byte, as a SRC copy of opaque pixels should; the images wrap
  // s.src and dst in place.
  pixman_image_t* si = pixman_image_create_bits(PIXMAN_x8r8g8b8, s.w, s.h, s.src.data(), s.w * 4);
  pixman_image_t* di = pixman_image_create_bits(PIXMAN_x8r8g8b8, dw, dh, dst.data(), dw * 4);
  pixman_transform_t t;
  // pixman's image transform is fixed point and maps destination coordinates to source ones, so
  // the double matrix passed in is converted and must already be the inverse.
  pixman_transform_from_pixman_f_transform(&t, &inverse);
  pixman_image_set_transform(si, &t);
  pixman_image_set_filter(si, smooth ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, si, nullptr, di, 0, 0, 0, 0, 0, 0, dw, dh);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(si);
  pixman_image_unref(di);
  SetRate(state, pixelsPerIteration);
}

void BM_PixmanScale(benchmark::State& state, int32_t w, int32_t h, double factor, bool smooth) {
  Scene& s = GetScene(w, h);
  const int32_t dw = vkDoubleToInt32(w * factor), dh = vkDoubleToInt32(h * factor);
  pixman_f_transform inverse;
  // Destination to source, so the factors are inverted: scaling 640 up to 1280 steps 640 / 1280 =
  // 0.5 source pixels per destination pixel.
  pixman_f_transform_init_scale(&inverse, double(w) / dw, double(h) / dh);
  RunPixmanTransform(state, s, dw, dh, inverse, smooth, size_t(dw) * size_t(dh));
}
#endif

#if defined(VK_HAVE_PIXMAN)
void BM_PixmanRotate(benchmark::State& state, int32_t w, int32_t h, bool smooth) {
  Scene& s = GetScene(w, h);
  const Turn t = TurnBy30(w, h);
  // Destination (X, Y) comes from source (c (X + minX) + sn (Y + minY), -sn (X + minX) + c (Y + minY)).
  pixman_f_transform inverse = {{{t.c, t.sn, t.c * t.minX + t.sn * t.minY},
                                 {-t.sn, t.c, -t.sn * t.minX + t.c * t.minY},
                                 {0, 0, 1}}};
  // At 640x480, minX = -240 and minY = 0, so destination (240, 0) maps back to source (0, 0), the
  // turned picture's top corner. The rate counts source pixels, the same as BM_Rotate.
  RunPixmanTransform(state, s, t.dw, t.dh, inverse, smooth, s.pixels());
}
#endif

// Every name has to be one of the planes Scene fills, because the benchmarks look planes up with
// operator[].
const char* kPatterns[] = {"random", "zero", "full", "sprite"};

std::string SizeName(int32_t w, int32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

}  // namespace

int main(int argc, char** argv) {
  const std::pair<int32_t, int32_t> sizes[] = {{640, 480}, {1920, 1080}};
  for (auto [w, h] : sizes) {
    // Every benchmark name ends in /WxH, as in copy/640x480; the ratio table rebuilds the same
    // names to find the results.
    const std::string z = "/" + SizeName(w, h);
    benchmark::RegisterBenchmark(("memcpy" + z).c_str(), BM_Memcpy, w, h);
    benchmark::RegisterBenchmark(("copy" + z).c_str(), BM_Copy, w, h);
    benchmark::RegisterBenchmark(("mask_all" + z).c_str(), BM_Mask, w, h, true);
    benchmark::RegisterBenchmark(("mask_50" + z).c_str(), BM_Mask, w, h, false);
    benchmark::RegisterBenchmark(("fill" + z).c_str(), BM_Fill, w, h);
    for (const char* p : kPatterns) {
      benchmark::RegisterBenchmark(("alpha_" + std::string(p) + z).c_str(), BM_Alpha, w, h, std::string(p));
      benchmark::RegisterBenchmark(("sdl_alpha_" + std::string(p) + z).c_str(), BM_SdlAlpha, w, h, std::string(p));
#if defined(VK_HAVE_PIXMAN)
      benchmark::RegisterBenchmark(("pixman_over_" + std::string(p) + z).c_str(), BM_PixmanAlpha, w, h,
                                   std::string(p));
#endif
    }
    for (bool smooth : {false, true}) {
      const std::string kind = smooth ? "smooth" : "nearest";
      benchmark::RegisterBenchmark(("scale_up_" + kind + z).c_str(), BM_Scale, w, h, 2.0, smooth);
      benchmark::RegisterBenchmark(("scale_down_" + kind + z).c_str(), BM_Scale, w, h, 0.5, smooth);
      benchmark::RegisterBenchmark(("rotate30_" + kind + z).c_str(), BM_Rotate, w, h, smooth);
#if defined(VK_HAVE_PIXMAN)
      benchmark::RegisterBenchmark(("pixman_scale_up_" + kind + z).c_str(), BM_PixmanScale, w, h, 2.0, smooth);
      benchmark::RegisterBenchmark(("pixman_scale_down_" + kind + z).c_str(), BM_PixmanScale, w, h, 0.5, smooth);
      benchmark::RegisterBenchmark(("pixman_rotate30_" + kind + z).c_str(), BM_PixmanRotate, w, h, smooth);
#endif
    }
  }
  benchmark::Initialize(&argc, argv);
  RunFigures reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // Only benchmarks that ran and set Mpix/s get an entry, so a name missing here means the kernel
  // did not run.
  std::map<std::string, double> r;  // Mpix/s by benchmark
  for (const auto& [name, c] : reporter.counters)
    if (c.count("Mpix/s")) r[name] = c.at("Mpix/s");
  auto ratio = [&](const std::string& a, const std::string& b) -> double {
    // NaN when either rate is missing or the first is not positive, which prints as nan instead of
    // dividing by zero. Rate of b over rate of a equals time of a over time of b: 500 against
    // memcpy's 1000 Mpix/s gives 2.00x.
    if (!r.count(a) || !r.count(b) || r[a] <= 0) return NAN;
    return r[b] / r[a];
  };
  std::printf("\nRatios (time of the first over time of the second; below 1 is faster):\n");
  // Rows whose kernel a filter left out are not printed, nor sizes without any.
  for (auto [w, h] : sizes) {
    const std::string z = "/" + SizeName(w, h);
    std::string rows;
    auto row = [&rows](const std::string& text) { rows += text; };
    // The cells fit in 96 bytes; snprintf truncates instead of overrunning if a name grows.
    char cell[96];
    for (const char* k : {"copy", "mask_all", "mask_50", "fill"}) {
      if (!r.count(k + z)) continue;
      std::snprintf(cell, sizeof cell, "  %-22s vs memcpy      %6.2fx\n", k, ratio(k + z, "memcpy" + z));
      row(cell);
    }
    for (const char* p : kPatterns) {
      const std::string a = "alpha_" + std::string(p) + z;
      if (!r.count(a)) continue;
      // No newline here, so the pixman column, when it is built in, joins the same line and
      // row("\n") ends it.
      std::snprintf(cell, sizeof cell, "  alpha %-16s vs SDL blend   %6.2fx", p, ratio(a, "sdl_alpha_" + std::string(p) + z));
      row(cell);
#if defined(VK_HAVE_PIXMAN)
      std::snprintf(cell, sizeof cell, "   vs pixman OVER %6.2fx", ratio(a, "pixman_over_" + std::string(p) + z));
      row(cell);
#endif
      row("\n");
    }
    // Pictures per second: the scalers count destination pixels, the turn source pixels.
    const std::pair<const char*, double> transforms[] = {{"scale_up", 4.0}, {"scale_down", 0.25}, {"rotate30", 1.0}};
    for (auto [k, area] : transforms)
      for (const char* kind : {"nearest", "smooth"}) {
        const std::string a = std::string(k) + "_" + kind + z;
        if (!r.count(a)) continue;
        std::snprintf(cell, sizeof cell, "  %-22s", (std::string(k) + " " + kind).c_str());
        row(cell);
#if defined(VK_HAVE_PIXMAN)
        std::snprintf(cell, sizeof cell, " vs pixman      %6.2fx", ratio(a, "pixman_" + a));
        row(cell);
#endif
        // For scale_up at 640x480 running at 1228.8 Mpix/s: 1228.8e6 / (307200 * 4) = 1000
        // pictures per second.
        std::snprintf(cell, sizeof cell, "   %7.1f per second\n", r[a] * 1e6 / (double(w) * double(h) * area));
        row(cell);
      }
    // A size whose rows were all skipped prints nothing, not even its heading.
    if (!rows.empty()) std::printf("%s\n%s", SizeName(w, h).c_str(), rows.c_str());
  }
#if !defined(VK_HAVE_PIXMAN)
  // Without pixman none of the pixman_ benchmarks were registered, so the table has no pixman
  // columns.
  std::printf("(built without pixman: its OVER, scaling and turning ran without their peer)\n");
#endif
  return 0;
}
