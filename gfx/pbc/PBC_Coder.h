// The predictive bit coder: a lossless row-by-row coder of image bands
// that the printer decodes itself (image method 8).  Each row becomes a bit
// stream of runs, each repeating the pixels one of five predictors gives, and
// of literal pixels coded as differences from their left neighbour.  The
// caller feeds one row per call and collects the whole bytes each call
// returns; the final codes come from pbc_Destroy.
#pragma once

#include <cstddef>
#include <cstdint>

// Status words of the coder.
constexpr int32_t kPbcWorking = 1;
constexpr int32_t kPbcRowsDone = 0;
constexpr int32_t kPbcWriteFailed = -4;

// The longest run one run code carries; longer runs go out in chunks.
constexpr uint32_t kPbcMaxChunk = 17057;

// Predictor identifiers, as the printer numbers them.
enum PbcPredictor : uint8_t {
  kPbcLeft = 0,     // the pixel left of the run's first pixel
  kPbcUpLeft = 1,   // previous row, one pixel left
  kPbcUp = 2,       // previous row, same column
  kPbcUpRight = 3,  // previous row, one pixel right
  kPbcFar = 4,      // 8 bits: current row eight pixels left; else previous row two pixels right
};

// The coder, owned by the caller from pbc_Create to pbc_Destroy.
struct PBCODER {
  int32_t status;       // kPbcWorking, kPbcRowsDone or kPbcWriteFailed
  uint32_t totalRows;   // declared at creation; 0 means no limit
  uint32_t rowCount;    // rows coded so far
  uint32_t width;       // pixels per row
  uint32_t rowLength;   // bytes of the internal row
  uint32_t pixelBytes;  // bytes of a source pixel: 1, 3 or 4
  uint8_t fillByte;     // what every byte outside the image reads as
  uint8_t* previousRow; // row buffers of rowLength + 20 bytes, the row 8 bytes in
  uint8_t* currentRow;
  // Bit stream: bits not yet making a whole byte, and the call's buffer.
  uint32_t pendingBitCount;  // 0..7 between codes
  uint32_t pendingBits;
  uint32_t toggle;           // which of the two symbol tables is in force
  uint8_t* out;
  size_t capacity;
  size_t written;
  uint64_t pendingRun;  // length of a run that reached the end of the previous row
  uint32_t position;    // list position (1-5) of the pending or last run
  uint32_t adjust;      // 1 after a run whose length is not a multiple of kPbcMaxChunk
  uint8_t predictors[5];  // move-to-front list, position 1 first
};

// A coder for rows of width pixels of bitsPerPixel 8, 24 or 32, for
// totalRows rows (0: no limit), or null for another depth, a row whose
// internal length + 20 passes 65535 bytes, or no memory.
PBCODER* pbc_Create(uint32_t width, uint32_t totalRows, int bitsPerPixel);

// Codes one source row (width bytes, width * 3 or width * 4) into buffer
// of capacity bytes: the whole bytes put there (possibly 0), or -1 for a
// null argument, a row past the declared count, or a code that did not fit
// (the coder then refuses every later row).  Bits short of a byte stay
// pending for the next call.
int32_t pbc_EncodeRows(PBCODER* coder, const uint8_t* row, uint8_t* buffer, size_t capacity);

// Writes the pending run and the end code into buffer and frees the coder
// (in every case): the bytes written, or -1 for a null buffer, final codes
// that did not fit, or a coder whose stream already failed.
int32_t pbc_Destroy(PBCODER* coder, uint8_t* buffer, size_t capacity);
