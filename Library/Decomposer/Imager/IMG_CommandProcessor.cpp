// The command processor of one page: builds the chain from the terminator
// upwards, converts every call's arguments and hands the call to the head
// of the chain.  The buffers it makes belong to whoever receives them.
#include "Library/Decomposer/Imager/IMG_CommandProcessor.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Library/Decomposer/Imager/IMG_CommandFilter.h"
#include "Library/Decomposer/Imager/IMG_Job.h"
#include "Library/Decomposer/Imager/IMG_JobComponents.h"
#include "Library/Decomposer/Imager/IMG_JobContext.h"
#include "rast/sys/IMG_Sys.h"

namespace {

// Fills both the object name and the file name in this file's error messages, so those messages
// show a module name and not a path.
constexpr const char* kModule = "IMG_CommandProcessor";
// 65535 is the largest value a uint16_t holds, so a count that passes this limit survives the
// static_cast before a chain call unchanged.
constexpr int32_t kMaxPoints = 0xFFFF;  // point counts travel as 16 bits

// The guard the chain operations run before touching p. A processor has no filterHead until Create
// has finished and loses it again in Destroy, so calls outside that span are refused here and
// never reach a null head.
bool Usable(const IMG_CommandProcessor* p) {
  return p != nullptr && p->context != nullptr && p->filterHead != nullptr;
}

// Reads filterHead without a check, so Usable must have passed first. Callers name it twice, once
// to find the operation and once as that operation's first argument.
IMG_CommandFilter* Head(IMG_CommandProcessor* p) { return p->filterHead; }

// Returns a block to the same services it was allocated from. A null block is ignored, but p and
// its context must be valid.
void Free(IMG_CommandProcessor* p, void* block) {
  if (block != nullptr) IMG_Sys_Free(p->context->services, block);
}

// A buffer of the call, or NULL with the page's "No Buffer" line.
template <typename T>
T* Buffer(IMG_CommandProcessor* p, std::size_t count, int line) {
  // Counts are elements, not bytes. Callers check their count first, so a negative one is never
  // converted to a huge size_t here.
  const std::size_t bytes = count * sizeof(T);
  // Allocation goes through AllocBuffer and not straight to the pool, so a typed buffer also gets
  // the flush and second attempt.
  void* block = IMG_CommandProcessor_AllocBuffer(p, bytes);
  if (block == nullptr) {
    // The line number is the caller's __LINE__, so the message points at the operation that needed
    // the buffer and not at this helper. It follows whatever AllocBuffer has already reported.
    IMG_ReportError(p->context, "%4d:No Buffer %d bytes file = %s line = %d\n", p->pageNumber,
                    static_cast<int>(bytes), kModule, line);
  }
  return static_cast<T*>(block);
}

// A point count the chain can carry (its counts are 16-bit): a larger one
// would be cut short silently, so it is refused.
bool FitsPoints(int64_t points) { return points >= 0 && points <= kMaxPoints; }

// Turns a flat x, y, x, y array into points: with count 2, the floats {1, 2, 3, 4} become (1, 2)
// and (3, 4). The count is in points, so xy must hold twice as many floats. The caller gets the
// new block and must hand it on or free it.
IMG_Point* CopyFloatPoints(IMG_CommandProcessor* p, const float* xy, int32_t count, int line) {
  auto* out = Buffer<IMG_Point>(p, static_cast<std::size_t>(count), line);
  if (out == nullptr) return nullptr;
  for (int32_t i = 0; i < count; ++i) out[i] = IMG_Point{xy[2 * i], xy[2 * i + 1]};
  return out;
}

// Each argument points at one x, y pair, so index 1 compares y and index 0, in Vertical, compares
// x. Two equal points satisfy both tests.
bool Horizontal(const int16_t* a, const int16_t* b) { return a[1] == b[1]; }
bool Vertical(const int16_t* a, const int16_t* b) { return a[0] == b[0]; }

// Five points, the last the first again, whose sides alternate between
// horizontal and vertical (starting with either): an axis-aligned
// rectangle.
bool IsClosedRectangle(const int16_t* pt) {
  // Five points take ten values, so indices 8 and 9 are the last point. The caller must have
  // checked that the count is 5.
  if (pt[8] != pt[0] || pt[9] != pt[1]) return false;
  // Both possible orders are tested in one pass. For (0,0), (4,0), (4,3), (0,3), (0,0) the first
  // side is horizontal, so vh drops to false at once while hv holds through all four sides.
  bool hv = true, vh = true;
  for (int i = 0; i < 4; ++i) {
    const int16_t* a = pt + 2 * i;
    const int16_t* b = pt + 2 * (i + 1);
    const bool even = i % 2 == 0;
    hv = hv && (even ? Horizontal(a, b) : Vertical(a, b));
    vh = vh && (even ? Vertical(a, b) : Horizontal(a, b));
  }
  // A side of zero length counts as horizontal and vertical alike, so flat shapes are accepted
  // too, and so are five equal points. DrawLine sorts out the latter before it asks.
  return hv || vh;
}

// Dash presets of line types 2 to 5: dash, dot, dash-dot, dash-dot-dot.
struct DashPreset {
  // How many entries of dashes are in use. The remaining ones are zero and are not copied.
  uint16_t count;
  float dashes[6];
};
// Indexed by line type minus 2, so the order of the rows is the order of the types: type 4 reads
// row 2, the four-entry pattern. Adding or moving a row means changing the range test in
// SetLineType as well.
constexpr DashPreset kDashPresets[] = {
    {2, {3.0f, 1.0f}},
    {2, {1.0f, 1.0f}},
    {4, {3.0f, 1.0f, 1.0f, 1.0f}},
    {6, {3.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}},
};

}  // namespace

