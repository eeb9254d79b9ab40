// The bi-level coder. The image starts with every context at state 0; each
// stripe restarts the coder's registers, its coded bytes are stuffed (0xFF
// is followed by 0x00) and it ends with 0xFF 0x02.
#include "rast/sif/SIF_ES_JBIGCore.h"

#include <cstring>

namespace {

// The marker that ends a stripe is written as two plain Emit calls; sent through EmitStuffed, its
// 0xFF would gain a 0x00 and read as data.
constexpr uint8_t kEsc = 0xFF;
constexpr uint8_t kStuff = 0x00;
constexpr uint8_t kSdnorm = 0x02;

// lsz is the width given to the less probable symbol, on the same scale as register a. nlps and
// nmps are the next table indexes after a less or more probable symbol, and swtch flips which
// pixel value counts as more probable. All indexes are below 113, so they fit the seven state bits
// of a context byte.
struct QmState {
  uint16_t lsz;
  uint8_t nlps, nmps, swtch;
};

// The probability estimation table of the adaptive coder.
constexpr QmState kQm[113] = {
    {0x5a1d, 1, 1, 1},     {0x2586, 14, 2, 0},    {0x1114, 16, 3, 0},    {0x080b, 18, 4, 0},
    {0x03d8, 20, 5, 0},    {0x01da, 23, 6, 0},    {0x00e5, 25, 7, 0},    {0x006f, 28, 8, 0},
    {0x0036, 30, 9, 0},    {0x001a, 33, 10, 0},   {0x000d, 35, 11, 0},   {0x0006, 9, 12, 0},
    {0x0003, 10, 13, 0},   {0x0001, 12, 13, 0},   {0x5a7f, 15, 15, 1},   {0x3f25, 36, 16, 0},
    {0x2cf2, 38, 17, 0},   {0x207c, 39, 18, 0},   {0x17b9, 40, 19, 0},   {0x1182, 42, 20, 0},
    {0x0cef, 43, 21, 0},   {0x09a1, 45, 22, 0},   {0x072f, 46, 23, 0},   {0x055c, 48, 24, 0},
    {0x0406, 49, 25, 0},   {0x0303, 51, 26, 0},   {0x0240, 52, 27, 0},   {0x01b1, 54, 28, 0},
    {0x0144, 56, 29, 0},   {0x00f5, 57, 30, 0},   {0x00b7, 59, 31, 0},   {0x008a, 60, 32, 0},
    {0x0068, 62, 33, 0},   {0x004e, 63, 34, 0},   {0x003b, 32, 35, 0},   {0x002c, 33, 9, 0},
    {0x5ae1, 37, 37, 1},   {0x484c, 64, 38, 0},   {0x3a0d, 65, 39, 0},   {0x2ef1, 67, 40, 0},
    {0x261f, 68, 41, 0},   {0x1f33, 69, 42, 0},   {0x19a8, 70, 43, 0},   {0x1518, 72, 44, 0},
    {0x1177, 73, 45, 0},   {0x0e74, 74, 46, 0},   {0x0bfb, 75, 47, 0},   {0x09f8, 77, 48, 0},
    {0x0861, 78, 49, 0},   {0x0706, 79, 50, 0},   {0x05cd, 48, 51, 0},   {0x04de, 50, 52, 0},
    {0x040f, 50, 53, 0},   {0x0363, 51, 54, 0},   {0x02d4, 52, 55, 0},   {0x025c, 53, 56, 0},
    {0x01f8, 54, 57, 0},   {0x01a4, 55, 58, 0},   {0x0160, 56, 59, 0},   {0x0125, 57, 60, 0},
    {0x00f6, 58, 61, 0},   {0x00cb, 59, 62, 0},   {0x00ab, 61, 63, 0},   {0x008f, 61, 32, 0},
    {0x5b12, 65, 65, 1},   {0x4d04, 80, 66, 0},   {0x412c, 81, 67, 0},   {0x37d8, 82, 68, 0},
    {0x2fe8, 83, 69, 0},   {0x293c, 84, 70, 0},   {0x2379, 86, 71, 0},   {0x1edf, 87, 72, 0},
    {0x1aa9, 87, 73, 0},   {0x174e, 72, 74, 0},   {0x1424, 72, 75, 0},   {0x119c, 74, 76, 0},
    {0x0f6b, 74, 77, 0},   {0x0d51, 75, 78, 0},   {0x0bb6, 77, 79, 0},   {0x0a40, 77, 48, 0},
    {0x5832, 80, 81, 1},   {0x4d1c, 88, 82, 0},   {0x438e, 89, 83, 0},   {0x3bdd, 90, 84, 0},
    {0x34ee, 91, 85, 0},   {0x2eae, 92, 86, 0},   {0x299a, 93, 87, 0},   {0x2516, 86, 71, 0},
    {0x5570, 88, 89, 1},   {0x4ca9, 95, 90, 0},   {0x44d9, 96, 91, 0},   {0x3e22, 97, 92, 0},
    {0x3824, 99, 93, 0},   {0x32b4, 99, 94, 0},   {0x2e17, 93, 86, 0},   {0x56a8, 95, 96, 1},
    {0x4f46, 101, 97, 0},  {0x47e5, 102, 98, 0},  {0x41cf, 103, 99, 0},  {0x3c3d, 104, 100, 0},
    {0x375e, 99, 93, 0},   {0x5231, 105, 102, 0}, {0x4c0f, 106, 103, 0}, {0x4639, 107, 104, 0},
    {0x415e, 103, 99, 0},  {0x5627, 105, 106, 1}, {0x50e7, 108, 107, 0}, {0x4b85, 109, 103, 0},
    {0x5597, 110, 109, 0}, {0x504f, 111, 107, 0}, {0x5a10, 110, 111, 1}, {0x5522, 112, 109, 0},
    {0x59eb, 112, 111, 1},
};

// The first error sticks: later failures return the earlier code, and the public calls refuse to
// work until Init clears the context.
int32_t Fail(SIF_ES_JBIGCore* core, int32_t error) {
  if (core->error == SIF_JBIG_OK) core->error = error;
  return core->error;
}

// Without an output function the bytes are dropped while the coder runs on as usual.
void Emit(SIF_ES_JBIGCore* core, uint8_t byte) {
  if (core->out != nullptr) core->out(byte, core->outContext);
}

// A byte of the protected stripe data: an escape byte is followed by the
// stuffing byte so no marker can appear inside the data.
void EmitStuffed(SIF_ES_JBIGCore* core, uint8_t byte) {
  Emit(core, byte);
  if (byte == kEsc) Emit(core, kStuff);
}

// The registers restart with every stripe; the probability states of the
// contexts run on across stripes that end in SDNORM.
void CoderInit(SIF_ES_JBIGCore* core) {
  core->c = 0;
  core->a = 0x10000;
  core->sc = 0;
  // c starts on the scale of a 16-bit interval, so eleven doublings bring its bits 8-15 up to bits
  // 19-26, where ByteOut takes them. After that, eight doublings are enough for each byte.
  core->ct = 11;
  core->buffer = -1;  // no byte held yet
}

// Releases the byte above the coder's 19 low bits. 0xFF bytes are held back
// (counted in sc) until it is known whether a carry turns them into 0x00.
void ByteOut(SIF_ES_JBIGCore* core) {
  const uint32_t temp = core->c >> 19;
  // Bit 27 of c is a carry into bytes not yet written. With 0x41 held, sc at 2 and temp 0x134, the
  // output is 0x42 0x00 0x00, and 0x34 becomes the held byte.
  if (temp > 0xFF) {
    if (core->buffer >= 0) EmitStuffed(core, static_cast<uint8_t>(core->buffer + 1));
    for (; core->sc > 0; --core->sc) Emit(core, 0x00);
    core->buffer = static_cast<int32_t>(temp & 0xFF);
  } else if (temp == 0xFF) {
    ++core->sc;
  } else {
    // A byte below 0xFF absorbs any later carry itself, so everything held before it is final and
    // can leave unchanged, each 0xFF of the run with its stuffing byte.
    if (core->buffer >= 0) EmitStuffed(core, static_cast<uint8_t>(core->buffer));
    for (; core->sc > 0; --core->sc) {
      Emit(core, kEsc);
      Emit(core, kStuff);
    }
    core->buffer = static_cast<int32_t>(temp);
  }
  // Only the byte and carry just taken are removed; the 19 low bits are still part of the code
  // value and move up with the next eight doublings.
  core->c &= 0x7FFFF;
  core->ct = 8;
}

// Splits the interval a into a lower part of a - lsz and an upper part of lsz, keeps the part
// belonging to pix, and adds the lower part's size to c when the upper one is kept. The more
// probable symbol gets whichever part is larger. From a = 0x10000 in state 0, a first 0 leaves a =
// 0xA5E3 and returns at once. A second 0 leaves 0x4BC6, less than 0x5A1D, so c grows by 0x4BC6, a
// becomes 0x5A1D, the state moves to 1, and one doubling gives 0xB43A.
void Encode(SIF_ES_JBIGCore* core, unsigned cx, unsigned pix) {
  uint8_t& st = core->contexts[cx];
  const unsigned index = st & 0x7F;
  const unsigned mps = st >> 7;
  const QmState& q = kQm[index];
  core->a -= q.lsz;
  if (pix != mps) {
    // The less probable symbol takes the smaller of the two sub-intervals.
    if (core->a >= q.lsz) {
      core->c += core->a;
      core->a = q.lsz;
    }
    // In state 0 with 0 as the more probable value, a 1 turns the context byte from 0x00 into
    // 0x81: state 1, now expecting 1.
    const unsigned newMps = q.swtch ? 1 - mps : mps;
    st = static_cast<uint8_t>((newMps << 7) | q.nlps);
  } else {
    // While a stays at 0x8000 or more, neither c nor the context changes; the estimate adapts only
    // when the interval has to be doubled.
    if (core->a >= 0x8000) return;
    if (core->a < q.lsz) {
      core->c += core->a;
      core->a = q.lsz;
    }
    st = static_cast<uint8_t>((mps << 7) | q.nmps);
  }
  // Every path that gets here has a below 0x8000, as no lsz exceeds 0x5B12, so at least one
  // doubling is always due. ByteOut may run in mid-loop and reloads ct.
  do {
    core->a <<= 1;
    core->c <<= 1;
    if (--core->ct == 0) ByteOut(core);
  } while (core->a < 0x8000);
}

// Ends the coded data with as few bytes as still decode to the same value;
// trailing zero bytes are left out, as a decoder supplies them itself.
void CoderFlush(SIF_ES_JBIGCore* core) {
  // Picks a value inside the interval with as many low zero bits as possible. For c = 0x12345 and
  // a = 0x9000 the top is 0x1B344, which masks to 0x10000; that lies below c, so 0x18000 is used.
  // Adding 0x8000 cannot overshoot the interval, because a is at least 0x8000 here.
  const uint32_t temp = (core->a - 1 + core->c) & 0xFFFF0000u;
  core->c = temp < core->c ? temp + 0x8000 : temp;
  // Does the doublings still missing before the next ByteOut, so the last bytes sit at bits 19-26
  // and 11-18 with any carry above them.
  core->c <<= core->ct;
  if (core->c & 0xF8000000u) {
    if (core->buffer >= 0) EmitStuffed(core, static_cast<uint8_t>(core->buffer + 1));
    // A carry turns the waiting 0xFF run into zeros, which need writing only if a nonzero byte
    // follows; otherwise they are trailing zeros and are dropped.
    if (core->c & 0x7FFF800u)
      for (; core->sc > 0; --core->sc) Emit(core, 0x00);
  } else {
    if (core->buffer >= 0) EmitStuffed(core, static_cast<uint8_t>(core->buffer));
    for (; core->sc > 0; --core->sc) {
      Emit(core, kEsc);
      Emit(core, kStuff);
    }
  }
  if (core->c & 0x7FFF800u) {
    EmitStuffed(core, static_cast<uint8_t>((core->c >> 19) & 0xFF));
    if (core->c & 0x7F800u) EmitStuffed(core, static_cast<uint8_t>((core->c >> 11) & 0xFF));
  }
  core->sc = 0;
  core->buffer = -1;
}

void Put32Be(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Positions at or past the width read as 0, which lets the template look up to two pixels beyond
// the right edge without touching padding or memory after the line.
inline unsigned Pixel(const uint8_t* row, uint32_t x, uint32_t width) {
  return x < width ? (row[x >> 3] >> (7 - (x & 7))) & 1u : 0u;
}

// The flush has to come first, since the marker must follow the last coded byte. The new state
// makes the next line restart the registers.
void EndStripe(SIF_ES_JBIGCore* core) {
  CoderFlush(core);
  Emit(core, kEsc);
  Emit(core, kSdnorm);
  core->state = SIF_JBIG_STATE_STRIPE_DONE;
}

}  // namespace

int32_t SIF_ES_JBIGCoreInit(SIF_ES_JBIGCore* core, int32_t mode, int32_t versionMajor,
                            int32_t versionMinor, int32_t contextSize) {
  if (core == nullptr) return SIF_JBIG_ERR_STATE;
  // Cleared before the checks, because Fail keeps an error already present and would otherwise
  // return whatever the memory held.
  std::memset(core, 0, sizeof *core);
  core->state = SIF_JBIG_STATE_INIT;
  if (versionMajor != SIF_JBIG_VERSION_MAJOR || versionMinor != SIF_JBIG_VERSION_MINOR ||
      contextSize != SIF_JBIG_CORE_SIZE)
    return Fail(core, SIF_JBIG_ERR_VERSION);
  if (mode < 0 || mode > 2) return Fail(core, SIF_JBIG_ERR_MODE);
  core->dl = 0;
  core->d = 0;
  core->p = 1;
  core->order = 0;
  core->options = 0;
  core->l0 = 128;
  return SIF_JBIG_OK;
}

// Only stores the values; their ranges are checked in Begin, so a bad size is reported there.
int32_t SIF_ES_JBIGCoreSetSize(SIF_ES_JBIGCore* core, uint32_t width, uint32_t height) {
  if (core->error != SIF_JBIG_OK) return core->error;
  if (core->state != SIF_JBIG_STATE_INIT) return Fail(core, SIF_JBIG_ERR_STATE);
  core->xd = width;
  core->yd = height;
  return SIF_JBIG_OK;
}

int32_t SIF_ES_JBIGCoreSetStripeLines(SIF_ES_JBIGCore* core, uint32_t lines) {
  if (core->error != SIF_JBIG_OK) return core->error;
  if (core->state != SIF_JBIG_STATE_INIT) return Fail(core, SIF_JBIG_ERR_STATE);
  core->l0 = lines;
  return SIF_JBIG_OK;
}

// Must be called before Begin, or the header bytes are lost in Emit.
int32_t SIF_ES_JBIGCoreSetOutput(SIF_ES_JBIGCore* core, SIF_JBIGByteOut out, void* context) {
  if (core->error != SIF_JBIG_OK) return core->error;
  core->out = out;
  core->outContext = context;
  return SIF_JBIG_OK;
}

int32_t SIF_ES_JBIGCoreBegin(SIF_ES_JBIGCore* core) {
  if (core->error != SIF_JBIG_OK) return core->error;
  if (core->state != SIF_JBIG_STATE_INIT) return Fail(core, SIF_JBIG_ERR_STATE);
  if (core->dl != 0) return Fail(core, SIF_JBIG_ERR_DL);
  if (core->d != 0) return Fail(core, SIF_JBIG_ERR_D);
  if (core->p != 1) return Fail(core, SIF_JBIG_ERR_P);
  // The width limit is what keeps a line within the 4096 bytes of each lines[] buffer.
  if (core->xd == 0 || core->xd > static_cast<uint32_t>(SIF_JBIG_MAX_WIDTH))
    return Fail(core, SIF_JBIG_ERR_XD);
  if (core->yd == 0) return Fail(core, SIF_JBIG_ERR_YD);
  // EncodeLine takes the line count modulo l0, so zero must not get past this point.
  if (core->l0 == 0) return Fail(core, SIF_JBIG_ERR_L0);
  if (core->mx > 127) return Fail(core, SIF_JBIG_ERR_MX);
  if (core->my != 0) return Fail(core, SIF_JBIG_ERR_MY);
  uint8_t header[SIF_JBIG_HEADER_BYTES] = {core->dl, core->d, core->p, 0};
  Put32Be(header + 4, core->xd);
  Put32Be(header + 8, core->yd);
  Put32Be(header + 12, core->l0);
  header[16] = core->mx;
  header[17] = core->my;
  header[18] = core->order;
  header[19] = core->options;
  // The header goes out without stuffing, even if a size field contains 0xFF.
  for (uint8_t b : header) Emit(core, b);
  core->state = SIF_JBIG_STATE_HEADER;
  return SIF_JBIG_OK;
}

int32_t SIF_ES_JBIGCoreStart(SIF_ES_JBIGCore* core) {
  if (core->error != SIF_JBIG_OK) return core->error;
  if (core->state != SIF_JBIG_STATE_HEADER) return Fail(core, SIF_JBIG_ERR_STATE);
  // With both history lines zero, the rows above the image count as 0 pixels.
  std::memset(core->lines, 0, sizeof core->lines);
  std::memset(core->contexts, 0, sizeof core->contexts);
  core->newer = 0;
  core->linesDone = 0;
  core->state = SIF_JBIG_STATE_READY;
  return SIF_JBIG_OK;
}

// Each pixel is coded in one of 1024 contexts made from ten known neighbours: three from line y-2
// (x-1 to x+1), five from y-1 (x-2 to x+2) and the two pixels just coded. The three windows slide
// along by one bit a pixel.
int32_t SIF_ES_JBIGCoreEncodeLine(SIF_ES_JBIGCore* core, const uint8_t* bits) {
  if (core->error != SIF_JBIG_OK) return core->error;
  // Lines beyond the announced height are accepted and ignored.
  if (core->state == SIF_JBIG_STATE_STRIPE_DONE && core->linesDone >= core->yd)
    return SIF_JBIG_OK;
  if (core->state != SIF_JBIG_STATE_READY && core->state != SIF_JBIG_STATE_IN_STRIPE &&
      core->state != SIF_JBIG_STATE_STRIPE_DONE)
    return Fail(core, SIF_JBIG_ERR_STATE);
  if (bits == nullptr) return Fail(core, SIF_JBIG_ERR_STATE);
  if (core->state != SIF_JBIG_STATE_IN_STRIPE) {
    // A stripe restarts the coder; the lines above it stay what they were.
    CoderInit(core);
    core->state = SIF_JBIG_STATE_IN_STRIPE;
  }
  const uint32_t width = core->xd;
  const uint32_t bytes = (width + 7) / 8;
  uint8_t* up1 = core->lines[core->newer];
  uint8_t* up2 = core->lines[1 - core->newer];
  // The oldest line's buffer receives the new line once it is coded; until
  // then the new line is read from the caller's bytes.
  uint8_t last = bits[bytes - 1];
  // Clears the padding bits: at width 12 the last byte is masked with 0xF0.
  if (width & 7) last = static_cast<uint8_t>(last & (0xFF << (8 - (width & 7))));
  unsigned s2 = Pixel(up2, 0, width);
  unsigned s1 = (Pixel(up1, 0, width) << 1) | Pixel(up1, 1, width);
  unsigned s0 = 0;
  for (uint32_t x = 0; x < width; ++x) {
    s2 = ((s2 << 1) | Pixel(up2, x + 1, width)) & 0x7;
    s1 = ((s1 << 1) | Pixel(up1, x + 2, width)) & 0x1F;
    const uint8_t byte = (x >> 3) == bytes - 1 ? last : bits[x >> 3];
    const unsigned pix = (byte >> (7 - (x & 7))) & 1u;
    // For example s2 = 1, s1 = 3 and s0 = 2 select context 128 + 12 + 2 = 142.
    Encode(core, (s2 << 7) | (s1 << 2) | s0, pix);
    s0 = ((s0 << 1) | pix) & 0x3;
  }
  std::memcpy(up2, bits, bytes);
  up2[bytes - 1] = last;
  core->newer = 1 - core->newer;
  ++core->linesDone;
  if (core->linesDone % core->l0 == 0 || core->linesDone == core->yd) EndStripe(core);
  return SIF_JBIG_OK;
}

// A stripe still open because fewer lines came than announced is closed here. An image without any
// lines finishes with no stripe at all, and a second call fails on the state.
int32_t SIF_ES_JBIGCoreFinish(SIF_ES_JBIGCore* core) {
  if (core->error != SIF_JBIG_OK) return core->error;
  if (core->state == SIF_JBIG_STATE_IN_STRIPE) EndStripe(core);
  if (core->state != SIF_JBIG_STATE_STRIPE_DONE && core->state != SIF_JBIG_STATE_READY)
    return Fail(core, SIF_JBIG_ERR_STATE);
  core->state = SIF_JBIG_STATE_FINISHED;
  return SIF_JBIG_OK;
}
