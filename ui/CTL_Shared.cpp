// Control callbacks several page groups share.
#include "ui/CTL_Shared.h"

#include <cstring>
#include <string>
#include <utility>

#include "platform/window/Paint.h"
#include "settings/model/DMD_ItemDefs.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/UTL_Display.h"
#include "ui/UTL_Text.h"
#include "ui/pages/SMN_Registration.h"
#include "ui/pages/TRY_Trays.h"
#include "ui/LNK_Wizard.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/ddd/DDD_File.h"
#include "settings/ddd/DDD_Record.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "ui/UI_Services.h"
#include "ui/pages/PIC_Bitmaps.h"
#include "ui/pages/RUN_Tools.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/store/Printers.h"
#include "settings/sys/SYS_Printer.h"

namespace {

// ShByOrientation reads this setting beside the control's own; value 1 selects the portrait column
// of an ORIENTROW and any other value the second column.
constexpr DDMID kOrientation = 7;
// Tested in CTL_BitmapOf438 alone, where it picks between the two tables for the same setting
// values.
constexpr uint32_t kCapSwapEntries = 0x80000000u;
constexpr int kUnitChars = 32;

// The value of a setting in the working snapshot of a dialog.
bool ShValue(HWND dialog, DDMID id, uint32_t* value, uint16_t* type = nullptr) {
  // Fails without touching the caller's outputs, so a caller may keep its own starting value when
  // false comes back.
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  if (CTX_DevmodesFromDlg(dialog, &devmode, &settings) == 0) return false;
  uint16_t t = 0;
  // The size matches the eight bytes of raw, which starts at zero so that a narrower value leaves
  // the upper bytes clear. The caller then gets the low 32 bits.
  uint32_t size = 8;
  uint64_t raw = 0;
  // Zero means success here, the opposite of CTX_DevmodesFromDlg above, where zero means failure.
  if (dma_GetValueEx(id, devmode, settings, &t, &size, &raw) != 0) return false;
  *value = static_cast<uint32_t>(raw);
  if (type != nullptr) *type = t;
  return true;
}

// Steps 1-3 of every provider: the entry of the control and the 16-bit
// value of its current item; false when nothing applies.
bool ShProviderValue(HWND dialog, int32_t controlId, void** bitmap, HPALETTE* palette, DDMID only, uint16_t* value) {
  // The bitmap and palette pointers are not written here; they are checked early because the
  // callers hand them on to PIC_LoadCtlBitmap.
  if (dialog == 0 || bitmap == nullptr || palette == nullptr || controlId == kUiNone) return false;
  // Starts as "no group" so that a dialog which does not answer the message leaves the marker in
  // place and the next test stops the lookup.
  int32_t group = kUiNoGroup;
  SendMessageW(dialog, kCtlQueryGroup, 0, reinterpret_cast<LPARAM>(&group));
  if (group == kUiNoGroup) return false;
  const CTLENTRY* entry = CTX_FindCtl(dialog, group, controlId);
  const CTLITEMREC* item = entry != nullptr ? CTX_CurItemOfCtl(dialog, entry) : nullptr;
  // A nonzero only restricts the provider to one setting: a control can hold items for several
  // settings, and the table fits just the one named. Zero accepts whatever setting the current
  // item carries.
  if (item == nullptr || (only != 0 && item->id != only)) return false;
  uint32_t raw = 0;
  uint16_t type = 0;
  if (!ShValue(dialog, item->id, &raw, &type)) return false;
  *value = static_cast<uint16_t>(ddd_VariantToWord(type, &raw));
  return true;
}

// Turns the current value into a bitmap id through a plain table and loads it. With k270, a value
// of 2 gives 5316, while 3 has no row and ends in kNoBitmap without a load.
int ShByValue(const RSM_Module* module, HWND dialog, int32_t controlId, void** bitmap, HPALETTE* palette,
              const BITMAPROW* rows, uint32_t count, DDMID only = 0) {
  uint16_t value = 0;
  if (!ShProviderValue(dialog, controlId, bitmap, palette, only, &value)) return kNoBitmap;
  const int32_t id = CTL_BitmapByValue(rows, count, value);
  return id == kUiNone ? kNoBitmap : PIC_LoadCtlBitmap(module, dialog, controlId, id, bitmap, palette);
}

// Needs two readings from the same snapshot, the control's value and setting 7; if either fails
// there is no bitmap. With k16 and value 1, orientation 1 loads 5358 and any other orientation
// loads 5646.
int ShByOrientation(const RSM_Module* module, HWND dialog, int32_t controlId, void** bitmap, HPALETTE* palette,
                    const ORIENTROW* rows, uint32_t count) {
  uint16_t value = 0;
  uint32_t orientation = 0;
  if (!ShProviderValue(dialog, controlId, bitmap, palette, 0, &value) || !ShValue(dialog, kOrientation, &orientation))
    return kNoBitmap;
  const int32_t id = CTL_BitmapByOrientation(rows, count, value, orientation);
  return id == kUiNone ? kNoBitmap : PIC_LoadCtlBitmap(module, dialog, controlId, id, bitmap, palette);
}

// The length is deduced from the array type, so adding a row to a table needs no change at its
// provider. A pointer does not bind here, which stops a wrong count at compile time.
template <size_t N>
constexpr uint32_t Count(const BITMAPROW (&)[N]) { return N; }
template <size_t N>
constexpr uint32_t Count(const ORIENTROW (&)[N]) { return N; }

// Both 438 tables are keyed by the same values 1 and 2 but name separate bitmaps; in this one the
// ids run downwards, so value 1 takes 5648.
constexpr BITMAPROW k438Swapped[] = {{1, 5648}, {2, 5647}};
constexpr BITMAPROW k438[] = {{1, 5649}, {2, 5650}};
constexpr BITMAPROW k270[] = {{0, 5314}, {1, 5315}, {2, 5316}};
// Values 1 and 1025 deliberately lead to the same bitmap, 5343. The search is linear, so the rows
// need no sorting, but a repeated value would hide the later row.
constexpr BITMAPROW k271[] = {{264, 5341}, {513, 5342}, {1, 5343},    {8, 5344},    {769, 5345},
                              {257, 5346}, {776, 5347}, {1032, 5348}, {1288, 5349}, {1025, 5343}};
// Keyed by the same ten values as k271, with its own set of bitmaps; a value added to one table is
// not picked up by the other.
constexpr BITMAPROW k271b[] = {{264, 5400}, {513, 5401}, {1, 5402},    {8, 5403},    {769, 5404},
                               {257, 5405}, {776, 5406}, {1032, 5407}, {1288, 5408}, {1025, 5402}};
// Value 3 breaks the run of ids with 5399, so an id cannot be computed from the value by adding an
// offset.
constexpr BITMAPROW k293[] = {{1, 5317}, {2, 5318}, {3, 5399}, {4, 5320}};
// Values 5 and 7 have no row, and a control set to either shows no bitmap from this table.
constexpr BITMAPROW k390[] = {{0, 5321}, {1, 5322}, {2, 5323}, {3, 5324}, {4, 5325}, {6, 5327}, {8, 5329}, {9, 5330}};
constexpr BITMAPROW k291[] = {{0, 5334}, {3, 5337}, {4, 5338}, {5, 5339}, {6, 5340}};
constexpr BITMAPROW k448[] = {{0, 5393}, {1, 5394}, {2, 5395}, {3, 5396}, {4, 5397}, {5, 5398}};
// The ids for 3 and 4 are crossed against the running order: 3 gives 5356 and 4 gives 5355.
constexpr BITMAPROW k334[] = {{0, 5352}, {1, 5353}, {2, 5354}, {3, 5356}, {4, 5355}, {5, 5357}};
constexpr ORIENTROW k16[] = {{1, 5358, 5646}, {2, 5359, 5360}, {3, 5361, 5362}};
// Each row is value, portrait bitmap, other bitmap. Rows 0, 9, 10 and 11 repeat one id, so their
// picture does not change with the orientation.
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
// Indexed by channel, then by meter row. The channels do not follow the order of the setting ids:
// channel 0 uses 401 to 403, while channel 1 starts at 392.
constexpr DDMID kLevelSettings[4][3] = {{401, 402, 403}, {392, 393, 394}, {395, 396, 397}, {398, 399, 400}};
// A COLORREF holds blue in the high byte and red in the low one, so 0xFFFF00 is cyan and 0x00FFFF
// is yellow. Within a channel the shades darken from row 0 to row 2.
constexpr COLORREF kColours[4][3] = {{0x787878, 0x464646, 0x000000},
                                     {0xF9F9A4, 0xFFFF00, 0xCDCD30},
                                     {0xF9A4F9, 0xFF00FF, 0xCD1ECD},
                                     {0xA4F9F9, 0x00FFFF, 0x30CDCD}};
constexpr COLORREF kWhite = 0xFFFFFF;

// The note of group 21: shown for note 1 with tray 4, a kind whose record
// flag is not 1, and setting 16 other than 1.
constexpr DDMID kNoteSetting = 332, kNoteTray = 333, kNoteKind = 388, kNoteDuplex = 16;
constexpr uint32_t kNoteRecord = 0x800B;  // the kind-19 record of a value
constexpr uint32_t kCapNoteRule = 0xFFFF0000u + 37;  // -65499
constexpr int kNoteControl = 1572, kNoteSecond = 1573;
constexpr int kNameChars = 128;

}  // namespace

