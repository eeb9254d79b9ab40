// Stroke contexts, their piece operations, the strokers and the stroke walk.
#include "Library/Decomposer/Imager/IMG_GeomStroke.h"

#include <cmath>
#include <cstring>

#include "Library/Decomposer/Imager/IMG_EllipseShape.h"
#include "Library/Decomposer/Imager/IMG_GeomAlloc.h"
#include "Library/Decomposer/Imager/IMG_GeomPiece.h"
#include "Library/Decomposer/Imager/IMG_GraphicsContext.h"
#include "Library/Decomposer/Imager/IMG_Matrix.h"
#include "Library/Decomposer/Imager/IMG_PageManagerInterface.h"
#include "Library/Decomposer/Imager/IMG_Path.h"
#include "Library/Decomposer/Imager/IMG_PathData.h"

namespace {

// Paints path strokes in three layers. The walk over the path data asks a stroker for segments,
// joins and caps; the stroker passes them on or cuts them into dashes; the stroke context builds
// the pieces in device or user space, as its kind says. Pieces go to the page or into an outline
// path. The context's shape objects are reused from piece to piece, so their points are set before
// each use. The context is created first and must outlive the stroker, which borrows it.
constexpr float kThinLine = 1.5f;      // below: one-pixel lines
constexpr float kPiecesFrom = 2.0f;    // joins and caps only above this width
// A join is dropped when its corners are closer than this in both x and y.
constexpr float kSmallJoin = 0.1f;
// Squared length: from 5 device units upwards a round join is painted as a round piece, below that
// as a triangle.
constexpr float kRoundJoinMin2 = 25.0f;
// A segment is cut into at most this many dash elements; beyond it the rest
// of the segment is left undashed instead of looping for ever on absurd
// lengths.
constexpr long kMaxDashSteps = 1L << 22;

bool Same(const IMG_Point& a, const IMG_Point& b) { return a.x == b.x && a.y == b.y; }
IMG_Point Add(const IMG_Point& a, const IMG_Point& b) { return {a.x + b.x, a.y + b.y}; }
IMG_Point Sub(const IMG_Point& a, const IMG_Point& b) { return {a.x - b.x, a.y - b.y}; }
IMG_Point Scale(const IMG_Point& a, float s) { return {a.x * s, a.y * s}; }
float Len(const IMG_Point& a) { return std::sqrt(a.x * a.x + a.y * a.y); }

// Uses the inverse stored when the context was made, while the way back reads the matrix of the
// graphics context. That matrix must therefore stay unchanged as long as the context lives.
IMG_Point ToUser(const IMG_StrokeContext* c, const IMG_Point& p) {
  IMG_Point out;
  IMG_Matrix_TransformPointsD(c->inverse, 1, &p, &out);
  return out;
}

IMG_Point ToDevice(const IMG_StrokeContext* c, const IMG_Point& p) {
  IMG_Point out;
  IMG_Matrix_TransformPoints(&c->gc->ctm, 1, &p, &out);
  return out;
}

// For differences of points, such as half-width normals and dash lengths, not for positions.
IMG_Point VecToDevice(const IMG_StrokeContext* c, const IMG_Point& v) {
  IMG_Point out;
  IMG_Matrix_TransformVectors(&c->gc->ctm, 1, &v, &out);
  return out;
}

// From (0, 0) to (3, 4) the result is (-0.8, 0.6). Equal points have no direction and give a zero
// vector instead of a division by zero.
IMG_Point UnitPerpendicular(const IMG_Point& a, const IMG_Point& b) {
  IMG_Point d = Sub(b, a);
  const float l = Len(d);
  if (l == 0.0f) return {0.0f, 0.0f};
  return {-d.y / l, d.x / l};
}

// Under a matrix that scales unevenly the painted width depends on the direction, so it is worked
// out for each segment, with the direction taken back to user space first.
float SegmentDeviceWidth(const IMG_StrokeContext* c, const IMG_Point& a, const IMG_Point& b) {
  const IMG_Point dir = Sub(ToUser(c, b), ToUser(c, a));
  float w = 0.0f;
  IMG_Matrix_TransformedWidth(&c->gc->ctm, &dir, c->gc->lineWidth, &w);
  return w;
}

int LineSlot(IMG_StrokeContext* c, const IMG_Point& a, const IMG_Point& b) {
  if (c->pmi->drawLine == nullptr) return -1;
  IMG_LineSegment l{a.x, a.y, b.x, b.y};
  return c->pmi->drawLine(c->pmi, &l);
}

// Paints a convex polygon as the context's kind says: at once, or into the
// outline path.  Joins and caps are painted without the widening.
int PaintPolygon(IMG_StrokeContext* c, const IMG_Point* pts, int n, bool widen) {
  // The context's one polygon object is filled in anew for each piece. The object has room for
  // four points and n is not checked, so callers must not pass more.
  IMG_PolygonObject* p = c->polygon;
  p->count = n;
  for (int i = 0; i < n; ++i) p->points[i] = pts[i];
  auto* shape = reinterpret_cast<IMG_GeometricShape*>(p);
  if (c->kind == IMG_STROKE_OUTLINE) return p->ops.appendToPath(shape, c->outlinePath, c->gc, 0);
  const int32_t saved = p->widening;
  // The setting is switched off for this call alone and put back afterwards, so that later
  // segments are still widened.
  p->widening = widen ? saved : 0;
  const int r = p->ops.fillDevice(shape, c->pmi, c->gc);
  p->widening = saved;
  return r;
}

// The round piece at a device point.
int PaintRound(IMG_StrokeContext* c, const IMG_Point& p) {
  IMG_EllipseShape* e = c->roundEnd;
  auto* shape = reinterpret_cast<IMG_GeometricShape*>(e);
  switch (c->kind) {
    case IMG_STROKE_DEVICE:
      // The radius was set to half the device width at creation, so moving the centre is enough.
      e->centre = p;
      return e->ops.fillDevice(shape, c->pmi, c->gc);
    case IMG_STROKE_TRANSFORMED:
      // The other kinds work in user space: the centre is mapped back and the radius is replaced
      // by half the user line width, because the radius set at creation is a device length.
      e->centre = ToUser(c, p);
      e->radius = c->gc->lineWidth * 0.5f;
      return IMG_EllipseShape_FillUser(e, c->pmi, c->gc);
    default:
      e->centre = ToUser(c, p);
      e->radius = c->gc->lineWidth * 0.5f;
      return IMG_EllipseShape_BuildPath(e, c->outlinePath, c->gc, 1);
  }
}

// True when the join is too small to paint. On false, delta is the gap between the two outer
// corners, with one exception: in the non-device kinds, if that gap is itself small, delta is the
// distance from p1 to the first corner. The round join reads delta afterwards to choose its piece.
bool SmallJoin(const IMG_StrokeContext* c, const IMG_Point& o1, const IMG_Point& o2,
               const IMG_Point& p1, IMG_Point* delta) {
  *delta = Sub(o1, o2);
  if (!(std::fabs(delta->x) < kSmallJoin && std::fabs(delta->y) < kSmallJoin)) return false;
  if (c->kind == IMG_STROKE_DEVICE) return true;
  *delta = Sub(o1, p1);
  return std::fabs(delta->x) < kSmallJoin && std::fabs(delta->y) < kSmallJoin;
}

// Offsets of the outer side of the turn at p1 (perpendiculars of length
// width / 2); side +1 for the right-hand perpendiculars.
int OuterOffsets(const IMG_Point& p0, const IMG_Point& p1, const IMG_Point& p2, float width,
                 IMG_Point* n1, IMG_Point* n2) {
  const IMG_Point d1 = Sub(p1, p0), d2 = Sub(p2, p1);
  const float h = width * 0.5f;
  const float l1 = Len(d1), l2 = Len(d2);
  // The sign of the cross product tells the turn. For (0, 0), (10, 0), (10, 10) and width 4 it is
  // -100, so the right-hand side is the outer one and the offsets are (0, -2) and (2, 0). A
  // straight run gives 0 and counts as the other side.
  const bool right = d1.x * -d2.y + d1.y * d2.x < 0.0f;
  *n1 = right ? IMG_Point{d1.y, -d1.x} : IMG_Point{-d1.y, d1.x};
  *n2 = right ? IMG_Point{d2.y, -d2.x} : IMG_Point{-d2.y, d2.x};
  *n1 = l1 > 0.0f ? Scale(*n1, h / l1) : IMG_Point{0.0f, 0.0f};
  *n2 = l2 > 0.0f ? Scale(*n2, h / l2) : IMG_Point{0.0f, 0.0f};
  return right ? 1 : -1;
}

// ---- piece operations ----------------------------------------------------

int DeviceSegment(IMG_StrokeContext* c, const IMG_Point* a, const IMG_Point* b) {
  // The thin test comes before the test for equal points, so a thin segment of no length still
  // reaches drawLine. The dots of a dashed thin line depend on that order.
  if (c->deviceWidth < kThinLine) return LineSlot(c, *a, *b);
  if (Same(*a, *b)) return 0;
  IMG_WideSegmentObject* w = c->wideSegment;
  w->p0 = *a;
  w->p1 = *b;
  w->width = c->deviceWidth;
  return w->ops.fillDevice(reinterpret_cast<IMG_GeometricShape*>(w), c->pmi, c->gc);
}

int UserSegment(IMG_StrokeContext* c, const IMG_Point* pa, const IMG_Point* pb) {
  IMG_Point a = *pa, b = *pb;
  if (b.y < a.y) std::swap(a, b);
  if (SegmentDeviceWidth(c, a, b) < kThinLine) return LineSlot(c, a, b);
  if (Same(a, b)) return 0;
  // The normal is built in user space with half the line width and then mapped, so an uneven
  // matrix gives the segment the right width and slant. A normal built in device space would
  // always be square to the line.
  const IMG_Point n =
      VecToDevice(c, Scale(UnitPerpendicular(ToUser(c, a), ToUser(c, b)), c->gc->lineWidth * 0.5f));
  const IMG_Point poly[4] = {Add(b, n), Add(a, n), Sub(a, n), Sub(b, n)};
  return PaintPolygon(c, poly, 4, true);
}

// The join pieces shared by every kind; points and width in the space the
// kind builds in, `toDevice` maps built points to device space.
template <typename ToDev>
int JoinPieces(IMG_StrokeContext* c, const IMG_Point& p0, const IMG_Point& p1,
               const IMG_Point& p2, float buildWidth, float deviceWidth, ToDev toDevice) {
  IMG_Point n1, n2;
  // Continuing the turn at (10, 0) with width 4, the outer corners are (10, -2) and (12, 0).
  OuterOffsets(p0, p1, p2, buildWidth, &n1, &n2);
  const IMG_Point o1 = Add(p1, n1), o2 = Add(p1, n2);
  const IMG_Point d1 = toDevice(o1), d2 = toDevice(o2), dp = toDevice(p1);
  IMG_Point delta;
  switch (c->gc->lineJoin) {
    case 0: {  // miter
      IMG_Point tip;
      // The tip is where the two outer border lines meet, here (12, -2). Parallel borders have no
      // such point; that is a straight run or a full reversal, and neither gets a join.
      if (IMG_Geom_LineIntersection(o1.x, o1.y, p0.x + n1.x, p0.y + n1.y, o2.x, o2.y,
                                    p2.x + n2.x, p2.y + n2.y, &tip) != 0)
        return 0;
      if (std::fabs(o1.x - o2.x) < 0.0001f && std::fabs(o1.y - o2.y) < 0.0001f) return 0;
      if (SmallJoin(c, d1, d2, dp, &delta)) return 0;
      const IMG_Point dt = toDevice(tip);
      // Twice the distance from the corner to the tip is the miter length. In the example it is
      // about 5.66 for width 4, so a limit below about 1.41 cuts the join down to a bevel.
      if (c->gc->miterLimit * deviceWidth < 2.0f * Len(Sub(dp, dt))) {
        const IMG_Point tri[3] = {d1, dp, d2};
        return PaintPolygon(c, tri, 3, false);
      }
      // Tip, first corner, centre, second corner: this order keeps the outline from crossing
      // itself.
      const IMG_Point quad[4] = {dt, d1, dp, d2};
      return PaintPolygon(c, quad, 4, false);
    }
    case 1: {  // round
      if (SmallJoin(c, d1, d2, dp, &delta)) return 0;
      // The full round piece is painted, as its inner half falls on the segments. For small joins
      // a triangle is enough.
      if (delta.x * delta.x + delta.y * delta.y >= kRoundJoinMin2) return PaintRound(c, dp);
      const IMG_Point tri[3] = {d1, d2, dp};
      return PaintPolygon(c, tri, 3, false);
    }
    case 2: {  // bevel
      if (SmallJoin(c, d1, d2, dp, &delta)) return 0;
      const IMG_Point tri[3] = {d1, d2, dp};
      return PaintPolygon(c, tri, 3, false);
    }
    default:
      return 0;
  }
}

int DeviceJoin(IMG_StrokeContext* c, const IMG_Point* p0, const IMG_Point* p1,
               const IMG_Point* p2) {
  // Without two distinct directions there is no turn to fill.
  if (Same(*p0, *p1) || Same(*p1, *p2)) return 0;
  // Written as a negated comparison so that a width that is not a number also paints nothing.
  if (!(c->deviceWidth > kPiecesFrom)) return 0;
  return JoinPieces(c, *p0, *p1, *p2, c->deviceWidth, c->deviceWidth,
                    [](const IMG_Point& p) { return p; });
}

int UserJoin(IMG_StrokeContext* c, const IMG_Point* p0, const IMG_Point* p1, const IMG_Point* p2) {
  if (Same(*p0, *p1) || Same(*p1, *p2)) return 0;
  // The limits are tested with the width of the incoming segment, while the join itself is built
  // from the user line width.
  const float w = SegmentDeviceWidth(c, *p0, *p1);
  if (!(w > kPiecesFrom)) return 0;
  return JoinPieces(c, ToUser(c, *p0), ToUser(c, *p1), ToUser(c, *p2), c->gc->lineWidth, w,
                    [c](const IMG_Point& p) { return ToDevice(c, p); });
}

int DeviceCap(IMG_StrokeContext* c, const IMG_Point* pf, const IMG_Point* pe) {
  if (!(c->deviceWidth > kPiecesFrom)) return 0;
  IMG_Point f = *pf;
  const IMG_Point e = *pe;
  // A cap without a direction is given one, as if the line came in from the left.
  if (Same(f, e)) f.x -= 10.0f;
  switch (c->gc->lineCap) {
    case 1:
      return PaintRound(c, e);
    case 2: {
      IMG_Point x;
      // The square cap is a short segment from the end to half a width beyond it. For a line from
      // (0, 5) to (20, 5) with width 8 it runs from (20, 5) to (24, 5).
      if (IMG_Geom_ExtendPoint(&f, &e, c->deviceWidth * 0.5f, &x) != 0) return 0;
      IMG_WideSegmentObject* w = c->wideSegment;
      w->p0 = e;
      w->p1 = x;
      w->width = c->deviceWidth;
      const int32_t saved = w->widening;
      // Caps are not widened. The object is shared with the segments, so the setting is restored
      // after the fill.
      w->widening = 0;
      const int r = w->ops.fillDevice(reinterpret_cast<IMG_GeometricShape*>(w), c->pmi, c->gc);
      w->widening = saved;
      return r;
    }
    default:
      return 0;
  }
}

int UserCap(IMG_StrokeContext* c, const IMG_Point* pf, const IMG_Point* pe) {
  IMG_Point f = *pf;
  const IMG_Point e = *pe;
  // This must come before the width is measured, because the width needs a direction.
  if (Same(f, e)) f.x -= 10.0f;
  if (!(SegmentDeviceWidth(c, f, e) > kPiecesFrom)) return 0;
  switch (c->gc->lineCap) {
    case 1:
      return PaintRound(c, e);
    case 2: {
      // The square cap reaches half the line width past the end, as the
      // device kind's does, built in user space so the matrix shapes it.
      const IMG_Point uf = ToUser(c, f), ue = ToUser(c, e);
      IMG_Point ux;
      if (IMG_Geom_ExtendPoint(&uf, &ue, c->gc->lineWidth * 0.5f, &ux) != 0) return 0;
      const IMG_Point n =
          VecToDevice(c, Scale(UnitPerpendicular(uf, ue), c->gc->lineWidth * 0.5f));
      const IMG_Point x = ToDevice(c, ux);
      const IMG_Point poly[4] = {Add(x, n), Add(e, n), Sub(e, n), Sub(x, n)};
      return PaintPolygon(c, poly, 4, false);
    }
    default:
      return 0;
  }
}

// The length of the matrix's first row is the scale in any direction here, since this kind is
// chosen for conformal matrices. With a = 3 and b = 4 a length of 2 becomes 10.
int DeviceMeasure(IMG_StrokeContext* c, const IMG_Point*, const IMG_Point*, float* length) {
  const IMG_Matrix& m = c->gc->ctm;
  *length *= std::sqrt(m.a * m.a + m.b * m.b);
  return 0;
}

// Gives a user vector along a->b the wanted length, maps it and measures the result. The same dash
// is thus longer or shorter on the page depending on the segment's direction. Equal points give 0.
int UserMeasure(IMG_StrokeContext* c, const IMG_Point* a, const IMG_Point* b, float* length) {
  IMG_Point v = Sub(ToUser(c, *b), ToUser(c, *a));
  const float l = Len(v);
  if (l > 0.0f) v = Scale(v, *length / l);
  *length = Len(VecToDevice(c, v));
  return 0;
}

IMG_StrokeContext* InitStrokeContext(IMG_JobContext* owner, IMG_PageManagerInterface* pmi,
                                     IMG_GraphicsContext* gc, IMG_StrokeKind kind) {
  auto* c = IMG_Geom_Alloc<IMG_StrokeContext>(owner);
  if (c == nullptr) return nullptr;
  // The pointers must be null from the start, because a failed creation below hands the half-built
  // context to the destroy function.
  std::memset(c, 0, sizeof(*c));
  c->owner = owner;
  c->pmi = pmi;
  c->gc = gc;
  c->kind = kind;
  // A diagonal stands for all directions when one width is needed. With a conformal matrix the
  // choice does not matter; in the other kinds the segments, joins and caps measure their own
  // width.
  const IMG_Point diagonal{10.0f, 10.0f};
  IMG_Matrix_TransformedWidth(&gc->ctm, &diagonal, gc->lineWidth, &c->deviceWidth);
  if (c->deviceWidth < 2.0f && gc->graphicModeLine) c->deviceWidth = 2.0f;
  // A matrix without an inverse falls back to the identity, so that user coordinates are taken as
  // device ones rather than left at zero.
  if (IMG_Matrix_Invert(&gc->ctm, c->inverse) != 0) {
    static constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(c->inverse, kIdentity, sizeof(kIdentity));
  }
  c->wideSegment = IMG_Geom_CreateWideSegmentObject(owner, c->deviceWidth, &diagonal, &diagonal);
  c->polygon = IMG_Geom_CreatePolygonObject(owner, 4, nullptr);
  c->roundEnd = IMG_EllipseShape_Create(owner, c->deviceWidth * 0.5f, &diagonal, 0.0f, 360.0f, 2);
  if (kind == IMG_STROKE_OUTLINE) c->outlinePath = IMG_Path_Create(owner, gc);
  // The parts are checked together once all have been tried; the destroy function releases those
  // that exist.
  if (c->wideSegment == nullptr || c->polygon == nullptr || c->roundEnd == nullptr ||
      (kind == IMG_STROKE_OUTLINE && c->outlinePath == nullptr)) {
    IMG_Geom_DestroyStrokeContext(c);
    return nullptr;
  }
  // Segments are widened by default; joins and caps turn this off while they paint.
  c->wideSegment->widening = 1;
  c->polygon->widening = 1;
  if (kind == IMG_STROKE_DEVICE)
    c->ops = IMG_StrokeContextOps{DeviceJoin, DeviceCap, DeviceSegment, DeviceMeasure};
  else
    c->ops = IMG_StrokeContextOps{UserJoin, UserCap, UserSegment, UserMeasure};
  return c;
}

// ---- strokers --------------------------------------------------------------

int SolidJoin(IMG_Stroker* s, const IMG_Point* a, const IMG_Point* b, const IMG_Point* c) {
  return s->strokeContext->ops.join(s->strokeContext, a, b, c);
}
int SolidCap(IMG_Stroker* s, const IMG_Point* f, const IMG_Point* e) {
  return s->strokeContext->ops.cap(s->strokeContext, f, e);
}
int SolidSegment(IMG_Stroker* s, const IMG_Point* a, const IMG_Point* b) {
  return s->strokeContext->ops.segment(s->strokeContext, a, b);
}
int NoBegin(IMG_Stroker*) { return 0; }

int DashJoin(IMG_Stroker* s, const IMG_Point* a, const IMG_Point* b, const IMG_Point* c) {
  // The parity of counter tells dash from gap: even is a dash, odd a gap. The index alone cannot
  // tell, because an odd-length pattern swaps the two on each pass. A corner inside a gap gets no
  // join.
  if (s->dashCount > 0 && (s->counter & 1)) return 0;
  return SolidJoin(s, a, b, c);
}
int DashCap(IMG_Stroker* s, const IMG_Point* f, const IMG_Point* e) {
  if (s->dashCount > 0 && (s->counter & 1)) return 0;
  return SolidCap(s, f, e);
}
// Each new subpath begins the pattern afresh. Clearing offsetApplied lets the first segment apply
// the dash offset again.
int DashBegin(IMG_Stroker* s) {
  s->index = 0;
  s->counter = 0;
  s->consumed = 0.0f;
  s->fraction = 0.0f;
  s->offsetApplied = 0;
  return 0;
}

// Length of dash element i along a->b in device units.
float ElementLength(IMG_Stroker* s, uint32_t i, const IMG_Point& a, const IMG_Point& b) {
  IMG_StrokeContext* c = s->strokeContext;
  float v = s->dashes[i];
  // With the flag set a dash value is a user length measured along the segment. Otherwise it
  // counts line widths, and with caps a dash gives up one width to them while a gap gains one.
  // Values 3 and 3 at width 4 become 8 and 16.
  if (s->measureFlag) {
    c->ops.measure(c, &a, &b, &v);
  } else {
    if (s->gc->lineCap != 0) v += (i % 2 == 0) ? -1.0f : 1.0f;
    v *= s->gc->lineWidth;
  }
  return v > 0.0f ? v : 0.0f;  // a negative length would walk backwards
}

// Length of element i as the offset counts it.
float OffsetElementLength(IMG_Stroker* s, uint32_t i, const IMG_Point& a, const IMG_Point& b) {
  float v = s->dashes[i];
  if (s->measureFlag) s->strokeContext->ops.measure(s->strokeContext, &a, &b, &v);
  return v;
}

void ApplyOffset(IMG_Stroker* s, const IMG_Point& a, const IMG_Point& b) {
  float rem = s->dashOffset;
  s->strokeContext->ops.measure(s->strokeContext, &a, &b, &rem);
  // An offset beyond the pattern wraps round it; an odd-length pattern
  // alternates dash and gap between passes, so its period is two passes.
  double period = 0.0;
  for (uint32_t i = 0; i < s->dashCount; ++i) period += OffsetElementLength(s, i, a, b);
  if (s->dashCount % 2 == 1) period *= 2.0;
  // A negative offset starts the pattern that far before the line's start:
  // it wraps round the period like a positive one.
  if (period > 0.0 && std::isfinite(rem)) {
    double wrapped = std::fmod(static_cast<double>(rem), period);
    // In the device kind at scale 1, pattern 6, 4 has period 10: offset 13 becomes 3, and offset
    // -3 becomes 7.
    if (wrapped < 0.0) wrapped += period;
    rem = static_cast<float>(wrapped);
    // Rounding to float can lift a value just below the period up to it; that point is the start
    // of the pattern.
    if (!(static_cast<double>(rem) < period)) rem = 0.0f;
  }
  if (!std::isfinite(rem) || rem < 0.0f) rem = 0.0f;
  uint32_t i = s->index;
  // After the wrap two passes are enough to find the element; the bound ends the loop even if
  // rounding leaves a remainder.
  for (uint32_t steps = 0; steps <= 2 * s->dashCount + 1; ++steps) {
    const float li = OffsetElementLength(s, i, a, b);
    // Offset 3 in pattern 6, 4 stops in the first dash with fraction 0.5, so half of it is left to
    // draw. Offset 7 passes the dash and stops in the gap with fraction 0.25.
    if (rem < li) {
      s->index = i;
      s->consumed = rem;
      s->fraction = li > 0.0f ? rem / li : 0.0f;
      break;
    }
    // The offset ends exactly on a boundary, so the next element starts whole and the parity moves
    // on with it.
    if (rem == li) {
      s->index = (i + 1) % s->dashCount;
      ++s->counter;
      s->consumed = 0.0f;
      s->fraction = 0.0f;
      break;
    }
    rem -= li;
    ++s->counter;
    i = (i + 1) % s->dashCount;
    s->index = i;
  }
  // Once per subpath: later segments carry on from where the one before stopped.
  s->offsetApplied = 1;
}

int DashSegment(IMG_Stroker* s, const IMG_Point* pa, const IMG_Point* pb) {
  if (s->dashCount == 0) return SolidSegment(s, pa, pb);
  const IMG_Point a = *pa, b = *pb;
  const IMG_Point d = Sub(b, a);
  const float len = Len(d);
  // Such a segment is skipped and leaves the dash state as it was, so the pattern runs on over it.
  if (!(len > 0.0001f) || !std::isfinite(len)) return 0;
  const IMG_Point u = Scale(d, 1.0f / len);
  IMG_StrokeContext* c = s->strokeContext;
  if (!s->offsetApplied && s->dashOffset != 0.0f) ApplyOffset(s, a, b);
  float q = 0.0f;
  IMG_Point cur = a;
  long steps = 0;
  // q is the length walked from a, and cur is the point reached. With pattern 6, 4 on a length of
  // 20 at scale 1 without caps, dashes are drawn from 0 to 6 and 10 to 16, and the last gap ends
  // at b.
  while (q <= len) {
    for (uint32_t i = s->index; i < s->dashCount; ++i) {
      // A pattern whose elements are too small to walk this segment in
      // bounded time draws the rest of it solid, like any other unusable
      // pattern, instead of leaving it silently unfinished.
      if (++steps > kMaxDashSteps) return c->ops.segment(c, &cur, &b);
      const bool inDash = (s->counter & 1) == 0;
      int ret = 0;
      // A dash gets its start cap only where it begins, not when it carries on from the previous
      // segment. The point 2 units ahead lies on the dash side, so the cap faces backwards.
      if (inDash && s->consumed <= 0.0f) {
        const IMG_Point back = Add(cur, Scale(u, 2.0f));
        if ((ret = c->ops.cap(c, &back, &cur)) != 0) return ret;
      }
      const float el = ElementLength(s, i, a, b);
      // The progress is kept as a fraction, because the element's length can change with the
      // direction of the segment; what is left is taken from the length along this one.
      float r = (1.0f - s->fraction) * el;
      if (q + r < len) {
        if (!inDash) {
          // A real gap is at least 2 device units long, so neighbouring dashes do not run
          // together.
          if (s->dashes[i] > 0.0f && r < 2.0f) r = 2.0f;
          cur = Add(cur, Scale(u, r));
        } else if (r < 1.0f) {
          // A dash shorter than a pixel becomes a dot.
          s->consumed = 0.0f;
          s->fraction = 0.0f;
          const IMG_Point behind = Sub(cur, u);
          if ((ret = c->ops.cap(c, &behind, &cur)) != 0) return ret;
          // At this width the cap operation of the device kind paints nothing, so the dot is drawn
          // as a segment. A thin line accepts equal end points; a wider one needs the unit length
          // from behind.
          if (c->deviceWidth <= 2.0f) {
            const IMG_Point from = c->deviceWidth < kThinLine ? cur : behind;
            if ((ret = c->ops.segment(c, &from, &cur)) != 0) return ret;
          }
          // A dot made from a real dash takes up one unit of the line; a dash of length zero takes
          // no room.
          if (s->dashes[i] > 0.0f) {
            r = 1.0f;
            cur = Add(cur, u);
          }
        } else {
          const IMG_Point to = Add(cur, Scale(u, r));
          if ((ret = c->ops.segment(c, &cur, &to)) != 0) return ret;
          if ((ret = c->ops.cap(c, &cur, &to)) != 0) return ret;
          cur = to;
        }
        // This may equal dashCount; the inner loop then ends and the index is set back to 0 below.
        s->index = i + 1;
        s->consumed = 0.0f;
        ++s->counter;
        q += r;
        s->fraction = 0.0f;
      } else {
        // The element reaches b or goes beyond it. A dash is drawn up to b without an end cap,
        // since it may carry on round the corner.
        const float rest = len - q;
        if (inDash && rest > 0.0f) {
          const IMG_Point to = Add(cur, Scale(u, rest));
          if ((ret = c->ops.segment(c, &cur, &to)) != 0) return ret;
        }
        if (rest > 0.0f) {
          // A dash of 6 with 3 units drawn leaves fraction 0.5, and the next segment draws the
          // other half, measured in its own direction.
          s->consumed += rest;
          if (el != 0.0f) s->fraction += rest / el;
          s->index = i;
          // The small tolerance takes up rounding in the summed fractions.
          if (el > 0.0f && s->fraction >= 1.0f - 1e-6f) {
            // The element ends exactly at b: it is finished here, or the
            // next segment would begin with an empty remainder (a phantom
            // dot, or a gap stretched to its minimum).
            if (inDash) {
              const IMG_Point from = Sub(b, u);
              if ((ret = c->ops.cap(c, &from, &b)) != 0) return ret;
            }
            ++s->counter;
            s->consumed = 0.0f;
            s->fraction = 0.0f;
            s->index = (i + 1) % s->dashCount;
          }
        } else {
          ++s->counter;
          s->consumed = 0.0f;
          s->fraction = 0.0f;
          s->index = (i + 1) % s->dashCount;
        }
        return 0;
      }
    }
    s->index = 0;
    s->consumed = 0.0f;
    s->fraction = 0.0f;
  }
  return 0;
}

// Line style and dash offset are copied here, while the graphics context, path and stroke context
// are just referenced and must stay alive as long as the stroker.
IMG_Stroker* CreateStroker(IMG_JobContext* owner, IMG_PageManagerInterface* pmi,
                           IMG_GraphicsContext* gc, IMG_Path* path, IMG_StrokeContext* context) {
  if (owner == nullptr || pmi == nullptr || gc == nullptr || path == nullptr || context == nullptr)
    return nullptr;
  auto* s = IMG_Geom_Alloc<IMG_Stroker>(owner);
  if (s == nullptr) return nullptr;
  std::memset(s, 0, sizeof(*s));
  s->owner = owner;
  s->pmi = pmi;
  s->gc = gc;
  s->path = path;
  s->strokeContext = context;
  s->lineStyle = gc->lineType;
  s->dashOffset = gc->dashOffset;
  return s;
}

// A pattern is usable when every value is finite and not negative and the
// pattern has a positive length; anything else draws the line solid.
bool UsablePattern(const IMG_GraphicsContext* gc) {
  if (gc->dashCount == 0 || gc->dashes == nullptr) return false;
  double period = 0.0;
  for (uint32_t i = 0; i < gc->dashCount; ++i) {
    const float v = gc->dashes[i];
    if (!std::isfinite(v) || v < 0.0f) return false;
    period += v;
  }
  // A pattern of zeros would never move the dash walk forward.
  return period > 0.0 && std::isfinite(period);
}

}  // namespace

