// The drawing side of one page: the graphics state, the brushes, the
// current path and the tag filter, and how shapes, paths and clip figures
// are drawn through the job's page-manager interface.
#include "Library/Decomposer/Imager/IMG_Page.h"

#include <cmath>
#include <cstring>

#include "Library/Decomposer/Imager/IMG_BitmapShape.h"
#include "Library/Decomposer/Imager/IMG_Brush.h"
#include "Library/Decomposer/Imager/IMG_GeomAlloc.h"
#include "Library/Decomposer/Imager/IMG_GeometricShape.h"
#include "Library/Decomposer/Imager/IMG_Job.h"
#include "Library/Decomposer/Imager/IMG_Matrix.h"
#include "Library/Decomposer/Imager/IMG_PageManagerInterface.h"
#include "Library/Decomposer/Imager/IMG_Path.h"
#include "Library/Decomposer/Imager/IMG_StraightShapes.h"
#include "Library/Decomposer/Imager/IMG_TagFilter2Bit.h"

// IMG_PAGE_REQUIRE logs its expression as spelled, so this name appears unexpanded in the log
// messages.
#define GET_DL(page) ((page)->job->pmi)

namespace {

constexpr const char* kSource = "IMG_Page";

// Reports a failed step in the Imager's log and gives -1.
#define IMG_PAGE_REQUIRE(page, expr)                                                     \
  do {                                                                                   \
    if (!(expr)) {                                                                       \
      IMG_ReportError((page)->context, "%s failed\n file = %s\n line = %d\n", #expr,     \
                      kSource, __LINE__);                                                \
      return -1;                                                                         \
    }                                                                                    \
  } while (0)

// Guards the public entry points before they touch the page. It does not look at job->pmi, which
// has to be set by then because its entry points are called without a further check.
bool Usable(const IMG_Page* page) {
  return page != nullptr && page->context != nullptr && page->job != nullptr;
}

IMG_PageManagerInterface* Interface(IMG_Page* page) { return GET_DL(page); }

// Nearest integer, halves away from zero.
float RoundAway(float v) { return std::round(v); }

// Values below 2^-23 count as zero, so rounding noise in a matrix entry does not turn into a full
// step of 1 or -1.
float Sign(float v) {
  if (std::fabs(v) < 1.0f / 8388608.0f) return 0.0f;
  return v > 0 ? 1.0f : -1.0f;
}

int getBrushMatrix(IMG_Page* page, IMG_Matrix* out) {
  const IMG_Job* job = page->job;
  float sx = 1.0f, sy = 1.0f;
  // Zero means that no pattern resolution was set; the scale then stays 1 and the division is
  // avoided.
  if (job->patternResolution != 0) {
    sx = static_cast<float>(job->outputResolutionX) / job->patternResolution;
    sy = static_cast<float>(job->outputResolutionY) / job->patternResolution;
  }
  const IMG_Matrix& ctm = page->graphicsContext.ctm;
  IMG_Matrix base;
  switch (job->patternMode) {
    case 0: base = IMG_Matrix{1, 0, 0, 1, 0, 0}; break;
    case 1: base = IMG_Matrix{ctm.a, ctm.b, ctm.c, ctm.d, 0, 0}; break;
    case 2: base = IMG_Matrix{Sign(ctm.a), Sign(ctm.b), Sign(ctm.c), Sign(ctm.d), 0, 0}; break;
    default: return -1;
  }
  const IMG_Matrix scale{sx, 0, 0, sy, 0, 0};
  // The scale comes first, so sx multiplies a and b while sy multiplies c and d.
  IMG_Matrix_Multiply(&scale, &base, out);
  // The linear part is brought to whole numbers, halves going away from zero: 2.5 becomes 3 and
  // -2.5 becomes -3.
  out->a = RoundAway(out->a);
  out->b = RoundAway(out->b);
  out->c = RoundAway(out->c);
  out->d = RoundAway(out->d);
  return 0;
}

// Places a new brush into the target slots, destroying what it replaces.
int InstallBrush(IMG_Page* page, int32_t target, IMG_Brush* brush) {
  // InstallBrush owns the brush from the moment it is called: on failure the brush is destroyed
  // here, so the callers just pass the result on. The line is passed in so that the log names the
  // failing step and not this lambda.
  auto fail = [&](int line, const char* text) {
    IMG_ReportError(page->context, "%s failed\n file = %s\n line = %d\n", text, kSource, line);
    brush->destroy(brush);
    return -1;
  };
  // Target 0 is the fill slot, 1 the stroke slot and 2 both. After target 2 the two slots hold the
  // same brush, so replacing one of them must not destroy a brush the other still uses.
  if (target == 0) {
    if (page->currentFillBrush != nullptr && page->currentFillBrush != page->currentStrokeBrush &&
        page->currentFillBrush->destroy(page->currentFillBrush) != 0) {
      // Emptied before leaving, so that no later call selects or destroys the old brush again.
      page->currentFillBrush = nullptr;
      return fail(__LINE__, "page->currentFillBrush->destroy(page->currentFillBrush) == 0");
    }
    page->currentFillBrush = brush;
  } else if (target == 1) {
    if (page->currentStrokeBrush != nullptr &&
        page->currentStrokeBrush != page->currentFillBrush &&
        page->currentStrokeBrush->destroy(page->currentStrokeBrush) != 0) {
      page->currentStrokeBrush = nullptr;
      return fail(__LINE__, "page->currentStrokeBrush->destroy(page->currentStrokeBrush) == 0");
    }
    page->currentStrokeBrush = brush;
  } else {
    // Both slots are emptied before anything is destroyed, so a failing destroy leaves neither of
    // them pointing at a dead brush.
    IMG_Brush* oldFill = page->currentFillBrush;
    IMG_Brush* oldStroke = page->currentStrokeBrush;
    page->currentFillBrush = nullptr;
    page->currentStrokeBrush = nullptr;
    if (oldFill != nullptr && oldFill->destroy(oldFill) != 0)
      return fail(__LINE__, "page->currentFillBrush->destroy(page->currentFillBrush) == 0");
    // A brush shared by both slots was already destroyed as the fill brush.
    if (oldStroke != nullptr && oldStroke != oldFill && oldStroke->destroy(oldStroke) != 0)
      return fail(__LINE__, "page->currentStrokeBrush->destroy(page->currentStrokeBrush) == 0");
    page->currentFillBrush = brush;
    page->currentStrokeBrush = brush;
  }
  // Has to run before fail on the steps below, because the new brush already sits in its slots and
  // fail destroys it.
  auto vacate = [&] {
    if (page->currentFillBrush == brush) page->currentFillBrush = nullptr;
    if (page->currentStrokeBrush == brush) page->currentStrokeBrush = nullptr;
  };
  IMG_Matrix matrix;
  if (getBrushMatrix(page, &matrix) != 0) {
    vacate();
    return fail(__LINE__, "getBrushMatrix(page, &matrix) == 0");
  }
  // The brush is realized with the ctm in force now. IMG_Page_SetMatrix does not realize it again,
  // so the order of setting matrix and pattern matters in pattern modes 1 and 2.
  if (brush->realize(brush, &matrix) != 0) {
    vacate();
    return fail(__LINE__, "brush->realize(brush, &matrix) == 0");
  }
  return 0;
}

// The setters ask this before they create a brush, so a bad target costs a log message and no
// allocation.
bool ValidTarget(IMG_Page* page, int32_t target) {
  if (target >= 0 && target <= 2) return true;
  IMG_ReportError(page->context, "%s failed\n file = %s\n line = %d\n", "IMG_FALSE", kSource,
                  __LINE__);
  return false;
}

// Ids run from 1 to 65535 and then start again at 1; 0 is not handed out. The page starts with
// lastPatternId 0, so its first pattern gets 1. Hatch, mask and raster patterns draw from this one
// counter.
uint16_t NextPatternId(IMG_Page* page) {
  page->lastPatternId = static_cast<uint16_t>(page->lastPatternId == 65535 ? 1
                                                                           : page->lastPatternId + 1);
  return page->lastPatternId;
}

// A slot's first brush: black.
[[gnu::noinline]] int MakeBlackBrush(IMG_Page* page, IMG_Brush** slot) {
  static const uint8_t kBlack[3] = {0, 0, 0};
  IMG_Brush* brush = IMG_SolidBrush_Create(page->context, 0, kBlack);
  if (brush == nullptr) return -1;
  *slot = brush;
  IMG_Matrix matrix;
  return getBrushMatrix(page, &matrix) != 0 || brush->realize(brush, &matrix) != 0 ? -1 : 0;
}

// The brush of the slot, made black on first use, selected into the
// interface.  In line: a page's text selects its brush a glyph at a time.
[[gnu::always_inline]] inline int SelectBrush(IMG_Page* page, int kind, IMG_Brush** selected) {
  // Any kind other than IMG_DRAW_FILL takes the stroke slot.
  IMG_Brush** slot = kind == IMG_DRAW_FILL ? &page->currentFillBrush : &page->currentStrokeBrush;
  if (*slot == nullptr && MakeBlackBrush(page, slot) != 0) return -1;
  if ((*slot)->select(*slot, Interface(page)) != 0) return -1;
  *selected = *slot;
  return 0;
}

// Prepares the interface and the tag filter for one fill or stroke. It runs again between the two
// halves of a fill-and-stroke, since the two slots may hold brushes with different tags. The
// filter is reset before the new paint tag goes in. Text does not come through here: it calls
// SelectBrush alone and leaves the tag filter as it is.
int startAttribute(IMG_Page* page, int kind) {
  IMG_Brush* brush = nullptr;
  if (SelectBrush(page, kind, &brush) != 0) return -1;
  IMG_TagFilter_Reset(page->tagFilter);
  IMG_TagFilter_SetPaintTag(page->tagFilter, brush->tag);
  return 0;
}

// Creates the path on demand. The path is given the address of the page's graphics context, which
// lives inside the page, so the path has to go before the page does.
int EnsurePath(IMG_Page* page) {
  if (page->currentPath != nullptr) return 0;
  page->currentPath = IMG_Path_Create(page->context, &page->graphicsContext);
  return page->currentPath != nullptr ? 0 : -1;
}

// Draws a clip figure between the interface's clip start and end, with the
// fill rule, raster operation and clip flag the figure needs.
template <typename F>
int BuildClip(IMG_Page* page, int32_t mode, F figure) {
  IMG_GraphicsContext& gc = page->graphicsContext;
  IMG_PageManagerInterface* pmi = Interface(page);
  // The figure is filled without startAttribute, so no brush is selected and the filter is not
  // reset between here and the drawing.
  IMG_TagFilter_EnterClipMode(page->tagFilter);
  // Only the page's own copy of these values is changed for the clip; the interface's setRop is
  // not called, neither here nor in restore.
  const int32_t savedRule = gc.fillRule;
  const int32_t savedKind = gc.ropKind, savedValue = gc.ropValue;
  gc.fillRule = 0;
  gc.clipBuilding = 1;
  // Modes 1 and 2 keep the current raster operation and draw with clipBuilding set. Other modes
  // draw with clipBuilding cleared and an operation of their own: 3 gives 3, 4 gives 15, 5 gives
  // 7, and the rest give 13, the value a new page starts with.
  const bool ropChanged = mode != 1 && mode != 2;
  if (ropChanged) {
    gc.ropKind = 0;
    gc.ropValue = mode == 3 ? 3 : mode == 4 ? 15 : mode == 5 ? 7 : 13;
    gc.clipBuilding = 0;
  }
  // Runs on both ways out, so ordinary drawing after the clip finds its fill rule and operation
  // again. clipBuilding can simply go to 0 because the callers refuse to start while it is set.
  auto restore = [&] {
    gc.fillRule = savedRule;
    gc.clipBuilding = 0;
    if (ropChanged) {
      gc.ropKind = savedKind;
      gc.ropValue = savedValue;
    }
  };
  // When the start is refused nothing has been opened, so endClip is not called and the figure is
  // not drawn.
  if (pmi->startClip(pmi, mode, 1) != 0) {
    restore();
    return -1;
  }
  // A figure that fails still ends the clip, or every later clip would be
  // refused as nested.
  const int drawn = figure();
  const int ended = pmi->endClip(pmi);
  restore();
  return drawn != 0 || ended != 0 ? -1 : 0;
}

// The shape lives for this call only and is destroyed whether or not the fill worked; the fill's
// result is what counts. Selecting a brush is left out because the callers use this for clip
// figures.
int FillRectangle(IMG_Page* page, const IMG_Point& p1, const IMG_Point& p2) {
  IMG_GeometricShape* r = IMG_RectangleShape_Create(page->context, &p1, &p2, 1);
  if (r == nullptr) return -1;
  const int result = r->ops.fill(r, Interface(page), page->tagFilter, &page->graphicsContext);
  r->ops.destroy(r);
  return result;
}

}  // namespace

