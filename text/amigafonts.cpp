// The native font engine: the ".font" contents file and its size files
// (Amiga load files whose pointers count from the hunk, 32 bytes into the
// file), plain and colour glyph images, measuring by spacing and kerning
// tables, and drawing glyphs as views into their rows. Files are read whole
// and every field is checked against the bytes that were read.
#include "text/amigafonts.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/paths.h"
#include "base/picturesize.h"
#include "io/chunknames.h"
#include "io/filehandles.h"
#include "platform/vkos_files.h"

// Glyph rows of the built-in font: 8 rows of 192 bytes, which match the ySize 8 and modulo 192 set
// in MakeBuiltinBitmapFont. That font points at this array and does not copy it.
extern const uint8_t kBuiltinFontRows[8 * 192];

namespace {

// ParseAmigaContents accepts these two identifiers as the first word of a contents file, and
// LocateFontFile checks for the same two values.
constexpr uint16_t kContentsPlain = 0x0F00;
constexpr uint16_t kContentsTagged = 0x0F02;
// The word a size file must hold at kDiskFontIdOffset, or ParseAmigaSizeFile rejects it.
constexpr uint16_t kDiskFontHeader = 0x0F80;
// Each contents entry holds a 256-byte NUL-ended name and a big-endian y size in the next two
// bytes. Nothing here reads the last two bytes of the 260.
constexpr size_t kContentsEntrySize = 260;
constexpr size_t kContentsNameSize = 256;
constexpr size_t kHunkBase = 32;         // pointers count from here
constexpr size_t kDiskFontIdOffset = 50;
constexpr size_t kTextFontOffset = 110;  // the TextFont fields
constexpr size_t kColourOffset = 142;    // the ColorTextFont extension
// Cap of 64 MiB on any file ReadWholeFile reads. A larger size fails before any allocation.
constexpr size_t kMaxFontFile = size_t(64) << 20;

// Big-endian fields of a byte span; any read past the end marks it bad.
struct Fields {
  std::span<const uint8_t> b;
  // Once a read fails, ok stays false, so callers can read several fields and test ok once.
  bool ok = true;
  uint32_t u8(size_t at) {
    // The comma expression clears ok and yields 0. For a 10-byte span, u16(9) returns b[9] << 8
    // with ok false.
    if (at >= b.size()) return ok = false, 0;
    return b[at];
  }
  uint32_t u16(size_t at) { return (u8(at) << 8) | u8(at + 1); }
  // Big-endian: the bytes 12 34 56 78 give 0x12345678.
  uint32_t u32(size_t at) { return (u16(at) << 16) | u16(at + 2); }
  // The file span of [length] bytes at hunk pointer [pointer].
  std::optional<std::span<const uint8_t>> At(uint32_t pointer, uint64_t length) {
    // The sum is 64-bit, so a pointer near 2^32 cannot wrap. Pointer 0x100 names file offset
    // 0x120.
    const uint64_t start = uint64_t{pointer} + kHunkBase;
    // Length is compared with size minus start, so start plus length cannot overflow. A zero
    // length at exactly the end gives an empty span.
    if (start > b.size() || length > b.size() - start) return std::nullopt;
    return b.subspan(size_t(start), size_t(length));
  }
};

// The whole file, read in pieces into a buffer that grows with what arrives:
// the size of a linked size file is the word of the contents entry that
// names it, and its container may hold far fewer bytes.
std::optional<std::vector<uint8_t>> ReadWholeFile(const char* name) {
  // The buffer grows one piece at a time and only while reads succeed. A claimed size larger than
  // the stream delivers fails after at most one extra MiB is allocated.
  constexpr size_t kPiece = size_t(1) << 20;
  vkFilePtr file = OpenStream(name, VKFILE_READ);
  // A missing handle, a negative size or a size over the cap all fail.
  if (!file || file->size < 0 || uint64_t(file->size) > kMaxFontFile) return std::nullopt;
  std::vector<uint8_t> bytes;
  // A zero-size file returns an empty vector, and the parsers then reject it because their first
  // reads fall outside it.
  while (bytes.size() < size_t(file->size)) {
    const size_t at = bytes.size(), piece = std::min(kPiece, size_t(file->size) - at);
    bytes.resize(at + piece);
    // A short read fails the whole file. No partial buffer is returned.
    if (ReadStream(file.get(), bytes.data() + at, uint32_t(piece)) != piece) return std::nullopt;
  }
  return bytes;
}

bool EndsWithFont(const std::string& name) {
  // A name shorter than five characters cannot hold the suffix. The compare ignores case, so
  // "Topaz.FONT" matches.
  if (name.size() < 5) return false;
  std::string tail = name.substr(name.size() - 5);
  for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".font";
}

// The glyph index of [code].
uint32_t GlyphIndex(const vkAmigaFont& f, uint32_t code) {
  // Codes outside lowChar..highChar use the last location. With low 32 and high 126, code 65 gives
  // 33, and code 200 gives 95 (96 locations minus 1).
  return code >= f.lowChar && code <= f.highChar ? code - f.lowChar : f.locationCount - 1;
}

bool IsFixed(const vkAmigaFont& f) {
  // A font counts as fixed only when it is not proportional and has neither table. Its width is
  // then count times xSize, with no walk.
  return !(f.flags & kAmigaProportional) && f.spacing.empty() && f.kerning.empty();
}

// Calls [glyph](image x, bit offset, width) for every character of a run
// starting at pen 0 and returns the advance.
template <typename F>
int64_t WalkGlyphs(const vkAmigaFont& f, const uint32_t* codes, size_t count, F glyph) {
  // The pen is 64-bit, so long runs cannot overflow before MeasureAmigaText clamps the result.
  int64_t pen = 0;
  for (size_t i = 0; i < count; i++) {
    const uint32_t g = GlyphIndex(f, codes[i]);
    const int32_t kern = f.kerning.empty() ? 0 : f.kerning[g];
    // Kerning shifts the glyph, and spacing, when present, replaces xSize as the advance. With pen
    // 10, kern -1 and spacing 7, the glyph starts at 9 and the next pen is 16.
    const int32_t advance = f.spacing.empty() ? f.xSize : f.spacing[g];
    // The high half of a location is the bit offset into every row. The low half is the width in
    // pixels.
    glyph(pen, pen + kern, f.locations[g] >> 16, f.locations[g] & 0xFFFF);
    pen += kern + advance;
  }
  return pen;
}

}  // namespace

