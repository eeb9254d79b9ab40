// The Null codec: writes raw pixel lines through an output writer.
#include "Library/Decomposer/EdgeSink/Codec/ES_NullEncoder.h"

#include <cstring>

#include "Library/Decomposer/EdgeSink/Codec/ES_CodecDefaults.h"
#include "Library/Decomposer/EdgeSink/ES_LineStore.h"
#include "Library/Decomposer/EdgeSink/ES_Writer.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Writes lines to the output as uncompressed pixels and counts the bytes. A page mode must be
// selected first; startPage then checks the caller's colour record against that set and fixes
// bytesPerLine, which both put routines use for their writes. Lines handed to a put routine go
// back to the shared line store whether or not the write succeeded. endPage resets the writers and
// returns the byte count.
constexpr const char* kModule = "Library\\Decomposer\\EdgeSink\\Codec\\src\\ES_NullEncoder";

// Accepts span lines, interleaved and planar pixel lines.
constexpr ES_BufferNeeds kNeeds = {7, 0, 0, 0, 0, 0, 1, 1};

// pub has to stay the first member, because self() casts the ES_Codec pointer straight to this
// struct.
struct NullEncoder {
  ES_Codec pub;
  ES_BufferNeeds needs;
  ES_LineStore* store;
  ES_Writer* output;
  ES_Writer* second;
  ES_Sys* services;
  int32_t lineKind;
  int32_t inputMode;
  ES_PageModeSet setA;
  ES_PageModeSet setB;
  int32_t selected;          // 1 set A, 0 set B, ES_NO_PAGE_MODE none
  // A copy, which endPageMode leaves in place; selected is what tells whether it may be used.
  ES_PageModeSet current;    // the selected set
  int32_t width, height;
  int32_t pixelRecord[4];
  int32_t bytesPerLine;
  int64_t bytesWritten;
  int32_t linesPut;
};

NullEncoder* self(ES_Codec* c) { return reinterpret_cast<NullEncoder*>(c); }

int setPageMode(ES_Codec* c, int32_t flag, void*) {
  NullEncoder* e = self(c);
  e->selected = flag != 0 ? 1 : 0;
  e->current = flag != 0 ? e->setA : e->setB;
  return 0;
}

int endPageMode(ES_Codec* c, int32_t) {
  self(c)->selected = ES_NO_PAGE_MODE;
  return 0;
}

// Compares type, channels, padding and order with the selected set and fails on the first
// difference. Depth and tag word are not part of the comparison.
int startPage(ES_Codec* c, int32_t width, int32_t height, const int32_t* colour) {
  NullEncoder* e = self(c);
  int point = 0;
  if (e->selected == ES_NO_PAGE_MODE || colour == nullptr) {
    point = 248;
  } else if (colour[ES_FMT_TYPE] != e->current.format[ES_FMT_TYPE]) {
    point = 173;
  } else if (colour[ES_FMT_CHANNELS] != e->current.format[ES_FMT_CHANNELS]) {
    point = 179;
  } else if (colour[ES_FMT_PAD] != e->current.format[ES_FMT_PAD] ||
             colour[ES_FMT_ORDER] != e->current.format[ES_FMT_ORDER]) {
    point = 186;
  }
  if (point != 0) {
    // A mismatch logs its own point and then 248; a missing set or colour record logs 248 alone.
    if (point != 248) ES_LogFatal(e->services, kModule, point);
    ES_LogFatal(e->services, kModule, 248);
    return -1;
  }
  const int64_t channels = e->current.format[ES_FMT_CHANNELS];
  // With one writer per plane a line holds one sample per pixel; otherwise the channels are
  // interleaved and multiply the width.
  int64_t bytes = e->inputMode == ES_NULL_PLANES ? width : width * channels;
  // One-bit samples are packed and rounded up to whole bytes: 17 pixels of 3 channels are 51 bits,
  // so 7 bytes.
  if (e->current.depth == 1) bytes = (bytes + 7) / 8;
  // A line longer than the store's buffers would be written from beyond them.
  const int64_t room = int64_t{e->store->widenedWidth + e->store->rightMargin} * e->store->bytesPerPixel;
  if (width < 0 || height < 0 || channels < 1 || channels > e->store->bytesPerPixel || bytes > room) {
    ES_LogFatal(e->services, kModule, 248);
    return -1;
  }
  e->width = width;
  e->height = height;
  std::memcpy(e->pixelRecord, colour, sizeof e->pixelRecord);
  e->bytesPerLine = static_cast<int32_t>(bytes);
  e->bytesWritten = 0;
  e->linesPut = 0;
  return 0;
}

