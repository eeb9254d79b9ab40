// The reduction end to end through the reduction filter: every template
// row, given as the drawing calls an application makes, comes out of the
// reference rasteriser as the same pixels whether it went straight to the
// page or through the reducer; sequences that match no template reach the
// page as the same drawings, and so does every sequence cut off after any
// of its calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Library/Decomposer/Imager/IMG_CommandFilterRopReduction.h"
#include "Library/Decomposer/Imager/RopReduction/IMG_RopReducer.h"
#include "Library/Decomposer/Imager/RopReduction/tests/RopReferenceRaster.h"
#include "Library/Decomposer/Imager/RopReduction/tests/RopTestSupport.h"

namespace {

using roptest::Rgb;
using Call = std::function<int(IMG_CommandFilter*)>;
using Script = std::vector<Call>;

// Far edges are not painted, so AREA_A covers x 2 to 19 and y 1 to 10, the 12 x 8 images at (4, 2)
// cover x 4 to 15 and y 2 to 9, and SHAPE_B covers x 5 to 12 and y 3 to 7. The margin left on the
// page lets stray pixels show.
constexpr int kWidth = 24, kHeight = 12;

struct Image {
  IMG_ImageRecord record{};
  std::vector<uint8_t> palette, pixels;
};

// A black-and-white image in one bit per pixel; entry 0 of the palette is
// black unless inverted.
Image BwImage(int x, int y, int w, int h, uint32_t seed, bool inverted = false) {
  Image i;
  std::mt19937 rng(seed);
  const int rowBytes = (w + 7) / 8;
  i.pixels.resize(static_cast<std::size_t>(rowBytes) * h);
  for (uint8_t& b : i.pixels) b = static_cast<uint8_t>(rng());
  i.palette = inverted ? std::vector<uint8_t>{255, 255, 255, 0, 0, 0}
                       : std::vector<uint8_t>{0, 0, 0, 255, 255, 255};
  IMG_ImageRecord& r = i.record;
  r.x = static_cast<float>(x), r.y = static_cast<float>(y), r.a = 1, r.d = 1;
  r.width = static_cast<uint16_t>(w), r.height = static_cast<uint16_t>(h);
  r.image = 1, r.colourSpace = 2, r.colourDepth = 8, r.paletteEntries = 2, r.paletteByteSize = 6;
  r.order = 1, r.bitsPerPixel = 1, r.imageSize = static_cast<int32_t>(i.pixels.size());
  r.rowBytes = rowBytes;
  return i;
}

// The leftmost pixel sits in the top bit: x = 10 reads byte 1 shifted right by 7 - 2 = 5.
bool IsWhite(const Image& bw, int x, int y) {
  const int rowBytes = (bw.record.width + 7) / 8;
  const int index = (bw.pixels[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
  return bw.palette[3 * index] == 255;
}

Image RgbImage(int x, int y, int w, int h, const std::function<Rgb(int, int)>& at) {
  Image i;
  i.pixels.resize(3u * w * h);
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u) {
      const Rgb c = at(u, v);
      uint8_t* p = &i.pixels[3u * (v * w + u)];
      p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
  IMG_ImageRecord& r = i.record;
  r.x = static_cast<float>(x), r.y = static_cast<float>(y), r.a = 1, r.d = 1;
  r.width = static_cast<uint16_t>(w), r.height = static_cast<uint16_t>(h);
  r.image = 1, r.colourSpace = 0, r.colourDepth = 8, r.order = 1, r.bitsPerPixel = 8;
  r.imageSize = static_cast<int32_t>(i.pixels.size());
  r.rowBytes = 3 * w;
  return i;
}

Rgb Random(std::mt19937& rng) {
  return Rgb{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
}

// Kind 0 takes a two-operand code counted from 1, kind 1 a three-operand code, as the rasteriser
// reads them. Of kind 0, 7 is XOR, 9 AND, 11 keeps the page, 13 copies and 15 is OR; of kind 1,
// 0x66 is XOR, 0x88 AND, 0xEE OR, 0xAA keeps the page and 0xCC copies.
Call Rop(int32_t kind, int32_t rop) {
  return [=](IMG_CommandFilter* f) { return f->ops.SetRopMode(f, kind, rop); };
}
Call Solid(Rgb c) {
  return [=](IMG_CommandFilter* f) {
    const uint8_t colour[3] = {c.r, c.g, c.b};
    return f->ops.SetSolidColor(f, 0, 0, colour);
  };
}
Call Rect(float x0, float y0, float x1, float y1) {
  return [=](IMG_CommandFilter* f) {
    return f->ops.DrawRectangle(f, IMG_Point{x0, y0}, IMG_Point{x1, y1}, 0);
  };
}
// The image is captured by value, so a script owns its pixels and can be played repeatedly.
// DrawImage takes the record through a non-const pointer, hence a fresh copy for each call.
Call Draw(const Image& i) {
  return [=](IMG_CommandFilter* f) {
    IMG_ImageRecord r = i.record;
    return f->ops.DrawImage(f, &r, nullptr, i.palette.data(), i.pixels.data(), nullptr);
  };
}
Call RectClip(float x0, float y0, float x1, float y1) {
  return [=](IMG_CommandFilter* f) {
    return f->ops.SetRectangleClip(f, 1, IMG_Point{x0, y0}, IMG_Point{x1, y1});
  };
}
// A 4 x 4 checker of black and white in 8-bit RGB.
Call BwRasterPattern() {
  return [](IMG_CommandFilter* f) {
    std::vector<uint8_t> bits(48);
    for (int i = 0; i < 16; ++i) {
      const uint8_t v = ((i % 4) + (i / 4)) % 2 != 0 ? 255 : 0;
      bits[3 * i] = bits[3 * i + 1] = bits[3 * i + 2] = v;
    }
    IMG_RasterPatternRecord r{};
    r.colourSpace = 0, r.depth = 8, r.width = 4, r.height = 4, r.order = 1, r.size = 48;
    return f->ops.SetRasterPattern(f, 0, &r, bits.data());
  };
}

const Rgb kPaint{0x3C, 0xA5, 0x5A};
const Rgb kBlack{0, 0, 0};
const Rgb kRed{255, 0, 0};
// The brush area, a shape inside it and images inside both.
#define AREA_A Rect(2, 1, 20, 11)
#define SHAPE_B Rect(5, 3, 13, 8)

// callFailed records a non-zero result or a filter that could not be created, faulted a call the
// rasteriser could not carry out.
struct Outcome {
  std::vector<Rgb> pixels;
  std::vector<std::string> drawings;
  int images = 0, imageMasks = 0;
  std::string log;
  bool faulted = false;
  bool callFailed = false;
  long leftBlocks = 0;
};

// Runs the first calls of a script on a new page, with or without the reducer in front. The page's
// fixed seed gives each run the same starting pixels, so two outcomes can be compared directly. A
// failing call is noted but does not stop the script.
Outcome Play(const Script& script, std::size_t calls, bool reduce, std::size_t poolBytes = 4u << 20) {
  Outcome o;
  roptest::Job job(poolBytes);
  std::FILE* log = std::tmpfile();
  job.context()->logStream = log;
  roptest::RasterFilter* page = roptest::CreateRasterFilter(job.context(), kWidth, kHeight, 7);
  // Counted after the page exists and before the reducer does, so only the reducer's blocks enter
  // the difference below.
  const std::size_t before = roptest::Allocs().live.size();
  IMG_CommandFilter* head = roptest::Head(page);
  if (reduce) head = IMG_CommandFilterRopReduction_Create(job.context(), 0, roptest::Head(page));
  if (head == nullptr) {
    o.callFailed = true;
  } else {
    // Rectangles are filled, as the rasteriser paints them.
    if (head->ops.SetDrawMode(head, 0) != 0) o.callFailed = true;
    for (std::size_t i = 0; i < calls && i < script.size(); ++i)
      if (script[i](head) != 0) o.callFailed = true;
    // Every run ends the page, cut short or not, so that calls still held back are settled before
    // the pixels are read.
    if (head->ops.ShowPage(head) != 0) o.callFailed = true;
    // Without the reducer, head is the page itself, which is freed further down once its results
    // are copied. The reducer has to go before the blocks are counted.
    if (reduce) head->ops.Destroy(head);
  }
  o.leftBlocks = static_cast<long>(roptest::Allocs().live.size()) - static_cast<long>(before);
  o.pixels = page->pixels;
  o.drawings = page->drawings;
  o.images = page->images;
  o.imageMasks = page->imageMasks;
  o.faulted = page->faulted;
  std::fflush(log);
  std::rewind(log);
  for (int c; (c = std::fgetc(log)) != EOF;) o.log += static_cast<char>(c);
  std::fclose(log);
  roptest::DestroyRasterFilter(page);
  return o;
}

// Empty text means equal pages. Index 30 on a page 24 wide is reported as (6,1).
std::string Differences(const Outcome& a, const Outcome& b) {
  std::string s;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    if (!(a.pixels[i] == b.pixels[i]) && s.size() < 200)
      s += "(" + std::to_string(i % kWidth) + "," + std::to_string(i / kWidth) + ") ";
  return s;
}

struct Row {
  const char* name;
  Script script;
  const char* reduced;  // the trace of the expected replacement
};

std::vector<Row> TemplateRows() {
  std::mt19937 rng(11);
  const Image bw = BwImage(4, 2, 12, 8, 1);
  const Image bwInverted = BwImage(4, 2, 12, 8, 2, true);
  const Image colour = RgbImage(4, 2, 12, 8, [&](int, int) { return Random(rng); });
  // Second images that meet each class pair of the two-step rows.
  auto second = [&](const Image& first, bool whiteMustBeBlack, Rgb forced) {
    // The forced colour goes where the first image's whiteness equals the flag: on its white
    // pixels for true, on its black ones for false. The others are random.
    return RgbImage(4, 2, 12, 8, [&, whiteMustBeBlack, forced](int x, int y) {
      const bool white = IsWhite(first, x, y);
      return white == whiteMustBeBlack ? forced : Random(rng);
    });
  };
  const Image pair60 = second(bw, true, kBlack);
  const Image pair05 = second(bw, false, Rgb{255, 255, 255});
  const Image pair06 = second(bw, false, kBlack);
  std::vector<Row> rows;
  rows.push_back({"NoDraw binary", {Solid(kPaint), Rop(0, 11), AREA_A, Rop(0, 13), SHAPE_B},
                  ":1Step Reduced"});
  rows.push_back({"NoDraw ternary", {Rop(1, 0xAA), Draw(colour), Rop(1, 0xCC), SHAPE_B},
                  ":1Step Reduced"});
  // Each code keeps the page for one image colour and gives a single colour for the other, so one
  // image mask is enough. 0x88 turns black pixels black, 0xBB turns them white, 0xB8 paints them
  // with kPaint, and 0xE2 paints the white ones instead.
  for (int rop : {0x88, 0xBB, 0xB8, 0xE2})
    rows.push_back({"1Step", {Solid(kPaint), Rop(1, rop), Draw(bw), Rop(1, 0xCC), SHAPE_B},
                    ":1Step Reduced"});
  rows.push_back({"1Step inverted palette",
                  {Solid(kPaint), Rop(1, 0xE2), Draw(bwInverted), Rop(1, 0xCC)},
                  ":1Step Reduced"});
  // Random pixels do not pair with the mask, so the two-step candidates fail when this second
  // image arrives and the first step has to be reduced alone.
  const Image stray = RgbImage(4, 2, 12, 8, [&](int, int) { return Random(rng); });
  rows.push_back({"1Step once the 2Step fails",
                  {Rop(1, 0x88), Draw(bw), Rop(1, 0x66), Draw(stray), Rop(1, 0xCC)},
                  ":1Step Reduced"});
  // AND with bw leaves 0 where bw is black. pair60 is random there and black elsewhere, so XOR
  // puts in its colour, 0 ^ c = c, and leaves the other pixels alone; OR in the next row does the
  // same.
  rows.push_back({"2Step 0", {Rop(1, 0x88), Draw(bw), Rop(1, 0x66), Draw(pair60)}, ":2Step Reduced"});
  rows.push_back({"2Step 1", {Rop(1, 0x88), Draw(bw), Rop(1, 0xEE), Draw(pair60)}, ":2Step Reduced"});
  // OR turns the white pixels of bw white, and AND with pair05 then puts its colour there; pair05
  // is white where bw is black, which keeps the page.
  rows.push_back({"2Step 2", {Rop(1, 0xEE), Draw(bw), Rop(1, 0x88), Draw(pair05)}, ":2Step Reduced"});
  // 0x22 is page AND NOT source, which clears the white pixels of bw for OR to fill from pair06.
  rows.push_back({"2Step 3", {Rop(1, 0x22), Draw(bw), Rop(1, 0xEE), Draw(pair06)}, ":2Step Reduced"});
  const Script paint1 = {Solid(kPaint), Rop(0, 7), AREA_A};
  const Script paint2 = {Rop(0, 7), Solid(kPaint), AREA_A};
  auto join = [](std::initializer_list<Script> parts) {
    Script s;
    for (const Script& p : parts) s.insert(s.end(), p.begin(), p.end());
    return s;
  };
  // Inside SHAPE_B the black fill leaves 0 and the second XOR gives the paint; elsewhere the two
  // XORs cancel. For red with page 0xF0: 0xF0 ^ 0x3C = 0xCC, then 0xCC ^ 0x3C = 0xF0 outside and 0
  // ^ 0x3C = 0x3C inside.
  rows.push_back({"3Step 0", join({paint1, {Rop(0, 13), Solid(kBlack), SHAPE_B}, paint2}),
                  ":3Step Reduced"});
  // The drawing under operation 11 changes no pixel but counts as a step, hence the four-step
  // trace.
  rows.push_back({"3Step 0 with the no-operation step",
                  join({paint1, {Rop(0, 11), Rect(0, 0, 3, 3), Rop(0, 13), Solid(kBlack), SHAPE_B},
                        paint2}),
                  ":4Step Reduced"});
  rows.push_back({"3Step 1", join({paint1, {Rop(0, 9), Solid(kBlack), SHAPE_B}, paint2}),
                  ":3Step Reduced"});
  rows.push_back({"3Step 2", join({paint1, {Rop(0, 9), BwRasterPattern(), SHAPE_B}, paint2}),
                  ":3Step Reduced"});
  rows.push_back({"3Step 3",
                  {Rop(1, 0x66), Draw(colour), Rop(0, 13), Solid(kBlack), SHAPE_B, Rop(1, 0x66),
                   Draw(colour)},
                  ":3Step Reduced"});
  // The black pixels of bw get the paint and its white ones keep the page. AREA_A is larger than
  // the image, and in that border the two XORs cancel.
  rows.push_back({"3Step 4", join({paint1, {Rop(1, 0x88), Draw(bw), Rop(0, 7), AREA_A}}),
                  ":3Step Reduced"});
  rows.push_back({"3Step 5",
                  {Rop(1, 0x66), Draw(colour), Rop(1, 0x88), Draw(bw), Rop(1, 0x66), Draw(colour)},
                  ":3Step Reduced"});
  // In SHAPE_B the cleared pixels take bw from the second XOR, and OR with the paint then leaves
  // white as 255 and turns black into kPaint.
  rows.push_back({"4Step",
                  {Rop(1, 0x66), Draw(bw), Rop(0, 13), Solid(kBlack), SHAPE_B, Rop(1, 0x66),
                   Draw(bw), Rop(0, 15), Solid(kPaint), SHAPE_B},
                  ":4Step Reduced"});
  return rows;
}

// Sequences that begin like a template and then break it.
std::vector<Row> BrokenRows() {
  std::mt19937 rng(12);
  const Image bw = BwImage(4, 2, 12, 8, 1);
  const Image colour = RgbImage(4, 2, 12, 8, [&](int, int) { return Random(rng); });
  // Taking such rows for a template would give wrong pixels. With the red mask, SHAPE_B ends as
  // 0xFF ^ 0x3C = 0xC3 in red, not the paint's 0x3C; with the second brush starting at x = 3,
  // column 2 keeps the first XOR.
  return {
      {"colour image under 0x88", {Solid(kPaint), Rop(1, 0x88), Draw(colour), Rop(1, 0xCC)}, ""},
      {"drawing under 0x88", {Rop(1, 0x88), SHAPE_B, Draw(bw), Rop(1, 0xCC)}, ""},
      {"mask painted red",
       {Solid(kPaint), Rop(0, 7), AREA_A, Rop(0, 13), Solid(kRed), SHAPE_B, Rop(0, 7),
        Solid(kPaint), AREA_A},
       ""},
      {"second brush elsewhere",
       {Solid(kPaint), Rop(0, 7), AREA_A, Rop(0, 13), Solid(kBlack), SHAPE_B, Rop(0, 7),
        Solid(kPaint), Rect(3, 1, 20, 11)},
       ""},
      {"mask under a clip",
       {Solid(kPaint), Rop(0, 7), AREA_A, Rop(0, 13), RectClip(0, 0, 9, 12), Solid(kBlack),
        SHAPE_B, Rop(0, 7), Solid(kPaint), AREA_A},
       ""},
      {"a step without drawing",
       {Solid(kPaint), Rop(0, 7), Rop(0, 13), Solid(kBlack), SHAPE_B, Rop(0, 7), AREA_A}, ""},
      {"a fifth raster operation",
       {Solid(kPaint), Rop(0, 7), AREA_A, Rop(0, 11), Rect(0, 0, 3, 3), Rop(0, 13), Solid(kBlack),
        SHAPE_B, Rop(0, 7), Rop(0, 13), SHAPE_B},
       ""},
  };
}

TEST(RopReduction, EveryTemplateRowGivesThePixelsOfItsSteps) {
  for (const Row& row : TemplateRows()) {
    SCOPED_TRACE(row.name);
    const Outcome direct = Play(row.script, row.script.size(), false);
    const Outcome reduced = Play(row.script, row.script.size(), true);
    ASSERT_FALSE(direct.faulted);
    EXPECT_FALSE(reduced.faulted);
    EXPECT_FALSE(reduced.callFailed);
    // Equal pixels would also come from a reducer that merely replays the calls; the trace shows
    // that the replacement was made.
    EXPECT_NE(reduced.log.find(row.reduced), std::string::npos) << reduced.log;
    EXPECT_EQ(Differences(direct, reduced), "") << reduced.log;
    EXPECT_EQ(reduced.leftBlocks, 0);
  }
}

TEST(RopReduction, SequencesOutsideTheTemplatesReachThePageUnchanged) {
  for (const Row& row : BrokenRows()) {
    SCOPED_TRACE(row.name);
    const Outcome direct = Play(row.script, row.script.size(), false);
    const Outcome replayed = Play(row.script, row.script.size(), true);
    EXPECT_EQ(replayed.log.find("Reduced"), std::string::npos) << replayed.log;
    EXPECT_EQ(replayed.drawings, direct.drawings) << replayed.log;
    EXPECT_EQ(Differences(direct, replayed), "");
    EXPECT_FALSE(replayed.callFailed);
    EXPECT_EQ(replayed.leftBlocks, 0);
  }
}

// A script of 5 calls is cut after 1 to 4. No trace is expected, since a prefix may already match
// a shorter template.
TEST(RopReduction, EverySequenceCutOffAfterAnyCallGivesThePixelsOfItsCalls) {
  std::vector<Row> rows = TemplateRows();
  for (Row& r : BrokenRows()) rows.push_back(std::move(r));
  for (const Row& row : rows)
    for (std::size_t n = 1; n < row.script.size(); ++n) {
      SCOPED_TRACE(std::string(row.name) + " cut after " + std::to_string(n));
      const Outcome direct = Play(row.script, n, false);
      const Outcome cut = Play(row.script, n, true);
      EXPECT_EQ(Differences(direct, cut), "") << cut.log;
      EXPECT_FALSE(cut.faulted);
      EXPECT_EQ(cut.leftBlocks, 0);
    }
}

TEST(RopReduction, ALongerCandidateIsWaitedForAndAShorterOneTakenWhenItFails) {
  const Image bw = BwImage(4, 2, 12, 8, 1);
  // The mask image alone: the two-step candidates wait for a second image,
  // and when none comes the one-step replacement is made at the end.
  const Script alone = {Rop(1, 0x88), Draw(bw), Rop(1, 0x66)};
  const Outcome o = Play(alone, alone.size(), true);
  EXPECT_NE(o.log.find(":1Step Reduced"), std::string::npos) << o.log;
  EXPECT_EQ(o.imageMasks, 1);
  EXPECT_EQ(o.images, 0);
  EXPECT_EQ(Differences(Play(alone, alone.size(), false), o), "");
}

TEST(RopReduction, HeldBackMemoryBeyondItsShareOfThePoolReplaysEverything) {
  // A pool of 256 KiB allows trunc(0.3725 x 262144) = 97648 bytes; the
  // image alone is larger.
  Image big = BwImage(0, 0, 1024, 800, 3);
  // At one bit per pixel a row takes 128 bytes and the image 128 x 800 = 102400, more than the
  // 97648 allowed. The rasteriser drops the pixels beyond its 24 x 12 page.
  const Script s = {Rop(1, 0x88), Draw(big), Rop(1, 0xCC)};
  const Outcome direct = Play(s, s.size(), false, 256u << 10);
  const Outcome o = Play(s, s.size(), true, 256u << 10);
  EXPECT_NE(o.log.find("No Memory"), std::string::npos) << o.log;
  EXPECT_EQ(o.images, 1);
  EXPECT_EQ(o.imageMasks, 0);
  EXPECT_EQ(Differences(direct, o), "");
  EXPECT_EQ(o.leftBlocks, 0);
}

TEST(RopReduction, FailedAllocationsLoseNoMemoryAndNeverCrash) {
  const std::vector<Row> rows = TemplateRows();
  for (const char* name : {"2Step 0", "3Step 2", "4Step", "1Step inverted palette"}) {
    const Row* row = nullptr;
    for (const Row& r : rows)
      if (std::string(r.name) == name) row = &r;
    ASSERT_NE(row, nullptr);
    // The failure moves one allocation further on in each run, until a run ends without reaching
    // it. Pixels and call results are not compared, as a run short of memory may report failure.
    for (long at = 0;; ++at) {
      SCOPED_TRACE(std::string(name) + " allocation " + std::to_string(at));
      roptest::Allocs().Reset(at);
      const Outcome o = Play(row->script, row->script.size(), true);
      const bool failed = roptest::Allocs().failed;
      roptest::Allocs().Reset();
      EXPECT_EQ(o.leftBlocks, 0);
      EXPECT_FALSE(o.faulted);
      if (!failed) break;
    }
  }
}

// Only an operation that can open a sequence is a candidate. The copies 13 and 204 (0xCC) are not,
// and 9 and 15 appear in the template rows only in later steps.
TEST(RopReduction, CandidateRasterOperations) {
  struct Case {
    int32_t kind, rop;
    bool candidate;
  };
  for (const Case& c : {Case{0, 13, false}, Case{1, 204, false}, Case{1, 0x88, true},
                        Case{0, 7, true}, Case{0, 11, true}, Case{1, 0xAA, true},
                        Case{1, 0x66, true}, Case{1, 0x22, true}, Case{0, 9, false},
                        Case{0, 15, false}, Case{1, 0xEE, true}})
    EXPECT_EQ(IMG_RopReducer_IsCandidateRop(c.kind, c.rop), c.candidate) << c.kind << " " << c.rop;
}

}  // namespace
