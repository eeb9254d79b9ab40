// Square21 encoder: mode word, level blocks, page targets, the attempts of a
// page and its re-encoding from the temporary-file writer.
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Encoder.h"

#include <cmath>
#include <cstring>

#include "Library/Decomposer/EdgeSink/Codec/ALLA/ES_ALLADecoder.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Kernel.h"
#include "rast/controller/DCP_Job.h"
#include "rast/sif/SIF_ES_Registry.h"
#include "rast/sys/ES_Sys.h"

namespace {

// Codes the span lines of a page straight into the writer's buffer and measures them against a
// byte target per line and per page. StartPage chooses the pixel type, loads the level's
// parameters and opens an attempt; PutLine runs the level's method on each line; EndPage closes
// the stream and compares the total with the target. After a miss, Advance moves to the next entry
// or level, and Retry decodes the written page and sends its lines through PutLine again. The
// attempts share the line state, the current level and entry, and the one held line that serves as
// reference for the next.
constexpr const char* kSource = ES_SQ21_ENCODER_SOURCE;
constexpr int32_t kCodecMode = 2;
// The worst-case output factor of codec type 2: a line may take twice its
// raw bytes.
constexpr double kOutputFactor = 2.0;

// The cast holds because the codec base is the encoder's first member.
ES_SQ21Encoder* Self(ES_Codec* c) { return reinterpret_cast<ES_SQ21Encoder*>(c); }

void Fatal(ES_SQ21Encoder* e, int point) { ES_LogFatal(e->pool, kSource, point); }

// Built byte by byte, so the block needs no alignment and the host's byte order does not matter:
// 01 02 00 00 gives 513.
uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

float Float(const uint8_t* p) {
  const uint32_t w = Word(p);
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}

int32_t BytesPerPixel(const ES_SQ21Encoder* e) {
  return e->format[ES_FMT_CHANNELS] + (e->tagMode == 8 ? 1 : 0);
}

// Room for one line in the writer, and the line state's output at its start.
bool Reserve(ES_SQ21Encoder* e) {
  ES_Writer* w = e->writer;
  // A writer that cannot offer the full reserve fails the call here, before anything is coded. The
  // state's output pointer is renewed from the writer on success.
  if (w->ops.Fill(w, e->reserve) < e->reserve || w->current == nullptr) return false;
  e->state.out = w->current;
  e->state.outLength = 0;
  return true;
}

}  // namespace

// Four bits a field from the top: 0x13250000 means start level 1, last level 3, start entry 2 and
// entry limit 5.
int32_t ES_SQ21UnpackMode(uint32_t word, ES_SQ21Mode* m) {
  m->startLevel = int32_t(word >> 28);
  m->lastLevel = int32_t((word >> 24) & 15);
  m->startEntry = int32_t((word >> 20) & 15);
  m->entryLimit = int32_t((word >> 16) & 15);
  // Zero means "not given" for the two upper bounds, so a pair of 15s stands for an explicit 0/0.
  // The defaults have to come first: after the 15 check they would turn its zeros back into 3 and
  // 7.
  if (m->lastLevel == 0) m->lastLevel = 3;
  if (m->entryLimit == 0) m->entryLimit = 7;
  if (m->startLevel == 15 && m->lastLevel == 15) m->startLevel = m->lastLevel = 0;
  if (m->startEntry == 15 && m->entryLimit == 15) m->startEntry = m->entryLimit = 0;
  // The fields are already stored when this fails; the creator reads the start level to tell which
  // of the two -1 cases it was.
  if (m->startLevel > 3) return -1;
  if (m->startEntry > m->entryLimit || m->entryLimit >= 8) return -1;
  if ((word & 1u) != 0) return -2;
  // A last level above 3 has no method: the walk stops after level 3.
  if (m->lastLevel > 3) m->lastLevel = 3;
  return 0;
}

