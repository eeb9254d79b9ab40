// Generator dispatch: every operation goes to the generator the handle's
// mode names, with the caller's arguments untouched.
#include "Library/Decomposer/PageManager/PM_Generator.h"

namespace {

// The two modes this interface knows; anything else is a broken handle.
const PM_GeneratorOps* OpsOf(const PM_Generator* g) {
  // The null tests must come first, since the mode test and the callers both read through g. A
  // handle whose table was never set is refused in the same way as a null one.
  if (g == nullptr || g->ops == nullptr) return nullptr;
  // The mode is tested even though the call goes through the table, so a handle with mode 2 is
  // refused even when its ops pointer is set. A new generator mode has to be added here as well as
  // in PM_Generator_Create, or all its operations return 1.
  if (g->mode != PM_GENERATOR_MODE_DL && g->mode != PM_GENERATOR_MODE_DIRECT) return nullptr;
  return g->ops;
}

// Op is deduced as the function type of the chosen table entry, so one template serves entries
// with different parameter lists. The wrapper's arguments travel by value, which for records means
// that only the pointer is copied, and the generator sees the caller's own record.
template <typename Op, typename... Args>
int Dispatch(PM_Generator* g, Op PM_GeneratorOps::*op, Args... args) {
  const PM_GeneratorOps* ops = OpsOf(g);
  // A table may leave an entry null, and that operation then returns 1. The caller can't tell this
  // apart from a failure inside the generator, because both give 1 and nothing is reported here.
  if (ops == nullptr || ops->*op == nullptr) return 1;
  // The body takes the place of the handle as first argument. It is not tested for null here, so
  // each generator has to cope with whatever its create routine stored.
  return (ops->*op)(g->body, args...);
}

}  // namespace

// The mode is used here only to pick a create routine and is not passed on, so that routine must
// itself store the matching mode in the handle for OpsOf to accept it later. Callers have to test
// the result for NULL in every mode.
PM_Generator* PM_Generator_Create(IMG_Sys* services, void* renderer, void* edgeSinkSet,
                                  int32_t widthCapacity, int32_t heightCapacity, int32_t mode) {
  switch (mode) {
    case PM_GENERATOR_MODE_DL:
      return PM_DLGenerator_Create(services, renderer, edgeSinkSet, widthCapacity,
                                   heightCapacity);
    case PM_GENERATOR_MODE_DIRECT:
      return PM_VBGenerator_Create(services, renderer, edgeSinkSet, widthCapacity,
                                   heightCapacity);
    default:
      return nullptr;
  }
}

// This doesn't use Dispatch because the destroy entry takes the whole handle, not the body: it
// frees both. The handle must not be used again after the entry has run.
int PM_Generator_Destroy(PM_Generator* handle) {
  const PM_GeneratorOps* ops = OpsOf(handle);
  if (ops == nullptr || ops->destroy == nullptr) return 1;
  return ops->destroy(handle);
}

