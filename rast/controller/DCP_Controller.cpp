// The job and page controller.
#include "rast/controller/DCP_Controller.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "Library/Decomposer/EdgeSink2/Manager/ES_EdgeSink2Mgr.h"
#include "Library/Decomposer/Imager/IMG_Matrix.h"
#include "Library/Decomposer/Renderer/CST_Object.h"
#include "platform/dynload/DynLoad.h"
#include "rast/stream/ES_Stream.h"
#include "rast/sys/ES_Sys.h"
#include "rast/sys/SYS_File.h"

namespace {

// The codec table of the ALLA2 and LRLE2 codecs: the plane arrangement of
// configuration A and B, then the default plane stream count (its first
// word) twice over.
constexpr ES_MatchParams kCodecTable[3] = {
    {{1, 8, 0x1F, 0x1F, 3, 0x1F, static_cast<int32_t>(0x80000000u)}},
    {{1, 1, 0x1F, 0x1F, 3, 0x1F, static_cast<int32_t>(0x80000000u)}},
    {{1, 5, 0, 0, 0, 0, 0}},
};

constexpr int32_t kFormatTen = 10;
constexpr uint32_t kFileTagWord = 8;

// A path field counts as empty only when all its bytes are zero.
bool AllZero(const char* field) {
  // The scan does not stop at the first zero byte: a field that starts with a zero but has other
  // bytes behind it is not empty, so DCP_OpenOutput tries it as a path and does not fall back to
  // the caller's handle.
  for (int i = 0; i < QR_PATH_BYTES; ++i)
    if (field[i] != 0) return false;
  return true;
}
// The path fields come from the caller with a fixed size, so a terminator has to be found inside
// the field before it goes to anything that expects a C string.
bool Terminated(const char* field) { return std::memchr(field, 0, QR_PATH_BYTES) != nullptr; }

// The job keeps its channel as plain bytes. Callers work on this copy, and a changed handle is
// lost unless they put it back with SetJobChannel.
QR_OutputChannel JobChannel(const DCP_Job* job) {
  QR_OutputChannel c;
  std::memcpy(&c, job->outputChannel, sizeof c);
  return c;
}
void SetJobChannel(DCP_Job* job, const QR_OutputChannel& c) {
  std::memcpy(job->outputChannel, &c, sizeof c);
}

// The low byte comes first whatever the host's order: 0x34, 0x12 gives 0x1234.
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
float GetReal(const uint8_t* p) {
  float f;
  // Copying the bytes avoids reading a float through a pointer that may not be aligned for it.
  std::memcpy(&f, p, sizeof f);
  return f;
}

// Integer division drops the remainder, so 1000 with a multiple of 64 gives 1063 / 64 = 16 and
// then 1024, while 1024 stays as it is. m must not be zero.
uint32_t RoundUp(uint32_t v, uint32_t m) { return (v + m - 1) / m * m; }

// The answer follows configFlag, which DCP_StartPage sets anew for every page, so it holds for the
// page in progress only.
const DCP_Configuration& PageConfiguration(const DCP_Job* job) {
  return job->configFlag != 0 ? job->configA : job->configB;
}

// Everything DCP_Create makes, in reverse; the services stay.  -1 when a
// part refused to go, after the rest went all the same.
int Teardown(DCP_Job* job) {
  int result = 0;
  QR_OutputChannel channel = JobChannel(job);
  // The caller's own descriptor is never closed: only a file the controller
  // opened (for the job, or for the page in progress).
  const bool pageFileOpen = job->perPageOutput != 0 && job->formatCode < ES_FORMAT_ALLA2 &&
                            job->location[0] >= 0;
  DCP_CloseOutput(job, &channel, job->fileOutput != 0 || pageFileOpen);
  // DCP_CloseOutput either closes a file or frees the library, never both in one call. If the call
  // above already freed the library, spoolLibrary is null and this one changes nothing.
  if (job->libraryOutput != 0) DCP_CloseOutput(job, &channel, 0);
  SetJobChannel(job, channel);
  // The manager was given the stream groups and the output writer, so it goes before
  // DCP_DestroyStreams takes those away.
  if (job->manager != nullptr && ES_EdgeSink2MgrDestroy(job->manager) != 0) result = -1;
  job->manager = nullptr;
  if (DCP_DestroyStreams(job) != 0) result = -1;
  if (job->colour != nullptr) CST_Destroy(job->colour);
  job->colour = nullptr;
  // The resource library goes after the manager and the colour object, the reverse of the order in
  // which DCP_Create set them up.
  if (job->resources.module != nullptr) RES_Unload(&job->resources);
  ES_Sys_Free(job->services, job->trailer);
  ES_Sys_Free(job->services, job->colourBuffer);
  // The job's own block is freed last, since the steps above read its fields; no caller may touch
  // job after this.
  ES_Sys_Free(job->services, job);
  return result;
}

// Makes one round of stream files: count writers over fresh temporary
// files, the readers over the same paths, and a group over each kind.
int MakeStreamRound(DCP_Job* job, int round) {
  ES_Sys* sys = job->services;
  const int32_t n = job->streamCount;
  // The table has four rows of n entries: writers and readers of round 0, then writers and readers
  // of round 1. With n = 3, round 1 has its writers from entry 6 and its readers from entry 9.
  ES_Stream** writers = job->streamTable + (2 * round) * n;
  ES_Stream** readers = job->streamTable + (2 * round + 1) * n;
  const char* directory = ES_Sys_GetStoreDirectory(sys);
  if (directory == nullptr) return -1;
  for (int32_t i = 0; i < n; ++i) {
    char name[SYS_kPathRoom];
    char path[SYS_kPathRoom];
    if (ES_Sys_MakeTempName(sys, name) != 0) return -1;
    if (!SYS_JoinPath(path, sizeof path, directory, name)) return -1;
    ES_StreamFileWriter* w = ES_StreamFileWriter_Create(sys, path);
    if (w == nullptr) {
      ::unlink(path);
      return -1;
    }
    // Each stream enters the table as soon as it exists. When a later step fails, this function
    // just returns -1, and DCP_DestroyStreams finds in the table what has to be released.
    writers[i] = &w->pub;
    ES_StreamFileReader* r = ES_StreamFileReader_Create(sys, path);
    if (r == nullptr) return -1;
    readers[i] = &r->pub;
  }
  ES_StreamWriterGroup* wg = ES_StreamWriterGroup_Create(sys, n, writers);
  if (wg == nullptr) return -1;
  (round == 0 ? job->writerGroup1 : job->writerGroup2) = wg;
  ES_StreamReaderGroup* rg = ES_StreamReaderGroup_Create(sys, n, readers);
  if (rg == nullptr) return -1;
  (round == 0 ? job->readerGroup1 : job->readerGroup2) = rg;
  return 0;
}

}  // namespace

