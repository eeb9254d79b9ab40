// Polygon and wide-segment rasterisers of the stroke pieces.
#include "Library/Decomposer/Imager/IMG_GeomPiece.h"

#include <algorithm>
#include <cmath>

#include "Library/Decomposer/Imager/IMG_GeomAlloc.h"
#include "Library/Decomposer/Imager/IMG_GeomRound.h"
#include "Library/Decomposer/Imager/IMG_GraphicsContext.h"
#include "Library/Decomposer/Imager/IMG_Matrix.h"
#include "Library/Decomposer/Imager/IMG_PageManagerInterface.h"
#include "Library/Decomposer/Imager/IMG_Path.h"

namespace {

// Turns convex polygons of up to four points and straight segments with a width into rows, handed
// to the page-manager callbacks as spans, trapezoids, boxes or lines. Points become edges with a
// top, a bottom and a slope, and pairs of edges are walked downwards in bands of rows. The create
// functions fill in a table of operations through which a shape is filled, added to a path or
// destroyed. The fills expect device coordinates, except the transforming polygon fill, which maps
// the points first. A result of 0 is success, and the first nonzero callback result ends a fill.
struct PieceEdge {
  float topX, topY, bottomX, bottomY, dx;
};

// The two points must differ in y, because the slope divides by that difference. Callers drop
// horizontal edges or handle axis-parallel shapes before they come here.
PieceEdge MakeEdge(const IMG_Point& a, const IMG_Point& b) {
  const IMG_Point& t = a.y < b.y ? a : b;
  const IMG_Point& u = a.y < b.y ? b : a;
  return PieceEdge{t.x, t.y, u.x, u.y, (u.x - t.x) / (u.y - t.y)};
}

// x of the edge at the centre of row r.
float XAt(const PieceEdge& e, int32_t r) {
  // For an edge from (0, 0) to (10, 5) dx is 2, so row 1, whose centre is at y 1.5, gives x = 3.
  return static_cast<float>((r - static_cast<double>(e.topY) + 0.5) * e.dx + e.topX);
}

// Row r is covered when its centre r + 0.5 lies between top and bottom. A top of 2.3 starts at row
// 2, a top of 2.6 at row 3. From y = 0.5 upwards FirstRow(y) is LastRow(y) + 1, so two bands that
// meet at y neither share a row nor leave one out.
int FirstRow(float y) { return IMG_Geom_Trunc(static_cast<double>(y) + 0.5); }
int LastRow(float y) { return IMG_Geom_Trunc(static_cast<double>(y) - 0.5); }

int SpanSlot(IMG_PageManagerInterface* pmi, int32_t row, float x0, float x1) {
  if (pmi->drawHSpan == nullptr) return -1;
  IMG_HSpan s{row, x0, x1};
  return pmi->drawHSpan(pmi, &s);
}

// Rows r0 to r1 inclusive; xl and xr are the edge positions on row r0, and dl and dr are the steps
// in x per row. A missing callback is an error, as in the other slot helpers.
int TrapezoidSlot(IMG_PageManagerInterface* pmi, int32_t r0, int32_t r1, float xl, float xr,
                  float dl, float dr, bool widen) {
  if (pmi->fillTrapezoid == nullptr) return -1;
  if (widen) {
    xl -= IMG_GEOM_PIECE_WIDENING;
    xr += IMG_GEOM_PIECE_WIDENING;
  }
  IMG_FillTrapezoid t{r0, r1, xl, xr, dl, dr};
  return pmi->fillTrapezoid(pmi, &t);
}

int LineSlot(IMG_PageManagerInterface* pmi, const IMG_Point& a, const IMG_Point& b) {
  if (pmi->drawLine == nullptr) return -1;
  IMG_LineSegment l{a.x, a.y, b.x, b.y};
  return pmi->drawLine(pmi, &l);
}

// One band of rows r0..r1 between two edges: a trapezoid, a span for a
// single row (never widened), nothing when empty.
int Band(IMG_PageManagerInterface* pmi, const PieceEdge& l, const PieceEdge& r, int32_t r0,
         int32_t r1, bool widen) {
  if (r0 < r1) return TrapezoidSlot(pmi, r0, r1, XAt(l, r0), XAt(r, r0), l.dx, r.dx, widen);
  if (r0 == r1) return SpanSlot(pmi, r0, XAt(l, r0), XAt(r, r0));
  return 0;
}

// The shape is the object's own address, since ops is its first member. That layout must stay for
// the casts here to hold.
int PolygonDestroy(IMG_GeometricShape* shape) {
  auto* p = reinterpret_cast<IMG_PolygonObject*>(shape);
  IMG_Geom_Free(p->owner, p);
  return 0;
}

int ShapeNoOp(IMG_GeometricShape*, IMG_PageManagerInterface*, IMG_TagFilter2Bit*,
              IMG_GraphicsContext*) {
  return 0;
}

int PolygonFillTransformed(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                           IMG_TagFilter2Bit*, IMG_GraphicsContext* gc) {
  auto* p = reinterpret_cast<IMG_PolygonObject*>(shape);
  const int n = std::clamp(p->count, 0, 4);
  // The points are overwritten in place, so after this call the object holds device coordinates.
  IMG_Matrix_TransformPoints(&gc->ctm, n, p->points, p->points);
  return IMG_Geom_PolygonFill(shape, pmi, gc);
}

// A first point, n - 1 lines and a close; the closing line back to pts[0] must not be among the
// points. Two points give an outline that runs forth and back on one line.
int AddClosedOutline(IMG_Path* path, const IMG_Point* pts, int n, int transform) {
  if (n < 2) return -1;
  if (IMG_Path_MovePoint(path, &pts[0], 1, transform) != 0) return -1;
  if (IMG_Path_AddLine(path, &pts[1], n - 1, transform) != 0) return -1;
  return IMG_Path_Close(path);
}

int PolygonAddToPath(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext*,
                     int transform) {
  auto* p = reinterpret_cast<IMG_PolygonObject*>(shape);
  return AddClosedOutline(path, p->points, std::clamp(p->count, 0, 4), transform);
}

int WideSegmentDestroy(IMG_GeometricShape* shape) {
  auto* w = reinterpret_cast<IMG_WideSegmentObject*>(shape);
  IMG_Geom_Free(w->owner, w);
  return 0;
}

// Corners of a sloped wide segment: P0 becomes the upper end, N the half
// width normal pointing towards smaller y.
IMG_Point SegmentNormal(IMG_WideSegmentObject* w) {
  // The swap changes the stored segment itself, so the caller must read p0 and p1 after this call,
  // not before.
  if (w->p1.y < w->p0.y) std::swap(w->p0, w->p1);
  const IMG_Point d{w->p1.x - w->p0.x, w->p1.y - w->p0.y};
  // A segment without usable length has no direction; the zero normal makes the fill draw a line
  // instead.
  if (std::fabs(d.x) < 0.0001f && std::fabs(d.y) < 0.0001f) return IMG_Point{0.0f, 0.0f};
  // With y of d not negative after the swap, both choices give a normal whose y is minus |d.x|.
  // For (10, 10) to (13, 14) and width 10, d is (3, 4), the length is 5 and the normal is (4, -3).
  IMG_Point n = d.x < 0.0f ? IMG_Point{-d.y, d.x} : IMG_Point{d.y, -d.x};
  const float s = (w->width * 0.5f) / std::sqrt(d.x * d.x + d.y * d.y);
  n.x *= s;
  n.y *= s;
  // A nearly axis-parallel normal is snapped to the axis, so that the fill takes its box branch
  // and never divides by a tiny height.
  if (std::fabs(2.0f * n.x) < 0.0001f) n.x = 0.0f;
  if (std::fabs(2.0f * n.y) < 0.0001f) n.y = 0.0f;
  return n;
}

int WideSegmentAddToPath(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext*,
                         int transform) {
  auto* w = reinterpret_cast<IMG_WideSegmentObject*>(shape);
  const float h = w->width * 0.5f;
  IMG_Point c[4];
  // The same order of cases as in the fill: upright, level, thin, sloped. The first two build
  // their corners from sorted coordinates and need no normal.
  if (std::fabs(w->p0.x - w->p1.x) <= 0.0001f) {
    const float y0 = std::min(w->p0.y, w->p1.y), y1 = std::max(w->p0.y, w->p1.y);
    c[0] = {w->p0.x - h, y0}; c[1] = {w->p0.x + h, y0};
    c[2] = {w->p0.x + h, y1}; c[3] = {w->p0.x - h, y1};
    return AddClosedOutline(path, c, 4, transform);
  }
  if (std::fabs(w->p0.y - w->p1.y) < 0.0001f) {
    const float x0 = std::min(w->p0.x, w->p1.x), x1 = std::max(w->p0.x, w->p1.x);
    c[0] = {x0, w->p0.y - h}; c[1] = {x1, w->p0.y - h};
    c[2] = {x1, w->p0.y + h}; c[3] = {x0, w->p0.y + h};
    return AddClosedOutline(path, c, 4, transform);
  }
  if (w->width <= 1.0f) {
    c[0] = w->p0;
    c[1] = w->p1;
    return AddClosedOutline(path, c, 2, transform);
  }
  // The four corners go round the rectangle: along the segment on the +n side, then back on the -n
  // side. Listing them in another order would cross the outline.
  const IMG_Point n = SegmentNormal(w);
  c[0] = {w->p0.x + n.x, w->p0.y + n.y};
  c[1] = {w->p1.x + n.x, w->p1.y + n.y};
  c[2] = {w->p1.x - n.x, w->p1.y - n.y};
  c[3] = {w->p0.x - n.x, w->p0.y - n.y};
  return AddClosedOutline(path, c, 4, transform);
}

}  // namespace

