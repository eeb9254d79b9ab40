// The colour object, its preparation against engine resources served by a
// test double, and the per-pixel rules of the conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "Library/Decomposer/Renderer/CST_Object.h"
#include "platform/tests/TestFolder.h"
#include "rast/controller/DCP_Job.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Engine resources by kind and id; a missing entry is a missing buffer.
std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> g_resources;
const void* Served(int32_t kind, int32_t id) {
  auto it = g_resources.find({kind, id});
  return it == g_resources.end() ? nullptr : it->second.data();
}

std::vector<uint8_t> Ramp(int curves, int (*f)(int, int)) {
  std::vector<uint8_t> v(256 * static_cast<size_t>(curves));
  for (int c = 0; c < curves; ++c)
    for (int i = 0; i < 256; ++i) v[256 * c + i] = static_cast<uint8_t>(f(c, i));
  return v;
}

// A 3-D table whose device bytes are linear in the grid position, so that
// tetrahedral interpolation reproduces the plane exactly whichever cell and
// corners it takes: byte n of point (r, g, b) = a_n r + b_n g + c_n b.
constexpr int kPlane[4][3] = {{4, 3, 2}, {1, 5, 3}, {6, 2, 1}, {2, 2, 5}};
std::vector<uint8_t> PlaneTable(int (*curve)(int, int)) {
  std::vector<uint8_t> t(8 + 768 + 4 * 4913);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) t[8 + 256 * c + i] = static_cast<uint8_t>(curve(c, i));
  for (int b = 0; b < 17; ++b)
    for (int g = 0; g < 17; ++g)
      for (int r = 0; r < 17; ++r) {
        uint32_t point = 0;
        for (int n = 0; n < 4; ++n)
          point |= static_cast<uint32_t>(kPlane[n][0] * r + kPlane[n][1] * g + kPlane[n][2] * b)
                   << (24 - 8 * n);
        const size_t at = 776 + 4 * static_cast<size_t>(r + 17 * g + 289 * b);
        for (int k = 0; k < 4; ++k) t[at + k] = static_cast<uint8_t>(point >> (8 * k));
      }
  return t;
}
// What the plane gives for curve outputs (b', g', r'): 255 stands for grid 16.
int PlaneByte(int n, int b, int g, int r) {
  auto pos = [](int v) { return v == 255 ? 256 : v; };
  return (kPlane[n][0] * pos(r) + kPlane[n][1] * pos(g) + kPlane[n][2] * pos(b)) >> 4;
}

int Identity(int, int i) { return i; }

struct Colour {
  std::vector<uint64_t> area = std::vector<uint64_t>(400000 / 8);
  ES_Sys* sys = nullptr;
  DCP_Job job{};
  QR_ColorParams params;
  CST_Object* c = nullptr;
  Colour() {
    void* const addresses[1] = {area.data()};
    const size_t sizes[1] = {area.size() * 8};
    sys = ES_Sys_Create(addresses, sizes, 1, TST_Folder().c_str());
    job.resources.getBuffer = Served;
    CST_SetDefaults(&params);
    g_resources.clear();
    g_resources[{103, 4000}] = Ramp(4, Identity);
    for (int n : {1, 2}) g_resources[{103, 4500 + n}] = Ramp(1, Identity);
    for (int n : {1, 2}) g_resources[{101, n}] = PlaneTable(Identity);
  }
  ~Colour() {
    CST_EndJob(c);
    CST_Destroy(c);
    ES_Sys_Destroy(sys);
  }
  CST_Object* Make() {
    c = CST_Create(&params, sys, &job);
    return c;
  }
  std::vector<int> Convert(std::vector<int> bgr, int kind = 0) {
    uint8_t p[4] = {static_cast<uint8_t>(bgr[0]), static_cast<uint8_t>(bgr[1]),
                    static_cast<uint8_t>(bgr[2]), 0};
    EXPECT_EQ(CST_ConvertPixel(c, p, kind), 0);
    return {p[0], p[1], p[2], p[3]};
  }
};

