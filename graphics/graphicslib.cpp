// The graphics library: its command table (colour arithmetic, pointers,
// frame pacing, snapshots and picture probing, with the attribute, clip
// region and asynchronous drawing commands in their places), the constants
// shared by the whole graphics side, the named image cache of the preloads,
// the object statistics, the settings' attribute handlers, the opener and
// the shutdown steps that free what the graphics state holds.
#include "graphics/graphicslib.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/errorcodes.h"
#include "base/nocase.h"
#include "base/numconv.h"
#include "engine/libraries.h"
#include "engine/vmapi.h"
#include "graphics/asyncdraw.h"
#include "graphics/attributes.h"
#include "graphics/bgpics.h"
#include "graphics/brushes.h"
#include "graphics/clipregions.h"
#include "graphics/displays.h"
#include "graphics/graphicsstate.h"
#include "graphics/picturesave.h"
#include "graphics/pointers.h"
#include "graphics/present.h"
#include "graphics/sprites.h"
#include "pixel/bitmap.h"
#include "pixel/bitmapops.h"
#include "pixel/picturefile.h"
#include "platform/vkos_display.h"
#include "platform/vkos_events.h"
#include "runtime/context.h"
#include "runtime/doscommands.h"
#include "runtime/dosfiles.h"

namespace {

// The bitmap fact (vkosGetAttr with a display, answered for its bitmap) that
// GetRealColor reads: the pixel depth.
constexpr int32_t kAttrPixelDepth = 21;

// The random colours: 12-bit 0xRGB, each channel later times 17.
constexpr std::array<uint16_t, 246> kRandomColours = {
    0xccc, 0x000, 0xfff, 0x888, 0xa20, 0xd50, 0xeb0, 0x080, 0x6b0, 0x170, 0x5bc, 0x367, 0x07b, 0x048, 0xe88,
    0xb55, 0xe72, 0xc64, 0x820, 0xfb7, 0x90f, 0x60c, 0xb70, 0x950, 0xfa5, 0xd84, 0x9b9, 0x686, 0x4a7, 0x175,
    0x333, 0xeee, 0x666, 0x000, 0x777, 0x240, 0x620, 0x510, 0x750, 0x540, 0x350, 0x030, 0x256, 0x133, 0x035,
    0x024, 0x744, 0x522, 0x731, 0x632, 0x410, 0x753, 0x407, 0x306, 0x530, 0x420, 0x752, 0x642, 0x454, 0x343,
    0x253, 0x032, 0x111, 0x777, 0xff0, 0xee0, 0xdd0, 0xcc0, 0xbb0, 0xaa0, 0x990, 0x880, 0x770, 0x660, 0x550,
    0x440, 0x330, 0x220, 0x110, 0xf00, 0xe00, 0xd00, 0xc00, 0xb00, 0xa00, 0x900, 0x800, 0x700, 0x600, 0x500,
    0x400, 0x300, 0x200, 0x0f0, 0x0e0, 0x0d0, 0x0c0, 0x0b0, 0x0a0, 0x090, 0x080, 0x070, 0x060, 0x050, 0x040,
    0x030, 0x020, 0x010, 0x00f, 0x00e, 0x00d, 0x00c, 0x00b, 0x00a, 0x009, 0x008, 0x007, 0x006, 0x005, 0x004,
    0x003, 0x002, 0x0ff, 0x0ee, 0x0dd, 0x0cc, 0x0bb, 0x0aa, 0x099, 0x088, 0x077, 0x066, 0x055, 0x044, 0x033,
    0x022, 0x011, 0xf0f, 0xe0e, 0xd0d, 0xc0c, 0xb0b, 0xa0a, 0x909, 0x808, 0x707, 0x606, 0x505, 0x404, 0x303,
    0x202, 0x101, 0xfff, 0xffe, 0xffd, 0xffc, 0xffb, 0xffa, 0xff9, 0xff8, 0xff7, 0xff6, 0xff5, 0xff4, 0xff3,
    0xff2, 0xff1, 0xff0, 0xfff, 0xeee, 0xddd, 0xccc, 0xbbb, 0xaaa, 0x999, 0x888, 0x777, 0x666, 0x555, 0x444,
    0x333, 0x222, 0x111, 0xf77, 0xf87, 0xfa7, 0xfb7, 0xfc7, 0xfd7, 0xff7, 0xef7, 0xdf7, 0xbf7, 0xaf7, 0x9f7,
    0x8f7, 0x7f8, 0x7f9, 0x7fa, 0x7fc, 0x7fd, 0x7fe, 0x7ef, 0x7df, 0x7cf, 0x7bf, 0x79f, 0x78f, 0x77f, 0x97f,
    0xa7f, 0xb7f, 0xc7f, 0xe7f, 0xf7f, 0xf00, 0xf20, 0xf50, 0xf70, 0xfa0, 0xfc0, 0xfe0, 0xdf0, 0xbf0, 0x8f0,
    0x6f0, 0x3f0, 0x1f0, 0x0f1, 0x0f4, 0x0f6, 0x0f9, 0x0fb, 0x0fd, 0x0ef, 0x0bf, 0x09f, 0x07f, 0x04f, 0x02f,
    0x00f, 0x30f, 0x50f, 0x80f, 0xa0f, 0xc0f,
};

vkGraphicsState& Gs(vkState* L) { return GraphicsState(L); }

// Returns 1, the count of values pushed; a uint32 converts to double exactly, so colours above
// 0x7FFFFFFF stay positive.
int PushUnsigned(vkState* L, uint32_t value) {
  vmPushNumber(L, double(value));
  return 1;
}

// ---- Colours ----

template <int Shift>
int cmdChannel(vkState* L) {
  CheckArgCount(L, 1, 1);
  // Shift picks the byte: 16 for red, 8 for green, 0 for blue. For example, 0x123456 >> 8 & 0xFF
  // gives 0x34.
  return PushUnsigned(L, vmCheckUnsigned(L, 1) >> Shift & 0xFF);
}

int cmdRGB(vkState* L) {
  CheckArgCount(L, 3, 3);
  return PushUnsigned(L, vmCheckUnsigned(L, 1) << 16 | vmCheckUnsigned(L, 2) << 8 | vmCheckUnsigned(L, 3));
}

int cmdARGB(vkState* L) {
  CheckArgCount(L, 2, 2);
  // The first argument becomes the top byte; the second is OR'd in unchanged below it.
  return PushUnsigned(L, vmCheckUnsigned(L, 1) << 24 | vmCheckUnsigned(L, 2));
}

int cmdMixRGB(vkState* L) {
  CheckArgCount(L, 3, 3);
  const uint32_t c1 = vmCheckUnsigned(L, 1), c2 = vmCheckUnsigned(L, 2);
  // The ratio is turned into an int32 that must lie in 0..255; MixColors refuses anything else,
  // and the command then returns kErrWrongUsage.
  const int32_t ratio = vkDoubleToInt32(CheckNumberOrPercent(L, 3, 255, true, nullptr));
  uint32_t mixed = 0;
  if (!MixColors(c1, c2, ratio, &mixed)) return kErrWrongUsage;
  return PushUnsigned(L, mixed);
}

int cmdGetRealColor(vkState* L) {
  CheckArgCount(L, 1, 1);
  const vkDisplay* d = Gs(L).CurrentDisplay;
  // Without a current display, a null handle is passed to vkosGetAttr.
  return PushUnsigned(L, RealColor(vmCheckUnsigned(L, 1), vkosGetAttr(d ? d->os : nullptr, kAttrPixelDepth)));
}

int cmdGetRandomColor(vkState* L) {
  CheckArgCount(L, 0, 0);
  // drand48 returns values in [0, 1), so after truncation the index stays below the table size;
  // RandomTableColor clamps it as well.
  return PushUnsigned(L, RandomTableColor(vkDoubleToInt32(std::trunc(drand48() * double(kRandomColours.size())))));
}

int cmdGetPen(vkState* L) {
  CheckArgCount(L, 1, 1);
  const int32_t index = std::clamp(vkDoubleToInt32(vmCheckNumber(L, 1)), 0, 255);
  const vkBGPic* out = Gs(L).CurrentBGPic;
  // 0xFFFFFFFF comes back when there is no current BGPic or its palette is shorter than the
  // clamped index.
  if (!out || out->palette.size() <= size_t(index)) return PushUnsigned(L, 0xFFFFFFFFu);
  return PushUnsigned(L, out->palette[size_t(index)]);
}

// ---- Frame pacing ----

int cmdVWait(vkState* L) {
  CheckArgCount(L, 0, 0);
  FlushDisplayFrame(Gs(L));
  return 0;
}

int cmdSetFPSLimit(vkState* L) {
  CheckArgCount(L, 1, 1);
  // Negative limits are raised to 0 before they reach the platform option.
  vkosSetOption(L, VKOS_OPTION_FRAMERATE, std::max(vkDoubleToInt32(vmCheckNumber(L, 1)), 0));
  return 0;
}

int cmdGetFPSLimit(vkState* L) {
  CheckArgCount(L, 0, 0);
  // Reads the pacing rate from the platform attribute, passing no display.
  vmPushNumber(L, vkosGetAttr(nullptr, VKOS_ATTR_PACING_RATE));
  return 1;
}

// ---- Pictures ----

// IsPicture(file): True and {width, height, alpha}, or False and zeros for
// a file that is missing or no picture the player reads.
int cmdIsPicture(vkState* L) {
  CheckArgCount(L, 1, 1);
  // The name is resolved through ResolveLinkedFile before it is probed.
  const std::string file = ResolveLinkedFile(L, dos::TextArg(L, 1).c_str(), 0, nullptr);
  int32_t width = 0, height = 0;
  bool alpha = false;
  const bool ok = ProbePictureFile(file.c_str(), &width, &height, &alpha) == 0;
  // Zeroes the outputs whenever the probe fails, so the table never carries values from a failed
  // probe.
  if (!ok) width = height = 0, alpha = false;
  // The flag is pushed first, then the table, matching the count of 2 returned.
  vmPushNumber(L, ok ? 1 : 0);
  vmNewTable(L);
  SetFieldInt(L, "width", width);
  SetFieldInt(L, "height", height);
  SetFieldInt(L, "alpha", alpha ? 1 : 0);
  return 2;
}

int cmdDumpVideoTime(vkState* L) {
  CheckArgCount(L, 0, 0);
  vmPushNumber(L, -1);  // no recorder runs
  return 1;
}

// The commands in the order the library lists them; GetAttribute and the
// clip-region and asynchronous-drawing commands come from their own units.
struct vkNamedCommand {
  const char* name;
  vkCFunction func;  // null: taken from the unit that owns it
};
constexpr vkNamedCommand kCommandOrder[] = {
    {"Red", cmdChannel<16>},        {"Green", cmdChannel<8>},
    {"Blue", cmdChannel<0>},        {"RGB", cmdRGB},
    {"ARGB", cmdARGB},              {"MovePointer", cmdMovePointer},
    {"HidePointer", cmdHidePointer}, {"SetPointer", cmdSetPointer},
    {"ShowPointer", cmdShowPointer}, {"GetAttribute", nullptr},
    {"GetPen", cmdGetPen},          {"VWait", cmdVWait},
    {"SetFPSLimit", cmdSetFPSLimit}, {"GetFPSLimit", cmdGetFPSLimit},
    {"IsPicture", cmdIsPicture},    {"GetRealColor", cmdGetRealColor},
    {"SaveSnapshot", cmdSaveSnapshot}, {"MixRGB", cmdMixRGB},
    {"CreateClipRegion", nullptr},  {"SetClipRegion", nullptr},
    {"FreeClipRegion", nullptr},    {"CreatePointer", cmdCreatePointer},
    {"FreePointer", cmdFreePointer}, {"AsyncDrawFrame", nullptr},
    {"CancelAsyncDraw", nullptr},   {"FinishAsyncDraw", nullptr},
    {"DumpVideoTime", cmdDumpVideoTime}, {"GetRandomColor", cmdGetRandomColor},
};
constexpr size_t kCommandCount = std::size(kCommandOrder);

// The library's table, built once from the order above (a constant table:
// the library registry keeps a pointer to it).
const vkCommandDef* GraphicsCommands() {
  // A function-local static filled by a lambda on the first call; C++ initialises it once, and
  // later calls return the same array.
  static const std::array<vkCommandDef, kCommandCount + 1> table = [] {
    std::array<vkCommandDef, kCommandCount + 1> t{};
    const vkCommandDef* owners[] = {AttributeCommandTable(), ClipRegionCommandTable(), AsyncDrawCommandTable()};
    // Each slot takes its name and function from kCommandOrder; a null function is looked up by
    // name in the three owner tables, the first match wins, and an unmatched name stays null.
    for (size_t i = 0; i < kCommandCount; i++) {
      t[i] = vkCommandDef{kCommandOrder[i].name, kCommandOrder[i].func};
      for (const vkCommandDef* owner : owners)
        for (const vkCommandDef* c = owner; !t[i].func && c->name; c++)
          if (std::strcmp(c->name, t[i].name) == 0) t[i].func = c->func;
    }
    // The extra last slot, with a null name, marks the end, as the owner tables scanned above end.
    t[kCommandCount] = vkCommandDef{nullptr, nullptr};
    return t;
  }();
  return table.data();
}

// Ends with a null-named entry, like the command table.
const vkConstantDef kGraphicsConstants[] = {
    {"NOTRANSPARENCY", nullptr, 4294967295.0},
    {"USELAYERPOSITION", nullptr, 100000},
    {"NORMALSPEED", nullptr, -1},
    {"FASTSPEED", nullptr, -2},
    {"SLOWSPEED", nullptr, -3},
    {"DEFAULTSPEED", nullptr, -4},
    {"LINEAR", nullptr, 2},
    {"SNAPWINDOW", nullptr, SNAPWINDOW},
    {"SNAPDISPLAY", nullptr, SNAPDISPLAY},
    {"SNAPDESKTOP", nullptr, SNAPDESKTOP},
    {"IMGFMT_BMP", nullptr, IMGFMT_BMP},
    {"IMGFMT_PNG", nullptr, IMGFMT_PNG},
    {"IMGFMT_JPEG", nullptr, IMGFMT_JPEG},
    {"IMGFMT_GIF", nullptr, IMGFMT_GIF},
    {"IMGFMT_ILBM", nullptr, IMGFMT_ILBM},
    {"ANMFMT_GIF", nullptr, 0},
    {"ANMFMT_MJPEG", nullptr, 1},
    {"STDPTR_SYSTEM", nullptr, STDPTR_SYSTEM},
    {"STDPTR_BUSY", nullptr, STDPTR_BUSY},
    {"STDPTR_CUSTOM", nullptr, STDPTR_CUSTOM},
    {"NONE", nullptr, -1},
    {nullptr, nullptr, 0},
};

// ---- The image cache ----

vkImageCacheEntry* FindEntry(vkImageCache& cache, const std::string& name) {
  // Names are compared without case and the first match is returned; AddCachedImage never adds a
  // second entry under an equal name.
  for (vkImageCacheEntry& e : cache)
    if (EqualsNoCase(e.name, name)) return &e;
  return nullptr;
}

size_t EntryBytes(int32_t width, int32_t height, bool alpha) {
  const size_t pixels = size_t(width) * size_t(height);
  // Four bytes per pixel, plus one alpha row per line when alpha is present. For example, 100 x 50
  // without alpha gives 20000 bytes.
  return pixels * 4 + (alpha ? size_t(AlphaBytesPerRow(width)) * size_t(height) : 0);
}

size_t CacheBytes(const vkImageCache& cache) {
  size_t total = 0;
  for (const vkImageCacheEntry& e : cache)
    if (e.pixels) total += EntryBytes(e.width, e.height, e.alpha != nullptr);
  return total;
}

}  // namespace

