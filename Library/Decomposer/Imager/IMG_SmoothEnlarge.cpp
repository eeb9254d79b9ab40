// Doubling of the oriented source: pixel doubling for images of few
// levels, otherwise a sharpened linear doubling whose edge cells are
// re-rendered as 4x4 blocks interpolated along the edge.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "Library/Decomposer/Imager/IMG_Resample.h"
#include "Library/Decomposer/Imager/IMG_SmoothState.h"
#include "rast/sys/IMG_Sys.h"

namespace {

// Doubles an 8-bit image held in IMG_SmoothState. IMG_Smooth_Enlarge brings the source into output
// orientation if asked, then takes nearest doubling when IMG_Smooth_CountLevels returns 0 and
// Enlarge2x otherwise. Enlarge2x fills the output by linear doubling of a sharpened copy; Doubler
// then moves down the unsharpened pixels, adds a weighted 4x4 block for each edge cell and
// overwrites just the output pixels those blocks covered. Blocks come from one table, indexed by a
// code of brightness pattern and edge direction. The buffers must be allocated and s->output set
// before IMG_Smooth_Enlarge runs.
constexpr int32_t kNotComputed = INT32_MIN;

// Rounds down like an arithmetic shift, without relying on how the
// compiler shifts negative numbers.
int32_t FloorShift10(int64_t v) {
  // Adding 1023 first makes negative values round down: -1 gives -((1 + 1023) >> 10) = -1, where a
  // division would give 0.
  return static_cast<int32_t>(v >= 0 ? v >> 10 : -((-v + 1023) >> 10));
}

uint8_t Clamp255(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// ---- Blocks -------------------------------------------------------------
// A block gives each of the 16 output pixels O(r, c) weights over the 16
// neighbourhood pixels N(r, c); every output's weights add up to 50 and
// every corner output takes 32 of its own cell pixel.
struct Block {
  int8_t w[16][16];
};
struct Term {
  int8_t at;  // neighbourhood index 4 r + c, written rc in the tables
  int8_t weight;
};
// 21 becomes 2 * 4 + 1 = 9. Entries of row 0 show just their column, so 3 means row 0, column 3.
constexpr int8_t N(int rc) { return static_cast<int8_t>((rc / 10) * 4 + rc % 10); }

Block FromTerms(const Term (&terms)[16][6]) {
  Block b{};
  // Table rows with fewer than six terms end in zero-initialised ones, which the weight test
  // skips.
  for (int o = 0; o < 16; ++o)
    for (const Term& t : terms[o])
      if (t.weight != 0) b.w[o][t.at] = static_cast<int8_t>(b.w[o][t.at] + t.weight);
  return b;
}

// Left and right swapped, in both the output and the neighbourhood: the
// direction class m becomes 8 - m.
Block Mirror(const Block& s) {
  Block b{};
  for (int o = 0; o < 16; ++o)
    for (int i = 0; i < 16; ++i)
      b.w[(o / 4) * 4 + 3 - o % 4][(i / 4) * 4 + 3 - i % 4] = s.w[o][i];
  return b;
}

// The halfway direction between two blocks: weights averaged, the odd
// halves rounded so that each output keeps 50.  Corners stay at 32 of
// their own pixel because both blocks give them 32.
Block Between(const Block& a, const Block& b) {
  Block r{};
  for (int o = 0; o < 16; ++o) {
    int sum = 0;
    for (int i = 0; i < 16; ++i) {
      const int total = a.w[o][i] + b.w[o][i];
      r.w[o][i] = static_cast<int8_t>(total >= 0 ? total / 2 : -((-total + 1) / 2));
      sum += r.w[o][i];
    }
    // The totals add up to 100, so an even number of them is odd, and raising half of those
    // restores 50, lowest index first. For output 5 of axis and rising the halves are 24, 11, 13
    // and 1, together 49; N(2, 1), whose total was 27, goes from 13 to 14.
    for (int i = 0; i < 16 && sum < 50; ++i)
      if (((a.w[o][i] + b.w[o][i]) & 1) != 0) {
        ++r.w[o][i];
        ++sum;
      }
  }
  return r;
}

#define T(rc, w) Term{N(rc), w}
// Direction 0 and 8: interpolation down the columns.
constexpr Term kAxis[16][6] = {
    {T(11, 32), T(0, 10), T(10, 8)}, {T(11, 32), T(1, 10), T(12, 8)},
    {T(12, 32), T(2, 10), T(11, 8)}, {T(12, 32), T(3, 10), T(13, 8)},
    {T(11, 28), T(21, 12), T(10, 7), T(20, 3)}, {T(11, 28), T(21, 12), T(12, 7), T(22, 3)},
    {T(12, 28), T(22, 12), T(11, 7), T(21, 3)}, {T(12, 28), T(22, 12), T(13, 7), T(23, 3)},
    {T(21, 28), T(11, 12), T(20, 7), T(10, 3)}, {T(21, 28), T(11, 12), T(22, 7), T(12, 3)},
    {T(22, 28), T(12, 12), T(21, 7), T(11, 3)}, {T(22, 28), T(12, 12), T(23, 7), T(13, 3)},
    {T(21, 32), T(30, 10), T(20, 8)}, {T(21, 32), T(31, 10), T(22, 8)},
    {T(22, 32), T(32, 10), T(21, 8)}, {T(22, 32), T(33, 10), T(23, 8)},
};
// Direction 4: along the rows.
constexpr Term kAcross[16][6] = {
    {T(11, 32), T(0, 10), T(1, 8)}, {T(11, 28), T(12, 12), T(1, 7), T(2, 3)},
    {T(12, 28), T(11, 12), T(2, 7), T(1, 3)}, {T(12, 32), T(3, 10), T(2, 8)},
    {T(11, 32), T(10, 10), T(21, 8)}, {T(11, 28), T(12, 12), T(21, 7), T(22, 3)},
    {T(12, 28), T(11, 12), T(22, 7), T(21, 3)}, {T(12, 32), T(13, 10), T(22, 8)},
    {T(21, 32), T(20, 10), T(11, 8)}, {T(21, 28), T(22, 12), T(11, 7), T(12, 3)},
    {T(22, 28), T(21, 12), T(12, 7), T(11, 3)}, {T(22, 32), T(23, 10), T(12, 8)},
    {T(21, 32), T(30, 10), T(31, 8)}, {T(21, 28), T(22, 12), T(31, 7), T(32, 3)},
    {T(22, 28), T(21, 12), T(32, 7), T(31, 3)}, {T(22, 32), T(33, 10), T(32, 8)},
};
// Direction 2, one corner apart: along the rising diagonal.
constexpr Term kRising[16][6] = {
    {T(11, 32), T(0, 10), T(10, 8)}, {T(11, 28), T(1, 10), T(12, 6), T(21, 6)},
    {T(12, 22), T(11, 12), T(2, 10), T(21, 6)}, {T(12, 32), T(3, 18)},
    {T(11, 28), T(12, 6), T(20, 6), T(21, 6), T(10, 4)}, {T(11, 20), T(12, 15), T(21, 15)},
    {T(12, 26), T(21, 12), T(11, 6), T(22, 6)}, {T(12, 28), T(22, 12), T(13, 6), T(3, 4)},
    {T(21, 22), T(11, 12), T(12, 6), T(20, 6), T(30, 4)}, {T(21, 26), T(12, 12), T(11, 6), T(22, 6)},
    {T(22, 20), T(12, 15), T(21, 15)}, {T(22, 28), T(12, 12), T(13, 6), T(23, 4)},
    {T(21, 32), T(30, 18)}, {T(21, 28), T(22, 12), T(31, 10)},
    {T(22, 28), T(21, 12), T(32, 10)}, {T(22, 32), T(33, 10), T(23, 8)},
};
// Direction 5 with the lower-left pixel apart: the only block that pulls
// away from the pixel across the edge (negative weights).
constexpr Term kSteepCorner[16][6] = {
    {T(11, 32), T(0, 18)}, {T(11, 28), T(12, 12), T(1, 10)},
    {T(12, 28), T(11, 12), T(2, 10)}, {T(12, 32), T(3, 10), T(13, 8)},
    {T(11, 40), T(22, 12), T(10, 6), T(0, 4), T(12, -12)}, {T(11, 35), T(22, 15)},
    {T(12, 20), T(11, 15), T(22, 15)}, {T(12, 28), T(22, 12), T(23, 6), T(13, 4)},
    {T(11, 24), T(21, 16), T(22, 12), T(10, 6), T(20, 4), T(12, -12)},
    {T(11, 21), T(21, 20), T(22, 15), T(12, -6)},
    {T(22, 23), T(21, 12), T(11, 9), T(12, 6)}, {T(22, 28), T(12, 12), T(23, 6), T(33, 4)},
    {T(21, 32), T(30, 10), T(20, 8)}, {T(21, 40), T(31, 10)},
    {T(21, 24), T(22, 16), T(32, 10)}, {T(22, 32), T(33, 18)},
};
#undef T

// Every class code's block.  Direction classes 0, 4 and 8 and the two
// diagonals 2 and 6 have one block for every pattern (the falling diagonal
// is the rising one mirrored); the odd directions lie halfway between their
// two neighbours (1 between 0 and 2, 3 between 2 and 4, 5 between 4 and 6,
// 7 between 6 and 8), except the steep corner codes 85 (direction 5,
// lower-left pixel apart) and its mirror 35 (direction 3, lower-right
// apart), which keep their own sharper blocks.  Code 15 and the weak edges
// take the flat block: each quarter copies its cell pixel.
struct BlockTable {
  Block blocks[256];
  BlockTable() {
    const Block axis = FromTerms(kAxis), across = FromTerms(kAcross);
    const Block rising = FromTerms(kRising), falling = Mirror(rising);
    const Block steep = FromTerms(kSteepCorner);
    const Block byDirection[9] = {axis,   Between(axis, rising), rising,
                                  Between(rising, across), across, Between(across, falling),
                                  falling, Between(falling, axis), axis};
    Block flat{};
    for (int o = 0; o < 16; ++o) {
      const int r = o / 4, c = o % 4;
      flat.w[o][(r < 2 ? 1 : 2) * 4 + (c < 2 ? 1 : 2)] = 50;
    }
    for (int code = 0; code < 256; ++code) {
      const int m = code & 15;
      blocks[code] = m <= 8 ? byDirection[m] : flat;
    }
    // These have to follow the loop, which has just given both codes the plain block of their
    // direction: 85 is 5 * 16 + 5 and 35 is 2 * 16 + 3.
    blocks[85] = steep;
    blocks[35] = Mirror(steep);
    blocks[15] = flat;
  }
};

const BlockTable& Blocks() {
  static const BlockTable table;
  return table;
}

// ---- Cells ---------------------------------------------------------------

struct Cell {
  // Top minus bottom, left minus right, and rising diagonal minus falling one; each lies within
  // -510 to 510.
  int32_t v, h, d;
};

// The 2x2 cell with top-left pixel (y, x), on the channel at `offset`.
Cell CellAt(const IMG_SmoothState* s, int y, int x, int offset) {
  const int c = s->channels;
  const uint8_t* top = s->pixels + static_cast<size_t>(y) * s->rowBytes + x * c + offset;
  const uint8_t* bottom = top + s->rowBytes;
  const int32_t tl = top[0], tr = top[c], bl = bottom[0], br = bottom[c];
  return Cell{tl + tr - bl - br, tl + bl - tr - br, tr + bl - tl - br};
}

// Fixed limits for neighbouring cells, independent of the threshold in RowPass. The test on d
// catches cells where the other two cancel: 100, 0, 0, 100 gives v = h = 0 but d = -200.
bool Strong(const Cell& cell) { return std::abs(cell.v) + std::abs(cell.h) >= 100 || std::abs(cell.d) >= 50; }

int32_t Angle(int32_t v, int32_t h) { return IMG_Kernel_GradientAngle(v, h); }

// The direction class of an edge cell from its own angle and those of the
// strong cells beside it.
int DirectionClass(const IMG_SmoothState* s, int y, int x, int offset, int32_t a) {
  const int sector = (a + 0x800) >> 12;
  const Cell above = CellAt(s, y - 1, x, offset), below = CellAt(s, y + 1, x, offset);
  const Cell left = CellAt(s, y, x - 1, offset), right = CellAt(s, y, x + 1, offset);
  auto average = [](int32_t own, const Cell* const* cells, int count, bool turned) {
    int32_t sum = own, n = 1;
    for (int i = 0; i < count; ++i) {
      // A neighbour joins the average only if it is strong and its angle is less than two sector
      // widths from the cell's own, so a crossing edge does not bend the result. The cell itself
      // counts, so n is at least 1.
      if (!Strong(*cells[i])) continue;
      const int32_t other = turned ? Angle(cells[i]->h, cells[i]->v) : Angle(cells[i]->v, -cells[i]->h);
      if (std::abs(own - other) < 0x2000) {
        sum += other;
        ++n;
      }
    }
    return sum / n;
  };
  auto nearAxis = [](int32_t avg) {
    // Narrows class 4 to 0x400 on either side of 0x4000, half of what plain rounding gives: 0x3BFF
    // becomes 3 and 0x4401 becomes 5, though both would round to 4.
    const int32_t t = avg - 0x4000;
    return t < -0x400 ? avg >> 12 : t <= 0x400 ? (avg + 0x800) >> 12 : (avg + 0x1000) >> 12;
  };
  const Cell* all[4] = {&above, &left, &right, &below};
  // An edge along the rows continues into the cells at its left and right, so only those are
  // averaged; the cells above and below lie off it.
  if (sector == 4) {
    const Cell* sides[2] = {&left, &right};
    return nearAxis(average(a, sides, 2, false));
  }
  if (sector == 0 || sector == 8) {
    const Cell* ends[2] = {&above, &below};
    // Angles near 0 and near 0x8000 mean nearly the same direction but are far apart as numbers,
    // so they cannot be averaged directly. The quarter turn brings both near 0x4000: 0x8000 +
    // 0xC000, masked, is 0x4000. The neighbours are turned alike by the swapped arguments in
    // average.
    const int32_t own = (a + (sector == 0 ? 0x4000 : 0xC000)) & 0xFFFF;
    const int m = nearAxis(average(own, ends, 2, true)) - 4;
    // -1 lies just short of direction 0, which is class 7. An upright edge from sector 8 may come
    // back as 0, which has the same block.
    return m < 0 ? m + 8 : m;
  }
  if (sector == 1 || sector == 7) {
    const int32_t own = (a + (sector == 1 ? 0x4000 : 0xC000)) & 0xFFFF;
    int32_t t = average(own, all, 4, true) - 0x4000;
    // Undoes the turn: 0x7000 was turned to 0x3000, which less 0x4000 is -0x1000, and adding
    // 0x8000 gives 0x7000 again, class 7.
    if (t < 0) t += 0x8000;
    return (t + 0x800) >> 12;
  }
  return (average(a, all, 4, false) + 0x800) >> 12;
}

// Complementary bit sets share a table entry, so a dark pixel among bright ones and the reverse
// get the same pattern. 200, 200, 40, 200 has mean 160 and bits 13, hence pattern 5; with m = 5
// that is code 85.
int PatternCode(int32_t tl, int32_t tr, int32_t bl, int32_t br, int m) {
  const int32_t mean = (tl + tr + bl + br) >> 2;
  const int bits = (tl >= mean ? 8 : 0) | (tr >= mean ? 4 : 0) | (bl >= mean ? 2 : 0) | (br >= mean ? 1 : 0);
  static const int8_t kPattern[16] = {0, 2, 5, 4, 6, 1, 3, 0, 0, 3, 1, 6, 4, 5, 2, -1};
  // All four bits are set only when the values lie within 3 of each other, so there is no edge to
  // follow.
  if (kPattern[bits] < 0) return 15;
  return kPattern[bits] * 16 + m;
}

// Works on a moving window: for the current y, sharpRows hold source rows y - 1 to y + 2,
// accumulators hold output rows 2y to 2y + 3, and coverage counts the blocks on source rows y and
// y + 1. Run moves all three on by one source row per pass, and they must stay in step.
struct Doubler {
  IMG_SmoothState* s;
  int w, h, c;
  int32_t k;

  // Sharpened value of source byte (row, byte) for a row of the window.
  int32_t Sharp(int y, int row, int byteIndex, int32_t weight) {
    int32_t* line = s->sharpRows[row - (y - 1)];
    // Overlapping blocks ask for the same byte repeatedly, so it is computed once. The marker
    // cannot be a real result: at a weight of -306 values stay between about -305 and 560.
    if (line[byteIndex] == kNotComputed) {
      const uint8_t* p = s->pixels + static_cast<size_t>(row) * s->rowBytes + byteIndex;
      const int32_t v = p[0];
      const int32_t lap = p[-s->rowBytes] + p[s->rowBytes] + p[-c] + p[c] - 4 * v;
      // A negative weight sharpens: 100 among four neighbours of 90 has lap = -40 and at -306
      // gives (12240 + 102400) >> 10 = 111. The value is not clamped here; overshoot enters the
      // block sums and is cut in CompleteRows.
      line[byteIndex] = FloorShift10(int64_t{lap} * weight + 1024 * int64_t{v});
    }
    return line[byteIndex];
  }

  // N(1, 1) of the block is source pixel (y, x). Neighbouring cells share source pixels, so up to
  // four blocks add to the same output pixel; coverage counts them so that CompleteRows can
  // average.
  void AddBlock(int y, int x, int code, int32_t weight) {
    const Block& block = Blocks().blocks[code];
    for (int ch = 0; ch < c; ++ch) {
      int32_t n[16];
      for (int i = 0; i < 16; ++i) n[i] = Sharp(y, y - 1 + i / 4, (x - 1 + i % 4) * c + ch, weight);
      for (int o = 0; o < 16; ++o) {
        int64_t sum = 0;
        for (int i = 0; i < 16; ++i) sum += int64_t{block.w[o][i]} * n[i];
        s->accumulators[o / 4][(2 * x + o % 4) * c + ch] += static_cast<int32_t>(sum);
      }
    }
    for (int j = x; j <= x + 1; ++j) {
      ++s->coverage[0][j];
      ++s->coverage[1][j];
    }
  }

  bool Quiet(int y, int x) {
    for (int r = y; r <= y + 1; ++r)
      for (int col = x; col <= x + 1; ++col) {
        const uint8_t* p = s->pixels + static_cast<size_t>(r) * s->rowBytes + col * c;
        // One-sided: the third channel may exceed the first by at most 5 but may lie below it by
        // any amount.
        if (int{p[2]} - int{p[0]} > 5) return false;
      }
    // The cell itself is left out because a weak edge may have a d of 50 or more, which Strong
    // would reject.
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc)
        if ((dr != 0 || dc != 0) && Strong(CellAt(s, y + dr, x + dc, 1))) return false;
    return true;
  }

  void RowPass(int y, int32_t threshold, bool weakEdges) {
    // With three channels the middle one alone decides where edges lie and how they run; AddBlock
    // applies that one code to every channel.
    const int offset = c == 3 ? 1 : 0;
    // A block needs columns x - 1 to x + 2 and Sharp looks one further on each side, so x = w - 4
    // reaches the last column, w - 1. Images narrower than 6 get no blocks.
    for (int x = 2; x <= w - 4; ++x) {
      const Cell cell = CellAt(s, y, x, offset);
      const int32_t vh = std::abs(cell.v) + std::abs(cell.h), d = std::abs(cell.d);
      if (vh >= threshold || d >= threshold / 2) {
        const int32_t a = Angle(cell.v, -cell.h);
        const int m = DirectionClass(s, y, x, offset, a);
        const uint8_t* top = s->pixels + static_cast<size_t>(y) * s->rowBytes + x * c + offset;
        const uint8_t* bottom = top + s->rowBytes;
        AddBlock(y, x, PatternCode(top[0], top[c], bottom[0], bottom[c], m), k);
      } else if (weakEdges && ((vh >= 25 && vh <= 34) || (d >= 50 && d <= 69)) && Quiet(y, x)) {
        AddBlock(y, x, 15, -204);
      }
    }
  }

  void CompleteRows(int y) {
    const int outBytes = 2 * w * c;
    // Blocks reach columns 2 to w - 3. Pixels without a block keep the linear doubling already in
    // the output.
    for (int j = 2; j <= w - 3; ++j) {
      const int n = s->coverage[0][j];
      if (n == 0) continue;
      for (int rr = 0; rr < 2; ++rr) {
        uint8_t* out = s->output + static_cast<size_t>(2 * y + rr) * outBytes;
        // Each block added 50 times a pixel value, so n blocks are divided by 50 n: values of 100
        // and 110 give 10500 / 100 = 105.
        for (int b = 2 * j * c; b < (2 * j + 2) * c; ++b)
          out[b] = Clamp255(s->accumulators[rr][b] / (50 * n));
      }
    }
  }

  void Run(int result) {
    const int rowInts = w * c, accInts = 2 * w * c;
    for (int i = 0; i < 4; ++i) std::fill(s->sharpRows[i], s->sharpRows[i] + rowInts, kNotComputed);
    for (int i = 0; i < 4; ++i) std::fill(s->accumulators[i], s->accumulators[i] + accInts, 0);
    std::memset(s->coverage[0], 0, static_cast<size_t>(w));
    std::memset(s->coverage[1], 0, static_cast<size_t>(w));
    const bool weak = c == 3 && result == 0;
    for (int y = 2; y <= h - 4; ++y) {
      // coverage[0] counts the pair being completed: what the previous
      // pass gave its lower rows, plus this pass.
      std::swap(s->coverage[0], s->coverage[1]);
      std::memset(s->coverage[1], 0, static_cast<size_t>(w));
      RowPass(y, threshold, weak);
      // Source row y - 1 drops out. The other three lines keep their cached values for the next
      // pass, and the freed one is marked uncomputed for row y + 3.
      int32_t* oldest = s->sharpRows[0];
      for (int i = 0; i < 3; ++i) s->sharpRows[i] = s->sharpRows[i + 1];
      std::fill(oldest, oldest + rowInts, kNotComputed);
      s->sharpRows[3] = oldest;
      CompleteRows(y);
      // Only after CompleteRows may the upper pair be cleared and reused at the bottom. The lower
      // pair moves up with this pass's share, to which the next pass adds its own.
      int32_t* upper0 = s->accumulators[0];
      int32_t* upper1 = s->accumulators[1];
      std::fill(upper0, upper0 + accInts, 0);
      std::fill(upper1, upper1 + accInts, 0);
      s->accumulators[0] = s->accumulators[2];
      s->accumulators[1] = s->accumulators[3];
      s->accumulators[2] = upper0;
      s->accumulators[3] = upper1;
    }
  }

  // Must be set before Run; at 0 every cell would count as an edge.
  int32_t threshold = 0;
};

int Resample(IMG_SmoothState* s, const uint8_t* pixels, bool linear) {
  IMG_ResampleImage image{s->channels, s->width, s->height, s->rowBytes, pixels, s->output,
                          s->scratch[0], s->scratch[1]};
  // The doubled sizes are passed as 16-bit values, so width and height must not exceed 32767.
  const auto w2 = static_cast<uint16_t>(2 * s->width), h2 = static_cast<uint16_t>(2 * s->height);
  return linear ? IMG_Kernel_ResampleLinear(&image, w2, h2) : IMG_Kernel_ResampleNearest(&image, w2, h2);
}

int Enlarge2x(IMG_SmoothState* s, float strength, int32_t threshold, int result) {
  const int w = s->width, h = s->height, c = s->channels;
  if (w < 4 || h < 4) return Resample(s, s->pixels, true);
  // The conversion truncates toward zero: strength 2.2 gives -306.7 and so -306, 2.0 gives -255.5
  // and so -255. Strengths above 1 yield the negative weight that sharpens.
  const auto k = static_cast<int32_t>(256.0f - 256.0f * strength + 0.5f);
  const int32_t pre = s->mode == 2 ? -154 : result == 0 ? -154 : result == 1 ? -205 : result == 2 ? -614 : -256;
  const int rb = s->rowBytes;
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = s->pixels + static_cast<size_t>(y) * rb;
    uint8_t* out = s->sharpened + static_cast<size_t>(y) * rb;
    // Border pixels lack a neighbour on one side and are copied. Finding the last pixel at rb - c,
    // like the size of s->sharpened, requires rows of exactly w * c bytes.
    if (y == 0 || y == h - 1) {
      std::memcpy(out, in, static_cast<size_t>(rb));
      continue;
    }
    std::memcpy(out, in, static_cast<size_t>(c));
    std::memcpy(out + rb - c, in + rb - c, static_cast<size_t>(c));
    for (int b = c; b < rb - c; ++b) {
      const int32_t v = in[b];
      const int32_t lap = in[b - rb] + in[b + rb] + in[b - c] + in[b + c] - 4 * v;
      out[b] = Clamp255(FloorShift10(int64_t{pre} * lap + 1024 * int64_t{v}));
    }
  }
  // Has to come before Doubler, which replaces only part of the output. Doubler reads s->pixels
  // rather than this copy, so edge pixels are not sharpened twice.
  if (Resample(s, s->sharpened, true) != 0) return -1;
  Doubler d{s, w, h, c, k};
  d.threshold = threshold;
  d.Run(result);
  return 0;
}

}  // namespace

