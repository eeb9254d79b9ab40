// Flat interface over the line-image codec for the page recompressor.
#include "rast/recompress/ALLA_Layer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

// APRM mode values of every context: run table 1 (runs up to 17,057), error
// table 1, marker table 5.
constexpr int32_t kRunTable = 1;
constexpr int32_t kErrorTable = 1;
constexpr int32_t kMarkerTable = 5;
// Both the encoder and the decoder set this same value.
constexpr int32_t kDiffer = 0;
// First two APRM parameter values, set again at every decoder start.
constexpr int32_t kErrorOp = 1;
constexpr int32_t kTagErrorOp = 2;
// Takes the fifth place in the list when an encoder is created with predictorFlag 0, leaving just
// the four near predictors.
constexpr int32_t kListEnd = 255;
// Predictors: left, above, above-left, above-right, then above two columns
// on (131) or eight back on the line (8, version-1 grey streams).
constexpr int32_t kPredictorAboveFar = 131;
constexpr int32_t kPredictorLeft8 = 8;
// The work areas these sizes are reserved in hand out 8-byte units, so each
// block is counted rounded to 8; counted in 4-byte units the total fell
// short of what a strip takes.
constexpr int32_t kMemoryAlignment = 8;

// The codec keeps a four-byte pixel's samples in streams 2, 3, 4, 1 (memory
// byte 0 first); the printer's ALLA2 streams hold byte b in stream b + 1.
// Codec component c therefore goes to the caller's stream kStreamOf[c], on
// both sides, so that every user value (and every byte count) names the
// printer's stream.
constexpr int32_t kStreamOf[ALLA_COMPONENTS] = {0, 4, 1, 2, 3};
// Inverse of kStreamOf, so the two tables must change together: component 1 goes to stream 4, and
// stream 4 leads back to component 1.
constexpr int32_t kComponentOf[ALLA_COMPONENTS] = {0, 2, 3, 4, 1};

// Guards the byte-count queries, which use the caller's stream number as an index into
// kComponentOf.
bool ValidStream(int32_t stream) { return stream >= 0 && stream < ALLA_COMPONENTS; }

// The printer's ALLA2 background (see the header).
int32_t BackgroundFor(int32_t imageBits) { return imageBits > 8 ? 0xFF : 0; }

// Each hook is tested on its own here and in HeapRelease, so a caller must give both or neither;
// with one alone, a block would be taken from one heap and given back to another.
void* HeapAllocate(const ALLA_Hooks& h, size_t size) {
  return h.allocate != nullptr ? h.allocate(size, h.allocateUser) : std::malloc(size);
}

// Null is dropped here, so a caller's release hook is not called for it.
void HeapRelease(const ALLA_Hooks& h, void* block) {
  if (block == nullptr) return;
  if (h.release != nullptr)
    h.release(block, h.releaseUser);
  else
    std::free(block);
}

// The codec's allocator runs through the context's copy of the hooks.
void* HookAllocate(size_t size, void* user) {
  // user is the address of the context's hooks member, set in NewContext.
  return HeapAllocate(*static_cast<const ALLA_Hooks*>(user), size);
}

void HookRelease(void* block, void* user) {
  HeapRelease(*static_cast<const ALLA_Hooks*>(user), block);
}

ALLA_Hooks MakeHooks(ALLA_AllocateFn allocate, void* allocateUser, ALLA_ReleaseFn release,
                     void* releaseUser) {
  return ALLA_Hooks{allocate, allocateUser, release, releaseUser};
}

// The first four predictors are the same for every context; only the fifth depends on the stream
// version, the predictor flag and the sample depth.
void SetList(alla::Info& info, int32_t fifth) {
  const int32_t list[5] = {1, 129, 128, 130, fifth};
  info.set_aprm_list(list);
}

