/*
 * Chooses the property pages of a device or document sheet and lays child dialogs over their place
 * on a page. Constant tables describe each page, its dialog template and its children; a request
 * picks a base list by sheet kind and device class, then swaps single pages for variants the
 * session and settings call for. TAB_BuildPageList sizes and allocates the array, and
 * TAB_CreatePages must follow with the same arguments to fill it, each page directly before its
 * children. Once a page window exists, the placing functions create its child dialogs as needed
 * and align them to anchor controls.
 */
#include "ui/TAB_Pages.h"

#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "settings/model/DDD_Model.h"
#include "settings/sys/SYS_Util.h"
#include "platform/comctl/PropSheet.h"
#include "platform/window/Dialog.h"
#include "ui/CTL_Engine.h"
#include "ui/UTL_Text.h"
#include "ui/pages/PG_Page1.h"
#include "ui/pages/PG_Page13.h"
#include "ui/pages/STM_Stamps.h"
#include "ui/pages/PG_Page2.h"
#include "ui/pages/PG_Colour.h"
#include "ui/pages/PG_Fax.h"

namespace {

constexpr uint32_t kCapSheetPage46 = kDddCapabilityBit + 25;
constexpr uint32_t kCapFaxPage = kDddCapabilityBit + 41;
constexpr uint32_t kTitleFeature17 = 36894;
constexpr uint32_t kFaxPage = 52;

// The control groups, one per key; keys 18 and 19 share one, 50 and 51
// another.  The page code fills their entries.
constexpr CTLGROUP Page(uint32_t help) { return CTLGROUP{nullptr, 0, help, nullptr, nullptr, 0}; }
// The position in this table is the key, so entries may not be dropped or reordered. The ones with
// help sit at 1, 2, 3, 5, 13, 17, 46 and 52, and the last entry is key 58.
const CTLGROUP kGroups[kCtxGroupSlots] = {
    Page(0), Page(kUiPageHelp), Page(kUiPageHelp), Page(kUiPageHelp), Page(0), Page(kUiPageHelp), Page(0),
    Page(0), Page(0), Page(0), Page(0), Page(0), Page(0), Page(kUiPageHelp), Page(0), Page(0), Page(0),
    Page(kUiPageHelp), Page(0), Page(0), Page(0), Page(0), Page(0), Page(0), Page(0), Page(0), Page(0),
    Page(0), Page(0), Page(0), Page(0), Page(0), Page(0), Page(0), Page(0), Page(0), Page(0), Page(0),
    Page(0), Page(0), Page(0), Page(0), Page(0), Page(0), Page(0), Page(0), Page(kUiPageHelp), Page(0),
    Page(0), Page(0), Page(0), Page(0), Page(kUiPageHelp), Page(0), Page(0), Page(0), Page(0), Page(0),
    Page(0)};

// A group supplied by PG_PageGroup wins over the table, and it is asked with the original key,
// before 19 becomes 18 or 51 becomes 50. The key is not range checked, so it must be below
// kCtxGroupSlots.
const CTLGROUP* GroupOf(uint32_t key) {
  if (const CTLGROUP* built = PG_PageGroup(key)) return built;
  if (key == 19) key = 18;
  if (key == 51) key = 50;
  return &kGroups[key];
}

// A child made this way has a group but no dialog, so it adds one entry to the flattened list and
// TabAnchorOf gives it no anchor.
#define CHILD(k) PAGEDEF{k, GroupOf(k), nullptr}
const PAGEDEF kChildren1[] = {CHILD(20), CHILD(35), CHILD(36), CHILD(53), CHILD(40), CHILD(21), CHILD(37), CHILD(48),
                              CHILD(10), CHILD(41), CHILD(22), CHILD(42), CHILD(44), CHILD(43), CHILD(55)};
// Against kChildren1 this leaves out 20, 53 and 40 and adds 56, 57 and 58, so both hold 15
// children.
const PAGEDEF kChildren1v580[] = {CHILD(35), CHILD(36), CHILD(21), CHILD(37), CHILD(48), CHILD(10), CHILD(41), CHILD(22),
                                  CHILD(42), CHILD(44), CHILD(43), CHILD(55), CHILD(56), CHILD(57), CHILD(58)};
// This is kChildren1 with 54 put in before 55, which makes 16 children; a list with this variant
// is therefore one entry longer.
const PAGEDEF kChildren1v3856[] = {CHILD(20), CHILD(35), CHILD(36), CHILD(53), CHILD(40), CHILD(21),
                                   CHILD(37), CHILD(48), CHILD(10), CHILD(41), CHILD(22), CHILD(42),
                                   CHILD(44), CHILD(43), CHILD(54), CHILD(55)};
const PAGEDEF kChildren2[] = {CHILD(16), CHILD(14), CHILD(29), CHILD(28), CHILD(39)};
const PAGEDEF kChildren3[] = {CHILD(11), CHILD(26), CHILD(27)};
const PAGEDEF kChildren17[] = {CHILD(18), CHILD(19), CHILD(25), CHILD(50), CHILD(51)};
const PAGEDEF kChildren13[] = {CHILD(4), CHILD(8)};
const PAGEDEF kChildren5[] = {CHILD(23), CHILD(24)};
const PAGEDEF kChildren46[] = {CHILD(47), CHILD(23), CHILD(24)};
#undef CHILD

// The child count is deduced from the array, so adding a child to a table needs no second edit.
// The DLGDEF keeps a pointer to the array, which must therefore have static lifetime.
template <size_t N>
constexpr DLGDEF Dialog(uint32_t templateId, uint32_t key, const PAGEDEF (&children)[N], uint32_t feature = 0,
                        DLGPROC proc = nullptr) {
  return DLGDEF{templateId, proc, key, kUiNone, feature, children, static_cast<uint32_t>(N)};
}
constexpr DLGDEF Alone(uint32_t templateId, uint32_t key, DLGPROC proc) {
  return DLGDEF{templateId, proc, key, kUiNone, 0, nullptr, 0};
}

const DLGDEF kDialog1 = Dialog(518, 1, kChildren1, 0, DLG_Proc518);
const DLGDEF kDialog1v580 = Dialog(580, 1, kChildren1v580, 0, DLG_Proc518);
const DLGDEF kDialog1v3856 = Dialog(3856, 1, kChildren1v3856, 0, DLG_Proc518);
const DLGDEF kDialog2 = Dialog(566, 2, kChildren2, 0, DLG_Proc566);
const DLGDEF kDialog3 = Dialog(2231, 3, kChildren3, 0, DLG_Proc2231);
const DLGDEF kDialog3v2561 = Alone(2561, 3, DLG_Proc2231);
const DLGDEF kDialog17 = Dialog(538, 17, kChildren17, kTitleFeature17, DLG_Proc538);
const DLGDEF kDialog13 = Dialog(504, 13, kChildren13, 0, DLG_Proc504);
const DLGDEF kDialog52 = Alone(517, kFaxPage, DLG_Proc517);
const DLGDEF kDialog52v6011 = Alone(6011, kFaxPage, DLG_Proc517);
const DLGDEF kDialog5 = Dialog(501, 5, kChildren5, 0, DLG_Proc501);
const DLGDEF kDialog46 = Dialog(3580, 46, kChildren46, 0, DLG_Proc3580);
const DLGDEF kDialog6 = Alone(503, 6, DLG_Proc503);

const PAGEDEF kPage1{1, GroupOf(1), &kDialog1};
// Variants of a page keep its group key and differ in dialog and, here, in group: PG_Page1Group is
// asked by template id because GroupOf knows only the key.
const PAGEDEF kPage1v580{1, PG_Page1Group(580), &kDialog1v580};
const PAGEDEF kPage1v3856{1, PG_Page1Group(3856), &kDialog1v3856};
const PAGEDEF kPage2{2, GroupOf(2), &kDialog2};
const PAGEDEF kPage3{3, GroupOf(3), &kDialog3};
const PAGEDEF kPage3v2561{3, PG_Page3Group(2561), &kDialog3v2561};
const PAGEDEF kPage17{17, GroupOf(17), &kDialog17};
const PAGEDEF kPage13{13, GroupOf(13), &kDialog13};
const PAGEDEF kPage52{kFaxPage, GroupOf(kFaxPage), &kDialog52};
const PAGEDEF kPage52v6011{kFaxPage, GroupOf(kFaxPage), &kDialog52v6011};
const PAGEDEF kPage5{5, GroupOf(5), &kDialog5};
const PAGEDEF kPage46{46, GroupOf(46), &kDialog46};
const PAGEDEF kPage6{6, GroupOf(6), &kDialog6};

// The device-options page follows the device page (5, or its variant 46).
const PAGEDEF* const kDeviceList[] = {&kPage5, &kPage6};
const PAGEDEF* const kDocumentList[] = {&kPage1, &kPage2, &kPage3, &kPage17, &kPage13};
// Besides the added fax page, this order puts page 3 before page 2. The lengths of these lists are
// written as literals in TAB_ChoosePages and must be changed together with them.
const PAGEDEF* const kDocumentList34[] = {&kPage1, &kPage3, &kPage2, &kPage17, &kPage13, &kPage52};

uint32_t ChildCount(const PAGEDEF* p) { return p->dialog != nullptr ? p->dialog->childCount : 0; }

// Both the sizing and the filling call go through here, which keeps their totals equal. With the
// base pages a document sheet counts 16 + 6 + 4 + 6 + 3 = 35 entries; a device sheet counts 3 + 1
// = 4, or 5 when page 46 replaces page 5.
int ChosenVariants(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, int kind, const UISESSION* session,
                   int deviceClass, std::vector<const PAGEDEF*>* pages, uint32_t* total) {
  const PAGEDEF* list[kTabMaxPages] = {};
  uint32_t count = 0;
  const int class3or4 = deviceClass == 3 || deviceClass == 4 ? 1 : 0;
  if (!TAB_ChoosePages(kind, list, deviceClass, class3or4, &count)) return 0;
  *total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // The variant is chosen before counting because variants can have different numbers of
    // children.
    const PAGEDEF* p = TAB_PageVariant(list[i], session, class3or4, devmode, settings);
    pages->push_back(p);
    *total += 1 + ChildCount(p);
  }
  return 1;
}

}  // namespace

