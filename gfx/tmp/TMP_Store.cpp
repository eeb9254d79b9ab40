// Temporary stores and their records.
#include "gfx/tmp/TMP_Store.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gfx/out/OUT_Output.h"
#include "platform/codepage/CodePage.h"
#include "platform/lasterror/LastError.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/store/Registry.h"
#include "platform/sysinfo/SysInfo.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/sys/SYS_Util.h"

namespace {

// Keeps print data in temporary files and leaves a registry record for each, so that files left
// behind by a dead process can be found and removed later. A store is set up by tmp_InitStore,
// gets its file from tmp_CreateStore, is then written, sought and read, and ends in
// tmp_DeleteStore, which also drops the record. An exclusive file lock held in between tells a
// live file from a stale one for tmp_DeleteStaleFiles. The record key and the process's private
// folder are shared by the whole process, and each has its own lock.
constexpr int kTmpKeyLock = 2;
constexpr size_t kTmpKeyChars = 127;
constexpr size_t kTmpRecordChars = 259;
constexpr UINT kTmpTextString = 5;
constexpr UINT kTmpCaptionString = 6;
constexpr UINT kTmpSetForeground = 0x00010000;
constexpr char kTmpDirPrefix[] = "vorgfx-";

// Hands out a reference to the shared string, so callers must hold kTmpKeyLock for as long as they
// use it. TmpKeyCopy and tmp_SetRegistryKey do so.
std::u16string& TmpKey() {
  static std::u16string key = u"Software\\Mira Palem\\QZ TEV Printer Driver\\";
  return key;
}

std::u16string TmpKeyCopy() {
  sys_EnterLock(kTmpKeyLock);
  std::u16string k = TmpKey();
  sys_LeaveLock(kTmpKeyLock);
  return k;
}

bool TmpRecordPath(const char16_t* file, std::u16string* out) {
  if (file == nullptr || *file == 0) return false;
  std::u16string f = file;
  // A backslash separates registry key levels. With slashes instead, the whole path becomes one
  // key name directly under TempFile, which tmp_DeleteStaleFiles can enumerate and read back as a
  // path.
  tmp_ToSlashes(f.data());
  *out = TmpKeyCopy() + u"TempFile\\" + f;
  // The limit covers key and path together. The default key has 42 characters and "TempFile\" 9,
  // which leaves 208 for the file path; a longer one gets no record.
  return out->size() <= kTmpRecordChars;
}

bool TmpNative(const char16_t* path, std::string* out) { return path != nullptr && CP_Utf16ToUtf8(path, out); }

std::string TmpDirPrefix() { return std::string(kTmpDirPrefix) + std::to_string(::getuid()) + "-"; }

// True for a directory of the driver's: a real directory (no link) of
// this user, made private, named with the driver's prefix, directly inside
// the user's private folder (itself checked again).
bool TmpIsDriverDirectory(const std::string& dir) {
  struct stat st {};
  const size_t slash = dir.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  const std::string base = dir.substr(slash + 1);
  if (base.compare(0, TmpDirPrefix().size(), TmpDirPrefix()) != 0) return false;
  std::string folder;
  if (!SYSI_DriverTempFolder(&folder) || folder != dir.substr(0, slash)) return false;
  // lstat looks at the name itself, so a link to a directory fails S_ISDIR. The mask refuses any
  // group or other permission: mode 0700 passes, 0750 leaves 050 and fails.
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}

// Nothing but the driver's own files is ever deleted by a clean-up.
bool TmpIsDriverFile(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  if (path.compare(slash + 1, std::strlen(kTmpPrefix), kTmpPrefix) != 0) return false;
  // The folder check below compares path text, so components that would lead elsewhere are refused
  // first.
  if (path.find("/../") != std::string::npos || path.find("/./") != std::string::npos) return false;
  return TmpIsDriverDirectory(path.substr(0, slash));
}

void TmpReset(TMPSTORE* store) {
  store->file = -1;
  store->name[0] = 0;
  store->size = 0;
  store->position = 0;
  store->open = 0;
}

bool TmpUsable(const TMPSTORE* store) { return store != nullptr && store->file >= 0; }

}  // namespace

