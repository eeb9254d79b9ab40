// Binding of the IP-helper library and its adapter lists.
#include "net/sys/PmcIpHelp.h"

#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <new>

#include "net/log/PmcLog.h"
#include "net/sys/PmcLoader.h"
#include "platform/lasterror/LastError.h"

namespace pmc {

namespace {

// Binds iphlpapi.dll on first use into one process-wide table of function pointers, and reads
// adapter lists through that table. A query asks for the table first, which triggers the load. The
// mutex lets a single thread fill the table, and the release store of the module handle publishes
// it to threads that pass the acquire check without locking. Each list takes two calls, one to
// learn the size and one to fill a buffer the holder owns, so a list pointer lasts until that
// holder repeats the query or dies.
PmcIpHelpApi g_api{};
std::atomic<HMODULE> g_module{nullptr};
std::mutex g_lock;

template <typename Fn>
void Resolve(HMODULE module, const char* name, Fn* slot) {
  FARPROC p = pmc_get_proc(module, name);
  if (p == nullptr)
    pmc_log_to(g_log_socket, kLevelError,
               "[NPmcIpHelpAPI::set_api] fail GetProcAddress \"%s\": GetLastError()=%d", name,
               static_cast<int>(GetLastError()));
  *slot = reinterpret_cast<Fn>(p);
}

// Sizes a buffer of 8-byte words for BYTES bytes, so the records the
// library lays into it are aligned.
bool Size(std::vector<uint64_t>* buffer, uint32_t bytes) {
  try {
    // Rounds up to whole words: 20 bytes give (20 + 7) / 8 = 3 words, or 24 bytes.
    buffer->assign((bytes + 7) / 8, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

int32_t NPmcIpHelpAPI::set_api(HMODULE module) {
  pmc_log_to(g_log_socket, kLevelTrace, "[%s] enter.", "NPmcIpHelpAPI::set_api");
  Resolve(module, "GetAdaptersAddresses", &g_api.GetAdaptersAddresses);
  Resolve(module, "GetAdaptersInfo", &g_api.GetAdaptersInfo);
  Resolve(module, "GetBestInterfaceEx", &g_api.GetBestInterfaceEx);
  pmc_log_to(g_log_socket, kLevelTrace, "[%s] exit.", "NPmcIpHelpAPI::set_api");
  return 0;
}

int32_t pmc_bind_iphlpapi() {
  if (g_module.load(std::memory_order_acquire) != nullptr) return 0;
  std::lock_guard<std::mutex> g(g_lock);
  // Another thread may have finished binding while this one waited for the lock; without the
  // second check the library would be loaded again and a table in use rewritten.
  if (g_module.load(std::memory_order_acquire) != nullptr) return 0;
  HMODULE m = pmc_load_library("iphlpapi.dll", kLoadAny);
  if (m == nullptr) return -10;
  if (NPmcIpHelpAPI::set_api(m) != 0) {
    pmc_free_library(m);
    return -10;
  }
  g_module.store(m, std::memory_order_release);
  return 0;
}

const PmcIpHelpApi* pmc_iphlp_api() {
  return pmc_bind_iphlpapi() == 0 ? &g_api : nullptr;
}

int32_t PmcAdapterList::ipv4(IPH_AdapterInfo** list) {
  const PmcIpHelpApi* api = pmc_iphlp_api();
  if (api == nullptr || api->GetAdaptersInfo == nullptr) return -10;
  uint32_t size = 0;
  // The overflow answer is the wanted one here, because it brings the needed size.
  if (api->GetAdaptersInfo(nullptr, &size) != IPH_ERROR_BUFFER_OVERFLOW) return -7;
  if (!Size(&buffer4_, size)) return -3;
  auto* info = reinterpret_cast<IPH_AdapterInfo*>(buffer4_.data());
  if (api->GetAdaptersInfo(info, &size) != IPH_NO_ERROR) return -7;
  *list = info;
  return 0;
}

int32_t PmcAdapterList::ipv6(IPH_AdapterAddresses** list) {
  const PmcIpHelpApi* api = pmc_iphlp_api();
  if (api == nullptr || api->GetAdaptersAddresses == nullptr) return -10;
  uint32_t size = 0;
  if (api->GetAdaptersAddresses(AF_INET6, kIpv6ListFlags, nullptr, nullptr, &size) !=
      IPH_ERROR_BUFFER_OVERFLOW)
    return -7;
  if (!Size(&buffer6_, size)) return -3;
  auto* a = reinterpret_cast<IPH_AdapterAddresses*>(buffer6_.data());
  // If the list has outgrown the buffer since the size was asked, this call fails and the result
  // is -7; there is no second try.
  if (api->GetAdaptersAddresses(AF_INET6, kIpv6ListFlags, nullptr, a, &size) != IPH_NO_ERROR)
    return -7;
  *list = a;
  return 0;
}

}  // namespace pmc
