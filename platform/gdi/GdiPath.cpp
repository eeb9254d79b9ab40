// Engine paths (build, enumerate in records, bounds, flatten, widen) and
// clip regions (banded rectangles, enumeration, the region as a path).
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cmath>
#include <utility>

#include "platform/gdi/GdiEngineImpl.h"

namespace {

// A point in whole device pixels with fractions. The stroke geometry is worked out in these and
// goes back to FIX only when a path stores it.
struct PathPt {
  double x, y;
};

// The subpath that still takes points, or null when the path is empty or its last figure is
// closed. The pointer goes into the subs vector, so fetch it again after anything that adds a
// subpath.
GDI_SubPath* CurrentSub(GDI_Path* p) {
  if (p->subs.empty() || p->subs.back().closed) return nullptr;
  return &p->subs.back();
}

// Runs over the whole path after an append, so many small appends cost more than one large one.
// Flag bits other than PO_BEZIERS are kept.
void UpdateFlags(GDI_Path* p) {
  ULONG curves = 0;
  bool beziers = false;
  for (const GDI_SubPath& s : p->subs) {
    // Starts at 1 because point 0 is where the subpath begins and draws nothing itself.
    for (size_t i = 1; i < s.points.size(); ++i) {
      if (s.bezier[i]) {
        beziers = true;
        if ((i - 1) % 3 == 0 || !s.bezier[i - 1]) ++curves;
      } else {
        ++curves;
      }
    }
  }
  p->pub.cCurves = curves;
  p->pub.fl = (p->pub.fl & ~PO_BEZIERS) | (beziers ? PO_BEZIERS : 0);
}

// FIX counts sixteenths of a pixel: 1.5 becomes 24. lround takes halves away from zero, so
// mirrored shapes round alike on both sides of the origin.
POINTFIX ToFix(PathPt q) {
  return POINTFIX{static_cast<FIX>(std::lround(q.x * 16.0)), static_cast<FIX>(std::lround(q.y * 16.0))};
}
PathPt ToPt(POINTFIX p) { return PathPt{p.x / 16.0, p.y / 16.0}; }

// Enough lines that no chord strays visibly from the curve at device size.
int BezierSteps(PathPt a, PathPt b, PathPt c, PathPt d) {
  // The length of the control polygon in pixels, which is at least that of the curve. Its root
  // sets the count: 100 pixels give 20 lines, and from 4096 on the cap of 128 holds.
  const double len = std::hypot(b.x - a.x, b.y - a.y) + std::hypot(c.x - b.x, c.y - b.y) +
                     std::hypot(d.x - c.x, d.y - c.y);
  return std::clamp(static_cast<int>(std::sqrt(len) * 2.0), 2, 128);
}

// Adds a closed polygon with positive orientation, so that the union of
// several polygons fills under the winding rule.
void AddPolygon(PATHOBJ* out, std::vector<PathPt> poly) {
  // The polygon is taken by value, so reversing it below leaves the caller's points alone.
  if (poly.size() < 3) return;
  double area = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const PathPt& a = poly[i];
    const PathPt& b = poly[(i + 1) % poly.size()];
    // Shoelace sum, twice the signed area. (0,0), (1,0), (1,1) sums to 1 and keeps its order; the
    // same corners listed backwards give -1 and are reversed.
    area += a.x * b.y - b.x * a.y;
  }
  // Points on one line enclose nothing and have no orientation to correct. The bevels of a join
  // that goes straight on end here.
  if (area == 0) return;
  if (area < 0) std::reverse(poly.begin(), poly.end());
  PATHOBJ_bMoveTo(out, ToFix(poly[0]));
  std::vector<POINTFIX> rest;
  for (size_t i = 1; i < poly.size(); ++i) rest.push_back(ToFix(poly[i]));
  PATHOBJ_bPolyLineTo(out, rest.data(), static_cast<ULONG>(rest.size()));
  PATHOBJ_bCloseFigure(out);
}

