// Dialogs from templates, the dialog manager's procedure and modal loops.
#include "platform/window/Dialog.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/dynload/DynLoad.h"
#include "platform/gdi/GdiDialogUnits.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/resmod/ResModule.h"
#include "platform/window/ControlsInternal.h"
#include "platform/window/Paint.h"

namespace {

struct DlgState {
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  UINT templateId = 0;
  LONG unitX = 0, unitY = 0;
  // The dialog's font (every control gets it with WM_SETFONT) and the
  // pictures its statics show, all freed with the dialog.
  HFONT font = 0;
  std::vector<HBITMAP> bitmaps;
  std::vector<HICON> icons;
};

// What CreateWindowExW carries to the dialog's WM_NCCREATE.
struct DlgCreate {
  DLGPROC proc;
  UINT templateId;
  LONG unitX, unitY;
  HFONT font;
  bool* fontTaken;  // set once the dialog's record holds the font
};

struct DlgTable {
  std::mutex lock;
  std::map<HWND, DlgState> dialogs;
  std::vector<WND_ModalDialog> modal;  // outermost first
  WND_ModalDriver driver = nullptr;
  WND_ModalEnded ended = nullptr;
  void* context = nullptr;
};

DlgTable& Dlg() {
  static DlgTable t;
  return t;
}

using DlgHold = std::lock_guard<std::mutex>;

// The face and size a template without a font of its own is measured in.
constexpr char16_t kDefaultFace[] = u"DejaVu Sans";
constexpr int kDefaultPoints = 8;

bool DirectAnswer(UINT message) {
  switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_INITDIALOG:
    case WM_VKEYTOITEM: return true;
    default: return false;
  }
}

void RegisterDialogClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefDlgProcW;
    wc.lpszClassName = WC_DIALOG;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hCursor = LoadCursorW(0, IDC_ARROW());
    RegisterClassW(&wc);
  });
}

// A bitmap of the module's packed DIB; 0 when it cannot be made.
HBITMAP DibBitmap(const RSM_Bitmap& b) {
  if (b.dib == nullptr || b.bits == nullptr || b.bits < b.dib) return 0;
  // A module's records need not be aligned: the header and colours are
  // read from an aligned copy.
  const size_t head = static_cast<size_t>(b.bits - b.dib);
  if (head < sizeof(BITMAPINFOHEADER)) return 0;
  std::vector<uint32_t> aligned((head + 3) / 4 + 1, 0);
  std::memcpy(aligned.data(), b.dib, head);
  const auto* info = reinterpret_cast<const BITMAPINFO*>(aligned.data());
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(0, info, DIB_RGB_COLORS, &bits, 0, 0);
  if (bitmap == 0) return 0;
  const UINT rows = static_cast<UINT>(b.height < 0 ? -b.height : b.height);
  SetDIBits(0, bitmap, 0, rows, b.bits, info, DIB_RGB_COLORS);
  return bitmap;
}

// The picture a static of the template names, as the dialog manager loads
// it: an icon (image and mask) or a bitmap; 0 when the module lacks it.
uint32_t LoadPicture(const RSM_Module* module, UINT id, bool icon) {
  if (!icon) {
    RSM_Bitmap b;
    return RSM_GetBitmap(module, id, &b) ? DibBitmap(b) : 0;
  }
  RSM_Icon i;
  if (!RSM_GetIcon(module, id, &i) || i.mask == nullptr) return 0;
  const HBITMAP image = DibBitmap(i.colour);
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } maskInfo{};
  maskInfo.header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), i.colour.width, i.colour.height, 1, 1, BI_RGB, 0, 0, 0, 2, 0};
  maskInfo.colours[1] = RGBQUAD{255, 255, 255, 0};
  const UINT rows = static_cast<UINT>(i.colour.height < 0 ? -i.colour.height : i.colour.height);
  HBITMAP mask = 0;
  if (i.maskSize >= size_t(rows) * i.maskStride)
    mask = CreateDIBitmap(0, &maskInfo.header, CBM_INIT, i.mask, reinterpret_cast<const BITMAPINFO*>(&maskInfo),
                          DIB_RGB_COLORS);
  ICONINFO ii{1, 0, 0, mask, image};
  const HICON made = image != 0 && mask != 0 ? CreateIconIndirect(&ii) : 0;
  if (image != 0) DeleteObject(image);
  if (mask != 0) DeleteObject(mask);
  return made;
}

bool Ended(HWND dialog) {
  DlgHold h(Dlg().lock);
  auto it = Dlg().dialogs.find(dialog);
  return it == Dlg().dialogs.end() || it->second.ended;
}

