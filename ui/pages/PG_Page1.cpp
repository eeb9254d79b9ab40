// The main page of the document sheet.  Its three templates share the
// callbacks; only their tables differ, since a model with device options
// moves the paper controls onto the page (580) or the finishing controls
// into dialog 3771 (3856).  Sub-dialogs opened by a button that also
// marks the page let the next leave pass without the required-text check.
#include "ui/pages/PG_Page1.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/launch/Launch.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/ddd/DDD_File.h"
#include "settings/model/DDD_Model.h"
#include "settings/model/DMD_OptionList.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/store/DMD_PrinterDefaults.h"
#include "settings/store/DMD_ValueAttrs.h"
#include "settings/sys/SYS_Text.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTL_Shared.h"
#include "ui/DLG_SubDialog.h"
#include "ui/LNK_Wizard.h"
#include "ui/TIP_Tools.h"
#include "ui/UI_Services.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_Text.h"
#include "ui/pages/FAV_Dialogs.h"
#include "ui/pages/FAV_Selector.h"
#include "ui/pages/FAV_Store.h"
#include "ui/pages/PG_Fax.h"
#include "ui/pages/PG_Page13.h"
#include "ui/pages/PG_TextEntry.h"
#include "ui/pages/PG_TextList.h"
#include "ui/pages/PIC_Bitmaps.h"
#include "ui/pages/PIC_Layers.h"
#include "ui/pages/SMN_Registration.h"
#include "ui/pages/SUM_Summary.h"

