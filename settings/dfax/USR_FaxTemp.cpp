// Direct-fax temporary file records.
#include "settings/dfax/USR_FaxTemp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/Registry.h"
#include "platform/sysinfo/SysInfo.h"
#include "settings/ddd/DDD_File.h"
#include "settings/model/DDD_Model.h"
#include "settings/store/USR_Store.h"
#include "settings/sys/SYS_Misc.h"

namespace {

constexpr DWORD kFaxNameChars = 261;  // 260 characters and the terminator
constexpr size_t kFaxPrefixChars = 9;

size_t faxLength(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Folds ASCII capitals only: u'A' (65) becomes u'a' (97), while accented letters must match
// exactly.
char16_t faxFold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool faxSamePath(const char16_t* a, const char16_t* b) {
  // Characters are compared before the end test, so paths of different lengths part at the shorter
  // one's terminator and neither is read past its end.
  for (;; ++a, ++b) {
    if (faxFold(*a) != faxFold(*b)) return false;
    if (*a == 0) return true;
  }
}

// A record is read only when it has exactly the stored size, and its path is
// used only when it ends inside the record.
bool faxReadRecord(HKEY key, const char16_t* name, FAX_TEMP_RECORD* record) {
  DWORD type = 0;
  DWORD size = sizeof *record;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(record), &size) != ERROR_SUCCESS)
    return false;
  // The query leaves the stored length in size. A shorter value passes the query and is turned
  // away here; a longer one already fails there.
  if (size != sizeof *record) return false;
  for (char16_t c : record->path)
    if (c == 0) return true;
  return false;
}

bool faxNarrow(const char16_t* path, std::string* out) { return CP_Utf16ToUtf8(path, out) && !out->empty(); }

bool faxFileOpens(const char16_t* path) {
  std::string narrow;
  if (!faxNarrow(path, &narrow)) return false;
  std::FILE* f = std::fopen(narrow.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

// A record's path comes from the user's store, which other programs may
// write, so it may name any file: only a file the driver itself makes
// there (the interface's "QZF" temporary names) in the user's private
// folder goes.
void faxDeleteTempFile(const char16_t* path) {
  std::string narrow;
  if (faxNarrow(path, &narrow)) SYSI_DeleteDriverTempFile(narrow, kFaxTempPrefix);
}

// A window handle can be reused after its window closes, so the window's instance must also match
// the recorded one before the owner counts as alive.
bool faxOwnerAlive(const FAX_TEMP_RECORD& record) {
  return IsWindow(record.window) &&
         static_cast<uint32_t>(GetWindowLongW(record.window, GWL_HINSTANCE)) == record.instance;
}

// Builds the prefix and the decimal number, for instance DFaxInfo_12. A 32-bit number has at most
// 10 digits, so out needs up to 9 + 10 + 1 = 20 characters.
void faxMakeName(char16_t* out, unsigned number) {
  std::memcpy(out, kFaxInfoPrefix, kFaxPrefixChars * sizeof(char16_t));
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%u", number);
  for (int i = 0; i < n; ++i) out[kFaxPrefixChars + i] = static_cast<char16_t>(digits[i]);
  out[kFaxPrefixChars + n] = 0;
}

}  // namespace

bool usr_GetFaxTempFolder(char16_t* out, size_t chars) {
  if (out == nullptr || chars == 0) return false;
  std::string dir;
  std::u16string wide;
  if (!SYSI_DriverTempFolder(&dir) || !CP_Utf8ToUtf16(dir, &wide) || wide.size() + 1 > chars) return false;
  std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  return true;
}

// The suffix is appended as it stands, with no separator added, so any backslash wanted must come
// from the key name or the suffix. out is written only on success.
int usr_GetDriverKeyPath(DDD_MODEL* model, uint16_t variant, const char16_t* suffix, char16_t* out, size_t chars) {
  if (model == nullptr || model->mainDataFile == nullptr || out == nullptr || chars == 0) return 0;
  char16_t* name = nullptr;
  if (ddd_GetDriverKeyName(model->mainDataFile, variant, &name) != 0 || name == nullptr) {
    if (name != nullptr) GlobalFree(name);
    return 0;
  }
  std::u16string path(name);
  GlobalFree(name);
  if (suffix != nullptr) path += suffix;
  if (path.size() + 1 > chars) return 0;
  std::memcpy(out, path.c_str(), (path.size() + 1) * sizeof(char16_t));
  return 1;
}

bool usr_IsFaxInfoValue(const char16_t* valueName) {
  if (valueName == nullptr) return false;
  // A name shorter than the prefix differs at its terminator, which ends the loop before anything
  // beyond it is read.
  for (size_t i = 0; i < kFaxPrefixChars; ++i)
    if (valueName[i] != kFaxInfoPrefix[i]) return false;
  return true;
}

// The first loop looks for a record with the same window, instance and path, so a repeated call
// adds nothing; the second finds the lowest free number for a new one.
int usr_RecordFaxTempFile(const char16_t* keyPath, const char16_t* filePath, HWND window, HINSTANCE instance) {
  if (keyPath == nullptr || filePath == nullptr) return 0;
  const size_t length = faxLength(filePath);
  // A cut path would name another file, which a later cleaning could delete.
  if (length == 0 || length >= kFaxPathChars) return 0;
  HKEY key = 0;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return 0;
  for (DWORD index = 0;; ++index) {
    char16_t name[kFaxNameChars];
    DWORD nameChars = kFaxNameChars;
    const LONG rc = RegEnumValueW(key, index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS) break;
    FAX_TEMP_RECORD record{};
    if (!usr_IsFaxInfoValue(name) || !faxReadRecord(key, name, &record)) continue;
    if (record.window == window && record.instance == instance && faxSamePath(record.path, filePath)) {
      RegCloseKey(key);
      return 1;
    }
  }
  char16_t name[32];
  // With DFaxInfo_1 and DFaxInfo_3 present, the query for 2 answers not found and 2 is used. The
  // test against 0 ends the loop should the number wrap.
  for (unsigned number = 1; number != 0; ++number) {
    faxMakeName(name, number);
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size) == ERROR_FILE_NOT_FOUND) break;
  }
  // Zeroed first, so that the copied characters, at most 261 of the 262, are followed by the
  // terminator faxReadRecord looks for.
  FAX_TEMP_RECORD record{};
  std::memcpy(record.path, filePath, length * sizeof(char16_t));
  record.window = window;
  record.instance = instance;
  const LONG rc =
      RegSetValueExW(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&record), sizeof record);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? 1 : 0;
}

