// The device fonts a PDEV offers: one block per font, made from its font
// metrics record, holding the extended text metrics, a width reader over
// the record, the widths of the 256 single-byte codes, the engine's
// IFIMETRICS with its names and simulations, the kerning table and a copy
// of the record itself.
#pragma once

#include <cstdint>

#include "gfx/fnt/FNT_Metrics.h"
#include "gfx/pdev/PDEV_Heap.h"
#include "platform/gdi/GdiEngine.h"

constexpr uint32_t kDevFontVersion = 0x10000;
constexpr int16_t kFntUnitsPerEm = 1000;
// Names are cut to this many wide characters.
constexpr uint32_t kFntNameChars = 32;

// The fixed part; the IFIMETRICS, the kerning table and the record copy
// follow it in the same block at the positions of the layout words.
struct DEVFONT {
  uint32_t version;
  uint32_t totalSize;
  uint32_t ifiAt;
  uint32_t kernCount;
  uint32_t kernAt;  // 0: no kerning table
  uint32_t recordSize;
  uint32_t recordAt;
  EXTTEXTMETRIC etm;
  uint32_t readerValid;
  FNT_WIDTHREADER reader;  // over the record copy
  uint16_t widths[256];
};

IFIMETRICS* fnt_FontIfi(DEVFONT* font);
// The kerning pairs ending in a zero entry; null when the font has none.
FD_KERNINGPAIR* fnt_FontKernPairs(DEVFONT* font);
const uint8_t* fnt_FontRecord(const DEVFONT* font);

// A device font from a font metrics record, in one block of the PDEV's
// heap; null when the record is refused (fnt_ReadRecordInfo), memory is
// short, or the parts do not add up to the block's size.
DEVFONT* fnt_BuildDeviceFont(PDEV_HEAP* heap, const uint8_t* data, uint32_t size);

// The width of a code for the queries: the record's width, or the average
// width when it gives none.
int32_t fnt_GlyphWidth(DEVFONT* font, uint16_t code);
