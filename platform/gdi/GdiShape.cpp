// Polygons and ellipses: their coverage as rows of pixels, painted by the
// drawing calls' span painter with the context's brush and pen.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/GdiPrinter.h"
#include "platform/lasterror/LastError.h"

using gdi_objects::Span;

namespace {

// A span clipped to the columns [left, right); nothing when it is empty.
void AddSpan(std::vector<Span>* spans, int y, long from, long to, const RECT& clip) {
  from = std::max<long>(from, clip.left);
  to = std::min<long>(to, clip.right);
  if (to > from) spans->push_back(Span{int(from), y, int(to - from)});
}

// The first pixel whose centre is at or right of x.
long FirstCentreFrom(double x) { return long(std::ceil(x - 0.5)); }

// The even-odd interior: on each row the edges crossing its centre line,
// sorted, pair off into runs.
void PolygonInterior(const POINT* points, int count, const RECT& clip, int top, int bottom, std::vector<Span>* out) {
  std::vector<double> crossings;
  for (int y = std::max<int>(top, clip.top); y < std::min<int>(bottom, clip.bottom); ++y) {
    const double yc = y + 0.5;
    crossings.clear();
    for (int i = 0; i < count; ++i) {
      const POINT& a = points[i];
      const POINT& b = points[(i + 1) % count];
      if ((a.y > yc) == (b.y > yc)) continue;
      crossings.push_back(a.x + (yc - a.y) * double(b.x - a.x) / double(b.y - a.y));
    }
    std::sort(crossings.begin(), crossings.end());
    for (size_t k = 0; k + 1 < crossings.size(); k += 2)
      AddSpan(out, y, FirstCentreFrom(crossings[k]), FirstCentreFrom(crossings[k + 1]), clip);
  }
}

// Each edge's points (Bresenham) with a square of the pen's width centred
// on each, marked once in a mask of the clipped box so that a raster
// operation meets every pixel once.
void PolygonOutline(const POINT* points, int count, int width, const RECT& box, std::vector<Span>* out) {
  const long w = box.right - box.left, h = box.bottom - box.top;
  if (w <= 0 || h <= 0) return;
  std::vector<uint8_t> mask(size_t(w) * size_t(h), 0);
  const int before = width / 2;
  const auto stamp = [&](long x, long y) {
    for (long j = std::max<long>(y - before, box.top); j < std::min<long>(y - before + width, box.bottom); ++j)
      for (long i = std::max<long>(x - before, box.left); i < std::min<long>(x - before + width, box.right); ++i)
        mask[size_t(j - box.top) * size_t(w) + size_t(i - box.left)] = 1;
  };
  for (int k = 0; k < count; ++k) {
    long x = points[k].x, y = points[k].y;
    const long x1 = points[(k + 1) % count].x, y1 = points[(k + 1) % count].y;
    const long dx = std::labs(x1 - x), dy = -std::labs(y1 - y);
    const long sx = x < x1 ? 1 : -1, sy = y < y1 ? 1 : -1;
    long err = dx + dy;
    for (;;) {
      stamp(x, y);
      if (x == x1 && y == y1) break;
      const long e2 = 2 * err;
      if (e2 >= dy) err += dy, x += sx;
      if (e2 <= dx) err += dx, y += sy;
    }
  }
  for (long j = 0; j < h; ++j) {
    long i = 0;
    while (i < w) {
      if (mask[size_t(j) * size_t(w) + size_t(i)] == 0) {
        ++i;
        continue;
      }
      const long from = i;
      while (i < w && mask[size_t(j) * size_t(w) + size_t(i)] != 0) ++i;
      out->push_back(Span{int(box.left + from), int(box.top + j), int(i - from)});
    }
  }
}

// The columns of a row whose centres lie in the ellipse of centre (cx, cy)
// and half-axes a and b: [*from, *to), false when none do.
bool EllipseRow(double cx, double cy, double a, double b, int y, long* from, long* to) {
  if (a <= 0 || b <= 0) return false;
  const double v = (y + 0.5 - cy) / b;
  if (v * v > 1) return false;
  const double half = a * std::sqrt(1 - v * v);
  *from = FirstCentreFrom(cx - half);
  *to = long(std::floor(cx + half - 0.5)) + 1;
  return *to > *from;
}

}  // namespace

BOOL Polygon(HDC dc, const POINT* points, int count) {
  if (points == nullptr || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  GDI_PRINTERDRAW d{};
  d.kind = kGdiDrawPolygon;
  d.points = points, d.count = count;
  if (const int drawn = GDI_PrinterDraw(dc, &d); drawn >= 0) return drawn > 0 ? TRUE_ : FALSE_;
  long left = points[0].x, right = points[0].x, top = points[0].y, bottom = points[0].y;
  for (int i = 0; i < count; ++i) {
    if (!gdi_objects::InRange({points[i].x, points[i].y})) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE_;
    }
    left = std::min<long>(left, points[i].x), right = std::max<long>(right, points[i].x);
    top = std::min<long>(top, points[i].y), bottom = std::max<long>(bottom, points[i].y);
  }
  RECT clip;
  int penWidth = 1;
  bool penNull = false, brushNull = false;
  if (!gdi_objects::LogicalBounds(dc, &clip, &penWidth, &penNull, &brushNull)) return FALSE_;
  try {
    std::vector<Span> interior, outline;
    if (!brushNull) PolygonInterior(points, count, clip, int(top), int(bottom) + 1, &interior);
    if (!penNull) {
      const RECT box{LONG(std::max<long>(left - penWidth, clip.left)), LONG(std::max<long>(top - penWidth, clip.top)),
                     LONG(std::min<long>(right + penWidth + 1, clip.right)),
                     LONG(std::min<long>(bottom + penWidth + 1, clip.bottom))};
      PolygonOutline(points, count, penWidth, box, &outline);
    }
    return gdi_objects::PaintSpans(dc, interior, outline);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE_;
  }
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
  if (!gdi_objects::InRange({left, top, right, bottom})) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  GDI_PRINTERDRAW d{};
  d.kind = kGdiDrawEllipse;
  d.box = RECT{left, top, right, bottom};
  if (const int drawn = GDI_PrinterDraw(dc, &d); drawn >= 0) return drawn > 0 ? TRUE_ : FALSE_;
  RECT clip;
  int penWidth = 1;
  bool penNull = false, brushNull = false;
  if (!gdi_objects::LogicalBounds(dc, &clip, &penWidth, &penNull, &brushNull)) return FALSE_;
  const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0, a = (right - left) / 2.0,
               b = (bottom - top) / 2.0;
  // The pen takes the outer ring of its width; the brush what lies inside.
  const double inset = penNull ? 0 : penWidth;
  try {
    std::vector<Span> interior, outline;
    for (int y = std::max<int>(top, clip.top); y < std::min<int>(bottom, clip.bottom); ++y) {
      long outerFrom = 0, outerTo = 0, innerFrom = 0, innerTo = 0;
      if (!EllipseRow(cx, cy, a, b, y, &outerFrom, &outerTo)) continue;
      const bool inner = EllipseRow(cx, cy, a - inset, b - inset, y, &innerFrom, &innerTo);
      if (!brushNull && inner) AddSpan(&interior, y, innerFrom, innerTo, clip);
      if (penNull) continue;
      if (!inner) {
        AddSpan(&outline, y, outerFrom, outerTo, clip);
      } else {
        AddSpan(&outline, y, outerFrom, innerFrom, clip);
        AddSpan(&outline, y, innerTo, outerTo, clip);
      }
    }
    return gdi_objects::PaintSpans(dc, interior, outline);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE_;
  }
}
