// Raster operations against their bit rule, the complement duals, the span
// list's occlusion against a pixel-owner model, and the tag line against a
// pixel-per-entry model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "Library/Decomposer/PageManager/tests/PM_TestGenerator.h"
#include "Library/Decomposer/Renderer/RND_DLRenderer.h"
#include "Library/Decomposer/Renderer/RND_Rop.h"
#include "Library/Decomposer/Renderer/tests/RND_TestKit.h"
#include "rast/sys/IMG_Sys.h"

namespace {

template <typename T>
T Rule2(uint32_t code, T d, T s) {
  T r = 0;
  for (unsigned bit = 0; bit < 8 * sizeof(T); ++bit) {
    const unsigned sb = (s >> bit) & 1, db = (d >> bit) & 1;
    r = static_cast<T>(r | (((code >> (2 * sb + db)) & 1u) << bit));
  }
  return r;
}

template <typename T>
T Rule3(uint32_t code, T d, T s, T p) {
  T r = 0;
  for (unsigned bit = 0; bit < 8 * sizeof(T); ++bit) {
    const unsigned pb = (p >> bit) & 1, sb = (s >> bit) & 1, db = (d >> bit) & 1;
    r = static_cast<T>(r | (((code >> (4 * pb + 2 * sb + db)) & 1u) << bit));
  }
  return r;
}

TEST(RND_Rop, EveryCodeFollowsTheBitRule) {
  std::mt19937 rng(5);
  constexpr int n = 37;
  std::vector<uint32_t> d(n), s(n), p(n);
  std::vector<uint8_t> db(n), sb(n), pb(n);
  for (uint32_t code = 0; code < 256; ++code) {
    for (int i = 0; i < n; ++i) {
      d[i] = rng(), s[i] = rng(), p[i] = rng();
      db[i] = static_cast<uint8_t>(d[i]), sb[i] = static_cast<uint8_t>(s[i]);
      pb[i] = static_cast<uint8_t>(p[i]);
    }
    auto w3 = d;
    auto b3 = db;
    RND_Rop3Words(n, w3.data(), s.data(), p.data(), code);
    RND_Rop3Bytes(n, b3.data(), sb.data(), pb.data(), code);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(w3[i], Rule3<uint32_t>(code, d[i], s[i], p[i])) << "ternary " << code;
      ASSERT_EQ(b3[i], Rule3<uint8_t>(code, db[i], sb[i], pb[i])) << "ternary bytes " << code;
    }
    auto w2 = d, c2 = d;
    auto b2 = db;
    RND_Rop2Words(n, w2.data(), s.data(), code);
    RND_Rop2WordsConst(n, c2.data(), s[0], code);
    RND_Rop2Bytes(n, b2.data(), sb.data(), code);
    for (int i = 0; i < n; ++i) {
      // Only codes 0..15 are operations; the others leave D alone.
      const bool op = code < 16;
      ASSERT_EQ(w2[i], op ? Rule2<uint32_t>(code, d[i], s[i]) : d[i]) << "binary " << code;
      ASSERT_EQ(c2[i], op ? Rule2<uint32_t>(code, d[i], s[0]) : d[i]) << "constant " << code;
      ASSERT_EQ(b2[i], op ? Rule2<uint8_t>(code, db[i], sb[i]) : db[i]) << "binary bytes " << code;
    }
  }
}

TEST(RND_Rop, DualsGiveTheComplementOnComplementedOperands) {
  std::mt19937 rng(9);
  for (uint32_t code = 0; code < 256; ++code) {
    for (int k = 0; k < 8; ++k) {
      const uint32_t d = rng(), s = rng(), p = rng();
      EXPECT_EQ(Rule3<uint32_t>(RND_DualTernary(static_cast<uint8_t>(code)), ~d, ~s, ~p),
                ~Rule3<uint32_t>(code, d, s, p))
          << code;
      if (code < 16) {
        EXPECT_EQ(Rule2<uint32_t>(RND_DUAL_ROP[code], ~d, ~s), ~Rule2<uint32_t>(code, d, s));
      }
    }
  }
  EXPECT_EQ(RND_DUAL_ROP[8], 14);
  EXPECT_EQ(RND_DUAL_ROP[6], 9);
  EXPECT_EQ(RND_DualTernary(0x88), 0xEE);
  EXPECT_EQ(RND_DualTernary(0xCC), 0xCC);
}

TEST(RND_Rop, ACountOfZeroWritesNothing) {
  uint32_t w = 0x12345678;
  uint8_t b = 0x9A;
  for (uint32_t code = 0; code < 256; ++code) {
    RND_Rop3Words(0, &w, &w, &w, code);
    RND_Rop3Bytes(0, &b, &b, &b, code);
    RND_Rop2Words(0, &w, &w, code);
    RND_Rop2Bytes(0, &b, &b, code);
  }
  EXPECT_EQ(w, 0x12345678u);
  EXPECT_EQ(b, 0x9A);
}

