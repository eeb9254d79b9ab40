// Arbitrary bytes as one stored segment, replayed over a raster library
// whose every entry accepts its call.  Glyph records are read as the
// library reads them, by their own counts, so that one the replay lets
// through short of its counts is read past its end.  The replay reads the
// store through a heap buffer of exactly the read size it is given, which
// the input's length picks from the smallest the replay takes to its
// callers' own, so that a refill or a command's bytes written past the
// buffer are caught rather than landing in the rest of a stack frame.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "gfx/out/OUT_Output.h"
#include "gfx/rpl/RPL_Replay.h"

namespace {

template <typename F>
struct FuzzStub;
template <typename... A>
struct FuzzStub<int (*)(A...)> {
  static int Call(A...) { return 0; }
};

uint32_t FuzzLittle16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }

int FuzzDrawDataFont(QR_Handle*, float, float, int32_t, const void* record) {
  const auto* g = static_cast<const uint8_t*>(record);
  size_t need;
  if (g[0] == 1) need = 16 + 8 * size_t{FuzzLittle16(g + 12)} + (FuzzLittle16(g + 14) + 1) / 2;
  else if (g[0] == 2) need = 22 + size_t{FuzzLittle16(g + 16)} * ((FuzzLittle16(g + 18) + 7) / 8);
  else __builtin_trap();  // a kind the library does not know
  volatile uint8_t sum = 0;
  for (size_t i = 0; i < need; ++i) sum = static_cast<uint8_t>(sum + g[i]);
  return 0;
}
static_assert(std::is_same_v<decltype(&FuzzDrawDataFont), decltype(&::QR_DrawDataFont)>, "the library's entry");

#define FUZZ_BIND(NAME) t.entry[kRlb_##NAME] = reinterpret_cast<FARPROC>(&FuzzStub<decltype(&::QR_##NAME)>::Call)

RLBTABLE* FuzzTable() {
  static RLBTABLE t{};
  FUZZ_BIND(SetAxis);
  FUZZ_BIND(InitClip);
  FUZZ_BIND(SetRectangleClip);
  FUZZ_BIND(ClipPath);
  FUZZ_BIND(SetLineWidth);
  FUZZ_BIND(SetLineCap);
  FUZZ_BIND(SetLineJoin);
  FUZZ_BIND(SetMiterLimit);
  FUZZ_BIND(SetLineType);
  FUZZ_BIND(AdjustStroke);
  FUZZ_BIND(SetFillMode);
  FUZZ_BIND(SetDrawMode);
  FUZZ_BIND(SetRopMode);
  FUZZ_BIND(SetSolidColor);
  FUZZ_BIND(SetHatchPattern);
  FUZZ_BIND(SetMaskPattern);
  FUZZ_BIND(SetRasterPattern);
  FUZZ_BIND(SetGraphicsMode);
  FUZZ_BIND(InitPath);
  FUZZ_BIND(ClosePath);
  FUZZ_BIND(DrawPath);
  FUZZ_BIND(AddLinePath);
  FUZZ_BIND(AddRectanglePath);
  FUZZ_BIND(DrawLine);
  FUZZ_BIND(DrawRectangle);
  FUZZ_BIND(DrawImageMask);
  FUZZ_BIND(DrawImage);
  FUZZ_BIND(StartJob);
  FUZZ_BIND(EndJob);
  FUZZ_BIND(StartPage);
  FUZZ_BIND(EndPage);
  FUZZ_BIND(ShowPage);
  FUZZ_BIND(SetPatternResolution);
  FUZZ_BIND(SetColorParameter);
  FUZZ_BIND(MovePoint);
  FUZZ_BIND(AddEllipseArcPath);
  FUZZ_BIND(AddEllipseChordPath);
  FUZZ_BIND(AddEllipsePiePath);
  FUZZ_BIND(AddBezierPath);
  FUZZ_BIND(AddRoundRectanglePath);
  FUZZ_BIND(DrawCircleArc);
  FUZZ_BIND(DrawEllipseArc);
  FUZZ_BIND(DrawEllipseChord);
  FUZZ_BIND(DrawCirclePie);
  FUZZ_BIND(DrawEllipsePie);
  FUZZ_BIND(DrawBezier);
  FUZZ_BIND(DrawRoundRectangle);
  t.entry[kRlb_DrawDataFont] = reinterpret_cast<FARPROC>(&FuzzDrawDataFont);
  FUZZ_BIND(SetRasterSmoothingMode);
  return &t;
}
#undef FUZZ_BIND

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 20) return 0;
  const int fd = memfd_create("rplfuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size != 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  lseek(fd, 0, SEEK_SET);
  static CMDCTX ctx;
  static RLBCONTEXT rlb;
  static QR_OutputChannel channel;
  std::memset(&ctx, 0, sizeof ctx);
  std::memset(&rlb, 0, sizeof rlb);
  rlb.table = FuzzTable();
  rlb.library = reinterpret_cast<QR_Handle*>(&rlb);
  rlb.channel = &channel;
  ctx.rlb = &rlb;
  ctx.file = -1;
  ctx.mode = 1;
  ctx.store.file = fd;
  ctx.store.size = static_cast<uint32_t>(size);
  ctx.store.open = 1;
  ctx.segment.state = 1;
  ctx.segment.boundary = static_cast<uint32_t>(size);
  ctx.segment.pageEnd = static_cast<uint32_t>(size);
  static const uint16_t kReadSizes[] = {4, 5, 16, 63, 64, 513, kRplReadSize};
  const uint16_t readSize = kReadSizes[size % (sizeof kReadSizes / sizeof kReadSizes[0])];
  const std::unique_ptr<uint8_t[]> buffer(new uint8_t[readSize]);
  const int r = rpl_PlayStore(&ctx, readSize, buffer.get());
  if (r != 0 && r != -1 && r != -3 && r != -4) __builtin_trap();
  if (ctx.liveBlocks != 0) __builtin_trap();
  close(fd);
  return 0;
}
