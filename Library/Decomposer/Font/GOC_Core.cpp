// Scan conversion of one glyph outline.  Edges are recorded as crossings of
// the grid rows' centre lines; the sorted crossings of each row become
// spans under the chosen fill rule.  Dropout control adds touch records
// that mark the columns an edge sweeps between two row centres, so that
// strokes thinner than a row still leave pixels.
#include "Library/Decomposer/Font/GOC_Core.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kRuleNonZero = 0;
constexpr int kRuleNonZeroDropout = 1;
constexpr int kRuleEvenOdd = 2;
constexpr int kRuleEvenOddDropout = 3;
// Chosen for the thinning pen; GOC_Core_Convert tests for it and returns 1 before any scan work.
constexpr int kRuleNone = 5;

// The order matters: WalkContours applies the pen shift from kStageHollow upwards, so a stage
// without a pen has to be numbered below it.
constexpr int kStagePlain = 0;
constexpr int kStageDropout = 1;
constexpr int kStageHollow = 2;
constexpr int kStageThicken = 3;
constexpr int kStageThin = 4;

// First estimate of the pool: 20 grid rows need 300 records and get 450 with the slack; GrowPool
// then adds seven per row plus 16 whenever the pool is full.
constexpr int32_t kCrossingsPerRow = 15;
constexpr int32_t kCrossingSlack = 150;
constexpr int32_t kCrossingGrowthPerRow = 7;
constexpr int32_t kTemporaryPoolRows = 140;
constexpr int32_t kRowHeadSlack = 10;
// Rasters past this size in either direction are refused before any 16-bit
// size is made from them; the grey grid doubles it and still fits a
// crossing's 16-bit column.
constexpr double kMaxRasterPixels = 16000.0;
constexpr double kMaxCoordinate = 1.0e6;
// Bounds the recursion for curves that stay above the flatness limit; at this depth the piece is
// emitted as two chords regardless.
constexpr int kMaxFlattenDepth = 16;
constexpr double kHalfTurn = 3.1415926535;

}  // namespace

// Working state of one converter. The arrays belong to the core and are kept between conversions,
// so a run of glyphs seldom allocates; the raster points into them and is valid until the next
// conversion or until the core is destroyed.
struct GOC_Core {
  GOC_MemoryContext* mem;
  uint32_t flags;
  // Grid cells per pixel in each direction: 1 for one-bit output, 2 for grey.
  int factor;
  int shift;
  int mask;
  int stage;
  int rule;
  int16_t offsetX;
  int16_t offsetY;
  GOC_ParamBlock params;

  // Stage state, in grid units.
  double curX, curY, startX, startY;
  int16_t edgeWeight;
  // penTx and penTy shift the outline, penHx and penHy are the pen's half extents; all four are in
  // grid units.
  double penTx, penTy, penHx, penHy;
  int16_t outlineWeight, penWeight;

  GOC_Raster raster;
  int32_t gridRows;
  int32_t gridCols;
  // Set when the pool cannot grow. AddRecord then drops further records, and Convert returns 1
  // instead of using a partial row list.
  bool failed;

  GOC_Crossing* pool;
  int32_t poolCap;
  int32_t poolFill;
  GOC_Crossing* standing;  // the standing pool while a temporary one is used
  int32_t standingCap;
  // First record of each row as an index into the pool, -1 for an empty row; records chain through
  // next.
  int32_t* heads;
  int32_t headCap;

  uint16_t* gridCounts;
  uint32_t gridCountCap;
  uint16_t* gridSpans;  // pairs
  // Counts 16-bit elements, whereas gridSpanFill counts pairs, hence the factor of two wherever
  // the two meet.
  uint32_t gridSpanCap;
  uint32_t gridSpanFill;

  uint16_t* outCounts;  // grey: runs per pixel row
  uint32_t outCountCap;
  // Triples of level, first pixel and last pixel, both ends included.
  uint16_t* outRuns;
  uint32_t outRunCap;
  uint8_t* grey;
  uint32_t greyCap;
  uint8_t* cover;
  uint32_t coverCap;

  GOC_Crossing* sortBuf;
  uint32_t sortCap;
};

