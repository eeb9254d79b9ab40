// Code-font strings: advances, alignment, clip and box, background,
// underline and strike-out, the glyph register, and the per-character
// glyph routes (GDI bitmaps through the cache, or text drawn into a DIB).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Library/Decomposer/Font/FONT_Core.h"
#include "Library/Decomposer/Font/GOC_Converter.h"
#include "Library/Decomposer/PageManager/PM_PageManager.h"
#include "rast/sys/IMG_Sys.h"

namespace {

// The converter's span block as the glyph cache and the page take it.
FONT_GlyphImage PackedImage(const GOC_ResultRecord& result, const GOC_BlockView& v) {
  FONT_GlyphImage image{};
  image.kind = FONT_GlyphPacked;
  image.packed = 1;
  image.xOffset = float(result.minX);
  image.yOffset = float(result.minY);
  image.rows = v.rows;
  image.width = v.width;
  image.rowEntries = v.spanRows;
  image.spanCount = v.spanTotal;
  image.rowCounts = reinterpret_cast<const uint16_t*>(v.rowCounts);
  image.spans = reinterpret_cast<const uint16_t*>(v.spans);
  return image;
}

constexpr double kTextPi = 3.1415926535;

struct Pt {
  double x, y;
};

// The angle constant is a little short of pi, so quarter turns leave
// cosines and sines a hair off 0 and 1; truncated pen positions would then
// slip a pixel.  Such values are taken as the whole numbers they stand for.
double Clean(double v) {
  const double r = std::round(v);
  return std::fabs(v - r) < 1e-9 ? r : v;
}

Pt Apply(const FONT_Matrix& m, Pt p) {
  return Pt{m.a * p.x + m.c * p.y + m.tx, m.b * p.x + m.d * p.y + m.ty};
}

// Splits the code bytes into characters; false at a terminating 0 byte.
bool NextChar(int32_t type, const uint8_t* code, int32_t size, int32_t* at, uint8_t* high,
              uint8_t* low) {
  if (*at >= size) return false;
  const uint8_t b = code[*at];
  bool stopsAtZero = type == 3 || type == 5 || type == 6 || type == 7 || type == 8;
  if (stopsAtZero && b == 0) return false;
  bool two = false;
  if (type == 2) two = true;
  else if (type == 3) two = (b >= 0x80 && b <= 0x9F) || b >= 0xE0;
  else if (type == 7) two = b > 0x80;
  else if (type == 5 || type == 6 || type == 8) two = (b & 0x80) != 0;
  if (two && *at + 1 < size) {
    *high = b;
    *low = code[*at + 1];
    *at += 2;
  } else {
    *high = 0;
    *low = b;
    *at += 1;
  }
  return true;
}

// stamp: the cache's generation when g's spans lie in the cache (they stay
// as they are while it does not change), else 0.  In line: a page's text
// draws every glyph here, and a call costs a good part of what it does.
[[gnu::always_inline]] inline int Draw(FONT_Core* core, const FONT_GlyphImage& g, double penX, double penY,
                                       uint64_t stamp) {
  // The casts truncate toward zero as trunc does; without trunc's own
  // rounding steps, which every glyph drawn paid four times.
  const int32_t x = int32_t(g.xOffset) + int32_t(penX);
  const int32_t y = int32_t(g.yOffset) + int32_t(penY);
  if (g.kind == FONT_GlyphPacked) {
    PM_GlyphRunRecord run{x, y, g.rows, g.width, 1, g.rows, g.spanCount, g.rowCounts,
                          reinterpret_cast<const int16_t*>(g.spans), stamp};
    return PM_PageManager_DrawGlyphBitmap(core->pageManager, &run) != 0;
  }
  PM_BitmapRecord bm{x, y, g.rows, g.width, 1, g.bitmap};
  return PM_PageManager_DrawBitmap(core->pageManager, &bm) != 0;
}

// A glyph the cache found.
int DrawHit(FONT_Core* core, const FONT_GlyphImage& hit, double penX, double penY) {
  return Draw(core, hit, penX, penY, FONT_GlyphCache_Generation(core->cache));
}

// A glyph just made: the cache's packed copy where it took one, else the
// maker's own image, whose memory goes back after the glyph.
int DrawMade(FONT_Core* core, const FONT_GlyphImage& stored, const FONT_GlyphImage& image, double penX,
             double penY) {
  if (stored.kind == FONT_GlyphPacked) return DrawHit(core, stored, penX, penY);
  return Draw(core, image, penX, penY, 0);
}

FONT_GlyphKey KeyOf(const FONT_Core* core, uint16_t code) {
  const IMG_LogFontRecord& f = core->logFont;
  return FONT_CodeFontKey(int32_t(std::trunc(core->totalAngle * 10)), f.lfWeight, core->gdiWidth,
                          core->gdiHeight, f.lfItalic, f.fontFlags, f.lfPitchAndFamily,
                          f.lfCharSet, code, f.lfFaceName, f.lfFaceNameSize);
}

int32_t Fixed(double v) { return int32_t(std::trunc(65536 * v)); }
gdifont::FIXED AsFixed(double v) {
  const int32_t f = Fixed(v);
  gdifont::FIXED out;
  out.fract = WORD(uint32_t(f) & 0xFFFF);
  out.value = int16_t(f >> 16);
  return out;
}

// Route A: GDI's bitmap under the string's rotation, kept in the cache.
int DrawCharBitmap(FONT_Core* core, uint8_t high, uint8_t low, const double rot[4], int32_t type,
                   double penX, double penY) {
  if (high == 0 && low == 0x20) return 0;
  const uint16_t code = uint16_t(high << 8 | low);
  const FONT_GlyphKey key = KeyOf(core, code);
  FONT_GlyphImage hit{};
  FONT_GlyphCache_Lookup(core->cache, &key, &hit);
  if (hit.kind != FONT_GlyphNone) {
    ++core->cacheHits;
    return DrawHit(core, hit, penX, penY);
  }
  const gdifont::MAT2 m{AsFixed(rot[0]), AsFixed(rot[1]), AsFixed(rot[2]), AsFixed(rot[3])};
  gdifont::GLYPHMETRICS gm{};
  auto get = type == 2 ? gdifont::GetGlyphOutlineW : gdifont::GetGlyphOutlineA;
  const DWORD size = get(core->memoryDc, code, gdifont::GGO_BITMAP, &gm, 0, nullptr, &m);
  if (size == gdifont::GDI_ERROR) return 1;
  if (size == 0) return 0;
  const std::size_t rounded = (std::size_t(size) + 3) / 4 * 4;
  auto* buffer = static_cast<uint8_t*>(IMG_Sys_Alloc(core->services, rounded));
  if (buffer == nullptr) return 1;
  std::memset(buffer, 0, rounded);
  if (get(core->memoryDc, code, gdifont::GGO_BITMAP, &gm, DWORD(rounded), buffer, &m) == gdifont::GDI_ERROR) {
    IMG_Sys_Free(core->services, buffer);
    return 1;
  }
  ++core->glyphsMade;
  FONT_GlyphImage image{};
  image.kind = FONT_GlyphBitmap;
  image.rows = uint16_t(gm.gmBlackBoxY);
  image.width = uint16_t((gm.gmBlackBoxX + 31) / 32 * 32);
  image.bytesPerRow = uint16_t(image.width / 8);
  image.xOffset = float(gm.gmptGlyphOrigin.x);
  image.yOffset = float(-gm.gmptGlyphOrigin.y);
  image.bitmap = buffer;
  FONT_GlyphImage stored{};
  FONT_GlyphCache_Insert(core->cache, &key, &image, &stored);
  const int failed = DrawMade(core, stored, image, penX, penY);
  IMG_Sys_Free(core->services, buffer);
  return failed;
}


// An outline as path codes (1 move, 2 line, 3 quadratic, 5 close, 6 end)
// with their points, read from GDI's native polygons.  The walk stays
// inside the buffer as well as inside each polygon's own size.
struct Outline {
  std::vector<uint8_t> codes;
  std::vector<Pt> points;
};

double FromFixed(const uint8_t* p) {
  uint16_t fract;
  int16_t value;
  std::memcpy(&fract, p, 2);
  std::memcpy(&value, p + 2, 2);
  return value + fract / 65536.0;
}

int ConvertNativeOutline(const uint8_t* buffer, std::size_t size, Outline* out) {
  std::size_t at = 0;
  while (at + sizeof(gdifont::TTPOLYGONHEADER) <= size) {
    gdifont::TTPOLYGONHEADER h;
    std::memcpy(&h, buffer + at, sizeof h);
    if (h.cb < sizeof h || h.cb > size - at) return 1;
    const std::size_t end = at + h.cb;
    out->codes.push_back(1);
    out->points.push_back(Pt{FromFixed(buffer + at + 8), FromFixed(buffer + at + 12)});
    std::size_t c = at + sizeof h;
    while (c + 4 <= end) {
      uint16_t type, count;
      std::memcpy(&type, buffer + c, 2);
      std::memcpy(&count, buffer + c + 2, 2);
      if (count == 0 || c + 4 + 8u * count > end) return 1;
      const uint8_t* q = buffer + c + 4;
      auto point = [&](int i) { return Pt{FromFixed(q + 8 * i), FromFixed(q + 8 * i + 4)}; };
      if (type == gdifont::TT_PRIM_LINE) {
        for (int i = 0; i < count; ++i) {
          out->codes.push_back(2);
          out->points.push_back(point(i));
        }
      } else if (type == gdifont::TT_PRIM_QSPLINE) {
        for (int i = 0; i + 1 < count; ++i) {
          const Pt ctl = point(i), next = point(i + 1);
          out->codes.push_back(3);
          out->points.push_back(ctl);
          out->points.push_back(i + 2 == count ? next : Pt{(ctl.x + next.x) / 2, (ctl.y + next.y) / 2});
        }
      } else {
        return 1;
      }
      c += 4 + 8u * count;
    }
    out->codes.push_back(5);
    at = end;
  }
  out->codes.push_back(6);
  return 0;
}

int32_t EmboldenAmount(double size, int32_t weight) {
  int32_t c;
  if (size > 29) c = int32_t(std::trunc((size - 29) / 6 + 7));
  else if (size > 25) c = 6;
  else if (size > 21) c = 5;
  else if (size > 15) c = 4;
  else if (size > 6.5) c = 2;
  else c = 1;
  const int32_t k = (weight - 4) * c;
  return k >= 0 && k <= 3 ? 1 : c * ((weight - 4) / 3);
}

// The outline scan-converted into spans; the block belongs to the
// converter's memory and is freed by the caller.
int RunConverter(FONT_Core* core, const Outline& o, uint32_t flags, int32_t weight,
                 GOC_ResultRecord* result, double pointSize, int32_t explicitAmount = -1) {
  std::memset(result, 0, sizeof *result);
  if (weight > 4 || (explicitAmount >= 0 && weight != 0)) flags = (flags & ~0xC0u) | 0xC0u;
  GOC_PointList* list = GOC_PointList_Create(core->converterMemory, uint32_t(3 * o.codes.size()));
  if (list == nullptr) return int(core->converterError = 8194);
  result->minX = result->minY = 1e300;
  result->maxX = result->maxY = -1e300;
  for (const Pt& p : o.points) {
    result->minX = std::min(result->minX, p.x);
    result->minY = std::min(result->minY, p.y);
    result->maxX = std::max(result->maxX, p.x);
    result->maxY = std::max(result->maxY, p.y);
  }
  std::size_t k = 0;
  uint8_t contour = 0;
  bool havePrevious = false;
  Pt previous{0, 0};
  auto add = [&](const Pt& p, uint8_t type) {
    GOC_Point g{};
    g.x = float(p.x);
    g.y = float(p.y);
    g.type = type;
    g.contour = contour;
    GOC_PointList_Append(list, g);
    previous = p;
    havePrevious = true;
  };
  for (uint8_t code : o.codes) {
    if (code == 1 || code == 2) {
      if (k >= o.points.size()) break;
      const Pt p = o.points[k++];
      if (code == 1 || !havePrevious || p.x != previous.x || p.y != previous.y) add(p, GOC_OnCurve);
    } else if (code == 3) {
      if (k + 1 >= o.points.size()) break;
      add(o.points[k], GOC_Control);
      add(o.points[k + 1], GOC_OnCurve);
      k += 2;
    } else if (code == 4) {
      // Two control points in a row make the converter's cubic piece.
      if (k + 2 >= o.points.size()) break;
      add(o.points[k], GOC_Control);
      add(o.points[k + 1], GOC_Control);
      add(o.points[k + 2], GOC_OnCurve);
      k += 3;
    } else if (code == 5) {
      ++contour;
      havePrevious = false;
    }
  }
  const int32_t mode = (flags & 0x7000) == 0x1000 ? ((flags & 0xF00) < 0x200 ? 1 : 2)
                                                  : ((flags & 0xF00) < 0x200 ? 3 : 4);
  GOC_Rasteriser* r =
      GOC_Rasteriser_Create(core->converterMemory, mode, core->resolutionX, core->resolutionY);
  uint32_t error = r == nullptr ? 2u : GOC_Rasteriser_Prepare(r, flags, core->converter, nullptr);
  if (error == 0) {
    if (explicitAmount >= 0 && weight != 0)
      GOC_Rasteriser_SetEmbolden(r, uint16_t(explicitAmount));
    else if (weight > 4)
      GOC_Rasteriser_SetEmbolden(r, uint16_t(EmboldenAmount(pointSize, weight)));
    error = GOC_Rasteriser_Convert(r, result, list);
  }
  if (r != nullptr) GOC_Rasteriser_Destroy(r);
  GOC_PointList_Destroy(list);
  core->converterError = error;
  return int(error);
}

// Route B: GDI's outline, turned and flipped here, scan-converted (and
// emboldened) by the converter, kept in the cache.
int DrawCharOutline(FONT_Core* core, uint8_t high, uint8_t low, const double rot[4], int32_t type,
                    double penX, double penY) {
  if (high == 0 && low == 0x20) return 0;
  const uint16_t code = uint16_t(high << 8 | low);
  const FONT_GlyphKey key = KeyOf(core, code);
  FONT_GlyphImage hit{};
  FONT_GlyphCache_Lookup(core->cache, &key, &hit);
  if (hit.kind != FONT_GlyphNone) {
    ++core->cacheHits;
    return DrawHit(core, hit, penX, penY);
  }
  const gdifont::MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  gdifont::GLYPHMETRICS gm{};
  auto get = type == 2 ? gdifont::GetGlyphOutlineW : gdifont::GetGlyphOutlineA;
  const DWORD size = get(core->memoryDc, code, gdifont::GGO_NATIVE, &gm, 0, nullptr, &identity);
  if (size == gdifont::GDI_ERROR) return 1;
  if (size == 0) return 0;
  const std::size_t rounded = (std::size_t(size) + 3) / 4 * 4;
  auto* buffer = static_cast<uint8_t*>(IMG_Sys_Alloc(core->services, rounded));
  if (buffer == nullptr) return 1;
  Outline o;
  int failed =
      get(core->memoryDc, code, gdifont::GGO_NATIVE, &gm, DWORD(rounded), buffer, &identity) == gdifont::GDI_ERROR ||
      ConvertNativeOutline(buffer, size, &o) != 0;
  IMG_Sys_Free(core->services, buffer);
  if (failed) return 1;
  ++core->glyphsMade;
  // GDI's outlines are y up: flip after the turn.
  for (Pt& p : o.points) {
    const Pt q{rot[0] * p.x + rot[2] * p.y, rot[1] * p.x + rot[3] * p.y};
    p = Pt{q.x, -q.y};
  }
  GOC_ResultRecord result{};
  if (RunConverter(core, o, 0x3156, core->logFont.lfWeight > 400 ? 7 : 0, &result,
                   core->pointSize) != 0)
    return 1;
  if (result.block == nullptr) return 1;
  const GOC_BlockView v = GOC_ReadBlock(result.block, true);
  FONT_GlyphImage image = PackedImage(result, v);
  failed = 0;
  if (v.rows != 0 && v.width != 0) {
    FONT_GlyphImage stored{};
    FONT_GlyphCache_Insert(core->cache, &key, &image, &stored);
    failed = DrawMade(core, stored, image, penX, penY);
  }
  GOC_Free(core->converterMemory, result.block);
  return failed;
}

// Route C: the character drawn by GDI into a DIB section, not cached.
int DrawCharByTextOut(FONT_Core* core, uint8_t high, uint8_t low, int32_t type, double penX,
                      double penY) {
  gdifont::TEXTMETRICA tm{};
  gdifont::GetTextMetricsA(core->memoryDc, &tm);
  const LONG cellHeight = tm.tmAscent + tm.tmDescent + tm.tmInternalLeading;
  LONG d = std::max<LONG>(tm.tmMaxCharWidth * (tm.tmItalic ? 2 : 1), cellHeight);
  double ox = 0, oy = 0;
  const double t = core->totalAngle;
  if (t == 0) {
  } else if (t == 90) {
    ox = d;
  } else if (t == 180) {
    ox = oy = d;
  } else if (t == 270) {
    oy = d;
  } else {
    d = std::max<LONG>(2 * cellHeight, 4 * tm.tmMaxCharWidth);
    ox = oy = d / 2;
  }
  if (d <= 0) return 0;
  const bool colour = t != 0 && core->systemClass >= 1 && core->systemClass <= 3;
  auto* info = static_cast<gdifont::BITMAPINFO*>(IMG_Sys_Alloc(core->services, sizeof(gdifont::BITMAPINFO)));
  if (info == nullptr) return 1;
  std::memset(info, 0, sizeof *info);
  info->bmiHeader = gdifont::BITMAPINFOHEADER{40, d, -d, 1, WORD(colour ? 24 : 1), gdifont::BI_RGB, 0, 0, 0, 2, 0};
  info->bmiColors[0] = gdifont::RGBQUAD{255, 255, 255, 0};
  info->bmiColors[1] = gdifont::RGBQUAD{0, 0, 0, 0};
  const LONG stride = colour ? (3 * d + 3) / 4 * 4 : ((d + 7) / 8 + 3) / 4 * 4;
  void* bits = nullptr;
  gdifont::HBITMAP dib = gdifont::CreateDIBSection(core->memoryDc, info, gdifont::DIB_RGB_COLORS, &bits, 0, 0);
  if (dib == nullptr || bits == nullptr) {
    if (dib != nullptr) gdifont::DeleteObject(dib);
    IMG_Sys_Free(core->services, info);
    return 1;
  }
  gdifont::HGDIOBJ old = gdifont::SelectObject(core->memoryDc, dib);
  std::memset(bits, colour ? 255 : 0, std::size_t(stride) * std::size_t(d));
  gdifont::SetTextColor(core->memoryDc, 0);
  if (type == 2) {
    const WCHAR ch = WCHAR(high << 8 | low);
    gdifont::TextOutW(core->memoryDc, int(ox), int(oy), &ch, 1);
  } else {
    const char bytes[2] = {char(high != 0 ? high : low), char(low)};
    gdifont::TextOutA(core->memoryDc, int(ox), int(oy), bytes, high != 0 ? 2 : 1);
  }
  int failed = 0;
  const auto* p = static_cast<const uint8_t*>(bits);
  if (!colour) {
    PM_BitmapRecord bm{int32_t(std::trunc(penX - ox)), int32_t(std::trunc(penY - oy)), d,
                       int32_t(8 * stride), 1, p};
    failed = PM_PageManager_DrawBitmap(core->pageManager, &bm) != 0;
  } else {
    for (LONG y = 0; y < d && !failed; ++y) {
      const uint8_t* row = p + std::size_t(y) * std::size_t(stride);
      LONG first = -1;
      for (LONG x = 0; x < d && !failed; ++x) {
        const uint8_t blue = row[3 * x];
        if (blue == 0 && first < 0) first = x;
        const bool end = first >= 0 && (blue == 255 || x == d - 1);
        if (end) {
          const LONG last = blue == 255 ? x - 1 : x;
          PM_HSpanRecord s{int32_t(std::trunc(penY + y - oy)), penX + first - ox, penX + last - ox};
          failed = PM_PageManager_ClipHSpan(core->pageManager, &s) != 0;
          first = -1;
        }
      }
    }
  }
  gdifont::SelectObject(core->memoryDc, old);
  gdifont::DeleteObject(dib);
  IMG_Sys_Free(core->services, info);
  return failed;
}

int Reopen(FONT_Core* core) {
  return PM_PageManager_StartObject(core->pageManager, core->paint.kind, core->paint.colour,
                                    core->paint.pattern, 12) != 0;
}

// Fills four device points, as a box when the text runs along an axis.
int FillQuad(FONT_Core* core, const Pt q[4]) {
  const double t = core->totalAngle;
  const double k = t / 90;
  if (std::fabs(k - std::round(k)) < 1e-7) {
    int32_t y0 = INT32_MAX, y1 = INT32_MIN;
    double x0 = 1e300, x1 = -1e300;
    for (int i = 0; i < 4; ++i) {
      const int32_t r = int32_t(std::trunc(q[i].y + 0.5));
      y0 = std::min(y0, r);
      y1 = std::max(y1, r);
      x0 = std::min(x0, std::trunc(q[i].x));
      x1 = std::max(x1, std::trunc(q[i].x));
    }
    if (y1 <= y0) return 0;
    PM_BoxRecord box{y0, y1 - 1, x0, x1};
    return PM_PageManager_FillBoxFloor(core->pageManager, &box) != 0;
  }
  struct Edge {
    double xTop, yTop, slope;
    int32_t r0, r1;
  };
  std::vector<Edge> edges;
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  for (int i = 0; i < 4; ++i) {
    Pt a = q[i], b = q[(i + 1) % 4];
    if (a.y > b.y) std::swap(a, b);
    const int32_t r0 = int32_t(std::trunc(a.y + 0.5)), r1 = int32_t(std::trunc(b.y + 0.5)) - 1;
    if (r1 < r0) continue;
    edges.push_back(Edge{a.x, a.y, (b.x - a.x) / (b.y - a.y), r0, r1});
    lo = std::min(lo, r0);
    hi = std::max(hi, r1);
  }
  for (int32_t r = lo; r <= hi; ++r) {
    std::vector<std::pair<double, double>> cross;
    for (const Edge& e : edges)
      if (r >= e.r0 && r <= e.r1) cross.emplace_back(e.xTop + e.slope * (r + 0.5 - e.yTop), e.slope);
    std::sort(cross.begin(), cross.end());
    for (std::size_t i = 0; i + 1 < cross.size(); i += 2) {
      PM_HSpanRecord s{r, cross[i].first, cross[i + 1].first};
      if (PM_PageManager_ClipHSpan(core->pageManager, &s) != 0) return 1;
    }
  }
  return 0;
}

// A solid fill in the background colour inside its own object.
int FillInBackground(FONT_Core* core, const IMG_TextRecord* text, const Pt q[4]) {
  if (PM_PageManager_EndObject(core->pageManager) != 0) return 1;
  const uint32_t colour = uint32_t(text->background[0]) << 24 |
                          uint32_t(text->background[1]) << 16 | uint32_t(text->background[2]) << 8;
  if (PM_PageManager_StartObject(core->pageManager, core->paint.kind, colour, core->paint.pattern,
                                 12) != 0)
    return 1;
  int failed = FillQuad(core, q);
  if (PM_PageManager_EndObject(core->pageManager) != 0) failed = 1;
  return Reopen(core) || failed;
}

}  // namespace

