// Control callbacks several page groups share.
#include "ui/CTL_Shared.h"

#include <cstring>
#include <string>

#include "platform/window/Paint.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_Text.h"
#include "ui/UI_Services.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/store/Printers.h"
#include "settings/sys/SYS_Printer.h"

namespace {

constexpr DDMID kOrientation = 7;
constexpr uint32_t kCapSwapEntries = 0x80000000u;
constexpr int kUnitChars = 32;

// The value of a setting in the working snapshot of a dialog.
bool ShValue(HWND dialog, DDMID id, uint32_t* value, uint16_t* type = nullptr) {
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  if (CTX_DevmodesFromDlg(dialog, &devmode, &settings) == 0) return false;
  uint16_t t = 0;
  uint32_t size = 8;
  uint64_t raw = 0;
  if (dma_GetValueEx(id, devmode, settings, &t, &size, &raw) != 0) return false;
  *value = static_cast<uint32_t>(raw);
  if (type != nullptr) *type = t;
  return true;
}

// Steps 1-3 of every provider: the entry of the control and the 16-bit
// value of its current item; false when nothing applies.
bool ShProviderValue(HWND dialog, int32_t controlId, void** bitmap, HPALETTE* palette, DDMID only, uint16_t* value) {
  if (dialog == 0 || bitmap == nullptr || palette == nullptr || controlId == kUiNone) return false;
  int32_t group = kUiNoGroup;
  SendMessageW(dialog, kCtlQueryGroup, 0, reinterpret_cast<LPARAM>(&group));
  if (group == kUiNoGroup) return false;
  const CTLENTRY* entry = CTX_FindCtl(dialog, group, controlId);
  const CTLITEMREC* item = entry != nullptr ? CTX_CurItemOfCtl(dialog, entry) : nullptr;
  if (item == nullptr || (only != 0 && item->id != only)) return false;
  uint32_t raw = 0;
  uint16_t type = 0;
  if (!ShValue(dialog, item->id, &raw, &type)) return false;
  *value = static_cast<uint16_t>(ddd_VariantToWord(type, &raw));
  return true;
}

int ShByValue(const RSM_Module* module, HWND dialog, int32_t controlId, void** bitmap, HPALETTE* palette,
              const BITMAPROW* rows, uint32_t count, DDMID only = 0) {
  uint16_t value = 0;
  if (!ShProviderValue(dialog, controlId, bitmap, palette, only, &value)) return kNoBitmap;
  const int32_t id = CTL_BitmapByValue(rows, count, value);
  return id == kUiNone ? kNoBitmap : PIC_LoadCtlBitmap(module, dialog, controlId, id, bitmap, palette);
}

int ShByOrientation(const RSM_Module* module, HWND dialog, int32_t controlId, void** bitmap, HPALETTE* palette,
                    const ORIENTROW* rows, uint32_t count) {
  uint16_t value = 0;
  uint32_t orientation = 0;
  if (!ShProviderValue(dialog, controlId, bitmap, palette, 0, &value) || !ShValue(dialog, kOrientation, &orientation))
    return kNoBitmap;
  const int32_t id = CTL_BitmapByOrientation(rows, count, value, orientation);
  return id == kUiNone ? kNoBitmap : PIC_LoadCtlBitmap(module, dialog, controlId, id, bitmap, palette);
}

template <size_t N>
constexpr uint32_t Count(const BITMAPROW (&)[N]) { return N; }
template <size_t N>
constexpr uint32_t Count(const ORIENTROW (&)[N]) { return N; }

constexpr BITMAPROW k438Swapped[] = {{1, 5648}, {2, 5647}};
constexpr BITMAPROW k438[] = {{1, 5649}, {2, 5650}};
constexpr BITMAPROW k270[] = {{0, 5314}, {1, 5315}, {2, 5316}};
constexpr BITMAPROW k271[] = {{264, 5341}, {513, 5342}, {1, 5343},    {8, 5344},    {769, 5345},
                              {257, 5346}, {776, 5347}, {1032, 5348}, {1288, 5349}, {1025, 5343}};
constexpr BITMAPROW k271b[] = {{264, 5400}, {513, 5401}, {1, 5402},    {8, 5403},    {769, 5404},
                               {257, 5405}, {776, 5406}, {1032, 5407}, {1288, 5408}, {1025, 5402}};
constexpr BITMAPROW k293[] = {{1, 5317}, {2, 5318}, {3, 5399}, {4, 5320}};
constexpr BITMAPROW k390[] = {{0, 5321}, {1, 5322}, {2, 5323}, {3, 5324}, {4, 5325}, {6, 5327}, {8, 5329}, {9, 5330}};
constexpr BITMAPROW k291[] = {{0, 5334}, {3, 5337}, {4, 5338}, {5, 5339}, {6, 5340}};
constexpr BITMAPROW k448[] = {{0, 5393}, {1, 5394}, {2, 5395}, {3, 5396}, {4, 5397}, {5, 5398}};
constexpr BITMAPROW k334[] = {{0, 5352}, {1, 5353}, {2, 5354}, {3, 5356}, {4, 5355}, {5, 5357}};
constexpr ORIENTROW k16[] = {{1, 5358, 5646}, {2, 5359, 5360}, {3, 5361, 5362}};
constexpr ORIENTROW k320[] = {{0, 5363, 5363},  {1, 5364, 5365},  {2, 5366, 5367},  {3, 5368, 5369},
                              {4, 5370, 5371},  {5, 5372, 5373},  {6, 5374, 5375},  {7, 5376, 5377},
                              {8, 5378, 5379},  {9, 5380, 5380},  {10, 5381, 5381}, {11, 5382, 5382}};
constexpr ORIENTROW k341[] = {{0, 5383, 5383}, {1, 5384, 5385}, {2, 5386, 5387},
                              {3, 5388, 5389}, {4, 5390, 5391}, {5, 5392, 5392}};
constexpr BITMAPROW k1882[] = {{0, 5657}, {1, 5659}, {2, 5660}};

// The level meter's tables.
constexpr int kCells[3][7] = {{1242, 1241, 1240, 1239, 1238, 1237, 1236},
                              {1249, 1248, 1247, 1246, 1245, 1244, 1243},
                              {1256, 1255, 1254, 1253, 1252, 1251, 1250}};
constexpr DDMID kLevelSettings[4][3] = {{401, 402, 403}, {392, 393, 394}, {395, 396, 397}, {398, 399, 400}};
constexpr COLORREF kColours[4][3] = {{0x787878, 0x464646, 0x000000},
                                     {0xF9F9A4, 0xFFFF00, 0xCDCD30},
                                     {0xF9A4F9, 0xFF00FF, 0xCD1ECD},
                                     {0xA4F9F9, 0x00FFFF, 0x30CDCD}};
constexpr COLORREF kWhite = 0xFFFFFF;

}  // namespace

