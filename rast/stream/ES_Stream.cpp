// Output stream objects: stream files, their groups, and the two output
// objects that deliver a page's streams.
#include "rast/stream/ES_Stream.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rast/sys/ES_Sys.h"
#include "rast/sys/SYS_File.h"

namespace {

// Moves page streams through files and hands them on. Streams, groups and outputs are C-style
// records whose operation tables come first, so the public pointer is cast back to the full
// record. Writers fill the files; an output's deliver then walks the active members of a reader
// group and either copies their bytes to a write function or renames their files. A group borrows
// its streams and starts with none active, so setActive must come before the other group calls
// have any effect. Sizes must be read before the close, which resets them.
constexpr std::size_t kNameRoom = 260;  // room for a rename output's final name
// The stdio buffer of an open stream file.  stdio's own is a few kilobytes,
// and the recompressor moves a page's streams through it in small pieces:
// a system call each few kilobytes, three passes over the page.
constexpr std::size_t kFileBufferBytes = 65536;

// Opens a stream file with a buffer of kFileBufferBytes from the process
// heap (stdio's own when there is none), which *buffer then owns.
std::FILE* OpenStreamFile(const char* path, const char* mode, char** buffer) {
  *buffer = nullptr;
  std::FILE* f = SYS_OpenFile(path, mode);
  if (f == nullptr) return nullptr;
  // setvbuf has to come before any other operation on the stream, and the memory has to outlive
  // it. Without the memory the file still works, just with stdio's own buffer.
  auto* b = static_cast<char*>(ES_Sys_Malloc(kFileBufferBytes));
  if (b != nullptr && std::setvbuf(f, b, _IOFBF, kFileBufferBytes) != 0) {
    ES_Sys_MFree(b);
    b = nullptr;
  }
  *buffer = b;
  return f;
}

// Closes a stream file and then frees its buffer; fclose's answer.
int CloseStreamFile(std::FILE** f, char** buffer) {
  // fclose may still write out of the buffer, so the buffer can be freed only afterwards.
  const int rc = std::fclose(*f);
  *f = nullptr;
  ES_Sys_MFree(*buffer);
  *buffer = nullptr;
  return rc;
}

// Null means either a null input or a failed allocation; callers that must tell them apart test
// the input first.
char* CopyString(ES_Sys* sys, const char* s) {
  if (s == nullptr) return nullptr;
  const std::size_t n = std::strlen(s) + 1;
  auto* copy = static_cast<char*>(ES_Sys_Alloc(sys, n));
  if (copy != nullptr) std::memcpy(copy, s, n);
  return copy;
}

// -- reader -----------------------------------------------------------------

ES_StreamFileReader* AsReader(ES_Stream* s) { return reinterpret_cast<ES_StreamFileReader*>(s); }

// Opens the file at its start and records its size. On failure the stream is closed and the size
// is 0.
int ReaderOpen(ES_Stream* self) {
  ES_StreamFileReader* r = AsReader(self);
  // A stream left open by an earlier page is closed, not leaked.
  if (r->stream != nullptr) CloseStreamFile(&r->stream, &r->buffer);
  r->size = 0;
  r->stream = OpenStreamFile(r->path, "rb", &r->buffer);
  if (r->stream == nullptr) return -1;
  // A plain file's size is its status's; seeking to the end would read its
  // last buffer in.
  long end = -1;
  bool atStart = true;
  struct stat st {};
  if (::fstat(::fileno(r->stream), &st) == 0 && S_ISREG(st.st_mode)) {
    end = st.st_size > INT32_MAX ? -1 : static_cast<long>(st.st_size);
  } else {
    // Something other than a plain file is measured by seeking. One that cannot seek, such as a
    // pipe, leaves end at -1 and is refused below.
    if (std::fseek(r->stream, 0, SEEK_END) == 0) end = std::ftell(r->stream);
    atStart = std::fseek(r->stream, 0, SEEK_SET) == 0;
  }
  // A size the 32-bit field cannot hold is refused rather than wrapped.
  if (end < 0 || end > INT32_MAX || !atStart) {
    CloseStreamFile(&r->stream, &r->buffer);
    return -1;
  }
  r->size = static_cast<int32_t>(end);
  return 0;
}

// Closing a reader that is not open is an error, which GroupCloseAll passes on.
int ReaderClose(ES_Stream* self) {
  ES_StreamFileReader* r = AsReader(self);
  if (r->stream == nullptr) return -1;
  const int rc = CloseStreamFile(&r->stream, &r->buffer);
  r->size = 0;
  return rc == 0 ? 0 : -1;
}

int32_t ReaderSize(ES_Stream* self) { return AsReader(self)->size; }

// Returns the bytes read, which may be fewer than asked near the end of the file and 0 at the end.
// SpoolDeliver's loop stops on that 0, while the group transfers treat a short read as a failure.
int32_t ReaderTransfer(ES_Stream* self, void* buffer, int32_t count) {
  ES_StreamFileReader* r = AsReader(self);
  if (r->stream == nullptr || count < 0 || (buffer == nullptr && count > 0)) return -1;
  const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(count), r->stream);
  // A short read is either the end of the file or an error; only ferror tells them apart.
  if (got < static_cast<std::size_t>(count) && std::ferror(r->stream)) return -1;
  return static_cast<int32_t>(got);
}

