// Square21 line kernels: the frame steps and the plain members.
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Kernel.h"

#include <cstring>

#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21KernelFrame.h"

using sq21::Arith;
using sq21::kB0;
using sq21::kB01;
using sq21::kB02;
using sq21::kB03;
using sq21::kB13;
using sq21::PlainMember;

// The pixel and error blocks each hold two lines, and the counter's parity picks the current one,
// so the line just coded becomes the previous line without being moved. CodeLine raises the
// counter only at its end, which keeps the roles fixed while a line is coded.
void ES_SQ21LineSetup(ES_SQ21LineState* s) {
  const int64_t stride = ES_SQ21LineStride(s);
  const int64_t lead = int64_t(ES_SQ21_LINE_LEAD) * s->storedBytes;
  const bool odd = (s->lineCounter & 1) != 0;
  uint8_t* x = s->pixelBlock + lead;
  uint8_t* y = s->pixelBlock + lead + stride;
  uint8_t* ex = s->errorBlock + lead;
  uint8_t* ey = s->errorBlock + lead + stride;
  s->curLine = odd ? y : x;
  s->prevLine = odd ? x : y;
  s->curErrors = odd ? ey : ex;
  s->prevErrors = odd ? ex : ey;
  // Signed distance in pixels to the previous line: negative on an odd counter, when that line
  // lies lower in the block.
  const int32_t e = odd ? -(s->width + ES_SQ21_LINE_EXTRA) : s->width + ES_SQ21_LINE_EXTRA;
  // Indexed by predictor id. A reach of 1 selects up and two to the right, since -1 would only
  // repeat the left predictor.
  const int32_t offsets[5] = {-1, e, e - 1, e + 1, s->reach == 1 ? e + 2 : -s->reach};
  for (int i = 0; i < 5; ++i) s->predictors[i].offset = offsets[s->predictors[i].id];
  s->taps[0] = -1;
  s->taps[1] = e;
  s->taps[2] = e + 1;
  s->taps[3] = e + 3;
}

void ES_SQ21CopyIn(ES_SQ21LineState* s, const uint8_t* source) {
  const int32_t b = s->storedBytes;
  const int32_t sb = s->sourceBytes;
  const int32_t offset = s->sourceOffset;
  uint8_t* dst = s->curLine;
  if (sb == b && offset == 0) {
    std::memcpy(dst, source, size_t(s->width) * size_t(b));
  } else {
    // A positive offset skips leading source bytes, a negative one drops trailing bytes: with 4
    // source bytes, 1 takes bytes 1 to 3 and -1 takes bytes 0 to 2.
    const int32_t taken = offset > 0 ? sb - offset : sb + offset;
    const int32_t first = offset > 0 ? offset : 0;
    // The fourth byte is forced to 0 because runs compare all four bytes, and varying padding
    // would break them.
    const bool widen = b == 4 && (sb == 3 || sb == 4);
    for (int32_t x = 0; x < s->width; ++x, dst += b, source += sb) {
      const uint8_t* from = source + first;
      if (widen) {
        dst[0] = from[0];
        dst[1] = from[1];
        dst[2] = from[2];
        dst[3] = 0;
      } else {
        const int32_t n = taken <= 0 ? 0 : taken < b ? taken : b;
        for (int32_t i = 0; i < b; ++i) dst[i] = i < n ? from[i] : 0;
      }
    }
  }
  // Errors are stored only when a replacement is tried, so diffusion would otherwise read values
  // left from two lines ago.
  std::memset(s->curErrors, 0, size_t(s->width) * size_t(b));
}

// CodeLine's run search has no width check and relies on this mismatch to stop.
void ES_SQ21EndMarker(ES_SQ21LineState* s, int32_t position) {
  const int32_t b = s->storedBytes;
  uint8_t* at = s->curLine + int64_t(position) * b;
  uint8_t marker = 0;
  for (int k = 0; k < 5; ++k) {
    const uint8_t first = at[int64_t(s->predictors[k].offset) * b];
    // Bit k is the inverse of bit k in predictor k's first byte, so one value differs from all
    // five: first bytes all 0 give 31, all 255 give 0.
    marker = uint8_t(marker | (~first & (1u << k)));
  }
  *at = marker;
}

// CodeLine picks its symbol table once per line, so the set changes only after the line's last
// code. A run still pending is written later, with the new set's table.
void ES_SQ21SwitchSymbolSet(ES_SQ21LineState* s, int32_t balance) {
  // Balances from -8 to 8 keep the current set, so small swings cause no switch.
  const int32_t asked = balance >= 9 ? 0 : balance <= -9 ? 1 : s->symbolSet;
  if (asked == s->symbolSet) return;
  ES_SQ21PutCode(s, ES_SQ21SymbolCodes[asked][ES_SQ21_SYM_ESCAPE]);
  ES_SQ21PutBits(s, 0, 1);
  s->symbolSet = asked;
}

