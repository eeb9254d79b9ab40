/*
 * Builds and draws shapes with straight edges through a table of operations that each creator
 * stores in its shape. The working fills and strokes that receive a tag filter run inside an
 * object bracket. They map the points with the context's matrix and then take one of two ways:
 * boxes for the page manager or pieces for a stroke context where matrix, line type and raster
 * operation allow it, otherwise a temporary path that is destroyed after use. Array pointers are
 * stored uncopied, and the destroy operation releases those the shape owns.
 */
#include "Library/Decomposer/Imager/IMG_StraightShapes.h"

#include <cstdio>
#include <cstring>

#include "Library/Decomposer/Imager/IMG_GeomAlloc.h"
#include "Library/Decomposer/Imager/IMG_GeomFill.h"
#include "Library/Decomposer/Imager/IMG_GeomStroke.h"
#include "Library/Decomposer/Imager/IMG_GraphicsContext.h"
#include "Library/Decomposer/Imager/IMG_Matrix.h"
#include "Library/Decomposer/Imager/IMG_PageManagerInterface.h"
#include "Library/Decomposer/Imager/IMG_Path.h"
#include "Library/Decomposer/Imager/IMG_PathData.h"
#include "Library/Decomposer/Imager/IMG_TagFilter2Bit.h"

namespace {

// Truncation toward zero of v + 0.5; far-off values are clamped so that the
// conversion stays defined.
int32_t Round(float v) {
  const double r = static_cast<double>(v) + 0.5;
  // The test is negated so that a NaN, which fails every comparison, also returns here and never
  // reaches the cast.
  if (!(r > -2.0e9)) return -2000000000;
  if (!(r < 2.0e9)) return 2000000000;
  return static_cast<int32_t>(r);
}

bool Same(const IMG_Point& a, const IMG_Point& b) { return a.x == b.x && a.y == b.y; }

// Stands in a table slot for a drawing the shape does not support. Fill and stroke share this
// signature, so the rectangle set uses it for its stroke.
int NoFill(IMG_GeometricShape*, IMG_PageManagerInterface*, IMG_TagFilter2Bit*,
           IMG_GraphicsContext*) {
  return -1;
}
int NoFillDevice(IMG_GeometricShape*, IMG_PageManagerInterface*, IMG_GraphicsContext*) {
  return -1;
}
int NoAppend(IMG_GeometricShape*, IMG_Path*, IMG_GraphicsContext*, int) { return -1; }

// Runs the bracket around a drawing; a bracket that cannot be opened fails
// before anything is drawn.
template <typename F>
int Bracketed(IMG_TagFilter2Bit* tf, IMG_PageManagerInterface* pmi, IMG_ObjectDescriptor d, F draw) {
  // A failed begin leaves nothing counted in the filter, so no end may follow it.
  if (IMG_TagFilter_BeginObject(tf, pmi, &d) != 0) return -1;
  const int result = draw();
  // The end runs even when the drawing failed, or the filter's counts would stay unbalanced. A
  // failed end replaces the drawing's own result.
  if (IMG_TagFilter_EndObject(tf, pmi) != 0) return -1;
  return result;
}

// A closed path through the rectangle's four corners.
IMG_Path* RectanglePath(IMG_JobContext* context, IMG_GraphicsContext* gc, const IMG_Point& p1,
                        const IMG_Point& p2, int transform) {
  IMG_Path* path = IMG_Path_Create(context, gc);
  if (path == nullptr) return nullptr;
  // Corners (0, 0) and (4, 3) give the outline (0, 0), (4, 0), (4, 3), (0, 3); closing adds the
  // edge back to the start.
  const IMG_Point rest[3] = {{p2.x, p1.y}, p2, {p1.x, p2.y}};
  if (IMG_Path_MovePoint(path, &p1, 1, transform) != 0 ||
      IMG_Path_AddLine(path, rest, 3, transform) != 0 || IMG_Path_Close(path) != 0) {
    IMG_Path_Destroy(path);
    return nullptr;
  }
  return path;
}

// Fills the path and consumes it through the stroke context's outline
// when the raster operation is not a copy.
int FillOutline(IMG_StrokeContext* sc, IMG_GraphicsContext* gc) {
  if (IMG_IsCopyRop(gc) || sc->outlinePath == nullptr) return 0;
  const int32_t rule = gc->fillRule;
  // The fill rule is borrowed for this one fill and put back before the result is looked at, so a
  // failure leaves the graphics context as it was.
  gc->fillRule = 1;
  const int r = IMG_Geom_FillPath(0, sc->outlinePath->data, sc->owner, sc->pmi, gc);
  gc->fillRule = rule;
  return r != 0 ? -1 : 0;
}

// ---- polyline --------------------------------------------------------------

int PolylineDestroy(IMG_GeometricShape* shape) {
  auto* s = reinterpret_cast<IMG_PolylineShape*>(shape);
  IMG_Geom_Free(s->context, s->points);
  IMG_Geom_Free(s->context, s);
  return 0;
}

// Null means that no path could be made; a polyline without points gives an empty path instead.
// The transform flag is handed on with the points: the fill passes 0, the stroke 1.
IMG_Path* PolylineBuildPath(IMG_PolylineShape* s, IMG_GraphicsContext* gc, int transform) {
  IMG_Path* path = IMG_Path_Create(s->context, gc);
  if (path == nullptr) return nullptr;
  if (s->count == 0 || s->points == nullptr) return path;
  IMG_Path_MovePoint(path, s->points, s->count, transform);
  // A closed triangle arrives as A, B, C, A, four points, and is closed. A, B, A has only three
  // and stays open although its ends meet.
  if (s->count > 3 && Same(s->points[0], s->points[s->count - 1]))
    IMG_Path_Close(path);
  else
    IMG_Path_EndOpen(path);
  return path;
}

int PolylineFill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                 IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
  auto* s = reinterpret_cast<IMG_PolylineShape*>(shape);
  if (gc == nullptr) return -1;
  return Bracketed(tf, pmi, {IMG_OBJECT_GRAPHICS, 0, nullptr, 0}, [&] {
    IMG_Path* path = PolylineBuildPath(s, gc, 0);
    if (path == nullptr) return -1;
    // Degenerate polygons draw nothing; the page goes on.
    IMG_Path_Fill(path, s->context, pmi, tf, gc);
    IMG_Path_Destroy(path);
    return 0;
  });
}

