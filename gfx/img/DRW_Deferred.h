// Deferred image bands: while the colour matching corrects a run of images
// together, each image is queued with its rows, its image record and a copy
// of its clip, and goes out when the queue is flushed, after the colour
// matching's pass over all of them.  Every drawing call flushes the queue
// first, so the images keep their place in the page's drawing order.
#pragma once

#include <cstdint>

#include "gfx/cmd/CMD_Context.h"
#include "gfx/img/IMG_Bands.h"
#include "platform/gdi/GdiEngine.h"

struct GFXPDEV;
struct DRAWSTATE;

// The clip record of a band: the bounds, the CLIPOBJ's header and, for a
// complex clip, a flattened copy of its path.  Without a CLIPOBJ the band
// is drawn unclipped (a trivial header).  0, or -1 when the path cannot be
// had or copied.
int drw_SaveBandClip(IMGBANDCLIP* record, const RECTL* bounds, CLIPOBJ* clip);
// Appends a band (the band takes the rows' block over on success): 0, -2
// no memory for the band, -1 any other failure (nothing is queued).
int drw_QueueBand(const RECTL* bounds, CLIPOBJ* clip, uint8_t* rows, void* handle, IMGBANDLIST* bands,
                  const CMDIMAGE* image);

// The image command, the mask rows (when the record announces them) and
// the image data: 0, or -1.
int drw_EmitImageCommand(DRAWSTATE* state, const CMDIMAGE* image, const uint8_t* maskRows, const uint8_t* data);
