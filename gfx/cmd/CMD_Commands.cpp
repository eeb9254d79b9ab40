// The command operations: arguments converted to the raster library's
// forms, one call through the binding table, blocks freed again.
#include <cstring>
#include <limits>

#include "gfx/cmd/CMD_Context.h"
#include "gfx/out/OUT_Output.h"

namespace {

// Turns calls on a command context into calls on the raster library, converting arguments on the
// way. Simple operations are one pass through CMD_CALL, which gives -1 when no binding table is
// attached; those given integer arrays first build a temporary float block and free it after the
// call. Images take two steps: cmd_DrawImage or cmd_DrawImageMask parks the parameters in
// ctx->rlb, then cmd_DrawImageBlock collects the bytes and draws once the announced total has
// arrived. cmd_StartPage, cmd_EndPage, cmd_ShowPage and cmd_EndJob flush the context's own buffer
// before they call the library.
const RLBTABLE* CmdTable(const CMDCTX* ctx) { return ctx != nullptr && ctx->rlb != nullptr ? ctx->rlb->table : nullptr; }
QR_Handle* CmdHandle(const CMDCTX* ctx) { return ctx != nullptr && ctx->rlb != nullptr ? ctx->rlb->library : nullptr; }

// Expands to the rlb_ wrapper of the given name with table and handle put in front of the
// arguments. Without a table the result is -1 and the arguments are not evaluated. The ctx
// argument is expanded more than once, so it must have no side effects. The ## before __VA_ARGS__
// removes the comma when an operation has no arguments, as in InitClip.
#define CMD_CALL(ctx, NAME, ...) (CmdTable(ctx) == nullptr ? -1 : rlb_##NAME(CmdTable(ctx), CmdHandle(ctx), ##__VA_ARGS__))

// Bytes the driver buffered go to the job before anything the library
// writes itself, so the job holds them in call order.
int CmdFlushBeforeJobWrite(CMDCTX* ctx) {
  // Nothing to flush counts as success, and so does a null context; callers still get their -1
  // from CMD_CALL in that case.
  if (ctx == nullptr || ctx->bufferFill == 0 || ctx->mode == 0) return 0;
  return pst_FlushOutput(ctx);
}

// Allocation and release both work against ctx->liveBlocks, so a block from CmdAlloc has to go
// back through CmdFree with the same context.
void* CmdAlloc(CMDCTX* ctx, size_t bytes) { return CD_MALLOC(ctx, &ctx->liveBlocks, bytes); }
void CmdFree(CMDCTX* ctx, void* p) { CD_FREE(ctx, &ctx->liveBlocks, p); }

// Colour block: RGB as three bytes red, green, blue; grey as one byte.
bool CmdColour(int space, uint32_t colour, uint8_t out[3]) {
  // Space 4 is RGB packed as 0xRRGGBB: 0xFF8040 gives FF, 80, 40. The top byte of the word is
  // ignored.
  if (space == 4) {
    out[0] = static_cast<uint8_t>(colour >> 16);
    out[1] = static_cast<uint8_t>(colour >> 8);
    out[2] = static_cast<uint8_t>(colour);
    return true;
  }
  // Grey sits in the lowest byte, so 0xFF8040 would give 40. The other two bytes are zeroed so
  // that the block never holds indeterminate values.
  if (space == 3) {
    out[0] = static_cast<uint8_t>(colour);
    out[1] = out[2] = 0;
    return true;
  }
  // Any other space is refused with out left unset, so callers must test the result before they
  // use the bytes.
  return false;
}

// Reduces each coordinate to a signed 16-bit value and widens it again, so 70000 becomes 4464.
// Values from -32768 to 32767 pass unchanged.
void CmdPoint(int x, int y, int32_t out[2]) {
  out[0] = static_cast<int16_t>(x);
  out[1] = static_cast<int16_t>(y);
}

// A template because CMDMASKIMAGE and CMDIMAGE are unrelated types that merely share these field
// names. The remaining fields of p are not touched and must be filled by the caller.
template <typename R>
void CmdCopyPlacement(const R* m, RLBIMAGEPARAMS* p) {
  p->x = m->x;
  p->y = m->y;
  p->a = m->a;
  p->b = m->b;
  p->c = m->c;
  p->d = m->d;
  p->tx = m->tx;
  p->ty = m->ty;
  p->width = m->width;
  p->height = m->height;
}

}  // namespace

