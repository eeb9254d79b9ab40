// Process identity, local time and the debugger output channel.
#include "platform/kernel/KernelDebug.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "platform/codepage/CodePage.h"

namespace {

// Supplies the process id, the local time and a way out for trace text. One lock covers the
// fixed-time flag and its value, so a reader cannot see the flag without the time that belongs to
// it. The output hook is a single atomic pointer and needs no lock.
std::mutex gKrnDebugLock;
bool gKrnTimeFixed = false;
KRN_LOCALTIME gKrnFixedTime{};
std::atomic<KRN_DebugOutputHook> gKrnDebugHook{nullptr};

}  // namespace

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

void KRN_GetLocalTime(KRN_LOCALTIME* out) {
  if (out == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(gKrnDebugLock);
    if (gKrnTimeFixed) {
      *out = gKrnFixedTime;
      return;
    }
  }
  const time_t now = time(nullptr);
  struct tm t {};
  localtime_r(&now, &t);
  // tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
  out->year = static_cast<uint16_t>(t.tm_year + 1900);
  out->month = static_cast<uint16_t>(t.tm_mon + 1);
  out->day = static_cast<uint16_t>(t.tm_mday);
  out->hour = static_cast<uint16_t>(t.tm_hour);
  out->minute = static_cast<uint16_t>(t.tm_min);
  out->second = static_cast<uint16_t>(t.tm_sec);
}

void KRN_SetLocalTimeForTests(const KRN_LOCALTIME* fixed) {
  std::lock_guard<std::mutex> hold(gKrnDebugLock);
  gKrnTimeFixed = fixed != nullptr;
  if (fixed != nullptr) gKrnFixedTime = *fixed;
}

void OutputDebugStringW(const char16_t* text) {
  if (text == nullptr) return;
  // Loading the pointer once means a hook cleared by another thread meanwhile cannot become a null
  // call.
  if (KRN_DebugOutputHook hook = gKrnDebugHook.load()) {
    hook(text);
    return;
  }
  std::string utf8;
  if (!CP_Utf16ToUtf8(text, &utf8)) return;
  // One write per text keeps lines of several threads apart.
  (void)!write(STDERR_FILENO, utf8.data(), utf8.size());
}

void KRN_SetDebugOutputHook(KRN_DebugOutputHook hook) { gKrnDebugHook.store(hook); }
