// The distributor.
#include "Library/Decomposer/EdgeSink/Distributor/ES_Distributor.h"

#include <unistd.h>

#include <cstring>

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/ES_Writer.h"
#include "Library/Decomposer/EdgeSink/Factory/ES_SinkFactory.h"
#include "Library/Decomposer/EdgeSink/Formatter/ES_ALLAPageFile.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Failure points of the module's messages.
enum : int {
  // Each hundred belongs to one routine, and an entry without a value is the one before it plus 1,
  // so kPointReplayHeader is logged as 403. Inserting an entry in the middle renumbers those after
  // it in its group.
  kPointCreate = 101,
  kPointEndJobDirect = 201,
  kPointEndJobFile,
  kPointSetPageMode = 301,
  kPointEndPageMode,
  kPointFilePageMode = 401,
  kPointBadMode,
  kPointReplayHeader,
  kPointSinkStart,
  kPointNoLine = 501,
  kPointPutLine = 601,
  kPointDecoderEnd = 701,
  kPointSinkEnd,
  kPointFileEndPageMode,
};

void Log(ES_Distributor* d, int point) { ES_LogFatal(d->services, ES_DISTRIBUTOR_MODULE, point); }

}  // namespace

// Copies both specifications but only keeps the pointers to the stages, the store and the
// services, so those must outlive the record. fileSpec is read even when fileSink is null and so
// must always point at a specification.
ES_Distributor* ES_DistributorCreate(const ES_SinkSpec* directSpec, ES_Sink* directSink,
                                     const ES_SinkSpec* fileSpec, ES_Sink* fileSink,
                                     ES_Writer* reader, ES_Codec* decoder, ES_LineStore* store,
                                     ES_Sys* services) {
  auto* d = static_cast<ES_Distributor*>(ES_Sys_Alloc(services, sizeof(ES_Distributor)));
  if (d == nullptr) {
    ES_LogFatal(services, ES_DISTRIBUTOR_MODULE, kPointCreate);
    return nullptr;
  }
  *d = ES_Distributor{};
  d->directSpec = *directSpec;
  d->fileSpec = *fileSpec;
  d->services = services;
  d->store = store;
  d->directSink = directSink;
  d->fileSink = fileSink;
  d->reader = reader;
  d->decoder = decoder;
  d->state = ES_DIST_IDLE;
  d->replaying = 0;
  d->currentSink = directSink;
  d->currentLine = nullptr;
  return d;
}

int ES_DistributorDestroy(ES_Distributor* d) {
  if (d != nullptr) ES_Sys_Free(d->services, d);
  return 0;
}

int ES_DistributorStartJob(ES_Distributor* d, int32_t* outputDescriptor, int32_t reserved) {
  d->state = ES_DIST_JOB;
  d->directSink->ops.StartJob(d->directSink, outputDescriptor, reserved);
  if (d->fileSink != nullptr) d->fileSink->ops.StartJob(d->fileSink, nullptr, 0);
  return 0;
}

int ES_DistributorEndJob(ES_Distributor* d, int32_t reserved) {
  d->state = ES_DIST_IDLE;
  int r = d->directSink->ops.EndJob(d->directSink, reserved);
  if (r != 0) {
    Log(d, kPointEndJobDirect);
    return r;
  }
  if (d->fileSink != nullptr) {
    r = d->fileSink->ops.EndJob(d->fileSink, 0);
    if (r != 0) {
      Log(d, kPointEndJobFile);
      return r;
    }
  }
  return 0;
}

// Reaches the direct sink only. The file sink gets its mode in ES_DistributorStartPage and gives
// it up in ES_DistributorEndPage, page by page.
int ES_DistributorSetPageMode(ES_Distributor* d, int32_t flag, const DCP_PageRecord* page) {
  const int r = d->directSink->ops.SetPageMode(d->directSink, flag, page);
  if (r != 0) Log(d, kPointSetPageMode);
  return r;
}

int ES_DistributorEndPageMode(ES_Distributor* d, int32_t reserved) {
  const int r = d->directSink->ops.EndPageMode(d->directSink, reserved);
  if (r != 0) Log(d, kPointEndPageMode);
  return r;
}

