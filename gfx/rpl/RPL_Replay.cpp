// The replay of stored commands.  Every length a command carries is held
// against the bytes its segment still has before anything is allocated or
// read, and a glyph record's counts against the record's own length before
// the library sees it, so a damaged store ends the segment instead of
// reading past it.
#include "gfx/rpl/RPL_Replay.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include "gfx/drw/DRW_Text.h"
#include "gfx/out/OUT_Output.h"
#include "gfx/rec/REC_Emitters.h"

namespace {

using RplHandler = int (*)(CMDCTX*, STOREREADER*);

// Reads in a row; the first failure makes the rest do nothing.
struct RplIn {
  // The reader is shared with the code that made this object; only `ok` belongs to it. Anything
  // read through `r` directly moves the same position but leaves `ok` as it was.
  STOREREADER* r;
  bool ok = true;

  // After a failure the result is 0, because the low-level readers write their output only on
  // success. Handlers can therefore read all their fields in a row and test `ok` once, before any
  // value is used.
  uint8_t U8() {
    uint8_t v = 0;
    if (ok && rpl_ReadU8(r, &v) != 0) ok = false;
    return v;
  }
  uint16_t U16() {
    uint16_t v = 0;
    if (ok && rpl_ReadU16(r, &v) != 0) ok = false;
    return v;
  }
  // The 16 bits are taken as two's complement, so the stored bytes FF FE give -2.
  int16_t S16() { return static_cast<int16_t>(U16()); }
  uint32_t U32() {
    uint32_t v = 0;
    if (ok && rpl_ReadU32(r, &v) != 0) ok = false;
    return v;
  }
  // The stored 32 bits, high byte first, are the float's own bit pattern, so 3F 80 00 00 gives
  // 1.0. Copying the bits avoids the aliasing trouble a pointer cast would bring.
  float F32() {
    const uint32_t bits = U32();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // A count of zero touches neither the reader nor `d`, which is why callers may pass the null
  // pointer of an empty block. After a failure the destination may be partly filled, so `ok` must
  // be tested before it is used.
  void Bytes(void* d, uint32_t n) {
    if (ok && n != 0 && rpl_ReadBytes(r, d, n) != 0) ok = false;
  }
  // A colour space byte and its colour; spaces other than grey and RGB
  // are refused without being a read error.
  void Colour(uint8_t* space, uint32_t* colour) {
    *space = U8();
    *colour = 0;
    // Space 3 is followed by one byte and space 4 by three. A refused space leaves `status` at 0,
    // which rpl_PlayStore turns into -4 rather than the -3 of cut data.
    if (!ok) return;
    if (*space == 3) ok = rpl_ReadGrey(r, colour) == 0;
    else if (*space == 4) ok = rpl_ReadU24(r, colour) == 0;
    else ok = false;
  }
  // A length the segment cannot hold ends the data inside the command.
  bool Fits(uint64_t n) {
    // `n` is 64 bits wide so that callers can pass a count times a size without the product
    // wrapping first. The -2 set below comes out of rpl_PlayStore as -3, since the data ended
    // inside a command.
    if (!ok) return false;
    if (n > rpl_Remaining(r)) {
      r->status = -2;
      ok = false;
    }
    return ok;
  }
  // Fields that contradict each other make the command a bad one: the
  // handler's -1 then ends the segment with -3.
  int Refuse() {
    r->status = -3;
    ok = false;
    return -1;
  }
};

// Success is reported as the number of operand bytes taken since the opcode. The cap at INT_MAX
// keeps a very large count from turning negative and looking like a failure.
int RplDone(const STOREREADER* r, bool ok) {
  if (!ok) return -1;
  return r->taken > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(r->taken);
}
// Joins the two ways a command can fail: its operands could not be read, or the library returned a
// negative result.
int RplRan(const STOREREADER* r, const RplIn& in, int result) { return RplDone(r, in.ok && result >= 0); }

// A counted block that goes back when the handler returns.
struct RplBlock {
  // The context is kept because the destructor must give the block back against the same
  // `liveBlocks` counter it was taken with. Copying is deleted below, since two owners would free
  // one block twice.
  CMDCTX* ctx;
  void* p = nullptr;
  RplBlock(CMDCTX* c, uint64_t bytes) : ctx(c) {
    // A size of zero allocates nothing and leaves `p` null. Callers therefore treat a null `p` as
    // an allocation failure only when the size they asked for was not zero.
    if (bytes != 0) p = CD_MALLOC(ctx, &ctx->liveBlocks, static_cast<size_t>(bytes));
  }
  ~RplBlock() { CD_FREE(ctx, &ctx->liveBlocks, p); }
  RplBlock(const RplBlock&) = delete;
  RplBlock& operator=(const RplBlock&) = delete;
  template <typename T>
  T* as() const {
    return static_cast<T*>(p);
  }
};

// Values outside the 16-bit range stick to its ends: a coordinate cut to 40000 becomes 32767,
// where a plain cast would wrap it to -25536.
int16_t RplPoint16(float v) { return static_cast<int16_t>(std::clamp<int32_t>(rec_CutReal(v), INT16_MIN, INT16_MAX)); }

// Shows the message and fails the command. `status` is left alone, so playback ends with -4 unless
// something else had set it.
int RplReport(const char16_t* text) {
  rlb_ErrorBox(0, text, u"Store Data Error", 0);
  return -1;
}

// Fills slot 0 of every handler table, so that index 0 can mean "no such command" and real
// handlers start at 1.
int RplRefuseSilently(CMDCTX*, STOREREADER*) { return -1; }

// Drawing state.
int rpl_SetRectangleClipI(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  // Each declarator is complete before the next begins, so the four reads follow the stored order.
  // Written as arguments of one function call, their order would be unspecified.
  const int16_t x1 = in.S16(), y1 = in.S16(), x2 = in.S16(), y2 = in.S16();
  if (!in.ok) return -1;
  const CMDRECT rect{x1, y1, x2, y2};
  return RplRan(r, in, cmd_SetRectangleClip(ctx, &rect));
}
int rpl_SetRectangleClipR(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const float x1 = in.F32(), y1 = in.F32(), x2 = in.F32(), y2 = in.F32();
  if (!in.ok) return -1;
  // CMDRECT is filled with cut values, so the real form ends in the same library call as the
  // integer form.
  const CMDRECT rect{rec_CutReal(x1), rec_CutReal(y1), rec_CutReal(x2), rec_CutReal(y2)};
  return RplRan(r, in, cmd_SetRectangleClip(ctx, &rect));
}
// Commands without operands take no bytes, so RplDone returns 0 for them; rpl_PlayStore counts 0
// as success.
int rpl_ClipPath(CMDCTX* ctx, STOREREADER* r) { return RplDone(r, cmd_ClipPath(ctx) >= 0); }
int rpl_InitClip(CMDCTX* ctx, STOREREADER* r) { return RplDone(r, cmd_InitClip(ctx) >= 0); }
int rpl_SetLineWidthI(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const int16_t w = in.S16();
  return in.ok ? RplRan(r, in, cmd_SetLineWidthI(ctx, w)) : -1;
}
int rpl_SetLineWidthR(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const float w = in.F32();
  return in.ok ? RplRan(r, in, cmd_SetLineWidthR(ctx, w)) : -1;
}
// One handler body for all commands with a single byte operand. The library function is a template
// argument, not a parameter, so each instance keeps the plain RplHandler signature the dispatch
// tables need.
template <int (*Run)(CMDCTX*, int)>
int RplByteCommand(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const uint8_t v = in.U8();
  return in.ok ? RplRan(r, in, Run(ctx, v)) : -1;
}
int rpl_SetMiterLimitI(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  // The integer limit is a signed byte: FF arrives at the library as -1, not 255.
  const int8_t v = static_cast<int8_t>(in.U8());
  return in.ok ? RplRan(r, in, cmd_SetMiterLimitI(ctx, v)) : -1;
}
int rpl_SetMiterLimitR(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const float v = in.F32();
  return in.ok ? RplRan(r, in, cmd_SetMiterLimitR(ctx, v)) : -1;
}
// The integer and real forms differ only in how offset and dashes are
// stored; only line type 6 carries them.
template <typename T, typename Read, typename Send>
int RplLineType(CMDCTX* ctx, STOREREADER* r, Read read, Send send) {
  RplIn in{r};
  const uint8_t type = in.U8();
  T offset = 0;
  uint8_t count = 0;
  // The count is one byte, so 255 entries cover its whole range and the loop below cannot overrun
  // the array. Only the first `count` entries are ever set.
  T dashes[255];
  if (type == 6) {
    offset = read(in);
    count = in.U8();
    for (uint8_t i = 0; i < count; ++i) dashes[i] = read(in);
  }
  if (!in.ok) return -1;
  // Types other than 6 go out with offset 0, count 0 and a null dash pointer, and so does a type 6
  // line with no dashes, apart from its offset.
  return RplRan(r, in, send(ctx, type, offset, count, count != 0 ? dashes : nullptr));
}
int rpl_SetLineTypeI(CMDCTX* ctx, STOREREADER* r) {
  return RplLineType<int16_t>(ctx, r, [](RplIn& in) { return in.S16(); }, cmd_SetLineTypeI);
}
int rpl_SetLineTypeR(CMDCTX* ctx, STOREREADER* r) {
  return RplLineType<float>(ctx, r, [](RplIn& in) { return in.F32(); }, cmd_SetLineTypeR);
}
int rpl_SetRopMode(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const uint8_t kind = in.U8();
  const uint32_t code = in.U32();
  return in.ok ? RplRan(r, in, cmd_SetRopMode(ctx, kind, static_cast<int>(code))) : -1;
}
int rpl_SetSolidColor(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const uint8_t method = in.U8();
  uint8_t space;
  uint32_t colour;
  // Colour writes both outputs even when its read fails, so the two uninitialised locals hold
  // defined values by the time `ok` is tested.
  in.Colour(&space, &colour);
  return in.ok ? RplRan(r, in, cmd_SetSolidColor(ctx, method, space, colour)) : -1;
}
// Reads everything after the origin, which the two callers have already read in their own number
// format. `in` comes by reference so that a failure in the origin carries over, and the one test
// of `ok` below covers both parts.
int RplHatch(CMDCTX* ctx, STOREREADER* r, RplIn& in, int x, int y) {
  const uint8_t method = in.U8();
  uint8_t fgSpace, bgSpace;
  uint32_t fg, bg;
  in.Colour(&fgSpace, &fg);
  const uint8_t option = in.U8();
  const uint8_t transparency = in.U8();
  in.Colour(&bgSpace, &bg);
  if (!in.ok) return -1;
  return RplRan(r, in, cmd_SetHatchPattern(ctx, x, y, method, fgSpace, bgSpace, option, fg, bg, transparency));
}
int rpl_SetHatchPatternI(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const int16_t x = in.S16(), y = in.S16();
  return RplHatch(ctx, r, in, x, y);
}
int rpl_SetHatchPatternR(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const float x = in.F32(), y = in.F32();
  // The cut runs before `ok` has been tested. A failed read supplied 0, and RplHatch then returns
  // -1 without calling the library.
  return RplHatch(ctx, r, in, rec_CutReal(x), rec_CutReal(y));
}
int RplMask(CMDCTX* ctx, STOREREADER* r, RplIn& in, int x, int y) {
  const uint8_t method = in.U8();
  uint8_t fgSpace, bgSpace;
  uint32_t fg, bg;
  in.Colour(&fgSpace, &fg);
  const uint8_t polarity = in.U8();
  const uint16_t width = in.U16(), height = in.U16();
  // Rows are one bit per pixel, padded to whole bytes: width 10 and height 4 need 2 * 4 = 8 bytes.
  // The largest case, 8192 * 65535, still fits 32 bits, so the cast in the Bytes call loses
  // nothing.
  const uint64_t bytes = uint64_t{(width + 7u) / 8u} * height;
  if (!in.Fits(bytes)) return -1;
  RplBlock pattern(ctx, bytes);
  if (bytes != 0 && pattern.p == nullptr) return -1;
  in.Bytes(pattern.p, static_cast<uint32_t>(bytes));
  const uint8_t transparency = in.U8();
  in.Colour(&bgSpace, &bg);
  // The background goes into the object behind `ctx->rlb`, so without one the command fails before
  // anything is changed.
  if (!in.ok || ctx->rlb == nullptr) return -1;
  RLBPATTERNBG& state = ctx->rlb->patternBackground;
  // The library call below has no parameters for the background, so it is stored first. It stays
  // set even if that call then fails.
  state.colorSpace = bgSpace;
  state.transparency = transparency;
  state.color = bg;
  return RplRan(r, in, cmd_SetMaskPattern(ctx, x, y, method, fgSpace, polarity, fg, width, height,
                                          pattern.as<const uint8_t>()));
}
int rpl_SetMaskPatternI(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const int16_t x = in.S16(), y = in.S16();
  return RplMask(ctx, r, in, x, y);
}
int rpl_SetMaskPatternR(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const float x = in.F32(), y = in.F32();
  return RplMask(ctx, r, in, rec_CutReal(x), rec_CutReal(y));
}
int rpl_SetRasterPattern(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const int16_t x = in.S16(), y = in.S16();
  const uint8_t method = in.U8(), space = in.U8(), depth = in.U8();
  const uint16_t width = in.U16(), height = in.U16();
  const uint8_t order = in.U8();
  const uint32_t size = in.U32();
  if (!in.Fits(size)) return -1;
  // The library takes the size as a signed 32-bit value; anything larger would turn negative in
  // the cast.
  if (size > static_cast<uint32_t>(INT32_MAX)) return -1;
  RplBlock pattern(ctx, size);
  if (size != 0 && pattern.p == nullptr) return -1;
  in.Bytes(pattern.p, size);
  if (!in.ok) return -1;
  // No result is examined here: once its bytes have been read, the command counts as done.
  cmd_SetRasterPattern(ctx, x, y, method, space, depth, width, height, order, static_cast<int32_t>(size),
                       pattern.as<const uint8_t>());
  return RplDone(r, true);
}
int rpl_RejectBC(CMDCTX*, STOREREADER*) { return RplReport(u"BC Command"); }
int rpl_SetAxis(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  float v[6];
  for (float& f : v) f = in.F32();
  return in.ok ? RplRan(r, in, cmd_SetAxis(ctx, v[0], v[1], v[2], v[3], v[4], v[5])) : -1;
}

// Paths.
int rpl_InitPath(CMDCTX* ctx, STOREREADER* r) { return RplDone(r, cmd_InitPath(ctx) >= 0); }
int rpl_ClosePath(CMDCTX* ctx, STOREREADER* r) { return RplDone(r, cmd_ClosePath(ctx) >= 0); }
int rpl_DrawPath(CMDCTX* ctx, STOREREADER* r) { return RplDone(r, cmd_DrawPath(ctx) >= 0); }
int rpl_MovePointI(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const int16_t x = in.S16(), y = in.S16();
  return in.ok ? RplRan(r, in, cmd_MovePoint(ctx, x, y)) : -1;
}
int rpl_MovePointR(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const float x = in.F32(), y = in.F32();
  return in.ok ? RplRan(r, in, cmd_MovePoint(ctx, x, y)) : -1;
}
int rpl_AddLinePathI(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const uint16_t n = in.U16();
  // A point is two 16-bit values, so n = 3 means 6 values and 12 bytes. The arithmetic is in 64
  // bits, and the loop counter matches it.
  const uint64_t values = uint64_t{2} * n;
  if (!in.Fits(values * 2)) return -1;
  RplBlock points(ctx, values * sizeof(int16_t));
  if (n != 0 && points.p == nullptr) return -1;
  for (uint64_t i = 0; i < values; ++i) points.as<int16_t>()[i] = in.S16();
  return in.ok ? RplRan(r, in, cmd_AddLinePathI(ctx, n, points.as<const int16_t>())) : -1;
}
// n values of four bytes each, read as reals.
bool RplReals(RplIn& in, RplBlock& block, uint64_t n) {
  if (!in.Fits(n * 4)) return false;
  if (n != 0 && block.p == nullptr) return false;
  for (uint64_t i = 0; i < n; ++i) block.as<float>()[i] = in.F32();
  return in.ok;
}
int rpl_AddLinePathR(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const uint16_t n = in.U16();
  if (!in.ok) return -1;
  // Two four-byte reals per point give 8 bytes each; the value count handed to RplReals must stay
  // in step with this size.
  RplBlock points(ctx, uint64_t{8} * n);
  if (!RplReals(in, points, uint64_t{2} * n)) return -1;
  return RplRan(r, in, cmd_AddLinePathR(ctx, n, points.as<const float>()));
}
int rpl_AddRectanglePathI(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const int16_t x = in.S16(), y = in.S16();
  return in.ok ? RplRan(r, in, cmd_AddRectanglePath(ctx, x, y)) : -1;
}
int rpl_AddRectanglePathR(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const float x = in.F32(), y = in.F32();
  return in.ok ? RplRan(r, in, cmd_AddRectanglePath(ctx, x, y)) : -1;
}
// Shared by the path and drawing commands whose operands are six reals. The loop fixes the reading
// order, and the values are passed on in that same order.
template <int (*Run)(CMDCTX*, float, float, float, float, float, float)>
int RplSix(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  float v[6];
  for (float& f : v) f = in.F32();
  return in.ok ? RplRan(r, in, Run(ctx, v[0], v[1], v[2], v[3], v[4], v[5])) : -1;
}
template <int (*Run)(CMDCTX*, float, float, float, float, float)>
int RplFive(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  float v[5];
  for (float& f : v) f = in.F32();
  return in.ok ? RplRan(r, in, Run(ctx, v[0], v[1], v[2], v[3], v[4])) : -1;
}
int rpl_AddBezierPath(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  // Only the low 15 bits are the count, so a stored 8003 hex means 3 curves. Each curve has three
  // points, or six reals, which makes 72 bytes for those 3.
  const uint16_t n = static_cast<uint16_t>(in.U16() & 0x7FFF);
  if (!in.ok) return -1;
  RplBlock points(ctx, uint64_t{24} * n);
  if (!RplReals(in, points, uint64_t{6} * n)) return -1;
  return RplRan(r, in, cmd_AddBezierPath(ctx, n, points.as<const float>()));
}
// Fails the command like the other reject handlers but shows no message.
int rpl_RejectRL(CMDCTX*, STOREREADER*) { return -1; }

// Drawing.
// The spans' end points are kept but drawn by nothing.
int RplDrawNoSpans(const int32_t*, uint16_t) { return 0; }
int rpl_DrawScanlines(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const uint16_t n = in.U16();
  // Each span is three variable-length numbers of at least one byte, so 3 * n is the least the
  // data can take. This bounds the allocation by what is stored; the real length is found while
  // reading.
  if (!in.Fits(uint64_t{3} * n)) return -1;
  RplBlock spans(ctx, uint64_t{12} * n);
  if (n != 0 && spans.p == nullptr) return -1;
  int32_t p = 0, line = 0, w = 0;
  for (uint16_t i = 0; i < n; ++i) {
    int32_t d[3];
    // This read goes past `in`, so its failure does not show in `in.ok` and has to be tested here.
    if (rpl_ReadSpanDelta(r, d) < 0) return -1;
    // The sums are made in 64 bits because signed 32-bit overflow is undefined. A running value
    // that leaves the 32-bit range ends the command, as every later span would build on it.
    const int64_t np = int64_t{p} + d[0], nr = int64_t{line} + d[1], nw = int64_t{w} + d[2];
    if (np < INT32_MIN || np > INT32_MAX || nr < INT32_MIN || nr > INT32_MAX || nw < INT32_MIN || nw > INT32_MAX)
      return -1;
    p = static_cast<int32_t>(np);
    line = static_cast<int32_t>(nr);
    w = static_cast<int32_t>(nw);
    int32_t* s = spans.as<int32_t>() + size_t{3} * i;
    s[0] = p;
    // The end point feeds no later span, so it is held to the range instead of failing the
    // command.
    s[1] = static_cast<int32_t>(std::clamp<int64_t>(int64_t{p} + w, INT32_MIN, INT32_MAX));
    s[2] = line;
  }
  return RplRan(r, in, RplDrawNoSpans(spans.as<const int32_t>(), n));
}
// The library takes the stored count and reads one point more.
int rpl_DrawLineI(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  // Widened before the addition: a stored 65535 means 65536 points and would wrap to 0 in 16 bits.
  // At least one point is present, so the null test below needs no exception for an empty block.
  const uint32_t points = uint32_t{in.U16()} + 1;
  if (!in.Fits(uint64_t{4} * points)) return -1;
  RplBlock p(ctx, uint64_t{4} * points);
  if (p.p == nullptr) return -1;
  for (uint32_t i = 0; i < 2 * points; ++i) p.as<int16_t>()[i] = in.S16();
  return in.ok ? RplRan(r, in, cmd_DrawLine(ctx, static_cast<int32_t>(points - 1), p.as<const int16_t>())) : -1;
}
int rpl_DrawLineR(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const uint32_t points = uint32_t{in.U16()} + 1;
  if (!in.Fits(uint64_t{8} * points)) return -1;
  // The store holds 8 bytes per point but the block only 4, because each real is cut to a 16-bit
  // value as it is read. From there on the call is the same as in the integer form.
  RplBlock p(ctx, uint64_t{4} * points);
  if (p.p == nullptr) return -1;
  for (uint32_t i = 0; i < 2 * points; ++i) p.as<int16_t>()[i] = RplPoint16(in.F32());
  return in.ok ? RplRan(r, in, cmd_DrawLine(ctx, static_cast<int32_t>(points - 1), p.as<const int16_t>())) : -1;
}
int rpl_DrawRectangleI(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const int16_t x1 = in.S16(), y1 = in.S16(), x2 = in.S16(), y2 = in.S16();
  return in.ok ? RplRan(r, in, cmd_DrawRectangle(ctx, x1, y1, x2, y2)) : -1;
}
int rpl_DrawRectangleR(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const float x1 = in.F32(), y1 = in.F32(), x2 = in.F32(), y2 = in.F32();
  return in.ok ? RplRan(r, in, cmd_DrawRectangle(ctx, x1, y1, x2, y2)) : -1;
}
int rpl_DrawImageMask(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const float x = in.F32(), y = in.F32();
  const uint16_t width = in.U16(), height = in.U16();
  const uint8_t polarity = in.U8();
  float m[6];
  for (float& f : m) f = in.F32();
  const uint32_t size = in.U32();
  if (!in.Fits(size)) return -1;
  // Fits alone does not rule out sizes above INT32_MAX, and the library call takes a signed size.
  if (size > static_cast<uint32_t>(INT32_MAX)) return -1;
  RplBlock data(ctx, size);
  if (size != 0 && data.p == nullptr) return -1;
  in.Bytes(data.p, size);
  if (!in.ok) return -1;
  return RplRan(r, in, cmd_DrawStoredImageMask(ctx, x, y, m[0], m[1], m[2], m[3], m[4], m[5], width, height, polarity,
                                               static_cast<int32_t>(size), data.as<const uint8_t>()));
}
int rpl_DrawImage(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  RLBIMAGEPARAMS p{};
  p.x = in.F32();
  p.y = in.F32();
  p.a = in.F32();
  p.b = in.F32();
  p.c = in.F32();
  p.d = in.F32();
  p.tx = in.F32();
  p.ty = in.F32();
  p.width = in.U16();
  p.height = in.U16();
  const uint8_t mask = in.U8();
  // These defaults stand when no mask data follows. A `maskSize` of 0 lets the skipping loop and
  // the combined size below work without a special case.
  uint8_t polarity = 0;
  uint32_t maskSize = 0;
  if (mask == 2) {
    polarity = in.U8();
    maskSize = in.U32();
  }
  const uint8_t image = in.U8();
  if (!in.ok) return -1;
  if (image != 2) {
    // Mask rows without an image are passed over, so the next command is
    // read where it starts.
    if (!in.Fits(maskSize)) return -1;
    // Passes over the rows through a small stack buffer instead of allocating for them: 600 bytes
    // go as 256, 256 and 88.
    for (uint32_t left = maskSize; left != 0;) {
      uint8_t scrap[256];
      const uint32_t n = std::min<uint32_t>(left, sizeof scrap);
      in.Bytes(scrap, n);
      if (!in.ok) return -1;
      left -= n;
    }
    return RplDone(r, true);
  }
  const uint8_t space = in.U8();
  uint8_t depth = 0;
  uint16_t entries = 0, paletteBytes = 0;
  // Starts empty and is declared outside the branch, so that the palette lives until the library
  // call and its destructor covers each return in between.
  RplBlock palette(ctx, 0);
  // Spaces 8 to 11 are the ones with a palette description in the store. For others these fields
  // are absent, and reading them would shift everything after.
  if (space >= 8 && space <= 11) {
    depth = in.U8();
    entries = in.U16();
    paletteBytes = in.U16();
    if (!in.Fits(paletteBytes)) return -1;
    // Taken with the same counter that RplBlock's destructor uses to give it back.
    palette.p = paletteBytes != 0 ? CD_MALLOC(ctx, &ctx->liveBlocks, paletteBytes) : nullptr;
    if (paletteBytes != 0 && palette.p == nullptr) return -1;
    in.Bytes(palette.p, paletteBytes);
  }
  const uint8_t order = in.U8(), dataDepth = in.U8(), method = in.U8();
  const uint32_t imageSize = in.U32();
  // Mask rows and image rows lie back to back and are read as one strip. The sum is made in 64
  // bits because two 32-bit sizes could wrap to a small total.
  const uint64_t total = uint64_t{maskSize} + imageSize;
  if (!in.Fits(total)) return -1;
  if (total > static_cast<uint64_t>(INT32_MAX)) return -1;
  // Only whole rows are announced to the library: 1003 bytes at height 10 give rows of 100 and a
  // size of 1000. A height of 0 gives 0 for both and avoids the division.
  const uint32_t row = p.height != 0 ? imageSize / p.height : 0;
  const uint32_t rows = row * p.height;
  RplBlock strip(ctx, total);
  if (total != 0 && strip.p == nullptr) return -1;
  // All the announced bytes are consumed, whole rows or not.
  in.Bytes(strip.p, static_cast<uint32_t>(total));
  if (!in.ok) return -1;
  p.mask = mask != 1 ? 1 : 0;
  p.polarity = polarity != 0 ? 1 : 0;
  p.maskSize = static_cast<int32_t>(maskSize);
  p.image = 1;
  p.colorSpace = space;
  p.colorDepth = depth;
  p.paletteEntries = entries;
  p.paletteByteSize = paletteBytes;
  p.order = order;
  p.imageDataDepth = dataDepth;
  p.compressionMethod = method;
  p.imageSize = static_cast<int32_t>(rows);
  const uint8_t* bytes = strip.as<const uint8_t>();
  // The image rows begin where the mask rows end. An empty strip has no block, so null is passed
  // instead of an offset from a null pointer.
  return RplRan(r, in, cmd_DrawStoredImage(ctx, &p, palette.as<const uint8_t>(), bytes,
                                           bytes != nullptr ? bytes + maskSize : nullptr));
}
int rpl_RejectLR(CMDCTX*, STOREREADER*) { return RplReport(u"LR Command"); }
int rpl_DrawBezier(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const uint16_t n = in.U16();
  const float x = in.F32(), y = in.F32();
  if (!in.ok) return -1;
  // Unlike rpl_AddBezierPath, the count uses all 16 bits, and a start point comes before the
  // curves. Each curve then adds 24 bytes.
  RplBlock points(ctx, uint64_t{24} * n);
  if (!RplReals(in, points, uint64_t{6} * n)) return -1;
  return RplRan(r, in, cmd_DrawBezier(ctx, n, x, y, points.as<const float>()));
}

// Fonts and text: read whole, drawn by nothing but glyph data.
int rpl_SetFont(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  // A fixed layout of 95 bytes: five 32-bit values at 0, eight bytes at 20, a length at 28, up to
  // 64 bytes at 29 and two bytes at 93. Zero filling leaves the unused part of the 64 bytes
  // defined.
  uint8_t record[5 * 4 + 8 + 1 + 64 + 2] = {};
  for (int i = 0; i < 5; ++i) {
    const uint32_t v = in.U32();
    // The value was assembled from stored big-endian bytes and goes into the record in the
    // machine's own byte order.
    std::memcpy(record + 4 * i, &v, 4);
  }
  in.Bytes(record + 20, 8);
  const uint8_t n = in.U8();
  // Tested before the copy: more than 64 bytes would run over the last two bytes of the record and
  // then past its end.
  if (!in.ok || n > 64) return -1;
  record[28] = n;
  in.Bytes(record + 29, n);
  in.Bytes(record + 29 + 64, 2);
  if (!in.ok) return -1;
  cmd_SetFont(ctx, record);
  return RplDone(r, true);
}
// Walks through the whole command although only the text bytes are passed on. Fields whose values
// are dropped must still be read, in this order, or the next opcode would be looked for in the
// middle of this command.
int RplText(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  in.F32();
  in.F32();
  in.U8();
  const uint16_t advances = in.U16();
  if (!in.Fits(uint64_t{4} * advances)) return -1;
  for (uint16_t i = 0; i < advances; ++i) in.F32();
  const uint16_t length = in.U16();
  if (!in.Fits(length)) return -1;
  RplBlock text(ctx, length);
  if (length != 0 && text.p == nullptr) return -1;
  in.Bytes(text.p, length);
  in.U8();
  in.U16();
  in.U16();
  const uint16_t space = in.U16();
  uint8_t colour[3];
  // The colour's length depends on the space just read: one byte for 3, three bytes for any other
  // value.
  in.Bytes(colour, space == 3 ? 1 : 3);
  in.U16();
  for (int i = 0; i < 4; ++i) in.F32();
  if (!in.ok) return -1;
  cmd_DrawText(ctx, text.p);
  return RplDone(r, true);
}
int rpl_DrawText(CMDCTX* ctx, STOREREADER* r) { return RplText(ctx, r); }
int rpl_DrawTextAdvances(CMDCTX* ctx, STOREREADER* r) { return RplText(ctx, r); }

// Fields inside a glyph record are little-endian, unlike the store's own numbers, so RplTake's
// order does not apply here: bytes 34 12 give 1234 hex.
uint32_t RplLittle16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }

// Whether a glyph record of length bytes holds all that its counts describe.
// The library is given no length: it reads an outline's points and codes
// and a bitmap's rows by the record's own counts, so a damaged record must
// not reach it.
bool RplGlyphHolds(const uint8_t* g, uint32_t length) {
  // Kept in 64 bits so that the products of the 16-bit counts and the head size add up without
  // wrapping before the comparison.
  uint64_t need;
  if (g[0] == kDrwGlyphOutline) {
    // The counts are themselves part of the head, so its size is tested before they are read. The
    // caller has already ensured at least 8 bytes, which covers the kind byte.
    if (length < kDrwGlyphOutlineHead) return false;
    const uint64_t points = RplLittle16(g + 12), codes = RplLittle16(g + 14);
    // A point takes 8 bytes and two codes share one byte, rounded up: 10 points and 5 codes need
    // the head plus 80 + 3 bytes.
    need = kDrwGlyphOutlineHead + 8 * points + (codes + 1) / 2;
  } else if (g[0] == kDrwGlyphBitmap) {
    if (length < kDrwGlyphBitmapHead) return false;
    const uint64_t rows = RplLittle16(g + 16), width = RplLittle16(g + 18);
    // Rows are one bit per pixel in whole bytes, so 16 rows of width 12 need 32 bytes after the
    // head.
    need = kDrwGlyphBitmapHead + rows * ((width + 7) / 8);
  } else {
    return false;
  }
  // A record may be longer than its counts require; only a shorter one is refused.
  return need <= length;
}

int rpl_DrawDataFont(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const float x = in.F32(), y = in.F32();
  const uint32_t tag = in.U32();
  uint8_t head[8];
  in.Bytes(head, 8);
  if (!in.ok) return -1;
  // The last four bytes of the head are the record's length, little-endian and with the head
  // included. Each byte is widened to unsigned first, so that shifting the top one by 24 cannot
  // overflow a signed int.
  const uint32_t length = uint32_t{head[4]} | uint32_t{head[5]} << 8 | uint32_t{head[6]} << 16 | uint32_t{head[7]} << 24;
  // A length below 8 must be caught first, or length - 8 would wrap to a huge value. A length of
  // 40 leaves 32 bytes to read.
  if (length < 8 || !in.Fits(length - 8)) return -1;
  RplBlock glyph(ctx, length);
  if (glyph.p == nullptr) return -1;
  // The head has already been consumed from the store, so it is put back in front to give the
  // library one whole record.
  std::memcpy(glyph.p, head, 8);
  in.Bytes(glyph.as<uint8_t>() + 8, length - 8);
  if (!in.ok) return -1;
  if (!RplGlyphHolds(glyph.as<const uint8_t>(), length)) return in.Refuse();
  cmd_DrawDataFont(ctx, x, y, static_cast<int32_t>(tag), glyph.p);
  return RplDone(r, true);
}
int rpl_SkipDownload(CMDCTX*, STOREREADER* r) {
  RplIn in{r};
  in.U32();
  const uint32_t length = in.U32();
  // The length counts its own four bytes: 4 means nothing follows, and less would make the
  // subtraction wrap. The data is then dropped piece by piece without allocating.
  if (!in.ok || length < 4 || !in.Fits(length - 4)) return -1;
  for (uint32_t left = length - 4; left != 0;) {
    uint8_t scrap[256];
    const uint32_t n = std::min<uint32_t>(left, sizeof scrap);
    in.Bytes(scrap, n);
    if (!in.ok) return -1;
    left -= n;
  }
  return RplDone(r, true);
}
int rpl_DefineFont(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const uint16_t a = in.U16(), b = in.U16();
  const uint32_t v = in.U32();
  // `v` is passed by address and lives only in this call's frame, so the pointer is valid only
  // until the handler returns.
  return in.ok ? RplRan(r, in, cmd_DefineFont(ctx, a, b, &v)) : -1;
}
int rpl_RejectEF(CMDCTX*, STOREREADER*) { return RplReport(u"EF Command"); }
int rpl_RejectHL(CMDCTX*, STOREREADER*) { return RplReport(u"HL Command"); }
int rpl_RejectHS(CMDCTX*, STOREREADER*) { return RplReport(u"HS Command"); }
int rpl_RejectFE(CMDCTX*, STOREREADER*) { return RplReport(u"FE Command"); }

// Job and page.
int rpl_StartJob(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const uint8_t flags = in.U8();
  const uint16_t mode = in.U16(), parameter = in.U16();
  // Dividing by 64 keeps the top two bits of the byte: C0 hex gives 3, and the lower six bits are
  // ignored.
  return in.ok ? RplRan(r, in, cmd_StartJob(ctx, flags / 64, mode, parameter)) : -1;
}
int rpl_EndJob(CMDCTX* ctx, STOREREADER* r) { return RplDone(r, cmd_EndJob(ctx) >= 0); }
int rpl_EndPage(CMDCTX* ctx, STOREREADER* r) {
  // Without an `rlb` there is no page record to point at, and null is passed in its place.
  return RplDone(r, cmd_EndPage(ctx, ctx->rlb != nullptr ? &ctx->rlb->pageRecord : nullptr) >= 0);
}
int rpl_StartPage(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  QR_PageOutput page;
  QR_OutputChannel channel;
  IMG_PageRecord info;
  // The three structures are filled with raw stored bytes, with no change of byte order. Their
  // size and layout are thus part of the store format: adding or reordering a member changes where
  // the following data is expected.
  in.Bytes(&page, sizeof page);
  in.Bytes(&channel, sizeof channel);
  in.Bytes(&info, sizeof info);
  return in.ok ? RplRan(r, in, cmd_StartPage(ctx, &page, &channel, &info)) : -1;
}
int rpl_SetPatternResolution(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  // This byte is read only to reach the resolution behind it.
  in.U8();
  const uint16_t resolution = in.U16();
  return in.ok ? RplRan(r, in, cmd_SetPatternResolution(ctx, resolution)) : -1;
}
int rpl_ShowPage(CMDCTX* ctx, STOREREADER* r) { return RplDone(r, cmd_ShowPage(ctx) >= 0); }
int rpl_SetGraphicsMode(CMDCTX* ctx, STOREREADER* r) {
  RplIn in{r};
  const uint8_t v = in.U8();
  // Bit 2 and bit 0 become two separate arguments: 5 gives 1 and 1, 4 gives 1 and 0. Other bits
  // are ignored.
  return in.ok ? RplRan(r, in, cmd_SetGraphicsMode(ctx, (v >> 2) & 1, v & 1)) : -1;
}
int rpl_RejectPR(CMDCTX*, STOREREADER*) { return RplReport(u"PR Command"); }

// Dispatch: handler index 0 of each group is never selected; the check
// table names the second byte each index belongs to.
constexpr RplHandler kRplGroupA[] = {
    RplRefuseSilently, rpl_SetRectangleClipI, rpl_ClipPath, rpl_SetLineWidthI, RplByteCommand<cmd_SetLineCap>,
    RplByteCommand<cmd_SetLineJoin>, rpl_SetMiterLimitI, rpl_SetLineTypeI, RplByteCommand<cmd_AdjustStroke>,
    RplByteCommand<cmd_SetFillMode>, RplByteCommand<cmd_SetDrawMode>, rpl_SetRopMode, rpl_SetSolidColor,
    rpl_SetHatchPatternI, rpl_SetMaskPatternI, rpl_SetRasterPattern, rpl_RejectBC, rpl_InitClip, rpl_SetAxis,
    rpl_SetRectangleClipR, rpl_SetLineWidthR, rpl_SetMiterLimitR, rpl_SetLineTypeR, rpl_SetHatchPatternR,
    rpl_SetMaskPatternR};
// Position i here belongs to position i in kRplGroupA, so both lists must be edited together and
// in the same order. For example 'M' at 12 selects rpl_SetSolidColor.
constexpr uint8_t kRplCheckA[] = {0, 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M',
                                  'N', 'O', 'P', 'Q', 'R', 'a', 'b', 'd', 'g', 'h', 'n', 'o'};
constexpr RplHandler kRplGroupB[] = {
    RplRefuseSilently, rpl_InitPath, rpl_MovePointI, rpl_ClosePath, rpl_DrawPath, rpl_AddLinePathI,
    rpl_AddRectanglePathI, rpl_MovePointR, RplSix<cmd_AddEllipsePiePath>, rpl_AddLinePathR,
    RplSix<cmd_AddEllipseArcPath>, RplSix<cmd_AddEllipseChordPath>, rpl_AddBezierPath, rpl_AddRectanglePathR,
    RplSix<cmd_AddRoundRectanglePath>, rpl_RejectRL};
constexpr uint8_t kRplCheckB[] = {0, 'A', 'B', 'C', 'D', 'P', 'V', 'b', 'o', 'p', 'r', 's', 'u', 'v', 'w', '0'};
constexpr RplHandler kRplGroupC[] = {
    RplRefuseSilently, rpl_DrawScanlines, rpl_DrawLineI, rpl_DrawRectangleI, rpl_DrawImageMask, rpl_DrawImage,
    rpl_RejectLR, rpl_DrawLineR, RplFive<cmd_DrawCircleArc>, RplSix<cmd_DrawEllipseArc>,
    RplSix<cmd_DrawEllipseChord>, RplFive<cmd_DrawCirclePie>, rpl_DrawBezier, rpl_DrawRectangleR,
    RplSix<cmd_DrawRoundRectangle>, RplSix<cmd_DrawEllipsePie>};
constexpr uint8_t kRplCheckC[] = {0, ',', 'A', 'G', 'p', 'q', '!', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'j'};
constexpr RplHandler kRplGroupD[] = {RplRefuseSilently, rpl_SetFont,      rpl_DrawText,  rpl_DrawTextAdvances,
                                     rpl_DrawDataFont,  rpl_RejectFE,     rpl_SkipDownload, rpl_DefineFont,
                                     rpl_RejectHL,      rpl_RejectHS,     rpl_RejectEF};
constexpr uint8_t kRplCheckD[] = {0, 'A', 'C', 'D', 'E', 'F', 'H', 'I', 'L', 'M', 'b'};
constexpr RplHandler kRplGroupE[] = {RplRefuseSilently, rpl_StartJob, rpl_EndJob, rpl_EndPage, rpl_StartPage};
constexpr uint8_t kRplCheckE[] = {0, 'A', 'B', 'D', 'c'};
constexpr RplHandler kRplGroupF[] = {RplRefuseSilently, rpl_SetPatternResolution, rpl_ShowPage, rpl_SetGraphicsMode,
                                     rpl_RejectPR};
constexpr uint8_t kRplCheckF[] = {0, 'A', 'B', 'F', 'a'};

// These catch an entry added to only one table of a pair. They compare lengths only; two entries
// swapped in one table would still compile. The counts in the messages leave out slot 0.
static_assert(sizeof kRplGroupA / sizeof *kRplGroupA == 25 && sizeof kRplCheckA == 25, "group A has 24 handlers");
static_assert(sizeof kRplGroupB / sizeof *kRplGroupB == 16 && sizeof kRplCheckB == 16, "group B has 15 handlers");
static_assert(sizeof kRplGroupC / sizeof *kRplGroupC == 16 && sizeof kRplCheckC == 16, "group C has 15 handlers");
static_assert(sizeof kRplGroupD / sizeof *kRplGroupD == 11 && sizeof kRplCheckD == 11, "group D has 10 handlers");
static_assert(sizeof kRplGroupE / sizeof *kRplGroupE == 5 && sizeof kRplCheckE == 5, "group E has 4 handlers");
static_assert(sizeof kRplGroupF / sizeof *kRplGroupF == 5 && sizeof kRplCheckF == 5, "group F has 4 handlers");

// Turns a check table round, from second byte to handler index, at compile time. Starting at 1
// leaves 0 for every byte that is not listed; if a byte were listed twice, the later entry would
// win.
template <size_t N>
constexpr std::array<uint8_t, 256> RplIndexOf(const uint8_t (&check)[N]) {
  std::array<uint8_t, 256> t{};
  for (size_t i = 1; i < N; ++i) t[check[i]] = static_cast<uint8_t>(i);
  return t;
}

// All that is needed to decode the second opcode byte of one group: `index` finds the slot,
// `check` confirms it and `handlers` holds the function to call.
struct RplGroup {
  std::array<uint8_t, 256> index;
  const RplHandler* handlers;
  const uint8_t* check;
};

// The order must follow the letters 'A' to 'F', because RplGroupTable hands out these positions as
// group numbers.
constexpr RplGroup kRplGroups[6] = {
    {RplIndexOf(kRplCheckA), kRplGroupA, kRplCheckA}, {RplIndexOf(kRplCheckB), kRplGroupB, kRplCheckB},
    {RplIndexOf(kRplCheckC), kRplGroupC, kRplCheckC}, {RplIndexOf(kRplCheckD), kRplGroupD, kRplCheckD},
    {RplIndexOf(kRplCheckE), kRplGroupE, kRplCheckE}, {RplIndexOf(kRplCheckF), kRplGroupF, kRplCheckF}};

// Both markers lie beyond the group numbers 0 to 5, so they cannot be mistaken for an entry of
// kRplGroups and must be tested before indexing it.
constexpr uint8_t kRplSkip = 6;
constexpr uint8_t kRplNoGroup = 7;

constexpr std::array<uint8_t, 256> RplGroupTable() {
  std::array<uint8_t, 256> t{};
  for (size_t i = 0; i < 256; ++i) t[i] = kRplNoGroup;
  // A zero byte where an opcode should start is passed over. 'A' to 'F' map to 0 to 5, and other
  // bytes stay without a group.
  t[0] = kRplSkip;
  for (uint8_t g = 0; g < 6; ++g) t['A' + g] = g;
  return t;
}
constexpr std::array<uint8_t, 256> kRplGroupOf = RplGroupTable();

// n bytes in the buffer, refilled when fewer remain.
bool RplNeed(STOREREADER* r, uint32_t n) {
  // The unsigned subtraction relies on `position` not exceeding `size`. After a refill `position`
  // is 0, so `size` alone says whether enough came; a refill may succeed and still deliver too
  // little.
  if (r->size - r->position >= n) return true;
  if (rpl_Refill(r) < 0) return false;
  if (r->size < n) {
    r->status = -2;
    return false;
  }
  return true;
}

// The caller must have made sure through RplNeed that n bytes are buffered, as nothing is tested
// here. The high byte comes first: 01 02 gives 258. Four bytes are the most that fit the result.
uint32_t RplTake(STOREREADER* r, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | r->data[r->position++];
  r->taken += static_cast<uint32_t>(n);
  return v;
}

// The base of the fixed-size readers. On failure `out` is not written and no byte counts as taken.
int RplReadBig(STOREREADER* r, int n, uint32_t* out) {
  if (r == nullptr || out == nullptr || !RplNeed(r, static_cast<uint32_t>(n))) return -1;
  *out = RplTake(r, n);
  return 0;
}

}  // namespace

