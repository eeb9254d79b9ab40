// What the image transfer calls in the clip translation and the document
// lifecycle; gfx/img/IMG_LaterPending.cpp answers until they are built.
#pragma once

#include <cstdint>

#include "platform/gdi/GdiEngine.h"

struct GFXPDEV;

// One record of a flattened path copy: the record's PATHDATA flags, its
// point count and its points.  A copy is one block: the records in order,
// then every record's points; its byte size and record count go with it.
struct DRWCLIPRECORD {
  FLONG flags;
  ULONG count;
  POINTFIX* points;
};

// The clip path a queued image keeps: a flattened copy in global memory.
struct DRWSAVEDCLIP {
  void* path;
  uint32_t bytes;
  uint32_t records;
};

// Brings the raster library's clip in line with the CLIPOBJ (its path
// taken from saved when one is given); bounds, the device rectangle drawn,
// may be null.  1, or 0 on failure.
int drw_EmitClip(GFXPDEV* pdev, CLIPOBJ* clip, const RECTL* bounds, const DRWSAVEDCLIP* saved);
int drw_EmitClipOnly(GFXPDEV* pdev, CLIPOBJ* clip, const RECTL* bounds);
// A flattened copy of the path in global memory: 4 copy made, 3 out of
// memory, 0 empty path.
int drw_SaveClipPath(PATHOBJ* path, void** copy, uint32_t* bytes, uint32_t* records);

// Opens the page when drawing needs it: 0, or -1 (the drawing fails).
int doc_EnsurePage(GFXPDEV* pdev);
// Nonzero while drawing is suppressed for the current page (the call
// succeeds without output).
int doc_DrawingSuppressed(GFXPDEV* pdev);