namespace {
std::mutex g_tmpDirLock;
std::string g_tmpDir;
// An empty private folder goes with the process; one still holding files
// stays for the next clean-up to find.
void TmpRemoveEmptyDirectory() {
  std::lock_guard<std::mutex> g(g_tmpDirLock);
  if (!g_tmpDir.empty()) ::rmdir(g_tmpDir.c_str());
}
}  // namespace

// Returns the same folder on later calls while it still passes the checks, otherwise makes a new
// one. An empty string means that none could be had. The lock is held throughout, so two threads
// can't each create a folder.
std::string tmp_PrivateDirectory() {
  std::mutex& lock = g_tmpDirLock;
  std::string& dir = g_tmpDir;
  std::lock_guard<std::mutex> g(lock);
  if (!dir.empty() && TmpIsDriverDirectory(dir)) return dir;
  // The folder so far is given up (its base moved, or it is no longer a
  // private folder of this user): empty, it goes now, as it would at exit.
  // rmdir takes only an empty folder and never follows a link at its name.
  if (!dir.empty()) ::rmdir(dir.c_str());
  // Each process has a folder of its own inside the user's private one, so
  // that an empty one can go with the process.
  std::string base;
  if (!SYSI_DriverTempFolder(&base)) {
    dir.clear();
    return dir;
  }
  // For user 1000 the template ends in "vorgfx-1000-XXXXXX"; mkdtemp replaces the X's with a
  // unique suffix in place and creates the folder with mode 0700.
  std::string t = base + "/" + TmpDirPrefix() + "XXXXXX";
  if (::mkdtemp(t.data()) == nullptr) {
    dir.clear();
    return dir;
  }
  // The static initialiser runs once, so the exit handler is registered a single time however
  // often the folder is replaced. The handler reads g_tmpDir and thus removes the latest one.
  static const bool registered = std::atexit(TmpRemoveEmptyDirectory) == 0;
  (void)registered;
  dir = t;
  return dir;
}

// Must come before any other call on a new store, because tmp_CreateStore looks at the file field.
// It overwrites that field without closing anything, so a store in use goes through
// tmp_DeleteStore first. The outcome of the clean-up doesn't affect the result.
int tmp_InitStore(TMPSTORE* store, int clean, const RSM_Module* resources) {
  if (store == nullptr) return -1;
  if (clean) tmp_DeleteStaleFiles();
  TmpReset(store);
  store->resources = resources;
  return 0;
}

int tmp_CreateStore(TMPSTORE* store) {
  if (store == nullptr) return -1;
  if (store->file >= 0) tmp_DeleteStore(store);
  if (!out_MakeTempName(store->name, nullptr)) {
    store->name[0] = 0;
    return -1;
  }
  std::string native;
  // There is no O_CREAT, so the file must already exist once out_MakeTempName has returned.
  // O_NOFOLLOW makes the open fail if a link stands at that name.
  int fd = TmpNative(store->name, &native)
               ? ::open(native.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC | O_NOFOLLOW)
               : -1;
  // Held exclusively while the store lives, so no clean-up takes it.
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    if (!native.empty()) ::unlink(native.c_str());
    store->name[0] = 0;
    return -1;
  }
  store->file = fd;
  // Recorded only after the lock is held, so a clean-up in another process can't meet the record
  // while the file still looks abandoned.
  tmp_RegisterFile(store->name);
  store->size = 0;
  store->position = 0;
  store->open = 1;
  return 0;
}

int tmp_DeleteStore(TMPSTORE* store) {
  if (!TmpUsable(store)) return -1;
  int result = 0;
  if (::close(store->file) != 0) result = -1;
  std::string native;
  // The record goes only once the file is gone. If unlink fails, the record stays and a later
  // clean-up can try again.
  if (TmpNative(store->name, &native) && ::unlink(native.c_str()) == 0) tmp_UnregisterFile(store->name);
  else result = -1;
  const RSM_Module* resources = store->resources;
  TmpReset(store);
  store->resources = resources;
  return result;
}

