/*
 * Checks that boxes take a queued answer first, then the configured or built-in one for their
 * button set, and are recorded in order.
 */
#include "platform/msgbox/MessageBox.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageBox, BoxesAreRecordedAndAnsweredByScriptThenByConfiguration) {
  MSGB_Clear();
  MSGB_Script({IDCANCEL});
  EXPECT_EQ(MessageBoxW(7, u"Really?", u"Warning", MB_OKCANCEL | MB_ICONWARNING), IDCANCEL);
  // The script is used up, so the built-in answer applies.
  EXPECT_EQ(MessageBoxW(7, u"Again?", u"Warning", MB_OKCANCEL), IDOK);
  MSGB_SetDefaultAnswer(MB_YESNO, IDNO);
  EXPECT_EQ(MessageBoxA(0, "Caf\xe9", nullptr, MB_YESNO), IDNO);
  const auto shown = MSGB_Shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].owner, 7u);
  EXPECT_EQ(shown[0].caption, u"Warning");
  EXPECT_EQ(shown[0].type, MB_OKCANCEL | MB_ICONWARNING);
  EXPECT_EQ(shown[2].text, u"Caf\u00e9");
  MSGB_Clear();
  EXPECT_TRUE(MSGB_Shown().empty());
}

}  // namespace
