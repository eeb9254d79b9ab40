// The document sheet's main page (group 1) in its three templates (518,
// 580 and 3856, chosen by the model's device options), the sub-dialogs it
// opens without a module of their own (3731, 3771, 3460 and 3490: groups
// 53, 54, 40 and 41), its callbacks, and the picture windows: the logo
// that opens the model's web address and the two pictures that start the
// status tool.  Before the page may be left, the text that the chosen
// mode of setting 334 requires must have been entered.
#pragma once

#include <cstdint>

#include "ui/DLG_Frame.h"

// The control group of a page-1 template (518, 580, 3856), null for
// another.
const CTLGROUP* PG_Page1Group(uint32_t templateId);
// The groups page 1 owns by key: 1 (template 518's table), 53, 54, 40, 41
// and the saved-settings dialogs 35 and 36; null for another key.
const CTLGROUP* PG_Page1ChildGroup(uint32_t key);

// Page 1's controls, settings and texts.
constexpr int32_t kPg1Selector = 1013, kPg1Save = 1355, kPg1Manage = 1356, kPg1PaperButton = 3855,
                  kPg1Finishing = 1001, kPg1TextButton = 3833, kPg1Summary = 3854, kPg1SummaryText = 3858,
                  kPg1SummaryLabel = 3857, kPg1MoreButton = 3859, kPg1Copies = 1011, kPg1Poster = 1003,
                  kPg1Paper = 1006, kPg1Source = 1016, kPg1UnitButton = 1004, kPg1CustomSize = 1816,
                  kPg1Logo = 3852, kPg1Layers = 1187, kPg1Bidi = 3856, kPg1Input = 2832, kPg1Output = 1008;
constexpr DDMID kPg1PaperSize = 8, kPg1CopiesSetting = 12, kPg1SourceSetting = 265, kPg1Pages = 320,
                kPg1PosterSetting = 341, kPg1TextMode = 334;
constexpr uint32_t kPg1CustomPaper = 256, kPg1Section29 = 29, kPg1LogoSection = 40;
constexpr UINT kPg1StrNeedsNumber = 4726, kPg1StrNeedsName = 4727, kPg1StrNeedsText = 4728,
               kPg1StrAskInput = 5189, kPg1StrAskOutput = 5190;
constexpr UINT_PTR kPg1BidiTimer = 1;
constexpr UINT kPg1BidiPeriod = 5000;
constexpr char16_t kPg1BidiValue[] = u"BidiLink";

INT_PTR DLG_Proc518(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR PG_OnInitPage1(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call);
INT_PTR PG_OnSetActiveTips(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call);

// Callbacks of page 1 and its dialogs.
int PG_G1Button1355(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G1Button1356(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G1Button1001(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G1Button1004(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G53Button2832(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G53Button1008(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G1Button3833(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G1Button1003(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G1List1006(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G1List1016(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G1Edit1011(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G1Group3854(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G1Group3858(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G1Button3859(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G1Bitmap3852(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);
int PG_G1Bitmap3856(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam);

// Picture windows (the descriptors' procedures).
LRESULT PG_LogoWndProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, const CTLENTRY* entry);
LRESULT PG_LinkPictureWndProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, const CTLENTRY* entry);
LRESULT PG_BidiPictureWndProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, const CTLENTRY* entry);

// The page's mode word set to 1 when the model asks for the required
// texts (capability bit 46), so that the next leave passes once; 1
// otherwise.
int PG_MarkPageChanged(UISESSION* session);
// Every reference the option cache holds for the setting released and
// taken again, so that the next use builds the list afresh; 0 on failure.
int PG_RebuildOptionList(CTLCALLCTX* context, DDMID id);
// The control shown while the status link is on and "BidiLink" under the
// printer's status-monitor key reads with 1 as its first word, else hidden.
int PG_ShowBidiLink(HWND dialog, int32_t controlId);
// Whether the setting reads as an empty text.
bool PG_IsEmptyText(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings);
// Asks before the setting takes value; 1 when nothing needed asking or the
// question was answered, 0 when the option is absent or not selectable.
int PG_ConfirmOption(CTLCALLCTX* context, const CTLENTRY* entry, DDMID id, int32_t comboId, uint32_t value,
                     UINT messageId);
// Whether the text sub-dialog should open as the page shows.
bool PG_TextPromptDue(const CTLCALLCTX* context);
// 1 when a required text is missing (and the message was shown).
int PG_CheckRequiredText(CTLCALLCTX* context);
// Message 2533 posted when paper 256 was just chosen (list 1006 only).
int PG_OnPaperSizeRefresh(CTLCALLCTX* context, LPARAM keys);
// The custom-size button's dialog opened as its own press would.
int PG_OpenCustomSize(CTLCALLCTX* context);
