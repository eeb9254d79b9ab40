// The deferred image bands of a document: images that wait, each with its
// rows, its image record and a copy of its clip, until the colour matching
// has seen every image of the run and corrected them together.  These are
// the records only; the list's operations and the flush that sends the
// bands belong to the drawing layer.
#pragma once

#include <cstdint>

#include "gfx/cmd/CMD_Context.h"
#include "gfx/drw/DRW_Clip.h"
#include "platform/gdi/GdiEngine.h"

// What the colour matching remembers of the current run of images.  It is
// read and written whole.
struct IMGBANDINFO {
  uint16_t runId;
  uint16_t depth;
  uint32_t width;
  uint32_t height;
  uint32_t firstWidth;
  uint32_t firstHeight;
};
static_assert(sizeof(IMGBANDINFO) == 20, "band colour record");

// The clip a band is drawn with: the destination bounds, the header fields
// of the engine's CLIPOBJ and, for a complex clip, a flat copy of its path
// as the clip tracker takes it (the engine's own clip is gone by the time
// the band is sent, so the tracker cannot ask the engine for the path).
struct IMGBANDCLIP {
  int32_t bounds[4];  // left, top, right, bottom
  ULONG iUniq;
  RECTL rclBounds;
  uint8_t iDComplexity;
  uint8_t iFComplexity;
  uint8_t iMode;
  uint8_t fjOptions;
  DRWSAVEDCLIP saved;  // its path null unless iDComplexity is DC_COMPLEX
};

// One deferred image.  The rows are a global-memory block that the band
// owns: 24-bit rows, top row first, as the image record describes them.
struct IMGBAND {
  IMGBAND* next;
  IMGBANDCLIP clip;
  CMDIMAGE image;
  void* data;       // the rows' block (its handle)
  uint8_t* locked;  // the rows while they are in use, else null
  IMGBAND* previous;
};

// One per document: the run record, then the bands in drawing order.
struct IMGBANDLIST {
  IMGBANDINFO info;
  uint32_t count;
  IMGBAND* first;
  IMGBAND* last;
};
