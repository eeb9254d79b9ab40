// The status-link wizard and the plain sub-dialog procedures.
#include "ui/LNK_Wizard.h"

#include "platform/globalmem/GlobalMem.h"
#include "platform/window/Paint.h"
#include "settings/cst/CST_Resolve.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CNF_Conflict.h"
#include "ui/UTL_Text.h"
#include "ui/pages/PIC_Bitmaps.h"

namespace {

constexpr uint32_t kCapWebPage = 0xFFFF0000u + 50;  // -65486
constexpr uint16_t kSlotInit = 1, kSlotActive = 2, kSlotFinish = 8, kSlotDestroy = 21, kSlotColour = 29;
constexpr int32_t kGroup3942 = 56, kGroup3943 = 57, kGroup3970 = 58;
constexpr int kLogEdit = 4978;
constexpr int kTextChars = 256;
// In pixels: a caption starts 3 to the right of its picture's left edge and is 21 narrower than
// the bitmap.
constexpr int kCaptionInset = 3, kCaptionCut = 21;
constexpr LONG kBold = 700;

// Caption statics over pictures with their bitmaps, and the page's text.
struct CAPTION {
  int caption;
  int picture;
  UINT bitmap;
};
struct PAGELAYOUT {
  CAPTION captions[3];
  int boldCaption;
  int text;
};
// The three layouts follow the steps: a page's own step has bitmap 5654 and the bold caption,
// steps before it have 5656 and steps after it 5655. The middle page therefore reads 5656, 5654,
// 5655.
constexpr PAGELAYOUT kLayout3942{{{4910, 4913, 5654}, {4911, 4914, 5655}, {4912, 4915, 5655}}, 4910, 4916};
constexpr PAGELAYOUT kLayout3943{{{4940, 4943, 5656}, {4941, 4944, 5654}, {4942, 4945, 5655}}, 4941, 4946};
constexpr PAGELAYOUT kLayout3970{{{4970, 4973, 5656}, {4971, 4974, 5656}, {4972, 4975, 5654}}, 4972, 4976};

// The statics that take the window's colours on each page (ended by 0).
constexpr int kText3942[] = {4916, 4925, 0};
constexpr int kText3943[] = {4946, 4952, 0};
constexpr int kText3970[] = {4976, 4978, 4983, 0};

// The ending 0 is not compared, so an id of 0, which GetDlgCtrlID gives on failure, matches
// nothing.
bool InList(const int* ids, int id) {
  for (; *ids != 0; ++ids)
    if (*ids == id) return true;
  return false;
}

// Looks up the standard handler for the message, then offers the page's own procedures for their
// slots; a null entry leaves the standard one in place. An own procedure runs in place of the
// standard handler, which is why init, activate and finish call their DLG_On counterpart
// themselves.
INT_PTR RunPage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group,
                const DLGSLOTPROC (&own)[5]) {
  DLGSLOTPROC handler = nullptr;
  uint16_t slot = 0;
  if (DLG_LookupHandler(message, wParam, lParam, kUiDlgChildPage, &handler, &slot) == 0) return 0;
  // The order in which each page lists its own procedures; changing one without the other would
  // tie them to the wrong slots.
  constexpr uint16_t kSlots[5] = {kSlotInit, kSlotActive, kSlotColour, kSlotFinish, kSlotDestroy};
  for (int n = 0; n < 5; ++n)
    if (own[n] != nullptr) DLG_PickSlotProc(own[n], kSlots[n], &handler, &slot);
  if (handler == nullptr) return 0;
  return DLG_CallHandler(dialog, message, wParam, lParam, group, kUiDlgChildPage, handler);
}

INT_PTR InitPage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call,
                 const PAGELAYOUT& layout, bool makesBrush) {
  // The standard initialisation runs first and its answer is what the page returns, unless there
  // is no session.
  const INT_PTR answer = DLG_OnInitChild(dialog, message, wParam, lParam, group, call);
  UISESSION* session = CTX_SessionFromDlg(dialog);
  if (session == nullptr) return 0;
  // Brush and bold font live in the session and are shared by the three pages. Only page 3942
  // makes them, and a brush that already exists skips both.
  if (makesBrush && session->wizardBrush == 0) {
    session->wizardBrush = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    LOGFONTW font{};
    const auto dialogFont = static_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    if (dialogFont != 0 && GetObjectW(dialogFont, sizeof font, &font) != 0) {
      // Only the weight differs from the dialog's own font. If that font cannot be read,
      // wizardFont is not set here and a caption keeps its normal weight.
      font.lfWeight = kBold;
      session->wizardFont = CreateFontIndirectW(&font);
    }
  }
  // The bold font must be set before the centring below, which measures with the control's current
  // font; bold text is wider and may wrap into more lines.
  if (session->wizardFont != 0)
    SendMessageW(GetDlgItem(dialog, layout.boldCaption), WM_SETFONT, static_cast<WPARAM>(session->wizardFont), 0);
  // Placing gives a caption the full height of its bitmap, and centring then shrinks it around its
  // text. The other order would undo the centring.
  for (const CAPTION& c : layout.captions) LNK_PlaceCaption(dialog, c.caption, c.picture, c.bitmap);
  for (const CAPTION& c : layout.captions) LNK_CentreText(dialog, c.caption);
  LNK_CentreText(dialog, layout.text);
  return answer;
}

