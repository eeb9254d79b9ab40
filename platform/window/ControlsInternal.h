// What the control files share: their per-window records, notifications to
// the parent and the registration of their classes.
#pragma once

#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/window/Controls.h"

// Every control keeps its record behind the first pointer of its extra
// bytes, made at WM_NCCREATE and freed at WM_NCDESTROY.
struct CtlBase {
  virtual ~CtlBase() = default;
  uint32_t font = 0;
};

// The control's record, or NULL once the window is gone: a parent may
// destroy a control while it handles the control's notification, so each
// control looks its record up again after every message it sends.
template <class T>
T* ctl_Data(HWND window) {
  return dynamic_cast<T*>(reinterpret_cast<CtlBase*>(GetWindowLongPtrW(window, 0)));
}

// Answers WM_NCCREATE (a new record), WM_NCDESTROY (freed), WM_SETFONT and
// WM_GETFONT for every control; true when it answered.
bool ctl_Common(HWND window, UINT message, WPARAM wParam, LPARAM lParam, CtlBase* (*make)(), LRESULT* result);

// The start of a control procedure whose record is T: ctl_Common's messages,
// and the default procedure once the record is gone; true when either
// answered (*result), else *data is the record.
template <class T>
bool ctl_Enter(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result, T** data) {
  if (ctl_Common(window, message, wParam, lParam, [] { return static_cast<CtlBase*>(new T); }, result)) return true;
  *data = ctl_Data<T>(window);
  if (*data != nullptr) return false;
  *result = DefWindowProcW(window, message, wParam, lParam);
  return true;
}

// Registers a control class with room for its record's pointer.
void ctl_RegisterClass(const char16_t* name, WNDPROC proc, uintptr_t cursor);
// Keeps the new text and asks for a repaint.
LRESULT ctl_Retext(HWND window, LPARAM text);

// WM_COMMAND to the parent: the control's id and code, the control.
void ctl_Command(HWND control, WORD code);
// WM_NOTIFY to the parent with the header filled in; the parent's answer.
LRESULT ctl_Notify(HWND control, NMHDR* header, UINT code);

// The text as the window keeps it (not as its procedure answers).
std::u16string ctl_Text(HWND window);
DWORD ctl_Style(HWND window);
bool ctl_IsClass(HWND window, const char16_t* className);
// Whether a user could act on the window: alive, enabled and visible.
bool ctl_Usable(HWND window);
// A list box line clicked twice (the script's "double"): picked, then
// LBN_DBLCLK to the parent with LBS_NOTIFY, as WM_LBUTTONDBLCLK does.
bool ctl_ListDoubleClick(HWND list, int index);

// Case-blind comparison for sorted lists and prefix searches.
int ctl_CompareText(const std::u16string& a, const std::u16string& b);
bool ctl_HasPrefix(const std::u16string& text, const std::u16string& prefix);
std::u16string ctl_Digits(long long value, bool thousands);

// WM_PAINT of a standard control: it draws itself as its class does
// (ControlsPaint.cpp).  WM_ERASEBKGND is left to the painting.
LRESULT ctl_Paint(HWND window);
// A combo box's dropped-down list, drawn below its field into a context
// whose origin is the combo's client area and whose clip reaches past it
// (a render draws the open lists last, over whatever lies below them).
void ctl_PaintDroppedList(HWND combo, HDC dc);
// Where a tab control's tabs lie (unselected, in its client area) and the
// height of the strip they stand on, measured in its font.
void ctl_TabLayout(HWND tab, std::vector<RECT>* tabs, LONG* strip);
// The tab stops a list box was given (LB_SETTABSTOPS), in dialog units.
std::vector<int> ctl_ListTabStops(HWND list);

// The classes of each file.
void ctl_RegisterButtons();
void ctl_RegisterLists();
void ctl_RegisterRanges();
void ctl_RegisterTree();
