// Recompression glue of the Marrow sink.
#include "rast/sif/SIF_ES_RecodeGlue.h"

#include "rast/stream/ES_Stream.h"
#include "rast/sys/ES_Sys.h"

namespace {

constexpr int32_t kRecodePlanes = 4;
constexpr int32_t kRecodeMode = 2;   // one code stream per component
constexpr int32_t kLeftMargin = 8;
constexpr int kOvershoot = -4;       // the single-level pass is still above the target

// Answers 0 / 1 of RecodePage.
constexpr int kFirstPair = 0;
constexpr int kSecondPair = 1;

int NoOperation(SIF_ES_RecodeGlue*) { return 0; }

// Closes both groups; the results are not needed on these paths, which have
// already decided what they answer.
void CloseBoth(ES_StreamGroup* a, ES_StreamGroup* b) {
  ES_StreamGroupCloseAll(a);
  ES_StreamGroupCloseAll(b);
}

// The stream handles of both groups into the records, and the source's
// size.  -1 for more streams than the records hold.
int TakeStreams(SIF_ES_RecodeGlue* g, ES_StreamGroup* source, ES_StreamGroup* destination) {
  const int32_t n = ES_StreamGroupActive(source);
  if (n > SIF_ES_RECODE_MAX_STREAMS || ES_StreamGroupActive(destination) > SIF_ES_RECODE_MAX_STREAMS)
    return -1;
  g->sourceSum = 0;
  for (int32_t i = 0; i < SIF_ES_RECODE_MAX_STREAMS; ++i) {
    g->sources[i].stream = i < n ? ES_StreamGroupMember(source, i) : nullptr;
    g->destinations[i].stream = ES_StreamGroupMember(destination, i);
    if (g->sources[i].stream != nullptr) g->sourceSum += ES_StreamFileSize(g->sources[i].stream);
  }
  return 0;
}

int StartPage(SIF_ES_RecodeGlue* g, int32_t width, int32_t height, int32_t valueA, int32_t valueB,
              const int64_t* budget) {
  g->width = width;
  g->height = height;
  g->valueA = valueA;
  g->valueB = valueB;
  g->budget = budget != nullptr ? *budget : 0;
  // A block still held from a page that never ended goes back first.
  if (g->workBlock != nullptr) ES_Sys_Free(g->services, g->workBlock);
  g->workBlock = nullptr;
  g->workNext = nullptr;
  g->workLeft = 0;
  // The work area is taken when a page has to be recompressed, not here:
  // while the page's lines pass, the image filters hold their own page
  // blocks in the same pool, and a wide page with all of them on leaves no
  // room for both; by the time the page is recompressed they have given
  // their blocks back.
  return 0;
}

// The recompressor's work area for the page; -1 when the pool cannot
// give it.
int TakeWorkArea(SIF_ES_RecodeGlue* g) {
  if (g->workBlock != nullptr) return 0;
  const int64_t size = g->entries->workSize(g->width, kRecodePlanes, kRecodeMode) + SIF_ES_RECODE_WORK_EXTRA;
  auto* block = size > 0 ? static_cast<uint8_t*>(ES_Sys_Alloc(g->services, static_cast<size_t>(size))) : nullptr;
  if (block == nullptr) return -1;
  g->workBlock = block;
  g->workNext = block;
  g->workLeft = size;
  return 0;
}

int EndPage(SIF_ES_RecodeGlue* g) {
  if (g->workBlock != nullptr) ES_Sys_Free(g->services, g->workBlock);
  g->workBlock = nullptr;
  g->workNext = nullptr;
  g->workLeft = 0;
  return 0;
}

int Destroy(SIF_ES_RecodeGlue* g) {
  EndPage(g);
  ES_Sys_Free(g->services, g);
  return 0;
}

// The writer group whose files a reader group reads.
ES_StreamGroup* WriterOf(SIF_ES_RecodeGlue* g, ES_StreamGroup* reader) {
  return reader == g->reader1 ? g->writer1 : g->writer2;
}

}  // namespace

void* SIF_ES_RecodeGlueAlloc(size_t size, void* user) {
  auto* g = static_cast<SIF_ES_RecodeGlue*>(user);
  const auto rounded = static_cast<int64_t>((size + 7) & ~static_cast<size_t>(7));
  if (rounded > g->workLeft || g->workNext == nullptr) return nullptr;
  void* p = g->workNext;
  g->workNext += rounded;
  g->workLeft -= rounded;
  return p;
}