namespace {

using Gray = PlainMember<1, kB0, kB0, kB0, Arith::S, kB0, kB0, 0>;
using Two = PlainMember<2, kB01, kB01, kB01, Arith::S, kB01, kB01, 0>;
using Rgb = PlainMember<4, kB02, kB03, kB02, Arith::W, kB02, kB02, 0>;
using Four = PlainMember<4, kB03, kB03, kB03, Arith::W, kB03, kB03, 0>;
using Tag2 = PlainMember<2, kB0, kB0, kB0, Arith::S, kB0, kB0, 2>;
using Tag3 = PlainMember<2, kB0, kB0, kB0, Arith::S, kB0, kB0, 3>;
using TagLast = PlainMember<4, kB02, kB02, kB02, Arith::W, kB02, kB03, 0>;
using TagFirst = PlainMember<4, kB13, kB13, kB03, Arith::W, kB03, kB03, 0>;
using Rgb255 = PlainMember<4, kB02, kB03, kB02, Arith::W, kB02, kB02, 0, true>;

}  // namespace

ES_SQ21LineState* ES_SQ21Kernel0(ES_SQ21LineState* s, const uint8_t* src) {
  return sq21::CodeLine<Gray>(s, src);
}
ES_SQ21LineState* ES_SQ21Kernel1(ES_SQ21LineState* s, const uint8_t* src) {
  return sq21::CodeLine<Two>(s, src);
}
ES_SQ21LineState* ES_SQ21Kernel2(ES_SQ21LineState* s, const uint8_t* src) {
  return sq21::CodeLine<Rgb>(s, src);
}
ES_SQ21LineState* ES_SQ21Kernel3(ES_SQ21LineState* s, const uint8_t* src) {
  return sq21::CodeLine<Four>(s, src);
}
ES_SQ21LineState* ES_SQ21Kernel9(ES_SQ21LineState* s, const uint8_t* src) {
  return sq21::CodeLine<Tag2>(s, src);
}
ES_SQ21LineState* ES_SQ21Kernel10(ES_SQ21LineState* s, const uint8_t* src) {
  return sq21::CodeLine<Tag3>(s, src);
}
// Byte 3 stays exact: it is outside distance and replacement, and a mismatch there fails the
// whole-pixel comparison and forces a literal.
ES_SQ21LineState* ES_SQ21Kernel31(ES_SQ21LineState* s, const uint8_t* src) {
  return sq21::CodeLine<TagLast>(s, src);
}
// Byte 0 is never replaced, so the error stored for it is 0.
ES_SQ21LineState* ES_SQ21Kernel55(ES_SQ21LineState* s, const uint8_t* src) {
  return sq21::CodeLine<TagFirst>(s, src);
}
ES_SQ21LineState* ES_SQ21Kernel130(ES_SQ21LineState* s, const uint8_t* src) {
  return sq21::CodeLine<Rgb255>(s, src);
}

int32_t ES_SQ21WorstPixelBits(int32_t type) {
  // Symbol 5 takes 2 bits in symbol set 0, a difference code at most 11, a
  // 2-bit tag code at most 3 and a 3-bit one at most 4.
  switch (type) {
    case ES_SQ21_PIX_GRAY: return 2 + 11;
    case ES_SQ21_PIX_TWO: return 2 + 2 * 11;
    case ES_SQ21_PIX_RGB3:
    case ES_SQ21_PIX_PAD_LAST:
    case ES_SQ21_PIX_PAD_FIRST:
    case ES_SQ21_PIX_RGB3_255: return 2 + 3 * 11;
    case ES_SQ21_PIX_FOUR:
    case ES_SQ21_PIX_TAG_LAST:
    case ES_SQ21_PIX_TAG_FIRST: return 2 + 4 * 11;
    case ES_SQ21_PIX_TAG2: return 2 + 11 + 3;
    case ES_SQ21_PIX_TAG3: return 2 + 11 + 4;
    default: return 0;
  }
}

int64_t ES_SQ21WorstLineBytes(int32_t type, int32_t width) {
  // The 7 covers bits already pending in a partial byte; 64-bit arithmetic keeps wide lines from
  // overflowing.
  const int64_t bits = int64_t(width < 0 ? 0 : width) * ES_SQ21WorstPixelBits(type) +
                       ES_SQ21_LINE_EXTRA_BITS + 7;
  // Rounds up: 100 RGB3 pixels give 3500 + 31 + 7 = 3538 bits, so 443 bytes.
  return (bits + 7) / 8;
}
