// Drawing through the current clip, and the primitive entries that choose
// between drawing and building.  A rectangle clip keeps a primitive whole
// when it lies inside (the generator then keeps its compact form), drops it
// when it lies outside and cuts the rest; a free figure always reduces the
// primitive to row spans split at the clip's spans; a NULL clip shows
// nothing.  Images and patterns collect their visible spans at the start
// and hand them to the generator at the end.
#include <algorithm>
#include <cstring>

#include "Library/Decomposer/PageManager/PM_ClipManager.h"
#include "Library/Decomposer/PageManager/PM_ClipRules.h"
#include "Library/Decomposer/PageManager/PM_Error.h"
#include "Library/Decomposer/PageManager/PM_Generator.h"
#include "rast/sys/IMG_Sys.h"

namespace {

constexpr const char* kModule = "PM_ClipManager";

// Sums of position and size are made in 64 bits and brought back here; an extreme value stops at
// the limit and does not wrap to the other side.
int32_t Squeeze(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Narrows to 16 bits, so the values must lie within -32768 to 32767. Callers cut to the clip
// before they come here. The first value is the row for spans and the column for DrawColumn.
PM_SpanTriple Triple(int64_t a, int64_t b, int64_t c) {
  return PM_SpanTriple{static_cast<int16_t>(a), static_cast<int16_t>(b), static_cast<int16_t>(c)};
}

// Extent tests against the current rectangle (all bounds inclusive).
bool Inside(const PM_ClipRect& r, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  // An extent that touches the clip's border still counts as inside: columns 10 to 20 fit a clip
  // from 10 to 20.
  return r.left <= left && r.top <= top && right <= r.right && bottom <= r.bottom;
}

// Neither this nor Inside holds when the extent crosses the border, which is the case that has to
// be cut.
bool Disjoint(const PM_ClipRect& r, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  return right < r.left || left > r.right || bottom < r.top || top > r.bottom;
}

// Every run of a rule drawn through the clip.
struct ThroughClip {
  PM_ClipManager* cm;
  int operator()(int64_t row, int64_t x0, int64_t x1) const {
    // Rows off the page are a success, so a rule may run past the edge without stopping the
    // figure.
    if (row < 0 || row >= cm->pageHeight) return 0;
    return PM_ClipManager_DrawClippedSpan(cm, Squeeze(row), Squeeze(x0), Squeeze(x1));
  }
  // The exact edges some rules pass along are of no use to a plain span.
  int operator()(int64_t row, int64_t x0, int64_t x1, double, double) const {
    return (*this)(row, x0, x1);
  }
};

// The caller has already turned the edges into the inclusive columns a to b. The floor flag must
// match the rule it used, because a box that lies inside goes to the generator as the original
// record and is rounded there.
int DrawBoxColumns(PM_ClipManager* cm, int64_t a, int64_t b, const PM_BoxRecord* box,
                   bool floor) {
  if (b < a || box->y1 < box->y0) return 0;
  const PM_ClipSlot& c = cm->current;
  if (c.kind == PM_CLIP_NULL) return 0;
  if (c.kind == PM_CLIP_RECT) {
    const PM_ClipRect& r = c.rect;
    if (Inside(r, a, box->y0, b, box->y1)) {
      const int rc = floor ? PM_Generator_FillBoxFloor(cm->generator, box)
                           : PM_Generator_FillBox(cm->generator, box);
      return rc != 0 ? PM_ERR(kModule) : 0;
    }
    if (Disjoint(r, a, box->y0, b, box->y1)) return 0;
    // The fields run y0, y1, x0, x1. With a clip of 10 to 50 both ways, columns 40 to 80 and rows
    // 0 to 20 become {10, 20, 40, 50}.
    const PM_PixelBox cut{std::max(box->y0, r.top), std::min(box->y1, r.bottom),
                          Squeeze(std::max<int64_t>(a, r.left)),
                          Squeeze(std::min<int64_t>(b, r.right))};
    return PM_Generator_FillPixelBox(cm->generator, &cut) != 0 ? PM_ERR(kModule) : 0;
  }
  // A free figure can have different spans in every row, so the box is drawn row by row. The
  // counter has 64 bits, so stepping past a y1 at the top of the 32-bit range cannot overflow.
  for (int64_t row = std::max(box->y0, 0); row <= box->y1 && row < cm->pageHeight; ++row) {
    if (PM_ClipManager_DrawClippedSpan(cm, static_cast<int32_t>(row), Squeeze(a), Squeeze(b)) !=
        0) {
      return PM_ERR(kModule);
    }
  }
  return 0;
}

// A rectangle clip is cut here while the columns are still 64-bit. A free or NULL clip goes on to
// DrawClippedSpan, which draws nothing for NULL.
int DrawSpanColumns(PM_ClipManager* cm, int64_t row, int64_t a, int64_t b) {
  if (b < a || row < 0 || row >= cm->pageHeight) return 0;
  const PM_ClipSlot& c = cm->current;
  if (c.kind == PM_CLIP_RECT) {
    const PM_ClipRect& r = c.rect;
    if (row < r.top || row > r.bottom || b < r.left || a > r.right) return 0;
    const PM_SpanTriple s = Triple(row, std::max<int64_t>(a, r.left), std::min<int64_t>(b, r.right));
    return PM_Generator_DrawSpan(cm->generator, &s) != 0 ? PM_ERR(kModule) : 0;
  }
  return PM_ClipManager_DrawClippedSpan(cm, Squeeze(row), Squeeze(a), Squeeze(b));
}

int DrawColumnRows(PM_ClipManager* cm, int64_t column, int64_t r0, int64_t r1) {
  if (r1 < r0) return 0;
  const PM_ClipSlot& c = cm->current;
  if (c.kind == PM_CLIP_NULL) return 0;
  if (c.kind == PM_CLIP_RECT) {
    const PM_ClipRect& r = c.rect;
    if (column < r.left || column > r.right || r1 < r.top || r0 > r.bottom) return 0;
    // The column comes first and the two rows follow, the reverse of a span's triple.
    const PM_SpanTriple s =
        Triple(column, std::max<int64_t>(r0, r.top), std::min<int64_t>(r1, r.bottom));
    return PM_Generator_DrawColumn(cm->generator, &s) != 0 ? PM_ERR(kModule) : 0;
  }
  ThroughClip through{cm};
  // A free figure has no column form, so the column is broken into row runs and each one is
  // clipped.
  return pm_rules::VSpan(column, r0, r1, cm->pageHeight, through) != 0 ? PM_ERR(kModule) : 0;
}

template <typename Rule>
int RunsThroughClip(PM_ClipManager* cm, Rule rule) {
  // Tested once here so that the rule is not walked for nothing.
  if (cm->current.kind == PM_CLIP_NULL) return 0;
  ThroughClip through{cm};
  return rule(through) != 0 ? PM_ERR(kModule) : 0;
}

// The visible triples of a box under a rectangle clip, one per row; NULL
// and zero when nothing shows.
int RectSpans(PM_ClipManager* cm, int32_t left, int32_t top, int32_t right, int32_t bottom,
              PM_SpanTriple** list, int32_t* count) {
  *list = nullptr;
  *count = 0;
  // The current clip must be a rectangle; OpenArea checks the kind before calling.
  const PM_ClipRect& r = cm->current.rect;
  if (right < left || bottom < top || Disjoint(r, left, top, right, bottom)) return 0;
  const int32_t x0 = std::max(left, r.left);
  const int32_t x1 = std::min(right, r.right);
  const int32_t y0 = std::max(top, r.top);
  const int32_t y1 = std::min(bottom, r.bottom);
  // Both bounds are inclusive: rows 10 to 20 need 11 triples. Disjoint has already ruled out a
  // count below one.
  const int32_t n = y1 - y0 + 1;
  auto* spans = static_cast<PM_SpanTriple*>(
      IMG_Sys_Alloc(cm->services, sizeof(PM_SpanTriple) * static_cast<std::size_t>(n)));
  if (spans == nullptr) return PM_ERR(kModule);
  // Every row gets the same columns. The list now belongs to the caller, here cm->spanList, and is
  // freed by CloseArea or FailOpen.
  for (int32_t i = 0; i < n; ++i) spans[i] = Triple(y0 + i, x0, x1);
  *list = spans;
  *count = n;
  return 0;
}

// Shared start of images and patterns: the visible span list, or a
// deferred box when a free figure's list cannot be made.
int OpenArea(PM_ClipManager* cm, int32_t x, int32_t y, int32_t width, int32_t height,
             bool& deferred) {
  deferred = false;
  // One area at a time, shared between images and patterns, because there is a single span list in
  // the manager.
  if (cm->imageOpen == 1) return PM_ERR(kModule);
  cm->imageOpen = 1;
  cm->spanCount = 0;
  cm->spanList = nullptr;
  // The last column is inclusive. A width of 0 gives x - 1, which the span makers take as empty
  // and answer with no list.
  const int32_t x1 = Squeeze(static_cast<int64_t>(x) + width - 1);
  const int32_t y1 = Squeeze(static_cast<int64_t>(y) + height - 1);
  // A NULL clip matches neither branch and keeps a count of zero, so the area still opens and
  // closes normally but shows nothing.
  if (cm->current.kind == PM_CLIP_RECT) {
    if (RectSpans(cm, x, y, x1, y1, &cm->spanList, &cm->spanCount) != 0) return 1;
  } else if (cm->current.kind == PM_CLIP_FREE) {
    if (PM_ClipManager_ClipRectToSpans(cm, x, y, x1, y1, &cm->spanList, &cm->spanCount) != 0) {
      cm->spanList = nullptr;
      // A count of -1 tells CloseArea that there is no list and that the spans must be found at
      // the end from deferredBox.
      cm->spanCount = -1;
      cm->deferredBox = PM_ClipRect{x1, y1, x, y};
      deferred = true;
    }
  }
  return 0;
}

// A failed start must not leave the area open, or every later image and
// pattern of the page would be refused.
int FailOpen(PM_ClipManager* cm) {
  // Also used when the generator refuses the start, so a list may already exist and has to be
  // freed before the pointer is cleared.
  IMG_Sys_Free(cm->services, cm->spanList);
  cm->spanList = nullptr;
  cm->spanCount = 0;
  cm->imageOpen = 0;
  return PM_ERR(kModule);
}

using AreaOp = int (*)(PM_Generator*);
using AreaSpanOp = int (*)(PM_Generator*, const PM_SpanTriple*);

// Sends the visible spans one at a time, so no list has to be allocated. It reads the clip as it
// is when the area ends, so the clip must not change between start and end.
int StreamSpans(PM_ClipManager* cm, const PM_ClipRect& box, AreaOp begin, AreaSpanOp add,
                AreaOp end) {
  const PM_ClipSlot& c = cm->current;
  if (c.kind == PM_CLIP_NULL) return 0;
  if (begin(cm->generator) != 0) return PM_ERR(kModule);
  // Only rows on the page are visited, however far the box reaches.
  const int64_t top = std::max<int64_t>(box.top, 0);
  const int64_t bottom = std::min<int64_t>(box.bottom, cm->pageHeight - 1);
  for (int64_t row = top; row <= bottom; ++row) {
    if (c.kind == PM_CLIP_RECT) {
      const PM_ClipRect& r = c.rect;
      if (row < r.top || row > r.bottom || box.right < r.left || box.left > r.right) continue;
      const PM_SpanTriple s = Triple(row, std::max(box.left, r.left), std::min(box.right, r.right));
      if (add(cm->generator, &s) != 0) return PM_ERR(kModule);
      continue;
    }
    // The early stop relies on a row's nodes running from left to right: once one starts beyond
    // the box, the later ones do too.
    for (const PM_SpanNode* n = PM_ClipManager_FirstNode(cm, &c, static_cast<int32_t>(row));
         n != nullptr && n->x0 <= box.right; n = PM_ClipManager_NextNode(cm, n)) {
      if (n->x1 < box.left) continue;
      const PM_SpanTriple s =
          Triple(row, std::max<int32_t>(n->x0, box.left), std::min<int32_t>(n->x1, box.right));
      if (add(cm->generator, &s) != 0) return PM_ERR(kModule);
    }
  }
  return end(cm->generator) != 0 ? PM_ERR(kModule) : 0;
}

int CloseArea(PM_ClipManager* cm, int (*endOp)(PM_Generator*, const PM_SpanTriple*, int32_t),
              AreaOp begin, AreaSpanOp add, AreaOp end) {
  if (cm->imageOpen != 1) return PM_ERR(kModule);
  // Cleared before the generator is called, so an error at the end does not block the next image
  // or pattern.
  cm->imageOpen = 0;
  int rc;
  // The two ways to end: stream the spans of a deferred box, or hand over the finished list, which
  // may be null with a count of zero.
  if (cm->spanCount == -1) {
    rc = StreamSpans(cm, cm->deferredBox, begin, add, end);
  } else {
    rc = endOp(cm->generator, cm->spanList, cm->spanCount);
  }
  // Freed whether the end succeeded or not, so the generator has to be done with the list when
  // endOp returns.
  IMG_Sys_Free(cm->services, cm->spanList);
  cm->spanList = nullptr;
  cm->spanCount = 0;
  return rc != 0 ? PM_ERR(kModule) : 0;
}

// Entry switch shared by every primitive: 0 draws, 1 builds (sinks set),
// -1 for a broken mode.
int Enter(PM_ClipManager* cm) {
  // Besides its answer this sets both sinks, which the converters in PM_ClipBuild.cpp call through
  // the manager. Building without coming through here would use the sinks of an earlier mode.
  switch (cm->mode) {
    case PM_CLIP_MODE_DRAW:
      return 0;
    case PM_CLIP_MODE_INTERSECT:
      cm->spanSink = PM_ClipManager_IntersectSpan;
      cm->boxSink = PM_ClipManager_IntersectBox;
      return 1;
    // All three modes collect the figure's pixels by union; nothing in this switch sets replace
    // and xor apart.
    case PM_CLIP_MODE_REPLACE:
    case PM_CLIP_MODE_UNION:
    case PM_CLIP_MODE_XOR:
      cm->spanSink = PM_ClipManager_UnionSpan;
      cm->boxSink = PM_ClipManager_UnionBox;
      return 1;
    case PM_CLIP_MODE_DIFFERENCE:
      cm->spanSink = PM_ClipManager_SubtractSpan;
      cm->boxSink = PM_ClipManager_SubtractBox;
      return 1;
    default:
      return -1;
  }
}

// Calls exactly one of the two handlers. Record may be const or not, so a handler that rewrites
// its record gets the caller's own.
template <typename Record, typename Draw, typename Build>
int Route(PM_ClipManager* cm, Record* record, Draw draw, Build build) {
  switch (Enter(cm)) {
    case 0:
      return draw(cm, record);
    case 1:
      return build(cm, record);
    default:
      return PM_ERR(kModule);
  }
}

}  // namespace

int PM_ClipManager_DrawClippedSpan(PM_ClipManager* cm, int32_t row, int32_t x0, int32_t x1) {
  // The meeting point for every cut run. Empty runs and rows off the page are successes, so
  // callers need not filter them first.
  if (x1 < x0 || row < 0 || row >= cm->pageHeight) return 0;
  const PM_ClipSlot& c = cm->current;
  if (c.kind == PM_CLIP_RECT) {
    const PM_ClipRect& r = c.rect;
    if (row < r.top || row > r.bottom || x1 < r.left || x0 > r.right) return 0;
    const PM_SpanTriple s = Triple(row, std::max(x0, r.left), std::min(x1, r.right));
    return PM_Generator_DrawSpan(cm->generator, &s) != 0 ? PM_ERR(kModule) : 0;
  }
  // What remains is the NULL clip, which shows nothing.
  if (c.kind != PM_CLIP_FREE) return 0;
  // One span may come out as several. With nodes 5 to 10 and 20 to 30, a run from 8 to 25 is drawn
  // as 8 to 10 and 20 to 25; a node starting beyond 25 would end the loop.
  for (const PM_SpanNode* n = PM_ClipManager_FirstNode(cm, &c, row); n != nullptr && n->x0 <= x1;
       n = PM_ClipManager_NextNode(cm, n)) {
    if (n->x1 < x0) continue;
    const PM_SpanTriple s = Triple(row, std::max<int32_t>(x0, n->x0), std::min<int32_t>(x1, n->x1));
    if (PM_Generator_DrawSpan(cm->generator, &s) != 0) return PM_ERR(kModule);
  }
  return 0;
}

int PM_ClipManager_DrawBoxFloor(PM_ClipManager* cm, const PM_BoxRecord* box) {
  // Both ends inclusive; true makes the generator use its matching floor fill.
  return DrawBoxColumns(cm, pm_rules::R(box->x0), pm_rules::R(box->x1), box, true);
}

int PM_ClipManager_DrawBox(PM_ClipManager* cm, const PM_BoxRecord* box) {
  // The right end is exclusive, so one is taken off, and equal results give an empty range.
  return DrawBoxColumns(cm, pm_rules::C(box->x0), pm_rules::C(box->x1) - 1, box, false);
}

int PM_ClipManager_DrawHSpanFloor(PM_ClipManager* cm, const PM_HSpanRecord* s) {
  // The same pair of roundings as for boxes: inclusive here, exclusive right end in DrawHSpan
  // below.
  return DrawSpanColumns(cm, s->row, pm_rules::R(s->x0), pm_rules::R(s->x1));
}

int PM_ClipManager_DrawHSpan(PM_ClipManager* cm, const PM_HSpanRecord* s) {
  return DrawSpanColumns(cm, s->row, pm_rules::C(s->x0), pm_rules::C(s->x1) - 1);
}

int PM_ClipManager_DrawVSpanFloor(PM_ClipManager* cm, const PM_VSpanRecord* s) {
  // The rounding is applied to the rows here, and the column is already a whole number.
  return DrawColumnRows(cm, s->column, pm_rules::R(s->y0), pm_rules::R(s->y1));
}

int PM_ClipManager_DrawVSpan(PM_ClipManager* cm, const PM_VSpanRecord* s) {
  return DrawColumnRows(cm, s->column, pm_rules::C(s->y0), pm_rules::C(s->y1) - 1);
}

int PM_ClipManager_DrawTrapezoid(PM_ClipManager* cm, const PM_TrapezoidRecord* t) {
  if (t->y1 < t->y0) return 0;
  // With a single row the slopes have no effect, so it is drawn as a plain span between the top
  // edges.
  if (t->y0 == t->y1) {
    return DrawSpanColumns(cm, t->y0, pm_rules::C(t->leftX), pm_rules::C(t->rightX) - 1);
  }
  const PM_ClipSlot& c = cm->current;
  if (c.kind == PM_CLIP_NULL) return 0;
  if (c.kind == PM_CLIP_RECT) {
    // Counts the steps from the first to the last row, subtracted in 64 bits so that distant rows
    // cannot overflow.
    const float rows = static_cast<float>(static_cast<int64_t>(t->y1) - t->y0);
    const int64_t a0 = pm_rules::C(t->leftX);
    const int64_t b0 = pm_rules::C(t->rightX) - 1;
    // The edge at the last row: from 10 with a slope of 0.5 over 20 steps it arrives at 20.
    const int64_t a1 = pm_rules::C(pm_rules::Single(t->leftX) + rows * pm_rules::Single(t->leftSlope));
    const int64_t b1 =
        pm_rules::C(pm_rules::Single(t->rightX) + rows * pm_rules::Single(t->rightSlope)) - 1;
    // The extents below are trusted only if the first and last rows both cover something.
    // Otherwise the figure skips the shortcuts and is walked row by row.
    if (a0 <= b0 && a1 <= b1) {
      // A left edge that moves left is furthest out on the last row, otherwise on the first. The
      // right edge is the mirror of this.
      const int64_t left = t->leftSlope < 0 ? a1 : a0;
      const int64_t right = t->rightSlope < 0 ? b0 : b1;
      if (right < left || Disjoint(c.rect, left, t->y0, right, t->y1)) return 0;
      if (Inside(c.rect, left, t->y0, right, t->y1)) {
        return PM_Generator_FillTrapezoid(cm->generator, t) != 0 ? PM_ERR(kModule) : 0;
      }
    }
  }
  // Reached by a free figure, by a figure the rectangle cuts and by one with an empty end row.
  return RunsThroughClip(cm, [&](auto& emit) {
    return pm_rules::TrapezoidCentre(*t, cm->pageHeight, emit);
  });
}

// May overwrite the caller's record while cutting, so the caller must not rely on its contents
// afterwards.
int PM_ClipManager_DrawTrapezoidFloor(PM_ClipManager* cm, PM_TrapezoidRecord* t) {
  if (t->y1 < t->y0) return 0;
  if (t->y0 == t->y1) {
    return DrawSpanColumns(cm, t->y0, pm_rules::R(t->leftX), pm_rules::R(t->rightX));
  }
  const PM_ClipSlot& c = cm->current;
  if (c.kind == PM_CLIP_NULL) return 0;
  if (c.kind != PM_CLIP_RECT) {
    return RunsThroughClip(cm, [&](auto& emit) {
      return pm_rules::TrapezoidFloor(*t, cm->pageHeight, emit);
    });
  }
  const PM_ClipRect& r = c.rect;
  const double rows = static_cast<double>(t->y1) - t->y0;
  // The leftmost and rightmost columns over all rows, worked out in double: a sloping edge is
  // taken at whichever end lies further out.
  const int64_t left = t->leftSlope < 0 ? pm_rules::R(t->leftX + rows * t->leftSlope)
                                        : pm_rules::R(t->leftX);
  const int64_t right = t->rightSlope < 0 ? pm_rules::R(t->rightX)
                                          : pm_rules::R(t->rightX + rows * t->rightSlope);
  // A figure wholly inside goes on unchanged, in its compact form.
  if (Inside(r, left, t->y0, right, t->y1)) {
    return PM_Generator_FillTrapezoidFloor(cm->generator, t) != 0 ? PM_ERR(kModule) : 0;
  }
  if (Disjoint(r, left, t->y0, right, t->y1)) return 0;
  // For these figures no trapezoid pieces are made, and each row is drawn as a clipped span.
  if (pm_rules::TrapezoidFloorCovers(*t)) {
    return RunsThroughClip(cm, [&](auto& emit) {
      return pm_rules::TrapezoidFloor(*t, cm->pageHeight, emit);
    });
  }
  // Cut by the rectangle: rows that lie within it go on as trapezoid pieces
  // (the caller's record rewritten for each run), rows that cross its sides
  // as spans.
  const PM_TrapezoidRecord whole = *t;
  // True while t describes a piece that has been started but not yet sent.
  bool open = false;
  // Sends the pending piece, if there is one, and marks it sent, so calling it twice does no harm.
  auto flush = [&]() {
    if (!open) return 0;
    open = false;
    return PM_Generator_FillTrapezoidFloor(cm->generator, t);
  };
  ThroughClip through{cm};
  // Nothing below the clip can show; lastRow + 1 is passed where the page height usually goes, to
  // end the walk there.
  const int64_t lastRow = std::min<int64_t>(whole.y1, r.bottom);
  int rc = pm_rules::TrapezoidFloor(
      whole, lastRow + 1, [&](int64_t row, int64_t x0, int64_t x1, double l, double rt) {
        // Rows above the clip are skipped without an error, and the walk goes on.
        if (row < r.top) return 0;
        // If rows 0 to 2 lie within the sides and rows 3 and 4 cross one, the result is one piece
        // with y0 = 0 and y1 = 2, then two spans.
        if (x0 <= x1 && x0 >= r.left && x1 <= r.right) {
          if (!open) {
            // The piece starts from the exact edges of its first row and keeps the original
            // slopes, so its edges continue those of the whole figure.
            open = true;
            t->y0 = static_cast<int32_t>(row);
            t->leftX = l;
            t->rightX = rt;
          }
          // Each further row within the sides only lengthens the piece.
          t->y1 = static_cast<int32_t>(row);
          return 0;
        }
        // The piece is sent before the crossing row is drawn; otherwise a later row within the
        // sides would stretch it across this one.
        if (flush() != 0) return 1;
        return through(row, x0, x1);
      });
  // A piece that reaches the last row has nothing after it to send it.
  if (rc == 0) rc = flush();
  return rc != 0 ? PM_ERR(kModule) : 0;
}

int PM_ClipManager_DrawLine(PM_ClipManager* cm, const PM_LineRecord* line) {
  const PM_ClipSlot& c = cm->current;
  if (c.kind == PM_CLIP_NULL) return 0;
  if (c.kind == PM_CLIP_RECT) {
    // The ends may come in either order, so the extent is taken from the smaller and larger of
    // each pair. Columns and rows are rounded by different functions.
    const int64_t left = pm_rules::R(std::min(line->x0, line->x1));
    const int64_t right = pm_rules::R(std::max(line->x0, line->x1));
    const int64_t top = pm_rules::Trunc(std::min(line->y0, line->y1));
    const int64_t bottom = pm_rules::Trunc(std::max(line->y0, line->y1));
    if (Inside(c.rect, left, top, right, bottom)) {
      return PM_Generator_DrawLine(cm->generator, line) != 0 ? PM_ERR(kModule) : 0;
    }
    if (Disjoint(c.rect, left, top, right, bottom)) return 0;
  }
  // A line crossing the border is drawn as runs and no longer as a line, and so is every line
  // under a free figure.
  return RunsThroughClip(cm, [&](auto& emit) { return pm_rules::Line(*line, cm->pageHeight, emit); });
}

int PM_ClipManager_DrawBitmap(PM_ClipManager* cm, const PM_BitmapRecord* b) {
  // An empty bitmap is a success even without rows, the same order of tests as in BuildBitmap.
  if (b->width == 0 || b->height == 0) return 0;
  if (b->rows == nullptr || b->width < 0 || b->height < 0) return PM_ERR(kModule);
  const PM_ClipSlot& c = cm->current;
  if (c.kind == PM_CLIP_NULL) return 0;
  // Inclusive last column: x = 10 with width 8 ends at 17. Added in 64 bits so that a far position
  // cannot wrap into the clip.
  const int64_t right = static_cast<int64_t>(b->x) + b->width - 1;
  const int64_t bottom = static_cast<int64_t>(b->y) + b->height - 1;
  if (c.kind == PM_CLIP_RECT) {
    if (Inside(c.rect, b->x, b->y, right, bottom)) {
      return PM_Generator_DrawBitmap(cm->generator, b) != 0 ? PM_ERR(kModule) : 0;
    }
    if (Disjoint(c.rect, b->x, b->y, right, bottom)) return 0;
  }
  // Only pixels the bitmap rule emits are drawn, each run cut on its own.
  return RunsThroughClip(cm, [&](auto& emit) {
    return pm_rules::Bitmap(*b, cm->pageWidth, cm->pageHeight, emit);
  });
}

int PM_ClipManager_DrawScaledBitmap(PM_ClipManager* cm, const PM_ScaledBitmapRecord* b) {
  if (b->sourceWidth == 0 || b->sourceHeight == 0) return 0;
  // Both directions must be at least as large as the source; a bitmap that shrinks in either one
  // is refused.
  if (b->rows == nullptr || b->sourceWidth < 0 || b->sourceHeight < 0 ||
      b->destinationWidth < b->sourceWidth || b->destinationHeight < b->sourceHeight) {
    return PM_ERR(kModule);
  }
  const PM_ClipSlot& c = cm->current;
  if (c.kind == PM_CLIP_NULL) return 0;
  const int64_t right = static_cast<int64_t>(b->x) + b->destinationWidth - 1;
  const int64_t bottom = static_cast<int64_t>(b->y) + b->destinationHeight - 1;
  if (c.kind == PM_CLIP_RECT) {
    if (Inside(c.rect, b->x, b->y, right, bottom)) {
      return PM_Generator_DrawScaledBitmap(cm->generator, b) != 0 ? PM_ERR(kModule) : 0;
    }
    if (Disjoint(c.rect, b->x, b->y, right, bottom)) return 0;
  }
  // Only reached when the clip has to be applied. A same-size bitmap that lies inside has already
  // gone to the generator as a scaled one.
  if (b->destinationWidth == b->sourceWidth && b->destinationHeight == b->sourceHeight) {
    const PM_BitmapRecord same{b->x, b->y, b->sourceHeight, b->sourceWidth, b->polarity, b->rows};
    return RunsThroughClip(cm, [&](auto& emit) {
      return pm_rules::Bitmap(same, cm->pageWidth, cm->pageHeight, emit);
    });
  }
  return RunsThroughClip(cm, [&](auto& emit) {
    return pm_rules::ScaledBitmap(*b, cm->pageWidth, cm->pageHeight, emit);
  });
}

namespace {
// A glyph the clip cuts, out of line: nearly every glyph lies inside the
// clip's rectangle and should pay neither this walk's frame nor its spills.
[[gnu::noinline]] int GlyphThroughClip(PM_ClipManager* cm, const PM_GlyphRunRecord* g) {
  return RunsThroughClip(cm, [&](auto& emit) { return pm_rules::GlyphRun(*g, emit); });
}
}  // namespace

int PM_ClipManager_DrawGlyphBitmap(PM_ClipManager* cm, const PM_GlyphRunRecord* g) {
  // The same tests in the same order as BuildGlyphBitmap, so a glyph is accepted or refused alike
  // in drawing and building.
  if (g->kind != 1) return PM_ERR(kModule);
  if (g->rowCount == 0 || g->spanTotal == 0 || g->height == 0 || g->width == 0) return 0;
  if (g->rowSpanCounts == nullptr || g->spans == nullptr) return PM_ERR(kModule);
  const PM_ClipSlot& c = cm->current;
  if (c.kind == PM_CLIP_NULL) return 0;
  const int64_t right = static_cast<int64_t>(g->x) + g->width - 1;
  const int64_t bottom = static_cast<int64_t>(g->y) + g->height - 1;
  if (c.kind == PM_CLIP_RECT) {
    // The extent comes from the glyph's stated width and height and not from its spans, so these
    // must enclose every span.
    if (Inside(c.rect, g->x, g->y, right, bottom)) {
      return PM_Generator_DrawGlyphBitmap(cm->generator, g) != 0 ? PM_ERR(kModule) : 0;
    }
    if (Disjoint(c.rect, g->x, g->y, right, bottom)) return 0;
  }
  return GlyphThroughClip(cm, g);
}

int PM_ClipManager_StartImage(PM_ClipManager* cm, PM_ImageRecord* image) {
  bool deferred = false;
  // OpenArea makes this test too, but its failure leads to FailOpen, which would close the area
  // that is already open and free its list.
  if (cm->imageOpen == 1) return PM_ERR(kModule);
  // A deferred list is no failure for an image: the generator is started as usual and EndImage
  // streams the spans.
  if (OpenArea(cm, image->x, image->y, image->width, image->height, deferred) != 0) {
    return FailOpen(cm);
  }
  // The visible list already exists at this point, so a refusal by the generator has to release
  // it.
  if (PM_Generator_StartImage(cm->generator, image) != 0) return FailOpen(cm);
  return 0;
}

int PM_ClipManager_EndImage(PM_ClipManager* cm) {
  // The first function takes the finished list, the other three serve a deferred box.
  return CloseArea(cm, PM_Generator_EndImage, PM_Generator_BeginImageSpans,
                   PM_Generator_AddImageSpan, PM_Generator_EndImageSpans);
}

int PM_ClipManager_StartPattern(PM_ClipManager* cm, PM_PatternRecord* pattern) {
  bool deferred = false;
  // Needed before OpenArea for the same reason as in StartImage.
  if (cm->imageOpen == 1) return PM_ERR(kModule);
  // Unlike an image, a pattern is not started without its list: a deferred box counts as a
  // failure, and FailOpen resets the count of -1.
  if (OpenArea(cm, pattern->x, pattern->y, pattern->width, pattern->height, deferred) != 0 ||
      deferred) {
    return FailOpen(cm);
  }
  if (PM_Generator_StartPattern(cm->generator, pattern) != 0) return FailOpen(cm);
  return 0;
}

int PM_ClipManager_EndPattern(PM_ClipManager* cm) {
  return CloseArea(cm, PM_Generator_EndPattern, PM_Generator_BeginPatternSpans,
                   PM_Generator_AddPatternSpan, PM_Generator_EndPatternSpans);
}

int PM_ClipManager_ClipRectToSpans(PM_ClipManager* cm, int32_t left, int32_t top, int32_t right,
                                   int32_t bottom, PM_SpanTriple** spans, int32_t* count) {
  *spans = nullptr;
  *count = 0;
  const PM_ClipSlot& c = cm->current;
  if (right < left || bottom < top) return 0;
  // Rows off the page have no spans to look up. A box wholly above or below the page leaves r1
  // below r0, and neither loop runs.
  const int32_t r0 = std::max(top, 0);
  const int32_t r1 = std::min(bottom, cm->pageHeight - 1);
  // Counted first, then written: no scratch region is borrowed, so the list
  // can be made whatever the clip manager is doing.
  int64_t n = 0;
  for (int32_t row = r0; row <= r1; ++row) {
    for (const PM_SpanNode* s = PM_ClipManager_FirstNode(cm, &c, row); s != nullptr && s->x0 <= right;
         s = PM_ClipManager_NextNode(cm, s)) {
      // Nodes that end before the box are passed over but do not stop the row, as later ones may
      // still reach it.
      if (s->x1 >= left) ++n;
    }
  }
  // Nothing visible is a success with a null list, which callers tell apart from a failed
  // allocation by the return value.
  if (n == 0) return 0;
  auto* list = static_cast<PM_SpanTriple*>(
      IMG_Sys_Alloc(cm->services, sizeof(PM_SpanTriple) * static_cast<std::size_t>(n)));
  if (list == nullptr) return PM_ERR(kModule);
  int64_t i = 0;
  for (int32_t row = r0; row <= r1; ++row) {
    for (const PM_SpanNode* s = PM_ClipManager_FirstNode(cm, &c, row); s != nullptr && s->x0 <= right;
         s = PM_ClipManager_NextNode(cm, s)) {
      // Both passes must pick the same nodes: the list has room for exactly the number counted
      // above. On success the caller has to free it.
      if (s->x1 < left) continue;
      list[i++] = Triple(row, std::max<int32_t>(s->x0, left), std::min<int32_t>(s->x1, right));
    }
  }
  *spans = list;
  *count = static_cast<int32_t>(n);
  return 0;
}

int PM_ClipManager_ClipRectangle(PM_ClipManager* cm, PM_PixelBox* box, int32_t* status,
                                 PM_SpanTriple** spans, int32_t* count) {
  *spans = nullptr;
  *count = 0;
  *status = 0;
  // The status answers what shows: 0 nothing, 1 the box as it now stands, 2 the list in spans.
  // Only with 2 does the caller receive a list to free.
  const PM_ClipSlot& c = cm->current;
  if (c.kind == PM_CLIP_RECT) {
    const PM_ClipRect& r = c.rect;
    if (Inside(r, box->x0, box->y0, box->x1, box->y1)) {
      *status = 1;
    } else if (!Disjoint(r, box->x0, box->y0, box->x1, box->y1)) {
      *status = 1;
      *box = PM_PixelBox{std::max(box->y0, r.top), std::min(box->y1, r.bottom),
                         std::max(box->x0, r.left), std::min(box->x1, r.right)};
    }
    return 0;
  }
  // The caller's box is cut to the page even when the answer turns out to be that nothing shows.
  box->x0 = std::max(box->x0, 0);
  box->y0 = std::max(box->y0, 0);
  box->x1 = std::min(box->x1, cm->pageWidth - 1);
  box->y1 = std::min(box->y1, cm->pageHeight - 1);
  PM_SpanTriple* list = nullptr;
  int32_t n = 0;
  if (PM_ClipManager_ClipRectToSpans(cm, box->x0, box->y0, box->x1, box->y1, &list, &n) != 0) {
    return PM_ERR(kModule);
  }
  if (n == 0) return 0;
  // Looks for a free figure that happens to be a plain rectangle here. Spans 10 to 20 in rows 5, 6
  // and 7 become the box {5, 7, 10, 20}; a skipped row, a second span in a row or a different
  // width ends the test.
  bool solid = true;
  for (int32_t i = 1; i < n && solid; ++i) {
    solid = list[i].row == list[0].row + i && list[i].x0 == list[0].x0 && list[i].x1 == list[0].x1;
  }
  if (solid) {
    *status = 1;
    *box = PM_PixelBox{list[0].row, list[n - 1].row, list[0].x0, list[0].x1};
    // The box now says everything, so the list is not handed out.
    IMG_Sys_Free(cm->services, list);
    return 0;
  }
  *status = 2;
  *spans = list;
  *count = n;
  return 0;
}

// Entries: draw in mode 0, build in modes 1..5.
int PM_ClipManager_FillBoxFloor(PM_ClipManager* cm, const PM_BoxRecord* box) {
  // The same floor rounding is used on both sides, so a box covers the same columns drawn or built
  // into a clip.
  return Route(cm, box, PM_ClipManager_DrawBoxFloor, PM_ClipManager_BuildBoxFloor);
}
int PM_ClipManager_FillBox(PM_ClipManager* cm, const PM_BoxRecord* box) {
  return Route(cm, box, PM_ClipManager_DrawBox, PM_ClipManager_BuildBox);
}
int PM_ClipManager_ClipTrapezoid(PM_ClipManager* cm, PM_TrapezoidRecord* t) {
  // This entry uses the floor rules and FillTrapezoid the centre rules. Drawing may rewrite t,
  // building leaves it alone.
  return Route(cm, t, PM_ClipManager_DrawTrapezoidFloor,
               [](PM_ClipManager* m, PM_TrapezoidRecord* r) {
                 return PM_ClipManager_BuildTrapezoidFloor(m, r);
               });
}
int PM_ClipManager_FillTrapezoid(PM_ClipManager* cm, PM_TrapezoidRecord* t) {
  return Route(cm, t,
               [](PM_ClipManager* m, PM_TrapezoidRecord* r) { return PM_ClipManager_DrawTrapezoid(m, r); },
               [](PM_ClipManager* m, PM_TrapezoidRecord* r) { return PM_ClipManager_BuildTrapezoid(m, r); });
}
int PM_ClipManager_ClipHSpan(PM_ClipManager* cm, const PM_HSpanRecord* s) {
  // The ClipHSpan and ClipVSpan entries round by the floor rules, while the DrawHSpan and
  // DrawVSpan entries use the variants with an exclusive end.
  return Route(cm, s, PM_ClipManager_DrawHSpanFloor, PM_ClipManager_BuildHSpanFloor);
}
int PM_ClipManager_DrawHSpanEntry(PM_ClipManager* cm, const PM_HSpanRecord* s) {
  return Route(cm, s, PM_ClipManager_DrawHSpan, PM_ClipManager_BuildHSpan);
}
int PM_ClipManager_ClipVSpan(PM_ClipManager* cm, const PM_VSpanRecord* s) {
  return Route(cm, s, PM_ClipManager_DrawVSpanFloor, PM_ClipManager_BuildVSpanFloor);
}
int PM_ClipManager_DrawVSpanEntry(PM_ClipManager* cm, const PM_VSpanRecord* s) {
  return Route(cm, s, PM_ClipManager_DrawVSpan, PM_ClipManager_BuildVSpan);
}
int PM_ClipManager_DrawLineEntry(PM_ClipManager* cm, const PM_LineRecord* line) {
  return Route(cm, line, PM_ClipManager_DrawLine, PM_ClipManager_BuildLine);
}
int PM_ClipManager_DrawScaledBitmapEntry(PM_ClipManager* cm, const PM_ScaledBitmapRecord* b) {
  return Route(cm, b, PM_ClipManager_DrawScaledBitmap, PM_ClipManager_BuildScaledBitmap);
}
int PM_ClipManager_DrawBitmapEntry(PM_ClipManager* cm, const PM_BitmapRecord* b) {
  return Route(cm, b, PM_ClipManager_DrawBitmap, PM_ClipManager_BuildBitmap);
}
int PM_ClipManager_DrawGlyphBitmapEntry(PM_ClipManager* cm, const PM_GlyphRunRecord* g) {
  return Route(cm, g, PM_ClipManager_DrawGlyphBitmap, PM_ClipManager_BuildGlyphBitmap);
}

// Images and patterns add nothing to a clip under construction.
int PM_ClipManager_StartImageEntry(PM_ClipManager* cm, PM_ImageRecord* image) {
  // While building, the start succeeds without opening an area, and EndImageEntry likewise closes
  // none. The mode therefore has to be the same at start and end, or an area stays open or an end
  // finds nothing to close.
  return Route(cm, image, PM_ClipManager_StartImage, [](PM_ClipManager*, PM_ImageRecord*) { return 0; });
}
int PM_ClipManager_EndImageEntry(PM_ClipManager* cm) {
  // There is no record to route at the end, so the mode is asked for directly.
  const int e = Enter(cm);
  if (e < 0) return PM_ERR(kModule);
  return e == 0 ? PM_ClipManager_EndImage(cm) : 0;
}
int PM_ClipManager_StartPatternEntry(PM_ClipManager* cm, PM_PatternRecord* pattern) {
  return Route(cm, pattern, PM_ClipManager_StartPattern,
               [](PM_ClipManager*, PM_PatternRecord*) { return 0; });
}
int PM_ClipManager_EndPatternEntry(PM_ClipManager* cm) {
  const int e = Enter(cm);
  if (e < 0) return PM_ERR(kModule);
  // In a building mode the end answers 0 without touching the generator, to match the start that
  // did nothing.
  return e == 0 ? PM_ClipManager_EndPattern(cm) : 0;
}
