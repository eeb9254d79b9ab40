// Elliptical arcs (arc, chord, pie), Bezier curves and round rectangles.
// Each builds its outline of cubic pieces into a path and lets the
// geometry flatten, fill and stroke it.
#include "Library/Decomposer/Imager/IMG_CurvedShapes.h"

#include <cmath>

#include "Library/Decomposer/Imager/IMG_GeomAlloc.h"
#include "Library/Decomposer/Imager/IMG_GeomCurve.h"
#include "Library/Decomposer/Imager/IMG_GeomFill.h"
#include "Library/Decomposer/Imager/IMG_GeomRound.h"
#include "Library/Decomposer/Imager/IMG_GraphicsContext.h"
#include "Library/Decomposer/Imager/IMG_Matrix.h"
#include "Library/Decomposer/Imager/IMG_PageManagerInterface.h"
#include "Library/Decomposer/Imager/IMG_Path.h"
#include "Library/Decomposer/Imager/IMG_PathData.h"
#include "Library/Decomposer/Imager/IMG_TagFilter2Bit.h"

namespace {

// Builds outlines for elliptical arcs, cubic Bezier runs and round rectangles and passes them on
// for filling, stroking or appending. A factory sets a shape's operation table, and later calls
// come through it with a generic pointer that is cast back to the concrete struct. Painting
// normally builds a temporary path, paints it and destroys it, while appending adds to a path the
// caller owns. A transform flag goes down to the path calls and decides whether points pass
// through the context's matrix.
constexpr float kDegenerateRadius = 0.0001f;
constexpr double kRadians = 0.017453292519943334;

// The leading ops and context must keep the order they have in IMG_GeometricShape, because the
// operations cast between the two types and EllipseArcDestroy reads the context through the
// generic one. The angles stay in degrees as given and are checked at use, not at creation.
struct EllipseArcShape {
  IMG_GeometricShapeOps ops;
  IMG_JobContext* context;
  IMG_Point centre;
  float rx;
  float ry;
  float start;
  float end;
  int32_t kind;  // 0 arc, 1 chord, 2 pie
};

// The start point decides how the shape can be used: with one it can be painted by itself, without
// one it can just be appended to an existing path.
struct BezierShape {
  IMG_GeometricShapeOps ops;
  IMG_JobContext* context;
  uint16_t count;  // 3 per cubic
  IMG_Point start;
  // Owned by the shape and released with IMG_Geom_Free, so the array must come from the matching
  // allocator and context.
  IMG_Point* points;
  uint8_t hasStart;
};

struct RoundRectangleShape {
  IMG_GeometricShapeOps ops;
  IMG_JobContext* context;
  IMG_Point p1;
  IMG_Point p2;
  float rx;
  float ry;
};

int NoFillDevice(IMG_GeometricShape*, IMG_PageManagerInterface*, IMG_GraphicsContext*) {
  return -1;
}

// Once the begin has succeeded, the end is issued even when draw fails, so objects stay balanced.
// A failing end turns a successful draw into -1.
template <typename F>
int Bracketed(IMG_TagFilter2Bit* tf, IMG_PageManagerInterface* pmi, int32_t stroke, F draw) {
  const IMG_ObjectDescriptor d{IMG_OBJECT_GRAPHICS, stroke, nullptr, 0};
  if (IMG_TagFilter_BeginObject(tf, pmi, &d) != 0) return -1;
  const int result = draw();
  if (IMG_TagFilter_EndObject(tf, pmi) != 0) return -1;
  return result;
}

// A shape's first point continues the path's current figure when it has
// one, and starts a new one otherwise.
int AppendFirst(IMG_Path* path, const IMG_Point& p, int transform) {
  IMG_Point current;
  if (IMG_Path_GetPoint(path, &current, 1) == 0) return IMG_Path_AddLine(path, &p, 1, transform);
  return IMG_Path_MovePoint(path, &p, 1, transform);
}

int AddLine(IMG_Path* path, const IMG_Point& p, int transform) {
  return IMG_Path_AddLine(path, &p, 1, transform);
}

// The piece's own start is not sent, so the path's current point must already be there.
int AddPiece(IMG_Path* path, const IMG_Bezier4& b, int transform) {
  const IMG_Point p[3] = {b.control1, b.control2, b.end};
  return IMG_Path_AddBezier(path, p, 3, transform);
}

// ---- elliptical arc ----------------------------------------------------------

// The angles in radians as the arc builders take them, with the direction
// taken from the angles as given; false when they are out of range.
bool ArcAngles(float start, float end, double* a0, double* a1, int* direction) {
  // The negated test also rejects NaN, which fails these comparisons. Range alone is not enough:
  // -200 to 200 has both angles in range but sweeps 400 degrees and is refused. The outputs are
  // then left unwritten.
  if (!(start >= -360.0f && start <= 360.0f && end >= -360.0f && end <= 360.0f &&
        std::fabs(start - end) <= 360.0f))
    return false;
  // Negative angles move up one turn, so -90 to 90 becomes 270 to 90. The direction therefore has
  // to come from the original values: 90 is above -90 and gives 1, whereas the moved angles would
  // give 0.
  double s = start, e = end;
  if (start < 0) s += 360.0;
  if (end < 0) e += 360.0;
  // Without this, -180 to 180 would come out as 180 to 180, an empty sweep. The extra turn makes
  // it 180 to 540, and -360 to 0 likewise becomes 0 to 360.
  if (start < 0 && end - start > 359.9999f) e += 360.0;
  *direction = end > start ? 1 : 0;
  *a0 = s * kRadians;
  *a1 = e * kRadians;
  return true;
}

}  // namespace