// The segment position already lies behind the buffered bytes, so the unread ones are added back.
// With boundary 1000, position 900 and 30 unread bytes, 130 remain. Both parts stop at 0 instead
// of wrapping.
uint64_t rpl_Remaining(const STOREREADER* r) {
  const SEGSTATE& s = r->context->segment;
  const uint64_t stored = s.boundary > s.position ? s.boundary - s.position : 0;
  return stored + (r->size > r->position ? r->size - r->position : 0);
}

// Loads the next bytes into `r->data` and returns how many came, or -1 with `status` set. It
// replaces the whole buffer, so unread bytes are first handed back by moving the store position.
int rpl_Refill(STOREREADER* r) {
  CMDCTX* ctx = r->context;
  const uint32_t unread = r->size > r->position ? r->size - r->position : 0;
  if (unread != 0) {
    // A value cut by the buffer's end is read again whole.
    ctx->segment.position -= unread;
    // The store itself has to follow the corrected position. With 2 bytes unread at position 4096,
    // reading resumes at 4094.
    if (tmp_Seek(&ctx->store, ctx->segment.position) < 0) {
      r->size = r->position = 0;
      r->status = -1;
      return -1;
    }
  }
  r->position = 0;
  const int64_t n = pst_ReadStoredBytes(ctx, r->readSize, r->data);
  if (n > 0) {
    r->size = static_cast<uint32_t>(n);
    return static_cast<int>(n);
  }
  r->size = 0;
  // Nothing left is -2 and a failed read is -1. rpl_PlayStore relies on the difference, because -2
  // between two commands is the normal end.
  r->status = n == 0 ? -2 : -1;
  return -1;
}

