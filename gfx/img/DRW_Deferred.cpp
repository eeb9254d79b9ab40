// The queue of deferred image bands.
#include "gfx/img/DRW_Deferred.h"

#include "gfx/drw/DRW_Clip.h"
#include "gfx/drw/DRW_State.h"
#include "gfx/img/DRW_BandList.h"
#include "platform/globalmem/GlobalMem.h"

int drw_SaveBandClip(IMGBANDCLIP* record, const RECTL* bounds, CLIPOBJ* clip) {
  if (record == nullptr || bounds == nullptr) return -1;
  *record = IMGBANDCLIP{};
  record->bounds[0] = bounds->left;
  record->bounds[1] = bounds->top;
  record->bounds[2] = bounds->right;
  record->bounds[3] = bounds->bottom;
  if (clip == nullptr) {
    // Drawn without a clip, the band must not inherit the clip of
    // whatever is drawn before it when the queue goes out.
    record->iDComplexity = DC_TRIVIAL;
    record->rclBounds = *bounds;
    return 0;
  }
  record->iUniq = clip->iUniq;
  record->rclBounds = clip->rclBounds;
  record->iDComplexity = clip->iDComplexity;
  record->iFComplexity = clip->iFComplexity;
  record->iMode = clip->iMode;
  record->fjOptions = clip->fjOptions;
  if (clip->iDComplexity != DC_COMPLEX) return 0;
  // The engine's clip lives only for this call; the band needs its own.
  PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
  if (path == nullptr) return -1;
  DRWSAVEDCLIP& saved = record->saved;
  // Nothing is made when the copy fails; an empty region cannot be sent
  // later either.
  const int r = drw_SaveClipPath(path, &saved.path, &saved.size, &saved.count);
  EngDeletePath(path);
  return r == kClipSaveMade ? 0 : -1;
}

int drw_QueueBand(const RECTL* bounds, CLIPOBJ* clip, uint8_t* rows, void* handle, IMGBANDLIST* bands,
                  const CMDIMAGE* image) {
  if (bounds == nullptr || rows == nullptr || handle == nullptr || bands == nullptr || image == nullptr) return -1;
  IMGBANDCLIP record;
  if (drw_SaveBandClip(&record, bounds, clip) != 0) return -1;
  IMGBAND* band = nullptr;
  const int appended = drw_AppendBand(bands, &band);
  if (appended != 0) {
    GlobalFree(record.saved.path);
    return appended == kDrwBandNoMemory ? kDrwBandNoMemory : -1;
  }
  if (drw_SetBandClip(band, &record) != 0 || drw_SetBandImage(band, image) != 0 ||
      drw_StoreBandData(band, handle) != 0) {
    // The rows stay the caller's.
    band->data = nullptr;
    drw_RemoveBand(bands, kDrwBandLast, false, true);
    return -1;
  }
  return 0;
}

int drw_EmitImageCommand(DRAWSTATE* state, const CMDIMAGE* image, const uint8_t* maskRows, const uint8_t* data) {
  if (image == nullptr || drw_DrawImage(state, image) != 0) return -1;
  if (image->maskFlag == 2 && drw_SendImageData(state, maskRows, image->maskSize) != 0) return -1;
  if (image->sourceFlag == 2 && drw_SendImageData(state, data, image->imageSize) != 0) return -1;
  return 0;
}
