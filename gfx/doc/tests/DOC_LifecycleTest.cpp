// Whole documents through the engine's document calls, read back from the
// recording raster library's call log: when the job, each page and the
// library come and go, and how failed and aborted documents end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gfx/ddi/DDI_Entry.h"
#include "gfx/doc/DOC_Document.h"
#include "gfx/doc/tests/DOC_TestModel.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/esc/ESC_Document.h"
#include "gfx/pdev/PDEV_Paper.h"
#include "gfx/pdev/PDEV_Units.h"
#include "gfx/pg/PG_Page.h"
#include "gfx/rlb/tests/CMD_TestSupport.h"
#include "gfx/seq/SEQ_Sequence.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"

// The page set-up's four events as their simplest real form: the page
// started, shown and ended on the raster library through the drawing
// translation.  They are weak, so that where the driver's own page set-up
// is linked in it answers instead, and the same call order must hold.
[[gnu::weak]] int pg_SetUp(GFXPDEV* pdev, uint8_t, uint8_t, uint8_t, const PGPAPERSIZE*) {
  return drw_StartPage(pdev->drawState);
}
[[gnu::weak]] int pg_Show(GFXPDEV* pdev) { return drw_ShowPage(pdev->drawState); }
[[gnu::weak]] int pg_End(GFXPDEV* pdev) { return drw_EndPage(pdev->drawState); }

