/*
 * Opens, writes, replaces and reads files by path, judging what the path leads to before using it.
 * UF_OpenOwn and UF_ReadRegular check the descriptor they already hold, so the file judged is the
 * file used even if the name is moved meanwhile. UF_OpenOwn tries UF_CreateNew first and turns to
 * an existing file only when the name is taken. UF_Replace never writes into the old file: it
 * fills a new one through UF_WriteAll and gives it the name by rename. No state is kept between
 * calls.
 */
#include "platform/sysinfo/UserFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

// Tested as a mask: 0644 has neither bit and passes, 0664 has the group's and is refused.
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

// Closes the descriptor on each return path of UF_ReadRegular. Copying is deleted because two
// owners would close the same number twice.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// "/x/a" gives "/x", "/a" gives "/", and a bare "a" gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

bool UF_WriteAll(int fd, const void* bytes, size_t size) {
  const auto* p = static_cast<const char*>(bytes);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, or the loop could spin without progress. A size of 0 never gets
    // here and succeeds.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int UF_CreateNew(const std::string& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  // open masks the mode with the umask, so 0660 under umask 022 would come out as 0640; fchmod
  // sets the exact bits.
  if (::fchmod(fd, mode) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

int UF_OpenOwn(const std::string& path, bool truncate) {
  // Made here, the file is ours; there already, it must prove it before a
  // byte of it is cut.  O_NONBLOCK keeps a planted pipe from holding the
  // writer; O_TRUNC waits for the check.
  int fd = UF_CreateNew(path, 0600);
  if (fd >= 0) {
    if (!truncate && ::lseek(fd, 0, SEEK_END) < 0) {
      ::close(fd);
      return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // UF_CreateNew opens without O_APPEND, so it is added here to make a new file behave as an
    // existing one does.
    if (!truncate && flags >= 0) ::fcntl(fd, F_SETFL, flags | O_APPEND);
    return fd;
  }
  if (errno != EEXIST) return -1;
  fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (truncate ? 0 : O_APPEND));
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & kOthersWrite) != 0) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  if (truncate && ::ftruncate(fd, 0) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // The flag was needed only for the open, so the caller gets the descriptor without it.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool UF_Replace(const std::string& path, std::string_view bytes, mode_t newMode) {
  mode_t mode = newMode;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      errno = EPERM;
      return false;
    }
    // A file its owner made read-only is not to be changed, as a write
    // through it would be refused.
    if ((st.st_mode & S_IWUSR) == 0) {
      errno = EACCES;
      return false;
    }
    // Drops the file type bits: 0100640 becomes 0640.
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return false;
  }
  // mkstemp makes the name exclusively (O_EXCL never follows a link) with
  // a part no other user can guess in advance.
  std::string temp = FolderOf(path) + "/." + path.substr(path.rfind('/') + 1) + ".XXXXXX";
  // mkostemp fills in the X's in place, so it needs a writable, terminated copy. For "/x/a" the
  // pattern is "/x/.a.XXXXXX", in the same folder because rename cannot cross file systems.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  temp = name.data();
  bool ok = ::fchmod(fd, mode) == 0 && UF_WriteAll(fd, bytes.data(), bytes.size());
  int e = errno;
  // close can report a late write error, so it must succeed before the rename. An earlier failure
  // keeps its own errno.
  if (::close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    errno = e;
  }
  return ok;
}

UF_ReadResult UF_ReadRegular(const std::string& path, size_t cap, bool noFollow, std::string* bytes) {
  Fd f(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (noFollow ? O_NOFOLLOW : 0)));
  if (f.fd < 0) {
    if (errno == ENOENT) return UF_ReadResult::Missing;
    return errno == ELOOP ? UF_ReadResult::NotRegular : UF_ReadResult::Failed;
  }
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return UF_ReadResult::Failed;
  if (!S_ISREG(st.st_mode)) return UF_ReadResult::NotRegular;
  if (static_cast<uint64_t>(st.st_size) > cap) return UF_ReadResult::TooLarge;
  bytes->clear();
  bytes->reserve(static_cast<size_t>(st.st_size));
  char chunk[8192];
  // Reads until end of file instead of trusting st_size, which only sized the reservation.
  for (;;) {
    const ssize_t n = ::read(f.fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return UF_ReadResult::Failed;
    if (n == 0) break;
    // A file that grows while it is read is held to the cap too.
    if (bytes->size() + static_cast<size_t>(n) > cap) return UF_ReadResult::TooLarge;
    bytes->append(chunk, static_cast<size_t>(n));
  }
  return UF_ReadResult::Read;
}

bool UF_TrustedFolder(const std::string& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || (st.st_uid != ::geteuid() && st.st_uid != 0) ||
      (st.st_mode & kOthersWrite) != 0) {
    errno = EACCES;
    return false;
  }
  return true;
}
