// The list kinds (a drop-down combo box and a list box, both owner
// drawn), their filling in both row modes, their painting with state
// icons, check marks, swatches and option icons, the icon mirrored for a
// right-to-left context, and the option icon static.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/window/Paint.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTL_Engine.h"
#include "ui/DLG_Frame.h"
#include "ui/UTL_Text.h"

namespace {

// The list box and combo box forms of each message a list kind sends.
struct ListMessages {
  // The field order is fixed by kMessages, which fills this struct by position; a field added or
  // moved here must move in both rows there.
  UINT selectString, add, setData, getData, getText, getSel, getTextLen, reset, setSel, del, insert, getCount;
  // The notification codes arrive in the high word of WM_COMMAND's wParam, so they are kept as
  // WORD and compared with HIWORD(wParam).
  WORD selChange, killFocus;
  // Tested against the control's window style: in a sorted control a row's number can change as
  // later rows are added.
  DWORD sortStyle;
};
// Indexed by the listIndex passed through the engine: 0 is the list box, 1 the combo box. The
// combo box takes CBN_SELENDOK rather than CBN_SELCHANGE, so moving through an open drop-down
// writes nothing until the choice is accepted.
constexpr ListMessages kMessages[2] = {
    {LB_SELECTSTRING, LB_ADDSTRING, LB_SETITEMDATA, LB_GETITEMDATA, LB_GETTEXT, LB_GETCURSEL, LB_GETTEXTLEN,
     LB_RESETCONTENT, LB_SETCURSEL, LB_DELETESTRING, LB_INSERTSTRING, LB_GETCOUNT, LBN_SELCHANGE, LBN_KILLFOCUS,
     LBS_SORT},
    {CB_SELECTSTRING, CB_ADDSTRING, CB_SETITEMDATA, CB_GETITEMDATA, CB_GETLBTEXT, CB_GETCURSEL, CB_GETLBTEXTLEN,
     CB_RESETCONTENT, CB_SETCURSEL, CB_DELETESTRING, CB_INSERTSTRING, CB_GETCOUNT, CBN_SELENDOK, CBN_KILLFOCUS,
     CBS_SORT},
};

// Parallel to LISTICONS::icons: LoadIcons stores icon i of this table in slot i and IconFor
// searches the table to find the slot, so both must keep the same order and length.
constexpr UINT kListIconIds[4] = {kIconStateNotice, kIconStateWarning, kIconCheckOff, kIconCheckOn};
constexpr DDMID kColourSetting = 300, kCustomColour = 1855;
constexpr int kIconSize = 32;

// Keeps the part of a name before its first carriage return; a null name gives an empty string.
// For example "Plain\rnote" becomes "Plain". Rows are filled with the cut text, so a name must be
// cut the same way before it is compared with a row.
std::u16string CutAtReturn(const char16_t* name) {
  std::u16string s = name != nullptr ? name : u"";
  const size_t cr = s.find(u'\r');
  return cr == std::u16string::npos ? s : s.substr(0, cr);
}

// The length message does not count the ending zero but the text message writes it, hence one
// extra character that is cut off again; left in, it would make every comparison with a name fail.
// A negative length means there is no such row and gives an empty string.
std::u16string RowText(HWND list, const ListMessages& m, LRESULT row) {
  const LRESULT length = SendMessageW(list, m.getTextLen, static_cast<WPARAM>(row), 0);
  if (length < 0) return {};
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  SendMessageW(list, m.getText, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

// The record is keyed by dialog and control id. Auxiliary list 2 also holds ICONSUBCLASS records,
// and the cast does not check which type it found, so one control must not use both.
LISTICONS* IconsOf(const CTLCALLCTX* context, const CTLENTRY* entry) {
  return static_cast<LISTICONS*>(CTX_FindAux(kAuxIcons, context->dialog, entry->controlId, context->dialog));
}

// Also handed to CTX_AddAux as the record's release procedure, which is why it takes a void
// pointer. It destroys the icons and the record itself, so the pointer is dead afterwards.
void ReleaseIcons(void* record) {
  auto* icons = static_cast<LISTICONS*>(record);
  for (HICON icon : icons->icons)
    if (icon != 0) DestroyIcon(icon);
  GlobalFree(icons);
}

// Does nothing when the control already has its record, so a page activated again keeps the
// handles its rows refer to. The allocation is zeroed, and an icon that fails to load simply stays
// 0 in its slot.
void LoadIcons(CTLCALLCTX* context, const CTLENTRY* entry) {
  if (IconsOf(context, entry) != nullptr) return;
  auto* icons = static_cast<LISTICONS*>(GlobalAlloc(GPTR, sizeof(LISTICONS)));
  if (icons == nullptr) return;
  for (int i = 0; i < 4; ++i) icons->icons[i] = UTL_LoadIcon(kListIconIds[i]);
  // A record that could not be registered would never be found again, so it is released at once
  // and the list goes on without icons.
  if (CTX_AddAux(kAuxIcons, context->dialog, entry->controlId, context->dialog, icons, ReleaseIcons) < 0)
    ReleaseIcons(icons);
}

void FreeIcons(CTLCALLCTX* context, const CTLENTRY* entry) {
  LISTICONS* icons = IconsOf(context, entry);
  if (icons == nullptr) return;
  ReleaseIcons(icons);
  CTX_RemoveAux(kAuxIcons, context->dialog, entry->controlId, context->dialog);
}

// The handle returned still belongs to the control's record: callers store or draw it but must not
// destroy it. It is 0 for an id outside the table or before LoadIcons has run.
HICON IconFor(const CTLCALLCTX* context, const CTLENTRY* entry, UINT id) {
  LISTICONS* icons = IconsOf(context, entry);
  if (icons == nullptr) return 0;
  for (int i = 0; i < 4; ++i)
    if (kListIconIds[i] == id) return icons->icons[i];
  return 0;
}

// Looks only at the first four bytes of the value, so it suits number and switch options, not
// strings.
bool IsTrue(const DDD_OPTION_LIST* list, uint32_t n) {
  const DDD_OPTION_ENTRY& e = list->entries[n];
  uint32_t v = 0;
  std::memcpy(&v, &e.value, sizeof v);
  return v != 0;
}

// The write expects a pointer to the value. A string option already holds one, so it is passed as
// it stands; for any other type the address of the value field inside the option is passed, which
// is valid only as long as the list is.
const void* ValueOf(const DDD_OPTION_LIST* list, uint32_t n) {
  const DDD_OPTION_ENTRY& e = list->entries[n];
  return list->valueType == DMA_TYPE_STRING ? e.value : static_cast<const void*>(&e.value);
}

int32_t CurrentOption(const CTLCALLCTX* context, const CTLENTRY* entry, int32_t item) {
  return item >= 0 ? CTX_ItemAt(context->dialog, entry, item) : kUiNoItem;
}

// The item of a row-mode-2 list whose title the row shows.
int32_t ItemOfRow(const CTLCALLCTX* context, const CTLENTRY* entry, const LISTDESC* desc, std::u16string row) {
  // With both columns shown a row reads "title, tab, value", so "Tray\tUpper" is cut to "Tray"
  // before the search. The first item with that title wins; rows therefore need distinct titles to
  // be told apart.
  if ((desc->textFlags & (kListShowTitle | kListShowValue)) == (kListShowTitle | kListShowValue)) {
    const size_t tab = row.find(u'\t');
    if (tab != std::u16string::npos) row.resize(tab);
  }
  for (uint32_t i = 0; i < entry->itemCount; ++i) {
    const char16_t* title = CTX_OptionNameAt(context->dialog, entry, static_cast<int32_t>(i));
    if (title != nullptr && row == title) return static_cast<int32_t>(i);
  }
  return kUiNoItem;
}

// Writes an option of the entry's current item: its value, or for
// check-mark lists the negation of it.
int WriteOption(CTLCALLCTX* context, const CTLENTRY* entry, const DDD_OPTION_LIST* list, uint32_t n, bool negate) {
  // The item written is the entry's current one, not one passed in. A caller acting on another row
  // has to call CTX_SetCurItem first, or the option would be written to the wrong setting.
  const CTLITEMREC* item = CTX_CurItemOfCtl(context->dialog, entry);
  if (negate) {
    // A check mark row stands for the state the setting has now, so choosing it writes the
    // opposite: a value of 0 writes 1, and any other value writes 0.
    const uint32_t flipped = IsTrue(list, n) ? 0 : 1;
    return CTL_WriteAndPost(context, entry, item, list->valueType, &flipped);
  }
  return CTL_WriteAndPost(context, entry, item, list->valueType, ValueOf(list, n));
}

// Works out the number stored with a row, which WM_DRAWITEM later hands to CTL_DrawListItem. It is
// an icon handle or a colour depending on the behaviour flags, tested here in the order state
// icons, check marks, swatch; the painting must read the flags in the same order or it would take
// a colour for a handle.
uintptr_t RowData(const CTLCALLCTX* context, const CTLENTRY* entry, const LISTDESC* desc, const DDD_OPTION_LIST* list,
                  DDMID id, uint32_t n) {
  if ((desc->behaviour & kListStateIcons) != 0) {
    const uint16_t s = CTL_OptionState(context->dialog, id, static_cast<int32_t>(n));
    // Option states 2 and 10 to 13 show the notice icon, 3 and 5 the warning icon, and the rest
    // none. The handles come from the control's record, so LoadIcons has to run before the list is
    // filled.
    if (s == 2 || (s >= 10 && s <= 13)) return IconFor(context, entry, kIconStateNotice);
    if (s == 3 || s == 5) return IconFor(context, entry, kIconStateWarning);
    return 0;
  }
  if ((desc->behaviour & kListCheckMarks) != 0)
    return IconFor(context, entry, IsTrue(list, n) ? kIconCheckOn : kIconCheckOff);
  if ((desc->behaviour & kListSwatch) != 0) {
    uint32_t value = 0;
    std::memcpy(&value, &list->entries[n].value, sizeof value);
    uint32_t colour = value;
    // Options of this setting hold a colour key that has to be mapped to a colour first; a key
    // that cannot be mapped is drawn black. Other settings use the option's value as the colour
    // itself.
    if (id == kColourSetting && dmd_MapColorKey(static_cast<int>(value), &colour, -1) == 0) colour = 0;
    // The test is on the option's own value, not on the mapped colour, and it comes last so that
    // it overrides the mapping: option 8 shows whatever colour the settings currently hold for the
    // custom one.
    if (value == 8) colour = dma_GetValueAsInt(context->devmode, context->settings, kCustomColour, DMA_TYPE_ULONG);
    return colour;
  }
  return 0;
}

// A range's first two options are its bounds; the options after them are
// named values within it (a preset a person picks by name), and only those
// are rows.  The preset that holds the setting's value, or none.
constexpr uint32_t kRangeBounds = 2;
// Compares the stored number with the options from index 2 on. With options 1, 100 and a preset of
// 50, a setting of 50 gives index 2, while 60, or 100 itself, gives no preset and so no selected
// row. If two presets share a value, the first one is taken.
int32_t RangePreset(const CTLCALLCTX* context, DDMID id, const DDD_OPTION_LIST* options) {
  uint16_t type = 0;
  int32_t value = 0;
  if (CTL_ItemValue(context, id, &type, &value) == 0) return kUiNoItem;
  for (uint32_t n = kRangeBounds; n < options->count; ++n)
    if (ddd_VariantToInt(options->valueType, &options->entries[n].value) == value) return static_cast<int32_t>(n);
  return kUiNoItem;
}

// Fills row mode 1, one row for each usable option of the current item. Rows are added only after
// the list was emptied; otherwise just the enabled state and the edit part are brought up to date.
// Returns 0 when there is no option list, in which case the control is disabled, or when a row
// could not be added.
int FillOptionRows(CTLCALLCTX* context, const CTLENTRY* entry, const LISTDESC* desc, const ListMessages& m,
                   HWND list, int listIndex, bool didReset) {
  const DDD_OPTION_LIST* options = CTX_CurOptionList(context->dialog, entry);
  if (options == nullptr) {
    EnableWindow(list, 0);
    return 0;
  }
  uint16_t state = 0;
  // Without permission 1 the state stays 0 and the control's own state is not applied, so the rows
  // below are filled as for an ordinary setting.
  if (context->permission == 1) CTL_ApplyState(context->dialog, entry, &state);
  if (didReset) {
    const DDMID id = CTX_CurItemValue(context->dialog, entry);
    const bool range = CTL_ListKind(options) == 4;
    const int32_t current = range ? RangePreset(context, id, options)
                                  : CurrentOption(context, entry, CTX_CurIndex(context->dialog, entry));
    LRESULT currentRow = -1;
    std::u16string currentText;
    // For a range the loop starts behind the two bounds, so they never become rows that could be
    // picked.
    for (uint32_t n = range ? kRangeBounds : 0; n < options->count; ++n) {
      const char16_t* name = options->entries[n].name;
      const uint16_t s = CTL_OptionState(context->dialog, id, static_cast<int32_t>(n));
      // Options without a name or in state 1 or 6 get no row. Row numbers and option numbers
      // therefore drift apart: with option 1 left out, row 1 is option 2. That is why SelectRow
      // finds the option by its text and not by the row number.
      if (name == nullptr || *name == 0 || s == 1 || s == 6) continue;
      const std::u16string text = CutAtReturn(name);
      const LRESULT row = SendMessageW(list, m.add, 0, reinterpret_cast<LPARAM>(text.c_str()));
      if (row < 0) return 0;  // what was added stays
      if (static_cast<int32_t>(n) == current) currentRow = row, currentText = text;
      // The row number is used straight away, while it still holds; in a sorted list the next
      // added row may push this one down.
      if (state != 1 && state != 6)
        SendMessageW(list, m.setData, static_cast<WPARAM>(row),
                     static_cast<LPARAM>(RowData(context, entry, desc, options, id, n)));
    }
    // A list box whose setting is in state 1 or 6 shows no selection, even if one of its rows
    // matches the stored value.
    if (listIndex == 0 && (state == 1 || state == 6)) {
      SendMessageW(list, m.setSel, static_cast<WPARAM>(-1), 0);
    } else if ((GetWindowLongW(list, GWL_STYLE) & m.sortStyle) != 0 && currentRow >= 0) {
      // The remembered row number may be stale in a sorted control. If "B" is added first as row 0
      // and "A" follows, "B" ends up as row 1, so the selection is made by text instead.
      SendMessageW(list, m.selectString, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(currentText.c_str()));
    } else {
      // When the current option got no row, currentRow is still -1, which clears the selection.
      SendMessageW(list, m.setSel, static_cast<WPARAM>(currentRow), 0);
    }
  }
  if ((desc->behaviour & kListEditPart) != 0 && desc->edit != nullptr) CTL_ShowEditValue(context, entry, desc->edit);
  return 1;
}

// Fills row mode 2, one row for each item of the entry, with its title, its current value or both.
// After a reset the rows are added afresh; for an in-place list that was not reset only the rows
// that may have changed are replaced, which spares the rest. Returns 0 as soon as a row cannot be
// added, leaving what is there.
int FillItemRows(CTLCALLCTX* context, const CTLENTRY* entry, const LISTDESC* desc, const ListMessages& m, HWND list,
                 int listIndex, bool didReset, LRESULT top) {
  const bool both = (desc->textFlags & (kListShowTitle | kListShowValue)) == (kListShowTitle | kListShowValue);
  if (both && listIndex == 0) {
    // One stop given to a list box repeats at every multiple of it, in dialog units.
    const int stop = desc->tabStop;
    SendMessageW(list, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(&stop));
  }
  const bool inPlace = (desc->behaviour & kListInPlace) != 0 && !didReset;
  const int32_t current = CTX_CurIndex(context->dialog, entry);
  uint16_t* conflicts = nullptr;
  uint16_t conflictCount = 0;
  CTX_CtlConflictInfo(context->dialog, entry, &conflicts, &conflictCount);
  // Items in conflict with the control may show a different value although they were not the ones
  // changed, so their rows count as changed in an in-place fill.
  auto inConflict = [&](DDMID id) {
    for (uint16_t k = 0; conflicts != nullptr && k < conflictCount; ++k)
      if (conflicts[k] == id) return true;
    return false;
  };
  // Counts the rows produced, not the items passed, since hidden items leave no gap. If item 1 of
  // three is hidden, item 2 is row 1.
  LRESULT rows = 0, currentRow = -1;
  for (uint32_t i = 0; i < entry->itemCount; ++i) {
    const DDMID id = entry->items[i].id;
    const DDD_OPTION_LIST* options = CTX_OptionListAt(context->dialog, entry, static_cast<int32_t>(i));
    uint16_t state = 0;
    if (options == nullptr || CTX_GetState(context->dialog, id, &state, nullptr) == 0 || state == 1 || state == 6)
      continue;
    std::u16string value;
    // The order of these cases matters: state 15 shows the fixed-value text whatever the setting
    // holds, and a text setting has to be read from the settings since it has no option name to
    // show.
    if (state == 15) {
      char16_t fixed[128] = {};
      sys_LoadString(kStrFixedValue, fixed, 128);
      value = fixed;
    } else if (options->kind == 6) {
      const auto* text = static_cast<const char16_t*>(dma_GetValuePointer(context->devmode, context->settings, id));
      value = text != nullptr ? text : u"";
    } else {
      value = CutAtReturn(ddd_ListGetName(options, CurrentOption(context, entry, static_cast<int32_t>(i))));
    }
    std::u16string text = (desc->textFlags & kListShowTitle) != 0 && options->title != nullptr ? options->title : u"";
    if (both) text += u'\t';
    if ((desc->textFlags & kListShowValue) != 0) text += value;
    if (static_cast<int32_t>(i) == current) currentRow = rows;
    if (inPlace) {
      // A row is replaced by deleting it and inserting the new text at the same number. This
      // relies on the list showing the same items as at its last full fill, as the row number is
      // counted from the items visible now.
      if (static_cast<int32_t>(i) == current || inConflict(id) || CTX_HasKey(context, id) != 0) {
        SendMessageW(list, m.del, static_cast<WPARAM>(rows), 0);
        if (SendMessageW(list, m.insert, static_cast<WPARAM>(rows), reinterpret_cast<LPARAM>(text.c_str())) < 0)
          return 0;
      }
    } else if (SendMessageW(list, m.add, 0, reinterpret_cast<LPARAM>(text.c_str())) < 0) {
      return 0;
    }
    ++rows;
  }
  // An empty list says so in a row of its own. In an in-place fill this row is not added, because
  // the list was not emptied and a further one would pile up each time.
  if (rows == 0 && !inPlace) {
    char16_t none[128] = {};
    sys_LoadString(kStrNoRows, none, 128);
    SendMessageW(list, m.add, 0, reinterpret_cast<LPARAM>(none));
  }
  SendMessageW(list, m.setSel, static_cast<WPARAM>(currentRow), 0);
  // Comes after the selection on purpose: selecting a row can scroll the list to it, and restoring
  // the first visible row last keeps the view where the user had it.
  if (listIndex == 0 && top >= 0) SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
  return 1;
}

// Draws a square as high as the text, centred in the row, by filling a black square and then a
// smaller one over it, which leaves a border one pixel wide. In a row 26 pixels high with a 16
// pixel font it begins 5 pixels down and the colour covers 14 by 14.
void DrawSwatch(HDC dc, const RECT& row, int x, COLORREF colour, int height) {
  const int top = row.top + (row.bottom - row.top - height) / 2;
  const RECT frame{x, top, x + height, top + height};
  const RECT inside{x + 1, top + 1, x + height - 1, top + height - 1};
  const HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
  const HBRUSH fill = CreateSolidBrush(colour);
  FillRect(dc, &frame, black);
  FillRect(dc, &inside, fill);
  DeleteObject(black);
  DeleteObject(fill);
}

// A selection of a row: its option (row mode 1) or its item (mode 2).
int SelectRow(CTLCALLCTX* context, const CTLENTRY* entry, const LISTDESC* desc, int listIndex, LRESULT row,
              bool negateAlways) {
  // Returns the result of the write, or 0 when nothing was written. With negateAlways a check mark
  // list writes the opposite of the chosen option, which is what a click or the space bar means;
  // without it the option's own value is written, or in item rows nothing at all.
  const ListMessages& m = kMessages[listIndex];
  const HWND list = CTL_Window(context, entry);
  if (row < 0) return 0;
  const std::u16string text = RowText(list, m, row);
  const bool checks = (desc->behaviour & kListCheckMarks) != 0;
  CTLSTATE* state = CTX_CtlStateOf(context->dialog, entry);
  // Kept before the current item moves, so that a refused write can put it back.
  const int32_t previous = state != nullptr ? state->current : kUiNoItem;
  int rc = 0;
  if (desc->rowMode == kListItemRows) {
    const int32_t item = ItemOfRow(context, entry, desc, text);
    if (item == kUiNoItem) return 0;
    CTX_SetCurItem(context->dialog, entry, item);
    if (!checks || !negateAlways) {
      // Choosing a row of an ordinary item list changes no setting. It only makes the item current
      // and posts result 1 without keys, so that whatever depends on the current item can follow.
      CTX_SetResult(context, 1, nullptr, entry);
      return 0;
    }
    const DDD_OPTION_LIST* options = CTX_OptionListAt(context->dialog, entry, item);
    const int32_t n = CurrentOption(context, entry, item);
    if (options == nullptr || n < 0) return 0;
    rc = WriteOption(context, entry, options, static_cast<uint32_t>(n), true);
  } else {
    const DDD_OPTION_LIST* options = CTX_CurOptionList(context->dialog, entry);
    if (options == nullptr) return 0;
    uint32_t n = 0;
    while (n < options->count && CutAtReturn(options->entries[n].name) != text) ++n;
    if (n == options->count) return 0;
    rc = WriteOption(context, entry, options, n, checks && negateAlways);
  }
  if (rc == 1 && listIndex == 0) SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
  // After 2 or -1 the choice did not take effect, while the control already shows it. The earlier
  // item is made current again and the list rebuilt, reset and forced so that even an in-place
  // list drops the refused choice.
  if (rc == 2 || rc == -1) {
    if (state != nullptr) state->current = previous;
    CTL_RefillList(context, entry, desc, listIndex, 1, 1);
  }
  return rc;
}

// Moves the setting behind the selected row on to its next selectable option and writes it. In
// item rows the item comes from the row's title, otherwise it is the entry's current one.
int StepRow(CTLCALLCTX* context, const CTLENTRY* entry, const LISTDESC* desc, int listIndex) {
  const ListMessages& m = kMessages[listIndex];
  const HWND list = CTL_Window(context, entry);
  const LRESULT row = SendMessageW(list, m.getSel, 0, 0);
  if (row < 0) return 0;
  const int32_t item = desc->rowMode == kListItemRows ? ItemOfRow(context, entry, desc, RowText(list, m, row))
                                                      : CTX_CurIndex(context->dialog, entry);
  if (item < 0) return 0;
  const DDD_OPTION_LIST* options = CTX_OptionListAt(context->dialog, entry, item);
  const DDMID id = entry->items[item].id;
  uint16_t state = 0;
  CTX_GetState(context->dialog, id, &state, nullptr);
  // A list without options, a text setting and states 14 and 15 have nothing to step through, so
  // the double click is ignored.
  if (CTL_ListKind(options) == 0 || options->kind == 6 || state == 14 || state == 15 ||
      options->count == 0)
    return 0;
  const int32_t current = CurrentOption(context, entry, item);
  for (uint32_t step = 1; step < options->count; ++step) {
    // Wraps past the end and stops short of the option it started from. With four options and
    // option 2 current it tries 3, 0 and 1; the first one with a name that is not in state 1 or 6
    // is written, and the rest are left alone.
    const uint32_t n = (static_cast<uint32_t>(current < 0 ? 0 : current) + step) % options->count;
    const uint16_t s = CTL_OptionState(context->dialog, id, static_cast<int32_t>(n));
    if (options->entries[n].name == nullptr || *options->entries[n].name == 0 || s == 1 || s == 6) continue;
    CTX_SetCurItem(context->dialog, entry, item);
    const int rc = WriteOption(context, entry, options, n, false);
    if (rc == 2 || rc == -1) CTL_RefillList(context, entry, desc, listIndex, 1, 1);
    return rc;
  }
  return 0;
}

// Answers WM_VKEYTOITEM for a list box: -1 leaves the key to the list's own handling, -2 says it
// was dealt with here. Since -2 stops the list from moving its selection, every path that accepts
// a move has to select the row itself.
int KeyToItem(CTLCALLCTX* context, const CTLENTRY* entry, const LISTDESC* desc, WPARAM wParam) {
  const UINT key = LOWORD(wParam);
  // The codes from VK_SPACE to VK_DOWN are exactly the space bar, the paging keys, Home, End and
  // the four arrows, so typed letters still reach the list's own search.
  if (key < VK_SPACE || key > VK_DOWN) return -1;
  const HWND list = CTL_Window(context, entry);
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  LRESULT row = SendMessageW(list, LB_GETCURSEL, 0, 0);
  switch (key) {
    // Page Up and Page Down go to the first and last row, just like Home and End.
    case VK_PRIOR:
    case VK_HOME: row = 0; break;
    case VK_NEXT:
    case VK_END: row = count - 1; break;
    case VK_LEFT:
    case VK_UP: row -= 1; break;
    case VK_RIGHT:
    case VK_DOWN: row += 1; break;
    default: break;
  }
  // Moving past either end is swallowed without a change, as is the space bar when no row is
  // selected. With nothing selected the row is -1, so Down leads to row 0.
  if (row < 0 || row >= count) return -2;
  // In item rows the movement keys only change which item is current, and no setting is written.
  // The space bar takes the branch below and writes.
  if (desc->rowMode == kListItemRows && key != VK_SPACE) {
    const int32_t item = ItemOfRow(context, entry, desc, RowText(list, kMessages[0], row));
    if (item != kUiNoItem) CTX_SetCurItem(context->dialog, entry, item);
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    CTX_SetResult(context, 1, nullptr, entry);
    return -2;
  }
  if (desc->rowMode == kListItemRows) {
    const int32_t item = ItemOfRow(context, entry, desc, RowText(list, kMessages[0], row));
    const DDD_OPTION_LIST* options = CTX_OptionListAt(context->dialog, entry, item);
    const int32_t n = CurrentOption(context, entry, item);
    if (options == nullptr || n < 0) return -2;
    CTLSTATE* state = CTX_CtlStateOf(context->dialog, entry);
    const int32_t previous = state != nullptr ? state->current : kUiNoItem;
    CTX_SetCurItem(context->dialog, entry, item);
    // In a check mark list the space bar flips the item's value; in another list it writes the
    // option that is already current.
    const int rc = WriteOption(context, entry, options, static_cast<uint32_t>(n),
                               (desc->behaviour & kListCheckMarks) != 0);
    if (rc == 1) SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    if (rc == 2 || rc == -1) {
      if (state != nullptr) state->current = previous;
      CTL_RefillList(context, entry, desc, 0, 1, 1);
    }
    return -2;
  }
  // In option rows moving to a row is itself the choice, so it is written at once. The last
  // argument makes the space bar, but not an arrow key, write the opposite in a check mark list.
  SelectRow(context, entry, desc, 0, row, key == VK_SPACE);
  return -2;
}

// Handles both list kinds, told apart by listIndex. Activating the page loads the icons and then
// fills the rows, since the fill stores the icon handles as item data; WM_DRAWITEM hands these
// back for painting. A choice goes through SelectRow or KeyToItem to the write, and kCtlRefresh
// brings the rows in line after changes made elsewhere. Leaving, applying or cancelling releases
// the icons. A combo box with an edit part passes activation and closing on to the edit handler as
// well.
int ListProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam, const CTLENTRY* entry, const void* data,
             int listIndex) {
  const auto* desc = static_cast<const LISTDESC*>(data);
  const HWND list = CTL_Window(context, entry);
  if (list == 0 || desc == nullptr) return 0;
  const ListMessages& m = kMessages[listIndex];
  const int code = CTL_NotifyCode(event, lParam);
  // A drop-down shows seven rows before it scrolls.
  if (listIndex == 1 && (event == WM_INITDIALOG || event == WM_NOTIFY)) SendMessageW(list, CB_SETMINVISIBLE, 7, 0);
  // Only a combo box can have an edit part, and both the flag and the descriptor must be there.
  const bool editPart = listIndex == 1 && (desc->behaviour & kListEditPart) != 0 && desc->edit != nullptr;
  if (code == static_cast<int>(PSN_SETACTIVE)) {
    // Must come before the refill below, or RowData would find no icons and store 0 for each row.
    LoadIcons(context, entry);
    if (static_cast<int>(wParam) != static_cast<int>(PSN_KILLACTIVE)) CTL_RefillList(context, entry, desc, listIndex, 1, 1);
    if (editPart) {
      // The edit handler expects an EDITDATA record, not a bare descriptor, so one is built on the
      // stack; it is gone once the call returns.
      const EDITDATA part{desc->edit, nullptr};
      CTL_EditNumberFor(context, event, wParam, lParam, entry, &part);
    }
    return 0;
  }
  if (code == static_cast<int>(PSN_KILLACTIVE) || code == static_cast<int>(PSN_RESET) ||
      code == static_cast<int>(PSN_APPLY)) {
    int result = 0;
    if (editPart && code == static_cast<int>(PSN_KILLACTIVE)) {
      // The edit part is read as text whatever the list's own kind.
      auto* options = CTX_CurOptionList(context->dialog, entry);
      const uint16_t kind = options != nullptr ? options->kind : 0;
      // The kind is changed in the option list itself, which CTL_ListKind and the fill code also
      // read, so the old value has to be put back right after the commit.
      if (options != nullptr) options->kind = 6;
      result = CTL_CommitEdit(context, entry, desc->edit, kEditCheckOnLeave) == 2 ? 1 : 0;
      if (options != nullptr) options->kind = kind;
    }
    FreeIcons(context, entry);
    if (editPart) {
      const EDITDATA part{desc->edit, nullptr};
      // Leaving the page and cancelling reach the edit part as PSN_APPLY too, so it gets the same
      // closing call on all three paths.
      NMHDR apply{0, 0, PSN_APPLY};
      CTL_EditNumberFor(context, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&apply), entry, &part);
    }
    // Result 1 reports that the edit part refused its text while the page was being left. It can
    // only arise from PSN_KILLACTIVE; cancelling and applying return 0.
    return code == static_cast<int>(PSN_APPLY) ? 0 : result;
  }
  switch (event) {
    case WM_COMMAND: {
      const WORD notification = HIWORD(wParam);
      // CBN_DBLCLK has the same value as LBN_DBLCLK, so this test serves the combo box as well.
      if (notification == LBN_DBLCLK) {
        if ((desc->behaviour & kListStepOnDoubleClick) != 0) StepRow(context, entry, desc, listIndex);
      } else if (notification == m.selChange) {
        SelectRow(context, entry, desc, listIndex, SendMessageW(list, m.getSel, 0, 0), true);
      } else if (notification == m.killFocus) {
        CTL_RefillList(context, entry, desc, listIndex, 0, 0);
      } else if (listIndex == 1 && notification == CBN_DROPDOWN) {
        // The current item is matched to the settings and the rows are rebuilt before the list
        // drops down, so that it opens with the options selectable now and not with those of the
        // last fill.
        CTL_SelectFromSettings(context, entry);
        CTL_RefillList(context, entry, desc, listIndex, 1, 1);
        SelectRow(context, entry, desc, listIndex, SendMessageW(list, m.getSel, 0, 0), true);
      }
      return 0;
    }
    case WM_VKEYTOITEM: return listIndex == 1 ? -2 : KeyToItem(context, entry, desc, wParam);
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item == nullptr) return 0;
      if ((desc->behaviour & kListDrawProc) != 0 && desc->fillOrDraw != nullptr)
        return desc->fillOrDraw(context, entry, desc, listIndex, lParam);
      // Windows asks for row -1 when the list is empty or the combo box has no selection. A draw
      // procedure still gets this call above, so it must cope with that number itself.
      if (item->itemID == static_cast<UINT>(-1)) return 0;
      const std::u16string text = RowText(list, m, static_cast<LRESULT>(item->itemID));
      return CTL_DrawListItem(context, entry, desc, item, listIndex, nullptr, text.c_str(), item->itemData);
    }
    case kCtlRefresh: {
      // The dispatch points the context at each entry it calls: the change's
      // own entry is the cause, and every other list shows the setting anew.
      const CTLENTRY* cause = context->cause != nullptr ? context->cause : context->entry;
      if (cause == nullptr) return 0;
      if (listIndex == 0) CTL_SelectFromSettings(context, entry);
      // The control that caused the change already shows the choice, and a list box may ask to
      // keep its selection; both are refilled without a reset. CTL_RefillList may empty them all
      // the same when they show item rows or state icons.
      const bool keep = cause == entry || (listIndex == 0 && (desc->behaviour & kListKeepSelection) != 0);
      CTL_RefillList(context, entry, desc, listIndex, keep ? 0 : 1, 0);
      return 1;
    }
    case kCtlDiscard: CTL_RefillList(context, entry, desc, listIndex, 0, 0); return 0;
    // A commit answer of 2, a refusal, is reported as 1, just as when the page is left; all else
    // is 0.
    case kCtlCommit: return editPart && CTL_CommitEdit(context, entry, desc->edit, kEditCheckOnCommit) == 2 ? 1 : 0;
    default: return 0;
  }
}

}  // namespace

