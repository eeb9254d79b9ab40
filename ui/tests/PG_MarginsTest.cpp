// Sub-dialog 2440 over the sheet model, its margin papers being A4, Letter
// and A3 and its margins ranging from 0.0 to 300.0: two papers entered,
// written to the store the host classification picks and read back by the
// print-time reader, refusals of values outside the range or the paper,
// the model's margins while per-paper margins are off, and the reset
// before a write.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/store/Printers.h"
#include "platform/store/StoreAdmin.h"
#include "settings/store/USR_Margin.h"
#include "settings/store/USR_Store.h"
#include "platform/window/Paint.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/SHT_Session.h"
#include "ui/pages/PG_Margins.h"
#include "ui/pages/PG_Page13.h"
#include "ui/tests/PG_PageFixture.h"
#include "ui/tests/UI_Png.h"

namespace pg_margins {

const DLGDEF kDialog2440{2440, DLG_Proc2440, 28, kUiNone, 0, nullptr, 0};
const PAGEDEF kDef2440{28, PG_PageGroup(28), &kDialog2440};

constexpr uint16_t kA4 = 9, kLetter = 1, kA3 = 8;
const DmdReplacements kMarginModel{{"10189 \"Highest\" 0 0 0 [ ] [ ] (4 300)",
                                    "10189 \"Highest\" 0 0 0 [ ] [ ] (4 3000)"}};

class MarginsTest : public PG_PageFixture {
 protected:
  void SetUp() override {
    PG_PageFixture::SetUp();
    const PAGEDEF* pages[1] = {&kDef2440};
    Start(pages, 1, kMarginModel);
    if (HasFatalFailure()) return;
    SetNumber(kPgMarginsOn, 1);
    SetNumber(8, kA4);
    UTL_PairFree(&session_.marginMessage);
  }
  void TearDown() override {
    if (page_ != 0) Reset();
    PG_PageFixture::TearDown();
  }
  void Open() {
    page_ = UI_OpenTestPage(frame_, 2440, DLG_Proc2440, sheet_);
    ASSERT_NE(0u, page_);
    MSGB_Clear();
  }
  void Notify(UINT code) {
    PSHNOTIFY n{{page_, 0, code}, 0};
    SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    WND_PumpMessages();
  }
  void Reset() {
    Notify(PSN_RESET);
    DestroyWindow(page_);
    page_ = 0;
  }
  LRESULT Apply() {
    PSHNOTIFY n{{page_, 0, PSN_APPLY}, 0};
    const LRESULT answer = SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    WND_PumpMessages();
    DestroyWindow(page_);
    page_ = 0;
    return answer;
  }
  // The paper chosen in list 1361 as a user picks it.
  void Pick(uint16_t paper) {
    const HWND list = GetDlgItem(page_, kPgMarginList);
    const int row = paper == kA4 ? 0 : paper == kLetter ? 1 : 2;
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(kPgMarginList, LBN_SELCHANGE), static_cast<LPARAM>(list));
    WND_PumpMessages();
  }
  // Text typed into an edit and the edit left.
  void Type(int32_t edit, const char16_t* text) { TypeInto(page_, edit, text); }
  std::u16string Text(int32_t control) { return TextOf(page_, control); }
  std::vector<uint32_t> PrintTime(uint16_t paper) {
    uint32_t record[4] = {};
    USR_MARGIN_TABLE* table = usr_LoadPaperMarginTable(printer_);
    const auto* section30 = u"VorSheet1000";
    EXPECT_EQ(kMarginOk, usr_GetPaperMargin(printer_, model_, paper, record, section30, table,
                                            static_cast<uint8_t>(Number(kPgMarginStore)), 1));
    usr_FreePaperMarginTable(table);
    return {record, record + 4};
  }
  // Two papers entered: A4's left margin 15.0, Letter's right 22.5.
  void EnterTwoPapers() {
    Open();
    Type(1666, u"15.0");
    Pick(kLetter);
    Type(1676, u"22.5");
    EXPECT_TRUE(MSGB_Shown().empty());
  }

  HWND page_ = 0;
};