namespace {

// Both flags go on each item of the tables below, so an item is resolved when its page becomes
// active and again when a setting changes.
constexpr uint16_t kRes1 = kCtlResolveOnActive | kCtlResolveOnChange;
// The first pair are display states: CTL_ShowByState takes either, and PG_ConfirmOption compares
// an option's state with kHide. The second pair number the two dialog slots that DLG_Proc518
// replaces with handlers of its own.
constexpr uint16_t kShow = 0, kHide = 6, kSlotInit = 1, kSlotActive = 2;
// kCapPageCheck gates both sides of the leave check, the mark set by PG_MarkPageChanged and the
// test in PG_G1Button3833. kCapNoBidiTimer works the other way round: a model that has it gets no
// timer.
constexpr uint32_t kCapPageCheck = kDddCapabilityBit + 46, kCapNoBidiTimer = kDddCapabilityBit + 50;
// Capability word 0's own bits.
constexpr uint32_t kCapPromptOnModeChange = 0x10000000, kCapSecondTextLong = 0x40000000;
// This is the bit of WS_EX_LAYOUTRTL in a window's extended style.
constexpr LONG kLayoutRtl = 0x00400000;
// These equal EN_CHANGE and EN_SETFOCUS of the Windows headers. They are compared with the high
// word of a WM_COMMAND's wParam, and kEditChanged also with the code of a WM_NOTIFY header.
constexpr UINT kEditChanged = 768, kGroupFocus = 256;
// kModeNone is a value of kPg1TextMode, at which the detail text and its button are disabled. The
// other two are values of kPg1SourceSetting that PG_ConfirmOption offers to select.
constexpr uint32_t kModeNone = 5, kInputValue = 4, kOutputValue = 7;
// This counts characters with room for the terminator, while SUM_DetailText is given its room in
// bytes: 510 characters make 1020.
constexpr int32_t kDetailChars = 510;

// ---- the sub-dialogs page 1 opens ---------------------------------------------------

// The custom-size dialog runs the framework's own handlers until the user
// paper sizes supply its procedure.
INT_PTR CustomSizeProc(HWND d, UINT m, WPARAM w, LPARAM l) { return PG_RunDialog(d, m, w, l, 55, kUiDlgSubDialog); }

// The group number is the key under which a dialog's control table is looked up. Dialog 3731 has
// 53 here, and PG_Page1ChildGroup answers kPaper53 for 53, so a number changed here must change
// there too.
constexpr DLGDEF Sub(uint32_t templateId, DLGPROC proc, uint32_t group) {
  return DLGDEF{templateId, proc, group, kUiNone, 0, nullptr, 0};
}
// These need static storage, because the records below keep their addresses rather than copies.
const DLGDEF kDlg929 = Sub(929, DLG_Proc929, 35), kDlg930 = Sub(930, DLG_Proc930, 36),
             kDlg3731 = Sub(3731, DLG_Proc3731, 53), kDlg3771 = Sub(3771, DLG_Proc3771, 54),
             kDlg509 = Sub(509, DLG_Proc509, 10), kDlg3790 = Sub(3790, CustomSizeProc, 55),
             kDlg3460 = Sub(3460, DLG_Proc3460, 40), kDlg3490 = Sub(3490, DLG_Proc3490, 41),
             kDlg532 = Sub(532, DLG_Proc532, 20), kDlg534 = Sub(534, DLG_Proc534, 21),
             kDlg867 = Sub(867, DLG_Proc867, 37), kDlg3670 = Sub(3670, DLG_Proc3670, 48),
             kDlg533 = Sub(533, DLG_Proc533, 22), kDlg3340 = Sub(3340, DLG_Proc3340, 42),
             kDlg3400 = Sub(3400, DLG_Proc3400, 44), kDlg3377 = Sub(3377, DLG_Proc3377, 43);

// Where the second member is 1, the third repeats the item id of the button that opens the dialog:
// 36882 for dialog 509 is also the item of the kPg1Finishing entries, and 36868 for dialog 532
// that of kPg1Poster. The other records leave both at zero.
const SUBDLGDATA kTo929{&kDlg929, 0, 0}, kTo930{&kDlg930, 0, 0}, kTo3731{&kDlg3731, 0, 0},
    kTo3771{&kDlg3771, 0, 0}, kTo509{&kDlg509, 1, 36882}, kTo3790{&kDlg3790, 0, 0}, kTo3460{&kDlg3460, 1, 36898},
    kTo3490{&kDlg3490, 1, 36899}, kTo532{&kDlg532, 1, 36868}, kTo534{&kDlg534, 0, 0}, kTo867{&kDlg867, 0, 0},
    kTo3670{&kDlg3670, 0, 0}, kTo533{&kDlg533, 0, 0}, kTo3340{&kDlg3340, 0, 0}, kTo3400{&kDlg3400, 0, 0},
    kTo3377{&kDlg3377, 0, 0};
// The record keeps the address of its argument, so pass only objects with static storage. A
// temporary would bind to the reference and leave the record pointing at nothing.
constexpr SUBDLGREC Modal(const SUBDLGDATA& data) { return SUBDLGREC{kSubModal, &data, 0}; }
const SUBDLGREC kOpen929 = Modal(kTo929), kOpen930 = Modal(kTo930), kOpen3731 = Modal(kTo3731),
                kOpen3771 = Modal(kTo3771), kOpen509 = Modal(kTo509), kOpen3790 = Modal(kTo3790),
                kOpen3460 = Modal(kTo3460), kOpen3490 = Modal(kTo3490), kOpen532 = Modal(kTo532),
                kOpen534 = Modal(kTo534), kOpen867 = Modal(kTo867), kOpen3670 = Modal(kTo3670),
                kOpen533 = Modal(kTo533), kOpen3340 = Modal(kTo3340), kOpen3400 = Modal(kTo3400),
                kOpen3377 = Modal(kTo3377);
// This fills place 0 of kTextTargets, so that a text mode can index that table directly without
// subtracting one.
const SUBDLGREC kNoAction{0, nullptr, 0};

// The status-link wizard of button 6021.
const TABPAGEDEF kWizardPages[] = {
    {3942, DLG_Proc3942, 56, kUiNone, 0}, {3943, DLG_Proc3943, 57, kUiNone, 0}, {3970, DLG_Proc3970, 58, kUiNone, 0}};
// The 3 is the length of kWizardPages and has to follow it when a page is added or removed. 36917
// is also the item of button 6021, which opens the wizard.
const TABSETDATA kWizard{kWizardPages, 3, kUiNone, {0, 0}, kUiNone, 36917};
const SUBDLGREC kOpenWizard{kSubTabbed, &kWizard, 0};

// ---- descriptors ---------------------------------------------------------------------

const LISTDESC kCombo{kListOptionRows, kListShowValue, 0, kListStateIcons, nullptr, nullptr, nullptr};
// PG_G1Edit1011 copies this description when it needs another length limit for the current model.
// The shared one stays constant, so a limit found for one sheet does not carry over to another.
const EDITDESC kCopiesDesc{kEditNumeric, 5, {{nullptr, nullptr, nullptr, nullptr}, 445}, {0, 0}, 0xFFFF, nullptr};
// PG_G1Edit1011 casts the entry's data to EDITDATA and follows desc from there, so the copies
// entry must keep pointing at an object of this type.
const EDITDATA kCopiesData{&kCopiesDesc, nullptr};
const SPINDESC kSpin{0};
// The ids are not in ascending order: 1769 stands between 1763 and 1764, and the group tables list
// the three buttons in the same order. The count in the matching RADIOSET below must equal the
// array's length.
constexpr int32_t kRadios445[] = {1763, 1769, 1764};
constexpr int32_t kRadios449[] = {1765, 1766};
constexpr int32_t kRadios450[] = {1767, 1768};
const RADIOSET kSet445{3, kRadios445}, kSet449{2, kRadios449}, kSet450{2, kRadios450};

// The picture beside a list shows the list's current value: the provider
// picks the bitmap of that value (and orientation) from its table.
constexpr BITMAPDESC ValuePicture(CTLBITMAPPROC provider, uint32_t list, uint32_t background = kPicCaptured,
                                  uint32_t recapture = 1) {
  return BITMAPDESC{provider, 0, nullptr, list, 1, background, recapture};
}
// The numeric argument is the control id of the list the picture stands beside, such as 1699 for
// picture 3836. Picture 3465 has two descriptions: on template 580 it follows list 3462, while
// dialog 3460 uses the one with no list, a button-face background and no recapture.
const BITMAPDESC kPic3836 = ValuePicture(CTL_BitmapOf334, 1699), kPic3838 = ValuePicture(CTL_BitmapOf16, 1012),
                 kPic3849 = ValuePicture(CTL_BitmapOf270, 1615), kPic3850 = ValuePicture(CTL_BitmapOf320, 1018),
                 kPic3851 = ValuePicture(CTL_BitmapOf341, 1019), kPic3772 = ValuePicture(CTL_BitmapOf448, 1020),
                 kPic3465 = ValuePicture(CTL_BitmapOf438, 3462),
                 kPic3465Alone = ValuePicture(CTL_BitmapOf438, 0, kPicButtonFace, 0);
// This picture and the next two bring window procedures, because they react to the mouse. A click
// on the logo opens an address from the model's data, and a click on either of the others starts
// the status tool.
const BITMAPDESC kPicLogo{PIC_Record40Source, 0, PG_LogoWndProc, kPg1Logo, 1, kPicCaptured, 0};
const BITMAPDESC kPicLayers{PIC_LayerSource, 0, PG_LinkPictureWndProc, kPg1Layers, 1, kPicCaptured, 1};
const BITMAPDESC kPicBidi{nullptr, 5651, PG_BidiPictureWndProc, kPg1Bidi, 1, kPicCaptured, 1};
// This picture and the next have neither a provider nor a window procedure: a fixed number takes
// the place of the provider, and they do not follow any list.
const BITMAPDESC kPic3837{nullptr, 5350, nullptr, 0, 1, kPicCaptured, 0};
const BITMAPDESC kPic6022{nullptr, 5661, nullptr, 0, 1, kPicCaptured, 0};

// The buttons that open one of several dialogs: entry n for chooser value n.
const CTLENTRY kUnitTargets[] = {
    {kPg1UnitButton, 0, nullptr, kCtlButton, nullptr, &kOpen534, kUiNone, kUiNone, nullptr},
    {kPg1UnitButton, 0, nullptr, kCtlButton, nullptr, &kOpen867, kUiNone, kUiNone, nullptr},
    {kPg1UnitButton, 0, nullptr, kCtlButton, nullptr, &kOpen3670, kUiNone, kUiNone, nullptr},
};
// The position is the value of kPg1TextMode: 0 opens nothing, 1 opens dialog 533, 2 opens 3340, 3
// opens 3400 and 4 opens 3377. Reordering the entries would open the wrong dialog for a mode.
const CTLENTRY kTextTargets[] = {
    {kPg1TextButton, 0, nullptr, kCtlButton, nullptr, &kNoAction, kUiNone, kUiNone, nullptr},
    {kPg1TextButton, 0, nullptr, kCtlButton, nullptr, &kOpen533, kUiNone, kUiNone, nullptr},
    {kPg1TextButton, 0, nullptr, kCtlButton, nullptr, &kOpen3340, kUiNone, kUiNone, nullptr},
    {kPg1TextButton, 0, nullptr, kCtlButton, nullptr, &kOpen3400, kUiNone, kUiNone, nullptr},
    {kPg1TextButton, 0, nullptr, kCtlButton, nullptr, &kOpen3377, kUiNone, kUiNone, nullptr},
};
// PG_G1Button3833 checks the mode against this count before indexing. With five entries, mode 5,
// which is kModeNone, already falls outside the table.
constexpr uint32_t kTextTargetCount = sizeof kTextTargets / sizeof kTextTargets[0];

// ---- control tables --------------------------------------------------------------------

#define PG1_ITEMS(id) constexpr CTLITEM k##id[] = {{id, kRes1}}
// Each line defines an array of one item named after its setting, so k334 holds setting 334.
// Controls that show the same setting share an array, as list 1699 and its picture 3836 do.
PG1_ITEMS(334);
PG1_ITEMS(16);
PG1_ITEMS(270);
PG1_ITEMS(12);
PG1_ITEMS(320);
PG1_ITEMS(18);
PG1_ITEMS(341);
PG1_ITEMS(445);
PG1_ITEMS(444);
PG1_ITEMS(331);
PG1_ITEMS(1349);
PG1_ITEMS(8);
PG1_ITEMS(265);
PG1_ITEMS(388);
PG1_ITEMS(438);
PG1_ITEMS(453);
PG1_ITEMS(448);
PG1_ITEMS(449);
PG1_ITEMS(450);
PG1_ITEMS(1352);
PG1_ITEMS(36896);
PG1_ITEMS(36868);
PG1_ITEMS(36897);
PG1_ITEMS(36882);
PG1_ITEMS(36904);
PG1_ITEMS(36874);
PG1_ITEMS(36898);
PG1_ITEMS(36899);
PG1_ITEMS(36917);
#undef PG1_ITEMS
constexpr CTLITEM kPageSettings[] = {{1326, kRes1}, {1327, kRes1}};
// Template 580 adds setting 266 to the two that the other templates list.
constexpr CTLITEM kPageSettings580[] = {{266, kRes1}, {1326, kRes1}, {1327, kRes1}};

// Builds an entry that is bound to no setting: its item count is zero and its item pointer null.
// Buttons, groups and pictures that work through their callback or data use it.
constexpr CTLENTRY E(int32_t id, uint32_t kind, CTLPROC callback = nullptr, const void* data = nullptr,
                     int32_t label = kUiNone, int32_t help = kUiNone) {
  return CTLENTRY{id, 0, nullptr, kind, callback, data, label, help, nullptr};
}
// The item count is taken from the array's type, so it cannot disagree with the array. The array
// is kept by address and therefore has to be static.
template <size_t N>
constexpr CTLENTRY S(int32_t id, const CTLITEM (&items)[N], uint32_t kind, CTLPROC callback = nullptr,
                     const void* data = nullptr, int32_t label = kUiNone, int32_t help = kUiNone) {
  return CTLENTRY{id, static_cast<uint32_t>(N), items, kind, callback, data, label, help, nullptr};
}

// The entries every variant opens with.
#define PG1_HEAD                                                                                        \
  E(kUiNone, kCtlGroup, LNK_G1Group), S(1699, k334, kCtlList, nullptr, &kCombo, 1698, 9123),            \
      S(3836, k334, kCtlBitmap, nullptr, &kPic3836),                                                    \
      S(kPg1TextButton, k36896, kCtlButton, PG_G1Button3833, kTextTargets, 3833, 9109)
#define PG1_SAVED                                                                                       \
  E(kPg1Selector, kCtlGroup, PG_G1List1013), E(3837, kCtlBitmap, nullptr, &kPic3837),                   \
      E(kPg1Save, kCtlButton, PG_G1Button1355, &kOpen929), E(kPg1Manage, kCtlButton, PG_G1Button1356, &kOpen930)
// The copies field and the spin control 1029 beside it share k12, so both work on the same
// setting.
#define PG1_PRINT                                                                                       \
  S(1012, k16, kCtlList, nullptr, &kCombo, 1179, 9118), S(3838, k16, kCtlBitmap, nullptr, &kPic3838),   \
      S(1615, k270, kCtlList, nullptr, &kCombo, 1616, 9121), S(3849, k270, kCtlBitmap, nullptr, &kPic3849), \
      S(kPg1Copies, k12, kCtlEdit, PG_G1Edit1011, &kCopiesData, 1327), S(1029, k12, kCtlCombo, nullptr, &kSpin)
// Only template 518 shows these on the page itself. Template 3856 reaches the same controls
// through dialog 3771, whose table kGroup54 lists them separately, so a change to a control's
// entry usually belongs in both places.
#define PG1_FINISHING                                                                                   \
  S(1018, k320, kCtlList, nullptr, &kCombo, 2830, 9204), S(3850, k320, kCtlBitmap, nullptr, &kPic3850), \
      S(1031, k18, kCtlCheck, nullptr, nullptr, 1031, 9103), S(1019, k341, kCtlList, nullptr, &kCombo, 2831, 9105), \
      S(3851, k341, kCtlBitmap, nullptr, &kPic3851), S(1763, k445, kCtlRadio, nullptr, &kSet445),       \
      S(1769, k445, kCtlRadio, nullptr, &kSet445), S(1764, k445, kCtlRadio, nullptr, &kSet445),         \
      S(kPg1Poster, k36868, kCtlButton, PG_G1Button1003, &kOpen532, 1003, 9106)
#define PG1_PICTURES                                                                                    \
  E(kPg1Logo, kCtlBitmap, PG_G1Bitmap3852, &kPicLogo), E(kPg1Layers, kCtlBitmap, nullptr, &kPicLayers), \
      E(kPg1Bidi, kCtlBitmap, PG_G1Bitmap3856, &kPicBidi)
#define PG1_QUALITY                                                                                     \
  S(1214, k444, kCtlList, nullptr, &kCombo, 1191, 9101), S(1015, k331, kCtlList, nullptr, &kCombo, 1181, 9102)
#define PG1_TAIL PG1_QUALITY, S(3831, k36897, kCtlButton, CTL_G1Button3831), PG1_PICTURES
// The closing entry adds the page's own settings and is skipped by the
// group dispatches.
#define PG1_CLOSE(items) S(kPg1Selector, items, kCtlGroup)

// The order of the blocks matters at the end: PG1_CLOSE has to stay last, since it repeats the id
// kPg1Selector that PG1_SAVED has already used for the real selector.
const CTLENTRY kGroup518[] = {PG1_HEAD,
                              E(kPg1PaperButton, kCtlButton, PG_G1Button1001, &kOpen3731),
                              E(kPg1Summary, kCtlGroup, PG_G1Group3854),
                              PG1_SAVED,
                              PG1_PRINT,
                              PG1_FINISHING,
                              PG1_TAIL,
                              PG1_CLOSE(kPageSettings)};
// The count adds up as 4 head entries, paper button, summary, 4 for saved settings, 6 for
// printing, 9 for finishing, 6 in the tail and the closing one: 32. An entry added to a shared
// macro changes the sums of several tables.
static_assert(sizeof kGroup518 / sizeof kGroup518[0] == 32, "template 518 has 32 entries");

const CTLENTRY kGroup3856[] = {PG1_HEAD,
                               E(kPg1PaperButton, kCtlButton, PG_G1Button1001, &kOpen3731),
                               E(kPg1Summary, kCtlGroup, PG_G1Group3854),
                               PG1_SAVED,
                               PG1_PRINT,
                               E(kPg1SummaryText, kCtlGroup, PG_G1Group3858),
                               E(kPg1MoreButton, kCtlButton, PG_G1Button3859, &kOpen3771),
                               PG1_TAIL,
                               PG1_CLOSE(kPageSettings)};
// Here the nine finishing entries give way to two, the detail text and the button that opens
// dialog 3771: 32 - 9 + 2 = 25.
static_assert(sizeof kGroup3856 / sizeof kGroup3856[0] == 25, "template 3856 has 25 entries");

const CTLENTRY kGroup580[] = {
    PG1_HEAD,
    E(kPg1Summary, kCtlGroup, PG_G1Group3854),
    PG1_SAVED,
    PG1_PRINT,
    S(1031, k18, kCtlCheck, nullptr, nullptr, 1031, 9103),
    S(1032, k1349, kCtlCheck, nullptr, nullptr, 1032, 9212),
    // The template has the print quality and toner saving lists below
    // the copies as the other variants do; without their entries they
    // would stand empty.
    PG1_QUALITY,
    S(3831, k36897, kCtlButton, CTL_G1Button3831),
    PG1_PICTURES,
    S(kPg1Paper, k8, kCtlList, PG_G1List1006, &kCombo, 1174, 9113),
    S(kPg1CustomSize, k36904, kCtlButton, nullptr, &kOpen3790),
    S(kPg1Source, k265, kCtlList, PG_G1List1016, &kCombo, 1182, 9096),
    S(3464, k388, kCtlList, nullptr, &kCombo, 3463, 9008),
    S(3462, k438, kCtlList, nullptr, &kCombo, 3461, 9083),
    S(3465, k438, kCtlBitmap, nullptr, &kPic3465),
    S(kPg1UnitButton, k36874, kCtlButton, PG_G1Button1004, kUnitTargets, 1004, 9099),
    S(kPg1Finishing, k36882, kCtlButton, PG_G1Button1001, &kOpen509, 1001, 9100),
    S(3492, k453, kCtlList, nullptr, &kCombo, 3491, 9141),
    S(6021, k36917, kCtlButton, nullptr, &kOpenWizard, 6022),
    E(6022, kCtlBitmap, nullptr, &kPic6022),
    PG1_CLOSE(kPageSettings580)};
// The macros give 17 of these entries and the closing one makes 18; the other 17 are written out
// in the table.
static_assert(sizeof kGroup580 / sizeof kGroup580[0] == 35, "template 580 has 35 entries");
#undef PG1_HEAD
#undef PG1_SAVED
#undef PG1_PRINT
#undef PG1_FINISHING
#undef PG1_PICTURES
#undef PG1_TAIL
#undef PG1_QUALITY
#undef PG1_CLOSE

// Dialog 3731: the paper controls of templates 518 and 3856.
const CTLENTRY kGroup53[] = {
    S(kPg1Paper, k8, kCtlList, PG_G1List1006, &kCombo, 1174, 9113),
    S(kPg1Source, k265, kCtlList, PG_G1List1016, &kCombo, 1182, 9096),
    S(kPg1Input, k36898, kCtlButton, PG_G53Button2832, &kOpen3460, 2832, 9097),
    S(kPg1Output, k36899, kCtlButton, PG_G53Button1008, &kOpen3490, 1008, 9098),
    S(kPg1UnitButton, k36874, kCtlButton, PG_G1Button1004, kUnitTargets, 1004, 9099),
    S(kPg1Finishing, k36882, kCtlButton, nullptr, &kOpen509, 1001, 9100),
    S(kPg1CustomSize, k36904, kCtlButton, nullptr, &kOpen3790),
};
// Dialog 3771: the finishing controls of template 3856.
const CTLENTRY kGroup54[] = {
    S(1018, k320, kCtlList, nullptr, &kCombo, 2830, 9104),
    S(3850, k320, kCtlBitmap, nullptr, &kPic3850),
    S(1031, k18, kCtlCheck, nullptr, nullptr, 1031, 9103),
    S(1019, k341, kCtlList, nullptr, &kCombo, 2831, 9105),
    S(3851, k341, kCtlBitmap, nullptr, &kPic3851),
    S(1763, k445, kCtlRadio, nullptr, &kSet445),
    S(1769, k445, kCtlRadio, nullptr, &kSet445),
    S(1764, k445, kCtlRadio, nullptr, &kSet445),
    S(kPg1Poster, k36868, kCtlButton, PG_G1Button1003, &kOpen532, 1003, 9106),
    S(1020, k448, kCtlList, nullptr, &kCombo, 1189, 9045),
    S(3772, k448, kCtlBitmap, nullptr, &kPic3772),
    S(1765, k449, kCtlRadio, nullptr, &kSet449),
    S(1766, k449, kCtlRadio, nullptr, &kSet449),
    S(1767, k450, kCtlRadio, nullptr, &kSet450),
    S(1768, k450, kCtlRadio, nullptr, &kSet450),
};
// Dialogs 3460 (input) and 3490 (output).
const CTLENTRY kGroup40[] = {
    S(3464, k388, kCtlList, nullptr, &kCombo, 3463, 9008),
    S(3462, k438, kCtlList, nullptr, &kCombo, 3461, 9083),
    S(3465, k438, kCtlBitmap, nullptr, &kPic3465Alone),
    S(3499, k1352, kCtlTextList),
};
// Value kOutputValue of the source setting is offered before this dialog opens, by
// PG_G53Button1008.
const CTLENTRY kGroup41[] = {S(3492, k453, kCtlList, nullptr, &kCombo, 3491, 9141)};

// The three page tables carry kUiPageHelp and the tables of the sub-dialogs 0. CTL_GroupOf takes
// the array itself, so the entry counts need no upkeep here.
const CTLGROUP kPage518 = CTL_GroupOf(kGroup518, kUiPageHelp), kPage3856 = CTL_GroupOf(kGroup3856, kUiPageHelp),
               kPage580 = CTL_GroupOf(kGroup580, kUiPageHelp), kPaper53 = CTL_GroupOf(kGroup53, 0),
               kFinishing54 = CTL_GroupOf(kGroup54, 0), kInput40 = CTL_GroupOf(kGroup40, 0), kOutput41 = CTL_GroupOf(kGroup41, 0);

// ---- helpers ------------------------------------------------------------------------------

int DefaultOf(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  // The callbacks below add to the handler of the control's kind instead of replacing it. Where
  // they call this decides the outcome: work done before it prepares what the handler will use,
  // and work done after it overrides what the handler has shown.
  const CTLPROC handler = CTX_GetCtlHandler(context);
  return handler != nullptr ? handler(context, event, wParam, lParam) : 0;
}

// The kind's handler for a linked entry of the control's table.
int DefaultFor(CTLCALLCTX* context, const CTLENTRY* linked, UINT event, WPARAM wParam, LPARAM lParam) {
  // The handler finds its control through the context, so the linked entry is put there for the
  // length of the call. It must be taken out again before returning, because callers may pass an
  // entry that lives on their own stack.
  const CTLENTRY* own = context->entry;
  context->entry = linked;
  const CTLPROC handler = CTL_DefaultHandler(static_cast<uint16_t>(linked->kind));
  const int result = handler != nullptr ? handler(context, event, wParam, lParam) : 0;
  context->entry = own;
  return result;
}

int32_t Setting(const CTLCALLCTX* context, DDMID id) {
  return sys_GetSettingFieldValue(context->devmode, context->settings, id);
}

bool Has(const CTLCALLCTX* context, uint32_t capability) {
  return UTL_HasCap(CTX_SessionFromDlg(context->dialog), capability) != 0;
}

bool Notified(UINT event, LPARAM lParam, UINT code) {
  // The property sheet codes are negative numbers written as unsigned: PSN_SETACTIVE is 0U - 200U.
  // The cast turns it back into -200 for the comparison.
  return CTL_NotifyCode(event, lParam) == static_cast<int>(code);
}

// Whether a refresh's changed settings (zero-ended) hold id.
bool Changed(LPARAM keys, DDMID id) {
  // A zero lParam gives a null pointer and the answer false. Since zero ends the list, id 0 can
  // never be found.
  for (const auto* k = reinterpret_cast<const uint16_t*>(keys); k != nullptr && *k != 0; ++k)
    if (*k == id) return true;
  return false;
}

void PostCommand(HWND dialog, int32_t controlId) {
  // The click is posted, not sent, so the refresh or page notification that asks for it finishes
  // first. A modal dialog opened from inside it would run its message loop in the middle of that
  // work.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED), static_cast<LPARAM>(GetDlgItem(dialog, controlId)));
}

void ShowEnabled(HWND dialog, int32_t controlId, bool on) {
  const HWND control = GetDlgItem(dialog, controlId);
  // Callers pass ids without checking which template is open, so a control the dialog does not
  // have is passed over.
  if (control == 0) return;
  ShowWindow(control, on ? SW_SHOW : SW_HIDE);
  EnableWindow(control, on ? 1 : 0);
}

// Whether the model describes the setting at all.
bool ModelLists(const CTLCALLCTX* context, DDMID id) {
  uint16_t flags = 0, error = 0;
  uint32_t options = 0;
  const char16_t* name = nullptr;
  DDD_RECORD* record = nullptr;
  // A successful query hands out a record that has to be released, even though only its existence
  // matters here. Without a model the answer is false.
  if (context->model == nullptr ||
      ddd_GetFeature(context->model, id, &flags, &options, &name, &record, &error) == 0)
    return false;
  ddd_ReleaseRecord(record);
  return true;
}

int32_t SelectorLine(HWND dialog) {
  const HWND selector = GetDlgItem(dialog, kPg1Selector);
  // A missing selector gives -1, the same number CB_GETCURSEL returns as CB_ERR when no line is
  // selected, so callers have a single case to handle.
  return selector != 0 ? static_cast<int32_t>(SendMessageW(selector, CB_GETCURSEL, 0, 0)) : -1;
}

const char16_t* TitleOf(const CTLCALLCTX* context, DDMID id) {
  const char16_t* title = ddd_ListGetTitle(CTX_OptionListOfItem(context, id));
  // An empty text replaces a missing title because the result goes into a message format as a
  // string argument.
  return title != nullptr ? title : u"";
}

void Warn(CTLCALLCTX* context, UINT messageId) {
  UTL_ResMessageBox(context->dialog, kStrCaption, nullptr, MB_ICONWARNING, static_cast<int32_t>(messageId), nullptr);
}

// At most room - 1 characters and the terminator.
void CopyCut(char16_t* out, size_t room, const char16_t* text) {
  // The room includes the terminator and must be at least 1, as room - 1 is unsigned. With a room
  // of 4, "abcdef" becomes "abc" and the terminator.
  const size_t length = std::min(std::char_traits<char16_t>::length(text), room - 1);
  std::memcpy(out, text, length * sizeof(char16_t));
  out[length] = 0;
}

bool ValidContext(const CTLCALLCTX* context) {
  // This does not cover the control entry, the model or the settings pointer. Callbacks that read
  // context->entry test it themselves.
  return context != nullptr && context->dialog != 0 && context->devmode != nullptr &&
         CTX_SessionFromDlg(context->dialog) != nullptr;
}

}  // namespace

