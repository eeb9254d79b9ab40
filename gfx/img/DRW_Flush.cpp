// The flush of the deferred image bands.
#include "gfx/img/DRW_Flush.h"

#include "gfx/cmx/CMX_Convert.h"
#include "gfx/cmx/CMX_Later.h"
#include "gfx/drw/DRW_Clip.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/imc/IMC_Compress.h"
#include "gfx/img/DRW_BandList.h"
#include "gfx/img/DRW_Deferred.h"
#include "gfx/img/PST_ImageStore.h"
#include "gfx/pdev/PDEV_Record.h"

namespace {

// The CLIPOBJ a saved header stands for.
CLIPOBJ FlushClipOf(const IMGBANDCLIP& c) {
  CLIPOBJ clip{};
  clip.iUniq = c.iUniq;
  clip.rclBounds = c.rclBounds;
  clip.iDComplexity = c.iDComplexity;
  clip.iFComplexity = c.iFComplexity;
  clip.iMode = c.iMode;
  clip.fjOptions = c.fjOptions;
  return clip;
}

}  // namespace

int drw_SendImage(GFXPDEV* pdev) {
  IMGBANDLIST* bands = pst_BandList(pdev);
  if (bands == nullptr || pdev->drawState == nullptr) return 0;
  PSTIMAGESTORE* store = pst_ImageStore(pdev);
  bool compressionFailed = false;
  IMGBAND* band = nullptr;
  while (drw_BandAtEnd(bands, kDrwBandFirst, &band) == 0) {
    IMGBANDCLIP c;
    CMDIMAGE image;
    uint8_t* rows = nullptr;
    if (drw_GetBandClip(band, &c) != 0 || drw_GetBandImage(band, &image) != 0 || drw_LockBandData(band, &rows) != 0)
      return 0;
    // Queued images are always copied, whatever the drawing before set.
    if (drw_SetRopMode(pdev->drawState, kDrwRopKindRop3, 0xCC) != 0) return 0;
    CLIPOBJ clip = FlushClipOf(c);
    const RECTL bounds{c.bounds[0], c.bounds[1], c.bounds[2], c.bounds[3]};
    // A complex header always goes with its copy: the engine never made
    // this CLIPOBJ, so the tracker must not ask it for the path.
    if (drw_EmitClip(pdev, &clip, &bounds, c.iDComplexity == DC_COMPLEX ? &c.saved : nullptr) == 0) return 0;
    // After a failed compression the flush fails, but the page keeps the
    // images that can still go, uncompressed.
    if (!compressionFailed && pst_CompressImage(store, &image, rows, kDrwRopKindRop3, 0xCC) == kImcResultFailed)
      compressionFailed = true;
    if (drw_EmitImageCommand(pdev->drawState, &image, nullptr, rows) != 0) return 0;
    drw_RemoveBand(bands, kDrwBandFirst, true, true);
  }
  return compressionFailed ? 0 : 1;
}

int drw_FlushPending(GFXPDEV* pdev, int flag) {
  IMGBANDLIST* bands = pst_BandList(pdev);
  if (bands == nullptr || bands->first == nullptr) return 0;
  if (cmx_CorrectDeferredBands(pdev->colorState, bands, flag) == 0 && drw_SendImage(pdev) == 1) return 0;
  // What could not go out is not printed; the calling drawing call fails.
  drw_ClearBands(bands);
  return -1;
}