// Common to the three pages. The button message is posted, not sent, so the property sheet handles
// it only after the page's activation has returned.
INT_PTR Activate(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, int32_t group, DLGCALL* call,
                 DWORD buttons, uint32_t step) {
  PostMessageW(GetParent(dialog), PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(buttons));
  LNK_SetWizardStep(dialog, call, step);
  return DLG_OnSetActive(dialog, message, wParam, lParam, group, call);
}

// Captions get black text and a null brush, so the picture below shows through. The listed texts
// get the window colours and the shared brush. For other controls the 0 leaves the colours to the
// dialog's default handling.
INT_PTR Colour(HWND dialog, WPARAM wParam, LPARAM lParam, const PAGELAYOUT& layout, const int* texts) {
  const auto dc = static_cast<HDC>(wParam);
  const int id = GetDlgCtrlID(static_cast<HWND>(lParam));
  for (const CAPTION& c : layout.captions)
    if (c.caption == id) {
      SetTextColor(dc, 0);
      SetBkMode(dc, TRANSPARENT);
      return static_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
    }
  if (!InList(texts, id)) return 0;
  UISESSION* session = CTX_SessionFromDlg(dialog);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkMode(dc, TRANSPARENT);
  return session != nullptr ? static_cast<INT_PTR>(session->wizardBrush) : 0;
}

}  // namespace

bool LNK_StatusLinkOn(HWND dialog) {
  UISESSION* session = CTX_SessionFromDlg(dialog);
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  if (session == nullptr || CTX_DevmodesFromDlg(dialog, &devmode, &settings) == 0) return false;
  uint16_t type = 0;
  // Eight bytes of room and a zeroed value let a narrower setting be read and still be tested for
  // zero.
  uint32_t size = sizeof(uint64_t);
  uint64_t value = 0;
  // Here 0 means success; a setting that cannot be read counts as off.
  if (dma_GetValueEx(kLnkStatusLink, devmode, settings, &type, &size, &value) != 0) return false;
  return value != 0 && UTL_HasCap(session, kCapWebPage) == 0;
}

// Stores the step like a user's change, so dependent settings and controls follow it. The pages
// pass 1, 2 and 3 when activated, and finishing passes 0. 1 on success; 0 without a session, a
// device mode or memory, or when the change call answers 1.
int LNK_SetWizardStep(HWND dialog, DLGCALL* holder, uint32_t step) {
  UISESSION* session = CTX_SessionFromDlg(dialog);
  CTLCALLCTX* context = holder != nullptr ? holder->context : nullptr;
  if (session == nullptr || context == nullptr || context->devmode == nullptr) return 0;
  CST_STATE* state = cst_AllocState();
  if (state == nullptr) return 0;
  const uint32_t value = step;
  // The resolver and the change call share one state, so it may be freed only after both, and the
  // order must stay.
  cst_Resolve(1, session->printer, context->model, context->devmode, context->settings, nullptr, kLnkWizardStep,
              DMA_TYPE_USHORT, &value, state, nullptr, 0);
  uint16_t* keys = nullptr;
  const uint16_t rc = CNF_OnValueChange(dialog, context, nullptr, context->model, context->devmode, context->settings,
                                        kLnkWizardStep, DMA_TYPE_USHORT, &value, &keys, state);
  GlobalFree(keys);
  cst_FreeState(state);
  return rc == 1 ? 0 : 1;
}

