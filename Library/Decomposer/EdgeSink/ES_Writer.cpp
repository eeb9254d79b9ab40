// Job-stream writers of the older chain and ES_WriteOut.
#include "Library/Decomposer/EdgeSink/ES_Writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform/lasterror/LastError.h"
#include "platform/spooler/Spooler.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Buffers job bytes in a memory window and passes them to the output callback, to a temporary file
// or to a given descriptor, depending on the writer type. One set of op functions serves the six
// types and switches on the type field. Open chooses the window, Write fills it, and flush empties
// it and advances the counter only after success. Close of a deferred or temp writer replays the
// file through the callback. A temp writer also keeps its last committed file, which an inner
// reader reads back, and a multi writer forwards to inner deferred writers.
struct WriterImpl {
  ES_Writer pub;
  uint8_t* limit;          // end of the window's memory (read mode: end <= limit)
  std::FILE* temp;         // types 1 and 2: the current temporary file
  std::FILE* previous;     // type 2: the last committed file
  int32_t allInBuffer;     // type 1: nothing has reached the file yet
  ES_Writer* reader;       // type 2: inner reader over the previous file
  int32_t count;           // type 5: inner writers
  ES_Writer** inner;
};

// The cast holds only while pub is the first member of WriterImpl, because callers are handed the
// address of pub.
WriterImpl* impl(ES_Writer* w) { return reinterpret_cast<WriterImpl*>(w); }

// --- window -------------------------------------------------------------

void restartWindow(ES_Writer* w) {
  // Whatever the window still holds is forgotten here, so callers that need those bytes flush
  // first. The caller's area wins only when strictly larger than the own buffer: with both at 4096
  // bytes the own buffer is used.
  WriterImpl* x = impl(w);
  uint8_t* base = w->ownBuffer;
  size_t size = w->ownSize;
  if (w->area != nullptr && w->areaSize > w->ownSize) {
    base = w->area;
    size = w->areaSize;
  }
  w->start = base;
  x->limit = base + size;
  if (w->mode == ES_WRITER_WRITE) {
    w->current = base;
    w->end = x->limit;
  } else {
    // A read window starts empty, with end at the start, and refill moves end up as bytes arrive.
    // In write mode end is the memory limit instead.
    w->end = base;
    w->current = base;
  }
}

void setWindow(ES_Writer* w, void* area, size_t areaSize, int32_t mode) {
  w->area = static_cast<uint8_t*>(area);
  // A null area counts as size 0 whatever size was passed, so restartWindow falls back to the own
  // buffer.
  w->areaSize = area != nullptr ? areaSize : 0;
  w->mode = mode;
  restartWindow(w);
}

// Drops the reference to the caller's area, so that later calls no longer touch memory that was
// lent at Open.
void ownWindow(ES_Writer* w) {
  w->area = nullptr;
  w->areaSize = 0;
  restartWindow(w);
}

// Measures the whole window memory in both modes, since limit does not move with the data as end
// does in read mode.
size_t capacity(ES_Writer* w) { return static_cast<size_t>(impl(w)->limit - w->start); }
size_t buffered(ES_Writer* w) { return static_cast<size_t>(w->current - w->start); }
// Same arithmetic as unread, but the meaning follows the mode: end is the memory limit when
// writing and the end of the fetched data when reading.
size_t freeSpace(ES_Writer* w) { return static_cast<size_t>(w->end - w->current); }
size_t unread(ES_Writer* w) { return static_cast<size_t>(w->end - w->current); }

// --- descriptor i/o -----------------------------------------------------