IMG_PolygonObject* IMG_Geom_CreatePolygonObject(IMG_JobContext* owner, int32_t count,
                                                const IMG_Point* points) {
  auto* p = IMG_Geom_Alloc<IMG_PolygonObject>(owner);
  if (p == nullptr) return nullptr;
  // The device fill doubles as the public function, so a direct call and a call through the table
  // do the same work.
  p->ops = IMG_GeometricShapeOps{PolygonDestroy, PolygonFillTransformed, IMG_Geom_PolygonFill,
                                 ShapeNoOp, PolygonAddToPath};
  p->owner = owner;
  p->count = std::clamp(count, 0, 4);
  // All four points are set, also the unused ones, so a later change of count by the user of the
  // object never exposes unset memory.
  for (int i = 0; i < 4; ++i)
    p->points[i] = (points != nullptr && i < p->count) ? points[i] : IMG_Point{0.0f, 0.0f};
  p->widening = 0;
  return p;
}

IMG_WideSegmentObject* IMG_Geom_CreateWideSegmentObject(IMG_JobContext* owner, float width,
                                                        const IMG_Point* p0, const IMG_Point* p1) {
  auto* w = IMG_Geom_Alloc<IMG_WideSegmentObject>(owner);
  if (w == nullptr) return nullptr;
  // The second operation does nothing for this shape; segments are filled through the device fill
  // or added to a path.
  w->ops = IMG_GeometricShapeOps{
      WideSegmentDestroy,
      [](IMG_GeometricShape*, IMG_PageManagerInterface*, IMG_TagFilter2Bit*,
         IMG_GraphicsContext*) { return 0; },
      IMG_Geom_WideSegmentFill, ShapeNoOp, WideSegmentAddToPath};
  w->owner = owner;
  w->width = width;
  w->p0 = p0 != nullptr ? *p0 : IMG_Point{0.0f, 0.0f};
  w->p1 = p1 != nullptr ? *p1 : IMG_Point{0.0f, 0.0f};
  w->widening = 0;
  return w;
}

