// The text-entry sub-dialogs of page 1 that button 3833 opens by the value
// of setting 334: 533 (group 22), 3340 (group 42), 3400 (group 44) and 3377
// (group 43).  Their fields take the text rules the mode and the model's
// capabilities ask for; a required text left empty refuses OK, and a
// cancelled entry without it puts the mode back to its fallback.
#pragma once

#include <cstdint>

#include "ui/DLG_Frame.h"

constexpr DDMID kPgTextMode = 334, kPgMainText = 5129, kPgSecondText = 5130, kPgSecondTextLong = 5159,
                kPgNumber = 435, kPgSecondNumber = 436, kPgSecondNumberLong = 1858, kPgHours = 451,
                kPgMinutes = 452, kPgTextList = 335, kPgNoteText = 1831;
constexpr int32_t kPgMainEdit = 1549, kPgSecondEdit = 1550, kPgNoteEdit = 1552, kPgModeName = 1555,
                  kPgNumberEdit = 1557, kPgSecondNumberEdit = 1558, kPgHoursEdit = 3371, kPgHoursSpin = 3372,
                  kPgMinutesEdit = 3374, kPgMinutesSpin = 3375;
constexpr uint16_t kPgModeFallback = 3;
constexpr uint32_t kPgNumberMaximum = 500;
constexpr UINT kPgStrTextLong = 425, kPgStrTextShort = 445, kPgStrNumberRange = 446, kPgStrTextNeeded = 701,
               kPgStrJoin = 706, kPgStrAText = 306, kPgStrIsNeeded = 740, kPgStrFallBack = 711, kPgStrNoteNeeded = 4723;

INT_PTR DLG_Proc533(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc3340(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc3377(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc3400(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR PG_OnInitTextDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call);
// The tables of groups 22, 42, 43 and 44, or null for another key.
const CTLGROUP* PG_TextEntryGroup(uint32_t key);

// The rule a field gets now (its descriptor), and the setting it edits for
// the fields with two.
const EDITDESC* PG_TextRuleOf(const CTLCALLCTX* context, int32_t controlId, DDMID* item);

int PG_G22Edit1549(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G22Edit1550(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G22Edit1552(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G22Button1090(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G43Edit3371(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G43Combo3372(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G44Edit1557(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G44Edit1558(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G44Button1092(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);

// The part of a name before its last carriage return (the whole name
// without one), within size characters.
void PG_CopyNameBeforeCr(const char16_t* name, char16_t* out, size_t size);
int PG_IsEditEmpty(HWND dialog, int32_t controlId);
// Message 701 for setting a's mode needing setting b, b's title joined
// with string 740 ("is needed") by string 706; 1.
int PG_ShowMissingText(CTLCALLCTX* context, DDMID a, DDMID b);
// Whether the model has options for the setting.
bool PG_HasOptions(const CTLCALLCTX* context, DDMID id);
// The body both share: whatId is the string joined after b's title.
int PG_MissingTextBox(CTLCALLCTX* context, DDMID a, DDMID b, UINT whatId);
int PG_WarnMissingText(CTLCALLCTX* context, DDMID id);
int PG_WarnAndFallBack(CTLCALLCTX* context);
// 1 when the number field is disabled, empty, or holds 1 to the maximum
// (the number after the carriage return of option 1 of setting 435, else
// 500); else its message is shown and 0.
int PG_CheckNumberText(CTLCALLCTX* context, const CTLENTRY* entry);
int PG_ShowTwoDigitValues(HWND dialog);
