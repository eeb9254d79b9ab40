// Where the settings store's files are and who may use them: the machine
// store its owner writes and everyone reads, and each user's own store that
// no one else may reach.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/store/StoreAdmin.h"
#include "platform/store/StoreDb.h"
#include "platform/sysinfo/SysInfo.h"

namespace sto {
namespace {

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
constexpr mode_t kOthersAny = S_IRWXG | S_IRWXO;

std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The home folder of the effective user, from the password database.
std::string Home() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  std::vector<char> buf(16384);
  passwd pw {};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return {};
  return found->pw_dir;
}

// The machine store's owner: VOR_SPOOLER_ACCOUNT as a user id or a name.
// An account that does not exist leaves the store to root alone.
uid_t MachineOwner() {
  const char* account = std::getenv("VOR_SPOOLER_ACCOUNT");
  if (account == nullptr || *account == '\0') return 0;
  char* end = nullptr;
  const unsigned long id = std::strtoul(account, &end, 10);
  if (*end == '\0') return static_cast<uid_t>(id);
  std::vector<char> buf(16384);
  passwd pw {};
  passwd* found = nullptr;
  if (getpwnam_r(account, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) return 0;
  return found->pw_uid;
}

// Makes the folders of `dir` that are missing, each private.
bool MakeFolders(const std::string& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) == 0) return true;
  if (dir == "/" || !MakeFolders(Folder(dir))) return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// Makes `path` with `mode` unless it exists; never through a link.
bool CreateExclusive(const std::string& path, mode_t mode, uid_t owner) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return errno == EEXIST;
  bool ok = ::fchmod(fd, mode) == 0;  // the process's umask does not decide
  if (ok && owner != geteuid()) ok = ::fchown(fd, owner, static_cast<gid_t>(-1)) == 0;
  ::close(fd);
  return ok;
}

bool OwnedBy(const struct stat& st, uid_t owner) { return st.st_uid == owner || st.st_uid == 0; }

// Why the folders from the root down to `dir` may not hold the user's
// store, or empty when they may.  Whoever may rename or replace a folder of
// the chain may move the store away or put one of his own in its place, so
// each folder there must be the user's or root's and writable by no one
// else; a sticky folder (/tmp) is the exception, since there no one may
// move what is not his, so the folder below it must be the user's or
// root's.  A link on the way is the user's or root's, and what it leads to
// is checked the same way.  Folders that are not there yet are made by the
// user, so the walk stops at the first missing one.
std::string UntrustedFolder(const std::string& dir, int depth = 0) {
  const uid_t me = geteuid();
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = at == 1 ? std::string("/") : dir.substr(0, at);
    struct stat st {};
    if (::lstat(part.c_str(), &st) != 0) return errno == ENOENT ? std::string() : part + " cannot be examined";
    if (!OwnedBy(st, me)) return part + " belongs to another user";
    if (S_ISLNK(st.st_mode)) {
      char real[PATH_MAX];
      if (depth > 8 || ::realpath(part.c_str(), real) == nullptr) return part + " is a link that leads nowhere";
      const std::string why = UntrustedFolder(real, depth + 1);
      if (!why.empty()) return why;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return part + " is no folder";
    if ((st.st_mode & kOthersWrite) != 0 && (st.st_mode & S_ISVTX) == 0) return part + " is writable by others";
  }
  return {};
}

}  // namespace

bool MayWriteMachineStore() {
  const uid_t me = geteuid();
  return me == 0 || me == MachineOwner();
}

bool MachineStoreTrusted(const std::string& path) {
  const uid_t owner = MachineOwner();
  struct stat dir {}, file {};
  if (::lstat(Folder(path).c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || !OwnedBy(dir, owner) ||
      (dir.st_mode & kOthersWrite) != 0)
    return false;
  return ::lstat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode) && OwnedBy(file, owner) &&
         (file.st_mode & kOthersWrite) == 0;
}

bool PrepareSecretStore(const std::string& path) {
  const uid_t owner = MachineOwner();
  struct stat st {};
  return CreateExclusive(path, 0600, owner) && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         OwnedBy(st, owner) && (st.st_mode & kOthersAny) == 0;
}

bool PrepareMachineStore(const std::string& path) {
  const uid_t owner = MachineOwner();
  const std::string dir = Folder(path);
  if (::mkdir(dir.c_str(), 0755) == 0) {
    if (owner != geteuid() && ::chown(dir.c_str(), owner, static_cast<gid_t>(-1)) != 0) return false;
  } else if (errno != EEXIST) {
    return false;
  }
  return CreateExclusive(path, 0644, owner) && MachineStoreTrusted(path);
}

std::string UserStoreRefusal(const std::string& path) { return UntrustedFolder(Folder(Folder(path))); }

bool PrepareOwnFile(const std::string& path, bool privateFolder) {
  if (privateFolder) {
    const std::string dir = Folder(path);
    if (!UserStoreRefusal(path).empty() || !MakeFolders(Folder(dir)) || !SYSI_PrivateFolder(dir, true)) return false;
  }
  if (!CreateExclusive(path, 0600, geteuid())) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return !privateFolder || (st.st_uid == geteuid() && (st.st_mode & kOthersAny) == 0);
}

}  // namespace sto

std::string STO_MachineStorePath() {
  const char* p = std::getenv("VOR_MACHINE_STORE");
  return p != nullptr && p[0] == '/' ? std::string(p) : std::string(kDefaultStorePath);
}

std::string STO_UserDataHome() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data != nullptr && data[0] == '/') {
    base = data;
  } else {
    const std::string home = sto::Home();
    if (home.empty()) return {};
    base = home + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

std::string STO_UserStorePath() {
  const std::string base = STO_UserDataHome();
  return base.empty() ? std::string() : base + "/vor/store.db";
}