namespace {

// Makes room for need elements, with half as much again and 16 spare: a need of 100 allocates 166.
// Without keep the old contents are lost. When memory runs out it returns false and leaves the
// array and its capacity as they were.
template <typename T>
bool Reserve(GOC_Core* c, T*& array, uint32_t& cap, std::size_t need, bool keep) {
  if (need <= cap) return true;
  std::size_t n = need + need / 2 + 16;
  T* fresh = static_cast<T*>(GOC_Alloc(c->mem, n * sizeof(T)));
  if (fresh == nullptr) return false;
  if (keep && array != nullptr) std::memcpy(fresh, array, static_cast<std::size_t>(cap) * sizeof(T));
  GOC_Free(c->mem, array);
  array = fresh;
  cap = static_cast<uint32_t>(n);
  return true;
}

int32_t FloorToInt(double v) {
  // Written as a negated comparison so that NaN also takes this branch; the saturation keeps the
  // cast to int32_t in range.
  if (!(v > -1.0e9)) return -1000000000;
  if (v > 1.0e9) return 1000000000;
  return static_cast<int32_t>(std::floor(v));
}

// Halves round up, so an edge at 2.4 starts at column 2 and one at 2.5 at column 3. A span ends
// one column before its closing crossing, so abutting shapes share no pixel.
int32_t RoundColumn(double x) { return FloorToInt(x + 0.5); }

// Enlarges whichever pool is in use; a standing pool set aside by PreparePool is not touched. On
// failure the old pool and its records stay valid.
bool GrowPool(GOC_Core* c) {
  const int64_t grown = static_cast<int64_t>(c->poolCap) + static_cast<int64_t>(c->gridRows) * kCrossingGrowthPerRow + 16;
  if (grown > (1 << 26)) return false;
  auto* fresh = static_cast<GOC_Crossing*>(GOC_Alloc(c->mem, static_cast<std::size_t>(grown) * sizeof(GOC_Crossing)));
  if (fresh == nullptr) return false;
  // Links are pool indices, so moving the records needs no relinking.
  std::memcpy(fresh, c->pool, static_cast<std::size_t>(c->poolFill) * sizeof(GOC_Crossing));
  GOC_Free(c->mem, c->pool);
  c->pool = fresh;
  c->poolCap = static_cast<int32_t>(grown);
  return true;
}

// Stores one record at the head of its row's list, unsorted. A crossing has count 1; a touch
// record has count 0 and winding 0, so it cannot change the fill rule's sums.
void AddRecord(GOC_Core* c, int32_t row, int32_t col, int16_t winding, int16_t touch, int16_t count) {
  if (c->failed) return;
  // Touches just below the grid are folded into the last row, so dropout still works at the bottom
  // edge; real crossings there are dropped.
  if (row == c->gridRows && count == 0) row = c->gridRows - 1;
  if (row < 0 || row >= c->gridRows) return;
  // Crossings left of the grid must be kept at column 0, or the winding of the whole row would be
  // wrong. Those past the right edge can go, because BuildSpans closes an open span there.
  if (col < 0) col = 0;
  if (col > c->gridCols) return;
  if (c->poolFill == c->poolCap && !GrowPool(c)) {
    c->failed = true;
    return;
  }
  GOC_Crossing& k = c->pool[c->poolFill];
  k.x = static_cast<int16_t>(col);
  k.winding = winding;
  k.touch = touch;
  k.count = count;
  k.next = c->heads[row];
  c->heads[row] = c->poolFill++;
}

double XAt(double ux, double uy, double slope, double y) { return ux + (y - uy) * slope; }

// Records a crossing in each row whose centre lies below the edge's upper end and not below its
// lower end. From y 1.2 to 3.7 these are rows 1, 2 and 3. The half-open range makes two edges that
// share a vertex count it once. The winding sign follows the direction of travel.
void AddEdge(GOC_Core* c, double x0, double y0, double x1, double y1, int16_t weight) {
  const bool down = y1 >= y0;
  const int16_t dir = static_cast<int16_t>(down ? weight : -weight);
  const double ux = down ? x0 : x1, uy = down ? y0 : y1;
  const double lx = down ? x1 : x0, ly = down ? y1 : y0;
  int32_t first = FloorToInt(uy + 0.5);
  int32_t end = FloorToInt(ly + 0.5);
  if (first < 0) first = 0;
  if (end > c->gridRows) end = c->gridRows;
  // Horizontal edges and edges between two centres leave here, which also keeps the slope below
  // from dividing by zero.
  if (first >= end) return;
  const int32_t e = RoundColumn(ux), d = RoundColumn(lx);
  const double slope = (lx - ux) / (ly - uy);
  for (int32_t r = first; r < end; ++r) {
    const int32_t col = e == d ? e : RoundColumn(XAt(ux, uy, slope, r + 0.5));
    AddRecord(c, r, col, dir, 0, 1);
  }
}

// Like AddEdge with weight 1, plus pairs of touch records: +1 at the left column of a sweep and -1
// at its right column, whichever way the edge runs. The running sum in BuildSpans is therefore
// raised over the swept columns. From (0,0) to (6,2), row 0 crosses at column 2 and touches 2 to
// 4; row 1 crosses at 5 and touches 5.
void AddEdgeWithTouches(GOC_Core* c, double x0, double y0, double x1, double y1) {
  const bool down = y1 >= y0;
  const int16_t dir = down ? 1 : -1;
  const double ux = down ? x0 : x1, uy = down ? y0 : y1;
  const double lx = down ? x1 : x0, ly = down ? y1 : y0;
  const int32_t i = FloorToInt(uy + 0.5);
  const int32_t end = FloorToInt(ly + 0.5);
  const int32_t e = RoundColumn(ux), d = RoundColumn(lx);
  const int16_t s = e < d ? 1 : -1;
  const int16_t ns = static_cast<int16_t>(-s);
  // Rows outside the grid only matter at its edges; clamping keeps a far
  // point from costing a loop over rows that are dropped anyway.
  const int32_t lo = i < -1 ? -1 : i;
  const int32_t hi = end > c->gridRows + 1 ? c->gridRows + 1 : end;
  if (e == d) {
    for (int32_t r = lo < 0 ? 0 : lo; r < hi; ++r) AddRecord(c, r, e, dir, 0, 1);
    return;
  }
  // No row centre is crossed, so the sweep goes to the row whose centre lies just above. From
  // (2,1.6) to (6,2.3), row 1 gets +1 at column 2 and -1 at column 6.
  if (i >= end) {
    AddRecord(c, i - 1, e, 0, s, 0);
    AddRecord(c, i - 1, d, 0, ns, 0);
    return;
  }
  const double slope = (lx - ux) / (ly - uy);
  auto colAt = [&](int32_t r) { return RoundColumn(XAt(ux, uy, slope, r + 0.5)); };
  int32_t t = colAt(i);
  // The stretch from the edge's start to its first crossing belongs to the row before that
  // crossing.
  if (e != t) {
    AddRecord(c, i - 1, e, 0, s, 0);
    AddRecord(c, i - 1, t, 0, ns, 0);
  }
  // A steep edge moves at most one column per row, so the crossings alone describe it; just its
  // two ends can need touches.
  if (std::fabs(slope) <= 1.0) {
    int32_t v = t;
    for (int32_t r = lo < 0 ? 0 : lo; r < hi; ++r) {
      v = colAt(r);
      AddRecord(c, r, v, dir, 0, 1);
    }
    // Taken again from the unclamped end, since the loop may have stopped earlier at the bottom of
    // the grid.
    v = colAt(end - 1);
    if (v != d) {
      AddRecord(c, end - 1, v, 0, s, 0);
      AddRecord(c, end - 1, d, 0, ns, 0);
    }
    return;
  }
  // A shallow edge sweeps several columns per row: the crossing opens the touch and the next row's
  // column closes it. The last row is closed after the loop at the edge's own end column.
  for (int32_t r = lo; r < hi; ++r) {
    if (r < i) continue;
    t = colAt(r);
    if (r == c->gridRows) {
      AddRecord(c, r, t, 0, s, 0);
    } else {
      AddRecord(c, r, t, dir, s, 1);
    }
    if (r != end - 1) AddRecord(c, r, colAt(r + 1), 0, ns, 0);
  }
  AddRecord(c, end - 1, d, 0, ns, 0);
}

// The pen figure of one straight piece: a band of the pen's width along it
// and a round end at its start, so consecutive pieces join without gaps.
void PenFigure(GOC_Core* c, double qx, double qy, double px, double py) {
  const double dx = px - qx, dy = py - qy;
  const double len = std::sqrt(dx * dx + dy * dy);
  if (!(len > 0.0)) return;
  const int16_t w = c->penWeight;
  // The normal to the piece, scaled separately by the pen's two half extents. It is turned the
  // same way for every piece, so overlapping figures add to each other's winding instead of
  // cancelling.
  const double nx = dy * c->penHx / len, ny = -dx * c->penHy / len;
  AddEdge(c, qx + nx, qy + ny, px + nx, py + ny, w);
  AddEdge(c, px + nx, py + ny, px - nx, py - ny, w);
  AddEdge(c, px - nx, py - ny, qx - nx, qy - ny, w);
  // Round end from q - n around q, on the side away from p, back to q + n.
  const double hx = c->penHx, hy = c->penHy;
  // The larger half extent sets the angular step, giving chords of about one grid unit: with 4 the
  // step is 0.25, which makes 12 points and 13 edges. A hair-thin pen gets a step beyond the half
  // turn and closes with a single chord.
  const bool useY = std::fabs(hy) >= std::fabs(hx);
  const double h = useY ? hy : hx;
  // The angle at which the pen's ellipse passes through q - n, so the arc starts exactly where the
  // band ended.
  double a0 = std::atan2(-ny / hy, -nx / hx);
  // Tries the point a quarter turn ahead; if it lies on the side of p, the arc runs the other way
  // round.
  const double mx = std::cos(a0 + kHalfTurn / 2) * hx, my = std::sin(a0 + kHalfTurn / 2) * hy;
  const double sign = (mx * dx + my * dy) > 0 ? -1.0 : 1.0;
  const double step = 1.0 / std::fabs(h);
  double x = qx - nx, y = qy - ny;
  for (double a = step; a < kHalfTurn; a += step) {
    const double ex = qx + hx * std::cos(a0 + sign * a), ey = qy + hy * std::sin(a0 + sign * a);
    AddEdge(c, x, y, ex, ey, w);
    x = ex;
    y = ey;
  }
  // Ends on q + n itself instead of a computed arc point, so the figure closes and its winding
  // returns to zero.
  AddEdge(c, x, y, qx + nx, qy + ny, w);
}

// One straight piece through the current stage.
void Segment(GOC_Core* c, double x, double y) {
  switch (c->stage) {
    case kStagePlain:
      AddEdge(c, c->curX, c->curY, x, y, c->edgeWeight);
      break;
    case kStageDropout:
      AddEdgeWithTouches(c, c->curX, c->curY, x, y);
      break;
    default:
      // A hollow outline has weight 0 and leaves just the pen figures; a thickened one also fills
      // its interior.
      if (c->outlineWeight != 0) AddEdge(c, c->curX, c->curY, x, y, c->outlineWeight);
      PenFigure(c, c->curX, c->curY, x, y);
      break;
  }
  c->curX = x;
  c->curY = y;
}

// Splits the curve from the current point to (px, py) at its midpoint until the control point is
// less than one grid unit from that midpoint, then emits two chords. From (0,0) with control (4,4)
// to (8,0) the midpoint is (4,2), a distance of 2, so it splits; both halves measure 0.5 and the
// curve becomes four chords.
void FlattenQuadratic(GOC_Core* c, double cx, double cy, double px, double py, int depth) {
  const double ax = (c->curX + cx) / 2, ay = (c->curY + cy) / 2;
  const double bx = (cx + px) / 2, by = (cy + py) / 2;
  const double mx = (ax + bx) / 2, my = (ay + by) / 2;
  const double ddx = cx - mx, ddy = cy - my;
  if (ddx * ddx + ddy * ddy < 1.0 || depth >= kMaxFlattenDepth) {
    Segment(c, mx, my);
    Segment(c, px, py);
    return;
  }
  // The first half must run first: it leaves the current point at (mx, my), which the second half
  // takes as its start.
  FlattenQuadratic(c, ax, ay, mx, my, depth + 1);
  FlattenQuadratic(c, bx, by, px, py, depth + 1);
}

// Cubic counterpart of FlattenQuadratic, built from repeated midpoints. It also starts at the
// current point and depends on its halves being walked in order.
void FlattenCubic(GOC_Core* c, double c1x, double c1y, double c2x, double c2y, double px, double py,
                  int depth) {
  const double ax = (c->curX + c1x) / 2, ay = (c->curY + c1y) / 2;
  const double ex = (c1x + c2x) / 2, ey = (c1y + c2y) / 2;
  const double cx = (c2x + px) / 2, cy = (c2y + py) / 2;
  const double abx = (ax + ex) / 2, aby = (ay + ey) / 2;
  const double bcx = (ex + cx) / 2, bcy = (ey + cy) / 2;
  const double mx = (abx + bcx) / 2, my = (aby + bcy) / 2;
  const double ddx = ex - mx, ddy = ey - my;
  // The midpoint test alone passes an S-shaped piece whose control points
  // lie on either side of the chord, so the second differences of the
  // control polygon must be small as well.
  const double s1x = c->curX - 2 * c1x + c2x, s1y = c->curY - 2 * c1y + c2y;
  const double s2x = c1x - 2 * c2x + px, s2y = c1y - 2 * c2y + py;
  const bool flat = ddx * ddx + ddy * ddy < 1.0 && s1x * s1x + s1y * s1y < 1.0 &&
                    s2x * s2x + s2y * s2y < 1.0;
  if (flat || depth >= kMaxFlattenDepth) {
    Segment(c, mx, my);
    Segment(c, px, py);
    return;
  }
  FlattenCubic(c, ax, ay, abx, aby, mx, my, depth + 1);
  FlattenCubic(c, bcx, bcy, cx, cy, px, py, depth + 1);
}

void MoveTo(GOC_Core* c, double x, double y) {
  c->curX = c->startX = x;
  c->curY = c->startY = y;
}

// Adds the closing edge if one is needed. An open contour would leave its winding unbalanced and
// fill rows up to the right edge. The exact comparison works because Segment stores its end point
// unchanged.
void Close(GOC_Core* c) {
  if (c->curX != c->startX || c->curY != c->startY) Segment(c, c->startX, c->startY);
}

// Splits the points into contours and sends each as straight pieces through Segment. Coordinates
// become grid units: the origin is subtracted, the result is scaled by the factor, and the pen
// shift is added where there is a pen.
void WalkContours(GOC_Core* c, const float* xy, const uint8_t* types, uint32_t count) {
  const double ox = c->raster.originX, oy = c->raster.originY, f = c->factor;
  // The pen reaches half its width to either side, so the outline moves by that half and the left
  // and top overhang stays on the grid. Convert widens the raster by a positive offset to match.
  const double tx = c->stage >= kStageHollow ? c->penTx : 0.0;
  const double ty = c->stage >= kStageHollow ? c->penTy : 0.0;
  auto X = [&](uint32_t k) { return (xy[2 * k] - ox) * f + tx; };
  auto Y = [&](uint32_t k) { return (xy[2 * k + 1] - oy) * f + ty; };
  uint32_t k = 0;
  while (k < count) {
    uint32_t last = k;
    while (last + 1 < count && !(types[last + 1] & GOC_TypeContourStart) && !(types[last] & GOC_TypeLast)) ++last;
    const uint32_t first = k;
    k = last + 1;
    // Fewer than three points enclose no area, so the contour is skipped.
    if (last - first + 1 < 3) continue;
    const bool firstOn = (types[first] & 0xF) == GOC_OnCurve;
    const bool lastOn = (types[last] & 0xF) == GOC_OnCurve;
    uint32_t from = first + 1;
    int pending = 0;
    double px[2] = {0, 0}, py[2] = {0, 0};
    uint32_t stop = last;
    // The walk needs a start on the curve: the first point, else the last one, which then leaves
    // the loop, else the midpoint between the two, with the first point held as a pending control.
    if (firstOn) {
      MoveTo(c, X(first), Y(first));
    } else if (lastOn) {
      MoveTo(c, X(last), Y(last));
      from = first;
      stop = last - 1;
    } else {
      MoveTo(c, (X(first) + X(last)) / 2, (Y(first) + Y(last)) / 2);
      px[0] = X(first);
      py[0] = Y(first);
      pending = 1;
    }
    for (uint32_t j = from; j <= stop && !c->failed; ++j) {
      const uint8_t t = types[j] & 0xF;
      if (t == GOC_Control) {
        // Controls wait until the next point on the curve shows what they form: one makes a
        // quadratic piece, two make a cubic.
        if (pending < 2) {
          px[pending] = X(j);
          py[pending] = Y(j);
          ++pending;
        } else {
          // A third control point: the first two make a cubic piece to
          // their midpoint so no point is lost.
          const double mx = (px[1] + X(j)) / 2, my = (py[1] + Y(j)) / 2;
          FlattenCubic(c, px[0], py[0], px[1], py[1], mx, my, 0);
          px[0] = X(j);
          py[0] = Y(j);
          pending = 1;
        }
      } else if (t == GOC_OnCurve) {
        if (pending == 1) {
          FlattenQuadratic(c, px[0], py[0], X(j), Y(j), 0);
        } else if (pending == 2) {
          FlattenCubic(c, px[0], py[0], px[1], py[1], X(j), Y(j), 0);
        } else {
          Segment(c, X(j), Y(j));
        }
        pending = 0;
      }
    }
    // Controls left at the end belong to the piece that returns to the contour's start.
    if (pending == 1) FlattenQuadratic(c, px[0], py[0], c->startX, c->startY, 0);
    if (pending == 2) FlattenCubic(c, px[0], py[0], px[1], py[1], c->startX, c->startY, 0);
    Close(c);
  }
}

// Sorts one row's records by column, merging equal columns.
uint32_t SortRow(GOC_Core* c, int32_t row) {
  uint32_t n = 0;
  for (int32_t k = c->heads[row]; k >= 0; k = c->pool[k].next) {
    const GOC_Crossing rec = c->pool[k];
    uint32_t j = n;
    while (j > 0 && c->sortBuf[j - 1].x > rec.x) --j;
    if (j > 0 && c->sortBuf[j - 1].x == rec.x) {
      GOC_Crossing& m = c->sortBuf[j - 1];
      m.winding = static_cast<int16_t>(m.winding + rec.winding);
      m.touch = static_cast<int16_t>(m.touch + rec.touch);
      m.count = static_cast<int16_t>(m.count + rec.count);
      continue;
    }
    std::memmove(&c->sortBuf[j + 1], &c->sortBuf[j], (n - j) * sizeof(GOC_Crossing));
    c->sortBuf[j] = rec;
    ++n;
  }
  c->heads[row] = -1;
  return n;
}

// Adds the inclusive span first to last to the row that began at rowStart. Calls must come from
// left to right. A clipped-away span counts as success; false means no memory.
bool EmitSpan(GOC_Core* c, uint32_t rowStart, int32_t first, int32_t last) {
  if (last > c->gridCols - 1) last = c->gridCols - 1;
  if (first > last) return true;
  // Overlapping or adjoining spans are joined: 2 to 4 followed by 5 to 7 becomes 2 to 7. The
  // rowStart test keeps a span from joining one of the previous row.
  if (c->gridSpanFill > rowStart && c->gridSpans[2 * (c->gridSpanFill - 1) + 1] + 1 >= first) {
    uint16_t& prev = c->gridSpans[2 * (c->gridSpanFill - 1) + 1];
    if (last > prev) prev = static_cast<uint16_t>(last);
    return true;
  }
  if (!Reserve(c, c->gridSpans, c->gridSpanCap, 2 * (static_cast<std::size_t>(c->gridSpanFill) + 1), true)) return false;
  c->gridSpans[2 * c->gridSpanFill] = static_cast<uint16_t>(first);
  c->gridSpans[2 * c->gridSpanFill + 1] = static_cast<uint16_t>(last);
  ++c->gridSpanFill;
  return true;
}

// Walks each row's sorted columns with running sums and emits a span wherever the fill rule holds.
// Crossings of +1 at column 2 and -1 at column 6 give the span 2 to 5.
bool BuildSpans(GOC_Core* c) {
  if (!Reserve(c, c->gridCounts, c->gridCountCap, static_cast<std::size_t>(c->gridRows) + 1, false)) return false;
  c->gridSpanFill = 0;
  const bool dropout = c->rule == kRuleNonZeroDropout || c->rule == kRuleEvenOddDropout;
  const bool evenOdd = c->rule == kRuleEvenOdd || c->rule == kRuleEvenOddDropout;
  for (int32_t row = 0; row < c->gridRows; ++row) {
    uint32_t len = 0;
    for (int32_t k = c->heads[row]; k >= 0; k = c->pool[k].next) ++len;
    if (!Reserve(c, c->sortBuf, c->sortCap, len + 1, false)) return false;
    const uint32_t n = SortRow(c, row);
    const uint32_t rowStart = c->gridSpanFill;
    int32_t winding = 0, count = 0, touch = 0;
    bool open = false;
    int32_t start = 0;
    for (uint32_t j = 0; j < n; ++j) {
      const GOC_Crossing& k = c->sortBuf[j];
      winding += k.winding;
      count += k.count;
      touch += k.touch;
      const bool inside = evenOdd ? (count & 1) != 0 : winding != 0;
      // Two edges sweeping the same columns are the two sides of a stroke that slips between row
      // centres, so those columns are filled although no winding marks them.
      const bool state = inside || (dropout && touch >= 2);
      if (!open && state) {
        open = true;
        start = k.x;
      } else if (open && !state) {
        open = false;
        if (!EmitSpan(c, rowStart, start, k.x - 1)) return false;
      } else if (!open && !state && dropout && k.count > 1) {
        // Several crossings cancelled in one column, so the stroke is narrower than a column:
        // sides at 3.6 and 4.2 both round to 4. One pixel is lit, moved inwards if it falls on the
        // right edge.
        const int32_t col = k.x == c->gridCols ? k.x - 1 : k.x;
        if (!EmitSpan(c, rowStart, col, col)) return false;
      }
    }
    // The closing crossing lay past the right edge and was dropped by AddRecord, so the span runs
    // to the last column.
    if (open && !EmitSpan(c, rowStart, start, c->gridCols - 1)) return false;
    c->gridCounts[row] = static_cast<uint16_t>(c->gridSpanFill - rowStart);
  }
  return true;
}

// Grey coverage of one grid row for each pixel, 0 to 5.
void CoverRow(const GOC_Core* c, const uint16_t* spans, uint32_t n, uint8_t* cover) {
  const int32_t w = c->raster.width;
  std::memset(cover, 0, static_cast<std::size_t>(w));
  auto add = [&](int32_t px, int v) {
    if (px < 0 || px >= w) return;
    const int s = cover[px] + v;
    cover[px] = static_cast<uint8_t>(s > 5 ? 5 : s);
  };
  for (uint32_t k = 0; k < n; ++k) {
    const int32_t x0 = spans[2 * k], x1 = spans[2 * k + 1];
    const int32_t i = x0 / 2, j = x1 / 2;
    if (i == j) {
      if (x0 != x1) add(i, 5);
      else add(i, (x0 & 1) == 0 ? 5 : 2);
      continue;
    }
    add(i, (x0 & 1) == 0 ? 5 : 2);
    for (int32_t p = i + 1; p < j; ++p) add(p, 5);
    add(j, (x1 & 1) == 0 ? 3 : 5);
  }
}

// Combines a pixel's upper and lower grid rows, u and l, into a level. a1 and a2 are the rows
// above, nearest first; b1 and b2 those below.
uint8_t GreyLevel(int u, int l, int a1, int a2, int b1, int b2) {
  const int s = u + l;
  switch (s) {
    case 0: return 0;
    case 2: case 3: case 4: case 6: return 85;
    case 7: case 8: return 170;
    case 10: return 255;
    case 5:
      // One full row and one empty one is ambiguous, so the neighbours decide. A lone row becomes
      // 255, a two-row stroke straddling two pixels gives 170 in both, and the overhanging row of
      // a stroke three rows thick gives 85.
      if (a1 == 0 && b1 == 0) return 255;
      if (u + a1 == 10) return a2 == 5 ? 85 : 170;
      if (l + b1 == 10) return b2 == 5 ? 85 : 170;
      return 85;
    default: return 0;
  }
}

// Turns the spans left by BuildSpans into coverage, then levels, then runs, so it must follow a
// successful BuildSpans. The raster's counts and spans then refer to pixel rows and runs, no
// longer to the grid.
bool BuildGrey(GOC_Core* c) {
  const std::size_t w = c->raster.width, rows = c->raster.rows;
  const std::size_t gr = static_cast<std::size_t>(c->gridRows);
  if (!Reserve(c, c->cover, c->coverCap, gr * w + 1, false)) return false;
  if (!Reserve(c, c->grey, c->greyCap, rows * w + 1, false)) return false;
  uint32_t at = 0;
  for (std::size_t g = 0; g < gr; ++g) {
    CoverRow(c, c->gridSpans + 2 * at, c->gridCounts[g], c->cover + g * w);
    at += c->gridCounts[g];
  }
  // Rows outside the grid read as empty, so the first and last pixel rows need no special case.
  auto cov = [&](int64_t g, std::size_t x) -> int {
    return g < 0 || g >= static_cast<int64_t>(gr) ? 0 : c->cover[static_cast<std::size_t>(g) * w + x];
  };
  for (std::size_t r = 0; r < rows; ++r) {
    const int64_t u = static_cast<int64_t>(2 * r);
    for (std::size_t x = 0; x < w; ++x) {
      c->grey[r * w + x] = GreyLevel(cov(u, x), cov(u + 1, x), cov(u - 1, x), cov(u - 2, x),
                                     cov(u + 2, x), cov(u + 3, x));
    }
  }
  // Runs of equal non-zero level.
  if (!Reserve(c, c->outCounts, c->outCountCap, rows + 1, false)) return false;
  uint32_t runs = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    uint16_t inRow = 0;
    const uint8_t* line = c->grey + r * w;
    for (std::size_t x = 0; x < w;) {
      if (line[x] == 0) {
        ++x;
        continue;
      }
      std::size_t e = x;
      while (e + 1 < w && line[e + 1] == line[x]) ++e;
      if (!Reserve(c, c->outRuns, c->outRunCap, 3 * (static_cast<std::size_t>(runs) + 1), true)) return false;
      c->outRuns[3 * runs] = line[x];
      c->outRuns[3 * runs + 1] = static_cast<uint16_t>(x);
      c->outRuns[3 * runs + 2] = static_cast<uint16_t>(e);
      ++runs;
      ++inRow;
      x = e + 1;
    }
    c->outCounts[r] = inRow;
  }
  c->raster.rowCounts = c->outCounts;
  c->raster.spans = c->outRuns;
  c->raster.spanTotal = runs;
  c->raster.grey = c->grey;
  return true;
}