// ---- dependent controls and labels ------------------------------------------------

int CTL_FindDependent(CTLCALLCTX* context, HWND dialog, const CTLENTRY*, const DEPENDREC* record, int* shown) {
  if (context == nullptr || record == nullptr || shown == nullptr) return 0;
  *shown = 1;
  const CTLENTRY* selector = CTX_FindCtl(dialog, context->groupKey, record->selectorId);
  if (selector == nullptr) return 0;
  const CTLITEMREC* item = CTX_CurItemOfCtl(dialog, selector);
  if (item == nullptr) return 1;
  if (item->id != record->id) {
    *shown = 0;
    return 1;
  }
  if (record->mode == 1) {
    uint32_t value = 0;
    uint16_t type = 0;
    if (!ShValue(dialog, record->id, &value, &type)) return 0;
    if (ddd_CompareValues(type, &value, &record->value) != 0) *shown = 0;
  }
  return 1;
}

int CTL_ShowDependent(CTLCALLCTX* context, HWND dialog, const CTLENTRY* entry, const DEPENDREC* record) {
  int shown = 0;
  if (entry == nullptr || CTL_FindDependent(context, dialog, entry, record, &shown) == 0) return 0;
  for (const int32_t id : {entry->controlId, record->secondId}) {
    const HWND window = id != kUiNone ? GetDlgItem(dialog, id) : 0;
    if (window == 0) continue;
    ShowWindow(window, shown != 0 ? SW_SHOW : SW_HIDE);
    EnableWindow(window, shown != 0 ? 1 : 0);
  }
  return 1;
}

