// Output stream objects of the job controller.
//
// For the second-generation output formats each compressed stream of a page
// goes to a temporary file that one object writes and another reads back;
// the files are addressed through groups ("stream i"), and one output object
// finally moves the streams' bytes to their destination, either by copying
// them through the output channel's write function (spool output) or by
// renaming the files to their final names (rename output).  The output
// object also carries the controller's own header and trailer bytes.
//
// Every object is a plain record whose first member is its operation table,
// allocated from the ES_Sys pool; the output pipeline reaches them only
// through these tables (or the inline helpers below, which are the same
// calls).  Every operation takes the object itself first.  Results are 0
// for success and -1 for failure unless said otherwise.
//
// The output pipeline knows these objects under its own names.  Which call
// is which:
//
//   pipeline name               here
//   -------------------------   ------------------------------------------
//   DCP_FileStream              ES_Stream (a reader or a writer)
//     Size(stream)              ES_StreamFileSize      = ops.size
//     Read(stream, buf, n)      ES_StreamFileRead      = ops.transfer (reader)
//     Write(stream, bytes, n)   ES_StreamFileWrite     = ops.transfer (writer)
//   DCP_StreamGroup             ES_StreamGroup (reader or writer group)
//     DCP_StreamGroupSetActive  ES_StreamGroupSetActive = ops.setActive
//     DCP_StreamGroupActive     ES_StreamGroupActive    = ops.active
//     DCP_StreamGroupStream     ES_StreamGroupMember    = ops.member
//     DCP_StreamGroupOpenAll    ES_StreamGroupOpenAll   = ops.openAll
//     DCP_StreamGroupWrite      ES_StreamGroupWrite     = ops.transferOne
//     DCP_StreamGroupWriteAll   ES_StreamGroupWriteAll  = ops.transferAll
//     DCP_StreamGroupCloseAll   ES_StreamGroupCloseAll  = ops.closeAll
//   DCP_JobWriter               ES_StreamOutput (spool or rename output)
//     slot 0, output callback   ES_StreamOutputWriteFunction = ops.writeFunction
//     DCP_JobWriterPrepare      ES_StreamOutputPrepare  = ops.reserved (slot 2)
//     DCP_JobWriterSendGroup    ES_StreamOutputDeliver  = ops.deliver  (slot 3)
//     DCP_JobWriterCommand      ES_StreamOutputControl  = ops.control  (slot 4)
//       command 0               ES_StreamOutputSetHandle
//       command 1               ES_StreamOutputWriteBytes
//       command 2               ES_StreamOutputSetBaseName
//       command 3               ES_StreamOutputSetNameParts
//     DCP_JobWriterPageDone     ES_StreamOutputPageDone = ops.endOfPage (slot 5)
//   DCP_WriteFile, SO_WriteSpool  an ES_StreamWriteFn
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct ES_Sys;

// The output channel's write function, in the manner of the spooler's
// WritePrinter: (handle, data, length, bytes written out) -> non-zero when
// the bytes were taken.  Handles are the platform's 32-bit values.
using ES_StreamWriteFn = int (*)(uint32_t handle, const void* data, uint32_t length,
                                 uint32_t* written);

// Writes length bytes through the function, calling it again after a short
// write; returns the bytes written (length on success), 0 at once when the
// first call fails.  A call that reports success but takes nothing ends the
// loop, so the result is then short.
uint32_t ES_StreamWrite(ES_StreamWriteFn function, uint32_t handle, const void* data,
                        uint32_t length);

// A write function over a file descriptor given as the handle, for jobs that
// go to a file: writes again after an interrupted or short write, reports in
// *written (when given) the bytes that went out, and is non-zero only when
// all of them did.
int ES_StreamWriteDescriptor(uint32_t handle, const void* data, uint32_t length,
                             uint32_t* written);

// ---------------------------------------------------------------------------
// Stream files.

struct ES_Stream;