// Readies an empty pool and empty row lists. A pool that is already large enough is reused
// whatever the glyph's height. On failure a temporary pool may already be in place, so the caller
// must still call RestorePool.
bool PreparePool(GOC_Core* c) {
  const int64_t need = static_cast<int64_t>(c->gridRows) * kCrossingsPerRow;
  if (c->poolCap < need) {
    const int64_t n = c->gridRows >= kTemporaryPoolRows ? need : need + kCrossingSlack;
    auto* fresh = static_cast<GOC_Crossing*>(GOC_Alloc(c->mem, static_cast<std::size_t>(n) * sizeof(GOC_Crossing)));
    if (fresh == nullptr) return false;
    if (c->gridRows >= kTemporaryPoolRows) {
      // A large glyph borrows a pool of its own so that the standing pool
      // stays sized for the run of ordinary glyphs.
      c->standing = c->pool;
      c->standingCap = c->poolCap;
    } else {
      GOC_Free(c->mem, c->pool);
    }
    c->pool = fresh;
    c->poolCap = static_cast<int32_t>(n);
  }
  c->poolFill = 0;
  const int32_t heads = c->gridRows + kRowHeadSlack;
  if (c->headCap < heads) {
    auto* fresh = static_cast<int32_t*>(GOC_Alloc(c->mem, static_cast<std::size_t>(heads) * sizeof(int32_t)));
    if (fresh == nullptr) return false;
    GOC_Free(c->mem, c->heads);
    c->heads = fresh;
    c->headCap = heads;
  }
  for (int32_t k = 0; k < c->headCap; ++k) c->heads[k] = -1;
  return true;
}