// Meets the endless lines through (a, b), (c, d) and (e, f), (g, h); the point may lie outside
// both pieces. For (10, -2), (0, -2) and (12, 0), (12, 10) den is 100, t is -0.2 and the result is
// (12, -2). The denominator grows with both lengths, so very short pieces also count as parallel.
int IMG_Geom_LineIntersection(double a, double b, double c, double d, double e, double f,
                              double g, double h, IMG_Point* out) {
  const double den = (c - a) * (f - h) - (d - b) * (e - g);
  if (!(std::fabs(den) > 0.0001)) {
    *out = {0.0f, 0.0f};
    return -1;
  }
  const double t = ((f - h) * (e - a) - (e - g) * (f - b)) / den;
  *out = {static_cast<float>(a + (c - a) * t), static_cast<float>(b + (d - b) * t)};
  return 0;
}

// Gives the two outer corners at p1, and returns 1 if they lie on the right-hand perpendiculars,
// otherwise -1.
int IMG_Geom_BevelPoints(const IMG_Point* p0, const IMG_Point* p1, const IMG_Point* p2,
                         float width, IMG_Point* o1, IMG_Point* o2) {
  IMG_Point n1, n2;
  const int side = OuterOffsets(*p0, *p1, *p2, width, &n1, &n2);
  *o1 = Add(*p1, n1);
  *o2 = Add(*p1, n2);
  return side;
}

