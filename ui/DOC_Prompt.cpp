// The print-time prompt.  Only the decision that nothing is to be asked is
// made here yet; a job whose settings want a prompt is cancelled, since it
// must not go out without the texts the printer keeps with it.
#include "ui/DOC_Prompt.h"

#include "settings/store/DMD_DefaultsConvert.h"

namespace {
constexpr DDMID kDocIdPromptWanted = 5203;
}  // namespace

int DOC_ShowPrintPrompt(HANDLE, DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDD_MODEL*) {
  return sys_GetSettingFieldValue(devmode, settings, kDocIdPromptWanted) == 0 ? 1 : -1;
}
