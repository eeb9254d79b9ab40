// The fax cover page's text block: the cover texts laid out for the page
// (gfx/fxc) drawn with one of the model's two cover fonts, as ready-made
// commands that go into the job raw.  The block opens with reset clip, draw
// mode 2, raster operation kind 1 code 13 and solid black; each text then
// gets its font (when the font kind changes), its font matrix (when the
// size changes) and the text with one advance per character.
//
// Texts are written in the ANSI code page.  A text the code page cannot
// hold is left out (never written with substitutes), in the size and in
// the block alike; a character the font gives no width fails the block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/fnt/FNT_Metrics.h"
#include "gfx/fxc/SYS_CoverText.h"

struct GFXPDEV;

// A text of more ANSI bytes than this is not written.
constexpr size_t kMrkTextBytes = 258;
// The two cover fonts: kind 2 takes the second, any other kind the first.
constexpr uint16_t kMrkSecondFontKind = 2;

// One cover font: the identifier its text commands name and the widths of
// its font metrics record (a copy owned here).
struct MRK_COVERFONT {
  int32_t loaded;   // 0: not read
  uint16_t fontId;  // the record's identifier with bit 1 set
  uint8_t* record;  // GlobalAlloc copy of the record's metrics data
  uint32_t recordSize;
  FNT_WIDTHREADER widths;
};

// Which of the two fonts (0 or 1) a font kind selects.
inline int mrk_FontSlot(uint16_t fontKind) { return fontKind == kMrkSecondFontKind ? 1 : 0; }

// Sets font up over a copy of a metrics record's data; the identifier is
// the record's own.  0, or -1 when the data are no usable font metrics or
// memory runs out (font then not loaded).
int mrk_SetCoverFont(MRK_COVERFONT* font, uint16_t recordId, const uint8_t* data, uint32_t size);
// Reads cover font slot (0 or 1) of the PDEV's model: the slot's record
// key from section 27, then the model's font records from the first until
// the one of that key.  0, or -1 when the key, the record or its metrics
// are missing.
int mrk_LoadCoverFont(GFXPDEV* pdev, int slot, MRK_COVERFONT* font);
void mrk_FreeCoverFont(MRK_COVERFONT* font);

// The bytes the block of count items needs (the prefix counted, one
// advance counted per text byte, so at least what the block takes), or -1
// for missing items.  At most kSysMarkTextMax items are read.
int32_t mrk_TextBlockSize(const SYS_MARK_TEXT* items, uint32_t count);
// Which font slots the items that will be written use.
void mrk_TextBlockFonts(const SYS_MARK_TEXT* items, uint32_t count, bool used[2]);
// Writes the block into out (room bytes) with the two fonts at the device
// resolutions (dots per inch): the bytes written, or -1 when an argument is
// missing, a font an item needs is not loaded, a character has no width or
// the room is too small.
int32_t mrk_WriteTextBlock(const MRK_COVERFONT fonts[2], int32_t resolutionX, int32_t resolutionY,
                           const SYS_MARK_TEXT* items, uint32_t count, uint8_t* out, size_t room);

// The size of the block of the cover page's texts, laid out from the
// destination record and the two option records (at least the prefix), or
// -1 when the texts cannot be laid out.
int32_t mrk_MarkTextSize(const uint8_t* destination, const SYS_COVER_OPTIONS* cover, const SYS_SEND_OPTIONS* send);
// Builds that block for the PDEV's model and resolutions (DDMIDs 20 and
// 21) into out, which has room bytes: the bytes written, which may be fewer
// than mrk_MarkTextSize said, or -1.  paper (the cover's paper record) must
// be given; it is not read.
int32_t mrk_BuildMarkTexts(const uint8_t* destination, const SYS_COVER_OPTIONS* cover, const SYS_SEND_OPTIONS* send,
                           GFXPDEV* pdev, const void* paper, uint8_t* out, size_t room);
