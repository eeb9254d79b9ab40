// Engine fonts and strings over the GDI font stand-in (platform/gdifont):
// glyph bitmaps and outlines for FONTOBJ_cGetGlyphs, glyph positions for
// STROBJ, and the glyph sets of code pages.
#include <array>
#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/gdi/GdiEngineImpl.h"
#include "platform/gdifont/GdiFont.h"

namespace {

// An engine font's metrics with its name behind them, in one block.
struct GdiIfiBlock {
  IFIMETRICS ifi;
  char16_t name[gdifont::LF_FACESIZE];
};

constexpr gdifont::MAT2 kIdentityMat2{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// A logical font as the font layer realised it: its font and context,
// its metrics and the bytes of each glyph loaded from it.  The engine keeps
// a realisation after the last font object made from it goes, as it keeps
// its font cache: a document that makes its fonts again for every page
// then matches, opens and renders each face and glyph once, not per page.
struct GdiRealisation {
  struct Glyph {
    bool made = false;
    gdifont::GLYPHMETRICS metrics{};
    std::vector<uint8_t> bytes;
  };
  gdifont::HFONT font = nullptr;
  gdifont::HDC dc = nullptr;
  gdifont::TEXTMETRICA tm{};
  std::mutex lock;  // guards glyphs
  std::map<std::pair<HGLYPH, UINT>, Glyph> glyphs;
  GdiRealisation() = default;
  GdiRealisation(const GdiRealisation&) = delete;
  GdiRealisation& operator=(const GdiRealisation&) = delete;
  ~GdiRealisation() {
    if (dc != nullptr) gdifont::DeleteDC(dc);
    if (font != nullptr) gdifont::DeleteObject(font);
  }
};

// The realisations kept, the most recent first.
class GdiRealisations {
 public:
  GdiRealisations() {
    // The font layer's FreeType library is made with its stock font; made
    // here first, it is done only after every realisation kept here.
    if (gdifont::HDC probe = gdifont::CreateCompatibleDC(nullptr)) gdifont::DeleteDC(probe);
  }
  std::shared_ptr<GdiRealisation> Get(const gdifont::LOGFONTW& lf) {
    std::string key;
    for (size_t i = 0; i < gdifont::LF_FACESIZE && lf.lfFaceName[i] != 0; ++i) {
      key += static_cast<char>(lf.lfFaceName[i] & 0xFF);
      key += static_cast<char>(lf.lfFaceName[i] >> 8);
    }
    // Every field the font layer matches or renders by, so that no two
    // logical fonts share a realisation they would draw apart.
    for (const long v : {long(lf.lfHeight), long(lf.lfWidth), long(lf.lfEscapement), long(lf.lfOrientation),
                         long(lf.lfWeight), long(lf.lfItalic), long(lf.lfUnderline), long(lf.lfStrikeOut),
                         long(lf.lfCharSet), long(lf.lfOutPrecision), long(lf.lfClipPrecision), long(lf.lfQuality),
                         long(lf.lfPitchAndFamily)})
      key += ' ' + std::to_string(v);
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->first != key) continue;
      kept_.splice(kept_.begin(), kept_, it);
      return kept_.front().second;
    }
    auto r = std::make_shared<GdiRealisation>();
    r->font = gdifont::CreateFontIndirectW(&lf);
    if (r->font == nullptr) return nullptr;
    r->dc = gdifont::CreateCompatibleDC(nullptr);
    if (r->dc == nullptr) return nullptr;
    gdifont::SelectObject(r->dc, r->font);
    gdifont::GetTextMetricsA(r->dc, &r->tm);
    kept_.emplace_front(key, r);
    if (kept_.size() > kKept) kept_.pop_back();
    return r;
  }

 private:
  // Enough for the faces, sizes and styles of a long document.
  static constexpr size_t kKept = 16;
  std::mutex lock_;
  std::list<std::pair<std::string, std::shared_ptr<GdiRealisation>>> kept_;
};

GdiRealisations& Realisations() {
  static GdiRealisations realisations;
  return realisations;
}