int IMG_Geom_PolygonFill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                         IMG_GraphicsContext*) {
  auto* p = reinterpret_cast<IMG_PolygonObject*>(shape);
  if (p == nullptr || pmi == nullptr) return -1;
  const int n = std::clamp(p->count, 0, 4);
  if (n < 2) return -1;
  PieceEdge edges[4];
  int ne = 0;
  for (int i = 0; i < n; ++i) {
    const IMG_Point& a = p->points[i];
    const IMG_Point& b = p->points[(i + 1) % n];
    // The check runs while edges are still being collected, so a bad point fails the whole polygon
    // before anything is painted.
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y))
      return -1;
    // Horizontal edges bound no row centre and would divide by zero. A rectangle keeps two edges,
    // and a polygon that is flat altogether ends with none and paints nothing.
    if (a.y != b.y) edges[ne++] = MakeEdge(a, b);
  }
  if (ne < 2) return 0;
  // At most four edges: an insertion sort by top y, top x, bottom x.
  auto before = [](const PieceEdge& a, const PieceEdge& b) {
    // Two edges that leave the same apex tie on top y and top x, so the bottom x decides which of
    // them is the left one.
    if (a.topY != b.topY) return a.topY < b.topY;
    if (a.topX != b.topX) return a.topX < b.topX;
    return a.bottomX < b.bottomX;
  };
  for (int i = 1; i < ne; ++i)
    for (int j = i; j > 0 && before(edges[j], edges[j - 1]); --j) std::swap(edges[j], edges[j - 1]);
  const bool widen = p->widening != 0;
  // The diamond (5, 0), (10, 5), (5, 10), (0, 5) starts with the two edges from (5, 0) and paints
  // rows 0 to 4, from x 4.5 to 5.5 on row 0. Both edges end there, so the other two follow with
  // rows 5 to 9.
  PieceEdge left = edges[0], right = edges[1];
  int next = 2;
  int32_t row = FirstRow(std::min(left.topY, right.topY));
  for (;;) {
    const int32_t last = LastRow(std::min(left.bottomY, right.bottomY));
    if (row < last) {
      const int r = TrapezoidSlot(pmi, row, last, XAt(left, row), XAt(right, row), left.dx,
                                  right.dx, widen);
      if (r != 0) return r;
    } else if (row == last) {
      const int r = SpanSlot(pmi, row, XAt(left, row), XAt(right, row));
      if (r != 0) return r;
    }
    // The band walk takes edges in sorted order and stops when they run
    // out, whatever shape the points make.
    if (LastRow(left.bottomY) == LastRow(right.bottomY)) {
      // Both edges end on the same row, so both are replaced. In a triangle a single edge is left
      // over here; it lies between the two bottoms and crosses no row centre.
      if (next + 1 >= ne) break;
      left = edges[next];
      right = edges[next + 1];
      next += 2;
      row = FirstRow(std::min(left.topY, right.topY));
    } else {
      if (next >= ne) break;
      // The edge that ends first is replaced by the next one in order, while the other keeps its
      // slope and runs on into the next band.
      if (right.bottomY <= left.bottomY) {
        right = edges[next++];
        row = FirstRow(right.topY);
      } else {
        left = edges[next++];
        row = FirstRow(left.topY);
      }
    }
  }
  return 0;
}