int rpl_ReadU8(STOREREADER* r, uint8_t* out) {
  uint32_t v;
  if (RplReadBig(r, 1, &v) != 0) return -1;
  *out = static_cast<uint8_t>(v);
  return 0;
}

int rpl_ReadU16(STOREREADER* r, uint16_t* out) {
  uint32_t v;
  if (RplReadBig(r, 2, &v) != 0) return -1;
  *out = static_cast<uint16_t>(v);
  return 0;
}

int rpl_ReadU24(STOREREADER* r, uint32_t* out) { return RplReadBig(r, 3, out); }
int rpl_ReadU32(STOREREADER* r, uint32_t* out) { return RplReadBig(r, 4, out); }

// The single grey value is repeated in all three colour bytes: 80 hex becomes 808080.
int rpl_ReadGrey(STOREREADER* r, uint32_t* out) {
  uint32_t g;
  if (RplReadBig(r, 1, &g) != 0) return -1;
  *out = g * 0x010101u;
  return 0;
}

// Takes what the buffer still holds and then lets rpl_Refill read into the destination itself, by
// lending it the reader's data pointer and read size. On failure part of the destination may
// already be written.
int rpl_ReadBytes(STOREREADER* r, void* destination, uint32_t n) {
  if (r == nullptr || (n != 0 && destination == nullptr)) return -1;
  auto* d = static_cast<uint8_t*>(destination);
  const uint32_t have = std::min(n, r->size > r->position ? r->size - r->position : 0u);
  if (have != 0) std::memcpy(d, r->data + r->position, have);
  r->position += have;
  r->taken += have;
  d += have;
  uint32_t missing = n - have;
  if (missing == 0) return 0;
  // The rest goes straight into the destination, a read size at a time
  // and then exactly what is left.
  uint8_t* const saved = r->data;
  const uint16_t savedSize = r->readSize;
  int result = 0;
  // With 1000 bytes wanted, 100 buffered and a read size of 512, this reads 512 and then 388.
  while (missing != 0) {
    r->data = d;
    // Marked empty before each refill, otherwise rpl_Refill would see unread bytes and move the
    // store back.
    r->size = r->position = 0;
    // The last read is cut to what is missing, so that nothing is written past the destination and
    // the store stops exactly behind the block.
    if (missing <= savedSize) r->readSize = static_cast<uint16_t>(missing);
    const int got = rpl_Refill(r);
    if (got < 0) {
      result = -1;
      break;
    }
    // A short read means that the data ran out before the block was complete, so it gets the same
    // status as an ended segment.
    if (static_cast<uint32_t>(got) < r->readSize) {
      r->status = -2;
      result = -1;
      break;
    }
    d += got;
    missing -= static_cast<uint32_t>(got);
    r->taken += static_cast<uint32_t>(got);
  }
  // Restored on success and failure alike; otherwise later reads would write into the caller's
  // memory. Equal `size` and `position` mark the buffer as empty, so the next read refills it.
  r->data = saved;
  r->readSize = savedSize;
  r->size = r->position = savedSize;
  return result;
}

