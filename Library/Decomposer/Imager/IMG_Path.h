// The Imager's path under construction: user-space points pass through the
// graphics context's matrix into device-space path data.
#pragma once

#include "Library/Decomposer/Imager/IMG_Types.h"

struct IMG_JobContext;
struct IMG_GraphicsContext;
struct IMG_PathData;

enum : int {
  IMG_PATH_OPEN = 0,        // a subpath is open
  IMG_PATH_NO_POINT = 1,    // no current point
  IMG_PATH_HAS_POINT = 2,   // a current point, no subpath open
};

struct IMG_Path {
  IMG_JobContext* context;
  IMG_GraphicsContext* graphicsContext;
  IMG_PathData* data;
  int state;
  IMG_Point current;
  IMG_Point currentUser;
  IMG_Point start;
  IMG_Point startUser;
};

// A new path is empty and has no current point; null when memory is short.
IMG_Path* IMG_Path_Create(IMG_JobContext* context, IMG_GraphicsContext* gc);
int IMG_Path_Destroy(IMG_Path* path);
// One point is only remembered as the start of the next subpath; several
// are written at once as one subpath.  An open subpath is ended first.
int IMG_Path_MovePoint(IMG_Path* path, const IMG_Point* points, int n, int transform);
// -1 without a current point.
int IMG_Path_AddLine(IMG_Path* path, const IMG_Point* points, int n, int transform);
// Groups of three points: first control, second control, end.
int IMG_Path_AddBezier(IMG_Path* path, const IMG_Point* points, int n, int transform);
int IMG_Path_Close(IMG_Path* path);
int IMG_Path_EndOpen(IMG_Path* path);
int IMG_Path_GetPoint(IMG_Path* path, IMG_Point* out, int device);
int IMG_Path_Reset(IMG_Path* path);

struct IMG_PageManagerInterface;
struct IMG_TagFilter2Bit;

// Stroke and fill the path as one drawing object; the path is kept.  Fill
// closes an open subpath; Fill passes the data through the matrix,
// Fill_NOTRANSFORM takes it as device space already.
int IMG_Path_Stroke(IMG_Path* path, IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                    IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
int IMG_Path_Fill(IMG_Path* path, IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                  IMG_TagFilter2Bit* tagFilter, IMG_GraphicsContext* gc);
int IMG_Path_Fill_NOTRANSFORM(IMG_Path* path, IMG_JobContext* context,
                              IMG_PageManagerInterface* pmi, IMG_TagFilter2Bit* tagFilter,
                              IMG_GraphicsContext* gc);
// The nearest value k + 0.25: stroke adjustment puts points on quarter pixels.
float IMG_SnapQuarterPixel(float v);
