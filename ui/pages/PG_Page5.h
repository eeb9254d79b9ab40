// Page 5 of the device sheet (template 501 with group 5, or 3580 with
// group 46, and its child dialog 3520 with group 47): two profiles chosen
// by setting 5163, most controls showing the chosen profile's member, a
// method list whose value decides what the two text fields show, and the
// groups of the page's sub-dialogs.
#pragma once

#include <cstdint>

#include "ui/CTL_Engine.h"
#include "ui/DLG_Frame.h"

constexpr DDMID kPgProfile = 5163, kPgProfileLock = 5203, kPgUserText = 36887, kPgHiddenText = 36921;
constexpr int32_t kPgMethodList = 1061, kPgNameField = 1343, kPgSecondField = 1347, kPgAddress = 3531,
                  kPgSecondAddress = 3532;
// Methods whose text keeps nine bytes for itself.
constexpr uint32_t kPgShortMethodA = 4, kPgShortMethodB = 6, kPgMethodRoom = 9;
constexpr UINT kPgCutMessage = 492, kPgNameMessage = 5191;
constexpr char16_t kPgUnknownUser[] = u"UnknownUser";
// PG_ConfirmCutText: go on with the cut text.
constexpr int kPgGoOn = 3;

// The device sheet's control groups: 5, 46, 47, the user paper sizes' 24
// and the custom paper size's 55; null for any other key.
const CTLGROUP* PG_DeviceGroup(uint32_t key);

int PG_G5List1061(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G5Edit1343(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G5Edit1347(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G5Button1090(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G47Group(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G46Button3581(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G5Check3480(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G3Button1090_2(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);

// The setting of a control for the current profile (0 when the control
// has no profile row).
DDMID PG_ProfileSetting(const CTLCALLCTX* context, int32_t controlId);
// What field 1343 or 1347 shows for the profile and list 1061's current
// option value (kPgHiddenText for none); *method: the profile's method
// setting (0 when list 1061 has no current item), *value its option value.
DDMID PG_ChooseEditSetting(const CTLCALLCTX* context, int32_t field, DDMID* method, uint32_t* value);
// The current user's name when it passes the field's rule and length, else
// "UnknownUser"; cut to maxBytes in the ANSI code page.
int PG_DefaultUserText(const EDITDESC* desc, uint32_t maxBytes, char16_t* text, uint32_t chars);
// The stored text too long for the new method: OK cuts it (kPgGoOn when
// written), Cancel puts the previous method back (0 when that worked);
// anything else 1.
int PG_ConfirmCutText(CTLCALLCTX* context, const CTLENTRY* entry, DDMID setting, uint32_t maxBytes);
void PG_ShowAddressControls(CTLCALLCTX* context, DDMID setting);
void PG_ShowSecondAddress(CTLCALLCTX* context, DDMID setting);
// Setting 5164 or 5165 of the current profile.
uint32_t PG_ProfileFlag(const CTLCALLCTX* context);
// 1 when the profile's flag is 0 and field 1343 is empty.
int PG_NameMissing(const CTLCALLCTX* context);