int CTL_SetUnitLabels(HWND dialog, uint32_t units, const int32_t* ids) {
  if (ids == nullptr) return 0;
  char16_t text[kUnitChars + 1] = {};
  if (LoadStringW(CTX_ResModule(), units == 0 ? kUtlUnitMm : kUtlUnitInch, text, kUnitChars + 1) == 0) return 0;
  for (; *ids != 0; ++ids)
    if (const HWND label = GetDlgItem(dialog, *ids)) SetWindowTextW(label, text);
  return 1;
}

int CTL_G14Label1208(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  if (entry != nullptr && CTL_IsRefresh(event, lParam)) {
    UNITSMODE units{};
    UTL_GetUnitsMode(CTX_SessionFromDlg(context->dialog), &units);
    const int32_t ids[2] = {entry->controlId, 0};
    CTL_SetUnitLabels(context->dialog, units.inches, ids);
  }
  const CTLPROC handler = CTX_GetCtlHandler(context);
  return handler != nullptr ? handler(context, event, wParam, lParam) : 0;
}

bool CTL_IsLocalPort(const char16_t* port) {
  static const char16_t* const kPorts[] = {u"LPT1:", u"LPT2:", u"LPT3:", u"COM1:", u"COM2:",
                                           u"COM3:", u"COM4:", u"FILE:", u"XPSPort:"};
  if (port == nullptr) return false;
  for (const char16_t* p : kPorts)
    if (std::u16string(p) == port) return true;
  return false;
}

int CTL_SampleFont(HWND dialog, uint32_t, const int32_t ids[2]) {
  UISESSION* session = CTX_SessionFromDlg(dialog);
  const HDC dc = GetDC(dialog);
  if (session == nullptr || dc == 0) {
    if (dc != 0) ReleaseDC(dialog, dc);
    return 0;
  }
  LOGFONTW font{};
  font.lfHeight = -MulDiv(GetDeviceCaps(dc, LOGPIXELSY), 10, 72);
  ReleaseDC(dialog, dc);
  font.lfWeight = 700;
  font.lfCharSet = 0;
  std::memcpy(font.lfFaceName, u"Times New Roman", sizeof u"Times New Roman");
  for (int n = 0; n < 2; ++n) {
    font.lfItalic = static_cast<BYTE>(n);
    session->sampleFonts[n] = CreateFontIndirectW(&font);
    if (ids != nullptr)
      SendMessageW(GetDlgItem(dialog, ids[n]), WM_SETFONT, static_cast<WPARAM>(session->sampleFonts[n]), 1);
  }
  return session->sampleFonts[0] != 0 && session->sampleFonts[1] != 0 ? 1 : 0;
}

// ---- the level meter ----------------------------------------------------------------

COLORREF CTL_SwatchColour(uint32_t channel, uint32_t row) {
  return channel < 4 && row < 3 ? kColours[channel][row] : kWhite;
}

int CTL_PaintCell(HDC dc, HWND meter, HWND cell, COLORREF colour) {
  RECT r{};
  if (cell == 0 || GetWindowRect(cell, &r) == 0) return 0;
  MapWindowPoints(0, meter, reinterpret_cast<POINT*>(&r), 2);
  const HBRUSH black = CreateSolidBrush(0), fill = CreateSolidBrush(colour);
  FillRect(dc, &r, black);
  // On a right-to-left context the inset goes from the other side.
  const bool rtl = (GetLayout(dc) & LAYOUT_RTL) != 0;
  RECT inner{r.left + (rtl ? 0 : 1), r.top + 1, r.right - (rtl ? 2 : 1), r.bottom - 1};
  FillRect(dc, &inner, fill);
  DeleteObject(black);
  DeleteObject(fill);
  return 1;
}

