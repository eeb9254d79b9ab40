// The information dialog.  Its fonts and logo flag are process-wide: the
// sheet runs on one thread and shows one information dialog at a time.
#include "ui/pages/ABT_About.h"

#include <algorithm>
#include <string>

#include "platform/globalmem/GlobalMem.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/ddd/DDD_File.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/VST_Store.h"
#include "settings/sys/SYS_Util.h"
#include "settings/value/DMA_Wrap.h"
#include "platform/window/Paint.h"
#include "ui/CTX_Sheet.h"
#include "ui/MUI_Host.h"
#include "ui/UI_Session.h"
#include "ui/pages/PIC_Bitmaps.h"

namespace {

// Fills and lays out an information dialog: title, version text, notice and, where the template
// has the control for it, a logo picture that sets the dialog's size. Messages enter through
// DLG_Proc510, which combines shared sub-dialog handling with this dialog's own handlers for
// initialising, painting, palette changes and destruction. Initialising writes the notice, then
// the texts, then the logo, and fits the layout last, because the layout measures the resized logo
// and hides the notice. The two fonts are made on first use and, like the logo's bitmap and
// palette, live until ABT_OnDestroy deletes them.
HFONT g_titleFont = 0;
HFONT g_textFont = 0;
// Set when the template has the logo control, even if no picture could be loaded into it; it
// switches on the white static texts and the palette handling.
bool g_logoShown = false;

constexpr uint32_t kTitleSection = 38, kNameSection = 31, kMakerSection = 32;
constexpr UINT kStrVersion = 490, kStrAdminNotice = 491, kStrFontsNotice = 493, kStrCopyright = 444,
               kStrTrailer = 2020, kStrVersionArg = 5146, kStrTitleFace = 5182, kStrTitleSize = 5183,
               kStrTextFace = 5185, kStrTextSize = 5186, kStrCharSet = 1790;
constexpr DDMID kNoticeSwitchA = 4129, kNoticeSwitchB = 5153;
constexpr int kBold = 700, kTitlePoints = 18, kTextPoints = 9;
// A character set string with this value leaves the font's character set as it was.
constexpr uint8_t kKeptCharSet = 128;

// The built-in default both fonts start from.
LOGFONTW DefaultFont() {
  LOGFONTW font{};
  font.lfHeight = -12;
  font.lfWeight = 400;
  font.lfCharSet = DEFAULT_CHARSET;
  const char16_t face[] = u"DejaVu Sans";
  std::copy(std::begin(face), std::end(face), font.lfFaceName);
  return font;
}

// Negative, so that GDI takes it as character height and not cell height: 18 points at 96 dots per
// inch give -24.
int PointsToHeight(HDC dc, int points) { return -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72); }

// Settings are layered, later ones winning: the default, the dialog font's character set, the
// given points, then whatever the resource strings supply. The weight is bold in every case, as no
// string changes it.
HFONT MakeFont(HWND dialog, HDC dc, int points, uint32_t faceId, uint32_t sizeId) {
  LOGFONTW font = DefaultFont();
  LOGFONTW own{};
  const auto dialogFont = static_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  if (dialogFont != 0 && GetObjectW(dialogFont, sizeof own, &own) != 0) {
    const uint8_t set = own.lfCharSet;
    // With one of these four sets in the dialog's font, the default character set stays.
    if (set != 128 && set != 129 && set != 134 && set != 136) font.lfCharSet = set;
  }
  font.lfHeight = PointsToHeight(dc, points);
  font.lfWeight = kBold;
  ABT_FontFromStrings(dc, &font, faceId, sizeId);
  return CreateFontIndirectW(&font);
}

// A resource string as a number, false when missing or not a number.
bool StringNumber(UINT id, int* out) {
  char16_t text[16] = {};
  if (sys_LoadString(id, text, 16) <= 0) return false;
  int value = 0;
  const char16_t* p = text;
  // Only leading digits count, so "12pt" reads as 12, while an empty text or a sign in front is
  // refused.
  if (*p < u'0' || *p > u'9') return false;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    // Tested before the multiplication, so value never passes 1000009 and cannot overflow an int.
    if (value > 100000) return false;
    value = value * 10 + (*p - u'0');
  }
  *out = value;
  return true;
}

// True only for a setting that can be read and is not zero; a dialog without device modes or a
// failed read counts as not set.
bool SettingSet(HWND dialog, DDMID id) {
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  if (CTX_DevmodesFromDlg(dialog, &devmode, &settings) == 0) return false;
  alignas(8) uint8_t raw[8] = {};
  uint16_t type = 0;
  uint32_t size = sizeof raw;
  return dma_GetValueEx(id, devmode, settings, &type, &size, raw) == 0 && ddd_VariantToInt(type, raw) != 0;
}