IMG_Page* IMG_Page_Create(IMG_JobContext* context, uint16_t width, uint16_t height,
                          int32_t pageMode) {
  // The width and height are only checked here and are not kept in the page.
  if (width == 0 || height == 0 || (pageMode != 0 && pageMode != 1)) return nullptr;
  if (context == nullptr || context->job == nullptr) return nullptr;
  auto* page = IMG_Geom_Alloc<IMG_Page>(context);
  if (page == nullptr) {
    IMG_ReportError(context, "Cannot allocate object %s file = %s line = %d\n", "IMG_Page",
                    kSource, __LINE__);
    return nullptr;
  }
  // Zeroing leaves the brush slots, the path and the dashes empty. An empty brush slot later means
  // black, and an empty path means that there is no current point.
  std::memset(page, 0, sizeof(*page));
  page->context = context;
  page->job = context->job;
  IMG_GraphicsContext& gc = page->graphicsContext;
  // A new page strokes only, until IMG_Page_SetDrawMode says otherwise.
  gc.drawMode = 1;
  gc.ropValue = 13;
  gc.ctm = IMG_Matrix{1, 0, 0, 1, 0, 0};
  // The tag filter is handed the job's interface pointer at this point, so the interface has to
  // exist before the page is created.
  page->tagFilter = IMG_TagFilter2Bit_Create(context, page->job->pmi);
  if (page->tagFilter == nullptr) {
    IMG_Geom_Free(context, page);
    return nullptr;
  }
  return page;
}

