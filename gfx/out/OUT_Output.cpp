// Spooler and file wrappers, the command context's output buffer and the
// command context's life.
#include "gfx/out/OUT_Output.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gfx/pdev/PDEV_Record.h"
#include "platform/codepage/CodePage.h"
#include "platform/globalmem/GlobalMem.h"
#include "platform/msgbox/MessageBox.h"
#include "platform/spooler/Spooler.h"
#include "platform/spooler/SpoolerDoc.h"
#include "platform/store/Printers.h"
#include "settings/lib/SYS_Lib.h"
#include "settings/sys/SYS_Util.h"

namespace {

constexpr UINT kOutSetForeground = 0x00010000;
constexpr UINT kOutCaptionString = 6;

// False for a null path as well as for one that can't be converted, so the callers need one test.
bool OutPath(const char16_t* path, std::string* out) { return path != nullptr && CP_Utf16ToUtf8(path, out); }

// The context's texts from its resource module, else a plain default.
std::u16string OutString(const RSM_Module* module, UINT id, const char16_t* fallback, size_t limit) {
  std::u16string s;
  if (module == nullptr || !RSM_GetString(module, id, &s) || s.empty()) s = fallback;
  // The limit counts UTF-16 units, not bytes.
  if (s.size() > limit) s.resize(limit);
  return s;
}

}  // namespace

int out_CreateFile(const char16_t* path, uint32_t flags) {
  std::string p;
  if (!OutPath(path, &p)) return kOutInvalidFile;
  // Bit 0 of flags empties an existing file; without it the content stays and pst_OpenFile
  // appends. O_NOFOLLOW makes the open fail when the last component is a symbolic link.
  const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | ((flags & 1) ? O_TRUNC : 0), 0664);
  if (fd < 0) return kOutInvalidFile;
  // Not shared while the driver writes it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    // LOCK_NB makes a file locked elsewhere fail at once instead of blocking the driver.
    return kOutInvalidFile;
  }
  return fd;
}

BOOL out_CloseFile(int file) { return file != kOutInvalidFile && ::close(file) == 0 ? 1 : 0; }

// Reaching the end of the file is a success with a smaller count: asking for 100 bytes with 40
// left returns 1 and sets done to 40. After a read error done stays 0, even if earlier rounds
// delivered bytes.
BOOL out_ReadFile(int file, void* buffer, uint32_t count, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (file == kOutInvalidFile || (buffer == nullptr && count != 0)) return 0;
  uint32_t total = 0;
  while (total < count) {
    const ssize_t r = ::read(file, static_cast<uint8_t*>(buffer) + total, count - total);
    // A signal that interrupts the call is no error; the same piece is tried again.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return 0;
    if (r == 0) break;
    total += static_cast<uint32_t>(r);
  }
  if (done != nullptr) *done = total;
  return 1;
}

// Unlike out_ReadFile, a failure still reports the bytes already written. OutSend depends on that
// count to resume at the right place.
BOOL out_WriteFile(int file, const void* buffer, uint32_t count, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (file == kOutInvalidFile || (buffer == nullptr && count != 0)) return 0;
  uint32_t total = 0;
  while (total < count) {
    const ssize_t r = ::write(file, static_cast<const uint8_t*>(buffer) + total, count - total);
    if (r < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too, since repeating it could loop forever.
    if (r <= 0) {
      if (done != nullptr) *done = total;
      return 0;
    }
    total += static_cast<uint32_t>(r);
  }
  if (done != nullptr) *done = total;
  return 1;
}

int64_t out_SeekFile(int file, int64_t distance) {
  if (file == kOutInvalidFile) return -1;
  const off_t r = ::lseek(file, static_cast<off_t>(distance), SEEK_SET);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

// A distance of 0 returns the file's length and leaves the position at its end.
int64_t out_SeekEnd(int file, int64_t distance) {
  if (file == kOutInvalidFile) return -1;
  const off_t r = ::lseek(file, static_cast<off_t>(distance), SEEK_END);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

BOOL out_DeleteFile(const char16_t* path) {
  std::string p;
  return OutPath(path, &p) && ::unlink(p.c_str()) == 0 ? 1 : 0;
}

BOOL out_MakeTempName(char16_t* buffer, const char16_t* prefix) {
  if (buffer == nullptr) return 0;
  // Cleared first, so that each later failure leaves an empty name.
  buffer[0] = 0;
  const std::string dir = tmp_PrivateDirectory();
  if (dir.empty()) return 0;
  std::string pre = "QZP";
  if (prefix != nullptr && *prefix != 0) {
    std::string p8;
    // A prefix with a separator is refused, because it could lead out of the private directory.
    if (!CP_Utf16ToUtf8(prefix, &p8) || p8.find_first_of("/\\") != std::string::npos) return 0;
    // Three bytes are kept: "SPOOL" with the number 0x1A2B gives "SPO1A2B.tmp".
    pre = p8.substr(0, 3);
  }
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 65536; ++attempt) {
    // The atomic counter gives concurrent callers in one process different numbers, and the
    // process id spreads the starting points. The mask keeps 16 bits, matching the 65536 attempts.
    const unsigned n = (static_cast<unsigned>(::getpid()) + __atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED)) & 0xFFFF;
    char name[32];
    std::snprintf(name, sizeof name, "%s%X.tmp", pre.c_str(), n);
    const std::string path = dir + "/" + name;
    // O_EXCL makes creating the file the test for a free name, with no gap between checking and
    // taking it. EEXIST moves on to the next number.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return 0;
    }
    ::close(fd);
    std::u16string wide;
    // 259 characters and the terminator fill the 260 places of the buffer; a longer name is
    // refused and its file removed.
    if (!CP_Utf8ToUtf16(path, &wide) || wide.size() >= 260) {
      ::unlink(path.c_str());
      return 0;
    }
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    return 1;
  }
  return 0;
}