int CTL_RefillList(CTLCALLCTX* context, const CTLENTRY* entry, const LISTDESC* desc, int listIndex, int reset,
                   int forced) {
  // Rebuilds or updates the rows according to the descriptor. Item rows and state icons depend on
  // other settings, so they are reset even when the caller does not ask for it. An in-place list
  // is emptied only when forced; otherwise its changed rows are swapped one by one. Painting is
  // off meanwhile, and no path may return before it is switched on again.
  const HWND list = CTL_Window(context, entry);
  if (list == 0 || desc == nullptr || listIndex < 0 || listIndex > 1) return 0;
  const ListMessages& m = kMessages[listIndex];
  SendMessageW(list, WM_SETREDRAW, 0, 0);
  const bool doReset = reset != 0 || desc->rowMode == kListItemRows || (desc->behaviour & kListStateIcons) != 0;
  // Read before the list is emptied, because emptying it loses the scroll position. The -1 for a
  // combo box tells FillItemRows to leave it alone.
  const LRESULT top = listIndex == 0 ? SendMessageW(list, LB_GETTOPINDEX, 0, 0) : -1;
  bool didReset = false;
  if (doReset && ((desc->behaviour & kListInPlace) == 0 || forced != 0)) {
    SendMessageW(list, m.reset, 0, 0);
    didReset = true;
  }
  int rc = 0;
  if ((desc->behaviour & kListFillProc) != 0 && desc->fillOrDraw != nullptr)
    rc = desc->fillOrDraw(context, entry, desc, listIndex, 0);
  else if (desc->rowMode == kListItemRows)
    rc = FillItemRows(context, entry, desc, m, list, listIndex, didReset, top);
  else
    rc = FillOptionRows(context, entry, desc, m, list, listIndex, didReset);
  SendMessageW(list, WM_SETREDRAW, 1, 0);
  // What changed while painting was off has not been drawn, so the whole control is repainted.
  InvalidateRect(list, nullptr, 1);
  return rc;
}