// Code input of one component: alla asks for `length` bytes at `data`.
int InputRelay(uint8_t* data, int length, void* user) {
  auto* rec = static_cast<ALLA_DecInputRecord*>(user);
  ALLA_DecContext* ctx = rec->context;
  if (ctx->read == nullptr) return -1;
  // The callback gets the address of a local pointer. It must put the bytes where that pointer
  // leads on entry, since a changed pointer is not handed back to the codec.
  uint8_t* buffer = data;
  const int32_t got = ctx->read(&buffer, length, rec->user);
  // Zero and negative results go back to the codec as they are and leave the count alone. The
  // index is the caller's stream number, which ALLA_DecStart stores in the record.
  if (got > 0) ctx->delivered[rec->component] += got;
  return got;
}

// Decoded line out: into the caller's buffer of this line.
int CopyOut(uint8_t* data, int length, void* user) {
  // user is the address of ctx->line, not the line itself, so the callbacks set at the start serve
  // every line while ALLA_DecDecodeLine only changes the pointer.
  uint8_t* to = *static_cast<uint8_t**>(user);
  if (to == nullptr) return -1;
  std::memcpy(to, data, static_cast<size_t>(length));
  return length;
}

// Line in: from the caller's line being encoded.
int LineInput(uint8_t* data, int length, void* user) {
  // The same indirection as in CopyOut: ALLA_EncEncodeLine sets ctx->line just before the codec
  // asks for it. The caller's line must hold at least length bytes.
  const uint8_t* from = *static_cast<const uint8_t**>(user);
  if (from == nullptr) return -1;
  std::memcpy(data, from, static_cast<size_t>(length));
  return length;
}

// Code bytes of one component out to the caller.
int OutputRelay(uint8_t* data, int length, void* user) {
  // Hands on the callback's own result, or -1 when ALLA_EncStart was given no write function.
  // Nothing is counted here; the byte counts come from the core.
  auto* rec = static_cast<ALLA_EncOutputRecord*>(user);
  ALLA_WriteFn write = rec->context->write;
  return write != nullptr ? write(data, length, rec->user) : -1;
}

template <typename Context>
void DestroyContext(Context* ctx) {
  // Copied out first, because the context's own hooks are gone once its destructor has run and its
  // memory still has to be released through them.
  const ALLA_Hooks hooks = ctx->hooks;
  if (ctx->core != nullptr) {
    using Core = std::remove_pointer_t<decltype(ctx->core)>;
    // The core was built by placement new in memory from the context's allocator, so it is
    // destroyed by hand and then released there. This must come before the context goes, since the
    // allocator and its hooks live inside it.
    ctx->core->~Core();
    ctx->allocator.release(ctx->core);
    ctx->core = nullptr;
  }
  ctx->~Context();
  HeapRelease(hooks, ctx);
}

// The part every context shares: the context from the hooks, its allocator
// and error record attached to its Info.
template <typename Context>
Context* NewContext(const ALLA_Hooks& hooks) {
  // The context itself comes from the caller's hooks too, which is why the memory size functions
  // add its size to the core's.
  void* memory = HeapAllocate(hooks, sizeof(Context));
  if (memory == nullptr) return nullptr;
  auto* ctx = new (memory) Context();
  ctx->info.reset();
  ctx->allocator.clear();
  ctx->error.clear();
  ctx->hooks = hooks;
  // The allocator keeps the address of ctx->hooks, so a context must stay where it was allocated
  // and cannot be copied or moved.
  ctx->allocator.set(HookAllocate, &ctx->hooks, HookRelease, &ctx->hooks);
  ctx->info.set_aprm_modes(kRunTable, kErrorTable, kMarkerTable);
  ctx->info.set_allocator(&ctx->allocator);
  ctx->info.set_error_record(&ctx->error);
  // Null marks a context that has not been started: the first start builds the core, and later
  // starts find it and reset it.
  ctx->core = nullptr;
  return ctx;
}

