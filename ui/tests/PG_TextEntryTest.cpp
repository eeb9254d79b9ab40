// The text-entry sub-dialogs over the sheet model: the rule each field
// gets, the job number's bounds, the note that OK needs, a cancelled entry
// falling back, and the two-digit spin fields.
#include <gtest/gtest.h>

#include <string>

#include "platform/window/Controls.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/SHT_Session.h"
#include "ui/UTL_Display.h"
#include "ui/pages/PG_Page13.h"
#include "ui/pages/PG_TextEntry.h"
#include "ui/tests/PG_PageFixture.h"

namespace pg_text_entry {

// Runs dialogs 533, 3377 and 3400 as control groups 22, 43 and 44 over a sheet model with three
// added settings. The tests open a dialog through the fixture and then drive its page functions,
// either directly with a call context or by messages to its window. Results are read from the
// working settings, the control texts and the recorded message boxes. Session capabilities and
// working settings are shared with the handlers, so a change made halfway through a test decides
// what the next call does.
const DLGDEF kDialogs[] = {{533, DLG_Proc533, 22, kUiNone, 0, nullptr, 0},
                           {3377, DLG_Proc3377, 43, kUiNone, 0, nullptr, 0},
                           {3400, DLG_Proc3400, 44, kUiNone, 0, nullptr, 0}};
// A group number has to agree here, in the dialog definition and in the tests' SubDialog and
// ContextOf calls, since controls are looked up by it.
const PAGEDEF kDefs[] = {{22, PG_PageGroup(22), &kDialogs[0]},
                         {43, PG_PageGroup(43), &kDialogs[1]},
                         {44, PG_PageGroup(44), &kDialogs[2]}};

// The job number, the note and the hours as the model would name them.
const DmdReplacements kEntrySettings{
    {"\n# ---- presets",
     "\nrecord 4 435 main 435 \"Job number\" 0 1 435 [ 20011 20012 ] [ ] [ ] 0 \"\"\n"
     "record 14 20011 main 20011 \"Shortest\" 0 0 0 [ ] [ ] (6 \"\") 0\n"
     "record 14 20012 main 20012 \"Longest\" 0 0 0 [ ] [ ] (6 \"999999999\") 0\n"
     "record 4 1831 main 1831 \"Note\" 0 1 1831 [ 20031 20032 ] [ ] [ ] 0 \"\"\n"
     "record 14 20031 main 20031 \"Shortest\" 0 0 0 [ ] [ ] (6 \"\") 0\n"
     "record 14 20032 main 20032 \"Longest\" 0 0 0 [ ] [ ] (6 \"123456789012345678901234\") 0\n"
     "record 4 451 main 451 \"Hours\" 0 1 451 [ 20021 20022 ] [ ] [ ] 0 \"\"\n"
     "record 14 20021 main 20021 \"Lowest\" 0 0 0 [ ] [ ] (4 0) 0\n"
     "record 14 20022 main 20022 \"Highest\" 0 0 0 [ ] [ ] (4 23) 0\n# ---- presets"}};

class TextEntryTest : public PG_PageFixture {
 protected:
  // The pointer array is local, but the definitions it points to live at namespace scope and so
  // outlast every test.
  void SetUp() override {
    PG_PageFixture::SetUp();
    const PAGEDEF* pages[3] = {&kDefs[0], &kDefs[1], &kDefs[2]};
    Start(pages, 3, kEntrySettings);
  }
  // A failed assertion here leaves only this helper; the calling test goes on.
  void SetText(DDMID id, const std::u16string& text) {
    ASSERT_TRUE(SHT_WriteText(sheet_->working.devmode, sheet_->working.settings, id, text.c_str()));
  }
  uint32_t Value(DDMID id) {
    uint16_t type = 0;
    uint32_t size = 8;
    uint64_t raw = 0;
    dma_GetValueEx(id, sheet_->working.devmode, sheet_->working.settings, &type, &size, &raw);
    return static_cast<uint32_t>(raw);
  }
  static std::u16string Text(HWND window) {
    char16_t buffer[128] = {};
    GetWindowTextW(window, buffer, 128);
    return buffer;
  }
  // Anything but exactly one box gives a marker such as <0 boxes> or <2 boxes>, so a comparison
  // with the expected text also fails on a missing or an extra message.
  std::u16string Shown() {
    const auto shown = MSGB_Shown();
    return shown.size() == 1 ? shown[0].text : u"<" + std::u16string(1, char16_t(u'0' + shown.size())) + u" boxes>";
  }
};

TEST_F(TextEntryTest, FieldsTakeTheRuleTheModeAndCapabilitiesAsk) {
  const HWND dialog = SubDialog(533, DLG_Proc533, 22);
  const struct {
    uint32_t mode;
    bool longTexts;  // capability word 0 bit 1
    std::u16string text;
    int32_t expected;  // 0 accepted, else the rule's message
  } cases[] = {
      {3, false, u"Abc123", 0},
      {3, false, u"Ab-c", kPgStrTextLong},
      {3, false, u"ABCDEFGHIJKLMNOPQRSTUVWXY", kPgStrTextLong},  // 25 bytes
      {3, false, u"", 0},
      {2, false, u"Abc123", 0},
      {2, false, u"Ab c", kPgStrTextShort},
      {2, false, u"ABCDEFGHIJKLM", kPgStrTextShort},  // 13 bytes
      {2, true, u"ABCDEFGHIJKLM", 0},
      {2, true, u"Ab c", kPgStrTextLong},
      {1, false, u"", 0},
  };
  // The whole capability word is assigned in each round, so no bit is carried over from the case
  // before.
  for (const auto& c : cases) {
    Set(kPgTextMode, c.mode);
    session_.capabilities[0] = c.longTexts ? 2u : 0u;
    CTLCALLCTX context = ContextOf(dialog, 22);
    // The rule is used after the context's key list is freed; only the lookup needs the list.
    const EDITDESC* rule = PG_TextRuleOf(&context, kPgNoteEdit, nullptr);
    GlobalFree(context.keyList);
    ASSERT_NE(nullptr, rule);
    const TEXTCHECK& check = rule->check;
    // A text has to pass both the character classes and the byte limit. ABCDEFGHIJKLM, 13 bytes,
    // is refused in mode 2 with the bit clear and accepted with it set.
    const bool accepted = UTL_ValidateText(c.text.c_str(), check.classes[0], check.classes[1], check.classes[2],
                                           check.classes[3], rule->flags, 0) != 0 &&
                          UTL_ByteLength(c.text.c_str()) <= rule->maxLength;
    // For a refused text the message also tells which rule was picked: Ab c in mode 2 gives the
    // short rule's message, or the long one's once the bit is set.
    EXPECT_EQ(accepted ? 0 : check.messageId, c.expected) << c.mode << " " << c.longTexts << " "
                                                         << std::string(c.text.begin(), c.text.end());
  }
  // The second text switches its setting with capability bit 30.
  for (const bool secondLong : {false, true}) {
    // 0x40000000 is bit 30 alone. It changes both the setting behind the edit and its limit, from
    // 4 to 12.
    session_.capabilities[0] = secondLong ? 0x40000000u : 0u;
    CTLCALLCTX context = ContextOf(dialog, 22);
    DDMID item = 0;
    const EDITDESC* rule = PG_TextRuleOf(&context, kPgSecondEdit, &item);
    GlobalFree(context.keyList);
    EXPECT_EQ(item, secondLong ? kPgSecondTextLong : kPgSecondText);
    EXPECT_EQ(rule->maxLength, secondLong ? 12u : 4u);
  }
}

TEST_F(TextEntryTest, JobNumberMustLieBetweenOneAndTheMaximum) {
  const HWND dialog = SubDialog(3400, DLG_Proc3400, 44);
  const HWND edit = GetDlgItem(dialog, kPgNumberEdit);
  const struct {
    // Both ends, 1 and 500, are accepted and their outer neighbours refused. An empty edit passes,
    // as no number was given, while 12a fails although it starts with digits.
    std::u16string text;
    bool passes;
  } cases[] = {{u"0", false}, {u"501", false}, {u"", true}, {u"1", true}, {u"500", true}, {u"12a", false}};
  for (const auto& c : cases) {
    SetWindowTextW(edit, c.text.c_str());
    MSGB_Clear();
    CTLCALLCTX context = ContextOf(dialog, 44);
    // The check is called on the text standing in the edit, without first committing it to the
    // setting.
    const int passed = PG_CheckNumberText(&context, CTX_FindCtl(dialog, 44, kPgNumberEdit));
    GlobalFree(context.keyList);
    EXPECT_EQ(passed != 0, c.passes) << std::string(c.text.begin(), c.text.end());
    if (c.passes) {
      EXPECT_TRUE(MSGB_Shown().empty());
    } else {
      EXPECT_EQ(Shown(), u"Job number must be a number from 1 to 500.");
      EXPECT_EQ(GetFocus(), edit);
    }
  }
}

TEST_F(TextEntryTest, OkWithTheFallbackModeNeedsTheNoteAndPutsTheOldTextBack) {
  // Mode and note are written before the dialog opens, because opening is what loads the old text
  // into the edit.
  Set(kPgTextMode, kPgModeFallback);
  SetText(kPgNoteText, u"Old note");
  const HWND dialog = SubDialog(3400, DLG_Proc3400, 44);
  const HWND note = GetDlgItem(dialog, kPgNoteEdit);
  ASSERT_EQ(Text(note), u"Old note");
  SetWindowTextW(note, u"");
  WND_PumpMessages();
  // Cleared after the emptied edit has been handled, so that Shown counts only what the click
  // brings up.
  MSGB_Clear();
  ASSERT_TRUE(CTL_Click(GetDlgItem(dialog, 1092)));
  WND_PumpMessages();
  EXPECT_EQ(Shown(), u"A text is needed before the dialog can be closed.");
  // The refused OK undoes the emptying too: the edit shows the stored note again, and the dialog
  // stays open with the focus there.
  EXPECT_EQ(Text(note), u"Old note");
  EXPECT_EQ(GetFocus(), note);
  EXPECT_TRUE(IsWindow(dialog));
}

TEST_F(TextEntryTest, CancelWithoutTheMainTextFallsBackToModeThree) {
  Set(kPgTextMode, 2);
  SetText(kPgMainText, u"");
  const HWND dialog = SubDialog(533, DLG_Proc533, 22);
  ASSERT_EQ(Text(GetDlgItem(dialog, kPgMainEdit)), u"");
  CTLCALLCTX context = ContextOf(dialog, 22);
  NMHDR reset{dialog, 0, PSN_RESET};
  // The handler is called directly here, so the test fills in the entry it works on.
  context.entry = CTX_FindCtl(dialog, 22, kPgMainEdit);
  context.handler = CTL_EditNumberProc;
  // Only this edit's handler gets the reset, so the message and the mode change are its own and
  // not those of another control in the group.
  PG_G22Edit1549(&context, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&reset));
  GlobalFree(context.keyList);
  EXPECT_EQ(Shown(), u"Output mode: Output 3. The mode goes back to its default.");
  EXPECT_EQ(Value(kPgTextMode), kPgModeFallback);
  // With capability bit 46 no text is required.
  Set(kPgTextMode, 2);
  MSGB_Clear();
  // Capability words hold 32 bits each, so bit 46 is bit 14 of word 1 (46 - 32). The mode was set
  // to 2 again because the first reset had changed it.
  session_.capabilities[1] |= 1u << 14;
  // The same variable can be filled again because the first key list has already been freed.
  context = ContextOf(dialog, 22);
  context.entry = CTX_FindCtl(dialog, 22, kPgMainEdit);
  PG_G22Edit1549(&context, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&reset));
  GlobalFree(context.keyList);
  EXPECT_TRUE(MSGB_Shown().empty());
  EXPECT_EQ(Value(kPgTextMode), 2u);
}

