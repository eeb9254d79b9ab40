// Job-stream writers of the older chain.
//
// Buffered objects behind one ten-slot table that either send bytes to the
// printer through the job's output callback or keep them in files first (to
// send them at Close, to read them back, or to try a page again).  ES_WriteOut
// is the one routine through which a writer hands bytes to the callback; when
// the callback fails with ERROR_INVALID_HANDLE it tries the spooler's
// WritePrinter once on the same handle.
//
// A failed write leaves the writer's counters where they were: only bytes
// that really left count.
#pragma once

#include <cstddef>
#include <cstdint>

struct ES_Sys;

// The job's output callback: non-zero when all length bytes were taken;
// *written receives the bytes written.
// The same form as the stream objects' write function (ES_StreamWriteFn).
using ES_OutputCallback = int (*)(uint32_t handle, const void* buffer, uint32_t length,
                                  uint32_t* written);

struct ES_Writer;

// Write modes of Open.
constexpr int32_t ES_WRITER_READ = 0;
constexpr int32_t ES_WRITER_WRITE = 1;

// Query keys.
constexpr int32_t ES_QUERY_COUNTER = 1;   // bytes moved to or from the file so far
constexpr int32_t ES_QUERY_BUFFERED = 2;  // bytes in the window
constexpr int32_t ES_QUERY_OFFSET = 3;    // logical file offset

struct ES_WriterOps {
  // Called at each page start.  The window is the caller's area when it is
  // larger than the own buffer, else the own buffer.  handle: the output
  // handle (spool types) or the file descriptor (file writer and reader).
  int32_t (*Open)(ES_Writer* w, void* area, size_t areaSize, int32_t mode, uint32_t handle);
  int32_t (*Reset)(ES_Writer* w);
  // Sends or finishes everything written since Open.
  int32_t (*Close)(ES_Writer* w);
  // n when all n bytes were read, 0 otherwise, -1 for writers.
  int32_t (*Read)(ES_Writer* w, void* buffer, int32_t n);
  // n when all n bytes were taken, 0 on failure, -1 for the reader.
  int32_t (*Write)(ES_Writer* w, const void* buffer, int32_t n);
  // Bypasses the window.
  int32_t (*WriteDirect)(ES_Writer* w, const void* buffer, int32_t n);
  int32_t (*Flush)(ES_Writer* w);
  int64_t (*Query)(ES_Writer* w, int32_t what);
  // Makes room for (write) or fetches (read) n bytes; the bytes now free or
  // unread in the window.
  int32_t (*Fill)(ES_Writer* w, int32_t n);
  int32_t (*Destroy)(ES_Writer* w);
};

// Writer types.
constexpr int32_t ES_WRITER_SPOOL = 0;
constexpr int32_t ES_WRITER_DEFERRED = 1;
constexpr int32_t ES_WRITER_TEMP = 2;
constexpr int32_t ES_WRITER_FILE = 3;
constexpr int32_t ES_WRITER_READER = 4;
constexpr int32_t ES_WRITER_MULTI = 5;

// Common part of every writer.
struct ES_Writer {
  ES_WriterOps ops;
  int32_t type;
  ES_Sys* services;
  ES_OutputCallback callback;
  uint8_t* ownBuffer;
  size_t ownSize;
  uint8_t* area;               // the caller's area given at Open (may be NULL)
  size_t areaSize;
  uint8_t* start;              // window
  uint8_t* current;
  uint8_t* end;
  int32_t mode;                // 1 writing, 0 reading
  int32_t fd;                  // the writer's file (types 2, 3, 4), -1 when none
  int64_t counter;             // bytes written to or read from the file so far
  uint32_t outputHandle;       // types 0, 1, 2, 5
};

// Creates a writer of the given type with an own buffer of size bytes; count
// is the number of inner writers of type 5.  NULL when the type is unknown or
// memory cannot be had.
ES_Writer* ES_WriterCreate(int32_t type, size_t size, int32_t count, ES_OutputCallback callback,
                           ES_Sys* services);
ES_Writer* ES_SpoolWriterCreate(size_t size, ES_OutputCallback callback, ES_Sys* services);
ES_Writer* ES_DeferredSpoolWriterCreate(size_t size, ES_OutputCallback callback, ES_Sys* services);
ES_Writer* ES_TempWriterCreate(size_t size, ES_OutputCallback callback, ES_Sys* services);
// The file writer's WriteDirect goes through the callback with its descriptor
// as the handle, so it keeps the callback too.
ES_Writer* ES_FileWriterCreate(size_t size, ES_OutputCallback callback, ES_Sys* services);
ES_Writer* ES_FileReaderCreate(size_t size, ES_OutputCallback callback, ES_Sys* services);
ES_Writer* ES_MultiSpoolWriterCreate(size_t size, int32_t count, ES_OutputCallback callback,
                                     ES_Sys* services);

// Fills the table again for a type; -1 for an unknown type.
int32_t ES_WriterInitOps(ES_Writer* w, int32_t type);

// Hands n bytes to the callback: the bytes written, 0 on failure.
uint32_t ES_WriteOut(ES_OutputCallback callback, uint32_t handle, const void* buffer, uint32_t n);

// File positioning of a file-backed writer.  Rewind: counter 0, window
// restarted, descriptor at 0.  SeekBack: the counter drops by m, the window is
// emptied and the descriptor moved m bytes back; the new offset, or -1 when it
// does not equal the counter.
int32_t ES_WriterRewind(ES_Writer* w);
int64_t ES_WriterSeekBack(ES_Writer* w, int64_t m);

// Type-5 writers: the number of inner writers and one of them.
int32_t ES_MultiWriterCount(ES_Writer* w);
ES_Writer* ES_MultiWriterInner(ES_Writer* w, int32_t i);

// Type-2 writer.  Commit: what was written since the last commit becomes
// readable through the returned inner reader (positioned at its start), and
// the previous committed data is dropped.  Rollback: what was written since
// the last commit is discarded and a fresh file started; the inner reader is
// positioned again at the start of the last committed data.  NULL on failure.
ES_Writer* ES_TempWriterCommit(ES_Writer* w);
ES_Writer* ES_TempWriterRollback(ES_Writer* w);