// A regular polygon of 16 corners lying on the circle. The angle grows from corner to corner,
// which already gives the positive orientation AddPolygon wants.
std::vector<PathPt> Disc(PathPt c, double r) {
  std::vector<PathPt> v;
  constexpr int kSides = 16;
  for (int i = 0; i < kSides; ++i) {
    const double a = 2.0 * M_PI * i / kSides;
    v.push_back(PathPt{c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  return v;
}

}  // namespace

namespace {

// Counts paths created and not yet deleted. Flattened, widened and clip paths are included, since
// they all come from EngCreatePath.
std::atomic<long> g_livePaths{0};

}  // namespace

PATHOBJ* EngCreatePath() {
  ++g_livePaths;
  // Callers hold the address of pub, which GDI_PathOf casts back to the record. That works only
  // while pub stays the first member of GDI_Path.
  return &(new GDI_Path)->pub;
}

void EngDeletePath(PATHOBJ* path) {
  if (path == nullptr) return;
  --g_livePaths;
  // Deletes through the full record type, so that the vectors behind the public part are released
  // too.
  delete GDI_PathOf(path);
}

long GDI_LivePaths() { return g_livePaths.load(); }

BOOL PATHOBJ_bMoveTo(PATHOBJ* path, POINTFIX point) {
  if (path == nullptr) return 0;
  GDI_Path* p = GDI_PathOf(path);
  GDI_SubPath* s = CurrentSub(p);
  // A lone move is replaced by the next one, as nothing could be drawn from it.
  if (s != nullptr && s->points.size() == 1) {
    s->points[0] = point;
    return 1;
  }
  // An earlier subpath of two or more points stays as it is, open, and a new one follows it. Each
  // subpath made here holds a point from the start, which the enumeration and flattening rely on
  // when they read points[0].
  p->subs.emplace_back();
  p->subs.back().points.push_back(point);
  p->subs.back().bezier.push_back(0);
  UpdateFlags(p);
  return 1;
}

// Shared by lines and Beziers, which differ only in the mark stored beside each point. points and
// bezier must grow together, as they are read by the same index. A null array is accepted when
// count is 0.
static BOOL GdiPathAppend(PATHOBJ* path, const POINTFIX* points, ULONG count, uint8_t bezier) {
  if (path == nullptr || (points == nullptr && count != 0)) return 0;
  GDI_Path* p = GDI_PathOf(path);
  GDI_SubPath* s = CurrentSub(p);
  // On a path without any subpath the drawing starts from (0, 0). The start is copied before the
  // move, because adding a subpath may relocate the one it is read from.
  if (s == nullptr) {
    // Drawing after a close starts from the closed figure's start.
    const POINTFIX start = p->subs.empty() ? POINTFIX{0, 0} : p->subs.back().points.front();
    PATHOBJ_bMoveTo(path, start);
    s = CurrentSub(p);
  }
  for (ULONG i = 0; i < count; ++i) {
    s->points.push_back(points[i]);
    s->bezier.push_back(bezier);
  }
  UpdateFlags(p);
  return 1;
}

BOOL PATHOBJ_bPolyLineTo(PATHOBJ* path, const POINTFIX* points, ULONG count) {
  return GdiPathAppend(path, points, count, 0);
}

BOOL PATHOBJ_bPolyBezierTo(PATHOBJ* path, const POINTFIX* points, ULONG count) {
  // A curve is two control points and an end point, its start being the point before them. A
  // partial curve is refused before anything is added.
  if (count % 3 != 0) return 0;
  return GdiPathAppend(path, points, count, 1);
}

BOOL PATHOBJ_bCloseFigure(PATHOBJ* path) {
  if (path == nullptr) return 0;
  GDI_SubPath* s = CurrentSub(GDI_PathOf(path));
  if (s == nullptr) return 0;
  // The closing edge is only implied: no point is added for it. Later drawing finds no open
  // subpath and begins another.
  s->closed = true;
  return 1;
}

BOOL GDI_PathAddEllipse(PATHOBJ* path, const RECTFX& box) {
  if (path == nullptr) return 0;
  // The usual four-arc approximation: control points at 0.5523 of the radius.
  const double k = 0.5522847498;
  // The box is already in FIX units, so the lambda below rounds without the factor of 16 that
  // ToFix applies.
  const double cx = (box.xLeft + box.xRight) / 2.0, cy = (box.yTop + box.yBottom) / 2.0;
  const double rx = (box.xRight - box.xLeft) / 2.0, ry = (box.yBottom - box.yTop) / 2.0;
  auto f = [](double x, double y) {
    return POINTFIX{static_cast<FIX>(std::lround(x)), static_cast<FIX>(std::lround(y))};
  };
  // Starts at the rightmost point and goes first towards larger y. A box of 0 to 320 by 0 to 160
  // starts at (320, 80), with its first control point at (320, 124).
  PATHOBJ_bMoveTo(path, f(cx + rx, cy));
  const POINTFIX arcs[12] = {
      f(cx + rx, cy + k * ry), f(cx + k * rx, cy + ry), f(cx, cy + ry),
      f(cx - k * rx, cy + ry), f(cx - rx, cy + k * ry), f(cx - rx, cy),
      f(cx - rx, cy - k * ry), f(cx - k * rx, cy - ry), f(cx, cy - ry),
      f(cx + k * rx, cy - ry), f(cx + rx, cy - k * ry), f(cx + rx, cy)};
  PATHOBJ_bPolyBezierTo(path, arcs, 12);
  PATHOBJ_bCloseFigure(path);
  path->fl |= PO_ELLIPSE;
  return 1;
}

// Keeps the records in two forms: raw is what PATHOBJ_bEnum hands back unchanged, while subs
// serves bounds, flattening and widening. Points are copied, so the caller's records need not
// outlive the call.
PATHOBJ* GDI_CreatePathFromRecords(const PATHDATA* records, ULONG count, FLONG fl) {
  if (records == nullptr && count != 0) return nullptr;
  PATHOBJ* path = EngCreatePath();
  GDI_Path* p = GDI_PathOf(path);
  for (ULONG r = 0; r < count; ++r) {
    const PATHDATA& d = records[r];
    GDI_RawRecord raw;
    raw.flags = d.flags;
    if (d.pptfx != nullptr) raw.points.assign(d.pptfx, d.pptfx + d.count);
    // The subpaths the records describe: a record that begins one starts
    // a new subpath at its first point, the others continue the last.
    size_t i = 0;
    // The first record opens a subpath even without PD_BEGINSUBPATH, so that back() below has
    // something to refer to.
    if ((d.flags & PD_BEGINSUBPATH) != 0 || p->subs.empty()) {
      p->subs.emplace_back();
      if (!raw.points.empty()) {
        p->subs.back().points.push_back(raw.points[0]);
        p->subs.back().bezier.push_back(0);
        i = 1;
      }
    }
    GDI_SubPath& s = p->subs.back();
    for (; i < raw.points.size(); ++i) {
      s.points.push_back(raw.points[i]);
      s.bezier.push_back((d.flags & PD_BEZIERS) != 0 ? 1 : 0);
    }
    if ((d.flags & PD_ENDSUBPATH) != 0 && (d.flags & PD_CLOSEFIGURE) != 0) s.closed = true;
    p->raw.push_back(std::move(raw));
  }
  // A subpath without a point has nothing to flatten or widen.
  p->subs.erase(std::remove_if(p->subs.begin(), p->subs.end(), [](const GDI_SubPath& s) { return s.points.empty(); }),
                p->subs.end());
  UpdateFlags(p);
  // The caller's flags are added to the ones just computed and cannot clear PO_BEZIERS.
  path->fl |= fl;
  return path;
}

// Rewinds both ways of enumerating, over the subpaths and over the raw records. Needed before a
// path is read a second time.
void PATHOBJ_vEnumStart(PATHOBJ* path) {
  if (path == nullptr) return;
  GDI_Path* p = GDI_PathOf(path);
  p->enumSub = 0;
  p->enumPoint = 0;
  p->rawNext = 0;
}

// Gives one record per call and returns 1 while more follow. The last record therefore comes with
// 0, and the caller must use data before it looks at the result. pptfx points into the path's own
// buffer, which the next call overwrites.
BOOL PATHOBJ_bEnum(PATHOBJ* path, PATHDATA* data) {
  if (path == nullptr || data == nullptr) return 0;
  GDI_Path* p = GDI_PathOf(path);
  data->flags = 0;
  data->count = 0;
  data->pptfx = nullptr;
  if (!p->raw.empty()) {
    if (p->rawNext >= p->raw.size()) return 0;
    GDI_RawRecord& r = p->raw[p->rawNext++];
    p->record = r.points;
    data->flags = r.flags;
    data->count = static_cast<ULONG>(p->record.size());
    data->pptfx = p->record.empty() ? nullptr : p->record.data();
    return p->rawNext < p->raw.size() ? 1 : 0;
  }
  if (p->enumSub >= p->subs.size()) return 0;
  const GDI_SubPath& s = p->subs[p->enumSub];
  p->record.clear();
  size_t i = p->enumPoint;
  // A stored position of 0 means the subpath has not been begun; once its first record is out, the
  // position is at least 1 until the subpath is done.
  if (i == 0) {
    data->flags |= PD_BEGINSUBPATH | PD_RESETSTYLE;
    p->record.push_back(s.points[0]);
    i = 1;
  }
  if (i < s.points.size()) {
    // PD_BEZIERS speaks for a whole record, so a record ends where lines change to curves or back.
    const uint8_t kind = s.bezier[i];
    if (kind) data->flags |= PD_BEZIERS;
    size_t room = kPathRecordPoints - p->record.size();
    // Whole curves only: room for 20 points is cut to 18, so that no curve is split between two
    // records.
    if (kind) room -= room % 3;
    // The run's points go over in one copy: the engine hands out every
    // glyph outline of a page's text this way, record by record.
    size_t end = i;
    while (end < s.points.size() && s.bezier[end] == kind && end - i < room) ++end;
    p->record.insert(p->record.end(), s.points.begin() + static_cast<std::ptrdiff_t>(i),
                     s.points.begin() + static_cast<std::ptrdiff_t>(end));
    i = end;
  }
  p->enumPoint = i;
  // A short subpath can begin and end in the same record, which then carries both sets of flags.
  if (i >= s.points.size()) {
    data->flags |= PD_ENDSUBPATH | (s.closed ? PD_CLOSEFIGURE : 0);
    ++p->enumSub;
    p->enumPoint = 0;
  }
  data->count = static_cast<ULONG>(p->record.size());
  data->pptfx = p->record.data();
  return p->enumSub < p->subs.size() ? 1 : 0;
}

// The box in FIX units. Bezier control points count as well, so it can be larger than the curve
// drawn. A path without points gives all zeros.
void PATHOBJ_vGetBounds(PATHOBJ* path, RECTFX* bounds) {
  if (path == nullptr || bounds == nullptr) return;
  bool any = false;
  RECTFX b{0, 0, 0, 0};
  for (const GDI_SubPath& s : GDI_PathOf(path)->subs)
    for (const POINTFIX& q : s.points) {
      // Seeds the box with the first point; growing it from zeros would pull (0, 0) into the
      // bounds of a path that lies elsewhere.
      if (!any) {
        b = RECTFX{q.x, q.y, q.x, q.y};
        any = true;
      }
      b.xLeft = std::min(b.xLeft, q.x);
      b.yTop = std::min(b.yTop, q.y);
      b.xRight = std::max(b.xRight, q.x);
      b.yBottom = std::max(b.yBottom, q.y);
    }
  *bounds = b;
}

// Builds a new path, which the caller deletes with EngDeletePath; the source is unchanged. It
// reads subs, so a path made from records comes out as ordinary subpaths.
PATHOBJ* GDI_FlattenPath(PATHOBJ* path) {
  if (path == nullptr) return nullptr;
  PATHOBJ* out = EngCreatePath();
  for (const GDI_SubPath& s : GDI_PathOf(path)->subs) {
    PATHOBJ_bMoveTo(out, s.points[0]);
    std::vector<POINTFIX> line;
    for (size_t i = 1; i < s.points.size();) {
      // Lines, and the points of a torn curve, stay as they are.
      if (!s.bezier[i] || i + 2 >= s.points.size()) {
        line.push_back(s.points[i]);
        ++i;
        continue;
      }
      // The curve starts at the point before its three own, be that the move, a line's end or the
      // previous curve's end.
      const PathPt a = ToPt(s.points[i - 1]), b = ToPt(s.points[i]), c = ToPt(s.points[i + 1]),
                   d = ToPt(s.points[i + 2]);
      const int n = BezierSteps(a, b, c, d);
      // k starts at 1 because the curve's start is already in the output.
      for (int k = 1; k <= n; ++k) {
        const double t = static_cast<double>(k) / n, u = 1.0 - t;
        // Bernstein weights, which sum to 1: at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
        const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        // The end point is copied, not computed, so the next segment begins exactly where this one
        // stops.
        line.push_back(k == n ? s.points[i + 2]
                              : ToFix(PathPt{w0 * a.x + w1 * b.x + w2 * c.x + w3 * d.x,
                                             w0 * a.y + w1 * b.y + w2 * c.y + w3 * d.y}));
      }
      i += 3;
    }
    PATHOBJ_bPolyLineTo(out, line.data(), static_cast<ULONG>(line.size()));
    if (s.closed) PATHOBJ_bCloseFigure(out);
  }
  out->fl = path->fl & ~(PO_BEZIERS | PO_ELLIPSE);
  return out;
}

// Turns a stroke into overlapping closed polygons: one per segment, plus joins and caps. They
// share one orientation, so a winding fill shows their union, while an alternate fill would leave
// holes at the overlaps. The caller owns the result.
PATHOBJ* GDI_WidenPath(PATHOBJ* path, const LINEATTRS* attrs, XFORMOBJ* xform) {
  if (path == nullptr || attrs == nullptr) return nullptr;
  // elWidth is a union: a geometric line holds a float in it, any other line an integer.
  double width = (attrs->fl & LA_GEOMETRIC) != 0 ? attrs->elWidth.e : attrs->elWidth.l;
  XFORML m{1, 0, 0, 1, 0, 0};
  if (xform != nullptr && (attrs->fl & LA_GEOMETRIC) != 0) {
    XFORMOBJ_iGetXform(xform, &m);
    // Scales the width by the root of the determinant's size, one factor for all directions.
    // Scaling by 2 and 8 gives 16, so a width of 3 becomes 12. The path's points are not
    // transformed.
    width *= std::sqrt(std::fabs(double{m.eM11} * m.eM22 - double{m.eM12} * m.eM21));
  }
  // Strokes are at least a pixel wide: a width of 0 gives a half width of 0.5.
  const double h = std::max(width, 1.0) / 2.0;
  PATHOBJ* flat = GDI_FlattenPath(path);
  PATHOBJ* out = EngCreatePath();
  for (const GDI_SubPath& s : GDI_PathOf(flat)->subs) {
    std::vector<PathPt> pts;
    for (const POINTFIX& q : s.points) {
      const PathPt v = ToPt(q);
      // Repeated points are dropped, since a segment of length 0 would divide by zero when its
      // direction is taken.
      if (pts.empty() || v.x != pts.back().x || v.y != pts.back().y) pts.push_back(v);
    }
    // Makes the implied closing edge a real segment. Skipped when the figure already ends on its
    // start, again to avoid a length of 0.
    if (s.closed && pts.size() > 1 && (pts.front().x != pts.back().x || pts.front().y != pts.back().y))
      pts.push_back(pts.front());
    // A subpath reduced to one point has no direction, so only a round cap can show it, as a dot.
    if (pts.size() == 1) {
      if (attrs->iEndCap == ENDCAP_ROUND) AddPolygon(out, Disc(pts[0], h));
      continue;
    }
    const size_t segs = pts.size() - 1;
    for (size_t i = 0; i < segs; ++i) {
      PathPt a = pts[i], b = pts[i + 1];
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      const double ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
      // The segment's normal, as long as half the width. From (0,0) to (10,0) with h = 1 it is
      // (0,1), and the corners are (0,1), (10,1), (10,-1) and (0,-1).
      const double nx = -uy * h, ny = ux * h;
      // Square caps lengthen the outer ends by half the width: 0 to 10 with h = 1 becomes -1 to
      // 11. a and b are copies, so the joins still see the true points.
      if (!s.closed && attrs->iEndCap == ENDCAP_SQUARE) {
        if (i == 0) a = PathPt{a.x - ux * h, a.y - uy * h};
        if (i + 1 == segs) b = PathPt{b.x + ux * h, b.y + uy * h};
      }
      AddPolygon(out, {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny},
                       {a.x - nx, a.y - ny}});
    }
    // Joins: a disc for round joins, else the bevel triangles on both sides.
    for (size_t j = s.closed ? 0 : 1; j + 1 < pts.size(); ++j) {
      const PathPt v = pts[j];
      // In a closed figure the last point repeats the first, so the neighbour before point 0 is
      // the last but one.
      const PathPt prev = j == 0 ? pts[pts.size() - 2] : pts[j - 1];
      const PathPt next = pts[j + 1];
      if (attrs->iJoin == JOIN_ROUND) {
        AddPolygon(out, Disc(v, h));
        continue;
      }
      const double l1 = std::hypot(v.x - prev.x, v.y - prev.y), l2 = std::hypot(next.x - v.x, next.y - v.y);
      const double n1x = -(v.y - prev.y) / l1 * h, n1y = (v.x - prev.x) / l1 * h;
      const double n2x = -(next.y - v.y) / l2 * h, n2y = (next.x - v.x) / l2 * h;
      // Only the outer side of the bend has a gap, but both triangles are added, which spares a
      // test of the turn's direction.
      AddPolygon(out, {v, {v.x + n1x, v.y + n1y}, {v.x + n2x, v.y + n2y}});
      AddPolygon(out, {v, {v.x - n1x, v.y - n1y}, {v.x - n2x, v.y - n2y}});
    }
    if (!s.closed && attrs->iEndCap == ENDCAP_ROUND) {
      AddPolygon(out, Disc(pts.front(), h));
      AddPolygon(out, Disc(pts.back(), h));
    }
  }
  EngDeletePath(flat);
  return out;
}

// ---- clips ------------------------------------------------------------------

namespace {

// A clip's record. pub comes first so that ClipOf can cast the public pointer back.
struct GdiClipRec {
  CLIPOBJ pub{};
  std::vector<RECTL> rects;  // bands top-down, left to right inside a band
  // The rectangles in the direction last asked for, filled by CLIPOBJ_cEnumStart; next is the
  // position CLIPOBJ_bEnum has reached in it.
  std::vector<RECTL> order;
  size_t next = 0;
};

GdiClipRec* ClipOf(CLIPOBJ* c) { return reinterpret_cast<GdiClipRec*>(c); }

// A new number at creation and at each change of the rectangles lets anything kept for an iUniq be
// recognised as stale.
ULONG NextClipUniq() {
  static ULONG uniq = 0;
  return ++uniq;
}

// Half the range on each side, so that right minus left is exactly INT32_MAX and does not
// overflow.
constexpr RECTL kTrivialBounds{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};

}  // namespace

CLIPOBJ* EngCreateClip() {
  auto* c = new GdiClipRec;
  c->pub.iDComplexity = DC_TRIVIAL;
  c->pub.iFComplexity = FC_RECT;
  c->pub.iMode = CT_RECTANGLES;
  c->pub.rclBounds = kTrivialBounds;
  c->pub.iUniq = NextClipUniq();
  return &c->pub;
}

void EngDeleteClip(CLIPOBJ* clip) { delete ClipOf(clip); }

// Replaces the region by the union of the rectangles, cut into disjoint bands. An enumeration
// already started still holds the old list until CLIPOBJ_cEnumStart is called again.
BOOL GDI_ClipSetRects(CLIPOBJ* clip, const RECTL* rects, ULONG count) {
  if (clip == nullptr || (rects == nullptr && count != 0)) return 0;
  GdiClipRec* c = ClipOf(clip);
  c->rects.clear();
  c->pub.iUniq = NextClipUniq();
  std::vector<RECTL> in;
  for (ULONG i = 0; i < count; ++i)
    if (rects[i].left < rects[i].right && rects[i].top < rects[i].bottom) in.push_back(rects[i]);
  // Tests count, not in: no rectangles at all means no clipping, whereas a list of only empty ones
  // goes on to become an empty region.
  if (count == 0) {
    c->pub.iDComplexity = DC_TRIVIAL;
    c->pub.rclBounds = kTrivialBounds;
    return 1;
  }
  std::vector<LONG> ys;
  for (const RECTL& r : in) {
    ys.push_back(r.top);
    ys.push_back(r.bottom);
  }
  std::sort(ys.begin(), ys.end());
  // Between two neighbouring edges a rectangle covers the band fully or not at all. (0,0,10,10)
  // and (5,5,15,15) give edges 0, 5, 10, 15 and the bands 0 to 10, 0 to 15 and 5 to 15.
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<std::pair<LONG, LONG>> previous;
  size_t previousStart = 0;
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    const LONG y0 = ys[k], y1 = ys[k + 1];
    std::vector<std::pair<LONG, LONG>> spans;
    for (const RECTL& r : in)
      if (r.top <= y0 && r.bottom >= y1) spans.emplace_back(r.left, r.right);
    // Sorted by left edge, so one pass can merge by looking only at the last span. Spans that
    // merely touch merge too: 0 to 10 and 10 to 20 become 0 to 20.
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<LONG, LONG>> merged;
    for (const auto& s : spans) {
      if (!merged.empty() && s.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, s.second);
      else
        merged.push_back(s);
    }
    // A band equal to the one above it and touching it extends that band.
    if (!merged.empty() && merged == previous && c->rects.size() > previousStart &&
        c->rects.back().bottom == y0) {
      // (0,0,10,5) over (0,5,10,9) thus ends as the single rectangle (0,0,10,9), which makes the
      // clip DC_RECT.
      for (size_t i = previousStart; i < c->rects.size(); ++i) c->rects[i].bottom = y1;
      continue;
    }
    // Marks where this band's rectangles begin, for extending them later. An empty band empties
    // previous as well, so equal bands on both sides of a gap stay apart.
    previousStart = c->rects.size();
    for (const auto& s : merged) c->rects.push_back(RECTL{s.first, y0, s.second, y1});
    previous = merged;
  }
  if (c->rects.empty()) {
    // Nothing is visible: a rectangle clip of an empty area.
    c->pub.iDComplexity = DC_RECT;
    c->pub.rclBounds = RECTL{0, 0, 0, 0};
    return 1;
  }
  RECTL b = c->rects[0];
  for (const RECTL& r : c->rects) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  c->pub.rclBounds = b;
  c->pub.iDComplexity = c->rects.size() == 1 ? DC_RECT : DC_COMPLEX;
  c->pub.iFComplexity = c->rects.size() == 1 ? FC_RECT : FC_COMPLEX;
  return 1;
}

