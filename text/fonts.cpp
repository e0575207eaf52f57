// The font layer: the font cache and the script's nodes, opening by name
// (default names, linked fonts with their flags word, the engines in turn,
// FreeType falling back to the native engines), scaling, and measuring and
// drawing dispatched by engine type.
#include "text/fonts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "base/catalog.h"
#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/paths.h"
#include "base/requestsize.h"
#include "io/chunknames.h"
#include "io/filehandles.h"
#include "platform/vkos_fonts.h"
#include "text/amigafonts.h"
#include "text/truetype.h"

vkFont::vkFont() = default;
vkFont::~vkFont() {
  // The destructor closes the OS font handle only for a font that has one.
  if (system) vkosCloseSystemFont(system);
}

namespace {

// The catalog text for a failed open. SetOpenError falls back to the English format when the
// catalog has none.
constexpr uint32_t kCatalogCannotOpenFont = 116;  // "Cannot open font %s with size %ld!"
// Flag bits of a linked font's leading word. The skip bit is honoured only together with the
// system bit.
constexpr uint32_t kLinkedSystemFont = 2;    // flags word: a system font follows
constexpr uint32_t kLinkedSkipBlock = 4;     // flags word: a length and that many bytes to skip

struct DefaultName {
  const char* name;
  const char* opensAs;
  bool forcesTrueType;
};
// Script-level default names map to real fonts. Every entry but the bitmap one also forces the
// inbuilt TrueType engine.
constexpr DefaultName kDefaultNames[] = {
    {":::default_bitmap", "topaz", false},
    {":::default_truetype", "Bitstream Vera Sans", true},
    {":::default_sans", "Bitstream Vera Sans", true},
    {":::default_serif", "Bitstream Vera Serif", true},
    {":::default_mono", "Bitstream Vera Sans Mono", true},
};

bool EndsWithFontNoCase(const std::string& s) { return s.size() >= 5 && strcasecmp(s.c_str() + s.size() - 5, ".font") == 0; }

// The catalog text with the name for its "%s" and the size for its number.
void SetOpenError(const char* name, int32_t size) {
  // "%s" becomes the name, then the first "%ld" or "%d" after it becomes the size. The search
  // starts after the inserted name, so a "%d" inside the name is left alone.
  const char* format = GetCatalogText(kCatalogCannotOpenFont);
  std::string text = format ? format : "Cannot open font %s with size %ld!";
  const size_t s = text.find("%s");
  if (s != std::string::npos) text.replace(s, 2, name);
  const size_t from = s == std::string::npos ? 0 : s + std::strlen(name);
  for (const char* spec : {"%ld", "%d"}) {
    const size_t n = text.find(spec, from);
    if (n != std::string::npos) {
      text.replace(n, std::strlen(spec), std::to_string(size));
      break;
    }
  }
  SetErrorText(text.c_str());
}

// A linked font: its flags word says which engine reads the rest, which
// becomes a chunk name of its own in [rest]. 0, 1045 when the chunk cannot
// be opened, 1064 when its flags word or skipped block does not fit it.
enum class LinkedKind { kAmiga, kSystem };
// The big-endian flags word decides the engine. With the system and skip bits both set, a length
// word and that many bytes are also skipped. Flags 6 with length 10 give skip 18: a chunk at 1000
// of size 500 becomes one at 1018 of size 482.
vkErrorCode ReadLinkedFlags(const char* name, std::string* rest, LinkedKind* kind) {
  vkChunkName chunk;
  vkFilePtr file = OpenStream(name, VKFILE_READ);
  if (!file || !ResolveChunkName(name, &chunk) || chunk.inMemory) return kErrCannotRead;  // memory data cannot be named in part
  uint8_t word[4];
  if (ReadStream(file.get(), word, 4) != 4) return kErrCannotOpenFont;
  const uint32_t flags = (uint32_t(word[0]) << 24) | (word[1] << 16) | (word[2] << 8) | word[3];
  int64_t skip = 4;
  *kind = (flags & kLinkedSystemFont) ? LinkedKind::kSystem : LinkedKind::kAmiga;
  if ((flags & kLinkedSystemFont) && (flags & kLinkedSkipBlock)) {
    if (ReadStream(file.get(), word, 4) != 4) return kErrCannotOpenFont;
    const uint32_t n = (uint32_t(word[0]) << 24) | (word[1] << 16) | (word[2] << 8) | word[3];
    skip += 4 + int64_t{n};
    // A skipped block running past the chunk fails as an unopenable font.
    if (skip > chunk.size) return kErrCannotOpenFont;
  }
  const std::string shortName(chunk.name);
  const std::string container(chunk.container);
  *rest = MakeChunkName(shortName.c_str(), chunk.offset + skip, chunk.size - skip, 0, container.c_str());
  return 0;
}

// Sizes outside kMinFontSize..kMaxFontSize fail without trying any engine. The inbuilt engine
// tries only TrueType. The native engine tries Amiga fonts, then the OS, as the linked flags
// allow.
vkErrorCode OpenFontObject(vkFontState& fs, const char* name, int32_t size, int32_t engine, uint32_t cache, bool linked,
                           vkFont** out) {
  std::string path = name;
  bool amigaOnly = false, systemOnly = false;
  if (linked && IsChunkName(name)) {
    LinkedKind kind;
    if (const vkErrorCode code = ReadLinkedFlags(name, &path, &kind)) {
      if (code == kErrCannotRead) SetErrorText(name);
      else SetOpenError(name, size);
      return code;
    }
    amigaOnly = kind == LinkedKind::kAmiga;
    systemOnly = kind == LinkedKind::kSystem;
  }
  auto font = std::make_unique<vkFont>();
  bool opened = false;
  if (size >= kMinFontSize && size <= kMaxFontSize) {
    if (engine == FONTENGINE_INBUILT) {
      opened = OpenTrueTypeFont(fs, path.c_str(), size, cache, font.get());
    } else if (engine == FONTENGINE_NATIVE) {
      if (strcasecmp(path.c_str(), "topaz") == 0 && size == 8 && fs.builtin) {
        *out = fs.builtin.get();
        return 0;
      }
      if (!systemOnly) {
        if (IsChunkName(path.c_str())) {
          opened = LoadAmigaFont(fs, path.c_str(), size, font.get());
        } else {
          // Plain names are looked up in the current folder and then "Fonts". An empty result
          // counts as a failure.
          const std::string file = FindAmigaFontFile(path.c_str());
          opened = !file.empty() && LoadAmigaFont(fs, file.c_str(), size, font.get());
        }
      }
      if (!opened && !amigaOnly) {
        vkOSFontInfo info;
        std::vector<uint8_t> data;
        bool haveData = true;
        // A chunk is read whole into memory (capped at 64 MiB) and handed to the OS as data. A
        // plain name is passed by name only. An empty chunk still counts as data.
        if (IsChunkName(path.c_str())) {
          vkFilePtr file = OpenStream(path.c_str(), VKFILE_READ);
          haveData = file && file->size >= 0 && file->size <= (int64_t(64) << 20);
          if (haveData) {
            data.resize(size_t(file->size));
            haveData = data.empty() || ReadStream(file.get(), data.data(), uint32_t(data.size())) == data.size();
          }
        }
        vkOSFont* os = !haveData ? nullptr
                       : IsChunkName(path.c_str())
                           ? vkosOpenSystemFont(path.c_str(), data.data(), data.size(), size, &info)
                           : vkosOpenSystemFont(path.c_str(), nullptr, 0, size, &info);
        if (os) {
          font->system = os;
          font->engine = kFontSystem;
          font->name = info.name;
          font->size = size;
          font->height = font->baseHeight = info.height;
          font->baseline = font->baseBaseline = info.baseline;
          // Marking system fonts scalable lets ScaleFont resize them through the OS.
          font->scalable = 1;
          font->antialias = 1;
          opened = true;
        }
      }
    }
  }
  if (!opened) {
    // Every failure here reports the name as the caller gave it, not the resolved chunk.
    SetOpenError(name, size);
    return kErrCannotOpenFont;
  }
  *out = font.release();
  return 0;
}

}  // namespace

