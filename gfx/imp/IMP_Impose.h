// Page imposition: where an application's page lands on the printed sheet.
// The layout record says how pages share a sheet (cells, order, alignment,
// gutter, image shift, zoom, two-sided binding); from it an affine
// transform is computed for any cell on the front or back side, and given
// to the drawing code or to the replay of a stored page.
//
// Inside the computation lengths are device pixels with y pointing up;
// the transform that comes out takes the page's top-down pixels to the
// sheet's top-down pixels.
#pragma once

#include <cstdint>

#include "gfx/pdev/PDEV_Record.h"

// A 2 x 3 affine transform applied to row vectors:
// x' = a x + c y + tx, y' = b x + d y + ty.
struct IMPMATRIX {
  float a, b, c, d, tx, ty;
};

// The geometry one transform is computed from, in device pixels.  Boxes are
// x0, y0, x1, y1 with y pointing up.
struct IMPOSEPARAMS {
  float pageWidth, pageHeight;
  float pageBox[4];
  float sheetWidth, sheetHeight;
  float sheetBox[4];
  int32_t rotate180;
  int32_t zoomOn;
  int32_t zoomPercent;
  int32_t landscape;
  int32_t orientation2;
  int32_t pageLandscape;
  int32_t binding;
  int32_t cellOrder;
  int32_t pagesPerSheet;
  int32_t oddLayout;
  int32_t cellColumns, cellRows;
  int32_t cellsRotated;
  int32_t gutterSide;  // 1 left, 2 right, 3 top, 4 bottom
  float gutterFront, gutterBack;
  int32_t reduceToFit;
  int32_t cellAlignment;
  float marginLeft, marginRight, marginTop, marginBottom;
  int32_t shiftOn;
  float shiftX, shiftY;
};

// The values of the device-mode items the layout is filled from.
struct IMPSETTINGS {
  int32_t orientation;     // 7: 1 portrait, 2 landscape
  int32_t rotate180;       // 437
  int32_t duplex;          // 16: 1 one-sided, 2 long edge, 3 short edge
  int32_t gutterKind;      // 267
  int32_t gutterFront;     // 268
  int32_t gutterBack;      // 269
  int32_t zoomOn;          // 1281
  int32_t zoomPercent;     // 263
  int32_t reduceToFit;     // 1283
  int32_t cellOrder;       // 264
  int32_t pagesPerSheet;   // 295
  int32_t pageOrientation; // 294: 0 follows 7
  int32_t bookletGutterOn; // 1291
  int32_t bookletGutterFlag;  // 1292
  int32_t bookletGutter;   // 324
  int32_t bookletBinding;  // 322
  int32_t cellAlignment;   // 382
  int32_t shiftOn;         // 459
  int32_t shiftX, shiftY;  // 460, 461
};

// Where a booklet page lands on its half of the side, in device pixels.
// The sheet is the turned frame in which the two halves lie side by side.
struct IMPMARKLAYOUT {
  float pageWidth, pageHeight;
  float pageBox[4];
  int32_t landscape;
  float sheetHeight, sheetWidth;
  float sheetBox[4];
  int32_t pageLandscape;
  float marginLeft, marginRight, marginTop, marginBottom;
  int32_t alignment;
  float gutter;
  int32_t rightHalf;
  int32_t turn;
  int32_t rotate180;
  int32_t reduceToFit;
  int32_t shiftOn;
  float shiftX, shiftY;
  int32_t pageIndex;
  int32_t insert;
};

constexpr int kImpMaxCell = 31;
constexpr int kImpMinZoom = 25;
constexpr int kImpMaxZoom = 400;

// 1/256 point to tenths of a millimetre, rounded to nearest.
uint16_t imp_TenthsFromFixed(uint32_t value);
// Tenths of a millimetre to device pixels at resolution dots per inch.
float imp_PixelsFromTenths(int32_t tenths, int32_t resolution);

IMPMATRIX imp_Identity();
// first applied, then second.
IMPMATRIX imp_Multiply(const IMPMATRIX& first, const IMPMATRIX& second);
void imp_Apply(const IMPMATRIX& m, float x, float y, float* outX, float* outY);

