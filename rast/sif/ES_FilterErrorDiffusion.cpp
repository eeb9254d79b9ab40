// Error diffusion and separation-to-contone of the older chain.
#include "rast/sif/ES_FilterErrorDiffusion.h"

#include <cstring>

#include "Library/Decomposer/EdgeSink/Codec/ES_CodecDefaults.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Two filters for a chain of codecs, one reducing 8-bit planes to 1-bit planes by error diffusion,
// the other joining planes into interleaved pixels. Both build on Frame, whose page mode,
// start-of-page checks and line count they share. SetPageMode must come before StartPage, because
// it chooses the format set without which pages and lines are refused. Each line is converted into
// a fresh one from the line store, the input goes back to the store, and the new line is handed to
// the next stage. Destroy gives back the store reference that creation took.
constexpr int kPlanes = 4;
constexpr int kSep2ContoneKindPoint = 86;
// Samples are scaled by 65536, so this is 128 and a full dot is 255: with no error carried in, a
// sample of 128 sets a dot and 127 does not.
constexpr int32_t kThreshold = 0x800000;
constexpr int32_t kFullDot = 0xFF0000;

struct Set {
  int32_t depth;
  int32_t format[4];
};

// The frame the older filters share.
struct Frame {
  // Must stay the first member, since AsFrame casts the codec pointer straight to the frame;
  // Diffusion keeps its Frame first for the same reason.
  ES_Codec base;
  const ES_BufferNeeds* needs;
  int32_t value;
  ES_Sys* sys;
  ES_LineStore* store;
  int32_t inputKind;
  Set sets[2];
  int32_t pageMode;
  // Points into sets between SetPageMode and EndPageMode, and is null otherwise.
  const Set* active;
  int32_t format[4];
  int32_t width, height;
  int32_t lines;
};

struct Diffusion {
  Frame f;
  int32_t* errors[kPlanes];  // two rows of width + 4 cells per plane
  int32_t cells;             // width + 4 of the store
  int current;               // which row of each plane is this line's
};

Frame* AsFrame(ES_Codec* c) { return reinterpret_cast<Frame*>(c); }
Diffusion* AsDiffusion(ES_Codec* c) { return reinterpret_cast<Diffusion*>(c); }

int SetPageMode(ES_Codec* c, int32_t flag, void* context) {
  Frame* f = AsFrame(c);
  f->pageMode = flag;
  // A non-zero flag selects the A depth and format given at creation, zero the B pair.
  f->active = &f->sets[flag != 0 ? 0 : 1];
  return f->base.next->ops.SetPageMode(f->base.next, flag, context);
}

int EndPageMode(ES_Codec* c, int32_t reserved) {
  Frame* f = AsFrame(c);
  f->pageMode = ES_NO_PAGE_MODE;
  f->active = nullptr;
  return f->base.next->ops.EndPageMode(f->base.next, reserved);
}

int FrameStartPage(Frame* f, int32_t width, int32_t height, const int32_t* format) {
  // The line store's width is the upper limit because the error rows were sized from it at
  // creation.
  if (f->active == nullptr || width < 1 || width > f->store->width) return -1;
  if (format != nullptr) std::memcpy(f->format, format, sizeof f->format);
  f->width = width;
  f->height = height;
  f->lines = 0;
  return 0;
}

// The SIF formatter keeps blank lines out of the chain and writes them as
// runs of its own, so a page may end with fewer lines than its height; only
// more lines than the page holds are refused.
int EndPage(ES_Codec* c) {
  Frame* f = AsFrame(c);
  if (f->lines > f->height) return -1;
  return f->base.next->ops.EndPage(f->base.next);
}

int Refuse(ES_Codec*, ES_SpanLine*) { return -1; }
int RefusePixels(ES_Codec*, ES_PixelLine*) { return -1; }

// Clamps the active format's count to 1..4, so 0 gives 1 and 6 gives 4. Callers check active for
// null first.
int32_t Channels(const Frame* f) {
  const int32_t n = f->active->format[ES_FMT_CHANNELS];
  return n < 1 ? 1 : (n > kPlanes ? kPlanes : n);
}

