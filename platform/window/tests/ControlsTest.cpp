// The standard controls: what they keep, what they answer and what their
// parent hears, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window/Controls.h"

namespace {

// What the parent heard: the message, the control's id (or bar) and code.
struct Heard {
  // Together with the three fields below this is one entry of the log. Entries compare field by
  // field, so an expected entry must give all four, in this order.
  UINT message;
  int id;
  // The meaning follows the message: a notification code for WM_COMMAND and WM_NOTIFY, a scroll
  // code for the scroll messages, the key for WM_VKEYTOITEM and the item's index for
  // WM_MEASUREITEM.
  int code;
  // The position of a scroll message, the caret line of WM_VKEYTOITEM or the step of UDN_DELTAPOS.
  // ParentProc leaves it 0 for the rest, so an expected entry must have 0 there too.
  int value;
  bool operator==(const Heard& o) const {
    return message == o.message && id == o.id && code == o.code && value == o.value;
  }
};

// Lets a failed comparison print its entries as plain numbers in field order.
std::ostream& operator<<(std::ostream& os, const Heard& h) {
  return os << "{" << h.message << "," << h.id << "," << h.code << "," << h.value << "}";
}

// ParentProc only appends. A test clears this before each step it wants to see alone, otherwise
// the entries of earlier steps stay in front.
std::vector<Heard> heard;
// The answer to WM_VKEYTOITEM; -1 leaves the key its usual effect in the list box.
LRESULT vkeyAnswer = -1;
// The answer to WM_NOTIFY. Nonzero refuses UDN_DELTAPOS and TCN_SELCHANGING, so a test that sets
// it puts 0 back before its next part.
LRESULT refuseNotify = 0;
// Differs from the 16 of an ordinary list line, so that a height of 20 shows the parent was asked.
UINT measuredHeight = 20;
// The selection the combo had when the parent heard each of its codes.
std::vector<LRESULT> comboSelection;

// Logs a message first and then gives the answer that the globals hold for it. Tests read the log
// right after a call without running a message loop, so the controls must send these messages and
// not post them.
LRESULT ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const auto control = static_cast<HWND>(lParam);
      heard.push_back({message, LOWORD(wParam), HIWORD(wParam), 0});
      char16_t name[16] = {0};
      GetClassNameW(control, name, 16);
      // Asks the combo while its notification is still being handled, so each combo WM_COMMAND
      // adds one entry and the entries line up with the codes in heard.
      if (std::u16string(name) == WC_COMBOBOX) comboSelection.push_back(SendMessageW(control, CB_GETCURSEL, 0, 0));
      return 0;
    }
    case WM_NOTIFY: {
      // A WM_NOTIFY structure begins with an NMHDR, so the header can be read first. The larger
      // NMUPDOWN may be read only once the code shows that it is one.
      const auto* h = reinterpret_cast<const NMHDR*>(lParam);
      int value = 0;
      if (h->code == UDN_DELTAPOS) value = reinterpret_cast<const NMUPDOWN*>(lParam)->iDelta;
      heard.push_back({message, static_cast<int>(h->idFrom), static_cast<int>(h->code), value});
      return refuseNotify;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
      // A scroll message carries no id, only the control's handle in lParam, so the id has to be
      // looked up from it.
      heard.push_back({message, GetDlgCtrlID(static_cast<HWND>(lParam)), LOWORD(wParam), HIWORD(wParam)});
      return 0;
    case WM_VKEYTOITEM:
      heard.push_back({message, GetDlgCtrlID(static_cast<HWND>(lParam)), LOWORD(wParam), HIWORD(wParam)});
      return vkeyAnswer;
    case WM_MEASUREITEM: {
      auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      heard.push_back({message, static_cast<int>(m->CtlID), static_cast<int>(m->itemID), 0});
      // The height goes back through the structure; the return value only says that the message
      // was handled.
      m->itemHeight = measuredHeight;
      return 1;
    }
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

// Gives each test a fresh visible parent whose procedure is ParentProc, with an empty log and
// default answers. Controls made through Make are its children and need no cleanup of their own.
class Controls : public ::testing::Test {
 protected:
  // The window class outlives the single test, so it is registered once for the suite.
  static void SetUpTestSuite() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = u"ControlParent";
    RegisterClassW(&wc);
  }
  void SetUp() override {
    // Counted before the dialog is made, so that TearDown's comparison covers the dialog as well
    // as its controls.
    windowsBefore = WND_WindowCount();
    dialog = CreateWindowExW(0, u"ControlParent", u"dialog", WS_VISIBLE, 0, 0, 400, 300, 0, 0, 0, nullptr);
    ASSERT_NE(dialog, 0u);
    // Cleared only after the dialog exists, so neither its creation nor an earlier test leaves
    // entries behind.
    heard.clear();
    comboSelection.clear();
    vkeyAnswer = -1;
    refuseNotify = 0;
  }
  void TearDown() override {
    // Destroying the parent must take its children and owned windows along, or the count below
    // does not return to its start.
    DestroyWindow(dialog);
    // The queue is shared by the tests, so messages still posted must not reach the next one.
    WND_ClearQueue();
    EXPECT_EQ(WND_WindowCount(), windowsBefore);
  }
  // Takes edges and passes a size on: the default rectangle becomes 100 wide and 80 high at 10,
  // 10. For a child window the menu argument carries the id, which is what the parent later hears.
  HWND Make(const char16_t* cls, int id, DWORD style, const char16_t* text = u"", RECT r = {10, 10, 110, 90}) {
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, dialog, static_cast<uintptr_t>(id), 0, nullptr);
  }
  // The entry ParentProc logs for a WM_COMMAND, whose value is 0.
  static Heard Command(int id, int code) { return {WM_COMMAND, id, code, 0}; }
  static std::u16string TextOf(HWND w) {
    // Room for 255 characters and the closing null; longer text would come back cut.
    char16_t buffer[256];
    GetWindowTextW(w, buffer, 256);
    return buffer;
  }
  size_t windowsBefore = 0;
  HWND dialog = 0;
};

