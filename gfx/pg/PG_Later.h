// What the page set-up reads and keeps in the sequencing's sheet state and
// the document's page store: gfx/pg/PG_LaterPending.cpp answers until
// they are built.
#pragma once

#include <cstdint>

struct GFXPDEV;

// The side of the current sheet the page lands on: 0 front, 1 back.
uint32_t seq_SideIndex(GFXPDEV* pdev);
int seq_SetSideIndex(GFXPDEV* pdev, uint32_t sideIndex);
// The tray code of the current page, as the job-information block reports it.
int32_t seq_PageTray(GFXPDEV* pdev);
int seq_SetPageTray(GFXPDEV* pdev, int32_t tray);
// Closes and deletes the document's page store: 0, or -1 with a page in
// progress.
int doc_EndStore(GFXPDEV* pdev);