// Drops each record whose file no longer opens, or whose owner is gone and whose file is old
// enough; only in the second case is the file to be deleted too. Other values and records of the
// wrong size are stepped over and stay.
void usr_CleanFaxTempKey(const char16_t* keyPath) {
  if (keyPath == nullptr) return;
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  DWORD index = 0;
  for (;;) {
    char16_t name[kFaxNameChars];
    DWORD nameChars = kFaxNameChars;
    const LONG rc = RegEnumValueW(key, index, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) {
      ++index;
      continue;
    }
    if (rc != ERROR_SUCCESS) break;
    FAX_TEMP_RECORD record{};
    if (!usr_IsFaxInfoValue(name) || !faxReadRecord(key, name, &record)) {
      ++index;
      continue;
    }
    bool deleteFile = false;
    if (faxFileOpens(record.path)) {
      // The age is asked only when the owner is not alive, so a live window keeps its file however
      // old it is.
      if (faxOwnerAlive(record) || sys_IsFileOlderThan(record.path, kFaxStaleSeconds) == 0) {
        ++index;
        continue;
      }
      deleteFile = true;
    }
    // Deleting shifts the later values down, so the walk starts again.
    if (RegDeleteValueW(key, name) == ERROR_SUCCESS) {
      index = 0;
    } else {
      // A value that cannot be removed is stepped over, or the loop would meet it again without
      // end.
      ++index;
    }
    // record is a local copy, so the path is still at hand after its value has gone.
    if (deleteFile) faxDeleteTempFile(record.path);
  }
  RegCloseKey(key);
}

// A given path takes the place of the model's key name, and the suffix is added either way. A key
// whose path cannot be built is skipped, and the other one is still cleaned.
void usr_CleanStaleFaxFiles(DDD_MODEL* model, const char16_t* path1, const char16_t* path2) {
  char16_t path[kUsrPathChars];
  const struct {
    const char16_t* prefix;
    uint16_t variant;
    const char16_t* suffix;
  } keys[] = {{path1, 0, kFaxTempSuffix0}, {path2, 1, kFaxTempSuffix1}};
  for (const auto& k : keys) {
    if (k.prefix != nullptr) {
      std::u16string full(k.prefix);
      full += k.suffix;
      usr_CleanFaxTempKey(full.c_str());
    } else if (usr_GetDriverKeyPath(model, k.variant, k.suffix, path, kUsrPathChars) != 0) {
      usr_CleanFaxTempKey(path);
    }
  }
}

// Cleans under both keys first, so the new record is not examined by its own call, then records
// the file under the key of variant 1 only.
int usr_CleanAndRecordFaxFile(DDD_MODEL* model, HWND window, const char16_t* filePath, void* /*ignored*/) {
  usr_CleanStaleFaxFiles(model, nullptr, nullptr);
  char16_t path[kUsrPathChars];
  if (usr_GetDriverKeyPath(model, 1, kFaxTempSuffix1, path, kUsrPathChars) == 0) return 0;
  // A window that is its own ancestor (a broken tree) must not loop forever.
  HWND top = window;
  for (int depth = 0; depth < 4096; ++depth) {
    const HWND parent = GetParent(top);
    if (parent == 0) break;
    top = parent;
  }
  // Read from the top window rather than the one passed in, because faxOwnerAlive later compares
  // it with the instance of the recorded window.
  const HINSTANCE instance = static_cast<HINSTANCE>(GetWindowLongW(top, GWL_HINSTANCE));
  return usr_RecordFaxTempFile(path, filePath, top, instance);
}
