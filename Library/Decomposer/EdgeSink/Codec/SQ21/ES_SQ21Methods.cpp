// Square21 level methods, the span renderer, the MAEM
// diffusion functions and the per-page choice of coders.
#include <cstdlib>
#include <cstring>

#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Encoder.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Kernel.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21KernelFrame.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Select.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Span.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Turns the span lines of a page into Square21 data, with one line method for each of four levels.
// A line is copied from the line store, rendered to pixels, coded into the writer's buffer through
// the shared line state, then counted and held against byte targets for the line and the page. The
// second level limits tolerance to image pixels with the help of two kind rows, and the fourth
// collects rows in a ring and averages small cells before coding them. The set-up functions for
// the methods, the kind rows and the ring must run before the line methods that use them.
constexpr const char* kRasterSource = ES_SQ21_EL_SQ21_SOURCE;

// The partial byte still in the bit writer counts towards the line, rounded up: 10 bytes out and 3
// bits pending give (3 + 80 + 7) / 8 = 11. The kernel has already advanced lineCounter, so the
// line just coded has the index one below it.
void CountLine(ES_SQ21Encoder* e, int64_t before) {
  ES_SQ21LineState& s = e->state;
  const int64_t b = s.outLength - before;
  e->lastBytes = b;
  e->pageBytes += b;
  e->writer->current += b;
  e->lineBytes = (int64_t(s.pendingBits) + 8 * b + 7) / 8;
  if (e->lineBytes > e->largestLine) {
    e->largestLine = e->lineBytes;
    e->largestIndex = s.lineCounter - 1;
  }
}

// The bit writer does not check for room, so space for a whole row is obtained before coding.
// Output restarts at the writer's current position with length 0, while bits pending from the last
// row stay in the state and go out first.
bool Reserve(ES_SQ21Encoder* e) {
  ES_Writer* w = e->writer;
  if (w->ops.Fill(w, e->reserve) < e->reserve || w->current == nullptr) return false;
  e->state.out = w->current;
  e->state.outLength = 0;
  return true;
}

// A copy of the incoming line from the store, rendered to pixels; the copy
// becomes the current line (so it is the one kept as the next reference).
int32_t RenderedCopy(ES_SQ21Encoder* e, ES_SpanLine* line, ES_SpanLine** copy) {
  ES_SpanLine* c = ES_LineStoreGetSpanLine(e->store);
  if (c == nullptr) return -1;
  ES_CopySpanLine(line, c, e->state.storedBytes, e->pool);
  e->current = c;
  *copy = c;
  // A failed rendering becomes 1, so that callers can tell it from the -1 for a store that gave no
  // line.
  return ES_SQ21RenderSpans(e, c) != 0 ? 1 : 0;
}

// Codes one rendered row with the page's kernel and counts it.
void CodeRow(ES_SQ21Encoder* e, const uint8_t* pixels) {
  const int64_t before = e->state.outLength;
  e->kernel(&e->state, pixels);
  CountLine(e, before);
}

// A page over its target is reported through overBudget with a result of 0, and the line is then
// not judged; a result of 1 means only that this line is too long.
int32_t Judge(ES_SQ21Encoder* e, bool checkPage) {
  if (checkPage && e->pageBytes > e->pageTarget) {
    e->overBudget = 1;
    return 0;
  }
  return e->lineBytes > e->lineTarget ? 1 : 0;
}

int32_t RasterLine(ES_SQ21Encoder* e, ES_SpanLine* line, bool checkPage) {
  if (!Reserve(e)) return -1;
  ES_SpanLine* copy = nullptr;
  const int32_t r = RenderedCopy(e, line, &copy);
  if (r < 0) return -1;
  if (r != 0) {
    ES_LogFatal(e->pool, kRasterSource, 761);
    return -1;
  }
  CodeRow(e, copy->pixels);
  return Judge(e, checkPage);
}