TEST_F(Controls, ButtonsCheckOnClicksAndKeepQuietWhenSet) {
  const HWND push = Make(WC_BUTTON, 1, BS_PUSHBUTTON, u"OK");
  const HWND check = Make(WC_BUTTON, 2, BS_AUTOCHECKBOX);
  // Ids 3 to 5 form one radio group. WS_GROUP starts a group here and again at id 6, and creation
  // order decides which buttons belong to it.
  Make(WC_BUTTON, 3, BS_AUTORADIOBUTTON | WS_GROUP);
  Make(WC_BUTTON, 4, BS_AUTORADIOBUTTON);
  const HWND r3 = Make(WC_BUTTON, 5, BS_AUTORADIOBUTTON);
  const HWND other = Make(WC_BUTTON, 6, BS_AUTORADIOBUTTON | WS_GROUP);
  const HWND group = Make(WC_BUTTON, 7, BS_GROUPBOX);
  SendMessageW(other, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
  // Checks 4 and clears the others from 3 to 5, leaving the button with id 6 as it was.
  CheckRadioButton(dialog, 3, 5, 4);
  EXPECT_TRUE(heard.empty());  // setting states tells nobody
  EXPECT_EQ(IsDlgButtonChecked(dialog, 4), BST_CHECKED);

  EXPECT_TRUE(CTL_Click(push));
  EXPECT_EQ(GetFocus(), push);
  EXPECT_TRUE(CTL_Click(check));
  // The box was checked by message above, so the automatic toggle of one click leaves it
  // unchecked.
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
  EXPECT_TRUE(CTL_Click(r3));
  EXPECT_TRUE(CTL_Click(group));  // a group box is no button to press
  // The group box click answers true but neither moves the focus nor adds an entry, which is why
  // the list below ends with id 5.
  EXPECT_EQ(GetFocus(), r3);
  EXPECT_EQ(heard, (std::vector<Heard>{Command(1, BN_CLICKED), Command(2, BN_CLICKED), Command(5, BN_CLICKED)}));
  // The click cleared its own group only.
  EXPECT_EQ(IsDlgButtonChecked(dialog, 3), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 4), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 5), BST_CHECKED);
  // Id 6 opens its own group, so the move of the check from 4 to 5 does not reach it.
  EXPECT_EQ(IsDlgButtonChecked(dialog, 6), BST_CHECKED);
  // A disabled button cannot be clicked.
  EnableWindow(push, 0);
  heard.clear();
  // The refusal shows in both ways: a false result and no BN_CLICKED.
  EXPECT_FALSE(CTL_Click(push));
  EXPECT_TRUE(heard.empty());
}

