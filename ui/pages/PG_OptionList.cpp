// Owner-drawn option rows in three columns.  A tray's row shows the tray,
// its paper with an icon for the feed direction, and its media or custom
// paper name; the texts are cut to their columns with the ellipsis, so a
// long name never runs into the next column.
#include "ui/pages/PG_OptionList.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/window/Controls.h"
#include "platform/window/Dialog.h"
#include "platform/window/Window.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Paper.h"
#include "settings/store/USR_Margin.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTX_Sheet.h"
#include "ui/UTL_Text.h"
#include "ui/pages/PG_DevicePaper.h"

namespace {

constexpr uint32_t kTrayPaperBracketed = 275, kTrayNoFeed = 273;
constexpr uint32_t kFeedOne = 1;
constexpr DDMID kSecondColumnOfTrays = 388, kSecondColumnOfManual = 453;
constexpr uint32_t kManualHidden = 48;
constexpr int32_t kListWithoutSecond = 1210, kListManualFeed = 1016;
constexpr UINT kTextFormat = DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER;

std::u16string Trimmed(const char16_t* text) {
  std::u16string s = text != nullptr ? text : u"";
  const size_t first = s.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  return s.substr(first, s.find_last_not_of(u' ') - first + 1);
}

// Option names may carry a second line after a return; rows show the first.
std::u16string FirstLine(const char16_t* name) {
  std::u16string s = name != nullptr ? name : u"";
  const size_t cut = s.find(u'\r');
  return cut == std::u16string::npos ? s : s.substr(0, cut);
}

uint32_t Value(const CTLCALLCTX* context, DDMID id) { return PG_SettingNumber(context, id); }

std::u16string OptionName(const CTLCALLCTX* context, DDMID id) {
  const char16_t* name = nullptr;
  return CTX_OptionNameOfItem(context, id, &name) != 0 ? FirstLine(name) : std::u16string();
}

// The custom paper name of a media code, when it has one that is not empty.
bool PG_CustomPaperName(const CTLCALLCTX* context, uint32_t media, std::u16string* name) {
  DDMID id = 0;
  if (media > 0xFFFF || PG_CustomPaperNameSetting(static_cast<uint16_t>(media), &id) == 0) return false;
  const auto* text = static_cast<const char16_t*>(dma_GetValuePointer(context->devmode, context->settings, id));
  if (text == nullptr || text[0] == 0) return false;
  *name = text;
  return true;
}

std::u16string MediaText(const CTLCALLCTX* context, DDMID id) {
  std::u16string name;
  if (PG_CustomPaperName(context, Value(context, id), &name)) return name;
  return Trimmed(OptionName(context, id).c_str());
}

// The paper and feed names joined; a bracketed paper shows only what is
// in its brackets, and a tray without a feed its paper alone.
std::u16string PG_JoinNames(const CTLCALLCTX* context, const uint16_t ids[3]) {
  const uint32_t paper = Value(context, ids[0]);
  std::u16string first = OptionName(context, ids[0]);
  if (paper == kTrayPaperBracketed) {
    const size_t open = first.find(u'('), close = first.find(u')', open == std::u16string::npos ? 0 : open);
    if (open != std::u16string::npos && close != std::u16string::npos) first = first.substr(open + 1, close - open - 1);
  }
  first = Trimmed(first.c_str());
  if (paper == kTrayNoFeed) return first;
  return first + u" " + OptionName(context, ids[1]);
}

// The icon fits its row: a taller one would run into the next row,
// which is drawn at another time and would keep its lower part.
void PG_DrawStateIcon(HDC dc, int x, const RECT& row, UINT iconId) {
  const HICON icon = UTL_LoadIcon(iconId);
  if (icon == 0) return;
  const int side = std::min<int>(UTL_ScaleToDpi(dc, 16, LOGPIXELSY), row.bottom - row.top - 2);
  if (side > 0) DrawIconEx(dc, x, row.top + 1, icon, side, side, 0, 0, DI_NORMAL);
  DestroyIcon(icon);
}

void PG_DrawSubOptions(const CTLCALLCTX* context, HDC dc, const RECT& row, int second, int third, int right,
                       const uint16_t ids[3]) {
  const uint32_t paper = Value(context, ids[0]);
  if (paper != kTrayNoFeed)
    PG_DrawStateIcon(dc, second, row, Value(context, ids[1]) == kFeedOne ? kPgIconFeedOne : kPgIconFeedOther);
  const std::u16string joined = PG_JoinNames(context, ids);
  PG_DrawClipped(dc, joined.c_str(), second + UTL_ScaleToDpi(dc, kPgIconGap, LOGPIXELSX), row.top, third, row.bottom);
  const std::u16string media = MediaText(context, ids[2]);
  PG_DrawClipped(dc, media.c_str(), third, row.top, right, row.bottom);
}

bool PG_ShowSecondColumn(const CTLCALLCTX* context, int32_t controlId) {
  if (controlId == kListWithoutSecond) return false;
  return !(controlId == kListManualFeed && Value(context, kSecondColumnOfManual) == kManualHidden);
}

void PG_DrawTrayColumn(const CTLCALLCTX* context, HDC dc, const RECT& row, int32_t controlId, uint32_t value,
                       int third, int right) {
  const int deviceClass = ddd_GetDeviceClass(context->model);
  if (deviceClass != 3 && deviceClass != 4) return;
  DDMID shown = 0;
  if (value == 4 || value == 260)
    shown = kSecondColumnOfTrays;
  else if (value == 7 && PG_ShowSecondColumn(context, controlId))
    shown = kSecondColumnOfManual;
  if (shown == 0) return;
  const std::u16string media = MediaText(context, shown);
  PG_DrawClipped(dc, media.c_str(), third, row.top, right, row.bottom);
}

}  // namespace