// The span [a, b] with the flags and the 8-byte field.
ES_Span TestSpan(int a, int b, uint8_t flags, uint64_t field) {
  ES_Span s{};
  s.flags = flags;
  s.x0 = static_cast<int16_t>(a);
  s.x1 = static_cast<int16_t>(b);
  std::memcpy(&s.pixels, &field, sizeof field);
  return s;
}

// The runs' starts as the walk hands them over, addresses in l's gathered
// array, with room for the one more the finish takes.
std::vector<const ES_Span*> Starts(const RND_SpanList* l, const std::vector<int32_t>& runs) {
  std::vector<const ES_Span*> starts;
  for (const int32_t r : runs) starts.push_back(l->gathered + r);
  starts.push_back(nullptr);
  return starts;
}

struct SpanListFixture : ::testing::Test {
  pmtest::Services services{1u << 20, 2u << 20};
  RND_SpanList* list = nullptr;
  std::vector<ES_Span> out;
  // A second list the same spans reach another way, and its output.
  RND_SpanList* twin = nullptr;
  std::vector<ES_Span> expected;
  void SetUp() override {
    list = RND_SpanList_Create(services.sys, 300, 10);
    twin = RND_SpanList_Create(services.sys, 300, 10);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(twin, nullptr);
    out.resize(301);
    expected.resize(301);
  }
  void TearDown() override {
    RND_SpanList_Destroy(twin);
    RND_SpanList_Destroy(list);
  }
  void StartRows() {
    RND_SpanList_StartRow(list, out.data());
    RND_SpanList_StartRow(twin, expected.data());
  }
};

// Objects added front to back: each pixel shows the first that covers it.
TEST_F(SpanListFixture, RandomRowsShowTheNearestObjectAndJoinEqualNeighbours) {
  std::mt19937 rng(3);
  const int w = 300;
  for (int trial = 0; trial < 400; ++trial) {
    RND_SpanList_StartRow(list, out.data());
    std::vector<int> owner(w, -1);
    const int objects = static_cast<int>(rng() % 30);
    for (int o = 0; o < objects; ++o) {
      int a = static_cast<int>(rng() % w), b = static_cast<int>(rng() % w);
      if (a > b) std::swap(a, b);
      // Few colours, so that neighbours of one colour get joined.
      const uint64_t colour = rng() % 3;
      ASSERT_EQ(RND_SpanList_Add(list, colour + 10, 0, a, b), 0);
      for (int x = a; x <= b; ++x) {
        if (owner[x] < 0) owner[x] = static_cast<int>(colour);
      }
    }
    ASSERT_EQ(RND_SpanList_Add(list, 99, 3, 0, w - 1), 0);
    const int32_t n = RND_SpanList_Finish(list);
    int next = 0;
    for (int32_t i = 0; i < n; ++i) {
      const ES_Span& s = out[i];
      ASSERT_EQ(s.x0, next) << "trial " << trial;
      uint64_t field = 0;
      std::memcpy(&field, &s.pixels, sizeof field);
      for (int x = s.x0; x <= s.x1; ++x) {
        ASSERT_EQ(field, owner[x] < 0 ? 99u : static_cast<uint64_t>(owner[x]) + 10) << x;
      }
      if (i > 0) {
        uint64_t before = 0;
        std::memcpy(&before, &out[i - 1].pixels, sizeof before);
        EXPECT_FALSE(before == field && out[i - 1].flags == s.flags) << "unjoined neighbours";
      }
      next = s.x1 + 1;
    }
    ASSERT_EQ(next, w);
  }
}

// A row's last, farthest object (its background) given with the finish
// gives the same spans, byte for byte, as the object added and the row
// finished after it: over the whole row or a part of it, an empty row, a
// row it is wholly hidden in.
TEST_F(SpanListFixture, FinishingOverAnObjectEqualsAddingItThenFinishing) {
  RND_SpanList* added = twin;
  std::mt19937 rng(11);
  const int w = 300;
  for (int trial = 0; trial < 600; ++trial) {
    StartRows();
    const int objects = trial % 50 == 0 ? 0 : static_cast<int>(rng() % 30);
    for (int o = 0; o < objects; ++o) {
      int a = static_cast<int>(rng() % w), b = static_cast<int>(rng() % w);
      if (a > b) std::swap(a, b);
      if (trial % 7 == 0 && o == 0) a = 0, b = w - 1;  // hides everything behind it
      const uint64_t colour = rng() % 3;
      const uint8_t flags = static_cast<uint8_t>(rng() % 2);
      ASSERT_EQ(RND_SpanList_Add(list, colour, flags, a, b), 0);
      ASSERT_EQ(RND_SpanList_Add(added, colour, flags, a, b), 0);
    }
    int f0 = 0, f1 = w - 1;
    if (trial % 3 == 1) {
      f0 = static_cast<int>(rng() % w);
      f1 = static_cast<int>(rng() % w);
      if (f0 > f1) std::swap(f0, f1);
    }
    const uint64_t fill = rng() % 4;  // sometimes an object's own colour, so that they join
    const uint8_t fillFlags = static_cast<uint8_t>(rng() % 2 + 2);
    ASSERT_EQ(RND_SpanList_Add(added, fill, fillFlags, f0, f1), 0);
    const int32_t want = RND_SpanList_Finish(added);
    const int32_t got = RND_SpanList_FinishOver(list, fill, fillFlags, f0, f1);
    ASSERT_EQ(got, want) << "trial " << trial;
    ASSERT_EQ(std::memcmp(out.data(), expected.data(), sizeof(ES_Span) * static_cast<size_t>(want)), 0)
        << "trial " << trial;
  }
}

