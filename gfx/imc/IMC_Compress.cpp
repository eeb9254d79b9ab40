// Compression of image bands: the choice of method from the image store's
// requested mode and the band's format, and the three methods (JPEG, the
// predictive bit coder, an image writer's one-bit coding).
#include "gfx/imc/IMC_Compress.h"

#include <cstring>
#include <memory>
#include <new>

#include "gfx/imc/IMC_JpegShim.h"
#include "gfx/pbc/PBC_Coder.h"

namespace {

// Turns a band's pixels into coded bytes held in the same memory, with the request's pointers
// carrying the new size, format and method back to the caller. imc_CompressImage asks
// imc_ChooseMethod for a method and passes it to imc_Compress, which prepares the pixels, runs the
// method and folds its detailed result into coded, uncoded or failed. JPEG and predictive output
// gathers in the scratch file or a separate buffer first, so the pixels are overwritten only once
// the coded length is known to fit. Both scratch file users start at offset 0, so the file holds
// one band's output at a time.
constexpr uint8_t kImcSourceImage = 1;
constexpr uint8_t kImcRopThreeOperand = 2;
constexpr uint32_t kImcRopSourceCopy = 0xCC;

// Bytes of one row of the band as its format and depth lay it out.
uint64_t ImcRowBytes(const IMCREQUEST* r) {
  if (r->depth == 24) return uint64_t{r->width} * 3;
  if (r->depth == 8) return r->width;
  // One-bit rows are padded to a whole byte: 9 pixels take (9 + 7) / 8 = 2 bytes.
  if (r->depth == 1) return (uint64_t{r->width} + 7) / 8;
  if (r->depth == 4) return (uint64_t{r->width} + 1) / 2;
  // An unlisted depth gives 0, which ImcBandFits turns into a refusal.
  return 0;
}

// Whether the data hold every row the request describes: a size short of
// the rows would make every method read past the buffer.  Products are
// taken in 64 bits, as width * 3 * rows passes 32.
bool ImcBandFits(const IMCREQUEST* r, const uint8_t* data) {
  if (r == nullptr || data == nullptr || r->size == nullptr || r->format == nullptr || r->method == nullptr)
    return false;
  const uint64_t rowBytes = ImcRowBytes(r);
  return rowBytes != 0 && r->rows != 0 && rowBytes * r->rows <= *r->size;
}

// Call only after ImcBandFits: it has held the product to the 32-bit *size, so the cast loses
// nothing.
uint32_t ImcBandBytes(const IMCREQUEST* r) { return static_cast<uint32_t>(ImcRowBytes(r) * r->rows); }

bool ImcPredictiveFits(uint8_t format, uint8_t depth) {
  return (format == kImcFormatRgb && depth == 24) ||
         (depth == 8 && (format == kImcFormatGrey || format == kImcFormatIndexed ||
                         format == kImcFormatGreyIndexed));
}

// Indexes into a three-byte palette are left out, since a lossy change to an index would pick an
// unrelated colour. Grey indexes pass because imc_Compress maps them to real greys before coding.
bool ImcJpegFits(const IMCREQUEST* r, uint8_t format) {
  const bool shape = (format == kImcFormatRgb && r->depth == 24) ||
                     (r->depth == 8 && (format == kImcFormatGrey || format == kImcFormatGreyIndexed));
  // Lossy coding is only right where the source lands on the page as it is.
  return shape && r->ropKind == kImcRopThreeOperand && r->ropCode == kImcRopSourceCopy;
}

bool ImcOneBitFits(uint8_t format, uint8_t depth) {
  return depth == 1 && (format == kImcFormatIndexed || format == kImcFormatGreyIndexed);
}

// Its own inverse: 40 becomes 215 and 215 becomes 40 again. imc_Compress relies on this to restore
// a band that JPEG did not code.
void ImcInvert(uint8_t* data, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(255 - data[i]);
}

// Replaces grey indexes by their palette grey.  Nothing changes when an
// index lies past the palette: the band then stays as it came.
bool ImcMapGreyPalette(const IMCREQUEST* r, uint8_t* data, uint32_t n) {
  if (r->palette == nullptr || r->paletteEntries <= 0) return false;
  uint32_t entries = static_cast<uint32_t>(r->paletteEntries);
  // The smaller of the two palette lengths counts, and a paletteBytes of 0 sets no limit. With 256
  // entries but 16 bytes, index 16 is already refused.
  if (r->paletteBytes != 0 && r->paletteBytes < entries) entries = r->paletteBytes;
  for (uint32_t i = 0; i < n; ++i)
    if (data[i] >= entries) return false;
  for (uint32_t i = 0; i < n; ++i) data[i] = r->palette[data[i]];
  return true;
}

// Serves the early exits, where the coder's closing bytes are not wanted. The success paths
// release the coder and call pbc_Destroy themselves with a buffer.
struct ImcCoderDeleter {
  void operator()(PBCODER* coder) const { pbc_Destroy(coder, nullptr, 0); }
};
using ImcCoder = std::unique_ptr<PBCODER, ImcCoderDeleter>;

// Opens the scratch file on first use.
bool ImcScratchReady(TMPSTORE* store) { return tmp_IsOpen(store) == 1 || tmp_CreateStore(store) == 0; }

// Runs as the JPEG job's write callback. A nonzero return makes the shim abandon the coding, and
// imc_JpegRun then reports kImcJpegWriteFailed.
int ImcJpegWrite(void* context, uint32_t offset, const uint8_t* bytes, uint32_t n) {
  TMPSTORE* store = static_cast<TMPSTORE*>(context);
  if (tmp_Seek(store, offset) != offset) return -1;
  return tmp_Write(store, bytes, n) == n ? 0 : -1;
}

// Takes ownership of the coder. Rows are coded into a buffer as large as the band, and the pixels
// are replaced only after the last byte is out, so each failure return leaves them as they were.
uint16_t ImcPredictiveMemory(IMCREQUEST* r, uint8_t* data, PBCODER* coder) {
  ImcCoder owned(coder);
  const uint32_t size = *r->size;
  const uint32_t rowBytes = static_cast<uint32_t>(ImcRowBytes(r));
  std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[size]);
  if (!out) return kImcNoRowMemory;
  uint32_t used = 0;
  for (uint32_t row = 0; row < r->rows; ++row) {
    const int32_t n = pbc_EncodeRows(coder, data + size_t{row} * rowBytes, out.get() + used, size - used);
    if (n < 0) return kImcNotSmaller;
    used += static_cast<uint32_t>(n);
  }
  // The end codes follow the last row's bytes. Releasing the coder first keeps the deleter from
  // destroying it a second time.
  const int32_t last = pbc_Destroy(owned.release(), out.get() + used, size - used);
  if (last < 0) return kImcNotSmaller;
  used += static_cast<uint32_t>(last);
  std::memcpy(data, out.get(), used);
  *r->size = used;
  *r->method = kImcMethodPredictive;
  return kImcCoded;
}

