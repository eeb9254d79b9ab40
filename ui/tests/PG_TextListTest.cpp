// The text-list sub-dialog over the sheet model: what a typed list stores
// in each size-unit mode, and the message each refusal shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/window/Dialog.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/store/DMD_DefaultsConvert.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/TIP_Tools.h"
#include "ui/UI_Services.h"
#include "ui/UTL_List.h"
#include "ui/pages/PG_Page13.h"
#include "ui/pages/PG_TextList.h"
#include "ui/tests/PG_PageFixture.h"
#include "ui/tests/UI_SharedResourcesTest.h"
#include "ui/tests/UI_TestSession.h"

namespace pg_text_list {

// Opens dialog 867 as group 37 and commits typed lists through PG_TextListCommit, as leaving the
// edit would. Two capability bits choose the mode, which decides whether numbers are sorted and
// whether a repeated one is refused. Each case is judged by the commit's result, the list places
// in the working settings and the message box, so a refusal must both explain itself and store
// nothing. Further tests cover a disabled edit and the small helper functions.
const DLGDEF kListDialog{867, DLG_Proc867, 37, kUiNone, 0, nullptr, 0};
const PAGEDEF kListPage{37, PG_PageGroup(37), &kListDialog};

class TextListTest : public PG_PageFixture {
 protected:
  void SetUp() override {
    PG_PageFixture::SetUp();
    const PAGEDEF* pages[1] = {&kListPage};
    Start(pages, 1);
    // A failed assertion in Start returns only from Start, so without this check the dialog would
    // be opened over an unfinished sheet.
    if (HasFatalFailure()) return;
    dialog_ = SubDialog(867, DLG_Proc867, 37);
  }
  CTLCALLCTX Context() { return ContextOf(dialog_, 37); }
  // Both bits are cleared first, so modes can follow one another in any order. Mode 1 sets bit 27
  // of word 0; mode 2 sets that and bit 6 of word 1.
  void Mode(uint16_t mode) {
    session_.capabilities[0] &= ~(1u << 27);
    session_.capabilities[1] &= ~(1u << 6);
    if (mode >= 1) session_.capabilities[0] |= 1u << 27;
    if (mode == 2) session_.capabilities[1] |= 1u << 6;
  }
  // Types text and commits it as leaving the edit would.
  int Commit(const std::u16string& text) {
    SetWindowTextW(GetDlgItem(dialog_, kPgTextListEdit), text.c_str());
    CTLCALLCTX context = Context();
    const CTLENTRY* entry = CTX_FindCtl(dialog_, 37, kPgTextListEdit);
    EXPECT_NE(nullptr, entry);
    const int result = PG_TextListCommit(&context, entry);
    GlobalFree(context.keyList);
    return result;
  }
  // The places are consecutive setting ids from kPgListFirst on, read in order, with 0 for an
  // unused place.
  std::vector<uint16_t> Stored() {
    std::vector<uint16_t> values;
    for (uint32_t i = 0; i < kPgListPlaces; ++i)
      values.push_back(static_cast<uint16_t>(
          dma_GetValueAsInt(sheet_->working.devmode, sheet_->working.settings, kPgListFirst + i, DMA_TYPE_USHORT)));
    return values;
  }
  static std::vector<uint16_t> List(std::vector<uint16_t> head) {
    head.resize(kPgListPlaces, 0);
    return head;
  }

  HWND dialog_ = 0;
};

TEST_F(TextListTest, TypedListsAreStoredInTheOrderTheModeAsksOrRefusedWithTheirMessage) {
  std::u16string twentyOne;
  // Builds 1,2,...,21, a list of valid numbers that is refused for its length alone.
  for (int i = 1; i <= 21; ++i) {
    if (i > 1) twentyOne += u",";
    for (const char c : std::to_string(i)) twentyOne += static_cast<char16_t>(c);
  }
  // Mode 2 sorts and accepts 1,1; modes 0 and 1 keep the typed order, and mode 1 refuses the
  // repeat. Empty parts are skipped, so 5,,7, stores 5 and 7, but a list of nothing but commas is
  // invalid.
  const struct {
    uint16_t mode;
    std::u16string text;
    int result;
    UINT message;  // 0: none
    std::vector<uint16_t> stored;
  } cases[] = {
      {2, u"3,1,2", 1, 0, List({1, 2, 3})},
      {0, u"3,1,2", 1, 0, List({3, 1, 2})},
      {1, u"3,1,2", 1, 0, List({3, 1, 2})},
      {1, u"1,1", 2, kPgStrListTwice, List({})},
      {2, u"1,1", 1, 0, List({1, 1})},
      {0, u"5,,7,", 1, 0, List({5, 7})},
      {0, twentyOne, 2, kPgStrListTooMany, List({})},
      {0, u"1234567890", 2, kPgStrListInvalid, List({})},
      {0, u"0", 2, kPgStrListInvalid, List({})},
      {0, u"1;2", 2, kPgStrListInvalid, List({})},
      {0, u",,", 2, kPgStrListInvalid, List({})},
  };
  for (const auto& c : cases) {
    uint16_t zeros[kPgListPlaces] = {};
    CTLCALLCTX context = Context();
    // Zeros are stored before each case; otherwise a refused list would be compared with what the
    // previous case left behind.
    ASSERT_EQ(1, PG_TextListStore(&context, zeros));
    GlobalFree(context.keyList);
    Mode(c.mode);
    MSGB_Clear();
    EXPECT_EQ(Commit(c.text), c.result) << c.mode;
    EXPECT_EQ(Stored(), c.stored) << c.mode;
    const std::vector<MSGB_Record> shown = MSGB_Shown();
    if (c.message == 0) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(1u, shown.size());
      char16_t expected[256] = {};
      // The expected text is loaded from the resources by its id, so the test does not depend on
      // the wording.
      ASSERT_NE(0, sys_LoadString(c.message, expected, 256));
      EXPECT_EQ(shown[0].text, expected);
      EXPECT_EQ(GetFocus(), GetDlgItem(dialog_, kPgTextListEdit));
    }
  }
}

TEST_F(TextListTest, ADisabledEditStoresNothing) {
  EnableWindow(GetDlgItem(dialog_, kPgTextListEdit), 0);
  // The result 3 is distinct from 1 for a stored list and 2 for a refused one.
  EXPECT_EQ(Commit(u"4,5"), 3);
  EXPECT_EQ(Stored(), List({}));
}

TEST(TextListHooks, SortAndOptionTexts) {
  // 65535 has to sort last, which holds only for an unsigned comparison, and the repeated 3 has to
  // stay.
  uint16_t values[] = {9, 3, 7, 3, 1, 65535, 0};
  PG_TextListSort(values, 7);
  EXPECT_EQ(std::vector<uint16_t>(values, values + 7), (std::vector<uint16_t>{0, 1, 3, 3, 7, 9, 65535}));
  const uint16_t in[] = {258, 514, 771, 1028, 259};
  const UINT out[] = {2425, 2379, 2380, 2381, 0};
  int word = 0;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(PG_Text296(&word, &in[i], &word, &word), out[i]) << in[i];
  // The value that gave 2425 above gives 0 once the first argument is null.
  EXPECT_EQ(PG_Text296(nullptr, &in[0], &word, &word), 0u);
  EXPECT_TRUE(PG_IsFixedKey(kUiNone));
  EXPECT_FALSE(PG_IsFixedKey(1632));
}

}  // namespace pg_text_list