// Releases what the page owns and frees the page itself last, since its context is needed for each
// step before. A part's pointer is cleared once the part is gone. The colour object is not
// released here.
int IMG_Page_Destroy(IMG_Page* page) {
  if (!Usable(page)) return -1;
  if (page->currentFillBrush != nullptr) {
    if (page->currentFillBrush->destroy(page->currentFillBrush) != 0) return -1;
    // With one brush in both slots the stroke slot is emptied too, or the next step would destroy
    // the brush a second time.
    if (page->currentStrokeBrush == page->currentFillBrush) page->currentStrokeBrush = nullptr;
    page->currentFillBrush = nullptr;
  }
  if (page->currentStrokeBrush != nullptr) {
    if (page->currentStrokeBrush->destroy(page->currentStrokeBrush) != 0) return -1;
    page->currentStrokeBrush = nullptr;
  }
  if (page->currentPath != nullptr) {
    if (IMG_Path_Destroy(page->currentPath) != 0) return -1;
    page->currentPath = nullptr;
  }
  // The dash array belongs to the page since IMG_Page_SetLineType took it over.
  IMG_Geom_Free(page->context, page->graphicsContext.dashes);
  page->graphicsContext.dashes = nullptr;
  if (page->tagFilter != nullptr && page->tagFilter->destroy(page->tagFilter) != 0) return -1;
  IMG_Geom_Free(page->context, page);
  return 0;
}

