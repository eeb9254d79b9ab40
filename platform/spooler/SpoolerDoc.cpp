// Print jobs as spool files.
#include "platform/spooler/SpoolerDoc.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/codepage/CodePage.h"
#include "platform/lasterror/LastError.h"
#include "platform/spooler/SpoolerWrite.h"
#include "platform/store/Printers.h"

namespace {

// A job outlives its document: ending or aborting sets fd back to -1 and drops out, while state,
// file and log stay for later queries. Nothing closes fd on destruction, so each path that ends a
// job must do it.
struct SplDoc {
  HANDLE printer = 0;
  int fd = -1;
  SplOutputRef out;  // WritePrinter's side of fd while the job is open
  int state = 0;
  bool inPage = false;
  std::string openPath, file;
  std::vector<std::string> log;
};

// The lock guards every field. Each handle in open maps to a job present in jobs, and a job leaves
// open as soon as its document ends.
struct SplDocs {
  std::mutex lock;
  std::map<DWORD, SplDoc> jobs;
  std::map<HANDLE, DWORD> open;
  DWORD next = 1;
  std::string dir;
};

SplDocs& Docs() {
  static SplDocs d;
  return d;
}

// Caller holds the lock.
std::string SplDirectory(SplDocs& d) {
  // The result of mkdir is ignored because the folder usually exists already; a folder that cannot
  // be used shows up when the spool file is opened.
  if (!d.dir.empty()) {
    ::mkdir(d.dir.c_str(), 0700);
    return d.dir;
  }
  const char* base = std::getenv("TMPDIR");
  // A relative TMPDIR is passed over for /tmp. The X characters are replaced in place by mkdtemp,
  // which is why it gets the string's own buffer.
  std::string t = (base != nullptr && *base == '/' ? std::string(base) : std::string("/tmp")) + "/vorspool-XXXXXX";
  if (::mkdtemp(t.data()) == nullptr) return std::string();
  d.dir = t;
  return d.dir;
}

// The caller holds the lock. The pointer leads into the jobs map and stays good until the jobs are
// forgotten.
SplDoc* SplOpenDoc(SplDocs& d, HANDLE printer) {
  auto it = d.open.find(printer);
  if (it == d.open.end()) return nullptr;
  return &d.jobs[it->second];
}

BOOL SplFail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

DWORD StartDocPrinterW(HANDLE printer, DWORD level, BYTE* info) {
  // The call without a buffer only probes the handle: a failure for lack of room is expected, and
  // just ERROR_INVALID_HANDLE turns the printer away.
  DWORD needed = 0;
  // Only a printer of the settings store takes a job.
  if (printer == 0 || (!GetPrinterW(printer, 1, nullptr, 0, &needed) && GetLastError() == ERROR_INVALID_HANDLE))
    return SplFail(ERROR_INVALID_HANDLE);
  if (level != 1) return SplFail(ERROR_INVALID_LEVEL);
  const auto* doc = reinterpret_cast<const DOC_INFO_1W*>(info);
  if (doc == nullptr || doc->pOutputFile != nullptr) return SplFail(ERROR_INVALID_PARAMETER);
  if (doc->pDatatype != nullptr && std::u16string(doc->pDatatype) != u"RAW") return SplFail(ERROR_INVALID_DATATYPE);
  std::string name;
  if (doc->pDocName != nullptr) CP_Utf16ToUtf8(doc->pDocName, &name);
  SplDocs& d = Docs();
  std::lock_guard<std::mutex> g(d.lock);
  if (d.open.count(printer) != 0) return SplFail(ERROR_BUSY);
  const std::string dir = SplDirectory(d);
  if (dir.empty()) return SplFail(ERROR_WRITE_FAULT);
  // The number is used up even if the open below fails, so ids may have gaps but do not repeat.
  const DWORD id = d.next++;
  SplDoc job;
  job.printer = printer;
  job.openPath = dir + "/" + std::to_string(id) + ".spl.part";
  // O_EXCL refuses a name that already exists, so a leftover file gives ERROR_WRITE_FAULT and is
  // not overwritten.
  job.fd = ::open(job.openPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (job.fd < 0) return SplFail(ERROR_WRITE_FAULT);
  job.out = spl_NewOutput(job.fd);
  job.state = 1;
  job.log.push_back("StartDocPrinter \"" + name + "\"");
  d.jobs[id] = job;
  d.open[printer] = id;
  return id;
}

namespace {

// A page opens or closes in the printer's open job, and the job's log says so.
BOOL SplMarkPage(HANDLE printer, bool inPage, const char* line) {
  // Fetched under the lock but flushed after its release, so a slow write does not hold up other
  // handles.
  SplOutputRef out;
  {
    SplDocs& d = Docs();
    std::lock_guard<std::mutex> g(d.lock);
    SplDoc* doc = SplOpenDoc(d, printer);
    // Without an open document the call fails either way; the last error becomes
    // ERROR_INVALID_HANDLE only if spl_FlushAttached returned true.
    if (doc == nullptr) return spl_FlushAttached(printer) ? SplFail(ERROR_INVALID_HANDLE) : 0;
    doc->inPage = inPage;
    doc->log.push_back(line);
    out = doc->out;
  }
  // What the page's writes left held goes out with the page; a refused
  // write is this call's failure.
  return !inPage && !spl_OutputFlush(*out) ? 0 : 1;
}

}  // namespace

BOOL StartPagePrinter(HANDLE printer) { return SplMarkPage(printer, true, "StartPagePrinter"); }

BOOL EndPagePrinter(HANDLE printer) { return SplMarkPage(printer, false, "EndPagePrinter"); }

BOOL EndDocPrinter(HANDLE printer) {
  SplDocs& d = Docs();
  std::lock_guard<std::mutex> g(d.lock);
  auto it = d.open.find(printer);
  if (it == d.open.end()) return spl_FlushAttached(printer) ? SplFail(ERROR_INVALID_HANDLE) : 0;
  SplDoc& doc = d.jobs[it->second];
  // The handle is freed first, so it can start a new document even when the commit below fails.
  d.open.erase(it);
  doc.log.push_back("EndDocPrinter");
  const bool flushed = spl_OutputFlush(*doc.out) != 0;
  doc.out.reset();
  // The close stands first in the condition so that it runs even after a failed flush.
  const bool closed = ::close(doc.fd) == 0 && flushed;
  doc.fd = -1;
  // Cuts the five characters of ".part", so "1.spl.part" is committed as "1.spl". The final name
  // appears only once all bytes are written.
  const std::string committed = doc.openPath.substr(0, doc.openPath.size() - 5);
  if (!closed || ::rename(doc.openPath.c_str(), committed.c_str()) != 0) {
    ::unlink(doc.openPath.c_str());
    doc.state = 3;
    return SplFail(ERROR_WRITE_FAULT);
  }
  doc.file = committed;
  doc.state = 2;
  return 1;
}

BOOL AbortPrinter(HANDLE printer) {
  SplDocs& d = Docs();
  std::lock_guard<std::mutex> g(d.lock);
  auto it = d.open.find(printer);
  if (it == d.open.end()) return spl_FlushAttached(printer) ? SplFail(ERROR_INVALID_HANDLE) : 0;
  SplDoc& doc = d.jobs[it->second];
  d.open.erase(it);
  doc.log.push_back("AbortPrinter");
  // The job's bytes, held ones included, are discarded with its file.
  doc.out.reset();
  ::close(doc.fd);
  // Keeps SPL_ForgetJobs from closing a descriptor number that may by then belong to another file.
  doc.fd = -1;
  ::unlink(doc.openPath.c_str());
  doc.state = 3;
  return 1;
}

void SPL_SetSpoolDirectory(const std::string& dir) {
  SplDocs& d = Docs();
  std::lock_guard<std::mutex> g(d.lock);
  // Affects later jobs only, as an open job keeps its full path.
  d.dir = dir;
}

int SPL_JobState(DWORD job) {
  SplDocs& d = Docs();
  std::lock_guard<std::mutex> g(d.lock);
  auto it = d.jobs.find(job);
  return it == d.jobs.end() ? 0 : it->second.state;
}

std::string SPL_JobFile(DWORD job) {
  SplDocs& d = Docs();
  std::lock_guard<std::mutex> g(d.lock);
  auto it = d.jobs.find(job);
  return it == d.jobs.end() ? std::string() : it->second.file;
}

std::vector<std::string> SPL_JobLines(DWORD job) {
  SplDocs& d = Docs();
  std::lock_guard<std::mutex> g(d.lock);
  auto it = d.jobs.find(job);
  return it == d.jobs.end() ? std::vector<std::string>() : it->second.log;
}

DWORD SPL_OpenJob(HANDLE printer) {
  SplDocs& d = Docs();
  std::lock_guard<std::mutex> g(d.lock);
  auto it = d.open.find(printer);
  return it == d.open.end() ? 0 : it->second;
}

std::vector<DWORD> SPL_Jobs() {
  SplDocs& d = Docs();
  std::lock_guard<std::mutex> g(d.lock);
  std::vector<DWORD> ids;
  // The map is ordered by id and ids only grow, which gives the order of starting.
  for (const auto& entry : d.jobs) ids.push_back(entry.first);
  return ids;
}

void SPL_ForgetJobs() {
  SplDocs& d = Docs();
  std::lock_guard<std::mutex> g(d.lock);
  for (auto& [id, job] : d.jobs) {
    // A job still open is dropped with its partial file, and its held bytes are not flushed.
    if (job.fd >= 0) {
      ::close(job.fd);
      ::unlink(job.openPath.c_str());
    }
    if (!job.file.empty()) ::unlink(job.file.c_str());
  }
  // The id counter is left alone, so an old id does not come to mean a new job.
  d.jobs.clear();
  d.open.clear();
}

SplOutputRef spl_DocOutput(uint32_t printer) {
  SplDocs& d = Docs();
  std::lock_guard<std::mutex> g(d.lock);
  SplDoc* doc = SplOpenDoc(d, printer);
  // Returns a shared reference, so the output object outlasts the lock and the job's own hold on
  // it.
  return doc != nullptr ? doc->out : nullptr;
}

bool spl_DocLog(uint32_t printer, const std::string& line) {
  SplDocs& d = Docs();
  std::lock_guard<std::mutex> g(d.lock);
  SplDoc* doc = SplOpenDoc(d, printer);
  if (doc == nullptr) return false;
  doc->log.push_back(line);
  return true;
}