int CTL_DrawListItem(CTLCALLCTX* context, const CTLENTRY* entry, const LISTDESC* desc, const DRAWITEMSTRUCT* item,
                     int listIndex, void (*painter)(HDC, const RECT*, const char16_t*), const char16_t* text,
                     uintptr_t itemData) {
  // A pure focus change paints nothing, as the row's look here depends only on its selected and
  // disabled state. Returns 1 when the row was painted and 0 when there was nothing to do.
  if (item == nullptr || desc == nullptr || (item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) == 0 ||
      item->itemID == static_cast<UINT>(-1))
    return 0;
  const HDC dc = item->hDC;
  const bool disabled = (item->itemState & ODS_DISABLED) != 0;
  const bool selected = (item->itemState & ODS_SELECTED) != 0;
  int background = COLOR_WINDOW, foreground = COLOR_WINDOWTEXT;
  // Tested before the selection, so a disabled row is never shown highlighted. A disabled combo
  // box takes the button face colour, a list box keeps the window colour.
  if (disabled) {
    foreground = COLOR_GRAYTEXT;
    background = listIndex == 0 ? COLOR_WINDOW : COLOR_BTNFACE;
  } else if (selected) {
    foreground = COLOR_HIGHLIGHTTEXT;
    background = COLOR_HIGHLIGHT;
  }
  const RECT& row = item->rcItem;
  FillRect(dc, &row, GDI_SystemBrush(background, GetSysColor(background)));
  SIZE font{};
  GetTextExtentPoint32W(dc, u"X", 1, &font);
  auto scaled = [&](int length) { return UTL_ScaleToDpi(dc, length, LOGPIXELSX); };
  bool marked = false;
  // The item data is an icon handle here and a colour in the branch below, following the same flag
  // order as RowData. A row with handle 0 counts as unmarked and its text moves left; a swatch
  // always counts, since colour 0 is plain black.
  if ((desc->behaviour & (kListStateIcons | kListCheckMarks)) != 0 && itemData != 0) {
    const int lower = (desc->behaviour & (kListStateIcons | kListOptionIcon)) == (kListStateIcons | kListOptionIcon)
                          ? UTL_ScaleToDpi(dc, 6, LOGPIXELSY)
                          : 0;
    CTL_DrawIcon(dc, row.left, row.top + lower, static_cast<HICON>(itemData));
    marked = true;
  } else if ((desc->behaviour & kListSwatch) != 0) {
    DrawSwatch(dc, row, row.left + scaled(2), static_cast<COLORREF>(itemData), font.cy);
    marked = true;
  }
  // The context is needed only for this icon, so a list without it can be painted with a null
  // context.
  if ((desc->behaviour & kListOptionIcon) != 0 && desc->icon != nullptr && context != nullptr) {
    const DDD_OPTION_LIST* options = CTX_CurOptionList(context->dialog, entry);
    const DDD_OPTION_ENTRY* option = nullptr;
    // The option is looked up by the row's text. In item rows, or when nothing matches, it stays
    // null, so an icon procedure has to accept a null option.
    if (options != nullptr && text != nullptr)
      for (uint32_t n = 0; n < options->count && option == nullptr; ++n)
        if (CutAtReturn(options->entries[n].name) == text) option = &options->entries[n];
    const UINT id = desc->icon(itemData, option, context->devmode, context->settings);
    if (const HICON icon = id != 0 ? UTL_LoadIcon(id) : 0) {
      // Leaves room for the state icon on the left, which is itself drawn a little lower when both
      // are shown.
      const int in = (desc->behaviour & kListStateIcons) != 0 ? scaled(16) : 0;
      CTL_DrawIcon(dc, row.left + in, row.top + UTL_ScaleToDpi(dc, 1, LOGPIXELSY), icon);
      // Unlike the state icons this one is loaded for each painting and belongs to no record, so
      // it is destroyed right after it is drawn.
      DestroyIcon(icon);
    }
  }
  // Before scaling, the text starts at 4, or at 20 behind a mark; an option icon adds 27, giving
  // 31 or 47.
  int x = scaled(marked ? 20 : 4);
  if ((desc->behaviour & kListOptionIcon) != 0) x += scaled(27);
  SetTextColor(dc, GetSysColor(foreground));
  SetBkMode(dc, TRANSPARENT);
  if (text != nullptr) {
    RECT box{row.left + x, row.top, row.right, row.bottom};
    if (painter != nullptr) {
      // A caller's painter gets the box to the right of the icons with the colours already set,
      // and has to deal with tabs and vertical placement itself.
      painter(dc, &box, text);
    } else {
      // Each tab moves to the next column, the columns a stop apart; a
      // tab is never drawn as a character.
      const std::u16string shown(text);
      const int y = row.top + (row.bottom - row.top - font.cy) / 2;
      const int stop = scaled(desc->tabStop != 0 ? desc->tabStop * 2 : 64);
      size_t from = 0;
      for (int column = 0;; ++column) {
        const size_t tab = shown.find(u'\t', from);
        const size_t end = tab == std::u16string::npos ? shown.size() : tab;
        // An empty stretch between two tabs draws nothing but still uses up its column. With a tab
        // stop of 60, "Tray\tUpper" puts "Tray" at the left of the box and "Upper" 120 units,
        // scaled, further right.
        if (end > from)
          TextOutW(dc, box.left + column * stop, y, shown.c_str() + from, static_cast<int>(end - from));
        if (tab == std::u16string::npos) break;
        from = tab + 1;
      }
    }
  }
  return 1;
}