// A glyph's bytes from its realisation, loaded on first use; they stay
// in place for as long as the realisation lives.
const std::vector<uint8_t>* RealisedGlyph(GdiRealisation* r, HGLYPH g, UINT format,
                                          gdifont::GLYPHMETRICS* metrics) {
  if (r == nullptr) return nullptr;
  std::lock_guard<std::mutex> hold(r->lock);
  GdiRealisation::Glyph& glyph = r->glyphs[{g, format}];
  if (!glyph.made) {
    if (!gdifont::GetGlyphData(r->dc, g, format, &glyph.metrics, &kIdentityMat2, &glyph.bytes)) {
      r->glyphs.erase({g, format});
      return nullptr;
    }
    glyph.made = true;
  }
  *metrics = glyph.metrics;
  return &glyph.bytes;
}

struct GdiFontRec {
  FONTOBJ pub{};
  std::shared_ptr<GdiRealisation> real;
  GdiIfiBlock ifi{};
  XFORMOBJ* xform = nullptr;
  GDI_Device* device = nullptr;  // a device font's device
  // By glyph; looked up for every character of every string made.
  std::unordered_map<HGLYPH, std::vector<uint64_t>> bits;  // GLYPHBITS blocks, 8-byte aligned
  std::unordered_map<HGLYPH, PATHOBJ*> paths;
  std::unordered_map<HGLYPH, LONG> advances;
  // The same for the first glyphs, where most text lies, by index: entries
  // are never taken out of the maps, and a block moves only when the glyph
  // is given again (GDI_SetFontGlyph), which drops its entry here.
  static constexpr HGLYPH kNear = 256;
  std::array<GLYPHBITS*, kNear> nearBits{};
  std::array<LONG, kNear> nearAdvances{};
  std::array<bool, kNear> nearAdvanceKnown{};
};

struct GdiStringRec {
  STROBJ pub{};
  GdiFontRec* font = nullptr;
  std::u16string text;
  std::vector<GLYPHPOS> positions;
  std::vector<GLYPHDEF> defs;
  size_t next = 0;
};

GdiFontRec* FontOf(FONTOBJ* f) { return reinterpret_cast<GdiFontRec*>(f); }

// Glyph positions handed out per STROBJ_bEnum call.
constexpr size_t kStringBatch = 16;

double FixedValue(gdifont::FIXED f) { return f.value + f.fract / 65536.0; }

ULONG NextFontUniq() {
  static ULONG uniq = 0;
  return ++uniq;
}

GLYPHBITS* MadeGlyphBits(GdiFontRec* f, HGLYPH g) {
  auto it = f->bits.find(g);
  if (it != f->bits.end()) return reinterpret_cast<GLYPHBITS*>(it->second.data());
  gdifont::GLYPHMETRICS gm{};
  const std::vector<uint8_t>* data = RealisedGlyph(f->real.get(), g, gdifont::GGO_BITMAP, &gm);
  if (data == nullptr) return nullptr;
  const std::vector<uint8_t>& raw = *data;
  const size_t need = raw.size();
  const LONG w = static_cast<LONG>(gm.gmBlackBoxX), h = static_cast<LONG>(gm.gmBlackBoxY);
  const size_t srcRow = ((static_cast<size_t>(w) + 31) / 32) * 4, dstRow = (static_cast<size_t>(w) + 7) / 8;
  const size_t bytes = offsetof(GLYPHBITS, aj) + dstRow * static_cast<size_t>(h) + 1;
  std::vector<uint64_t> block((bytes + 7) / 8, 0);
  auto* gb = reinterpret_cast<GLYPHBITS*>(block.data());
  gb->ptlOrigin = POINTL{gm.gmptGlyphOrigin.x, -gm.gmptGlyphOrigin.y};
  gb->sizlBitmap = SIZEL{w, h};
  if (need != 0)
    for (LONG y = 0; y < h; ++y) std::memcpy(gb->aj + dstRow * y, raw.data() + srcRow * y, dstRow);
  f->advances[g] = gm.gmCellIncX;
  auto& kept = f->bits[g];
  kept = std::move(block);
  return reinterpret_cast<GLYPHBITS*>(kept.data());
}

