// The page set-up that reaches the raster library (the page record and the
// page information record read by QR_StartPage, the page's axis, its show
// and end), written as store segments while the page is recorded, and the
// play of one stored page from the page store.
#pragma once

#include <cstdint>

#include "gfx/imp/IMP_Impose.h"
#include "gfx/pdev/PDEV_Record.h"

// A paper size in millimetres.
struct PGPAPERSIZE {
  float width, length;
};

// The descriptor the document keeps for every stored page (116 bytes in
// the page store's descriptor table): the page's paper record, the page's
// colour state, the page data the page-level code keeps, and the page's
// colour-analysis word.  The page data's first four bytes (little-endian)
// hold the colour count of the page's colour scan: the census is the
// page's only while it is recorded, and the page's job-information record
// is made when it is played, perhaps after later pages were recorded.
struct DOCPAGEDESC {
  PAPERREC paper;
  uint32_t colourState;
  uint8_t pageData[76];
  uint32_t colourAnalysis;
};
static_assert(sizeof(DOCPAGEDESC) == 116, "stored-page descriptor");

// Keeps the colour count of the page's colour scan in the page data, for
// its descriptor: called as a stored page ends.
void pg_KeepScanColours(GFXPDEV* pdev);
// The colour count a stored page's descriptor keeps.
uint32_t pg_ScanColours(const DOCPAGEDESC& d);

// Play flags of a stored page.
constexpr uint32_t kPgPlaySetUp = 1;
constexpr uint32_t kPgPlayShow = 2;
constexpr uint32_t kPgPlayEnd = 4;
constexpr uint32_t kPgPlayTransform = 8;

int pg_FillRecords(const PGPAPERSIZE* paperSize, GFXPDEV* pdev, uint8_t colourByte, uint8_t trayByte,
                   uint8_t paperCode, uint32_t colourAnalysis);
int pg_FillFeed(GFXPDEV* pdev);
int pg_SetUp(GFXPDEV* pdev, uint8_t colourByte, uint8_t trayByte, uint8_t paperCode, const PGPAPERSIZE* paperSize);
int pg_Start(const PGPAPERSIZE* paperSize, GFXPDEV* pdev, uint8_t colourByte, uint8_t trayByte, uint8_t paperCode);
int pg_SetTransform(GFXPDEV* pdev, const IMPMATRIX* transform);
int pg_Show(GFXPDEV* pdev);
int pg_End(GFXPDEV* pdev);

// secondPage -1: one page on the side; trayOverride 0xFFFF: none.
int seq_PlayPage(GFXPDEV* pdev, uint16_t page, uint32_t playKind, const IMPMATRIX* transform, int32_t secondPage,
                 int colourOverride, uint16_t trayOverride);
int job_PlayStoredPage(GFXPDEV* pdev, uint16_t page, uint32_t playFlags, uint32_t colourState,
                       const IMPMATRIX* transform, uint16_t trayOverride);
int seq_PlayAnalysedPage(GFXPDEV* pdev);