int LNK_PlaceCaption(HWND dialog, int caption, int picture, UINT bitmapId) {
  RSM_Bitmap bitmap;
  const HWND captionWindow = GetDlgItem(dialog, caption), pictureWindow = GetDlgItem(dialog, picture);
  if (captionWindow == 0 || pictureWindow == 0 || !RSM_GetBitmap(CTX_ResModule(), bitmapId, &bitmap)) return 0;
  RECT r{};
  GetWindowRect(pictureWindow, &r);
  // GetWindowRect gives screen coordinates while MoveWindow expects the dialog's; two points
  // convert the whole rectangle.
  MapWindowPoints(0, dialog, reinterpret_cast<POINT*>(&r), 2);
  // A bitmap narrower than the cut leaves no room, never a negative width.
  const int width = bitmap.width > kCaptionCut ? bitmap.width - kCaptionCut : 0;
  // A bitmap stored top row first has a negative height, so its size is the absolute value.
  const int height = bitmap.height < 0 ? -bitmap.height : bitmap.height;
  // A bitmap 120 wide gives a caption 99 wide.
  MoveWindow(captionWindow, r.left + kCaptionInset, r.top, width, height, 0);
  return 1;
}

// Moves the control itself, not its text, so a second run finds almost no free height and changes
// nothing until the control is placed anew.
int LNK_CentreText(HWND dialog, int control) {
  const HWND window = GetDlgItem(dialog, control);
  if (window == 0) return 0;
  char16_t text[kTextChars + 1] = {};
  // A text beyond 256 characters is measured by its first 256 only.
  GetWindowTextW(window, text, kTextChars + 1);
  RECT client{};
  GetClientRect(window, &client);
  const HDC dc = GetDC(window);
  if (dc == 0) return 0;
  const auto font = static_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  // A fresh DC holds the system font; without the control's own font the measured height would be
  // wrong.
  const HGDIOBJ previous = font != 0 ? SelectObject(dc, font) : 0;
  // The width is fixed to the client area, so the measuring call breaks lines there and only
  // extends the height.
  RECT measured{0, 0, client.right, 0};
  DrawTextW(dc, text, -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
  if (previous != 0) SelectObject(dc, previous);
  ReleaseDC(window, dc);
  // d is the free height: the control moves down half of it and loses it.
  const int d = client.bottom - (measured.bottom - measured.top);
  // Covers a text that fills the control or is taller than it. Otherwise, with a client height of
  // 60 and a text of 20, d is 40: the control moves down 20 and loses 40 of its height.
  if (d / 2 <= 0) return 1;
  RECT r{};
  GetWindowRect(window, &r);
  MapWindowPoints(0, dialog, reinterpret_cast<POINT*>(&r), 2);
  MoveWindow(window, r.left, r.top + d / 2, r.right - r.left, r.bottom - r.top - d, 1);
  return 1;
}

// ---- the plain procedures -------------------------------------------------------

INT_PTR DLG_Proc3430(HWND d, UINT m, WPARAM w, LPARAM l) { return DLG_DialogProc(d, m, w, l, 39, kUiDlgChildPage); }
INT_PTR DLG_Proc3490(HWND d, UINT m, WPARAM w, LPARAM l) { return DLG_DialogProc(d, m, w, l, 41, kUiDlgSubDialog); }
INT_PTR DLG_Proc3460(HWND d, UINT m, WPARAM w, LPARAM l) { return DLG_DialogProc(d, m, w, l, 40, kUiDlgSubDialog); }

// ---- the wizard pages -------------------------------------------------------------

INT_PTR LNK_Init3942(HWND d, UINT m, WPARAM w, LPARAM l, int32_t g, DLGCALL* c) {
  // The only page that makes the shared brush and font; its destroy slot is also the only one that
  // frees them.
  return InitPage(d, m, w, l, g, c, kLayout3942, true);
}
INT_PTR LNK_Init3943(HWND d, UINT m, WPARAM w, LPARAM l, int32_t g, DLGCALL* c) {
  return InitPage(d, m, w, l, g, c, kLayout3943, false);
}
INT_PTR LNK_Init3970(HWND d, UINT m, WPARAM w, LPARAM l, int32_t g, DLGCALL* c) {
  const INT_PTR answer = InitPage(d, m, w, l, g, c, kLayout3970, false);
  // Three pixels of margin on the left and the right of the edit control.
  SendMessageW(GetDlgItem(d, kLogEdit), EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(3, 3));
  return answer;
}
INT_PTR LNK_Activate3942(HWND d, UINT m, WPARAM w, LPARAM l, int32_t g, DLGCALL* c) {
  // The first page offers no way back.
  return Activate(d, m, w, l, g, c, PSWIZB_NEXT, 1);
}
INT_PTR LNK_Activate3943(HWND d, UINT m, WPARAM w, LPARAM l, int32_t g, DLGCALL* c) {
  return Activate(d, m, w, l, g, c, PSWIZB_BACK | PSWIZB_NEXT, 2);
}
INT_PTR LNK_Activate3970(HWND d, UINT m, WPARAM w, LPARAM l, int32_t g, DLGCALL* c) {
  return Activate(d, m, w, l, g, c, PSWIZB_BACK | PSWIZB_FINISH, 3);
}
INT_PTR LNK_CtlColor3942(HWND d, UINT, WPARAM w, LPARAM l, int32_t, DLGCALL*) {
  return Colour(d, w, l, kLayout3942, kText3942);
}
INT_PTR LNK_CtlColor3943(HWND d, UINT, WPARAM w, LPARAM l, int32_t, DLGCALL*) {
  return Colour(d, w, l, kLayout3943, kText3943);
}
INT_PTR LNK_CtlColor3970(HWND d, UINT, WPARAM w, LPARAM l, int32_t, DLGCALL*) {
  return Colour(d, w, l, kLayout3970, kText3970);
}
INT_PTR LNK_Finish3970(HWND d, UINT m, WPARAM w, LPARAM l, int32_t g, DLGCALL* c) {
  // The step returns to 0 before the standard finish handler runs, while the page's context is
  // still at hand.
  LNK_SetWizardStep(d, c, 0);
  return DLG_OnWizFinish(d, m, w, l, g, c);
}
// Zeroing the handles keeps a second call from deleting them twice, and lets InitPage make new
// ones when the wizard is opened again in the same session.
INT_PTR LNK_FreeBrushFont(HWND d, UINT, WPARAM, LPARAM, int32_t, DLGCALL*) {
  UISESSION* session = CTX_SessionFromDlg(d);
  if (session == nullptr) return 0;
  if (session->wizardBrush != 0) DeleteObject(session->wizardBrush);
  if (session->wizardFont != 0) DeleteObject(session->wizardFont);
  session->wizardBrush = 0;
  session->wizardFont = 0;
  return 0;
}

INT_PTR DLG_Proc3942(HWND d, UINT m, WPARAM w, LPARAM l) {
  static const DLGSLOTPROC own[5] = {LNK_Init3942, LNK_Activate3942, LNK_CtlColor3942, nullptr, LNK_FreeBrushFont};
  return RunPage(d, m, w, l, kGroup3942, own);
}
INT_PTR DLG_Proc3943(HWND d, UINT m, WPARAM w, LPARAM l) {
  static const DLGSLOTPROC own[5] = {LNK_Init3943, LNK_Activate3943, LNK_CtlColor3943, nullptr, nullptr};
  return RunPage(d, m, w, l, kGroup3943, own);
}
INT_PTR DLG_Proc3970(HWND d, UINT m, WPARAM w, LPARAM l) {
  static const DLGSLOTPROC own[5] = {LNK_Init3970, LNK_Activate3970, LNK_CtlColor3970, LNK_Finish3970, nullptr};
  return RunPage(d, m, w, l, kGroup3970, own);
}

// ---- the pictures ---------------------------------------------------------------------

LRESULT LNK_BitmapStaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, const CTLENTRY* entry) {
  // The picture paints first. The caption is then taken to be the next window in Z order, so the
  // two must stay neighbours in the dialog, or another control would be redrawn instead.
  const LRESULT result = PIC_BitmapStaticProc(window, message, wParam, lParam, entry);
  // The caption lies over the picture: painting the picture covers it.
  if (message == WM_PAINT)
    if (const HWND caption = GetWindow(window, GW_HWNDNEXT))
      RedrawWindow(caption, nullptr, 0, RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOERASE);
  return result;
}

// ---- control callbacks --------------------------------------------------------------

int LNK_G58Button4982(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  return CTL_SubDialogButtonProc(context, event, wParam, lParam);
}

int LNK_G1Group(CTLCALLCTX*, UINT, WPARAM, LPARAM) { return 0; }

int LNK_G58Label4978(CTLCALLCTX* context, UINT event, WPARAM wParam, LPARAM lParam) {
  const int result = CTL_LabelProc(context, event, wParam, lParam);
  // The label's own handling runs for all events; the scroll bar is adjusted only on a refresh,
  // when the text may have changed.
  if (!CTL_IsRefresh(event, lParam)) return result;
  const HWND log = GetDlgItem(CTX_GetDlg(context), kLogEdit);
  if (log == 0) return result;
  ShowScrollBar(log, SB_VERT, 1);
  // The structure's size must be set before the call, or GetScrollInfo fails.
  SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(log, SB_VERT, &info);
  // nMax is the last line's index, counted from 0, and nPage the lines in view. Ten lines in a
  // page of ten give 9 < 10 and hide the bar; an eleventh gives 10 and keeps it.
  if (info.nMax < static_cast<int>(info.nPage)) ShowScrollBar(log, SB_VERT, 0);
  return result;
}
