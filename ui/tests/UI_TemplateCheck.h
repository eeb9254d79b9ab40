// The check of a dialog template as a person reads the dialog: no control
// outside it, none lying over another (a group box and what it holds
// apart), each label beside or above the control it names (the next in the
// template's order), every push button, check box and radio button with a
// text, and every text fitting its control in the dialog's font, measured
// as the window layer draws it.  The texts are those the sheet showed once
// it refreshed the page, where the caller has them.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/gdi/Gdi.h"
#include "platform/resmod/ResModule.h"
#include "platform/window/Controls.h"
#include "platform/window/Dialog.h"
#include "platform/window/Paint.h"

namespace ui_template_check {

// The controls of one window as dumped: their texts once the sheet
// refreshed them, and which are push buttons.
struct Texts {
  std::map<int32_t, std::u16string> text;
  std::set<int32_t> buttons;
};


struct Box {
  int x0, y0, x1, y1;
};

inline bool Overlap(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }
inline bool Holds(const Box& outer, const Box& inner) {
  return inner.x0 >= outer.x0 && inner.x1 <= outer.x1 && inner.y0 >= outer.y0 && inner.y1 <= outer.y1;
}

inline bool IsClass(const RSM_Control& c, const char16_t* name) {
  std::u16string a = c.className, b = name;
  for (auto* s : {&a, &b})
    for (char16_t& ch : *s)
      if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - 32);
  return a == b;
}

inline DWORD ButtonType(const RSM_Control& c) { return c.style & BS_TYPEMASK; }
inline bool IsGroupBox(const RSM_Control& c) { return IsClass(c, u"BUTTON") && ButtonType(c) == BS_GROUPBOX; }
inline bool IsCheckOrRadio(const RSM_Control& c) {
  const DWORD t = ButtonType(c);
  return IsClass(c, u"BUTTON") && (t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_RADIOBUTTON ||
                                   t == BS_AUTORADIOBUTTON || t == BS_3STATE || t == BS_AUTO3STATE);
}
inline bool IsPush(const RSM_Control& c) {
  const DWORD t = ButtonType(c);
  return IsClass(c, u"BUTTON") && (t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON);
}
// A static that shows text (not a picture, a frame or a rule).
inline bool IsTextStatic(const RSM_Control& c) {
  const DWORD t = c.style & SS_TYPEMASK;
  return IsClass(c, u"STATIC") && !c.hasResource && (t <= SS_RIGHT || t == 0xB || t == 0xC);
}
// The controls a label names: those a person types into or picks from.
inline bool TakesALabel(const RSM_Control& c) {
  return IsClass(c, u"EDIT") || IsClass(c, u"COMBOBOX") || IsClass(c, u"LISTBOX") ||
         IsClass(c, u"msctls_trackbar32") || IsClass(c, u"SysTreeView32");
}

// A control's box in dialog units; a combo box counts only its closed
// part, since its list drops over what lies below.
inline Box BoxOf(const RSM_Control& c) {
  const int cy = IsClass(c, u"COMBOBOX") ? std::min<int>(c.cy, 14) : c.cy;
  return Box{c.x, c.y, c.x + c.cx, c.y + cy};
}

inline std::string Name(UINT dialog, const RSM_Control& c) {
  return "template " + std::to_string(dialog) + " control " + std::to_string(c.id);
}

// The geometry of one template: every fault in words.
inline std::vector<std::string> GeometryFaults(UINT id, const RSM_Template& t) {
  std::vector<std::string> faults;
  const auto& cs = t.controls;
  for (size_t i = 0; i < cs.size(); ++i) {
    const Box a = BoxOf(cs[i]);
    if (cs[i].x < 0 || cs[i].y < 0 || cs[i].x + cs[i].cx > t.cx || cs[i].y + cs[i].cy > t.cy)
      faults.push_back(Name(id, cs[i]) + " lies outside its dialog");
    for (size_t j = i + 1; j < cs.size(); ++j) {
      const Box b = BoxOf(cs[j]);
      if (!Overlap(a, b)) continue;
      // A control the template keeps hidden never shows over another.
      if ((cs[i].style & WS_VISIBLE) == 0 || (cs[j].style & WS_VISIBLE) == 0) continue;
      if ((IsGroupBox(cs[i]) && Holds(a, b) && !IsGroupBox(cs[j])) ||
          (IsGroupBox(cs[j]) && Holds(b, a) && !IsGroupBox(cs[i])))
        continue;
      if (IsGroupBox(cs[i]) && IsGroupBox(cs[j]) && (Holds(a, b) || Holds(b, a))) continue;
      faults.push_back(Name(id, cs[i]) + " overlaps control " + std::to_string(cs[j].id));
    }
    // A text static followed by a control that takes a label is that
    // control's label: on its row, to its left, their middles level; or
    // directly above it, their left edges level.
    if (IsTextStatic(cs[i]) && i + 1 < cs.size() && TakesALabel(cs[i + 1])) {
      const Box n = BoxOf(cs[i + 1]);
      const int labelMid = a.y0 + a.y1, controlMid = n.y0 + n.y1;  // doubled middles
      const bool beside = a.x1 <= n.x0 && n.x0 - a.x1 <= 12 && std::abs(labelMid - controlMid) <= 4;
      const bool above = a.y1 <= n.y0 && n.y0 - a.y1 <= 4 && std::abs(a.x0 - n.x0) <= 4;
      if (!beside && !above)
        faults.push_back(Name(id, cs[i]) + " stands apart from control " + std::to_string(cs[i + 1].id) +
                         " it names");
    }
  }
  return faults;
}

