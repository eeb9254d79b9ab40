// The illustration's tooltip cells: texts built from the illustration
// record, six tools added to the dialog's tooltip window and moved over
// the illustration.
#include "ui/TIP_Illustration.h"

#include <cstring>
#include <string>

#include "platform/globalmem/GlobalMem.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTX_Sheet.h"
#include "ui/TIP_Tools.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_Text.h"
#include "ui/pages/PIC_Illustration.h"

namespace {

// Builds tooltip texts from the current layout illustration and lays six invisible tools over its
// control. TIP_AddIllustrationTools has to run first: it gives the session a record and makes sure
// the dialog kind has a tooltip window, and TIP_PlaceIllustrationTools returns 0 without both.
// Each placement refills the record through TIP_FillIllustrationTips, where Build turns the
// illustration's fields into the pieces of one Slot at a time, and then sends every tool its
// rectangle and text. The record stays with the session until TIP_FreeIllustrationTips.
constexpr UINT kNameSeparator = 5314, kPieceSeparator = 5315;

// A string that cannot be loaded leaves text as it was; Slot and TIP_AppendFeatureValue go on
// without it.
bool AppendString(char16_t* text, UINT id) {
  char16_t s[kTipCellChars] = {};
  if (LoadStringW(sys_GetResourceModule(), id, s, kTipCellChars) <= 0) return false;
  UTL_AppendLimited(text, s, kTipCellChars);
  return true;
}

// Builds one slot's pieces; false when a piece's option is not found.
class Slot {
 public:
  Slot(DDD_MODEL* model) : model_(model) {}
  // Counts the piece and writes its separator before the lookup, so a failed lookup can leave a
  // dangling separator; Build then returns false and the slot is discarded.
  bool Feature(DDMID id, uint32_t value) {
    Next();
    return TIP_AppendFeatureValue(model_, id, 0, text_, value) != 0;
  }
  // Joins resource strings and an optional tail into one piece: {481, kNameSeparator} with a tail
  // gives string 481, the name separator, then the tail.
  void Strings(std::initializer_list<UINT> ids, const char16_t* tail = nullptr) {
    Next();
    for (UINT id : ids) AppendString(text_, id);
    if (tail != nullptr) UTL_AppendLimited(text_, tail, kTipCellChars);
  }
  bool Empty() const { return pieces_ == 0; }
  const char16_t* Text() const { return text_; }

 private:
  void Next() {
    if (pieces_++ > 0) TIP_AppendSeparator(text_);
  }
  DDD_MODEL* model_;
  uint32_t pieces_ = 0;
  char16_t text_[kTipCellChars] = {};
};

// Fills the slot for cell n. Returning true with no piece added is normal and means the cell has
// nothing to show; false makes the caller empty all six cells.
bool Build(uint32_t n, const ILLUSTRATION& r, UISESSION* session, DRV_DEVMODE* devmode, Slot* s) {
  DDD_MODEL* model = session->model;
  switch (n) {
    case 0:
      if (!s->Feature(7, r.orientation)) return false;
      return r.value437 == 0 || s->Feature(437, r.value437);
    case 1:
      if (dma_IsDeviceClassSetting(model, devmode) != 0) return true;
      return s->Feature(18, r.duplexFlag == 1 ? 1 : 0);
    case 2:
      if (r.value1313 != 0 && !s->Feature(1313, r.value1313)) return false;
      // The capability chooses between three separate settings, named when they are 1, and the
      // single setting 332, named for a nonzero value.
      if (UTL_HasCap(session, 27) != 0) {
        if (r.value404 == 1 && !s->Feature(404, 1)) return false;
        if (r.value405 == 1 && !s->Feature(405, 1)) return false;
        if (r.value406 == 1 && !s->Feature(406, 1)) return false;
      } else if (r.value332 != 0 && !s->Feature(332, r.value332)) {
        return false;
      }
      return r.value458 != 1 || s->Feature(458, 1);
    case 3:
      if (r.value297 != nullptr && r.value297[0] != 0) s->Strings({481, kNameSeparator}, r.value297);
      if (r.firstOf1296 != 0) s->Strings({5122, kNameSeparator, 5316});
      return r.value339 != 1 || s->Feature(339, 1);
    case 4:
      if ((r.value320 == 9 || r.value320 == 10) && !s->Feature(320, r.value320)) return false;
      if (r.value341 == 5 && !s->Feature(341, 5)) return false;
      return r.value1330 == 0 || s->Feature(1330, r.value1330);
    default:
      return r.value448 == 0 || s->Feature(448, r.value448);
  }
}

HWND TooltipOf(CTLCALLCTX* context, UISESSION* session) {
  // The window is shared through the session per dialog kind, so one is created just when none is
  // stored yet.
  HWND tip = CTX_GetChildList(session, context->dlgKind);
  if (tip == 0 && (tip = TIP_CreateWindow(context->dialog, kTipMaxWidth)) != 0)
    CTX_SetChildList(session, context->dlgKind, tip);
  return tip;
}

}  // namespace

