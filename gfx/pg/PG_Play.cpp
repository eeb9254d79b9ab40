// The play of one stored page: the page's commands run again through the
// replay, and between them the page's segments act as the play asks (its
// set-up, its transform combined with the placement of the play, its show
// and end).  The colour of a side with two pages is that of both.
#include <algorithm>
#include <cstring>

#include "gfx/cmd/CMD_Context.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/jib/JIB_JobInfo.h"
#include "gfx/out/OUT_Output.h"
#include "gfx/doc/DOC_Document.h"
#include "gfx/seq/SEQ_Sequence.h"
#include "gfx/pg/PG_Play.h"
#include "gfx/pg/PG_Records.h"
#include "gfx/rpl/RPL_Replay.h"

namespace {

constexpr uint16_t kPgDescriptorSize = sizeof(DOCPAGEDESC);
constexpr uint32_t kPgStateMono = 1;
constexpr uint32_t kPgStateColour = 2;
constexpr uint32_t kPgStateOverride = 3;
constexpr int kPgEndOfPage = 3;

// The drawing state cache compares against what the library last got; the
// replay sends state the cache never saw, so the cache is off for the play
// and comes back as it was on every exit.
class CacheOff {
 public:
  explicit CacheOff(DRAWSTATE* state) : state_(state), previous_(drw_EnableStateCache(state, 0)) {}
  ~CacheOff() { drw_EnableStateCache(state_, previous_); }
  CacheOff(const CacheOff&) = delete;
  CacheOff& operator=(const CacheOff&) = delete;

 private:
  DRAWSTATE* state_;
  int previous_;
};

int ApplySetUp(GFXPDEV* pdev, const PGSETUP& s, uint32_t colourState, uint16_t trayOverride,
               const uint32_t* sideAnalysis) {
  const uint8_t tray = trayOverride != kSeqOwnTray ? static_cast<uint8_t>(trayOverride) : s.trayByte;
  pdev->seq.pageTray = s.pageTray;
  pdev->layout.paper = s.paper;
  pdev->doc.colorAnalysis = sideAnalysis != nullptr ? *sideAnalysis : s.colourAnalysis;
  // A booklet's sides follow the booklet's own order, not the recording's.
  if (pdev->job.booklet == 0) pdev->seq.sideIndex = s.sideIndex;
  const uint8_t colour = static_cast<uint8_t>(colourState);
  if (pg_FillRecords(&s.size, pdev, colour, tray, s.paperCode, pdev->doc.colorAnalysis) != 0) return -1;
  return pg_Start(&s.size, pdev, colour, tray, s.paperCode);
}

int PlaySegment(GFXPDEV* pdev, uint16_t kind, uint16_t length, uint32_t flags, uint32_t colourState,
                const IMPMATRIX& transform, uint16_t trayOverride, const uint32_t* sideAnalysis) {
  CMDCTX* ctx = pdev->command;
  uint8_t data[kPgSetUpBytes];
  const uint16_t expected = kind == kPgSegSetUp ? kPgSetUpBytes : kind == kPgSegTransform ? kPgTransformBytes : 0;
  if (kind > kPgSegTransform || length != expected) return -1;
  if (length != 0 && pst_ReadSegmentData(ctx, length, data) != length) return -1;
  switch (kind) {
    case kPgSegSetUp:
      if ((flags & kPgPlaySetUp) == 0) return 0;
      return ApplySetUp(pdev, pg_DecodeSetUp(data), colourState, trayOverride, sideAnalysis);
    case kPgSegShow:
      if ((flags & kPgPlayShow) == 0) return 0;
      return drw_ShowPage(pdev->drawState) == 0 ? 0 : -1;
    case kPgSegEnd:
      if ((flags & kPgPlayEnd) == 0) return 0;
      if (drw_EndPage(pdev->drawState) != 0) return -1;
      pdev->doc.state &= ~kDocPageStarted;
      return 0;
    default:
      if ((flags & kPgPlayTransform) == 0) return 0;
      // The page's own transform first, then where the play puts the page.
      return pg_SendTransform(pdev, imp_Multiply(pg_DecodeTransform(data), transform));
  }
}

int PlayStoredPage(GFXPDEV* pdev, uint16_t page, uint32_t flags, uint32_t colourState, const IMPMATRIX* transform,
                   uint16_t trayOverride, const uint32_t* sideAnalysis) {
  if (!pdev_IsValid(pdev) || pdev->command == nullptr) return -1;
  CMDCTX* ctx = pdev->command;
  if (pst_OpenStoredPage(ctx, page) != 0) return -1;
  const IMPMATRIX play = transform != nullptr ? *transform : imp_Identity();
  CacheOff cache(pdev->drawState);
  uint8_t buffer[kRplReadSize];
  bool endSegment = false;
  for (;;) {
    if (rpl_PlayStore(ctx, kRplReadSize, buffer) != 0) return -1;
    uint8_t header[kSegHeaderSize];
    // The page's end is the only clean end; a header cut short or one
    // that points outside the page is a store that was not written whole.
    const int next = pst_NextSegment(ctx, header);
    if (next == kPgEndOfPage) {
      // A page without an end segment has its end among its commands, and
      // the replay has just ended it on the raster library: the page start
      // is taken back as the end segment would, or the next page would be
      // taken for one already started and the document's end would end
      // this one again.
      if (!endSegment) pdev->doc.state &= ~kDocPageStarted;
      return 0;
    }
    if (next != 0) return -1;
    const uint16_t kind = static_cast<uint16_t>(header[0] | header[1] << 8);
    const uint16_t length = static_cast<uint16_t>(header[2] | header[3] << 8);
    if (kind == kPgSegEnd) endSegment = true;
    if (PlaySegment(pdev, kind, length, flags, colourState, play, trayOverride, sideAnalysis) != 0) return -1;
  }
}

uint32_t SideState(uint32_t pageState) { return (pageState & 0xF) == kPgStateColour ? kPgStateColour : kPgStateMono; }

}  // namespace