CST_Object* IMG_Page_GetColorObject(IMG_Page* page) {
  return page != nullptr ? page->colorParameter : nullptr;
}

// Neither showing nor ending draws or releases anything; both just report whether the page is
// usable.
int IMG_Page_ShowPage(IMG_Page* page) { return Usable(page) ? 0 : -1; }
int IMG_Page_EndPage(IMG_Page* page) { return Usable(page) ? 0 : -1; }

int IMG_Page_SetColorParameter(IMG_Page* page, CST_Object* colour) {
  // The colour object can be set once per page; a second call fails and keeps the first. The page
  // stores the pointer itself, without a copy.
  if (!Usable(page) || page->colorParameter != nullptr || colour == nullptr) return -1;
  page->colorParameter = colour;
  return 0;
}

bool IMG_Page_IsCopyRop(const IMG_Page* page) {
  return page != nullptr && IMG_IsCopyRop(&page->graphicsContext);
}

// ---- setters ----------------------------------------------------------------

namespace {
// Stores a value in 0..high. An out-of-range value gives -1 and leaves the old setting in force: a
// line cap of 3 is refused with high = 2. The callers pass a null field for a null page, which
// Usable catches before the field is written.
int SetRanged(IMG_Page* page, int32_t* field, int32_t value, int32_t high) {
  if (!Usable(page) || value < 0 || value > high) return -1;
  *field = value;
  return 0;
}
}  // namespace

// Draw mode 0 fills, 1 strokes and 2 fills and then strokes.
int IMG_Page_SetDrawMode(IMG_Page* page, int32_t mode) {
  return SetRanged(page, page ? &page->graphicsContext.drawMode : nullptr, mode, 2);
}
int IMG_Page_SetFillMode(IMG_Page* page, int32_t rule) {
  return SetRanged(page, page ? &page->graphicsContext.fillRule : nullptr, rule, 1);
}
int IMG_Page_SetLineCap(IMG_Page* page, int32_t cap) {
  return SetRanged(page, page ? &page->graphicsContext.lineCap : nullptr, cap, 2);
}
int IMG_Page_SetLineJoin(IMG_Page* page, int32_t join) {
  return SetRanged(page, page ? &page->graphicsContext.lineJoin : nullptr, join, 2);
}

int IMG_Page_SetLineWidth(IMG_Page* page, float width) {
  if (!Usable(page)) return -1;
  page->graphicsContext.lineWidth = width;
  return 0;
}

int IMG_Page_SetMiterLimit(IMG_Page* page, float limit) {
  if (!Usable(page)) return -1;
  page->graphicsContext.miterLimit = limit;
  return 0;
}

int IMG_Page_SetRopMode(IMG_Page* page, int32_t kind, int32_t code) {
  if (!Usable(page)) return -1;
  // The operation is held twice, in the graphics state and in the interface. The state is updated
  // first and keeps the new value even if the interface refuses it.
  page->graphicsContext.ropKind = kind;
  page->graphicsContext.ropValue = code;
  IMG_PageManagerInterface* pmi = Interface(page);
  return pmi->setRop(pmi, kind, code) != 0 ? -1 : 0;
}

int IMG_Page_SetGraphicMode(IMG_Page* page, int32_t fill, int32_t line) {
  // Both values are checked before either is stored, so a refused call changes neither.
  if (!Usable(page) || fill < 0 || fill > 1 || line < 0 || line > 1) return -1;
  page->graphicsContext.graphicModeFill = static_cast<uint8_t>(fill);
  page->graphicsContext.graphicModeLine = static_cast<uint8_t>(line);
  return 0;
}

int IMG_Page_AdjustStroke(IMG_Page* page, int32_t on) {
  if (!Usable(page) || on < 0 || on > 1) return -1;
  page->graphicsContext.adjustStroke = static_cast<uint8_t>(on);
  return 0;
}

