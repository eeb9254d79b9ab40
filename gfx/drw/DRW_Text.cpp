// Text output: the order of a text call (pending images, page, clip, opaque
// rectangle, glyphs, extra rectangles), the text colour, the glyph runs and
// their positions, and the two glyph records: the outline record built from
// the engine's glyph path and the bitmap record built from its glyph bits.
#include "gfx/drw/DRW_Text.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>

#include "gfx/cmx/CMX_Analysis.h"
#include "gfx/cmx/CMX_Later.h"
#include "gfx/ddi/DDI_Entry.h"
#include "gfx/drw/DRW_Brush.h"
#include "gfx/drw/DRW_Clip.h"
#include "gfx/drw/DRW_Later.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/fnt/DRW_IntHypot.h"
#include "gfx/pdev/PDEV_Record.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/sys/SYS_Text.h"

namespace {

// The resolution of glyph sizes and emboldening (dots per inch).
constexpr DDMID kTextResolution = 20;
// The resource module's string that tunes the emboldening.
constexpr UINT kTextBoldString = 18;
// 28.4 units per point at one dot per inch: 16 units a pixel, 72 points an
// inch.
constexpr float kTextFixToPoints = 72.0f / 16.0f;
constexpr uint32_t kTextMaxCount = 0xFFFF;
// The colour conversion's image format and depth of one blue, green, red
// triple.
constexpr int kTextTripleFormat = 4;
constexpr int kTextTripleDepth = 24;

// The two faces whose simulated bold goes out as bitmaps.
constexpr char16_t kTextFangSong[] = u"\u4eff\u5b8b_GB2312";
constexpr char16_t kTextKaiTi[] = u"\u6977\u4f53_GB2312";

size_t TextRoundUp4(size_t n) { return (n + 3) & ~size_t{3}; }

void TextPut16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
void TextPut32(uint8_t* at, uint32_t v) {
  TextPut16(at, v);
  TextPut16(at + 2, v >> 16);
}
void TextPutReal(uint8_t* at, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  TextPut32(at, bits);
}

std::unique_ptr<uint8_t[]> TextBuffer(size_t bytes) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes == 0 ? 1 : bytes]);
}

// A name of the font's metrics, without the leading '@' of a vertical
// face, equal to want; the name must end inside the metrics block.
bool TextNameIs(const IFIMETRICS* ifi, PTRDIFF dp, const char16_t* want) {
  if (dp <= 0 || static_cast<size_t>(dp) >= ifi->cjThis) return false;
  const size_t room = (ifi->cjThis - static_cast<size_t>(dp)) / sizeof(char16_t);
  const char16_t* name = GDI_IfiText(ifi, dp);
  size_t i = 0;
  if (room > 0 && name[0] == u'@') ++i;
  for (size_t k = 0;; ++i, ++k) {
    if (i >= room) return false;
    if (name[i] != want[k]) return false;
    if (want[k] == 0) return true;
  }
}

// b: string 18 as a decimal number, 0 when it is missing or is not one.
int32_t TextBoldTuning() {
  char16_t text[32] = {};
  const int n = sys_LoadString(kTextBoldString, text, 32);
  int i = 0;
  while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int64_t v = 0;
  int digits = 0;
  for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
    v = v * 10 + (text[i] - u'0');
    if (v > INT32_MAX) return 0;
  }
  while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
  if (digits == 0 || i != n) return 0;
  return static_cast<int32_t>(negative ? -v : v);
}

// Walks a glyph path in the engine's records as the outline record's path
// codes: a subpath's first point is a move, Bezier points come in threes
// (else false), other points are lines, an ended and closed subpath
// closes, and the glyph ends.
template <typename Sink>
bool TextWalkPath(PATHOBJ* path, Sink& sink) {
  PATHOBJ_vEnumStart(path);
  BOOL more;
  do {
    PATHDATA pd{};
    more = PATHOBJ_bEnum(path, &pd);
    const POINTFIX* p = pd.pptfx;
    uint64_t n = pd.count;
    if (n != 0 && p == nullptr) return false;
    if ((pd.flags & PD_BEGINSUBPATH) != 0) {
      if (n == 0) return false;
      if (!sink.Code(kDrwGlyphMove, p, 1)) return false;
      ++p;
      --n;
    }
    if ((pd.flags & PD_BEZIERS) != 0) {
      if (n % 3 != 0) return false;
      for (uint64_t i = 0; i < n; i += 3)
        if (!sink.Code(kDrwGlyphBezier, p + i, 3)) return false;
    } else {
      for (uint64_t i = 0; i < n; ++i)
        if (!sink.Code(kDrwGlyphLine, p + i, 1)) return false;
    }
    if ((pd.flags & (PD_ENDSUBPATH | PD_CLOSEFIGURE)) == (PD_ENDSUBPATH | PD_CLOSEFIGURE) &&
        !sink.Code(kDrwGlyphClose, nullptr, 0))
      return false;
  } while (more != 0);
  return sink.Code(kDrwGlyphEnd, nullptr, 0);
}

