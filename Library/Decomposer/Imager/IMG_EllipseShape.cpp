// Circular arc shape: outline construction and filling.
#include "Library/Decomposer/Imager/IMG_EllipseShape.h"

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

// Builds, fills and strokes a circular arc held as a geometric shape. An exact 0 to 360 circle is
// filled from four quarters written into path data the shape owns, while other angles are filled
// through a temporary path, built by the same routine that serves stroking and appending. A fill
// with a radius at or below the threshold becomes a one-unit span at the centre. The operations
// arrive through the table set at creation and cast the generic pointer back.
constexpr float kDegenerateRadius = 0.0001f;
constexpr double kDegrees = IMG_GEOM_PI / 180.0;

// The comparison is exact: a full turn given as -360 to 0 does not count and is filled through a
// path.
bool FullCircle(const IMG_EllipseShape* s) { return s->startAngle == 0.0f && s->endAngle == 360.0f; }

int CentreSpan(IMG_PageManagerInterface* pmi, const IMG_Point& c) {
  if (pmi->drawHSpan == nullptr) return -1;
  IMG_HSpan span{IMG_Geom_Trunc(c.y), c.x, c.x + 1.0f};
  return pmi->drawHSpan(pmi, &span) != 0 ? -1 : 0;
}

// Four quarters about the centre, each through the linear part of the
// matrix when one is given, as one closed subpath of the shape's data.
int BuildCircleData(IMG_EllipseShape* s, const IMG_Matrix* m, const IMG_Point& centre) {
  // The shape keeps this data between fills, so the pieces of an earlier circle have to be cleared
  // first.
  IMG_PathData_Clear(s->data);
  IMG_Bezier4 q[4];
  IMG_Geom_FullCircleBeziers(s->radius, q, 1);
  // The first quarter opens the subpath, the next two continue it and the last one closes it, so
  // the flags must stay in step with the order of the quarters.
  static constexpr int kFlags[4] = {IMG_BEZIER_LEAVE_OPEN,
                                    IMG_BEZIER_CONTINUE | IMG_BEZIER_LEAVE_OPEN,
                                    IMG_BEZIER_CONTINUE | IMG_BEZIER_LEAVE_OPEN,
                                    IMG_BEZIER_CONTINUE | IMG_BEZIER_CLOSE};
  for (int i = 0; i < 4; ++i) {
    // The matrix works on quarters still about the origin, and the centre is added last. The
    // centre must therefore be in the target space already: IMG_EllipseShape_FillUser passes the
    // mapped one, FillDevice the raw one.
    if (m != nullptr) IMG_Geom_TransformBezier(m, &q[i], &q[i]);
    IMG_Geom_TranslateBezier(&centre, &q[i], &q[i]);
    if (IMG_Geom_AddBezier(&q[i], 1.0f, s->data, kFlags[i]) != 0) return -1;
  }
  return 0;
}

int FillArcThroughPath(IMG_EllipseShape* s, IMG_PageManagerInterface* pmi,
                       IMG_GraphicsContext* gc, int transform) {
  IMG_Path* path = IMG_Path_Create(s->context, gc);
  if (path == nullptr) return -1;
  int ret = IMG_EllipseShape_BuildPath(s, path, gc, transform);
  if (ret == 0) ret = IMG_Geom_FillPath(0, path->data, s->context, pmi, gc);
  IMG_Path_Destroy(path);
  return ret != 0 ? -1 : 0;
}

int Destroy(IMG_GeometricShape* shape) {
  auto* s = reinterpret_cast<IMG_EllipseShape*>(shape);
  IMG_PathData_Destroy(s->data);
  IMG_Geom_Free(s->context, s);
  return 0;
}

// Fills the circle in device pixels, without the matrix.
int FillDevice(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi, IMG_GraphicsContext* gc) {
  auto* s = reinterpret_cast<IMG_EllipseShape*>(shape);
  if (pmi == nullptr || gc == nullptr) return -1;
  if (s->radius <= kDegenerateRadius) return CentreSpan(pmi, s->centre);
  s->outlineCached = 0;
  if (!FullCircle(s)) return FillArcThroughPath(s, pmi, gc, 0);
  if (BuildCircleData(s, nullptr, s->centre) != 0) return -1;
  return IMG_Geom_FillPath(0, s->data, s->context, pmi, gc) != 0 ? -1 : 0;
}

int AppendToPath(IMG_GeometricShape* shape, IMG_Path* path, IMG_GraphicsContext* gc,
                 int transform) {
  return IMG_EllipseShape_BuildPath(reinterpret_cast<IMG_EllipseShape*>(shape), path, gc,
                                    transform);
}

int Fill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi, IMG_TagFilter2Bit* tagFilter,
         IMG_GraphicsContext* gc) {
  const IMG_ObjectDescriptor d{IMG_OBJECT_GRAPHICS, 0, gc, 0};
  if (IMG_TagFilter_BeginObject(tagFilter, pmi, &d) != 0) return -1;
  const int r = IMG_EllipseShape_FillUser(reinterpret_cast<IMG_EllipseShape*>(shape), pmi, gc);
  // Issued even when the fill failed, to balance the begin; a failure here takes precedence over
  // r.
  if (IMG_TagFilter_EndObject(tagFilter, pmi) != 0) return -1;
  return r;
}

