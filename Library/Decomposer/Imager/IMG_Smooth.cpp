// The smoothing stage's entry, the screen analysis that decides how hard
// to sharpen, and the edge-keeping pre-filter that removes screen dots
// before the image is doubled.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "Library/Decomposer/Imager/IMG_Smooth.h"
#include "Library/Decomposer/Imager/IMG_SmoothState.h"
#include "rast/sys/IMG_Sys.h"

namespace {

// ---- Analysis ------------------------------------------------------------

bool FlatRun(int a, int b, int c, int d) {
  // All six pairs are compared, so the spread of the four values is at most 15: 100, 110, 115, 108
  // is flat, while 100 beside 116 is not.
  return std::abs(a - b) < 16 && std::abs(a - c) < 16 && std::abs(a - d) < 16 && std::abs(b - c) < 16 &&
         std::abs(b - d) < 16 && std::abs(c - d) < 16;
}

// Tallies pixel-scale alternation in pairs of neighbouring runs. The a counters take pairs where
// both runs are flat, the b counters those where just runA is; 1 counts alternation and 2 counts
// smooth slopes.
struct Probe {
  int a1 = 0, a2 = 0, b1 = 0, b2 = 0;
  void Add(const int (&runA)[4], const int (&runB)[4]) {
    if (!FlatRun(runA[0], runA[1], runA[2], runA[3])) return;
    auto adjacent = [](const int (&r)[4]) {
      return std::abs(r[0] - r[1]) + std::abs(r[1] - r[2]) + std::abs(r[2] - r[3]);
    };
    auto skip = [](const int (&r)[4]) { return 3 * (std::abs(r[0] - r[2]) + std::abs(r[1] - r[3])) / 2; };
    // Neighbour differences are weighed against differences two apart. The run 100, 110, 100, 110
    // adds 30 - 0 = 30, a sign of alternation; the ramp 100, 104, 108, 112 adds 12 - 24 = -12, so
    // two such ramps reach -24 and count as a slope.
    const int i = adjacent(runA) + adjacent(runB) - skip(runA) - skip(runB);
    if (FlatRun(runB[0], runB[1], runB[2], runB[3])) {
      a1 += i >= 21;
      a2 += i <= -21;
    } else {
      b1 += i >= 21;
      b2 += i <= -21;
    }
  }
};

int Order(int a, int b) { return a < b ? -1 : a > b ? 1 : 0; }

// How the texture probe moves the score of an image that looks screened.
float AdjustScore(float s, double x, double y, int colourClass) {
  if (colourClass == 1) {
    if (x > 0.2) {
      if (x <= 0.7 && y <= 0.7) return s;
      return s > 0.5f ? std::min(s + 0.5f, 1.4f) : s;
    }
  } else if (x > 0.2) {
    // The cap can also lower a score: 0.5 becomes 1.3, but 1.6 becomes 1.4.
    if (x + y > 2.0) return std::min(s + 0.8f, 1.4f);
    if ((x > 1 || y > 1.5) && s > 0.4f && s < 1.2f) {
      // The stronger measure sets the raise. With x = 1.2 and y = 0.6 it is 0.7, taking a score of
      // 0.5 to 1.2.
      const double d = y < x ? x - 0.5 : y > 5 * x ? y - 0.5 : y - 1;
      return std::min(static_cast<float>(s + d), 1.4f);
    }
    if ((x <= 0.7 && y <= 0.7) || s <= 0.4f || s >= 1.2f) return s;
    const double d = y < x ? x - 0.5 : y > 5 * x ? y - 0.2 : y - 0.5;
    return std::min(static_cast<float>(s + d), 1.4f);
  }
  // Alternation beside uneven runs without any beside flat ones counts against a screen: 1.2 drops
  // to 0.7, which falls below ProcessImage's middle limit of 1.0.
  if (x < 0.2 && y > 0.7 && s > 0.75f) return s - 0.5f;
  return s;
}

}  // namespace

