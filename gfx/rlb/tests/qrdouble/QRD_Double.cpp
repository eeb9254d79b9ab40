// A raster library for the driver's tests: every export of the real one
// under the same name and signature, each call written to an in-process log
// with its arguments (reals as their bit patterns, blocks as their bytes),
// and any call made to fail on every or on one chosen occurrence.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gfx/rlb/tests/qrdouble/QRD_Control.h"
#include "rast/qr/QR_Api.h"

using QrdWriter = int (*)(uint32_t handle, const void* bytes, uint32_t length, uint32_t* written);

namespace {

// Draws nothing: each raster export turns its arguments into text and hands them to QrdCall, which
// counts the call, settles the result and adds one line to the log. Everything shares the single
// QrdState, so a test that reaches the same loaded module can plan failures before the driver runs
// and read the log afterwards. Job header, shown page and job end also send bytes to the test's
// writer, but only after their call has answered 0.
struct QrdFailure {
  int occurrence;  // 0: every call
  int result;
};

// The lock guards log, calls and failures. Calls counts per export name, and failures is a
// multimap so that one export can have several planned results. Only the address of handle
// matters: it is what QR_Initialize gives out, and its contents are not read here.
struct QrdState {
  std::mutex lock;
  std::vector<std::string> log;
  std::map<std::string, int> calls;
  std::multimap<std::string, QrdFailure> failures;
  QR_Handle handle{};
  uint32_t output = 0;
  QrdWriter writer = nullptr;
};

// Built on first use, so exports and control entries can be called in whatever order after loading
// without a set-up step.
QrdState& State() {
  static QrdState s;
  return s;
}

// The bit pattern makes comparisons exact, with no rounding in the text: 1.0f becomes r3f800000,
// and -0.0f (r80000000) differs from 0.0f (r00000000).
std::string QrdReal(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  char b[16];
  std::snprintf(b, sizeof b, "r%08x", bits);
  return b;
}

std::string QrdInt(long long v) { return std::to_string(v); }

// A null pointer gives "null" and a length of zero gives "[]", so the log keeps the two apart. The
// bytes 0x0a 0xff come out as "[0aff]". The pointer is tested first, so callers may pass a
// non-zero length with null.
std::string QrdBytes(const void* p, size_t n) {
  if (p == nullptr) return "null";
  static const char kHex[] = "0123456789abcdef";
  const uint8_t* b = static_cast<const uint8_t*>(p);
  std::string s = "[";
  for (size_t i = 0; i < n; ++i) {
    s += kHex[b[i] >> 4];
    s += kHex[b[i] & 15];
  }
  return s + "]";
}

// Here n counts floats, not bytes. The values are joined by commas without spaces, so a whole
// array stays one word of the log line.
std::string QrdReals(const float* p, size_t n) {
  if (p == nullptr) return "null";
  std::string s = "{";
  for (size_t i = 0; i < n; ++i) s += (i ? "," : "") + QrdReal(p[i]);
  return s + "}";
}

// For blocks whose first four bytes hold their own size. That number decides how many bytes get
// logged, so the driver must have filled it in before the call. A null block counts as 0 and is
// then logged as "null".
uint32_t QrdBlockSize(const void* p) {
  if (p == nullptr) return 0;
  uint32_t n;
  std::memcpy(&n, p, sizeof n);
  return n;
}

// Records the call and answers the injected result, or ok.
int QrdCall(const char* name, const QR_Handle* handle, std::initializer_list<std::string> args, int ok = 0) {
  QrdState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  std::string line = name;
  // Only whether there was a handle is logged. Its address would change from run to run and spoil
  // comparisons with expected lines.
  line += handle == nullptr ? " null" : " h";
  for (const std::string& a : args) line += " " + a;
  // Counts from 1 since the last QRD_Reset, and calls that are answered with a failure count too.
  const int n = ++s.calls[name];
  // A null handle answers -1 even when nothing was planned. QR_Initialize is exempt, since it has
  // no handle yet and passes null itself.
  int result = handle == nullptr && std::strcmp(name, "QR_Initialize") != 0 ? -1 : ok;
  auto range = s.failures.equal_range(name);
  // The loop does not stop at a match, and equal keys keep their order of insertion, so the latest
  // matching plan wins. With (0, 5) planned first and (2, 0) after it, the first call answers 5,
  // the second 0 and the third 5. A plan also overrides the -1 for a null handle.
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second.occurrence == 0 || it->second.occurrence == n) result = it->second.result;
  }
  // A full line reads like "QR_SetLineCap h 1 -> 0". The result comes last, so tests can check an
  // injected failure in the same line as the arguments.
  s.log.push_back(line + " -> " + std::to_string(result));
  return result;
}

