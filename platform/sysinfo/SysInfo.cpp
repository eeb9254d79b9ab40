// The user's name, country and module paths from the Linux system.
#include "platform/sysinfo/SysInfo.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/codepage/CodePage.h"
#include "platform/lasterror/LastError.h"

namespace {

// Values set by the SYSI_Set calls, which take the place of what the system reports. Every access
// is made under lock. An unset or empty userName, a country of 0, the date order
// kSysiDateOrderFromLocale and an empty moduleDirectory each mean that nothing is set.
struct State {
  std::mutex lock;
  std::optional<std::u16string> userName;
  int country = 0;
  int dateOrder = kSysiDateOrderFromLocale;
  std::string moduleDirectory;
};

// Built at the first call, which C++ makes once even when threads race, so it is also ready for
// calls made during static initialisation elsewhere.
State& state() {
  static State s;
  return s;
}

// Territory (ISO 3166 alpha-2) to telephone country code.
struct Territory {
  char code[3];
  int country;
};
// Canada has 2 and not its dialling code 1, which keeps it apart from the United States:
// DateOrderOfCountry then gives it the day first.
constexpr Territory kTerritories[] = {
    {"US", 1},   {"CA", 2},   {"RU", 7},   {"EG", 20},  {"ZA", 27},  {"GR", 30},  {"NL", 31},
    {"BE", 32},  {"FR", 33},  {"ES", 34},  {"HU", 36},  {"IT", 39},  {"RO", 40},  {"CH", 41},
    {"AT", 43},  {"GB", 44},  {"DK", 45},  {"SE", 46},  {"NO", 47},  {"PL", 48},  {"DE", 49},
    {"PE", 51},  {"MX", 52},  {"AR", 54},  {"BR", 55},  {"CL", 56},  {"CO", 57},  {"VE", 58},
    {"MY", 60},  {"AU", 61},  {"ID", 62},  {"PH", 63},  {"NZ", 64},  {"SG", 65},  {"TH", 66},
    {"JP", 81},  {"KR", 82},  {"VN", 84},  {"CN", 86},  {"TR", 90},  {"IN", 91},  {"MA", 212},
    {"PT", 351}, {"IE", 353}, {"FI", 358}, {"BG", 359}, {"CZ", 420}, {"EC", 593}, {"HK", 852},
    {"TW", 886}, {"IL", 972}, {"SA", 966}, {"AE", 971}, {"UA", 380}, {"SK", 421}, {"LU", 352},
};

const char* LocaleName();

// Takes the two letters after the underscore: "de_CH.UTF-8" gives CH and so 41. Names without a
// territory, such as "C", and territories not in the table give 0, the value for no known country.
int CountryFromLocale() {
  const char* v = LocaleName();
  if (v == nullptr) return 0;
  const char* us = std::strchr(v, '_');
  if (us == nullptr || std::strlen(us) < 3) return 0;
  for (const Territory& t : kTerritories)
    if (us[1] == t.code[0] && us[2] == t.code[1]) return t.country;
  return 0;
}

// The user's locale name as the country code reads it; null for none.
const char* LocaleName() {
  // The first variable that is set and not empty decides, even if its locale has no territory; the
  // later ones are then not consulted.
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* n : names) {
    const char* v = std::getenv(n);
    if (v != nullptr && *v != '\0') return v;
  }
  return nullptr;
}

struct Language {
  char code[3];
  WORD primary;
};
// The primary language is the low part of a language id. "nb" and "no" share one number.
constexpr Language kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14},
    {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D},
    {"th", 0x1E}, {"tr", 0x1F}, {"id", 0x21}, {"uk", 0x22}, {"sl", 0x24}, {"vi", 0x2A},
};
// Sublanguages other than 1 (the language's default), by language and
// territory.
struct Sublanguage {
  // Five characters and the terminator. The id is complete, with the sublanguage from bit 10
  // upward: 0x0807 is sublanguage 2 of language 0x07.
  char code[6];
  WORD id;
};
constexpr Sublanguage kSublanguages[] = {
    {"zh_TW", 0x0404}, {"zh_CN", 0x0804}, {"zh_HK", 0x0C04}, {"zh_SG", 0x1004}, {"de_CH", 0x0807},
    {"de_AT", 0x0C07}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409},
    {"en_IE", 0x1809}, {"es_MX", 0x080A}, {"es_ES", 0x0C0A}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C},
    {"fr_CH", 0x100C}, {"it_CH", 0x0810}, {"nl_BE", 0x0813}, {"pt_PT", 0x0816}, {"sv_FI", 0x081D},
};

