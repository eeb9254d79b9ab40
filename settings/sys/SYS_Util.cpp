// Shared small computations of the settings model.
#include "settings/sys/SYS_Util.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/store/Registry.h"
#include "platform/sysinfo/SysInfo.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/scramble/SCR_Scramble.h"

namespace {

constexpr char16_t kUnknownUser[] = u"UnknownUser";
constexpr char16_t kLogonKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\";
// The string that sys_MakeCustomName builds its names on.
constexpr UINT kStringPaperStem = 16;
// The string that holds the interface language as a number; sys_GetUiLanguage parses it.
constexpr UINT kStringUiLanguage = 5146;

std::u16string_view View(const char16_t* t) {
  return t == nullptr ? std::u16string_view() : std::u16string_view(t, CP_WideLength(t));
}

// Matches exactly six letters in either ASCII case, so "SYSTEM" matches and "System2" does not.
bool IsSystemName(std::u16string_view n) {
  static constexpr char16_t kSystem[] = u"system";
  if (n.size() != 6) return false;
  for (size_t i = 0; i < 6; ++i) {
    char16_t c = n[i];
    if (c >= u'A' && c <= u'Z') c = c + 32;
    if (c != kSystem[i]) return false;
  }
  return true;
}

// Counts the ideographic space U+3000 as a space too. An empty name also gives true, which sends
// it to the fallback name.
bool OnlySpaces(std::u16string_view n) {
  for (char16_t c : n)
    if (c != 0x20 && c != 0x3000) return false;
  return true;
}

// Codes first to last map to consecutive ids from id on. No two runs of the table share a code or
// an id, so a lookup in either direction has at most one match; a new run must keep that.
struct CodeRun {
  uint16_t first, last;
  DDMID id;
};
// The thirteen tables in their search order.
constexpr CodeRun kCodeRuns[] = {
    {1, 25, 1},
    {257, 288, 257}, {289, 290, 1832}, {291, 303, 291},
    {304, 336, 304}, {337, 337, 1829}, {338, 346, 338}, {347, 347, 1831}, {348, 351, 348},
    {352, 377, 352}, {378, 378, 1830}, {379, 399, 379},
    {400, 414, 400}, {415, 434, 1834}, {435, 447, 435},
    {4097, 4104, 448}, {4105, 4118, 458},
    {449, 462, 1281}, {463, 463, 4129}, {464, 499, 1296}, {500, 512, 1335},
    {961, 971, 1348}, {984, 984, 1371},
    {513, 548, 1793}, {549, 552, 1855}, {553, 560, 1861}, {573, 578, 1882},
    {769, 800, 4097}, {801, 810, 4353}, {811, 812, 4366}, {813, 822, 4130}, {823, 823, 4368},
    {824, 825, 4140},
    {897, 928, 4609},
    {1025, 1025, 5121}, {1026, 1026, 1333}, {1027, 1027, 5123}, {1028, 1028, 1332},
    {1029, 1029, 4365}, {1030, 1031, 5126}, {1032, 1032, 1334}, {1033, 1036, 5129},
    {1037, 1037, 456}, {1038, 1042, 5134}, {1043, 1044, 1859}, {1045, 1054, 5141},
    {1055, 1055, 457}, {1056, 1057, 5152}, {1058, 1058, 4363}, {1059, 1061, 5155},
    {1062, 1062, 4364}, {1063, 1111, 5159},
    {1281, 1281, 8201}, {1297, 1298, 8202}, {1307, 1310, 8204}, {1311, 1320, 5889},
    {1321, 1330, 5909}, {1331, 1340, 5929}, {1341, 1415, 6145}, {1416, 1425, 6401},
    {1426, 1429, 8208}, {1430, 1439, 5899}, {1536, 1545, 5919}, {1546, 1555, 5939},
    {1556, 1556, 8212}, {1557, 1661, 6220}, {1662, 1671, 6411}, {1672, 1673, 8213},
};

// A row is found by linear search, so the order is free. A listed code with region 0 gets the same
// answer as a code that is not listed.
struct Country {
  uint16_t code;
  uint8_t region, subRegion;
};
constexpr Country kCountries[50] = {
    {1, 4, 0},   {2, 4, 0},   {51, 3, 0},  {52, 3, 0},  {54, 3, 0},  {55, 3, 0},  {56, 3, 0},
    {57, 3, 0},  {58, 3, 0},  {593, 3, 0}, {60, 2, 0},  {62, 2, 0},  {63, 2, 0},  {65, 2, 0},
    {66, 2, 0},  {82, 2, 0},  {84, 2, 0},  {86, 2, 1},  {852, 2, 1}, {886, 2, 0}, {81, 1, 0},
    {7, 0, 0},   {20, 0, 0},  {27, 0, 0},  {30, 0, 0},  {31, 0, 0},  {32, 0, 0},  {33, 0, 0},
    {34, 0, 0},  {36, 0, 0},  {39, 0, 0},  {40, 0, 0},  {41, 0, 0},  {43, 0, 0},  {44, 0, 0},
    {45, 0, 0},  {46, 0, 0},  {47, 0, 0},  {48, 0, 0},  {49, 0, 0},  {61, 0, 0},  {64, 0, 0},
    {90, 0, 0},  {91, 0, 0},  {212, 0, 0}, {351, 0, 0}, {353, 0, 0}, {358, 0, 0}, {359, 0, 0},
    {420, 0, 0},
};

// Both marks lie above the regions of the table (0 to 4). 255 is the cache's own "not asked yet";
// 254 is handed to callers when the country cannot be read, and it is cached like an answer.
constexpr int kNotComputed = 255;
constexpr int kUnavailable = 254;

// Answers derived from the user's country, guarded by kLockLocale. A measure of 0 means not
// computed, while the regions use 255 because 0 is a real region.
struct LocaleCache {
  int measure = 0;
  int region = kNotComputed;
  int subRegion = kNotComputed;
};
LocaleCache g_locale;

// The user's country code from the locale query, or -1.
int UserCountry() {
  char16_t text[16];
  // A failed query and a text that is not a plain number both give -1, which the callers take as
  // "no country known".
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 16) == 0) return -1;
  uint32_t v = 0;
  return sys_ParseNumber(text, &v) ? static_cast<int>(v) : -1;
}

