// The page's own state inside a document: the page modes the escapes set,
// the page's colour while it is being decided, and the stored pages of the
// page store with their descriptors.
#include <cstring>

#include "gfx/doc/DOC_Census.h"
#include "gfx/doc/DOC_Document.h"
#include "gfx/out/OUT_Output.h"
#include "gfx/pg/PG_Page.h"

namespace {


// The first page mode is only honoured when the job stamps sheets or pages.
bool ModeAAllowed(const GFXPDEV* pdev) { return pdev->job.stampPerSheet != 0 || pdev->job.stampPerPage != 0; }

}  // namespace

// ---- page modes --------------------------------------------------------------

int doc_SetPageMode(GFXPDEV* pdev, int32_t a, int32_t b) {
  if (pdev == nullptr || !doc_HasBits(pdev->doc.state, kDocPageReady)) return -1;
  if (a != 0) {
    // Mode A is stored before the stamps are checked, so switching it on without stamps returns -1
    // with A set and B untouched. A repeat of the call finds A already on, skips the refusal and
    // sets B.
    const bool wasOff = pdev->doc.pageModeA == 0;
    pdev->doc.pageModeA = 1;
    if (wasOff && !ModeAAllowed(pdev)) return -1;
  } else {
    pdev->doc.pageModeA = 0;
  }
  pdev->doc.pageModeB = b != 0 ? 1 : 0;
  return 0;
}

// Mode A takes precedence: with A and B both set but no stamps the answer is 0, since B is
// consulted only while A is off.
int doc_InPageMode(GFXPDEV* pdev) {
  if (pdev == nullptr) return 0;
  if (pdev->doc.pageModeA != 0) return ModeAAllowed(pdev) ? 1 : 0;
  return pdev->doc.pageModeB != 0 ? 1 : 0;
}

int doc_PageModeUnclipped(GFXPDEV* pdev) {
  if (pdev == nullptr) return 0;
  if (pdev->doc.pageModeA != 0) {
    if (!ModeAAllowed(pdev)) return 0;
    // Per-sheet stamps are enough here, while per-page stamps alone need mode B as well.
    return pdev->doc.pageModeB != 0 || pdev->job.stampPerSheet != 0 ? 1 : 0;
  }
  return pdev->doc.pageModeB != 0 ? 1 : 0;
}

int32_t doc_PageModeScreen(GFXPDEV* pdev) {
  if (pdev == nullptr || pdev->doc.pageModeA == 0 || !ModeAAllowed(pdev)) return 0;
  return pdev->job.stampCombine;
}

// ---- the page's colour -------------------------------------------------------

int doc_SetPageColourState(GFXPDEV* pdev, int32_t value) {
  // State 0 means undecided and is accepted too, so a page's colour can be reopened; no started
  // page is needed.
  if (pdev == nullptr || value < 0 || value > 3) return -1;
  pdev->doc.pageColor = static_cast<uint32_t>(value);
  return 0;
}

// A null device or a page not yet ready counts as known, leaving 0 for a ready page whose colour
// state is still 0.
int doc_PageColourKnown(GFXPDEV* pdev) {
  if (pdev == nullptr) return 1;
  return doc_HasBits(pdev->doc.state, kDocPageReady) && pdev->doc.pageColor == 0 ? 0 : 1;
}

int doc_UndecidedWithoutAutoColour(GFXPDEV* pdev) {
  return pdev != nullptr && doc_PageColourKnown(pdev) == 0 && pdev->job.autoColorAllowed == 0 ? 1 : 0;
}

int doc_MarkPageColour(GFXPDEV* pdev) {
  if (pdev == nullptr || !doc_HasBits(pdev->doc.state, kDocPageReady) || pdev->doc.pageColor != 0) return -1;
  pdev->doc.pageColor = 2;
  return 0;
}

// ---- stored pages ------------------------------------------------------------

int doc_BeginStore(GFXPDEV* pdev, uint16_t firstPage, uint16_t entries) {
  if (pdev == nullptr || pdev->command == nullptr || !doc_HasBits(pdev->doc.state, kDocSheet | kDocStarted) ||
      pdev->doc.storedPage != 0)
    return -1;
  // The document's fields change only once the store has opened, so a refusal leaves storedPage at
  // 0 and a later attempt possible.
  if (pst_BeginStore(pdev->command, firstPage, kDocPageDescSize, entries) != 0) return -1;
  pdev->doc.storedPageCount = 0;
  pdev->doc.firstStoredPage = firstPage;
  pdev->doc.storedPage = kDocStoreOpen;
  return 0;
}

int doc_BeginStoredPage(GFXPDEV* pdev, uint32_t kind, uint32_t value, int32_t censusMode, uint32_t censusLimit,
                        int32_t layoutFlag) {
  if (pdev == nullptr || pdev->doc.storedPage != kDocStoreOpen) return -1;
  // At least one kind bit is required, and no bit outside the mask.
  if ((kind & ~kDocStoredKinds) != 0 || (kind & kDocStoredKinds) == 0) return -1;
  // The sum is checked before it is narrowed: first page 65535 with one page stored gives 65536,
  // which is refused instead of wrapping to page 0.
  const uint32_t page = pdev->doc.firstStoredPage + pdev->doc.storedPageCount;
  if (page > UINT16_MAX || pst_BeginPage(pdev->command, static_cast<uint16_t>(page)) != 0) return -1;
  pdev->doc.storedPage = kind | kDocStoredPageOn;
  pdev->life.storedValue = value;
  pdev->life.storedLayoutFlag = layoutFlag;
  // The census starts afresh, so colours of the previous stored page don't count towards this
  // one's limit.
  pgc_Reset(&pdev->life.census, censusMode, censusLimit);
  return 0;
}

int doc_EndStoredPage(GFXPDEV* pdev, uint16_t page) {
  if (pdev == nullptr || !doc_HasBits(pdev->doc.storedPage, kDocStoredPageOn)) return -1;
  DOCPAGEDESC d{};
  static_assert(sizeof d.paper == sizeof pdev->doc.pageRecord, "the page's paper record");
  std::memcpy(&d.paper, pdev->doc.pageRecord, sizeof d.paper);
  d.colourState = pdev->life.storedValue;
  static_assert(sizeof d.pageData == sizeof pdev->doc.pageData, "the page data");
  std::memcpy(d.pageData, pdev->doc.pageData, sizeof d.pageData);
  d.colourAnalysis = pdev->doc.colorAnalysis;
  // The descriptor belongs to a page the store has ended, so the page is
  // ended first; a page that cannot be ended keeps the word as it was.
  if (pst_EndPage(pdev->command) != 0) return -1;
  // The next page and doc_EndStore both compare the whole word with kDocStoreOpen, so clearing
  // these six bits has to leave exactly that value.
  pdev->doc.storedPage &= ~uint32_t{0x3F};
  ++pdev->doc.storedPageCount;
  // By now the page is closed and counted, even if writing its descriptor fails.
  return pst_PutPageDesc(pdev->command, page, kDocPageDescSize, &d);
}

int doc_EndStore(GFXPDEV* pdev) {
  if (pdev == nullptr || pdev->doc.storedPage != kDocStoreOpen) return -1;
  const int r = pst_EndStore(pdev->command);
  // Cleared whatever the store answered, so a failed end can't be repeated.
  pdev->doc.storedPage = 0;
  return r;
}
