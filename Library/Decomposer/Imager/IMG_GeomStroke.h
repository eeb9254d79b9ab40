// Stroking: the stroke context paints one piece (segment, join, cap) in one
// of three ways chosen by raster operation and matrix; the stroker decides
// which pieces a path needs (solid or dashed); the stroke walk feeds the
// path's records to the stroker.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_Types.h"

struct IMG_JobContext;
struct IMG_PageManagerInterface;
struct IMG_GraphicsContext;
struct IMG_TagFilter2Bit;
struct IMG_Path;
struct IMG_PathData;
struct IMG_GeometricShape;
struct IMG_PolygonObject;
struct IMG_WideSegmentObject;
struct IMG_EllipseShape;
struct IMG_StrokeContext;
struct IMG_Stroker;

enum IMG_StrokeKind : int32_t {
  IMG_STROKE_DEVICE = 0,       // copy, uniform matrix: built in device space
  IMG_STROKE_TRANSFORMED = 1,  // copy, non-uniform matrix: built in user space
  IMG_STROKE_OUTLINE = 2,      // other raster operations: collected, filled once
};

struct IMG_StrokeContextOps {
  // Join at p1 between p0->p1 and p1->p2.
  int (*join)(IMG_StrokeContext*, const IMG_Point* p0, const IMG_Point* p1, const IMG_Point* p2);
  // Cap at end point e of a segment running from f.
  int (*cap)(IMG_StrokeContext*, const IMG_Point* f, const IMG_Point* e);
  int (*segment)(IMG_StrokeContext*, const IMG_Point* a, const IMG_Point* b);
  // A user length along a->b converted to a device length in place.
  int (*measure)(IMG_StrokeContext*, const IMG_Point* a, const IMG_Point* b, float* length);
};

struct IMG_StrokeContext {
  IMG_JobContext* owner;
  IMG_PageManagerInterface* pmi;
  IMG_GraphicsContext* gc;
  IMG_Path* outlinePath;        // outline kind only
  float deviceWidth;
  double inverse[9];            // identity when the matrix cannot be inverted
  IMG_WideSegmentObject* wideSegment;
  IMG_PolygonObject* polygon;
  IMG_EllipseShape* roundEnd;
  IMG_TagFilter2Bit* tagFilter;
  IMG_StrokeContextOps ops;
  IMG_StrokeKind kind;
};

struct IMG_StrokerOps {
  int (*join)(IMG_Stroker*, const IMG_Point* prev, const IMG_Point* vertex, const IMG_Point* next);
  int (*cap)(IMG_Stroker*, const IMG_Point* from, const IMG_Point* end);
  int (*segment)(IMG_Stroker*, const IMG_Point* a, const IMG_Point* b);
  int (*beginSubpath)(IMG_Stroker*);
};

struct IMG_Stroker {
  IMG_JobContext* owner;
  IMG_PageManagerInterface* pmi;
  IMG_GraphicsContext* gc;
  IMG_Path* path;
  IMG_StrokeContext* strokeContext;
  IMG_StrokerOps ops;
  int32_t lineStyle;
  int32_t measureFlag;   // 1: dash lengths are user lengths; 0: multiples of the width
  uint32_t dashCount;    // 0: the line is drawn solid
  float* dashes;
  float consumed;
  float fraction;
  uint32_t index;
  int32_t counter;       // even inside a dash, odd inside a gap
  float dashOffset;
  int32_t offsetApplied;
};

IMG_StrokeContext* IMG_Geom_CreateStrokeContext(IMG_JobContext* owner,
                                                IMG_PageManagerInterface* pmi,
                                                IMG_TagFilter2Bit* tagFilter,
                                                IMG_GraphicsContext* gc);
int IMG_Geom_DestroyStrokeContext(IMG_StrokeContext* context);

IMG_Stroker* IMG_Geom_CreateSolidStroker(IMG_JobContext* owner, IMG_PageManagerInterface* pmi,
                                         IMG_GraphicsContext* gc, IMG_Path* path,
                                         IMG_StrokeContext* context);
IMG_Stroker* IMG_Geom_CreateDashStroker(IMG_JobContext* owner, IMG_PageManagerInterface* pmi,
                                        IMG_GraphicsContext* gc, IMG_Path* path,
                                        IMG_StrokeContext* context);
int IMG_Geom_DestroyStroker(IMG_Stroker* stroker);

// 0, the first non-zero result of a stroker operation, or -1 for an invalid op.
int IMG_Geom_StrokePathData(IMG_Stroker* stroker, IMG_PathData* pd);

// Geometry helpers (device space).
int IMG_Geom_LineIntersection(double a, double b, double c, double d, double e, double f,
                              double g, double h, IMG_Point* out);
int IMG_Geom_BevelPoints(const IMG_Point* p0, const IMG_Point* p1, const IMG_Point* p2,
                         float width, IMG_Point* o1, IMG_Point* o2);
int IMG_Geom_MiterPoints(const IMG_Point* p0, const IMG_Point* p1, const IMG_Point* p2,
                         float width, IMG_Point* o1, IMG_Point* o2, IMG_Point* tip);
int IMG_Geom_ExtendPoint(const IMG_Point* a, const IMG_Point* b, float length, IMG_Point* out);
