// Job outputs by printer handle and their logs.
#include "platform/spooler/SpoolerJob.h"

#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/lasterror/LastError.h"
#include "platform/spooler/Spooler.h"

namespace {

struct SplJob {
  int fd = -1;
  std::vector<std::string> log;
};

struct SplJobTable {
  std::mutex lock;
  std::map<uint32_t, SplJob> jobs;
};

SplJobTable& Jobs() {
  static SplJobTable t;
  return t;
}

}  // namespace

bool SPL_AttachJob(uint32_t printer, int fd) {
  if (fd < 0 || printer == 0) return false;
  SplJobTable& t = Jobs();
  std::lock_guard<std::mutex> g(t.lock);
  t.jobs[printer].fd = fd;
  return true;
}

bool SPL_DetachJob(uint32_t printer) {
  SplJobTable& t = Jobs();
  std::lock_guard<std::mutex> g(t.lock);
  return t.jobs.erase(printer) != 0;
}

int SPL_WriteJob(uint32_t printer, const void* buffer, uint32_t n, uint32_t* written) {
  int fd = -1;
  {
    SplJobTable& t = Jobs();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.jobs.find(printer);
    if (it != t.jobs.end()) fd = it->second.fd;
  }
  if (fd < 0) return WritePrinter(printer, buffer, n, written);
  if (written != nullptr) *written = 0;
  if (buffer == nullptr && n != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto* p = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < n) {
    const ssize_t k = ::write(fd, p + done, n - done);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      if (written != nullptr) *written = done;
      SetLastError(ERROR_WRITE_FAULT);
      return 0;
    }
    done += static_cast<uint32_t>(k);
  }
  if (written != nullptr) *written = done;
  return 1;
}

bool SPL_AppendJobLog(uint32_t printer, const std::string& line) {
  SplJobTable& t = Jobs();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.jobs.find(printer);
  if (it == t.jobs.end()) return false;
  it->second.log.push_back(line);
  return true;
}

std::vector<std::string> SPL_JobLog(uint32_t printer) {
  SplJobTable& t = Jobs();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.jobs.find(printer);
  return it == t.jobs.end() ? std::vector<std::string>() : it->second.log;
}
