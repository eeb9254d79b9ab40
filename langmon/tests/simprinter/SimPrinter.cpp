// vor-simprinter: a printer on 127.0.0.1 (or ::1) for the monitor's tests
// and tools.  It takes job connections ("JOB\n" then the job's bytes, with
// PJL replies on the same connection), device-ID requests ("DID\n") and
// report requests ("HSH\n": jobs, bytes and SHA-256 of the last finished
// job).  It can go silent, read slowly, throttle its receive window or
// close job connections.
//
//   vor-simprinter --port-file F [--listen 127.0.0.1] [--device-id TEXT]
//                  [--silent] [--close-jobs] [--rcvbuf N] [--read-chunk N]
//                  [--pause-us N] [--save FILE]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

// main fills this before it accepts the first connection, and nothing writes it afterwards, so the
// connection threads read it without g_lock.
struct Options {
  std::string listen = "127.0.0.1";
  std::string portFile;
  std::string deviceId = "MFG:Koval;MDL:Lumitone K2260N;CMD:PJL,QRVM;CLS:PRINTER;";
  std::string save;
  bool silent = false, closeJobs = false;
  int rcvbuf = 0;
  size_t readChunk = 65536;
  int pauseUs = 0;
};

Options g_opt;
// Guards the three results below. Job replaces them together under it, so an HSH reply can't pair
// one job's byte count with another's hash.
std::mutex g_lock;
unsigned g_jobs = 0;
unsigned long long g_lastBytes = 0;
std::string g_lastHash = "none";

