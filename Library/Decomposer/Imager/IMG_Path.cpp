// Path construction through the current matrix.
#include "Library/Decomposer/Imager/IMG_Path.h"

#include <cmath>
#include <cstring>

#include "Library/Decomposer/Imager/IMG_GeomAlloc.h"
#include "Library/Decomposer/Imager/IMG_GraphicsContext.h"
#include "Library/Decomposer/Imager/IMG_Matrix.h"
#include "Library/Decomposer/Imager/IMG_PathData.h"
#include "Library/Decomposer/Imager/IMG_GeomFill.h"
#include "Library/Decomposer/Imager/IMG_GeomStroke.h"
#include "Library/Decomposer/Imager/IMG_TagFilter2Bit.h"

// Values too large to convert to an integer are left alone.
float IMG_SnapQuarterPixel(float v) {
  // The negated test also returns NaN unchanged, because a comparison with NaN is false;
  // converting it to long long would be undefined.
  if (!(std::fabs(v) < 1.0e9f)) return v;
  // The net offset of 0.25 before truncation picks the grid point: 10.6 gives 10.85, truncates to
  // 10 and returns 10.25, while 10.8 gives 11.05 and returns 11.25.
  return static_cast<float>(static_cast<long long>(v - 0.25f + 0.5f)) + 0.25f;
}

namespace {


// A transformed copy of the points from the pool; the caller frees it.
IMG_Point* TransformedCopy(IMG_Path* path, const IMG_Point* points, int n, int transform) {
  // Working on a copy leaves the caller's points untouched; MovePoint and AddLine still read them
  // for the user-space fields.
  auto* copy = IMG_Geom_Alloc<IMG_Point>(path->context, sizeof(IMG_Point) * n);
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, points, sizeof(IMG_Point) * n);
  if (transform) {
    IMG_Matrix_TransformPoints(&path->graphicsContext->ctm, n, copy, copy);
    // Snapping has to follow the matrix, since quarter pixels are a device-space grid.
    if (path->graphicsContext->adjustStroke)
      for (int i = 0; i < n; ++i) {
        copy[i].x = IMG_SnapQuarterPixel(copy[i].x);
        copy[i].y = IMG_SnapQuarterPixel(copy[i].y);
      }
  }
  return copy;
}

// A lone move is written here, when the first line or curve follows it, so moves that draw nothing
// leave no record. After a close the current point is the old start, and drawing on from there
// begins a new subpath at that point.
int WritePendingMove(IMG_Path* path) {
  if (path->state != IMG_PATH_HAS_POINT) return 0;
  if (IMG_PathData_MoveTo(path->data, &path->current, 1) != 0) return -1;
  path->state = IMG_PATH_OPEN;
  return 0;
}

}  // namespace

IMG_Path* IMG_Path_Create(IMG_JobContext* context, IMG_GraphicsContext* gc) {
  auto* path = IMG_Geom_Alloc<IMG_Path>(context);
  if (path == nullptr) return nullptr;
  std::memset(path, 0, sizeof(*path));
  path->context = context;
  path->graphicsContext = gc;
  path->data = IMG_PathData_Create(context);
  if (path->data == nullptr) {
    // The path is not yet owned by anyone else, so it is released here when its data cannot be
    // made.
    IMG_Geom_Free(context, path);
    return nullptr;
  }
  // This must be set explicitly: the zero left by memset is IMG_PATH_OPEN, which would let lines
  // be added without a starting point.
  path->state = IMG_PATH_NO_POINT;
  return path;
}

int IMG_Path_Destroy(IMG_Path* path) {
  if (path == nullptr) return 0;
  // The data goes first, and the path last because its context field is still needed for the free.
  // The graphics context is borrowed and stays.
  IMG_PathData_Destroy(path->data);
  IMG_Geom_Free(path->context, path);
  return 0;
}