// Frees a temporary pool and brings back the standing one. If no pool existed beforehand, nothing
// was set aside and the current pool stays as the standing one.
void RestorePool(GOC_Core* c) {
  if (c->standing != nullptr || c->standingCap != 0) {
    GOC_Free(c->mem, c->pool);
    c->pool = c->standing;
    c->poolCap = c->standingCap;
    c->standing = nullptr;
    c->standingCap = 0;
  }
  for (int32_t k = 0; k < c->headCap; ++k) c->heads[k] = -1;
}

}  // namespace

// Zeroed memory means the plain stage and the non-zero rule; with factor and weight set to 1 the
// core is a valid one-bit converter before Configure. Returns null without memory. The memory
// context must outlive the core.
GOC_Core* GOC_Core_Create(GOC_MemoryContext* mem) {
  auto* c = static_cast<GOC_Core*>(GOC_Alloc(mem, sizeof(GOC_Core)));
  if (c == nullptr) return nullptr;
  std::memset(static_cast<void*>(c), 0, sizeof(GOC_Core));
  c->mem = mem;
  c->factor = 1;
  c->edgeWeight = 1;
  return c;
}

void GOC_Core_Destroy(GOC_Core* c) {
  if (c == nullptr) return;
  // Copied out because the core itself is released last, through the same context.
  GOC_MemoryContext* mem = c->mem;
  GOC_Free(mem, c->pool);
  GOC_Free(mem, c->standing);
  GOC_Free(mem, c->heads);
  GOC_Free(mem, c->gridCounts);
  GOC_Free(mem, c->gridSpans);
  GOC_Free(mem, c->outCounts);
  GOC_Free(mem, c->outRuns);
  GOC_Free(mem, c->grey);
  GOC_Free(mem, c->cover);
  GOC_Free(mem, c->sortBuf);
  GOC_Free(mem, c);
}