// Atomic and outside State's lock, so the lookup can be replaced while other threads ask for
// folders and runs without that lock held.
std::atomic<SYSI_FolderLookup> g_folderLookup{nullptr};

// An absolute path without trailing '/' (the root stays "/"); false for
// anything else.
bool TakeFolder(std::string path, std::string* out) {
  // Works on its own copy of the path and writes *out only on success. "/a//" becomes "/a".
  if (path.empty() || path[0] != '/') return false;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  *out = path;
  return true;
}

bool StoreFolder(SYSI_Folder folder, std::string* out) {
  // Loaded once, so that the null test and the call use the same pointer even if another thread
  // changes it in between.
  const SYSI_FolderLookup lookup = g_folderLookup.load();
  std::string path;
  // The store's calls leave their own errors; the caller asked for a folder.
  const DWORD error = GetLastError();
  const bool found = lookup != nullptr && lookup(folder, &path);
  SetLastError(error);
  return found && TakeFolder(path, out);
}

// Answers 0 on failure, the length without the terminator on success, and the room needed with the
// terminator when the buffer is null or too small. A path of 6 characters needs 7: with room for 6
// the answer is 7 and nothing is written, with room for 7 the answer is 6.
UINT CopyFolder(SYSI_Folder folder, LPWSTR buffer, UINT chars) {
  std::string path;
  std::u16string wide;
  if (!SYSI_GetFolder(folder, &path) || !CP_Utf8ToUtf16(path, &wide)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  if (buffer == nullptr || wide.size() + 1 > chars) return static_cast<UINT>(wide.size() + 1);
  std::memcpy(buffer, wide.data(), wide.size() * sizeof(char16_t));
  buffer[wide.size()] = 0;
  return static_cast<UINT>(wide.size());
}

}  // namespace

// *chars counts the terminator both ways. A name of four letters needs 5; with less room the call
// fails, unlike the folder calls, and leaves 5 in *chars for a second try.
BOOL GetUserNameW(LPWSTR buffer, DWORD* chars) {
  if (buffer == nullptr || chars == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string name;
  {
    // The name is copied and the lock released before the password database is asked, which may
    // take long.
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.userName) name = *s.userName;
  }
  if (name.empty()) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    // The reentrant form with its own buffer. A return of 0 with a null result means that the user
    // id has no entry, so both must be tested.
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) != 0 || found == nullptr ||
        !CP_Utf8ToUtf16(found->pw_name, &name) || name.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
  }
  if (name.size() + 1 > *chars) {
    *chars = static_cast<DWORD>(name.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, name.data(), name.size() * sizeof(char16_t));
  buffer[name.size()] = 0;
  *chars = static_cast<DWORD>(name.size() + 1);
  return 1;
}

// Null takes the set name away again. An empty name is stored, but GetUserNameW treats it like
// none.
void SYSI_SetUserName(const char16_t* name) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (name == nullptr)
    s.userName.reset();
  else
    s.userName = std::u16string(name);
}

int SYSI_GetCountryCode() {
  {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // A negative code is handed on as it is; GetLocaleInfoW turns it into an error.
    if (s.country != 0) return s.country;
  }
  return CountryFromLocale();
}

void SYSI_SetCountryCode(int code) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.country = code;
}

void SYSI_SetDateOrder(int order) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.dateOrder = order;
}

namespace {

// Year first in East Asia and Hungary, month first in the United States
// (and where no country is known), day first elsewhere.
int DateOrderOfCountry(int country) {
  // The answers are the LOCALE_IDATE values: 0 for month first, 1 for day first, 2 for year first.
  switch (country) {
    case 0:
    case 1: return 0;
    case 36:
    case 81:
    case 82:
    case 86: return 2;
    default: return 1;
  }
}

}  // namespace