HANDLE out_UsePrinterHandle(HANDLE printer) { return printer; }
// Closes nothing: the handle stays with whoever opened it, and pst_DetachOutput counts on that.
BOOL out_ReleaseHandle(HANDLE printer) { return printer != 0 ? 1 : 0; }

// Opens a second handle on the same printer, found by name, and starts a document and a page on
// it. The caller's handle stays open, and the returned one must go to out_ClosePrinterJob.
HANDLE out_OpenPrinterJob(HANDLE printer, const char16_t* documentName) {
  if (printer == 0) return 0;
  DWORD needed = 0;
  // This call passes no buffer and only asks for the size; a size still 0 means the printer
  // couldn't be queried.
  GetPrinterW(printer, 1, nullptr, 0, &needed);
  if (needed == 0) return 0;
  auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, needed));
  if (block == nullptr) return 0;
  HANDLE job = 0;
  if (GetPrinterW(printer, 1, block, needed, &needed)) {
    const auto* info = reinterpret_cast<const PRINTER_INFO_1W*>(block);
    if (info->pName != nullptr && OpenPrinterW(info->pName, &job, nullptr)) {
      std::u16string name = documentName != nullptr ? documentName : u"";
      if (name.size() > 256) name.resize(256);
      // DOC_INFO_1W takes non-const pointers, so the data type sits in a writable array.
      char16_t raw[] = u"RAW";
      DOC_INFO_1W doc{name.data(), nullptr, raw};
      StartDocPrinterW(job, 1, reinterpret_cast<BYTE*>(&doc));
      StartPagePrinter(job);
    } else {
      job = 0;
    }
  }
  // pName points into the block, so the block is freed only after OpenPrinterW has used the name.
  GlobalFree(block);
  return job;
}

BOOL out_ClosePrinterJob(HANDLE printer) {
  if (printer == 0) return 0;
  // The results are kept apart rather than chained, so the handle is closed even when ending the
  // page or document fails.
  const BOOL a = EndPagePrinter(printer);
  const BOOL b = EndDocPrinter(printer);
  const BOOL c = ClosePrinter(printer);
  return a && b && c ? 1 : 0;
}

BOOL out_WritePrinter(HANDLE printer, const void* data, uint32_t size, uint32_t* written) {
  if (written != nullptr) *written = 0;
  if (data == nullptr && size != 0) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t total = 0;
  // Splits large data: 2500000 bytes go as 1000000, 1000000 and 500000. The comparison is strict,
  // so an exact multiple leaves a full last piece for the call below, and size 0 still makes one
  // empty call.
  while (size - total > kOutPrinterPiece) {
    uint32_t done = 0;
    if (!WritePrinter(printer, p + total, kOutPrinterPiece, &done) || done != kOutPrinterPiece) return 0;
    total += done;
  }
  uint32_t done = 0;
  if (!WritePrinter(printer, p + total, size - total, &done) || done != size - total) return 0;
  // Set only when everything went out; after a failure the caller sees 0, even if some pieces were
  // accepted.
  if (written != nullptr) *written = total + done;
  return 1;
}

