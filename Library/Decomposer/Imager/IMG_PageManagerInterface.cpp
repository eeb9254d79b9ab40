// The page-manager interface: the Imager's one door to the page manager,
// the renderer and the font processor.  Each slot checks that the component
// it needs exists, turns the Imager's record into the component's (device
// shift, trivial rejection, clamping to the page, floats to doubles) and
// answers 0, or -1 for any failure, a component's 1 included.
#include "Library/Decomposer/Imager/IMG_PageManagerInterface.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Library/Decomposer/Imager/FONT_Processor.h"
#include "Library/Decomposer/Imager/IMG_JobComponents.h"
#include "Library/Decomposer/Imager/IMG_JobContext.h"
#include "Library/Decomposer/PageManager/PM_PageManager.h"
#include "Library/Decomposer/Renderer/RND_Renderer.h"
#include "rast/sys/IMG_Sys.h"

namespace {

constexpr const char* kModule = "IMG_PageManagerInterface";
constexpr uint32_t kCopyRopWord = 12;  // the binary copy, R2 13 less one
// Sits just above the 16-bit code, so one word carries both the code and the flag saying it is a
// ternary one.
constexpr uint32_t kTernaryBit = 1u << 16;

// The public table first, so the interface is the record.
struct Record {
  // Must stay the first member: ComponentsOf casts the interface pointer back to the Record, and
  // Destroy frees the whole block through that same address.
  IMG_PageManagerInterface pub;
  // Borrowed, not copied: the table must outlive the interface, because slots read it on each call
  // that reaches the renderer or the font processor.
  const IMG_JobComponents* components;
};

// Valid only for an interface made by IMG_PMI_CreateWith, since the cast assumes a Record around
// it. It does not test for null; callers go through PageManagerOf or FontOf first, which do.
const IMG_JobComponents* ComponentsOf(const IMG_PageManagerInterface* pmi) {
  return reinterpret_cast<const Record*>(pmi)->components;
}

// Looks the component up in the context on each call, so a page manager attached after the
// interface was created is still found. Null means no interface, no context or no page manager,
// and slots turn all three into -1.
PM_PageManager* PageManagerOf(const IMG_PageManagerInterface* pmi) {
  if (pmi == nullptr || pmi->context == nullptr) return nullptr;
  return static_cast<PM_PageManager*>(pmi->context->pageManager);
}

FONT_Processor* FontOf(const IMG_PageManagerInterface* pmi) {
  if (pmi == nullptr || pmi->context == nullptr) return nullptr;
  return static_cast<FONT_Processor*>(pmi->context->fontProcessor);
}

int Result(int componentResult) { return componentResult == 0 ? 0 : -1; }

// Red goes in the top byte and the low byte stays 0: 0x12, 0x34, 0x56 gives 0x12345600. The casts
// come before the shifts because a promoted int would overflow its sign bit for a red of 0x80 or
// more.
uint32_t Pack(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint32_t>(r) << 24 | static_cast<uint32_t>(g) << 16 |
         static_cast<uint32_t>(b) << 8;
}

// Draw methods 1, 2, 3 open objects of kinds 0, 1, 2.
int32_t ObjectKind(int32_t drawMethod) {
  return drawMethod >= 1 && drawMethod <= 3 ? drawMethod - 1 : -1;
}

// Puts the drawing state back to its defaults: no shift, solid colour 0, binary copy, no clip
// being built. Shared by creation, which passes a 0 by 0 page, and StartPage.
void ResetPage(IMG_PageManagerInterface* pmi, int32_t width, int32_t height,
               int32_t orientation) {
  pmi->pageWidth = width;
  pmi->pageHeight = height;
  pmi->shiftX = 0;
  pmi->shiftY = 0;
  pmi->paintKind = 1;
  pmi->solidColor = 0;
  // Forgets which brush is loaded, so the next SetPattern with a non-zero id copies its request in
  // full even if the previous page used the same id. The other fields keep their old values until
  // then.
  if (pmi->pattern != nullptr) pmi->pattern->id = 0;
  pmi->ropWord = kCopyRopWord;
  pmi->clipBuilding = 0;
  pmi->orientation = orientation;
}

// Slots ---------------------------------------------------------------------

int Destroy(IMG_PageManagerInterface* pmi) {
  if (pmi == nullptr || pmi->context == nullptr) return -1;
  // Read before anything is freed, because the context pointer that leads to the services lives
  // inside the block being released.
  IMG_Sys* services = pmi->context->services;
  if (pmi->pattern != nullptr) IMG_Sys_Free(services, pmi->pattern);
  // The context and the component table are not owned here and are left alone.
  IMG_Sys_Free(services, pmi);
  return 0;
}

int StartPage(IMG_PageManagerInterface* pmi, int32_t width, int32_t height, int32_t pageFlag,
              void* pmParameter, int32_t orientation) {
  PM_PageManager* pm = PageManagerOf(pmi);
  FONT_Processor* font = FontOf(pmi);
  // Both components and both dimensions are checked before ResetPage, so a refused call leaves the
  // current state as it was.
  if (pm == nullptr || font == nullptr || width == 0 || height == 0) return -1;
  // Happens before the page manager is asked, so the old shift, paint and raster operation are
  // gone even when the page then fails to start.
  ResetPage(pmi, width, height, orientation);
  if (PM_PageManager_StartPage(pm, width, height, pageFlag, pmParameter) != 0) return -1;
  const FONT_PageRecord page = {{0, height, width, 0, 0}};
  return Result(ComponentsOf(pmi)->fontStartPage(font, &page));
}

int EndPage(IMG_PageManagerInterface* pmi) {
  PM_PageManager* pm = PageManagerOf(pmi);
  FONT_Processor* font = FontOf(pmi);
  if (pm == nullptr || font == nullptr) return -1;
  // The font processor finishes first; if it fails, the page manager is not told to end the page.
  if (ComponentsOf(pmi)->fontEndPage(font) != 0) return -1;
  return Result(PM_PageManager_EndPage(pm));
}

int RenderPage(IMG_PageManagerInterface* pmi, void* rndParameter, void*, void* location) {
  PM_PageManager* pm = PageManagerOf(pmi);
  if (pm == nullptr || pmi->context->renderer == nullptr || pmi->context->edgeSinkSet == nullptr)
    return -1;
  // Filled in by ClosePage and handed straight to the renderer. A close that reports success but
  // gives no page still counts as a failure.
  RND_PageDescription* page = nullptr;
  if (PM_PageManager_ClosePage(pm, &page) != 0 || page == nullptr) return -1;
  // The renderer reads its colour object from the job, not from this call:
  // its spare word stays 0.
  return Result(ComponentsOf(pmi)->renderPage(
      static_cast<RND_Renderer*>(pmi->context->renderer), pmi->context->edgeSinkSet, page,
      static_cast<const RND_Parameter*>(rndParameter), 0, static_cast<const int32_t*>(location)));
}

// Replaces the shift rather than adding to it: (10, 0) followed by (5, 0) leaves 5. StartPage sets
// it back to 0.
int SetOrigin(IMG_PageManagerInterface* pmi, int32_t dx, int32_t dy) {
  if (pmi == nullptr) return -1;
  pmi->shiftX = dx;
  pmi->shiftY = dy;
  return 0;
}

int SetSolidColor(IMG_PageManagerInterface* pmi, IMG_PMI_Colour colour) {
  if (pmi == nullptr || pmi->context == nullptr) return -1;
  pmi->solidColor = Pack(colour.bytes[0], colour.bytes[1], colour.bytes[2]);
  // Selects the solid colour for the next StartObject or StartText. The loaded pattern stays in
  // place, so a later SetPattern with the same id can pick it up without copying.
  pmi->paintKind = 1;
  return 0;
}

int SetPattern(IMG_PageManagerInterface* pmi, const IMG_PMI_PatternRequest* request) {
  if (pmi == nullptr || pmi->context == nullptr || request == nullptr || pmi->pattern == nullptr)
    return -1;
  PM_Pattern* p = pmi->pattern;
  // The same id is the same brush: its tile is already the current one.
  if (request->id != p->id) {
    p->x = request->x;
    p->y = request->y;
    p->width = request->width;
    p->height = request->height;
    p->handle = request->handle;
    // Transparency 2 wins over polarity and gives mode 2. Otherwise polarity alone decides:
    // non-zero gives 1, zero gives 0.
    p->transparencyMode = request->transparency == 2 ? 2 : (request->polarity != 0 ? 1 : 0);
    p->foreground = Pack(request->foreground[0], request->foreground[1], request->foreground[2]);
    p->background = Pack(request->background[0], request->background[1], request->background[2]);
    // The id is the cache key for the fields above, so a caller that changes a tile or its colours
    // must also use a new id; under the old id the change is not copied.
    p->id = request->id;
  }
  // Set even when the id matched, because a solid colour may have been chosen since the pattern
  // was loaded.
  pmi->paintKind = 0;
  return 0;
}

int SetRop(IMG_PageManagerInterface* pmi, int32_t ternary, int32_t rop) {
  if (pmi == nullptr || pmi->context == nullptr || (ternary != 0 && ternary != 1)) return -1;
  // Binary codes are the R2 values less one; R2 0 (no such code) becomes
  // 0xFFFF, which every reader of the word bounds before it looks it up.
  const uint32_t code = static_cast<uint32_t>(ternary != 0 ? rop : rop - 1) & 0xFFFF;
  // Binary R2 13 gives 12, equal to kCopyRopWord; ternary 0xF0 gives 0x100F0. The mask above keeps
  // the code from spilling into the ternary bit.
  pmi->ropWord = (ternary != 0 ? kTernaryBit : 0) | code;
  return 0;
}

// Paint and raster operation are read at this moment, so they must be set before the object is
// opened.
int StartObject(IMG_PageManagerInterface* pmi, int32_t drawMethod) {
  PM_PageManager* pm = PageManagerOf(pmi);
  const int32_t kind = ObjectKind(drawMethod);
  if (pm == nullptr || kind < 0) return -1;
  const bool solid = pmi->paintKind != 0;
  // Exactly one paint is passed: a solid object gets a null pattern, a patterned one gets colour
  // 0. The pattern goes by address, and the next SetPattern with a new id overwrites that same
  // record.
  return Result(PM_PageManager_StartObject(pm, kind, solid ? pmi->solidColor : 0,
                                           solid ? nullptr : pmi->pattern, pmi->ropWord));
}

int EndObject(IMG_PageManagerInterface* pmi) {
  PM_PageManager* pm = PageManagerOf(pmi);
  return pm == nullptr ? -1 : Result(PM_PageManager_EndObject(pm));
}

int InitClip(IMG_PageManagerInterface* pmi) {
  PM_PageManager* pm = PageManagerOf(pmi);
  return pm == nullptr ? -1 : Result(PM_PageManager_InitClip(pm));
}

int OffsetClip(IMG_PageManagerInterface* pmi, float dx, float dy) {
  PM_PageManager* pm = PageManagerOf(pmi);
  if (pm == nullptr) return -1;
  // The clip moves by whole pixels; an offset no page can hold is refused
  // rather than converted out of range.
  const double x = std::trunc(static_cast<double>(dx));
  const double y = std::trunc(static_cast<double>(dy));
  // Written as a negated <= so that NaN, which fails every such comparison, is refused too. The
  // test is made in double, which holds INT32_MAX exactly where float would round it up to
  // 2147483648.
  if (!(std::fabs(x) <= INT32_MAX) || !(std::fabs(y) <= INT32_MAX)) return -1;
  return Result(PM_PageManager_OffsetClip(pm, static_cast<int32_t>(x), static_cast<int32_t>(y)));
}

// Clip modes 1 to 5 (intersect, replace, union, difference, exclusive or
// as the caller numbers them) to the clip manager's build types.
constexpr int32_t kBuildType[] = {0, 1, 3, 2, 4};

int StartClip(IMG_PageManagerInterface* pmi, int32_t clipMode, int32_t building) {
  PM_PageManager* pm = PageManagerOf(pmi);
  // Clips do not nest: a second start before EndClip is refused. The range check also protects the
  // kBuildType lookup, where mode 3 reads entry 2 and gives 3, and mode 4 gives 2.
  if (pm == nullptr || pmi->clipBuilding != 0 || clipMode < 1 || clipMode > 5) return -1;
  // A building value of 0 is stored as 1, since zero is what marks that no clip is open. While the
  // mark is set, spans and trapezoids go to the clip instead of the page.
  pmi->clipBuilding = static_cast<uint8_t>(building != 0 ? building : 1);
  if (PM_PageManager_StartClip(pm, kBuildType[clipMode - 1]) != 0) {
    // No clip was opened, so none may be left marked as being built.
    pmi->clipBuilding = 0;
    return -1;
  }
  return 0;
}

int EndClip(IMG_PageManagerInterface* pmi) {
  PM_PageManager* pm = PageManagerOf(pmi);
  if (pm == nullptr) return -1;
  // Cleared before the page manager is called, so even a failed end sends later spans back to the
  // page and lets a new clip start.
  pmi->clipBuilding = 0;
  return Result(PM_PageManager_EndClip(pm));
}

int SaveClip(IMG_PageManagerInterface* pmi) {
  PM_PageManager* pm = PageManagerOf(pmi);
  return pm == nullptr ? -1 : Result(PM_PageManager_SaveClip(pm));
}

int RestoreClip(IMG_PageManagerInterface* pmi) {
  PM_PageManager* pm = PageManagerOf(pmi);
  return pm == nullptr ? -1 : Result(PM_PageManager_RestoreClip(pm));
}

int DrawHSpan(IMG_PageManagerInterface* pmi, IMG_HSpan* span) {
  PM_PageManager* pm = PageManagerOf(pmi);
  if (pm == nullptr || span == nullptr) return -1;
  // The shift is written into the caller's record, so a record sent twice would be shifted twice.
  span->row += pmi->shiftY;
  span->x0 += static_cast<float>(pmi->shiftX);
  span->x1 += static_cast<float>(pmi->shiftX);
  // A span wholly off the page is success with nothing to draw, hence 0 and not -1. One that
  // crosses a side edge passes with its x values unclamped: on a page 100 wide, -5 to 10 goes
  // through as it is.
  if (span->row > pmi->pageHeight || span->row < 0 || span->x0 > pmi->pageWidth ||
      span->x1 < 0)
    return 0;
  const PM_HSpanRecord r = {span->row, span->x0, span->x1};
  return Result(pmi->clipBuilding != 0 ? PM_PageManager_ClipHSpan(pm, &r)
                                       : PM_PageManager_DrawHSpan(pm, &r));
}

int DrawVSpan(IMG_PageManagerInterface* pmi, IMG_VSpan* span) {
  PM_PageManager* pm = PageManagerOf(pmi);
  if (pm == nullptr || span == nullptr) return -1;
  if (span->y0 > pmi->pageHeight || span->y1 < 0 || span->column > pmi->pageWidth ||
      span->column < 0)
    return 0;
  // Only the rows are clamped: on a page 100 high, -3.5 to 120 becomes 0 to 100. The rejection
  // above ensures the span still touches that range.
  const PM_VSpanRecord r = {span->column, std::max(0.0, static_cast<double>(span->y0)),
                            std::min(static_cast<double>(pmi->pageHeight),
                                     static_cast<double>(span->y1))};
  return Result(pmi->clipBuilding != 0 ? PM_PageManager_ClipVSpan(pm, &r)
                                       : PM_PageManager_DrawVSpan(pm, &r));
}

// Each flag applies the shift on its own axis, so a caller whose coordinates are already in page
// space on one axis passes 0 there. The shift is stored in the caller's box.
int FillBox(IMG_PageManagerInterface* pmi, IMG_FillRect* box, uint8_t shiftX, uint8_t shiftY) {
  PM_PageManager* pm = PageManagerOf(pmi);
  if (pm == nullptr || box == nullptr) return -1;
  if (shiftX != 0) {
    box->xLeft += static_cast<float>(pmi->shiftX);
    box->xRight += static_cast<float>(pmi->shiftX);
  }
  if (shiftY != 0) {
    box->yTop += pmi->shiftY;
    box->yBottom += pmi->shiftY;
  }
  if (box->yTop > pmi->pageHeight || box->yBottom < 0 || box->xLeft > pmi->pageWidth ||
      box->xRight < 0)
    return 0;
  // Rows are clamped, x is passed on as given: with a page height of 10, rows -4 to 12 become 0 to
  // 10.
  const PM_BoxRecord r = {std::max(box->yTop, 0), std::min(box->yBottom, pmi->pageHeight),
                          box->xLeft, box->xRight};
  return Result(PM_PageManager_FillBox(pm, &r));
}

int FillTrapezoid(IMG_PageManagerInterface* pmi, IMG_FillTrapezoid* t) {
  PM_PageManager* pm = PageManagerOf(pmi);
  if (pm == nullptr || t == nullptr) return -1;
  t->xLeft += static_cast<float>(pmi->shiftX);
  t->xRight += static_cast<float>(pmi->shiftX);
  t->yTop += pmi->shiftY;
  t->yBottom += pmi->shiftY;
  // Only rows are tested. The x values belong to the top row and the slopes move them further
  // down, so they cannot show by themselves that the shape misses the page.
  if (t->yTop > pmi->pageHeight || t->yBottom < 0) return 0;
  PM_TrapezoidRecord r = {t->yTop, std::min(t->yBottom, pmi->pageHeight), t->xLeft, t->xRight,
                          t->dxLeft, t->dxRight};
  if (r.y0 < 0) {
    // Rows above the page are skipped: the edges advance to row 0.
    r.leftX -= r.leftSlope * r.y0;
    r.rightX -= r.rightSlope * r.y0;
    r.y0 = 0;
  }
  return Result(pmi->clipBuilding != 0 ? PM_PageManager_ClipTrapezoid(pm, &r)
                                       : PM_PageManager_FillTrapezoid(pm, &r));
}

int DrawLine(IMG_PageManagerInterface* pmi, IMG_LineSegment* line) {
  PM_PageManager* pm = PageManagerOf(pmi);
  if (pm == nullptr || line == nullptr) return -1;
  // Orders the ends so that the first has the smaller y; a horizontal line keeps the caller's
  // order. With the half-pixel offset below, (3, 9) to (1, 2) becomes (1.5, 2.5) to (3.5, 9.5).
  const bool swap = line->y1 < line->y0;
  const float xa = swap ? line->x1 : line->x0, ya = swap ? line->y1 : line->y0;
  const float xb = swap ? line->x0 : line->x1, yb = swap ? line->y0 : line->y1;
  const PM_LineRecord r = {xa + 0.5, ya + 0.5, xb + 0.5, yb + 0.5};
  return Result(PM_PageManager_DrawLine(pm, &r));
}

int DrawScaledBitmap(IMG_PageManagerInterface* pmi, IMG_PMI_ScaledBitmap* b, uint8_t shiftX,
                     uint8_t shiftY) {
  PM_PageManager* pm = PageManagerOf(pmi);
  if (pm == nullptr || b == nullptr) return -1;
  // Filled by position, with each height ahead of its width, so the order here must follow the
  // fields of PM_ScaledBitmapRecord. The shift goes into this local copy and the caller's record
  // stays unchanged.
  const PM_ScaledBitmapRecord r = {b->x + (shiftX != 0 ? pmi->shiftX : 0),
                                   b->y + (shiftY != 0 ? pmi->shiftY : 0),
                                   b->sourceHeight,
                                   b->sourceWidth,
                                   b->destinationHeight,
                                   b->destinationWidth,
                                   static_cast<uint8_t>(b->polarity == 1 ? 1 : 0),
                                   b->data};
  return Result(PM_PageManager_DrawScaledBitmap(pm, &r));
}

int DrawBitmap(IMG_PageManagerInterface* pmi, IMG_PMI_Bitmap* b) {
  PM_PageManager* pm = PageManagerOf(pmi);
  if (pm == nullptr || b == nullptr) return -1;
  // Unlike the scaled form, this one applies the shift on both axes without flags and passes
  // polarity on as it is.
  const PM_BitmapRecord r = {b->x + pmi->shiftX, b->y + pmi->shiftY, b->height, b->width,
                             b->polarity, b->data};
  return Result(PM_PageManager_DrawBitmap(pm, &r));
}

int StartImage(IMG_PageManagerInterface* pmi, IMG_PMI_ImageStart* image, uint8_t shiftX,
               uint8_t shiftY) {
  PM_PageManager* pm = PageManagerOf(pmi);
  if (pm == nullptr || image == nullptr) return -1;
  // Zeroed first, so buffer and store hold nothing stale when the page manager receives the
  // record.
  PM_ImageRecord r{};
  r.x = image->x + (shiftX != 0 ? pmi->shiftX : 0);
  r.y = image->y + (shiftY != 0 ? pmi->shiftY : 0);
  r.width = image->width;
  r.height = image->height;
  r.sourceWidth = image->sourceWidth;
  r.sourceHeight = image->sourceHeight;
  r.imageType = static_cast<uint8_t>(image->format);
  // Goes both ways: the caller's claim that the image is stored is normalised to 0 or 1, and the
  // field is read again after the call for the page manager's answer.
  r.stored = image->stored != 0 ? 1 : 0;
  if (PM_PageManager_StartImage(pm, &r) != 0) return -1;
  image->buffer = r.buffer;
  image->store = r.store;
  // 1 when the record comes back not stored, meaning the caller still has to supply the samples.
  // The three results are written only on success.
  image->dataNeeded = r.stored == 0 ? 1 : 0;
  return 0;
}

int EndImage(IMG_PageManagerInterface* pmi) {
  PM_PageManager* pm = PageManagerOf(pmi);
  return pm == nullptr ? -1 : Result(PM_PageManager_EndImage(pm));
}

int StartPattern(IMG_PageManagerInterface* pmi, IMG_PMI_PatternStart* pattern, uint8_t shiftX,
                 uint8_t shiftY) {
  PM_PageManager* pm = PageManagerOf(pmi);
  if (pm == nullptr || pattern == nullptr) return -1;
  // Starts with stored at 0 and no input sets it, so a non-zero value after the call can only be
  // the page manager's own answer.
  PM_PatternRecord r{};
  r.x = pattern->x + (shiftX != 0 ? pmi->shiftX : 0);
  r.y = pattern->y + (shiftY != 0 ? pmi->shiftY : 0);
  r.width = pattern->width;
  r.height = pattern->height;
  r.sourceWidth = pattern->sourceWidth;
  r.sourceHeight = pattern->sourceHeight;
  if (PM_PageManager_StartPattern(pm, &r) != 0) return -1;
  pattern->buffer = r.buffer;
  pattern->store = r.store;
  pattern->dataNeeded = r.stored == 0 ? 1 : 0;
  return 0;
}

int EndPattern(IMG_PageManagerInterface* pmi) {
  PM_PageManager* pm = PageManagerOf(pmi);
  return pm == nullptr ? -1 : Result(PM_PageManager_EndPattern(pm));
}

// The text counterpart of StartObject: the same method check and the same choice between colour
// and pattern, but the paint goes to the font processor.
int StartText(IMG_PageManagerInterface* pmi, int32_t drawMethod) {
  FONT_Processor* font = FontOf(pmi);
  const int32_t kind = ObjectKind(drawMethod);
  if (font == nullptr || kind < 0) return -1;
  const bool solid = pmi->paintKind != 0;
  const FONT_TextPaint paint = {kind, solid ? pmi->solidColor : 0,
                                solid ? nullptr : pmi->pattern, pmi->ropWord};
  return Result(ComponentsOf(pmi)->fontStartText(font, &paint));
}

int EndText(IMG_PageManagerInterface* pmi) {
  FONT_Processor* font = FontOf(pmi);
  return font == nullptr ? -1 : Result(ComponentsOf(pmi)->fontEndText(font));
}

int SetLogFont(IMG_PageManagerInterface* pmi, intptr_t logFont, intptr_t matrix) {
  FONT_Processor* font = FontOf(pmi);
  return font == nullptr ? -1 : Result(ComponentsOf(pmi)->fontSetLogFont(font, logFont, matrix));
}

int DrawText(IMG_PageManagerInterface* pmi, intptr_t position, intptr_t text, intptr_t flags,
             intptr_t box) {
  FONT_Processor* font = FontOf(pmi);
  if (font == nullptr) return -1;
  // The position is not altered here; the shift travels beside it as two doubles for the font
  // processor to apply.
  return Result(ComponentsOf(pmi)->fontDrawText(font, position, text, flags, box,
                                                static_cast<double>(pmi->shiftX),
                                                static_cast<double>(pmi->shiftY)));
}

int DrawGlyphs(IMG_PageManagerInterface* pmi, intptr_t position, intptr_t glyph,
               intptr_t matrix) {
  FONT_Processor* font = FontOf(pmi);
  return font == nullptr ? -1
                         : Result(ComponentsOf(pmi)->fontDrawGlyphs(font, position, glyph, matrix));
}

int StartFontRegister(IMG_PageManagerInterface* pmi) {
  FONT_Processor* font = FontOf(pmi);
  return font == nullptr ? -1 : Result(ComponentsOf(pmi)->fontStartFontRegister(font));
}

int EndFontRegister(IMG_PageManagerInterface* pmi) {
  FONT_Processor* font = FontOf(pmi);
  return font == nullptr ? -1 : Result(ComponentsOf(pmi)->fontEndFontRegister(font));
}

int GetFontRegister(IMG_PageManagerInterface* pmi, void** head, int32_t* count) {
  FONT_Processor* font = FontOf(pmi);
  return font == nullptr ? -1 : Result(ComponentsOf(pmi)->fontGetFontRegister(font, head, count));
}

// The one place where slots are bound. The record is value-initialised, so a slot added to the
// interface but not assigned here stays null.
void Fill(IMG_PageManagerInterface* pmi) {
  pmi->destroy = Destroy;
  pmi->startPage = StartPage;
  pmi->endPage = EndPage;
  pmi->renderPage = RenderPage;
  pmi->setOrigin = SetOrigin;
  pmi->setSolidColor = SetSolidColor;
  pmi->setPattern = SetPattern;
  pmi->setRop = SetRop;
  pmi->startObject = StartObject;
  pmi->endObject = EndObject;
  pmi->initClip = InitClip;
  pmi->offsetClip = OffsetClip;
  pmi->startClip = StartClip;
  pmi->endClip = EndClip;
  pmi->saveClip = SaveClip;
  pmi->restoreClip = RestoreClip;
  pmi->drawHSpan = DrawHSpan;
  pmi->drawVSpan = DrawVSpan;
  pmi->fillBox = FillBox;
  pmi->fillTrapezoid = FillTrapezoid;
  pmi->drawLine = DrawLine;
  pmi->drawScaledBitmap = DrawScaledBitmap;
  pmi->drawBitmap = DrawBitmap;
  pmi->startImage = StartImage;
  pmi->endImage = EndImage;
  pmi->startPattern = StartPattern;
  pmi->endPattern = EndPattern;
  pmi->startText = StartText;
  pmi->endText = EndText;
  pmi->setLogFont = SetLogFont;
  pmi->drawText = DrawText;
  pmi->drawGlyphs = DrawGlyphs;
  pmi->startFontRegister = StartFontRegister;
  pmi->endFontRegister = EndFontRegister;
  pmi->getFontRegister = GetFontRegister;
}

}  // namespace