// Derives grid factor, stage, fill rule and pen from the flags and keeps its own copy of the
// parameters. Returns 1 for a thinning pen, otherwise 0.
int GOC_Core_Configure(GOC_Core* c, uint32_t flags, const GOC_ParamBlock* params) {
  c->flags = flags;
  if (params != nullptr) c->params = *params;
  else std::memset(&c->params, 0, sizeof(c->params));
  const bool grey = (flags & GOC_FlagGrey) != 0;
  c->factor = grey ? 2 : 1;
  c->shift = grey ? 1 : 0;
  c->mask = c->factor - 1;
  const bool dropout = (flags & GOC_FlagDropout) != 0;
  c->stage = dropout ? kStageDropout : kStagePlain;
  c->edgeWeight = 1;
  c->offsetX = c->offsetY = 0;
  const GOC_ParamBlock& p = c->params;
  const uint32_t bold = flags & GOC_FlagEmboldenMask;
  const bool none = p.offsetX == 0 && p.offsetY == 0 && p.furtherX == 0 && p.furtherY == 0;
  // Without a usable pen the dropout and even-odd flags decide. Both pen stages below override
  // them with the non-zero rule, since overlapping pen figures must add up.
  if (none || (bold != GOC_FlagThicken && bold != GOC_FlagOutline)) {
    const bool eo = (flags & GOC_FlagEvenOdd) != 0;
    c->rule = eo ? (dropout ? kRuleEvenOddDropout : kRuleEvenOdd) : (dropout ? kRuleNonZeroDropout : kRuleNonZero);
    return 0;
  }
  const double f = c->factor;
  if (bold == GOC_FlagOutline) {
    c->offsetX = p.furtherX;
    c->offsetY = p.furtherY;
    c->stage = kStageHollow;
    c->rule = kRuleNonZero;
    // Half the pen in grid units: a value of 3 in grey gives 3 * 0.5 * 2 = 3 cells.
    c->penHx = c->penTx = p.furtherX * 0.5 * f;
    c->penHy = c->penTy = p.furtherY * 0.5 * f;
    c->outlineWeight = 0;
    c->penWeight = 1;
  } else {
    c->offsetX = p.offsetX;
    c->offsetY = p.offsetY;
    if (p.offsetX < 0 && p.offsetY < 0) {
      // A thinning pen has no span rule to go with it.
      c->stage = kStageThin;
      c->rule = kRuleNone;
      return 1;
    }
    c->stage = kStageThicken;
    c->rule = kRuleNonZero;
    c->penHx = c->penTx = p.offsetX * 0.5 * f;
    c->penHy = c->penTy = p.offsetY * 0.5 * f;
    // The interior carries ten times the pen's winding, so up to nine overlapping pen figures of
    // opposite sign cannot cancel it to zero.
    c->outlineWeight = 10;
    c->penWeight = 1;
  }
  // A pen of zero width in one direction would divide by zero in its round
  // ends; a hair's width keeps the figure closed and adds no pixels.
  if (c->penHx == 0.0) c->penHx = 1.0e-3;
  if (c->penHy == 0.0) c->penHy = 1.0e-3;
  return 0;
}