struct TextCounter {
  uint64_t points = 0, codes = 0;
  bool Code(uint8_t, const POINTFIX*, uint32_t n) {
    points += n;
    ++codes;
    return true;
  }
};

// The points and packed codes of the record (drw_GlyphPathPoints), written
// into a record made for the counts; a path that yields more the second
// time is refused.
struct TextPathPoints {
  uint8_t* points;
  uint8_t* codes;
  uint32_t pointRoom, codeRoom;
  uint32_t pointsDone = 0, codesDone = 0;
  bool Code(uint8_t code, const POINTFIX* p, uint32_t n) {
    if (codesDone >= codeRoom || n > pointRoom - pointsDone) return false;
    for (uint32_t i = 0; i < n; ++i, ++pointsDone) {
      // Device pixels relative to the glyph origin.
      TextPutReal(points + size_t{8} * pointsDone, static_cast<float>(p[i].x) / 16.0f);
      TextPutReal(points + size_t{8} * pointsDone + 4, static_cast<float>(p[i].y) / 16.0f);
    }
    codes[codesDone / 2] |= static_cast<uint8_t>((codesDone & 1) == 0 ? code << 4 : code);
    ++codesDone;
    return true;
  }
};

// What every outline record of one call shares, taken at its first glyph.
struct TextFontFacts {
  bool known = false;
  float points = 0;
  uint8_t bold = 0;
  uint8_t italic = 0;
};

bool TextLearnFont(GFXPDEV* pdev, FONTOBJ* font, TextFontFacts* facts) {
  if (facts->known) return true;
  if (drw_FontPointSize(pdev, font, &facts->points) != 0) return false;
  if ((font->flFontType & FO_SIM_BOLD) != 0 && drw_BoldAmount(pdev, font, &facts->bold) != 0) return false;
  facts->italic = (font->flFontType & FO_SIM_ITALIC) != 0 ? 1 : 0;
  facts->known = true;
  return true;
}

}  // namespace

// The outline records a document has built, by font realisation, glyph and
// the facts a record holds: a page draws its letters many times over, a
// document its pages, and a glyph's record is the same wherever it is
// drawn.  A font the engine gives no number keeps its records for one call
// only.  The records are bounded: past kTextOutlineBytes they are all let
// go before the next is kept.
struct DRWOUTLINES {
  struct Key {
    ULONG font;
    HGLYPH glyph;
    uint32_t points;  // the em's bits
    uint8_t bold;
    uint8_t italic;
    bool operator==(const Key& o) const {
      return font == o.font && glyph == o.glyph && points == o.points && bold == o.bold && italic == o.italic;
    }
  };
  struct Hash {
    size_t operator()(const Key& k) const {
      uint64_t h = (uint64_t{k.font} << 32 | k.glyph) * 0x9E3779B97F4A7C15ull;
      h ^= (uint64_t{k.points} << 16 | uint64_t{k.bold} << 8 | k.italic) * 0xC2B2AE3D27D4EB4Full;
      return static_cast<size_t>(h ^ (h >> 29));
    }
  };
  std::unordered_map<Key, std::unique_ptr<uint8_t[]>, Hash> records;
  size_t bytes = 0;
  // The record found or made last for each low byte of the glyph: a
  // string's glyphs share font, size and style, so this is the map's
  // answer for most of them without the hash.  Emptied with the map.
  struct Near {
    Key key;
    const uint8_t* record;
  };
  std::array<Near, 256> near{};
  const uint8_t* Find(const Key& key) {
    Near& n = near[key.glyph & 0xFF];
    if (n.record != nullptr && n.key == key) return n.record;
    const auto known = records.find(key);
    if (known == records.end()) return nullptr;
    n = Near{key, known->second.get()};
    return n.record;
  }
};

void drw_FreeOutlineRecords(DRWOUTLINES* outlines) { delete outlines; }

