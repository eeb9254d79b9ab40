// Profile files: the INI-style text files of the settings file and of the
// saved-settings export, read and written with the platform's rules.
//
// A file is UTF-16LE when it starts with the byte-order mark FF FE, else
// text in the ANSI code page (GetACP); a write keeps the file's encoding
// and a new file is written in the ANSI page, or as UTF-16LE with its mark
// when a text cannot be held there.  Sections ("[name]") and keys ("key=value")
// compare without regard to case; the first matching section and the first
// matching key of it count.  Blanks around names and values are trimmed,
// one pair of matching quotes ('...' or "...") around a value is removed,
// and lines starting with ';' are comments.  Paths are this system's own
// paths as wide text.
//
// Only a regular file of at most 8 MiB is read (a pipe or a device is
// refused with ERROR_ACCESS_DENIED, a larger file with
// ERROR_FILE_TOO_LARGE, and the call answers as for a missing key).  A
// write replaces the file through a temporary made exclusively beside it:
// a file that is there must be the user's own regular file, writable by
// him, and keeps its mode; a new one is made 0600; nothing is written
// through a link.
//
// Lists (section names, the keys of a section, the lines of a section)
// are texts each ended by a zero, the list ended by a second zero.  When
// the answer does not fit, a value is cut and the result is size - 1; a
// list is cut and the result is size - 2, with both zeros written.
#pragma once

#include "platform/wintypes/WinTypes.h"

// The value of key in section (default when there is none; trailing blanks
// of the default are dropped).  A null section lists the section names, a
// null key the keys of the section.  The characters written without the
// terminator.
extern "C" DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR out, DWORD size,
                                          LPCWSTR fileName);
// The value read as an unsigned decimal number (leading digits, an
// optional '-' before them), or defaultValue when the key is missing or
// does not start with a digit.
extern "C" UINT GetPrivateProfileIntW(LPCWSTR section, LPCWSTR key, int defaultValue, LPCWSTR fileName);
// The lines of the section ("key=value" with the blanks around both
// trimmed, other lines as they are), comments left out.
extern "C" DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR out, DWORD size, LPCWSTR fileName);
extern "C" DWORD GetPrivateProfileSectionNamesW(LPWSTR out, DWORD size, LPCWSTR fileName);
// Sets key to value (a new section is added at the end of the file, a new
// key at the end of its section), deletes the key (null value) or the whole
// section (null key).  0 with the last error when the file cannot be
// read or written, or for a null section or file name.
extern "C" BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);