int CTL_DrawOption(CTLCALLCTX* context, const CTLENTRY* entry, const DRAWITEMSTRUCT* item, uint32_t option,
                   uint32_t row) {
  if (context == nullptr || entry == nullptr || item == nullptr) return 0;
  const DDD_OPTION_LIST* options = CTX_CurOptionList(context->dialog, entry);
  const HWND list = CTL_Window(context, entry);
  if (options == nullptr || option >= options->count || list == 0) return 0;
  // Kind 1 lists are combo boxes, the others list boxes.
  const int listIndex = entry->kind == kCtlList ? 1 : 0;
  // Works on a copy, so the caller's record keeps its own row and data. The entry's data must be a
  // LISTDESC, as it is passed on as one.
  DRAWITEMSTRUCT at = *item;
  at.itemID = row;
  at.itemData = static_cast<uintptr_t>(SendMessageW(list, kMessages[listIndex].getData, row, 0));
  const std::u16string text = CutAtReturn(options->entries[option].name);
  return CTL_DrawListItem(context, entry, static_cast<const LISTDESC*>(entry->data), &at, listIndex, nullptr,
                          text.c_str(), at.itemData);
}

// Returns 1 when the icon was drawn. The zero width and height make DrawIconEx use the icon's
// actual size, so nothing is stretched. If no mirrored copy can be made, the icon is drawn as it
// is.
int CTL_DrawIcon(HDC dc, int x, int y, HICON icon) {
  if (icon == 0) return 0;
  if ((GetLayout(dc) & LAYOUT_RTL) != 0) {
    // A mirrored context would flip the picture; a mirrored copy drawn
    // there keeps the icon the right way round.
    if (const HICON mirrored = CTL_MirrorIcon(icon)) {
      const BOOL ok = DrawIconEx(dc, x, y, mirrored, 0, 0, 0, 0, DI_NORMAL);
      DestroyIcon(mirrored);
      return ok != 0 ? 1 : 0;
    }
  }
  return DrawIconEx(dc, x, y, icon, 0, 0, 0, 0, DI_NORMAL) != 0 ? 1 : 0;
}