// ---- groups and the procedure -----------------------------------------------------------

const CTLGROUP* PG_Page1Group(uint32_t templateId) {
  // The three templates share DLG_Proc518, so the template id is what tells their tables apart. An
  // unknown id gives null.
  switch (templateId) {
    case 518: return &kPage518;
    case 580: return &kPage580;
    case 3856: return &kPage3856;
    default: return nullptr;
  }
}

// Keys 53, 54, 40 and 41 are the group numbers given to Sub for dialogs 3731, 3771, 3460 and 3490.
// Key 1 is the group DLG_Proc518 passes on and answers with the table of template 518.
const CTLGROUP* PG_Page1ChildGroup(uint32_t key) {
  switch (key) {
    case 1: return &kPage518;
    case 53: return &kPaper53;
    case 54: return &kFinishing54;
    case 40: return &kInput40;
    case 41: return &kOutput41;
    case kFavSaveGroup: return &kFavSaveGroupDef;
    case kFavManageGroup: return &kFavManageGroupDef;
    default: return nullptr;
  }
}

INT_PTR DLG_Proc518(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DLGSLOTPROC handler = nullptr;
  uint16_t slot = 0;
  // The lookup has to come first, because it fills in the handler and the slot that the two calls
  // below examine and may replace. A message with no handler returns 0, which tells Windows that
  // the dialog did not process it.
  if (DLG_LookupHandler(message, wParam, lParam, kUiDlgPage, &handler, &slot) == 0) return 0;
  DLG_PickSlotProc(PG_OnInitPage1, kSlotInit, &handler, &slot);
  DLG_PickSlotProc(PG_OnSetActiveTips, kSlotActive, &handler, &slot);
  if (handler == nullptr) return 0;
  return DLG_CallHandler(dialog, message, wParam, lParam, 1, kUiDlgPage, handler);
}

