// Dialogs from the templates of a resource module: modal ones with their
// own message loop (nested loops disable their owners in turn) and
// modeless or embedded ones.  Nobody sits at the screen, so a modal loop
// hands its dialog to the modal driver a test or script installed, which
// acts on it as a user would; a dialog still open when the driver returns
// is cancelled as the Escape key would (IDCANCEL), and ended with IDCANCEL
// if its procedure ignores that.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/window/Window.h"

struct RSM_Module;

using INT_PTR = intptr_t;
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

constexpr char16_t WC_DIALOG[] = u"#32770";
constexpr DWORD DS_SETFONT = 0x40, DS_MODALFRAME = 0x80, DS_CONTROL = 0x0400, DS_CENTER = 0x0800;

// From template id of module (MAKEINTRESOURCEW(id)).  The dialog gets
// WM_INITDIALOG (wParam the first tab stop, lParam param) once its controls
// exist; a nonzero answer puts the focus on that tab stop.  -1 when the
// template is missing, the owner is dead or the dialog cannot be made.
extern "C" INT_PTR DialogBoxParamW(const RSM_Module* module, LPCWSTR templateName, HWND owner, DLGPROC proc,
                                   LPARAM param);
// A modeless dialog, or with DS_CONTROL / WS_CHILD in its template an
// embedded child of parent (a property-sheet page); 0 on failure.
extern "C" HWND CreateDialogParamW(const RSM_Module* module, LPCWSTR templateName, HWND parent, DLGPROC proc,
                                   LPARAM param);
// Ends a modal dialog's loop with result (the window goes when the loop
// ends); FALSE for a window that is no dialog.
extern "C" BOOL EndDialog(HWND dialog, INT_PTR result);
// The dialog manager's procedure: calls the dialog procedure and answers
// as the system does (DWLP_MSGRESULT, or the direct answer of the messages
// that have one).
extern "C" LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// A numbered bitmap (kind 2) or icon (kind 4) of the module, as the dialog
// manager loads a picture control's: the bitmap in its DIB's own layout,
// the icon with its image and mask.  0 when the module lacks it or names
// it by text.  DeleteObject frees a bitmap.  An icon is shared, as the
// system's loaded icons are: the same handle for the same module and id,
// kept until RSM_Free frees the module; DestroyIcon of it answers TRUE and
// leaves it.
extern "C" HBITMAP LoadBitmapW(const RSM_Module* module, LPCWSTR name);
extern "C" HICON LoadIconW(const RSM_Module* module, LPCWSTR name);
// Dialog units of the dialog's font to pixels: x by the base width / 4,
// y by the base height / 8.
extern "C" BOOL MapDialogRect(HWND dialog, RECT* rect);

// What drives a modal dialog: called once the dialog shows, inside its loop.
using WND_ModalDriver = void (*)(HWND dialog, UINT templateId, void* context);
// Told when a modal dialog's loop ends, with its result.
using WND_ModalEnded = void (*)(HWND dialog, UINT templateId, INT_PTR result, void* context);
// Installs the driver (NULL: none, every modal dialog is cancelled at once)
// and, when given, the hook told of each end.
void WND_SetModalDriver(WND_ModalDriver driver, void* context, WND_ModalEnded ended = nullptr);
// The modal dialogs running, outermost first, with their template ids.
struct WND_ModalDialog {
  HWND dialog;
  UINT templateId;
};
std::vector<WND_ModalDialog> WND_ModalDialogs();
// The template a dialog was made from (0 for one made another way).
UINT WND_DialogTemplate(HWND dialog);
// The dialog's base units (its font's average letter width and height).
bool WND_DialogBaseUnits(HWND dialog, LONG* cx, LONG* cy);

// A modal loop over a dialog window made some other way (a message box):
// disables owner, shows the dialog, calls drive (or the modal driver when
// drive is NULL), pumps, and answers the dialog's result; the window is
// destroyed.
INT_PTR WND_RunModal(HWND dialog, HWND owner, void (*drive)(HWND dialog, void* context), void* context);
// Makes an empty dialog window (class #32770) with a dialog procedure, in
// pixels; 0 on failure.
HWND WND_CreateDialogWindow(DWORD style, LPCWSTR caption, int x, int y, int cx, int cy, HWND parent, DLGPROC proc,
                            LPARAM param);