// Builds from the bottom up: processor block, page, terminator, then the filters. A failure at any
// step undoes the earlier ones in reverse and returns NULL, so a caller never sees a half-built
// processor.
IMG_CommandProcessor* IMG_CommandProcessor_Create(IMG_JobContext* context, IMG_Job* job,
                                                  uint16_t width, uint16_t height,
                                                  int32_t pageMode) {
  if (context == nullptr || job == nullptr || context->services == nullptr ||
      job->components == nullptr)
    return nullptr;
  void* block = IMG_Sys_Alloc(context->services, sizeof(IMG_CommandProcessor));
  if (block == nullptr) {
    IMG_ReportError(context, "Cannot allocate object %s file = %s line = %d\n", kModule, kModule,
                    __LINE__);
    return nullptr;
  }
  // The empty braces zero every field, so filterHead and page are null until they are set below.
  auto* p = new (block) IMG_CommandProcessor{};
  const IMG_JobComponents* c = job->components;
  p->context = context;
  p->components = c;
  // These starting values make IsCopyRop true and give DrawLine the stroke mode before any setter
  // has run. They are only stored here; nothing is sent to the chain for them.
  p->ropKind = 0;
  p->ropValue = 13;
  p->drawMode = 1;
  // The job's page count is still that of the pages before this one: with 3 pages counted,
  // messages say page 4, while the creators below are given the plain count, 3.
  p->pageNumber = job->pageCount + 1;
  p->page = c->createPage(context, width, height, pageMode);
  if (p->page == nullptr) {
    IMG_Sys_Free(context->services, p);
    return nullptr;
  }
  // The terminator is the only link given the page. The filters above it are given just the link
  // beneath them.
  IMG_CommandFilter* top = c->createTerminator(context, job->pageCount, p->page);
  // Each creator wraps the chain built so far, so the last creator in the list supplies the head
  // and sees every call first. With creators A and B, a call travels B, A, terminator. With no
  // creators the terminator itself is the head.
  for (int32_t i = 0; top != nullptr && i < c->filterCreatorCount; ++i) {
    IMG_CommandFilter* filter = c->filterCreators[i](context, job->pageCount, top);
    if (filter == nullptr) {
      // A creator that fails must leave top alive, because the chain built so far is destroyed
      // here through it. Clearing top then ends the loop and leads into the same cleanup as a
      // failed terminator.
      top->ops.Destroy(top);
      top = nullptr;
    } else {
      top = filter;
    }
  }
  if (top == nullptr) {
    // By now the chain is gone or was never made, so only the page and the processor block are
    // left to release.
    c->destroyPage(p->page);
    IMG_Sys_Free(context->services, p);
    return nullptr;
  }
  p->filterHead = top;
  return p;
}