INT_PTR PG_OnInitPage1(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call) {
  if (sys_IsRtlLanguage() != 0) UTL_MirrorTabs(dialog);
  // The layer picture composes its own layers; a mirrored layout would
  // flip them.
  if (const HWND layers = GetDlgItem(dialog, kPg1Layers))
    SetWindowLongW(layers, GWL_EXSTYLE, GetWindowLongW(layers, GWL_EXSTYLE) & ~kLayoutRtl);
  // The framework's own set-up runs before the tooltips are added, and its result is what the
  // caller gets whether or not the tooltip window could be made.
  const INT_PTR result = DLG_OnInitPage(dialog, message, wParam, lParam, group, call);
  if (TIP_CreateForPage(dialog) != 0) TIP_AddPageTools(dialog);
  return result;
}

INT_PTR PG_OnSetActiveTips(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call) {
  // The tooltip step needs the context out of call and is left out when there is none; the
  // framework's activation runs either way.
  if (call != nullptr) TIP_ShowOptionList(call->context, dialog);
  return DLG_OnSetActive(dialog, message, wParam, lParam, group, call);
}

// ---- supporting routines ----------------------------------------------------------------

int PG_MarkPageChanged(UISESSION* session) {
  // The mark means that a dialog was opened from the page, not that a setting changed.
  // PG_G1Button3833 uses it up at the next PSN_KILLACTIVE, letting that one leave pass without the
  // text check. The result is 1 even for a model without the capability, where nothing is marked.
  if (session == nullptr) return 0;
  if (UTL_HasCap(session, kCapPageCheck) != 0) CTX_SetPageMode(session, 1);
  return 1;
}

