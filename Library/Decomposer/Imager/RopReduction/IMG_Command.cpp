// Command records: the common head, the reference rules, the buffer
// hand-over of a replay, and the thirty-one kinds.
#include "Library/Decomposer/Imager/RopReduction/IMG_Command.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "Library/Decomposer/Imager/IMG_CommandFilter.h"
#include "rast/sys/IMG_Sys.h"

namespace {

// Goes into the trace lines of failed allocations, next to a __LINE__ value handed down by the
// code that asked for the block.
constexpr const char* kFile = "IMG_Command";

// A null block, job or service table makes this a no-op, so clean-up code can pass every buffer
// slot it has, including ones that were never filled or were emptied by a moving send.
void Free(IMG_JobContext* job, void* block) {
  if (block != nullptr && job != nullptr && job->services != nullptr)
    IMG_Sys_Free(job->services, block);
}

// A pool block of bytes, or null with the buffer trace line.
void* AllocBuffer(IMG_JobContext* job, std::size_t bytes, int line) {
  // job->services is read without a check here, so callers must come with a job that has its
  // services. Commands built by NewCommand do, since it refuses a job without them.
  void* block = IMG_Sys_Alloc(job->services, bytes);
  if (block == nullptr)
    IMG_ReportError(job, "Cannot allocate buffer %d bytes file = %s line = %d\n",
                    static_cast<int>(bytes), kFile, line);
  return block;
}

// Allocates a record of type T from the job's pool and fills its head. The size argument is the
// figure recorded for the command, not sizeof(T); for kinds with buffers it usually grows with the
// payload. The caller's own line number comes in as a parameter, so the trace names the create
// function that failed and not this template.
template <typename T>
T* NewCommand(IMG_JobContext* job, const char* name, int line, int32_t size, uint16_t code,
              uint8_t kind) {
  if (job == nullptr || job->services == nullptr) return nullptr;
  void* block = IMG_Sys_Alloc(job->services, sizeof(T));
  if (block == nullptr) {
    IMG_ReportError(job, "Cannot allocate object %s file = %s line = %d\n", name, kFile, line);
    return nullptr;
  }
  // Value initialisation sets the buffer pointers and counts to zero before the create function
  // fills them. The head must be the first member of T, because later code casts freely between
  // IMG_Command* and T*.
  T* c = new (block) T{};
  // This leaves send null, so IMG_Command_IsValid rejects the record until Install has run. The
  // status can be ignored because job and c were both checked above.
  IMG_Command_Init(&c->head, job, size, code, kind);
  return c;
}

// Zero bytes are equal whatever the pointers are. With bytes to compare, a null pointer matches
// only another null pointer, which also keeps memcmp away from null. SameData differs: it looks at
// presence before it looks at the length.
bool SameBytes(const void* a, const void* b, std::size_t n) {
  if (n == 0) return true;
  if (a == nullptr || b == nullptr) return a == b;
  return std::memcmp(a, b, n) == 0;
}

// Exact float comparison without a tolerance: 0.0 and -0.0 are equal, and a NaN coordinate makes a
// point differ even from itself.
bool SamePoint(IMG_Point a, IMG_Point b) { return a.x == b.x && a.y == b.y; }

// Colours compare on one byte when both are one-byte colours, else on three.
bool SameColour(int32_t formatA, const uint8_t* a, int32_t formatB, const uint8_t* b) {
  return std::memcmp(a, b, formatA == 1 && formatB == 1 ? 1 : 3) == 0;
}

// Runs the base test and, when it holds, the kind's own comparison.
template <typename T, typename F>
int KindEquals(const IMG_Command* self, const IMG_Command* other, bool* out, F same) {
  // The base test must come first. It matches the codes, and only then may the other record be
  // read as a T by the casts below. An error leaves through -1 without running the kind's
  // comparison.
  if (IMG_Command_BaseEquals(self, other, out) != 0) return -1;
  // A command compared with itself is equal without looking at its contents, so a NaN inside it
  // does not make it differ from itself.
  if (*out && self != other)
    *out = same(*reinterpret_cast<const T*>(self), *reinterpret_cast<const T*>(other));
  return 0;
}

// Frees the listed buffers, then the record.
template <typename... B>
int DestroyWith(IMG_Command* c, B*... buffers) {
  // The check comes before any release, so an invalid record keeps its buffers and is not freed.
  // Buffers already moved to a receiver are null by now and are skipped by Free. The record must
  // go last, because c->job is needed to free the buffers.
  if (!IMG_Command_IsValid(c)) return -1;
  (Free(c->job, const_cast<void*>(static_cast<const void*>(buffers))), ...);
  return IMG_Command_BaseDestroy(c);
}

// The shared checks of every send.
bool CanSend(const IMG_Command* c, const IMG_CommandFilter* out) {
  // A send slot that is called directly gets the same validity check as one reached through
  // IMG_Command_Send, which does not itself look at the receiver.
  return IMG_Command_IsValid(c) && out != nullptr;
}

// An unchecked cast that relies on the head being the first member of T and on the caller's
// knowing the kind. It is used inside functions that Install has bound to one record type.
template <typename T>
T* Self(IMG_Command* c) {
  return reinterpret_cast<T*>(c);
}

// Typed front for IMG_Command_TakeBuffer. The pointers pass through void* locals because a P**
// cannot be passed as a void**; both are written back afterwards, also on failure, when held is
// unchanged and out becomes null.
template <typename P>
int Take(IMG_Command* c, P** held, P** out, std::size_t bytes, int move) {
  void* h = *held;
  void* o = nullptr;
  const int ret = IMG_Command_TakeBuffer(c, &h, &o, bytes, move);
  *held = static_cast<P*>(h);
  *out = static_cast<P*>(o);
  return ret;
}
// Undoes one successful Take. It must get the same move value, and the reference count must not
// have changed in between, because those two decide whether the block goes back into the record or
// is freed as a copy.
template <typename P>
void Return(IMG_Command* c, P** held, P* handed, int move) {
  void* h = *held;
  IMG_Command_ReturnBuffer(c, &h, handed, move);
  *held = static_cast<P*>(h);
}

// ---- drawing and image kinds ---------------------------------------------

int DrawLineEquals(const IMG_Command* s, const IMG_Command* o, bool* out) {
  // count here is the number of points in the record, not the reference count in the head. It is
  // compared before the bytes so that both arrays are known to hold 8 * count bytes.
  return KindEquals<IMG_CmdDrawLine>(s, o, out, [](const auto& a, const auto& b) {
    return a.count == b.count && SameBytes(a.points, b.points, 8u * a.count);
  });
}
// The points are handed over, not lent: nothing here frees p after the call, whatever the receiver
// returns. With move set and a single holder that is the recorded array itself, so the record is
// left without points and a second send returns -1. Otherwise the receiver gets its own copy and
// the command can be replayed again.
int DrawLineSend(IMG_Command* c, IMG_CommandFilter* f, int move) {
  if (!CanSend(c, f)) return -1;
  auto* s = Self<IMG_CmdDrawLine>(c);
  // The missing operation is detected before Take, so a receiver that cannot draw lines does not
  // cost the command its buffer.
  if (s->points == nullptr || f->ops.DrawLine == nullptr) return -1;
  IMG_Point* p = nullptr;
  if (Take(c, &s->points, &p, 8u * s->count, move) != 0) return -1;
  return f->ops.DrawLine(f, s->count, p);
}
int DrawLineDestroy(IMG_Command* c) { return DestroyWith(c, Self<IMG_CmdDrawLine>(c)->points); }

int ScanlineEquals(const IMG_Command* s, const IMG_Command* o, bool* out) {
  return KindEquals<IMG_CmdDrawScanline>(s, o, out, [](const auto& a, const auto& b) {
    // Each scanline has an 8-byte start point and a 2-byte length, so three of them compare 24
    // bytes and then 6 bytes.
    return a.count == b.count && SameBytes(a.starts, b.starts, 8u * a.count) &&
           SameBytes(a.lengths, b.lengths, 2u * a.count);
  });
}
int ScanlineSend(IMG_Command* c, IMG_CommandFilter* f, int move) {
  if (!CanSend(c, f)) return -1;
  auto* s = Self<IMG_CmdDrawScanline>(c);
  // Both arrays are needed. Checking them together with the operation before the first Take means
  // these refusals have nothing to undo.
  if (s->starts == nullptr || s->lengths == nullptr || f->ops.DrawScanline == nullptr) return -1;
  IMG_Point* starts = nullptr;
  uint16_t* lengths = nullptr;
  if (Take(c, &s->starts, &starts, 8u * s->count, move) != 0) return -1;
  // If the second buffer cannot be copied, the first has already left the record or been
  // duplicated. Return puts the original back or frees the copy, so the command is as it was
  // before the failed send.
  if (Take(c, &s->lengths, &lengths, 2u * s->count, move) != 0) {
    Return(c, &s->starts, starts, move);
    return -1;
  }
  return f->ops.DrawScanline(f, s->count, starts, lengths);
}
int ScanlineDestroy(IMG_Command* c) {
  auto* s = Self<IMG_CmdDrawScanline>(c);
  return DestroyWith(c, s->starts, s->lengths);
}

int RectangleEquals(const IMG_Command* s, const IMG_Command* o, bool* out) {
  return KindEquals<IMG_CmdDrawRectangle>(s, o, out, [](const auto& a, const auto& b) {
    return SamePoint(a.corner1, b.corner1) && SamePoint(a.corner2, b.corner2) &&
           a.flag == b.flag;
  });
}
int RectangleSend(IMG_Command* c, IMG_CommandFilter* f, int) {
  // There is no buffer to hand over, so the move argument is ignored and the command can be sent
  // any number of times.
  if (!CanSend(c, f) || f->ops.DrawRectangle == nullptr) return -1;
  auto* s = Self<IMG_CmdDrawRectangle>(c);
  // The receiver sees only the low byte of the flag, so 0x101 arrives as 1. Equality above
  // compares the full value, and those two would count as different commands.
  return f->ops.DrawRectangle(f, s->corner1, s->corner2, s->flag & 0xFF);
}

// Byte lengths of the five arrays of a rectangle set, kept in one place so that comparing, sending
// and creating agree on them.
struct RectangleSetSizes {
  std::size_t rows, columns, heights, x, widths;
};
// Rows, columns and heights have one entry per block, x and widths one per rectangle. Three
// rectangles in two blocks give 4, 4, 8, 12 and 12 bytes, 40 in all, which matches the 8 *
// (rectangles + blocks) that the create function adds to the command size.
RectangleSetSizes SetSizes(uint16_t rectangles, uint16_t blocks) {
  return {2u * blocks, 2u * blocks, 4u * blocks, 4u * rectangles, 4u * rectangles};
}

int RectangleSetEquals(const IMG_Command* s, const IMG_Command* o, bool* out) {
  return KindEquals<IMG_CmdDrawRectangleSet>(s, o, out, [](const auto& a, const auto& b) {
    // Both counts must match before any array is read, since the lengths below are computed from
    // a's counts alone and are then used on b's arrays too.
    if (a.rectangles != b.rectangles || a.blocks != b.blocks || !(a.value == b.value))
      return false;
    const RectangleSetSizes n = SetSizes(a.rectangles, a.blocks);
    return SameBytes(a.rows, b.rows, n.rows) && SameBytes(a.columns, b.columns, n.columns) &&
           SameBytes(a.heights, b.heights, n.heights) && SameBytes(a.x, b.x, n.x) &&
           SameBytes(a.widths, b.widths, n.widths);
  });
}
// Hands over five buffers as one step: either all of them reach the receiver, or the ones already
// taken go back and the command is unchanged. A new array must be added to the take sequence, to
// every later undo branch and to the destroy function.
int RectangleSetSend(IMG_Command* c, IMG_CommandFilter* f, int move) {
  if (!CanSend(c, f)) return -1;
  auto* s = Self<IMG_CmdDrawRectangleSet>(c);
  // Only x and widths are required. Null rows, columns or heights pass through Take as null with
  // success, so the receiver can be called with those three missing.
  if (s->x == nullptr || s->widths == nullptr || f->ops.DrawRectangleSet == nullptr) return -1;
  const RectangleSetSizes n = SetSizes(s->rectangles, s->blocks);
  uint16_t* rows = nullptr;
  uint16_t* columns = nullptr;
  float* heights = nullptr;
  float* x = nullptr;
  float* widths = nullptr;
  if (Take(c, &s->rows, &rows, n.rows, move) != 0) return -1;
  // From here on each failing step gives back everything taken before it, the latest first.
  // Without this a moving send would lose the blocks already removed from the record, and a
  // copying send would leak its duplicates.
  if (Take(c, &s->columns, &columns, n.columns, move) != 0) {
    Return(c, &s->rows, rows, move);
    return -1;
  }
  if (Take(c, &s->heights, &heights, n.heights, move) != 0) {
    Return(c, &s->columns, columns, move);
    Return(c, &s->rows, rows, move);
    return -1;
  }
  if (Take(c, &s->x, &x, n.x, move) != 0) {
    Return(c, &s->heights, heights, move);
    Return(c, &s->columns, columns, move);
    Return(c, &s->rows, rows, move);
    return -1;
  }
  if (Take(c, &s->widths, &widths, n.widths, move) != 0) {
    Return(c, &s->x, x, move);
    Return(c, &s->heights, heights, move);
    Return(c, &s->columns, columns, move);
    Return(c, &s->rows, rows, move);
    return -1;
  }
  return f->ops.DrawRectangleSet(f, s->rectangles, s->blocks, s->value, rows, columns, heights,
                                 x, widths, 1);
}
int RectangleSetDestroy(IMG_Command* c) {
  auto* s = Self<IMG_CmdDrawRectangleSet>(c);
  // All five arrays belong to the record at this point, whether they were adopted or copied at
  // creation, so they are released the same way.
  return DestroyWith(c, s->rows, s->columns, s->heights, s->x, s->widths);
}

// The numbers are compared exactly. A drawn circle and a path circle differ in the base test
// already, because the create function gives them different kinds.
int CircleEquals(const IMG_Command* s, const IMG_Command* o, bool* out) {
  return KindEquals<IMG_CmdCircle>(s, o, out, [](const auto& a, const auto& b) {
    return SamePoint(a.centre, b.centre) && a.r == b.r && a.start == b.start &&
           a.end == b.end && a.arcType == b.arcType && a.draw == b.draw;
  });
}
int CircleSend(IMG_Command* c, IMG_CommandFilter* f, int) {
  if (!CanSend(c, f)) return -1;
  auto* s = Self<IMG_CmdCircle>(c);
  // One record type serves both uses: the draw flag picks between painting at once and adding to
  // the current path. The two operations take the same arguments, so one pointer can stand for
  // either, and only the chosen one has to be present.
  auto op = s->draw ? f->ops.DrawCircle : f->ops.AddCirclePath;
  if (op == nullptr) return -1;
  return op(f, s->centre, s->r, s->start, s->end, s->arcType);
}

int EllipseEquals(const IMG_Command* s, const IMG_Command* o, bool* out) {
  return KindEquals<IMG_CmdEllipse>(s, o, out, [](const auto& a, const auto& b) {
    return SamePoint(a.centre, b.centre) && a.rx == b.rx && a.ry == b.ry &&
           a.start == b.start && a.end == b.end && a.arcType == b.arcType && a.draw == b.draw;
  });
}
int EllipseSend(IMG_Command* c, IMG_CommandFilter* f, int) {
  if (!CanSend(c, f)) return -1;
  auto* s = Self<IMG_CmdEllipse>(c);
  // Same choice as for circles, with separate radii for the two axes.
  auto op = s->draw ? f->ops.DrawEllipse : f->ops.AddEllipsePath;
  if (op == nullptr) return -1;
  return op(f, s->centre, s->rx, s->ry, s->start, s->end, s->arcType);
}

int RoundRectangleEquals(const IMG_Command* s, const IMG_Command* o, bool* out) {
  // The draw flag is not listed, but it still counts: it decides between the drawing and the path
  // kind at creation, and the base test has compared the kinds.
  return KindEquals<IMG_CmdRoundRectangle>(s, o, out, [](const auto& a, const auto& b) {
    return SamePoint(a.corner1, b.corner1) && SamePoint(a.corner2, b.corner2) && a.rx == b.rx &&
           a.ry == b.ry;
  });
}
int RoundRectangleSend(IMG_Command* c, IMG_CommandFilter* f, int) {
  if (!CanSend(c, f)) return -1;
  auto* s = Self<IMG_CmdRoundRectangle>(c);
  auto op = s->draw ? f->ops.DrawRoundRectangle : f->ops.AddRoundRectanglePath;
  if (op == nullptr) return -1;
  return op(f, s->corner1, s->corner2, s->rx, s->ry);
}

int BezierEquals(const IMG_Command* s, const IMG_Command* o, bool* out) {
  return KindEquals<IMG_CmdBezier>(s, o, out, [](const auto& a, const auto& b) {
    // Each curve takes 24 bytes, three points of 8 bytes, so two curves compare 48 bytes. The
    // start point is compared for path curves as well, although the path operation is not given
    // it.
    return SamePoint(a.start, b.start) && a.count == b.count &&
           SameBytes(a.curves, b.curves, 24u * a.count);
  });
}
int BezierSend(IMG_Command* c, IMG_CommandFilter* f, int move) {
  if (!CanSend(c, f)) return -1;
  auto* s = Self<IMG_CmdBezier>(c);
  if (s->curves == nullptr) return -1;
  // Checks only the operation that will be used, and does so before the curves leave the record.
  if (s->draw ? f->ops.DrawBezier == nullptr : f->ops.AddBezierPath == nullptr) return -1;
  IMG_Point* curves = nullptr;
  if (Take(c, &s->curves, &curves, 24u * s->count, move) != 0) return -1;
  // The two operations differ in their arguments. Drawing gets the recorded start point, while the
  // path variant gets only the curves.
  return s->draw ? f->ops.DrawBezier(f, s->start, curves, s->count)
                 : f->ops.AddBezierPath(f, curves, s->count);
}
int BezierDestroy(IMG_Command* c) { return DestroyWith(c, Self<IMG_CmdBezier>(c)->curves); }

// Every parameter except the ones a receiver may rewrite for its own
// handling (smoothing and collapse).
bool SameImageParams(const IMG_ImageRecord& a, const IMG_ImageRecord& b) {
  return a.x == b.x && a.y == b.y && a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d &&
         a.tx == b.tx && a.ty == b.ty && a.width == b.width && a.height == b.height &&
         a.mask == b.mask && a.maskPolarity == b.maskPolarity && a.maskSize == b.maskSize &&
         a.image == b.image && a.colourSpace == b.colourSpace &&
         a.colourDepth == b.colourDepth && a.paletteEntries == b.paletteEntries &&
         a.paletteByteSize == b.paletteByteSize && a.order == b.order &&
         a.bitsPerPixel == b.bitsPerPixel && a.compressionMethod == b.compressionMethod &&
         a.imageSize == b.imageSize && a.rowBytes == b.rowBytes && a.ratioX == b.ratioX &&
         a.ratioY == b.ratioY;
}
// Present data against absent data is a difference, in either order.
bool SameData(const uint8_t* a, const uint8_t* b, int32_t bytes) {
  if ((a == nullptr) != (b == nullptr)) return false;
  return a == nullptr || bytes <= 0 || std::memcmp(a, b, static_cast<std::size_t>(bytes)) == 0;
}

int ImageEquals(const IMG_Command* s, const IMG_Command* o, bool* out) {
  return KindEquals<IMG_CmdDrawImage>(s, o, out, [](const auto& a, const auto& b) {
    // The parameter test must stay first. It makes the three byte sizes equal, so the lengths read
    // from a also hold for b's buffers, and the && chain stops before memcmp when they differ.
    return SameImageParams(a.params, b.params) &&
           SameData(a.mask, b.mask, a.params.maskSize) &&
           SameData(a.palette, b.palette, a.params.paletteByteSize) &&
           SameData(a.image, b.image, a.params.imageSize);
  });
}
int ImageSend(IMG_Command* c, IMG_CommandFilter* f, int) {
  // The move argument is unused. Mask, palette and image are lent for the length of the call and
  // stay with the command until its destroy function frees them, so an image can be replayed
  // repeatedly without copying its data.
  if (!CanSend(c, f) || f->ops.DrawImage == nullptr) return -1;
  auto* s = Self<IMG_CmdDrawImage>(c);
  // The receiver may rewrite its record; the command's stays as recorded.
  IMG_ImageRecord params = s->params;
  return f->ops.DrawImage(f, &params, s->mask, s->palette, s->image, nullptr);
}
int ImageDestroy(IMG_Command* c) {
  auto* s = Self<IMG_CmdDrawImage>(c);
  // Sends do not detach these buffers, so this is where they are released. Absent ones are null
  // and are skipped.
  return DestroyWith(c, s->mask, s->palette, s->image);
}

int ImageMaskEquals(const IMG_Command* s, const IMG_Command* o, bool* out) {
  return KindEquals<IMG_CmdDrawImageMask>(s, o, out, [](const auto& x, const auto& y) {
    const IMG_ImageMaskRecord& a = x.params;
    const IMG_ImageMaskRecord& b = y.params;
    return a.x == b.x && a.y == b.y && a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d &&
           a.tx == b.tx && a.ty == b.ty && a.width == b.width && a.height == b.height &&
           a.invertedPolarity == b.invertedPolarity && a.dataSize == b.dataSize;
  });
}
int ImageMaskSend(IMG_Command* c, IMG_CommandFilter* f, int) {
  if (!CanSend(c, f) || f->ops.DrawImageMask == nullptr) return -1;
  auto* s = Self<IMG_CmdDrawImageMask>(c);
  // A local copy, as for images: changes the receiver makes to the parameters do not reach the
  // record or a later comparison. The data itself is lent, not copied.
  IMG_ImageMaskRecord params = s->params;
  return f->ops.DrawImageMask(f, &params, s->data);
}
int ImageMaskDestroy(IMG_Command* c) {
  return DestroyWith(c, Self<IMG_CmdDrawImageMask>(c)->data);
}

// ---- path and clip kinds --------------------------------------------------

template <int (*IMG_CommandFilterOps::*op)(IMG_CommandFilter*)>
int NullarySend(IMG_Command* c, IMG_CommandFilter* f, int) {
  // The operation is a template parameter, so one function body serves the kinds without
  // arguments, and each instance still fits the common send signature. f->ops.*op reads the table
  // entry; calling it needs the parentheses on the next line.
  if (!CanSend(c, f) || f->ops.*op == nullptr) return -1;
  return (f->ops.*op)(f);
}

// Shared by the move and the add-rectangle kinds. Their size and kind are the same, so it is the
// code in the base test that keeps one from equalling the other.
int PointEquals(const IMG_Command* s, const IMG_Command* o, bool* out) {
  return KindEquals<IMG_CmdPoint>(s, o, out,
                                  [](const auto& a, const auto& b) { return SamePoint(a.point, b.point); });
}
int MovePointSend(IMG_Command* c, IMG_CommandFilter* f, int) {
  if (!CanSend(c, f) || f->ops.MovePoint == nullptr) return -1;
  return f->ops.MovePoint(f, Self<IMG_CmdPoint>(c)->point);
}
int AddRectangleSend(IMG_Command* c, IMG_CommandFilter* f, int) {
  if (!CanSend(c, f) || f->ops.AddRectanglePath == nullptr) return -1;
  return f->ops.AddRectanglePath(f, Self<IMG_CmdPoint>(c)->point);
}

int LinePathEquals(const IMG_Command* s, const IMG_Command* o, bool* out) {
  return KindEquals<IMG_CmdAddLinePath>(s, o, out, [](const auto& a, const auto& b) {
    return a.count == b.count && SameBytes(a.points, b.points, 8u * a.count);
  });
}
int LinePathSend(IMG_Command* c, IMG_CommandFilter* f, int move) {
  if (!CanSend(c, f) || f->ops.AddLinePath == nullptr) return -1;
  auto* s = Self<IMG_CmdAddLinePath>(c);
  if (s->points == nullptr) return -1;
  // Unlike DrawLine, the array is passed while the record still owns it, so no copy is made even
  // when other holders exist. A receiver that fails leaves the points in place for another
  // attempt.
  const int ret = f->ops.AddLinePath(f, s->points, s->count);
  // The points were only lent; a moving replay from the only holder lets
  // them go once the receiver has taken what it needs.
  if (ret == 0 && move && c->count == 1) {
    // The pointer must be cleared together with the free, otherwise the destroy function would
    // release the block twice. A later send of this command then stops at the null check and
    // returns -1.
    Free(c->job, s->points);
    s->points = nullptr;
  }
  return ret;
}
int LinePathDestroy(IMG_Command* c) { return DestroyWith(c, Self<IMG_CmdAddLinePath>(c)->points); }

int ClipPathSend(IMG_Command* c, IMG_CommandFilter* f, int) {
  if (!CanSend(c, f) || f->ops.ClipPath == nullptr) return -1;
  return f->ops.ClipPath(f, Self<IMG_CmdClipPath>(c)->mode);
}

int RectangleClipEquals(const IMG_Command* s, const IMG_Command* o, bool* out) {
  // The mode takes part here, so the same rectangle set with another mode is a different command.
  return KindEquals<IMG_CmdSetRectangleClip>(s, o, out, [](const auto& a, const auto& b) {
    return SamePoint(a.corner1, b.corner1) && SamePoint(a.corner2, b.corner2) &&
           a.mode == b.mode;
  });
}
int RectangleClipSend(IMG_Command* c, IMG_CommandFilter* f, int) {
  if (!CanSend(c, f) || f->ops.SetRectangleClip == nullptr) return -1;
  auto* s = Self<IMG_CmdSetRectangleClip>(c);
  return f->ops.SetRectangleClip(f, s->mode, s->corner1, s->corner2);
}

// ---- attribute and paint kinds ---------------------------------------------

int ValueEquals(const IMG_Command* s, const IMG_Command* o, bool* out) {
  // The integer attribute kinds share this comparison. The code checked by the base test
  // separates, for example, a cap style of 1 from a join style of 1.
  return KindEquals<IMG_CmdValue>(s, o, out,
                                  [](const auto& a, const auto& b) { return a.value == b.value; });
}
// Binds one integer setter of the filter table at compile time. MakeValue picks the instance that
// belongs to each attribute.
template <int (*IMG_CommandFilterOps::*op)(IMG_CommandFilter*, int32_t)>
int ValueSend(IMG_Command* c, IMG_CommandFilter* f, int) {
  if (!CanSend(c, f) || f->ops.*op == nullptr) return -1;
  return (f->ops.*op)(f, Self<IMG_CmdValue>(c)->value);
}
int FloatEquals(const IMG_Command* s, const IMG_Command* o, bool* out) {
  // Exact comparison: 1.0 and 1.0000001 are different settings, and a NaN value matches no other
  // command, so it is treated as a change.
  return KindEquals<IMG_CmdFloat>(s, o, out,
                                  [](const auto& a, const auto& b) { return a.value == b.value; });
}
template <int (*IMG_CommandFilterOps::*op)(IMG_CommandFilter*, float)>
int FloatSend(IMG_Command* c, IMG_CommandFilter* f, int) {
  if (!CanSend(c, f) || f->ops.*op == nullptr) return -1;
  return (f->ops.*op)(f, Self<IMG_CmdFloat>(c)->value);
}

// Styles 0 and 1 are the solid ones; every other value, negative ones included, is taken to need a
// dash pattern. Create, compare and send all ask this function, so they agree on whether
// parameter, count and dashes mean anything.
bool DashedStyle(int32_t style) { return style != 0 && style != 1; }

int LineStyleEquals(const IMG_Command* s, const IMG_Command* o, bool* out) {
  return KindEquals<IMG_CmdLineStyle>(s, o, out, [](const auto& a, const auto& b) {
    if (a.style != b.style) return false;
    // Solid styles have no pattern to compare, so equal style numbers are enough. For dashed
    // styles the parameter, the count and then 4 bytes per dash must match as well.
    if (!DashedStyle(a.style)) return true;
    return a.parameter == b.parameter && a.count == b.count &&
           SameBytes(a.dashes, b.dashes, 4u * a.count);
  });
}
int LineStyleSend(IMG_Command* c, IMG_CommandFilter* f, int move) {
  if (!CanSend(c, f) || f->ops.SetLineType == nullptr) return -1;
  auto* s = Self<IMG_CmdLineStyle>(c);
  const auto style = static_cast<uint8_t>(s->style);
  // No buffer is involved here, so this path works on every replay. The parameter is the zero left
  // by initialisation, because the create function stores one only for dashed styles.
  if (!DashedStyle(s->style)) return f->ops.SetLineType(f, style, s->parameter, 0, nullptr);
  // A dashed style without a pattern is refused instead of being passed on as a solid one.
  if (s->count == 0 || s->dashes == nullptr) return -1;
  float* dashes = nullptr;
  // The dash array is handed over in the same way as line points: moved out for a single holder
  // with move set, copied otherwise. After a move the check above rejects another send.
  if (Take(c, &s->dashes, &dashes, 4u * s->count, move) != 0) return -1;
  return f->ops.SetLineType(f, style, s->parameter, s->count, dashes);
}
int LineStyleDestroy(IMG_Command* c) { return DestroyWith(c, Self<IMG_CmdLineStyle>(c)->dashes); }

int MatrixEquals(const IMG_Command* s, const IMG_Command* o, bool* out) {
  // Compares the six numbers one by one and exactly, so two matrices that differ only by rounding
  // count as different.
  return KindEquals<IMG_CmdMatrix>(s, o, out, [](const auto& x, const auto& y) {
    const IMG_Matrix& a = x.m;
    const IMG_Matrix& b = y.m;
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
  });
}
int MatrixSend(IMG_Command* c, IMG_CommandFilter* f, int) {
  if (!CanSend(c, f) || f->ops.SetMatrix == nullptr) return -1;
  const IMG_Matrix& m = Self<IMG_CmdMatrix>(c)->m;
  return f->ops.SetMatrix(f, m.a, m.b, m.c, m.d, m.e, m.f);
}

int SolidEquals(const IMG_Command* s, const IMG_Command* o, bool* out) {
  return KindEquals<IMG_CmdSolidColor>(s, o, out, [](const auto& a, const auto& b) {
    // The formats must be equal first, so SameColour looks at one byte for two format 1 colours
    // and at three bytes for any other format.
    return a.target == b.target && a.format == b.format &&
           SameColour(a.format, a.colour, b.format, b.colour);
  });
}
int SolidSend(IMG_Command* c, IMG_CommandFilter* f, int) {
  if (!CanSend(c, f) || f->ops.SetSolidColor == nullptr) return -1;
  auto* s = Self<IMG_CmdSolidColor>(c);
  return f->ops.SetSolidColor(f, s->target, s->format, s->colour);
}

int HatchEquals(const IMG_Command* s, const IMG_Command* o, bool* out) {
  // patternId is left out on purpose of the comparison: it is not part of how the pattern looks,
  // and HatchSend resets it on the record, so a command that has been sent still equals one that
  // has not.
  return KindEquals<IMG_CmdHatch>(s, o, out, [](const auto& x, const auto& y) {
    const IMG_HatchRecord& a = x.pattern;
    const IMG_HatchRecord& b = y.pattern;
    return x.target == y.target && SamePoint(a.start, b.start) &&
           SameColour(a.foregroundSpace, a.foreground, b.foregroundSpace, b.foreground) &&
           SameColour(a.backgroundSpace, a.background, b.backgroundSpace, b.background) &&
           a.transparent == b.transparent && a.polarity == b.polarity && a.hatch == b.hatch;
  });
}
int HatchSend(IMG_Command* c, IMG_CommandFilter* f, int) {
  if (!CanSend(c, f) || f->ops.SetHatchPattern == nullptr) return -1;
  auto* s = Self<IMG_CmdHatch>(c);
  s->pattern.patternId = 0;  // the page stamps its own
  return f->ops.SetHatchPattern(f, s->target, &s->pattern);
}

int MaskPatternEquals(const IMG_Command* s, const IMG_Command* o, bool* out) {
  return KindEquals<IMG_CmdMaskPattern>(s, o, out, [](const auto& x, const auto& y) {
    const IMG_MaskPatternRecord& a = x.pattern;
    const IMG_MaskPatternRecord& b = y.pattern;
    return x.target == y.target && SamePoint(a.start, b.start) && a.width == b.width &&
           a.height == b.height && a.size == b.size &&
           SameColour(a.foregroundSpace, a.foreground, b.foregroundSpace, b.foreground) &&
           SameColour(a.backgroundSpace, a.background, b.backgroundSpace, b.background) &&
           a.transparent == b.transparent && a.polarity == b.polarity &&
           SameData(x.bits, y.bits, a.size);
  });
}
int MaskPatternSend(IMG_Command* c, IMG_CommandFilter* f, int) {
  if (!CanSend(c, f) || f->ops.SetMaskPattern == nullptr) return -1;
  auto* s = Self<IMG_CmdMaskPattern>(c);
  // A mask pattern cannot be sent without its bits, although the create function accepts a null
  // pointer for them.
  if (s->bits == nullptr) return -1;
  // The reset is made on the record itself, which is harmless to equality because patternId is not
  // compared. The bits are lent to the receiver and stay with the command.
  s->pattern.patternId = 0;
  return f->ops.SetMaskPattern(f, s->target, &s->pattern, s->bits);
}
int MaskPatternDestroy(IMG_Command* c) { return DestroyWith(c, Self<IMG_CmdMaskPattern>(c)->bits); }

int RasterPatternEquals(const IMG_Command* s, const IMG_Command* o, bool* out) {
  return KindEquals<IMG_CmdRasterPattern>(s, o, out, [](const auto& x, const auto& y) {
    const IMG_RasterPatternRecord& a = x.pattern;
    const IMG_RasterPatternRecord& b = y.pattern;
    // The sizes are matched before SameData reads that many bytes from both sides.
    return x.target == y.target && SamePoint(a.start, b.start) && a.width == b.width &&
           a.height == b.height && a.size == b.size && a.colourSpace == b.colourSpace &&
           a.order == b.order && a.depth == b.depth && SameData(x.bits, y.bits, a.size);
  });
}
int RasterPatternSend(IMG_Command* c, IMG_CommandFilter* f, int) {
  if (!CanSend(c, f) || f->ops.SetRasterPattern == nullptr) return -1;
  auto* s = Self<IMG_CmdRasterPattern>(c);
  s->pattern.patternId = 0;
  // The bits are lent and may be null here; unlike the mask pattern, the raster pattern leaves
  // that case to the receiver.
  return f->ops.SetRasterPattern(f, s->target, &s->pattern, s->bits);
}
int RasterPatternDestroy(IMG_Command* c) {
  return DestroyWith(c, Self<IMG_CmdRasterPattern>(c)->bits);
}

// Last step of a create function: it binds the functions of the kind and turns the typed record
// into the common pointer. Only after this does IMG_Command_IsValid accept the command, since send
// was null until now.
template <typename T>
IMG_Command* Install(T* c, int (*equals)(const IMG_Command*, const IMG_Command*, bool*),
                     int (*send)(IMG_Command*, IMG_CommandFilter*, int),
                     int (*destroy)(IMG_Command*) = IMG_Command_BaseDestroy) {
  // Passing null through lets simple create functions wrap NewCommand directly, without a check of
  // their own.
  if (c == nullptr) return nullptr;
  // Null means that the base comparison set by IMG_Command_Init stays in place, which is enough
  // for kinds that carry nothing beyond their code.
  if (equals != nullptr) c->head.equals = equals;
  c->head.send = send;
  c->head.destroy = destroy;
  return &c->head;
}

// Either adopts source or copies it into *out; false when a copy failed.
bool AdoptOrCopy(IMG_Command* c, void** out, const void* source, std::size_t bytes,
                 uint8_t adopt) {
  // Adopting only stores the pointer and cannot fail. From then on the record owns the block and
  // will free it through the job's pool, so an adopted buffer must have come from that pool.
  if (adopt) {
    *out = const_cast<void*>(source);
    return true;
  }
  // An absent or empty source is a success that leaves *out null, so a non-null source with zero
  // bytes is not kept as a pointer.
  return IMG_Command_CopyBuffer(c, out, source, bytes) == 0;
}

// Undoes a create: copies made so far are freed, adopted buffers stay the
// caller's.
template <typename... B>
void Abandon(IMG_Command* c, uint8_t adopt, B*... buffers) {
  if (!adopt) (Free(c->job, const_cast<void*>(static_cast<const void*>(buffers))), ...);
  // The record is freed directly and not through its destroy function, because Install has not run
  // and the validity check would refuse it. Slots that were not reached yet are null and are
  // skipped above.
  IMG_Sys_Free(c->job->services, c);
}

}  // namespace