// The exact language and territory are tried first, since "de_AT" would otherwise match plain
// "de". So "de_AT.UTF-8" gives 0x0C07, and "de_DE", which is not in the first table, gives 0x0400
// | 0x07 = 0x0407. The test of the third character keeps a three-letter code such as "fil" from
// being taken for "fi". Whatever matches nothing is answered as United States English.
WORD GetUserDefaultLangID() {
  constexpr WORD kEnglishUnitedStates = 1033;
  const char* name = LocaleName();
  if (name == nullptr || std::strlen(name) < 2) return kEnglishUnitedStates;
  for (const Sublanguage& s : kSublanguages)
    if (std::strncmp(name, s.code, 5) == 0) return s.id;
  for (const Language& l : kLanguages)
    if (name[0] == l.code[0] && name[1] == l.code[1] && (name[2] == '\0' || name[2] == '_' || name[2] == '.'))
      return static_cast<WORD>(0x0400 | l.primary);
  return kEnglishUnitedStates;
}

// The locale argument is ignored: the answer is for the current user. With chars 0 the buffer may
// be null and only the size needed is returned. Sizes include the terminator, so country 49 needs
// 3.
int GetLocaleInfoW(DWORD, DWORD item, LPWSTR buffer, int chars) {
  if (item != LOCALE_ICOUNTRY && item != LOCALE_IDATE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  if (chars < 0 || (chars > 0 && buffer == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Must be called before the lock below is taken, because it takes the same mutex, which is not
  // recursive.
  int code = SYSI_GetCountryCode();
  if (item == LOCALE_IDATE) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // A date order that was set wins over any country. Otherwise a negative country stays negative
    // and is refused below.
    if (s.dateOrder != kSysiDateOrderFromLocale) code = s.dateOrder;
    else if (code >= 0) code = DateOrderOfCountry(code);
  }
  if (code < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string text = std::to_string(code);
  const int need = static_cast<int>(text.size()) + 1;
  if (chars == 0) return need;
  if (chars < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<char16_t>(text[i]);
  buffer[text.size()] = 0;
  return need;
}

// Finds the loaded module that contains the address. With a module directory set, only the file
// name is kept: "/usr/lib/libx.so" and the directory "/t" give "/t/libx.so", without a check that
// the file exists.
bool SYSI_GetModulePath(const void* address, std::string* path) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0')
    return false;
  std::string file = info.dli_fname;
  {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.moduleDirectory.empty()) {
      const size_t slash = file.rfind('/');
      *path = s.moduleDirectory + "/" + (slash == std::string::npos ? file : file.substr(slash + 1));
      return true;
    }
  }
  if (file[0] != '/') {
    // The main program is reported by the name it was started with, which
    // is relative to a folder the process may have left since.
    char self[4096];
    // readlink adds no terminator, so the path is taken by its length n.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    file.assign(self, static_cast<size_t>(n));
  }
  *path = file;
  return true;
}

// An empty string turns the setting off. Trailing slashes are cut because SYSI_GetModulePath adds
// its own.
void SYSI_SetModuleDirectory(const std::string& directory) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.moduleDirectory = directory;
  while (s.moduleDirectory.size() > 1 && s.moduleDirectory.back() == '/') s.moduleDirectory.pop_back();
}

// True only for a real folder of the effective user that gives group and others no rights. On
// false, errno tells why: EINVAL for a path that is not absolute, EACCES for a folder that fails
// the test, otherwise what mkdir or lstat left. Only the last folder is made, so a missing parent
// is an error.
bool SYSI_PrivateFolder(const std::string& dir, bool create) {
  if (dir.empty() || dir[0] != '/') {
    errno = EINVAL;
    return false;
  }
  // mkdir never follows a link at the last name, so a folder made here is
  // ours; one that was there already must prove it.
  if (create && ::mkdir(dir.c_str(), 0700) == 0) return true;
  // EEXIST is no failure: the existing entry goes through the checks below.
  if (create && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  // lstat describes a link as a link, so a link to a good folder fails here too. Mode 0700 passes,
  // 0750 does not.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    errno = EACCES;
    return false;
  }
  return true;
}

// Prefers the user's runtime folder and otherwise takes TMPDIR or /tmp. As those may be shared,
// the name there carries the user id, as in /tmp/vor-1000. If the chosen folder fails the private
// check, no other is tried and *dir stays unchanged.
bool SYSI_DriverTempFolder(std::string* dir) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  std::string path;
  if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
    path = std::string(runtime) + "/vor";
  } else {
    const char* base = std::getenv("TMPDIR");
    path = base != nullptr && base[0] == '/' ? base : "/tmp";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    path += "/vor-" + std::to_string(::geteuid());
  }
  if (!SYSI_PrivateFolder(path, true)) return false;
  *dir = path;
  return true;
}