// --- error diffusion ------------------------------------------------------

int DiffusionStartPage(ES_Codec* c, int32_t width, int32_t height, const int32_t* format) {
  Diffusion* d = AsDiffusion(c);
  if (FrameStartPage(&d->f, width, height, format) != 0) return -1;
  // Every page starts from no error.
  for (int p = 0; p < kPlanes; ++p)
    if (d->errors[p] != nullptr)
      std::memset(d->errors[p], 0, sizeof(int32_t) * 2 * static_cast<size_t>(d->cells));
  // Both rows are zero here, so the first line sees no error from above whichever row it starts
  // with.
  d->current = 0;
  // The next stage is told the active set's format, not the one passed in.
  return d->f.base.next->ops.StartPage(d->f.base.next, width, height, d->f.active->format);
}

// Takes over the input line and returns it to the store on success and failure alike, so callers
// must not touch it afterwards. Quantises plane by plane, using the previous line's error row and
// filling this line's.
int Diffuse(Diffusion* d, ES_PixelLine* in) {
  Frame* f = &d->f;
  ES_PixelLine* out = ES_LineStoreGetPixelLine(f->store, ES_LAYOUT_PLANAR);
  if (out == nullptr) {
    ES_LineStorePutPixelLine(f->store, in);
    return -1;
  }
  const int32_t channels = Channels(f);
  // Rounds up to whole bytes: 10 pixels need 2.
  const int32_t bytes = (f->width + 7) / 8;
  for (int32_t p = 0; p < channels; ++p) {
    // Cell 0 of a row is the margin left of pixel 0.
    int32_t* prev = d->errors[p] + (d->current == 0 ? d->cells : 0) + 1;
    // The two rows swap roles by line. Only cells 0 to width - 1 are written, so the margins stay
    // zero: cur[-1] is the cell left of the first pixel, and prev[x + 3] at the last pixel of a
    // full-width line is the row's fourth and last spare cell.
    int32_t* cur = d->errors[p] + (d->current == 0 ? 0 : d->cells) + 1;
    const uint8_t* src = in->planes[p];
    uint8_t* dst = out->planes[p];
    // Dots are only ORed in below, so the recycled line must be cleared first.
    std::memset(dst, 0, static_cast<size_t>(bytes));
    for (int32_t x = 0; x < f->width; ++x) {
      // The weights add up to one: a quarter, an eighth and two sixteenths from the line above, at
      // x to x + 3, and half from the left. On the first line, two samples of 100 give 100, which
      // sets no dot and is kept whole, then 100 + 50 = 150, which sets a dot and leaves 150 - 255
      // = -105.
      const int32_t s = static_cast<int32_t>(src[x]) * 65536 + (prev[x] >> 2) +
                        (prev[x + 1] >> 3) + (prev[x + 2] >> 4) + (prev[x + 3] >> 4) +
                        (cur[x - 1] >> 1);
      if (s >= kThreshold) {
        // The leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1.
        dst[x >> 3] = static_cast<uint8_t>(dst[x >> 3] | (0x80 >> (x & 7)));
        cur[x] = s - kFullDot;
      } else {
        cur[x] = s;
      }
    }
  }
  // This line's errors become the previous row of the next line.
  d->current = 1 - d->current;
  ES_LineStorePutPixelLine(f->store, in);
  f->lines++;
  return f->base.next->ops.PutPixelLine(f->base.next, out);
}

int DiffusionPutLine(ES_Codec* c, ES_SpanLine* line) {
  Diffusion* d = AsDiffusion(c);
  Frame* f = &d->f;
  if (line == nullptr || f->active == nullptr) return -1;
  ES_PixelLine* planar = ES_LineStoreGetPixelLine(f->store, ES_LAYOUT_PLANAR);
  if (planar == nullptr) return -1;
  // The line's pixels are the page's: one byte apart on a grey page, even in
  // a store made for the job's four-byte pages.
  if (ES_SpanLineToPlanes(line, planar->planes, Channels(f)) != 0) {
    ES_LineStorePutPixelLine(f->store, planar);
    return -3;
  }
  // The span line's pixels are now copied, so it can go back; Diffuse releases the planar copy.
  ES_LineStorePutSpanLine(f->store, line);
  return Diffuse(d, planar);
}