// ---- common operations ------------------------------------------------------

int IMG_Command_Init(IMG_Command* c, IMG_JobContext* job, int32_t size, uint16_t code,
                     uint8_t kind) {
  if (c == nullptr || job == nullptr) return -1;
  c->size = size;
  c->job = job;
  c->code = code;
  c->kind = kind;
  // The creator starts out holding one reference and has to give it back with IMG_Command_Release.
  c->count = 1;
  c->equals = IMG_Command_BaseEquals;
  c->destroy = IMG_Command_BaseDestroy;
  // A missing send marks the record as unfinished; the validity check fails until the kind has
  // installed one.
  c->send = nullptr;
  return 0;
}

// The gate for the common operations. Zero in code, kind or size means the head was not filled, so
// every create function must record a size other than zero.
bool IMG_Command_IsValid(const IMG_Command* c) {
  if (c == nullptr || c->job == nullptr || c->code == 0 || c->kind == 0 || c->size == 0) return false;
  if (c->equals == nullptr || c->send == nullptr || c->destroy == nullptr) return false;
  const uint8_t k = c->kind;
  // Paint and attribute are tested as bits, so a kind byte with one of them set passes even when
  // other bits are set too. The remaining four kinds must match exactly.
  const bool kindOk = (k & (IMG_CMD_PAINT | IMG_CMD_ATTRIBUTE)) != 0 || k == IMG_CMD_CLIP ||
                      k == IMG_CMD_DRAWING || k == IMG_CMD_IMAGE || k == IMG_CMD_PATH;
  // A count of zero is valid on purpose: IMG_Command_Release drops the last reference first and
  // then calls destroy, which runs this same check.
  return kindOk && c->count >= 0;
}