// ---- the command context ---------------------------------------------------

CMDCTX* cmd_AllocContext(const RSM_Module* resources) {
  auto* ctx = static_cast<CMDCTX*>(GlobalAlloc(GPTR, sizeof(CMDCTX)));
  if (ctx == nullptr) return nullptr;
  // GPTR zeroes the block, which suits the mode, fill and output, but 0 is a valid descriptor, so
  // the file needs its own invalid value.
  ctx->file = kOutInvalidFile;
  ctx->resources = resources;
  if (pst_ResetStore(ctx) != 0) {
    GlobalFree(ctx);
    return nullptr;
  }
  return ctx;
}

// An existing command pointer is overwritten, so cmd_DestroyContext has to come before a second
// creation.
int cmd_CreateContext(GFXPDEV* pdev) {
  if (pdev == nullptr) return -1;
  pdev->doc.storedPage = 0;
  CMDCTX* ctx = cmd_AllocContext(sys_GetResourceModule());
  if (ctx == nullptr) return -1;
  pdev->command = ctx;
  return 0;
}

int cmd_FreeContext(CMDCTX* ctx) {
  if (ctx == nullptr) return -1;
  // Detaching comes first because it flushes the buffer, which in mode 2 writes to the store freed
  // further down.
  pst_DetachOutput(ctx, 0);
  rlb_Unload(ctx);
  const int r = pst_FreeStore(ctx);
  GlobalFree(ctx);
  return r;
}

int cmd_DestroyContext(GFXPDEV* pdev) {
  if (pdev == nullptr) return 0;
  pdev->doc.storedPage = 0;
  // A null command is harmless here, and clearing the pointer afterwards allows a repeated call.
  cmd_FreeContext(pdev->command);
  pdev->command = nullptr;
  return 0;
}

// ---- the output buffer -------------------------------------------------------

int pst_AskRetry(CMDCTX* ctx) {
  const std::u16string caption = OutString(ctx->resources, kOutCaptionString, u"Error", 16);
  const std::u16string text =
      OutString(ctx->resources, ctx->fileMessageId, u"The print file could not be written.", 256);
  return sys_MessageBox(0, text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONINFORMATION | kOutSetForeground);
}

namespace {

// The bytes to the places of the mode.  A file write that stops short
// asks the user and, on OK, goes on with the bytes not yet written, so
// nothing reaches the file twice.
int OutSend(CMDCTX* ctx, const uint8_t* bytes, uint32_t n) {
  // Mode 1 sends to the printer, 2 to the page store, 3 and 5 to the file, and 4 to the printer
  // and then the file. In mode 4 a printer failure returns before the file is touched.
  const uint16_t mode = ctx->mode;
  if (mode == 2) return tmp_Write(&ctx->store, bytes, n) == n ? 0 : -1;
  if (mode == 1 || mode == 4) {
    uint32_t written = 0;
    if (!out_WritePrinter(ctx->output, bytes, n, &written) || written != n) return -1;
  }
  if (mode == 3 || mode == 4 || mode == 5) {
    uint32_t done = 0;
    for (;;) {
      uint32_t w = 0;
      const BOOL ok = out_WriteFile(ctx->file, bytes + done, n - done, &w);
      // If 30 of 100 bytes were written, done becomes 30 and a retry sends the other 70. The
      // printer part is outside this loop and isn't repeated.
      done += w;
      if (ok) break;
      if (pst_AskRetry(ctx) != IDOK) return -1;
    }
  }
  return 0;
}

}  // namespace

int pst_FlushOutput(CMDCTX* ctx) {
  if (ctx == nullptr || ctx->mode == 0) return -1;
  if (ctx->bufferFill == 0) return 0;
  const int r = OutSend(ctx, ctx->buffer, ctx->bufferFill);
  // Emptied even when sending failed, so a later flush doesn't send the same bytes again.
  ctx->bufferFill = 0;
  return r;
}

int64_t pst_Write(CMDCTX* ctx, uint32_t count, const void* bytes) {
  if (ctx == nullptr || ctx->mode == 0 || bytes == nullptr) return -1;
  if (count == 0) return 0;
  // The sum is made in 64 bits so that a huge count can't wrap around and appear to fit. Data that
  // fills the buffer exactly is still only stored.
  if (uint64_t{ctx->bufferFill} + count <= kCmdBufferSize) {
    std::memcpy(ctx->buffer + ctx->bufferFill, bytes, count);
    ctx->bufferFill += count;
    return count;
  }
  // The buffered bytes go first to keep the order; the new block then goes out directly without
  // entering the buffer, whatever its size.
  if (pst_FlushOutput(ctx) != 0) return -1;
  return OutSend(ctx, static_cast<const uint8_t*>(bytes), count) == 0 ? static_cast<int64_t>(count) : -1;
}