ALLA_DecContext* DecCreate(const ALLA_Hooks& hooks, bool separate) {
  ALLA_DecContext* ctx = NewContext<ALLA_DecContext>(hooks);
  if (ctx == nullptr) return nullptr;
  ctx->read = nullptr;
  for (int i = 0; i < ALLA_COMPONENTS; ++i) {
    // Placeholders without a user; ALLA_DecStart fills the records in again with the real streams
    // and users.
    ctx->inputs[i] = ALLA_DecInputRecord{ctx, i, nullptr};
    ctx->delivered[i] = 0;
  }
  ctx->line = nullptr;
  ctx->lineUser = &ctx->line;
  ctx->version1 = 0;
  ctx->width = ctx->totalLines = ctx->stripLines = ctx->imageBits = ctx->remainingLines = 0;
  if (separate) ctx->info.set_separate_streams();
  // An error recorded during set-up ends in a null result, so a caller gets either a usable
  // context or nothing to destroy.
  if (!ctx->error.ok()) {
    DestroyContext(ctx);
    return nullptr;
  }
  return ctx;
}

// Width, depth, background and predictor list are fixed here, whereas a decoder receives them at
// its start. ALLA_EncStart changes only the line count.
ALLA_EncContext* EncCreate(int32_t width, int32_t lines, int32_t imageBits, int32_t predictorFlag,
                           const ALLA_Hooks& hooks, bool separate, bool tuned) {
  ALLA_EncContext* ctx = NewContext<ALLA_EncContext>(hooks);
  if (ctx == nullptr) return nullptr;
  ctx->line = nullptr;
  ctx->lineUser = &ctx->line;
  ctx->write = nullptr;
  for (auto& out : ctx->outputs) out = ALLA_EncOutputRecord{ctx, nullptr};
  ctx->info.set_image(width, lines, imageBits);
  ctx->info.set_background(BackgroundFor(imageBits));
  // Needs a tuned context, a flag of exactly 1 and 8-bit pixels. A tuned 8-bit context with flag 2
  // gets 131 as its fifth entry, and one with flag 0 gets 255.
  if (tuned && predictorFlag == 1 && imageBits == 8)
    SetList(ctx->info, kPredictorLeft8);
  else
    SetList(ctx->info, predictorFlag != 0 ? kPredictorAboveFar : kListEnd);
  ctx->info.set_differ(kDiffer);
  if (separate) ctx->info.set_separate_streams();
  if (!ctx->error.ok()) {
    DestroyContext(ctx);
    return nullptr;
  }
  return ctx;
}

// Adds in 64 bits and caps the result: five streams of 500,000,000 bytes make 2,500,000,000,
// returned as 2,147,483,647. The callers pass lambdas without captures, which convert to this
// plain function pointer.
int32_t Sum5(int32_t (*of)(const void*, int32_t), const void* ctx) {
  int64_t total = 0;
  for (int32_t c = ALLA_COMPONENTS - 1; c >= 0; --c) total += of(ctx, c);
  return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

}  // namespace

// ------------------------------------------------------------- decoder

ALLA_DecContext* ALLA_DecCreate(int32_t, ALLA_AllocateFn allocate, void* allocateUser,
                                ALLA_ReleaseFn release, void* releaseUser) {
  return DecCreate(MakeHooks(allocate, allocateUser, release, releaseUser), false);
}

// Null hooks make HeapAllocate and HeapRelease fall back on malloc and free.
ALLA_DecContext* ALLA_DecCreateDefault(int32_t ignored) {
  return ALLA_DecCreate(ignored, nullptr, nullptr, nullptr, nullptr);
}

ALLA_DecContext* ALLA_DecCreateSeparate(int32_t, ALLA_AllocateFn allocate, void* allocateUser,
                                        ALLA_ReleaseFn release, void* releaseUser) {
  // With separate streams, each component reads through its own input record and user; otherwise
  // all of them share record 0.
  return DecCreate(MakeHooks(allocate, allocateUser, release, releaseUser), true);
}

