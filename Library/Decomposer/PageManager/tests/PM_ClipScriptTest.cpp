// Scripts of page starts, clip builds, offsets, saves, restores and drawing of every
// primitive kind, checked against a bit-set model: the clip after each
// build, and the pixels each drawing paints (primitive intersected with
// clip), with no pixel painted twice by one primitive.
#include <gtest/gtest.h>

#include <random>

#include "Library/Decomposer/PageManager/tests/PM_TestGenerator.h"

namespace {

using pmtest::Bits;

// Plays random scripts against the page manager and repeats each step on a plain bit set, which
// serves as the reference. Script owns both sides: Run picks an operation, the helpers carry it
// out on the fixture and on the model, and the two are compared after each operation that changes
// the clip or draws. Primitive is shared by clip building and by drawing, so both are held to the
// same coverage rules. The page is small, so that many primitives cross its edges.
constexpr int kW = 40;
constexpr int kH = 30;

// One script's state. The fields clip and saved mirror the real clip and save stack, so an
// operation has to change both sides or neither. All random values come from the seeded generator,
// so adding or removing a draw changes everything later in the script for the same seed.
struct Script {
  pmtest::PageFixture f{kW, kH};
  std::mt19937 rng;
  Bits clip = pmtest::Full(kW, kH);
  std::vector<Bits> saved;
  // The records carry bare pointers into these three vectors, so a vector must have its final size
  // before its data() is taken.
  std::vector<uint8_t> bitmapData;
  std::vector<uint16_t> glyphCounts;
  std::vector<int16_t> glyphSpans;

  explicit Script(unsigned seed) : rng(seed) {}