// ---- Colours ----

uint32_t RealColor(uint32_t colour, int32_t depth) {
  // Depth 15 keeps the top five bits of each channel, and depth 16 keeps six bits of green:
  // 0x123456 at depth 16 becomes 0x103450. Other depths return the colour unchanged.
  if (depth == 15) return colour & 0xF8F8F8;
  if (depth == 16) return colour & 0xF8FCF8;
  return colour;
}

bool MixColors(uint32_t c1, uint32_t c2, int32_t ratio, uint32_t* out) {
  if (ratio < 0 || ratio > 255) return false;
  uint32_t mixed = 0;
  // Only the three low bytes are mixed; the top byte of both inputs is dropped from the result.
  for (int shift = 0; shift <= 16; shift += 8) {
    const int32_t a = int32_t(c1 >> shift & 0xFF), b = int32_t(c2 >> shift & 0xFF);
    // Each channel moves from a toward b by ratio/256: a 0, b 255 and ratio 128 give 0 + (128 *
    // 255 >> 8) = 127.
    mixed |= uint32_t(a + ((ratio * (b - a)) >> 8)) << shift;
  }
  *out = mixed;
  return true;
}

uint32_t RandomTableColor(int32_t index) {
  const uint32_t c = kRandomColours[size_t(std::clamp<int32_t>(index, 0, int32_t(kRandomColours.size()) - 1))];
  // Each 4-bit channel times 17 fills 8 bits: 0xF becomes 0xFF and 0x8 becomes 0x88.
  return (c >> 8 & 0xF) * 17 << 16 | (c >> 4 & 0xF) * 17 << 8 | (c & 0xF) * 17;
}

