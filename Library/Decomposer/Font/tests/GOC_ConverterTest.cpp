// The converter against an independent reference: the winding number of the
// outline at every pixel centre, computed from a fine polyline of the
// outline, not from the converter's crossing records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "Library/Decomposer/Font/GOC_Converter.h"

namespace {

struct Pt {
  double x, y;
  uint8_t type;  // 1 on the curve, 0 control
};
using Contour = std::vector<Pt>;

struct Converter {
  GOC_MemoryContext* mem = GOC_MemoryContext_CreateHeap();
  GOC_Context* ctx = GOC_Context_Create(mem);
  ~Converter() {
    GOC_Context_Destroy(ctx);
    GOC_MemoryContext_Destroy(mem);
  }
};

struct Glyph {
  uint32_t error = 0;
  int width = 0, rows = 0;
  double originX = 0, originY = 0;
  std::vector<uint8_t> bits;  // one byte per pixel: 1-bit value, or grey level
  std::vector<uint8_t> block;
  bool Get(int r, int c) const { return bits[static_cast<size_t>(r) * width + c] != 0; }
};

Glyph Convert(Converter& cv, const std::vector<Contour>& contours, uint32_t flags, int mode = 1,
              uint16_t embolden = 0, int res = 600) {
  Glyph g;
  uint32_t n = 0;
  for (auto& c : contours) n += static_cast<uint32_t>(c.size());
  GOC_PointList* list = GOC_PointList_Create(cv.mem, n + 1);
  GOC_ResultRecord result{};
  result.word0 = 0x11111111;
  result.minX = result.minY = 1e30;
  result.maxX = result.maxY = -1e30;
  uint8_t number = 0;
  for (auto& c : contours) {
    for (auto& p : c) {
      GOC_Point q{};
      q.x = static_cast<float>(p.x);
      q.y = static_cast<float>(p.y);
      q.type = p.type;
      q.contour = number;
      EXPECT_EQ(GOC_PointList_Append(list, q), 0);
      result.minX = std::min(result.minX, static_cast<double>(q.x));
      result.minY = std::min(result.minY, static_cast<double>(q.y));
      result.maxX = std::max(result.maxX, static_cast<double>(q.x));
      result.maxY = std::max(result.maxY, static_cast<double>(q.y));
    }
    ++number;
  }
  if (n == 0) result.minX = result.minY = result.maxX = result.maxY = 0;
  GOC_Rasteriser* r = GOC_Rasteriser_Create(cv.mem, mode, res, res);
  EXPECT_EQ(GOC_Rasteriser_Prepare(r, flags, cv.ctx, nullptr), 0u);
  GOC_Rasteriser_SetEmbolden(r, embolden);
  g.error = GOC_Rasteriser_Convert(r, &result, list);
  g.originX = std::floor(result.minX);
  g.originY = std::floor(result.minY);
  if (g.error == 0) {
    EXPECT_EQ(result.kind, GOC_ResultOwnsBlock);
    EXPECT_EQ(std::memcmp(result.block, &result, 8), 0);
    g.block.assign(result.block, result.block + result.size);
    const bool spans = mode >= 3;
    GOC_BlockView v = GOC_ReadBlock(result.block, spans);
    g.width = v.width;
    g.rows = v.rows;
    EXPECT_EQ(result.width, v.width);
    EXPECT_EQ(result.rows, v.rows);
    g.bits.assign(static_cast<size_t>(g.width) * g.rows, 0);
    if (!spans) {
      for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.width; ++x)
          g.bits[y * g.width + x] =
              v.bitsPerPixel == 8 ? v.pixels[y * v.bytesPerRow + x]
                                  : (v.pixels[y * v.bytesPerRow + x / 8] >> (7 - x % 8)) & 1;
    } else {
      const bool grey = v.bitsPerPixel == 8;
      if (v.rows != 0) {
        EXPECT_EQ(result.size, 2u * v.rows + (grey ? 6u : 4u) * v.spanTotal + 110u);
      }
      const uint8_t* s = v.spans;
      int total = 0;
      for (int y = 0; y < v.spanRows; ++y) {
        const int count = GOC_ReadU16(v.rowCounts + 2 * y);
        for (int k = 0; k < count; ++k, ++total) {
          const int level = grey ? GOC_ReadU16(s) : 1;
          if (grey) s += 2;
          const int x0 = GOC_ReadU16(s), x1 = GOC_ReadU16(s + 2);
          s += 4;
          EXPECT_LE(x0, x1);
          EXPECT_LT(x1, g.width);
          for (int x = x0; x <= x1; ++x) g.bits[y * g.width + x] = static_cast<uint8_t>(level);
        }
      }
      EXPECT_EQ(total, v.spanTotal);
    }
    GOC_Free(cv.mem, result.block);
  }
  GOC_Rasteriser_Destroy(r);
  GOC_PointList_Destroy(list);
  return g;
}