// Entries of 260 bytes follow a 4-byte header: a count of 3 needs at least 784 bytes. The output
// is cleared only after the header checks pass. A bad name partway through leaves the earlier
// entries in it.
bool ParseAmigaContents(std::span<const uint8_t> bytes, std::vector<vkAmigaContentsEntry>* out) {
  Fields f{bytes};
  const uint32_t id = f.u16(0), count = f.u16(2);
  if (!f.ok || (id != kContentsPlain && id != kContentsTagged)) return false;
  // The product is 64-bit, so even count 65535 cannot overflow. Bytes after the last entry are
  // ignored.
  if (4 + uint64_t{count} * kContentsEntrySize > bytes.size()) return false;
  out->clear();
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* entry = bytes.data() + 4 + size_t(i) * kContentsEntrySize;
    // The name must end with a NUL inside its 256 bytes, or the whole file fails.
    const void* end = std::memchr(entry, 0, kContentsNameSize);
    if (!end) return false;
    vkAmigaContentsEntry e;
    e.fileName.assign(reinterpret_cast<const char*>(entry), static_cast<const uint8_t*>(end) - entry);
    e.ySize = uint16_t((entry[kContentsNameSize] << 8) | entry[kContentsNameSize + 1]);
    out->push_back(std::move(e));
  }
  return true;
}