ALLA_DecContext* ALLA_DecCreateSeparateDefault(int32_t ignored) {
  return ALLA_DecCreateSeparate(ignored, nullptr, nullptr, nullptr, nullptr);
}

// The flag matters only at the first start, where 8-bit images then get 8 instead of 131 as the
// fifth predictor. At other depths the context acts like a default one.
ALLA_DecContext* ALLA_DecCreateV1(int32_t ignored) {
  ALLA_DecContext* ctx = ALLA_DecCreateDefault(ignored);
  if (ctx != nullptr) ctx->version1 = 1;
  return ctx;
}

// Returns null in every case, so a caller can clear its pointer in the same statement. A null
// context is accepted.
ALLA_DecContext* ALLA_DecDestroy(ALLA_DecContext* ctx) {
  if (ctx != nullptr) DestroyContext(ctx);
  return nullptr;
}

// Only stores the values; they reach the codec at the next ALLA_DecStart. It also sets the
// remaining lines back to the full image, dropping any progress through the strips.
void ALLA_DecSetImage(ALLA_DecContext* ctx, int32_t width, int32_t lines, int32_t imageBits) {
  ctx->width = width;
  ctx->totalLines = lines;
  ctx->remainingLines = lines;
  ctx->imageBits = imageBits;
}

// Set this before starting: it is 0 in a new context, and with lines remaining a start would then
// give the codec a strip of 0 lines.
void ALLA_DecSetStripLines(ALLA_DecContext* ctx, int32_t lines) { ctx->stripLines = lines; }

// Gives back the lines one start takes. With 100 lines in strips of 40, a start leaves 60 and this
// call makes it 100 again, so the next start takes another full strip. The sum is capped at
// INT32_MAX.
void ALLA_DecNextStrip(ALLA_DecContext* ctx) {
  const int64_t next = static_cast<int64_t>(ctx->remainingLines) + ctx->stripLines;
  ctx->remainingLines = next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
}

int ALLA_DecStart(ALLA_DecContext* ctx, ALLA_ReadFn read, void* const users[ALLA_COMPONENTS]) {
  ctx->read = read;
  const bool separate = ctx->info.separate_streams != 0;
  for (int c = 0; c < ALLA_COMPONENTS; ++c) {
    // The caller's users are in the printer's stream order, so with separate streams component 1
    // reads with users[4]. With a single stream only record 0 is used, and so only users[0].
    const int32_t stream = separate ? kStreamOf[c] : c;
    ctx->inputs[c] = ALLA_DecInputRecord{ctx, stream, users != nullptr ? users[stream] : nullptr};
  }
  ctx->lineUser = &ctx->line;

  void* inUsers[ALLA_COMPONENTS];
  void* outUsers[ALLA_COMPONENTS];
  for (int i = 0; i < ALLA_COMPONENTS; ++i) {
    inUsers[i] = separate ? &ctx->inputs[i] : &ctx->inputs[0];
    // Only component 0 delivers decoded lines.
    outUsers[i] = ctx->lineUser;
  }
  ctx->info.set_component_callbacks(InputRelay, inUsers, CopyOut, outUsers);

  ctx->info.width = ctx->width;
  ctx->info.image_bit = ctx->imageBits;
  // Takes one strip from what remains: 100 lines in strips of 40 give starts of 40, 40 and 20
  // lines. A further start gets 0 lines unless ALLA_DecNextStrip or ALLA_DecSetImage has added
  // some.
  if (ctx->remainingLines > ctx->stripLines) {
    ctx->info.lines = ctx->stripLines;
    ctx->remainingLines -= ctx->stripLines;
  } else {
    ctx->info.lines = ctx->remainingLines;
    ctx->remainingLines = 0;
  }
  ctx->info.set_error_ops(kErrorOp, kTagErrorOp);
  ctx->info.set_ihdr_option(0);
  if (ctx->core == nullptr) {
    // Background and predictor list are chosen once, before the core is built from info; later
    // starts skip this branch.
    ctx->info.set_background(BackgroundFor(ctx->imageBits));
    SetList(ctx->info, ctx->version1 != 0 && ctx->imageBits == 8 ? kPredictorLeft8
                                                                  : kPredictorAboveFar);
    ctx->info.set_differ(kDiffer);
    void* memory = ctx->allocator.allocate(sizeof(alla::CoreDec));
    // A failed allocation leaves core null, which the check below turns into -1.
    if (memory != nullptr) ctx->core = new (memory) alla::CoreDec(ctx->info);
  } else {
    // Keeps the core and its memory for the next strip. The input callback is given again because
    // this start may bring other users; the output user is still the address of ctx->line.
    ctx->core->reset();
    ctx->core->set_callback_in(InputRelay, inUsers);
  }
  if (ctx->core == nullptr) return -1;
  // Delivered bytes are counted for each start, not for the whole image.
  for (int32_t& d : ctx->delivered) d = 0;
  return ctx->error.ok() ? 0 : -1;
}