// Searches top-level pages only: a child key such as 20 gives null, and key 1 or 3 gives the base
// definition, not the variant a sheet may be using.
const PAGEDEF* TAB_PageDef(uint32_t groupKey) {
  for (const PAGEDEF* p : {&kPage1, &kPage2, &kPage3, &kPage17, &kPage13, &kPage52, &kPage5, &kPage46, &kPage6})
    if (p->groupKey == groupKey) return p;
  return nullptr;
}

int TAB_ChooseFrom(const PAGEDEF* const* pages, uint32_t n, const PAGEDEF* list[kTabMaxPages], int deviceClass,
                   uint32_t* count) {
  if (pages == nullptr || list == nullptr || count == nullptr) return 0;
  *count = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // The fax page is kept for device class 4 alone, so class 3, which shares the list of six,
    // ends up with five pages.
    if (pages[i]->groupKey == kFaxPage && deviceClass != 4) continue;
    // Tested before the store, so the list is never written past kTabMaxPages; a skipped fax page
    // takes no slot.
    if (*count == kTabMaxPages) {
      sys_MessageBox(0, u"Tab's number is too large.\n", u"local_SetWndInfoList error!", MB_OK);
      return 0;
    }
    list[(*count)++] = pages[i];
  }
  return 1;
}

// An unknown kind returns 0 without touching count, so callers must check the result before they
// read it.
int TAB_ChoosePages(int kind, const PAGEDEF* list[kTabMaxPages], int deviceClass, int class3or4, uint32_t* count) {
  if (kind == kTabDeviceSheet) return TAB_ChooseFrom(kDeviceList, 2, list, deviceClass, count);
  if (kind != kTabDocumentSheet) return 0;
  if (class3or4 != 0) return TAB_ChooseFrom(kDocumentList34, 6, list, deviceClass, count);
  return TAB_ChooseFrom(kDocumentList, 5, list, deviceClass, count);
}