// A fine polyline of the outline, from the curve equations.
std::vector<std::vector<std::pair<double, double>>> Polylines(const std::vector<Contour>& given) {
  // The converter sees the points as floats.
  std::vector<Contour> contours = given;
  for (Contour& c : contours)
    for (Pt& p : c) {
      p.x = static_cast<float>(p.x);
      p.y = static_cast<float>(p.y);
    }
  std::vector<std::vector<std::pair<double, double>>> out;
  for (const Contour& c : contours) {
    std::vector<std::pair<double, double>> line;
    // Start on an on-curve point (the tests' contours always have one first).
    const size_t n = c.size();
    line.push_back({c[0].x, c[0].y});
    size_t k = 1;
    while (k <= n) {
      const Pt& a = c[k % n];
      if (a.type == 1) {
        line.push_back({a.x, a.y});
        ++k;
        continue;
      }
      const Pt p0{line.back().first, line.back().second, 1};
      if (c[(k + 1) % n].type == 1) {
        const Pt& e = c[(k + 1) % n];
        for (int s = 1; s <= 200; ++s) {
          const double t = s / 200.0, u = 1 - t;
          line.push_back({u * u * p0.x + 2 * u * t * a.x + t * t * e.x, u * u * p0.y + 2 * u * t * a.y + t * t * e.y});
        }
        k += 2;
      } else {
        const Pt& b = c[(k + 1) % n];
        const Pt& e = c[(k + 2) % n];
        for (int s = 1; s <= 200; ++s) {
          const double t = s / 200.0, u = 1 - t;
          line.push_back({u * u * u * p0.x + 3 * u * u * t * a.x + 3 * u * t * t * b.x + t * t * t * e.x,
                          u * u * u * p0.y + 3 * u * u * t * a.y + 3 * u * t * t * b.y + t * t * t * e.y});
        }
        k += 3;
      }
    }
    out.push_back(line);
  }
  return out;
}

int Winding(const std::vector<std::vector<std::pair<double, double>>>& lines, double px, double py) {
  int w = 0;
  for (auto& l : lines) {
    for (size_t i = 0; i + 1 < l.size(); ++i) {
      const double x0 = l[i].first, y0 = l[i].second, x1 = l[i + 1].first, y1 = l[i + 1].second;
      if ((y0 <= py) == (y1 <= py)) continue;
      const double x = x0 + (py - y0) * (x1 - x0) / (y1 - y0);
      if (x < px) w += y1 > y0 ? 1 : -1;
    }
  }
  return w;
}

double DistanceToOutline(const std::vector<std::vector<std::pair<double, double>>>& lines, double px, double py) {
  double best = 1e30;
  for (auto& l : lines) {
    for (size_t i = 0; i + 1 < l.size(); ++i) {
      const double ax = l[i].first, ay = l[i].second, bx = l[i + 1].first, by = l[i + 1].second;
      const double dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
      double t = len > 0 ? ((px - ax) * dx + (py - ay) * dy) / len : 0;
      t = std::max(0.0, std::min(1.0, t));
      best = std::min(best, std::hypot(ax + t * dx - px, ay + t * dy - py));
    }
  }
  return best;
}