TEST_F(Controls, EditNotifiesLimitsAndUndoes) {
  const HWND edit = Make(WC_EDIT, 10, ES_AUTOHSCROLL);
  SetFocus(edit);
  EXPECT_EQ(heard, (std::vector<Heard>{Command(10, EN_SETFOCUS)}));
  heard.clear();
  // The program's text tells the parent, as a user's change does.
  SetWindowTextW(edit, u"ab");
  EXPECT_EQ(heard, (std::vector<Heard>{Command(10, EN_UPDATE), Command(10, EN_CHANGE)}));
  heard.clear();
  // With "ab" in place a limit of 4 leaves room for two more characters.
  SendMessageW(edit, EM_LIMITTEXT, 4, 0);
  // An empty selection at 2 puts the caret behind "ab", so that the typing appends.
  SendMessageW(edit, EM_SETSEL, 2, 2);
  CTL_Type(edit, u"cde");
  EXPECT_EQ(TextOf(edit), u"abcd");
  // One update and change pair each for "c" and "d"; "e" would be the fifth character and brings
  // EN_MAXTEXT alone.
  EXPECT_EQ(heard, (std::vector<Heard>{Command(10, EN_UPDATE), Command(10, EN_CHANGE), Command(10, EN_UPDATE),
                                       Command(10, EN_CHANGE), Command(10, EN_MAXTEXT)}));
  // Replacing a selection fits where appending does not.
  SendMessageW(edit, EM_SETSEL, 0, -1);
  // From 0 to -1 selects everything, so the new length is 4 - 4 + 1 = 1, within the limit of 4.
  CTL_Type(edit, u"z");
  EXPECT_EQ(TextOf(edit), u"z");
  // One undo takes back the whole run of typing, a second gives it back.
  EXPECT_EQ(SendMessageW(edit, EM_CANUNDO, 0, 0), 1);
  SendMessageW(edit, EM_UNDO, 0, 0);
  EXPECT_EQ(TextOf(edit), u"abcd");
  // Undo exchanges the text with the saved one instead of dropping it, so "z" becomes "abcd" and
  // then "z" again.
  SendMessageW(edit, EM_UNDO, 0, 0);
  EXPECT_EQ(TextOf(edit), u"z");
  SendMessageW(edit, EM_EMPTYUNDOBUFFER, 0, 0);
  // With the buffer emptied there is nothing to exchange, and EM_UNDO answers 0.
  EXPECT_EQ(SendMessageW(edit, EM_UNDO, 0, 0), 0);
  // The program's own text ignores the limit.
  SetWindowTextW(edit, u"longer than four");
  // All 16 characters are kept although the limit is still 4.
  EXPECT_EQ(GetWindowTextLengthW(edit), 16);
  // Moves the caret behind the last character, so that the backspace has the final "r" to remove.
  // Deleting works even while the text is over the limit.
  CTL_Key(edit, VK_END);
  CTL_Type(edit, u"\b");
  EXPECT_EQ(TextOf(edit), u"longer than fou");
  // The keys that make a character edit as that character does.
  CTL_Key(edit, VK_BACK);
  EXPECT_EQ(TextOf(edit), u"longer than fo");
  // The 14 characters left are still over the limit of 4, so the space would be refused unless the
  // limit is raised first.
  SendMessageW(edit, EM_LIMITTEXT, 64, 0);
  CTL_Key(edit, VK_SPACE);
  EXPECT_EQ(TextOf(edit), u"longer than fo ");
  // Removes the space again and adds "u", which gives the "longer than fou" that the read-only
  // check expects to find unchanged.
  CTL_Key(edit, VK_BACK);
  CTL_Type(edit, u"u");

  SendMessageW(edit, EM_SETREADONLY, 1, 0);
  heard.clear();
  CTL_Type(edit, u"x");
  EXPECT_EQ(TextOf(edit), u"longer than fou");
  // A read-only edit drops the character silently, without even EN_MAXTEXT.
  EXPECT_TRUE(heard.empty());
  SendMessageW(edit, EM_SETREADONLY, 0, 0);
  SendMessageW(edit, EM_SETPASSWORDCHAR, u'*', 0);
  // Setting the character also turns on the style bit, so code that looks only at the style sees a
  // password field.
  EXPECT_NE(GetWindowLongW(edit, GWL_STYLE) & ES_PASSWORD, 0);
  EXPECT_EQ(SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0), u'*');
  // The left margin is the low word and the right one the high word, and EM_GETMARGINS answers in
  // the same packing.
  SendMessageW(edit, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(3, 5));
  EXPECT_EQ(SendMessageW(edit, EM_GETMARGINS, 0, 0), MAKELPARAM(3, 5));
  // Started at 9, a value the selection does not have, so that an output left unwritten is
  // noticed.
  DWORD a = 9, b = 9;
  SendMessageW(edit, EM_SETSEL, 2, 5);
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(a, 2u);
  EXPECT_EQ(b, 5u);

  // A focus move: the edit's kill before the next control's set.
  const HWND second = Make(WC_EDIT, 11, 0);
  // Drops whatever creating the second edit reported; only the focus move counts.
  heard.clear();
  SetFocus(second);
  EXPECT_EQ(heard, (std::vector<Heard>{Command(10, EN_KILLFOCUS), Command(11, EN_SETFOCUS)}));
  const HWND digits = Make(WC_EDIT, 12, ES_NUMBER);
  // ES_NUMBER lets "1" and "2" in and drops the "a" between them.
  CTL_Type(digits, u"1a2");
  EXPECT_EQ(TextOf(digits), u"12");
}

// One way of opening and closing the drop-down list. Each case starts with three lines and "beta",
// index 1, selected.
struct ComboCase {
  const char* name;
  // True closes the list by picking moveTo, false by escaping after the highlight went to moveTo.
  bool pick;
  int moveTo;
  // The notification codes in the order expected. The second one must be the end's code, as the
  // test looks up the selection at that place.
  std::vector<int> codes;
  LRESULT selectionAfter;
  std::u16string textAfter;
};

TEST_F(Controls, ComboPickAndEscapeOrders) {
  // Picking the line already selected still reports CBN_SELCHANGE. An escape reports it only if
  // the highlight had moved, from 1 to 2 here, although the selection goes back to 1.
  const ComboCase cases[] = {
      {"pick", true, 2, {CBN_DROPDOWN, CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE}, 2, u"gamma"},
      {"pick the same", true, 1, {CBN_DROPDOWN, CBN_SELENDOK, CBN_CLOSEUP, CBN_SELCHANGE}, 1, u"beta"},
      {"escape after moving", false, 2, {CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP, CBN_SELCHANGE}, 1, u"beta"},
      {"escape in place", false, 1, {CBN_DROPDOWN, CBN_SELENDCANCEL, CBN_CLOSEUP}, 1, u"beta"},
  };
  for (const auto& c : cases) {
    const HWND combo = Make(WC_COMBOBOX, 20, CBS_DROPDOWNLIST);
    for (const char16_t* s : {u"alpha", u"beta", u"gamma"}) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    // The focus is given before the logs are cleared, so that its notification does not count
    // among the case's codes.
    SetFocus(combo);
    heard.clear();
    comboSelection.clear();
    ASSERT_TRUE(c.pick ? CTL_ComboPick(combo, c.moveTo) : CTL_ComboEscape(combo, c.moveTo)) << c.name;
    std::vector<int> codes;
    for (const auto& h : heard) codes.push_back(h.code);
    EXPECT_EQ(codes, c.codes) << c.name;
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), c.selectionAfter) << c.name;
    EXPECT_EQ(TextOf(combo), c.textAfter) << c.name;
    // The end's notification already sees the selection it ends with.
    ASSERT_GE(comboSelection.size(), 2u);
    // Entry 0 belongs to CBN_DROPDOWN and entry 1 to CBN_SELENDOK or CBN_SELENDCANCEL. For "pick"
    // it must already be 2, and for "escape after moving" already 1 again.
    EXPECT_EQ(comboSelection[1], c.selectionAfter) << c.name;
    EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), 0);
    // Each case makes its combo anew with id 20, so the old one has to go first.
    DestroyWindow(combo);
  }
}

