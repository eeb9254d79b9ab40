// The sequencing's counters and the current sheet side and tray, kept
// apart from the page sequencing so that the page set-up can read them
// without taking the document lifecycle in.  Weak like the rest of the
// direct sequencing.
#include "gfx/pdev/PDEV_Record.h"
#include "gfx/seq/SEQ_Direct.h"

[[gnu::weak]] uint32_t seq_SideIndex(GFXPDEV* pdev) { return pdev != nullptr ? pdev->life.sideIndex : 0; }

[[gnu::weak]] int seq_SetSideIndex(GFXPDEV* pdev, uint32_t sideIndex) {
  if (pdev == nullptr) return -1;
  pdev->life.sideIndex = sideIndex;
  return 0;
}

[[gnu::weak]] int32_t seq_PageTray(GFXPDEV* pdev) { return pdev != nullptr ? pdev->life.pageTray : 0; }

[[gnu::weak]] int seq_SetPageTray(GFXPDEV* pdev, int32_t tray) {
  if (pdev == nullptr) return -1;
  pdev->life.pageTray = tray;
  return 0;
}

[[gnu::weak]] uint32_t seq_SideCount(GFXPDEV* pdev) { return pdev != nullptr ? pdev->life.sideCount : 0; }

[[gnu::weak]] uint32_t seq_LogicalPageCount(GFXPDEV* pdev) {
  return pdev != nullptr ? pdev->life.logicalPageCount : 0;
}
