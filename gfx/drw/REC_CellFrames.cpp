// The frames around imposed page cells.
#include "gfx/drw/REC_CellFrames.h"

#include "gfx/drw/DRW_State.h"
#include "gfx/pdev/PDEV_Record.h"

namespace {

// A quarter point at the resolution.
constexpr double kCellQuarterPoint = 288.0;
// Used for an axis whose resolution is 0; the two axes are checked separately, so one can fall
// back while the other keeps its own value.
constexpr int32_t kCellDefaultResolution = 600;
constexpr int32_t kCellRoundJoin = 2, kCellRoundCap = 2;
constexpr int32_t kCellCopyPen = 13;

// Each side is a path of its own, begun afresh and drawn at once. A failed step does not stop the
// later ones; it only turns the result into -1.
int CellSide(DRAWSTATE* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const POINTFIX to{FixFromLong(x1), FixFromLong(y1)};
  int r = drw_InitPath(s);
  r |= drw_MovePoint(s, FixFromLong(x0), FixFromLong(y0));
  r |= drw_AddLinePath(s, 1, &to);
  r |= drw_DrawPath(s);
  return r != 0 ? -1 : 0;
}

}  // namespace

int rec_SetCellFramePen(DRAWSTATE* s, int32_t c, int32_t d) {
  static const uint8_t kBlack[3] = {0, 0, 0};
  int r = drw_SetLineWidth(s, static_cast<float>((c + d + 1) / 2));
  r |= drw_SetLineJoin(s, kCellRoundJoin);
  r |= drw_SetLineCap(s, kCellRoundCap);
  r |= drw_SetLineTypeInt(s, kDrwLineSolid, 0, 0, nullptr);
  r |= drw_SetDrawMode(s, 1);
  r |= drw_SetRopMode(s, kDrwRopKindRop2, kCellCopyPen);
  r |= drw_SetSolidColor(s, kDrwTargetPen, kDrwColourRgb, kBlack);
  return r != 0 ? -1 : 0;
}

int rec_FinishCellFrames(DRAWSTATE* s, int32_t previousCache) {
  int r = drw_SetAxis(s, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
  drw_EnableStateCache(s, previousCache);
  r |= drw_ResetDrawState(s);
  return r != 0 ? -1 : 0;
}

int rec_DrawCellFrames(GFXPDEV* pdev, int32_t count, const int32_t (*rects)[4]) {
  // A count of 0 passes even with null rects: the clip, the pen and the closing reset are still
  // sent, with no side drawn.
  if (pdev == nullptr || pdev->drawState == nullptr || count < 0 || (count > 0 && rects == nullptr)) return -1;
  DRAWSTATE* s = pdev->drawState;
  const int32_t previous = drw_EnableStateCache(s, 0);
  int r = drw_InitClip(s);
  const double x = pdev->xResolution != 0 ? pdev->xResolution : kCellDefaultResolution;
  const double y = pdev->yResolution != 0 ? pdev->yResolution : kCellDefaultResolution;
  // At 600 pixels an inch c and d are 600 / 288 = 2.08, so the inset below is 4.08 / 2 cut to 2
  // pixels, and the pen is (2 + 2 + 1) / 2 = 2 wide.
  const double c = x / kCellQuarterPoint, d = y / kCellQuarterPoint;
  // Half the pen inside the cell, so the whole line stays in it.
  const int32_t hx = static_cast<int32_t>((c + 1.999) / 2), hy = static_cast<int32_t>((d + 1.999) / 2);
  r |= rec_SetCellFramePen(s, static_cast<int32_t>(c), static_cast<int32_t>(d));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t left = rects[i][0] + hx, top = rects[i][1] + hy;
    const int32_t right = rects[i][2] - hx, bottom = rects[i][3] - hy;
    // Each side starts where the one before ended, but as separate paths they share no join: the
    // round caps are what fill the corners.
    r |= CellSide(s, left, top, right, top);
    r |= CellSide(s, right, top, right, bottom);
    r |= CellSide(s, right, bottom, left, bottom);
    r |= CellSide(s, left, bottom, left, top);
  }
  r |= rec_FinishCellFrames(s, previous);
  return r != 0 ? -1 : 0;
}