int FONT_Core_DrawText(FONT_Core* core, IMG_Point* position, const IMG_TextRecord* text,
                       int32_t flags, const IMG_TextBox* box) {
  if (core == nullptr || position == nullptr || text == nullptr || core->memoryDc == nullptr)
    return 1;
  if (text->pitchMode != 1 && text->pitchMode != 2) return 1;
  if (text->codeType < 1 || text->codeType > 8) return 1;
  if (text->pitchLength <= 0 || text->pitchData == nullptr || text->code == nullptr ||
      text->codeSize <= 0)
    return 1;
  // Wide text comes in whole code units.
  if (text->codeType == 2 && (text->codeSize & 1) != 0) return 1;
  const int32_t type = text->codeType;

  // The characters, never more than there are advances for.
  std::vector<std::pair<uint8_t, uint8_t>> chars;
  {
    int32_t at = 0;
    uint8_t h = 0, l = 0;
    while (NextChar(type, text->code, text->codeSize, &at, &h, &l)) chars.emplace_back(h, l);
    if (int32_t(chars.size()) > text->pitchLength) return 1;
  }
  const std::size_t n = chars.size();
  std::vector<int32_t> adv(n);
  {
    const double s = core->xScale;
    int32_t before = 0;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (text->pitchMode == 1) {
        adv[i] = int32_t(std::trunc(s * text->pitchData[i])) - before;
      } else {
        const int32_t prev = int32_t(std::trunc(s * sum));
        sum += text->pitchData[i];
        adv[i] = int32_t(std::trunc(s * sum)) - prev;
      }
      before += adv[i];
    }
  }
  gdifont::TEXTMETRICA tm{};
  gdifont::GetTextMetricsA(core->memoryDc, &tm);
  double width = 0;
  if (n > 0) {
    for (std::size_t i = 0; i + 1 < n; ++i) width += adv[i];
    gdifont::SIZE last{};
    if (type == 2) {
      const WCHAR ch = WCHAR(chars[n - 1].first << 8 | chars[n - 1].second);
      gdifont::GetTextExtentPoint32W(core->memoryDc, &ch, 1, &last);
    } else {
      const char bytes[2] = {char(chars[n - 1].first != 0 ? chars[n - 1].first : chars[n - 1].second),
                             char(chars[n - 1].second)};
      gdifont::GetTextExtentPoint32A(core->memoryDc, bytes, chars[n - 1].first != 0 ? 2 : 1, &last);
    }
    width += last.cx;
  }

  const double t = core->totalAngle * kTextPi / 180;
  const Pt u{Clean(std::cos(t)), Clean(std::sin(t))}, nrm{-u.y, u.x};
  const double W = width / core->xScale, A = tm.tmAscent / core->yScale,
               D = tm.tmDescent / core->yScale, H = tm.tmHeight / core->yScale;
  const int32_t align = text->alignment;
  const double h = (align & 0xC) == 8 ? 0.5 : (align & 0xC) == 12 ? 1.0 : 0.0;
  const double v = (align & 3) == 1 ? A : (align & 3) == 3 ? -D : 0.0;
  Pt origin{position->x, position->y};
  Pt end = origin;
  if (align != core->neutralAlignment) {
    origin = Pt{position->x - h * W * u.x + v * nrm.x, position->y - h * W * u.y + v * nrm.y};
    if ((align & 0x30) == 0x20) {
      if (h == 0) end = Pt{position->x + W * u.x, position->y + W * u.y};
      else if (h == 1) end = Pt{position->x - W * u.x, position->y - W * u.y};
    }
  }
  Pt textOutOrigin = origin;
  if (!core->outlines) {
    const double e = core->escapementAngle * kTextPi / 180;
    const Pt eu{Clean(std::cos(e)), Clean(std::sin(e))}, en{-eu.y, eu.x};
    const double tv = (align & 3) == 1 ? 0.0 : (align & 3) == 3 ? -H : -A;
    textOutOrigin = Pt{position->x - h * W * eu.x + tv * en.x, position->y - h * W * eu.y + tv * en.y};
  }

  bool clipped = false;
  auto finish = [&](int failed) {
    if (clipped) PM_PageManager_RestoreClip(core->pageManager);
    return failed;
  };
  if ((flags & 3) != 0 && box != nullptr) {
    const Pt c[4] = {Apply(core->matrix, {box->x0, box->y0}), Apply(core->matrix, {box->x0, box->y1}),
                     Apply(core->matrix, {box->x1, box->y1}), Apply(core->matrix, {box->x1, box->y0})};
    if (flags & 1) {
      double x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
      for (const Pt& p : c) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
      }
      PM_PixelBox pb{int32_t(std::trunc(y0)), int32_t(std::trunc(y1)), int32_t(std::trunc(x0)),
                     int32_t(std::trunc(x1))};
      int32_t status = 0, count = 0;
      PM_SpanTriple* spans = nullptr;
      if (PM_PageManager_ClipRectangle(core->pageManager, &pb, &status, &spans, &count) != 0) return 1;
      // The text is held to the box whatever the clip's shape: a box
      // answered as visible whole (perhaps reduced) or invisible becomes a
      // clip of its rows, or of none.
      std::vector<PM_SpanTriple> own;
      if (status == 1)
        for (int32_t row = pb.y0; row <= pb.y1; ++row)
          own.push_back(PM_SpanTriple{int16_t(row), int16_t(pb.x0), int16_t(pb.x1)});
      if (status != 2) {
        spans = own.empty() ? nullptr : own.data();
        count = int32_t(own.size());
      }
      {
        int failed = PM_PageManager_EndObject(core->pageManager) != 0 ||
                     PM_PageManager_SaveClip(core->pageManager) != 0;
        if (!failed) clipped = true;
        failed = failed || PM_PageManager_StartClip(core->pageManager, 0) != 0;
        for (int32_t i = 0; i < count && !failed && spans != nullptr; ++i) {
          PM_HSpanRecord s{spans[i].row, double(spans[i].x0), double(spans[i].x1)};
          failed = PM_PageManager_ClipHSpan(core->pageManager, &s) != 0;
        }
        failed = failed || PM_PageManager_EndClip(core->pageManager) != 0;
        if (status == 2 && spans != nullptr) IMG_Sys_Free(core->services, spans);
        failed = failed || Reopen(core);
        if (failed) return finish(1);
      }
    }
    if ((flags & 2) && FillInBackground(core, text, c)) return finish(1);
  }

  const Pt o = Apply(core->matrix, origin);
  const Pt o2 = Apply(core->matrix, textOutOrigin);
  auto at = [&](double along, double across) {
    return Pt{o.x + along * u.x + across * nrm.x, o.y + along * u.y + across * nrm.y};
  };
  if (text->backgroundMode == 2) {
    const Pt q[4] = {at(0, -tm.tmAscent), at(width, -tm.tmAscent), at(width, tm.tmDescent),
                     at(0, tm.tmDescent)};
    if (FillInBackground(core, text, q)) return finish(1);
  }
  const double T = tm.tmHeight / 20.0;
  auto bar = [&](double from, double to) -> int {
    if (T <= 1) {
      Pt a = at(0, from), b = at(width, from);
      if (a.y > b.y) std::swap(a, b);
      PM_LineRecord line{a.x, a.y, b.x, b.y};
      return PM_PageManager_DrawLine(core->pageManager, &line) != 0;
    }
    const Pt q[4] = {at(0, from), at(width, from), at(width, to), at(0, to)};
    return FillQuad(core, q);
  };
  if (core->logFont.lfUnderline == 1) {
    const int failed = T <= 1 ? bar(tm.tmDescent - 1, 0)
                              : bar(tm.tmDescent / 2.0 - T / 2, tm.tmDescent / 2.0 + T / 2);
    if (failed) return finish(1);
  }
  if (core->logFont.lfStrikeOut == 1) {
    const double s = tm.tmDescent - tm.tmAscent / 2.0;
    if (bar(s, s + T)) return finish(1);
  }
  if (core->recording) {
    const bool symbol = core->logFont.lfCharSet == 2;
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double e = s + adv[i];
      const Pt c[4] = {at(s, -tm.tmAscent), at(e, -tm.tmAscent), at(e, tm.tmDescent),
                       at(s, tm.tmDescent)};
      const double corners[8] = {c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y};
      const int32_t code = chars[i].first != 0 ? chars[i].first * 256 + chars[i].second
                                               : chars[i].second;
      if (FONT_Register_Add(core->fontRegister, symbol ? 4 : type, code, corners) != 0)
        return finish(1);
      s = e;
    }
  }
  const double r = (360 - core->totalAngle) * kTextPi / 180;
  const double cr = core->totalAngle == 0 ? 1 : Clean(std::cos(r)),
               sr = core->totalAngle == 0 ? 0 : Clean(std::sin(r));
  const double rot[4] = {cr, sr, -sr, cr};
  Pt pen = core->outlines ? o : o2;
  const IMG_LogFontRecord& f = core->logFont;
  const bool outlineRoute = ((f.fontFlags & 1) && f.lfWeight > 400) ||
                            (core->totalAngle != 0 && (f.fontFlags & 2) &&
                             (f.lfItalic == 1 || f.lfWidth != 0));
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t hi = chars[i].first, lo = chars[i].second;
    int failed;
    if (!core->outlines) failed = DrawCharByTextOut(core, hi, lo, type, pen.x, pen.y);
    else if (outlineRoute) failed = DrawCharOutline(core, hi, lo, rot, type, pen.x, pen.y);
    else failed = DrawCharBitmap(core, hi, lo, rot, type, pen.x, pen.y);
    if (failed) return finish(1);
    pen.x += adv[i] * cr;
    pen.y -= adv[i] * sr;
  }
  position->x = float(end.x);
  position->y = float(end.y);
  return finish(0);
}