// The job bytes the library itself writes, through the test's writer on
// the output handle of the initialisation.
void QrdWrite(const void* bytes, size_t n) {
  QrdState& s = State();
  // Without a writer the bytes are dropped and the export still answers as usual.
  if (s.writer == nullptr || n == 0) return;
  uint32_t done = 0;
  // The writer's result and its written count are ignored, so a failing writer does not change
  // what the export returns. QrdCall has released the lock by now, so the writer may itself call
  // the log entries without deadlock.
  s.writer(s.output, bytes, static_cast<uint32_t>(n), &done);
}

}  // namespace

// Null switches the writing off. The function has to stay callable until it is replaced, because
// QRD_Reset does not clear it.
extern "C" __attribute__((visibility("default"))) void QRD_SetWriter(QrdWriter writer) { State().writer = writer; }

// ---- control ---------------------------------------------------------------

extern "C" __attribute__((visibility("default"))) void QRD_Reset() {
  QrdState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.log.clear();
  s.calls.clear();
  s.failures.clear();
}

extern "C" __attribute__((visibility("default"))) void QRD_Fail(const char* name, int occurrence, int result) {
  QrdState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  // Adds to earlier plans for the same name instead of replacing them. Plans are not used up when
  // they match; they hold until QRD_Reset.
  s.failures.emplace(name, QrdFailure{occurrence, result});
}

extern "C" __attribute__((visibility("default"))) int QRD_LogCount() {
  QrdState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return static_cast<int>(s.log.size());
}

extern "C" __attribute__((visibility("default"))) int QRD_LogLine(int index, char* buffer, int size) {
  QrdState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  if (index < 0 || index >= static_cast<int>(s.log.size()) || buffer == nullptr || size <= 0) return -1;
  const std::string& l = s.log[static_cast<size_t>(index)];
  // Cuts the text to size - 1 characters and always terminates it.
  std::snprintf(buffer, static_cast<size_t>(size), "%s", l.c_str());
  // The full length is returned, not the copied one, so a caller can notice a cut line and ask
  // again with a larger buffer. A line of 10 characters read with size 8 copies 7 and returns 10.
  return static_cast<int>(l.size());
}

// ---- the exports -------------------------------------------------------------

QR_EXPORT int QR_GetMemSize(uint16_t resolutionX, uint16_t resolutionY, int32_t* outA, int32_t* outB) {
  if (outA) *outA = 0;
  if (outB) *outB = 0;
  // This export takes no handle, so the library's own is passed to keep the null-handle rule from
  // turning the answer into -1. The two outputs are already zeroed whatever the result.
  return QrdCall("QR_GetMemSize", &State().handle, {QrdInt(resolutionX), QrdInt(resolutionY)});
}

// Logs the blocks by the size each one carries, apart from the colour parameters, which are logged
// by their type's size.
QR_EXPORT QR_Handle* QR_Initialize(const QR_InitParams* params, const QR_OutputChannel* channel,
                                   const QR_EdgeSinkSpec* sink, const QR_ColorParams* colour,
                                   const QR_DebugFile* debug, const QR_ResourcePath* resources) {
  const int r = QrdCall("QR_Initialize", nullptr,
                        {QrdBytes(params, QrdBlockSize(params)), QrdBytes(channel, QrdBlockSize(channel)),
                         QrdBytes(sink, QrdBlockSize(sink)), QrdBytes(colour, colour ? sizeof *colour : 0),
                         QrdBytes(debug, QrdBlockSize(debug)), QrdBytes(resources, QrdBlockSize(resources))});
  // QrdWrite passes this handle to the writer later, so it is remembered only when the
  // initialisation succeeds. A null channel leaves the previous one in place.
  if (r == 0 && channel != nullptr) State().output = channel->handle;
  // Any result other than 0 reaches the caller as a null handle; the number itself shows only in
  // the log. Every success returns the same address.
  return r == 0 ? &State().handle : nullptr;
}