// Key 0 is the one key answered. The path handed out still belongs to the reader and is valid
// until its destroy.
int ReaderQuery(ES_Stream* self, int key, const char** result) {
  if (key != 0 || result == nullptr) return -1;
  *result = AsReader(self)->path;
  return 0;
}

// Frees the record but leaves the file on disk, unlike WriterDestroy.
int ReaderDestroy(ES_Stream* self) {
  ES_StreamFileReader* r = AsReader(self);
  if (r->stream != nullptr) CloseStreamFile(&r->stream, &r->buffer);
  ES_Sys_Free(r->sys, r->path);
  ES_Sys_Free(r->sys, r);
  return 0;
}

// -- writer -----------------------------------------------------------------

ES_StreamFileWriter* AsWriter(ES_Stream* s) { return reinterpret_cast<ES_StreamFileWriter*>(s); }

// Positions at the start of the file and counts from 0, keeping the old contents for now.
int WriterOpen(ES_Stream* self) {
  ES_StreamFileWriter* w = AsWriter(self);
  if (w->stream != nullptr) CloseStreamFile(&w->stream, &w->buffer);
  w->written = 0;
  // An earlier page's file is written over, and cut to this page's length
  // at the close, rather than emptied here: emptying frees the file's
  // blocks and has the file system write the file out at its close, page
  // after page, for blocks the next page takes again.
  w->stream = OpenStreamFile(w->path, "r+b", &w->buffer);
  // "r+b" does not create a file, so a missing one is made with "wb". Other errors, such as a
  // refused access, are reported and not retried.
  if (w->stream == nullptr && errno == ENOENT) w->stream = OpenStreamFile(w->path, "wb", &w->buffer);
  return w->stream == nullptr ? -1 : 0;
}

int WriterClose(ES_Stream* self) {
  ES_StreamFileWriter* w = AsWriter(self);
  if (w->stream == nullptr) return -1;
  // What is still buffered goes out first: a failed flush, cut or close is
  // a lost write.
  int rc = std::fflush(w->stream);
  // If the last page left 5000 bytes and this one wrote 3000, the tail of 2000 old bytes is cut
  // off here.
  if (rc == 0 && ::ftruncate(::fileno(w->stream), w->written) != 0) rc = -1;
  // The stream is closed even after a failed flush or cut, so the writer can be opened again.
  if (CloseStreamFile(&w->stream, &w->buffer) != 0) rc = -1;
  w->written = 0;
  return rc == 0 ? 0 : -1;
}