// ---- data-font glyphs ----

namespace {

bool Identity(const double* m) { return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1; }

// The caller's outline record, checked against its own counts and the
// bytes it may hold, then scan-converted under the page's matrix.
int DataOutline(FONT_Core* core, const uint8_t* g, const double* m, GOC_ResultRecord* result,
                bool* empty) {
  float size;
  uint16_t n, codes;
  std::memcpy(&size, g + 8, 4);
  std::memcpy(&n, g + 12, 2);
  std::memcpy(&codes, g + 14, 2);
  *empty = codes == 0;
  if (*empty) return 0;
  if (!std::isfinite(size)) return 1;
  Outline o;
  const uint8_t* packed = g + 16 + 8u * n;
  std::size_t demand = 0;
  for (uint16_t i = 0; i < codes; ++i) {
    const uint8_t c = (i & 1) == 0 ? packed[i / 2] >> 4 : packed[i / 2] & 0xF;
    if (c < 1 || c > 6) return 1;
    demand += c == 1 || c == 2 ? 1 : c == 3 ? 2 : c == 4 ? 3 : 0;
    o.codes.push_back(c);
  }
  if (demand > n) return 1;
  for (uint16_t i = 0; i < n; ++i) {
    float x, y;
    std::memcpy(&x, g + 16 + 8 * i, 4);
    std::memcpy(&y, g + 20 + 8 * i, 4);
    if (!std::isfinite(x) || !std::isfinite(y)) return 1;
    o.points.push_back(Pt{m[0] * x + m[2] * y, m[1] * x + m[3] * y});
  }
  const double scale = std::max(std::hypot(m[0], m[1]), std::hypot(m[2], m[3]));
  if (scale < 1e-7) return 1;
  int32_t w = g[1];
  int32_t amount = -1;
  double p = size;
  if (w >= 9) {
    amount = w - 8;
    if (!Identity(m)) amount = int32_t(std::trunc(amount * scale));
    w -= 8;
  } else if (w >= 5 && !Identity(m)) {
    p = size * scale;
  }
  return RunConverter(core, o, 0x3156, w, result, p, amount) != 0;
}

bool BitmapPixel(const FONT_GlyphImage& g, uint32_t row, uint32_t col) {
  return (g.bitmap[std::size_t(row) * g.bytesPerRow + (col >> 3)] & (0x80u >> (col & 7))) != 0;
}

// A cleared bitmap of rows x width from the pool, described by *image.
uint8_t* BlankBitmap(IMG_Sys* services, uint32_t rows, uint32_t width, FONT_GlyphImage* image) {
  image->kind = FONT_GlyphBitmap;
  image->rows = uint16_t(rows);
  image->width = uint16_t(width);
  image->bytesPerRow = uint16_t((width + 7) / 8);
  const std::size_t bytes = std::size_t(rows) * image->bytesPerRow;
  auto* bits = static_cast<uint8_t*>(IMG_Sys_Alloc(services, bytes == 0 ? 1 : bytes));
  if (bits != nullptr) std::memset(bits, 0, bytes);
  image->bitmap = bits;
  return bits;
}

}  // namespace

