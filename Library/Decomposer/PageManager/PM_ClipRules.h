// Which pixels each primitive covers.  One set of rules serves both the
// building of a clip (the pixels join the region) and drawing through a
// clip (the pixels are cut at the clip's spans), so a primitive covers the
// same pixels either way.
//
// Every rule calls emit(row, x0, x1) for each run of covered pixels, in the
// primitive's row order, and stops at the first emit that fails.  Rows and
// columns reach emit as 64-bit values already squeezed into -1 .. page size,
// which keeps every invisible run invisible and every visible run whole.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Library/Decomposer/PageManager/PM_Records.h"

namespace pm_rules {

// Saturating conversion of an already whole double.
inline int64_t ToInt(double v) {
  if (!(v >= -2147483648.0)) return INT32_MIN;  // also NaN
  if (v > 2147483647.0) return INT32_MAX;
  return static_cast<int64_t>(v);
}

// Single precision first: a value such as 2047.99999 becomes 2048.
inline float Single(double v) {
  constexpr double kMax = 1e30;
  if (v > kMax) v = kMax;
  if (v < -kMax) v = -kMax;
  return static_cast<float>(v);
}

// Rounded down.
inline int64_t R(double v) { return ToInt(std::floor(Single(v))); }
// Pixel centre: C(x0) .. C(x1) - 1 holds the pixels whose centres lie in [x0, x1).
inline int64_t C(double v) { return ToInt(std::floor(static_cast<double>(Single(v)) + 0.5)); }
inline int64_t Trunc(double v) { return ToInt(std::trunc(v)); }

// Rows this far above the page are skipped in one step rather than walked.
constexpr int64_t kFarRows = 1000000;

// Pushes runs to a sink bounded by the page.
template <typename Emit>
struct Bounded {
  Emit& emit;
  int64_t width;
  int64_t height;
  int operator()(int64_t row, int64_t x0, int64_t x1) const {
    if (x1 < x0 || row < 0 || row >= height || x1 < 0 || x0 >= width) return 0;
    return emit(row, std::max<int64_t>(x0, -1), std::min<int64_t>(x1, width));
  }
};

template <typename Emit>
int HSpan(int64_t row, int64_t x0, int64_t x1, Emit&& emit) {
  return emit(row, x0, x1);
}

// Rows of a vertical run, one column wide.
template <typename Emit>
int VSpan(int64_t column, int64_t r0, int64_t r1, int64_t height, Emit&& emit) {
  for (int64_t r = std::max<int64_t>(r0, 0); r <= r1 && r < height; ++r) {
    if (emit(r, column, column) != 0) return 1;
  }
  return 0;
}

// Pixel-centre trapezoid: row i covers C(L(i)) .. C(Rt(i)) - 1, the edges
// stepping by their slopes in double precision.
template <typename Emit>
int TrapezoidCentre(const PM_TrapezoidRecord& t, int64_t height, Emit&& emit) {
  if (t.y0 == t.y1) return emit(t.y0, C(t.leftX), C(t.rightX) - 1);
  double l = t.leftX;
  double r = t.rightX;
  int64_t i = t.y0;
  if (-i > kFarRows) {
    const double skip = static_cast<double>(-1 - i);
    l += skip * t.leftSlope;
    r += skip * t.rightSlope;
    i = -1;
  }
  for (; i <= t.y1 && i < height; ++i) {
    if (i >= 0 && emit(i, C(l), C(r) - 1) != 0) return 1;
    l += t.leftSlope;
    r += t.rightSlope;
  }
  return 0;
}

// Whether a rounded-down trapezoid uses the covering rule: both edges lean
// the same way and the shape is thinner than one row's shift at its top or
// bottom, so that plain per-row spans would leave it disconnected.
inline bool TrapezoidFloorCovers(const PM_TrapezoidRecord& t) {
  if (t.y0 == t.y1 || t.leftSlope * t.rightSlope <= 0) return false;
  const double n = static_cast<double>(t.y1) - t.y0 + 1;
  if (t.leftSlope > 0) {
    return t.rightX < t.leftX + t.leftSlope ||
           t.rightX + t.rightSlope * (n - 1) < t.leftX + t.leftSlope * n;
  }
  return t.rightX + t.rightSlope < t.leftX ||
         t.rightX + t.rightSlope * n < t.leftX + t.leftSlope * (n - 1);
}

// Rounded-down trapezoid.  emit also receives the two edges of the row, for
// the callers that pass runs of rows on as trapezoids of their own.
template <typename Emit>
int TrapezoidFloor(const PM_TrapezoidRecord& t, int64_t height, Emit&& emit) {
  if (t.y0 == t.y1) return emit(t.y0, R(t.leftX), R(t.rightX), t.leftX, t.rightX);
  const bool covers = TrapezoidFloorCovers(t);
  const bool right = t.leftSlope > 0;
  double l = t.leftX;
  double r = t.rightX;
  double pl = l - t.leftSlope;  // edges of the row before; unused on the first row
  double pr = r - t.rightSlope;
  int64_t i = t.y0;
  if (-i > kFarRows) {
    const double skip = static_cast<double>(-1 - i);
    l += skip * t.leftSlope;
    r += skip * t.rightSlope;
    pl = l - t.leftSlope;
    pr = r - t.rightSlope;
    i = -1;
  }
  for (; i <= t.y1 && i < height; ++i) {
    const double nl = l + t.leftSlope;
    const double nr = r + t.rightSlope;
    if (i >= 0) {
      int64_t a = R(l);
      int64_t b = R(r);
      if (covers) {
        const bool first = i == t.y0;
        const bool last = i == t.y1;
        if (right) {
          a = first ? R(l) : R(std::min(l, (l + pr) / 2));
          b = last ? R(r) : R(std::max(r, (r + nl) / 2));
        } else {
          a = last ? R(l) : R(std::min(l, (l + nr) / 2));
          b = first ? R(r) : R(std::max(r, (r + pl) / 2));
        }
      }
      if (emit(i, a, b, l, r) != 0) return 1;
    }
    pl = l;
    pr = r;
    l = nl;
    r = nr;
  }
  return 0;
}

// S(u, v): the columns between two x values, rounded down.
template <typename Emit>
int LineSpan(int64_t row, double u, double v, Emit& emit) {
  return emit(row, R(std::min(u, v)), R(std::max(u, v)));
}

// A one-pixel-wide segment: the pixels it crosses on each row.
template <typename Emit>
int Line(const PM_LineRecord& line, int64_t height, Emit&& emit) {
  double xa = line.x0, ya = line.y0, xb = line.x1, yb = line.y1;
  if (yb < ya) {
    std::swap(xa, xb);
    std::swap(ya, yb);
  }
  const int64_t ra = Trunc(ya);
  const int64_t rb = Trunc(yb);
  if (ra == rb) return LineSpan(ra, xa, xb, emit);
  if (yb - ya <= 1) {
    const double xm = xa + (std::floor(yb) - ya) * (xb - xa) / (yb - ya);
    if (LineSpan(ra, xa, xm, emit) != 0) return 1;
    return LineSpan(rb, xm, xb, emit);
  }
  const double s = (xb - xa) / (yb - ya);
  const int64_t e = ToInt(std::floor(ya + 1));
  const int64_t end = ToInt(std::floor(yb));
  double x = xa + (static_cast<double>(e) - ya) * s;
  if (LineSpan(ra, xa, x, emit) != 0) return 1;
  int64_t i = e;
  if (-i > kFarRows) {
    x += static_cast<double>(-1 - i) * s;
    i = -1;
  }
  for (; i < end && i < height; ++i) {
    if (i >= 0 && LineSpan(i, x, x + s, emit) != 0) return 1;
    x += s;
  }
  const double o = xb + s * (static_cast<double>(end) - yb);
  return LineSpan(rb, o, xb, emit);
}

inline bool BitOn(const uint8_t* row, int64_t c, uint8_t polarity) {
  const bool set = (row[c >> 3] >> (7 - (c & 7))) & 1;
  return polarity == 1 ? set : !set;
}

// Runs of on pixels of an unscaled bitmap, only over the page's part of it.
template <typename Emit>
int Bitmap(const PM_BitmapRecord& b, int64_t width, int64_t height, Emit&& emit) {
  if (b.width <= 0 || b.height <= 0 || b.rows == nullptr) return 0;
  const int64_t rowBytes = (static_cast<int64_t>(b.width) + 7) / 8;
  const int64_t r0 = std::max<int64_t>(0, -static_cast<int64_t>(b.y));
  const int64_t r1 = std::min<int64_t>(b.height - 1, height - 1 - static_cast<int64_t>(b.y));
  const int64_t c0 = std::max<int64_t>(0, -static_cast<int64_t>(b.x));
  const int64_t c1 = std::min<int64_t>(b.width - 1, width - 1 - static_cast<int64_t>(b.x));
  for (int64_t r = r0; r <= r1; ++r) {
    const uint8_t* bits = b.rows + r * rowBytes;
    int64_t start = -1;
    for (int64_t c = c0; c <= c1; ++c) {
      const bool on = BitOn(bits, c, b.polarity);
      if (on && start < 0) start = c;
      if (!on && start >= 0) {
        if (emit(b.y + r, b.x + start, b.x + c - 1) != 0) return 1;
        start = -1;
      }
    }
    if (start >= 0 && emit(b.y + r, b.x + start, b.x + b.width - 1) != 0) return 1;
  }
  return 0;
}

// Runs of on destination pixels of an enlarged bitmap, sampled with 16.16
// steps.  The caller has checked the sizes (enlargement only, rows present).
template <typename Emit>
int ScaledBitmap(const PM_ScaledBitmapRecord& b, int64_t width, int64_t height, Emit&& emit) {
  const int64_t xstep = (int64_t{65536} * b.sourceWidth) / b.destinationWidth;
  const int64_t ystep = (int64_t{65536} * b.sourceHeight) / b.destinationHeight;
  const int64_t rowBytes = (static_cast<int64_t>(b.sourceWidth) + 7) / 8;
  const int64_t k0 = std::max<int64_t>(0, -static_cast<int64_t>(b.y));
  const int64_t k1 =
      std::min<int64_t>(b.destinationHeight - 1, height - 1 - static_cast<int64_t>(b.y));
  for (int64_t k = k0; k <= k1; ++k) {
    int64_t src = static_cast<int64_t>(
        static_cast<float>((static_cast<double>(k) + 0.5) * static_cast<double>(ystep) / 65536));
    src = std::min<int64_t>(src, b.sourceHeight - 1);
    const uint8_t* bits = b.rows + src * rowBytes;
    int64_t acc = xstep >> 1;
    int64_t column = 0;
    int64_t start = -1;
    int64_t c = 0;
    for (; c < b.destinationWidth; ++c) {
      if (b.x + c >= width) break;
      const bool on = BitOn(bits, std::min<int64_t>(column, b.sourceWidth - 1), b.polarity);
      if (on && start < 0) start = c;
      if (!on && start >= 0) {
        if (emit(b.y + k, b.x + start, b.x + c - 1) != 0) return 1;
        start = -1;
      }
      acc += xstep;
      if (acc & 0x10000) {
        acc -= 0x10000;
        ++column;
      }
    }
    if (start >= 0 && emit(b.y + k, b.x + start, b.x + b.destinationWidth - 1) != 0) return 1;
  }
  return 0;
}

// Spans of a glyph run; never reads past the run's span total.
template <typename Emit>
int GlyphRun(const PM_GlyphRunRecord& g, Emit&& emit) {
  if (g.rowSpanCounts == nullptr || g.spans == nullptr) return 0;
  int64_t used = 0;
  for (int64_t r = 0; r < g.rowCount; ++r) {
    for (int64_t n = 0; n < g.rowSpanCounts[r]; ++n, ++used) {
      if (used >= g.spanTotal) return 0;
      const int16_t* pair = g.spans + 2 * used;
      if (emit(g.y + r, g.x + pair[0], g.x + pair[1]) != 0) return 1;
    }
  }
  return 0;
}

}  // namespace pm_rules