// Two different records are equal at this level when kind, code and size agree. Size often settles
// the question early: lines of two and three points have sizes 48 and 56, so their points are not
// looked at. On an error out is left unwritten.
int IMG_Command_BaseEquals(const IMG_Command* a, const IMG_Command* b, bool* out) {
  if (out == nullptr || !IMG_Command_IsValid(a) || !IMG_Command_IsValid(b)) return -1;
  *out = a == b || (a->kind == b->kind && a->code == b->code && a->size == b->size);
  return 0;
}

int IMG_Command_BaseDestroy(IMG_Command* c) {
  if (!IMG_Command_IsValid(c)) return -1;
  // Read before the record is freed. Destroying a command that still has references frees it all
  // the same, and -1 tells the caller that the count was not zero.
  const int ret = c->count == 0 ? 0 : -1;
  IMG_Sys_Free(c->job->services, c);
  return ret;
}

// Gives up one reference. When the last one goes, the command and the buffers it still owns are
// freed, so c must not be used afterwards. If other holders remain, nothing but the count changes.
int IMG_Command_Release(IMG_Command* c) {
  if (!IMG_Command_IsValid(c)) return -1;
  if (--c->count == 0) return c->destroy(c) == 0 ? 0 : -1;
  return 0;
}

// Replaces the command in a slot and keeps both reference counts right. A null c empties the slot.
// All checks come before the first change, so a refusal leaves the slot and both counts untouched.
int IMG_Command_Assign(IMG_Command** slot, IMG_Command* c) {
  if (slot == nullptr) return -1;
  if (*slot != nullptr && !IMG_Command_IsValid(*slot)) return -1;
  if (c != nullptr && !IMG_Command_IsValid(c)) return -1;
  // A slot that already holds the command keeps its reference, even at 127.
  if (*slot == c) return 0;
  // Sharing stops at the limit instead of letting the counter overflow. The caller gets -1 and the
  // slot keeps its old command.
  if (c != nullptr && c->count >= IMG_COMMAND_MAX_COUNT) return -1;
  if (c != nullptr) ++c->count;
  // The new reference is counted and stored before the old one is released, so the slot does not
  // point at a freed command while the old one is being destroyed.
  IMG_Command* old = *slot;
  *slot = c;
  // The result is that of releasing the old command. Even if that fails, the slot already holds
  // the new one.
  return old != nullptr ? IMG_Command_Release(old) : 0;
}

