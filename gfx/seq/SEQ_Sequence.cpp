// Output sequencing, page by page: the tray and paper checks of each page
// start, where the page lies on its sheet, the sheets inserted before it,
// whether it goes to the raster library at once or into the page store,
// and what its end plays at once.
#include "gfx/seq/SEQ_Sequence.h"

#include <cstring>

#include "gfx/bkl/BKL_Booklet.h"
#include "gfx/drw/DRW_Later.h"
#include "gfx/drw/REC_CellFrames.h"
#include "gfx/esc/ESC_Private.h"
#include "gfx/imp/IMP_Pdev.h"
#include "gfx/job/JOB_Settings.h"
#include "gfx/seq/SEQ_Internal.h"
#include "gfx/doc/DOC_Document.h"
#include "gfx/pg/PG_Page.h"

namespace {

constexpr DDMID kSeqIdTray = 265;
constexpr DDMID kSeqIdCellFrames = 1337;
// Capability mask: booklet sides are filled in reading order.
constexpr uint32_t kSeqCapBookletInOrder = 1024;

int32_t Setting(GFXPDEV* pdev, DDMID id) { return job_Setting(&pdev->devmode, pdev->settings, id); }

bool SamePaper(const PAPERREC& a, const PAPERREC& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// The kind of store and stored page a page is opened with, by the job.
struct OPENKIND {
  uint16_t store;  // 0: the page goes to the raster library at once
  uint32_t page;
};

OPENKIND PageOpenKind(const GFXPDEV* pdev) {
  const JOBSETTINGS& j = pdev->job;
  const uint16_t storeOrPage = j.storePages != 0 ? kSeqDocumentStore : kSeqOnePageStore;
  if (j.poster != 0) return {storeOrPage, kSeqPagePoster};
  if (j.booklet != 0) return {kSeqDocumentStore, kSeqPageBooklet};
  if (j.colorMode == 0 || j.colorScan != 0)
    return {storeOrPage, j.storePages != 0 ? kSeqPageStored : kSeqPageAnalysed};
  if (j.storePages != 0) return {kSeqDocumentStore, kSeqPageStored};
  return {0, 0};
}

// Opens the page where the job keeps it: the document's store once, or a
// store for this page alone, and the stored page in it.
int OpenPage(GFXPDEV* pdev) {
  const OPENKIND k = PageOpenKind(pdev);
  if (k.store == 0) return 0;
  const bool storeOpen = (pdev->doc.storedPage & kDocStoreOpen) != 0;
  if (k.store == kSeqOnePageStore || !storeOpen) {
    if (storeOpen) return -1;  // a page's own store never outlives its page
    const uint16_t first = pdev->seq.logicalPageCount;
    if (doc_BeginStore(pdev, first, k.store) != 0) return -1;
    pdev->doc.firstStoredPage = first;
    if (pdev->job.booklet != 0 && seq_HasCapability(pdev, kSeqCapBookletInOrder) == 0) pdev->job.bookletReverseSides = 1;
  }
  return seq_OpenStoredPage(pdev, k.page);
}

// The page's colour and the drawing translation made ready for a new page:
// 0, -1 when the translation could not be readied, -2 for a colour that no
// page can take (nothing is changed then).
int PreparePage(GFXPDEV* pdev) {
  uint16_t variant = 0;
  const int32_t colour = esc_ColourOverride(pdev, &variant) != 0 ? variant : pdev->job.colorMode;
  if (colour < 0 || colour > 3) return -2;
  pdev->doc.pageColor = static_cast<uint32_t>(colour);
  return job_SetStoreFlag(pdev, 0) != 0 ? -1 : 0;
}

// Whether the pages of the job share their side's output page.  The
// side's pages either reach the raster library one after another, or the
// whole side is held in one stored page, so that a replay in reverse order,
// in the passes of manual two-sided printing or once the side's colour is
// known plays the side whole.  Tiles and booklet halves are placed by their
// own play, one page at a time.
bool SharesSide(const GFXPDEV* pdev) {
  const JOBSETTINGS& j = pdev->job;
  return pdev->layout.pagesPerSheet > 1 && j.poster == 0 && j.booklet == 0 && j.formRegistration == 0;
}

void AdvanceSide(SEQSTATE& q) {
  q.cellSlot = 0;
  ++q.sideCount;
  ++q.sideIndex;
}

// Shows and ends the side's output page (a form registration's page is
// only ended, never printed), then closes the stored page that holds the
// side: it stays for the end of the document, or is played now.
int CloseSide(GFXPDEV* pdev) {
  const JOBSETTINGS& j = pdev->job;
  int r = 0;
  if (j.formRegistration == 0 && pg_Show(pdev) != 0) r = -1;
  if (pg_End(pdev) != 0) r = -1;
  pdev->doc.state &= ~(kDocPageStarted | kDocContentOpen);
  const uint32_t kind = pdev->seq.pageKind;
  if (kind == 0) return r;
  if (seq_CloseStoredPage(pdev) != 0) r = -1;
  const uint32_t count = pdev->doc.storedPageCount;
  const uint32_t first = pdev->doc.firstStoredPage;
  if (j.storePages != 0 || count == 0) return r;
  const uint32_t last = first + count - 1;
  if (kind == kSeqPageBooklet) {
    if (j.bookletDivision == 2 &&
        bkl_FillsSet(static_cast<uint16_t>(first), static_cast<uint16_t>(last), j.bookletSheetsPerSubset,
                     j.coverInBooklet) == 1) {
      if (seq_PlayBookletRange(pdev, static_cast<int32_t>(first), static_cast<int32_t>(last)) != 0) r = -1;
      if (doc_EndStore(pdev) != 0) r = -1;
    }
  } else if (kind == kSeqPagePoster) {
    if (seq_PlayPosterTiles(pdev, static_cast<uint16_t>(last)) != 0) r = -1;
    if (doc_EndStore(pdev) != 0) r = -1;
  } else if (kind == kSeqPageAnalysed) {
    if (seq_PlayAnalysedPage(pdev) != 0) r = -1;
  }
  return r;
}

}  // namespace

int seq_BeginPage(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  SEQSTATE& q = pdev->seq;
  JOBSETTINGS& j = pdev->job;
  PAGELAYOUT& l = pdev->layout;
  if (q.finishing != 0 || (pdev->doc.state & kDocPageStarted) != 0 || q.pageKind != 0) return -1;
  int r = 0;

  // 1: the page's colour and the drawing translation for a new page.
  const int prepared = PreparePage(pdev);
  if (prepared == -2) return -1;
  if (prepared != 0) r = -1;
  seq_BindingCode(&j, &l, &q.bindingCode, j.booklet);

  // 2: tray and paper.
  const bool pagesExist = q.logicalPageCount != 0;
  const bool twoSided = j.duplex == 2;
  bool changed = false;
  if (j.perPageTray != 0 || q.coverMode != 0) {
    uint16_t tray = kSeqTrayAuto;
    if (seq_SelectTray(pdev, &pdev->devmode, &tray) != 0) tray = kSeqTrayAuto;
    if (pagesExist && tray != l.tray) changed = true;
    l.tray = tray;
  }
  l.previousPaper = l.paper;
  if (j.customPaper != 0) {
    PAPERREC now{};
    if (imp_FillPaper(pdev, &pdev->devmode, &now) == 0) l.paper = now;
    if (pagesExist && !SamePaper(l.paper, l.previousPaper)) {
      changed = true;
      if (q.coverMode != 0 && twoSided && q.sideIndex == 1 && Setting(pdev, kSeqIdTray) == kSeqTrayAuto)
        l.tray = kSeqTrayAuto;
    }
  }
  if (j.manualDuplex != 0) {
    if (q.passPaperKept == 0) {
      q.passPaper = seq_PagePaper(pdev);
      q.passPaperKept = 1;
    } else if (!SamePaper(q.passPaper, seq_PagePaper(pdev))) {
      // The passes cannot pair the sides of two papers: the rest of the
      // document prints one-sided, in order.
      q.paperChanged |= 1;
      j.manualDuplex = 0;
    }
  }

  // 3 and 4: a new paper never starts on a back side; sheets are counted.
  if (pagesExist && changed) {
    if (q.cellSlot != 0) AdvanceSide(q);
    if (twoSided && seq_FinishSheet(pdev, 0) != 0) r = -1;
    if (q.sideIndex != 0) q.sideIndex = twoSided ? 2 : 1;
  }
  const uint16_t sides = twoSided ? 2 : 1;
  if (q.sideIndex >= sides) {
    q.sideIndex = 0;
    q.cellSlot = 0;
    ++pdev->doc.sheetCount;
  }

  // 5: the sheets listed to go in before this page.
  bool opened = false;
  if (j.pageInsertOn != 0) {
    for (uint16_t& page : j.pageInsertPages) {
      if (page == 0 || page != q.logicalPageCount + 1) continue;
      if (!opened) {
        if (OpenPage(pdev) != 0) r = -1;
        opened = true;
      }
      if (job_SetStoreFlag(pdev, 0) != 0) r = -1;
      if (seq_InsertSheet(pdev, j.pageInsertTray) != 0) r = -1;
      if (seq_NeedsBlankBack(pdev, 2) != 0 && seq_InsertSheet(pdev, j.pageInsertTray) != 0) r = -1;
      // Cleared, so that a replay never inserts the sheet twice.
      page = 0;
    }
  }

  // 6: the page itself, on the raster library or in the store.
  if (!opened && OpenPage(pdev) != 0) r = -1;
  if (r != 0) return -1;

  // 7: the page set-up and the page's place on the sheet.
  uint8_t colourByte = 0;
  if (job_GetPageColorMode(pdev, &colourByte) != 0) return -1;
  uint8_t code = 0;
  PGPAPERSIZE size{};
  seq_SetUpPaper(pdev, &code, &size);
  q.pageTray = l.tray;
  pdev->doc.state |= kDocPageStarted;
  // Poster and booklet pages are placed by their play (tiles, halves of a
  // side), which follows the transform they record: they are drawn as they
  // are, so that the placement is not taken twice.
  const bool placedByPlay = q.pageKind == kSeqPagePoster || q.pageKind == kSeqPageBooklet;
  IMPMATRIX transform = imp_Identity();
  if (pg_SetUp(pdev, colourByte, seq_TrayByte(pdev, l.tray), code, &size) != 0 ||
      (!placedByPlay && imp_PageTransform(pdev, &transform) != 0) || pg_SetTransform(pdev, &transform) != 0) {
    pdev->doc.state &= ~kDocPageStarted;
    return -1;
  }
  return 0;
}

int seq_EndPage(GFXPDEV* pdev) {
  if (pdev == nullptr || (pdev->doc.state & kDocPageStarted) == 0) return -1;
  SEQSTATE& q = pdev->seq;
  const JOBSETTINGS& j = pdev->job;
  int r = 0;
  // 1: what is drawn over the page in sheet coordinates.
  if (j.poster != 0 && j.posterMarks != 0 && imp_DrawPosterMarks(pdev) != 0) r = -1;
  if (Setting(pdev, kSeqIdCellFrames) != 0) {
    int32_t cell[1][4];
    const IMPMATRIX identity = imp_Identity();
    if (imp_CellRectangle(pdev, cell[0], q.cellSlot) != 0 || pg_SetTransform(pdev, &identity) != 0 ||
        rec_DrawCellFrames(pdev, 1, cell) != 0)
      r = -1;
  }
  // 2 and 3: a side with cells still to fill keeps its output page, and
  // the stored page that holds it, for the next page.
  const bool sideContinues = SharesSide(pdev) && q.cellSlot + 1 < pdev->layout.pagesPerSheet;
  if (!sideContinues && CloseSide(pdev) != 0) r = -1;
  pdev->doc.state &= ~kDocContentOpen;

  // 4: the counters.
  ++q.logicalPageCount;
  ++q.cellSlot;
  if (q.cellSlot >= std::max<int32_t>(1, pdev->layout.pagesPerSheet)) AdvanceSide(q);
  return r;
}

int seq_BeginCell(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  const uint32_t state = pdev->doc.state;
  if ((state & kDocPageStarted) == 0 || (state & kDocContentOpen) != 0) return -1;
  if (pdev->seq.cellSlot == 0) return 0;
  // A side held in a stored page keeps it, and with it the colour its
  // pages have shown so far; a side on the raster library takes each
  // page's colour as a page start does.
  const bool held = pdev->seq.pageKind != 0;
  if (!held && PageOpenKind(pdev).store != 0) return -1;
  if ((held ? job_SetStoreFlag(pdev, 0) : PreparePage(pdev)) != 0) return -1;
  IMPMATRIX transform;
  if (imp_PageTransform(pdev, &transform) != 0 || pg_SetTransform(pdev, &transform) != 0) return -1;
  return 0;
}

int seq_EndSide(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  const uint32_t state = pdev->doc.state;
  if ((state & kDocPageStarted) == 0) return 0;
  if ((state & kDocContentOpen) != 0) return -1;
  // A page started but never drawn on ends as a page of its own.
  if (pdev->seq.cellSlot == 0) return seq_EndPage(pdev);
  const int r = CloseSide(pdev);
  AdvanceSide(pdev->seq);
  return r;
}

int seq_EndPageChecked(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  const bool drawn = (pdev->doc.state & kDocContentOpen) != 0;
  const bool started = (pdev->doc.state & kDocPageStarted) != 0;
  // On a side whose output page is already started by the pages before,
  // a page that nothing opened is not yet in its cell.
  const bool opened = drawn || (started && pdev->seq.cellSlot == 0);
  if (!opened) {
    // Nothing was drawn, so nothing was opened: a skipped blank page takes
    // no side; any other page is opened now and comes out empty.
    if (pdev->job.skipBlankPages != 0) return 0;
    if (doc_OpenPage(pdev) != 0) return -1;
  }
  return seq_EndPage(pdev);
}