TEST_F(Controls, ComboListsKeepTheirLines) {
  const HWND combo = Make(WC_COMBOBOX, 21, CBS_DROPDOWN | CBS_SORT);
  for (const char16_t* s : {u"pear", u"Apple", u"fig"}) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  char16_t text[16];
  SendMessageW(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
  // The sort style puts the three lines in the order Apple, fig, pear.
  EXPECT_EQ(std::u16string(text), u"Apple");
  // An insert goes to the index it names. The list is now Apple, date, fig, pear, and index 9 lies
  // past its end.
  EXPECT_EQ(SendMessageW(combo, CB_INSERTSTRING, 1, reinterpret_cast<LPARAM>(u"date")), 1);
  EXPECT_EQ(SendMessageW(combo, CB_INSERTSTRING, 9, reinterpret_cast<LPARAM>(u"x")), CB_ERR);
  EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 7, reinterpret_cast<LPARAM>(text)), CB_ERR);
  EXPECT_EQ(SendMessageW(combo, CB_SETITEMDATA, 2, 0x55AA), CB_OKAY);
  EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 2, 0), 0x55AA);
  // Matches a beginning without regard to case: "PE" finds "pear" at index 3, and -1 searches from
  // the top.
  EXPECT_EQ(SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"PE")), 3);
  EXPECT_EQ(TextOf(combo), u"pear");
  EXPECT_EQ(SendMessageW(combo, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"kiwi")), CB_ERR);
  // A search that finds nothing leaves the selection where it was.
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 99, 0), CB_ERR);
  // An index out of range answers CB_ERR and also clears the selection, unlike the failed search
  // above.
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), -1);
  EXPECT_EQ(SendMessageW(combo, CB_SETMINVISIBLE, 5, 0), 1);
  EXPECT_EQ(SendMessageW(combo, CB_SETMINVISIBLE, 0, 0), 0);
  // Low word 0 and high word -1 select the whole text of the edit part.
  EXPECT_EQ(SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(0, -1)), 1);
  // Up to here only the program changed the combo, and none of that is told to the parent.
  EXPECT_TRUE(heard.empty());
  // Typing in the edit part, up to its limit.
  SendMessageW(combo, CB_LIMITTEXT, 3, 0);
  CTL_Type(combo, u"abcd");
  EXPECT_EQ(TextOf(combo), u"abc");
  std::vector<int> codes;
  for (const auto& h : heard) codes.push_back(h.code);
  // Three characters fit and give three pairs. The fourth is dropped without a code, where a plain
  // edit would send EN_MAXTEXT.
  EXPECT_EQ(codes, (std::vector<int>{CBN_EDITUPDATE, CBN_EDITCHANGE, CBN_EDITUPDATE, CBN_EDITCHANGE,
                                     CBN_EDITUPDATE, CBN_EDITCHANGE}));
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
  const HWND list = Make(WC_COMBOBOX, 22, CBS_DROPDOWNLIST);
  // A drop-down list has no edit part, so messages meant for one answer CB_ERR.
  EXPECT_EQ(SendMessageW(list, CB_LIMITTEXT, 3, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(list, CB_SETEDITSEL, 0, 0), CB_ERR);
}