namespace {

constexpr size_t kTextOutlineBytes = size_t{8} << 20;

// One glyph as its outline record, drawn at (x, y); the record is kept in
// made for later places of the glyph.
bool drw_OutlineGlyph(GFXPDEV* pdev, FONTOBJ* font, HGLYPH glyph, TextFontFacts* facts, float x, float y,
                      int32_t tag, DRWOUTLINES* made) {
  // A record holds the font's facts, so they are known before a kept one
  // is looked for; a call whose facts cannot be had fails at its first
  // glyph either way.
  if (!TextLearnFont(pdev, font, facts)) return false;
  uint32_t pointBits;
  std::memcpy(&pointBits, &facts->points, sizeof pointBits);
  const DRWOUTLINES::Key key{font->iUniq, glyph, pointBits, facts->bold, facts->italic};
  if (const uint8_t* known = made->Find(key)) return drw_DrawDataFont(pdev->drawState, x, y, tag, known) == 0;
  void* got = nullptr;
  if (FONTOBJ_cGetGlyphs(font, FO_PATHOBJ, 1, &glyph, &got) != 1 || got == nullptr) return false;
  auto* path = static_cast<PATHOBJ*>(got);
  TextCounter count;
  if (!TextWalkPath(path, count)) return false;
  // The counts have 16 bits, and the end code counts too.
  if (count.points > kTextMaxCount || count.codes > kTextMaxCount) return false;
  const size_t codeBytes = (count.codes + 1) / 2;
  const size_t size = TextRoundUp4(kDrwGlyphOutlineHead + 8 * count.points + codeBytes);
  std::unique_ptr<uint8_t[]> record = TextBuffer(size);
  if (record == nullptr) return false;
  uint8_t* r = record.get();
  std::memset(r, 0, size);
  r[0] = kDrwGlyphOutline;
  r[1] = facts->bold;
  r[3] = facts->italic;
  TextPut32(r + 4, static_cast<uint32_t>(size));
  TextPutReal(r + 8, facts->points);
  TextPut16(r + 12, static_cast<uint32_t>(count.points));
  TextPut16(r + 14, static_cast<uint32_t>(count.codes));
  TextPathPoints fill{r + kDrwGlyphOutlineHead, r + kDrwGlyphOutlineHead + 8 * count.points,
                      static_cast<uint32_t>(count.points), static_cast<uint32_t>(count.codes)};
  if (!TextWalkPath(path, fill) || fill.pointsDone != count.points || fill.codesDone != count.codes) return false;
  if (made->bytes + size > kTextOutlineBytes) {
    made->records.clear();
    made->near = {};
    made->bytes = 0;
  }
  try {
    made->records.emplace(key, std::move(record));
  } catch (const std::bad_alloc&) {
    return false;  // as when the record itself finds no memory
  }
  made->bytes += size;
  return drw_DrawDataFont(pdev->drawState, x, y, tag, r) == 0;
}

// One glyph as its bitmap record, drawn at (x, y).
bool drw_BitmapGlyph(GFXPDEV* pdev, FONTOBJ* font, HGLYPH glyph, float x, float y) {
  void* got = nullptr;
  if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &glyph, &got) != 1 || got == nullptr) return false;
  const auto* bits = static_cast<const GLYPHBITS*>(got);
  const size_t size = drw_BuildBitmapGlyph(bits, nullptr, 0);
  if (size == 0) return false;
  std::unique_ptr<uint8_t[]> record = TextBuffer(size);
  if (record == nullptr || drw_BuildBitmapGlyph(bits, record.get(), size) != size) return false;
  return drw_DrawDataFont(pdev->drawState, x, y, 0, record.get()) == 0;
}

// The glyph runs of the string: its glyph array as one run, else the
// engine's runs; f(glyphs, count) for each, FALSE as soon as f fails.
template <typename F>
bool TextEachRun(STROBJ* str, F f) {
  if (str->pgp != nullptr) return f(str->pgp, str->cGlyphs);
  STROBJ_vEnumStart(str);
  BOOL more;
  do {
    ULONG n = 0;
    GLYPHPOS* glyphs = nullptr;
    more = STROBJ_bEnum(str, &n, &glyphs);
    if (n != 0 && (glyphs == nullptr || !f(glyphs, n))) return false;
  } while (more != 0);
  return true;
}