vkErrorCode OpenFontByName(vkState* L, const char* name, int32_t size, int32_t engine, uint32_t cache, bool linked,
                           vkFont** out) {
  return OpenFontByName(FontState(L), name, size, engine, cache, linked, out);
}

// ".font" is trimmed so "Topaz.font" and "topaz" share one cache entry. With the inbuilt engine, a
// failed open loops once more with the native engine, checking the cache again first. A native
// failure returns its code.
vkErrorCode OpenFontByName(vkFontState& fs, const char* name, int32_t size, int32_t engine, uint32_t cache, bool linked,
                           vkFont** out) {
  std::string wanted = name;
  for (const DefaultName& d : kDefaultNames)
    if (wanted == d.name) {
      wanted = d.opensAs;
      if (d.forcesTrueType) engine = FONTENGINE_INBUILT;
    }
  if (!IsChunkName(wanted.c_str())) {
    // For a non-inbuilt engine, a name with a folder part is refused with kErrFontIsFile.
    if (engine != FONTENGINE_INBUILT && std::strcmp(FilePart(wanted.c_str()), wanted.c_str()) != 0)
      return kErrFontIsFile;
    if (EndsWithFontNoCase(wanted)) wanted.resize(wanted.size() - 5);
  }
  for (;;) {
    // Cache keys are the cache id, engine, size and name compared without case, so a different
    // size opens a new font.
    for (const vkFontCacheEntry& e : fs.cache)
      if (e.cache == cache && e.engine == engine && e.size == size &&
          strcasecmp(e.requestedName.c_str(), wanted.c_str()) == 0) {
        // A cache hit is reset to unscaled before it is returned.
        ScaleFont(e.font, 1.0, 1.0);
        *out = e.font;
        return 0;
      }
    vkFont* font = nullptr;
    const vkErrorCode code = OpenFontObject(fs, wanted.c_str(), size, engine, cache, linked, &font);
    if (code == 0) {
      if (!font->builtin) font->requestedName = wanted;
      // Every opened font, the built-in one included, enters the cache. FreeAllFonts closes them
      // all from there.
      fs.cache.push_back({wanted, size, engine, cache, font});
      *out = font;
      return 0;
    }
    if (engine != FONTENGINE_INBUILT) return code;
    engine = FONTENGINE_NATIVE;
  }
}

