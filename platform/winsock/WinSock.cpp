// Socket-library stand-in over POSIX sockets.
//
// Built twice: as libws2_32.so with the protocol-independent name functions
// (getaddrinfo, getnameinfo, freeaddrinfo) and as libwsock32.so without
// them.  Like the library it stands for, it must be started with
// WSAStartup before a socket call works (WSANOTINITIALISED otherwise) and
// counts starts and clean-ups; failing calls leave a per-thread error code
// that WSAGetLastError reads, mapped from errno.
#include "platform/winsock/WinSock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstring>

// The entry points carry the socket library's names, which are also the
// names of the C library's own socket calls; they are defined under other
// names and exported under theirs, and the C library's calls are reached
// through its own handle, so that no call here can land on an export.
#pragma GCC visibility push(default)
extern "C" {
int ws_WSAStartup(uint16_t version, WSADATA* data) __asm__("WSAStartup");
int ws_WSACleanup() __asm__("WSACleanup");
int ws_WSAGetLastError() __asm__("WSAGetLastError");
SOCKET ws_socket(int af, int type, int protocol) __asm__("socket");
int ws_bind(SOCKET s, const struct sockaddr* addr, int len) __asm__("bind");
uint16_t ws_htons(uint16_t v) __asm__("htons");
uint16_t ws_ntohs(uint16_t v) __asm__("ntohs");
uint32_t ws_htonl(uint32_t v) __asm__("htonl");
uint32_t ws_ntohl(uint32_t v) __asm__("ntohl");
int ws_getsockname(SOCKET s, struct sockaddr* addr, int* len) __asm__("getsockname");
int ws_gethostname(char* name, int len) __asm__("gethostname");
struct hostent* ws_gethostbyname(const char* name) __asm__("gethostbyname");
struct hostent* ws_gethostbyaddr(const char* addr, int len, int type) __asm__("gethostbyaddr");
struct servent* ws_getservbyname(const char* name, const char* proto) __asm__("getservbyname");
int ws_getsockopt(SOCKET s, int level, int name, char* value, int* len) __asm__("getsockopt");
int ws_setsockopt(SOCKET s, int level, int name, const char* value, int len) __asm__("setsockopt");
uint32_t ws_inet_addr(const char* text) __asm__("inet_addr");
char* ws_inet_ntoa(struct in_addr a) __asm__("inet_ntoa");
int ws_sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen) __asm__("sendto");
int ws_recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen) __asm__("recvfrom");
// The leading count is unnamed because the definition ignores it; the sets carry their own counts.
int ws_select(int, WS_FD_SET* readfds, WS_FD_SET* writefds, WS_FD_SET* exceptfds, const WS_TIMEVAL* timeout) __asm__("select");
int ws_closesocket(SOCKET s) __asm__("closesocket");
int ws_connect(SOCKET s, const struct sockaddr* addr, int len) __asm__("connect");
int ws_listen(SOCKET s, int backlog) __asm__("listen");
int ws_ioctlsocket(SOCKET s, long cmd, uint32_t* arg) __asm__("ioctlsocket");
int ws_recv(SOCKET s, char* buf, int len, int flags) __asm__("recv");
int ws_send(SOCKET s, const char* buf, int len, int flags) __asm__("send");
SOCKET ws_accept(SOCKET s, struct sockaddr* addr, int* len) __asm__("accept");
int ws___WSAFDIsSet(SOCKET s, WS_FD_SET* set) __asm__("__WSAFDIsSet");
#if defined(WS_NAME_FUNCTIONS)
int ws_getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** result) __asm__("getaddrinfo");
int ws_getnameinfo(const struct sockaddr* addr, socklen_t len, char* host, uint32_t hostlen, char* serv, uint32_t servlen, int flags) __asm__("getnameinfo");
void ws_freeaddrinfo(struct addrinfo* list) __asm__("freeaddrinfo");
#endif
}
#pragma GCC visibility pop