HICON CTL_MirrorIcon(HICON icon) {
  // GetIconInfo hands out new bitmaps that the caller must delete. The small owner struct below
  // does so on every way out of the function, the early returns included. The icon returned
  // belongs to the caller, as CTL_DrawIcon shows.
  ICONINFO info{};
  if (icon == 0 || GetIconInfo(icon, &info) == 0) return 0;
  struct Bitmaps {
    ICONINFO& i;
    ~Bitmaps() {
      if (i.hbmMask != 0) DeleteObject(i.hbmMask);
      if (i.hbmColor != 0) DeleteObject(i.hbmColor);
    }
  } owned{info};
  BITMAP mask{};
  // An icon without a colour bitmap keeps both of its pictures in one mask of double height, which
  // the code below could not read; it is turned down here along with any other size.
  if (info.hbmColor == 0 || GetObjectW(info.hbmMask, sizeof mask, &mask) == 0 || mask.bmWidth != kIconSize ||
      mask.bmHeight != kIconSize || mask.bmBitsPixel != 1 || mask.bmPlanes != 1)
    return 0;
  // The mask as 32 rows of 4 bytes and the colours as 32-bit pixels, both
  // top row first; the colours are read at 32 bits whatever depth the icon
  // keeps them in, so no picture stored at another depth is misread.
  struct {
    BITMAPINFOHEADER header;
    // GetDIBits writes a colour table behind the header for a one-bit bitmap, so the header needs
    // storage after it.
    RGBQUAD colours[256];
  } layout{};
  uint8_t maskRows[kIconSize][4] = {};
  std::vector<uint32_t> pixels(static_cast<size_t>(kIconSize) * kIconSize);
  const HDC dc = CreateCompatibleDC(0);
  // The negative height asks for the top row first. One row of 32 one-bit pixels is exactly 4
  // bytes, so the rows fit maskRows without padding.
  layout.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), kIconSize, -kIconSize, 1, 1, BI_RGB, 0, 0, 0, 2, 0};
  const int maskRowsRead =
      GetDIBits(dc, info.hbmMask, 0, kIconSize, maskRows, reinterpret_cast<BITMAPINFO*>(&layout), DIB_RGB_COLORS);
  // The first call has written into the header and the colour table, so both are cleared before
  // the 32-bit request.
  layout = {};
  layout.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), kIconSize, -kIconSize, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  const int colourRows = GetDIBits(dc, info.hbmColor, 0, kIconSize, pixels.data(),
                                   reinterpret_cast<BITMAPINFO*>(&layout), DIB_RGB_COLORS);
  DeleteDC(dc);
  if (maskRowsRead != kIconSize || colourRows != kIconSize) return 0;

  // The shift keeps the mirrored picture within its cell: how far the
  // opaque part reaches into the right half decides it.
  int shift = 16;
  for (int r = 0; r < kIconSize; ++r) {
    const uint8_t* b = maskRows[r];
    // A mask bit of 1 is transparent, so a byte of 0xFF means eight empty columns. Anything opaque
    // in columns 24 to 31 or in rows 24 to 31 means the picture needs the full cell, which settles
    // the shift at 0.
    if (b[3] != 0xFF || (r >= 24 && (b[0] != 0xFF || b[1] != 0xFF || b[2] != 0xFF))) {
      shift = 0;
      break;
    }
    // Anything opaque in columns 16 to 23, or in rows 16 to 23, makes it a picture of up to 24 by
    // 24 and the shift 8. The loop goes on, because a later row may still call for 0. Only a
    // picture wholly within the top left 16 by 16 keeps the shift of 16.
    if ((r < 16 && b[2] != 0xFF) || (r >= 16 && r < 24 && (b[0] != 0xFF || b[1] != 0xFF || b[2] != 0xFF))) shift = 8;
  }
  const int width = kIconSize - shift;
  uint8_t mirroredMask[kIconSize][4];
  std::vector<uint32_t> mirrored(pixels.size(), 0);
  for (int r = 0; r < kIconSize; ++r) {
    uint32_t bits = 0xFFFFFFFFu;  // transparent
    for (int x = 0; x < width; ++x) {
      // With a shift of 8 the width is 24, so column 0 takes column 23, which is the lowest bit of
      // mask byte 2, and column 23 takes column 0. The columns from 24 on stay transparent with
      // colour 0.
      const int from = width - 1 - x;
      const bool transparent = ((maskRows[r][from / 8] >> (7 - from % 8)) & 1) != 0;
      if (!transparent) bits &= ~(1u << (31 - x));
      mirrored[static_cast<size_t>(r) * kIconSize + x] = pixels[static_cast<size_t>(r) * kIconSize + from];
    }
    // The leftmost column is the highest bit, so the bytes are taken from the top of the word
    // down.
    for (int k = 0; k < 4; ++k) mirroredMask[r][k] = static_cast<uint8_t>(bits >> (24 - 8 * k));
  }
  // CreateBitmap rows are padded to 2 bytes, so 4 mask bytes a row fit.
  const HBITMAP newMask = CreateBitmap(kIconSize, kIconSize, 1, 1, mirroredMask);
  const HBITMAP newColour = CreateBitmap(kIconSize, kIconSize, 1, 32, mirrored.data());
  HICON result = 0;
  if (newMask != 0 && newColour != 0) {
    // The leading 1 makes this an icon and not a cursor, for which the hot spot is ignored.
    ICONINFO made{1, 0, 0, newMask, newColour};
    result = CreateIconIndirect(&made);
  }
  // CreateIconIndirect copies both bitmaps into the icon, so these are deleted whether or not it
  // succeeded.
  if (newMask != 0) DeleteObject(newMask);
  if (newColour != 0) DeleteObject(newColour);
  return result;
}