// A section string of the dialog's model, empty when missing (GlobalFree).
char16_t* SectionText(HWND dialog, uint32_t section) {
  DDD_MODEL* model = CTX_ModelFromDlg(dialog);
  return model != nullptr ? ddd_GetSectionStringAlloc(model->mainDataFile, section, 0) : nullptr;
}

const char16_t* OrEmpty(const char16_t* text) { return text != nullptr ? text : u""; }

HBITMAP LogoBitmap(HWND dialog) {
  const HWND logo = GetDlgItem(dialog, kAbtLogo);
  return logo != 0 ? static_cast<HBITMAP>(SendMessageW(logo, STM_GETIMAGE, IMAGE_BITMAP, 0)) : 0;
}

// Maps the logo's palette into the system's again and has the whole dialog repainted, so that the
// picture is drawn with the new mapping. The previous palette goes back before the DC is released.
void RealizeLogoPalette(HWND dialog) {
  const HWND logo = GetDlgItem(dialog, kAbtLogo);
  const auto palette = static_cast<HPALETTE>(GetPropW(logo, kAbtPaletteProperty));
  // Covers a missing control as well as a logo that was stored without a palette.
  if (logo == 0 || palette == 0) return;
  const HDC dc = GetDC(logo);
  const HPALETTE previous = SelectPalette(dc, palette, 0);
  RealizePalette(dc);
  InvalidateRect(dialog, nullptr, 1);
  SelectPalette(dc, previous, 0);
  ReleaseDC(logo, dc);
}

