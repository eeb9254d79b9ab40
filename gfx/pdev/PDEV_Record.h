// The rendering driver's device context: the signature at both ends that
// every call checks, the document's device mode and the printer-settings
// block, the settings model of the printer, the resolved papers, the
// engine's handles, and the per-document records of the document, escape,
// imposition and drawing code.  Lengths are in units of 1/18432 inch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "gfx/esc/ESC_Records.h"
#include "gfx/job/JOB_Settings.h"
#include "gfx/pdev/PDEV_Heap.h"
#include "platform/gdi/GdiEngine.h"
#include "settings/ddd/DDD_Record.h"
#include "settings/value/DMA_Value.h"

struct DDD_MODEL;
struct CMDCTX;
struct PRIVESC;
struct DRAWSTATE;
struct CMXSTATE;
struct DEVFONT;
struct FNT_NAMEENTRY;

// 'NMBD' with 'N' in the most significant byte.
constexpr uint32_t kPdevSignature = (uint32_t{'N'} << 24) | (uint32_t{'M'} << 16) | (uint32_t{'B'} << 8) | 'D';

// Driver state flags.
constexpr uint32_t kPdevDocumentOpen = 0x4;
constexpr uint32_t kPdevDocumentError = 0x8;
constexpr uint32_t kPdevCarriedFlag = 0x4000;  // a page was started in the document
constexpr uint32_t kPdevPageOpen = 0x8000;     // between StartPage and SendPage
constexpr uint32_t kPdevContinued = 0x100000;

constexpr size_t kPaperFormNameChars = 32;

// One resolved paper: the printable rectangle measured from the physical
// paper's top-left corner and the paper itself.
struct PAPERGEOM {
  char16_t formName[kPaperFormNameChars];
  uint32_t formData[8];  // further form data of the model record
  int32_t left, top, right, bottom;
  int32_t width, height;
  uint32_t landscape;   // the rectangle has been turned
  uint32_t substitute;  // chosen in place of the requested paper
  DDD_RECORD* record;   // the model's paper record, owned here
};


// A paper as the imposition keeps it, in tenths of a millimetre: the
// printable area centred on the paper, its margins, and whether the tray
// can feed it.
struct PAPERREC {
  uint16_t paperCode;
  uint16_t width, length;
  uint16_t printWidth, printLength;
  uint16_t printLeft, printTop;
  uint16_t reserved[2];
  uint16_t marginLeft, marginRight, marginTop, marginBottom;
  uint16_t pad;
  int32_t fits;
};
static_assert(sizeof(PAPERREC) == 32, "paper record");

// The job's imposition record, cleared at StartDoc and filled when the
// first page opens.  Its leading fields have the layout of a PAPERREC so
// that the job's paper can be read as one.  The print-area words are set by
// the print-area escape and replace the margins with userMargins.
struct PAGELAYOUT {
  uint16_t paperCode;
  uint16_t paperWidth, paperLength;
  uint16_t printWidth, printLength;
  uint16_t printLeft, printTop;
  uint16_t reserved[2];
  uint16_t marginLeft, marginRight, marginTop, marginBottom;
  uint16_t pad;
  int32_t paperFits;
  int32_t landscape;
  PAPERREC paper;
  PAPERREC previousPaper;
  int32_t rotate180;
  int32_t binding;  // 0 one-sided, 1 short edge, 2 long edge
  int32_t gutterSide;
  uint16_t gutterFront, gutterBack;
  int32_t zoomOn;
  uint16_t zoomPercent;
  int32_t reduceToFit;
  uint16_t tray;
  int32_t cellOrder;
  int32_t pagesPerSheet;
  int32_t oddLayout;
  uint16_t cellColumns, cellRows;
  int32_t pageLandscape;
  int32_t cellsRotated;
  uint16_t resolutionX, resolutionY;
  int32_t bookletGutterOn;
  int32_t bookletGutterFlag;
  uint16_t bookletGutter;
  int32_t bookletBinding;
  uint16_t posterColumns, posterRows;
  int32_t cellAlignment;
  int32_t shiftOn;
  int16_t shiftX, shiftY;
  int32_t printArea[5];
};
static_assert(offsetof(PAGELAYOUT, paperFits) == offsetof(PAPERREC, fits), "layout starts as a paper record");