int DiffusionPutPixelLine(ES_Codec* c, ES_PixelLine* line) {
  Diffusion* d = AsDiffusion(c);
  Frame* f = &d->f;
  if (line == nullptr || f->active == nullptr) return -1;
  // Planar input needs no conversion and is diffused directly.
  if (f->inputKind == ES_KIND_PLANES) return Diffuse(d, line);
  ES_PixelLine* planar = ES_LineStoreGetPixelLine(f->store, ES_LAYOUT_PLANAR);
  if (planar == nullptr) return -1;
  if (ES_PixelsToPlanes(line->planes[0], planar->planes, f->width, Channels(f)) != 0) {
    ES_LineStorePutPixelLine(f->store, planar);
    return -3;
  }
  ES_LineStorePutPixelLine(f->store, line);
  return Diffuse(d, planar);
}

// The chain destroys every stage in turn, so the filter leaves the next
// stage alone.
int DiffusionDestroy(ES_Codec* c) {
  Diffusion* d = AsDiffusion(c);
  for (int32_t*& e : d->errors)
    if (e != nullptr) {
      ES_Sys_Free(d->f.sys, e);
      e = nullptr;
    }
  // The filter's own block is freed last, because the store and sys pointers are read from it.
  ES_LineStoreRelease(d->f.store);
  ES_Sys_Free(d->f.sys, d);
  return 0;
}

// --- separation to contone -------------------------------------------------

int Sep2ContoneStartPage(ES_Codec* c, int32_t width, int32_t height, const int32_t* format) {
  Frame* f = AsFrame(c);
  if (FrameStartPage(f, width, height, format) != 0) return -1;
  return f->base.next->ops.StartPage(f->base.next, width, height, f->active->format);
}

int Sep2ContonePutPixelLine(ES_Codec* c, ES_PixelLine* line) {
  Frame* f = AsFrame(c);
  if (line == nullptr || f->active == nullptr) return -1;
  ES_PixelLine* out = ES_LineStoreGetPixelLine(f->store, ES_LAYOUT_INTERLEAVED);
  if (out == nullptr) return -1;
  // Joins the planes at the active set's depth; the planar line can be released only after this
  // copy.
  if (ES_PlanesToPixels(line->planes, out->planes[0], f->active->depth, f->width, Channels(f)) !=
      0) {
    ES_LineStorePutPixelLine(f->store, out);
    return -1;
  }
  ES_LineStorePutPixelLine(f->store, line);
  f->lines++;
  return f->base.next->ops.PutPixelLine(f->base.next, out);
}

int Sep2ContoneDestroy(ES_Codec* c) {
  Frame* f = AsFrame(c);
  ES_LineStoreRelease(f->store);
  ES_Sys_Free(f->sys, f);
  return 0;
}

// A null format leaves all fields zero, which Channels later reads as one channel.
Set MakeSet(int32_t depth, const int32_t* format) {
  Set s{};
  s.depth = depth;
  if (format != nullptr) std::memcpy(s.format, format, sizeof s.format);
  return s;
}

// Expects zeroed memory and sets only the shared operations; each creator adds StartPage, PutLine,
// PutPixelLine and Destroy itself.
void FillFrame(Frame* f, const ES_BufferNeeds* needs, int32_t value, int32_t inputKind,
               int32_t depthA, const int32_t* formatA, int32_t depthB, const int32_t* formatB,
               ES_Codec* next, ES_LineStore* store, ES_Sys* services) {
  f->base.next = next;
  f->needs = needs;
  f->value = value;
  f->sys = services;
  // Runs after the creators' last allocation, so their failure paths have no reference to give
  // back.
  f->store = ES_LineStoreAddRef(store);
  f->inputKind = inputKind;
  f->sets[0] = MakeSet(depthA, formatA);
  f->sets[1] = MakeSet(depthB, formatB);
  f->pageMode = ES_NO_PAGE_MODE;
  f->base.ops.SetPageMode = SetPageMode;
  f->base.ops.EndPageMode = EndPageMode;
  f->base.ops.EndPage = EndPage;
  f->base.ops.GetLine = ES_CodecNoLine;
  f->base.ops.GetPixelLine = ES_CodecNoPixelLine;
}

}  // namespace