Contour Poly(std::initializer_list<std::pair<double, double>> pts) {
  Contour c;
  for (auto& p : pts) c.push_back({p.first, p.second, 1});
  return c;
}

// Pixel-centre sampling of the outline; curves may differ from their
// flattened form only right beside the outline.
void ExpectSampling(const Glyph& g, const std::vector<Contour>& contours, bool evenOdd, double slack) {
  auto lines = Polylines(contours);
  int differ = 0;
  for (int r = 0; r < g.rows; ++r) {
    for (int c = 0; c < g.width; ++c) {
      const double px = g.originX + c + 0.5, py = g.originY + r + 0.5;
      const int w = Winding(lines, px, py);
      const bool in = evenOdd ? (w & 1) != 0 : w != 0;
      if (in != g.Get(r, c)) {
        ++differ;
        EXPECT_LE(DistanceToOutline(lines, px, py), slack) << "pixel " << r << "," << c;
      }
    }
  }
  if (slack == 0) {
    EXPECT_EQ(differ, 0);
  }
}

TEST(GlyphScan, RandomPolygonsMatchPixelCentreSampling) {
  std::mt19937 rng(19);
  std::uniform_real_distribution<double> coord(0.1, 40.0);
  Converter cv;
  for (int trial = 0; trial < 60; ++trial) {
    std::vector<Contour> contours;
    const int nc = 1 + trial % 3;
    for (int k = 0; k < nc; ++k) {
      Contour c;
      const int n = 3 + static_cast<int>(rng() % 8);
      for (int i = 0; i < n; ++i) c.push_back({coord(rng), coord(rng), 1});
      contours.push_back(c);
    }
    for (bool evenOdd : {false, true}) {
      const uint32_t flags = evenOdd ? GOC_FlagEvenOdd : 0;
      Glyph bitmap = Convert(cv, contours, flags, 1);
      ASSERT_EQ(bitmap.error, 0u);
      ExpectSampling(bitmap, contours, evenOdd, 0);
      Glyph spans = Convert(cv, contours, flags, 3);
      ASSERT_EQ(spans.error, 0u);
      EXPECT_EQ(spans.bits, bitmap.bits);
    }
  }
}

TEST(GlyphScan, QuadraticAndCubicOutlinesMatchSamplingBesideTheCurve) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(0.1, 50.0);
  Converter cv;
  for (int trial = 0; trial < 40; ++trial) {
    Contour c;
    for (int piece = 0; piece < 4; ++piece) {
      c.push_back({coord(rng), coord(rng), 1});
      const int controls = (trial + piece) % 3;
      for (int k = 0; k < controls; ++k) c.push_back({coord(rng), coord(rng), 0});
    }
    const std::vector<Contour> contours{c};
    Glyph g = Convert(cv, contours, 0, 1);
    ASSERT_EQ(g.error, 0u);
    // Flattening stops at a deviation of one grid unit.
    ExpectSampling(g, contours, false, 1.0);
    Glyph s = Convert(cv, contours, 0, 4);
    EXPECT_EQ(s.bits, g.bits);
  }
}

TEST(GlyphScan, DropoutControlOnlyAddsPixelsNextToTheOutline) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> coord(0.1, 30.0);
  Converter cv;
  for (int trial = 0; trial < 40; ++trial) {
    Contour c;
    for (int i = 0; i < 5; ++i) c.push_back({coord(rng), coord(rng), 1});
    Glyph plain = Convert(cv, {c}, 0);
    Glyph dropout = Convert(cv, {c}, GOC_FlagDropout);
    auto lines = Polylines({c});
    for (int r = 0; r < plain.rows; ++r) {
      for (int x = 0; x < plain.width; ++x) {
        if (plain.Get(r, x)) {
          EXPECT_TRUE(dropout.Get(r, x));
        }
        if (dropout.Get(r, x) && !plain.Get(r, x)) {
          EXPECT_LE(DistanceToOutline(lines, plain.originX + x + 0.5, plain.originY + r + 0.5), 1.5);
        }
      }
    }
  }
}