int DCP_ApplyMemoryDefaults(QR_InitParams* params) {
  // Only a zero counts as "not given"; any other size is kept. The defaults are written into the
  // caller's own structure.
  if (params->displayListAreaSize == 0) params->displayListAreaSize = QR_DEFAULT_DL_AREA;
  if (params->controllerAreaSize == 0) params->controllerAreaSize = QR_DEFAULT_CONTROLLER_AREA;
  if (params->renderBufferSize == 0) params->renderBufferSize = QR_DEFAULT_RENDER_BUFFER;
  return 0;
}

void DCP_InitFileSinkSpec(ES_SinkSpec* file) {
  std::memset(file, 0, sizeof *file);
  file->formatCode = ES_FORMAT_ALLA_PAGE;
  file->codecId = ES_CODEC_ALLA;
  // Pages stored for read-back keep all four device channels: three-channel
  // pixels with a raw flag byte would code only three of the four bytes.
  // Tag mode 8 keeps the one tag distinction the printer's tag map draws.
  const ES_PageModeSet set = {8, static_cast<int32_t>(kFileTagWord), {ES_COLOR_KCMY, 4, 0, 0}};
  // Both configurations get the same set, so a stored page has one layout whichever configuration
  // the page selects.
  file->setA = set;
  file->setB = set;
}

int DCP_ParseEdgeSinkSpec(ES_SinkSpec* direct, const QR_EdgeSinkSpec* sink, DCP_Job* job,
                          ES_SinkSpec* file) {
  // Fields that are not filled in below stay zero, whatever the caller's memory held.
  std::memset(direct, 0, sizeof *direct);
  direct->formatCode = static_cast<int32_t>(sink->formatCode);
  direct->headerWord = static_cast<int32_t>(sink->formatParameter);
  for (int i = 0; i < ES_MAX_FILTERS; ++i) {
    direct->filterIds[i] = static_cast<int32_t>(sink->filterIds[i]);
    direct->filterValues[i] = static_cast<int32_t>(sink->filterParameters[i]);
  }
  direct->codecId = static_cast<int32_t>(sink->codecId);
  direct->planeMode = static_cast<int32_t>(sink->planeStreamCount);
  const auto set = [](const QR_SinkConfig& c) {
    ES_PageModeSet s;
    s.depth = static_cast<int32_t>(c.bandType);
    s.tagWord = static_cast<int32_t>(c.packedFlag);
    for (int i = 0; i < 4; ++i) s.format[i] = static_cast<int32_t>(c.sinkValues[i]);
    return s;
  };
  // Two views of the same sink settings are kept: the sets here are for the pipeline's
  // specification, while configA and configB of the job serve the colour setup and DCP_ShowPage.
  direct->setA = set(sink->configA);
  direct->setB = set(sink->configB);
  direct->job = job;
  direct->budgetResourceId = static_cast<int32_t>(sink->paperCode);
  DCP_InitFileSinkSpec(file);

  job->configSelection = static_cast<int32_t>(sink->configSelection);
  job->pageKind = 0;
  // These are starting values only. Until the first page sets configFlag, a configSelection of 0
  // means configuration B, and that is what DCP_MakeColorParameter sees when DCP_Create calls it.
  job->configFlag = 0;
  const auto config = [](const uint32_t colour[4], const QR_SinkConfig& c) {
    DCP_Configuration d;
    for (int i = 0; i < 4; ++i) {
      d.colour[i] = static_cast<int32_t>(colour[i]);
      d.sinkValues[i] = static_cast<int32_t>(c.sinkValues[i]);
    }
    d.packed = static_cast<int32_t>(c.packedFlag);
    return d;
  };
  job->configA = config(sink->colourA, sink->configA);
  job->configB = config(sink->colourB, sink->configB);
  job->planeStreamCount = static_cast<int32_t>(sink->planeStreamCount);
  // What the pipeline's stages read of the direct specification.
  job->directPlaneMode = direct->planeMode;
  job->channelsA = direct->setA.format[ES_FMT_CHANNELS];
  job->channelsB = direct->setB.format[ES_FMT_CHANNELS];
  job->tagWordA = direct->setA.tagWord;
  job->tagWordB = direct->setB.tagWord;
  return 0;
}