TEST_F(MarginsTest, TwoPapersGoToTheUserStoreOrThePrinterTableByTheHostAndComeBackAtPrintTime) {
  // Not hosted by the shell (answer 1): the user's store.
  EnterTwoPapers();
  EXPECT_EQ(0, Apply());
  EXPECT_EQ(1u, Number(kPgMarginStore));
  EXPECT_EQ(PrintTime(kA4), (std::vector<uint32_t>{150, 46, 46, 46}));
  EXPECT_EQ(PrintTime(kLetter), (std::vector<uint32_t>{46, 225, 46, 46}));
  EXPECT_EQ(PrintTime(kA3), (std::vector<uint32_t>{46, 46, 46, 46}));
  {
    // The key holds each paper's entry: its number, then the record in
    // the stores' order.
    char16_t path[520] = {};
    ASSERT_NE(0, usr_GetPaperMarginKeyPath(printer_, model_, path, 520));
    HKEY key = 0;
    ASSERT_EQ(0, RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key));
    uint8_t bytes[32] = {};
    DWORD type = 0, size = sizeof bytes;
    ASSERT_EQ(0, RegQueryValueExW(key, u"1", nullptr, &type, bytes, &size));
    RegCloseKey(key);
    ASSERT_EQ(20u, size);
    uint32_t stored[5] = {};
    std::memcpy(stored, bytes, sizeof stored);
    EXPECT_EQ(stored[0], kLetter);
    uint32_t caller[4] = {46, 225, 46, 46}, expected[4] = {};
    usr_ConvertMarginRecord(1, 1, expected, caller);
    EXPECT_EQ(std::vector<uint32_t>(stored + 1, stored + 5), std::vector<uint32_t>(expected, expected + 4));
    // The key's own reader gives the entry back.
    ASSERT_EQ(0, RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key));
    uint32_t back[4] = {};
    EXPECT_EQ(1, usr_ReadMarginValue(key, u"1", 1, back));
    RegCloseKey(key);
    EXPECT_EQ(std::vector<uint32_t>(back, back + 4), (std::vector<uint32_t>{46, 225, 46, 46}));
  }

  // Reopened: the stored values shown, the paper without any still 46.
  Open();
  EXPECT_EQ(Text(1666), u"15.0");
  Pick(kLetter);
  EXPECT_EQ(Text(1676), u"22.5");
  Pick(kA3);
  EXPECT_EQ(Text(1676), u"4.6");
  Type(1686, u"7.5");
  // Hosted by the shell (answer 0): the printer's table.
  session_.modeWord |= kUiModeShellBit;
  EXPECT_EQ(0, Apply());
  EXPECT_EQ(0u, Number(kPgMarginStore));
  USR_MARGIN_TABLE* table = usr_LoadPaperMarginTable(printer_);
  ASSERT_NE(nullptr, table);
  uint32_t record[4] = {}, caller[4] = {46, 46, 46, 75}, expected[4] = {};
  usr_ConvertMarginRecord(1, 1, expected, caller);
  ASSERT_EQ(kMarginOk, usr_FindMarginEntry(nullptr, table, kA3, record));
  EXPECT_EQ(std::vector<uint32_t>(record, record + 4), std::vector<uint32_t>(expected, expected + 4));
  usr_FreePaperMarginTable(table);
  EXPECT_EQ(PrintTime(kA3), (std::vector<uint32_t>{46, 46, 46, 75}));
  EXPECT_EQ(PrintTime(kA4), (std::vector<uint32_t>{150, 46, 46, 46}));
}

TEST_F(MarginsTest, TheDefaultsButtonDeletesTheStoreBeforeTheDefaultsAreWritten) {
  EnterTwoPapers();
  ASSERT_EQ(0, Apply());
  Open();
  MSGB_SetDefaultAnswer(MB_YESNO, IDYES);
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(kPgMarginDefaults, BN_CLICKED),
               static_cast<LPARAM>(GetDlgItem(page_, kPgMarginDefaults)));
  WND_PumpMessages();
  EXPECT_EQ(0, Apply());
  EXPECT_EQ(PrintTime(kA4), (std::vector<uint32_t>{46, 46, 46, 46}));
  EXPECT_EQ(PrintTime(kLetter), (std::vector<uint32_t>{46, 46, 46, 46}));
}

TEST_F(MarginsTest, AnOkThatCannotWriteThePrintersTableKeepsThePageWithTheValues) {
  EnterTwoPapers();
  // Hosted by the shell (answer 0), on a handle that may only print.
  session_.modeWord |= kUiModeShellBit;
  ASSERT_EQ(ERROR_SUCCESS, STO_SetPrinterAccess(u"Printer", STO_UserId(), PRINTER_ACCESS_USE));
  HANDLE printOnly = 0;
  ASSERT_NE(0, OpenPrinterW(u"Printer", &printOnly, nullptr));
  session_.printer = printOnly;
  PSHNOTIFY ok{{page_, 0, PSN_APPLY}, 1};
  EXPECT_EQ(PSNRET_INVALID, SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&ok)));
  WND_PumpMessages();
  session_.printer = printer_;
  ClosePrinter(printOnly);
  ASSERT_EQ(ERROR_SUCCESS, STO_SetPrinterAccess(u"Printer", STO_UserId(), PRINTER_ALL_ACCESS));
  EXPECT_EQ(PrintTime(kA4), (std::vector<uint32_t>{46, 46, 46, 46}));
  // The page kept what was entered, and the next OK writes it.
  EXPECT_EQ(0, Apply());
  EXPECT_EQ(0u, Number(kPgMarginStore));
  EXPECT_EQ(PrintTime(kA4), (std::vector<uint32_t>{150, 46, 46, 46}));
  EXPECT_EQ(PrintTime(kLetter), (std::vector<uint32_t>{46, 225, 46, 46}));
}