bool IMG_EllipseArcShape_Angles(float start, float end, double* a0, double* a1, int* direction) {
  return ArcAngles(start, end, a0, a1, direction);
}

namespace {

// The pieces of the arc about the origin.  The builders bring each angle
// into one turn, which would make a full turn from anywhere but 0 an empty
// arc; such a turn is built as its two halves.
int EllipsePieces(double rx, double ry, double a0, double a1, int direction, IMG_Bezier4* out,
                  int capacity, int* count) {
  *count = 0;
  // A turn from 180 to 540 degrees is split at 360 into 180 to 360 and 360 to 540. One that starts
  // at 0 goes straight to the builder. The small tolerances absorb rounding from the conversion to
  // radians.
  if (std::fabs(a1 - a0) >= IMG_GEOM_TWO_PI - 1e-6 && std::fabs(std::fmod(a0, IMG_GEOM_TWO_PI)) > 1e-9) {
    const double mid = a0 + (a1 - a0) * 0.5;
    int first = 0, second = 0;
    if (IMG_Geom_EllipseArcToBeziers(rx, ry, a0, mid, out, capacity, &first, direction) != 0)
      return -1;
    if (IMG_Geom_EllipseArcToBeziers(rx, ry, mid, a1, out + first, capacity - first, &second,
                                     direction) != 0)
      return -1;
    *count = first + second;
    return 0;
  }
  return IMG_Geom_EllipseArcToBeziers(rx, ry, a0, a1, out, capacity, count, direction);
}

// One tiny radius is enough, and zero or negative radii count too.
bool Degenerate(const EllipseArcShape* s) {
  return s->rx <= kDegenerateRadius || s->ry <= kDegenerateRadius;
}

// The segment a flat ellipse collapses to.
void DegenerateSegment(const EllipseArcShape* s, IMG_Point* p0, IMG_Point* p1) {
  // The angles and kind play no part: the segment spans the full extent of the remaining axis.
  // With centre (10, 20), rx 0 and ry 5 it runs from (10, 15) to (10, 25).
  const IMG_Point c = s->centre;
  const bool flatX = s->rx <= kDegenerateRadius, flatY = s->ry <= kDegenerateRadius;
  if (flatX && flatY) {
    *p0 = *p1 = c;
  } else if (flatX) {
    *p0 = {c.x, c.y - s->ry};
    *p1 = {c.x, c.y + s->ry};
  } else {
    *p0 = {c.x - s->rx, c.y};
    *p1 = {c.x + s->rx, c.y};
  }
}

// Adds the outline without a close call, so a plain arc stays open for stroking and a caller's
// path can go on from its end. Filling closes the path afterwards.
int EllipseArcBuildPath(EllipseArcShape* s, IMG_Path* path, int transform) {
  double a0 = 0, a1 = 0;
  int direction = 0;
  if (path == nullptr || !ArcAngles(s->start, s->end, &a0, &a1, &direction)) return -1;
  if (Degenerate(s)) {
    IMG_Point p0, p1;
    DegenerateSegment(s, &p0, &p1);
    if (AppendFirst(path, p0, transform) != 0) return -1;
    return AddLine(path, p1, transform);
  }
  IMG_Bezier4 pieces[2 * IMG_GEOM_MAX_ARC_PIECES];
  int count = 0;
  if (EllipsePieces(s->rx, s->ry, a0, a1, direction, pieces, 2 * IMG_GEOM_MAX_ARC_PIECES,
                    &count) != 0)
    return -1;
  for (int i = 0; i < count; ++i) IMG_Geom_TranslateBezier(&s->centre, &pieces[i], &pieces[i]);
  if (count > 0) {
    const IMG_Point first = pieces[0].start;
    if (AppendFirst(path, first, transform) != 0) return -1;
    for (int i = 0; i < count; ++i)
      if (AddPiece(path, pieces[i], transform) != 0) return -1;
    if (s->kind == 1) return AddLine(path, first, transform);
    if (s->kind == 2) {
      if (AddLine(path, s->centre, transform) != 0) return -1;
      return AddLine(path, first, transform);
    }
    return 0;
  }
  // No pieces means an empty sweep, so the start point is worked out directly: with centre (0, 0),
  // rx 20, ry 10 and both angles 90 it is (0, 10). The figure still gets a line, and a pie goes
  // out to the centre and back.
  const IMG_Point p{static_cast<float>(s->centre.x + s->rx * std::cos(a0)),
                    static_cast<float>(s->centre.y + s->ry * std::sin(a0))};
  if (AppendFirst(path, p, transform) != 0) return -1;
  if (s->kind == 2 && AddLine(path, s->centre, transform) != 0) return -1;
  return AddLine(path, p, transform);
}

int EllipseArcFillDegenerate(EllipseArcShape* s, IMG_PageManagerInterface* pmi,
                             IMG_GraphicsContext* gc, int transform) {
  IMG_Point p0, p1;
  DegenerateSegment(s, &p0, &p1);
  // The segment goes to the page manager without a path, so the matrix has to be applied here.
  if (transform != 0) {
    IMG_Matrix_TransformPoints(&gc->ctm, 1, &p0, &p0);
    IMG_Matrix_TransformPoints(&gc->ctm, 1, &p1, &p1);
  }
  // Two tiny radii leave a point, drawn as a span one unit wide; a single flat axis is drawn as a
  // line. A page manager without the callback needed makes the fill fail.
  if (s->rx <= kDegenerateRadius && s->ry <= kDegenerateRadius) {
    if (pmi->drawHSpan == nullptr) return -1;
    IMG_HSpan span{IMG_Geom_Trunc(p0.y), p0.x, p0.x + 1.0f};
    return pmi->drawHSpan(pmi, &span) != 0 ? -1 : 0;
  }
  if (pmi->drawLine == nullptr) return -1;
  IMG_LineSegment line{p0.x, p0.y, p1.x, p1.y};
  return pmi->drawLine(pmi, &line) != 0 ? -1 : 0;
}

int EllipseArcFillWith(EllipseArcShape* s, IMG_PageManagerInterface* pmi,
                       IMG_GraphicsContext* gc, int transform) {
  double a0, a1;
  int direction;
  // Comes before the degenerate case, since that branch does not look at the angles and would
  // otherwise draw a shape whose angles are out of range.
  if (!ArcAngles(s->start, s->end, &a0, &a1, &direction)) return -1;
  if (Degenerate(s)) return EllipseArcFillDegenerate(s, pmi, gc, transform);
  IMG_Path* path = IMG_Path_Create(s->context, gc);
  if (path == nullptr) return -1;
  int r = EllipseArcBuildPath(s, path, transform);
  // Closing matters for a plain arc, whose outline stops at the far end of the sweep: the fill
  // then covers the area between arc and chord.
  if (r == 0) r = IMG_Path_Close(path);
  if (r == 0) r = IMG_Geom_FillPath(0, path->data, s->context, pmi, gc);
  IMG_Path_Destroy(path);
  return r != 0 ? -1 : 0;
}

int EllipseArcDestroy(IMG_GeometricShape* shape) {
  IMG_Geom_Free(shape->context, shape);
  return 0;
}

int EllipseArcFill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                   IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
  auto* s = reinterpret_cast<EllipseArcShape*>(shape);
  if (pmi == nullptr || gc == nullptr) return -1;
  double a0, a1;
  int direction;
  // EllipseArcFillWith checks again, but doing it here makes bad angles fail before a graphics
  // object is opened.
  if (!ArcAngles(s->start, s->end, &a0, &a1, &direction)) return -1;
  return Bracketed(tf, pmi, 0, [&] { return EllipseArcFillWith(s, pmi, gc, 1); });
}