int IMG_Path_MovePoint(IMG_Path* path, const IMG_Point* points, int n, int transform) {
  if (path == nullptr || points == nullptr || n < 1) return -1;
  IMG_Point* dev = TransformedCopy(path, points, n, transform);
  if (dev == nullptr) return -1;
  int ret = 0;
  // The end record must precede the new start, or the next points would join the previous subpath.
  if (path->state == IMG_PATH_OPEN) {
    ret = IMG_PathData_EndOpen(path->data);
    path->state = IMG_PATH_HAS_POINT;
  }
  if (ret == 0) {
    path->start = path->current = dev[0];
    path->startUser = path->currentUser = points[0];
    path->state = IMG_PATH_HAS_POINT;
    if (n > 1) {
      // The whole run goes out as one move whose further points are lines, so no pending move is
      // left and the subpath is already open.
      ret = IMG_PathData_MoveTo(path->data, dev, n);
      path->current = dev[n - 1];
      path->currentUser = points[n - 1];
      path->state = IMG_PATH_OPEN;
    }
  }
  IMG_Geom_Free(path->context, dev);
  return ret;
}

int IMG_Path_AddLine(IMG_Path* path, const IMG_Point* points, int n, int transform) {
  if (path == nullptr || points == nullptr || n < 1) return -1;
  if (path->state == IMG_PATH_NO_POINT) return -1;
  IMG_Point* dev = TransformedCopy(path, points, n, transform);
  if (dev == nullptr) return -1;
  // The pending start has to reach the data before the line points, which carry no start of their
  // own.
  int ret = WritePendingMove(path);
  if (ret == 0) {
    ret = IMG_PathData_LineTo(path->data, dev, n);
    path->current = dev[n - 1];
    path->currentUser = points[n - 1];
  }
  IMG_Geom_Free(path->context, dev);
  return ret;
}

int IMG_Path_AddBezier(IMG_Path* path, const IMG_Point* points, int n, int transform) {
  // A partial group is refused before anything is written. If a later curve fails, the earlier
  // ones stay in the data.
  if (path == nullptr || points == nullptr || n < 3 || n % 3 != 0) return -1;
  if (path->state == IMG_PATH_NO_POINT) return -1;
  if (WritePendingMove(path) != 0) return -1;
  for (int i = 0; i < n; i += 3) {
    IMG_Point dev[3] = {points[i], points[i + 1], points[i + 2]};
    if (transform) {
      IMG_Matrix_TransformPoints(&path->graphicsContext->ctm, 3, dev, dev);
      if (path->graphicsContext->adjustStroke) {
        // Just the end point is snapped, so that it meets adjusted line ends; the controls keep
        // their exact transformed places.
        dev[2].x = IMG_SnapQuarterPixel(dev[2].x);
        dev[2].y = IMG_SnapQuarterPixel(dev[2].y);
      }
    }
    // The member order is start, end, first control, second control, hence dev[2] before dev[0].
    const IMG_Bezier4 curve{path->current, dev[2], dev[0], dev[1]};
    if (IMG_PathData_AddBeziers(path->data, &curve, 1) != 0) return -1;
    // The end becomes the start of the next group's curve.
    path->current = dev[2];
    path->currentUser = points[i + 2];
  }
  return 0;
}

int IMG_Path_Close(IMG_Path* path) {
  if (path == nullptr) return -1;
  // Closing with no open subpath succeeds and writes nothing, so a lone move followed by a close
  // leaves no trace.
  if (path->state != IMG_PATH_OPEN) return 0;
  if (IMG_PathData_Close(path->data) != 0) return -1;
  path->current = path->start;
  path->currentUser = path->startUser;
  path->state = IMG_PATH_HAS_POINT;
  return 0;
}

int IMG_Path_EndOpen(IMG_Path* path) {
  // Unlike Close, ending a subpath that is not open is an error. On success the current point
  // likewise returns to the subpath's start.
  if (path == nullptr || path->state != IMG_PATH_OPEN) return -1;
  if (IMG_PathData_EndOpen(path->data) != 0) return -1;
  path->current = path->start;
  path->currentUser = path->startUser;
  path->state = IMG_PATH_HAS_POINT;
  return 0;
}

int IMG_Path_GetPoint(IMG_Path* path, IMG_Point* out, int device) {
  if (path == nullptr || out == nullptr || path->state == IMG_PATH_NO_POINT) return -1;
  *out = device ? path->current : path->currentUser;
  return 0;
}

int IMG_Path_Reset(IMG_Path* path) {
  if (path == nullptr) return -1;
  IMG_PathData_Clear(path->data);
  // The old points remain in the fields, but this state makes GetPoint, AddLine and AddBezier
  // refuse to use them.
  path->state = IMG_PATH_NO_POINT;
  return 0;
}

