// Tooltips: the tooltip windows of the dialog kinds and the tools that name
// the optional units on a page's printer illustration.
#include "ui/TIP_Tools.h"

#include <algorithm>
#include <cstring>

#include "platform/globalmem/GlobalMem.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/ddd/DDD_Record.h"
#include "settings/model/DDD_Model.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTL_Engine.h"
#include "ui/CTX_Sheet.h"
#include "ui/UTL_Text.h"
#include "ui/pages/PG_OptionList.h"

// Wraps the tooltip messages and uses them to name a model's optional units on the page
// illustration, with this table driving each pass. TIP_CreateForPage stores a record holding the
// page tooltip window and the mask of units the model names; it must precede TIP_AddPageTools,
// which registers an empty tool per unit in the mask. TIP_ShowOptionList then reads the current
// settings, moves each tool over its unit or collapses it, and sets its text. TIP_FreeRecord ends
// the record's life. Separately, CTL_PaintedListDraw draws list rows whose text comes from the
// page code's painter.
const TIPTABLEROW kTipTable[kTipUnits + 1] = {
    {1, 0x1, 4609, 4609, 0},        {3, 0x2, 4610, 4610, 1},        {2, 0x4, 4611, 4611, 2},
    {257, 0x8, 4612, 4612, 3},      {261, 0x10, 4614, 4614, 4},     {262, 0x20, 4615, 4615, 5},
    {11, 0x40, 4616, 4097, 6},      {265, 0x80, 4617, 4617, 7},     {266, 0x100, 4618, 4618, 8},
    {267, 0x200, 4619, 4619, 9},    {4, 0x800, 4613, 4613, 10},     {272, 0x1000, 4621, 4621, 11},
    {271, 0x2000, 4622, 4621, 12},  {0, 0, 0, 0, 0},
};

namespace {

constexpr uint16_t kUnitTray = 4;         // named by an option of setting 265
constexpr DDMID kTrayOptions = 265;
constexpr uint16_t kPaperEntries = 32770;  // the kind-5 record of the paper entries
constexpr uint32_t kCapSwapEntries = 0x80000000u;

// The unit keys of kind-5 records and their bits; 271 and 272 are never
// named, so their tools stay out of reach.
struct MASKROW {
  uint16_t key;
  uint32_t mask;
};
// Each mask here must equal the one kTipTable has for the same key, since the unit mask built from
// these rows is tested against that table.
constexpr MASKROW kMaskRows[] = {{1, 0x1},     {2, 0x4},     {3, 0x2},     {4, 0x800},   {11, 0x40},  {257, 0x8},
                                 {261, 0x10},  {262, 0x20},  {265, 0x80},  {266, 0x100}, {267, 0x200}};

// The dialog and toolId together identify a tool, so later text and rectangle messages must pass
// the same pair that added it. The cast is needed because the structure's text member is not
// const.
TOOLINFOW ToolInfo(HWND dialog, uintptr_t toolId, UINT flags, const char16_t* text) {
  TOOLINFOW info{};
  info.cbSize = sizeof info;
  info.uFlags = flags;
  info.hwnd = dialog;
  info.uId = toolId;
  info.lpszText = const_cast<LPWSTR>(text);
  return info;
}

TIPRECORD* RecordOf(HWND dialog) {
  UISESSION* session = CTX_SessionFromDlg(dialog);
  return session != nullptr ? static_cast<TIPRECORD*>(CTX_GetTipRecord(session)) : nullptr;
}

// Truncates to fit and always terminates: with chars 4, "tray" is stored as "tra". A null text
// gives an empty string.
void CopyText(char16_t* out, uint32_t chars, const char16_t* text) {
  if (out == nullptr || chars == 0) return;
  uint32_t n = 0;
  if (text != nullptr)
    for (; text[n] != 0 && n + 1 < chars; ++n) out[n] = text[n];
  out[n] = 0;
}

// The feature record a setting's identifier names.
DDD_RECORD* RecordOfId(DDD_MODEL* model, uint32_t id) {
  uint16_t flags = 0, error = 0;
  uint32_t options = 0;
  const char16_t* name = nullptr;
  DDD_RECORD* record = nullptr;
  if (ddd_GetFeature(model, id, &flags, &options, &name, &record, &error) == 0) {
    ddd_ReleaseRecord(record);
    return nullptr;
  }
  return record;
}

// Sets ok to 1 when the setting could be read. Callers must test it, because a failed read may
// return 0 just as a real value of 0 does.
uint32_t ValueOf(CTLCALLCTX* context, DDMID id, int* ok) {
  uint16_t type = 0;
  // The buffer is wider than the result and starts at zero, so a setting that writes fewer bytes
  // still leaves the rest defined.
  uint32_t size = sizeof(uint64_t);
  uint64_t value = 0;
  *ok = dma_GetValueEx(id, context->devmode, context->settings, &type, &size, &value) == 0 ? 1 : 0;
  return static_cast<uint32_t>(value);
}

}  // namespace