GLYPHBITS* GlyphBits(GdiFontRec* f, HGLYPH g) {
  if (g >= GdiFontRec::kNear) return MadeGlyphBits(f, g);
  if (f->nearBits[g] == nullptr) f->nearBits[g] = MadeGlyphBits(f, g);
  return f->nearBits[g];
}

POINTFIX OutlinePoint(const gdifont::POINTFX& p) {
  // Outlines come y upwards; device paths run y downwards.
  return POINTFIX{static_cast<FIX>(FixedValue(p.x) * 16.0), static_cast<FIX>(-FixedValue(p.y) * 16.0)};
}

PATHOBJ* GlyphPath(GdiFontRec* f, HGLYPH g) {
  auto it = f->paths.find(g);
  if (it != f->paths.end()) return it->second;
  gdifont::GLYPHMETRICS gm{};
  const std::vector<uint8_t>* data = RealisedGlyph(f->real.get(), g, gdifont::GGO_NATIVE, &gm);
  if (data == nullptr) return nullptr;
  const std::vector<uint8_t>& raw = *data;
  const size_t need = raw.size();
  PATHOBJ* path = EngCreatePath();
  size_t at = 0;
  while (at + sizeof(gdifont::TTPOLYGONHEADER) <= need) {
    gdifont::TTPOLYGONHEADER head;
    std::memcpy(&head, raw.data() + at, sizeof head);
    if (head.cb < sizeof head || at + head.cb > need) break;
    POINTFIX current = OutlinePoint(head.pfxStart);
    PATHOBJ_bMoveTo(path, current);
    size_t c = at + sizeof head;
    while (c + 4 <= at + head.cb) {
      WORD type, count;
      std::memcpy(&type, raw.data() + c, 2);
      std::memcpy(&count, raw.data() + c + 2, 2);
      const size_t pointsAt = c + 4;
      if (pointsAt + size_t{count} * sizeof(gdifont::POINTFX) > at + head.cb) break;
      std::vector<gdifont::POINTFX> pts(count);
      std::memcpy(pts.data(), raw.data() + pointsAt, size_t{count} * sizeof(gdifont::POINTFX));
      if (type == gdifont::TT_PRIM_LINE) {
        for (const gdifont::POINTFX& p : pts) {
          current = OutlinePoint(p);
          PATHOBJ_bPolyLineTo(path, &current, 1);
        }
      } else if (type == gdifont::TT_PRIM_QSPLINE) {
        // Off-curve points with implied on-curve midpoints; each quadratic
        // piece becomes the cubic with the same curve.
        for (size_t i = 0; i + 1 < pts.size(); ++i) {
          const POINTFIX ctrl = OutlinePoint(pts[i]);
          POINTFIX end = OutlinePoint(pts[i + 1]);
          if (i + 2 < pts.size()) end = POINTFIX{(ctrl.x + end.x) / 2, (ctrl.y + end.y) / 2};
          const POINTFIX cubic[3] = {
              {current.x + 2 * (ctrl.x - current.x) / 3, current.y + 2 * (ctrl.y - current.y) / 3},
              {end.x + 2 * (ctrl.x - end.x) / 3, end.y + 2 * (ctrl.y - end.y) / 3}, end};
          PATHOBJ_bPolyBezierTo(path, cubic, 3);
          current = end;
        }
      } else if (type == gdifont::TT_PRIM_CSPLINE) {
        for (size_t i = 0; i + 3 <= pts.size(); i += 3) {
          const POINTFIX cubic[3] = {OutlinePoint(pts[i]), OutlinePoint(pts[i + 1]), OutlinePoint(pts[i + 2])};
          PATHOBJ_bPolyBezierTo(path, cubic, 3);
          current = cubic[2];
        }
      }
      c = pointsAt + size_t{count} * sizeof(gdifont::POINTFX);
    }
    PATHOBJ_bCloseFigure(path);
    at += head.cb;
  }
  f->paths[g] = path;
  return path;
}