struct ThinCase {
  const char* name;
  Contour outline;
  int row, col;
};

TEST(GlyphScan, DropoutControlFillsThinStems) {
  const ThinCase cases[] = {
      // 0.3 pixels wide between column centres: both edges round to one column.
      {"vertical", Poly({{2.1, 1.0}, {2.4, 1.0}, {2.4, 6.0}, {2.1, 6.0}}), 3, 2},
      // 0.3 pixels high between two row centres: no row centre is crossed.
      {"horizontal", Poly({{1.0, 2.6}, {6.0, 2.6}, {6.0, 2.9}, {1.0, 2.9}}), 2, 3},
      // A thin diagonal hairline (only its rows are checked), steeper and flatter than 45 degrees.
      {"steep", Poly({{1.0, 1.0}, {1.25, 1.0}, {4.25, 9.0}, {4.0, 9.0}}), -1, -1},
      {"flat", Poly({{1.0, 1.0}, {9.0, 4.0}, {9.0, 4.2}, {1.0, 1.2}}), -1, -1},
  };
  Converter cv;
  for (const ThinCase& t : cases) {
    SCOPED_TRACE(t.name);
    Glyph plain = Convert(cv, {t.outline}, 0);
    Glyph dropout = Convert(cv, {t.outline}, GOC_FlagDropout);
    ASSERT_EQ(dropout.error, 0u);
    if (t.row >= 0) {
      const int r = t.row - static_cast<int>(dropout.originY), c = t.col - static_cast<int>(dropout.originX);
      EXPECT_FALSE(plain.Get(r, c));
      EXPECT_TRUE(dropout.Get(r, c));
    }
    // Every row the stem passes through keeps some pixel.
    if (std::string(t.name) != "horizontal") {
      int emptyRows = 0;
      for (int y = 1 - static_cast<int>(dropout.originY); y < 4 - static_cast<int>(dropout.originY); ++y) {
        bool any = false;
        for (int x = 0; x < dropout.width; ++x) any = any || dropout.Get(y, x);
        emptyRows += any ? 0 : 1;
      }
      EXPECT_EQ(emptyRows, 0);
    }
  }
}

TEST(GlyphScan, SquareRowsAndGlyphGeometry) {
  Converter cv;
  Glyph g = Convert(cv, {Poly({{0, 0}, {4, 0}, {4, 4}, {0, 4}})}, 0, 3);
  ASSERT_EQ(g.error, 0u);
  // Bounds 0..4 grow by 2: a 6 x 6 raster whose rows 0..3 hold [0, 3].
  EXPECT_EQ(g.width, 6);
  EXPECT_EQ(g.rows, 6);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) EXPECT_EQ(g.Get(r, c), r < 4 && c < 4) << r << "," << c;

  Glyph box = Convert(cv, {Poly({{10.2, 5.7}, {14.0, 5.7}, {14.0, 20.0}, {10.2, 20.0}})}, 0, 1);
  EXPECT_EQ(box.originX, 10);
  EXPECT_EQ(box.originY, 5);
  EXPECT_EQ(box.width, 6);
  EXPECT_EQ(box.rows, 17);
  // Width 6 packs into one byte per row: 17 x 1 + 111.
  EXPECT_EQ(box.block.size(), 128u);
}