// A row's spans added in bulk, in runs of any length, give the spans of the
// same spans added one at a time, byte for byte: runs mixing spans apart,
// touching, overlapping and hidden, so that the general add comes in the
// middle of a run and the run's own adds continue from what it left.
TEST_F(SpanListFixture, SpansAddedInBulkEqualSpansAddedOneByOne) {
  RND_SpanList* single = twin;
  std::mt19937 rng(23);
  const int w = 300;
  for (int trial = 0; trial < 600; ++trial) {
    StartRows();
    std::vector<ES_Span> run;
    const int objects = static_cast<int>(rng() % 60);
    int x = static_cast<int>(rng() % 40);
    for (int o = 0; o < objects; ++o) {
      int a, b;
      if (rng() % 3 != 0) {  // text-like: left to right, mostly apart
        a = x + static_cast<int>(rng() % 4);
        b = a + static_cast<int>(rng() % 6);
        x = b + 1;
        if (b >= w) a = static_cast<int>(rng() % w), b = a;
      } else {
        a = static_cast<int>(rng() % w);
        b = a + static_cast<int>(rng() % (trial % 5 == 0 ? 200 : 12));
        if (b >= w) b = w - 1;
      }
      const auto flags = static_cast<uint8_t>(rng() % 2);
      const uint64_t colour = rng() % 3;
      run.push_back(TestSpan(a, b, flags, colour));
      ASSERT_EQ(RND_SpanList_Add(single, colour, flags, a, b), 0);
    }
    for (size_t at = 0; at < run.size();) {
      const size_t n = std::min(run.size() - at, static_cast<size_t>(rng() % 20 + 1));
      ASSERT_EQ(RND_SpanList_AddSpans(list, run.data() + at, static_cast<int32_t>(n)), 0);
      at += n;
    }
    const int32_t want = RND_SpanList_FinishOver(single, 7, 3, 0, w - 1);
    const int32_t got = RND_SpanList_FinishOver(list, 7, 3, 0, w - 1);
    ASSERT_EQ(got, want) << "trial " << trial;
    ASSERT_EQ(std::memcmp(out.data(), expected.data(), sizeof(ES_Span) * static_cast<size_t>(want)), 0)
        << "trial " << trial;
  }
}

// The spans a row must give, from a model of its pixels: each pixel shows
// the first span that covers it, or the fill where none does and the fill
// reaches; runs of pixels with equal flags and field are one span.
std::vector<ES_Span> ModelRow(const std::vector<ES_Span>& added, int w, const ES_Span* fill) {
  std::vector<int> owner(static_cast<size_t>(w), -1);  // -1: nothing, -2: the fill
  for (size_t k = 0; k < added.size(); ++k) {
    for (int x = std::max<int>(added[k].x0, 0); x <= std::min<int>(added[k].x1, w - 1); ++x) {
      if (owner[x] == -1) owner[x] = static_cast<int>(k);
    }
  }
  if (fill != nullptr) {
    for (int x = fill->x0; x <= fill->x1; ++x) {
      if (owner[x] == -1) owner[x] = -2;
    }
  }
  std::vector<ES_Span> row;
  for (int x = 0; x < w; ++x) {
    if (owner[x] == -1) continue;
    ES_Span s = owner[x] == -2 ? *fill : added[static_cast<size_t>(owner[x])];
    s.x0 = s.x1 = static_cast<int16_t>(x);
    if (!row.empty()) {
      ES_Span& last = row.back();
      if (last.x1 + 1 == x && last.flags == s.flags && std::memcmp(&last.pixels, &s.pixels, 8) == 0) {
        last.x1 = static_cast<int16_t>(x);
        continue;
      }
    }
    row.push_back(s);
  }
  return row;
}