TEST_F(Controls, ListBoxLinesKeysAndOwnerDrawing) {
  const HWND list = Make(WC_LISTBOX, 30, LBS_NOTIFY | LBS_WANTKEYBOARDINPUT | LBS_USETABSTOPS, u"",
                         RECT{0, 0, 100, 64});  // four lines of 16 shown
  for (int i = 0; i < 10; ++i) {
    const std::u16string s = u"line " + std::u16string(1, static_cast<char16_t>(u'0' + i));
    EXPECT_EQ(SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str())), i);
  }
  EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 2, 0), 2);
  EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 10, 0), LB_ERR);
  // The refused index 10 leaves the selection at 2, while the combo clears its own in the same
  // case.
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
  // LB_SELECTSTRING: the first line after the start that begins with the text.
  EXPECT_EQ(SendMessageW(list, LB_SELECTSTRING, 4, reinterpret_cast<LPARAM>(u"LINE 6")), 6);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 6);
  EXPECT_EQ(SendMessageW(list, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"none")), LB_ERR);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 6);
  EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 2, 0), 2);
  // With ten lines and four shown, 6 is the highest top line that still fills the box, so 5 is
  // taken as it is.
  EXPECT_EQ(SendMessageW(list, LB_SETTOPINDEX, 5, 0), LB_OKAY);
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 5);
  EXPECT_EQ(SendMessageW(list, LB_SETTOPINDEX, 10, 0), LB_ERR);
  const int stops[] = {20, 40};
  EXPECT_EQ(SendMessageW(list, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops)), 1);
  EXPECT_EQ(SendMessageW(list, LB_GETTEXTLEN, 3, 0), 6);
  EXPECT_EQ(SendMessageW(list, LB_GETTEXTLEN, 11, 0), LB_ERR);
  EXPECT_TRUE(heard.empty());

  // WM_VKEYTOITEM: the parent's answer decides what the key does.
  struct KeyCase {
    // -1 gives the key its usual effect, -2 means that the parent has dealt with it, and 0 or more
    // names a line.
    LRESULT answer;
    UINT key;
    LRESULT selection;
    // Whether LBN_SELCHANGE follows the key message, which is the case when the selection really
    // changes.
    bool notified;
  };
  const KeyCase keys[] = {{-1, VK_DOWN, 3, true}, {-2, VK_DOWN, 3, false}, {7, VK_DOWN, 7, true},
                          {7, VK_DOWN, 8, true},  {-1, VK_END, 9, true},   {-1, VK_END, 9, false},
                          {42, VK_UP, 9, false}};
  for (const auto& k : keys) {
    heard.clear();
    vkeyAnswer = k.answer;
    // Read before the key is sent, since WM_VKEYTOITEM reports the line the caret is on before the
    // move.
    const LRESULT caret = SendMessageW(list, LB_GETCURSEL, 0, 0);
    CTL_Key(list, k.key);
    // Stops the test here if nothing was heard, as the next check reads heard[0].
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0], (Heard{WM_VKEYTOITEM, 30, static_cast<int>(k.key), static_cast<int>(caret)}));
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), k.selection) << k.answer << " " << k.key;
    EXPECT_EQ(heard.size() == 2 && heard[1] == Command(30, LBN_SELCHANGE), k.notified) << k.answer << " " << k.key;
  }
  // The shown lines follow the selection.
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 6);
  heard.clear();
  EXPECT_TRUE(CTL_ListPick(list, 0));
  // The list did not have the focus, so picking gives it the focus first and then reports the
  // selection.
  EXPECT_EQ(heard, (std::vector<Heard>{Command(30, LBN_SETFOCUS), Command(30, LBN_SELCHANGE)}));
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 0);
  // A double click picks the line under it and tells the parent.
  EXPECT_TRUE(CTL_ListPick(list, 2));
  heard.clear();
  SendMessageW(list, WM_LBUTTONDBLCLK, 1, MAKELPARAM(2, 1));
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(heard, (std::vector<Heard>{Command(30, LBN_SELCHANGE), Command(30, LBN_DBLCLK)}));
  EXPECT_FALSE(CTL_ListPick(list, 10));
  // Answers how many lines remain. The deleted line was the selected one, so no selection is left.
  EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 0, 0), 9);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), -1);

  // Owner-drawn lines without strings hold item data and ask the parent
  // for their height.
  heard.clear();
  const HWND drawn = Make(WC_LISTBOX, 31, LBS_OWNERDRAWVARIABLE);
  // Only its address matters: it stands in the list as item data, and the list must not read it as
  // a string.
  int record = 0;
  EXPECT_EQ(SendMessageW(drawn, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(&record)), 0);
  EXPECT_EQ(heard, (std::vector<Heard>{{WM_MEASUREITEM, 31, 0, 0}}));
  EXPECT_EQ(SendMessageW(drawn, LB_GETITEMDATA, 0, 0), reinterpret_cast<LRESULT>(&record));
  EXPECT_EQ(SendMessageW(drawn, LB_GETITEMHEIGHT, 0, 0), 20);
  uintptr_t copied = 0;
  // Without strings LB_GETTEXT copies the item data itself, so the buffer must hold a uintptr_t
  // and the answer is that size.
  EXPECT_EQ(SendMessageW(drawn, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(&copied)), static_cast<LRESULT>(sizeof(uintptr_t)));
  EXPECT_EQ(copied, reinterpret_cast<uintptr_t>(&record));
}

TEST_F(Controls, ListBoxRefusesLinesPastItsRoom) {
  const HWND list = Make(WC_LISTBOX, 32, LBS_NOTIFY);
  // Fills the list to its last free line. None of these adds may notify the parent, since the log
  // below holds a single entry.
  for (size_t i = 0; i < kListMaxLines; ++i) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x"));
  // The line too many is reported twice, by the answer LB_ERRSPACE and by LBN_ERRSPACE to the
  // parent, and the count stays put.
  EXPECT_EQ(SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"x")), LB_ERRSPACE);
  EXPECT_EQ(heard, (std::vector<Heard>{Command(32, LBN_ERRSPACE)}));
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), static_cast<LRESULT>(kListMaxLines));
}

