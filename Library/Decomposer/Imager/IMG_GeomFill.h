// Path filling: a single axis-aligned rectangle under a copy becomes one
// box; every other path is scan-converted into trapezoids between
// breakpoint rows under the even-odd or nonzero winding rule.  Every
// subpath is closed implicitly.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_Types.h"

struct IMG_PathData;
struct IMG_JobContext;
struct IMG_PageManagerInterface;
struct IMG_GraphicsContext;

struct IMG_Edge {
  double x;        // x at the current breakpoint (at first the top x)
  double topY;
  double bottomX;
  double bottomY;
  double dxdy;
  int8_t direction;  // +1 when the segment runs towards larger y
  IMG_Edge* next;
};

struct IMG_ScanY {
  double y;
  IMG_Edge* firstEdge;  // edges starting at y, sorted
  IMG_Edge* lastEdge;
  IMG_ScanY* higher;    // next node with a larger y
  IMG_ScanY* lower;
};

struct IMG_EdgeTable {
  uint8_t firstSearch;
  IMG_ScanY* cursor;
  IMG_ScanY* found;
  IMG_ScanY* lowest;
  IMG_ScanY* highest;
};

// transform 1: the points are user space and pass through the matrix.
int IMG_Geom_FillPath(int transform, IMG_PathData* pd, IMG_JobContext* context,
                      IMG_PageManagerInterface* pmi, IMG_GraphicsContext* gc);
int IMG_Geom_TestRectangle(int transform, IMG_GraphicsContext* gc, IMG_PathData* pd,
                           uint8_t* isRectangle, IMG_Point* minPoint, IMG_Point* maxPoint);
int IMG_Geom_FillRectangle(IMG_GraphicsContext* gc, float minX, float minY, float maxX,
                           float maxY, IMG_PageManagerInterface* pmi);
int IMG_Geom_BuildEdges(int transform, IMG_PathData* pd, IMG_GraphicsContext* gc,
                        IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                        IMG_EdgeTable* table);
int IMG_Geom_EmitTrapezoids(IMG_EdgeTable* table, int skipIntersections, IMG_GraphicsContext* gc,
                            IMG_JobContext* context, IMG_PageManagerInterface* pmi);
// 1 with a new node, 0 with an existing one, -1 when memory is short.
int IMG_Geom_InsertScanY(IMG_EdgeTable* table, IMG_JobContext* context, double y);
// 1 with the crossing's y in *y, -1 when the edges do not cross.
int IMG_Geom_IntersectEdges(const IMG_Edge* e, const IMG_Edge* f, double* y);
void IMG_Geom_FreeEdgeTable(IMG_EdgeTable* table, IMG_JobContext* context);
IMG_Point IMG_Matrix_TransformPointF(const IMG_GraphicsContext* gc, IMG_Point p);