// Rows in the shapes the adds take without a walk or a split and those
// they hand on, added in bulk, give the model's spans byte for byte: text
// drawn left to right (each span past everything so far) and right to left
// (each glyph's spans before the last glyph's, past a margin), spans that
// end an interval where they touch it, spans with the fill's flags and
// field that join the gaps' spans, intervals of many spans, hidden and
// overlapping spans, and a fill over the whole row, a part of it or none.
TEST_F(SpanListFixture, RowsAddedInBulkGiveTheModelsSpans) {
  std::mt19937 rng(41);
  const int w = 300;
  ES_Span fill{};
  fill.flags = 3;
  for (int trial = 0; trial < 1500; ++trial) {
    RND_SpanList_StartRow(list, out.data());
    std::vector<ES_Span> added;
    auto add = [&](int a, int b, uint8_t flags, uint64_t field) {
      added.push_back(TestSpan(a, std::min(b, w - 1), flags, field));
    };
    const uint64_t fillField = rng() % 2 + 7;
    std::memcpy(&fill.pixels, &fillField, sizeof fillField);
    // Now and then a span like the fill, to join a gap's span.
    auto flags = [&]() { return static_cast<uint8_t>(rng() % 6 == 0 ? 3 : rng() % 2); };
    auto field = [&](uint8_t f) { return f == 3 && rng() % 2 ? fillField : rng() % 3; };
    const int shape = trial % 4;
    if (shape == 0) {  // left to right: apart, touching, now and then a step back
      int x = static_cast<int>(rng() % 20);
      while (x < w) {
        const int len = static_cast<int>(rng() % 8) + 1;
        const uint8_t f = flags();
        add(x, x + len - 1, f, field(f));
        x += len + static_cast<int>(rng() % 4 == 0 ? 0 : rng() % 6);
        if (rng() % 25 == 0) x = std::max(0, x - static_cast<int>(rng() % 40));
      }
    } else if (shape == 1) {  // margins first, then glyphs from the right
      add(0, 9, 0, 5);
      add(w - 10, w - 1, 0, 5);
      int x = w - 12;
      while (x > 12) {
        const int glyph = static_cast<int>(rng() % 12) + 2;
        int a = x - glyph;
        // The glyph's spans left to right, apart or touching.
        while (a < x) {
          const int b = std::min(x, a + static_cast<int>(rng() % 4));
          const uint8_t f = flags();
          add(a, b, f, field(f));
          a = b + 1 + static_cast<int>(rng() % 3);
        }
        x -= glyph + static_cast<int>(rng() % 4);
      }
    } else {  // anything, then objects behind that fill the gaps
      const int objects = static_cast<int>(rng() % 40);
      for (int o = 0; o < objects; ++o) {
        const int a = static_cast<int>(rng() % w);
        const uint8_t f = flags();
        add(a, a + static_cast<int>(rng() % (shape == 2 ? 8 : 60)), f, field(f));
      }
      if (shape == 3) {
        const uint8_t f = flags();
        add(static_cast<int>(rng() % 50), w - 1 - static_cast<int>(rng() % 50), f, field(f));
      }
    }
    for (size_t at = 0; at < added.size();) {
      const size_t n = std::min(added.size() - at, static_cast<size_t>(rng() % 40 + 1));
      ASSERT_EQ(RND_SpanList_AddSpans(list, added.data() + at, static_cast<int32_t>(n)), 0);
      at += n;
    }
    const int fillKind = static_cast<int>(rng() % 4);  // the whole row, a part, none
    fill.x0 = static_cast<int16_t>(fillKind == 1 ? rng() % w : 0);
    fill.x1 = static_cast<int16_t>(fillKind == 1 ? fill.x0 + rng() % (w - fill.x0) : w - 1);
    const std::vector<ES_Span> want = ModelRow(added, w, fillKind == 3 ? nullptr : &fill);
    const int32_t got = fillKind == 3 ? RND_SpanList_Finish(list)
                                      : RND_SpanList_FinishOver(list, fillField, 3, fill.x0, fill.x1);
    ASSERT_EQ(got, static_cast<int32_t>(want.size())) << "trial " << trial;
    ASSERT_EQ(std::memcmp(out.data(), want.data(), sizeof(ES_Span) * want.size()), 0) << "trial " << trial;
  }
}