int32_t WriterSize(ES_Stream* self) { return AsWriter(self)->written; }

// Takes all of the bytes or reports -1. The buffer is only read; it is not const because readers
// share the signature.
int32_t WriterTransfer(ES_Stream* self, void* buffer, int32_t count) {
  ES_StreamFileWriter* w = AsWriter(self);
  if (w->stream == nullptr || count < 0 || (buffer == nullptr && count > 0)) return -1;
  // Keeps the 32-bit count from overflowing: with 2147483000 bytes written only 647 more fit, and
  // a request for 1000 is refused before anything is written.
  if (count > INT32_MAX - w->written) return -1;
  const std::size_t put = std::fwrite(buffer, 1, static_cast<std::size_t>(count), w->stream);
  if (put != static_cast<std::size_t>(count)) return -1;
  w->written += count;
  return count;
}

// Answers success without setting a result, so a caller has to start with a null pointer and test
// it, as RenameDeliver does.
int WriterQuery(ES_Stream*, int, const char**) { return 0; }

// Removes the file as well as the record, so its contents must have been delivered before this
// call.
int WriterDestroy(ES_Stream* self) {
  ES_StreamFileWriter* w = AsWriter(self);
  if (w->stream != nullptr) CloseStreamFile(&w->stream, &w->buffer);
  // The existence probe opens the file without following a link, and
  // closes what it opened.
  const int probe = ::open(w->path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // A failed probe means there is nothing to remove, for instance after RenameDeliver has moved
  // the file away, and is no error.
  if (probe >= 0) {
    ::close(probe);
    // The record and its path are still allocated on this return, so the call can be repeated.
    if (::unlink(w->path) != 0) return -1;
  }
  ES_Sys_Free(w->sys, w->path);
  ES_Sys_Free(w->sys, w);
  return 0;
}

// -- groups -----------------------------------------------------------------

// Both group records have the same layout; one set of operations serves
// both, the members' own operations making the difference.
ES_StreamWriterGroup* AsGroup(ES_StreamGroup* g) { return reinterpret_cast<ES_StreamWriterGroup*>(g); }

int32_t GroupCapacity(ES_StreamGroup* self) { return AsGroup(self)->capacity; }

// Chooses how many members, counted from the first, take part in the calls that follow. It neither
// opens nor closes any, so change it only while the members are closed. 0 is allowed.
int GroupSetActive(ES_StreamGroup* self, int32_t n) {
  ES_StreamWriterGroup* g = AsGroup(self);
  if (n < 0 || n > g->capacity) return -1;
  g->active = n;
  return 0;
}

int32_t GroupActive(ES_StreamGroup* self) { return AsGroup(self)->active; }

// The bound is the active count, not the capacity: with 4 members and 1 active, index 1 gives
// null.
ES_Stream* GroupMember(ES_StreamGroup* self, int32_t i) {
  ES_StreamWriterGroup* g = AsGroup(self);
  return (i < 0 || i >= g->active) ? nullptr : g->members[i];
}

// Stops at the first failure and leaves the earlier members open; GroupCloseAll closes them, but
// answers -1 because of the members that never opened.
int GroupOpenAll(ES_StreamGroup* self) {
  ES_StreamWriterGroup* g = AsGroup(self);
  for (int32_t i = 0; i < g->active; ++i) {
    ES_Stream* m = g->members[i];
    if (m == nullptr || m->ops.open(m) != 0) return -1;
  }
  return 0;
}

// Stream files move byte counts: a transfer succeeds when it moved all the
// bytes asked for.
int GroupTransferAll(ES_StreamGroup* self, void* buffer, int32_t count) {
  ES_StreamWriterGroup* g = AsGroup(self);
  // Every active member gets the same buffer, so a writer group stores one copy of the data in
  // each file. On a failure the members before it have already moved their bytes.
  for (int32_t i = 0; i < g->active; ++i) {
    ES_Stream* m = g->members[i];
    if (m == nullptr || m->ops.transfer(m, buffer, count) != count) return -1;
  }
  return 0;
}

// Moves bytes through a single active member; an index past the active count fails like a missing
// member.
int GroupTransferOne(ES_StreamGroup* self, int32_t i, void* buffer, int32_t count) {
  ES_Stream* m = GroupMember(self, i);
  if (m == nullptr) return -1;
  return m->ops.transfer(m, buffer, count) == count ? 0 : -1;
}

// sizes needs room for the active count and may be null only when that is 0. On a failure the
// entries before the failing member are already set.
int GroupSizes(ES_StreamGroup* self, int32_t* sizes) {
  ES_StreamWriterGroup* g = AsGroup(self);
  if (sizes == nullptr && g->active > 0) return -1;
  for (int32_t i = 0; i < g->active; ++i) {
    ES_Stream* m = g->members[i];
    const int32_t s = m == nullptr ? -1 : m->ops.size(m);
    if (s < 0) return -1;
    sizes[i] = s;
  }
  return 0;
}

int GroupCloseAll(ES_StreamGroup* self) {
  ES_StreamWriterGroup* g = AsGroup(self);
  int result = 0;
  // Every member is closed even after a failure, so none stays open.
  for (int32_t i = 0; i < g->active; ++i) {
    ES_Stream* m = g->members[i];
    if (m == nullptr || m->ops.close(m) < 0) result = -1;
  }
  return result;
}

// Frees the group's own pointer array only. The streams belong to whoever made them and must be
// destroyed separately.
int GroupDestroy(ES_StreamGroup* self) {
  ES_StreamWriterGroup* g = AsGroup(self);
  ES_Sys_Free(g->sys, g->members);
  ES_Sys_Free(g->sys, g);
  return 0;
}

void FillGroupOps(ES_StreamGroupOps* ops) {
  ops->capacity = GroupCapacity;
  ops->setActive = GroupSetActive;
  ops->active = GroupActive;
  ops->member = GroupMember;
  ops->openAll = GroupOpenAll;
  ops->transferAll = GroupTransferAll;
  ops->transferOne = GroupTransferOne;
  ops->sizes = GroupSizes;
  ops->closeAll = GroupCloseAll;
  ops->destroy = GroupDestroy;
}

// Copies the array of pointers, not the streams, so the caller's array may go away but the streams
// must outlive their use through the group.
template <class Group>
Group* CreateGroup(ES_Sys* sys, int32_t capacity, ES_Stream* const* members) {
  // AsGroup treats either kind as a writer group, so a field added to just one of them must stop
  // the build.
  static_assert(sizeof(ES_StreamReaderGroup) == sizeof(ES_StreamWriterGroup),
                "the group kinds share their operations");
  if (capacity < 0 || (capacity > 0 && members == nullptr)) return nullptr;
  auto* g = static_cast<Group*>(ES_Sys_Alloc(sys, sizeof(Group)));
  if (g == nullptr) return nullptr;
  auto* copy = static_cast<ES_Stream**>(
      ES_Sys_Alloc(sys, sizeof(ES_Stream*) * static_cast<std::size_t>(capacity)));
  if (copy == nullptr) {
    ES_Sys_Free(sys, g);
    return nullptr;
  }
  for (int32_t i = 0; i < capacity; ++i) copy[i] = members[i];
  FillGroupOps(&g->pub.ops);
  g->sys = sys;
  g->capacity = capacity;
  // Until setActive is called, the "all" operations succeed without touching a member.
  g->active = 0;
  g->members = copy;
  return g;
}

// -- outputs ------------------------------------------------------------------

// Both output records begin alike up to the stream count.
struct OutputHead {
  ES_StreamOutput pub;
  ES_Sys* sys;
  ES_StreamWriteFn writeFunction;
  uint32_t writeContext;
  int32_t streamCount;
};

// AsHead casts either output to OutputHead, so a field put in front of these in only one record
// would make the shared code read the wrong memory.
static_assert(offsetof(OutputHead, streamCount) == offsetof(ES_StreamSpoolOutput, streamCount) &&
                  offsetof(OutputHead, writeContext) == offsetof(ES_StreamSpoolOutput, writeContext) &&
                  offsetof(OutputHead, streamCount) == offsetof(ES_StreamRenameOutput, streamCount) &&
                  offsetof(OutputHead, writeContext) == offsetof(ES_StreamRenameOutput, writeContext),
              "both outputs begin like OutputHead");

OutputHead* AsHead(ES_StreamOutput* o) { return reinterpret_cast<OutputHead*>(o); }

ES_StreamWriteFn OutputWriteFunction(ES_StreamOutput* self) { return AsHead(self)->writeFunction; }
uint32_t OutputWriteContext(ES_StreamOutput* self) { return AsHead(self)->writeContext; }
int OutputReserved(ES_StreamOutput*) { return 0; }

// Codes 0 and 1, which both outputs answer alike.
int CommonControl(OutputHead* h, int code, const uintptr_t* argument) {
  if (argument == nullptr) return -1;
  if (code == ES_kOutputSetHandle) {
    // The argument slot holds the handle's value itself, not a pointer to it.
    h->writeContext = static_cast<uint32_t>(argument[0]);
    return 0;
  }
  // code 1
  const void* data = reinterpret_cast<const void*>(argument[0]);
  // The slots can be 64 bits wide, so a length past 32 bits is refused before the cast could cut
  // it short. Null data is fine with a length of 0.
  if (argument[1] > UINT32_MAX || (data == nullptr && argument[1] > 0)) return -1;
  const auto length = static_cast<uint32_t>(argument[1]);
  // ES_StreamWrite answers 0 without a function, which would pass for success on a length of 0;
  // hence the separate test.
  if (h->writeFunction == nullptr) return -1;
  return ES_StreamWrite(h->writeFunction, h->writeContext, data, length) == length ? 0 : -1;
}

ES_StreamSpoolOutput* AsSpool(ES_StreamOutput* o) { return reinterpret_cast<ES_StreamSpoolOutput*>(o); }
ES_StreamRenameOutput* AsRename(ES_StreamOutput* o) {
  return reinterpret_cast<ES_StreamRenameOutput*>(o);
}

// Sends the active streams one after another in member order, with nothing between them. It opens
// and closes each reader itself. When it fails, the bytes already sent stay sent.
int SpoolDeliver(ES_StreamOutput* self, ES_StreamGroup* readers) {
  ES_StreamSpoolOutput* s = AsSpool(self);
  if (readers == nullptr) return -1;
  const int32_t n = readers->ops.active(readers);
  for (int32_t i = 0; i < n; ++i) {
    ES_Stream* m = readers->ops.member(readers, i);
    if (m == nullptr) return -1;
    // A stream that cannot be opened has nothing to read from.
    if (m->ops.open(m) != 0) return -1;
    int result = 0;
    for (;;) {
      const int32_t got = m->ops.transfer(m, s->copyBuffer, ES_kSpoolChunkBytes);
      if (got < 0) {
        result = -1;
        break;
      }
      // Only 0 ends the stream; a chunk shorter than the buffer is passed on and the loop reads
      // again. An empty stream succeeds without a write.
      if (got == 0) break;
      if (s->writeFunction == nullptr ||
          ES_StreamWrite(s->writeFunction, s->writeContext, s->copyBuffer,
                         static_cast<uint32_t>(got)) != static_cast<uint32_t>(got)) {
        result = -1;
        break;
      }
    }
    // The reader is closed after a failed copy too, before the error is returned.
    const int closed = m->ops.close(m);
    if (result != 0) return result;
    if (closed != 0) return -1;
  }
  return 0;
}

int SpoolControl(ES_StreamOutput* self, int code, const uintptr_t* argument) {
  switch (code) {
    case ES_kOutputSetHandle:
    case ES_kOutputWriteBytes:
      return CommonControl(AsHead(self), code, argument);
    // Naming codes are accepted and ignored, so a caller can send the same codes to either kind of
    // output.
    case ES_kOutputSetBaseName:
    case ES_kOutputSetNameParts:
      return 0;  // the spool output names nothing
    default:
      return -1;
  }
}

int SpoolEndOfPage(ES_StreamOutput* self) {
  AsSpool(self)->pageCounter++;
  return 0;
}

// Frees the copy buffer and the record; the handle stays open and is the caller's to close.
int SpoolDestroy(ES_StreamOutput* self) {
  ES_StreamSpoolOutput* s = AsSpool(self);
  ES_Sys_Free(s->sys, s->copyBuffer);
  ES_Sys_Free(s->sys, s);
  return 0;
}

// Moves each active stream's file to its final name without opening the readers; only their paths
// are asked for. When one fails, the files renamed before it keep their new names.
int RenameDeliver(ES_StreamOutput* self, ES_StreamGroup* readers) {
  ES_StreamRenameOutput* r = AsRename(self);
  if (readers == nullptr) return -1;
  const int32_t n = readers->ops.active(readers);
  if (n > 0 && r->baseName == nullptr) return -1;  // no name to give the files
  for (int32_t i = 0; i < n; ++i) {
    ES_Stream* m = readers->ops.member(readers, i);
    if (m == nullptr) return -1;
    const char* from = nullptr;
    if (m->ops.query(m, 0, &from) != 0 || from == nullptr) return -1;
    // Name parts are looked up by stream index, and a missing array or entry counts as empty. Base
    // "page", suffix "_1" and extension "bin" give "page_1.bin"; without an extension the dot
    // remains, as in "page_1.".
    const char* suffix = r->suffixes != nullptr && r->suffixes[i] != nullptr ? r->suffixes[i] : "";
    const char* ext =
        r->extensions != nullptr && r->extensions[i] != nullptr ? r->extensions[i] : "";
    char to[kNameRoom];
    const int len = std::snprintf(to, sizeof to, "%s%s.%s", r->baseName, suffix, ext);
    // snprintf returns the length the whole name needs, so 260 or more means it was cut. Such a
    // name is refused instead of renaming to the shortened one.
    if (len < 0 || static_cast<std::size_t>(len) >= sizeof to) return -1;
    if (std::rename(from, to) != 0) {
      // POSIX rename replaces an existing file by itself. These two codes mean the target is in
      // the way, so it is removed and the rename is tried once more; other errors are final.
      if (errno != EEXIST && errno != ENOTEMPTY) return -1;
      if (std::remove(to) != 0 || std::rename(from, to) != 0) return -1;
    }
  }
  return 0;
}

int RenameControl(ES_StreamOutput* self, int code, const uintptr_t* argument) {
  ES_StreamRenameOutput* r = AsRename(self);
  switch (code) {
    case ES_kOutputSetHandle:
    case ES_kOutputWriteBytes:
      return CommonControl(AsHead(self), code, argument);
    case ES_kOutputSetBaseName: {
      if (argument == nullptr) return -1;
      const char* name = reinterpret_cast<const char*>(argument[0]);
      char* copy = nullptr;
      if (name != nullptr) {
        // The copy is made before the old name is freed, so a failed allocation leaves the old
        // name in force. A null name clears it, and RenameDeliver then refuses active streams.
        copy = CopyString(r->sys, name);
        if (copy == nullptr) return -1;
      }
      ES_Sys_Free(r->sys, r->baseName);
      r->baseName = copy;
      return 0;
    }
    case ES_kOutputSetNameParts:
      if (argument == nullptr) return -1;
      // Both arrays are borrowed, not copied. They must stay valid while files are delivered and
      // have an entry for each active stream; null means no parts of that kind.
      r->suffixes = reinterpret_cast<const char* const*>(argument[0]);
      r->extensions = reinterpret_cast<const char* const*>(argument[1]);
      return 0;
    default:
      return -1;
  }
}

// Advances the counter only; the file names do not use it, so a new page needs a new base name to
// keep the last page's files.
int RenameEndOfPage(ES_StreamOutput* self) {
  AsRename(self)->pageCounter++;
  return 0;
}

// Frees the copied base name; the suffix and extension arrays remain the caller's.
int RenameDestroy(ES_StreamOutput* self) {
  ES_StreamRenameOutput* r = AsRename(self);
  ES_Sys_Free(r->sys, r->baseName);
  ES_Sys_Free(r->sys, r);
  return 0;
}

}  // namespace