// Takes ownership of the coder and needs a non-null store. Each row's output goes to the scratch
// file, because writing it over the band could destroy rows not yet coded.
uint16_t ImcPredictiveFile(IMCREQUEST* r, uint8_t* data, PBCODER* coder) {
  ImcCoder owned(coder);
  const uint32_t size = *r->size;
  const uint32_t rowBytes = static_cast<uint32_t>(ImcRowBytes(r));
  const size_t capacity = size_t{rowBytes} * 2;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[capacity]);
  if (!buffer) return kImcNoRowMemory;
  if (!ImcScratchReady(r->store) || tmp_Seek(r->store, 0) != 0) return kImcScratchFailed;
  uint32_t total = 0;
  for (uint32_t row = 0; row < r->rows; ++row) {
    const int32_t n = pbc_EncodeRows(coder, data + size_t{row} * rowBytes, buffer.get(), capacity);
    if (n < 0) return kImcNotSmaller;
    // A row may yield 0 bytes; the write is then skipped and coding goes on.
    if (n > 0 && tmp_Write(r->store, buffer.get(), static_cast<uint32_t>(n)) != n) return kImcScratchFailed;
    total += static_cast<uint32_t>(n);
    // Output as long as the input would not fit back over it with the end codes.
    if (total >= size) return kImcNotSmaller;
  }
  // The end codes stay in the row buffer and never reach the scratch file; they are appended in
  // memory after the read-back.
  const int32_t last = pbc_Destroy(owned.release(), buffer.get(), capacity);
  // The coded band must be strictly shorter. With size 3000 and total 2990, 9 closing bytes give
  // 2999 and pass, while 10 are refused.
  if (last < 0 || uint64_t{total} + static_cast<uint32_t>(last) >= size) return kImcNotSmaller;
  if (tmp_Seek(r->store, 0) != 0) return kImcScratchFailed;
  // From here the pixels are being overwritten, so a short read cannot be reported as a plain
  // uncoded band.
  if (tmp_Read(r->store, data, total) != total) return kImcShortReadBack;
  std::memcpy(data + total, buffer.get(), static_cast<size_t>(last));
  *r->size = total + static_cast<uint32_t>(last);
  *r->method = kImcMethodPredictive;
  return kImcCoded;
}

}  // namespace