// Fills a slot without looking at what it held, so it suits slots that are new or uninitialised.
// Using it on an occupied slot would lose that reference; IMG_Command_Assign is the one that
// releases the old command.
int IMG_Command_Retain(IMG_Command** slot, IMG_Command* c) {
  if (slot == nullptr) return -1;
  if (c != nullptr) {
    if (!IMG_Command_IsValid(c) || c->count >= IMG_COMMAND_MAX_COUNT) return -1;
    ++c->count;
  }
  *slot = c;
  return 0;
}

// Duplicates a buffer from the pool of the command's job. Nothing to copy is a success with a null
// result, so callers must tell "absent" from "failed" by the return value and not by the pointer.
int IMG_Command_CopyBuffer(IMG_Command* c, void** out, const void* source, std::size_t size) {
  if (c == nullptr || c->job == nullptr || out == nullptr) return -1;
  *out = nullptr;
  if (size == 0 || source == nullptr) return 0;
  // The line number passed on is this one, so the trace of a failed buffer copy points here and
  // not at the command kind that wanted it.
  void* block = AllocBuffer(c->job, size, __LINE__);
  if (block == nullptr) return -1;
  std::memcpy(block, source, size);
  *out = block;
  return 0;
}

// Gives a buffer to a receiver. Only the sole holder may move it; with two or more references the
// other holders still need the data, so move is ignored and a copy is made. Either way the block
// in *out no longer belongs to the command.
int IMG_Command_TakeBuffer(IMG_Command* c, void** held, void** out, std::size_t size, int move) {
  if (c == nullptr || held == nullptr || out == nullptr) return -1;
  // Clearing held is what keeps the destroy function from freeing a block that the receiver now
  // owns.
  if (move && c->count == 1) {
    *out = *held;
    *held = nullptr;
    return 0;
  }
  return IMG_Command_CopyBuffer(c, out, *held, size);
}

