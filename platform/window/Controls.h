// The standard controls of the window stand-in: static, button, edit,
// combo box, list box, scroll bar, trackbar, up-down, tab and tooltip, each
// a class every instance finds (registered on first use).  They keep their
// state, answer their messages and notify their parent as the system's do;
// the CTL_ calls below do what a user's mouse and keys would, for tests and
// scripts.  Each draws itself on WM_PAINT (ControlsPaint.cpp, Paint.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/window/Window.h"

// Class names.
constexpr char16_t WC_STATIC[] = u"Static", WC_BUTTON[] = u"Button", WC_EDIT[] = u"Edit",
                   WC_COMBOBOX[] = u"ComboBox", WC_LISTBOX[] = u"ListBox", WC_SCROLLBAR[] = u"ScrollBar",
                   TRACKBAR_CLASSW[] = u"msctls_trackbar32", UPDOWN_CLASSW[] = u"msctls_updown32",
                   WC_TABCONTROLW[] = u"SysTabControl32", TOOLTIPS_CLASSW[] = u"tooltips_class32";

// Keys.
constexpr UINT VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
               VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
               VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_DELETE = 0x2E, VK_F4 = 0x73;

// WM_NOTIFY's header.
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};

// ---- static ----------------------------------------------------------------
constexpr DWORD SS_LEFT = 0x0000, SS_CENTER = 0x0001, SS_RIGHT = 0x0002, SS_ICON = 0x0003, SS_BITMAP = 0x000E,
                SS_TYPEMASK = 0x001F, SS_NOPREFIX = 0x0080, SS_NOTIFY = 0x0100, SS_CENTERIMAGE = 0x0200,
                SS_REALSIZEIMAGE = 0x0800;
constexpr UINT STM_SETICON = 0x0170, STM_GETICON = 0x0171, STM_SETIMAGE = 0x0172, STM_GETIMAGE = 0x0173;
constexpr UINT IMAGE_BITMAP = 0, IMAGE_ICON = 1;
constexpr WORD STN_CLICKED = 0;

// ---- button ----------------------------------------------------------------
constexpr DWORD BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CHECKBOX = 0x2, BS_AUTOCHECKBOX = 0x3,
                BS_RADIOBUTTON = 0x4, BS_3STATE = 0x5, BS_AUTO3STATE = 0x6, BS_GROUPBOX = 0x7,
                BS_AUTORADIOBUTTON = 0x9, BS_OWNERDRAW = 0xB, BS_TYPEMASK = 0xF, BS_NOTIFY = 0x4000;
constexpr UINT BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1, BM_GETSTATE = 0x00F2, BM_SETSTATE = 0x00F3,
               BM_CLICK = 0x00F5;
constexpr WPARAM BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2;
constexpr WORD BN_CLICKED = 0, BN_SETFOCUS = 6, BN_KILLFOCUS = 7;
// Checks one radio button of first..last (ids) and clears the others.
extern "C" BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
extern "C" BOOL CheckDlgButton(HWND dialog, int id, UINT check);
extern "C" UINT IsDlgButtonChecked(HWND dialog, int id);

// ---- edit ------------------------------------------------------------------
constexpr DWORD ES_LEFT = 0x0000, ES_CENTER = 0x0001, ES_RIGHT = 0x0002, ES_MULTILINE = 0x0004, ES_PASSWORD = 0x0020,
                ES_AUTOHSCROLL = 0x0080, ES_READONLY = 0x0800, ES_NUMBER = 0x2000;
constexpr UINT EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_REPLACESEL = 0x00C2, EM_LIMITTEXT = 0x00C5,
               EM_CANUNDO = 0x00C6, EM_UNDO = 0x00C7, EM_SETPASSWORDCHAR = 0x00CC,
               EM_EMPTYUNDOBUFFER = 0x00CD, EM_SETREADONLY = 0x00CF, EM_GETPASSWORDCHAR = 0x00D2,
               EM_SETMARGINS = 0x00D3, EM_GETMARGINS = 0x00D4, EM_GETLIMITTEXT = 0x00D5;
constexpr UINT EC_LEFTMARGIN = 1, EC_RIGHTMARGIN = 2;
constexpr WORD EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300, EN_UPDATE = 0x0400,
               EN_ERRSPACE = 0x0500, EN_MAXTEXT = 0x0501;
// The default limit of an edit's text.
constexpr UINT kEditDefaultLimit = 30000;

// ---- list box --------------------------------------------------------------
constexpr DWORD LBS_NOTIFY = 0x0001, LBS_SORT = 0x0002, LBS_OWNERDRAWFIXED = 0x0010,
                LBS_OWNERDRAWVARIABLE = 0x0020, LBS_HASSTRINGS = 0x0040, LBS_USETABSTOPS = 0x0080,
                LBS_WANTKEYBOARDINPUT = 0x0400;