// The corners are set even when the borders are parallel and -1 is returned; the tip is then (0,
// 0) and must not be used.
int IMG_Geom_MiterPoints(const IMG_Point* p0, const IMG_Point* p1, const IMG_Point* p2,
                         float width, IMG_Point* o1, IMG_Point* o2, IMG_Point* tip) {
  IMG_Point n1, n2;
  OuterOffsets(*p0, *p1, *p2, width, &n1, &n2);
  *o1 = Add(*p1, n1);
  *o2 = Add(*p1, n2);
  return IMG_Geom_LineIntersection(o1->x, o1->y, p0->x + n1.x, p0->y + n1.y, o2->x, o2->y,
                                   p2->x + n2.x, p2->y + n2.y, tip) != 0
             ? -1
             : 0;
}

// From (0, 0) through (3, 4) with length 5 the point is (6, 8). On failure out is left untouched.
int IMG_Geom_ExtendPoint(const IMG_Point* a, const IMG_Point* b, float length, IMG_Point* out) {
  const IMG_Point d = Sub(*b, *a);
  const float l = Len(d);
  if (!(l > 0.0001f)) return -1;
  *out = Add(*b, Scale(d, length / l));
  return 0;
}

IMG_StrokeContext* IMG_Geom_CreateStrokeContext(IMG_JobContext* owner,
                                                IMG_PageManagerInterface* pmi,
                                                IMG_TagFilter2Bit* tagFilter,
                                                IMG_GraphicsContext* gc) {
  if (owner == nullptr || pmi == nullptr || gc == nullptr) return nullptr;
  // Strokes that simply copy their colour can be painted piece by piece. With other raster
  // operations the places where pieces overlap would be combined twice, so the pieces are gathered
  // in an outline path.
  IMG_StrokeKind kind = IMG_STROKE_OUTLINE;
  if (IMG_IsCopyRop(gc))
    kind = IMG_Matrix_CheckConformal(&gc->ctm) == 0 ? IMG_STROKE_DEVICE : IMG_STROKE_TRANSFORMED;
  IMG_StrokeContext* c = InitStrokeContext(owner, pmi, gc, kind);
  if (c != nullptr) c->tagFilter = tagFilter;
  return c;
}

