// Path construction through the current matrix.
#include "Library/Decomposer/Imager/IMG_Path.h"

#include <cmath>
#include <cstring>

#include "Library/Decomposer/Imager/IMG_GeomAlloc.h"
#include "Library/Decomposer/Imager/IMG_GraphicsContext.h"
#include "Library/Decomposer/Imager/IMG_Matrix.h"
#include "Library/Decomposer/Imager/IMG_PathData.h"

namespace {

// Quarter-pixel snap for stroke adjustment; values too large to convert to
// an integer are left alone.
float SnapQuarter(float v) {
  if (!(std::fabs(v) < 1.0e9f)) return v;
  return static_cast<float>(static_cast<long long>(v - 0.25f + 0.5f)) + 0.25f;
}

// A transformed copy of the points from the pool; the caller frees it.
IMG_Point* TransformedCopy(IMG_Path* path, const IMG_Point* points, int n, int transform) {
  auto* copy = IMG_Geom_Alloc<IMG_Point>(path->context, sizeof(IMG_Point) * n);
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, points, sizeof(IMG_Point) * n);
  if (transform) {
    IMG_Matrix_TransformPoints(&path->graphicsContext->ctm, n, copy, copy);
    if (path->graphicsContext->adjustStroke)
      for (int i = 0; i < n; ++i) {
        copy[i].x = SnapQuarter(copy[i].x);
        copy[i].y = SnapQuarter(copy[i].y);
      }
  }
  return copy;
}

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
    IMG_Geom_Free(context, path);
    return nullptr;
  }
  path->state = IMG_PATH_NO_POINT;
  return path;
}

int IMG_Path_Destroy(IMG_Path* path) {
  if (path == nullptr) return 0;
  IMG_PathData_Destroy(path->data);
  IMG_Geom_Free(path->context, path);
  return 0;
}

int IMG_Path_MovePoint(IMG_Path* path, const IMG_Point* points, int n, int transform) {
  if (path == nullptr || points == nullptr || n < 1) return -1;
  IMG_Point* dev = TransformedCopy(path, points, n, transform);
  if (dev == nullptr) return -1;
  int ret = 0;
  if (path->state == IMG_PATH_OPEN) {
    ret = IMG_PathData_EndOpen(path->data);
    path->state = IMG_PATH_HAS_POINT;
  }
  if (ret == 0) {
    path->start = path->current = dev[0];
    path->startUser = path->currentUser = points[0];
    path->state = IMG_PATH_HAS_POINT;
    if (n > 1) {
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
  if (path == nullptr || points == nullptr || n < 3 || n % 3 != 0) return -1;
  if (path->state == IMG_PATH_NO_POINT) return -1;
  if (WritePendingMove(path) != 0) return -1;
  for (int i = 0; i < n; i += 3) {
    IMG_Point dev[3] = {points[i], points[i + 1], points[i + 2]};
    if (transform) {
      IMG_Matrix_TransformPoints(&path->graphicsContext->ctm, 3, dev, dev);
      if (path->graphicsContext->adjustStroke) {
        dev[2].x = SnapQuarter(dev[2].x);
        dev[2].y = SnapQuarter(dev[2].y);
      }
    }
    const IMG_Bezier4 curve{path->current, dev[2], dev[0], dev[1]};
    if (IMG_PathData_AddBeziers(path->data, &curve, 1) != 0) return -1;
    path->current = dev[2];
    path->currentUser = points[i + 2];
  }
  return 0;
}

int IMG_Path_Close(IMG_Path* path) {
  if (path == nullptr) return -1;
  if (path->state != IMG_PATH_OPEN) return 0;
  if (IMG_PathData_Close(path->data) != 0) return -1;
  path->current = path->start;
  path->currentUser = path->startUser;
  path->state = IMG_PATH_HAS_POINT;
  return 0;
}

int IMG_Path_EndOpen(IMG_Path* path) {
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
  path->state = IMG_PATH_NO_POINT;
  return 0;
}
