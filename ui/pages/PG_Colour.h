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

// ---- page 3 (group 3, template 2231) and the colour balance (group 11) ---------------
constexpr DDMID kPgTrapping = 293, kPgColourTargetMode = 1314, kPgColourTarget = 272, kPgOutputMode = 334,
                kPgPlaceholder = 36921;
constexpr int32_t kPgTrappingList = 1224, kPgTrappingPicture = 2235, kPgColourDefaults = 1090;
// The three balance rows: targets 0, 1, 2 and the common value.
extern const CTLITEM kPgBalanceRows[3][4];

// The tables of groups 3 and 11, or null for another key.
const CTLGROUP* PG_ColourPageGroup(uint32_t key);
// The table of page 3's form on templateId (2231 or 2561), or null.
const CTLGROUP* PG_Page3Group(uint32_t templateId);
int PG_G3List1224(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G3Bitmap2235(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G3Button1090(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G3Edit1094(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
// The item a balance control edits: the target's while one adjustment is
// kept per target, else the common value (the last item).
int32_t PG_BalanceItem(uint32_t perTarget, uint32_t target, uint32_t itemCount);
