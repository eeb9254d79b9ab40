// The document events of a printer context: the engine calls
// DrvDocumentEvent around every context an application makes for a
// printer of this driver, and the interface hands the job's settings to the
// rendering driver through its escapes, asks what the job needs asked and
// starts the model's job tool.  One state record per context lives in a
// process-wide list under the settings model's lock 2.
#pragma once

#include <cstdint>

#include "gfx/esc/ESC_Records.h"
#include "platform/dynload/DynLoad.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiPrinter.h"
#include "platform/store/Printers.h"
#include "settings/value/DMA_Value.h"

struct DDD_MODEL;
struct USR_MARGIN_TABLE;

// Event codes.
constexpr int kDocCreateDcPre = 1, kDocCreateDcPost = 2, kDocResetDcPre = 3, kDocResetDcPost = 4;
constexpr int kDocStartDocPre = 5, kDocStartPage = 6, kDocEndPage = 7, kDocEndDocPre = 8;
constexpr int kDocDeleteDc = 10, kDocStartDocPost = 13;


constexpr uint32_t kDocNameChars = 261;
constexpr uint32_t kDocTempPathChars = 260;
// The identity array: a 16-bit count, then the identities.
constexpr uint32_t kDocIdentityHead = 2;
// Job counts beyond this are refused: the identity array counts in 16 bits.
constexpr uint32_t kDocMaxIdentities = 65535;

struct DOCEVENTSTATE {
  HANDLE printer;
  DOCEVENTSTATE* next;
  uint32_t inDocument;
  uint32_t jobMode;
  uint32_t inDocumentAnswer;
  uint32_t warned;
  DRV_DEVMODE devmode;
  DRV_PRINTER_SETTINGS settings;
  DDD_MODEL* model;
  char16_t documentName[kDocNameChars];
  ESC_OVERLAY overlay;
  uint8_t* markTable;  // owned; sent at its recorded size
  uint32_t markTableSize;
  uint8_t* identities;  // owned
  uint32_t faxListSize;
  void* faxList;  // owned
  char16_t tempPath[kDocTempPathChars];
  uint8_t triple[kEscTripleBytes];  // as the rendering driver gave it
  ESC_IDENTITYBLOCK identityBlock;
  ESC_PAIR watermarkPair;  // availability, outputs
  uint32_t blobASize;
  void* blobA;
  uint32_t blobBSize;
  void* blobB;
  uint32_t blobCSize;
  void* blobC;
  HMODULE self;
  // The printer's paper margins, read once at STARTDOCPRE for the
  // document's pages; owned.
  USR_MARGIN_TABLE* marginTable;
};

extern "C" __attribute__((visibility("default"))) int DrvDocumentEvent(HANDLE printer, HDC dc, int event,
                                                                       ULONG inSize, void* in, ULONG outSize,
                                                                       void* out);

DOCEVENTSTATE* DOC_FindState(HANDLE printer);
void DOC_ResetJobData(DOCEVENTSTATE* state);
void DOC_FreeJobData(DOCEVENTSTATE* state);

int DOC_CreateDcPre(HANDLE printer, void* in, void* out);
int DOC_ResetDcPre(HANDLE printer, DEVMODEW* devmode, void* out);
int DOC_StartDocPre(HANDLE printer, HDC dc, void* in);
int DOC_SendJobSettings(HANDLE printer, HDC dc);
int DOC_StartPage(HANDLE printer, HDC dc);
int DOC_EndPage(HDC dc, int atEndOfDocument);
int DOC_DeleteDc(HANDLE printer);
int DOC_CheckSharedPrinter(HANDLE printer, HDC dc);
int DOC_CheckRequiredText(HANDLE printer, HDC dc);
int DOC_BuildJobIdentities(HANDLE printer);
int DOC_BuildJobAttrTable(HANDLE printer, HDC dc);
int DOC_StartJobTool(HANDLE printer, HDC dc, uint32_t jobId);
// The four margins of a paper option, in the order the print area sends
// them; each 46 where nothing better is known.  0, or -1 without a state
// or a model record.
int DOC_GetPaperMargins(HANDLE printer, uint16_t paperOption, int fromStore, uint16_t margins[4]);
