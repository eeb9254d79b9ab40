// Output sequencing: in which order the application's pages reach the
// raster library, how often, on which side and sheet, and with which extra
// sheets between them.  At each page start the tray and paper are checked,
// page inserts go out and the page is opened directly or in the page store;
// at each page end it is closed and, when it was held only for its colour
// or for its poster tiles, played at once.  At the end of a stored
// document the pages are played in their final order: copy sets, the two
// passes of manual two-sided printing, booklet sets and sides, poster
// tiles.
#pragma once

#include <cstdint>

#include "gfx/imp/IMP_Impose.h"
#include "gfx/pdev/PDEV_Record.h"

// The store a page is opened in: the whole document's, or one page's.
constexpr uint16_t kSeqDocumentStore = 80;
constexpr uint16_t kSeqOnePageStore = 1;
// Kinds of stored pages: a poster page (set-up and transform recorded as
// segments), a booklet page (set-up, transform, show and end), a page kept
// for the end of the document, and a page held for its colour analysis.
constexpr uint32_t kSeqPagePoster = 38;
constexpr uint32_t kSeqPageBooklet = 62;
constexpr uint32_t kSeqPageStored = 6;
constexpr uint32_t kSeqPageAnalysed = 4;
// Play kinds of a stored page: its set-up only (as recorded), set-up and
// transform (the first page of a side, a poster tile), show, end and
// transform (the second page of a side), everything (a side of one page).
constexpr uint32_t kSeqPlayAsRecorded = 1;
constexpr uint32_t kSeqPlayFirstOfSide = 9;
constexpr uint32_t kSeqPlaySecondOfSide = 14;
constexpr uint32_t kSeqPlayWholeSide = 15;
// Trays the sequencing knows by number.
constexpr uint16_t kSeqTrayManual = 4;
constexpr uint16_t kSeqTrayAuto = 7;
// The tray override of a play that keeps the page's own tray.
constexpr uint16_t kSeqOwnTray = 0xFFFF;

// The tiles of a poster page: the base transform that fits the page into
// the whole poster, the size of one tile in device pixels, and the walk
// over the tiles (row by row, or column by column from the last row).
struct SEQTILEGRID {
  IMPMATRIX base;
  float tileWidth, tileHeight;
  int32_t columns, rows;
  int32_t byColumn;
  int32_t firstColumn, lastColumn, columnStep;
  int32_t firstRow, lastRow, rowStep;
};

// Page start, called by the document lifecycle when a page opens: 0 or -1
// (refused while a page is open or the sheet is being finished).
int seq_BeginPage(GFXPDEV* pdev);
// Page end: 0 or -1.  The checked form ends a page on which nothing was
// drawn without any output when the job skips blank pages.
int seq_EndPage(GFXPDEV* pdev);
int seq_EndPageChecked(GFXPDEV* pdev);
// Several pages to a side: the output page stays started from the side's
// first page to its last, so the lifecycle opens a later page of the side
// with seq_BeginCell (its cell's transform, its stored page) in place of
// seq_BeginPage, and ends a side the document left short with
// seq_EndSide.  Both 0 or -1; each does nothing when no side is open.
int seq_BeginCell(GFXPDEV* pdev);
int seq_EndSide(GFXPDEV* pdev);
// Completes a two-sided sheet whose front is printed with a blank back
// (force: also when nothing else asks for one): 0 or -1.
int seq_FinishSheet(GFXPDEV* pdev, int force);
// 1 when a blank back is needed: question 1 at the end of the document,
// question 2 after a page insert; else 0.
int seq_NeedsBlankBack(GFXPDEV* pdev, int question);
// One blank sheet from a tray: 0 or -1.
int seq_InsertSheet(GFXPDEV* pdev, uint16_t tray);

// The replay of a stored document at its end: copy sets and passes.
int seq_PlayCopies(GFXPDEV* pdev);
// Every stored page once, in the job's order.
int seq_PlayPages(GFXPDEV* pdev);
// Pages first .. last in the order of manual two-sided printing for the
// current pass (counted only in the counting pass); kind is the play kind.
int seq_PlayManualDuplex(int32_t first, int32_t last, GFXPDEV* pdev, uint32_t kind);
// The stored booklet, in its sets.
int seq_PlayBooklet(GFXPDEV* pdev);
// Pages first .. last as one booklet (-1 when last lies before first).
int seq_PlayBookletRange(GFXPDEV* pdev, int32_t first, int32_t last);

// The tiles of stored page page, each on a sheet of its own.
int seq_PlayPosterTiles(GFXPDEV* pdev, uint16_t page);
// The grid of a poster page from a copy of the layout that holds the
// page's own paper: the copy's paper is enlarged to the whole poster.
int seq_PosterGrid(PAGELAYOUT* layout, SEQTILEGRID* grid, GFXPDEV* pdev);
// The walk over the tiles; -1 when the base transform turns the page off
// its axes.
int seq_PosterTileWalk(SEQTILEGRID* grid);
// The transform of tile n of the walk: 0, or -1 for n past the last tile.
int seq_PosterTileTransform(IMPMATRIX* out, const SEQTILEGRID* grid, int32_t n);

// 1 when tray can feed paper, else 0.
int seq_TrayCanFeed(GFXPDEV* pdev, const PAPERREC* paper, uint16_t tray);
// The tray of the page about to start: 0 or -1.
int seq_SelectTray(GFXPDEV* pdev, DRV_DEVMODE* devmode, uint16_t* tray);
// The sheet direction code of a page: one page per sheet 1 portrait, 3
// landscape; several by whether the cells are turned; a booklet (flag) by
// its binding and orientation.  0.
int seq_BindingCode(const JOBSETTINGS* job, const PAGELAYOUT* layout, int32_t* code, int32_t flag);

// The counters of the document: sheet sides completed, pages drawn.
uint32_t seq_SideCount(GFXPDEV* pdev);
uint32_t seq_LogicalPageCount(GFXPDEV* pdev);

// Gives back what the document held (at its end, on abort and on reset):
// 0, or -1 when any release failed.
int seq_ReleaseDocument(GFXPDEV* pdev);