inline INT_PTR QuietProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? 1 : 0; }

// The size of a text drawn as the window layer draws it in that
// control's font: one line, or broken into lines of the given width.
inline SIZE Measure(HWND control, const std::u16string& text, LONG wrapWidth) {
  const HDC dc = GetDC(control);
  const auto font = static_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  const HGDIOBJ old = font != 0 ? SelectObject(dc, font) : 0;
  RECT r{0, 0, wrapWidth > 0 ? wrapWidth : 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
            DT_CALCRECT | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
  if (old != 0) SelectObject(dc, old);
  ReleaseDC(control, dc);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// Texts after the refresh: missing from a button, or larger than the room
// its control leaves it.
inline std::vector<std::string> TextFaults(const RSM_Module* module, UINT id, const RSM_Template& t,
                                           const Texts* shown) {
  std::vector<std::string> faults;
  const HWND owner = WND_CreateWindow(0, 0);
  const HWND page = CreateDialogParamW(module, MAKEINTRESOURCEW(id), owner, QuietProc, 0);
  if (page == 0) {
    DestroyWindow(owner);
    return {"template " + std::to_string(id) + " does not open"};
  }
  std::set<int32_t> seen;
  HWND child = GetWindow(page, GW_CHILD);
  for (const RSM_Control& c : t.controls) {
    const HWND control = child;
    child = GetWindow(child, GW_HWNDNEXT);
    if (control == 0) break;
    std::u16string text = c.hasResource ? u"" : c.text;
    // The dump names a control by id: the first of an id only.
    if (shown != nullptr && c.id != -1 && seen.insert(c.id).second) {
      const auto it = shown->text.find(c.id);
      if (it != shown->text.end()) text = it->second;
    }
    const bool push = IsPush(c), check = IsCheckOrRadio(c), group = IsGroupBox(c);
    // Shown as measured, so that a picture of the check shows it too.
    if (IsClass(c, u"BUTTON") || IsTextStatic(c)) SetWindowTextW(control, text.c_str());
    if ((push || check) && text.empty()) {
      faults.push_back(Name(id, c) + " has no text");
      continue;
    }
    // The stamp dialogs hide the texts of their position grids behind
    // leading spaces: only the buttons' circles show.
    if (check && text.compare(0, 100, std::u16string(100, u' ')) == 0) continue;
    if (text.empty() || (!push && !check && !group && !IsTextStatic(c) && !IsClass(c, u"COMBOBOX"))) continue;
    RECT client{};
    GetClientRect(control, &client);
    LONG room = client.right, height = client.bottom;
    if (push) room -= 4;                              // the raised edge
    if (check) room -= 13 + 4;                        // the box and its gap
    if (group) room -= 8 + 2;                         // the caption's inset
    if (IsClass(c, u"COMBOBOX")) {                    // the frame and the arrow
      room -= 4 + GetSystemMetrics(SM_CXVSCROLL);
      RECT r{0, 0, c.cx, std::min<int>(c.cy, 12)};
      MapDialogRect(page, &r);
      height = r.bottom;
    }
    const bool wraps = IsTextStatic(c) && (c.style & SS_TYPEMASK) <= SS_RIGHT;
    const SIZE s = Measure(control, text, wraps ? client.right : 0);
    std::string narrow;
    CP_Utf16ToUtf8(text, &narrow);
    if (s.cx > room || s.cy > height)
      faults.push_back(Name(id, c) + " cannot hold \"" + narrow + "\" (" + std::to_string(s.cx) + "x" +
                       std::to_string(s.cy) + " pixels in " + std::to_string(room) + "x" + std::to_string(height) +
                       ")");
  }
  // TEMPLATE_CHECK_PNG=DIR draws each template, with the texts it was
  // judged by, for whoever lays one out.
  if (const char* pictures = std::getenv("TEMPLATE_CHECK_PNG")) {
    ShowWindow(page, SW_SHOW);
    WND_RenderPng(page, (std::string(pictures) + "/" + std::to_string(id) + ".png").c_str());
  }
  DestroyWindow(page);
  DestroyWindow(owner);
  return faults;
}


// Every fault of a template, shown with the texts given (none: its own).
inline std::vector<std::string> TemplateFaults(const RSM_Module* module, UINT id, const Texts* shown) {
  RSM_Template t;
  if (!RSM_GetTemplate(module, id, &t)) return {"template " + std::to_string(id) + " is missing"};
  std::vector<std::string> faults = GeometryFaults(id, t);
  for (std::string& f : TextFaults(module, id, t, shown)) faults.push_back(std::move(f));
  return faults;
}

// The texts a live window shows, read from its controls.
inline Texts ShownTexts(HWND window) {
  Texts shown;
  for (HWND c = GetWindow(window, GW_CHILD); c != 0; c = GetWindow(c, GW_HWNDNEXT)) {
    char16_t text[512] = {};
    GetWindowTextW(c, text, 512);
    const int32_t id = GetDlgCtrlID(c);
    if (shown.text.count(id) == 0) shown.text[id] = text;
  }
  return shown;
}

}  // namespace ui_template_check