// ---- The image cache ----

int32_t FindCachedImage(vkGraphicsState& gs, const std::string& name, bool wantAlpha, int32_t* width,
                        int32_t* height, vkBufferPtr<uint32_t>* pixels, vkPlanePtr* alpha) {
  const vkImageCacheEntry* e = FindEntry(gs.imageCache, name);
  // A missing name, a name-only entry, or alpha wanted but not stored all give kErrGfxCache.
  if (!e || !e->pixels || (wantAlpha && !e->alpha)) return kErrGfxCache;
  const size_t n = size_t(e->width) * size_t(e->height);
  // The caller gets its own copies of the pixels and alpha; the cache keeps its originals and can
  // free them without touching the caller's.
  vkBufferPtr<uint32_t> copy(static_cast<uint32_t*>(AllocateArray(n, 4, false)));
  if (!copy) return kErrOutOfMemory;
  std::memcpy(copy.get(), e->pixels.get(), n * 4);
  vkPlanePtr plane;
  if (e->alpha) {
    plane.reset(CopyAlphaPlane(e->alpha.get(), e->width, e->height));
    if (!plane) return kErrOutOfMemory;
  }
  *width = e->width, *height = e->height;
  *pixels = std::move(copy);
  *alpha = std::move(plane);
  return 0;
}