TEST(CST_Object, CreateSetAndDestroy) {
  Colour f;
  EXPECT_EQ(CST_Create(nullptr, f.sys, &f.job), nullptr);
  EXPECT_EQ(CST_Create(&f.params, nullptr, &f.job), nullptr);
  CST_Object* c = f.Make();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->self, c);
  ASSERT_EQ(CST_StartJob(c), 0);
  const uint8_t* table0 = c->table[0];
  ASSERT_NE(table0, nullptr);

  // Garbage in the caller's workspace reaches no derived data.
  QR_ColorParams next = f.params;
  std::memset(next.workspace128, 0xA5, sizeof next.workspace128);
  std::memset(next.workspace6436, 0x5A, sizeof next.workspace6436);
  next.flags[1] = CST_SIMPLE_BLACK;
  EXPECT_EQ(CST_SetParameter(c, &next), 0);
  EXPECT_EQ(c->table[0], table0);
  EXPECT_EQ(c->sys, f.sys);
  EXPECT_EQ(c->job, &f.job);
  EXPECT_EQ(c->self, c);
  EXPECT_EQ(c->params.flags[1], CST_SIMPLE_BLACK);
  EXPECT_EQ(CST_SetParameter(c, nullptr), -1);
  EXPECT_EQ(CST_SetParameter(nullptr, &next), -1);
  EXPECT_EQ(c->params.flags[1], CST_SIMPLE_BLACK) << "a refused block changes nothing";
  EXPECT_EQ(CST_StartPage(c), 0);
  EXPECT_EQ(CST_Destroy(nullptr), 0);
}

TEST(CST_Object, DefaultsAreThePipelines) {
  QR_ColorParams p;
  std::memset(&p, 0xFF, sizeof p);
  CST_SetDefaults(&p);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(p.whitePoint[k].temperature, 6500);
    EXPECT_EQ(p.whitePoint[k].gamma, 10);
    EXPECT_EQ(p.flags[k], 0u);
  }
  EXPECT_EQ(p.one, 1);
  EXPECT_EQ(p.outputMode, 3);
  EXPECT_EQ(p.resources[0], 0x101u);
  EXPECT_EQ(p.resources[2], 0x102u);
}

// A missing resource buffer or 3-D table fails the preparation instead of
// being read through NULL; nothing is needed when nothing is prepared.
TEST(CST_Prepare, MissingResourcesFail) {
  const std::pair<int32_t, int32_t> needed[] = {{103, 4000}, {103, 4501}, {101, 2}};
  for (const auto& key : needed) {
    Colour f;
    g_resources.erase(key);
    CST_Object* c = f.Make();
    EXPECT_NE(CST_StartPage(c), 0) << key.first << "," << key.second;
    c->params.control = CST_CONTROL_NOTHING;
    EXPECT_EQ(CST_StartPage(c), 0);
  }
  Colour f;
  g_resources.erase({101, 1});
  f.params.flags[0] = f.params.flags[1] = CST_SIMPLE_BLACK;
  f.Make();
  EXPECT_EQ(CST_StartJob(f.c), 0) << "kinds with simple black generation need no table";
  EXPECT_EQ(CST_StartPage(nullptr), 1);
  EXPECT_EQ(CST_StartJob(nullptr), 0);
}