// The caller's font is written only once every check has passed. In the non-preloading colour
// case, it is written only after the bitmap was made. A failure leaves the font as it was.
bool ParseAmigaSizeFile(std::span<const uint8_t> bytes, bool preloading, vkFont* font) {
  Fields f{bytes};
  // If the file is too short, u16 returns 0 with ok false, so either test rejects it.
  if (f.u16(kDiskFontIdOffset) != kDiskFontHeader || !f.ok) return false;
  auto a = std::make_unique<vkAmigaFont>();
  size_t at = kTextFontOffset;
  a->ySize = uint16_t(f.u16(at));
  a->style = uint8_t(f.u8(at + 2));
  a->flags = uint8_t(f.u8(at + 3));
  a->xSize = uint16_t(f.u16(at + 4));
  a->baseline = uint16_t(f.u16(at + 6));
  a->boldSmear = uint16_t(f.u16(at + 8));
  a->accessors = uint16_t(f.u16(at + 10));
  a->lowChar = uint8_t(f.u8(at + 12));
  a->highChar = uint8_t(f.u8(at + 13));
  const uint32_t rowsPointer = f.u32(at + 14);
  a->modulo = uint16_t(f.u16(at + 18));
  const uint32_t locationsPointer = f.u32(at + 20);
  const uint32_t spacingPointer = f.u32(at + 24);
  const uint32_t kerningPointer = f.u32(at + 28);
  // These checks bound the later tables: ySize from 1 to kMaxFontSize, baseline no larger than
  // ySize, a nonzero modulo and highChar not below lowChar. A short read earlier fails here
  // through ok.
  if (!f.ok || a->ySize == 0 || a->ySize > kMaxFontSize || a->baseline > a->ySize || a->modulo == 0 ||
      a->highChar < a->lowChar)
    return false;
  // One location per character plus the fallback: low 32 and high 255 give 225.
  a->locationCount = uint32_t(a->highChar - a->lowChar) + 2;
  // One plane is modulo times ySize bytes, and a row is modulo times 8 pixels. Modulo 100 and
  // ySize 10 give 1000 bytes and 800-pixel rows.
  const uint64_t planeBytes = uint64_t{a->modulo} * a->ySize;
  const uint64_t rowBits = uint64_t{a->modulo} * 8;

  auto locations = f.At(locationsPointer, uint64_t{a->locationCount} * 4);
  if (!locations) return false;
  Fields lf{*locations};
  a->ownLocations.resize(a->locationCount);
  for (uint32_t i = 0; i < a->locationCount; i++) {
    const uint32_t loc = lf.u32(size_t(i) * 4);
    // A glyph's offset plus its width must lie within a row, so drawing never reads past one. With
    // modulo 2 (16 bits), offset 10 and width 7 fail the file.
    if ((loc >> 16) + uint64_t{loc & 0xFFFF} > rowBits) return false;
    a->ownLocations[i] = loc;
  }
  // A zero pointer leaves that table empty, and WalkGlyphs then uses xSize or no kerning.
  // Otherwise each table holds one word per location.
  for (auto [pointer, table] : {std::pair{spacingPointer, &a->spacing}, std::pair{kerningPointer, &a->kerning}}) {
    if (!pointer) continue;
    auto words = f.At(pointer, uint64_t{a->locationCount} * 2);
    if (!words) return false;
    Fields wf{*words};
    table->resize(a->locationCount);
    // The int16_t cast makes 0xFFFF a spacing or kerning of -1.
    for (uint32_t i = 0; i < a->locationCount; i++) (*table)[i] = int16_t(wf.u16(size_t(i) * 2));
  }

  if (a->style & kAmigaColourFont) {
    // Depth is the plane count (at most 8). planePick selects which of those planes the file
    // stores.
    const uint32_t depth = f.u8(kColourOffset + 2);
    const uint32_t planePick = f.u8(kColourOffset + 6);
    const uint32_t tablePointer = f.u32(kColourOffset + 8);
    // A plane larger than the file is no plane of it: such a font would only
    // make the player allocate an image (of up to gigabytes) for nothing.
    // The image holds 32 bytes for every plane byte, so a plane that does lie
    // in the file may still ask for more than any picture may have.
    if (!f.ok || depth > 8 || planeBytes > bytes.size() || CheckPictureSize(int64_t(rowBits), a->ySize) != 0)
      return false;
    // The 8-byte colour table header: the colour count at byte 2, and the pointer to the colour
    // words at byte 4.
    auto header = f.At(tablePointer, 8);
    if (!header) return false;
    Fields hf{*header};
    const uint32_t count = hf.u16(2), coloursPointer = hf.u32(4);
    auto colourWords = f.At(coloursPointer, uint64_t{count} * 2);
    if (!colourWords) return false;
    // The palette has at least one slot, so index 0 exists even when the count is 0.
    std::vector<uint32_t> palette(std::max<uint32_t>(count, 1));
    Fields cf{*colourWords};
    for (uint32_t i = 0; i < count; i++) {
      const uint32_t w = cf.u16(size_t(i) * 2);
      // Each 4-bit channel is repeated into 8 bits: 0x0F80 becomes 0xFF8800.
      palette[i] = ((w >> 8) & 15) * 0x110000 + ((w >> 4) & 15) * 0x1100 + (w & 15) * 0x11;
    }
    // Index 0 is always the transparent value, whatever the file stores there. The same value is
    // passed to CreateBitMapFromARGB as its transparent value.
    palette[0] = kColourFontTransparent;
    // Planes that are not picked, or that lie beyond depth, stay empty spans and add 0 bits to
    // each index.
    std::vector<std::span<const uint8_t>> planes(8);
    for (uint32_t k = 0; k < depth; k++) {
      if (!(planePick & (1u << k))) continue;
      // Plane pointers are 4-byte words from byte 12 of the extension, one for each plane index k.
      // The ok test also covers reading the pointer itself.
      auto plane = f.At(f.u32(kColourOffset + 12 + 4 * k), planeBytes);
      if (!plane || !f.ok) return false;
      planes[k] = *plane;
    }
    const int32_t width = int32_t(rowBits), height = a->ySize;
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (int32_t y = 0; y < height; y++)
      for (int32_t x = 0; x < width; x++) {
        uint32_t index = 0;
        // Pixel x of row y is in byte y*modulo + x/8, most significant bit first. For x = 10 that
        // is byte 1, shifted right by 5.
        const size_t byte = size_t(y) * a->modulo + size_t(x >> 3);
        for (uint32_t k = 0; k < 8; k++)
          if (!planes[k].empty() && ((planes[k][byte] >> (7 - (x & 7))) & 1)) index |= 1u << k;
        // The index built from the plane bits must name a palette entry: with count 4, index 5
        // fails the whole file. Index 0 passes even with count 0.
        if (index >= palette.size() || (index > 0 && index >= count)) return false;
        pixels[size_t(y) * width + x] = palette[index];
      }
    // When preloading, the pixels wait in the font until CreatePendingFontBitMaps. Otherwise the
    // bitmap is made now, and a failure rejects the font.
    if (preloading) {
      font->pendingPixels = std::move(pixels);
      font->pendingWidth = width;
      font->pendingHeight = height;
    } else {
      vkBitMap* bitmap = nullptr;
      vkPlane* mask = nullptr;
      if (CreateBitMapFromARGB(pixels.data(), int32_t(kColourFontTransparent), width, height, width, &bitmap,
                               &mask) != 0)
        return false;
      font->colourImage.reset(bitmap);
      font->colourMask.reset(mask);
    }
    font->engine = kFontAmigaColour;
  } else {
    auto rows = f.At(rowsPointer, planeBytes);
    if (!rows) return false;
    // The rows are copied so the font no longer needs the file buffer, which the caller owns.
    a->ownRows.assign(rows->begin(), rows->end());
    font->engine = kFontAmiga;
  }
  // These views are set only after both vectors are final, because resizing a vector would move
  // its data.
  a->rows = a->ownRows.data();
  a->locations = a->ownLocations.data();
  font->height = font->baseHeight = a->ySize;
  font->baseline = font->baseBaseline = a->baseline;
  // Bitmap fonts neither scale nor antialias: ScaleFont returns at once when scalable is 0.
  font->antialias = 0;
  font->scalable = 0;
  font->amiga = std::move(a);
  return true;
}