void CloseFontObject(vkFont* font) {
  if (!font || font->builtin) return;
  delete font;
}

void ScaleFont(vkFont* font, double scaleX, double scaleY) {
  // Fonts that cannot scale, and calls with an unchanged scale, change nothing.
  if (!font->scalable || (font->scaleX == scaleX && font->scaleY == scaleY)) return;
  font->scaleX = scaleX;
  font->scaleY = scaleY;
  // Sizes round up: baseHeight 13 at scaleY 1.5 gives 19.5, so height 20.
  font->height = int32_t(std::ceil(scaleY * font->baseHeight));
  font->baseline = int32_t(std::ceil(scaleY * font->baseBaseline));
  if (font->engine == kFontSystem) {
    // For system fonts the baseline comes from the OS and replaces the computed one.
    font->baseline = vkosSetSystemFontSize(font->system, scaleX, scaleY, font->height);
  } else if (font->engine == kFontTrueType) {
    SetTrueTypeTransform(font, scaleX, scaleY);
  }
}

bool TextToCodes(const char* text, size_t length, int32_t encoding, std::vector<uint32_t>* out) {
  if (encoding == ENCODING_UTF8) return DecodeUtf8(text, length, out);
  // Outside UTF-8, each byte is its own code, so Latin-1 bytes keep their code points.
  out->assign(reinterpret_cast<const uint8_t*>(text), reinterpret_cast<const uint8_t*>(text) + length);
  return true;
}

