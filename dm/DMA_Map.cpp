/*
 * Translates identifiers both ways through constant tables of runs, each pairing consecutive DMA
 * IDs with equally many consecutive DDMIDs. The runs are grouped into ranges: a DMA ID first
 * selects the range that holds it and then a run inside it, while a DDMID is sought through the
 * runs of all ranges in turn. Some DDMIDs belong to two DMA IDs, so the order of the tables
 * decides which one the way back returns.
 */
#include "dm/DMA_Map.h"

namespace {

constexpr DMA_MAP_RUN kMapPublic[] = {{1, 25, 1}};
// The middle run leaves the one-to-one pairing: 290 is one past 289 and so gives 1833, while 291
// gives 291 again.
constexpr DMA_MAP_RUN kMap257[] = {{257, 288, 257}, {289, 290, 1832}, {291, 303, 291}};
constexpr DMA_MAP_RUN kMap304[] = {{304, 336, 304}, {337, 337, 1829}, {338, 346, 338},
                                   {347, 347, 1831}, {348, 351, 348}};
constexpr DMA_MAP_RUN kMap352[] = {{352, 377, 352}, {378, 378, 1830}, {379, 399, 379}};
constexpr DMA_MAP_RUN kMap400[] = {{400, 414, 400}, {415, 434, 1834}, {435, 447, 435}};
constexpr DMA_MAP_RUN kMap4097[] = {{4097, 4104, 448}, {4105, 4118, 458}};
constexpr DMA_MAP_RUN kMap449[] = {{449, 462, 1281}, {463, 463, 4129}, {464, 499, 1296},
                                   {500, 512, 1335}};
// IDs 972 to 983 lie inside the range but in no run, so they have no DDMID.
constexpr DMA_MAP_RUN kMap961[] = {{961, 971, 1348}, {984, 984, 1371}};
constexpr DMA_MAP_RUN kMap513[] = {{513, 548, 1793}, {549, 552, 1855}, {553, 560, 1861},
                                   {573, 578, 1882}};
constexpr DMA_MAP_RUN kMap769[] = {{769, 800, 4097}, {801, 810, 4353}, {811, 812, 4366},
                                   {813, 822, 4130}, {823, 823, 4368}, {824, 825, 4140}};
constexpr DMA_MAP_RUN kMap897[] = {{897, 928, 4609}};
constexpr DMA_MAP_RUN kMap1025[] = {
    {1025, 1025, 5121}, {1026, 1026, 1333}, {1027, 1027, 5123}, {1028, 1028, 1332},
    {1029, 1029, 4365}, {1030, 1031, 5126}, {1032, 1032, 1334}, {1033, 1036, 5129},
    {1037, 1037, 456},  {1038, 1042, 5134}, {1043, 1044, 1859}, {1045, 1054, 5141},
    {1055, 1055, 457},  {1056, 1057, 5152}, {1058, 1058, 4363}, {1059, 1061, 5155},
    {1062, 1062, 4364}, {1063, 1111, 5159}};
constexpr DMA_MAP_RUN kMap1281[] = {
    {1281, 1281, 8201}, {1297, 1298, 8202}, {1307, 1310, 8204}, {1311, 1320, 5889},
    {1321, 1330, 5909}, {1331, 1340, 5929}, {1341, 1415, 6145}, {1416, 1425, 6401},
    {1426, 1429, 8208}, {1430, 1439, 5899}, {1536, 1545, 5919}, {1546, 1555, 5939},
    {1556, 1556, 8212}, {1557, 1661, 6220}, {1662, 1671, 6411}, {1672, 1673, 8213}};
// The protected texts; their DDMIDs are reached through earlier IDs too.
constexpr DMA_MAP_RUN kMapProtected[] = {{36865, 36867, 5159}, {36868, 36868, 5175},
                                         {36869, 36869, 1858}, {36870, 36871, 5181},
                                         {36872, 36872, 5185}};

// N is deduced from the array, so the run count follows the table when runs are added.
template <size_t N>
constexpr DMA_MAP_RANGE Range(uint16_t low, uint16_t high, const DMA_MAP_RUN (&runs)[N]) {
  return DMA_MAP_RANGE{low, high, runs, N};
}

// The bounds do not overlap, so the order matters only for the way back. kMapProtected must stay
// last: DDMID 5159 then returns 1063 rather than 36865. The bounds must also cover every run of
// their table, or the runs outside them cannot be reached by DMA ID.
constexpr DMA_MAP_RANGE kMapRanges[] = {
    Range(1, 25, kMapPublic),        Range(257, 303, kMap257),   Range(304, 351, kMap304),
    Range(352, 399, kMap352),        Range(400, 447, kMap400),   Range(4097, 4118, kMap4097),
    Range(449, 512, kMap449),        Range(961, 984, kMap961),   Range(513, 578, kMap513),
    Range(769, 825, kMap769),        Range(897, 928, kMap897),   Range(1025, 1111, kMap1025),
    Range(1281, 1673, kMap1281),     Range(36865, 36872, kMapProtected)};

}  // namespace

const DMA_MAP_RANGE* dma_MapRanges(size_t* count) {
  *count = sizeof(kMapRanges) / sizeof(kMapRanges[0]);
  return kMapRanges;
}

bool dma_MapToDdmid(uint16_t dmaId, DDMID* ddmid) {
  for (const DMA_MAP_RANGE& range : kMapRanges) {
    if (dmaId < range.low || dmaId > range.high) continue;
    for (size_t i = 0; i < range.runCount; ++i) {
      const DMA_MAP_RUN& run = range.runs[i];
      // The distance into the run carries over: 1309 is two past 1307, so it gives 8204 + 2 =
      // 8206.
      if (dmaId >= run.dmaFirst && dmaId <= run.dmaLast) {
        *ddmid = static_cast<DDMID>(run.ddmFirst + (dmaId - run.dmaFirst));
        return true;
      }
    }
    // No later range is tried, and *ddmid stays as it was.
    return false;
  }
  return false;
}

bool dma_MapToDmaId(DDMID ddmid, uint16_t* dmaId) {
  for (const DMA_MAP_RANGE& range : kMapRanges)
    for (size_t i = 0; i < range.runCount; ++i) {
      const DMA_MAP_RUN& run = range.runs[i];
      // One less than the number of IDs in the run: 1307 to 1310 gives 3, so the run's DDMIDs are
      // 8204 to 8207, both ends included.
      const uint32_t span = uint32_t{run.dmaLast} - run.dmaFirst;
      if (ddmid >= run.ddmFirst && ddmid <= run.ddmFirst + span) {
        *dmaId = static_cast<uint16_t>(run.dmaFirst + (ddmid - run.ddmFirst));
        return true;
      }
    }
  return false;
}
