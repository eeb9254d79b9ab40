// The page recompressor, driven in the recompression glue's order over
// pages written by the ALLA2 encoder, its output read back as the printer
// reads it.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "Library/Decomposer/EdgeSink2/Codec2/tests/ES_ALLA2TestSupport.h"
#include "rast/recompress/SIF_ES_Recode.h"
#include "rast/recompress/tests/SIF_ES_RecodeTestIO.h"

namespace {

using alla2_test::Config;
using alla2_test::Harness;
using alla2_test::Image;
using alla2_test::PageDesc;
using alla2_test::Solid;
using recode_test::Bytes;
using recode_test::PhotoPage;
using recode_test::Sink;
using recode_test::WorkArea;
using recode_test::Source;
using Planes = std::vector<Bytes>;  // one line of pixel bytes per row

// One block of the recompressor's size, handed out in 8-byte units as the
// glue's work area does; nothing is given back before the end.
Config Kcmy() {
  Config c;
  c.tagBits = 0;
  c.setA.word[1] = 1;
  return c;
}

// Cuts the reader's single pixel array into rows of width * 4 bytes, so a mismatch can be reported
// by line. The array must hold height full rows, since nothing here checks its size; the page test
// asserts that the read succeeded before it calls this.
Planes ToPlanes(const alla2_reader::Page& p, int width, int height) {
  Planes out(height);
  for (int y = 0; y < height; ++y)
    out[y].assign(p.pixels.begin() + static_cast<long>(y) * width * 4,
                  p.pixels.begin() + static_cast<long>(y + 1) * width * 4);
  return out;
}

// Only the geometry is set; the other reader parameters keep their defaults. A failed read is
// reported in the returned page's ok and error, so callers test ok before using the pixels.
alla2_reader::Page ReadAsPrinter(const std::vector<Bytes>& streams, int width, int height) {
  alla2_reader::Params p;
  p.width = width;
  p.height = height;
  return alla2_reader::Decode(p, streams);
}

// Records the lines the chosen encoder codes, by spying on the codec table.
std::map<const ALLA_EncContext*, Planes>* g_coded = nullptr;
// The codec table's own entries, kept so that the spies can pass each call on. The spies'
// signatures leave no room for state of their own, which is why these, the map and the width are
// globals set by Recompress.
int (*g_line)(ALLA_EncContext*, const uint8_t*) = nullptr;
int (*g_lineRef)(ALLA_EncContext*, const uint8_t*, const uint8_t*) = nullptr;
int g_width = 0;
// Copies the line before coding it, filed under the encoder that received it, so that one
// encoder's lines can be picked out when several run in a pass. g_coded points at a local of
// Recompress, so the spy may run only during that call.
int SpyLine(ALLA_EncContext* e, const uint8_t* line) {
  (*g_coded)[e].emplace_back(line, line + g_width * 4);
  return g_line(e, line);
}
// Files the line itself and leaves the reference out, so a page gives one entry per line whichever
// of the two entry points the recompressor uses.
int SpyLineRef(ALLA_EncContext* e, const uint8_t* line, const uint8_t* ref) {
  (*g_coded)[e].emplace_back(line, line + g_width * 4);
  return g_lineRef(e, line, ref);
}

// The initial values mark steps that did not run: level -1 means no decision, and adjusted stays 1
// without an adjusted pass. If no level is decided, finalStreams and coded stay empty and
// finalSize stays 0.
struct Outcome {
  int measuring = 0, single = 0, adjusted = 1;
  bool tookAdjusted = false;
  int level = -1;
  int passes = 0;
  int64_t finalSize = 0;
  std::vector<Bytes> finalStreams;
  Planes coded;  // what the last pass's encoder was given
  int refused = 0;
  int64_t used = 0, workSize = 0;
};

// The glue's order: measure, single level, and one adjusted pass after an
// overshoot, whose source is the single-level output.
Outcome Recompress(const std::vector<Bytes>& streams, int width, int height, int64_t budget) {
  Outcome o;
  int64_t sourceSize = 0;
  for (const Bytes& s : streams) sourceSize += static_cast<int64_t>(s.size());
  // The area gets exactly the size the recompressor asks for, so an estimate that is too small
  // shows up as refused blocks instead of being hidden by spare room.
  o.workSize = SIF_ES_RecodeWorkSize(width, 4, 2);
  WorkArea area(o.workSize);
  SIF_ES_Recoder* rec = SIF_ES_RecodeCreate(width, height, 4, static_cast<int32_t>(sourceSize), 2,
                                            WorkArea::Allocate, &area, WorkArea::Release, &area);
  EXPECT_NE(rec, nullptr);
  if (rec == nullptr) return o;
  std::map<const ALLA_EncContext*, Planes> coded;
  g_coded = &coded;
  g_width = width;
  // The real entries must be saved before the spies replace them. In the other order SpyLine would
  // call itself without end.
  g_line = rec->codec.encEncodeLine;
  g_lineRef = rec->codec.encEncodeLineRef;
  rec->codec.encEncodeLine = SpyLine;
  rec->codec.encEncodeLineRef = SpyLineRef;

  Source src[5];
  Sink out[5];
  void* readUsers[5];
  void* writeUsers[20];
  // Rewinds the sources, empties the sinks and drops the recorded lines, so what is collected
  // after a pass belongs to that pass alone. The user pointers stay valid because the array
  // elements are assigned in place.
  auto fresh = [&](const std::vector<Bytes>& from) {
    for (int i = 0; i < 5; ++i) {
      src[i] = Source{};
      src[i].bytes = from[i];
      out[i] = Sink{};
      readUsers[i] = &src[i];
    }
    // Twenty write users share five sinks: entries 0, 5, 10 and 15 all lead to out[0], so a stream
    // number picks the same sink in each group of five.
    for (int i = 0; i < 20; ++i) writeUsers[i] = &out[i % 5];
    coded.clear();
  };
  // Returns copies, because the next call of fresh clears the sinks.
  auto collect = [&] {
    std::vector<Bytes> s;
    for (const Sink& k : out) s.push_back(k.bytes);
    return s;
  };
  SIF_ES_RecodeSetStripLines(rec, height);
  // The budget is handed over as a ratio of raw page bytes to wanted bytes. A page of 97 x 20
  // pixels has 7760 raw bytes, so a budget of 194 would give 40.
  const double r = static_cast<double>(static_cast<int64_t>(width) * height * 4) / budget;
  SIF_ES_RecodeSetRatio(rec, r, r);
  SIF_ES_RecodeSetLeftMargin(rec, 8);

  fresh(streams);
  o.measuring = SIF_ES_RecodeRun(rec, Source::Read, readUsers, Sink::Write, writeUsers, 0);
  ++o.passes;
  o.level = SIF_ES_RecodeGetLevel(rec);
  // An undecided level is -1, which would index before the start of the level table.
  if (o.level >= 0) {
    // StartLevel takes the level's value from the table, while GetLevel answers its index.
    SIF_ES_RecodeStartLevel(rec, kSIF_ES_RecodeLevels[o.level]);
    fresh(streams);
    o.single = SIF_ES_RecodeRun(rec, Source::Read, readUsers, Sink::Write, writeUsers, 0);
    ++o.passes;
    o.finalStreams = collect();
    // Taken from the first encoder's entry. If that encoder had coded nothing, the lookup would
    // yield an empty list, and the caller's check of the line count would fail.
    o.coded = coded[rec->enc[0]];
    // An overshoot is a finished pass whose output is too large, not a broken one: its streams are
    // complete enough to serve as the next pass's source.
    if (o.single == SIF_ES_RECODE_OVERSHOOT) {
      o.tookAdjusted = true;
      EXPECT_EQ(SIF_ES_RecodeAdjust(rec), 0);
      fresh(o.finalStreams);
      o.adjusted = SIF_ES_RecodeRun(rec, Source::Read, readUsers, Sink::Write, writeUsers, 0);
      ++o.passes;
      o.finalStreams = collect();
      o.coded = coded[rec->enc[0]];
      // No fourth pass: a second adjustment is refused.
      EXPECT_EQ(SIF_ES_RecodeAdjust(rec), SIF_ES_RECODE_NO_STRONGER_LEVEL);
    }
  }
  for (const Bytes& s : o.finalStreams) o.finalSize += static_cast<int64_t>(s.size());
  // Takes the larger of the two counts, so a pass the recompressor counted by itself would also
  // break the caller's limit of three. It has to be read before the recompressor is destroyed.
  o.passes = std::max(o.passes, rec->passes);
  SIF_ES_RecodeDestroy(rec);
  // Read after the destroy call, whose release hook still uses the area; the area must therefore
  // outlive the recompressor.
  o.refused = area.refused;
  o.used = static_cast<int64_t>(area.used);
  return o;
}

// Every 3 x 3 block that differs from the original holds at most two
// colours, and the first block column is never changed.
void ExpectBlocksFlatOrTwoLevel(const Planes& before, const Planes& after, int width, int height) {
  // Compares with the original page even after an adjusted pass, so the two-colour limit covers
  // the result of both passes together. Being void, the function can use the ASSERT macros, but
  // they end only this function and not the calling test.
  int changed = 0;
  for (int by = 0; by < height; by += 3)
    for (int bx = 0; bx < width; bx += 3) {
      std::set<uint32_t> colours;
      bool differs = false;
      // The bounds cut the edge blocks down to real pixels: at width 301 the last block starts at
      // 300 and has one column, and at height 40 the bottom one has one line.
      for (int y = by; y < std::min(by + 3, height); ++y)
        for (int x = bx; x < std::min(bx + 3, width); ++x) {
          uint32_t v;
          // Copied instead of cast, as a byte buffer need not be aligned for a 32-bit read. The
          // value serves only as a key for counting distinct pixels.
          std::memcpy(&v, &after[y][static_cast<size_t>(x) * 4], 4);
          colours.insert(v);
          differs |= std::memcmp(&after[y][static_cast<size_t>(x) * 4],
                                 &before[y][static_cast<size_t>(x) * 4], 4) != 0;
        }
      // A block left as it was may hold up to nine colours, so the limit applies to changed blocks
      // only.
      if (!differs) continue;
      ++changed;
      ASSERT_NE(bx, 0) << "block column 0 changed at line " << by;
      ASSERT_LE(colours.size(), 2u) << "block " << bx << "," << by;
    }
  // Without this, a recompressor that altered nothing would pass every check above.
  EXPECT_GT(changed, 0);
}

struct PageCase {
  const char* name;
  int width, height, noise;
  double budgetShare;  // of the source size
  bool mustAdjust;     // the budget is out of the single level's reach
};

// Widths and heights that are not multiples of 3 pad the last blocks and
// the bottom group; a tiny budget forces the adjusted pass.
const PageCase kPages[] = {
    {"half budget", 301, 40, 24, 0.5, false},
    {"tight budget", 200, 31, 60, 0.12, false},
    {"tiny budget takes the adjusted pass", 97, 20, 120, 0.02, true},
};

class RecodePages : public ::testing::TestWithParam<PageCase> {};

// Encodes a photo-like page, recompresses it, and compares the independent reader's pixels with
// the lines the last pass's encoder was given. As coding must lose nothing, any difference from
// the original has to come from the modelling, and that is then checked block by block.
TEST_P(RecodePages, RecompressedPageReadsBackAsTheFlattenedPlanes) {
  const PageCase& c = GetParam();
  Harness h(Kcmy(), c.width, c.height);
  const PageDesc page = PhotoPage(c.width, c.height, 7, c.noise);
  ASSERT_EQ(h.Encode(page), 0);
  const std::vector<Bytes> streams(h.group().streams.begin(), h.group().streams.begin() + 5);
  int64_t sourceSize = 0;
  for (const Bytes& s : streams) sourceSize += static_cast<int64_t>(s.size());
  const auto budget = static_cast<int64_t>(static_cast<double>(sourceSize) * c.budgetShare);
  const Planes original = ToPlanes(h.Expected(page), c.width, c.height);

  const Outcome o = Recompress(streams, c.width, c.height, budget);
  ASSERT_GE(o.level, 0);
  // An overshoot is acceptable here because Recompress answers it with the adjusted pass; any
  // other code is a failure.
  ASSERT_EQ(o.single == SIF_ES_RECODE_OK || o.single == SIF_ES_RECODE_OVERSHOOT, true) << o.single;
  EXPECT_LE(o.passes, 3);
  // The work area sized from the real object sizes holds every block.
  EXPECT_EQ(o.refused, 0);
  EXPECT_LE(o.used, o.workSize);

  const alla2_reader::Page got = ReadAsPrinter(o.finalStreams, c.width, c.height);
  ASSERT_TRUE(got.ok) << got.error;
  const Planes printed = ToPlanes(got, c.width, c.height);
  ASSERT_EQ(static_cast<int>(o.coded.size()), c.height);
  // Checked before the block test, so that a coding error is not mistaken for a modelling one.
  for (int y = 0; y < c.height; ++y) ASSERT_EQ(printed[y], o.coded[y]) << "line " << y;

  // The budget may be missed only once the adjusted pass has been used, since no stronger step
  // follows it.
  EXPECT_TRUE(o.finalSize <= budget || o.tookAdjusted) << o.finalSize << " > " << budget;
  if (c.mustAdjust) {
    EXPECT_TRUE(o.tookAdjusted);
    EXPECT_EQ(o.passes, 3);
  }
  EXPECT_LT(o.finalSize, sourceSize);
  ExpectBlocksFlatOrTwoLevel(original, printed, c.width, c.height);
}

INSTANTIATE_TEST_SUITE_P(Pages, RecodePages, ::testing::ValuesIn(kPages),
                         [](const auto& info) {
                           // Test names may not contain spaces, so "half budget" becomes
                           // "half_budget".
                           std::string n = info.param.name;
                           for (char& ch : n) if (ch == ' ') ch = '_';
                           return n;
                         });

struct EncodedPage {
  std::vector<Bytes> streams;
  int64_t size = 0;
};

// Returns a value, so it can only use EXPECT: after a failed encode the caller still goes on. The
// streams are copied because the harness ends with this function.
EncodedPage EncodePhoto(int width, int height, int noise) {
  Harness h(Kcmy(), width, height);
  const PageDesc page = PhotoPage(width, height, 3, noise);
  EncodedPage e;
  EXPECT_EQ(h.Encode(page), 0);
  e.streams.assign(h.group().streams.begin(), h.group().streams.begin() + 5);
  for (const Bytes& s : e.streams) e.size += static_cast<int64_t>(s.size());
  return e;
}

// The measuring pass picks the first candidate under the limit, with the
// level value interpolated between its neighbours.
TEST(Recode, MeasuringPassPicksAndInterpolatesTheLevel) {
  const EncodedPage e = EncodePhoto(150, 60, 60);
  struct Case {
    double budgetShare;
    int level;
  };
  // The expected indexes belong to this fixed page and noise; changing either may move them. A
  // budget of eight times the source and one of half of it both settle on the first candidate,
  // while five percent needs the last.
  for (const Case& c : {Case{8.0, 0}, Case{0.5, 0}, Case{0.3, 1}, Case{0.05, 3}}) {
    SIF_ES_Recoder* rec = SIF_ES_RecodeCreateDefault(150, 60, 4, static_cast<int32_t>(e.size), 2);
    const auto budget = static_cast<int64_t>(static_cast<double>(e.size) * c.budgetShare);
    const double r = 150.0 * 60 * 4 / static_cast<double>(budget);
    SIF_ES_RecodeSetStripLines(rec, 60);
    SIF_ES_RecodeSetRatio(rec, r, r);
    SIF_ES_RecodeSetLeftMargin(rec, 8);
    // Repeats the division instead of comparing with budget: going through the ratio and back can
    // land just below the whole number, and the cast would then cut off one byte.
    EXPECT_EQ(SIF_ES_RecodeGetTargetSize(rec), static_cast<int64_t>(150.0 * 60 * 4 / r));
    Source src[5];
    Sink out[5];
    void* readUsers[5];
    void* writeUsers[20];
    for (int i = 0; i < 5; ++i) {
      src[i].bytes = e.streams[i];
      readUsers[i] = &src[i];
    }
    for (int i = 0; i < 20; ++i) writeUsers[i] = &out[i % 5];
    SIF_ES_RecodeRun(rec, Source::Read, readUsers, Sink::Write, writeUsers, 0);
    const int level = SIF_ES_RecodeGetLevel(rec);
    EXPECT_EQ(level, c.level) << c.budgetShare;
    ASSERT_GE(level, 0);
    EXPECT_EQ(SIF_ES_RecodeGetCurrentLevel(rec), kSIF_ES_RecodeLevels[level]);
    const int32_t interpolated = SIF_ES_RecodeGetInterpolatedLevel(rec);
    // The first candidate has no weaker neighbour to interpolate from, so its value is expected
    // unchanged. In the 0.3 case the result must lie above the first table value and not above the
    // second.
    if (level == 0) EXPECT_EQ(interpolated, 32);
    else if (c.level == 3) EXPECT_EQ(interpolated, 182);
    else {
      EXPECT_GT(interpolated, kSIF_ES_RecodeLevels[level - 1]);
      EXPECT_LE(interpolated, kSIF_ES_RecodeLevels[level]);
    }
    // The sizes at the decision fall with the level; the decision came
    // before the whole source was read.
    for (int i = 1; i < 4; ++i)
      EXPECT_LE(SIF_ES_RecodeGetDecisionSize(rec, i), SIF_ES_RecodeGetDecisionSize(rec, i - 1));
    int64_t read = 0;
    for (int i = 0; i < 5; ++i) read += SIF_ES_RecodeGetReadBytesOf(rec, i);
    // Reading has to pass five percent of the source before a decision is made, and stop before
    // its end once one is.
    EXPECT_GT(read, e.size / 20);
    EXPECT_LT(read, e.size);
    SIF_ES_RecodeDestroy(rec);
  }
}

// A failing pass answers its code; nothing is hidden as success.
TEST(Recode, PassFailuresAreReported) {
  const int width = 120, height = 30;
  const EncodedPage e = EncodePhoto(width, height, 40);
  struct Case {
    const char* name;
    bool inMeasuring;
    int stream;
    // A value of -1 leaves that direction working, so each case brings in a single fault.
    long readFailAt, writeFailAt;
    size_t cutTo;  // truncate the stream to this many bytes (0: keep)
    int want;
  };
  const Case cases[] = {
      {"read error in the measuring pass", true, 1, 0, -1, 0, SIF_ES_RECODE_DECODER_FAILED},
      {"truncated source", false, 0, -1, -1, 40, SIF_ES_RECODE_DECODER_FAILED},
      {"truncated plane stream", false, 3, -1, -1, 5, SIF_ES_RECODE_DECODER_FAILED},
      {"refused write", false, 2, -1, 16, 0, SIF_ES_RECODE_ENCODER_FAILED},
  };
  for (const Case& c : cases) {
    SIF_ES_Recoder* rec = SIF_ES_RecodeCreateDefault(width, height, 4, static_cast<int32_t>(e.size), 2);
    SIF_ES_RecodeSetStripLines(rec, height);
    // The target is 120 * 30 * 4 / 40 = 360 bytes.
    SIF_ES_RecodeSetRatio(rec, 40.0, 40.0);
    SIF_ES_RecodeSetLeftMargin(rec, 8);
    Source src[5];
    Sink out[5];
    void* readUsers[5];
    void* writeUsers[20];
    // Faults are armed last, since the loop above them resets the sources and sinks. For cases
    // outside the measuring pass the first run is clean, because a level must be decided before
    // the pass under test can start.
    auto fresh = [&](bool faults) {
      for (int i = 0; i < 5; ++i) {
        src[i] = Source{};
        src[i].bytes = e.streams[i];
        out[i] = Sink{};
        readUsers[i] = &src[i];
      }
      for (int i = 0; i < 20; ++i) writeUsers[i] = &out[i % 5];
      if (!faults) return;
      src[c.stream].failAt = c.readFailAt;
      out[c.stream].failAt = c.writeFailAt;
      if (c.cutTo != 0) src[c.stream].bytes.resize(c.cutTo);
    };
    fresh(c.inMeasuring);
    const int first = SIF_ES_RecodeRun(rec, Source::Read, readUsers, Sink::Write, writeUsers, 0);
    if (c.inMeasuring) {
      EXPECT_EQ(first, c.want) << c.name;
      // A failed measuring pass must leave no decision behind: no level, nothing to adjust and no
      // bytes counted as written.
      EXPECT_EQ(SIF_ES_RecodeGetLevel(rec), -1) << c.name;
      EXPECT_EQ(SIF_ES_RecodeAdjust(rec), SIF_ES_RECODE_NO_STRONGER_LEVEL);
      EXPECT_EQ(SIF_ES_RecodeGetWrittenBytes0(rec), 0);
    } else {
      ASSERT_GE(SIF_ES_RecodeGetLevel(rec), 0) << c.name;
      SIF_ES_RecodeStartLevel(rec, kSIF_ES_RecodeLevels[SIF_ES_RecodeGetLevel(rec)]);
      fresh(true);
      EXPECT_EQ(SIF_ES_RecodeRun(rec, Source::Read, readUsers, Sink::Write, writeUsers, 0), c.want)
          << c.name;
      // The code stays available after the pass, not just as its return value.
      EXPECT_EQ(SIF_ES_RecodeGetResult(rec), c.want);
    }
    SIF_ES_RecodeDestroy(rec);
  }
}

// A source too small to pass the first measuring step leaves the level
// undecided; nothing then indexes the level table.
TEST(Recode, UndecidedMeasuringPassLeavesLevelMinusOne) {
  const int width = 30, height = 6;
  Harness h(Kcmy(), width, height);
  PageDesc page;
  page.width = width;
  // Each line is one solid run over all pixels, the end position being inclusive, so the streams
  // are very short.
  page.lines.assign(height, {Solid(0, width - 1, 0xFFFFFFFFu)});
  ASSERT_EQ(h.Encode(page), 0);
  // If the five streams came to 100 bytes, the claim would be 2000 and its five percent 100: the
  // whole source just reaches that mark without passing it.
  int64_t size = 0;
  for (int i = 0; i < 5; ++i) size += static_cast<int64_t>(h.group().streams[i].size());
  // Claim a source twenty times larger than it is: 5 % of that is never read.
  SIF_ES_Recoder* rec = SIF_ES_RecodeCreateDefault(width, height, 4, static_cast<int32_t>(size * 20), 2);
  SIF_ES_RecodeSetStripLines(rec, height);
  Source src[5];
  Sink out[5];
  void* readUsers[5];
  void* writeUsers[20];
  for (int i = 0; i < 5; ++i) {
    src[i].bytes = h.group().streams[i];
    readUsers[i] = &src[i];
  }
  for (int i = 0; i < 20; ++i) writeUsers[i] = &out[i % 5];
  // The pass succeeds although it decides nothing, so a zero result does not prove that a level
  // exists; callers have to ask for the level as well.
  EXPECT_EQ(SIF_ES_RecodeRun(rec, Source::Read, readUsers, Sink::Write, writeUsers, 0), 0);
  EXPECT_EQ(SIF_ES_RecodeGetLevel(rec), -1);
  EXPECT_EQ(SIF_ES_RecodeGetLinesEncoded(rec), height);
  EXPECT_EQ(SIF_ES_RecodeGetWrittenBytesOf(rec, 0), 0);
  EXPECT_EQ(SIF_ES_RecodeAdjust(rec), SIF_ES_RECODE_NO_STRONGER_LEVEL);
  SIF_ES_RecodeDestroy(rec);
}

// Hooks that count live blocks and refuse the n-th.
struct CountingHooks {
  // count numbers the requests from 0 and includes the refused one. With failAt at -1 no request
  // matches, so all go to malloc.
  int count = 0, failAt = -1;
  std::map<void*, bool> live;
  static void* Allocate(size_t size, void* user) {
    auto* h = static_cast<CountingHooks*>(user);
    if (h->count++ == h->failAt) return nullptr;
    void* p = std::malloc(size);
    h->live[p] = true;
    return p;
  }
  static void Release(void* block, void* user) {
    // The entry is removed while the pointer is still valid, before the block is freed.
    static_cast<CountingHooks*>(user)->live.erase(block);
    std::free(block);
  }
};

TEST(Recode, CreationFailsCleanlyAtEveryAllocation) {
  // The first run refuses nothing and only learns how many blocks creation asks for. The loop then
  // repeats the same creation once per request: with a count of 3, requests 0, 1 and 2 are refused
  // in turn.
  CountingHooks all;
  SIF_ES_Recoder* rec = SIF_ES_RecodeCreate(64, 9, 4, 1000, 2, CountingHooks::Allocate, &all,
                                            CountingHooks::Release, &all);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(SIF_ES_RecodeDestroy(rec), 0);
  EXPECT_TRUE(all.live.empty());
  for (int n = 0; n < all.count; ++n) {
    CountingHooks h;
    h.failAt = n;
    EXPECT_EQ(SIF_ES_RecodeCreate(64, 9, 4, 1000, 2, CountingHooks::Allocate, &h,
                                  CountingHooks::Release, &h),
              nullptr) << n;
    // Blocks obtained before the refusal must have been given back, as the caller gets no object
    // to destroy.
    EXPECT_TRUE(h.live.empty()) << n;
  }
  // Geometry and modes the recompressor cannot serve make no recompressor.
  EXPECT_EQ(SIF_ES_RecodeCreateDefault(64, 9, 3, 1000, 2), nullptr);
  EXPECT_EQ(SIF_ES_RecodeCreateDefault(64, 9, 4, 1000, 0), nullptr);
  EXPECT_EQ(SIF_ES_RecodeCreateDefault(0, 9, 4, 1000, 2), nullptr);
  // A mode that cannot be served gives a size of 0 rather than a negative code.
  EXPECT_EQ(SIF_ES_RecodeWorkSize(64, 4, 0), 0);
  EXPECT_GT(SIF_ES_RecodeWorkSize(64, 4, 1), 0);
}

// Mode 1 codes one shared stream; a page recompresses through it and reads
// back through the layer.
TEST(Recode, SharedStreamModeRoundTrips) {
  const int width = 90, height = 21;
  // The seed is fixed, and the standard defines this generator's sequence, so the page is the same
  // on each run.
  std::mt19937 rng(4);
  Planes lines(height, Bytes(width * 4));
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < width * 4; ++i) lines[y][i] = static_cast<uint8_t>(i / 12 * 9 + rng() % 30);
  // Declared outside the braces because its bytes are the source for both passes after the encoder
  // is gone.
  Sink source;
  {
    ALLA_EncContext* enc = ALLA_EncCreateDefault(width, height, 32, 1, 0, 0);
    // In this mode all five users lead to one sink; separate sinks would not show whether the
    // stream is really shared.
    void* users[5] = {&source, &source, &source, &source, &source};
    ASSERT_EQ(ALLA_EncStart(enc, Sink::Write, users, height, 0), 0);
    for (const Bytes& l : lines) ASSERT_EQ(ALLA_EncEncodeLine(enc, l.data()), 0);
    ASSERT_EQ(ALLA_EncTerminate(enc), 0);
    ALLA_EncDestroy(enc);
  }
  SIF_ES_Recoder* rec = SIF_ES_RecodeCreateDefault(width, height, 4, static_cast<int32_t>(source.bytes.size()), 1);
  SIF_ES_RecodeSetStripLines(rec, height);
  // Asks for half the source size, expressed as the ratio of raw to wanted bytes.
  const double r = width * height * 4.0 / (static_cast<double>(source.bytes.size()) / 2);
  SIF_ES_RecodeSetRatio(rec, r, r);
  SIF_ES_RecodeSetLeftMargin(rec, 8);
  Source src;
  Sink out;
  void* readUsers[5] = {&src, &src, &src, &src, &src};
  void* writeUsers[20];
  for (auto& u : writeUsers) u = &out;
  src.bytes = source.bytes;
  SIF_ES_RecodeRun(rec, Source::Read, readUsers, Sink::Write, writeUsers, 0);
  ASSERT_GE(SIF_ES_RecodeGetLevel(rec), 0);
  SIF_ES_RecodeStartLevel(rec, kSIF_ES_RecodeLevels[SIF_ES_RecodeGetLevel(rec)]);
  // Assigned in place, so readUsers still points at it. Both passes start from the untouched
  // source bytes, and the emptied sink below makes its size comparable with the counter of this
  // pass.
  src = Source{};
  src.bytes = source.bytes;
  out = Sink{};
  const int k = SIF_ES_RecodeRun(rec, Source::Read, readUsers, Sink::Write, writeUsers, 0);
  // No adjusted pass follows here; an overshoot still leaves a complete stream to read back.
  EXPECT_TRUE(k == 0 || k == SIF_ES_RECODE_OVERSHOOT) << k;
  EXPECT_EQ(SIF_ES_RecodeGetWrittenBytes0(rec), static_cast<int64_t>(out.bytes.size()));
  // With one shared stream all bytes are counted in the first counter and the second stays at 0.
  EXPECT_EQ(SIF_ES_RecodeGetWrittenBytes1(rec), 0);
  SIF_ES_RecodeDestroy(rec);

  ALLA_DecContext* dec = ALLA_DecCreateDefault(0);
  ALLA_DecSetImage(dec, width, height, 32);
  ALLA_DecSetStripLines(dec, height);
  Source back;
  back.bytes = out.bytes;
  void* users[5] = {&back, &back, &back, &back, &back};
  ASSERT_EQ(ALLA_DecStart(dec, Source::Read, users), 0);
  Bytes line(width * 4);
  int changed = 0;
  for (int y = 0; y < height; ++y) {
    ASSERT_EQ(ALLA_DecDecodeLine(dec, line.data()), 0);
    // Counts lines that differ, not blocks. Some must differ for the recompression to have had an
    // effect, while the first 12 bytes, one block of three pixels, must match in every line
    // because of the left margin.
    changed += line != lines[y] ? 1 : 0;
    EXPECT_EQ(0, std::memcmp(line.data(), lines[y].data(), 3 * 4)) << "column 0 block, line " << y;
  }
  EXPECT_EQ(ALLA_DecTerminate(dec), 0);
  EXPECT_GT(changed, 0);
  ALLA_DecDestroy(dec);
}

}  // namespace
