// Single-stream and per-plane symbol writers of the ALLA code stream.
#include "Library/Decomposer/EdgeSink/Codec/ALLA/ES_ALLASymbolWriter.h"

#include "Library/Decomposer/EdgeSink/Codec/ALLA/ES_ALLACodeStream.h"
#include "rast/sys/ES_Sys.h"

namespace {

// The per-plane tag symbol: one 0 bit for a pixel whose tag is not 2, the
// nine bits 110 1 00011 for tag 2.
constexpr ES_ALLACode kPlaneTagOther = {0, 1};
constexpr ES_ALLACode kPlaneTagTwo = {0x1A3, 9};

// Once failed is set, later bytes are dropped and not counted, so the page runs on to its end and
// the error shows only in the result of FlushStreams.
void PutByte(ES_ALLABitStream& s, uint8_t b) {
  if (s.failed) return;
  ES_Writer* out = s.out;
  if (out->current == nullptr || out->current >= out->end) {
    // The window is full: let the writer pass it on and offer room again.
    if (out->ops.Fill(out, 1) < 1 || out->current == nullptr || out->current >= out->end) {
      s.failed = 1;
      return;
    }
  }
  *out->current++ = b;
  ++s.bytes;
}

// Fewer than 8 bits stay pending between calls, so a code of up to 25 bits fits the 32-bit
// accumulator. With 3 bits pending, a 9-bit code makes 12: the upper 8 go out as a byte and 4 stay
// in acc.
void PutBits(ES_ALLABitStream& s, uint32_t value, int length) {
  if (length <= 0) return;
  s.acc = (s.acc << length) | (value & ((1u << length) - 1u));
  s.bits += length;
  while (s.bits >= 8) {
    s.bits -= 8;
    PutByte(s, uint8_t(s.acc >> s.bits));
  }
  s.acc &= (1u << s.bits) - 1u;
}

void Put(ES_ALLABitStream& s, ES_ALLACode c) { PutBits(s, c.value, c.length); }

void PadOnes(ES_ALLABitStream& s) {
  // PutBits keeps just the low bits of 0xFF that are needed: with 3 bits pending, five 1 bits
  // complete the byte. On a byte boundary nothing is added.
  if (s.bits > 0) PutBits(s, 0xFFu, 8 - s.bits);
}

// Clears failed and drops pending bits as well, so a failed page does not spoil the next one.
void ResetStream(ES_ALLABitStream& s, ES_Writer* out) {
  s.out = out;
  s.acc = 0;
  s.bits = 0;
  s.bytes = 0;
  s.failed = 0;
}

void PutRun(ES_ALLABitStream& s, int mode, int32_t symbol, int64_t length) {
  while (length > 0) {
    // The comparison is made in 64 bits before narrowing, so a length beyond INT32_MAX is still
    // split properly. A run of 40,000 goes out as 17,057, 17,057 and 5,886.
    const int32_t piece = length > ES_ALLA_MAX_RUN ? ES_ALLA_MAX_RUN : int32_t(length);
    Put(s, ES_ALLA_KIND_CODES[mode][symbol]);
    const ES_ALLALongCode lc = ES_ALLARunLengthCode(piece);
    PutBits(s, lc.value, lc.length);
    length -= piece;
    symbol = 1;
  }
}

// After EndOfPage no bits are pending, because its padding completes the byte, so the tail step
// matters for a stream flushed without it. The bytes are stored in the output's window; this
// function does not ask the writer to pass them on.
int32_t FlushStreams(ES_ALLASymbolWriter* w) {
  int64_t total = 0;
  bool failed = false;
  for (int p = 0; p < w->planes; ++p) {
    ES_ALLABitStream& s = w->stream[p];
    if (s.bits > 0) {
      // The tail is filled with 0 bits, unlike PadOnes: pending bits 101 become 0xA0. Clearing
      // bits afterwards keeps a second Flush from storing the same byte again.
      PutByte(s, uint8_t(s.acc << (8 - s.bits)));
      s.bits = 0;
      s.acc = 0;
    }
    // One failed plane fails the page, but the loop still stores the last byte of the other
    // planes.
    failed = failed || s.failed;
    total += s.bytes;
  }
  if (failed || total > INT32_MAX) return -1;
  return int32_t(total);
}

int32_t AllRun(ES_ALLASymbolWriter* w, int32_t symbol, int64_t length) {
  // The symbol indexes the kind code table, so a value outside 1 to 5 is refused before any stream
  // is touched.
  if (symbol < 1 || symbol > 5) return -1;
  for (int p = 0; p < w->planes; ++p) PutRun(w->stream[p], w->mode, symbol, length);
  return 0;
}

int32_t AllToggle(ES_ALLASymbolWriter* w) {
  for (int p = 0; p < w->planes; ++p) Put(w->stream[p], ES_ALLA_TOGGLE_CODE);
  // The planes share one mode, so it flips once, after the toggle code is in every stream. Later
  // literals and runs then take their kind codes from the other row in all planes alike.
  w->mode ^= 1;
  return 0;
}

int32_t AllAlign(ES_ALLASymbolWriter* w) {
  for (int p = 0; p < w->planes; ++p) PadOnes(w->stream[p]);
  return 0;
}

int32_t SpareSlot(ES_ALLASymbolWriter*) { return -1; }

int32_t DestroyWriter(ES_ALLASymbolWriter* w) {
  // Only the symbol writer itself is freed; the output writers it was bound to are left to their
  // owner.
  ES_Sys_Free(w->pool, w);
  return 0;
}

// --- single stream ---------------------------------------------------------

int32_t SingleInit(ES_ALLASymbolWriter* w, ES_Writer* output, int32_t channels, int32_t hasTag,
                   int32_t tagOrder) {
  const int32_t values = channels + (hasTag ? 1 : 0);
  // Four channels with a tag give the largest literal, 5 values; zero channels pass only with a
  // tag. The checks come before any field changes, so a refused shape leaves the writer as it was.
  if (output == nullptr || channels < 0 || values < 1 || values > 5 ||
      channels > ES_ALLA_MAX_PLANES)
    return 1;
  w->mode = 0;
  w->planes = 1;
  w->channels = channels;
  w->hasTag = hasTag ? 1 : 0;
  w->tagOrder = tagOrder;
  ResetStream(w->stream[0], output);
  return 0;
}

int32_t SingleLiteral(ES_ALLASymbolWriter* w, const uint8_t* channels, uint8_t tag) {
  ES_ALLABitStream& s = w->stream[0];
  Put(s, ES_ALLA_KIND_CODES[w->mode][ES_ALLA_SYM_LITERAL]);
  // A nonzero tagOrder puts the tag ahead of the channels, zero puts it behind them.
  if (w->hasTag && w->tagOrder) Put(s, ES_ALLADiffCode(tag));
  for (int c = 0; c < w->channels; ++c) Put(s, ES_ALLADiffCode(channels[c]));
  if (w->hasTag && !w->tagOrder) Put(s, ES_ALLADiffCode(tag));
  return 0;
}

int32_t SingleEndOfPage(ES_ALLASymbolWriter* w) {
  Put(w->stream[0], ES_ALLA_END_CODE);
  PadOnes(w->stream[0]);
  return 0;
}

// --- per plane -------------------------------------------------------------

int32_t PlaneInit(ES_ALLASymbolWriter* w, ES_Writer* output, int32_t planes, int32_t hasTag,
                  int32_t tagOrder) {
  if (output == nullptr || planes < 1 || planes > ES_ALLA_MAX_PLANES ||
      output->type != ES_WRITER_MULTI || ES_MultiWriterCount(output) < planes)
    return 1;
  for (int p = 0; p < planes; ++p) {
    ES_Writer* inner = ES_MultiWriterInner(output, p);
    if (inner == nullptr) return 1;
    ResetStream(w->stream[p], inner);
  }
  w->mode = 0;
  w->planes = planes;
  w->channels = planes;
  w->hasTag = hasTag ? 1 : 0;
  w->tagOrder = tagOrder;
  return 0;
}

int32_t PlaneLiteral(ES_ALLASymbolWriter* w, const uint8_t* channels, uint8_t tag) {
  // Only the low two bits of the tag count here, so 2 and 0x42 both give the nine-bit code. The
  // single stream codes the whole tag byte instead.
  const ES_ALLACode tagCode = (tag & 3) == 2 ? kPlaneTagTwo : kPlaneTagOther;
  for (int p = 0; p < w->planes; ++p) {
    ES_ALLABitStream& s = w->stream[p];
    Put(s, ES_ALLA_KIND_CODES[w->mode][ES_ALLA_SYM_LITERAL]);
    if (w->hasTag && w->tagOrder) Put(s, tagCode);
    Put(s, ES_ALLADiffCode(channels[p]));
    if (w->hasTag && !w->tagOrder) Put(s, tagCode);
  }
  return 0;
}

int32_t PlaneEndOfPage(ES_ALLASymbolWriter* w) {
  for (int p = 0; p < w->planes; ++p) {
    ES_ALLABitStream& s = w->stream[p];
    Put(s, ES_ALLA_END_CODE);
    PadOnes(s);
    // The printer reads each plane in 32-bit words.
    for (int guard = 0; guard < 4 && !s.failed; ++guard) {
      // Alignment follows the writer's own offset, since s.bytes restarts at 0 on each page. From
      // offset 13, three 0xFF bytes lead to 16 and the fourth pass stops. These bytes go through
      // PutByte and so count in the page's total.
      const int64_t offset = s.out->ops.Query(s.out, ES_QUERY_OFFSET);
      if (offset < 0) {
        s.failed = 1;
        break;
      }
      if (offset % 4 == 0) break;
      PutByte(s, 0xFF);
    }
  }
  return 0;
}

// Both kinds share the operations that loop over planes, because a single stream is simply planes
// = 1. Until Init succeeds planes is 0, so those loops touch no stream.
ES_ALLASymbolWriter* Make(ES_Sys* pool, bool perPlane) {
  auto* w = static_cast<ES_ALLASymbolWriter*>(ES_Sys_Alloc(pool, sizeof(ES_ALLASymbolWriter)));
  if (w == nullptr) return nullptr;
  *w = ES_ALLASymbolWriter{};
  w->pool = pool;
  w->perPlane = perPlane ? 1 : 0;
  w->ops.Init = perPlane ? PlaneInit : SingleInit;
  w->ops.Flush = FlushStreams;
  w->ops.Literal = perPlane ? PlaneLiteral : SingleLiteral;
  w->ops.Run = AllRun;
  w->ops.Toggle = AllToggle;
  w->ops.EndOfPage = perPlane ? PlaneEndOfPage : SingleEndOfPage;
  w->ops.Align = AllAlign;
  w->ops.Spare = SpareSlot;
  w->ops.Destroy = DestroyWriter;
  return w;
}

}  // namespace

ES_ALLASymbolWriter* ES_ALLASymbolWriterCreate(ES_Sys* pool) { return Make(pool, false); }
ES_ALLASymbolWriter* ES_ALLAPlaneSymbolWriterCreate(ES_Sys* pool) { return Make(pool, true); }

// A count too large for 32 bits is capped at INT32_MAX here, while FlushStreams answers -1 for
// such a total. Bits still pending are not included until Flush stores them.
void ES_ALLASymbolWriterByteCounts(const ES_ALLASymbolWriter* w, int32_t counts[4]) {
  for (int p = 0; p < 4; ++p) {
    const int64_t n = p < w->planes ? w->stream[p].bytes : 0;
    counts[p] = n > INT32_MAX ? INT32_MAX : int32_t(n);
  }
}