const ES_MatchParams* DCP_GetCodecTable(int32_t, int32_t codecId, int32_t, int32_t) {
  // Only codecId matters. For other codecs the answer is null, which DCP_CreateStreams takes as a
  // plane stream count of 1. The table is static and must not be freed.
  return codecId == ES_CODEC_ALLA2 || codecId == ES_CODEC_LRLE2 ? kCodecTable : nullptr;
}

int DCP_WriteFile(uint32_t handle, const void* buffer, uint32_t length, uint32_t* written) {
  return ES_StreamWriteDescriptor(handle, buffer, length, written);
}

// Picks the output by looking at the library path first, then the file path, and last the handle
// the caller supplied. The flags are set before anything can fail, so after a null result the
// caller still knows which kind was tried and what to release.
DCP_WriteFunction DCP_OpenOutput(DCP_Job* job, QR_OutputChannel* channel, int32_t* isLibrary,
                                 int32_t* isFile) {
  *isLibrary = 0;
  *isFile = 0;
  job->spoolLibrary = nullptr;
  if (!AllZero(channel->libraryPath)) {
    *isLibrary = 1;
    if (!Terminated(channel->libraryPath)) return nullptr;
    HMODULE module = LoadLibraryA(channel->libraryPath);
    if (module == nullptr) return nullptr;
    // The module is recorded before the function is looked up. If SO_WriteSpool is not found, the
    // result is null but the module can still be freed during teardown.
    job->spoolLibrary = module;
    return reinterpret_cast<DCP_WriteFunction>(GetProcAddress(module, "SO_WriteSpool"));
  }
  if (!AllZero(channel->filePath)) {
    *isFile = 1;
    // Until the file is open the handle names nothing the controller owns.
    channel->handle = static_cast<uint32_t>(-1);
    if (!Terminated(channel->filePath)) return nullptr;
    // Existing content is cut off unless keepContent is set. The mode 0664 applies only to a newly
    // created file and is reduced by the process's umask.
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (channel->keepContent != 0 ? 0 : O_TRUNC);
    const int fd = ::open(channel->filePath, flags, 0664);
    if (fd < 0) return nullptr;
    channel->handle = static_cast<uint32_t>(fd);
    // A failed seek is accepted when the offset is 0, since some files, such as pipes, have no
    // position at all. With any other offset the job needs the position, so the open fails.
    if (::lseek(fd, channel->seekOffset, channel->seekOrigin) < 0 && channel->seekOffset != 0) {
      // A position that cannot be had would put the job over other bytes.
      ::close(fd);
      channel->handle = static_cast<uint32_t>(-1);
      return nullptr;
    }
    return DCP_WriteFile;
  }
  // With neither path given, both flags stay 0 and the handle is left untouched. DCP_Create takes
  // this as output page by page.
  return DCP_WriteFile;
}

// Works on the caller's copy of the channel, so the caller has to store it back for the job to
// learn that the handle is gone.
void DCP_CloseOutput(DCP_Job* job, QR_OutputChannel* channel, int closeFile) {
  if (closeFile != 0) {
    // The unsigned handle is read as signed, so 0xFFFFFFFF means that nothing is open. Setting
    // that value afterwards makes a second close harmless.
    if (static_cast<int32_t>(channel->handle) >= 0) ::close(static_cast<int>(channel->handle));
    channel->handle = static_cast<uint32_t>(-1);
  } else if (job->libraryOutput != 0 && job->spoolLibrary != nullptr) {
    FreeLibrary(static_cast<HMODULE>(job->spoolLibrary));
    job->spoolLibrary = nullptr;
  }
}