uint16_t imc_CompressJpeg(IMCREQUEST* request, uint8_t* data) {
  if (!ImcBandFits(request, data) || request->store == nullptr) return kImcMissingArgument;
  if (!ImcScratchReady(request->store)) return kImcScratchFailed;
  const bool rgb = *request->format == kImcFormatRgb;
  imc_JpegJob job{};
  job.width = request->width;
  job.rows = request->rows;
  job.components = rgb ? 3 : 1;
  job.data = data;
  job.rowBytes = rgb ? size_t{request->width} * 3 : request->width;
  job.write = ImcJpegWrite;
  job.context = request->store;
  switch (imc_JpegRun(&job)) {
    case kImcJpegDone: break;
    case kImcJpegWriteFailed: return kImcScratchFailed;
    default: return kImcNoCoder;
  }
  // The pixels are still whole here, so a JPEG that brings no gain can be dropped without loss.
  if (job.count >= *request->size) return kImcNotSmaller;
  if (tmp_Seek(request->store, 0) != 0) return kImcScratchFailed;
  if (tmp_Read(request->store, data, job.count) != job.count) return kImcShortReadBack;
  *request->size = job.count;
  *request->format = kImcFormatJpeg;
  *request->method = kImcMethodJpeg;
  return kImcCoded;
}

// Expects a band that ImcPredictiveFits accepts, since any format but RGB is given to the coder as
// 8 bits a pixel. The chosen path function takes over the coder.
uint16_t imc_CompressPredictiveOn(IMCREQUEST* request, uint8_t* data, ImcPath path) {
  if (!ImcBandFits(request, data) || (path == ImcPath::File && request->store == nullptr))
    return kImcMissingArgument;
  PBCODER* coder = pbc_Create(request->width, request->rows, *request->format == kImcFormatRgb ? 24 : 8);
  if (coder == nullptr) return kImcNoCoder;
  return path == ImcPath::Memory ? ImcPredictiveMemory(request, data, coder) : ImcPredictiveFile(request, data, coder);
}

uint16_t imc_CompressPredictive(IMCREQUEST* request, uint8_t* data) {
  if (!ImcBandFits(request, data)) return kImcMissingArgument;
  const uint16_t r = imc_CompressPredictiveOn(request, data, ImcPath::Memory);
  // The full output buffer is optional: without it the scratch file serves.
  if (r != kImcNoRowMemory) return r;
  // The retry starts clean: the memory path asks for its buffer before coding any row, and a new
  // coder is made for the file path.
  if (request->store == nullptr) return kImcMissingArgument;
  return imc_CompressPredictiveOn(request, data, ImcPath::File);
}

// Drives the writer through begin, code, copy and end. Once begin has succeeded, each way out
// calls end exactly once.
uint16_t imc_CopyRaw(IMCREQUEST* request, uint8_t* data, uint8_t method) {
  if (!ImcBandFits(request, data)) return kImcMissingArgument;
  const IMCWRITER* w = request->writer;
  if (w == nullptr || w->begin == nullptr || w->code == nullptr || w->copy == nullptr || w->end == nullptr)
    return kImcNoCoder;
  const int variant = method == kImcMethodWriterSecond ? 1 : 2;
  // The sum is taken in 32 bits; the widest row, 65535 pixels, gives 8192 bytes, which fits the
  // 16-bit result.
  const uint16_t rowBytes = static_cast<uint16_t>((uint32_t{request->width} + 7) / 8);
  if (w->begin(w->context, variant, request->width, request->rows, rowBytes) != 0) return kImcNoCoder;
  uint32_t coded = 0;
  if (w->code(w->context, data, *request->size, &coded) != 0) {
    w->end(w->context);
    return kImcNoCoder;
  }
  // Checked before copy, which puts the coded bytes into the band's own memory. A length equal to
  // the size is accepted.
  if (coded > *request->size) {
    w->end(w->context);
    return kImcNotSmaller;
  }
  if (w->copy(w->context, data, coded) != 0) {
    w->end(w->context);
    return kImcNoCoder;
  }
  if (w->end(w->context) != 0) return kImcNoCoder;
  *request->size = coded;
  *request->method = method;
  return kImcCoded;
}

