// Client of the printer's raw print port over POSIX sockets, with the
// socket errors reported in the Windows Sockets numbering the callers keep.
#include "langmon/LM_Tcp.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/kernel/Kernel.h"
#include "platform/lasterror/LastError.h"
#include "platform/store/Registry.h"

namespace {

// A connect that neither completes nor fails is given up after this long:
// the caller holds the port's I/O mutex, which others wait for at most 30 s.
constexpr int kTcpConnectWaitMs = 10000;

// The three "not yet" errors, including the EINPROGRESS of a started connect, share one code, so
// callers test a single value. An errno without its own case is shifted by 10000: EACCES, 13 on
// Linux, becomes 10013.
int TcpWsaError(int e) {
  switch (e) {
    case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
    // Compiled only where the two constants differ; equal ones would make a duplicate case label.
    case EAGAIN:
#endif
    case EINPROGRESS:
      return kLmWsaWouldBlock;
    case ECONNREFUSED:
      return 10061;
    case ETIMEDOUT:
      return 10060;
    case ECONNRESET:
      return 10054;
    case EHOSTUNREACH:
      return 10065;
    case ENETUNREACH:
      return 10051;
    default:
      return 10000 + e;
  }
}

// Returns 1 to 1000 and never 0, because ReceivePass divides by it. A missing, mistyped or zero
// setting gives 5; 5000 is cut to 1000.
DWORD TcpConnectTimeSetting() {
  HKEY key = 0;
  DWORD value = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLmSuiteKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD type = 0, size = sizeof value;
    if (RegQueryValueExW(key, u"ConnectTime", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
      value = 0;
    RegCloseKey(key);
  }
  if (value == 0) return kLmConnectTimeDefault;
  return value > kLmConnectTimeMax ? kLmConnectTimeMax : value;
}

bool TcpSetBlocking(int s, bool on) {
  const int flags = fcntl(s, F_GETFL, 0);
  if (flags < 0) return false;
  return fcntl(s, F_SETFL, on ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

// The lookup in Connect names no service, so its addresses carry port 0 until this fills in the
// print port, in network byte order. The field depends on the address family.
void TcpSetPort(sockaddr* address) {
  if (address->sa_family == AF_INET) {
    reinterpret_cast<sockaddr_in*>(address)->sin_port = htons(kLmRawPrintPort);
  } else if (address->sa_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(address)->sin6_port = htons(kLmRawPrintPort);
  }
}

}  // namespace

LmTcpClient::LmTcpClient(int blockingMode, int waitFlag)
    : blocking(blockingMode), connectTime(TcpConnectTimeSetting()), wait(waitFlag) {}

LmTcpClient::~LmTcpClient() {
  if (socket != kLmInvalidSocket) {
    TcpSetBlocking(socket, true);
    ::close(socket);
  }
  if (addresses != nullptr) freeaddrinfo(addresses);
}

// Tries the host's addresses in the resolver's order and keeps the first that connects. Each
// failed attempt closes its own socket and moves on, so after a return of 0 lastError describes
// the last address tried.
int LmTcpClient::Connect(const char* host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  const int r = getaddrinfo(host, nullptr, &hints, &list);
  if (r != 0) {
    // Only EAI_SYSTEM leaves its reason in errno; other resolver codes are not errno values and
    // are reported as host not found.
    lastError = r == EAI_SYSTEM ? TcpWsaError(errno) : 11001;  // host not found
    return 0;
  }
  // The old list goes only once a new one is there; the client owns it until the next successful
  // lookup or its destructor.
  if (addresses != nullptr) freeaddrinfo(addresses);
  addresses = list;
  for (addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
    const int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) {
      lastError = TcpWsaError(errno);
      continue;
    }
    if (blocking) {
      timeval tv{kLmTcpReceiveTimeoutMs / 1000, 0};
      if (setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 || !TcpSetBlocking(s, true)) {
        lastError = TcpWsaError(errno);
        ::close(s);
        continue;
      }
    } else if (!TcpSetBlocking(s, false)) {
      lastError = TcpWsaError(errno);
      ::close(s);
      continue;
    }
    TcpSetPort(a->ai_addr);
    if (::connect(s, a->ai_addr, a->ai_addrlen) == 0) {
      socket = s;
      return 1;
    }
    lastError = TcpWsaError(errno);
    // Only a non-blocking connect still in progress goes on to the bounded wait below.
    if (blocking || lastError != kLmWsaWouldBlock) {
      ::close(s);
      continue;
    }
    pollfd p{s, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    // Writable without a pending error is connected; a refused connect is
    // also reported writable here, so the socket's error tells them apart.
    if (::poll(&p, 1, kTcpConnectWaitMs) == 1 && getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
        error == 0) {
      lastError = 0;
      socket = s;
      return 1;
    }
    // With no socket error to report, as when the wait ran out, this counts as a time-out, 10060;
    // a refusal found by getsockopt gives 10061.
    lastError = error != 0 ? TcpWsaError(error) : 10060;
    ::close(s);
  }
  return 0;
}

// Adds to *received without clearing it, so the caller must zero it first. Blocking mode gathers
// data until the peer closes, the buffer fills or a receive fails; non-blocking mode returns after
// the first piece that arrives.
int LmTcpClient::ReceivePass(uint8_t* buffer, DWORD size, DWORD* received) {
  int result = 1;
  if (socket == kLmInvalidSocket) {
    lastError = 10038;  // not a socket
    return 0;
  }
  if (blocking) {
    for (;;) {
      const ssize_t n = ::recv(socket, buffer, size, 0);
      if (n == 0) break;
      if (n < 0) {
        // A receive time-out also lands here: the pass returns 0, yet bytes that came earlier stay
        // counted in *received.
        lastError = TcpWsaError(errno);
        result = 0;
        break;
      }
      buffer += n;
      size -= static_cast<DWORD>(n);
      *received += static_cast<DWORD>(n);
      if (size == 0) break;  // the reply filled the buffer: nothing more fits
    }
  } else {
    for (int poll = 0; poll < kLmTcpPolls; ++poll) {
      const ssize_t n = ::recv(socket, buffer, size, MSG_DONTWAIT);
      if (n > 0) {
        *received += static_cast<DWORD>(n);
        result = 1;
        break;
      }
      // The peer closed the connection: the pass still succeeds, with nothing received.
      if (n == 0) break;
      lastError = TcpWsaError(errno);
      if (lastError != kLmWsaWouldBlock) {
        result = 0;
        break;
      }
      if (!wait) break;
      // pollCount runs on across passes. With connectTime 5, a first pass that gets nothing uses
      // counts 0 to 4, and the next one sends the keep-alive at its first empty poll. The test for
      // 0 prevents a send before any waiting.
      if (pollCount != 0 && pollCount % connectTime == 0)
        ::send(socket, kLmKeepAliveJob, kLmKeepAliveLength, MSG_NOSIGNAL);
      Sleep(kLmTcpPollMs);
      ++pollCount;
    }
  }
  // Having no data yet is not kept as an error, so lastError is 0 after a mere time-out, even
  // where the result is 0.
  if (lastError == kLmWsaWouldBlock) lastError = 0;
  return result;
}

int LmTcpSendReceive(const char* host, const uint8_t* request, DWORD length, uint8_t* reply, DWORD replySize,
                     DWORD* received) {
  if (received != nullptr) *received = 0;
  auto* client = new (std::nothrow) LmTcpClient(1, 1);
  if (client == nullptr) return 0;
  int result = 0;
  DWORD got = 0;
  if (host != nullptr && client->Connect(host)) {
    // A short count is treated as a failure too; the rest is not sent and no reply is read.
    if (::send(client->socket, request, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length)) {
      for (int pass = 0; pass < kLmTcpPasses; ++pass) {
        Sleep(kLmTcpPollMs);
        result = client->ReceivePass(reply, replySize, &got);
        if (got != 0 || !result) break;
      }
    } else {
      client->lastError = TcpWsaError(errno);
    }
  }
  // Set on failure as well, since a pass can return 0 after part of the reply has arrived.
  if (received != nullptr) *received = got;
  delete client;
  return result;
}

int LmTcpOpen(LmTcpClient** client, const char* host, int wait) {
  *client = new (std::nothrow) LmTcpClient(0, wait);
  if (*client == nullptr) return 0;
  return host != nullptr ? (*client)->Connect(host) : 0;
}

int LmTcpSend(LmTcpClient* client, const uint8_t* bytes, DWORD length) {
  if (client == nullptr || client->socket == kLmInvalidSocket) return 0;
  DWORD sent = 0;
  // A non-blocking socket may take part of the request; the rest follows
  // as room appears, each wait bounded.
  while (sent < length) {
    const ssize_t n = ::send(client->socket, bytes + sent, length - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<DWORD>(n);
      continue;
    }
    // Taken before poll, which may change errno. The time limit applies to each wait, not to the
    // whole request, and a return of 0 may follow a partly sent request.
    const int e = TcpWsaError(errno);
    pollfd p{client->socket, POLLOUT, 0};
    if (e != kLmWsaWouldBlock || ::poll(&p, 1, static_cast<int>(kLmTcpReceiveTimeoutMs)) != 1) {
      client->lastError = e;
      return 0;
    }
  }
  return 1;
}

int LmTcpReceive(LmTcpClient* client, uint8_t* buffer, DWORD size, DWORD* received) {
  *received = 0;
  if (client == nullptr) return 0;
  int result = 0;
  // Repeats only while a pass succeeds with no data, so each pass starts at the front of the
  // buffer. A silent printer takes about 17 s with wait set (three passes of five 1 s polls, two
  // pauses) and about 2 s without.
  for (int pass = 0; pass < kLmTcpPasses; ++pass) {
    if (pass != 0) Sleep(kLmTcpPollMs);
    result = client->ReceivePass(buffer, size, received);
    if (*received != 0 || !result) break;
  }
  return result;
}

void LmTcpClose(LmTcpClient* client) { delete client; }