// The tetrahedral interpolation against a plane it must reproduce exactly,
// the special corners, and the input curves ahead of it.
TEST(CST_Convert, TableInterpolationReproducesAPlane) {
  Colour f;
  g_resources[{101, 1}] = PlaneTable([](int c, int i) { return c == 1 ? 255 - i : i; });
  f.params.flags[0] = CST_NO_CURVES;
  f.Make();
  ASSERT_EQ(CST_StartJob(f.c), 0);
  std::mt19937 rng(7);
  for (int n = 0; n < 3000; ++n) {
    int b = rng() & 255, g = rng() & 255, r = rng() & 255;
    if (n % 5 == 0) b = g;  // ties between fractions
    if (n % 7 == 0) r = 255;
    const std::vector<int> got = f.Convert({b, g, r});
    if (got.size() != 4) break;
    for (int k = 0; k < 4; ++k)
      ASSERT_EQ(got[k], PlaneByte(k, b, 255 - g, r)) << b << " " << g << " " << r << " byte " << k;
  }
  // White in working form (green after its inverted curve is 0) and the two
  // special points.
  EXPECT_EQ(f.Convert({255, 0, 255}), (std::vector<int>{144, 144, 144, 144}));
  EXPECT_EQ(f.Convert({0, 255, 0}), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(f.Convert({16, 239, 16}), (std::vector<int>{9, 9, 9, 9})) << "grid point (1, 1, 1)";
}

TEST(CST_Convert, PixelRules) {
  struct Case {
    const char* name;
    uint32_t flags;
    int mode;
    int kind;
    std::vector<int> bgr, out;
  } cases[] = {
      {"simple black generation", CST_SIMPLE_BLACK | CST_NO_CURVES, 3, 0, {0, 128, 255}, {0, 255, 127, 0}},
      {"neutral grey is black only", CST_NEUTRAL_BLACK, 3, 0, {128, 128, 128}, {99, 0, 0, 0}},
      {"kind 2 greys take the table", CST_NEUTRAL_BLACK | CST_NO_CURVES, 3, 2, {128, 128, 128},
       {PlaneByte(0, 128, 128, 128), PlaneByte(1, 128, 128, 128), PlaneByte(2, 128, 128, 128),
        PlaneByte(3, 128, 128, 128)}},
      {"kind 3 is kind 0", CST_NEUTRAL_BLACK, 3, 3, {128, 128, 128}, {99, 0, 0, 0}},
      {"black only in gray mode", CST_BLACK_ONLY, 4, 0, {254, 254, 254}, {250, 254, 254, 0}},
      {"white in gray darkness", CST_BLACK_ONLY, 4, 0, {255, 255, 255}, {7, 255, 255, 0}},
      {"gray lightness", 0, 5, 0, {10, 20, 30}, {(77 * 30 + 151 * 20 + 28 * 10) >> 8, 20, 30, 0}},
      {"gray darkness without curves", CST_NO_CURVES, 4, 0, {200, 200, 200}, {55, 200, 200, 0}},
      {"working form untouched", 0, 1, 0, {1, 2, 3}, {1, 2, 3, 0}},
  };
  for (const Case& t : cases) {
    Colour f;
    // A gray curve that is not the identity shows where it is read.
    g_resources[{103, 4501}] = Ramp(1, [](int, int i) { return i == 127 ? 99 : (i == 0 ? 7 : (i == 255 ? 250 : i)); });
    g_resources[{103, 4502}] = g_resources[{103, 4501}];
    f.params.flags[0] = f.params.flags[2] = t.flags | CST_NO_TONE;
    f.params.flags[1] = CST_NO_TONE;
    f.params.outputMode = static_cast<uint16_t>(t.mode);
    f.Make();
    ASSERT_EQ(CST_StartJob(f.c), 0) << t.name;
    EXPECT_EQ(f.Convert(t.bgr, t.kind), t.out) << t.name;
  }
}

TEST(CST_Adjust, WhitePoint) {
  struct Case {
    int temperature, gamma;
    int in;
    std::vector<int> bgr;
  } cases[] = {
      {6500, 10, 128, {188, 188, 188}}, {6500, 22, 128, {129, 129, 129}},
      {6500, 10, 0, {0, 0, 0}},         {6500, 22, 255, {255, 255, 255}},
      {5000, 22, 255, {255, 255, 255}}, {5000, 22, 250, {229, 248, 255}},
      {7000, 10, 128, {188, 188, 188}},
  };
  for (const Case& t : cases) {
    Colour f;
    f.params.flags[0] = CST_INPUT | 0x8;
    f.params.outputMode = 0;
    f.params.whitePoint[0] = {t.temperature, t.gamma};
    f.Make();
    ASSERT_EQ(CST_StartJob(f.c), 0);
    const std::vector<int> got = f.Convert({t.in, t.in, t.in});
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 3), t.bgr) << t.temperature << "/" << t.gamma;
  }
  CST_WhitePointRecord odd{7000, 12};
  CST_WhitePoint w;
  EXPECT_EQ(CST_BuildWhitePoint(&odd, &w), 0);
  EXPECT_EQ(odd.temperature, 6500);
  EXPECT_EQ(odd.gamma, 10);
  EXPECT_EQ(CST_BuildWhitePoint(nullptr, &w), -1);
  const uint8_t* e = CST_OutputEncoding();
  EXPECT_EQ((std::vector<int>{e[0], e[1], e[2], e[3], e[4095]}), (std::vector<int>{0, 1, 2, 2, 255}));
}

