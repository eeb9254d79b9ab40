// Primitives while a clip is built: each converter turns its primitive into
// the runs of pixels it covers and hands them to the sinks the entry chose
// for the combine operation, so the region under construction grows (or,
// for a difference, shrinks) by exactly those pixels.
#include <algorithm>

#include "Library/Decomposer/PageManager/PM_ClipManager.h"
#include "Library/Decomposer/PageManager/PM_ClipRules.h"
#include "Library/Decomposer/PageManager/PM_Error.h"

namespace {

constexpr const char* kModule = "PM_ClipManager";

// Limits a 64-bit value to the 32-bit range instead of letting it wrap: 3000000000 becomes
// 2147483647, so a far right edge stays on the right.
int32_t Squeeze(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The span sink, bounded by the page so that far-off values stay harmless.
struct SpanSink {
  PM_ClipManager* cm;
  int operator()(int64_t row, int64_t x0, int64_t x1) const {
    // spanSink must have been set for the current mode before a converter runs; the entries in
    // PM_ClipDraw.cpp do that through Enter.
    return cm->spanSink(cm, Squeeze(row), Squeeze(x0), Squeeze(x1));
  }
  // Some rules also pass a row's exact edges; a region stores whole pixels, so they are dropped.
  int operator()(int64_t row, int64_t x0, int64_t x1, double, double) const {
    return (*this)(row, x0, x1);
  }
};

// Runs a rule with a sink that knows the page size. The rule is given the sink as emit, calls it
// once per run and returns non-zero on failure, which becomes the module's error here.
template <typename Rule>
int Convert(PM_ClipManager* cm, Rule rule) {
  SpanSink sink{cm};
  pm_rules::Bounded<SpanSink> bounded{sink, cm->pageWidth, cm->pageHeight};
  return rule(bounded) != 0 ? PM_ERR(kModule) : 0;
}

int Box(PM_ClipManager* cm, int64_t a, int64_t b, int32_t y0, int32_t y1) {
  // An empty column range is a success and never reaches the sink.
  if (b < a) return 0;
  // Squeezed to one column beyond the page on either side: the sinks'
  // enclosure tests and the page cut see the same box.
  const int32_t x0 = Squeeze(std::clamp<int64_t>(a, -1, cm->pageWidth));
  // On a page 100 wide, columns 40 to 5000 become 40 to 100, and 200 to 300 become 100 to 100,
  // still beyond the last column 99. Clamping to 99 instead would mark a column the box never
  // touched.
  const int32_t x1 = Squeeze(std::clamp<int64_t>(b, -1, cm->pageWidth));
  return cm->boxSink(cm, x0, y0, x1, y1) != 0 ? PM_ERR(kModule) : 0;
}

}  // namespace

int PM_ClipManager_BuildBoxFloor(PM_ClipManager* cm, const PM_BoxRecord* box) {
  // Both ends are inclusive here, so equal edges still cover one column.
  return Box(cm, pm_rules::R(box->x0), pm_rules::R(box->x1), box->y0, box->y1);
}

int PM_ClipManager_BuildBox(PM_ClipManager* cm, const PM_BoxRecord* box) {
  // The right end is exclusive: equal results for both edges give b = a - 1, which Box treats as
  // empty.
  return Box(cm, pm_rules::C(box->x0), pm_rules::C(box->x1) - 1, box->y0, box->y1);
}

int PM_ClipManager_BuildTrapezoidFloor(PM_ClipManager* cm, const PM_TrapezoidRecord* t) {
  return Convert(cm, [&](auto& emit) {
    return pm_rules::TrapezoidFloor(*t, cm->pageHeight,
                                    [&](int64_t row, int64_t x0, int64_t x1, double, double) {
                                      // The two exact edges are left out and only the pixel run
                                      // goes on.
                                      return emit(row, x0, x1);
                                    });
  });
}

int PM_ClipManager_BuildTrapezoid(PM_ClipManager* cm, const PM_TrapezoidRecord* t) {
  return Convert(cm, [&](auto& emit) { return pm_rules::TrapezoidCentre(*t, cm->pageHeight, emit); });
}

int PM_ClipManager_BuildHSpanFloor(PM_ClipManager* cm, const PM_HSpanRecord* s) {
  return Convert(cm, [&](auto& emit) {
    // Inclusive ends, as in BuildBoxFloor; the plain variant below takes one off the right end.
    return pm_rules::HSpan(s->row, pm_rules::R(s->x0), pm_rules::R(s->x1), emit);
  });
}

int PM_ClipManager_BuildHSpan(PM_ClipManager* cm, const PM_HSpanRecord* s) {
  return Convert(cm, [&](auto& emit) {
    return pm_rules::HSpan(s->row, pm_rules::C(s->x0), pm_rules::C(s->x1) - 1, emit);
  });
}

int PM_ClipManager_BuildVSpanFloor(PM_ClipManager* cm, const PM_VSpanRecord* s) {
  return Convert(cm, [&](auto& emit) {
    // Here the rounded pair is a range of rows, and the page height is passed so the rule can
    // bound its walk.
    return pm_rules::VSpan(s->column, pm_rules::R(s->y0), pm_rules::R(s->y1), cm->pageHeight,
                           emit);
  });
}

int PM_ClipManager_BuildVSpan(PM_ClipManager* cm, const PM_VSpanRecord* s) {
  return Convert(cm, [&](auto& emit) {
    // The bottom end is exclusive, like the right end in BuildBox.
    return pm_rules::VSpan(s->column, pm_rules::C(s->y0), pm_rules::C(s->y1) - 1,
                           cm->pageHeight, emit);
  });
}

int PM_ClipManager_BuildLine(PM_ClipManager* cm, const PM_LineRecord* line) {
  return Convert(cm, [&](auto& emit) { return pm_rules::Line(*line, cm->pageHeight, emit); });
}

int PM_ClipManager_BuildBitmap(PM_ClipManager* cm, const PM_BitmapRecord* b) {
  // Tested before the pointer, so an empty bitmap without rows is a success and not an error.
  if (b->width == 0 || b->height == 0) return 0;
  if (b->rows == nullptr || b->width < 0 || b->height < 0) return PM_ERR(kModule);
  return Convert(cm, [&](auto& emit) {
    return pm_rules::Bitmap(*b, cm->pageWidth, cm->pageHeight, emit);
  });
}

int PM_ClipManager_BuildScaledBitmap(PM_ClipManager* cm, const PM_ScaledBitmapRecord* b) {
  if (b->sourceWidth == 0 || b->sourceHeight == 0) return 0;
  // Only enlargement is supported.
  if (b->rows == nullptr || b->sourceWidth < 0 || b->sourceHeight < 0 ||
      b->destinationWidth < b->sourceWidth || b->destinationHeight < b->sourceHeight) {
    return PM_ERR(kModule);
  }
  // An unscaled bitmap takes the plain converter, which gives it the same treatment as one sent
  // through BuildBitmap.
  if (b->destinationWidth == b->sourceWidth && b->destinationHeight == b->sourceHeight) {
    // The initialiser takes height before width.
    const PM_BitmapRecord same{b->x, b->y, b->sourceHeight, b->sourceWidth, b->polarity, b->rows};
    return PM_ClipManager_BuildBitmap(cm, &same);
  }
  return Convert(cm, [&](auto& emit) {
    return pm_rules::ScaledBitmap(*b, cm->pageWidth, cm->pageHeight, emit);
  });
}

int PM_ClipManager_BuildGlyphBitmap(PM_ClipManager* cm, const PM_GlyphRunRecord* g) {
  // Tested before the emptiness checks, so an empty run of another kind is still an error.
  if (g->kind != 1) return PM_ERR(kModule);
  if (g->rowCount == 0 || g->spanTotal == 0 || g->height == 0 || g->width == 0) return 0;
  if (g->rowSpanCounts == nullptr || g->spans == nullptr) return PM_ERR(kModule);
  return Convert(cm, [&](auto& emit) { return pm_rules::GlyphRun(*g, emit); });
}