int CTL_G26OwnerDraw2607(CTLCALLCTX* context, UINT event, WPARAM, LPARAM lParam) {
  if (context == nullptr || (event != WM_PAINT && !CTL_IsRefresh(event, lParam))) return 0;
  const HWND dialog = context->dialog;
  const HWND meter = GetDlgItem(dialog, kMeterControl);
  if (meter == 0) return 0;
  const bool enabled = IsWindowEnabled(GetDlgItem(dialog, kMeterSwitch)) != 0;
  uint32_t on = 0, channel = 0;
  if (enabled && (!ShValue(dialog, kMeterOn, &on) || !ShValue(dialog, kMeterChannel, &channel))) return 1;
  PAINTSTRUCT paint{};
  if (event == WM_PAINT) BeginPaint(meter, &paint);
  const HDC target = GetDC(meter);
  RECT client{};
  GetClientRect(meter, &client);
  const HDC memory = CreateCompatibleDC(target);
  const HBITMAP picture = CreateCompatibleBitmap(target, client.right, client.bottom);
  const HGDIOBJ old = SelectObject(memory, picture);
  SetLayout(memory, GetLayout(target));
  const HBRUSH black = CreateSolidBrush(0), white = CreateSolidBrush(kWhite);
  FillRect(memory, &client, black);
  RECT inside{1, 1, client.right - 1, client.bottom - 1};
  FillRect(memory, &inside, white);
  DeleteObject(black);
  DeleteObject(white);
  const bool coloured = on != 0 && enabled && context->permission != 0;
  for (uint32_t row = 0; row < 3; ++row) {
    uint32_t level = 0;
    uint32_t value = 0;
    if (coloured && channel < 4 && ShValue(dialog, kLevelSettings[channel][row], &value)) {
      // The lowest of the row's seven bits gives the level.
      for (uint32_t bit = 0; bit < 7; ++bit)
        if ((value >> (8 * row + bit) & 1u) != 0) {
          level = bit + 1;
          break;
        }
    }
    for (uint32_t n = 0; n < 7; ++n)
      CTL_PaintCell(memory, meter, GetDlgItem(dialog, kCells[row][n]),
                    n < level ? CTL_SwatchColour(channel, row) : kWhite);
  }
  BitBlt(target, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteObject(picture);
  DeleteDC(memory);
  ReleaseDC(meter, target);
  if (event == WM_PAINT) EndPaint(meter, &paint);
  return 0;
}

INT_PTR DLG_Proc512(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG && sys_IsRtlLanguage() != 0) UTL_MirrorTabs(dialog);
  return DLG_DialogProc(dialog, message, wParam, lParam, 26, kUiDlgChildPage);
}

// ---- bitmap providers -----------------------------------------------------------------

int32_t CTL_BitmapByValue(const BITMAPROW* rows, uint32_t count, uint16_t value) {
  for (uint32_t n = 0; rows != nullptr && n < count; ++n)
    if (rows[n].value == value) return rows[n].bitmapId;
  return kUiNone;
}

int32_t CTL_BitmapByOrientation(const ORIENTROW* rows, uint32_t count, uint32_t value, uint32_t orientation) {
  for (uint32_t n = 0; rows != nullptr && n < count; ++n)
    if (rows[n].value == value) return orientation == 1 ? rows[n].portrait : rows[n].other;
  return kUiNone;
}