// Prepares the order for CLIPOBJ_bEnum and returns the full number of rectangles. The unnamed
// arguments have no effect; a direction that is neither up nor left gives right and down.
ULONG CLIPOBJ_cEnumStart(CLIPOBJ* clip, BOOL, ULONG, ULONG direction, ULONG) {
  if (clip == nullptr) return 0;
  GdiClipRec* c = ClipOf(clip);
  c->next = 0;
  c->order.clear();
  if (clip->iDComplexity == DC_TRIVIAL) {
    c->order.push_back(clip->rclBounds);
    return 1;
  }
  // Bands in the vertical order asked for; rectangles of a band in the
  // horizontal one.
  std::vector<std::vector<RECTL>> bands;
  // Rectangles of a band share their top and lie next to each other in rects, so a change of top
  // starts a new band.
  for (const RECTL& r : c->rects) {
    if (bands.empty() || bands.back().front().top != r.top) bands.emplace_back();
    bands.back().push_back(r);
  }
  const bool up = direction == CD_RIGHTUP || direction == CD_LEFTUP;
  const bool left = direction == CD_LEFTDOWN || direction == CD_LEFTUP;
  if (up) std::reverse(bands.begin(), bands.end());
  for (auto& band : bands) {
    if (left) std::reverse(band.begin(), band.end());
    c->order.insert(c->order.end(), band.begin(), band.end());
  }
  return static_cast<ULONG>(c->order.size());
}

