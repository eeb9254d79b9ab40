// The frames drawn around the cells of an imposed sheet: a quarter-point
// black line just inside each cell's rectangle, drawn with the state cache
// off so that none of it is taken for the pages' own state.
#pragma once

#include <cstdint>

struct GFXPDEV;
struct DRAWSTATE;

// The frames of count cells; rects holds each cell's rectangle (x1, y1, x2,
// y2) in sheet pixels, as the imposition gives it.  The bitwise or of
// every step's result: 0, or -1 when any failed (the drawing goes on).
int rec_DrawCellFrames(GFXPDEV* pdev, int32_t count, const int32_t (*rects)[4]);
// The frame pen for the pen's quarter point c and d (pixels, cut to
// integers): width (c + d + 1) / 2, round joins and caps, solid, stroked,
// copy-pen, black.
int rec_SetCellFramePen(DRAWSTATE* state, int32_t c, int32_t d);
// The identity axis, the cache setting given back, the drawing state reset.
int rec_FinishCellFrames(DRAWSTATE* state, int32_t previousCache);
