// The cut marks of a poster page, drawn at the end of the page in sheet
// coordinates with a dashed pen of their own.
#include "gfx/cmx/CMX_Later.h"
#include "gfx/drw/DRW_Later.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/imp/IMP_Pdev.h"

int imp_DrawPosterMarks(GFXPDEV* pdev) {
  if (pdev == nullptr || pdev->drawState == nullptr) return -1;
  DRAWSTATE* s = pdev->drawState;
  IMPSEGMENT segments[kImpPosterMarks];
  if (imp_PosterMarkSegments(&pdev->layout, segments) != 0) return -1;
  // The marks' pen is no state of the page's, so the cache learns nothing
  // from it and the page's next drawing sends its own state again.
  const int32_t previousCache = drw_EnableStateCache(s, 0);
  int r = 0;
  IMPMATRIX mark;
  if (imp_MarkTransform(pdev, &mark) != 0 || pg_SetTransform(pdev, &mark) != 0) r = -1;
  static const uint8_t kBlack[3] = {0, 0, 0};
  const IMPMARKPEN pen = imp_MarkPen(pdev->layout.resolutionX, pdev->layout.resolutionY);
  const float dashes[2] = {pen.dashOn, pen.dashOff};
  r |= drw_SetLineWidth(s, pen.lineWidth);
  r |= drw_SetLineJoin(s, pen.lineJoin);
  r |= drw_SetLineCap(s, pen.lineCap);
  r |= drw_SetLineTypeReal(s, kDrwLineDashes, 0.0f, 2, dashes);
  r |= drw_SetDrawMode(s, static_cast<int16_t>(pen.drawMode));
  r |= drw_SetRopMode(s, kDrwRopKindRop2, pen.rop);
  r |= drw_SetSolidColor(s, kDrwTargetPen, kDrwColourRgb, kBlack);
  for (const IMPSEGMENT& g : segments) {
    const POINTFIX to{g.x1, g.y1};
    r |= drw_InitPath(s);
    r |= drw_MovePoint(s, g.x0, g.y0);
    r |= drw_AddLinePath(s, 1, &to);
    r |= drw_DrawPath(s);
  }
  const IMPMATRIX identity = imp_Identity();
  r |= pg_SetTransform(pdev, &identity);
  drw_EnableStateCache(s, previousCache);
  r |= drw_FlushPending(pdev, 1);
  return r != 0 ? -1 : 0;
}