// Scores how screened the image looks: 0 asks for the pre-filter, 1 is a middling score, and 2 a
// low score or an image that cannot be judged. Early returns leave score unwritten, and a result
// of 0 leaves mode to IMG_Smooth_Prefilter. rowWidth counts pixels, not bytes.
int IMG_Smooth_AnalyseImage(const uint8_t* pixels, int width, int rowWidth, int height, float lowScore,
                            float midScore, float denseScore, uint8_t* mode, uint8_t* denseFlag, float* score,
                            int channels) {
  const int64_t count = int64_t{width} * height;
  if (count >= 1228800) {
    *mode = 1;
    return 2;
  }
  const int c = channels == 3 ? 3 : 1;
  // In a colour image green stands in for brightness, which saves computing a luma for each
  // sample.
  const int g = c == 3 ? 1 : 0;
  const size_t stride = static_cast<size_t>(rowWidth) * c;
  auto at = [&](int row, int col, int ch) { return int{pixels[row * stride + static_cast<size_t>(col) * c + ch]}; };

  // Period probe: a screen shows as a step between two flat pairs that
  // repeats every eight pixels in one phase.
  int64_t bestSum = 0, bestCount = 0;
  bool found = false;
  // dominantPairs starts at 1 so that the later division by it is defined when no green pair was
  // seen.
  double colourful = 0, levelStep = 0, flats = 0, dominant = 0, dominantPairs = 1;
  // Each p tests one of the eight possible column phases on every fourth row; the phase whose
  // signed sum is furthest from zero wins, and the earlier one on a tie.
  for (int p = 0; p < 8; ++p) {
    int64_t sum = 0, flatCount = 0;
    int previous = -1;
    for (int row = 1; height >= 2 && row <= height - 1; row += 4) {
      for (int k = 4 + p; k < width - 12; k += 8) {
        const int a = at(row, k - 2, g), b = at(row, k - 1, g), cc = at(row, k, g), d = at(row, k + 1, g);
        const bool flat = FlatRun(a, b, cc, d);
        if (flat) {
          ++flatCount;
          // The step in the middle minus the mean step inside the two pairs: 100, 100, 110, 110
          // adds 10, while an even ramp adds about 0. Flatness keeps real edges of 16 or more out.
          sum += std::abs(b - cc) - (std::abs(a - b) + std::abs(cc - d)) / 2;
        }
        if (c == 3) {
          const int r = at(row, k, 0), bl = at(row, k, 2);
          colourful += std::abs(cc - r) + std::abs(cc - bl);
          // Green leading both red and blue by more than 10 marks a green-dominant sample; the
          // same test two pixels to the left tells solid green areas from isolated pixels.
          const bool here = r < cc - 10 && bl < cc - 10;
          const bool before = at(row, k - 2, 0) < at(row, k - 2, 1) - 10 && at(row, k - 2, 2) < at(row, k - 2, 1) - 10;
          dominant += here;
          dominantPairs += here && before;
          if (flat) {
            // Compares successive flat samples of one phase, across row ends too, to measure how
            // much the picture's level varies.
            if (previous >= 0) levelStep += std::abs(cc - previous);
            previous = cc;
            ++flats;
          }
        }
      }
    }
    if (std::llabs(sum) > std::llabs(bestSum)) {
      bestSum = sum;
      bestCount = flatCount;
      found = true;
    }
  }
  // A perfectly even image has a zero sum in each phase, so nothing is found and there is no mean
  // to take.
  if (!found || bestCount == 0) return 2;
  int64_t positions;
  if (c == 1) {
    positions = int64_t{(height + 2) / 4} * std::max(0, (width - 8) / 8);
  } else {
    // The factor 8 covers the eight phases. For height 100 and width 200 this is 25 rows x 23
    // samples x 8 = 4600, the divisor for the colour shares below; a grey image uses its count
    // just as a size check.
    positions = int64_t{(height + 2) / 4} * std::max(0, (3 * width - 26) / 24) * 8;
  }
  if (positions <= 0) return 2;

  // The mean step per flat sample in the best phase: a sum of 3000 over 1000 samples scores 3.0.
  float s = static_cast<float>(std::llabs(bestSum)) / static_cast<float>(bestCount);
  int colourClass = 0;
  if (c == 3) {
    const double cn = colourful / positions, vf = flats > 0 ? levelStep / flats : 0,
                 dn = dominant / positions;
    double w;
    // Images with little colour or little level change get a lower weight. With cn = 15 and dn =
    // 0.02 the weight is 0.3, so 3.0 becomes 0.9.
    if (cn < 20 || (cn < 40 && vf < 10))
      w = dn >= 0.05 ? 0.5 : 0.3;
    else if (cn >= 40 && vf < 10)
      w = 0.7;
    else
      w = vf < 15 ? 0.8 : 1.0;
    // A ratio near 1 means green samples mostly come with a green neighbour, so the steps there
    // are discounted further.
    if (dominant / dominantPairs < 1.4) {
      if (dn > 0.2)
        w *= 0.3;
      else if (dn > 0.15 && vf < 10)
        w *= 0.5;
      else if (dn > 0.05 && vf < 10)
        w *= 0.7;
    }
    s = static_cast<float>(s * w);
    // The exact comparison with 1.0 works because that value arises just from the literal above,
    // with no scaling. Class 2 skips the texture probe; class 0 is also what grey images carry.
    colourClass = w < 0.5 ? 2 : w == 1.0 ? 0 : 1;
  }

  const bool probe = c == 1 ? (s > 0.3f && s < 1.7f) : (s > 0.3f && s < 1.7f && colourClass != 2);
  if (probe) {
    // Texture probe: a screen alternates at the pixel scale inside runs
    // that are flat over four pixels.
    Probe t;
    int alternations = 0;
    for (int r = 2; height > 4 && r <= height - 3; r += 4) {
      for (int base = 0;; base += 8) {
        // The furthest column read is base + 9, which both limits keep inside the row.
        if (c == 1 ? (width <= 16 || base > width - 17) : 3 * (base + 6) >= 3 * width - 24) break;
        const int ha[4] = {at(r, base + 6, g), at(r, base + 7, g), at(r, base + 8, g), at(r, base + 9, g)};
        const int hb[4] = {at(r - 1, base + 6, g), at(r - 1, base + 7, g), at(r - 1, base + 8, g),
                           at(r - 1, base + 9, g)};
        // The same test turned by 90 degrees: two neighbouring columns over rows r - 2 to r + 1,
        // hence the loop's start at 2.
        const int va[4] = {at(r - 2, base + 8, g), at(r - 1, base + 8, g), at(r, base + 8, g), at(r + 1, base + 8, g)};
        const int vb[4] = {at(r - 2, base + 7, g), at(r - 1, base + 7, g), at(r, base + 7, g), at(r + 1, base + 7, g)};
        t.Add(ha, hb);
        t.Add(va, vb);
        if (c == 3) {
          // Looks for the order of the channels flipping between neighbouring pixels; it must flip
          // both across and down to count.
          const bool across = Order(at(r, base + 7, 0), at(r, base + 7, 1)) != Order(at(r, base + 8, 0), at(r, base + 8, 1)) ||
                              Order(at(r, base + 7, 2), at(r, base + 7, 1)) != Order(at(r, base + 8, 2), at(r, base + 8, 1));
          const bool down = Order(at(r - 1, base + 8, 0), at(r - 1, base + 8, 1)) != Order(at(r, base + 8, 0), at(r, base + 8, 1));
          alternations += across && down;
        }
      }
    }
    const int64_t n = c == 1 ? int64_t{(height - 4) / 4} * ((width - 8) / 8)
                             : int64_t{(height - 4) / 4} * ((3 * width - 26) / 24);
    if (n <= 0) return 2;
    const double nd = static_cast<double>(n);
    // The product needs both kinds of count: shares of 0.05 and 0.02 give 1000 x 0.001 = 1, but
    // either one alone gives 0.
    double x = 1000 * (t.a1 / nd) * (t.a2 / nd), y = 1000 * (t.b1 / nd) * (t.b2 / nd);
    if (c == 3 && alternations / nd > 0.1) {
      x *= 2;
      y *= 2;
    }
    s = AdjustScore(s, x, y, colourClass);
  }

  *score = s;
  // With ProcessImage's limits 0.5 and 1.0, a score of 0.4 returns 2, 0.7 returns 1 and 1.2 goes
  // on to return 0.
  if (s < midScore) {
    *mode = count <= 19200 ? 2 : 1;
    return s < lowScore ? 2 : 1;
  }
  if (count > 250000 && s > denseScore) *denseFlag = 1;
  return 0;
}