// Stops at the first failure; values read before it stay in the array.
int rpl_ReadU16Array(STOREREADER* r, uint16_t* values, uint32_t n) {
  if (n != 0 && values == nullptr) return -1;
  for (uint32_t i = 0; i < n; ++i)
    if (rpl_ReadU16(r, values + i) != 0) return -1;
  return 0;
}

// The first byte holds a continue bit (80), a sign bit (40) and six value bits; later bytes hold a
// continue bit and seven value bits, high part first. C1 05 gives 1 * 128 + 5 = 133, negated to
// -133. Returns the number of bytes used.
int rpl_ReadVarInt(STOREREADER* r, int32_t* out) {
  uint8_t b;
  if (rpl_ReadU8(r, &b) != 0) return -1;
  const bool negative = (b & 0x40) != 0;
  int64_t v = b & 0x3F;
  int count = 1;
  while ((b & 0x80) != 0) {
    // Five bytes carry 34 bits; more is no value this format writes.
    if (count == 5 || rpl_ReadU8(r, &b) != 0) return -1;
    v = v * 128 + (b & 0x7F);
    ++count;
  }
  // The magnitude is tested before the sign is applied, so the range is symmetric and INT32_MIN
  // itself cannot be stored.
  if (v > INT32_MAX) return -1;
  *out = static_cast<int32_t>(negative ? -v : v);
  return count;
}