// A row gathered as the span walk gathers it and finished from there gives
// what the list gives for the same spans added and finished, byte for
// byte: text from the right after margins (a run a glyph), glyphs in front
// of an older box or image that comes last, text left to right, spans of
// the fill's flags and field and touching spans of one colour that join,
// rows that cover a pixel twice, runs told wrong (cut anywhere, or none),
// rows in an order too costly to sort, and rows whose list already holds
// spans; over the whole row, a part of it or no fill.
TEST_F(SpanListFixture, GatheredRowsGiveTheSpansOfAddingThenFinishing) {
  std::mt19937 rng(67);
  const int w = 300;
  int apart = 0;  // rows written without the list
  for (int trial = 0; trial < 2400; ++trial) {
    StartRows();
    std::vector<ES_Span> added;
    std::vector<int32_t> runs;  // where each record's spans begin
    const uint64_t fillField = rng() % 2 + 7;
    auto flags = [&]() { return static_cast<uint8_t>(rng() % 6 == 0 ? 3 : rng() % 2); };
    auto field = [&](uint8_t f) { return f == 3 && rng() % 2 ? fillField : rng() % 3; };
    auto add = [&](int a, int b) {
      const uint8_t f = flags();
      added.push_back(TestSpan(a, std::min(b, w - 1), f, field(f)));
    };
    auto record = [&]() {
      if (rng() % 5 == 0) runs.push_back(static_cast<int32_t>(added.size()));  // a record with no span
      runs.push_back(static_cast<int32_t>(added.size()));
    };
    const int shape = trial < 2000 ? trial % 6 : 6;
    if (shape <= 1) {  // margins, glyphs from the right, now and then a box behind them last
      const bool box = shape == 1;
      record();
      add(0, 9);
      record();
      add(w - 10, w - 1);
      int x = w - 12;
      while (x > 12) {
        const int glyph = static_cast<int>(rng() % 12) + 2;
        record();
        for (int a = x - glyph; a < x;) {
          const int b = std::min(x, a + static_cast<int>(rng() % 4));
          add(a, b);
          a = b + 1 + static_cast<int>(rng() % 3);
        }
        x -= glyph + 1 + static_cast<int>(rng() % 4) - (rng() % 30 == 0 ? 6 : 0);  // some overlap
      }
      if (box) {
        record();
        const int a = static_cast<int>(rng() % 200);
        add(a, a + static_cast<int>(rng() % 100));
      }
    } else if (shape == 2) {  // left to right, apart or touching
      for (int x = static_cast<int>(rng() % 20); x < w;) {
        if (rng() % 3 == 0) record();
        const int len = static_cast<int>(rng() % 8) + 1;
        add(x, x + len - 1);
        x += len + static_cast<int>(rng() % 3);
      }
    } else if (shape == 6) {  // two lines of text on the row, the later's glyphs between the earlier's
      std::vector<std::pair<int, int>> cells;  // left to right, now and then two touching or overlapping
      for (int x = static_cast<int>(rng() % 10); x < w - 12;) {
        const int len = static_cast<int>(rng() % 9) + 2;
        cells.emplace_back(x, x + len - 1);
        x += len + static_cast<int>(rng() % 4) - (rng() % 40 == 0 ? 2 : 0);
      }
      // The later line's glyphs (the odd cells) are walked first, each line's
      // from the right, each glyph a record of one to three spans.
      for (size_t first : {size_t{1}, size_t{0}}) {
        for (size_t c = cells.size(); c-- > 0;) {
          if (c % 2 != first) continue;
          record();
          for (int a = cells[c].first; a <= cells[c].second;) {
            const int b = std::min(cells[c].second, a + static_cast<int>(rng() % 4));
            add(a, b);
            a = b + 1 + static_cast<int>(rng() % 2);
          }
        }
      }
    } else if (shape == 3) {  // one-pixel spans in any order, each a record: too costly to sort
      std::vector<int> xs(w);
      for (int x = 0; x < w; ++x) xs[x] = x;
      std::shuffle(xs.begin(), xs.end(), rng);
      const int n = static_cast<int>(rng() % w) + 1;
      for (int k = 0; k < n; ++k) {
        record();
        add(xs[k], xs[k]);
      }
    } else {  // anything
      const int objects = static_cast<int>(rng() % 40);
      for (int o = 0; o < objects; ++o) {
        if (rng() % 2 == 0) record();
        const int a = static_cast<int>(rng() % w);
        add(a, a + static_cast<int>(rng() % (shape == 4 ? 8 : 60)));
      }
    }
    if (runs.empty() || runs[0] != 0) runs.insert(runs.begin(), 0);
    const int hints = static_cast<int>(rng() % 8);
    if (hints == 0) {  // runs cut anywhere, in order or not
      for (int32_t& r : runs) r = static_cast<int32_t>(rng() % (added.size() + 1));
      if (rng() % 2 == 0) {
        std::sort(runs.begin(), runs.end());
        runs[0] = 0;
      }
    } else if (hints == 1) {
      runs.clear();
    }
    // Now and then the list holds spans already (a pattern's, or a run of
    // the walk's handed over when its array was full).
    if (rng() % 8 == 0 && !added.empty()) {
      const size_t lead = rng() % added.size();
      ASSERT_EQ(RND_SpanList_AddSpans(list, added.data(), static_cast<int32_t>(lead)), 0);
      ASSERT_EQ(RND_SpanList_AddSpans(twin, added.data(), static_cast<int32_t>(lead)), 0);
      added.erase(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(lead));
      runs.assign(1, 0);
    }
    std::copy(added.begin(), added.end(), list->gathered);
    const auto runCount = static_cast<int32_t>(runs.size());
    auto starts = Starts(list, runs);
    ASSERT_EQ(RND_SpanList_AddSpans(twin, added.data(), static_cast<int32_t>(added.size())), 0);
    const int fillKind = static_cast<int>(rng() % 4);  // the whole row, a part, none
    int32_t f0 = 0, f1 = w - 1;
    if (fillKind == 1) {
      f0 = static_cast<int32_t>(rng() % w);
      f1 = f0 + static_cast<int32_t>(rng() % (w - f0));
    } else if (fillKind == 3) {
      f0 = 1, f1 = 0;
    }
    const int32_t want = RND_SpanList_FinishOver(twin, fillField, 3, f0, f1);
    const int32_t got = RND_SpanList_FinishGathered(list, static_cast<int32_t>(added.size()), starts.data(),
                                                    runCount, fillField, 3, f0, f1);
    ASSERT_EQ(got, want) << "trial " << trial;
    ASSERT_EQ(std::memcmp(out.data(), expected.data(), sizeof(ES_Span) * static_cast<size_t>(want)), 0)
        << "trial " << trial;
    apart += list->covered < 0 && !added.empty();
  }
  EXPECT_GT(apart, 200) << "the rows written without the list are the ones to test";
}