struct ES_StreamOps {
  // Reader: opens the file for reading and measures its size.  Writer:
  // opens it for writing, emptied, and sets its byte count to 0.  Links
  // are not followed.  0 or -1.
  int (*open)(ES_Stream* self);
  // Closes the file; -1 when it is not open or the close fails (for a
  // writer: buffered bytes could not be written).
  int (*close)(ES_Stream* self);
  // Reader: the size found at open.  Writer: bytes written since open.
  int32_t (*size)(ES_Stream* self);
  // Reader: reads up to count bytes into buffer, returns the number read
  // (0 at the end), -1 on a read error or when not open.  Writer: writes
  // count bytes from buffer, returns count when all were written, else -1.
  int32_t (*transfer)(ES_Stream* self, void* buffer, int32_t count);
  // Reader: key 0 gives the path in *result.  Other keys -1.  Writer: 0 and
  // nothing.
  int (*query)(ES_Stream* self, int key, const char** result);
  // Reader: frees the object, the file stays.  Writer: deletes the file if
  // there is one (-1, and the object stays, when that fails), then frees the
  // object.  An open file is closed first.
  int (*destroy)(ES_Stream* self);
};

struct ES_Stream {
  ES_StreamOps ops;
};

struct ES_StreamFileReader {
  ES_Stream pub;
  ES_Sys* sys;
  char* path;           // owned copy
  std::FILE* stream;    // NULL while closed
  int32_t size;
  char* buffer;         // the open file's stdio buffer (process heap), or NULL
};

struct ES_StreamFileWriter {
  ES_Stream pub;
  ES_Sys* sys;
  char* path;           // owned copy
  std::FILE* stream;    // NULL while closed
  int32_t written;      // bytes written since open
  char* buffer;         // the open file's stdio buffer (process heap), or NULL
};

// Both copy the path; the file is not touched.  NULL when the pool has no
// room or the path is NULL.
ES_StreamFileReader* ES_StreamFileReader_Create(ES_Sys* sys, const char* path);
ES_StreamFileWriter* ES_StreamFileWriter_Create(ES_Sys* sys, const char* path);
void ES_StreamFileReader_FillOps(ES_StreamOps* ops);
void ES_StreamFileWriter_FillOps(ES_StreamOps* ops);

inline int ES_StreamFileOpen(ES_Stream* s) { return s->ops.open(s); }
inline int ES_StreamFileClose(ES_Stream* s) { return s->ops.close(s); }
inline int32_t ES_StreamFileSize(ES_Stream* s) { return s->ops.size(s); }
inline int32_t ES_StreamFileRead(ES_Stream* s, void* buffer, int32_t count) {
  return s->ops.transfer(s, buffer, count);
}
// Writers never modify the bytes; the one transfer slot serves both ways.
inline int32_t ES_StreamFileWrite(ES_Stream* s, const void* data, int32_t count) {
  return s->ops.transfer(s, const_cast<void*>(data), count);
}
inline int ES_StreamFileDestroy(ES_Stream* s) { return s->ops.destroy(s); }

// ---------------------------------------------------------------------------
// Stream groups.  Member order is stream order; the members are not owned.

struct ES_StreamGroup;

struct ES_StreamGroupOps {
  // Number of members.
  int32_t (*capacity)(ES_StreamGroup* self);
  // 0 <= n <= capacity: active count := n and 0; else -1, no change.
  int (*setActive)(ES_StreamGroup* self, int32_t n);
  int32_t (*active)(ES_StreamGroup* self);
  // Member i for 0 <= i < active count, else NULL.
  ES_Stream* (*member)(ES_StreamGroup* self, int32_t i);
  // Opens every active member in order; -1 at the first that fails (later
  // members are not opened).
  int (*openAll)(ES_StreamGroup* self);
  // Transfers the same count bytes with every active member in order; 0
  // when every member moved all count bytes, -1 at the first that did not.
  int (*transferAll)(ES_StreamGroup* self, void* buffer, int32_t count);
  // Transfers count bytes with member i; 0 when it moved all count bytes,
  // -1 when it moved fewer or i is not an active member.
  int (*transferOne)(ES_StreamGroup* self, int32_t i, void* buffer, int32_t count);
  // The size of every active member into sizes[] in order; -1 at the first
  // negative size.
  int (*sizes)(ES_StreamGroup* self, int32_t* sizes);
  // Closes every active member; -1 when one of them was not open or failed
  // to close (the others are still closed).
  int (*closeAll)(ES_StreamGroup* self);
  // Frees the group; the members stay.
  int (*destroy)(ES_StreamGroup* self);
};