int PM_Generator_StartPage(PM_Generator* g, int32_t width, int32_t height, int32_t modeFlag,
                           const void* pageParameter) {
  return Dispatch(g, &PM_GeneratorOps::startPage, width, height, modeFlag, pageParameter);
}
// When the handle or the entry is refused, *pageDescription is left as it was, so the caller
// should look at it only after a result of 0.
int PM_Generator_ClosePage(PM_Generator* g, RND_PageDescription** pageDescription) {
  return Dispatch(g, &PM_GeneratorOps::closePage, pageDescription);
}
int PM_Generator_EndPage(PM_Generator* g) { return Dispatch(g, &PM_GeneratorOps::endPage); }
int PM_Generator_ExecFallback(PM_Generator* g) {
  return Dispatch(g, &PM_GeneratorOps::execFallback);
}
int PM_Generator_StartObject(PM_Generator* g, int32_t tag, uint32_t colour, PM_Pattern* pattern,
                             uint32_t paintWord) {
  return Dispatch(g, &PM_GeneratorOps::startObject, tag, colour, pattern, paintWord);
}
int PM_Generator_EndObject(PM_Generator* g) { return Dispatch(g, &PM_GeneratorOps::endObject); }
int PM_Generator_FillBoxFloor(PM_Generator* g, const PM_BoxRecord* box) {
  return Dispatch(g, &PM_GeneratorOps::fillBoxFloor, box);
}
int PM_Generator_FillBox(PM_Generator* g, const PM_BoxRecord* box) {
  return Dispatch(g, &PM_GeneratorOps::fillBox, box);
}
int PM_Generator_FillPixelBox(PM_Generator* g, const PM_PixelBox* box) {
  return Dispatch(g, &PM_GeneratorOps::fillPixelBox, box);
}
int PM_Generator_FillTrapezoidFloor(PM_Generator* g, const PM_TrapezoidRecord* trapezoid) {
  return Dispatch(g, &PM_GeneratorOps::fillTrapezoidFloor, trapezoid);
}
int PM_Generator_FillTrapezoid(PM_Generator* g, const PM_TrapezoidRecord* trapezoid) {
  return Dispatch(g, &PM_GeneratorOps::fillTrapezoid, trapezoid);
}
int PM_Generator_DrawHSpanFloor(PM_Generator* g, const PM_HSpanRecord* span) {
  return Dispatch(g, &PM_GeneratorOps::drawHSpanFloor, span);
}
int PM_Generator_DrawHSpan(PM_Generator* g, const PM_HSpanRecord* span) {
  return Dispatch(g, &PM_GeneratorOps::drawHSpan, span);
}
int PM_Generator_DrawVSpanFloor(PM_Generator* g, const PM_VSpanRecord* span) {
  return Dispatch(g, &PM_GeneratorOps::drawVSpanFloor, span);
}
int PM_Generator_DrawVSpan(PM_Generator* g, const PM_VSpanRecord* span) {
  return Dispatch(g, &PM_GeneratorOps::drawVSpan, span);
}
// DrawSpan and DrawColumn take the same record type, so the compiler can't catch a mix-up. The
// triple (5, 10, 20) means row 5, columns 10 to 20 here, but column 5, rows 10 to 20 in
// DrawColumn.
int PM_Generator_DrawSpan(PM_Generator* g, const PM_SpanTriple* span) {
  return Dispatch(g, &PM_GeneratorOps::drawSpan, span);
}
int PM_Generator_DrawColumn(PM_Generator* g, const PM_SpanTriple* column) {
  return Dispatch(g, &PM_GeneratorOps::drawColumn, column);
}
int PM_Generator_DrawLine(PM_Generator* g, const PM_LineRecord* line) {
  return Dispatch(g, &PM_GeneratorOps::drawLine, line);
}
int PM_Generator_DrawScaledBitmap(PM_Generator* g, const PM_ScaledBitmapRecord* bitmap) {
  return Dispatch(g, &PM_GeneratorOps::drawScaledBitmap, bitmap);
}
int PM_Generator_StartImage(PM_Generator* g, PM_ImageRecord* image) {
  return Dispatch(g, &PM_GeneratorOps::startImage, image);
}
// Takes the whole span list in one call, while BeginImageSpans, AddImageSpan and EndImageSpans
// hand spans over one at a time. The count is forwarded unchecked, so zero or a negative value
// reaches the generator.
int PM_Generator_EndImage(PM_Generator* g, const PM_SpanTriple* spans, int32_t count) {
  return Dispatch(g, &PM_GeneratorOps::endImage, spans, count);
}
// Dispatch keeps no state between calls, so nothing at this level enforces the order begin, add,
// end.
int PM_Generator_BeginImageSpans(PM_Generator* g) {
  return Dispatch(g, &PM_GeneratorOps::beginImageSpans);
}
int PM_Generator_AddImageSpan(PM_Generator* g, const PM_SpanTriple* span) {
  return Dispatch(g, &PM_GeneratorOps::addImageSpan, span);
}
int PM_Generator_EndImageSpans(PM_Generator* g) {
  return Dispatch(g, &PM_GeneratorOps::endImageSpans);
}
int PM_Generator_StartPattern(PM_Generator* g, PM_PatternRecord* pattern) {
  return Dispatch(g, &PM_GeneratorOps::startPattern, pattern);
}
int PM_Generator_EndPattern(PM_Generator* g, const PM_SpanTriple* spans, int32_t count) {
  return Dispatch(g, &PM_GeneratorOps::endPattern, spans, count);
}
int PM_Generator_BeginPatternSpans(PM_Generator* g) {
  return Dispatch(g, &PM_GeneratorOps::beginPatternSpans);
}
int PM_Generator_AddPatternSpan(PM_Generator* g, const PM_SpanTriple* span) {
  return Dispatch(g, &PM_GeneratorOps::addPatternSpan, span);
}
int PM_Generator_EndPatternSpans(PM_Generator* g) {
  return Dispatch(g, &PM_GeneratorOps::endPatternSpans);
}
int PM_Generator_DrawBitmap(PM_Generator* g, const PM_BitmapRecord* bitmap) {
  return Dispatch(g, &PM_GeneratorOps::drawBitmap, bitmap);
}
int PM_Generator_DrawGlyphBitmap(PM_Generator* g, const PM_GlyphRunRecord* glyphs) {
  return Dispatch(g, &PM_GeneratorOps::drawGlyphBitmap, glyphs);
}