int IMG_Smooth_BlockWeight(int classCode, int row, int column, int index) {
  if (classCode < 0 || classCode > 255 || row < 0 || row > 3 || column < 0 || column > 3 || index < 0 ||
      index > 15)
    return 0;
  return Blocks().blocks[classCode].w[row * 4 + column][index];
}

// Run swaps pointers within their arrays but keeps each exactly once, so this walk still reaches
// every buffer. Nulling them means a second call frees nothing twice.
int IMG_Smooth_FreeBuffers(IMG_Sys* pool, IMG_SmoothState* s) {
  auto release = [pool](auto*& p) {
    if (p != nullptr) IMG_Sys_Free(pool, p);
    p = nullptr;
  };
  for (auto*& p : s->scratch) release(p);
  for (auto*& p : s->sharpRows) release(p);
  for (auto*& p : s->accumulators) release(p);
  for (auto*& p : s->coverage) release(p);
  release(s->sharpened);
  release(s->reoriented);
  release(s->doubled);
  release(s->source);
  return 0;
}

int IMG_Smooth_AllocBuffers(IMG_Sys* pool, IMG_SmoothState* s) {
  const size_t w = s->width, h = s->height, c = s->channels;
  // Rounds 2 w c + 16 up to a multiple of 16: width 100 with three channels needs 616 and gets
  // 624.
  const size_t scratch = (2 * w * c + 16 + 15) / 16 * 16;
  bool ok = true;
  auto take = [&](auto*& p, size_t bytes) {
    using T = std::remove_reference_t<decltype(*p)>;
    p = static_cast<T*>(IMG_Sys_Alloc(pool, bytes > 0 ? bytes : 1));
    if (p == nullptr) ok = false;
  };
  for (auto*& p : s->scratch) take(p, scratch);
  for (auto*& p : s->sharpRows) take(p, w * c * sizeof(int32_t));
  for (auto*& p : s->accumulators) take(p, 2 * w * c * sizeof(int32_t));
  for (auto*& p : s->coverage) take(p, w);
  take(s->sharpened, w * h * c);
  // When this is not taken the pointer keeps its old value, so it must be null on entry for
  // IMG_Smooth_FreeBuffers to skip it.
  if (s->reorient != 0) take(s->reoriented, w * h * c);
  take(s->doubled, 4 * w * h * c);
  take(s->source, w * h * c);
  // take carries on after a failure, so by now each requested pointer is either allocated or null
  // and one cleanup call handles them all.
  if (!ok) {
    IMG_Smooth_FreeBuffers(pool, s);
    return -1;
  }
  for (auto* p : s->accumulators) std::memset(p, 0, 2 * w * c * sizeof(int32_t));
  for (auto* p : s->coverage) std::memset(p, 0, w);
  return 0;
}

