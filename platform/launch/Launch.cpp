// posix_spawnp over an argument vector; the environment is the process's.
#include "platform/launch/Launch.h"

#include <spawn.h>

#include <mutex>

#include "platform/codepage/CodePage.h"
#include "platform/lasterror/LastError.h"

extern char** environ;

namespace {

std::mutex g_lock;
bool g_recordOnly = false;
// The list is heap-allocated and never freed, so it stays usable while other statics are destroyed
// at exit. Callers hold g_lock.
std::vector<std::vector<std::string>>& Requests() {
  static auto* r = new std::vector<std::vector<std::string>>;
  return *r;
}

constexpr UINT kUtf8 = 65001;

}  // namespace

bool LNC_Spawn(const std::vector<std::string>& argv, int* pid) {
  // Refused before recording, so no request in the list lacks a program name.
  if (argv.empty() || argv[0].empty()) return false;
  {
    std::lock_guard<std::mutex> g(g_lock);
    // Recorded before the start is tried, so a program that then fails to start is still listed.
    Requests().push_back(argv);
    if (g_recordOnly) return true;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow from argv, which outlives the call. The array must end with a null
  // pointer, hence the extra reserved slot.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  if (pid != nullptr) *pid = child;
  return true;
}

bool LNC_Open(const std::string& target, int* pid) {
  if (target.empty()) return false;
  return LNC_Spawn({"xdg-open", target}, pid);
}

std::vector<std::vector<std::string>> LNC_Requests() {
  std::lock_guard<std::mutex> g(g_lock);
  return Requests();
}

void LNC_ClearRequests() {
  std::lock_guard<std::mutex> g(g_lock);
  Requests().clear();
}

void LNC_SetRecordOnly(bool on) {
  std::lock_guard<std::mutex> g(g_lock);
  g_recordOnly = on;
}

BOOL CreateProcessW(LPCWSTR application, LPWSTR commandLine, void*, void*, BOOL, DWORD, void*, LPCWSTR,
                    STARTUPINFOW*, PROCESS_INFORMATION* info) {
  std::u16string path = application != nullptr ? application : u"";
  std::u16string line = commandLine != nullptr ? commandLine : u"";
  // The size check keeps a lone quote from counting as both the opening and the closing one.
  if (line.size() >= 2 && line.front() == u'"' && line.back() == u'"') line = line.substr(1, line.size() - 2);
  if (path.empty()) path = line;
  // Without an application name the line itself is the path, spaces included, so the comparison
  // can fail only when both are given.
  if (path.empty() || (!line.empty() && line != path)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string program;
  if (!CP_FromWide(kUtf8, path, &program)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int pid = 0;
  if (!LNC_Spawn({program}, &pid)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  // With recording only, LNC_Spawn leaves pid untouched, so dwProcessId is 0.
  if (info != nullptr) *info = PROCESS_INFORMATION{0, 0, static_cast<DWORD>(pid), 0};
  return 1;
}
