/*
 * Decides who opened a printing sheet by climbing its window chain and matching the title found
 * there against known preference titles. MUI_IsShellHost is the entry point: a gate that depends
 * on the system version comes first, then the title is tried against the own title, the fixed
 * table and last the title read from the system's print-interface module. MUI_TitleHasToken makes
 * each of these comparisons and discounts a match that the printer's name explains.
 * MUI_PrintUiTitle picks its module file by the language id that MUI_GetUiLanguageId reads from
 * the registry. Nothing is kept between calls.
 */
#include "ui/MUI_Host.h"

#include <string>
#include <string_view>

#include "platform/codepage/CodePage.h"
#include "platform/dynload/DynLoad.h"
#include "platform/lasterror/LastError.h"
#include "platform/resmod/ResModule.h"
#include "platform/store/Registry.h"
#include "platform/sysinfo/SysInfo.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/sys/SYS_Text.h"
#include "settings/sys/SYS_Util.h"
#include "ui/UTL_Text.h"

// The entries are looked for as parts of a window title with case respected, so the Swedish and
// Norwegian wordings need both a small and a capital first letter. A new entry needs
// kPrintPrefTitleCount raised with it.
const char16_t* const PRINTPREF_TITLES[kPrintPrefTitleCount] = {
    u"印刷設定",
    u"Printing Preferences",
    u"打印首选项",
    u"列印喜好設定",
    u"인쇄 기본 설정",
    u"Voorkeursinstellingen",
    u"Options d'impression",
    u"Druckeinstellungen",
    u"Preferenze stampa",
    u"Preferências de impressão",
    u"Preferencias de impresión",
    u"utskriftsinställningar",
    u"Utskriftsinnstillinger",
    u"Udskriftsindstillinger",
    u"Tulostusmääritykset",
    u"Настройка печати",
    u"Preferencje drukowania",
    u"nyomtatási beállításai",
    u"Preferinţe imprimare",
    u"Předvolby tisku",
    u"Προτιμήσεις εκτύπωσης",
    u"Yazdırma Tercihleri",
    u"تفضيلات الطباعة",
    u"העדפות הדפסה",
    u"Nyomtatási beállítások",
    u"\u200F\u200Fانخفاض مسحوق الحبر",
    u"Préférences de l'impression",
    u"Utskriftsinställningar för",
    u"utskriftsinnstillinger",
    u"Настройки друку",
};

