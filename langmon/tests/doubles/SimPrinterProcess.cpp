/*
 * Runs the printer simulator as a child process and talks to it over loopback. The child writes
 * its port number to a file in a private folder; the constructor polls that file, and WaitReport
 * then asks that port for job count, byte count and hash. Sha256 computes the same kind of hash on
 * the test's side.
 */
#include "langmon/tests/doubles/SimPrinterProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

std::string Program() {
  const char* build = std::getenv("VOR_BUILD_DIR");
  return std::string(build != nullptr ? build : ".") + "/langmon/tests/simprinter/vor-simprinter";
}

// Sends the four tag bytes and collects the answer until the peer closes or stays silent for 2
// seconds. A failed connection gives an empty string.
std::string Ask(int port, const char tag[4]) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && send(fd, tag, 4, MSG_NOSIGNAL) == 4) {
    char buf[512];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 2000) == 1) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  return out;
}

}  // namespace

SimPrinterProcess::SimPrinterProcess(std::vector<std::string> options) {
  char tmpl[] = "/tmp/vor-simprinter-XXXXXX";
  // The port stays 0 here, so running() is false.
  if (mkdtemp(tmpl) == nullptr) return;
  dir_ = tmpl;
  const std::string portFile = dir_ + "/port";
  std::vector<std::string> args = {Program(), "--port-file", portFile};
  args.insert(args.end(), options.begin(), options.end());
  pid_ = fork();
  if (pid_ == 0) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and stdio buffers inherited
    // from the test process.
    _exit(127);
  }
  // About 5 seconds at most, 500 tries 10 ms apart.
  for (int i = 0; i < 500 && port_ == 0; ++i) {
    std::ifstream f(portFile);
    int p = 0;
    if (f >> p) port_ = p;
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

SimPrinterProcess::~SimPrinterProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    // Reaps the child, which would otherwise remain as a zombie.
    waitpid(pid_, nullptr, 0);
  }
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

bool SimPrinterProcess::WaitReport(unsigned jobs, SimReport* report, int timeoutMs) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < until) {
    const std::string r = Ask(port_, "HSH\n");
    unsigned j = 0;
    unsigned long long b = 0;
    char hex[80] = {};
    // A report with too few jobs is asked for again, and the caller's report is written only on
    // success.
    if (std::sscanf(r.c_str(), "jobs=%u bytes=%llu sha256=%70s", &j, &b, hex) == 3 && j >= jobs) {
      report->jobs = j;
      report->bytes = b;
      report->sha256 = hex;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr); }
Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }
void Sha256::Add(const void* data, size_t n) { EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, n); }
// Finishes the digest, so call it once and add nothing afterwards.
std::string Sha256::Hex() {
  unsigned char md[32];
  unsigned len = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), md, &len);
  // 64 digits and a terminator; each step's terminator is overwritten by the next pair.
  char hex[65];
  for (unsigned i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", md[i]);
  return hex;
}
std::string Sha256Hex(const std::string& data) {
  Sha256 h;
  h.Add(data.data(), data.size());
  return h.Hex();
}