IMG_Point DevicePoint(const IMG_GraphicsContext* gc, const IMG_Point& p) {
  IMG_Point d;
  IMG_Matrix_TransformPoints(&gc->ctm, 1, &p, &d);
  if (gc->adjustStroke) {
    d.x = IMG_SnapQuarterPixel(d.x);
    d.y = IMG_SnapQuarterPixel(d.y);
  }
  return d;
}

// Feeds the pieces of a solid copy line straight to a stroke context.
int PolylineFeed(IMG_PolylineShape* s, IMG_StrokeContext* sc, IMG_GraphicsContext* gc) {
  const int n = s->count;
  if (n <= 0 || s->points == nullptr) return 0;
  // Two points get both caps and their segment with no test for equal ends; a single point draws
  // nothing. The cap operation takes the inner point first and the end it finishes second.
  if (n <= 2) {
    for (int i = 0; i + 1 < n; ++i) {
      const IMG_Point a = DevicePoint(gc, s->points[i]), b = DevicePoint(gc, s->points[i + 1]);
      if (sc->ops.cap(sc, &b, &a) != 0 || sc->ops.cap(sc, &a, &b) != 0 ||
          sc->ops.segment(sc, &a, &b) != 0)
        return -1;
    }
    return 0;
  }
  const IMG_Point first = DevicePoint(gc, s->points[0]);
  // first and second are kept for the start cap or the closing join; last is the newest distinct
  // point and before the one ahead of it.
  IMG_Point second{}, before = first, last = first;
  int distinct = 1;
  for (int i = 1; i < n; ++i) {
    const IMG_Point q = DevicePoint(gc, s->points[i]);
    // Points that equal their predecessor after transform and snapping are dropped, so no segment
    // of zero length and no join without a direction is fed.
    if (Same(q, last)) continue;
    if (sc->ops.segment(sc, &last, &q) != 0) return -1;
    if (distinct == 1)
      second = q;
    else if (sc->ops.join(sc, &before, &last, &q) != 0)
      return -1;
    before = last;
    last = q;
    ++distinct;
  }
  if (distinct == 1) return 0;
  // Ends that differ get one cap each. A, B, C, A finishes with before = C, last = A and second =
  // B, so the corner at A gets the join C, A, B. A, B, A runs back over its own segment: before
  // equals second, and A gets neither cap nor join.
  if (!Same(last, first)) {
    if (sc->ops.cap(sc, &before, &last) != 0 || sc->ops.cap(sc, &second, &first) != 0) return -1;
  } else if (!Same(before, first) && !Same(before, second)) {
    if (sc->ops.join(sc, &before, &first, &second) != 0) return -1;
  }
  return 0;
}

