// Safe opening of the library's files by path.
#include "rast/sys/SYS_File.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

// Translates an fopen mode into open flags, so that the file is opened with O_NOFOLLOW and
// O_CLOEXEC before a stream is wrapped around the descriptor. Path joining is separate and opens
// nothing.
std::FILE* SYS_OpenFile(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  int flags = 0;
  switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
  }
  for (const char* m = mode + 1; *m != '\0'; ++m) {
    if (*m == '+') {
      // The access mode is replaced, not added to: "w+" becomes O_RDWR and keeps O_CREAT and
      // O_TRUNC.
      flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
    } else if (*m == 'x') {
      flags |= O_EXCL;
    } else if (*m != 'b') {
      errno = EINVAL;
      return nullptr;
    }
  }
  const int fd = ::open(path, flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  // fdopen must not be handed 'x', which only concerned the creation.
  char fmode[4] = {mode[0], 0, 0, 0};
  if (std::strchr(mode, '+') != nullptr) fmode[1] = '+';
  std::FILE* f = ::fdopen(fd, fmode);
  if (f == nullptr) {
    // close may overwrite errno, and the caller needs fdopen's reason.
    const int e = errno;
    ::close(fd);
    errno = e;
  }
  return f;
}

bool SYS_JoinPath(char* out, std::size_t room, const char* directory, const char* name) {
  if (out == nullptr || directory == nullptr || name == nullptr) return false;
  const std::size_t d = std::strlen(directory);
  const std::size_t n = std::strlen(name);
  // No slash is inserted, so directory must end in one; lengths 10 and 5 need 16 bytes with the
  // NUL.
  if (d + n + 1 > room) return false;
  std::memcpy(out, directory, d);
  std::memcpy(out + d, name, n + 1);
  return true;
}