int DCP_CreateStreams(const ES_SinkSpec* direct, DCP_WriteFunction write, DCP_Job* job,
                      const ES_MatchParams* codecTable) {
  int32_t count = 1;
  if (direct->codecId >= ES_CODEC_ALLA2) {
    count = job->planeStreamCount;
    // A count of 0 asks for the default. With a codec table that is the first word of its first
    // entry, 1; without a table it is 1 as well.
    if (count == 0) count = codecTable != nullptr ? codecTable[0].word[0] : 1;
  }
  const QR_OutputChannel channel = JobChannel(job);
  // A job with one destination, library or file, gets the spool output. A job that writes page by
  // page gets the rename output, whose handle or base name DCP_StartPage changes for each page.
  if (job->libraryOutput != 0 || job->fileOutput != 0) {
    ES_StreamSpoolOutput* out =
        ES_StreamSpoolOutput_Create(write, channel.handle, count, job->services);
    if (out == nullptr) return -1;
    job->outputWriter = &out->pub;
  } else {
    ES_StreamRenameOutput* out = ES_StreamRenameOutput_Create(
        write, channel.handle, count, Terminated(channel.filePath) ? channel.filePath : nullptr,
        job->services);
    if (out == nullptr) return -1;
    job->outputWriter = &out->pub;
  }
  job->writerGroup1 = job->writerGroup2 = nullptr;
  job->readerGroup1 = job->readerGroup2 = nullptr;
  job->fifthWord = 0;
  // Formats below ES_FORMAT_ALLA2 need no temporary streams: the table and all four groups stay
  // null, which DCP_Create passes on and DCP_DestroyStreams skips.
  if (direct->formatCode < ES_FORMAT_ALLA2) return 0;
  // The plane stream count comes from the caller and may be negative; it is refused here, before
  // it enters the size computation.
  if (count < 1) return -1;
  const size_t bytes = sizeof(ES_Stream*) * 4 * static_cast<size_t>(count);
  job->streamTable = static_cast<ES_Stream**>(ES_Sys_Alloc(job->services, bytes));
  if (job->streamTable == nullptr) return -1;
  // A failure part way leaves later entries null, and that is how DCP_DestroyStreams tells which
  // streams were made.
  std::memset(job->streamTable, 0, bytes);
  // The count has to be stored before the rounds, because MakeStreamRound finds its rows with it
  // and the cleanup loops over four times as many entries.
  job->streamCount = count;
  for (int round = 0; round < 2; ++round)
    if (MakeStreamRound(job, round) != 0) return -1;
  return 0;
}

// Copes with a partly built set, and every pointer is cleared after use, so a second call finds
// nothing to do. A part that fails to go is reported by -1 but does not stop the rest.
int DCP_DestroyStreams(DCP_Job* job) {
  int result = 0;
  if (job->outputWriter != nullptr && ES_StreamOutputDestroy(job->outputWriter) != 0) result = -1;
  job->outputWriter = nullptr;
  ES_StreamGroup* groups[4] = {
      job->writerGroup1 != nullptr ? &job->writerGroup1->pub : nullptr,
      job->readerGroup1 != nullptr ? &job->readerGroup1->pub : nullptr,
      job->writerGroup2 != nullptr ? &job->writerGroup2->pub : nullptr,
      job->readerGroup2 != nullptr ? &job->readerGroup2->pub : nullptr,
  };
  // A page that failed half-way can leave members open; closing the rest
  // answers -1 for those already closed, which is no fault here.
  for (ES_StreamGroup* g : groups) {
    if (g == nullptr) continue;
    // Closing works on the active members, and a page may have used fewer than there are. Raising
    // the number to the capacity first makes sure that none is left open.
    ES_StreamGroupSetActive(g, ES_StreamGroupCapacity(g));
    ES_StreamGroupCloseAll(g);
  }
  if (job->streamTable != nullptr) {
    for (int32_t i = 0; i < 4 * job->streamCount; ++i) {
      ES_Stream* s = job->streamTable[i];
      // The streams are destroyed after the groups have closed them, and the groups themselves go
      // only after that.
      if (s != nullptr && ES_StreamFileDestroy(s) != 0) result = -1;
    }
    ES_Sys_Free(job->services, job->streamTable);
    job->streamTable = nullptr;
  }
  for (ES_StreamGroup* g : groups)
    if (g != nullptr) ES_StreamGroupDestroy(g);
  job->writerGroup1 = job->writerGroup2 = nullptr;
  job->readerGroup1 = job->readerGroup2 = nullptr;
  return result;
}

