// Path translation: the engine's StrokePath, FillPath and StrokeAndFillPath
// become raster-library commands.  An ellipse the engine marks as one is
// drawn as an ellipse, an axis-aligned rectangle as a rectangle (a filled
// one that sticks out of a rectangle clip is cut to it instead of clipped),
// any other path as its figures; the clip goes through the clip tracker
// first, the pen and brushes through the drawing state.
#pragma once

#include <cstdint>

#include "gfx/drw/DRW_Clip.h"
#include "platform/gdi/GdiEngine.h"

struct DRAWSTATE;

// How a path is drawn.
constexpr int kPathDrawEllipse = 1;
constexpr int kPathDrawRectangle = 2;
constexpr int kPathDrawGeneral = 3;

// drw_Path (gfx/ddi/DDI_Entry.h) is the body of the three path calls
// (args->kind 1 stroke, 2 fill, 3 both): TRUE when drawn, or skipped while
// the page draws nothing; FALSE when the engine should break the path into
// simpler calls (a clip, pen, brush or drawing command failed, fill options
// other than alternate and winding, Bezier points not in threes);
// DDI_ERROR when the device context or the document cannot draw at all.

// The device-pixel rectangle a path's 28.4 bounds cover: rounded down, with
// one pixel added on the right and at the bottom.
RECTL drw_PathDeviceBounds(const RECTFX& bounds);
// Whether the path is one closed figure of four points forming an
// axis-aligned rectangle whose first edge is horizontal, and nothing else;
// its points in corners.
bool drw_PathIsRectangle(PATHOBJ* path, POINTFIX corners[4]);
// kPathDrawEllipse, kPathDrawRectangle or kPathDrawGeneral for a call of the kind
// (attrs and xform only matter for strokes).
int drw_ClassifyPath(PATHOBJ* path, int kind, const LINEATTRS* attrs, XFORMOBJ* xform, POINTFIX corners[4]);

// Sends a path as InitPath and its figures: the engine's path when given,
// else count records of a flat copy.  1, or 0 when a command fails, when
// there is nothing to send from, or when a Bezier record's points after its
// start point do not come in threes (last error ERROR_INVALID_PARAMETER).
int drw_EmitPath(DRAWSTATE* state, PATHOBJ* path, const DRWPATHREC* records, uint32_t count);