// A device font's advance is the driver's width (28.4), to whole pixels.
LONG DeviceAdvance(GdiFontRec* f, HGLYPH g) {
  auto query = reinterpret_cast<PFN_DrvQueryAdvanceWidths>(GDI_DriverFunction(f->device, INDEX_DrvQueryAdvanceWidths));
  uint16_t width = 0;
  if (query == nullptr || !query(f->device->pdev, &f->pub, QAW_GETWIDTHS, &g, &width, 1)) return 0;
  return (static_cast<LONG>(width) + 8) >> 4;
}

LONG MadeAdvance(GdiFontRec* f, HGLYPH g) {
  auto it = f->advances.find(g);
  if (it != f->advances.end()) return it->second;
  if (f->device != nullptr) return f->advances[g] = DeviceAdvance(f, g);
  return GlyphBits(f, g) != nullptr ? f->advances[g] : 0;
}

LONG Advance(GdiFontRec* f, HGLYPH g) {
  if (g >= GdiFontRec::kNear) return MadeAdvance(f, g);
  if (!f->nearAdvanceKnown[g]) {
    const LONG advance = MadeAdvance(f, g);
    // A glyph that could not be made is asked for again, as by the map.
    if (f->advances.count(g) == 0) return advance;
    f->nearAdvances[g] = advance;
    f->nearAdvanceKnown[g] = true;
  }
  return f->nearAdvances[g];
}

}  // namespace

FONTOBJ* GDI_CreateFont(const char16_t* face, LONG emHeight, BOOL bold, BOOL italic) {
  gdifont::LOGFONTW lf{};
  lf.lfHeight = -std::max<LONG>(emHeight, 1);
  lf.lfWeight = bold ? 700 : 400;
  lf.lfItalic = italic ? 1 : 0;
  const size_t n = face == nullptr ? 0 : std::min<size_t>(CP_WideLength(face), gdifont::LF_FACESIZE - 1);
  std::copy(face, face + n, lf.lfFaceName);
  std::shared_ptr<GdiRealisation> real = Realisations().Get(lf);
  if (real == nullptr) return nullptr;
  auto* f = new GdiFontRec;
  f->real = std::move(real);
  f->pub.iUniq = NextFontUniq();
  f->pub.flFontType = FO_TYPE_TRUETYPE;
  f->pub.sizLogResPpi = SIZEL{96, 96};
  const gdifont::TEXTMETRICA& tm = f->real->tm;
  f->pub.cxMax = static_cast<ULONG>(tm.tmMaxCharWidth);
  IFIMETRICS& ifi = f->ifi.ifi;
  ifi.cjThis = sizeof(GdiIfiBlock);
  ifi.fwdUnitsPerEm = static_cast<int16_t>(std::max<LONG>(emHeight, 1));
  ifi.fwdWinAscender = static_cast<int16_t>(tm.tmAscent);
  ifi.fwdWinDescender = static_cast<int16_t>(tm.tmDescent);
  ifi.fwdAveCharWidth = static_cast<int16_t>(tm.tmAveCharWidth);
  ifi.fwdMaxCharInc = static_cast<int16_t>(tm.tmMaxCharWidth);
  ifi.fsSelection = static_cast<uint16_t>((bold ? FM_SEL_BOLD : 0) | (italic ? FM_SEL_ITALIC : 0));
  std::copy(face, face + n, f->ifi.name);
  ifi.dpwszFamilyName = ifi.dpwszFaceName = offsetof(GdiIfiBlock, name);
  ifi.dpwszStyleName = ifi.dpwszUniqueName = offsetof(GdiIfiBlock, name) + static_cast<PTRDIFF>(n * 2);
  // The outline units are device pixels already: notional to device is the identity.
  f->xform = GDI_CreateXform(XFORML{1, 0, 0, 1, 0, 0});
  return &f->pub;
}

FONTOBJ* GDI_CreateDeviceFont(HDEV device, ULONG face, const XFORML& notionalToDevice) {
  if (device == nullptr) return nullptr;
  auto* f = new GdiFontRec;
  f->device = device;
  f->pub.iUniq = NextFontUniq();
  f->pub.iFace = face;
  f->pub.flFontType = FO_TYPE_DEVICE;
  f->xform = GDI_CreateXform(notionalToDevice);
  return &f->pub;
}

