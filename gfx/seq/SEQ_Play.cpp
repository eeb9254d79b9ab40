// The replay of stored pages in their final order: copy sets with their
// separator sheets, the two passes of manual two-sided printing (and the
// pass that only counts them for the job header), booklet sets and the
// sides of each, and the tiles of poster pages.  Every loop plays all its
// items and reports -1 when any failed.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gfx/bkl/BKL_Booklet.h"
#include "gfx/bkl/BKL_Placement.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/imp/IMP_Pdev.h"
#include "gfx/seq/SEQ_Internal.h"
#include "gfx/doc/DOC_Document.h"
#include "gfx/pg/PG_Page.h"
#include "gfx/seq/SEQ_Sequence.h"

namespace {

// Turns the stored pages into seq_PlayPage calls, with a matrix for booklets and posters.
// seq_PlayCopies runs the passes and sets and hands each set to seq_PlayPages or seq_PlayBooklet,
// which go down to single pages, sheet sides or tiles. The pass travels in seq.passFlags, so it
// must be set before the lower routines run. With kSeqPassCounting there and manualDuplex on, they
// only add to seq.firstPassPages; seq_PlayCopies overwrites the flag, so a counting run enters
// below it.
bool Reverse(const GFXPDEV* pdev) { return pdev->job.reverseOrder != 0; }
bool Counting(const GFXPDEV* pdev) { return pdev->seq.passFlags == kSeqPassCounting; }

// Item i of n in the order of manual two-sided printing for the pass: the
// first pass takes the backs (odd items), last first; the second the
// fronts (even items) in order.  -1 when item i belongs to the other pass.
// Outside a pass both follow one another.
int32_t ManualDuplexItem(int32_t n, int32_t i, int32_t pass) {
  // With n = 5 there are 2 backs: the first pass gives 3, 1 and then -1, the second 0, 2, 4 and
  // then -1. The last front of an odd n has no back.
  const int32_t backs = n / 2;
  if (pass == kSeqPassFirst) return i < backs ? 2 * (backs - 1 - i) + 1 : -1;
  if (pass == kSeqPassSecond) return i < (n + 1) / 2 ? 2 * i : -1;
  return i < backs ? 2 * (backs - 1 - i) + 1 : 2 * (i - backs);
}

// Clamps rather than wraps: -3 becomes 0 and 70000 becomes 65535.
uint16_t Page16(int32_t page) { return static_cast<uint16_t>(std::clamp<int32_t>(page, 0, 0xFFFF)); }

// The placement of booklet page page on half of side.
int BookletPlacement(GFXPDEV* pdev, int32_t page, int32_t half, int32_t side, IMPMATRIX* out) {
  IMPMARKLAYOUT mark;
  if (imp_FillMarkLayout(&mark, &pdev->job, &pdev->layout, 0, pdev->layout.oddLayout, page) != 0) return -1;
  mark.rightHalf = half;
  // The fold runs across the sheet's length, so the back side turns as it
  // does for binding along the short edge.
  mark.turn = (side & 1) != 0 && imp_PageTurnFlag(pdev) != 0 ? 1 : 0;
  return bkl_BuildPlacement(out, &mark);
}

// Looks up the page on each half and plays the higher-numbered one first, passing the other page's
// number along. A lone page plays as a whole side; a failed lookup returns before anything is
// played.
int PlaySide(GFXPDEV* pdev, int32_t first, int32_t last, int32_t side, int order) {
  const JOBSETTINGS& j = pdev->job;
  const int cover = j.coverInBooklet;
  const int binding = pdev->layout.bookletBinding;
  pdev->seq.sideIndex = static_cast<uint16_t>(side & 1);
  const int32_t left = bkl_PageForHalf(Page16(first), Page16(last), Page16(side), binding, 0, order, cover);
  const int32_t right = bkl_PageForHalf(Page16(first), Page16(last), Page16(side), binding, 1, order, cover);
  if (left == -1 || right == -1) return -1;
  const auto holds = [&](int32_t page) { return left == page || right == page; };
  // The insert tray serves only a range starting at page 0: the side holding page 0 and, when the
  // cover is not in the booklet, the side holding page 1 too.
  const bool coverSide =
      j.insertMode == 1 && first == 0 && (holds(0) || (cover == 0 && holds(1)));
  const uint16_t tray = coverSide ? j.insertTray : kSeqOwnTray;
  const bool hasLeft = left != kBklBlankHalf, hasRight = right != kBklBlankHalf;
  int r = 0;
  if (hasLeft && hasRight) {
    const bool leftHigher = left > right;
    const int32_t high = leftHigher ? left : right, low = leftHigher ? right : left;
    IMPMATRIX th, tl;
    if (BookletPlacement(pdev, high, leftHigher ? 0 : 1, side, &th) != 0 ||
        seq_PlayPage(pdev, Page16(high), kSeqPlayFirstOfSide, &th, low, 0, tray) != 0)
      r = -1;
    if (BookletPlacement(pdev, low, leftHigher ? 1 : 0, side, &tl) != 0 ||
        seq_PlayPage(pdev, Page16(low), kSeqPlaySecondOfSide, &tl, high, 0, tray) != 0)
      r = -1;
  } else if (hasLeft || hasRight) {
    const int32_t page = hasLeft ? left : right;
    IMPMATRIX t;
    if (BookletPlacement(pdev, page, hasLeft ? 0 : 1, side, &t) != 0 ||
        seq_PlayPage(pdev, Page16(page), kSeqPlayWholeSide, &t, -1, 0, tray) != 0)
      r = -1;
  } else if (order == 0) {
    // With both halves blank a sheet is fed only in order 0; in order 1 the side is passed over
    // without an error.
    if (seq_InsertSheet(pdev, coverSide ? j.insertTray : pdev->layout.tray) != 0) r = -1;
  }
  return r;
}

int InsertIf(GFXPDEV* pdev, bool wanted, uint16_t tray) { return wanted ? seq_InsertSheet(pdev, tray) : 0; }

}  // namespace