int FONT_TransformBitmap(IMG_Sys* services, FONT_GlyphImage* out, const FONT_GlyphImage* in,
                         const FONT_Matrix& m) {
  *out = FONT_GlyphImage{};
  out->kind = FONT_GlyphNone;
  if (services == nullptr || in == nullptr || in->bitmap == nullptr || in->rows == 0 ||
      in->width == 0)
    return 1;
  double angle, sx, sy;
  if (FONT_DecomposeMatrixExact(m, &angle, &sx, &sy) != 0) return 1;
  const int quarter = angle == 0 ? 0 : angle == 90 ? 1 : angle == 180 ? 2 : angle == 270 ? 3 : -1;
  if (quarter < 0) return 1;
  // Quarter turns move pixels without resampling: new (r, c) from the old
  // pixel that the turn carries there.
  const uint32_t rows = in->rows, width = in->width;
  FONT_GlyphImage turned{};
  const bool swap = quarter % 2 == 1;
  uint8_t* turnedBits = BlankBitmap(services, swap ? width : rows, swap ? rows : width, &turned);
  if (turnedBits == nullptr) return 1;
  for (uint32_t r = 0; r < turned.rows; ++r)
    for (uint32_t c = 0; c < turned.width; ++c) {
      uint32_t sr = r, sc = c;
      if (quarter == 1) sr = rows - 1 - c, sc = r;
      else if (quarter == 2) sr = rows - 1 - r, sc = width - 1 - c;
      else if (quarter == 3) sr = c, sc = width - 1 - r;
      if (BitmapPixel(*in, sr, sc)) turnedBits[std::size_t(r) * turned.bytesPerRow + (c >> 3)] |=
          uint8_t(0x80u >> (c & 7));
    }
  const float xo = in->xOffset, yo = in->yOffset;
  switch (quarter) {
    case 1:
      turned.xOffset = -yo - float(rows);
      turned.yOffset = xo;
      break;
    case 2:
      turned.xOffset = -xo - float(width);
      turned.yOffset = -yo - float(rows);
      break;
    case 3:
      turned.xOffset = yo;
      turned.yOffset = -xo - float(width);
      break;
    default:
      turned.xOffset = xo;
      turned.yOffset = yo;
      break;
  }
  // After a quarter turn the page's x scale runs down the turned glyph.
  // A half turn keeps the axes where they were, so x scales across.
  const double kx = swap ? sy : sx, ky = swap ? sx : sy;
  if (kx == 1 && ky == 1) {
    *out = turned;
    return 0;
  }
  const double newWidth = std::trunc(kx * turned.width + 0.5);
  const double newRows = std::trunc(ky * turned.rows + 0.5);
  if (newWidth > 65535 || newRows > 65535) {
    IMG_Sys_Free(services, turnedBits);
    return 1;
  }
  FONT_GlyphImage scaled{};
  uint8_t* bits = BlankBitmap(services, uint32_t(newRows), uint32_t(newWidth), &scaled);
  if (bits == nullptr) {
    IMG_Sys_Free(services, turnedBits);
    return 1;
  }
  // Each pixel samples the source at its own centre, so whole scales
  // replicate pixels exactly and no edge row or column is lost; offsets
  // round half up on both sides of the pen, so glyphs left of or above it
  // land where the scaled glyph's geometry puts them.
  for (uint32_t j = 0; j < scaled.rows; ++j) {
    const double sr = std::trunc((j + 0.5) / ky);
    if (sr >= turned.rows) continue;
    for (uint32_t i = 0; i < scaled.width; ++i) {
      const double sc = std::trunc((i + 0.5) / kx);
      if (sc < turned.width && BitmapPixel(turned, uint32_t(sr), uint32_t(sc)))
        bits[std::size_t(j) * scaled.bytesPerRow + (i >> 3)] |= uint8_t(0x80u >> (i & 7));
    }
  }
  scaled.xOffset = float(std::floor(kx * turned.xOffset + 0.5));
  scaled.yOffset = float(std::floor(ky * turned.yOffset + 0.5));
  IMG_Sys_Free(services, turnedBits);
  *out = scaled;
  return 0;
}