// Gives back the definition itself when no variant applies, so the result is null only for a null
// definition. The choice depends on the session, device mode and settings, and can change when
// they do.
const PAGEDEF* TAB_PageVariant(const PAGEDEF* definition, const UISESSION* session, int class3or4,
                               DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings) {
  if (definition == nullptr || definition->dialog == nullptr) return definition;
  switch (definition->dialog->groupKey) {
    case 1:
      switch (UTL_DeviceOptionClass(session, class3or4, devmode, settings)) {
        case 2: return &kPage1v3856;
        case 3: return &kPage1v580;
        default: return definition;
      }
    case 3: return session != nullptr && UTL_ModelClass(session->model) == 2 ? &kPage3v2561 : definition;
    // Page 46 has its own key, so passing it in again reaches the default case and leaves it as it
    // is.
    case 5: return UTL_HasCap(session, kCapSheetPage46) ? &kPage46 : definition;
    case kFaxPage: return UTL_HasCap(session, kCapFaxPage) ? &kPage52v6011 : definition;
    default: return definition;
  }
}

// Goes one level deep: children of children are not listed. The caller frees the array with
// GlobalFree, but its entries point into the definitions and must not be freed.
const PAGEDEF** TAB_Flatten(const PAGEDEF* const* definitions, uint32_t count, uint32_t* countOut) {
  if (countOut != nullptr) *countOut = 0;
  if (definitions == nullptr || countOut == nullptr) return nullptr;
  uint32_t total = 0;
  for (uint32_t i = 0; i < count; ++i) total += 1 + ChildCount(definitions[i]);
  // At least one slot is allocated, so an empty list still gives a non-null array and null is left
  // to mean failure.
  auto** out = static_cast<const PAGEDEF**>(GlobalAlloc(GPTR, (total > 0 ? total : 1) * sizeof(const PAGEDEF*)));
  if (out == nullptr) return nullptr;
  uint32_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const PAGEDEF* p = definitions[i];
    out[at++] = p;
    for (uint32_t c = 0; c < ChildCount(p); ++c) out[at++] = &p->dialog->children[c];
  }
  *countOut = total;
  return out;
}