constexpr UINT LB_ADDSTRING = 0x0180, LB_INSERTSTRING = 0x0181, LB_DELETESTRING = 0x0182,
               LB_RESETCONTENT = 0x0184, LB_SETCURSEL = 0x0186, LB_GETCURSEL = 0x0188, LB_GETTEXT = 0x0189,
               LB_GETTEXTLEN = 0x018A, LB_GETCOUNT = 0x018B, LB_SELECTSTRING = 0x018C, LB_GETTOPINDEX = 0x018E,
               LB_FINDSTRING = 0x018F, LB_SETTABSTOPS = 0x0192, LB_SETTOPINDEX = 0x0197,
               LB_GETITEMDATA = 0x0199, LB_SETITEMDATA = 0x019A, LB_SETITEMHEIGHT = 0x01A0,
               LB_GETITEMHEIGHT = 0x01A1, LB_FINDSTRINGEXACT = 0x01A2;
constexpr LRESULT LB_OKAY = 0, LB_ERR = -1, LB_ERRSPACE = -2;
constexpr WORD LBN_ERRSPACE = static_cast<WORD>(-2), LBN_SELCHANGE = 1, LBN_DBLCLK = 2, LBN_SELCANCEL = 3,
               LBN_SETFOCUS = 4, LBN_KILLFOCUS = 5;
// A list holds at most this many lines; the next is refused with LB_ERRSPACE.
constexpr size_t kListMaxLines = 32767;

// Owner-drawn lines.
constexpr UINT ODT_LISTBOX = 2, ODT_COMBOBOX = 3, ODT_BUTTON = 4, ODT_STATIC = 5;
constexpr UINT ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODA_FOCUS = 4;
// ODS_COMBOBOXEDIT: the item drawn is a combo box's own field, not a line
// of its list.
constexpr UINT ODS_SELECTED = 0x0001, ODS_DISABLED = 0x0004, ODS_FOCUS = 0x0010, ODS_COMBOBOXEDIT = 0x1000;
struct MEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  uintptr_t itemData;
};
struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  uint32_t hDC;
  RECT rcItem;
  uintptr_t itemData;
};

// ---- combo box -------------------------------------------------------------
constexpr DWORD CBS_SIMPLE = 0x0001, CBS_DROPDOWN = 0x0002, CBS_DROPDOWNLIST = 0x0003, CBS_TYPEMASK = 0x0003,
                CBS_OWNERDRAWFIXED = 0x0010, CBS_AUTOHSCROLL = 0x0040, CBS_SORT = 0x0100,
                CBS_HASSTRINGS = 0x0200;
constexpr UINT CB_GETEDITSEL = 0x0140, CB_LIMITTEXT = 0x0141, CB_SETEDITSEL = 0x0142, CB_ADDSTRING = 0x0143,
               CB_DELETESTRING = 0x0144, CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147, CB_GETLBTEXT = 0x0148,
               CB_GETLBTEXTLEN = 0x0149, CB_INSERTSTRING = 0x014A, CB_RESETCONTENT = 0x014B,
               CB_FINDSTRING = 0x014C, CB_SELECTSTRING = 0x014D, CB_SETCURSEL = 0x014E,
               CB_SHOWDROPDOWN = 0x014F, CB_GETITEMDATA = 0x0150, CB_SETITEMDATA = 0x0151,
               CB_GETDROPPEDSTATE = 0x0157, CB_FINDSTRINGEXACT = 0x0158, CB_SETMINVISIBLE = 0x1701,
               CB_GETMINVISIBLE = 0x1702;
constexpr LRESULT CB_OKAY = 0, CB_ERR = -1, CB_ERRSPACE = -2;
constexpr WORD CBN_ERRSPACE = static_cast<WORD>(-1), CBN_SELCHANGE = 1, CBN_DBLCLK = 2, CBN_SETFOCUS = 3,
               CBN_KILLFOCUS = 4, CBN_EDITCHANGE = 5, CBN_EDITUPDATE = 6, CBN_DROPDOWN = 7, CBN_CLOSEUP = 8,
               CBN_SELENDOK = 9, CBN_SELENDCANCEL = 10;

// ---- scroll bar ------------------------------------------------------------
constexpr DWORD SBS_HORZ = 0x0000, SBS_VERT = 0x0001;
constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;
constexpr WORD SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2,
               SB_PAGELEFT = 2, SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5,
               SB_TOP = 6, SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8;
constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8, SIF_TRACKPOS = 0x10,
               SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
constexpr UINT SBM_SETPOS = 0x00E0, SBM_GETPOS = 0x00E1, SBM_SETRANGE = 0x00E2, SBM_GETRANGE = 0x00E3,
               SBM_SETSCROLLINFO = 0x00E9, SBM_GETSCROLLINFO = 0x00EA;