// Works from the chain down to the block, since the terminator was given the page and must go
// before it. If a step fails, the answer is -1 and the processor block is not freed, so p remains
// valid.
int IMG_CommandProcessor_Destroy(IMG_CommandProcessor* p) {
  if (p == nullptr || p->context == nullptr) return -1;
  if (p->filterHead != nullptr && p->filterHead->ops.Destroy(p->filterHead) != 0) return -1;
  // Cleared so that a second Destroy, after the page failed to go, does not destroy the chain
  // twice. It also makes Usable refuse further drawing.
  p->filterHead = nullptr;
  if (p->page != nullptr && p->components->destroyPage(p->page) != 0) return -1;
  IMG_Sys_Free(p->context->services, p);
  return 0;
}

// May run the whole chain's flush as a side effect, so it must be called before the current
// command is handed to the head, as the operations here do. The first failure is reported even
// when the second attempt succeeds, so an error line alone does not mean the call failed.
void* IMG_CommandProcessor_AllocBuffer(IMG_CommandProcessor* p, std::size_t bytes) {
  if (!Usable(p)) return nullptr;
  IMG_Sys* services = p->context->services;
  void* block = IMG_Sys_Alloc(services, bytes);
  if (block != nullptr) return block;
  IMG_ReportError(p->context, "Cannot allocate buffer %d bytes file = %s line = %d\n",
                  static_cast<int>(bytes), kModule, __LINE__);
  // What the filters hold back is the only memory the page can give up.
  if (IMG_CommandFilter_FlushChain(p->filterHead) != 0) return nullptr;
  // One retry only. A second failure is reported again and ends the call.
  block = IMG_Sys_Alloc(services, bytes);
  if (block == nullptr) {
    IMG_ReportError(p->context, "Cannot allocate buffer %d bytes file = %s line = %d\n",
                    static_cast<int>(bytes), kModule, __LINE__);
  }
  return block;
}

// Kind and value must match as a pair: 13 counts only with the binary kind and 204 only with the
// ternary one. p is not checked here, so callers test Usable first.
bool IMG_CommandProcessor_IsCopyRop(const IMG_CommandProcessor* p) {
  return (p->ropKind == 0 && p->ropValue == 13) || (p->ropKind == 1 && p->ropValue == 204);
}

// The plain pattern of most operations below: -1 for an unusable processor, otherwise the head's
// own answer, unchanged. Nothing is copied or recorded in the processor on this path.
int IMG_CommandProcessor_ShowPage(IMG_CommandProcessor* p) {
  return Usable(p) ? Head(p)->ops.ShowPage(Head(p)) : -1;
}

// Only tells the chain. The page, the chain and the processor stay allocated until Destroy is
// called.
int IMG_CommandProcessor_EndPage(IMG_CommandProcessor* p) {
  return Usable(p) ? Head(p)->ops.EndPage(Head(p)) : -1;
}

int IMG_CommandProcessor_SetColorParameter(IMG_CommandProcessor* p, CST_Object* colour) {
  return Usable(p) ? Head(p)->ops.SetColorParameter(Head(p), colour) : -1;
}