int seq_PlayOne(GFXPDEV* pdev, uint16_t page) {
  if (pdev->job.poster != 0) return seq_PlayPosterTiles(pdev, page);
  return seq_PlayPage(pdev, page, kSeqPlayAsRecorded, nullptr, -1, 0, kSeqOwnTray);
}

// One pass plays all its sets before the next begins, so three collated copies in manual two-sided
// printing make six rounds: three of backs, then three of fronts.
int seq_PlayCopies(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  const JOBSETTINGS& j = pdev->job;
  SEQSTATE& q = pdev->seq;
  // The replayed pages carry their own state; what the cache remembers of
  // the recording would suppress it.
  const int32_t previousCache = drw_EnableStateCache(pdev->drawState, 0);
  // Without driverCollate a single set is played here, whatever copies says.
  const int32_t sets = j.driverCollate != 0 ? std::max<int32_t>(1, j.copies) : 1;
  const int32_t passes = j.manualDuplex != 0 ? 2 : 1;
  const bool reverse = Reverse(pdev);
  const uint16_t insertTray = j.insertTray, separatorTray = j.setSeparatorTray;
  int r = 0;
  for (int32_t pass = 1; pass <= passes; ++pass) {
    q.passFlags = j.manualDuplex != 0 ? pass : 0;
    for (int32_t set = 0; set < sets; ++set) {
      // Going forward, the insert sheet leads the set and the separator follows it; reverse order
      // swaps the two, so that the finished stack reads the same.
      if (InsertIf(pdev, reverse ? j.setSeparatorOn != 0 : j.insertMode == 2, reverse ? separatorTray : insertTray) !=
          0)
        r = -1;
      if ((j.booklet != 0 ? seq_PlayBooklet(pdev) : seq_PlayPages(pdev)) != 0) r = -1;
      if (InsertIf(pdev, reverse ? j.insertMode == 2 : j.setSeparatorOn != 0, reverse ? insertTray : separatorTray) !=
          0)
        r = -1;
    }
  }
  q.passFlags = 0;
  drw_EnableStateCache(pdev->drawState, previousCache);
  return r;
}