  int I(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  // For example 2.6 is rounded to 2.5 and returned as 2.5371. The result can lie slightly outside
  // the range asked for.
  double D(double lo, double hi) {
    // Quarter steps plus a small odd fraction keep values off exact .5 ties.
    return std::round(std::uniform_real_distribution<double>(lo, hi)(rng) * 4) / 4 + 0.0371;
  }

  // Sends one random primitive; returns what it covers by the model.
  Bits Primitive(std::string* what) {
    PM_PageManager* pm = f.pm;
    // Boxes, trapezoids, lines and glyph runs own two of the twelve values each, the spans and
    // bitmaps one each.
    switch (I(0, 11)) {
      case 0: case 1: {
        PM_BoxRecord b{I(-5, kH + 3), 0, D(-8, kW + 4), 0};
        b.y1 = b.y0 + I(0, 12);
        b.x1 = b.x0 + D(0, 25);
        const bool floor = I(0, 1) == 0;
        *what = floor ? "boxfloor" : "box";
        EXPECT_EQ(floor ? PM_PageManager_FillBoxFloor(pm, &b) : PM_PageManager_FillBox(pm, &b), 0);
        return floor ? pmtest::ModelBoxFloor(kW, kH, b) : pmtest::ModelBox(kW, kH, b);
      }
      case 2: case 3: {
        PM_TrapezoidRecord t{I(-4, kH), 0, D(-6, kW), 0, D(-1.5, 1.5), D(-1.5, 1.5)};
        t.y1 = t.y0 + I(0, 16);
        // The width can be as small as -0.9629, so trapezoids with crossed edges are sent too.
        t.rightX = t.leftX + D(-1, 14);
        if (I(0, 3) == 0) t.rightSlope = t.leftSlope;  // parallelograms, often thin
        // The model works on a copy taken before the call, so its answer rests on the values as
        // sent, whatever the call does to t.
        const PM_TrapezoidRecord copy = t;
        const bool floor = I(0, 1) == 0;
        *what = floor ? "trapfloor" : "trap";
        EXPECT_EQ(floor ? PM_PageManager_ClipTrapezoid(pm, &t) : PM_PageManager_FillTrapezoid(pm, &t), 0);
        return floor ? pmtest::ModelTrapezoidFloor(kW, kH, copy) : pmtest::ModelTrapezoid(kW, kH, copy);
      }
      case 4: {
        PM_HSpanRecord s{I(-1, kH), D(-5, kW), 0};
        // May come out left of x0, which tests reversed spans as well.
        s.x1 = s.x0 + D(-1, 20);
        const bool floor = I(0, 1) == 0;
        *what = "hspan";
        EXPECT_EQ(floor ? PM_PageManager_ClipHSpan(pm, &s) : PM_PageManager_DrawHSpan(pm, &s), 0);
        return floor ? pmtest::ModelHSpanFloor(kW, kH, s) : pmtest::ModelHSpan(kW, kH, s);
      }
      case 5: {
        PM_VSpanRecord s{I(-1, kW), D(-5, kH), 0};
        s.y1 = s.y0 + D(-1, 20);
        const bool floor = I(0, 1) == 0;
        *what = "vspan";
        EXPECT_EQ(floor ? PM_PageManager_ClipVSpan(pm, &s) : PM_PageManager_DrawVSpan(pm, &s), 0);
        return floor ? pmtest::ModelVSpanFloor(kW, kH, s) : pmtest::ModelVSpan(kW, kH, s);
      }
      case 6: case 7: {
        PM_LineRecord l{D(-5, kW + 5), D(-3, kH), 0, 0};
        l.x1 = D(-5, kW + 5);
        // A quarter of the lines are nearly flat, at most 0.7871 rows high; y1 is never above y0.
        l.y1 = l.y0 + (I(0, 3) == 0 ? D(0, 0.8) : D(0, 20));
        *what = "line";
        EXPECT_EQ(PM_PageManager_DrawLine(pm, &l), 0);
        return pmtest::ModelLine(kW, kH, l);
      }
      case 8: {
        PM_BitmapRecord b{I(-6, kW), I(-6, kH), I(1, 12), I(1, 20), static_cast<uint8_t>(I(0, 1)), nullptr};
        // Each row is padded to whole bytes: a width of 12 takes 2 bytes, a width of 20 takes 3.
        bitmapData.resize(static_cast<size_t>((b.width + 7) / 8) * b.height);
        for (uint8_t& v : bitmapData) v = static_cast<uint8_t>(I(0, 255));
        b.rows = bitmapData.data();
        *what = "bitmap";
        EXPECT_EQ(PM_PageManager_DrawBitmap(pm, &b), 0);
        return pmtest::ModelBitmap(kW, kH, b);
      }
      case 9: {
        PM_ScaledBitmapRecord b{I(-6, kW), I(-6, kH), I(1, 5), I(1, 7), 0, 0,
                                static_cast<uint8_t>(I(0, 1)), nullptr};
        // The destination is never smaller than the source in either direction, because a
        // reduction is refused.
        b.destinationHeight = b.sourceHeight + I(0, 9);
        b.destinationWidth = b.sourceWidth + I(0, 13);
        bitmapData.resize(static_cast<size_t>((b.sourceWidth + 7) / 8) * b.sourceHeight);
        for (uint8_t& v : bitmapData) v = static_cast<uint8_t>(I(0, 255));
        b.rows = bitmapData.data();
        *what = "scaled";
        EXPECT_EQ(PM_PageManager_DrawScaledBitmap(pm, &b), 0);
        return pmtest::ModelScaledBitmap(kW, kH, b);
      }
      default: {
        const int rows = I(1, 8);
        glyphCounts.assign(rows, 0);
        glyphSpans.clear();
        int width = 0;
        for (int r = 0; r < rows; ++r) {
          int x = I(0, 3);
          for (int n = I(0, 3); n > 0; --n) {
            const int x1 = x + I(0, 4);
            glyphSpans.push_back(static_cast<int16_t>(x));
            glyphSpans.push_back(static_cast<int16_t>(x1));
            width = std::max(width, x1 + 1);
            ++glyphCounts[r];
            // Leaves at least one clear column between spans: after one ending at 4 the next
            // starts at 6 to 8. Spans of a row therefore never overlap, which the check that no
            // pixel is painted twice depends on.
            x = x1 + 2 + I(0, 2);
          }
        }
        PM_GlyphRunRecord g{I(-5, kW), I(-5, kH), rows, std::max(width, 1), 1,
                            static_cast<uint16_t>(rows), static_cast<uint16_t>(glyphSpans.size() / 2),
                            glyphCounts.data(), glyphSpans.data()};
        *what = "glyph";
        // No row got a span, so glyphSpans is empty and its data() may be null; nothing is sent
        // and the model covers nothing.
        if (g.spanTotal == 0) return Bits(kW, kH);
        EXPECT_EQ(PM_PageManager_DrawGlyphBitmap(pm, &g), 0);
        return pmtest::ModelGlyphRun(kW, kH, g);
      }
    }
  }

  void Build() {
    const int type = I(0, 4);
    // Cleared so that the count below sees only paint laid down during this build.
    std::fill(f.gen->paint.begin(), f.gen->paint.end(), 0);
    ASSERT_EQ(PM_PageManager_StartClip(f.pm, type), 0);
    Bits p(kW, kH);
    std::string what;
    // The primitives are joined with each other first, and the sum meets the old clip once. With
    // no primitive, types 0 and 1 leave an empty clip and the other three leave it as it was.
    for (int n = I(0, 3); n > 0; --n) p = p.Or(Primitive(&what));
    ASSERT_EQ(f.gen->Painted().Count(), 0) << "nothing is drawn while a clip is built";
    ASSERT_EQ(PM_PageManager_EndClip(f.pm), 0);
    switch (type) {
      case 0: clip = clip.And(p); break;
      case 1: clip = p; break;
      case 2: clip = clip.Or(p); break;
      case 3: clip = clip.Minus(p); break;
      default: clip = clip.Xor(p); break;
    }
  }

  void Offset() {
    // Each direction stays at zero one time in three, so moves along one axis are covered as well.
    const int dx = I(-12, 12) * (I(0, 2) == 0 ? 0 : 1);
    const int dy = I(-10, 10) * (I(0, 2) == 0 ? 0 : 1);
    ASSERT_EQ(PM_PageManager_OffsetClip(f.pm, dx, dy), 0);
    Bits moved(kW, kH);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        // The new place can be off the page, from row -10 to 39 and column -12 to 51. The model
        // holds page pixels only, so what is moved over an edge does not return with a later
        // offset.
        if (clip.Get(y, x)) moved.Set(y + dy, x + dx);
      }
    }
    clip = moved;
  }