int PG_RebuildOptionList(CTLCALLCTX* context, DDMID id) {
  if (context == nullptr) return 0;
  // The reference count is copied first, since the cached record may not outlive the releases.
  // With a count of 2 the list is released twice and acquired twice, so its holders still balance
  // afterwards. A list that is not cached has a count of 0, and both loops are skipped with result
  // 1.
  const OPTCACHEREC* cached = CTX_FindCachedOptionList(context->dialog, id);
  const int32_t references = cached != nullptr ? cached->references : 0;
  for (int32_t n = 0; n < references; ++n)
    if (CTX_ReleaseOptionList(context->dialog, id) == 0) return 0;
  for (int32_t n = 0; n < references; ++n) {
    DDD_OPTION_LIST* list = nullptr;
    // The acquire answers 0 on success.
    if (CTX_AcquireOptionList(context->dialog, CTX_ResModule(), context->model, id, nullptr, &list) != 0) return 0;
  }
  return 1;
}

int PG_ShowBidiLink(HWND dialog, int32_t controlId) {
  const UISESSION* session = CTX_SessionFromDlg(dialog);
  bool shown = false;
  // The picture starts out hidden and is shown only when the status link is on and the stored
  // value can be read as 1. A failed read therefore hides it.
  if (session != nullptr && LNK_StatusLinkOn(dialog)) {
    BYTE* bytes = nullptr;
    DWORD size = 0;
    // The value is read as two bytes, low byte first: 01 00 gives 1 and shows the picture, while
    // 01 01 gives 257 and hides it. The size is tested before either byte is touched.
    if (SMN_ReadValue(session->printer, &bytes, &size, kPg1BidiValue) == 1 && bytes != nullptr && size >= 2)
      shown = (bytes[0] | bytes[1] << 8) == 1;
    // The buffer belongs to this function once it has been read. GlobalFree takes a null pointer
    // without harm, so a failed read needs no branch.
    GlobalFree(bytes);
  }
  return CTL_ShowByState(GetDlgItem(dialog, controlId), shown ? kShow : kHide);
}

bool PG_IsEmptyText(DDMID id, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings) {
  // Only a text (or font) field has an address to give.
  const auto* text = static_cast<const char16_t*>(dma_GetValuePointer(devmode, settings, id));
  // A setting that gives no address counts as not empty, so the checks built on this do not demand
  // a text where there is no text field.
  return text != nullptr && text[0] == 0;
}

// Offers to switch setting id to value before a dialog that depends on it opens. The result is 0
// when the question cannot be put, because the context is invalid or the value is not in the
// option list. It is 1 otherwise, even if the user declines, so it does not tell whether the
// setting changed.
int PG_ConfirmOption(CTLCALLCTX* context, const CTLENTRY* entry, DDMID id, int32_t comboId, uint32_t value,
                     UINT messageId) {
  if (!ValidContext(context) || entry == nullptr) return 0;
  const DDD_OPTION_LIST* list = CTX_OptionListOfItem(context, id);
  if (list == nullptr) return 0;
  // The search stops at the first entry holding the value and keeps its index in the full list,
  // which the state query and the line count below both need.
  int32_t option = -1;
  for (uint32_t i = 0; i < list->count && option < 0; ++i)
    if (static_cast<uint32_t>(ddd_VariantToInt(list->valueType, &list->entries[i].value)) == value)
      option = static_cast<int32_t>(i);
  if (option < 0) return 0;
  uint16_t code = 0, state = 0;
  // No question is asked when the state query answers with a nonzero code for this option, nor, on
  // the next line, when the setting already has the value.
  if (CTX_GroupItemState(context->dialog, id, option, &code, &state) != 0 && code != 0) return 1;
  if (static_cast<uint32_t>(Setting(context, id)) == value) return 1;
  const char16_t* name = list->entries[option].name != nullptr ? list->entries[option].name : u"";
  char16_t* text = nullptr;
  // The option's name is passed twice because the message has two places for it. The formatted
  // text is allocated here and freed right after the message box has closed.
  if (UTL_FormatResString(nullptr, &text, 0, messageId, TitleOf(context, id), name, name) == 0) return 1;
  const int answer = UTL_ResMessageBox(context->dialog, kStrCaption, nullptr, MB_YESNO | MB_ICONINFORMATION,
                                       kUiNone, text);
  GlobalFree(text);
  if (answer != IDYES) return 1;
  uint16_t type = 0;
  uint32_t size = 8;
  alignas(8) uint8_t raw[8] = {};
  // The read is there for the type and size of the stored field, which the checked write needs.
  // The old value that arrives in raw is not used. If either step fails, the combo box is left as
  // it was.
  if (dma_GetValueEx(id, context->devmode, context->settings, &type, &size, raw) != DMA_OK ||
      dma_SetValueChecked(context->devmode, context->settings, id, type, size, value) != 0)
    return 1;
  // The combo box lists only the options that are not hidden.
  int32_t line = 0;
  // The option's index becomes a line number by counting the visible options before it. For option
  // 4 with options 1 and 2 hidden, options 0 and 3 are counted and the line is 2.
  for (int32_t n = 0; n < option; ++n)
    if (CTL_OptionState(context->dialog, id, n) != kHide) ++line;
  SendDlgItemMessageW(context->dialog, comboId, CB_SETCURSEL, static_cast<WPARAM>(line), 0);
  // CB_SETCURSEL sends no CBN_SELCHANGE to the dialog, so the control has to be refreshed
  // explicitly. The entry is looked up in the table of the current group.
  if (const CTLENTRY* combo = CTX_FindCtl(context->dialog, context->groupKey, comboId)) CTL_RefreshCtl(context, combo);
  return 1;
}