// ---- dependent controls and labels ------------------------------------------------

int CTL_FindDependent(CTLCALLCTX* context, HWND dialog, const CTLENTRY*, const DEPENDREC* record, int* shown) {
  // The return value says whether the question could be answered; the answer itself goes to shown.
  // Callers must test the return first, since shown is already set to 1 before later steps can
  // fail.
  if (context == nullptr || record == nullptr || shown == nullptr) return 0;
  *shown = 1;
  const CTLENTRY* selector = CTX_FindCtl(dialog, context->groupKey, record->selectorId);
  if (selector == nullptr) return 0;
  const CTLITEMREC* item = CTX_CurItemOfCtl(dialog, selector);
  // A selector without a current item counts as an answer, and the dependent control stays shown.
  if (item == nullptr) return 1;
  // The selector must currently stand on the record's setting; if it stands on another one the
  // control is hidden whatever the values are.
  if (item->id != record->id) {
    *shown = 0;
    return 1;
  }
  // Mode 1 also compares the setting's value with the record's, using the type the engine
  // reported. In other modes the matching setting id is enough.
  if (record->mode == 1) {
    uint32_t value = 0;
    uint16_t type = 0;
    if (!ShValue(dialog, record->id, &value, &type)) return 0;
    if (ddd_CompareValues(type, &value, &record->value) != 0) *shown = 0;
  }
  return 1;
}