// Null when the code is not listed; the callers then use region 0.
const Country* FindCountry(int code) {
  for (const Country& c : kCountries)
    if (c.code == code) return &c;
  return nullptr;
}

}  // namespace

// Tries the account name, then the default logon name if the first failed or is "system", then a
// fixed name. *chars is only read, as the room including the terminator; the length comes back as
// the result, without the terminator.
int sys_GetCurrentUserName(char16_t* buffer, DWORD* chars) {
  if (buffer == nullptr || chars == nullptr || *chars == 0) return 0;
  const DWORD room = *chars;
  DWORD n = room;
  bool ok = GetUserNameW(buffer, &n) && !IsSystemName(View(buffer));
  if (!ok) {
    HKEY key = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLogonKey, 0, KEY_READ, &key) == 0) {
      DWORD type = 0, size = 0;
      if (RegQueryValueExW(key, u"DefaultUserName", nullptr, &type, nullptr, &size) == 0 &&
          type == REG_SZ && size <= room && size >= 2) {
        // One element more than the value needs stays zero, because a registry string may be
        // stored without its terminator.
        std::vector<char16_t> name(size / 2 + 1, 0);
        if (RegQueryValueExW(key, u"DefaultUserName", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(name.data()), &size) == 0) {
          const std::u16string_view v = View(name.data());
          // Strictly less, so that the terminator fits as well.
          if (v.size() < room) {
            std::memcpy(buffer, v.data(), v.size() * sizeof(char16_t));
            buffer[v.size()] = 0;
            ok = true;
          }
        }
      }
      RegCloseKey(key);
    }
  }
  // ok is tested first because after a failed query the buffer may hold no terminated text to look
  // at.
  if (!ok || OnlySpaces(View(buffer))) {
    // Counts the terminator: 12 characters are needed, and a smaller buffer gives 0.
    const size_t len = sizeof kUnknownUser / sizeof kUnknownUser[0];
    if (len > room) return 0;
    std::memcpy(buffer, kUnknownUser, sizeof kUnknownUser);
  }
  return static_cast<int>(CP_WideLength(buffer));
}

