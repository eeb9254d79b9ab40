// Flat interface of contexts, plain functions and integer results over the
// line-image codec (namespace alla), for the page recompressor.
//
// The layer fixes the stream parameters the recompressor reads and writes
// (the printer's ALLA2 plane streams: one code stream per component in the
// separate form, run table 1, predictor list 1, 129, 128, 130, 131), maps the
// codec's error record to return codes, relays the codec's per-component
// callbacks to the caller's read and write callbacks and counts the bytes.
// With separate streams, user value i (and every per-stream byte count)
// names the printer's ALLA2 stream i: stream 0 the symbols, stream b + 1 the
// differences of pixel byte b.  Decoded and encoded lines hold the pixel
// bytes in memory order, exactly as the ALLA2 encoder was given them.
//
// Background.  The printer rebuilds every page, recompressed or not, with
// the background its ALLA2 encoder used: 0xFF in every byte of four-byte
// pixels, 0 for one-byte pixels.  Pixels copied from the margins and from the
// line above the first line take that value, so decoder and encoder both use
// it; any other value would change such pixels on the printer.
//
// Results: creators answer the context or null; starts 0 or -1; encode-line
// 0 or -2; decode-line 0 or -3; terminates 0 or -2.  A failure leaves its
// text and code in the context's alla::Error, which the codec never clears:
// once a context has failed, its later calls fail too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rast/alla/alla.h"

// Allocation hooks; a null allocate (release) hook means the heap's malloc
// (free).  Every block of a context and of its codec core goes through them.
using ALLA_AllocateFn = void* (*)(size_t size, void* user);
using ALLA_ReleaseFn = void (*)(void* block, void* user);

struct ALLA_Hooks {
  ALLA_AllocateFn allocate;
  void* allocateUser;
  ALLA_ReleaseFn release;
  void* releaseUser;
};

// read(address of the destination buffer pointer, count, user): code bytes
// delivered into *buffer (at most count), 0 at the end, -1 on a read error.
using ALLA_ReadFn = int32_t (*)(uint8_t** buffer, int32_t count, void* user);
// write(data, count, user): bytes taken; anything but count is a failure.
using ALLA_WriteFn = int32_t (*)(const uint8_t* data, int32_t count, void* user);

constexpr int ALLA_COMPONENTS = 5;

struct ALLA_DecContext;

// One component's code input: the relay hands the caller's user value to
// the caller's read callback and counts what it delivered.
struct ALLA_DecInputRecord {
  ALLA_DecContext* context;
  int32_t component;
  void* user;
};

struct ALLA_DecContext {
  alla::Info info;
  alla::CoreDec* core;  // null until the first start
  alla::Allocator allocator;
  alla::Error error;
  ALLA_ReadFn read;
  ALLA_DecInputRecord inputs[ALLA_COMPONENTS];
  uint8_t* line;        // caller's buffer of the line being decoded
  uint8_t** lineUser;   // &line: the user value of the line output
  int32_t delivered[ALLA_COMPONENTS];  // bytes the read callback gave since the start
  uint8_t version1;
  ALLA_Hooks hooks;
  int32_t width;
  int32_t totalLines;
  int32_t stripLines;
  int32_t imageBits;
  int32_t remainingLines;
};

struct ALLA_EncContext;

// One component's code output, relayed to the caller's write callback.
struct ALLA_EncOutputRecord {
  ALLA_EncContext* context;
  void* user;
};

struct ALLA_EncContext {
  alla::Info info;
  alla::CoreEnc* core;  // null until the first start
  alla::Allocator allocator;
  alla::Error error;
  const uint8_t* line;       // caller's line being encoded
  const uint8_t** lineUser;  // &line: the user value of the line input
  ALLA_Hooks hooks;
  ALLA_WriteFn write;
  ALLA_EncOutputRecord outputs[ALLA_COMPONENTS];
};

// ------------------------------------------------------------- decoder

// The first argument of the creators is not used.
ALLA_DecContext* ALLA_DecCreate(int32_t ignored, ALLA_AllocateFn allocate, void* allocateUser,
                                ALLA_ReleaseFn release, void* releaseUser);
ALLA_DecContext* ALLA_DecCreateDefault(int32_t ignored);
// One code stream and callback per component.
ALLA_DecContext* ALLA_DecCreateSeparate(int32_t ignored, ALLA_AllocateFn allocate,
                                        void* allocateUser, ALLA_ReleaseFn release,
                                        void* releaseUser);
ALLA_DecContext* ALLA_DecCreateSeparateDefault(int32_t ignored);
// Version-1 streams: an 8-bit image has predictor 8 in place of 131.
ALLA_DecContext* ALLA_DecCreateV1(int32_t ignored);
// Destroys the core and the context; null does nothing.  Answers null.
ALLA_DecContext* ALLA_DecDestroy(ALLA_DecContext* ctx);

