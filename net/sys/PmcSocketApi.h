// The socket library, bound at run time.
//
// The network library links no socket library: on first need it loads
// "ws2_32.dll", else "wsock32.dll", and fills one process-wide table of
// entry points; every socket call of the library goes through that table.
// The older library lacks the protocol-independent name functions
// (getaddrinfo, getnameinfo, freeaddrinfo); the name-resolution flag tells
// whether they were found, and so whether the dual-stack transport can be
// used.
#pragma once

#include <cstdint>

#include "platform/dynload/DynLoad.h"
#include "platform/winsock/WinSock.h"

namespace pmc {

struct PmcSocketApi {
  PFN_WSAStartup WSAStartup;
  PFN_WSACleanup WSACleanup;
  PFN_WSAGetLastError WSAGetLastError;
  PFN_socket socket;
  PFN_bind bind;
  PFN_htons htons;
  PFN_ntohs ntohs;
  PFN_getsockname getsockname;
  PFN_gethostname gethostname;
  PFN_gethostbyname gethostbyname;
  PFN_getsockopt getsockopt;
  PFN_setsockopt setsockopt;
  PFN_inet_addr inet_addr;
  PFN_inet_ntoa inet_ntoa;
  PFN_sendto sendto;
  PFN_recvfrom recvfrom;
  PFN_select select;
  PFN_closesocket closesocket;
  PFN_gethostbyaddr gethostbyaddr;
  PFN_getservbyname getservbyname;
  PFN_htonl htonl;
  PFN_ntohl ntohl;
  PFN_connect connect;
  PFN_listen listen;
  PFN_ioctlsocket ioctlsocket;
  PFN_recv recv;
  PFN_send send;
  PFN_accept accept;
  PFN___WSAFDIsSet WSAFDIsSet;
  // The optional part.
  PFN_getaddrinfo getaddrinfo;
  PFN_getnameinfo getnameinfo;
  PFN_freeaddrinfo freeaddrinfo;
  // Whether the optional part was found.
  uint8_t name_resolution;
};

constexpr int kSocketRequiredEntries = 29;
constexpr int kSocketOptionalEntries = 3;

// The table; only valid once pmc_bind_socket_library has answered 0.
const PmcSocketApi& pmc_socket_api();

namespace NPmcSocketAPI {
// Fills the table from MODULE: 0; -1 when a required entry is missing.
int32_t set_api(HMODULE module);
}  // namespace NPmcSocketAPI

// 0 when the table is filled (now or earlier); -10 when neither library
// can be loaded; the failure of set_api otherwise.
int32_t pmc_bind_socket_library();
bool pmc_socket_library_bound();
// Binds; true when binding succeeded and the name functions exist.
bool pmc_dual_stack_available();
// Bind, then start the library at version 1.1 or 2.2: 0, the binding's
// failure, or -1 when the start fails.
int32_t pmc_socket_startup_1_1();
int32_t pmc_socket_startup_2_2();
void pmc_socket_cleanup();

// Starts the socket library for the life of one operation and cleans it
// up on every way out - only when it was started, so a failed start never
// takes away a start that another caller made.
class PmcSocketStart {
 public:
  explicit PmcSocketStart(bool version_2_2)
      : result_(version_2_2 ? pmc_socket_startup_2_2() : pmc_socket_startup_1_1()) {}
  ~PmcSocketStart() {
    if (result_ == 0) pmc_socket_cleanup();
  }
  PmcSocketStart(const PmcSocketStart&) = delete;
  PmcSocketStart& operator=(const PmcSocketStart&) = delete;
  int32_t result() const { return result_; }

 private:
  int32_t result_;
};

}  // namespace pmc