// The whole text must be digits: signs, spaces and trailing characters are refused. "0x1F" gives
// 31, "31" gives 31, while "0x" and "12a" give 0. *value is written only on success.
int sys_ParseNumber(const char16_t* text, uint32_t* value) {
  if (text == nullptr || value == nullptr || text[0] == 0) return 0;
  uint64_t v = 0;
  if (text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    const char16_t* p = text + 2;
    if (*p == 0) return 0;
    for (; *p != 0; ++p) {
      int d;
      if (*p >= u'0' && *p <= u'9') d = *p - u'0';
      else if (*p >= u'a' && *p <= u'f') d = *p - u'a' + 10;
      else if (*p >= u'A' && *p <= u'F') d = *p - u'A' + 10;
      else return 0;
      v = v * 16 + static_cast<uint64_t>(d);
      // Checked after each digit, so v enters the next step with at most 32 bits and the 64-bit
      // product cannot overflow.
      if (v > 0xFFFFFFFFu) return 0;
    }
  } else {
    for (const char16_t* p = text; *p != 0; ++p) {
      if (*p < u'0' || *p > u'9') return 0;
      v = v * 10 + static_cast<uint64_t>(*p - u'0');
      if (v > 0xFFFFFFFFu) return 0;
    }
  }
  *value = static_cast<uint32_t>(v);
  return 1;
}

// Four characters for each started group of three bytes, plus the terminator: 4 bytes give 2
// groups and 9. A negative count gives -10.
int sys_Base64Size(int n) { return n < 0 ? -10 : (n + 2) / 3 * 4 + 1; }
// An upper bound with one byte to spare: 8 characters give 7. A rest of fewer than four characters
// adds nothing.
int sys_Base64DecodedSize(int n) { return n < 0 ? -10 : n / 4 * 3 + 1; }

// Scrambles into a temporary block first, then writes that block as Base64. -2 is a negative
// length, -10 no memory; other codes come unchanged from the two steps.
int sys_EncodeBytes(const uint8_t* data, int length, char* out, int* outLength, int capacity) {
  if (length < 0) return -2;
  std::vector<uint8_t> temp;
  try {
    temp.resize(static_cast<size_t>(length) + 1);
  } catch (...) {
    // Turns the allocation's exception into a code, so it does not leave this function.
    return -10;
  }
  int n = 0;
  int r = SCR_Scramble(data, length, temp.data(), &n, length + 1);
  if (r != 0) return r;
  return SCR_Base64Encode(temp.data(), n, out, outLength, capacity);
}

// Runs the steps of sys_EncodeBytes backwards. The same SCR_Scramble call serves both directions.
int sys_DecodeBytes(const char* text, int length, uint8_t* out, int* outLength, int capacity) {
  if (length < 0) return -2;
  std::vector<uint8_t> temp;
  try {
    // Base64 decoding shrinks its input, so a block the length of the text is large enough.
    temp.resize(static_cast<size_t>(length) + 1);
  } catch (...) {
    return -10;
  }
  int n = 0;
  int r = SCR_Base64Decode(text, length, temp.data(), &n, length + 1);
  if (r != 0) return r;
  // Text that decodes to nothing is an error rather than an empty result.
  if (n == 0) return -2;
  return SCR_Scramble(temp.data(), n, out, outLength, capacity);
}

// Mode 1 encodes and any other mode decodes. An empty text is refused before *out is cleared, so
// *out has a defined value only after that first test. On success the caller frees the block with
// GlobalFree.
int sys_EncodeText(int mode, const char16_t* text, char16_t** out) {
  if (text == nullptr || out == nullptr || text[0] == 0) return 0;
  *out = nullptr;
  std::string ansi;
  if (!CP_FromWide(CP_ACP, View(text), &ansi)) return 0;
  const int n = static_cast<int>(ansi.size());
  std::string result;
  if (mode == 1) {
    // The buffer gets the worst-case size, terminator included, and is cut to the count really
    // written, so the terminator is not converted as text. Two bytes ask for 5 characters.
    result.resize(static_cast<size_t>(sys_Base64Size(n)));
    int written = 0;
    if (sys_EncodeBytes(reinterpret_cast<const uint8_t*>(ansi.data()), n, result.data(), &written,
                        static_cast<int>(result.size())) != 0)
      return 0;
    result.resize(static_cast<size_t>(written));
  } else {
    result.resize(static_cast<size_t>(sys_Base64DecodedSize(n)));
    int written = 0;
    if (sys_DecodeBytes(ansi.data(), n, reinterpret_cast<uint8_t*>(result.data()), &written,
                        static_cast<int>(result.size())) != 0)
      return 0;
    result.resize(static_cast<size_t>(written));
  }
  std::u16string wide;
  if (!CP_ToWide(CP_ACP, result, &wide)) return 0;
  // The zeroed block leaves the terminator in place behind the copied text.
  auto* p = static_cast<char16_t*>(GlobalAlloc(GPTR, (wide.size() + 1) * sizeof(char16_t)));
  if (p == nullptr) return 0;
  std::memcpy(p, wide.data(), wide.size() * sizeof(char16_t));
  *out = p;
  return 1;
}

