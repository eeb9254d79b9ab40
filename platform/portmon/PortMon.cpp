// The TCP port monitor.
#include "platform/portmon/PortMon.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/lasterror/LastError.h"

namespace {

// What is known of a port by name, shared by all handles opened on it. addrLen stays 0 in an entry
// that only PMN_SetFaults created. nextFault equal to the number of steps means that writes pass
// unaltered.
struct Config {
  sockaddr_storage addr{};
  socklen_t addrLen = 0;
  std::vector<PMN_FaultStep> faults;
  size_t nextFault = 0;
  bool repeat = false;
  uint64_t written = 0;
};

// One open handle. fd stays -1 until StartDocPort connects, then lasts across documents until the
// port is closed. The default time-outs are a constant 100 ms for reads and 10 seconds for writes.
struct Port {
  std::u16string name;
  int fd = -1;
  COMMTIMEOUTS timeouts{0, 0, 100, 0, 10000};
};

// The lock guards both maps and the handle counter. Handles count up from just above kMonitor, so
// none equals it.
struct State {
  std::mutex lock;
  std::map<std::u16string, Config> configs;
  std::map<HANDLE, std::unique_ptr<Port>> ports;
  HANDLE next = 0x50A00001;
};

State& S() {
  static State s;
  return s;
}

constexpr HANDLE kMonitor = 0x50A00000;
constexpr DWORD kUnboundedWaitMs = 60000;
constexpr int kSendBuffer = 32768;

// Returns a connected socket on which the four tag bytes have been sent, or -1 with the socket
// closed. The tag is sent without the literal's terminator. It can block for timeoutMs, so callers
// release the state lock first and pass a copy of the Config.
int Connect(const Config& c, const char tag[4], DWORD timeoutMs) {
  const int fd = socket(c.addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A device's buffer is small: a large send buffer would hide a printer
  // that takes its data slowly behind megabytes of queued bytes.
  int room = kSendBuffer;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  // On a non-blocking socket EINPROGRESS is the normal answer; the poll below waits for the
  // outcome, which bounds the connection time.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&c.addr), c.addrLen) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  pollfd p{fd, POLLOUT, 0};
  int err = 0;
  socklen_t len = sizeof err;
  // A socket also becomes ready when its connection fails, so SO_ERROR must be read before the
  // link counts as made. MSG_NOSIGNAL turns a broken link into an error instead of a SIGPIPE that
  // could end the process.
  if (poll(&p, 1, static_cast<int>(timeoutMs)) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0 ||
      send(fd, tag, 4, MSG_NOSIGNAL) != 4) {
    close(fd);
    return -1;
  }
  return fd;
}

// The caller must hold s.lock, and the pointer is good only while it does: ClosePort destroys the
// Port it points to.
Port* Find(State& s, HANDLE h) {
  auto it = s.ports.find(h);
  return it == s.ports.end() ? nullptr : it->second.get();
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE_;
}

// Only creates the handle; no connection is made until StartDocPort. The name must already be in
// configs, and the null tests come first because count would read through the pointer.
BOOL OpenPort(HANDLE, LPWSTR name, HANDLE* handle) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  if (name == nullptr || handle == nullptr || s.configs.count(name) == 0) return Fail(ERROR_FILE_NOT_FOUND);
  auto p = std::make_unique<Port>();
  p->name = name;
  *handle = s.next++;
  s.ports[*handle] = std::move(p);
  return TRUE_;
}

BOOL StartDocPort(HANDLE handle, LPWSTR, DWORD, DWORD, BYTE*) {
  State& s = S();
  std::unique_lock<std::mutex> g(s.lock);
  Port* p = Find(s, handle);
  if (p == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (p->fd >= 0) return TRUE_;  // a session is open: the spooler's job joins it
  // Copied because connecting may take up to five seconds with the lock released, while
  // PMN_AddPort may replace the entry.
  const Config c = s.configs[p->name];
  g.unlock();
  const int fd = Connect(c, "JOB\n", 5000);
  if (fd < 0) return Fail(ERROR_GEN_FAILURE);
  g.lock();
  // Looked up again because ClosePort may have removed the handle during the connection; the new
  // socket is then closed, as no port would own it.
  p = Find(s, handle);
  if (p == nullptr) {
    close(fd);
    return Fail(ERROR_INVALID_HANDLE);
  }
  p->fd = fd;
  return TRUE_;
}

// Sends at most once per call, so it can succeed with fewer bytes than asked; the caller must go
// by *written and offer the rest again. A scripted fault step may shorten or refuse the write
// before anything is sent.
BOOL WritePort(HANDLE handle, BYTE* data, DWORD size, DWORD* written) {
  State& s = S();
  std::unique_lock<std::mutex> g(s.lock);
  Port* p = Find(s, handle);
  if (written == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *written = 0;
  if (p == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (p->fd < 0) return Fail(ERROR_INVALID_HANDLE);
  Config& c = s.configs[p->name];
  DWORD limit = size;
  bool failAfter = false;
  DWORD failError = 0;
  if (c.nextFault < c.faults.size()) {
    // Each call that reaches this point uses up one step, even one of size 0. With repeat, taking
    // the last step sets the index back to 0; without it, the index stays at the end and later
    // writes pass.
    const PMN_FaultStep step = c.faults[c.nextFault++];
    if (c.repeat && c.nextFault == c.faults.size()) c.nextFault = 0;
    if (step.kind == PMN_Fault::Pass) limit = size;
    // Half of 7 is 3; the lower bound keeps a one-byte write from shrinking to nothing and never
    // advancing.
    if (step.kind == PMN_Fault::Half) limit = std::max<DWORD>(1, size / 2);
    if (step.kind == PMN_Fault::OneByte) limit = std::min<DWORD>(1, size);
    if (step.kind == PMN_Fault::Fail) {
      failAfter = true;
      failError = step.error;
      limit = 0;
    }
  }
  const int fd = p->fd;
  // No total time-out means none at all; here it is bounded all the same.
  DWORD wait = p->timeouts.WriteTotalTimeoutMultiplier * size + p->timeouts.WriteTotalTimeoutConstant;
  // The default time-outs give 0 * size + 10000, ten seconds whatever the size. Only a sum of zero
  // selects the 60-second limit.
  if (wait == 0) wait = kUnboundedWaitMs;
  g.unlock();
  if (failAfter) return Fail(failError);
  if (size == 0) return TRUE_;
  // Wait for room once, then take what the socket has room for now.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
  DWORD moved = 0;
  for (;;) {
    pollfd pf{fd, POLLOUT, 0};
    // Measured against a fixed deadline, so interrupted or repeated waits don't extend the total.
    // Once it has passed, poll still takes one look with a zero wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    const int r = poll(&pf, 1, static_cast<int>(std::max<long long>(0, left)));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) {
      *written = 0;
      return Fail(ERROR_TIMEOUT);
    }
    if (pf.revents & (POLLERR | POLLHUP)) return Fail(WSAECONNRESET);
    const ssize_t n = send(fd, data, limit, MSG_NOSIGNAL | MSG_DONTWAIT);
    // Readiness is only a hint: the socket may still have no room, so the loop waits again under
    // the same deadline.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n < 0) return Fail(WSAECONNRESET);
    moved = static_cast<DWORD>(n);
    break;
  }
  *written = moved;
  g.lock();
  s.configs[p->name].written += moved;
  return TRUE_;
}

// Success with *read at 0 means that nothing arrived in time. A link ended by the printer is
// reported as WSAECONNRESET instead. Of the read time-outs only the constant counts, capped at 60
// seconds.
BOOL ReadPort(HANDLE handle, BYTE* buffer, DWORD size, DWORD* read) {
  State& s = S();
  std::unique_lock<std::mutex> g(s.lock);
  Port* p = Find(s, handle);
  if (read == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *read = 0;
  if (p == nullptr || p->fd < 0) return Fail(ERROR_INVALID_HANDLE);
  const int fd = p->fd;
  const DWORD wait = p->timeouts.ReadTotalTimeoutConstant;
  g.unlock();
  pollfd pf{fd, POLLIN, 0};
  const int r = poll(&pf, 1, static_cast<int>(std::min<DWORD>(wait, 60000)));
  if (r <= 0) return TRUE_;  // nothing in time: an empty read
  const ssize_t n = recv(fd, buffer, size, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return TRUE_;
  if (n <= 0) return Fail(WSAECONNRESET);
  *read = static_cast<DWORD>(n);
  return TRUE_;
}

// Ends the port's device link: half-close first so the printer sees the
// end of the stream, then give it a moment to read the rest.
void Hangup(int fd) {
  shutdown(fd, SHUT_WR);
  pollfd pf{fd, POLLIN, 0};
  char sink[4096];
  // Discards whatever still arrives, because closing a TCP socket with unread data can send a
  // reset and lose bytes the printer has not yet read. The two seconds restart after each chunk;
  // end of stream ends the loop at once.
  while (poll(&pf, 1, 2000) == 1 && recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
  close(fd);
}

// A session ends; the link stays, as a cable stays plugged in.
BOOL EndDocPort(HANDLE handle) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  // Only checks the handle. Since fd stays open, the next StartDocPort joins the same link and
  // sends no new tag.
  if (Find(s, handle) == nullptr) return Fail(ERROR_INVALID_HANDLE);
  return TRUE_;
}

BOOL ClosePort(HANDLE handle) {
  State& s = S();
  std::unique_lock<std::mutex> g(s.lock);
  auto it = s.ports.find(handle);
  if (it == s.ports.end()) return Fail(ERROR_INVALID_HANDLE);
  const int fd = it->second->fd;
  // Removed from the map first, so the handle is invalid at once; the hang-up, which can take
  // seconds, then runs without holding up other ports.
  s.ports.erase(it);
  g.unlock();
  if (fd >= 0) Hangup(fd);
  return TRUE_;
}

BOOL SetPortTimeOuts(HANDLE handle, COMMTIMEOUTS* t, DWORD) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  Port* p = Find(s, handle);
  if (p == nullptr || t == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // Replaces the whole set. Reads and writes take their limits as they start, so a call already
  // waiting keeps its old ones.
  p->timeouts = *t;
  return TRUE_;
}

// Asks over a separate short-lived connection with its own tag, so it works without an open
// document and leaves the job link alone. The answer ends when the printer closes, after two
// seconds, or once it exceeds 4096 bytes.
BOOL GetPrinterDataFromPort(HANDLE handle, DWORD controlId, LPWSTR, LPWSTR, DWORD, LPWSTR out, DWORD outSize,
                            DWORD* returned) {
  State& s = S();
  std::unique_lock<std::mutex> g(s.lock);
  Port* p = Find(s, handle);
  if (p == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (controlId != 0x16000C && controlId != 0x220414) return Fail(ERROR_NOT_SUPPORTED);
  const Config c = s.configs[p->name];
  g.unlock();
  const int fd = Connect(c, "DID\n", 2000);
  if (fd < 0) return Fail(ERROR_GEN_FAILURE);
  std::string answer;
  char buf[1024];
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
  for (;;) {
    pollfd pf{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0 || poll(&pf, 1, static_cast<int>(left)) != 1) break;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
    if (answer.size() > 4096) break;
  }
  close(fd);
  if (answer.empty()) return Fail(ERROR_GEN_FAILURE);  // a silent printer
  if (controlId == 0x220414) {
    // This control code puts a two-byte length, high byte first, before the answer, and the length
    // counts itself: 300 bytes give 302, sent as 0x01 0x2E.
    const size_t n = answer.size() + 2;
    answer.insert(0, std::string{static_cast<char>((n >> 8) & 0xFF), static_cast<char>(n & 0xFF)});
  }
  // outSize is compared in bytes, despite the wide-character pointer. The answer is copied raw
  // without a terminator, so *returned is what tells the caller its length.
  if (out == nullptr || answer.size() > outSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(out, answer.data(), answer.size());
  if (returned != nullptr) *returned = static_cast<DWORD>(answer.size());
  return TRUE_;
}

void Shutdown(HANDLE) {}

// Filled by position, so the entries must keep MONITOR2's order. A null slot is a call this
// monitor does not offer.
MONITOR2 g_table = {sizeof(MONITOR2), nullptr, OpenPort, nullptr, StartDocPort, WritePort, ReadPort, EndDocPort, ClosePort,
                    nullptr, nullptr, nullptr, nullptr, GetPrinterDataFromPort, SetPortTimeOuts, nullptr, nullptr, nullptr,
                    Shutdown};

}  // namespace

// Every call returns the same static table and the same handle value. The handle is only a marker:
// OpenPort and Shutdown ignore it.
MONITOR2* PMN_Initialize(HANDLE* monitor) {
  if (monitor != nullptr) *monitor = kMonitor;
  return &g_table;
}

// Takes numeric IPv4 or IPv6 addresses only; host names are refused, not looked up. Adding a name
// again replaces its whole entry, including fault steps and byte count, so PMN_SetFaults has to
// come afterwards. Handles already open use the new address at their next connection.
bool PMN_AddPort(const char16_t* portName, const char* address, int tcpPort) {
  if (portName == nullptr || address == nullptr || tcpPort <= 0 || tcpPort > 65535) return false;
  Config c;
  // Both pointers view the same storage; the family written after a successful parse tells later
  // readers which view applies.
  auto* v4 = reinterpret_cast<sockaddr_in*>(&c.addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&c.addr);
  if (inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(tcpPort));
    c.addrLen = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(tcpPort));
    c.addrLen = sizeof(sockaddr_in6);
  } else {
    return false;
  }
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  s.configs[portName] = c;
  return true;
}

bool PMN_PortAddress(const char16_t* portName, char* address, size_t room) {
  if (portName == nullptr || address == nullptr || room == 0) return false;
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  const auto it = s.configs.find(portName);
  // An entry created by PMN_SetFaults alone has no address, so it is treated like an unknown name.
  if (it == s.configs.end() || it->second.addrLen == 0) return false;
  const sockaddr_storage& a = it->second.addr;
  const void* raw = a.ss_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&a)->sin_addr)
                                           : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr);
  return inet_ntop(a.ss_family, raw, address, static_cast<socklen_t>(room)) != nullptr;
}

// Hangs up with the lock held, so other port calls wait until every link is closed. The handle
// counter is not reset, so an old handle does not come to name a port opened later.
void PMN_RemovePorts() {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  for (auto& p : s.ports)
    if (p.second->fd >= 0) Hangup(p.second->fd);
  s.ports.clear();
  s.configs.clear();
}

void PMN_SetFaults(const char16_t* portName, std::vector<PMN_FaultStep> steps, bool repeat) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  // Creates the entry if the name is new. The new steps start from the first one, whatever was
  // left of the old list.
  Config& c = s.configs[portName];
  c.faults = std::move(steps);
  c.nextFault = 0;
  c.repeat = repeat;
}

// Counts the bytes the socket accepted through WritePort, summed over all handles on the name;
// connection tags are not included. An unknown name gives 0.
uint64_t PMN_BytesWritten(const char16_t* portName) {
  State& s = S();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.configs.find(portName);
  return it == s.configs.end() ? 0 : it->second.written;
}
