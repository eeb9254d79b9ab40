// Job outputs by printer handle and their logs.
#include "platform/spooler/SpoolerJob.h"

#include <map>
#include <mutex>

#include "platform/spooler/Spooler.h"
#include "platform/spooler/SpoolerDoc.h"
#include "platform/spooler/SpoolerWrite.h"

namespace {

// Keeps one table from printer handle to the output and log lines of the job attached to it,
// behind a single mutex. Attaching, detaching and flushing copy the shared output reference while
// the lock is held and write to the descriptor after it is released, so a slow write does not hold
// up other handles. The log belongs to the table entry and goes with it at the detach.
struct SplJob {
  SplOutputRef out;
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
  const SplOutputRef out = spl_NewOutput(fd);
  SplOutputRef previous;
  {
    SplJobTable& t = Jobs();
    std::lock_guard<std::mutex> g(t.lock);
    // A handle not yet known gets an entry with a null output here, so there is nothing to flush;
    // a known one keeps its log.
    SplJob& job = t.jobs[printer];
    previous = job.out;
    job.out = out;
  }
  // The bytes the previous descriptor was given reach it before it goes.
  return previous == nullptr || spl_OutputFlush(*previous) != 0;
}

bool SPL_DetachJob(uint32_t printer) {
  SplOutputRef out;
  {
    SplJobTable& t = Jobs();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.jobs.find(printer);
    if (it == t.jobs.end()) return false;
    out = it->second.out;
    // The entry goes before the flush, so a failed flush still leaves the handle without a job.
    t.jobs.erase(it);
  }
  return spl_OutputFlush(*out) != 0;
}

SplOutputRef spl_AttachedOutput(uint32_t printer) {
  SplJobTable& t = Jobs();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.jobs.find(printer);
  return it != t.jobs.end() ? it->second.out : nullptr;
}

int spl_FlushAttached(uint32_t printer) {
  const SplOutputRef out = spl_AttachedOutput(printer);
  // No attached job counts as success, with nothing to write.
  return out == nullptr || spl_OutputFlush(*out);
}

int SPL_WriteJob(uint32_t printer, const void* buffer, uint32_t n, uint32_t* written) {
  return WritePrinter(printer, buffer, n, written);
}

bool SPL_AppendJobLog(uint32_t printer, const std::string& line) {
  // The line is offered to the open document as well, so it can land in both logs.
  const bool inDocument = spl_DocLog(printer, line);
  SplJobTable& t = Jobs();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.jobs.find(printer);
  if (it == t.jobs.end()) return inDocument;
  it->second.log.push_back(line);
  return true;
}

std::vector<std::string> SPL_JobLog(uint32_t printer) {
  SplJobTable& t = Jobs();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.jobs.find(printer);
  return it == t.jobs.end() ? std::vector<std::string>() : it->second.log;
}