void IMG_Command_ReturnBuffer(IMG_Command* c, void** held, void* handed, int move) {
  if (c == nullptr || held == nullptr) return;
  // Repeats the test made by IMG_Command_TakeBuffer. If it was a move, the original goes back into
  // the record; if not, the handed block was a copy and is freed while held still points at the
  // original.
  if (move && c->count == 1)
    *held = handed;
  else
    Free(c->job, handed);
}

int IMG_Command_Equals(const IMG_Command* a, const IMG_Command* b, bool* out) {
  // Only a is checked here, because its equals pointer is about to be called. The base comparison
  // behind it checks b and out.
  if (!IMG_Command_IsValid(a)) return -1;
  return a->equals(a, b, out);
}

// With move set, a single-holder command may give its buffers away, so it should be the last
// replay of that command. Without move the buffers remain in the record.
int IMG_Command_Send(IMG_Command* c, IMG_CommandFilter* out, int move) {
  if (!IMG_Command_IsValid(c)) return -1;
  return c->send(c, out, move);
}

// Estimates the bytes an image command stands for: mask and image data multiplied by the factors
// of both axes, plus the palette and 132. With a = 0.5, d = 0.25, 1000 image bytes and no mask or
// palette, the factors are 2 and 4, so the result is 8000 + 132 = 8132.
int32_t IMG_Command_DrawImageSize(const IMG_ImageRecord& p) {
  // A zero or NaN scale would make the factor infinite or undefined; a
  // huge but finite factor keeps the size honest and saturates it, so the
  // reducer's memory rule replays such an image instead of losing it.
  constexpr double kMaxFactor = 65536.0;
  const auto factor = [](float v) {
    const double f = 1.0 / double(v);
    // Written as a negated test so that NaN, for which every comparison is false, lands here too.
    // A scale of 2 gives 0.5 and is raised to 1, so enlarging does not shrink the estimate.
    if (!(f >= 1.0)) return 1.0;  // below 1, negative or NaN
    // A scale of 0 gives infinity, which ends up here as 65536.
    return f > kMaxFactor ? kMaxFactor : f;
  };
  // At most 65536 * 65536, so the sums below stay finite in double arithmetic.
  const double xy = factor(p.a) * factor(p.d);
  const double total = std::trunc(double(uint32_t(p.maskSize)) * xy) +
                       std::trunc(double(uint32_t(p.imageSize)) * xy) +
                       double(p.paletteByteSize) + 132.0;
  constexpr double kMax = double(std::numeric_limits<int32_t>::max());
  // Clamped before the cast, because converting a double outside the range of int32_t is
  // undefined.
  if (!(total < kMax)) return std::numeric_limits<int32_t>::max();
  // A strongly negative palette size could pull the sum below 1. The floor keeps the size from
  // becoming zero, which IMG_Command_IsValid would reject.
  return total < 1.0 ? 1 : static_cast<int32_t>(total);
}