// The outline through the matrix, stroked by the path's stroker.  Like
// every stroke of a degenerate figure it never fails the page.
int Stroke(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi, IMG_TagFilter2Bit* tagFilter,
           IMG_GraphicsContext* gc) {
  auto* s = reinterpret_cast<IMG_EllipseShape*>(shape);
  if (gc == nullptr) return -1;
  const IMG_ObjectDescriptor d{IMG_OBJECT_GRAPHICS, 1, gc, 0};
  if (IMG_TagFilter_BeginObject(tagFilter, pmi, &d) != 0) return -1;
  IMG_Path* path = IMG_Path_Create(s->context, gc);
  // Failures to create, build or stroke the path are not reported; the result depends on ending
  // the object, which happens either way.
  if (path != nullptr) {
    if (IMG_EllipseShape_BuildPath(s, path, gc, 1) == 0)
      IMG_Path_Stroke(path, s->context, pmi, tagFilter, gc);
    IMG_Path_Destroy(path);
  }
  return IMG_TagFilter_EndObject(tagFilter, pmi) != 0 ? -1 : 0;
}

}  // namespace

IMG_EllipseShape* IMG_EllipseShape_Create(IMG_JobContext* context, float radius,
                                          const IMG_Point* centre, float startAngle,
                                          float endAngle, int kind) {
  auto* s = IMG_Geom_Alloc<IMG_EllipseShape>(context);
  if (s == nullptr) return nullptr;
  s->ops = IMG_GeometricShapeOps{Destroy, Fill, FillDevice, Stroke, AppendToPath};
  s->context = context;
  s->centre = centre != nullptr ? *centre : IMG_Point{0.0f, 0.0f};
  s->radius = radius;
  s->startAngle = startAngle;
  s->endAngle = endAngle;
  s->kind = kind;
  s->outlineCached = 0;
  s->data = IMG_PathData_Create(context);
  // A shape is not returned without its data, since filling a full circle and Destroy both use it.
  if (s->data == nullptr) {
    IMG_Geom_Free(context, s);
    return nullptr;
  }
  return s;
}

int IMG_EllipseShape_BuildPath(IMG_EllipseShape* s, IMG_Path* path, IMG_GraphicsContext* gc,
                               int transform) {
  (void)gc;
  if (s == nullptr || path == nullptr) return -1;
  // Written as a negated test so that NaN is refused too.
  if (!(std::fabs(s->startAngle) <= 360.0f && std::fabs(s->endAngle) <= 360.0f)) return -1;
  // Succeeds with nothing added, so an append leaves the path as it was and a stroke gets an empty
  // path. The fills draw their span before coming here.
  if (s->radius <= kDegenerateRadius) {
    s->outlineCached = 0;
    return 0;
  }
  IMG_Bezier4 pieces[IMG_GEOM_MAX_ARC_PIECES];
  int count = 0;
  double a0 = s->startAngle * kDegrees, a1 = s->endAngle * kDegrees;
  // Uses the constant itself, so that a full turn does not depend on how 360 * kDegrees rounds.
  if (s->startAngle == 0.0f && s->endAngle == 360.0f) a1 = IMG_GEOM_TWO_PI;
  if (IMG_Geom_ArcToBeziers(s->radius, a0, a1, pieces, IMG_GEOM_MAX_ARC_PIECES, &count, 1) != 0)
    return -1;
  for (int i = 0; i < count; ++i) IMG_Geom_TranslateBezier(&s->centre, &pieces[i], &pieces[i]);
  // An empty sweep has no pieces, so the start comes from the angle: centre (50, 50), radius 10
  // and both angles 90 give (50, 60).
  const IMG_Point first =
      count > 0 ? pieces[0].start
                : IMG_Point{static_cast<float>(s->centre.x + s->radius * std::cos(a0)),
                            static_cast<float>(s->centre.y + s->radius * std::sin(a0))};
  // Starts a new figure even when the path has a current point, unlike the elliptical arc.
  if (IMG_Path_MovePoint(path, &first, 1, transform) != 0) return -1;
  for (int i = 0; i < count; ++i) {
    const IMG_Point p[3] = {pieces[i].control1, pieces[i].control2, pieces[i].end};
    if (IMG_Path_AddBezier(path, p, 3, transform) != 0) return -1;
  }
  if (s->kind == 2) {
    // After real pieces one line to the centre is enough, as closing draws the other radius. With
    // an empty sweep a second line returns to the first point.
    const IMG_Point back[2] = {s->centre, count > 0 ? pieces[count - 1].end : first};
    if (IMG_Path_AddLine(path, back, count > 0 ? 1 : 2, transform) != 0) return -1;
  }
  return IMG_Path_Close(path);
}

// Fills the circle through the context's matrix.
int IMG_EllipseShape_FillUser(IMG_EllipseShape* s, IMG_PageManagerInterface* pmi,
                              IMG_GraphicsContext* gc) {
  if (s == nullptr) return -1;
  if (pmi == nullptr || gc == nullptr) return -1;
  IMG_Point centre;
  IMG_Matrix_TransformPoints(&gc->ctm, 1, &s->centre, &centre);
  s->outlineCached = 0;
  // The radius is compared before scaling, so the matrix has no say in which circles become a
  // span.
  if (s->radius <= kDegenerateRadius) return CentreSpan(pmi, centre);
  if (!FullCircle(s)) return FillArcThroughPath(s, pmi, gc, 1);
  if (BuildCircleData(s, &gc->ctm, centre) != 0) return -1;
  return IMG_Geom_FillPath(0, s->data, s->context, pmi, gc) != 0 ? -1 : 0;
}

