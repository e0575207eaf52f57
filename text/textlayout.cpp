// Text layout: measuring in a style, the inline tags, runs with tabs and
// word wrap, trimming and alignment, and EdgeDraw, which draws every run's
// coverage with synthetic bold and italic, underline, shadow and edge into
// one bitmap with its mask and alpha plane.
#include "text/textlayout.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/requestsize.h"
#include "engine/argcheck.h"
#include "runtime/options.h"
#include "text/textstate.h"

namespace {

constexpr int32_t kMaxShadow = 64;
constexpr int32_t kMaxEdgeTag = 8;

vkFont* FontOf(vkState* L, const vkTextStyle& s) { return s.font ? s.font : FontState(L).builtin.get(); }

// Positions and widths of a line whose glyphs are a font's widest stop at
// the ends of 32 bits; the picture refuses such a line by its size.
int32_t Saturated(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Shadow offset of a direction; any other direction as south-east.
void ShadowOffset(int32_t direction, int32_t s, int32_t* dx, int32_t* dy) {
  static constexpr int8_t kDirections[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
  const int d = direction >= 0 && direction < 8 ? direction : 3;
  *dx = kDirections[d][0] * s;
  *dy = kDirections[d][1] * s;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ---- Tags -------------------------------------------------------------------

// A character of the text with the style it is drawn in.
struct Styled {
  char c;
  uint32_t styleIndex;
};

struct TagReader {
  vkState* L;
  const std::string& text;
  size_t at = 0;

  void SkipBlanks() {
    while (at < text.size() && IsBlank(text[at])) at++;
  }
  vkErrorCode Value(uint32_t* out) {
    SkipBlanks();
    if (at >= text.size()) return kErrValueExpected;
    if (text[at] == '"') return kErrValueExpected;
    if (text[at] == '#') {
      if (!L) return kErrConstantNotFound;
      size_t consumed = 0;
      const char* str = nullptr;
      double num = 0;
      if (int code = ParseConstantName(L, text.c_str() + at, &consumed, &str, &num)) return code;
      if (str) return kErrValueExpected;
      at += consumed;
      *out = uint32_t(int64_t(num));
      return 0;
    }
    size_t end = at;
    while (end < text.size() && !IsBlank(text[end]) && text[end] != ',' && text[end] != ']') end++;
    const vkParsedNumber n = ParseNumber(text.substr(at, end - at));
    if (n.error) return n.error;
    if (n.length != end - at) return kErrValueExpected;
    at = end;
    *out = uint32_t(int64_t(n.value));
    return 0;
  }
  bool Comma() {
    SkipBlanks();
    if (at < text.size() && text[at] == ',') return at++, true;
    return false;
  }
};

// Reads the tags of [text] into styled characters and their styles.
vkErrorCode ReadTags(vkState* L, const std::string& text, bool plain, const vkTextStyle& start,
                     std::vector<Styled>* chars, std::vector<vkTextStyle>* styles) {
  styles->assign(1, start);
  std::vector<uint32_t> colourStack;
  vkTextStyle current = start;
  auto changed = [&] {
    if (!(styles->back() == current)) styles->push_back(current);
  };
  TagReader r{L, text};
  while (r.at < text.size()) {
    const char c = text[r.at];
    if ((c == '[' || c == ']') && r.at + 1 < text.size() && text[r.at + 1] == c) {
      chars->push_back({c, uint32_t(styles->size() - 1)});
      r.at += 2;
      continue;
    }
    if (c != '[' || plain) {
      chars->push_back({c, uint32_t(styles->size() - 1)});
      r.at++;
      continue;
    }
    r.at++;
    r.SkipBlanks();
    const bool closing = r.at < text.size() && text[r.at] == '/';
    if (closing) r.at++;
    r.SkipBlanks();
    size_t nameEnd = r.at;
    while (nameEnd < text.size() && std::isalpha(static_cast<unsigned char>(text[nameEnd]))) nameEnd++;
    const std::string name = text.substr(r.at, nameEnd - r.at);
    r.at = nameEnd;
    auto is = [&](const char* n) { return strcasecmp(name.c_str(), n) == 0; };
    if (is("b") || is("i") || is("u")) {
      if (r.at < text.size() && !IsBlank(text[r.at]) && text[r.at] != ']') return kErrUnknownTextTag;
      const uint32_t bit = is("b") ? kStyleBold : is("i") ? kStyleItalic : kStyleUnderlined;
      current.style = closing ? current.style & ~bit : current.style | bit;
    } else if (is("color")) {
      if (closing) {
        if (colourStack.empty()) return kErrTextTagSyntax;
        current.fontColour = colourStack.back();
        colourStack.pop_back();
      } else {
        r.SkipBlanks();
        if (r.at >= text.size() || text[r.at] != '=') return kErrTextTagArguments;
        r.at++;
        uint32_t colour = 0;
        if (vkErrorCode code = r.Value(&colour)) return code;
        colourStack.push_back(current.fontColour);
        current.fontColour = colour;
      }
    } else if (is("shadow") || is("edge")) {
      const bool shadow = is("shadow");
      const uint32_t bit = shadow ? kStyleShadow : kStyleEdge;
      if (closing) {
        current.style &= ~bit;
      } else {
        current.style |= bit;
        r.SkipBlanks();
        if (r.at < text.size() && text[r.at] == '=') {
          r.at++;
          uint32_t colour = 0, size = 0, direction = 0;
          if (vkErrorCode code = r.Value(&colour)) return code;
          (shadow ? current.shadowColour : current.edgeColour) = colour;
          if (r.Comma()) {
            if (vkErrorCode code = r.Value(&size)) return code;
            if (size < 1 || size > uint32_t(shadow ? kMaxShadow : kMaxEdgeTag)) return kErrWrongUsage;
            (shadow ? current.shadowSize : current.edgeSize) = int32_t(size);
            if (shadow && r.Comma()) {
              if (vkErrorCode code = r.Value(&direction)) return code;
              current.shadowDirection = int32_t(std::min<uint32_t>(direction, 8));
            }
          }
        }
      }
    } else {
      return kErrUnknownTextTag;
    }
    r.SkipBlanks();
    if (r.at >= text.size() || text[r.at] != ']') return kErrClosingBracket;
    r.at++;
    ClampTextStyle(&current);
    changed();
  }
  return 0;
}

// ---- Coverage work buffers ------------------------------------------------

// The eight coverage bytes of each mask byte, leftmost pixel in bit 7.
struct BitsToBytes {
  uint8_t bytes[256][8];
  constexpr BitsToBytes() : bytes{} {
    for (int b = 0; b < 256; b++)
      for (int k = 0; k < 8; k++) bytes[b][k] = ((b >> (7 - k)) & 1) ? 255 : 0;
  }
};
constexpr BitsToBytes kBitsToBytes;

// Each byte with its bits in the opposite order (bit k of a byte of flags
// becomes the mask bit of pixel k).
struct ReversedBits {
  uint8_t bytes[256];
  constexpr ReversedBits() : bytes{} {
    for (int b = 0; b < 256; b++)
      for (int k = 0; k < 8; k++)
        if (b & (1 << k)) bytes[b] = uint8_t(bytes[b] | (0x80 >> k));
  }
};
constexpr ReversedBits kReversedBits;

struct Coverage {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> data;
  uint8_t& at(int32_t x, int32_t y) { return data[size_t(y) * width + x]; }
};

// ---- Weighing -------------------------------------------------------------------

// The separators of a text and its opening brackets (none read as tags
// when plain): a run starts at most at each of them, and a style at each tag.
struct BreakCount {
  uint64_t separators = 0, brackets = 0;
  uint64_t runs() const { return separators + brackets + 2; }
};

BreakCount CountBreaks(const std::string& text, bool plain) {
  BreakCount n;
  for (const char c : text) {
    n.separators += IsSeparator(c);
    n.brackets += c == '[';
  }
  if (plain) n.brackets = 0;
  return n;
}

// What laying out [length] bytes with the breaks of [n] builds at most. A
// vector or string that grows by pushing holds at most twice its items.
uint64_t LayoutBytes(uint64_t length, const BreakCount& n) {
  const uint64_t copy = length + 1;
  const uint64_t chars = length * sizeof(Styled);  // reserved to the length
  const uint64_t styles = (n.brackets + 1) * sizeof(vkTextStyle) + 2 * n.brackets * sizeof(uint32_t);  // and colours
  const uint64_t runs = n.runs() * (sizeof(vkTextRun) + 1);  // reserved, each text with its terminator
  const uint64_t texts = 2 * length;                         // the runs' texts
  const uint64_t decisions = 2 * 2 * n.runs() * sizeof(int32_t);  // a word or tab at most at each break
  const uint64_t measuring = length * (sizeof(uint32_t) + 2);  // a run's code points, a word of several styles
  return copy + chars + styles + runs + texts + decisions + measuring;
}

// The most bytes drawing [r] builds beside the picture: its coverage, the
// glyph plane and colour pixels it is drawn from, and an edge's coverage
// with its sums.
uint64_t RunWorkBytes(const vkTextRun& r) {
  const vkFont* f = r.style.font;
  const int64_t pad = std::max<int64_t>(0, -int64_t{r.metrics.minX}) + 1;
  const int64_t w = int64_t{std::max(r.metrics.pixelWidth, r.metrics.advance)} + pad + f->baseline / 2 + 2;
  const int64_t h = int64_t{f->height} + 1;
  const int64_t e = (r.style.style & kStyleEdge) ? r.style.edgeSize : 0;
  return PixelBytes(w, h, 1 + 1 + 4 + 1) + PixelBytes(w + 2 * e, h + 2 * e, 1 + 4);
}

}  // namespace

void ClampTextStyle(vkTextStyle* s) {
  s->shadowSize = std::clamp(s->shadowSize, 1, kMaxShadow);
  s->edgeSize = std::clamp(s->edgeSize, 1, kMaxShadow);
  if (s->shadowDirection > 7 || s->shadowDirection < 0) s->shadowDirection = 3;
}

namespace {

// What the style adds to an engine's metrics: the synthetic styles' growth
// and the extensions of edge and shadow.
void AddStyleToMetrics(const vkFont* font, const vkTextStyle& s, vkTextMetrics* out) {
  out->height = font->height;
  if (!FontEngineHasStyle(font)) {
    // A line may already reach the ends of the metrics' range: it stays there.
    if ((s.style & kStyleBold) && !(s.style & kStyleAntialias)) out->maxX = Saturated(int64_t{out->maxX} + 1);
    if (s.style & kStyleItalic) {
      out->maxX = Saturated(int64_t{out->maxX} + font->baseline / 2);
      out->minX = Saturated(int64_t{out->minX} - (font->height - font->baseline) / 2);
    }
  }
  out->SetPixelWidth();
  out->top = out->bottom = out->left = out->right = 0;
  if (s.style & kStyleEdge) {
    out->top = out->left = -s.edgeSize;
    out->bottom = out->right = s.edgeSize;
  }
  if (s.style & kStyleShadow) {
    int32_t dx, dy;
    ShadowOffset(s.shadowDirection, s.shadowSize, &dx, &dy);
    if (dx > 0) out->right += dx;
    if (dx < 0) out->left += dx;
    if (dy > 0) out->bottom += dy;
    if (dy < 0) out->top += dy;
  }
}

// Measures [length] bytes of [text] in [s] and also its first [prefix] bytes.
vkErrorCode MeasureTextAndPrefix(vkState* L, const char* text, size_t length, size_t prefix, int32_t encoding,
                                 const vkTextStyle& s, vkTextMetrics* out, vkTextMetrics* prefixOut) {
  vkFont* font = FontOf(L, s);
  if (vkErrorCode code = MeasureFontTextAndPrefix(font, text, length, prefix, s.style, encoding, out, prefixOut))
    return code;
  AddStyleToMetrics(font, s, out);
  AddStyleToMetrics(font, s, prefixOut);
  return 0;
}

}  // namespace

vkErrorCode MeasureText(vkState* L, const char* text, size_t length, int32_t encoding, const vkTextStyle& s,
                        vkTextMetrics* out) {
  vkFont* font = FontOf(L, s);
  if (vkErrorCode code = MeasureFontText(font, text, length, s.style, encoding, out)) return code;
  AddStyleToMetrics(font, s, out);
  return 0;
}

vkErrorCode LayoutRuns(vkState* L, vkTextLayout* layout, bool plain, std::vector<vkTextRun>* runs, uint64_t* weighed) {
  runs->clear();
  vkFont* font = FontOf(L, layout->style);
  if ((layout->style.style & kStyleAntialias) && !font->antialias) return kErrNoAntialias;
  // Weighed before any of it is built.
  const BreakCount breaks = CountBreaks(layout->text, plain);
  const uint64_t records = LayoutBytes(std::max<size_t>(layout->text.size(), 1), breaks);
  uint64_t none = 0;
  if (!weighed) weighed = &none;
  if (int32_t rc = CheckRequestTotal(*weighed, 1, records)) return rc;
  *weighed += records;
  std::vector<Styled> chars;
  std::vector<vkTextStyle> styles;
  const std::string text = layout->text.empty() ? std::string(" ") : layout->text;
  chars.reserve(text.size());
  styles.reserve(breaks.brackets + 1);
  vkTextStyle start = layout->style;
  start.font = font;
  if (vkErrorCode code = ReadTags(L, text, plain, start, &chars, &styles)) return code;
  for (const vkTextStyle& s : styles)
    if ((s.style & kStyleAntialias) && !s.font->antialias) return kErrNoAntialias;

  // At most a run for each separator and each change of style, and one more.
  runs->reserve(breaks.runs());
  const bool decideWraps = layout->wrapWidth > 0 && !layout->wrapTableSet;
  const bool decideTabs = !layout->tabTableSet;
  if (decideWraps) layout->wrapTable.clear();
  if (decideTabs) layout->tabTable.clear();
  size_t nextWrap = 0, nextTab = 0;
  int32_t x = std::max(0, layout->startX), lineOffset = 0, word = -1;
  bool lineEmpty = x == 0;  // a line printing continues may wrap before its first word
  vkTextRun run;
  bool haveRun = false;
  uint32_t runStyle = 0;
  auto newLine = [&] {
    x = 0;
    lineOffset += font->height;
    lineEmpty = true;
  };
  // A word in one style starts the run that it opens: whether it goes onto
  // a new line is decided when that run is measured, from the first
  // [pendingWrap] bytes, its word.
  size_t pendingWrap = 0;
  int32_t pendingWord = 0;
  auto close = [&]() -> vkErrorCode {
    if (!haveRun) return 0;
    if (pendingWrap) {
      vkTextMetrics m;
      if (vkErrorCode code = MeasureTextAndPrefix(L, run.text.data(), run.text.size(), pendingWrap, layout->encoding,
                                                  run.style, &run.metrics, &m))
        return code;
      pendingWrap = 0;
      if (int64_t{run.x} + m.pixelWidth + m.right > layout->wrapWidth) {
        layout->wrapTable.push_back(pendingWord);
        newLine();
        run.x = x, run.lineOffset = lineOffset;
        lineEmpty = false;  // the word is on it
      }
    } else if (vkErrorCode code =
                   MeasureText(L, run.text.data(), run.text.size(), layout->encoding, run.style, &run.metrics)) {
      return code;
    }
    x = Saturated(int64_t{run.x} + run.metrics.advance);
    runs->push_back(std::move(run));
    run = vkTextRun{};
    haveRun = false;
    return 0;
  };
  for (size_t i = 0; i < chars.size(); i++) {
    const char c = chars[i].c;
    const uint32_t si = chars[i].styleIndex;
    if (haveRun && si != runStyle)
      if (vkErrorCode code = close()) return code;
    if (c == '\n') {
      if (vkErrorCode code = close()) return code;
      newLine();
      continue;
    }
    if (c == '\r') {
      if (vkErrorCode code = close()) return code;
      continue;
    }
    if (c == '\t') {
      if (vkErrorCode code = close()) return code;
      int32_t decision = -1;
      if (decideTabs) {
        for (size_t t = 0; t < layout->tabs.size(); t++)
          if (layout->tabs[t] > x + layout->leftMargin) {
            decision = int32_t(t);
            break;
          }
        if (decision >= 0 && layout->wrapWidth > 0 && layout->tabs[decision] - layout->leftMargin >= layout->wrapWidth)
          decision = -1;
        layout->tabTable.push_back(decision);
      } else if (nextTab < layout->tabTable.size()) {
        decision = layout->tabTable[nextTab++];
      }
      if (decision >= 0 && size_t(decision) < layout->tabs.size()) {
        x = layout->tabs[decision] - layout->leftMargin;
      } else {
        newLine();
      }
      continue;
    }
    const bool wordStart = c != ' ' && (i == 0 || IsSeparator(chars[i - 1].c));
    if (wordStart) {
      word++;
      if (vkErrorCode code = close()) return code;
      bool breakHere = false;
      if (layout->wrapTableSet) {
        while (nextWrap < layout->wrapTable.size() && layout->wrapTable[nextWrap] < word) nextWrap++;
        breakHere = nextWrap < layout->wrapTable.size() && layout->wrapTable[nextWrap] == word;
      } else if (decideWraps && !lineEmpty) {
        size_t end = i;
        bool oneStyle = true;
        for (; end < chars.size() && !IsSeparator(chars[end].c); end++) oneStyle &= chars[end].styleIndex == si;
        if (oneStyle) {
          pendingWrap = end - i, pendingWord = word;
        } else {
          std::string piece;
          for (size_t k = i; k < end; k++) piece.push_back(chars[k].c);
          vkTextMetrics m;
          if (vkErrorCode code = MeasureText(L, piece.data(), piece.size(), layout->encoding, styles[si], &m))
            return code;
          breakHere = int64_t{x} + m.pixelWidth + m.right > layout->wrapWidth;
          if (breakHere) layout->wrapTable.push_back(word);
        }
      }
      if (breakHere && !lineEmpty) newLine();
    }
    if (!haveRun) {
      run.x = x;
      run.lineOffset = lineOffset;
      run.style = styles[si];
      run.encoding = layout->encoding;
      runStyle = si;
      haveRun = true;
    }
    run.text.push_back(c);
    if (c != ' ') lineEmpty = false;
  }
  if (vkErrorCode code = close()) return code;
  layout->endX = x;
  layout->endLineOffset = lineOffset;

  // Trailing blanks of each line's last run, when underlined or not left-aligned.
  for (size_t i = 0; i < runs->size(); i++) {
    vkTextRun& r = (*runs)[i];
    const bool last = i + 1 == runs->size() || (*runs)[i + 1].lineOffset != r.lineOffset;
    if (!last || (!(r.style.style & kStyleUnderlined) && layout->align == kAlignLeft)) continue;
    const size_t keep = r.text.find_last_not_of(' ');
    if (keep + 1 == r.text.size()) continue;
    r.text.resize(keep == std::string::npos ? 0 : keep + 1);
    if (vkErrorCode code = MeasureText(L, r.text.data(), r.text.size(), layout->encoding, r.style, &r.metrics))
      return code;
  }
  std::erase_if(*runs, [](const vkTextRun& r) { return r.text.empty(); });

  // Alignment: every line moves by what its last run leaves of the widest.
  if (layout->align == kAlignRight || layout->align == kAlignCenter) {
    int64_t widest = 0;
    for (const vkTextRun& r : *runs) widest = std::max<int64_t>(widest, int64_t{r.x} + r.metrics.maxX + 1);
    for (size_t i = 0; i < runs->size();) {
      size_t j = i;
      while (j + 1 < runs->size() && (*runs)[j + 1].lineOffset == (*runs)[i].lineOffset) j++;
      int64_t shift = widest - (int64_t{(*runs)[j].x} + (*runs)[j].metrics.maxX) - 1;
      if (layout->align == kAlignCenter) shift /= 2;
      for (size_t k = i; k <= j; k++) (*runs)[k].x += int32_t(shift);
      i = j + 1;
    }
  }
  return 0;
}

vkTextBounds TextPictureBounds(const std::vector<vkTextRun>& runs, const vkFont* font) {
  if (!runs.empty()) font = runs.front().style.font;
  vkTextBounds b{0, 0, 1, font->height, false};
  if (runs.empty()) return b;
  b.left = INT32_MAX, b.top = INT32_MAX, b.right = INT32_MIN;
  int64_t lastLine = 0, lowest = 0;
  for (const vkTextRun& r : runs) {
    const vkTextMetrics& m = r.metrics;
    b.left = std::min<int64_t>(b.left, int64_t{std::min(m.minX, 0)} + r.x + m.left);
    b.top = std::min<int64_t>(b.top, m.top);
    b.right = std::max<int64_t>(b.right, int64_t{r.x} + m.pixelWidth + m.right);
    lastLine = std::max<int64_t>(lastLine, r.lineOffset);
    lowest = std::max<int64_t>(lowest, m.bottom);
    const uint32_t st = r.style.style;
    b.needAlpha |= (st & kStyleAntialias) || (r.style.fontColour >> 24) ||
                   ((st & kStyleShadow) && (r.style.shadowColour >> 24)) || ((st & kStyleEdge) && (r.style.edgeColour >> 24));
  }
  b.bottom = lastLine + font->height + lowest + 1;
  return b;
}

vkErrorCode EdgeDraw(const std::vector<vkTextRun>& runs, const vkFont* font, int32_t wrapWidth, vkTextPicture* out,
                     const vkTextWindow* window, uint64_t weighed) {
  *out = {};
  // Geometry of the picture.
  const vkTextBounds bounds = TextPictureBounds(runs, font);
  const int64_t left = bounds.left, top = bounds.top;
  const bool needAlpha = bounds.needAlpha;
  const int64_t width = bounds.right - left, height = bounds.bottom - top;
  if (width <= 0 || height <= 0 || width > kMaxTextPictureSide || height > kMaxTextPictureSide)
    return kErrInternalLimit;
  out->layoutWidth = wrapWidth > 0 && wrapWidth <= width ? int32_t(wrapWidth - left) : int32_t(width);
  int64_t x1 = left, y1 = top, x2 = left + width, y2 = top + height;
  if (window) {
    // Only what can be seen; an empty cut keeps one pixel with nothing in it.
    x1 = std::max(x1, window->x1), y1 = std::max(y1, window->y1);
    x2 = std::min(x2, window->x2), y2 = std::min(y2, window->y2);
    if (x2 <= x1) x2 = x1 + 1;
    if (y2 <= y1) y2 = y1 + 1;
    if (x1 < INT32_MIN / 2 || x1 > INT32_MAX / 2 || y1 < INT32_MIN / 2 || y1 > INT32_MAX / 2) return kErrInternalLimit;
  }
  out->offsetX = int32_t(x1);
  out->offsetY = int32_t(y1);
  out->width = int32_t(x2 - x1);
  out->height = int32_t(y2 - y1);

  // A text in one colour whose runs are only their engine's glyphs (nothing
  // drawn around them, no style of ours) has its glyphs painted straight
  // into the picture, glyph by glyph: one colour blended over itself stays
  // as it is and the alpha keeps the larger value, so that gives the pixels
  // that painting each run's coverage gives.
  const bool glyphsOnly = std::all_of(runs.begin(), runs.end(), [&](const vkTextRun& r) {
    const uint32_t st = r.style.style;
    return r.style.font->engine == kFontTrueType && !(st & (kStyleShadow | kStyleEdge | kStyleUnderlined)) &&
           ((st & kStyleAntialias) || !(st & (kStyleBold | kStyleItalic))) &&
           r.style.fontColour == runs.front().style.fontColour;
  });
  // The picture and, one run at a time, the coverage of a run not painted
  // glyph by glyph.
  uint64_t work = 0;
  for (const vkTextRun& r : runs) work = std::max(work, RunWorkBytes(r));
  if (int32_t rc = CheckRequestTotal(weighed, 1, NewBitmapBytes(out->width, out->height) + work))
    return *out = {}, rc;
  out->bitmap.reset(AllocArgbBitMap(out->width, out->height, true));
  out->mask.reset(AllocMaskPlane(out->width, out->height, true));
  if (needAlpha) out->alpha.reset(AllocAlphaPlane(out->width, out->height, true));
  if (!out->bitmap || !out->mask || (needAlpha && !out->alpha)) return *out = {}, kErrOutOfMemory;

  // Paints [cov] at (px, py) of the picture in [colour]: the colour where
  // covered, the mask bit, and the coverage times the opacity as alpha.
  auto paint = [&](const Coverage& cov, int64_t px, int64_t py, uint32_t colour) {
    const uint32_t opacity = 255 - (colour >> 24);
    const uint32_t rgb = colour & 0xFFFFFF;
    const int64_t y0 = std::max<int64_t>(0, -py), y1 = std::min<int64_t>(cov.height, out->height - py);
    const int64_t x0 = std::max<int64_t>(0, -px), x1 = std::min<int64_t>(cov.width, out->width - px);
    for (int64_t y = y0; y < y1; y++) {
      const size_t ty = size_t(py + y);
      const uint8_t* src = cov.data.data() + size_t(y) * cov.width;
      uint32_t* row = reinterpret_cast<uint32_t*>(out->bitmap->pixels + ty * out->bitmap->bytesPerRow);
      uint8_t* maskRow = out->mask->data + ty * out->mask->bytesPerRow;
      uint8_t* alphaRow = out->alpha ? out->alpha->data + ty * out->alpha->bytesPerRow : nullptr;
      // One pixel: the colour (blended by coverage at antialiased edges over
      // what is there), the mask bit and the alpha.
      auto one = [&](int64_t x) {
        const uint32_t a = src[x];
        if (!a) return;
        const size_t tx = size_t(px + x);
        uint8_t& maskByte = maskRow[tx >> 3];
        const uint8_t bit = uint8_t(0x80 >> (tx & 7));
        uint32_t pixel = rgb;
        if (a < 255 && (maskByte & bit)) [[unlikely]] {
          pixel = 0;
          for (int s = 0; s < 24; s += 8) {
            const int32_t sc = (rgb >> s) & 0xFF, dc = (row[tx] >> s) & 0xFF;
            pixel |= uint32_t(uint8_t(dc + (((sc - dc) * int32_t(a)) >> 8))) << s;
          }
        }
        row[tx] = pixel;
        maskByte |= bit;
        if (alphaRow) {
          const uint8_t v = uint8_t(opacity == 255 ? a : a * opacity / 255);
          alphaRow[tx] = std::max(alphaRow[tx], v);
        }
      };
      int64_t x = x0;
      for (; x < x1 && ((px + x) & 7); x++) one(x);
      // Then the eight pixels of one mask byte at a time: nothing to do
      // without coverage; with full coverage, or where nothing was painted
      // yet, no blending: the colour where covered and the mask byte at once.
      for (; x + 8 <= x1; x += 8) {
        uint64_t eight;
        std::memcpy(&eight, src + x, 8);
        if (eight == 0) continue;
        const size_t tx = size_t(px + x);
        uint8_t& maskByte = maskRow[tx >> 3];
        if (eight == ~uint64_t{0} || maskByte == 0) {
#if defined(__SSE2__)
          if (!alphaRow || opacity == 255) {
            // The same in registers: covered pixels take the colour, the
            // alpha the larger of itself and the coverage.
            const __m128i cover = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + x));
            const __m128i empty = _mm_cmpeq_epi8(cover, _mm_setzero_si128());
            const __m128i empty16 = _mm_unpacklo_epi8(empty, empty);
            const __m128i colourV = _mm_set1_epi32(int32_t(rgb));
            auto* pixels = reinterpret_cast<__m128i*>(row + tx);
            for (int half = 0; half < 2; half++) {
              const __m128i keep = half ? _mm_unpackhi_epi16(empty16, empty16) : _mm_unpacklo_epi16(empty16, empty16);
              const __m128i old = _mm_loadu_si128(pixels + half);
              _mm_storeu_si128(pixels + half, _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, colourV)));
            }
            if (alphaRow) {
              auto* alphas = reinterpret_cast<__m128i*>(alphaRow + tx);
              _mm_storel_epi64(alphas, _mm_max_epu8(_mm_loadl_epi64(alphas), cover));
            }
            maskByte |= kReversedBits.bytes[~_mm_movemask_epi8(empty) & 0xFF];
            continue;
          }
#endif
          uint8_t bits = 0;
          for (int k = 0; k < 8; k++) {
            const uint32_t a = src[x + k];
            if (!a) continue;
            row[tx + k] = rgb;
            bits |= uint8_t(0x80 >> k);
            if (alphaRow) {
              const uint8_t v = uint8_t(opacity == 255 ? a : a * opacity / 255);
              alphaRow[tx + k] = std::max(alphaRow[tx + k], v);
            }
          }
          maskByte |= bits;
          continue;
        }
        for (int k = 0; k < 8; k++) one(x + k);
      }
      for (; x < x1; x++) one(x);
    }
  };

  for (const vkTextRun& r : runs) {
    const vkTextStyle& s = r.style;
    vkFont* f = s.font;
    const bool aa = (s.style & kStyleAntialias) != 0;
    const bool colourFont = f->engine == kFontAmigaColour;
    const bool synthetic = !aa && !colourFont && !FontEngineHasStyle(f);
    // The run's own coverage, with room left of the pen for negative ink.
    const int32_t padLeft = std::max(0, -r.metrics.minX) + 1;
    Coverage cov;
    cov.width = std::max(r.metrics.pixelWidth, r.metrics.advance) + padLeft + f->baseline / 2 + 2;
    cov.height = f->height + 1;  // the row below the line takes a thin font's underline
    // Where the run's pen lands in the whole picture, and in the cut one.
    if (int64_t{r.x} - left < 0 || int64_t{r.lineOffset} - top < 0) {
      std::printf("ERROR! EDGEDRAW CALLED WITH NEGATIVE X/Y!\n");
      continue;
    }
    const int64_t px = int64_t{r.x} - out->offsetX - padLeft;
    const int64_t py = int64_t{r.lineOffset} - out->offsetY;
    if (window) {
      // Edge and shadow reach at most this far beyond the run's coverage.
      const int64_t reach = int64_t{s.edgeSize} + s.shadowSize + 1;
      if (px + cov.width + reach <= 0 || py + cov.height + reach <= 0 || px - reach >= out->width ||
          py - reach >= out->height)
        continue;
    }
    if (glyphsOnly && px >= INT32_MIN / 2 && px + cov.width <= INT32_MAX / 2 && py < out->height &&
        py + cov.height > 0) {
      // Clipped to the run's own coverage, as its painting would be.
      vkGlyphTarget g;
      g.kind = vkGlyphTargetKind::kShape;
      g.data = out->bitmap->pixels;
      g.bytesPerRow = out->bitmap->bytesPerRow;
      g.width = out->width, g.height = out->height;
      g.colour = s.fontColour;
      g.clipX1 = int32_t(std::max<int64_t>(px, 0)), g.clipY1 = int32_t(std::max<int64_t>(py, 0));
      g.clipX2 = int32_t(std::min<int64_t>(px + cov.width, out->width) - 1);
      g.clipY2 = int32_t(std::min<int64_t>(py + cov.height, out->height) - 1);
      g.mask = out->mask->data, g.maskBytesPerRow = out->mask->bytesPerRow;
      if (out->alpha) g.alpha = out->alpha->data, g.alphaBytesPerRow = out->alpha->bytesPerRow;
      g.opacity = 255 - (s.fontColour >> 24);
      g.oneBit = !aa;
      if (g.clipX2 < g.clipX1 || g.clipY2 < g.clipY1) continue;
      if (vkErrorCode code = DrawFontGlyphs(f, g, int32_t(px + padLeft), int32_t(py), r.text.data(), r.text.size(),
                                            s.style, r.encoding))
        return *out = {}, code;
      continue;
    }
    cov.data.assign(size_t(cov.width) * cov.height, 0);
    vkPlanePtr plane(aa ? AllocAlphaPlane(cov.width, cov.height, true) : AllocMaskPlane(cov.width, cov.height, true));
    if (!plane) return *out = {}, kErrOutOfMemory;
    vkBitMapPtr colourPixels;
    vkTextTarget t;
    (aa ? t.alpha : t.mask) = plane.get();
    if (colourFont) {
      colourPixels.reset(AllocArgbBitMap(cov.width, cov.height));
      if (!colourPixels) return *out = {}, kErrOutOfMemory;
      t.bitmap = colourPixels.get();
    }
    if (vkErrorCode code = RenderFontText(f, t, padLeft, 0, r.text.data(), r.text.size(), s.style, r.encoding))
      return *out = {}, code;
    for (int32_t y = 0; y < cov.height; y++) {
      const uint8_t* src = plane->data + size_t(y) * plane->bytesPerRow;
      uint8_t* dst = cov.data.data() + size_t(y) * cov.width;
      if (aa) {
        std::memcpy(dst, src, size_t(cov.width));
      } else {
        // Each mask byte becomes eight coverage bytes of 0 or 255.
        int32_t x = 0;
        for (; x + 8 <= cov.width; x += 8) std::memcpy(dst + x, kBitsToBytes.bytes[src[x >> 3]], 8);
        for (; x < cov.width; x++) dst[x] = uint8_t(((src[x >> 3] >> (7 - (x & 7))) & 1) * 255);
      }
    }
    if (synthetic && (s.style & kStyleBold))
      for (int32_t y = 0; y < cov.height; y++)
        for (int32_t x = cov.width - 1; x > 0; x--) cov.at(x, y) |= cov.at(x - 1, y);
    if (synthetic && (s.style & kStyleItalic))
      for (int32_t y = 0; y < cov.height; y++) {
        const int32_t shift = f->baseline / 2 - y / 2;
        std::vector<uint8_t> row(cov.data.begin() + size_t(y) * cov.width, cov.data.begin() + size_t(y + 1) * cov.width);
        for (int32_t x = 0; x < cov.width; x++) {
          const int32_t from = x - shift;
          cov.at(x, y) = from >= 0 && from < cov.width ? row[from] : 0;
        }
      }
    if ((s.style & kStyleUnderlined) && !FontEngineHasStyle(f)) {
      const int32_t d = f->height - f->baseline;
      const int32_t thick = std::max(1, d / 3);
      const int32_t startRow = d == 0 ? f->baseline : d == 1 ? f->baseline + 1 : f->baseline + thick;
      const int32_t rows = d <= 1 ? 1 : thick;
      for (int32_t y = startRow; y < startRow + rows && y < cov.height; y++)
        for (int32_t x = padLeft; x < padLeft + r.metrics.advance && x < cov.width; x++) cov.at(x, y) = 255;
    }
    if (s.style & kStyleEdge) {
      const int32_t e = s.edgeSize;
      Coverage edge;
      edge.width = cov.width + 2 * e;
      edge.height = cov.height + 2 * e;
      edge.data.assign(size_t(edge.width) * edge.height, 0);
      if (aa) {
        // Coverage summed over the square of offsets by running sums along
        // rows and then columns (32-bit sums), divided by 2e + 1.
        std::vector<uint32_t> rowSums(size_t(edge.width) * cov.height, 0);
        for (int32_t y = 0; y < cov.height; y++) {
          uint32_t sum = 0;
          for (int32_t x = 0; x < edge.width; x++) {
            const int32_t addX = x, dropX = x - 2 * e - 1;
            if (addX >= 0 && addX < cov.width) sum += cov.at(addX, y);
            if (dropX >= 0 && dropX < cov.width) sum -= cov.at(dropX, y);
            rowSums[size_t(y) * edge.width + x] = sum;
          }
        }
        for (int32_t x = 0; x < edge.width; x++) {
          uint32_t sum = 0;
          for (int32_t y = 0; y < edge.height; y++) {
            const int32_t addY = y, dropY = y - 2 * e - 1;
            if (addY >= 0 && addY < cov.height) sum += rowSums[size_t(addY) * edge.width + x];
            if (dropY >= 0 && dropY < cov.height) sum -= rowSums[size_t(dropY) * edge.width + x];
            edge.at(x, y) = uint8_t(std::min<uint32_t>(255, sum / uint32_t(2 * e + 1)));
          }
        }
      } else {
        // Dilation by the square, separably: rows, then columns.
        std::vector<uint8_t> wide(size_t(edge.width) * cov.height, 0);
        for (int32_t y = 0; y < cov.height; y++)
          for (int32_t x = 0; x < cov.width; x++)
            if (cov.at(x, y))
              for (int32_t k = 0; k <= 2 * e; k++) wide[size_t(y) * edge.width + x + k] = 255;
        for (int32_t y = 0; y < cov.height; y++)
          for (int32_t x = 0; x < edge.width; x++)
            if (wide[size_t(y) * edge.width + x])
              for (int32_t k = 0; k <= 2 * e; k++) edge.at(x, y + k) = 255;
      }
      if (s.style & kStyleShadow) {
        int32_t dx, dy;
        ShadowOffset(s.shadowDirection, s.shadowSize, &dx, &dy);
        paint(edge, px - e + dx, py - e + dy, s.shadowColour);
      }
      paint(edge, px - e, py - e, s.edgeColour);
    } else if (s.style & kStyleShadow) {
      int32_t dx, dy;
      ShadowOffset(s.shadowDirection, s.shadowSize, &dx, &dy);
      paint(cov, px + dx, py + dy, s.shadowColour);
    }
    if (colourFont) {
      for (int32_t y = 0; y < cov.height; y++)
        for (int32_t x = 0; x < cov.width; x++) {
          if (!cov.at(x, y)) continue;
          const int64_t tx = px + x, ty = py + y;
          if (tx < 0 || ty < 0 || tx >= out->width || ty >= out->height) continue;
          const bool glyph = ReadBitMapPixel(plane.get(), x, y) != 0;
          const uint32_t colour = glyph ? ReadBitMapPixel(colourPixels.get(), x, y) & 0xFFFFFF : s.fontColour & 0xFFFFFF;
          Coverage one;
          one.width = one.height = 1;
          one.data = {255};
          paint(one, tx, ty, colour | (s.fontColour & 0xFF000000u));
        }
    } else {
      paint(cov, px, py, s.fontColour);
    }
  }
  return 0;
}

vkErrorCode LayoutText(vkState* L, vkTextLayout* layout, bool plain, vkTextPicture* out, const vkTextWindow* window,
                       uint64_t weighed) {
  std::vector<vkTextRun> runs;
  layout->plain = plain;
  // The runs stay while the picture is drawn: weighed with it.
  vkErrorCode code = LayoutRuns(L, layout, plain, &runs, &weighed);
  vkFont* font = FontOf(L, layout->style);
  if (code == 0) code = EdgeDraw(runs, font, layout->wrapWidth, out, window, weighed);
  ScaleFont(font, 1.0, 1.0);
  return code;
}
