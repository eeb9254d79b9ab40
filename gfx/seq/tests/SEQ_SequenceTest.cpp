// Output sequencing page after page through a page layer and page store of
// the test's own, which record what reaches them: page set-ups with their
// page, tray and side, shows, ends, inserted sheets and plays of stored
// pages.  Each test drives pages as the document lifecycle does (the page
// opened by its first drawing, then ended) and the end of the document's
// replay, and reads the record back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/drw/DRW_State.h"
#include "gfx/imp/IMP_Pdev.h"
#include "gfx/jhd/JHD_Job.h"
#include "gfx/seq/SEQ_Internal.h"
#include "gfx/doc/DOC_Document.h"
#include "gfx/pg/PG_Page.h"
#include "gfx/seq/SEQ_Sequence.h"

namespace {

// One thing that reached the page layer.
struct Event {
  char what;  // 's' page set-up, 'i' inserted sheet, 't' transform, 'S' show, 'E' end, 'p' play, 'a' analysed page
  int32_t page;   // the page (from 0): being drawn for set-ups, played for plays
  int32_t tray;
  int32_t side;   // sideIndex at the time
  uint32_t kind;  // play kind, or the stored-page kind of a set-up (0 at once)
  int32_t pass;
  int32_t second;
  IMPMATRIX transform;
};

struct Record {
  std::vector<Event> events;
  uint8_t insertColour = 0xFF;
  int freeListResult = 0;
  int storesOpened = 0;
  std::vector<uint16_t> storeEntries;
};

Record& rec() {
  static Record r;
  return r;
}

GFXPDEV* g_pdev = nullptr;

Event Make(char what, GFXPDEV* pdev) {
  Event e{};
  e.what = what;
  e.page = pdev->seq.logicalPageCount;
  e.side = pdev->seq.sideIndex;
  e.pass = pdev->seq.passFlags;
  e.second = -1;
  e.transform = imp_Identity();
  return e;
}

}  // namespace

// A double whose signature has drifted from the header is only an overload
// that nothing calls, and the driver's own definition is taken in its place:
// every double below must match a declaration of the driver's headers.
#if defined(__clang__)
#pragma clang diagnostic error "-Wmissing-prototypes"
#else
#pragma GCC diagnostic error "-Wmissing-declarations"
#endif

// The page store as the document lifecycle keeps it: the stored-page word,
// the first page number and the count of stored pages.
int doc_BeginStore(GFXPDEV* pdev, uint16_t first, uint16_t entries) {
  if (pdev->doc.storedPage != 0) return -1;
  pdev->doc.storedPage = kDocStoreOpen;
  pdev->doc.firstStoredPage = first;
  pdev->doc.storedPageCount = 0;
  ++rec().storesOpened;
  rec().storeEntries.push_back(entries);
  return 0;
}
int doc_BeginStoredPage(GFXPDEV* pdev, uint32_t kind, uint32_t, int32_t, uint32_t, int32_t) {
  if (pdev->doc.storedPage != kDocStoreOpen || (kind & ~0x3Eu) != 0 || (kind & 0x3E) == 0) return -1;
  pdev->doc.storedPage = 0x8001 | kind;
  return 0;
}
int doc_EndStoredPage(GFXPDEV* pdev, uint16_t page) {
  if ((pdev->doc.storedPage & 0x8001) != 0x8001) return -1;
  EXPECT_EQ(pdev->doc.firstStoredPage + pdev->doc.storedPageCount, page);
  pdev->doc.storedPage &= ~0x3Fu;
  ++pdev->doc.storedPageCount;
  return 0;
}
int doc_EndStore(GFXPDEV* pdev) {
  if (pdev->doc.storedPage != kDocStoreOpen) return -1;
  pdev->doc.storedPage = 0;
  pdev->doc.storedPageCount = 0;
  return 0;
}
int doc_OpenPage(GFXPDEV* pdev) {
  if ((pdev->doc.state & kDocContentOpen) != 0) return -1;
  if (((pdev->doc.state & kDocPageStarted) == 0 ? seq_BeginPage(pdev) : seq_BeginCell(pdev)) != 0) return -1;
  pdev->doc.state |= kDocContentOpen;
  return 0;
}
int doc_FreeDestinationList(GFXPDEV*) { return rec().freeListResult; }

