// Answers about the user and the machine that the package asks the system
// for: the user's name, the user's country code, a module's file path, the
// Windows and system folders.
// Each answer comes from the Linux system and can be set by tests.
#pragma once

#include <string>

#include "platform/wintypes/WinTypes.h"

// The calling user's login name (getpwuid of the real user id), or the name
// a test set.  *chars is the room in characters including the terminator on
// entry and the count written, terminator included, on return.  FALSE with
// ERROR_INSUFFICIENT_BUFFER (and *chars the room needed) when it does not
// fit, ERROR_INVALID_PARAMETER for NULL arguments, ERROR_FILE_NOT_FOUND
// when the user has no name.
extern "C" BOOL GetUserNameW(LPWSTR buffer, DWORD* chars);
// Sets the answer (NULL: back to the system's).
void SYSI_SetUserName(const char16_t* name);

// The user's country as a telephone country code (1 United States, 49
// Germany, 81 Japan ...), taken from the territory of the user's locale
// (LC_ALL, LC_MESSAGES or LANG, such as "de_DE.UTF-8"); 0 when the locale
// names no territory this table knows.
int SYSI_GetCountryCode();
// Sets the answer (0: back to the locale; -1: the query fails).
void SYSI_SetCountryCode(int code);

// The user's language as a Windows language identifier (primary language
// in the low 10 bits, sublanguage above), from the language and territory
// of the user's locale as for the country code: "de_DE" 1031, "en_GB" 2057,
// a language this table knows without its territory gets sublanguage 1.
// 1033 (English, United States) for "C", "POSIX", no locale or a language
// the table does not know.
extern "C" WORD GetUserDefaultLangID();

// The locale queries the package makes: LOCALE_ICOUNTRY, the country code
// as decimal text, and LOCALE_IDATE, the order of the short date (0 month
// first, 1 day first, 2 year first) from the country.  Characters written including the terminator, 0 on
// failure (ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER,
// ERROR_NOT_SUPPORTED for other items).  chars 0 asks for the size.
constexpr DWORD LOCALE_USER_DEFAULT = 0x0400;
constexpr DWORD LOCALE_ICOUNTRY = 0x0005;
constexpr DWORD LOCALE_IDATE = 0x0021;
// Sets the date order answered (-1: the query fails; the default: from
// the country again).
constexpr int kSysiDateOrderFromLocale = -100;
void SYSI_SetDateOrder(int order);
extern "C" int GetLocaleInfoW(DWORD locale, DWORD item, LPWSTR buffer, int chars);

// The file path of the loaded object (program or shared library) that holds
// the given address, through dladdr; false when there is none.  Tests may
// set a directory that every later answer uses instead (empty: none).
bool SYSI_GetModulePath(const void* address, std::string* path);
void SYSI_SetModuleDirectory(const std::string& directory);

// The Windows folder and the system folder, as the settings store sets
// them (see SYSI_SetFolderLookup), else under the installed tree: "vor/windows"
// and "vor/windows/system32" in the folder of the platform's libraries, the
// system folder also under a Windows folder the store sets alone.  Paths
// join with '/' and end without one.  The characters written without the
// terminator; when the buffer is too small (or NULL with size 0), nothing
// is written and the answer is the room needed, terminator included; 0
// when no folder can be told.
extern "C" UINT GetWindowsDirectoryW(LPWSTR buffer, UINT chars);
extern "C" UINT GetSystemDirectoryW(LPWSTR buffer, UINT chars);

enum class SYSI_Folder { Windows, System };
// Where the machine keeps its folders.  The folders are set in the machine
// store, which lives in a library above this one (it links this one), so
// the store hands its lookup down when it is loaded and takes it back when
// it goes: a process that has the store finds the folders set there, one
// without it the installed defaults.  The lookup answers false, and this
// library the default, for a folder the store does not set; a set folder
// that is not an absolute path is not taken.  NULL removes the lookup.
using SYSI_FolderLookup = bool (*)(SYSI_Folder folder, std::string* path);
void SYSI_SetFolderLookup(SYSI_FolderLookup lookup);
// The folder's path as the two calls answer it (UTF-8); false when none.
bool SYSI_GetFolder(SYSI_Folder folder, std::string* path);

// A folder only the calling user may use: made with mode 0700 when it is
// missing (create), and in every case checked with lstat to be a folder, not
// a link, owned by the effective user and closed to group and others.
// False (errno set) when it is missing and not made, or fails the check.
bool SYSI_PrivateFolder(const std::string& dir, bool create);

// The folder of the driver's temporary files for the calling user:
// $XDG_RUNTIME_DIR/vor when XDG_RUNTIME_DIR names a folder, else
// "vor-<uid>" under TMPDIR (or /tmp).  Made on first use and checked as
// SYSI_PrivateFolder checks on every call, so that a folder another user
// made, opened up or replaced by a link is refused.  False when it cannot
// be used.
bool SYSI_DriverTempFolder(std::string* dir);

// Whether a bare file name has the form of the platform's unique temporary
// names with this prefix: the prefix (any case), one to four hexadecimal
// digits, ".tmp" (any case).
bool SYSI_IsTempFileName(const std::string& name, const char* prefix);

// Deletes a temporary file of the driver that a record or a job setting
// names.  Such a name comes from outside (the user's store, a device mode),
// so only a regular file (not a link, not a folder) of the calling user,
// directly inside SYSI_DriverTempFolder and named as SYSI_IsTempFileName
// says, is removed, through the folder opened once so that nothing swapped
// in between the check and the removal goes.  1 deleted, 0 no such file,
// -1 left alone (or the folder cannot be used).
int SYSI_DeleteDriverTempFile(const std::string& path, const char* prefix);