// The codec fills the buffer through CopyOut during this call, so it must have room for a whole
// decoded line. Returns -3 before the first start or once an error is recorded.
int ALLA_DecDecodeLine(ALLA_DecContext* ctx, uint8_t* buffer) {
  if (ctx->core == nullptr) return -3;
  ctx->line = buffer;
  ctx->core->decode_line();
  return ctx->error.ok() ? 0 : -3;
}

// The reference line is ignored; the result is that of ALLA_DecDecodeLine.
int ALLA_DecDecodeLineRef(ALLA_DecContext* ctx, uint8_t* buffer, const uint8_t*) {
  return ALLA_DecDecodeLine(ctx, buffer);
}

// Ends the strip but keeps the core, so another ALLA_DecStart can follow without a new allocation.
int ALLA_DecTerminate(ALLA_DecContext* ctx) {
  if (ctx->core == nullptr) return -2;
  ctx->core->terminate();
  return ctx->error.ok() ? 0 : -2;
}

// Reports nothing about the context; errors show in the results of the start, line and terminate
// calls.
int ALLA_DecCheck(ALLA_DecContext*) { return 0; }

// Lines of the strip last started, which can be fewer than ALLA_DecSetStripLines asked for: 20 for
// the last strip of 100 lines in strips of 40.
int32_t ALLA_DecStripLines(const ALLA_DecContext* ctx) { return ctx->info.lines; }

int32_t ALLA_DecUnreadBytes(const ALLA_DecContext* ctx) {
  return ctx->core != nullptr ? ctx->core->unread_bytes() : 0;
}

// Takes the printer's stream number. With separate streams, stream 4 asks the core about component
// 1. An unknown stream, or a context not yet started, gives 0.
int32_t ALLA_DecUnreadBytesOf(const ALLA_DecContext* ctx, int32_t stream) {
  if (ctx->core == nullptr || !ValidStream(stream)) return 0;
  return ctx->core->unread_bytes_of(ctx->info.separate_streams != 0 ? kComponentOf[stream] : stream);
}

// This is the core's own count, not the delivered counts InputRelay keeps.
int32_t ALLA_DecReadBytesOf(const ALLA_DecContext* ctx, int32_t stream) {
  if (ctx->core == nullptr || !ValidStream(stream)) return 0;
  return ctx->core->read_bytes_of(ctx->info.separate_streams != 0 ? kComponentOf[stream] : stream);
}

int32_t ALLA_DecReadBytes(const ALLA_DecContext* ctx) {
  return Sum5([](const void* c, int32_t i) {
    return ALLA_DecReadBytesOf(static_cast<const ALLA_DecContext*>(c), i);
  }, ctx);
}

