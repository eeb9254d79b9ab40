// Opening of the library's own files by path, the safe way: links in the
// last path component are not followed, descriptors do not leak into
// children, and files that are created get mode 0600 (they hold job data).
#pragma once

#include <cstddef>
#include <cstdio>

// fopen's modes ("r", "wb", "a+", ... and "x" for exclusive creation) with
// the rules above.  NULL on failure (errno set), also for a mode fopen
// would not accept.
std::FILE* SYS_OpenFile(const char* path, const char* mode);

// Joins directory and name into out[room]; false (out untouched) when the
// result with its NUL does not fit.  A path is never cut short.
bool SYS_JoinPath(char* out, std::size_t room, const char* directory, const char* name);