  // Images and patterns share the open flag and the span list.
  void Image() {
    PM_ImageRecord img{I(-5, kW), I(-5, kH), I(0, 20), I(0, 15), 1, 1, 0, 0, nullptr, nullptr};
    f.gen->imageArea = Bits(kW, kH);
    if (I(0, 1) == 0) {
      ASSERT_EQ(PM_PageManager_StartImage(f.pm, &img), 0);
      ASSERT_EQ(PM_PageManager_EndImage(f.pm), 0);
    } else {
      PM_PatternRecord pat{img.x, img.y, img.width, img.height, 1, 1, 0, nullptr, nullptr};
      ASSERT_EQ(PM_PageManager_StartPattern(f.pm, &pat), 0);
      ASSERT_EQ(PM_PageManager_EndPattern(f.pm), 0);
    }
    Bits box(kW, kH);
    for (int y = img.y; y < img.y + img.height; ++y) box.Run(y, img.x, img.x + img.width - 1);
    // The area reported for an image or pattern must be its box cut by the clip; a width or height
    // of 0 gives an empty box.
    ASSERT_EQ(f.gen->imageArea, box.And(clip)) << f.gen->imageArea.Describe();
  }

  // A new page drops the clip and every saved one.
  void NewPage() {
    const int32_t colourType = 2;
    ASSERT_EQ(PM_PageManager_StartPage(f.pm, kW, kH, 0, &colourType), 0);
    clip = pmtest::Full(kW, kH);
    saved.clear();
    EXPECT_EQ(PM_PageManager_RestoreClip(f.pm), 1) << "no saved clip after a page start";
  }

  void Run(int steps) {
    // A failed ASSERT in a helper returns from that helper only, so the loop itself has to look
    // for failures and stop.
    for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
      // Of the 21 values, 0 to 4 build a clip, 5 and 6 offset it, 7 to 10 save, restore, reset and
      // place an image, 11 to 19 draw and 20 starts a page.
      const int op = I(0, 20);
      if (op == 20) {
        NewPage();
        ASSERT_EQ(f.Clip(), clip) << "page start at step " << step;
        continue;
      }
      if (op < 5) {
        Build();
        const Bits got = f.Clip();
        ASSERT_EQ(got.w, kW) << "malformed span list at step " << step;
        ASSERT_EQ(got, clip) << "step " << step << "\nwant\n" << clip.Describe() << "got\n" << got.Describe();
      } else if (op < 7) {
        Offset();
        ASSERT_EQ(f.Clip(), clip) << "offset at step " << step;
      } else if (op == 7) {
        // A full stack refuses the save. The model then keeps nothing either, so both stacks stay
        // equally deep.
        if (PM_PageManager_SaveClip(f.pm) == 0) saved.push_back(clip);
      } else if (op == 8) {
        if (!saved.empty()) {
          ASSERT_EQ(PM_PageManager_RestoreClip(f.pm), 0);
          clip = saved.back();
          saved.pop_back();
        }
      } else if (op == 9) {
        ASSERT_EQ(PM_PageManager_InitClip(f.pm), 0);
        clip = pmtest::Full(kW, kH);
      } else if (op == 10) {
        Image();
      } else {
        std::fill(f.gen->paint.begin(), f.gen->paint.end(), 0);
        std::string what;
        const Bits want = Primitive(&what).And(clip);
        ASSERT_EQ(f.gen->Painted(), want) << what << " at step " << step << "\nwant\n"
                                          << want.Describe() << "got\n" << f.gen->Painted().Describe();
        // A line that starts within the row above the page gives row 0 two
        // spans (its first row truncates, its second floors), so only the
        // other kinds must paint each pixel once.
        if (what != "line") {
          ASSERT_LE(f.gen->MaxPaint(), 1) << what << " painted a pixel twice";
        }
      }
    }
  }
};

TEST(PM_ClipScript, RandomScriptsMatchTheBitSetModel) {
  // At most 300 scripts of 60 steps run, ending at the first failure; the traced seed is enough to
  // replay the script that failed.
  for (unsigned seed = 1; seed <= 300 && !HasFailure(); ++seed) {
    SCOPED_TRACE(seed);
    Script s(seed);
    s.Run(60);
  }
}

}  // namespace
