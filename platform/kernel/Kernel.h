// The kernel services the language monitor and its hosts are written
// against: events (named or not), mutexes, critical sections, threads,
// bounded waits, sleeps and the millisecond tick, the computer name and
// GUIDs.
//
// Every sleep, tick and wait runs on one clock.  By default it is the real
// monotonic clock.  A test may switch the process to a virtual clock
// (KRN_UseVirtualClock): time then stands still while any counted thread
// runs, and jumps to the nearest deadline as soon as every counted thread is
// waiting, so a path that sleeps 4000 ms finishes at once yet keeps its
// order of events.  The counted threads are the thread that switched the
// clock on and every thread made by CreateThread; a thread blocked outside
// these calls (in a socket read, say) counts as running, which keeps the
// clock still while it works.
//
// Handles are 32-bit values from one process-wide table, never 0 and never
// INVALID_HANDLE_VALUE.  Names of events live in one process-wide name
// space ("Global\\..." is simply part of the name).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes/WinTypes.h"

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr HANDLE INVALID_HANDLE_VALUE = 0xFFFFFFFF;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD SYNCHRONIZE = 0x00100000;

constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// ---- clock ----
// Milliseconds since the clock started, wrapping at 2^32.
extern "C" DWORD GetTickCount();
// Pauses the calling thread; 0 only yields.
extern "C" void Sleep(DWORD milliseconds);
// Switches every later sleep, tick and wait to the virtual clock (on) or
// back to the real one (off).  Call it with no other counted thread alive.
void KRN_UseVirtualClock(bool on);
bool KRN_VirtualClock();

// ---- events and mutexes ----
// An event, manual-reset or auto-reset.  With a name that already exists
// the existing event is opened and the last error is ERROR_ALREADY_EXISTS.
extern "C" HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, const char* name);
// A named event that exists, or 0 with ERROR_FILE_NOT_FOUND.
extern "C" HANDLE OpenEventA(DWORD access, BOOL inherit, const char* name);
extern "C" BOOL SetEvent(HANDLE event);
extern "C" BOOL ResetEvent(HANDLE event);
// A recursive mutex owned by a thread; a thread that ends while owning it
// leaves it to the next waiter.  A name shares one mutex among all its
// openers (ERROR_ALREADY_EXISTS for any but the first); a name that an
// event holds gives 0.
extern "C" HANDLE CreateMutexA(void* security, BOOL initialOwner, const char* name);
extern "C" BOOL ReleaseMutex(HANDLE mutex);
// Waits for an event (an auto-reset one is reset by the wait that takes
// it), a mutex (taken) or a thread (ended).  WAIT_OBJECT_0, WAIT_TIMEOUT, or
// WAIT_FAILED with ERROR_INVALID_HANDLE.
extern "C" DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
// Waits for the first of count objects (1 to MAXIMUM_WAIT_OBJECTS; waitAll
// must be FALSE): WAIT_OBJECT_0 + the index of the lowest one ready (only
// that one is taken), WAIT_TIMEOUT, or WAIT_FAILED.
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
extern "C" DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
// Closes a handle; the object goes when its last handle does (a thread
// keeps running without it).
extern "C" BOOL CloseHandle(HANDLE object);

// ---- critical sections ----
// Recursive lock; a thread waiting for one counts as waiting on the clock.
struct CRITICAL_SECTION {
  HANDLE mutex;
};
extern "C" void InitializeCriticalSection(CRITICAL_SECTION* cs);
extern "C" void EnterCriticalSection(CRITICAL_SECTION* cs);
extern "C" void LeaveCriticalSection(CRITICAL_SECTION* cs);
extern "C" void DeleteCriticalSection(CRITICAL_SECTION* cs);

// ---- threads ----
using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);
// Starts routine(parameter) on a new thread (stackSize 0: the default; any
// other value is a lower bound).  The handle is signalled when it ends.
// With CREATE_SUSPENDED the routine starts only at ResumeThread.
constexpr DWORD CREATE_SUSPENDED = 0x4;
extern "C" HANDLE CreateThread(void* security, size_t stackSize, LPTHREAD_START_ROUTINE routine,
                               void* parameter, DWORD flags, DWORD* threadId);
// Lets a suspended thread start; its previous suspend count (0 or 1), or
// 0xFFFFFFFF for a handle that is no thread.
extern "C" DWORD ResumeThread(HANDLE thread);
// Priorities are recorded per thread (the scheduler here is fair to all).
extern "C" BOOL SetThreadPriority(HANDLE thread, int priority);
extern "C" int GetThreadPriority(HANDLE thread);
// A pseudo handle meaning the calling thread.
extern "C" HANDLE GetCurrentThread();
extern "C" DWORD GetCurrentThreadId();
// The exit code of an ended thread; STILL_ACTIVE (259) while it runs.
constexpr DWORD STILL_ACTIVE = 259;
extern "C" BOOL GetExitCodeThread(HANDLE thread, DWORD* code);

// ---- computer name and GUIDs ----
constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
// The host name, upper-cased and cut to 15 characters (or the name set by
// KRN_SetComputerName).  *size is the room in characters; too little room
// gives FALSE with ERROR_BUFFER_OVERFLOW and *size the room needed with the
// terminator; on success *size is the length without it.
extern "C" BOOL GetComputerNameA(char* buffer, DWORD* size);
// Replaces the answer (nullptr: the host name again); "" is an empty name,
// and KRN_FailComputerName makes the call fail with ERROR_NOT_SUPPORTED.
void KRN_SetComputerName(const char* name);
void KRN_FailComputerName(bool fail);

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID");
using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
// A random (version 4) GUID from the system's random source.
extern "C" HRESULT CoCreateGuid(GUID* guid);

// ---- finding files ----
// The file names of one folder that match the last part of a path, where
// '*' stands for any run of characters and '?' for one; a path without
// them names one file.  Used to learn whether a file exists.
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD MAX_PATH = 260;
struct KRN_FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  KRN_FILETIME ftCreationTime;
  KRN_FILETIME ftLastAccessTime;
  KRN_FILETIME ftLastWriteTime;  // 100 ns units since 1601
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char16_t cFileName[MAX_PATH];
  char16_t cAlternateFileName[14];
};
// The first match, or INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND (no
// match) or ERROR_PATH_NOT_FOUND (no such folder).  Names longer than
// MAX_PATH - 1 characters are skipped.
extern "C" HANDLE FindFirstFileW(const char16_t* path, WIN32_FIND_DATAW* data);
// The next match; FALSE with ERROR_NO_MORE_FILES after the last.
extern "C" BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
extern "C" BOOL FindClose(HANDLE find);

// ---- folders ----
// Makes one folder (its parent must exist), with the process's default
// permissions; security is ignored.  FALSE with ERROR_ALREADY_EXISTS (a
// file or folder of that name is there), ERROR_PATH_NOT_FOUND (no parent),
// ERROR_ACCESS_DENIED, or ERROR_INVALID_PARAMETER (no path, or not UTF-16).
extern "C" BOOL CreateDirectoryW(const char16_t* path, void* security);