int pst_SetMode(CMDCTX* ctx, uint16_t mode) {
  if (ctx == nullptr || ctx->mode > 5 || mode > 5) return -1;
  // Flushed under the old mode, so bytes go to the place that was set when they were written.
  if (ctx->mode != 0) pst_FlushOutput(ctx);
  ctx->mode = mode;
  return 0;
}

int pst_OpenFile(CMDCTX* ctx, const char16_t* path, int64_t* end, int create) {
  if (ctx == nullptr) return -1;
  ctx->file = out_CreateFile(path, create ? 1u : 0u);
  if (ctx->file == kOutInvalidFile) return -1;
  // Moving to the end makes writes append when the file was opened without create, and gives the
  // caller the length so far.
  const int64_t e = out_SeekEnd(ctx->file, 0);
  if (end != nullptr) *end = e;
  pst_SetMode(ctx, 3);
  return e < 0 ? -1 : 0;
}

int pst_CloseFile(CMDCTX* ctx, int64_t* end) {
  if (ctx == nullptr) return -1;
  // Flushed before the end is measured, so that the reported length includes the buffered bytes.
  if (ctx->mode != 0) pst_FlushOutput(ctx);
  const int64_t e = out_SeekEnd(ctx->file, 0);
  if (end != nullptr) *end = e;
  ctx->mode = 1;
  const BOOL closed = out_CloseFile(ctx->file);
  ctx->file = kOutInvalidFile;
  return closed ? 0 : -1;
}

// Adds a file to a running printer output, so mode 1 is required. pst_OpenFile's mode change first
// flushes earlier bytes to the printer alone; the copy begins with what is written afterwards.
int pst_OpenCopyFile(CMDCTX* ctx, const char16_t* path) {
  if (ctx == nullptr || ctx->mode != 1) return -1;
  if (pst_OpenFile(ctx, path, nullptr, 1) != 0) {
    // pst_OpenFile can fail after it has switched to mode 3; going back to 1 keeps the document
    // going to the printer.
    ctx->mode = 1;
    return -1;
  }
  return pst_SetMode(ctx, 4);
}

int pst_EndCopyFile(CMDCTX* ctx) {
  if (ctx == nullptr) return -1;
  // Leaving mode 4 flushes the last bytes to both printer and file, which is why this comes before
  // the file is closed.
  pst_SetMode(ctx, 1);
  return pst_CloseFile(ctx, nullptr);
}

int pst_DetachOutput(CMDCTX* ctx, int) {
  if (ctx == nullptr) return -1;
  // Both ways of closing the file leave mode 1 and an empty buffer, so the flush below matters for
  // the other modes. No job is ended here; that is the work of doc_CloseOutput.
  if (ctx->mode == 3) pst_CloseFile(ctx, nullptr);
  else if (ctx->mode == 4) pst_EndCopyFile(ctx);
  if (ctx->mode != 0) pst_FlushOutput(ctx);
  out_ReleaseHandle(ctx->output);
  ctx->output = 0;
  ctx->mode = 0;
  return 0;
}

int doc_OpenOutput(CMDCTX* ctx, HANDLE printer, const char16_t* documentName) {
  if (ctx == nullptr) return -1;
  const HANDLE job = out_OpenPrinterJob(printer, documentName);
  if (job == 0) {
    // Mode 0 makes later pst_Write calls fail instead of collecting bytes for an output that
    // doesn't exist.
    ctx->mode = 0;
    return -1;
  }
  ctx->output = job;
  // Bytes left over from an earlier output are dropped, so they can't get into the new job.
  ctx->bufferFill = 0;
  ctx->mode = 1;
  return 0;
}

int doc_CloseOutput(CMDCTX* ctx, int) {
  if (ctx == nullptr) return -1;
  // The flush needs the job still open, so it comes before out_ClosePrinterJob.
  if (ctx->mode != 0) pst_FlushOutput(ctx);
  const BOOL ok = out_ClosePrinterJob(ctx->output);
  ctx->output = 0;
  ctx->mode = 0;
  return ok ? 0 : -1;
}