TEST_F(Controls, UpDownStopsAtItsBoundsAndWraps) {
  // Must be made before the up-down control, because UDS_AUTOBUDDY takes the window that precedes
  // it.
  const HWND buddy = Make(WC_EDIT, 40, ES_NUMBER);
  const HWND spin = Make(UPDOWN_CLASSW, 41, UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_NOTHOUSANDS);
  EXPECT_EQ(SendMessageW(spin, UDM_GETBUDDY, 0, 0), static_cast<LRESULT>(buddy));
  SendMessageW(spin, UDM_SETRANGE, 0, MAKELPARAM(3, 1));  // max 3, min 1
  SendMessageW(spin, UDM_SETPOS, 0, MAKELPARAM(2, 0));
  EXPECT_EQ(TextOf(buddy), u"2");
  heard.clear();
  EXPECT_TRUE(CTL_Spin(spin, 2));  // 3, then the bound
  // The parent is asked first, then the buddy's text changes, and then the new position is sent.
  // The second step would pass 3, so it brings no second UDN_DELTAPOS.
  EXPECT_EQ(heard, (std::vector<Heard>{{WM_NOTIFY, 41, static_cast<int>(UDN_DELTAPOS), 1},
                                       Command(40, EN_UPDATE),
                                       Command(40, EN_CHANGE),
                                       {WM_VSCROLL, 41, SB_THUMBPOSITION, 3},
                                       {WM_VSCROLL, 41, SB_ENDSCROLL, 0}}));
  EXPECT_EQ(TextOf(buddy), u"3");
  // The user's typing is what the next press starts from.
  SetWindowTextW(buddy, u"1");
  // Also drops the EN_UPDATE and EN_CHANGE that setting the buddy's text has just caused.
  heard.clear();
  EXPECT_TRUE(CTL_Spin(spin, -1));
  // The step starts from the buddy's 1, already the lowest value, so the parent is not asked and
  // hears only the end.
  EXPECT_EQ(heard, (std::vector<Heard>{{WM_VSCROLL, 41, SB_ENDSCROLL, 0}}));
  // The low word is the position and the high word an error flag, 0 when the buddy's text is a
  // number within the range.
  EXPECT_EQ(SendMessageW(spin, UDM_GETPOS, 0, 0), MAKELPARAM(1, 0));
  SetWindowTextW(buddy, u"9");
  EXPECT_EQ(HIWORD(static_cast<uintptr_t>(SendMessageW(spin, UDM_GETPOS, 0, 0))), 1);  // not within the range
  // A refused change moves nothing.
  SetWindowTextW(buddy, u"2");
  // ParentProc now answers UDN_DELTAPOS with 1, so the step from 2 to 3 does not happen.
  refuseNotify = 1;
  CTL_Spin(spin, 1);
  EXPECT_EQ(TextOf(buddy), u"2");
  refuseNotify = 0;

  // UDS_HORZ makes the control report with WM_HSCROLL. No buddy is involved, so the position comes
  // from the control itself.
  const HWND wrap = Make(UPDOWN_CLASSW, 42, UDS_WRAP | UDS_HORZ);
  SendMessageW(wrap, UDM_SETRANGE32, 0, 2);
  SendMessageW(wrap, UDM_SETPOS32, 0, 2);
  heard.clear();
  // One step past the upper bound 2 wraps to the lower bound 0.
  CTL_Spin(wrap, 1);
  EXPECT_EQ(SendMessageW(wrap, UDM_GETPOS32, 0, 0), 0);
  // UDN_DELTAPOS, the new position and the end; without a buddy no edit notifications come between
  // them.
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[1], (Heard{WM_HSCROLL, 42, SB_THUMBPOSITION, 0}));
  // The thousands are grouped unless the style says otherwise.
  const HWND big = Make(WC_EDIT, 43, 0);
  const HWND grouped = Make(UPDOWN_CLASSW, 44, UDS_SETBUDDYINT);
  // The style has no UDS_AUTOBUDDY, so the buddy is named by message, and before the position so
  // that the text gets written.
  SendMessageW(grouped, UDM_SETBUDDY, big, 0);
  SendMessageW(grouped, UDM_SETRANGE32, 0, 5000);
  SendMessageW(grouped, UDM_SETPOS32, 0, 1234);
  EXPECT_EQ(TextOf(big), u"1,234");
  // Reading the position back understands the grouped text: "1,234" gives 1234 with no error flag.
  EXPECT_EQ(SendMessageW(grouped, UDM_GETPOS, 0, 0), MAKELPARAM(1234, 0));
}

TEST_F(Controls, TrackbarAndScrollBarCodes) {
  const HWND track = Make(TRACKBAR_CLASSW, 50, 0);
  // The low word is the least and the high word the greatest position; for the up-down's
  // UDM_SETRANGE it is the other way round.
  SendMessageW(track, TBM_SETRANGE, 1, MAKELPARAM(0, 10));
  SendMessageW(track, TBM_SETPAGESIZE, 0, 4);
  SendMessageW(track, TBM_SETTICFREQ, 2, 0);
  SendMessageW(track, TBM_SETPOS, 1, 9);
  EXPECT_TRUE(heard.empty());
  struct TrackCase {
    UINT key;
    int code;
    LRESULT pos;
  };
  // Each move starts where the last one ended, from 9: 10, 10, 6, 5, 0, 4, 10. The second VK_RIGHT
  // is stopped at 10 yet still sends its code.
  const TrackCase moves[] = {{VK_RIGHT, TB_LINEDOWN, 10}, {VK_RIGHT, TB_LINEDOWN, 10}, {VK_PRIOR, TB_PAGEUP, 6},
                             {VK_LEFT, TB_LINEUP, 5},     {VK_HOME, TB_TOP, 0},        {VK_NEXT, TB_PAGEDOWN, 4},
                             {VK_END, TB_BOTTOM, 10}};
  for (const auto& m : moves) {
    heard.clear();
    CTL_Track(track, m.key);
    // A key sends its code and then TB_ENDTRACK, both with position 0, so the position has to be
    // asked for with TBM_GETPOS.
    EXPECT_EQ(heard, (std::vector<Heard>{{WM_HSCROLL, 50, m.code, 0}, {WM_HSCROLL, 50, TB_ENDTRACK, 0}})) << m.key;
    EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), m.pos) << m.key;
  }
  SendMessageW(track, TBM_SETPOS, 1, 99);
  // 99 is brought back to the upper bound and not refused.
  EXPECT_EQ(SendMessageW(track, TBM_GETPOS, 0, 0), 10);

  const HWND bar = Make(WC_SCROLLBAR, 51, SBS_VERT);
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 100, 10, 95, 0};
  // A page of 10 on a range up to 100 can start at 100 - 10 + 1 = 91 at most, so 95 becomes 91.
  EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &si, 1), 91);  // the page's last position
  // Zeroed apart from size and mask, so the values checked below must come from the call.
  SCROLLINFO got{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_EQ(GetScrollInfo(bar, SB_CTL, &got), 1);
  EXPECT_EQ(got.nMax, 100);
  EXPECT_EQ(got.nPage, 10u);
  EXPECT_EQ(got.nPos, 91);
  SCROLLINFO wrongSize = si;
  // A size other than the structure's own 28 bytes is refused with 0.
  wrongSize.cbSize = 28 + 4;
  EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &wrongSize, 0), 0);
  for (WORD code : {SB_LINEUP, SB_PAGEDOWN, SB_TOP, SB_BOTTOM, SB_THUMBPOSITION}) {
    heard.clear();
    EXPECT_TRUE(CTL_Scroll(bar, code));
    // Only SB_THUMBPOSITION carries the position. It is still 91 because ParentProc merely logs
    // the codes and does not move the bar.
    const int value = code == SB_THUMBPOSITION ? 91 : 0;
    EXPECT_EQ(heard, (std::vector<Heard>{{WM_VSCROLL, 51, code, value}, {WM_VSCROLL, 51, SB_ENDSCROLL, 0}})) << code;
  }
  EXPECT_FALSE(CTL_Scroll(track, SB_LINEUP));
  // A window's own bar: shown while there is something to scroll.
  SCROLLINFO own{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 9, 10, 3, 0};
  // A page of 10 covers the whole range 0 to 9, so the last position is 9 - 10 + 1 = 0 and the 3
  // asked for becomes 0.
  EXPECT_EQ(SetScrollInfo(dialog, SB_VERT, &own, 0), 0);
  EXPECT_EQ(ShowScrollBar(dialog, SB_BOTH, 1), 1);
  EXPECT_EQ(SetScrollInfo(dialog, 7, &own, 0), 0);
}