namespace {

// The C library's own socket and resolver calls.
struct LibcCalls {
// Declares a pointer with the exact type of the system header's declaration, so a signature cannot
// drift from the real call. It is null until Libc() fills it.
#define WS_LIBC(name) decltype(&::name) name = nullptr;
  WS_LIBC(socket) WS_LIBC(bind) WS_LIBC(getsockname) WS_LIBC(gethostname) WS_LIBC(getsockopt)
  WS_LIBC(setsockopt) WS_LIBC(sendto) WS_LIBC(recvfrom) WS_LIBC(connect) WS_LIBC(listen)
  WS_LIBC(recv) WS_LIBC(send) WS_LIBC(getaddrinfo) WS_LIBC(getnameinfo) WS_LIBC(freeaddrinfo)
#undef WS_LIBC
};

// Fills the table on the first call and hands out the same one afterwards; the static local makes
// concurrent first callers wait for one initialisation. The name functions are bound in both
// builds, although the entry points using them are conditional.
const LibcCalls& Libc() {
  static const LibcCalls calls = [] {
    LibcCalls c;
    // RTLD_NOLOAD asks for the copy already in the process instead of loading one. Looking names
    // up through this handle matters: a plain call to socket or bind could resolve to the export
    // of the same name and recurse.
    void* h = ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
#define WS_BIND(name) c.name = reinterpret_cast<decltype(c.name)>(::dlsym(h, #name));
    WS_BIND(socket) WS_BIND(bind) WS_BIND(getsockname) WS_BIND(gethostname) WS_BIND(getsockopt)
    WS_BIND(setsockopt) WS_BIND(sendto) WS_BIND(recvfrom) WS_BIND(connect) WS_BIND(listen)
    WS_BIND(recv) WS_BIND(send) WS_BIND(getaddrinfo) WS_BIND(getnameinfo) WS_BIND(freeaddrinfo)
#undef WS_BIND
    return c;
  }();
  return calls;
}

// Process-wide count of successful starts not yet matched by a clean-up. Socket calls work while
// it is above zero.
std::atomic<int> g_starts{0};
// Last failure on this thread. Successful calls leave it alone, so it means something only right
// after a call has reported failure.
thread_local int t_error = 0;

// Translates errno into the codes callers compare against. Several errno values can share one
// result, so the mapping cannot be reversed.
int MapErrno(int e) {
  switch (e) {
    case EINTR: return WSAEINTR;
    // A closed or invalid descriptor is reported like a descriptor that is not a socket, because
    // callers know handles only as sockets.
    case EBADF: return WSAENOTSOCK;
    case EACCES: case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    // Zero stays zero; an errno without a case is shifted by 10000, so 32 becomes 10032.
    default: return e == 0 ? 0 : 10000 + e;
  }
}

// Records the code and returns SOCKET_ERROR, so an int function can fail in one return statement.
// Functions that return a pointer or a SOCKET call it, or FailErrno, for the stored code and then
// return their own failure value.
int Fail(int wsa) {
  t_error = wsa;
  return SOCKET_ERROR;
}
// Must directly follow the failed call, as any library call in between may overwrite errno.
int FailErrno() { return Fail(MapErrno(errno)); }

// Gate at the top of the calls that need a prior start. It sets the error code itself but leaves
// the return value to the caller, since that may be SOCKET_ERROR, INVALID_SOCKET, null or the code
// itself.
bool Started() {
  if (g_starts.load() > 0) return true;
  t_error = WSANOTINITIALISED;
  return false;
}

// The length POSIX expects for an address of this family; the library
// passes the size of its largest address record for every call.
socklen_t AddressLength(const struct sockaddr* a, int len) {
  // The family field can be read only if the caller supplied at least that many bytes; otherwise
  // the length goes through unchanged and the system call judges it.
  if (a == nullptr || len < static_cast<int>(sizeof(sa_family_t))) return static_cast<socklen_t>(len);
  socklen_t want = static_cast<socklen_t>(len);
  if (a->sa_family == AF_INET) want = sizeof(sockaddr_in);
  if (a->sa_family == AF_INET6) want = sizeof(sockaddr_in6);
  // The length is only ever reduced. An AF_INET address passed with 128 bytes becomes 16, while
  // one passed with 8 stays 8, so the kernel is not told to read past what the caller supplied.
  return want < static_cast<socklen_t>(len) ? want : static_cast<socklen_t>(len);
}

// Translates a level and option pair into the host's numbers. Callers must check the result before
// using the outputs: on false, the name is left unset and the level may be too. A new option needs
// a case here to be usable by both getsockopt and setsockopt.
bool MapOption(int level, int name, int* plevel, int* pname) {
  if (level == WS_SOL_SOCKET) {
    *plevel = SOL_SOCKET;
    switch (name) {
      case WS_SO_REUSEADDR: *pname = SO_REUSEADDR; return true;
      case WS_SO_BROADCAST: *pname = SO_BROADCAST; return true;
      case WS_SO_SNDBUF: *pname = SO_SNDBUF; return true;
      case WS_SO_RCVBUF: *pname = SO_RCVBUF; return true;
      case WS_SO_ERROR: *pname = SO_ERROR; return true;
      default: return false;
    }
  }
  if (level == WS_IPPROTO_IP && name == WS_IP_ADD_MEMBERSHIP) {
    *plevel = IPPROTO_IP;
    *pname = IP_ADD_MEMBERSHIP;
    return true;
  }
  if (level == WS_IPPROTO_IPV6 && name == WS_IPV6_ADD_MEMBERSHIP) {
    *plevel = IPPROTO_IPV6;
    *pname = IPV6_ADD_MEMBERSHIP;
    return true;
  }
  return false;
}

// Host and service entries live per thread, as the library's callers
// expect of these calls.
struct HostStore {
  struct hostent entry;
  // Backing storage for the names, aliases and addresses that the entry points to, so both must
  // live equally long.
  char buffer[8192];
};
// Shared by the lookups by name and by address: either call overwrites what the other returned on
// this thread. Callers must copy what they want to keep and must not free it.
thread_local HostStore t_host;
thread_local struct servent t_serv;
thread_local char t_serv_buffer[1024];
thread_local char t_ntoa[INET_ADDRSTRLEN];

}  // namespace