// Also takes a context whose creation stopped halfway, so each part is tested. The parts belong to
// the context and go before it.
int IMG_Geom_DestroyStrokeContext(IMG_StrokeContext* c) {
  if (c == nullptr) return 0;
  if (c->wideSegment != nullptr)
    c->wideSegment->ops.destroy(reinterpret_cast<IMG_GeometricShape*>(c->wideSegment));
  if (c->polygon != nullptr)
    c->polygon->ops.destroy(reinterpret_cast<IMG_GeometricShape*>(c->polygon));
  if (c->roundEnd != nullptr)
    c->roundEnd->ops.destroy(reinterpret_cast<IMG_GeometricShape*>(c->roundEnd));
  if (c->outlinePath != nullptr) IMG_Path_Destroy(c->outlinePath);
  IMG_Geom_Free(c->owner, c);
  return 0;
}

IMG_Stroker* IMG_Geom_CreateSolidStroker(IMG_JobContext* owner, IMG_PageManagerInterface* pmi,
                                         IMG_GraphicsContext* gc, IMG_Path* path,
                                         IMG_StrokeContext* context) {
  IMG_Stroker* s = CreateStroker(owner, pmi, gc, path, context);
  if (s != nullptr) s->ops = IMG_StrokerOps{SolidJoin, SolidCap, SolidSegment, NoBegin};
  return s;
}