int EllipseArcFillDevice(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                         IMG_GraphicsContext* gc) {
  if (pmi == nullptr || gc == nullptr) return -1;
  return EllipseArcFillWith(reinterpret_cast<EllipseArcShape*>(shape), pmi, gc, 0);
}

int EllipseArcStroke(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                     IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
  auto* s = reinterpret_cast<EllipseArcShape*>(shape);
  if (pmi == nullptr || gc == nullptr) return -1;
  double a0, a1;
  int direction;
  if (!ArcAngles(s->start, s->end, &a0, &a1, &direction)) return -1;
  // Flat ellipses need no branch here: the path builder adds their segment and it is stroked like
  // an arc.
  return Bracketed(tf, pmi, 1, [&] {
    IMG_Path* path = IMG_Path_Create(s->context, gc);
    if (path == nullptr) return -1;
    int r = EllipseArcBuildPath(s, path, 1);
    if (r == 0) r = IMG_Path_Stroke(path, s->context, pmi, tf, gc);
    IMG_Path_Destroy(path);
    return r != 0 ? -1 : 0;
  });
}

int EllipseArcAppend(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext*,
                     int transform) {
  return EllipseArcBuildPath(reinterpret_cast<EllipseArcShape*>(shape), path, transform);
}

// ---- Bezier --------------------------------------------------------------------