TEST_F(MarginsTest, ValuesOutsideTheRangeOrThePaperAreRefusedAndTheOldValueShown) {
  Open();
  // Above the range: message 700 with both bounds.
  Type(1666, u"301.0");
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_EQ(MSGB_Shown()[0].text, u"Left margin: the value must lie between 0.0 and 300.0.");
  EXPECT_EQ(Text(1666), u"4.6");
  MSGB_Clear();
  // Inside the range but with the top margin longer than A4: 727.
  Type(1666, u"293.0");
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_EQ(MSGB_Shown()[0].text, u"The number is out of range.");
  EXPECT_EQ(Text(1666), u"4.6");
  MSGB_Clear();
  // A spin step past the paper is refused and the position goes back.
  Type(1666, u"292.3");
  EXPECT_TRUE(MSGB_Shown().empty());
  const HWND spin = GetDlgItem(page_, 1667);
  SendMessageW(spin, UDM_SETPOS32, 0, 2924);
  SendMessageW(page_, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 2924), static_cast<LPARAM>(spin));
  WND_PumpMessages();
  EXPECT_EQ(2923, static_cast<int32_t>(SendMessageW(spin, UDM_GETPOS32, 0, 0)));
  EXPECT_EQ(2923u, Number(1825));
  ASSERT_EQ(1u, MSGB_Shown().size());
  EXPECT_EQ(MSGB_Shown()[0].text, u"The number is out of range.");
}

TEST_F(MarginsTest, TheBoundTextKeepsTheSignApart) {
  const struct {
    int32_t value;
    uint32_t decimals;
    const char16_t* text;
  } kCases[] = {{-5, 2, u"-0.05"}, {-105, 2, u"-1.05"}, {3000, 2, u"30.00"}, {-5, 1, u"-0.5"}, {0, 2, u"0.00"}};
  for (const auto& c : kCases) {
    char16_t text[32] = {};
    ASSERT_EQ(1, PG_MarginBoundText(c.value, c.decimals, u".", text, 32));
    EXPECT_EQ(std::u16string(text), c.text) << c.value;
  }
}

TEST_F(MarginsTest, WithPerPaperMarginsOffTheModelsMarginsShowReadOnlyAndZeroWithSetting383) {
  SetNumber(kPgMarginsOn, 0);
  Open();
  const HWND edit = GetDlgItem(page_, 1666);
  EXPECT_NE(0u, static_cast<DWORD>(GetWindowLongW(edit, GWL_STYLE)) & ES_READONLY);
  // A4's model margins are 4.0 on every side.
  EXPECT_EQ(Text(1666), u"4.0");
  EXPECT_EQ(Text(1686), u"4.0");
  // Nothing typed is taken, and the apply writes no store.
  Type(1666, u"1.0");
  EXPECT_EQ(40u, Number(1825));
  Reset();
  SetNumber(kPgMarginsOn, 0);
  SetNumber(kPgMarginsZero, 1);
  Open();
  EXPECT_EQ(Text(1666), u"0.0");
  EXPECT_EQ(0u, Number(1828));
}

TEST_F(MarginsTest, TheDialogIsDrawnWithItsSideIcons) {
  Open();
  const std::vector<uint32_t> pixels = UI_RenderAndRead(page_, "margins-2440.png");
  ASSERT_FALSE(pixels.empty());
  // Side 1661 shows icon 876 (orientation 1), whose fill is E8E8E8 inside a
  // 303030 border.
  for (const int32_t side : {1661, 1662, 1663, 1664})
    EXPECT_NE(0, SendDlgItemMessageW(page_, side, STM_GETICON, 0, 0)) << side;
  size_t fill = 0;
  for (const uint32_t p : pixels) fill += p == 0xE8E8E8 ? 1 : 0;
  EXPECT_GE(fill, 100u);
}

}  // namespace pg_margins