int IMG_Page_SetLineType(IMG_Page* page, int32_t type, float offset, uint16_t count,
                         float* dashes) {
  if (!Usable(page)) return -1;
  IMG_GraphicsContext& gc = page->graphicsContext;
  // Types 0 and 1 have no dashes: the stored array is released and the offset, count and array
  // arguments are ignored, so an array passed with them stays with the caller.
  if (type == 0 || type == 1) {
    gc.lineType = type;
    IMG_Geom_Free(page->context, gc.dashes);
    gc.dashOffset = 0.0f;
    gc.dashCount = 0;
    gc.dashes = nullptr;
    return 0;
  }
  // Types 2 to 6 need a dash array. On success the page takes it over and later frees it with
  // IMG_Geom_Free, so it has to come from the matching allocator. On -1 it still belongs to the
  // caller.
  if (type < 2 || type > 6 || count == 0 || dashes == nullptr) return -1;
  // Passing the array already in use is allowed; freeing it here would leave the page with a
  // dangling pointer.
  if (gc.dashes != dashes) IMG_Geom_Free(page->context, gc.dashes);
  gc.lineType = type;
  gc.dashOffset = offset;
  gc.dashCount = count;
  gc.dashes = dashes;
  return 0;
}

int IMG_Page_SetMatrix(IMG_Page* page, const IMG_Matrix* m) {
  if (!Usable(page) || m == nullptr) return -1;
  page->graphicsContext.ctm = *m;
  // The device offset follows which device axes the matrix mirrors.
  const int o = IMG_Matrix_GetOrientation(m);
  // Each mirrored device axis gets an offset of 1: a = 1, d = -1 gives dx = 0 and dy = 1. A matrix
  // that is not axis-aligned has class -1, which mirrors neither axis, so its offset is 0, 0.
  const int32_t dx = IMG_Orientation_SwapsX(o) ? 1 : 0;
  const int32_t dy = IMG_Orientation_SwapsY(o) ? 1 : 0;
  IMG_PageManagerInterface* pmi = Interface(page);
  return pmi->setOrigin(pmi, dx, dy) != 0 ? -1 : 0;
}

// ---- paths ------------------------------------------------------------------

int IMG_Page_InitPath(IMG_Page* page) {
  if (!Usable(page)) return -1;
  // An unfinished path is dropped, so the caller starts from an empty one in any case.
  if (page->currentPath != nullptr) {
    IMG_Path_Destroy(page->currentPath);
    page->currentPath = nullptr;
  }
  return EnsurePath(page);
}

int IMG_Page_MovePoint(IMG_Page* page, IMG_Point point) {
  // A move may begin a path, so it creates one when needed. Lines, rectangles and shapes do not,
  // and fail without a current path.
  if (!Usable(page) || EnsurePath(page) != 0) return -1;
  return IMG_Path_MovePoint(page->currentPath, &point, 1, 1);
}

int IMG_Page_AddLinePath(IMG_Page* page, const IMG_Point* points, uint16_t count) {
  if (!Usable(page) || page->currentPath == nullptr || points == nullptr) return -1;
  return IMG_Path_AddLine(page->currentPath, points, count, 1);
}

int IMG_Page_AddRectanglePath(IMG_Page* page, IMG_Point p) {
  if (!Usable(page) || page->currentPath == nullptr) return -1;
  IMG_Point c;
  // The current point is one corner and p the opposite one. From (10, 20) with p = (30, 50) the
  // path gets (10, 20), (30, 20), (30, 50), (10, 50).
  if (IMG_Path_GetPoint(page->currentPath, &c, 0) != 0) return -1;
  const IMG_Point corners[4] = {c, {p.x, c.y}, p, {c.x, p.y}};
  return IMG_Path_AddLine(page->currentPath, corners, 4, 1);
}

// Takes over the shape: it is destroyed on success and on failure alike, even when the page is
// unusable, so the caller must not touch it afterwards.
int IMG_Page_AddShapePath(IMG_Page* page, IMG_GeometricShape* shape) {
  if (shape == nullptr) return -1;
  if (!Usable(page) || page->currentPath == nullptr) {
    shape->ops.destroy(shape);
    return -1;
  }
  const int result =
      shape->ops.appendToPath(shape, page->currentPath, &page->graphicsContext, 1);
  shape->ops.destroy(shape);
  return result;
}

int IMG_Page_ClosePath(IMG_Page* page) {
  if (!Usable(page)) return -1;
  // Closing without a path counts as success, since there is nothing to close.
  if (page->currentPath == nullptr) return 0;
  return IMG_Path_Close(page->currentPath);
}