void ShowLogo(HWND dialog) {
  DDD_MODEL* model = CTX_ModelFromDlg(dialog);
  const HWND logo = GetDlgItem(dialog, kAbtLogo);
  if (model == nullptr || logo == 0) return;
  uint16_t width = 0, height = 0;
  uint8_t* dib = ddd_GetSectionBitmap(model->mainDataFile, model->linkedDataFile, 1, &width, &height);
  if (dib == nullptr) return;
  const HDC dc = GetDC(logo);
  HPALETTE palette = 0;
  HBITMAP bitmap = 0;
  const int code = PIC_BitmapFromDib(logo, dc, dib, &palette, &bitmap);
  ReleaseDC(logo, dc);
  // The bitmap is made by now, so the packed picture can go whether or not the conversion
  // succeeded.
  GlobalFree(dib);
  if (code != kPicOk) return;
  // The window property keeps the palette for RealizeLogoPalette and for ABT_OnDestroy, which
  // removes and deletes it.
  if (palette != 0) SetPropW(logo, kAbtPaletteProperty, palette);
  SendMessageW(logo, STM_SETIMAGE, IMAGE_BITMAP, static_cast<LPARAM>(bitmap));
  // A bitmap static takes its image's size.
  BITMAP shape{};
  if (GetObjectW(bitmap, sizeof shape, &shape) != 0)
    SetWindowPos(logo, 0, 0, 0, shape.bmWidth, shape.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
}

// Fits the dialog to the logo: the client width becomes the logo's right edge, and the height
// changes by the distance from the kAbtTextBottom control's bottom to the logo's. A logo reaching
// to 400 x 260 in a client 300 wide, with that control ending at 200, gives dx 100 and dy 60.
// Either can be negative, which shrinks the dialog.
void Layout(HWND dialog) {
  RECT logo{}, bottom{}, client{}, frame{};
  if (ABT_CtlRectInDlg(dialog, kAbtLogo, &logo) == 0 || GetClientRect(dialog, &client) == 0) return;
  const int dx = std::max(logo.right, logo.left) - (client.right - client.left);
  const int dy = ABT_CtlRectInDlg(dialog, kAbtTextBottom, &bottom) != 0 ? logo.bottom - bottom.bottom : 0;
  // SetWindowPos takes the outer size, so the differences are added to the window rectangle; the
  // borders stay the same and the client area changes by dx and dy.
  if (GetWindowRect(dialog, &frame) != 0)
    SetWindowPos(dialog, 0, 0, 0, frame.right - frame.left + dx, frame.bottom - frame.top + dy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
  for (const int32_t id : {kAbtTitle, kAbtVersion, kAbtNotice}) ABT_GrowCtl(dialog, id, dx, 0);
  for (const int32_t id : {kAbtManual, kAbtClose}) ABT_MoveCtl(dialog, id, dx, dy);
  // The notice is hidden here even if ABT_FillNotice has just given it a text.
  for (const int32_t id : {kAbtTextBottom, kAbtNotice}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
}

}  // namespace

// Each string replaces its part of the font only when it is usable, otherwise the caller's value
// stays. A size of "10" at 96 dots per inch gives a height of -13; a size of 0 is ignored.
void ABT_FontFromStrings(HDC dc, LOGFONTW* font, uint32_t faceId, uint32_t sizeId) {
  if (font == nullptr) return;
  char16_t face[32] = {};
  // Copies all 32 characters, zeros included, so nothing of a longer former name is left behind.
  if (sys_LoadString(faceId, face, 32) > 0) std::copy(std::begin(face), std::end(face), font->lfFaceName);
  int number = 0;
  if (StringNumber(sizeId, &number) && number > 0) font->lfHeight = PointsToHeight(dc, number);
  if (StringNumber(kStrCharSet, &number) && number != kKeptCharSet && number <= 255)
    font->lfCharSet = static_cast<uint8_t>(number);
}

// The DC matters only for the call that makes the font; later calls return the same handle
// whatever their resolution. The handle stays owned here, so callers must not delete it.
HFONT ABT_TitleFont(HWND dialog, HDC dc) {
  if (g_titleFont == 0) g_titleFont = MakeFont(dialog, dc, kTitlePoints, kStrTitleFace, kStrTitleSize);
  return g_titleFont;
}

HFONT ABT_TextFont(HWND dialog, HDC dc) {
  if (g_textFont == 0) g_textFont = MakeFont(dialog, dc, kTextPoints, kStrTextFace, kStrTextSize);
  return g_textFont;
}

// Joins up to three pieces, one to a line: the fonts notice, the administrator notice and the
// printer's stored comment. Returns 1 with the text set, or 0 with the control hidden when there
// is no piece.
int ABT_FillNotice(HWND dialog) {
  char16_t pieces[3][kAbtPieceChars + 1] = {};
  // Both the number of pieces and the next free slot, so a missing piece leaves no gap: with only
  // the last two present they fill slots 0 and 1.
  int count = 0;
  if (SettingSet(dialog, kNoticeSwitchA) && SettingSet(dialog, kNoticeSwitchB) &&
      sys_LoadString(kStrFontsNotice, pieces[count], kAbtPieceChars + 1) > 0)
    ++count;
  if (sys_LoadString(kStrAdminNotice, pieces[count], kAbtPieceChars + 1) > 0) ++count;
  const UISESSION* session = CTX_SessionFromDlg(dialog);
  DDD_MODEL* model = session != nullptr ? session->model : nullptr;
  if (model != nullptr) {
    uint16_t error = 0;
    char16_t* name = ddd_GetModelName(model, &error);
    char16_t* path = ddd_GetValueStorePath(model);
    char16_t* comment = name != nullptr && path != nullptr ? vst_GetComment(name, path) : nullptr;
    if (comment != nullptr && comment[0] != 0) {
      // The comment is passed as an argument, not as the format, so percent signs in it stay plain
      // text.
      sys_FormatTextArgs(pieces[count], kAbtPieceChars + 1, u"%s", comment);
      ++count;
    }
    GlobalFree(comment);
    GlobalFree(path);
    GlobalFree(name);
  }
  const HWND notice = GetDlgItem(dialog, kAbtNotice);
  if (count == 0) {
    ShowWindow(notice, SW_HIDE);
    return 0;
  }
  char16_t text[kAbtNoticeChars] = {};
  const char16_t* formats[] = {u"%s", u"%s\r\n%s", u"%s\r\n%s\r\n%s"};
  // The format is chosen by count, so it names only filled slots; the remaining arguments go
  // unused.
  sys_FormatTextArgs(text, kAbtNoticeChars, formats[count - 1], pieces[0], pieces[1], pieces[2]);
  SetWindowTextW(notice, text);
  return 1;
}

int ABT_AppendPeriod(char16_t* text, uint32_t chars) {
  if (text == nullptr) return 0;
  uint32_t length = 0;
  while (length < chars && text[length] != 0) ++length;
  // Needs room for the period and the closing zero: with chars 8 a text of 6 gets its period, one
  // of 7 is left alone. A text without a zero within chars is refused too.
  if (length + 1 >= chars) return 0;
  text[length] = u'.';
  text[length + 1] = 0;
  return 1;
}

// Returns the length of the text, or 0 with an empty text when the model or the format string is
// missing.
int ABT_VersionNumberText(HWND dialog, char16_t* text, uint32_t chars) {
  if (text == nullptr || chars == 0) return 0;
  text[0] = 0;
  DDD_MODEL* model = CTX_ModelFromDlg(dialog);
  char16_t format[kAbtPieceChars + 1] = {}, argument[kAbtPieceChars + 1] = {};
  if (model == nullptr || sys_LoadString(kStrVersion, format, kAbtPieceChars + 1) <= 0) return 0;
  sys_LoadString(kStrVersionArg, argument, kAbtPieceChars + 1);
  uint32_t version = model->mainDataFile != nullptr ? model->mainDataFile->version : 0;
  // The top byte and the one below it are dropped when they are 1 and 0: 0x01000203 becomes
  // 0x0203, while 0x01020003 stays whole.
  if ((version >> 24) == 1 && ((version >> 16) & 0xFF) == 0) version &= 0xFFFF;
  // The format comes from the resources and must fit this list: five integers, the version being
  // the fifth, then a string.
  sys_FormatTextArgs(text, static_cast<int>(chars), format, 1, 0, 3, 1, static_cast<int>(version), argument);
  const UISESSION* session = CTX_SessionFromDlg(dialog);
  if (session != nullptr && MUI_IsShellHost(dialog, session->printerName, session->modeWord) == kMuiShellHosted)
    ABT_AppendPeriod(text, chars);
  // Measured afresh, because the period may have lengthened the text.
  return static_cast<int>(std::char_traits<char16_t>::length(text));
}

int ABT_VersionText(HWND dialog, char16_t* text, uint32_t chars) {
  if (text == nullptr || chars == 0) return 0;
  char16_t number[kAbtPieceChars + 1] = {}, copyright[kAbtPieceChars + 1] = {}, trailer[kAbtPieceChars + 1] = {};
  // A failure leaves number empty, and the other parts are still shown.
  ABT_VersionNumberText(dialog, number, kAbtPieceChars + 1);
  sys_LoadString(kStrCopyright, copyright, kAbtPieceChars + 1);
  sys_LoadString(kStrTrailer, trailer, kAbtPieceChars + 1);
  char16_t* name = SectionText(dialog, kNameSection);
  char16_t* maker = SectionText(dialog, kMakerSection);
  // Formatted within the caller's room: the formatter leaves out what
  // would not fit there.
  const int length = sys_FormatTextArgs(text, static_cast<int>(chars), u"%s %s\n%s\n\n%s\n\n%s", OrEmpty(name),
                                        number, copyright, OrEmpty(maker), trailer);
  GlobalFree(name);
  GlobalFree(maker);
  // Never reports more characters than the buffer can hold beside its closing zero.
  return std::min(length, static_cast<int>(chars) - 1);
}

// Serves initialising and painting, which pass different control ids. Without a title section the
// title control keeps its text but still gets the font.
int ABT_SetTexts(HWND dialog, HDC dc, int32_t titleId, int32_t versionId) {
  char16_t* title = SectionText(dialog, kTitleSection);
  const HWND titleCtl = GetDlgItem(dialog, titleId);
  if (title != nullptr) SetWindowTextW(titleCtl, title);
  GlobalFree(title);
  SendMessageW(titleCtl, WM_SETFONT, static_cast<WPARAM>(ABT_TitleFont(dialog, dc)), 0);
  char16_t version[kAbtVersionChars] = {};
  ABT_VersionText(dialog, version, kAbtVersionChars);
  const HWND versionCtl = GetDlgItem(dialog, versionId);
  SetWindowTextW(versionCtl, version);
  SendMessageW(versionCtl, WM_SETFONT, static_cast<WPARAM>(ABT_TextFont(dialog, dc)), 0);
  return 1;
}

int ABT_CtlRectInDlg(HWND dialog, int32_t controlId, RECT* out) {
  const HWND control = GetDlgItem(dialog, controlId);
  if (control == 0 || out == nullptr || GetWindowRect(control, out) == 0) return 0;
  // A window rectangle is in screen coordinates; its two corners are mapped as two points into the
  // dialog's client area, which is what SetWindowPos expects for a child.
  MapWindowPoints(0, dialog, reinterpret_cast<POINT*>(out), 2);
  return 1;
}

int ABT_MoveCtl(HWND dialog, int32_t controlId, int dx, int dy) {
  RECT r{};
  if (ABT_CtlRectInDlg(dialog, controlId, &r) == 0) return 0;
  return SetWindowPos(GetDlgItem(dialog, controlId), 0, r.left + dx, r.top + dy, 0, 0,
                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
}

int ABT_GrowCtl(HWND dialog, int32_t controlId, int dx, int dy) {
  RECT r{};
  if (ABT_CtlRectInDlg(dialog, controlId, &r) == 0) return 0;
  return SetWindowPos(GetDlgItem(dialog, controlId), 0, 0, 0, r.right - r.left + dx, r.bottom - r.top + dy,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
}

// The result of the shared initialising is returned unchanged, whatever the steps after it
// achieve.
INT_PTR ABT_OnInit(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call) {
  const INT_PTR result = DLG_OnInitSubDialog(dialog, message, wParam, lParam, group, call);
  ABT_FillNotice(dialog);
  g_logoShown = false;
  if (GetDlgItem(dialog, kAbtLogo) != 0) {
    g_logoShown = true;
    const HDC dc = GetDC(dialog);
    ABT_SetTexts(dialog, dc, kAbtTitle, kAbtVersion);
    ReleaseDC(dialog, dc);
    ShowLogo(dialog);
    // Without a picture the template keeps its size and the notice shows.
    if (LogoBitmap(dialog) != 0) Layout(dialog);
  }
  return result;
}

INT_PTR ABT_OnPaint(HWND dialog, UINT, WPARAM, LPARAM, int32_t, DLGCALL*) {
  const UISESSION* session = CTX_SessionFromDlg(dialog);
  // Leaves before BeginPaint, so that a started painting always reaches its EndPaint.
  if (session == nullptr || session->model == nullptr) return 0;
  PAINTSTRUCT paint{};
  const HDC dc = BeginPaint(dialog, &paint);
  ABT_SetTexts(dialog, dc, kAbtPaintTitle, kAbtPaintVersion);
  EndPaint(dialog, &paint);
  return 1;
}

INT_PTR ABT_OnQueryNewPalette(HWND dialog, UINT, WPARAM, LPARAM, int32_t, DLGCALL*) {
  if (g_logoShown) RealizeLogoPalette(dialog);
  return 0;
}

INT_PTR ABT_OnPaletteChanged(HWND dialog, UINT, WPARAM wParam, LPARAM, int32_t, DLGCALL*) {
  // wParam is the window that caused the change. Answering the logo's own change would realize its
  // palette again and could go on without end.
  if (g_logoShown && static_cast<HWND>(wParam) != GetDlgItem(dialog, kAbtLogo)) RealizeLogoPalette(dialog);
  return 0;
}

// A static control does not delete the image it was given, so the bitmap is fetched back and
// deleted here. The fonts are set to 0 for the next dialog to make its own.
INT_PTR ABT_OnDestroy(HWND dialog, UINT, WPARAM, LPARAM, int32_t, DLGCALL*) {
  for (HFONT* font : {&g_titleFont, &g_textFont}) {
    if (*font != 0) DeleteObject(*font);
    *font = 0;
  }
  const HWND logo = GetDlgItem(dialog, kAbtLogo);
  if (const HBITMAP bitmap = LogoBitmap(dialog)) DeleteObject(bitmap);
  if (g_logoShown && logo != 0)
    if (const auto palette = static_cast<HPALETTE>(RemovePropW(logo, kAbtPaletteProperty))) DeleteObject(palette);
  return 1;
}

INT_PTR DLG_Proc510(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // White text without a background, and a brush that paints nothing, let the logo show through
  // behind the static controls.
  if (message == WM_CTLCOLORSTATIC && g_logoShown) {
    const auto dc = static_cast<HDC>(wParam);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    return static_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
  }
  DLGSLOTPROC handler = nullptr;
  uint16_t slot = 0;
  if (DLG_LookupHandler(message, wParam, lParam, kUiDlgSubDialog, &handler, &slot) == 0) return 0;
  constexpr struct {
    DLGSLOTPROC proc;
    uint16_t slot;
  } kOwn[] = {{ABT_OnInit, 1}, {ABT_OnPaint, 19}, {ABT_OnDestroy, 21}, {ABT_OnQueryNewPalette, 17},
              {ABT_OnPaletteChanged, 18}};
  // Offers each of the dialog's own procedures with its slot number against the slot looked up for
  // this message.
  for (const auto& own : kOwn) DLG_PickSlotProc(own.proc, own.slot, &handler, &slot);
  if (handler == nullptr) return 0;
  return DLG_CallHandler(dialog, message, wParam, lParam, 8, kUiDlgSubDialog, handler);
}