// ---- Pre-filter ----------------------------------------------------------

namespace {

// x, m, y in this order: m is an extremum when the two steps disagree.
int Extremum(int32_t m, int32_t x, int32_t y) { return (x < m) != (m < y) ? 1 : 0; }

// Direction changes walking round four values (and back to the first).
int Turns(int32_t a, int32_t b, int32_t c, int32_t d) {
  // A single edge through the ring gives 2, as in 10, 10, 200, 200; a checkerboard 10, 200, 10,
  // 200 gives 4 and equal values give 0.
  const bool up[4] = {b > a, c > b, d > c, a > d};
  int turns = 0;
  for (int i = 0; i < 4; ++i) turns += up[i] != up[(i + 1) % 4];
  return turns;
}

// Filters the source in place through a window of four luma rows: A and B hold the pair being
// worked on, P the row above and R the row below. Every 2 x 2 cell gives each of its pixels a
// share, and a pixel's new brightness is the mean of its four shares.
struct Prefilter {
  IMG_SmoothState* s;
  int w, h, c;
  int32_t* P;
  int32_t* A;
  int32_t* B;
  int32_t* R;

  int32_t Luma(int row, int col) const {
    const uint8_t* p = s->source + (static_cast<size_t>(row) * w + col) * c;
    // Green counts twice: 100, 200, 60 gives 560 / 4 = 140. WriteRow relies on exactly this
    // weighting to recover green.
    return c == 1 ? p[0] : (p[0] + 2 * p[1] + p[2]) / 4;
  }
  void Load(int32_t* line, int row) const {
    for (int col = 0; col < w; ++col) line[col] = Luma(row, col);
  }