int32_t AddCachedImage(vkGraphicsState& gs, const std::string& name, int32_t width, int32_t height,
                       const uint32_t* pixels, const vkPlane* alpha) {
  // A name already present, even a name-only one, is kept; the new image is ignored and success is
  // returned.
  if (FindEntry(gs.imageCache, name)) return 0;
  vkImageCacheEntry entry;
  entry.name = name;
  entry.width = width, entry.height = height;
  // Over the budget only the name is kept: loaders then read the file.
  if (width > 0 && height > 0 && CacheBytes(gs.imageCache) + EntryBytes(width, height, alpha != nullptr) <=
                                      gs.imageCacheBudget) {
    const size_t n = size_t(width) * size_t(height);
    entry.pixels.reset(static_cast<uint32_t*>(AllocateArray(n, 4, false)));
    // When an allocation fails nothing is added, so the same name can be offered again later.
    if (!entry.pixels) return kErrOutOfMemory;
    std::memcpy(entry.pixels.get(), pixels, n * 4);
    if (alpha) {
      entry.alpha.reset(CopyAlphaPlane(alpha, width, height));
      if (!entry.alpha) return kErrOutOfMemory;
    }
  }
  gs.imageCache.push_back(std::move(entry));
  return 0;
}

bool IsImageDeclined(vkGraphicsState& gs, const std::string& name) {
  const vkImageCacheEntry* e = FindEntry(gs.imageCache, name);
  // True only for a name-only entry; an unknown name gives false.
  return e && !e->pixels;
}