int CTL_BitmapOf438(const RSM_Module* m, HWND d, int32_t c, void** b, HPALETTE* p) {
  const bool swapped = UTL_HasCap(CTX_SessionFromDlg(d), kCapSwapEntries) != 0;
  return swapped ? ShByValue(m, d, c, b, p, k438Swapped, Count(k438Swapped)) : ShByValue(m, d, c, b, p, k438, Count(k438));
}
int CTL_BitmapOf270(const RSM_Module* m, HWND d, int32_t c, void** b, HPALETTE* p) {
  return ShByValue(m, d, c, b, p, k270, Count(k270));
}
int CTL_BitmapOf271(const RSM_Module* m, HWND d, int32_t c, void** b, HPALETTE* p) {
  return ShByValue(m, d, c, b, p, k271, Count(k271));
}
int CTL_BitmapOf271b(const RSM_Module* m, HWND d, int32_t c, void** b, HPALETTE* p) {
  return ShByValue(m, d, c, b, p, k271b, Count(k271b));
}
int CTL_BitmapOf293(const RSM_Module* m, HWND d, int32_t c, void** b, HPALETTE* p) {
  return ShByValue(m, d, c, b, p, k293, Count(k293));
}
int CTL_BitmapOf390(const RSM_Module* m, HWND d, int32_t c, void** b, HPALETTE* p) {
  return ShByValue(m, d, c, b, p, k390, Count(k390), 390);
}
int CTL_BitmapOf291(const RSM_Module* m, HWND d, int32_t c, void** b, HPALETTE* p) {
  return ShByValue(m, d, c, b, p, k291, Count(k291));
}
int CTL_BitmapOf448(const RSM_Module* m, HWND d, int32_t c, void** b, HPALETTE* p) {
  return ShByValue(m, d, c, b, p, k448, Count(k448));
}
int CTL_BitmapOf334(const RSM_Module* m, HWND d, int32_t c, void** b, HPALETTE* p) {
  return ShByValue(m, d, c, b, p, k334, Count(k334));
}
int CTL_BitmapOf16(const RSM_Module* m, HWND d, int32_t c, void** b, HPALETTE* p) {
  return ShByOrientation(m, d, c, b, p, k16, Count(k16));
}
int CTL_BitmapOf320(const RSM_Module* m, HWND d, int32_t c, void** b, HPALETTE* p) {
  return ShByOrientation(m, d, c, b, p, k320, Count(k320));
}
int CTL_BitmapOf341(const RSM_Module* m, HWND d, int32_t c, void** b, HPALETTE* p) {
  return ShByOrientation(m, d, c, b, p, k341, Count(k341));
}
int CTL_BitmapOf1882(const RSM_Module* m, HWND d, int32_t c, void** b, HPALETTE* p) {
  return ShByValue(m, d, c, b, p, k1882, Count(k1882));
}

// ---- services under the pages' names -------------------------------------------------

int CTL_FreeEditAux(CTLCALLCTX* context, const CTLENTRY* entry) {
  if (context == nullptr || entry == nullptr) return 0;
  auto* record = static_cast<EDITRECORD*>(CTX_FindAux(kAuxEdit, context->dialog, entry->controlId, context->dialog));
  if (record == nullptr) return 0;
  GlobalFree(record->stored);
  GlobalFree(record->shown);
  record->stored = record->shown = nullptr;
  return CTX_RemoveAux(kAuxEdit, context->dialog, entry->controlId, context->dialog);
}

char16_t* UTL_DriverPath(HANDLE printer) {
  BYTE* block = sys_GetPrinterDriverInfo(printer, 3);
  if (block == nullptr) return nullptr;
  const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(block);
  char16_t* copy = nullptr;
  if (info->pDriverPath != nullptr) {
    const size_t n = std::char_traits<char16_t>::length(info->pDriverPath);
    copy = static_cast<char16_t*>(GlobalAlloc(GPTR, (n + 1) * sizeof(char16_t)));
    if (copy != nullptr) std::memcpy(copy, info->pDriverPath, (n + 1) * sizeof(char16_t));
  }
  GlobalFree(block);
  return copy;
}

// ---- placeholders of the picture controls ---------------------------------------------

__attribute__((weak)) int PIC_LoadCtlBitmap(const RSM_Module*, HWND, int32_t, int32_t, void**, HPALETTE*) {
  return kNoBitmap;
}