namespace {

constexpr DDMID kIdColourMode = 270;

// The calls of the job's frame and its pages, in order.
const std::set<std::string> kFrameCalls = {
    "QR_Initialize",  "QR_StartJob", "QR_SendJobHeader", "QR_StartPage", "QR_SetColorParameter",
    "QR_ShowPage",    "QR_EndPage",  "QR_SendJobTrailer", "QR_EndJob",   "QR_Finalize"};

using Calls = std::vector<std::string>;
const Calls kOpen = {"QR_StartJob", "QR_SendJobHeader"};
const Calls kPage = {"QR_StartPage", "QR_SetColorParameter", "QR_ShowPage", "QR_EndPage"};
const Calls kClose = {"QR_SendJobTrailer", "QR_EndJob", "QR_Finalize"};

Calls Join(std::initializer_list<Calls> parts) {
  Calls all;
  for (const Calls& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class DocLifecycle : public CmdFixture {
 protected:
  void SetUp() override {
    CmdFixture::SetUp();
    // Colour pages go out as they come: nothing is held for analysis.
    settings_.Set(kIdColourMode, 2);
    settings_.Set(12, 1);   // one copy
    settings_.Set(16, 1);   // one-sided
    settings_.Set(295, 1);  // one page a sheet
    // Portrait A4 of the model, the page printed on the paper asked for.
    settings_.Set(6, 0x3);
    settings_.Set(7, 1);
    settings_.Set(8, 9);
    settings_.Set(262, 267);
    job_ = OpenPrinterJob();
    pdev_.printer = job_;
    surface_.dhpdev = &pdev_;
    ASSERT_TRUE(model_.open());
    model_.GiveTo(&pdev_);
    ASSERT_EQ(0, pdev_ResolvePapers(&pdev_));
    GiveHeaderTable();
  }
  void TearDown() override {
    doc_DropUnendedDocument(&pdev_);
    doc_ResetState(&pdev_);
    esc_FreeRecords(&pdev_);
    pdev_FreePaper(&pdev_.requested);
    pdev_FreePaper(&pdev_.output);
    DocModel::TakeFrom(&pdev_);
    FinishJob(job_);
    CmdFixture::TearDown();
  }

  // The interface's ready-made header: one entry of a few bytes.
  void GiveHeaderTable() {
    const std::string text = "\x1b%-12345X@PJL JOB\n";
    constexpr uint32_t kEntry = 64;
    std::vector<uint8_t> t(20 + kEntry + 8, 0);
    const auto put32 = [&t](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) t[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put32(0, 1);
    put32(4, kEntry);
    put32(20, static_cast<uint32_t>(text.size()));
    std::memcpy(t.data() + 24, text.data(), text.size());
    auto* table = static_cast<ESCMARKTABLE*>(GlobalAlloc(GPTR, sizeof(ESCMARKTABLE)));
    table->bytes = static_cast<uint8_t*>(GlobalAlloc(GPTR, t.size()));
    std::memcpy(table->bytes, t.data(), t.size());
    table->size = t.size();
    esc_FreeHeaderTable(&pdev_);
    pdev_.markTable = table;
  }

  Calls Frame() const {
    Calls out;
    for (const std::string& l : qrd_.Log()) {
      const std::string name = l.substr(0, l.find(' '));
      if (kFrameCalls.count(name) != 0) out.push_back(name);
    }
    return out;
  }
  // The calls after the library's initialisation.
  Calls AfterStart() const {
    Calls f = Frame();
    if (!f.empty() && f.front() == "QR_Initialize") f.erase(f.begin());
    return f;
  }

  BOOL StartDoc() { return ddi_StartDoc(&surface_, const_cast<char16_t*>(u"Report"), 7); }
  // One page: StartPage, a drawing call's page opening, SendPage.
  void Page(bool draw) {
    ASSERT_TRUE(ddi_StartPage(&surface_));
    if (draw) {
      ASSERT_EQ(0, doc_EnsurePage(&pdev_));
    }
    ASSERT_TRUE(ddi_SendPage(&surface_));
  }

  HANDLE job_ = 0;
  SURFOBJ surface_{};
  DocModel model_{"docmodel", "DC0100.DDD"};
};

// The job opens with the first page, not at StartDoc; every page, drawn on
// or not, is started, shown and ended; the library is freed at EndDoc.
TEST_F(DocLifecycle, DirectDocumentsFrameTheirPagesInOneJob) {
  const struct {
    const char* what;
    std::vector<bool> pages;  // drawn on
    Calls calls;
  } cases[] = {
      {"no page", {}, {"QR_Finalize"}},
      {"an empty page", {false}, Join({kOpen, kPage, kClose})},
      {"two pages", {true, false}, Join({kOpen, kPage, kPage, kClose})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qrd_.reset();
    GiveHeaderTable();
    ASSERT_TRUE(StartDoc());
    EXPECT_EQ(Frame(), Calls{"QR_Initialize"}) << "bound, no job yet";
    for (bool drawn : c.pages) Page(drawn);
    if (!c.pages.empty()) {
      EXPECT_EQ(pdev_.doc.pageColor, 2u) << "colour pages by the job's colour mode";
    }
    EXPECT_TRUE(ddi_EndDoc(&surface_, 0));
    EXPECT_EQ(AfterStart(), c.calls);
    EXPECT_EQ(pdev_.command, nullptr) << "the document's context and library are gone";
    EXPECT_EQ(pdev_.drawState, nullptr);
    EXPECT_EQ(pdev_.stateFlags & (kPdevDocumentOpen | kPdevCarriedFlag | kPdevPageOpen), 0u);
  }
}

// The interface's freeze of its settings belongs to the document it froze:
// one never undone holds the settings escapes back until that document
// ends, and the next document takes them again.
TEST_F(DocLifecycle, AFreezeNeverUndoneEndsWithItsDocument) {
  auto setName = [&](const char16_t* name) {
    std::vector<uint8_t> in;
    for (const char16_t* c = name; *c != 0; ++c) in.insert(in.end(), {uint8_t(*c & 0xFF), uint8_t(*c >> 8)});
    in.insert(in.end(), {0, 0});
    return ddi_Escape(&surface_, 0x5023, static_cast<ULONG>(in.size()), in.data(), 0, nullptr);
  };
  uint8_t freeze[2] = {0, 0};
  GiveHeaderTable();
  ASSERT_TRUE(StartDoc());
  Page(true);
  ASSERT_EQ(1u, ddi_Escape(&surface_, 0x5021, sizeof freeze, freeze, 0, nullptr));
  EXPECT_EQ(1u, setName(u"Held"));
  EXPECT_NE(std::u16string(pdev_.documentName), u"Held") << "frozen";
  EXPECT_TRUE(ddi_EndDoc(&surface_, 0));
  GiveHeaderTable();
  ASSERT_TRUE(StartDoc());
  EXPECT_EQ(1u, setName(u"Next"));
  EXPECT_EQ(std::u16string(pdev_.documentName), u"Next") << "the next document's escape is taken";
  EXPECT_TRUE(ddi_EndDoc(&surface_, 0));
}

TEST_F(DocLifecycle, ASecondStartPageWithoutSendPageDoesNothing) {
  ASSERT_TRUE(StartDoc());
  ASSERT_TRUE(ddi_StartPage(&surface_));
  ASSERT_EQ(0, doc_EnsurePage(&pdev_));
  qrd_.reset();
  EXPECT_TRUE(ddi_StartPage(&surface_));
  EXPECT_EQ(Frame(), Calls{});
  EXPECT_EQ(0, doc_EnsurePage(&pdev_)) << "the open page takes the drawing";
  ASSERT_TRUE(ddi_SendPage(&surface_));
  EXPECT_TRUE(ddi_EndDoc(&surface_, 0));
  EXPECT_EQ(Frame(), Join({{"QR_ShowPage", "QR_EndPage"}, kClose}));
}

TEST_F(DocLifecycle, AnAbortAfterTwoPagesWritesNoTrailerAndKeepsTheLibraryUntilTheSurfaceGoes) {
  ASSERT_TRUE(StartDoc());
  Page(true);
  Page(true);
  qrd_.reset();
  EXPECT_TRUE(ddi_EndDoc(&surface_, kEdAbortDoc));
  EXPECT_EQ(Frame(), Calls{});
  EXPECT_NE(pdev_.command, nullptr);
  EXPECT_FALSE(ddi_StartPage(&surface_) && doc_EnsurePage(&pdev_) == 0) << "nothing opens after the abort";
  doc_DropUnendedDocument(&pdev_);
  EXPECT_EQ(Frame(), Calls{"QR_Finalize"});
}

TEST_F(DocLifecycle, AFailedStartDocRefusesItsPagesAndEndDocSaysSo) {
  const struct {
    const char* what;
    const char* failing;  // the library's refusal; none: the model names no library
  } cases[] = {
      {"the library refuses to initialise", "QR_Initialize"},
      {"the model names no raster library", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pdev_.stateFlags = 0;
    qrd_.reset();
    if (c.failing != nullptr) qrd_.fail(c.failing, 1, -1);
    const std::u16string library = fakeModel().strings[12];
    if (c.failing == nullptr) fakeModel().strings.erase(12);
    EXPECT_FALSE(StartDoc());
    fakeModel().strings[12] = library;
    EXPECT_NE(pdev_.stateFlags & kPdevDocumentError, 0u);
    EXPECT_FALSE(ddi_StartPage(&surface_));
    EXPECT_NE(doc_DrawingSuppressed(&pdev_), 0);
    SetLastError(0);
    EXPECT_FALSE(ddi_EndDoc(&surface_, 0)) << "the failure is reported";
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(pdev_.command, nullptr) << "the library is let go also without a page";
    const Calls calls = Frame();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "QR_StartJob"), 0);
  }
}

// A document that fails at its end without being aborted is reported, and
// still lets the library go.
TEST_F(DocLifecycle, AFailingEndOfTheJobIsReportedByEndDoc) {
  ASSERT_TRUE(StartDoc());
  Page(true);
  qrd_.reset();
  qrd_.fail("QR_EndJob", 1, -1);
  SetLastError(0);
  EXPECT_FALSE(ddi_EndDoc(&surface_, 0));
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(Frame(), kClose);
  EXPECT_EQ(pdev_.command, nullptr);
  // The next document, with its own header table, starts afresh.
  GiveHeaderTable();
  ASSERT_TRUE(StartDoc());
  Page(false);
  EXPECT_TRUE(ddi_EndDoc(&surface_, 0));
}

// An application that ends the document with its page still open gets the
// page printed.
TEST_F(DocLifecycle, EndDocCompletesAPageLeftOpen) {
  ASSERT_TRUE(StartDoc());
  ASSERT_TRUE(ddi_StartPage(&surface_));
  ASSERT_EQ(0, doc_EnsurePage(&pdev_));
  EXPECT_TRUE(ddi_EndDoc(&surface_, 0));
  EXPECT_EQ(AfterStart(), Join({kOpen, kPage, kClose}));
}

TEST_F(DocLifecycle, APageThatCannotBeShownAbortsTheDocumentButEndDocStaysTrue) {
  ASSERT_TRUE(StartDoc());
  qrd_.fail("QR_ShowPage", 1, -1);
  ASSERT_TRUE(ddi_StartPage(&surface_));
  EXPECT_FALSE(ddi_SendPage(&surface_));
  EXPECT_NE(pdev_.doc.state & kDocAborted, 0u);
  EXPECT_EQ(-1, doc_EnsurePage(&pdev_));
  EXPECT_FALSE(ddi_SendPage(&surface_));
  qrd_.reset();
  SetLastError(0);
  EXPECT_TRUE(ddi_EndDoc(&surface_, 0));
  EXPECT_EQ(Frame(), Calls{"QR_Finalize"}) << "no trailer after the abort";
}

// A StartDoc that follows a document never ended frees what that one held
// (the sanitizer build's leak check sees a drawing state or grey cell left
// behind) and lets its library go before binding the next.
TEST_F(DocLifecycle, AStartDocWithoutEndDocLeaksNothingOfTheEarlierDocument) {
  ASSERT_TRUE(StartDoc());
  Page(true);
  qrd_.reset();
  ASSERT_TRUE(StartDoc());
  EXPECT_EQ(Frame(), (Calls{"QR_Finalize", "QR_Initialize"}));
  Page(false);
  EXPECT_TRUE(ddi_EndDoc(&surface_, 0));
  EXPECT_EQ(AfterStart(), (Calls{"QR_Finalize", "QR_Initialize", "QR_StartJob", "QR_SendJobHeader", "QR_StartPage",
                                 "QR_SetColorParameter", "QR_ShowPage", "QR_EndPage", "QR_SendJobTrailer", "QR_EndJob",
                                 "QR_Finalize"}));
}

// DrvResetPDEV between two pages: the new device context takes the running
// document over, its StartDoc starts nothing, and the job goes on there
// with pages laid out on the new context's paper.
TEST_F(DocLifecycle, AResetBetweenPagesContinuesTheDocumentOnTheNewDeviceContext) {
  ASSERT_TRUE(StartDoc());
  Page(true);
  auto next = std::make_unique<GFXPDEV>();
  pdev_Sign(next.get());
  next->printer = job_;
  model_.GiveTo(next.get());
  // The new context's paper, which a job of custom paper keeps: A5,
  // turned, with a printable area 1400 x 2000 tenths of a millimetre.
  pdev_.job.customPaper = 1;
  PAPERGEOM& paper = next->output;
  paper.width = len_FromTenths(2100);
  paper.height = len_FromTenths(1480);
  paper.left = len_FromTenths(50);
  paper.top = len_FromTenths(40);
  paper.right = paper.left + len_FromTenths(2000);
  paper.bottom = paper.top + len_FromTenths(1400);
  paper.landscape = 1;
  ASSERT_TRUE(ddi_ResetPDEV(&pdev_, next.get()));
  EXPECT_EQ(pdev_.command, nullptr) << "the old context keeps nothing of the document";
  EXPECT_NE(next->doc.state & kDocContinues, 0u);
  SURFOBJ surface{};
  surface.dhpdev = next.get();
  qrd_.reset();
  EXPECT_TRUE(ddi_StartDoc(&surface, const_cast<char16_t*>(u"Report"), 7));
  EXPECT_EQ(Frame(), Calls{}) << "no new binding, no new job";
  ASSERT_TRUE(ddi_StartPage(&surface));
  EXPECT_EQ(next->stateFlags & kPdevContinued, 0u);
  ASSERT_EQ(0, doc_EnsurePage(next.get()));
  ASSERT_TRUE(ddi_SendPage(&surface));
  EXPECT_EQ(seq_LogicalPageCount(next.get()), 2u) << "the page counters went with the document";
  const PAGELAYOUT& l = next->layout;
  EXPECT_EQ((std::vector<int>{l.paperWidth, l.paperLength, l.printWidth, l.printLength, l.landscape}),
            (std::vector<int>{1480, 2100, 1400, 2000, 1}))
      << "the page's geometry is the new context's paper";
  EXPECT_TRUE(ddi_EndDoc(&surface, 0));
  EXPECT_EQ(Frame(), Join({kPage, kClose}));
  doc_ResetState(next.get());
  esc_FreeRecords(next.get());
}

// Pages held for their colour are each recorded, then played as soon as
// they end: every page gets its own start and exactly one show and end,
// and the document's end only closes the job.
TEST_F(DocLifecycle, PagesHeldForTheirColourArePlayedOneByOne) {
  settings_.Set(kIdColourMode, 0);
  ASSERT_TRUE(StartDoc());
  const bool drawn[] = {true, true, false};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    qrd_.reset();
    Page(drawn[i]);
    EXPECT_EQ(Frame(), i == 0 ? Join({kOpen, kPage}) : kPage);
    EXPECT_EQ(pdev_.doc.state & kDocPageStarted, 0u) << "the played page is ended";
  }
  qrd_.reset();
  EXPECT_TRUE(ddi_EndDoc(&surface_, 0));
  EXPECT_EQ(Frame(), kClose);
}

}  // namespace