// Takes count x, y pairs with their type bytes, and bounds as minX, minY, maxX, maxY. Returns 0
// with the raster filled, or 1 when the input is refused or memory runs out.
int GOC_Core_Convert(GOC_Core* c, const float* xy, const uint8_t* types, uint32_t count,
                     const double bounds[4]) {
  for (int k = 0; k < 4; ++k) {
    if (!std::isfinite(bounds[k]) || std::fabs(bounds[k]) > kMaxCoordinate) return 1;
  }
  if (c->rule == kRuleNone) return 1;
  for (uint32_t k = 0; k < 2 * count; ++k) {
    if (!std::isfinite(xy[k]) || std::fabs(xy[k]) > kMaxCoordinate) return 1;
  }
  // The raster is grown outwards to whole pixels: x from 1.3 to 5.2 gives origin 1 and width 5,
  // and a pen offset of 2 makes it 7.
  const double ox = std::floor(bounds[0]), oy = std::floor(bounds[1]);
  double w = std::ceil(bounds[2]) - ox, h = std::ceil(bounds[3]) - oy;
  if (c->offsetX > 0) w += c->offsetX;
  if (c->offsetY > 0) h += c->offsetY;
  if (w < 0 || h < 0 || w > kMaxRasterPixels || h > kMaxRasterPixels) return 1;
  GOC_Raster& r = c->raster;
  std::memset(&r, 0, sizeof(r));
  r.originX = static_cast<float>(ox);
  r.originY = static_cast<float>(oy);
  r.width = static_cast<uint16_t>(w);
  r.rows = static_cast<uint16_t>(h);
  r.bitsPerPixel = c->factor == 2 ? 8 : 1;
  // One-bit rows are rounded up to whole bytes, so a width of 9 takes 2.
  r.bytesPerRow = static_cast<uint16_t>(c->factor == 2 ? r.width : (r.width + 7) / 8);
  c->gridRows = r.rows * c->factor;
  c->gridCols = r.width * c->factor;
  c->failed = false;
  if (!PreparePool(c)) {
    RestorePool(c);
    return 1;
  }
  WalkContours(c, xy, types, count);
  bool ok = !c->failed && BuildSpans(c);
  // Comes after BuildSpans, which still reads the pool, and before the result is tested, so that a
  // failed conversion also gives back a temporary pool.
  RestorePool(c);
  if (!ok) return 1;
  if (c->factor == 2) {
    if (!BuildGrey(c)) return 1;
  } else {
    // One-bit output needs no further pass: the grid is the pixel raster, and the raster borrows
    // the core's arrays without a copy.
    r.rowCounts = c->gridCounts;
    r.spans = c->gridSpans;
    r.spanTotal = c->gridSpanFill;
  }
  return 0;
}

const GOC_Raster* GOC_Core_Raster(const GOC_Core* c) { return &c->raster; }