// With the self selector, codes 448 to 450 and 1281 to 1330 are their own ids. This has to come
// before the table, which would turn 449 into 1281. Otherwise the offset within the run is added
// to its first id: 290 is the second code of the run from 289, so it gives 1832 + 1 = 1833. *id is
// untouched when nothing matches.
int dma_MapCodeToID(uint16_t code, DDMID* id, uint16_t selector) {
  if (id == nullptr) return 0;
  if (selector == kMapSelfSelector && ((code >= 448 && code <= 450) || (code >= 1281 && code <= 1330))) {
    *id = code;
    return 1;
  }
  for (const CodeRun& r : kCodeRuns) {
    if (code >= r.first && code <= r.last) {
      *id = static_cast<DDMID>(r.id + (code - r.first));
      return 1;
    }
  }
  return 0;
}

// The inverse of the table part of dma_MapCodeToID: id 1833 lies one past 1832, so it gives 289 +
// 1 = 290. It does not know the self selector.
int dma_MapIDToCode(DDMID id, uint16_t* code) {
  if (code == nullptr) return 0;
  for (const CodeRun& r : kCodeRuns) {
    // The id range has the same length as the code range, since a run maps one to one.
    const uint32_t last = r.id + (r.last - r.first);
    if (id >= r.id && id <= last) {
      *code = static_cast<uint16_t>(r.first + (id - r.id));
      return 1;
    }
  }
  return 0;
}

int32_t sys_MmToInchValue(int32_t value, int32_t* tenth) {
  // Goes from tenths of a millimetre to thousandths of an inch, then rounds to hundredths: 2100
  // gives 8267, plus 5 is 8272, and so 827. Working on the absolute value in 64 bits rounds
  // negative values the same way and keeps the product from overflowing.
  const int64_t q = std::llabs(int64_t{value}) * 1000 / 254 + 5;
  if (tenth != nullptr) *tenth = static_cast<int32_t>(q % 10);
  return static_cast<int32_t>((value < 0 ? -1 : 1) * (q / 10));
}

// Hundredths of an inch back to tenths of a millimetre, rounded: 850 gives 21590, plus 5, divided
// by 10, is 2159. A round trip may be off by one, as 2100 becomes 827 and then 2101.
int32_t sys_InchToMmValue(int32_t value) {
  const int64_t q = (std::llabs(int64_t{value}) * 254 / 10 + 5) / 10;
  return static_cast<int32_t>((value < 0 ? -1 : 1) * q);
}

// Digits are cut, not rounded. 1234 gives 12 and 34, or 12 and 3 when flag asks for one digit.
int sys_SplitHundredths(int flag, uint16_t value, uint16_t* whole, uint16_t* fraction) {
  if (whole == nullptr || fraction == nullptr) return 0;
  *whole = static_cast<uint16_t>(value / 100);
  *fraction = static_cast<uint16_t>(flag ? (value % 100) / 10 : value % 100);
  return 1;
}

// Two sheets match when both sides differ by at most 10 units, whichever way each is turned. 2100
// x 2970 against 2970 x 2105 is compared crosswise and gives differences of -5 and 0, a match.
int ddd_SizesMatch(uint16_t wA, uint16_t lA, uint16_t wB, uint16_t lB) {
  // The comparisons are strict, so a square sheet takes the crosswise branch; with equal sides
  // that compares the same numbers.
  const bool same = (lA < wA && lB < wB) || (wA < lA && wB < lB);
  const int d1 = same ? wA - wB : wA - lB;
  const int d2 = same ? lA - lB : lA - wB;
  return std::abs(d1) <= 10 && std::abs(d2) <= 10 ? 1 : 0;
}

// *flag is 0 for the country codes 1, 2, 50 to 59 and 500 to 599, and 1 for all others. Without a
// known country the result is 0 and *flag is unchanged.
int sys_IsLetterCountry(int* flag) {
  if (flag == nullptr) return 0;
  const int c = UserCountry();
  if (c < 0) return 0;
  *flag = (c >= 1 && c <= 2) || (c >= 50 && c <= 59) || (c >= 500 && c <= 599) ? 0 : 1;
  return 1;
}