// Core and context together, as both are allocated through the same hooks. A negative size from
// the codec becomes -1 and must be checked before reserving memory.
int64_t ALLA_DecMemorySize(int32_t width, int32_t imageBits) {
  const int64_t core = alla::decoder_memory_size(width, imageBits, 0, 1, 0, 0, kMemoryAlignment);
  return core < 0 ? -1 : core + static_cast<int64_t>(sizeof(ALLA_DecContext));
}

// Differs from ALLA_DecMemorySize only in the sixth argument, 1 for separate streams. Use the size
// that matches the create function.
int64_t ALLA_DecMemorySizeSeparate(int32_t width, int32_t imageBits) {
  const int64_t core = alla::decoder_memory_size(width, imageBits, 0, 1, 0, 1, kMemoryAlignment);
  return core < 0 ? -1 : core + static_cast<int64_t>(sizeof(ALLA_DecContext));
}

// ------------------------------------------------------------- encoder

ALLA_EncContext* ALLA_EncCreate(int32_t width, int32_t lines, int32_t imageBits,
                                int32_t predictorFlag, int32_t, int32_t,
                                ALLA_AllocateFn allocate, void* allocateUser,
                                ALLA_ReleaseFn release, void* releaseUser) {
  // The two unnamed integers are ignored. Code goes out as a single stream, through users[0] at
  // the start.
  return EncCreate(width, lines, imageBits, predictorFlag,
                   MakeHooks(allocate, allocateUser, release, releaseUser), false, false);
}

ALLA_EncContext* ALLA_EncCreateDefault(int32_t width, int32_t lines, int32_t imageBits,
                                       int32_t predictorFlag, int32_t ignored1, int32_t ignored2) {
  return ALLA_EncCreate(width, lines, imageBits, predictorFlag, ignored1, ignored2, nullptr,
                        nullptr, nullptr, nullptr);
}

ALLA_EncContext* ALLA_EncCreateSeparate(int32_t width, int32_t lines, int32_t imageBits,
                                        int32_t predictorFlag, int32_t, int32_t,
                                        ALLA_AllocateFn allocate, void* allocateUser,
                                        ALLA_ReleaseFn release, void* releaseUser) {
  // As ALLA_EncCreate, but each component's code goes to its own user.
  return EncCreate(width, lines, imageBits, predictorFlag,
                   MakeHooks(allocate, allocateUser, release, releaseUser), true, false);
}

ALLA_EncContext* ALLA_EncCreateSeparateDefault(int32_t width, int32_t lines, int32_t imageBits,
                                               int32_t predictorFlag, int32_t ignored1,
                                               int32_t ignored2) {
  return ALLA_EncCreateSeparate(width, lines, imageBits, predictorFlag, ignored1, ignored2,
                                nullptr, nullptr, nullptr, nullptr);
}

// The one creator that can select predictor 8. It writes a single stream and takes its memory from
// malloc.
ALLA_EncContext* ALLA_EncCreateTuned(int32_t width, int32_t lines, int32_t imageBits,
                                     int32_t predictorFlag, int32_t, int32_t) {
  return EncCreate(width, lines, imageBits, predictorFlag, MakeHooks(nullptr, nullptr, nullptr, nullptr),
                   false, true);
}

// Does not call terminate, so finish a strip with ALLA_EncTerminate first. Like the decoder's
// version, it returns null for the caller to store.
ALLA_EncContext* ALLA_EncDestroy(ALLA_EncContext* ctx) {
  if (ctx != nullptr) DestroyContext(ctx);
  return nullptr;
}

