// Library start-up and the process-wide services the settings model and the
// user interface share: indexed re-entrant locks, the library's module
// handle and directory, and the reference-counted resource-only module.
//
// The interface driver has seven locks (0 data-file loading and the format
// level, 1 module handle, directory and resource module, 2 document-event
// state, 3 the merge without an interface, 4 job time stamps, 5 version
// caches, 6 locale caches), created when the library is loaded.  The
// rendering driver's variant (VOR_RENDER_DRIVER) has eight, created when
// its driver is enabled (sys_CreateLocks): 0 and 1 as above, 5 job time
// stamps, 6 the version cache, 7 the locale caches, 2-4 its own state.
#pragma once

#include <cstdint>

#include "platform/dynload/DynLoad.h"
#include "platform/resmod/ResModule.h"
#include "platform/wintypes/WinTypes.h"

#if defined(VOR_RENDER_DRIVER)
constexpr int kSysLockCount = 8;
constexpr int kLockJobStamps = 5;
constexpr int kLockVersion = 6;
constexpr int kLockLocale = 7;
#else
constexpr int kSysLockCount = 7;
constexpr int kLockJobStamps = 4;
constexpr int kLockVersion = 5;
constexpr int kLockLocale = 6;
#endif
constexpr int kLockDataFile = 0;
constexpr int kLockModule = 1;

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;

// The name the interface driver's string 32767 gives its resource module.
constexpr char16_t kResourceModuleName[] = u"vorres.krs";
// Room for a module directory, in bytes (260 characters).
constexpr DWORD kModuleDirectoryBytes = 520;

// Attach: creates the locks, then stores the module handle.  Detach:
// deletes the locks.  Always 1.
#if defined(VOR_RENDER_DRIVER)
extern "C" BOOL DllInitialize(HMODULE module, DWORD reason, void* reserved);
#else
// Exported by the interface driver.
extern "C" __attribute__((visibility("default"))) BOOL DllInitialize(HMODULE module, DWORD reason,
                                                                     void* reserved);
#endif

// Creates every lock of this variant; deletes them.
void sys_CreateLocks();
void sys_DeleteLocks();
// 1 when the lock exists now (made now or before); 0 for an index out of
// range.
int sys_CreateLock(int index);
// Enter and leave answer the index and do nothing for an index out of
// range or a lock never created.
int sys_EnterLock(int index);
int sys_LeaveLock(int index);
void sys_DeleteLock(int index);

void sys_SetModuleHandle(HMODULE module);
HMODULE sys_GetModuleHandle();
// 1 with this library's directory and its trailing '/' (at most 260
// characters, the buffer's last character always zero); 0, writing
// nothing, when size is below 520 bytes or the path cannot be read.
int sys_GetModuleDirectory(char16_t* buffer, DWORD sizeBytes);

// Forgets the cached directory, so the next call reads it again (tests).
void sys_ForgetModuleDirectory();

// Takes a reference on the resource module, loading "vorres.krs" from the
// module directory when needed.
void sys_LoadResourceModule();
// Drops one; the last one unloads the module.
void sys_ReleaseResourceModule();
// The module (loading it and taking a reference when it is not loaded),
// or NULL when it cannot be loaded.
const RSM_Module* sys_GetResourceModule();
const RSM_Module* sys_GetResourceInstance();
// The number of references held (for tests).
uint32_t sys_ResourceReferences();
// Loads a string of the resource module into buffer (at most chars - 1
// characters); 0 when the module or the string is missing.
int sys_LoadString(UINT id, char16_t* buffer, int chars);
// Loads a module by its path (LoadLibraryA on the UTF-8 form); null with
// the loader's last error kept, or ERROR_INVALID_PARAMETER for a path that
// cannot be converted.
HMODULE sys_LoadLibraryActCtx(const char16_t* path);

// This platform has no browser protected mode: always 0.
int sys_IsProtectedModeProcess();