HWND TIP_CreateWindow(HWND dialog, int maxWidth) {
  // The dialog owns the window, so destroying the dialog destroys it too. TTS_ALWAYSTIP shows tips
  // even while the dialog is inactive.
  const HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, TTS_ALWAYSTIP, 0, 0,
                                   0, 0, dialog, 0, 0, nullptr);
  // Setting a maximum width is also what lets a tooltip break its text into several lines.
  if (tip != 0 && maxWidth != 0) SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, maxWidth);
  return tip;
}

int TIP_AddTool(HWND dialog, HWND tooltip, uintptr_t toolId, UINT flags, const char16_t* text) {
  if (text == nullptr) return 0;
  TOOLINFOW info = ToolInfo(dialog, toolId, flags, text);
  return SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)) != 0 ? 1 : 0;
}

// The update message reports no result, so 1 means it was sent, not that the tool exists.
int TIP_SetText(HWND dialog, HWND tooltip, uintptr_t toolId, UINT flags, const char16_t* text) {
  if (text == nullptr) return 0;
  TOOLINFOW info = ToolInfo(dialog, toolId, flags, text);
  SendMessageW(tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
  return 1;
}

int TIP_SetToolRect(HWND dialog, HWND tooltip, uintptr_t toolId, UINT flags, int left, int top, int right,
                    int bottom) {
  // The new-rectangle message does not use the text, so null is enough here.
  TOOLINFOW info = ToolInfo(dialog, toolId, flags, nullptr);
  info.rect = RECT{left, top, right, bottom};
  SendMessageW(tooltip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&info));
  return 1;
}

uint32_t TIP_ModelOptionMask(DDD_MODEL* model) {
  if (model == nullptr) return 0;
  uint32_t mask = 0;
  // Records are numbered from 1 and the first failed read ends the scan; the test for 0 stops the
  // 16-bit counter if it wraps after 65535. Records with keys 2 and 4 give 0x4 | 0x800 = 0x804.
  for (uint16_t n = 1; n != 0; ++n) {
    DDD_RECORD* record = nullptr;
    if (ddd_ReadIndexedRecord(0, model->mainDataFile, model->linkedDataFile, 5, n, &record) != DDD_OK) break;
    for (const MASKROW& row : kMaskRows)
      if (row.key == record->extentKey) mask |= row.mask;
    ddd_FreeRecord(&record, DDD_OWN_KIND);
  }
  return mask;
}

int TIP_CreateForPage(HWND dialog) {
  UISESSION* session = CTX_SessionFromDlg(dialog);
  if (session == nullptr || session->model == nullptr) return 0;
  // An existing record is kept, so repeated calls for the session's pages are harmless.
  if (CTX_GetTipRecord(session) != nullptr) return 1;
  auto* record = static_cast<TIPRECORD*>(GlobalAlloc(GMEM_ZEROINIT, sizeof(TIPRECORD)));
  if (record == nullptr) return 0;
  record->unitMask = TIP_ModelOptionMask(session->model);
  record->window = CTX_GetChildList(session, kUiDlgPage);
  // Nothing is stored when the model names no known unit or the page tooltip window is not in the
  // session yet, so a later call can try again.
  if (record->unitMask == 0 || record->window == 0) {
    GlobalFree(record);
    return 0;
  }
  CTX_SetTipRecord(session, record);
  return 1;
}

int TIP_AddPageTools(HWND dialog) {
  const TIPRECORD* record = RecordOf(dialog);
  if (record == nullptr) return 0;
  for (const TIPTABLEROW* row = kTipTable; row->toolId != 0; ++row)
    if ((record->unitMask & row->mask) != 0) TIP_AddTool(dialog, record->window, row->toolId, kTipUnitTool, u"");
  return 1;
}