// 1 for the countries to which sys_IsLetterCountry gives flag 0, else 2, also when the country is
// unknown. A call with enabled 0 answers 2 and leaves the cache alone.
int sys_GetMeasureSystem(int enabled) {
  if (!enabled) return 2;
  sys_EnterLock(kLockLocale);
  if (g_locale.measure == 0) {
    int flag = 1;
    g_locale.measure = sys_IsLetterCountry(&flag) && flag == 0 ? 1 : 2;
  }
  const int m = g_locale.measure;
  sys_LeaveLock(kLockLocale);
  return m;
}

#if defined(VOR_RENDER_DRIVER)
bool sys_SetMeasureSystem(int value) {
  if (value != 1 && value != 2) return false;
  sys_EnterLock(kLockLocale);
  // Overwrites the cached answer, so sys_GetMeasureSystem returns this value until
  // sys_ResetLocaleCache drops it.
  g_locale.measure = value;
  sys_LeaveLock(kLockLocale);
  return true;
}
#endif

// Asks the system on each call. Collapsing folds region 2 into 1 and 3 into 0 and leaves the rest:
// code 82 gives 2, or 1 when collapsed. An unknown country returns 254 before that step.
int sys_LookupCountryRegion(int collapse) {
  const int c = UserCountry();
  if (c < 0) return kUnavailable;
  const Country* row = FindCountry(c);
  int region = row != nullptr ? row->region : 0;
  if (collapse) region = region == 2 ? 1 : region == 3 ? 0 : region;
  return region;
}

int sys_GetCountryRegion(int collapse) {
  sys_EnterLock(kLockLocale);
  // The region is cached uncollapsed, so callers with and without collapse can share it; the
  // folding below works on the local copy.
  if (g_locale.region == kNotComputed) g_locale.region = sys_LookupCountryRegion(0);
  int region = g_locale.region;
  sys_LeaveLock(kLockLocale);
  if (collapse && region != kUnavailable) region = region == 2 ? 1 : region == 3 ? 0 : region;
  return region;
}

// Of the listed codes only 86 and 852 have a subregion other than 0. Unlisted codes give 0 too, an
// unknown country 254.
int sys_LookupCountrySubRegion() {
  const int c = UserCountry();
  if (c < 0) return kUnavailable;
  const Country* row = FindCountry(c);
  return row != nullptr ? row->subRegion : 0;
}

int sys_GetCountrySubRegion() {
  sys_EnterLock(kLockLocale);
  // A 254 is kept as well, so a failed query is not repeated until the cache is reset.
  if (g_locale.subRegion == kNotComputed) g_locale.subRegion = sys_LookupCountrySubRegion();
  const int r = g_locale.subRegion;
  sys_LeaveLock(kLockLocale);
  return r;
}

// Also drops a measure system set by sys_SetMeasureSystem.
void sys_ResetLocaleCache() {
  sys_EnterLock(kLockLocale);
  g_locale = LocaleCache{};
  sys_LeaveLock(kLockLocale);
}

int sys_GetUiLanguage(uint16_t* language) {
  // Room for five digits and the terminator, enough for the largest 16-bit value, 65535.
  char16_t text[6];
  if (language == nullptr || sys_LoadString(kStringUiLanguage, text, 6) == 0) return 0;
  uint32_t v = 0;
  if (!sys_ParseNumber(text, &v) || v > 0xFFFF) return 0;
  *language = static_cast<uint16_t>(v);
  return 1;
}

int sys_IsRtlLanguage() {
  uint16_t lang = 0;
  // 1037 and 1025 are the Windows language ids of Hebrew and Arabic. When the language cannot be
  // read, the text counts as left to right.
  return sys_GetUiLanguage(&lang) && (lang == 1037 || lang == 1025) ? 1 : 0;
}

int sys_MessageBox(HWND window, const char16_t* text, const char16_t* caption, UINT type) {
  // The reading order is added to the caller's flags, so buttons and icon stay as asked.
  if (sys_IsRtlLanguage()) type |= MB_RTLREADING | MB_RIGHT;
  return MessageBoxW(window, text, caption, type);
}