// Returns its error code directly instead of storing it, since WSAGetLastError is not yet of use
// to a caller that has not started the library. The count rises only after the checks, so a
// refused start needs no clean-up.
extern "C" int ws_WSAStartup(uint16_t version, WSADATA* data) {
  if (data == nullptr) return WSAEFAULT;
  // The major version is in the low byte and the minor in the high byte: 0x0101 is 1.1 and 0x0002
  // is 2.0.
  const int major = version & 0xFF, minor = version >> 8;
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  std::memset(data, 0, sizeof *data);
  // A request for 1.x gets back the version it asked for; a request with major 2 or higher gets
  // 2.2.
  const uint16_t offered = major >= 2 ? 0x0202 : version;
  data->wVersion = offered;
  data->wHighVersion = 0x0202;
  std::strcpy(data->szDescription, "POSIX sockets");
  std::strcpy(data->szSystemStatus, "Running");
  ++g_starts;
  return 0;
}

extern "C" int ws_WSACleanup() {
  int n = g_starts.load();
  // The decrement happens only if the count still equals n; a failed exchange reloads n and tries
  // again. This keeps racing clean-ups from taking the count below zero. After success n holds the
  // old value: a count of 2 drops to 1 while n stays 2, so the test below reports failure only
  // when there was nothing to release.
  while (n > 0 && !g_starts.compare_exchange_weak(n, n - 1)) {
  }
  if (n <= 0) return Fail(WSANOTINITIALISED);
  return 0;
}

extern "C" int ws_WSAGetLastError() { return t_error; }

extern "C" SOCKET ws_socket(int af, int type, int protocol) {
  if (!Started()) return INVALID_SOCKET;
  // Close-on-exec keeps the descriptor from leaking into programs this process launches.
  const int fd = Libc().socket(af, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) {
    FailErrno();
    return INVALID_SOCKET;
  }
  return fd;
}

