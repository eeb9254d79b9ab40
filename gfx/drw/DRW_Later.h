// What the pens, brushes, paths, text and image transfer call in the
// document lifecycle and the page set-up (gfx/pg); gfx/drw/DRW_LaterPending.cpp
// and gfx/cmx/CMX_LaterPending.cpp answer for the lifecycle and the colour
// matching until they are built.
#pragma once

#include <cstdint>

struct GFXPDEV;
struct IMPMATRIX;

// Whether the page mode set by the escapes is on (drawing goes to its
// target), and the screen value of solid colours in it (0: none).
int doc_InPageMode(GFXPDEV* pdev);
int32_t doc_PageModeScreen(GFXPDEV* pdev);
// Whether the page mode draws without the engine's clip (nonzero: it does).
int doc_PageModeUnclipped(GFXPDEV* pdev);
// Nonzero while the current page draws nothing (its drawing calls succeed
// without output).
int doc_DrawingSuppressed(GFXPDEV* pdev);
// Opens the page when it is not yet open: 0, or -1 when it cannot be
// (the document has failed then).
int doc_EnsurePage(GFXPDEV* pdev);

// Makes the transform the raster library's axis: recorded with the page
// when the page keeps its transform as a segment, else sent.  0 (also
// outside a page, where there is no axis to set), or -1 when it could be
// neither sent nor recorded.
int pg_SetTransform(GFXPDEV* pdev, const IMPMATRIX* transform);