// Makes two allocations, the record and its pattern, both released by Destroy. Returns null if an
// argument or the services are missing, or if either allocation fails.
IMG_PageManagerInterface* IMG_PMI_CreateWith(const IMG_JobComponents* components,
                                             IMG_JobContext* context) {
  if (components == nullptr || context == nullptr || context->services == nullptr)
    return nullptr;
  void* block = IMG_Sys_Alloc(context->services, sizeof(Record));
  if (block == nullptr) {
    IMG_ReportError(context, "Cannot allocate object %s file = %s line = %d\n",
                    "IMG_PageManagerInterface", kModule, __LINE__);
    return nullptr;
  }
  auto* record = new (block) Record{};
  void* patternBlock = IMG_Sys_Alloc(context->services, sizeof(PM_Pattern));
  if (patternBlock == nullptr) {
    IMG_ReportError(context, "Cannot allocate object %s file = %s line = %d\n", "PM_Pattern",
                    kModule, __LINE__);
    // The record is already allocated at this point and no caller has seen it, so it has to be
    // released here.
    IMG_Sys_Free(context->services, block);
    return nullptr;
  }
  IMG_PageManagerInterface* pmi = &record->pub;
  record->components = components;
  Fill(pmi);
  pmi->context = context;
  pmi->pattern = new (patternBlock) PM_Pattern{};
  // Gives a usable default paint and raster operation before the first StartPage; the page size
  // stays 0 by 0 until then.
  ResetPage(pmi, 0, 0, 0);
  return pmi;
}

// Uses the default component table; the two integer arguments are accepted and ignored.
IMG_PageManagerInterface* IMG_PMI_Create(IMG_JobContext* context, int32_t, int32_t) {
  return IMG_PMI_CreateWith(IMG_JobComponents_Default(), context);
}
