// Starting the configuration tool of the printer's model and opening the
// printer's web page, both through the launcher as argument vectors.
#include "ui/pages/RUN_Tools.h"

#include <arpa/inet.h>

#include <cstring>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/launch/Launch.h"
#include "platform/store/Printers.h"
#include "platform/store/Registry.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/model/DDD_Model.h"
#include "settings/sys/SYS_Printer.h"
#include "settings/value/DMA_Wrap.h"
#include "ui/CTL_Shared.h"
#include "ui/CTX_Sheet.h"
#include "ui/UI_Session.h"
#include "ui/pages/DCF_DevComm.h"
#include "ui/pages/TRY_Trays.h"

namespace {

constexpr DDMID kAddressSetting = 8213, kModelSetting = 259, kDeviceSetting = 1;
constexpr char16_t kToolPrinterSwitch[] = u"/L:";
// Room for 260 characters and the terminating null of a loaded string.
constexpr int kStringChars = 261;

// An id that does not load comes back as an empty string, so callers test for empty instead of for
// an error code.
std::u16string LoadText(UINT id) {
  char16_t text[kStringChars] = {};
  return sys_LoadString(id, text, kStringChars) > 0 ? std::u16string(text) : std::u16string();
}

// The size counts the terminating null: "abc" takes 4 units, 8 bytes. The block passes to the
// caller, who releases it with GlobalFree; null when the allocation fails.
char16_t* CopyAlloc(const std::u16string& text) {
  auto* copy = static_cast<char16_t*>(GlobalAlloc(GPTR, (text.size() + 1) * sizeof(char16_t)));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return copy;
}

// Only a successful open counts, so a key that exists but may not be read is reported as absent
// too.
bool KeyExists(const std::u16string& path) {
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// A text value of a machine key, empty when it is missing or no text.
std::u16string ReadTextValue(const std::u16string& path, const std::u16string& name) {
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  std::u16string text;
  DWORD type = 0, bytes = 0;
  // The first query passes no buffer and fetches just the type and the byte count. Only REG_SZ
  // goes on, so an expandable string yields empty, as does a value too short for one character.
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ &&
      bytes >= sizeof(char16_t)) {
    // Registry text need not be stored with its null. The extra zeroed unit ends it in that case:
    // 10 bytes give 5 units plus 1, and the assignment below stops at the first null.
    std::vector<char16_t> value(bytes / sizeof(char16_t) + 1, u'\0');
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes) ==
        ERROR_SUCCESS)
      text = value.data();
  }
  RegCloseKey(key);
  return text;
}

// Asks for level 5 first and falls back to level 2 when that fails or holds no name. The name is
// copied into a string before each GlobalFree, because the pointer leads into the freed block.
// Empty when neither level gives one.
std::u16string PrinterName(HANDLE printer) {
  if (BYTE* info = sys_GetPrinterInfo(printer, 5)) {
    const auto* five = reinterpret_cast<const PRINTER_INFO_5W*>(info);
    std::u16string name = five->pPrinterName != nullptr ? five->pPrinterName : u"";
    GlobalFree(info);
    if (!name.empty()) return name;
  }
  BYTE* info = sys_GetPrinterInfo(printer, 2);
  if (info == nullptr) return {};
  const auto* two = reinterpret_cast<const PRINTER_INFO_2W*>(info);
  std::u16string name = two->pPrinterName != nullptr ? two->pPrinterName : u"";
  GlobalFree(info);
  return name;
}

// Never null: a setting without a value reads as an empty string, so the address lookup can be
// handed the result unchecked.
const char16_t* TextSetting(DRV_DEVMODE* devmode, DRV_PRINTER_SETTINGS* settings, DDMID id) {
  const auto* text = static_cast<const char16_t*>(dma_GetValuePointer(devmode, settings, id));
  return text != nullptr ? text : u"";
}

// Plain ASCII ranges, independent of locale. Slash, @, ?, # and blanks are left out, so a host
// made of these characters cannot bring a user part, path or query into the URL.
bool IsHostChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
         c == u'.' || c == u'_';
}

int RealGetDeviceAddress(HWND dialog, DDD_MODEL* model, const char16_t* const texts[3], const char16_t* tryAddress,
                         char16_t* address) {
  return DCF_GetDeviceAddress(dialog, model, texts, tryAddress, address);
}

bool RealIsBidiLocalPort(HANDLE printer, DDD_MODEL* model) { return TRY_IsBidiLocalPort(printer, model); }

}  // namespace