namespace {

// The bytes of a data-font record that its drawing reads: the head with
// the outline's points and codes, or the bitmap's rows; 0 for a record
// that draws nothing or is refused, which the cache never holds.
std::size_t DataGlyphExtent(const uint8_t* g) {
  uint32_t present;
  std::memcpy(&present, g + 4, 4);
  if (present == 0 || g[2] != 0 || g[3] > 15) return 0;
  if (g[0] == 1) {
    uint16_t n, codes;
    std::memcpy(&n, g + 12, 2);
    std::memcpy(&codes, g + 14, 2);
    return codes == 0 ? 0 : 16 + 8 * std::size_t{n} + (std::size_t{codes} + 1) / 2;
  }
  if (g[0] != 2) return 0;
  uint16_t rows, width;
  std::memcpy(&rows, g + 16, 2);
  std::memcpy(&width, g + 18, 2);
  if (rows == 0 || width == 0 || g[20] != (width + 7) / 8) return 0;
  return 22 + std::size_t{rows} * g[20];
}

// A 64-bit digest of the record's bytes, a word at a time; the turn
// carries every bit of a word into the low bits the next product mixes.
uint64_t DataGlyphDigest(const uint8_t* g, std::size_t size) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  const auto step = [](uint64_t h, uint64_t word) { return ((h << 29 | h >> 35) ^ word) * kMul; };
  uint64_t h = size * kMul;
  std::size_t at = 0;
  for (; at + 32 <= size; at += 32) {
    uint64_t w[4];
    std::memcpy(w, g + at, 32);
    h = step(step(step(step(h, w[0]), w[1]), w[2]), w[3]);
  }
  for (; at + 8 <= size; at += 8) {
    uint64_t word;
    std::memcpy(&word, g + at, 8);
    h = step(h, word);
  }
  uint64_t last = 0;
  for (std::size_t k = 0; at + k < size; ++k) last |= uint64_t{g[at + k]} << (8 * k);
  h = step(h, last);
  return h ^ (h >> 32);
}