// Repeats the call until all bytes are taken, so a function may accept less than it is offered: of
// 10 bytes it can take 4, then 6. The function answers 0 for failure. The result is the count
// delivered, which callers compare with length.
uint32_t ES_StreamWrite(ES_StreamWriteFn function, uint32_t handle, const void* data,
                        uint32_t length) {
  if (function == nullptr) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t total = 0;
  while (total < length) {
    uint32_t written = 0;
    if (function(handle, p + total, length - total, &written) == 0) break;
    // Success with 0 bytes would loop forever, and a count above what was offered would carry
    // total past length; both end the loop.
    if (written == 0 || written > length - total) break;
    total += written;
  }
  return total;
}

// A write function for ES_StreamWrite whose handle is a file descriptor. It answers 1 only when
// everything was written; the count in written is set on failure too.
int ES_StreamWriteDescriptor(uint32_t handle, const void* data, uint32_t length,
                             uint32_t* written) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(static_cast<int>(handle), p + done, length - done);
    // A signal that arrives before any byte is written is no failure, so the write is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  if (written != nullptr) *written = done;
  return done == length ? 1 : 0;
}

void ES_StreamFileReader_FillOps(ES_StreamOps* ops) {
  ops->open = ReaderOpen;
  ops->close = ReaderClose;
  ops->size = ReaderSize;
  ops->transfer = ReaderTransfer;
  ops->query = ReaderQuery;
  ops->destroy = ReaderDestroy;
}