int IMG_Geom_FillThinBox(IMG_PageManagerInterface* pmi, float leftX, float topY, float rightX,
                         float bottomY) {
  if (pmi->fillBox == nullptr) return -1;
  int32_t first = FirstRow(topY), last = LastRow(bottomY);
  // No row centre lies inside the box. Top 3.2 and bottom 3.4 give first 3 and last 2; row 3 is
  // painted, so a thin box does not vanish.
  if (last < first) {
    if (topY > bottomY) return 0;
    const int32_t r = (last - static_cast<double>(bottomY)) > (first - static_cast<double>(topY))
                          ? IMG_Geom_Trunc(bottomY)
                          : IMG_Geom_Trunc(topY);
    first = last = r;
  }
  IMG_FillRect box{first, last, leftX, rightX};
  return pmi->fillBox(pmi, &box, 1, 1);
}

int IMG_Geom_WideSegmentFill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                             IMG_GraphicsContext*) {
  auto* w = reinterpret_cast<IMG_WideSegmentObject*>(shape);
  if (w == nullptr || pmi == nullptr) return -1;
  const float h = w->width * 0.5f;
  if (std::fabs(w->p0.x - w->p1.x) <= 0.0001f)
    return IMG_Geom_FillThinBox(pmi, w->p0.x - h, std::min(w->p0.y, w->p1.y), w->p0.x + h,
                                std::max(w->p0.y, w->p1.y));
  if (std::fabs(w->p0.y - w->p1.y) < 0.0001f)
    return IMG_Geom_FillThinBox(pmi, std::min(w->p0.x, w->p1.x), w->p0.y - h,
                                std::max(w->p0.x, w->p1.x), w->p0.y + h);
  // Upright and level segments have been taken as boxes by now, so just a sloped one this thin
  // becomes a plain line.
  if (w->width <= 1.0f) return LineSlot(pmi, w->p0, w->p1);
  const IMG_Point n = SegmentNormal(w);
  if (n.x == 0.0f && n.y == 0.0f) return LineSlot(pmi, w->p0, w->p1);
  const IMG_Point top{w->p0.x + n.x, w->p0.y + n.y};
  const IMG_Point s1{w->p0.x - n.x, w->p0.y - n.y};
  const IMG_Point s2{w->p1.x + n.x, w->p1.y + n.y};
  const IMG_Point bottom{w->p1.x - n.x, w->p1.y - n.y};
  // One component was snapped to zero, so the corners form an upright box; the edges below would
  // have no height.
  if (n.x == 0.0f || n.y == 0.0f) {
    const float x0 = std::min({top.x, s1.x, s2.x, bottom.x});
    const float x1 = std::max({top.x, s1.x, s2.x, bottom.x});
    const float y0 = std::min({top.y, s1.y, s2.y, bottom.y});
    const float y1 = std::max({top.y, s1.y, s2.y, bottom.y});
    return IMG_Geom_FillThinBox(pmi, x0, y0, x1, y1);
  }
  // From (10, 10) to (13, 14) with width 10 the corners are top (14, 7), left (6, 13), right (17,
  // 11) and bottom (9, 17). The bands are rows 7 to 10, 11 to 12 and 13 to 16.
  const IMG_Point& l = s1.x < s2.x ? s1 : s2;
  const IMG_Point& r = s1.x < s2.x ? s2 : s1;
  const PieceEdge tl = MakeEdge(top, l), tr = MakeEdge(top, r);
  const PieceEdge lb = MakeEdge(l, bottom), rb = MakeEdge(r, bottom);
  const bool widen = w->widening != 0;
  const bool leftHigher = l.y < r.y;
  const float upper = leftHigher ? l.y : r.y, lower = leftHigher ? r.y : l.y;
  int ret = Band(pmi, tl, tr, FirstRow(top.y), LastRow(upper), widen);
  // The middle band lies between the two side corners. On the side whose corner is higher the
  // lower edge has already begun, while the other side is still on its upper edge.
  if (ret == 0)
    ret = leftHigher ? Band(pmi, lb, tr, FirstRow(upper), LastRow(lower), widen)
                     : Band(pmi, tl, rb, FirstRow(upper), LastRow(lower), widen);
  if (ret == 0) ret = Band(pmi, lb, rb, FirstRow(lower), LastRow(bottom.y), widen);
  return ret;
}