  bool Rippled(int d) const {
    // Compares each cell pixel with the pixels just outside the cell, skipping its partner; two of
    // the eight tests are enough. Dotted uses direct neighbours instead and wants five. Both read
    // columns d - 1 to d + 2.
    int hits = 0;
    for (const int32_t* row : {A, B})
      hits += Extremum(row[d], row[d - 1], row[d + 2]) + Extremum(row[d + 1], row[d - 1], row[d + 2]);
    for (int col = d; col <= d + 1; ++col) hits += Extremum(A[col], P[col], R[col]) + Extremum(B[col], P[col], R[col]);
    return hits >= 2;
  }
  bool Dotted(int d) const {
    int hits = 0;
    for (const int32_t* row : {A, B})
      hits += Extremum(row[d], row[d - 1], row[d + 1]) + Extremum(row[d + 1], row[d], row[d + 2]);
    for (int col = d; col <= d + 1; ++col) hits += Extremum(A[col], P[col], B[col]) + Extremum(B[col], A[col], R[col]);
    return hits >= 5;
  }
  bool CleanEdge(int d) const {
    const int32_t tl = P[d - 1], tr = P[d + 2], br = R[d + 2], bl = R[d - 1];
    // The window's corners must show one rise and one fall, and differ enough: 50, 50, 90, 90 sums
    // to 80 and passes the limit of 59. The cell itself must then show the same simple shape.
    if (Turns(tl, tr, br, bl) != 2) return false;
    if (std::abs(tr - tl) + std::abs(br - tr) + std::abs(bl - br) + std::abs(tl - bl) <= 59) return false;
    return Turns(A[d], A[d + 1], B[d + 1], B[d]) == 2;
  }