// ---- Statistics ----

std::string DumpObjectCounts(vkState* L) {
  vkGraphicsState& gs = Gs(L);
  vkProgramContext& context = ProgramContext(L);
  const vkBGPic* out = gs.CurrentBGPic;
  int32_t regions = 0;
  // Regions marked deleted still sit in the vector and are skipped.
  for (const vkClipRegion& r : gs.clipRegions) regions += r.deleted ? 0 : 1;
  // Anims, fonts, layers, musics, samples and text objects are counted by
  // the libraries above this one, which report none here.
  const int32_t counts[] = {
      0,
      int32_t(gs.asyncDraws.objects.size()),
      CountBGPics(gs),
      CountBrushes(gs),
      regions,
      int32_t(context.dos.directories.size()),
      CountDisplays(gs),
      int32_t(context.dos.files.size()),
      0,
      0,
      0,
      int32_t(context.memBlocks.size()),
      0,
      CountPointers(gs),
      0,
      out ? int32_t(out->sprites.size()) : 0,
      CountSprites(gs),
      0,
      int32_t(context.stopwatches.size()),
  };
  // Must stay parallel to counts, in the same order and length: the loop walks kNames and indexes
  // counts by the same i.
  static constexpr const char* kNames[] = {
      "Anims",          "Async draws",         "BGPics",          "Brushes",        "Clip regions",
      "Directories",    "Displays",            "Files",           "Fonts",          "Layers (on screen)",
      "Layers (total)", "Memory blocks",       "Musics",          "Pointer images", "Samples",
      "Sprites (on screen)", "Sprites (total)", "Text objects",   "Timers",
  };
  std::string text;
  char line[64];
  for (size_t i = 0; i < std::size(kNames); i++) {
    // %-19s pads each name to 19 columns so the counts line up.
    std::snprintf(line, sizeof line, "%-19s %d\n", kNames[i], counts[i]);
    text += line;
  }
  return text;
}