// The model's key only decides whether there is a tool; the path itself is read from the base key,
// under the value name from the resources. The result is a GlobalAlloc'ed copy the caller frees,
// or null at any missing piece.
char16_t* RUN_ToolPath(HWND dialog) {
  UISESSION* session = CTX_SessionFromDlg(dialog);
  if (session == nullptr || session->model == nullptr) return nullptr;
  const std::u16string base = LoadText(kRunToolKeyString), models = LoadText(kRunToolModelString),
                       valueName = LoadText(kRunToolValueString);
  uint16_t error = 0;
  char16_t* model = ddd_GetModelName(session->model, &error);
  // The middle string, models, may be empty: the key is then simply base followed by the model
  // name.
  if (base.empty() || valueName.empty() || model == nullptr) {
    GlobalFree(model);
    return nullptr;
  }
  std::u16string key = base + models + model;
  GlobalFree(model);
  if (key.size() > kRunToolKeyChars) key.resize(kRunToolKeyChars);
  if (!KeyExists(key)) return nullptr;
  const std::u16string path = ReadTextValue(base, valueName);
  return path.empty() ? nullptr : CopyAlloc(path);
}

// Returns 1 only when the launcher took the command; a missing tool, an unnamed printer or a
// failed conversion gives 0, which lets the web page function go on to the page.
int RUN_StartTool(HWND dialog) {
  UISESSION* session = CTX_SessionFromDlg(dialog);
  if (session == nullptr) return 0;
  char16_t* path = RUN_ToolPath(dialog);
  if (path == nullptr) return 0;
  const std::u16string printer = PrinterName(session->printer);
  // Two arguments whatever the printer's name holds: a name with blanks
  // or quotes reaches the tool whole and can add no argument of its own.
  std::vector<std::string> argv(2);
  const bool made = !printer.empty() && CP_Utf16ToUtf8(path, &argv[0]) &&
                    CP_Utf16ToUtf8(std::u16string(kToolPrinterSwitch) + printer, &argv[1]);
  // The path can go before the launch, since argv holds its own UTF-8 copies.
  GlobalFree(path);
  return made && LNC_Spawn(argv) ? 1 : 0;
}

// Builds the URL from a bare host name or address and leaves *url untouched on every false return.
// For example "printer-1" is accepted as it stands, "::1" becomes "[::1]", and "printer:80" is
// refused.
bool RUN_WebPageUrl(const char16_t* address, std::u16string* url) {
  if (address == nullptr || url == nullptr || address[0] == 0) return false;
  const std::u16string host(address);
  std::string ascii;
  for (const char16_t c : host) {
    // Past this check each character fits in one byte, so the narrowing cast loses nothing and
    // inet_pton sees the same text that goes into the URL.
    if (c > 0x7E) return false;
    ascii.push_back(static_cast<char>(c));
  }
  unsigned char bytes[16];
  std::u16string shown;
  if (host.find(u':') != std::u16string::npos) {
    // A colon only in an IPv6 address: a port or a scheme would change
    // where the page is fetched from.
    if (inet_pton(AF_INET6, ascii.c_str(), bytes) != 1) return false;
    // The brackets keep the address's own colons from being read as the start of a port.
    shown = u"[" + host + u"]";
  } else {
    if (host.size() > 253) return false;
    for (const char16_t c : host)
      if (!IsHostChar(c)) return false;
    shown = host;
  }
  *url = u"http://" + shown + u"/";
  return true;
}

// On a bidirectional local port the tool is tried first, and the web page follows only if it does
// not start. Either outside call comes through procs; a null isBidiLocalPort skips the tool, a
// null getDeviceAddress ends with 0.
int RUN_OpenDeviceWebPageWith(HWND dialog, const RUNDEVICEPROCS* procs) {
  UISESSION* session = CTX_SessionFromDlg(dialog);
  if (session == nullptr || procs == nullptr) return 0;
  if (procs->isBidiLocalPort != nullptr && procs->isBidiLocalPort(session->printer, session->model) && RUN_StartTool(dialog) != 0)
    return 1;
  DRV_DEVMODE* devmode = nullptr;
  DRV_PRINTER_SETTINGS* settings = nullptr;
  if (CTX_DevmodesFromDlg(dialog, &devmode, &settings) == 0 || procs->getDeviceAddress == nullptr) return 0;
  const char16_t* tryAddress = TextSetting(devmode, settings, kAddressSetting);
  const char16_t* const texts[3] = {TextSetting(devmode, settings, kModelSetting),
                                    TextSetting(devmode, settings, kDeviceSetting), tryAddress};
  char16_t address[kRunAddressChars] = {};
  if (procs->getDeviceAddress(dialog, session->model, texts, tryAddress, address) != 1) return 0;
  // Ends the text whatever the lookup wrote, as RUN_WebPageUrl reads up to the null.
  address[kRunAddressChars - 1] = 0;
  std::u16string url;
  std::string target;
  if (!RUN_WebPageUrl(address, &url) || !CP_Utf16ToUtf8(url, &target)) return 0;
  return LNC_Open(target) ? 1 : 0;
}

int RUN_OpenDeviceWebPage(HWND dialog) {
  static const RUNDEVICEPROCS kProcs = {RealIsBidiLocalPort, RealGetDeviceAddress};
  return RUN_OpenDeviceWebPageWith(dialog, &kProcs);
}
