// Shared system utilities.
#include "settings/sys/SYS_Misc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/Registry.h"
#include "platform/store/StoreAdmin.h"
#include "platform/sysinfo/SysInfo.h"
#include "settings/ddd/DDD_Access.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/USR_Store.h"
#include "settings/sys/SYS_Text.h"
#include "settings/sys/SYS_Util.h"

namespace {

constexpr char16_t kSharedDocumentsValue[] = u"SharedDocuments";
// Used when the machine setting is missing, empty or not a plain string.
constexpr char16_t kNoSharedDocuments[] = u"C:";
constexpr DWORD kSharedPathChars = 261;
constexpr UINT kDataFolderString = 9374;
constexpr UINT kDataKindStrings[3] = {9377, 9378, 9379};
constexpr uint32_t kTestCompanion = kDddCapabilityBit + 0x2B;
constexpr size_t kFontTableStep = 1280;

size_t Length(const char16_t* t) {
  size_t n = 0;
  while (t[n] != 0) ++n;
  return n;
}

// The block is zero-filled, so copying the characters alone leaves a terminator and zeros in any
// extra room. The caller owns it; null means the allocation failed.
char16_t* Block(const std::u16string& text, size_t minimumBytes) {
  const size_t bytes = std::max(minimumBytes, (text.size() + 1) * 2);
  auto* out = static_cast<char16_t*>(GlobalAlloc(GPTR, bytes));
  if (out != nullptr) std::memcpy(out, text.data(), text.size() * 2);
  return out;
}

// A missing key, a missing value and a buffer that is too small all come back as false, so callers
// can fall back to a default.
bool MachineSetting(const char16_t* name, DWORD* type, BYTE* data, DWORD* size) {
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSysSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  const LONG rc = RegQueryValueExW(key, name, nullptr, type, data, size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

}  // namespace

int sys_IsAtLeast(uint32_t a, uint32_t b) { return a >= b ? 1 : 0; }

// Reads leading blanks, one sign and then digits up to the first other character: "12ab" gives 12,
// and text without digits gives 0.
int sys_WToI(const char16_t* text) {
  if (text == nullptr) return 0;
  while (*text == u' ' || *text == u'\t') ++text;
  bool negative = false;
  if (*text == u'-' || *text == u'+') negative = *text++ == u'-';
  int64_t v = 0;
  for (; *text >= u'0' && *text <= u'9'; ++text) {
    v = v * 10 + (*text - u'0');
    if (v > INT32_MAX) v = INT32_MAX + int64_t{1};  // saturates rather than overflowing
  }
  // The cap is 2147483648, one above INT32_MAX: negated it is exactly INT32_MIN, while a positive
  // result needs the second limit.
  return static_cast<int>(negative ? -v : (v > INT32_MAX ? INT32_MAX : v));
}

// Gives n when no terminator lies within the first n characters, which sys_WcsAppendMax uses to
// detect an unterminated buffer. Null counts as empty.
size_t sys_WcsLenMax(const char16_t* text, size_t n) {
  size_t i = 0;
  while (text != nullptr && i < n && text[i] != 0) ++i;
  return i;
}

size_t sys_StrLenMax(const char* text, size_t n) {
  size_t i = 0;
  while (text != nullptr && i < n && text[i] != 0) ++i;
  return i;
}

// Here n is the size of the whole buffer, terminator included, not the room left. With n = 6,
// "abc" plus "xyz" becomes "abcxy".
void sys_WcsAppendMax(char16_t* buffer, size_t n, const char16_t* text) {
  if (buffer == nullptr || n == 0) return;
  size_t at = sys_WcsLenMax(buffer, n);
  // No terminator was found, so the last character is given up for one and nothing is appended.
  if (at >= n) {
    buffer[n - 1] = 0;
    return;
  }
  for (size_t i = 0; text != nullptr && text[i] != 0 && at + 1 < n; ++i) buffer[at++] = text[i];
  buffer[at] = 0;
}

int sys_FreeIfSet(void* block) {
  if (block != nullptr) GlobalFree(block);
  return 1;
}

size_t sys_GetBlockSize(const void* block) { return block != nullptr ? GlobalSize(block) : 0; }

// The length excludes the terminator, while the count from sys_ToWideAlloc is one above the
// converter's. A previous pointer in out is overwritten without being freed.
int sys_ToAnsiAlloc(const char16_t* text, char** out, DWORD* length, UINT codePage) {
  if (text == nullptr || out == nullptr) return 0;
  *out = sys_ToAnsiAllocChecked(sys_CheckCodePage(codePage), text);
  if (*out == nullptr) return 0;
  if (length != nullptr) *length = static_cast<DWORD>(std::strlen(*out));
  return 1;
}

int sys_ToWideAlloc(const char* text, char16_t** out, DWORD* chars, UINT codePage) {
  if (text == nullptr || out == nullptr) return 0;
  DWORD n = 0;
  *out = sys_ToWideAllocChecked(sys_CheckCodePage(codePage), text, &n);
  if (*out == nullptr) return 0;
  if (chars != nullptr) *chars = n + 1;
  return 1;
}

// On entry remaining is the room in characters including the terminator. It drops by the text
// length alone, so the terminator's place stays available to the next append: 261 becomes 259
// after "C:".
int sys_GetSharedDocumentsFolder(char16_t* buffer, DWORD* remaining) {
  if (buffer == nullptr || remaining == nullptr) return 0;
  char16_t folder[kSharedPathChars] = {};
  // The size offered is one character short of the zeroed array, so a value stored without a
  // terminator still ends.
  DWORD type = 0, size = sizeof folder - 2;
  std::u16string text = kNoSharedDocuments;
  if (MachineSetting(kSharedDocumentsValue, &type, reinterpret_cast<BYTE*>(folder), &size) && type == REG_SZ &&
      folder[0] != 0)
    text = folder;
  if (text.size() + 1 > *remaining) return 0;
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * 2);
  *remaining -= static_cast<DWORD>(text.size());
  return 1;
}

// Kind 0 stops at the data folder; kinds 1 to 3 add one more name. The path is built in a local
// array, so the caller's buffer is untouched on failure.
int sys_GetSharedDataPath(int kind, char16_t* buffer, size_t chars) {
  if (buffer == nullptr || kind < 0 || kind > 3) return 0;
  char16_t path[kSharedPathChars] = {};
  DWORD remaining = kSharedPathChars;
  if (sys_GetSharedDocumentsFolder(path, &remaining) == 0) return 0;
  if (sys_AppendResourceString(&remaining, kDataFolderString, path) == 0) return 0;
  if (kind != 0 && sys_AppendResourceString(&remaining, kDataKindStrings[kind - 1], path) == 0) return 0;
  const size_t n = Length(path);
  if (n >= chars) return 0;
  std::memcpy(buffer, path, (n + 1) * 2);
  return 1;
}

namespace {
// Every missing folder of an absolute path, made for the user alone; the
// folders already there are left as they are.
bool MakeFolders(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  // Works from the top down, since a folder can't be made before its parent: "/a/b" checks "/a",
  // then "/a/b". At npos the substring is the whole path.
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    struct stat st{};
    if (::stat(part.c_str(), &st) != 0) {
      // EEXIST is accepted because another process can make the folder between the two calls.
      if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    } else if (!S_ISDIR(st.st_mode)) {
      return false;
    }
    if (at == std::string::npos) return true;
  }
}

// The driver's own folders below the user's data home are the user's
// alone: each is made at 0700, and one already there must be a folder of
// the user's (not a link) closed to everyone else.  Missing levels of the
// data home itself are made at 0700 too.
bool MakeUserDataFolders(const std::string& home, const std::string& path) {
  // The path must continue past the home folder with a slash. A bare prefix match would let
  // "/home/ab" pass as lying below "/home/a".
  if (!MakeFolders(home) || path.size() <= home.size() + 1 || path.compare(0, home.size(), home) != 0 ||
      path[home.size()] != '/')
    return false;
  for (size_t at = path.find('/', home.size() + 1);; at = path.find('/', at + 1)) {
    if (!SYSI_PrivateFolder(path.substr(0, at), true)) return false;
    if (at == std::string::npos) return true;
  }
}
}  // namespace