// Where glyph i of a run goes: with a fixed increment, stepped from the
// run's first glyph along the string's direction; otherwise its own place.
void TextGlyphPlace(const STROBJ* str, const GLYPHPOS* run, ULONG i, float* fx, float* fy) {
  int64_t x = run[i].ptl.x, y = run[i].ptl.y;
  if (str->ulCharInc != 0) {
    const int64_t step = int64_t{i} * str->ulCharInc * ((str->flAccel & SO_REVERSED) != 0 ? -1 : 1);
    if ((str->flAccel & SO_HORIZONTAL) != 0) {
      x = run[0].ptl.x + step;
      y = run[0].ptl.y;
    } else if ((str->flAccel & SO_VERTICAL) != 0) {
      x = run[0].ptl.x;
      y = run[0].ptl.y + step;
    }
  }
  *fx = static_cast<float>(x);
  *fy = static_cast<float>(y);
}

// The outline route over one run whose first character is the string's
// character first: each glyph's path as its outline record, tagged with
// the font and the character.
bool drw_OutlineGlyphs(GFXPDEV* pdev, STROBJ* str, FONTOBJ* font, const GLYPHPOS* run, ULONG n, ULONG first,
                       TextFontFacts* facts, DRWOUTLINES* made) {
  const uint32_t uniq = static_cast<uint32_t>(font->iUniq) << 16;
  for (ULONG i = 0; i < n; ++i) {
    float x, y;
    TextGlyphPlace(str, run, i, &x, &y);
    // The characters run alongside the glyphs; a run beyond them has none.
    const ULONG at = first + i;
    const uint32_t code = str->pwszOrg != nullptr && at < str->cGlyphs ? str->pwszOrg[at] : 0;
    if (!drw_OutlineGlyph(pdev, font, run[i].hg, facts, x, y, static_cast<int32_t>(uniq | code), made)) return false;
  }
  return true;
}

// The bitmap route over one run: each glyph's bits as its bitmap record,
// untagged.
bool drw_BitmapGlyphs(GFXPDEV* pdev, STROBJ* str, FONTOBJ* font, const GLYPHPOS* run, ULONG n) {
  for (ULONG i = 0; i < n; ++i) {
    float x, y;
    TextGlyphPlace(str, run, i, &x, &y);
    if (!drw_BitmapGlyph(pdev, font, run[i].hg, x, y)) return false;
  }
  return true;
}

// One blue, green, red colour through the colour detection and conversion
// of graphics: 1 for three bytes, 2 for one grey byte, 0 on failure.
int drw_ConvertOneColor(GFXPDEV* pdev, const uint8_t raw[3], uint8_t out[3]) {
  return drw_ConvertColors(pdev, raw, 1, 1, out);
}

// The text colour on the fill target: the foreground ROP2, and the
// brush's solid colour (black for a pattern) converted, or in the page
// mode unconverted or as the screen pattern.
bool drw_TextColor(GFXPDEV* pdev, BRUSHOBJ* fore, MIX mix) {
  DRAWSTATE* ds = pdev->drawState;
  if (drw_SetRopMode(ds, kDrwRopKindRop2, static_cast<int32_t>(mix & 0xFF)) != 0) return false;
  const uint32_t colour = fore->iSolidColor == 0xFFFFFFFFu ? 0 : fore->iSolidColor;
  // The surface's colours are blue, green, red in memory.
  const uint8_t raw[3] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                          static_cast<uint8_t>(colour >> 16)};
  if (doc_InPageMode(pdev) == 0) {
    uint8_t converted[3];
    const int r = drw_ConvertOneColor(pdev, raw, converted);
    if (r == 0) return false;
    return drw_SetSolidColor(ds, kDrwTargetFill, r == 1 ? kDrwColourRgb : kDrwColourGrey, converted) == 0;
  }
  if (cmx_DetectImageColour(static_cast<uint32_t*>(pdev->greyCell), nullptr, pdev, raw, 1, 1, nullptr, 0,
                            kTextTripleFormat, kTextTripleDepth) < 0)
    return false;
  if (doc_PageModeScreen(pdev) != 0) {
    const uint8_t swapped[3] = {raw[2], raw[1], raw[0]};
    return drw_SetScreenPattern(ds, kDrwTargetFill, swapped) == 0;
  }
  return drw_SetSolidColor(ds, kDrwTargetFill, kDrwColourRgb, raw) == 0;
}

RECTL TextNormalised(const RECTL& r) {
  RECTL n = r;
  if (n.left > n.right) std::swap(n.left, n.right);
  if (n.top > n.bottom) std::swap(n.top, n.bottom);
  return n;
}