int32_t ES_SQ21DecodeLevel(const uint8_t* p, int32_t level, int32_t pixelType,
                           ES_SQ21LevelParams* out) {
  if (p == nullptr) return -1;
  *out = ES_SQ21LevelParams{};
  out->lineRatio = Float(p);
  out->pageRatio = Float(p + 4);
  out->entryCount = int32_t(Word(p + 8));
  // Written as a negated "finite and positive" so that NaN is refused too. Both ratios are
  // divisors in LoadLevel.
  if (!(std::isfinite(out->lineRatio) && out->lineRatio > 0.0f) ||
      !(std::isfinite(out->pageRatio) && out->pageRatio > 0.0f))
    return -1;
  if (out->entryCount < 1 || out->entryCount > ES_SQ21_ENTRIES) return -1;
  // Entry k starts at byte 12 + 24k, so field 5 of entry 2 is at 80 and the eighth entry ends at
  // 204, the size of a level. All eight are decoded, but only the present ones are checked below.
  for (int32_t k = 0; k < ES_SQ21_ENTRIES; ++k)
    for (int32_t i = 0; i < 6; ++i) out->e[k][i] = int32_t(Word(p + 12 + 24 * k + 4 * i));
  for (int32_t k = 0; k < out->entryCount; ++k) {
    // The page-file reader takes the fifth run only at these places; any
    // other reach would write a stream nobody reads back.
    out->e[k][1] = pixelType == ES_SQ21_PIX_GRAY ? 8 : 1;
    if (level == 3 && (out->e[k][5] < 1 || out->e[k][5] > ES_SQ21_ROUND_MAX_LINES)) return -1;
  }
  return 0;
}

