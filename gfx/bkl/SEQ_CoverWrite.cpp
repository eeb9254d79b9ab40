// The cover page's raw blocks written into the job.
#include "gfx/bkl/SEQ_CoverWrite.h"

#include <unistd.h>

#include "gfx/bkl/MRK_CoverFiles.h"
#include "gfx/bkl/MRK_CoverTexts.h"
#include "gfx/out/OUT_Output.h"
#include "platform/globalmem/GlobalMem.h"

namespace {

// Sends the cover page's raw parts to the job through pst_Write, where a short write counts as a
// failure. The text block and the form record share one helper that takes a size, allocates that
// much and lets a callback fill it; the cover file is copied piece by piece through one reused
// buffer.
int SeqWrite(CMDCTX* out, int32_t n, const uint8_t* bytes) {
  if (n == 0) return 0;
  return pst_Write(out, static_cast<uint32_t>(n), bytes) == n ? 0 : -1;
}

// A block sized first, built into a zero-filled buffer of that size, and
// the bytes built written.
template <typename Build>
int SeqWriteBlock(CMDCTX* out, int32_t size, Build build) {
  if (size < 0) return -1;
  // Nothing to write is a success, as for a cover without a form name.
  if (size == 0) return 0;
  auto* buffer = static_cast<uint8_t*>(GlobalAlloc(GPTR, static_cast<size_t>(size)));
  if (buffer == nullptr) return -1;
  const int32_t built = build(buffer, static_cast<size_t>(size));
  // The builder may use less than the size, so its own count decides what goes out.
  const int r = built < 0 ? -1 : SeqWrite(out, built, buffer);
  GlobalFree(buffer);
  return r;
}

}  // namespace

int seq_WriteCoverTexts(GFXPDEV* pdev, CMDCTX* out, const SEQ_COVERRECORD* record) {
  if (pdev == nullptr || out == nullptr || record == nullptr) return -1;
  return SeqWriteBlock(out, mrk_MarkTextSize(record->destination, &record->cover, &record->send),
                       [&](uint8_t* buffer, size_t room) {
                         return mrk_BuildMarkTexts(record->destination, &record->cover, &record->send, pdev,
                                                   &record->paper, buffer, room);
                       });
}

int seq_WriteCoverData(GFXPDEV* pdev, CMDCTX* out) {
  if (pdev == nullptr || out == nullptr) return -1;
  return SeqWriteBlock(out, mrk_OverlayNameSize(pdev),
                       [&](uint8_t* buffer, size_t room) { return mrk_BuildOverlayName(pdev, buffer, room); });
}

int seq_WriteCoverFile(GFXPDEV* pdev, CMDCTX* out) {
  if (pdev == nullptr || out == nullptr) return -1;
  const int file = mrk_OpenMarkFile(pdev);
  // A file that does not open is not an error: the page simply goes without it.
  if (file < 0) return 0;
  auto* buffer = static_cast<uint8_t*>(GlobalAlloc(GPTR, kSeqCoverFilePiece));
  if (buffer == nullptr) {
    ::close(file);
    return -1;
  }
  // A file of 40000 bytes goes out as 16384, 16384 and 7232 bytes; only the next read, which gives
  // 0, ends the loop and closes the file.
  int r = 0;
  for (;;) {
    // The reader closes the file at its end and on a read error.
    const int32_t n = mrk_ReadMarkFile(file, kSeqCoverFilePiece, buffer);
    if (n <= 0) {
      r = n < 0 ? -1 : 0;
      break;
    }
    // After a failed write the reader has not closed the file, so it is closed here.
    if (SeqWrite(out, n, buffer) != 0) {
      ::close(file);
      r = -1;
      break;
    }
  }
  GlobalFree(buffer);
  return r;
}