// Returns the user's folder for kinds 1 to 3 and creates it on the way. Unlike
// sys_GetSharedDataPath it has no kind 0.
int sys_GetUserDataPath(int kind, char16_t* buffer, size_t chars) {
  if (buffer == nullptr || kind < 1 || kind > 3) return 0;
  const std::string home = STO_UserDataHome();
  std::u16string path;
  // Leaves room for at least one character and the terminator, so the copy below fits and
  // remaining starts at 2 or more.
  if (home.empty() || !CP_Utf8ToUtf16(home, &path) || path.size() + 1 >= kSharedPathChars) return 0;
  char16_t text[kSharedPathChars] = {};
  std::copy(path.begin(), path.end(), text);
  DWORD remaining = static_cast<DWORD>(kSharedPathChars - path.size());
  if (sys_AppendResourceString(&remaining, kDataFolderString, text) == 0) return 0;
  if (sys_AppendResourceString(&remaining, kDataKindStrings[kind - 1], text) == 0) return 0;
  const size_t n = Length(text);
  std::string native;
  // Making the folders comes last in this condition, so a buffer that is too small or a failed
  // conversion leaves the disk unchanged.
  if (n >= chars || !CP_Utf16ToUtf8(std::u16string_view(text, n), &native) ||
      !MakeUserDataFolders(home, native))
    return 0;
  std::memcpy(buffer, text, (n + 1) * 2);
  return 1;
}

