// The DMA ID map: outside identifiers to the value core's DDMIDs and back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/value/DMA_Value.h"

// dmaFirst..dmaLast pair with ddmFirst, ddmFirst + 1, ...
struct DMA_MAP_RUN {
  uint16_t dmaFirst, dmaLast;
  DDMID ddmFirst;
};

struct DMA_MAP_RANGE {
  uint16_t low, high;
  const DMA_MAP_RUN* runs;
  size_t runCount;
};

// The ranges in search order.
const DMA_MAP_RANGE* dma_MapRanges(size_t* count);

// The first range whose bounds hold the ID decides; false when that range
// pairs it with nothing or no range holds it.
bool dma_MapToDdmid(uint16_t dmaId, DDMID* ddmid);
// The first DMA ID paired with the DDMID, ranges and pairs in order.
bool dma_MapToDmaId(DDMID ddmid, uint16_t* dmaId);