// Applies the answer of CTL_FindDependent to the entry's control and, where the record names one,
// to a second window such as its companion. When no answer is available both windows are left as
// they were.
int CTL_ShowDependent(CTLCALLCTX* context, HWND dialog, const CTLENTRY* entry, const DEPENDREC* record) {
  int shown = 0;
  if (entry == nullptr || CTL_FindDependent(context, dialog, entry, record, &shown) == 0) return 0;
  for (const int32_t id : {entry->controlId, record->secondId}) {
    const HWND window = id != kUiNone ? GetDlgItem(dialog, id) : 0;
    if (window == 0) continue;
    ShowWindow(window, shown != 0 ? SW_SHOW : SW_HIDE);
    // Hiding alone would leave the control enabled, and a hidden control can still react to its
    // keyboard mnemonic, so both states change together.
    EnableWindow(window, shown != 0 ? 1 : 0);
  }
  return 1;
}

// Units 0 loads the millimetre text and any other value the inch text. If the string cannot be
// loaded, the labels keep their old text.
int CTL_SetUnitLabels(HWND dialog, uint32_t units, const int32_t* ids) {
  if (ids == nullptr) return 0;
  char16_t text[kUnitChars + 1] = {};
  if (LoadStringW(CTX_ResModule(), units == 0 ? kUtlUnitMm : kUtlUnitInch, text, kUnitChars + 1) == 0) return 0;
  // The id list ends at 0, so callers must supply that terminator. Ids without a window in this
  // dialog are passed over.
  for (; *ids != 0; ++ids)
    if (const HWND label = GetDlgItem(dialog, *ids)) SetWindowTextW(label, text);
  return 1;
}

int CTL_G14Label1208(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  if (entry != nullptr && CTL_IsRefresh(event, lParam)) {
    UNITSMODE units{};
    UTL_GetUnitsMode(CTX_SessionFromDlg(context->dialog), &units);
    // The trailing 0 ends the list that CTL_SetUnitLabels walks.
    const int32_t ids[2] = {entry->controlId, 0};
    CTL_SetUnitLabels(context->dialog, units.inches, ids);
  }
  // The stored handler still gets each event, refresh or not, and runs after the label has its
  // unit text.
  const CTLPROC handler = CTX_GetCtlHandler(context);
  return handler != nullptr ? handler(context, event, wParam, lParam) : 0;
}

bool CTL_IsLocalPort(const char16_t* port) {
  static const char16_t* const kPorts[] = {u"LPT1:", u"LPT2:", u"LPT3:", u"COM1:", u"COM2:",
                                           u"COM3:", u"COM4:", u"FILE:", u"XPSPort:"};
  if (port == nullptr) return false;
  // The comparison is exact and case-sensitive: "LPT1:" matches, but "lpt1:", "LPT1" and "LPT4:"
  // do not.
  for (const char16_t* p : kPorts)
    if (std::u16string(p) == port) return true;
  return false;
}

int CTL_SampleFont(HWND dialog, uint32_t, const int32_t ids[2]) {
  UISESSION* session = CTX_SessionFromDlg(dialog);
  const HDC dc = GetDC(dialog);
  if (session == nullptr || dc == 0) {
    // The session may be missing although the device context was obtained, so the context has to
    // be given back before leaving.
    if (dc != 0) ReleaseDC(dialog, dc);
    return 0;
  }
  LOGFONTW font{};
  // Ten points converted to pixels; the negative sign asks for character height rather than cell
  // height. At 96 dots per inch MulDiv gives 13, so lfHeight becomes -13.
  font.lfHeight = -MulDiv(GetDeviceCaps(dc, LOGPIXELSY), 10, 72);
  ReleaseDC(dialog, dc);
  font.lfWeight = 700;
  font.lfCharSet = 0;
  // The size includes the terminator: 16 characters, 32 bytes, which fits the 32-character face
  // name field.
  std::memcpy(font.lfFaceName, u"Times New Roman", sizeof u"Times New Roman");
  for (int n = 0; n < 2; ++n) {
    font.lfItalic = static_cast<BYTE>(n);
    // Index 0 is the upright font and 1 the italic. The handles are kept in the session because
    // WM_SETFONT does not hand over ownership: a font must outlive the control's use of it.
    session->sampleFonts[n] = CreateFontIndirectW(&font);
    if (ids != nullptr)
      SendMessageW(GetDlgItem(dialog, ids[n]), WM_SETFONT, static_cast<WPARAM>(session->sampleFonts[n]), 1);
  }
  return session->sampleFonts[0] != 0 && session->sampleFonts[1] != 0 ? 1 : 0;
}

// ---- the level meter ----------------------------------------------------------------

COLORREF CTL_SwatchColour(uint32_t channel, uint32_t row) {
  // Out-of-range indexes give white, the colour of an empty cell, instead of reading past the
  // table.
  return channel < 4 && row < 3 ? kColours[channel][row] : kWhite;
}

// Uses the cell's window only for its position; the drawing goes into the context passed in, in
// the meter's client coordinates. A missing cell returns 0 and does not keep the caller from
// painting the others.
int CTL_PaintCell(HDC dc, HWND meter, HWND cell, COLORREF colour) {
  RECT r{};
  if (cell == 0 || GetWindowRect(cell, &r) == 0) return 0;
  MapWindowPoints(0, meter, reinterpret_cast<POINT*>(&r), 2);
  // A mirrored meter's client x runs leftwards, so the mapped cell comes
  // with its left and right swapped; put back, the cell keeps a one-pixel
  // edge on both sides.
  if ((GetLayout(dc) & LAYOUT_RTL) != 0 && r.left > r.right) std::swap(r.left, r.right);
  // The cell is filled black first and then covered one pixel further in, which leaves the frame.
  // FillRect excludes right and bottom, so a cell from 10 to 20 is black on 10 to 19 and coloured
  // on 11 to 18.
  const HBRUSH black = CreateSolidBrush(0), fill = CreateSolidBrush(colour);
  FillRect(dc, &r, black);
  RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  FillRect(dc, &inner, fill);
  DeleteObject(black);
  DeleteObject(fill);
  return 1;
}