int sys_IsFileOlderThan(const char16_t* fileName, int64_t seconds) {
  if (fileName == nullptr) return 0;
  std::string path;
  if (!CP_Utf16ToUtf8(fileName, &path)) return 0;
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return 0;
  const int64_t age = sys_Now() - static_cast<int64_t>(st.st_mtime);
  // A file exactly as old as the limit counts as older. One dated in the future gives 0, as does a
  // missing file, so 0 does not prove that the file is recent.
  return age >= 0 && age >= seconds ? 1 : 0;
}

// Walks the list in steps of key and value, so a value that happens to equal the key is not a
// match. Case matters, and the result points into the list itself: it lasts as long as the list
// does and must not be freed.
const char16_t* sys_MultiSzLookup(const char16_t* list, const char16_t* key) {
  if (list == nullptr || key == nullptr) return nullptr;
  while (*list != 0) {
    const char16_t* k = list;
    const char16_t* v = k + Length(k) + 1;
    if (std::u16string_view(k) == std::u16string_view(key)) return v;
    if (*v == 0) return nullptr;  // a key without a value ends the list
    list = v + Length(v) + 1;
  }
  return nullptr;
}

// Builds a new list and leaves the old one alone. A value replaces that of the key in place or is
// appended as a new pair; a null value removes the key. With "A", "1", "B", "2", setting A to 9
// gives "A", "9", "B", "2".
char16_t* sys_BuildMultiSz(const char16_t* list, const char16_t* key, const char16_t* value) {
  if (key == nullptr || key[0] == 0) return nullptr;
  // The limit is in bytes and covers both strings with their terminators, hence the doubling.
  if (value != nullptr && (Length(key) + 1 + Length(value) + 1) * 2 > kMultiSzPairBytes) return nullptr;
  std::u16string out;
  bool found = false;
  for (const char16_t* p = list; p != nullptr && *p != 0;) {
    const char16_t* k = p;
    const char16_t* v = k + Length(k) + 1;
    const bool same = std::u16string_view(k) == std::u16string_view(key);
    if (same) found = true;
    if (!same || value != nullptr) {
      out += k;
      out += u'\0';
      out += same ? value : v;
      out += u'\0';
    }
    if (*v == 0) break;
    p = v + Length(v) + 1;
  }
  if (!found && value != nullptr) {
    out += key;
    out += u'\0';
    out += value;
    out += u'\0';
  }
  // Block's extra zero closes the list, so removing the last pair gives an empty list and not
  // null.
  return Block(out, 2);
}