int PolylineStroke(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                   IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
  auto* s = reinterpret_cast<IMG_PolylineShape*>(shape);
  if (gc == nullptr) return -1;
  return Bracketed(tf, pmi, {IMG_OBJECT_GRAPHICS, 1, nullptr, 0}, [&] {
    if (gc->lineType <= 1 && IMG_IsCopyRop(gc)) {
      IMG_StrokeContext* sc = IMG_Geom_CreateStrokeContext(s->context, pmi, tf, gc);
      if (sc == nullptr) return -1;
      const int r = PolylineFeed(s, sc, gc);
      // Released whether or not the feed worked. FillOutline is not called because this branch
      // runs only for a copy operation, where it would do nothing.
      IMG_Geom_DestroyStrokeContext(sc);
      return r;
    }
    // Other lines go through a path built with the transform flag set. The stroke's result is
    // dropped, so here only a path that cannot be made fails.
    IMG_Path* path = PolylineBuildPath(s, gc, 1);
    if (path == nullptr) return -1;
    IMG_Path_Stroke(path, s->context, pmi, tf, gc);
    IMG_Path_Destroy(path);
    return 0;
  });
}

// ---- scanline set ----------------------------------------------------------

int ScanlineDestroy(IMG_GeometricShape* shape) {
  auto* s = reinterpret_cast<IMG_ScanlineSetShape*>(shape);
  IMG_Geom_Free(s->context, s->starts);
  IMG_Geom_Free(s->context, s->lengths);
  IMG_Geom_Free(s->context, s);
  return 0;
}

int ScanlineFill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                 IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
  auto* s = reinterpret_cast<IMG_ScanlineSetShape*>(shape);
  if (gc == nullptr || pmi == nullptr) return -1;
  return Bracketed(tf, pmi, {IMG_OBJECT_GRAPHICS, 0, nullptr, 0}, [&] {
    if (s->count == 0) return 0;
    if (s->starts == nullptr || s->lengths == nullptr) return -1;
    if (IMG_Matrix_GetOrientation(&gc->ctm) != IMG_ORIENT_NONE) {
      for (int i = 0; i < s->count; ++i) {
        const IMG_Point p1 = s->starts[i];
        const IMG_Point p2{p1.x + s->lengths[i], p1.y + 1.0f};
        IMG_Point lt, rb;
        IMG_Matrix_DeviceRect(&gc->ctm, &p1, &p2, &lt, &rb);
        // yBottom is the last row of the box, hence the minus one: device edges 8 and 9 give row 8
        // alone. The x edges stay unrounded.
        IMG_FillRect box{Round(lt.y), Round(rb.y) - 1, lt.x, rb.x};
        if (pmi->fillBox(pmi, &box, 1, 1) != 0) return -1;
      }
      return 0;
    }
    IMG_Path* path = IMG_Path_Create(s->context, gc);
    if (path == nullptr) return -1;
    int result = 0;
    // One path serves all the runs: it is reset after each, and the first failure ends the loop
    // and becomes the result.
    for (int i = 0; i < s->count && result == 0; ++i) {
      const IMG_Point p = s->starts[i];
      const float x2 = p.x + s->lengths[i];
      IMG_Point q[4] = {p, {x2, p.y}, {x2, p.y + 1.0f}, {p.x, p.y + 1.0f}};
      result = IMG_Path_MovePoint(path, q, 1, 0);
      if (result == 0) result = IMG_Path_AddLine(path, q + 1, 3, 0);
      if (result == 0) result = IMG_Path_Close(path);
      if (result == 0) result = IMG_Path_Fill(path, s->context, pmi, tf, gc);
      IMG_Path_Reset(path);
    }
    IMG_Path_Destroy(path);
    return result;
  });
}

int ScanlineStroke(IMG_GeometricShape*, IMG_PageManagerInterface*, IMG_TagFilter2Bit*,
                   IMG_GraphicsContext*) {
  std::fputs("ERROR! ScanlineSet_stroke\n", stderr);
  return -1;
}

// ---- rectangle -------------------------------------------------------------