// ---- Settings, opener, shutdown ----

int SetGraphicsAttr(vkState* L, void*, uint32_t tag, intptr_t value) {
  vkGraphicsSettings& settings = GraphicsState(L).settings;
  // Returns 1 for these two tags and 0 for any other, leaving the settings unchanged.
  switch (tag) {
    case ATTR_MASKMODE:
      settings.maskMode = static_cast<int32_t>(value);
      return 1;
    case ATTR_ALPHAINTENSITY:
      settings.alphaIntensity = static_cast<int32_t>(value);
      return 1;
    default:
      return 0;
  }
}

// result is written only for the two handled tags; any other tag returns 0.
int GetGraphicsAttr(vkState* L, void*, uint32_t tag, int32_t* result) {
  const vkGraphicsSettings& settings = GraphicsState(L).settings;
  switch (tag) {
    case ATTR_MASKMODE:
      *result = settings.maskMode;
      return 1;
    case ATTR_ALPHAINTENSITY:
      *result = settings.alphaIntensity;
      return 1;
    default:
      return 0;
  }
}

namespace {

// What the runtime asks of the graphics floor.
constexpr vkGraphicsProgramServices kGraphicsProgramServices = {
    .resetDisplayInput = [](vkState* L) { ResetDisplayInput(GraphicsState(L).CurrentDisplay); },
    .preloadsEnded = FreeImageCache,
};

}  // namespace

int OpenGraphicsLibrary(vkState* L) {
  vkGraphicsState& gs = GraphicsState(L);
  // A fresh fallback display, with the brush as its render target, replaces any earlier one.
  gs.fallbackDisplay = std::make_unique<vkDisplay>();
  gs.fallbackDisplay->renderTarget = kTargetBrush;
  // The image cache is emptied so the library starts without entries left from before.
  FreeImageCache(gs.imageCache);
  const vkCommandDef* commands = GraphicsCommands();
  // The commands are registered with a null table name; the three units then register their own,
  // followed by the constants.
  vmRegisterFunctions(L, nullptr, commands, 0);
  RegisterClipRegionCommands(L);
  RegisterAsyncDrawCommands(L);
  RegisterAttributeCommands(L);
  vmRegisterConstants(L, kGraphicsConstants);
  RegisterPointerAttributes(L);
  // Points the program context at a static constant, so the pointer stays valid after this
  // returns.
  ProgramContext(L).graphicsServices = &kGraphicsProgramServices;
  return RegisterLibrary(L, commands, "graphics");
}

int FreeGraphicsObjects(vkState* L) {
  vkGraphicsState& gs = GraphicsState(L);
  // Frees the cache, async draws, clip regions and pointers, then the scratch buffer, and last the
  // fallback display made by the opener.
  FreeImageCache(gs.imageCache);
  FreeAllAsyncDraws(gs);
  FreeAllClipRegions(gs);
  FreeAllPointers(gs);
  gs.scratch.clear();
  gs.fallbackDisplay.reset();
  return 0;
}

void FreeImageCache(vkState* L) { FreeImageCache(GraphicsState(L).imageCache); }

// Frees only the scale tables held in the graphics state.
void FreeDrawBuffers(vkState* L) { GraphicsState(L).scaleTables.Free(); }