TEST(CST_Adjust, GainAndOffset) {
  CST_AdjustRecord r{0, 100, {0, 0}};
  CST_Gain g;
  ASSERT_EQ(CST_BuildGain(&r, &g), 0);
  EXPECT_NEAR(g.gain / 65536.0, 1.3, 1e-4);
  EXPECT_NEAR(g.offset / 65536.0, -76.5, 1e-4);
  r = {100, 0, {0, 0}};
  ASSERT_EQ(CST_BuildGain(&r, &g), 0);
  EXPECT_NEAR(g.offset / 65536.0, 50, 1e-4);
  r = {-128, 127, {0, 0}};
  ASSERT_EQ(CST_BuildGain(&r, &g), 0);
  EXPECT_EQ(r.brightness, -100);
  EXPECT_EQ(r.contrast, 100);

  // Through a kind: grey 100 with contrast 100 becomes -76 + 130 in gray mode.
  Colour f;
  f.params.flags[0] = CST_INPUT | 0x80 | CST_NO_CURVES | CST_NO_TONE;
  f.params.outputMode = 5;
  f.params.adjust[0] = {0, 100, {0, 0}};
  f.Make();
  ASSERT_EQ(CST_StartJob(f.c), 0);
  EXPECT_EQ(f.Convert({100, 100, 100})[0], -76 + ((100 * 257 * (85196 >> 2)) >> 22));
  EXPECT_EQ(f.Convert({255, 255, 255})[0], 255) << "limited to 255";
  EXPECT_EQ(f.Convert({10, 10, 10})[0], 0) << "limited to 0";
}

TEST(CST_Adjust, ToneCurvesAndDensity) {
  {
    Colour f;  // tone bytes (-10, 0, 0) on black and gray of kind 0
    f.params.tone[0][0].t[0] = -10;
    f.Make();
    ASSERT_EQ(CST_StartJob(f.c), 0);
    for (int curve : {0, 4}) {
      const uint8_t* k = f.c->curves[0][curve];
      for (int i = 1; i <= 27; ++i) ASSERT_EQ(k[i], 0) << i;
      EXPECT_EQ(k[28], 1);
      EXPECT_EQ(k[85], 84) << "single-precision slope";
      for (int i = 86; i < 256; ++i) ASSERT_EQ(k[i], i) << i;
    }
    for (int i = 0; i < 256; ++i) ASSERT_EQ(f.c->curves[0][1][i], i) << "yellow untouched";
  }
  {
    Colour f;  // defaults pin the ends; 0x400 keeps them as loaded
    g_resources[{103, 4000}] = Ramp(4, [](int, int i) { return std::min(250, i + 3); });
    f.params.flags[2] = CST_NO_TONE;
    f.params.densityLimit[1] = 255;
    f.Make();
    ASSERT_EQ(CST_StartJob(f.c), 0);
    EXPECT_EQ(f.c->curves[0][0][0], 0);
    EXPECT_EQ(f.c->curves[0][0][100], 103);
    EXPECT_EQ(f.c->curves[0][0][255], 255);
    EXPECT_EQ(f.c->curves[2][0][0], 3);
    EXPECT_EQ(f.c->curves[2][0][255], 250);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(f.c->curves[1][3][i], 0) << "density 255";
  }
  {
    Colour f;
    f.params.densityLimit[0] = 51;  // factor 0.8
    f.Make();
    ASSERT_EQ(CST_StartJob(f.c), 0);
    EXPECT_EQ(f.c->curves[0][2][100], 80);
    EXPECT_EQ(f.c->curves[0][2][255], 204);
  }
}

