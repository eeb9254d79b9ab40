// Booklet arithmetic: four pages share a sheet, two on each side, so a
// booklet's pages are dealt out over sides and halves of sides in an order
// that reads right once the sheets are folded; long booklets are split into
// sets of sheets that are folded apart.  Page indexes count from 0.
#pragma once

#include <cstddef>
#include <cstdint>

// What bkl_PageForHalf answers for a half that stays blank.
constexpr int32_t kBklBlankHalf = -100;

// One set of a split booklet: its first and last page.
struct BKLRANGE {
  uint16_t first;
  uint16_t last;
};

// Sheet sides that pages first .. last need; with cover set and first 0,
// the first sheet's outside is left to the cover.  0 when last lies before
// first.
int32_t bkl_SideCount(uint16_t first, uint16_t last, int cover);

// The page on half (0 left, 1 right) of side, for binding (1 short edge)
// and order (0: outside in), or kBklBlankHalf when that half falls past
// last; -1 when last lies before first or the range has no such side.
int32_t bkl_PageForHalf(uint16_t first, uint16_t last, uint16_t side, int binding, int half, int order,
                        int cover);

// 1 when pages first .. last fill a set of sheetsPerSet sheets (2 pages
// fewer for the set that starts at page 0 when cover is set), else 2.
int32_t bkl_FillsSet(uint16_t first, uint16_t last, uint16_t sheetsPerSet, int cover);

// Splits pages pages into sets of at most sheetsPerSet sheets, as even as
// they can be, the larger sets first.  Without ranges: the number of sets.
// With ranges (room for rangeCount sets): 0 after writing one range per
// set, in page order or, with reverse, from the array's end towards its
// start.  -1 for 0 sheets per set or too little room.
int32_t bkl_SplitSets(uint16_t pages, int reverse, uint16_t sheetsPerSet, BKLRANGE* ranges, size_t rangeCount);