int endPage(ES_Codec* c) {
  NullEncoder* e = self(c);
  // The return value tells which writer failed: -2 for the output, -3 for the second one.
  if (e->output != nullptr && e->output->ops.Reset(e->output) != 0) return -2;
  if (e->second != nullptr && e->second->ops.Reset(e->second) != 0) return -3;
  return static_cast<int>(e->bytesWritten);
}

int putLine(ES_Codec* c, ES_SpanLine* line) {
  NullEncoder* e = self(c);
  int result = -1;
  // The spans have to be expanded first, since the write reads line->pixels. A short write counts
  // as a failure.
  if (ES_SpanLineToPixels(line, e->current.format[ES_FMT_CHANNELS]) == 0 &&
      e->output->ops.Write(e->output, line->pixels, e->bytesPerLine) == e->bytesPerLine) {
    e->bytesWritten += e->bytesPerLine;
    e->linesPut++;
    result = e->bytesPerLine;
  }
  ES_LineStorePutSpanLine(e->store, line);
  return result;
}

int putPixelLine(ES_Codec* c, ES_PixelLine* line) {
  NullEncoder* e = self(c);
  int result = -1;
  if (e->inputMode == ES_NULL_PIXELS) {
    if (e->output->ops.Write(e->output, line->planes[0], e->bytesPerLine) == e->bytesPerLine) {
      e->bytesWritten += e->bytesPerLine;
      result = e->bytesPerLine;
    }
  } else if (e->inputMode == ES_NULL_PLANES) {
    const int32_t planes = e->current.format[ES_FMT_CHANNELS];
    // The result adds up over the planes: three planes of 100 bytes return 300.
    result = 0;
    for (int32_t i = 0; i < planes && i < 4; ++i) {
      // This mode needs an output with inner writers, as plane i goes to inner writer i and a
      // missing one fails the line.
      ES_Writer* inner = ES_MultiWriterInner(e->output, i);
      if (inner == nullptr || line->planes[i] == nullptr ||
          inner->ops.Write(inner, line->planes[i], e->bytesPerLine) != e->bytesPerLine) {
        // Planes written before the failure stay written and stay counted in bytesWritten, though
        // the line itself returns -1.
        result = -1;
        break;
      }
      e->bytesWritten += e->bytesPerLine;
      result += e->bytesPerLine;
    }
  }
  // Zero counts as success, so a line of a page with width 0 is still counted.
  if (result >= 0) e->linesPut++;
  ES_LineStorePutPixelLine(e->store, line);
  return result;
}

// The Null codec hands out no lines.

int destroy(ES_Codec* c) {
  NullEncoder* e = self(c);
  ES_LineStoreRelease(e->store);
  ES_Sys_Free(e->services, e);
  return 0;
}

}  // namespace

void ES_NullEncoderInitOps(ES_Codec* codec) {
  codec->ops.SetPageMode = setPageMode;
  codec->ops.EndPageMode = endPageMode;
  codec->ops.StartPage = startPage;
  codec->ops.EndPage = endPage;
  codec->ops.GetLine = ES_CodecNoLine;
  codec->ops.GetPixelLine = ES_CodecNoPixelLine;
  codec->ops.PutLine = putLine;
  codec->ops.PutPixelLine = putPixelLine;
  codec->ops.Destroy = destroy;
}

ES_Codec* ES_NullEncoderCreate(int32_t lineKind, int32_t inputMode, int32_t depthA,
                               int32_t tagWordA, const int32_t* formatA, int32_t depthB,
                               int32_t tagWordB, const int32_t* formatB, ES_LineStore* store,
                               ES_Writer* output, ES_Writer* second, ES_Sys* services) {
  if (store == nullptr || output == nullptr || formatA == nullptr || formatB == nullptr) return nullptr;
  auto* e = static_cast<NullEncoder*>(ES_Sys_Alloc(services, sizeof(NullEncoder)));
  if (e == nullptr) {
    ES_LogFatal(services, kModule, 90);
    return nullptr;
  }
  std::memset(e, 0, sizeof *e);
  ES_NullEncoderInitOps(&e->pub);
  e->pub.next = nullptr;
  e->needs = kNeeds;
  // Taken after the last step that can fail, so the early returns have no reference to give back.
  e->store = ES_LineStoreAddRef(store);
  e->output = output;
  e->second = second;
  e->services = services;
  e->lineKind = lineKind;
  e->inputMode = inputMode;
  e->setA.depth = depthA;
  e->setA.tagWord = tagWordA;
  std::memcpy(e->setA.format, formatA, sizeof e->setA.format);
  e->setB.depth = depthB;
  e->setB.tagWord = tagWordB;
  std::memcpy(e->setB.format, formatB, sizeof e->setB.format);
  // Needed despite the memset, because 0 would mean that set B is selected.
  e->selected = ES_NO_PAGE_MODE;
  return &e->pub;
}