// Follows a chain of records: the position setting's feature, its selected option, then the
// kind-17 record the option links to. That record holds two corners as offsets from the
// illustration's top-left corner: with the illustration at (100, 50), corners (10, 20) and (42,
// 52) give a tool from (110, 70) to (142, 102).
int TIP_ToolRect(DDD_MODEL* model, uint16_t positionId, const RECT* illustration, RECT* out) {
  if (model == nullptr || illustration == nullptr || out == nullptr) return 0;
  DDD_RECORD* position = RecordOfId(model, positionId);
  if (position == nullptr) return 0;
  DDD_RECORD* option = nullptr;
  // The feature's own kind decides whether its option is looked up under record kind 13 or 14.
  const uint16_t rc = ddd_GetRecord(1, model->mainDataFile, model->linkedDataFile, position->kind == 3 ? 13 : 14,
                                    position->featureValue, 0, &option);
  ddd_ReleaseRecord(position);
  if (rc != DDD_OK) return 0;
  DDD_RECORD* place = nullptr;
  const uint16_t placed =
      ddd_GetRecord(1, model->mainDataFile, model->linkedDataFile, 17, option->linkKey.value, 0, &place);
  ddd_FreeRecord(&option, DDD_OWN_KIND);
  if (placed != DDD_OK) return 0;
  *out = RECT{illustration->left + place->pairA.first, illustration->top + place->pairA.second,
              illustration->left + place->pairB.first, illustration->top + place->pairB.second};
  ddd_FreeRecord(&place, DDD_OWN_KIND);
  return 1;
}

// Returns 3 when both values are listed, 2 when just the first is, and 1 when the first was read
// but is not in entriesA. It is 0 when the first setting cannot be read or the entries record is
// absent.
int TIP_PaperTextKind(CTLCALLCTX* context, uint16_t first, uint16_t second) {
  DDD_MODEL* model = context != nullptr ? context->model : nullptr;
  if (model == nullptr) return 0;
  DDD_RECORD* entries = nullptr;
  if (ddd_GetRecord(1, model->mainDataFile, model->linkedDataFile, 5, kPaperEntries, 0, &entries) != DDD_OK)
    return 0;
  int ok1 = 0, ok2 = 0;
  uint32_t a = ValueOf(context, first, &ok1), b = ValueOf(context, second, &ok2);
  // A model with the swapped entries names input 1 as 2 and 2 as 1.
  const UISESSION* session = CTX_SessionFromDlg(context->dialog);
  if (session != nullptr && UTL_HasCap(session, kCapSwapEntries) != 0) {
    // Values other than 1 and 2 pass through unchanged.
    auto swap = [](uint32_t v) { return v == 1 ? 2u : v == 2 ? 1u : v; };
    a = swap(a), b = swap(b);
  }
  auto holds = [](const DDD_LIST& list, uint32_t v) {
    for (uint16_t n = 0; n < list.count; ++n)
      if (list.items[n].value == v) return true;
    return false;
  };
  int kind = 0;
  if (ok1 != 0 && holds(entries->entriesA, a)) kind = ok2 != 0 && holds(entries->entriesB, b) ? 3 : 2;
  else if (ok1 != 0) kind = 1;
  ddd_FreeRecord(&entries, DDD_OWN_KIND);
  return kind;
}

// Kind 1 takes the name from a single option record of the first setting; kinds 2 and 3 join both
// current option names with a space, as in "A4 Plain". On failure text is left untouched.
int TIP_PairText(CTLCALLCTX* context, uint16_t first, uint16_t second, char16_t* text, uint32_t chars) {
  const int kind = TIP_PaperTextKind(context, first, second);
  if (kind == 0) return 0;
  std::u16string shown;
  if (kind == 1) {
    DDD_OPTION_RECORD* option = nullptr;
    uint16_t error = 0;
    if (ddd_GetOptionRecord(context->model, first, 1, &option, &error) == 0) return 0;
    char16_t* name = nullptr;
    ddd_OptionRecordFields(option, nullptr, &name, nullptr, nullptr);
    // Copied now because the option record is freed next.
    if (name != nullptr) shown = name;
    ddd_FreeOptionRecord(&option);
  } else {
    const char16_t* a = nullptr;
    const char16_t* b = nullptr;
    if (CTX_OptionNameOfItem(context, first, &a) == 0 || CTX_OptionNameOfItem(context, second, &b) == 0) return 0;
    shown = std::u16string(a != nullptr ? a : u"") + u" " + (b != nullptr ? b : u"");
  }
  CopyText(text, chars, shown.c_str());
  return 1;
}