void ES_StreamFileWriter_FillOps(ES_StreamOps* ops) {
  ops->open = WriterOpen;
  ops->close = WriterClose;
  ops->size = WriterSize;
  ops->transfer = WriterTransfer;
  ops->query = WriterQuery;
  ops->destroy = WriterDestroy;
}

// Copies the path and does not touch the file, which need not exist before open.
ES_StreamFileReader* ES_StreamFileReader_Create(ES_Sys* sys, const char* path) {
  if (path == nullptr) return nullptr;
  auto* r = static_cast<ES_StreamFileReader*>(ES_Sys_Alloc(sys, sizeof(ES_StreamFileReader)));
  if (r == nullptr) return nullptr;
  r->path = CopyString(sys, path);
  // The half-built record is freed here, so a caller gets either a complete reader or null.
  if (r->path == nullptr) {
    ES_Sys_Free(sys, r);
    return nullptr;
  }
  ES_StreamFileReader_FillOps(&r->pub.ops);
  r->sys = sys;
  r->stream = nullptr;
  r->size = 0;
  r->buffer = nullptr;
  return r;
}

// Like the reader, creates no file; that happens at the first open. Destroying the writer does
// remove whatever file is at the path by then.
ES_StreamFileWriter* ES_StreamFileWriter_Create(ES_Sys* sys, const char* path) {
  if (path == nullptr) return nullptr;
  auto* w = static_cast<ES_StreamFileWriter*>(ES_Sys_Alloc(sys, sizeof(ES_StreamFileWriter)));
  if (w == nullptr) return nullptr;
  w->path = CopyString(sys, path);
  if (w->path == nullptr) {
    ES_Sys_Free(sys, w);
    return nullptr;
  }
  ES_StreamFileWriter_FillOps(&w->pub.ops);
  w->sys = sys;
  w->stream = nullptr;
  w->written = 0;
  w->buffer = nullptr;
  return w;
}