int pg_SetUp(GFXPDEV* pdev, uint8_t colour, uint8_t tray, uint8_t, const PGPAPERSIZE*) {
  Event e = Make(colour == rec().insertColour ? 'i' : 's', pdev);
  e.tray = tray;
  e.kind = pdev->doc.storedPage & 0x3E;
  rec().events.push_back(e);
  return 0;
}
int pg_SetTransform(GFXPDEV* pdev, const IMPMATRIX* t) {
  Event e = Make('t', pdev);
  e.transform = *t;
  e.kind = pdev->doc.storedPage & 0x3E;
  rec().events.push_back(e);
  // The transform belongs to the last set-up.
  for (auto it = rec().events.rbegin(); it != rec().events.rend(); ++it)
    if (it->what == 's' || it->what == 'i') {
      if (it->transform.a == 1 && it->transform.d == 1 && it->transform.tx == 0 && it->transform.ty == 0)
        it->transform = *t;
      break;
    }
  (void)pdev;
  return 0;
}
int pg_Show(GFXPDEV* pdev) {
  Event e = Make('S', pdev);
  e.kind = pdev->doc.storedPage & 0x3E;
  rec().events.push_back(e);
  return 0;
}
int pg_End(GFXPDEV* pdev) {
  Event e = Make('E', pdev);
  e.kind = pdev->doc.storedPage & 0x3E;
  rec().events.push_back(e);
  return 0;
}
int seq_PlayPage(GFXPDEV* pdev, uint16_t page, uint32_t kind, const IMPMATRIX* t, int32_t second, int,
                 uint16_t tray) {
  Event e = Make('p', pdev);
  e.page = page;
  e.kind = kind;
  e.tray = tray;
  e.second = second;
  if (t != nullptr) e.transform = *t;
  rec().events.push_back(e);
  return 0;
}
// Plays the held page and ends its store, as the page layer does.
int seq_PlayAnalysedPage(GFXPDEV* pdev) {
  rec().events.push_back(Make('a', pdev));
  return doc_EndStore(pdev);
}

namespace {

constexpr int32_t kRes = 600;
constexpr uint16_t kOwnTray = 1;

PAPERREC Paper(uint16_t width, uint16_t length) {
  PAPERREC p{};
  p.paperCode = 9;
  p.width = width;
  p.length = length;
  p.printLeft = p.printTop = 50;
  p.printWidth = static_cast<uint16_t>(width - 100);
  p.printLength = static_cast<uint16_t>(length - 100);
  p.marginLeft = p.marginRight = p.marginTop = p.marginBottom = 50;
  p.fits = 1;
  return p;
}

class Sequence : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override { Release(); }
  // A new document on a new PDEV, for each case of a table.
  void Fresh() {
    Release();
    rec() = Record{};
    pdev_.reset(new GFXPDEV());
    pdev_signed();
    p().drawState = drw_CreateDrawState(&p(), kDrwOs2000);
    ASSERT_NE(nullptr, p().drawState);
    JOBSETTINGS& j = p().job;
    j.colorMode = 2;
    j.duplex = 1;
    j.copies = 1;
    j.pagesPerSheet = 1;
    j.perPageTray = 0;
    PAGELAYOUT& l = p().layout;
    const PAPERREC a4 = Paper(2100, 2970);
    std::memcpy(&l, &a4, sizeof a4);
    l.paper = a4;
    l.resolutionX = l.resolutionY = kRes;
    l.pagesPerSheet = 1;
    l.cellColumns = l.cellRows = 1;
    l.zoomPercent = 100;
    l.posterColumns = l.posterRows = 1;
    l.tray = kOwnTray;
    uint8_t insert = 0;
    ASSERT_EQ(0, job_GetInsertColorMode(&p(), &insert));
    rec().insertColour = insert;
  }
  void Release() {
    if (pdev_ != nullptr && p().drawState != nullptr) drw_FreeDrawState(p().drawState);
    if (pdev_ != nullptr) p().drawState = nullptr;
    g_pdev = nullptr;
  }
  void pdev_signed() {
    pdev_Sign(pdev_.get());
    g_pdev = pdev_.get();
  }
  GFXPDEV& p() { return *pdev_; }

  // One page with something drawn on it: opened by the drawing, ended by
  // the page's end.
  void DrawnPage() {
    ASSERT_EQ(0, doc_OpenPage(&p()));
    ASSERT_EQ(0, seq_EndPageChecked(&p()));
  }
  // The end of a document as the lifecycle runs it: the last sheet
  // finished when its back is needed, then the stored pages played.
  int EndDocument() {
    int r = 0;
    if (seq_NeedsBlankBack(&p(), 1) != 0 && seq_FinishSheet(&p(), 1) != 0) r = -1;
    if ((p().doc.storedPage & kDocStoreOpen) != 0 && seq_PlayCopies(&p()) != 0) r = -1;
    return r;
  }
  // What the record says, compactly: plays as "p<page>", inserted sheets
  // as "i<tray>", page set-ups as "s<page>"; shows and ends left out.
  static std::string Trace(bool withSetUps = true) {
    std::string out;
    for (const Event& e : rec().events) {
      std::string item;
      if (e.what == 'p') item = "p" + std::to_string(e.page);
      if (e.what == 'i') item = "i" + std::to_string(e.tray);
      if (e.what == 's' && withSetUps) item = "s" + std::to_string(e.page);
      if (item.empty()) continue;
      if (!out.empty()) out += ' ';
      out += item;
    }
    return out;
  }
  static std::vector<Event> Plays() {
    std::vector<Event> out;
    for (const Event& e : rec().events)
      if (e.what == 'p') out.push_back(e);
    return out;
  }
  std::unique_ptr<GFXPDEV> pdev_;
};

