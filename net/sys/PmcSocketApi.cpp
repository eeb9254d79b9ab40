// Binding of the socket library and its start and clean-up.
#include "net/sys/PmcSocketApi.h"

#include <atomic>
#include <mutex>

#include "net/log/PmcLog.h"
#include "net/sys/PmcLoader.h"
#include "platform/lasterror/LastError.h"

namespace pmc {

namespace {

// Loads the Windows socket library at run time and keeps its entry points in g_api, one table
// shared by the process. pmc_bind_socket_library loads the library under g_bind_lock, has set_api
// fill the table and only then stores the module handle, so a non-null g_module means that the
// table can be read. The two start functions bind first and then call WSAStartup through the
// table; pmc_socket_cleanup undoes one such start.
PmcSocketApi g_api{};
std::atomic<HMODULE> g_module{nullptr};
std::mutex g_bind_lock;

struct Entry {
  const char* name;
  FARPROC PmcSocketApi::*slot;
};

// Every slot is a function pointer; they are stored through the generic
// type and read back as their own.
template <typename Fn>
FARPROC PmcSocketApi::*Slot(Fn PmcSocketApi::*member) {
  // Only the type of the member pointer changes. FillTable stores through it and callers read the
  // slot with its declared type, which relies on function pointers sharing one size and
  // representation, as they do on Windows.
  return reinterpret_cast<FARPROC PmcSocketApi::*>(member);
}

const Entry* Required() {
  // The bound is fixed by kSocketRequiredEntries. With fewer rows than that, the rest would have a
  // null name and slot and FillTable would still visit them, so rows and constant must change
  // together.
  static const Entry entries[kSocketRequiredEntries] = {
      {"WSAStartup", Slot(&PmcSocketApi::WSAStartup)},
      {"WSACleanup", Slot(&PmcSocketApi::WSACleanup)},
      {"WSAGetLastError", Slot(&PmcSocketApi::WSAGetLastError)},
      {"socket", Slot(&PmcSocketApi::socket)},
      {"bind", Slot(&PmcSocketApi::bind)},
      {"htons", Slot(&PmcSocketApi::htons)},
      {"ntohs", Slot(&PmcSocketApi::ntohs)},
      {"getsockname", Slot(&PmcSocketApi::getsockname)},
      {"gethostname", Slot(&PmcSocketApi::gethostname)},
      {"gethostbyname", Slot(&PmcSocketApi::gethostbyname)},
      {"getsockopt", Slot(&PmcSocketApi::getsockopt)},
      {"setsockopt", Slot(&PmcSocketApi::setsockopt)},
      {"inet_addr", Slot(&PmcSocketApi::inet_addr)},
      {"inet_ntoa", Slot(&PmcSocketApi::inet_ntoa)},
      {"sendto", Slot(&PmcSocketApi::sendto)},
      {"recvfrom", Slot(&PmcSocketApi::recvfrom)},
      {"select", Slot(&PmcSocketApi::select)},
      {"closesocket", Slot(&PmcSocketApi::closesocket)},
      {"gethostbyaddr", Slot(&PmcSocketApi::gethostbyaddr)},
      {"getservbyname", Slot(&PmcSocketApi::getservbyname)},
      {"htonl", Slot(&PmcSocketApi::htonl)},
      {"ntohl", Slot(&PmcSocketApi::ntohl)},
      {"connect", Slot(&PmcSocketApi::connect)},
      {"listen", Slot(&PmcSocketApi::listen)},
      {"ioctlsocket", Slot(&PmcSocketApi::ioctlsocket)},
      {"recv", Slot(&PmcSocketApi::recv)},
      {"send", Slot(&PmcSocketApi::send)},
      {"accept", Slot(&PmcSocketApi::accept)},
      {"__WSAFDIsSet", Slot(&PmcSocketApi::WSAFDIsSet)},
  };
  return entries;
}

const Entry* Optional() {
  static const Entry entries[kSocketOptionalEntries] = {
      {"getaddrinfo", Slot(&PmcSocketApi::getaddrinfo)},
      {"getnameinfo", Slot(&PmcSocketApi::getnameinfo)},
      {"freeaddrinfo", Slot(&PmcSocketApi::freeaddrinfo)},
  };
  return entries;
}

constexpr const char* kSetApi = "NPmcSocketAPI::set_api";

// Stops at the first failure and may then leave API partly filled, which is why set_api passes a
// scratch table.
int32_t FillTable(HMODULE module, PmcSocketApi* api) {
  for (int i = 0; i < kSocketRequiredEntries; ++i) {
    FARPROC p = pmc_get_proc(module, Required()[i].name);
    if (p == nullptr) {
      pmc_log_to(g_log_socket, kLevelError,
                 "[NPmcSocketAPI::set_api] fail GetProcAddress \"%s\": GetLastError()=%d",
                 Required()[i].name, static_cast<int>(GetLastError()));
      return -1;
    }
    api->*(Required()[i].slot) = p;
  }
  for (int i = 0; i < kSocketOptionalEntries; ++i) {
    FARPROC p = pmc_get_proc(module, Optional()[i].name);
    if (p == nullptr) {
      // Read once and kept, because the logging call could change the thread's last error.
      const uint32_t e = GetLastError();
      // These codes mean that the library simply has no such function, which counts as success
      // without name resolution. Another code is a failure of the lookup itself and gives -1.
      if (e == ERROR_MOD_NOT_FOUND || e == ERROR_PROC_NOT_FOUND) {
        // Without all three the name functions cannot be used at all.
        for (int k = 0; k < kSocketOptionalEntries; ++k) api->*(Optional()[k].slot) = nullptr;
        api->name_resolution = 0;
        return 0;
      }
      pmc_log_to(g_log_socket, kLevelError,
                 "[NPmcSocketAPI::set_api] fail GetProcAddress \"%s\": GetLastError()=%d",
                 Optional()[i].name, static_cast<int>(e));
      return -1;
    }
    api->*(Optional()[i].slot) = p;
  }
  api->name_resolution = 1;
  return 0;
}

// TEXT is the version as the log shows it. A result of 0 obliges the caller to one
// pmc_socket_cleanup, since Windows counts starts against clean-ups.
int32_t Startup(uint16_t version, const char* text) {
  const int32_t b = pmc_bind_socket_library();
  if (b != 0) return b;
  WSADATA data;
  if (g_api.WSAStartup(version, &data) != 0) {
    pmc_log_to(g_log_socket, kLevelError, "fail WSAStartup(%s). WSAGetLastError()=%d", text,
               g_api.WSAGetLastError());
    return -1;
  }
  return 0;
}

}  // namespace

const PmcSocketApi& pmc_socket_api() { return g_api; }

int32_t NPmcSocketAPI::set_api(HMODULE module) {
  pmc_log_to(g_log_socket, kLevelTrace, "[%s] enter.", kSetApi);
  // Filled into a copy first, so a failure leaves no half-filled table.
  PmcSocketApi api{};
  const int32_t r = FillTable(module, &api);
  // This copy takes no lock of its own: pmc_bind_socket_library holds g_bind_lock around the call
  // and publishes the handle afterwards.
  if (r == 0) g_api = api;
  pmc_log_to(g_log_socket, kLevelTrace, "[%s] exit.", kSetApi);
  return r;
}

int32_t pmc_bind_socket_library() {
  // The acquire pairs with the release store below, so a thread that sees the handle also sees the
  // filled table.
  if (g_module.load(std::memory_order_acquire) != nullptr) return 0;
  std::lock_guard<std::mutex> g(g_bind_lock);
  // Another thread may have finished binding while this one waited for the lock.
  if (g_module.load(std::memory_order_acquire) != nullptr) return 0;
  HMODULE m = pmc_load_library("ws2_32.dll", kLoadAny);
  if (m == nullptr) m = pmc_load_library("wsock32.dll", kLoadAny);
  if (m == nullptr) return -10;
  const int32_t r = NPmcSocketAPI::set_api(m);
  if (r != 0) {
    // g_module stays null, so the next call tries the whole binding again.
    pmc_free_library(m);
    return r;
  }
  // From here on the library stays loaded, because the table points into it.
  g_module.store(m, std::memory_order_release);
  return 0;
}

bool pmc_socket_library_bound() { return g_module.load(std::memory_order_acquire) != nullptr; }

bool pmc_dual_stack_available() {
  return pmc_bind_socket_library() == 0 && g_api.name_resolution != 0;
}

int32_t pmc_socket_startup_1_1() { return Startup(0x0101, "1.1"); }
int32_t pmc_socket_startup_2_2() { return Startup(0x0202, "2.2"); }

void pmc_socket_cleanup() {
  // Without a bound library no start can have succeeded, and the slot would be null.
  if (pmc_socket_library_bound()) g_api.WSACleanup();
}

}  // namespace pmc
