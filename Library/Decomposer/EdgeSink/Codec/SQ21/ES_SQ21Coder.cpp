// Square21 stand-alone line coder.
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Coder.h"

#include <cstdlib>
#include <cstring>

#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Kernel.h"
#include "Library/Decomposer/EdgeSink/Codec/SQ21/ES_SQ21Select.h"

namespace {

// Codes an image line by line through a Square21 kernel into one buffer and passes the bytes to
// the caller's output function. Creation looks up the pixel type's settings, picks the kernel and
// allocates the reference blocks and the buffer, all kept in a single line state. HandOut empties
// the buffer when the next line's worst case would not fit, and once more at the finish. The
// header skips the buffer and goes straight to the function, so it has to be written before the
// lines. The first non-zero output result stays in the state until the finish returns it.
struct TypeSettings {
  int32_t type;
  int32_t sourceBytes;
  int32_t storedBytes;
  int32_t fillByte;
  int32_t sourceOffset;
  int32_t reach;
};

constexpr TypeSettings kTypes[] = {
    {ES_SQ21_PIX_GRAY, 1, 1, 0, 0, 8},          {ES_SQ21_PIX_TWO, 2, 2, 0xFF, 0, 1},
    {ES_SQ21_PIX_RGB3, 3, 4, 0xFF, 0, 1},       {ES_SQ21_PIX_RGB3_255, 3, 4, 0xFF, 0, 1},
    {ES_SQ21_PIX_FOUR, 4, 4, 0xFF, 0, 1},       {ES_SQ21_PIX_TAG_LAST, 4, 4, 0xFF, 0, 1},
    {ES_SQ21_PIX_TAG_FIRST, 4, 4, 0xFF, 0, 1},  {ES_SQ21_PIX_PAD_LAST, 4, 4, 0xFF, -1, 1},
    {ES_SQ21_PIX_PAD_FIRST, 4, 4, 0xFF, 1, 1},  {ES_SQ21_PIX_TAG2, 2, 2, 0, 0, 8},
    {ES_SQ21_PIX_TAG3, 2, 2, 0, 0, 8},
};

// Creation refuses a type that gives null here, which is why the reach setter can use the result
// unchecked.
const TypeSettings* SettingsOf(int32_t type) {
  for (const TypeSettings& t : kTypes)
    if (t.type == type) return &t;
  return nullptr;
}

// End of data: a pending run (25 bits), the end code (8) and the padding.
constexpr int64_t kEndBytes = 6;

// An empty buffer makes no call. Without an output function the bytes are dropped with result 0.
// The length goes back to 0 even after a failed call, so nothing is handed out twice.
void HandOut(ES_SQ21LineState* s) {
  if (s->outLength == 0) return;
  const int32_t r = s->output != nullptr ? s->output(s->out, int32_t(s->outLength), s->outputUser)
                                         : 0;
  s->outLength = 0;
  if (s->outputResult == 0) s->outputResult = r;
}

// The caller checks that the output function exists. The result is discarded, so a failed header
// write does not show up in the finish result.
void PutWord(ES_SQ21LineState* s, const uint8_t b[4]) { s->output(b, 4, s->outputUser); }

}  // namespace

ES_SQ21LineState* ES_SQ21CoderCreate(int32_t width, int32_t height, int32_t tolerance,
                                     int32_t type) {
  const TypeSettings* t = SettingsOf(type);
  if (t == nullptr || width < 0 || height < 0 || width > ES_SQ21_MAX_WIDTH) return nullptr;
  const ES_SQ21Kernel kernel = ES_SQ21SelectKernel2(type, ES_SQ21CpuFeatures());
  if (kernel == nullptr) return nullptr;
  // A hand-out carries its length in 32 bits, and may hold a whole line.
  const int64_t line = ES_SQ21WorstLineBytes(type, width) + kEndBytes;
  if (line > 0x7FFFFFFF) return nullptr;
  // Zeroed memory leaves the block pointers null, so the destroy call below can clean up when only
  // some of the allocations succeed.
  auto* s = static_cast<ES_SQ21LineState*>(std::calloc(1, sizeof(ES_SQ21LineState)));
  if (s == nullptr) return nullptr;
  s->width = width;
  s->height = height;
  s->tolerance = tolerance;
  s->pixelType = type;
  s->sourceBytes = t->sourceBytes;
  s->storedBytes = t->storedBytes;
  s->fillByte = t->fillByte;
  s->sourceOffset = t->sourceOffset;
  s->reach = t->reach;
  s->kernel = kernel;
  const size_t block = size_t(ES_SQ21BlockBytes(s));
  // A worst line of 40000 bytes gives a buffer of 40000; one of 5000 gives 32768, which collects
  // several lines per hand-out.
  s->outCapacity = line > ES_SQ21_CODER_BUFFER ? line : ES_SQ21_CODER_BUFFER;
  s->pixelBlock = static_cast<uint8_t*>(std::malloc(block));
  s->errorBlock = static_cast<uint8_t*>(std::malloc(block));
  s->out = static_cast<uint8_t*>(std::malloc(size_t(s->outCapacity)));
  if (s->pixelBlock == nullptr || s->errorBlock == nullptr || s->out == nullptr) {
    ES_SQ21CoderDestroy(s);
    return nullptr;
  }
  std::memset(s->pixelBlock, s->fillByte, block);
  std::memset(s->errorBlock, 0, block);
  ES_SQ21LineStateReset(s, nullptr);
  ES_SQ21BuildToleranceTable(s);
  return s;
}