int cmd_AttachOutputHandle(CMDCTX* ctx, HANDLE printer) {
  if (ctx == nullptr || printer == 0) return -1;
  // Bytes buffered under the earlier output have to leave before ctx->output is replaced, or they
  // would go to the new handle.
  if (ctx->mode != 0) pst_FlushOutput(ctx);
  ctx->output = out_UsePrinterHandle(printer);
  ctx->mode = 1;
  // A store that is already open is kept, so attaching a second handle does not initialise it
  // again.
  if (tmp_IsOpen(&ctx->store) != 1) tmp_InitStore(&ctx->store, 1, ctx->resources);
  return 0;
}

int cmd_SetAxis(CMDCTX* ctx, float a, float b, float c, float d, float tx, float ty) {
  return CMD_CALL(ctx, SetAxis, a, b, c, d, tx, ty);
}

// Passes the two corners as separate blocks of two int32 values, 8 bytes each. The corners are not
// sorted or checked here.
int cmd_SetRectangleClip(CMDCTX* ctx, const CMDRECT* r) {
  if (CmdTable(ctx) == nullptr || r == nullptr) return -1;
  auto* p1 = static_cast<int32_t*>(CmdAlloc(ctx, 8));
  auto* p2 = static_cast<int32_t*>(CmdAlloc(ctx, 8));
  int result = -1;
  // Both blocks are needed for the call. If either allocation fails the result stays -1 and
  // control still reaches the common release below.
  if (p1 != nullptr && p2 != nullptr) {
    p1[0] = r->x1;
    p1[1] = r->y1;
    p2[0] = r->x2;
    p2[1] = r->y2;
    result = CMD_CALL(ctx, SetRectangleClip, uint16_t{1}, p1, p2);
  }
  CmdFree(ctx, p1);
  CmdFree(ctx, p2);
  return result;
}

int cmd_ClipPath(CMDCTX* ctx) { return CMD_CALL(ctx, ClipPath, uint16_t{2}); }
int cmd_InitClip(CMDCTX* ctx) { return CMD_CALL(ctx, InitClip); }
int cmd_SetLineWidthI(CMDCTX* ctx, int16_t width) { return CMD_CALL(ctx, SetLineWidth, static_cast<float>(width)); }
int cmd_SetLineWidthR(CMDCTX* ctx, float width) { return CMD_CALL(ctx, SetLineWidth, width); }
// The cast keeps the low 16 bits, as it does for join, fill mode and draw mode below, so range
// checks belong to the caller.
int cmd_SetLineCap(CMDCTX* ctx, int v) { return CMD_CALL(ctx, SetLineCap, static_cast<uint16_t>(v)); }
int cmd_SetLineJoin(CMDCTX* ctx, int v) { return CMD_CALL(ctx, SetLineJoin, static_cast<uint16_t>(v)); }
int cmd_AdjustStroke(CMDCTX* ctx, int v) { return CMD_CALL(ctx, AdjustStroke, static_cast<int32_t>(v)); }
int cmd_SetFillMode(CMDCTX* ctx, int v) { return CMD_CALL(ctx, SetFillMode, static_cast<uint16_t>(v)); }
int cmd_SetDrawMode(CMDCTX* ctx, int v) { return CMD_CALL(ctx, SetDrawMode, static_cast<uint16_t>(v)); }
int cmd_SetMiterLimitI(CMDCTX* ctx, int v) { return CMD_CALL(ctx, SetMiterLimit, static_cast<float>(v)); }
int cmd_SetMiterLimitR(CMDCTX* ctx, float v) { return CMD_CALL(ctx, SetMiterLimit, v); }

// Integer dash lengths are widened into a temporary float array because the library call takes
// floats. A count of 0 is valid and passes a null array; a non-zero count with null dashes is
// refused.
int cmd_SetLineTypeI(CMDCTX* ctx, int type, int16_t offset, uint16_t count, const int16_t* dashes) {
  if (CmdTable(ctx) == nullptr || (count != 0 && dashes == nullptr)) return -1;
  float* reals = nullptr;
  if (count != 0) {
    reals = static_cast<float*>(CmdAlloc(ctx, sizeof(float) * count));
    if (reals == nullptr) return -1;
    for (uint16_t i = 0; i < count; ++i) reals[i] = dashes[i];
  }
  const int r = CMD_CALL(ctx, SetLineType, static_cast<uint16_t>(type), static_cast<float>(offset),
                         static_cast<int32_t>(count), static_cast<const float*>(reals));
  // The block is released as soon as the call returns, so the library must not be relied on to
  // read the dashes later.
  CmdFree(ctx, reals);
  return r;
}

