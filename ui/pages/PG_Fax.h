// The fax page (template 517, group 52), its phone-book button and the
// procedures of page 1's child dialogs 3731 and 3771.
#pragma once

#include <cstdint>

#include "ui/CTL_Engine.h"
#include "ui/DLG_Frame.h"
#include "ui/pages/PIC_Bitmaps.h"

constexpr int32_t kFaxPhoneBook = 6010, kFaxDefaults = 1090;
constexpr UINT kFaxKeyString = 9368, kFaxBookString = 9370;
constexpr int kFaxBookFolder = 3;
constexpr char kFaxBookEntry[] = "uiPhonebook";
// The phone book's entry point: the page window and the key text.
using FAXBOOKPROC = int (*)(HWND page, const char16_t* key);

INT_PTR DLG_Proc517(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc3731(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR DLG_Proc3771(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Group 52: on PSN_SETACTIVE the phone-book button by setting 4125 and
// button 1090 by setting 334 = 5, both shown.
int PG_G52Group(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
// Button 6010: the per-user folder made and registered under the key of
// string 9368, then the phone-book module beside the driver run once
// with (page, key).  1 when it ran, 0 on any failure.
int PG_PhoneBookProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
const CTLGROUP* PG_FaxGroup(uint32_t key);