// Document state: bits 0x1 and 0x2 of the state word mean a sheet is open.
constexpr uint32_t kDocSheetOpen = 0x3;
struct DOCSTATE {
  uint32_t state;
  uint32_t storedPage;
  uint32_t pageColor;      // colour state of the current page
  uint32_t colorAnalysis;  // the page's colour-analysis word
  uint32_t colorCensus[4];
  uint8_t pageData[76];
  uint32_t pageCount, sheetCount, copyCount;
  uint32_t firstStoredPage;
  uint32_t storedPageCount;
  uint32_t pageModeA, pageModeB;
  uint8_t pageRecord[32];
};

struct PDEV_FAX {
  void* destinations;
  uint32_t faxJob;  // device class 2, or set by the job-option escape
  int32_t faxSendOnly;
  int32_t faxCoverSheet;
  int32_t faxCoverKind;
  int32_t faxDestinationCount;
  int32_t faxSeparateJobs;
  int32_t faxOption1800;
  // The first page's paper, kept when the document starts for the cover
  // pages of a fax job sent as one job per destination, whose later pages
  // may have other papers: the page's paper record and its size.
  PAPERREC coverPaper;
  float coverPaperWidth, coverPaperLength;  // millimetres
  int32_t coverPaperKept;
};

// The clip last sent to the raster library, so that a run of drawing calls
// under one clip sends it once (gfx/drw/DRW_Clip.h).
struct PDEVCLIP {
  int32_t state;       // 0 none, 1 a rectangle, 2 a clip path, 3 not known (page start)
  RECTL rect;          // the rectangle of state 1, device pixels
  void* path;          // the flattened clip path of state 2, on the PDEV heap
  uint32_t pathSize;   // its bytes
  uint32_t pathCount;  // its records
};

// The sheet state of the output sequencing, cleared when the first page of
// the job opens and kept to the end of the document: where the current
// page lies on its sheet, what has been counted, and the passes of the
// replay at the end of the document.  The page counters of the page store
// (firstStoredPage, storedPageCount) and the sheet count are the document
// state's.
constexpr int32_t kSeqPassFirst = 1;
constexpr int32_t kSeqPassSecond = 2;
constexpr int32_t kSeqPassCounting = 4;
struct SEQSTATE {
  uint16_t sideCount;         // sheet sides completed (an N-up side once)
  uint16_t logicalPageCount;  // pages the application has drawn
  uint16_t cellSlot;          // the page's cell on its side
  uint16_t sideIndex;         // 0 front, 1 back; a new sheet when it reaches the job's sides
  uint16_t firstPassPages;    // pages of the first pass of manual two-sided printing
  uint8_t paperChanged;       // bit 0: the paper changed in a manually two-sided job
  int32_t passFlags;          // kSeqPass*, only while the end of the document replays or counts
  PAPERREC passPaper;         // the first page's paper of a manually two-sided pass
  int32_t passPaperKept;
  int32_t pageTray;           // the current page's tray, for the job-information block
  int32_t insertsDone;        // a page insert or separator went out in this document
  uint16_t firstTray;         // the tray of the job's first page
  int32_t coverMode;          // the cover still comes from the insert tray
  int32_t bindingCode;        // the sheet direction code of the current page
  uint32_t pageKind;          // the stored-page kind the current page was opened with, 0 direct
  int32_t finishing;          // the sheet is being finished (no page may start)
};

// The colour census of a page: the distinct colours its images and fills
// use, up to the limit the stored page names (gfx/doc/DOC_Census.h).
constexpr uint32_t kPgcSlots = 16;
struct PGCCENSUS {
  int32_t active;  // still collecting
  uint32_t count;
  uint32_t limit;
  int32_t mode;  // 1 black ignored, 2 greys counted as black
  uint32_t colours[kPgcSlots];
};