void TIP_ClearSlot(ILLUSTRATIONTIP* slot) {
  slot->shown = 0;
  slot->text[0] = 0;
}

int TIP_AppendSeparator(char16_t* text) { return AppendString(text, kPieceSeparator) ? 1 : 0; }

int TIP_AppendFeatureValue(DDD_MODEL* model, DDMID id, uint32_t stringId, char16_t* text, uint32_t value) {
  if (model == nullptr || text == nullptr) return 0;
  uint16_t flags = 0, error = 0;
  uint32_t count = 0;
  const char16_t* name = nullptr;
  DDD_RECORD* feature = nullptr;
  // Both lookups finish before text is touched, so a result of 0 means that nothing was appended.
  if (ddd_GetFeature(model, id, &flags, &count, &name, &feature, &error) == 0) return 0;
  // Copied before the release below, so the later append does not depend on the record's storage.
  const std::u16string featureName = name != nullptr ? name : u"";
  ddd_ReleaseRecord(feature);
  const DDD_SOUGHT sought = ddd_SoughtNumber(&value);
  uint16_t kind = 0;
  void* option = nullptr;
  if (ddd_GetRecordByID(1, model->mainDataFile, model->linkedDataFile, id, &sought, &kind, &option) != DDD_OK ||
      option == nullptr)
    return 0;
  const char16_t* optionName = static_cast<DDD_RECORD*>(option)->name.text;
  std::u16string shown = optionName != nullptr ? optionName : u"";
  ddd_ReleaseRecord(static_cast<DDD_RECORD*>(option));
  // Drops the last carriage return and what follows it: lines A, B and C separated by carriage
  // returns become A and B.
  const size_t cut = shown.rfind(u'\r');
  if (cut != std::u16string::npos) shown.resize(cut);
  if (stringId != 0) AppendString(text, stringId);
  else UTL_AppendLimited(text, featureName.c_str(), kTipCellChars);
  AppendString(text, kNameSeparator);
  UTL_AppendLimited(text, shown.c_str(), kTipCellChars);
  return 1;
}

int TIP_FillIllustrationTips(HWND dialog, DRV_DEVMODE* devmode, ILLUSTRATIONTIPS* record) {
  if (record == nullptr) return 0;
  // Every slot starts empty, so a fill that stops leaves no text of an
  // earlier one behind.
  for (ILLUSTRATIONTIP& slot : record->slots) TIP_ClearSlot(&slot);
  UISESSION* session = CTX_SessionFromDlg(dialog);
  ILLUSTRATION r{};
  if (session == nullptr || PIC_SelectIllustration(devmode, dialog, &r) != kIllOk) return 0;
  for (uint32_t n = 0; n < kTipCells; ++n) {
    Slot slot(session->model);
    // One failed cell voids the cells already written, so the record never describes half an
    // illustration.
    if (!Build(n, r, session, devmode, &slot)) {
      for (ILLUSTRATIONTIP& s : record->slots) TIP_ClearSlot(&s);
      return 0;
    }
    if (slot.Empty()) continue;
    std::memcpy(record->slots[n].text, slot.Text(), sizeof record->slots[n].text);
    record->slots[n].shown = 1;
  }
  return 1;
}