void GDI_DeleteFont(FONTOBJ* font) {
  if (font == nullptr) return;
  GdiFontRec* f = FontOf(font);
  for (auto& p : f->paths) EngDeletePath(p.second);
  GDI_DeleteXform(f->xform);
  delete f;
}

ULONG FONTOBJ_cGetGlyphs(FONTOBJ* font, ULONG mode, ULONG count, HGLYPH* glyphs, void** out) {
  if (font == nullptr || glyphs == nullptr || out == nullptr || count != 1) return 0;
  GdiFontRec* f = FontOf(font);
  void* v = nullptr;
  // The engine has no glyphs of a device font: its driver draws them.
  if (f->device == nullptr && mode == FO_GLYPHBITS) v = GlyphBits(f, glyphs[0]);
  else if (f->device == nullptr && mode == FO_PATHOBJ) v = GlyphPath(f, glyphs[0]);
  *out = v;
  return v == nullptr ? 0 : 1;
}

BOOL GDI_SetFontGlyph(FONTOBJ* font, HGLYPH glyph, PATHOBJ* path, const GLYPHBITS* bits) {
  if (font == nullptr || FontOf(font)->device != nullptr) return 0;
  GdiFontRec* f = FontOf(font);
  if (path != nullptr) {
    auto it = f->paths.find(glyph);
    if (it != f->paths.end() && it->second != path) EngDeletePath(it->second);
    f->paths[glyph] = path;
  }
  if (bits != nullptr) {
    const LONG w = std::max<LONG>(bits->sizlBitmap.cx, 0), h = std::max<LONG>(bits->sizlBitmap.cy, 0);
    const size_t rows = (static_cast<size_t>(w) + 7) / 8 * static_cast<size_t>(h);
    std::vector<uint64_t> block((offsetof(GLYPHBITS, aj) + rows + 1 + 7) / 8, 0);
    std::memcpy(block.data(), bits, offsetof(GLYPHBITS, aj) + rows);
    f->bits[glyph] = std::move(block);
    if (glyph < GdiFontRec::kNear) f->nearBits[glyph] = nullptr;
  }
  return 1;
}

XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* font) { return font == nullptr ? nullptr : FontOf(font)->xform; }

IFIMETRICS* FONTOBJ_pifi(FONTOBJ* font) {
  if (font == nullptr) return nullptr;
  GdiFontRec* f = FontOf(font);
  if (f->device == nullptr) return &f->ifi.ifi;
  auto query = reinterpret_cast<PFN_DrvQueryFont>(GDI_DriverFunction(f->device, INDEX_DrvQueryFont));
  ULONG_PTR id = 0;
  return query == nullptr ? nullptr : query(f->device->pdev, font->iFile, font->iFace, &id);
}

STROBJ* GDI_CreateString(FONTOBJ* font, const char16_t* text, ULONG length, POINTL origin) {
  if (font == nullptr || (text == nullptr && length != 0)) return nullptr;
  GdiFontRec* f = FontOf(font);
  auto* s = new GdiStringRec;
  s->font = f;
  s->text.assign(text, length);
  s->positions.resize(length);
  s->defs.resize(length);
  LONG x = origin.x;
  LONG commonAdvance = -1;
  RECTL box{origin.x, origin.y, origin.x, origin.y};
  for (ULONG i = 0; i < length; ++i) {
    const HGLYPH g = text[i];
    s->positions[i].hg = g;
    s->positions[i].pgdf = &s->defs[i];
    s->positions[i].ptl = POINTL{x, origin.y};
    const LONG adv = Advance(f, g);
    commonAdvance = commonAdvance == -1 || commonAdvance == adv ? adv : -2;
    if (const GLYPHBITS* gb = f->device != nullptr ? nullptr : GlyphBits(f, g)) {
      box.left = std::min(box.left, x + gb->ptlOrigin.x);
      box.top = std::min(box.top, origin.y + gb->ptlOrigin.y);
      box.right = std::max(box.right, x + gb->ptlOrigin.x + gb->sizlBitmap.cx);
      box.bottom = std::max(box.bottom, origin.y + gb->ptlOrigin.y + gb->sizlBitmap.cy);
    }
    x += adv;
  }
  s->pub.cGlyphs = length;
  // The glyphs run along the baseline from left to right.
  s->pub.flAccel = SO_HORIZONTAL;
  s->pub.ulCharInc = commonAdvance > 0 ? static_cast<ULONG>(commonAdvance) : 0;
  s->pub.rclBkGround = box;
  s->pub.pgp = s->positions.data();
  s->pub.pwszOrg = s->text.data();
  return &s->pub;
}