// The template's dialog and its controls, hidden until WM_INITDIALOG has
// run; 0 when any part of it cannot be made.
HWND Build(const RSM_Module* module, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param, bool modal) {
  if (module == nullptr || !IS_INTRESOURCE(name) || proc == nullptr) return 0;
  const auto id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
  RSM_Template t;
  if (!RSM_GetTemplate(module, id, &t)) return 0;
  LONG ux = 0, uy = 0;
  const std::u16string face = t.face.empty() ? std::u16string(kDefaultFace) : t.face;
  const int points = t.fontSize != 0 ? t.fontSize : kDefaultPoints;
  if (!GDI_DialogBaseUnits(face.c_str(), points, &ux, &uy)) return 0;
  const auto px = [&](int v) { return MulDiv(v, ux, 4); };
  const auto py = [&](int v) { return MulDiv(v, uy, 8); };
  DWORD style = t.style & ~WS_VISIBLE;
  if (modal) style &= ~(WS_CHILD | DS_CONTROL);
  else if ((style & DS_CONTROL) != 0) style = (style | WS_CHILD) & ~(WS_CAPTION | WS_POPUP);
  if ((style & WS_CHILD) != 0 && parent == 0) return 0;
  RegisterDialogClass();
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(points, 96, 72);
  lf.lfWeight = 400;
  std::copy_n(face.begin(), std::min<size_t>(face.size(), 31), lf.lfFaceName);
  const HFONT font = CreateFontIndirectW(&lf);
  bool fontTaken = false;
  DlgCreate create{proc, id, ux, uy, font, &fontTaken};
  // The dialog and its controls belong to the module of their template.
  const HINSTANCE instance = DYN_ModuleInstance(module);
  const HWND dialog = CreateWindowExW(t.exStyle, WC_DIALOG, t.caption.c_str(), style, px(t.x), py(t.y), px(t.cx),
                                      py(t.cy), parent, 0, instance, &create);
  if (dialog == 0) {
    // The font is the dialog's only once it was made.
    if (font != 0 && !fontTaken) DeleteObject(font);
    return 0;
  }
  {
    DlgHold h(Dlg().lock);
    Dlg().dialogs[dialog].modal = modal;
  }
  for (const RSM_Control& c : t.controls) {
    const HWND control = CreateWindowExW(
        c.exStyle, c.className.c_str(), c.hasResource ? nullptr : c.text.c_str(), c.style | WS_CHILD, px(c.x),
        py(c.y), px(c.cx), py(c.cy), dialog, static_cast<uintptr_t>(static_cast<intptr_t>(c.id)), instance,
        nullptr);
    // A control of a class nobody registered fails the whole dialog, as
    // on the system.
    if (control == 0) {
      DestroyWindow(dialog);
      return 0;
    }
    // A picture named by number: the painting finds it in the module.
    if (c.hasResource) SetPropW(control, u"VorResource", c.resource);
    SendMessageW(control, WM_SETFONT, static_cast<WPARAM>(font), 0);
    const DWORD kind = c.style & SS_TYPEMASK;
    if (c.hasResource && ctl_IsClass(control, WC_STATIC) && (kind == SS_ICON || kind == SS_BITMAP)) {
      const uint32_t picture = LoadPicture(module, c.resource, kind == SS_ICON);
      if (picture != 0) {
        {
          DlgHold h(Dlg().lock);
          DlgState& s = Dlg().dialogs[dialog];
          (kind == SS_ICON ? s.icons : s.bitmaps).push_back(picture);
        }
        SendMessageW(control, STM_SETIMAGE, kind == SS_ICON ? IMAGE_ICON : IMAGE_BITMAP, static_cast<LPARAM>(picture));
      }
    }
  }
  const HWND first = GetNextDlgTabItem(dialog, 0, 0);
  if (SendMessageW(dialog, WM_INITDIALOG, first, param) != 0 && first != 0 && IsWindow(first) != 0) SetFocus(first);
  if (IsWindow(dialog) == 0) return 0;
  return dialog;
}

}  // namespace

LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    const auto* create = cs != nullptr ? static_cast<const DlgCreate*>(cs->lpCreateParams) : nullptr;
    if (create != nullptr) {
      SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(create->proc));
      DlgHold h(Dlg().lock);
      DlgState& s = Dlg().dialogs[dialog];
      s.templateId = create->templateId;
      s.unitX = create->unitX;
      s.unitY = create->unitY;
      s.font = create->font;
      if (create->fontTaken != nullptr) *create->fontTaken = true;
    }
    return DefWindowProcW(dialog, message, wParam, lParam);
  }
  const auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
  SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
  const INT_PTR answer = proc != nullptr ? proc(dialog, message, wParam, lParam) : 0;
  if (message == WM_NCDESTROY) {
    DlgState gone;
    {
      DlgHold h(Dlg().lock);
      auto it = Dlg().dialogs.find(dialog);
      if (it != Dlg().dialogs.end()) {
        gone = std::move(it->second);
        Dlg().dialogs.erase(it);
      }
    }
    // The controls went first, so nothing draws with these any more.
    if (gone.font != 0) DeleteObject(gone.font);
    for (HBITMAP b : gone.bitmaps) DeleteObject(b);
    for (HICON i : gone.icons) DestroyIcon(i);
  }
  if (IsWindow(dialog) == 0) return answer;
  if (answer != 0) return DirectAnswer(message) ? answer : GetWindowLongPtrW(dialog, DWLP_MSGRESULT);
  switch (message) {
    case WM_CLOSE:
      // Closing is cancelling: the dialog procedure decides what that means.
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), static_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      return 0;
    case WM_INITDIALOG: return 0;
    case WM_GETFONT: {
      DlgHold h(Dlg().lock);
      auto it = Dlg().dialogs.find(dialog);
      return it != Dlg().dialogs.end() ? static_cast<LRESULT>(it->second.font) : 0;
    }
    case WM_ERASEBKGND: {
      // The dialog's brush is whatever its procedure answers WM_CTLCOLORDLG
      // with (the face colour by default).
      const auto dc = static_cast<HDC>(wParam);
      const auto brush = static_cast<HBRUSH>(SendMessageW(dialog, WM_CTLCOLORDLG, wParam, static_cast<LPARAM>(dialog)));
      RECT client;
      GetClientRect(dialog, &client);
      FillRect(dc, &client, brush != 0 ? brush : GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    default: return DefWindowProcW(dialog, message, wParam, lParam);
  }
}

HWND WND_CreateDialogWindow(DWORD style, LPCWSTR caption, int x, int y, int cx, int cy, HWND parent, DLGPROC proc,
                            LPARAM) {
  if (proc == nullptr) return 0;
  RegisterDialogClass();
  LONG ux = 0, uy = 0;
  GDI_DialogBaseUnits(kDefaultFace, kDefaultPoints, &ux, &uy);
  DlgCreate create{proc, 0, ux, uy, 0, nullptr};
  return CreateWindowExW(0, WC_DIALOG, caption, style & ~WS_VISIBLE, x, y, cx, cy, parent, 0, 0, &create);
}

INT_PTR WND_RunModal(HWND dialog, HWND owner, void (*drive)(HWND, void*), void* context) {
  UINT templateId = 0;
  {
    DlgHold h(Dlg().lock);
    auto it = Dlg().dialogs.find(dialog);
    if (it == Dlg().dialogs.end()) return -1;
    it->second.modal = true;
    templateId = it->second.templateId;
    Dlg().modal.push_back({dialog, templateId});
  }
  // The owner takes no input while its dialog runs; it gets it back only
  // if it had it.
  const bool reenable = owner != 0 && EnableWindow(owner, 0) == 0;
  ShowWindow(dialog, SW_SHOW);
  WND_PumpMessages();
  if (!Ended(dialog)) {
    if (drive != nullptr) {
      drive(dialog, context);
    } else {
      WND_ModalDriver driver;
      void* driverContext;
      {
        DlgHold h(Dlg().lock);
        driver = Dlg().driver;
        driverContext = Dlg().context;
      }
      if (driver != nullptr) driver(dialog, templateId, driverContext);
    }
    WND_PumpMessages();
  }
  if (!Ended(dialog)) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), static_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    WND_PumpMessages();
  }
  INT_PTR result = IDCANCEL;
  WND_ModalEnded ended = nullptr;
  void* endedContext = nullptr;
  {
    DlgHold h(Dlg().lock);
    auto it = Dlg().dialogs.find(dialog);
    if (it != Dlg().dialogs.end() && it->second.ended) result = it->second.result;
    auto& m = Dlg().modal;
    m.erase(std::remove_if(m.begin(), m.end(), [&](const WND_ModalDialog& d) { return d.dialog == dialog; }), m.end());
    // A box's own loop is the box's business, not the driver's.
    if (drive == nullptr) {
      ended = Dlg().ended;
      endedContext = Dlg().context;
    }
  }
  if (ended != nullptr) ended(dialog, templateId, result, endedContext);
  // The owner is enabled before the dialog goes, so the focus can return
  // to it.
  if (reenable && IsWindow(owner) != 0) EnableWindow(owner, 1);
  DestroyWindow(dialog);
  return result;
}

