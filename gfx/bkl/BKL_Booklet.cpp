// Booklet arithmetic.  Everything is computed in 32 bits: four times a
// 16-bit sheet count, or a page index plus twice a side count, passes 16.
#include "gfx/bkl/BKL_Booklet.h"

// Turns page ranges into sheet sides, and sides into the page each half carries, by integer
// arithmetic alone. The page lookup takes its side total from the count here, so both must treat
// the cover alike. Long jobs are first cut into ranges, each of which can then serve as first and
// last.
int32_t bkl_SideCount(uint16_t first, uint16_t last, int cover) {
  if (last < first) return 0;
  // Two places go to the cover and its side is not counted: last 5 gives 11 / 4 = 2 sheets, so 3
  // sides for 6 pages.
  if (cover != 0 && first == 0) return ((static_cast<int32_t>(last) + 6) / 4) * 2 - 1;
  return ((static_cast<int32_t>(last) - first + 4) / 4) * 2;
}

int32_t bkl_PageForHalf(uint16_t first, uint16_t last, uint16_t side, int binding, int half, int order,
                        int cover) {
  const int32_t g = bkl_SideCount(first, last, cover);
  // A side past the range would give a page before first.
  if (last < first || side >= g) return -1;
  const bool coverSheet = cover != 0 && first == 0;
  int32_t u = side;
  if (order == 0) {
    // u only settles which half is which; the page itself is still computed from side.
    if (coverSheet && side == g - 1) u = side + 1;
  } else {
    if (coverSheet && side != 0) u = side + 1;
  }
  const bool odd = (u & 1) != 0;
  const bool shortEdge = binding == 1;
  const bool right = half == 1;
  const bool t = (odd != shortEdge) != right;
  int32_t page;
  if (order == 0) {
    // Pages 0 to 7 have g = 4: with long-edge binding, side 0 gets page 4 on the left and 3 on the
    // right.
    page = t ? first + g - side - 1 : first + g + side;
  } else {
    page = t ? first + 2 * g - side - 1 : first + side;
  }
  return page > last ? kBklBlankHalf : page;
}

int32_t bkl_FillsSet(uint16_t first, uint16_t last, uint16_t sheetsPerSet, int cover) {
  if (sheetsPerSet == 0) return 2;
  const bool coverSet = cover != 0 && first == 0;
  const int32_t setPages = 4 * static_cast<int32_t>(sheetsPerSet) - (coverSet ? 2 : 0);
  const int32_t count = static_cast<int32_t>(last) - first + 1;
  return count >= setPages ? 1 : 2;
}

int32_t bkl_SplitSets(uint16_t pages, int reverse, uint16_t sheetsPerSet, BKLRANGE* ranges, size_t rangeCount) {
  if (sheetsPerSet == 0) return -1;
  const int32_t sheets = (static_cast<int32_t>(pages) + 3) / 4;
  const int32_t sets = (sheets + sheetsPerSet - 1) / sheetsPerSet;
  if (ranges == nullptr) return sets;
  if (rangeCount < static_cast<size_t>(sets)) return -1;
  int32_t next = 0;
  for (int32_t i = 0; i < sets; ++i) {
    // The remainder goes to the first sets: 20 pages at 2 sheets per set are 5 sheets in 3 sets of
    // 2, 2 and 1.
    const int32_t setSheets = sheets / sets + (i < sheets % sets ? 1 : 0);
    int32_t last = next + 4 * setSheets - 1;
    if (last > pages - 1) last = pages - 1;
    // Reverse counts back from the last set, not from rangeCount, so spare slots at the end stay
    // untouched.
    BKLRANGE& r = ranges[reverse != 0 ? sets - 1 - i : i];
    r.first = static_cast<uint16_t>(next);
    r.last = static_cast<uint16_t>(last);
    next = last + 1;
  }
  return 0;
}