int cmd_SetLineTypeR(CMDCTX* ctx, int type, float offset, uint16_t count, const float* dashes) {
  return CMD_CALL(ctx, SetLineType, static_cast<uint16_t>(type), offset, static_cast<int32_t>(count), dashes);
}

int cmd_SetRopMode(CMDCTX* ctx, int kind, int code) {
  return CMD_CALL(ctx, SetRopMode, static_cast<uint8_t>(kind), static_cast<int32_t>(code));
}

// The library's export takes the fill flag first.
int cmd_SetGraphicsMode(CMDCTX* ctx, int line, int fill) {
  return CMD_CALL(ctx, SetGraphicsMode, static_cast<uint16_t>(fill), static_cast<uint16_t>(line));
}

// The colour is unpacked before the library is looked at, so an unsupported space gives -1 without
// any call.
int cmd_SetSolidColor(CMDCTX* ctx, int method, int space, uint32_t color) {
  uint8_t c[3];
  if (!CmdColour(space, color, c)) return -1;
  return CMD_CALL(ctx, SetSolidColor, static_cast<uint16_t>(method), static_cast<uint16_t>(space),
                  static_cast<const uint8_t*>(c));
}

// Foreground and background may use different spaces, and both must be 3 or 4. The option byte
// carries two values: its high four bits go in after the spaces and its low four bits go last, so
// 0x35 is passed as 3 and 5.
int cmd_SetHatchPattern(CMDCTX* ctx, int x, int y, int method, int fgSpace, int bgSpace, uint8_t option,
                        uint32_t fg, uint32_t bg, int transparency) {
  uint8_t f[3], b[3];
  if (!CmdColour(fgSpace, fg, f) || !CmdColour(bgSpace, bg, b)) return -1;
  int32_t origin[2];
  CmdPoint(x, y, origin);
  return CMD_CALL(ctx, SetHatchPattern, static_cast<const int32_t*>(origin), static_cast<uint16_t>(method),
                  static_cast<uint16_t>(fgSpace), static_cast<uint16_t>(bgSpace), static_cast<int32_t>(option >> 4),
                  static_cast<const uint8_t*>(f), static_cast<const uint8_t*>(b),
                  static_cast<uint16_t>(transparency), static_cast<uint16_t>(option & 0x0F));
}

int cmd_SetMaskPattern(CMDCTX* ctx, int x, int y, int method, int fgSpace, int polarity, uint32_t fg,
                       uint16_t width, uint16_t height, const uint8_t* pattern) {
  // This test must come first, since the next line reads through ctx->rlb.
  if (CmdTable(ctx) == nullptr) return -1;
  // The background colour, space and transparency are not parameters; they come from state kept in
  // ctx->rlb. That state must be set before this call, and an unsupported space there makes the
  // whole call fail.
  const RLBPATTERNBG& bgState = ctx->rlb->patternBackground;
  uint8_t f[3], b[3];
  if (!CmdColour(fgSpace, fg, f) || !CmdColour(bgState.colorSpace, bgState.color, b)) return -1;
  int32_t origin[2];
  CmdPoint(x, y, origin);
  return CMD_CALL(ctx, SetMaskPattern, static_cast<const int32_t*>(origin), static_cast<uint16_t>(method),
                  static_cast<uint16_t>(fgSpace), static_cast<uint16_t>(bgState.colorSpace),
                  static_cast<int32_t>(polarity), static_cast<const uint8_t*>(f), static_cast<const uint8_t*>(b),
                  static_cast<uint16_t>(bgState.transparency), width, height, pattern);
}

// Only the origin is converted. The pattern pointer and its size go through unchecked, so they
// have to agree with each other before the call.
int cmd_SetRasterPattern(CMDCTX* ctx, int x, int y, int method, int space, int depth, uint16_t width,
                         uint16_t height, int order, int32_t size, const uint8_t* pattern) {
  int32_t origin[2];
  CmdPoint(x, y, origin);
  return CMD_CALL(ctx, SetRasterPattern, static_cast<const int32_t*>(origin), static_cast<uint16_t>(method),
                  static_cast<uint16_t>(space), static_cast<uint16_t>(depth), width, height,
                  static_cast<uint16_t>(order), size, pattern);
}

