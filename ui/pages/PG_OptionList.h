// The painter of the device sheet's owner-drawn option and tray lists:
// each option's text in the first column and, for a tray, its paper,
// feed and media in two more columns; and the key table of the trays'
// settings.
#pragma once

#include <cstdint>

#include "ui/CTL_Engine.h"

// Columns in dialog units; the second column's text stands this many
// pixels (at 96 dots per inch) right of its icon.
constexpr int kPgColumnSecond = 78, kPgColumnThird = 135, kPgIconGap = 14;
constexpr UINT kPgEllipsisString = 477, kPgIconFeedOne = 1011, kPgIconFeedOther = 1012;
// Each column text is measured in a copy of at most this many characters.
constexpr int kPgColumnChars = 255;

// The first three settings of a tray's row (paper, feed, media): 1, or 0
// when the tray id has no row.
int TIP_KeyTableEntry(uint16_t trayId, uint16_t ids[3]);

// Paints one row's text: the item's text cut with the ellipsis before the
// second column, a tray's sub-options in the other two.  textX, textY:
// where the row painter left room for the text.  1 when painted.
int PG_OptionListPainter(CTLCALLCTX* context, const CTLENTRY* entry, const DRAWITEMSTRUCT* item, int listIndex,
                         int textX, int textY);
// Draws text from left, shortened one character at a time with the
// ellipsis until its measured right edge no longer passes right.
void PG_DrawClipped(HDC dc, const char16_t* text, int left, int top, int right, int bottom);
