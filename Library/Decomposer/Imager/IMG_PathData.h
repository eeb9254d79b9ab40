// Flattened path storage: a chain of 4096-byte blocks holding a stream of
// records {u16 op, u16 count, count float points}.  A record never spans two
// blocks.  Curves are flattened into line points on entry.
//
// Ops: 0 starts a subpath at its first point (the rest are line ends); 1
// draws a line to each point (starting a subpath with the first point when
// none is open); 2 ends an open subpath; 3 closes the subpath.  Readers stop
// with an error on any other op.
#pragma once

#include <cstdint>

#include "Library/Decomposer/Imager/IMG_Types.h"

struct IMG_JobContext;

constexpr int32_t IMG_PATHDATA_BLOCK_BYTES = 4096;

enum : uint16_t {
  IMG_PATH_OP_MOVE = 0,
  IMG_PATH_OP_LINE = 1,
  IMG_PATH_OP_END_OPEN = 2,
  IMG_PATH_OP_CLOSE = 3,
};

struct IMG_PathRecord {
  uint16_t op;
  uint16_t count;
  // count points follow
};

struct IMG_PathDataBlock {
  IMG_PathDataBlock* next;
  int32_t capacity;     // always 4096
  int32_t used;         // bytes of data holding records
  int32_t readOffset;   // next record to read
  alignas(8) unsigned char data[IMG_PATHDATA_BLOCK_BYTES];
  unsigned char* dataStart;
  unsigned char* writePosition;  // dataStart + used
  IMG_JobContext* owner;
};

struct IMG_PathData {
  IMG_PathDataBlock* firstBlock;
  IMG_PathDataBlock* writeBlock;
  IMG_PathDataBlock* readBlock;   // null at the end of the stream
  IMG_PathRecord* openRecord;     // record that AppendPoint may still grow
  IMG_JobContext* owner;
};

// Null when the owner is null or memory is short.
IMG_PathData* IMG_PathData_Create(IMG_JobContext* owner);
int IMG_PathData_Destroy(IMG_PathData* pd);
// Empties the path but keeps its blocks for reuse.
int IMG_PathData_Clear(IMG_PathData* pd);

int IMG_PathData_MoveTo(IMG_PathData* pd, const IMG_Point* points, int n);
int IMG_PathData_LineTo(IMG_PathData* pd, const IMG_Point* points, int n);
int IMG_PathData_EndOpen(IMG_PathData* pd);
int IMG_PathData_Close(IMG_PathData* pd);

// Flattens each cubic (tolerance 1.0), continuing the open subpath.
int IMG_PathData_AddBeziers(IMG_PathData* pd, const IMG_Bezier4* curves, int n);

// Flag bit 0: continue the current subpath (else start one at the curve's
// start); flags & 6: 0 ends the subpath open, 2 closes it, 4 and 6 leave it.
constexpr int IMG_BEZIER_CONTINUE = 1;
constexpr int IMG_BEZIER_CLOSE = 2;
constexpr int IMG_BEZIER_LEAVE_OPEN = 4;
int IMG_Geom_AddBezier(const IMG_Bezier4* curve, float tolerance, IMG_PathData* pd, int flags);
// Length of ((start + end) / 2 - mid).
float IMG_Geom_BezierMidDeviation(const IMG_Bezier4* piece, const IMG_Point* mid);

int IMG_PathData_Rewind(IMG_PathData* pd);
// The next record with *points at its first point; null (and *points null)
// at the end.
const IMG_PathRecord* IMG_PathData_NextRecord(IMG_PathData* pd, const IMG_Point** points);

// Begins a record that AppendPoint can grow point by point.
int IMG_PathData_StartRecord(IMG_PathData* pd, const IMG_Point* point, uint16_t op);
int IMG_PathData_StartMove(IMG_PathData* pd, const IMG_Point* point);
int IMG_PathData_StartLine(IMG_PathData* pd, const IMG_Point* point);
int IMG_PathData_AppendPoint(IMG_PathData* pd, const IMG_Point* point);

// Block level.
IMG_PathDataBlock* IMG_PathData_NewBlock(IMG_JobContext* owner);
IMG_PathDataBlock* IMG_PathData_NextBlock(IMG_PathDataBlock* block);
// Copies n bytes into the first block from `block` on with room for them;
// returns that block, or the next one when the copy filled it exactly.
IMG_PathDataBlock* IMG_PathData_Write(IMG_PathDataBlock* block, int n, const void* source);
const IMG_PathRecord* IMG_PathData_ReadRecord(IMG_PathData* pd, const IMG_Point** points);