struct ES_StreamGroup {
  ES_StreamGroupOps ops;
};

// The two group kinds differ only in the members they are made over.
struct ES_StreamReaderGroup {
  ES_StreamGroup pub;
  ES_Sys* sys;
  int32_t capacity;
  int32_t active;       // 0 at creation
  ES_Stream** members;  // copy of the creator's array
};

struct ES_StreamWriterGroup {
  ES_StreamGroup pub;
  ES_Sys* sys;
  int32_t capacity;
  int32_t active;
  ES_Stream** members;
};

// Copy the member array (capacity pointers).  NULL when the pool has no
// room, the capacity is negative, or members is NULL with a capacity above 0.
ES_StreamReaderGroup* ES_StreamReaderGroup_Create(ES_Sys* sys, int32_t capacity,
                                                  ES_Stream* const* members);
ES_StreamWriterGroup* ES_StreamWriterGroup_Create(ES_Sys* sys, int32_t capacity,
                                                  ES_Stream* const* members);
void ES_StreamReaderGroup_FillOps(ES_StreamGroupOps* ops);
void ES_StreamWriterGroup_FillOps(ES_StreamGroupOps* ops);

inline int32_t ES_StreamGroupCapacity(ES_StreamGroup* g) { return g->ops.capacity(g); }
inline int ES_StreamGroupSetActive(ES_StreamGroup* g, int32_t n) { return g->ops.setActive(g, n); }
inline int32_t ES_StreamGroupActive(ES_StreamGroup* g) { return g->ops.active(g); }
inline ES_Stream* ES_StreamGroupMember(ES_StreamGroup* g, int32_t i) { return g->ops.member(g, i); }
inline int ES_StreamGroupOpenAll(ES_StreamGroup* g) { return g->ops.openAll(g); }
inline int ES_StreamGroupWrite(ES_StreamGroup* g, int32_t i, const void* data, int32_t count) {
  return g->ops.transferOne(g, i, const_cast<void*>(data), count);
}
inline int ES_StreamGroupWriteAll(ES_StreamGroup* g, const void* data, int32_t count) {
  return g->ops.transferAll(g, const_cast<void*>(data), count);
}
inline int ES_StreamGroupSizes(ES_StreamGroup* g, int32_t* sizes) { return g->ops.sizes(g, sizes); }
inline int ES_StreamGroupCloseAll(ES_StreamGroup* g) { return g->ops.closeAll(g); }
inline int ES_StreamGroupDestroy(ES_StreamGroup* g) { return g->ops.destroy(g); }

// ---------------------------------------------------------------------------
// Output objects.

struct ES_StreamOutput;

// Control codes.
constexpr int ES_kOutputSetHandle = 0;     // argument[0]: the new handle
constexpr int ES_kOutputWriteBytes = 1;    // argument: {data, length}
constexpr int ES_kOutputSetBaseName = 2;   // argument[0]: const char* (rename output)
constexpr int ES_kOutputSetNameParts = 3;  // argument: {suffixes, extensions} (rename output)

// Size of the spool output's copy buffer, and so of its chunks.
constexpr int32_t ES_kSpoolChunkBytes = 65536;

struct ES_StreamOutputOps {
  ES_StreamWriteFn (*writeFunction)(ES_StreamOutput* self);
  uint32_t (*writeContext)(ES_StreamOutput* self);
  // Page preparation; answers 0.
  int (*reserved)(ES_StreamOutput* self);
  // Moves the bytes of every active stream of the reader group, in stream
  // order, to the destination.  0 when everything went out.
  int (*deliver)(ES_StreamOutput* self, ES_StreamGroup* readers);
  // See the control codes above; other codes -1.
  int (*control)(ES_StreamOutput* self, int code, const uintptr_t* argument);
  // Counts the page; does not change what is written.  0.
  int (*endOfPage)(ES_StreamOutput* self);
  int (*destroy)(ES_StreamOutput* self);
};