int cmd_SetPatternResolution(CMDCTX* ctx, int resolution) {
  return CMD_CALL(ctx, SetPatternResolution, static_cast<uint16_t>(resolution));
}
int cmd_SetColorParameter(CMDCTX* ctx, const QR_ColorParams* block) { return CMD_CALL(ctx, SetColorParameter, block); }
int cmd_InitPath(CMDCTX* ctx) { return CMD_CALL(ctx, InitPath); }
int cmd_ClosePath(CMDCTX* ctx) { return CMD_CALL(ctx, ClosePath); }
int cmd_DrawPath(CMDCTX* ctx) { return CMD_CALL(ctx, DrawPath); }
int cmd_MovePoint(CMDCTX* ctx, float x, float y) { return CMD_CALL(ctx, MovePoint, x, y); }

// Each point is an x, y pair, so count 3 reads 6 integers and allocates 6 floats.
int cmd_AddLinePathI(CMDCTX* ctx, uint16_t count, const int16_t* points) {
  if (CmdTable(ctx) == nullptr || (count != 0 && points == nullptr)) return -1;
  float* reals = nullptr;
  if (count != 0) {
    reals = static_cast<float*>(CmdAlloc(ctx, sizeof(float) * 2 * count));
    if (reals == nullptr) return -1;
    // The index is 32 bits wide because 65535 points make 131070 values, more than a uint16_t can
    // count.
    for (uint32_t i = 0; i < 2u * count; ++i) reals[i] = points[i];
  }
  const int r = CMD_CALL(ctx, AddLinePath, static_cast<int32_t>(count), static_cast<const float*>(reals));
  CmdFree(ctx, reals);
  return r;
}

int cmd_AddLinePathR(CMDCTX* ctx, int32_t count, const float* points) { return CMD_CALL(ctx, AddLinePath, count, points); }

// Converts fixed-point coordinates in sixteenths to floats, so 40 becomes 2.5. Each unit of count
// is six values, that is three x, y points: count 2 reads 12 integers.
int cmd_AddBezierPoints(CMDCTX* ctx, uint16_t count, const int32_t* points) {
  // An empty list succeeds at once, even when no library is attached, unlike cmd_AddLinePathI,
  // which passes a zero count on.
  if (count == 0) return 0;
  if (CmdTable(ctx) == nullptr || points == nullptr) return -1;
  const uint32_t values = 6u * count;
  auto* reals = static_cast<float*>(CmdAlloc(ctx, sizeof(float) * values));
  if (reals == nullptr) return -1;
  for (uint32_t i = 0; i < values; ++i) reals[i] = static_cast<float>(points[i]) / 16.0f;
  const int r = CMD_CALL(ctx, AddBezierPath, static_cast<int32_t>(count), static_cast<const float*>(reals));
  CmdFree(ctx, reals);
  return r;
}

int cmd_AddBezierPath(CMDCTX* ctx, int32_t count, const float* points) { return CMD_CALL(ctx, AddBezierPath, count, points); }
int cmd_AddRectanglePath(CMDCTX* ctx, float x, float y) { return CMD_CALL(ctx, AddRectanglePath, x, y); }

// Defines a cmd_ function whose six floats go to the library call of the same name in unchanged
// order. Their prototypes are written out in the header, so a new use needs a declaration there
// too.
#define CMD_SIX(NAME)                                                                      \
  int cmd_##NAME(CMDCTX* ctx, float a, float b, float c, float d, float e, float f) {      \
    return CMD_CALL(ctx, NAME, a, b, c, d, e, f);                                          \
  }
CMD_SIX(AddEllipseArcPath)
CMD_SIX(AddEllipseChordPath)
CMD_SIX(AddEllipsePiePath)
CMD_SIX(AddRoundRectanglePath)
CMD_SIX(DrawEllipseArc)
CMD_SIX(DrawEllipseChord)
CMD_SIX(DrawEllipsePie)
CMD_SIX(DrawRoundRectangle)
#undef CMD_SIX