inline int32_t Signed(uint8_t b) { return b < 128 ? int32_t(b) : int32_t(b) - 256; }
// Rounds towards minus infinity where plain division rounds towards zero: -3 gives -2, not -1.
inline int32_t FloorHalf(int32_t x) { return x >= 0 ? x / 2 : -((1 - x) / 2); }
inline uint8_t Clamp(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int32_t Sat16(int32_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// The taps count pixels of four bytes, even when only three bytes are treated. Because each
// halving rounds down, the result is the floor of (4 * e0 + 2 * e1 + e2 + e3) / 8: errors 8, 4, 2
// and 2 add 5 to the byte.
void Averaged(uint8_t* p, const uint8_t* errors, const int32_t* t, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    const int32_t e0 = Signed(errors[int64_t(t[0]) * 4 + i]);
    const int32_t e1 = Signed(errors[int64_t(t[1]) * 4 + i]);
    const int32_t e2 = Signed(errors[int64_t(t[2]) * 4 + i]);
    const int32_t e3 = Signed(errors[int64_t(t[3]) * 4 + i]);
    int32_t a = FloorHalf(e2 + e3);
    a = FloorHalf(a + e1);
    p[i] = Clamp(int32_t(p[i]) + FloorHalf(a + e0));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Span renderer

int32_t ES_SQ21RenderSpans(ES_SQ21Encoder* e, ES_SpanLine* line) {
  const int32_t colourType = e->record[ES_FMT_TYPE];
  int32_t bytes = 1;
  int tagAt = -1;
  int colourFrom = 0;
  if (colourType == 0 || colourType == 1) {
    if (e->tagMode != 0) {
      ES_LogFatal(e->pool, kRasterSource, 445);
      return -1;
    }
  } else if (colourType == 2 || colourType == 3) {
    if (e->record[ES_FMT_CHANNELS] != 4) {
      ES_LogFatal(e->pool, kRasterSource, 456);
      return -1;
    }
    bytes = 4;
    if (e->tagMode == 8) {
      // The tag takes the first or the last byte of the pixel, and the three colour bytes fill the
      // rest.
      tagAt = e->tagOrder != 0 ? 0 : 3;
      colourFrom = e->tagOrder != 0 ? 1 : 0;
    }
  } else if (colourType == 4) {
    if (e->tagMode != 0) {
      ES_LogFatal(e->pool, kRasterSource, 537);
      return 1;
    }
    bytes = 4;
  } else {
    ES_LogFatal(e->pool, kRasterSource, 563);
    return -1;
  }
  const int32_t width = e->width;
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    // Spans come from the renderer or from a page file: only the part
    // inside the line is drawn.
    const int32_t x0 = s.x0 < 0 ? 0 : s.x0;
    // Span ends are inclusive, hence width - 1. A span wholly outside the line ends up with x1
    // below x0 and draws nothing.
    const int32_t x1 = s.x1 >= width ? width - 1 : s.x1;
    const bool image = (s.flags & ES_SPAN_IMAGE) != 0;
    const uint8_t tag = e->tagMap[s.flags & 3];
    for (int32_t x = x0; x <= x1; ++x) {
      uint8_t* p = line->pixels + int64_t(x) * bytes;
      if (tagAt >= 0) {
        // An image span keeps the colour bytes the line already holds; in tagged pixels only its
        // tag is stamped in.
        if (!image) {
          for (int k = 0; k < 3; ++k) p[colourFrom + k] = s.color[colourFrom + k];
        }
        p[tagAt] = tag;
      } else if (!image) {
        std::memcpy(p, s.color, size_t(bytes));
      }
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Level methods

// Level 0: exact, every run a strict match.
int32_t ES_SQ21AllaLine(ES_SQ21Encoder* e, ES_SpanLine* line) {
  // Passing false leaves out the page target on the raster path. A failure is returned as 1, the
  // same value as for a line over its target.
  const int32_t r =
      ES_SQ21SpanCodersFit(e) ? ES_SQ21SpanLine(e, line, false) : RasterLine(e, line, false);
  return r < 0 ? 1 : r;
}

namespace {

using sq21::Arith;
using GrayM = sq21::PlainMember<1, sq21::kB0, sq21::kB0, sq21::kB0, Arith::S, sq21::kB0,
                                sq21::kB0, 0>;
using RgbM = sq21::PlainMember<4, sq21::kB02, sq21::kB03, sq21::kB02, Arith::W, sq21::kB02,
                               sq21::kB02, 0>;
using FourM = sq21::PlainMember<4, sq21::kB03, sq21::kB03, sq21::kB03, Arith::W, sq21::kB03,
                                sq21::kB03, 0>;
using TagLastM = sq21::PlainMember<4, sq21::kB02, sq21::kB02, sq21::kB02, Arith::W, sq21::kB02,
                                   sq21::kB03, 0>;
using TagFirstM = sq21::PlainMember<4, sq21::kB13, sq21::kB13, sq21::kB03, Arith::W, sq21::kB03,
                                    sq21::kB03, 0>;

// Differs from the kinds 0 to 3 that two flag bits can give, so gaps and margins never count as
// image.
constexpr uint8_t kNoKind = 0xFF;

int64_t KindStride(const ES_SQ21Encoder* e) { return int64_t(e->width) + ES_SQ21_LINE_EXTRA; }

// The kind row of the line the state codes next (and the one above).
uint8_t* KindRow(ES_SQ21Encoder* e, bool current) {
  // The two rows trade places with the parity of lineCounter, so the row of one line becomes the
  // row above for the next without copying.
  const bool odd = (e->state.lineCounter & 1) != 0;
  const bool second = current ? odd : !odd;
  return e->kindBlock + ES_SQ21_LINE_LEAD + (second ? KindStride(e) : 0);
}

void FillKinds(ES_SQ21Encoder* e, const ES_SpanLine* line) {
  uint8_t* k = KindRow(e, true);
  // Wipes what the line before last left here, including the margin to the right. The wipe ends
  // just before the other row's pixel 0, so the kinds of the line above survive.
  std::memset(k, kNoKind, size_t(KindStride(e)));
  for (int32_t i = 0; i < line->spanCount; ++i) {
    const ES_Span& s = line->spans[i];
    const int32_t x0 = s.x0 < 0 ? 0 : s.x0;
    const int32_t x1 = s.x1 >= e->width ? e->width - 1 : s.x1;
    if (x1 >= x0) std::memset(k + x0, s.flags & 3, size_t(x1 - x0 + 1));
  }
}

// The kernel frame's line with its tolerance kept to image pixels and image
// references.
template <class M>
void ReduceLine(ES_SQ21LineState* s, const uint8_t* source, const uint8_t* kinds,
                ES_SQ21MAEMFn maem) {
  constexpr int32_t B = M::kBytes;
  ES_SQ21LineSetup(s);
  ES_SQ21CopyIn(s, source);
  const int32_t width = s->width;
  uint8_t* const line = s->curLine;
  uint8_t* const errors = s->curErrors;
  // One symbol set serves the whole line; it can change only at the end, from the balance of
  // symbol-0 runs against literals.
  const ES_SQ21Code* const sym = ES_SQ21SymbolCodes[s->symbolSet & 1];
  const int32_t* const taps = s->taps;
  int32_t pending = s->pendingRun;
  int32_t runSymbol = s->runSymbol;
  int32_t previousRun = s->previousRun;
  int32_t balance = 0;
  bool lastError = false;
  ES_SQ21EndMarker(s, width);

  // Writes the run but leaves the count alone; the callers set pending themselves.
  auto putPending = [&] {
    ES_SQ21PutCode(s, sym[runSymbol]);
    ES_SQ21PutRun(s, pending);
  };
  auto run = [&](int32_t j, int32_t n) {
    // A match at the front of the list while a run is open only lengthens that run, so no new
    // symbol is needed.
    if (j == 0 && pending > 0) {
      pending += n;
    } else {
      if (pending > 0) {
        putPending();
        previousRun = 1;
      }
      // Right after a run the front position cannot start another one, since it would have
      // lengthened the old run. The positions behind it therefore move down by one: position 3 is
      // symbol 2 after a run and symbol 3 after a literal.
      runSymbol = j - previousRun;
      if (runSymbol == 0) ++balance;
      // Moves the used predictor to the front and keeps the others in order: taking position 2 of
      // 0 1 2 3 4 gives 2 0 1 3 4.
      const int32_t moved = s->order[j];
      for (int32_t i = j; i > 0; --i) s->order[i] = s->order[i - 1];
      s->order[0] = moved;
      pending = n;
    }
    if (pending >= ES_SQ21_MAX_RUN) {
      // A run of 20000 sends 17057 under its own symbol and keeps 2943 pending under symbol 0,
      // which names the same predictor, now at the front. Clearing previousRun lets position 0 be
      // used again when nothing remains.
      const int32_t chunks = pending / ES_SQ21_MAX_RUN;
      for (int32_t i = 0; i < chunks; ++i) {
        ES_SQ21PutCode(s, sym[i == 0 ? runSymbol : 0]);
        ES_SQ21PutRun(s, ES_SQ21_MAX_RUN);
      }
      balance += chunks;
      previousRun = 0;
      runSymbol = 0;
      pending %= ES_SQ21_MAX_RUN;
    }
  };
  auto literal = [&](int32_t p) {
    if (pending > 0) {
      putPending();
      pending = 0;
    }
    ES_SQ21PutCode(s, sym[ES_SQ21_SYM_LITERAL]);
    // The reference is the pixel to the left; for the first pixel that is the margin pixel before
    // the line.
    M::Literal(s, line + p * B, line + (p - 1) * B);
    --balance;
    previousRun = 0;
  };

  int32_t p = 0;
  while (p < width) {
    uint8_t* const px = line + p * B;
    const bool image = kinds[p] == 2;
    // The tolerance depends on the length of the open run, and from 64 pixels on, or outside
    // images, only exact matches count.
    const int32_t w =
        image && pending < ES_SQ21_TOLERANCE_ENTRIES ? s->toleranceTable[pending] : 0;
    // Once a near match has left an error, pixels with tolerance skip the exact search until a
    // near match leaves none, since only near matches update lastError.
    if (w == 0 || !lastError) {
      // The scan below has no width test and relies on the end marker to stop it. Near matches and
      // diffusion alter pixels, so the marker is rebuilt over the last stretch, where a predictor
      // can reach them.
      if (width - p < ES_SQ21_MAX_REACH) ES_SQ21EndMarker(s, width);
      int32_t best = 0;
      int32_t bestJ = 0;
      for (int32_t j = 0; j < 5; ++j) {
        const int32_t step = s->predictors[s->order[j]].offset * B;
        // Each pixel is compared with the one at the same offset from itself, so a run may overlap
        // its own source: with the left predictor, a row of equal pixels is a single run.
        const uint8_t* a = px;
        while (M::Same(a, a + step)) a += B;
        const int32_t n = int32_t((a - px) / B);
        // On a tie the earlier list position wins.
        if (n > best) {
          best = n;
          bestJ = j;
        }
      }
      if (best > 0) {
        run(bestJ, best);
        p += best;
        continue;
      }
      if (w == 0) {
        literal(p);
        ++p;
        continue;
      }
    }
    // Starts above the largest tolerance of 255, so if no image neighbour is found the test
    // against w fails and the pixel becomes a literal.
    int32_t bestD = 256;
    int32_t bestJ = 0;
    for (int32_t j = 0; j < 5; ++j) {
      const int32_t off = s->predictors[s->order[j]].offset;
      // Kind rows have the same width + 140 stride as the pixel lines, so a predictor's pixel
      // offset also finds its kind.
      if (kinds[p + off] != 2) continue;
      const int32_t d = M::Distance(px, px + off * B);
      if (d < bestD) {
        bestD = d;
        bestJ = j;
      }
    }
    if (bestD <= w) {
      const uint8_t* q = px + s->predictors[s->order[bestJ]].offset * B;
      uint8_t err[B];
      const bool nonZero = M::Replace(px, q, err);
      std::memcpy(errors + p * B, err, B);
      // The run is coded only if the pixel now passes the same comparison as in the exact search;
      // if not, it goes on to diffusion and a literal.
      if (M::Same(px, q)) {
        lastError = nonZero;
        run(bestJ, 1);
        ++p;
        continue;
      }
    }
    // Only image pixels with a tolerance get here, so errors are never spread into other pixels.
    // Diffusion comes before the literal because the literal must carry the changed value.
    const uint8_t* ep = errors + p * B;
    if (maem != nullptr)
      maem(px, ep, taps);
    else
      M::Diffuse(px, ep + taps[0] * B, ep + taps[1] * B, ep + taps[2] * B, ep + taps[3] * B);
    literal(p);
    ++p;
  }

  // The next line's up-right predictor reads this pixel at its last column, so the fill value is
  // put back over the marker.
  line[width * B] = uint8_t(s->fillByte);
  // The open run is not written at the end of the line, so the next line can lengthen it.
  s->pendingRun = pending;
  s->runSymbol = runSymbol;
  s->previousRun = previousRun;
  ES_SQ21SwitchSymbolSet(s, balance);
  ++s->lineCounter;
}

}  // namespace

int32_t ES_SQ21KindRowsStart(ES_SQ21Encoder* e) {
  // Releases first, so that a second start does not lose the old block. The border row is picked
  // by lineCounter, which must therefore already have its value for the start of the page.
  ES_SQ21KindRowsRelease(e);
  const size_t bytes = size_t(ES_SQ21_LINE_LEAD) + 2 * size_t(KindStride(e)) + ES_SQ21_LINE_LEAD;
  e->kindBlock = static_cast<uint8_t*>(ES_Sys_Alloc(e->pool, bytes));
  if (e->kindBlock == nullptr) return -1;
  std::memset(e->kindBlock, kNoKind, bytes);
  // The border line above the first line has the fill's kind.
  std::memset(KindRow(e, false), e->fillTag & 3, size_t(e->width));
  return 0;
}

void ES_SQ21KindRowsRelease(ES_SQ21Encoder* e) {
  if (e->kindBlock != nullptr) ES_Sys_Free(e->pool, e->kindBlock);
  e->kindBlock = nullptr;
}

int32_t ES_SQ21ImageReductionLine(ES_SQ21Encoder* e, ES_SpanLine* line) {
  if (ES_SQ21SpanCodersFit(e)) return ES_SQ21SpanLine(e, line, true);
  if (e->kindBlock == nullptr || !Reserve(e)) return -1;
  ES_SpanLine* copy = nullptr;
  const int32_t r = RenderedCopy(e, line, &copy);
  if (r < 0) return -1;
  if (r != 0) {
    ES_LogFatal(e->pool, kRasterSource, 761);
    return -1;
  }
  // The kinds are filled in and looked up before coding, because ReduceLine advances lineCounter
  // and with it the choice of row.
  FillKinds(e, copy);
  const uint8_t* kinds = KindRow(e, true);
  const int64_t before = e->state.outLength;
  switch (e->pixelType) {
    case ES_SQ21_PIX_GRAY: ReduceLine<GrayM>(&e->state, copy->pixels, kinds, e->maem); break;
    case ES_SQ21_PIX_FOUR: ReduceLine<FourM>(&e->state, copy->pixels, kinds, e->maem); break;
    case ES_SQ21_PIX_PAD_LAST:
    case ES_SQ21_PIX_PAD_FIRST: ReduceLine<RgbM>(&e->state, copy->pixels, kinds, e->maem); break;
    case ES_SQ21_PIX_TAG_LAST: ReduceLine<TagLastM>(&e->state, copy->pixels, kinds, e->maem); break;
    case ES_SQ21_PIX_TAG_FIRST: ReduceLine<TagFirstM>(&e->state, copy->pixels, kinds, e->maem); break;
    default: return -1;
  }
  CountLine(e, before);
  return Judge(e, true);
}

int32_t ES_SQ21FullRasterLine(ES_SQ21Encoder* e, ES_SpanLine* line) {
  // Takes the raster path for each line, without asking whether the span coders fit.
  return RasterLine(e, line, true);
}

// ---------------------------------------------------------------------------
// MAEM

void ES_SQ21MAEM1(uint8_t* p, const uint8_t* errors, const int32_t* t) {
  // The weights are 4, 2, 1 and 1 eighths with one division that rounds towards zero: a left error
  // of -3 alone gives -12 / 8 = -1, where Averaged would give -2.
  const int32_t sum = 4 * Signed(errors[t[0]]) + 2 * Signed(errors[t[1]]) + Signed(errors[t[2]]) +
                      Signed(errors[t[3]]);
  *p = Clamp(int32_t(*p) + sum / 8);
}

void ES_SQ21MAEM1MMX(uint8_t* p, const uint8_t* errors, const int32_t* t) {
  ES_SQ21MAEM1(p, errors, t);
}

void ES_SQ21MAEM3(uint8_t* p, const uint8_t* errors, const int32_t* t) { Averaged(p, errors, t, 3); }
void ES_SQ21MAEM4(uint8_t* p, const uint8_t* errors, const int32_t* t) { Averaged(p, errors, t, 4); }

void ES_SQ21MAEM4MMX(uint8_t* p, const uint8_t* errors, const int32_t* t) {
  // Repeats the byte in both halves of a signed 16-bit value, so the shifts by 8, 7 and 6 below
  // weigh an error by about 1, 2 and 4.
  auto widen = [](uint8_t b) { return int32_t(int16_t(uint16_t((b << 8) | b))); };
  for (int i = 0; i < 4; ++i) {
    // Flipping the top bit centres the pixel on zero. The repeated low half can lift the result
    // slightly above that of ES_SQ21MAEM4: pixel 127 with a left error of 1 gives -1 + 4 = 3, then
    // 3 >> 3 = 0, which is 128 instead of 127.
    const int32_t pp = widen(uint8_t(p[i] ^ 0x80));
    int32_t u = pp >> 5;
    u = Sat16(u + (widen(errors[int64_t(t[3]) * 4 + i]) >> 8));
    u = Sat16(u + (widen(errors[int64_t(t[2]) * 4 + i]) >> 8));
    u = Sat16(u + (widen(errors[int64_t(t[1]) * 4 + i]) >> 7));
    u = Sat16(u + (widen(errors[int64_t(t[0]) * 4 + i]) >> 6));
    int32_t v = u >> 3;
    v = v < -128 ? -128 : v > 127 ? 127 : v;
    p[i] = uint8_t(uint8_t(int8_t(v)) ^ 0x80);
  }
}

ES_SQ21MAEMFn ES_SQ21SelectMAEM(int32_t type, uint32_t features, ES_Sys* pool) {
  const bool fast = (features & (ES_SQ21_CPU_MMX | ES_SQ21_CPU_SSE)) != 0;
  switch (type) {
    case ES_SQ21_PIX_GRAY: return fast ? ES_SQ21MAEM1MMX : ES_SQ21MAEM1;
    case ES_SQ21_PIX_FOUR:
    // Here the colours lie in bytes 1 to 3, which the three-byte function would miss. The
    // four-byte functions leave a byte unchanged when its four errors are 0.
    case ES_SQ21_PIX_PAD_FIRST:
    case ES_SQ21_PIX_TAG_FIRST: return fast ? ES_SQ21MAEM4MMX : ES_SQ21MAEM4;
    case ES_SQ21_PIX_PAD_LAST:
    case ES_SQ21_PIX_TAG_LAST: return fast ? ES_SQ21MAEM4MMX : ES_SQ21MAEM3;
    default:
      ES_LogFatal(pool, ES_SQ21_MAEM_SOURCE, 98);
      return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Pixel match

namespace {

template <int First, int Count, int Whole>
int32_t Match(const ES_SQ21Neighbours* n, uint8_t* residual, const int32_t* order,
              int32_t* position, int32_t tolerance) {
  // Starting one above the tolerance makes a distance equal to it still count. On a tie the
  // earlier list position wins: with tolerance 4 and distances 6, 3 and 3 the second is taken.
  int32_t best = tolerance + 1;
  int32_t winner = -1;
  for (int32_t j = 0; j < 5; ++j) {
    const int32_t id = order[j];
    // Entry 0 of the neighbour arrays is the pixel itself, so predictor id is found at 1 + id;
    // only neighbours of kind 2 take part.
    if (id < 0 || id > 4 || (n->flags[1 + id] & 3) != 2) continue;
    const uint8_t* q = n->pixel[1 + id];
    int32_t d = 0;
    for (int i = First; i < First + Count; ++i) {
      const int32_t v = std::abs(int32_t(n->pixel[0][i]) - int32_t(q[i]));
      if (v > d) d = v;
    }
    if (d < best) {
      best = d;
      winner = j;
    }
  }
  if (winner < 0) return 0;
  uint8_t* p = n->pixel[0];
  const uint8_t* q = n->pixel[1 + order[winner]];
  for (int i = 0; i < Whole; ++i) residual[i] = 0;
  for (int i = First; i < First + Count; ++i) {
    residual[i] = uint8_t(p[i] - q[i]);
    p[i] = q[i];
  }
  *position = winner;
  // The whole pixel is compared, so a differing tag gives 0 although the colours, the residual and
  // the position have been written by then. With no neighbour in range, 0 comes back with nothing
  // touched.
  return std::memcmp(p, q, size_t(Whole)) == 0 ? 1 : 0;
}

}  // namespace

int32_t ES_SQ21PixelMatch1(void*, const ES_SQ21Neighbours* n, uint8_t* r, const int32_t* o,
                           int32_t* pos, int32_t t) {
  return Match<0, 1, 1>(n, r, o, pos, t);
}
int32_t ES_SQ21PixelMatch4(void*, const ES_SQ21Neighbours* n, uint8_t* r, const int32_t* o,
                           int32_t* pos, int32_t t) {
  return Match<0, 4, 4>(n, r, o, pos, t);
}
int32_t ES_SQ21PixelMatch31(void*, const ES_SQ21Neighbours* n, uint8_t* r, const int32_t* o,
                            int32_t* pos, int32_t t) {
  return Match<0, 3, 4>(n, r, o, pos, t);
}
int32_t ES_SQ21PixelMatch55(void*, const ES_SQ21Neighbours* n, uint8_t* r, const int32_t* o,
                            int32_t* pos, int32_t t) {
  return Match<1, 3, 4>(n, r, o, pos, t);
}

ES_SQ21PixelMatchFn ES_SQ21SelectPixelMatch(int32_t type, uint32_t, ES_Sys*) {
  switch (type) {
    case ES_SQ21_PIX_GRAY: return ES_SQ21PixelMatch1;
    case ES_SQ21_PIX_FOUR: return ES_SQ21PixelMatch4;
    case ES_SQ21_PIX_PAD_LAST:
    case ES_SQ21_PIX_TAG_LAST: return ES_SQ21PixelMatch31;
    case ES_SQ21_PIX_PAD_FIRST:
    case ES_SQ21_PIX_TAG_FIRST: return ES_SQ21PixelMatch55;
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Per-page set-up

int32_t ES_SQ21EncoderSetupMethods(ES_SQ21Encoder* e, int32_t pixelType) {
  // The index is the level, and the names follow the same order. CodeRow calls the kernel chosen
  // below, so this set-up must precede any line.
  e->methods[0] = ES_SQ21AllaLine;
  e->methods[1] = ES_SQ21ImageReductionLine;
  e->methods[2] = ES_SQ21FullRasterLine;
  e->methods[3] = ES_SQ21Round21Line;
  e->methodNames[0] = "SQ21-ALLA";
  e->methodNames[1] = "SQ21-ImageReduction";
  e->methodNames[2] = "SQ21-FullRaster";
  e->methodNames[3] = "SQ21-Round21";
  const uint32_t features = ES_SQ21CpuFeatures();
  e->strictMatch = ES_SQ21SelectStrictMatch(e->record, e->pool);
  e->diff = ES_SQ21SelectDiff(e->record, e->tagMode, e->tagOrder, features, e->pool);
  e->pixelMatch = ES_SQ21SelectPixelMatch(pixelType, features, e->pool);
  e->maem = ES_SQ21SelectMAEM(pixelType, features, e->pool);
  e->kernel = ES_SQ21SelectKernel(pixelType, features, e->pool);
  return 0;
}

// ---------------------------------------------------------------------------
// Round21

namespace {

void Round21CodeLine(const uint8_t* pixels, ES_SQ21Encoder* e) {
  if (!Reserve(e)) {
    // The ring's callback returns nothing, so failures and an exceeded page target are left in
    // flags of the encoder.
    e->lineFailed = 1;
    return;
  }
  CodeRow(e, pixels);
  const int32_t n = e->round.blockLines;
  // The kernel has already counted the line, so lineCounter - 1 gives its slot within the block.
  e->roundLineBytes[(e->state.lineCounter - 1) % n] = e->lineBytes;
  if (e->pageBytes > e->pageTarget) e->overBudget = 1;
}

struct ByteRange {
  int first;
  int end;
};

// In tagged modes the range leaves out the tag byte, so tags are neither compared nor averaged.
ByteRange Treated(int32_t colourMode) {
  if (colourMode == ES_SQ21_ROUND_GRAY) return {0, 1};
  if (colourMode == ES_SQ21_ROUND_TAGGED) return {1, 4};
  if (colourMode == ES_SQ21_ROUND_TAGGED_LAST) return {0, 3};
  return {0, 4};
}

void MeanInto(uint8_t* const* members, int count, ByteRange r) {
  if (count < 2) return;
  for (int b = r.first; b < r.end; ++b) {
    int32_t sum = 0;
    for (int i = 0; i < count; ++i) sum += members[i][b];
    // Adding half the count rounds to nearest, with halves going up: 10 and 11 give (21 + 1) / 2 =
    // 11.
    const uint8_t mean = uint8_t((sum + count / 2) / count);
    for (int i = 0; i < count; ++i) members[i][b] = mean;
  }
}

}  // namespace

int32_t ES_SQ21Round21Setup(ES_SQ21Encoder* e, int32_t width, int32_t height, int32_t lines,
                            int32_t colourMode, int32_t roundMode) {
  // The old ring must go before the record is cleared, since the clear would drop its pointer. The
  // clear also puts nextLine back to 0.
  ES_SQ21Round21Release(e);
  ES_SQ21Round21& r = e->round;
  r = ES_SQ21Round21{};
  if (lines < 1 || lines > ES_SQ21_ROUND_MAX_LINES) return -1;
  r.width = width;
  r.height = height;
  r.blockLines = lines;
  r.colourMode = colourMode;
  r.roundMode = roundMode;
  r.rowBytes = width * (colourMode == ES_SQ21_ROUND_GRAY ? 1 : 4);
  // Two rows more than a block make room for the line above it and the line below it.
  r.ring = static_cast<uint8_t*>(ES_Sys_Alloc(e->pool, size_t(r.rowBytes) * size_t(lines + 2)));
  if (r.ring == nullptr) return -1;
  r.codeLine = Round21CodeLine;
  r.encoder = e;
  return 0;
}

int32_t ES_SQ21Round21Release(ES_SQ21Encoder* e) {
  if (e->round.ring != nullptr) ES_Sys_Free(e->pool, e->round.ring);
  e->round.ring = nullptr;
  return 0;
}

void ES_SQ21Round21Feed(ES_SQ21Round21* r, const uint8_t* pixels) {
  if (r->ring == nullptr) return;
  const int32_t n = r->blockLines;
  const int32_t rows = n + 2;
  const int32_t l = r->nextLine;
  auto row = [&](int32_t i) { return r->ring + size_t(i % rows) * size_t(r->rowBytes); };
  if (l > r->height) return;
  if (l < r->height) {
    if (pixels == nullptr) return;
    std::memcpy(row(l), pixels, size_t(r->rowBytes));
  }
  if ((l > 0 && l % n == 0) || l == r->height) {
    const int32_t k = ((l - 1) % n) + 1;
    const int32_t first = l - k;
    uint8_t* block[ES_SQ21_ROUND_MAX_LINES + 2] = {};
    for (int32_t i = 0; i < k; ++i) block[i + 1] = row(first + i);
    // The line above comes from the ring, where its own block has already been smoothed. At the
    // top and bottom of the page the missing neighbour is mirrored from inside the block, or is
    // the line itself if the block has just one.
    block[0] = l > n ? row(l - k - 1) : block[k > 1 ? 2 : 1];
    block[k + 1] = l < r->height ? row(l) : block[k > 1 ? k - 1 : k];
    ES_SQ21Round21Smooth(r->width, n, k, block, r->colourMode, r->roundMode);
    for (int32_t i = 0; i < k; ++i) r->codeLine(block[i + 1], r->encoder);
  }
  if (l < r->height) {
    ++r->nextLine;
    // The last line triggers the closing call itself, so the caller needs no separate flush.
    if (r->nextLine == r->height) ES_SQ21Round21Feed(r, nullptr);
  } else {
    // The closing call: nothing more is taken.
    r->nextLine = r->height + 1;
  }
}

// Round mode 1 compares each pixel with its eight neighbours; a cell of one
// column (the last cell of a width that N does not divide) is treated like
// any other: its isolated pixels, at most one per line, merge among
// themselves.
void ES_SQ21Round21Smooth(int32_t width, int32_t n, int32_t lines, uint8_t* const* rows,
                          int32_t colourMode, int32_t roundMode) {
  // A cell of one pixel has nothing to average, and the limits of 16 keep a cell within the
  // members array.
  if ((n == 1 && lines == 1) || n > 16 || lines > 16 || width < 1) return;
  const int32_t bpp = colourMode == ES_SQ21_ROUND_GRAY ? 1 : 4;
  const ByteRange range = Treated(colourMode);
  auto at = [&](int32_t y, int32_t x) {
    // The column outside the line reads as its mirror.
    if (x < 0) x = width > 1 ? 1 : 0;
    if (x >= width) x = width > 1 ? width - 2 : 0;
    return rows[y] + int64_t(x) * bpp;
  };
  auto differs = [&](const uint8_t* a, const uint8_t* b) {
    for (int i = range.first; i < range.end; ++i)
      if (a[i] != b[i]) return true;
    return false;
  };
  uint8_t* members[16 * 16];
  for (int32_t x0 = 0; x0 < width; x0 += n) {
    const int32_t x1 = x0 + n < width ? x0 + n : width;
    int count = 0;
    for (int32_t y = 1; y <= lines; ++y) {
      for (int32_t x = x0; x < x1; ++x) {
        uint8_t* p = at(y, x);
        bool take = false;
        if (roundMode == 0) {
          // In tagged modes only pixels whose tag is 0xFF are averaged; otherwise the whole cell
          // is.
          take = colourMode == ES_SQ21_ROUND_TAGGED        ? p[0] == 0xFF
                 : colourMode == ES_SQ21_ROUND_TAGGED_LAST ? p[3] == 0xFF
                                                           : true;
        } else if (roundMode == 2) {
          take = true;
        } else if (roundMode == 1) {
          take = true;
          // A pixel is taken only if it differs from all eight neighbours, which is why rows must
          // also hold the line above the block and the one below it.
          for (int32_t dy = -1; dy <= 1 && take; ++dy)
            for (int32_t dx = -1; dx <= 1 && take; ++dx)
              if ((dy != 0 || dx != 0) && !differs(p, at(y + dy, x + dx))) take = false;
        }
        if (take) members[count++] = p;
      }
    }
    // Means are written after the whole cell has been tested, so its pixels are chosen by their
    // values before averaging. The column to the left of the cell already carries its new values.
    MeanInto(members, count, range);
  }
}

int32_t ES_SQ21Round21Line(ES_SQ21Encoder* e, ES_SpanLine* line) {
  ES_SpanLine* copy = nullptr;
  const int32_t r = RenderedCopy(e, line, &copy);
  if (r < 0) return -1;
  if (r != 0) {
    ES_LogFatal(e->pool, ES_SQ21_RD21_SOURCE, 174);
    return 0;
  }
  const int32_t n = e->round.blockLines;
  e->lineBytes = 0;
  // Many calls only store a row and code nothing; the cleared slots then give a line size of 0 and
  // no failure.
  for (int32_t i = 0; i < n; ++i) e->roundLineBytes[i] = 0;
  ES_SQ21Round21Feed(&e->round, copy->pixels);
  int32_t failed = 0;
  for (int32_t i = 0; i < n; ++i) {
    // When a block is coded, the largest of its lines is reported as the line size, and one line
    // over the target is enough to fail the call.
    if (e->roundLineBytes[i] > e->lineBytes) e->lineBytes = e->roundLineBytes[i];
    if (e->roundLineBytes[i] > e->lineTarget) failed = 1;
  }
  return failed;
}