namespace {

// The short form of a stored page's header names only W, H and the bits per
// pixel; the pixel record is that of the set the file sink stored the page
// with, and the header must be the one that set would have written.
int ReadShortHeader(int fd, const ES_PageModeSet& stored, ES_ALLAPageFileHeader* header) {
  uint8_t got[ES_PAGE_FILE_SHORT_HEADER_SIZE];
  size_t n = 0;
  // read may return fewer bytes than asked for, so the loop goes on until the header is full; end
  // of file or an error before that counts as a damaged header.
  while (n < sizeof got) {
    const ssize_t r = ::read(fd, got + n, sizeof got - n);
    if (r <= 0) return -2;
    n += static_cast<size_t>(r);
  }
  // Big-endian: bytes 00 00 01 4D give 333. The casts keep the shift by 24 in unsigned arithmetic.
  const int32_t width = int32_t(uint32_t(got[4]) << 24 | uint32_t(got[5]) << 16 |
                                uint32_t(got[6]) << 8 | got[7]);
  const int32_t height = int32_t(uint32_t(got[8]) << 24 | uint32_t(got[9]) << 16 |
                                 uint32_t(got[10]) << 8 | got[11]);
  uint8_t want[ES_PAGE_FILE_SHORT_HEADER_SIZE];
  // Width and height come from the file itself, so this comparison really checks the other bytes:
  // the magic and whatever the writer derives from the set's format and tag mode. A size the
  // writer refuses fails here as well.
  if (ES_ALLAShortHeaderWrite(stored.format[0], stored.tagWord & 0xFF, width, height, want) !=
          sizeof want ||
      std::memcmp(got, want, sizeof want) != 0)
    return -2;
  header->magic = ES_PAGE_FILE_SHORT_MAGIC;
  header->width = width;
  header->height = height;
  std::memcpy(header->values, stored.format, sizeof header->values);
  header->tagMode = stored.tagWord & 0xFF;
  return 0;
}

}  // namespace

int ES_DistributorReadPageFileHeader(int32_t* replayPair, ES_Codec* decoder, ES_Writer* reader,
                                     const ES_PageModeSet* storedSet, int32_t width,
                                     int32_t height) {
  const int fd = replayPair[0];
  // The descriptor may stand anywhere, for instance at the end after the page was written, so
  // reading starts with a rewind.
  if (::lseek(fd, 0, SEEK_SET) != 0) return -1;
  ES_ALLAPageFileHeader header{};
  int r = ES_ALLAPageFileHeaderReadFd(fd, &header);
  // Only a bad magic (-1) leads to the short form; a header with the right magic but a bad end
  // (-2) is refused below without a second try.
  if (r == -1 && storedSet != nullptr) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return -1;
    uint8_t magic[4];
    if (::read(fd, magic, sizeof magic) != sizeof magic ||
        (uint32_t(magic[0]) << 24 | uint32_t(magic[1]) << 16 | uint32_t(magic[2]) << 8 |
         magic[3]) != ES_PAGE_FILE_SHORT_MAGIC)
      return -1;
    // ReadShortHeader reads and compares the whole header, magic included, so the four bytes just
    // read have to be read again.
    if (::lseek(fd, 0, SEEK_SET) != 0) return -1;
    r = ReadShortHeader(fd, *storedSet, &header);
  }
  if (r != 0) return r;
  if ((width > 0 && header.width != width) || (height > 0 && header.height != height)) return -2;
  // Flag 0 selects set B, the set stored pages are written with. It must come before StartPage,
  // which fails while no set is selected.
  decoder->ops.SetPageMode(decoder, 0, nullptr);
  // Nothing seeks after the header was read, so the reader is handed the descriptor where that
  // read left it.
  const int32_t opened = reader->ops.Open(reader, nullptr, 0, ES_WRITER_READ, static_cast<uint32_t>(fd));
  if (opened != 0) return opened;
  return decoder->ops.StartPage(decoder, header.width, header.height, header.values);
}