// On failure this returns null with all its own parts released, but services remains the caller's.
// After success, services goes with the job, because DCP_Destroy destroys it too.
DCP_Job* DCP_Create(ES_Sys* services, const QR_InitParams* params, const QR_OutputChannel* channel,
                    const QR_EdgeSinkSpec* sink, const QR_ColorParams* colour, const QR_DebugFile*,
                    const QR_ResourcePath* resources) {
  auto* job = static_cast<DCP_Job*>(ES_Sys_Alloc(services, sizeof(DCP_Job)));
  if (job == nullptr) return nullptr;
  // Zeroed memory makes Teardown usable at any later point: a part not yet made is a null pointer
  // and is passed over.
  std::memset(job, 0, sizeof *job);
  job->services = services;
  // Zero is a valid descriptor, so "no output" has to be -1, and it must be in place before the
  // first possible call of fail.
  job->location[0] = job->location[1] = -1;
  const auto fail = [job]() -> DCP_Job* {
    Teardown(job);
    return nullptr;
  };

  ES_SinkSpec direct;
  ES_SinkSpec file;
  DCP_ParseEdgeSinkSpec(&direct, sink, job, &file);
  job->formatCode = direct.formatCode;
  job->codecId = direct.codecId;

  // Opening may write a new handle into the channel, so it gets a copy and the caller's structure
  // stays unchanged.
  QR_OutputChannel ch = *channel;
  int32_t isLibrary = 0;
  int32_t isFile = 0;
  const DCP_WriteFunction write = DCP_OpenOutput(job, &ch, &isLibrary, &isFile);
  // Flags and channel are stored before write is checked: Teardown decides from them whether a
  // file has to be closed or a library freed.
  job->libraryOutput = isLibrary;
  job->fileOutput = isFile;
  SetJobChannel(job, ch);
  if (write == nullptr) return fail();
  // Here the handle belongs to the caller. With location at -1 and fileOutput at 0, Teardown will
  // not close it.
  if (isLibrary == 0 && isFile == 0) {
    job->perPageOutput = 1;
    job->location[0] = job->location[1] = -1;
  } else {
    job->location[0] = static_cast<int32_t>(ch.handle);
    job->location[1] = -1;
  }
  job->writeFunction = write;

  job->codecTable = DCP_GetCodecTable(0, job->codecId, 0, 0);
  if (DCP_CreateStreams(&direct, write, job, job->codecTable) != 0) return fail();

  // The pipeline's stages and the colour object fetch their blocks while
  // they are made, so the resource library is bound first.
  if (!Terminated(resources->path) || RES_Load(resources->path, &job->resources) != 0)
    return fail();

  // The entries are null for formats without temporary streams, and the last one is null for every
  // format.
  ES_StreamGroup* const groups[ES_MGR_GROUPS] = {
      job->writerGroup1 != nullptr ? &job->writerGroup1->pub : nullptr,
      job->readerGroup1 != nullptr ? &job->readerGroup1->pub : nullptr,
      job->writerGroup2 != nullptr ? &job->writerGroup2->pub : nullptr,
      job->readerGroup2 != nullptr ? &job->readerGroup2->pub : nullptr,
      nullptr,
  };
  job->maxPageWidth = params->maxPageWidth;
  job->maxPageHeight = params->maxPageHeight;
  job->manager =
      ES_EdgeSink2MgrCreate(params->maxPageWidth, params->maxPageHeight, 4,
                            params->outputResolutionX, params->outputResolutionY, &direct, &file,
                            job->codecTable, groups, job->outputWriter, services, job);
  if (job->manager == nullptr) return fail();

  job->backPageTurnMode = params->backPageTurnMode;
  job->outputResX = params->outputResolutionX;
  job->outputResY = params->outputResolutionY;
  job->inputResX = params->inputResolutionX;
  job->inputResY = params->inputResolutionY;

  // The band types have to be set before DCP_MakeColorParameter runs, as it chooses between output
  // modes 4 and 5 from bandTypeA.
  job->bandTypeA = static_cast<int32_t>(sink->configA.bandType);
  job->bandTypeB = static_cast<int32_t>(sink->configB.bandType);
  job->colourBuffer = static_cast<QR_ColorParams*>(ES_Sys_Alloc(services, sizeof(QR_ColorParams)));
  if (job->colourBuffer == nullptr) return fail();
  DCP_MakeColorParameter(colour, job->colourBuffer, job);
  job->colour = CST_Create(job->colourBuffer, services, job);
  if (job->colour == nullptr) return fail();
  job->pageCount = 0;
  job->formatCode2 = direct.formatCode;
  return job;
}

int DCP_Destroy(DCP_Job* job) {
  if (job == nullptr) return -1;
  // Teardown frees the job, so the services pointer is fetched first. The services are destroyed
  // even when a part of the job refused to go, and that failure is still returned.
  ES_Sys* services = job->services;
  const int result = Teardown(job);
  ES_Sys_Destroy(services);
  return result;
}

int DCP_StartJob(DCP_Job* job, int32_t patternMode) {
  // The manager starts before the Imager, and if it fails the Imager job is not started. imagerJob
  // must have been set through DCP_SetImagerJob by now.
  const int r = ES_EdgeSink2MgrStartJob(job->manager, job->location, 0);
  if (r != 0) return r;
  return IMG_Imager_StartJob(job->imagerJob, patternMode);
}

int DCP_EndJob(DCP_Job* job) {
  // If the manager cannot finish, neither the Imager's job end nor the trailer follows.
  const int r = ES_EdgeSink2MgrEndJob(job->manager, 0);
  if (r != 0) return r;
  const int imager = IMG_Imager_EndJob(job->imagerJob);
  if (job->trailerLength == 0) return imager;
  // The trailer is written only now, after the manager has ended the job, so it comes behind the
  // page data. A failed write takes precedence over the Imager's result.
  const int written = ES_StreamOutputWriteBytes(job->outputWriter, job->trailer,
                                                static_cast<uint32_t>(job->trailerLength));
  if (written != 0) return written;
  // The trailer still goes out after a failed Imager job end, so the stream
  // is complete, but the failure is not hidden.
  return imager != 0 ? -1 : 0;
}

int DCP_SendJobHeader(DCP_Job* job, const QR_ByteBlock* block) {
  if (block == nullptr) return -1;
  // The header is written at once, unlike the trailer, so it has to be sent before any page data
  // goes out.
  return ES_StreamOutputWriteBytes(job->outputWriter, block->bytes, block->count);
}

int DCP_SendJobTrailer(DCP_Job* job, const QR_ByteBlock* block) {
  if (block == nullptr) return -1;
  // A new trailer replaces the old one, and a block with a count of 0 removes it. Pointer and
  // length are cleared right after the free, so a failed allocation leaves no stale pointer for
  // DCP_EndJob or Teardown.
  ES_Sys_Free(job->services, job->trailer);
  job->trailer = nullptr;
  job->trailerLength = 0;
  if (block->count == 0) return 0;
  auto* copy = static_cast<uint8_t*>(ES_Sys_Alloc(job->services, block->count));
  if (copy == nullptr) return -1;
  // The bytes are copied because they are needed only in DCP_EndJob, and the caller may have
  // reused its block by then.
  std::memcpy(copy, block->bytes, block->count);
  job->trailer = copy;
  job->trailerLength = static_cast<int32_t>(block->count);
  return 0;
}