// Sorts a polyline into three cases: nothing to draw, a filled axis-aligned rectangle, or a
// general line copied to float points. The first two need no buffer, so they still work when the
// pool is empty.
int IMG_CommandProcessor_DrawLine(IMG_CommandProcessor* p, int32_t count, const int16_t* points) {
  if (!Usable(p) || !FitsPoints(count) || (count > 0 && points == nullptr)) return -1;
  // A single point or none makes no segment. This counts as success, not as an error.
  if (count < 2) return 0;
  // Only short runs are tested for being one repeated point; longer ones go to the chain as they
  // are. The test must come before the rectangle test, which would take five equal points for a
  // rectangle of no size.
  if (count <= 5) {
    bool same = true;
    for (int32_t i = 1; i < count && same; ++i)
      same = points[2 * i] == points[0] && points[2 * i + 1] == points[1];
    if (same) return 0;  // a dot repeated: nothing to draw
  }
  // Taken only in fill mode; in the other modes the points go on as a line.
  if (p->drawMode == 0 && count == 5 && IsClosedRectangle(points)) {
    // The points may start at any corner and run either way round, so the extremes are collected.
    // (50,40), (10,40), (10,20), (50,20), (50,40) gives the corners (10,20) and (50,40).
    int16_t x0 = points[0], x1 = points[0], y0 = points[1], y1 = points[1];
    for (int i = 1; i < 5; ++i) {
      x0 = std::min(x0, points[2 * i]);
      x1 = std::max(x1, points[2 * i]);
      y0 = std::min(y0, points[2 * i + 1]);
      y1 = std::max(y1, points[2 * i + 1]);
    }
    // Every int16_t is exactly representable as a float, so the corners lose nothing in the
    // conversion.
    return Head(p)->ops.DrawRectangle(Head(p), IMG_Point{float(x0), float(y0)},
                                      IMG_Point{float(x1), float(y1)}, 1);
  }
  auto* out = Buffer<IMG_Point>(p, static_cast<std::size_t>(count), __LINE__);
  if (out == nullptr) return -1;
  for (int32_t i = 0; i < count; ++i) out[i] = IMG_Point{float(points[2 * i]), float(points[2 * i + 1])};
  // The receiver owns out from here on, so it is not freed even when the head answers -1.
  return Head(p)->ops.DrawLine(Head(p), static_cast<uint16_t>(count), out);
}

// Builds two parallel arrays, one start point and one length for each span. starts holds two
// values per span and lengths holds one, so index i reads starts at 2i and 2i + 1.
int IMG_CommandProcessor_DrawScanline(IMG_CommandProcessor* p, int32_t count,
                                      const int16_t* starts, const uint16_t* lengths) {
  if (!Usable(p) || !FitsPoints(count) || (count > 0 && (starts == nullptr || lengths == nullptr)))
    return -1;
  auto* points = Buffer<IMG_Point>(p, static_cast<std::size_t>(count), __LINE__);
  if (points == nullptr) return -1;
  auto* spans = Buffer<uint16_t>(p, static_cast<std::size_t>(count), __LINE__);
  if (spans == nullptr) {
    // The first buffer has not been handed to the chain yet, so it is still the processor's to
    // give back.
    Free(p, points);
    return -1;
  }
  for (int32_t i = 0; i < count; ++i) {
    points[i] = IMG_Point{float(starts[2 * i]), float(starts[2 * i + 1])};
    spans[i] = lengths[i];
  }
  return Head(p)->ops.DrawScanline(Head(p), static_cast<uint16_t>(count), points, spans);
}

// The corners are passed on in the order given, without sorting them. DrawLine bypasses this
// function and calls the head with sorted corners and exact set to 1.
int IMG_CommandProcessor_DrawRectangle(IMG_CommandProcessor* p, float x0, float y0, float x1,
                                       float y1, int32_t exact) {
  if (!Usable(p)) return -1;
  return Head(p)->ops.DrawRectangle(Head(p), IMG_Point{x0, y0}, IMG_Point{x1, y1}, exact);
}

// The five arrays go down as the caller's own pointers, unlike the point arrays of DrawLine or
// DrawBezier. The chain's operation takes one more argument than this function, which is fixed at
// 0.
int IMG_CommandProcessor_DrawRectangleSet(IMG_CommandProcessor* p, uint16_t rectangles,
                                          uint16_t blocks, float startY, const uint16_t* rows,
                                          const uint16_t* columns, const float* heights,
                                          const float* x, const float* widths) {
  if (!Usable(p)) return -1;
  return Head(p)->ops.DrawRectangleSet(Head(p), rectangles, blocks, startY, rows, columns,
                                       heights, x, widths, 0);
}

int IMG_CommandProcessor_DrawEllipse(IMG_CommandProcessor* p, float x, float y, float rx,
                                     float ry, float start, float end, int32_t kind) {
  if (!Usable(p)) return -1;
  return Head(p)->ops.DrawEllipse(Head(p), IMG_Point{x, y}, rx, ry, start, end, kind);
}