TEST_F(Sequence, PagesPrintedAtOnceAdvanceSidesAndSheets) {
  struct Case {
    const char* what;
    uint16_t duplex;
    int32_t pagesPerSheet;
    int pages;
    uint32_t sides, sheetsAfter;
    std::vector<int> sideOfEachSetUp;  // one set-up a side
  } cases[] = {
      {"one-sided", 1, 1, 3, 3, 2, {0, 0, 0}},
      {"two-sided", 2, 1, 3, 3, 1, {0, 1, 0}},
      {"two-sided 2-up", 2, 2, 5, 2, 1, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    p().job.duplex = c.duplex;
    p().layout.pagesPerSheet = c.pagesPerSheet;
    p().layout.cellColumns = 1;
    p().layout.cellRows = static_cast<uint16_t>(c.pagesPerSheet);
    for (int i = 0; i < c.pages; ++i) DrawnPage();
    EXPECT_EQ(c.sides, seq_SideCount(&p()));
    EXPECT_EQ(static_cast<uint32_t>(c.pages), seq_LogicalPageCount(&p()));
    EXPECT_EQ(c.sheetsAfter, p().doc.sheetCount) << "sheets begun after the first";
    std::vector<int> sides;
    for (const Event& e : rec().events) {
      if (e.what != 's') continue;
      {
        sides.push_back(e.side);
        EXPECT_EQ(0u, e.kind) << "printed at once";
        EXPECT_EQ(kOwnTray, e.tray);
      }
    }
    EXPECT_EQ(c.sideOfEachSetUp, sides);
    const long shows = std::count_if(rec().events.begin(), rec().events.end(), [](const Event& e) { return e.what == 'S'; });
    EXPECT_EQ(static_cast<long>(c.sides), shows) << "a side is shown once, when it is full";
    EXPECT_EQ(0, rec().storesOpened);
  }
}

TEST_F(Sequence, EveryPageLandsInItsOwnCell) {
  // Four pages to a sheet: each page's transform puts its printable box
  // inside the rectangle of its cell, and each cell is taken once.
  PAGELAYOUT& l = p().layout;
  l.pagesPerSheet = 4;
  l.cellColumns = l.cellRows = 2;
  l.cellOrder = 3;
  std::vector<std::vector<int32_t>> cells;
  for (int i = 0; i < 4; ++i) {
    int32_t rect[4];
    ASSERT_EQ(0, imp_CellRectangle(&p(), rect, p().seq.cellSlot));
    cells.push_back({rect[0], rect[1], rect[2], rect[3]});
    const size_t before = rec().events.size();
    DrawnPage();
    const auto t = std::find_if(rec().events.begin() + static_cast<long>(before), rec().events.end(),
                                [](const Event& e) { return e.what == 't'; });
    ASSERT_NE(rec().events.end(), t) << "page " << i << " has no transform";
    const Event& e = *t;
    const float box[4] = {50 * kRes / 254.0f, 50 * kRes / 254.0f, 2050 * kRes / 254.0f, 2920 * kRes / 254.0f};
    for (int k = 0; k < 4; ++k) {
      float x, y;
      imp_Apply(e.transform, box[(k & 1) ? 2 : 0], box[(k & 2) ? 3 : 1], &x, &y);
      EXPECT_GE(x, rect[0] - 1.5f);
      EXPECT_LE(x, rect[2] + 1.5f);
      EXPECT_GE(y, rect[1] - 1.5f);
      EXPECT_LE(y, rect[3] + 1.5f);
    }
  }
  std::sort(cells.begin(), cells.end());
  EXPECT_EQ(cells.end(), std::adjacent_find(cells.begin(), cells.end()));
  EXPECT_EQ(1u, seq_SideCount(&p()));
}

TEST_F(Sequence, CopiesAndSeparatorsAroundEverySet) {
  struct Case {
    const char* what;
    int32_t reverse, separator, insertMode;
    std::string trace;
  } cases[] = {
      {"reverse with separators", 1, 1, 0, "i9 p3 p2 p1 p0 i9 p3 p2 p1 p0 i9 p3 p2 p1 p0"},
      {"forward with separators after", 0, 1, 0, "p0 p1 p2 p3 i9 p0 p1 p2 p3 i9 p0 p1 p2 p3 i9"},
      {"forward with insert sheets", 0, 0, 2, "i6 p0 p1 p2 p3 i6 p0 p1 p2 p3 i6 p0 p1 p2 p3"},
      {"reverse with insert sheets after", 1, 0, 2, "p3 p2 p1 p0 i6 p3 p2 p1 p0 i6 p3 p2 p1 p0 i6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    JOBSETTINGS& j = p().job;
    j.copies = 3;
    j.driverCollate = 1;
    j.reverseOrder = c.reverse;
    j.storePages = 1;
    j.setSeparatorOn = c.separator;
    j.setSeparatorTray = 9;
    j.insertMode = c.insertMode;
    j.insertTray = 6;
    for (int i = 0; i < 4; ++i) DrawnPage();
    EXPECT_EQ("s0 s1 s2 s3", Trace()) << "the pages are only recorded";
    for (const Event& e : rec().events) {
      if (e.what == 's') {
        EXPECT_EQ(kSeqPageStored, e.kind);
      }
    }
    EXPECT_EQ(1, rec().storesOpened) << "one store for the document";
    EXPECT_EQ(std::vector<uint16_t>{kSeqDocumentStore}, rec().storeEntries);
    rec().events.clear();
    EXPECT_EQ(0, EndDocument());
    EXPECT_EQ(c.trace, Trace());
    for (const Event& e : Plays()) EXPECT_EQ(kSeqPlayAsRecorded, e.kind);
  }
}

TEST_F(Sequence, TwoUpCopySetsReplayWholeSides) {
  // Three pages two a sheet, two copies the driver collates: each side is
  // one stored page, started once, each later page of the side carrying
  // its cell's transform, and the short last side gets its show and end
  // from the end of the document; every copy set plays the sides.
  JOBSETTINGS& j = p().job;
  j.copies = 2;
  j.driverCollate = 1;
  j.storePages = 1;
  PAGELAYOUT& l = p().layout;
  l.pagesPerSheet = 2;
  l.cellColumns = 1;
  l.cellRows = 2;
  for (int i = 0; i < 3; ++i) DrawnPage();
  ASSERT_EQ(0, seq_EndSide(&p()));
  EXPECT_EQ(0u, p().doc.state & (kDocPageStarted | kDocContentOpen));
  EXPECT_EQ("s0 s2", Trace()) << "a set-up for each side";
  std::string recorded;
  for (const Event& e : rec().events) {
    if (e.what == 'p') continue;
    EXPECT_EQ(kSeqPageStored, e.kind) << e.what << " of page " << e.page << " is not in the store";
    recorded += e.what;
  }
  EXPECT_EQ("sttSEstSE", recorded);
  EXPECT_EQ(2u, seq_SideCount(&p()));
  EXPECT_EQ(3u, seq_LogicalPageCount(&p()));
  EXPECT_EQ(2u, p().doc.storedPageCount) << "a stored page a side";
  // The two transforms of the first side put its pages in different cells.
  std::vector<IMPMATRIX> cells;
  for (const Event& e : rec().events)
    if (e.what == 't' && e.side == 0) cells.push_back(e.transform);
  ASSERT_EQ(3u, cells.size());
  EXPECT_NE(cells[0].ty, cells[1].ty);
  rec().events.clear();
  ASSERT_EQ(0, EndDocument());
  EXPECT_EQ("p0 p1 p0 p1", Trace());
  // Nothing is left to end once the side is ended.
  EXPECT_EQ(0, seq_EndSide(&p()));
}

TEST_F(Sequence, TwoUpSidesStayWholeWhereTheyArePlayedLater) {
  // Five pages two a sheet, where the pages are played after the recording:
  // each side is recorded whole as one stored page (one set-up, show and
  // end, a transform for each of its pages), and the play takes the sides
  // in the job's order: last first, backs first then fronts (with the odd
  // side's blank back), or each side once its colour is known.
  struct Case {
    const char* what;
    int32_t reverse, manualDuplex, colorMode;
    std::string plays;  // plays of stored sides, sheets inserted at the end, analysed sides
  } cases[] = {
      {"reverse order", 1, 0, 2, "p2 p1 p0"},
      {"manual two-sided", 0, 1, 2, "i1 p3 p1 p0 p2"},  // the blank back, then the passes
      {"automatic colour", 0, 0, 0, "a a a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    JOBSETTINGS& j = p().job;
    j.reverseOrder = c.reverse;
    j.manualDuplex = c.manualDuplex;
    j.colorMode = c.colorMode;
    if (c.manualDuplex != 0) j.duplex = 2;
    j.storePages = c.reverse != 0 || c.manualDuplex != 0 ? 1 : 0;
    PAGELAYOUT& l = p().layout;
    l.pagesPerSheet = 2;
    l.cellColumns = 1;
    l.cellRows = 2;
    for (int i = 0; i < 5; ++i) DrawnPage();
    ASSERT_EQ(0, seq_EndSide(&p()));
    EXPECT_EQ(3u, seq_SideCount(&p()));
    std::string recorded;
    std::vector<IMPMATRIX> transforms;
    for (const Event& e : rec().events) {
      if (e.what == 'p' || e.what == 'a') continue;
      EXPECT_NE(0u, e.kind) << e.what << " of page " << e.page << " reached the library while recorded";
      recorded += e.what;
      if (e.what == 't') transforms.push_back(e.transform);
    }
    EXPECT_EQ("sttSEsttSEstSE", recorded);
    ASSERT_EQ(5u, transforms.size());
    EXPECT_NE(transforms[0].ty, transforms[1].ty) << "the pages of a side share one cell";
    if (c.colorMode == 0) {
      std::string analysed;
      for (const Event& e : rec().events) {
        if (e.what == 'a') analysed += analysed.empty() ? "a" : " a";
      }
      EXPECT_EQ(c.plays, analysed);
      EXPECT_EQ(3u, rec().storeEntries.size()) << "a store for each side";
      continue;
    }
    EXPECT_EQ(3u, p().doc.storedPageCount) << "a stored page a side";
    rec().events.clear();
    ASSERT_EQ(0, EndDocument());
    EXPECT_EQ(c.plays, Trace(false));
  }
}

TEST_F(Sequence, ManualTwoSidedPrintsTheBacksFirstAndCountsThem) {
  JOBSETTINGS& j = p().job;
  j.duplex = 2;
  j.manualDuplex = 1;
  j.storePages = 1;
  for (int i = 0; i < 6; ++i) DrawnPage();
  ASSERT_EQ(0, job_CountManualDuplexPages(&p()));
  EXPECT_EQ(4u, job_SideTwoStart(&p())) << "three pages in the first pass";
  EXPECT_TRUE(Plays().empty()) << "the counting pass prints nothing";
  rec().events.clear();
  ASSERT_EQ(0, EndDocument());
  EXPECT_EQ("p5 p3 p1 p0 p2 p4", Trace());
  const std::vector<Event> plays = Plays();
  for (size_t i = 0; i < plays.size(); ++i) EXPECT_EQ(i < 3 ? kSeqPassFirst : kSeqPassSecond, plays[i].pass);
  EXPECT_EQ(0, p().seq.passFlags);

  // Two copies in the driver count twice; an odd page gets its blank back
  // at the end of the document, so the passes still pair.
  Fresh();
  p().job.duplex = 2;
  p().job.manualDuplex = 1;
  p().job.storePages = 1;
  p().job.copies = 2;
  p().job.driverCollate = 1;
  for (int i = 0; i < 5; ++i) DrawnPage();
  ASSERT_EQ(1, seq_NeedsBlankBack(&p(), 1));
  ASSERT_EQ(0, seq_FinishSheet(&p(), 1));
  EXPECT_EQ(6u, p().doc.storedPageCount) << "the blank back is a stored page";
  ASSERT_EQ(0, job_CountManualDuplexPages(&p()));
  EXPECT_EQ(7u, job_SideTwoStart(&p()));
}

TEST_F(Sequence, PaperChangeEndsManualTwoSidedPrinting) {
  JOBSETTINGS& j = p().job;
  j.duplex = 2;
  j.manualDuplex = 1;
  j.storePages = 1;
  for (int i = 0; i < 4; ++i) {
    // The lifecycle copies each page's paper into the layout as it opens.
    if (i == 2) p().layout.paper = Paper(2970, 4200);
    DrawnPage();
  }
  EXPECT_EQ(0, j.manualDuplex);
  EXPECT_EQ(1, p().seq.paperChanged & 1);
  EXPECT_EQ(0, job_CountManualDuplexPages(&p()));
  EXPECT_EQ(kJhdNoSideTwo, job_SideTwoStart(&p()));
  rec().events.clear();
  ASSERT_EQ(0, EndDocument());
  EXPECT_EQ("p0 p1 p2 p3", Trace()) << "one pass, in order";
}

TEST_F(Sequence, BookletSetsOfOneSheet) {
  struct Case {
    int32_t storePages, cover;
    std::vector<std::pair<int, int>> sets;
  } cases[] = {
      {1, 0, {{0, 3}, {4, 7}, {8, 8}}},
      {0, 0, {{0, 3}, {4, 7}, {8, 8}}},
      {1, 1, {{0, 1}, {2, 5}, {6, 8}}},
      {0, 1, {{0, 1}, {2, 5}, {6, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("store " + std::to_string(c.storePages) + " cover " + std::to_string(c.cover));
    Fresh();
    JOBSETTINGS& j = p().job;
    j.booklet = 1;
    j.bookletDivision = 2;
    j.bookletSheetsPerSubset = 1;
    j.storePages = c.storePages;
    j.coverInBooklet = c.cover;
    j.duplex = 2;
    p().layout.bookletBinding = 1;
    // Turned pages would show a turn in the page's own transform if it were
    // taken: the halves of the side place the page, so it is drawn as is.
    p().layout.rotate180 = 3;
    for (int i = 0; i < 9; ++i) DrawnPage();
    for (const Event& e : rec().events) {
      if (e.what != 's') continue;
      EXPECT_EQ(kSeqPageBooklet, e.kind);
      EXPECT_TRUE(e.transform.a == 1 && e.transform.d == 1 && e.transform.tx == 0 && e.transform.ty == 0);
    }
    // Without a store of the whole document the last set is still in the
    // store when the document ends; the lifecycle plays it as a booklet.
    if (c.storePages != 0)
      ASSERT_EQ(0, seq_PlayCopies(&p()));
    else
      ASSERT_EQ(0, seq_PlayBooklet(&p()));
    // Each set's pages are played together, before the next set's.
    const std::vector<Event> plays = Plays();
    size_t at = 0;
    for (const auto& set : c.sets) {
      const size_t count = static_cast<size_t>(set.second - set.first + 1);
      std::vector<int> pages;
      for (size_t k = 0; k < count && at < plays.size(); ++k, ++at) pages.push_back(plays[at].page);
      std::sort(pages.begin(), pages.end());
      std::vector<int> expected;
      for (int page = set.first; page <= set.second; ++page) expected.push_back(page);
      EXPECT_EQ(expected, pages) << "set " << set.first << "-" << set.second;
    }
    EXPECT_EQ(plays.size(), at);
    for (const Event& e : plays) {
      EXPECT_TRUE(e.kind == kSeqPlayFirstOfSide || e.kind == kSeqPlaySecondOfSide || e.kind == kSeqPlayWholeSide);
      if (e.kind == kSeqPlayFirstOfSide) {
        EXPECT_GT(e.page, e.second) << "the higher page of a side goes first";
      }
    }
  }
}

TEST_F(Sequence, BlankPagesTakeNoSideWhenSkipped) {
  p().job.skipBlankPages = 1;
  DrawnPage();
  ASSERT_EQ(0, seq_EndPageChecked(&p())) << "nothing was drawn on the second page";
  DrawnPage();
  EXPECT_EQ("s0 s1", Trace());
  EXPECT_EQ(2u, seq_SideCount(&p()));
  EXPECT_EQ(2u, seq_LogicalPageCount(&p()));

  // Not skipped, the empty page is opened at its end and comes out.
  Fresh();
  ASSERT_EQ(0, seq_EndPageChecked(&p()));
  EXPECT_EQ("s0", Trace());
  EXPECT_EQ(1u, seq_SideCount(&p()));
}

TEST_F(Sequence, PageInsertsGoOutBeforeTheirPage) {
  struct Case {
    const char* what;
    uint16_t duplex;
    int32_t insertTrayFits;
    std::string trace;
  } cases[] = {
      // The blank back is asked of the insert tray (as the job settings
      // name it), not of the page-insert tray.
      {"two-sided, insert tray cannot take the paper", 2, 0, "i5 i5 s0 s1"},
      {"two-sided, insert tray takes the paper", 2, 1, "i5 s0 s1"},
      {"one-sided", 1, 0, "i5 s0 s1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    JOBSETTINGS& j = p().job;
    j.duplex = c.duplex;
    j.pageInsertOn = 1;
    j.pageInsertTray = 5;
    j.pageInsertPages[0] = 1;
    j.insertTray = kSeqTrayAuto;
    p().layout.paper.fits = c.insertTrayFits;
    DrawnPage();
    DrawnPage();
    EXPECT_EQ(c.trace, Trace());
    EXPECT_EQ(0, j.pageInsertPages[0]) << "an insert goes out once";
    EXPECT_EQ(1, p().seq.insertsDone);
  }
}

TEST_F(Sequence, PosterTilesShiftThePageOverTheSheets) {
  for (int32_t reverse = 0; reverse <= 1; ++reverse) {
    SCOPED_TRACE(reverse != 0 ? "reverse" : "forward");
    Fresh();
    JOBSETTINGS& j = p().job;
    j.poster = 1;
    j.posterColumns = j.posterRows = 2;
    j.reverseOrder = reverse;
    p().layout.posterColumns = p().layout.posterRows = 2;
    DrawnPage();
    ASSERT_EQ(1u, rec().storeEntries.size());
    EXPECT_EQ(kSeqOnePageStore, rec().storeEntries[0]) << "the page has a store of its own";
    EXPECT_EQ(0u, p().doc.storedPage) << "closed once the tiles are out";
    const std::vector<Event> tiles = Plays();
    ASSERT_EQ(4u, tiles.size());
    const float tileW = 2000 * kRes / 254.0f, tileH = 2870 * kRes / 254.0f;
    // The poster is twice the page each way; every tile shows one quarter.
    std::vector<std::pair<int, int>> seen;
    for (const Event& e : tiles) {
      EXPECT_EQ(0, e.page);
      EXPECT_EQ(kSeqPlayFirstOfSide, e.kind);
      EXPECT_NEAR(2.0f, e.transform.a, 0.05f);
      EXPECT_NEAR(2.0f, e.transform.d, 0.05f);
      const float dx = tiles[0].transform.tx - e.transform.tx, dy = tiles[0].transform.ty - e.transform.ty;
      seen.emplace_back(static_cast<int>(std::lround(dx / tileW)), static_cast<int>(std::lround(dy / tileH)));
      EXPECT_NEAR(0.0f, std::remainder(dx, tileW), 0.01f);
      EXPECT_NEAR(0.0f, std::remainder(dy, tileH), 0.01f);
    }
    const std::vector<std::pair<int, int>> forward = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const std::vector<std::pair<int, int>> backward = {{0, 0}, {-1, 0}, {0, -1}, {-1, -1}};
    EXPECT_EQ(reverse != 0 ? backward : forward, seen) << "relative to the first tile played";
  }
}

TEST_F(Sequence, PosterTileWalkFollowsTheTurn) {
  SEQTILEGRID grid{};
  grid.columns = 3;
  grid.rows = 2;
  grid.tileWidth = 100;
  grid.tileHeight = 50;
  struct Case {
    const char* what;
    IMPMATRIX base;
    int result;
    int byColumn;
    float firstTx, firstTy, secondTx, secondTy;
  } cases[] = {
      {"upright, row by row", {2, 0, 0, 2, 0, 0}, 0, 0, 0, 0, -100, 0},
      {"quarter turn, column by column from the last row", {0, 2, -2, 0, 0, 0}, 0, 1, 0, -50, 0, 0},
      {"quarter turn the other way", {0, -2, 2, 0, 0, 0}, 0, 1, 0, -50, 0, 0},
      {"mirrored across the diagonal", {0, 2, 2, 0, 0, 0}, 0, 0, 0, 0, -100, 0},
      {"half turn keeps rows", {-2, 0, 0, -2, 0, 0}, 0, 0, 0, 0, -100, 0},
      {"off its axes", {1, 1, -1, 1, 0, 0}, -1, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    grid.base = c.base;
    ASSERT_EQ(c.result, seq_PosterTileWalk(&grid));
    if (c.result != 0) continue;
    EXPECT_EQ(c.byColumn, grid.byColumn);
    IMPMATRIX t;
    ASSERT_EQ(0, seq_PosterTileTransform(&t, &grid, 0));
    EXPECT_FLOAT_EQ(c.firstTx, t.tx);
    EXPECT_FLOAT_EQ(c.firstTy, t.ty);
    ASSERT_EQ(0, seq_PosterTileTransform(&t, &grid, 1));
    EXPECT_FLOAT_EQ(c.secondTx, t.tx);
    EXPECT_FLOAT_EQ(c.secondTy, t.ty);
    EXPECT_EQ(0, seq_PosterTileTransform(&t, &grid, 5));
    EXPECT_EQ(-1, seq_PosterTileTransform(&t, &grid, 6));
    EXPECT_EQ(-1, seq_PosterTileTransform(&t, &grid, -1));
  }
}

TEST_F(Sequence, PagesHeldForTheirColourArePlayedAtOnce) {
  p().job.colorMode = 0;
  DrawnPage();
  DrawnPage();
  std::string whats;
  for (const Event& e : rec().events)
    if (e.what != 't') whats += e.what;
  EXPECT_EQ("sSEasSEa", whats);
  EXPECT_EQ(std::vector<uint16_t>({kSeqOnePageStore, kSeqOnePageStore}), rec().storeEntries);
  for (const Event& e : rec().events) {
    if (e.what == 's') {
      EXPECT_EQ(kSeqPageAnalysed, e.kind);
    }
  }
}

TEST_F(Sequence, SetUpSendsTheModelCodeOrTheSize) {
  struct Case {
    uint16_t width, length;
    uint8_t code;
    float w, l;
  } cases[] = {
      {2100, 2970, 2, 0, 0},  // A4 by its code
      {2159, 2794, 255, 215.9f, 279.4f},
      {1000, 1500, 255, 100.0f, 150.0f},
  };
  for (const Case& c : cases) {
    p().layout.paper = Paper(c.width, c.length);
    uint8_t code = 0;
    PGPAPERSIZE size{};
    seq_SetUpPaper(&p(), &code, &size);
    EXPECT_EQ(c.code, code) << c.width;
    EXPECT_NEAR(c.w, size.width, 1e-3f);
    EXPECT_NEAR(c.l, size.length, 1e-3f);
  }
}

TEST_F(Sequence, RefusesPagesItCannotStart) {
  DrawnPage();
  p().doc.state |= kDocPageStarted;
  EXPECT_EQ(-1, seq_BeginPage(&p())) << "a page is open";
  p().doc.state &= ~kDocPageStarted;
  p().seq.finishing = 1;
  EXPECT_EQ(-1, seq_BeginPage(&p())) << "the sheet is being finished";
  p().seq.finishing = 0;
  EXPECT_EQ(-1, seq_EndPage(&p())) << "no page to end";
  // A booklet replay without a store, or a range running backwards, fails.
  p().job.booklet = 1;
  EXPECT_EQ(-1, seq_PlayBooklet(&p()));
  EXPECT_EQ(-1, seq_PlayBookletRange(&p(), 3, 2));
  EXPECT_EQ(-1, seq_PlayManualDuplex(3, 2, &p(), kSeqPlayAsRecorded));
}

TEST_F(Sequence, CoverSheetsComeFromTheInsertTray) {
  struct Case {
    const char* what;
    uint16_t duplex;
    int32_t coverInBooklet;
    std::vector<int> trays;
  } cases[] = {
      {"one-sided: the first page", 1, 0, {8, 0, 0}},
      {"two-sided: both sides of the first sheet", 2, 0, {8, 8, 0, 0}},
      {"two-sided, cover inside the booklet: its front only", 2, 1, {8, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    JOBSETTINGS& j = p().job;
    j.duplex = c.duplex;
    j.insertMode = 1;
    j.insertTray = 8;
    j.coverInBooklet = c.coverInBooklet;
    p().seq.coverMode = 1;
    for (size_t i = 0; i < c.trays.size(); ++i) DrawnPage();
    std::vector<int> trays;
    for (const Event& e : rec().events)
      if (e.what == 's') trays.push_back(e.tray);
    EXPECT_EQ(c.trays, trays);
  }
}

TEST_F(Sequence, BindingCodes) {
  struct Case {
    int32_t booklet, pagesPerSheet, landscape, cellsRotated, bookletBinding, code;
  } cases[] = {
      {0, 1, 0, 0, 0, 1}, {0, 1, 1, 1, 0, 3}, {0, 2, 0, 1, 0, 3}, {0, 4, 1, 0, 0, 1},
      {1, 1, 0, 0, 1, 3}, {1, 1, 1, 0, 1, 2}, {1, 1, 0, 0, 2, 4}, {1, 1, 1, 0, 2, 1},
  };
  for (const Case& c : cases) {
    JOBSETTINGS j{};
    j.booklet = c.booklet;
    PAGELAYOUT l{};
    l.pagesPerSheet = c.pagesPerSheet;
    l.landscape = c.landscape;
    l.cellsRotated = c.cellsRotated;
    l.bookletBinding = c.bookletBinding;
    int32_t code = 0;
    EXPECT_EQ(0, seq_BindingCode(&j, &l, &code, 0));
    EXPECT_EQ(c.code, code) << c.booklet << c.pagesPerSheet << c.landscape << c.bookletBinding;
  }
}

TEST_F(Sequence, ReleaseCombinesEveryResult) {
  // A fax job's destination list joins the other releases: its failure is
  // the document's failure, and the drawing state goes either way.
  p().fax.faxJob = 1;
  rec().freeListResult = -1;
  EXPECT_EQ(-1, seq_ReleaseDocument(&p()));
  EXPECT_EQ(nullptr, p().drawState);
  rec().freeListResult = 0;
  EXPECT_EQ(0, seq_ReleaseDocument(&p()));
  // A registration still held that the document monitor does not confirm
  // (no monitor client here) fails the release, though the fax job's list
  // comes free after it.
  int registration = 0;
  p().jobIdentity = &registration;
  EXPECT_EQ(-1, seq_ReleaseDocument(&p()));
  EXPECT_EQ(nullptr, p().jobIdentity) << "given up once";
  p().fax.faxJob = 0;
  rec().freeListResult = -1;
  EXPECT_EQ(0, seq_ReleaseDocument(&p())) << "no list to free outside a fax job";
}

}  // namespace