ES_Distributor* DCP_GetEdgeSinkSet(DCP_Job* job) {
  return job->manager != nullptr ? ES_EdgeSink2MgrGetDistributor(job->manager) : nullptr;
}
CST_Object* DCP_GetColorParameter(DCP_Job* job) { return job->colour; }
int DCP_SetImagerJob(DCP_Job* job, IMG_Job* imagerJob) {
  if (imagerJob == nullptr) return -1;
  // The Imager job is only borrowed; Teardown does not release it.
  job->imagerJob = imagerJob;
  return 0;
}

int DCP_StartPage(DCP_Job* job, IMG_PageRecord* page, const QR_OutputChannel* channel,
                  const QR_PageOutput* output) {
  if (page == nullptr || output == nullptr) return -1;
  const uint16_t kind = page->kind;
  job->pageKind = kind;
  // A selection of 0 decides by page: kind 1 takes configuration A, any other kind B. A selection
  // of 1 forces A, and any other value forces B.
  job->configFlag = job->configSelection == 0 ? (kind == 1) : (job->configSelection == 1);
  // This changes the caller's record, and the copy made below inherits it. The kind the page came
  // with lives on only in the local variable, which the depths further down depend on.
  page->kind = 2;

  uint16_t orientation = page->orientation;
  // One quarter turn moves the orientation on by one: 1 to 2, 2 to 3, 3 to 4, and 4 back to 1.
  // Values outside 1 to 4 are left as they are.
  if (GetU16(output->bytes + QR_PO_TURN) == 1 && orientation >= 1 && orientation <= 4)
    orientation = static_cast<uint16_t>(orientation % 4 + 1);
  if (job->formatCode2 == kFormatTen) {
    if (orientation < 1 || orientation > 4) return -1;
    if (GetU16(output->bytes + QR_PO_BACK_PAGE) == 2) {
      // On a back page, mode 2 exchanges 1 and 3 (4 - 1 = 3) and mode 3 exchanges 2 and 4 (6 - 2 =
      // 4). The test uses the orientation after the quarter turn above.
      if (job->backPageTurnMode == 2 && (orientation == 1 || orientation == 3))
        orientation = static_cast<uint16_t>(4 - orientation);
      else if (job->backPageTurnMode == 3 && (orientation == 2 || orientation == 4))
        orientation = static_cast<uint16_t>(6 - orientation);
    }
  }
  job->orientation = orientation;
  // From here on the size is changed only in this copy, so the caller's record keeps its own
  // width, height and extents.
  IMG_PageRecord copy = *page;
  copy.orientation = orientation;
  const bool turned = orientation == 2 || orientation == 4;
  if (turned) {
    // At orientations 2 and 4 the page lies on its side, so the limits and the rounding below have
    // to apply to the exchanged sides.
    std::swap(copy.width, copy.height);
    std::swap(copy.extentX, copy.extentY);
  }

  DCP_PageRecord descriptor;
  std::memset(&descriptor, 0, sizeof descriptor);
  descriptor.size = DCP_PAGE_RECORD_SIZE;
  // The bytes array starts behind the 4-byte size field, so byte 4 of the output block lands at
  // index 0 and the offsets of both layouts agree.
  std::memcpy(descriptor.bytes, output->bytes + 4, 44);  // bytes 4..47

  const int32_t bandType = job->configFlag != 0 ? job->bandTypeA : job->bandTypeB;
  uint32_t multiple = 8;
  if (bandType == 1)
    multiple = job->formatCode2 == kFormatTen || job->formatCode2 == ES_FORMAT_KDV ? 32 : 64;
  // Rounding comes before the comparison with the maximum: a width of 1000 becomes 1024 for a
  // multiple of 64 or 32 but stays 1000 for 8.
  uint32_t width = RoundUp(copy.width, multiple);
  uint32_t height = copy.height;
  if (width > job->maxPageWidth) {
    copy.extentX -= static_cast<float>(width - job->maxPageWidth);
    width = job->maxPageWidth;
  }
  if (height > job->maxPageHeight) {
    copy.extentY -= static_cast<float>(height - job->maxPageHeight);
    height = job->maxPageHeight;
  }
  copy.width = static_cast<uint16_t>(width);
  copy.height = static_cast<uint16_t>(height);
  // The extents go back to the axes of the page before turning, because DCP_RotateAxis subtracts
  // coordinates from the width and height along those axes.
  job->pageExtent[0] = turned ? copy.extentY : copy.extentX;
  job->pageExtent[1] = turned ? copy.extentX : copy.extentY;

  const float ox = GetReal(output->bytes + QR_PO_ORIGIN_X);
  const float oy = GetReal(output->bytes + QR_PO_ORIGIN_Y);
  const float pw = GetReal(output->bytes + QR_PO_PRINTABLE_W);
  const float ph = GetReal(output->bytes + QR_PO_PRINTABLE_H);
  // The printable area is kept in the axes of the turned page, as left, top, right, bottom. An
  // origin of 10 and a width of 100 give the edges 10 and 111; for a turned page the x values
  // become top and bottom.
  if (!turned) {
    job->printable[0] = ox;
    job->printable[1] = oy;
    job->printable[2] = ox + pw + 1;
    job->printable[3] = oy + ph + 1;
  } else {
    job->printable[0] = oy;
    job->printable[1] = ox;
    job->printable[2] = oy + ph + 1;
    job->printable[3] = ox + pw + 1;
  }
  job->pageWidth = copy.width;
  job->pageHeight = copy.height;

  uint8_t depths[4] = {0, 0, 0, 0};
  if (kind == 1) {
    std::memset(depths, 8, sizeof depths);
  } else if (bandType == 1) {
    const uint8_t packed[4] = {5, 5, 2, 5};
    std::memcpy(depths, packed, sizeof depths);
  }
  // Byte 46 of the record is index 42 of the array. This has to follow the copy above, which also
  // filled bytes 46 and 47; the depths replace them and go on to byte 49.
  std::memcpy(descriptor.bytes + 46 - 4, depths, sizeof depths);
  // Bytes 50 and 51 carry nothing; they are zero rather than whatever the
  // stack held.

  if (job->perPageOutput != 0) {
    if (channel == nullptr) return -1;
    QR_OutputChannel ch = *channel;
    if (AllZero(ch.filePath) || !Terminated(ch.filePath)) return -1;
    if (job->formatCode2 < ES_FORMAT_ALLA2) {
      // A page's output goes to its file; a library named for one page is
      // refused without being loaded.
      if (!AllZero(ch.libraryPath)) return -1;
      int32_t isLibrary = 0;
      int32_t isFile = 0;
      // DCP_OpenOutput clears spoolLibrary on entry, so the job's value is saved and put back.
      void* const jobLibrary = job->spoolLibrary;
      const DCP_WriteFunction write = DCP_OpenOutput(job, &ch, &isLibrary, &isFile);
      job->spoolLibrary = jobLibrary;
      if (write == nullptr || isFile == 0) return -1;
      SetJobChannel(job, ch);
      // A value that is not negative marks the page's file as open. If the page never reaches a
      // successful DCP_EndPage, Teardown closes the file on this evidence.
      job->location[0] = static_cast<int32_t>(ch.handle);
      ES_StreamOutputSetHandle(job->outputWriter, ch.handle);
    } else {
      SetJobChannel(job, ch);
      // For these formats no file is opened here; the output is only told the name to work from,
      // and location stays at -1.
      const int r = ES_StreamOutputSetBaseName(job->outputWriter, ch.filePath);
      if (r != 0) return r;
    }
  }

  if (IMG_Imager_StartPage(job->imagerJob, &copy, &descriptor,
                           const_cast<int32_t*>(DCP_PM_PARAMETER)) != 0)
    return -1;
  const int r = ES_EdgeSink2MgrSetPageMode(job->manager, job->configFlag, &descriptor);
  // Only pages that both the Imager and the manager accepted are counted.
  if (r == 0) ++job->pageCount;
  return r;
}