extern "C" int ws_bind(SOCKET s, const struct sockaddr* addr, int len) {
  if (!Started()) return SOCKET_ERROR;
  if (Libc().bind(static_cast<int>(s), addr, AddressLength(addr, len)) != 0) return FailErrno();
  return 0;
}

// The swap is unconditional, which is right for a little-endian host: port 8080, 0x1F90, becomes
// 0x901F. Swapping twice restores the value, so both directions share one operation. None of the
// four needs a prior start.
extern "C" uint16_t ws_htons(uint16_t v) { return __builtin_bswap16(v); }
extern "C" uint16_t ws_ntohs(uint16_t v) { return __builtin_bswap16(v); }
extern "C" uint32_t ws_htonl(uint32_t v) { return __builtin_bswap32(v); }
extern "C" uint32_t ws_ntohl(uint32_t v) { return __builtin_bswap32(v); }

extern "C" int ws_getsockname(SOCKET s, struct sockaddr* addr, int* len) {
  if (!Started()) return SOCKET_ERROR;
  if (addr == nullptr || len == nullptr || *len < 0) return Fail(WSAEFAULT);
  // The length goes in as the buffer size and comes out as the address size, through a socklen_t
  // copy because the caller's variable is an int. On failure the caller's value stays untouched.
  socklen_t l = static_cast<socklen_t>(*len);
  if (Libc().getsockname(static_cast<int>(s), addr, &l) != 0) return FailErrno();
  *len = static_cast<int>(l);
  return 0;
}

extern "C" int ws_gethostname(char* name, int len) {
  if (!Started()) return SOCKET_ERROR;
  if (name == nullptr || len <= 0) return Fail(WSAEFAULT);
  if (Libc().gethostname(name, static_cast<size_t>(len)) != 0) return Fail(WSAEFAULT);
  // POSIX does not promise a terminator when the name is cut, so the last byte is forced; len is
  // at least 1 here.
  name[len - 1] = '\0';
  return 0;
}

extern "C" struct hostent* ws_gethostbyname(const char* name) {
  if (!Started()) return nullptr;
  struct hostent* result = nullptr;
  int herr = 0;
  // Not finding a host can show up as a zero return with a null result, so both are tested. A null
  // name skips the lookup, leaves herr at 0 and ends as WSAHOST_NOT_FOUND.
  if (name == nullptr ||
      ::gethostbyname_r(name, &t_host.entry, t_host.buffer, sizeof t_host.buffer, &result, &herr) !=
          0 ||
      result == nullptr) {
    Fail(herr == NO_DATA ? WSANO_DATA : WSAHOST_NOT_FOUND);
    return nullptr;
  }
  return result;
}

extern "C" struct hostent* ws_gethostbyaddr(const char* addr, int len, int type) {
  if (!Started()) return nullptr;
  struct hostent* result = nullptr;
  int herr = 0;
  // Overwrites the same per-thread entry as the lookup by name. Every failure here, a null address
  // included, gives one code.
  if (addr == nullptr ||
      ::gethostbyaddr_r(addr, static_cast<socklen_t>(len), type, &t_host.entry, t_host.buffer,
                        sizeof t_host.buffer, &result, &herr) != 0 ||
      result == nullptr) {
    Fail(WSAHOST_NOT_FOUND);
    return nullptr;
  }
  return result;
}

extern "C" struct servent* ws_getservbyname(const char* name, const char* proto) {
  if (!Started()) return nullptr;
  struct servent* result = nullptr;
  // Uses per-thread storage separate from the host entry, so a service lookup does not disturb an
  // earlier host result. The next service lookup on this thread does replace it.
  if (name == nullptr ||
      ::getservbyname_r(name, proto, &t_serv, t_serv_buffer, sizeof t_serv_buffer, &result) != 0 ||
      result == nullptr) {
    Fail(WSANO_DATA);
    return nullptr;
  }
  return result;
}