// ".font" is added when missing. The name is tried as given and then under "Fonts", and the first
// path that opens wins. The probe handle closes at the end of its scope.
std::string FindAmigaFontFile(const char* name) {
  std::string file = name;
  if (!EndsWithFont(file)) file += ".font";
  for (const char* folder : {"", "Fonts"}) {
    std::string path = folder;
    AddPart(path, file.c_str());
    if (vkFilePtr probe = OpenStream(path.c_str(), VKFILE_READ)) return path;
  }
  return {};
}

// A linked name is already the contents chunk and gets no ".font". The first entry whose size
// matches exactly is used. Name and size are set only after the size file parses.
bool LoadAmigaFont(const vkFontState& fs, const char* name, int32_t size, vkFont* font) {
  const bool linked = IsChunkName(name);
  std::string contentsName = name;
  if (!linked && !EndsWithFont(contentsName)) contentsName += ".font";
  auto contents = ReadWholeFile(contentsName.c_str());
  std::vector<vkAmigaContentsEntry> entries;
  if (!contents || !ParseAmigaContents(*contents, &entries)) return false;
  const vkAmigaContentsEntry* chosen = nullptr;
  for (const vkAmigaContentsEntry& e : entries) {
    if (e.ySize != size || e.fileName == "::incomplete") continue;
    if (IsChunkName(e.fileName.c_str()) && !linked) continue;  // linked size files only in linked fonts
    chosen = &e;
    break;
  }
  if (!chosen) return false;

  std::string sizePath, fontName;
  vkChunkName chunk;
  if (linked) {
    // A linked font takes its name from the chunk. A file font takes the file part of its path.
    if (!ResolveChunkName(contentsName.c_str(), &chunk)) return false;
    fontName.assign(chunk.name);
  } else {
    fontName = FilePart(contentsName.c_str());
  }
  // A chunk-named entry is rebuilt as a chunk name in the container of the contents chunk, with
  // its offset moved by the applet's offset.
  if (IsChunkName(chosen->fileName.c_str())) {
    // ":::chunk" offset ":" size "*" name: the offset counts from the applet.
    const char* p = chosen->fileName.c_str() + kChunkPrefixLength;
    int64_t offset = 0;
    size_t digits = 0;
    while (p[digits] >= '0' && p[digits] <= '9' && digits < 18) offset = offset * 10 + (p[digits++] - '0');
    if (digits == 0) return false;
    std::string rest = p + digits;
    // Anything from the first '/' is dropped. The contents chunk's container is appended in its
    // place.
    rest = rest.substr(0, rest.find('/'));
    sizePath = std::string(kChunkPrefix) + std::to_string(offset + fs.appletOffset) + rest + "/" +
               std::string(chunk.container);
  } else {
    // A plain entry names a file relative to the folder part of the contents path. Paths of 1024
    // characters or more are rejected.
    sizePath.assign(contentsName.c_str(), GetPathEnd(contentsName.c_str()) - contentsName.c_str());
    AddPart(sizePath, chosen->fileName.c_str());
    if (sizePath.size() >= 1024) return false;
  }
  auto sizeFile = ReadWholeFile(sizePath.c_str());
  if (!sizeFile || !ParseAmigaSizeFile(*sizeFile, fs.preloading, font)) return false;
  font->name = fontName;
  font->size = size;
  return true;
}

