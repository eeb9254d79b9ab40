// The picture controls of the pages: pictures built as tables of device
// bitmaps placed inside a STATIC control and drawn in order, opaque or
// keyed on magenta, over the button face, the pattern bitmap 374 or the
// background captured under the control; resource bitmaps and the data
// file's pictures checked before they are drawn, 256-colour images with one
// palette per picture; the kind-14 handler and the subclass procedures of
// the controls, the fixed controls' group callback and the state icons.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "platform/resmod/ResModule.h"
#include "ui/CTL_Shared.h"
#include "ui/CTX_Sheet.h"

// Result codes of the picture routines.
constexpr int kPicOk = 0, kPicNoArgument = 1, kPicNoMemory = 2, kPicNoSetting = 3, kPicModelError = 4,
              kPicMissing = 5, kPicFailed = 6;

// A setting of the dialog's working settings: its number, and for texts
// the text inside the settings (number 0); false when it cannot be read.
bool PIC_WorkingValue(HWND dialog, DDMID id, uint32_t* number, const char16_t** text = nullptr,
                      uint16_t* type = nullptr);

// ---- bitmap table ----------------------------------------------------------------
// One bitmap (owned by the table) at its offset inside the control; an
// entry without a bitmap ends the table.
struct BITMAPENTRY {
  HBITMAP bitmap;
  int32_t x;
  int32_t y;
};
constexpr uint32_t kPicSingleEntries = 2, kPicFirstEntries = 10, kPicGrowEntries = 5;
// A zeroed table with room for entries (GlobalAlloc), null without memory.
BITMAPENTRY* PIC_NewBitmapTable(uint32_t entries);
// Appends a bitmap, growing the table by 5 entries when it is full; the
// table takes the bitmap only on success (kPicNoMemory leaves it the
// caller's).
int PIC_AppendLayer(BITMAPENTRY** table, HBITMAP bitmap, int32_t x, int32_t y);
// A two-entry table of one bitmap at 0, 0 in *table; without memory the
// bitmap is deleted and 2 answered.
int PIC_SingleBitmapTable(HBITMAP bitmap, void** table);
// Deletes every bitmap up to the end mark and the block: 1 for null, else 0.
int PIC_FreeBitmapTable(BITMAPENTRY* table);

// ---- the DIB check ---------------------------------------------------------------
// What a checked packed DIB holds.
struct PICDIB {
  BITMAPINFOHEADER header;
  uint32_t colours;      // colour-table entries
  size_t pixelOffset;    // from the header's start: header, masks, colour table
  const uint8_t* pixels;
  size_t rows;
  uint32_t stride;
};
// A packed DIB of size bytes: header size 40, bit count 1, 4, 8, 16, 24 or
// 32, at most 2^bits colours, BI_BITFIELDS (16 and 32 bits) with its masks
// and every padded row inside the block.  False refuses the picture.
bool PIC_CheckDib(const void* dib, size_t size, PICDIB* out);
// A palette (version 0x300) of the checked colour table, 0 without colours.
HPALETTE PIC_PaletteFromDib(const PICDIB& dib);

// ---- making bitmaps --------------------------------------------------------------
// A resource bitmap as a device bitmap: 256-colour images through the
// palette (made in the slot when it is empty), others as loaded.  0, 5
// (missing), 2 (no palette), 6 (refused or not made).
int PIC_LoadResBitmap(const RSM_Module* instance, HWND window, int32_t bitmapId, HPALETTE* palette, HBITMAP* out);
// A device bitmap of a checked 256-colour DIB through the palette.
HBITMAP PIC_DibToDeviceBitmap(HWND window, HPALETTE palette, const PICDIB& dib);
// A bitmap of a data-file picture (a GlobalAlloc'ed packed DIB, checked
// against its block's size); every argument is required.  0, 2 or 6.
int PIC_BitmapFromDib(HWND window, HDC dc, const void* dib, HPALETTE* palette, HBITMAP* out);
// The horizontally mirrored copy of a bitmap (the caller deletes both).
HBITMAP PIC_MirrorBitmap(HBITMAP bitmap);
// A one-entry table of a resource bitmap: the providers' and descriptors'
// loader.  The out table is a BITMAPENTRY* block (PIC_FreeBitmapTable);
// a palette already in the slot is used, one made is the caller's.
int PIC_LoadCtlBitmap(const RSM_Module* instance, HWND dialog, int32_t controlId, int32_t bitmapId, void** table,
                      HPALETTE* palette);