// Every fill from every pixel to every pixel of a short row, the spans
// apart, touching, one like the fill: the fill's ends, in a gap, at a
// span's end or just past one, give what the list gives.
TEST_F(SpanListFixture, GatheredRowsGiveTheListsSpansWhereverTheFillEnds) {
  const std::vector<ES_Span> row = {TestSpan(2, 3, 0, 1), TestSpan(5, 5, 1, 1), TestSpan(6, 6, 3, 7),
                                    TestSpan(9, 10, 0, 2), TestSpan(13, 13, 0, 1)};
  for (int32_t f0 = 0; f0 <= 15; ++f0) {
    for (int32_t f1 = f0 - 1; f1 <= 15; ++f1) {
      StartRows();
      // Two records, the second from the right.
      std::copy(row.begin() + 3, row.end(), list->gathered);
      std::copy(row.begin(), row.begin() + 3, list->gathered + 2);
      auto runs = Starts(list, {0, 2});
      ASSERT_EQ(RND_SpanList_AddSpans(twin, list->gathered, 5), 0);
      const int32_t want = RND_SpanList_FinishOver(twin, 7, 3, f0, f1);
      ASSERT_EQ(RND_SpanList_FinishGathered(list, 5, runs.data(), 2, 7, 3, f0, f1), want) << f0 << ".." << f1;
      ASSERT_EQ(std::memcmp(out.data(), expected.data(), sizeof(ES_Span) * static_cast<size_t>(want)), 0)
          << f0 << ".." << f1;
    }
  }
}

// Text walked before the older images beside it and between its words (an
// image at the row's right, in its middle, two of them, one at each end)
// is written without the list, and as the list writes it.
TEST_F(SpanListFixture, TextBesideOlderImagesIsWrittenWithoutTheList) {
  const std::vector<std::vector<std::pair<int, int>>> layouts = {
      {{250, 290}}, {{120, 160}}, {{120, 160}, {250, 270}}, {{0, 20}, {150, 170}}, {{40, 60}, {280, 299}}};
  for (size_t i = 0; i < layouts.size(); ++i) {
    StartRows();
    std::vector<ES_Span> added;
    std::vector<int32_t> runs;
    // The glyphs left to right, each of one or two spans, none on an image.
    std::vector<std::vector<ES_Span>> glyphs;
    for (int x = 3; x + 6 < 300; x += 9) {
      bool clear = true;
      for (const auto& im : layouts[i]) clear = clear && (x + 6 < im.first || x > im.second);
      if (!clear) continue;
      glyphs.push_back({TestSpan(x, x + 1, 0, 1)});
      if (x % 2 != 0) glyphs.back().push_back(TestSpan(x + 4, x + 6, 0, 1));
    }
    // Walked newest first: the glyphs from the right, then the images.
    for (size_t g = glyphs.size(); g-- > 0;) {
      runs.push_back(static_cast<int32_t>(added.size()));
      added.insert(added.end(), glyphs[g].begin(), glyphs[g].end());
    }
    for (size_t m = layouts[i].size(); m-- > 0;) {
      runs.push_back(static_cast<int32_t>(added.size()));
      added.push_back(TestSpan(layouts[i][m].first, layouts[i][m].second, ES_SPAN_IMAGE, 2));
    }
    std::copy(added.begin(), added.end(), list->gathered);
    const auto runCount = static_cast<int32_t>(runs.size());
    auto starts = Starts(list, runs);
    const auto n = static_cast<int32_t>(added.size());
    ASSERT_EQ(RND_SpanList_AddSpans(twin, added.data(), n), 0);
    const int32_t want = RND_SpanList_FinishOver(twin, 7, 3, 0, 299);
    ASSERT_EQ(RND_SpanList_FinishGathered(list, n, starts.data(), runCount, 7, 3, 0, 299), want) << i;
    ASSERT_EQ(std::memcmp(out.data(), expected.data(), sizeof(ES_Span) * static_cast<size_t>(want)), 0) << i;
    EXPECT_LT(list->covered, 0) << "layout " << i << " went to the list";
  }
}

