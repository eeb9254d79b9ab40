// The command emitters and the store's writers.  Each command's bytes are
// gathered first and handed to the store in one write, so a failed write
// never leaves half a command behind the ones already written.
#include "gfx/rec/REC_Emitters.h"

#include <cstring>
#include <utility>
#include <vector>

#include "gfx/out/OUT_Output.h"

namespace {

// Mode 1 only runs, modes 2 and 3 only record, and mode 4 does both. In any other mode RecEmit
// does neither and still returns 0.
bool RecRuns(const CMDCTX* ctx) { return ctx->mode == 1 || ctx->mode == 4; }
bool RecRecords(const CMDCTX* ctx) { return ctx->mode >= 2 && ctx->mode <= 4; }
// These are the two spaces Colour has a layout for: 3 takes one byte, 4 takes three. Emitters that
// use Colour must refuse other spaces first.
bool RecKnownSpace(uint8_t space) { return space == 3 || space == 4; }

// Gathers one command in memory, the two opcode bytes first. Multi-byte values go in high byte
// first, whatever the host's order, and nothing reaches the store until Write.
struct RecOut {
  std::vector<uint8_t> b;
  explicit RecOut(uint16_t op) { U16(op); }
  RecOut& U8(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  // Each byte is cut from the low end of its argument, so 0x1234 becomes 12 34 and a sign-extended
  // 0xFFFFFFFE becomes FF FE.
  RecOut& U16(uint32_t v) { return U8(v >> 8).U8(v); }
  RecOut& U32(uint32_t v) { return U16(v >> 16).U16(v); }
  // The float's bit pattern is kept, not its value rounded to an integer: 1.0f is stored as 3F 80
  // 00 00.
  RecOut& F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return U32(bits);
  }
  RecOut& Bytes(const void* p, size_t n) {
    // Empty blocks may come with a null pointer, so no pointer arithmetic is done for them.
    if (n != 0) b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    return *this;
  }
  // Colour space byte, then one grey byte or red, green, blue.
  RecOut& Colour(uint8_t space, uint32_t c) {
    // For 0x112233, space 3 keeps only 33, while the other branch writes 11 22 33.
    U8(space);
    if (space == 3) return U8(c);
    return U8(c >> 16).U8(c >> 8).U8(c);
  }
  int Write(CMDCTX* ctx) const {
    // The store's length is 32 bits wide. A longer command would be cut by the cast, so it is
    // refused whole.
    if (b.size() > UINT32_MAX) return -1;
    return rec_WriteBytes(ctx, b.data(), static_cast<uint32_t>(b.size()));
  }
};

// The command's bytes to the store, out of line: a page's text sends a
// command a glyph, and where only the run is made the emitter's own path
// should be the test and the call.
template <typename Build>
[[gnu::noinline]] int RecWrite(CMDCTX* ctx, Build build) {
  // The builder is called only here, so a mode that does not record never allocates the byte
  // vector.
  return build().Write(ctx);
}

// Runs first where the mode runs; a failed run records nothing.
template <typename Run, typename Build>
[[gnu::always_inline]] inline int RecEmit(CMDCTX* ctx, Run run, Build build) {
  // The context is tested before either lambda is called, so lambdas may use it freely. Only a
  // negative result from run counts as failure.
  if (ctx == nullptr) return -1;
  if (RecRuns(ctx) && run() < 0) return -1;
  if (!RecRecords(ctx)) return 0;
  return RecWrite(ctx, build);
}

// For commands that are an opcode and nothing else. The library function comes in as a pointer, so
// each caller pairs it with its own opcode.
int RecNoArgs(CMDCTX* ctx, int (*run)(CMDCTX*), uint16_t op) {
  return RecEmit(ctx, [&] { return run(ctx); }, [&] { return RecOut(op); });
}

int RecByte(CMDCTX* ctx, int (*run)(CMDCTX*, int), uint16_t op, uint8_t v) {
  // U8 returns a reference to the temporary, so std::move lets the result take over its byte
  // vector where a plain return would copy it.
  return RecEmit(ctx, [&] { return run(ctx, v); }, [&] { return std::move(RecOut(op).U8(v)); });
}

const RLBPATTERNBG* RecBackground(const CMDCTX* ctx) { return ctx->rlb != nullptr ? &ctx->rlb->patternBackground : nullptr; }

// Trailing fields of the hatch and mask patterns: the background state.
bool RecAppendBackground(const CMDCTX* ctx, RecOut& o) {
  // The background comes from the raster context, as rec_SetPatternBackground left it, and not
  // from the pattern call's arguments. False means that nothing was appended.
  const RLBPATTERNBG* bg = RecBackground(ctx);
  if (bg == nullptr || !RecKnownSpace(bg->colorSpace)) return false;
  o.U8(bg->transparency).Colour(bg->colorSpace, bg->color);
  return true;
}

// Serves both hatch commands. The origin callback writes the coordinates in the form the opcode
// calls for, 16-bit or real, while x and y are the whole numbers the library takes. RecEmit is not
// used because appending the background can itself fail.
template <typename Origin>
int RecHatch(CMDCTX* ctx, uint16_t op, Origin origin, int x, int y, uint8_t method, uint8_t space, uint32_t color,
             uint8_t option) {
  if (ctx == nullptr || !RecKnownSpace(space)) return -1;
  const RLBPATTERNBG* bg = RecBackground(ctx);
  if (RecRuns(ctx)) {
    // The library needs the background's space, colour and transparency in the same call, so
    // without a raster context the run is refused.
    if (bg == nullptr || cmd_SetHatchPattern(ctx, x, y, method, space, bg->colorSpace, option, color, bg->color,
                                             bg->transparency) < 0)
      return -1;
  }
  if (!RecRecords(ctx)) return 0;
  RecOut o(op);
  origin(o);
  o.U8(method).Colour(space, color).U8(option);
  // The bytes are still only in memory here, so a background that cannot be appended leaves the
  // store as it was.
  if (!RecAppendBackground(ctx, o)) return -1;
  return o.Write(ctx);
}

// The mask counterpart of RecHatch. The library call takes no background, yet the record still
// ends with it, so recording needs a raster context even though running does not ask for one here.
template <typename Origin>
int RecMask(CMDCTX* ctx, uint16_t op, Origin origin, int x, int y, uint8_t method, uint8_t space, uint32_t color,
            uint16_t width, uint16_t height, const uint8_t* pattern) {
  // Rows are padded to whole bytes: a width of 10 and a height of 3 give 2 * 3 = 6 bytes. The
  // widening to size_t comes before the multiplication.
  const size_t bytes = size_t{(width + 7u) / 8u} * height;
  // A pattern of zero width or height has no bytes, and only then may its pointer be null.
  if (ctx == nullptr || !RecKnownSpace(space) || (bytes != 0 && pattern == nullptr)) return -1;
  if (RecRuns(ctx) && cmd_SetMaskPattern(ctx, x, y, method, space, 1, color, width, height, pattern) < 0) return -1;
  if (!RecRecords(ctx)) return 0;
  RecOut o(op);
  origin(o);
  // The 1 after the colour is the same constant the library call receives, so the record and the
  // run agree.
  o.U8(method).Colour(space, color).U8(1).U16(width).U16(height).Bytes(pattern, bytes);
  if (!RecAppendBackground(ctx, o)) return -1;
  return o.Write(ctx);
}

// 28.4 fixed point to the reals the library and the store take.
float RecFixed(int32_t v) { return static_cast<float>(v) / 16.0f; }

// The glyph's command to the store, out of line and from values: the
// emitter's lambdas would put the addresses of all five arguments on the
// stack at every glyph of a page's text, where only the run is made.
[[gnu::noinline]] int RecDataFontRecord(CMDCTX* ctx, float x, float y, int32_t tag, const uint8_t* glyph,
                                        uint32_t length) {
  // The glyph is copied from its first byte, header included, so its own length field travels with
  // it and the command needs no separate count.
  return RecOut(RecOp('D', 'E')).F32(x).F32(y).U32(static_cast<uint32_t>(tag)).Bytes(glyph, length).Write(ctx);
}

int RecDataFont(CMDCTX* ctx, float x, float y, int32_t tag, const uint8_t* glyph) {
  if (ctx == nullptr || glyph == nullptr) return -1;
  // The glyph's length is stored low byte first, unlike the store's numbers: 10 01 00 00 in bytes
  // 4 to 7 reads as 0x110, or 272.
  const uint32_t length = uint32_t{glyph[4]} | uint32_t{glyph[5]} << 8 | uint32_t{glyph[6]} << 16 |
                          uint32_t{glyph[7]} << 24;
  // The length counts from the glyph's start, and the field itself ends at byte 8. A smaller value
  // would record a glyph without its full length.
  if (length < 8) return -1;
  // RecEmit's order written out (the context was refused above): runs
  // first, a failed run records nothing.
  if (RecRuns(ctx) && cmd_DrawDataFont(ctx, x, y, tag, glyph) < 0) return -1;
  return RecRecords(ctx) ? RecDataFontRecord(ctx, x, y, tag, glyph, length) : 0;
}

// The spaces whose images carry a palette. RecTailFits and RecImageTail both ask here, so the
// check covers exactly the images that write one.
bool RecIndexedSpace(int32_t space) { return space >= 8 && space <= 11; }

// Appends the fields that describe the image's data. The palette's depth, entry count, byte size
// and bytes appear only for indexed spaces, so a reader must look at the space byte first. The
// image data itself is not written, only its size.
void RecImageTail(RecOut& o, const CMDIMAGE* m) {
  o.U8(static_cast<uint32_t>(m->colorSpace));
  if (RecIndexedSpace(m->colorSpace))
    o.U8(static_cast<uint32_t>(m->colorDepth)).U16(static_cast<uint32_t>(m->paletteEntries)).U16(m->paletteByteSize)
        .Bytes(m->palette, m->paletteByteSize);
  o.U8(static_cast<uint32_t>(m->order)).U8(static_cast<uint32_t>(m->imageDataDepth))
      .U8(static_cast<uint32_t>(m->compressionMethod)).U32(m->imageSize);
}

// Call this before RecImageTail. The palette's size is written in 16 bits but its bytes are copied
// in full, so a size of 0x10000 would be stored as 0 with 65536 bytes behind it.
bool RecTailFits(const CMDIMAGE* m) {
  return !RecIndexedSpace(m->colorSpace) ||
         (m->paletteByteSize <= 0xFFFF && (m->paletteByteSize == 0 || m->palette != nullptr));
}

}  // namespace