int IMG_Page_PaintPath(IMG_Page* page) {
  if (!Usable(page)) return -1;
  // Painting nothing is logged but does not count as an error.
  if (page->currentPath == nullptr) {
    IMG_ReportError(page->context, "IMG_Page_PaintPath: No Current Path\n");
    return 0;
  }
  const int mode = page->graphicsContext.drawMode;
  if (mode < 0 || mode > 2) {
    IMG_ReportError(page->context, "%s failed\n file = %s\n line = %d\n", "IMG_FALSE", kSource,
                    __LINE__);
    return -1;
  }
  // The fill comes before the stroke so that in mode 2 the line is drawn over the edge of the
  // filled area.
  if (mode == 0 || mode == 2) {
    // IMG_PAGE_REQUIRE returns from this function on failure. The path then stays current until
    // IMG_Page_InitPath, a clip or IMG_Page_Destroy releases it.
    IMG_PAGE_REQUIRE(page, startAttribute(page, IMG_DRAW_FILL) == 0);
    IMG_PAGE_REQUIRE(page, IMG_Path_Fill_NOTRANSFORM(page->currentPath, page->context,
                                                     GET_DL(page), page->tagFilter,
                                                     &page->graphicsContext) == 0);
  }
  if (mode == 1 || mode == 2) {
    IMG_PAGE_REQUIRE(page, startAttribute(page, IMG_DRAW_STROKE) == 0);
    IMG_PAGE_REQUIRE(page, IMG_Path_Stroke(page->currentPath, page->context, GET_DL(page),
                                           page->tagFilter, &page->graphicsContext) == 0);
  }
  // Painting uses the path up; the next figure has to begin with a move or IMG_Page_InitPath.
  IMG_Path_Destroy(page->currentPath);
  page->currentPath = nullptr;
  return 0;
}

// ---- shapes -----------------------------------------------------------------

namespace {
// Fills and strokes like IMG_Page_PaintPath, but for a single shape. IMG_PAGE_REQUIRE may return
// from the middle, so destroying the shape is left to the caller, which does it on every outcome.
int DrawGeometric(IMG_Page* page, IMG_GeometricShape* geometricShape) {
  const int mode = page->graphicsContext.drawMode;
  if (mode < 0 || mode > 2) {
    IMG_ReportError(page->context, "%s failed\n file = %s\n line = %d\n", "IMG_FALSE", kSource,
                    __LINE__);
    return -1;
  }
  if (mode == 0 || mode == 2) {
    IMG_PAGE_REQUIRE(page, startAttribute(page, IMG_DRAW_FILL) == 0);
    IMG_PAGE_REQUIRE(page, geometricShape->ops.fill(geometricShape, GET_DL(page), page->tagFilter,
                                                    &page->graphicsContext) == 0);
  }
  if (mode == 1 || mode == 2) {
    IMG_PAGE_REQUIRE(page, startAttribute(page, IMG_DRAW_STROKE) == 0);
    IMG_PAGE_REQUIRE(page, geometricShape->ops.stroke(geometricShape, GET_DL(page),
                                                      page->tagFilter,
                                                      &page->graphicsContext) == 0);
  }
  return 0;
}

// A bitmap is painted with the fill brush whatever the draw mode is, and gets just the ctm instead
// of the whole graphics state.
int DrawBitmap(IMG_Page* page, IMG_BitmapShape* bitmapShape) {
  IMG_PAGE_REQUIRE(page, startAttribute(page, IMG_DRAW_FILL) == 0);
  IMG_PAGE_REQUIRE(page, bitmapShape->draw(bitmapShape, GET_DL(page), page->tagFilter,
                                           &page->graphicsContext.ctm) == 0);
  return 0;
}
}  // namespace

// Owns the shape from here on: it is destroyed even if the page is unusable or the drawing fails.
int IMG_Page_DrawGeometricShape(IMG_Page* page, IMG_GeometricShape* shape) {
  if (shape == nullptr) return -1;
  const int result = Usable(page) ? DrawGeometric(page, shape) : -1;
  shape->ops.destroy(shape);
  return result;
}

int IMG_Page_DrawBitmapShape(IMG_Page* page, IMG_BitmapShape* shape) {
  if (shape == nullptr) return -1;
  const int result = Usable(page) ? DrawBitmap(page, shape) : -1;
  shape->destroy(shape);
  return result;
}

// ---- clips ------------------------------------------------------------------

int IMG_Page_ClipPath(IMG_Page* page, int32_t mode) {
  // A clip cannot be begun while another one is being built.
  if (!Usable(page) || page->graphicsContext.clipBuilding) return -1;
  // Without a path the clip stays as it was, and the call still succeeds.
  if (page->currentPath == nullptr) {
    IMG_ReportError(page->context, "IMG_Page_ClipPath: No Current Path\n");
    return 0;
  }
  return BuildClip(page, mode, [&] {
    const int r = IMG_Path_Fill_NOTRANSFORM(page->currentPath, page->context, GET_DL(page),
                                            page->tagFilter, &page->graphicsContext);
    // The path is used up even when its fill failed, unlike in IMG_Page_PaintPath.
    IMG_Path_Destroy(page->currentPath);
    page->currentPath = nullptr;
    return r;
  });
}

int IMG_Page_SetRectangleClip(IMG_Page* page, int32_t mode, IMG_Point corner1,
                              IMG_Point corner2) {
  if (!Usable(page) || page->graphicsContext.clipBuilding) return -1;
  return BuildClip(page, mode, [&] { return FillRectangle(page, corner1, corner2); });
}