// Hints the writer cannot follow, and the fewest it follows: a start
// among the runs from the oldest down that lies past the start of the run
// after it (so that a span, g[2], lies in no run they give: the writer
// must leave the row to the list, not lose the span), and a row whose
// first record alone gives spans (its start is the only hint before the
// ones the runs from the oldest down stop at).  Each gives the list's spans.
TEST_F(SpanListFixture, GatheredRowsWithHintsOutOfOrderOrOneRunGiveTheListsSpans) {
  struct Case {
    std::vector<std::pair<int, int>> spans;
    std::vector<int32_t> runs;
    bool apart;  // written without the list
  };
  const std::vector<Case> cases = {
      {{{60, 61}, {50, 51}, {40, 41}, {10, 11}, {20, 21}, {30, 31}}, {0, 1, 2, 5, 3}, false},
      {{{10, 11}, {20, 21}, {30, 31}}, {0, 3, 3}, true},
      {{{10, 11}, {20, 21}, {30, 31}}, {0}, true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    StartRows();
    std::vector<ES_Span> added;
    for (const auto& sp : cases[i].spans) added.push_back(TestSpan(sp.first, sp.second, 0, 1));
    std::copy(added.begin(), added.end(), list->gathered);
    const auto n = static_cast<int32_t>(added.size());
    auto starts = Starts(list, cases[i].runs);
    ASSERT_EQ(RND_SpanList_AddSpans(twin, added.data(), n), 0);
    const int32_t want = RND_SpanList_FinishOver(twin, 7, 3, 0, 299);
    const auto runCount = static_cast<int32_t>(cases[i].runs.size());
    ASSERT_EQ(RND_SpanList_FinishGathered(list, n, starts.data(), runCount, 7, 3, 0, 299), want) << i;
    ASSERT_EQ(std::memcmp(out.data(), expected.data(), sizeof(ES_Span) * static_cast<size_t>(want)), 0) << i;
    EXPECT_EQ(list->covered < 0, cases[i].apart) << i;
    for (int32_t r = 0; r < runCount; ++r) {
      EXPECT_EQ(starts[static_cast<size_t>(r)], list->gathered + cases[i].runs[static_cast<size_t>(r)])
          << "case " << i << ": the hints are handed back as they came";
    }
  }
}

// A gathered row the list cannot hold is refused as its adds are.
TEST_F(SpanListFixture, AGatheredRowTooLargeForTheListIsRefused) {
  RND_SpanList* small = RND_SpanList_Create(services.sys, 4, 1);
  ASSERT_NE(small, nullptr);
  RND_SpanList_StartRow(small, out.data());
  ASSERT_EQ(RND_SpanList_Add(small, 1, 0, 0, 0), 0);
  for (int32_t x = 0; x < 5; ++x) small->gathered[x] = TestSpan(10 * x + 5, 10 * x + 5, 0, 2);
  auto runs = Starts(small, {0});
  EXPECT_EQ(RND_SpanList_FinishGathered(small, 5, runs.data(), 1, 7, 3, 0, 60), -1);
  RND_SpanList_Destroy(small);
}

TEST_F(SpanListFixture, JoiningIntervalsOnBothSidesAndHiddenObjects) {
  RND_SpanList_StartRow(list, out.data());
  ASSERT_EQ(RND_SpanList_Add(list, 1, 0, 0, 4), 0);
  ASSERT_EQ(RND_SpanList_Add(list, 2, 0, 10, 14), 0);
  ASSERT_EQ(RND_SpanList_Add(list, 3, 0, 5, 9), 0);
  ASSERT_EQ(list->nodes[list->covered].x0, 0);
  EXPECT_EQ(list->nodes[list->covered].x1, 14);
  EXPECT_EQ(list->nodes[list->covered].next, -1) << "one interval 0..14";
  ASSERT_EQ(RND_SpanList_Add(list, 4, 0, 2, 12), 0);
  EXPECT_EQ(list->spanCount, 3) << "an object wholly behind adds nothing";
}

// A list sized for four pixels holds five spans; the sixth, apart from
// the others or next to one, is refused and the row keeps what it had.
TEST_F(SpanListFixture, AFullListRefusesTheNextSpan) {
  for (const int32_t sixth : {50, 41}) {
    RND_SpanList* small = RND_SpanList_Create(services.sys, 4, 1);
    ASSERT_NE(small, nullptr);
    RND_SpanList_StartRow(small, out.data());
    for (int32_t x = 0; x < 5; ++x) ASSERT_EQ(RND_SpanList_Add(small, 1, 0, 10 * x, 10 * x), 0) << x;
    EXPECT_EQ(RND_SpanList_Add(small, 1, 0, sixth, sixth), 1) << sixth;
    EXPECT_EQ(RND_SpanList_Add(small, 1, 0, 20, 20), 0) << "a hidden span needs no room";
    EXPECT_EQ(RND_SpanList_Finish(small), 5);
    RND_SpanList_Destroy(small);
  }
}

// A run added in bulk to a list that fills up gives what the same spans
// added one at a time give up to the first that finds no room, and reports
// that one: runs with room for a span each and without, and runs whose
// general adds split spans until the rest no longer has room.
TEST_F(SpanListFixture, BulkAddsIntoAFillingListStopWhereSingleAddsDo) {
  std::mt19937 rng(57);
  const int w = 12;  // room for 13 spans, which land anywhere in 0..59
  for (int trial = 0; trial < 400; ++trial) {
    RND_SpanList* bulk = RND_SpanList_Create(services.sys, w, 1);
    RND_SpanList* single = RND_SpanList_Create(services.sys, w, 1);
    ASSERT_NE(bulk, nullptr);
    ASSERT_NE(single, nullptr);
    RND_SpanList_StartRow(bulk, out.data());
    RND_SpanList_StartRow(single, expected.data());
    // Narrow spans scattered, now and then a wide one behind them that
    // splits into many.
    std::vector<ES_Span> run;
    const int objects = static_cast<int>(rng() % 30) + 1;
    for (int o = 0; o < objects; ++o) {
      const int a = static_cast<int>(rng() % 60);
      const int b = std::min(59, a + static_cast<int>(rng() % (o % 4 == 3 ? 60 : 3)));
      const auto flags = static_cast<uint8_t>(rng() % 2);
      run.push_back(TestSpan(a, b, flags, rng() % 4));
    }
    size_t refused = run.size();
    for (size_t k = 0; k < run.size(); ++k) {
      uint64_t colour;
      std::memcpy(&colour, &run[k].pixels, sizeof colour);
      if (RND_SpanList_Add(single, colour, run[k].flags, run[k].x0, run[k].x1) != 0) {
        refused = k;
        break;
      }
    }
    // The run in two parts, the first of any length.
    const size_t lead = rng() % (run.size() + 1);
    const int leadRc = RND_SpanList_AddSpans(bulk, run.data(), static_cast<int32_t>(lead));
    ASSERT_EQ(leadRc, refused < lead ? 1 : 0) << "trial " << trial;
    if (leadRc == 0) {
      ASSERT_EQ(RND_SpanList_AddSpans(bulk, run.data() + lead, static_cast<int32_t>(run.size() - lead)),
                refused < run.size() ? 1 : 0)
          << "trial " << trial;
    }
    const int32_t want = RND_SpanList_Finish(single);
    ASSERT_EQ(RND_SpanList_Finish(bulk), want) << "trial " << trial;
    ASSERT_EQ(std::memcmp(out.data(), expected.data(), sizeof(ES_Span) * static_cast<size_t>(want)), 0)
        << "trial " << trial;
    RND_SpanList_Destroy(single);
    RND_SpanList_Destroy(bulk);
  }
}

TEST(RND_TagLine, FillAndToggleMatchAPixelModel) {
  pmtest::Services services(1u << 20, 2u << 20);
  rndtest::ColourFixture cst;
  RND_Renderer* r =
      RND_Renderer_Create(services.sys, 1, 1, 200, 10, cst.colour);
  ASSERT_NE(r, nullptr);
  RND_RenderContext* rc = r->body->context;
  std::mt19937 rng(4);
  std::vector<int> model(201, 3);
  std::memset(rc->tagLine, 0xFF, 64);
  for (int k = 0; k < 2000; ++k) {
    int a = static_cast<int>(rng() % 201), b = static_cast<int>(rng() % 201);
    if (a > b) std::swap(a, b);
    const int tag = static_cast<int>(rng() % 4);
    if (rng() & 1) {
      RND_TagFill(rc, a, b, tag);
      for (int x = a; x <= b; ++x) model[x] = tag;
    } else {
      RND_TagToggle(rc, a, b, tag);
      for (int x = a; x <= b; ++x) model[x] ^= tag;
    }
    for (int x = 0; x <= 200; ++x) ASSERT_EQ(RND_TagAt(rc->tagLine, x), model[x]) << k << " " << x;
  }
  // 15..16 touches the last pair of word 0 and the first of word 1 only.
  std::memset(rc->tagLine, 0, 8);
  RND_TagFill(rc, 15, 16, 3);
  EXPECT_EQ(rc->tagLine[0], 0x00000003u);
  EXPECT_EQ(rc->tagLine[1], 0xC0000000u);
  EXPECT_EQ(RND_Renderer_Destroy(r), 0);
}

}  // namespace
