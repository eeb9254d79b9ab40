// Pages recorded into a real page store with their set-up, transform, show
// and end as segments between drawing commands, and played back: the calls
// that reach the recording raster library in order, the combined axis,
// the side's colour, and the store's faults.
#include "gfx/doc/DOC_Census.h"
#include "gfx/out/OUT_Output.h"
#include "gfx/pg/tests/PG_TestDoubles.h"
#include "gfx/rec/REC_Emitters.h"
#include "gfx/seq/SEQ_Sequence.h"

namespace {

// Under this kind the transform, show and end become segments, which the play flags can leave out.
// Under kCopies they stay among the page's commands and play whatever the flags are.
constexpr uint32_t kBooklet = 62;
constexpr uint32_t kCopies = 2;  // a store kind that keeps only the set-up apart

// Gives the tests an open page store and two ways to fill it: Record goes through the page events,
// RecordSegments writes raw segments, malformed ones included. A test then plays a page and
// compares the names and arguments that the recording library logged.
class PgPlay : public PgFixture {
 protected:
  void SetUp() override {
    PgFixture::SetUp();
    ASSERT_EQ(0, pst_BeginStore(ctx(), 1, sizeof(DOCPAGEDESC), 1));
    pdev_.doc.storedPage = kDocStoreOpen;
  }
  void TearDown() override {
    pst_EndStore(ctx());
    PgFixture::TearDown();
  }
  // Records one page of the store kind: set-up, a line width, the
  // transform, a rectangle, show and end; its descriptor holds the colour.
  uint16_t Record(uint32_t kind, uint32_t colourState, const IMPMATRIX& t, uint32_t analysis = 2) {
    const uint16_t page = next_++;
    EXPECT_EQ(0, drw_ResetDrawState(ds()));
    EXPECT_EQ(0, pst_BeginPage(ctx(), page));
    // The page events go to the store while this is set; with 0 they would reach the library, as
    // the tests of a page printed at once show. It has to stand before pg_SetUp.
    pdev_.doc.storedPage = kDocStoredPageOn | kind;
    pdev_.doc.colorAnalysis = analysis;
    // The page tray 3 differs from the tray option 2 passed to pg_SetUp, so a test can tell which
    // of the two came back.
    pdev_.seq.pageTray = 3;
    const PGPAPERSIZE size{210.0f, 297.0f};
    EXPECT_EQ(0, pg_SetUp(&pdev_, static_cast<uint8_t>(colourState), 2, 9, &size));
    EXPECT_EQ(0, drw_SetLineWidth(ds(), 3.0f));
    EXPECT_EQ(0, pg_SetTransform(&pdev_, &t));
    const RECTL box{10, 20, 30, 40};
    EXPECT_EQ(0, drw_DrawRectangle(ds(), &box));
    EXPECT_EQ(0, pg_Show(&pdev_));
    EXPECT_EQ(0, pg_End(&pdev_));
    EXPECT_EQ(0, pst_EndPage(ctx()));
    pdev_.doc.storedPage = kDocStoreOpen;
    DOCPAGEDESC d{};
    d.paper = A4();
    d.colourState = colourState;
    d.colourAnalysis = analysis;
    EXPECT_EQ(0, pst_PutPageDesc(ctx(), page, sizeof d, &d));
    return page;
  }
  // A page of raw segments after a line width: (kind, length) pairs.
  uint16_t RecordSegments(const std::vector<std::pair<uint16_t, uint16_t>>& segments) {
    const uint16_t page = next_++;
    EXPECT_EQ(0, pst_BeginPage(ctx(), page));
    EXPECT_EQ(0, rec_SetLineWidthR(ctx(), 2.5f));
    // Zero bytes for the segments' data. The array must be at least as long as the longest length
    // asked for, 55 in these tests.
    uint8_t data[64] = {};
    for (const auto& s : segments) EXPECT_EQ(0, pst_WriteSegment(ctx(), s.first, s.second, data));
    EXPECT_EQ(0, pst_EndPage(ctx()));
    return page;
  }
  // Reads the arguments of the nth QR_SetAxis call back from the log, where a real stands as a
  // space, an r and the eight hex digits of its bits, so floats compare exactly. A call that was
  // not made gives an empty vector, and the comparison fails instead of reading out of range.
  std::vector<float> Axis(size_t n) {
    const auto calls = qrd_.Calls("QR_SetAxis");
    std::vector<float> out;
    if (n >= calls.size()) return out;
    for (const std::string& a : std::vector<std::string>{calls[n]}) {
      for (size_t at = a.find(" r"); at != std::string::npos; at = a.find(" r", at + 1)) {
        const uint32_t bits = static_cast<uint32_t>(std::stoul(a.substr(at + 2, 8), nullptr, 16));
        float f;
        std::memcpy(&f, &bits, sizeof f);
        out.push_back(f);
      }
    }
    return out;
  }
  uint16_t next_ = 1;
};

TEST_F(PgPlay, RecordingKeepsTheEventsOutOfTheLibrary) {
  const IMPMATRIX t{1, 0, 0, 1, 5, 6};
  Record(kBooklet, 2, t);
  const std::vector<std::string> none;
  EXPECT_EQ(none, Names()) << "a recorded page calls nothing";
  EXPECT_EQ(0u, pdev_.doc.state & kDocPageStarted) << "the end closes the page";
}

// Plays one recorded page four times. Flag 1 is the set-up and 8 the transform; 2 and 4 together
// give show and end. The line width and the rectangle are plain commands and come out under each
// set of flags.
TEST_F(PgPlay, PlayFlagsChooseTheSegmentsThatAct) {
  const IMPMATRIX recorded{2, 0, 0, 2, 10, 20};
  const uint16_t page = Record(kBooklet, 2, recorded);
  const IMPMATRIX play{0, 1, -1, 0, 100, 0};  // a quarter turn and a shift
  const std::vector<std::string> start = {"QR_StartPage", "QR_SetColorParameter"};
  const std::vector<std::string> first = {"QR_SetLineWidth"};
  const std::vector<std::string> axis = {"QR_SetAxis"};
  const std::vector<std::string> second = {"QR_DrawRectangle"};
  const std::vector<std::string> finish = {"QR_ShowPage", "QR_EndPage"};
  auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const struct {
    uint32_t flags;
    std::vector<std::string> calls;
  } cases[] = {
      {15, join({start, first, axis, second, finish})},
      {9, join({start, first, axis, second})},
      {14, join({first, axis, second, finish})},
      {1, join({start, first, second})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags);
    // The set-up starts the page, so a play without it needs a page already started: flags 14 get
    // that state and the other three sets do not.
    pdev_.doc.state = kDocStarted | kDocSheet | ((c.flags & kPgPlaySetUp) == 0 ? kDocPageStarted : 0);
    qrd_.reset();
    ASSERT_EQ(0, job_PlayStoredPage(&pdev_, page, c.flags, 2, &play, 0xFFFF));
    EXPECT_EQ(c.calls, Names());
    // The order matters because the two transforms do not commute: with the play's first, (1, 0)
    // would land on (210, 22).
    if ((c.flags & kPgPlayTransform) != 0) {
      // The page's own transform applies first, then the play's.
      const IMPMATRIX both = imp_Multiply(recorded, play);
      EXPECT_EQ((std::vector<float>{both.a, both.b, both.c, both.d, both.tx, both.ty}), Axis(0));
      // (1, 0) doubled and shifted is (12, 20); turned and shifted (80, 12).
      float x, y;
      imp_Apply(both, 1, 0, &x, &y);
      EXPECT_FLOAT_EQ(80.0f, x);
      EXPECT_FLOAT_EQ(12.0f, y);
    }
    const bool ended = (c.flags & kPgPlayEnd) != 0;
    EXPECT_EQ(ended ? 0u : kDocPageStarted, pdev_.doc.state & kDocPageStarted);
  }
}

// Records a back side, moves the device state away from it, and checks that the set-up segment
// brings back the side, tray and paper, both for the library and for the job-information record.
TEST_F(PgPlay, TheSetUpRestoresTheRecordedPage) {
  const IMPMATRIX t{1, 0, 0, 1, 0, 0};
  pdev_.layout.binding = 2;
  pdev_.seq.sideIndex = 1;
  const uint16_t page = Record(kCopies, 2, t, 2);
  // Another page has moved the state since.
  pdev_.seq.sideIndex = 0;
  pdev_.seq.pageTray = 9;
  pdev_.layout.paper = PAPERREC{};
  // A paper with both measures set is one that pg_PagePaper accepts, so a play that did not
  // restore the recorded paper would show a width other than 4961.
  pdev_.layout.paper.width = 1000;
  pdev_.layout.paper.length = 1000;
  const uint32_t records = jib_Get(&pdev_)->recordCount;
  qrd_.reset();
  ASSERT_EQ(0, job_PlayStoredPage(&pdev_, page, kPgPlaySetUp, 2, &t, 0xFFFF));
  EXPECT_EQ(1u, pdev_.seq.sideIndex);
  EXPECT_EQ(3, pdev_.seq.pageTray);
  ASSERT_EQ(records + 1, jib_Get(&pdev_)->recordCount) << "one job-information record per page";
  const JIBPAGE* listed = jib_PageAt(jib_Get(&pdev_), records);
  ASSERT_NE(nullptr, listed);
  EXPECT_EQ(static_cast<int32_t>(jib_TrayNumber(3)), listed->tray) << "the recorded tray, not the last page's";
  EXPECT_STREQ("210.0X297.0", listed->size) << "the recorded paper";
  const PAPERREC a4 = A4();
  EXPECT_EQ(0, std::memcmp(&pdev_.layout.paper, &a4, sizeof a4)) << "the recorded paper";
  const auto starts = qrd_.Calls("QR_StartPage");
  ASSERT_EQ(1u, starts.size());
  // The first block is the page information record and the third the page record; the offsets
  // below are those of their byte forms.
  const auto blocks = CmdBlocks(starts[0]);
  ASSERT_EQ(3u, blocks.size());
  EXPECT_EQ(4961u, CmdU16(blocks[0], 6)) << "A4's width again";
  EXPECT_EQ(2u, CmdU16(blocks[2], 26)) << "the recorded tray";
  EXPECT_EQ(2u, CmdU16(blocks[2], 34)) << "the back side";
  const std::vector<std::string> names = Names();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ((std::vector<std::string>{"QR_ShowPage", "QR_EndPage"}),
            (std::vector<std::string>{names.end() - 2, names.end()}))
      << "the page's own commands end it";
  EXPECT_EQ(0u, pdev_.doc.state & kDocPageStarted) << "so no page is left started";

  // A tray override replaces the recorded tray.
  qrd_.reset();
  ASSERT_EQ(0, job_PlayStoredPage(&pdev_, page, kPgPlaySetUp, 2, &t, 5));
  EXPECT_EQ(5u, CmdU16(CmdBlocks(qrd_.Calls("QR_StartPage").at(0)).at(2), 26));
}

// The colour state of a side is 2 if at least one of its pages is colour and 1 otherwise, an
// automatic page counting as monochrome. The override gives 3, which still fills two planes
// because the records take a colour byte of 1, not 3, for monochrome. The empty mark stays 1 in
// that case: the override changes the colour, not the analysis.
TEST_F(PgPlay, TheSidesColourComesFromBothPages) {
  const IMPMATRIX t{1, 0, 0, 1, 0, 0};
  const uint16_t colour = Record(kCopies, 2, t, 2);
  // This page has analysis 0, so alone it is marked empty, and beside a page with analysis 2 it is
  // not.
  const uint16_t mono = Record(kCopies, 1, t, 0);
  const uint16_t automatic = Record(kCopies, 0, t, 2);
  const struct {
    const char* what;
    uint16_t page;
    int32_t second;
    int override;
    uint32_t state;
    uint16_t planes;
    uint16_t empty;
  } cases[] = {
      {"a monochrome page alone", mono, -1, 0, 1, 1, 1},
      {"a colour page alone", colour, -1, 0, 2, 2, 0},
      {"an automatic page alone counts as monochrome", automatic, -1, 0, 1, 1, 0},
      {"monochrome beside colour", mono, colour, 0, 2, 2, 0},
      {"colour beside monochrome", colour, mono, 0, 2, 2, 0},
      {"monochrome beside automatic", mono, automatic, 0, 1, 1, 0},
      {"the override", mono, -1, 1, 3, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pdev_.doc.state = kDocStarted | kDocSheet;
    qrd_.reset();
    ASSERT_EQ(0, seq_PlayPage(&pdev_, c.page, 9, &t, c.second, c.override, 0xFFFF));
    EXPECT_EQ(c.state, pdev_.doc.pageColor);
    const auto starts = qrd_.Calls("QR_StartPage");
    ASSERT_EQ(1u, starts.size());
    const auto blocks = CmdBlocks(starts[0]);
    EXPECT_EQ(c.planes, CmdU16(blocks.at(0), 4));
    EXPECT_EQ(c.empty, CmdU16(blocks.at(2), 30)) << "the side is empty only when both pages are";
  }
}

// A refusal returns -1, while a document without stored pages is no fault: the play returns 0 and
// calls nothing.
TEST_F(PgPlay, RefusalsOfTheSidePlay) {
  const IMPMATRIX t{1, 0, 0, 1, 0, 0};
  const uint16_t page = Record(kCopies, 2, t);
  EXPECT_EQ(-1, seq_PlayPage(&pdev_, page, 15, &t, page, 0, 0xFFFF)) << "a page beside itself";
  EXPECT_EQ(-1, seq_PlayPage(&pdev_, page, 15, &t, page + 5, 0, 0xFFFF)) << "a second page not stored";
  EXPECT_EQ(-1, seq_PlayPage(&pdev_, page + 5, 15, &t, -1, 0, 0xFFFF)) << "a page not stored";
  pdev_.doc.storedPage = 0;
  qrd_.reset();
  EXPECT_EQ(0, seq_PlayPage(&pdev_, page, 15, &t, -1, 0, 0xFFFF)) << "nothing was stored";
  EXPECT_TRUE(Names().empty());
}

TEST_F(PgPlay, TheAnalysedPageIsPlayedAsRecordedAndItsStoreEnded) {
  const IMPMATRIX t{1, 0, 0, 1, 5, 5};
  Record(kCopies, 2, t);
  qrd_.reset();
  ASSERT_EQ(0, seq_PlayAnalysedPage(&pdev_));
  // Show and end were commands of the page, not segments.
  EXPECT_EQ((std::vector<std::string>{"QR_StartPage", "QR_SetColorParameter", "QR_SetLineWidth", "QR_SetAxis",
                                      "QR_DrawRectangle", "QR_ShowPage", "QR_EndPage"}),
            Names());
  EXPECT_EQ(0u, pdev_.doc.storedPage) << "the analysis store is closed";
}

// The colour count of each stored page's colour scan reaches its
// job-information record when the page is played, for a colour page with
// the scan only: without it, for a grey page and for a page without ink
// the count is 0, and for a page of more colours than the scan's level,
// where the scan stopped, the count is 0 too, never the level.  Two pages
// stored before either is played keep their own.
TEST_F(PgPlay, EachPlayedPageListsTheColoursItsScanCounted) {
  // Here colours is how many different values are fed to the scan, level its limit, and listed the
  // count expected in the job-information record. With level 3, three colours are listed as 3; a
  // fourth goes over the level and the list shows 0.
  struct Case {
    const char* what;
    int32_t colorScan;
    uint32_t colourState, analysis, colours;
    int32_t mode, listed;
    uint32_t level;
  };
  const Case cases[] = {
      {"colour page, scanned", 1, 2, 2, 3, 1, 3, 15},
      {"colour page, as many colours as the level", 1, 2, 2, 3, 1, 3, 3},
      {"colour page, more colours than the level", 1, 2, 2, 4, 1, 0, 3},
      {"colour page, no scan", 0, 2, 2, 3, 1, 0, 15},
      {"grey page", 1, 1, 2, 3, 2, 0, 15},
      {"page without ink", 1, 2, 0, 3, 3, 0, 15},
  };
  const IMPMATRIX t{1, 0, 0, 1, 0, 0};
  const PGPAPERSIZE size{210.0f, 297.0f};
  // Stores a page through the document's calls rather than Record, because the scan's level goes
  // in at doc_BeginStoredPage and its count is kept before doc_EndStoredPage. The page number is
  // worked out beforehand as the first page plus the count so far.
  auto store = [&](uint32_t colourState, uint32_t analysis, uint32_t colours, uint32_t level = 15) {
    const uint16_t page = static_cast<uint16_t>(pdev_.doc.firstStoredPage + pdev_.doc.storedPageCount);
    EXPECT_EQ(0, doc_BeginStoredPage(&pdev_, kCopies, colourState, 0, level, 0));
    pdev_.doc.colorAnalysis = analysis;
    EXPECT_EQ(0, pg_SetUp(&pdev_, static_cast<uint8_t>(colourState), 2, 9, &size));
    // The values 0x100000, 0x200000 and so on are distinct, so each adds one colour. The call
    // succeeds above the level too; the excess shows later as a listed count of 0.
    for (uint32_t c = 0; c < colours; ++c) EXPECT_EQ(0, pgc_Add(&pdev_.life.census, 0x100000 * (c + 1)));
    const RECTL box{10, 20, 30, 40};
    EXPECT_EQ(0, drw_DrawRectangle(ds(), &box));
    EXPECT_EQ(0, pg_Show(&pdev_));
    EXPECT_EQ(0, pg_End(&pdev_));
    // As the sequencing closes a stored page.
    pg_KeepScanColours(&pdev_);
    EXPECT_EQ(0, doc_EndStoredPage(&pdev_, page));
    return page;
  };
  auto played = [&](uint16_t page) {
    const uint32_t before = jib_Get(&pdev_)->recordCount;
    EXPECT_EQ(0, seq_PlayPage(&pdev_, page, kPgPlaySetUp, &t, -1, 0, kSeqOwnTray));
    EXPECT_EQ(before + 1, jib_Get(&pdev_)->recordCount);
    return *jib_PageAt(jib_Get(&pdev_), before);
  };
  pdev_.job.colorMode = 0;
  pdev_.doc.firstStoredPage = next_;
  pdev_.doc.storedPageCount = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pdev_.job.colorScan = c.colorScan;
    const JIBPAGE listed = played(store(c.colourState, c.analysis, c.colours, c.level));
    EXPECT_EQ(c.mode, listed.mode);
    EXPECT_EQ(c.listed, listed.colors);
  }
  // Both pages are stored before the first play: a count held in one shared place would give 7 for
  // both.
  pdev_.job.colorScan = 1;
  const uint16_t first = store(2, 2, 4);
  const uint16_t second = store(2, 2, 7);
  EXPECT_EQ(4, played(first).colors);
  EXPECT_EQ(7, played(second).colors);
}

// A refused segment fails the play and must not leave the state cache switched. The known kinds 0
// to 3 have the lengths 56, 0, 0 and 24; each case breaks one of these rules, the last one after a
// good show.
TEST_F(PgPlay, BadSegmentsFailAndLeaveTheCacheAsItWas) {
  const struct {
    const char* what;
    std::vector<std::pair<uint16_t, uint16_t>> segments;
  } cases[] = {
      {"a segment of kind 4", {{4, 0}}},
      {"a set-up of the wrong length", {{0, 55}}},
      {"a show with data", {{1, 4}}},
      {"an end with data", {{2, 1}}},
      {"a short transform", {{3, 20}}},
      {"a good show, then kind 9", {{1, 0}, {9, 8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint16_t page = RecordSegments(c.segments);
    // Both settings are tried, because a play that put back a fixed value would pass with one of
    // them.
    for (int cache : {1, 0}) {
      drw_EnableStateCache(ds(), cache);
      pdev_.doc.state = kDocStarted | kDocSheet | kDocPageStarted;
      EXPECT_EQ(-1, job_PlayStoredPage(&pdev_, page, 15, 2, nullptr, 0xFFFF));
      EXPECT_EQ(cache, drw_EnableStateCache(ds(), 1)) << "the cache setting comes back";
    }
  }
  // A page of commands alone ends cleanly.
  const uint16_t plain = RecordSegments({});
  qrd_.reset();
  // Flags 15 ask for show and end too, but the flags choose among the segments a page has. This
  // page has none, so the line width is the one call.
  EXPECT_EQ(0, job_PlayStoredPage(&pdev_, plain, 15, 2, nullptr, 0xFFFF));
  EXPECT_EQ(std::vector<std::string>{"QR_SetLineWidth"}, Names());
}

// A page may end on a segment boundary but not inside a header: an end 5 bytes past the header's
// start must give -1 rather than a quiet finish.
TEST_F(PgPlay, AHeaderCutShortIsAFaultNotTheEnd) {
  const uint16_t page = RecordSegments({{1, 0}});
  // The page's end moved into its header, as a store written only in part.
  const uint16_t index = static_cast<uint16_t>(page - ctx()->firstPage);
  PSTINDEX e{};
  ASSERT_EQ(0, pst_ArrayGet(&ctx()->pageIndex, index, &e));
  ASSERT_NE(0xFFFFFFFFu, e.firstHeader);
  e.end = e.firstHeader + 5;
  ASSERT_EQ(0, pst_ArrayPut(&ctx()->pageIndex, index, &e));
  pdev_.doc.state = kDocStarted | kDocSheet | kDocPageStarted;
  EXPECT_EQ(-1, job_PlayStoredPage(&pdev_, page, 15, 2, nullptr, 0xFFFF));
}

TEST_F(PgPlay, MissingStoreOrPageFails) {
  EXPECT_EQ(-1, job_PlayStoredPage(&pdev_, 40, 15, 2, nullptr, 0xFFFF));
  pst_EndStore(ctx());
  EXPECT_EQ(-1, job_PlayStoredPage(&pdev_, 1, 15, 2, nullptr, 0xFFFF));
  // Opened again so that TearDown has a store to end.
  ASSERT_EQ(0, pst_BeginStore(ctx(), 1, sizeof(DOCPAGEDESC), 1));
}

// Without a started page the transform is accepted and dropped, while show and end fail. Nothing
// reaches the library in either case.
TEST_F(PgPlay, EventsOutsideAPage) {
  pdev_.doc.state = kDocStarted | kDocSheet;
  const IMPMATRIX t{1, 0, 0, 1, 3, 4};
  EXPECT_EQ(0, pg_SetTransform(&pdev_, &t)) << "no axis to set";
  EXPECT_EQ(-1, pg_Show(&pdev_));
  EXPECT_EQ(-1, pg_End(&pdev_));
  EXPECT_TRUE(Names().empty());
  pdev_.doc.state = kDocStarted;
  const PGPAPERSIZE size{210.0f, 297.0f};
  EXPECT_EQ(-1, pg_SetUp(&pdev_, 2, 1, 9, &size)) << "no sheet open";
}

// With storedPage at 0 the same events go straight to the library, in the order of the calls; the
// colour parameter is sent as part of the set-up.
TEST_F(PgPlay, APagePrintedAtOnceSendsItsEvents) {
  pdev_.doc.storedPage = 0;
  const PGPAPERSIZE size{210.0f, 297.0f};
  ASSERT_EQ(0, pg_SetUp(&pdev_, 2, 1, 9, &size));
  const IMPMATRIX t{1, 0, 0, 1, 3, 4};
  ASSERT_EQ(0, pg_SetTransform(&pdev_, &t));
  ASSERT_EQ(0, pg_Show(&pdev_));
  ASSERT_EQ(0, pg_End(&pdev_));
  EXPECT_EQ((std::vector<std::string>{"QR_StartPage", "QR_SetColorParameter", "QR_SetAxis", "QR_ShowPage",
                                      "QR_EndPage"}),
            Names());
  EXPECT_EQ((std::vector<float>{1, 0, 0, 1, 3, 4}), Axis(0));
}

// A page of a paper the model knows is set up by its code alone, with no
// size: the job-information record still names the paper and the tray.
TEST_F(PgPlay, APagePrintedAtOnceIsListedWithItsPaperAndTray) {
  pdev_.doc.storedPage = 0;
  // With both sizes given as zero, the listed 210.0X297.0 has to come from this paper.
  pdev_.layout.paper = A4();
  pdev_.seq.pageTray = 1;
  const PGPAPERSIZE byCode{0.0f, 0.0f};
  const uint32_t records = jib_Get(&pdev_)->recordCount;
  ASSERT_EQ(0, pg_SetUp(&pdev_, 2, 1, 2, &byCode));
  ASSERT_EQ(records + 1, jib_Get(&pdev_)->recordCount);
  const JIBPAGE* listed = jib_PageAt(jib_Get(&pdev_), records);
  ASSERT_NE(nullptr, listed);
  EXPECT_STREQ("210.0X297.0", listed->size);
  EXPECT_EQ(1, listed->tray);
}

}  // namespace
