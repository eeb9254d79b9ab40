// Stored pages through a real page store: each page's commands and its
// descriptor come back as they were recorded, and the steps refuse when
// the document is not in the state they need.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gfx/doc/DOC_Document.h"
#include "gfx/out/OUT_Output.h"
#include "gfx/pg/PG_Page.h"
#include "gfx/rlb/tests/CMD_TestSupport.h"

namespace {

// A fixture that records pages through the doc_ calls and reads them back through the pst_ calls.
// Both sides share the context ctx() and the store state in pdev_.doc.
class DocStore : public CmdFixture {
 protected:
  // Both state bits must be set, since doc_BeginStore refuses when only kDocStarted is there.
  void SetUp() override {
    CmdFixture::SetUp();
    ctx()->mode = 1;
    ctx()->output = 0;
    pdev_.doc.state = kDocStarted | kDocSheet;
  }
  // Ends a store that a test left open, either by design or after a failed assertion, while the
  // base fixture's context is still up.
  void TearDown() override {
    pst_EndStore(ctx());
    CmdFixture::TearDown();
  }
  // Records one page with its own paper, data and commands.
  void Record(uint16_t page, uint32_t kind, uint32_t value, const std::string& commands) {
    // A failed ASSERT here leaves only this helper, so the calling test runs on. The 1 and 15 are
    // the census mode and limit.
    ASSERT_EQ(0, doc_BeginStoredPage(&pdev_, kind, value, 1, 15, 0));
    EXPECT_EQ(pdev_.doc.storedPage, kind | kDocStoredPageOn);
    EXPECT_EQ(ctx()->mode, 2) << "drawing goes into the store";
    ASSERT_EQ(static_cast<int64_t>(commands.size()),
              pst_Write(ctx(), static_cast<uint32_t>(commands.size()), commands.data()));
    // The page's record, data and colour analysis are set between begin and end. The next page
    // overwrites them in pdev_, so each descriptor must hold its own copy.
    PAPERREC paper{};
    paper.paperCode = static_cast<uint16_t>(page);
    paper.width = static_cast<uint16_t>(2000 + page);
    paper.fits = 1;
    std::memcpy(pdev_.doc.pageRecord, &paper, sizeof paper);
    std::memset(pdev_.doc.pageData, 0x40 + page, sizeof pdev_.doc.pageData);
    pdev_.doc.colorAnalysis = page * 3;
    ASSERT_EQ(0, doc_EndStoredPage(&pdev_, page));
    EXPECT_EQ(pdev_.doc.storedPage, kDocStoreOpen);
    EXPECT_EQ(ctx()->mode, 1);
  }
  std::string Commands(uint16_t page) {
    // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_EQ(0, pst_OpenStoredPage(ctx(), page));
    std::string out;
    // A buffer shorter than the commands makes the read resume where it stopped: 21 bytes take at
    // least five reads. A negative result ends the loop just as the end of the page does.
    char b[5];
    int64_t n;
    while ((n = pst_ReadStoredBytes(ctx(), sizeof b, b)) > 0) out.append(b, static_cast<size_t>(n));
    return out;
  }
};

TEST_F(DocStore, PagesAndTheirDescriptorsComeBackAsRecorded) {
  ASSERT_EQ(0, doc_BeginStore(&pdev_, 3, 2));
  EXPECT_EQ(pdev_.doc.storedPage, kDocStoreOpen);
  Record(3, 6, 2, "first page's commands");
  Record(4, 0x3E, 1, "the second");
  Record(5, 4, 0, "");
  EXPECT_EQ(pdev_.doc.storedPageCount, 3u);
  EXPECT_EQ(pdev_.doc.firstStoredPage, 3u);
  // Read out of recording order, so pages must be found by number.
  EXPECT_EQ(Commands(4), "the second");
  EXPECT_EQ(Commands(3), "first page's commands");
  EXPECT_EQ(Commands(5), "");
  // Indexed by page - 3, in the order of the Record calls: page 4 expects 1.
  const uint32_t values[] = {2, 1, 0};
  for (uint16_t page = 3; page <= 5; ++page) {
    SCOPED_TRACE(page);
    DOCPAGEDESC d{};
    ASSERT_EQ(0, pst_GetPageDesc(ctx(), page, kDocPageDescSize, &d));
    EXPECT_EQ(d.paper.paperCode, page);
    EXPECT_EQ(d.paper.width, 2000 + page);
    EXPECT_EQ(d.paper.fits, 1);
    EXPECT_EQ(d.colourState, values[page - 3]);
    EXPECT_EQ(d.pageData[0], 0x40 + page);
    EXPECT_EQ(d.pageData[75], 0x40 + page);
    EXPECT_EQ(d.colourAnalysis, page * 3u);
  }
  EXPECT_EQ(0, doc_EndStore(&pdev_));
  EXPECT_EQ(pdev_.doc.storedPage, 0u);
  EXPECT_NE(0, pst_OpenStoredPage(ctx(), 3)) << "the store is gone";
}

TEST_F(DocStore, EachStepRefusesOutsideItsState) {
  pdev_.doc.state = kDocStarted;
  EXPECT_EQ(-1, doc_BeginStore(&pdev_, 1, 1)) << "no sheet open";
  pdev_.doc.state = kDocStarted | kDocSheet;
  EXPECT_EQ(-1, doc_BeginStoredPage(&pdev_, 6, 0, 0, 15, 0)) << "no store";
  EXPECT_EQ(-1, doc_EndStoredPage(&pdev_, 1)) << "no page";
  EXPECT_EQ(-1, doc_EndStore(&pdev_)) << "no store";
  ASSERT_EQ(0, doc_BeginStore(&pdev_, 1, 1));
  EXPECT_EQ(-1, doc_BeginStore(&pdev_, 1, 1)) << "already open";
  for (uint32_t kind : {0u, 1u, 0x40u, 0x43u, 0x8000u}) EXPECT_EQ(-1, doc_BeginStoredPage(&pdev_, kind, 0, 0, 15, 0)) << kind;
  // The refused kinds have left the store open and idle, so the next begin succeeds.
  EXPECT_EQ(pdev_.doc.storedPage, kDocStoreOpen);
  ASSERT_EQ(0, doc_BeginStoredPage(&pdev_, 2, 0, 0, 15, 0));
  EXPECT_EQ(-1, doc_BeginStoredPage(&pdev_, 2, 0, 0, 15, 0)) << "a page in progress";
  EXPECT_EQ(-1, doc_EndStore(&pdev_)) << "a page in progress";
  EXPECT_EQ(-1, doc_BeginSheet(&pdev_)) << "no new sheet while a stored page is recorded";
  // The three refusals above must not have disturbed the page in progress.
  ASSERT_EQ(0, doc_EndStoredPage(&pdev_, 1));
  EXPECT_EQ(0, doc_EndStore(&pdev_));
}

// A stored page's census starts empty with its own mode and limit.
TEST_F(DocStore, AStoredPageStartsItsCensusAfresh) {
  ASSERT_EQ(0, doc_BeginStore(&pdev_, 1, 1));
  // A leftover count, set after the store opens, so that only beginning the page can clear it.
  pdev_.life.census.count = 9;
  ASSERT_EQ(0, doc_BeginStoredPage(&pdev_, 6, 2, 2, 4, 0));
  EXPECT_EQ(pdev_.life.census.count, 0u);
  EXPECT_EQ(pdev_.life.census.mode, 2);
  EXPECT_EQ(pdev_.life.census.limit, 4u);
  EXPECT_EQ(pdev_.life.census.active, 1);
  ASSERT_EQ(0, doc_EndStoredPage(&pdev_, 1));
}

}  // namespace