// ---- create functions -------------------------------------------------------

IMG_Command* IMG_Command_DrawLine_Create(IMG_JobContext* job, uint16_t count, IMG_Point* points) {
  // The size is 32 plus 8 bytes per point. The points are adopted without a copy, so they must
  // come from the job's pool; if null is returned, they still belong to the caller.
  auto* c = NewCommand<IMG_CmdDrawLine>(job, "IMG_Command_DrawLine", __LINE__, 32 + 8 * count,
                                        IMG_CODE_DRAW_LINE, IMG_CMD_DRAWING);
  if (c == nullptr) return nullptr;
  c->count = count;
  c->points = points;
  return Install(c, DrawLineEquals, DrawLineSend, DrawLineDestroy);
}

IMG_Command* IMG_Command_DrawScanline_Create(IMG_JobContext* job, uint16_t count,
                                             IMG_Point* starts, uint16_t* lengths) {
  // Each scanline adds 10 bytes, 8 for its start and 2 for its length. Both arrays are adopted on
  // success and stay with the caller on failure.
  auto* c = NewCommand<IMG_CmdDrawScanline>(job, "IMG_Command_DrawScanline", __LINE__,
                                            36 + 10 * count, IMG_CODE_DRAW_SCANLINE,
                                            IMG_CMD_DRAWING);
  if (c == nullptr) return nullptr;
  c->count = count;
  c->starts = starts;
  c->lengths = lengths;
  return Install(c, ScanlineEquals, ScanlineSend, ScanlineDestroy);
}

IMG_Command* IMG_Command_DrawRectangle_Create(IMG_JobContext* job, IMG_Point corner1,
                                              IMG_Point corner2, int32_t flag) {
  auto* c = NewCommand<IMG_CmdDrawRectangle>(job, "IMG_Command_DrawRectangle", __LINE__, 44,
                                             IMG_CODE_DRAW_RECTANGLE, IMG_CMD_DRAWING);
  if (c == nullptr) return nullptr;
  c->corner1 = corner1;
  c->corner2 = corner2;
  c->flag = flag;
  // No destroy function is given, so the default one applies: it frees the record, which has no
  // buffers.
  return Install(c, RectangleEquals, RectangleSend);
}

IMG_Command* IMG_Command_DrawRectangleSet_Create(IMG_JobContext* job, uint16_t rectangles,
                                                 uint16_t blocks, float value,
                                                 const uint16_t* rows, const uint16_t* columns,
                                                 const float* heights, const float* x,
                                                 const float* widths, uint8_t adopt) {
  auto* c = NewCommand<IMG_CmdDrawRectangleSet>(
      job, "IMG_Command_DrawRectangleSet", __LINE__, 72 + 8 * (rectangles + blocks),
      IMG_CODE_DRAW_RECTANGLE_SET, IMG_CMD_DRAWING);
  if (c == nullptr) return nullptr;
  c->rectangles = rectangles;
  c->blocks = blocks;
  c->value = value;
  const RectangleSetSizes n = SetSizes(rectangles, blocks);
  // The slots start out null so that Abandon can be given all five, whichever copy was the one
  // that failed.
  void* b[5] = {};
  // The || chain stops at the first failed copy. With adopt set none of these steps can fail, so
  // the five arrays change owner together.
  if (!AdoptOrCopy(&c->head, &b[0], rows, n.rows, adopt) ||
      !AdoptOrCopy(&c->head, &b[1], columns, n.columns, adopt) ||
      !AdoptOrCopy(&c->head, &b[2], heights, n.heights, adopt) ||
      !AdoptOrCopy(&c->head, &b[3], x, n.x, adopt) ||
      !AdoptOrCopy(&c->head, &b[4], widths, n.widths, adopt)) {
    Abandon(&c->head, adopt, b[0], b[1], b[2], b[3], b[4]);
    return nullptr;
  }
  c->rows = static_cast<uint16_t*>(b[0]);
  c->columns = static_cast<uint16_t*>(b[1]);
  c->heights = static_cast<float*>(b[2]);
  c->x = static_cast<float*>(b[3]);
  c->widths = static_cast<float*>(b[4]);
  return Install(c, RectangleSetEquals, RectangleSetSend, RectangleSetDestroy);
}

IMG_Command* IMG_Command_Circle_Create(IMG_JobContext* job, IMG_Point centre, float r,
                                       float start, float end, int32_t arcType, uint8_t draw) {
  // The draw flag also sets the kind, which makes painting and path building unequal in the base
  // test. The assignment below writes the whole record, so it passes c->head in again; without
  // that the head filled by NewCommand would be lost.
  auto* c = NewCommand<IMG_CmdCircle>(job, "IMG_Command_Circle", __LINE__, 52, IMG_CODE_CIRCLE,
                                      draw ? IMG_CMD_DRAWING : IMG_CMD_PATH);
  if (c == nullptr) return nullptr;
  *c = IMG_CmdCircle{c->head, centre, r, start, end, arcType, draw};
  return Install(c, CircleEquals, CircleSend);
}

IMG_Command* IMG_Command_Ellipse_Create(IMG_JobContext* job, IMG_Point centre, float rx, float ry,
                                        float start, float end, int32_t arcType, uint8_t draw) {
  auto* c = NewCommand<IMG_CmdEllipse>(job, "IMG_Command_Ellipse", __LINE__, 56,
                                       IMG_CODE_ELLIPSE, draw ? IMG_CMD_DRAWING : IMG_CMD_PATH);
  if (c == nullptr) return nullptr;
  *c = IMG_CmdEllipse{c->head, centre, rx, ry, start, end, arcType, draw};
  return Install(c, EllipseEquals, EllipseSend);
}

IMG_Command* IMG_Command_RoundRectangle_Create(IMG_JobContext* job, IMG_Point corner1,
                                               IMG_Point corner2, float rx, float ry,
                                               uint8_t draw) {
  auto* c = NewCommand<IMG_CmdRoundRectangle>(job, "IMG_Command_RoundRectangle", __LINE__, 52,
                                              IMG_CODE_ROUND_RECTANGLE,
                                              draw ? IMG_CMD_DRAWING : IMG_CMD_PATH);
  if (c == nullptr) return nullptr;
  *c = IMG_CmdRoundRectangle{c->head, corner1, corner2, rx, ry, draw};
  return Install(c, RoundRectangleEquals, RoundRectangleSend);
}