// Needs the record from TIP_CreateForPage. A failure returns at once, so rows handled earlier keep
// their new rectangles and texts while later ones are not updated.
int TIP_ShowOptionList(CTLCALLCTX* context, HWND dialog) {
  UISESSION* session = CTX_SessionFromDlg(dialog);
  TIPRECORD* record = RecordOf(dialog);
  if (context == nullptr || context->devmode == nullptr || record == nullptr || session == nullptr ||
      session->model == nullptr)
    return 0;
  RECT picture{};
  const HWND illustration = GetDlgItem(dialog, kTipIllustration);
  if (illustration == 0) return 0;
  GetWindowRect(illustration, &picture);
  // Unit rectangles are offsets from this one, so it has to be in the dialog's client coordinates
  // before TIP_ToolRect uses it.
  MapWindowPoints(0, dialog, reinterpret_cast<POINT*>(&picture), 2);
  for (const TIPTABLEROW* row = kTipTable; row->toolId != 0; ++row) {
    if ((record->unitMask & row->mask) == 0) continue;
    int ok = 0;
    const uint32_t installed = ValueOf(context, row->installedId, &ok);
    if (ok == 0) return 0;
    if (installed == 0) {
      // The tool stays registered with an empty rectangle, so it shows nothing now and can be
      // placed again once the unit is installed.
      TIP_SetToolRect(dialog, record->window, row->toolId, kTipUnitTool, 0, 0, 0, 0);
      continue;
    }
    RECT tool{};
    if (TIP_ToolRect(session->model, row->positionId, &picture, &tool) == 0) return 0;
    char16_t* buffer = record->texts[row->buffer];
    // For this unit the installed value is itself an option of setting 265, so the text is that
    // option's name rather than a pair from the key table.
    if (row->toolId == kUnitTray) {
      DDD_OPTION_LIST* trays = CTX_OptionListOfItem(context, kTrayOptions);
      // Remembers whether the list was acquired here; one that the context already had must not be
      // released below.
      bool acquired = false;
      if (trays == nullptr)
        acquired =
            CTX_AcquireOptionList(dialog, CTX_ResModule(), session->model, kTrayOptions, nullptr, &trays) == 0;
      if (trays != nullptr) {
        const int32_t n = CTX_FindOption(trays, &installed, trays->valueType);
        // The name goes into the record's buffer before the list can be released.
        if (n >= 0) CopyText(buffer, kTipTextChars, trays->entries[n].name);
      }
      if (acquired) CTX_ReleaseOptionList(dialog, kTrayOptions);
    } else {
      uint16_t ids[3] = {};
      // The key table supplies the unit's settings, of which the first two make the text.
      if (TIP_KeyTableEntry(row->toolId, ids) != 0) TIP_PairText(context, ids[0], ids[1], buffer, kTipTextChars);
    }
    TIP_SetToolRect(dialog, record->window, row->toolId, kTipUnitTool, tool.left, tool.top, tool.right, tool.bottom);
    TIP_SetText(dialog, record->window, row->toolId, kTipUnitTool, buffer);
  }
  return 1;
}

void TIP_FreeRecord(UISESSION* session) {
  if (session == nullptr) return;
  // Frees the record alone; the tooltip window it refers to is not destroyed here.
  if (void* record = CTX_GetTipRecord(session)) GlobalFree(record);
  CTX_SetTipRecord(session, nullptr);
}

namespace {

// The row being painted, for the text painter CTL_DrawListItem calls.
struct PAINTEDROW {
  CTLCALLCTX* context;
  const CTLENTRY* entry;
  const DRAWITEMSTRUCT* item;
  int listIndex;
};
// The painter callback has no parameter for the row, so CTL_PaintedListDraw passes it through this
// pointer. It is per thread and set just for the duration of one draw call.
thread_local const PAINTEDROW* t_row = nullptr;

// Ignores the device context and text it is given: the page painter gets the draw item and the
// top-left corner of the text box instead.
void PaintRowText(HDC, const RECT* box, const char16_t*) {
  if (t_row != nullptr && box != nullptr)
    PG_OptionListPainter(t_row->context, t_row->entry, t_row->item, t_row->listIndex, box->left, box->top);
}

}  // namespace

int CTL_PaintedListDraw(CTLCALLCTX* context, const CTLENTRY* entry, const LISTDESC* desc, int listIndex,
                        LPARAM lParam) {
  const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
  const HWND list = context != nullptr ? CTL_Window(context, entry) : 0;
  // Windows sends item -1 to draw the focus of an empty list, where there is no row to paint.
  if (item == nullptr || list == 0 || item->itemID == static_cast<UINT>(-1)) return 0;
  char16_t text[256] = {};
  const UINT getLength = listIndex == 1 ? CB_GETLBTEXTLEN : LB_GETTEXTLEN;
  const UINT getText = listIndex == 1 ? CB_GETLBTEXT : LB_GETTEXT;
  // The reported length excludes the terminator, so 255 characters still fit the buffer; a longer
  // text is not fetched and stays empty.
  if (SendMessageW(list, getLength, item->itemID, 0) < 256)
    SendMessageW(list, getText, item->itemID, reinterpret_cast<LPARAM>(text));
  const PAINTEDROW row{context, entry, item, listIndex};
  // The row lives on this stack frame, so the pointer must be cleared before returning.
  t_row = &row;
  const int drawn = CTL_DrawListItem(context, entry, desc, item, listIndex, PaintRowText, text, item->itemData);
  t_row = nullptr;
  return drawn;
}
