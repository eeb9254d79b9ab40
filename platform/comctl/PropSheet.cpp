// The property-sheet frame: its pages, which are made when first shown, the
// tab control or the wizard's buttons, and the notifications the pages hear.
//
// A page procedure may send anything back to the frame while it handles a
// notification (PSM_CHANGED from PSN_APPLY, a nested dialog, the frame's
// end), so no lock is held around a page's procedure: the sheet's record is
// owned by the one thread running its loop.
#include "platform/comctl/PropSheet.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/resmod/ResModule.h"

struct PSP_Page {
  // The caller's record and whatever it put after it, kept aligned for the
  // record's pointers.
  std::vector<uint64_t> storage;
  PROPSHEETPAGEW* record() { return reinterpret_cast<PROPSHEETPAGEW*>(storage.data()); }
};

namespace {

std::mutex g_lock;
std::set<PSP_Page*>& LivePages() {
  static auto* pages = new std::set<PSP_Page*>;
  return *pages;
}

bool TakePage(PSP_Page* page) {
  std::lock_guard<std::mutex> g(g_lock);
  return LivePages().erase(page) != 0;
}

void FreePage(PSP_Page* page) {
  PROPSHEETPAGEW* r = page->record();
  if ((r->dwFlags & PSP_USECALLBACK) != 0 && r->pfnCallback != nullptr) r->pfnCallback(0, PSPCB_RELEASE, r);
  delete page;
}

// The frame's layout in pixels: the tab control holding the page area,
// then the button row.
constexpr int kMargin = 7, kButtonWidth = 75, kButtonHeight = 23;

struct SheetPage {
  PSP_Page* page = nullptr;
  HWND window = 0;
  bool changed = false;
};

struct Sheet {
  DWORD flags = 0;
  HWND frame = 0;
  HWND tab = 0;
  std::vector<SheetPage> pages;
  int current = -1;
  int pageX = 0, pageY = 0;
  int pageCx = 0, pageCy = 0;
  bool fonted = false;  // the frame's controls wear the pages' font
  bool wizard() const { return (flags & PSH_WIZARD) != 0; }
};

void Layout(Sheet* s);

Sheet* SheetOf(HWND frame) { return reinterpret_cast<Sheet*>(GetWindowLongPtrW(frame, DWLP_USER)); }

LRESULT Notify(Sheet* s, int index, UINT code, LPARAM lParam = 0) {
  const HWND page = s->pages[static_cast<size_t>(index)].window;
  if (page == 0 || IsWindow(page) == 0) return 0;
  PSHNOTIFY n{};
  n.hdr.hwndFrom = s->frame;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lParam = lParam;
  SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
  return SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

std::u16string TitleOf(const PROPSHEETPAGEW* r) {
  std::u16string title;
  if ((r->dwFlags & PSP_USETITLE) != 0 && r->pszTitle != nullptr) {
    if (!IS_INTRESOURCE(r->pszTitle)) return r->pszTitle;
    if (RSM_GetString(r->hInstance, static_cast<UINT>(reinterpret_cast<uintptr_t>(r->pszTitle)), &title)) return title;
  }
  RSM_Template t;
  if (IS_INTRESOURCE(r->pszTemplate) &&
      RSM_GetTemplate(r->hInstance, static_cast<UINT>(reinterpret_cast<uintptr_t>(r->pszTemplate)), &t))
    return t.caption;
  return title;
}

// Makes the page on its first activation: the callback may refuse it.
bool MakePage(Sheet* s, int index) {
  SheetPage& p = s->pages[static_cast<size_t>(index)];
  if (p.window != 0) return IsWindow(p.window) != 0;
  PROPSHEETPAGEW* r = p.page->record();
  if ((r->dwFlags & PSP_USECALLBACK) != 0 && r->pfnCallback != nullptr && r->pfnCallback(0, PSPCB_CREATE, r) == 0)
    return false;
  const HWND w = CreateDialogParamW(r->hInstance, r->pszTemplate, s->frame, r->pfnDlgProc, reinterpret_cast<LPARAM>(r));
  if (w == 0) return false;
  RECT rc{};
  GetWindowRect(w, &rc);
  // On top of the tab control, so it shows over the tab's body.
  SetWindowPos(w, HWND_TOP, s->pageX, s->pageY, rc.right - rc.left, rc.bottom - rc.top, 0);
  s->pages[static_cast<size_t>(index)].window = w;
  if (!s->fonted) {
    // The frame's tabs and buttons take the font of the pages, and the
    // frame is laid out again round it.
    s->fonted = true;
    const auto font = static_cast<WPARAM>(SendMessageW(w, WM_GETFONT, 0, 0));
    if (font != 0)
      for (HWND c = GetWindow(s->frame, GW_CHILD); c != 0; c = GetWindow(c, GW_HWNDNEXT))
        if (WND_DialogTemplate(c) == 0) SendMessageW(c, WM_SETFONT, font, 0);
    Layout(s);
  }
  return true;
}

void ShowHelpButton(Sheet* s) {
  const HWND help = GetDlgItem(s->frame, IDHELP);
  const bool has = s->current >= 0 && (s->pages[static_cast<size_t>(s->current)].page->record()->dwFlags & PSP_HASHELP) != 0;
  EnableWindow(help, has ? 1 : 0);
}

// Shows page index, making it first; the old page has agreed to go.
bool Activate(Sheet* s, int index) {
  if (index < 0 || static_cast<size_t>(index) >= s->pages.size()) return false;
  if (!MakePage(s, index)) return false;
  const int old = s->current;
  s->current = index;
  if (old >= 0 && old != index && s->pages[static_cast<size_t>(old)].window != 0)
    ShowWindow(s->pages[static_cast<size_t>(old)].window, SW_HIDE);
  ShowWindow(s->pages[static_cast<size_t>(index)].window, SW_SHOW);
  if (s->tab != 0) SendMessageW(s->tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  ShowHelpButton(s);
  Notify(s, index, PSN_SETACTIVE);
  return true;
}

// PSN_KILLACTIVE: true when the current page lets itself be left.
bool MayLeave(Sheet* s) { return s->current < 0 || Notify(s, s->current, PSN_KILLACTIVE) == 0; }

bool ChangePage(Sheet* s, int index) {
  if (index == s->current) return true;
  if (!MayLeave(s)) return false;
  return Activate(s, index);
}

// PSN_APPLY to every page made, in order; false when one refused (the
// sheet then shows that page, or stays where it is).
bool ApplyAll(Sheet* s, LPARAM how) {
  if (!MayLeave(s)) return false;
  for (size_t i = 0; i < s->pages.size(); ++i) {
    if (s->pages[i].window == 0) continue;
    const LRESULT r = Notify(s, static_cast<int>(i), PSN_APPLY, how);
    if (r == PSNRET_INVALID) {
      Activate(s, static_cast<int>(i));
      return false;
    }
    if (r == PSNRET_INVALID_NOCHANGEPAGE) return false;
  }
  for (SheetPage& p : s->pages) p.changed = false;
  EnableWindow(GetDlgItem(s->frame, IDD_APPLYNOW), 0);
  return true;
}

void Cancel(Sheet* s) {
  if (s->current >= 0 && Notify(s, s->current, PSN_QUERYCANCEL) != 0) return;
  for (size_t i = 0; i < s->pages.size(); ++i)
    if (s->pages[i].window != 0) Notify(s, static_cast<int>(i), PSN_RESET);
  EndDialog(s->frame, 0);
}

// A wizard's Back or Next: 0 goes to the neighbour, a page's template id
// to that page, anything else keeps the page.
void WizardStep(Sheet* s, int direction) {
  if (s->current < 0) return;
  const LRESULT r = Notify(s, s->current, direction < 0 ? PSN_WIZBACK : PSN_WIZNEXT);
  int target = -1;
  if (r == 0) {
    target = s->current + direction;
  } else if (r != -1 && r != 1) {
    for (size_t i = 0; i < s->pages.size(); ++i)
      if (reinterpret_cast<uintptr_t>(s->pages[i].page->record()->pszTemplate) == static_cast<uintptr_t>(r))
        target = static_cast<int>(i);
  }
  if (target >= 0) Activate(s, target);
}

void SetWizardButtons(Sheet* s, DWORD buttons) {
  const HWND next = GetDlgItem(s->frame, IDD_WIZNEXT), finish = GetDlgItem(s->frame, IDD_WIZFINISH);
  EnableWindow(GetDlgItem(s->frame, IDD_WIZBACK), (buttons & PSWIZB_BACK) != 0 ? 1 : 0);
  const bool finishing = (buttons & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
  ShowWindow(next, finishing ? SW_HIDE : SW_SHOW);
  EnableWindow(next, (buttons & PSWIZB_NEXT) != 0 ? 1 : 0);
  ShowWindow(finish, finishing ? SW_SHOW : SW_HIDE);
  EnableWindow(finish, (buttons & PSWIZB_FINISH) != 0 ? 1 : 0);
}

void Press(Sheet* s, int id) {
  switch (id) {
    case IDOK:
      if (ApplyAll(s, 1)) EndDialog(s->frame, 1);
      break;
    case IDD_APPLYNOW: ApplyAll(s, 0); break;
    case IDCANCEL: Cancel(s); break;
    case IDHELP:
      if (s->current >= 0) Notify(s, s->current, PSN_HELP);
      break;
    case IDD_WIZBACK: WizardStep(s, -1); break;
    case IDD_WIZNEXT: WizardStep(s, 1); break;
    case IDD_WIZFINISH:
      if (s->current >= 0 && Notify(s, s->current, PSN_WIZFINISH) == 0) EndDialog(s->frame, 1);
      break;
    default: break;
  }
}

int IndexOfWindow(Sheet* s, HWND page) {
  for (size_t i = 0; i < s->pages.size(); ++i)
    if (s->pages[i].window == page) return static_cast<int>(i);
  return -1;
}

INT_PTR Answer(HWND frame, LRESULT value) {
  SetWindowLongPtrW(frame, DWLP_MSGRESULT, value);
  return 1;
}

INT_PTR FrameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
  Sheet* s = SheetOf(frame);
  if (s == nullptr) return 0;
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      // A button pressed only counts when it can be pressed.
      const HWND button = GetDlgItem(frame, id);
      if (button == 0 || (IsWindowEnabled(button) != 0 && IsWindowVisible(button) != 0) || id == IDCANCEL) Press(s, id);
      return 1;
    }
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
      if (hdr == nullptr || hdr->hwndFrom != s->tab || s->tab == 0) return 0;
      if (hdr->code == TCN_SELCHANGING) return Answer(frame, MayLeave(s) ? 0 : 1);
      if (hdr->code == TCN_SELCHANGE) {
        const int want = static_cast<int>(SendMessageW(s->tab, TCM_GETCURSEL, 0, 0));
        if (!Activate(s, want)) SendMessageW(s->tab, TCM_SETCURSEL, static_cast<WPARAM>(s->current), 0);
      }
      return 0;
    }
    case PSM_SETCURSEL: {
      int index = static_cast<int>(wParam);
      if (lParam != 0) {
        index = -1;
        for (size_t i = 0; i < s->pages.size(); ++i)
          if (reinterpret_cast<LPARAM>(s->pages[i].page) == lParam) index = static_cast<int>(i);
      }
      return Answer(frame, ChangePage(s, index) ? 1 : 0);
    }
    case PSM_CHANGED:
    case PSM_UNCHANGED: {
      const int i = IndexOfWindow(s, static_cast<HWND>(wParam));
      if (i < 0) return Answer(frame, 0);
      s->pages[static_cast<size_t>(i)].changed = message == PSM_CHANGED;
      bool any = false;
      for (const SheetPage& p : s->pages) any = any || p.changed;
      EnableWindow(GetDlgItem(frame, IDD_APPLYNOW), any ? 1 : 0);
      return Answer(frame, 1);
    }
    case PSM_QUERYSIBLINGS:
      for (const SheetPage& p : s->pages) {
        if (p.window == 0 || IsWindow(p.window) == 0) continue;
        const LRESULT r = SendMessageW(p.window, PSM_QUERYSIBLINGS, wParam, lParam);
        if (r != 0) return Answer(frame, r);
      }
      return Answer(frame, 0);
    case PSM_SETWIZBUTTONS:
      if (s->wizard()) SetWizardButtons(s, static_cast<DWORD>(lParam));
      return Answer(frame, 0);
    case PSM_PRESSBUTTON: {
      static const int kIds[] = {IDD_WIZBACK, IDD_WIZNEXT, IDD_WIZFINISH, IDOK, IDD_APPLYNOW, IDCANCEL, IDHELP};
      if (wParam < sizeof kIds / sizeof kIds[0])
        PostMessageW(frame, WM_COMMAND, MAKEWPARAM(kIds[wParam], BN_CLICKED), 0);
      return Answer(frame, 0);
    }
    case PSM_GETTABCONTROL: return Answer(frame, static_cast<LRESULT>(s->tab));
    case PSM_GETCURRENTPAGEHWND:
      return Answer(frame, s->current < 0 ? 0 : static_cast<LRESULT>(s->pages[static_cast<size_t>(s->current)].window));
    default: return 0;
  }
}