// Accepts the prefix, one to four hex digits and ".tmp", without regard to case. For the prefix
// "vor", "VOR1a.TMP" passes, while "vor.tmp" has no digit and "vor12345.tmp" has too many.
bool SYSI_IsTempFileName(const std::string& name, const char* prefix) {
  constexpr char kSuffix[] = ".tmp";
  constexpr size_t kMaxDigits = 4;
  const size_t head = std::strlen(prefix), tail = sizeof kSuffix - 1;
  // Comes first because the loops below index the name by these lengths and rely on it being long
  // enough.
  if (name.size() <= head + tail || name.size() > head + kMaxDigits + tail) return false;
  for (size_t i = 0; i < head; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  for (size_t i = 0; i < tail; ++i)
    if (std::tolower(static_cast<unsigned char>(name[name.size() - tail + i])) != kSuffix[i]) return false;
  for (size_t i = head; i < name.size() - tail; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// Answers 1 when the file was deleted, 0 when it was already gone and -1 when it was refused or an
// error occurred. A file qualifies only directly in the driver's temporary folder, as a regular
// file of the effective user with a matching name.
int SYSI_DeleteDriverTempFile(const std::string& path, const char* prefix) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return -1;
  const std::string base = path.substr(slash + 1);
  std::string folder;
  char here[PATH_MAX], named[PATH_MAX];
  // Both folders are resolved before they are compared, so another spelling or a link on the way
  // makes no difference. Asking for the folder also creates it when it is missing.
  if (!SYSI_DriverTempFolder(&folder) || ::realpath(folder.c_str(), here) == nullptr) return -1;
  // If the named folder is gone, so is the file, which counts as already deleted.
  if (::realpath(slash == 0 ? "/" : path.substr(0, slash).c_str(), named) == nullptr)
    return errno == ENOENT ? 0 : -1;
  if (std::strcmp(here, named) != 0) return -1;
  // The check and the deletion both go through this descriptor, so they act on the same folder
  // even if its path is renamed in between.
  const int dir = ::open(here, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return -1;
  struct stat st {};
  int r = -1;
  // Does not follow a link at the last name; a link then fails the regular file test and stays.
  if (::fstatat(dir, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    r = errno == ENOENT ? 0 : -1;
  } else if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && SYSI_IsTempFileName(base, prefix) &&
             ::unlinkat(dir, base.c_str(), 0) == 0) {
    r = 1;
  }
  ::close(dir);
  return r;
}

// Null removes the lookup, after which SYSI_GetFolder falls back to the installed tree.
void SYSI_SetFolderLookup(SYSI_FolderLookup lookup) { g_folderLookup.store(lookup); }

// Asks the lookup for the folder itself first. A missing System folder is then derived from the
// lookup's Windows folder, so "/srv/w" gives "/srv/w/system32", and only when that is missing too
// does the installed tree serve.
bool SYSI_GetFolder(SYSI_Folder folder, std::string* path) {
  if (StoreFolder(folder, path)) return true;
  std::string windows;
  if (folder == SYSI_Folder::System) {
    if (!StoreFolder(SYSI_Folder::Windows, &windows)) windows.clear();
  }
  if (windows.empty()) {
    // The installed tree: beside this library, whatever the tests set as
    // the module folder.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&SYSI_GetFolder), &info) == 0 || info.dli_fname == nullptr)
      return false;
    char real[PATH_MAX];
    if (::realpath(info.dli_fname, real) == nullptr) return false;
    std::string lib = real;
    // realpath gives an absolute path, so a slash is always found. "/opt/x/lib.so" leads to
    // "/opt/x/vor/windows", and a library directly in the root leaves an empty string and so
    // "/vor/windows".
    lib.erase(lib.rfind('/'));
    windows = (lib.empty() ? std::string() : lib) + "/vor/windows";
  }
  *path = folder == SYSI_Folder::System ? windows + "/system32" : windows;
  return true;
}

UINT GetWindowsDirectoryW(LPWSTR buffer, UINT chars) { return CopyFolder(SYSI_Folder::Windows, buffer, chars); }

UINT GetSystemDirectoryW(LPWSTR buffer, UINT chars) { return CopyFolder(SYSI_Folder::System, buffer, chars); }
