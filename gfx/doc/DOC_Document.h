// The document and page lifecycle of the rendering driver: when a job is
// opened on the raster library, when a page is started, shown and ended,
// how a document that failed or was aborted ends, and the state words that
// tie StartDoc, StartPage, SendPage and EndDoc together.  The decisions
// taken at each step (job settings, imposition, sequencing, job header)
// belong to their own modules; this one only fixes when they run and what
// state they leave.
#pragma once

#include <cstdint>

#include "gfx/fxc/SYS_CoverText.h"
#include "gfx/pdev/PDEV_Record.h"
#include "platform/gdi/GdiEngine.h"

// Document state word.
constexpr uint32_t kDocStarted = 0x1;
constexpr uint32_t kDocSheet = 0x2;
constexpr uint32_t kDocPageStarted = 0x4;   // the output page is started
constexpr uint32_t kDocContentOpen = 0x8;   // drawing goes into the page
constexpr uint32_t kDocContinues = 0x40;    // after a PDEV reset
constexpr uint32_t kDocAborted = 0x8000;
constexpr uint32_t kDocPageReady = kDocStarted | kDocSheet | kDocPageStarted;
constexpr uint32_t kDocPageFull = kDocPageReady | kDocContentOpen;

inline bool doc_HasBits(uint32_t word, uint32_t bits) { return (word & bits) == bits; }

// Stored-page word.
constexpr uint32_t kDocStoreOpen = 0x8000;
constexpr uint32_t kDocStoredPageOn = 0x8001;
constexpr uint32_t kDocStoredKinds = 0x3E;
constexpr uint16_t kDocPageDescSize = 116;

// DrvEndDoc's flag of an aborted document.
constexpr FLONG kEdAbortDoc = 1;

// Device class of the fax models.
constexpr int kDocFaxClass = 2;

// ---- the engine's document calls -------------------------------------------
BOOL ddi_StartDoc(SURFOBJ* surface, char16_t* documentName, DWORD jobId);
BOOL ddi_StartPage(SURFOBJ* surface);
BOOL ddi_SendPage(SURFOBJ* surface);
BOOL ddi_EndDoc(SURFOBJ* surface, FLONG flags);

// ---- document steps: 0 or -1 ------------------------------------------------
int doc_StartDocCore(GFXPDEV* pdev, HANDLE printer);
int doc_StartDocument(GFXPDEV* pdev, const char16_t* documentName, const char16_t* outputName);
int doc_AttachSpoolHandle(GFXPDEV* pdev);
int doc_SetJobId(GFXPDEV* pdev, uint32_t jobId);
int doc_EnsurePage(GFXPDEV* pdev);
int doc_OpenPage(GFXPDEV* pdev);
int doc_BeginSheet(GFXPDEV* pdev);
int doc_SendPage(GFXPDEV* pdev);
int doc_EndDocument(GFXPDEV* pdev);
int doc_AbortDocument(GFXPDEV* pdev);
void doc_ResetState(GFXPDEV* pdev);
// What a document that was never ended left behind: the objects its start
// made and the raster library it bound, so that a new StartDoc leaks none
// of them.  The records the escapes keep for the next document stay.
void doc_DropUnendedDocument(GFXPDEV* pdev);
int doc_NoteReset(GFXPDEV* oldPdev, GFXPDEV* newPdev);
// Nonzero while the current page draws nothing: the document has failed
// or was aborted, or the fax job only sends and prints no page.
int doc_DrawingSuppressed(GFXPDEV* pdev);

// ---- page modes and the page's colour ---------------------------------------
int doc_SetPageMode(GFXPDEV* pdev, int32_t a, int32_t b);
int doc_InPageMode(GFXPDEV* pdev);
int doc_PageModeUnclipped(GFXPDEV* pdev);
int32_t doc_PageModeScreen(GFXPDEV* pdev);
int doc_SetPageColourState(GFXPDEV* pdev, int32_t value);
int doc_PageColourKnown(GFXPDEV* pdev);
int doc_UndecidedWithoutAutoColour(GFXPDEV* pdev);
int doc_MarkPageColour(GFXPDEV* pdev);

// ---- stored pages -------------------------------------------------------------
int doc_BeginStore(GFXPDEV* pdev, uint16_t firstPage, uint16_t entries);
int doc_BeginStoredPage(GFXPDEV* pdev, uint32_t kind, uint32_t value, int32_t censusMode, uint32_t censusLimit,
                        int32_t layoutFlag);
int doc_EndStoredPage(GFXPDEV* pdev, uint16_t page);
int doc_EndStore(GFXPDEV* pdev);

// ---- fax destinations -------------------------------------------------------------
int doc_GetDestination(GFXPDEV* pdev, uint32_t n, uint8_t* record);
int doc_BuildDestinations(GFXPDEV* pdev, uint32_t size, const void* list);
int doc_FreeDestinations(GFXPDEV* pdev);
int doc_FreeDestinationList(GFXPDEV* pdev);
// The send options and cover options of the fax cover page from the device
// mode: 0, or -1 without a record.
int doc_ReadSendOptions(GFXPDEV* pdev, SYS_SEND_OPTIONS* record);
int doc_ReadCoverOptions(GFXPDEV* pdev, SYS_COVER_OPTIONS* record);
// The file of destinations a fax job names (DDMID 375) is deleted by the
// rule of SYSI_DeleteDriverTempFile (the user's own "QZF" temporary file in
// the private folder): 0 when deleted or gone, -1 when it was left.
int doc_DeleteDestinationFile(GFXPDEV* pdev);

// ---- base paper -------------------------------------------------------------------
// The model's A4 paper record (key 9) as a paper record of the fax cover:
// its size, its third extent as the printable area, centred, and its
// margins.  With paperWord given, it receives the record's paper word and
// pair is set to 0, 0.  0, or -1 without the record or its margins.
int doc_ReadBasePaper(GFXPDEV* pdev, PAPERREC* out, uint8_t* paperWord, uint16_t* pair);
