// The last filter of the chain: each call becomes a page action or a shape
// the page draws at once.
#include "Library/Decomposer/Imager/IMG_CommandFilterTerminator.h"

#include <cstring>

#include "Library/Decomposer/Imager/IMG_BitmapShape.h"
#include "Library/Decomposer/Imager/IMG_CommandFilter.h"
#include "Library/Decomposer/Imager/IMG_CurvedShapes.h"
#include "Library/Decomposer/Imager/IMG_EllipseShape.h"
#include "Library/Decomposer/Imager/IMG_GeomAlloc.h"
#include "Library/Decomposer/Imager/IMG_Page.h"
#include "Library/Decomposer/Imager/IMG_StraightShapes.h"

namespace {

// Carries out calls on one page and holds nothing back. Most operations go through TO_PAGE, which
// finds the page and then either calls the matching page function or builds a shape for Geometric,
// Bitmap or Outline to hand over. The image calls first adjust their record to the page's current
// raster operation, so the order in which settings and drawings arrive matters. The create
// function ties the record to its page and fills the whole operation table, as there is no later
// filter to fall back on.
struct Terminator {
  // Must stay first: the chain knows only this head, and PageOf casts its address back to the
  // whole record.
  IMG_CommandFilter head;
  // Borrowed: Destroy frees the filter but leaves the page alone, so the page has to outlive every
  // call made through the chain.
  IMG_Page* page;
};

// NULL stands for a missing filter, a missing context or a missing page alike; the operations turn
// each of these into -1.
IMG_Page* PageOf(IMG_CommandFilter* f) {
  if (f == nullptr || f->context == nullptr) return nullptr;
  return reinterpret_cast<Terminator*>(f)->page;
}

// A page operation with the filter's page; -1 without filter, context or page.
#define TO_PAGE(f, call)                 \
  do {                                   \
    IMG_Page* page = PageOf(f);          \
    if (page == nullptr) return -1;      \
    return call;                         \
  } while (0)

// Takes the result of a create function directly, so a shape that could not be made ends as -1
// without reaching the page. The shape is not released here after the page has had it.
int Geometric(IMG_Page* page, IMG_GeometricShape* shape) {
  return shape == nullptr ? -1 : IMG_Page_DrawGeometricShape(page, shape);
}
int Bitmap(IMG_Page* page, IMG_BitmapShape* shape) {
  return shape == nullptr ? -1 : IMG_Page_DrawBitmapShape(page, shape);
}
// The same kind of shape as for Geometric, but added to the page's path: nothing is painted until
// DrawPath.
int Outline(IMG_Page* page, IMG_GeometricShape* shape) {
  return shape == nullptr ? -1 : IMG_Page_AddShapePath(page, shape);
}

// Does not ask for the page, so a filter without one can still be destroyed. The record goes back
// through IMG_Geom_Free, the counterpart of the allocation in the create function.
int Destroy(IMG_CommandFilter* f) {
  if (f == nullptr || f->context == nullptr) return -1;
  IMG_CommandFilter_DestroyNext(f);
  IMG_Geom_Free(f->context, f);
  return 0;
}
// There is never anything to replay, so a usable filter answers 0 even without a page.
int Flush(IMG_CommandFilter* f) { return f == nullptr || f->context == nullptr ? -1 : 0; }
int ShowPage(IMG_CommandFilter* f) { TO_PAGE(f, IMG_Page_ShowPage(page)); }
int EndPage(IMG_CommandFilter* f) { TO_PAGE(f, IMG_Page_EndPage(page)); }
int SetColorParameter(IMG_CommandFilter* f, CST_Object* c) {
  TO_PAGE(f, IMG_Page_SetColorParameter(page, c));
}

int DrawLine(IMG_CommandFilter* f, uint16_t count, IMG_Point* points) {
  // TO_PAGE evaluates the call only after it has found the page, so no shape is built when there
  // is nowhere to draw it. The same holds for the other shape calls.
  TO_PAGE(f, Geometric(page, IMG_PolylineShape_Create(f->context, count, points)));
}
int DrawScanline(IMG_CommandFilter* f, uint16_t count, IMG_Point* starts, uint16_t* lengths) {
  TO_PAGE(f, Geometric(page, IMG_ScanlineSet_Create(f->context, count, starts, lengths)));
}
int DrawRectangle(IMG_CommandFilter* f, IMG_Point c1, IMG_Point c2, int32_t exact) {
  // The corners are this call's own copies, and their addresses are valid only while it runs.
  TO_PAGE(f, Geometric(page, IMG_RectangleShape_Create(f->context, &c1, &c2, exact)));
}
// The owned flag is not read here; it goes on to the shape together with the arrays it speaks
// about.
int DrawRectangleSet(IMG_CommandFilter* f, uint16_t rectangles, uint16_t blocks, float startY,
                     const uint16_t* rows, const uint16_t* columns, const float* heights,
                     const float* x, const float* widths, uint8_t owned) {
  TO_PAGE(f, Geometric(page, IMG_RectangleSetShape_Create(f->context, rectangles, blocks, startY,
                                                          rows, columns, heights, x, widths,
                                                          owned)));
}
int DrawEllipse(IMG_CommandFilter* f, IMG_Point c, float rx, float ry, float s, float e,
                int32_t kind) {
  // The factory wants the radii before the centre, the reverse of the operation's own order.
  TO_PAGE(f, Geometric(page, IMG_EllipseArcShape_Create(f->context, rx, ry, &c, s, e, kind)));
}
int DrawCircle(IMG_CommandFilter* f, IMG_Point c, float r, float s, float e, int32_t kind) {
  // This factory takes a single radius and returns its own shape type; the cast relies on that
  // type beginning with the common geometric shape.
  TO_PAGE(f, Geometric(page, reinterpret_cast<IMG_GeometricShape*>(
                                 IMG_EllipseShape_Create(f->context, r, &c, s, e, kind))));
}
int DrawBezier(IMG_CommandFilter* f, IMG_Point start, IMG_Point* points, uint16_t curves) {
  // The start point is passed separately from the curve points; AddBezierPath uses the same
  // factory with NULL in its place.
  TO_PAGE(f, Geometric(page, IMG_BezierShape_Create(f->context, curves, &start, points)));
}
int DrawRoundRectangle(IMG_CommandFilter* f, IMG_Point c1, IMG_Point c2, float rx, float ry) {
  TO_PAGE(f, Geometric(page, IMG_RoundRectangleShape_Create(f->context, &c1, &c2, rx, ry)));
}

// Changes the caller's record in place, so the caller finds the adjusted fields in it afterwards.
// All changes come before the shape is created, because the shape is built from the record.
int DrawImageMask(IMG_CommandFilter* f, IMG_ImageMaskRecord* record, const uint8_t* mask) {
  IMG_Page* page = PageOf(f);
  if (page == nullptr || record == nullptr) return -1;
  // A raster operation that reads the page must see the mask as it is.
  if (!IMG_Page_IsCopyRop(page)) {
    record->collapse = 0;
    IMG_ClearModeSettings(&record->rasterMode);
  }
  // Cleared for every mask, whatever the raster operation, unlike the two settings above.
  record->reduction = 0;
  return Bitmap(page, IMG_ImageMaskShape_Create(f->context, record, mask));
}

// Like DrawImageMask this writes into the caller's record, but only when the raster operation is
// not a copy; otherwise the record is used as it came.
int DrawImage(IMG_CommandFilter* f, IMG_ImageRecord* record, const uint8_t* mask,
              const uint8_t* palette, const uint8_t* image, const char* dataFileName) {
  IMG_Page* page = PageOf(f);
  if (page == nullptr || record == nullptr) return -1;
  // Two sources for the same pixels are refused. With neither of them the call still goes on to
  // the shape's create function.
  if (image != nullptr && dataFileName != nullptr) return -1;
  // As with masks, an operation that combines with the page needs the image's own pixels, so
  // collapsing and both smoothing settings are switched off.
  if (!IMG_Page_IsCopyRop(page)) {
    record->collapse = 0;
    record->smoothing.enable = 0;
    record->smoothing.second = 0;
  }
  (void)mask;  // the mask travels in the record's own fields
  // The fixed NULL stands where the mask argument would go.
  return Bitmap(page,
                IMG_ImageShape_Create(f->context, record, nullptr, palette, image, dataFileName));
}

// A glyph that arrives as a bitmap is drawn like any other bitmap shape, while DrawCodeFont and
// DrawDataFont leave the text to the page itself.
int DrawFont(IMG_CommandFilter* f, const IMG_Point* position, const void* bitmap) {
  TO_PAGE(f, Bitmap(page, IMG_BitmapShape_Create(f->context, position, bitmap)));
}
int SetLogFont(IMG_CommandFilter* f, IMG_LogFontRecord* font) {
  TO_PAGE(f, IMG_Page_SetLogFont(page, font));
}
int DrawCodeFont(IMG_CommandFilter* f, IMG_Point* position, const IMG_TextRecord* text,
                 uint16_t flags, const IMG_TextBox* box) {
  TO_PAGE(f, IMG_Page_DrawCodeFont(page, position, text, flags, box));
}
int DrawDataFont(IMG_CommandFilter* f, const IMG_Point* position,
                 const IMG_GlyphReference* glyph) {
  TO_PAGE(f, IMG_Page_DrawDataFont(page, position, glyph));
}
int StartFontRegister(IMG_CommandFilter* f) { TO_PAGE(f, IMG_Page_StartFontRegister(page)); }
int EndFontRegister(IMG_CommandFilter* f) { TO_PAGE(f, IMG_Page_EndFontRegister(page)); }
// The page answers through head and count, which are handed on without a check here.
int GetFontRegister(IMG_CommandFilter* f, void** head, int32_t* count) {
  TO_PAGE(f, IMG_Page_GetFontRegister(page, head, count));
}

// The path lives in the page and not in this filter, so path calls take effect in the order they
// arrive, whether they add points directly or come as a shape through Outline.
int InitPath(IMG_CommandFilter* f) { TO_PAGE(f, IMG_Page_InitPath(page)); }
int MovePoint(IMG_CommandFilter* f, IMG_Point p) { TO_PAGE(f, IMG_Page_MovePoint(page, p)); }
int AddRectanglePath(IMG_CommandFilter* f, IMG_Point p) {
  TO_PAGE(f, IMG_Page_AddRectanglePath(page, p));
}
int AddLinePath(IMG_CommandFilter* f, const IMG_Point* points, uint16_t count) {
  TO_PAGE(f, IMG_Page_AddLinePath(page, points, count));
}
int AddEllipsePath(IMG_CommandFilter* f, IMG_Point c, float rx, float ry, float s, float e,
                   int32_t kind) {
  // Built exactly as in DrawEllipse; only the hand-over differs, with Outline in place of
  // Geometric.
  TO_PAGE(f, Outline(page, IMG_EllipseArcShape_Create(f->context, rx, ry, &c, s, e, kind)));
}
int AddCirclePath(IMG_CommandFilter* f, IMG_Point c, float r, float s, float e, int32_t kind) {
  TO_PAGE(f, Outline(page, reinterpret_cast<IMG_GeometricShape*>(
                               IMG_EllipseShape_Create(f->context, r, &c, s, e, kind))));
}
int AddBezierPath(IMG_CommandFilter* f, IMG_Point* points, uint16_t curves) {
  // With no start point given, NULL is passed where DrawBezier gives the address of its own.
  TO_PAGE(f, Outline(page, IMG_BezierShape_Create(f->context, curves, nullptr, points)));
}
int AddRoundRectanglePath(IMG_CommandFilter* f, IMG_Point c1, IMG_Point c2, float rx, float ry) {
  TO_PAGE(f, Outline(page, IMG_RoundRectangleShape_Create(f->context, &c1, &c2, rx, ry)));
}
int ClosePath(IMG_CommandFilter* f) { TO_PAGE(f, IMG_Page_ClosePath(page)); }
int DrawPath(IMG_CommandFilter* f) { TO_PAGE(f, IMG_Page_PaintPath(page)); }

// The clip calls likewise keep nothing here; saving and restoring are left to the page.
int InitClip(IMG_CommandFilter* f) { TO_PAGE(f, IMG_Page_InitClip(page)); }
int SetRectangleClip(IMG_CommandFilter* f, int32_t mode, IMG_Point c1, IMG_Point c2) {
  TO_PAGE(f, IMG_Page_SetRectangleClip(page, mode, c1, c2));
}
int SetClipRegion(IMG_CommandFilter* f, int32_t mode, uint16_t count, const float* data) {
  TO_PAGE(f, IMG_Page_SetClipRegion(page, mode, count, data));
}
int ClipPath(IMG_CommandFilter* f, int32_t mode) { TO_PAGE(f, IMG_Page_ClipPath(page, mode)); }
int OffsetClip(IMG_CommandFilter* f, float dx, float dy) {
  TO_PAGE(f, IMG_Page_OffsetClip(page, dx, dy));
}
int SaveClip(IMG_CommandFilter* f) { TO_PAGE(f, IMG_Page_SaveClip(page)); }
int RestoreClip(IMG_CommandFilter* f) { TO_PAGE(f, IMG_Page_RestoreClip(page)); }
int StartClip(IMG_CommandFilter* f) { TO_PAGE(f, IMG_Page_StartClip(page)); }
int EndClip(IMG_CommandFilter* f) { TO_PAGE(f, IMG_Page_EndClip(page)); }

// Colour bytes and pattern records are handed on unread; a missing pointer is not caught at this
// level.
int SetSolidColor(IMG_CommandFilter* f, int32_t target, int32_t space, const uint8_t* colour) {
  TO_PAGE(f, IMG_Page_SetSolidColor(page, target, space, colour));
}
int SetHatchPattern(IMG_CommandFilter* f, int32_t target, const IMG_HatchRecord* hatch) {
  TO_PAGE(f, IMG_Page_SetHatchPattern(page, target, hatch));
}
int SetMaskPattern(IMG_CommandFilter* f, int32_t target, const IMG_MaskPatternRecord* record,
                   const uint8_t* bits) {
  TO_PAGE(f, IMG_Page_SetMaskPattern(page, target, record, bits));
}
int SetRasterPattern(IMG_CommandFilter* f, int32_t target, const IMG_RasterPatternRecord* record,
                     const uint8_t* bits) {
  TO_PAGE(f, IMG_Page_SetRasterPattern(page, target, record, bits));
}

int SetDrawMode(IMG_CommandFilter* f, int32_t m) { TO_PAGE(f, IMG_Page_SetDrawMode(page, m)); }
// What is set here decides how later images are treated, since DrawImageMask and DrawImage ask the
// page whether the operation is a copy.
int SetRopMode(IMG_CommandFilter* f, int32_t kind, int32_t code) {
  TO_PAGE(f, IMG_Page_SetRopMode(page, kind, code));
}
int SetFillMode(IMG_CommandFilter* f, int32_t r) { TO_PAGE(f, IMG_Page_SetFillMode(page, r)); }
int SetLineWidth(IMG_CommandFilter* f, float w) { TO_PAGE(f, IMG_Page_SetLineWidth(page, w)); }
int SetLineCap(IMG_CommandFilter* f, int32_t c) { TO_PAGE(f, IMG_Page_SetLineCap(page, c)); }
int SetLineJoin(IMG_CommandFilter* f, int32_t j) { TO_PAGE(f, IMG_Page_SetLineJoin(page, j)); }
int SetMiterLimit(IMG_CommandFilter* f, float l) { TO_PAGE(f, IMG_Page_SetMiterLimit(page, l)); }
// The dash array goes to the page as it came, and nothing is freed here.
int SetLineType(IMG_CommandFilter* f, uint8_t type, float offset, uint16_t count,
                float* dashes) {
  TO_PAGE(f, IMG_Page_SetLineType(page, type, offset, count, dashes));
}
int SetGraphicMode(IMG_CommandFilter* f, int32_t fill, int32_t line) {
  TO_PAGE(f, IMG_Page_SetGraphicMode(page, fill, line));
}
int AdjustStroke(IMG_CommandFilter* f, int32_t on) { TO_PAGE(f, IMG_Page_AdjustStroke(page, on)); }
int SetMatrix(IMG_CommandFilter* f, float a, float b, float c, float d, float e, float g) {
  // The last value is named g because f is already the filter. The matrix is a local, so its
  // address is good only for the length of the page call.
  const IMG_Matrix m{a, b, c, d, e, g};
  TO_PAGE(f, IMG_Page_SetMatrix(page, &m));
}
int StartFixedTag(IMG_CommandFilter* f, int32_t tag) {
  TO_PAGE(f, IMG_Page_StartFixedTag(page, tag));
}
int EndFixedTag(IMG_CommandFilter* f) { TO_PAGE(f, IMG_Page_EndFixedTag(page)); }

}  // namespace

