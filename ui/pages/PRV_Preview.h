// The stamp preview's BMP files: a bitmap stamp's file read into one
// global block (a 40-byte header, the masks of a bit-field image, the
// colour table and the pixel rows) that the picture check accepts, and
// the header arithmetic its users share.  Reading failures are shown to
// the user once per path.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "platform/window/Window.h"
#include "ui/CTX_Sheet.h"

// Resource strings of the reading failures: the file cannot be opened or
// is no BMP file, the file is a BMP file that cannot be used, the caption.
constexpr int32_t kPrvStrCannotOpen = 9364, kPrvStrCannotRead = 9363, kPrvStrCaption = 9365;

// Limits of a stamp file: a side of more pixels, or a block of more bytes,
// is refused before anything is allocated for it.
constexpr int32_t kPrvMaxSide = 16384;
constexpr uint64_t kPrvMaxBlock = uint64_t{64} << 20;

// The file as a GlobalAlloc'ed packed DIB (the caller frees it), or null
// after the message, shown in a warning box owned by window when this path
// is not the last one reported.  Only regular files are read; pixel rows
// the file does not hold stay zero.
void* PRV_ReadBmpFile(const char16_t* path, HWND window);

// The source rectangle of a DIB of PRV_ReadBmpFile (any GlobalAlloc'ed
// packed DIB) stretched over the destination; a null DIB fills the
// destination by the same raster operation.  A DIB whose rows its block
// does not hold is not drawn: 0, as for a failed drawing; else 1.
int PRV_DrawDib(HDC dc, const RECT& destination, const void* dib, const RECT& source, DWORD rop);
// The source rectangle of the DIB as tiles of w x h, columns x lines of
// them from the context's corner, over at most the preview's paper: the
// picture is drawn once, not once a tile.  1, or 0 when a drawing fails.
int PRV_DrawTiles(HDC dc, const void* dib, const RECT& source, int w, int h, int columns, int lines);

// The DIB's header with its image size filled in when it is 0 (not for a
// 12-byte header); 1, or 0 for a null DIB.
int PRV_DibHeader(const void* dib, BITMAPINFOHEADER* out);
// 12 for a 40-byte header of a bit-field image, else 0.
uint32_t PRV_DibMaskBytes(const BITMAPINFOHEADER& header);
// The colour-used field, else 2, 16 or 256 at 1, 4 or 8 bits, else 0; a
// 12-byte header (given in the 40-byte record's first words) by its bits.
uint32_t PRV_DibColourCount(const BITMAPINFOHEADER& header);
// Bytes from the header's end to the pixel rows: masks and colour table
// (3-byte entries after a 12-byte header).
uint32_t PRV_DibBitsOffset(const BITMAPINFOHEADER& header);

// Whether the preview draws in grey: set by the preview's palette, read by
// the next file read, which turns its colours grey too.
void PRV_SetGreyPreview(bool grey);
bool PRV_GreyPreview();
// The grey of a colour: ((R + B) x 85 + G x 86) >> 8.
uint8_t PRV_Grey(uint8_t red, uint8_t green, uint8_t blue);
// A 16- or 32-bit pixel whose three mask fields all become the mean of the
// fields, each taken in its mask's range.
uint32_t PRV_GreyMaskedPixel(uint32_t pixel, const uint32_t masks[3]);

// ---- the preview sheet -------------------------------------------------------------
// The picture controls that show the stamp on a sheet of paper: page 17's
// two and dialog 526's.
constexpr int32_t kPrvPageControl = 1451, kPrvPageControl2 = 1453, kPrvBitmapControl = 1470;
// The paper bitmaps (portrait, landscape) and the paper area inside them.
constexpr int32_t kPrvPaperPortrait = 530, kPrvPaperLandscape = 529;
constexpr int kPrvPaperShort = 106, kPrvPaperLong = 151;

// The 16 preview colours: the seven fixed stamp colours, the stamp's own
// (setting 301), then the light form of each; every entry grey when
// grey is set.
constexpr uint32_t kPrvPaletteEntries = 16;
void PRV_StampColours(COLORREF stampColour, bool grey, COLORREF out[kPrvPaletteEntries]);
// The palette of those colours (version 0x300, PC_NOCOLLAPSE) for the
// working settings of a dialog; it sets the grey flag the next file read
// follows.  0 when a setting cannot be read or without memory.
HPALETTE PRV_CreateStampPalette(HWND dialog, COLORREF out[kPrvPaletteEntries]);
// The palette of any such entries (version 0x300, PC_NOCOLLAPSE); 0
// without memory.
HPALETTE PRV_CreatePalette(const COLORREF colours[kPrvPaletteEntries]);

// The preview's window procedure, installed on the three controls.
LRESULT PRV_PreviewWndProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
// The group entry of groups 17, 18, 19, 50 and 51 that installs it and
// redraws the previews; always 0.
int PG_G17Group1451(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