  // Least-squares fit of the cell to its quarter sums, stretched apart for
  // strong edges.  Products of sums need 64 bits.
  void EdgeValues(int d, int32_t e, int32_t out[4]) const {
    // Each quarter of the 4 x 4 window holds one cell pixel, so the fit replaces that pixel by
    // what its quarter's sum predicts.
    const int64_t q[4] = {int64_t{P[d - 1]} + P[d] + A[d - 1] + A[d], int64_t{P[d + 1]} + P[d + 2] + A[d + 1] + A[d + 2],
                          int64_t{B[d - 1]} + B[d] + R[d - 1] + R[d], int64_t{B[d + 1]} + B[d + 2] + R[d + 1] + R[d + 2]};
    const int64_t x[4] = {A[d], A[d + 1], B[d], B[d + 1]};
    const int64_t sq = q[0] + q[1] + q[2] + q[3], sx = x[0] + x[1] + x[2] + x[3];
    int64_t v = 4 * (q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]) - sq * sq;
    // Equal quarter sums give no spread, and v is the divisor of the fit.
    if (v <= 0) v = 1;
    const int64_t k = 4 * (x[0] * q[0] + x[1] * q[1] + x[2] * q[2] + x[3] * q[3]) - sq * sx;
    const int64_t numerator = v * sx - sq * k;
    // Rounds down for negative values as well, without shifting one: -5 gives -2.
    const int64_t base = numerator >= 0 ? numerator >> 2 : -((-numerator + 3) >> 2);
    int64_t r[4];
    for (int i = 0; i < 4; ++i) r[i] = (k * q[i] + base) / v;
    if (e > 120) {
      const int64_t lo = *std::min_element(r, r + 4), hi = *std::max_element(r, r + 4);
      // A range of 1 would make f zero and divide by it.
      if (hi - lo > 1) {
        const int64_t f = (hi - lo) * (hi - lo) / 4, m = (lo + hi) / 2;
        // The ends and the middle stay while values between move outward: with 100 and 200 as
        // ends, 160 becomes 179. A value may pass an end (170 becomes 203), so WriteRow clamps.
        for (auto& value : r) value += 2 * (value - m) * (f - (value - m) * (value - m)) / f;
      }
    }
    for (int i = 0; i < 4; ++i) out[i] = static_cast<int32_t>(r[i]);
  }

  // The cell's shares for A[d], A[d+1], B[d], B[d+1].
  void Shares(int d, bool coarse, int32_t out[4]) const {
    out[0] = A[d];
    out[1] = A[d + 1];
    out[2] = B[d];
    out[3] = B[d + 1];
    // At the first and last cell the window would reach outside the row, so the pixels' own values
    // are their shares.
    if (d == 0 || d == w - 2) return;
    const int32_t e = std::abs(A[d] - B[d]) + std::abs(A[d + 1] - B[d + 1]) + std::abs(A[d] - A[d + 1]) +
                      std::abs(B[d] - B[d + 1]);
    // Busy detail above the size-dependent threshold is kept as it is, whichever mode applies.
    const bool texture = e > s->textureThreshold && Rippled(d);
    auto average = [&] {
      const int32_t m = (out[0] + out[1] + out[2] + out[3]) / 4;
      out[0] = out[1] = out[2] = out[3] = m;
    };
    // The gentle mode leaves cells below 35 alone and averages dots just when fine is set. The
    // coarse mode also levels nearly flat cells: 100, 104, 102, 98 has e = 16 and becomes 101
    // throughout.
    if (!coarse) {
      if (e < 35 || texture) return;
      if (e > 100 && CleanEdge(d)) return EdgeValues(d, e, out);
      if (s->fine != 0 && Dotted(d)) average();
      return;
    }
    if (texture) return;
    if (e < 25) return average();
    if (e > 100 && CleanEdge(d)) return EdgeValues(d, e, out);
    if (Dotted(d)) average();
  }