IMG_Path* BezierBuildPath(BezierShape* s, IMG_GraphicsContext* gc, int transform) {
  if (s->count % 3 != 0) return nullptr;
  IMG_Path* path = IMG_Path_Create(s->context, gc);
  if (path == nullptr) return nullptr;
  int r = IMG_Path_MovePoint(path, &s->start, 1, transform);
  if (r == 0 && s->count > 0) r = IMG_Path_AddBezier(path, s->points, s->count, transform);
  if (r == 0) {
    // The figure is closed when the last point equals the start exactly, with no tolerance;
    // otherwise it is ended open. Without cubics the start counts as the last point, so the figure
    // closes.
    const IMG_Point last = s->count > 0 ? s->points[s->count - 1] : s->start;
    r = last.x == s->start.x && last.y == s->start.y ? IMG_Path_Close(path)
                                                     : IMG_Path_EndOpen(path);
  }
  if (r != 0) {
    IMG_Path_Destroy(path);
    return nullptr;
  }
  return path;
}

int BezierDestroy(IMG_GeometricShape* shape) {
  auto* s = reinterpret_cast<BezierShape*>(shape);
  IMG_Geom_Free(s->context, s->points);
  IMG_Geom_Free(s->context, s);
  return 0;
}

template <typename Paint>
int BezierPaint(BezierShape* s, IMG_PageManagerInterface* pmi, IMG_TagFilter2Bit* tf,
                IMG_GraphicsContext* gc, int32_t stroke, int transform, Paint paint) {
  if (s->hasStart == 0 || gc == nullptr) return -1;
  const IMG_ObjectDescriptor d{IMG_OBJECT_GRAPHICS, stroke, nullptr, 0};
  if (IMG_TagFilter_BeginObject(tf, pmi, &d) != 0) return -1;
  // From here on the code must run through to the end of the object, so a path that cannot be
  // built sets the result rather than returning early.
  IMG_Path* path = BezierBuildPath(s, gc, transform);
  int result = path != nullptr ? paint(path) : -1;
  if (path != nullptr && IMG_Path_Destroy(path) != 0) result = -1;
  if (IMG_TagFilter_EndObject(tf, pmi) != 0) result = -1;
  return result;
}