void GDI_DeleteString(STROBJ* str) { delete reinterpret_cast<GdiStringRec*>(str); }

void STROBJ_vEnumStart(STROBJ* str) {
  if (str != nullptr) reinterpret_cast<GdiStringRec*>(str)->next = 0;
}

BOOL STROBJ_bEnum(STROBJ* str, ULONG* count, GLYPHPOS** positions) {
  if (str == nullptr || count == nullptr || positions == nullptr) return 0;
  auto* s = reinterpret_cast<GdiStringRec*>(str);
  const size_t n = std::min(kStringBatch, s->positions.size() - s->next);
  for (size_t i = s->next; i < s->next + n; ++i)
    s->defs[i].pgb = s->font->device != nullptr ? nullptr : GlyphBits(s->font, s->positions[i].hg);
  *count = static_cast<ULONG>(n);
  *positions = s->positions.data() + s->next;
  s->next += n;
  return s->next < s->positions.size() ? 1 : 0;
}

FD_GLYPHSET* EngComputeGlyphSet(int codePage, int first, int count) {
  if (codePage == static_cast<int>(CP_ACP)) codePage = static_cast<int>(GetACP());
  if (count <= 0 || first < 0 || first + count > 256 || !IsValidCodePage(static_cast<UINT>(codePage)))
    return nullptr;
  std::vector<std::pair<char16_t, HGLYPH>> map;
  for (int b = first; b < first + count; ++b) {
    if (IsDBCSLeadByteEx(static_cast<UINT>(codePage), static_cast<BYTE>(b))) continue;
    const char byte = static_cast<char>(b);
    char16_t wc = 0;
    if (MultiByteToWideChar(static_cast<UINT>(codePage), 0, &byte, 1, &wc, 1) == 1)
      map.emplace_back(wc, static_cast<HGLYPH>(b));
  }
  std::sort(map.begin(), map.end());
  map.erase(std::unique(map.begin(), map.end(),
                        [](const auto& a, const auto& b) { return a.first == b.first; }),
            map.end());
  std::vector<std::pair<size_t, size_t>> runs;  // first index, length
  for (size_t i = 0; i < map.size(); ++i) {
    if (!runs.empty() && map[i].first == map[i - 1].first + 1) ++runs.back().second;
    else runs.emplace_back(i, 1);
  }
  const size_t head = offsetof(FD_GLYPHSET, awcrun) + std::max<size_t>(runs.size(), 1) * sizeof(WCRUN);
  const size_t bytes = head + map.size() * sizeof(HGLYPH);
  auto* set = static_cast<FD_GLYPHSET*>(EngAllocMem(FL_ZERO_MEMORY, static_cast<ULONG>(bytes), 0));
  if (set == nullptr) return nullptr;
  set->cjThis = static_cast<ULONG>(bytes);
  set->cGlyphsSupported = static_cast<ULONG>(map.size());
  set->cRuns = static_cast<ULONG>(runs.size());
  auto* handles = reinterpret_cast<HGLYPH*>(reinterpret_cast<uint8_t*>(set) + head);
  for (size_t i = 0; i < map.size(); ++i) handles[i] = map[i].second;
  for (size_t r = 0; r < runs.size(); ++r) {
    set->awcrun[r].wcLow = map[runs[r].first].first;
    set->awcrun[r].cGlyphs = static_cast<uint16_t>(runs[r].second);
    set->awcrun[r].phg = handles + runs[r].first;
  }
  return set;
}