IMG_Stroker* IMG_Geom_CreateDashStroker(IMG_JobContext* owner, IMG_PageManagerInterface* pmi,
                                        IMG_GraphicsContext* gc, IMG_Path* path,
                                        IMG_StrokeContext* context) {
  IMG_Stroker* s = CreateStroker(owner, pmi, gc, path, context);
  if (s == nullptr) return nullptr;
  s->ops = IMG_StrokerOps{DashJoin, DashCap, DashSegment, DashBegin};
  const int style = gc->lineType;
  // Decides in ElementLength whether dash values are user lengths or multiples of the line width.
  s->measureFlag = (style >= 2 && style <= 5) ? 0 : 1;
  if (UsablePattern(gc)) {
    s->dashes = IMG_Geom_Alloc<float>(owner, sizeof(float) * gc->dashCount);
    if (s->dashes == nullptr) {
      IMG_Geom_Free(owner, s);
      return nullptr;
    }
    const float factor = (style == 0 || style == 1 || style == 6) ? 1.0f : 3.0f;
    // The stroker keeps its own scaled copy of the pattern. Under style 3 a value of 2 is stored
    // as 6 and later counts as 6 line widths before the cap correction.
    for (uint32_t i = 0; i < gc->dashCount; ++i) s->dashes[i] = gc->dashes[i] * factor;
    // Set only once the array exists. With an unusable pattern it stays 0, and the dash operations
    // then draw solid.
    s->dashCount = gc->dashCount;
  }
  if (!std::isfinite(s->dashOffset)) s->dashOffset = 0.0f;
  return s;
}