int BezierFill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi, IMG_TagFilter2Bit* tf,
               IMG_GraphicsContext* gc) {
  auto* s = reinterpret_cast<BezierShape*>(shape);
  // The points go in untransformed for IMG_Path_Fill, while the stroke adds them transformed.
  // RoundRectangleFill pairs transformed points with IMG_Path_Fill_NOTRANSFORM instead, so change
  // the flag and the call together.
  return BezierPaint(s, pmi, tf, gc, 0, 0, [&](IMG_Path* path) {
    return IMG_Path_Fill(path, s->context, pmi, tf, gc);
  });
}

int BezierStroke(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                 IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
  auto* s = reinterpret_cast<BezierShape*>(shape);
  return BezierPaint(s, pmi, tf, gc, 1, 1, [&](IMG_Path* path) {
    return IMG_Path_Stroke(path, s->context, pmi, tf, gc);
  });
}

int BezierAppend(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext*,
                 int transform) {
  auto* s = reinterpret_cast<BezierShape*>(shape);
  // The reverse of painting: a shape with its own start is refused, because the cubics continue
  // from the path's current point. An empty run succeeds and leaves the path as it was.
  if (s->hasStart != 0 || path == nullptr || s->count % 3 != 0) return -1;
  if (s->count == 0) return 0;
  return IMG_Path_AddBezier(path, s->points, s->count, transform);
}

// ---- round rectangle -------------------------------------------------------------

// One corner: a quarter circle of the smaller radius stretched along the
// axis of the larger one, about the corner centre.
int AddCorner(const RoundRectangleShape* s, IMG_Path* path, const IMG_Point& centre, int quadrant,
              int transform) {
  IMG_Bezier4 q;
  const bool tall = s->ry > s->rx;
  // For rx 20 and ry 10 the quarter has radius 10 and x is scaled by 2; for equal radii the factor
  // is 1. Both radii must be above zero, which RoundRectangleBuildPath ensures, since the smaller
  // one divides.
  if (IMG_Geom_QuarterCircleBezier(tall ? s->rx : s->ry, &q, quadrant) != 0) return -1;
  const float scale = tall ? s->ry / s->rx : s->rx / s->ry;
  IMG_Point* pts[4] = {&q.start, &q.end, &q.control1, &q.control2};
  // Scaling comes before the shift; after it, the centre's own coordinates would be stretched too.
  for (IMG_Point* p : pts) {
    if (tall) p->y *= scale; else p->x *= scale;
    p->x += centre.x;
    p->y += centre.y;
  }
  return AddPiece(path, q, transform);
}

int RoundRectangleBuildPath(const RoundRectangleShape* s, IMG_Path* path, int transform) {
  if (path == nullptr) return -1;
  const float x1 = s->p1.x, y1 = s->p1.y, x2 = s->p2.x, y2 = s->p2.y;
  // Without both radii the corners are sharp: their quarters would be
  // stretched by an infinite factor.
  const bool round = s->rx > 0 && s->ry > 0;
  const float rx = round ? s->rx : 0.0f, ry = round ? s->ry : 0.0f;
  struct Side {
    IMG_Point lineTo;
    IMG_Point centre;
    int quadrant;
    IMG_Point cornerEnd;
  };
  // With corners (0, 0) and (100, 50), rx 20 and ry 10, the outline starts at (20, 0), runs to
  // (80, 0) and curves about (80, 10) to (100, 10). The other sides follow in the same direction
  // and the last corner ends at (20, 0) again. The quadrant numbers depend on that order.
  const Side sides[4] = {
      {{x2 - rx, y1}, {x2 - rx, y1 + ry}, 3, {x2, y1 + ry}},
      {{x2, y2 - ry}, {x2 - rx, y2 - ry}, 0, {x2 - rx, y2}},
      {{x1 + rx, y2}, {x1 + rx, y2 - ry}, 1, {x1, y2 - ry}},
      {{x1, y1 + ry}, {x1 + rx, y1 + ry}, 2, {x1 + rx, y1}},
  };
  if (AppendFirst(path, IMG_Point{x1 + rx, y1}, transform) != 0) return -1;
  for (const Side& side : sides) {
    if (AddLine(path, side.lineTo, transform) != 0) return -1;
    // For sharp corners the radii are zero, so cornerEnd equals lineTo and the extra line has no
    // length.
    const int r = round ? AddCorner(s, path, side.centre, side.quadrant, transform)
                        : AddLine(path, side.cornerEnd, transform);
    if (r != 0) return -1;
  }
  return 0;
}

