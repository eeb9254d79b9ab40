// The document's counters as the escapes report them, and the current
// page's sheet side and tray as the page set-up keeps and restores them.
// A file of its own, so that a program with counters of its own does not
// take the sequencing with them.
#include "gfx/seq/SEQ_Sequence.h"

uint32_t seq_SideCount(GFXPDEV* pdev) { return pdev != nullptr ? pdev->seq.sideCount : 0; }

uint32_t seq_LogicalPageCount(GFXPDEV* pdev) { return pdev != nullptr ? pdev->seq.logicalPageCount : 0; }

uint32_t seq_SideIndex(GFXPDEV* pdev) { return pdev != nullptr ? pdev->seq.sideIndex : 0; }

int seq_SetSideIndex(GFXPDEV* pdev, uint32_t sideIndex) {
  if (pdev == nullptr || sideIndex > 0xFFFF) return -1;
  pdev->seq.sideIndex = static_cast<uint16_t>(sideIndex);
  return 0;
}

int32_t seq_PageTray(GFXPDEV* pdev) { return pdev != nullptr ? pdev->seq.pageTray : 0; }

int seq_SetPageTray(GFXPDEV* pdev, int32_t tray) {
  if (pdev == nullptr) return -1;
  pdev->seq.pageTray = tray;
  return 0;
}