// Returns a zeroed array with room for every page and child, not yet filled; TAB_CreatePages
// writes the entries. The caller owns it and releases it with GlobalFree. On failure, or with no
// pages, it returns null and count stays 0.
const PAGEDEF** TAB_BuildPageList(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, int kind,
                                  const UISESSION* session, uint32_t* count, int, int deviceClass) {
  if (count == nullptr) return nullptr;
  *count = 0;
  std::vector<const PAGEDEF*> pages;
  uint32_t total = 0;
  if (!ChosenVariants(devmode, settings, kind, session, deviceClass, &pages, &total) || total == 0) return nullptr;
  auto** out = static_cast<const PAGEDEF**>(GlobalAlloc(GPTR, total * sizeof(const PAGEDEF*)));
  if (out != nullptr) *count = total;
  return out;
}

// Takes no array length, so the array must come from TAB_BuildPageList with the same kind, device
// class, session and settings. If page 1 turned into its 3856 variant between the calls, 17
// entries would be written where 16 were counted.
int TAB_CreatePages(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, int kind, const UISESSION* session,
                    const PAGEDEF** array, int, int deviceClass) {
  if (array == nullptr) return 0;
  std::vector<const PAGEDEF*> pages;
  uint32_t total = 0;
  if (!ChosenVariants(devmode, settings, kind, session, deviceClass, &pages, &total)) return 0;
  uint32_t flat = 0;
  const PAGEDEF** list = TAB_Flatten(pages.data(), static_cast<uint32_t>(pages.size()), &flat);
  if (list == nullptr) return 0;
  for (uint32_t i = 0; i < flat; ++i) array[i] = list[i];
  GlobalFree(const_cast<PAGEDEF**>(list));
  return 1;
}

// ---- child dialogs on their page -------------------------------------------------

