// The deferred image bands of a document, as a doubly linked list.
#include "gfx/img/DRW_BandList.h"

#include "platform/globalmem/GlobalMem.h"

int drw_NewBandList(IMGBANDLIST** list) {
  if (list == nullptr) return -1;
  *list = static_cast<IMGBANDLIST*>(GlobalAlloc(GPTR, sizeof(IMGBANDLIST)));
  return *list != nullptr ? 0 : kDrwBandNoMemory;
}

int drw_AppendBand(IMGBANDLIST* list, IMGBAND** band) {
  if (list == nullptr || band == nullptr) return -1;
  auto* b = static_cast<IMGBAND*>(GlobalAlloc(GPTR, sizeof(IMGBAND)));
  *band = b;
  // On failure the caller's pointer is null and the list is untouched.
  if (b == nullptr) return kDrwBandNoMemory;
  // next needs no setting: the block is zeroed, and a new band is always the last one.
  b->previous = list->last;
  if (list->last != nullptr) list->last->next = b;
  else list->first = b;
  list->last = b;
  ++list->count;
  return 0;
}

int drw_RemoveBand(IMGBANDLIST* list, int end, bool freeData, bool freeClip) {
  if (list == nullptr || (end != kDrwBandFirst && end != kDrwBandLast)) return -1;
  IMGBAND* b = end == kDrwBandFirst ? list->first : list->last;
  if (b == nullptr) return 1;
  // When the only band goes, its missing neighbour clears the opposite end as well, so first and
  // last become null together.
  if (end == kDrwBandFirst) {
    list->first = b->next;
    if (list->first != nullptr) list->first->previous = nullptr;
    else list->last = nullptr;
  } else {
    list->last = b->previous;
    if (list->last != nullptr) list->last->next = nullptr;
    else list->first = nullptr;
  }
  --list->count;
  // The band itself is freed in either case, so a caller that keeps the rows or the path has to
  // take their handles before the call.
  if (freeData) GlobalFree(b->data);
  if (freeClip) GlobalFree(b->clip.saved.path);
  GlobalFree(b);
  return 0;
}

int drw_BandAtEnd(const IMGBANDLIST* list, int end, IMGBAND** band) {
  if (list == nullptr || band == nullptr || (end != kDrwBandFirst && end != kDrwBandLast)) return -1;
  *band = end == kDrwBandFirst ? list->first : list->last;
  return *band == nullptr ? 1 : 0;
}

int drw_NextBand(const IMGBAND* band, IMGBAND** next) {
  if (band == nullptr || next == nullptr) return -1;
  *next = band->next;
  return *next == nullptr ? 1 : 0;
}

// The copy is shallow: its path pointer is still the band's, and removing the band with freeClip
// leaves it dangling.
int drw_GetBandClip(const IMGBAND* band, IMGBANDCLIP* clip) {
  if (band == nullptr || clip == nullptr) return -1;
  *clip = band->clip;
  return 0;
}

int drw_SetBandClip(IMGBAND* band, const IMGBANDCLIP* clip) {
  if (band == nullptr || clip == nullptr) return -1;
  // A record read with drw_GetBandClip, changed and written back carries the same path pointer;
  // the comparison keeps that path from being freed while it is still in use.
  if (band->clip.saved.path != clip->saved.path) GlobalFree(band->clip.saved.path);
  band->clip = *clip;
  return 0;
}

int drw_GetBandImage(const IMGBAND* band, CMDIMAGE* image) {
  if (band == nullptr || image == nullptr) return -1;
  *image = band->image;
  return 0;
}

int drw_SetBandImage(IMGBAND* band, const CMDIMAGE* image) {
  if (band == nullptr || image == nullptr) return -1;
  band->image = *image;
  return 0;
}

int drw_LockBandData(IMGBAND* band, uint8_t** rows) {
  if (band == nullptr || rows == nullptr || band->data == nullptr) return -1;
  // The handle itself is used as the address, so the block stored must be fixed memory.
  band->locked = static_cast<uint8_t*>(band->data);
  *rows = band->locked;
  return 0;
}

int drw_StoreBandData(IMGBAND* band, void* handle) {
  if (band == nullptr || handle == nullptr) return -1;
  band->data = handle;
  band->locked = nullptr;
  return 0;
}

int drw_ClearBands(IMGBANDLIST* list) {
  if (list == nullptr) return -1;
  // Removal answers 0 for each band taken and 1 once the list is empty, which ends the loop.
  while (drw_RemoveBand(list, kDrwBandFirst, true, true) == 0) {
  }
  return 0;
}

int drw_FreeBandList(IMGBANDLIST** list) {
  if (list == nullptr) return -1;
  if (*list != nullptr) {
    drw_ClearBands(*list);
    GlobalFree(*list);
    *list = nullptr;
  }
  return 0;
}

int drw_GetBandListInfo(const IMGBANDLIST* list, IMGBANDINFO* info) {
  if (list == nullptr || info == nullptr) return -1;
  *info = list->info;
  return 0;
}

int drw_SetBandListInfo(IMGBANDLIST* list, const IMGBANDINFO* info) {
  if (list == nullptr || info == nullptr) return -1;
  list->info = *info;
  return 0;
}