void ES_StreamReaderGroup_FillOps(ES_StreamGroupOps* ops) { FillGroupOps(ops); }
void ES_StreamWriterGroup_FillOps(ES_StreamGroupOps* ops) { FillGroupOps(ops); }

ES_StreamReaderGroup* ES_StreamReaderGroup_Create(ES_Sys* sys, int32_t capacity,
                                                  ES_Stream* const* members) {
  return CreateGroup<ES_StreamReaderGroup>(sys, capacity, members);
}

ES_StreamWriterGroup* ES_StreamWriterGroup_Create(ES_Sys* sys, int32_t capacity,
                                                  ES_Stream* const* members) {
  return CreateGroup<ES_StreamWriterGroup>(sys, capacity, members);
}

// The first three operations are shared with the rename output and rely on the common OutputHead
// layout; the others are the spool's own.
void ES_StreamSpoolOutput_FillOps(ES_StreamOutputOps* ops) {
  ops->writeFunction = OutputWriteFunction;
  ops->writeContext = OutputWriteContext;
  ops->reserved = OutputReserved;
  ops->deliver = SpoolDeliver;
  ops->control = SpoolControl;
  ops->endOfPage = SpoolEndOfPage;
  ops->destroy = SpoolDestroy;
}

void ES_StreamRenameOutput_FillOps(ES_StreamOutputOps* ops) {
  ops->writeFunction = OutputWriteFunction;
  ops->writeContext = OutputWriteContext;
  ops->reserved = OutputReserved;
  ops->deliver = RenameDeliver;
  ops->control = RenameControl;
  ops->endOfPage = RenameEndOfPage;
  ops->destroy = RenameDestroy;
}