struct ES_StreamOutput {
  ES_StreamOutputOps ops;
};

struct ES_StreamRenameOutput {
  ES_StreamOutput pub;
  ES_Sys* sys;
  ES_StreamWriteFn writeFunction;
  uint32_t writeContext;
  int32_t streamCount;
  char* baseName;                   // owned copy, may be NULL
  const char* const* suffixes;      // one per stream, not owned, may be NULL
  const char* const* extensions;    // likewise
  int32_t pageCounter;              // starts at 1
};

struct ES_StreamSpoolOutput {
  ES_StreamOutput pub;
  ES_Sys* sys;
  ES_StreamWriteFn writeFunction;
  uint32_t writeContext;
  int32_t streamCount;
  uint8_t* copyBuffer;              // ES_kSpoolChunkBytes, owned
  int32_t pageCounter;              // starts at 0
};

// Rename output: each stream's file is renamed to base name + suffix i +
// "." + extension i.  Copies the base name (which may be NULL).
ES_StreamRenameOutput* ES_StreamRenameOutput_Create(ES_StreamWriteFn function, uint32_t handle,
                                                    int32_t streamCount, const char* baseName,
                                                    ES_Sys* sys);
// Spool output: the streams' bytes are copied through the write function.
ES_StreamSpoolOutput* ES_StreamSpoolOutput_Create(ES_StreamWriteFn function, uint32_t handle,
                                                  int32_t streamCount, ES_Sys* sys);
void ES_StreamRenameOutput_FillOps(ES_StreamOutputOps* ops);
void ES_StreamSpoolOutput_FillOps(ES_StreamOutputOps* ops);

inline ES_StreamWriteFn ES_StreamOutputWriteFunction(ES_StreamOutput* o) {
  return o->ops.writeFunction(o);
}
inline uint32_t ES_StreamOutputWriteContext(ES_StreamOutput* o) { return o->ops.writeContext(o); }
inline int ES_StreamOutputPrepare(ES_StreamOutput* o) { return o->ops.reserved(o); }
inline int ES_StreamOutputDeliver(ES_StreamOutput* o, ES_StreamGroup* readers) {
  return o->ops.deliver(o, readers);
}
inline int ES_StreamOutputControl(ES_StreamOutput* o, int code, const uintptr_t* argument) {
  return o->ops.control(o, code, argument);
}
inline int ES_StreamOutputSetHandle(ES_StreamOutput* o, uint32_t handle) {
  const uintptr_t argument[1] = {handle};
  return o->ops.control(o, ES_kOutputSetHandle, argument);
}
inline int ES_StreamOutputWriteBytes(ES_StreamOutput* o, const void* data, uint32_t length) {
  const uintptr_t argument[2] = {reinterpret_cast<uintptr_t>(data), length};
  return o->ops.control(o, ES_kOutputWriteBytes, argument);
}
inline int ES_StreamOutputSetBaseName(ES_StreamOutput* o, const char* baseName) {
  const uintptr_t argument[1] = {reinterpret_cast<uintptr_t>(baseName)};
  return o->ops.control(o, ES_kOutputSetBaseName, argument);
}
inline int ES_StreamOutputSetNameParts(ES_StreamOutput* o, const char* const* suffixes,
                                       const char* const* extensions) {
  const uintptr_t argument[2] = {reinterpret_cast<uintptr_t>(suffixes),
                                 reinterpret_cast<uintptr_t>(extensions)};
  return o->ops.control(o, ES_kOutputSetNameParts, argument);
}
inline int ES_StreamOutputPageDone(ES_StreamOutput* o) { return o->ops.endOfPage(o); }
inline int ES_StreamOutputDestroy(ES_StreamOutput* o) { return o->ops.destroy(o); }