// True when the text dialog should open by itself as the page becomes active: the main text is
// empty, the mode is 1 or 2, and the model's attributes mark the mode setting as enforced.
bool PG_TextPromptDue(const CTLCALLCTX* context) {
  if (!ValidContext(context) || !PG_IsEmptyText(kPgMainText, context->devmode, context->settings)) return false;
  const int32_t mode = Setting(context, kPg1TextMode);
  if (mode != 1 && mode != 2) return false;
  // Whatever the member's name suggests, it is read here as the table of value attributes. Without
  // a model a null table goes into the lookup.
  const auto* attrs =
      context->model != nullptr ? static_cast<const DMD_VALUE_ATTRS*>(context->model->specialFiles) : nullptr;
  uint16_t flags = 0;
  return dmd_LookupValueAttr(kPg1TextMode, attrs, &flags) != 0 && (flags & kDmdAttrEnforced) != 0;
}

int PG_CheckRequiredText(CTLCALLCTX* context) {
  if (!ValidContext(context)) return 0;
  const auto empty = [context](DDMID id) { return PG_IsEmptyText(id, context->devmode, context->settings); };
  // A result of 1 means a text is missing and the user has already been told, so the caller shows
  // no message of its own. Mode 2 needs the main text, mode 3 the number, mode 1 the main text and
  // perhaps a second one; the other modes need nothing.
  switch (Setting(context, kPg1TextMode)) {
    case 2:
      if (!empty(kPgMainText)) return 0;
      Warn(context, kPg1StrNeedsText);
      return 1;
    case 3:
      if (!empty(kPgNumber)) return 0;
      Warn(context, kPg1StrNeedsNumber);
      return 1;
    case 1: {
      if (empty(kPgMainText)) {
        Warn(context, kPg1StrNeedsName);
        return 1;
      }
      // The capability decides which of the two settings holds the second text. It is required
      // only if the model has options for that setting, and the main text is checked first, so one
      // attempt to leave gives one message.
      const DDMID second = Has(context, kCapSecondTextLong) ? kPgSecondTextLong : kPgSecondText;
      if (!PG_HasOptions(context, second) || !empty(second)) return 0;
      PG_ShowMissingText(context, kPg1TextMode, second);
      return 1;
    }
    default: return 0;
  }
}

int PG_OnPaperSizeRefresh(CTLCALLCTX* context, LPARAM keys) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  // The refresh must reach the paper list, the paper size must be among the changed settings, and
  // its new value must be the custom one. Refreshes caused by other settings therefore do not open
  // the dialog again while custom paper stays selected.
  if (entry == nullptr || entry->controlId != kPg1Paper || !Changed(keys, kPg1PaperSize)) return 0;
  if (static_cast<uint32_t>(Setting(context, kPg1PaperSize)) != kPg1CustomPaper) return 0;
  // Posting lets the refresh end first. The message comes back to PG_G1List1006, which then calls
  // PG_OpenCustomSize.
  PostMessageW(context->dialog, kCtlMessage2533, static_cast<WPARAM>(kPg1Paper), 0);
  return 1;
}

int PG_OpenCustomSize(CTLCALLCTX* context) {
  // The button is looked up in the table of the current group, as the paper list appears both on
  // template 580 and in dialog 3731. Its kind's handler then gets the same WM_COMMAND a real click
  // would bring. The context must have been checked by the caller.
  const CTLENTRY* button = CTX_FindCtl(context->dialog, context->groupKey, kPg1CustomSize);
  if (button == nullptr) return 0;
  return DefaultFor(context, button, WM_COMMAND, MAKEWPARAM(kPg1CustomSize, BN_CLICKED),
                    static_cast<LPARAM>(GetDlgItem(context->dialog, kPg1CustomSize)));
}

// ---- callbacks ------------------------------------------------------------------------------

int PG_G1Button1355(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (!ValidContext(context)) return DefaultOf(context, event, wParam, lParam);
  FAV_STATE* state = FAV_StateOfDlg(context->dialog);
  if (event == WM_COMMAND && state != nullptr) {
    // Both fields are cleared on each click, so a name from an earlier save does not appear again.
    // This has to precede the default handler, which opens dialog 929.
    state->name[0] = 0;
    state->comment[0] = 0;
    // A user entry is offered for saving again under its own name and
    // comment.  A preset's name cannot be saved under, and its comment
    // describes the preset, not what the user is about to save: both stay
    // empty.
    const FAV_ENTRY* entry = FAV_EntryAt(state, SelectorLine(context->dialog));
    if (entry != nullptr && entry->flag != 0) {
      CopyCut(state->name, kFavNameChars, entry->name);
      if (entry->comment != nullptr) CopyCut(state->comment, kFavCommentChars, entry->comment);
    }
    PG_MarkPageChanged(CTX_SessionFromDlg(context->dialog));
  }
  return DefaultOf(context, event, wParam, lParam);
}

int PG_G1Button1356(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (event != WM_COMMAND || !ValidContext(context)) return DefaultOf(context, event, wParam, lParam);
  FAV_STATE* state = FAV_StateOfDlg(context->dialog);
  if (state == nullptr) return 0;
  // Dialog 930 shows each entry's settings in this page-owned buffer.
  state->displayDevmode = static_cast<DRV_DEVMODE*>(GlobalAlloc(GPTR, dmd_GetDevmodeSize(0)));
  if (state->displayDevmode == nullptr) return 0;
  // With modified settings position 0 is used instead of the selector's line. Otherwise the
  // position is that line, or -1 when nothing is selected.
  state->selectedPosition = state->modified != 0 ? 0 : SelectorLine(context->dialog);
  PG_MarkPageChanged(CTX_SessionFromDlg(context->dialog));
  const int result = DefaultOf(context, event, wParam, lParam);
  // The state is looked up again because the dialog has run its own message loop in the meantime.
  // Clearing the pointer keeps later code from using the freed buffer.
  if ((state = FAV_StateOfDlg(context->dialog)) != nullptr) {
    GlobalFree(state->displayDevmode);
    state->displayDevmode = nullptr;
  }
  return result;
}

int PG_G1Button1001(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  // This only marks the page; the entry's data decides which dialog opens. That lets one callback
  // serve the paper button, which opens 3731, and the finishing button of template 580, which
  // opens 509.
  if (event == WM_COMMAND && ValidContext(context)) PG_MarkPageChanged(CTX_SessionFromDlg(context->dialog));
  return DefaultOf(context, event, wParam, lParam);
}

int PG_G1Button1004(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (!ValidContext(context) || context->entry == nullptr) return 0;
  uint16_t mode = 0;
  // The size unit mode is the index into kUnitTargets: 0 opens dialog 534, 1 opens 867 and 2 opens
  // 3670. A higher mode, or one that cannot be read, ends the call before the default handler, for
  // a refresh as much as for a click.
  if (UTL_GetSizeUnitMode(CTX_SessionFromDlg(context->dialog), &mode) == 0 || mode > 2) return 0;
  if (event == WM_COMMAND) PG_MarkPageChanged(CTX_SessionFromDlg(context->dialog));
  const auto* targets = static_cast<const CTLENTRY*>(context->entry->data);
  // The chosen entry stands in for the button with the button's settings.
  CTLENTRY chosen = targets[mode];
  // The target entries have no items of their own. Without the button's items the handler would
  // treat it as bound to no setting.
  chosen.itemCount = context->entry->itemCount;
  chosen.items = context->entry->items;
  return DefaultFor(context, &chosen, event, wParam, lParam);
}