// The copy buffer is allocated once here and reused for each chunk, so delivering needs no further
// memory. The function is not checked until there are bytes to write.
ES_StreamSpoolOutput* ES_StreamSpoolOutput_Create(ES_StreamWriteFn function, uint32_t handle,
                                                  int32_t streamCount, ES_Sys* sys) {
  auto* s = static_cast<ES_StreamSpoolOutput*>(ES_Sys_Alloc(sys, sizeof(ES_StreamSpoolOutput)));
  if (s == nullptr) return nullptr;
  s->copyBuffer = static_cast<uint8_t*>(ES_Sys_Alloc(sys, ES_kSpoolChunkBytes));
  if (s->copyBuffer == nullptr) {
    ES_Sys_Free(sys, s);
    return nullptr;
  }
  ES_StreamSpoolOutput_FillOps(&s->pub.ops);
  s->sys = sys;
  s->writeFunction = function;
  s->writeContext = handle;
  s->streamCount = streamCount;
  s->pageCounter = 0;
  return s;
}

// baseName may be null and be set later with ES_kOutputSetBaseName, but it must be set before
// active streams are delivered.
ES_StreamRenameOutput* ES_StreamRenameOutput_Create(ES_StreamWriteFn function, uint32_t handle,
                                                    int32_t streamCount, const char* baseName,
                                                    ES_Sys* sys) {
  auto* r = static_cast<ES_StreamRenameOutput*>(ES_Sys_Alloc(sys, sizeof(ES_StreamRenameOutput)));
  if (r == nullptr) return nullptr;
  r->baseName = nullptr;
  if (baseName != nullptr) {
    r->baseName = CopyString(sys, baseName);
    if (r->baseName == nullptr) {
      ES_Sys_Free(sys, r);
      return nullptr;
    }
  }
  ES_StreamRenameOutput_FillOps(&r->pub.ops);
  r->sys = sys;
  r->writeFunction = function;
  r->writeContext = handle;
  r->streamCount = streamCount;
  r->suffixes = nullptr;
  r->extensions = nullptr;
  // Pages count from 1 here, while the spool output starts at 0.
  r->pageCounter = 1;
  return r;
}