HWND Button(HWND frame, int id, const char16_t* text, int x, int y, bool visible) {
  const HWND b = CreateWindowExW(0, WC_BUTTON, text, WS_CHILD | WS_TABSTOP | (visible ? WS_VISIBLE : 0), x, y,
                                 kButtonWidth, kButtonHeight, frame, static_cast<uintptr_t>(id), 0, nullptr);
  return b;
}

// The frame's size: the largest page template, in the default dialog units.
void PageArea(const std::vector<SheetPage>& pages, HWND frame, int* cx, int* cy) {
  *cx = 0;
  *cy = 0;
  for (const SheetPage& p : pages) {
    const PROPSHEETPAGEW* r = const_cast<PSP_Page*>(p.page)->record();
    RSM_Template t;
    if (!IS_INTRESOURCE(r->pszTemplate) ||
        !RSM_GetTemplate(r->hInstance, static_cast<UINT>(reinterpret_cast<uintptr_t>(r->pszTemplate)), &t))
      continue;
    RECT rc{0, 0, t.cx, t.cy};
    MapDialogRect(frame, &rc);
    if (rc.right > *cx) *cx = rc.right;
    if (rc.bottom > *cy) *cy = rc.bottom;
  }
  if (*cx == 0) *cx = 340;
  if (*cy == 0) *cy = 300;
}