// Writes all n bytes to fd; on a short write the descriptor is moved back to
// where it was, so that a failed write leaves neither the file position nor
// the writer's counter advanced.
bool writeAll(int fd, const void* data, size_t n) {
  if (fd < 0) return false;
  // On a descriptor that cannot seek, such as a pipe, this is -1 and the undo below is skipped.
  off_t before = ::lseek(fd, 0, SEEK_CUR);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::write(fd, p + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    // A result of 0 is treated as a failure too, otherwise the loop could spin without progress.
    if (r <= 0) {
      if (before >= 0) {
        ::lseek(fd, before, SEEK_SET);
        // Cutting the file at the old position removes the part already written, so a later
        // attempt does not leave half a block behind.
        if (::ftruncate(fd, before) != 0) {
          // Not a regular file: nothing more can be undone.
        }
      }
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

// Reads up to n bytes (fewer only at end of file); -1 on a read error.
int64_t readSome(int fd, void* data, size_t n) {
  // A missing file reads as an empty one rather than as an error. The inner reader depends on this
  // after a rollback with nothing committed, when its descriptor is -1.
  if (fd < 0) return 0;
  uint8_t* p = static_cast<uint8_t*>(data);
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::read(fd, p + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

// Yields -1 for a null file, the value that writeAll, readSome and endOffset take to mean no file.
int fdOf(ES_Sys* sys, std::FILE* f) { return f != nullptr ? ES_Sys_FileNo(sys, f) : -1; }

bool sendAll(ES_Writer* w, const void* data, size_t n) {
  // An empty send succeeds without calling the callback, so closing or flushing an unused writer
  // produces no output call.
  if (n == 0) return true;
  return ES_WriteOut(w->callback, w->outputHandle, data, static_cast<uint32_t>(n)) == n;
}

// --- reader -------------------------------------------------------------

// Moves the unread bytes to the window start and reads behind them; the
// bytes now in the window, -1 on a read error.
int64_t refill(ES_Writer* w) {
  size_t keep = unread(w);
  // Source and destination can overlap, for example 300 unread bytes moved down by 100, hence
  // memmove.
  if (keep > 0 && w->current != w->start) std::memmove(w->start, w->current, keep);
  w->current = w->start;
  w->end = w->start + keep;
  int64_t r = readSome(w->fd, w->end, capacity(w) - keep);
  if (r < 0) return -1;
  w->end += r;
  // The counter follows the descriptor, not the consumer: it includes bytes that are fetched but
  // still unread. ES_QUERY_OFFSET subtracts those again.
  w->counter += r;
  return static_cast<int64_t>(w->end - w->start);
}

// Serves a read from the window first and gets the remainder either through the window or straight
// from the file. With 30 bytes unread, a request for 100 leaves 70: a 4096-byte window is refilled
// and 70 copied from it, while a 64-byte window is bypassed. A file that ends too early gives 0,
// although the bytes found before may already be in the caller's buffer.
int32_t readerRead(ES_Writer* w, void* buffer, int32_t n) {
  if (n < 0) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  size_t want = static_cast<size_t>(n);
  size_t have = unread(w);
  if (have >= want) {
    std::memcpy(out, w->current, want);
    w->current += want;
    return n;
  }
  std::memcpy(out, w->current, have);
  w->current += have;
  size_t rest = want - have;
  if (rest < capacity(w)) {
    if (refill(w) < 0 || unread(w) < rest) return 0;
    std::memcpy(out + have, w->current, rest);
    w->current += rest;
    return n;
  }
  // The window is empty at this point, so reading past it keeps the bytes in file order.
  int64_t r = readSome(w->fd, out + have, rest);
  if (r < 0) return 0;
  w->counter += r;
  return static_cast<size_t>(r) == rest ? n : 0;
}

// --- flushing and sending ---------------------------------------------

int32_t flushToFile(ES_Writer* w) {
  size_t n = buffered(w);
  if (n > 0) {
    // On failure the window stays as it was, so the same bytes can be flushed again.
    if (!writeAll(w->fd, w->start, n)) return -1;
    w->counter += static_cast<int64_t>(n);
  }
  w->current = w->start;
  return 0;
}

// Empties the window to the destination of the type. A multi writer stops at the first inner
// writer that fails, and a reader has nothing to flush and gets -1.
int32_t flush(ES_Writer* w) {
  WriterImpl* x = impl(w);
  switch (w->type) {
    case ES_WRITER_SPOOL: {
      size_t n = buffered(w);
      if (!sendAll(w, w->start, n)) return -1;
      w->counter += static_cast<int64_t>(n);
      w->current = w->start;
      return 0;
    }
    case ES_WRITER_DEFERRED:
      if (flushToFile(w) != 0) return -1;
      // From here on the file holds the front part of the data, so sendFile may no longer send
      // from memory alone.
      x->allInBuffer = 0;
      return 0;
    case ES_WRITER_TEMP:
    case ES_WRITER_FILE:
      return flushToFile(w);
    case ES_WRITER_MULTI:
      for (int32_t i = 0; i < x->count; ++i) {
        int32_t r = x->inner[i]->ops.Flush(x->inner[i]);
        if (r != 0) return r;
      }
      return 0;
    default:
      return -1;
  }
}

// Besides reporting the size, this leaves the descriptor at the end of the file, so following
// writes append. No file or a failed seek gives 0.
int64_t endOffset(int fd) {
  off_t r = fd >= 0 ? ::lseek(fd, 0, SEEK_END) : -1;
  return r < 0 ? 0 : static_cast<int64_t>(r);
}

// Sends the whole of the temporary file (types 1 and 2) through the callback.
int32_t sendFile(ES_Writer* w) {
  WriterImpl* x = impl(w);
  // Short jobs take this path: if the window never overflowed and was not flushed, the bytes go
  // from memory to the callback and the file is not read.
  if (w->type == ES_WRITER_DEFERRED && x->allInBuffer) {
    if (!sendAll(w, w->start, buffered(w))) return -1;
    w->current = w->start;
    return 0;
  }
  // After a commit the writer has no current file. Closing it then succeeds only if nothing was
  // written since.
  if (x->temp == nullptr) return buffered(w) == 0 ? 0 : -1;
  // Bytes still in the window belong to the end of the file.
  if (flushToFile(w) != 0) return -1;
  // The mode must change before the rewind, because ES_WriterRewind restarts the window by mode
  // and refill needs an empty read window.
  w->mode = ES_WRITER_READ;
  if (ES_WriterRewind(w) != 0) return -1;
  for (;;) {
    int64_t got = refill(w);
    if (got < 0) return -1;
    if (got == 0) break;
    if (!sendAll(w, w->current, static_cast<size_t>(got))) return -1;
    // Marks the block as consumed. Otherwise refill would keep it as unread and the same bytes
    // would be sent again.
    w->current = w->end;
  }
  return 0;
}

void closeTemp(ES_Sys* sys, std::FILE*& f) {
  if (f != nullptr) ES_Sys_CloseFile(sys, f);
  f = nullptr;
}

// --- operations ---------------------------------------------------------

int32_t opOpen(ES_Writer* w, void* area, size_t areaSize, int32_t mode, uint32_t handle) {
  // The mode argument only travels on to the inner writers; each other type fixes its own mode.
  // For the file writer and the reader the handle is a descriptor, which is used from its current
  // position without a seek.
  WriterImpl* x = impl(w);
  (void)mode;
  w->counter = 0;
  switch (w->type) {
    case ES_WRITER_SPOOL:
      setWindow(w, area, areaSize, ES_WRITER_WRITE);
      w->outputHandle = handle;
      return 0;
    case ES_WRITER_DEFERRED:
    case ES_WRITER_TEMP:
      setWindow(w, area, areaSize, ES_WRITER_WRITE);
      w->outputHandle = handle;
      // A file left from an earlier page is closed first, so a repeated Open discards its data and
      // does not leak the file. The committed file of a temp writer is left alone.
      closeTemp(w->services, x->temp);
      x->temp = ES_Sys_CreateTempFile(w->services);
      w->fd = fdOf(w->services, x->temp);
      x->allInBuffer = 1;
      return x->temp != nullptr ? 0 : -1;
    case ES_WRITER_FILE:
      setWindow(w, area, areaSize, ES_WRITER_WRITE);
      w->fd = static_cast<int32_t>(handle);
      return 0;
    case ES_WRITER_READER:
      setWindow(w, area, areaSize, ES_WRITER_READ);
      w->fd = static_cast<int32_t>(handle);
      return 0;
    case ES_WRITER_MULTI: {
      w->outputHandle = handle;
      // The caller's area is cut into equal parts, one per inner writer. An area of 1000 bytes for
      // 3 writers gives 333 each, at offsets 0, 333 and 666, and the last byte stays unused.
      size_t part = x->count > 0 ? areaSize / static_cast<size_t>(x->count) : 0;
      uint8_t* p = static_cast<uint8_t*>(area);
      for (int32_t i = 0; i < x->count; ++i) {
        void* a = p != nullptr ? p + part * static_cast<size_t>(i) : nullptr;
        int32_t r = x->inner[i]->ops.Open(x->inner[i], a, part, mode, handle);
        if (r != 0) return r;
      }
      return 0;
    }
    default:
      return -1;
  }
}

// Brings the writer to a state where its window is empty and its bytes are in the file, except for
// spool writers and for deferred writers that still hold everything in memory. Those two are left
// unchanged, so their buffered bytes stay in the window.
int32_t opReset(ES_Writer* w) {
  WriterImpl* x = impl(w);
  switch (w->type) {
    case ES_WRITER_SPOOL:
      return 0;
    case ES_WRITER_DEFERRED:
      if (x->allInBuffer) return 0;
      [[fallthrough]];
    case ES_WRITER_TEMP: {
      int32_t r = flush(w);
      if (r != 0) return r;
      restartWindow(w);
      // Takes the counter from the real file length, which also puts the descriptor at the end for
      // the next write.
      w->counter = endOffset(w->fd);
      return 0;
    }
    case ES_WRITER_FILE: {
      // The flush has to come before ownWindow, since that call abandons the window contents along
      // with the caller's area.
      int32_t r = flush(w);
      if (r != 0) return r;
      ownWindow(w);
      return 0;
    }
    case ES_WRITER_READER:
      ownWindow(w);
      return 0;
    case ES_WRITER_MULTI:
      for (int32_t i = 0; i < x->count; ++i) {
        int32_t r = x->inner[i]->ops.Reset(x->inner[i]);
        if (r != 0) return r;
      }
      return 0;
    default:
      return -1;
  }
}

int32_t opClose(ES_Writer* w) {
  WriterImpl* x = impl(w);
  switch (w->type) {
    case ES_WRITER_SPOOL: {
      int32_t r = flush(w);
      // The window is restarted even when the flush failed, so unsent bytes are not carried into
      // the next page.
      restartWindow(w);
      return r;
    }
    case ES_WRITER_DEFERRED:
    case ES_WRITER_TEMP: {
      int32_t r = sendFile(w);
      // After a failed send the function leaves early and the temporary file stays open; a later
      // Open, Destroy or, for temp writers, rollback closes it.
      if (r != 0) return r;
      w->mode = ES_WRITER_WRITE;
      ownWindow(w);
      w->counter = 0;
      closeTemp(w->services, x->temp);
      w->fd = -1;
      // The committed file goes too, so the reader returned by ES_TempWriterCommit must not be
      // read after Close until a new commit or rollback has reopened it.
      if (w->type == ES_WRITER_TEMP) closeTemp(w->services, x->previous);
      x->allInBuffer = 1;
      return 0;
    }
    case ES_WRITER_FILE:
    case ES_WRITER_READER:
      return 0;
    case ES_WRITER_MULTI: {
      int32_t first = 0;
      // Each inner writer is closed even after one has failed, and the first error is the one
      // reported.
      for (int32_t i = 0; i < x->count; ++i) {
        int32_t r = x->inner[i]->ops.Close(x->inner[i]);
        if (r != 0 && first == 0) first = r;
      }
      return first;
    }
    default:
      return -1;
  }
}

int32_t opRead(ES_Writer* w, void* buffer, int32_t n) {
  if (w->type != ES_WRITER_READER) return -1;
  return readerRead(w, buffer, n);
}

// Copies into the window when the bytes fit, else flushes and hands the buffer on directly without
// staging it. With 10 bytes free, a write of 30 first sends the window and then the 30 bytes,
// which keeps their order. A write of exactly 10 is only copied and leaves the window full.
int32_t opWrite(ES_Writer* w, const void* buffer, int32_t n) {
  WriterImpl* x = impl(w);
  if (n < 0) return 0;
  if (w->type == ES_WRITER_READER) return -1;
  if (w->type == ES_WRITER_MULTI) {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    for (int32_t i = 0; i < x->count; ++i) {
      // The buffer holds one block of n bytes per inner writer, back to back. With n = 100, writer
      // 2 takes bytes 200 to 299, so the caller must supply n times count bytes, and the result is
      // still n.
      int32_t r = x->inner[i]->ops.Write(x->inner[i], p + static_cast<size_t>(n) * i, n);
      if (r != n) return r;
    }
    return n;
  }
  size_t want = static_cast<size_t>(n);
  if (w->mode == ES_WRITER_WRITE && freeSpace(w) >= want) {
    if (want > 0) std::memcpy(w->current, buffer, want);
    w->current += want;
    return n;
  }
  if (w->mode != ES_WRITER_WRITE || flush(w) != 0) return 0;
  if (w->type == ES_WRITER_SPOOL) {
    if (!sendAll(w, buffer, want)) return 0;
  } else {
    if (!writeAll(w->fd, buffer, want)) return 0;
    if (w->type == ES_WRITER_DEFERRED) x->allInBuffer = 0;
  }
  w->counter += static_cast<int64_t>(want);
  return n;
}

// Goes through the output callback at once, so these bytes overtake any that still wait in the
// window or in a temporary file.
int32_t opWriteDirect(ES_Writer* w, const void* buffer, int32_t n) {
  if (n < 0 || w->type == ES_WRITER_READER) return -1;
  uint32_t handle = w->type == ES_WRITER_FILE ? static_cast<uint32_t>(w->fd) : w->outputHandle;
  if (n > 0 && ES_WriteOut(w->callback, handle, buffer, static_cast<uint32_t>(n)) != static_cast<uint32_t>(n))
    return 0;
  // The counter of deferred and temp writers describes their file, which these bytes never enter,
  // so it is left unchanged for them.
  if (w->type == ES_WRITER_SPOOL || w->type == ES_WRITER_FILE) w->counter += n;
  return n;
}

int32_t opFlush(ES_Writer* w) { return flush(w); }

// A multi writer answers with the sum over its inner writers, or with the first negative result.
int64_t opQuery(ES_Writer* w, int32_t what) {
  WriterImpl* x = impl(w);
  if (w->type == ES_WRITER_MULTI) {
    int64_t sum = 0;
    for (int32_t i = 0; i < x->count; ++i) {
      int64_t r = x->inner[i]->ops.Query(x->inner[i], what);
      if (r < 0) return r;
      sum += r;
    }
    return sum;
  }
  const bool writing = w->mode == ES_WRITER_WRITE;
  switch (what) {
    case ES_QUERY_COUNTER:
      return w->counter;
    case ES_QUERY_BUFFERED:
      return static_cast<int64_t>(writing ? buffered(w) : unread(w));
    // The counter runs behind the logical position when writing and ahead of it when reading. With
    // 4096 bytes fetched and 1000 of them unread, the reader's offset is 3096.
    case ES_QUERY_OFFSET:
      return writing ? w->counter + static_cast<int64_t>(buffered(w))
                     : w->counter - static_cast<int64_t>(unread(w));
    default:
      return -1;
  }
}

// The result can be below n, at the end of a file or when the window itself is smaller, so callers
// compare it. A multi writer splits n evenly, rounding down, and turns any shortfall of an inner
// writer into -1.
int32_t opFill(ES_Writer* w, int32_t n) {
  WriterImpl* x = impl(w);
  if (n < 0) return -1;
  if (w->type == ES_WRITER_MULTI) {
    int32_t share = x->count > 0 ? n / x->count : 0;
    for (int32_t i = 0; i < x->count; ++i)
      if (x->inner[i]->ops.Fill(x->inner[i], share) < share) return -1;
    return n;
  }
  if (w->mode == ES_WRITER_READ) {
    if (unread(w) < static_cast<size_t>(n) && refill(w) < 0) return -1;
  } else if (freeSpace(w) < static_cast<size_t>(n)) {
    if (flush(w) != 0) return -1;
  }
  return static_cast<int32_t>(w->end - w->current);
}

// Also takes down half-built writers from the create functions, which works because makeWriter
// zeroes the block and unset pointers are skipped. Nothing is flushed or sent, so Close has to
// come first. Descriptors passed to a file writer or reader stay open and belong to the caller.
int32_t opDestroy(ES_Writer* w) {
  if (w == nullptr) return 0;
  WriterImpl* x = impl(w);
  ES_Sys* sys = w->services;
  closeTemp(sys, x->temp);
  closeTemp(sys, x->previous);
  if (x->reader != nullptr) x->reader->ops.Destroy(x->reader);
  if (x->inner != nullptr) {
    for (int32_t i = 0; i < x->count; ++i)
      if (x->inner[i] != nullptr) x->inner[i]->ops.Destroy(x->inner[i]);
    ES_Sys_Free(sys, x->inner);
  }
  ES_Sys_Free(sys, w->ownBuffer);
  ES_Sys_Free(sys, x);
  return 0;
}

int32_t unsupportedRead(ES_Writer*, void*, int32_t) { return -1; }

WriterImpl* makeWriter(int32_t type, size_t size, ES_OutputCallback callback, ES_Sys* services) {
  auto* x = static_cast<WriterImpl*>(ES_Sys_Alloc(services, sizeof(WriterImpl)));
  if (x == nullptr) return nullptr;
  std::memset(x, 0, sizeof *x);
  ES_Writer* w = &x->pub;
  w->type = type;
  w->services = services;
  w->callback = callback;
  w->fd = -1;
  // The mode must be set before restartWindow below, which lays out the window by it.
  w->mode = type == ES_WRITER_READER ? ES_WRITER_READ : ES_WRITER_WRITE;
  // A multi writer buffers nothing itself; the inner writers own the memory.
  if (size > 0 && type != ES_WRITER_MULTI) {
    w->ownBuffer = static_cast<uint8_t*>(ES_Sys_Alloc(services, size));
    if (w->ownBuffer == nullptr) {
      ES_Sys_Free(services, x);
      return nullptr;
    }
    w->ownSize = size;
  }
  ES_WriterInitOps(w, type);
  restartWindow(w);
  return x;
}

}  // namespace

// The slots are the same for the known types except Read, because the functions look at w->type
// when called. The type argument is not stored, so it should match the writer's own type.
int32_t ES_WriterInitOps(ES_Writer* w, int32_t type) {
  if (type < ES_WRITER_SPOOL || type > ES_WRITER_MULTI) return -1;
  w->ops.Open = opOpen;
  w->ops.Reset = opReset;
  w->ops.Close = opClose;
  w->ops.Read = type == ES_WRITER_READER ? opRead : unsupportedRead;
  w->ops.Write = opWrite;
  w->ops.WriteDirect = opWriteDirect;
  w->ops.Flush = opFlush;
  w->ops.Query = opQuery;
  w->ops.Fill = opFill;
  w->ops.Destroy = opDestroy;
  return 0;
}

ES_Writer* ES_SpoolWriterCreate(size_t size, ES_OutputCallback callback, ES_Sys* services) {
  WriterImpl* x = makeWriter(ES_WRITER_SPOOL, size, callback, services);
  return x != nullptr ? &x->pub : nullptr;
}

ES_Writer* ES_DeferredSpoolWriterCreate(size_t size, ES_OutputCallback callback, ES_Sys* services) {
  WriterImpl* x = makeWriter(ES_WRITER_DEFERRED, size, callback, services);
  if (x == nullptr) return nullptr;
  // Set before any Open, so that closing a writer that was never opened takes the in-memory path
  // with nothing to send.
  x->allInBuffer = 1;
  return &x->pub;
}

ES_Writer* ES_TempWriterCreate(size_t size, ES_OutputCallback callback, ES_Sys* services) {
  WriterImpl* x = makeWriter(ES_WRITER_TEMP, size, callback, services);
  if (x == nullptr) return nullptr;
  // The reader is made once and reopened on each commit or rollback. It stays owned by the temp
  // writer, whose Destroy releases it.
  x->reader = ES_FileReaderCreate(size, callback, services);
  if (x->reader == nullptr) {
    opDestroy(&x->pub);
    return nullptr;
  }
  return &x->pub;
}

ES_Writer* ES_FileWriterCreate(size_t size, ES_OutputCallback callback, ES_Sys* services) {
  WriterImpl* x = makeWriter(ES_WRITER_FILE, size, callback, services);
  return x != nullptr ? &x->pub : nullptr;
}

ES_Writer* ES_FileReaderCreate(size_t size, ES_OutputCallback callback, ES_Sys* services) {
  WriterImpl* x = makeWriter(ES_WRITER_READER, size, callback, services);
  return x != nullptr ? &x->pub : nullptr;
}

ES_Writer* ES_MultiSpoolWriterCreate(size_t size, int32_t count, ES_OutputCallback callback,
                                     ES_Sys* services) {
  if (count < 1) return nullptr;
  WriterImpl* x = makeWriter(ES_WRITER_MULTI, 0, callback, services);
  if (x == nullptr) return nullptr;
  x->inner = static_cast<ES_Writer**>(ES_Sys_Alloc(services, sizeof(ES_Writer*) * static_cast<size_t>(count)));
  if (x->inner == nullptr) {
    opDestroy(&x->pub);
    return nullptr;
  }
  // The entries are cleared before count is set, so opDestroy can walk the array safely if a later
  // inner writer cannot be created.
  for (int32_t i = 0; i < count; ++i) x->inner[i] = nullptr;
  x->count = count;
  for (int32_t i = 0; i < count; ++i) {
    x->inner[i] = ES_DeferredSpoolWriterCreate(size, callback, services);
    if (x->inner[i] == nullptr) {
      opDestroy(&x->pub);
      return nullptr;
    }
  }
  return &x->pub;
}

ES_Writer* ES_WriterCreate(int32_t type, size_t size, int32_t count, ES_OutputCallback callback,
                           ES_Sys* services) {
  switch (type) {
    case ES_WRITER_SPOOL:
      return ES_SpoolWriterCreate(size, callback, services);
    case ES_WRITER_DEFERRED:
      return ES_DeferredSpoolWriterCreate(size, callback, services);
    case ES_WRITER_TEMP:
      return ES_TempWriterCreate(size, callback, services);
    case ES_WRITER_FILE:
      return ES_FileWriterCreate(size, callback, services);
    case ES_WRITER_READER:
      return ES_FileReaderCreate(size, callback, services);
    case ES_WRITER_MULTI:
      return ES_MultiSpoolWriterCreate(size, count, callback, services);
    default:
      return nullptr;
  }
}

// The result may be smaller than n when the callback reports success with a lower count, so
// callers compare it with the length they asked for.
uint32_t ES_WriteOut(ES_OutputCallback callback, uint32_t handle, const void* buffer, uint32_t n) {
  uint32_t count = 0;
  if (callback != nullptr && callback(handle, buffer, n, &count)) return count;
  // Spool-writer libraries report a handle they cannot use; the spooler may
  // still know it as a printer, so the bytes are offered there once.
  if (GetLastError() == ERROR_INVALID_HANDLE) {
    // Clears what the failed callback may have stored, so that only the spooler's count is
    // returned.
    count = 0;
    if (WritePrinter(handle, buffer, n, &count)) return count;
  }
  return 0;
}

// Counter and window are reset even if the seek fails, and bytes still in a write window are lost
// unless flushed before, as sendFile does.
int32_t ES_WriterRewind(ES_Writer* w) {
  w->counter = 0;
  restartWindow(w);
  if (w->fd < 0 || ::lseek(w->fd, 0, SEEK_SET) < 0) return -1;
  return 0;
}

// The distance counts from the descriptor position, so bytes fetched but unread are included in
// it. With the counter at 500 and m = 200, the seek must land on 300; any other offset gives -1.
int64_t ES_WriterSeekBack(ES_Writer* w, int64_t m) {
  w->counter -= m;
  restartWindow(w);
  off_t r = w->fd >= 0 ? ::lseek(w->fd, static_cast<off_t>(-m), SEEK_CUR) : -1;
  if (r < 0 || static_cast<int64_t>(r) != w->counter) return -1;
  return static_cast<int64_t>(r);
}

int32_t ES_MultiWriterCount(ES_Writer* w) {
  return w != nullptr && w->type == ES_WRITER_MULTI ? impl(w)->count : 0;
}

// The inner writer remains owned by the multi writer and must not be destroyed by the caller.
ES_Writer* ES_MultiWriterInner(ES_Writer* w, int32_t i) {
  if (w == nullptr || w->type != ES_WRITER_MULTI || i < 0 || i >= impl(w)->count) return nullptr;
  return impl(w)->inner[i];
}

ES_Writer* ES_TempWriterCommit(ES_Writer* w) {
  if (w == nullptr || w->type != ES_WRITER_TEMP) return nullptr;
  WriterImpl* x = impl(w);
  // A commit whose bytes did not all reach the file would hand on a page
  // with a hole, so it fails instead.
  if (x->temp == nullptr || flush(w) != 0) return nullptr;
  restartWindow(w);
  w->counter = endOffset(w->fd);
  // The reader's Open does not seek, so the file has to stand at its first byte before it is
  // handed over.
  ES_Sys_SeekFile(w->services, x->temp, 0, SEEK_SET);
  ::lseek(w->fd, 0, SEEK_SET);
  if (x->previous != nullptr) {
    x->reader->ops.Reset(x->reader);
    closeTemp(w->services, x->previous);
  }
  x->previous = x->temp;
  // Ownership passes from temp to previous, which leaves the writer without a file. It needs an
  // Open or a rollback before data can go beyond its window.
  x->temp = nullptr;
  w->fd = -1;
  x->reader->ops.Open(x->reader, nullptr, 0, ES_WRITER_READ,
                      static_cast<uint32_t>(fdOf(w->services, x->previous)));
  return x->reader;
}

ES_Writer* ES_TempWriterRollback(ES_Writer* w) {
  if (w == nullptr || w->type != ES_WRITER_TEMP) return nullptr;
  WriterImpl* x = impl(w);
  if (x->temp != nullptr) {
    // If the close fails, the function returns before anything else has changed.
    if (ES_Sys_CloseFile(w->services, x->temp) != 0) return nullptr;
    x->temp = nullptr;
    w->fd = -1;
  }
  w->mode = ES_WRITER_WRITE;
  ownWindow(w);
  x->temp = ES_Sys_CreateTempFile(w->services);
  if (x->temp == nullptr) return nullptr;
  w->fd = fdOf(w->services, x->temp);
  w->counter = 0;
  x->reader->ops.Reset(x->reader);
  // With nothing committed yet this is -1. The reader is still returned and then behaves like one
  // on an empty file.
  int prevFd = fdOf(w->services, x->previous);
  if (prevFd >= 0) ::lseek(prevFd, 0, SEEK_SET);
  x->reader->ops.Open(x->reader, nullptr, 0, ES_WRITER_READ, static_cast<uint32_t>(prevFd));
  return x->reader;
}