int cmd_DrawCircleArc(CMDCTX* ctx, float a, float b, float c, float d, float e) {
  return CMD_CALL(ctx, DrawCircleArc, a, b, c, d, e);
}
int cmd_DrawCirclePie(CMDCTX* ctx, float a, float b, float c, float d, float e) {
  return CMD_CALL(ctx, DrawCirclePie, a, b, c, d, e);
}
// The points stay 16-bit integers here, whereas the line path calls hand the library floats.
int cmd_DrawLine(CMDCTX* ctx, int32_t count, const int16_t* points) { return CMD_CALL(ctx, DrawLine, count, points); }
int cmd_DrawRectangle(CMDCTX* ctx, float x1, float y1, float x2, float y2) {
  return CMD_CALL(ctx, DrawRectangle, x1, y1, x2, y2, uint16_t{1});
}
int cmd_DrawBezier(CMDCTX* ctx, int32_t count, float x, float y, const float* points) {
  return CMD_CALL(ctx, DrawBezier, count, x, y, points);
}

// Returns the pending state to empty. It runs before a new image starts, after a failure and after
// the final draw, so it has to work on a partly built image and when repeated; clearing the
// pointers keeps a second run from freeing the same blocks.
void cmd_DropPendingImage(CMDCTX* ctx) {
  if (ctx == nullptr || ctx->rlb == nullptr) return;
  RLBCONTEXT* rlb = ctx->rlb;
  CmdFree(ctx, rlb->pending);
  CmdFree(ctx, rlb->pendingData);
  CmdFree(ctx, rlb->pendingPalette);
  rlb->pending = nullptr;
  rlb->pendingData = nullptr;
  rlb->pendingPalette = nullptr;
  rlb->pendingKind = 0;
  rlb->pendingExpected = 0;
  rlb->pendingReceived = 0;
}

int cmd_DrawImageMask(CMDCTX* ctx, const CMDMASKIMAGE* m) {
  if (CmdTable(ctx) == nullptr || m == nullptr) return -1;
  // A new image replaces an unfinished one, whose collected bytes are discarded without being
  // drawn.
  cmd_DropPendingImage(ctx);
  RLBCONTEXT* rlb = ctx->rlb;
  auto* p = static_cast<RLBIMAGEPARAMS*>(CmdAlloc(ctx, sizeof(RLBIMAGEPARAMS)));
  if (p == nullptr) return -1;
  CmdCopyPlacement(m, p);
  p->polarity = m->polarity != 0 ? 1 : 0;
  p->maskSize = static_cast<int32_t>(m->dataSize);
  if (m->dataSize != 0) {
    // The library takes the size as an int32_t, so larger counts are refused. p is not yet owned
    // by rlb at this point and must be freed directly.
    if (m->dataSize > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
      CmdFree(ctx, p);
      return -1;
    }
    // From here rlb owns p, which lets cmd_DropPendingImage release it if the data block cannot be
    // allocated.
    rlb->pending = p;
    rlb->pendingData = static_cast<uint8_t*>(CmdAlloc(ctx, m->dataSize));
    if (rlb->pendingData == nullptr) {
      cmd_DropPendingImage(ctx);
      return -1;
    }
    // The kind is set last, once the blocks exist, because cmd_DrawImageBlock accepts data only
    // when it is non-zero. Returning 0 here means the image is waiting for its bytes, not that it
    // was drawn.
    rlb->pendingKind = 1;
    rlb->pendingExpected = m->dataSize;
    rlb->pendingReceived = 0;
    return 0;
  }
  // With no data to wait for, the mask is drawn at once with size 0 and a null pointer, and p
  // never becomes pending.
  const int r = CMD_CALL(ctx, DrawImageMask, p->x, p->y, p->a, p->b, p->c, p->d, p->tx, p->ty, p->width, p->height,
                         p->polarity, int32_t{0}, static_cast<const uint8_t*>(nullptr));
  CmdFree(ctx, p);
  return r;
}

