// What the text output calls in the clip translation and the document
// lifecycle; gfx/drw/DRW_TextLaterPending.cpp answers until they are built.
// The page mode and its screen value are in gfx/drw/DRW_Later.h, the
// deferred-band flush in gfx/cmx/CMX_Later.h.
#pragma once

#include "platform/gdi/GdiEngine.h"

struct GFXPDEV;

// Brings the raster library's clip in line with the CLIPOBJ (null: no
// clip); bounds, in device pixels, may be null.  1 on success, 0 on
// failure.
int drw_EmitClipOnly(GFXPDEV* pdev, CLIPOBJ* clip, const RECTL* bounds);

// Opens the page for drawing when it is not open yet: 0, or -1 when it
// cannot be (the document then counts as failed).
int doc_EnsurePage(GFXPDEV* pdev);
// Whether the page mode leaves the clip alone (nonzero) rather than
// taking the drawing call's.
int doc_PageModeUnclipped(GFXPDEV* pdev);
// Whether drawing is suppressed for the current page (nonzero): drawing
// calls then succeed without output.
int doc_DrawingSuppressed(GFXPDEV* pdev);