// Runs the shared handler as a combo box. Without an entry the data is null and the handler
// returns 0.
int CTL_ListProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  const void* data = entry != nullptr ? entry->data : nullptr;
  return ListProc(context, event, wParam, lParam, entry, data, 1);
}

// Runs the shared handler as a list box, with the same treatment of a missing entry.
int CTL_ListProc2(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  const void* data = entry != nullptr ? entry->data : nullptr;
  return ListProc(context, event, wParam, lParam, entry, data, 0);
}

// ---- option icon -----------------------------------------------------------------

namespace {


// Stands in for the static's own window procedure once CTL_OptionIconProc has installed it. Just
// before each painting it sets the icon of the option current at that moment, then lets the
// earlier procedure draw it. If the record with that procedure cannot be found, the default window
// procedure takes its place.
LRESULT IconStaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND dialog = GetParent(window);
  auto* subclass = static_cast<ICONSUBCLASS*>(CTX_FindAux(kAuxIcons, dialog, GetDlgCtrlID(window), dialog));
  const WNDPROC previous = subclass != nullptr ? subclass->previous : DefWindowProcW;
  if (message == WM_SHOWWINDOW) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_PAINT) {
    int32_t group = kUiNoGroup;
    // A window procedure is called without an engine context, so the dialog is asked for its
    // group, and a temporary context is built from the answer to look up the option.
    SendMessageW(dialog, kCtlQueryGroup, 0, reinterpret_cast<LPARAM>(&group));
    const CTLENTRY* entry = CTX_FindCtl(dialog, group, GetDlgCtrlID(window));
    if (entry != nullptr) {
      CTLCALLCTX context{};
      CTX_InitCallCtx(&context, dialog, nullptr, group, WM_PAINT, 0);
      DDD_OPTION_ENTRY* option = nullptr;
      if (CTX_CurOptionOfItem(&context, CTX_CurItemValue(dialog, entry), &option) != 0 && option != nullptr)
        SendMessageW(window, STM_SETICON, option->icon, 0);
    }
  }
  return CallWindowProcW(previous, window, message, wParam, lParam);
}