// Runs give the same bytes as single colours, with interleaved or separate
// channels, in place or into another run; profiles wait for their readers,
// so asking for one switches its stage off.
TEST(CST_Convert, RowsAgreeWithPixels) {
  Colour f;
  g_resources[{103, 4000}] = Ramp(4, [](int c, int i) { return (i * (c + 2)) / 5; });
  f.params.flags[0] = CST_NEUTRAL_BLACK | CST_INPUT | 0x10 | CST_PROFILE2;
  f.params.whitePoint[0] = {5000, 18};
  f.Make();
  ASSERT_EQ(CST_StartJob(f.c), 0);
  EXPECT_EQ(f.c->params.flags[0] & CST_PROFILE2, 0u);
  std::mt19937 rng(3);
  constexpr int n = 64;
  std::vector<uint8_t> pixels(4 * n), b(n), g(n), r(n), out(4 * n);
  for (int i = 0; i < n; ++i) {
    b[i] = pixels[4 * i] = static_cast<uint8_t>(rng());
    g[i] = pixels[4 * i + 1] = i % 4 == 0 ? b[i] : static_cast<uint8_t>(rng());
    r[i] = pixels[4 * i + 2] = i % 4 == 0 ? b[i] : static_cast<uint8_t>(rng());
  }
  const std::vector<uint8_t> original = pixels;
  uint8_t* inter[4] = {&pixels[0], &pixels[1], &pixels[2], &pixels[3]};
  const RND_PixelRun inPlace{4, 4, n, inter};
  ASSERT_EQ(CST_ConvertRow(f.c, &inPlace, &inPlace, 0), 0);
  uint8_t* sep[3] = {b.data(), g.data(), r.data()};
  uint8_t* dst[4] = {&out[0], &out[n], &out[2 * n], &out[3 * n]};
  const RND_PixelRun source{3, 1, n, sep}, target{4, 1, n, dst};
  ASSERT_EQ(CST_ConvertRow(f.c, &source, &target, 0), 0);
  for (int i = 0; i < n; ++i) {
    const std::vector<int> one = f.Convert({original[4 * i], original[4 * i + 1], original[4 * i + 2]});
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(pixels[4 * i + k], one[k]) << i;
      ASSERT_EQ(out[k * n + i], one[k]) << i;
    }
  }
  // Interleaved targets in other byte orders (the printer's first), each
  // laid by a loop of its own.
  const int orders[][4] = {{0, 3, 2, 1}, {3, 2, 1, 0}, {1, 0, 3, 2}, {0, 1, 3, 2}};
  for (const auto& order : orders) {
    std::vector<uint8_t> laid(4 * n);
    uint8_t* to[4];
    for (int k = 0; k < 4; ++k) to[k] = &laid[static_cast<size_t>(order[k])];
    const RND_PixelRun into{4, 4, n, to};
    ASSERT_EQ(CST_ConvertRow(f.c, &source, &into, 0), 0);
    for (int i = 0; i < n; ++i) {
      const std::vector<int> one = f.Convert({original[4 * i], original[4 * i + 1], original[4 * i + 2]});
      for (int k = 0; k < 4; ++k) ASSERT_EQ(laid[static_cast<size_t>(4 * i + order[k])], one[k]) << i << " " << k;
    }
  }
}

// A row converted after the parameters change gives the new parameters'
// colours, however often the cache was emptied with nothing in it between.
TEST(CST_Convert, RowsFollowNewParameters) {
  Colour f;
  f.Make();
  ASSERT_EQ(CST_StartJob(f.c), 0);
  constexpr int n = 256;
  std::vector<uint8_t> b(n), g(n), r(n), out(4 * n);
  for (int i = 0; i < n; ++i) b[i] = g[i] = r[i] = static_cast<uint8_t>(i);
  uint8_t* sep[3] = {b.data(), g.data(), r.data()};
  uint8_t* dst[4] = {&out[0], &out[n], &out[2 * n], &out[3 * n]};
  const RND_PixelRun source{3, 1, n, sep}, target{4, 1, n, dst};
  auto rowMatchesPixels = [&] {
    EXPECT_EQ(CST_ConvertRow(f.c, &source, &target, 0), 0);
    for (int i = 0; i < n; ++i) {
      const std::vector<int> one = f.Convert({b[i], g[i], r[i]});
      for (int k = 0; k < 4; ++k)
        if (out[k * n + i] != one[k]) return false;
    }
    return true;
  };
  ASSERT_TRUE(rowMatchesPixels());
  const std::vector<uint8_t> first = out;
  QR_ColorParams other = f.params;
  other.tone[0][0].t[0] = -10;
  // Twice, as a page sets its parameters and then prepares.
  for (const QR_ColorParams* p : {&other, &f.params}) {
    ASSERT_EQ(CST_SetParameter(f.c, p), 0);
    ASSERT_EQ(CST_Prepare(f.c), 0);
    ASSERT_EQ(CST_SetParameter(f.c, p), 0);
    ASSERT_EQ(CST_Prepare(f.c), 0);
    EXPECT_TRUE(rowMatchesPixels());
    EXPECT_EQ(out != first, p == &other);
  }
  // A preparation that builds other curves empties the cache though the
  // parameters were not set again.
  f.c->params.tone[0][0].t[0] = -10;
  ASSERT_EQ(CST_Prepare(f.c), 0);
  EXPECT_TRUE(rowMatchesPixels());
  EXPECT_NE(out, first);
  // So does one whose engine table was refilled in place with other
  // contents: the same address is not the same table.
  std::vector<uint8_t>& table = g_resources[{101, 1}];
  const std::vector<uint8_t> inverted = PlaneTable([](int c, int i) { return c == 1 ? 255 - i : i; });
  ASSERT_EQ(table.size(), inverted.size());
  const std::vector<uint8_t> before = out;
  std::copy(inverted.begin(), inverted.end(), table.begin());
  ASSERT_EQ(CST_Prepare(f.c), 0);
  EXPECT_TRUE(rowMatchesPixels());
  EXPECT_NE(out, before);
}

}  // namespace