// Returns the bytes used by all three numbers, from 3 to 15. On failure the earlier entries of
// `out` may already be set.
int rpl_ReadSpanDelta(STOREREADER* r, int32_t out[3]) {
  int total = 0;
  for (int i = 0; i < 3; ++i) {
    const int n = rpl_ReadVarInt(r, out + i);
    if (n < 0) return -1;
    total += n;
  }
  return total;
}

// Runs commands until the segment ends or one fails. Returns 0 at a normal end, -3 for an unknown
// or cut command, -4 when a handler failed without setting a status, and -1 for a read error or
// bad arguments. `buffer` must hold `readSize` bytes, and at least 4, so that the widest number
// fits whole.
int rpl_PlayStore(CMDCTX* ctx, uint16_t readSize, uint8_t* buffer) {
  if (ctx == nullptr || buffer == nullptr || readSize < 4) return -1;
  // `size` and `position` both start at `readSize`, which marks the buffer as empty, so the first
  // read fills it.
  STOREREADER r{buffer, readSize, readSize, ctx, readSize, 0, 0};
  for (;;) {
    uint8_t first;
    // The only place where running out of data is a normal end: the -2 left here becomes 0 at the
    // final return.
    if (rpl_ReadU8(&r, &first) != 0) break;
    const uint8_t g = kRplGroupOf[first];
    if (g == kRplSkip) continue;
    uint8_t second = 0;
    bool bad = g == kRplNoGroup;
    if (!bad && rpl_ReadU8(&r, &second) != 0) {
      // An opcode cut after its first byte is a command cut short.
      if (r.status == -2) r.status = -3;
      break;
    }
    const RplGroup* group = bad ? nullptr : &kRplGroups[g];
    const uint8_t index = bad ? 0 : group->index[second];
    // Index 0 means that the group does not list this byte. The comparison with `check` then
    // confirms that the slot found belongs to it.
    if (bad || index == 0 || group->check[index] != second) {
      if (r.status == 0) r.status = -3;
      break;
    }
    // Reset after the opcode, so that the handler's result counts operand bytes only.
    r.taken = 0;
    if (group->handlers[index](ctx, &r) >= 0) continue;
    // A failure without a status came from the handler or the library, not from reading. Running
    // out of data at this point is always a cut command, hence -3 and not the 0 of a normal end.
    if (r.status == 0) return -4;
    if (r.status == -2) return -3;
    return r.status;
  }
  return r.status == -2 ? 0 : r.status;
}