int IMG_Page_SetClipRegion(IMG_Page* page, int32_t mode, uint16_t count, const float* data) {
  if (!Usable(page) || page->graphicsContext.clipBuilding) return -1;
  if (count == 0 || data == nullptr) return -1;
  // count is the number of floats; a last group of fewer than four is not drawn.
  return BuildClip(page, mode, [&] {
    // With count = 10 the groups at 0 and 4 are drawn and the last two floats are ignored. The
    // index is wider than count, so i + 4 does not wrap near 65535.
    for (uint32_t i = 0; i + 4 <= count; i += 4) {
      const IMG_Point p1{data[i], data[i + 1]}, p2{data[i + 2], data[i + 3]};
      // All rectangles are drawn inside one clip start and end and so belong to one figure. The
      // first failure stops the loop, and BuildClip still ends the clip.
      if (FillRectangle(page, p1, p2) != 0) return -1;
    }
    return 0;
  });
}

int IMG_Page_InitClip(IMG_Page* page) {
  if (!Usable(page)) return -1;
  return Interface(page)->initClip(Interface(page)) != 0 ? -1 : 0;
}
int IMG_Page_SaveClip(IMG_Page* page) {
  if (!Usable(page)) return -1;
  return Interface(page)->saveClip(Interface(page)) != 0 ? -1 : 0;
}
int IMG_Page_RestoreClip(IMG_Page* page) {
  if (!Usable(page)) return -1;
  return Interface(page)->restoreClip(Interface(page)) != 0 ? -1 : 0;
}
int IMG_Page_EndClip(IMG_Page* page) {
  if (!Usable(page)) return -1;
  return Interface(page)->endClip(Interface(page)) != 0 ? -1 : 0;
}

int IMG_Page_StartClip(IMG_Page* page) {
  if (!Usable(page) || page->graphicsContext.clipBuilding) return -1;
  // Opens a clip and leaves it open; what is drawn next belongs to it until the caller calls
  // IMG_Page_EndClip. Unlike BuildClip this changes neither the fill rule, the raster operation
  // nor clipBuilding.
  IMG_TagFilter_EnterClipMode(page->tagFilter);
  return Interface(page)->startClip(Interface(page), 1, 0) != 0 ? -1 : 0;
}

int IMG_Page_OffsetClip(IMG_Page* page, float dx, float dy) {
  if (!Usable(page)) return -1;
  IMG_Point v{dx, dy};
  // The offset is a vector, so the ctm's translation has no part in it: with a = d = 2 and e =
  // 100, (5, 3) becomes (10, 6).
  IMG_Matrix_TransformVectors(&page->graphicsContext.ctm, 1, &v, &v);
  return Interface(page)->offsetClip(Interface(page), v.x, v.y) != 0 ? -1 : 0;
}

// ---- colours ----------------------------------------------------------------

int IMG_Page_SetSolidColor(IMG_Page* page, int32_t target, int32_t space, const uint8_t* colour) {
  // Everything is checked before the brush is created; from then on InstallBrush is responsible
  // for it.
  if (!Usable(page) || !ValidTarget(page, target)) return -1;
  if ((space != 0 && space != 1) || colour == nullptr) return -1;
  IMG_Brush* brush = IMG_SolidBrush_Create(page->context, space, colour);
  if (brush == nullptr) return -1;
  return InstallBrush(page, target, brush);
}

int IMG_Page_SetHatchPattern(IMG_Page* page, int32_t target, const IMG_HatchRecord* hatch) {
  if (!Usable(page) || !ValidTarget(page, target) || hatch == nullptr) return -1;
  // The caller's record is const, so the new pattern id goes into a copy.
  IMG_HatchRecord stamped = *hatch;
  stamped.patternId = NextPatternId(page);
  IMG_Brush* brush = IMG_HatchBrush_Create(page->context, &stamped);
  if (brush == nullptr) return -1;
  return InstallBrush(page, target, brush);
}

int IMG_Page_SetMaskPattern(IMG_Page* page, int32_t target, const IMG_MaskPatternRecord* record,
                            const uint8_t* bits) {
  if (!Usable(page) || !ValidTarget(page, target) || record == nullptr) return -1;
  IMG_MaskPatternRecord stamped = *record;
  // Setting the same mask twice gives two different ids, as each call takes a fresh one.
  stamped.patternId = NextPatternId(page);
  IMG_Brush* brush = IMG_MaskBrush_Create(page->context, &stamped, bits);
  if (brush == nullptr) return -1;
  return InstallBrush(page, target, brush);
}

int IMG_Page_SetRasterPattern(IMG_Page* page, int32_t target,
                              const IMG_RasterPatternRecord* record, const uint8_t* bits) {
  if (!Usable(page) || !ValidTarget(page, target) || record == nullptr) return -1;
  IMG_RasterPatternRecord stamped = *record;
  stamped.patternId = NextPatternId(page);
  IMG_Brush* brush = IMG_RasterBrush_Create(page->context, &stamped, bits);
  if (brush == nullptr) return -1;
  return InstallBrush(page, target, brush);
}

// ---- fonts ------------------------------------------------------------------