// A record is drawn at every place its glyph stands, and digesting it
// again each time cost more than the rest of the glyph's key and lookup
// together.  The memo keeps, per slot, the last record seen there and its
// digest; a record whose bytes equal the kept copy has the kept digest,
// wherever it lies.  Slots are picked by the record's address, which
// stays put while its caller keeps the font.  Beside them the slot keeps
// what the cache last found for the record, with the rest of the key it
// was found under and the cache's generation then: the same key in the
// same cache finds the same glyph.  A record that drew nothing (a space)
// is kept as blank the same way, with the matrix it was blank under: with
// no glyph put in the cache since, its key still finds none, and the
// record and matrix draw nothing again, so the look-up and the blank test
// are not made once a string for every space.
constexpr std::size_t kMemoSets = 256;  // of two slots: records whose addresses share a set
                                        // and stand by turns in a line do not put each other out
constexpr std::size_t kMemoLargest = 4096;  // larger records are digested each time
constexpr std::size_t kMemoKeyBytes = 24;   // the key's bytes before the digest

}  // namespace

struct FONT_DigestMemo {
  struct Slot {
    uint8_t* bytes;
    uint32_t size;
    uint32_t capacity;
    uint64_t digest;
    uint8_t key[kMemoKeyBytes];
    uint64_t generation;
    FONT_GlyphImage hit;  // kind none: nothing kept
    bool blank;           // the key and generation are a blank's, under blankMatrix
    double blankMatrix[4];
  } slots[kMemoSets][2];
  uint8_t lastUsed[kMemoSets];
};