// Trailing digits of the stem are dropped before the new number goes on, so a stem of "Custom1"
// with index 4 gives "Custom5" and not "Custom15". The index is zero-based, the number shown
// starts at 1.
int sys_MakeCustomName(int index, char16_t* buffer, int chars) {
  if (buffer == nullptr || chars <= 0) return 0;
  char16_t stem[33];
  std::u16string name = sys_LoadString(kStringPaperStem, stem, 33) > 0 ? std::u16string(stem)
                                                                       : std::u16string(u"Custom");
  while (!name.empty() && name.back() >= u'0' && name.back() <= u'9') name.pop_back();
  const std::string number = std::to_string(index + 1);
  name.append(number.begin(), number.end());
  // Tested before the copy, so a name that is too long leaves the buffer unchanged.
  if (name.size() + 1 > static_cast<size_t>(chars)) return 0;
  std::memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(char16_t));
  return 1;
}

// Adds a slash and a string resource to a path and lowers *remaining by what was added, so calls
// can be chained one folder at a time. On failure both path and count stay as they were.
int sys_AppendResourceString(DWORD* remaining, UINT n, char16_t* buffer) {
  if (remaining == nullptr || buffer == nullptr || n == 0) return 0;
  char16_t text[261];
  const int len = sys_LoadString(n, text, 261);
  if (len == 0) return 0;
  // Slash, text and terminator must all fit: a text of 6 is refused with 7 remaining and accepted
  // with 8, which leaves 1. That one is the terminator, which the subtraction below does not
  // count.
  if (static_cast<DWORD>(len) + 1 >= *remaining) return 0;
  const size_t at = CP_WideLength(buffer);
  // The slash replaces the old terminator, and the copy brings a new one along.
  buffer[at] = u'/';
  std::memcpy(buffer + at + 1, text, (static_cast<size_t>(len) + 1) * sizeof(char16_t));
  *remaining -= static_cast<DWORD>(len) + 1;
  return 1;
}

namespace {

constexpr int kMaxItems = 20;

// One piece of the format: a run of literal text or one placeholder. arg is zero-based, so "%1s"
// has arg 0.
struct FormatItem {
  bool placeholder = false;
  int arg = 0;
  char16_t type = 0;
  std::u16string text;  // literal text, or the placeholder's own characters
  std::u16string value;
};

bool IsTypeLetter(char16_t c) { return c == u's' || c == u'd' || c == u'S' || c == u'D'; }

}  // namespace

// Splits the format into items, fetches the arguments, then writes the items out. A null buffer
// with size 0 measures: the result is the length without the terminator.
int sys_FormatText(char16_t* buffer, int size, const char16_t* format, va_list args) {
  if (format == nullptr || size < 0) return 0;
  std::vector<FormatItem> items;
  int placeholders = 0;
  const std::u16string_view f = View(format);
  size_t i = 0;
  // Neighbouring literal characters join the last literal item, so a run of text uses up one item,
  // however long.
  auto literal = [&](std::u16string_view s) {
    if (!items.empty() && !items.back().placeholder) {
      items.back().text.append(s);
    } else {
      FormatItem it;
      it.text = std::u16string(s);
      items.push_back(it);
    }
  };
  while (i < f.size()) {
    const bool startsItem = items.empty() || items.back().placeholder;
    // A digit from 1 to 9 may stand between the sign and the letter. A percent sign that starts
    // neither form stays ordinary text.
    const bool isPlaceholder =
        f[i] == u'%' && i + 1 < f.size() &&
        (IsTypeLetter(f[i + 1]) || (f[i + 1] >= u'1' && f[i + 1] <= u'9' && i + 2 < f.size() && IsTypeLetter(f[i + 2])));
    // From the twentieth item on, the rest of the format is literal.
    if ((isPlaceholder || startsItem) && items.size() == kMaxItems - 1) {
      literal(f.substr(i));
      break;
    }
    if (f[i] == u'%' && i + 1 < f.size() && f[i + 1] == u'%') {
      literal(u"%");
      i += 2;
    } else if (isPlaceholder) {
      FormatItem it;
      it.placeholder = true;
      if (IsTypeLetter(f[i + 1])) {
        // A placeholder without a number takes the count of placeholders before it, numbered ones
        // included: in "%2s%d" the second one has arg 1.
        it.arg = placeholders;
        it.type = f[i + 1];
        it.text = std::u16string(f.substr(i, 2));
        i += 2;
      } else {
        it.arg = f[i + 1] - u'1';
        it.type = f[i + 2];
        it.text = std::u16string(f.substr(i, 3));
        i += 3;
      }
      ++placeholders;
      items.push_back(it);
    } else {
      literal(f.substr(i, 1));
      ++i;
    }
  }
  // Arguments in the order of their numbers; every placeholder of a number
  // takes one, and the last one taken is that number's value.
  for (int n = 0; n < placeholders; ++n) {
    std::u16string value;
    bool taken = false;
    for (const FormatItem& it : items) {
      if (!it.placeholder || it.arg != n) continue;
      if (it.type == u's' || it.type == u'S') {
        value = std::u16string(View(va_arg(args, const char16_t*)));
      } else {
        const std::string d = std::to_string(va_arg(args, int));
        value.assign(d.begin(), d.end());
      }
      taken = true;
    }
    if (!taken) continue;
    for (FormatItem& it : items)
      if (it.placeholder && it.arg == n) it.value = value;
  }
  size_t total = 0;
  if (buffer != nullptr && size > 0) buffer[0] = 0;
  for (const FormatItem& it : items) {
    std::u16string piece;
    // A number beyond the count of placeholders took no argument, so its own characters are shown:
    // a lone "%5s" has arg 4 against a count of 1 and appears as written. The capital letters S
    // and D take their argument but put out nothing.
    if (!it.placeholder || it.arg >= placeholders) piece = it.text;
    else if (it.type == u's' || it.type == u'd') piece = it.value;
    // A piece that does not fit with a terminator is left out whole, and later ones may still go
    // in. With size 10, "Hello " is written, "Printer" would reach 13 and is skipped, and "!"
    // follows, giving "Hello !" and 7.
    if (size != 0 && total + piece.size() >= static_cast<size_t>(size)) continue;
    if (buffer != nullptr) {
      std::memcpy(buffer + total, piece.data(), piece.size() * sizeof(char16_t));
      buffer[total + piece.size()] = 0;
    }
    total += piece.size();
  }
  return static_cast<int>(total);
}