// Gives 1 or -1, never 0, so callers must compare with 1; a plain truth test would accept a closed
// store.
int tmp_IsOpen(const TMPSTORE* store) { return TmpUsable(store) && store->open == 1 ? 1 : -1; }

// Blocks further reads and writes but keeps descriptor and name, so tmp_DeleteStore can still
// remove the file.
int tmp_MarkFailed(TMPSTORE* store) {
  if (!TmpUsable(store)) return -1;
  store->open = 0;
  return 0;
}

int64_t tmp_Write(TMPSTORE* store, const void* bytes, uint32_t length) {
  if (tmp_IsOpen(store) != 1 || (bytes == nullptr && length != 0)) return -1;
  if (length == 0) return 0;
  // The offsets of the store are 32-bit.
  if (uint64_t{store->position} + length > 0xFFFFFFFFu) return -1;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint32_t total = 0;
  while (total < length) {
    const ssize_t r = ::pwrite(store->file, p + total, length - total, static_cast<off_t>(store->position));
    if (r < 0 && errno == EINTR) continue;
    if (r > 0) {
      total += static_cast<uint32_t>(r);
      store->position += static_cast<uint32_t>(r);
      if (store->position > store->size) store->size = store->position;
      continue;
    }
    // Reached when pwrite fails or writes nothing. Position and total already count what was
    // stored, so OK resumes at the right byte: with 60 of 100 written, the retry sends the last
    // 40. Any other answer marks the store failed.
    if (tmp_AskDiskSpace(store) != IDOK) {
      tmp_MarkFailed(store);
      return -1;
    }
    if (::lseek(store->file, static_cast<off_t>(store->position), SEEK_SET) != static_cast<off_t>(store->position))
      return -1;
  }
  ::lseek(store->file, static_cast<off_t>(store->position), SEEK_SET);
  return total;
}

int64_t tmp_Read(TMPSTORE* store, void* buffer, uint32_t length) {
  if (tmp_IsOpen(store) != 1 || (buffer == nullptr && length != 0)) return -1;
  // A read is all or nothing at this point: with size 100 and position 90, 10 bytes are allowed
  // and 11 are refused without moving the position.
  if (uint64_t{store->position} + length > store->size) return -1;
  uint32_t total = 0;
  while (total < length) {
    const ssize_t r = ::pread(store->file, static_cast<uint8_t*>(buffer) + total, length - total,
                              static_cast<off_t>(store->position));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -1;
    total += static_cast<uint32_t>(r);
    store->position += static_cast<uint32_t>(r);
  }
  ::lseek(store->file, static_cast<off_t>(store->position), SEEK_SET);
  return total;
}

int64_t tmp_Seek(TMPSTORE* store, uint32_t offset) {
  // An offset equal to the size is valid and is where appending starts; going beyond it is
  // refused, so seeking can't leave a gap.
  if (!TmpUsable(store) || offset > store->size) return -1;
  if (::lseek(store->file, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset)) return -1;
  store->position = offset;
  return offset;
}

int64_t tmp_SeekEnd(TMPSTORE* store) { return TmpUsable(store) ? tmp_Seek(store, store->size) : -1; }

int64_t tmp_GetSize(const TMPSTORE* store) { return tmp_IsOpen(store) == 1 ? int64_t{store->size} : -1; }

int tmp_AskDiskSpace(const TMPSTORE* store) {
  if (store == nullptr) return IDCANCEL;
  char16_t drive = u' ';
  // A name such as "c:\x" yields drive C; a name without a drive letter puts a space into the
  // message.
  if (store->name[0] != 0 && store->name[1] == u':') {
    drive = store->name[0];
    if (drive >= u'a' && drive <= u'z') drive = static_cast<char16_t>(drive - u'a' + u'A');
  }
  std::u16string caption, text;
  if (store->resources == nullptr || !RSM_GetString(store->resources, kTmpCaptionString, &caption) || caption.empty())
    caption = u"Error";
  if (store->resources == nullptr || !RSM_GetString(store->resources, kTmpTextString, &text) || text.empty())
    text = u"Unable to write to print file. \nCheck that you have sufficient disk space on %c drive. \n\nClick "
           u"\"OK\" to try again or \n\"Cancel\" to stop printing.";
  if (text.size() > 255) text.resize(255);
  const size_t at = text.find(u"%c");
  // The marker is replaced as plain text, not through a format call, so other percent signs in a
  // resource string stay as they are.
  if (at != std::u16string::npos) text.replace(at, 2, 1, drive);
  return sys_MessageBox(0, text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONINFORMATION | kTmpSetForeground);
}