int cmd_DrawImage(CMDCTX* ctx, const CMDIMAGE* m) {
  if (CmdTable(ctx) == nullptr || m == nullptr) return -1;
  cmd_DropPendingImage(ctx);
  RLBCONTEXT* rlb = ctx->rlb;
  // Summed in 64 bits so that two large sizes cannot wrap round and pass the limit below.
  const uint64_t total = uint64_t{m->imageSize} + m->maskSize;
  const uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  if (total > kMax || m->imageSize > kMax || m->maskSize > kMax || m->paletteByteSize > kMax) return -1;
  auto* p = static_cast<RLBIMAGEPARAMS*>(CmdAlloc(ctx, sizeof(RLBIMAGEPARAMS)));
  if (p == nullptr) return -1;
  CmdCopyPlacement(m, p);
  // The record's flags mark absence and the library's mark presence, so 1 becomes 0 and any other
  // value becomes 1. The source flag below is turned round in the same way.
  p->mask = m->maskFlag != 1 ? 1 : 0;
  p->polarity = m->polarity != 0 ? 1 : 0;
  p->maskSize = static_cast<int32_t>(m->maskSize);
  p->image = m->sourceFlag != 1 ? 1 : 0;
  p->colorSpace = m->colorSpace;
  p->colorDepth = m->colorDepth;
  p->paletteEntries = m->paletteEntries;
  p->paletteByteSize = static_cast<int32_t>(m->paletteByteSize);
  p->order = m->order;
  p->imageDataDepth = m->imageDataDepth;
  p->compressionMethod = m->compressionMethod;
  p->imageSize = static_cast<int32_t>(m->imageSize);
  if (total != 0) {
    rlb->pending = p;
    // One block holds the mask followed by the image. With maskSize 100 and imageSize 300 it is
    // 400 bytes and the image starts at offset 100.
    rlb->pendingData = static_cast<uint8_t*>(CmdAlloc(ctx, static_cast<size_t>(total)));
    if (rlb->pendingData == nullptr) {
      cmd_DropPendingImage(ctx);
      return -1;
    }
    // The palette is copied because drawing happens in a later call, so the caller's palette only
    // has to last until this one returns.
    if (m->paletteByteSize != 0) {
      rlb->pendingPalette = static_cast<uint8_t*>(CmdAlloc(ctx, m->paletteByteSize));
      if (rlb->pendingPalette == nullptr || m->palette == nullptr) {
        cmd_DropPendingImage(ctx);
        return -1;
      }
      std::memcpy(rlb->pendingPalette, m->palette, m->paletteByteSize);
    }
    rlb->pendingKind = 2;
    rlb->pendingExpected = static_cast<uint32_t>(total);
    rlb->pendingReceived = 0;
    return 0;
  }
  const int r = cmd_DrawStoredImage(ctx, p, m->palette, nullptr, nullptr);
  CmdFree(ctx, p);
  return r;
}

// Appends one piece of the pending image and draws when the total is reached. For 400 expected
// bytes, pieces of 256 and 144 give 0 for the first and the library's result for the second.
int cmd_DrawImageBlock(CMDCTX* ctx, const void* bytes, uint32_t length) {
  if (CmdTable(ctx) == nullptr || ctx->rlb->pendingKind == 0 || ctx->rlb->pending == nullptr) return -1;
  RLBCONTEXT* rlb = ctx->rlb;
  // More bytes than announced, or a null pointer with a length, abandons the whole image; later
  // pieces then fail because nothing is pending.
  if (uint64_t{rlb->pendingReceived} + length > rlb->pendingExpected || (length != 0 && bytes == nullptr)) {
    cmd_DropPendingImage(ctx);
    return -1;
  }
  if (length != 0) std::memcpy(rlb->pendingData + rlb->pendingReceived, bytes, length);
  rlb->pendingReceived += length;
  if (rlb->pendingReceived < rlb->pendingExpected) return 0;
  const RLBIMAGEPARAMS* p = rlb->pending;
  int r;
  if (rlb->pendingKind == 1) {
    r = CMD_CALL(ctx, DrawImageMask, p->x, p->y, p->a, p->b, p->c, p->d, p->tx, p->ty, p->width, p->height,
                 p->polarity, static_cast<int32_t>(rlb->pendingExpected), static_cast<const uint8_t*>(rlb->pendingData));
  } else if (rlb->pendingKind == 2) {
    // The mask occupies the front of the block, so the image begins maskSize bytes in.
    r = cmd_DrawStoredImage(ctx, p, rlb->pendingPalette, rlb->pendingData, rlb->pendingData + p->maskSize);
  } else {
    r = -1;
  }
  // p points into the pending state, so the drop must follow the draw. It happens whether or not
  // the draw succeeded.
  cmd_DropPendingImage(ctx);
  return r;
}