// The whole work area goes back at EndPage.
void SIF_ES_RecodeGlueRelease(void*, void*) {}

int32_t SIF_ES_RecodeGlueRead(uint8_t** buffer, int32_t count, void* user) {
  auto* r = static_cast<SIF_ES_RecodeStreamRecord*>(user);
  if (r == nullptr || r->stream == nullptr || buffer == nullptr) return -1;
  return ES_StreamFileRead(r->stream, *buffer, count);
}

int32_t SIF_ES_RecodeGlueWrite(const uint8_t* data, int32_t count, void* user) {
  auto* r = static_cast<SIF_ES_RecodeStreamRecord*>(user);
  if (r == nullptr || r->stream == nullptr) return -1;
  return ES_StreamFileWrite(r->stream, data, count);
}

int SIF_ES_RecodePage(SIF_ES_RecodeGlue* g, ES_StreamGroup* R, ES_StreamGroup* W, int32_t) {
  g->source = R;
  g->destination = W;
  g->sourceSum = 0;
  if (ES_StreamGroupSetActive(R, ES_StreamGroupActive(WriterOf(g, R))) != 0 ||
      ES_StreamGroupOpenAll(R) != 0) {
    ES_StreamGroupCloseAll(R);
    return -1;
  }
  // A page within its budget is told by the source's sizes alone: the other
  // pair's files are neither opened nor, on a job's first page, made.
  const int32_t n = ES_StreamGroupActive(R);
  int64_t sum = 0;
  for (int32_t i = 0; i < n && n <= SIF_ES_RECODE_MAX_STREAMS; ++i)
    if (ES_Stream* m = ES_StreamGroupMember(R, i)) sum += ES_StreamFileSize(m);
  if (n <= SIF_ES_RECODE_MAX_STREAMS && sum < g->budget) {
    g->sourceSum = sum;
    ES_StreamGroupCloseAll(R);
    return kFirstPair;
  }
  if (ES_StreamGroupSetActive(W, n) != 0 || ES_StreamGroupOpenAll(W) != 0) {
    CloseBoth(R, W);
    return -1;
  }
  if (TakeStreams(g, R, W) != 0) {
    CloseBoth(R, W);
    return -1;
  }

  const SIF_ES_RecoderEntries* e = g->entries;
  // Sizes handed to the recompressor are 32-bit; a page it cannot count
  // cannot be recompressed.
  if (g->sourceSum > INT32_MAX || g->budget <= 0 || TakeWorkArea(g) != 0) {
    CloseBoth(R, W);
    return -1;
  }
  SIF_ES_Recoder* rec = e->create(g->width, g->height, kRecodePlanes,
                                  static_cast<int32_t>(g->sourceSum), kRecodeMode,
                                  SIF_ES_RecodeGlueAlloc, g, SIF_ES_RecodeGlueRelease, g);
  if (rec == nullptr) {
    CloseBoth(R, W);
    return -1;
  }
  g->recoder = rec;
  auto finish = [&](int answer) {
    e->destroy(rec);
    g->recoder = nullptr;
    return answer;
  };
  e->setStripLines(rec, g->height);
  const double r = static_cast<double>(static_cast<int64_t>(g->width) * g->height * kRecodePlanes) /
                   static_cast<double>(g->budget);
  e->setRatio(rec, r, r);
  e->setLeftMargin(rec, kLeftMargin);

  // Measuring pass: its output only serves to choose the level.
  e->run(rec, SIF_ES_RecodeGlueRead, g->readUsers, SIF_ES_RecodeGlueWrite, g->writeUsers, 0);
  const int level = e->getLevel(rec);
  if (level < 0 || level >= SIF_ES_RECODE_CANDIDATES) {
    CloseBoth(R, W);
    return finish(-1);
  }
  e->startLevel(rec, SIF_ES_RECODE_LEVELS[level]);

  // Both passes read the source from its start and write W from empty.
  if (ES_StreamGroupCloseAll(R) != 0 || ES_StreamGroupCloseAll(W) != 0 ||
      ES_StreamGroupOpenAll(W) != 0 || ES_StreamGroupOpenAll(R) != 0) {
    CloseBoth(R, W);
    return finish(-1);
  }
  if (TakeStreams(g, R, W) != 0) {
    CloseBoth(R, W);
    return finish(-1);
  }
  const int k =
      e->run(rec, SIF_ES_RecodeGlueRead, g->readUsers, SIF_ES_RecodeGlueWrite, g->writeUsers, 0);
  if (k != kOvershoot) {
    // Only a complete single-level result may be sent.
    const int closed = ES_StreamGroupCloseAll(W);
    ES_StreamGroupCloseAll(R);
    if (k != 0 || closed != 0) return finish(-1);
    return finish(kSecondPair);
  }

  // Overshoot: the single-level output becomes the input of an adjusted
  // pass into the other pair.  W's files hold that complete output once
  // they are closed, so every failure from here on falls back to them.
  const int closedW = ES_StreamGroupCloseAll(W);
  ES_StreamGroupCloseAll(R);
  if (closedW != 0) return finish(-1);
  ES_StreamGroup* newSource = R == g->reader1 ? g->reader2 : g->reader1;
  ES_StreamGroup* newDestination = R == g->reader1 ? g->writer1 : g->writer2;
  if (ES_StreamGroupSetActive(newSource, ES_StreamGroupActive(W)) != 0 ||
      ES_StreamGroupSetActive(newDestination, ES_StreamGroupActive(W)) != 0)
    return finish(kSecondPair);
  if (ES_StreamGroupOpenAll(newSource) != 0) {
    ES_StreamGroupCloseAll(newSource);
    return finish(kSecondPair);
  }
  if (ES_StreamGroupOpenAll(newDestination) != 0 || TakeStreams(g, newSource, newDestination) != 0 ||
      e->adjust(rec) != 0) {
    CloseBoth(newSource, newDestination);
    return finish(kSecondPair);
  }
  g->source = newSource;
  g->destination = newDestination;
  const int adjusted = e->run(rec, SIF_ES_RecodeGlueRead, g->readUsers, SIF_ES_RecodeGlueWrite,
                              g->writeUsers, 0);
  const int closed = ES_StreamGroupCloseAll(newDestination);
  ES_StreamGroupCloseAll(newSource);
  // An adjusted pass that failed or was cut short has overwritten the first
  // pair with a partial page; the second pair's single-level result is
  // still whole, since only the first pair was written.
  if ((adjusted != 0 && adjusted != kOvershoot) || closed != 0) return finish(kSecondPair);
  return finish(kFirstPair);
}

