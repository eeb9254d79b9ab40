// The list of a document's deferred image bands: bands appended in drawing
// order and taken off at either end, each holding its clip record, a copy
// of its image record and its rows, and the colour matching's run record
// in the list's head.  Every operation answers 0, -1 for a missing
// argument, and 1 at the end of the list where said; the list and its
// bands are zeroed global memory.
#pragma once

#include <cstdint>

#include "gfx/img/IMG_Bands.h"

constexpr int kDrwBandFirst = 0;
constexpr int kDrwBandLast = 1;
// No memory for the list or a band.
constexpr int kDrwBandNoMemory = -2;

int drw_NewBandList(IMGBANDLIST** list);
// A zeroed band after the last one.
int drw_AppendBand(IMGBANDLIST* list, IMGBAND** band);
// Takes the first or the last band off and frees it, with its rows and its
// clip copy when asked; 1 when the list is empty.
int drw_RemoveBand(IMGBANDLIST* list, int end, bool freeData, bool freeClip);
// The first or the last band; 1 when the list is empty.
int drw_BandAtEnd(const IMGBANDLIST* list, int end, IMGBAND** band);
// The band after this one; 1 at the end.
int drw_NextBand(const IMGBAND* band, IMGBAND** next);
int drw_GetBandClip(const IMGBAND* band, IMGBANDCLIP* clip);
// The band takes the clip record over, its path copy included (a copy it
// held before is freed).
int drw_SetBandClip(IMGBAND* band, const IMGBANDCLIP* clip);
int drw_GetBandImage(const IMGBAND* band, CMDIMAGE* image);
int drw_SetBandImage(IMGBAND* band, const CMDIMAGE* image);
// The rows, locked for use; -1 when the band has none.
int drw_LockBandData(IMGBAND* band, uint8_t** rows);
// The band takes the rows' block over; it is unlocked while queued.
int drw_StoreBandData(IMGBAND* band, void* handle);
// Removes and frees every band (rows and clip copies with them).
int drw_ClearBands(IMGBANDLIST* list);
// Every band and the head; the pointer becomes null.
int drw_FreeBandList(IMGBANDLIST** list);
int drw_GetBandListInfo(const IMGBANDLIST* list, IMGBANDINFO* info);
int drw_SetBandListInfo(IMGBANDLIST* list, const IMGBANDINFO* info);
