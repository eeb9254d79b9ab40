// The text-list sub-dialogs of page 1 (templates 867 and 3670, groups 37
// and 48): up to twenty numbers typed into one edit, separated by commas,
// stored in settings 1834 to 1853; and two small hooks of the engine's
// tables (the fixed-height list key, the option texts of setting 296).
#pragma once

#include <cstdint>

#include "ui/DLG_Frame.h"

constexpr int32_t kPgTextListEdit = 1632;
constexpr DDMID kPgListFirst = 1834;
constexpr uint32_t kPgListPlaces = 20;
constexpr uint32_t kPgListChars = 99;
// Parse results besides 0: not valid or no number, a number too long or
// outside the range, a number twice, more than twenty numbers; -1 a piece
// that is not a number.
constexpr int kPgListInvalid = -10, kPgListOutOfRange = -20, kPgListTwice = -30, kPgListTooMany = -40,
              kPgListNotNumber = -1;
constexpr UINT kPgStrListInvalid = 4730, kPgStrListTwice = 4731, kPgStrListTooMany = 4732;

// The edit record of control 1632.
extern const EDITDESC kPgTextListDesc;

INT_PTR DLG_Proc867(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc3670(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The tables of groups 37 and 48, or null for another key.
const CTLGROUP* PG_TextListGroup(uint32_t key);

// Ascending, in place.
void PG_TextListSort(uint16_t* values, uint32_t count);
// The numbers of text into values (kPgListPlaces, left as they are past
// *count) in the order the size-unit mode asks: 0, or one of the codes
// above.  An empty text is a list of no numbers.  The range is the one of
// the setting the entry shows; without one every number from 1 to 65535
// passes (0 would end the stored list).
int PG_TextListParse(const CTLCALLCTX* context, const CTLENTRY* entry, const char16_t* text, uint16_t mode,
                     uint16_t values[kPgListPlaces], uint32_t* count);
// Settings 1834-1853 from values, the places past the list 0.
int PG_TextListStore(CTLCALLCTX* context, const uint16_t values[kPgListPlaces]);
// 1 stored, 2 refused (its message shown, the stored list back in the
// edit and the focus on it), 3 the edit is disabled, -1 another failure.
int PG_TextListCommit(CTLCALLCTX* context, const CTLENTRY* entry);
int PG_G37Edit1632(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);

// The option text of control 1476 (setting 296) for the value *value, a
// resource string id; 0 for another value or a null argument.
UINT PG_Text296(const void* listData, const uint16_t* value, const void* a, const void* b);