int seq_PlayPages(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  const int32_t n = static_cast<int32_t>(std::min<uint32_t>(pdev->doc.storedPageCount, 0x10000));
  if (n == 0) return 0;
  const int32_t first = static_cast<int32_t>(pdev->doc.firstStoredPage);
  // Reverse order is not consulted for the page order here; the pass alone fixes it.
  if (pdev->job.manualDuplex != 0) return seq_PlayManualDuplex(first, first + n - 1, pdev, kSeqPlayAsRecorded);
  int r = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t page = Reverse(pdev) ? first + n - 1 - i : first + i;
    if (seq_PlayOne(pdev, Page16(page)) != 0) r = -1;
  }
  return r;
}

int seq_PlayManualDuplex(int32_t first, int32_t last, GFXPDEV* pdev, uint32_t kind) {
  if (pdev == nullptr || last < first) return -1;
  const int32_t n = last - first + 1;
  if (Counting(pdev)) {
    // The whole range is added, and the sum stops at 65535 instead of wrapping.
    pdev->seq.firstPassPages = static_cast<uint16_t>(std::min<int32_t>(pdev->seq.firstPassPages + n, 0xFFFF));
    return 0;
  }
  int r = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t item = ManualDuplexItem(n, i, pdev->seq.passFlags);
    if (item < 0) continue;
    const uint16_t page = Page16(first + item);
    // Recorded playback goes through seq_PlayOne so that posters are tiled; any other kind goes
    // straight to seq_PlayPage.
    const int played = kind == kSeqPlayAsRecorded ? seq_PlayOne(pdev, page)
                                                  : seq_PlayPage(pdev, page, kind, nullptr, -1, 0, kSeqOwnTray);
    if (played != 0) r = -1;
  }
  return r;
}

// Works in sheet sides, not pages, both when counting and when playing. In manual two-sided
// printing the sides are shared out between the passes: four sides give 3, 1 in the first and 0, 2
// in the second.
int seq_PlayBookletRange(GFXPDEV* pdev, int32_t first, int32_t last) {
  if (pdev == nullptr || first < 0 || last < first) return -1;
  const JOBSETTINGS& j = pdev->job;
  const int32_t m = bkl_SideCount(Page16(first), Page16(last), j.coverInBooklet);
  if (j.manualDuplex != 0 && Counting(pdev)) {
    pdev->seq.firstPassPages = static_cast<uint16_t>(std::min<int32_t>(pdev->seq.firstPassPages + m, 0xFFFF));
    return 0;
  }
  // The two reversals cancel: with bookletReverseSides and reverse order both set, order is 0
  // again.
  const int order = (j.bookletReverseSides != 0) != Reverse(pdev) ? 1 : 0;
  int r = 0;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t side = j.manualDuplex != 0 ? ManualDuplexItem(m, i, pdev->seq.passFlags) : i;
    if (side < 0) continue;
    if (PlaySide(pdev, first, last, side, order) != 0) r = -1;
  }
  return r;
}