int IMG_Path_Stroke(IMG_Path* path, IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                    IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  if (path == nullptr || gc == nullptr) return -1;
  // The second member is 1 for a stroke and 0 for a fill.
  const IMG_ObjectDescriptor descriptor{IMG_OBJECT_GRAPHICS, 1, nullptr, 0};
  if (IMG_TagFilter_BeginObject(tagFilter, pmi, &descriptor) != 0) return -1;
  path->context = context;
  path->graphicsContext = gc;
  if (path->state == IMG_PATH_OPEN) IMG_PathData_EndOpen(path->data);
  IMG_StrokeContext* sc = IMG_Geom_CreateStrokeContext(context, pmi, tagFilter, gc);
  IMG_Stroker* stroker = nullptr;
  // Line types 0 and 1 are stroked solid, higher ones dashed. Without a stroke context the stroker
  // stays null, so the one test below catches both failures.
  if (sc != nullptr)
    stroker = gc->lineType <= 1 ? IMG_Geom_CreateSolidStroker(context, pmi, gc, path, sc)
                                : IMG_Geom_CreateDashStroker(context, pmi, gc, path, sc);
  if (stroker == nullptr) {
    if (sc != nullptr) IMG_Geom_DestroyStrokeContext(sc);
    // The object begun above has to be ended on this path too, to keep the begin and end calls
    // paired.
    IMG_TagFilter_EndObject(tagFilter, pmi);
    return -1;
  }
  int result = IMG_Geom_StrokePathData(stroker, path->data) != 0 ? -1 : 0;
  // Outside a copy the pieces were gathered into one outline so that no
  // pixel is painted twice; it is filled once under the winding rule.
  if (result == 0 && !IMG_IsCopyRop(gc) && sc->outlinePath != nullptr) {
    // The graphics context belongs to the caller, so its fill rule is put back whether or not the
    // fill succeeds. The leading 0 fills the outline without passing it through the matrix again.
    const int32_t rule = gc->fillRule;
    gc->fillRule = 1;
    result = IMG_Geom_FillPath(0, sc->outlinePath->data, context, pmi, gc) != 0 ? -1 : 0;
    gc->fillRule = rule;
  }
  // The stroker was built on the stroke context, so it goes first; the outline filled above lives
  // in that context and must be finished with by now.
  IMG_Geom_DestroyStroker(stroker);
  IMG_Geom_DestroyStrokeContext(sc);
  if (IMG_TagFilter_EndObject(tagFilter, pmi) != 0) return -1;
  return result;
}

namespace {

// Shared body of the two fills; transform decides whether the matrix is applied while filling. A
// failed begin returns at once with no matching end.
int FillPath(IMG_Path* path, IMG_JobContext* context, IMG_PageManagerInterface* pmi,
             IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc, int transform) {
  if (path == nullptr || gc == nullptr) return -1;
  const IMG_ObjectDescriptor descriptor{IMG_OBJECT_GRAPHICS, 0, nullptr, 0};
  if (IMG_TagFilter_BeginObject(tagFilter, pmi, &descriptor) != 0) return -1;
  if (path->state == IMG_PATH_OPEN) IMG_PathData_Close(path->data);
  path->graphicsContext = gc;
  const int result = IMG_Geom_FillPath(transform, path->data, context, pmi, gc) != 0 ? -1 : 0;
  // The object is ended even when the fill failed, and a failing end turns a good fill into -1.
  if (IMG_TagFilter_EndObject(tagFilter, pmi) != 0) return -1;
  return result;
}

}  // namespace

int IMG_Path_Fill(IMG_Path* path, IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                  IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc) {
  // Suits points that were added with transform 0; points already transformed on entry would pass
  // through the matrix twice.
  return FillPath(path, context, pmi, tagFilter, gc, 1);
}

int IMG_Path_Fill_NOTRANSFORM(IMG_Path* path, IMG_JobContext* context,
                              IMG_PageManagerInterface* pmi, IMG_TagFilter2Bit* tagFilter,
                              IMG_GraphicsContext* gc) {
  return FillPath(path, context, pmi, tagFilter, gc, 0);
}