// The tab control round the page area, the pages inside its body, and the
// visible buttons right-aligned in a row below, a hidden one taking no
// room; the frame as large as all of it.
void Layout(Sheet* s) {
  RECT area{0, 0, s->pageCx, s->pageCy};
  int bottom = kMargin + s->pageCy;
  int tabWidth = s->pageCx;
  if (s->tab != 0) {
    SendMessageW(s->tab, TCM_ADJUSTRECT, 1, reinterpret_cast<LPARAM>(&area));
    s->pageX = kMargin - area.left;
    s->pageY = kMargin - area.top;
    tabWidth = area.right - area.left;
    bottom = kMargin + (area.bottom - area.top);
  } else {
    s->pageX = kMargin;
    s->pageY = kMargin;
  }
  std::vector<HWND> row;
  static const int kRight[] = {IDHELP, IDD_APPLYNOW, IDCANCEL, IDOK},
                   kWizardRight[] = {IDHELP, IDCANCEL, IDD_WIZNEXT, IDD_WIZBACK};
  for (int id : s->wizard() ? kWizardRight : kRight) row.push_back(GetDlgItem(s->frame, id));
  const int buttons = static_cast<int>(row.size());
  const int width = std::max(tabWidth + 2 * kMargin, buttons * (kButtonWidth + kMargin) + kMargin);
  SetWindowPos(s->frame, 0, 0, 0, width, bottom + kMargin + kButtonHeight + kMargin, SWP_NOZORDER);
  if (s->tab != 0) SetWindowPos(s->tab, 0, kMargin, kMargin, width - 2 * kMargin, bottom - kMargin, SWP_NOZORDER);
  const int buttonsY = bottom + kMargin;
  int x = width - kMargin - kButtonWidth;
  for (HWND b : row) {
    if (b == 0) continue;
    // The frame is not shown yet: what counts is whether the button is.
    const bool shown = (static_cast<DWORD>(GetWindowLongW(b, GWL_STYLE)) & WS_VISIBLE) != 0 ||
                       (s->wizard() && b == GetDlgItem(s->frame, IDD_WIZNEXT));
    SetWindowPos(b, 0, x, buttonsY, kButtonWidth, kButtonHeight, SWP_NOZORDER);
    if (b == GetDlgItem(s->frame, IDD_WIZNEXT))
      SetWindowPos(GetDlgItem(s->frame, IDD_WIZFINISH), 0, x, buttonsY, kButtonWidth, kButtonHeight, SWP_NOZORDER);
    if (shown) x -= kButtonWidth + kMargin;
  }
  for (const SheetPage& p : s->pages)
    if (p.window != 0 && IsWindow(p.window) != 0)
      SetWindowPos(p.window, 0, s->pageX, s->pageY, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
}

void BuildFrame(Sheet* s, const PROPSHEETHEADERW* h) {
  PageArea(s->pages, s->frame, &s->pageCx, &s->pageCy);
  if (!s->wizard()) {
    s->tab = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, kMargin, kMargin, 10, 10,
                             s->frame, static_cast<uintptr_t>(IDD_PSTAB), 0, nullptr);
    for (size_t i = 0; i < s->pages.size(); ++i) {
      std::u16string title = TitleOf(s->pages[i].page->record());
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = title.data();
      SendMessageW(s->tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
    }
  }
  Button(s->frame, IDHELP, u"Help", 0, 0, true);
  if (s->wizard()) {
    Button(s->frame, IDCANCEL, u"Cancel", 0, 0, true);
    Button(s->frame, IDD_WIZFINISH, u"Finish", 0, 0, false);
    Button(s->frame, IDD_WIZNEXT, u"&Next >", 0, 0, true);
    Button(s->frame, IDD_WIZBACK, u"< &Back", 0, 0, true);
  } else {
    const HWND apply = Button(s->frame, IDD_APPLYNOW, u"&Apply", 0, 0, (h->dwFlags & PSH_NOAPPLYNOW) == 0);
    EnableWindow(apply, 0);
    Button(s->frame, IDCANCEL, u"Cancel", 0, 0, true);
    Button(s->frame, IDOK, u"OK", 0, 0, true);
  }
  EnableWindow(GetDlgItem(s->frame, IDHELP), 0);
  Layout(s);
}

// The start page first, or the first one after it that can be made.
bool ShowFirstPage(Sheet* s, UINT first) {
  for (size_t k = 0; k < s->pages.size(); ++k)
    if (Activate(s, static_cast<int>((first + k) % s->pages.size()))) return true;
  return false;
}

}  // namespace