bool drw_TextOpaqueRect(GFXPDEV* pdev, const RECTL* rect, BRUSHOBJ* brush, POINTL* origin, MIX mix) {
  const ROP4 rop = drw_MixToRop4(mix);
  if (drw_RealizeBrushPattern(pdev, kDrwTargetFill, origin, brush, &rop) == 0) return false;
  if (drw_SetFillMode(pdev->drawState, kDrwFillAlternate) != 0) return false;
  const RECTL r = TextNormalised(*rect);
  return drw_SetDrawMode(pdev->drawState, kDrwDrawFill) == 0 && drw_DrawRectangle(pdev->drawState, &r) == 0;
}

// The extra rectangles up to the one whose four values are 0.
bool drw_TextExtraRects(GFXPDEV* pdev, const RECTL* rects, BRUSHOBJ* fore, POINTL* origin, MIX mix) {
  const ROP4 rop = drw_MixToRop4(mix);
  if (drw_RealizeBrushPattern(pdev, kDrwTargetFill, origin, fore, &rop) == 0) return false;
  if (drw_SetFillMode(pdev->drawState, kDrwFillAlternate) != 0) return false;
  for (const RECTL* r = rects; r->left != 0 || r->top != 0 || r->right != 0 || r->bottom != 0; ++r) {
    const RECTL n = TextNormalised(*r);
    if (drw_DrawRectangle(pdev->drawState, &n) != 0) return false;
  }
  return true;
}

}  // namespace

int drw_FontPointSize(GFXPDEV* pdev, FONTOBJ* font, float* points) {
  if (pdev == nullptr || font == nullptr || points == nullptr) return -1;
  const IFIMETRICS* ifi = FONTOBJ_pifi(font);
  XFORMOBJ* xform = FONTOBJ_pxoGetXform(font);
  if (ifi == nullptr || xform == nullptr) return -1;
  // A resolution of 0 would make every size infinite.
  const int32_t resolution = pdev_GetSettingShort(pdev, kTextResolution);
  if (resolution <= 0) return -1;
  POINTL em{0, ifi->fwdUnitsPerEm};
  POINTFIX device{};
  if (XFORMOBJ_bApplyXform(xform, XF_LTOFX, 1, &em, &device) == 0) return -1;
  *points = static_cast<float>(drw_IntHypot(device.x, device.y)) / static_cast<float>(resolution) * kTextFixToPoints;
  return 0;
}

uint8_t drw_BoldValue(int32_t resolution, float points, int32_t osClass, int32_t b) {
  double g = 0;
  if (osClass == kDrwOsNt4 || osClass == kDrwOs2000) g = b != 0 ? 360 : 485;
  else if (osClass == kDrwOsLater && b != 0) g = 640;
  // Later systems embolden only when the resource module asks for it;
  // classes outside the three have no divisor at all.
  if (g == 0) return 0;
  const double f = resolution * (static_cast<double>(points) * 100.0) * 0.0016666667;
  // Above 2900 the amount grows slowly, and never past 247, which leaves
  // room in the byte for the 8 that marks an explicit amount.
  const double m = f > 2900 ? std::fmin((f - 2900) * 0.0016666667 + 2900 / g, 247) : f / g + 0.5;
  if (!(m >= 1)) return 0;
  return static_cast<uint8_t>(static_cast<uint8_t>(m) + 8);
}

int drw_BoldAmount(GFXPDEV* pdev, FONTOBJ* font, uint8_t* value) {
  float points = 0;
  if (value == nullptr || drw_FontPointSize(pdev, font, &points) != 0) return -1;
  const int32_t osClass = pdev->drawState != nullptr ? pdev->drawState->osClass : 0;
  *value = drw_BoldValue(pdev_GetSettingShort(pdev, kTextResolution), points, osClass, TextBoldTuning());
  return 0;
}

bool drw_UseGlyphBitmaps(FONTOBJ* font) {
  if (font == nullptr || (font->flFontType & FO_SIM_BOLD) == 0 || sys_IsVistaOrLater() == 0) return false;
  const IFIMETRICS* ifi = FONTOBJ_pifi(font);
  if (ifi == nullptr) return false;
  for (const char16_t* face : {kTextFangSong, kTextKaiTi})
    if (TextNameIs(ifi, ifi->dpwszFamilyName, face) && TextNameIs(ifi, ifi->dpwszFaceName, face)) return true;
  return false;
}

