/*
 * Accepts only a plain open of a non-empty target, converts it to UTF-8 for the launcher, and
 * reports success as 42.
 */
#include "platform/shell/Shell.h"

#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/launch/Launch.h"

uintptr_t ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR, int) {
  if (verb != nullptr && std::u16string(verb) != u"open") return SE_ERR_NOASSOC;
  if (parameters != nullptr && parameters[0] != 0) return SE_ERR_NOASSOC;
  std::string target;
  if (file == nullptr || file[0] == 0 || !CP_Utf16ToUtf8(file, &target)) return SE_ERR_FNF;
  return LNC_Open(target) ? 42 : SE_ERR_FNF;
}
