// The colour profiles page 507 (group 27) of the colour sheet that page
// 3's buttons 1087, 1091 and 1088 open on its pages 506, 512 and 507: two
// profile lists whose file lines name the profiles the settings hold, each
// profile checked as an RGB monitor or scanner profile before it is kept.
#pragma once

#include <cstdint>

#include "ui/DLG_Frame.h"

constexpr DDMID kPgProfileOn = 1303, kPgSecondOn = 1304, kPgSecondPlain = 1305, kPgProfilePath = 1832,
                kPgSecondPath = 1833;
constexpr int32_t kPgProfileList = 1081, kPgSecondList = 1082, kPgProfileDefaults = 1090;
// A profile path's room in its setting, the terminator included.
constexpr uint32_t kPgProfileChars = 129;
constexpr UINT kPgStrDefault = 79, kPgStrNone = 80, kPgStrCannotOpen = 381, kPgStrNotProfile = 388,
               kPgStrColourSheet = 76;

INT_PTR DLG_Proc507(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The table of group 27, or null for another key.
const CTLGROUP* PG_ColourGroup(uint32_t key);
// The sheet of pages 506, 512 and 507 opened on page startTemplate.
const void* PG_ColourSheet(int32_t startTemplate);

// 0 when path names a usable profile; otherwise the user is told (381 and
// the file name when it cannot be opened, 388 for any other failure) and
// the checker's code, or -1 for a path that does not fit its setting.
int PG_CheckProfileFile(HWND dialog, const char16_t* path);
int PG_ReportProfileOpenError(HWND dialog, const char16_t* path);
int PG_ReportProfileInvalid(HWND dialog);
// The part of a path after its last "/" or "\".
const char16_t* PG_ProfileFileName(const char16_t* path);

int PG_SetProfile1081(CTLCALLCTX* context, const char16_t* path);
int PG_SetProfile1082(CTLCALLCTX* context, const char16_t* path);
int PG_G27List1081(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G27List1082(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G27Label1076(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G27Button1090(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