SIF_ES_RecodeGlue* SIF_ES_RecodeGlueCreate(ES_Sys* services, ES_StreamGroup* writer1,
                                           ES_StreamGroup* reader1, ES_StreamGroup* writer2,
                                           ES_StreamGroup* reader2) {
  auto* g = static_cast<SIF_ES_RecodeGlue*>(ES_Sys_Alloc(services, sizeof(SIF_ES_RecodeGlue)));
  if (g == nullptr) return nullptr;
  *g = SIF_ES_RecodeGlue{};
  g->services = services;
  g->writer1 = writer1;
  g->reader1 = reader1;
  g->writer2 = writer2;
  g->reader2 = reader2;
  g->entries = SIF_ES_RecodeDefaultEntries();
  for (int i = 0; i < SIF_ES_RECODE_MAX_STREAMS; ++i) {
    g->sources[i].component = i;
    g->destinations[i].component = i;
    g->readUsers[i] = &g->sources[i];
  }
  // Every candidate encoder writes to the same destination files.
  for (int c = 0; c < SIF_ES_RECODE_CANDIDATES; ++c)
    for (int i = 0; i < SIF_ES_RECODE_MAX_STREAMS; ++i)
      g->writeUsers[c * SIF_ES_RECODE_MAX_STREAMS + i] = &g->destinations[i];
  return g;
}

void SIF_ES_RecodeGlueInitOps(SIF_ES_RecodeGlue* g) {
  g->ops.Reserved0 = NoOperation;
  g->ops.StartPage = StartPage;
  g->ops.Reserved2 = NoOperation;
  g->ops.RecodePage = SIF_ES_RecodePage;
  g->ops.EndPage = EndPage;
  g->ops.Destroy = Destroy;
}

void SIF_ES_RecodeGlueSetEntries(SIF_ES_RecodeGlue* g, const SIF_ES_RecoderEntries* entries) {
  g->entries = entries != nullptr ? entries : SIF_ES_RecodeDefaultEntries();
}