TEST(GlyphScan, EmptyAndDegenerateGlyphs) {
  Converter cv;
  Glyph empty = Convert(cv, {}, 0x1156);
  ASSERT_EQ(empty.error, 0u);
  ASSERT_EQ(empty.block.size(), GOC_EmptyBlockSize);
  EXPECT_EQ(empty.width, 0);
  EXPECT_EQ(empty.rows, 0);
  EXPECT_EQ(empty.block[103], 1);
  Glyph emptySpans = Convert(cv, {}, 0x1E56, 3);
  EXPECT_EQ(emptySpans.block[100], 8);

  // A contour of two points draws nothing, beside one that does.
  Glyph two = Convert(cv, {Poly({{1, 1}, {8, 8}}), Poly({{0, 0}, {2, 0}, {2, 2}, {0, 2}})}, 0);
  ASSERT_EQ(two.error, 0u);
  int set = 0;
  for (uint8_t b : two.bits) set += b;
  EXPECT_EQ(set, 4);
}

TEST(GlyphScan, RefusedInputsAndMissingObjects) {
  Converter cv;
  GOC_Rasteriser* r = GOC_Rasteriser_Create(cv.mem, 1, 600, 600);
  EXPECT_EQ(GOC_Rasteriser_Create(cv.mem, 5, 600, 600), nullptr);
  EXPECT_EQ(GOC_Rasteriser_Prepare(r, 0, nullptr, nullptr), GOC_ErrNoContext);
  ASSERT_EQ(GOC_Rasteriser_Prepare(r, 0, cv.ctx, nullptr), 0u);
  GOC_ResultRecord result{};
  result.width = 77;
  EXPECT_EQ(GOC_Rasteriser_Convert(r, &result, nullptr), GOC_ErrNoPointList);
  EXPECT_EQ(result.width, 77);
  EXPECT_EQ(result.block, nullptr);

  GOC_PointList* list = GOC_PointList_Create(cv.mem, 3);
  GOC_Point p{};
  p.type = 1;
  for (int k = 0; k < 3; ++k) {
    p.x = static_cast<float>(k);
    p.y = static_cast<float>(k * k);
    EXPECT_EQ(GOC_PointList_Append(list, p), 0);
  }
  EXPECT_EQ(GOC_PointList_Append(list, p), 1);  // past the capacity
  const double bad[] = {NAN, INFINITY, 1e12, -1e12};
  for (double v : bad) {
    result = GOC_ResultRecord{};
    result.maxX = 4;
    result.maxY = v;
    EXPECT_EQ(GOC_Rasteriser_Convert(r, &result, list), GOC_ErrScan) << v;
    EXPECT_EQ(result.block, nullptr);
  }
  // Bounds larger than any glyph raster.
  result = GOC_ResultRecord{};
  result.maxX = 70000;
  result.maxY = 4;
  EXPECT_EQ(GOC_Rasteriser_Convert(r, &result, list), GOC_ErrScan);

  // A thinning pen (both offsets negative) is refused.
  GOC_ParamBlock params{};
  EXPECT_EQ(GOC_Rasteriser_Prepare(r, GOC_FlagThicken, cv.ctx, &params), 0u);
  GOC_Rasteriser_SetEmbolden(r, static_cast<uint16_t>(-6));
  result = GOC_ResultRecord{};
  result.maxX = result.maxY = 4;
  EXPECT_EQ(GOC_Rasteriser_Convert(r, &result, list), GOC_ErrScan);
  GOC_Rasteriser_Destroy(r);
  GOC_PointList_Destroy(list);

  GOC_Rasteriser* none = GOC_Rasteriser_Create(cv.mem, 0, 600, 600);
  EXPECT_EQ(GOC_Rasteriser_Prepare(none, 0, cv.ctx, nullptr), 0u);
  result = GOC_ResultRecord{};
  GOC_PointList* empty = GOC_PointList_Create(cv.mem, 1);
  EXPECT_EQ(GOC_Rasteriser_Convert(none, &result, empty), 0u);
  EXPECT_EQ(result.block, nullptr);
  GOC_PointList_Destroy(empty);
  GOC_Rasteriser_Destroy(none);
}