// ---- drawing ---------------------------------------------------------------------
// Background modes of a descriptor and of the fixed controls.
constexpr uint32_t kPicNoFill = 0, kPicCaptured = 1, kPicButtonFace = 2, kPicPattern = 3;
constexpr int32_t kPicPatternBitmap = 374;
// The magenta key of keyed drawing.
constexpr COLORREF kPicKey = RGB(255, 0, 255);
int PIC_FillBackground(const RSM_Module* instance, HWND control, HDC dc, const RECT& rect, uint32_t background);
// One entry keyed into the target: the image where it is not magenta.
int PIC_DrawEntry(HDC target, const BITMAPENTRY& entry);
// The table into the target over rect: 0, or 6 when the palette, the fill,
// an entry or the copy failed.
int PIC_DrawTable(const RSM_Module* instance, HWND control, HDC target, const RECT& rect, const BITMAPENTRY* table,
                  HPALETTE palette, int keyed, int fill, uint32_t background);
int PIC_DrawTableInWindow(const RSM_Module* instance, HWND control, const BITMAPENTRY* table, HPALETTE palette,
                          int keyed, int fill, uint32_t background);

// ---- captured backgrounds ----------------------------------------------------------
// From Vista on, and only when the control has no capture yet: its client
// area as it stands, kept in the session with the two flags.
int PIC_CaptureBackground(HWND control, uint32_t pending, uint32_t erased);
// The capture renewed on erase; with the erased test the new capture is
// pending when an old one was there and had not been erased.  1.
int PIC_RecaptureBackground(HWND control, int erasedTest);
// Repaints a picture: a pending capture turns erased and the dialog
// repaints under the control, else the control repaints without erase.
int PIC_RedrawCtl(HWND dialog, int32_t controlId);

// ---- descriptors and subclass procedures ------------------------------------------------
// The data of a kind-14 entry, in this order.
using PICPROC = LRESULT (*)(HWND control, UINT message, WPARAM wParam, LPARAM lParam, const CTLENTRY* entry);
struct BITMAPDESC {
  CTLBITMAPPROC source;   // builds the picture, or null for one resource bitmap
  uint32_t bitmapId;      // without a source
  PICPROC proc;           // takes every message of the control, or null
  uint32_t clickCommand;  // nonzero: clickable, posted as 2532's wParam
  uint32_t keyed;         // 1 magenta-keyed, 0 opaque
  uint32_t background;    // kPicCaptured, kPicButtonFace, kPicPattern, else none
  uint32_t recapture;     // with kPicCaptured: a renewed capture may be pending
};
constexpr char16_t kPicTableProperty[] = u"TEV_BITMAPTBL";
constexpr UINT kPicClick = 2532;

int PIC_SubclassCtl(HWND control);
LRESULT PIC_FixedCtlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT PIC_BitmapStaticProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, const CTLENTRY* entry);
LRESULT PIC_SwatchProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, const CTLENTRY* entry);
int PIC_PaintDescriptor(HWND control, const CTLENTRY* entry);
int PIC_BitmapCtlProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);

// ---- sources ---------------------------------------------------------------------
int PIC_IllustrationSource(const RSM_Module* instance, HWND dialog, int32_t controlId, void** table,
                           HPALETTE* palette);
int PIC_LinkedBitmapSource(const RSM_Module* instance, HWND dialog, int32_t controlId, void** table,
                           HPALETTE* palette);
int PIC_ModelPictureSource(const RSM_Module* instance, HWND dialog, int32_t controlId, void** table,
                           HPALETTE* palette);
// The data file's picture of a model section in a one-bitmap table.
int PIC_SectionPicture(HWND dialog, int32_t controlId, uint32_t section, void** table, HPALETTE* palette);
// The picture of page 1's logo 3852: the data file's section-40 picture
// in a one-bitmap table.  0, or 6 when anything fails.
int PIC_Record40Source(const RSM_Module* instance, HWND dialog, int32_t controlId, void** table,
                       HPALETTE* palette);

// ---- group callbacks -----------------------------------------------------------------
// The icon of a state control (1199, 1205, 1508, 1531) by its settings:
// the id, or 0 when none applies (3 in *code when a setting cannot be read).
UINT PIC_StateIconId(HWND dialog, int32_t controlId, int* code);
int PIC_SetStateIcon(HWND dialog, int32_t controlId);
int PIC_G3Group1282(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PIC_G2Bitmap1186(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