// Cuts the stored pages into sets and plays each as its own range. The page store must be open; an
// open store without pages succeeds with no output.
int seq_PlayBooklet(GFXPDEV* pdev) {
  if (pdev == nullptr || (pdev->doc.storedPage & kDocStoreOpen) == 0) return -1;
  const JOBSETTINGS& j = pdev->job;
  const int32_t n = static_cast<int32_t>(std::min<uint32_t>(pdev->doc.storedPageCount, 0xFFFF));
  if (n == 0) return 0;
  const int32_t first = static_cast<int32_t>(pdev->doc.firstStoredPage);
  // The first manual pass prints backs last first, so its sets must run last to first too, or the
  // second pass would meet the wrong sheets.
  const bool reverseSets = Reverse(pdev) || pdev->seq.passFlags == kSeqPassFirst;
  int r = 0;
  if (j.bookletDivision == 2 && j.storePages != 0) {
    const int32_t s = 4 * std::max<int32_t>(1, j.bookletSheetsPerSubset);
    const bool cover = j.coverInBooklet != 0;
    // The cover takes the first set's outer sheet side, so that set holds
    // two pages fewer and every later set starts two pages earlier.
    const int32_t sets = cover ? (n + s + 1) / s : (n + s - 1) / s;
    // For n = 20 and s = 8 the sets are pages 0-7, 8-15 and 16-19; with the cover they are 0-5,
    // 6-13 and 14-19.
    const auto start = [&](int32_t i) { return i * s - (cover && i > 0 ? 2 : 0); };
    for (int32_t k = 0; k < sets; ++k) {
      const int32_t i = reverseSets ? sets - 1 - k : k;
      const int32_t from = start(i);
      const int32_t to = i + 1 < sets ? start(i + 1) - 1 : n - 1;
      if (seq_PlayBookletRange(pdev, first + from, first + std::min(to, n - 1)) != 0) r = -1;
    }
  } else if (j.bookletDivision == 1) {
    const uint16_t perSet = std::max<uint16_t>(1, j.bookletSheetsPerSubset);
    // The first call has no buffer and answers the number of sets; the second fills the ranges and
    // answers 0 on success.
    const int32_t sets = bkl_SplitSets(static_cast<uint16_t>(n), reverseSets ? 1 : 0, perSet, nullptr, 0);
    if (sets <= 0) return -1;
    std::vector<BKLRANGE> ranges(static_cast<size_t>(sets));
    if (bkl_SplitSets(static_cast<uint16_t>(n), reverseSets ? 1 : 0, perSet, ranges.data(), ranges.size()) != 0)
      return -1;
    for (const BKLRANGE& range : ranges)
      if (seq_PlayBookletRange(pdev, first + range.first, first + range.last) != 0) r = -1;
  } else {
    // Division 2 without storePages also ends here, as one set.
    r = seq_PlayBookletRange(pdev, first, first + n - 1);
  }
  return r;
}

// Sizes one tile, then enlarges the layout's paper in place to the whole poster and builds the
// base transform from it, so the caller should pass a copy. A paper without a size is first taken
// from the layout's own leading fields.
int seq_PosterGrid(PAGELAYOUT* layout, SEQTILEGRID* grid, GFXPDEV* pdev) {
  if (layout == nullptr || grid == nullptr || pdev == nullptr) return -1;
  *grid = SEQTILEGRID{};
  PAPERREC& paper = layout->paper;
  if (paper.width == 0 || paper.length == 0) paper = *reinterpret_cast<const PAPERREC*>(layout);
  const int32_t resX = layout->resolutionX != 0 ? layout->resolutionX : 600;
  const int32_t resY = layout->resolutionY != 0 ? layout->resolutionY : 600;
  // Taken before the paper grows, because a tile is one sheet's printable area.
  grid->tileWidth = imp_PixelsFromTenths(paper.printWidth, resX);
  grid->tileHeight = imp_PixelsFromTenths(paper.printLength, resY);
  grid->columns = std::max<int32_t>(1, layout->posterColumns);
  grid->rows = std::max<int32_t>(1, layout->posterRows);
  // With printWidth 2000, printLeft 50 and 2 columns, the print width becomes 4000 and the paper
  // width 4100: margins surround the whole poster, not each tile.
  const int64_t printWidth = int64_t{paper.printWidth} * grid->columns;
  const int64_t printLength = int64_t{paper.printLength} * grid->rows;
  const int64_t width = printWidth + 2 * int64_t{paper.printLeft};
  const int64_t length = printLength + 2 * int64_t{paper.printTop};
  // The enlarged paper is still a paper record of 16-bit lengths.
  if (width > 0xFFFF || length > 0xFFFF) return -1;
  paper.printWidth = static_cast<uint16_t>(printWidth);
  paper.printLength = static_cast<uint16_t>(printLength);
  paper.width = static_cast<uint16_t>(width);
  paper.length = static_cast<uint16_t>(length);
  return imp_GetTransform(&grid->base, layout, 0, 0, 0, nullptr);
}

