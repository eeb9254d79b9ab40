// The machine's folders (the Windows folder and the system folder) as the
// machine store sets them: HKEY_LOCAL_MACHINE "Software\Vor\Folders",
// values "Windows" and "System" (REG_SZ paths).  The folder calls live in
// libkernel32.so, below the store, so the store lends them this lookup
// while it is loaded.
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/Registry.h"
#include "platform/sysinfo/SysInfo.h"

namespace {

bool LookUp(SYSI_Folder folder, std::string* path) {
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Vor\\Folders", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char16_t text[1024];
  DWORD type = 0, bytes = sizeof text - sizeof(char16_t);
  const LONG rc = RegQueryValueExW(key, folder == SYSI_Folder::Windows ? u"Windows" : u"System", nullptr, &type,
                                   reinterpret_cast<BYTE*>(text), &bytes);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  std::u16string value(text, bytes / sizeof(char16_t));
  while (!value.empty() && value.back() == 0) value.pop_back();
  return CP_Utf16ToUtf8(value, path) && !path->empty();
}

struct Lend {
  Lend() { SYSI_SetFolderLookup(&LookUp); }
  ~Lend() { SYSI_SetFolderLookup(nullptr); }
} g_lend;

}  // namespace