extern "C" int ws_getsockopt(SOCKET s, int level, int name, char* value, int* len) {
  if (!Started()) return SOCKET_ERROR;
  int pl, pn;
  // The option is checked before the pointers, so an unknown option with a null buffer reports
  // WSAENOPROTOOPT rather than WSAEFAULT.
  if (!MapOption(level, name, &pl, &pn)) return Fail(WSAENOPROTOOPT);
  if (value == nullptr || len == nullptr || *len < 0) return Fail(WSAEFAULT);
  socklen_t l = static_cast<socklen_t>(*len);
  if (Libc().getsockopt(static_cast<int>(s), pl, pn, value, &l) != 0) return FailErrno();
  *len = static_cast<int>(l);
  return 0;
}

extern "C" int ws_setsockopt(SOCKET s, int level, int name, const char* value, int len) {
  if (!Started()) return SOCKET_ERROR;
  int pl, pn;
  if (!MapOption(level, name, &pl, &pn)) return Fail(WSAENOPROTOOPT);
  if (value == nullptr || len < 0) return Fail(WSAEFAULT);
  if (Libc().setsockopt(static_cast<int>(s), pl, pn, value, static_cast<socklen_t>(len)) != 0)
    return FailErrno();
  return 0;
}

extern "C" uint32_t ws_inet_addr(const char* text) {
  struct in_addr a;
  // inet_aton reports bad text apart from the address, and accepts short forms: "127.1" gives
  // 127.0.0.1. The result is in network byte order.
  if (text == nullptr || ::inet_aton(text, &a) == 0) return INADDR_NONE;
  return a.s_addr;
}

extern "C" char* ws_inet_ntoa(struct in_addr a) {
  ::inet_ntop(AF_INET, &a, t_ntoa, sizeof t_ntoa);
  // The next call on this thread overwrites the text, so two results cannot be used in one
  // expression.
  return t_ntoa;
}

extern "C" int ws_sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to,
                     int tolen) {
  if (!Started()) return SOCKET_ERROR;
  if (buf == nullptr || len < 0) return Fail(WSAEFAULT);
  // Without MSG_NOSIGNAL, sending on a stream whose peer has gone would raise SIGPIPE, which ends
  // the process by default; with it the call fails and the error is mapped. A null destination
  // gets length 0, as for a connected socket.
  const ssize_t n = Libc().sendto(static_cast<int>(s), buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL,
                             to, to != nullptr ? AddressLength(to, tolen) : 0);
  if (n < 0) return FailErrno();
  return static_cast<int>(n);
}

extern "C" int ws_recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from,
                       int* fromlen) {
  if (!Started()) return SOCKET_ERROR;
  if (buf == nullptr || len < 0) return Fail(WSAEFAULT);
  // Without a length pointer the sender's address is not requested at all, even if from is set,
  // because its buffer size would be unknown.
  socklen_t l = fromlen != nullptr ? static_cast<socklen_t>(*fromlen) : 0;
  const ssize_t n = Libc().recvfrom(static_cast<int>(s), buf, static_cast<size_t>(len), flags,
                               fromlen != nullptr ? from : nullptr, fromlen != nullptr ? &l : nullptr);
  if (n < 0) return FailErrno();
  // A datagram longer than the buffer is cut and reported, as the
  // library stood for does.
  if (fromlen != nullptr) *fromlen = static_cast<int>(l);
  return static_cast<int>(n);
}