int IMG_CommandProcessor_DrawCircle(IMG_CommandProcessor* p, float x, float y, float r,
                                    float start, float end, int32_t kind) {
  if (!Usable(p)) return -1;
  return Head(p)->ops.DrawCircle(Head(p), IMG_Point{x, y}, r, start, end, kind);
}

int IMG_CommandProcessor_DrawBezier(IMG_CommandProcessor* p, int32_t count, float x, float y,
                                    const float* points) {
  // Each curve takes three points: 3 x count must fit the chain's 16 bits.
  if (!Usable(p) || !FitsPoints(3 * int64_t{count}) || (count > 0 && points == nullptr))
    return -1;
  // The multiplication is done in 64 bits in the check above, so it cannot overflow there, and it
  // is known to fit here. 21845 curves make 65535 points and pass; 21846 make 65538 and are
  // refused.
  IMG_Point* copy = CopyFloatPoints(p, points, 3 * count, __LINE__);
  if (copy == nullptr) return -1;
  // The chain is told the number of curves, not of points: two curves arrive as count 2 with six
  // points. The copy now belongs to the receiver.
  return Head(p)->ops.DrawBezier(Head(p), IMG_Point{x, y}, copy, static_cast<uint16_t>(count));
}

int IMG_CommandProcessor_DrawRoundRectangle(IMG_CommandProcessor* p, float x0, float y0,
                                            float x1, float y1, float rx, float ry) {
  if (!Usable(p)) return -1;
  return Head(p)->ops.DrawRoundRectangle(Head(p), IMG_Point{x0, y0}, IMG_Point{x1, y1}, rx, ry);
}

int IMG_CommandProcessor_DrawImageMask(IMG_CommandProcessor* p, IMG_ImageMaskRecord* record,
                                       const uint8_t* mask) {
  if (!Usable(p) || record == nullptr) return -1;
  // Works on the caller's record itself and not on a copy, so it must come before the record is
  // handed on. It depends on the operation last given to SetRopMode.
  if (!IMG_CommandProcessor_IsCopyRop(p)) IMG_ClearModeSettings(&record->rasterMode);
  return Head(p)->ops.DrawImageMask(Head(p), record, mask);
}

int IMG_CommandProcessor_DrawImage(IMG_CommandProcessor* p, IMG_ImageRecord* record,
                                   const uint8_t* mask, const uint8_t* palette,
                                   const uint8_t* image, const char* dataFileName) {
  if (!Usable(p) || record == nullptr) return -1;
  // The pixels come either from memory or from a named file; giving both is refused. Giving
  // neither is let through to the chain.
  if (image != nullptr && dataFileName != nullptr) return -1;
  // A mask does not fail the call: it is reported and dropped, and the image goes on without it.
  // Masks have their own operation, DrawImageMask.
  if (mask != nullptr) {
    IMG_ReportError(p->context, "%4d:MaskData found in draw image command", p->pageNumber);
    mask = nullptr;
  }
  // As in DrawImageMask, this reaches into the caller's record, here at its smoothing field.
  if (!IMG_CommandProcessor_IsCopyRop(p)) IMG_ClearModeSettings(&record->smoothing);
  return Head(p)->ops.DrawImage(Head(p), record, mask, palette, image, dataFileName);
}

int IMG_CommandProcessor_DrawFont(IMG_CommandProcessor* p, const IMG_Point* position,
                                  const void* bitmap) {
  return Usable(p) ? Head(p)->ops.DrawFont(Head(p), position, bitmap) : -1;
}

int IMG_CommandProcessor_SetLogFont(IMG_CommandProcessor* p, IMG_LogFontRecord* font) {
  return Usable(p) ? Head(p)->ops.SetLogFont(Head(p), font) : -1;
}