// The document lifecycle's words beside the document state: the census,
// the job identifier, the stored page being recorded and whether a step
// of the document failed.
struct DOCLIFE {
  HANDLE printer;  // the document's output handle
  PGCCENSUS census;
  uint32_t jobId[2];
  uint32_t storedValue;
  int32_t storedLayoutFlag;
  // A step of the document failed (also when it was not aborted).
  int32_t failed;
};

constexpr size_t kDocumentNameChars = 261;
constexpr size_t kOutputNameChars = 260;

struct GFXPDEV {
  uint32_t signature;
  DRV_DEVMODE devmode;
  DRV_PRINTER_SETTINGS* settings;
  PDEV_HEAP* heap;
  HANDLE printer;
  int32_t logicalResolution;
  int32_t copyCount;
  HDEV engineDevice;
  HSURF surface;
  HPALETTE_ENG palette;
  uint32_t stateFlags;
  PAPERGEOM requested;
  PAPERGEOM output;
  DDD_MODEL* model;
  DDD_FILE* mainDataFile;
  DDD_FILE* linkedDataFile;
  char16_t* fontSubTable;
  // Device fonts from the PDEV heap: the offered ones (iFace n is entry
  // n - 1), and a name entry for every font record of the model.
  uint32_t deviceFontCount;
  struct DEVFONT** deviceFonts;
  uint32_t fontRecordCount;
  struct FNT_NAMEENTRY* fontNames;
  struct CMDCTX* command;
  JOBSETTINGS job;
  char16_t documentName[kDocumentNameChars];
  char16_t outputFileName[kOutputNameChars];
  PAGELAYOUT layout;
  DOCSTATE doc;
  SEQSTATE seq;
  DOCLIFE life;
  DEVMODE_TRAILER trailer;
  void* overlay;
  PDEV_FAX fax;
  uint32_t cancelled;
  struct PRIVESC* privateEscapes;
  // Per-document objects.
  void* jobInfo;
  struct DRAWSTATE* drawState;
  PDEVCLIP clip;
  struct CMXSTATE* colorState;
  void* greyCell;
  void* pageStore;
  void* tempFiles;
  void* imageLists;
  uint32_t spoolJobId;
  // The document monitor's session of the job's registration, held from
  // the built header until the document ends (job_ReleaseJobIdentity).
  void* jobIdentity;
  void* watermarkJob;
  void* markTable;
  DRV_DEVMODE savedPageDevmode;
  uint8_t identity[kEscIdentityBytes];
  uint32_t blobASize;
  void* blobA;
  uint32_t blobBSize;
  void* blobB;
  uint32_t blobCSize;
  void* blobC;
  // The watermark pair the interface driver sets.
  uint32_t escapePair[2];
  // Device resolution of the job (dots per inch).
  int32_t xResolution, yResolution;
  uint32_t signatureEnd;
};

// True when the pointer is not null and both signature words are there.
bool pdev_IsValid(const GFXPDEV* pdev);
// Writes both signature words.
void pdev_Sign(GFXPDEV* pdev);

// The PDEV's settings through the value-access binding; 0 (null for the
// pointer) when the read fails.
int16_t pdev_GetSettingShort(GFXPDEV* pdev, DDMID id);
int32_t pdev_GetSettingLong(GFXPDEV* pdev, DDMID id);
void* pdev_GetSettingPtr(GFXPDEV* pdev, DDMID id);
// A text setting, read no further than its field; empty when the read
// fails or the setting is no text.
std::u16string pdev_GetSettingText(GFXPDEV* pdev, DDMID id);
// Writes a signed 16-bit setting into the PDEV's device mode; the
// binding's code (16 without a PDEV).
uint16_t pdev_SetSettingShort(GFXPDEV* pdev, DDMID id, int16_t value);

// The engine's halftone pattern-size code for a resolution (dots per
// inch), limited to limit; with flag the next smaller pattern.
uint32_t pdev_HalftonePatternSize(uint32_t resolution, uint32_t limit, int flag);