// The stroke context is not released here; whoever created it destroys it.
int IMG_Geom_DestroyStroker(IMG_Stroker* s) {
  if (s == nullptr) return 0;
  IMG_Geom_Free(s->owner, s->dashes);
  IMG_Geom_Free(s->owner, s);
  return 0;
}

int IMG_Geom_StrokePathData(IMG_Stroker* s, IMG_PathData* pd) {
  if (s == nullptr || pd == nullptr) return -1;
  // start and last are the ends of the current subpath, firstEnd is the first point that differs
  // from start, and prev is the point before last. The joins and caps take their directions from
  // these.
  IMG_Point last{}, prev{}, start{}, firstEnd{};
  bool open = false, hasPrev = false, hasFirst = false, hasSegments = false;
  auto caps = [&]() -> int {
    int r;
    // A subpath without segments has no direction, so its caps are placed as if the line came from
    // 10 units to the left.
    const IMG_Point endFrom = hasSegments ? prev : IMG_Point{last.x - 10.0f, last.y};
    if ((r = s->ops.cap(s, &endFrom, &last)) != 0) return r;
    const IMG_Point startFrom = hasSegments ? firstEnd : IMG_Point{start.x - 10.0f, start.y};
    return s->ops.cap(s, &startFrom, &start);
  };
  // The walk begins at the first record wherever the data was last read, so the same data can be
  // stroked again.
  IMG_PathData_Rewind(pd);
  const IMG_Point* pts = nullptr;
  while (const IMG_PathRecord* rec = IMG_PathData_NextRecord(pd, &pts)) {
    int r = 0;
    switch (rec->op) {
      case IMG_PATH_OP_MOVE:
      case IMG_PATH_OP_LINE: {
        int i = 0;
        // A line record with no open subpath begins one at its first point. The dash state is
        // reset by a move alone.
        if (rec->count > 0 && (rec->op == IMG_PATH_OP_MOVE || !open)) {
          // A subpath left open by a new start still gets its caps.
          if (open && hasSegments && (r = caps()) != 0) return r;
          if (rec->op == IMG_PATH_OP_MOVE && (r = s->ops.beginSubpath(s)) != 0) return r;
          start = last = pts[0];
          open = true;
          hasPrev = hasFirst = hasSegments = false;
          // The first point has been used as the start; further points of a move record are drawn
          // as lines.
          i = 1;
        }
        for (; i < rec->count; ++i) {
          const IMG_Point p = pts[i];
          // Repeated points are passed over, because a piece of no length would give the next join
          // no direction.
          if (Same(p, last)) continue;
          if (!hasFirst) {
            firstEnd = p;
            hasFirst = true;
          }
          // The join at last needs the point after it, so it is painted when that point arrives,
          // just before the segment that leaves the corner.
          if (hasPrev && (r = s->ops.join(s, &prev, &last, &p)) != 0) return r;
          if ((r = s->ops.segment(s, &last, &p)) != 0) return r;
          prev = last;
          hasPrev = true;
          last = p;
          hasSegments = true;
        }
        break;
      }
      case IMG_PATH_OP_END_OPEN:
        // An explicitly ended subpath gets its caps even if it has no segments, which is how a
        // single point becomes a dot.
        if (open && (r = caps()) != 0) return r;
        open = hasSegments = false;
        break;
      case IMG_PATH_OP_CLOSE:
        if (open && hasSegments) {
          // The path may already have returned to its start. Then one join closes it; otherwise
          // the closing segment is added with a join at each end. A square given by four points
          // takes the second way. Closed subpaths get no caps.
          if (Same(last, start)) {
            r = s->ops.join(s, &prev, &last, &firstEnd);
          } else {
            r = s->ops.join(s, &prev, &last, &start);
            if (r == 0) r = s->ops.segment(s, &last, &start);
            if (r == 0) r = s->ops.join(s, &last, &start, &firstEnd);
          }
          if (r != 0) return r;
        }
        // After a close the next line record starts a new subpath at its own first point.
        open = hasSegments = false;
        break;
      default:
        return -1;
    }
  }
  // Data that ends without an end or close record is treated as an open line.
  if (open && hasSegments) return caps();
  return 0;
}