namespace {

// Sets everything an attempt depends on: parameters, entry, targets and the writer reserve. It
// therefore has to succeed before StartLevel, whose Reserve call uses that reserve.
int32_t LoadLevel(ES_SQ21Encoder* e) {
  if (e->level < 0 || e->level > 3) return -1;
  // A null block needs no check here, because the decoder refuses it.
  const uint8_t* block = SIF_ES_FetchSQ21Params(static_cast<DCP_Job*>(e->source), kCodecMode,
                                                e->flag, e->level);
  if (ES_SQ21DecodeLevel(block, e->level, e->pixelType, &e->params) != 0) return -1;
  e->entryLimit = e->params.entryCount < e->mode.entryLimit ? e->params.entryCount
                                                            : e->mode.entryLimit;
  // With 3 entries present, a mode limit of 7 and a start entry of 5, the limit becomes 3, the
  // entry is first 3 and then drops to 2 below.
  e->entry = e->mode.startEntry < e->entryLimit ? e->mode.startEntry : e->entryLimit;
  // The limit counts entries; an index at it has no entry, so the last
  // present one is used.
  if (e->entry >= e->params.entryCount) e->entry = e->params.entryCount - 1;
  const double c = BytesPerPixel(e);
  const double w = e->width;
  // Raw bytes divided by the wanted ratio, rounded down: 1000 pixels of 4 bytes at ratio 2 allow
  // 2000 bytes a line, and 500 such lines at page ratio 4 allow 500000 a page.
  e->lineTarget = int64_t(w * c / double(e->params.lineRatio));
  e->pageTarget = int64_t(double(e->height) * w * c / double(e->params.pageRatio));
  // Twice the raw line, and never below what one line can really add: a
  // narrow line's pending run and symbol-set switch outweigh its pixels.
  const int64_t worst = ES_SQ21WorstLineBytes(e->pixelType, e->width) + 8;
  const int64_t twice = int64_t(w * c / (1.0 / kOutputFactor));
  e->reserve = int32_t(twice > worst ? twice : worst);
  return 0;
}

// Opens an attempt at the current level and entry: clears the counters, makes a solid line of fill
// colour to stand above the first line, and restarts the line state at the writer's position. On
// failure the solid line is no longer held.
int32_t StartLevel(ES_SQ21Encoder* e) {
  const int32_t entry = e->entry < e->params.entryCount ? e->entry : e->params.entryCount - 1;
  for (int i = 0; i < 6; ++i) e->e[i] = e->params.e[entry][i];
  e->lineFailed = 0;
  e->overBudget = 0;
  e->pageBytes = 0;
  e->largestLine = 0;
  e->largestIndex = 0;
  if (!Reserve(e)) return -1;
  ES_SpanLine* border = ES_LineStoreGetSpanLine(e->store);
  if (border == nullptr) return -1;
  const uint8_t flag = uint8_t(e->fillTag & 3);
  const uint8_t fill = uint8_t(e->state.fillByte);
  auto solid = [&](ES_Span* s, int32_t x0, int32_t x1) {
    *s = ES_Span{};
    s->flags = flag;
    s->x0 = int16_t(x0);
    s->x1 = int16_t(x1);
    std::memset(s->color, fill, 4);
  };
  // The spans on both sides give pixels just outside the line a colour and a flag as well. They
  // lie at index -1 and 1, and the span count leaves them out.
  solid(&border->spans[-1], -32, -1);
  solid(&border->spans[0], 0, e->width - 1);
  solid(&border->spans[1], e->width, e->width + 2);
  border->spanCount = 1;
  border->imageKind = ES_LINE_SOLID;
  e->previous = border;
  e->current = nullptr;
  // The exact level keeps tolerance 0 whatever its entry says.
  const int32_t tolerance = e->level == 0 ? 0 : e->e[0];
  // Every level here codes from rendered pixels, so the reference blocks
  // are kept at level 0 too.
  if (ES_SQ21LineStateStartPage(&e->state, e->level == 0 ? 1 : e->level, tolerance, e->e[1],
                                e->writer->current, e->positionMap) != 0) {
    // The line goes back to the store and the pointer is cleared, so a later DropPrevious cannot
    // return it a second time.
    ES_LineStorePutSpanLine(e->store, border);
    e->previous = nullptr;
    return -1;
  }
  // Without a rule the table is built by the default one from the tolerance just set.
  e->state.rule = nullptr;
  ES_SQ21BuildToleranceTable(&e->state);
  if ((e->level == 3 && ES_SQ21Round21Setup(e, e->width, e->height, e->e[5],
                                            e->roundColourMode, e->e[4]) != 0) ||
      (e->level == 1 && ES_SQ21KindRowsStart(e) != 0)) {
    ES_LineStorePutSpanLine(e->store, border);
    e->previous = nullptr;
    return -1;
  }
  return 0;
}

// Gives back the buffers of levels 1 and 3 whatever the level is, so callers need not know which
// attempt was running.
int32_t EndLevel(ES_SQ21Encoder* e) {
  ES_SQ21Round21Release(e);
  ES_SQ21KindRowsRelease(e);
  return 0;
}

void DropPrevious(ES_SQ21Encoder* e) {
  if (e->previous != nullptr) ES_LineStorePutSpanLine(e->store, e->previous);
  e->previous = nullptr;
}

// Writes the pending run and the end of the data; the bytes written.
int64_t FinishStream(ES_SQ21Encoder* e) {
  // The writer's position is moved on here, but the page total is left alone; callers add the
  // returned count themselves.
  if (!Reserve(e)) return -1;
  ES_SQ21PutEndOfData(&e->state);
  const int64_t n = e->state.outLength;
  e->writer->current += n;
  return n;
}

// Steps to the next entry, then to the next level: with start entry 1 and limit 3, entries 1 and 2
// are tried before the level changes. A result of 0 does not promise another attempt, so callers
// still compare the level with the last one.
int32_t Advance(ES_SQ21Encoder* e) {
  ++e->entry;
  if (e->entry < e->entryLimit) return 0;
  ++e->level;
  // Level 1 works on the object kind of the pixels, which an untagged page does not carry.
  if (e->level == 1 && e->tagMode == 0) e->level = 2;
  if (e->level < e->firstLevel) e->level = e->firstLevel;
  // LoadLevel derives the entry again for the new level's own entry count.
  e->entry = e->mode.startEntry;
  if (e->level <= e->mode.lastLevel && LoadLevel(e) != 0) {
    Fatal(e, 1376);
    return -1;
  }
  return 0;
}

const char* LevelName(const ES_SQ21Encoder* e) {
  return e->level >= 0 && e->level < ES_SQ21_LEVELS ? e->methodNames[e->level] : "";
}

void LogPage(ES_SQ21Encoder* e, const char* format, bool withLine, int64_t total) {
  // Target times ratio gives back the raw page size, so this is the ratio reached: a target of
  // 500000 at ratio 4 and 400000 bytes written log 5.0.
  const double ratio = total > 0 ? double(e->pageTarget) * double(e->params.pageRatio) / double(total)
                                 : 0.0;
  if (withLine)
    ES_LogMessage(e->pool, format, e->pages, e->state.lineCounter, LevelName(e), e->e[0], e->e[4],
                  e->e[5], long(total), ratio, long(e->pageTarget), double(e->params.pageRatio),
                  e->largestIndex, long(e->largestLine));
  else
    ES_LogMessage(e->pool, format, e->pages, LevelName(e), e->e[0], e->e[4], e->e[5], long(total),
                  ratio, long(e->pageTarget), double(e->params.pageRatio), e->largestIndex,
                  long(e->largestLine));
}

int PutLine(ES_Codec* c, ES_SpanLine* line);

// One attempt over the decoded page. The result is the byte count when the page meets its target,
// 0 when it misses and -1 on a failure; Retry moves on to the next entry after either of the last
// two.
int32_t Reencode(ES_SQ21Encoder* e, ES_ALLADecoder* d) {
  // The fresh file first: the attempt's output starts at the window the
  // rollback leaves.
  if (ES_TempWriterRollback(e->writer) == nullptr || StartLevel(e) != 0) {
    Fatal(e, 1222);
    return -1;
  }
  auto fail = [&](int point) {
    Fatal(e, point);
    DropPrevious(e);
    EndLevel(e);
    return -1;
  };
  ES_Codec* dc = &d->base;
  if (dc->ops.SetPageMode(dc, e->flag, nullptr) != 0) return fail(1238);
  // The decoder gets the same size and colour record the page was started with, so its lines have
  // the layout the level methods were set up for.
  if (dc->ops.StartPage(dc, e->width, e->height, e->record) != 0) return fail(1244);
  int32_t lineFault = 0;
  for (int32_t y = 0; y < e->height; ++y) {
    ES_SpanLine* line = dc->ops.GetLine(dc);
    if (line == nullptr) {
      lineFault = 1255;
      break;
    }
    // PutLine takes the line over and returns it to the store that both codecs share, so it is not
    // released here. A missed line target is no negative result; it shows in the flags tested
    // below.
    if (PutLine(&e->base, line) < 0) {
      lineFault = 1262;
      break;
    }
    if (e->lineFailed != 0 || e->overBudget != 0) break;
  }
  // The decoder's page can be ended normally only after all its lines were read; an attempt that
  // stopped early has to cancel it.
  const int32_t r = (lineFault == 0 && e->lineFailed == 0 && e->overBudget == 0)
                        ? dc->ops.EndPage(dc)
                        : ES_ALLADecoderCancel(d);
  if (lineFault != 0) {
    dc->ops.EndPageMode(dc, 0);
    return fail(lineFault);
  }
  if (r < 0) return fail(1283);
  if (dc->ops.EndPageMode(dc, 0) != 0) return fail(1289);
  DropPrevious(e);
  // The stream is closed and the writer reset for a missed attempt too, before the next one rolls
  // the file back.
  const int64_t tail = FinishStream(e);
  if (tail < 0 || e->writer->ops.Reset(e->writer) != 0) {
    Fatal(e, 1297);
    EndLevel(e);
    return -1;
  }
  const int64_t total = e->pageBytes + tail;
  int32_t result = 0;
  if (e->lineFailed == 0) {
    if (total <= e->pageTarget && e->overBudget == 0) {
      LogPage(e, "Page(%d) line<%d> OK, %s(%d,%d,%d), %ld byte(%f) <= target %ld byte(%f), "
                 "maxLine(%d) = %ld byte\n", true, total);
      result = int32_t(total > INT32_MAX ? INT32_MAX : total);
      // Zero already means a missed target, so a successful page may not return it.
      if (result == 0) result = 1;
    } else {
      LogPage(e, "Page(%d) line<%d> Fail, %s(%d,%d,%d), %ld byte(%f) > target %ld byte(%f), "
                 "maxLine(%d) = %ld byte\n", true, total);
    }
  }
  if (EndLevel(e) != 0) return -1;
  return result;
}

int32_t Retry(ES_SQ21Encoder* e) {
  // The page the first attempt wrote becomes the input; the original span lines have already gone
  // back to the store.
  ES_Writer* reader = ES_TempWriterCommit(e->writer);
  if (reader == nullptr) {
    Fatal(e, 1148);
    return -1;
  }
  ES_ALLADecoder* d = ES_ALLADecoderCreate(
      e->sets[0].depth, e->sets[0].tagWord, e->sets[0].format, e->sets[1].depth,
      e->sets[1].tagWord, e->sets[1].format, ES_LineStoreAddRef(e->store), reader, nullptr,
      e->pool);
  if (d == nullptr) {
    // The decoder was never created, so the reference taken for it in the call is returned here.
    ES_LineStoreRelease(e->store);
    Fatal(e, 1159);
    return -1;
  }
  while (e->level <= e->mode.lastLevel) {
    const int32_t r = Reencode(e, d);
    if (r > 0) {
      // A decoder that fails to close turns even a page within its target into a failure.
      if (d->base.ops.Destroy(&d->base) != 0) {
        Fatal(e, 1174);
        return -1;
      }
      return r;
    }
    if (Advance(e) != 0) break;
  }
  // Reached when the levels run out or the next level's parameters cannot be loaded.
  ES_LogMessage(e->pool, "Can't guarantee this page(%d)\n", e->pages);
  if (d->base.ops.Destroy(&d->base) != 0) Fatal(e, 1196);
  return -1;
}

// ---------------------------------------------------------------------------
// Codec operations

int SetPageMode(ES_Codec* c, int32_t flag, void* source) {
  ES_SQ21Encoder* e = Self(c);
  e->source = source;
  e->flag = flag;
  // A non-zero flag selects set A, zero set B. The tag word holds the mode in its low byte and the
  // order in its top byte: 0x01000008 means mode 8, order 1.
  const ES_PageModeSet& s = e->sets[flag != 0 ? 0 : 1];
  e->depth = s.depth;
  e->tagMode = s.tagWord & 0xFF;
  e->tagOrder = int32_t(uint32_t(s.tagWord) >> 24);
  // This points into the encoder's own copy of the set, so it stays valid after the caller's
  // format array is gone.
  e->format = s.format;
  return 0;
}

int EndPageMode(ES_Codec* c, int32_t) {
  ES_SQ21Encoder* e = Self(c);
  e->source = nullptr;
  // StartPage refuses to run until SetPageMode is called again.
  e->flag = ES_NO_PAGE_MODE;
  e->format = nullptr;
  return 0;
}

// The pixel type and Round21 colour mode of the page, or the failure code.
int32_t ChoosePixelType(ES_SQ21Encoder* e, int32_t* type) {
  // Gray and four-colour pages must be untagged; types 2 and 3 may carry an 8-bit tag or, without
  // one, a pad byte in position 1 or 2. Refusals return 1 or -1, and StartPage passes either on
  // unchanged.
  const int32_t colourType = e->format[ES_FMT_TYPE];
  const int32_t pad = e->record[ES_FMT_PAD];
  if (colourType == 0 || colourType == 1) {
    if (e->tagMode != 0) {
      Fatal(e, 459);
      return 1;
    }
    *type = ES_SQ21_PIX_GRAY;
    e->roundColourMode = ES_SQ21_ROUND_GRAY;
    return 0;
  }
  if (colourType == 2 || colourType == 3) {
    if (e->tagMode == 0) {
      if (pad != 1 && pad != 2) {
        Fatal(e, 480);
        return -1;
      }
      *type = pad == 1 ? ES_SQ21_PIX_PAD_FIRST : ES_SQ21_PIX_PAD_LAST;
      e->roundColourMode = ES_SQ21_ROUND_FOUR;
      return 0;
    }
    // The pad position is not checked for tagged pages here; StartPage answers an unsuitable one
    // by raising the first level.
    if (e->tagMode != 8) {
      Fatal(e, 494);
      return -1;
    }
    *type = e->tagOrder != 0 ? ES_SQ21_PIX_TAG_FIRST : ES_SQ21_PIX_TAG_LAST;
    e->roundColourMode = e->tagOrder != 0 ? ES_SQ21_ROUND_TAGGED : ES_SQ21_ROUND_TAGGED_LAST;
    return 0;
  }
  if (colourType == 4) {
    if (e->tagMode != 0) {
      Fatal(e, 500);
      return 1;
    }
    *type = ES_SQ21_PIX_FOUR;
    e->roundColourMode = ES_SQ21_ROUND_FOUR;
    return 0;
  }
  Fatal(e, 507);
  return -1;
}

int StartPage(ES_Codec* c, int32_t width, int32_t height, const int32_t* colour) {
  ES_SQ21Encoder* e = Self(c);
  if (e->flag == ES_NO_PAGE_MODE || e->format == nullptr || colour == nullptr) return -1;
  e->width = width;
  e->height = height;
  // Copied because a retry hands the record to the decoder long after this call has returned.
  std::memcpy(e->record, colour, sizeof e->record);
  int32_t type = 0;
  const int32_t chosen = ChoosePixelType(e, &type);
  if (chosen != 0) return chosen;
  e->pixelType = type;
  // Span ends are 16-bit and the solid line above the page reaches width + 2, so the widest page,
  // 32764 pixels, ends at 32766.
  if (width < 1 || height < 1 || width > INT16_MAX - 3 ||
      ES_SQ21LineStateInit(&e->state, type, width, height, e->pool) != 0) {
    Fatal(e, 515);
    return -1;
  }
  // Tag mode 8 gives 0xFF, tag mode 0 gives 0.
  e->tagMask = uint8_t(0xFFu >> (8 - e->tagMode));
  std::memset(e->tagMap, 0, sizeof e->tagMap);
  e->tagMap[2] = 0xFF;
  e->fillTag = e->tagMode == 8 ? 2 : uint8_t(e->state.fillByte);
  ES_SQ21EncoderSetupMethods(e, type);
  if (e->kernel == nullptr) {
    Fatal(e, 515);
    return -1;
  }
  // Tagged pixels with the pad byte neither first nor second have no literal
  // coder at the span levels: such a page starts at FullRaster.
  const int32_t colourType = e->format[ES_FMT_TYPE];
  const int32_t pad = e->record[ES_FMT_PAD];
  e->firstLevel =
      (colourType == 2 || colourType == 3) && e->tagMode == 8 && pad != 1 && pad != 2 ? 2 : 0;
  e->level = e->mode.startLevel > e->firstLevel ? e->mode.startLevel : e->firstLevel;
  if (LoadLevel(e) != 0) {
    Fatal(e, 523);
    ES_SQ21LineStateRelease(&e->state);
    return -1;
  }
  if (StartLevel(e) != 0) {
    Fatal(e, 528);
    ES_SQ21LineStateRelease(&e->state);
    return -1;
  }
  return 0;
}

// From the method call on, the line belongs to the encoder; a line refused by the first check
// stays with the caller. A line over its target still returns its byte count, and only lineFailed
// tells.
int PutLine(ES_Codec* c, ES_SpanLine* line) {
  ES_SQ21Encoder* e = Self(c);
  if (line == nullptr || e->previous == nullptr) return -1;
  // Keeps the line state as it stood before this line. The copy is shallow: its block pointers are
  // those of the live state.
  e->snapshot = e->state;
  e->current = nullptr;
  const int32_t r = e->methods[e->level](e, line);
  e->lineFailed = r != 0 ? 1 : 0;
  if (e->overBudget == 0 && r != 0) {
    const double ratio = e->lineBytes > 0 ? double(e->lineTarget) *
                                                double(e->params.lineRatio) / double(e->lineBytes)
                                          : 0.0;
    ES_LogMessage(e->pool, "Line(%d) Fail, %s(%d,%d,%d), %ld byte(%f) > target %ld byte(%f)\n",
                  e->state.lineCounter, LevelName(e), e->e[0], e->e[4], e->e[5],
                  long(e->lineBytes), ratio, long(e->lineTarget), double(e->params.lineRatio));
  }
  // The held line goes back exactly once: a method that failed before
  // taking its copy leaves the incoming line as the one to keep.
  ES_SpanLine* keep = e->current != nullptr ? e->current : line;
  ES_LineStorePutSpanLine(e->store, e->previous);
  // If the method made its own copy, the incoming line goes back as well and the copy becomes the
  // reference for the next line.
  if (keep != line) ES_LineStorePutSpanLine(e->store, line);
  e->previous = keep;
  e->current = nullptr;
  return r < 0 ? r : int32_t(e->lineBytes);
}

int EndPage(ES_Codec* c) {
  ES_SQ21Encoder* e = Self(c);
  if (e->previous == nullptr) return -1;
  if (e->state.lineCounter != e->height) {
    // The page stays unfinished, but the attempt's buffers go back.
    DropPrevious(e);
    EndLevel(e);
    ES_SQ21LineStateRelease(&e->state);
    return -1;
  }
  // This call without pixels comes before the stream is closed, so whatever it still codes lands
  // ahead of the end of data.
  if (e->level == 3) ES_SQ21Round21Feed(&e->round, nullptr);
  DropPrevious(e);
  const int64_t tail = FinishStream(e);
  EndLevel(e);
  if (tail < 0 || e->writer->ops.Reset(e->writer) != 0) {
    ES_SQ21LineStateRelease(&e->state);
    return -1;
  }
  const int64_t total = e->pageBytes + tail;
  int32_t result;
  if (total <= e->pageTarget && e->lineFailed == 0) {
    LogPage(e, "Page(%d) OK, %s(%d,%d,%d), %ld byte(%f) <= target %ld byte(%f), maxLine(%d) = "
               "%ld byte\n", false, total);
    result = int32_t(total > INT32_MAX ? INT32_MAX : total);
  } else {
    LogPage(e, "Page(%d) Fail, %s(%d,%d,%d), %ld byte(%f) > target %ld byte(%f), maxLine(%d) = "
               "%ld byte\n", false, total);
    result = int32_t(total > INT32_MAX ? INT32_MAX : total);
    // If no level is left, the oversized byte count stands as the result. Once Retry runs, its
    // result replaces the count, and is -1 when no attempt met the target.
    if (Advance(e) != 0) {
      result = -1;
    } else if (e->level <= e->mode.lastLevel) {
      result = Retry(e);
    }
  }
  // Released only now because every retry codes through the same line state.
  ES_SQ21LineStateRelease(&e->state);
  ++e->pages;
  return result;
}

ES_SpanLine* GetLine(ES_Codec* c) { return ES_LineStoreGetSpanLine(Self(c)->store); }
// Only span lines are handled; the pixel-line operations refuse.
ES_PixelLine* GetPixelLine(ES_Codec*) { return nullptr; }
int PutPixelLine(ES_Codec*, ES_PixelLine*) { return -1; }

int Destroy(ES_Codec* c) {
  ES_SQ21Encoder* e = Self(c);
  // The held line has to go back before the store reference is released. The writer is not freed
  // here.
  DropPrevious(e);
  ES_SQ21Round21Release(e);
  ES_SQ21KindRowsRelease(e);
  ES_SQ21LineStateRelease(&e->state);
  ES_LineStoreRelease(e->store);
  ES_Sys_Free(e->pool, e);
  return 0;
}

}  // namespace

