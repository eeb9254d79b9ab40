// Path translation: the path calls' steps in their order (suppression, the
// page, the clip, the kind of drawing, pen and brushes, the drawing), and a
// path's figures as path commands.
#include "gfx/drw/DRW_Path.h"

#include <algorithm>

#include "gfx/cmx/CMX_Later.h"
#include "gfx/ddi/DDI_Entry.h"
#include "gfx/drw/DRW_Brush.h"
#include "gfx/drw/DRW_Later.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/imp/IMP_Impose.h"
#include "gfx/pdev/PDEV_Record.h"
#include "platform/lasterror/LastError.h"

namespace {

bool PathUnstyled(const LINEATTRS* la) { return la->cstyle == 0 || la->pstyle == nullptr; }
bool PathCosmetic(const LINEATTRS* la) { return (la->fl & LA_GEOMETRIC) == 0; }

bool PathIdentity(XFORMOBJ* xform) {
  XFORML m{};
  return XFORMOBJ_iGetXform(xform, &m) == GX_IDENTITY;
}

bool PathSamePoint(const POINTFIX& a, const POINTFIX& b) { return a.x == b.x && a.y == b.y; }

// The rectangle of the four corners, ordered; one of no size at all grows
// by a 28.4 unit so that it still marks its point.
RECTFX PathRectangle(const POINTFIX c[4]) {
  RECTFX r{std::min(c[3].x, c[1].x), std::min(c[1].y, c[3].y), std::max(c[3].x, c[1].x), std::max(c[1].y, c[3].y)};
  if (r.xLeft == r.xRight && r.yTop == r.yBottom) {
    ++r.xRight;
    ++r.yBottom;
  }
  return r;
}

FIX PathFixOf(LONG pixels) {
  return static_cast<FIX>(std::clamp<int64_t>(int64_t{pixels} * 16, INT32_MIN, INT32_MAX));
}

// Cuts the rectangle to the clip rectangle.  False when nothing of it is
// left: a rectangle with width (or height) that keeps none, or one that
// lies beyond the clip.
bool PathCut(RECTFX* r, const RECTL& clipBounds) {
  const RECTL clip = drw_NormalizeRect(clipBounds);
  const RECTFX c{PathFixOf(clip.left), PathFixOf(clip.top), PathFixOf(clip.right), PathFixOf(clip.bottom)};
  const RECTFX cut{std::max(r->xLeft, c.xLeft), std::max(r->yTop, c.yTop), std::min(r->xRight, c.xRight),
                   std::min(r->yBottom, c.yBottom)};
  const int64_t width = int64_t{cut.xRight} - cut.xLeft, height = int64_t{cut.yBottom} - cut.yTop;
  const bool hadWidth = r->xRight > r->xLeft, hadHeight = r->yBottom > r->yTop;
  if (width < (hadWidth ? 1 : 0) || height < (hadHeight ? 1 : 0)) return false;
  *r = cut;
  return true;
}

// Results of drw_PathClip.
constexpr int kPathClipFailed = 0;
constexpr int kPathClipInForce = 1;
constexpr int kPathClipNothingLeft = 2;

// The clip of the call.  A filled rectangle that sticks out of a
// rectangle clip is cut to it and drawn without the clip; one that lies
// wholly outside has nothing left to draw.  In the page mode that draws
// unclipped the clip in force stays.
int drw_PathClip(GFXPDEV* pdev, const DRW_PATHARGS* a, int how, const RECTL& bounds, RECTFX* rect) {
  if (doc_PageModeUnclipped(pdev) != 0) return kPathClipInForce;
  CLIPOBJ* clip = a->clip;
  if (a->kind == kPathFill && how == kPathDrawRectangle && clip != nullptr && clip->iDComplexity == DC_RECT &&
      !drw_RectInside(bounds, drw_NormalizeRect(clip->rclBounds))) {
    if (!PathCut(rect, clip->rclBounds)) return kPathClipNothingLeft;
    clip = nullptr;
  }
  return drw_EmitClipOnly(pdev, clip, &bounds) == 1 ? kPathClipInForce : kPathClipFailed;
}

bool PathSendRecord(DRAWSTATE* ds, FLONG flags, ULONG n, const POINTFIX* points) {
  if (n != 0 && points == nullptr) return false;
  if ((flags & PD_BEGINSUBPATH) != 0 && n != 0) {
    if (drw_MovePoint(ds, points[0].x, points[0].y) != 0) return false;
    ++points;
    --n;
  }
  if ((flags & PD_BEZIERS) != 0) {
    if (n % 3 != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    if (n != 0 && drw_AddBezierPath(ds, n / 3, points) != 0) return false;
  } else if (n != 0 && drw_AddLinePath(ds, n, points) != 0) {
    return false;
  }
  if ((flags & PD_ENDSUBPATH) != 0 && (flags & PD_CLOSEFIGURE) != 0 && drw_ClosePath(ds) != 0) return false;
  return true;
}

// Pen, raster operation, brushes and fill mode of the call.
bool drw_SetPathBrushes(GFXPDEV* pdev, const DRW_PATHARGS* a, const LINEATTRS* pen, bool strokes, bool fills) {
  const ROP4 rop = drw_MixToRop4(a->mix);
  if (strokes && (!drw_SetPen(pdev, pen) ||
                  !drw_RealizeBrushPattern(pdev, kDrwTargetPen, a->brushOrigin, a->strokeBrush, &rop)))
    return false;
  if (!fills) return true;
  if (!drw_RealizeBrushPattern(pdev, kDrwTargetFill, a->brushOrigin, a->fillBrush, &rop)) return false;
  const int16_t fillMode = drw_PathFillMode(a->options);
  return fillMode >= 0 && drw_SetFillMode(pdev->drawState, fillMode) == 0;
}

bool drw_DrawEllipseBounds(DRAWSTATE* ds, int16_t mode, const RECTFX& fx) {
  const float left = static_cast<float>(fx.xLeft) / 16.0f, top = static_cast<float>(fx.yTop) / 16.0f;
  const float rx = (static_cast<float>(fx.xRight) / 16.0f - left) / 2.0f;
  const float ry = (static_cast<float>(fx.yBottom) / 16.0f - top) / 2.0f;
  if (drw_SetDrawMode(ds, mode) != 0) return false;
  // A flat ellipse has no curve left to draw: its bounds are what remains.
  if (rx > 0.0f && ry > 0.0f) return drw_DrawEllipseArc(ds, left + rx, top + ry, rx, ry, 0.0f, 360.0f) == 0;
  return drw_DrawRectangleFix(ds, &fx) == 0;
}

bool drw_DrawRectanglePath(DRAWSTATE* ds, int16_t mode, const RECTFX& rect) {
  return drw_SetDrawMode(ds, mode) == 0 && drw_DrawRectangleFix(ds, &rect) == 0;
}

// A geometric pen is shaped in world space, so the library draws it under
// the engine's transform composed with the axis in force, and the axis is
// given back afterwards whatever the drawing did.
bool drw_DrawGeneralPath(GFXPDEV* pdev, const DRW_PATHARGS* a, const LINEATTRS* pen, int16_t mode, bool strokes) {
  DRAWSTATE* ds = pdev->drawState;
  if (drw_EmitPath(ds, a->path, nullptr, 0) != 1) return false;
  if (!strokes) return drw_SetDrawMode(ds, kDrwDrawFill) == 0 && drw_DrawPath(ds) == 0;
  IMPMATRIX saved{};
  bool changed = false;
  XFORML m{};
  const ULONG kind = PathCosmetic(pen) ? GX_IDENTITY : XFORMOBJ_iGetXform(a->xform, &m);
  if (kind == GX_OFFSET || kind == GX_SCALE || kind == GX_GENERAL) {
    float axis[6];
    if (drw_GetAxis(ds, axis) != 0) return false;
    saved = IMPMATRIX{axis[0], axis[1], axis[2], axis[3], axis[4], axis[5]};
    const IMPMATRIX engine = kind == GX_SCALE ? IMPMATRIX{m.eM11, 0.0f, 0.0f, m.eM22, 0.0f, 0.0f}
                                              : IMPMATRIX{m.eM11, m.eM12, m.eM21, m.eM22, m.eDx, m.eDy};
    const IMPMATRIX composed = imp_Multiply(engine, saved);
    if (pg_SetTransform(pdev, &composed) != 0) return false;
    changed = true;
  }
  bool ok = drw_SetDrawMode(ds, mode) == 0 && drw_DrawPath(ds) == 0;
  if (changed && pg_SetTransform(pdev, &saved) != 0) ok = false;
  return ok;
}

}  // namespace

RECTL drw_PathDeviceBounds(const RECTFX& b) {
  return RECTL{b.xLeft >> 4, b.yTop >> 4, (b.xRight >> 4) + 1, (b.yBottom >> 4) + 1};
}

bool drw_PathIsRectangle(PATHOBJ* path, POINTFIX corners[4]) {
  if (path == nullptr) return false;
  PATHDATA pd{};
  PATHOBJ_vEnumStart(path);
  if (PATHOBJ_bEnum(path, &pd)) return false;  // more records follow
  if (pd.count != 4 || pd.pptfx == nullptr || (pd.flags & PD_CLOSEFIGURE) == 0 || (pd.flags & PD_BEZIERS) != 0)
    return false;
  const POINTFIX* p = pd.pptfx;
  if (p[0].y != p[1].y || p[1].x != p[2].x || p[2].y != p[3].y || p[3].x != p[0].x) return false;
  std::copy(p, p + 4, corners);
  return true;
}

int drw_ClassifyPath(PATHOBJ* path, int kind, const LINEATTRS* attrs, XFORMOBJ* xform, POINTFIX corners[4]) {
  if (path == nullptr) return kPathDrawGeneral;
  const bool fill = kind == kPathFill;
  if ((path->fl & PO_ELLIPSE) != 0 && (fill || (attrs != nullptr && PathUnstyled(attrs) && PathCosmetic(attrs))))
    return kPathDrawEllipse;
  if (drw_PathIsRectangle(path, corners) &&
      (fill || (attrs != nullptr && PathUnstyled(attrs) && (PathCosmetic(attrs) || PathIdentity(xform)))))
    return kPathDrawRectangle;
  return kPathDrawGeneral;
}

int drw_EmitPath(DRAWSTATE* state, PATHOBJ* path, const DRWPATHREC* records, uint32_t count) {
  if (state == nullptr || (path == nullptr && (records == nullptr || count == 0))) return 0;
  if (drw_InitPath(state) != 0) return 0;
  if (path != nullptr) {
    PATHDATA pd{};
    PATHOBJ_vEnumStart(path);
    BOOL more;
    do {
      more = PATHOBJ_bEnum(path, &pd);
      if (!PathSendRecord(state, pd.flags, pd.count, pd.pptfx)) return 0;
    } while (more);
    return 1;
  }
  for (uint32_t i = 0; i < count; ++i)
    if (!PathSendRecord(state, records[i].flags, records[i].count, records[i].points)) return 0;
  return 1;
}

BOOL drw_Path(const DRW_PATHARGS* a) {
  if (a == nullptr || a->surface == nullptr || a->path == nullptr || a->kind < kPathStroke ||
      a->kind > kPathStrokeAndFill || (a->kind != kPathFill && a->lineAttrs == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE_;
  }
  auto* pdev = static_cast<GFXPDEV*>(a->surface->dhpdev);
  if (!pdev_IsValid(pdev) || (pdev->stateFlags & kPdevDocumentError) != 0 || pdev->drawState == nullptr ||
      drw_FlushPending(pdev, 1) != 0)
    return DDI_ERROR;
  if (doc_DrawingSuppressed(pdev) != 0) return TRUE_;
  if (doc_EnsurePage(pdev) != 0) return DDI_ERROR;

  const bool strokes = a->kind != kPathFill, fills = a->kind != kPathStroke;
  POINTFIX corners[4]{};
  const int how = drw_ClassifyPath(a->path, a->kind, a->lineAttrs, a->xform, corners);
  RECTFX fx{};
  PATHOBJ_vGetBounds(a->path, &fx);
  const RECTL bounds = drw_PathDeviceBounds(fx);
  RECTFX rect = how == kPathDrawRectangle ? PathRectangle(corners) : RECTFX{};

  const int clipped = drw_PathClip(pdev, a, how, bounds, &rect);
  if (clipped == kPathClipNothingLeft) return TRUE_;
  if (clipped != kPathClipInForce) return FALSE_;

  // A rectangle stroked down to one point shows as a dot only with a round
  // join.
  LINEATTRS roundJoin{};
  const LINEATTRS* pen = a->lineAttrs;
  if (how == kPathDrawRectangle && strokes && PathSamePoint(corners[1], corners[3])) {
    roundJoin = *pen;
    roundJoin.iJoin = JOIN_ROUND;
    pen = &roundJoin;
  }
  if (!drw_SetPathBrushes(pdev, a, pen, strokes, fills)) return FALSE_;

  const auto mode = static_cast<int16_t>(a->kind);
  DRAWSTATE* ds = pdev->drawState;
  bool drawn = false;
  switch (how) {
    case kPathDrawEllipse:
      drawn = drw_DrawEllipseBounds(ds, mode, fx);
      break;
    case kPathDrawRectangle:
      drawn = drw_DrawRectanglePath(ds, mode, rect);
      break;
    default:
      drawn = drw_DrawGeneralPath(pdev, a, pen, mode, strokes);
      break;
  }
  return drawn ? TRUE_ : FALSE_;
}