int Columns(const Glyph& g, int row) {
  int n = 0;
  for (int c = 0; c < g.width; ++c) n += g.Get(row, c);
  return n;
}

TEST(GlyphScan, EmboldeningWidensByTheAmount) {
  Converter cv;
  const Contour stem = Poly({{2.2, 2.2}, {8.2, 2.2}, {8.2, 20.2}, {2.2, 20.2}});
  Glyph plain = Convert(cv, {stem}, 0);
  // 3/600 inch at 600 dpi: 3 pixels wider and taller.
  Glyph bold = Convert(cv, {stem}, GOC_FlagThicken, 1, 3, 600);
  ASSERT_EQ(bold.error, 0u);
  EXPECT_EQ(bold.width, plain.width + 3);
  EXPECT_EQ(bold.rows, plain.rows + 3);
  EXPECT_EQ(Columns(plain, 10), 6);
  EXPECT_EQ(Columns(bold, 10), 9);
  int plainRows = 0, boldRows = 0;
  for (int r = 0; r < plain.rows; ++r) plainRows += Columns(plain, r) > 0;
  for (int r = 0; r < bold.rows; ++r) boldRows += Columns(bold, r) > 0;
  EXPECT_EQ(boldRows, plainRows + 3);
  // Every pixel of the plain glyph stays ink (the pen grows the glyph away
  // from the origin), but for the corners, which the round pen rounds off.
  auto corner = [&](int r, int c) {
    int n = 0;
    n += r > 0 && plain.Get(r - 1, c);
    n += r + 1 < plain.rows && plain.Get(r + 1, c);
    n += c > 0 && plain.Get(r, c - 1);
    n += c + 1 < plain.width && plain.Get(r, c + 1);
    return n < 3;
  };
  for (int r = 0; r < plain.rows; ++r)
    for (int c = 0; c < plain.width; ++c)
      if (plain.Get(r, c) && !corner(r, c)) {
        EXPECT_TRUE(bold.Get(r, c)) << r << "," << c;
      }

  // The hollow outline keeps a one-pixel ring and an empty inside.
  Glyph hollow = Convert(cv, {stem}, GOC_FlagOutline, 1, 0, 600);
  ASSERT_EQ(hollow.error, 0u);
  EXPECT_GE(Columns(hollow, 10), 2);
  EXPECT_LE(Columns(hollow, 10), 4);
  EXPECT_FALSE(hollow.Get(10, 5));
}

TEST(GlyphScan, GreyLevelsFromTheFinerGrid) {
  Converter cv;
  // Whole pixels are full ink; a half-covered column is a middle level.
  Glyph g = Convert(cv, {Poly({{1, 1}, {5.5, 1}, {5.5, 5}, {1, 5}})}, 0x200, 1);
  ASSERT_EQ(g.error, 0u);
  EXPECT_EQ(g.bits[0], 255);
  EXPECT_EQ(g.bits[2 * g.width + 2], 255);
  EXPECT_EQ(g.bits[2 * g.width + 4], 85);  // left half of each grid row: 3 + 3
  EXPECT_EQ(g.bits[2 * g.width + 5], 0);
  Glyph runs = Convert(cv, {Poly({{1, 1}, {5.5, 1}, {5.5, 5}, {1, 5}})}, 0x200, 3);
  EXPECT_EQ(runs.bits, g.bits);

  // An upper grid row fully covered, the lower empty, nothing above or
  // below: a half-pixel-high line still prints at full ink.
  Glyph line = Convert(cv, {Poly({{1, 2}, {6, 2}, {6, 2.5}, {1, 2.5}})}, 0x200, 1);
  EXPECT_EQ(line.bits[3], 255);
  EXPECT_EQ(line.bits[line.width + 3], 0);
}

}  // namespace