ES_Codec* ES_FilterErrorDiffusionCreate(const ES_BufferNeeds* needs, int32_t value,
                                        int32_t inputKind, int32_t depthA, const int32_t* formatA,
                                        int32_t depthB, const int32_t* formatB, ES_Codec* next,
                                        ES_LineStore* store, ES_Sys* services) {
  if (needs == nullptr || store == nullptr || next == nullptr) return nullptr;
  // errors has room for four planes, hence the limit on the pixel size.
  if (store->bytesPerPixel > kPlanes || (needs->inputKinds & inputKind) == 0 ||
      (inputKind != ES_KIND_SPAN && inputKind != ES_KIND_PIXELS && inputKind != ES_KIND_PLANES))
    return nullptr;
  auto* d = static_cast<Diffusion*>(ES_Sys_Alloc(services, sizeof(Diffusion)));
  if (d == nullptr) return nullptr;
  std::memset(static_cast<void*>(d), 0, sizeof *d);
  d->cells = store->width + 4;
  // Only as many planes as the store has bytes per pixel get error rows. The others keep the null
  // from the memset, which is why the page reset, the failure path and Destroy test each pointer.
  for (int p = 0; p < store->bytesPerPixel; ++p) {
    const size_t bytes = sizeof(int32_t) * 2 * static_cast<size_t>(d->cells);
    d->errors[p] = static_cast<int32_t*>(ES_Sys_Alloc(services, bytes));
    if (d->errors[p] == nullptr) {
      for (int32_t*& e : d->errors)
        if (e != nullptr) ES_Sys_Free(services, e);
      ES_Sys_Free(services, d);
      return nullptr;
    }
    std::memset(d->errors[p], 0, bytes);
  }
  FillFrame(&d->f, needs, value, inputKind, depthA, formatA, depthB, formatB, next, store,
            services);
  d->f.base.ops.StartPage = DiffusionStartPage;
  // Only one of the two line entries works, depending on the input kind; the other refuses every
  // line.
  d->f.base.ops.PutLine = inputKind == ES_KIND_SPAN ? DiffusionPutLine : Refuse;
  d->f.base.ops.PutPixelLine = inputKind == ES_KIND_SPAN ? RefusePixels : DiffusionPutPixelLine;
  d->f.base.ops.Destroy = DiffusionDestroy;
  return &d->f.base;
}

ES_Codec* ES_FilterSep2ContoneCreate(const ES_BufferNeeds* needs, int32_t value,
                                     int32_t inputKind, int32_t depthA, const int32_t* formatA,
                                     int32_t depthB, const int32_t* formatB, ES_Codec* next,
                                     ES_LineStore* store, ES_Sys* services) {
  if (needs == nullptr || store == nullptr || next == nullptr) return nullptr;
  // inputKinds is a bit mask, so a kind outside it is logged and refused before anything is
  // allocated.
  if ((needs->inputKinds & inputKind) == 0) {
    ES_LogFatal(services, ES_SEP2CONTONE_MODULE, kSep2ContoneKindPoint);
    return nullptr;
  }
  auto* f = static_cast<Frame*>(ES_Sys_Alloc(services, sizeof(Frame)));
  if (f == nullptr) return nullptr;
  std::memset(static_cast<void*>(f), 0, sizeof *f);
  FillFrame(f, needs, value, inputKind, depthA, formatA, depthB, formatB, next, store, services);
  f->base.ops.StartPage = Sep2ContoneStartPage;
  f->base.ops.PutLine = Refuse;
  f->base.ops.PutPixelLine = Sep2ContonePutPixelLine;
  f->base.ops.Destroy = Sep2ContoneDestroy;
  return &f->base;
}