  void WriteRow(int row, const int32_t* sums) const {
    uint8_t* p = s->source + static_cast<size_t>(row) * w * c;
    for (int col = 0; col < w; ++col, p += c) {
      if (c == 1) {
        const int32_t v = sums[col];
        p[0] = static_cast<uint8_t>(std::clamp(v >= 0 ? v >> 2 : -((-v + 3) >> 2), 0, 255));
        continue;
      }
      // Colour differences keep their even part, as the split bytes hold
      // them with one bit less.
      const int32_t d2 = 2 * ((p[2] - p[1] + 256) / 2) - 256, d0 = 2 * ((p[0] - p[1] + 256) / 2) - 256;
      // The inverse of Luma: for 100, 200, 60 the differences are -100 and -140, and a sum of 560
      // gives (560 + 240) / 4 = 200.
      const int32_t green = (sums[col] - (d0 + d2)) / 4;
      p[0] = static_cast<uint8_t>(std::clamp(green + d0, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(green, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(green + d2, 0, 255));
    }
  }

  void Run() {
    const bool coarse = s->denseFlag != 0;
    int32_t* upper = s->filterSums[0];
    int32_t* lower = s->filterSums[1];
    Load(P, 0);
    Load(A, 1);
    Load(B, 2);
    // Row 1 has no pair above it to contribute, so its own values count twice to make up four
    // shares.
    for (int col = 0; col < w; ++col) upper[col] = 2 * A[col];
    for (int r = 1; r <= h - 3; ++r) {
      Load(R, r + 2);
      std::fill(lower, lower + w, 0);
      for (int d = 0; d <= w - 2; ++d) {
        int32_t share[4];
        Shares(d, coarse, share);
        // Pixels in the edge columns lie in one cell per pair instead of two, so their share is
        // doubled.
        const int times0 = d == 0 ? 2 : 1, times1 = d == w - 2 ? 2 : 1;
        upper[d] += times0 * share[0];
        upper[d + 1] += times1 * share[1];
        lower[d] += times0 * share[2];
        lower[d + 1] += times1 * share[3];
      }
      // Row r is complete once this pair is done. Overwriting it is harmless to later cells, as
      // its luma is already in A. Rows 0 and h - 1 are not rewritten.
      WriteRow(r, upper);
      // The lower sums become the next pair's upper ones, half filled, and the row buffers rotate
      // so that the oldest takes the next load.
      std::swap(upper, lower);
      int32_t* oldest = P;
      P = A;
      A = B;
      B = R;
      R = oldest;
    }
    // The second-last row has only the last pair's shares.
    for (int col = 0; col < w; ++col) upper[col] += 2 * A[col];
    WriteRow(h - 2, upper);
  }
};

}  // namespace

// All or nothing: a failed allocation frees the rows already obtained. This needs the pointers to
// be null on entry, or the cleanup would free rubbish.
int IMG_Smooth_AllocPrefilterRows(IMG_Sys* pool, IMG_SmoothState* s) {
  const size_t bytes = (s->sourceWidth > 0 ? s->sourceWidth : 1) * sizeof(int32_t);
  for (auto*& row : s->filterRows)
    if ((row = static_cast<int32_t*>(IMG_Sys_Alloc(pool, bytes))) == nullptr) goto fail;
  for (auto*& row : s->filterSums)
    if ((row = static_cast<int32_t*>(IMG_Sys_Alloc(pool, bytes))) == nullptr) goto fail;
  return 0;
fail:
  IMG_Smooth_FreePrefilterRows(pool, s);
  return -1;
}

void IMG_Smooth_FreePrefilterRows(IMG_Sys* pool, IMG_SmoothState* s) {
  for (auto*& row : s->filterRows) {
    if (row != nullptr) IMG_Sys_Free(pool, row);
    row = nullptr;
  }
  for (auto*& row : s->filterSums) {
    if (row != nullptr) IMG_Sys_Free(pool, row);
    row = nullptr;
  }
}

int IMG_Smooth_Prefilter(IMG_SmoothRequest* request) {
  auto* s = static_cast<IMG_SmoothState*>(request->state);
  const int w = s->sourceWidth, h = s->sourceHeight;
  // The window code needs a few rows and columns; images this small skip it and take mode 2.
  if (w <= 160 || h <= 10) {
    s->mode = 2;
    return 0;
  }
  const int64_t count = int64_t{w} * h;
  s->mode = count <= 19200 ? 2 : count <= 76800 ? 1 : 0;
  // Larger images tolerate more texture: 640 x 480 gives 86 + 38 = 124.
  s->textureThreshold = static_cast<int32_t>(count / 3545 + 38);
  s->fine = s->score > 1.2f ? 1 : 0;
  Prefilter f{s, w, h, s->channels, s->filterRows[0], s->filterRows[1], s->filterRows[2], s->filterRows[3]};
  f.Run();
  return 0;
}

// ---- Entry ---------------------------------------------------------------

namespace {

// Frees what the state points to before the state itself, then clears the pointer so that a second
// call does nothing.
void Release(IMG_SmoothRequest* request) {
  auto* s = static_cast<IMG_SmoothState*>(request->state);
  if (s == nullptr) return;
  IMG_Smooth_FreePrefilterRows(request->pool, s);
  IMG_Smooth_FreeBuffers(request->pool, s);
  IMG_Sys_Free(request->pool, s);
  request->state = nullptr;
}

}  // namespace

void IMG_Smooth_Abandon(IMG_SmoothRequest* request) {
  if (request != nullptr) Release(request);
}

// Must come before ProcessImage: it creates the state and all its buffers, sized for this request.
// If setup fails after the state exists, the state is released again.
int IMG_Smooth_PrepareScaling(IMG_SmoothRequest* request) {
  if (request == nullptr || request->pool == nullptr) return -1;
  struct Orientation {
    int32_t code;
    bool lastRow, lastColumn;
    int8_t columnStep, rowStep;  // 1: +c, 2: +s, negative: back
    bool swap;
  };
  static const Orientation kOrientations[] = {
      {0, false, false, 1, 2, false},  {9, true, false, -2, 1, true},   {18, true, true, -1, -2, false},
      {27, false, true, 2, -1, true},  {100, false, true, -1, 2, false}, {109, false, false, 2, 1, true},
      {118, true, false, 1, -2, false}, {127, true, true, -2, -1, true},
  };
  const auto* o = std::find_if(std::begin(kOrientations), std::end(kOrientations),
                               [&](const auto& e) { return e.code == request->orientation; });
  if (o == std::end(kOrientations)) return -1;
  auto* s = static_cast<IMG_SmoothState*>(IMG_Sys_Alloc(request->pool, sizeof(IMG_SmoothState)));
  if (s == nullptr) return -1;
  *s = IMG_SmoothState{};
  request->state = s;
  const int c = request->grey != 0 ? 1 : 3;
  const int w = request->width, h = request->height;
  const int32_t rowSize = c * w;
  s->channels = static_cast<uint16_t>(c);
  s->sourceWidth = request->width;
  s->sourceHeight = request->height;
  // Quarter turns exchange the sides. Code 9 on a 4 x 3 grey image gives width 3, height 4,
  // firstPixel 8, columnStep -4 and rowStep 1.
  s->width = o->swap ? request->height : request->width;
  s->height = o->swap ? request->width : request->height;
  s->rowBytes = static_cast<uint16_t>(c * s->width);
  // Tests the full product, since the 16-bit rowBytes above may already have been cut; this
  // refuses the request before that value is used.
  if (int64_t{c} * s->width > 65535) {
    Release(request);
    return -1;
  }
  auto step = [&](int8_t code) { return (code < 0 ? -1 : 1) * (std::abs(code) == 1 ? c : rowSize); };
  s->columnStep = step(o->columnStep);
  s->rowStep = step(o->rowStep);
  s->firstPixel = (o->lastRow && h > 0 ? (h - 1) * rowSize : 0) + (o->lastColumn && w > 0 ? (w - 1) * c : 0);
  s->reorient = request->orientation != 0 ? 1 : 0;
  if (IMG_Smooth_AllocPrefilterRows(request->pool, s) != 0 || IMG_Smooth_AllocBuffers(request->pool, s) != 0) {
    Release(request);
    return -1;
  }
  return 0;
}

// Runs copy, analysis, optional pre-filter, doubling and delivery in that order. It releases the
// state on each path that found one, so another image needs a new PrepareScaling.
int IMG_Smooth_ProcessImage(IMG_SmoothRequest* request) {
  if (request == nullptr) return -1;
  auto* s = static_cast<IMG_SmoothState*>(request->state);
  if (s == nullptr) return -1;
  // An image without pixels or without area leaves nothing to double.
  if (request->pixels == nullptr || request->width == 0 || request->height == 0 || request->outWidth == 0 ||
      request->outHeight == 0) {
    Release(request);
    return 0;
  }
  // Exactly one destination may be set, and a file also needs the work buffer.
  const bool toBuffer = request->outBuffer != nullptr && request->outFile == nullptr;
  const bool toFile = request->outBuffer == nullptr && request->outFile != nullptr && request->workBuffer != nullptr;
  const int c = s->channels;
  const size_t packed = static_cast<size_t>(s->rowBytes) * 2;
  // The doubled image must be exactly what the caller expects to receive,
  // and the caller's rows must hold a whole source row.
  if ((!toBuffer && !toFile) || request->outWidth != 2 * s->width || request->outHeight != 2 * s->height ||
      request->outRowBytes < packed || request->rowBytes < c * request->width) {
    Release(request);
    return -1;
  }
  s->outRowBytes = request->outRowBytes;
  // Copying row by row drops the caller's padding, because the pre-filter indexes packed rows, and
  // lets it overwrite pixels without touching the caller's.
  const size_t sourceRow = static_cast<size_t>(c) * request->width;
  for (int y = 0; y < request->height; ++y)
    std::memcpy(s->source + y * sourceRow, request->pixels + size_t{request->rowBytes} * y, sourceRow);
  s->output = s->doubled;

  const int64_t count = int64_t{request->width} * request->height;
  const int result = IMG_Smooth_AnalyseImage(s->source, request->width, request->width, request->height, 0.5f, 1.0f,
                                             count <= 250000 ? 5.0f : 1.5f, &s->mode, &s->denseFlag, &s->score, c);
  // Has to precede the doubling, as it changes the source pixels and sets the mode.
  if (result == 0) IMG_Smooth_Prefilter(request);
  if (IMG_Smooth_Enlarge(s, nullptr, result) != 0) {
    Release(request);
    return -1;
  }
  int rc = 0;
  if (toBuffer) {
    for (int y = 0; y < request->outHeight; ++y)
      std::memcpy(request->outBuffer + size_t{request->outRowBytes} * y, s->output + packed * y, packed);
  } else if (request->outRowBytes == packed) {
    // The call's result is compared with the row count, so a short write becomes an error.
    if (IMG_Sys_WriteFile(request->pool, s->output, packed, request->outHeight, request->outFile) !=
        request->outHeight)
      rc = -1;
  } else {
    // Padded rows go out one at a time through the transfer's row buffer.
    for (int y = 0; y < request->outHeight && rc == 0; ++y) {
      // The work buffer must hold outRowBytes bytes; the tail is zeroed so that no old contents
      // reach the file.
      std::memcpy(request->workBuffer, s->output + packed * y, packed);
      std::memset(request->workBuffer + packed, 0, request->outRowBytes - packed);
      if (IMG_Sys_WriteFile(request->pool, request->workBuffer, request->outRowBytes, 1, request->outFile) != 1)
        rc = -1;
    }
  }
  Release(request);
  return rc;
}