namespace {

// Rows crossed far more often than the standing pool allows for, and a
// glyph tall enough to get a pool of its own, between ordinary glyphs.
TEST(GlyphScan, BusyRowsAndTallGlyphsGrowTheCrossingPool) {
  Converter cv;
  Contour comb;
  for (int k = 0; k < 120; ++k) {
    comb.push_back({0.31 + k * 0.9, 1.23, 1});
    comb.push_back({0.74 + k * 0.9, 9.81, 1});
  }
  comb.push_back({108.4, 12.1, 1});
  comb.push_back({0.2, 12.3, 1});
  Contour tall = Poly({{1.1, 0.4}, {30.3, 5.2}, {12.7, 300.6}, {2.2, 150.1}});
  Contour small = Poly({{0.4, 0.4}, {7.6, 1.3}, {3.3, 8.8}});
  for (const Contour* c : {&small, &comb, &small, &tall, &small, &comb}) {
    for (bool evenOdd : {false, true}) {
      Glyph g = Convert(cv, {*c}, evenOdd ? GOC_FlagEvenOdd : 0);
      ASSERT_EQ(g.error, 0u);
      ExpectSampling(g, {*c}, evenOdd, 0);
    }
  }
}

}  // namespace

namespace {

// Horizontal bands, whole pixels wide, whose grey level depends on the grid
// rows above and below: a lone half row prints at full ink, a half row
// beside a full neighbour row is lighter.
TEST(GlyphScan, GreyLevelsOfHalfRowsDependOnTheirNeighbours) {
  struct Case {
    double top, bottom;
    int row;
    int level;
  } cases[] = {
      {2.0, 3.0, 0, 255},  // both grid rows
      {2.0, 2.5, 0, 255},  // a lone upper half
      {2.5, 3.0, 0, 255},  // a lone lower half
      {2.0, 3.5, 1, 85},   // upper half under a full pixel row
      {2.5, 3.5, 0, 170},  // lower half above a half row
      {2.5, 3.5, 1, 170},  // upper half below a half row
  };
  Converter cv;
  for (const Case& k : cases) {
    Glyph g = Convert(cv, {Poly({{1, k.top}, {6, k.top}, {6, k.bottom}, {1, k.bottom}})}, 0x200, 1);
    ASSERT_EQ(g.error, 0u);
    EXPECT_EQ(g.bits[k.row * g.width + 1], k.level) << k.top << ".." << k.bottom << " row " << k.row;
  }
}

}  // namespace

namespace {

int InkColumns(const Glyph& g) {
  int lo = g.width, hi = -1;
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.width; ++c)
      if (g.Get(r, c)) {
        lo = std::min(lo, c);
        hi = std::max(hi, c);
      }
  return hi - lo + 1;
}

TEST(GlyphScan, EmboldenedCurvesWidenByTheAmount) {
  Converter cv;
  // A round glyph of quadratic pieces, 20 pixels across.
  const Contour round{{12.3, 2.3, 1}, {22.3, 2.3, 0}, {22.3, 12.3, 1}, {22.3, 22.3, 0},
                      {12.3, 22.3, 1}, {2.3, 22.3, 0}, {2.3, 12.3, 1}, {2.3, 2.3, 0}};
  Glyph plain = Convert(cv, {round}, 0);
  for (uint16_t amount : {2, 4, 8}) {
    // At 300 dpi an amount of 2/600 inch is one pixel.
    Glyph bold = Convert(cv, {round}, GOC_FlagThicken, 1, amount, 300);
    ASSERT_EQ(bold.error, 0u);
    EXPECT_NEAR(InkColumns(bold), InkColumns(plain) + amount / 2, 1) << amount;
  }
  Glyph hollow = Convert(cv, {round}, GOC_FlagOutline, 1, 0, 300);
  ASSERT_EQ(hollow.error, 0u);
  EXPECT_FALSE(hollow.Get(12, 12));  // the inside stays empty
  EXPECT_TRUE(hollow.Get(10, 0) || hollow.Get(10, 1));  // the ring at the left extreme
}

}  // namespace
