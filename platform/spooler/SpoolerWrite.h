// Shared by the handle table, the attached jobs and the print jobs: one
// write loop, the holder that gathers small writes, and the attached job's
// side of WritePrinter (so neither side calls back into the other).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

// Every byte to fd, looping over short writes and interruptions; 1, or 0
// with ERROR_WRITE_FAULT (ERROR_INVALID_PARAMETER for a null buffer).
int spl_WriteAll(int fd, const void* buffer, uint32_t n, uint32_t* written);

// One job's output: its descriptor and the bytes WritePrinter has taken but
// not yet written.  The page records reach WritePrinter a tag or a value at
// a time, so small writes are gathered here and go out in one system call:
// before any write that does not fit, and at the latest when the page or
// the document ends, the job is aborted or its output is detached.  Only a
// file's bytes are held: a pipe, socket or device may have a reader that
// waits for each write, and its refusals are the writer's to see at once.
struct SplOutput {
  static constexpr uint32_t kHeld = 16384;
  std::mutex lock;
  int fd = -1;
  bool holds = false;
  uint32_t count = 0;
  uint8_t held[kHeld];
};
using SplOutputRef = std::shared_ptr<SplOutput>;

// The output of a job writing to fd.
SplOutputRef spl_NewOutput(int fd);

// WritePrinter's side: the bytes are held when they fit, else the held ones
// and then these are written.  1 with *written = n, or 0 with
// ERROR_WRITE_FAULT when the descriptor refused bytes (this call's or held
// ones; *written counts this call's bytes that went out).
int spl_OutputWrite(SplOutput& out, const void* buffer, uint32_t n, uint32_t* written);
// Writes the held bytes out; 1, or 0 with ERROR_WRITE_FAULT when the
// descriptor refused them (those not written are dropped: the failure is
// this call's to report).
int spl_OutputFlush(SplOutput& out);

// The output of the document open on printer, or null.
SplOutputRef spl_DocOutput(uint32_t printer);
// The output of the job attached to printer, or null.
SplOutputRef spl_AttachedOutput(uint32_t printer);
// Writes out what the attached job of printer holds; 1 when there is none.
int spl_FlushAttached(uint32_t printer);
