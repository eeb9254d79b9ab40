// The interface driver's escapes of a document: the device mode and the
// printer-settings block, the overlay texts, the document name, the fax
// destinations, the header table, the blobs and identity block, the
// freeze around the interface's settings, the page modes and origin, the
// sheet position of stamps, and the records they leave in the device
// context until it goes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/esc/ESC_Records.h"
#include "gfx/pdev/PDEV_Record.h"

// Bits of the device context's job flag word.
constexpr uint32_t kEscFrozen = 0x10;
constexpr uint32_t kEscThawed = 0x1;
// Bits of the document's state word: started, a sheet open, a page
// started, its content open.
constexpr uint32_t kEscDocStarted = 0x1, kEscDocSheet = 0x2, kEscDocPageStarted = 0x4, kEscDocContentOpen = 0x8;
constexpr uint32_t kEscDocPageReady = kEscDocStarted | kEscDocSheet | kEscDocPageStarted;

// The overlay texts, each part in a block of its own made on first use.
struct ESCOVERLAY {
  uint8_t* partA;  // user name
  uint8_t* partB;  // user and computer
  uint8_t* partC;  // document name and its final word
  void* reserved;
  uint8_t* partD;  // date and its final word
  uint8_t* partE;  // time
};

// The interface's header table as received, and where its parts begin.
struct ESCMARKTABLE {
  uint8_t* bytes;
  size_t size;
  const uint8_t* entries;
  const uint8_t* arrayA;
  const uint8_t* arrayB;
};

// A blob replaced by n bytes (reusing its block when reuse and the size is
// unchanged); 0, or -1 without memory (the blob then empty).  size may be
// null for a blob that keeps none.
int esc_ReplaceBlob(void** block, uint32_t* size, const uint8_t* bytes, uint32_t n, bool reuse);
void esc_ClearBlob(void** block, uint32_t* size);

// Everything the escapes keep in the device context, freed when it goes.
void esc_FreeRecords(GFXPDEV* pdev);
void esc_FreeOverlay(GFXPDEV* pdev);
// The header table of a document, freed when the document ends.
void esc_FreeHeaderTable(GFXPDEV* pdev);

// The device mode's and the printer-settings block's texts cut to their
// fields, so that no reader runs past a field the sender filled to its end.
void esc_BoundTexts(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings);

// The escapes: 1, 0 or -1 as each says.
int32_t esc_SetCopyCount(GFXPDEV* pdev, const ESCCALL& call);
int32_t esc_QuerySheetPosition(GFXPDEV* pdev, const ESCCALL& call);
int32_t esc_PageModeA(GFXPDEV* pdev, const ESCCALL& call);
int32_t esc_PageModeB(GFXPDEV* pdev, const ESCCALL& call);
int32_t esc_SetPageOrigin(GFXPDEV* pdev, const ESCCALL& call);
int32_t esc_GetOverlayInfo(GFXPDEV* pdev, const ESCCALL& call);
int32_t esc_SetOverlayInfo(GFXPDEV* pdev, const ESCCALL& call);
int32_t esc_SetPrintArea(GFXPDEV* pdev, const ESCCALL& call);
int32_t esc_FreezeSettings(GFXPDEV* pdev, const ESCCALL& call);
int32_t esc_SetDocumentName(GFXPDEV* pdev, const ESCCALL& call);
int32_t esc_SetJobOption(GFXPDEV* pdev, const ESCCALL& call);
int32_t esc_SetMarkTable(GFXPDEV* pdev, const ESCCALL& call);
int32_t esc_QueryInDocument(GFXPDEV* pdev, const ESCCALL& call);
int32_t esc_SetBlobA(GFXPDEV* pdev, const ESCCALL& call);
int32_t esc_SetBlobB(GFXPDEV* pdev, const ESCCALL& call);
int32_t esc_SetBlobC(GFXPDEV* pdev, const ESCCALL& call);
int32_t esc_GetBlobB(GFXPDEV* pdev, const ESCCALL& call);
int32_t esc_SetDeviceState(GFXPDEV* pdev, const ESCCALL& call);
