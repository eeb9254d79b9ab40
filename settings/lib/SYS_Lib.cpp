// Library start-up, indexed locks, module directory and resource module.
#include "settings/lib/SYS_Lib.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/codepage/CodePage.h"
#include "platform/lasterror/LastError.h"
#include "platform/sysinfo/SysInfo.h"

namespace {

// Holds one process-wide state: indexed recursive locks, the module handle, the cached module
// directory and the counted resource module. Attach creates the locks first, because entering a
// lock that was not created silently does nothing. Handle, directory and resource module are
// guarded by kLockModule, and the functions nest on it: sys_LoadString enters it, then asks for
// the module, which may load it, which needs the directory, so one thread can hold it four deep.
struct Lock {
  std::recursive_mutex mutex;
  bool created = false;
};

struct LibState {
  Lock locks[kSysLockCount];
  HMODULE module = nullptr;
  std::u16string directory;
  RSM_Module* resources = nullptr;
  // Above zero exactly while resources is set; loading and releasing change the two together under
  // kLockModule.
  uint32_t references = 0;
};

LibState& lib() {
  // Built on first use, so OnLoad can reach it while the library is still being loaded, and never
  // destroyed, so late calls at exit still find it.
  static LibState* s = new LibState;  // lives until the process ends
  return *s;
}

constexpr size_t kMaxPathChars = 260;

#if !defined(VOR_RENDER_DRIVER)
// The interface driver makes its locks when it is loaded.
__attribute__((constructor)) void OnLoad() { DllInitialize(nullptr, DLL_PROCESS_ATTACH, nullptr); }
#endif

// Must hold lock 1.
bool LoadResourcesLocked(LibState& s) {
  char16_t dir[kModuleDirectoryBytes / 2];
  if (sys_GetModuleDirectory(dir, sizeof dir) == 0) return false;
  const std::u16string path = std::u16string(dir) + kResourceModuleName;
  // The limit counts the file name too: "vorres.krs" has 10 characters, so a directory of 250
  // passes and one of 251 fails.
  if (path.size() > kMaxPathChars) return false;
  std::string file;
  if (!CP_Utf16ToUtf8(path, &file)) return false;
  s.resources = RSM_LoadFile(file.c_str());
  return s.resources != nullptr;
}

}  // namespace

extern "C" BOOL DllInitialize(HMODULE module, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Must precede sys_SetModuleHandle, which would otherwise store the handle without holding a
    // lock.
    sys_CreateLocks();
    sys_SetModuleHandle(module);
  } else if (reason == DLL_PROCESS_DETACH) {
    sys_DeleteLocks();
  }
  return 1;
}

void sys_CreateLocks() {
  for (int i = 0; i < kSysLockCount; ++i) sys_CreateLock(i);
}

void sys_DeleteLocks() {
  for (int i = 0; i < kSysLockCount; ++i) sys_DeleteLock(i);
}

int sys_CreateLock(int index) {
  if (index < 0 || index >= kSysLockCount) return 0;
  lib().locks[index].created = true;
  return 1;
}

int sys_EnterLock(int index) {
  if (index >= 0 && index < kSysLockCount && lib().locks[index].created)
    lib().locks[index].mutex.lock();
  // The same answer whether or not the lock was taken, so it cannot serve as a success test.
  return index;
}

int sys_LeaveLock(int index) {
  // Call it on the thread that entered, once for each enter, as a recursive mutex demands.
  if (index >= 0 && index < kSysLockCount && lib().locks[index].created)
    lib().locks[index].mutex.unlock();
  return index;
}

void sys_DeleteLock(int index) {
  // Clears only the flag; the mutex stays. No thread may hold the lock now, since its later leave
  // would skip the unlock.
  if (index >= 0 && index < kSysLockCount) lib().locks[index].created = false;
}

void sys_SetModuleHandle(HMODULE module) {
  sys_EnterLock(kLockModule);
  lib().module = module;
  sys_LeaveLock(kLockModule);
}