// Drops the fraction toward zero, so 2.75 gives 2 and -2.75 gives -2. Converting a NaN or an
// out-of-range float to an integer is undefined in C++, so those are settled first.
int32_t rec_CutReal(float value) {
  // Only a NaN differs from itself.
  if (!(value == value)) return 0;
  // INT32_MAX has no exact float; the nearest is 2147483648, one past the range. Hence the test is
  // at or above that value.
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int rec_WriteBytes(CMDCTX* ctx, const void* bytes, uint32_t length) {
  if (ctx == nullptr) return -1;
  // An empty write succeeds without calling the store, and the pointer may then be null.
  if (length == 0) return 0;
  // Only -1 is taken as failure. Any other result of pst_Write becomes 0, so callers see just 0 or
  // -1.
  return pst_Write(ctx, length, bytes) == -1 ? -1 : 0;
}

int rec_WriteU8(CMDCTX* ctx, uint8_t value) { return rec_WriteBytes(ctx, &value, 1); }

// The bytes are split by hand to match RecOut's order on any host: 0x1234 goes out as 12 34.
int rec_WriteU16(CMDCTX* ctx, uint16_t value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return rec_WriteBytes(ctx, b, 2);
}

int rec_WriteU32(CMDCTX* ctx, uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return rec_WriteBytes(ctx, b, 4);
}

// Stores the float's bits as RecOut::F32 does, so a real written alone reads the same as one
// inside a command.
int rec_WriteBits32(CMDCTX* ctx, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return rec_WriteU32(ctx, bits);
}

// The six reals are recorded in the order the library takes them, a to d and then the translation.
int rec_SetAxis(CMDCTX* ctx, float a, float b, float c, float d, float tx, float ty) {
  return RecEmit(ctx, [&] { return cmd_SetAxis(ctx, a, b, c, d, tx, ty); },
                 [&] { return std::move(RecOut(RecOp('A', 'a')).F32(a).F32(b).F32(c).F32(d).F32(tx).F32(ty)); });
}

int rec_InitClip(CMDCTX* ctx) { return RecNoArgs(ctx, cmd_InitClip, RecOp('A', 'R')); }

// The library gets the corners in 32 bits, while the record keeps the low 16 bits of each. Values
// from -32768 to 32767 survive this, with -1 stored as FF FF.
int rec_SetRectangleClipI(CMDCTX* ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const CMDRECT r{x1, y1, x2, y2};
  return RecEmit(ctx, [&] { return cmd_SetRectangleClip(ctx, &r); }, [&] {
    return std::move(RecOut(RecOp('A', 'B')).U16(static_cast<uint32_t>(x1)).U16(static_cast<uint32_t>(y1))
                         .U16(static_cast<uint32_t>(x2)).U16(static_cast<uint32_t>(y2)));
  });
}

// The library's clip corners run left-bottom to right-top, and the store
// keeps them in that order.
int rec_SetRectangleClipR(CMDCTX* ctx, float left, float top, float right, float bottom) {
  // The library's rectangle holds whole numbers, so the run uses cut corners while the record
  // keeps the reals. A left edge of 10.5 runs as 10 and is stored as 10.5.
  const CMDRECT r{rec_CutReal(left), rec_CutReal(bottom), rec_CutReal(right),
                  rec_CutReal(top)};
  return RecEmit(ctx, [&] { return cmd_SetRectangleClip(ctx, &r); },
                 [&] { return std::move(RecOut(RecOp('A', 'b')).F32(left).F32(bottom).F32(right).F32(top)); });
}

int rec_ClipPath(CMDCTX* ctx) { return RecNoArgs(ctx, cmd_ClipPath, RecOp('A', 'C')); }
int rec_InitPath(CMDCTX* ctx) { return RecNoArgs(ctx, cmd_InitPath, RecOp('B', 'A')); }
int rec_ClosePath(CMDCTX* ctx) { return RecNoArgs(ctx, cmd_ClosePath, RecOp('B', 'C')); }
int rec_DrawPath(CMDCTX* ctx) { return RecNoArgs(ctx, cmd_DrawPath, RecOp('B', 'D')); }

// The lower-case opcodes mark the real-valued forms and the upper-case ones the integer forms,
// here D for a 16-bit width and d for a 32-bit real.
int rec_SetLineWidthI(CMDCTX* ctx, int16_t width) {
  return RecEmit(ctx, [&] { return cmd_SetLineWidthI(ctx, width); },
                 [&] { return std::move(RecOut(RecOp('A', 'D')).U16(static_cast<uint16_t>(width))); });
}

int rec_SetLineWidthR(CMDCTX* ctx, float width) {
  return RecEmit(ctx, [&] { return cmd_SetLineWidthR(ctx, width); },
                 [&] { return std::move(RecOut(RecOp('A', 'd')).F32(width)); });
}

// In these setters the byte goes unchanged to both the library and the record, with no range check
// here.
int rec_SetLineCap(CMDCTX* ctx, uint8_t v) { return RecByte(ctx, cmd_SetLineCap, RecOp('A', 'E'), v); }
int rec_SetLineJoin(CMDCTX* ctx, uint8_t v) { return RecByte(ctx, cmd_SetLineJoin, RecOp('A', 'F'), v); }
int rec_AdjustStroke(CMDCTX* ctx, uint8_t v) { return RecByte(ctx, cmd_AdjustStroke, RecOp('A', 'I'), v); }
int rec_SetFillMode(CMDCTX* ctx, uint8_t v) { return RecByte(ctx, cmd_SetFillMode, RecOp('A', 'J'), v); }
int rec_SetDrawMode(CMDCTX* ctx, uint8_t v) { return RecByte(ctx, cmd_SetDrawMode, RecOp('A', 'K'), v); }

int rec_SetMiterLimitI(CMDCTX* ctx, int8_t limit) {
  return RecEmit(ctx, [&] { return cmd_SetMiterLimitI(ctx, limit); },
                 [&] { return std::move(RecOut(RecOp('A', 'G')).U8(static_cast<uint8_t>(limit))); });
}

int rec_SetMiterLimitR(CMDCTX* ctx, float limit) {
  return RecEmit(ctx, [&] { return cmd_SetMiterLimitR(ctx, limit); },
                 [&] { return std::move(RecOut(RecOp('A', 'g')).F32(limit)); });
}

// The store counts dashes in one byte; more would be cut and the replay
// would read the rest as commands.
int rec_SetLineTypeI(CMDCTX* ctx, uint8_t type, int16_t offset, uint16_t count, const int16_t* dashes) {
  // Type 6 is the one that carries dashes. For other types the count and pointer are not checked,
  // and the record ends after the type byte.
  if (ctx == nullptr || (type == 6 && (count > 255 || (count != 0 && dashes == nullptr)))) return -1;
  return RecEmit(ctx, [&] { return cmd_SetLineTypeI(ctx, type, offset, count, dashes); }, [&] {
    RecOut o(RecOp('A', 'H'));
    o.U8(type);
    if (type == 6) {
      // The offset and each dash keep their sign through the cast, so -2 is stored as FF FE. Three
      // dashes make a command of 2 + 1 + 2 + 1 + 6 = 12 bytes.
      o.U16(static_cast<uint16_t>(offset)).U8(count);
      for (uint16_t i = 0; i < count; ++i) o.U16(static_cast<uint16_t>(dashes[i]));
    }
    return o;
  });
}

int rec_SetLineTypeR(CMDCTX* ctx, uint8_t type, float offset, uint16_t count, const float* dashes) {
  // Same limits as the integer form, since the count is one byte here too. Only the offset and
  // dashes grow, to four bytes each.
  if (ctx == nullptr || (type == 6 && (count > 255 || (count != 0 && dashes == nullptr)))) return -1;
  return RecEmit(ctx, [&] { return cmd_SetLineTypeR(ctx, type, offset, count, dashes); }, [&] {
    RecOut o(RecOp('A', 'h'));
    o.U8(type);
    if (type == 6) {
      o.F32(offset).U8(count);
      for (uint16_t i = 0; i < count; ++i) o.F32(dashes[i]);
    }
    return o;
  });
}

int rec_SetRopMode(CMDCTX* ctx, uint8_t kind, uint32_t code) {
  // The library takes the code as an int, while the record keeps all 32 bits unsigned.
  return RecEmit(ctx, [&] { return cmd_SetRopMode(ctx, kind, static_cast<int>(code)); },
                 [&] { return std::move(RecOut(RecOp('A', 'L')).U8(kind).U32(code)); });
}

int rec_SetSolidColor(CMDCTX* ctx, uint8_t method, uint8_t space, uint32_t color) {
  // Refused before the run, since Colour would write three bytes for an unknown space. A null
  // context is left for RecEmit to catch.
  if (!RecKnownSpace(space)) return -1;
  return RecEmit(ctx, [&] { return cmd_SetSolidColor(ctx, method, space, color); },
                 [&] { return std::move(RecOut(RecOp('A', 'M')).U8(method).Colour(space, color)); });
}

int rec_SetHatchPatternI(CMDCTX* ctx, int16_t x, int16_t y, uint8_t method, uint8_t space, uint32_t color,
                         uint8_t option) {
  // The lambda writes the signed origin as two 16-bit values, and the same x and y go to the
  // library.
  return RecHatch(ctx, RecOp('A', 'N'), [&](RecOut& o) { o.U16(static_cast<uint16_t>(x)).U16(static_cast<uint16_t>(y)); },
                  x, y, method, space, color, option);
}

int rec_SetHatchPatternR(CMDCTX* ctx, float x, float y, uint8_t method, uint8_t space, uint32_t color,
                         uint8_t option) {
  // The library's origin is whole, so 2.75 runs as 2, but the record keeps the real.
  return RecHatch(ctx, RecOp('A', 'n'), [&](RecOut& o) { o.F32(x).F32(y); }, rec_CutReal(x),
                  rec_CutReal(y), method, space, color, option);
}

int rec_SetMaskPatternI(CMDCTX* ctx, int16_t x, int16_t y, uint8_t method, uint8_t space, uint32_t color,
                        uint16_t width, uint16_t height, const uint8_t* pattern) {
  return RecMask(ctx, RecOp('A', 'O'), [&](RecOut& o) { o.U16(static_cast<uint16_t>(x)).U16(static_cast<uint16_t>(y)); },
                 x, y, method, space, color, width, height, pattern);
}

int rec_SetMaskPatternR(CMDCTX* ctx, float x, float y, uint8_t method, uint8_t space, uint32_t color,
                        uint16_t width, uint16_t height, const uint8_t* pattern) {
  // As with the real hatch, the origin is cut for the library only. Width, height and pattern
  // bytes are the same as in the integer form.
  return RecMask(ctx, RecOp('A', 'o'), [&](RecOut& o) { o.F32(x).F32(y); }, rec_CutReal(x), rec_CutReal(y),
                 method, space, color, width, height, pattern);
}

int rec_SetRasterPattern(CMDCTX* ctx, int16_t x, int16_t y, uint8_t method, uint8_t space, uint8_t depth,
                         uint16_t width, uint16_t height, uint8_t order, uint32_t size, const uint8_t* pattern) {
  // The library takes the size as a signed 32-bit value, so anything above INT32_MAX would arrive
  // negative.
  if (ctx == nullptr || size > INT32_MAX || (size != 0 && pattern == nullptr)) return -1;
  return RecEmit(ctx,
                 [&] {
                   return cmd_SetRasterPattern(ctx, x, y, method, space, depth, width, height, order,
                                               static_cast<int32_t>(size), pattern);
                 },
                 [&] {
                   // The space is written as a plain byte with no colour behind it, so it need not
                   // be one that Colour knows. The size precedes the pattern and tells a reader
                   // where the command ends.
                   return std::move(RecOut(RecOp('A', 'P')).U16(static_cast<uint16_t>(x)).U16(static_cast<uint16_t>(y))
                                        .U8(method).U8(space).U8(depth).U16(width).U16(height).U8(order).U32(size)
                                        .Bytes(pattern, size));
                 });
}

// Neither runs nor records a command in any mode. It only changes the shared background, which
// later hatch and mask commands pick up, so it must be called before the pattern it is meant for.
int rec_SetPatternBackground(CMDCTX* ctx, uint8_t drawValue, uint8_t space, int flag, uint32_t color) {
  if (ctx == nullptr || ctx->rlb == nullptr || !RecKnownSpace(space)) return -1;
  RLBPATTERNBG& bg = ctx->rlb->patternBackground;
  bg.drawValue = drawValue;
  bg.colorSpace = space;
  // A flag of exactly 1 becomes 2, and every other value becomes 1.
  bg.transparency = flag == 1 ? 2 : 1;
  // Only the low 24 bits are colour, so 0xFF112233 is kept as 0x112233.
  bg.color = color & 0xFFFFFFu;
  return 0;
}

int rec_MovePointI(CMDCTX* ctx, int16_t x, int16_t y) {
  // Integer points take four bytes in the record, against eight for the real form below.
  return RecEmit(ctx, [&] { return cmd_MovePoint(ctx, x, y); }, [&] {
    return std::move(RecOut(RecOp('B', 'B')).U16(static_cast<uint16_t>(x)).U16(static_cast<uint16_t>(y)));
  });
}

int rec_MovePointR(CMDCTX* ctx, float x, float y) {
  return RecEmit(ctx, [&] { return cmd_MovePoint(ctx, x, y); },
                 [&] { return std::move(RecOut(RecOp('B', 'b')).F32(x).F32(y)); });
}

int rec_AddLinePathI(CMDCTX* ctx, uint16_t count, const int32_t* points) {
  if (ctx == nullptr || (count != 0 && points == nullptr)) return -1;
  // The count is in points, so 3 points give 6 values. They are narrowed to 16 bits once, and the
  // library and the record then use the same copy.
  std::vector<int16_t> p(size_t{2} * count);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<int16_t>(points[i]);
  return RecEmit(ctx, [&] { return cmd_AddLinePathI(ctx, count, p.data()); }, [&] {
    RecOut o(RecOp('B', 'P'));
    o.U16(count);
    for (int16_t v : p) o.U16(static_cast<uint16_t>(v));
    return o;
  });
}

// The last argument is ignored. A polyline is run and recorded exactly as a line path, so the
// store cannot tell the two apart.
int rec_AddPolylineI(CMDCTX* ctx, uint16_t count, const int32_t* points, int) {
  return rec_AddLinePathI(ctx, count, points);
}

int rec_AddLinePathR(CMDCTX* ctx, uint16_t count, const int32_t* points) {
  if (ctx == nullptr || (count != 0 && points == nullptr)) return -1;
  std::vector<float> p(size_t{2} * count);
  // The points come in 28.4 fixed point, so 24 becomes 1.5. The converted copy serves both the
  // library and the record.
  for (size_t i = 0; i < p.size(); ++i) p[i] = RecFixed(points[i]);
  return RecEmit(ctx, [&] { return cmd_AddLinePathR(ctx, count, p.data()); }, [&] {
    RecOut o(RecOp('B', 'p'));
    o.U16(count);
    for (float v : p) o.F32(v);
    return o;
  });
}

int rec_AddBezierPathR(CMDCTX* ctx, uint16_t count, const int32_t* points) {
  // The store's count keeps 15 bits.
  if (ctx == nullptr || count > 0x7FFF || (count != 0 && points == nullptr)) return -1;
  // The library is handed the fixed-point values as they came; only the record holds reals.
  return RecEmit(ctx, [&] { return cmd_AddBezierPoints(ctx, count, points); }, [&] {
    RecOut o(RecOp('B', 'u'));
    o.U16(count);
    // The count is in curves of three points, or six values each: 2 curves read 12 integers from
    // points and write 48 bytes.
    for (size_t i = 0; i < size_t{6} * count; ++i) o.F32(RecFixed(points[i]));
    return o;
  });
}

int rec_DrawRectangleI(CMDCTX* ctx, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // The run uses the corners narrowed to 16 bits, the same bits the record keeps, so a replay sees
  // the rectangle that was drawn.
  const auto s = [](int32_t v) { return static_cast<int16_t>(v); };
  return RecEmit(ctx, [&] { return cmd_DrawRectangle(ctx, s(x1), s(y1), s(x2), s(y2)); }, [&] {
    return std::move(RecOut(RecOp('C', 'G')).U16(static_cast<uint16_t>(x1)).U16(static_cast<uint16_t>(y1))
                         .U16(static_cast<uint16_t>(x2)).U16(static_cast<uint16_t>(y2)));
  });
}

int rec_DrawRectangleR(CMDCTX* ctx, float x1, float y1, float x2, float y2) {
  return RecEmit(ctx, [&] { return cmd_DrawRectangle(ctx, x1, y1, x2, y2); },
                 [&] { return std::move(RecOut(RecOp('C', 'g')).F32(x1).F32(y1).F32(x2).F32(y2)); });
}

int rec_DrawEllipseArc(CMDCTX* ctx, float a, float b, float c, float d, float e, float f) {
  return RecEmit(ctx, [&] { return cmd_DrawEllipseArc(ctx, a, b, c, d, e, f); },
                 [&] { return std::move(RecOut(RecOp('C', 'c')).F32(a).F32(b).F32(c).F32(d).F32(e).F32(f)); });
}

int rec_DrawImage(CMDCTX* ctx, const CMDIMAGE* m) {
  if (ctx == nullptr || m == nullptr) return -1;
  // When both conditions hold, the description of the data goes into this same command. Otherwise
  // the record stops after the source flag, and rec_DrawImageTail can write those fields on their
  // own.
  const bool whole = m->sourceFlag == 2 && m->compressionMethod == 1;
  // Tested ahead of RecEmit so that an unusable palette is refused before the library has drawn
  // anything.
  if (whole && !RecTailFits(m)) return -1;
  return RecEmit(ctx, [&] { return cmd_DrawImage(ctx, m); }, [&] {
    RecOut o(RecOp('C', 'q'));
    o.F32(m->x).F32(m->y).F32(m->a).F32(m->b).F32(m->c).F32(m->d).F32(m->tx).F32(m->ty).U16(m->width)
        .U16(m->height).U8(m->maskFlag);
    // The polarity and mask size are present only for a mask flag of 2, so a reader must use the
    // flag to find the source flag behind them.
    if (m->maskFlag == 2) o.U8(m->polarity).U32(m->maskSize);
    o.U8(m->sourceFlag);
    if (whole) RecImageTail(o, m);
    return o;
  });
}

// Continues an image command in the store. It makes no library call, since rec_DrawImage already
// passes the whole image description, and outside the recording modes it only checks its
// arguments.
int rec_DrawImageTail(CMDCTX* ctx, const CMDIMAGE* m) {
  if (ctx == nullptr || m == nullptr || !RecTailFits(m)) return -1;
  if (!RecRecords(ctx)) return 0;
  RecOut o(0);
  // RecOut starts with an opcode, but these bytes belong to a command already begun, so the
  // placeholder is removed.
  o.b.clear();
  RecImageTail(o, m);
  return o.Write(ctx);
}

int rec_DrawImageMask(CMDCTX* ctx, const CMDMASKIMAGE* m) {
  if (ctx == nullptr || m == nullptr) return -1;
  return RecEmit(ctx, [&] { return cmd_DrawImageMask(ctx, m); }, [&] {
    // The mask's data is not part of the command; only its size is recorded. The field order
    // differs from the image command's, with the size and polarity ahead of the matrix.
    return std::move(RecOut(RecOp('C', 'p')).F32(m->x).F32(m->y).U16(m->width).U16(m->height).U8(m->polarity)
                         .F32(m->a).F32(m->b).F32(m->c).F32(m->d).F32(m->tx).F32(m->ty).U32(m->dataSize));
  });
}

// Image bytes go to the store bare, with no opcode or length, so only the sizes in the commands
// before them tell a reader where they end. Blocks must therefore be passed in order and complete.
int rec_ImageData(CMDCTX* ctx, const void* bytes, uint32_t length) {
  if (ctx == nullptr || (length != 0 && bytes == nullptr)) return -1;
  if (RecRuns(ctx) && cmd_DrawImageBlock(ctx, bytes, length) < 0) return -1;
  return RecRecords(ctx) ? rec_WriteBytes(ctx, bytes, length) : 0;
}

int rec_DrawDataFont(CMDCTX* ctx, float x, float y, int32_t tag, const uint8_t* glyph) {
  return RecDataFont(ctx, x, y, tag, glyph);
}

int rec_DrawDataFontAtPoint(CMDCTX* ctx, int16_t x, int16_t y, int32_t tag, const uint8_t* glyph) {
  // Both coordinates widen to float exactly, so this form records the same command as the real
  // one, not a shorter one of its own.
  return RecDataFont(ctx, x, y, tag, glyph);
}

int rec_SetGraphicsMode(CMDCTX* ctx, int fill, int line) {
  // Fill is bit 0 and line is bit 2, so both together give 5. Any non-zero argument counts as on.
  const uint8_t packed = static_cast<uint8_t>((fill != 0 ? 1 : 0) | (line != 0 ? 4 : 0));
  // The library takes line before fill, the reverse of this function's own order.
  return RecEmit(ctx, [&] { return cmd_SetGraphicsMode(ctx, line != 0, fill != 0); },
                 [&] { return std::move(RecOut(RecOp('F', 'F')).U8(packed)); });
}

int rec_StartJob(CMDCTX* ctx, uint8_t flags, uint16_t smoothingMode, uint16_t smoothingParameter) {
  // The library is given only the top two bits of the flags, so 0xC0 becomes 3. The record keeps
  // the whole byte.
  return RecEmit(ctx, [&] { return cmd_StartJob(ctx, flags >> 6, smoothingMode, smoothingParameter); },
                 [&] { return std::move(RecOut(RecOp('E', 'A')).U8(flags).U16(smoothingMode).U16(smoothingParameter)); });
}

int rec_EndJob(CMDCTX* ctx) { return RecNoArgs(ctx, cmd_EndJob, RecOp('E', 'B')); }
int rec_ShowPage(CMDCTX* ctx) { return RecNoArgs(ctx, cmd_ShowPage, RecOp('F', 'B')); }

int rec_StartPage(CMDCTX* ctx) {
  // All three blocks are reached through the raster context and are read for the record too, so
  // these pointers are needed even where nothing runs.
  if (ctx == nullptr || ctx->rlb == nullptr || ctx->rlb->channel == nullptr) return -1;
  RLBCONTEXT* rlb = ctx->rlb;
  // The sizes are repeated as literals in the copy below. A changed structure stops the build here
  // instead of shifting the bytes a reader expects.
  static_assert(sizeof(QR_PageOutput) == 48 && sizeof(QR_OutputChannel) == 540 && sizeof(IMG_PageRecord) == 20,
                "the page start keeps its three blocks byte for byte");
  return RecEmit(ctx, [&] { return cmd_StartPage(ctx, &rlb->pageRecord, rlb->channel, &rlb->pageInfo); }, [&] {
    // The blocks are copied as they lie in memory, after the run, so their fields keep the host's
    // byte order. The command is 2 + 48 + 540 + 20 = 610 bytes.
    return std::move(RecOut(RecOp('E', 'c')).Bytes(&rlb->pageRecord, 48).Bytes(rlb->channel, 540)
                         .Bytes(&rlb->pageInfo, 20));
  });
}

int rec_EndPage(CMDCTX* ctx) {
  if (ctx == nullptr) return -1;
  // A missing raster context is not refused here, unlike at the page start: the library gets a
  // null record, and the store needs only the opcode.
  return RecEmit(ctx, [&] { return cmd_EndPage(ctx, ctx->rlb != nullptr ? &ctx->rlb->pageRecord : nullptr); },
                 [&] { return RecOut(RecOp('E', 'D')); });
}

// A resolution of 0 would make every pattern cell empty.
int rec_SetPatternResolution(CMDCTX* ctx, uint8_t unused, uint16_t resolution) {
  if (resolution == 0) return -1;
  // The first argument goes into the record alone; the library is given just the resolution.
  return RecEmit(ctx, [&] { return cmd_SetPatternResolution(ctx, resolution); },
                 [&] { return std::move(RecOut(RecOp('F', 'A')).U8(unused).U16(resolution)); });
}

// The total and the header choice reach only the library. The store receives the block's bytes
// with no opcode or count in front, so nothing in them marks header from trailer.
int rec_JobHeaderTrailer(CMDCTX* ctx, const QR_ByteBlock* block, uint32_t total, int header) {
  if (ctx == nullptr || block == nullptr) return -1;
  if (RecRuns(ctx) && cmd_SendJobHeaderTrailer(ctx, block, static_cast<int>(total), header) < 0) return -1;
  return RecRecords(ctx) ? rec_WriteBytes(ctx, block->bytes, block->count) : 0;
}