// The order kind (0-7) cells are filled in.
int imp_OrderKind(int32_t pagesPerSheet, int32_t cellOrder, int32_t cellsRotated);
// Column and row of cell n for an order kind; row 0 is the sheet's lowest.
void imp_CellPosition(int kind, int32_t n, int32_t columns, int32_t rows, int32_t* column, int32_t* row);

// The layout's part that comes from the device mode and job settings: 0, or
// -1 when a value lies outside its list.  capabilities: the three
// capability words of the printer.
int imp_FillLayout(PAGELAYOUT* layout, const JOBSETTINGS* job, const IMPSETTINGS* values,
                   const uint32_t capabilities[3]);

// The job's paper from the resolved form (lengths in 1/256 point, the
// printable rectangle from the paper's top-left corner): paper, centred
// printable area and margins, the user's print-area margins with
// userMargins when they leave an area.  rotated receives 1 when the form
// was turned.  0 or -1.
int imp_FillGeometry(const PAPERGEOM* form, const JOBSETTINGS* job, PAGELAYOUT* layout, int32_t* rotated);

// The transform parameters of the layout: the application's form (the
// leading fields) as source, the page's paper (the paper printed on) as the
// sheet.
int imp_BuildParams(const PAGELAYOUT* layout, IMPOSEPARAMS* params);

// The transform for cell on side (1 front, 2 back) in the y-up frame, and
// the cell's rectangle (x0, y0, x1, y1, y up) when rect is given: 0 or -1.
int imp_ComputeTransform(const IMPOSEPARAMS* params, int32_t cell, int side, IMPMATRIX* out, float rect[4]);

// Wraps a y-up transform between the page's and the sheet's y flips, so it
// takes top-down page pixels to top-down sheet pixels, corrected so that a
// mirrored axis still lands on whole pixels; offset is the page point that
// the caller's origin stands for.  0 or -1.
int imp_ComposePlacement(const IMPMATRIX* transform, IMPMATRIX* out, float pageHeight, float sheetHeight,
                         float offsetX, float offsetY);

// The tray's turn flag for back sides: for tray 4 from the paper's entry
// in its paper option list (entry -1 when the paper has none) and item
// 438, for any other tray item 1352.
int imp_TurnFlag(int32_t tray, int32_t entry, int32_t item438, int32_t item1352);

// The transform of cell (0..31) on side (0 front, 1 back); turnFlag is
// the tray's turn flag for back sides.  rect, when given, receives the
// cell in top-down sheet pixels (x0, y0, x1, y1).  0 or -1.
int imp_GetTransform(IMPMATRIX* out, const PAGELAYOUT* layout, int32_t cell, int side, int turnFlag,
                     int32_t rect[4]);

// The layout reduced to one page per sheet at full size (no fitting).
void imp_OnePagePerSheet(PAGELAYOUT* layout);

// The transform of an inserted sheet: one page per sheet at full size
// without margins, gutter, shift, alignment or rotation.
int imp_InsertTransform(IMPMATRIX* out, const PAGELAYOUT* layout, int side, int turnFlag);

// One straight cut-mark segment in sheet coordinates of 1/16 pixel.
struct IMPSEGMENT {
  int32_t x0, y0, x1, y1;
};
constexpr int kImpPosterMarks = 12;
constexpr int32_t kImpMarkLength = 100;  // tenths of a millimetre

// The pen poster cut marks are drawn with, in pixels.
struct IMPMARKPEN {
  float lineWidth;
  float dashOn, dashOff;
  int32_t lineJoin, lineCap;
  int32_t drawMode, rop, colour;
};

// The twelve cut marks of a poster tile, inside the sheet's printable area:
// two at each corner, one along each edge, and one into each edge's
// middle.  0 or -1.
int imp_PosterMarkSegments(const PAGELAYOUT* layout, IMPSEGMENT segments[kImpPosterMarks]);
// The cut marks' pen at the given resolution (600 when 0).
IMPMARKPEN imp_MarkPen(int32_t resolutionX, int32_t resolutionY);

// The page's effective landscape word for the escapes: 1 without a layout.
int32_t imp_EffectiveLandscape(const PAGELAYOUT* layout, int32_t booklet);

// The booklet page geometry for page pageIndex: 0, or -1 without records.
int imp_FillMarkLayout(IMPMARKLAYOUT* mark, const JOBSETTINGS* job, const PAGELAYOUT* layout, int32_t insert,
                       int32_t oddLayout, int32_t pageIndex);