// "TempFile\" is appended directly to this path, so it must end in a backslash. Files recorded
// under the previous key are no longer found by a clean-up after the change.
int tmp_SetRegistryKey(const char16_t* path) {
  if (path == nullptr) return -1;
  const std::u16string p = path;
  if (p.size() > kTmpKeyChars) return -1;
  sys_EnterLock(kTmpKeyLock);
  TmpKey() = p;
  sys_LeaveLock(kTmpKeyLock);
  return 0;
}

std::u16string tmp_RegistryKey() { return TmpKeyCopy(); }

void tmp_ToSlashes(char16_t* path) {
  if (path == nullptr) return;
  for (; *path != 0; ++path)
    if (*path == u'\\') *path = u'/';
}

int tmp_RegisterFile(const char16_t* path) {
  std::u16string sub;
  if (!TmpRecordPath(path, &sub)) return -1;
  HKEY key = 0;
  if (RegCreateKeyW(HKEY_CURRENT_USER, sub.c_str(), &key) != ERROR_SUCCESS) return -1;
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "[%04d,%02d/%02d,%02d:%02d:%02d]", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  std::u16string value;
  CP_Utf8ToUtf16(stamp, &value);
  // The size is in bytes and includes the terminator: a stamp like "[2024,03/09,14:05:07]" has 21
  // characters, giving 22 * 2 = 44.
  const LONG r = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
  return r == ERROR_SUCCESS ? 0 : -1;
}

int tmp_UnregisterFile(const char16_t* path) {
  std::u16string sub;
  if (!TmpRecordPath(path, &sub)) return -1;
  return RegDeleteKeyW(HKEY_CURRENT_USER, sub.c_str()) == ERROR_SUCCESS ? 0 : -1;
}

// Returns 0 only when the enumeration reaches its end; a missing key or a registry error gives -1.
int tmp_DeleteStaleFiles() {
  const std::u16string root = TmpKeyCopy() + u"TempFile\\";
  HKEY key = 0;
  if (RegOpenKeyW(HKEY_CURRENT_USER, root.c_str(), &key) != ERROR_SUCCESS) return -1;
  int result = -1;
  DWORD index = 0;
  for (;;) {
    char16_t name[261];
    DWORD chars = 261;
    const LONG e = RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (e == ERROR_NO_MORE_ITEMS) {
      result = 0;
      break;
    }
    if (e != ERROR_SUCCESS) break;
    std::string native;
    bool gone = true;
    if (TmpNative(name, &native) && TmpIsDriverFile(native)) {
      const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      struct stat st {};
      if (fd >= 0) {
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
        // A running job holds its files locked: those stay, with their records.
        if (!regular || ::flock(fd, LOCK_EX | LOCK_NB) != 0) gone = false;
        else gone = ::unlink(native.c_str()) == 0;
        ::close(fd);
      } else {
        // A file that no longer exists only needs its record dropped. After any other open error
        // the record stays for a later attempt.
        gone = errno == ENOENT;
      }
    }
    // A record naming anything else is not the driver's file: the record
    // goes, the file is left alone.
    if (gone) {
      if (RegDeleteKeyW(key, name) != ERROR_SUCCESS) break;
      // Deleting a key shifts the ones after it, so the enumeration starts over. Kept records are
      // visited again, and the loop ends because each restart has one record fewer.
      index = 0;
    } else {
      ++index;
    }
  }
  RegCloseKey(key);
  return result;
}