int PG_G53Button2832(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (event == WM_COMMAND && ValidContext(context))
    PG_ConfirmOption(context, context->entry, kPg1SourceSetting, kPg1Source, kInputValue, kPg1StrAskInput);
  return DefaultOf(context, event, wParam, lParam);
}

int PG_G53Button1008(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (event == WM_COMMAND && ValidContext(context)) {
    PG_MarkPageChanged(CTX_SessionFromDlg(context->dialog));
    // As with the input button, declining leaves the source setting alone and the output dialog
    // opens all the same.
    PG_ConfirmOption(context, context->entry, kPg1SourceSetting, kPg1Source, kOutputValue, kPg1StrAskOutput);
  }
  return DefaultOf(context, event, wParam, lParam);
}

// One callback covers the whole life of the text button: it asks for a missing text on entering
// the page, checks it on leaving, opens the dialog for the current mode on a click, and may open
// it when the mode changes.
int PG_G1Button3833(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (!ValidContext(context) || context->entry == nullptr) return 0;
  UISESSION* session = CTX_SessionFromDlg(context->dialog);
  if (Notified(event, lParam, PSN_SETACTIVE)) {
    if (PG_TextPromptDue(context)) PostCommand(context->dialog, kPg1TextButton);
  } else if (Notified(event, lParam, PSN_KILLACTIVE) && Has(context, kCapPageCheck)) {
    if (CTX_GetPageMode(session) != 0) {
      // A sub-dialog opened from the page asked for this one leave.
      CTX_SetPageMode(session, 0);
    } else if (PG_CheckRequiredText(context) != 0) {
      // The missing text stops the normal handling: a click on the text button is posted, so its
      // dialog opens once this notification is done, and 1 is returned in place of the default
      // result.
      PostCommand(context->dialog, kPg1TextButton);
      return 1;
    }
  } else if (event == WM_COMMAND) {
    PG_MarkPageChanged(session);
    const int32_t mode = Setting(context, kPg1TextMode);
    // The table ends at mode 4: a later mode opens nothing.
    if (mode < 0 || static_cast<uint32_t>(mode) >= kTextTargetCount) return 0;
    const auto* targets = static_cast<const CTLENTRY*>(context->entry->data);
    // The table entry is copied so the button's items can be added without touching the constant
    // table. DefaultFor puts the button's own entry back before this local copy goes away.
    CTLENTRY chosen = targets[mode];
    chosen.itemCount = context->entry->itemCount;
    chosen.items = context->entry->items;
    return DefaultFor(context, &chosen, event, wParam, lParam);
  } else if (event == kCtlRefresh && Has(context, kCapPromptOnModeChange) && Changed(lParam, kPg1TextMode)) {
    PostCommand(context->dialog, kPg1TextButton);
  }
  return DefaultOf(context, event, wParam, lParam);
}

int PG_G1Button1003(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (!ValidContext(context)) return DefaultOf(context, event, wParam, lParam);
  // The button serves only the pages-per-sheet and poster lists: a model
  // without both has nothing for it to open, though the layout check still
  // recomputes their codes.
  const bool serves = ModelLists(context, kPg1Pages) || ModelLists(context, kPg1PosterSetting);
  if (event == kCtlRefresh && serves) {
    bool open = false;
    // A change of the pages setting takes precedence: if it changed to 4 while the poster setting
    // changed to 5, the dialog stays closed. Pages values 9 and 10 open it, as does poster value 5
    // when the pages setting did not change.
    if (Changed(lParam, kPg1Pages)) {
      const int32_t pages = Setting(context, kPg1Pages);
      open = pages == 9 || pages == 10;
    } else if (Changed(lParam, kPg1PosterSetting)) {
      open = Setting(context, kPg1PosterSetting) == 5;
    }
    if (open) PostCommand(context->dialog, kPg1Poster);
  } else if (event == WM_COMMAND) {
    PG_MarkPageChanged(CTX_SessionFromDlg(context->dialog));
  }
  const int result = DefaultOf(context, event, wParam, lParam);
  // After the kind's own refresh, which would show it again.
  if (CTL_IsRefresh(event, lParam) && !serves) ShowEnabled(context->dialog, kPg1Poster, false);
  return result;
}

int PG_G1List1006(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (!ValidContext(context) || context->entry == nullptr) return DefaultOf(context, event, wParam, lParam);
  if (Notified(event, lParam, PSN_SETACTIVE)) {
    // The option list is rebuilt before the default handler runs, so the control is filled from
    // the new list. If that fails, the activation ends here with 0.
    const CTLITEM* item = CTX_CtlItemAt(context->entry, 0);
    if (item == nullptr || PG_RebuildOptionList(context, item->id) == 0) return 0;
  } else if (event == kCtlRefresh) {
    PG_OnPaperSizeRefresh(context, lParam);
  } else if (event == kCtlMessage2533) {
    // This is the message posted by PG_OnPaperSizeRefresh. It is fully dealt with here and does
    // not go on to the list's own handler.
    return PG_OpenCustomSize(context);
  }
  return DefaultOf(context, event, wParam, lParam);
}

int PG_G1List1016(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (!ValidContext(context)) return DefaultOf(context, event, wParam, lParam);
  // The control is set from the settings first, since the source may have been changed elsewhere,
  // for instance by PG_ConfirmOption.
  if (event == kCtlRefresh) CTL_SelectFromSettings(context, context->entry);
  // Value 4 of the source feeds from the input unit: its own controls show
  // instead of the tray's.
  const bool unit = Setting(context, kPg1SourceSetting) == static_cast<int32_t>(kInputValue);
  // The switch is made on each event that reaches this callback, not just on a refresh. No
  // template needs to hold all six controls, because ShowEnabled passes over those that are
  // missing.
  for (const int32_t id : {3494, 3498, 3499}) ShowEnabled(context->dialog, id, !unit);
  for (const int32_t id : {3467, 3497, 3465}) ShowEnabled(context->dialog, id, unit);
  return DefaultOf(context, event, wParam, lParam);
}

int PG_G1Edit1011(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (!ValidContext(context) || context->entry == nullptr) return DefaultOf(context, event, wParam, lParam);
  const CTLENTRY* entry = context->entry;
  // The change may arrive in either of two forms, as a WM_COMMAND with the code in the high word
  // or as a WM_NOTIFY with the code in its header.
  const bool changed = (event == WM_COMMAND && HIWORD(wParam) == kEditChanged) ||
                       (event == WM_NOTIFY && lParam != 0 && reinterpret_cast<const NMHDR*>(lParam)->code == kEditChanged);
  if (changed) {
    BOOL translated = 0;
    const auto typed = static_cast<int32_t>(GetDlgItemInt(context->dialog, entry->controlId, &translated, 1));
    alignas(8) uint8_t stored[8] = {};
    uint16_t type = 0;
    uint32_t size = sizeof stored;
    // An empty field or one without a valid number leaves translated at 0, and the preview is not
    // touched while the user is still typing.
    if (translated != 0 &&
        dma_GetValueEx(kPg1CopiesSetting, context->devmode, context->settings, &type, &size, stored) == DMA_OK) {
      alignas(8) uint8_t shown[8] = {};
      // The typed number is put into a zeroed buffer of eight bytes, laid out like the stored one,
      // so that both can be compared under the setting's own type.
      std::memcpy(shown, &typed, std::min<size_t>(sizeof typed, sizeof shown));
      // The preview is told only when the typed number differs from the stored one. Filling the
      // field with the value it already stands for causes no redraw.
      if (ddd_CompareValues(type, shown, stored) != 0) UTL_NotifyPreview(context->dialog);
    }
  }
  if (Notified(event, lParam, PSN_SETACTIVE)) {
    // The field holds no more digits than the highest number of copies.
    int32_t low = 0, high = 0;
    const auto* data = static_cast<const EDITDATA*>(entry->data);
    if (data != nullptr && data->desc != nullptr && CTX_GetRange(context, entry, &low, &high) != 0 && high > 0) {
      // The limit goes into a local copy because the description is shared and constant. Both
      // local objects need to last only as long as the call that receives them.
      EDITDESC limited = *data->desc;
      limited.maxLength = 0;
      // Counts the decimal digits by dividing until nothing is left: 9999 becomes 999, 99, 9 and
      // 0, which makes a length of 4. The test for high > 0 above keeps the length from ending at
      // zero.
      for (int32_t h = high; h > 0; h /= 10) ++limited.maxLength;
      const EDITDATA own{&limited, data->precision};
      return CTL_EditNumberFor(context, event, wParam, lParam, entry, &own);
    }
  }
  return DefaultOf(context, event, wParam, lParam);
}