// Runs on poll: the sets are flattened into one array, polled, then rewritten in place to hold the
// ready sockets. Sets are arrays of handles with a count, so descriptor values are not limited by
// WS_FD_SETSIZE; only the number in each set is.
extern "C" int ws_select(int, WS_FD_SET* readfds, WS_FD_SET* writefds, WS_FD_SET* exceptfds,
                     const WS_TIMEVAL* timeout) {
  if (!Started()) return SOCKET_ERROR;
  struct pollfd fds[3 * WS_FD_SETSIZE];
  int n = 0;
  WS_FD_SET* sets[3] = {readfds, writefds, exceptfds};
  const short events[3] = {POLLIN, POLLOUT, POLLPRI};
  for (int k = 0; k < 3; ++k)
    if (sets[k] != nullptr) {
      // Checked before copying, as the array has room for exactly three full sets.
      if (sets[k]->fd_count > WS_FD_SETSIZE) return Fail(WSAEINVAL);
      for (uint32_t i = 0; i < sets[k]->fd_count; ++i)
        fds[n++] = {static_cast<int>(sets[k]->fd_array[i]), events[k], 0};
    }
  // With no sockets to watch the call fails at once, so it cannot serve as a plain sleep.
  if (n == 0) return Fail(WSAEINVAL);
  // A null timeout keeps -1, which makes poll wait without limit.
  int ms = -1;
  if (timeout != nullptr) {
    if (timeout->tv_sec < 0 || timeout->tv_usec < 0) return Fail(WSAEINVAL);
    // Computed in 64 bits so that large second counts do not overflow before the clamp. For
    // example, 2 s and 500000 us give 2500 ms.
    const long long total = static_cast<long long>(timeout->tv_sec) * 1000 + timeout->tv_usec / 1000;
    ms = total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(total);
  }
  int r;
  do r = ::poll(fds, static_cast<nfds_t>(n), ms);
  while (r < 0 && errno == EINTR);
  if (r < 0) return FailErrno();
  // The pointer test limits the loop to the n filled entries; the rest of the array is
  // uninitialised. One bad descriptor fails the whole call, before any set is changed.
  for (const struct pollfd& p : fds)
    if (&p < fds + n && (p.revents & POLLNVAL) != 0) return Fail(WSAENOTSOCK);
  // Keep in each set only the sockets that are ready.
  int ready = 0, at = 0;
  // This must visit sets and sockets in the same order as the filling loop, because at is the only
  // link between a socket and its poll entry.
  for (int k = 0; k < 3; ++k)
    if (sets[k] != nullptr) {
      uint32_t kept = 0;
      for (uint32_t i = 0; i < sets[k]->fd_count; ++i, ++at) {
        // poll reports hang-up and error unasked. They count as readable because a receive would
        // then return at once, with end of stream or the error.
        const short want = k == 0 ? (POLLIN | POLLHUP | POLLERR) : k == 1 ? POLLOUT : POLLPRI;
        // Compacts in place: kept is at most i, so no unread handle is overwritten. If the first
        // and third of three are ready, the third moves to slot 1 and the count becomes 2.
        if ((fds[at].revents & want) != 0) sets[k]->fd_array[kept++] = sets[k]->fd_array[i];
      }
      sets[k]->fd_count = kept;
      // A socket ready in two sets counts twice. After a timeout the sets are empty and the total
      // is 0.
      ready += static_cast<int>(kept);
    }
  return ready;
}

extern "C" int ws_closesocket(SOCKET s) {
  if (!Started()) return SOCKET_ERROR;
  // Called directly, since close is not among the exported names; the same holds for poll, fcntl,
  // ioctl and accept4.
  if (::close(static_cast<int>(s)) != 0) return FailErrno();
  return 0;
}

extern "C" int ws_connect(SOCKET s, const struct sockaddr* addr, int len) {
  if (!Started()) return SOCKET_ERROR;
  if (Libc().connect(static_cast<int>(s), addr, AddressLength(addr, len)) != 0) return FailErrno();
  return 0;
}

extern "C" int ws_listen(SOCKET s, int backlog) {
  if (!Started()) return SOCKET_ERROR;
  if (Libc().listen(static_cast<int>(s), backlog) != 0) return FailErrno();
  return 0;
}

extern "C" int ws_ioctlsocket(SOCKET s, long cmd, uint32_t* arg) {
  if (!Started()) return SOCKET_ERROR;
  if (arg == nullptr) return Fail(WSAEFAULT);
  const int fd = static_cast<int>(s);
  if (cmd == WS_FIONBIO) {
    // The current flags are read first so that only O_NONBLOCK changes; any nonzero argument turns
    // non-blocking mode on.
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, *arg != 0 ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK)) < 0)
      return FailErrno();
    return 0;
  }
  if (cmd == WS_FIONREAD) {
    // The kernel writes an int, so a local receives it and the caller's value changes only on
    // success.
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0) return FailErrno();
    *arg = static_cast<uint32_t>(n);
    return 0;
  }
  return Fail(WSAEINVAL);
}