int RectangleDestroy(IMG_GeometricShape* shape) {
  // Reading the context through the generic type works because the shape structs begin with the
  // same ops and context members.
  IMG_Geom_Free(shape->context, shape);
  return 0;
}

// The far edges a non-exact rectangle excludes, where they lie in device
// space for the matrix's orientation.
void TrimEdges(const IMG_GraphicsContext* gc, float* left, float* top, float* right,
               float* bottom) {
  const int o = IMG_Matrix_GetOrientation(&gc->ctm);
  if (o == IMG_ORIENT_NONE) return;
  // With device edges 10 and 20, a plain x axis trims to 10 and 19. A swapped one trims to 11 and
  // 20, since the far edge then lies on the left.
  if (IMG_Orientation_SwapsX(o))
    *left += 1.0f;
  else
    *right -= 1.0f;
  if (IMG_Orientation_SwapsY(o))
    *top += 1.0f;
  else
    *bottom -= 1.0f;
}

// Shared by both rectangle fills and given device edges. Snapping comes before trimming, so the
// trim takes one whole unit off an edge already on the grid.
int RectangleFillBox(IMG_RectangleShape* s, IMG_PageManagerInterface* pmi,
                     IMG_GraphicsContext* gc, float left, float top, float right, float bottom) {
  if (gc->adjustStroke) {
    left = IMG_SnapQuarterPixel(left);
    top = IMG_SnapQuarterPixel(top);
    right = IMG_SnapQuarterPixel(right);
    bottom = IMG_SnapQuarterPixel(bottom);
  }
  if (!s->exact) TrimEdges(gc, &left, &top, &right, &bottom);
  IMG_FillRect box{Round(top), Round(bottom) - 1, left, right};
  uint8_t fx = 1, fy = 1;
  // A sliver thinner than a pixel still paints the pixel it lies in.
  if (gc->graphicModeFill && (gc->clipBuilding || IMG_IsCopyRop(gc))) {
    // Edges 10.2 and 10.4 both round to 10, so the box becomes 10 to 11 from the rounded middle,
    // and fx drops to 0. Equal edges, as left by trimming a width of one, are not widened.
    if (left < right && Round(left) >= Round(right)) {
      const int32_t m = Round((left + right) * 0.5f);
      box.xLeft = static_cast<float>(m);
      box.xRight = static_cast<float>(m + 1);
      fx = 0;
    }
    // Likewise for rows: edges 5.1 and 5.3 give yTop 5 and yBottom 4, which turn into the single
    // row 5.
    if (top < bottom && box.yTop > box.yBottom) {
      box.yTop = box.yBottom = Round((top + bottom) * 0.5f);
      fy = 0;
    }
  }
  return pmi->fillBox(pmi, &box, fx, fy) != 0 ? -1 : 0;
}

int RectangleFill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                  IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
  auto* s = reinterpret_cast<IMG_RectangleShape*>(shape);
  if (gc == nullptr || pmi == nullptr) return -1;
  return Bracketed(tf, pmi, {IMG_OBJECT_GRAPHICS, 0, gc, 0}, [&] {
    IMG_Point lt, rb;
    // A matrix that gives no device rectangle falls through to the path. The exact flag has no
    // effect there, as only RectangleFillBox trims.
    if (IMG_Matrix_DeviceRect(&gc->ctm, &s->corner1, &s->corner2, &lt, &rb) == 0)
      return RectangleFillBox(s, pmi, gc, lt.x, lt.y, rb.x, rb.y);
    IMG_Path* path = RectanglePath(s->context, gc, s->corner1, s->corner2, 1);
    if (path == nullptr) return -1;
    // The corners went into the path with the transform flag set, so the fill that leaves the
    // matrix out has to follow.
    const int r = IMG_Path_Fill_NOTRANSFORM(path, s->context, pmi, tf, gc);
    IMG_Path_Destroy(path);
    return r;
  });
}

// Takes the corners as device coordinates, corner1 as left and top. There is no tag filter and so
// no bracket; the matrix is read only for its orientation, when the edges are trimmed.
int RectangleFillDevice(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                        IMG_GraphicsContext* gc) {
  auto* s = reinterpret_cast<IMG_RectangleShape*>(shape);
  if (gc == nullptr || pmi == nullptr) return -1;
  return RectangleFillBox(s, pmi, gc, s->corner1.x, s->corner1.y, s->corner2.x, s->corner2.y);
}