namespace {
// Writes the six entries in the order a to f. This is not the nine-element layout
// IMG_Matrix_Invert produces.
void MatrixDoubles(const IMG_Matrix& m, double* out) {
  out[0] = m.a;
  out[1] = m.b;
  out[2] = m.c;
  out[3] = m.d;
  out[4] = m.e;
  out[5] = m.f;
}
}  // namespace

int IMG_Page_SetLogFont(IMG_Page* page, IMG_LogFontRecord* font) {
  if (!Usable(page)) return -1;
  double m[6];
  // The font gets the ctm in force at this call. The array lives on the stack, so it is valid only
  // until the interface call returns.
  MatrixDoubles(page->graphicsContext.ctm, m);
  IMG_PageManagerInterface* pmi = Interface(page);
  return pmi->setLogFont(pmi, reinterpret_cast<intptr_t>(font), reinterpret_cast<intptr_t>(m)) !=
                 0
             ? -1
             : 0;
}

// Draws one text with the fill brush between the interface's startText and endText. position works
// both ways: for text that continues from the current point it is overwritten with that point, and
// its value after drawing becomes the new current point.
int IMG_Page_DrawCodeFont(IMG_Page* page, IMG_Point* position, const IMG_TextRecord* text,
                          uint16_t flags, const IMG_TextBox* box) {
  if (!Usable(page) || position == nullptr || text == nullptr) return -1;
  IMG_Brush* brush = nullptr;
  if (SelectBrush(page, IMG_DRAW_FILL, &brush) != 0) return -1;
  IMG_PageManagerInterface* pmi = Interface(page);
  // Text that continues from the current point starts there and leaves
  // the current point where it ends.
  const bool atCurrent = (text->alignment & 0x30) == 0x20;
  // Only bits 4 and 5 of the alignment decide: 0x26 masks to 0x20 and continues from the current
  // point, 0x30 does not. Without a path there is no current point, so the caller's position is
  // used.
  if (atCurrent && page->currentPath != nullptr) IMG_Path_GetPoint(page->currentPath, position, 0);
  if (pmi->startText(pmi, 2) != 0) return -1;
  const int drawn = pmi->drawText(pmi, reinterpret_cast<intptr_t>(position),
                                  reinterpret_cast<intptr_t>(text), flags,
                                  reinterpret_cast<intptr_t>(box));
  // The text is ended even if drawing failed, so that it is not left open for the next one.
  const int ended = pmi->endText(pmi);
  if (drawn != 0 || ended != 0) return -1;
  // Reached only if both drawing and ending worked, so a failed text does not move the current
  // point. IMG_Page_MovePoint creates a path if there was none.
  if (atCurrent) return IMG_Page_MovePoint(page, *position);
  return 0;
}

// Draws glyphs at a given position. Unlike IMG_Page_DrawCodeFont it passes the ctm with each call
// and neither reads nor moves the current point.
int IMG_Page_DrawDataFont(IMG_Page* page, const IMG_Point* position,
                          const IMG_GlyphReference* glyph) {
  if (!Usable(page)) return -1;
  IMG_Brush* brush = nullptr;
  if (SelectBrush(page, IMG_DRAW_FILL, &brush) != 0) return -1;
  IMG_PageManagerInterface* pmi = Interface(page);
  double m[6];
  MatrixDoubles(page->graphicsContext.ctm, m);
  if (pmi->startText(pmi, 2) != 0) return -1;
  const int drawn = pmi->drawGlyphs(pmi, reinterpret_cast<intptr_t>(position),
                                    reinterpret_cast<intptr_t>(glyph),
                                    reinterpret_cast<intptr_t>(m));
  // As with code text, the end follows a failed drawing too, and either failure gives -1.
  const int ended = pmi->endText(pmi);
  return drawn != 0 || ended != 0 ? -1 : 0;
}

int IMG_Page_StartFontRegister(IMG_Page* page) {
  if (!Usable(page)) return -1;
  return Interface(page)->startFontRegister(Interface(page)) != 0 ? -1 : 0;
}
int IMG_Page_EndFontRegister(IMG_Page* page) {
  if (!Usable(page)) return -1;
  return Interface(page)->endFontRegister(Interface(page)) != 0 ? -1 : 0;
}
int IMG_Page_GetFontRegister(IMG_Page* page, void** head, int32_t* count) {
  if (!Usable(page)) return -1;
  // The interface fills head and count; this call only reduces its result to 0 or -1.
  return Interface(page)->getFontRegister(Interface(page), head, count) != 0 ? -1 : 0;
}

// ---- tags -------------------------------------------------------------------

int IMG_Page_StartFixedTag(IMG_Page* page, int32_t tag) {
  if (!Usable(page)) return -1;
  // The tag is not checked here, and the filter's own result is returned unchanged.
  return IMG_TagFilter_SetFixedTag(page->tagFilter, tag);
}
int IMG_Page_EndFixedTag(IMG_Page* page) {
  if (!Usable(page)) return -1;
  return IMG_TagFilter_ClearFixedTag(page->tagFilter);
}