namespace {

constexpr uint32_t kTitleChars = 260;
constexpr uint32_t kPathChars = 260;
constexpr char16_t kDesktopKey[] = u"Control Panel\\Desktop";
constexpr char16_t kLanguageValue[] = u"MultiUILanguageID";
constexpr char16_t kPrintUiModule[] = u"printui.dll";

// A null text becomes an empty view, because building a string view from a null pointer is
// undefined.
std::u16string_view TitleView(const char16_t* text) {
  return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

// The language id as wcstoul reads it in base 16: leading blanks, digits
// up to the first other character.
uint32_t ParseHex(const char16_t* text) {
  while (*text == u' ' || *text == u'\t') ++text;
  uint64_t v = 0;
  // Once v passes 32 bits it stays put while the remaining digits are skipped, so it cannot wrap,
  // and the return clamps it to 0xFFFFFFFF. The text "00000411" gives 0x411.
  for (int d; (d = UTL_HexDigit(*text)) >= 0; ++text) v = v > 0xFFFFFFFFu ? v : v * 16 + static_cast<uint64_t>(d);
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// Pads to at least four lower-case digits, the form of the folder name under MUI/Fallback: 0x411
// becomes "0411" and 0 becomes "0000".
std::u16string Hex4(uint32_t v) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  std::u16string s;
  do {
    s.insert(s.begin(), kDigits[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  while (s.size() < 4) s.insert(s.begin(), u'0');
  return s;
}

std::u16string Folder(UINT (*query)(LPWSTR, UINT)) {
  char16_t buffer[kPathChars] = {};
  const UINT n = query(buffer, kPathChars);
  // When the path does not fit, these queries answer the size they need, so a value at or above
  // the buffer's size counts as failure just like 0.
  return n > 0 && n < kPathChars ? std::u16string(buffer, n) : std::u16string();
}

// The next window up the chain: the parent, or for a top-level window its
// owner.
HWND Up(HWND window) {
  const HWND parent = GetParent(window);
  return parent != 0 ? parent : GetWindow(window, GW_OWNER);
}

// The file name of the module that made the window, without folder and
// extension.
std::u16string ModuleStem(HWND window) {
  const auto instance = static_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
  char16_t path[kPathChars] = {};
  const DWORD n = GetModuleFileNameW(DYN_InstanceHandle(instance), path, kPathChars);
  // A length equal to the buffer's size means the path was cut, and a cut path could yield a wrong
  // stem.
  if (n == 0 || n >= kPathChars) return {};
  std::u16string name(path, n);
  const size_t slash = name.find_last_of(u"/\\");
  if (slash != std::u16string::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos) name.erase(dot);
  return name;
}

}  // namespace

int MUI_GetUiLanguageId(char16_t* buffer, uint32_t chars) {
  if (buffer == nullptr || chars == 0) return 0;
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kDesktopKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD type = 0, size = chars * sizeof(char16_t);
  const LONG r = RegQueryValueExW(key, kLanguageValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || type != REG_SZ) return 0;
  // The text ends inside the buffer whatever the value held.
  const uint32_t n = size / sizeof(char16_t);
  // A value that fills the buffer loses its last character to the terminator: with chars 16 and 32
  // bytes read, n is 16 and index 15 is cleared.
  buffer[n < chars ? n : chars - 1] = 0;
  return buffer[0] != 0 ? 1 : 0;
}

int MUI_PrintUiTitle(char16_t* text, uint32_t chars) {
  if (text == nullptr || chars == 0) return 0;
  char16_t language[16] = {};
  std::u16string path;
  if (MUI_GetUiLanguageId(language, 16)) {
    const std::u16string windows = Folder(GetWindowsDirectoryW);
    if (windows.empty()) return 0;
    path = windows + u"/MUI/Fallback/" + Hex4(ParseHex(language)) + u"/" + kPrintUiModule + u".mui";
  } else {
    const std::u16string system = Folder(GetSystemDirectoryW);
    if (system.empty()) return 0;
    path = system + u"/" + kPrintUiModule;
  }
  // The module's strings are read as data: nothing of it runs.
  std::string file;
  if (!CP_Utf16ToUtf8(path, &file)) return 0;
  RSM_Module* module = RSM_LoadFile(file.c_str());
  if (module == nullptr) return 0;
  char16_t title[kTitleChars + 1] = {};
  const int n = LoadStringW(module, kMuiPrintUiString, title, kTitleChars + 1);
  RSM_Free(module);
  if (n <= 0) return 0;
  // Cuts the title to leave room for the terminator: 20 characters loaded into a text of 10 keep
  // 9.
  const size_t keep = static_cast<size_t>(n) < chars - 1 ? static_cast<size_t>(n) : chars - 1;
  std::char_traits<char16_t>::copy(text, title, keep);
  text[keep] = 0;
  return 1;
}

int MUI_TitleHasToken(const char16_t* title, const char16_t* token, const char16_t* printerName) {
  const std::u16string_view t = TitleView(title), k = TitleView(token);
  if (k.empty()) return 0;
  const size_t first = t.find(k);
  if (first == std::u16string_view::npos) return 0;
  // The printer's own name may bring the token into the title once.
  if (TitleView(printerName).find(k) == std::u16string_view::npos) return 1;
  // The printer's name accounts for one match, so a second one behind the first is needed.
  return t.find(k, first + k.size()) != std::u16string_view::npos ? 1 : 0;
}

int MUI_IsShellHost(HWND sheet, const char16_t* printerName, uint16_t modeWord) {
  HWND below = sheet, top = sheet != 0 ? Up(sheet) : 0;
  // Climbs until top is the outermost window and below the one directly under it, whose title is
  // then read. For a chain sheet, A, B the title comes from A; for sheet, A it is the sheet's own.
  // A sheet with nothing above it leaves top 0 and the title empty.
  for (HWND next = top != 0 ? Up(top) : 0; next != 0; next = Up(top)) {
    below = top;
    top = next;
  }
  char16_t title[kTitleChars] = {};
  if (top != 0) GetWindowTextW(below, title, kTitleChars);

  // Before Vista the outermost window must come from the module SHELL32, compared with case. From
  // Vista on, bit 0x10 of the mode word decides instead.
  if (!sys_IsVistaOrLater()) {
    if (top == 0 || ModuleStem(top) != u"SHELL32") return kMuiNotShell;
  } else if ((modeWord & 0x10) == 0) {
    return kMuiNotShell;
  }

  char16_t own[kTitleChars] = {};
  if (sys_LoadString(kMuiOwnTitleString, own, kTitleChars) > 0 && MUI_TitleHasToken(title, own, printerName))
    return kMuiOwnTitle;
  for (const char16_t* known : PRINTPREF_TITLES)
    if (MUI_TitleHasToken(title, known, printerName)) return kMuiKnownTitle;
  char16_t printUi[kTitleChars] = {};
  // Tried last, since it reads the registry and loads a module file, which an earlier match saves.
  if (MUI_PrintUiTitle(printUi, kTitleChars) && MUI_TitleHasToken(title, printUi, printerName))
    return kMuiPrintUiTitle;
  // Passing the gate without a matching title means shell hosted; an empty title ends here too.
  return kMuiShellHosted;
}