int RectangleStroke(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                    IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
  auto* s = reinterpret_cast<IMG_RectangleShape*>(shape);
  if (gc == nullptr) return -1;
  return Bracketed(tf, pmi, {IMG_OBJECT_GRAPHICS, 1, gc, 0}, [&] {
    if (gc->lineType > 1) {
      IMG_Path* path = RectanglePath(s->context, gc, s->corner1, s->corner2, 1);
      if (path == nullptr) return -1;
      IMG_Path_Stroke(path, s->context, pmi, tf, gc);
      IMG_Path_Destroy(path);
      return 0;
    }
    IMG_StrokeContext* sc = IMG_Geom_CreateStrokeContext(s->context, pmi, tf, gc);
    if (sc == nullptr) return -1;
    IMG_Point lt, rb;
    // Unlike the fill, the frame has no path to fall back on here: it fails, and the stroke
    // context has to be released first.
    if (IMG_Matrix_DeviceRect(&gc->ctm, &s->corner1, &s->corner2, &lt, &rb) != 0) {
      IMG_Geom_DestroyStrokeContext(sc);
      return -1;
    }
    if (!s->exact) TrimEdges(gc, &lt.x, &lt.y, &rb.x, &rb.y);
    // A wide solid frame stays inside the rectangle.
    if (gc->lineType == 0 && sc->deviceWidth > 1.0f) {
      const float h = sc->deviceWidth * 0.5f;
      lt.x += h;
      lt.y += h;
      rb.x -= h;
      rb.y -= h;
    }
    if (gc->adjustStroke) {
      lt = {IMG_SnapQuarterPixel(lt.x), IMG_SnapQuarterPixel(lt.y)};
      rb = {IMG_SnapQuarterPixel(rb.x), IMG_SnapQuarterPixel(rb.y)};
    }
    const IMG_Point c[4] = {lt, {rb.x, lt.y}, rb, {lt.x, rb.y}};
    // Degenerate edges draw nothing; the frame is never refused for them.
    for (int i = 0; i < 4; ++i) {
      // Each pass feeds the edge that leaves corner i and the join at corner i + 1. The indices
      // wrap, so the last pass joins at corner 0 and the frame needs no caps.
      sc->ops.segment(sc, &c[i], &c[(i + 1) % 4]);
      sc->ops.join(sc, &c[i], &c[(i + 1) % 4], &c[(i + 2) % 4]);
    }
    // Has to come before the context is destroyed, because the outline is read from it.
    FillOutline(sc, gc);
    IMG_Geom_DestroyStrokeContext(sc);
    return 0;
  });
}

// ---- rectangle set ---------------------------------------------------------

int RectangleSetDestroy(IMG_GeometricShape* shape) {
  auto* s = reinterpret_cast<IMG_RectangleSetShape*>(shape);
  // Borrowed arrays are left alone and have to outlive the shape.
  if (s->owned) {
    IMG_Geom_Free(s->context, const_cast<uint16_t*>(s->rows));
    IMG_Geom_Free(s->context, const_cast<uint16_t*>(s->columns));
    IMG_Geom_Free(s->context, const_cast<float*>(s->heights));
    IMG_Geom_Free(s->context, const_cast<float*>(s->x));
    IMG_Geom_Free(s->context, const_cast<float*>(s->widths));
  }
  IMG_Geom_Free(s->context, s);
  return 0;
}