void imc_ChooseMethod(const IMCREQUEST* request, const uint8_t* data, uint8_t* method) {
  if (method == nullptr) return;
  *method = kImcMethodNone;
  // From here on the request's pointers may be read, as ImcBandFits has checked them; the method
  // already stands at none for each early return.
  if (!ImcBandFits(request, data) || request->kind != kImcSourceImage || *request->size < kImcMinimumBytes) return;
  const uint8_t format = *request->format;
  const bool predictive = ImcPredictiveFits(format, request->depth);
  const bool oneBit = ImcOneBitFits(format, request->depth);
  switch (request->mode) {
    case kImcMethodPredictive:
      *method = predictive ? kImcMethodPredictive : oneBit ? kImcMethodWriterSecond : kImcMethodNone;
      break;
    // Falls back step by step: a 24-bit RGB band whose ropCode is not 0xCC gets predictive coding,
    // and a one-bit indexed band gets method 7.
    case kImcMethodJpeg:
      *method = ImcJpegFits(request, format) ? kImcMethodJpeg
                : predictive                  ? kImcMethodPredictive
                : oneBit                      ? kImcMethodWriterSecond
                                              : kImcMethodNone;
      break;
    case kImcMethodWriterSecond:
    case kImcMethodWriterFirst:
      *method = oneBit ? request->mode : kImcMethodNone;
      break;
    default: break;
  }
}

uint16_t imc_Compress(IMCREQUEST* request, uint8_t* data, uint8_t method) {
  if (!ImcBandFits(request, data)) return kImcResultUncoded;
  uint16_t r = kImcMissingArgument;
  switch (method) {
    case kImcMethodPredictive: r = imc_CompressPredictive(request, data); break;
    case kImcMethodJpeg: {
      // Counts the rows' bytes rather than *size, which may be larger, so mapping and inversion
      // leave trailing bytes alone.
      const uint32_t n = ImcBandBytes(request);
      const bool grey = request->depth == 8;
      if (grey && *request->format == kImcFormatGreyIndexed) {
        // Mapping comes before inversion, which must work on greys and not on indexes. It is not
        // undone if JPEG fails; the format then stays grey to match the data.
        if (!ImcMapGreyPalette(request, data, n)) return kImcResultUncoded;
        *request->format = kImcFormatGrey;
      }
      // The printer takes JPEG grey as ink, not as light.
      if (grey && *request->format == kImcFormatGrey) ImcInvert(data, n);
      r = imc_CompressJpeg(request, data);
      // Undoes the inversion so that the uncoded band prints with its own greys. After a short
      // read-back the data are a mixture, and inverting them would restore nothing.
      if (r != kImcCoded && (r & 0x1000) == 0 && grey && *request->format == kImcFormatGrey) ImcInvert(data, n);
      break;
    }
    case kImcMethodWriterFirst:
    case kImcMethodWriterSecond: r = imc_CopyRaw(request, data, method); break;
    default: break;
  }
  if (r == kImcCoded) return kImcResultCoded;
  // Bit 0x1000 marks overwritten data: 0x1005 becomes 4096, while 3 (not smaller) becomes 1.
  return (r & 0x1000) != 0 ? kImcResultFailed : kImcResultUncoded;
}

uint16_t imc_CompressImage(IMCREQUEST* request, uint8_t* data) {
  if (request == nullptr || data == nullptr) return kImcResultUncoded;
  uint8_t method = kImcMethodNone;
  imc_ChooseMethod(request, data, &method);
  if (method == kImcMethodNone) return kImcResultUncoded;
  return imc_Compress(request, data, method);
}
