// The texts of a fax cover page: which headings, recipient, sender and
// message texts appear, where, in which size, and how long texts break
// into lines.  The cover page draws the resulting items with a device font.
//
// Texts are measured and broken in the ANSI code page in force (the width
// of a line is its byte count there), so a double-byte character counts
// twice and is never split between two lines.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/lib/GFX_Fax.h"

// The tables yield at most this many items, and the array has this room.
constexpr uint32_t kSysMarkTextMax = 40;
// An item's text, its terminator included.
constexpr size_t kSysMarkTextChars = 129;

// One text of the cover page, as the cover-text block reads it.
struct SYS_MARK_TEXT {
  uint16_t x;         // 1/254 inch
  uint16_t y;         // 1/254 inch, the text's baseline
  uint16_t size;      // 1/720 inch
  uint16_t fontKind;  // 2 selects the second cover font, anything else the first
  char16_t text[kSysMarkTextChars];
};
static_assert(sizeof(SYS_MARK_TEXT) == 266, "the cover-text block reads items of this size");
static_assert(offsetof(SYS_MARK_TEXT, text) == 8, "four 16-bit words before the text");

// The cover options of the job's device mode, field by field in the order
// the reader fills them.  A text field need not hold its terminator: it is
// read no further than its own end.
struct SYS_COVER_OPTIONS {
  uint16_t layoutVariant;       // non-zero: the second set of tables
  char16_t date[5];             // the date text
  uint16_t ownRecipient;        // 1: the recipient is named here, not by the destination list
  char16_t recipientName[29];   // the recipient with ownRecipient
  uint16_t firstSelector;       // 1 or 2 picks a text beside the recipient's name
  uint16_t secondSelector;      // 1 or 2 picks a text beside the recipient's company
  uint16_t numberPrefix;        // 1: the fax number is shown with its dial prefix
  char16_t senderName[41];
  char16_t senderText[209];
  char16_t senderFax[31];
  char16_t senderPhone[31];
};
static_assert(sizeof(SYS_COVER_OPTIONS) == 702, "eleven fields of 16-bit units");

// The send options of the job's device mode.  The dial prefixes fill their
// fields and carry no terminator when they are six characters long.
struct SYS_SEND_OPTIONS {
  uint32_t sendFlags;
  char16_t firstDialPrefix[6];   // line type 2
  uint16_t firstPrefixWord;
  char16_t secondDialPrefix[6];  // line type 1
  uint16_t secondPrefixWord;
  uint16_t prefixFlags;
};
static_assert(offsetof(SYS_SEND_OPTIONS, secondDialPrefix) == 18, "fields in their order, no gaps");

// One entry of a layout table: eleven 16-bit fields.
struct SYS_LAYOUT_ENTRY {
  uint16_t code;          // what the entry shows; kSysLayoutEnd ends a table
  uint16_t stringId;      // the resource string of a heading
  uint16_t fontKind;
  uint16_t rightAligned;  // kSysRightAligned: x is where the text ends
  uint16_t baseline;      // kSysBaselineAdjusted: y is moved up by the ascent
  uint16_t size;          // 1/720 inch
  uint16_t x, y;          // 1/254 inch
  uint16_t width;         // bytes a line may hold
  uint16_t maxLines;      // below 2: the whole text is one line
  uint16_t lineStep;      // 1/254 inch between lines
};
static_assert(sizeof(SYS_LAYOUT_ENTRY) == 22, "the tables are laid out in 22-byte entries");

constexpr uint16_t kSysLayoutEnd = 11;
constexpr uint16_t kSysRightAligned = 1;
constexpr uint16_t kSysBaselineAdjusted = 2;
// A split line holds at most this many ANSI bytes; longer ones are cut.
constexpr size_t kSysTextLineBytes = 127;

// One line of a split text, zero-terminated.
struct SYS_TEXT_LINE {
  char16_t text[kSysMarkTextChars];
};

// Stores length bytes of line (ANSI), cut to 127 bytes without halving a
// double-byte character, as wide text in lines[*count] and counts it.
// 1, or 0 (nothing stored) when a pointer is missing, *count has reached
// capacity or the bytes are not text of the code page.
int sys_StoreTextLine(const char* line, size_t length, SYS_TEXT_LINE* lines, uint32_t capacity,
                      uint32_t* count);

// Breaks text into at most maxLines lines of at most width ANSI bytes at
// CR LF pairs and where the next character would not fit; lines has room
// for maxLines.  1 with *count lines, or 0 (*count 0) when a pointer is
// missing, maxLines is 0, or the text is not representable in the code
// page.
int sys_SplitTextLines(const char16_t* text, uint32_t width, uint32_t maxLines, SYS_TEXT_LINE* lines,
                       uint32_t* count);

// Appends the items of one entry showing text (zero-terminated) to items,
// which holds kSysMarkTextMax and *count of which are used; lines past the
// array's end are dropped.  1, also when the text gives no item (empty, or
// not representable in the code page); 0 when a pointer is missing or
// memory runs out.
int sys_LayoutTextItem(const SYS_LAYOUT_ENTRY* entry, const char16_t* text, SYS_MARK_TEXT* items,
                       uint32_t* count);

// The cover page's items from the destination record (kGfxFaxDestinationSize
// bytes, as pdb_GetFaxDestination fills it) and the two option records.
// Headings are the resource-only module's strings.  1 with *items (a block
// of kSysMarkTextMax zero-filled items, which the caller frees with
// GlobalFree) and *count; 0 with *items NULL and *count 0 when a record is
// missing or memory runs out.
int sys_BuildMarkTexts(const uint8_t* destination, const SYS_COVER_OPTIONS* cover, const SYS_SEND_OPTIONS* send,
                       SYS_MARK_TEXT** items, uint32_t* count);