// Selects the current option's palette into the control's device context, realizes it and returns
// how many entries changed; 0 also stands for an option without a palette and for a failure. The
// former palette is selected back before the context is released, and the option's palette is left
// undeleted.
UINT RealizeOptionPalette(CTLCALLCTX* context, const CTLENTRY* entry, HWND control) {
  DDD_OPTION_ENTRY* option = nullptr;
  if (CTX_CurOptionOfItem(context, CTX_CurItemValue(context->dialog, entry), &option) == 0 || option == nullptr ||
      option->palette == 0)
    return 0;
  const HDC dc = GetDC(control);
  const HPALETTE old = SelectPalette(dc, option->palette, 0);
  const UINT changed = RealizePalette(dc);
  SelectPalette(dc, old, 0);
  ReleaseDC(control, dc);
  return changed == GDI_ERROR ? 0 : changed;
}

}  // namespace

// On activation the static is sized to a system icon plus its border and, in mode 1, subclassed so
// that it shows the current option's icon. A refresh only invalidates the control, and the icon is
// fetched during the painting that follows. Applying or cancelling undoes the subclassing.
int CTL_OptionIconProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  const void* data = entry != nullptr ? entry->data : nullptr;
  const HWND control = CTL_Window(context, entry);
  const auto* desc = static_cast<const ICONDESC*>(data);
  if (control == 0) return 0;
  const int code = CTL_NotifyCode(event, lParam);
  auto* subclass = static_cast<ICONSUBCLASS*>(CTX_FindAux(kAuxIcons, context->dialog, entry->controlId, context->dialog));
  // The record doubles as the sign that the static is already subclassed. Subclassing it again
  // would store IconStaticProc as its own previous procedure, and its calls would never end.
  if (code == static_cast<int>(PSN_SETACTIVE) && subclass == nullptr) {
    RECT r{};
    GetWindowRect(control, &r);
    const int frame = GetSystemMetrics(SM_CXBORDER) * 2;
    SetWindowPos(control, 0, 0, 0, GetSystemMetrics(SM_CXICON) + frame, GetSystemMetrics(SM_CYICON) + frame,
                 SWP_NOMOVE | SWP_NOZORDER);
    if (desc != nullptr && desc->mode == 1) {
      auto* record = static_cast<ICONSUBCLASS*>(GlobalAlloc(GPTR, sizeof(ICONSUBCLASS)));
      if (record != nullptr) {
        record->previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(IconStaticProc)));
        if (CTX_AddAux(kAuxIcons, context->dialog, entry->controlId, context->dialog, record) < 0) {
          // Without a registered record the former procedure could not be found later, so the
          // static gets it back before the record is freed.
          SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(record->previous));
          GlobalFree(record);
        }
      }
    }
  }
  if (CTL_IsRefresh(event, lParam)) {
    RealizeOptionPalette(context, entry, control);
    CTL_ApplyState(context->dialog, entry, nullptr);
    InvalidateRect(control, nullptr, 1);
    return 0;
  }
  if (code == static_cast<int>(PSN_APPLY) || code == static_cast<int>(PSN_RESET)) {
    if (subclass != nullptr) {
      // The procedure is put back first, since its address is kept only in the record freed on the
      // next line.
      SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclass->previous));
      GlobalFree(subclass);
      CTX_RemoveAux(kAuxIcons, context->dialog, entry->controlId, context->dialog);
    }
    return 0;
  }
  switch (event) {
    case WM_QUERYNEWPALETTE: return static_cast<int>(RealizeOptionPalette(context, entry, control));
    case WM_PALETTECHANGED:
      // The window that caused the palette change must not answer it by realizing again, or it
      // would set off the same message over and over.
      return static_cast<HWND>(wParam) == control ? 0 : static_cast<int>(RealizeOptionPalette(context, entry, control));
    case kCtlGetData:
      if (lParam != 0) *reinterpret_cast<const void**>(lParam) = entry->data;
      return 0;
    default: return 0;
  }
}