// position is not const, unlike in DrawFont and DrawDataFont, so the chain is free to write to the
// caller's point.
int IMG_CommandProcessor_DrawCodeFont(IMG_CommandProcessor* p, IMG_Point* position,
                                      const IMG_TextRecord* text, uint16_t flags,
                                      const IMG_TextBox* box) {
  return Usable(p) ? Head(p)->ops.DrawCodeFont(Head(p), position, text, flags, box) : -1;
}

int IMG_CommandProcessor_DrawDataFont(IMG_CommandProcessor* p, const IMG_Point* position,
                                      const IMG_GlyphReference* glyph) {
  return Usable(p) ? Head(p)->ops.DrawDataFont(Head(p), position, glyph) : -1;
}

int IMG_CommandProcessor_StartFontRegister(IMG_CommandProcessor* p) {
  return Usable(p) ? Head(p)->ops.StartFontRegister(Head(p)) : -1;
}

int IMG_CommandProcessor_EndFontRegister(IMG_CommandProcessor* p) {
  return Usable(p) ? Head(p)->ops.EndFontRegister(Head(p)) : -1;
}

// Both results are filled in by the chain. With an unusable processor they are left untouched, so
// check the answer before reading them.
int IMG_CommandProcessor_GetFontRegister(IMG_CommandProcessor* p, void** head, int32_t* count) {
  return Usable(p) ? Head(p)->ops.GetFontRegister(Head(p), head, count) : -1;
}

int IMG_CommandProcessor_InitPath(IMG_CommandProcessor* p) {
  return Usable(p) ? Head(p)->ops.InitPath(Head(p)) : -1;
}

int IMG_CommandProcessor_MovePoint(IMG_CommandProcessor* p, float x, float y) {
  return Usable(p) ? Head(p)->ops.MovePoint(Head(p), IMG_Point{x, y}) : -1;
}

int IMG_CommandProcessor_AddRectanglePath(IMG_CommandProcessor* p, float x, float y) {
  return Usable(p) ? Head(p)->ops.AddRectanglePath(Head(p), IMG_Point{x, y}) : -1;
}

// Makes a temporary float-point copy only for the length of the call. A zero count passes without
// a points array and still reaches the chain if a buffer is had.
int IMG_CommandProcessor_AddLinePath(IMG_CommandProcessor* p, int32_t count,
                                     const float* points) {
  if (!Usable(p) || !FitsPoints(count) || (count > 0 && points == nullptr)) return -1;
  IMG_Point* copy = CopyFloatPoints(p, points, count, __LINE__);
  if (copy == nullptr) return -1;
  // The receiver copies these points; the processor keeps and frees them.
  const int ret = Head(p)->ops.AddLinePath(Head(p), copy, static_cast<uint16_t>(count));
  // Freed whatever the chain answered, which is why the answer is kept in ret first. This differs
  // from the drawing calls, where the copy goes to the receiver.
  Free(p, copy);
  return ret;
}

int IMG_CommandProcessor_AddEllipsePath(IMG_CommandProcessor* p, float x, float y, float rx,
                                        float ry, float start, float end, int32_t kind) {
  if (!Usable(p)) return -1;
  return Head(p)->ops.AddEllipsePath(Head(p), IMG_Point{x, y}, rx, ry, start, end, kind);
}

int IMG_CommandProcessor_AddCirclePath(IMG_CommandProcessor* p, float x, float y, float r,
                                       float start, float end, int32_t kind) {
  if (!Usable(p)) return -1;
  return Head(p)->ops.AddCirclePath(Head(p), IMG_Point{x, y}, r, start, end, kind);
}

// The same count rule as DrawBezier: three points per curve, and no more than 65535 points in all.
// There is no start point argument here.
int IMG_CommandProcessor_AddBezierPath(IMG_CommandProcessor* p, int32_t count,
                                       const float* points) {
  if (!Usable(p) || !FitsPoints(3 * int64_t{count}) || (count > 0 && points == nullptr))
    return -1;
  IMG_Point* copy = CopyFloatPoints(p, points, 3 * count, __LINE__);
  if (copy == nullptr) return -1;
  // Unlike in AddLinePath, the copy is left with the receiver and is not freed here.
  return Head(p)->ops.AddBezierPath(Head(p), copy, static_cast<uint16_t>(count));
}