// Writes tightly packed rows of the oriented size; the orientation lies wholly in the start offset
// and the two steps. For a one-channel source 4 bytes wide, columnStep 4 and rowStep 1 walk down
// the source columns and so transpose it.
int IMG_Smooth_Reorient(IMG_SmoothState* s) {
  if (s->channels != 1 && s->channels != 3) return -1;
  const int c = s->channels;
  uint8_t* out = s->reoriented;
  for (int y = 0; y < s->height; ++y) {
    const uint8_t* p = s->source + s->firstPixel + static_cast<ptrdiff_t>(y) * s->rowStep;
    for (int x = 0; x < s->width; ++x, p += s->columnStep)
      for (int ch = 0; ch < c; ++ch) *out++ = p[ch];
  }
  return 0;
}

// Samples the first row and returns -1 as soon as a channel shows a 17th distinct value, otherwise
// 0, which makes IMG_Smooth_Enlarge choose pixel doubling.
int IMG_Smooth_CountLevels(const IMG_SmoothState* s) {
  const int c = s->channels;
  if (c == 3 && s->width < 4) return 0;
  uint8_t seen[3][16];
  int count[3] = {0, 0, 0};
  const int pixels = c == 1 ? s->width : s->width / 3;
  for (int x = 0; x < pixels; ++x)
    for (int ch = 0; ch < c; ++ch) {
      const uint8_t v = s->pixels[x * c + ch];
      if (std::find(seen[ch], seen[ch] + count[ch], v) != seen[ch] + count[ch]) continue;
      if (count[ch] == 16) return -1;
      seen[ch][count[ch]++] = v;
    }
  return 0;
}

int IMG_Smooth_Enlarge(IMG_SmoothState* s, void*, int result) {
  if (s->reorient != 0) {
    if (IMG_Smooth_Reorient(s) != 0) return -1;
    s->pixels = s->reoriented;
  } else {
    s->pixels = s->source;
  }
  if (IMG_Smooth_CountLevels(s) == 0) return Resample(s, s->pixels, false);
  static const struct {
    float strength;
    int32_t threshold;
  } kByMode[3] = {{2.2f, 130}, {2.2f, 100}, {2.0f, 90}};
  // Modes above 2 use the first entry. result does not affect this choice; it sets the
  // presharpening weight and whether weak edges are treated.
  const auto& m = kByMode[s->mode <= 2 ? s->mode : 0];
  return Enlarge2x(s, m.strength, m.threshold, result);
}