TEST_F(TextEntryTest, HoursWrapAtTheirEndsAndShowTwoDigits) {
  Set(kPgHours, 0);
  const HWND dialog = SubDialog(3377, DLG_Proc3377, 43);
  const HWND spin = GetDlgItem(dialog, kPgHoursSpin);
  // The high word carries the position. Position 0 while the hours stand at 0 wraps to 23, and 23
  // while they stand at 23 wraps to 0; the 23 comes from the Highest record added above.
  SendMessageW(dialog, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), static_cast<LPARAM>(spin));
  WND_PumpMessages();
  EXPECT_EQ(Value(kPgHours), 23u);
  SendMessageW(dialog, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 23), static_cast<LPARAM>(spin));
  WND_PumpMessages();
  EXPECT_EQ(Value(kPgHours), 0u);
  Set(kPgHours, 7);
  // Set writes the setting without going through the dialog, so the edit has to be refreshed
  // before its text is read.
  ASSERT_EQ(1, PG_ShowTwoDigitValues(dialog));
  EXPECT_EQ(Text(GetDlgItem(dialog, kPgHoursEdit)), u"07");
}

TEST(TextEntryNames, NameBeforeTheLastCarriageReturn) {
  char16_t out[16] = {};
  // The cut is at the last carriage return, so an earlier one stays in the name. A text without
  // any is copied whole.
  PG_CopyNameBeforeCr(u"Secure\rPrint\rJob", out, 16);
  EXPECT_EQ(std::u16string(out), u"Secure\rPrint");
  PG_CopyNameBeforeCr(u"Plain", out, 16);
  EXPECT_EQ(std::u16string(out), u"Plain");
  // The size counts the terminator: 5 leaves room for four characters, which gives A lo.
  PG_CopyNameBeforeCr(u"A long name here\rx", out, 5);
  EXPECT_EQ(std::u16string(out), u"A lo");
}

}  // namespace pg_text_entry
