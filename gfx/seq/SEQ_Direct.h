// Output sequencing of a document whose pages go straight to the raster
// library, one page on each sheet side: the page start and end with their
// sheet counters, blank sheets and backs, and the release of everything a
// document holds.  Every routine here gives way to the full sequencing
// (stored pages, copies, imposition) when that is linked in.
#pragma once

#include <cstdint>

struct GFXPDEV;

// Page start: the page's colour, the drawing translation prepared, and the
// page opened on the raster library with its set-up.  -1 while a page is
// open.
int seq_BeginPage(GFXPDEV* pdev);
// Page end: the page shown and ended, the counters moved on.
int seq_EndPage(GFXPDEV* pdev);
// The same, but a page on which nothing was drawn is skipped when the job
// skips blank pages, and otherwise opened first so that it still prints.
int seq_EndPageChecked(GFXPDEV* pdev);
// A two-sided sheet whose back is empty gets a blank back (when forced,
// for reverse order or for manual two-sided printing); the counters move
// on.  0 or -1.
int seq_FinishSheet(GFXPDEV* pdev, int force);
// One blank sheet from tray: 0 or -1.
int seq_InsertSheet(GFXPDEV* pdev, uint16_t tray);
// Whether the sheet needs a blank back: question 1 at the end of the
// document, 2 before a page insert.  1 or 0.
int seq_NeedsBlankBack(GFXPDEV* pdev, int question);
// Releases the per-document objects: colour matching, grey-test cell,
// image store, the monitor's job identity, header table, overlay record,
// drawing state, fax destinations, job information and the watermark
// handle.  0, or -1 when a release failed.
int seq_ReleaseDocument(GFXPDEV* pdev);
// The first page's paper, kept for the fax cover: 0 or -1.
int seq_SaveCoverPaper(GFXPDEV* pdev);
// The stored pages played at the end of the document: -1 here, where no
// page is ever stored.
int seq_PlayCopies(GFXPDEV* pdev);

// The side of the current sheet the page lands on (0 front, 1 back), and
// the tray code of the current page as the job-information block reports
// it; the setters answer 0, or -1 without a PDEV.
uint32_t seq_SideIndex(GFXPDEV* pdev);
int seq_SetSideIndex(GFXPDEV* pdev, uint32_t sideIndex);
int32_t seq_PageTray(GFXPDEV* pdev);
int seq_SetPageTray(GFXPDEV* pdev, int32_t tray);

// Sheet sides completed, and pages the application has drawn.
uint32_t seq_SideCount(GFXPDEV* pdev);
uint32_t seq_LogicalPageCount(GFXPDEV* pdev);
