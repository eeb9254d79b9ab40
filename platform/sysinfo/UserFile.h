// Files a path from outside names: a user's export, a log, a trace, a saved
// mode.  Such a file may sit in a folder another user can write, who may
// have planted a link, a pipe or a file of his own under the name, so
// every call here refuses to write through a link, writes only a regular
// file of the calling user, and reads only a regular file, opened without
// blocking and no larger than the caller allows.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

// Writes all of bytes to fd, looping over short writes; false on failure.
bool UF_WriteAll(int fd, const void* bytes, size_t size);

// Makes path anew with mode (whatever the umask), never through a link and
// never over a file that is there (O_CREAT|O_EXCL|O_NOFOLLOW).  The file
// descriptor (close-on-exec), or -1 with errno.
int UF_CreateNew(const std::string& path, mode_t mode);

// Opens path for writing at its end (or cut to nothing with truncate),
// made with mode 0600 when missing.  A file that is there is kept only
// when it is the effective user's own regular file that neither group nor
// others may write; a link is refused (ELOOP), anything else too (EPERM).  The file
// descriptor, or -1 with errno.
int UF_OpenOwn(const std::string& path, bool truncate);

// Replaces path's content by bytes: written to a temporary made exclusively
// beside it and renamed over it, so no reader sees half a file and no
// fixed temporary name can be planted.  A file that is there keeps its
// mode and must be the user's own regular file (a link, another's file or
// anything else is refused with EPERM) that he may write (else EACCES); a
// new file gets newMode.  False
// with errno, the temporary removed.
bool UF_Replace(const std::string& path, std::string_view bytes, mode_t newMode);

// What UF_ReadRegular found.
enum class UF_ReadResult { Read, Missing, NotRegular, TooLarge, Failed };

// Reads the whole of path into *bytes.  Opened without blocking (a pipe or
// a device never holds the reader) and, with noFollow, not through a link
// (NotRegular); only a regular file of at most cap bytes is read.
UF_ReadResult UF_ReadRegular(const std::string& path, size_t cap, bool noFollow, std::string* bytes);

// A folder that logs and traces may be written into: a folder, not a link,
// of the effective user (or root), writable by no one else.  False with
// errno (ENOENT when missing, EACCES when it fails the check).
bool UF_TrustedFolder(const std::string& dir);