void ES_SQ21CoderDestroy(ES_SQ21LineState* s) {
  if (s == nullptr) return;
  std::free(s->pixelBlock);
  std::free(s->errorBlock);
  std::free(s->out);
  std::free(s);
}

void ES_SQ21CoderSetOutput(ES_SQ21LineState* s, ES_SQ21Output output, void* user) {
  if (s == nullptr) return;
  // Bytes already waiting in the buffer are not flushed here; they go to the new function.
  s->output = output;
  s->outputUser = user;
}

int32_t ES_SQ21CoderSetReach(ES_SQ21LineState* s, int32_t reach) {
  if (s == nullptr) return 0;
  // A reach of 40 becomes 32, while 0 or a negative value takes the default of the pixel type, 8
  // for gray.
  if (reach > ES_SQ21_MAX_REACH) reach = ES_SQ21_MAX_REACH;
  if (reach <= 0) reach = SettingsOf(s->pixelType)->reach;
  s->reach = reach;
  return reach;
}

void ES_SQ21CoderSetToleranceRule(ES_SQ21LineState* s, ES_SQ21ToleranceRule rule,
                                  intptr_t ruleValue) {
  if (s == nullptr) return;
  s->rule = rule;
  s->ruleValue = ruleValue;
  // The rebuild replaces a table installed earlier, so a caller's own table has to be set after
  // the rule.
  ES_SQ21BuildToleranceTable(s);
}

void ES_SQ21CoderSetToleranceTable(ES_SQ21LineState* s, const uint8_t table[64]) {
  if (s == nullptr || table == nullptr) return;
  ES_SQ21InstallStoredTable(s, table);
}

void ES_SQ21CoderWriteHeader(ES_SQ21LineState* s) {
  if (s == nullptr || s->output == nullptr) return;
  const int32_t type = s->pixelType;
  // The pad byte of a four-byte padded pixel and the tag byte of a two-byte tagged one are not
  // counted as depth, hence 24 and 8 instead of 32 and 16.
  const uint32_t bits = type == ES_SQ21_PIX_PAD_LAST || type == ES_SQ21_PIX_PAD_FIRST ? 24u
                        : type == ES_SQ21_PIX_TAG2 || type == ES_SQ21_PIX_TAG3
                            ? 8u
                            : uint32_t(s->sourceBytes) * 8u;
  const uint32_t tag = type == ES_SQ21_PIX_TAG2 ? 2u : type == ES_SQ21_PIX_TAG3 ? 3u : 0u;
  const uint32_t w = uint32_t(s->width);
  const uint32_t h = uint32_t(s->height);
  const uint8_t size[2][4] = {
      {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)},
      {uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h)},
  };
  // Big-endian like the sizes, with 0x40 and the tag in the third byte: PIX_FOUR gives 00 00 40
  // 20, PIX_TAG3 gives 00 00 43 08.
  const uint8_t form[4] = {uint8_t(bits >> 24), uint8_t(bits >> 16),
                           uint8_t((bits >> 8) | 0x40u | tag), uint8_t(bits)};
  PutWord(s, ES_SQ21_HEADER_MAGIC);
  PutWord(s, size[0]);
  PutWord(s, size[1]);
  PutWord(s, form);
}

void ES_SQ21CoderResetPredictors(ES_SQ21LineState* s) {
  if (s != nullptr) ES_SQ21ResetOrder(s);
}

void ES_SQ21CoderEncodeLine(ES_SQ21LineState* s, const uint8_t* line) {
  if (s == nullptr || line == nullptr || s->output == nullptr || s->lineCounter >= s->height)
    return;
  // The kernel writes without looking at the room left, so the buffer goes
  // out before a line of the worst kind could run past its end.
  if (s->outLength + ES_SQ21WorstLineBytes(s->pixelType, s->width) > s->outCapacity) HandOut(s);
  s->kernel(s, line);
}

int32_t ES_SQ21CoderFinish(ES_SQ21LineState* s) {
  if (s == nullptr) return 0;
  if (s->outLength + kEndBytes > s->outCapacity) HandOut(s);
  ES_SQ21PutEndOfData(s);
  // HandOut records a result only while the field is 0, so the earlier one is set aside to let the
  // last call record its own. Results 5 then 7 return 5; 0 then 7 return 7. The field ends at 0
  // again.
  const int32_t earlier = s->outputResult;
  s->outputResult = 0;
  HandOut(s);
  const int32_t last = s->outputResult;
  s->outputResult = 0;
  return earlier != 0 ? earlier : last;
}