// The vertical extent comes from the baseline: ySize 8 and baseline 6 give minY -6 and maxY 1,
// both inclusive.
vkErrorCode MeasureAmigaText(const vkFont* font, const uint32_t* codes, size_t count, vkTextMetrics* out) {
  const vkAmigaFont& f = *font->amiga;
  *out = {};
  out->height = f.ySize;
  out->minY = -int32_t(f.baseline);
  out->maxY = int32_t(f.ySize) - int32_t(f.baseline) - 1;
  int64_t minX = 0, maxX = 0;
  int64_t advance;
  if (IsFixed(f)) {
    // Fixed fonts are not walked: 5 characters at xSize 8 give advance 40, minX 0 and maxX 39.
    advance = int64_t(count) * f.xSize;
    maxX = advance - 1;
  } else {
    // The box covers each pen, each kerned left edge, each right edge and the final advance. A
    // negative kern can therefore push minX below 0.
    advance = WalkGlyphs(f, codes, count, [&](int64_t pen, int64_t left, uint32_t, uint32_t width) {
      minX = std::min({minX, pen, left});
      maxX = std::max({maxX, pen, left + int64_t{width}});
    });
    minX = std::min(minX, advance);
    // The -1 makes maxX the last inked column, not one past it.
    maxX = std::max(maxX, advance) - 1;
  }
  // Each value is clamped into int32 range after the 64-bit walk.
  out->advance = int32_t(std::clamp<int64_t>(advance, INT32_MIN, INT32_MAX));
  out->minX = int32_t(std::clamp<int64_t>(minX, INT32_MIN, INT32_MAX));
  out->maxX = int32_t(std::clamp<int64_t>(maxX, INT32_MIN, INT32_MAX));
  out->SetPixelWidth();
  return 0;
}