int RectangleSetFill(IMG_GeometricShape* shape, IMG_PageManagerInterface* pmi,
                     IMG_TagFilter2Bit* tf, IMG_GraphicsContext* gc) {
  auto* s = reinterpret_cast<IMG_RectangleSetShape*>(shape);
  if (gc == nullptr) return -1;
  // The set is one graphics object: the rectangles inside share it.
  return Bracketed(tf, pmi, {IMG_OBJECT_GRAPHICS, 0, gc, 0}, [&] {
    if (s->blocks == 0) return 0;
    if (s->rows == nullptr || s->columns == nullptr || s->heights == nullptr) return -1;
    // y runs on across rows and blocks, and base is the index of a block's first rectangle. With
    // startY 100, a block of 2 rows, 3 columns and height 10 uses rectangles 0 to 5 at y 100 and
    // 110; the next block starts at y 120 with base 6.
    float y = s->startY;
    uint32_t base = 0;
    for (int b = 0; b < s->blocks; ++b) {
      const uint32_t rows = s->rows[b], columns = s->columns[b];
      for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t c = 0; c < columns; ++c) {
          const uint32_t i = base + row * columns + c;
          // The caller's x and width arrays hold the total count: blocks that
          // ask for more rectangles are refused rather than read past them.
          if (s->x == nullptr || s->widths == nullptr || i >= s->total) return -1;
          const IMG_Point p1{s->x[i], y}, p2{s->x[i] + s->widths[i], y + s->heights[b]};
          // Made exact, so no far edge is trimmed and neighbours can meet. Its fill opens a nested
          // bracket, which the filter counts without starting another object.
          IMG_GeometricShape* r = IMG_RectangleShape_Create(s->context, &p1, &p2, 1);
          if (r == nullptr) return -1;
          const int result = r->ops.fill(r, pmi, tf, gc);
          // Destroyed before the result is tested, so a failed fill does not leave the rectangle
          // allocated.
          r->ops.destroy(r);
          if (result != 0) return -1;
        }
        y += s->heights[b];
      }
      base += rows * columns;
    }
    return 0;
  });
}

}  // namespace

// When the shape cannot be allocated, points is not freed and stays with the caller.
IMG_GeometricShape* IMG_PolylineShape_Create(IMG_JobContext* context, uint16_t count,
                                             IMG_Point* points) {
  auto* s = IMG_Geom_Alloc<IMG_PolylineShape>(context);
  if (s == nullptr) return nullptr;
  s->ops = IMG_GeometricShapeOps{PolylineDestroy, PolylineFill, NoFillDevice, PolylineStroke,
                                 NoAppend};
  s->context = context;
  s->count = count;
  s->points = points;
  return reinterpret_cast<IMG_GeometricShape*>(s);
}

IMG_GeometricShape* IMG_ScanlineSet_Create(IMG_JobContext* context, uint16_t count,
                                           IMG_Point* starts, uint16_t* lengths) {
  auto* s = IMG_Geom_Alloc<IMG_ScanlineSetShape>(context);
  if (s == nullptr) return nullptr;
  // The fill reads both arrays up to count, so each needs that many entries.
  s->ops = IMG_GeometricShapeOps{ScanlineDestroy, ScanlineFill, NoFillDevice, ScanlineStroke,
                                 NoAppend};
  s->context = context;
  s->count = count;
  s->starts = starts;
  s->lengths = lengths;
  return reinterpret_cast<IMG_GeometricShape*>(s);
}

// The corners are copied, so the caller's points may be temporaries, as in RectangleSetFill.
IMG_GeometricShape* IMG_RectangleShape_Create(IMG_JobContext* context, const IMG_Point* corner1,
                                              const IMG_Point* corner2, int32_t exact) {
  if (corner1 == nullptr || corner2 == nullptr) return nullptr;
  auto* s = IMG_Geom_Alloc<IMG_RectangleShape>(context);
  if (s == nullptr) return nullptr;
  s->ops = IMG_GeometricShapeOps{RectangleDestroy, RectangleFill, RectangleFillDevice,
                                 RectangleStroke, NoAppend};
  s->context = context;
  s->corner1 = *corner1;
  s->corner2 = *corner2;
  s->exact = exact != 0 ? 1 : 0;
  return reinterpret_cast<IMG_GeometricShape*>(s);
}

// total bounds x and widths, while rows, columns and heights need one entry per block. The arrays
// are stored as given, and their contents are first checked against total during the fill.
IMG_GeometricShape* IMG_RectangleSetShape_Create(IMG_JobContext* context, uint16_t total,
                                                 uint16_t blocks, float startY,
                                                 const uint16_t* rows, const uint16_t* columns,
                                                 const float* heights, const float* x,
                                                 const float* widths, int32_t owned) {
  auto* s = IMG_Geom_Alloc<IMG_RectangleSetShape>(context);
  if (s == nullptr) return nullptr;
  s->ops = IMG_GeometricShapeOps{RectangleSetDestroy, RectangleSetFill, NoFillDevice, NoFill,
                                 NoAppend};
  s->context = context;
  s->total = total;
  s->blocks = blocks;
  s->startY = startY;
  s->rows = rows;
  s->columns = columns;
  s->heights = heights;
  s->x = x;
  s->widths = widths;
  s->owned = owned;
  return reinterpret_cast<IMG_GeometricShape*>(s);
}