int IMG_CommandProcessor_AddRoundRectanglePath(IMG_CommandProcessor* p, float x0, float y0,
                                               float x1, float y1, float rx, float ry) {
  if (!Usable(p)) return -1;
  return Head(p)->ops.AddRoundRectanglePath(Head(p), IMG_Point{x0, y0}, IMG_Point{x1, y1}, rx,
                                            ry);
}

int IMG_CommandProcessor_ClosePath(IMG_CommandProcessor* p) {
  return Usable(p) ? Head(p)->ops.ClosePath(Head(p)) : -1;
}

int IMG_CommandProcessor_DrawPath(IMG_CommandProcessor* p) {
  return Usable(p) ? Head(p)->ops.DrawPath(Head(p)) : -1;
}

int IMG_CommandProcessor_InitClip(IMG_CommandProcessor* p) {
  return Usable(p) ? Head(p)->ops.InitClip(Head(p)) : -1;
}

int IMG_CommandProcessor_SetRectangleClip(IMG_CommandProcessor* p, int32_t mode, float x0,
                                          float y0, float x1, float y1) {
  if (!Usable(p)) return -1;
  return Head(p)->ops.SetRectangleClip(Head(p), mode, IMG_Point{x0, y0}, IMG_Point{x1, y1});
}

// data is passed on as it stands, together with count. No copy is made, and their relation is left
// to the chain.
int IMG_CommandProcessor_SetClipRegion(IMG_CommandProcessor* p, int32_t mode, uint16_t count,
                                       const float* data) {
  return Usable(p) ? Head(p)->ops.SetClipRegion(Head(p), mode, count, data) : -1;
}

int IMG_CommandProcessor_ClipPath(IMG_CommandProcessor* p, int32_t mode) {
  return Usable(p) ? Head(p)->ops.ClipPath(Head(p), mode) : -1;
}

int IMG_CommandProcessor_OffsetClip(IMG_CommandProcessor* p, float dx, float dy) {
  return Usable(p) ? Head(p)->ops.OffsetClip(Head(p), dx, dy) : -1;
}

int IMG_CommandProcessor_SaveClip(IMG_CommandProcessor* p) {
  return Usable(p) ? Head(p)->ops.SaveClip(Head(p)) : -1;
}

// No depth is kept here, so the pairing of saves and restores is up to the caller and the chain.
int IMG_CommandProcessor_RestoreClip(IMG_CommandProcessor* p) {
  return Usable(p) ? Head(p)->ops.RestoreClip(Head(p)) : -1;
}

int IMG_CommandProcessor_SetSolidColor(IMG_CommandProcessor* p, int32_t target, int32_t space,
                                       const uint8_t* colour) {
  return Usable(p) ? Head(p)->ops.SetSolidColor(Head(p), target, space, colour) : -1;
}

int IMG_CommandProcessor_SetHatchPattern(IMG_CommandProcessor* p, int32_t target,
                                         const IMG_HatchRecord* hatch) {
  return Usable(p) ? Head(p)->ops.SetHatchPattern(Head(p), target, hatch) : -1;
}

int IMG_CommandProcessor_SetMaskPattern(IMG_CommandProcessor* p, int32_t target,
                                        const IMG_MaskPatternRecord* record,
                                        const uint8_t* bits) {
  return Usable(p) ? Head(p)->ops.SetMaskPattern(Head(p), target, record, bits) : -1;
}

int IMG_CommandProcessor_SetRasterPattern(IMG_CommandProcessor* p, int32_t target,
                                          const IMG_RasterPatternRecord* record,
                                          const uint8_t* bits) {
  return Usable(p) ? Head(p)->ops.SetRasterPattern(Head(p), target, record, bits) : -1;
}

int IMG_CommandProcessor_SetDrawMode(IMG_CommandProcessor* p, int32_t mode) {
  if (!Usable(p)) return -1;
  // Kept as well as forwarded, because DrawLine needs the mode to choose its rectangle shortcut.
  // It is stored before the chain is asked, so it stays changed even if the chain answers -1.
  p->drawMode = mode;
  return Head(p)->ops.SetDrawMode(Head(p), mode);
}