int ES_DistributorStartPage(ES_Distributor* d, int32_t mode, void* workArea, size_t workSize,
                            int32_t width, int32_t height, const int32_t* colour,
                            int32_t* replayPair, int32_t* outputPair, int32_t* extra) {
  if (mode == ES_DIST_MODE_DIRECT) {
    ES_SinkInitOps(d->directSink, d->directSpec.formatCode);
    d->state = ES_DIST_DIRECT_PAGE;
    d->currentSink = d->directSink;
  } else if (mode == ES_DIST_MODE_FILE && d->fileSink != nullptr) {
    // Flag 0 selects set B for the stored page; the matching EndPageMode is in
    // ES_DistributorEndPage, which recognises such a page by the state set below.
    if (d->fileSink->ops.SetPageMode(d->fileSink, 0, nullptr) != 0) Log(d, kPointFilePageMode);
    ES_SinkInitOps(d->fileSink, d->fileSpec.formatCode);
    d->state = ES_DIST_FILE_PAGE;
    d->currentSink = d->fileSink;
  } else {
    // Also reached for file mode in a job without a file sink. State and current sink are still
    // those from before the call.
    Log(d, kPointBadMode);
    return -1;
  }
  d->currentLine = nullptr;
  if (d->decoder != nullptr) ES_DecoderInitOps(d->decoder, &d->fileSpec);
  if (replayPair == nullptr || replayPair[0] == -1) {
    d->replaying = 0;
  } else {
    // Set before the header is read, because ES_DistributorEndPage goes by this flag when it
    // decides whether to end the decoder's page and mode.
    d->replaying = 1;
    // A replay needs both the reader and the decoder; without either one the page fails with -1.
    // Passing set B lets pages stored under the short header be read, and the renderer's size
    // makes a page of another size fail with -2.
    const int r = d->decoder != nullptr && d->reader != nullptr
                      ? ES_DistributorReadPageFileHeader(replayPair, d->decoder, d->reader,
                                                         &d->fileSpec.setB, width, height)
                      : -1;
    if (r != 0) {
      Log(d, kPointReplayHeader);
      return r;
    }
  }
  const int r = d->currentSink->ops.StartPage(d->currentSink, workArea, workSize, width, height,
                                              colour, replayPair, outputPair, extra);
  if (r != 0) Log(d, kPointSinkStart);
  return r;
}

ES_SpanLine* ES_DistributorGetLine(ES_Distributor* d) {
  // A replayed line comes filled from the decoder, while a rendered one is an empty buffer taken
  // straight from the store, not through the sink's GetLine. It is remembered because
  // ES_DistributorPutLine takes no line argument.
  d->currentLine = d->replaying ? d->decoder->ops.GetLine(d->decoder)
                                : ES_LineStoreGetSpanLine(d->store);
  if (d->currentLine == nullptr) Log(d, kPointNoLine);
  return d->currentLine;
}

// Needs a successful ES_DistributorGetLine before each call: the remembered line is passed on
// without a null check and is not cleared afterwards.
int ES_DistributorPutLine(ES_Distributor* d) {
  if (d->currentSink == nullptr) return -1;
  const int r = d->currentSink->ops.PutLine(d->currentSink, d->currentLine);
  if (r != 0) Log(d, kPointPutLine);
  return r;
}

int ES_DistributorEndPage(ES_Distributor* d) {
  // Saved because the state is reset at once, while the last step still has to know whether this
  // was a file page.
  const int32_t was = d->state;
  d->state = ES_DIST_JOB;
  // Every stage ends its page even after an earlier one failed, so that a
  // failed page (a damaged stored page, a refused line) leaves no sink with
  // a page open and the next page starts cleanly.  The first failure is the
  // answer.
  int first = 0;
  if (d->replaying) {
    const int r = d->decoder->ops.EndPage(d->decoder);
    if (r != 0) {
      Log(d, kPointDecoderEnd);
      first = r;
    }
    // Pairs with the SetPageMode call in ES_DistributorReadPageFileHeader.
    d->decoder->ops.EndPageMode(d->decoder, 0);
  }
  if (d->currentSink == nullptr) return first != 0 ? first : -1;
  const int r = d->currentSink->ops.EndPage(d->currentSink);
  if (r != 0) {
    Log(d, kPointSinkEnd);
    // If the decoder failed with -2 and the sink then fails with -1, both are logged and -2 is
    // returned.
    if (first == 0) first = r;
  }
  if (was == ES_DIST_FILE_PAGE) {
    const int m = d->fileSink->ops.EndPageMode(d->fileSink, 0);
    if (m != 0) {
      Log(d, kPointFileEndPageMode);
      if (first == 0) first = m;
    }
  }
  return first;
}