int cmd_DrawStoredImageMask(CMDCTX* ctx, float x, float y, float a, float b, float c, float d, float tx, float ty,
                            uint16_t width, uint16_t height, int32_t polarity, int32_t size, const uint8_t* data) {
  return CMD_CALL(ctx, DrawImageMask, x, y, a, b, c, d, tx, ty, width, height, polarity, size, data);
}

// Draws from complete data, either collected by cmd_DrawImageBlock or supplied by the caller.
// Nothing is copied or freed here; ownership stays with the caller.
int cmd_DrawStoredImage(CMDCTX* ctx, const RLBIMAGEPARAMS* p, const uint8_t* palette, const uint8_t* mask,
                        const uint8_t* image) {
  if (p == nullptr) return -1;
  return CMD_CALL(ctx, DrawImage, p->x, p->y, p->a, p->b, p->c, p->d, p->tx, p->ty, p->width, p->height, p->mask,
                  p->polarity, p->maskSize, p->image, p->colorSpace, p->colorDepth, p->paletteEntries,
                  p->paletteByteSize, palette, p->order, p->imageDataDepth, p->compressionMethod, p->imageSize, mask,
                  image, static_cast<const char*>(nullptr));
}

int cmd_DrawDataFont(CMDCTX* ctx, float x, float y, int32_t tag, const void* glyph) {
  return CMD_CALL(ctx, DrawDataFont, x, y, tag, glyph);
}

// Text reaches the library as glyph data only.
int cmd_SetFont(CMDCTX*, const void*) { return -1; }
int cmd_DrawText(CMDCTX*, const void*) { return -1; }

int cmd_DefineFont(CMDCTX* ctx, uint16_t, uint16_t, const void*) {
  if (ctx == nullptr) return -1;
  void* record = CmdAlloc(ctx, 8);
  if (record == nullptr) return -1;
  CmdFree(ctx, record);
  return 0;
}

int cmd_StartJob(CMDCTX* ctx, int patternMode, int smoothingMode, int smoothingParameter) {
  const int r = CMD_CALL(ctx, StartJob, static_cast<uint16_t>(patternMode));
  // Any non-zero result stops here and is returned unchanged, leaving the smoothing mode unset.
  if (r != 0) return r;
  return cmd_SetRasterSmoothingMode(ctx, smoothingMode, smoothingParameter);
}

int cmd_SetRasterSmoothingMode(CMDCTX* ctx, int mode, int parameter) {
  return CMD_CALL(ctx, SetRasterSmoothingMode, static_cast<uint16_t>(mode), static_cast<uint8_t>(parameter));
}

int cmd_EndJob(CMDCTX* ctx) {
  // If the buffered bytes cannot be written, the library is not asked to end the job.
  if (CmdFlushBeforeJobWrite(ctx) != 0) return -1;
  return CMD_CALL(ctx, EndJob);
}

int cmd_StartPage(CMDCTX* ctx, QR_PageOutput* pageRecord, const QR_OutputChannel* channel, IMG_PageRecord* pageInfo) {
  if (CmdFlushBeforeJobWrite(ctx) != 0) return -1;
  if (CMD_CALL(ctx, StartPage, pageInfo, channel, static_cast<const QR_PageOutput*>(pageRecord)) == -1) return -1;
  // The page gets the colour parameters kept in ctx->rlb. Reading ctx->rlb needs no test, because
  // CMD_CALL above would have given -1 without it.
  return cmd_SetColorParameter(ctx, ctx->rlb->color) == -1 ? -1 : 0;
}

int cmd_EndPage(CMDCTX* ctx, const QR_PageOutput*) {
  if (CmdFlushBeforeJobWrite(ctx) != 0) return -1;
  if (CmdTable(ctx) == nullptr) return -1;
  return rlb_EndPage(CmdTable(ctx), CmdHandle(ctx));
}

int cmd_ShowPage(CMDCTX* ctx) {
  if (CmdFlushBeforeJobWrite(ctx) != 0) return -1;
  return CMD_CALL(ctx, ShowPage);
}

int cmd_SendJobHeaderTrailer(CMDCTX* ctx, const QR_ByteBlock* block, int, int header) {
  int r;
  if (header != 0) {
    if (CmdFlushBeforeJobWrite(ctx) != 0) return -1;
    r = CMD_CALL(ctx, SendJobHeader, block);
  } else {
    r = CMD_CALL(ctx, SendJobTrailer, block);
  }
  // Only -1 counts as failure; any other library result is reported as 0.
  return r == -1 ? -1 : 0;
}