HMODULE sys_GetModuleHandle() {
  sys_EnterLock(kLockModule);
  HMODULE m = lib().module;
  sys_LeaveLock(kLockModule);
  return m;
}

int sys_GetModuleDirectory(char16_t* buffer, DWORD sizeBytes) {
  if (buffer == nullptr || sizeBytes < kModuleDirectoryBytes) return 0;
  LibState& s = lib();
  sys_EnterLock(kLockModule);
  // Empty means not known yet. "/usr/lib/vor/libvorui.so" is cached as "/usr/lib/vor/"; a failed
  // lookup leaves it empty, so the next call tries again.
  if (s.directory.empty()) {
    std::string path;
    std::u16string wide;
    // The file of the object this code is part of: the library, or the
    // program that links it directly.
    if (SYSI_GetModulePath(reinterpret_cast<const void*>(&sys_GetModuleDirectory), &path) &&
        CP_Utf8ToUtf16(path.substr(0, path.rfind('/') + 1), &wide) && wide.size() <= kMaxPathChars)
      s.directory = wide;
  }
  // Copied under the lock, because sys_ForgetModuleDirectory may clear the original while the
  // buffer is being filled.
  const std::u16string dir = s.directory;
  sys_LeaveLock(kLockModule);
  if (dir.empty()) return 0;
  const size_t room = sizeBytes / 2;
  // With 520 bytes room is 260, so at most 259 characters are copied and the zero at n stays
  // inside the buffer.
  const size_t n = std::min(dir.size(), room - 1);
  std::memcpy(buffer, dir.data(), n * sizeof(char16_t));
  buffer[n] = 0;
  buffer[room - 1] = 0;
  return 1;
}

void sys_ForgetModuleDirectory() {
  sys_EnterLock(kLockModule);
  lib().directory.clear();
  sys_LeaveLock(kLockModule);
}

void sys_LoadResourceModule() {
  LibState& s = lib();
  sys_EnterLock(kLockModule);
  // A loaded module only gains a reference. A failed load leaves the count at 0 and reports
  // nothing here; sys_GetResourceModule shows it as null.
  if (s.references > 0 || s.resources != nullptr) {
    ++s.references;
  } else if (LoadResourcesLocked(s)) {
    s.references = 1;
  }
  sys_LeaveLock(kLockModule);
}

void sys_ReleaseResourceModule() {
  LibState& s = lib();
  sys_EnterLock(kLockModule);
  // At a count of 0 neither branch runs, so a surplus release changes nothing.
  if (s.references == 1) {
    RSM_Free(s.resources);
    s.resources = nullptr;
    s.references = 0;
  } else if (s.references > 1) {
    --s.references;
  }
  sys_LeaveLock(kLockModule);
}

const RSM_Module* sys_GetResourceModule() {
  LibState& s = lib();
  sys_EnterLock(kLockModule);
  // Only the call that loads takes a reference: three calls from 0 leave the count at 1, and one
  // release then unloads the module and ends the returned pointer's life.
  if (s.resources == nullptr) sys_LoadResourceModule();
  const RSM_Module* m = s.resources;
  sys_LeaveLock(kLockModule);
  return m;
}

const RSM_Module* sys_GetResourceInstance() { return sys_GetResourceModule(); }

uint32_t sys_ResourceReferences() {
  sys_EnterLock(kLockModule);
  const uint32_t n = lib().references;
  sys_LeaveLock(kLockModule);
  return n;
}

int sys_LoadString(UINT id, char16_t* buffer, int chars) {
  // Held until the text is copied, so no other thread can unload the module in between.
  sys_EnterLock(kLockModule);
  const int n = LoadStringW(sys_GetResourceModule(), id, buffer, chars);
  sys_LeaveLock(kLockModule);
  return n;
}

int sys_IsProtectedModeProcess() { return 0; }

HMODULE sys_LoadLibraryActCtx(const char16_t* path) {
  std::string file;
  // The null test comes first, since no string can be made from a null pointer.
  if (path == nullptr || !CP_Utf16ToUtf8(path, &file)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return LoadLibraryA(file.c_str());
}