int sys_FormatTextArgs(char16_t* buffer, int size, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = sys_FormatText(buffer, size, format, args);
  va_end(args);
  return n;
}

// Lowers the resolution when the longer side of the paper would exceed the dot limit. 1 means that
// the resolution now fits, changed or not; 0 means a value could not be read or written, or the
// paper has no size.
int dmd_CheckResolutionForPaper(DRV_DEVMODE* devmode) {
  if (devmode == nullptr) return 0;
  uint16_t type = 0, loc = 0;
  uint32_t size = 0, width = 0, length = 0, quality = 0;
  if (dma_GetValue(10, devmode, nullptr, &type, &size, &width, &loc) != DMA_OK ||
      dma_GetValue(9, devmode, nullptr, &type, &size, &length, &loc) != DMA_OK ||
      dma_GetValue(20, devmode, nullptr, &type, &size, &quality, &loc) != DMA_OK)
    return 0;
  const int w = static_cast<int16_t>(width), l = static_cast<int16_t>(length);
  const int longer = w > l ? w : l;
  if (longer <= 0) return 0;
  // The sides are 16-bit tenths of a millimetre. A side of 2970 allows 2394 dots per inch; one of
  // 14000 allows 508, so 600 is lowered to 300. The longest possible side, 32767, still allows
  // 217, which leaves room for 200.
  const int limit = 7112000 / longer;  // 28000 dots along the longer side
  if (limit == 0) return 0;
  const int current = static_cast<int16_t>(quality);
  // Negative quality values stand for named print qualities, not dots per inch; they are below any
  // limit and pass unchanged.
  if (limit >= current) return 1;
  for (int v : {600, 300, 200}) {
    if (limit > v) {
      const int16_t value = static_cast<int16_t>(v);
      // Fields 20 and 21 get the same value, so the resolution stays equal in both directions.
      if (dma_SetValue(20, devmode, nullptr, DMA_TYPE_SHORT, 2, &value) != DMA_OK ||
          dma_SetValue(21, devmode, nullptr, DMA_TYPE_SHORT, 2, &value) != DMA_OK)
        return 0;
      return 1;
    }
  }
  return 0;
}