struct SCROLLINFO {
  UINT cbSize;
  UINT fMask;
  int nMin;
  int nMax;
  UINT nPage;
  int nPos;
  int nTrackPos;
};
// A scroll bar control (SB_CTL) or a window's own bars (SB_HORZ, SB_VERT,
// kept with the window).  The position is kept within min..max - page + 1;
// the answer is the new position.
extern "C" int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw);
extern "C" BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info);
extern "C" BOOL ShowScrollBar(HWND window, int bar, BOOL show);

// ---- trackbar --------------------------------------------------------------
constexpr DWORD TBS_HORZ = 0x0000, TBS_VERT = 0x0002, TBS_AUTOTICKS = 0x0001;
constexpr UINT TBM_GETPOS = WM_USER, TBM_GETRANGEMIN = WM_USER + 1, TBM_GETRANGEMAX = WM_USER + 2,
               TBM_SETPOS = WM_USER + 5, TBM_SETRANGE = WM_USER + 6, TBM_SETRANGEMIN = WM_USER + 7,
               TBM_SETRANGEMAX = WM_USER + 8, TBM_SETTICFREQ = WM_USER + 20, TBM_SETPAGESIZE = WM_USER + 21,
               TBM_GETPAGESIZE = WM_USER + 22, TBM_SETLINESIZE = WM_USER + 23, TBM_GETLINESIZE = WM_USER + 24;
constexpr WORD TB_LINEUP = 0, TB_LINEDOWN = 1, TB_PAGEUP = 2, TB_PAGEDOWN = 3, TB_THUMBPOSITION = 4,
               TB_THUMBTRACK = 5, TB_TOP = 6, TB_BOTTOM = 7, TB_ENDTRACK = 8;

// ---- up-down ---------------------------------------------------------------
constexpr DWORD UDS_WRAP = 0x0001, UDS_SETBUDDYINT = 0x0002, UDS_ALIGNRIGHT = 0x0004, UDS_AUTOBUDDY = 0x0010,
                UDS_ARROWKEYS = 0x0020, UDS_HORZ = 0x0040, UDS_NOTHOUSANDS = 0x0080;
constexpr UINT UDM_SETRANGE = WM_USER + 101, UDM_GETRANGE = WM_USER + 102, UDM_SETPOS = WM_USER + 103,
               UDM_GETPOS = WM_USER + 104, UDM_SETBUDDY = WM_USER + 105, UDM_GETBUDDY = WM_USER + 106,
               UDM_SETRANGE32 = WM_USER + 111, UDM_GETRANGE32 = WM_USER + 112, UDM_SETPOS32 = WM_USER + 113,
               UDM_GETPOS32 = WM_USER + 114;
constexpr UINT UDN_DELTAPOS = static_cast<UINT>(-722);
struct NMUPDOWN {
  NMHDR hdr;
  int iPos;
  int iDelta;
};

// ---- tab -------------------------------------------------------------------
// TCM_GETITEMRECT: the tab's rectangle in the control (the selected one is
// drawn two pixels larger each way); TCM_ADJUSTRECT (FALSE): the display
// area within a window rectangle, (TRUE) the window rectangle round one.
constexpr UINT TCM_GETITEMCOUNT = 0x1304, TCM_DELETEALLITEMS = 0x1309, TCM_GETITEMRECT = 0x130A,
               TCM_GETCURSEL = 0x130B, TCM_SETCURSEL = 0x130C, TCM_ADJUSTRECT = 0x1328, TCM_GETITEMW = 0x133C,
               TCM_INSERTITEMW = 0x133E;
constexpr UINT TCIF_TEXT = 0x0001, TCIF_PARAM = 0x0008;
constexpr UINT TCN_SELCHANGE = static_cast<UINT>(-551), TCN_SELCHANGING = static_cast<UINT>(-552);
struct TCITEMW {
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};

// ---- tooltip ---------------------------------------------------------------
constexpr DWORD TTS_ALWAYSTIP = 0x01, TTS_NOPREFIX = 0x02;
constexpr UINT TTF_IDISHWND = 0x0001, TTF_CENTERTIP = 0x0002, TTF_SUBCLASS = 0x0010;
constexpr UINT TTM_SETMAXTIPWIDTH = WM_USER + 24, TTM_GETMAXTIPWIDTH = WM_USER + 25,
               TTM_GETTOOLCOUNT = WM_USER + 13, TTM_ADDTOOLW = WM_USER + 50, TTM_DELTOOLW = WM_USER + 51,
               TTM_NEWTOOLRECTW = WM_USER + 52, TTM_GETTOOLINFOW = WM_USER + 53,
               TTM_GETTEXTW = WM_USER + 56, TTM_UPDATETIPTEXTW = WM_USER + 57;