void ALLA_DecSetImage(ALLA_DecContext* ctx, int32_t width, int32_t lines, int32_t imageBits);
void ALLA_DecSetStripLines(ALLA_DecContext* ctx, int32_t lines);
void ALLA_DecNextStrip(ALLA_DecContext* ctx);
// Starts the next strip; users[i] goes with component i's reads.  0 or -1.
int ALLA_DecStart(ALLA_DecContext* ctx, ALLA_ReadFn read, void* const users[ALLA_COMPONENTS]);
// Decodes the next line into buffer (width x image bits / 8 bytes).  0 or -3.
int ALLA_DecDecodeLine(ALLA_DecContext* ctx, uint8_t* buffer);
int ALLA_DecDecodeLineRef(ALLA_DecContext* ctx, uint8_t* buffer, const uint8_t* reference);
// Requires the stream's end marker.  0 or -2.
int ALLA_DecTerminate(ALLA_DecContext* ctx);
int ALLA_DecCheck(ALLA_DecContext* ctx);
// Lines of the current strip.
int32_t ALLA_DecStripLines(const ALLA_DecContext* ctx);
int32_t ALLA_DecUnreadBytes(const ALLA_DecContext* ctx);
int32_t ALLA_DecUnreadBytesOf(const ALLA_DecContext* ctx, int32_t component);
int32_t ALLA_DecReadBytesOf(const ALLA_DecContext* ctx, int32_t component);
int32_t ALLA_DecReadBytes(const ALLA_DecContext* ctx);
// Bytes one decoder (context, core and its buffers) takes from the hooks.
int64_t ALLA_DecMemorySize(int32_t width, int32_t imageBits);
int64_t ALLA_DecMemorySizeSeparate(int32_t width, int32_t imageBits);

// ------------------------------------------------------------- encoder

// predictorFlag 1 adds predictor 131 (line above, two columns on) to the
// list.  The two values after it are not used.
ALLA_EncContext* ALLA_EncCreate(int32_t width, int32_t lines, int32_t imageBits,
                                int32_t predictorFlag, int32_t ignored1, int32_t ignored2,
                                ALLA_AllocateFn allocate, void* allocateUser,
                                ALLA_ReleaseFn release, void* releaseUser);
ALLA_EncContext* ALLA_EncCreateDefault(int32_t width, int32_t lines, int32_t imageBits,
                                       int32_t predictorFlag, int32_t ignored1, int32_t ignored2);
ALLA_EncContext* ALLA_EncCreateSeparate(int32_t width, int32_t lines, int32_t imageBits,
                                        int32_t predictorFlag, int32_t ignored1,
                                        int32_t ignored2, ALLA_AllocateFn allocate,
                                        void* allocateUser, ALLA_ReleaseFn release,
                                        void* releaseUser);
ALLA_EncContext* ALLA_EncCreateSeparateDefault(int32_t width, int32_t lines, int32_t imageBits,
                                               int32_t predictorFlag, int32_t ignored1,
                                               int32_t ignored2);
// With predictorFlag 1 and an 8-bit image the fifth predictor is 8.
ALLA_EncContext* ALLA_EncCreateTuned(int32_t width, int32_t lines, int32_t imageBits,
                                     int32_t predictorFlag, int32_t ignored1, int32_t ignored2);
ALLA_EncContext* ALLA_EncDestroy(ALLA_EncContext* ctx);
// Starts a strip of `lines` lines; users[i] goes with component i's code
// bytes.  The flag is not used.  0 or -1.
int ALLA_EncStart(ALLA_EncContext* ctx, ALLA_WriteFn write, void* const users[ALLA_COMPONENTS],
                  int32_t lines, int32_t flag);
int ALLA_EncEncodeLine(ALLA_EncContext* ctx, const uint8_t* line);
int ALLA_EncEncodeLineRef(ALLA_EncContext* ctx, const uint8_t* line, const uint8_t* reference);
// Ends the strip with the end marker and flushes every stream; writes
// nothing when no line was encoded since the start.  0 or -2.
int ALLA_EncTerminate(ALLA_EncContext* ctx);
int ALLA_EncCheck(ALLA_EncContext* ctx);
int32_t ALLA_EncWrittenBytesOf(const ALLA_EncContext* ctx, int32_t component);
int32_t ALLA_EncWrittenBytes(const ALLA_EncContext* ctx);
int64_t ALLA_EncMemorySize(int32_t width, int32_t imageBits);
int64_t ALLA_EncMemorySizeSeparate(int32_t width, int32_t imageBits);