namespace {

// The anchor is the first group entry of kind kCtlGroup that has a control id; kUiNone means the
// child has no place of its own on the page.
int32_t TabAnchorOf(const PAGEDEF& child) {
  if (child.dialog == nullptr || child.group == nullptr) return kUiNone;
  for (uint32_t n = 0; n < child.group->count; ++n) {
    const CTLENTRY& e = child.group->entries[n];
    if (e.kind == kCtlGroup && e.controlId != kUiNone) return e.controlId;
  }
  return kUiNone;
}

const DLGDEF* TabPageDialog(const CTLCALLCTX* context) {
  const PAGEDEF* page = context != nullptr ? CTX_GroupDefOfDlg(context->dialog, context->groupKey) : nullptr;
  return page != nullptr ? page->dialog : nullptr;
}

// Can be called repeatedly: the child window is created on the first call and only moved and shown
// or hidden on later ones.
int TabPlace(HWND page, const PAGEDEF& child, int32_t anchorId) {
  const HWND anchor = GetDlgItem(page, anchorId);
  UISHEET* sheet = CTX_SheetOfDlg(page);
  if (anchor == 0 || sheet == nullptr) return 0;
  const int id = static_cast<int>(child.dialog->templateId);
  HWND made = GetDlgItem(page, id);
  if (made == 0) {
    // The child binds to the page's sheet as a page does.
    PROPSHEETPAGEW record{};
    // The record lives on the stack, which is enough because WM_INITDIALOG is sent before
    // CreateDialogParamW returns; the dialog procedure must take the sheet from it then and not
    // keep the pointer.
    record.dwSize = sizeof record;
    record.lParam = reinterpret_cast<LPARAM>(sheet);
    made = CreateDialogParamW(CTX_ResModule(), MAKEINTRESOURCEW(child.dialog->templateId), page, child.dialog->proc,
                              reinterpret_cast<LPARAM>(&record));
    if (made == 0) return 0;
    // The template id becomes the window's control id, which is how the GetDlgItem above finds the
    // child next time; without it each call would create another one.
    SetWindowLongPtrW(made, GWLP_ID, id);
  }
  RECT r{};
  GetWindowRect(anchor, &r);
  // Child windows are positioned in the parent's client coordinates, while GetWindowRect gives
  // screen ones. With the page's client origin at (200, 100), an anchor at (300, 220) becomes
  // (100, 120). The 2 converts both corners of the rectangle.
  MapWindowPoints(0, page, reinterpret_cast<POINT*>(&r), 2);
  // The child keeps its template's size, as SWP_NOSIZE ignores the zeros, and goes on top of its
  // siblings, so the anchor does not cover it.
  SetWindowPos(made, HWND_TOP, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  // IsWindowVisible also looks at the parents, so placing while the page is hidden hides the
  // child; it has to be placed again once the page is showing. SW_SHOWNA shows it without taking
  // the activation.
  ShowWindow(made, IsWindowVisible(anchor) ? SW_SHOWNA : SW_HIDE);
  return 1;
}

}  // namespace

// Places the first child anchored at the given control. Returns 0 when no child has that anchor as
// well as when the placing fails.
int TAB_PlaceChildAt(CTLCALLCTX* context, int32_t controlId) {
  const DLGDEF* page = TabPageDialog(context);
  if (page == nullptr || controlId == kUiNone) return 0;
  for (uint32_t n = 0; n < page->childCount; ++n)
    if (TabAnchorOf(page->children[n]) == controlId) return TabPlace(context->dialog, page->children[n], controlId);
  return 0;
}

int TAB_PlaceChildGroups(CTLCALLCTX* context) {
  const DLGDEF* page = TabPageDialog(context);
  if (page == nullptr) return 0;
  int placed = 1;
  for (uint32_t n = 0; n < page->childCount; ++n) {
    const int32_t anchor = TabAnchorOf(page->children[n]);
    // A child without an anchor is skipped and does not count as a failure. One that fails makes
    // the result 0, but the remaining children are still placed.
    if (anchor != kUiNone && TabPlace(context->dialog, page->children[n], anchor) == 0) placed = 0;
  }
  return placed;
}