IMG_Command* IMG_Command_Bezier_Create(IMG_JobContext* job, const IMG_Point* start,
                                       IMG_Point* curves, uint16_t count, uint8_t draw) {
  // Rejected before anything is allocated. As on any null return, the curves remain the caller's;
  // after success they belong to the command.
  if (curves == nullptr || count == 0 || draw > 1) return nullptr;
  auto* c = NewCommand<IMG_CmdBezier>(job, "IMG_Command_Bezier", __LINE__, 40 + 24 * count,
                                      IMG_CODE_BEZIER, draw ? IMG_CMD_DRAWING : IMG_CMD_PATH);
  if (c == nullptr) return nullptr;
  // The start point is optional; without one the origin is recorded, and that value takes part in
  // equality and in drawing.
  c->start = start != nullptr ? *start : IMG_Point{0, 0};
  c->count = count;
  c->draw = draw;
  c->curves = curves;
  return Install(c, BezierEquals, BezierSend, BezierDestroy);
}

IMG_Command* IMG_Command_DrawImage_Create(IMG_JobContext* job, const IMG_ImageRecord* params,
                                          const uint8_t* mask, const uint8_t* palette,
                                          const uint8_t* image, uint8_t adopt) {
  if (params == nullptr) return nullptr;
  // A negative byte count cannot describe a buffer.
  if ((mask != nullptr && params->maskSize < 0) ||
      (palette != nullptr && params->paletteByteSize < 0) ||
      (image != nullptr && params->imageSize < 0))
    return nullptr;
  auto* c = NewCommand<IMG_CmdDrawImage>(job, "IMG_Command_DrawImage", __LINE__,
                                         IMG_Command_DrawImageSize(*params), IMG_CODE_DRAW_IMAGE,
                                         IMG_CMD_IMAGE);
  if (c == nullptr) return nullptr;
  c->params = *params;
  void* b[3] = {};
  // A negative size can reach this point only with a null buffer. It is raised to 0 because a
  // direct cast to size_t would turn it into a huge length.
  if (!AdoptOrCopy(&c->head, &b[0], mask, std::size_t(std::max(params->maskSize, 0)), adopt) ||
      !AdoptOrCopy(&c->head, &b[1], palette, std::size_t(std::max(params->paletteByteSize, 0)),
                   adopt) ||
      !AdoptOrCopy(&c->head, &b[2], image, std::size_t(std::max(params->imageSize, 0)), adopt)) {
    // Frees the copies made so far together with the record, so a failed create leaves nothing
    // behind in the pool.
    Abandon(&c->head, adopt, b[0], b[1], b[2]);
    return nullptr;
  }
  c->mask = static_cast<uint8_t*>(b[0]);
  c->palette = static_cast<uint8_t*>(b[1]);
  c->image = static_cast<uint8_t*>(b[2]);
  return Install(c, ImageEquals, ImageSend, ImageDestroy);
}

IMG_Command* IMG_Command_DrawImageMask_Create(IMG_JobContext* job,
                                              const IMG_ImageMaskRecord* params,
                                              const uint8_t* data, uint8_t adopt) {
  if (params == nullptr || (data != nullptr && params->dataSize < 0)) return nullptr;
  auto* c = NewCommand<IMG_CmdDrawImageMask>(job, "IMG_Command_DrawImageMask", __LINE__,
                                             88 + std::max(params->dataSize, 0),
                                             IMG_CODE_DRAW_IMAGE_MASK, IMG_CMD_DRAWING);
  if (c == nullptr) return nullptr;
  c->params = *params;
  void* b = nullptr;
  // Missing data is accepted and leaves b null. The size recorded above uses the same lower bound
  // of 0, so a negative dataSize without data still gives 88.
  if (!AdoptOrCopy(&c->head, &b, data, std::size_t(std::max(params->dataSize, 0)), adopt)) {
    Abandon(&c->head, adopt, b);
    return nullptr;
  }
  c->data = static_cast<uint8_t*>(b);
  return Install(c, ImageMaskEquals, ImageMaskSend, ImageMaskDestroy);
}

IMG_Command* IMG_Command_InitPath_Create(IMG_JobContext* job) {
  // The integer record is reused for a kind without arguments. Its value stays 0, no comparison is
  // installed, and any two such commands are equal through kind, code and size.
  return Install(NewCommand<IMG_CmdValue>(job, "IMG_Command_InitPath", __LINE__, 24,
                                          IMG_CODE_INIT_PATH, IMG_CMD_PATH),
                 nullptr, NullarySend<&IMG_CommandFilterOps::InitPath>);
}

IMG_Command* IMG_Command_MovePoint_Create(IMG_JobContext* job, IMG_Point point) {
  auto* c = NewCommand<IMG_CmdPoint>(job, "IMG_Command_MovePoint", __LINE__, 32,
                                     IMG_CODE_MOVE_POINT, IMG_CMD_PATH);
  // Guarded because the allocation may have failed; Install then turns the null record into a null
  // result.
  if (c != nullptr) c->point = point;
  return Install(c, PointEquals, MovePointSend);
}

IMG_Command* IMG_Command_AddRectanglePath_Create(IMG_JobContext* job, IMG_Point point) {
  auto* c = NewCommand<IMG_CmdPoint>(job, "IMG_Command_AddRectanglePath", __LINE__, 32,
                                     IMG_CODE_ADD_RECTANGLE_PATH, IMG_CMD_PATH);
  if (c != nullptr) c->point = point;
  return Install(c, PointEquals, AddRectangleSend);
}

IMG_Command* IMG_Command_AddLinePath_Create(IMG_JobContext* job, uint16_t count,
                                            IMG_Point* points) {
  // Same adoption rule as for drawn lines, but the path kind and its own code keep the two apart
  // even with identical points.
  auto* c = NewCommand<IMG_CmdAddLinePath>(job, "IMG_Command_AddLinePath", __LINE__,
                                           32 + 8 * count, IMG_CODE_ADD_LINE_PATH, IMG_CMD_PATH);
  if (c == nullptr) return nullptr;
  c->count = count;
  c->points = points;
  return Install(c, LinePathEquals, LinePathSend, LinePathDestroy);
}

IMG_Command* IMG_Command_ClosePath_Create(IMG_JobContext* job) {
  return Install(NewCommand<IMG_CmdValue>(job, "IMG_Command_ClosePath", __LINE__, 24,
                                          IMG_CODE_CLOSE_PATH, IMG_CMD_PATH),
                 nullptr, NullarySend<&IMG_CommandFilterOps::ClosePath>);
}

IMG_Command* IMG_Command_DrawPath_Create(IMG_JobContext* job) {
  // Counts as a drawing command and not as a path command, because it paints the path that the
  // path commands before it have built.
  return Install(NewCommand<IMG_CmdValue>(job, "IMG_Command_DrawPath", __LINE__, 24,
                                          IMG_CODE_DRAW_PATH, IMG_CMD_DRAWING),
                 nullptr, NullarySend<&IMG_CommandFilterOps::DrawPath>);
}

IMG_Command* IMG_Command_ClipPath_Create(IMG_JobContext* job, int32_t mode) {
  auto* c = NewCommand<IMG_CmdClipPath>(job, "IMG_Command_ClipPath", __LINE__, 28,
                                        IMG_CODE_CLIP_PATH, IMG_CMD_CLIP);
  if (c != nullptr) c->mode = mode;
  // The clip mode takes no part in equality.
  return Install(c, nullptr, ClipPathSend);
}

IMG_Command* IMG_Command_InitClip_Create(IMG_JobContext* job) {
  return Install(NewCommand<IMG_CmdValue>(job, "IMG_Command_InitClip", __LINE__, 24,
                                          IMG_CODE_INIT_CLIP, IMG_CMD_CLIP),
                 nullptr, NullarySend<&IMG_CommandFilterOps::InitClip>);
}

IMG_Command* IMG_Command_SetRectangleClip_Create(IMG_JobContext* job, int32_t mode,
                                                 IMG_Point corner1, IMG_Point corner2) {
  auto* c = NewCommand<IMG_CmdSetRectangleClip>(job, "IMG_Command_SetRectangleClip", __LINE__,
                                                44, IMG_CODE_SET_RECTANGLE_CLIP, IMG_CMD_CLIP);
  if (c == nullptr) return nullptr;
  c->mode = mode;
  c->corner1 = corner1;
  c->corner2 = corner2;
  return Install(c, RectangleClipEquals, RectangleClipSend);
}

