// Booklet page placement.  The two halves of a side are laid out in the
// sheet turned on its side, so that each half is an upright cell of its
// own with the fold as its binding edge; the result is turned back onto the
// sheet as it is fed.
#include "gfx/bkl/BKL_Placement.h"

#include <cstring>

int bkl_BuildPlacement(IMPMATRIX* out, const IMPMARKLAYOUT* mark) {
  if (out == nullptr || mark == nullptr) return -1;
  IMPOSEPARAMS p;
  std::memset(&p, 0, sizeof p);
  const bool landscape = mark->landscape != 0;
  p.pageWidth = landscape ? mark->pageHeight : mark->pageWidth;
  p.pageHeight = landscape ? mark->pageWidth : mark->pageHeight;
  if (landscape) {
    p.pageBox[0] = mark->pageBox[1];
    p.pageBox[1] = mark->pageBox[0];
    p.pageBox[2] = mark->pageBox[3];
    p.pageBox[3] = mark->pageBox[2];
  } else {
    std::memcpy(p.pageBox, mark->pageBox, sizeof p.pageBox);
  }
  p.sheetWidth = mark->sheetWidth;
  p.sheetHeight = mark->sheetHeight;
  const float middle = (mark->sheetBox[0] + mark->sheetBox[2]) / 2;
  p.sheetBox[0] = mark->rightHalf != 0 ? middle : mark->sheetBox[0];
  p.sheetBox[1] = mark->sheetBox[1];
  p.sheetBox[2] = mark->rightHalf != 0 ? mark->sheetBox[2] : middle;
  p.sheetBox[3] = mark->sheetBox[3];
  // The gutter is measured from the fold, so the edge against it is kept
  // clear by half the sheet plus the gutter itself.
  p.gutterSide = mark->rightHalf != 0 ? 1 : 2;
  p.gutterFront = p.gutterBack = mark->sheetWidth / 2 + mark->gutter;
  p.zoomOn = 0;
  p.zoomPercent = 100;
  p.pagesPerSheet = 1;
  p.cellColumns = p.cellRows = 1;
  p.cellsRotated = mark->pageLandscape != 0 ? 1 : 0;
  p.landscape = mark->landscape;
  p.pageLandscape = mark->pageLandscape;
  p.rotate180 = mark->rotate180;
  p.reduceToFit = mark->reduceToFit;
  p.cellAlignment = mark->alignment;
  p.marginLeft = mark->marginLeft;
  p.marginRight = mark->marginRight;
  p.marginTop = mark->marginTop;
  p.marginBottom = mark->marginBottom;
  p.shiftOn = mark->shiftOn;
  p.shiftX = mark->shiftX;
  p.shiftY = mark->shiftY;

  int result = 0;
  IMPMATRIX t = imp_Identity();
  if (imp_ComputeTransform(&p, 1, 1, &t, nullptr) != 0) result = -1;
  if (mark->turn != 0) t = imp_Multiply(t, IMPMATRIX{-1, 0, 0, -1, p.sheetWidth, p.sheetHeight});
  t = imp_Multiply(t, IMPMATRIX{0, 1, -1, 0, p.sheetHeight, 0});
  // Offsets are the top-down page point of the printable area's corner.
  if (imp_ComposePlacement(&t, out, p.pageHeight, p.sheetWidth, p.pageBox[0], p.pageHeight - p.pageBox[3]) != 0)
    result = -1;
  return result;
}