int TIP_KeyTableEntry(uint16_t trayId, uint16_t ids[3]) {
  uint16_t row[5] = {};
  if (ids == nullptr || dmd_LookupTrayIDs(trayId, row) == 0) return 0;
  for (int n = 0; n < 3; ++n) ids[n] = row[n];
  return 1;
}

void PG_DrawClipped(HDC dc, const char16_t* text, int left, int top, int right, int bottom) {
  if (text == nullptr || right <= left) return;
  char16_t ellipsis[8] = {};
  if (sys_LoadString(kPgEllipsisString, ellipsis, 8) <= 0) std::char_traits<char16_t>::copy(ellipsis, u"...", 4);
  // The copy stays inside the measuring buffer however long the name is.
  std::u16string shown(text, std::char_traits<char16_t>::length(text));
  if (shown.size() > kPgColumnChars) shown.resize(kPgColumnChars);
  std::u16string body = shown;
  for (;;) {
    RECT measured{left, top, right, bottom};
    DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &measured, kTextFormat | DT_CALCRECT);
    if (measured.right <= right || body.empty()) break;
    body.pop_back();
    shown = body + ellipsis;
  }
  RECT box{left, top, right, bottom};
  DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &box, kTextFormat);
}

int PG_OptionListPainter(CTLCALLCTX* context, const CTLENTRY* entry, const DRAWITEMSTRUCT* item, int listIndex,
                         int textX, int) {
  if (context == nullptr || entry == nullptr || item == nullptr) return 0;
  const HWND list = CTL_Window(context, entry);
  if (list == 0) return 0;
  const UINT getLength = listIndex == 1 ? CB_GETLBTEXTLEN : LB_GETTEXTLEN;
  const UINT getText = listIndex == 1 ? CB_GETLBTEXT : LB_GETTEXT;
  const LRESULT length = SendMessageW(list, getLength, item->itemID, 0);
  if (length < 0) return 0;
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  if (SendMessageW(list, getText, item->itemID, reinterpret_cast<LPARAM>(&text[0])) < 0) return 0;
  text.resize(std::char_traits<char16_t>::length(text.c_str()));

  RECT columns{kPgColumnSecond, 0, kPgColumnThird, 0};
  MapDialogRect(context->dialog, &columns);
  RECT client{};
  GetClientRect(list, &client);
  const RECT& row = item->rcItem;
  const HDC dc = item->hDC;
  const int second = row.left + columns.left, third = row.left + columns.right, right = client.right;
  // A row whose option is not in the control's list is not painted.
  const DDD_OPTION_LIST* options = CTX_CurOptionList(context->dialog, entry);
  const DDD_OPTION_ENTRY* option = nullptr;
  for (uint32_t n = 0; options != nullptr && n < options->count && option == nullptr; ++n)
    if (FirstLine(options->entries[n].name) == text) option = &options->entries[n];
  if (option == nullptr) return 0;
  PG_DrawClipped(dc, text.c_str(), textX, row.top, second, row.bottom);
  if (options->valueType == DMA_TYPE_STRING) return 1;
  const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(option->value));
  uint16_t ids[3] = {};
  int32_t controlId = 0;
  CTX_CtlId(entry, &controlId);
  if (value <= 0xFFFF && TIP_KeyTableEntry(static_cast<uint16_t>(value), ids) != 0)
    PG_DrawSubOptions(context, dc, row, second, third, right, ids);
  else
    PG_DrawTrayColumn(context, dc, row, controlId, value, third, right);
  return 1;
}