QR_EXPORT int QR_Finalize(QR_Handle* h) { return QrdCall("QR_Finalize", h, {}); }
QR_EXPORT int QR_ErrorFinalize(QR_Handle* h) { return QrdCall("QR_ErrorFinalize", h, {}); }
QR_EXPORT int QR_StartJob(QR_Handle* h, uint16_t patternMode) { return QrdCall("QR_StartJob", h, {QrdInt(patternMode)}); }
QR_EXPORT int QR_EndJob(QR_Handle* h) {
  const int r = QrdCall("QR_EndJob", h, {});
  // Five characters without a terminator. The call is logged before the bytes go out, and a
  // planned failure keeps the marker out of the job's output.
  if (r == 0) QrdWrite("[end]", 5);
  return r;
}
// The page record and the page output are logged by their type's size, while the channel states
// its own.
QR_EXPORT int QR_StartPage(QR_Handle* h, IMG_PageRecord* page, const QR_OutputChannel* channel,
                           const QR_PageOutput* output) {
  return QrdCall("QR_StartPage", h,
                 {QrdBytes(page, page ? sizeof *page : 0), QrdBytes(channel, QrdBlockSize(channel)),
                  QrdBytes(output, output ? sizeof *output : 0)});
}
QR_EXPORT int QR_EndPage(QR_Handle* h, int32_t value) { return QrdCall("QR_EndPage", h, {QrdInt(value)}); }
QR_EXPORT int QR_ShowPage(QR_Handle* h) {
  const int r = QrdCall("QR_ShowPage", h, {});
  if (r == 0) QrdWrite("[page]", 6);
  return r;
}
QR_EXPORT int QR_SetPatternResolution(QR_Handle* h, uint16_t resolution) {
  return QrdCall("QR_SetPatternResolution", h, {QrdInt(resolution)});
}
QR_EXPORT int QR_SetColorParameter(QR_Handle* h, const QR_ColorParams* colour) {
  // A fixed 128 bytes are read, so the caller's block must be at least that long.
  return QrdCall("QR_SetColorParameter", h, {QrdBytes(colour, colour ? 128 : 0)});
}
QR_EXPORT int QR_SetAxis(QR_Handle* h, float a, float b, float c, float d, float tx, float ty) {
  return QrdCall("QR_SetAxis", h, {QrdReal(a), QrdReal(b), QrdReal(c), QrdReal(d), QrdReal(tx), QrdReal(ty)});
}
QR_EXPORT int QR_SetRectangleClip(QR_Handle* h, uint16_t clipMode, const int32_t* p1, const int32_t* p2) {
  // Each pointer covers two 32-bit numbers, logged in memory order: on a little-endian machine 1
  // and 2 appear as [0100000002000000].
  return QrdCall("QR_SetRectangleClip", h, {QrdInt(clipMode), QrdBytes(p1, p1 ? 8 : 0), QrdBytes(p2, p2 ? 8 : 0)});
}
QR_EXPORT int QR_ClipPath(QR_Handle* h, uint16_t clipMode) { return QrdCall("QR_ClipPath", h, {QrdInt(clipMode)}); }
QR_EXPORT int QR_SetLineWidth(QR_Handle* h, float width) { return QrdCall("QR_SetLineWidth", h, {QrdReal(width)}); }
QR_EXPORT int QR_SetLineCap(QR_Handle* h, uint16_t cap) { return QrdCall("QR_SetLineCap", h, {QrdInt(cap)}); }
QR_EXPORT int QR_SetLineJoin(QR_Handle* h, uint16_t join) { return QrdCall("QR_SetLineJoin", h, {QrdInt(join)}); }
QR_EXPORT int QR_SetMiterLimit(QR_Handle* h, float limit) { return QrdCall("QR_SetMiterLimit", h, {QrdReal(limit)}); }
QR_EXPORT int QR_SetLineType(QR_Handle* h, uint16_t line, float offset, int32_t count, const float* dashes) {
  // A count of zero or less reads nothing from dashes: the log then has "{}" for a valid pointer
  // and "null" for a null one.
  return QrdCall("QR_SetLineType", h,
                 {QrdInt(line), QrdReal(offset), QrdInt(count), QrdReals(dashes, count > 0 ? size_t(count) : 0)});
}
QR_EXPORT int QR_AdjustStroke(QR_Handle* h, int32_t strokeMode) { return QrdCall("QR_AdjustStroke", h, {QrdInt(strokeMode)}); }
QR_EXPORT int QR_SetFillMode(QR_Handle* h, uint16_t fillMode) { return QrdCall("QR_SetFillMode", h, {QrdInt(fillMode)}); }
QR_EXPORT int QR_SetDrawMode(QR_Handle* h, uint16_t drawMethod) { return QrdCall("QR_SetDrawMode", h, {QrdInt(drawMethod)}); }
QR_EXPORT int QR_SetRopMode(QR_Handle* h, uint8_t kind, int32_t rop) {
  return QrdCall("QR_SetRopMode", h, {QrdInt(kind), QrdInt(rop)});
}
QR_EXPORT int QR_SetGraphicsMode(QR_Handle* h, uint16_t fill, uint16_t line) {
  // These two values carry labels, so an expected line has to read "fill=1 line=0" and not bare
  // numbers.
  return QrdCall("QR_SetGraphicsMode", h, {"fill=" + QrdInt(fill), "line=" + QrdInt(line)});
}
QR_EXPORT int QR_InitClip(QR_Handle* h) { return QrdCall("QR_InitClip", h, {}); }
QR_EXPORT int QR_SetSolidColor(QR_Handle* h, uint16_t drawMethod, uint16_t colorSpace, const uint8_t* data) {
  // Colour space 4 takes three bytes of data, and every other value takes one.
  return QrdCall("QR_SetSolidColor", h,
                 {QrdInt(drawMethod), QrdInt(colorSpace), QrdBytes(data, colorSpace == 4 ? 3 : data ? 1 : 0)});
}
QR_EXPORT int QR_SetHatchPattern(QR_Handle* h, const int32_t* start, uint16_t drawMethod, uint16_t fgSpace,
                                 uint16_t bgSpace, int32_t polarity, const uint8_t* fg, const uint8_t* bg,
                                 uint16_t transparency, uint16_t hatch) {
  // The two colours are sized separately, each by its own space, so a three-byte foreground can
  // stand beside a one-byte background.
  return QrdCall("QR_SetHatchPattern", h,
                 {QrdBytes(start, start ? 8 : 0), QrdInt(drawMethod), QrdInt(fgSpace), QrdInt(bgSpace),
                  QrdInt(polarity), QrdBytes(fg, fgSpace == 4 ? 3 : 1), QrdBytes(bg, bgSpace == 4 ? 3 : 1),
                  QrdInt(transparency), QrdInt(hatch)});
}
QR_EXPORT int QR_SetMaskPattern(QR_Handle* h, const int32_t* start, uint16_t drawMethod, uint16_t fgSpace,
                                uint16_t bgSpace, int32_t polarity, const uint8_t* fg, const uint8_t* bg,
                                uint16_t transparency, uint16_t width, uint16_t height, const uint8_t* pattern) {
  // Pattern rows are rounded up to whole bytes: a width of 10 and a height of 8 read (10 + 7) / 8
  // = 2 bytes a row, 16 in all. The caller's pattern must be that long.
  return QrdCall("QR_SetMaskPattern", h,
                 {QrdBytes(start, start ? 8 : 0), QrdInt(drawMethod), QrdInt(fgSpace), QrdInt(bgSpace),
                  QrdInt(polarity), QrdBytes(fg, fgSpace == 4 ? 3 : 1), QrdBytes(bg, bgSpace == 4 ? 3 : 1),
                  QrdInt(transparency), QrdInt(width), QrdInt(height),
                  QrdBytes(pattern, size_t((width + 7) / 8) * height)});
}
QR_EXPORT int QR_SetRasterPattern(QR_Handle* h, const int32_t* start, uint16_t drawMethod, uint16_t colorSpace,
                                  uint16_t depth, uint16_t width, uint16_t height, uint16_t order, int32_t size,
                                  const uint8_t* pattern) {
  // The pattern's length comes from size alone; it is not checked against width, height and depth.
  return QrdCall("QR_SetRasterPattern", h,
                 {QrdBytes(start, start ? 8 : 0), QrdInt(drawMethod), QrdInt(colorSpace), QrdInt(depth),
                  QrdInt(width), QrdInt(height), QrdInt(order), QrdInt(size),
                  QrdBytes(pattern, size > 0 ? size_t(size) : 0)});
}
QR_EXPORT int QR_InitPath(QR_Handle* h) { return QrdCall("QR_InitPath", h, {}); }
QR_EXPORT int QR_ClosePath(QR_Handle* h) { return QrdCall("QR_ClosePath", h, {}); }
QR_EXPORT int QR_MovePoint(QR_Handle* h, float x, float y) { return QrdCall("QR_MovePoint", h, {QrdReal(x), QrdReal(y)}); }
QR_EXPORT int QR_DrawPath(QR_Handle* h) { return QrdCall("QR_DrawPath", h, {}); }
QR_EXPORT int QR_AddLinePath(QR_Handle* h, int32_t count, const float* points) {
  // Count is in points of two floats each, so 3 points log 6 reals.
  return QrdCall("QR_AddLinePath", h, {QrdInt(count), QrdReals(points, count > 0 ? size_t(count) * 2 : 0)});
}
QR_EXPORT int QR_AddRectanglePath(QR_Handle* h, float x, float y) {
  return QrdCall("QR_AddRectanglePath", h, {QrdReal(x), QrdReal(y)});
}
QR_EXPORT int QR_DrawLine(QR_Handle* h, int32_t count, const int16_t* points) {
  // Count is the number of segments, so one more point is read, each of two 16-bit numbers: a
  // count of 2 reads 3 points, 12 bytes, and a count of 0 still reads the starting point.
  return QrdCall("QR_DrawLine", h, {QrdInt(count), QrdBytes(points, count >= 0 ? size_t(count + 1) * 4 : 0)});
}
QR_EXPORT int QR_DrawScanline(QR_Handle* h, int32_t count, const int16_t* starts, const uint16_t* lengths) {
  // Both arrays hold one 16-bit number per entry, hence two bytes for each.
  return QrdCall("QR_DrawScanline", h,
                 {QrdInt(count), QrdBytes(starts, count > 0 ? size_t(count) * 2 : 0),
                  QrdBytes(lengths, count > 0 ? size_t(count) * 2 : 0)});
}
QR_EXPORT int QR_DrawRectangle(QR_Handle* h, float x0, float y0, float x1, float y1, uint16_t mode) {
  return QrdCall("QR_DrawRectangle", h, {QrdReal(x0), QrdReal(y0), QrdReal(x1), QrdReal(y1), QrdInt(mode)});
}
QR_EXPORT int QR_DrawImageMask(QR_Handle* h, float x, float y, float a, float b, float c, float d, float tx,
                               float ty, uint16_t width, uint16_t height, int32_t polarity, int32_t dataSize,
                               const uint8_t* maskData) {
  return QrdCall("QR_DrawImageMask", h,
                 {QrdReal(x), QrdReal(y), QrdReal(a), QrdReal(b), QrdReal(c), QrdReal(d), QrdReal(tx), QrdReal(ty),
                  QrdInt(width), QrdInt(height), QrdInt(polarity), QrdInt(dataSize),
                  QrdBytes(maskData, dataSize > 0 ? size_t(dataSize) : 0)});
}
QR_EXPORT int QR_DrawImage(QR_Handle* h, float x, float y, float a, float b, float c, float d, float tx, float ty,
                           uint16_t width, uint16_t height, int32_t mask, int32_t polarity, int32_t maskSize,
                           int32_t image, int32_t colorSpace, int32_t colorDepth, int32_t paletteEntries,
                           int32_t paletteByteSize, const uint8_t* paletteData, int32_t order,
                           int32_t imageDataDepth, int32_t compressionMethod, int32_t imageSize,
                           const uint8_t* maskData, const uint8_t* imageData, const char* dataFileName) {
  // Palette, mask and image are each read by their own size argument, and a size of zero or less
  // reads nothing. A missing file name is logged as "nofile", which keeps the number of fields the
  // same.
  return QrdCall("QR_DrawImage", h,
                 {QrdReal(x), QrdReal(y), QrdReal(a), QrdReal(b), QrdReal(c), QrdReal(d), QrdReal(tx), QrdReal(ty),
                  QrdInt(width), QrdInt(height), QrdInt(mask), QrdInt(polarity), QrdInt(maskSize), QrdInt(image),
                  QrdInt(colorSpace), QrdInt(colorDepth), QrdInt(paletteEntries), QrdInt(paletteByteSize),
                  QrdBytes(paletteData, paletteByteSize > 0 ? size_t(paletteByteSize) : 0), QrdInt(order),
                  QrdInt(imageDataDepth), QrdInt(compressionMethod), QrdInt(imageSize),
                  QrdBytes(maskData, maskSize > 0 ? size_t(maskSize) : 0),
                  QrdBytes(imageData, imageSize > 0 ? size_t(imageSize) : 0), dataFileName ? dataFileName : "nofile"});
}
QR_EXPORT int QR_DrawFont(QR_Handle* h, const int32_t* point, const void* bitmap) {
  // No length comes with the bitmap, so only its presence is logged, not its bytes.
  return QrdCall("QR_DrawFont", h, {QrdBytes(point, point ? 8 : 0), bitmap ? "p" : "null"});
}
// #NAME makes the logged name the export's own, so the two cannot drift apart. The six reals are
// logged in the order of the parameters.
#define QRD_SIX(NAME)                                                                                   \
  QR_EXPORT int NAME(QR_Handle* h, float a, float b, float c, float d, float e, float f) {              \
    return QrdCall(#NAME, h, {QrdReal(a), QrdReal(b), QrdReal(c), QrdReal(d), QrdReal(e), QrdReal(f)}); \
  }
#define QRD_FIVE(NAME)                                                                     \
  QR_EXPORT int NAME(QR_Handle* h, float a, float b, float c, float d, float e) {          \
    return QrdCall(#NAME, h, {QrdReal(a), QrdReal(b), QrdReal(c), QrdReal(d), QrdReal(e)}); \
  }
QRD_SIX(QR_AddEllipseArcPath)
QRD_SIX(QR_AddEllipseChordPath)
QRD_SIX(QR_AddEllipsePiePath)
QRD_SIX(QR_AddRoundRectanglePath)
QRD_SIX(QR_DrawEllipseArc)
QRD_SIX(QR_DrawEllipseChord)
QRD_SIX(QR_DrawRoundRectangle)
QRD_SIX(QR_DrawEllipsePie)
QRD_FIVE(QR_DrawCircleArc)
QRD_FIVE(QR_DrawCirclePie)
QR_EXPORT int QR_AddBezierPath(QR_Handle* h, int32_t count, const float* points) {
  // Six floats per curve, that is three points: a count of 2 logs 12 reals.
  return QrdCall("QR_AddBezierPath", h, {QrdInt(count), QrdReals(points, count > 0 ? size_t(count) * 6 : 0)});
}
QR_EXPORT int QR_DrawBezier(QR_Handle* h, int32_t count, float x, float y, const float* points) {
  // The starting point comes separately as x and y, so points holds only the six floats of each
  // curve.
  return QrdCall("QR_DrawBezier", h,
                 {QrdInt(count), QrdReal(x), QrdReal(y), QrdReals(points, count > 0 ? size_t(count) * 6 : 0)});
}
// Only the height and width are logged. The unnamed parameters keep the signature, and a change in
// one of them does not show in the log.
QR_EXPORT int QR_SetLogFont(QR_Handle* h, int32_t lfHeight, int32_t lfWidth, int32_t, int32_t, int32_t, int32_t,
                            int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                            const uint8_t*, uint8_t, int32_t, uint8_t*) {
  return QrdCall("QR_SetLogFont", h, {QrdInt(lfHeight), QrdInt(lfWidth)});
}
QR_EXPORT int QR_DrawCodeFont(QR_Handle* h, float x, float y, uint8_t pitchMode, uint16_t, const float*, uint16_t,
                              const uint8_t*, uint8_t, uint16_t, uint16_t, uint16_t, const uint8_t*, uint16_t, float,
                              float, float, float) {
  // The position and pitch mode alone are logged, so tests cannot check the remaining arguments
  // through this line.
  return QrdCall("QR_DrawCodeFont", h, {QrdReal(x), QrdReal(y), QrdInt(pitchMode)});
}
// The glyph record whole: its bytes 4-7 hold its length.
QR_EXPORT int QR_DrawDataFont(QR_Handle* h, float x, float y, int32_t glyphId, const void* dataPtr) {
  uint32_t length = 0;
  // The stored length covers the record from its first byte, and the record must have at least 8
  // bytes for it to be read. A null record leaves the length at 0 and is logged as "null".
  if (dataPtr != nullptr) std::memcpy(&length, static_cast<const uint8_t*>(dataPtr) + 4, sizeof length);
  return QrdCall("QR_DrawDataFont", h, {QrdReal(x), QrdReal(y), QrdInt(glyphId), QrdBytes(dataPtr, length)});
}
QR_EXPORT int QR_StartFontRegister(QR_Handle* h) { return QrdCall("QR_StartFontRegister", h, {}); }
QR_EXPORT int QR_EndFontRegister(QR_Handle* h) { return QrdCall("QR_EndFontRegister", h, {}); }
QR_EXPORT int QR_GetFontRegister(QR_Handle* h, void** dataAddress, int32_t* numOfChar) {
  // Reports an empty register: the outputs are cleared before the result is chosen, so an injected
  // failure leaves them null and 0 as well.
  if (dataAddress) *dataAddress = nullptr;
  if (numOfChar) *numOfChar = 0;
  return QrdCall("QR_GetFontRegister", h, {});
}
QR_EXPORT int QR_SendJobHeader(QR_Handle* h, const QR_ByteBlock* block) {
  // The log takes 8 + count bytes from the start of the block, while the writer below gets only
  // the count bytes at block->bytes: a count of 5 logs 13 and writes 5.
  const int r = QrdCall("QR_SendJobHeader", h, {QrdBytes(block, block ? 8 + size_t(block->count) : 0)});
  if (r == 0 && block != nullptr) QrdWrite(block->bytes, block->count);
  return r;
}
#ifndef QRD_WITHOUT_TRAILER
// Defining QRD_WITHOUT_TRAILER builds the library without this export, so looking it up by name
// finds nothing. The trailer is only logged; unlike the header, its bytes do not go to the writer.
QR_EXPORT int QR_SendJobTrailer(QR_Handle* h, const QR_ByteBlock* block) {
  return QrdCall("QR_SendJobTrailer", h, {QrdBytes(block, block ? 8 + size_t(block->count) : 0)});
}
#endif
QR_EXPORT int QR_SetRasterSmoothingMode(QR_Handle* h, uint16_t mode, uint8_t parameter) {
  return QrdCall("QR_SetRasterSmoothingMode", h, {QrdInt(mode), QrdInt(parameter)});
}