namespace {

// The code points of a text: a short Latin-1 or ASCII text is copied into a
// buffer of its own, any other is decoded into a vector, weighed first
// against the request cap. 0, 1000 or the error of a text that does not decode.
class TextCodes {
 public:
  // A text of up to 64 bytes is copied into short_ and used as is, unless it is UTF-8 with a byte
  // of 0x80 or above. Such texts, and longer ones, are decoded into long_. data_ then points into
  // this object.
  vkErrorCode Read(const char* text, size_t length, int32_t encoding) {
    if (length <= kShort) {
      // UTF-8 below 128 is its own code.
      uint8_t any = 0;
      for (size_t i = 0; i < length; i++) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        short_[i] = b;
        // OR-ing every byte leaves the top bit set when any byte is 0x80 or above.
        any |= b;
      }
      if (encoding != ENCODING_UTF8 || any < 0x80) {
        data_ = short_, size_ = length;
        return 0;
      }
    }
    // The byte length bounds the code count, so the request is weighed before decoding.
    if (int32_t rc = CheckRequestSize(int64_t(length), sizeof(uint32_t))) return rc;
    if (!TextToCodes(text, length, encoding, &long_)) return kErrTextToUnicode;
    data_ = long_.data(), size_ = long_.size();
    return 0;
  }
  const uint32_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  static constexpr size_t kShort = 64;
  uint32_t short_[kShort];
  std::vector<uint32_t> long_;
  const uint32_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace

vkErrorCode MeasureFontText(vkFont* font, const char* text, size_t length, uint32_t style, int32_t encoding,
                            vkTextMetrics* out) {
  *out = {};
  // Latin-1 and ASCII texts are measured by their glyphs' remembered boxes,
  // which costs less than finding a remembered measurement: only other
  // UTF-8 texts are remembered. A remembered measurement was of text that
  // decoded.
  const bool latin1 = encoding != ENCODING_UTF8 ||
                      std::all_of(text, text + length, [](char c) { return static_cast<uint8_t>(c) < 0x80; });
  vkMeasureKey key;
  // Only TrueType fonts remember measurements, and only for non-ASCII UTF-8 texts shorter than
  // kMeasureMemoLimit. The key adds the bold, italic and antialias bits and the encoding.
  const bool remember = font->engine == kFontTrueType && length < kMeasureMemoLimit && !latin1;
  if (remember) {
    key = {std::string(text, length), style & (kStyleBold | kStyleItalic | kStyleAntialias), encoding};
    auto& memo = font->trueType->measured;
    auto it = memo.find(key);
    // A hit copies the stored metrics and returns 0 without decoding.
    if (it != memo.end()) return *out = it->second, 0;
  }
  TextCodes codes;
  if (vkErrorCode code = codes.Read(text, length, encoding)) return code;
  switch (font->engine) {
    case kFontAmiga:
    case kFontAmigaColour:
      return MeasureAmigaText(font, codes.data(), codes.size(), out);
    case kFontSystem: {
      vkGlyphRunBox box;
      const int code = vkosMeasureSystemText(font->system, codes.data(), codes.size(),
                                             style & (kGlyphBold | kGlyphItalic | kGlyphUnderline | kGlyphAntialias), &box);
      if (code) return code;
      out->advance = box.advance;
      out->height = font->height;
      // With no ink, the box stays at the zeros set at the start.
      if (box.ink) out->minX = box.minX, out->minY = box.minY, out->maxX = box.maxX, out->maxY = box.maxY;
      out->SetPixelWidth();
      return 0;
    }
    case kFontTrueType: {
      auto& memo = font->trueType->measured;
      const vkErrorCode code = MeasureTrueTypeText(font, codes.data(), codes.size(), style, out);
      if (code == 0 && remember) {
        // A full memo is emptied completely before the new entry goes in, which keeps its size
        // bounded.
        if (memo.size() >= kMeasureMemoEntries) memo.clear();
        memo.emplace(std::move(key), *out);
      }
      return code;
    }
    default:
      // Unknown engines measure as zero and succeed.
      return 0;
  }
}

vkErrorCode MeasureFontTextAndPrefix(vkFont* font, const char* text, size_t length, size_t prefix, uint32_t style,
                                     int32_t encoding, vkTextMetrics* out, vkTextMetrics* prefixOut) {
  const bool singleBytes = encoding != ENCODING_UTF8 ||
                           std::all_of(text, text + length, [](char c) { return static_cast<uint8_t>(c) < 0x80; });
  // The prefix is a byte count. A single pass is used only for TrueType with single-byte text,
  // where bytes equal codes, and only for a prefix from 1 to the length. Otherwise the two texts
  // are measured separately, prefix first.
  if (font->engine != kFontTrueType || !singleBytes || prefix == 0 || prefix > length) {
    if (vkErrorCode code = MeasureFontText(font, text, prefix, style, encoding, prefixOut)) return code;
    return MeasureFontText(font, text, length, style, encoding, out);
  }
  TextCodes codes;
  if (vkErrorCode code = codes.Read(text, length, encoding)) return code;
  return MeasureTrueTypeText(font, codes.data(), codes.size(), style, out, prefix, prefixOut);
}

vkErrorCode RenderFontText(vkFont* font, const vkTextTarget& target, int32_t x, int32_t y, const char* text,
                           size_t length, uint32_t style, int32_t encoding) {
  TextCodes codes;
  if (vkErrorCode code = codes.Read(text, length, encoding)) return code;
  // Only system fonts shift y down by the baseline. Amiga and TrueType fonts take y as given.
  switch (font->engine) {
    case kFontAmiga:
    case kFontAmigaColour:
      RenderAmigaText(font, target, x, y, codes.data(), codes.size());
      return 0;
    case kFontSystem: {
      const uint32_t glyphStyle = style & (kGlyphBold | kGlyphItalic | kGlyphUnderline | kGlyphAntialias);
      // Each target kind gets its own call with the caller's colour and clip rectangle.
      auto run = [&](vkGlyphTargetKind kind, uint8_t* data, int32_t bpr, int32_t w, int32_t h) -> vkErrorCode {
        vkGlyphTarget g{kind, data, bpr, w, h, target.colour, target.clipX1, target.clipY1, target.clipX2, target.clipY2};
        vkGlyphRunBox box;
        return vkosMeasureSystemText(font->system, codes.data(), codes.size(), glyphStyle, &box, &g, x,
                                     y + font->baseline);
      };
      vkErrorCode code = 0;
      // As in RenderAmigaText, the mask comes first, then the alpha plane or, without one, the
      // bitmap. The first error stops the rest.
      if (target.mask) code = run(vkGlyphTargetKind::kMask, target.mask->data, target.mask->bytesPerRow, target.mask->width, target.mask->height);
      if (!code && target.alpha)
        code = run(vkGlyphTargetKind::kCoverage, target.alpha->data, target.alpha->bytesPerRow, target.alpha->width, target.alpha->height);
      else if (!code && target.bitmap)
        code = run(vkGlyphTargetKind::kColour, target.bitmap->pixels, target.bitmap->bytesPerRow, target.bitmap->width, target.bitmap->height);
      return code;
    }
    case kFontTrueType:
      RenderTrueTypeText(font, target, x, y, codes.data(), codes.size(), style);
      return 0;
    default:
      return 0;
  }
}

vkErrorCode DrawFontGlyphs(vkFont* font, const vkGlyphTarget& target, int32_t x, int32_t y, const char* text,
                           size_t length, uint32_t style, int32_t encoding) {
  // Only TrueType fonts can draw to a glyph target.
  if (font->engine != kFontTrueType) return kErrTextOperation;
  TextCodes codes;
  if (vkErrorCode code = codes.Read(text, length, encoding)) return code;
  DrawTrueTypeGlyphs(font, target, x, y, codes.data(), codes.size(), style);
  return 0;
}

// Only system fonts report their own styles.
bool FontEngineHasStyle(const vkFont* font) { return font && font->engine == kFontSystem; }

void FreeFontGlyphCache(vkFont* font) {
  if (font && font->engine == kFontTrueType) FreeTrueTypeGlyphCache(font);
  if (font && font->engine == kFontSystem) vkosFreeSystemGlyphs(font->system);
}

vkErrorCode InitFontEngines(vkFontState& fs) {
  // The built-in font is made once, and later calls keep it. FreeType is not started here.
  if (!fs.builtin) {
    auto builtin = std::make_unique<vkFont>();
    if (!MakeBuiltinBitmapFont(builtin.get())) return kErrOutOfMemory;
    fs.builtin = std::move(builtin);
  }
  vkosInitSystemFonts();
  return 0;  // FreeType starts with the first TrueType font
}

void ExitFontEngines(vkFontState& fs) {
  // The built-in font goes first, then the OS fonts, FreeType and the font directory.
  fs.builtin.reset();
  vkosExitSystemFonts();
  ExitFreeType(fs);
  FreeFontDirectory(fs.directory);
}

vkErrorCode CreatePendingFontBitMaps(vkState* L) { return CreatePendingFontBitMaps(FontState(L)); }

vkErrorCode CreatePendingFontBitMaps(vkFontState& fs) {
  // Preloading ends here, so fonts loaded later build their bitmaps at once.
  fs.preloading = false;
  // The cache holds every font, also those no node names.
  for (vkFontCacheEntry& e : fs.cache) {
    vkFont* f = e.font;
    if (f->pendingPixels.empty()) continue;
    vkBitMap* bitmap = nullptr;
    vkPlane* mask = nullptr;
    const vkErrorCode code = CreateBitMapFromARGB(f->pendingPixels.data(), int32_t(kColourFontTransparent),
                                                  f->pendingWidth, f->pendingHeight, f->pendingWidth, &bitmap, &mask);
    // The first failure returns at once, leaving the later fonts' pixels pending.
    if (code) return code;
    f->colourImage.reset(bitmap);
    f->colourMask.reset(mask);
    f->pendingPixels.clear();
    // shrink_to_fit gives back the pixel memory that clear alone keeps.
    f->pendingPixels.shrink_to_fit();
  }
  return 0;
}

void FreeAllFonts(vkFontState& fs) {
  // Nodes are cleared before the fonts they name are closed. Engines shut down last.
  fs.nodes.Clear();
  for (vkFontCacheEntry& e : fs.cache) CloseFontObject(e.font);
  fs.cache.clear();
  ExitFontEngines(fs);
}

vkFontState::~vkFontState() { FreeAllFonts(*this); }

vkErrorCode FindFont(vkFontState& fs, const vkObjectId& id, vkFontNode** out) { return fs.nodes.Find(id, out); }

// An Amiga contents file found by FindAmigaFontFile wins if it is readable, and its first word
// must be a contents identifier. Otherwise the font directory is searched, and a ".ttc" or ".otc"
// extension in any case marks a collection.
vkErrorCode LocateFontFile(vkFontState& fs, const char* name, vkFontLocation* out) {
  *out = {};
  const std::string contents = FindAmigaFontFile(name);
  if (!contents.empty()) {
    uint8_t id[2] = {0, 0};
    vkFilePtr file = OpenStream(contents.c_str(), VKFILE_READ);
    if (!file || ReadStream(file.get(), id, 2) != 2) {
      // An unreadable contents file reports its path as the error text.
      SetErrorText(contents.c_str());
      return kErrCannotRead;
    }
    const uint32_t word = uint32_t(id[0]) << 8 | id[1];
    // An unknown first word is a format error, and the directory is not searched.
    if (word != 0x0F00 && word != 0x0F02) return kErrFontFormat;
    out->path = contents;
    out->contentsFile = true;
    return 0;
  }
  const vkFontDirEntry* entry = FindFontFile(fs.directory, name, -1, -1, false);
  if (!entry) {
    SetErrorText(name);
    return kErrFontNotOnSystem;
  }
  out->path = entry->path;
  out->faceOffset = entry->start;
  out->faceLength = entry->length;
  out->faceNumber = entry->faceIndex;
  const size_t dot = entry->path.rfind('.');
  out->collection = dot != std::string::npos && (strcasecmp(entry->path.c_str() + dot, ".ttc") == 0 ||
                                                 strcasecmp(entry->path.c_str() + dot, ".otc") == 0);
  return 0;
}
