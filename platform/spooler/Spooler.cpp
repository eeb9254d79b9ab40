// The spooler's printer-handle table and WritePrinter.
#include "platform/spooler/Spooler.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/lasterror/LastError.h"
#include "platform/spooler/SpoolerDoc.h"
#include "platform/spooler/SpoolerWrite.h"

namespace {

// Handles are small numbers offset from a base so that they are never taken
// for a descriptor by mistake and never 0 or -1.
constexpr uint32_t kHandleBase = 0x5000;
constexpr int kMaxPrinters = 64;

struct Table {
  std::mutex lock;
  int fds[kMaxPrinters];
  Table() {
    for (int& fd : fds) fd = -1;
  }
};

Table& table() {
  static Table t;
  return t;
}

int lookup(uint32_t printer) {
  int64_t i = int64_t{printer} - kHandleBase;
  if (i < 0 || i >= kMaxPrinters) return -1;
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.fds[i];
}

}  // namespace

uint32_t SPL_AddPrinterHandle(int fd) {
  if (fd < 0) return 0;
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  for (int i = 0; i < kMaxPrinters; ++i) {
    if (t.fds[i] < 0) {
      t.fds[i] = fd;
      return kHandleBase + i;
    }
  }
  return 0;
}

bool SPL_RemovePrinterHandle(uint32_t printer) {
  int64_t i = int64_t{printer} - kHandleBase;
  if (i < 0 || i >= kMaxPrinters) return false;
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  if (t.fds[i] < 0) return false;
  t.fds[i] = -1;
  return true;
}

int spl_WriteAll(int fd, const void* buffer, uint32_t n, uint32_t* written) {
  if (written != nullptr) *written = 0;
  if (buffer == nullptr && n != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < n) {
    ssize_t r = ::write(fd, p + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      if (written != nullptr) *written = done;
      SetLastError(ERROR_WRITE_FAULT);
      return 0;
    }
    done += static_cast<uint32_t>(r);
  }
  if (written != nullptr) *written = done;
  return 1;
}

namespace {

// The held bytes out; the caller holds out.lock.
int OutputFlushLocked(SplOutput& out) {
  const uint32_t n = out.count;
  out.count = 0;
  return n == 0 ? 1 : spl_WriteAll(out.fd, out.held, n, nullptr);
}

}  // namespace

SplOutputRef spl_NewOutput(int fd) {
  auto out = std::make_shared<SplOutput>();
  out->fd = fd;
  struct stat st {};
  out->holds = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  return out;
}

int spl_OutputWrite(SplOutput& out, const void* buffer, uint32_t n, uint32_t* written) {
  if (written != nullptr) *written = 0;
  if (buffer == nullptr && n != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (n == 0) return 1;
  if (!out.holds) return spl_WriteAll(out.fd, buffer, n, written);
  std::lock_guard<std::mutex> guard(out.lock);
  if (n > SplOutput::kHeld - out.count) {
    // The held bytes go first; a write as large as the holder goes alone.
    if (!OutputFlushLocked(out)) return 0;
    if (n >= SplOutput::kHeld) return spl_WriteAll(out.fd, buffer, n, written);
  }
  std::memcpy(out.held + out.count, buffer, n);
  out.count += n;
  if (written != nullptr) *written = n;
  return 1;
}

int spl_OutputFlush(SplOutput& out) {
  std::lock_guard<std::mutex> guard(out.lock);
  return OutputFlushLocked(out);
}

int WritePrinter(uint32_t printer, const void* buffer, uint32_t n, uint32_t* written) {
  if (written) *written = 0;
  // A document started on the handle takes the bytes into its spool file.
  if (const SplOutputRef doc = spl_DocOutput(printer)) {
    uint32_t done = 0;
    const int r = spl_OutputWrite(*doc, buffer, n, &done);
    if (written) *written = done;
    spl_DocLog(printer, "WritePrinter " + std::to_string(n) + " -> " + std::to_string(done));
    return r;
  }
  // A job attached to a handle of another table (the settings store's)
  // takes the bytes; such handles are not in this table.
  if (const SplOutputRef job = spl_AttachedOutput(printer)) return spl_OutputWrite(*job, buffer, n, written);
  const int fd = lookup(printer);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return spl_WriteAll(fd, buffer, n, written);
}