HPROPSHEETPAGE CreatePropertySheetPageW(const PROPSHEETPAGEW* page) {
  if (page == nullptr || page->dwSize < PROPSHEETPAGEW_V1_SIZE || page->pszTemplate == nullptr) return nullptr;
  auto p = std::make_unique<PSP_Page>();
  const size_t bytes = std::max<size_t>(page->dwSize, sizeof(PROPSHEETPAGEW));
  p->storage.assign((bytes + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);
  std::memcpy(p->storage.data(), page, page->dwSize);
  PROPSHEETPAGEW* r = p->record();
  // Fields past the caller's record read as absent; activation contexts
  // have no meaning here.
  r->dwFlags &= ~PSP_USEFUSIONCONTEXT;
  if ((r->dwFlags & PSP_USECALLBACK) != 0 && r->pfnCallback != nullptr) r->pfnCallback(0, PSPCB_ADDREF, r);
  std::lock_guard<std::mutex> g(g_lock);
  LivePages().insert(p.get());
  return p.release();
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
  if (page == nullptr || !TakePage(page)) return 0;
  FreePage(page);
  return 1;
}

INT_PTR PropertySheetW(const PROPSHEETHEADERW* h) {
  if (h == nullptr || h->dwSize < offsetof(PROPSHEETHEADERW, pfnCallback)) return -1;
  Sheet sheet;
  sheet.flags = h->dwFlags;
  // The sheet owns the handles it is given, and makes its own of records.
  std::vector<PSP_Page*> owned;
  for (UINT i = 0; i < h->nPages; ++i) {
    PSP_Page* p = nullptr;
    if ((h->dwFlags & PSH_PROPSHEETPAGE) != 0) {
      if (h->ppsp == nullptr) break;
      // Records follow each other, each as long as it says.
      const uint8_t* at = reinterpret_cast<const uint8_t*>(h->ppsp);
      for (UINT k = 0; k < i; ++k) at += reinterpret_cast<const PROPSHEETPAGEW*>(at)->dwSize;
      p = CreatePropertySheetPageW(reinterpret_cast<const PROPSHEETPAGEW*>(at));
      if (p != nullptr) TakePage(p);
    } else if (h->phpage != nullptr && TakePage(h->phpage[i])) {
      p = h->phpage[i];
    }
    if (p != nullptr) owned.push_back(p);
  }
  INT_PTR result = -1;
  if (h->nPages != 0 && owned.size() == h->nPages && (h->hwndParent == 0 || IsWindow(h->hwndParent) != 0)) {
    HWND top = h->hwndParent;
    while (top != 0 && (GetWindowLongW(top, GWL_STYLE) & WS_CHILD) != 0) top = GetParent(top);
    const HWND frame = WND_CreateDialogWindow(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                              h->pszCaption != nullptr && !IS_INTRESOURCE(h->pszCaption) ? h->pszCaption : u"",
                                              0, 0, 100, 100, top, FrameProc, 0);
    if (frame != 0) {
      sheet.frame = frame;
      for (PSP_Page* p : owned) sheet.pages.push_back({p, 0, false});
      BuildFrame(&sheet, h);
      SetWindowLongPtrW(frame, DWLP_USER, reinterpret_cast<LONG_PTR>(&sheet));
      if ((h->dwFlags & PSH_USECALLBACK) != 0 && h->pfnCallback != nullptr) h->pfnCallback(frame, PSCB_INITIALIZED, 0);
      // The first page is made before the frame shows, as the owner is
      // disabled; whoever drives modal dialogs then has the sheet.
      if (ShowFirstPage(&sheet, h->nStartPage < h->nPages ? h->nStartPage : 0)) {
        result = WND_RunModal(frame, top, nullptr, nullptr);
        if (result != 1) result = result == -1 ? -1 : 0;
      } else {
        DestroyWindow(frame);
      }
    }
  }
  for (PSP_Page* p : owned) FreePage(p);
  return result;
}
