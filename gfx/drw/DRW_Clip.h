// The clip tracker: brings the raster library's clip in line with the
// engine's CLIPOBJ of each drawing call (nothing, a rectangle or a clip
// path) and remembers in the PDEV what it sent, so that a run of drawing
// calls under one clip sends it once.  Also the flat copies of paths that
// the tracker remembers and that queued image bands carry with them.
//
// A flat copy is one block: a header per path record, in order, then the
// points of all records, in order.  Its byte size (headers and points) and
// record count travel beside it.  Two copies are compared by their flags,
// counts and points, never by their pointers.
#pragma once

#include <cstdint>

#include "platform/gdi/GdiEngine.h"

struct GFXPDEV;

// Clip states of the PDEV.
constexpr int32_t kClipNone = 0;       // the whole page
constexpr int32_t kClipRectangle = 1;  // a rectangle clip in force
constexpr int32_t kClipPath = 2;       // a clip path in force
constexpr int32_t kClipUnknown = 3;    // set at each page start

// One record of a flat copy: its PATHDATA flags, its point count and where
// its points are (inside the same block).
struct DRWPATHREC {
  FLONG flags;
  ULONG count;
  POINTFIX* points;
};
static_assert(sizeof(DRWPATHREC) == 16, "the header of a record in a flat copy");

// A flat copy kept apart from the engine's path (an image band's clip).
struct DRWSAVEDCLIP {
  DRWPATHREC* path;  // global memory
  uint32_t size;
  uint32_t count;
};

// The size a flat copy of the path takes and its record count (an empty
// final record is not counted): 0, or -1 without a path or when the copy
// would not fit 32 bits.
int drw_PathSize(PATHOBJ* path, uint32_t* size, uint32_t* count);
// Lays the path's records out in block, which holds size bytes for count
// records as drw_PathSize gave them: 0, or -1 when the path does not match.
int drw_FlattenPath(PATHOBJ* path, DRWPATHREC* block, uint32_t size, uint32_t count);
// Copies a flat copy of size bytes and count records into destination
// (size bytes) and points the records at their own points there: 0, or -1
// when the counts do not add up to the size.
int drw_CopyClipPath(DRWPATHREC* destination, const DRWPATHREC* source, uint32_t size, uint32_t count);
// Whether two flat copies hold the same records and points.
bool drw_SameClipPath(const DRWPATHREC* a, uint32_t sizeA, uint32_t countA, const DRWPATHREC* b, uint32_t sizeB,
                      uint32_t countB);

// Results of drw_SaveClipPath.
constexpr int kClipSaveEmpty = 0;
constexpr int kClipSaveNoMemory = 3;
constexpr int kClipSaveMade = 4;
// A flat copy of the path in global memory (freed with GlobalFree), for an
// image band that is sent later: kClipSaveMade, kClipSaveNoMemory, or
// kClipSaveEmpty for a path without records (nothing is made).
int drw_SaveClipPath(PATHOBJ* path, DRWPATHREC** copy, uint32_t* size, uint32_t* count);

// The rectangle with its corners in order, and whether one rectangle lies
// within another (given in order).
RECTL drw_NormalizeRect(const RECTL& r);
bool drw_RectInside(const RECTL& inner, const RECTL& outer);

// Brings the raster library's clip in line with the CLIPOBJ (none: the
// whole page).  bounds (device pixels, may be null) are what the drawing
// covers: a rectangle clip that holds them is not needed.  A complex clip
// takes its path from saved when given, else from the CLIPOBJ (so a copy of
// a complex CLIPOBJ's header, which the engine knows nothing of, must come
// with its saved path; for the other kinds the header is all that is
// read).  1 when the
// clip is in force, 0 when it could not be (the drawing call then answers
// FALSE).
int drw_EmitClip(GFXPDEV* pdev, CLIPOBJ* clip, const RECTL* bounds, const DRWSAVEDCLIP* saved);
int drw_EmitClipOnly(GFXPDEV* pdev, CLIPOBJ* clip, const RECTL* bounds);
// Page start: the clip in force is not known (the first clip of the page
// begins with InitClip) and nothing is remembered.
void drw_ResetPageState(GFXPDEV* pdev);
// The raster library's clip was set past the tracker (an escape that clips
// its own image): the clip in force is not known, as at a page start, so
// the next clip operation begins with InitClip and sends its clip again.
void drw_ClipUndetermined(GFXPDEV* pdev);
