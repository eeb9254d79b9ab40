// Named message boxes of the drivers and their default answers.  A box
// that runs inside a print job (no user to ask) is answered by the setting
// for its name: the rendering driver's retry, folder and disk-space boxes
// answer Cancel, the colour-profile warning OK, unless MSGB_SetBoxDefault
// says otherwise.  Every box is kept in a record of its own and, when it
// belongs to a job, in the job's log (platform/spooler/SpoolerJob.h).
#pragma once

#include <string>
#include <vector>

#include "platform/msgbox/MessageBox.h"

constexpr char16_t kBoxRetry[] = u"Retry";
constexpr char16_t kBoxFolder[] = u"Folder";
constexpr char16_t kBoxDiskSpace[] = u"DiskSpace";
constexpr char16_t kBoxColorProfile[] = u"ColorProfileWarning";
// The interface driver's boxes at the start of a print: the warning about a
// shared printer and the missing required text.
constexpr char16_t kBoxSharedPrinter[] = u"SharedPrinter";
constexpr char16_t kBoxRequiredText[] = u"RequiredText";

struct MSGB_BoxRecord {
  std::u16string box;
  std::u16string text;
  std::u16string caption;
  UINT type;
  int answer;
};

// The answer a box of that name gets (IDOK for a name without a setting).
int MSGB_BoxDefault(const std::u16string& box);
void MSGB_SetBoxDefault(const std::u16string& box, int answer);
// Forgets the settings made with MSGB_SetBoxDefault and the record.
void MSGB_ResetBoxDefaults();
// Shows (records) the box and answers it; printer 0 belongs to no job.
int MSGB_ShowBox(const std::u16string& box, HWND owner, LPCWSTR text, LPCWSTR caption, UINT type,
                 uint32_t printer);
std::vector<MSGB_BoxRecord> MSGB_ShownBoxes();