int DCP_EndPage(DCP_Job* job, int32_t value) {
  // The Imager ends its page before the manager does. If either fails, the page's file stays open
  // and location keeps its handle, which leaves the closing to Teardown.
  if (IMG_Imager_EndPage(job->imagerJob) != 0) return -1;
  const int r = ES_EdgeSink2MgrEndPageMode(job->manager, value);
  if (r != 0) return r;
  if (job->perPageOutput != 0 && job->formatCode2 < ES_FORMAT_ALLA2) {
    QR_OutputChannel ch = JobChannel(job);
    DCP_CloseOutput(job, &ch, 1);
    // The channel is stored with its handle at -1, so the descriptor cannot be closed a second
    // time after the system has given the number to another file.
    SetJobChannel(job, ch);
    job->location[0] = -1;
  }
  return 0;
}

int DCP_ShowPage(DCP_Job* job) {
  IMG_Job* imager = job->imagerJob;
  // The margins are given in page pixels, so whatever matrix and clip the page's content left
  // behind are replaced before the white rectangles are drawn.
  IMG_Imager_SetMatrix(imager, 1, 0, 0, 1, 0, 0);
  IMG_Imager_SetDrawMode(imager, 2);
  IMG_Imager_SetRopMode(imager, 1, 13);
  const uint8_t white[3] = {0xFF, 0xFF, 0xFF};
  IMG_Imager_SetSolidColor(imager, 2, 4, white);
  IMG_Imager_InitClip(imager);
  const float W = job->pageWidth;
  const float H = job->pageHeight;
  const float L = job->printable[0];
  const float T = job->printable[1];
  const float R = job->printable[2];
  const float B = job->printable[3];
  // White strips cover what lies outside the printable area: top, left, right, then bottom. On a
  // page 1000 wide with edges 10 and 991, the side strips run from 0 to 10.5 and from 991 to
  // 1000.5.
  if (W > 0 && T > 0) IMG_Imager_DrawRectangle(imager, 0, 0, W + 0.5f, T, 0);
  // Columns are filled by pixel centres up to the right edge, so the left
  // margin's edge takes the same half pixel as the page's right edge;
  // without it the last unprintable column keeps its ink.
  if (L > 0 && T < B) IMG_Imager_DrawRectangle(imager, 0, 0, L + 0.5f, H + 0.5f, 0);
  if (R < W && T < B) IMG_Imager_DrawRectangle(imager, R, 0, W + 0.5f, H + 0.5f, 0);
  if (W > 0 && B < H) IMG_Imager_DrawRectangle(imager, 0, B, W + 0.5f, H + 0.5f, 0);
  const DCP_Configuration& config = PageConfiguration(job);
  // The second location repeats the first for a packed configuration and is -1 otherwise. It is
  // set for each page because the configuration may change between pages.
  job->location[1] = config.packed != 0 ? job->location[0] : -1;
  return IMG_Imager_ShowPage(imager, job->location, const_cast<DCP_Configuration*>(&config));
}