int PG_G1Group3854(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (!ValidContext(context)) return DefaultOf(context, event, wParam, lParam);
  if (event == WM_COMMAND && HIWORD(wParam) == kGroupFocus) {
    // The summary passes the focus on to the first window after it in the sibling order that has
    // the tab stop style. If there is none, or the control is missing, the focus stays where it
    // is.
    for (HWND next = GetWindow(GetDlgItem(context->dialog, kPg1Summary), GW_HWNDNEXT); next != 0;
         next = GetWindow(next, GW_HWNDNEXT)) {
      if ((GetWindowLongW(next, GWL_STYLE) & WS_TABSTOP) != 0) {
        SetFocus(next);
        break;
      }
    }
  } else if (Notified(event, lParam, PSN_SETACTIVE)) {
    // The paper size options are rebuilt before the summary is composed on activation. A plain
    // refresh updates the summary without that step.
    PG_RebuildOptionList(context, kPg1PaperSize);
    SUM_UpdatePageSummary(context);
  } else if (event == kCtlRefresh) {
    SUM_UpdatePageSummary(context);
  }
  return DefaultOf(context, event, wParam, lParam);
}

int PG_G1Group3858(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (!ValidContext(context)) return DefaultOf(context, event, wParam, lParam);
  if (CTL_IsRefresh(event, lParam)) {
    std::array<char16_t, kDetailChars> text{};
    int32_t room = kDetailChars * static_cast<int32_t>(sizeof(char16_t));
    // The old text stays on screen when no new one can be composed.
    if (SUM_DetailText(context, text.data(), &room) != 0) SetDlgItemTextW(context->dialog, kPg1SummaryText, text.data());
    // Mode kModeNone grays the text and its label, but does not clear them. PG_G1Button3859
    // applies the same test to the button, so the three controls change together.
    const bool on = Setting(context, kPg1TextMode) != static_cast<int32_t>(kModeNone);
    for (const int32_t id : {kPg1SummaryText, kPg1SummaryLabel})
      if (const HWND control = GetDlgItem(context->dialog, id)) EnableWindow(control, on ? 1 : 0);
  } else if (event == WM_COMMAND && HIWORD(wParam) == kGroupFocus) {
    // The text hands the focus straight to the button that opens dialog 3771.
    if (const HWND more = GetDlgItem(context->dialog, kPg1MoreButton)) SetFocus(more);
  }
  return DefaultOf(context, event, wParam, lParam);
}

int PG_G1Button3859(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (!ValidContext(context)) return DefaultOf(context, event, wParam, lParam);
  if (event == WM_COMMAND) PG_MarkPageChanged(CTX_SessionFromDlg(context->dialog));
  const int result = DefaultOf(context, event, wParam, lParam);
  // After the kind's own refresh, which would enable the button again.
  if (CTL_IsRefresh(event, lParam))
    EnableWindow(GetDlgItem(context->dialog, kPg1MoreButton),
                 Setting(context, kPg1TextMode) != static_cast<int32_t>(kModeNone) ? 1 : 0);
  return result;
}

int PG_G1Bitmap3852(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  // The control takes the size of the model's logo before the default handler sets it up. The
  // picture is loaded here only for its width and height and then freed. Without one the control
  // keeps the size given by the template.
  if (event == WM_INITDIALOG && context != nullptr && context->model != nullptr) {
    uint16_t width = 0, height = 0;
    uint8_t* picture = ddd_GetSectionBitmap(context->model->mainDataFile, context->model->linkedDataFile,
                                            kPg1LogoSection, &width, &height);
    if (picture != nullptr)
      SetWindowPos(GetDlgItem(context->dialog, kPg1Logo), 0, 0, 0, width, height, SWP_NOZORDER | SWP_NOMOVE);
    GlobalFree(picture);
  }
  return DefaultOf(context, event, wParam, lParam);
}

int PG_G1Bitmap3856(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (!ValidContext(context)) return DefaultOf(context, event, wParam, lParam);
  const HWND picture = GetDlgItem(context->dialog, kPg1Bidi);
  const int result = DefaultOf(context, event, wParam, lParam);
  // The link's own visibility wins over the kind's refresh.
  if (Notified(event, lParam, PSN_SETACTIVE)) {
    // The timer belongs to the picture's window and has no callback, so its WM_TIMER arrives in
    // PG_BidiPictureWndProc. It is stopped when the page is left, under the same capability test
    // that started it.
    if (!Has(context, kCapNoBidiTimer)) SetTimer(picture, kPg1BidiTimer, kPg1BidiPeriod, nullptr);
    PG_ShowBidiLink(context->dialog, kPg1Bidi);
  } else if (Notified(event, lParam, PSN_KILLACTIVE)) {
    if (!Has(context, kCapNoBidiTimer)) KillTimer(picture, kPg1BidiTimer);
  } else if (event == kCtlRefresh) {
    PG_ShowBidiLink(context->dialog, kPg1Bidi);
  }
  return result;
}

// ---- picture windows ---------------------------------------------------------------------

LRESULT PG_LogoWndProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, const CTLENTRY* entry) {
  // Only the left button is handled here. A model without an address, or with an empty one, makes
  // the click do nothing.
  if (message != WM_LBUTTONDOWN) return PIC_BitmapStaticProc(control, message, wParam, lParam, entry);
  DDD_MODEL* model = CTX_ModelFromDlg(GetParent(control));
  char16_t* address = model != nullptr ? ddd_GetSectionStringAlloc(model->mainDataFile, kPg1Section29, 0) : nullptr;
  // The address reaches the launcher's open as one argument, never as a
  // shell line.
  char* target = address != nullptr && address[0] != 0 ? sys_ToUtf8Alloc(address, nullptr) : nullptr;
  if (target != nullptr) LNC_Open(target);
  GlobalFree(target);
  GlobalFree(address);
  return 0;
}

LRESULT PG_LinkPictureWndProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, const CTLENTRY* entry) {
  const HWND dialog = GetParent(control);
  if (message == WM_LBUTTONDOWN) {
    const UISESSION* session = CTX_SessionFromDlg(dialog);
    // The link is tested again at the moment of the click. With the link off the click is still
    // consumed, so it does not reach the bitmap procedure.
    if (session != nullptr && LNK_StatusLinkOn(dialog)) SMN_StartTool(session->printer, dialog, 1);
    return 0;
  }
  // With the link off the cursor message stops here, and the picture does not get whatever cursor
  // handling PIC_BitmapStaticProc has for it.
  if (message == WM_SETCURSOR && !LNK_StatusLinkOn(dialog)) return 0;
  return PIC_BitmapStaticProc(control, message, wParam, lParam, entry);
}

LRESULT PG_BidiPictureWndProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, const CTLENTRY* entry) {
  // Each tick of the timer set by PG_G1Bitmap3856 reads the stored value again, so the picture can
  // appear or vanish while the page stays open.
  if (message == WM_TIMER) {
    PG_ShowBidiLink(GetParent(control), GetDlgCtrlID(control));
    return 0;
  }
  // The mouse messages share the behavior of the layer picture, and the remaining ones go to the
  // common bitmap procedure.
  if (message == WM_LBUTTONDOWN || message == WM_SETCURSOR)
    return PG_LinkPictureWndProc(control, message, wParam, lParam, entry);
  return PIC_BitmapStaticProc(control, message, wParam, lParam, entry);
}
