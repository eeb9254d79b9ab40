// The page-record writers, the recompression glue (driven through a
// stand-in recompressor) and the registry helpers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Library/Decomposer/EdgeSink/tests/EsTestEnv.h"
#include "rast/sif/SIF_ES_EdgeSink2Marrow.h"
#include "rast/sif/SIF_ES_PageRecords.h"
#include "rast/sif/SIF_ES_RecodeGlue.h"
#include "rast/sif/SIF_ES_Registry.h"
#include "rast/stream/ES_Stream.h"
#include "tools/jobview/JV_JobStream.h"

namespace {

std::vector<uint8_t> g_captured;
int g_failAfter = -1;  // writes that succeed before every later one fails

// Takes a block or fails on request. With g_failAfter at 1, the first write is kept and lowers it
// to 0; from then on writes return 0 and keep nothing. At -1 neither condition holds and no write
// fails.
int Capture(uint32_t, const void* data, uint32_t n, uint32_t* written) {
  if (g_failAfter == 0) return 0;
  if (g_failAfter > 0) --g_failAfter;
  const auto* p = static_cast<const uint8_t*>(data);
  g_captured.insert(g_captured.end(), p, p + n);
  *written = n;
  return 1;
}

struct RecordFixture {
  EsTestEnv env;
  SIF_ES_EdgeSink2Marrow sink{};
  // Both globals outlive a test, so they are reset before the writer is made. The sink is filled
  // in by hand with just the fields set here; the default page record comes last, and tests then
  // change single values in it.
  RecordFixture() {
    g_captured.clear();
    g_failAfter = -1;
    sink.jobWriter = &ES_StreamSpoolOutput_Create(Capture, 1, 5, env.sys())->pub;
    sink.spec.codecId = ES_CODEC_ALLA2;
    sink.spec.planeMode = 5;
    sink.planeMode = 5;
    sink.width = 300;
    sink.height = 20;
    sink.pageCount = 1;
    SIF_ES_DefaultPageRecord(&sink.page);
  }
  ~RecordFixture() { ES_StreamOutputDestroy(sink.jobWriter); }
  // Offsets count from the start of the record, whose first four bytes lie before the byte array,
  // so off must be at least 4. SetPr16(6, v) writes bytes[2] and bytes[3]. Copying the bytes
  // avoids an unaligned store.
  void SetPr16(int off, uint16_t v) { std::memcpy(sink.page.bytes + off - 4, &v, 2); }
  void SetPr32(int off, uint32_t v) { std::memcpy(sink.page.bytes + off - 4, &v, 4); }
  // The set-up written alone, read back by the viewer's reader.
  jobview::Page SetupOnly() {
    g_captured.clear();
    EXPECT_EQ(SIF_ES_WriteJobRecords(&sink), 0);
    // Pages 1 to pageCount, so that the reader sees the numbers in order.
    const int32_t last = sink.pageCount;
    // The sink's own page number is the loop counter, because the record writers read it from
    // there. With pageCount 3 the loop writes pages 1, 2 and 3 and leaves it at 4, so it is put
    // back before the job end is written.
    for (sink.pageCount = 1; sink.pageCount <= last; ++sink.pageCount) {
      EXPECT_EQ(SIF_ES_WritePageSetup(&sink), 0);
      // The length has to cover what follows: 32 bytes of header and four plane sizes of 4 bytes
      // each, 48 in all. The sizes are zero, so no plane data comes between them and the trailer.
      EXPECT_EQ(SIF_ES_WritePageHeader(&sink, 0, 32 + 16), 0);
      EXPECT_EQ(SIF_ES_WriteALLA2Header(&sink, 0), 0);
      const int32_t sizes[4] = {0, 0, 0, 0};
      EXPECT_EQ(SIF_ES_WritePlaneSizes(&sink, 4, sizes), 0);
      EXPECT_EQ(SIF_ES_WritePageTrailer(&sink), 0);
    }
    sink.pageCount = last;
    EXPECT_EQ(SIF_ES_WriteJobEnd(&sink), 0);
    jobview::Job job = jobview::ParseJobStream(g_captured);
    EXPECT_TRUE(job.ok) << job.error;
    // Calling back() on an empty list is undefined, so a stream without pages gives an empty page
    // and the checks in the test fail in the ordinary way.
    return job.pages.empty() ? jobview::Page{} : job.pages.back();
  }
};

// The lengths stand on both sides of each change of form: 255 is the last for one byte, 256 the
// first for two, 32766 the last for two. 32767 takes four bytes although it would fit in 16 bits.
// The low byte comes first, so 32766, or 0x7FFE, is FE 7F.
TEST(SifPageRecords, SizedLengthTakesTheSmallestForm) {
  struct Case {
    uint32_t length;
    std::vector<uint8_t> bytes;
  } cases[] = {{255, {0xA1, 255}},
               {256, {0xA2, 0x00, 0x01}},
               {32766, {0xA2, 0xFE, 0x7F}},
               {32767, {0xA4, 0xFF, 0x7F, 0, 0}}};
  for (const Case& c : cases) {
    RecordFixture f;
    ASSERT_EQ(SIF_ES_WritePageHeader(&f.sink, 0, c.length), 0);
    // These bytes come out the same for each length; only the sized length after them differs.
    std::vector<uint8_t> want = {0x52, 0xA3, 0xA1, 0x00, 0xA4, 0xB1};
    want.insert(want.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(g_captured, want) << c.length;
  }
}

TEST(SifPageRecords, DefaultPageRecordWritesOnlyItsOwnBytes) {
  // The record sits between guard bytes; its bytes are addressed from the
  // record's start (a pointer formed before its byte array stopped every
  // job under the bounds checker).
  struct Guarded {
    uint8_t before[8];
    DCP_PageRecord page;
    uint8_t after[8];
  } g;
  // Fills the guards and the record with a known byte first, so a write that strays outside the
  // record by up to eight bytes shows up as a changed guard.
  std::memset(&g, 0xA5, sizeof g);
  SIF_ES_DefaultPageRecord(&g.page);
  EXPECT_EQ(g.page.size, DCP_PAGE_RECORD_SIZE);
  EXPECT_EQ(SIF_ES_PageU16(g.page, 4), 0u);
  EXPECT_EQ(SIF_ES_PageU16(g.page, 6), 2u);
  EXPECT_EQ(SIF_ES_PageU16(g.page, 24), 3u);
  for (uint8_t b : g.before) EXPECT_EQ(b, 0xA5);
  for (uint8_t b : g.after) EXPECT_EQ(b, 0xA5);
}

// Builds on one fixture step by step, so each value set stays in force until it is set again.
// SetupOnly writes the whole job anew each time and returns its last page.
TEST(SifPageRecords, SetupValuesFromThePageRecord) {
  RecordFixture f;
  f.sink.pageCount = 3;
  // 255 marks a custom size, which makes the setup carry pr16 and pr20. They go out crosswise: a
  // is pr20, 5000, and b is pr16, 7000.
  f.SetPr16(6, 255);
  f.SetPr32(16, 7000);
  f.SetPr32(20, 5000);
  jobview::Page p = f.SetupOnly();
  EXPECT_EQ(p.number, 3u);
  EXPECT_EQ(p.setup[0x95].a, 5000u);
  EXPECT_EQ(p.setup[0x95].b, 7000u);
  EXPECT_EQ(p.setup[0x91].a, 1u);  // pr4 is 0
  EXPECT_EQ(p.setup[0x96].a, 3u);  // default pr24
  f.SetPr16(4, 2);
  EXPECT_EQ(f.SetupOnly().setup[0x91].a, 0u);
  f.SetPr16(6, 2);  // not a custom size: 0, 0 whatever pr16 and pr20 hold
  p = f.SetupOnly();
  EXPECT_EQ(p.setup[0x95].a, 0u);
  EXPECT_EQ(p.setup[0x95].b, 0u);
  // pr4 still holds 2 from the step above. With the custom size that gave 0 here; with pr6 back at
  // 2 it gives 2, so this value depends on both fields.
  EXPECT_EQ(p.setup[0x91].a, 2u);
  EXPECT_EQ(p.setup[0x9E].a, 2u);
  EXPECT_EQ(p.setup[0x9F].a, 5u);
}

TEST(SifPageRecords, FailedPieceIsReportedButLaterPiecesAreTried) {
  RecordFixture f;
  g_failAfter = 1;  // the operator goes out, everything after fails
  EXPECT_NE(SIF_ES_WriteJobRecords(&f.sink), 0);
  // The one byte kept is the operator. The call must still report failure, although its first
  // write succeeded.
  EXPECT_EQ(g_captured.size(), 1u);
}

// --- recompression glue ------------------------------------------------------

struct FakeRecoder {
  // What FakeLevel returns. A test sets -1 to stand for no level chosen, which the glue answers
  // with -1.
  int level = 1;
  int singleResult = 0;     // result of the single-level pass
  int adjustedResult = 0;
  // Counts passes from 0 and so picks the result: pass 0 always succeeds, pass 1 returns
  // singleResult and pass 2 adjustedResult.
  int passes = 0;
  int creates = 0;
  bool allocFails = false;
};
// The fake has a single state, reset by the GlueFixture constructor. A test must set its results
// after making the fixture, or they are lost.
FakeRecoder g_fake;

// Takes 100 bytes through the glue's allocator, which the work area test later accounts for. The
// handle it returns is only the address of g_fake; the other fake entries ignore it and use the
// global.
SIF_ES_Recoder* FakeCreate(int32_t, int32_t, int32_t, int32_t, int32_t,
                           SIF_ES_RecodeAllocFn allocate, void* user, SIF_ES_RecodeReleaseFn,
                           void*) {
  ++g_fake.creates;
  if (allocate(100, user) == nullptr || g_fake.allocFails) return nullptr;
  return reinterpret_cast<SIF_ES_Recoder*>(&g_fake);
}
int FakeDestroy(SIF_ES_Recoder*) { return 0; }
void FakeLines(SIF_ES_Recoder*, int32_t) {}
void FakeRatio(SIF_ES_Recoder*, double, double) {}
// Each pass writes "pass<n>:" and the first half of every source stream.
int FakeRun(SIF_ES_Recoder*, SIF_ES_RecodeReadFn read, void* const* readUsers,
            SIF_ES_RecodeWriteFn write, void* const* writeUsers, int32_t) {
  const int pass = g_fake.passes++;
  for (int i = 0; i < 5; ++i) {
    auto* src = static_cast<SIF_ES_RecodeStreamRecord*>(readUsers[i]);
    if (src->stream == nullptr) break;
    std::vector<uint8_t> buf(4096);
    uint8_t* p = buf.data();
    // The output tells which pass ran and on what. Pass 1 over ten x bytes writes "pass1:xxxxx". A
    // further pass over those 11 bytes keeps 11 / 2 = 5 of them and writes "pass2:pass1".
    const int32_t n = read(&p, 4096, readUsers[i]);
    const std::string tag = "pass" + std::to_string(pass) + ":";
    write(reinterpret_cast<const uint8_t*>(tag.data()), static_cast<int32_t>(tag.size()), writeUsers[i]);
    if (n > 1) write(buf.data(), n / 2, writeUsers[i]);
  }
  return pass == 1 ? g_fake.singleResult : pass == 2 ? g_fake.adjustedResult : 0;
}
int FakeStart(SIF_ES_Recoder*, int32_t) { return 0; }
int FakeAdjust(SIF_ES_Recoder*) { return 0; }
int FakeLevel(SIF_ES_Recoder*) { return g_fake.level; }
int64_t FakeWork(int32_t, int32_t, int32_t) { return 1000; }
// The entries are matched by position, so the order must follow the struct. FakeLines fills two
// places that have the same signature.
constexpr SIF_ES_RecoderEntries kFake = {FakeCreate, FakeDestroy, FakeLines, FakeRatio, FakeLines,
                                         FakeRun,    FakeStart,   FakeAdjust, FakeLevel, FakeWork};

struct Pair {
  ES_StreamGroup* writer;
  ES_StreamGroup* reader;
};

struct GlueFixture {
  EsTestEnv env;
  std::vector<ES_Stream*> streams;
  Pair pairs[2];
  SIF_ES_RecodeGlue* glue = nullptr;
  explicit GlueFixture(int32_t capacity = 5) {
    g_fake = FakeRecoder{};
    for (int pr = 0; pr < 2; ++pr) {
      std::vector<ES_Stream*> w, r;
      for (int i = 0; i < capacity; ++i) {
        // The writer and the reader at one index share a path, so what goes into a pair's writer
        // group is read back through its reader group. The pair number keeps the two sets of files
        // apart.
        const std::string path = env.dir() + "s" + std::to_string(pr) + "_" + std::to_string(i);
        w.push_back(&ES_StreamFileWriter_Create(env.sys(), path.c_str())->pub);
        r.push_back(&ES_StreamFileReader_Create(env.sys(), path.c_str())->pub);
      }
      streams.insert(streams.end(), w.begin(), w.end());
      streams.insert(streams.end(), r.begin(), r.end());
      pairs[pr] = {&ES_StreamWriterGroup_Create(env.sys(), capacity, w.data())->pub,
                   &ES_StreamReaderGroup_Create(env.sys(), capacity, r.data())->pub};
    }
    glue = SIF_ES_RecodeGlueCreate(env.sys(), pairs[0].writer, pairs[0].reader, pairs[1].writer,
                                   pairs[1].reader);
    SIF_ES_RecodeGlueInitOps(glue);
    // Puts the fake entries in place before any page is started, so the tests see the glue's
    // decisions without a real recompressor.
    SIF_ES_RecodeGlueSetEntries(glue, &kFake);
  }
  // Takes down the glue before the groups it was given, and the groups before the streams they are
  // made of.
  ~GlueFixture() {
    glue->ops.Destroy(glue);
    for (Pair& p : pairs) {
      ES_StreamGroupDestroy(p.writer);
      ES_StreamGroupDestroy(p.reader);
    }
    for (ES_Stream* s : streams) ES_StreamFileDestroy(s);
  }
  // Writes the page's streams into the first writer group.
  void WritePage(int streamCount, int32_t bytesEach) {
    // The active count is set before opening, so a page can use fewer streams than the group
    // holds. A failed ASSERT leaves only this function; the calling test runs on.
    ASSERT_EQ(ES_StreamGroupSetActive(pairs[0].writer, streamCount), 0);
    ASSERT_EQ(ES_StreamGroupOpenAll(pairs[0].writer), 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(bytesEach), 'x');
    for (int i = 0; i < streamCount; ++i)
      ASSERT_EQ(ES_StreamGroupWrite(pairs[0].writer, i, bytes.data(), bytesEach), 0);
    ASSERT_EQ(ES_StreamGroupCloseAll(pairs[0].writer), 0);
  }
  std::string Contents(int pair, int i) {
    ES_StreamGroup* r = pairs[pair].reader;
    ES_Stream* s = ES_StreamGroupMember(r, i);
    // The marker cannot be confused with an empty file, which gives an empty string.
    if (s == nullptr || ES_StreamFileOpen(s) != 0) return "<none>";
    std::string out(static_cast<size_t>(ES_StreamFileSize(s)), '\0');
    ES_StreamFileRead(s, out.data(), static_cast<int32_t>(out.size()));
    ES_StreamFileClose(s);
    return out;
  }
  int Recode(int64_t budget) {
    EXPECT_EQ(glue->ops.StartPage(glue, 64, 30, 8, 5, &budget), 0);
    const int r = glue->ops.RecodePage(glue, pairs[0].reader, pairs[1].writer, 0);
    // The active count is set to five on both readers after the pass, so that Contents can reach
    // each stream whichever pair holds the result.
    ES_StreamGroupSetActive(pairs[0].reader, 5);
    ES_StreamGroupSetActive(pairs[1].reader, 5);
    glue->ops.EndPage(glue);
    return r;
  }
};

// Five streams of ten bytes make 50. A budget of 51 leaves the page alone with answer 0; a budget
// of 50 recompresses it, so reaching the budget counts as being over it.
TEST(SifRecodeGlue, PageBelowBudgetStaysInTheFirstPair) {
  GlueFixture f;
  f.WritePage(5, 10);
  EXPECT_EQ(f.Recode(51), 0);
  EXPECT_EQ(g_fake.creates, 0);
  EXPECT_EQ(f.Contents(0, 0), std::string(10, 'x'));
  // The second pair is not touched: its files are not even made.
  for (int i = 0; i < 5; ++i) {
    const std::string path = f.env.dir() + "s1_" + std::to_string(i);
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << path;
  }
  // Over its budget, the same page still recompresses into that pair.
  EXPECT_EQ(f.Recode(50), 1);
  EXPECT_EQ(f.Contents(1, 0), "pass1:xxxxx");
}

// The answer names the pair that holds the page: 1 for the second, 0 for the first, -1 for a
// failure. After an overshoot of -4 the adjusted pass reads the second pair and writes back into
// the first, hence "pass2:pass1" and answer 0, even if it is still too large. If that pass fails,
// the output of pass 1 is kept and the answer is 1.
TEST(SifRecodeGlue, AnswersByTheSingleLevelPass) {
  struct Case {
    const char* what;
    int single, adjusted, level, answer;
    std::string pair0, pair1;  // stream 0 of each pair afterwards, "" when not checked
  } cases[] = {
      {"fits after one pass", 0, 0, 1, 1, "", "pass1:xxxxx"},
      {"overshoot, adjusted pass", -4, 0, 1, 0, "pass2:pass1", "pass1:xxxxx"},
      {"overshoot, adjusted pass still large", -4, -4, 1, 0, "pass2:pass1", ""},
      {"overshoot, adjusted pass fails", -4, -1, 1, 1, "", "pass1:xxxxx"},
      {"single-level pass fails", -2, 0, 1, -1, "", ""},
      {"no level chosen", 0, 0, -1, -1, "", ""},
  };
  for (const Case& c : cases) {
    GlueFixture f;
    f.WritePage(5, 10);
    g_fake.singleResult = c.single;
    g_fake.adjustedResult = c.adjusted;
    g_fake.level = c.level;
    EXPECT_EQ(f.Recode(50), c.answer) << c.what;  // the sum equals the budget
    if (!c.pair0.empty()) {
      EXPECT_EQ(f.Contents(0, 0), c.pair0) << c.what;
    }
    if (!c.pair1.empty()) {
      EXPECT_EQ(f.Contents(1, 0), c.pair1) << c.what;
    }
  }
}

// The page is far over its budget of 1, so the glue has to recompress it, and a page of six
// streams is refused with -1. The fixture needs a capacity of 6 for its groups to hold them.
TEST(SifRecodeGlue, SixStreamsFail) {
  GlueFixture f(6);
  f.WritePage(6, 10);
  EXPECT_EQ(f.Recode(1), -1);
}

// The work area is the pool's only while a page is recompressed: a page
// start takes nothing (the page's image filters hold their blocks then),
// a page within its budget never takes it, one over it does until the
// page ends.
TEST(SifRecodeGlue, WorkAreaIsTakenForARecompressedPageAndHandsOutRoundedBlocks) {
  GlueFixture f;
  f.WritePage(5, 10);
  const int64_t before = f.env.used();
  int64_t budget = 51;
  ASSERT_EQ(f.glue->ops.StartPage(f.glue, 64, 30, 8, 5, &budget), 0);
  EXPECT_EQ(f.env.used(), before);
  EXPECT_EQ(f.glue->ops.RecodePage(f.glue, f.pairs[0].reader, f.pairs[1].writer, 0), 0);
  EXPECT_EQ(f.env.used(), before) << "within the budget";
  f.glue->ops.EndPage(f.glue);

  // The same glue starts a second page, which is allowed once EndPage has closed the first. The
  // streams are still those written at the top, since a page within its budget is not rewritten.
  budget = 50;
  ASSERT_EQ(f.glue->ops.StartPage(f.glue, 64, 30, 8, 5, &budget), 0);
  EXPECT_EQ(f.glue->ops.RecodePage(f.glue, f.pairs[0].reader, f.pairs[1].writer, 0), 1);
  const int64_t used = f.env.used();
  EXPECT_GT(used, before);
  // The fake recompressor took 100 bytes of it, rounded to 8.
  EXPECT_EQ(f.glue->workLeft, 1000 + SIF_ES_RECODE_WORK_EXTRA - 104);
  // Blocks are handed out one after the other in steps of 8: a request for 1 byte uses 8, so the
  // next block begins 8 further on.
  auto* a = static_cast<uint8_t*>(SIF_ES_RecodeGlueAlloc(1, f.glue));
  auto* b = static_cast<uint8_t*>(SIF_ES_RecodeGlueAlloc(9, f.glue));
  EXPECT_EQ(b - a, 8);
  // Asking for one byte more than is left must fail without using anything up, as the next call
  // then asks for exactly the remainder and has to get it.
  EXPECT_EQ(SIF_ES_RecodeGlueAlloc(static_cast<size_t>(f.glue->workLeft) + 1, f.glue), nullptr);
  EXPECT_NE(SIF_ES_RecodeGlueAlloc(static_cast<size_t>(f.glue->workLeft), f.glue), nullptr);
  f.glue->ops.EndPage(f.glue);
  EXPECT_LT(f.env.used(), used);
}

// --- registry and helpers ----------------------------------------------------

TEST(SifRegistry, MapsAndNeeds) {
  // The expected value wraps b into 0 to 255, negative numbers included: -1 becomes 255 and maps
  // to 2, while -3 becomes 253 and maps to 0. In the tested range only -1 and 255 give 2.
  for (int b = -3; b < 300; ++b) EXPECT_EQ(SIF_ES_MapByte(b), ((b % 256) + 256) % 256 == 255 ? 2 : 0);
  EXPECT_EQ(SIF_ES_GetMap16()[2], 0xFF);
  EXPECT_EQ(SIF_ES_FilterGetNeeds(0x3005)->pixelLines, 1);
  EXPECT_EQ(SIF_ES_FilterGetNeeds(0x3001)->spanLines, 1);
  EXPECT_EQ(SIF_ES_FilterGetNeeds(0x3006), nullptr);
  EXPECT_EQ(SIF_ES_CodecGetNeeds(0x2101)->inputKinds, 2);
}

TEST(SifRegistry, DefaultCurvesAndColourDefaults) {
  // 264 is eight curves of 33 points. The checked points follow a step of 8, so point 31 is 248,
  // and the last is 255 because 256 does not fit in a byte.
  uint8_t curves[264], levels[24];
  ASSERT_EQ(SIF_ES_DefaultCurves(curves, levels), 0);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(curves[c * 33 + 1], 8);
    EXPECT_EQ(curves[c * 33 + 31], 248);
    EXPECT_EQ(curves[c * 33 + 32], 255);
  }
  EXPECT_EQ(levels[23], 6);
  // Filled with a byte other than zero, so the final check on the last byte shows that the
  // defaults reach the end of the object.
  std::vector<uint8_t> colour(SIF_COLOR_OBJECT_SIZE, 0xEE);
  SIF_ES_ColorDefaults(colour.data());
  uint32_t v;
  std::memcpy(&v, &colour[24], 4);
  EXPECT_EQ(v, 6500u);
  std::memcpy(&v, &colour[64], 4);
  EXPECT_EQ(v, 0x102u);
  EXPECT_EQ(colour[SIF_COLOR_OBJECT_SIZE - 1], 0);
}

uint8_t g_block[DCP_SQ21_PARAMS_SIZE];
uint32_t g_budget = 0;
// Stands in for the job's resource lookup and knows a single block. The callbacks take no user
// pointer, so the block and the budget are globals.
const void* Block(int32_t kind, int32_t id) { return kind == 100 && id == 1001 ? g_block : nullptr; }
uint32_t Number(int32_t, int32_t) { return g_budget; }

TEST(SifRegistry, Square21ParamsScaleAgainstTheBudget) {
  DCP_Job job{};
  job.resources.getBuffer = Block;
  job.resources.getNumber = Number;
  job.directPlaneMode = 5;
  job.channelsA = 4;
  job.tagWordA = 8;
  job.pageWidth = 4960;
  job.pageHeight = 7016;
  EXPECT_EQ(SIF_ES_FetchSQ21Params(&job, 1, 1, 0), nullptr);
  EXPECT_EQ(SIF_ES_FetchSQ21Params(&job, 2, 0, 0), nullptr);  // no block for n = 0
  EXPECT_EQ(SIF_ES_FetchSQ21Params(nullptr, 2, 1, 0), nullptr);
  // Budgets of 0 and 1 give no parameters at all, so a caller has to expect null even when the
  // block exists.
  for (uint32_t mb : {0u, 1u}) {
    g_budget = mb;
    EXPECT_EQ(SIF_ES_FetchSQ21Params(&job, 2, 1, 0), nullptr) << mb;
  }
  g_budget = 64;
  const uint8_t* e = SIF_ES_FetchSQ21Params(&job, 2, 1, 2);
  // The result points into the job's own array, at entry 2 of 204 bytes each, so byte 408. It is
  // valid only as long as the job is.
  ASSERT_EQ(e, job.sq21Params + 2 * 204);
  float scale;
  // The scale sits four bytes into the entry and is copied out as bytes. For this page it is
  // 173,996,800 / 33,554,432, about 5.19.
  std::memcpy(&scale, e + 4, 4);
  // 4960 x 7016 x 5 bytes overflow 32 bits' worth of headroom nowhere here,
  // but the product is formed in 64 bits all the same.
  EXPECT_FLOAT_EQ(scale, static_cast<float>(4960.0 * 7016.0 * 5.0 / (32.0 * 1048576.0)));
}

}  // namespace