void ES_SQ21EncoderInitOps(ES_SQ21Encoder* e) {
  e->base.ops = ES_CodecOps{SetPageMode, EndPageMode, StartPage,    EndPage, GetLine,
                            GetPixelLine, PutLine,    PutPixelLine, Destroy};
  e->base.next = nullptr;
}

ES_SQ21Encoder* ES_SQ21EncoderCreate(uint32_t modeWord, int32_t aDepth, int32_t aTagWord,
                                     const int32_t* aFormat, int32_t bDepth, int32_t bTagWord,
                                     const int32_t* bFormat, ES_LineStore* store,
                                     ES_Writer* writer, void*, ES_Sys* pool) {
  if (aFormat == nullptr || bFormat == nullptr || store == nullptr || writer == nullptr)
    return nullptr;
  ES_SQ21Mode mode{};
  const int32_t checked = ES_SQ21UnpackMode(modeWord, &mode);
  int point = 0;
  // UnpackMode has one code for two refusals; the stored start level tells them apart for the log.
  if (checked == -1) point = mode.startLevel > 3 ? 252 : 259;
  else if (checked == -2) point = 266;
  else if ((aTagWord & 0xFF) != 0 && (aTagWord & 0xFF) != 8) point = 277;
  else if ((bTagWord & 0xFF) != 0 && (bTagWord & 0xFF) != 8) point = 283;
  if (point != 0) {
    ES_LogFatal(pool, kSource, point);
    return nullptr;
  }
  auto* e = static_cast<ES_SQ21Encoder*>(ES_Sys_Alloc(pool, sizeof(ES_SQ21Encoder)));
  if (e == nullptr) return nullptr;
  // The release calls in Destroy and EndLevel may run before a page has taken any buffers, so the
  // pointers have to start out null.
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  // The reference is taken only after every check and the allocation have passed, so the earlier
  // returns have nothing to give back.
  e->store = ES_LineStoreAddRef(store);
  e->writer = writer;
  e->pool = pool;
  e->mode = mode;
  e->sets[0] = ES_PageModeSet{aDepth, aTagWord, {aFormat[0], aFormat[1], aFormat[2], aFormat[3]}};
  e->sets[1] = ES_PageModeSet{bDepth, bTagWord, {bFormat[0], bFormat[1], bFormat[2], bFormat[3]}};
  e->xResolution = -1;
  e->yResolution = -1;
  e->flag = ES_NO_PAGE_MODE;
  ES_SQ21EncoderInitOps(e);
  return e;
}

void ES_SQ21EncoderSetResolution(ES_SQ21Encoder* e, int32_t horizontal, int32_t vertical) {
  e->xResolution = horizontal;
  e->yResolution = vertical;
}