int ALLA_EncStart(ALLA_EncContext* ctx, ALLA_WriteFn write, void* const users[ALLA_COMPONENTS],
                  int32_t lines, int32_t) {
  ctx->lineUser = &ctx->line;
  ctx->write = write;
  const bool separate = ctx->info.separate_streams != 0;
  void* inUsers[ALLA_COMPONENTS];
  void* outUsers[ALLA_COMPONENTS];
  for (int i = 0; i < ALLA_COMPONENTS; ++i) {
    // With separate streams component 2 writes to users[1], following kStreamOf; otherwise every
    // component writes to users[0].
    ctx->outputs[i] =
        ALLA_EncOutputRecord{ctx, users != nullptr ? users[separate ? kStreamOf[i] : 0] : nullptr};
    inUsers[i] = ctx->lineUser;
    outUsers[i] = &ctx->outputs[i];
  }
  ctx->info.set_component_callbacks(LineInput, inUsers, OutputRelay, outUsers);
  // Set at each start, so strips of one image may differ in height while the width stays as
  // created.
  ctx->info.lines = lines;
  if (ctx->core == nullptr) {
    void* memory = ctx->allocator.allocate(sizeof(alla::CoreEnc));
    if (memory != nullptr) ctx->core = new (memory) alla::CoreEnc(ctx->info);
  } else {
    // A later strip reuses the core. Only the output side is given again, as its users may have
    // changed; input still comes through ctx->line.
    ctx->core->reset();
    ctx->core->set_callback_out(OutputRelay, outUsers);
  }
  if (ctx->core == nullptr) return -1;
  return ctx->error.ok() ? 0 : -1;
}

// The codec fetches the line through LineInput, so a null line makes that callback return -1.
// Returns -2 before the first start or once an error is recorded.
int ALLA_EncEncodeLine(ALLA_EncContext* ctx, const uint8_t* line) {
  if (ctx->core == nullptr) return -2;
  ctx->line = line;
  ctx->core->encode_line(alla::kMarkerNone, nullptr);
  return ctx->error.ok() ? 0 : -2;
}

// The reference line is ignored here as well.
int ALLA_EncEncodeLineRef(ALLA_EncContext* ctx, const uint8_t* line, const uint8_t*) {
  return ALLA_EncEncodeLine(ctx, line);
}

// Call it after the strip's last line, with the write function and users of ALLA_EncStart still
// valid, since closing the code can produce more output.
int ALLA_EncTerminate(ALLA_EncContext* ctx) {
  if (ctx->core == nullptr) return -2;
  ctx->core->terminate(alla::kMarkerEoi, 0);
  return ctx->error.ok() ? 0 : -2;
}

int ALLA_EncCheck(ALLA_EncContext*) { return 0; }

// Takes the printer's stream number, as the decoder's counts do, so stream 1 reports component 2
// when streams are separate.
int32_t ALLA_EncWrittenBytesOf(const ALLA_EncContext* ctx, int32_t stream) {
  if (ctx->core == nullptr || !ValidStream(stream)) return 0;
  return ctx->core->written_bytes_of(ctx->info.separate_streams != 0 ? kComponentOf[stream] : stream);
}

// Adds the counts of all streams, capped at INT32_MAX by Sum5; 0 before the first start.
int32_t ALLA_EncWrittenBytes(const ALLA_EncContext* ctx) {
  return Sum5([](const void* c, int32_t i) {
    return ALLA_EncWrittenBytesOf(static_cast<const ALLA_EncContext*>(c), i);
  }, ctx);
}

// Includes the context, as for the decoder, and gives -1 when the codec reports a negative size.
int64_t ALLA_EncMemorySize(int32_t width, int32_t imageBits) {
  const int64_t core = alla::encoder_memory_size(width, imageBits, 0, 1, 0, 0, kMemoryAlignment);
  return core < 0 ? -1 : core + static_cast<int64_t>(sizeof(ALLA_EncContext));
}

int64_t ALLA_EncMemorySizeSeparate(int32_t width, int32_t imageBits) {
  const int64_t core = alla::encoder_memory_size(width, imageBits, 0, 1, 0, 1, kMemoryAlignment);
  return core < 0 ? -1 : core + static_cast<int64_t>(sizeof(ALLA_EncContext));
}