// The record in the 64-bit layout; its size is sizeof, which the caller puts
// in cbSize.
struct TOOLINFOW {
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;
  UINT_PTR uId;
  RECT rect;
  HINSTANCE hinst;
  LPWSTR lpszText;
  LPARAM lParam;
  void* lpReserved;
};

// ---- what a user does --------------------------------------------------------
// Each answers false when the control cannot take the action (dead, disabled,
// hidden, of another class, or the index is out of range), doing nothing.

// A left click in the middle of the window: focus for the controls that take
// it, then WM_LBUTTONDOWN and WM_LBUTTONUP (buttons toggle and send
// BN_CLICKED; a list box line is picked).
bool CTL_Click(HWND control);
// Typed characters go through WM_CHAR, one by one.
bool CTL_Type(HWND control, const std::u16string& text);
// A key press: WM_KEYDOWN then WM_KEYUP.
bool CTL_Key(HWND control, UINT key);
// A letter pressed with Alt while control has the focus: the dialog
// manager finds, after the focus and wrapping, the first shown control of
// the dialog (its pages and child dialogs included) whose text marks the
// letter with "&".  A label (a static without SS_NOPREFIX, or a group box)
// moves the focus to the next control after it that takes the focus; a
// button is clicked; another control takes the focus.  False when no text
// marks the letter.
bool CTL_AccessKey(HWND control, char16_t letter);
// A combo box dropped down, its shown line moved to index, then picked
// (Enter) or abandoned (Escape).
bool CTL_ComboPick(HWND combo, int index);
bool CTL_ComboEscape(HWND combo, int index);
// A list box line clicked.
bool CTL_ListPick(HWND list, int index);
// An up-down's arrow pressed steps times (negative: down).
bool CTL_Spin(HWND updown, int steps);
// A trackbar moved by a key (VK_LEFT, VK_RIGHT, VK_PRIOR, VK_NEXT, VK_HOME,
// VK_END); a scroll bar's arrow or page clicked (one of the SB_ codes).
bool CTL_Track(HWND trackbar, UINT key);
bool CTL_Scroll(HWND scrollBar, WORD code);
// A tab chosen: TCN_SELCHANGING (which the parent may refuse), then
// TCN_SELCHANGE.
bool CTL_SelectTab(HWND tab, int index);
// The text of the tip a tooltip shows (after the mouse moved over a
// subclassed tool), empty when none.
std::u16string CTL_TipShown(HWND tooltip);

// ---- tree view ----------------------------------------------------------------
// A tree of text items kept in the control: items are inserted under a
// parent, walked, read back, expanded and deleted with their children.  It
// paints the items that show (each root, and the children of an expanded
// item), indented by level, with a box of "+" or "-" before an item that
// has children (TVS_HASBUTTONS; at the roots too with TVS_LINESATROOT) and
// the caret item highlighted (greyed when the tree has no focus and
// TVS_SHOWSELALWAYS).  When more rows show than fit, a vertical scroll bar
// at the right tells where the first visible row stands (not with
// TVS_NOSCROLL); a row the bottom cuts shows its top.
constexpr char16_t WC_TREEVIEWW[] = u"SysTreeView32";
using HTREEITEM = uintptr_t;
constexpr HTREEITEM TVI_ROOT = static_cast<HTREEITEM>(-0x10000), TVI_FIRST = static_cast<HTREEITEM>(-0x0FFFF),
                    TVI_LAST = static_cast<HTREEITEM>(-0x0FFFE);
constexpr UINT TVM_DELETEITEM = 0x1101, TVM_EXPAND = 0x1102, TVM_GETCOUNT = 0x1105, TVM_GETNEXTITEM = 0x110A,
               TVM_SELECTITEM = 0x110B, TVM_INSERTITEMW = 0x1132, TVM_GETITEMW = 0x113E;
constexpr UINT TVGN_ROOT = 0, TVGN_NEXT = 1, TVGN_PARENT = 3, TVGN_CHILD = 4, TVGN_FIRSTVISIBLE = 5, TVGN_CARET = 9;
constexpr UINT TVE_COLLAPSE = 1, TVE_EXPAND = 2;
constexpr UINT TVIF_TEXT = 0x01, TVIF_PARAM = 0x04, TVIF_STATE = 0x08, TVIF_CHILDREN = 0x40;
constexpr UINT TVIS_EXPANDED = 0x20;
constexpr DWORD TVS_HASBUTTONS = 0x0001, TVS_HASLINES = 0x0002, TVS_LINESATROOT = 0x0004, TVS_SHOWSELALWAYS = 0x0020,
                TVS_NOSCROLL = 0x2000;
struct TVITEMW {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
};
struct TVINSERTSTRUCTW {
  HTREEITEM hParent;
  HTREEITEM hInsertAfter;
  TVITEMW item;
};
