// The socket library's interface as the network library binds it by name:
// the entry points' types and the few constants and records that differ
// from POSIX.  The stand-in (WinSock.cpp, built as libws2_32.so and
// libwsock32.so) implements it over POSIX sockets.
//
// Socket addresses, host and service entries and address-information
// lists are the POSIX records, with the Linux address families (AF_INET,
// AF_IPX, AF_INET6).  What differs is the socket handle (a signed
// pointer-wide value, -1 for none), the select set (a counted array of
// handles), the time-out record (two 32-bit fields), the option levels and
// names (translated by the stand-in), the name-information flags, and the
// error reporting: every failing call stores a per-thread error code,
// read with WSAGetLastError, in the 10000 range of the socket library.
#pragma once

#include "platform/lasterror/SocketCodes.h"
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

extern "C" {

using SOCKET = intptr_t;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

struct WSADATA {
  uint16_t wVersion;
  uint16_t wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
};

constexpr int WS_FD_SETSIZE = 64;
struct WS_FD_SET {
  uint32_t fd_count;
  SOCKET fd_array[WS_FD_SETSIZE];
};

struct WS_TIMEVAL {
  int32_t tv_sec;
  int32_t tv_usec;
};

// Option levels and names as the library passes them.
constexpr int WS_SOL_SOCKET = 0xFFFF;
constexpr int WS_SO_REUSEADDR = 0x0004;
constexpr int WS_SO_BROADCAST = 0x0020;
constexpr int WS_SO_SNDBUF = 0x1001;
constexpr int WS_SO_RCVBUF = 0x1002;
constexpr int WS_SO_ERROR = 0x1007;
constexpr int WS_IPPROTO_IP = 0;
constexpr int WS_IP_ADD_MEMBERSHIP = 12;
constexpr int WS_IPPROTO_IPV6 = 41;
constexpr int WS_IPV6_ADD_MEMBERSHIP = 12;

constexpr long WS_FIONBIO = 0x8004667E;
constexpr long WS_FIONREAD = 0x4004667F;

// Name-information flags.
constexpr int WS_NI_NUMERICHOST = 0x02;
constexpr int WS_NI_NAMEREQD = 0x04;
constexpr int WS_NI_NUMERICSERV = 0x08;
constexpr int WS_NI_DGRAM = 0x10;

// Error codes.
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSANO_DATA = 11004;

// Entry point types, in the order the network library binds them.
using PFN_WSAStartup = int (*)(uint16_t version, WSADATA* data);
using PFN_WSACleanup = int (*)();
using PFN_WSAGetLastError = int (*)();
using PFN_socket = SOCKET (*)(int af, int type, int protocol);
using PFN_bind = int (*)(SOCKET s, const struct sockaddr* addr, int len);
using PFN_htons = uint16_t (*)(uint16_t v);
using PFN_ntohs = uint16_t (*)(uint16_t v);
using PFN_getsockname = int (*)(SOCKET s, struct sockaddr* addr, int* len);
using PFN_gethostname = int (*)(char* name, int len);
using PFN_gethostbyname = struct hostent* (*)(const char* name);
using PFN_getsockopt = int (*)(SOCKET s, int level, int name, char* value, int* len);
using PFN_setsockopt = int (*)(SOCKET s, int level, int name, const char* value, int len);
using PFN_inet_addr = uint32_t (*)(const char* text);
using PFN_inet_ntoa = char* (*)(struct in_addr a);
using PFN_sendto = int (*)(SOCKET s, const char* buf, int len, int flags,
                           const struct sockaddr* to, int tolen);
using PFN_recvfrom = int (*)(SOCKET s, char* buf, int len, int flags, struct sockaddr* from,
                             int* fromlen);
using PFN_select = int (*)(int nfds, WS_FD_SET* readfds, WS_FD_SET* writefds,
                           WS_FD_SET* exceptfds, const WS_TIMEVAL* timeout);
using PFN_closesocket = int (*)(SOCKET s);
using PFN_gethostbyaddr = struct hostent* (*)(const char* addr, int len, int type);
using PFN_getservbyname = struct servent* (*)(const char* name, const char* proto);
using PFN_htonl = uint32_t (*)(uint32_t v);
using PFN_ntohl = uint32_t (*)(uint32_t v);
using PFN_connect = int (*)(SOCKET s, const struct sockaddr* addr, int len);
using PFN_listen = int (*)(SOCKET s, int backlog);
using PFN_ioctlsocket = int (*)(SOCKET s, long cmd, uint32_t* arg);
using PFN_recv = int (*)(SOCKET s, char* buf, int len, int flags);
using PFN_send = int (*)(SOCKET s, const char* buf, int len, int flags);
using PFN_accept = SOCKET (*)(SOCKET s, struct sockaddr* addr, int* len);
using PFN___WSAFDIsSet = int (*)(SOCKET s, WS_FD_SET* set);
using PFN_getaddrinfo = int (*)(const char* node, const char* service,
                                const struct addrinfo* hints, struct addrinfo** result);
using PFN_getnameinfo = int (*)(const struct sockaddr* addr, socklen_t len, char* host,
                                uint32_t hostlen, char* serv, uint32_t servlen, int flags);
using PFN_freeaddrinfo = void (*)(struct addrinfo* list);

}  // extern "C"
