// The recording stage behind a filter.
#include "rast/tests/doubles/CaptureStageDouble.h"

#include <cstring>

#include "Library/Decomposer/EdgeSink/ES_LineStore.h"

namespace {

// Acts as the stage behind a filter: a caller takes a line from GetLine, fills it and gives it
// back through PutLine or PutPixelLine, which copy its contents into the double and then return it
// to its store. The functions find the double from the ES_Codec pointer, so pub has to stay its
// first member. StartPage must come before the lines, because its width sizes the copies. A
// malformed line sets a flag instead of failing the call, so a test has to look at the flags
// afterwards.
CaptureStageDouble* Self(ES_Codec* c) { return reinterpret_cast<CaptureStageDouble*>(c); }

int SetPageMode(ES_Codec* c, int32_t flag, void* context) {
  auto* d = Self(c);
  d->setPageModes++;
  d->lastFlag = flag;
  d->lastContext = context;
  return 0;
}
int EndPageMode(ES_Codec* c, int32_t) {
  Self(c)->endPageModes++;
  return 0;
}
int StartPage(ES_Codec* c, int32_t width, int32_t, const int32_t*) {
  auto* d = Self(c);
  d->startPages++;
  d->width = width;
  return 0;
}
int EndPage(ES_Codec* c) {
  Self(c)->endPages++;
  return 0;
}
ES_SpanLine* GetLine(ES_Codec* c) {
  auto* d = Self(c);
  // The counter advances on the failing call too: failGetLine 2 fails the third call alone, and -1
  // matches none.
  if (d->getLines++ == d->failGetLine) return nullptr;
  ES_SpanLine* line = ES_LineStoreGetSpanLine(d->store);
  // A stage must write every pixel it shows: what it leaves is not white.
  if (line != nullptr && line->pixels != nullptr && d->width > 0)
    std::memset(line->pixels, 0xEE, static_cast<size_t>(d->width) * d->channels);
  return line;
}
ES_PixelLine* GetPixelLine(ES_Codec*) { return nullptr; }

int PutLine(ES_Codec* c, ES_SpanLine* line) {
  auto* d = Self(c);
  const int32_t n = d->channels;
  // Filled with 0xEE so that columns no span covers stand out in the recorded line.
  std::vector<uint8_t> px(static_cast<size_t>(d->width) * n, 0xEE);
  std::vector<ES_Span> spans(line->spans, line->spans + line->spanCount);
  int32_t next = 0;
  for (const ES_Span& s : spans) {
    // Span ends are inclusive and must meet: at width 10, 0..3 then 4..9 passes, but 0..3 then
    // 5..9 stops at the second span. Stopping here also keeps the copy below inside px.
    if (s.x0 != next || s.x1 < s.x0 || s.x1 >= d->width) {
      d->badSpans = true;
      break;
    }
    next = s.x1 + 1;
    for (int32_t x = s.x0; x <= s.x1; ++x) {
      const uint8_t* from = (s.flags & ES_SPAN_IMAGE) ? s.pixels + (x - s.x0) * n : s.color;
      // A solid colour supplies at most 4 bytes per pixel, while an image span supplies all n.
      std::memcpy(&px[static_cast<size_t>(x) * n], from, static_cast<size_t>(n < 4 || (s.flags & ES_SPAN_IMAGE) ? n : 4));
    }
    if ((s.flags & ES_SPAN_IMAGE) && s.pixels != line->pixels + static_cast<ptrdiff_t>(s.x0) * n)
      d->badPointer = true;
  }
  if (next != d->width) d->badSpans = true;
  if (line->spansSound != 0) {
    // A coder takes such a line unchecked: its spans must cover it in
    // order, each head hold only the image, mark and tag bits and no spare
    // byte, each image span point at its column, and a solid line have no
    // image span.
    d->soundLines++;
    bool image = false;
    int32_t at = 0;
    for (const ES_Span& s : spans) {
      const uint8_t kept = ES_SPAN_IMAGE | ES_SPAN_MARK | ES_SPAN_TAG_MASK;
      if (s.x0 != at || s.x1 < s.x0 || (s.flags & ~kept) != 0 || (s.spare[0] | s.spare[1] | s.spare[2]) != 0 ||
          ((s.flags & ES_SPAN_IMAGE) && s.pixels != line->pixels + static_cast<ptrdiff_t>(s.x0) * n))
        d->badSound = true;
      at = s.x1 + 1;
      image = image || (s.flags & ES_SPAN_IMAGE) != 0;
    }
    if (spans.empty() || at != d->width || (image && line->imageKind == ES_LINE_SOLID)) d->badSound = true;
  }
  if (line->rowsCurrent != 0) {
    d->rowLines++;
    // The row must equal the expansion of its spans byte for byte, across the full width.
    if (std::memcmp(line->pixels, px.data(), px.size()) != 0) d->badRow = true;
  }
  d->lines.push_back(std::move(px));
  d->spans.push_back(std::move(spans));
  d->kinds.push_back(line->imageKind);
  // Everything needed has been copied by now. The line goes back to the store even when putResult
  // reports a failure.
  line->spanCount = 0;
  ES_LineStorePutSpanLine(d->store, line);
  return d->putResult;
}

int PutPixelLine(ES_Codec* c, ES_PixelLine* line) {
  auto* d = Self(c);
  // One bit per pixel, rounded up to whole bytes: width 10 gives 17 / 8 = 2.
  const size_t bytes = static_cast<size_t>(d->width + 7) / 8;
  std::vector<std::vector<uint8_t>> planes;
  const int count = line->layout == ES_LAYOUT_PLANAR ? 4 : 1;
  for (int p = 0; p < count; ++p)
    planes.emplace_back(line->planes[p], line->planes[p] + bytes);
  d->planes.push_back(std::move(planes));
  ES_LineStorePutPixelLine(d->store, line);
  return d->putResult;
}

int Destroy(ES_Codec* c) {
  Self(c)->destroys++;
  return 0;
}

}  // namespace

CaptureStageDouble::CaptureStageDouble(ES_LineStore* lineStore, int32_t pixelSize)
    : store(lineStore), channels(pixelSize) {
  // The initialisers are positional, so they must follow the member order of ES_CodecOps.
  pub.ops = ES_CodecOps{SetPageMode, EndPageMode, StartPage, EndPage, GetLine,
                        GetPixelLine, PutLine, PutPixelLine, Destroy};
  pub.next = nullptr;
}

std::vector<uint8_t> CaptureStageDouble::Raster() const {
  std::vector<uint8_t> r;
  for (const auto& l : lines) r.insert(r.end(), l.begin(), l.end());
  return r;
}