INT_PTR DialogBoxParamW(const RSM_Module* module, LPCWSTR templateName, HWND owner, DLGPROC proc, LPARAM param) {
  if (owner != 0 && IsWindow(owner) == 0) return -1;
  // The owner is the top-level window of whatever was named.
  HWND top = owner;
  while (top != 0 && (GetWindowLongW(top, GWL_STYLE) & WS_CHILD) != 0) top = GetParent(top);
  const HWND dialog = Build(module, templateName, top, proc, param, true);
  if (dialog == 0) return -1;
  return WND_RunModal(dialog, top, nullptr, nullptr);
}

HWND CreateDialogParamW(const RSM_Module* module, LPCWSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
  if (parent != 0 && IsWindow(parent) == 0) return 0;
  const HWND dialog = Build(module, templateName, parent, proc, param, false);
  if (dialog == 0) return 0;
  RSM_Template t;
  const auto id = static_cast<UINT>(reinterpret_cast<uintptr_t>(templateName));
  if (RSM_GetTemplate(module, id, &t) && (t.style & WS_VISIBLE) != 0) ShowWindow(dialog, SW_SHOW);
  return dialog;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  {
    DlgHold h(Dlg().lock);
    auto it = Dlg().dialogs.find(dialog);
    if (it == Dlg().dialogs.end()) return 0;
    it->second.ended = true;
    it->second.result = result;
  }
  // The loop destroys it; until then it is out of sight.
  ShowWindow(dialog, SW_HIDE);
  return 1;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  LONG ux, uy;
  if (rect == nullptr || !WND_DialogBaseUnits(dialog, &ux, &uy)) return 0;
  rect->left = MulDiv(rect->left, ux, 4);
  rect->right = MulDiv(rect->right, ux, 4);
  rect->top = MulDiv(rect->top, uy, 8);
  rect->bottom = MulDiv(rect->bottom, uy, 8);
  return 1;
}

bool WND_DialogBaseUnits(HWND dialog, LONG* cx, LONG* cy) {
  DlgHold h(Dlg().lock);
  auto it = Dlg().dialogs.find(dialog);
  if (it == Dlg().dialogs.end() || cx == nullptr || cy == nullptr) return false;
  *cx = it->second.unitX;
  *cy = it->second.unitY;
  return true;
}

void WND_SetModalDriver(WND_ModalDriver driver, void* context, WND_ModalEnded ended) {
  DlgHold h(Dlg().lock);
  Dlg().driver = driver;
  Dlg().ended = ended;
  Dlg().context = context;
}

std::vector<WND_ModalDialog> WND_ModalDialogs() {
  DlgHold h(Dlg().lock);
  return Dlg().modal;
}

UINT WND_DialogTemplate(HWND dialog) {
  DlgHold h(Dlg().lock);
  auto it = Dlg().dialogs.find(dialog);
  return it != Dlg().dialogs.end() ? it->second.templateId : 0;
}

HBITMAP LoadBitmapW(const RSM_Module* module, LPCWSTR name) {
  if (!IS_INTRESOURCE(name)) return 0;
  return LoadPicture(module, static_cast<UINT>(reinterpret_cast<uintptr_t>(name)), false);
}

namespace {

// The icons LoadIconW hands out, one per module and id for the module's
// life: callers set one on a static and destroy their handle, as they may
// with the system's shared icons, and the static must still show it.
struct SharedIcons {
  std::mutex lock;
  std::map<std::pair<const RSM_Module*, UINT>, HICON> icons;
};
SharedIcons& Shared() {
  static SharedIcons shared;
  return shared;
}

void ForgetModuleIcons(const RSM_Module* module) {
  std::vector<HICON> gone;
  {
    std::lock_guard<std::mutex> hold(Shared().lock);
    auto& icons = Shared().icons;
    for (auto it = icons.lower_bound({module, 0}); it != icons.end() && it->first.first == module;) {
      gone.push_back(it->second);
      it = icons.erase(it);
    }
  }
  for (HICON icon : gone) GDI_FreeSharedIcon(icon);
}

}  // namespace

HICON LoadIconW(const RSM_Module* module, LPCWSTR name) {
  if (module == nullptr || !IS_INTRESOURCE(name)) return 0;
  static const bool hooked = RSM_AddFreeHook(ForgetModuleIcons);
  if (!hooked) return 0;
  const auto id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
  std::lock_guard<std::mutex> hold(Shared().lock);
  auto it = Shared().icons.find({module, id});
  if (it != Shared().icons.end()) return it->second;
  const HICON icon = LoadPicture(module, id, true);
  if (icon == 0) return 0;
  try {
    Shared().icons.emplace(std::make_pair(module, id), icon);
  } catch (const std::bad_alloc&) {
    DestroyIcon(icon);
    return 0;
  }
  GDI_ShareIcon(icon);
  return icon;
}
