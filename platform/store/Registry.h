// Registry-shaped calls over the settings store.
//
// Keys form a tree under three roots.  HKEY_LOCAL_MACHINE is shared by every
// user of the machine; HKEY_CURRENT_USER is a separate tree for each Linux
// user (by user id); HKEY_CLASSES_ROOT is shared like the machine root.
// Key and value names are compared without regard to case (ASCII and the
// Latin-1 letters) and kept as they were first written.  A key path uses '\'
// between its names; an empty or NULL sub-key names the key itself.
//
// Values are typed blobs: REG_SZ and REG_EXPAND_SZ (UTF-16 text with its
// terminating zero, as the writer gave it), REG_MULTI_SZ (texts each with a
// zero, then one more zero), REG_DWORD (4 bytes, little-endian), REG_BINARY
// and REG_NONE (bytes as given).  The default value of a key has the empty
// name (a NULL name means the same).
//
// Enumeration gives sub-keys and values in the order they were created.
// A key is deleted only when it has no sub-keys (its values go with it).
//
// Every call answers a LONG error code (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND,
// ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS, ERROR_ACCESS_DENIED,
// ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER, ERROR_WRITE_FAULT when the
// database refuses a change) and does not change the thread's last error.
// A query whose buffer is too small answers ERROR_MORE_DATA and stores the
// size needed; a query with a NULL buffer answers ERROR_SUCCESS with the size.
//
// The "A" forms convert names and REG_SZ / REG_EXPAND_SZ / REG_MULTI_SZ data
// between the ANSI code page (platform/codepage) and the stored UTF-16; their
// sizes are in bytes of the ANSI text.  A name that cannot be converted
// answers ERROR_INVALID_PARAMETER.
//
// Key handles are 32-bit values from a per-process handle table (never 0 and
// never one of the roots); a handle may be used from any thread.  All calls
// are safe from several threads and several processes at once.
#pragma once

#include "platform/wintypes/WinTypes.h"

constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

// Access rights a key is opened with.  A handle opened without
// KEY_SET_VALUE refuses writes of values with ERROR_ACCESS_DENIED, one
// without KEY_CREATE_SUB_KEY refuses creating sub-keys, and so on.
constexpr DWORD KEY_QUERY_VALUE = 0x0001;
constexpr DWORD KEY_SET_VALUE = 0x0002;
constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr DWORD KEY_NOTIFY = 0x0010;
constexpr DWORD KEY_READ = 0x20019;
constexpr DWORD KEY_WRITE = 0x20006;
constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// The longest key or value name, in characters without the terminator.
constexpr DWORD kRegMaxNameChars = 255;

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

// Opens sub-key of key, creating it and any missing key above it.
// *disposition (when not NULL) tells which happened.  className, options
// and security are accepted and ignored.
extern "C" LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options,
                                DWORD desired, void* security, HKEY* result, DWORD* disposition);
// RegCreateKeyExW with every right.
extern "C" LONG RegCreateKeyW(HKEY key, LPCWSTR subKey, HKEY* result);
// Opens an existing sub-key; ERROR_FILE_NOT_FOUND when it does not exist.
extern "C" LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, DWORD desired, HKEY* result);
// RegOpenKeyExW with every right.
extern "C" LONG RegOpenKeyW(HKEY key, LPCWSTR subKey, HKEY* result);
extern "C" LONG RegCloseKey(HKEY key);

// type, data and size may each be NULL; *size is in bytes on entry (the
// room in data) and on return (the value's size, also with ERROR_MORE_DATA).
extern "C" LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data,
                                 DWORD* size);
// Replaces or adds the value.  A REG_DWORD needs at least 4 bytes
// (ERROR_INVALID_PARAMETER otherwise); other types are stored as given.
extern "C" LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                               DWORD size);
extern "C" LONG RegDeleteValueW(HKEY key, LPCWSTR name);
// Deletes sub-key (which must be named: a NULL or empty one is
// ERROR_INVALID_PARAMETER) when it has no sub-keys; ERROR_ACCESS_DENIED when
// it has some, ERROR_FILE_NOT_FOUND when it does not exist.
extern "C" LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);

// The index-th sub-key's name (creation order).  *nameChars is the room in
// characters including the terminator on entry and the name's length without
// it on return; ERROR_MORE_DATA when it does not fit, ERROR_NO_MORE_ITEMS
// past the last.  className, classChars and lastWrite may be NULL.
extern "C" LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars, DWORD* reserved,
                              LPWSTR className, DWORD* classChars, FILETIME* lastWrite);
// The index-th value (creation order): name as in RegEnumKeyExW, type and
// data as in RegQueryValueExW (each may be NULL).
extern "C" LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* nameChars, DWORD* reserved,
                              DWORD* type, BYTE* data, DWORD* size);
// Counts and longest lengths (characters without terminator; data in bytes).
// Every output may be NULL.
extern "C" LONG RegQueryInfoKeyW(HKEY key, LPWSTR className, DWORD* classChars, DWORD* reserved,
                                 DWORD* subKeys, DWORD* maxSubKeyChars, DWORD* maxClassChars,
                                 DWORD* values, DWORD* maxValueNameChars, DWORD* maxValueBytes,
                                 DWORD* securityBytes, FILETIME* lastWrite);

// ANSI forms.
extern "C" LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                                DWORD desired, void* security, HKEY* result, DWORD* disposition);
extern "C" LONG RegCreateKeyA(HKEY key, LPCSTR subKey, HKEY* result);
extern "C" LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, DWORD desired, HKEY* result);
extern "C" LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data,
                                 DWORD* size);
extern "C" LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                               DWORD size);
extern "C" LONG RegDeleteValueA(HKEY key, LPCSTR name);
extern "C" LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
extern "C" LONG RegQueryInfoKeyA(HKEY key, LPSTR className, DWORD* classChars, DWORD* reserved,
                                 DWORD* subKeys, DWORD* maxSubKeyChars, DWORD* maxClassChars,
                                 DWORD* values, DWORD* maxValueNameChars, DWORD* maxValueBytes,
                                 DWORD* securityBytes, FILETIME* lastWrite);