// Needs CLIPOBJ_cEnumStart first. Returns 1 while rectangles remain, so the last batch arrives
// together with 0.
BOOL CLIPOBJ_bEnum(CLIPOBJ* clip, ULONG bytes, ULONG* out) {
  if (clip == nullptr || out == nullptr || bytes < sizeof(ULONG)) return 0;
  GdiClipRec* c = ClipOf(clip);
  auto* e = reinterpret_cast<ENUMRECTS*>(out);
  // What fits behind the count: with a 4-byte count and 16-byte rectangles, 84 bytes hold 5. A
  // buffer without room for one makes no progress.
  const size_t room = (bytes - offsetof(ENUMRECTS, arcl)) / sizeof(RECTL);
  ULONG n = 0;
  while (n < room && c->next < c->order.size()) e->arcl[n++] = c->order[c->next++];
  e->c = n;
  return c->next < c->order.size() ? 1 : 0;
}

// One closed figure per rectangle, in FIX units; the caller deletes the path. An unclipped region
// gives null, an empty one a path without points.
PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* clip) {
  if (clip == nullptr || clip->iDComplexity == DC_TRIVIAL) return nullptr;
  PATHOBJ* p = EngCreatePath();
  for (const RECTL& r : ClipOf(clip)->rects) {
    PATHOBJ_bMoveTo(p, POINTFIX{FixFromLong(r.left), FixFromLong(r.top)});
    const POINTFIX rest[3] = {{FixFromLong(r.right), FixFromLong(r.top)},
                              {FixFromLong(r.right), FixFromLong(r.bottom)},
                              {FixFromLong(r.left), FixFromLong(r.bottom)}};
    PATHOBJ_bPolyLineTo(p, rest, 3);
    PATHOBJ_bCloseFigure(p);
  }
  return p;
}

// Right and bottom edges are outside: a rectangle from 0 to 10 holds x = 9 but not x = 10. No clip
// or a trivial one contains every point, an empty region none.
BOOL GDI_ClipContains(const CLIPOBJ* clip, LONG x, LONG y) {
  if (clip == nullptr || clip->iDComplexity == DC_TRIVIAL) return 1;
  for (const RECTL& r : reinterpret_cast<const GdiClipRec*>(clip)->rects)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return 1;
  return 0;
}