// Builds the transform that sys_TransformPoint applies. The result is 1 for an item placed once,
// the number of tiles when it is repeated, and -1 on failure; *out is written only on success.
int sys_MakeRotation(const float page[2], const float item[2], int16_t angle, uint16_t mode,
                     uint16_t placement, SYS_TRANSFORM* out) {
  if (page == nullptr || item == nullptr || out == nullptr) return -1;
  const float r = static_cast<float>(angle * 3.1415926536 / 180);
  float s = std::sin(r), c = std::cos(r);
  const float w = item[0], h = item[1];
  SYS_TRANSFORM t{};
  float ew, eh;
  if (mode == 2) {
    const float hw = w / 2, hh = h / 2;
    // Mode 2 turns about the item's centre: the offset is the centre minus its rotated position,
    // so the centre stays put. The extent is then taken as the unrotated size.
    t.dx = hw - (hw * c + hh * s);
    t.dy = hh - (hh * c - hw * s);
    ew = w;
    eh = h;
  } else if (angle >= 0) {
    // For 0 to 90 degrees this is the box around the turned item, and dy moves it back to start at
    // 0. A 200 x 100 item at 90 degrees has a box of 100 x 200 and dy 200.
    ew = c * w + s * h;
    eh = s * w + c * h;
    t.dx = 0;
    t.dy = s * w;
  } else {
    // For a negative angle the turned item reaches below 0 across instead of down, so the shift
    // goes into dx: at -90 degrees a 200 x 100 item gets dx 100.
    const float s2 = std::sin(-r), c2 = std::cos(-r);
    ew = c2 * w + s2 * h;
    eh = s2 * w + c2 * h;
    t.dx = s2 * h;
    t.dy = 0;
  }
  t.m11 = std::cos(r);
  t.m12 = std::sin(r);
  t.m21 = -std::sin(r);
  t.m22 = std::cos(r);
  int result;
  if (placement != 0) {
    // Bits 8 to 11 place the item across and bits 0 to 3 down: 2 centres it, 3 moves it to the far
    // edge, other values leave it at the start. 0x0203 means centred across and at the far edge
    // down.
    const int across = (placement >> 8) & 0xF, down = placement & 0xF;
    if (across == 2) t.dx += page[0] / 2 - ew / 2;
    if (across == 3) t.dx += page[0] - ew;
    if (down == 2) t.dy += page[1] / 2 - eh / 2;
    if (down == 3) t.dy += page[1] - eh;
    // The tile counts stay 0 here, which tells sys_TransformPoint to ignore its tile number.
    result = 1;
  } else {
    // An item without extent cannot be tiled: it would need endless tiles.
    if (!(ew > 0) || !(eh > 0)) return -1;
    t.stepX = ew;
    t.stepY = eh;
    // Rounds up so that the page is covered: a page of 1000 with a step of 300 gives 3, and as 900
    // falls short, 4. The cap keeps the count within its 16-bit field.
    auto count = [](float pageSize, float step) {
      double n = std::floor(pageSize / step);
      if (!(n >= 0)) n = 0;
      if (n * step < pageSize) n += 1;
      return n > 65535 ? 65535.0 : n;
    };
    t.tilesAcross = static_cast<uint16_t>(count(page[0], ew));
    t.tilesDown = static_cast<uint16_t>(count(page[1], eh));
    const int64_t tiles = int64_t{t.tilesAcross} * t.tilesDown;
    // The product may exceed an int, so it is formed in 64 bits and capped before the return.
    result = static_cast<int>(tiles > 0x7FFFFFF ? 0x7FFFFFF : tiles);
  }
  *out = t;
  return result;
}

// Tiles are numbered row by row from 0: with 4 across, tile 6 is column 2 of row 1. A tile past
// the last one gives -1.
int sys_TransformPoint(const SYS_TRANSFORM* t, const float point[2], uint32_t tile, float out[2]) {
  if (t == nullptr || point == nullptr || out == nullptr) return -1;
  float dx = t->dx, dy = t->dy;
  const uint32_t tiles = uint32_t{t->tilesAcross} * t->tilesDown;
  if (tiles != 0) {
    if (tile >= tiles) return -1;
    dx += static_cast<float>(tile % t->tilesAcross) * t->stepX;
    dy += static_cast<float>(tile / t->tilesAcross) * t->stepY;
  }
  // out must be a different array from point, because out[0] is written before point[0] is read
  // again for the second line.
  out[0] = point[0] * t->m11 + point[1] * t->m12 + dx;
  out[1] = point[0] * t->m21 + point[1] * t->m22 + dy;
  return 0;
}