int RoundRectangleDestroy(IMG_GeometricShape* shape) {
  IMG_Geom_Free(shape->context, shape);
  return 0;
}

template <typename Paint>
int RoundRectanglePaint(IMG_GeometricShape* shape, IMG_GraphicsContext* gc, Paint paint) {
  auto* s = reinterpret_cast<RoundRectangleShape*>(shape);
  if (gc == nullptr) return -1;
  IMG_Path* path = IMG_Path_Create(s->context, gc);
  if (path == nullptr) return -1;
  int r = RoundRectangleBuildPath(s, path, 1);
  if (r == 0) r = paint(path);
  IMG_Path_Destroy(path);
  return r != 0 ? -1 : 0;
}

int RoundRectangleFill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                       IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
  // The matrix was already applied while building, so the fill must not apply it a second time.
  return RoundRectanglePaint(shape, gc, [&](IMG_Path* path) {
    return IMG_Path_Fill_NOTRANSFORM(path, shape->context, pmi, tf, gc);
  });
}

int RoundRectangleStroke(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                         IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
  return RoundRectanglePaint(shape, gc, [&](IMG_Path* path) {
    return IMG_Path_Stroke(path, shape->context, pmi, tf, gc);
  });
}

int RoundRectangleAppend(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext*,
                         int transform) {
  return RoundRectangleBuildPath(reinterpret_cast<RoundRectangleShape*>(shape), path, transform);
}

}  // namespace

IMG_GeometricShape* IMG_EllipseArcShape_Create(IMG_JobContext* context, float rx, float ry,
                                               const IMG_Point* centre, float start, float end,
                                               int32_t kind) {
  auto* s = IMG_Geom_Alloc<EllipseArcShape>(context);
  if (s == nullptr) return nullptr;
  s->ops = IMG_GeometricShapeOps{EllipseArcDestroy, EllipseArcFill, EllipseArcFillDevice,
                                 EllipseArcStroke, EllipseArcAppend};
  s->context = context;
  s->centre = centre != nullptr ? *centre : IMG_Point{0.0f, 0.0f};
  s->rx = rx;
  s->ry = ry;
  s->start = start;
  s->end = end;
  s->kind = kind;
  return reinterpret_cast<IMG_GeometricShape*>(s);
}

IMG_GeometricShape* IMG_BezierShape_Create(IMG_JobContext* context, uint16_t n,
                                           const IMG_Point* start, IMG_Point* points) {
  if (context == nullptr || points == nullptr) return nullptr;
  auto* s = IMG_Geom_Alloc<BezierShape>(context);
  // The count is kept in 16 bits: n up to 21845 gives 65535 points, while 21846 would give 65538
  // and wrap to 2.
  if (s == nullptr || 3 * int64_t{n} > 65535) {
    // The points were handed over: nothing else will free them.
    IMG_Geom_Free(context, s);
    IMG_Geom_Free(context, points);
    return nullptr;
  }
  s->ops = IMG_GeometricShapeOps{BezierDestroy, BezierFill, NoFillDevice, BezierStroke,
                                 BezierAppend};
  s->context = context;
  s->count = static_cast<uint16_t>(3 * n);
  s->start = start != nullptr ? *start : IMG_Point{0.0f, 0.0f};
  // Kept apart from the point itself, since the origin stored for null looks like a real start.
  s->hasStart = start != nullptr ? 1 : 0;
  s->points = points;
  return reinterpret_cast<IMG_GeometricShape*>(s);
}

IMG_GeometricShape* IMG_RoundRectangleShape_Create(IMG_JobContext* context,
                                                   const IMG_Point* corner1,
                                                   const IMG_Point* corner2, float rx, float ry) {
  if (corner1 == nullptr || corner2 == nullptr) return nullptr;
  auto* s = IMG_Geom_Alloc<RoundRectangleShape>(context);
  if (s == nullptr) return nullptr;
  s->ops = IMG_GeometricShapeOps{RoundRectangleDestroy, RoundRectangleFill, NoFillDevice,
                                 RoundRectangleStroke, RoundRectangleAppend};
  s->context = context;
  s->p1 = *corner1;
  s->p2 = *corner2;
  s->rx = rx;
  s->ry = ry;
  return reinterpret_cast<IMG_GeometricShape*>(s);
}
