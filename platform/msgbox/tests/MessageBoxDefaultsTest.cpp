// Named boxes: built-in answers, settings, the record and the job log.
#include <gtest/gtest.h>

#include "platform/msgbox/MessageBoxDefaults.h"
#include "platform/spooler/SpoolerJob.h"

namespace {

TEST(MessageBoxDefaults, JobBoxesAnswerAsSetAndAreLogged) {
  // Settings and record are shared by the whole process, so the test clears them before it starts
  // and again at the end.
  MSGB_ResetBoxDefaults();
  struct Case {
    const char16_t* box;
    int answer;
  };
  // "Other" has neither a setting nor a built-in rule and shows the fallback to IDOK.
  for (const Case& c : {Case{kBoxRetry, IDCANCEL}, Case{kBoxFolder, IDCANCEL}, Case{kBoxDiskSpace, IDCANCEL},
                        Case{kBoxColorProfile, IDOK}, Case{u"Other", IDOK}})
    EXPECT_EQ(MSGB_BoxDefault(c.box), c.answer);
  MSGB_SetBoxDefault(kBoxRetry, IDRETRY);
  const uint32_t printer = 0x7777;
  ASSERT_TRUE(SPL_AttachJob(printer, 1));
  EXPECT_EQ(MSGB_ShowBox(kBoxRetry, 0, u"Write failed", u"Printer", MB_RETRYCANCEL, printer), IDRETRY);
  // Printer 0 means no job: this box is recorded but not logged, hence two records below and a
  // single log line.
  EXPECT_EQ(MSGB_ShowBox(kBoxDiskSpace, 0, u"Disk full", u"Printer", MB_OKCANCEL, 0), IDCANCEL);
  const auto shown = MSGB_ShownBoxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, u"Write failed");
  EXPECT_EQ(shown[1].answer, IDCANCEL);
  const auto log = SPL_JobLog(printer);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "message box Retry \"Write failed\" answered 4");
  SPL_DetachJob(printer);
  MSGB_ResetBoxDefaults();
  // The IDRETRY setting is gone after the reset, and the built-in Cancel applies again.
  EXPECT_EQ(MSGB_BoxDefault(kBoxRetry), IDCANCEL);
}

}  // namespace