IMG_CommandFilter* IMG_CommandFilterTerminator_Create(IMG_JobContext* context, int32_t pageCount,
                                                      IMG_Page* page) {
  // Unlike a filter in the middle of the chain, this one needs a page instead of a next filter.
  if (context == nullptr || page == nullptr) return nullptr;
  auto* t = IMG_Geom_Alloc<Terminator>(context);
  if (t == nullptr) {
    IMG_ReportError(context, "Cannot allocate object %s file = %s line = %d\n",
                    "IMG_CommandFilterTerminator", "IMG_CommandFilterTerminator", __LINE__);
    return nullptr;
  }
  // The allocation is cleared before use, so page reads as NULL until it is set below and an early
  // call would get -1.
  std::memset(t, 0, sizeof(*t));
  // Being the end of the chain, it is linked with no next filter. This has to come before the
  // table is filled, because it clears the head.
  if (IMG_CommandFilter_Init(&t->head, context, pageCount, nullptr) != 0) {
    IMG_Geom_Free(context, t);
    return nullptr;
  }
  // Filled by position, so the order must follow IMG_CommandFilterOps exactly. Two neighbours with
  // the same signature, such as SetLineCap and SetLineJoin, could be swapped without a compile
  // error, and a name left off the end would leave an empty slot. A new operation needs its entry
  // at the same place in both lists.
  t->head.ops = IMG_CommandFilterOps{
      Destroy, Flush, ShowPage, EndPage, SetColorParameter, DrawLine, DrawScanline,
      DrawRectangle, DrawRectangleSet, DrawEllipse, DrawCircle, DrawBezier, DrawRoundRectangle,
      DrawImageMask, DrawImage, DrawFont, SetLogFont, DrawCodeFont, DrawDataFont,
      StartFontRegister, EndFontRegister, GetFontRegister, InitPath, MovePoint, AddRectanglePath,
      AddLinePath, AddEllipsePath, AddCirclePath, AddBezierPath, AddRoundRectanglePath,
      ClosePath, DrawPath, InitClip, SetRectangleClip, SetClipRegion, ClipPath, OffsetClip,
      SaveClip, RestoreClip, StartClip, EndClip, SetSolidColor, SetHatchPattern, SetMaskPattern,
      SetRasterPattern, SetDrawMode, SetRopMode, SetFillMode, SetLineWidth, SetLineCap,
      SetLineJoin, SetMiterLimit, SetLineType, SetGraphicMode, AdjustStroke, SetMatrix,
      StartFixedTag, EndFixedTag};
  // Set last, once nothing can fail any more; from here on the operations reach the page.
  t->page = page;
  return &t->head;
}