namespace {
// Common create function of the integer attributes. The template argument fixes which setter the
// command will call, and the code must be the one that belongs to that setter, since equality
// tells attributes apart by code alone.
template <int (*IMG_CommandFilterOps::*op)(IMG_CommandFilter*, int32_t)>
IMG_Command* MakeValue(IMG_JobContext* job, const char* name, int line, uint16_t code,
                       int32_t value) {
  auto* c = NewCommand<IMG_CmdValue>(job, name, line, 28, code, IMG_CMD_ATTRIBUTE);
  if (c != nullptr) c->value = value;
  return Install(c, ValueEquals, ValueSend<op>);
}
// The float counterpart, with the same size and kind as the integer attributes.
template <int (*IMG_CommandFilterOps::*op)(IMG_CommandFilter*, float)>
IMG_Command* MakeFloat(IMG_JobContext* job, const char* name, int line, uint16_t code,
                       float value) {
  auto* c = NewCommand<IMG_CmdFloat>(job, name, line, 28, code, IMG_CMD_ATTRIBUTE);
  if (c != nullptr) c->value = value;
  return Install(c, FloatEquals, FloatSend<op>);
}
}  // namespace

IMG_Command* IMG_Command_SetFillRule_Create(IMG_JobContext* job, int32_t value) {
  // The command names and the setter names do not always match: the fill rule goes to SetFillMode,
  // and further down cap style, join style and stroke width go to SetLineCap, SetLineJoin and
  // SetLineWidth.
  return MakeValue<&IMG_CommandFilterOps::SetFillMode>(job, "IMG_Command_SetFillRule", __LINE__,
                                                       IMG_CODE_SET_FILL_RULE, value);
}
IMG_Command* IMG_Command_SetDrawMode_Create(IMG_JobContext* job, int32_t value) {
  return MakeValue<&IMG_CommandFilterOps::SetDrawMode>(job, "IMG_Command_SetDrawMode", __LINE__,
                                                       IMG_CODE_SET_DRAW_MODE, value);
}
IMG_Command* IMG_Command_SetCapStyle_Create(IMG_JobContext* job, int32_t value) {
  return MakeValue<&IMG_CommandFilterOps::SetLineCap>(job, "IMG_Command_SetCapStyle", __LINE__,
                                                      IMG_CODE_SET_CAP_STYLE, value);
}
IMG_Command* IMG_Command_SetJoinStyle_Create(IMG_JobContext* job, int32_t value) {
  return MakeValue<&IMG_CommandFilterOps::SetLineJoin>(job, "IMG_Command_SetJoinStyle",
                                                       __LINE__, IMG_CODE_SET_JOIN_STYLE, value);
}
IMG_Command* IMG_Command_SetMiterLimit_Create(IMG_JobContext* job, float limit) {
  return MakeFloat<&IMG_CommandFilterOps::SetMiterLimit>(job, "IMG_Command_SetMiterLimit",
                                                         __LINE__, IMG_CODE_SET_MITER_LIMIT,
                                                         limit);
}
IMG_Command* IMG_Command_SetStrokeWidth_Create(IMG_JobContext* job, float width) {
  return MakeFloat<&IMG_CommandFilterOps::SetLineWidth>(job, "IMG_Command_SetStrokeWidth",
                                                        __LINE__, IMG_CODE_SET_STROKE_WIDTH,
                                                        width);
}

IMG_Command* IMG_Command_SetLineStyle_Create(IMG_JobContext* job, int32_t style, float parameter,
                                             uint16_t count, float* dashes) {
  // The recorded size is 40 whatever the number of dashes, so the base test cannot tell patterns
  // of different length apart; LineStyleEquals compares the counts for that.
  auto* c = NewCommand<IMG_CmdLineStyle>(job, "IMG_Command_SetLineStyle", __LINE__, 40,
                                         IMG_CODE_SET_LINE_STYLE, IMG_CMD_ATTRIBUTE);
  if (c == nullptr) return nullptr;
  c->style = style;
  // On success the command has taken over the dash array for either kind of style: it is kept for
  // a dashed one and freed for a solid one. The caller must not use it afterwards. Only a null
  // return leaves it with the caller.
  if (DashedStyle(style)) {
    c->parameter = parameter;
    c->count = count;
    c->dashes = dashes;
  } else {
    // Solid styles carry no pattern; an adopted one has no other owner.
    Free(job, dashes);
  }
  return Install(c, LineStyleEquals, LineStyleSend, LineStyleDestroy);
}

IMG_Command* IMG_Command_SetMatrix_Create(IMG_JobContext* job, const IMG_Matrix& m) {
  auto* c = NewCommand<IMG_CmdMatrix>(job, "IMG_Command_SetMatrix", __LINE__, 48,
                                      IMG_CODE_SET_MATRIX, IMG_CMD_ATTRIBUTE);
  if (c != nullptr) c->m = m;
  return Install(c, MatrixEquals, MatrixSend);
}

IMG_Command* IMG_Command_SetSolidColor_Create(IMG_JobContext* job, int32_t target,
                                              int32_t format, const uint8_t* colour) {
  if (colour == nullptr) return nullptr;
  auto* c = NewCommand<IMG_CmdSolidColor>(job, "IMG_Command_SetSolidColor", __LINE__, 36,
                                          IMG_CODE_SET_SOLID_COLOR, IMG_CMD_PAINT);
  if (c == nullptr) return nullptr;
  c->target = target;
  c->format = format;
  // Reads one byte for format 1 and three for any other format, so the caller's array must be at
  // least that long. The bytes not written stay zero from initialisation.
  std::memcpy(c->colour, colour, format == 1 ? 1 : 3);
  return Install(c, SolidEquals, SolidSend);
}

IMG_Command* IMG_Command_SetHatchPattern_Create(IMG_JobContext* job, int32_t target,
                                                const IMG_HatchRecord* pattern) {
  if (pattern == nullptr) return nullptr;
  auto* c = NewCommand<IMG_CmdHatch>(job, "IMG_Command_SetHatchPattern", __LINE__, 68,
                                     IMG_CODE_SET_HATCH_PATTERN, IMG_CMD_PAINT);
  if (c == nullptr) return nullptr;
  c->target = target;
  // The record is copied by value, so later changes to the caller's pattern do not reach the
  // command.
  c->pattern = *pattern;
  return Install(c, HatchEquals, HatchSend);
}

IMG_Command* IMG_Command_SetMaskPattern_Create(IMG_JobContext* job, int32_t target,
                                               const IMG_MaskPatternRecord* pattern,
                                               const uint8_t* bits, uint8_t adopt) {
  // A negative size is refused even without bits, since it goes into both the recorded size and
  // the length of the copy.
  if (pattern == nullptr || pattern->size < 0) return nullptr;
  auto* c = NewCommand<IMG_CmdMaskPattern>(job, "IMG_Command_SetMaskPattern", __LINE__,
                                           80 + pattern->size, IMG_CODE_SET_MASK_PATTERN,
                                           IMG_CMD_PAINT);
  if (c == nullptr) return nullptr;
  c->target = target;
  c->pattern = *pattern;
  void* b = nullptr;
  // With adopt set the bits become the command's own and are freed by its destroy function;
  // otherwise the caller keeps its buffer and the command works on a copy.
  if (!AdoptOrCopy(&c->head, &b, bits, std::size_t(pattern->size), adopt)) {
    Abandon(&c->head, adopt, b);
    return nullptr;
  }
  c->bits = static_cast<uint8_t*>(b);
  return Install(c, MaskPatternEquals, MaskPatternSend, MaskPatternDestroy);
}

IMG_Command* IMG_Command_SetRasterPattern_Create(IMG_JobContext* job, int32_t target,
                                                 const IMG_RasterPatternRecord* pattern,
                                                 const uint8_t* bits) {
  if (pattern == nullptr || pattern->size < 0) return nullptr;
  auto* c = NewCommand<IMG_CmdRasterPattern>(job, "IMG_Command_SetRasterPattern", __LINE__,
                                             64 + pattern->size, IMG_CODE_SET_RASTER_PATTERN,
                                             IMG_CMD_PAINT);
  if (c == nullptr) return nullptr;
  c->target = target;
  c->pattern = *pattern;
  void* b = nullptr;
  // There is no adopt choice for raster patterns: the bits are copied, and the caller keeps its
  // buffer in every case. That is why Abandon is given 0.
  if (IMG_Command_CopyBuffer(&c->head, &b, bits, std::size_t(pattern->size)) != 0) {
    Abandon(&c->head, 0, b);
    return nullptr;
  }
  c->bits = static_cast<uint8_t*>(b);
  return Install(c, RasterPatternEquals, RasterPatternSend, RasterPatternDestroy);
}
