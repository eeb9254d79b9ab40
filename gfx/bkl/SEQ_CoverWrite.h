// The fax cover page's contents as they go into the job raw, while the
// cover page is open: the block of its texts, the record naming its form,
// and the model's cover file.  Each writer sizes its block, builds it into
// a buffer of that size and writes the bytes built through the output
// buffer it is given (the document's command context).
#pragma once

#include <cstdint>

#include "gfx/fxc/SYS_CoverText.h"
#include "gfx/lib/GFX_Fax.h"
#include "gfx/pdev/PDEV_Record.h"

struct CMDCTX;

// The cover file goes out in pieces of this many bytes.
constexpr uint32_t kSeqCoverFilePiece = 16384;

// What the cover page of one destination shows: the destination with the
// list's texts, the job's send and cover options, and the cover's paper.
struct SEQ_COVERRECORD {
  uint8_t destination[kGfxFaxDestinationSize];
  SYS_SEND_OPTIONS send;
  SYS_COVER_OPTIONS cover;
  PAPERREC paper;
};

// The cover texts of record: 0, or -1 when they cannot be built or written.
// Only the bytes built are written, never the rest of the sized buffer.
int seq_WriteCoverTexts(GFXPDEV* pdev, CMDCTX* out, const SEQ_COVERRECORD* record);
// The cover file, copied unchanged until it ends: 0 (also when there is no
// cover file to open, which writes nothing), or -1 when a read or a write
// fails (the copy stops there).
int seq_WriteCoverFile(GFXPDEV* pdev, CMDCTX* out);
// The record naming the cover form of DDMID 1830: 0 (nothing written
// without a name), or -1.
int seq_WriteCoverData(GFXPDEV* pdev, CMDCTX* out);