// Chooses the order in which tiles are played. Exactly one of a and b, and one of c and d, must be
// nonzero, so a base matrix turned by anything but right angles gives -1.
int seq_PosterTileWalk(SEQTILEGRID* grid) {
  if (grid == nullptr) return -1;
  const IMPMATRIX& m = grid->base;
  if (((m.a != 0) == (m.b != 0)) || ((m.c != 0) == (m.d != 0))) return -1;
  // A quarter turn with b and c of opposite sign is walked column by column from the last row up;
  // other matrices go row by row from the first.
  grid->byColumn = m.a == 0 && ((m.b > 0) != (m.c > 0)) ? 1 : 0;
  grid->firstColumn = 0;
  grid->lastColumn = grid->columns - 1;
  grid->columnStep = 1;
  if (grid->byColumn != 0) {
    grid->firstRow = grid->rows - 1;
    grid->lastRow = 0;
    grid->rowStep = -1;
  } else {
    grid->firstRow = 0;
    grid->lastRow = grid->rows - 1;
    grid->rowStep = 1;
  }
  return 0;
}

// Here n is a position in the walk, so seq_PosterTileWalk must have run first. In 2 columns by 3
// rows, n = 4 is column 1, row 1 when walked by column (4 / 3 and 2 - 4 % 3), but column 0, row 2
// when walked by row.
int seq_PosterTileTransform(IMPMATRIX* out, const SEQTILEGRID* grid, int32_t n) {
  if (out == nullptr || grid == nullptr || n < 0 || n >= grid->columns * grid->rows) return -1;
  int32_t column, row;
  if (grid->byColumn != 0) {
    column = grid->firstColumn + (n / grid->rows) * grid->columnStep;
    row = grid->firstRow + (n % grid->rows) * grid->rowStep;
  } else {
    row = grid->firstRow + (n / grid->columns) * grid->rowStep;
    column = grid->firstColumn + (n % grid->columns) * grid->columnStep;
  }
  *out = grid->base;
  // Shifts the poster back by whole tiles, bringing the wanted one to where the tile at column 0,
  // row 0 lies.
  out->tx -= static_cast<float>(column) * grid->tileWidth;
  out->ty -= static_cast<float>(row) * grid->tileHeight;
  return 0;
}

int seq_PlayPosterTiles(GFXPDEV* pdev, uint16_t page) {
  if (pdev == nullptr) return -1;
  PAGELAYOUT copy = pdev->layout;
  SEQTILEGRID grid;
  int r = 0;
  if (seq_PosterGrid(&copy, &grid, pdev) != 0 || seq_PosterTileWalk(&grid) != 0) {
    r = -1;
  } else {
    const int32_t count = grid.columns * grid.rows;
    for (int32_t k = 0; k < count; ++k) {
      const int32_t n = Reverse(pdev) ? count - 1 - k : k;
      IMPMATRIX t;
      if (seq_PosterTileTransform(&t, &grid, n) != 0 ||
          seq_PlayPage(pdev, page, kSeqPlayFirstOfSide, &t, -1, pdev->job.colorMode, kSeqOwnTray) != 0)
        r = -1;
    }
  }
  // Runs even when the grid could not be built or a tile failed.
  if (drw_ResetDrawState(pdev->drawState) != 0) r = -1;
  return r;
}