// Writes alias and font name as a key and value pair, the layout sys_MultiSzLookup reads, so
// looking up an alias yields its font.
char16_t* ddd_BuildFontSubTable(DDD_MODEL* model) {
  if (model == nullptr) return nullptr;
  std::u16string table;
  for (uint16_t n = 1;; ++n) {
    DDD_RECORD* font = nullptr;
    const uint16_t rc = ddd_ReadIndexedRecord(1, model->mainDataFile, model->linkedDataFile, 11, n, &font);
    // Numbers run from 1 and the first absent record ends the table normally; any other failure
    // gives up the whole table.
    if (rc == DDD_NO_ENTRY) break;
    if (rc != DDD_OK) return nullptr;
    const DDD_TEXT* name = ddd_GetRecordName(font);
    if (name == nullptr || name->text == nullptr) {
      ddd_FreeRecord(&font, DDD_OWN_KIND);
      return nullptr;
    }
    const DDD_TEXT* alias = nullptr;
    for (uint16_t a = 1; ddd_GetFontAlias(font, a, &alias) == DDD_OK; ++a) {
      // An alias without text is skipped, whereas a font without a name makes the function fail.
      if (alias == nullptr || alias->text == nullptr) continue;
      table += alias->text;
      table += u'\0';
      table += name->text;
      table += u'\0';
    }
    ddd_FreeRecord(&font, DDD_OWN_KIND);
  }
  // Blocks grow in steps of 1280 bytes from 1279, as the table's readers
  // expect room behind the last pair.
  size_t bytes = kFontTableStep - 1;
  while (bytes < (table.size() + 1) * 2 + 2) bytes += kFontTableStep;
  // The size covers the closing zeros: 637 characters need 1278 bytes and get 1279, while 638 need
  // 1280 and get 2559. With no aliases the block is still 1279 zero bytes.
  return Block(table, bytes);
}

// The return value says whether the arguments were usable; the answer itself is in flag, which
// becomes 1 when the component could be created.
int sys_CreateComObject(DDD_FILE* mainFile, int* flag) {
  if (mainFile == nullptr || flag == nullptr) return 0;
  *flag = 0;
  if (ddd_HasCapability(mainFile, kTestCompanion) == 0) return 1;
#if !defined(VOR_RENDER_DRIVER)
  // The rendering driver never makes the component, and links no
  // component-object library.
  const HRESULT initialised = CoInitialize(nullptr);
  void* object = nullptr;
  if (SUCCEEDED(CoCreateInstance(kSysCompanionClass, nullptr, kSysCompanionContext, kSysCompanionInterface,
                                 &object)) &&
      object != nullptr) {
    // The object was made just to see whether that works, and it must be released before the
    // library is closed below.
    static_cast<IUnknown*>(object)->Release();
    *flag = 1;
  }
  // Balances a successful CoInitialize. If that call failed, for instance because the thread
  // already uses another threading model, there is nothing to undo.
  if (SUCCEEDED(initialised)) CoUninitialize();
#endif
  return 1;
}

void clr_RgbToGray(const uint8_t* source, uint8_t* destination, uint32_t pixels, uint32_t rows) {
  if (source == nullptr || destination == nullptr) return;
  // Widened before multiplying, since the product of two 32-bit counts can exceed 32 bits. Rows
  // follow one another without padding.
  const uint64_t n = uint64_t{pixels} * rows;
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t b0 = source[i * 3], b1 = source[i * 3 + 1], b2 = source[i * 3 + 2];
    // The weights add up to 256, so the shift keeps the result within 0 to 255: 255, 0, 0 gives
    // 21675 >> 8 = 84. Equal bytes would come out unchanged anyway; the test spares the
    // arithmetic.
    destination[i] = b0 == b1 && b1 == b2 ? b0 : static_cast<uint8_t>(((b2 + b0) * 85 + b1 * 86) >> 8);
  }
}