int TIP_AddIllustrationTools(CTLCALLCTX* context) {
  UISESSION* session = context != nullptr ? CTX_SessionFromDlg(context->dialog) : nullptr;
  if (session == nullptr) return 0;
  auto* record = static_cast<ILLUSTRATIONTIPS*>(CTX_GetIllustrationTips(session));
  if (record == nullptr) {
    // GPTR zeroes the memory, so each text is a valid empty string when the tools are added.
    record = static_cast<ILLUSTRATIONTIPS*>(GlobalAlloc(GPTR, sizeof(ILLUSTRATIONTIPS)));
    if (record == nullptr) return 0;
    // Stored at once, so the session owns the record even when a later step returns 0.
    CTX_SetIllustrationTips(session, record);
  }
  const HWND tip = TooltipOf(context, session);
  if (tip == 0) return 0;
  int ok = 1;
  for (uint32_t n = 0; n < kTipCells; ++n)
    ok &= TIP_AddTool(context->dialog, tip, kTipFirstCell + n, kTipCellFlags, record->slots[n].text);
  return ok;
}

int TIP_PlaceIllustrationTools(CTLCALLCTX* context, int32_t anchorId) {
  UISESSION* session = context != nullptr ? CTX_SessionFromDlg(context->dialog) : nullptr;
  auto* record = session != nullptr ? static_cast<ILLUSTRATIONTIPS*>(CTX_GetIllustrationTips(session)) : nullptr;
  const HWND anchor = context != nullptr ? GetDlgItem(context->dialog, anchorId) : 0;
  const HWND tip = session != nullptr ? CTX_GetChildList(session, context->dlgKind) : 0;
  if (record == nullptr || anchor == 0 || tip == 0) return 0;
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  CTX_DevmodesFromDlg(context->dialog, &devmode, &settings);
  // The result can be ignored: a failed fill leaves all slots empty, and the loop below then
  // collapses the rectangles and clears the texts.
  TIP_FillIllustrationTips(context->dialog, devmode, record);
  RECT r{};
  GetWindowRect(anchor, &r);
  // The rectangle is passed as two points, from screen to the dialog's client coordinates, in
  // which tool rectangles are measured.
  MapWindowPoints(0, context->dialog, reinterpret_cast<POINT*>(&r), 2);
  int ok = 1;
  for (uint32_t i = 0; i < kTipCells; ++i) {
    const ILLUSTRATIONTIP& slot = record->slots[i];
    // An empty rectangle cannot be hovered, which hides a cell without removing its tool.
    RECT cell{0, 0, 0, 0};
    if (slot.shown != 0) {
      // Four cells run down the first column and the rest start a second one: cell 5 is column 1,
      // row 1, so it begins 36 pixels right of and 32 below the anchor's corner.
      const LONG left = r.left + 2 + 34 * LONG(i / 4), top = r.top + kTipCellSide * LONG(i % 4);
      cell = RECT{left, top, left + kTipCellSide, top + kTipCellSide};
    }
    ok &= TIP_SetToolRect(context->dialog, tip, kTipFirstCell + i, kTipCellFlags, cell.left, cell.top, cell.right,
                          cell.bottom);
    ok &= TIP_SetText(context->dialog, tip, kTipFirstCell + i, kTipCellFlags, slot.text);
  }
  return ok;
}

void TIP_FreeIllustrationTips(UISESSION* session) {
  if (session == nullptr) return;
  // GlobalFree accepts null, so this also works when no tools were added; clearing the pointer
  // prevents a second free and lets a new record be allocated.
  GlobalFree(CTX_GetIllustrationTips(session));
  CTX_SetIllustrationTips(session, nullptr);
}