// TCP may deliver the tag in pieces, so this reads on until it has four bytes, and asks for no
// more than are missing so that the job's first bytes stay in the socket for Job. False means the
// peer closed or failed first. The tag has no terminating NUL, so it must be compared by length.
bool ReadTag(int fd, char tag[4]) {
  size_t got = 0;
  while (got < 4) {
    const ssize_t n = recv(fd, tag + got, 4 - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// Loops because send may take part of the text. MSG_NOSIGNAL turns a write to a closed connection
// into an error instead of a SIGPIPE that would end the whole printer. An error just ends the
// sending.
void SendAll(int fd, const std::string& s) {
  size_t at = 0;
  while (at < s.size()) {
    const ssize_t n = send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

// Answers the PJL the printer understands; a window keeps lines that are
// cut between two reads.
void AnswerPjl(int fd, std::string* window, const char* data, size_t n) {
  window->append(data, n);
  size_t at;
  while ((at = window->find("@PJL INFO STATUS\r\n")) != std::string::npos) {
    SendAll(fd, "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"Ready\"\r\nONLINE=TRUE\r\n\f");
    // 18 is the length of the query with its CR and LF; erasing through it keeps the same query
    // from being answered twice.
    window->erase(0, at + 18);
  }
  while ((at = window->find("@PJL EOJ NAME=\"")) != std::string::npos) {
    // The name starts 15 characters after the match, the length of the searched text. With
    // NAME="A" at offset 0, end is 16, the name is the one character at 15, and 19 characters are
    // erased: up to the quote, then quote, CR and LF.
    const size_t end = window->find("\"\r\n", at + 15);
    // The closing quote has not arrived yet, so the piece stays in the window for the next read.
    if (end == std::string::npos) break;
    SendAll(fd, "@PJL USTATUS JOB\r\nEND\r\nNAME=\"" + window->substr(at + 15, end - at - 15) + "\"\r\n\f");
    window->erase(0, end + 3);
  }
  // Job data can be of any length, so only the last 256 bytes are kept, where the start of a
  // command cut by the read would be.
  if (window->size() > 256) window->erase(0, window->size() - 256);
}

void Job(int fd) {
  // Tested before silent, so this wins when both options are given.
  if (g_opt.closeJobs) {
    close(fd);
    return;
  }
  if (g_opt.silent) {
    // Takes nothing: the sender's window fills and stays full until the
    // test stops the printer.
    for (;;) pause();
  }
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  FILE* saved = g_opt.save.empty() ? nullptr : std::fopen(g_opt.save.c_str(), "wb");
  // main keeps readChunk at 1 or more; a zero-length recv would return 0 and look like the end of
  // the job.
  std::string buf(g_opt.readChunk, '\0'), window;
  unsigned long long total = 0;
  for (;;) {
    const ssize_t n = recv(fd, &buf[0], buf.size(), 0);
    // Zero is the sender's close and a negative value an error; either one finishes the job, and
    // it is counted below.
    if (n <= 0) break;
    EVP_DigestUpdate(ctx, buf.data(), static_cast<size_t>(n));
    if (saved != nullptr) std::fwrite(buf.data(), 1, static_cast<size_t>(n), saved);
    total += static_cast<unsigned long long>(n);
    AnswerPjl(fd, &window, buf.data(), static_cast<size_t>(n));
    // The pause follows each read, so it caps the rate: 1024-byte chunks with 1000 us allow about
    // 1 MB/s at most.
    if (g_opt.pauseUs > 0) usleep(static_cast<useconds_t>(g_opt.pauseUs));
  }
  if (saved != nullptr) std::fclose(saved);
  unsigned char md[32];
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  // 64 digits and a NUL. Each snprintf writes two digits and a NUL that the next one overwrites;
  // the last NUL lands in hex[64].
  char hex[65];
  for (unsigned i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", md[i]);
  {
    std::lock_guard<std::mutex> g(g_lock);
    ++g_jobs;
    g_lastBytes = total;
    g_lastHash = hex;
  }
  // Closed after the results are stored, so a client that waits for the close and then sends HSH
  // finds this job in the answer.
  close(fd);
}

// Runs on its own thread and owns the descriptor. A JOB connection hands it to Job; the other
// paths close it here, and an unknown tag gets nothing but the close.
void Serve(int fd) {
  char tag[4];
  if (!ReadTag(fd, tag)) {
    close(fd);
    return;
  }
  if (std::memcmp(tag, "JOB\n", 4) == 0) {
    Job(fd);
    return;
  }
  if (std::memcmp(tag, "DID\n", 4) == 0) {
    if (!g_opt.silent) SendAll(fd, g_opt.deviceId);
  } else if (std::memcmp(tag, "HSH\n", 4) == 0) {
    std::lock_guard<std::mutex> g(g_lock);
    SendAll(fd, "jobs=" + std::to_string(g_jobs) + " bytes=" + std::to_string(g_lastBytes) + " sha256=" + g_lastHash + "\n");
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i past the value it takes. An option at the end of the line gets an empty string, so a
    // final --read-chunk becomes 1 through the max below.
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--port-file") g_opt.portFile = value();
    else if (a == "--listen") g_opt.listen = value();
    else if (a == "--device-id") g_opt.deviceId = value();
    else if (a == "--save") g_opt.save = value();
    else if (a == "--silent") g_opt.silent = true;
    else if (a == "--close-jobs") g_opt.closeJobs = true;
    else if (a == "--rcvbuf") g_opt.rcvbuf = std::atoi(value().c_str());
    else if (a == "--read-chunk") g_opt.readChunk = static_cast<size_t>(std::max(1, std::atoi(value().c_str())));
    else if (a == "--pause-us") g_opt.pauseUs = std::atoi(value().c_str());
    else {
      std::fprintf(stderr, "vor-simprinter: unknown option %s\n", a.c_str());
      return 2;
    }
  }
  // Zeroed, so the port stays 0 and the kernel picks a free one at bind; getsockname below finds
  // out which.
  sockaddr_storage addr{};
  socklen_t addrLen;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  if (inet_pton(AF_INET, g_opt.listen.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    addrLen = sizeof *v4;
  } else if (inet_pton(AF_INET6, g_opt.listen.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    addrLen = sizeof *v6;
  } else {
    std::fprintf(stderr, "vor-simprinter: --listen takes a numeric loopback address\n");
    return 2;
  }
  const int ls = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Accepted sockets inherit the receive buffer: a small one throttles the
  // window the sender sees.
  if (g_opt.rcvbuf > 0) setsockopt(ls, SOL_SOCKET, SO_RCVBUF, &g_opt.rcvbuf, sizeof g_opt.rcvbuf);
  if (ls < 0 || bind(ls, reinterpret_cast<sockaddr*>(&addr), addrLen) != 0 || listen(ls, 16) != 0) {
    std::perror("vor-simprinter: listen");
    return 1;
  }
  getsockname(ls, reinterpret_cast<sockaddr*>(&addr), &addrLen);
  const int port = ntohs(addr.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
  if (!g_opt.portFile.empty()) {
    // Written under another name and renamed, so a test polling for the file never reads it half
    // written. The socket is listening by now, so the port can be used as soon as it is seen.
    const std::string tmp = g_opt.portFile + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr) return 1;
    std::fprintf(f, "%d\n", port);
    std::fclose(f);
    std::rename(tmp.c_str(), g_opt.portFile.c_str());
  } else {
    std::printf("%d\n", port);
    // Into a pipe stdout is fully buffered, and the loop below never returns to flush it.
    std::fflush(stdout);
  }
  for (;;) {
    const int fd = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Detached, so a silent or slow job doesn't hold up other connections.
    std::thread(Serve, fd).detach();
  }
}