int DCP_RotateAxis(DCP_Job*, const float in[6], float out[6], int32_t orientation, float width,
                   float height) {
  // All six values are read before any is written, so in and out may be the same array.
  const float a = in[0], b = in[1], c = in[2], d = in[3], e = in[4], f = in[5];
  switch (orientation) {
    case 2:  // (X, Y) -> (Wy - 1 - Y, X)
      // The new X is height - 1 minus the old Y, so the Y terms b, d and f move to the X places
      // with their sign turned. A translation of (10, 30) at height 100 becomes (69, 10).
      out[0] = -b, out[1] = a, out[2] = -d, out[3] = c, out[4] = height - 1 - f, out[5] = e;
      break;
    case 3:  // (X, Y) -> (Wx - 1 - X, Wy - 1 - Y)
      out[0] = -a, out[1] = -b, out[2] = -c, out[3] = -d;
      out[4] = width - 1 - e, out[5] = height - 1 - f;
      break;
    case 4:  // (X, Y) -> (Y, Wx - 1 - X)
      out[0] = b, out[1] = -a, out[2] = d, out[3] = -c, out[4] = f, out[5] = width - 1 - e;
      break;
    default:
      for (int i = 0; i < 6; ++i) out[i] = in[i];
      break;
  }
  return 0;
}

int DCP_SetAxis(DCP_Job* job, float a, float b, float c, float d, float tx, float ty) {
  IMG_Matrix m = {a, b, c, d, tx, ty};
  // With equal resolutions the matrix is used as it is. Otherwise, 600 in and 1200 out scales by
  // 2; the cast keeps the division from being an integer one.
  if (job->outputResX != job->inputResX || job->outputResY != job->inputResY) {
    if (job->inputResX == 0 || job->inputResY == 0) return -1;
    const IMG_Matrix scale = {static_cast<float>(job->outputResX) / job->inputResX, 0, 0,
                              static_cast<float>(job->outputResY) / job->inputResY, 0, 0};
    IMG_Matrix scaled;
    if (IMG_Matrix_Multiply(&m, &scale, &scaled) != 0) return -1;
    m = scaled;
  }
  const float in[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
  float out[6];
  // Turning comes after scaling because the extents and the "- 1" count output pixels. Orientation
  // and extents come from DCP_StartPage, so a matrix set earlier would be turned for the page
  // before.
  DCP_RotateAxis(job, in, out, job->orientation, job->pageExtent[0], job->pageExtent[1]);
  return IMG_Imager_SetMatrix(job->imagerJob, out[0], out[1], out[2], out[3], out[4], out[5]);
}

int DCP_MakeColorParameter(const QR_ColorParams* in, QR_ColorParams* out, DCP_Job* job) {
  if (in == nullptr || out == nullptr) return -1;
  std::memcpy(out, in, sizeof *out);
  out->control = 0;
  // The choice matches the one in DCP_StartPage: a selection of 0 follows configFlag, 1 takes A,
  // and anything else takes B.
  const DCP_Configuration* description = &job->configB;
  if (job->configSelection == 0) {
    if (job->configFlag != 0) description = &job->configA;
  } else if (job->configSelection == 1) {
    description = &job->configA;
  }
  out->one = 1;
  uint16_t mode;
  // Colour value 0 gives mode 4, 2 gives mode 1, and 3 or 4 gives mode 3. Any other value returns
  // -1 with the copy made and control and one set, but with outputMode and flags as the caller had
  // them and pageKind unchanged.
  switch (description->colour[0]) {
    case 0:
      mode = 4;
      break;
    case 2:
      mode = 1;
      break;
    case 3:
    case 4:
      mode = 3;
      break;
    default:
      return -1;
  }
  // Mode 4 holds only when band type A is 1, even if configuration B was chosen above; otherwise
  // it becomes 5.
  if (job->bandTypeA != 1 && mode == 4) mode = 5;
  out->outputMode = mode;
  // Clears the bit of value 2 and keeps the others, so 7 becomes 5.
  for (int i = 0; i < 3; ++i) out->flags[i] &= ~2u;
  // This replaces the page kind that DCP_StartPage stored: 1 for modes 4 and 5, and 2 for modes 1
  // and 3.
  job->pageKind = (mode == 2 || mode == 4 || mode == 5) ? 1 : 2;
  return 0;
}

int DCP_SetColorParameter(DCP_Job* job, const QR_ColorParams* colour) {
  // A description the conversion does not know leaves the rest of the copy
  // as prepared; the one-plane pages of the driver rely on that.
  DCP_MakeColorParameter(colour, job->colourBuffer, job);
  // The job's one buffer is filled again, so the colour object has to take it in before the Imager
  // is handed that object.
  CST_SetParameter(job->colour, job->colourBuffer);
  return IMG_Imager_SetColorParameter(job->imagerJob, job->colour);
}