extern "C" int ws_recv(SOCKET s, char* buf, int len, int flags) {
  if (!Started()) return SOCKET_ERROR;
  if (buf == nullptr || len < 0) return Fail(WSAEFAULT);
  const ssize_t n = Libc().recv(static_cast<int>(s), buf, static_cast<size_t>(len), flags);
  if (n < 0) return FailErrno();
  // Zero is not an error: on a stream it means the peer has finished sending, or that len was 0.
  return static_cast<int>(n);
}

extern "C" int ws_send(SOCKET s, const char* buf, int len, int flags) {
  if (!Started()) return SOCKET_ERROR;
  if (buf == nullptr || len < 0) return Fail(WSAEFAULT);
  // The count may be less than len on a non-blocking stream; the caller must send the rest.
  const ssize_t n = Libc().send(static_cast<int>(s), buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL);
  if (n < 0) return FailErrno();
  return static_cast<int>(n);
}

extern "C" SOCKET ws_accept(SOCKET s, struct sockaddr* addr, int* len) {
  if (!Started()) return INVALID_SOCKET;
  socklen_t l = len != nullptr ? static_cast<socklen_t>(*len) : 0;
  // accept4 sets close-on-exec in the same step, leaving no gap in which another thread could
  // launch a program that inherits the descriptor. Without a length pointer the peer address is
  // dropped.
  const int fd = ::accept4(static_cast<int>(s), len != nullptr ? addr : nullptr,
                           len != nullptr ? &l : nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    FailErrno();
    return INVALID_SOCKET;
  }
  if (len != nullptr) *len = static_cast<int>(l);
  return fd;
}

extern "C" int ws___WSAFDIsSet(SOCKET s, WS_FD_SET* set) {
  if (set == nullptr) return 0;
  // Meant for sets that select has already reduced, where being present means being ready. The
  // second bound keeps a bad count from reading past the array.
  for (uint32_t i = 0; i < set->fd_count && i < WS_FD_SETSIZE; ++i)
    if (set->fd_array[i] == s) return 1;
  return 0;
}

#if defined(WS_NAME_FUNCTIONS)

extern "C" int ws_getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                          struct addrinfo** result) {
  // The name functions return the error code itself, not SOCKET_ERROR, and also store it for
  // WSAGetLastError.
  if (!Started()) return WSANOTINITIALISED;
  // On success the list belongs to the C library's allocator and must be released through
  // freeaddrinfo below.
  const int r = Libc().getaddrinfo(node, service, hints, result);
  if (r != 0) {
    t_error = r == EAI_NONAME ? WSAHOST_NOT_FOUND : r == EAI_FAMILY ? WSAEAFNOSUPPORT : WSANO_DATA;
    return t_error;
  }
  return 0;
}

extern "C" int ws_getnameinfo(const struct sockaddr* addr, socklen_t len, char* host, uint32_t hostlen,
                          char* serv, uint32_t servlen, int flags) {
  if (!Started()) return WSANOTINITIALISED;
  // Flags are translated bit by bit, because the two sets of constants are separate; bits without
  // a line here are dropped.
  int f = 0;
  if (flags & WS_NI_NUMERICHOST) f |= NI_NUMERICHOST;
  if (flags & WS_NI_NAMEREQD) f |= NI_NAMEREQD;
  if (flags & WS_NI_NUMERICSERV) f |= NI_NUMERICSERV;
  if (flags & WS_NI_DGRAM) f |= NI_DGRAM;
  const int r = Libc().getnameinfo(addr, AddressLength(addr, static_cast<int>(len)), host, hostlen, serv,
                              servlen, f);
  if (r != 0) {
    t_error = r == EAI_NONAME ? WSAHOST_NOT_FOUND : r == EAI_FAMILY ? WSAEAFNOSUPPORT : WSAEFAULT;
    return t_error;
  }
  return 0;
}

extern "C" void ws_freeaddrinfo(struct addrinfo* list) {
  // Goes to the same C library that built the list; a null list is ignored.
  if (list != nullptr) Libc().freeaddrinfo(list);
}

#endif
