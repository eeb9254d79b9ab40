// Starts vor-simprinter on 127.0.0.1 at a free port for one test, asks it
// for its report, and stops it.  Every wait is bounded.
#pragma once

#include <string>
#include <vector>

struct SimReport {
  unsigned jobs = 0;
  unsigned long long bytes = 0;
  std::string sha256;
};

class SimPrinterProcess {
 public:
  explicit SimPrinterProcess(std::vector<std::string> options = {});
  ~SimPrinterProcess();
  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  const std::string& dir() const { return dir_; }
  // The report after `jobs` jobs have finished (waits up to timeoutMs).
  bool WaitReport(unsigned jobs, SimReport* report, int timeoutMs = 20000) const;

 private:
  int pid_ = -1;
  int port_ = 0;
  std::string dir_;
};

// SHA-256 in lower-case hex, through OpenSSL, step by step.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  void Add(const void* data, size_t n);
  std::string Hex();

 private:
  void* ctx_;
};
std::string Sha256Hex(const std::string& data);