TEST_F(Controls, TabsAndTooltips) {
  const HWND tab = Make(WC_TABCONTROLW, 60, 0);
  for (const char16_t* s : {u"General", u"Paper"}) {
    TCITEMW item{TCIF_TEXT, 0, 0, const_cast<LPWSTR>(s), 0, -1, 0};
    // An index past the end appends, so 99 puts both tabs in the order given.
    SendMessageW(tab, TCM_INSERTITEMW, 99, reinterpret_cast<LPARAM>(&item));
  }
  EXPECT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 2);
  // The first tab inserted becomes the selected one without being asked to.
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 0);
  EXPECT_TRUE(CTL_SelectTab(tab, 1));
  EXPECT_EQ(heard, (std::vector<Heard>{{WM_NOTIFY, 60, static_cast<int>(TCN_SELCHANGING), 0},
                                       {WM_NOTIFY, 60, static_cast<int>(TCN_SELCHANGE), 0}}));
  // Refuses TCN_SELCHANGING, the question before the change, so TCN_SELCHANGE never follows and
  // one entry is heard.
  refuseNotify = 1;
  heard.clear();
  CTL_SelectTab(tab, 0);
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 1);  // the page would not let go
  EXPECT_EQ(heard.size(), 1u);
  refuseNotify = 0;
  // Answers the selection it replaces, 1.
  EXPECT_EQ(SendMessageW(tab, TCM_SETCURSEL, 0, 0), 1);
  EXPECT_FALSE(CTL_SelectTab(tab, 2));

  const HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, dialog, 0, 0, nullptr);
  const HWND target = Make(WC_BUTTON, 61, BS_PUSHBUTTON | WS_DISABLED);
  // Taken before the tool is added, as the tooltip puts its own procedure in place of this one.
  const WNDPROC buttonProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(target, GWLP_WNDPROC));
  char16_t text[] = u"Prints both sides";
  TOOLINFOW ti{};
  ti.cbSize = sizeof(TOOLINFOW);
  // TTF_IDISHWND makes uId a window handle, and TTF_SUBCLASS has the tooltip watch that window's
  // messages by itself.
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = dialog;
  ti.uId = target;
  ti.lpszText = text;
  TOOLINFOW bad = ti;
  bad.cbSize = 44;  // another layout's size
  EXPECT_EQ(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&bad)), 0);
  EXPECT_EQ(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)), 1);
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
  EXPECT_NE(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(target, GWLP_WNDPROC)), buttonProc);
  // TTS_ALWAYSTIP shows the tip over a disabled window too.
  SendMessageW(target, WM_MOUSEMOVE, 0, 0);
  // The move was sent to the button alone; the tip learns of it through the replaced procedure.
  EXPECT_EQ(CTL_TipShown(tip), u"Prints both sides");
  char16_t changed[] = u"Prints one side";
  ti.lpszText = changed;
  SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(CTL_TipShown(tip), u"Prints one side");
  // Answers the width before: -1 while none was set, then 300.
  EXPECT_EQ(SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 300), -1);
  EXPECT_EQ(SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, 200), 300);
  ti.rect = RECT{1, 2, 3, 4};
  SendMessageW(tip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
  // Keeps hwnd and uId, which name the tool to look up. Only the rectangle is blanked, so the 4
  // read below must come from the tooltip.
  TOOLINFOW read = ti;
  read.rect = RECT{};
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&read)), 1);
  EXPECT_EQ(read.rect.bottom, 4);
  // Taking the tool away gives the window its own procedure back.
  SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(target, GWLP_WNDPROC)), buttonProc);
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 0);
}