int job_PlayStoredPage(GFXPDEV* pdev, uint16_t page, uint32_t playFlags, uint32_t colourState,
                       const IMPMATRIX* transform, uint16_t trayOverride) {
  return PlayStoredPage(pdev, page, playFlags, colourState, transform, trayOverride, nullptr);
}

int seq_PlayPage(GFXPDEV* pdev, uint16_t page, uint32_t playKind, const IMPMATRIX* transform, int32_t secondPage,
                 int colourOverride, uint16_t trayOverride) {
  if (!pdev_IsValid(pdev) || pdev->command == nullptr) return -1;
  if ((pdev->doc.storedPage & kDocStoreOpen) == 0) return 0;
  if (secondPage == page) return -1;
  DOCPAGEDESC first{};
  if (pst_GetPageDesc(pdev->command, page, kPgDescriptorSize, &first) != 0) return -1;
  uint32_t state = SideState(first.colourState);
  uint32_t analysis = first.colourAnalysis;
  uint32_t colours = pg_ScanColours(first);
  const bool twoPages = secondPage >= 0;
  if (twoPages) {
    if (secondPage > 0xFFFF) return -1;
    DOCPAGEDESC second{};
    if (pst_GetPageDesc(pdev->command, static_cast<uint16_t>(secondPage), kPgDescriptorSize, &second) != 0) return -1;
    if (SideState(second.colourState) == kPgStateColour) state = kPgStateColour;
    analysis |= second.colourAnalysis;
    colours = std::max(colours, pg_ScanColours(second));
  }
  if (colourOverride != 0) state = kPgStateOverride;
  pdev->doc.pageColor = state;
  // The job-information record of the side, made at its set-up, lists the
  // colours its scan counted.
  if (JOBINFO* info = jib_Get(pdev)) info->feed.colorCount = static_cast<int32_t>(colours);
  return PlayStoredPage(pdev, page, playKind, state, transform, trayOverride, twoPages ? &analysis : nullptr);
}

int seq_PlayAnalysedPage(GFXPDEV* pdev) {
  if (!pdev_IsValid(pdev) || pdev->command == nullptr) return -1;
  const IMPMATRIX identity = imp_Identity();
  const int played = seq_PlayPage(pdev, pdev->command->firstPage, kPgPlaySetUp, &identity, -1, 0, kSeqOwnTray);
  // The store goes whatever the play did: the page cannot be played again.
  const int ended = doc_EndStore(pdev);
  return played == 0 && ended == 0 ? 0 : -1;
}