void FONT_DigestMemo_Destroy(FONT_DigestMemo* memo) {
  if (memo == nullptr) return;
  for (auto& set : memo->slots)
    for (FONT_DigestMemo::Slot& s : set) std::free(s.bytes);
  std::free(memo);
}

namespace {

// The memo's slot holding the record and its digest; null when the
// record is not kept (too large, or no memory).
FONT_DigestMemo::Slot* MemoSlot(FONT_Core* core, const uint8_t* g, std::size_t size) {
  if (size > kMemoLargest) return nullptr;
  if (core->digestMemo == nullptr) {
    core->digestMemo = static_cast<FONT_DigestMemo*>(std::calloc(1, sizeof(FONT_DigestMemo)));
    if (core->digestMemo == nullptr) return nullptr;
  }
  const uint64_t at = reinterpret_cast<std::uintptr_t>(g);
  const std::size_t set = (at * 0x9E3779B97F4A7C15ull) >> 56;
  FONT_DigestMemo::Slot* pair = core->digestMemo->slots[set];
  uint8_t& last = core->digestMemo->lastUsed[set];
  const auto holds = [&](const FONT_DigestMemo::Slot& s) {
    return s.size == size && std::memcmp(s.bytes, g, size) == 0;
  };
  if (holds(pair[last])) return &pair[last];
  last ^= 1;
  FONT_DigestMemo::Slot& s = pair[last];
  if (holds(s)) return &s;
  if (s.capacity < size) {
    auto* grown = static_cast<uint8_t*>(std::malloc(size));
    if (grown == nullptr) return nullptr;
    std::free(s.bytes);
    s.bytes = grown;
    s.capacity = static_cast<uint32_t>(size);
  }
  std::memcpy(s.bytes, g, size);
  s.size = static_cast<uint32_t>(size);
  s.digest = DataGlyphDigest(g, size);
  s.hit.kind = FONT_GlyphNone;
  s.blank = false;
  return &s;
}

// Whether the record's memo slot holds what the cache finds for the key
// under the cache's generation now.
bool KeptHit(const FONT_DigestMemo::Slot* kept, const FONT_GlyphKey& key, uint64_t generation) {
  return kept != nullptr && kept->hit.kind != FONT_GlyphNone && kept->generation == generation &&
         std::memcmp(kept->key, key.bytes, kMemoKeyBytes) == 0;
}

// The cache's glyph for a data-font key the memo slot does not hold, kept
// in the slot; generation is the cache's now.
void LookUpDataGlyph(FONT_Core* core, FONT_DigestMemo::Slot* kept, const FONT_GlyphKey& key,
                     uint64_t generation, FONT_GlyphImage* hit) {
  FONT_GlyphCache_Lookup(core->cache, &key, hit);
  if (kept == nullptr || hit->kind == FONT_GlyphNone) return;
  std::memcpy(kept->key, key.bytes, kMemoKeyBytes);
  kept->generation = generation;
  kept->hit = *hit;
  kept->blank = false;
}

// The matrices' linear parts compared by value (not by bytes: a zero and a
// negative zero scale alike).
bool SameLinear(const double* a, const double* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

bool KeptBlank(const FONT_Core* core, const FONT_DigestMemo::Slot* kept, const FONT_GlyphKey& key,
               const double* m) {
  return kept != nullptr && kept->blank && kept->generation == FONT_GlyphCache_Generation(core->cache) &&
         std::memcmp(kept->key, key.bytes, kMemoKeyBytes) == 0 && SameLinear(kept->blankMatrix, m);
}

// Called where the cache holds nothing for the key and the record is
// known to draw nothing under the matrix.
void KeepBlankInMemo(const FONT_Core* core, FONT_DigestMemo::Slot* kept, const FONT_GlyphKey& key,
                     const double* m) {
  if (kept == nullptr) return;
  std::memcpy(kept->key, key.bytes, kMemoKeyBytes);
  kept->generation = FONT_GlyphCache_Generation(core->cache);
  kept->hit.kind = FONT_GlyphNone;
  kept->blank = true;
  std::memcpy(kept->blankMatrix, m, sizeof kept->blankMatrix);
}

bool SameBlank(const FONT_Core::Blank& b, const FONT_GlyphKey& key, const double* m) {
  return std::memcmp(b.key.bytes, key.bytes, sizeof key.bytes) == 0 && b.key.faceName == key.faceName &&
         SameLinear(b.m, m);
}

bool IsBlank(const FONT_Core* core, const FONT_GlyphKey& key, const double* m) {
  for (uint32_t i = 0; i < core->blankCount; ++i)
    if (SameBlank(core->blanks[i], key, m)) return true;
  return false;
}

void KeepBlank(FONT_Core* core, const FONT_GlyphKey& key, const double* m) {
  constexpr uint32_t kBlanks = sizeof core->blanks / sizeof core->blanks[0];
  FONT_Core::Blank& b = core->blanks[core->blankNext];
  b.key = key;
  std::memcpy(b.m, m, sizeof b.m);
  core->blankNext = (core->blankNext + 1) % kBlanks;
  core->blankCount = std::min(core->blankCount + 1, kBlanks);
}

}  // namespace

int FONT_DrawGlyphs(FONT_Processor* processor, intptr_t position, intptr_t glyph, intptr_t matrix) {
  FONT_Core* core = processor == nullptr ? nullptr : processor->core;
  const auto* pos = reinterpret_cast<const IMG_Point*>(position);
  const auto* ref = reinterpret_cast<const IMG_GlyphReference*>(glyph);
  const auto* m = reinterpret_cast<const double*>(matrix);
  if (core == nullptr || pos == nullptr || ref == nullptr || ref->data == nullptr || m == nullptr)
    return 1;
  const FONT_Matrix fm{m[0], m[1], m[2], m[3], m[4], m[5]};
  const Pt pen = Apply(fm, Pt{pos->x, pos->y});
  FONT_GlyphKey key{};
  {
    double* kept = core->keyMatrix;
    if (!SameLinear(kept, m)) {
      for (int i = 0; i < 4; ++i) {
        kept[i] = m[i];
        core->keyFixed[i] = Fixed(m[i]);
      }
    }
    const int32_t* f = core->keyFixed;
    std::memcpy(key.bytes, &ref->id, 4);
    std::memcpy(key.bytes + 4, &f[2], 4);
    const int32_t weight = static_cast<const uint8_t*>(ref->data)[1];
    std::memcpy(key.bytes + 8, &weight, 4);
    std::memcpy(key.bytes + 12, &f[0], 4);
    std::memcpy(key.bytes + 16, &f[1], 4);
    std::memcpy(key.bytes + 20, &f[3], 4);
  }
  // The caller's identifier need not tell two glyphs apart (the rendering
  // driver's keeps 16 bits of its font's number), so the key also holds the
  // record's own bytes: two records cached under one identifier are the
  // same glyph.
  const std::size_t extent = ref->id != 0 ? DataGlyphExtent(static_cast<const uint8_t*>(ref->data)) : 0;
  FONT_DigestMemo::Slot* kept = nullptr;
  if (extent != 0) {
    const auto* record = static_cast<const uint8_t*>(ref->data);
    kept = MemoSlot(core, record, extent);
    const uint64_t digest = kept != nullptr ? kept->digest : DataGlyphDigest(record, extent);
    const uint32_t size = static_cast<uint32_t>(extent);
    static_assert(kMemoKeyBytes == 24, "the digest follows the kept key bytes");
    std::memcpy(key.bytes + 24, &digest, 8);
    std::memcpy(key.bytes + 32, &size, 4);
    if (KeptBlank(core, kept, key, m)) return 0;
    // Nothing between the generation's reading and the drawing changes
    // the cache: the glyph is drawn under the generation read.
    const uint64_t generation = FONT_GlyphCache_Generation(core->cache);
    if (KeptHit(kept, key, generation)) {
      ++core->cacheHits;
      return Draw(core, kept->hit, pen.x, pen.y, generation);
    }
    FONT_GlyphImage hit{};
    LookUpDataGlyph(core, kept, key, generation, &hit);
    if (hit.kind != FONT_GlyphNone) {
      ++core->cacheHits;
      return DrawHit(core, hit, pen.x, pen.y);
    }
    if (IsBlank(core, key, m)) {
      KeepBlankInMemo(core, kept, key, m);
      return 0;
    }
  }
  const auto* g = static_cast<const uint8_t*>(ref->data);
  uint32_t present;
  std::memcpy(&present, g + 4, 4);
  if (present == 0) return 0;
  if (g[2] != 0 || g[3] > 15) return 1;
  if (g[0] == 1) {
    GOC_ResultRecord result{};
    bool empty = false;
    if (DataOutline(core, g, m, &result, &empty) != 0) {
      if (result.block != nullptr) GOC_Free(core->converterMemory, result.block);
      return 1;
    }
    if (empty || result.block == nullptr) {
      if (extent != 0) {
        KeepBlank(core, key, m);
        KeepBlankInMemo(core, kept, key, m);
      }
      return 0;
    }
    const GOC_BlockView v = GOC_ReadBlock(result.block, true);
    int failed = 0;
    if (v.rows == 0 || v.width == 0) {
      if (extent != 0) {
        KeepBlank(core, key, m);
        KeepBlankInMemo(core, kept, key, m);
      }
    } else {
      FONT_GlyphImage image = PackedImage(result, v);
      FONT_GlyphImage stored{};
      stored.kind = FONT_GlyphNone;  // a zeroed image would read as an empty packed one
      if (extent != 0) FONT_GlyphCache_Insert(core->cache, &key, &image, &stored);
      failed = DrawMade(core, stored, image, pen.x, pen.y);
    }
    GOC_Free(core->converterMemory, result.block);
    return failed;
  }
  if (g[0] != 2) return 1;
  float xo, yo;
  uint16_t rows, width;
  std::memcpy(&xo, g + 8, 4);
  std::memcpy(&yo, g + 12, 4);
  std::memcpy(&rows, g + 16, 2);
  std::memcpy(&width, g + 18, 2);
  const uint8_t bytesPerRow = g[20];
  if (!std::isfinite(xo) || !std::isfinite(yo)) return 1;
  if (rows == 0 || width == 0) return 0;
  if (bytesPerRow != (width + 7) / 8) return 1;
  FONT_GlyphImage image{};
  image.kind = FONT_GlyphBitmap;
  image.xOffset = xo;
  image.yOffset = yo;
  image.rows = rows;
  image.width = width;
  image.bytesPerRow = bytesPerRow;
  image.bitmap = g + 22;
  FONT_GlyphImage transformed{};
  if (!Identity(m)) {
    if (FONT_TransformBitmap(core->services, &transformed, &image, fm) != 0) return 1;
    image = transformed;
  }
  int failed = 0;
  if (image.rows != 0 && image.width != 0) {
    FONT_GlyphImage stored{};
    stored.kind = FONT_GlyphNone;
    if (extent != 0) FONT_GlyphCache_Insert(core->cache, &key, &image, &stored);
    failed = DrawMade(core, stored, image, pen.x, pen.y);
  }
  if (transformed.bitmap != nullptr)
    IMG_Sys_Free(core->services, const_cast<uint8_t*>(transformed.bitmap));
  return failed;
}