int CTL_G26OwnerDraw2607(CTLCALLCTX* context, UINT event, WPARAM, LPARAM lParam) {
  // The meter is an owner-drawn button, which asks its dialog to draw it
  // whenever it paints: that request draws it too, into the context given.
  const auto* item = event == WM_DRAWITEM ? reinterpret_cast<const DRAWITEMSTRUCT*>(lParam) : nullptr;
  if (context == nullptr || (event != WM_PAINT && item == nullptr && !CTL_IsRefresh(event, lParam))) return 0;
  const HWND dialog = context->dialog;
  const HWND meter = GetDlgItem(dialog, kMeterControl);
  if (meter == 0) return 0;
  // With the switch disabled the settings are not read, on and channel stay 0, and the meter is
  // drawn with white cells.
  const bool enabled = IsWindowEnabled(GetDlgItem(dialog, kMeterSwitch)) != 0;
  uint32_t on = 0, channel = 0;
  // Placed before any device context is obtained, so this exit has nothing to release.
  if (enabled && (!ShValue(dialog, kMeterOn, &on) || !ShValue(dialog, kMeterChannel, &channel))) return 1;
  PAINTSTRUCT paint{};
  // BeginPaint validates the update region; without it Windows would keep sending WM_PAINT. Its
  // own context is not used: the drawing goes through GetDC and covers the whole client area.
  if (event == WM_PAINT) BeginPaint(meter, &paint);
  const HDC target = item != nullptr ? item->hDC : GetDC(meter);
  RECT client{};
  GetClientRect(meter, &client);
  const HDC memory = CreateCompatibleDC(target);
  // Made compatible with the target, not with the memory context, whose initial bitmap is
  // monochrome and would yield a picture without colours.
  const HBITMAP picture = CreateCompatibleBitmap(target, client.right, client.bottom);
  const HGDIOBJ old = SelectObject(memory, picture);
  // The memory context takes over the target's layout because CTL_PaintCell asks the context it
  // draws into whether coordinates are mirrored.
  SetLayout(memory, GetLayout(target));
  const HBRUSH black = CreateSolidBrush(0), white = CreateSolidBrush(kWhite);
  FillRect(memory, &client, black);
  RECT inside{1, 1, client.right - 1, client.bottom - 1};
  FillRect(memory, &inside, white);
  DeleteObject(black);
  DeleteObject(white);
  // Outside this condition each level stays 0, so the grid is still drawn but its cells are white.
  const bool coloured = on != 0 && enabled && context->permission != 0;
  for (uint32_t row = 0; row < 3; ++row) {
    uint32_t level = 0;
    uint32_t value = 0;
    // Each row reads its own byte of its own setting: bits 0 to 6 for row 0, 8 to 14 for row 1, 16
    // to 22 for row 2. For row 1 a value of 0x0400 has bit 10 set, which is bit 2 of the row and
    // gives level 3. With no bit set the level is 0.
    if (coloured && channel < 4 && ShValue(dialog, kLevelSettings[channel][row], &value)) {
      // The lowest of the row's seven bits gives the level.
      for (uint32_t bit = 0; bit < 7; ++bit)
        if ((value >> (8 * row + bit) & 1u) != 0) {
          level = bit + 1;
          break;
        }
    }
    // The first level cells of the row are coloured. Level 3 in row 1 fills controls 1249, 1248
    // and 1247, as kCells lists the ids downwards.
    for (uint32_t n = 0; n < 7; ++n)
      CTL_PaintCell(memory, meter, GetDlgItem(dialog, kCells[row][n]),
                    n < level ? CTL_SwatchColour(channel, row) : kWhite);
  }
  // The finished picture goes over in one copy, so the frame, background and cells do not flicker
  // one after another.
  BitBlt(target, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
  // first.
  SelectObject(memory, old);
  DeleteObject(picture);
  DeleteDC(memory);
  // The context of a draw request belongs to the sender and must not be released here; only the
  // one from GetDC is.
  if (item == nullptr) ReleaseDC(meter, target);
  if (event == WM_PAINT) EndPaint(meter, &paint);
  return 0;
}

INT_PTR DLG_Proc512(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // The tabs are mirrored before the shared procedure handles WM_INITDIALOG, and the message is
  // then passed on like any other.
  if (message == WM_INITDIALOG && sys_IsRtlLanguage() != 0) UTL_MirrorTabs(dialog);
  return DLG_DialogProc(dialog, message, wParam, lParam, 26, kUiDlgChildPage);
}

int CTL_G26Edit2600(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  if (entry != nullptr && CTL_IsRefresh(event, lParam)) {
    uint32_t on = 0, channel = 0;
    // When either reading fails the event ends here with 1, and the stored handler is not called
    // for it.
    if (!ShValue(context->dialog, kMeterOn, &on) || !ShValue(context->dialog, kMeterChannel, &channel)) return 1;
    // One control shows the level of whichever channel 391 names.
    if (channel < entry->itemCount && CTX_SetCurItem(context->dialog, entry, static_cast<int32_t>(channel)) != 0) {
      // The channel number doubles as the item index, so the entry's items must be in channel
      // order. The newly chosen item then takes the outcome recorded for the channel setting.
      const SETSTATE* state = CTX_SettingStateOf(context->dialog, kMeterChannel);
      if (state != nullptr && state->state != nullptr)
        CTX_SetGroupValue(context->dialog, entry->items[channel].id, state->state->outcome);
    }
  }
  // Runs after the item has been switched, so the stored handler works with the channel now
  // chosen.
  const CTLPROC handler = CTX_GetCtlHandler(context);
  return handler != nullptr ? handler(context, event, wParam, lParam) : 0;
}

// ---- bitmap providers -----------------------------------------------------------------

int32_t CTL_BitmapByValue(const BITMAPROW* rows, uint32_t count, uint16_t value) {
  // The first matching row wins. A null table or an unlisted value gives kUiNone, which ShByValue
  // turns into kNoBitmap.
  for (uint32_t n = 0; rows != nullptr && n < count; ++n)
    if (rows[n].value == value) return rows[n].bitmapId;
  return kUiNone;
}

int32_t CTL_BitmapByOrientation(const ORIENTROW* rows, uint32_t count, uint32_t value, uint32_t orientation) {
  // Only orientation 1 selects the portrait column; each other number, 0 included, selects the
  // second one.
  for (uint32_t n = 0; rows != nullptr && n < count; ++n)
    if (rows[n].value == value) return orientation == 1 ? rows[n].portrait : rows[n].other;
  return kUiNone;
}

int CTL_BitmapOf438(const RSM_Module* m, HWND d, int32_t c, void** b, HPALETTE* p) {
  // The capability belongs to the session's model and decides the table before the value is read,
  // so the same value 1 shows 5648 with it and 5649 without.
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
  // Unlike the other value tables, this one is tied to a setting: if the control's current item is
  // not setting 390, no bitmap is given, even when its value would match a row.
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

// ---- the note of group 21 and field labels ----------------------------------------------

int CTL_G21NoteRule(CTLCALLCTX* context) {
  // Decides the note's visibility afresh from the current snapshot. Whenever a setting or the
  // record cannot be read it returns 0 and leaves both windows as they are.
  const HWND dialog = CTX_GetDlg(context);
  DDD_MODEL* model = CTX_GetModel(context);
  uint32_t note = 0, tray = 0, kind = 0, duplex = 0;
  if (dialog == 0 || model == nullptr || !ShValue(dialog, kNoteSetting, &note) ||
      !ShValue(dialog, kNoteTray, &tray) || !ShValue(dialog, kNoteKind, &kind))
    return 0;
  // The value of setting 388 becomes the search key, so the record found is the one that describes
  // the chosen kind.
  const DDD_SOUGHT sought = ddd_SoughtNumber(&kind);
  void* found = nullptr;
  uint16_t recordKind = 0;
  if (ddd_GetRecordByID(0, model->mainDataFile, model->linkedDataFile, kNoteRecord, &sought, &recordKind, &found) !=
          DDD_OK ||
      found == nullptr)
    return 0;
  uint8_t flag = 0;
  // The flag is read only from a kind-19 record, and it must be copied out before the record is
  // released below.
  const bool read = recordKind == 19 && ddd_GetKind19Flag(static_cast<DDD_RECORD*>(found), &flag) == 0;
  // The lookup reports what it returned through recordKind: kind 1 is a plain global block, while
  // the others go back through the record release. Mixing the two up would free memory in the
  // wrong way.
  if (recordKind == 1) GlobalFree(found);
  else ddd_ReleaseRecord(static_cast<DDD_RECORD*>(found));
  // Tested after the release, so a failed reading does not keep the record alive.
  if (!read || !ShValue(dialog, kNoteDuplex, &duplex)) return 0;
  // All four conditions must hold: with flag 0, note 1, tray 4 and duplex 2 the note appears, and
  // changing duplex to 1 hides it.
  const bool shown = flag != 1 && note == 1 && tray == 4 && duplex != 1;
  for (const int id : {kNoteControl, kNoteSecond})
    if (const HWND window = GetDlgItem(dialog, id)) ShowWindow(window, shown ? SW_SHOW : SW_HIDE);
  return 1;
}

int CTL_G21DispList1572(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLPROC handler = CTX_GetCtlHandler(context);
  // The stored handler runs first, so that the note rule has the last word on whether the windows
  // are visible. The rule's own result is not passed on.
  const int result = handler != nullptr ? handler(context, event, wParam, lParam) : 0;
  const UISESSION* session = CTX_SessionFromDlg(CTX_GetDlg(context));
  if (session != nullptr && CTL_IsRefresh(event, lParam) && UTL_HasCap(session, kCapNoteRule) != 0)
    CTL_G21NoteRule(context);
  return result;
}

int CTL_LoadFormatted(const RSM_Module* module, char16_t* text, int32_t nameId, int32_t keyId, int32_t tailId,
                      const char16_t* middle) {
  // The text buffer must have room for kCtlFormattedChars characters, since that limit is handed
  // on without a check of the real size.
  if (module == nullptr || text == nullptr || nameId == kUiNone) return 0;
  char16_t name[kNameChars + 1] = {};
  if (LoadStringW(module, static_cast<UINT>(nameId), name, kNameChars + 1) == 0) return 0;
  return DLG_BuildLabelText(module, text, kCtlFormattedChars, name, keyId, tailId, middle);
}

// ---- range labels, the units switch and buttons ------------------------------------------

int CTL_RangeText(HWND dialog, int32_t, DDMID id, int32_t lower, int32_t upper, uint32_t units, char16_t** text) {
  // The output is cleared first, so after a failure within this function the caller holds null. A
  // successful text belongs to the caller, who frees it with GlobalFree.
  if (text == nullptr) return 0;
  *text = nullptr;
  // Only units 1 adjusts the bounds; metric bounds go into the text as received.
  if (units == 1) {
    lower = UTL_ClampAdjust(lower, id);
    upper = UTL_ClampAdjust(upper, id);
    UNITSMODE mode{};
    // For custom paper sizes shown in tenths, both bounds are rounded to the nearest ten: 2154
    // becomes 2150 and 2155 becomes 2160.
    if (dma_IsCustomPaperID(id) != 0 && UTL_GetUnitsMode(CTX_SessionFromDlg(dialog), &mode) != 0 && mode.tenths != 0) {
      lower = (lower + 5) / 10 * 10;
      upper = (upper + 5) / 10 * 10;
    }
  }
  uint32_t decimals = 0;
  if (UTL_DecimalsOf(id, units == 1 ? 1 : 0, &decimals) == 0) return 0;
  const CTLDECIMALS d{decimals, 0};
  return UTL_RangeText(CTX_ResModule(), lower, upper, &d, units == 1 ? 1 : 0, text);
}

int CTL_G14Label1202(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  const CTLPROC handler = CTX_GetCtlHandler(context);
  // The label describes the entry's first item, so an entry without items skips straight to the
  // stored handler.
  if (entry != nullptr && entry->itemCount > 0 && CTL_IsRefresh(event, lParam)) {
    int32_t low = 0, high = 0;
    UISESSION* session = CTX_SessionFromDlg(context->dialog);
    const DDMID id = entry->items[0].id;
    char16_t* range = nullptr;
    uint16_t type = 0;
    int32_t current = 0;
    // The model's own range lists carry no kind of their own: read through
    // the engine, which takes their two options as the bounds, as the
    // edits beside the label do.
    const bool known = session != nullptr && CTL_GetRange(context, entry, &low, &high) != 0 &&
                       CTL_ItemValue(context, id, &type, &current) != 0;
    // The bounds in the unit the edits show: the lengths are stored in
    // tenths of a millimetre and shown in millimetres.
    if (known) {
      // Scaling comes before CTL_RangeText, which expects bounds in the shown unit when it clamps
      // and rounds them.
      low = CTL_ScaleValue(kCtlScaleToShown, id, type, low);
      high = CTL_ScaleValue(kCtlScaleToShown, id, type, high);
    }
    // The bounds in the units the fields beside the label show: a model
    // that shows no inches keeps its fields, and so its ranges, metric.
    UNITSMODE units{};
    UTL_GetUnitsMode(session, &units);
    if (known && CTL_RangeText(context->dialog, entry->controlId, id, low, high, units.inches, &range) != 0) {
      uint16_t flags = 0, error = 0;
      uint32_t options = 0;
      const char16_t* name = nullptr;
      DDD_RECORD* record = nullptr;
      char16_t label[256] = {};
      // The label joins the feature's name, the entry's mnemonic and the range. If the name is
      // missing or the text cannot be built, the window keeps its previous label.
      if (ddd_GetFeature(context->model, id, &flags, &options, &name, &record, &error) != 0 && name != nullptr &&
          DLG_BuildLabelText(CTX_ResModule(), label, 256, name, entry->mnemonicId, kStrLabelSuffix, range) != 0)
        SetWindowTextW(GetDlgItem(context->dialog, entry->controlId), label);
      // Released after the label is set, not before, because the name came from the same lookup as
      // the record.
      ddd_ReleaseRecord(record);
    }
    // Outside the inner block, so the range is released whether or not a label was built; it is
    // still null when no range was known.
    GlobalFree(range);
  }
  return handler != nullptr ? handler(context, event, wParam, lParam) : 0;
}

int CTL_UnitRadioProc(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const CTLPROC handler = CTX_GetCtlHandler(context);
  const int result = handler != nullptr ? handler(context, event, wParam, lParam) : 0;
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  const auto* pair = entry != nullptr ? static_cast<const UNITPAIR*>(entry->data) : nullptr;
  UISESSION* session = CTX_SessionFromDlg(CTX_GetDlg(context));
  // The entry's data must point to a UNITPAIR for this procedure. Without it, or without a
  // session, only the stored handler's result counts.
  if (pair == nullptr || pair->ids == nullptr || session == nullptr) return result;
  if (CTL_IsRefresh(event, lParam)) {
    // The first id stands for measure 0 and the second for any other measure, which agrees with
    // the 0 or 1 stored on a click below.
    CheckRadioButton(context->dialog, pair->ids[0], pair->ids[1], session->shownMeasure != 0 ? pair->ids[1] : pair->ids[0]);
  } else if (event == WM_COMMAND) {
    // The whole group is shown again in the new units.
    CTX_SetMeasure(session, static_cast<int32_t>(LOWORD(wParam)) == pair->ids[1] ? 1 : 0);
    // Set after the measure has been changed, so that the redisplay it asks for already uses the
    // new units.
    CTX_SetParam(context, 1);
  }
  return result;
}

int CTL_FocusAndOpen(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  if (event != WM_COMMAND || context == nullptr) return 0;
  const CTLENTRY* entry = CTX_GetCtlEntry(context);
  if (entry == nullptr) return 1;
  // Permission decides what a click does: with it the sub-dialog opens, without it the button
  // takes the focus and the listed settings go back to their defaults.
  if (context->permission != 0) return CTL_SubDialogButtonProc(context, event, wParam, lParam);
  if (const HWND button = CTL_Window(context, entry)) SetFocus(button);
  // The entry's data is a list of 16-bit setting ids ended by 0, and a null list resets nothing.
  // The first failure ends with 1; settings already reset stay so, and the context parameter is
  // not set.
  for (const auto* id = static_cast<const uint16_t*>(entry->data); id != nullptr && *id != 0; ++id)
    if (dmd_ApplyItemDefault(context->model, context->devmode, *id, context->settings) == 0) return 1;
  CTX_SetParam(context, 1);
  return 0;
}

// Rebuilds the option list of one setting and its per-item states before the sub-dialog needs
// them. Returns 1 only when the list exists and, if the setting has a state, its item states are
// allocated too.
int CTL_PrepareSubDialog(HWND dialog, int32_t group, DDMID id) {
  DDD_MODEL* model = CTX_ModelFromDlg(dialog);
  if (CTX_ResModule() == nullptr || model == nullptr || CTX_GroupCtlTable(dialog, group) == nullptr) return 0;
  // The old list and the old item states go first: the states are sized by the list's count, which
  // may differ in the new one.
  CTX_ReleaseOptionList(dialog, id);
  SETSTATE* state = CTX_SettingStateOf(dialog, id);
  if (state != nullptr) CTX_FreeItemStates(state);
  DDD_OPTION_LIST* list = nullptr;
  if (CTX_AcquireOptionList(dialog, CTX_ResModule(), model, id, nullptr, &list) != 0 || list == nullptr) return 0;
  // A setting without a state record still succeeds, as there is nothing to size. If the
  // allocation fails, the list just acquired is given back so that no half-prepared pair remains.
  if (state != nullptr && CTX_AllocItemStates(state, list->count) == 0) {
    CTX_ReleaseOptionList(dialog, id);
    return 0;
  }
  return 1;
}

int CTL_StatusToolButton(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  // The common button handling comes first for each event, and its result is returned even when
  // the tool is started below.
  const int result = CTL_SubDialogButtonProc(context, event, wParam, lParam);
  UISESSION* session = CTX_SessionFromDlg(CTX_GetDlg(context));
  if (session == nullptr) return result;
  if (event == WM_COMMAND) {
    // The tool starts only while the status link is on; the refresh branch below changes the
    // button's state when it is off.
    if (LNK_StatusLinkOn(context->dialog)) SMN_StartTool(session->printer, context->dialog, 1);
  } else if (CTL_IsRefresh(event, lParam) && !LNK_StatusLinkOn(context->dialog)) {
    CTL_ShowByState(CTL_Window(context, CTX_GetCtlEntry(context)), 6);
  }
  return result;
}

int CTL_WebPageButton(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const int result = CTL_SubDialogButtonProc(context, event, wParam, lParam);
  UISESSION* session = CTX_SessionFromDlg(CTX_GetDlg(context));
  if (session == nullptr) return result;
  // A click replaces the common result: 0 when the page opened and 1 when it did not.
  if (event == WM_COMMAND) return RUN_OpenDeviceWebPage(context->dialog) != 0 ? 0 : 1;
  if (!CTL_IsRefresh(event, lParam)) return result;
  // Assumed reachable until one of three checks says otherwise: a bidirectional local port needs a
  // tool path, another local port has no page, and any other port needs an address in the model
  // data.
  bool reachable = true;
  if (TRY_IsBidiLocalPort(session->printer, session->model)) {
    // The path is fetched just to learn whether there is one, and freed at once.
    char16_t* path = RUN_ToolPath(context->dialog);
    reachable = path != nullptr;
    GlobalFree(path);
  } else if (CTL_IsLocalPort(session->portName)) {
    reachable = false;
  } else {
    char16_t* address = nullptr;
    ddd_GetModelString(session->model->mainDataFile, 8, &address);
    // A string shorter than two characters counts as no address, so a missing, empty or
    // one-character entry disables the button.
    reachable = address != nullptr && std::char_traits<char16_t>::length(address) >= 2;
    GlobalFree(address);
  }
  // This step only disables; a reachable page leaves the button in the state the common handling
  // gave it.
  if (!reachable) EnableWindow(GetDlgItem(context->dialog, 3831), 0);
  return result;
}

int CTL_G1Button3831(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const UISESSION* session = CTX_SessionFromDlg(CTX_GetDlg(context));
  // One button serves two purposes: models with this capability open the web page, and the rest,
  // as well as a dialog without a session, get the status tool.
  return session != nullptr && UTL_HasCap(session, 0xFFFF0000u + 50) != 0
             ? CTL_WebPageButton(context, event, wParam, lParam)
             : CTL_StatusToolButton(context, event, wParam, lParam);
}


// ---- fonts -----------------------------------------------------------------------------

int CTL_StoreFontSettings(CTLCALLCTX* context, uint16_t** keys, uint32_t* count, DRV_DEVMODE* devmode,
                          DRV_PRINTER_SETTINGS* settings, uint32_t fontSet) {
  // Writes one font set into the two settings blocks and returns the ids written, for the caller
  // to act on and to free. Both outputs are cleared before the font set is checked.
  if (keys == nullptr || count == nullptr || context == nullptr) return 0;
  *keys = nullptr;
  *count = 0;
  if (fontSet != 1 && fontSet != 2) return 0;
  // The sets have the same layout at different bases: set 1 uses 305, 312 to 318 and 319, and set
  // 2 uses 358, 365 to 371 and 372.
  const DDMID face = fontSet == 1 ? 305 : 358, firstByte = fontSet == 1 ? 312 : 365, width = fontSet == 1 ? 319 : 372;
  UISESSION* session = CTX_SessionFromDlg(context->dialog);
  FONTLIST* fonts = session != nullptr ? UTL_FontListBuild(session->model) : nullptr;
  int kind = 0;
  uint8_t charSet = 0, pitch = 0;
  const FONTNODE* node = fonts != nullptr ? UTL_ResolveFontEntry(context, fonts, face, &kind, &charSet, &pitch) : nullptr;
  LOGFONTW font{};
  if (node != nullptr && node->font != nullptr) {
    // Copied by value, because the font list is freed before the font is used.
    font = *node->font;
    // For these two kinds the character set and pitch come from the resolver instead of the list's
    // font, and further down their face name is not stored.
    if (kind == 3 || kind == 4) {
      font.lfCharSet = charSet;
      font.lfPitchAndFamily = pitch;
    }
  } else if (session != nullptr && session->displayFonts != nullptr) {
    // Without a resolved entry the session's first display font stands in. Kind 1 makes sure its
    // face name is stored as well.
    font = session->displayFonts[0];
    kind = 1;
  } else {
    UTL_FontListFree(fonts);
    return 0;
  }
  UTL_FontListFree(fonts);
  // At most nine ids are written: the face, seven bytes and the width. GPTR clears the block, so
  // the tenth slot stays 0 and ends the list.
  auto* list = static_cast<uint16_t*>(GlobalAlloc(GPTR, 10 * sizeof(uint16_t)));
  if (list == nullptr) return 0;
  uint32_t n = 0;
  auto put = [&](DDMID id, uint16_t type, uint32_t size, const void* value) {
    // An id enters the list only after its value was stored, so n always matches the settings that
    // really changed.
    if (dma_SetValueEx(id, devmode, settings, type, size, value) != 0) return false;
    list[n++] = id;
    return true;
  };
  bool ok = true;
  if (kind != 3 && kind != 4) {
    // A string value is passed as the address of a pointer to it; 64 bytes is the full
    // 32-character face name field.
    const char16_t* name = font.lfFaceName;
    ok = put(face, DMA_TYPE_STRING, 64, &name);
  }
  // The order fixes the ids, counted up from firstByte: in set 1 underline goes to 312, the
  // character set to 314 and the pitch to 318. Reordering would store values under the wrong
  // settings.
  const BYTE bytes[7] = {font.lfUnderline,     font.lfStrikeOut, font.lfCharSet, font.lfOutPrecision,
                         font.lfClipPrecision, font.lfQuality,   font.lfPitchAndFamily};
  for (int b = 0; ok && b < 7; ++b) {
    const uint32_t value = bytes[b];
    ok = put(static_cast<DDMID>(firstByte + b), DMA_TYPE_BYTE, 1, &value);
  }
  if (ok) {
    const auto value = static_cast<uint32_t>(font.lfWidth);
    ok = put(width, DMA_TYPE_ULONG, 4, &value);
  }
  *keys = list;
  *count = n;
  // The list and count are handed over even on failure, so the caller can see which settings were
  // changed before the stop and must still free the list.
  return ok ? 1 : 0;
}

// ---- services under the pages' names -------------------------------------------------

int CTL_FreeEditAux(CTLCALLCTX* context, const CTLENTRY* entry) {
  if (context == nullptr || entry == nullptr) return 0;
  // The record is found under the dialog, the control id and the dialog again; the removal below
  // has to use the same key.
  auto* record = static_cast<EDITRECORD*>(CTX_FindAux(kAuxEdit, context->dialog, entry->controlId, context->dialog));
  if (record == nullptr) return 0;
  // The two texts go first, since their pointers are lost once the record itself is freed.
  GlobalFree(record->stored);
  GlobalFree(record->shown);
  // The list gives back only its own node; the record is ours to free.
  const int removed = CTX_RemoveAux(kAuxEdit, context->dialog, entry->controlId, context->dialog);
  GlobalFree(record);
  return removed;
}

char16_t* UTL_DriverPath(HANDLE printer) {
  // Level 3 must match the DRIVER_INFO_3W cast below; another level would lay out the block
  // differently.
  BYTE* block = sys_GetPrinterDriverInfo(printer, 3);
  if (block == nullptr) return nullptr;
  const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(block);
  char16_t* copy = nullptr;
  // The path points into the block, so it has to be copied before the block is freed. A driver
  // without a path gives null, the same answer as a failed query or allocation.
  if (info->pDriverPath != nullptr) {
    const size_t n = std::char_traits<char16_t>::length(info->pDriverPath);
    // One extra character for the terminator, which the copy takes along. The caller owns the
    // result and frees it with GlobalFree.
    copy = static_cast<char16_t*>(GlobalAlloc(GPTR, (n + 1) * sizeof(char16_t)));
    if (copy != nullptr) std::memcpy(copy, info->pDriverPath, (n + 1) * sizeof(char16_t));
  }
  GlobalFree(block);
  return copy;
}