TEST_F(Controls, StaticsHoldPicturesAndFonts) {
  const HWND picture = Make(WC_STATIC, 70, SS_ICON | SS_NOTIFY);
  EXPECT_EQ(SendMessageW(picture, STM_SETICON, 0x1234, 0), 0);
  // STM_SETICON and STM_SETIMAGE with IMAGE_ICON share one place, so the first icon comes back
  // here.
  EXPECT_EQ(SendMessageW(picture, STM_SETIMAGE, IMAGE_ICON, 0x5678), 0x1234);
  // Bitmaps have a place of their own: the answer is 0, and the icon 0x5678 is still there
  // afterwards.
  EXPECT_EQ(SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, 0x9ABC), 0);
  EXPECT_EQ(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0), 0x9ABC);
  EXPECT_EQ(SendMessageW(picture, STM_GETICON, 0, 0), 0x5678);
  // Image type 7 is not known to the control, so it answers 0.
  EXPECT_EQ(SendMessageW(picture, STM_SETIMAGE, 7, 1), 0);
  // SS_NOTIFY makes the click reach the parent, but a static does not take the focus.
  EXPECT_TRUE(CTL_Click(picture));
  EXPECT_EQ(heard, (std::vector<Heard>{Command(70, STN_CLICKED)}));
  EXPECT_NE(GetFocus(), picture);
  // The control only stores the handle and hands it back, so a made-up number serves.
  SendMessageW(picture, WM_SETFONT, 0x4242, 0);
  EXPECT_EQ(SendMessageW(picture, WM_GETFONT, 0, 0), 0x4242);
  // A control's record goes with it, and its messages answer nothing after.
  DestroyWindow(picture);
  EXPECT_EQ(SendMessageW(picture, STM_GETICON, 0, 0), 0);
}

// A parent that destroys a control while the control notifies it: the
// control finds itself gone and stops.
LRESULT DestroyingParent(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // At CBN_SELENDOK the list is still open, with CBN_CLOSEUP and CBN_SELCHANGE to come, so the
  // combo dies in the middle of its sequence.
  if (message == WM_COMMAND && HIWORD(wParam) == CBN_SELENDOK) DestroyWindow(static_cast<HWND>(lParam));
  return ParentProc(window, message, wParam, lParam);
}

TEST_F(Controls, AControlDestroyedByItsParentStops) {
  const HWND combo = Make(WC_COMBOBOX, 80, CBS_DROPDOWNLIST);
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
  // Swapped on this dialog only, which TearDown destroys, so the other tests keep ParentProc.
  SetWindowLongPtrW(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DestroyingParent));
  // The pick still counts as done although the combo is gone when it returns.
  EXPECT_TRUE(CTL_ComboPick(combo, 0));
  EXPECT_EQ(IsWindow(combo), 0);
}

}  // namespace

namespace {

// Gives the item's first three characters, with "+" behind them if it is expanded, or "?" when the
// tree does not know the handle.
std::u16string TreeText(HWND tree, HTREEITEM item) {
  char16_t text[16] = {};
  TVITEMW get{};
  get.mask = TVIF_TEXT | TVIF_STATE;
  get.hItem = item;
  get.pszText = text;
  get.cchTextMax = 4;  // cut to three characters
  if (SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&get)) == 0) return u"?";
  return std::u16string(text) + ((get.state & TVIS_EXPANDED) != 0 ? u"+" : u"");
}

TEST_F(Controls, TreeItemsAreInsertedWalkedExpandedAndDeletedWithTheirChildren) {
  const HWND tree = Make(WC_TREEVIEWW, 40, 0);
  ASSERT_NE(tree, 0u);
  // Returns the new item's handle, or 0 if the tree refuses.
  auto insert = [&](HTREEITEM parent, HTREEITEM after, const char16_t* text) {
    TVINSERTSTRUCTW in{};
    in.hParent = parent;
    in.hInsertAfter = after;
    in.item.mask = TVIF_TEXT;
    in.item.pszText = const_cast<LPWSTR>(text);
    return static_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in)));
  };
  const HTREEITEM a = insert(TVI_ROOT, TVI_LAST, u"Alpha");
  const HTREEITEM c = insert(TVI_ROOT, TVI_LAST, u"Gamma");
  // Inserted after Alpha, so the top level reads Alpha, Beta, Gamma although Gamma was added
  // earlier.
  const HTREEITEM b = insert(TVI_ROOT, a, u"Beta");
  const HTREEITEM a1 = insert(a, TVI_LAST, u"One");
  // TVI_FIRST puts Zero in front of One, so Alpha's first child is not the one added first.
  insert(a, TVI_FIRST, u"Zero");
  EXPECT_EQ(insert(999, TVI_LAST, u"x"), 0u) << "no such parent";
  // Three at the top and two under Alpha; the refused insert is not counted.
  EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 5);
  EXPECT_EQ(static_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)), a);
  EXPECT_EQ(static_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, a)), b);
  EXPECT_EQ(static_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, b)), c);
  EXPECT_EQ(static_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, c)), 0u);
  const HTREEITEM first = static_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, a));
  EXPECT_EQ(TreeText(tree, first), u"Zer");
  EXPECT_EQ(static_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, first)), a1);
  EXPECT_EQ(static_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_PARENT, a1)), a);
  EXPECT_EQ(SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, a), 1);
  EXPECT_EQ(TreeText(tree, a), u"Alp+");
  // Takes One and Zero along with Alpha, so 5 - 3 = 2 items are left and the handle a1 is no
  // longer known.
  EXPECT_EQ(SendMessageW(tree, TVM_DELETEITEM, 0, a), 1);
  EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 2) << "with its children";
  EXPECT_EQ(TreeText(tree, a1), u"?");
  // Deleting the root empties the whole tree.
  EXPECT_EQ(SendMessageW(tree, TVM_DELETEITEM, 0, static_cast<LPARAM>(TVI_ROOT)), 1);
  EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 0);
  DestroyWindow(tree);
}

}  // namespace