int IMG_CommandProcessor_SetRopMode(IMG_CommandProcessor* p, int32_t kind, int32_t code) {
  if (!Usable(p)) return -1;
  // Remembered for IsCopyRop, which the two image operations consult. Setting the operation on the
  // chain directly would leave this record out of date.
  p->ropKind = kind;
  p->ropValue = code;
  return Head(p)->ops.SetRopMode(Head(p), kind, code);
}

int IMG_CommandProcessor_SetFillMode(IMG_CommandProcessor* p, int32_t rule) {
  return Usable(p) ? Head(p)->ops.SetFillMode(Head(p), rule) : -1;
}

int IMG_CommandProcessor_SetLineWidth(IMG_CommandProcessor* p, float width) {
  return Usable(p) ? Head(p)->ops.SetLineWidth(Head(p), width) : -1;
}

int IMG_CommandProcessor_SetLineCap(IMG_CommandProcessor* p, int32_t cap) {
  return Usable(p) ? Head(p)->ops.SetLineCap(Head(p), cap) : -1;
}

int IMG_CommandProcessor_SetLineJoin(IMG_CommandProcessor* p, int32_t join) {
  return Usable(p) ? Head(p)->ops.SetLineJoin(Head(p), join) : -1;
}

int IMG_CommandProcessor_SetMiterLimit(IMG_CommandProcessor* p, float limit) {
  return Usable(p) ? Head(p)->ops.SetMiterLimit(Head(p), limit) : -1;
}

// Chooses the dash pattern by type and gives the chain its own copy, so neither the preset table
// nor the caller's array is shared with it.
int IMG_CommandProcessor_SetLineType(IMG_CommandProcessor* p, uint8_t type, float offset,
                                     int32_t count, const float* dashes) {
  if (!Usable(p)) return -1;
  if (type >= 2 && type <= 5) {
    // For the preset types the caller's count and dashes are ignored. Type 3 reads row 1, so the
    // chain gets count 2 and the floats 1, 1.
    const DashPreset& preset = kDashPresets[type - 2];
    auto* copy = Buffer<float>(p, preset.count, __LINE__);
    if (copy == nullptr) return -1;
    std::memcpy(copy, preset.dashes, sizeof(float) * preset.count);
    return Head(p)->ops.SetLineType(Head(p), type, offset, preset.count, copy);
  }
  if (type == 6) {
    // The caller's own pattern: it must be there and its count must fit
    // the chain's 16 bits before a byte of it is copied.
    if (count <= 0 || count > kMaxPoints || dashes == nullptr) return -1;
    auto* copy = Buffer<float>(p, static_cast<std::size_t>(count), __LINE__);
    if (copy == nullptr) return -1;
    std::memcpy(copy, dashes, sizeof(float) * static_cast<std::size_t>(count));
    return Head(p)->ops.SetLineType(Head(p), type, offset, static_cast<uint16_t>(count), copy);
  }
  // The remaining types carry no pattern, so nothing is allocated and the chain gets a null array,
  // even if the caller passed dashes.
  return Head(p)->ops.SetLineType(Head(p), type, offset, static_cast<uint16_t>(count), nullptr);
}

// Leaves drawMode alone, so DrawLine's rectangle shortcut still follows the last SetDrawMode.
int IMG_CommandProcessor_SetGraphicMode(IMG_CommandProcessor* p, int32_t fill, int32_t line) {
  return Usable(p) ? Head(p)->ops.SetGraphicMode(Head(p), fill, line) : -1;
}

int IMG_CommandProcessor_AdjustStroke(IMG_CommandProcessor* p, int32_t on) {
  return Usable(p) ? Head(p)->ops.AdjustStroke(Head(p), on) : -1;
}

// The matrix is only passed on. Nothing here keeps or applies it, so the points converted in this
// file go down in the caller's coordinates.
int IMG_CommandProcessor_SetMatrix(IMG_CommandProcessor* p, float a, float b, float c, float d,
                                   float e, float f) {
  return Usable(p) ? Head(p)->ops.SetMatrix(Head(p), a, b, c, d, e, f) : -1;
}