// y is the top of the glyph rows. Each set pixel marks the mask bit, then writes alpha 255 or,
// with no alpha plane, a colour into the bitmap.
void RenderAmigaText(const vkFont* font, const vkTextTarget& t, int32_t x, int32_t y, const uint32_t* codes,
                     size_t count) {
  const vkAmigaFont& f = *font->amiga;
  // The colour path needs the image to exist. A colour font whose pixels are still pending takes
  // the rows path.
  const bool colour = font->engine == kFontAmigaColour && font->colourImage;
  const vkBitMap* image = font->colourImage.get();
  const vkPlane* imageMask = font->colourMask.get();
  // Clip against the target and the clip rectangle.
  int64_t cx1 = std::max(0, t.clipX1), cy1 = std::max(0, t.clipY1), cx2 = t.clipX2, cy2 = t.clipY2;
  for (const vkPlane* p : {t.mask, t.alpha}) {
    if (p) cx2 = std::min<int64_t>(cx2, p->width - 1), cy2 = std::min<int64_t>(cy2, p->height - 1);
  }
  if (t.bitmap) cx2 = std::min<int64_t>(cx2, t.bitmap->width - 1), cy2 = std::min<int64_t>(cy2, t.bitmap->height - 1);
  WalkGlyphs(f, codes, count, [&](int64_t, int64_t left, uint32_t bit, uint32_t width) {
    for (int32_t row = 0; row < f.ySize; row++) {
      const int64_t ty = int64_t{y} + row;
      if (ty < cy1 || ty > cy2) continue;
      const uint8_t* src = f.rows ? f.rows + size_t(row) * f.modulo : nullptr;
      for (uint32_t col = 0; col < width; col++) {
        const int64_t tx = int64_t{x} + left + col;
        if (tx < cx1 || tx > cx2) continue;
        const uint32_t b = bit + col;
        uint32_t pixel = 0;
        bool set;
        if (colour) {
          // The colour image has one pixel per row bit (its width is rowBits), so bit position b
          // is also its column. Its mask uses the same bit layout.
          set = (imageMask->data[size_t(row) * imageMask->bytesPerRow + (b >> 3)] >> (7 - (b & 7))) & 1;
          pixel = reinterpret_cast<const uint32_t*>(image->pixels + size_t(row) * image->bytesPerRow)[b];
        } else {
          set = src && ((src[b >> 3] >> (7 - (b & 7))) & 1);
        }
        if (!set) continue;
        // Mask bits run from the most significant bit first: tx 10 sets 0x20 in byte 1.
        if (t.mask) t.mask->data[size_t(ty) * t.mask->bytesPerRow + size_t(tx >> 3)] |= uint8_t(0x80 >> (tx & 7));
        if (t.alpha) t.alpha->data[size_t(ty) * t.alpha->bytesPerRow + size_t(tx)] = 255;
        else if (t.bitmap)
          reinterpret_cast<uint32_t*>(t.bitmap->pixels + size_t(ty) * t.bitmap->bytesPerRow)[tx] =
              colour ? (pixel & 0xFFFFFFu) : (t.colour & 0xFFFFFFu);
      }
    }
  });
}

// The font's rows are the static array, not owned. Only its locations are built here.
bool MakeBuiltinBitmapFont(vkFont* font) {
  auto a = std::make_unique<vkAmigaFont>();
  a->ySize = 8;
  a->xSize = 8;
  a->baseline = 6;
  a->boldSmear = 1;
  a->lowChar = 32;
  a->highChar = 255;
  a->modulo = 192;
  // 255 - 32 + 2 = 225, one slot for each code from 32 to 255 plus the fallback.
  a->locationCount = 225;
  // Images: 0..95 for 32..127, 96..191 for 160..255; 128..159 and the
  // fallback show the box of 127.
  a->ownLocations.resize(a->locationCount);
  for (uint32_t c = 32; c <= 256; c++) {
    // Code 65 uses image 33 (bit offset 264). Code 200 uses image 136. Code 140 and the fallback
    // slot (c = 256, index 224) use image 95.
    const uint32_t image = c < 128 ? c - 32 : c < 160 || c == 256 ? 95 : c - 64;
    a->ownLocations[c - 32] = (image * 8) << 16 | 8;
  }
  a->rows = kBuiltinFontRows;
  a->locations = a->ownLocations.data();
  font->amiga = std::move(a);
  font->name = "topaz";
  font->engine = kFontAmiga;
  font->size = font->height = font->baseHeight = 8;
  font->baseline = font->baseBaseline = 6;
  // builtin stops CloseFontObject from deleting this font, which fs.builtin owns.
  font->builtin = true;
  return true;
}