size_t drw_BuildBitmapGlyph(const GLYPHBITS* bits, uint8_t* out, size_t room) {
  if (bits == nullptr) return 0;
  const LONG width = bits->sizlBitmap.cx, rows = bits->sizlBitmap.cy;
  if (width < 0 || rows < 0 || width > kDrwMaxGlyphWidth || rows > static_cast<LONG>(kTextMaxCount)) return 0;
  const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
  const size_t data = rowBytes * static_cast<size_t>(rows);
  const size_t size = TextRoundUp4(kDrwGlyphBitmapHead + data);
  if (out == nullptr) return size;
  if (room < size) return 0;
  std::memset(out, 0, kDrwGlyphBitmapHead);
  out[0] = kDrwGlyphBitmap;
  TextPut32(out + 4, static_cast<uint32_t>(size));
  TextPutReal(out + 8, static_cast<float>(bits->ptlOrigin.x));
  TextPutReal(out + 12, static_cast<float>(bits->ptlOrigin.y));
  TextPut16(out + 16, static_cast<uint32_t>(rows));
  TextPut16(out + 18, static_cast<uint32_t>(width));
  out[20] = static_cast<uint8_t>(rowBytes);
  out[21] = 1;
  if (data != 0) std::memcpy(out + kDrwGlyphBitmapHead, bits->aj, data);
  std::memset(out + kDrwGlyphBitmapHead + data, kDrwGlyphPadding, size - kDrwGlyphBitmapHead - data);
  return size;
}

BOOL drw_EnumGlyphRuns(GFXPDEV* pdev, STROBJ* str, FONTOBJ* font, BRUSHOBJ* fore, MIX mix) {
  if (pdev == nullptr || pdev->drawState == nullptr || str == nullptr || font == nullptr || fore == nullptr)
    return FALSE_;
  const bool bitmaps = drw_UseGlyphBitmaps(font);
  if (drw_SetDrawMode(pdev->drawState, kDrwDrawFill) != 0 || !drw_TextColor(pdev, fore, mix)) return FALSE_;
  TextFontFacts facts;
  std::optional<DRWOUTLINES> once;
  DRWOUTLINES* made = nullptr;
  if (!bitmaps && font->iUniq != 0) {
    DRAWSTATE* ds = pdev->drawState;
    if (ds->outlines == nullptr) ds->outlines = new (std::nothrow) DRWOUTLINES;
    made = ds->outlines;
  }
  if (made == nullptr) made = &once.emplace();
  ULONG first = 0;  // the string's character of the run's first glyph
  const bool ok = TextEachRun(str, [&](GLYPHPOS* run, ULONG n) {
    const bool drawn = bitmaps ? drw_BitmapGlyphs(pdev, str, font, run, n)
                               : drw_OutlineGlyphs(pdev, str, font, run, n, first, &facts, made);
    first += n;
    return drawn;
  });
  return ok ? TRUE_ : FALSE_;
}

BOOL ddi_TextOut(SURFOBJ* surface, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaqueRect,
                 BRUSHOBJ* fore, BRUSHOBJ* opaque, POINTL* brushOrigin, MIX mix) {
  if (surface == nullptr || str == nullptr || font == nullptr || fore == nullptr) return FALSE_;
  auto* pdev = static_cast<GFXPDEV*>(surface->dhpdev);
  if (!pdev_IsValid(pdev) || (pdev->stateFlags & kPdevDocumentError) != 0) return FALSE_;
  // A fax that is only sent prints no text.
  if (pdev->fax.faxJob != 0 && pdev->fax.faxSendOnly == 1) return TRUE_;
  // Images waiting for the colour pass go first; when they cannot go out
  // they are lost, and the text must not pretend the page came out whole.
  if (drw_FlushPending(pdev, 1) != 0) return FALSE_;
  if (doc_DrawingSuppressed(pdev) != 0) return TRUE_;
  if (doc_EnsurePage(pdev) != 0 || pdev->drawState == nullptr) return FALSE_;
  if (doc_PageModeUnclipped(pdev) == 0 && drw_EmitClipOnly(pdev, doc_InPageMode(pdev) != 0 ? nullptr : clip, nullptr) == 0)
    return FALSE_;
  if (opaqueRect != nullptr && !drw_TextOpaqueRect(pdev, opaqueRect, opaque, brushOrigin, mix)) return FALSE_;
  if (drw_EnumGlyphRuns(pdev, str, font, fore, mix) == 0) return FALSE_;
  if (extra != nullptr && !drw_TextExtraRects(pdev, extra, fore, brushOrigin, mix)) return FALSE_;
  return TRUE_;
}

ULONG ddi_GetGlyphMode(DHPDEV, FONTOBJ*) { return FO_GLYPHBITS; }
